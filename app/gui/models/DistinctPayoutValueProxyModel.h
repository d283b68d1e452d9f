#pragma once

#include <QSet>
#include <QSortFilterProxyModel>
#include <QString>

namespace Orvanta {

class PayoutCCProxyModel;

// The distinct values of one field over a coin's payouts, one row each, newest first, at most
// ten. A value stands for the first payout (in order of arrival) that carries it.
//
// Which rows pass is worked out from the whole source at once and kept until the source
// changes: a filter that remembered the values it had let through would, when a status change
// re-runs it on an accepted row, find that row's own value and reject it.
class DistinctPayoutValueProxyModel : public QSortFilterProxyModel
{
    Q_OBJECT

public:
    static constexpr int MaxRows = 10;

    void setCurrency(const QString& code);

    // Display and edit give the row's value as stored (role valueRole of the transaction model);
    // the table's font and colours are not passed on.
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

protected:
    DistinctPayoutValueProxyModel(int valueRole, QObject* parent);

    // The value a source payout row contributes; empty: the row is not offered, unless
    // offersEmptyValue() says that one empty value is a choice of its own.
    virtual QString valueOf(const QModelIndex& sourceIndex) const = 0;
    virtual bool offersEmptyValue() const { return false; }
    // Forgets the accepted rows and filters again (after a change of what valueOf reads).
    void refilter();

    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;
    bool filterAcceptsColumn(int sourceColumn, const QModelIndex& sourceParent) const override;

private:
    void markStale();
    void settle();
    void collect() const;

    const int m_valueRole;
    PayoutCCProxyModel* m_coin;
    mutable bool m_stale = true;
    mutable QSet<int> m_accepted;
};

} // namespace Orvanta
