#pragma once

#include "api/ServerApi.h"
#include "api/ServerApi_p.h"

// The private state of the service client, for tests (the client names this class a friend).
class ServerApiTestAccess
{
public:
    static Orvanta::ServerApiPrivate* d() { return Orvanta::ServerApi::instance()->d.get(); }
};
