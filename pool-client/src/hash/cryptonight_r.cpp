#include "hash/cryptonight_r.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstring>

#include "hash/blake256.h"

namespace CryptoNight {

namespace {

constexpr int kLatencyBudget = 45;
constexpr int kUnits = 3;

// Indexed by opcode (MUL, ADD, SUB, ROR, ROL, XOR).
constexpr int kProcessorLatency[6] = {3, 2, 1, 2, 2, 1};
constexpr int kUnlimitedLatency[6] = {3, 1, 1, 1, 1, 1};
constexpr int kUnitCount[6] = {1, 3, 3, 3, 3, 3};

// Random bytes of the generator: BLAKE-256 chained over a 32-byte buffer seeded by the height.
class ByteStream
{
public:
    explicit ByteStream(uint64_t height)
    {
        std::memset(m_buffer, 0, sizeof(m_buffer));
        for (int i = 0; i < 8; ++i) {
            m_buffer[i] = static_cast<uint8_t>(height >> (8 * i));
        }
        m_buffer[20] = 0xDA;
    }

    uint8_t byte()
    {
        refill(1);
        return m_buffer[m_position++];
    }

    uint32_t word()
    {
        refill(4);
        uint32_t value = 0;
        for (int i = 0; i < 4; ++i) {
            value |= static_cast<uint32_t>(m_buffer[m_position + i]) << (8 * i);
        }
        m_position += 4;
        return value;
    }

private:
    void refill(size_t count)
    {
        if (m_position + count > sizeof(m_buffer)) {
            blake256_hash(m_buffer, m_buffer, sizeof(m_buffer));
            m_position = 0;
        }
    }

    uint8_t m_buffer[32];
    size_t m_position = 32;
};

bool isRotation(int op)
{
    return op == RANDOM_MATH_ROR || op == RANDOM_MATH_ROL;
}

// One attempt; returns the instruction count, or 0 when the attempt must be discarded.
int generateAttempt(RandomMathInstruction* code, ByteStream& stream)
{
    int latency[9] = {};
    int unlimitedLatency[9] = {};
    uint32_t lastWriter[9] = {0, 1, 2, 3, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF};
    bool busy[kLatencyBudget + 1][kUnits] = {};
    bool rotated[4] = {};
    int rotations = 0;
    int retries = 0;
    int count = 0;
    bool r8Used = false;

    auto budgetLeft = [&] {
        return latency[0] < kLatencyBudget || latency[1] < kLatencyBudget || latency[2] < kLatencyBudget
            || latency[3] < kLatencyBudget;
    };

    for (int step = 0; step < 256 && budgetLeft() && retries < 64; ++step) {
        const uint8_t c = stream.byte();
        int op;
        switch (c & 7) {
        case 0:
        case 1:
        case 2: op = RANDOM_MATH_MUL; break;
        case 3: op = RANDOM_MATH_ADD; break;
        case 4: op = RANDOM_MATH_SUB; break;
        case 5: op = stream.byte() < 0x80 ? RANDOM_MATH_ROR : RANDOM_MATH_ROL; break;
        default: op = RANDOM_MATH_XOR; break;
        }
        const int dst = (c >> 3) & 3;
        int src = (c >> 5) & 7;
        if ((op == RANDOM_MATH_ADD || op == RANDOM_MATH_SUB || op == RANDOM_MATH_XOR) && src == dst) {
            src = 8;
        }
        const bool rotation = isRotation(op);
        if (rotation && rotated[dst]) {
            continue;
        }
        // The same operation with the same source value as the last writer would cancel out
        // or be folded by an optimiser.
        if (op != RANDOM_MATH_MUL
            && (lastWriter[dst] & 0xFFFF00) == (static_cast<uint32_t>(op) << 8) + ((lastWriter[src] & 0xFF) << 16)) {
            continue;
        }

        int start = std::max(latency[dst], latency[src]);
        int unit = -1;
        for (; start < kLatencyBudget; ++start) {
            if (rotation && start < rotations * kProcessorLatency[op]) {
                continue;
            }
            for (int u = kUnitCount[op] - 1; u >= 0; --u) {
                if (!busy[start][u] && (op != RANDOM_MATH_ADD || !busy[start + 1][u])) {
                    unit = u;
                    break;
                }
            }
            if (unit >= 0) {
                break;
            }
        }
        if (unit < 0) {
            start = kLatencyBudget;
        }
        if (start > latency[dst] + 7) {
            continue;
        }
        const int end = start + kProcessorLatency[op];
        if (end > kLatencyBudget) {
            ++retries;
            continue;
        }

        if (rotation) {
            ++rotations;
        }
        busy[start][unit] = true;
        if (op == RANDOM_MATH_ADD) {
            busy[start + 1][unit] = true;
        }
        latency[dst] = end;
        unlimitedLatency[dst] = std::max(unlimitedLatency[dst], unlimitedLatency[src]) + kUnlimitedLatency[op];
        rotated[dst] = rotation;
        lastWriter[dst] =
            static_cast<uint32_t>(count) + (static_cast<uint32_t>(op) << 8) + ((lastWriter[src] & 0xFF) << 16);

        code[count] = {static_cast<uint8_t>(op), static_cast<uint8_t>(dst), static_cast<uint8_t>(src), 0};
        if (src == 8) {
            r8Used = true;
        }
        if (op == RANDOM_MATH_ADD) {
            code[count].C = stream.word();
        }
        if (++count >= kRandomMathMinInstructions) {
            break;
        }
    }

    // Lengthen the program until a machine with unlimited units also needs the whole budget.
    static constexpr uint8_t kPattern[3] = {RANDOM_MATH_ROR, RANDOM_MATH_MUL, RANDOM_MATH_MUL};
    const int phaseStart = count;
    while (count < kRandomMathMaxInstructions && unlimitedLatency[0] < kLatencyBudget
           && unlimitedLatency[1] < kLatencyBudget && unlimitedLatency[2] < kLatencyBudget
           && unlimitedLatency[3] < kLatencyBudget) {
        int smallest = 0;
        int largest = 0;
        for (int i = 1; i < 4; ++i) {
            if (unlimitedLatency[i] < unlimitedLatency[smallest]) {
                smallest = i;
            }
            if (unlimitedLatency[i] > unlimitedLatency[largest]) {
                largest = i;
            }
        }
        const uint8_t op = kPattern[(count - phaseStart) % 3];
        code[count] = {op, static_cast<uint8_t>(smallest), static_cast<uint8_t>(largest), 0};
        unlimitedLatency[smallest] = unlimitedLatency[largest] + kUnlimitedLatency[op];
        ++count;
    }

    if (!r8Used || count < kRandomMathMinInstructions) {
        return 0;
    }
    return count;
}

} // namespace

int generateRandomMathR(RandomMathInstruction* code, uint64_t height)
{
    ByteStream stream(height);
    int count;
    do {
        count = generateAttempt(code, stream);
    } while (count == 0);
    code[count] = {RANDOM_MATH_RET, 0, 0, 0};
    return count;
}

void* allocateCodeBuffer(size_t length)
{
    return mmap(nullptr, length, PROT_READ | PROT_WRITE | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
}

void flushCodeBuffer(const void*, size_t)
{
}

} // namespace CryptoNight
