#pragma once

#include <QtGlobal>

namespace Orvanta {

// What the client accepts from the service, in one place. Every cap sits well above what a real
// account produces (a pool configuration of a few dozen coins is tens of kilobytes, a wallet list
// a few hundred rows), so that only a faulty or hostile peer ever meets one.
namespace ServiceLimits {

constexpr qint64 KiB = 1024;
constexpr qint64 MiB = 1024 * KiB;

// REST reply bodies, enforced while the body arrives: past the cap the request fails and nothing
// is parsed. Lists hold about 300 bytes a row; 20,000 coins make a 5.6 MB configuration.
constexpr qint64 MaxReplyBody = 1 * MiB; // sign-in, updates, wallet requests, handshakes
constexpr qint64 MaxPoolConfigBody = 32 * MiB;
constexpr qint64 MaxListBody = 64 * MiB; // payouts, invoices, transfers

// A body longer than this is logged by its size alone: its text is neither parsed nor copied.
constexpr int MaxLoggedBody = 4096;
// Service text (an error message, an event name, a value) is cut to this many characters in a
// log line, so one reply never makes a log line of megabytes.
constexpr int MaxLoggedText = 1024;

// Every request ends: a one-shot request this long after it was sent. A repeating one when its
// reply brings nothing for the longer time, at its next period when nothing at all has come, and
// after MaxRepeatingExchangeMs in all: a list that keeps arriving on a slow link (a few hundred
// rows at 10 KB/s take about a minute) is not cut, and a peer that trickles forever still ends.
constexpr int OneShotTimeoutMs = 10000;
constexpr int RepeatingTimeoutMs = 60000;
constexpr int MaxRepeatingExchangeMs = 600000;
// How much of a body waits in the network stack before it is read.
constexpr qint64 ReplyReadBuffer = 256 * KiB;

// Web-socket messages per channel; a larger message closes the channel, which then reconnects.
constexpr quint64 MaxSocketIoMessage = 16 * MiB; // events carry whole invoice lists
constexpr quint64 MaxProfitMessage = 4 * MiB;
constexpr quint64 MaxPushMessage = 4 * MiB;
// Socket.IO event text waiting for the parsing thread. Only a flooding peer sends megabytes faster
// than they parse: past this the channel closes and reconnects later, and the GUI thread never
// waits for a parse.
constexpr qint64 MaxWaitingEventText = 2 * qint64(MaxSocketIoMessage);

// What may wait to be sent on any one connection to the service. This client's largest request
// or message is a few kilobytes; only a peer that stops reading (while it makes this side answer
// its pings or heartbeats) fills it, and is then closed like any other loss.
constexpr qint64 MaxWaitingToSend = 1 * MiB;
// What a web socket may hold of its opening's answer at once: the service's is a few hundred
// bytes. A peer whose answer does not fit, or that keeps sending after a refused opening, is cut off.
constexpr qint64 MaxOpeningBytes = 8 * KiB;

// The ranking and push channels: a connection that brings nothing for this long is pinged, and
// closed when nothing comes back within the same period again (a silent service, a half-open
// connection after a sleep or a router's idle time-out).
constexpr int ChannelLivenessMs = 60000;

// Sign-in: the service may ask for a new proof of work only so often before the attempt ends.
constexpr int MaxSignInRepeats = 5;

// Push messages waiting behind the one on show; older ones beyond this are left out.
constexpr int MaxPendingPushMessages = 50;

// Coins named by one Socket.IO event: no account has more coins than a configuration holds. A
// larger event is refused whole on the parsing thread, so the GUI thread never walks it.
constexpr int MaxEventEntries = 20000;

// Wallet rows added to the list model per turn of the event loop.
constexpr int ListRowsPerBatch = 1000;
// Coins of a pool configuration applied per turn; a configuration this size or smaller at once.
constexpr int PoolCoinsPerBatch = 1000;

} // namespace ServiceLimits
} // namespace Orvanta
