#include "miner/ClientFactories.h"

#include "hash/CryptoNightVariant.h"
#include "miner/CryptoNight/CryptoNightClient.h"
#include "miner/Equihash/EquihashClient.h"
#include "miner/Ethash/EthashClient.h"

// The constructor takes the client kind before the version.
#define CRYPTONIGHT_CLIENT_FACTORY(name, variant)                                                                      \
    std::unique_ptr<PoolClient> name(const std::string& host, unsigned short port, const std::string& login,           \
                                     const std::string& version, const std::string& clientKind,                        \
                                     std::shared_ptr<spdlog::logger> logger)                                           \
    {                                                                                                                  \
        return std::make_unique<CryptoNightClient>(host, port, login, variant, clientKind, version,                    \
                                                   std::move(logger));                                                 \
    }

CRYPTONIGHT_CLIENT_FACTORY(createCryptoNightClient, VariantV0)
CRYPTONIGHT_CLIENT_FACTORY(createCryptoNightVariant1Client, VariantV1)
CRYPTONIGHT_CLIENT_FACTORY(createCryptoNightLiteClient, VariantLite)
CRYPTONIGHT_CLIENT_FACTORY(createCryptoNightXMRClient, VariantV2)
CRYPTONIGHT_CLIENT_FACTORY(createCryptonightRClient, VariantR)
CRYPTONIGHT_CLIENT_FACTORY(createRandomXClient, VariantRandomX)

std::unique_ptr<PoolClient> createEquihashClient(const std::string& host, unsigned short port, const std::string& login,
                                                 const std::string& version, const std::string& clientKind,
                                                 std::shared_ptr<spdlog::logger> logger)
{
    return std::make_unique<EquihashClient>(host, port, login, clientKind, version, std::move(logger));
}

std::unique_ptr<PoolClient> createEthashClient(const std::string& host, unsigned short port, const std::string& login,
                                               const std::string& version, const std::string& clientKind,
                                               std::shared_ptr<spdlog::logger> logger)
{
    return std::make_unique<EthashClient>(host, port, login, clientKind, version, std::move(logger));
}

std::unique_ptr<PoolClient> createPoolClient(uint8_t family, const std::string& host, unsigned short port,
                                             const std::string& login, const std::string& version,
                                             const std::string& clientKind, std::shared_ptr<spdlog::logger> logger)
{
    using Factory =
        std::unique_ptr<PoolClient> (*)(const std::string&, unsigned short, const std::string&, const std::string&,
                                        const std::string&, std::shared_ptr<spdlog::logger>);
    static const Factory factories[] = {nullptr,
                                        createCryptoNightClient,
                                        createCryptoNightXMRClient,
                                        createCryptonightRClient,
                                        createCryptoNightLiteClient,
                                        createEquihashClient,
                                        createEthashClient,
                                        createRandomXClient};
    if (family >= sizeof(factories) / sizeof(factories[0]) || factories[family] == nullptr) {
        return nullptr;
    }
    return factories[family](host, port, login, version, clientKind, std::move(logger));
}
