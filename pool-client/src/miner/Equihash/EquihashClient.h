#pragma once

#include "CommonClient.h"

#include <string>

// Pool client of the Equihash (200,9) family: the stratum dialect "mining.subscribe",
// "mining.authorize", "mining.set_target", "mining.notify" and "mining.submit" over the line
// transport of CommonClient. Owns one Equihash miner for its whole life.
class EquihashClient : public CommonClient
{
public:
    EquihashClient(const std::string& host, unsigned short port, const std::string& login,
                   const std::string& clientKind, const std::string& version, std::shared_ptr<spdlog::logger> logger);
    ~EquihashClient() override;

    // The authorization's password: these pools identify the miner by login alone.
    static constexpr const char* Password = "x";

protected:
    void onConnected() override;
    void processNotification(const JsonValue& message) override;
    void processResponse(const std::string& id, const std::string& method, const JsonValue& message) override;

private:
    void subscribe();
    void authorize();
    void processSubscribeResponse(const JsonValue& message);
    void processLoginResponse(const JsonValue& message);
    void submit(ShareMap&& share);

    const std::string m_login;
};
