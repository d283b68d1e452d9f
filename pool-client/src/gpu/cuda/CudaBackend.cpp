#include "gpu/cuda/CudaBackend.h"

#include "gpu/cuda/CudaLibraryLoader.h"
#include "gpu/cuda/CudaReport.h"
#include "gpu/cuda/CudaRuntime.h"
#include "gpu/cuda/cryptonight/CudaCryptonight.h"
#include "gpu/cuda/randomx/CudaRandomX.h"

#include <exception>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>

namespace CudaBackend {

namespace {

// Held only for a map update or a host-dataset (un)registration, never across device work.
std::mutex g_mutex;
std::map<int32_t, std::string> g_lastErrors;
const void* g_hostDataset = nullptr;
uint32_t g_hostDatasetHolders = 0;

int32_t storedAlgorithm(uint32_t algorithm)
{
    return algorithm >= 24 ? -1 : static_cast<int32_t>(algorithm);
}

// The frame of every device operation: forget the device's last error, run the body, and turn
// an escaping error into the stored text and a 0.
template <typename Body> int32_t guarded(nvid_ctx* ctx, Body body)
{
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_lastErrors.erase(ctx->device_id);
    }
    try {
        return body();
    } catch (const std::exception& e) {
        storeLastError(ctx->device_id, e.what());
        return 0;
    }
}

const void* joinHostDataset(nvid_ctx* ctx, const void* dataset, uint64_t length)
{
    std::unique_lock<std::mutex> lock(g_mutex);
    if (g_hostDataset != nullptr) {
        if (!ctx->rx_dataset_registered) {
            ++g_hostDatasetHolders;
            ctx->rx_dataset_registered = true;
        }
        return g_hostDataset;
    }
    CudaRuntime& cuda = CudaRuntime::instance();
    if (const auto error = cuda.hostRegister(const_cast<void*>(dataset), length, 3)) {
        lock.unlock();
        CudaReport::fail(0, "reg", 51, cuda.errorString(error));
    }
    g_hostDataset = dataset;
    g_hostDatasetHolders = 1;
    ctx->rx_dataset_registered = true;
    return dataset;
}

void leaveHostDataset(nvid_ctx* ctx)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!ctx->rx_dataset_registered) {
        return;
    }
    ctx->rx_dataset_registered = false;
    if (g_hostDatasetHolders > 0 && --g_hostDatasetHolders == 0) {
        CudaRuntime::instance().hostUnregister(const_cast<void*>(g_hostDataset));
        g_hostDataset = nullptr;
    }
}

} // namespace

void initDriver()
{
    CudaRuntime::instance().driver().cuInit(0);
}

nvid_ctx* newDeviceContext(int32_t deviceId, int32_t bfactor, int32_t partSleepUs)
{
    auto* ctx = new nvid_ctx();
    ctx->device_id = deviceId;
    ctx->bfactor = bfactor;
    ctx->part_sleep_us = partSleepUs;
    return ctx;
}

int32_t deviceQuery(nvid_ctx* ctx, int32_t blocks, int32_t threads, uint32_t algorithm, int32_t datasetHost)
{
    ctx->blocks = blocks;
    ctx->threads = threads;
    ctx->algorithm = storedAlgorithm(algorithm);
    ctx->dataset_host = datasetHost;
    return cuda_get_deviceinfo(ctx);
}

int32_t deviceInit(nvid_ctx* ctx)
{
    return guarded(ctx, [ctx]() -> int32_t {
        CudaLibraryLoader& driver = CudaRuntime::instance().driver();
        CudaReport::checkDriver(driver.cuDeviceGet(&ctx->cu_device, ctx->device_id), ctx->device_id, "deviceInit", 127);
        CudaReport::checkDriver(driver.cuCtxCreate_v2(&ctx->cu_context, 0, ctx->cu_device), ctx->device_id,
                                "deviceInit", 128);
        return cryptonight_gpu_init(ctx) == 1 ? 1 : 0;
    });
}

int32_t setJobBlob(nvid_ctx* ctx, const void* blob, uint64_t length, uint32_t algorithm)
{
    return guarded(ctx, [=]() -> int32_t {
        ctx->algorithm = storedAlgorithm(algorithm);
        cryptonight_extra_cpu_set_data(ctx, blob, length);
        return 1;
    });
}

int32_t prepareRandomx(nvid_ctx* ctx, const void* dataset, uint64_t length, int32_t, uint32_t batch)
{
    return guarded(ctx, [=]() -> int32_t {
        const void* source = ctx->dataset_host > 0 ? joinHostDataset(ctx, dataset, length) : dataset;
        CudaRandomX::prepare(ctx, source, length, batch);
        return 1;
    });
}

int32_t hashRandomx(nvid_ctx* ctx, uint32_t startNonce, uint64_t target, uint32_t* count, uint32_t* nonces)
{
    return guarded(ctx, [=]() -> int32_t {
        if (ctx->algorithm != 18) {
            throw std::runtime_error("Unsupported algorithm");
        }
        CudaRandomX::hash(ctx, startNonce, target, count, nonces);
        return 1;
    });
}

int32_t hashCryptonight(nvid_ctx* ctx, uint32_t startNonce, uint64_t height, uint64_t target, uint32_t* count,
                        uint32_t* nonces)
{
    return guarded(ctx, [=]() -> int32_t {
        cryptonight_extra_cpu_prepare(ctx, startNonce, ctx->algorithm);
        cryptonight_gpu_hash(ctx, ctx->algorithm, height, startNonce);
        cryptonight_extra_cpu_final(ctx, startNonce, target, count, nonces, ctx->algorithm);
        return 1;
    });
}

void freeDeviceContext(nvid_ctx* ctx)
{
    if (ctx == nullptr) {
        return;
    }
    CudaRuntime& cuda = CudaRuntime::instance();
    for (void* buffer : {static_cast<void*>(ctx->d_input), static_cast<void*>(ctx->d_found_count),
                         static_cast<void*>(ctx->d_found_nonces), static_cast<void*>(ctx->d_long_state),
                         static_cast<void*>(ctx->d_ctx_state)}) {
        cuda.free(buffer);
    }
    if (ctx->d_ctx_state2 != ctx->d_ctx_state) {
        cuda.free(ctx->d_ctx_state2);
    }
    for (void* buffer :
         {static_cast<void*>(ctx->d_ctx_a), static_cast<void*>(ctx->d_ctx_b), static_cast<void*>(ctx->d_round_keys_1),
          static_cast<void*>(ctx->d_round_keys_2), static_cast<void*>(ctx->d_text_blocks)}) {
        cuda.free(buffer);
    }
    if (ctx->dataset_host <= 0) {
        cuda.free(ctx->d_rx_dataset);
    } else {
        leaveHostDataset(ctx);
    }
    for (void* buffer : {ctx->d_rx_hashes, ctx->d_rx_entropy, ctx->d_rx_vm_states, ctx->d_rx_rounding}) {
        cuda.free(buffer);
    }
    try {
        CudaLibraryLoader& driver = cuda.driver();
        driver.cuModuleUnload(ctx->cu_module);
        driver.cuCtxDestroy_v2(ctx->cu_context);
    } catch (const std::exception&) {
        // A release runs from owners' deleters, which must not throw.
    }
    delete ctx;
}

const char* apiVersionString()
{
    return "2.0.1-beta";
}

uint32_t versionNumber(int32_t kind)
{
    switch (kind) {
    case 0: return 2;
    case 1: return static_cast<uint32_t>(cuda_driver_version());
    case 2: return static_cast<uint32_t>(cuda_runtime_version());
    default: return 0;
    }
}

uint32_t countDevices()
{
    return static_cast<uint32_t>(cuda_device_count());
}

const char* deviceName(const nvid_ctx* ctx)
{
    return ctx->device_name.c_str();
}

int32_t readDeviceProperty(const nvid_ctx* ctx, int32_t kind)
{
    if (ctx == nullptr) {
        return 0;
    }
    switch (kind) {
    case 0: return ctx->device_id;
    case 1: return ctx->algorithm;
    case 2: return ctx->arch_major;
    case 3: return ctx->arch_minor;
    case 4: return ctx->sm_count;
    case 5: return ctx->blocks;
    case 6: return ctx->threads;
    case 7: return ctx->bfactor;
    case 8: return ctx->part_sleep_us;
    case 9: return ctx->clock_rate;
    case 10: return ctx->memory_clock_rate;
    case 13: return ctx->pci_bus_id;
    case 14: return ctx->pci_device_id;
    case 15: return ctx->pci_domain_id;
    case 16: return ctx->dataset_host;
    default: return 0;
    }
}

int32_t deviceProperty(const nvid_ctx* ctx, int32_t kind)
{
    return readDeviceProperty(ctx, kind);
}

uint64_t deviceMemorySize(const nvid_ctx* ctx, int32_t kind)
{
    if (ctx == nullptr) {
        return 0;
    }
    return kind == 11 ? ctx->memory_total : kind == 12 ? ctx->memory_free : 0;
}

const char* lastErrorText(const nvid_ctx* ctx)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    const auto it = g_lastErrors.find(ctx->device_id);
    return it == g_lastErrors.end() ? nullptr : it->second.c_str();
}

void storeLastError(int32_t deviceId, const char* text)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_lastErrors[deviceId] = text;
}

uint32_t hostDatasetHolders()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_hostDatasetHolders;
}

} // namespace CudaBackend
