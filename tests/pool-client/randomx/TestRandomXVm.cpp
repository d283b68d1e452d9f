// The RandomX machines through the programming interface: the published hashes with every
// light-mode machine (interpreted and compiled, software and hardware AES), agreement of the
// forms on other inputs, full-mode machines over a patterned stand-in for the dataset, the
// compiled dataset-initialisation routine, machine creation and the caller's rounding mode.
// No test builds the 2 GiB dataset: light mode computes every item it reads from the cache.

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>
#include <xmmintrin.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <typeinfo>
#include <vector>

#include "RandomXVectors.h"
#include "hash/CpuFeatures.h"
#include "randomx/compiled_vm.h"
#include "randomx/configuration.h"
#include "randomx/dataset.h"
#include "randomx/interpreted_vm.h"
#include "randomx/randomx.h"

namespace {

using RandomXVectors::Bytes;

// Caches are built once per executable (Argon2d over 256 MiB takes seconds). "test key 000"
// gets a compiling cache and every other key an interpreting one, so both build paths serve.
randomx_cache* sharedCache(const std::string& key)
{
    struct Caches
    {
        ~Caches()
        {
            for (auto& entry : byKey)
                randomx_cache_destroy(entry.second);
        }
        std::map<std::string, randomx_cache*> byKey;
    };
    static Caches caches;
    auto found = caches.byKey.find(key);
    if (found != caches.byKey.end())
        return found->second;
    randomx::applyConfigRandomX();
    const int32_t flags = key == "test key 000" ? RANDOMX_JIT : 0;
    randomx_cache* cache = randomx_cache_create(flags);
    if (!cache)
        throw std::runtime_error("no cache");
    randomx_cache_init(cache, key.data(), key.size());
    caches.byKey[key] = cache;
    return cache;
}

// A 64-byte aligned scratchpad for one machine.
struct Scratchpad
{
    Scratchpad()
        : memory(static_cast<uint8_t*>(std::aligned_alloc(64, randomx::currentConfig.ScratchpadL3)))
    {
    }
    ~Scratchpad() { std::free(memory); }
    uint8_t* memory;
};

using Machine = std::unique_ptr<randomx_vm, decltype(&randomx_vm_destroy)>;

Machine makeMachine(int32_t flags, randomx_cache* cache, randomx_dataset* dataset, Scratchpad& pad)
{
    return Machine(randomx_vm_create(flags, cache, dataset, pad.memory), randomx_vm_destroy);
}

std::string hashHex(randomx_vm* machine, const Bytes& input)
{
    uint8_t out[32];
    randomx_hash(machine, input.data(), input.size(), out);
    return RandomXVectors::toHex(out, sizeof(out));
}

struct Form
{
    const char* name;
    int32_t flags;
};

// The machine forms of one memory mode that this processor can run.
std::vector<Form> forms(int32_t memoryFlag)
{
    std::vector<Form> all = {
        {"interpreted, software AES", memoryFlag},
        {"interpreted, hardware AES", memoryFlag | RANDOMX_HARD_AES},
        {"compiled, software AES", memoryFlag | RANDOMX_JIT},
        {"compiled, hardware AES", memoryFlag | RANDOMX_JIT | RANDOMX_HARD_AES},
    };
    if (!CpuFeatures::host().hasHardwareAes())
        all.erase(std::remove_if(all.begin(), all.end(), [](const Form& f) { return f.flags & RANDOMX_HARD_AES; }),
                  all.end());
    return all;
}

// 2080 MiB of address space in which every period of P bytes maps the same random bytes: a
// full-mode machine reads distinct data from nearly every address, yet it costs P of memory.
// P is no power of two, so a wrong high address bit shows too.
class PatternedDataset
{
public:
    static constexpr size_t Period = (16 << 20) + 4096;

    PatternedDataset()
    {
        const int fd = memfd_create("randomx-test-dataset", 0);
        if (fd < 0 || ftruncate(fd, Period) != 0)
            throw std::runtime_error("memfd");
        void* base = mmap(nullptr, RandomXDatasetSize, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (base == MAP_FAILED)
            throw std::runtime_error("mmap");
        record.memory = static_cast<uint8_t*>(base);
        for (size_t offset = 0; offset < RandomXDatasetSize; offset += Period) {
            const size_t length = std::min(Period, RandomXDatasetSize - offset);
            if (mmap(record.memory + offset, length, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED, fd, 0)
                == MAP_FAILED)
                throw std::runtime_error("mmap");
        }
        close(fd);
        std::mt19937_64 rng(42);
        for (size_t i = 0; i < Period; i += 8) {
            const uint64_t word = rng();
            std::memcpy(record.memory + i, &word, 8);
        }
    }
    ~PatternedDataset() { munmap(record.memory, RandomXDatasetSize); }

    randomx_dataset record;
};

class RandomXVm : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { randomx::applyConfigRandomX(); }
};

// The published hashes with every light-mode form; the "test key 000" inputs back to back in one
// machine, and with the caller's thread rounding toward zero, which the hash must neither see
// nor keep.
TEST_F(RandomXVm, KnownHashesInLightMode)
{
    const auto cases = RandomXVectors::read("randomx.txt", "HASH");
    constexpr unsigned int callerMxcsr = 0x7F80;
    for (const Form& form : forms(0)) {
        SCOPED_TRACE(form.name);
        struct KeyMachine
        {
            Scratchpad pad;
            Machine machine{nullptr, randomx_vm_destroy};
        };
        std::map<std::string, KeyMachine> machines;
        for (const auto& c : cases) {
            const Bytes keyBytes = RandomXVectors::fromText(c[0]);
            const std::string key(keyBytes.begin(), keyBytes.end());
            KeyMachine& entry = machines[key];
            if (!entry.machine)
                entry.machine = makeMachine(form.flags, sharedCache(key), nullptr, entry.pad);
            randomx_vm* machine = entry.machine.get();
            ASSERT_NE(nullptr, machine);
            const unsigned int saved = _mm_getcsr();
            _mm_setcsr(callerMxcsr);
            const std::string hash = hashHex(machine, RandomXVectors::fromText(c[1]));
            const unsigned int after = _mm_getcsr();
            _mm_setcsr(saved);
            EXPECT_EQ(c[2], hash) << c[0] << " " << c[1];
            EXPECT_EQ(callerMxcsr, after) << c[0] << " " << c[1];
        }
    }
}

// Random inputs of several lengths, each hashed by every form of a memory mode.
void expectFormsAgree(int32_t memoryFlag, randomx_dataset* dataset)
{
    std::mt19937 rng(1234);
    std::vector<Bytes> inputs;
    for (const size_t size : {0, 76, 300}) {
        Bytes input(size);
        for (auto& b : input)
            b = static_cast<uint8_t>(rng());
        inputs.push_back(input);
    }
    std::vector<std::string> reference;
    for (const Form& form : forms(memoryFlag)) {
        SCOPED_TRACE(form.name);
        Scratchpad pad;
        Machine machine = makeMachine(form.flags, sharedCache("test key 000"), dataset, pad);
        ASSERT_NE(nullptr, machine);
        for (size_t i = 0; i < inputs.size(); ++i) {
            const std::string hash = hashHex(machine.get(), inputs[i]);
            if (reference.size() <= i)
                reference.push_back(hash);
            EXPECT_EQ(reference[i], hash) << "input " << i;
        }
    }
}

TEST_F(RandomXVm, LightFormsAgreeOnRandomInputs)
{
    expectFormsAgree(0, nullptr);
}

TEST_F(RandomXVm, FullFormsAgreeOnRandomInputs)
{
    PatternedDataset dataset;
    expectFormsAgree(RANDOMX_FULL_MEM, &dataset.record);
}

// The compiling cache's dataset-initialisation code gives the published items and the same
// items as the interpreted computation, up to the last item; an empty range writes nothing.
TEST_F(RandomXVm, CompiledDatasetInitialisation)
{
    randomx_cache* cache = sharedCache("test key 000");
    ASSERT_NE(nullptr, cache->jit) << "the first shared cache is the compiling one";
    EXPECT_LT(cache->jit->getCodeOffset(), randomx::X86Jit::CodeSize - 128)
        << "superscalar hash ends before the epilogue";

    for (const auto& c : RandomXVectors::read("randomx.txt", "DATASET")) {
        const uint32_t item = static_cast<uint32_t>(std::stoul(c[1]));
        alignas(64) uint8_t out[64];
        cache->datasetInit(cache, out, item, item + 1);
        uint64_t first;
        std::memcpy(&first, out, 8);
        EXPECT_EQ(std::stoull(c[2], nullptr, 0), first) << "item " << item;
    }

    const uint32_t items = randomx_dataset_items();
    ASSERT_EQ(34078719u, items);
    for (const uint32_t start : {0u, 12345u, items - 40}) {
        std::vector<uint8_t> compiled(40 * 64, 0xEE);
        std::vector<uint8_t> interpreted(40 * 64);
        cache->datasetInit(cache, compiled.data(), start, start + 40);
        randomx::computeDatasetItems(cache, interpreted.data(), start, start + 40);
        EXPECT_EQ(interpreted, compiled) << "items from " << start;
    }

    std::vector<uint8_t> untouched(64, 0xEE);
    cache->datasetInit(cache, untouched.data(), 7, 7);
    cache->datasetInit(cache, untouched.data(), 8, 7);
    EXPECT_EQ(std::vector<uint8_t>(64, 0xEE), untouched);

    // Through the programming interface, into the last item of a dataset-sized address range.
    PatternedDataset dataset;
    randomx_dataset_fill(&dataset.record, cache, items - 1, 1);
    alignas(64) uint8_t expected[64];
    randomx::computeDatasetItem(cache, expected, items - 1);
    EXPECT_EQ(0,
              std::memcmp(expected,
                          static_cast<uint8_t*>(randomx_dataset_memory(&dataset.record)) + uint64_t(items - 1) * 64,
                          64));
}

TEST_F(RandomXVm, MachineClassFollowsTheFlags)
{
    randomx_cache* cache = sharedCache("test key 000");
    PatternedDataset dataset;
    Scratchpad pad;
    struct Case
    {
        int32_t flags;
        bool withCache, withDataset;
        const std::type_info* type; // null: creation fails
    };
    const Case cases[] = {
        {0, true, false, &typeid(randomx::InterpretedLightVm<true>)},
        {1, true, false, &typeid(randomx::InterpretedLightVm<true>)},
        {2, true, false, &typeid(randomx::InterpretedLightVm<false>)},
        {4, false, true, &typeid(randomx::InterpretedVm<true>)},
        {6, false, true, &typeid(randomx::InterpretedVm<false>)},
        {8, true, false, &typeid(randomx::CompiledLightVm<true>)},
        {10, true, false, &typeid(randomx::CompiledLightVm<false>)},
        {12, false, true, &typeid(randomx::CompiledVm<true>)},
        {14, false, true, &typeid(randomx::CompiledVm<false>)},
        {15, true, true, &typeid(randomx::CompiledVm<false>)},
        {RANDOMX_FULL_MEM, true, false, nullptr},
        {RANDOMX_FULL_MEM | RANDOMX_JIT, true, false, nullptr},
        {0, false, true, nullptr},
        {RANDOMX_JIT, false, false, nullptr},
    };
    for (const Case& c : cases) {
        Machine machine =
            makeMachine(c.flags, c.withCache ? cache : nullptr, c.withDataset ? &dataset.record : nullptr, pad);
        if (c.type == nullptr) {
            EXPECT_EQ(nullptr, machine.get()) << "flags " << c.flags;
        } else {
            ASSERT_NE(nullptr, machine.get()) << "flags " << c.flags;
            const randomx_vm& created = *machine;
            EXPECT_EQ(*c.type, typeid(created)) << "flags " << c.flags;
        }
    }
    randomx_vm_destroy(nullptr);
}

} // namespace
