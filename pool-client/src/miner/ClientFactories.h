#pragma once

#include "PoolClient.h"

#include <cstdint>
#include <memory>
#include <string>

namespace spdlog {
class logger;
}

// Pool clients by hash family. Each takes the pool's host and port, the login, the program
// version, the client kind of the agent text and the connection's logger. A family whose
// miner this engine does not carry yet gives no client (null).
#define ORVANTA_CLIENT_FACTORY(name)                                                                                   \
    std::unique_ptr<PoolClient> name(const std::string& host, unsigned short port, const std::string& login,           \
                                     const std::string& version, const std::string& clientKind,                        \
                                     std::shared_ptr<spdlog::logger> logger)

ORVANTA_CLIENT_FACTORY(createCryptoNightClient); // family 1 "cryptonight"
ORVANTA_CLIENT_FACTORY(createCryptoNightXMRClient); // family 2 "cryptonightXMR"
ORVANTA_CLIENT_FACTORY(createCryptonightRClient); // family 3 "CryptonightR"
ORVANTA_CLIENT_FACTORY(createCryptoNightLiteClient); // family 4 "cryptonight-lite"
ORVANTA_CLIENT_FACTORY(createEquihashClient); // family 5 "equihash"
ORVANTA_CLIENT_FACTORY(createEthashClient); // family 6 "ethereum"
ORVANTA_CLIENT_FACTORY(createRandomXClient); // family 7 "randomx"
ORVANTA_CLIENT_FACTORY(createCryptoNightVariant1Client); // no family

#undef ORVANTA_CLIENT_FACTORY

// The factory of a family code; null for an unknown code.
std::unique_ptr<PoolClient> createPoolClient(uint8_t family, const std::string& host, unsigned short port,
                                             const std::string& login, const std::string& version,
                                             const std::string& clientKind, std::shared_ptr<spdlog::logger> logger);
