#include "miner/CryptoNight/RecommendedThreads.h"

#include <libcpuid.h>

#include <algorithm>

ProcessorCaches ProcessorCaches::detect()
{
    ProcessorCaches processor;
    cpu_raw_data_t raw;
    cpu_id_t id;
    if (cpuid_get_raw_data(&raw) != 0 || cpu_identify(&raw, &id) != 0) {
        return processor;
    }
    processor.vendor = id.vendor == VENDOR_INTEL ? Intel : id.vendor == VENDOR_AMD ? Amd : Other;
    processor.extFamily = id.ext_family;
    processor.extModel = id.ext_model;
    processor.totalLogical = id.total_logical_cpus;
    processor.logicalPerPackage = id.num_logical_cpus;
    processor.coresPerPackage = id.num_cores;
    processor.l2KiB = id.l2_cache;
    processor.l3KiB = id.l3_cache;
    return processor;
}

unsigned long recommendedCryptoNightThreads(const ProcessorCaches& p)
{
    constexpr int64_t ScratchpadKiB = 2048;
    const int64_t total = p.totalLogical;
    if (total <= 1) {
        return 1;
    }
    // A processor that reports no logical processors per package counts as one package.
    const int64_t packages = std::max<int64_t>(1, p.logicalPerPackage > 0 ? total / p.logicalPerPackage : 1);
    const int64_t cores = static_cast<int64_t>(p.coresPerPackage) * packages;
    const int64_t l2 = std::max<int64_t>(0, p.l2KiB);

    const int64_t l3 = p.l3KiB > 0 ? p.l3KiB * packages : 0;
    int64_t l2Total = 0;
    bool exclusiveL2 = false;
    if (p.vendor == ProcessorCaches::Amd && (p.extFamily == 0x15 || p.extFamily == 0x16)) {
        l2Total = l2 * (cores / 2) * packages;
        exclusiveL2 = true;
    } else if (p.vendor == ProcessorCaches::Intel && p.extFamily == 6
               && (p.extModel == 0x0E || p.extModel == 0x0F || p.extModel == 0x17)) {
        l2Total = l2 * std::max<int64_t>(1, cores / 2) * packages;
    } else {
        l2Total = l2 * cores * packages;
    }

    const int64_t cache = l3 != 0 ? (exclusiveL2 ? l2Total + l3 : l3) : l2Total;
    int64_t count = 0;
    if (cache > 0) {
        count = cache / ScratchpadKiB + (cache % ScratchpadKiB >= ScratchpadKiB / 2 ? 1 : 0);
    } else {
        count = total / 2;
    }
    return static_cast<unsigned long>(std::max<int64_t>(1, std::min(count, total)));
}
