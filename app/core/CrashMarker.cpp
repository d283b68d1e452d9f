#include "core/CrashMarker.h"

#include "core/FileWriter.h"
#include "core/Logger.h"
#include "core/PrivateFiles.h"
#include "core/Settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <atomic>

namespace Orvanta {

QString crashMarkerPath()
{
    const QDir folder(dataFolderPath());
    return folder.filePath(QStringLiteral(".miners_lock"));
}

void checkCrashMarker()
{
    const QString path = crashMarkerPath();
    // A link in the marker's place was not left by a run of this program: it goes, and what
    // it points to stays untouched.
    const QFileInfo found(path);
    if (found.isSymLink()) {
        Logger::warning(QString(), QStringLiteral("%1 is a symbolic link; replaced").arg(path));
        QFile::remove(path);
    } else if (found.exists()) {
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

void removeCrashMarkerOnceSaved()
{
    // Once: queued again, it would go behind the writes asked for since (the quit's own).
    static std::atomic<bool> queued{false};
    if (queued.exchange(true))
        return;
    Settings& settings = Settings::instance();
    settings.saveNow();
    // Right behind the settings' writes, ahead of any other file's (a slow disk may take many
    // seconds for each), or at once when none waits.
    FileWriter::instance().enqueueAfter(settings.fileKeys(), crashMarkerPath(), [] { removeCrashMarker(); });
}

} // namespace Orvanta
