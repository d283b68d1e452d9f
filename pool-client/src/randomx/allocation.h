#pragma once

#include <cstddef>

// Memory of the RandomX core: three allocator pairs for cache and dataset (large pages,
// transparent huge pages, 64-byte aligned heap) and read-write-execute memory for the compiler.
namespace randomx {

// posix_memalign with 64-byte alignment; throws std::bad_alloc.
void* alignedAlloc(size_t size);
// free(); the size is not used.
void alignedFree(void* ptr, size_t size);
// Populated huge-page mapping; throws std::runtime_error "Failed to allocate large pages memory".
void* allocateLargePages(size_t size);
// 2 MiB-aligned memory advised for transparent huge pages, for cache and dataset when no large
// pages were asked for; null (no exception) when the system gives none, and the caller takes
// alignedAlloc instead.
void* allocateTransparentPages(size_t size);
void freeTransparentPages(void* ptr, size_t size);
// Private read-write-execute mapping, never made read-only; throws std::runtime_error
// "Failed to allocate executable memory".
void* allocateExecutable(size_t size);
// Unmaps large-page and executable memory alike.
void freePages(void* ptr, size_t size);

} // namespace randomx
