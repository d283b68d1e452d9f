#include "miner/Equihash/EquihashClient.h"

#include "miner/Equihash/EquihashMiner.h"

#include <spdlog/spdlog.h>

#include <iostream>
#include <thread>

using namespace Equihash;

namespace {

JsonValue stringArray(std::initializer_list<std::string> texts)
{
    JsonValue::Array elements;
    for (const auto& text : texts) {
        elements.emplace_back(text);
    }
    return JsonValue::fromArray(std::move(elements));
}

} // namespace

EquihashClient::EquihashClient(const std::string& host, unsigned short port, const std::string& login,
                               const std::string& clientKind, const std::string& version,
                               std::shared_ptr<spdlog::logger> logger)
    : CommonClient(host, port, clientKind, version, logger)
    , m_login(login)
{
    ResultCallback callback = [this](ShareMap&& share) { submit(std::move(share)); };
    m_miner = createEquihashMiner(std::move(callback), std::move(logger));
}

EquihashClient::~EquihashClient()
{
    stop();
}

void EquihashClient::onConnected()
{
    subscribe();
}

void EquihashClient::subscribe()
{
    JsonValue::Array params;
    params.emplace_back(userAgent());
    params.emplace_back();
    params.emplace_back(m_host);
    params.emplace_back(std::to_string(m_port));
    sendRequest(Keys::Subscribe, JsonValue::fromArray(std::move(params)));
}

void EquihashClient::authorize()
{
    sendRequest(Keys::Authorize, stringArray({m_login, Password}));
}

void EquihashClient::processResponse(const std::string& id, const std::string& method, const JsonValue& message)
{
    if (method == Keys::Submit) {
        processSubmitResponse(message, id);
    } else if (method == Keys::Subscribe) {
        processSubscribeResponse(message);
    } else if (method == Keys::Authorize) {
        processLoginResponse(message);
    }
}

void EquihashClient::processSubscribeResponse(const JsonValue& message)
{
    if (message.hasMember("error") && !message.get("error").isNil()) {
        std::cerr << "Subscribtion error" << std::endl;
        return;
    }
    const JsonValue::Array& result = message.get("result").asArray();
    if (result.size() != 2) {
        return;
    }
    (void)result[0].asString(); // the subscription id: checked to be text, not used
    m_miner->setJobTemplate({{Keys::ExtraNonce, result[1].asString()}});
    authorize();
}

void EquihashClient::processLoginResponse(const JsonValue& message)
{
    processAuthorizeAnswer(message);
}

void EquihashClient::processNotification(const JsonValue& message)
{
    const std::string& method = message.get("method").asString();
    if (method == Keys::SetTarget) {
        const JsonValue::Array& params = message.get("params").asArray();
        if (params.size() != 1) {
            std::cerr << "Invalid set target" << std::endl;
            if (params.empty()) {
                return;
            }
        }
        m_miner->setTarget({{Keys::Target, params[0].asString()}});
    } else if (method == Keys::Notify) {
        const JsonValue::Array& params = message.get("params").asArray();
        if (params.size() != 8) {
            std::cerr << "Invalid notify notification" << std::endl;
            if (params.size() < 7) {
                return;
            }
        }
        static const std::string* const Fields[] = {&Keys::JobId,      &Keys::Version,      &Keys::PrevHash,
                                                    &Keys::HashMerkle, &Keys::HashReserved, &Keys::Time,
                                                    &Keys::Bits};
        JobMap job;
        for (size_t i = 0; i < 7; ++i) {
            job[*Fields[i]] = params[i].asString();
        }
        offerJob(std::move(job));
    }
}

void EquihashClient::submit(ShareMap&& share)
{
    // Every key is read before anything is sent.
    JsonValue params = stringArray(
        {m_login, share.at(Keys::JobId), share.at(Keys::Time), share.at(Keys::Nonce), share.at(Keys::Solution)});
    sendShareRequest(Keys::Submit, std::move(params), share.at(Keys::Diff));
}
