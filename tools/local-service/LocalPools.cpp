#include "LocalPools.h"

#include "FakeCryptoNightPool.h"
#include "FakeEquihashPool.h"
#include "FakeEthashPool.h"

#include <functional>

namespace OrvantaLocal {

namespace {

// Difficulty 64 for the CryptoNight forms: a processor thread finds a share every second or so.
const std::string CryptoNightTarget = "ffffff03";
// Difficulty 512: RandomX hashes faster, and the pool checks every share in light mode.
const std::string RandomXTarget = "ffff7f00";
const std::string RandomXSeed = std::string(60, '0') + "5eed";
// One hash in 1024 meets it: the processor hashes Ethash slowly.
const std::string EthashTarget = "003fffff" + std::string(56, 'f');

} // namespace

struct LocalPools::Pool
{
    std::function<size_t()> accepted;
    std::function<std::vector<std::string>()> rejections;
    std::function<void(const std::string& jobId)> pushJob;
    std::function<FakePool&()> pool;
    std::shared_ptr<void> fake; // owns the fake the functions above reach
};

namespace {

// `push(fake, id)` makes a job of that id current and sends it.
template <typename Fake, typename Push> std::unique_ptr<LocalPools::Pool> wrap(std::unique_ptr<Fake> owned, Push push)
{
    auto pool = std::make_unique<LocalPools::Pool>();
    Fake* fake = owned.get();
    pool->accepted = [fake] { return fake->accepted(); };
    pool->rejections = [fake] { return fake->rejections(); };
    pool->pushJob = [fake, push](const std::string& id) { push(*fake, id); };
    pool->pool = [fake]() -> FakePool& { return fake->pool(); };
    pool->fake = std::shared_ptr<Fake>(std::move(owned));
    return pool;
}

// variant: the miner's variant index the pool checks with; majorVersion: the blob's first byte.
std::unique_ptr<LocalPools::Pool> cryptoNightPool(int variant, uint8_t majorVersion, const std::string& target,
                                                  const std::string& seed)
{
    auto job = [=](const std::string& id) {
        FakeCryptoNightPool::Job job = FakeCryptoNightPool::makeJob(id, target, majorVersion);
        // CryptonightR and RandomX jobs carry the height; RandomX also its seed.
        job.withHeight = majorVersion >= 10;
        job.height = 2000000;
        job.seedHash = seed;
        return job;
    };
    auto fake = std::make_unique<FakeCryptoNightPool>(variant);
    fake->setJob(job("first"));
    return wrap(std::move(fake), [job](FakeCryptoNightPool& f, const std::string& id) { f.pushJob(job(id)); });
}

std::unique_ptr<LocalPools::Pool> ethashPool()
{
    auto fake = std::make_unique<FakeEthashPool>();
    fake->setJob(FakeEthashPool::makeJob("first", EthashTarget));
    return wrap(std::move(fake),
                [](FakeEthashPool& f, const std::string& id) { f.pushJob(FakeEthashPool::makeJob(id, EthashTarget)); });
}

std::unique_ptr<LocalPools::Pool> equihashPool()
{
    auto fake = std::make_unique<FakeEquihashPool>();
    fake->setInitialWork(FakeEquihashPool::EasyTarget, FakeEquihashPool::makeJob("first"));
    return wrap(std::move(fake),
                [](FakeEquihashPool& f, const std::string& id) { f.pushJob(FakeEquihashPool::makeJob(id)); });
}

} // namespace

LocalPools::LocalPools()
{
    // id, ticker, name, family, precision, withdrawal fee and minimum, order
    m_coins = {
        {"mro", "XMR", "Monero", "cryptonightXMR", 12, 0.0001, 0.01, 1, true, 0},
        {"msr", "MSR", "Masari", "CryptonightR", 12, 0.01, 1, 2, true, 0},
        {"loki", "LOKI", "Loki", "randomx", 9, 0.1, 1, 3, true, 0},
        {"etc", "ETC", "Ethereum Classic", "ethereum", 18, 0.001, 0.05, 4, true, 0},
        {"zec", "ZEC", "Zcash", "equihash", 8, 0.0001, 0.001, 5, true, 0},
    };
    m_pools.push_back(cryptoNightPool(3, 8, CryptoNightTarget, std::string()));
    m_pools.push_back(cryptoNightPool(4, 10, CryptoNightTarget, std::string()));
    m_pools.push_back(cryptoNightPool(5, 12, RandomXTarget, RandomXSeed));
    m_pools.push_back(ethashPool());
    m_pools.push_back(equihashPool());
    for (size_t i = 0; i < m_coins.size(); ++i)
        m_coins[i].port = m_pools[i]->pool().port();
}

LocalPools::~LocalPools() = default;

const LocalPools::Coin* LocalPools::coin(const std::string& id) const
{
    for (const Coin& coin : m_coins) {
        if (coin.id == id)
            return &coin;
    }
    return nullptr;
}

const LocalPools::Pool* LocalPools::pool(const std::string& id) const
{
    for (size_t i = 0; i < m_coins.size(); ++i) {
        if (m_coins[i].id == id)
            return m_pools[i].get();
    }
    return nullptr;
}

size_t LocalPools::accepted(const std::string& id) const
{
    const Pool* p = pool(id);
    return p ? p->accepted() : 0;
}

size_t LocalPools::rejected(const std::string& id) const
{
    return rejections(id).size();
}

std::vector<std::string> LocalPools::rejections(const std::string& id) const
{
    const Pool* p = pool(id);
    return p ? p->rejections() : std::vector<std::string>();
}

size_t LocalPools::openConnections(const std::string& id) const
{
    const Pool* p = pool(id);
    if (!p)
        return 0;
    FakePool& fake = p->pool();
    return fake.connectionCount() - fake.closedCount();
}

void LocalPools::rotateJobs()
{
    ++m_serial;
    for (size_t i = 0; i < m_coins.size(); ++i) {
        // A pool nobody is connected to only keeps the job for the next login.
        m_pools[i]->pushJob(m_coins[i].id + "-" + std::to_string(m_serial));
    }
}

} // namespace OrvantaLocal
