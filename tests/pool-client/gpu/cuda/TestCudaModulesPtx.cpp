// The kernels the host launchers need, read from the modules' PTX entry names, and the main
// loops' warp shuffles, followed through each thread's integer arithmetic in the PTX.

#include "gpu/cuda/CudaAlgorithm.h"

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

// Read by hand rather than with std::regex, whose recursive matcher overflows the stack on a
// module's PTX under the address sanitizer.
bool identifierChar(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$';
}

size_t skipSpace(const std::string& text, size_t pos)
{
    while (pos < text.size() && std::isspace(static_cast<unsigned char>(text[pos]))) {
        ++pos;
    }
    return pos;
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

// ---- A kernel's instructions, and the values a thread computes in them ----

struct Instruction
{
    bool guarded = false; // runs under a predicate
    std::string opcode;
    std::vector<std::string> operands;
};

struct Kernel
{
    std::string name; // demangled
    std::vector<Instruction> body;
    std::map<std::string, std::vector<size_t>> definitions; // register -> instructions writing it
};

std::string trim(const std::string& text)
{
    const size_t begin = text.find_first_not_of(" \t\r\n");
    const size_t end = text.find_last_not_of(" \t\r\n");
    return begin == std::string::npos ? std::string() : text.substr(begin, end - begin + 1);
}

// Operands split at the commas outside brackets and braces.
std::vector<std::string> splitOperands(const std::string& text)
{
    std::vector<std::string> operands;
    int depth = 0;
    std::string current;
    for (char c : text) {
        depth += (c == '[' || c == '{') ? 1 : (c == ']' || c == '}') ? -1 : 0;
        if (c == ',' && depth == 0) {
            operands.push_back(trim(current));
            current.clear();
        } else {
            current += c;
        }
    }
    if (!trim(current).empty()) {
        operands.push_back(trim(current));
    }
    return operands;
}

Instruction parseInstruction(std::string statement)
{
    Instruction in;
    if (!statement.empty() && statement[0] == '@') {
        in.guarded = true;
        statement = trim(statement.substr(statement.find_first_of(" \t")));
    }
    const size_t space = statement.find_first_of(" \t");
    in.opcode = statement.substr(0, space);
    if (space != std::string::npos) {
        in.operands = splitOperands(statement.substr(space));
    }
    return in;
}

// Every entry of a module with the instructions of its body (labels, declarations, comments and
// scope braces left out).
std::vector<Kernel> kernels(const std::string& ptx)
{
    std::vector<Kernel> result;
    const std::string keyword = ".entry";
    for (size_t at = ptx.find(keyword); at != std::string::npos; at = ptx.find(keyword, at + 1)) {
        const size_t begin = skipSpace(ptx, at + keyword.size());
        size_t end = begin;
        while (end < ptx.size() && identifierChar(ptx[end])) {
            ++end;
        }
        const size_t close = ptx.find(')', end);
        const size_t open = ptx.find('{', close);
        if (end == begin || close == std::string::npos || open == std::string::npos) {
            continue;
        }
        Kernel kernel;
        const std::string mangled = ptx.substr(begin, end - begin);
        int status = 0;
        char* demangled = abi::__cxa_demangle(mangled.c_str(), nullptr, nullptr, &status);
        kernel.name = status == 0 ? demangled : mangled;
        std::free(demangled);

        int depth = 0;
        std::string statement;
        for (size_t i = open; i < ptx.size(); ++i) {
            const char c = ptx[i];
            if (c == '{' || c == '}') {
                depth += c == '{' ? 1 : -1;
                if (depth == 0) {
                    break;
                }
                continue;
            }
            if (c == '/' && i + 1 < ptx.size() && ptx[i + 1] == '/') {
                i = ptx.find('\n', i) - 1;
                continue;
            }
            if (c != ';') {
                statement += c;
                continue;
            }
            // Labels end their line with a colon and stand before the statement.
            std::istringstream lines(statement);
            std::string text;
            for (std::string line; std::getline(lines, line);) {
                line = trim(line);
                if (!line.empty() && line.back() != ':') {
                    text += line + " ";
                }
            }
            text = trim(text);
            statement.clear();
            if (text.empty() || text[0] == '.') {
                continue;
            }
            kernel.body.push_back(parseInstruction(text));
            const Instruction& in = kernel.body.back();
            if (!in.operands.empty()) {
                std::string destination = in.operands[0];
                destination = destination.substr(0, destination.find('|'));
                kernel.definitions[destination].push_back(kernel.body.size() - 1);
            }
        }
        result.push_back(std::move(kernel));
    }
    return result;
}

struct ThreadIds
{
    uint32_t tid, ntid, ctaid, nctaid;
};

// What an operand holds in the thread `t`: an immediate, a special register, or a register
// written once, unguarded, by integer arithmetic on such values. Nothing for anything else.
std::optional<uint64_t> valueOf(const Kernel& k, const std::string& operand, const ThreadIds& t, int depth = 0)
{
    if (operand.empty() || depth > 64) {
        return std::nullopt;
    }
    if (operand[0] == '-' || std::isdigit(static_cast<unsigned char>(operand[0]))) {
        if (operand.size() > 1 && (operand[1] == 'f' || operand[1] == 'd')) {
            return std::nullopt; // a floating-point constant
        }
        return static_cast<uint64_t>(std::stoll(operand, nullptr, 0));
    }
    const std::map<std::string, uint64_t> special = {{"%tid.x", t.tid},     {"%ntid.x", t.ntid},
                                                     {"%ctaid.x", t.ctaid}, {"%nctaid.x", t.nctaid},
                                                     {"%laneid", t.tid % 32}};
    if (const auto found = special.find(operand); found != special.end()) {
        return found->second;
    }
    const auto defined = k.definitions.find(operand);
    if (defined == k.definitions.end() || defined->second.size() != 1) {
        return std::nullopt;
    }
    const Instruction& in = k.body[defined->second.front()];
    if (in.guarded) {
        return std::nullopt;
    }
    std::vector<uint64_t> v;
    for (size_t i = 1; i < in.operands.size(); ++i) {
        const auto value = valueOf(k, in.operands[i], t, depth + 1);
        if (!value) {
            return std::nullopt;
        }
        v.push_back(*value);
    }
    const std::string& op = in.opcode;
    const std::string base = op.substr(0, op.find('.'));
    // The width of the result: a conversion's first type, else the operation's type.
    const bool wide = base == "cvt" ? op.compare(4, 3, "u64") == 0 || op.compare(4, 3, "s64") == 0
                                    : op.find("64") != std::string::npos;
    const uint64_t mask = wide ? ~0ull : 0xFFFFFFFFull;
    const uint32_t bits = wide ? 64 : 32;
    const auto arguments = [&](size_t n) { return v.size() == n; };
    uint64_t r = 0;
    if (base == "mov" && arguments(1)) {
        r = v[0];
    } else if ((op == "cvt.u64.u32" || op == "cvt.u32.u64") && arguments(1)) {
        r = v[0];
    } else if (base == "and" && arguments(2)) {
        r = v[0] & v[1];
    } else if (base == "or" && arguments(2)) {
        r = v[0] | v[1];
    } else if (base == "xor" && arguments(2)) {
        r = v[0] ^ v[1];
    } else if (base == "not" && arguments(1)) {
        r = ~v[0];
    } else if (base == "add" && arguments(2)) {
        r = v[0] + v[1];
    } else if (base == "sub" && arguments(2)) {
        r = v[0] - v[1];
    } else if (op.rfind("mul.lo.", 0) == 0 && arguments(2)) {
        r = v[0] * v[1];
    } else if (op.rfind("mad.lo.", 0) == 0 && arguments(3)) {
        r = v[0] * v[1] + v[2];
    } else if (base == "shl" && arguments(2)) {
        // Shifts past the width give zero.
        r = v[1] >= bits ? 0 : v[0] << v[1];
    } else if ((op == "shr.u32" || op == "shr.b32" || op == "shr.u64" || op == "shr.b64") && arguments(2)) {
        r = v[1] >= bits ? 0 : (v[0] & mask) >> v[1];
    } else if ((op == "rem.u32" || op == "div.u32") && arguments(2) && (v[1] & mask) != 0) {
        r = base == "rem" ? (v[0] & mask) % (v[1] & mask) : (v[0] & mask) / (v[1] & mask);
    } else if ((op == "min.u32" || op == "max.u32") && arguments(2)) {
        r = (base == "min") == ((v[0] & mask) < (v[1] & mask)) ? v[0] : v[1];
    } else {
        return std::nullopt;
    }
    return r & mask;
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

    constexpr uint32_t kBlock = 64;
    std::set<std::string> shuffled;
    size_t checks = 0;
    size_t sources = 0;
    size_t faults = 0;
    std::string first;
    const auto fault = [&](const std::string& what) {
        if (faults++ == 0) {
            first = what;
        }
    };
    for (const Kernel& k : kernels(readModule("CryptonightCore"))) {
        const auto shape = shapes.find(k.name);
        for (const Instruction& in : k.body) {
            if (in.opcode.rfind("shfl", 0) != 0) {
                continue;
            }
            ASSERT_NE(shape, shapes.end()) << "a shuffle in " << k.name;
            ASSERT_EQ(in.opcode, "shfl.sync.idx.b32") << k.name;
            ASSERT_EQ(in.operands.size(), 5u) << k.name;
            shuffled.insert(k.name);
            const Shape s = shape->second;
            for (uint32_t ctaid = 0; ctaid < 2; ++ctaid) {
                for (uint32_t tid = 0; tid < kBlock; ++tid) {
                    const uint32_t global = ctaid * kBlock + tid;
                    if (global % s.threads >= s.lanes) {
                        continue;
                    }
                    const ThreadIds t{tid, kBlock, ctaid, 2};
                    const std::string where = k.name + ", thread " + std::to_string(global) + ": ";
                    uint32_t group = 0; // the warp's lanes that share this thread's hash
                    for (uint32_t lane = 0; lane < 32; ++lane) {
                        const uint32_t other = ctaid * kBlock + (tid & ~31u) + lane;
                        if (other / s.threads == global / s.threads && other % s.threads < s.lanes) {
                            group |= 1u << lane;
                        }
                    }
                    ++checks;
                    // The packed operand: the segment mask in bits 8..12, the clamp in 0..4.
                    const auto packed = valueOf(k, in.operands[3], t);
                    const auto members = valueOf(k, in.operands[4], t);
                    if (!packed || !members) {
                        fault(where + "segment or member mask not followed to constants");
                        continue;
                    }
                    const uint32_t segment = (*packed >> 8) & 31;
                    if ((*packed & 31) != 31 || 32 - segment != s.lanes) {
                        fault(where + "segment width " + std::to_string(32 - segment) + ", clamp "
                              + std::to_string(*packed & 31) + "; the hash has " + std::to_string(s.lanes) + " lanes");
                    }
                    if (*members != group) {
                        fault(where + "member mask " + std::to_string(*members) + ", the group is "
                              + std::to_string(group));
                    }
                    if (const auto index = valueOf(k, in.operands[2], t)) {
                        ++sources;
                        const uint32_t source = ((tid % 32) & segment) | (*index & ~segment & 31);
                        if ((group >> source & 1) == 0) {
                            fault(where + "reads lane " + std::to_string(source) + " outside its group");
                        }
                    }
                }
            }
        }
    }
    EXPECT_EQ(faults, 0u) << faults << " faults in " << checks << " shuffles of a thread; the first: " << first;
    for (const auto& [name, shape] : shapes) {
        EXPECT_EQ(shuffled.count(name), 1u) << "no shuffle in " << name;
    }
    EXPECT_GT(sources, 0u) << "no shuffle's source lane could be followed";
}
