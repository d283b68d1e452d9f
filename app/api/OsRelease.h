#pragma once

#include <QHash>
#include <QString>

namespace Orvanta {

// The KEY=value lines of "/etc/os-release", read afresh at every call. A value in quotes loses
// them and its backslash escapes; a missing file gives an empty map.
class OsRelease
{
public:
    static QHash<QString, QString> read();
    static QString value(const QString& key) { return read().value(key); }

    // Tests point this at a file of their own (or at none).
    static void setPathForTesting(const QString& path);
};

} // namespace Orvanta
