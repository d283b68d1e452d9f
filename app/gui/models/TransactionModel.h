#pragma once

#include "gui/models/Transaction.h"

#include <QAbstractItemModel>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QSharedPointer>
#include <QTimer>
#include <QVector>

#include <optional>

namespace Orvanta {

// Every wallet transaction the service reported for the account, all coins together, one row per
// record in order of arrival. The service delivers its lists again at every poll: known keys only
// refresh their status; a withdrawal listed without its hash keeps its row when the hash comes. Rows are appended only; signing out empties the model. The service
// client's rows are queued and added in batches, one insertion per batch and one batch per turn
// of the event loop, so that a list of any length leaves the window responsive.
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

    // Column 0 holds no data: the delegate draws the mark of an invoice that waits for the user there.
    enum Column {
        MarkColumn = 0,
        TimeColumn = 1,
        AddressColumn = 2,
        AmountColumn = 3,
        StatusColumn = 4,
        ColumnCount = 5
    };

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

    // Rows still waiting for their batch.
    int queuedCount() const { return m_queue.size() - m_queueHead; }

signals:
    void newInvoiceCountChanged();

public slots:
    // One record, added at once.
    void payoutAdded(const QJsonObject& object);
    void invoiceAdded(const QJsonObject& object);
    void transferAdded(const QJsonObject& object);
    // The next account must not see this one's transactions.
    void clear();

private:
    TransactionModel();

    struct Received
    {
        TransactionType kind;
        QJsonObject object;
    };

    void enqueue(TransactionType kind, const QJsonObject& object);
    void addQueued();
    // Adds the records with one insertion for the new rows; returns nothing, emits the signals.
    void addRecords(const Received* first, const Received* last);
    // Each files a new record in m_staged or refreshes a known one; true when the count of new
    // invoices may have changed.
    bool stagePayout(const QJsonObject& object);
    bool stageInvoice(const QJsonObject& object);
    bool stageTransfer(const QJsonObject& object);
    void stage(QSharedPointer<Transaction> record, QHash<QString, int>& keys, const QString& key);
    Transaction* rowAt(int row) const;
    void cellChanged(int row, int column);
    QVariant roleData(const Transaction* record, int role) const;
    QVariant standardData(const Transaction* record, int column, int role) const;

    QList<QSharedPointer<Transaction>> m_rows;
    QHash<QString, int> m_payouts; // by transactionIdHash, rows that have one
    QMultiHash<QString, int> m_payoutContents; // every withdrawal row by its content
    QHash<QString, int> m_invoices;
    QHash<QString, int> m_transfers;
    QList<QSharedPointer<Transaction>> m_staged; // the rows of the batch being added
    QVector<Received> m_queue;
    int m_queueHead = 0;
    // The latest queued object of each key, by kind: a list sent again before the last one was
    // added replaces nothing and is not queued twice.
    QHash<QString, int> m_queuedKeys[3];
    // Rows added since freed memory was last handed back to the system.
    static constexpr int ReleaseAfterRows = 10000;
    int m_addedSinceRelease = 0;
    QTimer m_queueTimer;
};

} // namespace Orvanta
