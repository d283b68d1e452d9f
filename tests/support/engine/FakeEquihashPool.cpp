#include "FakeEquihashPool.h"

#include "EquihashVerifier.h"
#include "hex.h"
#include "miner/Equihash/EquihashMiner.h"

#include <openssl/sha.h>

#include <cstring>

namespace {

constexpr size_t HeaderBytes = 140;
constexpr size_t SolutionHexDigits = 2 * (3 + 1344);

std::string hexField(const std::string& seed, size_t bytes)
{
    std::vector<uint8_t> out(bytes);
    for (size_t i = 0; i < bytes; ++i) {
        out[i] = static_cast<uint8_t>(i * 37 + seed.size() * 11 + (seed.empty() ? 0 : seed.back()) * 3);
    }
    return toHex(out);
}

std::string notificationLine(const std::string& method, JsonValue params)
{
    JsonValue message(JsonValue::OBJECT);
    message.set("jsonrpc", JsonValue("2.0"));
    message.set("method", JsonValue(method));
    message.set("params", std::move(params));
    return message.toString() + "\n";
}

} // namespace

// Two shares in three solutions: every solution (about two per nonce) is nearly always a share.
const std::string FakeEquihashPool::EasyTarget = "aaaaaaaaaaaaaaaa" + std::string(48, 'f');

FakeEquihashPool::FakeEquihashPool(std::string extraNonce)
    : m_extraNonce(std::move(extraNonce))
{
    m_pool.on("mining.subscribe", [this](FakePool&, const FakePool::Request& r) { subscribe(r); });
    m_pool.on("mining.authorize", [this](FakePool&, const FakePool::Request& r) { authorize(r); });
    m_pool.on("mining.submit", [this](FakePool&, const FakePool::Request& r) { submit(r); });
}

FakeEquihashPool::Job FakeEquihashPool::makeJob(const std::string& id)
{
    return Job{id,
               "04000000",
               hexField(id + "p", 32),
               hexField(id + "m", 32),
               std::string(64, '0'),
               hexField(id + "t", 4),
               "0f0f0f20"};
}

JsonValue FakeEquihashPool::notifyParams(const Job& job)
{
    JsonValue::Array params;
    for (const std::string* text :
         {&job.id, &job.version, &job.prevHash, &job.merkle, &job.reserved, &job.time, &job.bits}) {
        params.emplace_back(*text);
    }
    params.emplace_back(true);
    return JsonValue::fromArray(std::move(params));
}

void FakeEquihashPool::setInitialWork(const std::string& target, const Job& job)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_target = target;
    m_job = job;
}

void FakeEquihashPool::pushTarget(const std::string& target)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_target = target;
    }
    JsonValue::Array params;
    params.emplace_back(target);
    m_pool.notify("mining.set_target", JsonValue::fromArray(std::move(params)));
}

void FakeEquihashPool::pushJob(const Job& job)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_job = job;
    }
    m_pool.notify("mining.notify", notifyParams(job));
}

size_t FakeEquihashPool::accepted() const
{
    return m_shares.accepted();
}

std::vector<FakeEquihashPool::Share> FakeEquihashPool::acceptedShares() const
{
    return m_shares.acceptedShares();
}

std::vector<std::string> FakeEquihashPool::rejections() const
{
    return m_shares.rejections();
}

bool FakeEquihashPool::waitForAccepted(size_t count, std::chrono::milliseconds timeout) const
{
    return m_shares.waitForAccepted(count, timeout);
}

bool FakeEquihashPool::waitForAcceptedNoneRejected(size_t count, std::chrono::milliseconds timeout) const
{
    return m_shares.waitForAcceptedNoneRejected(count, timeout);
}

std::vector<uint8_t> FakeEquihashPool::header(const Job& job, const std::string& minerNonce) const
{
    const std::string hex =
        job.version + job.prevHash + job.merkle + job.reserved + job.time + job.bits + m_extraNonce + minerNonce;
    return fromHex(hex);
}

void FakeEquihashPool::subscribe(const FakePool::Request& request)
{
    JsonValue::Array result;
    result.emplace_back("subscription-" + std::to_string(request.connection));
    result.emplace_back(m_extraNonce);
    m_pool.reply(request, JsonValue::fromArray(std::move(result)));
}

void FakeEquihashPool::authorize(const FakePool::Request& request)
{
    std::string target;
    Job job;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const JsonValue& params = request.message.get("params");
        if (params.isArray() && params.size() == 2 && params.at(0).isString()) {
            m_login = params.at(0).asString();
            m_authorized.insert(request.connection);
        }
        target = m_target;
        job = m_job;
    }
    m_pool.reply(request, JsonValue(true));
    if (!target.empty()) {
        JsonValue::Array params;
        params.emplace_back(target);
        m_pool.send(request.connection, notificationLine("mining.set_target", JsonValue::fromArray(std::move(params))));
    }
    if (!job.id.empty()) {
        m_pool.send(request.connection, notificationLine("mining.notify", notifyParams(job)));
    }
}

std::string FakeEquihashPool::check(const FakePool::Request& request, Share& share)
{
    const JsonValue& params = request.message.get("params");
    if (!params.isArray() || params.size() != 5) {
        return "Malformed share";
    }
    for (size_t i = 0; i < 5; ++i) {
        if (!params.at(i).isString()) {
            return "Malformed share";
        }
    }
    Job job;
    std::string target;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_authorized.count(request.connection) == 0 || params.at(0).asString() != m_login) {
            return "Unauthorized worker";
        }
        job = m_job;
        target = m_target;
    }
    share.connection = request.connection;
    share.jobId = params.at(1).asString();
    share.nonce = params.at(3).asString();
    const std::string& solution = params.at(4).asString();
    if (share.jobId != job.id) {
        return "Stale job";
    }
    if (params.at(2).asString() != job.time) {
        return "Wrong time";
    }
    std::vector<uint8_t> nonceBytes;
    if (share.nonce.size() != 2 * (32 - m_extraNonce.size() / 2) || !tryFromHex(share.nonce, nonceBytes)) {
        return "Malformed nonce";
    }
    std::vector<uint8_t> solutionBytes;
    if (solution.size() != SolutionHexDigits || solution.compare(0, 6, "fd4005") != 0
        || !tryFromHex(solution, solutionBytes)) {
        return "Malformed solution";
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_seen.insert(job.id + share.nonce + solution).second) {
            return "Duplicate share";
        }
    }
    std::vector<uint8_t> block = header(job, share.nonce);
    const EquihashVectors::Verifier verifier(200, 9, block);
    const std::vector<uint32_t> indices =
        EquihashVectors::decodeIndices(EquihashVectors::Bytes(solutionBytes.begin() + 3, solutionBytes.end()), 21);
    if (verifier.verify(indices) != EquihashVectors::Verdict::Ok) {
        return "Invalid solution";
    }
    block.insert(block.end(), solutionBytes.begin(), solutionBytes.end());
    uint8_t first[SHA256_DIGEST_LENGTH];
    uint8_t hash[SHA256_DIGEST_LENGTH];
    SHA256(block.data(), block.size(), first);
    SHA256(first, sizeof(first), hash);
    uint64_t v;
    std::memcpy(&v, hash + 24, sizeof(v));
    if (v >= Equihash::targetWord(target)) {
        return "Low difficulty share";
    }
    share.diff = std::to_string(v == 0 ? UINT64_MAX : UINT64_MAX / v);
    return std::string();
}

void FakeEquihashPool::submit(const FakePool::Request& request)
{
    Share share;
    const std::string problem = check(request, share);
    m_shares.record(share, problem);
    if (problem.empty()) {
        m_pool.reply(request, JsonValue(true));
    } else {
        m_pool.replyError(request, 23, problem);
    }
}
