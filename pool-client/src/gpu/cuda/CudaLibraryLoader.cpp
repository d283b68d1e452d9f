#include "gpu/cuda/CudaLibraryLoader.h"

#include "gpu/DriverCheck.h"

#include <dlfcn.h>

#include <iostream>

namespace {

constexpr const char* DriverPath = "/usr/lib/x86_64-linux-gnu/libcuda.so";
constexpr const char* NvrtcPath = "/usr/lib/x86_64-linux-gnu/libnvrtc.so";

template <typename Fn> void resolve(const boost::dll::shared_library& library, const char* name, EntryPoint<Fn>& target)
{
    // Throws when the name is missing; a null address leaves the entry point empty.
    target = &library.get<Fn>(name);
}

} // namespace

CudaLibraryLoader& CudaLibraryLoader::instance()
{
    static CudaLibraryLoader loader(DriverPath, NvrtcPath);
    return loader;
}

CudaLibraryLoader::CudaLibraryLoader(std::string driverPath, std::string nvrtcPath)
    : m_nvrtcPath(std::move(nvrtcPath))
    , m_driverPath(std::move(driverPath))
{
    try {
        load();
    } catch (...) {
        // A missing library or entry point simply means no CUDA on this machine.
    }
}

CudaLibraryLoader::~CudaLibraryLoader()
{
    m_driver.unload();
    m_nvrtc.unload();
}

void CudaLibraryLoader::load()
{
    // Opening the driver runs its start-up code: a driver that failed its check is not opened.
    if (m_driverPath.empty() || !DriverCheck::usable(DriverCheck::Driver::Cuda, DriverCheck::SettleWait))
        return;
    boost::dll::fs::error_code error;
    m_driver.load(m_driverPath, error);
    if (error) {
        return;
    }
    resolve(m_driver, "cuModuleUnload", cuModuleUnload);
    resolve(m_driver, "cuModuleLoadDataEx", cuModuleLoadDataEx);
    resolve(m_driver, "cuModuleGetFunction", cuModuleGetFunction);
    resolve(m_driver, "cuGetErrorString", cuGetErrorString);
    resolve(m_driver, "cuLaunchKernel", cuLaunchKernel);
    resolve(m_driver, "cuCtxSynchronize", cuCtxSynchronize);
    resolve(m_driver, "cuInit", cuInit);
    resolve(m_driver, "cuCtxDestroy_v2", cuCtxDestroy_v2);
    resolve(m_driver, "cuDeviceGet", cuDeviceGet);
    resolve(m_driver, "cuCtxCreate_v2", cuCtxCreate_v2);

    const std::pair<const char*, bool> checks[] = {
        {"cuModuleUnload", cuModuleUnload.empty()},           {"cuModuleLoadDataEx", cuModuleLoadDataEx.empty()},
        {"cuModuleGetFunction", cuModuleGetFunction.empty()}, {"cuGetErrorString", cuGetErrorString.empty()},
        {"cuCtxSynchronize", cuCtxSynchronize.empty()},       {"cuInit", cuInit.empty()},
        {"cuCtxDestroy_v2", cuCtxDestroy_v2.empty()},         {"cuDeviceGet", cuDeviceGet.empty()},
        {"cuCtxCreate_v2", cuCtxCreate_v2.empty()},
    };
    for (const auto& check : checks) {
        if (check.second) {
            std::cerr << check.first << " not loaded!";
        }
    }

    m_nvrtc.load(m_nvrtcPath, error);
    if (error) {
        return;
    }
    // NVRTC carries its own static C++ run time, whose start-up allocations are lost each time
    // the library is unloaded: once loaded it stays for the life of the process.
    dlopen(m_nvrtcPath.c_str(), RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
    resolve(m_nvrtc, "nvrtcCreateProgram", nvrtcCreateProgram);
    resolve(m_nvrtc, "nvrtcGetErrorString", nvrtcGetErrorString);
    resolve(m_nvrtc, "nvrtcAddNameExpression", nvrtcAddNameExpression);
    resolve(m_nvrtc, "nvrtcCompileProgram", nvrtcCompileProgram);
    resolve(m_nvrtc, "nvrtcGetProgramLogSize", nvrtcGetProgramLogSize);
    resolve(m_nvrtc, "nvrtcGetProgramLog", nvrtcGetProgramLog);
    resolve(m_nvrtc, "nvrtcGetLoweredName", nvrtcGetLoweredName);
    resolve(m_nvrtc, "nvrtcGetPTXSize", nvrtcGetPTXSize);
    resolve(m_nvrtc, "nvrtcGetPTX", nvrtcGetPTX);
    resolve(m_nvrtc, "nvrtcDestroyProgram", nvrtcDestroyProgram);

    loaded = true;
}
