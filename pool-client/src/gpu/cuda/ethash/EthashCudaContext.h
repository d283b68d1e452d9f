#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "gpu/cuda/ethash/EthashCudaResults.h"
#include "hash/ethash/hash_types.h"

// A failed CUDA runtime call of the Ethash host code: "CUDA error in func <function> at line
// <line> <runtime's text>".
class cuda_runtime_error : public virtual std::runtime_error
{
public:
    cuda_runtime_error(const std::string& function, int line, const std::string& text)
        : std::runtime_error("CUDA error in func " + function + " at line " + std::to_string(line) + " " + text)
    {
    }
};

// One DAG launch: `blocks` blocks from node `base`.
struct EthashDagLaunch
{
    uint32_t base;
    uint32_t blocks;
    bool operator==(const EthashDagLaunch& other) const { return base == other.base && blocks == other.blocks; }
};

// A stored hit of one search launch.
struct EthashCudaHit
{
    uint32_t gid;
    ethash_hash256 mix;
    uint64_t head;
};

// Launches that fill a DAG of `dagBytes` bytes in runs of blocks × threads nodes; the last one is
// rounded up to whole blocks.
std::vector<EthashDagLaunch> ethash_dag_launches(uint64_t dagBytes, uint32_t blocks, uint32_t threads);
// The stored hits of a launch: at most four, however far the count went.
std::vector<EthashCudaHit> ethash_search_hits(const search_results& results);

void ethash_generate_dag(uint64_t dagBytes, uint32_t blocks, uint32_t threads, void* stream);
void set_constants(void* dag, uint32_t datasetItems, void* light, uint32_t lightItems);
void set_header(ethash_hash256 header);
void set_target(uint64_t target);
void run_ethash_search(uint32_t blocks, uint32_t threads, void* stream, search_results* results, uint64_t startNonce,
                       uint32_t parallelHash);

// Ethash on one CUDA device, owned by its worker.
struct EthashCudaContext
{
    explicit EthashCudaContext(int32_t device_)
        : device(device_)
    {
    }
    // Gives back what init made on the device.
    ~EthashCudaContext() { release(); }
    EthashCudaContext(const EthashCudaContext&) = delete;
    EthashCudaContext& operator=(const EthashCudaContext&) = delete;

    // Frees the DAG, the light cache, the result blocks and the streams; failures are ignored,
    // there is nothing left to do with them.
    void release() noexcept;

    // Prepares the device for the epoch: light cache up, DAG generated. Throws cuda_runtime_error,
    // or std::runtime_error when the device's memory is smaller than the DAG.
    void init(int32_t epoch);

    void* dag = nullptr;
    void* light = nullptr;
    int32_t datasetItems = -1;
    int32_t device = 0;
    search_results* results[2] = {nullptr, nullptr};
    void* streams[2] = {nullptr, nullptr};
};
