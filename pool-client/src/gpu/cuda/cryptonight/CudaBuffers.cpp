// Device buffers of a record, the job upload, and the set-up and final kernels of a round.

#include "gpu/cuda/CudaAlgorithm.h"
#include "gpu/cuda/CudaReport.h"
#include "gpu/cuda/CudaRuntime.h"
#include "gpu/cuda/cryptonight/CudaCryptonight.h"

#include <cstdio>
#include <stdexcept>
#include <string>

namespace {

template <typename T> void allocateBuffer(nvid_ctx* ctx, T*& buffer, uint64_t bytes, const char* function, int line)
{
    void* pointer = nullptr;
    CudaReport::check(CudaRuntime::instance().malloc(&pointer, bytes), ctx->device_id, function, line);
    buffer = static_cast<T*>(pointer);
}

void freeBuffer(nvid_ctx* ctx, void* buffer, const char* function, int line)
{
    CudaReport::check(CudaRuntime::instance().free(buffer), ctx->device_id, function, line);
}

uint64_t hashes(const nvid_ctx* ctx)
{
    return static_cast<uint32_t>(ctx->blocks * ctx->threads);
}

// Grid of the set-up and final kernels: 128-thread blocks covering every hash.
CudaLaunch roundLaunch(const nvid_ctx* ctx, CudaKernel kernel, int32_t algorithm)
{
    CudaLaunch launch;
    launch.kernel = kernel;
    launch.algorithm = algorithm;
    launch.threads = ctx->blocks * ctx->threads;
    launch.grid = (static_cast<uint32_t>(launch.threads) + 127) / 128;
    launch.block = 128;
    return launch;
}

} // namespace

int cryptonight_gpu_init(nvid_ctx* ctx)
{
    return cryptonight_extra_cpu_init(ctx, ctx->algorithm, CudaAlgorithm::scratchpad(ctx->algorithm));
}

int cryptonight_extra_cpu_init(nvid_ctx* ctx, int32_t algorithm, size_t scratchpad)
{
    constexpr const char* function = "cryptonight_extra_cpu_init";
    CudaRuntime& cuda = CudaRuntime::instance();
    if (const auto error = cuda.setDevice(ctx->device_id)) {
        std::printf("GPU %d: %s", ctx->device_id, cuda.errorString(error).c_str());
        return 0;
    }
    CudaReport::check(cuda.resetDeviceOnce(ctx->device_id), ctx->device_id, function, 345);
    // Host memory mapped into the device, plus how the host waits for it.
    switch (ctx->sync_mode) {
    case 0: CudaReport::check(cuda.setDeviceFlags(8), ctx->device_id, function, 350); break;
    case 1: CudaReport::check(cuda.setDeviceFlags(9), ctx->device_id, function, 353); break;
    case 2: CudaReport::check(cuda.setDeviceFlags(10), ctx->device_id, function, 356); break;
    default: CudaReport::check(cuda.setDeviceFlags(12), ctx->device_id, function, 359); break;
    }
    CudaReport::check(cuda.deviceSetCacheConfig(1), ctx->device_id, function, 363);

    const uint64_t n = hashes(ctx);
    allocateBuffer(ctx, ctx->d_ctx_state, 200 * n, function, 366);
    uint64_t bRecord = 64;
    if (CudaAlgorithm::family(algorithm) == 3) {
        allocateBuffer(ctx, ctx->d_ctx_state2, 200 * n, function, 373);
        bRecord = 20;
    } else {
        ctx->d_ctx_state2 = ctx->d_ctx_state;
    }
    allocateBuffer(ctx, ctx->d_input, CudaCryptonight::kInputSize, function, 381);
    allocateBuffer(ctx, ctx->d_found_count, 4, function, 382);
    allocateBuffer(ctx, ctx->d_found_nonces, 4 * CudaCryptonight::kMaxFound, function, 383);
    if (scratchpad == 0) {
        ctx->ready = true;
        return 1;
    }
    allocateBuffer(ctx, ctx->d_round_keys_1, 160 * n, function, 387);
    allocateBuffer(ctx, ctx->d_round_keys_2, 160 * n, function, 388);
    allocateBuffer(ctx, ctx->d_text_blocks, 128 * n, function, 389);
    allocateBuffer(ctx, ctx->d_ctx_a, 16 * n, function, 390);
    allocateBuffer(ctx, ctx->d_ctx_b, bRecord * n, function, 391);
    ctx->long_state_size = scratchpad * n;
    allocateBuffer(ctx, ctx->d_long_state, ctx->long_state_size, function, 393);
    ctx->ready = true;
    return 1;
}

void cryptonight_extra_cpu_set_data(nvid_ctx* ctx, const void* blob, size_t length)
{
    if (length > CudaCryptonight::kInputSize) {
        // The device input holds one Keccak block; a longer blob would overrun it.
        throw std::runtime_error("Job blob of " + std::to_string(length) + " bytes does not fit the device input");
    }
    ctx->input_length = static_cast<uint32_t>(length);
    CudaReport::check(CudaRuntime::instance().memcpyToDevice(ctx->d_input, blob, length), ctx->device_id,
                      "cryptonight_extra_cpu_set_data", 330);
}

void cryptonight_extra_cpu_prepare(nvid_ctx* ctx, uint32_t startNonce, int32_t algorithm)
{
    int instance = 0;
    int line = 425;
    if (CudaAlgorithm::family(algorithm) == 3) {
        instance = quarz::Algorithm::Heavy;
        line = 416;
    } else if (algorithm == quarz::Algorithm::CryptonightR) {
        instance = quarz::Algorithm::CryptonightR;
        line = 419;
    } else if (static_cast<uint32_t>(algorithm) <= 17 && CudaAlgorithm::baseVariant(algorithm) == 2) {
        instance = quarz::Algorithm::CryptoNight2;
        line = 422;
    }
    CudaLaunch launch = roundLaunch(ctx, CudaKernel::Prepare, instance);
    launch.inputLength = ctx->input_length;
    launch.startNonce = startNonce;
    uint32_t* state2 = instance == 0 ? ctx->d_ctx_state : ctx->d_ctx_state2;
    launch.buffers = {ctx->d_input,        ctx->d_ctx_state,   state2, ctx->d_ctx_a, ctx->d_ctx_b,
                      ctx->d_round_keys_1, ctx->d_round_keys_2};
    CudaReport::check(CudaRuntime::instance().launch(launch), ctx->device_id, "cryptonight_extra_cpu_prepare", line);
}

void cryptonight_extra_cpu_final(nvid_ctx* ctx, uint32_t startNonce, uint64_t target, uint32_t* count, uint32_t* nonces,
                                 int32_t algorithm)
{
    constexpr const char* function = "cryptonight_extra_cpu_final";
    CudaRuntime& cuda = CudaRuntime::instance();
    CudaReport::check(cuda.memset(ctx->d_found_nonces, 0xFF, 4 * CudaCryptonight::kMaxFound), ctx->device_id, function,
                      439);
    CudaReport::check(cuda.memset(ctx->d_found_count, 0, 4), ctx->device_id, function, 440);

    CudaKernel kernel = CudaKernel::Final;
    int instance = 0;
    int line = 450;
    if (CudaAlgorithm::family(algorithm) == 3) {
        instance = quarz::Algorithm::Heavy;
        line = 443;
    } else if (algorithm == quarz::Algorithm::CnGpu) {
        kernel = CudaKernel::CnGpuFinal;
        instance = quarz::Algorithm::CnGpu;
        line = 447;
    }
    CudaLaunch launch = roundLaunch(ctx, kernel, instance);
    launch.target = target;
    launch.buffers = {ctx->d_found_count, ctx->d_found_nonces, ctx->d_ctx_state, ctx->d_round_keys_2};
    CudaReport::check(cuda.launch(launch), ctx->device_id, function, line);

    CudaReport::check(cuda.memcpyToHost(count, ctx->d_found_count, 4), ctx->device_id, function, 454);
    CudaReport::check(cuda.memcpyToHost(nonces, ctx->d_found_nonces, 4 * CudaCryptonight::kMaxFound), ctx->device_id,
                      function, 455);
    // The kernel counts every hash below the target but has only ten slots.
    if (*count > CudaCryptonight::kMaxFound) {
        *count = CudaCryptonight::kMaxFound;
    }
    for (uint32_t i = 0; i < *count; ++i) {
        nonces[i] += startNonce;
    }
}

namespace CudaCryptonight {

void allocate(nvid_ctx* ctx, size_t scratchpad)
{
    constexpr const char* function = "allocate";
    const uint64_t n = hashes(ctx);
    allocateBuffer(ctx, ctx->d_ctx_state, 200 * n, function, 679);
    allocateBuffer(ctx, ctx->d_round_keys_1, 160 * n, function, 680);
    allocateBuffer(ctx, ctx->d_round_keys_2, 160 * n, function, 681);
    allocateBuffer(ctx, ctx->d_text_blocks, 128 * n, function, 682);
    allocateBuffer(ctx, ctx->d_ctx_a, 16 * n, function, 683);
    allocateBuffer(ctx, ctx->d_ctx_b, 64 * n, function, 684);
    allocateBuffer(ctx, ctx->d_input, 84, function, 686);
    allocateBuffer(ctx, ctx->d_found_count, 4, function, 687);
    allocateBuffer(ctx, ctx->d_found_nonces, 4 * kMaxFound, function, 688);
    allocateBuffer(ctx, ctx->d_long_state, scratchpad * n, function, 689);
}

void deallocate(nvid_ctx* ctx)
{
    constexpr const char* function = "deallocate";
    freeBuffer(ctx, ctx->d_long_state, function, 694);
    freeBuffer(ctx, ctx->d_found_nonces, function, 695);
    freeBuffer(ctx, ctx->d_found_count, function, 696);
    freeBuffer(ctx, ctx->d_input, function, 697);
    freeBuffer(ctx, ctx->d_ctx_b, function, 699);
    freeBuffer(ctx, ctx->d_ctx_a, function, 700);
    freeBuffer(ctx, ctx->d_text_blocks, function, 701);
    freeBuffer(ctx, ctx->d_round_keys_2, function, 702);
    freeBuffer(ctx, ctx->d_round_keys_1, function, 703);
    freeBuffer(ctx, ctx->d_ctx_state, function, 704);
    // Forgotten as well, so that a later release cannot free them a second time.
    if (ctx->d_ctx_state2 == ctx->d_ctx_state) {
        ctx->d_ctx_state2 = nullptr;
    }
    ctx->d_long_state = ctx->d_found_nonces = ctx->d_found_count = ctx->d_input = nullptr;
    ctx->d_ctx_b = ctx->d_ctx_a = ctx->d_text_blocks = ctx->d_round_keys_2 = ctx->d_round_keys_1 = nullptr;
    ctx->d_ctx_state = nullptr;
}

} // namespace CudaCryptonight
