#include "api/ServerApi.h"
#include "api/ServerApi_p.h"

#include "api/LivenessWatch.h"
#include "api/NetworkEnvironment.h"
#include "api/OpeningGuard.h"
#include "api/OutgoingBound.h"
#include "api/ProfitRanking.h"
#include "api/ReconnectPolicy.h"
#include "api/ServiceLimits.h"
#include "core/Logger.h"
#include "core/Settings.h"
#include "core/SettingsKeys.h"

#include <QWebSocket>

#include <utility>

namespace Orvanta {

void ServerApi::openWsa()
{
    if (!d->profitReconnect) {
        d->profitReconnect = new ReconnectPolicy(d->profitReconnectMs, this);
        connect(d->profitReconnect, &ReconnectPolicy::retrySignal, this, &ServerApi::openWsa);
        connect(d->profitReconnect, &ReconnectPolicy::openingTimedOutSignal, this, [this] {
            Logger::error(QString(), QStringLiteral("Web socket opening timed out"));
            // Aborting reports the loss, which schedules the next attempt.
            if (d->profitSocket)
                d->profitSocket->abort();
            d->profitReconnect->failed();
        });
    }
    d->profitReconnect->attemptStarted();
    if (QWebSocket* old = std::exchange(d->profitSocket, nullptr)) {
        // The old socket must not schedule a second reconnect when it goes.
        old->disconnect(this);
        old->deleteLater();
    }
    const QUrl url = Settings::instance().value(SettingsKey::WsServerNew, SettingsDefault::WsServerNew).toUrl();
    if (NetworkEnvironment::placeholderHost(url)) {
        // A loss at once, without a lookup: the next attempt follows after the usual period.
        QMetaObject::invokeMethod(d->profitReconnect, &ReconnectPolicy::failed, Qt::QueuedConnection);
        return;
    }
    d->profitSocket = new QWebSocket(QString(), QWebSocketProtocol::Version13, this);
    d->profitSocket->setMaxAllowedIncomingFrameSize(ServiceLimits::MaxProfitMessage);
    d->profitSocket->setMaxAllowedIncomingMessageSize(ServiceLimits::MaxProfitMessage);
    connect(d->profitSocket, &QWebSocket::connected, this, &ServerApi::onWsaConnected);
    connect(d->profitSocket, &QWebSocket::disconnected, this, &ServerApi::onWsaDisconnected);
    connect(d->profitSocket, &QWebSocket::textMessageReceived, this, &ServerApi::onWsaTextMessage);
    new LivenessWatch(d->profitSocket, QStringLiteral("Web socket"), d->profitLivenessMs);
    d->profitSocket->open(url);
    OpeningGuard::watch(d->profitSocket, QStringLiteral("Web socket"));
    OutgoingBound::watch(d->profitSocket, QStringLiteral("Web socket"));
}

void ServerApi::onWsaConnected()
{
    const QString subscription = ProfitRanking::subscription();
    Logger::debug(QString(), QStringLiteral("common wsa connected"));
    d->profitReconnect->connected();
    d->profitSocket->sendTextMessage(subscription);
}

void ServerApi::onWsaDisconnected()
{
    // A close of this side (an oversized message, a protocol error) says why in its code.
    const QWebSocket* socket = d->profitSocket;
    Logger::error(QString(),
                  QStringLiteral("Web socket disconnected (%1; close %2 %3). Reconnecting...")
                      .arg(socket ? socket->errorString() : QString())
                      .arg(socket ? int(socket->closeCode()) : 0)
                      .arg(socket ? socket->closeReason().left(256) : QString()));
    d->profitReconnect->failed();
}

void ServerApi::onWsaTextMessage(const QString& text)
{
    const ProfitRanking::Message message = ProfitRanking::parseMessage(text);
    if (!message.error.isEmpty())
        Logger::error(QString(), message.error);
    else if (message.channel == ProfitRanking::Channel)
        parseProfitData(message.payload);
    else
        Logger::warning(QString(), QStringLiteral("WS JSON unknown channel: %1").arg(message.channel));
}

void ServerApi::parseProfitData(const QJsonValue& payload)
{
    const std::optional<QStringList> tickers = ProfitRanking::tickers(payload);
    if (!tickers) {
        Logger::error(QString(), QStringLiteral("Profit response error: array expected"));
        return;
    }
    if (!tickers->isEmpty())
        d->profitTickers = *tickers;
    emit profitDataUpdatedSignal(*tickers);
}

QStringList ServerApi::profitData() const
{
    return d->profitTickers;
}

} // namespace Orvanta
