#include "hash/CpuFeatures.h"

#include <cpuid.h>
#include <cstring>

const CpuFeatures& CpuFeatures::host()
{
    static const CpuFeatures features;
    return features;
}

CpuFeatures::CpuFeatures()
{
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (!__get_cpuid(0, &eax, &ebx, &ecx, &edx))
        return;

    char name[13] = {};
    std::memcpy(name, &ebx, 4);
    std::memcpy(name + 4, &edx, 4);
    std::memcpy(name + 8, &ecx, 4);
    if (std::strcmp(name, "GenuineIntel") == 0)
        m_vendor = Vendor::Intel;
    else if (std::strcmp(name, "AuthenticAMD") == 0)
        m_vendor = Vendor::Amd;

    if (eax >= 1 && __get_cpuid(1, &eax, &ebx, &ecx, &edx)) {
        m_sse41 = (ecx & bit_SSE4_1) != 0;
        m_aes = (ecx & bit_AES) != 0;
    }
}
