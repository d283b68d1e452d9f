#include "randomx/dataset.h"

#include <cstring>

#include "randomx/allocation.h"
#include "randomx/argon2.h"
#include "randomx/arithmetic.h"
#include "randomx/blake2_stream.h"
#include "randomx/configuration.h"
#include "randomx/x86_jit.h"

namespace randomx {

namespace {

constexpr uint64_t superscalarMul0 = 6364136223846793005ULL;
constexpr uint64_t superscalarAdd[7] = {
    9298411001130361340ULL,  12065312585734608966ULL, 9306329213124626780ULL, 5281919268842080866ULL,
    10536153434571861004ULL, 3398623926847679864ULL,  9549104520008361294ULL,
};

} // namespace

void fillCache(randomx_cache* cache, const void* key, size_t keySize)
{
    Argon2Input input{};
    input.passes = currentConfig.ArgonIterations;
    input.memoryKiB = currentConfig.ArgonMemory;
    input.lanes = currentConfig.ArgonLanes;
    input.tagLength = 0;
    input.password = key;
    input.passwordSize = keySize;
    input.salt = currentConfig.ArgonSalt;
    input.saltSize = std::strlen(currentConfig.ArgonSalt);
    cache->complete = argon2dFill(cache->memory, input, cache->proceed);
    if (!cache->complete)
        return;

    cache->reciprocalCache.clear();
    Blake2Stream stream(key, keySize, 0);
    for (uint32_t i = 0; i < currentConfig.CacheAccesses; ++i) {
        SuperscalarProgram& program = cache->programs[i];
        buildSuperscalarProgram(program, stream);
        // Dataset items then multiply by a table entry instead of dividing.
        for (uint32_t j = 0; j < program.size; ++j) {
            Instruction& instr = program.instructions[j];
            if (instr.opcode == static_cast<uint8_t>(SuperscalarInstructionType::IMUL_RCP)) {
                const auto index = static_cast<uint32_t>(cache->reciprocalCache.size());
                cache->reciprocalCache.push_back(reciprocal(instr.imm32));
                instr.imm32 = index;
            }
        }
    }
}

void fillCacheCompiled(randomx_cache* cache, const void* key, size_t keySize)
{
    fillCache(cache, key, keySize);
    if (!cache->complete)
        return;
    cache->jit->generateSuperscalarHash(cache->programs, cache->reciprocalCache);
    cache->jit->generateDatasetInitCode();
}

void releaseCache(randomx_cache* cache)
{
    alignedFree(cache->memory, RandomXCacheSize);
    delete cache->jit;
    cache->jit = nullptr;
}

void releaseCacheLargePages(randomx_cache* cache)
{
    freePages(cache->memory, RandomXCacheSize);
    delete cache->jit;
    cache->jit = nullptr;
}

void releaseCacheTransparentPages(randomx_cache* cache)
{
    freeTransparentPages(cache->memory, RandomXCacheSize);
    delete cache->jit;
    cache->jit = nullptr;
}

void computeDatasetItem(randomx_cache* cache, uint8_t* out, uint64_t itemNumber)
{
    const uint32_t cacheLineMask = currentConfig.ArgonMemory * 1024 / 64 - 1;
    const uint64_t* reciprocals = cache->reciprocalCache.data();

    uint64_t r[8];
    r[0] = (itemNumber + 1) * superscalarMul0;
    for (int i = 0; i < 7; ++i) {
        r[i + 1] = r[0] ^ superscalarAdd[i];
    }
    uint64_t selector = itemNumber;
    for (uint32_t i = 0; i < currentConfig.CacheAccesses; ++i) {
        const uint8_t* line = cache->memory + 64 * (selector & cacheLineMask);
        __builtin_prefetch(line, 0, 0);
        const SuperscalarProgram& program = cache->programs[i];
        runSuperscalarProgram(r, program, reciprocals);
        for (int q = 0; q < 8; ++q) {
            uint64_t word;
            std::memcpy(&word, line + 8 * q, 8);
            r[q] ^= word;
        }
        selector = r[program.addressRegister];
    }
    std::memcpy(out, r, sizeof(r));
}

void computeDatasetItems(randomx_cache* cache, uint8_t* out, uint32_t firstItem, uint32_t endItem)
{
    for (uint32_t item = firstItem; item < endItem; ++item, out += 64) {
        computeDatasetItem(cache, out, item);
    }
}

} // namespace randomx
