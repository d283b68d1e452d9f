#include "gui/models/OutcomeHolds.h"

#include "api/ServerApi.h"
#include "core/Logger.h"
#include "gui/models/TransactionJson.h"
#include "gui/models/TransactionTypes.h"

#include <cmath>

namespace Orvanta {

namespace {

// A row made this long before the send is an older one, whatever the list held at the send (it
// may not have come back before the send at all). Leaves room for the service's clock.
constexpr qint64 EarlierRowSecs = 600;

bool sameAmount(const QString& a, const QString& b)
{
    bool okA = false;
    bool okB = false;
    const double x = a.toDouble(&okA);
    const double y = b.toDouble(&okB);
    return okA && okB && std::abs(x - y) <= 1e-9 * std::max(1.0, std::abs(x));
}

} // namespace

OutcomeHolds* OutcomeHolds::instance()
{
    static OutcomeHolds holds;
    return &holds;
}

OutcomeHolds::OutcomeHolds()
{
    ServerApi* api = ServerApi::instance();
    connect(api, &ServerApi::payoutError, this, [this] { m_out.reset(); });
    connect(api, &ServerApi::payoutOutcomeUnknownSignal, this, &OutcomeHolds::unknown);
    connect(api, &ServerApi::newPayoutSignal, this, &OutcomeHolds::payoutRow);
    connect(api, &ServerApi::newTransferSignal, this, &OutcomeHolds::transferRow);
    connect(api, &ServerApi::newInvoiceSignal, this, &OutcomeHolds::invoiceRow);
    connect(api, &ServerApi::invoiceOutcomeUnknownSignal, this, [this](const QString& token) {
        if (token.isEmpty())
            return;
        m_invoices.insert(token, {m_invoiceStatus.value(token, int(InvoiceStatus::Created)), false});
        Logger::info(QString(), QStringLiteral("Invoice %1 held until its list shows the payment").arg(token));
    });
}

QString OutcomeHolds::key(const QString& coin, Kind kind)
{
    return (kind == Kind::Transfer ? QStringLiteral("transfer:") : QStringLiteral("withdrawal:")) + coin;
}

void OutcomeHolds::sending(const Send& send)
{
    m_out = Hold{send, m_rows.value(key(send.coin, send.kind)), QDateTime::currentDateTimeUtc()};
}

std::optional<OutcomeHolds::Send> OutcomeHolds::held(const QString& coin, Kind kind) const
{
    const auto it = m_holds.constFind(key(coin, kind));
    if (it == m_holds.constEnd())
        return std::nullopt;
    return it->send;
}

bool OutcomeHolds::invoiceHeld(const QString& token, int shownStatus) const
{
    const auto it = m_invoices.constFind(token);
    return it != m_invoices.constEnd() && (!it->second || it->first == shownStatus);
}

void OutcomeHolds::clearForTests()
{
    m_out.reset();
    m_holds.clear();
    m_rows.clear();
    m_invoiceStatus.clear();
    m_invoices.clear();
}

void OutcomeHolds::unknown()
{
    if (!m_out)
        return;
    const Send send = m_out->send;
    // A later send of the same coin keeps the rows of the first: either one's row ends the hold.
    if (const auto it = m_holds.constFind(key(send.coin, send.kind)); it != m_holds.constEnd())
        m_out->before = it->before;
    m_holds.insert(key(send.coin, send.kind), *m_out);
    m_out.reset();
    Logger::info(QString(), QStringLiteral("Held until its list shows the outcome: %1").arg(key(send.coin, send.kind)));
    emit heldSignal(send.coin, send.kind);
}

void OutcomeHolds::release(Kind kind, const QString& coin, const QString& row, const QString& address,
                           const QString& amount, const QDateTime& created)
{
    const QString which = key(coin, kind);
    m_rows[which].insert(row);
    const auto it = m_holds.constFind(which);
    if (it == m_holds.constEnd() || it->before.contains(row))
        return;
    if (kind == Kind::Withdrawal && address != it->send.address)
        return;
    // The transfer list names the partner wallet's user, not the e-mail sent to.
    if (kind == Kind::Transfer && !sameAmount(amount, it->send.amount))
        return;
    if (created.isValid() && created.toSecsSinceEpoch() > 0
        && created.toSecsSinceEpoch() < it->sentAt.toSecsSinceEpoch() - EarlierRowSecs)
        return;
    m_holds.remove(which);
    Logger::info(QString(), QStringLiteral("The list shows the outcome held for %1").arg(coin));
    emit released(coin, kind);
}

void OutcomeHolds::payoutRow(const QJsonObject& row)
{
    const QString coin = TransactionJson::text(row, "cc");
    const QString address = TransactionJson::text(row, "address");
    const qint64 secs = qint64(row.value(QLatin1String("created")).toVariant().toUInt());
    QString id = TransactionJson::text(row, "transactionIdHash");
    // A withdrawal not yet on the chain may have no hash: its time, address and amount name it.
    if (id.isEmpty())
        id = QStringLiteral("%1|%2|%3").arg(secs).arg(address, TransactionJson::text(row, "amount"));
    release(Kind::Withdrawal, coin, id, address, TransactionJson::text(row, "amount"),
            QDateTime::fromSecsSinceEpoch(secs, Qt::UTC));
}

void OutcomeHolds::transferRow(const QJsonObject& row)
{
    // Only transfers to the partner wallet: one from another user is no outcome of a send.
    if (TransactionJson::text(row, "type") != QLatin1String("tillbox"))
        return;
    const QDateTime created = TransactionJson::millisecondsTime(row, "created");
    release(Kind::Transfer, TransactionJson::text(row, "cc"), TransactionJson::text(row, "id"), QString(),
            TransactionJson::text(row, "amount"), created);
}

void OutcomeHolds::invoiceRow(const QJsonObject& row)
{
    const QString token = TransactionJson::text(row, "token");
    if (token.isEmpty())
        return;
    const int status = int(row.value(QLatin1String("status")).toDouble());
    m_invoiceStatus.insert(token, status);
    const auto it = m_invoices.find(token);
    if (it == m_invoices.end() || it->second || it->first == status)
        return;
    it->second = true;
    Logger::info(QString(), QStringLiteral("The list shows the outcome of invoice %1").arg(token));
}

} // namespace Orvanta
