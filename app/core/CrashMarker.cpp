#include "core/CrashMarker.h"

#include "core/Logger.h"
#include "core/PrivateFiles.h"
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
    if (!makePrivateFolder(QFileInfo(path).absolutePath(), true) || !touchPrivateFile(path))
        Logger::error(QString(), QStringLiteral("Cannot create the crash marker %1").arg(path));
}

void removeCrashMarker()
{
    QFile::remove(crashMarkerPath());
}

} // namespace Orvanta
