#include "FakeNameServer.h"

#include "WaitLimit.h"

#include <boost/asio/ip/address.hpp>

#include <stdexcept>

FakeNameServer::~FakeNameServer()
{
    fail("the name server has gone");
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait(lock, [this] { return m_inside == 0; });
}

NameResolver::Lookup FakeNameServer::lookup()
{
    return [this](const std::string&, const std::string&) { return resolve(); };
}

void FakeNameServer::hang()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_mode = Mode::Hang;
}

void FakeNameServer::answer(const std::string& address, unsigned short port)
{
    answer({NameResolver::Endpoint(boost::asio::ip::make_address(address), port)});
}

void FakeNameServer::answer(const std::vector<NameResolver::Endpoint>& endpoints)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_mode = Mode::Answer;
        m_endpoints = endpoints;
    }
    m_changed.notify_all();
}

void FakeNameServer::fail(const std::string& text)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_mode = Mode::Fail;
        m_failure = text;
    }
    m_changed.notify_all();
}

size_t FakeNameServer::lookupCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lookups;
}

bool FakeNameServer::waitForLookups(size_t count, std::chrono::milliseconds timeout) const
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, EngineTest::waitLimit(timeout), [&] { return m_lookups >= count; });
}

std::vector<NameResolver::Endpoint> FakeNameServer::resolve()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    ++m_lookups;
    ++m_inside;
    m_changed.notify_all();
    m_changed.wait(lock, [this] { return m_mode != Mode::Hang; });
    --m_inside;
    m_changed.notify_all();
    if (m_mode == Mode::Fail)
        throw std::runtime_error(m_failure);
    return m_endpoints;
}
