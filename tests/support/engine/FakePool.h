#pragma once

// A mining pool on 127.0.0.1 for the engine tests. It accepts any number of connections, reads
// lines, answers each request through a per-method handler and records every line it received.
// Tests can also push notifications, raw bytes (garbage, half lines, many lines in one segment,
// over-long lines), stay silent or drop the connection. Protocol fakes (CryptoNight, stratum)
// build on it by installing handlers.

#include "JsonValue.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class FakePool
{
public:
    // One received line. `message` is NIL when the line was not JSON; `method` and `id` are
    // empty when absent or not strings.
    struct Request
    {
        size_t connection = 0;
        std::string line;
        JsonValue message;
        std::string method;
        std::string id;
    };

    // Runs on the pool's own thread for each request whose method it is registered for.
    using Handler = std::function<void(FakePool& pool, const Request& request)>;

    static constexpr std::chrono::milliseconds DefaultWait{5000};

    FakePool();
    ~FakePool();

    FakePool(const FakePool&) = delete;
    FakePool& operator=(const FakePool&) = delete;

    std::string host() const { return "127.0.0.1"; }
    unsigned short port() const { return m_port; }

    // Handlers, by request method. A method without a handler gets no answer.
    void on(const std::string& method, Handler handler);
    // While silent the pool reads and records lines but answers nothing.
    void setSilent(bool silent);

    // Answers a request on the connection it came from.
    void reply(const Request& request, JsonValue result);
    void replyError(const Request& request, int code, const std::string& message);
    // Answers with members of any shape, given as JSON text after the id: `"error":"text"`.
    void answer(const Request& request, const std::string& members);
    static std::string resultLine(const std::string& id, JsonValue result);
    static std::string errorLine(const std::string& id, int code, const std::string& message);

    // Writes to the newest connection (or to `connection`, counted from 0 in accept order).
    // send() writes exactly the given bytes in one write; sendLine() adds the line feed.
    void send(const std::string& bytes);
    void send(size_t connection, const std::string& bytes);
    void sendLine(const std::string& line) { send(line + "\n"); }
    void notify(const std::string& method, JsonValue params);
    // Closes the newest connection from the pool's side.
    void drop();

    std::vector<Request> requests() const;
    std::vector<Request> requests(const std::string& method) const;
    size_t connectionCount() const;
    // Connections the client (or drop()) closed.
    size_t closedCount() const;

    bool waitForRequests(size_t count, std::chrono::milliseconds timeout = DefaultWait) const;
    bool waitForConnections(size_t count, std::chrono::milliseconds timeout = DefaultWait) const;
    bool waitForClosed(size_t count, std::chrono::milliseconds timeout = DefaultWait) const;

private:
    struct Session;

    void accept();
    void read(const std::shared_ptr<Session>& session);
    void write(const std::shared_ptr<Session>& session, std::string bytes);
    void writeNext(const std::shared_ptr<Session>& session);
    void close(const std::shared_ptr<Session>& session);
    void received(const std::shared_ptr<Session>& session, std::string line);
    std::shared_ptr<Session> session(size_t connection) const;
    bool waitUntil(std::chrono::milliseconds timeout, const std::function<bool()>& done) const;

    boost::asio::io_context m_io;
    boost::asio::ip::tcp::acceptor m_acceptor;
    unsigned short m_port = 0;
    std::thread m_thread;

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::map<std::string, Handler> m_handlers;
    bool m_silent = false;
    std::vector<Request> m_requests;
    std::vector<std::shared_ptr<Session>> m_sessions;
    size_t m_closed = 0;
};
