#pragma once

#include <QString>

namespace Orvanta {

// What the withdraw form asks of a fee editor.
class IFee
{
public:
    virtual double fee() const = 0;
    virtual void setDecimals(int decimals) = 0;
    virtual void setCurrency(const QString& currency) = 0;
    virtual void setMinimum(double minimum) = 0;

protected:
    ~IFee() = default;
};

} // namespace Orvanta
