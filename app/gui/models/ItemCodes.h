#pragma once

#include <QVariant>

#include <limits>
#include <optional>
#include <type_traits>

namespace Orvanta {

// A code from item data. The wallet and coin models hand codes as their own enumerations; plain
// models (tests, hand-filled lists) hand ints. Nothing when the value is no number or does not fit.
template <typename Code> std::optional<Code> itemCode(const QVariant& value)
{
    static_assert(std::is_enum_v<Code>);
    if constexpr (QMetaTypeId2<Code>::Defined) {
        if (value.userType() == qMetaTypeId<Code>())
            return value.value<Code>();
    }
    using Raw = std::underlying_type_t<Code>;
    bool ok = false;
    const int number = value.toInt(&ok);
    if (!ok || number < int(std::numeric_limits<Raw>::min()) || number > int(std::numeric_limits<Raw>::max()))
        return std::nullopt;
    return Code(number);
}

} // namespace Orvanta
