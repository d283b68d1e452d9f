#include "api/ServiceReply.h"

#include "api/ApiErrors.h"
#include "api/HttpStatus.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

namespace Orvanta {
namespace ServiceReply {

namespace {

const QByteArray ByteOrderMark = QByteArrayLiteral("\xEF\xBB\xBF");

bool isJsonSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Statuses after which the service may still have done the work.
bool mayHaveMoved(uint status)
{
    return status >= HttpStatus::InternalServerError || status == HttpStatus::RequestTimeout
        || status == HttpStatus::TooManyRequests;
}

} // namespace

int jsonStart(const QByteArray& body)
{
    int at = body.startsWith(ByteOrderMark) ? ByteOrderMark.size() : 0;
    while (at < body.size() && isJsonSpace(body.at(at)))
        ++at;
    return at;
}

bool isServiceReply(uint status, const QByteArray& body)
{
    if (status >= HttpStatus::MultipleChoices && status < HttpStatus::BadRequest)
        return false;
    const int at = jsonStart(body);
    return at < body.size() && (body.at(at) == '{' || body.at(at) == '[');
}

bool statesOutcome(uint status, const QByteArray& body)
{
    if (status == 0 || !isServiceReply(status, body))
        return false;
    // A body of the wallet requests is small: parsed whole, a cut or broken one is unreadable.
    const QJsonDocument document = QJsonDocument::fromJson(body);
    if (document.isNull())
        return false;
    if (status == HttpStatus::Ok)
        return true;
    // Another 2xx (a redirect is no service reply): nothing the service states for these requests.
    if (status < HttpStatus::BadRequest)
        return false;
    if (!mayHaveMoved(status))
        return true;
    return ApiErrors::isKnown(document.object().value(QStringLiteral("error")).toString());
}

bool notTaken(uint status, const QByteArray& body)
{
    if (status != HttpStatus::RequestTimeout && status != HttpStatus::TooManyRequests)
        return false;
    return !statesOutcome(status, body);
}

int retryAfterSecs(const QByteArray& header)
{
    bool ok = false;
    const qint64 secs = header.trimmed().toLongLong(&ok);
    // A date instead of seconds is not read: "later" says enough.
    if (!ok || secs < 0)
        return -1;
    return int(std::min<qint64>(secs, 24 * 3600));
}

} // namespace ServiceReply
} // namespace Orvanta
