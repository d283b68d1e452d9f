#pragma once

// The pools of the local stand-in: one fake pool on 127.0.0.1 per coin it offers, each checking
// every share it receives the way the engine tests' pools do. Their jobs are easy enough for a
// processor to find shares within seconds.

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace OrvantaLocal {

class LocalPools
{
public:
    // One coin of the stand-in's pool configuration and the pool that mines it.
    struct Coin
    {
        std::string id;
        std::string ticker;
        std::string name;
        std::string family; // the configuration's family text
        int precision = 8;
        double withdrawalFee = 0;
        double withdrawalMin = 0;
        int orderNumber = 0;
        bool showByDefault = true;
        unsigned short port = 0;
    };

    // One fake pool with the operations the stand-in needs of it, whatever its protocol.
    struct Pool;

    LocalPools();
    ~LocalPools();
    LocalPools(const LocalPools&) = delete;
    LocalPools& operator=(const LocalPools&) = delete;

    const std::vector<Coin>& coins() const { return m_coins; }
    const Coin* coin(const std::string& id) const;

    size_t accepted(const std::string& id) const;
    size_t rejected(const std::string& id) const;
    // Connections of miners that are open now.
    size_t openConnections(const std::string& id) const;
    // Why the coin's pool refused shares, oldest first.
    std::vector<std::string> rejections(const std::string& id) const;

    // A fresh job on every pool, sent to its newest connection: a miner that connects again
    // starts on a job whose nonces it has not used yet.
    void rotateJobs();

private:
    const Pool* pool(const std::string& id) const;

    std::vector<Coin> m_coins;
    std::vector<std::unique_ptr<Pool>> m_pools; // in the order of m_coins
    int m_serial = 1;
};

} // namespace OrvantaLocal
