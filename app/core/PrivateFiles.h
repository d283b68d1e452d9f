#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>

namespace Orvanta {

// Files and folders the client owns are kept from other users whatever the umask is:
// folders 0700, files 0600. A file system that keeps no modes (FAT, exFAT: chmod refuses) gets
// them as its mount gives them, and the folder is noted (see takeFoldersNotKeptPrivate). A
// symbolic link found where one of them belongs is followed only when the user may keep it (see
// ownLinkTarget); any other link is refused, or replaced by a write, never written or chmod'ed
// through.

// Where a symbolic link at `path` leads, when it is one the user may keep: the link and every
// link after it belong to this user or to root, and it ends at a file or folder of this user's, or at a
// name not there yet in a folder of this user's. That place, its folder's links resolved.
// `path` itself (made absolute) when no link is there; empty text when the link belongs to
// another user, leads to something of another user's or leads nowhere (`error` says which).
QString ownLinkTarget(const QString& path, QString* error = nullptr);

// The application data folder: the links above it resolved and the folder itself followed
// when it is a link the user may keep, found once for each place it is asked for. The lock
// and every file of the client go to the same real folder, whatever link led there.
QString dataFolderPath();

// Creates the folder and any missing parent with mode 0700. With `restrictExisting` a folder
// that is already there is set to 0700 too (the client's own data and log folders). A link
// the user may keep in the folder's place is followed; false for any other link (`error`
// says so).
bool makePrivateFolder(const QString& path, bool restrictExisting = false, QString* error = nullptr);

// Asked by makePrivateFolder with the whole path before it makes or uses it, and by replaceFile
// with the file's folder: false refuses it (`error` says why). The single-instance guard sets
// it, so that its data folder, once deleted or renamed, is made again only under its lock.
// Folders the check makes itself skip it.
using FolderCheck = bool (*)(const QString& path, QString* error);
void setFolderCheck(FolderCheck check);

// Runs right before replaceFile syncs a written file, and again before it syncs its folder, with
// the file's path; tests slow the disk down with it.
using SyncHook = void (*)(const QString& path);
void setSyncHook(SyncHook hook);

// Runs in place of the mode change of the client's files and folders (fchmod's answer); tests
// stand in a file system that keeps no modes with it.
using ModeHook = int (*)(int fd, unsigned mode);
void setModeHook(ModeHook hook);

// Replaces `path` with `content` (mode 0600) only once all of it was written and flushed to a
// file beside it; on any error the old file stays untouched, no file is left beside it and
// `error` says why. A link at `path` the user may keep is written through: its target is
// replaced in the target's folder and the link stays. Any other link at `path` is replaced
// itself; a folder that is another user's link is refused. `mayReplace`, when given, is asked
// right before the file is replaced: false gives the write up as an error does.
bool replaceFile(const QString& path, const QByteArray& content, QString* error = nullptr,
                 const std::function<bool()>& mayReplace = {});

// The folders found since the last call where the file system refused to keep the client's
// files owner-only, each once for the life of the process.
QStringList takeFoldersNotKeptPrivate();

// Creates an empty owner-only file unless one is there; false when it cannot be created or a
// link stands in its place.
bool touchPrivateFile(const QString& path);

enum class ReadResult {
    Read,
    Missing,
    // There but not taken: not a regular file, larger than allowed, or unreadable.
    Refused,
    // A link the user may not keep (see ownLinkTarget): not followed.
    ForeignLink,
    // A link that leads nowhere: a loop, or a name in a folder that is not there.
    BrokenLink,
};

// Reads a whole regular file, at most `maxSize` bytes, following a link at `path` only when
// the user may keep it. With `restrictMode` the file is made owner-only as it is opened.
ReadResult readPrivateFile(const QString& path, qint64 maxSize, QByteArray* content, QString* error = nullptr,
                           bool restrictMode = false);

// Renames whatever is at `path` (file, folder or link) to `path` + "." + `suffix` + "-" + a
// time stamp, and "-" + a number one above the highest of the names kept so before (none for
// the first): the numbers tell the order of keeping whatever the clock did. Strips the group
// and other bits of a regular file or a folder. The new path, or empty text.
QString keepAside(const QString& path, const QString& suffix, QString* error = nullptr);

// The order number of a name keepAside gave `path` with `suffix` (0 for one without a
// number), or -1 when `name` is not such a name.
int keptAsideNumber(const QString& path, const QString& suffix, const QString& name);

} // namespace Orvanta
