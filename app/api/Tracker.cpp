#include "api/Tracker.h"

#include "api/HttpExchange.h"
#include "api/ServiceLimits.h"

#include "core/AppInfo.h"
#include "core/Logger.h"
#include "core/Settings.h"
#include "core/SettingsKeys.h"

#include <QNetworkRequest>
#include <QTimer>
#include <QUuid>

namespace Orvanta {

const QString Tracker::defaultTrackingId = QStringLiteral("UA-000000-0");
const QUrl Tracker::collectUrl(QStringLiteral("http://analytics.invalid/collect"));

namespace {

QUrl& collectTarget()
{
    static QUrl url = Tracker::collectUrl;
    return url;
}

// Everything that may not stand in a query is percent-encoded, and so are the form's own
// delimiters: a form decoder reads "+" as a blank and "&", "=" as separators.
QByteArray formEncoded(const QString& text)
{
    return QUrl::toPercentEncoding(text, QByteArrayLiteral("!$'()*,;:@/?"));
}

} // namespace

class TrackerPrivate
{
public:
    QString clientId;
};

Tracker& Tracker::instance()
{
    static Tracker tracker;
    return tracker;
}

Tracker::Tracker()
    : d(std::make_unique<TrackerPrivate>())
{
    const QString fresh = QUuid::createUuid().toString(QUuid::WithBraces);
    Settings& settings = Settings::instance();
    const QString stored = settings.value(SettingsKey::ClientId, fresh).toString();
    if (stored == fresh)
        settings.setValue(SettingsKey::ClientId, fresh);
    d->clientId = stored;
}

Tracker::~Tracker() = default;

QString Tracker::clientId() const
{
    return d->clientId;
}

void Tracker::setCollectUrlForTesting(const QUrl& url)
{
    collectTarget() = url;
}

void Tracker::sendAppView(const QString& screenName)
{
    QUrlQuery hit;
    hit.addQueryItem(QStringLiteral("t"), QStringLiteral("appview"));
    hit.addQueryItem(QStringLiteral("cd"), screenName);
    send(hit);
}

void Tracker::sendEvent(const QString& category, const QString& action, const QString& label, unsigned int value)
{
    QUrlQuery hit;
    hit.addQueryItem(QStringLiteral("t"), QStringLiteral("event"));
    hit.addQueryItem(QStringLiteral("ec"), category);
    hit.addQueryItem(QStringLiteral("ea"), action);
    hit.addQueryItem(QStringLiteral("el"), label);
    hit.addQueryItem(QStringLiteral("ev"), QString::number(value));
    send(hit);
}

void Tracker::send(const QUrlQuery& hit)
{
    const QString trackingId =
        Settings::instance().value(SettingsKey::AnalyticsTrackingId, defaultTrackingId).toString();
    if (trackingId.isEmpty())
        return;

    QUrlQuery query(hit);
    query.addQueryItem(QStringLiteral("v"), QStringLiteral("1"));
    query.addQueryItem(QStringLiteral("tid"), trackingId);
    query.addQueryItem(QStringLiteral("cid"), d->clientId);
    query.addQueryItem(QStringLiteral("an"), QStringLiteral("Orvanta"));
    query.addQueryItem(QStringLiteral("av"), appVersion());

    QByteArray body;
    const auto items = query.queryItems(QUrl::FullyDecoded);
    for (const auto& item : items) {
        if (!body.isEmpty())
            body += '&';
        body += formEncoded(item.first) + '=' + formEncoded(item.second);
    }

    QNetworkRequest request(collectTarget());
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
    // Through the same bounded exchange as the service's requests; the answer is never used.
    auto* exchange = new HttpExchange(this);
    connect(exchange, &HttpExchange::finishedSignal, exchange, [exchange] {
        // An HTTP error status of the collector is not the client's concern.
        const QNetworkReply::NetworkError code = exchange->error();
        if (code != QNetworkReply::NoError && code < QNetworkReply::ContentAccessDenied)
            Logger::error(QString(), QStringLiteral("Tracker error: %1").arg(int(code)));
        exchange->deleteLater();
    });
    QTimer::singleShot(ServiceLimits::OneShotTimeoutMs, exchange, &HttpExchange::abort);
    exchange->start(QByteArrayLiteral("POST"), request, body, ServiceLimits::MaxReplyBody);
}

} // namespace Orvanta
