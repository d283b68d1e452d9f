#pragma once

#include "core/AbstractSettings.h"

#include <QObject>
#include <QVariantMap>

#include <memory>

namespace Orvanta {

// An ini file that QSettings reads and writes alike. The values live here in memory and are
// the truth; a change is written soon after by the file writer's thread (sync() writes at once
// and waits) as a whole new file that replaces the old one only once it was written
// completely, owner-only since it holds the session token. A failed write leaves the old file,
// is logged once, and is tried again with the next change.
// A file that is there but cannot be used (unreadable, not a file, damaged, absurdly large) is
// never overwritten: it is renamed aside with the suffix ".damaged-<time>" and the values start
// empty; when even that fails it is left alone and nothing is written. The newest five copies
// kept aside stay, owner-only; older ones are removed. A link the user keeps at the file's
// place is read and written through; another user's link, or one to another user's file, is
// read but never moved nor written through: nothing is saved then. Nor is anything saved behind
// a link that leads nowhere.
class FileSettings : public QObject, public AbstractSettings
{
    Q_OBJECT

public:
    enum class LoadState {
        NoFile,
        Loaded,
        KeptAside,
        LeftInPlace,
        // A link in the file's place that leads nowhere (a loop, a folder that is not there):
        // nothing was read, and nothing is written through it or over it.
        Unreadable,
    };

    explicit FileSettings(const QString& filePath);
    ~FileSettings() override;

    FileSettings(const FileSettings&) = delete;
    FileSettings& operator=(const FileSettings&) = delete;

    void beginGroup(const QString& prefix) override;
    void endGroup() override;
    QStringList childGroups() override;
    void setValue(const QString& key, const QVariant& value) override;
    QVariant value(const QString& key, const QVariant& defaultValue) override;
    QStringList childKeys() override;
    QStringList allKeys() override;
    void remove(const QString& key) override;
    // Writes what changed and waits until it is on the disk.
    void sync() override;
    // Hands what changed to the file writer now, and does not wait.
    void writeNow() { startWrite(); }
    QString filePath() const { return m_filePath; }

    // True while the last write failed: the file on disk is older than the values here.
    bool writeFailed() const { return m_writeFailed; }
    // While writeFailed(): why the file is older than the values here.
    QString problem() const { return m_problem; }
    LoadState loadState() const { return m_loadState; }
    // The names of earlier files of this path that were kept aside as damaged.
    static QStringList keptAsideFiles(const QString& filePath);

signals:
    // After each write that had something to save, once it ended: whether it failed.
    void saveStateSignal(bool failed);

private:
    bool parse(const QByteArray& content, QString* problem);
    QString fullKey(const QString& key) const;
    QString groupPrefix() const;
    void changed();
    // Hands the values to the file writer; the outcome comes back through finishWrite.
    void startWrite();
    void finishWrite(quint64 write);

    struct Outcome;

    QString m_filePath;
    QVariantMap m_values;
    QStringList m_groups;
    bool m_dirty = false;
    bool m_writePending = false;
    bool m_writeFailed = false;
    LoadState m_loadState = LoadState::NoFile;
    QString m_problem;
    // Writes handed on, and the last whose outcome was taken in.
    quint64 m_writesStarted = 0;
    quint64 m_writesFinished = 0;
    std::shared_ptr<Outcome> m_outcome;
};

} // namespace Orvanta
