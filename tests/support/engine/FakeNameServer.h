#pragma once

// A name server for the pool connection's lookup: it answers with an address, fails, or keeps
// every lookup waiting until the test tells it what to answer. Lookups run on threads of the
// client's resolver; the destructor lets the waiting ones go and waits until none is inside.

#include "NameResolver.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

class FakeNameServer
{
public:
    FakeNameServer() = default;
    ~FakeNameServer();

    FakeNameServer(const FakeNameServer&) = delete;
    FakeNameServer& operator=(const FakeNameServer&) = delete;

    // The lookup to give the client; valid while this server lives.
    NameResolver::Lookup lookup();

    // What the waiting and the coming lookups get.
    void hang();
    void answer(const std::string& address, unsigned short port);
    // A name with several addresses, answered in this order.
    void answer(const std::vector<NameResolver::Endpoint>& endpoints);
    void fail(const std::string& text);

    // Lookups made so far.
    size_t lookupCount() const;
    bool waitForLookups(size_t count, std::chrono::milliseconds timeout = std::chrono::milliseconds(5000)) const;

private:
    enum class Mode { Hang, Answer, Fail };

    std::vector<NameResolver::Endpoint> resolve();

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    Mode m_mode = Mode::Hang;
    std::vector<NameResolver::Endpoint> m_endpoints;
    std::string m_failure;
    size_t m_lookups = 0;
    size_t m_inside = 0;
};
