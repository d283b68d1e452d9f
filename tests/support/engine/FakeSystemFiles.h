#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "MemoryRoom.h"

// A folder standing in for the root of the system's /proc and /sys files, for code that reads
// them through a root it is given. Removed with everything in it on destruction.
class FakeSystemFiles
{
public:
    using Files = std::map<std::string, std::string>;

    // Files by path under the root ("proc/meminfo"); their folders are made.
    explicit FakeSystemFiles(const Files& files = {});
    ~FakeSystemFiles();
    FakeSystemFiles(const FakeSystemFiles&) = delete;
    FakeSystemFiles& operator=(const FakeSystemFiles&) = delete;

    void write(const std::string& path, const std::string& text);
    const std::string& root() const { return m_root; }
    MemoryRoom::Source source(uint64_t addressSpaceLimit = MemoryRoom::Unlimited) const
    {
        return {m_root, addressSpaceLimit};
    }

private:
    std::string m_root;
};
