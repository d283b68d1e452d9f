#pragma once

#include <QString>
#include <QUrl>

namespace Orvanta {

// Links that reach the client from the service (update pages, push messages) are opened only
// over https, or over http to this machine; anything else could start a local handler.
bool isAllowedServiceLink(const QUrl& url);

// Opens an allowed link with the desktop's handler; refuses others with a log line naming `what`.
bool openServiceLink(const QUrl& url, const QString& what);

} // namespace Orvanta
