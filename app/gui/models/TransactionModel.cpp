#include "gui/models/TransactionModel.h"

#include "gui/models/InvoiceTransaction.h"
#include "gui/models/ItemCodes.h"
#include "gui/models/PayoutTransaction.h"
#include "gui/models/TransferTransaction.h"

#include "api/ServerApi.h"
#include "api/ServiceLimits.h"
#include "core/Settings.h"
#include "core/SystemMemory.h"

#include <QColor>
#include <QFont>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QSize>

namespace Orvanta {

namespace {

const char* const Green = "#80b232";
const char* const Red = "#de5758";
const char* const Amber = "#e0a020";
const char* const Grey = "#969696";

struct StatusLook
{
    const char* text;
    const char* colour;
};

StatusLook payoutLook(PayoutStatus status)
{
    switch (status) {
    case PayoutStatus::Completed: return {QT_TRANSLATE_NOOP("Orvanta::TransactionModel", "completed"), Green};
    case PayoutStatus::Failed: return {QT_TRANSLATE_NOOP("Orvanta::TransactionModel", "failed"), Red};
    case PayoutStatus::Pending: return {QT_TRANSLATE_NOOP("Orvanta::TransactionModel", "pending"), Amber};
    case PayoutStatus::Emailed: return {QT_TRANSLATE_NOOP("Orvanta::TransactionModel", "emailed"), Amber};
    }
    return {nullptr, nullptr};
}

StatusLook invoiceLook(InvoiceStatus status)
{
    switch (status) {
    case InvoiceStatus::Created: return {QT_TRANSLATE_NOOP("Orvanta::TransactionModel", "created"), "#000000"};
    case InvoiceStatus::Pending: return {QT_TRANSLATE_NOOP("Orvanta::TransactionModel", "pending"), "#000000"};
    case InvoiceStatus::Paying: return {QT_TRANSLATE_NOOP("Orvanta::TransactionModel", "pending"), Amber};
    case InvoiceStatus::Failed: return {QT_TRANSLATE_NOOP("Orvanta::TransactionModel", "failed"), Red};
    case InvoiceStatus::Rejected: return {QT_TRANSLATE_NOOP("Orvanta::TransactionModel", "rejected"), Red};
    case InvoiceStatus::Expired: return {QT_TRANSLATE_NOOP("Orvanta::TransactionModel", "expired"), Red};
    case InvoiceStatus::Completed: return {QT_TRANSLATE_NOOP("Orvanta::TransactionModel", "completed"), Green};
    }
    return {nullptr, nullptr};
}

StatusLook transferLook(TransferStatus status)
{
    switch (status) {
    case TransferStatus::Pending: return {QT_TRANSLATE_NOOP("Orvanta::TransactionModel", "pending"), Amber};
    case TransferStatus::Finished: return {QT_TRANSLATE_NOOP("Orvanta::TransactionModel", "finished"), Green};
    case TransferStatus::Failed: return {QT_TRANSLATE_NOOP("Orvanta::TransactionModel", "failed"), Red};
    case TransferStatus::FailedEmail: return {QT_TRANSLATE_NOOP("Orvanta::TransactionModel", "failed email"), Red};
    case TransferStatus::Emailed: return {QT_TRANSLATE_NOOP("Orvanta::TransactionModel", "emailed"), Amber};
    }
    return {nullptr, nullptr};
}

StatusLook statusLook(const Transaction* record)
{
    switch (record->kind()) {
    case TransactionType::Payout: return payoutLook(static_cast<const PayoutTransaction*>(record)->status());
    case TransactionType::Invoice: return invoiceLook(static_cast<const InvoiceTransaction*>(record)->status());
    case TransactionType::TillboxTransfer:
    case TransactionType::InternalTransfer:
        return transferLook(static_cast<const TransferTransaction*>(record)->status());
    }
    return {nullptr, nullptr};
}

QFont pixelFont(int pixels)
{
    QFont font = QGuiApplication::font();
    font.setPixelSize(pixels);
    return font;
}

bool isTransfer(const Transaction* record)
{
    return record->kind() == TransactionType::TillboxTransfer || record->kind() == TransactionType::InternalTransfer;
}

} // namespace

TransactionModel* TransactionModel::instance()
{
    static TransactionModel model;
    return &model;
}

TransactionModel::TransactionModel()
{
    registerTransactionMetaTypes();
    ServerApi* api = ServerApi::instance();
    // Queued here, added by the timer: a zero timer lets the event loop run between batches.
    connect(
        api, &ServerApi::newPayoutSignal, this, [this](const QJsonObject& o) { enqueue(TransactionType::Payout, o); },
        Qt::DirectConnection);
    connect(
        api, &ServerApi::newInvoiceSignal, this, [this](const QJsonObject& o) { enqueue(TransactionType::Invoice, o); },
        Qt::DirectConnection);
    connect(
        api, &ServerApi::newTransferSignal, this,
        [this](const QJsonObject& o) { enqueue(TransactionType::InternalTransfer, o); }, Qt::DirectConnection);
    connect(api, &ServerApi::loggedOutSignal, this, &TransactionModel::clear);
    m_queueTimer.setSingleShot(true);
    m_queueTimer.setInterval(0);
    connect(&m_queueTimer, &QTimer::timeout, this, &TransactionModel::addQueued);
}

TransactionModel::~TransactionModel() = default;

QModelIndex TransactionModel::index(int row, int column, const QModelIndex& parent) const
{
    if (parent.isValid() || row < 0 || row >= m_rows.size())
        return QModelIndex();
    return createIndex(row, column, m_rows.at(row).data());
}

QModelIndex TransactionModel::parent(const QModelIndex&) const
{
    return QModelIndex();
}

int TransactionModel::rowCount(const QModelIndex& parent) const
{
    // A flat table: nothing under a row, or generic views would see an endless tree.
    return parent.isValid() ? 0 : m_rows.size();
}

int TransactionModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

Qt::ItemFlags TransactionModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags flags = Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemNeverHasChildren;
    const auto* record = static_cast<const Transaction*>(index.internalPointer());
    if (index.column() == AddressColumn && record->kind() == TransactionType::Payout)
        flags |= Qt::ItemIsEditable;
    return flags;
}

QString TransactionModel::shortenedAddress(const QString& address)
{
    if (address.size() <= MaxShownAddress)
        return address;
    return QStringLiteral("%1......%2").arg(address.left(ShownAddressEnd), address.right(ShownAddressEnd));
}

std::optional<TransactionType> TransactionModel::kindOf(const QModelIndex& index)
{
    return itemCode<TransactionType>(index.data(KindRole));
}

std::optional<InvoiceStatus> TransactionModel::invoiceStatusOf(const QModelIndex& index)
{
    return itemCode<InvoiceStatus>(index.data(StatusRole));
}

std::optional<TransferStatus> TransactionModel::transferStatusOf(const QModelIndex& index)
{
    return itemCode<TransferStatus>(index.data(StatusRole));
}

QVariant TransactionModel::roleData(const Transaction* record, int role) const
{
    const TransactionType kind = record->kind();
    const auto* payout = kind == TransactionType::Payout ? static_cast<const PayoutTransaction*>(record) : nullptr;
    const auto* invoice = kind == TransactionType::Invoice ? static_cast<const InvoiceTransaction*>(record) : nullptr;
    const auto* transfer = isTransfer(record) ? static_cast<const TransferTransaction*>(record) : nullptr;

    switch (role) {
    case CcRole: return record->cc();
    case CreatedRole: return record->created();
    case AddressRole: return record->address();
    case AmountRole: return record->amount();
    case FeeRole: return record->fee();
    case KindRole: return QVariant::fromValue(kind);
    case StatusRole:
        if (payout)
            return QVariant::fromValue(payout->status());
        if (invoice)
            return QVariant::fromValue(invoice->status());
        return QVariant::fromValue(transfer->status());
    case TransactionHashRole: return payout ? QVariant(payout->transactionHash()) : QVariant();
    case PaymentIdRole: return payout ? QVariant(payout->paymentId()) : QVariant();
    case TokenRole: return invoice ? QVariant(invoice->token()) : QVariant();
    case ExpiredDateRole: return invoice ? QVariant(invoice->expiredDate()) : QVariant();
    case CommentRole: return invoice ? QVariant(invoice->comment()) : QVariant();
    case PaidAtRole:
        return invoice ? QVariant(QStringLiteral("Payed at %1").arg(formatDateTime(invoice->finished(), false)))
                       : QVariant();
    case TransferIdRole: return transfer ? QVariant(transfer->id()) : QVariant();
    default: return QVariant();
    }
}

QVariant TransactionModel::standardData(const Transaction* record, int column, int role) const
{
    switch (role) {
    case Qt::DisplayRole:
        if (column == TimeColumn)
            return formatDateTime(record->created(), false);
        if (column == AddressColumn && record->kind() == TransactionType::Payout)
            return shortenedAddress(record->address());
        if (column == StatusColumn)
            return tr(statusLook(record).text);
        return QVariant();
    case Qt::EditRole: return column == AddressColumn ? QVariant(record->address()) : QVariant();
    case Qt::FontRole: return pixelFont(12);
    case Qt::ForegroundRole:
        if (column == TimeColumn || column == AmountColumn)
            return QColor(QStringLiteral("#000000"));
        if (column == AddressColumn)
            return QColor(QLatin1String(Grey));
        if (column == StatusColumn)
            return QColor(QLatin1String(statusLook(record).colour));
        return QVariant();
    case Qt::SizeHintRole: return QSize(0, 45);
    default: return QVariant();
    }
}

QVariant TransactionModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return QVariant();
    const auto* record = static_cast<const Transaction*>(index.internalPointer());
    if (role >= CcRole)
        return roleData(record, role);
    return standardData(record, index.column(), role);
}

QVariant TransactionModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal)
        return QVariant();
    switch (role) {
    case Qt::DisplayRole:
        switch (section) {
        case TimeColumn: return tr("TIME");
        case AddressColumn: return tr("ADDRESS");
        case AmountColumn: return tr("SUM");
        case StatusColumn: return tr("STATUS");
        default: return QString(QLatin1String(""));
        }
    case Qt::FontRole: {
        QFont font = pixelFont(10);
        font.setWeight(QFont::Normal);
        return font;
    }
    case Qt::ForegroundRole: return QColor(QLatin1String(Grey));
    case Qt::SizeHintRole: return QSize(0, 35);
    default: return QVariant();
    }
}

int TransactionModel::newInvoiceCount(const QString& currency) const
{
    int count = 0;
    for (int row : m_invoices) {
        const auto* invoice = static_cast<const InvoiceTransaction*>(m_rows.at(row).data());
        if (invoice->status() == InvoiceStatus::Created && (currency.isEmpty() || invoice->cc() == currency))
            ++count;
    }
    return count;
}

void TransactionModel::enqueue(TransactionType kind, const QJsonObject& object)
{
    // The same object again, with nothing added since for its key, would change nothing: the
    // service sends its whole lists at every poll, and a resend must not pile up behind the first.
    const int slot = kind == TransactionType::Payout ? 0 : kind == TransactionType::Invoice ? 1 : 2;
    static const QString keyNames[3] = {QStringLiteral("transactionIdHash"), QStringLiteral("token"),
                                        QStringLiteral("id")};
    QString key = object.value(keyNames[slot]).toString();
    // Withdrawals without a hash yet are told apart by what they carry.
    if (slot == 0 && key.isEmpty())
        key = QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
    const auto queued = m_queuedKeys[slot].constFind(key);
    if (queued != m_queuedKeys[slot].constEnd() && *queued >= m_queueHead && m_queue.at(*queued).object == object)
        return;
    m_queuedKeys[slot].insert(key, m_queue.size());
    m_queue.append({kind, object});
    if (!m_queueTimer.isActive())
        m_queueTimer.start();
}

void TransactionModel::addQueued()
{
    const int count = qMin(queuedCount(), ServiceLimits::ListRowsPerBatch);
    const Received* first = m_queue.constData() + m_queueHead;
    addRecords(first, first + count);
    // What was added is let go at once, so a long list does not stay whole beside its rows.
    for (int i = m_queueHead; i < m_queueHead + count; ++i)
        m_queue[i].object = QJsonObject();
    m_queueHead += count;
    // A long list was parsed on another thread, whose memory the allocator keeps apart from this
    // thread's: what the added rows let go is handed back as they go, not after the whole list.
    m_addedSinceRelease += count;
    const bool drained = queuedCount() == 0;
    if (m_addedSinceRelease >= ReleaseAfterRows || (drained && m_addedSinceRelease > ServiceLimits::ListRowsPerBatch)) {
        m_addedSinceRelease = 0;
        releaseFreedMemory();
    }
    if (!drained) {
        m_queueTimer.start();
        return;
    }
    m_queue = QVector<Received>();
    m_queueHead = 0;
    for (QHash<QString, int>& keys : m_queuedKeys)
        keys = QHash<QString, int>();
}

void TransactionModel::addRecords(const Received* first, const Received* last)
{
    bool countChanged = false;
    for (const Received* it = first; it != last; ++it) {
        switch (it->kind) {
        case TransactionType::Payout: countChanged |= stagePayout(it->object); break;
        case TransactionType::Invoice: countChanged |= stageInvoice(it->object); break;
        default: countChanged |= stageTransfer(it->object); break;
        }
    }
    if (!m_staged.isEmpty()) {
        beginInsertRows(QModelIndex(), m_rows.size(), m_rows.size() + m_staged.size() - 1);
        m_rows.append(m_staged);
        m_staged.clear();
        endInsertRows();
    }
    if (countChanged)
        emit newInvoiceCountChanged();
}

void TransactionModel::stage(QSharedPointer<Transaction> record, QHash<QString, int>& keys, const QString& key)
{
    keys.insert(key, m_rows.size() + m_staged.size());
    m_staged.append(std::move(record));
}

Transaction* TransactionModel::rowAt(int row) const
{
    return row < m_rows.size() ? m_rows.at(row).data() : m_staged.at(row - m_rows.size()).data();
}

void TransactionModel::cellChanged(int row, int column)
{
    // A row of the batch not yet inserted is shown with its final state anyway.
    if (row >= m_rows.size())
        return;
    const QModelIndex cell = index(row, column);
    emit dataChanged(cell, cell, {});
}

void TransactionModel::payoutAdded(const QJsonObject& object)
{
    const Received one{TransactionType::Payout, object};
    addRecords(&one, &one + 1);
}

void TransactionModel::invoiceAdded(const QJsonObject& object)
{
    const Received one{TransactionType::Invoice, object};
    addRecords(&one, &one + 1);
}

void TransactionModel::transferAdded(const QJsonObject& object)
{
    const Received one{TransactionType::InternalTransfer, object};
    addRecords(&one, &one + 1);
}

bool TransactionModel::stagePayout(const QJsonObject& object)
{
    std::unique_ptr<PayoutTransaction> record = PayoutTransaction::fromJson(object);
    if (!record)
        return false;
    const QString hash = record->transactionIdHash();
    const QString content = record->contentKey();
    int known = hash.isEmpty() ? -1 : m_payouts.value(hash, -1);
    if (known < 0) {
        // The same withdrawal without a hash yet (or still without one): its row, not a new one.
        for (auto it = m_payoutContents.constFind(content); it != m_payoutContents.constEnd() && it.key() == content;
             ++it) {
            if (static_cast<PayoutTransaction*>(rowAt(it.value()))->transactionIdHash().isEmpty()) {
                known = it.value();
                break;
            }
        }
    }
    if (known < 0) {
        const int row = m_rows.size() + m_staged.size();
        if (!hash.isEmpty())
            m_payouts.insert(hash, row);
        m_payoutContents.insert(content, row);
        m_staged.append(QSharedPointer<Transaction>(record.release()));
        return false;
    }
    auto* row = static_cast<PayoutTransaction*>(rowAt(known));
    const bool hashed = row->transactionIdHash().isEmpty() && !hash.isEmpty();
    if (hashed) {
        row->setHashes(hash, record->transactionHash());
        m_payouts.insert(hash, known);
    }
    const bool statusChanged = row->status() != record->status();
    row->setStatus(record->status());
    if (hashed && known < m_rows.size())
        emit dataChanged(index(known, 0), index(known, ColumnCount - 1), {});
    else if (statusChanged)
        cellChanged(known, StatusColumn);
    return false;
}

bool TransactionModel::stageInvoice(const QJsonObject& object)
{
    std::unique_ptr<InvoiceTransaction> record = InvoiceTransaction::fromJson(object);
    if (!record)
        return false;
    const QString key = record->token();
    const auto known = m_invoices.constFind(key);
    if (known == m_invoices.constEnd()) {
        const bool created = record->status() == InvoiceStatus::Created;
        stage(QSharedPointer<Transaction>(record.release()), m_invoices, key);
        return created;
    }
    auto* row = static_cast<InvoiceTransaction*>(rowAt(*known));
    if (row->status() == record->status())
        return false;
    const InvoiceStatus old = row->status();
    row->setStatus(record->status());
    row->setFinished(record->finished());
    cellChanged(*known, StatusColumn);
    cellChanged(*known, AddressColumn);
    // The mark stands only beside an invoice that waits for the user.
    if (old == InvoiceStatus::Created || record->status() == InvoiceStatus::Created)
        cellChanged(*known, MarkColumn);
    return old == InvoiceStatus::Created;
}

bool TransactionModel::stageTransfer(const QJsonObject& object)
{
    std::unique_ptr<TransferTransaction> record = TransferTransaction::fromJson(object);
    if (!record)
        return false;
    const QString key = record->id();
    const auto known = m_transfers.constFind(key);
    if (known == m_transfers.constEnd()) {
        stage(QSharedPointer<Transaction>(record.release()), m_transfers, key);
        return false;
    }
    auto* row = static_cast<TransferTransaction*>(rowAt(*known));
    if (row->status() == record->status())
        return false;
    row->setStatus(record->status());
    cellChanged(*known, StatusColumn);
    if (record->status() == TransferStatus::FailedEmail)
        cellChanged(*known, AddressColumn);
    return false;
}

void TransactionModel::clear()
{
    const bool hadNewInvoices = newInvoiceCount() > 0;
    m_queueTimer.stop();
    m_queue = QVector<Received>();
    m_queueHead = 0;
    for (QHash<QString, int>& keys : m_queuedKeys)
        keys = QHash<QString, int>();
    beginResetModel();
    m_rows.clear();
    m_payouts.clear();
    m_payoutContents.clear();
    m_invoices.clear();
    m_transfers.clear();
    endResetModel();
    if (hadNewInvoices)
        emit newInvoiceCountChanged();
}

} // namespace Orvanta
