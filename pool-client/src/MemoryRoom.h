#pragma once

#include <cstdint>
#include <string>

// The memory this process can still take: the least of the system's available memory, the room
// under its memory cgroup's limits (version 1 or 2, at every level up to the root) and the room
// left in its address space. An allocation the system grants under overcommit can still get the
// process killed as it is filled, so a large one is measured against this first.
class MemoryRoom
{
public:
    // Where the figures come from: the files under `root` (proc/meminfo, proc/self/cgroup,
    // proc/self/status, sys/fs/cgroup/...) and the address-space limit in bytes, UINT64_MAX for none.
    struct Source
    {
        std::string root = "/";
        uint64_t addressSpaceLimit = UINT64_MAX;
    };

    static constexpr uint64_t Unlimited = UINT64_MAX;

    // The live system's files and this process's RLIMIT_AS.
    static Source systemSource();
    // Test seam: current() reads `source` from now on; an empty root goes back to the system.
    static void setSourceForTests(Source source);

    static MemoryRoom read(const Source& source);
    // Read from the live system, or from the source a test set.
    static MemoryRoom current();

    // The least of the three; Unlimited when none is known.
    uint64_t bytes() const;
    // Empty when `needed` bytes fit, else why not, as "needs 2336 MiB, the memory cgroup limit
    // leaves 1400 MiB".
    std::string shortfall(uint64_t needed) const;

    uint64_t available() const { return m_available; }
    uint64_t cgroupRoom() const { return m_cgroupRoom; }
    uint64_t addressSpaceRoom() const { return m_addressSpaceRoom; }

private:
    uint64_t m_available = Unlimited;
    uint64_t m_cgroupRoom = Unlimited;
    uint64_t m_addressSpaceRoom = Unlimited;
};
