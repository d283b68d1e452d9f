#include "CommonClient.h"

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
    : host(host)
    , port(port)
    , logger(std::move(logger))
    , lastAnswerTime(nowNs())
    , clientKind(clientKind)
    , version(version)
    , requestTimeout(std::chrono::nanoseconds(DefaultRequestTimeout).count())
{
}

CommonClient::~CommonClient()
{
    stop();
    if (clientThread.joinable())
        clientThread.join();
    releaseIo();
}

// ---- Lifecycle -------------------------------------------------------------------------------

void CommonClient::start(unsigned long cpuThreads, const std::vector<unsigned long>& gpuWorkers, bool verboseShares,
                         std::promise<void>& done)
{
    std::unique_lock<std::mutex> control(controlMutex);
    {
        std::lock_guard<std::mutex> lock(clientMutex);
        this->cpuThreads = cpuThreads;
        workerIds.assign(gpuWorkers.begin(), gpuWorkers.end());
        if (cpuThreads + gpuWorkers.size() == 0)
            throw std::runtime_error("No workers have been set\n");
        this->verboseShares = verboseShares;
    }
    {
        std::lock_guard<std::mutex> lock(clientMutex);
        if (state_ & ~Disconnected)
            throw std::runtime_error("Already running");
        state_ = Starting;
        errorStatus.clear();
    }
    // A thread of an earlier run was told to stop and ends by itself.
    if (clientThread.joinable())
        clientThread.join();

    try {
        auto newService = std::make_unique<boost::asio::io_context>();
        auto newStrand = std::make_unique<boost::asio::io_context::strand>(*newService);
        {
            std::lock_guard<std::mutex> lock(requestMutex);
            releaseIo();
            ioService = std::move(newService);
            strand = std::move(newStrand);
        }
        ioWork = std::make_unique<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>>(
            ioService->get_executor());
        socket = std::make_unique<boost::asio::ip::tcp::socket>(*ioService);
        requestTimer = std::make_unique<boost::asio::steady_timer>(*ioService);
        requestTimerArmed = false;
        readBuffer = std::make_unique<boost::asio::streambuf>(MaxLineLength + 1);

        boost::asio::ip::tcp::resolver resolver(*ioService);
        const auto results =
            resolver.resolve(host, std::to_string(port), boost::asio::ip::tcp::resolver::address_configured);
        if (results.empty())
            throw std::runtime_error("resolve: no address for " + host);
        endpoint = results.begin()->endpoint();
    } catch (const std::exception& e) {
        setState(Disconnected);
        logger->log(spdlog::source_loc{__FILE__, __LINE__, "start"}, spdlog::level::err,
                    "Error occured while starting client: {}", e.what());
        return;
    }

    stopping = false;
    clientThread = std::thread(&CommonClient::run, this, &done);

    miner->setFailureCallback([this](const std::string&) { onWorkerFailure(); });
    try {
        miner->start(cpuThreads, gpuWorkers);
    } catch (const std::exception& e) {
        stopping = true;
        ioService->stop();
        clientThread.join();
        setState(Stopped);
        logger->log(spdlog::source_loc{__FILE__, __LINE__, "start"}, spdlog::level::err,
                    "Error occured while starting client: {}", e.what());
        return;
    }

    setState(Connecting);
    logger->log(spdlog::source_loc{__FILE__, __LINE__, "start"}, spdlog::level::info, "Waiting connection ...");
    boost::asio::post(*strand, [this] { connect(); });
}

void CommonClient::stop()
{
    if (currentClient == this) {
        stopOnClientThread();
        return;
    }
    std::unique_lock<std::mutex> control(controlMutex);
    bool stopped = false;
    {
        std::lock_guard<std::mutex> lock(clientMutex);
        stopped = state_ == Stopped;
    }
    if (stopped) {
        // The thread of a connection that ended on an unexpected job variant ends by itself.
        if (clientThread.joinable())
            clientThread.join();
        std::lock_guard<std::mutex> lock(clientMutex);
        errorStatus.clear();
        return;
    }

    miner->stop();
    stopping = true;
    if (ioService)
        ioService->stop();
    if (clientThread.joinable())
        clientThread.join();
    // The client thread has ended: its I/O objects are ours now.
    closeSocket();
    stopping = false;
    acceptedCount = 0;
    rejectedCount = 0;
    resetRequests();
    std::lock_guard<std::mutex> lock(clientMutex);
    state_ = Stopped;
    errorStatus.clear();
}

bool CommonClient::lockControlFromClientThread(std::unique_lock<std::mutex>& lock)
{
    // A stop from another thread holds controlMutex while it waits for this thread to end; it
    // sets `stopping` before that wait, so this thread gives way instead of waiting for it.
    while (!lock.try_lock()) {
        if (stopping)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return !stopping;
}

void CommonClient::stopOnClientThread()
{
    std::unique_lock<std::mutex> control(controlMutex, std::defer_lock);
    if (!lockControlFromClientThread(control))
        return;
    miner->stop();
    stopping = true;
    ioService->stop();
    closeSocket();
    resetRequests();
    setState(Disconnected);
}

void CommonClient::endWithError(const std::exception& error)
{
    // Reconnecting would only fetch the same job again: stop mining and show the error instead.
    logger->error("Stopping client: {}", error.what());
    std::unique_lock<std::mutex> control(controlMutex, std::defer_lock);
    const bool own = lockControlFromClientThread(control);
    if (own) {
        miner->stop();
        stopping = true;
        ioService->stop();
        closeSocket();
        resetRequests();
    }
    std::lock_guard<std::mutex> lock(clientMutex);
    errorStatus = std::string("ERROR: ") + error.what();
    if (own)
        state_ = Stopped;
}

void CommonClient::onWorkerFailure()
{
    // The stop waits for the miner's workers, the failed one among them: it runs on the client
    // thread, never on the worker's.
    std::lock_guard<std::mutex> lock(requestMutex);
    if (strand)
        boost::asio::post(*strand, [this] { stopOnClientThread(); });
}

void CommonClient::run(std::promise<void>* done)
{
    currentClient = this;
    for (;;) {
        try {
            while (!stopping) {
                // A stop from another thread sets `stopping` before it stops the service: look
                // at the flag again after making the service runnable, or run_one would wait
                // for ever behind the work guard.
                if (ioService->stopped()) {
                    ioService->restart();
                    continue;
                }
                ioService->run_one();
            }
            break;
        } catch (const UnexpectedVariantException& e) {
            endWithError(e);
            done->set_exception(std::make_exception_ptr(e));
            return;
        } catch (const std::exception& e) {
            // Nothing but a protocol fault reaches here; end the connection rather than the process.
            logger->error("Connection ended: {}", e.what());
            stopOnClientThread();
        }
    }
    if (ioService->stopped())
        ioService->restart();
    done->set_value();
}

void CommonClient::releaseIo()
{
    readBuffer.reset();
    requestTimer.reset();
    socket.reset();
    strand.reset();
    ioWork.reset();
    ioService.reset();
}

void CommonClient::closeSocket()
{
    boost::system::error_code ignored;
    if (requestTimer)
        requestTimer->cancel(ignored);
    if (socket) {
        socket->shutdown(boost::asio::ip::tcp::socket::shutdown_both, ignored);
        socket->close(ignored);
    }
}

void CommonClient::resetRequests()
{
    writeQueue.clear();
    std::lock_guard<std::mutex> lock(requestMutex);
    requestCounter = 0;
    requestMethods.clear();
    requestTimes.clear();
}

void CommonClient::setState(int32_t newState)
{
    std::lock_guard<std::mutex> lock(clientMutex);
    state_ = newState;
}

// ---- What the coin reads ---------------------------------------------------------------------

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
    std::lock_guard<std::mutex> lock(clientMutex);
    return stateName(state_);
}

uint64_t CommonClient::difficulty()
{
    return miner->difficulty();
}

float CommonClient::hashrate()
{
    return miner->hashrate();
}

float CommonClient::workersHashrate()
{
    float sum = 0;
    for (const float rate : miner->hashrates())
        sum += rate;
    return sum;
}

float CommonClient::workerHashrate(uint64_t deviceIndex)
{
    const std::vector<float> rates = miner->hashrates();
    std::lock_guard<std::mutex> lock(clientMutex);
    for (size_t i = 0; i < workerIds.size(); ++i) {
        if (workerIds[i] == deviceIndex)
            return i < rates.size() ? rates[i] : 0.0f;
    }
    return 0;
}

std::pair<uint64_t, std::string> CommonClient::minerStatus()
{
    std::string text = miner->status();
    std::lock_guard<std::mutex> lock(clientMutex);
    if (!errorStatus.empty())
        text = errorStatus;
    else if (text == "stopped" && cpuThreads != 0 && (state_ & ~Disconnected))
        text = "starting";
    return {cpuThreads, text};
}

std::pair<std::vector<uint64_t>, std::vector<std::string>> CommonClient::workerStatuses()
{
    std::vector<std::string> texts = miner->workerStatuses();
    std::lock_guard<std::mutex> lock(clientMutex);
    if (!errorStatus.empty())
        texts.assign(workerIds.size(), errorStatus);
    else if (texts.size() != workerIds.size())
        texts.assign(workerIds.size(), (state_ & ~Disconnected) ? "starting" : "stopped");
    return {workerIds, texts};
}

int32_t CommonClient::acceptedShares()
{
    return acceptedCount;
}

int32_t CommonClient::rejectedShares()
{
    return rejectedCount;
}

std::string CommonClient::lastError()
{
    return std::string();
}

int64_t CommonClient::secondsSinceLastShare()
{
    if (acceptedCount == 0 && rejectedCount == 0)
        return -1;
    return (nowNs() - lastAnswerTime) / 1000000000LL;
}

void CommonClient::setRequestTimeout(std::chrono::nanoseconds timeout)
{
    requestTimeout = timeout.count();
}

// ---- Transport -------------------------------------------------------------------------------

std::string CommonClient::userAgent() const
{
    return std::string("OrvantaX") + "Deb" + "-" + clientKind + "/" + version;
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
    std::lock_guard<std::mutex> lock(requestMutex);
    std::string id = std::to_string(++requestCounter);
    requestMethods[id] = method;
    if (difficulty)
        pendingDifficulties[id] = *difficulty;

    JsonValue request(JsonValue::OBJECT);
    request.set("id", JsonValue(id));
    request.set("jsonrpc", JsonValue("2.0"));
    request.set("method", JsonValue(method));
    request.set("params", std::move(params));
    std::string line = request.toString();
    line.push_back('\n');
    // Without a started connection there is nothing to write to; the line is dropped.
    if (strand)
        boost::asio::post(*strand, [this, line = std::move(line), id]() mutable { queueLine(std::move(line), id); });
    return id;
}

void CommonClient::connect()
{
    boost::system::error_code error;
    socket->open(endpoint.protocol(), error);
    if (!error)
        socket->non_blocking(true, error);
    if (error) {
        onConnect(error);
        return;
    }
    socket->async_connect(endpoint, boost::asio::bind_executor(*strand, [this](const boost::system::error_code& e) {
        onConnect(e);
    }));
}

void CommonClient::onConnect(const boost::system::error_code& error)
{
    {
        std::lock_guard<std::mutex> lock(requestMutex);
        requestCounter = 0;
    }
    if (error) {
        logger->warn("Cannot connect to {}:{}: {}", host, port, error.message());
        stopOnClientThread();
        return;
    }
    setState(Running);
    login_ = Login::Pending;
    heldJob.reset();
    armRead();
    onConnected();
}

void CommonClient::armRead()
{
    boost::asio::async_read_until(
        *socket, *readBuffer, '\n',
        boost::asio::bind_executor(*strand, [this](const boost::system::error_code& error, size_t bytes) {
            onRead(error, bytes);
        }));
}

void CommonClient::onRead(const boost::system::error_code& error, size_t bytes)
{
    if (error) {
        if (error == boost::asio::error::not_found)
            logger->warn("Connection lost: the pool sent a line longer than {} bytes", MaxLineLength);
        else
            logger->warn("Connection lost: {}", error.message());
        stopOnClientThread();
        return;
    }
    const auto data = readBuffer->data();
    std::string line(boost::asio::buffers_begin(data), boost::asio::buffers_begin(data) + (bytes - 1));
    readBuffer->consume(bytes);

    if (!line.empty()) {
        try {
            handleLine(line);
        } catch (const UnexpectedVariantException& e) {
            throw UnexpectedVariantException(e);
        } catch (const std::exception& e) {
            logger->warn("Dropped a pool message: {}", e.what());
        }
    }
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
        std::lock_guard<std::mutex> lock(requestMutex);
        const auto it = requestMethods.find(id);
        if (it == requestMethods.end())
            return;
        method = it->second;
    }
    processResponse(id, method, message);
    std::lock_guard<std::mutex> lock(requestMutex);
    requestMethods.erase(id);
    requestTimes.erase(id);
}

void CommonClient::queueLine(std::string line, std::string id)
{
    writeQueue.emplace_back(std::move(line), std::move(id));
    if (writeQueue.size() == 1)
        startWrite();
}

void CommonClient::startWrite()
{
    {
        std::lock_guard<std::mutex> lock(requestMutex);
        requestTimes[writeQueue.front().second] = nowNs();
    }
    armRequestTimer();
    boost::asio::async_write(*socket, boost::asio::buffer(writeQueue.front().first),
                             boost::asio::bind_executor(*strand, [this](const boost::system::error_code& error, size_t) {
                                 onWrite(error);
                             }));
}

void CommonClient::onWrite(const boost::system::error_code& error)
{
    if (!writeQueue.empty())
        writeQueue.pop_front();
    if (error) {
        logger->warn("Connection lost: {}", error.message());
        stopOnClientThread();
        return;
    }
    if (!writeQueue.empty())
        startWrite();
}

bool CommonClient::oldestRequestTime(int64_t& oldest)
{
    std::lock_guard<std::mutex> lock(requestMutex);
    if (requestTimes.empty())
        return false;
    oldest = requestTimes.begin()->second;
    for (const auto& entry : requestTimes)
        oldest = std::min(oldest, entry.second);
    return true;
}

void CommonClient::armRequestTimer()
{
    // The timer runs on the client's own strand, so a pool that never answers times out even
    // when nothing else wakes the client thread.
    int64_t oldest = 0;
    if (requestTimerArmed || !oldestRequestTime(oldest))
        return;
    requestTimerArmed = true;
    requestTimer->expires_at(Clock::time_point(std::chrono::nanoseconds(oldest + requestTimeout)));
    requestTimer->async_wait(boost::asio::bind_executor(
        *strand, [this](const boost::system::error_code& error) { onRequestTimer(error); }));
}

void CommonClient::onRequestTimer(const boost::system::error_code& error)
{
    requestTimerArmed = false;
    if (error == boost::asio::error::operation_aborted)
        return;
    int64_t oldest = 0;
    if (!oldestRequestTime(oldest))
        return;
    if (nowNs() - oldest >= requestTimeout) {
        {
            std::lock_guard<std::mutex> lock(requestMutex);
            requestTimes.clear();
        }
        logger->warn("No answer from the pool for {} s, disconnecting", requestTimeout / 1000000000LL);
        stopOnClientThread();
        return;
    }
    armRequestTimer();
}

void CommonClient::offerJob(JobMap job)
{
    switch (login_) {
    case Login::Accepted:
        miner->setJobTemplate(job);
        return;
    case Login::Pending:
        heldJob = std::move(job);
        return;
    case Login::Refused:
        logger->warn("Job ignored: the pool refused the login");
        return;
    }
}

void CommonClient::loginAccepted()
{
    login_ = Login::Accepted;
    std::optional<JobMap> job = std::move(heldJob);
    heldJob.reset();
    if (job)
        miner->setJobTemplate(*job);
}

void CommonClient::loginRefused(const std::string& reason)
{
    login_ = Login::Refused;
    heldJob.reset();
    logger->error("Login refused: {}", reason);
}

std::string CommonClient::errorText(const JsonValue& error)
{
    const JsonValue& text = error.isObject() ? error.get("message") : error;
    return text.isString() ? text.asString() : text.toString();
}

void CommonClient::processSubmitResponse(const JsonValue& message, const std::string& id)
{
    lastAnswerTime = nowNs();
    const JsonValue& error = message.get("error");
    std::string difficulty;
    bool known = false;
    {
        std::lock_guard<std::mutex> lock(requestMutex);
        const auto it = pendingDifficulties.find(id);
        if (it != pendingDifficulties.end()) {
            difficulty = it->second;
            known = true;
            pendingDifficulties.erase(it);
        }
    }
    if (!error.isNil()) {
        if (verboseShares && logger->should_log(spdlog::level::err)) {
            logger->log(spdlog::source_loc{__FILE__, __LINE__, "processSubmitResponse"}, spdlog::level::err,
                        "Share Rejected, {}", errorText(error));
        }
        ++rejectedCount;
        return;
    }
    if (verboseShares && known)
        logger->log(spdlog::source_loc{__FILE__, __LINE__, "processSubmitResponse"}, spdlog::level::info,
                    "Share Accepted! (diff={})", difficulty);
    else
        logger->log(spdlog::source_loc{__FILE__, __LINE__, "processSubmitResponse"}, spdlog::level::info,
                    "Share Accepted!");
    ++acceptedCount;
}
