#include "core/AppInfo.h"

namespace Orvanta {

namespace {
constexpr int VersionMajor = 1;
constexpr int VersionMinor = 7;
const char* const Edition = "OrvantaBrisaDeb";
} // namespace

const QString RestServerKey = QStringLiteral("rest-server");
const QString DefaultRestServer = QStringLiteral("https://api.orvanta.invalid");
const QString WsServerKey = QStringLiteral("ws-server");
const QString DefaultWsServer = QStringLiteral("https://sio.orvanta.invalid");
const QString WsServerNewKey = QStringLiteral("ws-server-new");
const QString DefaultWsServerNew = QStringLiteral("wss://push.orvanta.invalid/");
const QString WebServerKey = QStringLiteral("web-server");
const QString DefaultWebServer = QStringLiteral("https://www.orvanta.invalid");

QString appVersion()
{
    return QStringLiteral("%1.%2").arg(VersionMajor).arg(VersionMinor);
}

QString clientIdentifier()
{
    return QStringLiteral("%1%2/%3%4")
        .arg(QLatin1String(Edition), QString(), appVersion(), QString());
}

} // namespace Orvanta
