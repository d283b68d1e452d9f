// BLAKE2b-512 and Keccak-256 against OpenSSL's BLAKE2b-512 and SHA3-256 (same permutation and
// rate as Keccak-256, only the padding differs) on 64 bytes, 1 KiB and 16 KiB. Each benchmark
// times both sides in alternating batches, so load from other programs hits both alike;
// "ratio" is OpenSSL's time over ours (above 1: ours is faster).

#include <benchmark/benchmark.h>

#include <openssl/evp.h>

#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "hash/CpuFeatures.h"
#include "hash/blake2b.h"
#include "hash/keccak.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kBatch = 64;

class OpenSslDigest
{
public:
    explicit OpenSslDigest(const char* name)
        : m_md(EVP_MD_fetch(nullptr, name, nullptr))
        , m_ctx(EVP_MD_CTX_new())
    {
        if (m_md == nullptr || m_ctx == nullptr)
            throw std::runtime_error("OpenSSL lacks a digest");
    }
    ~OpenSslDigest()
    {
        EVP_MD_CTX_free(m_ctx);
        EVP_MD_free(m_md);
    }
    OpenSslDigest(const OpenSslDigest&) = delete;
    OpenSslDigest& operator=(const OpenSslDigest&) = delete;

    void hash(const uint8_t* in, size_t size, uint8_t* out)
    {
        unsigned int length = 0;
        EVP_DigestInit_ex2(m_ctx, m_md, nullptr);
        EVP_DigestUpdate(m_ctx, in, size);
        EVP_DigestFinal_ex(m_ctx, out, &length);
    }

private:
    EVP_MD* m_md;
    EVP_MD_CTX* m_ctx;
};

template <blake2b_compress_fn Compress> void ourBlake2b(const uint8_t* in, size_t size, uint8_t* out)
{
    blake2b_small_state state;
    blake2b_init(&state, 64);
    blake2b_update(&state, in, size, Compress);
    blake2b_final(&state, out, 64, Compress);
}

void ourKeccak256(const uint8_t* in, size_t size, uint8_t* out)
{
    keccak(in, static_cast<int>(size), out, 32);
}

template <class Fn> double timeBatch(Fn&& fn)
{
    const auto start = Clock::now();
    for (int i = 0; i < kBatch; ++i)
        fn();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void compare(benchmark::State& state, void (*ours)(const uint8_t*, size_t, uint8_t*), const char* theirs)
{
    const auto size = static_cast<size_t>(state.range(0));
    std::vector<uint8_t> input(size);
    for (size_t i = 0; i < size; ++i)
        input[i] = static_cast<uint8_t>(i * 131 + 7);
    OpenSslDigest openssl(theirs);
    uint8_t out[64];

    double ourTime = 0;
    double theirTime = 0;
    for (auto _ : state) {
        const double mine = timeBatch([&] {
            ours(input.data(), size, out);
            benchmark::DoNotOptimize(out);
        });
        theirTime += timeBatch([&] {
            openssl.hash(input.data(), size, out);
            benchmark::DoNotOptimize(out);
        });
        ourTime += mine;
        state.SetIterationTime(mine);
    }
    const double bytes = static_cast<double>(size) * kBatch * static_cast<double>(state.iterations());
    state.counters["ours_MB/s"] = bytes / ourTime / 1e6;
    state.counters["openssl_MB/s"] = bytes / theirTime / 1e6;
    state.counters["ratio"] = theirTime / ourTime;
}

void BM_Blake2b512(benchmark::State& state)
{
    compare(state, ourBlake2b<blake2b_compress>, "BLAKE2B-512");
}
// Each processor form on its own, to see which one the run-time choice should take.
void BM_Blake2b512_Sse41(benchmark::State& state)
{
    if (!CpuFeatures::host().hasSse41())
        return state.SkipWithError("no SSE4.1 on this processor");
    compare(state, ourBlake2b<blake2b_compress_sse41>, "BLAKE2B-512");
}
void BM_Blake2b512_Avx2(benchmark::State& state)
{
    if (!CpuFeatures::host().hasAvx2())
        return state.SkipWithError("no AVX2 on this processor");
    compare(state, ourBlake2b<blake2b_compress_avx2>, "BLAKE2B-512");
}
void BM_Blake2b512_Avx512(benchmark::State& state)
{
    if (!CpuFeatures::host().hasAvx512())
        return state.SkipWithError("no AVX-512 on this processor");
    compare(state, ourBlake2b<blake2b_compress_avx512>, "BLAKE2B-512");
}
void BM_Keccak256(benchmark::State& state)
{
    compare(state, ourKeccak256, "SHA3-256");
}

} // namespace

BENCHMARK(BM_Blake2b512)->Arg(64)->Arg(1024)->Arg(16384)->UseManualTime()->MinTime(0.5);
BENCHMARK(BM_Blake2b512_Sse41)->Arg(1024)->Arg(16384)->UseManualTime()->MinTime(0.5);
BENCHMARK(BM_Blake2b512_Avx2)->Arg(1024)->Arg(16384)->UseManualTime()->MinTime(0.5);
BENCHMARK(BM_Blake2b512_Avx512)->Arg(1024)->Arg(16384)->UseManualTime()->MinTime(0.5);
BENCHMARK(BM_Keccak256)->Arg(64)->Arg(1024)->Arg(16384)->UseManualTime()->MinTime(0.5);

BENCHMARK_MAIN();
