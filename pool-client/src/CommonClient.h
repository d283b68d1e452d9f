#pragma once

// The pool connection every protocol client builds on: one miner, one TCP connection with its
// own I/O service and client thread, and a newline-delimited JSON-RPC transport (request ids,
// write queue, line reader, request time-out, share answers). The protocol clients add the first
// request after the connect and the handling of notifications and answers.

#include "IMiner.h"
#include "JsonValue.h"
#include "NameResolver.h"
#include "PoolClient.h"
#include "RepeatedLog.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/io_context_strand.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/system/error_code.hpp>

#include <atomic>
#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace spdlog {
class logger;
}

class CommonClient : public PoolClient
{
public:
    enum State : int32_t {
        Stopped = 0,
        Starting = 1,
        Running = 2,
        Connecting = 3,
        Disconnected = 4,
    };

    // A pool line longer than this (without its line feed) ends the connection.
    static constexpr size_t MaxLineLength = 1 << 20;
    static constexpr std::chrono::seconds DefaultRequestTimeout{60};
    // How long one of several addresses of the pool may take to accept before the next is tried.
    static constexpr std::chrono::seconds DefaultConnectTimeout{10};

    CommonClient(const std::string& host, unsigned short port, const std::string& clientKind,
                 const std::string& version, std::shared_ptr<spdlog::logger> logger);
    ~CommonClient() override;

    void start(unsigned long cpuThreads, const std::vector<unsigned long>& gpuWorkers, bool verboseShares,
               std::promise<void>& done) override;
    void stop() override;
    uint64_t difficulty() override;
    float hashrate() override;
    float workersHashrate() override;
    float workerHashrate(uint64_t deviceIndex) override;
    std::string state() override;
    std::pair<uint64_t, std::string> minerStatus() override;
    std::pair<std::vector<uint64_t>, std::vector<std::string>> workerStatuses() override;
    int32_t acceptedShares() override;
    int32_t rejectedShares() override;
    // The pool's reason for refusing the login, kept across restarts until a login is accepted
    // or the client is stopped; empty otherwise.
    std::string lastError() override;
    std::string connectionError() override;
    // One thread per logical processor; families with a measured advice override it.
    unsigned long recommendedThreads() override;
    int64_t secondsSinceLastShare() override;

    static std::string stateName(int32_t state);

    // How long the oldest unanswered request may wait before the connection is ended; tests
    // shorten it.
    void setRequestTimeout(std::chrono::nanoseconds timeout);
    // How long an address that does not answer is waited for while the name has others; tests
    // shorten it.
    void setConnectTimeout(std::chrono::nanoseconds timeout);
    // Replaces the operating system's name lookup; tests script a name server with it.
    void setNameLookup(NameResolver::Lookup lookup);

protected:
    // Hooks of the protocol clients, called on the client thread only, one at a time.
    virtual void onConnected() = 0;
    virtual void processNotification(const JsonValue& message) = 0;
    virtual void processResponse(const std::string& id, const std::string& method, const JsonValue& message) = 0;

    // Numbers, records and queues one request line; callable from any thread. Returns its id.
    std::string sendRequest(const std::string& method, JsonValue params);
    // A share submission: its difficulty is recorded together with the id, before the line can
    // reach the pool, so the answer always finds it.
    std::string sendShareRequest(const std::string& method, JsonValue params, const std::string& difficulty);
    // Counts the pool's answer to a share submission.
    void processSubmitResponse(const JsonValue& message, const std::string& id);
    std::string userAgent() const;

    // Jobs reach the miner only once the pool has accepted this connection's login: a job sent
    // before the answer waits for it, and one sent after a refusal is dropped. Client thread only.
    void offerJob(JobMap job);
    void loginAccepted();
    // Logs the refusal with the pool's reason, keeps it as the last error and ends the
    // connection as "disconnected", so that the coin tries the login again at its pace.
    void loginRefused(const std::string& reason);
    // A stratum authorization answer: `true` accepts the login, an error member or any other
    // result refuses it.
    void processAuthorizeAnswer(const JsonValue& message);
    // The pool's error member as one text: its "message" when it has one.
    static std::string errorText(const JsonValue& error);

    std::unique_ptr<IMiner> m_miner; // set by the protocol client's constructor; destroyed last
    const std::string m_host;
    const unsigned short m_port;
    std::shared_ptr<spdlog::logger> m_logger;

    std::mutex m_requestMutex;
    std::map<std::string, std::string> m_pendingDifficulties;
    // Held through start and stop; the thread-count advice takes it too, so it never runs
    // during either.
    std::mutex m_controlMutex;

private:
    using Clock = std::chrono::steady_clock;

    void run(std::promise<void>* done);
    // A stop made on the client thread: the state becomes "disconnected". Gives way to a stop
    // or failed start running on another thread.
    void stopOnClientThread();
    void endWithError(const std::exception& error);
    // The lookup's answer, on the client thread: the connect begins, or the client ends
    // disconnected so that the coin starts it again.
    void onResolved(const NameResolver::Resolution& resolution);
    // From a failed worker's thread: the connection ends as "disconnected", so that the coin starts
    // mining again, and the miner keeps the error as its status until then.
    void onWorkerFailure();
    bool lockControlFromClientThread(std::unique_lock<std::mutex>& lock);
    void releaseIo();
    void closeSocket();
    void resetRequests();
    // Keeps why the connection could not be made, empty once one is.
    void setConnectionError(const std::string& reason);
    void setState(int32_t newState);

    // Connects to the next address of the name, in the name server's order.
    void connect();
    void onConnect(const boost::system::error_code& result);
    void onConnectTimer(const boost::system::error_code& error, uint64_t attempt);
    void armRead();
    void onRead(const boost::system::error_code& error, size_t bytes);
    void handleLine(const std::string& line);
    void queueLine(std::string line, std::string id);
    void startWrite();
    void onWrite(const boost::system::error_code& error);
    void armRequestTimer();
    void onRequestTimer(const boost::system::error_code& error);
    bool oldestRequestTime(int64_t& oldest);
    std::string queueRequest(const std::string& method, JsonValue params, const std::string* difficulty);

    std::atomic<int32_t> m_acceptedCount{0};
    std::atomic<int32_t> m_rejectedCount{0};
    std::atomic<int64_t> m_lastAnswerTime;
    NameResolver m_resolver;
    const std::string m_clientKind;
    const std::string m_version;
    boost::asio::ip::tcp::endpoint m_endpoint;
    // The name's addresses and the next one to try; client thread only.
    std::vector<boost::asio::ip::tcp::endpoint> m_endpoints;
    size_t m_nextEndpoint = 0;
    // Counts connect attempts, so that a time-out never ends a later attempt.
    uint64_t m_connectAttempt = 0;
    bool m_connectTimedOut = false;
    std::unique_ptr<boost::asio::steady_timer> m_connectTimer;
    std::atomic<int64_t> m_connectTimeout;
    std::unique_ptr<boost::asio::io_context> m_ioService;
    std::unique_ptr<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> m_ioWork;
    std::unique_ptr<boost::asio::io_context::strand> m_strand;
    std::unique_ptr<boost::asio::ip::tcp::socket> m_socket;
    std::unique_ptr<boost::asio::steady_timer> m_requestTimer;
    bool m_requestTimerArmed = false;
    std::unique_ptr<boost::asio::streambuf> m_readBuffer;
    std::map<std::string, std::string> m_requestMethods;
    std::map<std::string, int64_t> m_requestTimes;
    std::deque<std::pair<std::string, std::string>> m_writeQueue;
    int64_t m_requestCounter = 0;
    std::atomic<int64_t> m_requestTimeout;
    uint64_t m_cpuThreads = 0;
    std::vector<uint64_t> m_workerIds;
    int32_t m_state = Stopped;
    // "ERROR: " text shown as the miner status after the connection ended on a job this miner
    // cannot mine, or after the miner refused to start; cleared by the next start or stop.
    std::string m_errorStatus;
    std::mutex m_clientMutex;
    // Read by the client thread while a refused start may be storing it.
    std::atomic<bool> m_verboseShares{false};
    std::thread m_clientThread;
    std::atomic<bool> m_stopping{false};
    enum class Login { Pending, Accepted, Refused };
    Login m_login = Login::Pending;
    std::optional<JobMap> m_heldJob;
    // Guarded by m_clientMutex.
    std::string m_loginRefusal;
    std::string m_connectionError;
    // Client thread only: whether the socket is connected, so that a share found before the
    // connection is up is dropped instead of written on a socket that is not.
    bool m_connected = false;
    RepeatedLog m_repeats;
};
