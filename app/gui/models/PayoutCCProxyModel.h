#pragma once

#include <QSortFilterProxyModel>
#include <QString>

namespace Orvanta {

// The transactions of one coin (all kinds), compared by coin code case-sensitively.
class PayoutCCProxyModel : public QSortFilterProxyModel
{
    Q_OBJECT

public:
    explicit PayoutCCProxyModel(QObject* parent = nullptr);

    void setCurrency(const QString& code);
    QString currency() const { return m_currency; }

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

private:
    QString m_currency;
};

} // namespace Orvanta
