#include "core/CrashMarker.h"

#include "core/Logger.h"
#include "core/PrivateFiles.h"
#include "core/Settings.h"
#include "core/SingleInstance.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <algorithm>
#include <atomic>
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Orvanta {

namespace {

// Enough for the identity line.
constexpr int MaxNoteSize = 256;

// The marker file itself, not its content: its content may never reach a disk that fails, while
// its inode and time were in the journal when it was made. Not its device's number, which a disk
// attached again after a repair may change.
QByteArray markerIdentity(const QString& path)
{
    struct stat info;
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return QByteArray();
    return QByteArray::number(quint64(info.st_ino)) + ' ' + QByteArray::number(qint64(info.st_mtim.tv_sec)) + ' '
        + QByteArray::number(qint64(info.st_mtim.tv_nsec)) + '\n';
}

QByteArray readNote(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return QByteArray();
    QByteArray content(MaxNoteSize, '\0');
    const ssize_t got = ::read(fd, content.data(), size_t(content.size()));
    ::close(fd);
    return got > 0 ? content.left(int(got)) : QByteArray();
}

// Set at the start, before any thread of the quit could read them: what this run's marker is and
// where its quit notes the orderly end.
QByteArray runMarker;
QStringList notePaths;

} // namespace

QString crashMarkerPath()
{
    const QDir folder(dataFolderPath());
    return folder.filePath(QStringLiteral(".miners_lock"));
}

void checkCrashMarker()
{
    const QString path = crashMarkerPath();
    notePaths = orderlyEndNotePaths();
    // A link in the marker's place was not left by a run of this program: it goes, and what
    // it points to stays untouched.
    const QFileInfo found(path);
    if (found.isSymLink()) {
        Logger::warning(QString(), QStringLiteral("%1 is a symbolic link; replaced").arg(path));
        QFile::remove(path);
    } else if (found.exists()) {
        const QByteArray identity = markerIdentity(path);
        const bool endedInOrder = !identity.isEmpty()
            && std::any_of(notePaths.begin(), notePaths.end(),
                           [&identity](const QString& note) { return readNote(note) == identity; });
        if (endedInOrder) {
            Logger::info(QString(),
                         QStringLiteral("The last run ended in order; its crash marker %1 could not be "
                                        "removed then")
                             .arg(path));
            QFile::remove(path);
        } else {
            // Nothing restarts mining by itself after a crash.
            Settings::instance().repairAfterCrash();
        }
    }
    // A note names one marker only: once read, it has done its work.
    for (const QString& note : notePaths)
        ::unlink(QFile::encodeName(note).constData());
    if (!QFileInfo::exists(path)
        && (!makePrivateFolder(QFileInfo(path).absolutePath(), true) || !touchPrivateFile(path)))
        Logger::error(QString(), QStringLiteral("Cannot create the crash marker %1").arg(path));
    runMarker = markerIdentity(path);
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
    // Made first and directly: the notes and the unlink need no sync and wait for no other write,
    // so neither a slow disk nor the quit's bound comes between. A note counts where the unlink
    // fails (a data disk gone read-only).
    if (!runMarker.isEmpty()) {
        for (const QString& note : notePaths) {
            const int fd = ::open(QFile::encodeName(note).constData(),
                                  O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
            if (fd < 0)
                continue;
            const ssize_t written = ::write(fd, runMarker.constData(), size_t(runMarker.size()));
            (void)written;
            ::close(fd);
        }
    }
    removeCrashMarker();
    Settings::instance().saveNow();
}

} // namespace Orvanta
