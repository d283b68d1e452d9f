#pragma once

// A TLS server on 127.0.0.1 for the engine tests. It accepts connections, completes the
// handshake with its certificate, records the server name the client indicated and reads one
// HTTP request per connection (headers and a Content-Length body); it never answers. In the
// silent mode it accepts connections and does nothing else, like a peer that hangs.

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A certificate and its key made with the openssl command in a folder of its own.
struct TestCertificate
{
    std::string certificateFile;
    std::string keyFile;

    // A self-signed P-256 certificate (SHA-256) valid for the DNS name `name`; empty paths
    // when the openssl command failed.
    static TestCertificate make(const std::string& folder, const std::string& name);
    bool valid() const { return !certificateFile.empty(); }
};

class FakeTlsServer
{
public:
    enum class Mode { Tls, Silent };

    static constexpr std::chrono::milliseconds DefaultWait{5000};

    explicit FakeTlsServer(const TestCertificate& certificate, Mode mode = Mode::Tls);
    ~FakeTlsServer();

    FakeTlsServer(const FakeTlsServer&) = delete;
    FakeTlsServer& operator=(const FakeTlsServer&) = delete;

    unsigned short port() const { return m_port; }

    std::vector<std::string> requests() const;
    // Server names indicated by the clients, one per completed handshake.
    std::vector<std::string> serverNames() const;
    size_t connectionCount() const;
    size_t handshakeFailures() const;

    bool waitForRequests(size_t count, std::chrono::milliseconds timeout = DefaultWait) const;
    bool waitForConnections(size_t count, std::chrono::milliseconds timeout = DefaultWait) const;
    bool waitForHandshakeFailures(size_t count, std::chrono::milliseconds timeout = DefaultWait) const;

private:
    struct Session;

    void accept();
    void read(const std::shared_ptr<Session>& session);
    bool waitUntil(std::chrono::milliseconds timeout, const std::function<bool()>& done) const;

    Mode m_mode;
    boost::asio::io_context m_io;
    boost::asio::ssl::context m_context;
    boost::asio::ip::tcp::acceptor m_acceptor;
    unsigned short m_port = 0;
    std::thread m_thread;

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::vector<std::shared_ptr<Session>> m_sessions;
    std::vector<std::string> m_requests;
    std::vector<std::string> m_serverNames;
    size_t m_connections = 0;
    size_t m_handshakeFailures = 0;
};
