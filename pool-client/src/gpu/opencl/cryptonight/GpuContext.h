#pragma once

#include "gpu/opencl/OpenCLObject.h"

#include <CL/cl.h>

#include <array>
#include <cstdint>
#include <string>

// One OpenCL device that mines CryptoNight: its identity, launch sizes and every OpenCL object
// made for it. Owned by the miner (a vector by value) and used by one thread at a time: the start
// task builds it, then its worker alone. Dropping it gives every object back.
struct GpuContext
{
    // Declared first so it goes last: the other objects were made in it.
    OpenCLContext context;

    uint64_t deviceIndex = 0; // position among the GPU devices of its own platform
    std::string boardName; // device name read at build
    uint64_t intensity = 0; // hashes per round
    uint64_t workSize = 8;
    int32_t stridedIndex = 2;
    int32_t memChunk = 2; // the program gets 1 << memChunk lines per chunk
    int32_t compMode = 1;
    cl_platform_id platform = nullptr;
    cl_device_id device = nullptr;
    OpenCLQueue queue;
    OpenCLBuffer inputBuffer; // 88 bytes
    OpenCLBuffer outputBuffer; // 1024 bytes: 255 nonces and their count
    OpenCLBuffer scratchpads; // intensity x scratchpad size
    OpenCLBuffer hashStates; // intensity x 200
    std::array<OpenCLBuffer, 4> branchBuffers; // intensity x 4 + 8 each
    OpenCLProgram program;
    std::array<OpenCLKernel, 32> kernels;
    OpenCLProgram cnrProgram; // the CryptonightR program whose kernel sits in slot 9
    uint64_t usableMemory = 0;
    uint32_t computeUnits = 0;
    std::string name;
    std::string vendor;
    uint32_t nonce = 0; // first nonce of the next round
};
