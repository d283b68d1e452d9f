#pragma once

// A kernel's PTX read as a thread runs it: the instructions of each entry, the integer values a
// thread computes from its ids, and from them a check of the warp shuffles of kernels that share a
// hash among a group of threads. No device runs the shuffles here; this is what can be known of
// them from the compiled code.

#include <cxxabi.h>

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace PtxShuffles {

// Read by hand rather than with std::regex, whose recursive matcher overflows the stack on a
// module's PTX under the address sanitizer.
inline bool identifierChar(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$';
}

inline size_t skipSpace(const std::string& text, size_t pos)
{
    while (pos < text.size() && std::isspace(static_cast<unsigned char>(text[pos]))) {
        ++pos;
    }
    return pos;
}

struct Instruction
{
    bool guarded = false; // runs under a predicate
    std::string opcode;
    std::vector<std::string> operands;
};

struct Kernel
{
    std::string name; // demangled
    std::string text; // the body as written
    std::vector<Instruction> body;
    std::map<std::string, std::vector<size_t>> definitions; // register -> instructions writing it
};

inline std::string trim(const std::string& text)
{
    const size_t begin = text.find_first_not_of(" \t\r\n");
    const size_t end = text.find_last_not_of(" \t\r\n");
    return begin == std::string::npos ? std::string() : text.substr(begin, end - begin + 1);
}

// Operands split at the commas outside brackets and braces.
inline std::vector<std::string> splitOperands(const std::string& text)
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

inline Instruction parseInstruction(std::string statement)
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
// all braces left out). A vector operand thus falls apart; its registers after the first count as
// never written, and its first as written by an instruction valueOf does not follow, so nothing
// computed from them is taken for known.
inline std::vector<Kernel> kernels(const std::string& ptx)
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
                    kernel.text = ptx.substr(open, i + 1 - open);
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
inline std::optional<uint64_t> valueOf(const Kernel& k, const std::string& operand, const ThreadIds& t, int depth = 0)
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
    const std::map<std::string, uint64_t> special = {{"%tid.x", t.tid},
                                                     {"%ntid.x", t.ntid},
                                                     {"%ctaid.x", t.ctaid},
                                                     {"%nctaid.x", t.nctaid},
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

// The warp shuffles of kernels launched with `threads` threads a hash, of which the first `lanes`
// share it and the others return before the main loop. Followed in every thread of two blocks of
// two warps: a shuffle's segment must be the lane count (a segment of the whole warp hands a lane
// another hash's slices) with the full clamp, its member mask exactly the threads of the group,
// and its source lane, where the index is known when compiling, one of them.
struct Check
{
    size_t shuffles = 0;
    size_t threadShuffles = 0; // shuffles times the threads that reach them
    size_t sources = 0; // of those, with a source lane known when compiling
    size_t faults = 0;
    std::string first;

    std::string summary() const
    {
        return std::to_string(faults) + " faults in " + std::to_string(threadShuffles)
            + " shuffles of a thread; the first: " + first;
    }

    void fault(const std::string& what)
    {
        if (faults++ == 0) {
            first = what;
        }
    }

    void add(const Kernel& k, uint32_t threads, uint32_t lanes)
    {
        constexpr uint32_t kBlock = 64;
        for (const Instruction& in : k.body) {
            if (in.opcode.rfind("shfl", 0) != 0) {
                continue;
            }
            ++shuffles;
            if (in.opcode != "shfl.sync.idx.b32" || in.operands.size() != 5) {
                fault(k.name + ": " + in.opcode + " is no indexed shuffle of this check");
                continue;
            }
            for (uint32_t ctaid = 0; ctaid < 2; ++ctaid) {
                for (uint32_t tid = 0; tid < kBlock; ++tid) {
                    const uint32_t global = ctaid * kBlock + tid;
                    if (global % threads >= lanes) {
                        continue;
                    }
                    addThread(k, in, ThreadIds{tid, kBlock, ctaid, 2}, threads, lanes);
                }
            }
        }
    }

private:
    void addThread(const Kernel& k, const Instruction& in, const ThreadIds& t, uint32_t threads, uint32_t lanes)
    {
        ++threadShuffles;
        const uint32_t global = t.ctaid * t.ntid + t.tid;
        const std::string where = k.name + ", thread " + std::to_string(global) + ": ";
        uint32_t group = 0; // the warp's lanes that share this thread's hash
        for (uint32_t lane = 0; lane < 32; ++lane) {
            const uint32_t other = t.ctaid * t.ntid + (t.tid & ~31u) + lane;
            if (other / threads == global / threads && other % threads < lanes) {
                group |= 1u << lane;
            }
        }
        // The packed operand: the segment mask in bits 8..12, the clamp in 0..4.
        const auto packed = valueOf(k, in.operands[3], t);
        const auto members = valueOf(k, in.operands[4], t);
        if (!packed || !members) {
            fault(where + "segment or member mask not followed to constants");
            return;
        }
        const uint32_t segment = (*packed >> 8) & 31;
        if ((*packed & 31) != 31 || 32 - segment != lanes) {
            fault(where + "segment width " + std::to_string(32 - segment) + ", clamp " + std::to_string(*packed & 31)
                  + "; the hash has " + std::to_string(lanes) + " lanes");
        }
        if (*members != group) {
            fault(where + "member mask " + std::to_string(*members) + ", the group is " + std::to_string(group));
        }
        if (const auto index = valueOf(k, in.operands[2], t)) {
            ++sources;
            const uint32_t source = ((t.tid % 32) & segment) | (*index & ~segment & 31);
            if ((group >> source & 1) == 0) {
                fault(where + "reads lane " + std::to_string(source) + " outside its group");
            }
        }
    }
};

} // namespace PtxShuffles
