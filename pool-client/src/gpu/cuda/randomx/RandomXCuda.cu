// RandomX on CUDA devices: the batch's kernels over the shared machine, generator and BLAKE2b
// code. Lanes of the AES functions run one per thread; a hash's machine runs on the first of its
// eight threads, the others idle.

#include "gpu/cuda/randomx/RandomXDeviceHash.h"
#include "gpu/cuda/randomx/RandomXDeviceVm.h"
#include "gpu/cuda/randomx/RandomXModule.h"

#include <cuda_runtime.h>

namespace {

constexpr uint32_t kScratchpadStride = 2097216;
constexpr uint32_t kEntropyStride = 2176;
constexpr uint32_t kStateStride = 2048;
// Past the batch's states, 512 bytes a hash: the configuration line and the program's last entries.
constexpr uint32_t kTailStride = 512;
constexpr uint32_t kLowEntries = (kStateStride - 256) / 8;

__device__ uint32_t threadIndex()
{
    return blockIdx.x * blockDim.x + threadIdx.x;
}

__device__ RxVm::ProgramView programOf(uint8_t* states, uint32_t batch, uint32_t hash, RxVm::Config*& config)
{
    uint8_t* tail = states + size_t(batch) * kStateStride + size_t(hash) * kTailStride;
    config = reinterpret_cast<RxVm::Config*>(tail);
    return {reinterpret_cast<RxVm::Entry*>(states + size_t(hash) * kStateStride + 256),
            reinterpret_cast<RxVm::Entry*>(tail + sizeof(RxVm::Config)), kLowEntries};
}

} // namespace

namespace RandomX_Monero {

__global__ void blake2b_initial_hash(void* hashes, const void* blob, unsigned int blob_size, unsigned int start_nonce)
{
    const uint32_t i = threadIndex();
    const uint32_t size = blob_size < 128 ? blob_size : 128;
    uint8_t input[128];
    const uint8_t* in = static_cast<const uint8_t*>(blob);
    for (uint32_t b = 0; b < size; ++b) {
        input[b] = in[b];
    }
    const uint32_t nonce = start_nonce + i;
    for (uint32_t b = 0; b < 4 && 39 + b < size; ++b) {
        input[39 + b] = static_cast<uint8_t>(nonce >> (8 * b));
    }
    RxHash::blake2b(static_cast<uint8_t*>(hashes) + size_t(i) * 64, 64, input, size);
}

template <uint32_t Bytes, bool Unused, uint32_t HashStride>
__global__ void fillAes1Rx4(void* hashes, void* scratchpads, unsigned int batch)
{
    const uint32_t i = threadIndex();
    const uint32_t hash = i / 4;
    if (hash >= batch) {
        return;
    }
    RxHash::fillAes1Rx4Lane(static_cast<uint8_t*>(hashes) + size_t(hash) * HashStride + 16 * (i % 4),
                            static_cast<uint8_t*>(scratchpads) + size_t(hash) * kScratchpadStride, Bytes, i % 4);
}

template <uint32_t Bytes, bool Unused>
__global__ void fillAes4Rx4_v104(void* hashes, void* entropy, unsigned int batch)
{
    const uint32_t i = threadIndex();
    const uint32_t hash = i / 4;
    if (hash >= batch) {
        return;
    }
    RxHash::fillAes4Rx4Lane(static_cast<const uint8_t*>(hashes) + size_t(hash) * 64 + 16 * (i % 4),
                            static_cast<uint8_t*>(entropy) + size_t(hash) * kEntropyStride, Bytes, i % 4);
}

template <uint32_t ThreadsPerHash>
__global__ void init_vm(void* entropy, void* vm_states)
{
    const uint32_t i = threadIndex();
    if (i % ThreadsPerHash != 0) {
        return;
    }
    const uint32_t hash = i / ThreadsPerHash;
    const uint32_t batch = gridDim.x * blockDim.x / ThreadsPerHash;
    const uint8_t* program = static_cast<const uint8_t*>(entropy) + size_t(hash) * kEntropyStride;
    uint8_t* states = static_cast<uint8_t*>(vm_states);
    RxVm::Config* config = nullptr;
    const RxVm::ProgramView view = programOf(states, batch, hash, config);
    auto* regs = reinterpret_cast<RxVm::Registers*>(states + size_t(hash) * kStateStride);
    RxVm::configure(reinterpret_cast<const uint64_t*>(program), *config, *regs);
    RxVm::decode(program + 128, view);
}

template <uint32_t ThreadsPerHash, bool Unused>
__global__ void execute_vm(void* vm_states, void* rounding, void* scratchpads, const void* dataset, unsigned int batch,
                           unsigned int iterations, bool first, bool last)
{
    const uint32_t i = threadIndex();
    const uint32_t hash = i / ThreadsPerHash;
    if (i % ThreadsPerHash != 0 || hash >= batch) {
        return;
    }
    uint8_t* states = static_cast<uint8_t*>(vm_states);
    RxVm::Config* stored = nullptr;
    const RxVm::ProgramView view = programOf(states, batch, hash, stored);
    auto* storedRegs = reinterpret_cast<RxVm::Registers*>(states + size_t(hash) * kStateStride);
    RxVm::Registers regs = *storedRegs;
    RxVm::Config config = *stored;
    uint32_t* modes = static_cast<uint32_t*>(rounding);
    uint32_t mode = modes[hash];
    const uint8_t* items = static_cast<const uint8_t*>(dataset);
    const auto readItem = [items](uint64_t address, uint64_t* r) {
        const uint64_t* line = reinterpret_cast<const uint64_t*>(items + address);
        for (int w = 0; w < 8; ++w) {
            r[w] ^= line[w];
        }
    };
    RxVm::execute(regs, config, view, static_cast<uint8_t*>(scratchpads) + size_t(hash) * kScratchpadStride, readItem,
                  iterations, first, mode);
    (void)last; // nothing is left to finish: the register file is written after every launch
    *storedRegs = regs;
    *stored = config;
    modes[hash] = mode;
}

template <uint32_t RegisterBytes, uint32_t StateStride, uint32_t OutBytes>
__global__ void blake2b_hash_registers(void* hashes, const void* vm_states)
{
    const uint32_t i = threadIndex();
    RxHash::blake2b(static_cast<uint8_t*>(hashes) + size_t(i) * OutBytes, OutBytes,
                    static_cast<const uint8_t*>(vm_states) + size_t(i) * StateStride, RegisterBytes);
}

template <uint32_t Bytes, uint32_t Offset, uint32_t StateStride, uint32_t OutBytes>
__global__ void hashAes1Rx4(const void* scratchpads, void* vm_states, unsigned int batch)
{
    const uint32_t i = threadIndex();
    const uint32_t hash = i / 4;
    if (hash >= batch) {
        return;
    }
    const uint32_t lane = i % 4;
    RxHash::hashAes1Rx4Lane(static_cast<const uint8_t*>(scratchpads) + size_t(hash) * kScratchpadStride, Bytes, lane,
                            static_cast<uint8_t*>(vm_states) + size_t(hash) * StateStride + Offset + (OutBytes / 4) * lane);
}

__global__ void find_shares(const void* hashes, unsigned long target, unsigned int* shares)
{
    const uint32_t i = threadIndex();
    const uint8_t* h = static_cast<const uint8_t*>(hashes) + size_t(i) * 32 + 24;
    uint64_t value = 0;
    for (int b = 7; b >= 0; --b) {
        value = (value << 8) | h[b];
    }
    if (value < target) {
        const unsigned int count = atomicAdd(shares, 1u) + 1;
        if (count <= 9) {
            shares[count] = i;
        }
    }
}

} // namespace RandomX_Monero

int RandomXModule::launch(const CudaLaunch& l)
{
    using namespace RandomX_Monero;
    void* const* b = reinterpret_cast<void* const*>(l.buffers.data());
    const auto batch = static_cast<unsigned int>(l.threads);
    switch (l.kernel) {
    case CudaKernel::RxInitialHash:
        blake2b_initial_hash<<<l.grid, l.block>>>(b[0], b[1], l.inputLength, l.startNonce);
        break;
    case CudaKernel::RxFillAes1Rx4:
        fillAes1Rx4<2097152, false, 64><<<l.grid, l.block>>>(b[0], b[1], batch);
        break;
    case CudaKernel::RxFillAes4Rx4:
        fillAes4Rx4_v104<2176, false><<<l.grid, l.block>>>(b[0], b[1], batch);
        break;
    case CudaKernel::RxInitVm:
        init_vm<8><<<l.grid, l.block>>>(b[0], b[1]);
        break;
    case CudaKernel::RxExecuteVm: {
        const int32_t launches = l.split > 0 ? static_cast<int32_t>(RxVm::kIterations) / l.split : 1;
        execute_vm<8, false><<<l.grid, l.block>>>(b[0], b[1], b[2], b[3], batch, static_cast<unsigned int>(l.split),
                                                  l.part == 0, l.part == launches - 1);
        break;
    }
    case CudaKernel::RxHashRegisters:
        if (l.part == 32) {
            blake2b_hash_registers<256, 2048, 32><<<l.grid, l.block>>>(b[0], b[1]);
        } else {
            blake2b_hash_registers<256, 2048, 64><<<l.grid, l.block>>>(b[0], b[1]);
        }
        break;
    case CudaKernel::RxHashAes1Rx4:
        hashAes1Rx4<2097152, 192, 2048, 64><<<l.grid, l.block>>>(b[0], b[1], batch);
        break;
    case CudaKernel::RxFindShares:
        find_shares<<<l.grid, l.block>>>(b[0], l.target, static_cast<unsigned int*>(b[1]));
        break;
    default:
        return cudaErrorInvalidValue;
    }
    return cudaGetLastError();
}
