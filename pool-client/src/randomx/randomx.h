#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

// The programming interface of the RandomX core: caches, datasets and virtual machines are
// created and destroyed only through these functions. randomx::currentConfig must be in force
// before the first of them is created. Creation functions report failure by returning null.

// Creation flags, a plain bit set.
enum randomx_vm_flags : int32_t {
    RANDOMX_LARGE_PAGES = 1, // cache and dataset memory from huge pages
    RANDOMX_HARD_AES = 2, // the processor's AES instructions instead of table look-ups
    RANDOMX_FULL_MEM = 4, // read the full dataset instead of computing items from the cache
    RANDOMX_JIT = 8, // compiled programs instead of the bytecode interpreter
};

struct randomx_cache;
struct randomx_dataset;
class randomx_vm;

// Looks at RANDOMX_LARGE_PAGES and RANDOMX_JIT only.
randomx_cache* randomx_cache_create(int32_t flags);
void randomx_cache_init(randomx_cache* cache, const void* key, size_t keySize);
// The same, given up once `proceed` reads false: false then, and the cache must be built again
// before any use.
bool randomx_cache_init_until(randomx_cache* cache, const void* key, size_t keySize, const std::atomic<bool>& proceed);
void randomx_cache_destroy(randomx_cache* cache);

// Looks at RANDOMX_LARGE_PAGES only.
randomx_dataset* randomx_dataset_create(int32_t flags);
// (DatasetBaseSize + DatasetExtraSize) / 64 of the parameter set in force.
uint32_t randomx_dataset_items();
void randomx_dataset_fill(randomx_dataset* dataset, randomx_cache* cache, uint32_t firstItem, uint32_t itemCount);
void* randomx_dataset_memory(randomx_dataset* dataset);
void randomx_dataset_destroy(randomx_dataset* dataset);

// cache and dataset may be null where the flags do not need them; the scratchpad (ScratchpadL3
// bytes, 64-byte aligned) stays the caller's.
randomx_vm* randomx_vm_create(int32_t flags, randomx_cache* cache, randomx_dataset* dataset, uint8_t* scratchpad);
void randomx_vm_set_cache(randomx_vm* machine, randomx_cache* cache);
void randomx_vm_set_dataset(randomx_vm* machine, randomx_dataset* dataset);
void randomx_vm_destroy(randomx_vm* machine);

// The 32-byte RandomX hash of the input. The caller's floating-point control word is restored.
void randomx_hash(randomx_vm* machine, const void* input, size_t inputSize, void* output);
