#include "core/Logger.h"
#include "core/PartStatus.h"

#include "TestEnvironment.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QMutex>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSemaphore>
#include <QThread>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <system_error>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Orvanta;

namespace {

struct Message
{
    QtMsgType type;
    QString text;
};

QMutex messagesMutex;
QList<Message> messages;
// The writer issues the Qt copy of its own lines on its thread: a test holds it there.
QSemaphore writerHeld;
QSemaphore writerRelease;

void captureMessage(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    if (text.contains(QLatin1String("HOLD THE WRITER"))) {
        writerHeld.release();
        writerRelease.acquire();
    }
    QMutexLocker lock(&messagesMutex);
    messages.append({type, text});
}

QList<Message> takeMessages()
{
    QMutexLocker lock(&messagesMutex);
    return std::exchange(messages, {});
}

QString logPath(const QString& fileName)
{
    return QDir(Logger::logDirectoryPath()).filePath(fileName);
}

QStringList readLines(const QString& fileName)
{
    Logger::flush();
    QFile file(logPath(fileName));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList lines = QString::fromLocal8Bit(file.readAll()).split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

bool fileHasText(const QString& fileName, const QString& text)
{
    for (const QString& line : readLines(fileName)) {
        if (line.endsWith(QStringLiteral("  ") + text))
            return true;
    }
    return false;
}

constexpr qint64 Limit = 50 * 1024 * 1024;

void growTo(const QString& fileName, qint64 size)
{
    Logger::flush();
    QFile file(logPath(fileName));
    QVERIFY(file.resize(size));
}

qint64 sizeOf(const QString& fileName)
{
    Logger::flush();
    return QFileInfo(logPath(fileName)).size();
}

// Descriptors open on category files of the log folder (the main file not counted).
int openCategoryFiles()
{
    const QString folder = QDir(Logger::logDirectoryPath()).canonicalPath() + QLatin1Char('/');
    int open = 0;
    const QDir descriptors(QStringLiteral("/proc/self/fd"));
    for (const QString& name : descriptors.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        const QString target = QFile::symLinkTarget(descriptors.filePath(name));
        if (target.startsWith(folder) && target.endsWith(QLatin1String(".log"))
            && !target.endsWith(QLatin1String("/orvanta.log")))
            ++open;
    }
    return open;
}

qint64 folderBytes()
{
    Logger::flush();
    qint64 total = 0;
    const QDir folder(Logger::logDirectoryPath());
    for (const QFileInfo& entry :
         folder.entryInfoList({QStringLiteral("*.log"), QStringLiteral("*.log.old")}, QDir::Files))
        total += entry.size();
    return total;
}

// A sparse file of that size, made or cut to it.
bool makeFile(const QString& fileName, qint64 size)
{
    QFile file(logPath(fileName));
    return file.open(QIODevice::WriteOnly) && file.resize(size);
}

void setAge(const QString& fileName, int seconds)
{
    QFile file(logPath(fileName));
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(-seconds), QFileDevice::FileModificationTime));
}

// The text part of a line, after the date and the level column.
QString textOf(const QString& line)
{
    return line.mid(line.indexOf(QLatin1String("]  ")) + 3);
}

enum LinkCase { FolderLink, MainFileLink, CoinFileLink, CoinFileHardLink, CoinFilePipe, OldCopyLink };

// The log folder of a helper process whose data folder is `dataHome`.
QString helperLogFolder(const QString& dataHome)
{
    const QByteArray home = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", QFile::encodeName(dataHome));
    const QString folder =
        QDir(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation)).filePath(QStringLiteral("log"));
    qputenv("XDG_DATA_HOME", home);
    return folder;
}

// Puts the case's link (or pipe) where the log folder or one of its files belongs.
bool prepareLogFolder(LinkCase kind, const QString& log, const QString& decoyFile, const QString& decoyFolder)
{
    const auto symlinkAt = [](const QString& target, const QString& path) {
        return ::symlink(QFile::encodeName(target).constData(), QFile::encodeName(path).constData()) == 0;
    };
    if (kind == FolderLink)
        return QDir().mkpath(QFileInfo(log).absolutePath()) && symlinkAt(decoyFolder, log);
    if (!QDir().mkpath(log))
        return false;
    const QString coinFile = log + QStringLiteral("/xmr.log");
    switch (kind) {
    case MainFileLink: return symlinkAt(decoyFile, log + QStringLiteral("/orvanta.log"));
    case CoinFileLink: return symlinkAt(decoyFile, coinFile);
    case CoinFileHardLink:
        return ::link(QFile::encodeName(decoyFile).constData(), QFile::encodeName(coinFile).constData()) == 0;
    case CoinFilePipe: return ::mkfifo(QFile::encodeName(coinFile).constData(), 0600) == 0;
    case OldCopyLink: {
        // Moving the full file aside removes the link in the way, not what it points to.
        QFile full(coinFile);
        return symlinkAt(decoyFile, coinFile + QStringLiteral(".old")) && full.open(QIODevice::WriteOnly)
            && full.resize(Limit);
    }
    case FolderLink: break;
    }
    return false;
}

int runHelperRole(int argc, char** argv, const QString& role)
{
    // A data folder of its own, so that its log folder is made by a Logger that starts there.
    if (argc < 2)
        return 2;
    qputenv("XDG_DATA_HOME", argv[1]);
    QCoreApplication app(argc, argv);
    if (role.startsWith(QLatin1String("crash after "))) {
        // The line that explains a crash is the process's first: its writer has only just begun.
        if (role.endsWith(QLatin1String("error")))
            Logger::error(QStringLiteral("crash"), QStringLiteral("last words"));
        else
            Logger::fatal(QStringLiteral("crash"), QStringLiteral("last words"));
        ::kill(::getpid(), SIGKILL);
    }
    if (role == QLatin1String("no writer thread")) {
        // As when a process or address-space limit leaves no room for another thread.
        Logger::setThreadStarter([](std::function<void()>) -> std::thread {
            throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
        });
        Logger::info(QString(), QStringLiteral("waits without a writer"));
        Logger::error(QString(), QStringLiteral("error without a writer"));
        Logger::flush();
        const qint64 written = QFileInfo(QDir(Logger::logDirectoryPath()).filePath("orvanta.log")).size();
        std::printf("returned, %lld bytes written\n", written);
        // The window hears of it, on the application's thread.
        QCoreApplication::processEvents();
        std::printf("parts: %s\n", qPrintable(PartStatus::instance().texts().join('|')));
        std::fflush(stdout);
        // A later line tries again and brings the waiting ones with it.
        Logger::setThreadStarter({});
        Logger::info(QString(), QStringLiteral("once a writer runs"));
        QCoreApplication::processEvents();
        Logger::flush();
        std::printf("parts: %s\n", qPrintable(PartStatus::instance().texts().join('|')));
        return 0;
    }
    if (role != QLatin1String("log-lines"))
        return 2;
    Logger::info(QString(), QStringLiteral("main line"));
    Logger::error(QStringLiteral("xmr"), QStringLiteral("coin line"));
    Logger::checkFileSizes();
    Logger::error(QStringLiteral("xmr"), QStringLiteral("after the check"));
    return 0;
}

} // namespace

class TestLogger : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void mainFileCreatedOnFirstUse();
    void categoryChoosesFile_data();
    void categoryChoosesFile();
    void lineFormatAndQtCopies_data();
    void lineFormatAndQtCopies();
    void categoryFileThatCannotOpenFallsBack();
    void rotationAtSizeLimit_data();
    void rotationAtSizeLimit();
    void rotationReplacesOldCopy();
    void rotationBlockedKeepsLines();
    void fileClosedByAFailedRotationOpensAgain();
    void fileOutputDisabled();
    void disabledWritesNothing();
    void linesFromManyThreads();
    void longTextsAreCut_data();
    void longTextsAreCut();
    void capHeldBetweenChecks_data();
    void capHeldBetweenChecks();
    void manyCategoriesKeepFewFilesOpen();
    void callersNeverWaitForFiles();
    void boundCountsOnlyWaitingLines();
    void noWriterThreadNoWait();
    void forkedChildWritesItsLines();
    void repeatedWarningsOncePerPeriod();
    void folderKeptWithinBudget_data();
    void folderKeptWithinBudget();
    void linksAreNeverWrittenThrough_data();
    void linksAreNeverWrittenThrough();
    void folderThatCannotBeMadeIsNamedWithItsReason();
    void errorLineSurvivesACrash_data();
    void errorLineSurvivesACrash();
};

void TestLogger::initTestCase()
{
    qInstallMessageHandler(captureMessage);
}

void TestLogger::init()
{
    takeMessages();
}

void TestLogger::mainFileCreatedOnFirstUse()
{
    Logger::debug(QString(), QStringLiteral("not written"));
    QVERIFY(QFile::exists(logPath(QStringLiteral("orvanta.log"))));
    QCOMPARE(QFileInfo(logPath(QStringLiteral("orvanta.log"))).size(), 0);
    QVERIFY(takeMessages().isEmpty());
    const QString data = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    QCOMPARE(Logger::logDirectoryPath(), QDir(data).filePath(QStringLiteral("log")));
}

void TestLogger::categoryChoosesFile_data()
{
    QTest::addColumn<QString>("category");
    QTest::addColumn<QString>("fileName");

    QTest::newRow("empty") << QString() << "orvanta.log";
    QTest::newRow("XMR") << "XMR"
                         << "xmr.log";
    QTest::newRow("MRO") << "MRO"
                         << "xmr.log";
    QTest::newRow("mro") << "mro"
                         << "xmr.log";
    QTest::newRow("Duck") << "Duck"
                          << "xdn.log";
    QTest::newRow("xmo") << "xmo"
                         << "xmc.log";
    QTest::newRow("xmrx") << "xmrx"
                          << "xmrx.log";
    QTest::newRow("mro inside") << "amro"
                                << "amro.log";
    // Hostile ids from the service or the user stay inside the log folder.
    QTest::newRow("parent") << "../escape"
                            << "_._escape.log";
    QTest::newRow("dot-dot") << ".."
                             << "_..log";
    QTest::newRow("absolute") << "/tmp/x"
                              << "_tmp_x.log";
    QTest::newRow("hidden") << ".hidden"
                            << "_hidden.log";
    QTest::newRow("separators") << "a\\b/c"
                                << "a_b_c.log";
    QTest::newRow("control") << QString::fromUtf8("line\nbreak\x01") << "line_break_.log";
    QTest::newRow("unicode") << QString::fromUtf8("\xce\xbe"
                                                  "mr")
                             << "_mr.log";
    QTest::newRow("long") << QString(300, QLatin1Char('a')) << QString(100, QLatin1Char('a')) + ".log";
}

void TestLogger::categoryChoosesFile()
{
    QFETCH(QString, category);
    QFETCH(QString, fileName);

    const QString marker = QStringLiteral("marker %1").arg(QString::fromLatin1(QTest::currentDataTag()));
    Logger::info(category, marker);
    QVERIFY2(fileHasText(fileName, marker), qPrintable(fileName));

    // Every log file anywhere under the test folder sits in the log folder itself.
    QDirIterator it(OrvantaTest::testRoot(), {QStringLiteral("*.log")}, QDir::Files | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo entry(it.next());
        QCOMPARE(entry.absolutePath(), QDir(Logger::logDirectoryPath()).absolutePath());
    }
    QVERIFY(!QFile::exists(QStringLiteral("/tmp/x.log")));
}

void TestLogger::lineFormatAndQtCopies_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<QString>("word");
    QTest::addColumn<int>("messageType");

    QTest::newRow("info") << 0 << " info" << int(QtInfoMsg);
    QTest::newRow("warning") << 1 << " warn" << int(QtWarningMsg);
    QTest::newRow("error") << 2 << "error" << int(QtCriticalMsg);
    QTest::newRow("fatal") << 3 << "fatal" << int(QtCriticalMsg);
}

void TestLogger::lineFormatAndQtCopies()
{
    QFETCH(int, level);
    QFETCH(QString, word);
    QFETCH(int, messageType);

    const QString text = QStringLiteral("%1 stays, level %2").arg(QLatin1String("%1")).arg(level);
    using Entry = void (*)(const QString&, const QString&);
    const Entry entries[] = {&Logger::info, &Logger::warning, &Logger::error, &Logger::fatal};
    entries[level](QStringLiteral("fmt"), text);

    const QStringList lines = readLines(QStringLiteral("fmt.log"));
    QVERIFY(!lines.isEmpty());
    const QRegularExpression shape(
        QStringLiteral("^\\[\\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d:\\d\\d\\] \\[(.{5})\\]  (.*)$"));
    const QRegularExpressionMatch match = shape.match(lines.last());
    QVERIFY2(match.hasMatch(), qPrintable(lines.last()));
    QCOMPARE(match.captured(1), word);
    QCOMPARE(match.captured(2), text);

    const QList<Message> copies = takeMessages();
    QCOMPARE(copies.size(), 1);
    QCOMPARE(int(copies.first().type), messageType);
    QCOMPARE(copies.first().text, lines.last());
}

void TestLogger::categoryFileThatCannotOpenFallsBack()
{
    QVERIFY(QDir().mkpath(logPath(QStringLiteral("busy.log"))));
    Logger::warning(QStringLiteral("busy"), QStringLiteral("first busy line"));
    QVERIFY(fileHasText(QStringLiteral("orvanta.log"), QStringLiteral("first busy line")));

    // Every later line of the category tries its file again.
    QVERIFY(QDir(logPath(QStringLiteral("busy.log"))).removeRecursively());
    Logger::warning(QStringLiteral("busy"), QStringLiteral("second busy line"));
    QVERIFY(fileHasText(QStringLiteral("busy.log"), QStringLiteral("second busy line")));
}

void TestLogger::rotationAtSizeLimit_data()
{
    QTest::addColumn<QString>("category");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<bool>("rotated");

    QTest::newRow("main below") << QString() << Limit - 1 << false;
    QTest::newRow("main at limit") << QString() << Limit << true;
    QTest::newRow("coin below") << "rot" << Limit - 1 << false;
    QTest::newRow("coin at limit") << "rot" << Limit << true;
    QTest::newRow("coin above") << "ROT" << Limit + 10 << true;
}

void TestLogger::rotationAtSizeLimit()
{
    QFETCH(QString, category);
    QFETCH(qint64, size);
    QFETCH(bool, rotated);

    const QString fileName = category.isEmpty() ? QStringLiteral("orvanta.log") : QStringLiteral("rot.log");
    QFile::remove(logPath(fileName + ".old"));
    Logger::info(category, QStringLiteral("opens the file"));
    growTo(fileName, size);

    Logger::checkFileSizes();

    QCOMPARE(QFile::exists(logPath(fileName + ".old")), rotated);
    if (rotated) {
        QCOMPARE(QFileInfo(logPath(fileName + ".old")).size(), size);
        QCOMPARE(QFileInfo(logPath(fileName)).size(), 0);
    } else {
        QCOMPARE(QFileInfo(logPath(fileName)).size(), size);
    }
    // Sparse test files must not stay behind for the next rows.
    growTo(fileName, 0);
    QFile::remove(logPath(fileName + ".old"));

    Logger::info(category, QStringLiteral("after the check"));
    QCOMPARE(readLines(fileName).size(), 1);
}

void TestLogger::rotationReplacesOldCopy()
{
    Logger::info(QStringLiteral("xmr"), QStringLiteral("current"));
    {
        QFile old(logPath(QStringLiteral("xmr.log.old")));
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("previous generation\n");
    }
    growTo(QStringLiteral("xmr.log"), Limit);
    Logger::checkFileSizes();
    QCOMPARE(QFileInfo(logPath(QStringLiteral("xmr.log.old"))).size(), Limit);
    QVERIFY(QFile::remove(logPath(QStringLiteral("xmr.log.old"))));
}

void TestLogger::rotationBlockedKeepsLines()
{
    // An old copy that cannot be removed (a non-empty folder) stops the move aside.
    Logger::info(QStringLiteral("blk"), QStringLiteral("before"));
    QVERIFY(QDir().mkpath(logPath(QStringLiteral("blk.log.old/inner"))));
    growTo(QStringLiteral("blk.log"), Limit);
    Logger::checkFileSizes();
    QCOMPARE(QFileInfo(logPath(QStringLiteral("blk.log"))).size(), Limit);

    Logger::error(QStringLiteral("blk"), QStringLiteral("while blocked"));
    QVERIFY(fileHasText(QStringLiteral("orvanta.log"), QStringLiteral("while blocked")));

    // A later check that can move the file aside brings the category back to its file.
    QVERIFY(QDir(logPath(QStringLiteral("blk.log.old"))).removeRecursively());
    Logger::checkFileSizes();
    QCOMPARE(QFileInfo(logPath(QStringLiteral("blk.log.old"))).size(), Limit);
    Logger::error(QStringLiteral("blk"), QStringLiteral("after unblocking"));
    Logger::flush();
    QCOMPARE(readLines(QStringLiteral("blk.log")).size(), 1);
    QVERIFY(QFile::remove(logPath(QStringLiteral("blk.log.old"))));
}

// The coin's file moved aside but its new one not opened (no descriptor left then): the next line
// opens it again, and the coin's lines go on to its own file.
void TestLogger::fileClosedByAFailedRotationOpensAgain()
{
    const auto removeOld = qScopeGuard([] { QFile::remove(logPath(QStringLiteral("reopen.log.old"))); });
    Logger::info(QStringLiteral("reopen"), QStringLiteral("before"));
    growTo(QStringLiteral("reopen.log"), Limit);
    // Its descriptor: with the limit at its number, the file's reopen after its close fails.
    const QString target = QDir(Logger::logDirectoryPath()).canonicalPath() + QStringLiteral("/reopen.log");
    int descriptor = -1;
    const QDir descriptors(QStringLiteral("/proc/self/fd"));
    for (const QString& name : descriptors.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        if (QFile::symLinkTarget(descriptors.filePath(name)) == target)
            descriptor = name.toInt();
    }
    QVERIFY(descriptor > 2);
    // Nor may a lower one be free.
    const int lowestFree = ::dup(STDIN_FILENO);
    QVERIFY(lowestFree >= 0);
    ::close(lowestFree);
    struct rlimit saved = {};
    QCOMPARE(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    struct rlimit lowered = saved;
    lowered.rlim_cur = rlim_t(std::min(descriptor, lowestFree));
    QCOMPARE(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
    {
        const auto restore = qScopeGuard([&saved] { ::setrlimit(RLIMIT_NOFILE, &saved); });
        Logger::checkFileSizes();
    }
    QCOMPARE(QFileInfo(logPath(QStringLiteral("reopen.log.old"))).size(), Limit);
    QVERIFY(!QFile::exists(logPath(QStringLiteral("reopen.log"))));

    Logger::warning(QStringLiteral("reopen"), QStringLiteral("after the failed open"));
    QCOMPARE(readLines(QStringLiteral("reopen.log")).size(), 1);
    QVERIFY(fileHasText(QStringLiteral("reopen.log"), QStringLiteral("after the failed open")));
    QVERIFY(!fileHasText(QStringLiteral("orvanta.log"), QStringLiteral("after the failed open")));
}

void TestLogger::fileOutputDisabled()
{
    const QStringList before = readLines(QStringLiteral("quiet.log"));
    Logger::setFileOutputDisabled(true);
    Logger::info(QStringLiteral("quiet"), QStringLiteral("a"));
    Logger::warning(QStringLiteral("quiet"), QStringLiteral("b"));
    Logger::error(QStringLiteral("quiet"), QStringLiteral("c"));
    Logger::fatal(QStringLiteral("quiet"), QStringLiteral("d"));
    Logger::setFileOutputDisabled(false);
    QCOMPARE(readLines(QStringLiteral("quiet.log")), before);
    QCOMPARE(takeMessages().size(), 4);
}

void TestLogger::disabledWritesNothing()
{
    Logger::info(QStringLiteral("off"), QStringLiteral("enabled line"));
    takeMessages();
    growTo(QStringLiteral("off.log"), Limit);

    Logger::setDisabled(true);
    Logger::info(QStringLiteral("off"), QStringLiteral("a"));
    Logger::warning(QString(), QStringLiteral("b"));
    Logger::error(QStringLiteral("off"), QStringLiteral("c"));
    Logger::fatal(QStringLiteral("off"), QStringLiteral("d"));
    Logger::checkFileSizes();
    Logger::setDisabled(false);

    QVERIFY(takeMessages().isEmpty());
    QVERIFY(!QFile::exists(logPath(QStringLiteral("off.log.old"))));
    QCOMPARE(QFileInfo(logPath(QStringLiteral("off.log"))).size(), Limit);
    growTo(QStringLiteral("off.log"), 0);
}

void TestLogger::linesFromManyThreads()
{
    constexpr int Threads = 4;
    constexpr int Lines = 200;
    QList<QThread*> threads;
    for (int t = 0; t < Threads; ++t) {
        threads.append(QThread::create([t] {
            for (int i = 0; i < Lines; ++i)
                Logger::info(QStringLiteral("mt%1").arg(i % 2), QStringLiteral("t%1 l%2").arg(t).arg(i));
        }));
        threads.last()->start();
    }
    for (QThread* thread : threads) {
        QVERIFY(thread->wait(30000));
        delete thread;
    }
    QCOMPARE(readLines(QStringLiteral("mt0.log")).size() + readLines(QStringLiteral("mt1.log")).size(),
             Threads * Lines);
}

void TestLogger::longTextsAreCut_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("written");

    const int max = Logger::MaxTextLength;
    const QString a(max, QLatin1Char('a'));
    QTest::newRow("short") << "short text"
                           << "short text";
    QTest::newRow("a little over, kept") << a + "0123456789" << a + "0123456789";
    const QString huge(30 * 1024 * 1024, QLatin1Char('x'));
    QTest::newRow("30 MiB") << huge << QString(max, QLatin1Char('x')) + " [... 31453184 bytes cut]";
    const QString twoBytes(max + 1000, QChar(0xe9));
    QTest::newRow("two-byte characters") << twoBytes << QString(max, QChar(0xe9)) + " [... 2000 bytes cut]";
    // A character outside the basic plane is not split at the cut.
    const QString face = QString::fromUtf8("\xf0\x9f\x98\x80");
    QTest::newRow("pair at the cut") << QString(max - 1, QLatin1Char('a')) + face + QString(100, QLatin1Char('b'))
                                     << QString(max - 1, QLatin1Char('a')) + " [... 104 bytes cut]";
}

void TestLogger::longTextsAreCut()
{
    QFETCH(QString, text);
    QFETCH(QString, written);

    Logger::error(QStringLiteral("cut"), text);
    const QStringList lines = readLines(QStringLiteral("cut.log"));
    QVERIFY(!lines.isEmpty());
    QCOMPARE(textOf(lines.last()), written);
    const QList<Message> copies = takeMessages();
    QCOMPARE(copies.size(), 1);
    QCOMPARE(textOf(copies.first().text), written);
}

void TestLogger::capHeldBetweenChecks_data()
{
    QTest::addColumn<QString>("category");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<bool>("rotated");

    // A line of this test takes 100 bytes with its date, level and end of line.
    QTest::newRow("main, line would pass") << QString() << Limit - 99 << true;
    QTest::newRow("main, line fits exactly") << QString() << Limit - 100 << false;
    QTest::newRow("coin, line would pass") << "cap" << Limit - 50 << true;
    QTest::newRow("coin, at the cap") << "cap" << Limit << true;
    QTest::newRow("coin, line fits") << "cap" << Limit - 1000 << false;
}

void TestLogger::capHeldBetweenChecks()
{
    QFETCH(QString, category);
    QFETCH(qint64, size);
    QFETCH(bool, rotated);

    const QString fileName = category.isEmpty() ? QStringLiteral("orvanta.log") : QStringLiteral("cap.log");
    QFile::remove(logPath(fileName + ".old"));
    Logger::info(category, QStringLiteral("opens the file"));
    growTo(fileName, size);

    // No hourly check: the write itself keeps the file under its cap.
    Logger::info(category, QString(68, QLatin1Char('c')));

    QCOMPARE(sizeOf(fileName + ".old") > 0, rotated);
    if (rotated) {
        QCOMPARE(sizeOf(fileName + ".old"), size);
        QCOMPARE(sizeOf(fileName), 100);
    } else {
        QCOMPARE(sizeOf(fileName), size + 100);
    }
    QVERIFY(QFileInfo(logPath(fileName)).size() <= Limit);
    growTo(fileName, 0);
    QFile::remove(logPath(fileName + ".old"));
}

void TestLogger::manyCategoriesKeepFewFilesOpen()
{
    constexpr int Coins = 1200;
    int most = 0;
    for (int i = 0; i < Coins; ++i) {
        Logger::warning(QStringLiteral("many%1").arg(i), QStringLiteral("first line of %1").arg(i));
        // Between batches the writer keeps the files it wrote last open.
        Logger::flush();
        most = qMax(most, openCategoryFiles());
    }
    QCOMPARE(most, 8);

    // Every line went to its own file, and a file closed meanwhile takes the next line too.
    for (int i = 0; i < Coins; ++i)
        QCOMPARE(readLines(QStringLiteral("many%1.log").arg(i)).size(), 1);
    Logger::warning(QStringLiteral("many0"), QStringLiteral("second line"));
    QCOMPARE(readLines(QStringLiteral("many0.log")).size(), 2);
    QVERIFY(!fileHasText(QStringLiteral("orvanta.log"), QStringLiteral("first line of 0")));
}

// A line is handed to the logger's writer: the caller never opens, writes or waits on a file,
// and a flood the writer cannot keep up with is dropped and counted, not held in memory.
void TestLogger::callersNeverWaitForFiles()
{
    Logger::repeatedWarning(QStringLiteral("held"), QStringLiteral("field"), QStringLiteral("written at once"));
    Logger::repeatedWarning(QStringLiteral("held"), QStringLiteral("field"), QStringLiteral("HOLD THE WRITER"));
    QThread* ender = QThread::create([] { Logger::endRepeatPeriod(); });
    ender->start();
    QVERIFY(writerHeld.tryAcquire(1, OrvantaTest::waitLimit(10000)));
    auto release = qScopeGuard([ender] {
        writerRelease.release();
        ender->wait();
        delete ender;
    });

    constexpr int Coins = 100;
    for (int i = 0; i < Coins; ++i)
        Logger::warning(QStringLiteral("queued%1").arg(i), QStringLiteral("waits for the writer"));
    for (int i = 0; i < Coins; ++i)
        QVERIFY(!QFile::exists(logPath(QStringLiteral("queued%1.log").arg(i))));
    // About 20 MiB of lines while the writer is away.
    constexpr int Flood = 5000;
    const QString long4k(Logger::MaxTextLength, QLatin1Char('w'));
    for (int i = 0; i < Flood; ++i)
        Logger::info(QStringLiteral("flood"), long4k);

    release.dismiss();
    writerRelease.release();
    QVERIFY(ender->wait(OrvantaTest::waitLimit(10000)));
    delete ender;
    for (int i = 0; i < Coins; ++i)
        QCOMPARE(readLines(QStringLiteral("queued%1.log").arg(i)).size(), 1);
    QVERIFY(fileHasText(QStringLiteral("queued0.log"), QStringLiteral("waits for the writer")));

    const QRegularExpression note(
        QStringLiteral("  (\\d+) lines dropped: they came faster than the log folder took them$"));
    int dropped = 0;
    for (const QString& line : readLines(QStringLiteral("orvanta.log"))) {
        const QRegularExpressionMatch match = note.match(line);
        if (match.hasMatch())
            dropped = match.captured(1).toInt();
    }
    QVERIFY(dropped > 0);
    QCOMPARE(readLines(QStringLiteral("flood.log")).size() + dropped, Flood);
}

// The bound is on what waits for the writer: more than the bound in all, in batches the writer
// takes one after the other, is written whole.
void TestLogger::boundCountsOnlyWaitingLines()
{
    constexpr int Batches = 5;
    constexpr int LinesPerBatch = 1000; // about 4 MiB
    const QString long4k(Logger::MaxTextLength, QLatin1Char('b'));
    for (int batch = 0; batch < Batches; ++batch) {
        for (int i = 0; i < LinesPerBatch; ++i)
            Logger::info(QStringLiteral("batches"), long4k);
        Logger::flush();
    }
    Logger::info(QStringLiteral("batches"), QStringLiteral("after the batches"));
    const QStringList lines = readLines(QStringLiteral("batches.log"));
    QCOMPARE(lines.size(), Batches * LinesPerBatch + 1);
    QCOMPARE(textOf(lines.last()), QStringLiteral("after the batches"));
    growTo(QStringLiteral("batches.log"), 0);
}

// A writer thread the system refuses to make is not waited for: flush() and error() return, the
// lines wait in the queue, and a later line that gets a writer writes them all.
void TestLogger::noWriterThreadNoWait()
{
    const QString dataHome = QDir(OrvantaTest::testRoot()).filePath(QStringLiteral("no-writer"));
    QVERIFY(QDir().mkpath(dataHome));
    const OrvantaTest::HelperResult result =
        OrvantaTest::runHelper(QStringLiteral("no writer thread"), {dataHome}, OrvantaTest::waitLimit(10000));
    QVERIFY(result.finished);
    QCOMPARE(result.exitCode, 0);
    const QByteArray line = "Lines are not written to the log: the system would not make the thread it needs (a limit "
                            "on the user's processes or threads, or no memory left).";
    QCOMPARE(result.standardOutput, "returned, 0 bytes written\nparts: " + line + "\nparts: \n");
    QFile file(helperLogFolder(dataHome) + QStringLiteral("/orvanta.log"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QStringList texts;
    for (const QByteArray& line : file.readAll().trimmed().split('\n'))
        texts << textOf(QString::fromLocal8Bit(line));
    QCOMPARE(texts,
             (QStringList{"waits without a writer", "error without a writer", "Not working: " + QString::fromUtf8(line),
                          "once a writer runs", "Working again: log"}));
}

// A child forked while the writer runs has no writer thread: it starts one of its own.
void TestLogger::forkedChildWritesItsLines()
{
#if defined(__SANITIZE_THREAD__)
    QSKIP("ThreadSanitizer ends a child that starts a thread after a fork of a threaded process");
#endif
    Logger::warning(QStringLiteral("forked"), QStringLiteral("from the parent"));
    const pid_t child = ::fork();
    if (child == 0) {
        Logger::warning(QStringLiteral("forked"), QStringLiteral("from the child"));
        Logger::flush();
        ::_exit(0);
    }
    QVERIFY(child > 0);
    QElapsedTimer clock;
    clock.start();
    int status = 0;
    pid_t ended = 0;
    while ((ended = ::waitpid(child, &status, WNOHANG)) == 0 && clock.elapsed() < OrvantaTest::waitLimit(10000))
        QThread::msleep(10);
    if (ended == 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
    }
    QCOMPARE(ended, child);
    QVERIFY(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    QVERIFY(fileHasText(QStringLiteral("forked.log"), QStringLiteral("from the child")));
}

void TestLogger::repeatedWarningsOncePerPeriod()
{
    // Two period ends: whatever earlier tests left is written, then forgotten.
    Logger::endRepeatPeriod();
    Logger::endRepeatPeriod();
    takeMessages();
    const QString coin = QStringLiteral("REP");
    for (int i = 0; i < 50; ++i)
        Logger::repeatedWarning(coin, QStringLiteral("pool balance"),
                                QStringLiteral("Refused pool balance out of range: %1").arg(i));
    for (int i = 0; i < 3; ++i)
        Logger::repeatedWarning(coin, QStringLiteral("good shares"), QStringLiteral("Refused good shares: %1").arg(i));
    // The same field of another coin is a subject of its own.
    Logger::repeatedWarning(QStringLiteral("rep2"), QStringLiteral("pool balance"), QStringLiteral("other coin"));

    QCOMPARE(readLines(QStringLiteral("rep.log")).size(), 2);
    QVERIFY(fileHasText(QStringLiteral("rep.log"), QStringLiteral("Refused pool balance out of range: 0")));
    QVERIFY(fileHasText(QStringLiteral("rep.log"), QStringLiteral("Refused good shares: 0")));
    QCOMPARE(readLines(QStringLiteral("rep2.log")).size(), 1);
    QCOMPARE(takeMessages().size(), 3);

    // The period's end writes each subject's last text with the count of those not written.
    Logger::endRepeatPeriod();
    QCOMPARE(readLines(QStringLiteral("rep.log")).size(), 4);
    QVERIFY(
        fileHasText(QStringLiteral("rep.log"),
                    QStringLiteral("Refused pool balance out of range: 49 (49 more like it in the last 10 minutes)")));
    QVERIFY(fileHasText(QStringLiteral("rep.log"),
                        QStringLiteral("Refused good shares: 2 (2 more like it in the last 10 minutes)")));
    QCOMPARE(readLines(QStringLiteral("rep2.log")).size(), 1);
    QCOMPARE(takeMessages().size(), 2);

    // A period with one more: counted again, not written at once.
    Logger::repeatedWarning(coin, QStringLiteral("pool balance"), QStringLiteral("Refused pool balance: again"));
    QCOMPARE(readLines(QStringLiteral("rep.log")).size(), 4);
    Logger::endRepeatPeriod();
    QVERIFY(fileHasText(QStringLiteral("rep.log"),
                        QStringLiteral("Refused pool balance: again (1 more like it in the last 10 minutes)")));
    // A quiet period forgets the subject: its next warning is written at once.
    Logger::endRepeatPeriod();
    Logger::endRepeatPeriod();
    Logger::repeatedWarning(coin, QStringLiteral("pool balance"), QStringLiteral("after a quiet period"));
    QVERIFY(fileHasText(QStringLiteral("rep.log"), QStringLiteral("after a quiet period")));
    QCOMPARE(readLines(QStringLiteral("rep.log")).size(), 6);
}

void TestLogger::folderKeptWithinBudget_data()
{
    QTest::addColumn<bool>("byLine");
    QTest::addColumn<QString>("note");
    QTest::newRow("hourly check") << false
                                  << "Log folder past 1024 MiB: 4 coin log files written longest ago removed (200 MiB)";
    // The empty files of bud00 and bud01 go in their turn too.
    QTest::newRow("a line past the budget")
        << true << "Log folder past 1024 MiB: 5 coin log files written longest ago removed (150 MiB)";
}

// The folder as a whole stays within its budget: the coin files written longest ago go first,
// their old copies before them, and the main file never.
void TestLogger::folderKeptWithinBudget()
{
    QFETCH(bool, byLine);
    QFETCH(QString, note);
    constexpr int Files = 11;
    // Eleven coins with a full file and a full old copy: 1.1 GiB.
    for (int i = 0; i < Files; ++i) {
        const QString name = QStringLiteral("bud%1.log").arg(i, 2, 10, QLatin1Char('0'));
        QVERIFY(makeFile(name + ".old", Limit));
        setAge(name + ".old", 100000 - 100 * i);
        QVERIFY(makeFile(name, byLine ? 0 : Limit));
        setAge(name, 100000 - 100 * i - 50);
    }
    // Written to long before any of them.
    setAge(QStringLiteral("orvanta.log"), 200000);
    if (byLine) {
        // Filled up to just under the budget; the check leaves it as it is.
        QVERIFY(makeFile(QStringLiteral("bud10.log"), Logger::MaxFolderSize - folderBytes() - 50));
        setAge(QStringLiteral("bud10.log"), 100000 - 1050);
        Logger::checkFileSizes();
        QCOMPARE(folderBytes(), Logger::MaxFolderSize - 50);
        Logger::warning(QStringLiteral("fresh"), QString(100, QLatin1Char('f')));
        Logger::flush();
    } else {
        Logger::checkFileSizes();
    }

    const qint64 total = folderBytes();
    QVERIFY2(total <= Logger::MaxFolderSize - Logger::MaxFolderSize / 10, qPrintable(QString::number(total)));
    QVERIFY(QFile::exists(logPath(QStringLiteral("orvanta.log"))));
    // Oldest first: bud00's old copy, then bud00 itself, then bud01's old copy...
    QVERIFY(!QFile::exists(logPath(QStringLiteral("bud00.log.old"))));
    QVERIFY(!QFile::exists(logPath(QStringLiteral("bud00.log"))));
    QVERIFY(QFile::exists(logPath(QStringLiteral("bud10.log"))));
    QVERIFY(QFile::exists(logPath(QStringLiteral("bud10.log.old"))));
    if (byLine)
        QVERIFY(fileHasText(QStringLiteral("fresh.log"), QString(100, QLatin1Char('f'))));
    QVERIFY(fileHasText(QStringLiteral("orvanta.log"), note));
    QVERIFY(QFile::exists(logPath(QStringLiteral("bud02.log"))));
    const QDir folder(Logger::logDirectoryPath());
    for (const QString& name : folder.entryList({QStringLiteral("bud*")}, QDir::Files))
        QVERIFY(QFile::remove(folder.filePath(name)));
}

void TestLogger::linksAreNeverWrittenThrough_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("coinLineInMainFile");

    QTest::newRow("log folder is a link") << int(FolderLink) << false;
    QTest::newRow("main file is a link") << int(MainFileLink) << false;
    QTest::newRow("coin file is a link") << int(CoinFileLink) << true;
    QTest::newRow("coin file is a hard link") << int(CoinFileHardLink) << true;
    QTest::newRow("coin file is a pipe") << int(CoinFilePipe) << true;
    QTest::newRow("old copy is a link") << int(OldCopyLink) << false;
}

void TestLogger::linksAreNeverWrittenThrough()
{
    QFETCH(int, kind);
    QFETCH(bool, coinLineInMainFile);

    const QDir root(OrvantaTest::testRoot());
    const QString caseFolder = root.filePath(QStringLiteral("links/%1").arg(QTest::currentDataTag()));
    const QString dataHome = caseFolder + QStringLiteral("/data");
    const QString decoyFile = caseFolder + QStringLiteral("/decoy.txt");
    const QString decoyFolder = caseFolder + QStringLiteral("/decoy-folder");
    QVERIFY(QDir().mkpath(dataHome) && QDir().mkpath(decoyFolder));
    {
        QFile decoy(decoyFile);
        QVERIFY(decoy.open(QIODevice::WriteOnly));
        decoy.write("outside content\n");
    }
    QCOMPARE(::chmod(QFile::encodeName(decoyFile), 0644), 0);
    QCOMPARE(::chmod(QFile::encodeName(decoyFolder), 0755), 0);
    // Another user's: a link the user made to a folder of the user's own is followed.
    if (LinkCase(kind) == FolderLink) {
        if (::geteuid() != 0)
            QSKIP("needs the superuser to make another user's folder");
        QCOMPARE(::chown(QFile::encodeName(decoyFolder), 65534, 65534), 0);
    }

    const QString logFolder = helperLogFolder(dataHome);
    QVERIFY(prepareLogFolder(LinkCase(kind), logFolder, decoyFile, decoyFolder));

    const OrvantaTest::HelperResult result = OrvantaTest::runHelper(QStringLiteral("log-lines"), {dataHome});
    QVERIFY(result.finished);
    QCOMPARE(result.exitCode, 0);

    struct stat status;
    QCOMPARE(::stat(QFile::encodeName(decoyFile), &status), 0);
    QCOMPARE(int(status.st_mode & 07777), 0644);
    QFile decoy(decoyFile);
    QVERIFY(decoy.open(QIODevice::ReadOnly));
    QCOMPARE(decoy.readAll(), QByteArray("outside content\n"));
    QCOMPARE(::stat(QFile::encodeName(decoyFolder), &status), 0);
    QCOMPARE(int(status.st_mode & 07777), 0755);
    QVERIFY(
        QDir(decoyFolder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot).isEmpty());
    // What is refused is said on the standard error stream.
    QCOMPARE(result.standardError.contains("Log files: "), LinkCase(kind) != OldCopyLink);

    // Lines of a coin whose file is refused are not lost: they go to the main file.
    if (coinLineInMainFile) {
        QFile main(logFolder + QStringLiteral("/orvanta.log"));
        QVERIFY(main.open(QIODevice::ReadOnly));
        const QByteArray content = main.readAll();
        QVERIFY(content.contains("  coin line\n"));
        QVERIFY(content.contains("  after the check\n"));
    }
}

void TestLogger::folderThatCannotBeMadeIsNamedWithItsReason()
{
    const QDir root(OrvantaTest::testRoot());
    const QString dataHome = root.filePath(QStringLiteral("unmade/data"));
    const QString logFolder = helperLogFolder(dataHome);
    // A file where the folder around the log folder belongs.
    const QString blocker = QFileInfo(logFolder).absolutePath();
    QVERIFY(QDir().mkpath(QFileInfo(blocker).absolutePath()));
    {
        QFile file(blocker);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }

    const OrvantaTest::HelperResult result = OrvantaTest::runHelper(QStringLiteral("log-lines"), {dataHome});
    QVERIFY(result.finished);
    QCOMPARE(result.exitCode, 0);
    // The system's reason, in English, after the client's words.
    const QByteArray said =
        QStringLiteral("Log files: %1 cannot be created: Not a directory\n").arg(logFolder).toUtf8();
    QVERIFY2(result.standardError.contains(said), result.standardError.constData());
}

void TestLogger::errorLineSurvivesACrash_data()
{
    QTest::addColumn<QString>("level");
    QTest::newRow("error") << "error";
    QTest::newRow("fatal") << "fatal";
}

// A process killed right after an error or fatal line still leaves that line in its file.
void TestLogger::errorLineSurvivesACrash()
{
    QFETCH(QString, level);
    const QString dataHome =
        QDir(OrvantaTest::testRoot()).filePath(QStringLiteral("crash/%1").arg(QTest::currentDataTag()));
    QVERIFY(QDir().mkpath(dataHome));

    const OrvantaTest::HelperResult result = OrvantaTest::runHelper(QStringLiteral("crash after ") + level, {dataHome});
    QVERIFY(result.finished);
    QCOMPARE(result.exitStatus, QProcess::CrashExit);
    QFile file(helperLogFolder(dataHome) + QStringLiteral("/crash.log"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.readAll().endsWith("  last words\n"));
}

ORVANTA_TEST_MAIN_WITH_HELPERS(TestLogger, runHelperRole)
#include "TestLogger.moc"
