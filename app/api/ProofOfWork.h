#pragma once

#include <QByteArray>
#include <QString>

#include <atomic>
#include <optional>

namespace Orvanta {

// A solved anti-bruteforce task of the service, sent with the next sign-in or registration.
struct TaskSolution
{
    QString task;
    quint32 nonce = 0;
    quint32 diff = 0;
};

namespace ProofOfWork {

// The search gives up before the counter would reach its all-ones value.
constexpr quint32 LastNonce = 0xfffffffeu;

// The text that is hashed: the task followed by the nonce in lower-case hex, no leading zeros.
QByteArray candidate(const QString& task, quint32 nonce);

// SHA-256 of the pre-standard Keccak-512 (padding byte 0x01) of the candidate.
QByteArray hash(const QString& task, quint32 nonce);

// A hash wins when its first four bytes, read big-endian, are at most 0xffffffff / diff.
bool meetsDifficulty(const QByteArray& hash, quint32 diff);

struct Solution
{
    quint32 nonce = 0;
    QByteArray hash;
};

// Tries the nonces 0 .. lastNonce in order; nothing when none wins, diff is 0 or cancel is set
// (it is read every few thousand tries).
std::optional<Solution> solve(const QString& task, quint32 diff, quint32 lastNonce = LastNonce,
                              const std::atomic_bool* cancel = nullptr);

} // namespace ProofOfWork
} // namespace Orvanta
