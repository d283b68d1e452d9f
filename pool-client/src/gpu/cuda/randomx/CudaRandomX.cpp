#include "gpu/cuda/randomx/CudaRandomX.h"

#include "gpu/cuda/CudaAlgorithm.h"
#include "gpu/cuda/CudaReport.h"
#include "gpu/cuda/CudaRuntime.h"

namespace {

void allocate(nvid_ctx* ctx, void*& buffer, uint64_t bytes, int line)
{
    CudaReport::check(CudaRuntime::instance().malloc(&buffer, bytes), ctx->device_id, "randomx_prepare", line);
}

void check(const nvid_ctx* ctx, CudaRuntime::Error error, int line)
{
    CudaReport::check(error, ctx->device_id, "hash", line);
}

CudaLaunch batchLaunch(const nvid_ctx* ctx, CudaKernel kernel, uint32_t grid, uint32_t block)
{
    CudaLaunch l;
    l.kernel = kernel;
    l.algorithm = ctx->algorithm;
    l.grid = grid;
    l.block = block;
    l.threads = static_cast<int32_t>(ctx->rx_batch_size);
    return l;
}

uint32_t* device(void* pointer)
{
    return static_cast<uint32_t*>(pointer);
}

} // namespace

namespace CudaRandomX {

uint64_t scratchpadPerHash(int32_t algorithm)
{
    switch (CudaAlgorithm::family(algorithm)) {
    case 1:
    case 2:
    case 3:
    case 4: return CudaAlgorithm::scratchpad(algorithm) + 64;
    default: break;
    }
    switch (algorithm) {
    case 18:
    case 20: return 2097216;
    case 19: return 1048640;
    case 21:
    case 23: return 262208;
    case 22: return 524352;
    default: return 64;
    }
}

void prepare(nvid_ctx* ctx, const void* dataset, uint64_t length, uint32_t batch)
{
    CudaRuntime& cuda = CudaRuntime::instance();
    ctx->rx_batch_size = batch;
    ctx->long_state_size = uint64_t{batch} * scratchpadPerHash(ctx->algorithm);
    if (ctx->dataset_host > 0) {
        CudaReport::check(cuda.hostGetDevicePointer(&ctx->d_rx_dataset, const_cast<void*>(dataset), 0), ctx->device_id,
                          "randomx_prepare", 36);
    } else {
        allocate(ctx, ctx->d_rx_dataset, length, 39);
        CudaReport::check(cuda.memcpyToDevice(ctx->d_rx_dataset, dataset, length), ctx->device_id, "randomx_prepare",
                          40);
    }
    void* scratchpads = nullptr;
    allocate(ctx, scratchpads, ctx->long_state_size, 43);
    ctx->d_long_state = device(scratchpads);
    allocate(ctx, ctx->d_rx_hashes, uint64_t{batch} * kHashBytes, 44);
    allocate(ctx, ctx->d_rx_entropy, uint64_t{batch} * kEntropyBytes, 45);
    allocate(ctx, ctx->d_rx_vm_states, uint64_t{batch} * kVmStateBytes, 46);
    allocate(ctx, ctx->d_rx_rounding, uint64_t{batch} * 4, 47);
}

void hash(nvid_ctx* ctx, uint32_t startNonce, uint64_t target, uint32_t* count, uint32_t* nonces)
{
    CudaRuntime& cuda = CudaRuntime::instance();
    const uint32_t batch = ctx->rx_batch_size;
    const uint32_t groups = batch / 32;
    uint32_t* hashes = device(ctx->d_rx_hashes);
    uint32_t* states = device(ctx->d_rx_vm_states);

    CudaLaunch initial = batchLaunch(ctx, CudaKernel::RxInitialHash, groups, 32);
    initial.inputLength = ctx->input_length;
    initial.startNonce = startNonce;
    initial.buffers = {hashes, ctx->d_input};
    check(ctx, cuda.launch(initial), 37);

    CudaLaunch fill = batchLaunch(ctx, CudaKernel::RxFillAes1Rx4, groups, 128);
    fill.buffers = {hashes, ctx->d_long_state};
    check(ctx, cuda.launch(fill), 38);
    check(ctx, cuda.memset(ctx->d_rx_rounding, 0, uint64_t{batch} * 4), 39);

    // A shift of 11 or more would leave no iteration for a launch.
    const int32_t bfactor = ctx->bfactor < 0 ? 0 : ctx->bfactor > 11 ? 11 : ctx->bfactor;
    const int32_t launches = 1 << bfactor;
    for (uint32_t program = 0; program < kPrograms; ++program) {
        CudaLaunch entropy = batchLaunch(ctx, CudaKernel::RxFillAes4Rx4, groups, 128);
        entropy.buffers = {hashes, device(ctx->d_rx_entropy)};
        check(ctx, cuda.launch(entropy), 42);

        CudaLaunch init = batchLaunch(ctx, CudaKernel::RxInitVm, batch / 4, 32);
        init.buffers = {device(ctx->d_rx_entropy), states};
        check(ctx, cuda.launch(init), 44);

        CudaLaunch execute = batchLaunch(ctx, CudaKernel::RxExecuteVm, batch / 2, 16);
        execute.split = static_cast<int32_t>(kIterations >> bfactor);
        execute.buffers = {states, device(ctx->d_rx_rounding), ctx->d_long_state, device(ctx->d_rx_dataset)};
        for (int32_t k = 0; k < launches; ++k) {
            execute.part = k;
            check(ctx, cuda.launch(execute), 46);
        }

        if (program + 1 < kPrograms) {
            CudaLaunch seed = batchLaunch(ctx, CudaKernel::RxHashRegisters, groups, 32);
            seed.part = 64;
            seed.buffers = {hashes, states};
            check(ctx, cuda.launch(seed), 53);
        }
    }

    CudaLaunch fold = batchLaunch(ctx, CudaKernel::RxHashAes1Rx4, groups, 128);
    fold.buffers = {ctx->d_long_state, states};
    check(ctx, cuda.launch(fold), 50);

    CudaLaunch final = batchLaunch(ctx, CudaKernel::RxHashRegisters, groups, 32);
    final.part = 32;
    final.buffers = {hashes, states};
    check(ctx, cuda.launch(final), 51);

    check(ctx, cuda.memset(ctx->d_found_nonces, 0, 4 * kFoundWords), 57);
    CudaLaunch shares = batchLaunch(ctx, CudaKernel::RxFindShares, groups, 32);
    shares.target = target;
    shares.buffers = {hashes, ctx->d_found_nonces};
    check(ctx, cuda.launch(shares), 58);
    check(ctx, cuda.deviceSynchronize(), 59);
    check(ctx, cuda.memcpyToHost(nonces, ctx->d_found_nonces, 4 * kFoundWords), 61);
    foundNonces(startNonce, count, nonces);
}

void foundNonces(uint32_t startNonce, uint32_t* count, uint32_t* block)
{
    *count = block[0] > kFoundWords - 1 ? kFoundWords - 1 : block[0];
    for (uint32_t i = 0; i < *count; ++i) {
        block[i] = startNonce + block[i + 1];
    }
}

} // namespace CudaRandomX
