#include "FakeEthashPool.h"

#include "hash/ethash/ethash_cache.h"
#include "hex.h"
#include "miner/Ethash/EthashMiner.h"

namespace {

constexpr size_t HashDigits = 64;

bool isHex(const std::string& text, size_t digits)
{
    std::vector<uint8_t> bytes;
    return text.size() == digits && tryFromHex(text, bytes);
}

uint64_t head(const uint8_t* bytes)
{
    uint64_t value = 0;
    for (int i = 0; i < 8; ++i) {
        value = (value << 8) | bytes[i];
    }
    return value;
}

} // namespace

const std::string FakeEthashPool::EasyTarget = "3fffffffffffffff" + std::string(48, 'f');

FakeEthashPool::FakeEthashPool()
    : m_light(ethash_cached_epoch_context(0))
{
    m_pool.on("mining.subscribe", [this](FakePool&, const FakePool::Request& request) { subscribe(request); });
    m_pool.on("mining.authorize", [this](FakePool&, const FakePool::Request& request) { authorize(request); });
    m_pool.on("mining.submit", [this](FakePool&, const FakePool::Request& request) { submit(request); });
}

FakeEthashPool::Job FakeEthashPool::makeJob(const std::string& id, const std::string& target)
{
    uint8_t header[32];
    for (size_t i = 0; i < sizeof(header); ++i) {
        header[i] = static_cast<uint8_t>(i * 29 + id.size() * 7 + (id.empty() ? 0 : id.back()));
    }
    const ethash_hash256 seed = ethash_epoch_seed(0);
    return Job{id, toHex(header, sizeof(header)), toHex(seed.bytes, sizeof(seed.bytes)), target};
}

JsonValue FakeEthashPool::notifyParams(const Job& job)
{
    JsonValue params(JsonValue::ARRAY);
    params.append(JsonValue(job.id));
    params.append(JsonValue("0x" + job.header));
    params.append(JsonValue("0x" + job.seed));
    params.append(JsonValue("0x" + job.target));
    return params;
}

void FakeEthashPool::setJob(const Job& job)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_job = job;
}

void FakeEthashPool::pushJob(const Job& job)
{
    setJob(job);
    m_pool.notify("mining.notify", notifyParams(job));
}

void FakeEthashPool::refuseSubscribe(bool refuse)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_refuseSubscribe = refuse;
}

void FakeEthashPool::refuseAuthorize(bool refuse)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_refuseAuthorize = refuse;
}

size_t FakeEthashPool::accepted() const
{
    return m_shares.accepted();
}

std::vector<FakeEthashPool::Share> FakeEthashPool::acceptedShares() const
{
    return m_shares.acceptedShares();
}

std::vector<std::string> FakeEthashPool::rejections() const
{
    return m_shares.rejections();
}

bool FakeEthashPool::waitForAccepted(size_t count, std::chrono::milliseconds timeout) const
{
    return m_shares.waitForAccepted(count, timeout);
}

void FakeEthashPool::subscribe(const FakePool::Request& request)
{
    bool refuse = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        refuse = m_refuseSubscribe;
    }
    if (refuse) {
        m_pool.replyError(request, 20, "Subscription refused");
        return;
    }
    JsonValue result(JsonValue::ARRAY);
    result.append(JsonValue("EthereumStratum/1.0.0"));
    m_pool.reply(request, std::move(result));
}

void FakeEthashPool::authorize(const FakePool::Request& request)
{
    const JsonValue& params = request.message.get("params");
    Job job;
    bool refuse = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        refuse = m_refuseAuthorize || !params.isArray() || params.size() != 2 || !params.at(0).isString();
        if (!refuse) {
            m_workers.resize(std::max(m_workers.size(), request.connection + 1));
            m_workers[request.connection] = params.at(0).asString();
        }
        job = m_job;
    }
    if (refuse) {
        m_pool.replyError(request, 24, "Unauthorized worker");
        return;
    }
    m_pool.reply(request, JsonValue(true));
    if (!job.id.empty()) {
        JsonValue message(JsonValue::OBJECT);
        message.set("id", JsonValue());
        message.set("method", JsonValue("mining.notify"));
        message.set("params", notifyParams(job));
        m_pool.send(request.connection, message.toString() + "\n");
    }
}

std::string FakeEthashPool::check(const FakePool::Request& request, Share& share)
{
    const JsonValue& params = request.message.get("params");
    if (!params.isArray() || params.size() != 5) {
        return "Malformed share";
    }
    for (const auto& param : params.asArray()) {
        if (!param.isString()) {
            return "Malformed share";
        }
    }
    const std::string& nonceText = params.at(2).asString();
    const std::string& headerText = params.at(3).asString();
    const std::string& mixText = params.at(4).asString();
    if (nonceText.rfind("0x", 0) != 0 || !isHex(nonceText.substr(2), 16) || headerText.rfind("0x", 0) != 0
        || !isHex(headerText.substr(2), HashDigits) || mixText.rfind("0x", 0) != 0
        || !isHex(mixText.substr(2), HashDigits) || params.at(1).asString() != headerText.substr(2)) {
        return "Malformed share";
    }
    Job job;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (request.connection >= m_workers.size() || params.at(0).asString() != m_workers[request.connection]) {
            return "Unauthorized worker";
        }
        job = m_job;
    }
    share.connection = request.connection;
    share.header = headerText.substr(2);
    if (share.header != job.header) {
        return "Stale job";
    }
    const std::vector<uint8_t> nonceBytes = fromHex(nonceText.substr(2));
    share.nonce = head(nonceBytes.data());
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_seen.insert({job.header, share.nonce}).second) {
            return "Duplicate share";
        }
    }
    ethash_hash256 header;
    podFromHex(job.header, header);
    const ethash_result result = oracleHash(header, share.nonce);
    if (mixText.substr(2) != toHex(result.mix_hash.bytes, sizeof(result.mix_hash.bytes))) {
        return "Wrong mix hash";
    }
    const std::vector<uint8_t> target = fromHex(job.target);
    if (head(result.final_hash.bytes) >= head(target.data())) {
        return "Low difficulty share";
    }
    return std::string();
}

ethash_result FakeEthashPool::oracleHash(const ethash_hash256& header, uint64_t nonce)
{
    // The other path than the miner's, so that a fault in the one it uses cannot pass unseen.
    if (Ethash::Miner::processorHashing() == Ethash::ProcessorHashing::Full) {
        return ethash_hash_light(*m_light, header, nonce);
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_full) {
        m_full = ethash_cached_epoch_context_full(0);
    }
    return ethash_hash_full(*m_full, header, nonce);
}

void FakeEthashPool::submit(const FakePool::Request& request)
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
