#pragma once

// An address on 127.0.0.1 that never answers a connect: its listening socket's queue is full
// (one connection of its own waits there unaccepted), so the system drops every further
// connection request instead of refusing it, as a host behind a dropping firewall does.

#include <string>

class UnansweringAddress
{
public:
    UnansweringAddress();
    ~UnansweringAddress();

    UnansweringAddress(const UnansweringAddress&) = delete;
    UnansweringAddress& operator=(const UnansweringAddress&) = delete;

    std::string host() const { return "127.0.0.1"; }
    unsigned short port() const { return m_port; }

private:
    int m_listener = -1;
    int m_filler = -1;
    unsigned short m_port = 0;
};
