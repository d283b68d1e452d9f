#pragma once

#include "gui/models/DistinctPayoutValueProxyModel.h"

namespace Orvanta {

// The distinct addresses the user has paid out to in one coin, for the payout form's chooser; a
// row shows the full address, not the table's shortened one.
class PayoutAddressesProxyModel : public DistinctPayoutValueProxyModel
{
    Q_OBJECT

public:
    explicit PayoutAddressesProxyModel(QObject* parent = nullptr);

protected:
    QString valueOf(const QModelIndex& sourceIndex) const override;
    // A payout without an address is offered once, like any other distinct address.
    bool offersEmptyValue() const override { return true; }
};

} // namespace Orvanta
