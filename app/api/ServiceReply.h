#pragma once

#include <QByteArray>

namespace Orvanta {

// What counts as the service's own reply, decided in one place for every request and for the
// requests that move money alike.
namespace ServiceReply {

// Where the JSON of a body begins: past one leading UTF-8 byte-order mark, then white space, the
// way the JSON parser reads it. The body's size when nothing else follows.
int jsonStart(const QByteArray& body);

// The service answers its API with a JSON object or array and never redirects. Anything else is a
// page of something in between (a maintenance page, a hotel's sign-in page or a redirect to it),
// whatever its status. The first byte of the JSON decides: a list of megabytes is not parsed twice
// on the GUI thread.
bool isServiceReply(uint status, const QByteArray& body);

// Whether a reply to a request that moves money says what became of it: done (200 with the
// service's JSON) or refused. A refusal is the service's JSON with a client error status, or with
// any status when it names a refusal the client knows. Nothing else tells: no reply, a page, an
// empty or unreadable body, another 2xx, and a 5xx without such a refusal (a gateway that gave up
// waiting, or a service that failed on its way, may have moved the money). A 408 or 429 without
// one tells nothing either; see notTaken.
bool statesOutcome(uint status, const QByteArray& body);

// A 408 or 429 that names no refusal the client knows: the service (or a rate limiter before
// it) did not take the request, and it may be sent again later.
bool notTaken(uint status, const QByteArray& body);

// The seconds a Retry-After header asks to wait (its delay form), or -1.
int retryAfterSecs(const QByteArray& header);

} // namespace ServiceReply
} // namespace Orvanta
