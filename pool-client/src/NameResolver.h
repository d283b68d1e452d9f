#pragma once

// Looks a server's name up on a thread of its own, so that no caller waits for a name server that
// does not answer. At most one lookup is in flight: a request made while one runs gets that
// lookup's answer. The lookup's thread is never joined; a cancelled lookup ends by itself and
// its answer goes nowhere.

#include <boost/asio/ip/tcp.hpp>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class NameResolver
{
public:
    using Endpoint = boost::asio::ip::tcp::endpoint;

    // The addresses of the name in the name server's order (at least one), or the failure's text.
    struct Resolution
    {
        std::vector<Endpoint> endpoints;
        std::string error;
    };

    // The addresses of (host, service) in the name server's order; throws on failure.
    using Lookup = std::function<std::vector<Endpoint>(const std::string& host, const std::string& service)>;
    // Runs on the lookup's thread (on the caller's when no thread can be made), while the
    // resolver's lock is held: it must only hand the answer on, never wait.
    using Answer = std::function<void(const Resolution& resolution)>;

    // `service` is a port number or a service name.
    NameResolver(const std::string& host, const std::string& service);
    ~NameResolver();

    NameResolver(const NameResolver&) = delete;
    NameResolver& operator=(const NameResolver&) = delete;

    // Replaces the system's lookup (tests); taken by the next lookup that starts.
    void setLookup(Lookup lookup);

    // The answer of the lookup in flight, or of a new one, goes to `answer` (replacing an earlier
    // request's). A placeholder name is answered at once, on the caller's thread, as a failure.
    void request(Answer answer);
    // No answer is given after this returns, until the next request.
    void cancel();

    // A name under the reserved "invalid" domain (the built-in placeholders): it never resolves, so
    // it is never looked up and no query about it reaches a name server.
    static bool isPlaceholder(const std::string& host);

    // The address-configured lookup of the operating system's resolver, over TCP.
    static std::vector<Endpoint> systemLookup(const std::string& host, const std::string& service);

private:
    struct Shared;
    static void run(const std::shared_ptr<Shared>& shared);

    // Shared with the lookup's thread, which may outlive this resolver.
    std::shared_ptr<Shared> m_shared;
};
