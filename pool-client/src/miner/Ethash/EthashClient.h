#pragma once

#include "CommonClient.h"

#include <string>

// Pool client of the Ethash family: the stratum dialect of "mining.subscribe",
// "mining.authorize", "mining.notify" and "mining.submit" over the line transport of
// CommonClient. Owns one Ethash miner for its whole life.
class EthashClient : public CommonClient
{
public:
    EthashClient(const std::string& host, unsigned short port, const std::string& login, const std::string& clientKind,
                 const std::string& version, std::shared_ptr<spdlog::logger> logger);
    ~EthashClient() override;

    // The miner's job map of a "mining.notify" params array; false when the notification is to
    // be ignored (three params or fewer, or a hash shorter than 64 characters).
    static bool makeJobMap(const JsonValue& params, JobMap& map);

protected:
    void onConnected() override;
    void processNotification(const JsonValue& message) override;
    void processResponse(const std::string& id, const std::string& method, const JsonValue& message) override;

private:
    void subscribe();
    void authorize();
    void processSubscribeResponse(const JsonValue& message);
    void processAuthorizeResponse(const JsonValue& message);
    void processJob(const JsonValue& params);
    void submit(ShareMap&& share);

    const std::string m_login;
};
