#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CudaLibraryLoader;

// CryptonightR main loops for CUDA devices: the program of a block height becomes CUDA source,
// compiled by NVRTC to PTX for one compute capability and kept in a process-wide cache, so that
// every device of that capability and every later start of the miner loads the same PTX.
namespace cn_cuda {

// The PTX (with its closing zero, as NVRTC gives it) and the lowered name of the kernel
// "CryptonightR_phase2" for the height and compute capability. In the foreground `ptx` is
// emptied first and filled on success; `loweredName` changes only on success. In the background
// the build is only queued for the compile thread and both outputs stay untouched.
void CryptonightR_get_program(std::vector<char>& ptx, std::string& loweredName, uint64_t height, int archMajor,
                              int archMinor, bool background);
// The same through another loader's NVRTC (tests point one at the toolkit's copy).
void CryptonightR_get_program(std::vector<char>& ptx, std::string& loweredName, uint64_t height, int archMajor,
                              int archMinor, bool background, CudaLibraryLoader& nvrtc);

// The CUDA source of the height's program.
std::string programSource(uint64_t height);

// One NVRTC compile of `source` for compute_<major><minor>. False, with `ptx` empty and the
// reason on the standard output stream, when NVRTC refuses it.
bool compileProgram(CudaLibraryLoader& nvrtc, const std::string& source, int archMajor, int archMinor,
                    std::vector<char>& ptx, std::string& loweredName);

// What the cache holds right now and how many programs were compiled so far (tests).
struct CachedProgram
{
    uint64_t height;
    int archMajor;
    int archMinor;
    bool operator==(const CachedProgram& other) const
    {
        return height == other.height && archMajor == other.archMajor && archMinor == other.archMinor;
    }
};
std::vector<CachedProgram> cachedPrograms();
uint64_t compiledPrograms();

} // namespace cn_cuda
