#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace Orvanta {

// The installation identifier of "appId.txt": the file's content, or with `create` a new
// brace-form UUID written there when the file cannot be read. Returns a copy of `id`.
// With `inBackground` a new identifier is written by the file writer's thread (see writeIdFile).
QByteArray readOrCreateIdFile(QByteArray& id, const QString& path, bool create, bool inBackground = false);
// Puts a new brace-form UUID into `id` and writes it without a line end; the identifier
// written, or empty bytes when the file cannot be opened (`id` keeps the new UUID).
// With `inBackground` the file is written by the file writer's thread: the identifier is
// returned at once, and a failed write is told in the same message when it ends.
QByteArray writeIdFile(QByteArray& id, const QString& path, bool inBackground = false);

// The identifier read at start, kept for the life of the process.
QByteArray& installationId();

// Builds the main window once start-up has checked the crash marker; the window's constructor
// does the rest (it shows itself and loads the cached pool configuration).
using MainWindowFactory = std::function<std::unique_ptr<QObject>()>;

// The client's whole run: refuses a missing or relative HOME (1, no window), prepares the
// process and the application, creates the process-wide services in their fixed order, refuses
// a second instance (0 at once, no window), sends the hardware report, opens the main window,
// starts the service client and runs the event loop; afterwards it destroys the window and
// removes the crash marker. Returns the loop's result. Whatever hangs at the quit, the process
// ends within a deadline.
int runClient(int& argc, char** argv, const MainWindowFactory& makeMainWindow);

} // namespace Orvanta
