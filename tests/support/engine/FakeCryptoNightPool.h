#pragma once

// A CryptoNight-style pool on 127.0.0.1, built on FakePool: it answers "login" with a session id
// and the current job, sends "job" notifications, and checks every "submit" the way a pool does
// before it answers: the session is the one it handed out, the job is the current one, the nonce
// is new for the job in that session, the result is its own hash of the blob with that nonce, and
// the hash is below the job's target. A real pool gives every login a blob of its own, so a client
// that logs in again and restarts at the same nonces sends new shares; this pool hands out one
// blob, and counts nonces per session to match.

#include "FakePool.h"
#include "ShareLedger.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <tuple>
#include <vector>

class RandomXLightHasher;

class FakeCryptoNightPool
{
public:
    struct Job
    {
        std::string id;
        std::string blob; // hex
        std::string target; // 8 hex digits, little-endian
        bool withHeight = false;
        uint64_t height = 0;
        std::string seedHash; // hex; RandomX jobs only, sent as "seed_hash" when not empty
    };

    struct Share
    {
        size_t connection = 0;
        std::string jobId;
        uint32_t nonce = 0;
    };

    // `variant` is the miner's variant index (0 to 4, or 5 for RandomX checked in light mode); it
    // picks the hash the pool checks with.
    explicit FakeCryptoNightPool(int variant);
    ~FakeCryptoNightPool();

    FakePool& pool() { return m_pool; }
    std::string host() const { return m_pool.host(); }
    unsigned short port() const { return m_pool.port(); }

    // A job with a 76-byte blob whose first byte is `majorVersion`.
    static Job makeJob(const std::string& id, const std::string& target, uint8_t majorVersion = 7);
    static JsonValue jobObject(const Job& job);

    // The job the next login answer carries.
    void setJob(const Job& job);
    // While not empty, every login is refused with an error of this message, as a pool refuses
    // an address it does not know.
    void setLoginRefusal(const std::string& message);
    // Makes the job current and sends it as a "job" notification on the newest connection.
    void pushJob(const Job& job);

    size_t accepted() const;
    std::vector<Share> acceptedShares() const;
    // Reasons of the rejected shares, in order.
    std::vector<std::string> rejections() const;
    bool waitForAccepted(size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(30)) const;

    // The pool's own hash of a blob for the variant.
    static std::array<uint8_t, 32> referenceHash(int variant, const std::vector<uint8_t>& blob, uint64_t height);

private:
    void login(const FakePool::Request& request);
    void submit(const FakePool::Request& request);
    // Empty when the share is good, else why it is not.
    std::string check(const FakePool::Request& request, Share& share);

    int m_variant;
    std::unique_ptr<RandomXLightHasher> m_randomX; // only used by the pool's thread

    mutable std::mutex m_mutex;
    Job m_job;
    std::string m_loginRefusal;
    std::vector<std::string> m_sessions; // session id by connection
    std::set<std::tuple<size_t, std::string, uint32_t>> m_seen; // session, job, nonce
    ShareLedger<Share> m_shares;
    // Last, so that its thread (which runs the handlers above) ends before anything else goes.
    FakePool m_pool;
};
