#include "FakePoolClient.h"

#include "core/CoinManager.h"
#include "core/Settings.h"
#include "core/SettingsKeys.h"

#include <algorithm>

namespace Orvanta {

namespace {

// Guards every client's link to its registry: a late graphics task may end a client on its own
// thread while the registry ends on the test's. Never destroyed, as clients may end at exit.
std::mutex& ownerLinks()
{
    static auto* links = new std::mutex;
    return *links;
}

} // namespace

FakePoolClient::FakePoolClient(FakePoolClients* owner, PoolClientRequest request)
    : m_owner(owner)
    , m_request(std::move(request))
{
}

FakePoolClient::~FakePoolClient()
{
    if (const std::function<void()> hook = read(m_endHook))
        hook();
    const std::lock_guard<std::mutex> links(ownerLinks());
    if (m_owner)
        m_owner->forget(this);
}

void FakePoolClient::record(const char* name, unsigned long cpuThreads, const std::vector<unsigned long>& devices)
{
    m_calls.push_back({name, std::this_thread::get_id(), cpuThreads, devices});
}

void FakePoolClient::setState(const std::string& state)
{
    write(m_state, state);
}

void FakePoolClient::setMinerStatus(const std::string& text)
{
    write(m_minerStatus, text);
}

void FakePoolClient::setWorkers(const std::vector<unsigned long>& devices, const std::vector<std::string>& texts)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_workerIds.assign(devices.begin(), devices.end());
    m_workerTexts = texts;
}

void FakePoolClient::setHashrate(float rate)
{
    write(m_hashrate, rate);
}

void FakePoolClient::setWorkersHashrate(float rate)
{
    write(m_workersHashrate, rate);
}

void FakePoolClient::setWorkerHashrate(unsigned long device, float rate)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_workerRates[device] = rate;
}

void FakePoolClient::setDifficulty(uint64_t difficulty)
{
    write(m_difficulty, difficulty);
}

void FakePoolClient::setShares(int accepted, int rejected)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_accepted = accepted;
    m_rejected = rejected;
}

void FakePoolClient::setSecondsSinceLastShare(int64_t seconds)
{
    write(m_secondsSinceLastShare, seconds);
}

void FakePoolClient::setStartedState(const std::string& state)
{
    write(m_startedState, state);
}

void FakePoolClient::setStartError(const std::string& text)
{
    write(m_startError, text);
}

void FakePoolClient::setMinerStartError(const std::string& text)
{
    write(m_minerStartError, text);
}

std::vector<FakePoolClient::Call> FakePoolClient::calls() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_calls;
}

int FakePoolClient::callCount(const std::string& name) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return int(std::count_if(m_calls.begin(), m_calls.end(), [&](const Call& c) { return c.name == name; }));
}

// Like the engine: a refused start changes nothing; an accepted one mines at once.
void FakePoolClient::setStartHook(std::function<void()> hook)
{
    write(m_startHook, std::move(hook));
}

void FakePoolClient::start(unsigned long cpuThreads, const std::vector<unsigned long>& gpuWorkers, bool,
                           std::promise<void>&)
{
    // As the engine's client: a stop waits for a start in progress.
    std::lock_guard<std::mutex> control(m_controlMutex);
    std::string before;
    if (const std::function<void()> hook = read(m_startHook)) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            before = m_state;
            m_state = "starting";
        }
        hook();
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!before.empty())
        m_state = before;
    record("start", cpuThreads, gpuWorkers);
    if (!m_startError.empty())
        throw std::runtime_error(m_startError);
    if (cpuThreads == 0 && gpuWorkers.empty())
        throw std::runtime_error("No workers have been set\n");
    if (m_state != "stopped" && m_state != "disconnected")
        throw std::runtime_error("Already running");
    if (!m_minerStartError.empty()) {
        m_state = "stopped";
        m_minerStatus = "ERROR: " + m_minerStartError;
        m_workerIds.assign(gpuWorkers.begin(), gpuWorkers.end());
        m_workerTexts.assign(gpuWorkers.size(), m_minerStatus);
        return;
    }
    m_cpuThreads = cpuThreads;
    m_state = m_startedState;
    m_connectionError.clear();
    m_minerStatus = cpuThreads ? "running" : "stopped";
    m_workerIds.assign(gpuWorkers.begin(), gpuWorkers.end());
    m_workerTexts.assign(gpuWorkers.size(), "running");
}

void FakePoolClient::failWorker(const std::string& error)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_state = "disconnected";
    m_minerStatus = "ERROR: " + error;
    m_hashrate = 0;
}

void FakePoolClient::setStopHook(std::function<void()> hook)
{
    write(m_stopHook, std::move(hook));
}

void FakePoolClient::setEndHook(std::function<void()> hook)
{
    write(m_endHook, std::move(hook));
}

void FakePoolClient::stop()
{
    std::lock_guard<std::mutex> control(m_controlMutex);
    if (const std::function<void()> hook = read(m_stopHook))
        hook();
    std::lock_guard<std::mutex> lock(m_mutex);
    record("stop");
    m_state = "stopped";
    m_minerStatus = "stopped";
    m_lastError.clear();
    m_connectionError.clear();
    m_workerTexts.assign(m_workerIds.size(), "stopped");
    m_accepted = 0;
    m_rejected = 0;
    m_secondsSinceLastShare = -1;
}

uint64_t FakePoolClient::difficulty()
{
    return read(m_difficulty);
}

float FakePoolClient::hashrate()
{
    return read(m_hashrate);
}

float FakePoolClient::workersHashrate()
{
    return read(m_workersHashrate);
}

float FakePoolClient::workerHashrate(uint64_t device)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_workerRates.find(device);
    return it == m_workerRates.end() ? 0.0f : it->second;
}

std::string FakePoolClient::state()
{
    return read(m_state);
}

std::pair<uint64_t, std::string> FakePoolClient::minerStatus()
{
    ++m_statusReads;
    std::lock_guard<std::mutex> lock(m_mutex);
    return {m_cpuThreads, m_minerStatus};
}

std::pair<std::vector<uint64_t>, std::vector<std::string>> FakePoolClient::workerStatuses()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return {m_workerIds, m_workerTexts};
}

int32_t FakePoolClient::acceptedShares()
{
    return read(m_accepted);
}

int32_t FakePoolClient::rejectedShares()
{
    return read(m_rejected);
}

std::string FakePoolClient::lastError()
{
    return read(m_lastError);
}

void FakePoolClient::refuseLogin(const std::string& reason)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_state = "disconnected";
    m_lastError = reason;
    m_hashrate = 0;
}

void FakePoolClient::failConnection(const std::string& reason)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_state = "disconnected";
    m_connectionError = reason;
    m_hashrate = 0;
    m_workersHashrate = 0;
}

std::string FakePoolClient::connectionError()
{
    return read(m_connectionError);
}

void FakePoolClient::acceptLogin()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_lastError.clear();
}

int64_t FakePoolClient::secondsSinceLastShare()
{
    return read(m_secondsSinceLastShare);
}

unsigned long FakePoolClient::recommendedThreads()
{
    return 1;
}

FakePoolClients::FakePoolClients()
{
    Coin::setPoolClientFactory([this](const PoolClientRequest& request) -> std::unique_ptr<PoolClient> {
        auto client = std::make_unique<FakePoolClient>(this, request);
        std::lock_guard<std::mutex> lock(m_mutex);
        m_live.push_back(client.get());
        client->m_serial = ++m_created;
        client->m_startError = m_newStartError;
        return client;
    });
}

FakePoolClients::~FakePoolClients()
{
    Coin::setPoolClientFactory(PoolClientFactory());
    // Clients that outlive the registry must not call back into it.
    const std::lock_guard<std::mutex> links(ownerLinks());
    std::lock_guard<std::mutex> lock(m_mutex);
    for (FakePoolClient* client : m_live)
        client->m_owner = nullptr;
}

FakePoolClient* FakePoolClients::client(const QString& coinId, int kind) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const std::string id = coinId.toStdString();
    for (auto it = m_live.rbegin(); it != m_live.rend(); ++it) {
        if ((*it)->request().coinId == id && (*it)->request().kind == kind)
            return *it;
    }
    return nullptr;
}

int FakePoolClients::createdCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_created;
}

void FakePoolClients::setStartErrorOfNewClients(const std::string& text)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_newStartError = text;
}

int FakePoolClients::destroyedCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_destroyed;
}

void FakePoolClients::forget(FakePoolClient* client)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Each client is listed once; a scan that stops at it keeps removing many coins linear.
    const auto at = std::find(m_live.begin(), m_live.end(), client);
    if (at != m_live.end())
        m_live.erase(at);
    ++m_destroyed;
}

void resetCoinSettings()
{
    Settings& settings = Settings::instance();
    settings.remove(SettingsKey::MinersGroup);
    settings.remove(SettingsKey::CustomMinersGroup);
    settings.remove(SettingsKey::GpuStateGroup);
    settings.setValue(SettingsKey::Email, QStringLiteral("miner@example.org"));
}

void removeAllCoins()
{
    while (!CoinManager::instance()->coins().isEmpty())
        CoinManager::instance()->removeMinerAt(0);
}

CoinInfo fakeCoinInfo(const QString& id, quint8 family, bool custom, quint16 orderNumber)
{
    CoinInfo info;
    info.family = HashFamily(family);
    info.isCustom = custom;
    info.id = id;
    info.ticker = id.toUpper();
    info.name = id;
    info.orderNumber = orderNumber;
    return info;
}

QSharedPointer<Coin> addManagedCoin(const QString& id, int pools, bool custom, quint16 orderNumber)
{
    QSharedPointer<Coin> coin(new Coin(fakeCoinInfo(id, 2, custom, orderNumber)));
    for (int i = 0; i < pools; ++i)
        coin->addPool(QStringLiteral("pool%1.example.org").arg(i), quint16(3333 + i),
                      i ? QStringLiteral("m%1").arg(i) : QString());
    CoinManager::instance()->addCoin(coin, custom ? id.toLower() : id);
    return coin;
}

QSharedPointer<Coin> addSelectedCoin(const QString& id, int pools)
{
    QSharedPointer<Coin> coin = addManagedCoin(id, pools);
    coin->setPoolIndex(0);
    return coin;
}

FakeGpuDevices::FakeGpuDevices(std::vector<GpuDeviceInfo> devices)
{
    Coin::setGpuDeviceListSource([devices]() { return devices; });
}

FakeGpuDevices::~FakeGpuDevices()
{
    Coin::setGpuDeviceListSource(GpuDeviceListSource());
}

std::vector<GpuDeviceInfo> FakeGpuDevices::all(int count)
{
    std::vector<GpuDeviceInfo> devices;
    for (int i = 0; i < count; ++i)
        devices.push_back({"(OpenCL) Fake " + std::to_string(i),
                           {"cryptonight", "cryptonight-lite", "equihash", "randomx", "ethereum"}});
    return devices;
}

} // namespace Orvanta
