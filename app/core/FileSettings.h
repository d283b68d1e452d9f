#pragma once

#include "core/AbstractSettings.h"

#include <QObject>
#include <QVariantMap>

namespace Orvanta {

// An ini file that QSettings reads and writes alike. The values live here in memory; a change
// is written soon after (or at sync()) as a whole new file that replaces the old one only once
// it was written completely, owner-only since it holds the session token. A failed write
// leaves the old file, is logged once, and is tried again with the next change.
class FileSettings : public QObject, public AbstractSettings
{
    Q_OBJECT

public:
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
    void sync() override;

    // True while the last write failed: the file on disk is older than the values here.
    bool writeFailed() const { return m_writeFailed; }

private:
    QString fullKey(const QString& key) const;
    QString groupPrefix() const;
    void changed();

    QString m_filePath;
    QVariantMap m_values;
    QStringList m_groups;
    bool m_dirty = false;
    bool m_writePending = false;
    bool m_writeFailed = false;
};

} // namespace Orvanta
