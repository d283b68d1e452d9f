#include "core/CrashMarker.h"

#include "core/Settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace Orvanta {

QString crashMarkerPath()
{
    const QDir folder(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation));
    return folder.filePath(QStringLiteral(".miners_lock"));
}

void checkCrashMarker()
{
    const QString path = crashMarkerPath();
    if (QFile::exists(path)) {
        // Nothing restarts mining by itself after a crash.
        Settings::instance().repairAfterCrash();
        return;
    }
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile marker(path);
    if (marker.open(QIODevice::WriteOnly))
        marker.close();
}

void removeCrashMarker()
{
    QFile::remove(crashMarkerPath());
}

} // namespace Orvanta
