#pragma once

#include "core/AbstractSettings.h"

class QSettings;

namespace Orvanta {

// An ini file through QSettings. The file holds the session token, so it is kept
// owner-only: created with mode 0600 before the first write and set back to it after
// every write (QSettings writes late, from its own update event and its destructor).
class FileSettings : public AbstractSettings
{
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

private:
    QString m_filePath;
    QSettings* m_settings;
};

} // namespace Orvanta
