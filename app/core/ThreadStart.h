#pragma once

#include <QString>

class QThread;

namespace Orvanta {

// Starting the client's own threads. Under a per-user process or thread limit, or without
// memory for a stack, the system makes no thread: the part that needed it does not work, and the
// window says so (PartStatus) until a later start of the part works.

// Starts `thread`; false when no thread was made. `part` keys the line, `effect` says what the
// user misses ("Balances and mining statistics are not updated").
bool startThread(QThread& thread, const QString& part, const QString& effect);
// The same line for a part whose thread came from elsewhere (std::thread threw).
void threadRefused(const QString& part, const QString& effect);
// The part got its thread: its line goes.
void threadStarted(const QString& part);

// The next `count` starts through startThread fail as the system's refusal would (tests).
void refuseThreadStarts(int count);
// True, once per refusal set by refuseThreadStarts, for starts the client makes by other means.
bool takeRefusedThreadStart();

} // namespace Orvanta
