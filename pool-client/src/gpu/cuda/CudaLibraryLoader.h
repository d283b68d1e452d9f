#pragma once

#include "gpu/cuda/CudaApi.h"

#include <boost/dll/shared_library.hpp>
#include <boost/function/function_base.hpp>

#include <string>

// A resolved entry point of a run-time loaded library. Calling one that was never resolved throws
// the same error a call through an empty function object gives.
template <typename Signature> class EntryPoint;

template <typename R, typename... Args> class EntryPoint<R(Args...)>
{
public:
    EntryPoint& operator=(R (*function)(Args...))
    {
        m_function = function;
        return *this;
    }
    bool empty() const { return m_function == nullptr; }
    R operator()(Args... args) const
    {
        if (m_function == nullptr) {
            throw boost::bad_function_call();
        }
        return m_function(args...);
    }

private:
    R (*m_function)(Args...) = nullptr;
};

// Opens the CUDA driver and NVRTC at run time, so the program starts and mines without them.
// `loaded` is the one test of whether CUDA may be used at all.
class CudaLibraryLoader
{
public:
    static CudaLibraryLoader& instance();

    CudaLibraryLoader(const CudaLibraryLoader&) = delete;
    CudaLibraryLoader& operator=(const CudaLibraryLoader&) = delete;
    ~CudaLibraryLoader();

    // Driver entry points.
    EntryPoint<CudaApi::CUresult(CudaApi::CUmodule)> cuModuleUnload;
    EntryPoint<CudaApi::CUresult(CudaApi::CUmodule*, const void*, unsigned int, CudaApi::CUjit_option*, void**)>
        cuModuleLoadDataEx;
    EntryPoint<CudaApi::CUresult(CudaApi::CUfunction*, CudaApi::CUmodule, const char*)> cuModuleGetFunction;
    EntryPoint<CudaApi::CUresult(CudaApi::CUresult, const char**)> cuGetErrorString;
    EntryPoint<CudaApi::CUresult(CudaApi::CUfunction, unsigned int, unsigned int, unsigned int, unsigned int,
                                 unsigned int, unsigned int, unsigned int, CudaApi::CUstream, void**, void**)>
        cuLaunchKernel;
    EntryPoint<CudaApi::CUresult()> cuCtxSynchronize;
    EntryPoint<CudaApi::CUresult(unsigned int)> cuInit;
    EntryPoint<CudaApi::CUresult(CudaApi::CUcontext)> cuCtxDestroy_v2;
    EntryPoint<CudaApi::CUresult(CudaApi::CUdevice*, int)> cuDeviceGet;
    EntryPoint<CudaApi::CUresult(CudaApi::CUcontext*, unsigned int, CudaApi::CUdevice)> cuCtxCreate_v2;

    // NVRTC entry points.
    EntryPoint<CudaApi::nvrtcResult(CudaApi::nvrtcProgram*, const char*, const char*, int, const char* const*,
                                    const char* const*)>
        nvrtcCreateProgram;
    EntryPoint<const char*(CudaApi::nvrtcResult)> nvrtcGetErrorString;
    EntryPoint<CudaApi::nvrtcResult(CudaApi::nvrtcProgram, const char*)> nvrtcAddNameExpression;
    EntryPoint<CudaApi::nvrtcResult(CudaApi::nvrtcProgram, int, const char* const*)> nvrtcCompileProgram;
    EntryPoint<CudaApi::nvrtcResult(CudaApi::nvrtcProgram, std::size_t*)> nvrtcGetProgramLogSize;
    EntryPoint<CudaApi::nvrtcResult(CudaApi::nvrtcProgram, char*)> nvrtcGetProgramLog;
    EntryPoint<CudaApi::nvrtcResult(CudaApi::nvrtcProgram, const char*, const char**)> nvrtcGetLoweredName;
    EntryPoint<CudaApi::nvrtcResult(CudaApi::nvrtcProgram, std::size_t*)> nvrtcGetPTXSize;
    EntryPoint<CudaApi::nvrtcResult(CudaApi::nvrtcProgram, char*)> nvrtcGetPTX;
    EntryPoint<CudaApi::nvrtcResult(CudaApi::nvrtcProgram*)> nvrtcDestroyProgram;

private:
    const std::string m_nvrtcPath;
    const std::string m_driverPath;
    boost::dll::shared_library m_nvrtc;
    boost::dll::shared_library m_driver;

public:
    // Set last by the constructor and never changed: both libraries open, all twenty names found.
    bool loaded = false;

protected:
    // The program itself only uses the fixed system paths through instance(); tests point a
    // loader of their own at other copies of the libraries.
    CudaLibraryLoader(std::string driverPath, std::string nvrtcPath);

private:
    void load();
};
