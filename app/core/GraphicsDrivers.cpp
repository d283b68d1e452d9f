#include "core/GraphicsDrivers.h"

#include "core/Logger.h"
#include "core/Settings.h"
#include "core/SettingsKeys.h"

#include <QCoreApplication>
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

// What a failed driver's record keeps: its files then, what it did, why, and how often in a row.
const QString CrashedWord = QStringLiteral("crashed");
const QString HungWord = QStringLiteral("hung");
const QString KilledWord = QStringLiteral("killed");

struct Memory
{
    QString files;
    QString word;
    QString detail;
    int failures = 0;

    bool kept() const { return !word.isEmpty(); }
    // A crash is the driver's own fault; a hang or an outside kill counts only when it repeats.
    bool leavesOut(const QString& filesNow) const
    {
        return kept() && files == filesNow && (word == CrashedWord || failures >= GraphicsDrivers::RepeatedFailures);
    }
};

Memory readMemory(Driver driver)
{
    const QStringList kept = Settings::instance().value(settingsKey(driver)).toStringList();
    if (kept.size() < 3)
        return {};
    Memory memory{kept[0], kept[1], kept[2], 1};
    bool read = false;
    const int failures = kept.value(3).toInt(&read);
    if (read && failures > 0)
        memory.failures = failures;
    return memory;
}

QString resultWord(Result result)
{
    switch (result) {
    case Result::Crashed: return CrashedWord;
    case Result::TimedOut: return HungWord;
    case Result::Killed: return KilledWord;
    default: return QString();
    }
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
    // "<option> <client's process number> <driver>", or "<option> <driver>" from an older client.
    pid_t client = 0;
    bool clientRead = argc == 3;
    if (argc == 4) {
        const QByteArray number(argv[2]);
        const qlonglong read = number.toLongLong(&clientRead);
        clientRead = clientRead && read > 0 && read == pid_t(read);
        client = pid_t(read);
    }
    if (!clientRead || !DriverCheck::driverFromWord(argv[argc - 1], driver)) {
        *status = 2;
        return true;
    }
    // A client that ends (killed, or its quit deadline) takes a hanging listing with it. One that
    // ended before the signal was asked for left this child to another parent. Any process number
    // may be the client's, 1 too (a container without an init process).
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (client != 0 && ::getppid() != client) {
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
    m_command.clear();
    for (const QString& word : command)
        m_command.push_back(word.toStdString());
    // The child knows the client's end by this number, not by what its parent's number is.
    m_command.push_back(std::to_string(::getpid()));
    m_limit = limit;
    // A listing still running at the quit takes nothing it started with it otherwise.
    if (QCoreApplication* app = QCoreApplication::instance())
        connect(
            app, &QCoreApplication::aboutToQuit, this, [] { DriverCheck::endChildren(); }, Qt::DirectConnection);
    for (const Driver driver : DriverCheck::Drivers)
        launch(driver, Try::Start);
}

void GraphicsDrivers::retry()
{
    for (const Driver driver : DriverCheck::Drivers) {
        const auto found = m_outcomes.constFind(int(driver));
        if (found != m_outcomes.constEnd() && found->result != Result::Listed) {
            m_outcomes.remove(int(driver));
            launch(driver, Try::Press);
        }
    }
    emit changedSignal();
}

bool GraphicsDrivers::canRetry() const
{
    if (!settled())
        return false;
    for (const DriverCheck::Outcome& outcome : m_outcomes)
        if (outcome.result != Result::Listed)
            return true;
    return false;
}

void GraphicsDrivers::launch(Driver driver, Try kind)
{
    m_pressed[int(driver)] = kind == Try::Press;
    const Memory earlier = kind == Try::Start ? readMemory(driver) : Memory();
    auto run = [this, driver, words = m_command, limit = m_limit, earlier] {
        // The driver's files are read here, off the window's thread.
        const QString files = fingerprint(driver);
        DriverCheck::Outcome outcome;
        if (earlier.leavesOut(files)) {
            outcome.result = Result::LeftOut;
            outcome.detail = earlier.detail.toStdString();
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

void GraphicsDrivers::record(Driver driver, const DriverCheck::Outcome& outcome, const QString& files)
{
    m_outcomes.insert(int(driver), outcome);
    const QString name = QString::fromLatin1(DriverCheck::driverName(driver));
    const QString detail = QString::fromStdString(outcome.detail);
    Settings& settings = Settings::instance();
    switch (outcome.result) {
    case Result::Listed:
        Logger::info(Category,
                     QStringLiteral("%1 driver listed %2 device(s)%3")
                         .arg(name)
                         .arg(outcome.cuda.size() + outcome.opencl.size())
                         .arg(detail.isEmpty() ? QString() : QStringLiteral("; ") + detail));
        if (settings.value(settingsKey(driver)).isValid())
            settings.remove(settingsKey(driver));
        break;
    case Result::LeftOut:
        Logger::warning(Category,
                        QStringLiteral("%1 driver left out: it failed at an earlier start (%2) and its "
                                       "files have not changed since")
                            .arg(name, detail));
        break;
    default: {
        Logger::error(Category, QStringLiteral("%1 driver failed while listing its devices: %2").arg(name, detail));
        const QString word = resultWord(outcome.result);
        if (word.isEmpty())
            break; // a child that could not run says nothing of the driver
        // A crash is kept as it is; hangs and outside kills with their count in a row.
        if (word == CrashedWord) {
            settings.setValue(settingsKey(driver), QStringList{files, word, detail});
            break;
        }
        // Only starts count toward leaving it out: a press of Try again is a try of its own.
        if (m_pressed.value(int(driver)))
            break;
        const Memory earlier = readMemory(driver);
        const int failures =
            earlier.kept() && earlier.word != CrashedWord && earlier.files == files ? earlier.failures + 1 : 1;
        settings.setValue(settingsKey(driver), QStringList{files, word, detail, QString::number(failures)});
        break;
    }
    }
    emit changedSignal();
    if (settled())
        emit settledSignal();
}

void GraphicsDrivers::resetForTests()
{
    m_started = false;
    m_outcomes.clear();
    m_pressed.clear();
    DriverCheck::resetForTests();
}

bool GraphicsDrivers::settled() const
{
    return m_outcomes.size() == int(std::size(DriverCheck::Drivers));
}

QString GraphicsDrivers::problem() const
{
    // What brings a left-out driver back; the files stamped are the same after a reinstall. Short:
    // the status line shows one line, the rest only in its tool tip.
    const QString bringsBack =
        tr("Another version of the driver brings it back; a reinstall of the same version does not.");
    QStringList sentences;
    for (const Driver driver : DriverCheck::Drivers) {
        const QString name = QString::fromLatin1(DriverCheck::driverName(driver));
        const auto found = m_outcomes.constFind(int(driver));
        if (found == m_outcomes.constEnd()) {
            // A retry: the engine keeps the earlier outcome until the new one settles.
            if (m_started && DriverCheck::settled(driver))
                sentences << tr("Orvanta is trying the %1 graphics driver again.").arg(name);
            continue;
        }
        if (found->result == Result::Listed)
            continue;
        const QString detail = QString::fromStdString(found->detail);
        const Memory memory = readMemory(driver);
        const bool repeated = memory.kept() && memory.word != CrashedWord && memory.failures >= RepeatedFailures;
        // Try again is a try of its own: said so, and not counted with the starts.
        const bool pressed = m_pressed.value(int(driver));
        switch (found->result) {
        case Result::Crashed:
            sentences << (pressed ? tr("Tried again, the %1 graphics driver crashed while listing the graphics cards "
                                       "(%2) and is left out until its files change.")
                                  : tr("The %1 graphics driver crashed while listing the graphics cards (%2) and is "
                                       "left out until its files change."))
                             .arg(name, detail)
                      << bringsBack;
            break;
        case Result::TimedOut:
        case Result::Killed: {
            const bool hung = found->result == Result::TimedOut;
            const QString what = pressed
                ? (hung ? tr("Tried again, the %1 graphics driver did not answer while listing the graphics cards (%2)")
                        : tr("Tried again, the %1 graphics driver's listing of the graphics cards was ended from "
                             "outside (%2)"))
                      .arg(name, detail)
                : (hung ? tr("The %1 graphics driver did not answer while listing the graphics cards (%2)")
                        : tr("The %1 graphics driver's listing of the graphics cards was ended from outside (%2)"))
                      .arg(name, detail);
            if (repeated && pressed)
                sentences << tr("%1. It did not answer or was ended at %2 starts in a row before, and is left out "
                                "until its files change.")
                                 .arg(what)
                                 .arg(memory.failures)
                          << bringsBack;
            else if (repeated)
                sentences << tr("%1, at %2 starts in a row, and is left out until its files change.")
                                 .arg(what)
                                 .arg(memory.failures)
                          << bringsBack;
            else
                sentences << tr("%1: Orvanta tries the driver again at the next start.").arg(what);
            break;
        }
        case Result::LeftOut:
            sentences << (memory.word == CrashedWord
                              ? tr("The %1 graphics driver is left out: it crashed at an earlier start (%2).")
                                    .arg(name, detail)
                              : tr("The %1 graphics driver is left out: it did not answer or was ended at %2 starts "
                                   "in a row (%3).")
                                    .arg(name)
                                    .arg(memory.failures)
                                    .arg(detail))
                      << bringsBack;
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
