#include "api/ServerApi.h"
#include "api/ServerApi_p.h"
#include "api/ServiceLimits.h"

#include "api/BalanceUnits.h"
#include "api/DownloadManager.h"
#include "api/OsRelease.h"
#include "api/SocketIOClient.h"
#include "api/TransactionParser.h"
#include "core/AppInfo.h"
#include "core/CoinManager.h"
#include "core/Logger.h"
#include "core/Settings.h"
#include "core/SettingsKeys.h"

#include <QJsonArray>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <optional>
#include <type_traits>

namespace Orvanta {

namespace {

// Read on the decoder's thread too: constants that no exit destroys.
constexpr QLatin1String NameKey("name");
constexpr QLatin1String ArgsKey("args");

// The coins an event names, in ascending id order; ids without a coin are skipped.
template <typename Handler> void forEachCoin(const QVariantMap& byCoinId, Handler handler)
{
    const CoinManager::ChangeBatch batch;
    for (auto it = byCoinId.cbegin(); it != byCoinId.cend(); ++it) {
        if (const QSharedPointer<Coin> coin = CoinManager::instance()->coinById(it.key()))
            handler(*coin, it.value());
    }
}

QJsonObject socketEvent(const QString& name, const QJsonValue& args)
{
    return QJsonObject{{NameKey, name}, {ArgsKey, args}};
}

// A value that is no JSON double, as a text converts: 0 when it is not a number, none for a
// whole number past 64 bits (a JSON number of more digits than a double holds comes as its text).
template <typename Integer> std::optional<Integer> convertedText(const QVariant& value)
{
    static const QRegularExpression whole(QStringLiteral("^[+-]?[0-9]+$"));
    bool ok = false;
    const Integer number = std::is_signed_v<Integer> ? Integer(value.toLongLong(&ok)) : Integer(value.toULongLong(&ok));
    if (!ok && value.userType() == QMetaType::QString && whole.match(value.toString().trimmed()).hasMatch())
        return std::nullopt;
    return number;
}

// A JSON number outside 64 bits (or not finite) has no integer value here, nor one written out.
std::optional<qint64> signedAmount(const QVariant& value)
{
    if (value.userType() != QMetaType::Double)
        return convertedText<qint64>(value);
    const double number = value.toDouble();
    if (!std::isfinite(number) || number < -9223372036854775808.0 || number >= 9223372036854775808.0)
        return std::nullopt;
    return qint64(number);
}

std::optional<quint64> unsignedAmount(const QVariant& value)
{
    // A negative JSON integer would wrap around to nearly 2^64.
    if (value.userType() == QMetaType::LongLong || value.userType() == QMetaType::Int)
        return value.toLongLong() < 0 ? std::nullopt : std::optional<quint64>(value.toULongLong());
    if (value.userType() != QMetaType::Double)
        return convertedText<quint64>(value);
    const double number = value.toDouble();
    if (!std::isfinite(number) || number <= -1.0 || number >= 18446744073709551616.0)
        return std::nullopt;
    return quint64(number);
}

// Events come every few seconds for every coin: a figure refused in each is logged once a period.
void refuseAmount(const Coin& coin, const QString& name, const QVariant& value)
{
    Logger::repeatedWarning(coin.info().id, name,
                            QStringLiteral("Refused %1 out of range: %2").arg(name, logText(value.toString())));
}

// Counters from the service only ever grow here; a NaN keeps what the coin has.
double notBelow(double current, double received)
{
    return received > current ? received : current;
}

} // namespace

void ServerApi::wsConnected()
{
    // The token goes only where canCarryCredentials allows, like every REST request.
    const QUrl channel = Settings::instance().value(SettingsKey::WsServer, SettingsDefault::WsServer).toUrl();
    if (!canCarryCredentials(channel)) {
        d->socketIo->close();
        refuseCleartext(channel);
        return;
    }

    const QString token = Settings::instance().value(SettingsKey::ApiToken).toString();
    d->socketIo->sendJson(socketEvent(QStringLiteral("auth"), QJsonArray{QStringLiteral("Bearer %1").arg(token)}));

    const QHash<QString, QString> os = OsRelease::read();
    const QJsonObject info{
        {QStringLiteral("name"), QStringLiteral("OrvantaApp")},
        {QStringLiteral("version"), appVersion()},
        {QStringLiteral("osFamily"), QStringLiteral("Linux")},
        {QStringLiteral("osVersion"),
         QStringLiteral("%1 %2").arg(os.value(QStringLiteral("NAME")), os.value(QStringLiteral("VERSION_ID")))}};
    d->socketIo->sendJson(socketEvent(QStringLiteral("client.info"), info));
}

void ServerApi::wsDisconnected()
{
    d->socketIoConnected = false;
}

void ServerApi::wsMessage(const QString&)
{
}

void ServerApi::subscribe(const QString& channel)
{
    d->socketIo->sendJson(socketEvent(channel, QJsonArray{QStringLiteral("subscribe")}));
}

void ServerApi::pauseWsa()
{
    Logger::info(QString(), QStringLiteral("wsa paused"));
    if (d->socketIo)
        d->socketIo->close();
}

void ServerApi::resumeWsa()
{
    Logger::info(QString(), QStringLiteral("wsa resumed"));
    if (d->socketIo)
        d->socketIo->open();
}

namespace {

constexpr QLatin1String RefusedKey("refusedEntries");

// Never destroyed: a parse that outlives the quit's wait may still ask.
const QStringList& handledEvents()
{
    static const QStringList* const known = new QStringList{QStringLiteral("invoices"),
                                                            QStringLiteral("workers.statuses"),
                                                            QStringLiteral("channel:mining.stats.changes"),
                                                            QStringLiteral("channel:user.profile"),
                                                            QStringLiteral("auth"),
                                                            QStringLiteral("channel:user.balance")};
    return *known;
}

} // namespace

QJsonObject ServerApi::reduceEvent(const QJsonObject& json)
{
    const QString name = json.value(NameKey).toString();
    if (!handledEvents().contains(name))
        return QJsonObject{{NameKey, name}};
    const QJsonArray args = json.value(ArgsKey).toArray();
    // An invoice list goes whole to its own parser thread.
    if (name == QLatin1String("invoices") || args.isEmpty())
        return socketEvent(name, args);
    const QJsonObject first = args.first().toObject();
    if (first.size() > ServiceLimits::MaxEventEntries)
        return QJsonObject{{NameKey, name}, {RefusedKey, first.size()}};
    return socketEvent(name, QJsonArray{first});
}

void ServerApi::wsJson(const QJsonObject& json)
{
    // Only the part that is used becomes variants: an event may carry megabytes.
    const QString name = json.value(NameKey).toString();
    if (!handledEvents().contains(name)) {
        Logger::debug(QString(), QStringLiteral("Unrecognized command: %1").arg(logText(name)));
        return;
    }
    if (json.contains(RefusedKey)) {
        Logger::warning(QString(),
                        QStringLiteral("WS API event %1 refused: %2 entries, more than %3")
                            .arg(name)
                            .arg(json.value(RefusedKey).toInt())
                            .arg(ServiceLimits::MaxEventEntries));
        return;
    }

    const QJsonArray args = json.value(ArgsKey).toArray();
    if (args.isEmpty())
        return;
    const QVariantMap first = args.first().toObject().toVariantMap();

    if (name == QLatin1String("invoices")) {
        auto* parser = new TransactionParser;
        parser->setArray(json.value(ArgsKey).toArray());
        startParser(parser, &ServerApi::newInvoiceSignal);
    } else if (name == QLatin1String("workers.statuses")) {
        applyWorkerStatuses(first);
    } else if (name == QLatin1String("channel:mining.stats.changes")) {
        applyMiningStats(first);
    } else if (name == QLatin1String("channel:user.profile")) {
        applyProfile(first);
    } else if (name == QLatin1String("auth")) {
        applyAuthAnswer(first);
    } else {
        applyBalances(first);
    }
}

void ServerApi::applyWorkerStatuses(const QVariantMap& statuses)
{
    forEachCoin(statuses, [](Coin& coin, const QVariant& status) {
        coin.setWorkersCount(int(status.toMap().value(QStringLiteral("minersCount")).toUInt()));
    });
}

void ServerApi::applyMiningStats(const QVariantMap& statsByCoin)
{
    forEachCoin(statsByCoin, [](Coin& coin, const QVariant& value) {
        const QVariantMap stats = value.toMap();

        Amount unconfirmed = coin.unconfirmedAmount();
        if (stats.contains(QStringLiteral("poolBalance"))) {
            const QVariant received = stats.value(QStringLiteral("poolBalance"));
            if (const std::optional<qint64> amount = signedAmount(received)) {
                qint64 units = *amount;
                // An "ethereum" pool balance carries six more decimals.
                if (coin.info().family == HashFamily::Ethereum)
                    units = BalanceUnits::ethereumPoolBalance(units);
                // Units of the coin's decimals as they are now, held as the amount they make.
                unconfirmed = Amount::fromUnits(units, coin.info().precision);
            } else {
                refuseAmount(coin, QStringLiteral("pool balance"), received);
            }
        }

        const QVariantMap shares = stats.value(QStringLiteral("shares")).toMap();
        auto counter = [&coin, &shares](const QString& name) {
            const QVariant received = shares.value(name);
            const std::optional<quint64> count = unsignedAmount(received);
            if (!count)
                refuseAmount(coin, name + QStringLiteral(" shares"), received);
            return count.value_or(0);
        };
        const quint64 good = counter(QStringLiteral("good"));
        const quint64 bad = counter(QStringLiteral("bad"));
        const double goodEq = shares.value(QStringLiteral("goodEq")).toDouble();
        const double badEq = shares.value(QStringLiteral("badEq")).toDouble();

        coin.setBalanceAmounts(coin.balanceAmount(), unconfirmed);
        coin.setShares(std::max(coin.goodShares(), good), std::max(coin.badShares(), bad),
                       notBelow(coin.goodSharesEq(), goodEq), notBelow(coin.badSharesEq(), badEq));
    });
}

void ServerApi::applyProfile(const QVariantMap& profile)
{
    forEachCoin(profile.value(QStringLiteral("paymentModels")).toMap(),
                [](Coin& coin, const QVariant& method) { coin.setRewardMethod(method.toString()); });
    const QString totpState = profile.value(QStringLiteral("totp")).toMap().value(QStringLiteral("state")).toString();
    d->session.setTotpEnabled(totpState != QLatin1String("disabled"));
    d->session.setVerifyEmailSent(profile.value(QStringLiteral("verifyEmailSent")).toBool());
}

void ServerApi::applyAuthAnswer(const QVariantMap& answer)
{
    if (answer.contains(QStringLiteral("error"))) {
        if (answer.value(QStringLiteral("error")).toString() != QLatin1String("TokenExpired"))
            return;
        d->session.setState(UserSession::Rejected);
        // A rejected session stops every poller that carries the token, not only the payouts.
        pauseTransactionPolling();
        d->socketIo->close();
        emit stateChangedSignal();
    } else if (answer.contains(QStringLiteral("user"))) {
        d->session.setState(UserSession::LoggedIn);
        Logger::info(QString(),
                     QStringLiteral("WS API Logged in successfully: %1")
                         .arg(Settings::instance().value(SettingsKey::Email).toString()));
        subscribe(QStringLiteral("workers.statuses"));
        subscribe(QStringLiteral("invoices"));
        subscribe(QStringLiteral("cc.rating"));
    }
}

void ServerApi::applyBalances(const QVariantMap& balances)
{
    forEachCoin(balances, [](Coin& coin, const QVariant& value) {
        // Held as the decimal it is: a later change of the coin's decimals shows it right. Text that is
        // no amount, or a negative one, is none.
        const std::optional<Amount> read = Amount::fromText(value.toString());
        const Amount balance = read && !read->isNegative() ? *read : Amount();
        coin.setBalanceAmounts(balance, coin.unconfirmedAmount());
    });
}

} // namespace Orvanta
