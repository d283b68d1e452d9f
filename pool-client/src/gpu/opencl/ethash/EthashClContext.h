#pragma once

#include <CL/cl.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "gpu/opencl/OpenCLObject.h"
#include "hash/ethash/ethash.h"

// Ethash mining on one OpenCL device: context, queues, the program with "search" and
// "GenerateDAG", the device buffers and the launch sizes. Owned by its worker thread; the miner
// touches only `abortQueue` and `outputBuffer` from other threads.
struct EthashClContext
{
    static constexpr size_t kWorkGroupSize = 192;
    static constexpr size_t kMaxOutputs = 15;
    static constexpr size_t kHeaderBytes = 32;
    static constexpr size_t kOutputBytes = 972;
    static constexpr size_t kCountOffset = 960;
    static constexpr size_t kHashCountOffset = 964;
    static constexpr size_t kAbortOffset = 968;
    static constexpr uint64_t kBaseGlobalWorkSize = 12582912;

    // One "GenerateDAG" launch: nodes first .. first + globalSize - 1.
    struct DagLaunch
    {
        uint32_t first;
        size_t globalSize;
        bool operator==(const DagLaunch& other) const { return first == other.first && globalSize == other.globalSize; }
    };

    // One record of the output buffer as the host reads it.
    struct SearchHit
    {
        uint32_t gid;
        ethash_hash256 mix;
    };

    explicit EthashClContext(cl_device_id device);
    ~EthashClContext();
    EthashClContext(const EthashClContext&) = delete;
    EthashClContext& operator=(const EthashClContext&) = delete;

    // Work items per search run for a device with `computeUnits` compute units.
    static size_t globalWorkSizeFor(uint32_t computeUnits, size_t localWorkSize);
    // Launches that cover `nodes` nodes in chunks of `chunkGroups` work-groups, the last one
    // rounded up to whole work-groups.
    static std::vector<DagLaunch> dagLaunches(uint32_t nodes, size_t localWorkSize, uint32_t chunkGroups);
    // Hits in the order of their slots; `count` may exceed the slots, later hits share the last one.
    static std::vector<SearchHit> parseResults(const uint8_t* output, uint32_t* count = nullptr);

    void computeWorkSize();
    bool init(int epoch);
    // The same for a light cache and a dataset item count given directly (tests use small ones).
    bool initWith(const ethash_epoch_context& light, uint32_t datasetItems);
    void release();

    // Job and run helpers of the worker: header and target of the job, one search from `startNonce`
    // over `globalWorkSize` nonces, and the output cleared and read back.
    void setJob(const ethash_hash256& header, uint64_t target);
    void clearOutput();
    void runSearch(uint64_t startNonce);
    void readOutput(uint8_t* output);
    // Writes a non-zero abort word through `abortQueue`; nothing while there is none. The queue is
    // made, dropped and written under `abortMutex`, as other threads raise the word while the
    // worker rebuilds the context. The write is only queued: the caller (a new job) never waits for
    // the device, whose run may end first.
    void raiseAbort();
    void openAbortQueue();
    void dropAbortQueue();

    std::mutex abortMutex;
    // Abort words sent to the device, counted as each write starts (tests read it).
    std::atomic<uint64_t> abortsRaised{0};
    cl_device_id device = nullptr;
    OpenCLContext context;
    OpenCLQueue queue;
    OpenCLQueue abortQueue;
    OpenCLBuffer headerBuffer;
    OpenCLBuffer outputBuffer;
    OpenCLBuffer lightBuffer;
    OpenCLBuffer dagBuffer;
    OpenCLProgram program;
    OpenCLKernel searchKernel;
    OpenCLKernel dagKernel;
    uint32_t dagItems = 0;
    size_t globalWorkSize = 1;
    size_t localWorkSize = 1;
    // Work-groups per "GenerateDAG" launch; tests make it small to reach the last launch cheaply.
    uint32_t dagChunkGroups = 10000;

private:
    void generateDag(uint32_t lightItems);
};
