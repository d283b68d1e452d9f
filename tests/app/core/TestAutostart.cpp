#include "core/Settings.h"

#include "TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <sys/stat.h>
#include <unistd.h>

using namespace Orvanta;

namespace {

QString configFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::ConfigLocation);
}

QString entryPath()
{
    return QDir(configFolder()).filePath(QStringLiteral("autostart/orvanta.desktop"));
}

QByteArray expectedEntry(const QByteArray& exec)
{
    return "[Desktop Entry]\nType=Application\nHidden=false\nExec=" + exec + " --auto\nName=Orvanta\nTerminal=false\n";
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A copy of this program started from an awkward folder writes its own entry.
int runHelperRole(int argc, char** argv, const QString&)
{
    QCoreApplication app(argc, argv);
    Settings::writeAutostartEntry(true);
    return 0;
}

} // namespace

class TestAutostart : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void enableCreatesFolderAndEntry();
    void disable();
    void pathWithReservedCharactersIsQuoted();
    void unusableFoldersChangeNothing();
    void usersLinkedFolderIsFollowed();
    void entryThatCannotBeOpenedStays();
};

void TestAutostart::init()
{
    QDir(QDir(configFolder()).filePath(QStringLiteral("autostart"))).removeRecursively();
}

void TestAutostart::enableCreatesFolderAndEntry()
{
    QVERIFY(!Settings::isAutostartEnabled());
    Settings::writeAutostartEntry(true);
    Settings::writeAutostartEntry(true);
    QVERIFY(Settings::isAutostartEnabled());
    QCOMPARE(readAll(entryPath()), expectedEntry(QCoreApplication::applicationFilePath().toLocal8Bit()));
    QCOMPARE(QDir(QFileInfo(entryPath()).path()).entryList(QDir::Files),
             QStringList{QStringLiteral("orvanta.desktop")});
    // A folder that is there already holds other programs' entries too: its mode stays.
    const QByteArray folder = QFile::encodeName(QFileInfo(entryPath()).path());
    QCOMPARE(::chmod(folder.constData(), 0755), 0);
    QVERIFY(Settings::writeAutostartEntry(true));
    struct stat status;
    QCOMPARE(::stat(folder.constData(), &status), 0);
    QCOMPARE(int(status.st_mode & 07777), 0755);
}

void TestAutostart::disable()
{
    Settings::writeAutostartEntry(false);
    QVERIFY(!QFile::exists(entryPath()));
    QVERIFY(!Settings::isAutostartEnabled());

    Settings::writeAutostartEntry(true);
    QVERIFY(Settings::isAutostartEnabled());
    Settings::writeAutostartEntry(false);
    QVERIFY(!Settings::isAutostartEnabled());
    QVERIFY(QDir(QFileInfo(entryPath()).path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

void TestAutostart::pathWithReservedCharactersIsQuoted()
{
    const QString folder = QDir(OrvantaTest::testRoot()).filePath(QStringLiteral("my \"miner\" $dir"));
    QVERIFY(QDir().mkpath(folder));
    const QString copy = QDir(folder).filePath(QStringLiteral("orvanta 100%"));
    QFile::remove(copy);
    QVERIFY(QFile::copy(QCoreApplication::applicationFilePath(), copy));

    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("ORVANTA_TEST_HELPER_ROLE"), QStringLiteral("write-entry"));
    process.setProcessEnvironment(environment);
    process.start(copy, QStringList());
    QVERIFY(process.waitForFinished(30000));
    QCOMPARE(process.exitCode(), 0);

    // Quoted as one argument; inside the quotes '"', '$' and '\' are escaped, and the
    // entry's string escapes double every backslash.
    const QByteArray exec =
        "\"" + QFile::encodeName(folder).replace("\"", "\\\\\"").replace("$", "\\\\$") + "/orvanta 100%%\"";
    QCOMPARE(readAll(entryPath()), expectedEntry(exec));
}

void TestAutostart::unusableFoldersChangeNothing()
{
    const QByteArray saved = qgetenv("XDG_CONFIG_HOME");

    // No configuration folder at all: only one level is ever created.
    const QString missing = QDir(OrvantaTest::testRoot()).filePath(QStringLiteral("absent/config"));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(missing));
    Settings::writeAutostartEntry(true);
    QVERIFY(!Settings::isAutostartEnabled());
    QVERIFY(!QDir(missing).exists());

    // "autostart" is a file, not a folder.
    const QString blocked = QDir(OrvantaTest::testRoot()).filePath(QStringLiteral("blocked"));
    QVERIFY(QDir().mkpath(blocked));
    QFile file(QDir(blocked).filePath(QStringLiteral("autostart")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(blocked));
    Settings::writeAutostartEntry(true);
    QVERIFY(!Settings::isAutostartEnabled());
    QCOMPARE(QFileInfo(file.fileName()).size(), 0);

    qputenv("XDG_CONFIG_HOME", saved);
}

// An autostart folder the user keeps elsewhere behind a link of theirs takes the entry there.
void TestAutostart::usersLinkedFolderIsFollowed()
{
    const QString folder = QFileInfo(entryPath()).path();
    const QString kept = QDir(OrvantaTest::testRoot()).filePath(QStringLiteral("dotfiles/autostart"));
    QVERIFY(QDir().mkpath(kept));
    QVERIFY(QFile::link(kept, folder));
    QVERIFY(Settings::writeAutostartEntry(true));
    QVERIFY(QFileInfo(folder).isSymLink());
    QCOMPARE(readAll(QDir(kept).filePath(QStringLiteral("orvanta.desktop"))),
             expectedEntry(QCoreApplication::applicationFilePath().toLocal8Bit()));
    QVERIFY(Settings::isAutostartEnabled());
    QVERIFY(Settings::writeAutostartEntry(false));
    QVERIFY(QDir(kept).entryList(QDir::Files | QDir::Hidden).isEmpty());
    QVERIFY(QFile::remove(folder));
}

void TestAutostart::entryThatCannotBeOpenedStays()
{
    if (geteuid() == 0)
        QSKIP("file permissions do not bind the superuser");
    Settings::writeAutostartEntry(true);
    QVERIFY(QFile::setPermissions(entryPath(), QFileDevice::ReadOwner));
    Settings::writeAutostartEntry(false);
    QVERIFY(Settings::isAutostartEnabled());
    QVERIFY(QFile::setPermissions(entryPath(), QFileDevice::ReadOwner | QFileDevice::WriteOwner));
}

ORVANTA_TEST_MAIN_WITH_HELPERS(TestAutostart, runHelperRole)
#include "TestAutostart.moc"
