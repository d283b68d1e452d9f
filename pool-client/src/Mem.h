#pragma once

#include <cstddef>
#include <functional>

// Owner of one block from Mem::allocate; releases it the way it was obtained.
class MemHandle
{
public:
    using Release = std::function<void(void*)>;

    MemHandle() = default;
    MemHandle(void* address, Release release);
    ~MemHandle();

    MemHandle(MemHandle&& other) noexcept;
    MemHandle& operator=(MemHandle&& other) noexcept;
    MemHandle(const MemHandle&) = delete;
    MemHandle& operator=(const MemHandle&) = delete;

    // Null when nothing could be obtained.
    void* address() const { return m_address; }

private:
    void reset();

    void* m_address = nullptr;
    Release m_release;
};

// Scratchpad memory for the mining workers: reserved huge pages, locked, when the system grants
// them, else transparent huge pages on 2 MiB-aligned memory, else page-aligned heap memory.
class Mem
{
public:
    // The system calls used, replaceable so that tests can take every path.
    struct System
    {
        void* (*mapHuge)(size_t size); // MAP_FAILED on failure
        void* (*mapTransparent)(size_t size); // null on failure
        void (*unmapTransparent)(void* address, size_t size);
        int (*advise)(void* address, size_t size);
        int (*lock)(const void* address, size_t size);
        int (*unlock)(const void* address, size_t size);
        int (*unmap)(void* address, size_t size);
        int (*alignedAlloc)(void** address, size_t alignment, size_t size);
        void (*free)(void* address);
    };
    static const System kRealSystem;

    Mem();
    explicit Mem(const System& system);

    // Never throws for lack of memory; test the address for null.
    MemHandle allocate(unsigned long size);
    // Private anonymous read/write/execute mapping for generated code; MAP_FAILED on failure.
    // The owner unmaps it.
    void* allocateExecutable(unsigned long size);
    // Called after writing code into an executable region; nothing is needed on x86-64.
    static void flushInstructionCache();

    bool hugePagesWanted() const { return m_hugePagesWanted; }

private:
    bool m_hugePagesWanted;
    System m_system;
};
