#pragma once

#include <cstddef>

// The handful of CUDA driver and NVRTC types the program passes through the run-time loaded
// libraries. The handle tags carry the platform's own tag names so that handles from code built
// against the toolkit pass through unchanged; the result codes are plain ints of the same size.
struct CUctx_st;
struct CUmod_st;
struct CUfunc_st;
struct CUstream_st;
struct _nvrtcProgram;

namespace CudaApi {

using CUresult = int;
using CUdevice = int;
using CUcontext = CUctx_st*;
using CUmodule = CUmod_st*;
using CUfunction = CUfunc_st*;
using CUstream = CUstream_st*;
using CUjit_option = int;
using nvrtcResult = int;
using nvrtcProgram = _nvrtcProgram*;

constexpr CUresult CUDA_SUCCESS = 0;
constexpr nvrtcResult NVRTC_SUCCESS = 0;

} // namespace CudaApi
