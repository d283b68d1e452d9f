#include "core/Diagnostics.h"

#include "core/Logger.h"

#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <QThread>

#include <cpuid.h>
#include <sys/sysinfo.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace Orvanta {

namespace {

constexpr int CommandTimeoutMs = 2000;
constexpr quint32 ExtendedBase = 0x80000000u;
constexpr quint32 FirstBrandLeaf = 0x80000002u;
constexpr quint32 LastBrandLeaf = 0x80000004u;

QByteArray upToZero(const QByteArray& bytes)
{
    const int end = bytes.indexOf('\0');
    return end < 0 ? bytes : bytes.left(end);
}

} // namespace

void messageHandler(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    const QByteArray local = text.toLocal8Bit();
    switch (type) {
    case QtDebugMsg:
    case QtWarningMsg:
    case QtCriticalMsg:
    case QtInfoMsg: std::fprintf(stderr, "%s\n", local.constData()); break;
    case QtFatalMsg: std::fprintf(stderr, "%s\n", local.constData()); std::abort();
    }
}

QString cpuBrandString(const CpuidFunction& cpuid)
{
    quint32 registers[4] = {};
    cpuid(ExtendedBase, registers);
    const quint32 highest = registers[0];
    char brand[64] = {};
    if (highest & ExtendedBase) {
        // Leaves past the brand text add nothing; stopping there also keeps a bogus
        // highest leaf from running the loop for billions of rounds.
        const quint32 last = qMin(highest, LastBrandLeaf);
        for (quint32 leaf = ExtendedBase; leaf <= last; ++leaf) {
            cpuid(leaf, registers);
            if (leaf >= FirstBrandLeaf)
                std::memcpy(brand + (leaf - FirstBrandLeaf) * 16, registers, 16);
        }
    }
    return QString::fromLatin1(brand).trimmed();
}

QString cpuBrandString()
{
    return cpuBrandString([](quint32 leaf, quint32 registers[4]) {
        unsigned a = 0, b = 0, c = 0, d = 0;
        __cpuid(leaf, a, b, c, d);
        registers[0] = a;
        registers[1] = b;
        registers[2] = c;
        registers[3] = d;
    });
}

void totalRam(unsigned long& value)
{
    struct sysinfo info;
    if (sysinfo(&info) == 0)
        value = info.totalram;
}

void setEnglishEnvironment(QProcess& process)
{
    QStringList environment = QProcess::systemEnvironment();
    for (int i = 0; i < environment.size(); ++i) {
        if (environment.at(i).contains(QLatin1String("LANG="))) {
            environment.removeAt(i);
            break;
        }
    }
    environment.append(QStringLiteral("LANG=\"en_US\""));
    process.setEnvironment(environment);
}

void parseLscpu(const QByteArray& output, LscpuInfo& info)
{
    QString modelName;
    QString vendorId;
    const QStringList lines = QString::fromLatin1(upToZero(output)).split(QLatin1Char('\n'));
    for (const QString& line : lines) {
        const QString key = line.section(QLatin1Char(':'), 0, 0).trimmed();
        const QString value = line.section(QLatin1Char(':'), 1, 1).trimmed();
        if (key.contains(QLatin1String("L3 cache"))) {
            const QString unit = value.right(1);
            QString number = value.left(value.size() - 1);
            int factor = 1;
            if (unit.contains(QLatin1Char('K'))) {
                factor = 1024;
            } else if (unit.contains(QLatin1Char('M'))) {
                factor = 1048576;
            } else {
                number = value;
            }
            bool isNumber = false;
            const int size = number.toInt(&isNumber);
            if (isNumber)
                info.l3Cache = size * factor;
        } else if (key == QLatin1String("CPU max MHz") || key == QLatin1String("CPU MHz")) {
            info.frequency = value.section(QRegularExpression(QStringLiteral("[,.]")), 0, 0).toInt();
        } else if (key == QLatin1String("Model name")) {
            modelName = value;
        } else if (key == QLatin1String("Vendor ID")) {
            vendorId = value;
        }
    }
    info.name = modelName.isEmpty() ? vendorId : modelName;
}

void readLscpu(LscpuInfo& info)
{
    info.threads = static_cast<quint8>(QThread::idealThreadCount());
    QProcess process;
    setEnglishEnvironment(process);
    process.start(QStringLiteral("lscpu"), QStringList(), QIODevice::ReadOnly);
    if (!process.waitForFinished(CommandTimeoutMs)) {
        Logger::error(QString(), QStringLiteral("error call command: ") + process.errorString());
        return;
    }
    parseLscpu(process.readAllStandardOutput(), info);
}

void readUname(QString& text)
{
    QProcess process;
    setEnglishEnvironment(process);
    process.start(QStringLiteral("uname"), {QStringLiteral("-a")}, QIODevice::ReadOnly);
    if (process.waitForFinished(CommandTimeoutMs))
        text = QString::fromLatin1(upToZero(process.readAllStandardOutput()));
}

} // namespace Orvanta
