#pragma once

#include "core/Amount.h"

#include <QString>

namespace Orvanta {

// What the withdraw form asks of a fee editor.
class IFee
{
public:
    virtual Amount fee() const = 0;
    virtual void setDecimals(int decimals) = 0;
    virtual void setCurrency(const QString& currency) = 0;
    virtual void setMinimum(const Amount& minimum) = 0;

protected:
    ~IFee() = default;
};

} // namespace Orvanta
