#pragma once

#include <string>

#include "MemoryRoom.h"

// Makes MemoryRoom::current() read the given files for the scope of the object.
class MemoryRoomOverride
{
public:
    explicit MemoryRoomOverride(const MemoryRoom::Source& source) { MemoryRoom::setSourceForTests(source); }
    ~MemoryRoomOverride() { MemoryRoom::setSourceForTests({std::string(), MemoryRoom::Unlimited}); }
    MemoryRoomOverride(const MemoryRoomOverride&) = delete;
    MemoryRoomOverride& operator=(const MemoryRoomOverride&) = delete;
};
