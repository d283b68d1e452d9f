#include "ExternalLinks.h"

#include "core/Logger.h"
#include "core/Settings.h"
#include "core/SettingsKeys.h"

#include <QDesktopServices>
#include <QHostAddress>

namespace Orvanta {

namespace {

// A name or address that reaches this machine: a link there reaches whatever listens locally.
bool isThisMachine(const QString& host)
{
    QString name = host.toLower();
    if (name.endsWith(QLatin1Char('.')))
        name.chop(1);
    if (name == QLatin1String("localhost") || name.endsWith(QLatin1String(".localhost")))
        return true;
    const QHostAddress address(name);
    if (address.isNull())
        return false;
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4);
    return address.isLoopback() || address == QHostAddress(QHostAddress::AnyIPv6) || (isV4 && v4 == 0);
}

int portOf(const QUrl& url)
{
    return url.port(url.scheme().toLower() == QLatin1String("https") ? 443 : 80);
}

// Whether the link goes to the service's own address on this machine (the local stand-in).
bool isOwnLocalService(const QUrl& url)
{
    for (const QString& key : {SettingsKey::RestServer, SettingsKey::WebServer}) {
        const QUrl service = Settings::instance().value(key).toUrl();
        if (service.isValid() && isThisMachine(service.host()) && service.scheme().toLower() == url.scheme().toLower()
            && portOf(service) == portOf(url))
            return true;
    }
    return false;
}

} // namespace

bool isAllowedServiceLink(const QUrl& url)
{
    if (!url.isValid() || url.host().isEmpty())
        return false;
    // A user name or password in a link is a way to dress one host up as another.
    if (url.authority(QUrl::FullyEncoded).contains(QLatin1Char('@')))
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("https") && scheme != QLatin1String("http"))
        return false;
    if (isThisMachine(url.host()))
        return isOwnLocalService(url);
    return scheme == QLatin1String("https");
}

bool openServiceLink(const QUrl& url, const QString& what)
{
    if (!isAllowedServiceLink(url)) {
        Logger::warning(QString(),
                        QStringLiteral("%1 link refused: only https links to other machines are opened (%2)")
                            .arg(what, url.toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery)));
        return false;
    }
    QDesktopServices::openUrl(url);
    return true;
}

} // namespace Orvanta
