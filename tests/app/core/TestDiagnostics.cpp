#include "core/ConsoleLogger.h"
#include "core/Diagnostics.h"

#include "TestEnvironment.h"

#include <QMap>
#include <QRegularExpression>

#include <sys/resource.h>

#include <cstring>

using namespace Orvanta;

namespace {

int runHelperRole(int argc, char** argv, const QString& role)
{
    qInstallMessageHandler(messageHandler);
    QCoreApplication app(argc, argv);
    if (role == QLatin1String("messages")) {
        qWarning("x");
        qInfo("an info");
        qCritical("a critical %d", 2);
        QMessageLogger("file.cpp", 12, "function", "category").warning("no context shown");
        return 0;
    }
    if (role == QLatin1String("fatal")) {
        const rlimit noCore{0, 0};
        setrlimit(RLIMIT_CORE, &noCore);
        qFatal("the end");
        return 0;
    }
    if (role == QLatin1String("console")) {
        const auto core = getOrCreateConsoleLogger("core");
        core->warn("first");
        core->set_pattern("custom %v");
        const auto again = getOrCreateConsoleLogger("core");
        again->error("second");
        return again == core ? 0 : 3;
    }
    return 2;
}

// A processor identification instruction answering from a table of leaves.
CpuidFunction fakeCpuid(const QMap<quint32, QByteArray>& leaves, quint32 highest)
{
    return [leaves, highest](quint32 leaf, quint32 registers[4]) {
        std::memset(registers, 0, 16);
        if (leaf == 0x80000000u)
            registers[0] = highest;
        else if (leaves.contains(leaf))
            std::memcpy(registers, leaves.value(leaf).leftJustified(16, '\0').constData(), 16);
    };
}

QMap<quint32, QByteArray> brandLeaves(const QByteArray& brand)
{
    const QByteArray padded = brand.leftJustified(48, '\0');
    return {{0x80000002u, padded.mid(0, 16)}, {0x80000003u, padded.mid(16, 16)}, {0x80000004u, padded.mid(32, 16)}};
}

} // namespace

class TestDiagnostics : public QObject
{
    Q_OBJECT

private slots:
    void messagesPrintAsTheyStand();
    void fatalMessageAborts();
    void consoleLoggerIsMadeOnce();
    void cpuBrand_data();
    void cpuBrand();
    void englishEnvironment();
    void lscpuOutput();
    void unameOutput();
};

void TestDiagnostics::messagesPrintAsTheyStand()
{
    const OrvantaTest::HelperResult result = OrvantaTest::runHelper(QStringLiteral("messages"));
    QVERIFY(result.finished);
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(result.standardError, QByteArray("x\nan info\na critical 2\nno context shown\n"));
}

void TestDiagnostics::fatalMessageAborts()
{
    const OrvantaTest::HelperResult result = OrvantaTest::runHelper(QStringLiteral("fatal"));
    QVERIFY(result.finished);
    QCOMPARE(result.exitStatus, QProcess::CrashExit);
    QCOMPARE(result.standardError, QByteArray("the end\n"));
}

void TestDiagnostics::consoleLoggerIsMadeOnce()
{
    const OrvantaTest::HelperResult result = OrvantaTest::runHelper(QStringLiteral("console"));
    QVERIFY(result.finished);
    QCOMPARE(result.exitCode, 0);
    const QStringList lines = QString::fromLocal8Bit(result.standardError).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 2);
    const QRegularExpression first(
        QStringLiteral("^\\[\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\] \\[warning \\] first$"));
    QVERIFY2(first.match(lines.at(0)).hasMatch(), qPrintable(lines.at(0)));
    // A second request does not set the pattern again.
    QCOMPARE(lines.at(1), QStringLiteral("custom second"));
}

void TestDiagnostics::cpuBrand_data()
{
    QTest::addColumn<quint32>("highest");
    QTest::addColumn<QByteArray>("brand");
    QTest::addColumn<QString>("expected");

    QTest::newRow("plain") << 0x80000008u << QByteArray("Fake CPU 9000") << "Fake CPU 9000";
    QTest::newRow("padded") << 0x80000004u << QByteArray("     Padded Core @ 3.00GHz   ") << "Padded Core @ 3.00GHz";
    QTest::newRow("full 48 bytes") << 0x80000004u << QByteArray(48, 'A') << QString(48, QLatin1Char('A'));
    QTest::newRow("no brand leaves") << 0x80000001u << QByteArray("hidden") << "";
    QTest::newRow("no extended leaves") << 0x00000016u << QByteArray("hidden") << "";
    QTest::newRow("bogus highest") << 0xFFFFFFFFu << QByteArray("Still Read") << "Still Read";
}

void TestDiagnostics::cpuBrand()
{
    QFETCH(quint32, highest);
    QFETCH(QByteArray, brand);
    QFETCH(QString, expected);
    QCOMPARE(cpuBrandString(fakeCpuid(brandLeaves(brand), highest)), expected);
    QCOMPARE(cpuBrandString(), cpuBrandString().trimmed());
}

void TestDiagnostics::englishEnvironment()
{
    const QByteArray savedLang = qgetenv("LANG");
    const QByteArray savedAll = qgetenv("LC_ALL");
    qputenv("LANG", "de_DE.UTF-8");
    qputenv("LC_ALL", "C");
    QProcess process;
    setEnglishEnvironment(process);
    qputenv("LANG", savedLang);
    qputenv("LC_ALL", savedAll);

    const QStringList environment = process.environment();
    QVERIFY(!environment.contains(QStringLiteral("LANG=de_DE.UTF-8")));
    QVERIFY(environment.contains(QStringLiteral("LC_ALL=C")));
    QVERIFY(environment.contains(QStringLiteral("LANG=\"en_US\"")));
    QCOMPARE(environment.filter(QRegularExpression(QStringLiteral("^LANG="))).size(), 1);
}

void TestDiagnostics::lscpuOutput()
{
    const QByteArray output = "Architecture:            x86_64\n"
                              "Vendor ID:               GenuineTest\n"
                              "Model name:              Test Processor 8x\n"
                              "CPU MHz:                 2399.998\n"
                              "CPU max MHz:             4700,0000\n"
                              "L3 cache:                8192K\n"
                              "\n";
    LscpuInfo info;
    parseLscpu(output, info);
    QCOMPARE(info.name, QStringLiteral("Test Processor 8x"));
    QCOMPARE(info.frequency, 4700);
    QCOMPARE(info.l3Cache, 8192 * 1024);

    LscpuInfo other;
    parseLscpu("Vendor ID: OnlyVendor\nL3 cache: 16M\nCPU MHz: fast\n", other);
    QCOMPARE(other.name, QStringLiteral("OnlyVendor"));
    QCOMPARE(other.l3Cache, 16 * 1048576);
    QCOMPARE(other.frequency, 0);

    // A size in another unit, such as "32 MiB (1 instance)", is not a number and is kept out.
    LscpuInfo modern;
    parseLscpu("L3 cache: 32 MiB (1 instance)\n", modern);
    QCOMPARE(modern.l3Cache, 0);
}

void TestDiagnostics::unameOutput()
{
    QString text;
    readUname(text);
    QVERIFY(text.startsWith(QLatin1String("Linux")));
    unsigned long ram = 0;
    totalRam(ram);
    QVERIFY(ram > 0);
}

ORVANTA_TEST_MAIN_WITH_HELPERS(TestDiagnostics, runHelperRole)
#include "TestDiagnostics.moc"
