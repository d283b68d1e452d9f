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

    // The process's one memory account for its large datasets (a full RandomX or Ethash dataset):
    // each takes its claim before it allocates and keeps it while it lives. A claim's bytes that
    // are not resident yet (promised, mapped but not filled) are out of every later claim's room;
    // its resident ones already are out of the figures the system gives.
    class Claim
    {
    public:
        Claim() = default;
        ~Claim() { release(); }
        Claim(Claim&& other) noexcept;
        Claim& operator=(Claim&& other) noexcept;
        Claim(const Claim&) = delete;
        Claim& operator=(const Claim&) = delete;

        // Granted and not given back.
        explicit operator bool() const { return m_id != 0; }
        // Why it was refused, as shortfall() says it; empty when granted.
        const std::string& shortfall() const { return m_shortfall; }
        // The claimed memory once allocated: `bytes` at `address`. From then on the claim counts
        // its placed pieces only; memory it allocated besides (resident at once) need not be placed.
        void place(const void* address, uint64_t bytes);
        // Gives the claim back; its memory must be gone or going.
        void release();

    private:
        friend class MemoryRoom;
        uint64_t m_id = 0;
        std::string m_shortfall;
    };

    // Granted when `bytes`, with `alsoNeeded` bytes the caller takes besides and does not claim,
    // fit the room current() reads less what the other claims hold not yet resident. Claims are
    // decided one at a time, so two datasets starting together never share the same room.
    static Claim claim(uint64_t bytes, uint64_t alsoNeeded = 0);
    // The bytes the live claims were granted, resident or not.
    static uint64_t claimed();

    uint64_t available() const { return m_available; }
    uint64_t cgroupRoom() const { return m_cgroupRoom; }
    uint64_t addressSpaceRoom() const { return m_addressSpaceRoom; }

private:
    uint64_t m_available = Unlimited;
    uint64_t m_cgroupRoom = Unlimited;
    uint64_t m_addressSpaceRoom = Unlimited;
    // Taken off the memory figures and off the address space for claims not resident or not mapped.
    uint64_t m_promisedMemory = 0;
    uint64_t m_promisedAddressSpace = 0;
};
