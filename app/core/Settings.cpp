#include "core/Settings.h"

#include "core/AppInfo.h"
#include "core/CoinTypes.h"
#include "core/FileSettings.h"
#include "core/FileWriter.h"
#include "core/Logger.h"
#include "core/PrivateFiles.h"
#include "core/SafeFileName.h"
#include "core/SettingsKeys.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QStandardPaths>

#include <memory>

namespace Orvanta {

namespace {

const QString AutostartFolder = QStringLiteral("autostart");
const QString AutostartFileName = QStringLiteral("orvanta.desktop");
const QString AchievementsFileSuffix = QStringLiteral("achievements");

QString dataFolder()
{
    return dataFolderPath();
}

// The Exec value of a desktop entry: quoted when the path holds a character the entry
// format reserves, then with the format's string escapes, so any install path starts.
QString desktopExecPath(const QString& path)
{
    static const QString reserved = QStringLiteral(" \t\n\r\"'\\><~|&;$*?#()`");
    QString arg = path;
    arg.replace(QLatin1Char('%'), QStringLiteral("%%"));
    bool quote = false;
    for (const QChar c : path)
        quote = quote || reserved.contains(c);
    if (quote) {
        QString quoted;
        for (const QChar c : arg) {
            if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
                quoted += QLatin1Char('\\');
            quoted += c;
        }
        arg = QLatin1Char('"') + quoted + QLatin1Char('"');
    }
    arg.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    arg.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    arg.replace(QLatin1Char('\r'), QStringLiteral("\\r"));
    arg.replace(QLatin1Char('\t'), QStringLiteral("\\t"));
    return arg;
}

// The user's configuration folder, or empty (`error` says so).
QString configFolder(QString* error)
{
    const QString config = QStandardPaths::writableLocation(QStandardPaths::ConfigLocation);
    if (config.isEmpty() && error)
        *error = QStringLiteral("there is no configuration folder");
    return config;
}

// The entry that starts this program at login. Its text names the program, which only the
// application object knows: it is made where the entry is asked for, never on the writer's
// thread, where a start that ends at once (another client already running) has taken the object
// away and the entry would start nothing, or the read would meet the object as it goes.
QByteArray autostartEntry()
{
    QByteArray entry;
    entry += "[Desktop Entry]\n";
    entry += "Type=Application\n";
    entry += "Hidden=false\n";
    entry +=
        QStringLiteral("Exec=%1 --auto\n").arg(desktopExecPath(QCoreApplication::applicationFilePath())).toLocal8Bit();
    entry += "Name=Orvanta\n";
    entry += "Terminal=false\n";
    return entry;
}

unsigned versionNumber(QString text)
{
    return text.remove(QLatin1Char('.')).toUInt();
}

} // namespace

class SettingsPrivate
{
public:
    std::unique_ptr<AbstractSettings> impl;
    FileSettings* file = nullptr;
    bool exiting = false;
    QString versionText;
};

Settings& Settings::instance()
{
    static Settings settings;
    return settings;
}

Settings::Settings()
    : d(new SettingsPrivate)
{
    const QString path = QDir(dataFolder()).absoluteFilePath(SettingsFileName);
    auto file = std::make_unique<FileSettings>(path);
    // No per-coin group yet: a first run, which installs the autostart entry. A file found
    // unusable at this start is no first run: the user may have turned the entry off.
    const FileSettings::LoadState state = file->loadState();
    const bool firstRun = (state == FileSettings::LoadState::NoFile || state == FileSettings::LoadState::Loaded)
        && !file->childGroups().contains(SettingsKey::MinersGroup);
    d->file = file.get();
    d->impl = std::move(file);
    // Off the window's thread: on a slow disk its sync alone takes seconds.
    if (firstRun)
        FileWriter::instance().enqueue(AutostartFileName, [entry = autostartEntry()] { storeAutostartEntry(entry); });
}

Settings::~Settings()
{
    // What is still queued for the settings' files is written before the process ends.
    sync();
    delete d;
}

QVariant Settings::value(const QString& key, const QVariant& defaultValue)
{
    return d->impl->value(key, defaultValue);
}

void Settings::setValue(const QString& key, const QVariant& value)
{
    d->impl->setValue(key, value);
}

void Settings::remove(const QString& key)
{
    d->impl->remove(key);
}

void Settings::beginGroup(const QString& name)
{
    instance().d->impl->beginGroup(name);
}

void Settings::endGroup()
{
    instance().d->impl->endGroup();
}

void Settings::sync()
{
    d->impl->sync();
    // The other files of the settings (autostart entry, achievements) too.
    FileWriter::instance().waitFor();
}

void Settings::saveNow()
{
    d->file->writeNow();
}

QStringList Settings::fileKeys()
{
    const QString achievements = achievementsFilePath();
    return {d->file->filePath(), AutostartFileName, achievements, achievements + QStringLiteral(".bak")};
}

bool Settings::saveFailed() const
{
    return d->file->writeFailed();
}

QString Settings::saveProblem() const
{
    return d->file->problem();
}

bool Settings::readFailed() const
{
    return d->file->loadState() == FileSettings::LoadState::Unreadable;
}

QMetaObject::Connection Settings::watchSaveState(QObject* receiver, const std::function<void(bool)>& handler)
{
    return QObject::connect(d->file, &FileSettings::saveStateSignal, receiver, handler);
}

void Settings::setExiting(bool exiting)
{
    d->exiting = exiting;
}

bool Settings::isExiting() const
{
    return d->exiting;
}

QString Settings::versionText() const
{
    return d->versionText;
}

QVariant Settings::minerValue(const QString& coinId, const QString& key, bool custom, const QVariant& defaultValue)
{
    beginGroup(custom ? SettingsKey::CustomMinersGroup : SettingsKey::MinersGroup);
    beginGroup(coinId);
    const QVariant result = value(key, defaultValue);
    endGroup();
    endGroup();
    return result;
}

void Settings::setMinerValue(const QString& coinId, const QString& key, bool custom, const QVariant& value)
{
    beginGroup(custom ? SettingsKey::CustomMinersGroup : SettingsKey::MinersGroup);
    beginGroup(coinId);
    setValue(key, value);
    endGroup();
    endGroup();
}

bool Settings::gpuState(const QString& coinId, quint16 device)
{
    beginGroup(SettingsKey::GpuStateGroup);
    beginGroup(coinId);
    const bool result = value(QString::number(device), false).toBool();
    endGroup();
    endGroup();
    return result;
}

void Settings::setGpuState(const QString& coinId, quint16 device, bool enabled)
{
    // Stopping for shutdown keeps the selection, so mining resumes at the next sign-in.
    if (d->exiting)
        return;
    beginGroup(SettingsKey::GpuStateGroup);
    beginGroup(coinId);
    setValue(QString::number(device), enabled);
    endGroup();
    endGroup();
}

QList<quint16> Settings::enabledGpus(const QString& coinId)
{
    QList<quint16> result;
    beginGroup(SettingsKey::GpuStateGroup);
    beginGroup(coinId);
    const QStringList keys = d->impl->childKeys();
    for (const QString& key : keys) {
        bool isNumber = false;
        const ushort device = key.toUShort(&isNumber);
        if (isNumber && value(key).toBool())
            result.append(device);
    }
    endGroup();
    endGroup();
    return result;
}

bool Settings::saveCustomMiner(const QVariantMap& miner)
{
    QVariantMap record = miner;
    const QString ticker = record.take(SettingsKey::Ticker).toString();
    beginGroup(SettingsKey::CustomMinersGroup);
    beginGroup(ticker);
    for (auto it = record.cbegin(); it != record.cend(); ++it)
        setValue(it.key(), it.value());
    endGroup();
    endGroup();
    return true;
}

QVariantMap Settings::customMiners()
{
    QVariantMap result;
    beginGroup(SettingsKey::CustomMinersGroup);
    const QStringList tickers = d->impl->childGroups();
    for (const QString& ticker : tickers) {
        QVariantMap miner{{SettingsKey::Ticker, ticker}};
        beginGroup(ticker);
        miner.insert(childValues());
        endGroup();
        result.insert(ticker, miner);
    }
    endGroup();
    return result;
}

bool Settings::removeCustomMiner(const QString& coinId)
{
    beginGroup(SettingsKey::CustomMinersGroup);
    remove(coinId);
    endGroup();
    return true;
}

QString Settings::dagDir()
{
    QString path = value(SettingsKey::DagDir).toString();
    if (path.isEmpty()) {
        const QString home = QStandardPaths::writableLocation(QStandardPaths::HomeLocation);
        path = QDir(home).absoluteFilePath(SettingsDefault::DagDirName);
        setDagDir(path);
    }
    return path;
}

void Settings::setDagDir(const QString& path)
{
    setValue(SettingsKey::DagDir, path);
}

QString Settings::language()
{
    return value(SettingsKey::Language).toString();
}

void Settings::setLanguage(const QString& language)
{
    setValue(SettingsKey::Language, language);
}

void Settings::writeVersion()
{
    setValue(SettingsKey::Version, appVersion());
}

void Settings::repairAfterCrash()
{
    setValue(SettingsKey::SmartMiningEnabled, false);
    remove(SettingsKey::GpuStateGroup);
    beginGroup(SettingsKey::MinersGroup);
    const QStringList coins = d->impl->childGroups();
    for (const QString& coin : coins) {
        beginGroup(coin);
        if (value(SettingsKey::Running).toBool())
            remove(SettingsKey::Running);
        endGroup();
    }
    endGroup();
}

bool Settings::isAutostartEnabled()
{
    const QString config = QStandardPaths::writableLocation(QStandardPaths::ConfigLocation);
    if (config.isEmpty())
        return false;
    QDir dir(config);
    if (!dir.cd(AutostartFolder))
        return false;
    // Only an entry this program wrote counts; a link in its place is not one.
    const QFileInfo entry(dir.filePath(AutostartFileName));
    return entry.isFile() && !entry.isSymLink();
}

bool Settings::writeAutostartEntry(bool enable, QString* error)
{
    if (enable)
        return storeAutostartEntry(autostartEntry(), error);
    const QString config = configFolder(error);
    if (config.isEmpty())
        return false;
    const QString path = QDir(QDir(config).filePath(AutostartFolder)).filePath(AutostartFileName);
    // An entry the user made read-only is left as it is; a link in its place is removed itself,
    // never what it points to.
    const QFileInfo entry(path);
    if (!entry.exists() && !entry.isSymLink())
        return true;
    if ((!entry.isSymLink() && !entry.isWritable()) || !QFile::remove(path)) {
        const QString text = QStringLiteral("Cannot remove the autostart entry %1").arg(path);
        Logger::error(QString(), text);
        if (error)
            *error = text;
        return false;
    }
    return true;
}

bool Settings::storeAutostartEntry(const QByteArray& entry, QString* error)
{
    const QString config = configFolder(error);
    if (config.isEmpty())
        return false;
    const QString folder = QDir(config).filePath(AutostartFolder);
    const QString path = QDir(folder).filePath(AutostartFileName);
    QString problem;
    // Only the autostart folder itself is made, owner-only; one that exists is left as it is.
    if (!QDir(config).exists() || !makePrivateFolder(folder, false, &problem) || !replaceFile(path, entry, &problem)) {
        const QString text =
            QStringLiteral("Autostart entry not written: %1").arg(problem.isEmpty() ? folder : problem);
        Logger::error(QString(), text);
        if (error)
            *error = text;
        return false;
    }
    return true;
}

void Settings::setTestData(const QByteArray& data)
{
    setValue(SettingsKey::TestData, data);
}

QByteArray Settings::testData()
{
    return value(SettingsKey::TestData).toByteArray();
}

void Settings::removeTestData()
{
    remove(SettingsKey::TestData);
}

void Settings::setSuppressAchievementNotify(bool suppress)
{
    setValue(SettingsKey::SuppressAchievementNotify, suppress);
}

bool Settings::suppressAchievementNotify()
{
    return value(SettingsKey::SuppressAchievementNotify).toBool();
}

bool Settings::dagInMemory()
{
    if (d->impl->childKeys().contains(SettingsKey::DagInMemory))
        return value(SettingsKey::DagInMemory).toBool();
    setValue(SettingsKey::DagInMemory, false);
    return false;
}

unsigned Settings::storedUnsigned(const QString& key, unsigned fallback)
{
    bool isNumber = false;
    const unsigned stored = value(key).toUInt(&isNumber);
    if (isNumber && stored != 0)
        return stored;
    setValue(key, fallback);
    return fallback;
}

namespace {
QString openClKey(unsigned device, quint8 family, const QString& name)
{
    return QStringLiteral("%1/%2/%3/%4").arg(SettingsKey::OpenClGroup).arg(device).arg(family).arg(name);
}

QString cudaGridKey(unsigned device)
{
    return QStringLiteral("%1/%2/%3").arg(SettingsKey::CudaEthashGroup).arg(device).arg(SettingsKey::GridSize);
}
} // namespace

void Settings::setClGlobalWork(unsigned device, quint8 family, unsigned value)
{
    setValue(openClKey(device, family, SettingsKey::ClGlobalWork), value);
}

unsigned Settings::clGlobalWork(unsigned device, quint8 family)
{
    return storedUnsigned(openClKey(device, family, SettingsKey::ClGlobalWork),
                          family == quint8(HashFamily::Ethereum) ? 8192 : 16);
}

void Settings::setClLocalWork(unsigned device, quint8 family, unsigned value)
{
    setValue(openClKey(device, family, SettingsKey::ClLocalWork), value);
}

unsigned Settings::clLocalWork(unsigned device, quint8 family)
{
    return storedUnsigned(openClKey(device, family, SettingsKey::ClLocalWork),
                          family == quint8(HashFamily::Ethereum) ? 128 : 8);
}

void Settings::setCudaGridSize(unsigned device, unsigned value)
{
    setValue(cudaGridKey(device), value);
}

unsigned Settings::cudaGridSize(unsigned device)
{
    return storedUnsigned(cudaGridKey(device), 32);
}

QVariantMap Settings::childValues()
{
    QVariantMap values;
    const QStringList keys = d->impl->childKeys();
    for (const QString& key : keys)
        values.insert(key, value(key));
    return values;
}

QStringList Settings::groupKeys(const QString& group)
{
    beginGroup(group);
    const QStringList keys = d->impl->childKeys();
    endGroup();
    return keys;
}

QVariantMap Settings::mergedPools()
{
    QVariantMap result;
    beginGroup(SettingsKey::MinersGroup);
    const QStringList coins = d->impl->childGroups();
    for (const QString& coin : coins) {
        QVariantMap entry{{SettingsKey::Engine, coin}};
        beginGroup(coin);
        entry.insert(childValues());
        beginGroup(SettingsKey::MergedPoolsGroup);
        entry.insert(SettingsKey::MergedPoolsGroup, childValues());
        endGroup();
        endGroup();
        result.insert(coin, entry);
    }
    endGroup();
    return result;
}

void Settings::clearAchievements()
{
    const QString email = value(SettingsKey::Email).toString();
    remove(QStringLiteral("%1-%2").arg(SettingsKey::Achievements, email));
    remove(QStringLiteral("%1-%2").arg(SettingsKey::AchievementsData, email));
}

QString Settings::achievementsFilePath()
{
    // The address comes from the user and the service; it must not steer the path.
    const QString email = safeFileName(value(SettingsKey::Email).toString());
    return QDir(dataFolder()).filePath(QStringLiteral("%1.%2").arg(email, AchievementsFileSuffix));
}

void Settings::saveAchievements(const QByteArray& data)
{
    static quint16 saveCount = 10;
    const QString path = achievementsFilePath();
    const bool keepBackup = saveCount > 20;
    saveCount = keepBackup ? 0 : saveCount + 1;
    QByteArray content;
    {
        QDataStream stream(&content, QIODevice::WriteOnly);
        stream << static_cast<qint16>(versionNumber(value(SettingsKey::Version).toString()));
        stream << data;
    }
    // The backup is the file as the writer finds it, after every earlier save of it.
    if (keepBackup) {
        FileWriter::instance().enqueue(path + QStringLiteral(".bak"), [path] {
            const QString backup = path + QStringLiteral(".bak");
            QFile::remove(backup);
            QFile::rename(path, backup);
        });
    }
    FileWriter::instance().write(path, content, [](bool written, const QString& error) {
        if (!written)
            Logger::error(QString(), QStringLiteral("Can't save achievements, sorry. %1").arg(error));
    });
}

QByteArray Settings::loadAchievements(unsigned& version)
{
    const QString text = d->versionText.isEmpty() ? value(SettingsKey::Version).toString() : d->versionText;
    version = versionNumber(text);
    const QString email = value(SettingsKey::Email).toString();
    if (version == 507 || version == 508) {
        Logger::info(QString(),
                     QStringLiteral("Achievements data was converted from format %1 to newest").arg(version));
        const QString& name = version == 507 ? SettingsKey::Achievements : SettingsKey::AchievementsData;
        return value(QStringLiteral("%1-%2").arg(name, email)).toByteArray();
    }
    const QString path = achievementsFilePath();
    // A save not written yet is what the file will hold.
    QByteArray pending;
    if (FileWriter::instance().pendingContent(path, &pending)) {
        QDataStream stream(pending);
        qint16 stored = 0;
        QByteArray data;
        stream >> stored >> data;
        version = static_cast<unsigned>(stored);
        return data;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        Logger::error(QString(), QStringLiteral("Can't load achievements"));
        return QByteArray();
    }
    QDataStream stream(&file);
    qint16 stored = 0;
    QByteArray data;
    stream >> stored >> data;
    version = static_cast<unsigned>(stored);
    return data;
}

bool Settings::restoreAchievementsBackup()
{
    const QString path = achievementsFilePath();
    // Nothing of an earlier save may land over the restored file.
    FileWriter::instance().waitFor(path);
    FileWriter::instance().waitFor(path + QStringLiteral(".bak"));
    const QString backup = path + QStringLiteral(".bak");
    if (!QFile::exists(backup)) {
        Logger::debug(QString(), QStringLiteral("bak file is not exists"));
        return false;
    }
    if (!QFile::remove(path)) {
        Logger::error(QString(), QStringLiteral("can't remove achievements file %1").arg(path));
        return false;
    }
    const bool copied = QFile::copy(backup, path);
    if (!copied)
        Logger::error(QString(), QStringLiteral("can't restore achievement from %1 to %2").arg(backup, path));
    return copied;
}

// In the C locale, as every other figure: the system's locale would bring its own digits (Arabic-
// Indic under ar_EG), which the text direction then puts in another order.
QString formatDateTime(const QDateTime& dateTime, bool withSeconds)
{
    return QLocale::c().toString(
        dateTime, withSeconds ? QStringLiteral("dd.MM.yyyy hh:mm:ss") : QStringLiteral("dd.MM.yyyy hh:mm"));
}

QString formatDate(const QDate& date)
{
    return QLocale::c().toString(date, QStringLiteral("dd.MM.yyyy"));
}

QString formatTime(const QTime& time)
{
    return QLocale::c().toString(time, QStringLiteral("hh:mm"));
}

} // namespace Orvanta
