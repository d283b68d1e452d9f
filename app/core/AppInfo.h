#pragma once

#include <QString>

namespace Orvanta {

// "1.7": reported in logs, request headers, settings and the pool login.
QString appVersion();
// Names this client to the service: User-Agent, request headers, hardware report.
QString clientIdentifier();

} // namespace Orvanta
