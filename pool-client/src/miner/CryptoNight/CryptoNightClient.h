#pragma once

#include "CommonClient.h"

#include <mutex>
#include <string>

// Pool client of the CryptoNight family and of RandomX: "login", "job" and "submit" over the
// line transport of CommonClient. Owns one miner for its whole life.
class CryptoNightClient : public CommonClient
{
public:
    // Variant index: 0 variant 0, 1 variant 1, 2 Lite, 3 variant 2, 4 CryptonightR, 5 RandomX.
    CryptoNightClient(const std::string& host, unsigned short port, const std::string& login, unsigned char variant,
                      const std::string& clientKind, const std::string& version,
                      std::shared_ptr<spdlog::logger> logger);
    ~CryptoNightClient() override;

    unsigned long recommendedThreads() override;

    // The job map of a pool job object: strings as they are, integers in decimal, others left out;
    // "time_to_live" must be an integer.
    static JobMap makeJobMap(const JsonValue& job);

protected:
    void onConnected() override;
    void processNotification(const JsonValue& message) override;
    void processResponse(const std::string& id, const std::string& method, const JsonValue& message) override;

private:
    void sendLogin();
    void processLoginResponse(const JsonValue& message);
    void processJob(const JsonValue& job);
    void submit(ShareMap&& share);

    const std::string m_login;
    // Written by the login answer on the client thread, read by submissions on worker threads.
    std::mutex m_sessionMutex;
    std::string m_sessionId;
    const unsigned char m_variant;
};
