#include "ExternalLinks.h"

#include "core/Logger.h"

#include <QDesktopServices>
#include <QHostAddress>

namespace Orvanta {

bool isAllowedServiceLink(const QUrl& url)
{
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return true;
    if (scheme != QLatin1String("http"))
        return false;
    const QString host = url.host().toLower();
    return host == QLatin1String("localhost") || QHostAddress(host).isLoopback();
}

bool openServiceLink(const QUrl& url, const QString& what)
{
    if (!isAllowedServiceLink(url)) {
        Logger::warning(QString(),
                        QStringLiteral("%1 link refused: only https links are opened (%2)")
                            .arg(what, url.toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery)));
        return false;
    }
    QDesktopServices::openUrl(url);
    return true;
}

} // namespace Orvanta
