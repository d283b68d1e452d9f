#pragma once

// What the processor offers, read once with CPUID, so each hash can pick its form at run time.
class CpuFeatures
{
public:
    enum class Vendor { Intel, Amd, Other };

    // The features of the processor this program runs on.
    static const CpuFeatures& host();

    Vendor vendor() const { return m_vendor; }
    bool hasAes() const { return m_aes; }
    bool hasSse41() const { return m_sse41; }
    bool hasBmi1() const { return m_bmi1; }
    bool hasBmi2() const { return m_bmi2; }
    // AVX2 with the system saving the 256-bit registers.
    bool hasAvx2() const { return m_avx2; }
    // AVX-512 F and VL with the system saving the 512-bit registers and mask registers.
    bool hasAvx512() const { return m_avx512; }
    // The hardware-AES hash forms are built with -maes -msse4.1 and need both.
    bool hasHardwareAes() const { return m_aes && m_sse41; }

private:
    CpuFeatures();

    Vendor m_vendor = Vendor::Other;
    bool m_aes = false;
    bool m_sse41 = false;
    bool m_bmi1 = false;
    bool m_bmi2 = false;
    bool m_avx2 = false;
    bool m_avx512 = false;
};
