#pragma once

#include <QString>
#include <QtGlobal>

namespace Orvanta {

// Balances of the event channel arrive as decimal texts; coins count smallest units.
namespace BalanceUnits {

// Exactly: the integer digits times 10^precision plus the first `precision` fraction digits
// ("0.29" at precision 8 is 29,000,000). An exponent ("1e-05", as numbers may be written) is
// honoured. Unreadable, negative or too large texts give 0; precisions past 18 are refused too.
quint64 fromText(const QString& text, int precision);

// The pool balance of an Ethereum-family coin carries six more decimals than the coin:
// the last six digits are dropped (towards zero).
qint64 ethereumPoolBalance(qint64 poolBalance);

} // namespace BalanceUnits

} // namespace Orvanta
