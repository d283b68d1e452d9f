#include "core/AppInfo.h"
#include "core/FileSettings.h"
#include "core/FileWriter.h"
#include "core/PrivateFiles.h"
#include "core/Settings.h"
#include "core/SettingsKeys.h"

#include "TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QUuid>

#include <future>
#include <grp.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

using namespace Orvanta;

namespace {

QString dataFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
}

QString settingsPath()
{
    return QDir(dataFolder()).filePath(SettingsFileName);
}

QString autostartPath()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::ConfigLocation))
        .filePath(QStringLiteral("autostart/orvanta.desktop"));
}

constexpr QFileDevice::Permissions OwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

int fileMode(const QString& path)
{
    struct stat status;
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? int(status.st_mode & 0777) : -1;
}

// Permission bits do not stop the superuser: an unreadable file is tried by another user.
constexpr uid_t OtherUser = 65534;

// Settings exists once per process; starts of the program run in helper processes.
int runHelperRole(int argc, char** argv, const QString& role)
{
    if (role == QLatin1String("start-as-other-user") && geteuid() == 0
        && (::setgroups(0, nullptr) != 0 || ::setgid(OtherUser) != 0 || ::setuid(OtherUser) != 0))
        return 77;
    // The writes of the start run once its application object is gone, as when a start ends at
    // once (another client already running): nothing they write may depend on the object.
    std::promise<void> appGone;
    FileWriter::instance().enqueue(QStringLiteral("held until the end"),
                                   [gone = appGone.get_future().share()] { gone.wait(); });
    {
        QCoreApplication app(argc, argv);
        Settings& settings = Settings::instance();
        settings.writeVersion();
        if (role == QLatin1String("start-and-mine"))
            settings.setMinerValue(QStringLiteral("xmr"), SettingsKey::Running, false, true);
    }
    appGone.set_value();
    return 0;
}

} // namespace

class TestSettings : public QObject
{
    Q_OBJECT

private slots:
    void firstRunWritesDefaultsAndAutostart();
    // Before any use of Settings in this process, which would write the same file.
    void unusableFileIsKeptAside_data();
    void unusableFileIsKeptAside();
    void keptAsideCopiesAreBounded();
    void keptAsideCopiesGoInTheOrderMade();
    void keptAsideNames_data();
    void keptAsideNames();
    void byteOrderMarkIsReadPast_data();
    void byteOrderMarkIsReadPast();
    void appIdentity();
    void keysReadTheirDefaults_data();
    void keysReadTheirDefaults();
    void cpuSpeedDefault();
    void minerValuesRoundTrip();
    void gpuStateRoundTrip();
    void customMinersRoundTrip();
    void repairAfterCrash();
    void dagDirStoresItsDefault();
    void openClDefaults();
    void mergedPools();
    void achievementsStayInDataFolder();
    void fileIsOwnerOnlyAfterEveryWrite();
    void formatDateTime();
    void exitingBlocksOnlyGpuState();
};

void TestSettings::firstRunWritesDefaultsAndAutostart()
{
    QVERIFY(!QFile::exists(settingsPath()));
    QVERIFY(!QFile::exists(autostartPath()));

    const auto start = [](const char* role) {
        const OrvantaTest::HelperResult result = OrvantaTest::runHelper(QString::fromLatin1(role));
        QVERIFY2(result.finished && result.exitStatus == QProcess::NormalExit && result.exitCode == 0,
                 qPrintable(QStringLiteral("%1: %2, status %3, code %4: %5")
                                .arg(QLatin1String(role))
                                .arg(result.finished ? "ended" : "still running")
                                .arg(int(result.exitStatus))
                                .arg(result.exitCode)
                                .arg(QString::fromLocal8Bit(result.standardError))));
    };

    start("start");
    QVERIFY(QFile::exists(autostartPath()));
    {
        // The entry starts this program (its path quoted where the entry format asks).
        QFile entry(autostartPath());
        QVERIFY(entry.open(QIODevice::ReadOnly));
        const QString text = QString::fromLocal8Bit(entry.readAll());
        const QString program = QCoreApplication::applicationFilePath();
        QVERIFY2(text.contains(QRegularExpression(
                     QStringLiteral("\nExec=\"?%1\"? --auto\n").arg(QRegularExpression::escape(program)))),
                 qPrintable(text));
    }
    QCOMPARE(fileMode(settingsPath()), 0600);
    {
        QSettings file(settingsPath(), QSettings::IniFormat);
        QCOMPARE(file.value(SettingsKey::Version).toString(), QStringLiteral("1.7"));
        QCOMPARE(file.allKeys(), QStringList{SettingsKey::Version});
    }

    // Without per-coin keys every start counts as the first one, even after switching off.
    QVERIFY(QFile::remove(autostartPath()));
    start("start");
    QVERIFY(QFile::exists(autostartPath()));

    start("start-and-mine");
    QVERIFY(QFile::remove(autostartPath()));
    start("start");
    QVERIFY(!QFile::exists(autostartPath()));

    // A deleted settings file makes the next start a first run again.
    QVERIFY(QFile::remove(settingsPath()));
    start("start");
    QVERIFY(QFile::exists(autostartPath()));

    QVERIFY(QFile::remove(settingsPath()));
}

void TestSettings::unusableFileIsKeptAside_data()
{
    QTest::addColumn<QString>("form");
    QTest::addColumn<QByteArray>("locale"); // the start's LC_ALL; null: the test's own
    for (const char* form : {"binary garbage", "text garbage", "cut", "folder", "unreadable", "very large"})
        QTest::newRow(form) << QString::fromLatin1(form) << QByteArray();
    // A locale with digits of its own: the kept file's name still has the C locale's.
    QTest::newRow("text garbage, Egyptian Arabic") << QStringLiteral("text garbage") << QByteArray("ar_EG.UTF-8");
}

// A settings file that is there but cannot be used is never replaced by defaults: it is
// renamed aside whole, nothing outside the data folder changes, and the autostart entry the
// user had turned off stays off at that start.
void TestSettings::unusableFileIsKeptAside()
{
    QFETCH(QString, form);
    QFETCH(QByteArray, locale);
    std::optional<OrvantaTest::ScopedVariable> startLocale;
    if (!locale.isNull())
        startLocale.emplace("LC_ALL", locale);
    const QByteArray valid = "[General]\napi-token=session\nemail=user@example.org\n\n[miners]\n"
                             "xmr\\running=true\n";
    QByteArray original = valid;
    if (form == QLatin1String("binary garbage"))
        original = QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16) + QByteArray(512, '\xfe');
    else if (form == QLatin1String("text garbage"))
        original = "Lorem ipsum dolor sit amet\nconsectetur adipiscing\n";
    else if (form == QLatin1String("cut"))
        original = valid.left(valid.indexOf("email=") + 10);
    else if (form == QLatin1String("very large"))
        for (int i = 0; original.size() < 50 * 1024 * 1024; ++i)
            original += "junk" + QByteArray::number(i) + "=xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\n";

    const bool otherUser = form == QLatin1String("unreadable") && geteuid() == 0;
    const QDir root(OrvantaTest::testRoot());
    QDir base = root;
    if (otherUser) {
        // A home of its own for the other user, reached through the test's folder.
        base = QDir(root.filePath(QStringLiteral("other-user")));
        for (const QString& folder : {QStringLiteral("home"), QStringLiteral("config"), QStringLiteral("cache"),
                                      root.relativeFilePath(dataFolder())}) {
            QVERIFY(base.mkpath(folder));
            for (QString path = base.filePath(folder); path.startsWith(base.path()); path = QFileInfo(path).path())
                QVERIFY(::chown(QFile::encodeName(path).constData(), OtherUser, OtherUser) == 0);
        }
        QVERIFY(::chmod(QFile::encodeName(root.path()).constData(), 0711) == 0);
    }
    const QString data = base.filePath(root.relativeFilePath(dataFolder()));
    const QString path = QDir(data).filePath(SettingsFileName);
    const QString entry = base.filePath(root.relativeFilePath(autostartPath()));
    QVERIFY(QDir().mkpath(data));
    QFile::remove(entry);

    if (form == QLatin1String("folder")) {
        QVERIFY(QDir().mkpath(path));
        QVERIFY(::chmod(QFile::encodeName(path).constData(), 0755) == 0);
        QFile file(QDir(path).filePath(QStringLiteral("inside.txt")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(valid);
    } else {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(original), qint64(original.size()));
        file.close();
        QVERIFY(::chmod(QFile::encodeName(path).constData(), form == QLatin1String("unreadable") ? 0 : 0644) == 0);
        if (otherUser)
            QVERIFY(::chown(QFile::encodeName(path).constData(), OtherUser, OtherUser) == 0);
    }

    const auto start = [&] {
        const QByteArray savedRoot = qgetenv("ORVANTA_TEST_ROOT");
        if (otherUser)
            qputenv("ORVANTA_TEST_ROOT", QFile::encodeName(base.path()));
        const OrvantaTest::HelperResult result =
            OrvantaTest::runHelper(otherUser ? QStringLiteral("start-as-other-user") : QStringLiteral("start"));
        qputenv("ORVANTA_TEST_ROOT", savedRoot);
        return result;
    };
    const OrvantaTest::HelperResult first = start();
    QVERIFY2(first.finished && first.exitCode == 0, first.standardError.constData());
    QVERIFY2(first.standardError.contains("kept as"), first.standardError.constData());

    const QStringList kept = QDir(data).entryList({SettingsFileName + QStringLiteral(".damaged-*")},
                                                  QDir::AllEntries | QDir::Hidden | QDir::System);
    QCOMPARE(kept.size(), 1);
    QVERIFY2(QRegularExpression(
                 QStringLiteral("^%1\\.damaged-[0-9]{8}-[0-9]{6}$").arg(QRegularExpression::escape(SettingsFileName)))
                 .match(kept.first())
                 .hasMatch(),
             qPrintable(kept.first()));
    const QString aside = QDir(data).filePath(kept.first());
    const QFileInfo asideInfo(aside);
    const auto contentOf = [](const QString& file) {
        QFile in(file);
        return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray("<unreadable>");
    };
    if (form == QLatin1String("folder")) {
        QVERIFY(asideInfo.isDir());
        // It may hold a session token as well: kept owner-only like a file.
        QCOMPARE(fileMode(aside), 0700);
        QCOMPARE(contentOf(QDir(aside).filePath(QStringLiteral("inside.txt"))), valid);
    } else {
        QVERIFY(asideInfo.isFile() && !asideInfo.isSymLink());
        QCOMPARE(fileMode(aside), form == QLatin1String("unreadable") ? 0 : 0600);
        QVERIFY(::chmod(QFile::encodeName(aside).constData(), 0600) == 0);
        QVERIFY(contentOf(aside) == original);
    }
    // The new file holds what this start wrote, and nothing brought the autostart entry back.
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("[General]\nversion=1.7\n"));
    }
    if (otherUser)
        QCOMPARE(QFileInfo(path).ownerId(), OtherUser);
    QVERIFY(!QFileInfo::exists(entry));
    // Only the start that moved the file aside skips the first-run steps: the file it wrote has
    // no per-coin keys, so the start after is a first run again.
    const OrvantaTest::HelperResult second = start();
    QVERIFY2(second.finished && second.exitCode == 0, second.standardError.constData());
    QVERIFY(QFileInfo::exists(entry));
    QFile::remove(entry);

    QDir(aside).removeRecursively();
    QFile::remove(aside);
    QFile::remove(path);
}

// Each damaged start keeps its file aside, session token and all: the newest five stay,
// owner-only, whatever their number, and none is renamed over another.
void TestSettings::keptAsideCopiesAreBounded()
{
    const QString path = QDir(dataFolder()).filePath(QStringLiteral("bounded.ini"));
    QVERIFY(QDir().mkpath(dataFolder()));
    QList<QByteArray> written;
    for (int start = 0; start < 8; ++start) {
        written.append("damaged at start " + QByteArray::number(start) + "\napi-token=session\n");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(written.last());
        file.close();
        QVERIFY(::chmod(QFile::encodeName(path).constData(), 0644) == 0);
        const FileSettings settings(path);
        QCOMPARE(settings.loadState(), FileSettings::LoadState::KeptAside);
    }
    const QStringList kept = FileSettings::keptAsideFiles(path);
    QList<QByteArray> contents;
    for (const QString& name : kept) {
        const QString aside = QDir(dataFolder()).filePath(name);
        QCOMPARE(fileMode(aside), 0600);
        QFile file(aside);
        QVERIFY(file.open(QIODevice::ReadOnly));
        contents.append(file.readAll());
        QVERIFY(file.remove());
    }
    std::sort(contents.begin(), contents.end());
    QCOMPARE(contents, written.mid(3));
}

// Copies kept while the clock was a day ahead carry later times in their names than the one
// kept after it was set right: still the oldest copy goes, and the newest stays.
void TestSettings::keptAsideCopiesGoInTheOrderMade()
{
    const QString path = QDir(dataFolder()).filePath(QStringLiteral("stepped.ini"));
    QVERIFY(QDir().mkpath(dataFolder()));
    const auto damagedStart = [&path](int start) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("damaged at start " + QByteArray::number(start) + "\n");
        file.close();
        const FileSettings settings(path);
        QCOMPARE(settings.loadState(), FileSettings::LoadState::KeptAside);
    };
    for (int start = 0; start < 5; ++start)
        damagedStart(start);
    // As the clock a day ahead would have named them.
    const QString prefix = QStringLiteral("stepped.ini.damaged-");
    for (const QString& name : FileSettings::keptAsideFiles(path)) {
        const QString rest = name.mid(prefix.size());
        const QDateTime when = QDateTime::fromString(rest.left(15), QStringLiteral("yyyyMMdd-hhmmss"));
        QVERIFY2(when.isValid(), qPrintable(name));
        const QString ahead = prefix + when.addDays(1).toString(QStringLiteral("yyyyMMdd-hhmmss")) + rest.mid(15);
        QVERIFY(QDir(dataFolder()).rename(name, ahead));
    }
    damagedStart(5);

    QByteArrayList contents;
    for (const QString& name : FileSettings::keptAsideFiles(path)) {
        QFile file(QDir(dataFolder()).filePath(name));
        QVERIFY(file.open(QIODevice::ReadOnly));
        contents.append(file.readAll().trimmed());
        QVERIFY(file.remove());
    }
    std::sort(contents.begin(), contents.end());
    QCOMPARE(contents,
             (QByteArrayList{"damaged at start 1", "damaged at start 2", "damaged at start 3", "damaged at start 4",
                             "damaged at start 5"}));
}

void TestSettings::keptAsideNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("number"); // -1: no name of a kept copy, so never pruned
    QTest::newRow("first") << "miners.ini.damaged-20261215-181300" << 0;
    QTest::newRow("numbered") << "miners.ini.damaged-20261215-181300-12" << 12;
    QTest::newRow("number zero") << "miners.ini.damaged-20261215-181300-0" << -1;
    QTest::newRow("not a number") << "miners.ini.damaged-20261215-181300-x" << -1;
    QTest::newRow("more after the number") << "miners.ini.damaged-20261215-181300-3-notes" << -1;
    QTest::newRow("time missing") << "miners.ini.damaged-20261215" << -1;
    QTest::newRow("empty parts") << "miners.ini.damaged--181300" << -1;
    QTest::newRow("another file's") << "pools.config.damaged-20261215-181300-3" << -1;
    QTest::newRow("another suffix") << "miners.ini.old-20261215-181300-3" << -1;
}

// Only names that keepAside gives count, so a file the user named alike is never pruned.
void TestSettings::keptAsideNames()
{
    QFETCH(QString, name);
    QFETCH(int, number);
    QCOMPARE(keptAsideNumber(QDir(dataFolder()).filePath(SettingsFileName), QStringLiteral("damaged"), name), number);
}

void TestSettings::byteOrderMarkIsReadPast_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("before a section") << QByteArray("\xEF\xBB\xBF[General]\napiToken=session\n");
    QTest::newRow("before a key, line ends of another system")
        << QByteArray("\xEF\xBB\xBF"
                      "apiToken=session\r\n[miners]\r\nxmr\\running=true\r\n");
}

// Some editors begin a saved file with a byte-order mark: the file is read, not kept aside.
void TestSettings::byteOrderMarkIsReadPast()
{
    QFETCH(QByteArray, content);
    const QString path = QDir(dataFolder()).filePath(QStringLiteral("marked.ini"));
    QVERIFY(QDir().mkpath(dataFolder()));
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    FileSettings settings(path);
    QCOMPARE(settings.loadState(), FileSettings::LoadState::Loaded);
    QCOMPARE(settings.value(SettingsKey::ApiToken, QVariant()).toString(), QStringLiteral("session"));
    QVERIFY(FileSettings::keptAsideFiles(path).isEmpty());
    QVERIFY(QFile::remove(path));
}

void TestSettings::appIdentity()
{
    QCOMPARE(appVersion(), QStringLiteral("1.7"));
    QCOMPARE(clientIdentifier(), QStringLiteral("OrvantaBrisaDeb/1.7"));
    for (const QString& endpoint : {SettingsDefault::RestServer, SettingsDefault::WsServer,
                                    SettingsDefault::WsServerNew, SettingsDefault::WebServer}) {
        const QUrl url(endpoint);
        QVERIFY2(url.isValid() && url.host().endsWith(QLatin1String(".invalid")), qPrintable(endpoint));
    }
    QCOMPARE(QUrl(SettingsDefault::RestServer).scheme(), QStringLiteral("https"));
    QCOMPARE(QUrl(SettingsDefault::WsServer).scheme(), QStringLiteral("https"));
    QCOMPARE(QUrl(SettingsDefault::WsServerNew).scheme(), QStringLiteral("wss"));
    QCOMPARE(QUrl(SettingsDefault::WebServer).scheme(), QStringLiteral("https"));
}

void TestSettings::keysReadTheirDefaults_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariant>("defaultValue");
    QTest::addColumn<QVariant>("expected");

    const QVariant none;
    QTest::newRow("version") << SettingsKey::Version << none << QVariant(QString());
    QTest::newRow("rest-server") << SettingsKey::RestServer << QVariant(SettingsDefault::RestServer)
                                 << QVariant(SettingsDefault::RestServer);
    QTest::newRow("ws-server") << SettingsKey::WsServer << QVariant(SettingsDefault::WsServer)
                               << QVariant(SettingsDefault::WsServer);
    QTest::newRow("ws-server-new") << SettingsKey::WsServerNew << QVariant(SettingsDefault::WsServerNew)
                                   << QVariant(SettingsDefault::WsServerNew);
    QTest::newRow("web-server") << SettingsKey::WebServer << QVariant(SettingsDefault::WebServer)
                                << QVariant(SettingsDefault::WebServer);
    QTest::newRow("email") << SettingsKey::Email << none << QVariant(QString());
    QTest::newRow("apiToken") << SettingsKey::ApiToken << none << QVariant(QString());
    QTest::newRow("proxy") << SettingsKey::Proxy << QVariant(SettingsDefault::Proxy) << QVariant(QStringLiteral("no"));
    QTest::newRow("proxy-url") << SettingsKey::ProxyUrl << none << QVariant(QString());
    QTest::newRow("language") << SettingsKey::Language << none << QVariant(QString());
    QTest::newRow("showOtherPools") << SettingsKey::ShowOtherPools << QVariant(SettingsDefault::ShowOtherPools)
                                    << QVariant(false);
    QTest::newRow("onTop") << SettingsKey::OnTop << QVariant(SettingsDefault::OnTop) << QVariant(false);
    QTest::newRow("minimal") << SettingsKey::Minimal << QVariant(SettingsDefault::Minimal) << QVariant(false);
    QTest::newRow("minimizeToTray") << SettingsKey::MinimizeToTray << QVariant(SettingsDefault::MinimizeToTray)
                                    << QVariant(true);
    QTest::newRow("closeToTray") << SettingsKey::CloseToTray << QVariant(SettingsDefault::CloseToTray)
                                 << QVariant(true);
    QTest::newRow("showGpu") << SettingsKey::ShowGpu << QVariant(SettingsDefault::ShowGpu) << QVariant(true);
    QTest::newRow("swapmoorClosed") << SettingsKey::SwapmoorClosed << QVariant(SettingsDefault::SwapmoorClosed)
                                    << QVariant(false);
    QTest::newRow("smartMining/enabled") << SettingsKey::SmartMiningEnabled
                                         << QVariant(SettingsDefault::SmartMiningEnabled) << QVariant(true);
    QTest::newRow("smartMining/gpuSpeed")
        << SettingsKey::SmartMiningGpuSpeed << QVariant(SettingsDefault::SmartMiningGpuSpeed) << QVariant(2);
}

void TestSettings::keysReadTheirDefaults()
{
    QFETCH(QString, key);
    QFETCH(QVariant, defaultValue);
    QFETCH(QVariant, expected);

    const QVariant read = Settings::instance().value(key, defaultValue);
    if (expected.type() == QVariant::String)
        QCOMPARE(read.toString(), expected.toString());
    else
        QCOMPARE(read, expected);

    // Per-coin keys read their defaults too, in both groups.
    for (const bool custom : {false, true}) {
        QCOMPARE(Settings::instance()
                     .minerValue(QStringLiteral("new"), SettingsKey::Running, custom, SettingsDefault::Running)
                     .toBool(),
                 false);
        QCOMPARE(Settings::instance()
                     .minerValue(QStringLiteral("new"), SettingsKey::Speed, custom, SettingsDefault::Speed)
                     .toInt(),
                 1);
        QCOMPARE(Settings::instance()
                     .minerValue(QStringLiteral("new"), SettingsKey::PoolIndex, custom, SettingsDefault::PoolIndex)
                     .toInt(),
                 0);
        QVERIFY(!Settings::instance().minerValue(QStringLiteral("new"), SettingsKey::Login, custom).isValid());
    }
    QVERIFY(!Settings::instance().gpuState(QStringLiteral("new"), 0));
}

void TestSettings::cpuSpeedDefault()
{
    QCOMPARE(SettingsDefault::smartMiningCpuSpeed(8), quint16(7));
    QCOMPARE(SettingsDefault::smartMiningCpuSpeed(2), quint16(1));
    QCOMPARE(SettingsDefault::smartMiningCpuSpeed(1), quint16(1));
    QCOMPARE(SettingsDefault::smartMiningCpuSpeed(-1), quint16(1));
    QVERIFY(!QUuid(SettingsDefault::newClientId()).isNull());
    QVERIFY(SettingsDefault::newClientId() != SettingsDefault::newClientId());

    // A stored text that does not convert reads as 0.
    Settings::instance().setValue(SettingsKey::SmartMiningCpuSpeed, QStringLiteral("many"));
    QCOMPARE(Settings::instance().value(SettingsKey::SmartMiningCpuSpeed, 3).toUInt(), 0u);
    Settings::instance().remove(SettingsKey::SmartMiningCpuSpeed);
}

void TestSettings::minerValuesRoundTrip()
{
    Settings& settings = Settings::instance();
    settings.setMinerValue(QStringLiteral("xmr"), SettingsKey::Speed, false, 4);
    settings.setMinerValue(QStringLiteral("xmr"), SettingsKey::Speed, true, 6);
    settings.setValue(SettingsKey::Speed, 9);

    QCOMPARE(settings.minerValue(QStringLiteral("xmr"), SettingsKey::Speed, false, 1).toInt(), 4);
    QCOMPARE(settings.minerValue(QStringLiteral("xmr"), SettingsKey::Speed, true, 1).toInt(), 6);
    // No group is left open: a top-level key reads the top level.
    QCOMPARE(settings.value(SettingsKey::Speed).toInt(), 9);
    QCOMPARE(settings.value(QStringLiteral("%1/xmr/%2").arg(SettingsKey::MinersGroup, SettingsKey::Speed)).toInt(), 4);
    QCOMPARE(
        settings.value(QStringLiteral("%1/xmr/%2").arg(SettingsKey::CustomMinersGroup, SettingsKey::Speed)).toInt(), 6);
    settings.remove(SettingsKey::Speed);
}

void TestSettings::gpuStateRoundTrip()
{
    Settings& settings = Settings::instance();
    settings.setGpuState(QStringLiteral("eth"), 0, true);
    settings.setGpuState(QStringLiteral("eth"), 1, false);
    settings.setGpuState(QStringLiteral("eth"), 2, true);
    settings.setValue(SettingsKey::GpuStateGroup + QStringLiteral("/eth/first"), true);
    settings.setValue(SettingsKey::GpuStateGroup + QStringLiteral("/eth/70000"), true);

    QCOMPARE(settings.enabledGpus(QStringLiteral("eth")), (QList<quint16>{0, 2}));
    QVERIFY(settings.gpuState(QStringLiteral("eth"), 2));
    QVERIFY(!settings.gpuState(QStringLiteral("eth"), 1));
    QVERIFY(!settings.gpuState(QStringLiteral("etc"), 0));
    QVERIFY(settings.enabledGpus(QStringLiteral("etc")).isEmpty());
    QCOMPARE(settings.value(SettingsKey::Proxy, SettingsDefault::Proxy).toString(), QStringLiteral("no"));
}

void TestSettings::customMinersRoundTrip()
{
    Settings& settings = Settings::instance();
    const QVariantMap record{{SettingsKey::Ticker, QStringLiteral("ABC")},
                             {SettingsKey::Name, QStringLiteral("Alpha")},
                             {SettingsKey::PoolAddress, QStringLiteral("pool.example")},
                             {SettingsKey::PoolPort, 3333},
                             {SettingsKey::Login, QStringLiteral("wallet")}};
    QVERIFY(settings.saveCustomMiner(record));
    settings.setMinerValue(QStringLiteral("ABC"), SettingsKey::Running, true, true);
    settings.setGpuState(QStringLiteral("ABC"), 1, true);

    const QVariantMap miners = settings.customMiners();
    QVERIFY(miners.contains(QStringLiteral("ABC")));
    const QVariantMap abc = miners.value(QStringLiteral("ABC")).toMap();
    QCOMPARE(abc.value(SettingsKey::Ticker).toString(), QStringLiteral("ABC"));
    QCOMPARE(abc.value(SettingsKey::Name).toString(), QStringLiteral("Alpha"));
    QCOMPARE(abc.value(SettingsKey::PoolAddress).toString(), QStringLiteral("pool.example"));
    QCOMPARE(abc.value(SettingsKey::PoolPort).toInt(), 3333);
    QCOMPARE(abc.value(SettingsKey::Login).toString(), QStringLiteral("wallet"));
    QCOMPARE(abc.value(SettingsKey::Running).toBool(), true);
    QVERIFY(!settings.value(QStringLiteral("%1/ABC/%2").arg(SettingsKey::CustomMinersGroup, SettingsKey::Ticker))
                 .isValid());

    QVERIFY(settings.removeCustomMiner(QStringLiteral("ABC")));
    QVERIFY(!settings.customMiners().contains(QStringLiteral("ABC")));
    QVERIFY(!settings.minerValue(QStringLiteral("ABC"), SettingsKey::Running, true).isValid());
    QVERIFY(settings.gpuState(QStringLiteral("ABC"), 1));
}

void TestSettings::repairAfterCrash()
{
    Settings& settings = Settings::instance();
    settings.setMinerValue(QStringLiteral("a"), SettingsKey::Running, false, true);
    settings.setMinerValue(QStringLiteral("b"), SettingsKey::Running, false, false);
    settings.setMinerValue(QStringLiteral("c"), SettingsKey::Running, true, true);
    settings.setGpuState(QStringLiteral("a"), 0, true);
    settings.setValue(SettingsKey::SmartMiningEnabled, true);

    settings.repairAfterCrash();

    QVERIFY(!settings.value(QStringLiteral("%1/a/%2").arg(SettingsKey::MinersGroup, SettingsKey::Running)).isValid());
    QVERIFY(settings.value(QStringLiteral("%1/b/%2").arg(SettingsKey::MinersGroup, SettingsKey::Running)).isValid());
    QCOMPARE(settings.value(QStringLiteral("%1/b/%2").arg(SettingsKey::MinersGroup, SettingsKey::Running)).toBool(),
             false);
    QCOMPARE(
        settings.value(QStringLiteral("%1/c/%2").arg(SettingsKey::CustomMinersGroup, SettingsKey::Running)).toBool(),
        true);
    QVERIFY(settings.groupKeys(SettingsKey::GpuStateGroup).isEmpty());
    QVERIFY(settings.enabledGpus(QStringLiteral("a")).isEmpty());
    QCOMPARE(settings.value(SettingsKey::SmartMiningEnabled, true).toBool(), false);
    QCOMPARE(settings.value(SettingsKey::Proxy, SettingsDefault::Proxy).toString(), QStringLiteral("no"));
}

void TestSettings::dagDirStoresItsDefault()
{
    Settings& settings = Settings::instance();
    const QString expected = QDir(QDir::homePath()).absoluteFilePath(QStringLiteral(".ethash-orvanta"));
    QVERIFY(!settings.value(SettingsKey::DagDir).isValid());
    QCOMPARE(settings.dagDir(), expected);
    QCOMPARE(settings.value(SettingsKey::DagDir).toString(), expected);
    QVERIFY(!QDir(expected).exists());
    settings.setDagDir(QStringLiteral("/srv/dag"));
    QCOMPARE(settings.dagDir(), QStringLiteral("/srv/dag"));

    QVERIFY(settings.language().isEmpty());
    settings.setLanguage(QStringLiteral("de"));
    QCOMPARE(settings.language(), QStringLiteral("de"));
}

void TestSettings::openClDefaults()
{
    Settings& settings = Settings::instance();
    QCOMPARE(settings.clGlobalWork(0, 6), 8192u);
    QCOMPARE(settings.clGlobalWork(0, 1), 16u);
    QCOMPARE(settings.clLocalWork(1, 6), 128u);
    QCOMPARE(settings.clLocalWork(1, 7), 8u);
    QCOMPARE(settings.cudaGridSize(2), 32u);
    QCOMPARE(
        settings.value(QStringLiteral("%1/0/6/%2").arg(SettingsKey::OpenClGroup, SettingsKey::ClGlobalWork)).toUInt(),
        8192u);

    settings.setClGlobalWork(3, 1, 64);
    QCOMPARE(settings.clGlobalWork(3, 1), 64u);
    settings.setClGlobalWork(3, 1, 0);
    QCOMPARE(settings.clGlobalWork(3, 1), 16u);
    settings.setValue(QStringLiteral("%1/4/%2").arg(SettingsKey::CudaEthashGroup, SettingsKey::GridSize),
                      QStringLiteral("wide"));
    QCOMPARE(settings.cudaGridSize(4), 32u);

    QVERIFY(!settings.dagInMemory());
    QCOMPARE(settings.value(SettingsKey::DagInMemory).toBool(), false);
    QVERIFY(settings.value(SettingsKey::DagInMemory).isValid());
}

void TestSettings::mergedPools()
{
    Settings& settings = Settings::instance();
    settings.setMinerValue(QStringLiteral("zec"), SettingsKey::Speed, false, 2);
    settings.setValue(QStringLiteral("%1/zec/%2/kmd").arg(SettingsKey::MinersGroup, SettingsKey::MergedPoolsGroup),
                      true);
    const QVariantMap zec = settings.mergedPools().value(QStringLiteral("zec")).toMap();
    QCOMPARE(zec.value(SettingsKey::Engine).toString(), QStringLiteral("zec"));
    QCOMPARE(zec.value(SettingsKey::Speed).toInt(), 2);
    QCOMPARE(zec.value(SettingsKey::MergedPoolsGroup).toMap().value(QStringLiteral("kmd")).toBool(), true);
}

void TestSettings::achievementsStayInDataFolder()
{
    Settings& settings = Settings::instance();
    settings.writeVersion();
    settings.setValue(SettingsKey::Email, QStringLiteral("../../escape/me@example.org"));
    settings.saveAchievements(QByteArrayLiteral("trophies"));
    QVERIFY(FileWriter::instance().waitFor());

    const QStringList written =
        QDir(dataFolder()).entryList({QStringLiteral("*.achievements")}, QDir::Files | QDir::Hidden);
    QCOMPARE(written, QStringList{QStringLiteral("_._.._escape_me@example.org.achievements")});
    QVERIFY(!QFile::exists(QDir(dataFolder()).filePath(QStringLiteral("../../escape"))));

    unsigned version = 0;
    QCOMPARE(settings.loadAchievements(version), QByteArrayLiteral("trophies"));
    QCOMPARE(version, 17u);
    settings.remove(SettingsKey::Email);
}

void TestSettings::fileIsOwnerOnlyAfterEveryWrite()
{
    Settings& settings = Settings::instance();
    settings.sync();
    QVERIFY(QFile::setPermissions(settingsPath(), OwnerOnly | QFileDevice::ReadGroup | QFileDevice::ReadOther));

    // The deferred write of QSettings runs from its update event.
    settings.setValue(SettingsKey::ApiToken, QStringLiteral("secret"));
    QCoreApplication::sendPostedEvents();
    QVERIFY(FileWriter::instance().waitFor(settingsPath()));
    QCOMPARE(fileMode(settingsPath()), 0600);
    QSettings file(settingsPath(), QSettings::IniFormat);
    QCOMPARE(file.value(SettingsKey::ApiToken).toString(), QStringLiteral("secret"));

    QVERIFY(QFile::setPermissions(settingsPath(), OwnerOnly | QFileDevice::ReadGroup));
    settings.setValue(SettingsKey::ApiToken, QString());
    settings.sync();
    QCOMPARE(fileMode(settingsPath()), 0600);
}

void TestSettings::formatDateTime()
{
    const QDateTime moment(QDate(2019, 3, 5), QTime(14, 7, 9));
    QCOMPARE(Orvanta::formatDateTime(moment, true), QStringLiteral("05.03.2019 14:07:09"));
    QCOMPARE(Orvanta::formatDateTime(moment, false), QStringLiteral("05.03.2019 14:07"));
    QCOMPARE(formatDate(moment.date()), QStringLiteral("05.03.2019"));
    QCOMPARE(formatTime(moment.time()), QStringLiteral("14:07"));
    QVERIFY(Orvanta::formatDateTime(QDateTime(), true).isEmpty());
}

void TestSettings::exitingBlocksOnlyGpuState()
{
    Settings& settings = Settings::instance();
    settings.setGpuState(QStringLiteral("xmr"), 0, true);
    settings.sync();

    settings.setExiting(true);
    QVERIFY(settings.isExiting());
    settings.setGpuState(QStringLiteral("xmr"), 0, false);
    settings.setGpuState(QStringLiteral("xmr"), 5, true);
    settings.setValue(SettingsKey::OnTop, true);
    settings.sync();
    settings.setExiting(false);

    QSettings file(settingsPath(), QSettings::IniFormat);
    QCOMPARE(file.value(SettingsKey::GpuStateGroup + QStringLiteral("/xmr/0")).toBool(), true);
    QVERIFY(!file.contains(SettingsKey::GpuStateGroup + QStringLiteral("/xmr/5")));
    QCOMPARE(file.value(SettingsKey::OnTop).toBool(), true);
}

ORVANTA_TEST_MAIN_WITH_HELPERS(TestSettings, runHelperRole)
#include "TestSettings.moc"
