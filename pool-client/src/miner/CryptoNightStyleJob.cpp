#include "miner/CryptoNightStyleJob.h"

#include "hex.h"
#include "miner/MinerCommon.h"

#include <cstring>

namespace CryptoNightStyle {

std::string mapValue(const JobMap& map, const char* key)
{
    const auto it = map.find(key);
    return it == map.end() ? std::string() : it->second;
}

uint64_t leadingDecimal(const std::string& text)
{
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            break;
        }
        value = value * 10 + static_cast<uint64_t>(c - '0');
    }
    return value;
}

uint32_t poolTarget(const std::string& text)
{
    uint8_t bytes[4] = {};
    size_t written = 0;
    uint32_t t = 0;
    if (text.size() == 8 && tryFromHex(text, bytes, sizeof(bytes), written) && written == sizeof(bytes)) {
        std::memcpy(&t, bytes, sizeof(t));
    }
    return t;
}

uint32_t jobPoolTarget(const JobMap& map, const std::string& jobId, const std::shared_ptr<spdlog::logger>& logger)
{
    const std::string targetText = mapValue(map, "target");
    const uint32_t t = poolTarget(targetText);
    if (t == 0) {
        MinerCommon::refuseJob(logger, jobId, targetText + " is not valid target difficulty");
    }
    return t;
}

std::vector<uint8_t> jobBlob(const JobMap& map, const std::string& jobId, const std::shared_ptr<spdlog::logger>& logger)
{
    std::vector<uint8_t> blob;
    try {
        blob = fromHex(mapValue(map, "blob"));
    } catch (const std::runtime_error& e) {
        MinerCommon::refuseJob(logger, jobId, e.what());
    }
    if (blob.size() < MinBlobSize || blob.size() > MaxBlobSize) {
        MinerCommon::refuseJob(logger, jobId, "blob of " + std::to_string(blob.size()) + " bytes");
    }
    return blob;
}

uint32_t readNonce(const uint8_t* blob)
{
    uint32_t nonce;
    std::memcpy(&nonce, blob + NonceOffset, sizeof(nonce));
    return nonce;
}

void writeNonce(uint8_t* blob, uint32_t nonce)
{
    std::memcpy(blob + NonceOffset, &nonce, sizeof(nonce));
}

bool findShare(const std::string& jobId, uint64_t target, const uint8_t* blob, const uint8_t* hash, ShareMap& share)
{
    uint64_t h;
    std::memcpy(&h, hash + 24, sizeof(h));
    if (h >= target) {
        return false;
    }
    share["job_id"] = jobId;
    share["nonce"] = toHex(blob + NonceOffset, 4);
    share["result"] = toHex(hash, HashSize);
    // A hash whose top word is zero reaches every difficulty.
    share["diff"] = std::to_string(h == 0 ? UINT64_MAX : UINT64_MAX / h);
    return true;
}

} // namespace CryptoNightStyle
