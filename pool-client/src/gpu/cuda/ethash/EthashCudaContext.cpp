#include "gpu/cuda/ethash/EthashCudaContext.h"

#include <algorithm>
#include <cstring>

#include "gpu/cuda/CudaRuntime.h"
#include "hash/ethash/ethash_cache.h"

namespace {

void check(CudaRuntime::Error error, const char* function, int line)
{
    if (error != 0)
        throw cuda_runtime_error(function, line, CudaRuntime::instance().errorString(error));
}

void copySymbol(EthashSymbol symbol, const void* data, size_t bytes, const char* function, int line)
{
    check(CudaRuntime::instance().memcpyToSymbol(symbol, data, bytes), function, line);
}

constexpr unsigned kScheduleBlockingSync = 4;
constexpr int kCachePreferL1 = 2;
constexpr unsigned kStreamNonBlocking = 1;

} // namespace

std::vector<EthashDagLaunch> ethash_dag_launches(uint64_t dagBytes, uint32_t blocks, uint32_t threads)
{
    const uint32_t nodes = static_cast<uint32_t>(dagBytes / 64);
    const uint32_t run = blocks * threads;
    std::vector<EthashDagLaunch> launches;
    uint32_t base = 0;
    while (nodes >= run && base <= nodes - run) {
        launches.push_back({base, blocks});
        base += run;
    }
    if (base < nodes)
        launches.push_back({base, (nodes - base + threads - 1) / threads});
    return launches;
}

std::vector<EthashCudaHit> ethash_search_hits(const search_results& results)
{
    std::vector<EthashCudaHit> hits(std::min(results.count, search_results::kSlots));
    for (size_t i = 0; i < hits.size(); ++i) {
        hits[i].gid = results.result[i].gid;
        std::memcpy(hits[i].mix.words, results.result[i].mix, 32);
        hits[i].head = results.result[i].head;
    }
    return hits;
}

void ethash_generate_dag(uint64_t dagBytes, uint32_t blocks, uint32_t threads, void* stream)
{
    CudaRuntime& cuda = CudaRuntime::instance();
    const auto launches = ethash_dag_launches(dagBytes, blocks, threads);
    for (size_t i = 0; i < launches.size(); ++i) {
        CudaLaunch launch;
        launch.kernel = CudaKernel::EthashDagItem;
        launch.grid = launches[i].blocks;
        launch.block = threads;
        launch.startNonce = launches[i].base;
        launch.stream = stream;
        cuda.launch(launch);
        const bool tail =
            launches[i].blocks != blocks || uint64_t(launches[i].base) + uint64_t(blocks) * threads > dagBytes / 64;
        check(cuda.deviceSynchronize(), "ethash_generate_dag", tail ? 133 : 126);
    }
    check(cuda.getLastError(), "ethash_generate_dag", 135);
}

void set_constants(void* dag, uint32_t datasetItems, void* light, uint32_t lightItems)
{
    copySymbol(EthashSymbol::Dag, &dag, sizeof(dag), "set_constants", 145);
    copySymbol(EthashSymbol::DagSize, &datasetItems, sizeof(datasetItems), "set_constants", 146);
    copySymbol(EthashSymbol::Light, &light, sizeof(light), "set_constants", 147);
    copySymbol(EthashSymbol::LightSize, &lightItems, sizeof(lightItems), "set_constants", 148);
}

void set_header(ethash_hash256 header)
{
    copySymbol(EthashSymbol::Header, header.bytes, sizeof(header.bytes), "set_header", 155);
}

void set_target(uint64_t target)
{
    copySymbol(EthashSymbol::Target, &target, sizeof(target), "set_target", 162);
}

void run_ethash_search(uint32_t blocks, uint32_t threads, void* stream, search_results* results, uint64_t startNonce,
                       uint32_t parallelHash)
{
    CudaLaunch launch;
    launch.kernel = CudaKernel::EthashSearch;
    launch.grid = blocks;
    launch.block = threads;
    launch.stream = stream;
    launch.part = (parallelHash == 1 || parallelHash == 2 || parallelHash == 8) ? int32_t(parallelHash) : 4;
    launch.target = startNonce;
    launch.buffers[0] = reinterpret_cast<uint32_t*>(results);
    CudaRuntime& cuda = CudaRuntime::instance();
    cuda.launch(launch);
    check(cuda.getLastError(), "run_ethash_search", 61);
}

void EthashCudaContext::release() noexcept
{
    CudaRuntime& cuda = CudaRuntime::instance();
    void** buffers[] = {&dag, &light};
    for (void** buffer : buffers) {
        if (*buffer != nullptr) {
            cuda.free(*buffer);
            *buffer = nullptr;
        }
    }
    for (int i = 0; i < 2; ++i) {
        if (results[i] != nullptr) {
            cuda.freeHost(results[i]);
            results[i] = nullptr;
        }
        if (streams[i] != nullptr) {
            cuda.streamDestroy(streams[i]);
            streams[i] = nullptr;
        }
    }
    datasetItems = -1;
}

void EthashCudaContext::init(int32_t epoch)
{
    CudaRuntime& cuda = CudaRuntime::instance();
    CudaDeviceProperties properties;
    check(cuda.getDeviceProperties(&properties, device), "init", 285);

    const std::shared_ptr<ethash_epoch_context> context = ethash_cached_epoch_context(epoch);
    const uint32_t lightItems = static_cast<uint32_t>(context->light_cache_num_items);
    const uint32_t items = static_cast<uint32_t>(context->full_dataset_num_items);
    const uint64_t lightBytes = uint64_t(lightItems) * ethash_light_cache_item_size;
    const uint64_t dagBytes = uint64_t(items) * ethash_dataset_item_size;

    check(cuda.setDevice(device), "init", 296);
    // An earlier epoch's memory goes before the reset, which would drop it anyway.
    release();
    if (properties.totalGlobalMem < dagBytes)
        throw std::runtime_error("CUDA device " + properties.name + " has insufficient GPU memory. "
                                 + std::to_string(properties.totalGlobalMem) + " bytes of memory found < "
                                 + std::to_string(dagBytes) + " bytes of memory required");
    check(cuda.deviceReset(), "init", 306);
    check(cuda.setDeviceFlags(kScheduleBlockingSync), "init", 307);
    check(cuda.deviceSetCacheConfig(kCachePreferL1), "init", 308);

    check(cuda.malloc(&light, lightBytes), "init", 319);
    check(cuda.memcpyToDevice(light, context->light_cache, lightBytes), "init", 322);
    check(cuda.malloc(&dag, dagBytes), "init", 326);
    set_constants(dag, items, light, lightItems);
    for (int i = 0; i < 2; ++i) {
        void* host = nullptr;
        check(cuda.hostAlloc(&host, sizeof(search_results), 0), "init", 333);
        results[i] = static_cast<search_results*>(host);
        check(cuda.streamCreateWithFlags(&streams[i], kStreamNonBlocking), "init", 334);
    }
    ethash_generate_dag(dagBytes, 8192, 128, streams[0]);
    datasetItems = static_cast<int32_t>(items);
}
