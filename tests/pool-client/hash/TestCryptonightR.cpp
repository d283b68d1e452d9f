#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>

#include <atomic>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "CalleeSavedCheck.h"
#include "CryptoNightFixture.h"
#include "ReferenceVectors.h"
#include "VectorFile.h"
#include "hash/CpuFeatures.h"
#include "hash/ThreadSignals.h"
#include "hash/cryptonight_r.h"

using namespace CryptoNight;
using VectorFile::Bytes;
using VectorFile::toHex;

namespace {

struct Vector
{
    std::string expected;
    Bytes input;
    uint64_t height;
};

// Lines of cryptonight-r.txt: "<hash hex> <input hex> <height>".
std::vector<Vector> readVectors()
{
    std::ifstream file(referenceVectorPath("cryptonight-r.txt"));
    std::vector<Vector> vectors;
    for (std::string line; std::getline(file, line);) {
        if (line.empty() || line[0] == '#') {
            continue;
        }
        std::istringstream fields(line);
        std::string hash, input;
        Vector v;
        fields >> hash >> input >> v.height;
        v.expected = hash;
        v.input = VectorFile::fromHex(input);
        vectors.push_back(v);
    }
    return vectors;
}

struct Form
{
    const char* name;
    HashFn fn;
    bool needsAes;
};

const Form kForms[] = {
    {"hashR", hashR, true},
    {"hashRJitIntel", hashRJitIntel, true},
    {"hashRJitAmd", hashRJitAmd, true},
    {"hashRJitSoftAes", hashRJitSoftAes, false},
};

bool available(const Form& form)
{
    return !form.needsAes || CpuFeatures::host().hasHardwareAes();
}

// A worker's context: scratchpad plus its own code buffer, marked as holding no program.
class RContext
{
public:
    RContext()
        : m_code(allocateCodeBuffer(kCodeBufferSize))
    {
        ctx()->generatedCode = m_code;
        ctx()->generatedCodeVariant = kCryptonightRVariant;
        ctx()->generatedCodeHeight = kNoGeneratedHeight;
    }
    ~RContext() { munmap(m_code, kCodeBufferSize); }

    Context* ctx() { return m_contexts.get(); }

    std::string hash(HashFn fn, const Bytes& input, uint64_t height)
    {
        uint8_t out[32];
        fn(input.data(), input.size(), out, ctx(), height);
        return toHex(out, 32);
    }

private:
    CryptoNightContexts m_contexts;
    void* m_code;
};

Bytes randomBytes(std::mt19937_64& random, size_t size)
{
    Bytes bytes(size);
    for (auto& b : bytes) {
        b = static_cast<uint8_t>(random());
    }
    return bytes;
}

class CryptonightRForms : public ::testing::TestWithParam<Form>
{
protected:
    void SetUp() override
    {
        if (!available(GetParam())) {
            GTEST_SKIP() << "processor lacks the AES instructions";
        }
    }
};

} // namespace

TEST_P(CryptonightRForms, KnownAnswers)
{
    const auto vectors = readVectors();
    ASSERT_FALSE(vectors.empty());
    RContext context;
    for (const Vector& v : vectors) {
        EXPECT_EQ(context.hash(GetParam().fn, v.input, v.height), v.expected) << "height " << v.height;
    }
}

// Every form runs the one program of the height; the interpreter is the reference.
TEST_P(CryptonightRForms, AgreesWithTheInterpreterOnRandomInputsAndHeights)
{
    if (!CpuFeatures::host().hasHardwareAes()) {
        GTEST_SKIP() << "the interpreted form needs the AES instructions";
    }
    std::mt19937_64 random(7);
    RContext reference;
    RContext context;
    for (int i = 0; i < 6; ++i) {
        const Bytes input = randomBytes(random, 43 + random() % 90);
        const uint64_t height = i < 2 ? random() % 4 : random();
        EXPECT_EQ(context.hash(GetParam().fn, input, height), reference.hash(hashR, input, height))
            << "height " << height;
    }
}

INSTANTIATE_TEST_SUITE_P(All, CryptonightRForms, ::testing::ValuesIn(kForms),
                         [](const auto& info) { return std::string(info.param.name); });

// The compiled program is cached by height: a hash for the cached height runs whatever the
// buffer holds, any other height (or another variant) compiles again.
TEST(CryptonightRJit, ProgramIsCompiledExactlyWhenTheHeightChanges)
{
    if (!CpuFeatures::host().hasHardwareAes()) {
        GTEST_SKIP() << "processor lacks the AES instructions";
    }
    const Bytes input(76, 0x5A);
    const uint64_t a = 1806260, b = 1806261, c = 42;
    RContext reference;
    const std::string atA = reference.hash(hashR, input, a);
    const std::string atB = reference.hash(hashR, input, b);
    const std::string atC = reference.hash(hashR, input, c);

    const struct
    {
        HashFn fn;
        size_t (*compile)(const RandomMathInstruction*, void*);
    } forms[] = {{hashRJitIntel, compileRandomMath}, {hashRJitSoftAes, compileRandomMathSoftAes}};
    for (const auto& form : forms) {
        RContext context;
        Context* ctx = context.ctx();
        EXPECT_EQ(context.hash(form.fn, input, a), atA);
        EXPECT_EQ(ctx->generatedCodeVariant, kCryptonightRVariant);
        EXPECT_EQ(ctx->generatedCodeHeight, a);

        // Plant the program of b while the context still says a: same height, no recompile.
        RandomMathInstruction code[kRandomMathProgramCapacity];
        generateRandomMathR(code, b);
        form.compile(code, ctx->generatedCode);
        EXPECT_EQ(context.hash(form.fn, input, a), atB);

        EXPECT_EQ(context.hash(form.fn, input, c), atC);
        EXPECT_EQ(ctx->generatedCodeHeight, c);
        EXPECT_EQ(context.hash(form.fn, input, a), atA);
        EXPECT_EQ(context.hash(form.fn, input, b), atB);
        EXPECT_EQ(context.hash(form.fn, input, b), atB);
        EXPECT_EQ(context.hash(form.fn, input, a), atA);

        // A buffer that holds another variant's code is never taken for this one.
        form.compile(code, ctx->generatedCode);
        ctx->generatedCodeVariant = 3;
        EXPECT_EQ(context.hash(form.fn, input, a), atA);
        EXPECT_EQ(ctx->generatedCodeVariant, kCryptonightRVariant);
    }
}

TEST(CryptonightRJit, GeneratedLoopKeepsTheCallersRegisters)
{
    const struct
    {
        const char* name;
        size_t (*compile)(const RandomMathInstruction*, void*);
        bool keepsR10R11;
    } forms[] = {{"hardware AES", compileRandomMath, true}, {"software AES", compileRandomMathSoftAes, false}};
    for (const auto& form : forms) {
        if (form.keepsR10R11 && !CpuFeatures::host().hasHardwareAes()) {
            continue;
        }
        RContext context;
        Context* ctx = context.ctx();
        ctx->softAesTable = softAesTables;
        RandomMathInstruction code[kRandomMathProgramCapacity];
        generateRandomMathR(code, 1806260);
        form.compile(code, ctx->generatedCode);
        RegisterSnapshot after{};
        orvanta_call_with_register_check(ctx->generatedCode, ctx, &after);
        // Windows x64 callees keep xmm6..xmm15; the hardware-AES loop also keeps r10 and r11.
        EXPECT_EQ(changedRegisters(after, ctx, form.keepsR10R11, 10), "") << form.name;
    }
}

// Mining threads hash with the stack-pointer register holding data; with asynchronous signals
// blocked a signal aimed at such a thread waits instead of being delivered onto that data.
TEST(CryptonightRJit, WorkerWithBlockedSignalsSurvivesSignals)
{
    struct sigaction action = {};
    action.sa_handler = [](int) {};
    struct sigaction previous = {};
    ASSERT_EQ(sigaction(SIGUSR1, &action, &previous), 0);

    // The hardware-AES loop holds data in the stack-pointer register for its whole run.
    const HashFn fn = CpuFeatures::host().hasHardwareAes() ? hashRJitIntel : hashRJitSoftAes;
    const Bytes input(76, 0x11);
    RContext reference;
    const std::string expected = reference.hash(fn, input, 1806262);

    std::atomic<bool> started{false};
    std::string result;
    std::thread worker([&] {
        ASSERT_TRUE(blockAsyncSignals());
        RContext context;
        started = true;
        for (int i = 0; i < 4; ++i) {
            result = context.hash(fn, input, 1806262);
        }
    });
    while (!started) {
        std::this_thread::yield();
    }
    for (int i = 0; i < 50; ++i) {
        pthread_kill(worker.native_handle(), SIGUSR1);
        std::this_thread::yield();
    }
    worker.join();
    sigaction(SIGUSR1, &previous, nullptr);
    EXPECT_EQ(result, expected);
}
