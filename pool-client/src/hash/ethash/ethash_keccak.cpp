#include "hash/ethash/ethash_keccak.h"

#include "hash/keccak.h"

void ethash_keccak_permute(uint64_t state[25])
{
    keccakf(state, 24);
}

ethash_hash256 ethash_keccak_hash256(const uint8_t* data, size_t size)
{
    ethash_hash256 out;
    keccak(data, static_cast<int>(size), out.bytes, 32);
    return out;
}

ethash_hash512 ethash_keccak_hash512(const uint8_t* data, size_t size)
{
    ethash_hash512 out;
    keccak512(data, size, out.bytes);
    return out;
}

ethash_hash256 ethash_keccak_hash256(const ethash_hash256& input)
{
    uint64_t state[25] = {};
    for (int i = 0; i < 4; ++i)
        state[i] = input.words64[i];
    state[4] = 0x01; // pad byte right behind the 32 input bytes
    state[16] = 0x8000000000000000ULL; // last byte of the 136-byte block
    ethash_keccak_permute(state);
    ethash_hash256 out;
    for (int i = 0; i < 4; ++i)
        out.words64[i] = state[i];
    return out;
}

ethash_hash512 ethash_keccak_hash512(const ethash_hash512& input)
{
    uint64_t state[25] = {};
    for (int i = 0; i < 8; ++i)
        state[i] = input.words64[i];
    state[8] = 0x8000000000000001ULL; // 0x01 at byte 64 and 0x80 at byte 71 close the 72-byte block
    ethash_keccak_permute(state);
    ethash_hash512 out;
    for (int i = 0; i < 8; ++i)
        out.words64[i] = state[i];
    return out;
}
