#pragma once

#include "gui/models/Transaction.h"

#include <QAbstractItemModel>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QSharedPointer>

#include <optional>

namespace Orvanta {

// Every wallet transaction the service reported for the account, all coins together, one row per
// record in order of arrival. The service delivers its lists again at every poll: known keys only
// refresh their status. Rows are appended only; signing out empties the model.
class TransactionModel : public QAbstractItemModel
{
    Q_OBJECT

public:
    enum Role {
        CcRole = Qt::UserRole,
        CreatedRole,
        AddressRole,
        AmountRole,
        FeeRole,
        StatusRole,
        TransactionHashRole,
        PaymentIdRole,
        TokenRole,
        ExpiredDateRole,
        KindRole,
        CommentRole,
        PaidAtRole,
        TransferIdRole,
    };
    Q_ENUM(Role)

    enum Column { TimeColumn = 1, AddressColumn = 2, AmountColumn = 3, StatusColumn = 4, ColumnCount = 5 };

    // Addresses longer than this show as their two ends around "......".
    static constexpr int MaxShownAddress = 72;
    static constexpr int ShownAddressEnd = 33;

    static TransactionModel* instance();
    ~TransactionModel() override;

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& index) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // Invoices waiting for the user (status created), of one coin or, with an empty code, of all.
    int newInvoiceCount(const QString& currency = QString()) const;

    static QString shortenedAddress(const QString& address);

    // Typed reads of a row's codes, from this model or from a proxy or plain model over it;
    // nothing when the row carries none.
    static std::optional<TransactionType> kindOf(const QModelIndex& index);
    static std::optional<InvoiceStatus> invoiceStatusOf(const QModelIndex& index);
    static std::optional<TransferStatus> transferStatusOf(const QModelIndex& index);

signals:
    void newInvoiceCountChanged();

public slots:
    void payoutAdded(const QJsonObject& object);
    void invoiceAdded(const QJsonObject& object);
    void transferAdded(const QJsonObject& object);
    // The next account must not see this one's transactions.
    void clear();

private:
    TransactionModel();

    template <typename Record>
    int append(std::unique_ptr<Record> record, QHash<QString, int>& keys, const QString& key);
    void cellChanged(int row, int column);
    QVariant roleData(const Transaction* record, int role) const;
    QVariant standardData(const Transaction* record, int column, int role) const;

    QList<QSharedPointer<Transaction>> m_rows;
    QHash<QString, int> m_payouts;
    QHash<QString, int> m_invoices;
    QHash<QString, int> m_transfers;
};

} // namespace Orvanta
