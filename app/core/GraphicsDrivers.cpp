#include "core/GraphicsDrivers.h"

#include "core/Logger.h"
#include "core/Settings.h"
#include "core/SettingsKeys.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>

#include <sys/prctl.h>

#include <signal.h>
#include <unistd.h>

#include <cstring>
#include <iterator>
#include <system_error>
#include <thread>

namespace Orvanta {

namespace {

using DriverCheck::Driver;
using DriverCheck::Result;

const QString Category = QStringLiteral("gpu");

QString settingsKey(Driver driver)
{
    return SettingsKey::DriverFailurePrefix + QString::fromLatin1(DriverCheck::driverWord(driver));
}

// Only a crash or a hang is the driver's own: a child that could not run says nothing of it.
bool remembered(Result result)
{
    return result == Result::Crashed || result == Result::TimedOut;
}

QString resultWord(Result result)
{
    return result == Result::Crashed ? QStringLiteral("crashed") : QStringLiteral("hung");
}

QString fileStamp(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return path + QStringLiteral(" -\n");
    return QStringLiteral("%1 %2 %3 %4\n")
        .arg(path, info.canonicalFilePath())
        .arg(info.size())
        .arg(info.lastModified().toMSecsSinceEpoch());
}

// A vendors file names its library by path or by name alone, as the loader opens it.
QString libraryStamp(const QString& library)
{
    if (library.startsWith(QLatin1Char('/')))
        return fileStamp(library);
    QString stamps;
    for (const char* folder : {"/usr/lib/x86_64-linux-gnu", "/lib/x86_64-linux-gnu", "/usr/lib", "/usr/local/lib"})
        stamps += fileStamp(QDir(QString::fromLatin1(folder)).filePath(library));
    return stamps;
}

} // namespace

GraphicsDrivers& GraphicsDrivers::instance()
{
    // Never destroyed: a check's thread may still report while the process ends.
    static GraphicsDrivers* const drivers = new GraphicsDrivers;
    return *drivers;
}

const char* GraphicsDrivers::listingOption()
{
    return "--list-graphics-devices";
}

bool GraphicsDrivers::runListingChild(int argc, char** argv, int* status)
{
    if (argc < 2 || std::strcmp(argv[1], listingOption()) != 0)
        return false;
    Driver driver;
    if (argc != 3 || !DriverCheck::driverFromWord(argv[2], driver)) {
        *status = 2;
        return true;
    }
    // A client that ends (killed, or its quit deadline) takes a hanging listing with it.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() == 1) {
        *status = 3;
        return true;
    }
    *status = DriverCheck::listInThisProcess(driver, DriverCheck::ListingDescriptor);
    return true;
}

QString GraphicsDrivers::fingerprint(Driver driver)
{
    QString stamps;
    if (driver == Driver::Cuda) {
        for (const char* path : {"/usr/lib/x86_64-linux-gnu/libcuda.so", "/usr/lib/x86_64-linux-gnu/libcuda.so.1"})
            stamps += fileStamp(QString::fromLatin1(path));
        return stamps;
    }
    const QByteArray chosen = qgetenv("OCL_ICD_VENDORS");
    const QString vendors = chosen.isEmpty() ? QStringLiteral("/etc/OpenCL/vendors") : QString::fromLocal8Bit(chosen);
    QStringList files;
    if (QFileInfo(vendors).isDir()) {
        const QDir folder(vendors);
        for (const QString& name : folder.entryList({QStringLiteral("*.icd")}, QDir::Files, QDir::Name))
            files << folder.filePath(name);
    } else {
        files << vendors;
    }
    stamps = vendors + QLatin1Char('\n');
    for (const QString& path : files) {
        stamps += fileStamp(path);
        QFile file(path);
        if (file.size() <= 4096 && file.open(QIODevice::ReadOnly))
            stamps += libraryStamp(QString::fromLocal8Bit(file.readAll()).trimmed());
    }
    return stamps;
}

void GraphicsDrivers::requireChecks()
{
    DriverCheck::requireChecks();
}

void GraphicsDrivers::start(const QStringList& command, std::chrono::milliseconds limit)
{
    if (m_started)
        return;
    m_started = true;
    std::vector<std::string> words;
    for (const QString& word : command)
        words.push_back(word.toStdString());
    for (const Driver driver : DriverCheck::Drivers) {
        const QStringList earlier = Settings::instance().value(settingsKey(driver)).toStringList();
        if (earlier.size() == 3)
            m_rememberedResults.insert(int(driver),
                                       earlier[1] == QStringLiteral("crashed") ? Result::Crashed : Result::TimedOut);
        auto run = [this, driver, words, limit, earlier] {
            // The driver's files are read here, off the window's thread.
            const QString files = fingerprint(driver);
            DriverCheck::Outcome outcome;
            if (earlier.size() == 3 && earlier[0] == files) {
                outcome.result = Result::LeftOut;
                outcome.detail = earlier[2].toStdString();
            } else {
                outcome = DriverCheck::check(driver, words, limit);
            }
            DriverCheck::settle(driver, outcome);
            QMetaObject::invokeMethod(
                this, [this, driver, outcome, files] { record(driver, outcome, files); }, Qt::QueuedConnection);
        };
        try {
            std::thread(run).detach();
        } catch (const std::system_error& e) {
            DriverCheck::Outcome outcome;
            outcome.detail = std::string("no thread for the check: ") + e.what();
            DriverCheck::settle(driver, outcome);
            record(driver, outcome, QString());
        }
    }
}

void GraphicsDrivers::record(Driver driver, const DriverCheck::Outcome& outcome, const QString& files)
{
    m_outcomes.insert(int(driver), outcome);
    const QString name = QString::fromLatin1(DriverCheck::driverName(driver));
    const QString detail = QString::fromStdString(outcome.detail);
    Settings& settings = Settings::instance();
    switch (outcome.result) {
    case Result::Listed:
        Logger::info(
            Category,
            QStringLiteral("%1 driver listed %2 device(s)").arg(name).arg(outcome.cuda.size() + outcome.opencl.size()));
        if (settings.value(settingsKey(driver)).isValid())
            settings.remove(settingsKey(driver));
        break;
    case Result::LeftOut:
        Logger::warning(Category,
                        QStringLiteral("%1 driver left out: it failed at an earlier start (%2) and its "
                                       "files have not changed since")
                            .arg(name, detail));
        break;
    default:
        Logger::error(Category, QStringLiteral("%1 driver failed while listing its devices: %2").arg(name, detail));
        if (remembered(outcome.result))
            settings.setValue(settingsKey(driver), QStringList{files, resultWord(outcome.result), detail});
        break;
    }
    emit changedSignal();
    if (settled())
        emit settledSignal();
}

void GraphicsDrivers::resetForTests()
{
    m_started = false;
    m_outcomes.clear();
    m_rememberedResults.clear();
    DriverCheck::resetForTests();
}

bool GraphicsDrivers::settled() const
{
    return m_outcomes.size() == int(std::size(DriverCheck::Drivers));
}

QString GraphicsDrivers::problem() const
{
    QStringList sentences;
    for (const Driver driver : DriverCheck::Drivers) {
        const auto found = m_outcomes.constFind(int(driver));
        if (found == m_outcomes.constEnd() || found->result == Result::Listed)
            continue;
        const QString name = QString::fromLatin1(DriverCheck::driverName(driver));
        const QString detail = QString::fromStdString(found->detail);
        switch (found->result) {
        case Result::Crashed:
            sentences << tr("The %1 graphics driver crashed while listing the graphics cards (%2): Orvanta mines "
                            "without them. Update or reinstall the driver; until then Orvanta leaves it out.")
                             .arg(name, detail);
            break;
        case Result::TimedOut:
            sentences << tr("The %1 graphics driver did not answer while listing the graphics cards (%2): Orvanta "
                            "mines without them. Update or reinstall the driver; until then Orvanta leaves it out.")
                             .arg(name, detail);
            break;
        case Result::LeftOut:
            sentences << tr("The %1 graphics driver is left out: it %2 at an earlier start (%3). Update or reinstall "
                            "the driver and Orvanta tries it again.")
                             .arg(name,
                                  m_rememberedResults.value(int(driver), Result::Crashed) == Result::Crashed
                                      ? tr("crashed")
                                      : tr("did not answer"),
                                  detail);
            break;
        default:
            sentences << tr("The %1 graphics driver could not list the graphics cards (%2): Orvanta mines without "
                            "them this time.")
                             .arg(name, detail);
            break;
        }
    }
    return sentences.join(QLatin1Char(' '));
}

} // namespace Orvanta
