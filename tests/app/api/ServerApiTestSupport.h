#pragma once

#include "FakeRestService.h"
#include "ServerApiTestAccess.h"
#include "api/ServerApi.h"
#include "api/ServerApi_p.h"
#include "core/Error.h"

#include <QJsonDocument>
#include <QList>
#include <QSignalSpy>

namespace OrvantaTest {

inline FakeRestService::Reply reply(int status, const QByteArray& body)
{
    FakeRestService::Reply r;
    r.status = status;
    r.body = body;
    return r;
}

inline FakeRestService::Reply silence()
{
    FakeRestService::Reply r;
    r.neverAnswer = true;
    return r;
}

// The error codes a spy on errorSignal or payoutError recorded, in order.
inline QList<int> errorCodes(const QSignalSpy& spy)
{
    QList<int> out;
    for (const auto& args : spy)
        out << int(args.at(0).value<Orvanta::Error>());
    return out;
}

inline QJsonObject jsonBody(const FakeRestService::Request& request)
{
    return QJsonDocument::fromJson(request.body).object();
}

} // namespace OrvantaTest
