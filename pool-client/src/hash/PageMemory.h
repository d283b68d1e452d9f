#pragma once

#include <cstddef>
#include <string>

// Anonymous memory for the large areas the hashes run through at random (datasets, caches,
// scratchpads), on the biggest pages the system gives: reserved huge pages where the caller
// asks for them, else transparent huge pages on 2 MiB-aligned mappings, else ordinary pages.
// One 2 MiB page covers what 512 ordinary ones do, so random reads miss the address
// translation cache far less often.
namespace PageMemory {

constexpr size_t HugePageSize = 0x200000;

enum class Kind {
    Reserved, // reserved huge pages (MAP_HUGETLB)
    Transparent, // advised for transparent huge pages
    Small, // ordinary pages
};

// The kinds this process may use; all by default. The benchmarks turn kinds off to compare them.
struct Allowed
{
    bool reserved = true;
    bool transparent = true;
};
void setAllowed(Allowed allowed);
Allowed allowed();

// Populated read-write mapping on reserved huge pages: MAP_FAILED when the system has too few
// free ones, reserved pages are not allowed or a page could not be had. Populated in slices of
// PopulateSlice bytes, so that the process's memory-map lock is let go between them.
void* mapReserved(size_t size);
// Why the calling thread's last mapReserved gave MAP_FAILED, for the log ("the kernel could not
// fill the slice at 1024 MiB of 2080 MiB"); empty after one that succeeded.
const std::string& reservedFailure();

constexpr size_t PopulateSlice = 2 * HugePageSize;

// The calls mapReserved makes, replaceable so that tests follow them without reserved pages.
struct ReservedCalls
{
    void* (*map)(size_t size, int flags); // an anonymous read-write mmap; MAP_FAILED on failure
    int (*populate)(void* address, size_t size); // one slice; 0, or -1 when a page could not be had
    int (*unmap)(void* address, size_t size);
};
extern const ReservedCalls realReservedCalls;
// Test seam: the calls mapReserved makes from now on.
void setReservedCallsForTests(const ReservedCalls& calls);

// Zero-filled read-write mapping of size bytes rounded up to whole 2 MiB, starting on a 2 MiB
// boundary and advised for transparent huge pages; not populated, so pages are given on first
// touch. Null when transparent huge pages are off in the system or not allowed, or the mapping
// fails. Released with unmapTransparent and the same size.
void* mapTransparent(size_t size);
void unmapTransparent(void* address, size_t size);

// Zero-filled mapping of whole 2 MiB units on transparent huge pages where mapTransparent
// gives them, else on ordinary pages; null when the system has no memory left. Released with
// unmapLarge and the same size.
void* mapLarge(size_t size);
void unmapLarge(void* address, size_t size);

// Reserved huge pages still free in the system (HugePages_Free), 0 when unknown.
size_t reservedPagesFree();

// Whether the system gives transparent huge pages to advised mappings (not "never").
bool transparentEnabled();

// What backs the mapping that holds address, as the system reports it; Small when unknown.
Kind kindOf(const void* address);
// Bytes of the mapping that holds address that sit on transparent huge pages right now.
size_t transparentBytes(const void* address);

// "reserved huge pages", "transparent huge pages" or "4 KiB pages", for logs.
const char* describe(Kind kind);

} // namespace PageMemory
