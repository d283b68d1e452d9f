#include "api/BalanceUnits.h"

#include "core/Amount.h"

namespace Orvanta {

namespace BalanceUnits {

quint64 fromText(const QString& text, int precision)
{
    if (precision < 0 || precision > Amount::MaxDecimals)
        return 0;
    const std::optional<Amount> amount = Amount::fromText(text);
    return amount ? amount->units(precision).value_or(0) : 0;
}

qint64 ethereumPoolBalance(qint64 poolBalance)
{
    return poolBalance / 1000000;
}

} // namespace BalanceUnits

} // namespace Orvanta
