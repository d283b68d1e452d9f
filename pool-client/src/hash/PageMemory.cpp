#include "hash/PageMemory.h"

#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace PageMemory {

namespace {

std::atomic<bool> reservedAllowed{true};
// Kept in one place: both mapping forms must agree on the size they release.
size_t roundUp(size_t size)
{
    return (size + HugePageSize - 1) & ~(HugePageSize - 1);
}

std::atomic<bool> transparentAllowed{true};

void* mapAnonymous(size_t size, int flags)
{
    return mmap(nullptr, size, PROT_READ | PROT_WRITE, flags, -1, 0);
}

// Whether the kernel knows MADV_POPULATE_WRITE (5.14 and later), tried on a page of its own:
// EINVAL also stands for a mapping it cannot populate.
bool populateAdviceKnown()
{
    static const bool known = [] {
        void* page = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (page == MAP_FAILED)
            return true;
        const bool advised = madvise(page, 4096, MADV_POPULATE_WRITE) == 0 || errno != EINVAL;
        munmap(page, 4096);
        return advised;
    }();
    return known;
}

int populateSlice(void* address, size_t size)
{
    if (populateAdviceKnown())
        return madvise(address, size, MADV_POPULATE_WRITE) == 0 ? 0 : -1;
    // An older kernel: each huge page is touched. The mapping's reservation holds a page for
    // every one of them, so the touch cannot fault for lack of pages.
    for (size_t offset = 0; offset < size; offset += HugePageSize)
        static_cast<volatile uint8_t*>(address)[offset] = 0;
    return 0;
}

std::atomic<const ReservedCalls*> reservedCalls{&realReservedCalls};

// The smaps entry of the mapping holding address: its AnonHugePages bytes and VmFlags words.
struct MappingFacts
{
    bool found = false;
    size_t hugeBytes = 0;
    std::string flags;
};

MappingFacts factsOf(const void* address)
{
    MappingFacts facts;
    const auto target = reinterpret_cast<uintptr_t>(address);
    std::ifstream smaps("/proc/self/smaps");
    bool inside = false;
    for (std::string line; std::getline(smaps, line);) {
        unsigned long long start = 0, end = 0;
        char dash = 0;
        // A range line starts with a hexadecimal digit; field lines start with a capital name.
        if (!line.empty() && std::isxdigit(static_cast<unsigned char>(line[0]))
            && !std::isupper(static_cast<unsigned char>(line[0]))) {
            std::istringstream range(line);
            range >> std::hex >> start >> dash >> end;
            if (inside)
                break;
            inside = target >= start && target < end;
            facts.found = facts.found || inside;
            continue;
        }
        if (!inside)
            continue;
        if (line.rfind("AnonHugePages:", 0) == 0) {
            facts.hugeBytes = std::stoull(line.substr(14)) * 1024;
        } else if (line.rfind("VmFlags:", 0) == 0) {
            facts.flags = line.substr(8) + " ";
        }
    }
    return facts;
}

} // namespace

const ReservedCalls realReservedCalls = {mapAnonymous, populateSlice, munmap};

void setReservedCallsForTests(const ReservedCalls& calls)
{
    static ReservedCalls replaced;
    replaced = calls;
    reservedCalls.store(&replaced);
}

void setAllowed(Allowed allowed)
{
    reservedAllowed.store(allowed.reserved);
    transparentAllowed.store(allowed.transparent);
}

Allowed allowed()
{
    return {reservedAllowed.load(), transparentAllowed.load()};
}

namespace {

thread_local std::string lastReservedFailure;

std::string mebibytes(size_t bytes)
{
    return std::to_string(bytes >> 20) + " MiB";
}

} // namespace

const std::string& reservedFailure()
{
    return lastReservedFailure;
}

void* mapReserved(size_t size)
{
    lastReservedFailure.clear();
    if (!reservedAllowed.load()) {
        lastReservedFailure = "reserved huge pages are turned off";
        return MAP_FAILED;
    }
    const ReservedCalls& calls = *reservedCalls.load();
    // Without MAP_POPULATE: the kernel would clear every page holding the process's memory-map
    // lock, and every thread that grows its heap (the window's among them) would wait for the
    // whole mapping. The pages are reserved by the mapping itself, so it fails here when they
    // are short, and the slices below only clear them.
    void* memory = calls.map(size, MAP_PRIVATE | MAP_ANONYMOUS | MAP_HUGETLB);
    const size_t whole = roundUp(size);
    if (memory == MAP_FAILED) {
        lastReservedFailure = "the system refused " + mebibytes(whole) + " of them, "
            + std::to_string(reservedPagesFree()) + " pages of 2 MiB free";
        return MAP_FAILED;
    }
    for (size_t done = 0; done < whole; done += PopulateSlice) {
        if (calls.populate(static_cast<uint8_t*>(memory) + done, std::min(PopulateSlice, whole - done)) != 0) {
            calls.unmap(memory, whole);
            lastReservedFailure =
                "the kernel could not fill the slice at " + mebibytes(done) + " of " + mebibytes(whole);
            return MAP_FAILED;
        }
    }
    return memory;
}

size_t reservedPagesFree()
{
    std::ifstream meminfo("/proc/meminfo");
    for (std::string key; meminfo >> key;) {
        if (key == "HugePages_Free:") {
            size_t pages = 0;
            meminfo >> pages;
            return pages;
        }
    }
    return 0;
}

bool transparentEnabled()
{
    static const bool enabled = [] {
        std::ifstream setting("/sys/kernel/mm/transparent_hugepage/enabled");
        std::string modes;
        std::getline(setting, modes);
        return !modes.empty() && modes.find("[never]") == std::string::npos;
    }();
    return enabled;
}

void* mapTransparent(size_t size)
{
    if (!transparentAllowed.load() || !transparentEnabled() || size == 0 || size > SIZE_MAX / 2)
        return nullptr;
    const size_t rounded = roundUp(size);
    // One spare huge page of address space lets the start move to a 2 MiB boundary; the
    // kernel only puts huge pages on whole aligned 2 MiB stretches.
    void* raw = mmap(nullptr, rounded + HugePageSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED)
        return nullptr;
    const auto rawStart = reinterpret_cast<uintptr_t>(raw);
    const uintptr_t start = (rawStart + HugePageSize - 1) & ~uintptr_t(HugePageSize - 1);
    const size_t head = start - rawStart;
    if (head > 0)
        munmap(raw, head);
    if (HugePageSize - head > 0)
        munmap(reinterpret_cast<void*>(start + rounded), HugePageSize - head);
    auto* memory = reinterpret_cast<void*>(start);
    if (madvise(memory, rounded, MADV_HUGEPAGE) != 0) {
        munmap(memory, rounded);
        return nullptr;
    }
    return memory;
}

void unmapTransparent(void* address, size_t size)
{
    if (address != nullptr)
        munmap(address, roundUp(size));
}

void* mapLarge(size_t size)
{
    if (void* memory = mapTransparent(size))
        return memory;
    if (size == 0 || size > SIZE_MAX / 2)
        return nullptr;
    void* memory = mmap(nullptr, roundUp(size), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED)
        return nullptr;
    // A system that gives huge pages to every mapping would otherwise still do so.
    if (!transparentAllowed.load())
        madvise(memory, roundUp(size), MADV_NOHUGEPAGE);
    return memory;
}

void unmapLarge(void* address, size_t size)
{
    unmapTransparent(address, size);
}

Kind kindOf(const void* address)
{
    const MappingFacts facts = factsOf(address);
    if (facts.flags.find(" ht ") != std::string::npos)
        return Kind::Reserved;
    if (facts.flags.find(" hg ") != std::string::npos || facts.hugeBytes > 0)
        return Kind::Transparent;
    return Kind::Small;
}

size_t transparentBytes(const void* address)
{
    return factsOf(address).hugeBytes;
}

const char* describe(Kind kind)
{
    switch (kind) {
    case Kind::Reserved: return "reserved huge pages";
    case Kind::Transparent: return "transparent huge pages";
    case Kind::Small: break;
    }
    return "4 KiB pages";
}

} // namespace PageMemory
