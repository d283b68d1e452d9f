#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <functional>

namespace Orvanta {

class SettingsPrivate;

// The settings file "miners.ini" in the application data folder. GUI thread only: the
// current group is shared by every caller, so each operation that opens groups closes
// them before it returns.
class Settings
{
public:
    static Settings& instance();

    QVariant value(const QString& key, const QVariant& defaultValue = QVariant());
    void setValue(const QString& key, const QVariant& value);
    void remove(const QString& key);
    static void beginGroup(const QString& name);
    static void endGroup();
    // Writes what changed and waits until it, and every other file of the settings, is written.
    void sync();
    // Hands what changed to the file writer at once, without waiting for it.
    void saveNow();
    // The file writer's keys of the settings' files: the file, the autostart entry, the
    // achievements and their backup.
    QStringList fileKeys();
    // True while the file on disk is older than the values in memory: the last write failed
    // (full disk, unwritable folder) or a damaged file could not be moved aside.
    bool saveFailed() const;
    // While saveFailed(): why, in a line for the user.
    QString saveProblem() const;
    // True when the file could not be read at all (a link in its place that leads nowhere): the
    // values are defaults, the service's addresses too, and nothing is saved.
    bool readFailed() const;
    // Runs `handler` on the receiver's thread after each write of the file with whether it failed.
    QMetaObject::Connection watchSaveState(QObject* receiver, const std::function<void(bool)>& handler);

    void setExiting(bool exiting);
    bool isExiting() const;
    QString versionText() const;

    // per coin: "miners" / coin id, or "customMiners" / ticker for a custom miner
    QVariant minerValue(const QString& coinId, const QString& key, bool custom,
                        const QVariant& defaultValue = QVariant());
    void setMinerValue(const QString& coinId, const QString& key, bool custom, const QVariant& value);

    // graphics devices: "gpu_state" / coin id / device index
    bool gpuState(const QString& coinId, quint16 device);
    void setGpuState(const QString& coinId, quint16 device, bool enabled);
    QList<quint16> enabledGpus(const QString& coinId);

    // miners of other pools: "customMiners" / ticker
    bool saveCustomMiner(const QVariantMap& miner);
    QVariantMap customMiners();
    bool removeCustomMiner(const QString& coinId);

    QString dagDir();
    void setDagDir(const QString& path);
    QString language();
    void setLanguage(const QString& language);
    void writeVersion();
    // After an unclean exit nothing of the service's coins restarts by itself.
    void repairAfterCrash();

    static bool isAutostartEnabled();
    // False when the entry could not be written or removed (logged; `error` says why).
    static bool writeAutostartEntry(bool enable, QString* error = nullptr);

    void setTestData(const QByteArray& data);
    QByteArray testData();
    void removeTestData();
    void setSuppressAchievementNotify(bool suppress);
    bool suppressAchievementNotify();
    bool dagInMemory();
    void setClGlobalWork(unsigned device, quint8 family, unsigned value);
    unsigned clGlobalWork(unsigned device, quint8 family);
    void setClLocalWork(unsigned device, quint8 family, unsigned value);
    unsigned clLocalWork(unsigned device, quint8 family);
    void setCudaGridSize(unsigned device, unsigned value);
    unsigned cudaGridSize(unsigned device);
    QStringList groupKeys(const QString& group);
    QVariantMap mergedPools();
    void clearAchievements();
    void saveAchievements(const QByteArray& data);
    QByteArray loadAchievements(unsigned& version);
    bool restoreAchievementsBackup();

    Settings(const Settings&) = delete;
    Settings& operator=(const Settings&) = delete;

private:
    Settings();
    ~Settings();

    // Every key of the current group with its value.
    QVariantMap childValues();
    unsigned storedUnsigned(const QString& key, unsigned fallback);
    // Writes an entry made beforehand (the writer's thread may run it after the application object
    // is gone).
    static bool storeAutostartEntry(const QByteArray& entry, QString* error = nullptr);
    QString achievementsFilePath();

    SettingsPrivate* d;
};

// "dd.MM.yyyy hh:mm:ss" with seconds, "dd.MM.yyyy hh:mm" without.
QString formatDateTime(const QDateTime& dateTime, bool withSeconds);
QString formatDate(const QDate& date);
QString formatTime(const QTime& time);

} // namespace Orvanta
