#pragma once

#include "gpu/cuda/CudaRuntime.h"

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

// A CUDA runtime without a device: it records every call, hands out distinct device addresses,
// keeps the bytes of small buffers and of what simulated kernels write into any buffer, so that
// copies, fills and kernels can be checked, and fails the calls a test names. Installed for its
// lifetime as the runtime the host code uses.
class FakeCudaRuntime : public CudaRuntime
{
public:
    struct Call
    {
        Call(std::string callName, uint64_t callBytes = 0, int callValue = 0)
            : name(std::move(callName))
            , bytes(callBytes)
            , value(callValue)
        {
        }

        std::string name;
        uint64_t bytes = 0; // malloc, copies, memset, hostRegister
        int value = 0; // device, flags, config, memset value, pause
        const void* pointer = nullptr;
        CudaLaunch launch; // launches only
    };

    FakeCudaRuntime();
    ~FakeCudaRuntime() override;

    // What the device reports.
    int deviceCount = 1;
    int driverVersion = 12000;
    int runtimeVersion = 12000;
    uint64_t freeMemory = 8ull << 30;
    uint64_t totalMemory = 8ull << 30;
    CudaDeviceProperties properties;

    // Calls by name that fail with the given error number; `failAfter` lets that many succeed first.
    std::map<std::string, Error> failures;
    std::map<std::string, int> failAfter;
    // Runs for each launch that was queued, e.g. to write what a kernel would write.
    std::function<void(const CudaLaunch&)> onLaunch;
    // The driver library the host code goes through; the process-wide loader when null.
    CudaLibraryLoader* loader = nullptr;
    // The CryptonightR program the fake builder returns, and the requests it saw. With
    // `compilePrograms` the requests go to the real builder, through `loader`'s NVRTC.
    bool compilePrograms = false;
    std::string programPtx;
    std::string programName = "CryptonightR_phase2";
    std::vector<std::pair<uint64_t, bool>> programRequests;
    // The last bytes written to each constant symbol.
    std::map<EthashSymbol, std::vector<uint8_t>> symbols;

    // Every call in order. Read it directly only while no other thread uses the runtime;
    // `snapshot` copies it under the fake's lock.
    std::vector<Call> calls;
    // Past `paceAfter` calls each call takes 50 us, as a device's work would, so that a worker that
    // spins on the fake grows the record slowly. A worker that never stops calling fills it at
    // `callLimit`: the test fails there and every later call fails with `RecordFull`.
    size_t paceAfter = 100000;
    size_t callLimit = 1000000;
    static constexpr Error RecordFull = 100000;
    bool full() const;

    std::vector<Call> snapshot() const;
    std::vector<Call> callsNamed(const std::string& name) const;
    std::vector<CudaLaunch> launches() const;
    // The bytes of a small buffer (empty for one that has no backing or is unknown).
    std::vector<uint8_t>& bytesOf(const void* device);
    // Writes bytes at any address inside an allocation, large ones included, as a kernel would
    // (e.g. from `onLaunch`). Bytes past a buffer's kept ones go to pages that stay until the
    // buffer is freed; later fills and copies that reach them act on them, as on the device.
    void writeDevice(const void* device, const void* data, size_t bytes);
    size_t liveAllocations() const { return m_backing.size(); }
    // Page-locked host blocks not given back, and streams not destroyed.
    size_t liveHostBlocks() const;
    size_t liveStreams() const;
    // Frees of a pointer that is not (or no longer) allocated; the runtime refuses them too.
    size_t strayFrees() const { return m_strayFrees; }

    Error getDeviceCount(int* count) override;
    Error runtimeGetVersion(int* version) override;
    Error driverGetVersion(int* version) override;
    Error setDevice(int device) override;
    Error setDeviceFlags(unsigned flags) override;
    Error deviceSetCacheConfig(int config) override;
    Error deviceReset() override;
    Error deviceSynchronize() override;
    Error getDeviceProperties(CudaDeviceProperties* out, int device) override;
    Error memGetInfo(size_t* free, size_t* total) override;
    Error malloc(void** pointer, size_t bytes) override;
    Error free(void* pointer) override;
    Error memcpyToDevice(void* device, const void* host, size_t bytes) override;
    Error memcpyToHost(void* host, const void* device, size_t bytes) override;
    Error memset(void* device, int value, size_t bytes) override;
    Error launch(const CudaLaunch& launch) override;
    Error hostRegister(void* host, size_t bytes, unsigned flags) override;
    Error hostUnregister(void* host) override;
    // The host address itself, as on a device that shares the host's address space.
    Error hostGetDevicePointer(void** device, void* host, unsigned flags) override;
    Error hostAlloc(void** host, size_t bytes, unsigned flags) override;
    Error freeHost(void* host) override;
    Error streamCreateWithFlags(void** stream, unsigned flags) override;
    Error streamDestroy(void* stream) override;
    Error streamSynchronize(void* stream) override;
    Error getLastError() override;
    Error memcpyToSymbol(EthashSymbol symbol, const void* host, size_t bytes) override;
    std::string errorString(Error error) override;
    void pause(int32_t microseconds) override;
    CudaLibraryLoader& driver() override;
    bool cryptonightRProgram(uint64_t height, int archMajor, int archMinor, bool background, std::string& ptx,
                             std::string& loweredName) override;

private:
    Error record(Call call);
    // Calls `use(page, offsetInPage, offsetInRange, length)` for each kept page the range reaches;
    // with `make`, the missing ones are made (zero-filled) first.
    template <class Use> void forEachPage(const void* device, size_t bytes, bool make, Use use);

    mutable std::recursive_mutex m_mutex;
    bool m_full = false;
    uintptr_t m_next = 0x10000;
    size_t m_strayFrees = 0;
    std::map<const void*, std::vector<uint8_t>> m_backing;
    std::map<uintptr_t, size_t> m_allocationBytes; // by start address
    std::map<uintptr_t, std::vector<uint8_t>> m_pages; // by page address
    std::vector<uint8_t> m_none;
    std::vector<std::vector<uint64_t>> m_hostBlocks; // page-locked host memory, zero-filled
    size_t m_freedHostBlocks = 0;
    std::set<void*> m_streams;
};
