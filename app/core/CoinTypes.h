#pragma once

#include <QMetaType>

namespace Orvanta {

// Hash family of a coin, from the pool configuration's "family": 0 none, 1 "cryptonight",
// 2 "cryptonightXMR", 3 "CryptonightR", 4 "cryptonight-lite", 5 "equihash", 6 "ethereum",
// 7 "randomx". Selects the pool-client factory and the miner.
enum class HashFamily : quint8 {};

// State of one side of a coin: 1 idle, 2 running, 3 error.
enum class MinerState : quint8 {};

// The pool configuration's "withdrawType"; selects the fee editor.
enum class WithdrawType : quint8 {};

} // namespace Orvanta

Q_DECLARE_METATYPE(Orvanta::HashFamily)
Q_DECLARE_METATYPE(Orvanta::MinerState)
Q_DECLARE_METATYPE(Orvanta::WithdrawType)
