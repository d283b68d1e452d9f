#include "miner/MinerCommon.h"

#include "HashRateCalculator.h"
#include "hash/PageMemory.h"

#include <spdlog/logger.h>

#include <stdexcept>

namespace MinerCommon {

float totalRate(const Meters& meters, float unit)
{
    float total = 0;
    for (const auto& meter : meters) {
        total += meter->rate() * unit;
    }
    return total;
}

void finishTasks(std::vector<std::future<void>>& tasks)
{
    for (auto& task : tasks) {
        if (task.valid()) {
            task.wait();
        }
    }
    tasks.clear();
}

void reportMemory(std::atomic<bool>& reported, const std::shared_ptr<spdlog::logger>& logger,
                  std::initializer_list<MemoryArea> areas)
{
    if (!logger || reported.exchange(true)) {
        return;
    }
    std::string text;
    for (const MemoryArea& area : areas) {
        if (area.address == nullptr) {
            continue;
        }
        text += text.empty() ? "Memory: " : ", ";
        text += std::string(area.name) + " on " + PageMemory::describe(PageMemory::kindOf(area.address));
    }
    if (!text.empty()) {
        logger->info("{}", text);
    }
}

void refuseJob(const std::shared_ptr<spdlog::logger>& logger, const std::string& jobId, const std::string& reason)
{
    if (logger) {
        logger->error("Job {} refused: {}", jobId, reason);
    }
    throw std::runtime_error(reason);
}

std::string cudaArchitectureRefusal(unsigned long index)
{
    return "architecture not supported (not compiled for the gpu architecture for cuda id: " + std::to_string(index);
}

std::string cudaDeviceRefusal(int result, unsigned long index)
{
    static const char* const refusals[] = {
        "something went wrong for cuda id: ",
        "gpu cannot be selected for cuda id: ",
        "context cannot be created for cuda id: ",
        "not enough memory for cuda id: ",
    };
    if (result >= 1 && result <= 4) {
        return refusals[result - 1] + std::to_string(index);
    }
    return result == 5 ? cudaArchitectureRefusal(index) : std::string();
}

} // namespace MinerCommon
