#pragma once

#include <cstdint>

// What the processor thread advice reads from the processor identification; cache sizes in KiB,
// a size of 0 or below meaning unknown.
struct ProcessorCaches
{
    enum Vendor { Other, Intel, Amd };

    Vendor vendor = Other;
    int32_t extFamily = 0;
    int32_t extModel = 0;
    int32_t totalLogical = 0; // logical processors of the whole machine
    int32_t logicalPerPackage = 0;
    int32_t coresPerPackage = 0;
    int32_t l2KiB = 0;
    int32_t l3KiB = 0;

    static ProcessorCaches detect();
};

// How many CryptoNight processor threads fit the caches: one 2 MiB scratchpad per thread,
// rounded to the nearest whole scratchpad, never more than the logical processors, at least 1.
unsigned long recommendedCryptoNightThreads(const ProcessorCaches& processor);
