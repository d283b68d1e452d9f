#pragma once

#include "models/DistinctPayoutValueProxyModel.h"

namespace Orvanta {

// The distinct addresses the user has paid out to in one coin, for the payout form's chooser.
class PayoutAddressesProxyModel : public DistinctPayoutValueProxyModel
{
    Q_OBJECT

public:
    explicit PayoutAddressesProxyModel(QObject* parent = nullptr);

    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

protected:
    QString valueOf(const QModelIndex& sourceIndex) const override;
};

} // namespace Orvanta
