#pragma once

#include "NameResolver.h"
#include "hwinfo/src/NetworkService.h"

#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/stream.hpp>

#include <string>

namespace hwinfo {

// Sends one request over TLS and does not wait for the reply. The server must present a
// certificate that the system trusts and that is valid for the host name; the host name is
// also sent for virtual hosting (SNI).
class HTTPSService : public NetworkService
{
public:
    // `port` is a number or a service name; throws when TLS cannot be set up.
    explicit HTTPSService(std::string host, std::string port = "443");
    ~HTTPSService() override;

    // Throws the resolver's error ("resolve: ..."); a failed connect, handshake or write only
    // ends the exchange.
    void send(const std::string& request) override;

    // Replaces the operating system's name lookup; tests script a name server with it.
    void setNameLookup(NameResolver::Lookup lookup);

private:
    std::string m_port;
    boost::asio::ssl::context m_context;
    boost::asio::ssl::stream<boost::asio::ip::tcp::socket&> m_stream;
    // A stop ends the wait for the name; the lookup's thread ends by itself. Declared last, so
    // that it is destroyed first and no late answer reaches a service being destroyed.
    NameResolver m_resolver;
};

} // namespace hwinfo
