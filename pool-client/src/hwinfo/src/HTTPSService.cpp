#include "hwinfo/src/HTTPSService.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ssl/host_name_verification.hpp>
#include <boost/asio/write.hpp>
#include <boost/system/system_error.hpp>

#include <openssl/ssl.h>

#include <memory>
#include <stdexcept>

namespace hwinfo {

namespace ssl = boost::asio::ssl;
using boost::asio::ip::tcp;
using boost::system::error_code;

namespace {

bool isAddressLiteral(const std::string& host)
{
    error_code ec;
    boost::asio::ip::make_address(host, ec);
    return !ec;
}

// Verifies the server as an HTTPS client does: a chain to a trusted root and a certificate
// valid for the host name. Set up before the stream, which copies the settings.
ssl::context makeContext(const std::string& host)
{
    ssl::context context(ssl::context::tls_client);
    context.set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3);
    context.set_default_verify_paths();
    context.set_verify_mode(ssl::verify_peer);
    context.set_verify_callback(ssl::host_name_verification(host));
    return context;
}

} // namespace

HTTPSService::HTTPSService(std::string host, std::string port)
    : NetworkService(std::move(host))
    , m_port(std::move(port))
    , m_context(makeContext(m_host))
    , m_stream(m_socket, m_context)
    , m_resolver(m_host, m_port)
{
    // Server name indication, so that a server with several virtual hosts picks the right
    // certificate; it carries names only, never addresses.
    if (!m_host.empty() && !isAddressLiteral(m_host))
        SSL_set_tlsext_host_name(m_stream.native_handle(), m_host.c_str());
}

HTTPSService::~HTTPSService() = default;

void HTTPSService::setNameLookup(NameResolver::Lookup lookup)
{
    m_resolver.setLookup(std::move(lookup));
}

void HTTPSService::send(const std::string& request)
{
    // An empty name would resolve to this machine; it is no address of the service.
    if (m_host.empty())
        throw boost::system::system_error(boost::asio::error::host_not_found, "resolve");
    // Kept alive by the answer: an answer that comes after a stop has ended the wait lands here.
    struct Answered
    {
        bool done = false;
        NameResolver::Resolution resolution;
    };
    const auto answered = std::make_shared<Answered>();
    m_resolver.request([this, answered](const NameResolver::Resolution& found) {
        change([&] {
            answered->resolution = found;
            answered->done = true;
        });
    });
    if (!waitUnlessStopped([&] { return answered->done; }))
        return;
    if (answered->resolution.endpoints.empty())
        throw std::runtime_error(answered->resolution.error);
    const std::vector<tcp::endpoint>& endpoints = answered->resolution.endpoints;
    if (!restart())
        return;

    // The reply is not read: the exchange ends with the write.
    boost::asio::async_connect(m_socket, endpoints, [this, &request](const error_code& error, const tcp::endpoint&) {
        if (error)
            return;
        m_stream.async_handshake(ssl::stream_base::client, [this, &request](const error_code& error) {
            if (error)
                return;
            boost::asio::async_write(m_stream, boost::asio::buffer(request), [](const error_code&, std::size_t) {});
        });
    });
    m_io.run();
}

} // namespace hwinfo
