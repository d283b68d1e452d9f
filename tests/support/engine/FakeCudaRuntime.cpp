#include "FakeCudaRuntime.h"

#include "gpu/cuda/CudaLibraryLoader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

namespace {

// Buffers up to this size keep their bytes; larger ones (scratchpads) are only addresses.
constexpr size_t kBackedBytes = 1 << 20;
// What a kernel writes is kept in pages of this size.
constexpr uintptr_t kPageBytes = 4096;

} // namespace

FakeCudaRuntime::FakeCudaRuntime()
{
    properties.name = "Fake GPU";
    properties.major = 7;
    properties.minor = 5;
    properties.multiProcessorCount = 40;
    properties.clockRate = 1500000;
    properties.memoryClockRate = 7000000;
    properties.pciBusId = 3;
    properties.pciDeviceId = 4;
    properties.pciDomainId = 5;
    CudaRuntime::setInstance(this);
}

FakeCudaRuntime::~FakeCudaRuntime()
{
    CudaRuntime::setInstance(nullptr);
}

std::vector<FakeCudaRuntime::Call> FakeCudaRuntime::snapshot() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return calls;
}

std::vector<FakeCudaRuntime::Call> FakeCudaRuntime::callsNamed(const std::string& name) const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    std::vector<Call> out;
    std::copy_if(calls.begin(), calls.end(), std::back_inserter(out), [&](const Call& c) { return c.name == name; });
    return out;
}

std::vector<CudaLaunch> FakeCudaRuntime::launches() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    std::vector<CudaLaunch> out;
    for (const auto& c : calls) {
        if (c.name == "launch") {
            out.push_back(c.launch);
        }
    }
    return out;
}

std::vector<uint8_t>& FakeCudaRuntime::bytesOf(const void* device)
{
    const auto it = m_backing.find(device);
    if (it == m_backing.end()) {
        m_none.clear();
        return m_none;
    }
    return it->second;
}

template <class Use> void FakeCudaRuntime::forEachPage(const void* device, size_t bytes, bool make, Use use)
{
    const auto start = reinterpret_cast<uintptr_t>(device);
    const uintptr_t end = start + bytes;
    const uintptr_t first = start & ~(kPageBytes - 1);
    if (make) {
        for (uintptr_t page = first; page < end; page += kPageBytes) {
            m_pages.try_emplace(page, kPageBytes);
        }
    }
    // Only the kept pages are visited: a fill over a whole dataset costs nothing more.
    for (auto it = m_pages.lower_bound(first); it != m_pages.end() && it->first < end; ++it) {
        const uintptr_t from = std::max(start, it->first);
        const uintptr_t to = std::min(end, it->first + kPageBytes);
        use(it->second.data(), from - it->first, from - start, to - from);
    }
}

void FakeCudaRuntime::writeDevice(const void* device, const void* data, size_t bytes)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    const auto address = reinterpret_cast<uintptr_t>(device);
    const auto next = m_allocationBytes.upper_bound(address);
    if (next == m_allocationBytes.begin() || address + bytes > std::prev(next)->first + std::prev(next)->second) {
        ADD_FAILURE() << "FakeCudaRuntime: a kernel write of " << bytes << " bytes outside every allocation";
        return;
    }
    // The part within a buffer's kept bytes goes there, where bytesOf shows it; the rest to pages.
    const uintptr_t start = std::prev(next)->first;
    auto& backing = m_backing[reinterpret_cast<const void*>(start)];
    const size_t kept =
        address < start + backing.size() ? std::min<size_t>(bytes, start + backing.size() - address) : 0;
    const auto* from = static_cast<const uint8_t*>(data);
    if (kept > 0) {
        std::memcpy(backing.data() + (address - start), from, kept);
    }
    forEachPage(reinterpret_cast<const void*>(address + kept), bytes - kept, true,
                [&](uint8_t* page, size_t offset, size_t at, size_t length) {
                    std::memcpy(page + offset, from + kept + at, length);
                });
}

bool FakeCudaRuntime::full() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_full;
}

CudaRuntime::Error FakeCudaRuntime::record(Call call)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (calls.size() >= callLimit) {
        if (!m_full) {
            m_full = true;
            ADD_FAILURE() << "FakeCudaRuntime: the call record is full (" << callLimit
                          << " calls): the host code keeps calling the runtime; last call " << call.name;
        }
        return RecordFull;
    }
    if (calls.size() >= paceAfter) {
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    const std::string name = call.name;
    calls.push_back(std::move(call));
    const auto failure = failures.find(name);
    if (failure == failures.end()) {
        return 0;
    }
    auto& budget = failAfter[name];
    if (budget > 0) {
        --budget;
        return 0;
    }
    return failure->second;
}

CudaRuntime::Error FakeCudaRuntime::getDeviceCount(int* count)
{
    const Error e = record({"getDeviceCount"});
    if (e == 0) {
        *count = deviceCount;
    }
    return e;
}

CudaRuntime::Error FakeCudaRuntime::runtimeGetVersion(int* version)
{
    const Error e = record({"runtimeGetVersion"});
    if (e == 0) {
        *version = runtimeVersion;
    }
    return e;
}

CudaRuntime::Error FakeCudaRuntime::driverGetVersion(int* version)
{
    const Error e = record({"driverGetVersion"});
    if (e == 0) {
        *version = driverVersion;
    }
    return e;
}

CudaRuntime::Error FakeCudaRuntime::setDevice(int device)
{
    return record({"setDevice", 0, device});
}

CudaRuntime::Error FakeCudaRuntime::setDeviceFlags(unsigned flags)
{
    return record({"setDeviceFlags", 0, static_cast<int>(flags)});
}

CudaRuntime::Error FakeCudaRuntime::deviceSetCacheConfig(int config)
{
    return record({"deviceSetCacheConfig", 0, config});
}

CudaRuntime::Error FakeCudaRuntime::deviceReset()
{
    return record({"deviceReset"});
}

CudaRuntime::Error FakeCudaRuntime::deviceSynchronize()
{
    return record({"deviceSynchronize"});
}

CudaRuntime::Error FakeCudaRuntime::getDeviceProperties(CudaDeviceProperties* out, int device)
{
    const Error e = record({"getDeviceProperties", 0, device});
    if (e == 0) {
        *out = properties;
    }
    return e;
}

CudaRuntime::Error FakeCudaRuntime::memGetInfo(size_t* free, size_t* total)
{
    const Error e = record({"memGetInfo"});
    if (e == 0) {
        *free = freeMemory;
        *total = totalMemory;
    }
    return e;
}

CudaRuntime::Error FakeCudaRuntime::malloc(void** pointer, size_t bytes)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    const Error e = record({"malloc", bytes});
    if (e != 0) {
        return e;
    }
    *pointer = reinterpret_cast<void*>(m_next);
    m_allocationBytes[m_next] = bytes;
    m_next += (std::max<size_t>(bytes, 1) + 0xFFF) & ~size_t(0xFFF);
    m_backing[*pointer] = std::vector<uint8_t>(std::min(bytes, kBackedBytes));
    return 0;
}

CudaRuntime::Error FakeCudaRuntime::free(void* pointer)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    Call c{"free"};
    c.pointer = pointer;
    const bool known = m_backing.erase(pointer) != 0;
    const auto allocation = m_allocationBytes.find(reinterpret_cast<uintptr_t>(pointer));
    if (allocation != m_allocationBytes.end()) {
        m_pages.erase(m_pages.lower_bound(allocation->first),
                      m_pages.lower_bound(allocation->first + allocation->second));
        m_allocationBytes.erase(allocation);
    }
    const Error e = record(c);
    if (e == 0 && !known && pointer != nullptr) {
        ++m_strayFrees;
        return 1; // invalid argument
    }
    return e;
}

CudaRuntime::Error FakeCudaRuntime::memcpyToDevice(void* device, const void* host, size_t bytes)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    Call c{"memcpyToDevice", bytes};
    c.pointer = device;
    auto& b = bytesOf(device);
    if (bytes <= b.size()) {
        std::memcpy(b.data(), host, bytes);
    }
    const auto* from = static_cast<const uint8_t*>(host);
    forEachPage(device, bytes, false, [&](uint8_t* page, size_t offset, size_t at, size_t length) {
        std::memcpy(page + offset, from + at, length);
    });
    return record(c);
}

CudaRuntime::Error FakeCudaRuntime::memcpyToHost(void* host, const void* device, size_t bytes)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    Call c{"memcpyToHost", bytes};
    c.pointer = device;
    auto& b = bytesOf(device);
    if (bytes <= b.size()) {
        std::memcpy(host, b.data(), bytes);
    }
    auto* to = static_cast<uint8_t*>(host);
    forEachPage(device, bytes, false, [&](uint8_t* page, size_t offset, size_t at, size_t length) {
        std::memcpy(to + at, page + offset, length);
    });
    return record(c);
}

CudaRuntime::Error FakeCudaRuntime::memset(void* device, int value, size_t bytes)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    Call c{"memset", bytes, value};
    c.pointer = device;
    auto& b = bytesOf(device);
    std::fill(b.begin(), b.begin() + std::min(bytes, b.size()), static_cast<uint8_t>(value));
    forEachPage(device, bytes, false, [&](uint8_t* page, size_t offset, size_t, size_t length) {
        std::fill(page + offset, page + offset + length, static_cast<uint8_t>(value));
    });
    return record(c);
}

CudaRuntime::Error FakeCudaRuntime::launch(const CudaLaunch& launch)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    Call c{"launch"};
    c.launch = launch;
    const Error e = record(c);
    if (e == 0 && onLaunch) {
        onLaunch(launch);
    }
    return e;
}

CudaRuntime::Error FakeCudaRuntime::hostRegister(void* host, size_t bytes, unsigned flags)
{
    Call c{"hostRegister", bytes, static_cast<int>(flags)};
    c.pointer = host;
    return record(c);
}

CudaRuntime::Error FakeCudaRuntime::hostUnregister(void* host)
{
    Call c{"hostUnregister"};
    c.pointer = host;
    return record(c);
}

CudaRuntime::Error FakeCudaRuntime::hostGetDevicePointer(void** device, void* host, unsigned flags)
{
    Call c{"hostGetDevicePointer", 0, static_cast<int>(flags)};
    c.pointer = host;
    const Error e = record(c);
    if (e == 0) {
        *device = host;
    }
    return e;
}

CudaRuntime::Error FakeCudaRuntime::hostAlloc(void** host, size_t bytes, unsigned flags)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    const Error e = record({"hostAlloc", bytes, static_cast<int>(flags)});
    if (e == 0) {
        m_hostBlocks.emplace_back((bytes + 7) / 8, 0);
        *host = m_hostBlocks.back().data();
    }
    return e;
}

CudaRuntime::Error FakeCudaRuntime::freeHost(void* host)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    Call c{"freeHost"};
    c.pointer = host;
    const Error e = record(c);
    if (e == 0) {
        for (auto& block : m_hostBlocks) {
            if (!block.empty() && block.data() == host) {
                block = {};
                ++m_freedHostBlocks;
                return 0;
            }
        }
        ++m_strayFrees;
        return 1;
    }
    return e;
}

size_t FakeCudaRuntime::liveHostBlocks() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_hostBlocks.size() - m_freedHostBlocks;
}

CudaRuntime::Error FakeCudaRuntime::streamCreateWithFlags(void** stream, unsigned flags)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    const Error e = record({"streamCreateWithFlags", 0, static_cast<int>(flags)});
    if (e == 0) {
        *stream = reinterpret_cast<void*>(m_next);
        m_next += 0x1000;
        m_streams.insert(*stream);
    }
    return e;
}

CudaRuntime::Error FakeCudaRuntime::streamDestroy(void* stream)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    Call c{"streamDestroy"};
    c.pointer = stream;
    const Error e = record(c);
    if (e == 0 && m_streams.erase(stream) == 0) {
        ++m_strayFrees;
        return 1;
    }
    return e;
}

size_t FakeCudaRuntime::liveStreams() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_streams.size();
}

CudaRuntime::Error FakeCudaRuntime::streamSynchronize(void* stream)
{
    Call c{"streamSynchronize"};
    c.pointer = stream;
    return record(c);
}

CudaRuntime::Error FakeCudaRuntime::getLastError()
{
    return record({"getLastError"});
}

CudaRuntime::Error FakeCudaRuntime::memcpyToSymbol(EthashSymbol symbol, const void* host, size_t bytes)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    const Error e = record({"memcpyToSymbol", bytes, static_cast<int>(symbol)});
    if (e == 0) {
        const auto* data = static_cast<const uint8_t*>(host);
        symbols[symbol].assign(data, data + bytes);
    }
    return e;
}

std::string FakeCudaRuntime::errorString(Error error)
{
    return error == RecordFull ? "fake runtime's call record is full" : "fake error " + std::to_string(error);
}

void FakeCudaRuntime::pause(int32_t microseconds)
{
    record({"pause", 0, microseconds});
}

CudaLibraryLoader& FakeCudaRuntime::driver()
{
    return loader != nullptr ? *loader : CudaLibraryLoader::instance();
}

bool FakeCudaRuntime::cryptonightRProgram(uint64_t height, int archMajor, int archMinor, bool background,
                                          std::string& ptx, std::string& loweredName)
{
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        programRequests.emplace_back(height, background);
    }
    if (compilePrograms) {
        return CudaRuntime::cryptonightRProgram(height, archMajor, archMinor, background, ptx, loweredName);
    }
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    ptx = programPtx;
    loweredName = programName;
    return !programPtx.empty();
}
