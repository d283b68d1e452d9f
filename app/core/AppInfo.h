#pragma once

#include <QString>

namespace Orvanta {

// "1.7": reported in logs, request headers, settings and the pool login.
QString appVersion();
// Names this client to the service: User-Agent, request headers, hardware report.
QString clientIdentifier();

// Service endpoints: every reader passes the key together with its built-in default.
// The defaults are placeholders under the reserved .invalid domain, so an unconfigured
// client fails at name resolution and sends nothing anywhere.
extern const QString RestServerKey;
extern const QString DefaultRestServer;
extern const QString WsServerKey;
extern const QString DefaultWsServer;
extern const QString WsServerNewKey;
extern const QString DefaultWsServerNew;
extern const QString WebServerKey;
extern const QString DefaultWebServer;

} // namespace Orvanta
