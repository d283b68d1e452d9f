#pragma once

#include <QString>
#include <QUrl>

namespace Orvanta {

// Links that reach the client from the service (update pages, push messages) are opened only
// over https to another machine, with no user name or password in them. A link to this machine
// (which reaches whatever listens here) opens only when it is the service's own address there,
// http or https as the service is (the local stand-in); anything else could start a local handler.
bool isAllowedServiceLink(const QUrl& url);

// Opens an allowed link with the desktop's handler; refuses others with a log line naming `what`.
bool openServiceLink(const QUrl& url, const QString& what);

} // namespace Orvanta
