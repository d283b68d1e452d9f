#include "PoolResolver.h"

#include <boost/asio/io_context.hpp>

#include <mutex>
#include <stdexcept>
#include <thread>

struct PoolResolver::Shared
{
    std::mutex mutex;
    const std::string host;
    const std::string service;
    Lookup lookup = &PoolResolver::systemLookup;
    Answer answer;
    bool inFlight = false;

    Shared(const std::string& host, const std::string& service)
        : host(host)
        , service(service)
    {
    }
};

PoolResolver::PoolResolver(const std::string& host, unsigned short port)
    : m_shared(std::make_shared<Shared>(host, std::to_string(port)))
{
}

PoolResolver::~PoolResolver()
{
    cancel();
}

void PoolResolver::setLookup(Lookup lookup)
{
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    m_shared->lookup = std::move(lookup);
}

void PoolResolver::request(Answer answer)
{
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    m_shared->answer = std::move(answer);
    if (m_shared->inFlight)
        return;
    try {
        std::thread(&PoolResolver::run, m_shared).detach();
    } catch (...) {
        m_shared->answer = nullptr;
        throw;
    }
    m_shared->inFlight = true;
}

void PoolResolver::cancel()
{
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    m_shared->answer = nullptr;
}

void PoolResolver::run(const std::shared_ptr<Shared>& shared)
{
    Lookup lookup;
    {
        std::lock_guard<std::mutex> lock(shared->mutex);
        lookup = shared->lookup;
    }
    Resolution resolution;
    try {
        const std::vector<Endpoint> endpoints = lookup(shared->host, shared->service);
        if (endpoints.empty())
            throw std::runtime_error("resolve: no address for " + shared->host);
        resolution.endpoint = endpoints.front();
    } catch (const std::exception& e) {
        resolution.error = e.what();
    }
    std::lock_guard<std::mutex> lock(shared->mutex);
    shared->inFlight = false;
    const Answer answer = std::move(shared->answer);
    shared->answer = nullptr;
    if (answer)
        answer(resolution);
}

std::vector<PoolResolver::Endpoint> PoolResolver::systemLookup(const std::string& host, const std::string& service)
{
    // A synchronous lookup runs on the calling thread: the I/O service starts no thread of its own.
    boost::asio::io_context io;
    boost::asio::ip::tcp::resolver resolver(io);
    const auto results = resolver.resolve(host, service, boost::asio::ip::tcp::resolver::address_configured);
    std::vector<Endpoint> endpoints;
    for (const auto& entry : results)
        endpoints.push_back(entry.endpoint());
    return endpoints;
}
