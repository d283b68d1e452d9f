#pragma once

#include <functional>

class QThread;
class QThreadPool;

namespace Orvanta {

// The end of the program waits for the work of other threads, but never for ever: a pooled
// task whose thread could not be created (address-space or process limit) never runs, and a
// pool waits for it without end, in its destructor too.

// How long the end waits for one pool.
constexpr int QuitPoolWaitMs = 5000;
// How long the end waits for the file writer's last writes (a sync may take seconds on a slow or
// failing disk); a write cut there leaves the file as it was before it.
constexpr int QuitWriteWaitMs = 5000;
// How long the quit lets the event loop run while the mining engine stops behind the hidden
// window: at least the first figure, at most the second.
constexpr int QuitEngineMinMs = 1000;
constexpr int QuitEngineWaitMs = 5000;
// How long the whole end may take, from the close to the process's end: every wait of the quit
// takes its share of this one time, never more than what is left of it.
constexpr unsigned QuitDeadlineSeconds = 15;
// What the waits leave of it for the last steps (the teardown after them, the log's last lines),
// so that a wait that runs out ends the process in order rather than at the deadline.
constexpr int QuitReserveMs = 1500;
// How long the application's and the libraries' own teardown may take once the client's
// part of the end is done (a library's pool may wait for a thread never created).
constexpr unsigned QuitTeardownSeconds = 5;

// Starts the quit's one clock (once; later calls keep the first start).
void startQuitClock();
// `limitMs`, or less once the quit's clock runs: what is left of its time but the reserve,
// never below zero.
int quitWaitLimit(int limitMs);

// Waits for `pool`'s tasks at most QuitPoolWaitMs (less as quitWaitLimit says); false (told on
// the standard error stream, the log may be closed by now) when some are still not done.
bool waitForPoolAtQuit(QThreadPool& pool, const char* what);
// The same for one thread: false (told) when it still runs after `limitMs`. A thread that was
// never created is not running and is not waited for.
bool waitForThreadAtQuit(QThread& thread, const char* what, int limitMs = QuitPoolWaitMs);

// Waits for the queued writes of both file writers' lanes together at most `limitMs` (less as
// quitWaitLimit says); false (told) when some are left.
bool waitForWritesAtQuit(int limitMs = QuitWriteWaitMs);

// Ends the event loop with `status` once `done` holds and `minMs` have passed, or at `limitMs`
// (told on the standard error stream, naming `what`), or earlier as quitWaitLimit says: the loop
// keeps turning meanwhile, so the thread of the window never waits. False is returned by `done`
// while something still runs.
void exitLoopWhenDone(std::function<bool()> done, const char* what, int status = 0, int minMs = QuitEngineMinMs,
                      int limitMs = QuitEngineWaitMs);

// From now on the process ends with `status` at most `seconds` later, whatever it still
// waits for. Armed again, the status is the new one but an earlier end stays: the teardown
// after main never pushes the end past what was left of the quit's time.
void armQuitDeadline(int status, unsigned seconds = QuitDeadlineSeconds);

// armQuitDeadline for the end of the whole quit: QuitDeadlineSeconds after the quit's clock
// started (started now when it has not).
void armQuitDeadlineFromClose(int status);

// Ends the process at once with `status`: what is left would wait for ever.
[[noreturn]] void endProcessNow(int status);

} // namespace Orvanta
