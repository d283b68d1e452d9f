// The Equihash CUDA solver without a device: the work-area layout the host writes and reads,
// the kernels' shared helpers run on the processor, the host's candidate filter, and
// construction failing cleanly on a machine without a driver.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "EquihashVerifier.h"
#include "FakeCudaRuntime.h"
#include "gpu/cuda/equihash/EqCudaContext.h"
#include "hash/blake2b_constants.h"
#include "hash/equihash/equihash_candidates.h"

using namespace EqCuda;

namespace {

TEST(EqCudaContext, WorkAreaLayoutOfBothForms)
{
    using First = EqCudaContext<9u, 1248u, 12u, 640u, packer_cantor>;
    using Second = EqCudaContext<7u, 640u, 12u, 512u, packer_default>;
    const size_t cases[2][4] = {
        {First::kMidstateOffset, First::kCountersOffset, First::kSolutionsOffset, First::kWorkAreaBytes},
        {Second::kMidstateOffset, Second::kCountersOffset, Second::kSolutionsOffset, Second::kWorkAreaBytes},
    };
    EXPECT_EQ(std::vector<size_t>(cases[0], cases[0] + 4),
              (std::vector<size_t>{482607104, 482607168, 482713664, 482732128}));
    EXPECT_EQ(std::vector<size_t>(cases[1], cases[1] + 4),
              (std::vector<size_t>{880279552, 880279616, 880607296, 880625760}));
    EXPECT_EQ(offsetof(First::Equi, nsols), 482732096u);
    EXPECT_EQ(offsetof(Second::Equi, nsols), 880625728u);
    // What the host zeroes before each solve: counters and the solution area.
    EXPECT_EQ(First::kSolutionsOffset + kSolutionAreaBytes - First::kCountersOffset, 124932u);
    EXPECT_EQ(Second::kSolutionsOffset + kSolutionAreaBytes - Second::kCountersOffset, 346116u);
}

template <class Packer, uint32_t SM, uint32_t Buckets> void checkPacker(const char* name)
{
    // Every reference of a table fits 32 bits.
    EXPECT_LE(uint64_t(Buckets) * Packer::template pairs<SM>(), uint64_t(1) << 32) << name;
    const std::pair<uint32_t, uint32_t> pairs[] = {{0, 1},           {1, 0},      {0, SM - 1},
                                                   {SM - 2, SM - 1}, {SM - 1, 5}, {17, 400}};
    for (const auto& [s0, s1] : pairs) {
        const uint32_t packed = Packer::template pack<SM>(s0, s1);
        EXPECT_LT(packed, Packer::template pairs<SM>()) << name;
        uint32_t a = 0, b = 0;
        Packer::template unpack<SM>(packed, a, b);
        EXPECT_EQ(std::minmax(a, b), std::minmax(s0, s1)) << name << " " << s0 << "," << s1;
    }
}

TEST(EqCudaContext, PackersGiveBackTheSlotPairWithinThirtyTwoBits)
{
    checkPacker<packer_cantor, 1248, 2048>("cantor");
    checkPacker<packer_default, 640, 8192>("default");
    // Cantor's numbers are dense: every number below the count is a pair of distinct slots or a
    // slot with itself, and all of them come back.
    for (uint32_t p = 0; p < packer_cantor::pairs<1248>(); p += 997) {
        uint32_t a, b;
        packer_cantor::unpack<1248>(p, a, b);
        EXPECT_EQ(packer_cantor::pack<1248>(a, b), p);
    }
}

TEST(EqCudaContext, DeviceBlakeMatchesTheReferenceHashes)
{
    EquihashVectors::Bytes header(140, 0);
    for (size_t i = 0; i < 128; ++i)
        header[i] = static_cast<uint8_t>(i * 31 + 1);
    uint64_t midstate[8];
    Equihash::headerMidstate(header.data(), header.size(), midstate);
    const EquihashVectors::Verifier verifier(200, 9, header);
    for (uint32_t g : {0u, 1u, 12345u, (1u << 20) - 1}) {
        uint32_t digest[14];
        blakeDigest(midstate, kBlake2bIv, g, digest);
        for (uint32_t which = 0; which < 2; ++which) {
            uint32_t w[kMaxHashWords + 1];
            firstTableWords(digest, which, w);
            const auto expected = verifier.hash(2 * g + which);
            for (uint32_t p = 0; p < kHashBytes; ++p)
                ASSERT_EQ(hashByte(w, p), expected[p]) << "g " << g << " hash " << which << " byte " << p;
            EXPECT_EQ(w[kMaxHashWords], 0u);
            // The first 20 bits as the kernels read them.
            EXPECT_EQ(hashBits(w, 0, 11) << 9 | hashBits(w, 11, 9),
                      uint32_t(expected[0]) << 12 | uint32_t(expected[1]) << 4 | expected[2] >> 4);
        }
    }
}

TEST(EqCudaContext, CollisionKeepsTheBytesOfTheNextTable)
{
    std::mt19937 random(5);
    for (uint32_t r = 1; r < kRounds; ++r) {
        uint32_t a[kMaxHashWords + 1] = {}, b[kMaxHashWords + 1] = {}, x[kMaxHashWords + 1];
        for (uint32_t i = 0; i < hashWords(r - 1); ++i) {
            a[i] = random();
            b[i] = random();
        }
        // Bytes past the kept ones stay zero.
        const uint32_t kept = kHashBytes - tableStart(r - 1);
        for (uint32_t p = kept; p < 4 * (kMaxHashWords + 1); ++p) {
            a[p / 4] &= ~(0xffu << (8 * (p % 4)));
            b[p / 4] &= ~(0xffu << (8 * (p % 4)));
        }
        uint32_t bucket = 0;
        ASSERT_TRUE(collide<11>(r, a, b, x, bucket));
        // The bucket is the XOR's bits 20r .. 20r + 10 of the full hash.
        uint32_t expected = 0;
        for (uint32_t bit = r * kDigitBits; bit < r * kDigitBits + 11; ++bit) {
            const uint32_t rel = bit - 8 * tableStart(r - 1);
            expected = expected << 1 | ((hashByte(x, rel / 8) >> (7 - rel % 8)) & 1);
        }
        EXPECT_EQ(bucket, expected) << "round " << r;
        const uint32_t shift = tableStart(r) - tableStart(r - 1);
        for (uint32_t p = 0; p < 4 * hashWords(r); ++p) {
            uint32_t words[kMaxHashWords + 1];
            for (uint32_t i = 0; i < hashWords(r); ++i)
                words[i] = shiftedWord(x, i, shift);
            ASSERT_EQ(hashByte(words, p), p + shift < 4 * (kMaxHashWords + 1) ? hashByte(x, p + shift) : 0u)
                << "round " << r << " byte " << p;
        }
        EXPECT_FALSE(collide<11>(r, a, a, x, bucket)) << "equal entries";
    }
}

struct Area
{
    std::vector<uint32_t> words = std::vector<uint32_t>(kSolutionAreaBytes / 4, 0);
    uint32_t* slot(uint32_t i) { return words.data() + i * kSolutionIndices; }
    void setCount(uint32_t n) { words[kSolutionSlots * kSolutionIndices] = n; }
    void ascending(uint32_t i, uint32_t from) { std::iota(slot(i), slot(i) + kSolutionIndices, from); }
};

TEST(EqCudaContext, CollectsOrderedCandidatesWithoutRepeats)
{
    struct Case
    {
        const char* what;
        uint32_t count;
        size_t solutions;
    };
    const Case counts[] = {{"none", 0, 0}, {"three", 3, 3}, {"all slots", 9, 9}, {"more than the slots", 40, 9}};
    for (const Case& c : counts) {
        Area area;
        for (uint32_t i = 0; i < kSolutionSlots; ++i)
            area.ascending(i, i * 1000);
        area.setCount(c.count);
        std::vector<EqCudaSolution> out;
        collectSolutions(area.words.data(), out);
        ASSERT_EQ(out.size(), c.solutions) << c.what;
        for (size_t i = 0; i < out.size(); ++i) {
            EXPECT_EQ(out[i].collision_bits, 20u);
            EXPECT_EQ(out[i].indices, std::vector<uint32_t>(area.slot(i), area.slot(i) + kSolutionIndices)) << c.what;
        }
    }

    Area area;
    area.ascending(0, 0);
    area.slot(0)[300] = 7; // repeats index 7
    area.ascending(1, 0);
    std::rotate(area.slot(1), area.slot(1) + 256, area.slot(1) + 512); // first half greater
    area.setCount(2);
    std::vector<EqCudaSolution> out;
    collectSolutions(area.words.data(), out);
    ASSERT_EQ(out.size(), 1u) << "the repeated set is dropped";
    std::vector<uint32_t> ascending(kSolutionIndices);
    std::iota(ascending.begin(), ascending.end(), 0u);
    EXPECT_EQ(out[0].indices, ascending) << "halves exchanged into order";
}

TEST(EqCudaContext, ErrorTextsAreCutTo510Characters)
{
    const std::string longName(600, 'x');
    EXPECT_EQ(errorText("CUDA error '%s' in func '%s' line %d", "e", "solve", 2077),
              "CUDA error 'e' in func 'solve' line 2077");
    EXPECT_EQ(errorText("%s", longName.c_str()).size(), 510u);
}

// Driver calls that record what the second and later contexts of a device do.
struct FakeDriver
{
    static inline std::vector<std::string> calls;
    static inline int failing = 0; // 1..3: that call fails with 101
    static inline int destroyResult = 0;

    static int deviceGet(int* device, int ordinal)
    {
        calls.push_back("cuDeviceGet " + std::to_string(ordinal));
        *device = ordinal;
        return failing == 1 ? 101 : 0;
    }
    static int ctxCreate(CUctx_st** context, unsigned flags, int device)
    {
        calls.push_back("cuCtxCreate " + std::to_string(flags) + " " + std::to_string(device));
        *context = reinterpret_cast<CUctx_st*>(0x1234);
        return failing == 2 ? 101 : 0;
    }
    static int ctxPush(CUctx_st*)
    {
        calls.push_back("cuCtxPushCurrent");
        return failing == 3 ? 101 : 0;
    }
    static int ctxDestroy(CUctx_st*)
    {
        calls.push_back("cuCtxDestroy");
        return destroyResult;
    }
};

class EqCudaContextOnFake : public ::testing::Test
{
protected:
    void SetUp() override
    {
        FakeDriver::calls.clear();
        FakeDriver::failing = 0;
        driver.cuDeviceGet = &FakeDriver::deviceGet;
        driver.cuCtxCreate = &FakeDriver::ctxCreate;
        driver.cuCtxPushCurrent = &FakeDriver::ctxPush;
        driver.cuCtxDestroy = &FakeDriver::ctxDestroy;
        DriverCalls::setForTests(&driver);
    }
    void TearDown() override { DriverCalls::setForTests(nullptr); }

    static int32_t countOf(int device)
    {
        std::lock_guard<std::mutex> lock(ContextCounts::instance().mutex());
        return ContextCounts::instance().count(device);
    }
    std::vector<std::string> names() const
    {
        std::vector<std::string> out;
        for (const auto& call : cuda.calls)
            out.push_back(call.name);
        return out;
    }

    FakeCudaRuntime cuda;
    DriverCalls driver;
};

using FirstForm = EqCudaContext<9u, 1248u, 12u, 640u, packer_cantor>;
using SecondForm = EqCudaContext<7u, 640u, 12u, 512u, packer_default>;

TEST_F(EqCudaContextOnFake, FirstContextConfiguresTheDeviceLaterOnesGetDriverContexts)
{
    {
        auto first = std::make_unique<FirstForm>(3);
        EXPECT_EQ(names(), (std::vector<std::string>{"setDevice", "deviceReset", "setDeviceFlags", "malloc"}));
        EXPECT_EQ(cuda.calls[0].value, 3);
        EXPECT_EQ(cuda.calls[2].value, 4) << "blocking synchronisation";
        EXPECT_EQ(cuda.calls[3].bytes, 482732128u);
        EXPECT_EQ(countOf(3), 1);

        cuda.calls.clear();
        auto second = std::make_unique<SecondForm>(3);
        EXPECT_EQ(FakeDriver::calls,
                  (std::vector<std::string>{"cuDeviceGet 3", "cuCtxCreate 4 3", "cuCtxPushCurrent"}));
        EXPECT_EQ(names(), (std::vector<std::string>{"malloc"}));
        EXPECT_EQ(cuda.calls[0].bytes, 880625760u);
        EXPECT_EQ(countOf(3), 2);

        cuda.calls.clear();
        first.reset();
        EXPECT_EQ(names(), (std::vector<std::string>{"free", "deviceReset"}));
        EXPECT_EQ(countOf(3), 0) << "the device was reset";
        second.reset();
        EXPECT_EQ(FakeDriver::calls.back(), "cuCtxDestroy");
        EXPECT_EQ(countOf(3), 0);
    }
    cuda.calls.clear();
    FirstForm again(3);
    EXPECT_EQ(names().front(), "setDevice") << "the next context is a first one again";
}

TEST_F(EqCudaContextOnFake, FailedSetUpReportsItsLineAndLeavesCountAndMutexAsBefore)
{
    struct Case
    {
        const char* call;
        std::string text;
    };
    const Case cases[] = {
        {"setDevice", "CUDA error 'fake error 7' in func 'EqCudaContext' line 1997"},
        {"deviceReset", "CUDA error 'fake error 7' in func 'EqCudaContext' line 1998"},
        {"setDeviceFlags", "CUDA error 'fake error 7' in func 'EqCudaContext' line 1999"},
        {"malloc", "CUDA: failed to alloc memory"},
    };
    for (const Case& c : cases) {
        cuda.failures = {{c.call, 7}};
        try {
            FirstForm context(1);
            ADD_FAILURE() << c.call;
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), c.text);
        }
        EXPECT_EQ(countOf(1), 0) << c.call;
    }

    // Driver calls of a second context.
    cuda.failures.clear();
    FirstForm first(1);
    for (int failing = 1; failing <= 3; ++failing) {
        FakeDriver::failing = failing;
        try {
            SecondForm context(1);
            ADD_FAILURE() << failing;
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()),
                      "CUDA error DRIVER: '101' in func 'EqCudaContext' line " + std::to_string(2043 + failing));
        }
        EXPECT_EQ(countOf(1), 1);
    }
    FakeDriver::failing = 0;
    cuda.failures = {{"malloc", 2}};
    FakeDriver::calls.clear();
    EXPECT_THROW(SecondForm(1), std::runtime_error);
    EXPECT_EQ(FakeDriver::calls.back(), "cuCtxDestroy") << "a driver context without its work area is given back";
    EXPECT_EQ(countOf(1), 1);
}

TEST_F(EqCudaContextOnFake, SolveSendsTheMidstateAndLaunchesTheChainOfEachForm)
{
    std::vector<char> header(140);
    for (size_t i = 0; i < header.size(); ++i)
        header[i] = static_cast<char>(i * 3);
    uint64_t midstate[8];
    Equihash::headerMidstate(reinterpret_cast<const uint8_t*>(header.data()), 140, midstate);

    struct Form
    {
        std::unique_ptr<IEqCudaContext> context;
        size_t midstateOffset, countersOffset, zeroed, solutionsOffset;
        std::vector<std::array<uint32_t, 4>> plan; // kernel, part, grid, block
    };
    using K = CudaKernel;
    auto kind = [](K k) { return static_cast<uint32_t>(k); };
    std::vector<Form> forms;
    forms.push_back({std::make_unique<FirstForm>(2),
                     482607104,
                     482607168,
                     124932,
                     482713664,
                     {{kind(K::EquihashFirst), 0, 8192, 128},
                      {kind(K::EquihashDigit), 1, 4096, 512},
                      {kind(K::EquihashDigit), 2, 2048, 640},
                      {kind(K::EquihashDigit), 3, 2048, 640},
                      {kind(K::EquihashDigit), 4, 2048, 640},
                      {kind(K::EquihashDigit), 5, 2048, 640},
                      {kind(K::EquihashDigit), 6, 2048, 512},
                      {kind(K::EquihashDigit), 7, 2048, 512},
                      {kind(K::EquihashDigit), 8, 2048, 512},
                      {kind(K::EquihashLast), 0, 4096, 128}}});
    forms.push_back({std::make_unique<SecondForm>(2),
                     880279552,
                     880279616,
                     346116,
                     880607296,
                     {{kind(K::EquihashFirst), 0, 8192, 128},
                      {kind(K::EquihashDigit), 1, 4096, 512},
                      {kind(K::EquihashDigit), 2, 8192, 512},
                      {kind(K::EquihashDigit), 3, 8192, 512},
                      {kind(K::EquihashDigit), 4, 8192, 512},
                      {kind(K::EquihashDigit), 5, 8192, 512},
                      {kind(K::EquihashDigit), 6, 8192, 128},
                      {kind(K::EquihashDigit), 7, 8192, 128},
                      {kind(K::EquihashDigit), 8, 8192, 128},
                      {kind(K::EquihashLast), 0, 4096, 128}}});
    for (size_t f = 0; f < forms.size(); ++f) {
        Form& form = forms[f];
        cuda.calls.clear();
        std::vector<EqCudaSolution> out;
        form.context->solve(header.data(), 140, out);
        EXPECT_TRUE(out.empty()) << "nothing read back from the fake";

        const auto copies = cuda.callsNamed("memcpyToDevice");
        ASSERT_EQ(copies.size(), 1u);
        EXPECT_EQ(copies[0].bytes, 64u);
        const auto zeroing = cuda.callsNamed("memset");
        ASSERT_EQ(zeroing.size(), 1u);
        EXPECT_EQ(zeroing[0].bytes, form.zeroed);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(zeroing[0].pointer) - reinterpret_cast<uintptr_t>(copies[0].pointer),
                  form.countersOffset - form.midstateOffset);
        const auto reads = cuda.callsNamed("memcpyToHost");
        ASSERT_EQ(reads.size(), 1u);
        EXPECT_EQ(reads[0].bytes, kSolutionAreaBytes);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(reads[0].pointer) - reinterpret_cast<uintptr_t>(copies[0].pointer),
                  form.solutionsOffset - form.midstateOffset);

        std::vector<std::array<uint32_t, 4>> plan;
        for (const auto& l : cuda.launches()) {
            plan.push_back({kind(l.kernel), static_cast<uint32_t>(l.part), l.grid, l.block});
            EXPECT_EQ(l.algorithm, static_cast<int32_t>(f));
            EXPECT_EQ(reinterpret_cast<uintptr_t>(l.buffers[0]) + form.midstateOffset,
                      reinterpret_cast<uintptr_t>(copies[0].pointer));
        }
        EXPECT_EQ(plan, form.plan) << "form " << f;
    }

    // Failed transfers name their line.
    const std::pair<const char*, int> failing[] = {{"memcpyToDevice", 2077}, {"memset", 2079}, {"memcpyToHost", 2103}};
    for (const auto& [call, line] : failing) {
        cuda.failures = {{call, 9}};
        std::vector<EqCudaSolution> out;
        try {
            forms[0].context->solve(header.data(), 140, out);
            ADD_FAILURE() << call;
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), "CUDA error 'fake error 9' in func 'solve' line " + std::to_string(line));
        }
    }
    cuda.failures.clear();
}

#ifdef ORVANTA_HAVE_CUDA
TEST(EqCudaContext, ConstructionWithoutADeviceFailsAndLeavesTheMutexFree)
{
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            EqCudaContext<9u, 1248u, 12u, 640u, packer_cantor> context(0);
            GTEST_SKIP() << "a CUDA device is present";
        } catch (const std::runtime_error& e) {
            const std::string text = e.what();
            EXPECT_EQ(text.rfind("CUDA error '", 0), 0u) << text;
            EXPECT_NE(text.find("' in func 'EqCudaContext' line 1997"), std::string::npos) << text;
        }
        std::unique_lock<std::mutex> lock(ContextCounts::instance().mutex(), std::try_to_lock);
        EXPECT_TRUE(lock.owns_lock()) << "attempt " << attempt;
        if (lock.owns_lock()) {
            EXPECT_EQ(ContextCounts::instance().count(0), 0);
        }
    }
    // An index past the count table is refused, and the table is not touched.
    EXPECT_THROW((EqCudaContext<7u, 640u, 12u, 512u, packer_default>(8)), std::runtime_error);
    EXPECT_THROW((EqCudaContext<7u, 640u, 12u, 512u, packer_default>(-1)), std::runtime_error);
    std::unique_lock<std::mutex> lock(ContextCounts::instance().mutex(), std::try_to_lock);
    EXPECT_TRUE(lock.owns_lock());
}
#endif

} // namespace
