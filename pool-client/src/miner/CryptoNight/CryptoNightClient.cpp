#include "miner/CryptoNight/CryptoNightClient.h"

#include "hash/CryptoNightVariant.h"
#include "miner/CryptoNight/CryptoNightMiner.h"
#include "miner/CryptoNight/RecommendedThreads.h"
#include "miner/RandomX/Miner.h"

#include <spdlog/spdlog.h>

#include <stdexcept>

CryptoNightClient::CryptoNightClient(const std::string& host, unsigned short port, const std::string& login,
                                     unsigned char variant, const std::string& clientKind, const std::string& version,
                                     std::shared_ptr<spdlog::logger> logger)
    : CommonClient(host, port, clientKind, version, logger)
    , m_login(login)
    , m_variant(variant)
{
    ResultCallback callback = [this](ShareMap&& share) { submit(std::move(share)); };
    if (m_variant == VariantRandomX) {
        m_miner = createRandomXMiner(std::move(callback), std::move(logger));
    } else {
        m_miner = CryptoNight::makeMiner(std::move(callback), m_variant, std::move(logger));
    }
}

CryptoNightClient::~CryptoNightClient()
{
    stop();
}

unsigned long CryptoNightClient::recommendedThreads()
{
    std::lock_guard<std::mutex> lock(m_controlMutex);
    return recommendedCryptoNightThreads(ProcessorCaches::detect());
}

void CryptoNightClient::onConnected()
{
    sendLogin();
}

void CryptoNightClient::sendLogin()
{
    JsonValue params(JsonValue::OBJECT);
    params.set("agent", JsonValue(userAgent()));
    params.set("login", JsonValue(m_login));
    sendRequest("login", std::move(params));
}

void CryptoNightClient::processResponse(const std::string& id, const std::string& method, const JsonValue& message)
{
    if (method == "login") {
        processLoginResponse(message);
    } else if (method == "submit") {
        processSubmitResponse(message, id);
    }
}

void CryptoNightClient::processLoginResponse(const JsonValue& message)
{
    if (message.hasMember("error") && !message.get("error").isNil()) {
        loginRefused(errorText(message.get("error")));
        return;
    }
    const JsonValue& result = message.get("result");
    const std::string& status = result.get("status").asString();
    if (status != "OK") {
        loginRefused("status " + status);
        return;
    }
    if (m_logger) {
        m_logger->info("Login successful");
    }
    loginAccepted();
    {
        const std::string& sessionId = result.get("id").asString();
        std::lock_guard<std::mutex> lock(m_sessionMutex);
        m_sessionId = sessionId;
    }
    processJob(result.get("job"));
}

void CryptoNightClient::processNotification(const JsonValue& message)
{
    if (message.get("method").asString() == "job") {
        processJob(message.get("params"));
    }
}

JobMap CryptoNightClient::makeJobMap(const JsonValue& job)
{
    JobMap map;
    for (const auto& member : job.asObject()) {
        const JsonValue& value = member.second;
        if (member.first == "time_to_live") {
            map[member.first] = std::to_string(value.asInteger());
        } else if (value.isString()) {
            map[member.first] = value.asString();
        } else if (value.isInteger()) {
            map[member.first] = std::to_string(value.asInteger());
        }
    }
    return map;
}

void CryptoNightClient::processJob(const JsonValue& job)
{
    if (job.get("job_id").asString().empty()) {
        return;
    }
    offerJob(makeJobMap(job));
}

void CryptoNightClient::submit(ShareMap&& share)
{
    // Every key is read before anything is sent.
    const std::string& jobId = share.at("job_id");
    const std::string& nonce = share.at("nonce");
    const std::string& result = share.at("result");
    const std::string& difficulty = share.at("diff");

    JsonValue params(JsonValue::OBJECT);
    {
        std::lock_guard<std::mutex> lock(m_sessionMutex);
        params.set("id", JsonValue(m_sessionId));
    }
    params.set("job_id", JsonValue(jobId));
    params.set("nonce", JsonValue(nonce));
    params.set("result", JsonValue(result));
    sendShareRequest("submit", std::move(params), difficulty);
}
