// The kernels the host launchers need, read from the modules' PTX entry names, and the main
// loops' warp shuffles, followed through each thread's integer arithmetic in the PTX.

#include "gpu/cuda/CudaAlgorithm.h"
#include "gpu/cuda/cryptonight/CudaCryptonight.h"

#include "FakeCudaRuntime.h"
#include "PtxShuffles.h"

#include <gtest/gtest.h>

#include <cxxabi.h>

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using PtxShuffles::identifierChar;
using PtxShuffles::skipSpace;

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

// The demangled names after ".entry", each followed by its opening parenthesis.
std::set<std::string> entries(const std::string& ptx)
{
    std::set<std::string> names;
    const std::string keyword = ".entry";
    for (size_t at = ptx.find(keyword); at != std::string::npos; at = ptx.find(keyword, at + 1)) {
        const size_t begin = skipSpace(ptx, at + keyword.size());
        if (begin == at + keyword.size()) {
            continue;
        }
        size_t end = begin;
        while (end < ptx.size() && identifierChar(ptx[end])) {
            ++end;
        }
        const size_t open = skipSpace(ptx, end);
        if (end == begin || open >= ptx.size() || ptx[open] != '(') {
            continue;
        }
        const std::string mangled = ptx.substr(begin, end - begin);
        int status = 0;
        char* demangled = abi::__cxa_demangle(mangled.c_str(), nullptr, nullptr, &status);
        names.insert(status == 0 ? demangled : mangled);
        std::free(demangled);
    }
    return names;
}

// Whether a ".const" line declares `symbol` (a scalar or an array) right before its first semicolon.
bool declaresConstant(const std::string& ptx, const std::string& symbol)
{
    std::istringstream lines(ptx);
    for (std::string line; std::getline(lines, line);) {
        const size_t at = line.find(".const");
        const size_t semicolon = line.find(';', at);
        if (at == std::string::npos || semicolon == std::string::npos
            || (at + 6 < line.size() && identifierChar(line[at + 6]))) {
            continue;
        }
        std::string declaration = line.substr(at, semicolon - at);
        if (!declaration.empty() && declaration.back() == ']') {
            const size_t open = declaration.rfind('[');
            const std::string count = declaration.substr(open + 1, declaration.size() - open - 2);
            if (open == std::string::npos || count.empty()
                || count.find_first_not_of("0123456789") != std::string::npos) {
                continue;
            }
            declaration.erase(open);
        }
        const std::string ending = " " + symbol;
        if (declaration.size() >= ending.size()
            && declaration.compare(declaration.size() - ending.size(), ending.size(), ending) == 0) {
            return true;
        }
    }
    return false;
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
        EXPECT_TRUE(declaresConstant(ptx, symbol)) << symbol;
    }
}

// Every warp shuffle of the CryptoNight main loops, followed in each thread of two blocks of two
// warps: its segment is the kernel's lane count (a segment of the whole warp hands a lane another
// hash's slices), its member mask is exactly the threads of the group that reach it, and its
// source, where the index is known when compiling, is one of them.
TEST(CudaModulesPtx, CoreShufflesStayWithinTheirHashsLanes)
{
    struct Shape
    {
        uint32_t threads; // launched a hash
        uint32_t lanes; // of them sharing the hash, the others return first
    };
    std::map<std::string, Shape> shapes;
    for (int32_t n = 0; n <= 17; ++n) {
        if (n == quarz::Algorithm::CnGpu) {
            continue;
        }
        const uint32_t it = CudaAlgorithm::iterations(n), words = CudaAlgorithm::words(n),
                       mask = CudaAlgorithm::mask(n);
        const int base = CudaAlgorithm::baseVariant(n);
        shapes["void cryptonight_core_gpu_phase2_quad<" + u(it) + ", " + u(words) + ", " + u(mask) + ", " + id(n) + ", "
               + std::to_string(base) + ">" + kPhase2Args] = {4, base == 2 ? 2u : 4u};
        shapes["void cryptonight_core_gpu_phase2_double<" + u(it) + ", " + u(words) + ", " + u(mask) + ", " + id(n)
               + ">" + kPhase2Args] = {2, 2};
    }
    shapes["void quarz::cn_gpu::cryptonight_core_gpu_phase2_gpu<49152u, 2097152u>"
           "(unsigned int*, unsigned int*, int, int, unsigned int*, unsigned int*)"] = {16, 4};

    PtxShuffles::Check check;
    for (const PtxShuffles::Kernel& k : PtxShuffles::kernels(readModule("CryptonightCore"))) {
        const auto shape = shapes.find(k.name);
        const size_t before = check.shuffles;
        if (shape == shapes.end()) {
            check.add(k, 1, 1); // any shuffle here is one no launcher plans for
            EXPECT_EQ(check.shuffles, before) << "a shuffle in " << k.name;
        } else {
            check.add(k, shape->second.threads, shape->second.lanes);
            EXPECT_GT(check.shuffles, before) << "no shuffle in " << k.name;
        }
    }
    EXPECT_EQ(check.faults, 0u) << check.summary();
    EXPECT_GT(check.sources, 0u) << "no shuffle's source lane could be followed";
}

namespace {

// The bytes of the `.shared` declarations in `text`, by name (arrays of bytes or words, or one).
std::map<std::string, uint64_t> sharedDeclarations(const std::string& text)
{
    std::map<std::string, uint64_t> sizes;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        line = PtxShuffles::trim(line);
        if (line.rfind(".shared", 0) != 0 || line.back() != ';') {
            continue;
        }
        std::istringstream words(line.substr(0, line.size() - 1));
        std::vector<std::string> parts;
        for (std::string word; words >> word;) {
            parts.push_back(word);
        }
        const std::string& type = parts[parts.size() - 2];
        const uint64_t element = std::stoull(type.substr(2)) / 8;
        std::string name = parts.back();
        uint64_t count = 1;
        if (const size_t open = name.find('['); open != std::string::npos) {
            count = std::stoull(name.substr(open + 1));
            name.erase(open);
        }
        sizes[name] = element * count;
    }
    return sizes;
}

// The core module's entry a launch of the CryptoNight launchers runs.
std::string coreEntry(const CudaLaunch& l)
{
    const int32_t n = l.algorithm;
    const std::string it = u(CudaAlgorithm::iterations(n)), words = u(CudaAlgorithm::words(n)),
                      mask = u(CudaAlgorithm::mask(n));
    switch (l.kernel) {
    case CudaKernel::Phase1: return "void cryptonight_core_gpu_phase1<" + it + ", " + words + ">" + kPhase13Args;
    case CudaKernel::Phase2Quad:
        return "void cryptonight_core_gpu_phase2_quad<" + it + ", " + words + ", " + mask + ", " + id(n) + ", "
            + std::to_string(CudaAlgorithm::baseVariant(n)) + ">" + kPhase2Args;
    case CudaKernel::Phase2Double:
        return "void cryptonight_core_gpu_phase2_double<" + it + ", " + words + ", " + mask + ", " + id(n) + ">"
            + kPhase2Args;
    case CudaKernel::Phase3:
        return "void cryptonight_core_gpu_phase3<" + it + ", " + words + ", " + id(n) + ">" + kPhase3Args;
    case CudaKernel::CnGpuExplode:
        return "void quarz::cn_gpu::cn_explode_gpu<2097152u>(unsigned int const*, unsigned int*)";
    case CudaKernel::CnGpuPhase2:
        return "void quarz::cn_gpu::cryptonight_core_gpu_phase2_gpu<49152u, 2097152u>"
               "(unsigned int*, unsigned int*, int, int, unsigned int*, unsigned int*)";
    case CudaKernel::CnGpuPhase3:
        return "void cryptonight_core_gpu_phase3<49152u, 524288u, " + id(14) + ">" + kPhase3Args;
    default: return "";
    }
}

} // namespace

// Each launch of a round at the largest launch size calibration picks (64 hashes a block) asks
// for no more threads than a block holds, and its entry's own shared memory plus what the launch
// asks for fits in the 48 KiB a block gets without opting in to more.
TEST(CudaModulesPtx, CoreLaunchesFitABlock)
{
    const std::string ptx = readModule("CryptonightCore");
    const auto moduleShared = sharedDeclarations(ptx);
    std::map<std::string, uint64_t> entryShared;
    for (const PtxShuffles::Kernel& k : PtxShuffles::kernels(ptx)) {
        uint64_t bytes = 0;
        for (const auto& [name, size] : moduleShared) {
            // Declared in the entry, or at module scope (a device function's) and used by it.
            bytes += k.text.find(name) != std::string::npos ? size : 0;
        }
        entryShared[k.name] = bytes;
    }
    EXPECT_EQ(entryShared.at(coreEntry(CudaLaunch{CudaKernel::Phase2Quad, 0})), 4096u) << "the AES table";

    FakeCudaRuntime fake;
    for (int32_t n = 0; n <= 17; ++n) {
        if (n == quarz::Algorithm::CryptonightR) {
            continue; // its main loop is a driver launch of the run-time program
        }
        nvid_ctx ctx;
        ctx.arch_major = 7;
        ctx.arch_minor = 5;
        ctx.blocks = 1;
        ctx.threads = 64;
        ctx.bfactor = 0;
        fake.calls.clear();
        cryptonight_gpu_hash(&ctx, n, 0, 0);
        const auto launches = fake.launches();
        ASSERT_FALSE(launches.empty()) << n;
        for (const CudaLaunch& l : launches) {
            const std::string entry = coreEntry(l);
            ASSERT_EQ(entryShared.count(entry), 1u) << "number " << n << ": no entry " << entry;
            EXPECT_LE(l.block, 1024u) << entry;
            EXPECT_LE(entryShared[entry] + l.sharedBytes, 48u * 1024) << entry;
        }
    }
}
