// The core of a round: scratchpad fill, main loop and fold back, split into 2^bfactor launches.

#include "gpu/cuda/CudaAlgorithm.h"
#include "gpu/cuda/CudaLibraryLoader.h"
#include "gpu/cuda/CudaReport.h"
#include "gpu/cuda/CudaRuntime.h"
#include "gpu/cuda/cryptonight/CudaCryptonight.h"

#include <string>

namespace {

constexpr const char* kCore = "cryptonight_core_gpu_hash";
constexpr const char* kCnGpu = "cryptonight_core_gpu_hash_gpu";

struct Parts
{
    int32_t p2; // main-loop launches
    int32_t b13; // log2 of the fill and fold launches
    int32_t p13;
};

Parts partsOf(const nvid_ctx* ctx)
{
    const int32_t b13 = ctx->bfactor > 4 ? ctx->bfactor - 4 : 0;
    return {1 << ctx->bfactor, b13, 1 << b13};
}

void pause(const nvid_ctx* ctx)
{
    CudaRuntime::instance().pause(ctx->part_sleep_us);
}

void launch(const nvid_ctx* ctx, const CudaLaunch& launch, const char* function, int line)
{
    CudaReport::check(CudaRuntime::instance().launch(launch), ctx->device_id, function, line);
}

CudaLaunch hashLaunch(const nvid_ctx* ctx, CudaKernel kernel, int32_t algorithm, uint32_t blockFactor)
{
    CudaLaunch l;
    l.kernel = kernel;
    l.algorithm = algorithm;
    l.grid = static_cast<uint32_t>(ctx->blocks);
    l.block = blockFactor * static_cast<uint32_t>(ctx->threads);
    l.threads = ctx->blocks * ctx->threads;
    return l;
}

// Devices below compute capability 3 exchange values through shared memory instead of shuffles.
bool oldDevice(const nvid_ctx* ctx)
{
    return ctx->arch_major <= 2;
}

void phase1(nvid_ctx* ctx, int32_t algorithm, const Parts& parts)
{
    CudaLaunch l = hashLaunch(ctx, CudaKernel::Phase1, algorithm, 8);
    l.split = parts.b13;
    l.buffers = {ctx->d_long_state, CudaAlgorithm::family(algorithm) == 3 ? ctx->d_ctx_state2 : ctx->d_ctx_state,
                 ctx->d_round_keys_1};
    for (int32_t part = 0; part < parts.p13; ++part) {
        l.part = part;
        launch(ctx, l, kCore, 732);
        if (parts.p2 > 1) {
            pause(ctx);
        }
    }
    if (parts.p2 > 1) {
        pause(ctx);
    }
}

void phase3(nvid_ctx* ctx, CudaKernel kernel, int32_t algorithm, int32_t count, const Parts& parts,
            const char* function, int line)
{
    CudaLaunch l = hashLaunch(ctx, kernel, algorithm, 8);
    l.sharedBytes = oldDevice(ctx) ? 32 * static_cast<uint32_t>(ctx->threads) : 0;
    l.split = parts.b13;
    l.buffers = {ctx->d_long_state, ctx->d_ctx_state, ctx->d_round_keys_2};
    for (int32_t part = 0; part < count; ++part) {
        l.part = part;
        launch(ctx, l, function, line);
    }
}

void coreHash(nvid_ctx* ctx, int32_t algorithm, uint32_t startNonce)
{
    const Parts parts = partsOf(ctx);
    phase1(ctx, algorithm, parts);

    const bool twoThreads = CudaAlgorithm::doubleForm(algorithm);
    const auto threads = static_cast<uint32_t>(ctx->threads);
    CudaLaunch l =
        hashLaunch(ctx, twoThreads ? CudaKernel::Phase2Double : CudaKernel::Phase2Quad, algorithm, twoThreads ? 2 : 4);
    if (twoThreads) {
        l.sharedBytes = (oldDevice(ctx) ? 68 : 64) * threads;
    } else {
        l.sharedBytes = oldDevice(ctx) ? 16 * threads : 0;
    }
    l.split = ctx->bfactor;
    l.startNonce = startNonce;
    l.buffers = {ctx->d_long_state, ctx->d_ctx_a, ctx->d_ctx_b, ctx->d_ctx_state, ctx->d_input};
    for (int32_t part = 0; part < parts.p2; ++part) {
        l.part = part;
        launch(ctx, l, kCore, twoThreads ? 771 : 788);
        if (ctx->bfactor != 0) {
            pause(ctx);
        }
    }

    const int32_t folds = CudaAlgorithm::family(algorithm) == 3 ? 2 * parts.p13 : parts.p13;
    phase3(ctx, CudaKernel::Phase3, algorithm, folds, parts, kCore, 805);
}

void cnGpuHash(nvid_ctx* ctx, uint32_t)
{
    const Parts parts = partsOf(ctx);
    CudaLaunch explode;
    explode.kernel = CudaKernel::CnGpuExplode;
    explode.algorithm = quarz::Algorithm::CnGpu;
    explode.grid = static_cast<uint32_t>(ctx->blocks * ctx->threads);
    explode.block = 32;
    explode.threads = ctx->blocks * ctx->threads;
    explode.buffers = {ctx->d_ctx_state, ctx->d_long_state};
    launch(ctx, explode, kCnGpu, 830);

    CudaLaunch l = hashLaunch(ctx, CudaKernel::CnGpuPhase2, quarz::Algorithm::CnGpu, 16);
    l.sharedBytes = 576 * static_cast<uint32_t>(ctx->threads);
    l.split = ctx->bfactor;
    l.buffers = {ctx->d_ctx_state, ctx->d_long_state, ctx->d_ctx_a, ctx->d_ctx_b};
    for (int32_t part = 0; part < parts.p2; ++part) {
        l.part = part;
        launch(ctx, l, kCnGpu, 848);
    }
    phase3(ctx, CudaKernel::CnGpuPhase3, quarz::Algorithm::CnGpu, 2 * parts.p13, parts, kCnGpu, 872);
}

// Loads the CryptonightR program of the height unless the record already holds it, and asks for
// the next height's program in the background.
void loadCryptonightRModule(nvid_ctx* ctx, int32_t algorithm, uint64_t height)
{
    if (ctx->algorithm == algorithm && ctx->module_height == height) {
        return;
    }
    CudaRuntime& cuda = CudaRuntime::instance();
    CudaLibraryLoader& driver = cuda.driver();
    if (ctx->cu_module != nullptr) {
        driver.cuModuleUnload(ctx->cu_module);
    }
    std::string ptx;
    std::string name;
    cuda.cryptonightRProgram(height, ctx->arch_major, ctx->arch_minor, false, ptx, name);
    CudaReport::checkDriver(driver.cuModuleLoadDataEx(&ctx->cu_module, ptx.c_str(), 0, nullptr, nullptr),
                            ctx->device_id, "cryptonight_gpu_hash", 891);
    CudaReport::checkDriver(driver.cuModuleGetFunction(&ctx->cu_kernel, ctx->cu_module, name.c_str()), ctx->device_id,
                            "cryptonight_gpu_hash", 892);
    ctx->module_height = height;
    ctx->algorithm = algorithm;
    cuda.cryptonightRProgram(height + 1, ctx->arch_major, ctx->arch_minor, true, ptx, name);
}

void cryptonightRHash(nvid_ctx* ctx, uint32_t startNonce)
{
    constexpr int32_t algorithm = quarz::Algorithm::CryptonightR;
    const Parts parts = partsOf(ctx);
    phase1(ctx, algorithm, parts);

    CudaLibraryLoader& driver = CudaRuntime::instance().driver();
    const auto threads = static_cast<uint32_t>(ctx->threads);
    int32_t n = ctx->blocks * ctx->threads;
    int32_t bfactor = ctx->bfactor;
    for (int32_t part = 0; part < parts.p2; ++part) {
        void* args[] = {
            &n,          &bfactor,     &part, &ctx->d_long_state, &ctx->d_ctx_a, &ctx->d_ctx_b, &ctx->d_ctx_state,
            &startNonce, &ctx->d_input};
        CudaReport::checkDriver(driver.cuLaunchKernel(ctx->cu_kernel, static_cast<uint32_t>(ctx->blocks), 1, 1,
                                                      2 * threads, 1, 1, (oldDevice(ctx) ? 68 : 64) * threads, nullptr,
                                                      args, nullptr),
                                ctx->device_id, kCore, 753);
        CudaReport::checkDriver(driver.cuCtxSynchronize(), ctx->device_id, kCore, 754);
        if (ctx->bfactor != 0) {
            pause(ctx);
        }
    }
    phase3(ctx, CudaKernel::Phase3, algorithm, parts.p13, parts, kCore, 805);
}

} // namespace

void cryptonight_gpu_hash(nvid_ctx* ctx, int32_t algorithm, uint64_t height, uint32_t startNonce)
{
    switch (CudaAlgorithm::family(algorithm)) {
    case 1:
        if (algorithm == quarz::Algorithm::CryptonightR) {
            loadCryptonightRModule(ctx, algorithm, height);
            cryptonightRHash(ctx, startNonce);
        } else if (algorithm == quarz::Algorithm::CnGpu) {
            cnGpuHash(ctx, startNonce);
        } else {
            coreHash(ctx, algorithm, startNonce);
        }
        break;
    case 2:
    case 3:
    case 4: coreHash(ctx, algorithm, startNonce); break;
    default:
        // RandomX, the family without kernels here, and numbers of no family.
        break;
    }
}
