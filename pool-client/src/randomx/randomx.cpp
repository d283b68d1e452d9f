#include "randomx/randomx.h"

#include <xmmintrin.h>

#include <cstring>
#include <exception>
#include <new>

#include "randomx/allocation.h"
#include "randomx/blake2b.h"
#include "randomx/compiled_vm.h"
#include "randomx/configuration.h"
#include "randomx/dataset.h"
#include "randomx/interpreted_vm.h"

namespace {

void releaseDatasetHeap(randomx_dataset* dataset)
{
    randomx::alignedFree(dataset->memory, RandomXDatasetSize);
}

void releaseDatasetLargePages(randomx_dataset* dataset)
{
    randomx::freePages(dataset->memory, RandomXDatasetSize);
}

void releaseDatasetTransparentPages(randomx_dataset* dataset)
{
    randomx::freeTransparentPages(dataset->memory, RandomXDatasetSize);
}

// Allocates the machine 64-byte aligned and zeroed; a constructor that throws (a compiler
// without executable memory) gives the memory back before the exception goes on.
template <class Vm> randomx_vm* constructVm()
{
    void* memory = randomx::alignedAlloc(sizeof(Vm));
    std::memset(memory, 0, sizeof(Vm));
    try {
        return new (memory) Vm();
    } catch (...) {
        randomx::alignedFree(memory, sizeof(Vm));
        throw;
    }
}

randomx_vm* constructVm(int32_t flags)
{
    using namespace randomx;
    switch (flags & (RANDOMX_HARD_AES | RANDOMX_FULL_MEM | RANDOMX_JIT)) {
    case 0: return constructVm<InterpretedLightVm<true>>();
    case RANDOMX_HARD_AES: return constructVm<InterpretedLightVm<false>>();
    case RANDOMX_FULL_MEM: return constructVm<InterpretedVm<true>>();
    case RANDOMX_FULL_MEM | RANDOMX_HARD_AES: return constructVm<InterpretedVm<false>>();
    case RANDOMX_JIT: return constructVm<CompiledLightVm<true>>();
    case RANDOMX_JIT | RANDOMX_HARD_AES: return constructVm<CompiledLightVm<false>>();
    case RANDOMX_JIT | RANDOMX_FULL_MEM: return constructVm<CompiledVm<true>>();
    default: return constructVm<CompiledVm<false>>();
    }
}

} // namespace

randomx_cache* randomx_cache_create(int32_t flags)
{
    randomx_cache* cache = nullptr;
    try {
        cache = new randomx_cache();
        if (flags & RANDOMX_JIT) {
            cache->jit = new randomx::X86Jit();
            cache->initialize = randomx::fillCacheCompiled;
            cache->datasetInit = reinterpret_cast<randomx::DatasetInitFunction*>(cache->jit->getDatasetInitFunc());
        } else {
            cache->initialize = randomx::fillCache;
            cache->datasetInit = randomx::computeDatasetItems;
        }
        // The release is set with the memory: an exception leaves neither behind.
        if (flags & RANDOMX_LARGE_PAGES) {
            cache->memory = static_cast<uint8_t*>(randomx::allocateLargePages(RandomXCacheSize));
            cache->release = randomx::releaseCacheLargePages;
        } else if (void* pages = randomx::allocateTransparentPages(RandomXCacheSize)) {
            cache->memory = static_cast<uint8_t*>(pages);
            cache->release = randomx::releaseCacheTransparentPages;
        } else {
            cache->memory = static_cast<uint8_t*>(randomx::alignedAlloc(RandomXCacheSize));
            cache->release = randomx::releaseCache;
        }
        return cache;
    } catch (const std::exception&) {
        // The memory is the last thing obtained, so only the compiler and the record are left.
        if (cache)
            delete cache->jit;
        delete cache;
        return nullptr;
    }
}

void randomx_cache_init(randomx_cache* cache, const void* key, size_t keySize)
{
    cache->proceed = nullptr;
    cache->initialize(cache, key, keySize);
}

bool randomx_cache_init_until(randomx_cache* cache, const void* key, size_t keySize, const std::atomic<bool>& proceed)
{
    cache->proceed = &proceed;
    cache->initialize(cache, key, keySize);
    cache->proceed = nullptr;
    return cache->complete;
}

void randomx_cache_destroy(randomx_cache* cache)
{
    cache->release(cache);
    delete cache;
}

randomx_dataset* randomx_dataset_create(int32_t flags)
{
    randomx_dataset* dataset = nullptr;
    try {
        dataset = new randomx_dataset();
        if (flags & RANDOMX_LARGE_PAGES) {
            dataset->release = releaseDatasetLargePages;
            dataset->memory = static_cast<uint8_t*>(randomx::allocateLargePages(RandomXDatasetSize));
        } else if (void* pages = randomx::allocateTransparentPages(RandomXDatasetSize)) {
            dataset->release = releaseDatasetTransparentPages;
            dataset->memory = static_cast<uint8_t*>(pages);
        } else {
            dataset->release = releaseDatasetHeap;
            dataset->memory = static_cast<uint8_t*>(randomx::alignedAlloc(RandomXDatasetSize));
        }
        return dataset;
    } catch (const std::exception&) {
        delete dataset;
        return nullptr;
    }
}

uint32_t randomx_dataset_items()
{
    return (randomx::currentConfig.DatasetBaseSize + randomx::currentConfig.DatasetExtraSize) / 64;
}

void randomx_dataset_fill(randomx_dataset* dataset, randomx_cache* cache, uint32_t firstItem, uint32_t itemCount)
{
    cache->datasetInit(cache, dataset->memory + uint64_t(firstItem) * 64, firstItem, firstItem + itemCount);
}

void* randomx_dataset_memory(randomx_dataset* dataset)
{
    return dataset->memory;
}

void randomx_dataset_destroy(randomx_dataset* dataset)
{
    dataset->release(dataset);
    delete dataset;
}

randomx_vm* randomx_vm_create(int32_t flags, randomx_cache* cache, randomx_dataset* dataset, uint8_t* scratchpad)
{
    randomx_vm* machine = nullptr;
    try {
        machine = constructVm(flags);
        if (cache)
            machine->setCache(cache);
        if (dataset)
            machine->setDataset(dataset);
        machine->setScratchpad(scratchpad);
        return machine;
    } catch (const std::exception&) {
        delete machine;
        return nullptr;
    }
}

void randomx_vm_set_cache(randomx_vm* machine, randomx_cache* cache)
{
    machine->setCache(cache);
}

void randomx_vm_set_dataset(randomx_vm* machine, randomx_dataset* dataset)
{
    machine->setDataset(dataset);
}

void randomx_vm_destroy(randomx_vm* machine)
{
    delete machine;
}

void randomx_hash(randomx_vm* machine, const void* input, size_t inputSize, void* output)
{
    alignas(16) uint64_t seed[8];
    randomx::blake2b(seed, sizeof(seed), input, inputSize, nullptr, 0);
    machine->fillScratchpad(seed);
    // The programs change the rounding mode; the caller's thread gets its own back.
    const unsigned int callerMxcsr = _mm_getcsr();
    machine->resetRounding();
    for (uint32_t chain = 1; chain < randomx::currentConfig.ProgramCount; ++chain) {
        machine->runProgram(seed);
        randomx::blake2b(seed, sizeof(seed), &machine->registerFile(), sizeof(randomx::RegisterFile), nullptr, 0);
    }
    machine->runProgram(seed);
    machine->writeResult(output, 32);
    _mm_setcsr(callerMxcsr);
}
