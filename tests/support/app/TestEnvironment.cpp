#include "TestEnvironment.h"

#include "core/FileWriter.h"
#include "core/SingleInstance.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTimer>

namespace OrvantaTest {

namespace {

const char* const RootVariable = "ORVANTA_TEST_ROOT";
const char* const RoleVariable = "ORVANTA_TEST_HELPER_ROLE";

QString& rootPath()
{
    static QString path;
    return path;
}

void setFolder(const char* variable, const QString& path)
{
    QDir().mkpath(path);
    qputenv(variable, QFile::encodeName(path));
}

} // namespace

bool prepareEnvironment()
{
    static const bool prepared = [] {
        // A helper process inherits the folders of the test that started it.
        const QString inherited = qEnvironmentVariable(RootVariable);
        if (!inherited.isEmpty() && QDir(inherited).exists()) {
            rootPath() = inherited;
        } else {
            // Removed with its contents when the test executable ends.
            static QTemporaryDir root(QDir::tempPath() + QStringLiteral("/orvanta-test-XXXXXX"));
            if (!root.isValid())
                qFatal("cannot create the temporary test folder");
            rootPath() = root.path();
            qputenv(RootVariable, QFile::encodeName(rootPath()));
        }
        const QDir root(rootPath());
        setFolder("HOME", root.filePath(QStringLiteral("home")));
        setFolder("XDG_CONFIG_HOME", root.filePath(QStringLiteral("config")));
        setFolder("XDG_DATA_HOME", root.filePath(QStringLiteral("data")));
        setFolder("XDG_CACHE_HOME", root.filePath(QStringLiteral("cache")));
        // The orderly end's lasting note stays out of the machine's own folder too.
        QDir().mkpath(root.filePath(QStringLiteral("lasting")));
        Orvanta::setLastingTempFolderForTests(root.filePath(QStringLiteral("lasting")));
        if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        return true;
    }();
    return prepared;
}

QString testRoot()
{
    prepareEnvironment();
    return rootPath();
}

bool usePrivateTempFolder()
{
    setFolder("TMPDIR", testRoot() + QStringLiteral("/tmp"));
    return true;
}

QString helperRole()
{
    return qEnvironmentVariable(RoleVariable);
}

void finishFileWrites()
{
    // Bounded: a test may leave a write held on purpose; the end then goes on as before.
    Orvanta::FileWriter::urgent().waitFor(QString(), waitLimit(10000));
    Orvanta::FileWriter::instance().waitFor(QString(), waitLimit(10000));
}

void runQuitTurn()
{
    QTimer::singleShot(0, QCoreApplication::instance(), &QCoreApplication::quit);
    QCoreApplication::exec();
}

HelperResult runHelper(const QString& role, const QStringList& arguments, int timeoutMs)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(RoleVariable), role);
    process.setProcessEnvironment(environment);
    process.start(QCoreApplication::applicationFilePath(), arguments);
    HelperResult result;
    result.finished = process.waitForFinished(timeoutMs);
    if (!result.finished)
        process.kill();
    result.exitStatus = process.exitStatus();
    result.exitCode = process.exitCode();
    result.standardOutput = process.readAllStandardOutput();
    result.standardError = process.readAllStandardError();
    return result;
}

} // namespace OrvantaTest
