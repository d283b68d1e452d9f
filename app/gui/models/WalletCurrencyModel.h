#pragma once

#include <QSortFilterProxyModel>

namespace Orvanta {

// The mining page's coins with the currency column only: the wallet page's list.
class WalletCurrencyModel : public QSortFilterProxyModel
{
    Q_OBJECT

public:
    static WalletCurrencyModel* instance();

protected:
    bool filterAcceptsColumn(int sourceColumn, const QModelIndex& sourceParent) const override;

private:
    WalletCurrencyModel();
};

} // namespace Orvanta
