#include <gtest/gtest.h>

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Mem.h"
#include "hash/PageMemory.h"

namespace {

// The system seen through the fake: what it answers and which calls it received.
struct FakeSystem
{
    bool mapFails = false;
    bool transparentFails = false;
    bool adviseFails = false;
    bool lockFails = false;
    bool heapFails = false;
    std::vector<std::string> calls;
    alignas(4096) static uint8_t region[8192];
    alignas(4096) static uint8_t transparentRegion[8192];
};
alignas(4096) uint8_t FakeSystem::region[8192];
alignas(4096) uint8_t FakeSystem::transparentRegion[8192];
FakeSystem fake;

const Mem::System kFakeSystem = {
    [](size_t size) -> void* {
        fake.calls.push_back("map " + std::to_string(size));
        return fake.mapFails ? MAP_FAILED : FakeSystem::region;
    },
    [](size_t size) -> void* {
        fake.calls.push_back("transparent " + std::to_string(size));
        return fake.transparentFails ? nullptr : FakeSystem::transparentRegion;
    },
    [](void*, size_t size) { fake.calls.push_back("untransparent " + std::to_string(size)); },
    [](void*, size_t) {
        fake.calls.push_back("advise");
        return fake.adviseFails ? -1 : 0;
    },
    [](const void*, size_t) {
        fake.calls.push_back("lock");
        return fake.lockFails ? -1 : 0;
    },
    [](const void*, size_t size) {
        fake.calls.push_back("unlock " + std::to_string(size));
        return 0;
    },
    [](void*, size_t size) {
        fake.calls.push_back("unmap " + std::to_string(size));
        return 0;
    },
    [](void** address, size_t alignment, size_t size) {
        fake.calls.push_back("heap " + std::to_string(alignment));
        return fake.heapFails ? ENOMEM : posix_memalign(address, alignment, size);
    },
    [](void* address) {
        fake.calls.push_back("free");
        std::free(address);
    },
};

class MemTest : public ::testing::Test
{
protected:
    void SetUp() override { fake = FakeSystem(); }

    // Allocates through the fake, drops the handle and returns every call made, with what was
    // written to the standard error stream.
    std::vector<std::string> allocateAndRelease(size_t size, void** address = nullptr, std::string* errors = nullptr)
    {
        Mem mem(kFakeSystem);
        testing::internal::CaptureStderr();
        {
            MemHandle handle = mem.allocate(size);
            if (address) {
                *address = handle.address();
            }
            fake.calls.push_back("released:");
        }
        const std::string err = testing::internal::GetCapturedStderr();
        if (errors) {
            *errors = err;
        }
        return fake.calls;
    }
};

} // namespace

TEST_F(MemTest, HugePagesLockedAreUnlockedAndUnmapped)
{
    void* address = nullptr;
    std::string errors;
    const auto calls = allocateAndRelease(4096, &address, &errors);
    EXPECT_EQ(address, FakeSystem::region);
    EXPECT_EQ(calls,
              (std::vector<std::string>{"map 4096", "advise", "lock", "released:", "unlock 4096", "unmap 4096"}));
    EXPECT_EQ(errors, "");
}

TEST_F(MemTest, HugePagesThatCannotBeLockedAreOnlyUnmapped)
{
    fake.lockFails = true;
    void* address = nullptr;
    const auto calls = allocateAndRelease(8192, &address);
    EXPECT_EQ(address, FakeSystem::region);
    EXPECT_EQ(calls, (std::vector<std::string>{"map 8192", "advise", "lock", "released:", "unmap 8192"}));
}

TEST_F(MemTest, FailedAdviceIsReportedAndTheMappingKept)
{
    fake.adviseFails = true;
    void* address = nullptr;
    std::string errors;
    const auto calls = allocateAndRelease(4096, &address, &errors);
    EXPECT_EQ(address, FakeSystem::region);
    EXPECT_EQ(errors, "madvise failed\n");
    EXPECT_EQ(calls.back(), "unmap 4096");
}

TEST_F(MemTest, WithoutReservedPagesTransparentHugePagesComeBeforeTheHeap)
{
    fake.mapFails = true;
    void* address = nullptr;
    std::string errors;
    const auto calls = allocateAndRelease(2 << 20, &address, &errors);
    EXPECT_EQ(address, FakeSystem::transparentRegion);
    EXPECT_EQ(calls,
              (std::vector<std::string>{"map 2097152", "transparent 2097152", "released:", "untransparent 2097152"}));
    EXPECT_EQ(errors, "");
}

TEST_F(MemTest, WithoutAnyHugePagesTheHeapIsUsedQuietly)
{
    fake.mapFails = true;
    fake.transparentFails = true;
    void* address = nullptr;
    std::string errors;
    const auto calls = allocateAndRelease(2 << 20, &address, &errors);
    ASSERT_NE(address, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(address) % 4096, 0u);
    EXPECT_EQ(calls,
              (std::vector<std::string>{"map 2097152", "transparent 2097152", "heap 4096", "released:", "free"}));
    EXPECT_EQ(errors, "");
}

TEST_F(MemTest, NullBlockIsNeverReleased)
{
    fake.mapFails = true;
    fake.transparentFails = true;
    fake.heapFails = true;
    void* address = &fake;
    const auto calls = allocateAndRelease(4096, &address);
    EXPECT_EQ(address, nullptr);
    EXPECT_EQ(calls, (std::vector<std::string>{"map 4096", "transparent 4096", "heap 4096", "released:"}));
}

TEST_F(MemTest, HandleMovesOwnership)
{
    fake.mapFails = true;
    fake.transparentFails = true;
    Mem mem(kFakeSystem);
    MemHandle outer;
    {
        MemHandle inner = mem.allocate(4096);
        void* address = inner.address();
        outer = std::move(inner);
        EXPECT_EQ(outer.address(), address);
        EXPECT_EQ(inner.address(), nullptr);
    }
    EXPECT_EQ(fake.calls.back(), "heap 4096");
    outer = MemHandle();
    EXPECT_EQ(fake.calls.back(), "free");
}

// The real system: a scratchpad is always obtained, huge-page backed when pages are reserved.
TEST(MemSystem, RealScratchpadIsWritableAndAligned)
{
    Mem mem;
    EXPECT_TRUE(mem.hugePagesWanted());
    MemHandle handle = mem.allocate(2 << 20);
    ASSERT_NE(handle.address(), nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(handle.address()) % 4096, 0u);
    auto* bytes = static_cast<uint8_t*>(handle.address());
    bytes[0] = 1;
    bytes[(2 << 20) - 1] = 2;
    EXPECT_EQ(bytes[0] + bytes[(2 << 20) - 1], 3);
}

TEST(MemSystem, HugePagesWhenReserved)
{
    if (PageMemory::reservedPagesFree() < 1) {
        GTEST_SKIP() << "no huge pages reserved on this machine";
    }
    Mem mem;
    MemHandle handle = mem.allocate(2 << 20);
    ASSERT_NE(handle.address(), nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(handle.address()) % (2 << 20), 0u);
}

TEST(MemSystem, ExecutableRegion)
{
    Mem mem;
    void* code = mem.allocateExecutable(16384);
    ASSERT_NE(code, MAP_FAILED);
    // mov eax, 42; ret
    const uint8_t body[] = {0xB8, 42, 0, 0, 0, 0xC3};
    std::memcpy(code, body, sizeof(body));
    Mem::flushInstructionCache();
    EXPECT_EQ(reinterpret_cast<int (*)()>(code)(), 42);
    munmap(code, 16384);
}
