#pragma once

#include <QByteArray>
#include <QString>

namespace Orvanta {

// Files and folders the client owns are kept from other users whatever the umask is:
// folders 0700, files 0600.

// Creates the folder and any missing parent with mode 0700. With `restrictExisting` a folder
// that is already there is set to 0700 too (the client's own data and log folders).
bool makePrivateFolder(const QString& path, bool restrictExisting = false);

// Replaces `path` with `content` (mode 0600) only once all of it was written and flushed to a
// file beside it; on any error the old file stays untouched and `error` says why.
bool replaceFile(const QString& path, const QByteArray& content, QString* error = nullptr);

// Creates an empty owner-only file unless one is there; false when it cannot be created.
bool touchPrivateFile(const QString& path);

} // namespace Orvanta
