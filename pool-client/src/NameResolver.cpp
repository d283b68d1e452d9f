#include "NameResolver.h"

#include "ErrorTexts.h"

#include <boost/asio/io_context.hpp>

#include <algorithm>
#include <cctype>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>

struct NameResolver::Shared
{
    std::mutex mutex;
    const std::string host;
    const std::string service;
    Lookup lookup = &NameResolver::systemLookup;
    Answer answer;
    bool inFlight = false;

    Shared(const std::string& host, const std::string& service)
        : host(host)
        , service(service)
    {
    }
};

NameResolver::NameResolver(const std::string& host, const std::string& service)
    : m_shared(std::make_shared<Shared>(host, service))
{
}

NameResolver::~NameResolver()
{
    cancel();
}

void NameResolver::setLookup(Lookup lookup)
{
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    m_shared->lookup = std::move(lookup);
}

void NameResolver::request(Answer answer)
{
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    m_shared->answer = std::move(answer);
    if (m_shared->inFlight)
        return;
    if (isPlaceholder(m_shared->host)) {
        const Answer failed = std::move(m_shared->answer);
        m_shared->answer = nullptr;
        failed(Resolution{{}, "resolve: " + m_shared->host + " is a placeholder name that is never looked up"});
        return;
    }
    try {
        std::thread(&NameResolver::run, m_shared).detach();
    } catch (const std::system_error& e) {
        // No lookup without a thread: answered as a failed one, so the caller tries again later.
        // The system text in English, and what it nearly always means here.
        const bool limit = e.code() == std::errc::resource_unavailable_try_again;
        const Answer failed = std::move(m_shared->answer);
        m_shared->answer = nullptr;
        failed(Resolution{{},
                          std::string("resolve: no thread for the lookup")
                              + (limit ? ", the system's thread limit is reached or its memory short: " : ": ")
                              + englishWhat(e)});
        return;
    }
    m_shared->inFlight = true;
}

void NameResolver::cancel()
{
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    m_shared->answer = nullptr;
}

void NameResolver::run(const std::shared_ptr<Shared>& shared)
{
    Lookup lookup;
    {
        std::lock_guard<std::mutex> lock(shared->mutex);
        lookup = shared->lookup;
    }
    Resolution resolution;
    try {
        resolution.endpoints = lookup(shared->host, shared->service);
        if (resolution.endpoints.empty())
            throw std::runtime_error("resolve: no address for " + shared->host);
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

bool NameResolver::isPlaceholder(const std::string& host)
{
    std::string name = host;
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (!name.empty() && name.back() == '.')
        name.pop_back();
    static const std::string Domain = "invalid";
    if (name == Domain)
        return true;
    return name.size() > Domain.size() && name.compare(name.size() - Domain.size(), Domain.size(), Domain) == 0
        && name[name.size() - Domain.size() - 1] == '.';
}

std::vector<NameResolver::Endpoint> NameResolver::systemLookup(const std::string& host, const std::string& service)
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
