// Ethash on CUDA devices: DAG nodes from the light cache, and the search, one nonce per thread.

#include "gpu/cuda/ethash/EthashCudaModule.h"
#include "gpu/cuda/ethash/EthashCudaResults.h"
#include "gpu/cuda/ethash/EthashDeviceMath.h"

#include <cuda_runtime.h>

__constant__ uint32_t d_dag_size;
__constant__ uint32_t* d_dag;
__constant__ uint32_t d_light_size;
__constant__ uint32_t* d_light;
__constant__ uint64_t d_header[4];
__constant__ uint64_t d_target;

template <uint32_t N>
__global__ void ethash_search(volatile search_results* results, uint64_t startNonce)
{
    // Every variant hashes one nonce per thread; N only names the instance the host asks for.
    const uint32_t gid = blockIdx.x * blockDim.x + threadIdx.x;
    uint64_t header[4];
    for (int i = 0; i < 4; ++i)
        header[i] = d_header[i];
    uint32_t mix[8];
    const uint64_t head = EthashDevice::hashHead(header, startNonce + gid, d_dag, d_dag_size, mix);
    if (head > d_target)
        return;
    const uint32_t slot = atomicInc(const_cast<uint32_t*>(&results->count), 0xffffffffu);
    if (slot >= search_results::kSlots)
        return;
    results->result[slot].gid = gid;
    for (int k = 0; k < 8; ++k)
        results->result[slot].mix[k] = mix[k];
    results->result[slot].head = head;
}

__global__ void ethash_calculate_dag_item(uint32_t start)
{
    const uint32_t node = start + blockIdx.x * blockDim.x + threadIdx.x;
    // The last launch is rounded up to whole blocks: nothing is written past the DAG.
    if (node >= 2 * d_dag_size)
        return;
    uint32_t out[16];
    EthashDevice::datasetNode(d_light, d_light_size, node, out);
    uint4* dst = reinterpret_cast<uint4*>(d_dag + uint64_t(node) * 16);
    for (int k = 0; k < 4; ++k)
        dst[k] = make_uint4(out[4 * k], out[4 * k + 1], out[4 * k + 2], out[4 * k + 3]);
}

template __global__ void ethash_search<1>(volatile search_results*, uint64_t);
template __global__ void ethash_search<2>(volatile search_results*, uint64_t);
template __global__ void ethash_search<4>(volatile search_results*, uint64_t);
template __global__ void ethash_search<8>(volatile search_results*, uint64_t);

int EthashCuda::launchKernel(const CudaLaunch& launch)
{
    cudaStream_t stream = static_cast<cudaStream_t>(launch.stream);
    if (launch.kernel == CudaKernel::EthashDagItem) {
        ethash_calculate_dag_item<<<launch.grid, launch.block, 0, stream>>>(launch.startNonce);
    } else {
        auto* results = reinterpret_cast<search_results*>(launch.buffers[0]);
        switch (launch.part) {
        case 8:
            ethash_search<8><<<launch.grid, launch.block, 0, stream>>>(results, launch.target);
            break;
        case 2:
            ethash_search<2><<<launch.grid, launch.block, 0, stream>>>(results, launch.target);
            break;
        case 1:
            ethash_search<1><<<launch.grid, launch.block, 0, stream>>>(results, launch.target);
            break;
        default:
            ethash_search<4><<<launch.grid, launch.block, 0, stream>>>(results, launch.target);
            break;
        }
    }
    return cudaGetLastError();
}

int EthashCuda::copySymbol(EthashSymbol symbol, const void* data, size_t bytes)
{
    switch (symbol) {
    case EthashSymbol::DagSize:
        return cudaMemcpyToSymbol(d_dag_size, data, bytes);
    case EthashSymbol::Dag:
        return cudaMemcpyToSymbol(d_dag, data, bytes);
    case EthashSymbol::LightSize:
        return cudaMemcpyToSymbol(d_light_size, data, bytes);
    case EthashSymbol::Light:
        return cudaMemcpyToSymbol(d_light, data, bytes);
    case EthashSymbol::Header:
        return cudaMemcpyToSymbol(d_header, data, bytes);
    case EthashSymbol::Target:
        return cudaMemcpyToSymbol(d_target, data, bytes);
    }
    return cudaErrorInvalidSymbol;
}
