#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>

namespace Orvanta {

// The storage behind Settings; its one implementation is FileSettings.
class AbstractSettings
{
public:
    virtual ~AbstractSettings() = default;

    virtual void beginGroup(const QString& prefix) = 0;
    virtual void endGroup() = 0;
    virtual QStringList childGroups() = 0;
    virtual void setValue(const QString& key, const QVariant& value) = 0;
    virtual QVariant value(const QString& key, const QVariant& defaultValue) = 0;
    virtual QStringList childKeys() = 0;
    virtual QStringList allKeys() = 0;
    virtual void remove(const QString& key) = 0;
    virtual void sync() = 0;
};

} // namespace Orvanta
