#include "FakePool.h"

#include "WaitLimit.h"

#include <boost/asio/buffers_iterator.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>

#include <deque>

using boost::asio::ip::tcp;

struct FakePool::Session
{
    explicit Session(boost::asio::io_context& io, size_t index)
        : socket(io)
        , index(index)
    {
    }

    tcp::socket socket;
    size_t index;
    boost::asio::streambuf input;
    std::deque<std::string> output;
    bool open = true;
};

FakePool::FakePool()
    : m_acceptor(m_io, tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), 0))
{
    m_port = m_acceptor.local_endpoint().port();
    accept();
    m_thread = std::thread([this] { m_io.run(); });
}

FakePool::~FakePool()
{
    m_io.stop();
    m_thread.join();
    boost::system::error_code ignored;
    m_acceptor.close(ignored);
    for (const auto& session : m_sessions)
        session->socket.close(ignored);
}

void FakePool::on(const std::string& method, Handler handler)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_handlers[method] = std::move(handler);
}

void FakePool::setSilent(bool silent)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_silent = silent;
}

std::string FakePool::resultLine(const std::string& id, JsonValue result)
{
    JsonValue answer(JsonValue::OBJECT);
    answer.set("id", JsonValue(id));
    answer.set("jsonrpc", JsonValue("2.0"));
    answer.set("error", JsonValue());
    answer.set("result", std::move(result));
    return answer.toString() + "\n";
}

std::string FakePool::errorLine(const std::string& id, int code, const std::string& message)
{
    JsonValue error(JsonValue::OBJECT);
    error.set("code", JsonValue(code));
    error.set("message", JsonValue(message));
    JsonValue answer(JsonValue::OBJECT);
    answer.set("id", JsonValue(id));
    answer.set("jsonrpc", JsonValue("2.0"));
    answer.set("error", std::move(error));
    answer.set("result", JsonValue());
    return answer.toString() + "\n";
}

void FakePool::reply(const Request& request, JsonValue result)
{
    send(request.connection, resultLine(request.id, std::move(result)));
}

void FakePool::replyError(const Request& request, int code, const std::string& message)
{
    send(request.connection, errorLine(request.id, code, message));
}

void FakePool::answer(const Request& request, const std::string& members)
{
    send(request.connection, "{\"id\":\"" + request.id + "\"," + members + "}\n");
}

void FakePool::send(const std::string& bytes)
{
    send(static_cast<size_t>(-1), bytes);
}

void FakePool::send(size_t connection, const std::string& bytes)
{
    boost::asio::post(m_io, [this, connection, bytes] {
        if (auto target = session(connection))
            write(target, bytes);
    });
}

void FakePool::notify(const std::string& method, JsonValue params)
{
    JsonValue message(JsonValue::OBJECT);
    message.set("jsonrpc", JsonValue("2.0"));
    message.set("method", JsonValue(method));
    message.set("params", std::move(params));
    sendLine(message.toString());
}

void FakePool::drop()
{
    boost::asio::post(m_io, [this] {
        if (auto target = session(static_cast<size_t>(-1)))
            close(target);
    });
}

std::vector<FakePool::Request> FakePool::requests() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_requests;
}

std::vector<FakePool::Request> FakePool::requests(const std::string& method) const
{
    std::vector<Request> found;
    for (auto& request : requests()) {
        if (request.method == method)
            found.push_back(std::move(request));
    }
    return found;
}

size_t FakePool::connectionCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_sessions.size();
}

size_t FakePool::closedCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_closed;
}

bool FakePool::waitUntil(std::chrono::milliseconds timeout, const std::function<bool()>& done) const
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, EngineTest::waitLimit(timeout), done);
}

bool FakePool::waitForRequests(size_t count, std::chrono::milliseconds timeout) const
{
    return waitUntil(timeout, [&] { return m_requests.size() >= count; });
}

bool FakePool::waitForConnections(size_t count, std::chrono::milliseconds timeout) const
{
    return waitUntil(timeout, [&] { return m_sessions.size() >= count; });
}

bool FakePool::waitForClosed(size_t count, std::chrono::milliseconds timeout) const
{
    return waitUntil(timeout, [&] { return m_closed >= count; });
}

std::shared_ptr<FakePool::Session> FakePool::session(size_t connection) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_sessions.empty())
        return nullptr;
    if (connection == static_cast<size_t>(-1))
        return m_sessions.back();
    return connection < m_sessions.size() ? m_sessions[connection] : nullptr;
}

void FakePool::accept()
{
    size_t index = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        index = m_sessions.size();
    }
    auto next = std::make_shared<Session>(m_io, index);
    m_acceptor.async_accept(next->socket, [this, next](const boost::system::error_code& error) {
        if (error)
            return;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_sessions.push_back(next);
        }
        m_changed.notify_all();
        read(next);
        accept();
    });
}

void FakePool::read(const std::shared_ptr<Session>& session)
{
    boost::asio::async_read_until(
        session->socket, session->input, '\n', [this, session](const boost::system::error_code& error, size_t bytes) {
            if (error) {
                close(session);
                return;
            }
            const auto data = session->input.data();
            std::string line(boost::asio::buffers_begin(data), boost::asio::buffers_begin(data) + (bytes - 1));
            session->input.consume(bytes);
            received(session, std::move(line));
            if (session->open)
                read(session);
        });
}

void FakePool::received(const std::shared_ptr<Session>& session, std::string line)
{
    Request request;
    request.connection = session->index;
    request.line = std::move(line);
    try {
        request.message = JsonValue::parse(request.line);
        if (request.message.isObject()) {
            if (request.message.get("method").isString())
                request.method = request.message.get("method").asString();
            if (request.message.get("id").isString())
                request.id = request.message.get("id").asString();
        }
    } catch (const std::exception&) {
        request.message = nullptr;
    }

    Handler handler;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_requests.push_back(request);
        const auto it = m_handlers.find(request.method);
        if (!m_silent && it != m_handlers.end())
            handler = it->second;
    }
    m_changed.notify_all();
    if (handler)
        handler(*this, request);
}

void FakePool::write(const std::shared_ptr<Session>& session, std::string bytes)
{
    if (!session->open)
        return;
    session->output.push_back(std::move(bytes));
    if (session->output.size() == 1)
        writeNext(session);
}

void FakePool::writeNext(const std::shared_ptr<Session>& session)
{
    boost::asio::async_write(session->socket, boost::asio::buffer(session->output.front()),
                             [this, session](const boost::system::error_code& error, size_t) {
                                 if (error || session->output.empty()) {
                                     close(session);
                                     return;
                                 }
                                 session->output.pop_front();
                                 if (!session->output.empty())
                                     writeNext(session);
                             });
}

void FakePool::close(const std::shared_ptr<Session>& session)
{
    if (!session->open)
        return;
    session->open = false;
    boost::system::error_code ignored;
    session->socket.shutdown(tcp::socket::shutdown_both, ignored);
    session->socket.close(ignored);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_closed;
    }
    m_changed.notify_all();
}
