#pragma once

#include "gpu/opencl/OpenCLObject.h"

#include <array>
#include <cstdint>
#include <map>
#include <string>

// One OpenCL device of the RandomX miner: what InitOpenCL makes for it and what its worker
// drives through RXSetJob and RXRunJob. Every OpenCL object is held, so dropping the record
// gives them back.
struct RxClContext
{
    uint64_t device_index = 0; // among the platform's GPUs; also the dataset slot
    uint64_t intensity = 0; // hashes per batch; sizes the buffers at set-up, may only shrink later
    uint64_t workers_per_hash = 0;
    uint32_t gcn_version = 0;
    cl_device_id device = nullptr;
    OpenCLQueue queue;
    OpenCLBuffer input_buffer; // 128 bytes, the job blob
    OpenCLBuffer output_buffer; // 1024 bytes: 255 nonces, count at byte 1020
    OpenCLContext context; // one reference to the context all records of a start share
    std::map<int32_t, OpenCLProgram> source_programs;
    uint32_t compute_units = 0;
    std::string device_name;
    uint32_t start_nonce = 0;
    OpenCLProgram jit_program;
    std::array<uint8_t, 32> seed_hash{};
    OpenCLBuffer dataset; // this record's reference to its device's dataset slot
    OpenCLBuffer scratchpads;
    OpenCLBuffer hashes;
    OpenCLBuffer entropy;
    OpenCLBuffer registers;
    OpenCLBuffer intermediate_programs;
    OpenCLBuffer programs;
    OpenCLBuffer rounding;
    std::array<OpenCLKernel, 32> kernels;
};

// Kernel slots of RxClContext::kernels.
namespace RxKernel {
constexpr int FillAes1Rx4Scratchpad = 0;
constexpr int FillAes4Rx4Entropy = 1;
constexpr int HashAes1Rx4 = 2;
constexpr int Blake2bInitialHash = 3;
constexpr int Blake2bHashRegisters32 = 4;
constexpr int Blake2bHashRegisters64 = 5;
constexpr int FindShares = 8;
constexpr int RandomxJit = 9;
constexpr int RandomxRun = 10;
} // namespace RxKernel
