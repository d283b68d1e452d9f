#pragma once

#include <QByteArray>
#include <QString>

namespace Orvanta {

// Files and folders the client owns are kept from other users whatever the umask is:
// folders 0700, files 0600. A symbolic link found where one of them belongs is never
// followed: it is refused, or replaced by a write, never written or chmod'ed through.

// Creates the folder and any missing parent with mode 0700. With `restrictExisting` a folder
// that is already there is set to 0700 too (the client's own data and log folders). False
// when the folder itself is a symbolic link (`error` says so).
bool makePrivateFolder(const QString& path, bool restrictExisting = false, QString* error = nullptr);

// Asked by makePrivateFolder with the whole path before it makes or uses it, and by replaceFile
// with the file's folder: false refuses it (`error` says why). The single-instance guard sets
// it, so that its data folder, once deleted or renamed, is made again only under its lock.
// Folders the check makes itself skip it.
using FolderCheck = bool (*)(const QString& path, QString* error);
void setFolderCheck(FolderCheck check);

// Replaces `path` with `content` (mode 0600) only once all of it was written and flushed to a
// file beside it; on any error the old file stays untouched, no file is left beside it and
// `error` says why. A link at `path` is replaced; a folder that is a link is refused.
bool replaceFile(const QString& path, const QByteArray& content, QString* error = nullptr);

// Creates an empty owner-only file unless one is there; false when it cannot be created or a
// link stands in its place.
bool touchPrivateFile(const QString& path);

enum class ReadResult {
    Read,
    Missing,
    // There but not taken: a link, not a regular file, larger than allowed, or unreadable.
    Refused,
};

// Reads a whole regular file without following a link at `path`, at most `maxSize` bytes.
// With `restrictMode` the file is made owner-only as it is opened.
ReadResult readPrivateFile(const QString& path, qint64 maxSize, QByteArray* content, QString* error = nullptr,
                           bool restrictMode = false);

// Renames whatever is at `path` (file, folder or link) to `path` + "." + `suffix` + a time
// stamp, stripping the group and other bits of a regular file. The new path, or empty text.
QString keepAside(const QString& path, const QString& suffix, QString* error = nullptr);

} // namespace Orvanta
