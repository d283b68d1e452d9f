#pragma once

// An Ethash stratum pool on 127.0.0.1, built on FakePool: it answers "mining.subscribe" and
// "mining.authorize", sends the current job as a "mining.notify" after each authorization, and
// checks every "mining.submit" the way a pool does: the worker is the one authorized on the
// connection, the header is the current job's, the nonce is new for it, the mix hash is its own
// hash of header and nonce, and the hash head is below the job's boundary. It hashes by the other
// path than the miners' (the full dataset while they hash light, the light cache otherwise).

#include "FakePool.h"
#include "ShareLedger.h"
#include "hash/ethash/ethash.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

class FakeEthashPool
{
public:
    struct Job
    {
        std::string id;
        std::string header; // 64 hex digits each, without "0x"
        std::string seed;
        std::string target;
    };

    struct Share
    {
        size_t connection = 0;
        std::string header;
        uint64_t nonce = 0;
    };

    // Boundary whose top 64 bits are 2^62 - 1: about one hash in four is a share.
    static const std::string EasyTarget;

    FakeEthashPool();

    FakePool& pool() { return m_pool; }
    std::string host() const { return m_pool.host(); }
    unsigned short port() const { return m_pool.port(); }

    // A job of epoch 0 whose header hash follows from `id`.
    static Job makeJob(const std::string& id, const std::string& target = EasyTarget);
    // params of its "mining.notify": job id, then header, seed and boundary with "0x".
    static JsonValue notifyParams(const Job& job);

    // The job each authorization is followed by.
    void setJob(const Job& job);
    // Makes the job current and notifies it on the newest connection.
    void pushJob(const Job& job);
    // Answer subscriptions or authorizations with an error object.
    void refuseSubscribe(bool refuse);
    void refuseAuthorize(bool refuse);

    size_t accepted() const;
    std::vector<Share> acceptedShares() const;
    // Reasons of the rejected shares, in order.
    std::vector<std::string> rejections() const;
    bool waitForAccepted(size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(30)) const;

private:
    void subscribe(const FakePool::Request& request);
    void authorize(const FakePool::Request& request);
    void submit(const FakePool::Request& request);
    // Empty when the share is good, else why it is not.
    std::string check(const FakePool::Request& request, Share& share);
    ethash_result oracleHash(const ethash_hash256& header, uint64_t nonce);

    std::shared_ptr<ethash_epoch_context> m_light;
    std::shared_ptr<ethash_epoch_context_full> m_full; // made on first use

    mutable std::mutex m_mutex;
    Job m_job;
    bool m_refuseSubscribe = false;
    bool m_refuseAuthorize = false;
    std::vector<std::string> m_workers; // authorized login by connection
    std::set<std::pair<std::string, uint64_t>> m_seen;
    ShareLedger<Share> m_shares;
    // Last, so that its thread (which runs the handlers above) ends before anything else goes.
    FakePool m_pool;
};
