#include "MemoryRoom.h"

#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <utility>
#include <vector>

namespace {

std::mutex sourceMutex;
MemoryRoom::Source testSource{std::string(), MemoryRoom::Unlimited};

std::string under(const std::string& root, const std::string& relative)
{
    std::string path = root;
    if (path.empty() || path.back() != '/') {
        path += '/';
    }
    const size_t start = relative.find_first_not_of('/');
    return start == std::string::npos ? path : path + relative.substr(start);
}

bool parseBytes(const std::string& text, uint64_t& value)
{
    if (text.empty() || !std::isdigit(static_cast<unsigned char>(text[0]))) {
        return false;
    }
    errno = 0;
    char* end = nullptr;
    const unsigned long long parsed = std::strtoull(text.c_str(), &end, 10);
    if (*end != '\0' || errno == ERANGE) {
        return false;
    }
    value = parsed;
    return true;
}

// "Key:   N kB" of a /proc file in bytes; Unlimited when the key is missing.
uint64_t kilobytesOf(const std::string& file, const std::string& key)
{
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) {
        if (line.size() > key.size() && line.compare(0, key.size(), key) == 0 && line[key.size()] == ':') {
            std::istringstream fields(line.substr(key.size() + 1));
            std::string number;
            uint64_t kilobytes = 0;
            if (fields >> number && parseBytes(number, kilobytes) && kilobytes < MemoryRoom::Unlimited / 1024) {
                return kilobytes * 1024;
            }
        }
    }
    return MemoryRoom::Unlimited;
}

// A file holding one number of bytes, or "max" for none; false when unreadable.
bool readBytes(const std::string& file, uint64_t& value)
{
    std::ifstream in(file);
    std::string text;
    if (!(in >> text)) {
        return false;
    }
    if (text == "max") {
        value = MemoryRoom::Unlimited;
        return true;
    }
    return parseBytes(text, value);
}

// A "key N" line of a cgroup's memory.stat; 0 when missing.
uint64_t statOf(const std::string& file, const std::string& key)
{
    std::ifstream in(file);
    std::string name;
    std::string number;
    while (in >> name >> number) {
        uint64_t value = 0;
        if (name == key && parseBytes(number, value)) {
            return value;
        }
    }
    return 0;
}

struct CgroupFiles
{
    const char* base; // the hierarchy's mount, under the root
    const char* limit;
    const char* usage;
    // File cache, active and inactive: the kernel drops it to make room before it reaches the limit.
    const char* activeFile;
    const char* inactiveFile;
};

constexpr CgroupFiles Version2{"sys/fs/cgroup", "memory.max", "memory.current", "active_file", "inactive_file"};
constexpr CgroupFiles Version1{"sys/fs/cgroup/memory", "memory.limit_in_bytes", "memory.usage_in_bytes",
                               "total_active_file", "total_inactive_file"};

uint64_t levelRoom(const std::string& folder, const CgroupFiles& files)
{
    uint64_t limit = 0;
    if (!readBytes(under(folder, files.limit), limit) || limit == MemoryRoom::Unlimited) {
        return MemoryRoom::Unlimited;
    }
    uint64_t usage = 0;
    readBytes(under(folder, files.usage), usage);
    const std::string stat = under(folder, "memory.stat");
    const uint64_t active = statOf(stat, files.activeFile);
    const uint64_t cache = active + std::min(statOf(stat, files.inactiveFile), MemoryRoom::Unlimited - active);
    usage = usage > cache ? usage - cache : 0;
    return limit > usage ? limit - usage : 0;
}

// The least room of the cgroup at `path` and of every level above it: a limit set on a parent
// (a user's slice, a container) binds its children too. Levels that are not there count as none.
uint64_t hierarchyRoom(const std::string& root, std::string path, const CgroupFiles& files)
{
    const std::string base = under(root, files.base);
    uint64_t least = MemoryRoom::Unlimited;
    for (;;) {
        least = std::min(least, levelRoom(under(base, path), files));
        const size_t slash = path.find_last_of('/');
        if (slash == std::string::npos || path.find_first_not_of('/') == std::string::npos) {
            return least;
        }
        path.erase(slash == 0 ? 1 : slash);
    }
}

uint64_t cgroupRoomUnder(const std::string& root)
{
    uint64_t least = MemoryRoom::Unlimited;
    std::ifstream in(under(root, "proc/self/cgroup"));
    for (std::string line; std::getline(in, line);) {
        // "id:controllers:path"; version 2 has id 0 and no controllers.
        const size_t first = line.find(':');
        const size_t second = first == std::string::npos ? first : line.find(':', first + 1);
        if (second == std::string::npos) {
            continue;
        }
        const std::string controllers = line.substr(first + 1, second - first - 1);
        const std::string path = line.substr(second + 1);
        if (controllers.empty()) {
            least = std::min(least, hierarchyRoom(root, path, Version2));
            continue;
        }
        std::istringstream names(controllers);
        for (std::string name; std::getline(names, name, ',');) {
            if (name == "memory") {
                least = std::min(least, hierarchyRoom(root, path, Version1));
            }
        }
    }
    return least;
}

// The process's claims by id: the bytes promised, and once placed the pieces that stand for them.
struct ClaimRecord
{
    uint64_t bytes = 0;
    std::vector<std::pair<const void*, uint64_t>> pieces;
};
std::mutex accountMutex;
std::map<uint64_t, ClaimRecord> account;
uint64_t lastClaimId = 0;

// Bytes of the piece in memory now; none when the system cannot tell.
uint64_t residentBytes(const void* address, uint64_t bytes)
{
    const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    const auto start = reinterpret_cast<uintptr_t>(address) & ~(page - 1);
    const uintptr_t end = reinterpret_cast<uintptr_t>(address) + bytes;
    std::vector<unsigned char> pages((end - start + page - 1) / page);
    if (pages.empty() || mincore(reinterpret_cast<void*>(start), end - start, pages.data()) != 0) {
        return 0;
    }
    uint64_t resident = 0;
    for (unsigned char flags : pages) {
        resident += (flags & 1) != 0 ? page : 0;
    }
    return std::min<uint64_t>(resident, bytes);
}

uint64_t less(uint64_t room, uint64_t taken)
{
    if (room == MemoryRoom::Unlimited) {
        return room;
    }
    return room > taken ? room - taken : 0;
}

uint64_t mebibytesUp(uint64_t bytes)
{
    return (bytes >> 20) + ((bytes & 0xFFFFF) != 0 ? 1 : 0);
}

} // namespace

MemoryRoom::Source MemoryRoom::systemSource()
{
    Source source;
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        source.addressSpaceLimit = limit.rlim_cur;
    }
    return source;
}

void MemoryRoom::setSourceForTests(Source source)
{
    std::lock_guard<std::mutex> lock(sourceMutex);
    testSource = std::move(source);
}

MemoryRoom MemoryRoom::read(const Source& source)
{
    MemoryRoom room;
    room.m_available = kilobytesOf(under(source.root, "proc/meminfo"), "MemAvailable");
    room.m_cgroupRoom = cgroupRoomUnder(source.root);
    if (source.addressSpaceLimit != Unlimited) {
        uint64_t used = kilobytesOf(under(source.root, "proc/self/status"), "VmSize");
        if (used == Unlimited) {
            used = 0;
        }
        room.m_addressSpaceRoom = source.addressSpaceLimit > used ? source.addressSpaceLimit - used : 0;
    }
    return room;
}

MemoryRoom MemoryRoom::current()
{
    Source source;
    {
        std::lock_guard<std::mutex> lock(sourceMutex);
        source = testSource;
    }
    return read(source.root.empty() ? systemSource() : source);
}

uint64_t MemoryRoom::bytes() const
{
    return std::min({m_available, m_cgroupRoom, m_addressSpaceRoom});
}

std::string MemoryRoom::shortfall(uint64_t needed) const
{
    struct Limit
    {
        uint64_t room;
        const char* name;
    };
    const Limit limits[] = {{m_available, "available memory"},
                            {m_cgroupRoom, "memory cgroup limit"},
                            {m_addressSpaceRoom, "address-space limit"}};
    const Limit* least = std::min_element(std::begin(limits), std::end(limits),
                                          [](const Limit& a, const Limit& b) { return a.room < b.room; });
    if (needed <= least->room) {
        return std::string();
    }
    const uint64_t promised = least == &limits[2] ? m_promisedAddressSpace : m_promisedMemory;
    std::string name = least->name;
    if (promised > 0) {
        name += ", " + std::to_string(mebibytesUp(promised)) + " MiB of it promised to other datasets";
    }
    return "needs " + std::to_string(mebibytesUp(needed)) + " MiB, has " + std::to_string(least->room >> 20) + " MiB ("
        + name + ")";
}

MemoryRoom::Claim MemoryRoom::claim(uint64_t bytes, uint64_t alsoNeeded)
{
    std::lock_guard<std::mutex> lock(accountMutex);
    uint64_t notResident = 0;
    uint64_t notMapped = 0;
    for (const auto& entry : account) {
        if (entry.second.pieces.empty()) {
            notResident += entry.second.bytes;
            notMapped += entry.second.bytes;
            continue;
        }
        for (const auto& piece : entry.second.pieces) {
            notResident += piece.second - residentBytes(piece.first, piece.second);
        }
    }
    MemoryRoom room = current();
    room.m_available = less(room.m_available, notResident);
    room.m_cgroupRoom = less(room.m_cgroupRoom, notResident);
    room.m_addressSpaceRoom = less(room.m_addressSpaceRoom, notMapped);
    room.m_promisedMemory = notResident;
    room.m_promisedAddressSpace = notMapped;

    Claim claim;
    claim.m_shortfall = room.shortfall(bytes + alsoNeeded);
    if (claim.m_shortfall.empty()) {
        claim.m_id = ++lastClaimId;
        account[claim.m_id].bytes = bytes;
    }
    return claim;
}

uint64_t MemoryRoom::claimed()
{
    std::lock_guard<std::mutex> lock(accountMutex);
    uint64_t bytes = 0;
    for (const auto& entry : account) {
        bytes += entry.second.bytes;
    }
    return bytes;
}

MemoryRoom::Claim::Claim(Claim&& other) noexcept
    : m_id(std::exchange(other.m_id, 0))
    , m_shortfall(std::move(other.m_shortfall))
{
}

MemoryRoom::Claim& MemoryRoom::Claim::operator=(Claim&& other) noexcept
{
    if (this != &other) {
        release();
        m_id = std::exchange(other.m_id, 0);
        m_shortfall = std::move(other.m_shortfall);
    }
    return *this;
}

void MemoryRoom::Claim::place(const void* address, uint64_t bytes)
{
    std::lock_guard<std::mutex> lock(accountMutex);
    const auto found = account.find(m_id);
    if (found != account.end()) {
        found->second.pieces.emplace_back(address, bytes);
    }
}

void MemoryRoom::Claim::release()
{
    if (m_id == 0) {
        return;
    }
    std::lock_guard<std::mutex> lock(accountMutex);
    account.erase(m_id);
    m_id = 0;
}
