#include "CommonClient.h"

#include "ErrorTexts.h"
#include "UnexpectedVariantException.h"

#include <boost/asio/bind_executor.hpp>
#include <boost/asio/buffers_iterator.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/write.hpp>
#include <spdlog/spdlog.h>

#include <stdexcept>

namespace {

// Set on a client thread, so that a stop can tell whether it runs there.
thread_local const CommonClient* currentClient = nullptr;

int64_t nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

CommonClient::CommonClient(const std::string& host, unsigned short port, const std::string& clientKind,
                           const std::string& version, std::shared_ptr<spdlog::logger> logger)
    : m_host(host)
    , m_port(port)
    , m_logger(std::move(logger))
    , m_lastAnswerTime(nowNs())
    , m_resolver(host, std::to_string(port))
    , m_clientKind(clientKind)
    , m_version(version)
    , m_connectTimeout(std::chrono::nanoseconds(DefaultConnectTimeout).count())
    , m_requestTimeout(std::chrono::nanoseconds(DefaultRequestTimeout).count())
{
}

CommonClient::~CommonClient()
{
    stop();
    if (m_clientThread.joinable())
        m_clientThread.join();
    m_resolver.cancel();
    releaseIo();
}

// ---- Lifecycle -------------------------------------------------------------------------------

void CommonClient::start(unsigned long cpuThreads, const std::vector<unsigned long>& gpuWorkers, bool verboseShares,
                         std::promise<void>& done)
{
    std::unique_lock<std::mutex> control(m_controlMutex);
    {
        std::lock_guard<std::mutex> lock(m_clientMutex);
        this->m_cpuThreads = cpuThreads;
        m_workerIds.assign(gpuWorkers.begin(), gpuWorkers.end());
        if (cpuThreads + gpuWorkers.size() == 0)
            throw std::runtime_error("No workers have been set\n");
        this->m_verboseShares = verboseShares;
    }
    {
        std::lock_guard<std::mutex> lock(m_clientMutex);
        if (m_state & ~Disconnected)
            throw std::runtime_error("Already running");
        m_state = Starting;
        m_errorStatus.clear();
    }
    // A thread of an earlier run was told to stop and ends by itself.
    if (m_clientThread.joinable())
        m_clientThread.join();

    // The handlers of an earlier run's lookup go with its I/O service: no answer may reach it.
    m_resolver.cancel();
    try {
        auto newService = std::make_unique<boost::asio::io_context>();
        auto newStrand = std::make_unique<boost::asio::io_context::strand>(*newService);
        {
            std::lock_guard<std::mutex> lock(m_requestMutex);
            releaseIo();
            m_ioService = std::move(newService);
            m_strand = std::move(newStrand);
        }
        m_ioWork = std::make_unique<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>>(
            m_ioService->get_executor());
        m_socket = std::make_unique<boost::asio::ip::tcp::socket>(*m_ioService);
        m_requestTimer = std::make_unique<boost::asio::steady_timer>(*m_ioService);
        m_requestTimerArmed = false;
        m_connectTimer = std::make_unique<boost::asio::steady_timer>(*m_ioService);
        m_readBuffer = std::make_unique<boost::asio::streambuf>(MaxLineLength + 1);
    } catch (const std::exception& e) {
        setState(Disconnected);
        m_logger->log(spdlog::source_loc{__FILE__, __LINE__, "start"}, spdlog::level::err,
                      "Error occured while starting client: {}", englishWhat(e));
        return;
    }

    m_stopping = false;
    try {
        m_clientThread = std::thread(&CommonClient::run, this, &done);
    } catch (...) {
        // No thread for the connection (the system's thread limit): left as a lost connection, so
        // that the coin starts it again at its pace instead of holding it "starting" for ever.
        setState(Disconnected);
        throw;
    }

    m_miner->setFailureCallback([this](const std::string&) { onWorkerFailure(); });
    try {
        m_miner->start(cpuThreads, gpuWorkers);
    } catch (const std::exception& e) {
        m_stopping = true;
        m_ioService->stop();
        m_clientThread.join();
        {
            std::lock_guard<std::mutex> lock(m_clientMutex);
            m_state = Stopped;
            // The miner status until the next start or stop: the coin shows why nothing mines.
            m_errorStatus = std::string("ERROR: ") + englishWhat(e);
        }
        m_logger->log(spdlog::source_loc{__FILE__, __LINE__, "start"}, spdlog::level::err,
                      "Error occured while starting client: {}", englishWhat(e));
        return;
    }

    setState(Connecting);
    m_logger->log(spdlog::source_loc{__FILE__, __LINE__, "start"}, spdlog::level::info, "Waiting connection ...");
    // The name server may take as long as it likes: the connect starts on the client thread once
    // the name is known.
    boost::asio::io_context::strand* strand = m_strand.get();
    m_resolver.request([this, strand](const NameResolver::Resolution& resolution) {
        boost::asio::post(*strand, [this, resolution] { onResolved(resolution); });
    });
}

void CommonClient::onResolved(const NameResolver::Resolution& resolution)
{
    if (resolution.endpoints.empty()) {
        m_logger->log(spdlog::source_loc{__FILE__, __LINE__, "start"}, spdlog::level::err,
                      "Error occured while starting client: {}", resolution.error);
        setConnectionError(resolution.error);
        stopOnClientThread();
        return;
    }
    m_endpoints = resolution.endpoints;
    m_nextEndpoint = 0;
    connect();
}

void CommonClient::stop()
{
    if (currentClient == this) {
        stopOnClientThread();
        return;
    }
    std::unique_lock<std::mutex> control(m_controlMutex);
    bool stopped = false;
    {
        std::lock_guard<std::mutex> lock(m_clientMutex);
        stopped = m_state == Stopped;
    }
    if (stopped) {
        // The thread of a connection that ended on an unexpected job variant ends by itself.
        if (m_clientThread.joinable())
            m_clientThread.join();
        std::lock_guard<std::mutex> lock(m_clientMutex);
        m_errorStatus.clear();
        m_loginRefusal.clear();
        m_connectionError.clear();
        return;
    }

    m_resolver.cancel();
    m_miner->stop();
    m_stopping = true;
    if (m_ioService)
        m_ioService->stop();
    if (m_clientThread.joinable())
        m_clientThread.join();
    // The client thread has ended: its I/O objects are ours now.
    closeSocket();
    m_stopping = false;
    m_acceptedCount = 0;
    m_rejectedCount = 0;
    resetRequests();
    std::lock_guard<std::mutex> lock(m_clientMutex);
    m_state = Stopped;
    m_errorStatus.clear();
    m_loginRefusal.clear();
    m_connectionError.clear();
}

bool CommonClient::lockControlFromClientThread(std::unique_lock<std::mutex>& lock)
{
    // A stop from another thread holds controlMutex while it waits for this thread to end; it
    // sets `stopping` before that wait, so this thread gives way instead of waiting for it.
    while (!lock.try_lock()) {
        if (m_stopping)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return !m_stopping;
}

void CommonClient::stopOnClientThread()
{
    std::unique_lock<std::mutex> control(m_controlMutex, std::defer_lock);
    if (!lockControlFromClientThread(control))
        return;
    m_miner->stop();
    m_stopping = true;
    m_ioService->stop();
    closeSocket();
    resetRequests();
    setState(Disconnected);
}

void CommonClient::endWithError(const std::exception& error)
{
    // Reconnecting would only fetch the same job again: stop mining and show the error instead.
    m_logger->error("Stopping client: {}", error.what());
    std::unique_lock<std::mutex> control(m_controlMutex, std::defer_lock);
    const bool own = lockControlFromClientThread(control);
    if (own) {
        m_miner->stop();
        m_stopping = true;
        m_ioService->stop();
        closeSocket();
        resetRequests();
    }
    std::lock_guard<std::mutex> lock(m_clientMutex);
    m_errorStatus = std::string("ERROR: ") + error.what();
    if (own)
        m_state = Stopped;
}

void CommonClient::onWorkerFailure()
{
    // The stop waits for the miner's workers, the failed one among them: it runs on the client
    // thread, never on the worker's.
    std::lock_guard<std::mutex> lock(m_requestMutex);
    if (m_strand)
        boost::asio::post(*m_strand, [this] { stopOnClientThread(); });
}

void CommonClient::run(std::promise<void>* done)
{
    currentClient = this;
    for (;;) {
        try {
            while (!m_stopping) {
                // A stop from another thread sets `stopping` before it stops the service: look
                // at the flag again after making the service runnable, or run_one would wait
                // for ever behind the work guard.
                if (m_ioService->stopped()) {
                    m_ioService->restart();
                    continue;
                }
                m_ioService->run_one();
            }
            break;
        } catch (const UnexpectedVariantException& e) {
            endWithError(e);
            done->set_exception(std::make_exception_ptr(e));
            return;
        } catch (const std::exception& e) {
            // Nothing but a protocol fault reaches here; end the connection rather than the process.
            m_logger->error("Connection ended: {}", englishWhat(e));
            stopOnClientThread();
        }
    }
    if (m_ioService->stopped())
        m_ioService->restart();
    done->set_value();
}

void CommonClient::releaseIo()
{
    m_readBuffer.reset();
    m_requestTimer.reset();
    m_connectTimer.reset();
    m_socket.reset();
    m_strand.reset();
    m_ioWork.reset();
    m_ioService.reset();
}

void CommonClient::closeSocket()
{
    m_connected = false;
    boost::system::error_code ignored;
    if (m_requestTimer)
        m_requestTimer->cancel(ignored);
    if (m_connectTimer)
        m_connectTimer->cancel(ignored);
    if (m_socket) {
        m_socket->shutdown(boost::asio::ip::tcp::socket::shutdown_both, ignored);
        m_socket->close(ignored);
    }
}

void CommonClient::resetRequests()
{
    m_writeQueue.clear();
    std::lock_guard<std::mutex> lock(m_requestMutex);
    m_requestCounter = 0;
    m_requestMethods.clear();
    m_requestTimes.clear();
}

void CommonClient::setState(int32_t newState)
{
    std::lock_guard<std::mutex> lock(m_clientMutex);
    m_state = newState;
}

// ---- What the coin reads ---------------------------------------------------------------------

void CommonClient::processAuthorizeAnswer(const JsonValue& message)
{
    if (message.hasMember("error") && !message.get("error").isNil()) {
        loginRefused(errorText(message.get("error")));
        return;
    }
    // An answer of false is a refusal too, whatever the error member says.
    const JsonValue& result = message.get("result");
    if (!result.isBool() || !result.asBool()) {
        loginRefused("result " + result.toString());
        return;
    }
    if (m_logger && m_logger->should_log(spdlog::level::info)) {
        m_logger->info("Login successful");
    }
    loginAccepted();
}

unsigned long CommonClient::recommendedThreads()
{
    std::lock_guard<std::mutex> lock(m_controlMutex);
    return std::thread::hardware_concurrency();
}

std::string CommonClient::stateName(int32_t state)
{
    switch (state) {
    case Stopped: return "stopped";
    case Starting: return "starting";
    case Running: return "running";
    case Connecting: return "connecting";
    case Disconnected: return "disconnected";
    default: return std::string();
    }
}

std::string CommonClient::state()
{
    std::lock_guard<std::mutex> lock(m_clientMutex);
    return stateName(m_state);
}

uint64_t CommonClient::difficulty()
{
    return m_miner->difficulty();
}

float CommonClient::hashrate()
{
    return m_miner->hashrate();
}

float CommonClient::workersHashrate()
{
    float sum = 0;
    for (const float rate : m_miner->hashrates())
        sum += rate;
    return sum;
}

float CommonClient::workerHashrate(uint64_t deviceIndex)
{
    const std::vector<float> rates = m_miner->hashrates();
    std::lock_guard<std::mutex> lock(m_clientMutex);
    for (size_t i = 0; i < m_workerIds.size(); ++i) {
        if (m_workerIds[i] == deviceIndex)
            return i < rates.size() ? rates[i] : 0.0f;
    }
    return 0;
}

std::pair<uint64_t, std::string> CommonClient::minerStatus()
{
    std::string text = m_miner->status();
    std::lock_guard<std::mutex> lock(m_clientMutex);
    if (!m_errorStatus.empty())
        text = m_errorStatus;
    else if (text == "stopped" && m_cpuThreads != 0 && (m_state & ~Disconnected))
        text = "starting";
    return {m_cpuThreads, text};
}

std::pair<std::vector<uint64_t>, std::vector<std::string>> CommonClient::workerStatuses()
{
    std::vector<std::string> texts = m_miner->workerStatuses();
    std::lock_guard<std::mutex> lock(m_clientMutex);
    if (!m_errorStatus.empty())
        texts.assign(m_workerIds.size(), m_errorStatus);
    else if (texts.size() != m_workerIds.size())
        texts.assign(m_workerIds.size(), (m_state & ~Disconnected) ? "starting" : "stopped");
    return {m_workerIds, texts};
}

int32_t CommonClient::acceptedShares()
{
    return m_acceptedCount;
}

int32_t CommonClient::rejectedShares()
{
    return m_rejectedCount;
}

std::string CommonClient::lastError()
{
    std::lock_guard<std::mutex> lock(m_clientMutex);
    return m_loginRefusal;
}

std::string CommonClient::connectionError()
{
    std::lock_guard<std::mutex> lock(m_clientMutex);
    return m_connectionError;
}

void CommonClient::setConnectionError(const std::string& reason)
{
    std::lock_guard<std::mutex> lock(m_clientMutex);
    m_connectionError = reason;
}

int64_t CommonClient::secondsSinceLastShare()
{
    if (m_acceptedCount == 0 && m_rejectedCount == 0)
        return -1;
    return (nowNs() - m_lastAnswerTime) / 1000000000LL;
}

void CommonClient::setRequestTimeout(std::chrono::nanoseconds timeout)
{
    m_requestTimeout = timeout.count();
}

void CommonClient::setConnectTimeout(std::chrono::nanoseconds timeout)
{
    m_connectTimeout = timeout.count();
}

void CommonClient::setNameLookup(NameResolver::Lookup lookup)
{
    m_resolver.setLookup(std::move(lookup));
}

// ---- Transport -------------------------------------------------------------------------------

std::string CommonClient::userAgent() const
{
    return std::string("OrvantaX") + "Deb" + "-" + m_clientKind + "/" + m_version;
}

std::string CommonClient::sendRequest(const std::string& method, JsonValue params)
{
    return queueRequest(method, std::move(params), nullptr);
}

std::string CommonClient::sendShareRequest(const std::string& method, JsonValue params, const std::string& difficulty)
{
    return queueRequest(method, std::move(params), &difficulty);
}

std::string CommonClient::queueRequest(const std::string& method, JsonValue params, const std::string* difficulty)
{
    std::lock_guard<std::mutex> lock(m_requestMutex);
    std::string id = std::to_string(++m_requestCounter);
    m_requestMethods[id] = method;
    if (difficulty)
        m_pendingDifficulties[id] = *difficulty;

    JsonValue request(JsonValue::OBJECT);
    request.set("id", JsonValue(id));
    request.set("jsonrpc", JsonValue("2.0"));
    request.set("method", JsonValue(method));
    request.set("params", std::move(params));
    std::string line = request.toString();
    line.push_back('\n');
    // Without a started connection there is nothing to write to; the line is dropped.
    if (m_strand)
        boost::asio::post(*m_strand, [this, line = std::move(line), id]() mutable { queueLine(std::move(line), id); });
    return id;
}

void CommonClient::connect()
{
    m_endpoint = m_endpoints.at(m_nextEndpoint++);
    m_connected = false;
    ++m_connectAttempt;
    m_connectTimedOut = false;
    boost::system::error_code error;
    // The socket of an address that failed is opened again, perhaps for another family.
    m_socket->close(error);
    m_socket->open(m_endpoint.protocol(), error);
    if (!error)
        m_socket->non_blocking(true, error);
    if (error) {
        onConnect(error);
        return;
    }
    m_socket->async_connect(
        m_endpoint,
        boost::asio::bind_executor(*m_strand, [this](const boost::system::error_code& e) { onConnect(e); }));
    // The last address waits for the system's own time-out: there is nothing else to try.
    if (m_nextEndpoint < m_endpoints.size()) {
        const uint64_t attempt = m_connectAttempt;
        m_connectTimer->expires_after(std::chrono::nanoseconds(m_connectTimeout.load()));
        m_connectTimer->async_wait(boost::asio::bind_executor(
            *m_strand, [this, attempt](const boost::system::error_code& e) { onConnectTimer(e, attempt); }));
    }
}

void CommonClient::onConnectTimer(const boost::system::error_code& error, uint64_t attempt)
{
    // A cancelled timer, or one that fired after its connect completed, ends nothing.
    if (error == boost::asio::error::operation_aborted || attempt != m_connectAttempt)
        return;
    m_connectTimedOut = true;
    boost::system::error_code ignored;
    // The pending connect completes as aborted, and onConnect moves on.
    m_socket->close(ignored);
}

void CommonClient::onConnect(const boost::system::error_code& result)
{
    // After its time-out closed the socket, the attempt counts as timed out whatever completed.
    const boost::system::error_code error = m_connectTimedOut ? boost::asio::error::timed_out : result;
    boost::system::error_code ignored;
    m_connectTimer->cancel(ignored);
    ++m_connectAttempt;
    {
        std::lock_guard<std::mutex> lock(m_requestMutex);
        m_requestCounter = 0;
    }
    if (error && m_nextEndpoint < m_endpoints.size()) {
        // Round-robin names and an IPv6 address without a route: the name's next address may work.
        m_logger->warn("Cannot connect to {}:{} at {}: {}; trying the next address", m_host, m_port,
                       m_endpoint.address().to_string(), englishErrorText(error));
        connect();
        return;
    }
    if (error) {
        const std::string reason =
            "Cannot connect to " + m_host + ":" + std::to_string(m_port) + ": " + englishErrorText(error);
        m_logger->warn("{}", reason);
        setConnectionError(reason);
        stopOnClientThread();
        return;
    }
    setConnectionError(std::string());
    setState(Running);
    m_connected = true;
    m_login = Login::Pending;
    m_heldJob.reset();
    armRead();
    onConnected();
}

void CommonClient::armRead()
{
    boost::asio::async_read_until(
        *m_socket, *m_readBuffer, '\n',
        boost::asio::bind_executor(
            *m_strand, [this](const boost::system::error_code& error, size_t bytes) { onRead(error, bytes); }));
}

void CommonClient::onRead(const boost::system::error_code& error, size_t bytes)
{
    if (error) {
        if (error == boost::asio::error::not_found)
            m_logger->warn("Connection lost: the pool sent a line longer than {} bytes", MaxLineLength);
        else
            m_logger->warn("Connection lost: {}", englishErrorText(error));
        stopOnClientThread();
        return;
    }
    const auto data = m_readBuffer->data();
    std::string line(boost::asio::buffers_begin(data), boost::asio::buffers_begin(data) + (bytes - 1));
    m_readBuffer->consume(bytes);

    if (!line.empty()) {
        try {
            handleLine(line);
        } catch (const UnexpectedVariantException& e) {
            throw UnexpectedVariantException(e);
        } catch (const std::exception& e) {
            m_logger->warn("Dropped a pool message: {}", e.what());
        }
    }
    // A refused login ended the connection: nothing more is read from it.
    if (m_stopping)
        return;
    armRead();
}

void CommonClient::handleLine(const std::string& line)
{
    const JsonValue message = JsonValue::parse(line);
    if (!message.isObject())
        throw std::runtime_error("!data.isObject()");
    if (!message.hasMember("id") || message.get("id").isNil()) {
        processNotification(message);
        return;
    }
    const std::string& id = message.get("id").asString();
    std::string method;
    {
        std::lock_guard<std::mutex> lock(m_requestMutex);
        const auto it = m_requestMethods.find(id);
        if (it == m_requestMethods.end())
            return;
        method = it->second;
    }
    processResponse(id, method, message);
    std::lock_guard<std::mutex> lock(m_requestMutex);
    m_requestMethods.erase(id);
    m_requestTimes.erase(id);
}

void CommonClient::queueLine(std::string line, std::string id)
{
    if (!m_connected) {
        // A share of the last connection's job, found while this one is not up: the pool would
        // not take it, and writing it would end the attempt.
        std::string method;
        {
            std::lock_guard<std::mutex> lock(m_requestMutex);
            const auto it = m_requestMethods.find(id);
            if (it != m_requestMethods.end()) {
                method = it->second;
                m_requestMethods.erase(it);
            }
            m_pendingDifficulties.erase(id);
        }
        m_logger->warn("Dropped a \"{}\" request: the pool connection is not up yet", method);
        return;
    }
    m_writeQueue.emplace_back(std::move(line), std::move(id));
    if (m_writeQueue.size() == 1)
        startWrite();
}

void CommonClient::startWrite()
{
    {
        std::lock_guard<std::mutex> lock(m_requestMutex);
        m_requestTimes[m_writeQueue.front().second] = nowNs();
    }
    armRequestTimer();
    boost::asio::async_write(
        *m_socket, boost::asio::buffer(m_writeQueue.front().first),
        boost::asio::bind_executor(*m_strand,
                                   [this](const boost::system::error_code& error, size_t) { onWrite(error); }));
}

void CommonClient::onWrite(const boost::system::error_code& error)
{
    if (!m_writeQueue.empty())
        m_writeQueue.pop_front();
    if (error) {
        m_logger->warn("Connection lost: {}", englishErrorText(error));
        stopOnClientThread();
        return;
    }
    if (!m_writeQueue.empty())
        startWrite();
}

bool CommonClient::oldestRequestTime(int64_t& oldest)
{
    std::lock_guard<std::mutex> lock(m_requestMutex);
    if (m_requestTimes.empty())
        return false;
    oldest = m_requestTimes.begin()->second;
    for (const auto& entry : m_requestTimes)
        oldest = std::min(oldest, entry.second);
    return true;
}

void CommonClient::armRequestTimer()
{
    // The timer runs on the client's own strand, so a pool that never answers times out even
    // when nothing else wakes the client thread.
    int64_t oldest = 0;
    if (m_requestTimerArmed || !oldestRequestTime(oldest))
        return;
    m_requestTimerArmed = true;
    m_requestTimer->expires_at(Clock::time_point(std::chrono::nanoseconds(oldest + m_requestTimeout)));
    m_requestTimer->async_wait(boost::asio::bind_executor(
        *m_strand, [this](const boost::system::error_code& error) { onRequestTimer(error); }));
}

void CommonClient::onRequestTimer(const boost::system::error_code& error)
{
    m_requestTimerArmed = false;
    if (error == boost::asio::error::operation_aborted)
        return;
    int64_t oldest = 0;
    if (!oldestRequestTime(oldest))
        return;
    if (nowNs() - oldest >= m_requestTimeout) {
        {
            std::lock_guard<std::mutex> lock(m_requestMutex);
            m_requestTimes.clear();
        }
        m_logger->warn("No answer from the pool for {} s, disconnecting", m_requestTimeout / 1000000000LL);
        stopOnClientThread();
        return;
    }
    armRequestTimer();
}

void CommonClient::offerJob(JobMap job)
{
    switch (m_login) {
    case Login::Accepted: m_miner->setJobTemplate(job); return;
    case Login::Pending: m_heldJob = std::move(job); return;
    case Login::Refused: m_logger->warn("Job ignored: the pool refused the login"); return;
    }
}

void CommonClient::loginAccepted()
{
    m_login = Login::Accepted;
    {
        std::lock_guard<std::mutex> lock(m_clientMutex);
        m_loginRefusal.clear();
    }
    std::optional<JobMap> job = std::move(m_heldJob);
    m_heldJob.reset();
    if (job)
        m_miner->setJobTemplate(*job);
}

void CommonClient::loginRefused(const std::string& reason)
{
    m_login = Login::Refused;
    m_heldJob.reset();
    m_repeats.log(*m_logger, spdlog::level::err, "Login refused: " + reason);
    {
        std::lock_guard<std::mutex> lock(m_clientMutex);
        m_loginRefusal = reason;
    }
    stopOnClientThread();
}

std::string CommonClient::errorText(const JsonValue& error)
{
    const JsonValue& text = error.isObject() ? error.get("message") : error;
    return text.isString() ? text.asString() : text.toString();
}

void CommonClient::processSubmitResponse(const JsonValue& message, const std::string& id)
{
    m_lastAnswerTime = nowNs();
    const JsonValue& error = message.get("error");
    std::string difficulty;
    bool known = false;
    {
        std::lock_guard<std::mutex> lock(m_requestMutex);
        const auto it = m_pendingDifficulties.find(id);
        if (it != m_pendingDifficulties.end()) {
            difficulty = it->second;
            known = true;
            m_pendingDifficulties.erase(it);
        }
    }
    if (!error.isNil()) {
        if (m_verboseShares && m_logger->should_log(spdlog::level::err)) {
            m_logger->log(spdlog::source_loc{__FILE__, __LINE__, "processSubmitResponse"}, spdlog::level::err,
                          "Share Rejected, {}", errorText(error));
        }
        ++m_rejectedCount;
        return;
    }
    if (m_verboseShares && known)
        m_logger->log(spdlog::source_loc{__FILE__, __LINE__, "processSubmitResponse"}, spdlog::level::info,
                      "Share Accepted! (diff={})", difficulty);
    else
        m_logger->log(spdlog::source_loc{__FILE__, __LINE__, "processSubmitResponse"}, spdlog::level::info,
                      "Share Accepted!");
    ++m_acceptedCount;
}
