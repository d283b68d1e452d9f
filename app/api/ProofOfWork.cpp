#include "api/ProofOfWork.h"

#include <QCryptographicHash>

namespace Orvanta {
namespace ProofOfWork {

namespace {

QByteArray hashCandidate(const QByteArray& text)
{
    // Keccak_512 is the pre-standard padding the service expects, not Sha3_512.
    const QByteArray inner = QCryptographicHash::hash(text, QCryptographicHash::Keccak_512);
    return QCryptographicHash::hash(inner, QCryptographicHash::Sha256);
}

} // namespace

QByteArray candidate(const QString& task, quint32 nonce)
{
    return task.toLocal8Bit() + QByteArray::number(nonce, 16);
}

QByteArray hash(const QString& task, quint32 nonce)
{
    return hashCandidate(candidate(task, nonce));
}

bool meetsDifficulty(const QByteArray& hash, quint32 diff)
{
    if (diff == 0 || hash.size() < 4)
        return false;
    const auto* b = reinterpret_cast<const uchar*>(hash.constData());
    const quint32 value = (quint32(b[0]) << 24) | (quint32(b[1]) << 16) | (quint32(b[2]) << 8) | quint32(b[3]);
    return value <= 0xffffffffu / diff;
}

std::optional<Solution> solve(const QString& task, quint32 diff, quint32 lastNonce, const std::atomic_bool* cancel)
{
    if (diff == 0)
        return std::nullopt;
    const QByteArray prefix = task.toLocal8Bit();
    for (quint32 nonce = 0;; ++nonce) {
        if (cancel && (nonce & 0xfffu) == 0 && cancel->load(std::memory_order_relaxed))
            return std::nullopt;
        QByteArray digest = hashCandidate(prefix + QByteArray::number(nonce, 16));
        if (meetsDifficulty(digest, diff))
            return Solution{nonce, digest};
        if (nonce == lastNonce)
            return std::nullopt;
    }
}

} // namespace ProofOfWork
} // namespace Orvanta
