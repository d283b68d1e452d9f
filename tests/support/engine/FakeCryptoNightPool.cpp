#include "FakeCryptoNightPool.h"

#include "RandomXLightHasher.h"
#include "hash/CryptoNightVariant.h"

#include "hash/CpuFeatures.h"
#include "hash/CryptoNight.h"
#include "hash/cryptonight_r.h"
#include "hex.h"

#include <sys/mman.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

constexpr size_t ScratchpadBytes = 2 * 1024 * 1024;

CryptoNight::HashFn verifyingHash(int variant)
{
    using namespace CryptoNight;
    const bool aes = CpuFeatures::host().hasHardwareAes();
    switch (variant) {
    case 0: return aes ? hashV0 : hashV0SoftAes;
    case 1: return aes ? hashV1 : hashV1SoftAes;
    case 2: return aes ? hashLite : hashLiteSoftAes;
    case 3: return aes ? hashV2 : hashV2SoftAes;
    default: return aes ? hashR : hashRJitSoftAes;
    }
}

uint64_t shareTarget(const std::string& targetHex)
{
    uint32_t t = 0;
    const std::vector<uint8_t> bytes = fromHex(targetHex);
    std::memcpy(&t, bytes.data(), std::min<size_t>(bytes.size(), sizeof(t)));
    return t == 0 ? 0 : UINT64_MAX / (UINT32_MAX / t);
}

} // namespace

FakeCryptoNightPool::FakeCryptoNightPool(int variant)
    : m_variant(variant)
{
    if (m_variant == VariantRandomX) {
        m_randomX = std::make_unique<RandomXLightHasher>();
    }
    m_pool.on("login", [this](FakePool&, const FakePool::Request& request) { login(request); });
    m_pool.on("submit", [this](FakePool&, const FakePool::Request& request) { submit(request); });
}

FakeCryptoNightPool::Job FakeCryptoNightPool::makeJob(const std::string& id, const std::string& target,
                                                      uint8_t majorVersion)
{
    std::vector<uint8_t> blob(76);
    for (size_t i = 0; i < blob.size(); ++i) {
        blob[i] = static_cast<uint8_t>(i * 131 + id.size() * 17 + (id.empty() ? 0 : id.back()));
    }
    blob[0] = majorVersion;
    return Job{id, toHex(blob), target, false, 0, std::string()};
}

JsonValue FakeCryptoNightPool::jobObject(const Job& job)
{
    JsonValue object(JsonValue::OBJECT);
    object.set("blob", JsonValue(job.blob));
    object.set("job_id", JsonValue(job.id));
    object.set("target", JsonValue(job.target));
    if (job.withHeight) {
        object.set("height", JsonValue(static_cast<int64_t>(job.height)));
    }
    if (!job.seedHash.empty()) {
        object.set("seed_hash", JsonValue(job.seedHash));
    }
    return object;
}

FakeCryptoNightPool::~FakeCryptoNightPool() = default;

void FakeCryptoNightPool::setJob(const Job& job)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_job = job;
}

void FakeCryptoNightPool::pushJob(const Job& job)
{
    setJob(job);
    m_pool.notify("job", jobObject(job));
}

size_t FakeCryptoNightPool::accepted() const
{
    return m_shares.accepted();
}

std::vector<FakeCryptoNightPool::Share> FakeCryptoNightPool::acceptedShares() const
{
    return m_shares.acceptedShares();
}

std::vector<std::string> FakeCryptoNightPool::rejections() const
{
    return m_shares.rejections();
}

bool FakeCryptoNightPool::waitForAccepted(size_t count, std::chrono::milliseconds timeout) const
{
    return m_shares.waitForAccepted(count, timeout);
}

std::array<uint8_t, 32> FakeCryptoNightPool::referenceHash(int variant, const std::vector<uint8_t>& blob,
                                                           uint64_t height)
{
    std::unique_ptr<void, decltype(&std::free)> pad(std::aligned_alloc(4096, ScratchpadBytes), &std::free);
    void* code = CryptoNight::allocateCodeBuffer(CryptoNight::kCodeBufferSize);
    alignas(16) CryptoNight::Context ctx;
    std::memset(&ctx, 0, sizeof(ctx));
    ctx.scratchpad = static_cast<uint8_t*>(pad.get());
    ctx.generatedCode = code;
    ctx.generatedCodeVariant = variant;
    ctx.generatedCodeHeight = CryptoNight::kNoGeneratedHeight;
    std::array<uint8_t, 32> hash{};
    verifyingHash(variant)(blob.data(), blob.size(), hash.data(), &ctx, height);
    munmap(code, CryptoNight::kCodeBufferSize);
    return hash;
}

void FakeCryptoNightPool::setLoginRefusal(const std::string& message)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_loginRefusal = message;
}

void FakeCryptoNightPool::login(const FakePool::Request& request)
{
    std::string refusal;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        refusal = m_loginRefusal;
    }
    if (!refusal.empty()) {
        m_pool.replyError(request, -1, refusal);
        return;
    }
    Job job;
    std::string session;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_sessions.resize(std::max(m_sessions.size(), request.connection + 1));
        session = "session-" + std::to_string(request.connection);
        m_sessions[request.connection] = session;
        job = m_job;
    }
    JsonValue result(JsonValue::OBJECT);
    result.set("id", JsonValue(session));
    result.set("job", jobObject(job));
    result.set("status", JsonValue("OK"));
    m_pool.reply(request, std::move(result));
}

std::string FakeCryptoNightPool::check(const FakePool::Request& request, Share& share)
{
    const JsonValue& params = request.message.get("params");
    if (!params.isObject() || !params.get("id").isString() || !params.get("job_id").isString()
        || !params.get("nonce").isString() || !params.get("result").isString()) {
        return "Malformed share";
    }
    Job job;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (request.connection >= m_sessions.size() || params.get("id").asString() != m_sessions[request.connection]) {
            return "Unauthenticated";
        }
        job = m_job;
    }
    share.connection = request.connection;
    share.jobId = params.get("job_id").asString();
    if (share.jobId != job.id) {
        return "Stale job";
    }
    uint8_t nonceBytes[4];
    size_t written = 0;
    const std::string& nonceHex = params.get("nonce").asString();
    if (nonceHex.size() != 8 || !tryFromHex(nonceHex, nonceBytes, sizeof(nonceBytes), written)) {
        return "Malformed nonce";
    }
    std::memcpy(&share.nonce, nonceBytes, sizeof(share.nonce));
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_seen.insert({share.connection, job.id, share.nonce}).second) {
            return "Duplicate share";
        }
    }
    std::vector<uint8_t> blob = fromHex(job.blob);
    std::memcpy(blob.data() + 39, nonceBytes, sizeof(nonceBytes));
    const auto hash =
        m_randomX ? m_randomX->hash(fromHex(job.seedHash), blob) : referenceHash(m_variant, blob, job.height);
    if (params.get("result").asString() != toHex(hash.data(), hash.size())) {
        return "Wrong result";
    }
    uint64_t h;
    std::memcpy(&h, hash.data() + 24, sizeof(h));
    if (h >= shareTarget(job.target)) {
        return "Low difficulty share";
    }
    return std::string();
}

void FakeCryptoNightPool::submit(const FakePool::Request& request)
{
    Share share;
    const std::string problem = check(request, share);
    m_shares.record(share, problem);
    if (problem.empty()) {
        JsonValue result(JsonValue::OBJECT);
        result.set("status", JsonValue("OK"));
        m_pool.reply(request, std::move(result));
    } else {
        m_pool.replyError(request, -1, problem);
    }
}
