#pragma once

#include <atomic>
#include <cstddef>
#include <future>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

class HashRateCalculator;

namespace spdlog {
class logger;
}

// Bookkeeping every engine miner shares; each miner keeps its own locks and texts.
namespace MinerCommon {

using Meters = std::vector<std::unique_ptr<HashRateCalculator>>;

// The meters' rates added up, each counted step standing for `unit` hashes.
float totalRate(const Meters& meters, float unit = 1.0f);

// Waits for every task (a refused one has nothing to wait for) and empties the list.
void finishTasks(std::vector<std::future<void>>& tasks);

// Logs why the job was refused (when there is a logger) and throws the reason.
[[noreturn]] void refuseJob(const std::shared_ptr<spdlog::logger>& logger, const std::string& jobId,
                            const std::string& reason);

// One large area a miner hashes through, named for the log.
struct MemoryArea
{
    const char* name;
    const void* address; // null areas are left out
};

// Logs, the first time for this flag, which pages back each area:
// "Memory: dataset on transparent huge pages, scratchpads on 4 KiB pages".
void reportMemory(std::atomic<bool>& reported, const std::shared_ptr<spdlog::logger>& logger,
                  std::initializer_list<MemoryArea> areas);

// The refusal of a CUDA device the build carries no code for.
std::string cudaArchitectureRefusal(unsigned long index);

// Why the device check refused CUDA device `index` (results 1 to 5); empty for any other result.
std::string cudaDeviceRefusal(int result, unsigned long index);

} // namespace MinerCommon
