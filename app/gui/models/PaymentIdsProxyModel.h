#pragma once

#include "gui/models/DistinctPayoutValueProxyModel.h"

namespace Orvanta {

// The distinct payment ids used with one address in one coin. Ids that differ only in white
// space are one id; a row shows the first of them as stored.
class PaymentIdsProxyModel : public DistinctPayoutValueProxyModel
{
    Q_OBJECT

public:
    explicit PaymentIdsProxyModel(QObject* parent = nullptr);

    void setAddress(const QString& address);
    QString address() const { return m_address; }

protected:
    QString valueOf(const QModelIndex& sourceIndex) const override;

private:
    QString m_address;
};

} // namespace Orvanta
