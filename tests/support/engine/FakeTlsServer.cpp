#include "FakeTlsServer.h"

#include "WaitLimit.h"

#include <boost/asio/ssl/stream.hpp>

#include <openssl/ssl.h>

#include <cstdlib>
#include <fstream>

using boost::asio::ip::tcp;
namespace ssl = boost::asio::ssl;

TestCertificate TestCertificate::make(const std::string& folder, const std::string& name)
{
    TestCertificate made{folder + "/" + name + "-cert.pem", folder + "/" + name + "-key.pem"};
    const std::string command = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -sha256 -nodes"
                                " -days 2 -subj '/CN="
        + name + "' -addext 'subjectAltName=DNS:" + name
        + "'"
          " -keyout '"
        + made.keyFile + "' -out '" + made.certificateFile + "' 2>/dev/null";
    if (std::system(command.c_str()) != 0 || !std::ifstream(made.certificateFile))
        return TestCertificate{};
    return made;
}

struct FakeTlsServer::Session
{
    Session(tcp::socket socket, ssl::context& context)
        : stream(std::move(socket), context)
    {
    }

    ssl::stream<tcp::socket> stream;
    char buffer[4096];
    std::string received;
};

FakeTlsServer::FakeTlsServer(const TestCertificate& certificate, Mode mode)
    : m_mode(mode)
    , m_context(ssl::context::tls_server)
    , m_acceptor(m_io, tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), 0))
{
    if (certificate.valid()) {
        m_context.use_certificate_chain_file(certificate.certificateFile);
        m_context.use_private_key_file(certificate.keyFile, ssl::context::pem);
    }
    m_port = m_acceptor.local_endpoint().port();
    accept();
    m_thread = std::thread([this] { m_io.run(); });
}

FakeTlsServer::~FakeTlsServer()
{
    m_io.stop();
    m_thread.join();
    boost::system::error_code ignored;
    m_acceptor.close(ignored);
    for (const auto& session : m_sessions)
        session->stream.lowest_layer().close(ignored);
}

void FakeTlsServer::accept()
{
    m_acceptor.async_accept([this](const boost::system::error_code& error, tcp::socket socket) {
        if (error)
            return;
        auto session = std::make_shared<Session>(std::move(socket), m_context);
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_sessions.push_back(session);
            ++m_connections;
        }
        m_changed.notify_all();
        if (m_mode == Mode::Tls) {
            session->stream.async_handshake(
                ssl::stream_base::server, [this, session](const boost::system::error_code& error) {
                    std::unique_lock<std::mutex> lock(m_mutex);
                    if (error) {
                        ++m_handshakeFailures;
                    } else {
                        const char* name =
                            SSL_get_servername(session->stream.native_handle(), TLSEXT_NAMETYPE_host_name);
                        m_serverNames.push_back(name ? name : "");
                    }
                    lock.unlock();
                    m_changed.notify_all();
                    if (!error)
                        read(session);
                });
        }
        accept();
    });
}

void FakeTlsServer::read(const std::shared_ptr<Session>& session)
{
    session->stream.async_read_some(boost::asio::buffer(session->buffer),
                                    [this, session](const boost::system::error_code& error, size_t n) {
                                        session->received.append(session->buffer, n);
                                        const std::string& text = session->received;
                                        const size_t end = text.find("\r\n\r\n");
                                        bool complete = error.failed();
                                        if (end != std::string::npos) {
                                            size_t length = 0;
                                            const std::string name = "\r\nContent-Length: ";
                                            const size_t at = text.find(name);
                                            if (at != std::string::npos && at < end)
                                                length = std::strtoul(text.c_str() + at + name.size(), nullptr, 10);
                                            complete = complete || text.size() >= end + 4 + length;
                                        }
                                        if (!complete) {
                                            read(session);
                                            return;
                                        }
                                        {
                                            std::lock_guard<std::mutex> lock(m_mutex);
                                            if (!text.empty())
                                                m_requests.push_back(text);
                                        }
                                        m_changed.notify_all();
                                    });
}

std::vector<std::string> FakeTlsServer::requests() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_requests;
}

std::vector<std::string> FakeTlsServer::serverNames() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_serverNames;
}

size_t FakeTlsServer::connectionCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_connections;
}

size_t FakeTlsServer::handshakeFailures() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_handshakeFailures;
}

bool FakeTlsServer::waitForRequests(size_t count, std::chrono::milliseconds timeout) const
{
    return waitUntil(timeout, [&] { return m_requests.size() >= count; });
}

bool FakeTlsServer::waitForConnections(size_t count, std::chrono::milliseconds timeout) const
{
    return waitUntil(timeout, [&] { return m_connections >= count; });
}

bool FakeTlsServer::waitForHandshakeFailures(size_t count, std::chrono::milliseconds timeout) const
{
    return waitUntil(timeout, [&] { return m_handshakeFailures >= count; });
}

bool FakeTlsServer::waitUntil(std::chrono::milliseconds timeout, const std::function<bool()>& done) const
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, EngineTest::waitLimit(timeout), done);
}
