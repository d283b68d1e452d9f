#pragma once

#include <QMetaType>

namespace Orvanta {

// Hash family of a coin, from the pool configuration's "family"; selects the pool-client factory
// and the miner. The values are the engine's family codes and stay as they are.
enum class HashFamily : quint8 {
    None = 0,
    CryptoNight = 1, // "cryptonight"
    CryptoNightXmr = 2, // "cryptonightXMR"
    CryptonightR = 3, // "CryptonightR"
    CryptoNightLite = 4, // "cryptonight-lite"
    Equihash = 5, // "equihash"
    Ethereum = 6, // "ethereum"
    RandomX = 7, // "randomx"
};

// State of one side of a coin, as the coin table shows it. Coin reports no side as unavailable:
// the processor side is always idle or running.
enum class MinerState : quint8 {
    Unavailable = 0,
    Idle = 1,
    Running = 2,
    Error = 3,
};

// The pool configuration's "withdrawType"; selects the fee editor. Other values choose none.
enum class WithdrawType : quint8 {
    Simple = 0,
    Selector = 1,
    Dynamic = 2,
    None = 255, // no fee editor: the coin pays out to the partner wallet only
};

} // namespace Orvanta

Q_DECLARE_METATYPE(Orvanta::HashFamily)
Q_DECLARE_METATYPE(Orvanta::MinerState)
Q_DECLARE_METATYPE(Orvanta::WithdrawType)
