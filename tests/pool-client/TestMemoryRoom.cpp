#include "FakeSystemFiles.h"
#include "MemoryRoom.h"
#include "MemoryRoomOverride.h"

#include <gtest/gtest.h>

#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr uint64_t MiB = 1ull << 20;
constexpr uint64_t GiB = 1ull << 30;
// A RandomX dataset with its cache.
constexpr uint64_t Needed = 2336 * MiB;

std::string bytes(uint64_t value)
{
    return std::to_string(value) + "\n";
}

std::string meminfo(uint64_t availableKilobytes)
{
    return "MemTotal:       24681380 kB\nMemFree:         1024000 kB\nMemAvailable:   "
        + std::to_string(availableKilobytes) + " kB\nBuffers:          102400 kB\n";
}

const std::string V2 = "0::/user.slice/app.scope\n";
const std::string V1 = "12:pids:/user.slice\n4:cpu,memory:/user.slice/app.scope\n1:name=systemd:/user.slice\n";
const std::string V2Own = "sys/fs/cgroup/user.slice/app.scope/";
const std::string V2Parent = "sys/fs/cgroup/user.slice/";
const std::string V1Own = "sys/fs/cgroup/memory/user.slice/app.scope/";
// What version 1 reports for a cgroup without a limit.
const std::string V1NoLimit = "9223372036854771712\n";

struct Row
{
    const char* name;
    std::map<std::string, std::string> files;
    uint64_t addressSpaceLimit;
    uint64_t room;
    std::string shortfall;
};

} // namespace

TEST(MemoryRoom, LeastOfAvailableMemoryCgroupLimitsAndAddressSpace)
{
    const uint64_t none = MemoryRoom::Unlimited;
    const Row rows[] = {
        {"nothing readable", {}, none, none, ""},
        {"available memory", {{"proc/meminfo", meminfo(4 * GiB / 1024)}}, none, 4 * GiB, ""},
        {"unreadable available memory counts as none",
         {{"proc/meminfo", "MemTotal: 1024 kB\nMemAvailable: lots kB\n"}},
         none,
         none,
         ""},
        {"little available memory",
         {{"proc/meminfo", meminfo(2 * GiB / 1024)}},
         none,
         2 * GiB,
         "needs 2336 MiB, has 2048 MiB (available memory)"},
        {"version 2 limit",
         {{"proc/meminfo", meminfo(16 * GiB / 1024)},
          {"proc/self/cgroup", V2},
          {V2Own + "memory.max", bytes(3 * GiB / 2)},
          {V2Own + "memory.current", bytes(GiB / 2)}},
         none,
         GiB,
         "needs 2336 MiB, has 1024 MiB (memory cgroup limit)"},
        {"version 2 without a limit of its own, under a limited parent",
         {{"proc/self/cgroup", V2},
          {V2Own + "memory.max", "max\n"},
          {V2Own + "memory.current", bytes(GiB)},
          {V2Parent + "memory.max", bytes(3 * GiB)},
          {V2Parent + "memory.current", bytes(2 * GiB)}},
         none,
         GiB,
         "needs 2336 MiB, has 1024 MiB (memory cgroup limit)"},
        {"version 2 limit at the root of a container",
         {{"proc/self/cgroup", "0::/\n"},
          {"sys/fs/cgroup/memory.max", bytes(8 * GiB)},
          {"sys/fs/cgroup/memory.current", bytes(GiB)}},
         none,
         7 * GiB,
         ""},
        {"version 2 file pages it can drop are room",
         {{"proc/self/cgroup", V2},
          {V2Own + "memory.max", bytes(4 * GiB)},
          {V2Own + "memory.current", bytes(4 * GiB)},
          {V2Own + "memory.stat", "anon 1073741824\nfile 3221225472\ninactive_file 3221225472\n"}},
         none,
         3 * GiB,
         ""},
        // 3 GiB holding 2 GiB of file cache, most of it active: the kernel frees both lists.
        {"version 2 active and inactive file cache are room",
         {{"proc/self/cgroup", V2},
          {V2Own + "memory.max", bytes(3 * GiB)},
          {V2Own + "memory.current", bytes(2 * GiB + 100 * MiB)},
          {V2Own + "memory.stat",
           "anon 104857600\nfile 2147483648\nactive_anon 73400320\ninactive_anon 31457280\nactive_file "
           "1610612736\ninactive_file 536870912\n"}},
         none,
         3072 * MiB - 100 * MiB,
         ""},
        {"version 2 file cache above what it reports in use leaves the whole limit",
         {{"proc/self/cgroup", V2},
          {V2Own + "memory.max", bytes(3 * GiB)},
          {V2Own + "memory.current", bytes(GiB)},
          {V2Own + "memory.stat", "active_file 805306368\ninactive_file 402653184\n"}},
         none,
         3 * GiB,
         ""},
        {"version 2 file cache beyond counting is all room",
         {{"proc/self/cgroup", V2},
          {V2Own + "memory.max", bytes(3 * GiB)},
          {V2Own + "memory.current", bytes(2 * GiB)},
          {V2Own + "memory.stat", "active_file 18446744073709551615\ninactive_file 1073741824\n"}},
         none,
         3 * GiB,
         ""},
        {"version 2 unreadable limit counts as none",
         {{"proc/self/cgroup", V2}, {V2Own + "memory.max", "lots\n"}, {V2Own + "memory.current", bytes(GiB)}},
         none,
         none,
         ""},
        {"version 1 limit",
         {{"proc/meminfo", meminfo(16 * GiB / 1024)},
          {"proc/self/cgroup", V1},
          {V1Own + "memory.limit_in_bytes", bytes(3 * GiB / 2)},
          {V1Own + "memory.usage_in_bytes", bytes(GiB / 4)},
          {V1Own + "memory.stat", "cache 0\ntotal_inactive_file 268435456\n"}},
         none,
         3 * GiB / 2,
         "needs 2336 MiB, has 1536 MiB (memory cgroup limit)"},
        // Version 1 counts the cgroup's own pages and, as total_*, those of its children too.
        {"version 1 active and inactive file cache of the whole subtree are room",
         {{"proc/meminfo", meminfo(16 * GiB / 1024)},
          {"proc/self/cgroup", V1},
          {V1Own + "memory.limit_in_bytes", bytes(3 * GiB)},
          {V1Own + "memory.usage_in_bytes", bytes(2 * GiB + 200 * MiB)},
          {V1Own + "memory.stat",
           "cache 2147483648\nactive_file 1048576\ninactive_file 2097152\ntotal_cache "
           "2147483648\ntotal_active_file 1610612736\ntotal_inactive_file 536870912\n"}},
         none,
         3072 * MiB - 200 * MiB,
         ""},
        {"version 1 without a limit",
         {{"proc/meminfo", meminfo(16 * GiB / 1024)},
          {"proc/self/cgroup", V1},
          {V1Own + "memory.limit_in_bytes", V1NoLimit},
          {V1Own + "memory.usage_in_bytes", bytes(GiB)}},
         none,
         16 * GiB,
         ""},
        {"version 1 over its limit",
         {{"proc/self/cgroup", V1},
          {V1Own + "memory.limit_in_bytes", bytes(GiB)},
          {V1Own + "memory.usage_in_bytes", bytes(2 * GiB)}},
         none,
         0,
         "needs 2336 MiB, has 0 MiB (memory cgroup limit)"},
        {"version 1 path of the host, limit at the container's mount",
         {{"proc/self/cgroup", "4:memory:/docker/3f2a\n"},
          {"sys/fs/cgroup/memory/memory.limit_in_bytes", bytes(2 * GiB)},
          {"sys/fs/cgroup/memory/memory.usage_in_bytes", bytes(GiB)}},
         none,
         GiB,
         "needs 2336 MiB, has 1024 MiB (memory cgroup limit)"},
        {"address space",
         {{"proc/meminfo", meminfo(16 * GiB / 1024)}, {"proc/self/status", "Name:\tclient\nVmSize:\t 1048576 kB\n"}},
         3 * GiB,
         2 * GiB,
         "needs 2336 MiB, has 2048 MiB (address-space limit)"},
        {"address space already used up",
         {{"proc/self/status", "VmSize:\t 4194304 kB\n"}},
         3 * GiB,
         0,
         "needs 2336 MiB, has 0 MiB (address-space limit)"},
        {"room for exactly what is needed", {{"proc/meminfo", meminfo(Needed / 1024)}}, none, Needed, ""},
    };
    for (const Row& row : rows) {
        const FakeSystemFiles files(row.files);
        const MemoryRoom room = MemoryRoom::read(files.source(row.addressSpaceLimit));
        EXPECT_EQ(room.bytes(), row.room) << row.name;
        EXPECT_EQ(room.shortfall(Needed), row.shortfall) << row.name;
    }
}

namespace {

// One step of a coin on the account: claim `bytes`; place its claim on a fresh mapping of
// `bytes` with `touched` bytes written; or give the claim back.
enum class Act { Claim, Place, Release };
struct Step
{
    char coin;
    Act act;
    uint64_t bytes;
    std::string shortfall; // of a claim; empty: granted
    uint64_t touched = 0;
};

struct Mapping
{
    explicit Mapping(uint64_t size)
        : size(size)
        , memory(mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0))
    {
    }
    ~Mapping() { munmap(memory, size); }
    uint64_t size;
    void* memory;
};

struct AccountRow
{
    const char* name;
    std::map<std::string, std::string> files;
    uint64_t addressSpaceLimit;
    std::vector<Step> steps;
};

} // namespace

// A RandomX (R, 2080 MiB) and an Ethash (E, 1040 MiB) dataset on one account: what one holds
// and does not hold yet is out of the other's room.
TEST(MemoryRoom, OneAccountForEveryDataset)
{
    const uint64_t none = MemoryRoom::Unlimited;
    const auto cgroup = [](uint64_t limit) -> std::map<std::string, std::string> {
        return {{"proc/self/cgroup", V2}, {V2Own + "memory.max", bytes(limit)}, {V2Own + "memory.current", "0\n"}};
    };
    const std::string second = "needs 1040 MiB, has 992 MiB (memory cgroup limit, 2080 MiB of it promised to other "
                               "datasets)";
    const AccountRow rows[] = {
        {"room for both",
         cgroup(6 * GiB),
         none,
         {{'R', Act::Claim, 2080 * MiB, ""}, {'E', Act::Claim, 1040 * MiB, ""}}},
        {"3 GiB: the second start goes without",
         cgroup(3 * GiB),
         none,
         {{'R', Act::Claim, 2080 * MiB, ""}, {'E', Act::Claim, 1040 * MiB, second}}},
        {"3 GiB, the other order",
         cgroup(3 * GiB),
         none,
         {{'E', Act::Claim, 1040 * MiB, ""},
          {'R', Act::Claim, 2080 * MiB,
           "needs 2080 MiB, has 2032 MiB (memory cgroup limit, 1040 MiB of it promised to other datasets)"}}},
        {"a dataset given back",
         cgroup(3 * GiB),
         none,
         {{'R', Act::Claim, 2080 * MiB, ""},
          {'E', Act::Claim, 1040 * MiB, second},
          {'R', Act::Release, 0, ""},
          {'E', Act::Claim, 1040 * MiB, ""}}},
        {"a refused claim holds nothing",
         cgroup(3 * GiB),
         none,
         {{'E', Act::Claim, 4 * GiB, "needs 4096 MiB, has 3072 MiB (memory cgroup limit)"},
          {'R', Act::Claim, 2080 * MiB, ""}}},
        {"resident pages are counted once",
         {{"proc/meminfo", meminfo(96 * MiB / 1024)}},
         none,
         {{'R', Act::Claim, 64 * MiB, ""}, {'R', Act::Place, 64 * MiB, "", 64 * MiB}, {'E', Act::Claim, 96 * MiB, ""}}},
        {"a placed dataset filled in part",
         {{"proc/meminfo", meminfo(96 * MiB / 1024)}},
         none,
         {{'R', Act::Claim, 64 * MiB, ""},
          {'R', Act::Place, 64 * MiB, "", 16 * MiB},
          {'E', Act::Claim, 96 * MiB,
           "needs 96 MiB, has 48 MiB (available memory, 48 MiB of it promised to other datasets)"}}},
        {"address space: a mapped dataset is counted once",
         {{"proc/self/status", "VmSize:\t 0 kB\n"}},
         128 * MiB,
         {{'R', Act::Claim, 64 * MiB, ""},
          {'E', Act::Claim, 96 * MiB,
           "needs 96 MiB, has 64 MiB (address-space limit, 64 MiB of it promised to other datasets)"},
          {'R', Act::Place, 64 * MiB, ""},
          {'E', Act::Claim, 96 * MiB, ""}}},
    };
    for (const AccountRow& row : rows) {
        SCOPED_TRACE(row.name);
        const FakeSystemFiles files(row.files);
        const MemoryRoomOverride room(files.source(row.addressSpaceLimit));
        std::vector<std::unique_ptr<Mapping>> mappings;
        std::map<char, MemoryRoom::Claim> claims;
        for (const Step& step : row.steps) {
            MemoryRoom::Claim& claim = claims[step.coin];
            if (step.act == Act::Claim) {
                claim = MemoryRoom::claim(step.bytes);
                EXPECT_EQ(claim.shortfall(), step.shortfall) << step.coin;
                EXPECT_EQ(static_cast<bool>(claim), step.shortfall.empty()) << step.coin;
            } else if (step.act == Act::Place) {
                mappings.push_back(std::make_unique<Mapping>(step.bytes));
                ASSERT_NE(mappings.back()->memory, MAP_FAILED);
                std::memset(mappings.back()->memory, 1, step.touched);
                claim.place(mappings.back()->memory, step.bytes);
            } else {
                claim.release();
                EXPECT_FALSE(claim) << step.coin;
            }
        }
        claims.clear();
    }
}

// Coins start their datasets on threads of their own: claims made together are decided one at a
// time, so under 3 GiB exactly one of several 2080 MiB datasets is granted.
TEST(MemoryRoom, ClaimsFromSeveralThreadsNeverShareTheRoom)
{
    const FakeSystemFiles files({{"proc/self/cgroup", V2}, {V2Own + "memory.max", bytes(3 * GiB)}});
    const MemoryRoomOverride room(files.source());
    constexpr int Threads = 6;
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        std::promise<void> start;
        const std::shared_future<void> go = start.get_future().share();
        std::vector<std::future<MemoryRoom::Claim>> claims;
        for (int i = 0; i < Threads; ++i) {
            claims.push_back(std::async(std::launch::async, [go] {
                go.wait();
                return MemoryRoom::claim(2080 * MiB);
            }));
        }
        start.set_value();
        std::vector<MemoryRoom::Claim> results;
        for (auto& claim : claims)
            results.push_back(claim.get());
        const auto granted =
            std::count_if(results.begin(), results.end(), [](const MemoryRoom::Claim& c) { return !!c; });
        EXPECT_EQ(granted, 1);
        EXPECT_EQ(MemoryRoom::claimed(), 2080 * MiB);
    }
    EXPECT_EQ(MemoryRoom::claimed(), 0u);
}
