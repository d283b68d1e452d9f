// The kernels the host launchers need, read from the modules' PTX entry names.

#include "gpu/cuda/CudaAlgorithm.h"

#include <gtest/gtest.h>

#include <cxxabi.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::vector<std::string> modulePaths()
{
    std::vector<std::string> paths;
    std::stringstream list(CUDA_MODULE_PTX);
    std::string path;
    while (std::getline(list, path, '|')) {
        paths.push_back(path);
    }
    return paths;
}

std::string readModule(const std::string& name)
{
    for (const auto& path : modulePaths()) {
        if (path.find(name) != std::string::npos) {
            std::ifstream in(path);
            return std::string(std::istreambuf_iterator<char>(in), {});
        }
    }
    ADD_FAILURE() << "no PTX for " << name;
    return {};
}

std::set<std::string> entries(const std::string& ptx)
{
    std::set<std::string> names;
    const std::regex entry(R"(\.entry\s+([A-Za-z0-9_$]+)\s*\()");
    for (auto it = std::sregex_iterator(ptx.begin(), ptx.end(), entry); it != std::sregex_iterator(); ++it) {
        int status = 0;
        char* demangled = abi::__cxa_demangle((*it)[1].str().c_str(), nullptr, nullptr, &status);
        names.insert(status == 0 ? demangled : (*it)[1].str());
        std::free(demangled);
    }
    return names;
}

std::string id(int32_t number)
{
    return "(quarz::Algorithm::Id)" + std::to_string(number);
}

std::string u(uint32_t value)
{
    return std::to_string(value) + "u";
}

const std::string kPhase13Args = "(int, int, int, unsigned int*, unsigned int*, unsigned int*)";
const std::string kPhase3Args = "(int, int, int, unsigned int const*, unsigned int*, unsigned int*)";
const std::string kPhase2Args =
    "(int, int, int, unsigned int*, unsigned int*, unsigned int*, unsigned int*, unsigned int, unsigned int*)";
const std::string kPrepareArgs = "(int, unsigned int*, unsigned int, unsigned int, unsigned int*, unsigned int*, "
                                 "unsigned int*, unsigned int*, unsigned int*, unsigned int*)";
const std::string kFinalArgs = "(int, unsigned long, unsigned int*, unsigned int*, unsigned int*, unsigned int*)";

} // namespace

TEST(CudaModulesPtx, CoreModuleHoldsEveryInstanceTheLaunchersUse)
{
    std::set<std::string> expected;
    for (int32_t n = 0; n <= 17; ++n) {
        if (n == quarz::Algorithm::CnGpu) {
            continue;
        }
        const uint32_t it = CudaAlgorithm::iterations(n), words = CudaAlgorithm::words(n),
                       mask = CudaAlgorithm::mask(n);
        expected.insert("void cryptonight_core_gpu_phase1<" + u(it) + ", " + u(words) + ">" + kPhase13Args);
        expected.insert("void cryptonight_core_gpu_phase2_quad<" + u(it) + ", " + u(words) + ", " + u(mask) + ", "
                        + id(n) + ", " + std::to_string(CudaAlgorithm::baseVariant(n)) + ">" + kPhase2Args);
        expected.insert("void cryptonight_core_gpu_phase2_double<" + u(it) + ", " + u(words) + ", " + u(mask) + ", "
                        + id(n) + ">" + kPhase2Args);
        expected.insert("void cryptonight_core_gpu_phase3<" + u(it) + ", " + u(words) + ", " + id(n) + ">"
                        + kPhase3Args);
    }
    expected.insert("void cryptonight_core_gpu_phase3<49152u, 524288u, " + id(14) + ">" + kPhase3Args);
    expected.insert("void quarz::cn_gpu::cn_explode_gpu<2097152u>(unsigned int const*, unsigned int*)");
    expected.insert("void quarz::cn_gpu::cryptonight_core_gpu_phase2_gpu<49152u, 2097152u>"
                    "(unsigned int*, unsigned int*, int, int, unsigned int*, unsigned int*)");
    ASSERT_EQ(expected.size(), 61u);

    const std::string ptx = readModule("CryptonightCore");
    EXPECT_EQ(entries(ptx), expected);
    for (const char* table : {"d_t_fn", "keccakf_rndc"}) {
        EXPECT_NE(ptx.find(std::string(" ") + table + "["), std::string::npos) << table;
    }
}

TEST(CudaModulesPtx, ExtraModuleHoldsTheSetUpAndFinalInstances)
{
    std::set<std::string> expected;
    for (int32_t n : {0, 2, 3, 14}) {
        expected.insert("void cryptonight_extra_gpu_prepare<" + id(n) + ">" + kPrepareArgs);
    }
    for (int32_t n : {0, 14}) {
        expected.insert("void cryptonight_extra_gpu_final<" + id(n) + ">" + kFinalArgs);
    }
    expected.insert("void cryptonight_gpu_extra_gpu_final<" + id(11) + ">" + kFinalArgs);

    const std::string ptx = readModule("CryptonightExtra");
    EXPECT_EQ(entries(ptx), expected);
    for (const char* table : {"d_t_fn", "keccakf_rndc", "d_blake_sigma", "d_blake_cst", "d_groestl_T", "d_JH256_H0",
                              "d_E8_rc", "d_sub_byte"}) {
        EXPECT_NE(ptx.find(std::string(" ") + table + "["), std::string::npos) << table;
    }
}

TEST(CudaModulesPtx, EquihashModuleHoldsTheTenKernelsOfBothForms)
{
    struct Form
    {
        std::string rb, sm, packer, earlyPairs, middleThreads, latePairs;
    };
    const Form forms[] = {{"9u", "1248u", "packer_cantor", "2048u", "640u", "1536u"},
                          {"7u", "640u", "packer_default", "512u", "512u", "384u"}};
    std::set<std::string> expected;
    for (const Form& f : forms) {
        const std::string packer = "EqCuda::" + f.packer;
        const std::string equi = "(EqCuda::equi<" + f.rb + ", " + f.sm + ">*";
        const std::string head = f.rb + ", " + f.sm + ", ";
        expected.insert("void digit_first<" + head + packer + ">" + equi + ", unsigned int)");
        expected.insert("void digit_1<" + head + "12, " + packer + ", " + f.earlyPairs + ", 512u>" + equi + ")");
        for (int digit = 2; digit <= 5; ++digit)
            expected.insert("void digit_" + std::to_string(digit) + "<" + head + "12, " + packer + ", " + f.earlyPairs
                            + ", " + f.middleThreads + ">" + equi + ")");
        for (int digit = 6; digit <= 8; ++digit)
            expected.insert("void digit_" + std::to_string(digit) + "<" + head + "11, " + packer + ", " + f.latePairs
                            + ">" + equi + ")");
        expected.insert("void digit_last_wdc<" + head + "9, 2u, " + packer + ", 64u, 8u, 4u>" + equi + ")");
    }
    ASSERT_EQ(expected.size(), 20u);

    const std::string ptx = readModule("EquihashCuda");
    EXPECT_EQ(entries(ptx), expected);
    EXPECT_NE(ptx.find(" blake_iv[64]"), std::string::npos);
}

TEST(CudaModulesPtx, RandomXModuleHoldsTheNineKernelsOfABatch)
{
    // Templates demangle with their return type, plain functions without.
    const std::string ns = "void RandomX_Monero::";
    const std::set<std::string> expected = {
        "RandomX_Monero::blake2b_initial_hash(void*, void const*, unsigned int, unsigned int)",
        ns + "fillAes1Rx4<2097152u, false, 64u>(void*, void*, unsigned int)",
        ns + "fillAes4Rx4_v104<2176u, false>(void*, void*, unsigned int)",
        ns + "init_vm<8u>(void*, void*)",
        ns + "execute_vm<8u, false>(void*, void*, void*, void const*, unsigned int, unsigned int, bool, bool)",
        ns + "blake2b_hash_registers<256u, 2048u, 64u>(void*, void const*)",
        ns + "hashAes1Rx4<2097152u, 192u, 2048u, 64u>(void const*, void*, unsigned int)",
        ns + "blake2b_hash_registers<256u, 2048u, 32u>(void*, void const*)",
        "RandomX_Monero::find_shares(void const*, unsigned long, unsigned int*)",
    };
    const std::string ptx = readModule("RandomXCuda");
    EXPECT_EQ(entries(ptx), expected);
    for (const char* table : {"blake2b_sigma", "rx_aes_keys", "rx_aes_boxes"}) {
        EXPECT_NE(ptx.find(table), std::string::npos) << table;
    }
}

TEST(CudaModulesPtx, EthashModuleHoldsTheSearchInstancesAndTheDagKernel)
{
    std::set<std::string> expected{"ethash_calculate_dag_item(unsigned int)"};
    for (const char* n : {"1u", "2u", "4u", "8u"}) {
        expected.insert(std::string("void ethash_search<") + n + ">(search_results volatile*, unsigned long)");
    }
    const std::string ptx = readModule("EthashCuda");
    EXPECT_EQ(entries(ptx), expected);
    for (const char* symbol : {"d_dag_size", "d_dag", "d_light_size", "d_light", "d_header", "d_target"}) {
        EXPECT_TRUE(std::regex_search(ptx, std::regex(std::string(R"(\.const\b[^;\n]* )") + symbol + R"((\[\d+\])?;)")))
            << symbol;
    }
}
