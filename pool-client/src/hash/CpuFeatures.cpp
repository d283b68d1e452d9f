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

    const unsigned maxLeaf = eax;
    bool ymmSaved = false;
    bool zmmSaved = false;
    if (maxLeaf >= 1 && __get_cpuid(1, &eax, &ebx, &ecx, &edx)) {
        m_sse41 = (ecx & bit_SSE4_1) != 0;
        m_aes = (ecx & bit_AES) != 0;
        // The 256-bit registers are usable only when the system saves them (XCR0 bits 1 and 2).
        if ((ecx & bit_OSXSAVE) != 0 && (ecx & bit_AVX) != 0) {
            unsigned xcr0Low = 0, xcr0High = 0;
            __asm__("xgetbv" : "=a"(xcr0Low), "=d"(xcr0High) : "c"(0));
            ymmSaved = (xcr0Low & 0x6) == 0x6;
            zmmSaved = (xcr0Low & 0xE6) == 0xE6; // also the mask and upper 512-bit state
        }
    }
    if (maxLeaf >= 7 && __get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx)) {
        m_bmi1 = (ebx & bit_BMI) != 0;
        m_bmi2 = (ebx & bit_BMI2) != 0;
        m_avx2 = ymmSaved && (ebx & bit_AVX2) != 0;
        m_avx512 = zmmSaved && (ebx & bit_AVX512F) != 0 && (ebx & bit_AVX512VL) != 0;
    }
}
