#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "gpu/cuda/CudaRuntime.h"
#include "gpu/cuda/equihash/equihash_cuda_common.h"

struct CUctx_st;

// One Equihash (200,9) solution from the CUDA solver: its indices in canonical order.
struct EqCudaSolution
{
    uint32_t collision_bits = 20; // each index is encoded in collision_bits + 1 bits
    std::vector<uint32_t> indices;
};

class IEqCudaContext
{
public:
    virtual ~IEqCudaContext() = default;
    // Appends the valid solutions for the header (at most 9); std::runtime_error on a CUDA failure.
    virtual void solve(const char* header, unsigned int headerLength, std::vector<EqCudaSolution>& out) = 0;
};

// The solver's host side on one CUDA device; RB and SM shape the work area (equi), the other
// arguments tune the kernels. Every runtime call goes through CudaRuntime.
template <uint32_t RB, uint32_t SM, uint32_t SSM, uint32_t THREADS, typename PACKER>
class EqCudaContext : public IEqCudaContext
{
public:
    using Equi = EqCuda::equi<RB, SM>;
    static constexpr size_t kMidstateOffset = offsetof(Equi, blake_h);
    static constexpr size_t kCountersOffset = offsetof(Equi, counters);
    static constexpr size_t kSolutionsOffset = offsetof(Equi, sols);
    static constexpr size_t kWorkAreaBytes = sizeof(Equi);
    // The form the kernel launches name (CudaLaunch::algorithm).
    static constexpr int32_t kForm = RB == 9 ? 0 : 1;

    // Sets the device up (the first context on it resets it) and allocates the work area.
    explicit EqCudaContext(int deviceIndex);
    ~EqCudaContext() override;
    EqCudaContext(const EqCudaContext&) = delete;
    EqCudaContext& operator=(const EqCudaContext&) = delete;

    void solve(const char* header, unsigned int headerLength, std::vector<EqCudaSolution>& out) override;

private:
    int32_t m_deviceIndex;
    void* m_device = nullptr;
    std::unique_ptr<uint32_t[]> m_solutions; // the 9 slots and the count, as read back
    CUctx_st* m_driverContext = nullptr;
};

namespace EqCuda {

constexpr size_t kSolutionAreaBytes = kSolutionSlots * kSolutionIndices * 4 + 4; // 18,436

// Host side shared by both forms and testable without a device.

// Device contexts counted per CUDA device index under one mutex; indices past the table are
// refused rather than read past its end.
class ContextCounts
{
public:
    static constexpr int kDevices = 8;
    static ContextCounts& instance();

    std::mutex& mutex() { return m_mutex; }
    // Caller holds mutex(). std::runtime_error for an index outside 0..7.
    int32_t& count(int deviceIndex);

private:
    std::mutex m_mutex;
    int32_t m_counts[kDevices] = {};
};

// The four driver entry points a further context on a device needs, resolved once per process
// from the system's libcuda.so; throws the reason when the library or a name is missing.
struct DriverCalls
{
    int (*cuDeviceGet)(int*, int) = nullptr;
    int (*cuCtxCreate)(CUctx_st**, unsigned int, int) = nullptr;
    int (*cuCtxPushCurrent)(CUctx_st*) = nullptr;
    int (*cuCtxDestroy)(CUctx_st*) = nullptr;

    // Caller holds ContextCounts' mutex.
    static const DriverCalls& resolve(const char* libraryPath = "/usr/lib/x86_64-linux-gnu/libcuda.so");
    // Test seam: resolve answers these (null: the library again).
    static void setForTests(const DriverCalls* calls);
};

// One launch of the module's kernels (the native runtime's route for the Equihash kinds);
// returns the runtime's last error after queueing it.
int launchKernel(const CudaLaunch& launch);

// printf-style text cut to 510 characters.
std::string errorText(const char* format, ...);

// The valid candidates of a read-back solution area (9 slots of 512 indices, then the count), in
// canonical order, appended to out.
void collectSolutions(const uint32_t* area, std::vector<EqCudaSolution>& out);

} // namespace EqCuda

// The form for a device: compute capability 5.0 gets the smaller work area.
std::unique_ptr<IEqCudaContext> createEqCudaContext(int deviceIndex, int major, int minor);
