#include "LocalWallet.h"

#include <QJsonValue>

namespace OrvantaLocal {

namespace {

constexpr qint64 DayMs = 24 * 3600 * 1000;

qint64 nowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

using Orvanta::Amount;

// "amount" arrives as a number from the withdraw form and as text for the partner wallet; a
// number of more digits than a double holds comes as its text (the request is read exactly).
// Nothing (refused) when it is neither.
std::optional<Amount> amountOf(const QJsonValue& value)
{
    return Amount::fromVariant(value.toVariant());
}

Amount amountOf(double value)
{
    return Amount::fromVariant(value).value_or(Amount());
}

QString amountText(const Amount& amount, int precision)
{
    return amount.text(precision);
}

} // namespace

LocalWallet::LocalWallet(const QList<Coin>& coins)
{
    const qint64 now = nowMs();
    for (const Coin& coin : coins) {
        m_coins.insert(coin.id, coin);
        Amount balance;
        for (int i = 0; i < 25; ++i)
            balance = balance + amountOf(coin.withdrawalMin);
        m_balances.insert(coin.id, balance);
        // One payout that went out a day ago, so the wallet page has a row for every coin.
        m_payouts[coin.id].append(QJsonObject{
            {"cc", coin.id},
            {"created", double((now - DayMs) / 1000)},
            {"address", QStringLiteral("%1-demo-address-0001").arg(coin.id)},
            {"amount", amountText(amountOf(2 * coin.withdrawalMin), coin.precision)},
            {"fee", amountText(amountOf(coin.withdrawalFee), coin.precision)},
            {"status", "finished"},
            {"transactionIdHash", QStringLiteral("%1-payout-0").arg(coin.id)},
            {"transactionHash", QStringLiteral("%1-tx-0").arg(coin.id)},
            {"paymentId", QString()},
        });
    }
    if (!coins.isEmpty()) {
        const Coin& first = coins.first();
        m_invoices.append(QJsonObject{
            {"cc", first.id},
            {"created", double(now - DayMs / 2)},
            {"address", QStringLiteral("stand-in shop")},
            {"amount", amountText(amountOf(first.withdrawalMin), first.precision)},
            {"fee", amountText(Amount(), first.precision)},
            {"comment", QStringLiteral("An invoice of the local stand-in")},
            {"status", 1},
            {"token", QStringLiteral("invoice-1")},
            {"expiredDate", double(now + 7 * DayMs)},
        });
        m_transfers.append(QJsonObject{
            {"type", "tillbox"},
            {"cc", first.id},
            {"amount", amountText(amountOf(first.withdrawalMin), first.precision)},
            {"toUserId", QStringLiteral("demo@orvanta.example")},
            {"id", QStringLiteral("transfer-0")},
            {"status", "finished"},
            {"created", double(now - 2 * DayMs)},
        });
    }
}

void LocalWallet::addPayout(const Payout& payout)
{
    const Coin* c = coin(payout.coinId);
    if (!c)
        return;
    ++m_serial;
    m_payouts[c->id].prepend(QJsonObject{
        {"cc", c->id},
        {"created", double(nowMs() / 1000 - payout.secondsAgo)},
        {"address", payout.address},
        {"amount", payout.amount},
        {"fee", amountText(amountOf(c->withdrawalFee), c->precision)},
        {"status", "finished"},
        {"transactionIdHash", QStringLiteral("%1-payout-%2").arg(c->id).arg(m_serial)},
        {"transactionHash", QStringLiteral("%1-tx-%2").arg(c->id).arg(m_serial)},
        {"paymentId", QString()},
    });
}

const LocalWallet::Coin* LocalWallet::coin(const QString& id) const
{
    auto it = m_coins.constFind(id);
    return it == m_coins.constEnd() ? nullptr : &it.value();
}

QString LocalWallet::balanceText(const QString& coinId) const
{
    const Coin* c = coin(coinId);
    return c ? amountText(m_balances.value(coinId), c->precision) : QString();
}

void LocalWallet::setBalance(const QString& coinId, const Amount& amount)
{
    if (coin(coinId))
        m_balances[coinId] = amount;
}

QJsonArray LocalWallet::payouts(const QString& coinId)
{
    QJsonArray list = m_payouts.value(coinId);
    // A payout is sent on its way once the client has seen it pending.
    QJsonArray next;
    for (const QJsonValue& value : qAsConst(list)) {
        QJsonObject payout = value.toObject();
        if (payout.value("status").toString() == QLatin1String("pending"))
            payout.insert("status", "finished");
        next.append(payout);
    }
    m_payouts.insert(coinId, next);
    return list;
}

QJsonArray LocalWallet::invoices() const
{
    QJsonArray list;
    for (const QJsonObject& invoice : m_invoices)
        list.append(invoice);
    return list;
}

QJsonArray LocalWallet::transfers()
{
    QJsonArray list;
    for (QJsonObject& transfer : m_transfers) {
        list.append(transfer);
        if (transfer.value("status").toString() == QLatin1String("pending"))
            transfer.insert("status", "finished");
    }
    return list;
}

QString LocalWallet::checkPassword(const QJsonObject& request, const QString& passwordHash)
{
    if (!request.contains("password"))
        return QStringLiteral("MissingPassword");
    if (request.value("password").toString() != passwordHash)
        return QStringLiteral("WrongPassword");
    return QString();
}

QString LocalWallet::spend(const QString& coinId, const Amount& amount)
{
    if (amount <= Amount())
        return QStringLiteral("MissingArgument");
    if (amount > m_balances.value(coinId))
        return QStringLiteral("NotEnoughMoney");
    m_balances[coinId] = m_balances.value(coinId) - amount;
    return QString();
}

QString LocalWallet::withdraw(const QJsonObject& request, const QString& passwordHash, QJsonObject& payout)
{
    const Coin* c = coin(request.value("currency").toString());
    const QString address = request.value("address").toString().trimmed();
    if (!c || address.isEmpty())
        return QStringLiteral("MissingArgument");
    const QString password = checkPassword(request, passwordHash);
    if (!password.isEmpty())
        return password;
    const std::optional<Amount> amount = amountOf(request.value("amount"));
    if (!amount)
        return QStringLiteral("MissingArgument");
    if (*amount < amountOf(c->withdrawalMin))
        return QStringLiteral("AmountBelowLimit");
    const Amount fee =
        std::max(amountOf(c->withdrawalFee), Amount::fromText(request.value("fee").toString()).value_or(Amount()));
    const QString spent = spend(c->id, *amount + fee);
    if (!spent.isEmpty())
        return spent;

    ++m_serial;
    payout = QJsonObject{
        {"cc", c->id},
        {"created", double(nowMs() / 1000)},
        {"address", m_addressSpace ? address + QLatin1Char(' ') : address},
        {"amount", amountText(*amount, c->precision)},
        {"fee", amountText(fee, c->precision)},
        {"status", "pending"},
        {"transactionIdHash", QStringLiteral("%1-payout-%2").arg(c->id).arg(m_serial)},
        {"transactionHash", QStringLiteral("%1-tx-%2").arg(c->id).arg(m_serial)},
        {"paymentId", request.value("paymentId").toString()},
    };
    m_payouts[c->id].prepend(payout);
    return QString();
}

QString LocalWallet::transferToPartner(const QJsonObject& request, const QString& passwordHash)
{
    const Coin* c = coin(request.value("cc").toString());
    if (!c)
        return QStringLiteral("MissingArgument");
    const QString password = checkPassword(request, passwordHash);
    if (!password.isEmpty())
        return password;
    const std::optional<Amount> amount = amountOf(request.value("amount"));
    if (!amount)
        return QStringLiteral("MissingArgument");
    const QString spent = spend(c->id, *amount);
    if (!spent.isEmpty())
        return spent;

    ++m_serial;
    m_transfers.prepend(QJsonObject{
        {"type", "tillbox"},
        {"cc", c->id},
        {"amount", amountText(*amount, c->precision)},
        {"toUserId", request.value("email").toString()},
        {"id", QStringLiteral("transfer-%1").arg(m_serial)},
        {"status", "pending"},
        {"created", double(nowMs())},
    });
    return QString();
}

QJsonObject* LocalWallet::invoice(const QString& token)
{
    for (QJsonObject& invoice : m_invoices) {
        if (invoice.value("token").toString() == token)
            return &invoice;
    }
    return nullptr;
}

QString LocalWallet::approveInvoice(const QJsonObject& request, QJsonObject& result)
{
    QJsonObject* found = invoice(request.value("token").toString());
    if (!found)
        return QStringLiteral("MissingArgument");
    if (found->value("status").toInt() != 1)
        return QStringLiteral("MissingArgument");
    const QString cc = found->value("cc").toString();
    const QString spent = spend(cc, Amount::fromText(found->value("amount").toString()).value_or(Amount()));
    if (!spent.isEmpty())
        return spent;
    found->insert("status", 7);
    found->insert("finished", double(nowMs()));
    result = *found;
    return QString();
}

QString LocalWallet::rejectInvoice(const QJsonObject& request, QJsonObject& result)
{
    QJsonObject* found = invoice(request.value("token").toString());
    if (!found || found->value("status").toInt() != 1)
        return QStringLiteral("MissingArgument");
    found->insert("status", 5);
    found->insert("finished", double(nowMs()));
    result = *found;
    return QString();
}

} // namespace OrvantaLocal
