#pragma once

// Driver entry points that succeed without a library behind them, and a loader marked loaded that
// holds them: a working driver as the host code sees it, for workers run against FakeCudaRuntime.

#include "gpu/cuda/CudaLibraryLoader.h"

struct WorkingCudaDriver
{
    static CudaApi::CUresult deviceGet(CudaApi::CUdevice* device, int ordinal)
    {
        *device = ordinal;
        return 0;
    }
    static CudaApi::CUresult contextCreate(CudaApi::CUcontext* context, unsigned, CudaApi::CUdevice)
    {
        static char storage;
        *context = reinterpret_cast<CudaApi::CUcontext>(&storage);
        return 0;
    }
    static CudaApi::CUresult contextDestroy(CudaApi::CUcontext) { return 0; }
    static CudaApi::CUresult moduleUnload(CudaApi::CUmodule) { return 0; }
    static CudaApi::CUresult errorString(CudaApi::CUresult, const char** text)
    {
        *text = "driver refused";
        return 0;
    }
};

struct WorkingCudaLoader : CudaLibraryLoader
{
    WorkingCudaLoader()
        : CudaLibraryLoader("/nonexistent/libcuda.so", "/nonexistent/libnvrtc.so")
    {
        cuDeviceGet = &WorkingCudaDriver::deviceGet;
        cuCtxCreate_v2 = &WorkingCudaDriver::contextCreate;
        cuCtxDestroy_v2 = &WorkingCudaDriver::contextDestroy;
        cuModuleUnload = &WorkingCudaDriver::moduleUnload;
        cuGetErrorString = &WorkingCudaDriver::errorString;
        loaded = true;
    }
};
