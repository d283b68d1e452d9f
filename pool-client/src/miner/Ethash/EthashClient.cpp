#include "miner/Ethash/EthashClient.h"

#include "miner/Ethash/EthashMiner.h"

#include <spdlog/spdlog.h>

#include <iostream>
#include <thread>

namespace {

constexpr size_t HashDigits = 64;
// The client has no pool password of its own; stratum still wants one.
const char* const PasswordPlaceholder = "x";

bool hasError(const JsonValue& message)
{
    return message.hasMember("error") && !message.get("error").isNil();
}

} // namespace

EthashClient::EthashClient(const std::string& host, unsigned short port, const std::string& login,
                           const std::string& clientKind, const std::string& version,
                           std::shared_ptr<spdlog::logger> logger)
    : CommonClient(host, port, clientKind, version, std::move(logger))
    , m_login(login)
{
    ResultCallback callback = [this](ShareMap&& share) { submit(std::move(share)); };
    m_miner = createEthashMiner(std::move(callback), std::shared_ptr<spdlog::logger>(this->m_logger));
}

EthashClient::~EthashClient()
{
    stop();
}

void EthashClient::onConnected()
{
    subscribe();
}

void EthashClient::subscribe()
{
    JsonValue params(JsonValue::ARRAY);
    params.append(JsonValue(userAgent()));
    sendRequest("mining.subscribe", std::move(params));
}

void EthashClient::authorize()
{
    JsonValue params(JsonValue::ARRAY);
    params.append(JsonValue(m_login));
    params.append(JsonValue(PasswordPlaceholder));
    sendRequest("mining.authorize", std::move(params));
}

void EthashClient::processResponse(const std::string& id, const std::string& method, const JsonValue& message)
{
    if (method == "mining.subscribe") {
        processSubscribeResponse(message);
    } else if (method == "mining.authorize") {
        processAuthorizeResponse(message);
    } else if (method == "mining.submit") {
        processSubmitResponse(message, id);
    }
}

void EthashClient::processSubscribeResponse(const JsonValue& message)
{
    if (!hasError(message)) {
        authorize();
    }
}

void EthashClient::processAuthorizeResponse(const JsonValue& message)
{
    if (hasError(message)) {
        std::cerr << "Auth error";
    }
    processAuthorizeAnswer(message);
}

void EthashClient::processNotification(const JsonValue& message)
{
    if (message.get("method").asString() == "mining.notify") {
        processJob(message.get("params"));
    }
}

bool EthashClient::makeJobMap(const JsonValue& params, JobMap& map)
{
    if (params.asArray().size() <= 3) {
        return false;
    }
    const std::string& header = params.asArray()[1].asString();
    const std::string& seed = params.asArray()[2].asString();
    const std::string& target = params.asArray()[3].asString();
    if (header.size() < HashDigits || seed.size() < HashDigits || target.size() < HashDigits) {
        return false;
    }
    map.clear();
    map["header_hash"] = header.substr(header.size() - HashDigits);
    map["target"] = target.substr(target.size() - HashDigits);
    map["seed_hash"] = seed.substr(seed.size() - HashDigits);
    return true;
}

void EthashClient::processJob(const JsonValue& params)
{
    JobMap map;
    if (makeJobMap(params, map)) {
        offerJob(std::move(map));
    }
}

void EthashClient::submit(ShareMap&& share)
{
    // Every key is read before anything is sent.
    const std::string& header = share.at("header_hash");
    const std::string& nonce = share.at("nonce");
    const std::string& mix = share.at("mix_hash");
    const std::string& difficulty = share.at("diff");

    JsonValue params(JsonValue::ARRAY);
    params.append(JsonValue(m_login));
    params.append(JsonValue(header));
    params.append(JsonValue("0x" + nonce));
    params.append(JsonValue("0x" + header));
    params.append(JsonValue("0x" + mix));
    sendShareRequest("mining.submit", std::move(params), difficulty);
}
