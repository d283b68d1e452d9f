#pragma once

// An Equihash stratum pool on 127.0.0.1, built on FakePool: it answers "mining.subscribe" with a
// subscription id and its extra nonce and "mining.authorize" with true, sends "mining.set_target"
// and "mining.notify", and checks every "mining.submit" the way a pool does before it answers:
// the login is the authorized one, the job is the current one, time and nonce have the right
// widths, the solution obeys the Equihash (200,9) rules for the rebuilt header, the share is new
// and its block hash is below the target.

#include "FakePool.h"
#include "ShareLedger.h"

#include <chrono>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <vector>

class FakeEquihashPool
{
public:
    struct Job
    {
        std::string id;
        std::string version; // 8 hex digits
        std::string prevHash; // 64
        std::string merkle; // 64
        std::string reserved; // 64
        std::string time; // 8
        std::string bits; // 8
    };

    struct Share
    {
        size_t connection = 0;
        std::string jobId;
        std::string nonce; // the miner's part of the nonce field, hex
        std::string diff; // the pool's own difficulty of the share
    };

    // Every 256-bit target is accepted below 2^256 / 2^bits; an easy one for the tests.
    static const std::string EasyTarget;

    explicit FakeEquihashPool(std::string extraNonce = "0a0b0c0d");

    FakePool& pool() { return m_pool; }
    std::string host() const { return m_pool.host(); }
    unsigned short port() const { return m_pool.port(); }

    static Job makeJob(const std::string& id);
    static JsonValue notifyParams(const Job& job);

    // Sent to each new client once it is authorized (empty: nothing is sent).
    void setInitialWork(const std::string& target, const Job& job);
    // Makes the target or job current and sends it on the newest connection.
    void pushTarget(const std::string& target);
    void pushJob(const Job& job);

    size_t accepted() const;
    std::vector<Share> acceptedShares() const;
    std::vector<std::string> rejections() const;
    bool waitForAccepted(size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(30)) const;
    // False at the first rejected share.
    bool waitForAcceptedNoneRejected(size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(30)) const;

    // The 140-byte header the pool expects for a share of `job` with the miner's nonce part.
    std::vector<uint8_t> header(const Job& job, const std::string& minerNonce) const;

private:
    void subscribe(const FakePool::Request& request);
    void authorize(const FakePool::Request& request);
    void submit(const FakePool::Request& request);
    std::string check(const FakePool::Request& request, Share& share);

    const std::string m_extraNonce;

    mutable std::mutex m_mutex;
    std::string m_target;
    Job m_job;
    std::set<size_t> m_authorized; // connections
    std::string m_login;
    std::set<std::string> m_seen;
    ShareLedger<Share> m_shares;
    // Last, so that its thread (which runs the handlers above) ends before anything else goes.
    FakePool m_pool;
};
