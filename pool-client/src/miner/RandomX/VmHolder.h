#pragma once

#include <cstdint>

class randomx_vm;

namespace RandomX {

class DatasetHolder;

// Owns the machine of one worker, with the flags the dataset holder allows: compiled whenever
// the cache was built with the compiler (or there is no cache), full dataset whenever there is
// one, hardware AES unless told otherwise.
class VmHolder
{
public:
    VmHolder(DatasetHolder* holder, uint8_t* scratchpad, bool softAes);
    ~VmHolder();

    VmHolder(const VmHolder&) = delete;
    VmHolder& operator=(const VmHolder&) = delete;

    int32_t flags() const { return m_flags; }
    // Null when the machine could not be created; never hash with it then.
    randomx_vm* vm() const { return m_vm; }

private:
    int32_t m_flags = 0;
    randomx_vm* m_vm = nullptr;
};

} // namespace RandomX
