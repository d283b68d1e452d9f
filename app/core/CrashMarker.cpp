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

void recordOrderlyEnd()
{
    static std::atomic<bool> recorded{false};
    if (recorded.exchange(true))
        return;
    Settings::instance().saveNow();
    // A removal needs no sync to count for the next start, and on its own lane it never waits
    // for the settings' syncs, which a slow disk may hold past the quit's bound.
    FileWriter::urgent().enqueue(crashMarkerPath(), [] { removeCrashMarker(); });
}

} // namespace Orvanta
