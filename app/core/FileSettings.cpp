#include "core/FileSettings.h"

#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

namespace Orvanta {

namespace {

constexpr QFileDevice::Permissions OwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

void restrictToOwner(const QString& path)
{
    if (!QFile::exists(path))
        return;
    // QFile reports the owner's bits twice, as "owner" and, for our own files, as "user".
    const QFileDevice::Permissions user = QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser;
    if ((QFile::permissions(path) & ~user) != OwnerOnly)
        QFile::setPermissions(path, OwnerOnly);
}

// QSettings replaces the file through a save file that copies the permissions of the file
// it replaces; an owner-only file is therefore in place before anything is written.
void prepareOwnerOnlyFile(const QString& path)
{
    if (!QFile::exists(path)) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        if (file.open(QIODevice::WriteOnly | QIODevice::Append))
            file.setPermissions(OwnerOnly);
    }
    restrictToOwner(path);
}

// Catches the deferred write that QSettings performs from its own update event.
class OwnerOnlySettings : public QSettings
{
public:
    explicit OwnerOnlySettings(const QString& path)
        : QSettings(path, QSettings::IniFormat)
    {
    }

protected:
    bool event(QEvent* event) override
    {
        const bool handled = QSettings::event(event);
        if (event->type() == QEvent::UpdateRequest)
            restrictToOwner(fileName());
        return handled;
    }
};

} // namespace

FileSettings::FileSettings(const QString& filePath)
    : m_filePath(filePath)
{
    prepareOwnerOnlyFile(m_filePath);
    m_settings = new OwnerOnlySettings(m_filePath);
}

FileSettings::~FileSettings()
{
    delete m_settings;
    restrictToOwner(m_filePath);
}

void FileSettings::beginGroup(const QString& prefix)
{
    m_settings->beginGroup(prefix);
}

void FileSettings::endGroup()
{
    m_settings->endGroup();
}

QStringList FileSettings::childGroups()
{
    return m_settings->childGroups();
}

void FileSettings::setValue(const QString& key, const QVariant& value)
{
    m_settings->setValue(key, value);
}

QVariant FileSettings::value(const QString& key, const QVariant& defaultValue)
{
    return m_settings->value(key, defaultValue);
}

QStringList FileSettings::childKeys()
{
    return m_settings->childKeys();
}

QStringList FileSettings::allKeys()
{
    return m_settings->allKeys();
}

void FileSettings::remove(const QString& key)
{
    m_settings->remove(key);
}

void FileSettings::sync()
{
    m_settings->sync();
    restrictToOwner(m_filePath);
}

} // namespace Orvanta
