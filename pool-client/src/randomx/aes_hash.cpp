// Software forms of the RandomX AES functions and the published constants they share with the
// hardware forms.

#include "randomx/aes_hash.h"

#include <cstring>

#include "randomx/configuration.h"
#include "randomx/soft_aes.h"

namespace randomx {

const uint8_t aesHash1RState[4][16] = {
    {0x0d, 0x2c, 0xb5, 0x92, 0xde, 0x56, 0xa8, 0x9f, 0x47, 0xdb, 0x82, 0xcc, 0xad, 0x3a, 0x98, 0xd7},
    {0x6e, 0x99, 0x8d, 0x33, 0x98, 0xb7, 0xc7, 0x15, 0x5a, 0x12, 0x9e, 0xf5, 0x57, 0x80, 0xe7, 0xac},
    {0x17, 0x00, 0x77, 0x6a, 0xd0, 0xc7, 0x62, 0xae, 0x6b, 0x50, 0x79, 0x50, 0xe4, 0x7c, 0xa0, 0xe8},
    {0x0c, 0x24, 0x0a, 0x63, 0x8d, 0x82, 0xad, 0x07, 0x05, 0x00, 0xa1, 0x79, 0x48, 0x49, 0x99, 0x7e},
};

const uint8_t aesHash1RFinalKeys[2][16] = {
    {0x89, 0x83, 0xfa, 0xf6, 0x9f, 0x94, 0x24, 0x8b, 0xbf, 0x56, 0xdc, 0x90, 0x01, 0x02, 0x89, 0x06},
    {0xd1, 0x63, 0xb2, 0x61, 0x3c, 0xe0, 0xf4, 0x51, 0xc6, 0x43, 0x10, 0xee, 0x9b, 0xf9, 0x18, 0xed},
};

const uint8_t aesGenerator1RKeys[4][16] = {
    {0x53, 0xa5, 0xac, 0x6d, 0x09, 0x66, 0x71, 0x62, 0x2b, 0x55, 0xb5, 0xdb, 0x17, 0x49, 0xf4, 0xb4},
    {0x07, 0xaf, 0x7c, 0x6d, 0x0d, 0x71, 0x6a, 0x84, 0x78, 0xd3, 0x25, 0x17, 0x4e, 0xdc, 0xa1, 0x0d},
    {0xf1, 0x62, 0x12, 0x3f, 0xc6, 0x7e, 0x94, 0x9f, 0x4f, 0x79, 0xc0, 0xf4, 0x45, 0xe3, 0x20, 0x3e},
    {0x35, 0x81, 0xef, 0x6a, 0x7c, 0x31, 0xba, 0xb1, 0x88, 0x4c, 0x31, 0x16, 0x54, 0x91, 0x16, 0x49},
};

} // namespace randomx

namespace {

using randomx::AesLane;
using randomx::softAesDecrypt;
using randomx::softAesEncrypt;

AesLane load(const void* p)
{
    AesLane lane;
    std::memcpy(lane.w, p, 16);
    return lane;
}

void store(void* p, const AesLane& lane)
{
    std::memcpy(p, lane.w, 16);
}

} // namespace

template <> void hashAes1Rx4<true>(const void* input, size_t inputSize, void* hash)
{
    const uint8_t* in = static_cast<const uint8_t*>(input);
    const uint8_t* end = in + inputSize;
    AesLane s[4];
    for (int i = 0; i < 4; ++i)
        s[i] = load(randomx::aesHash1RState[i]);

    for (; in < end; in += 64) {
        s[0] = softAesEncrypt(s[0], load(in));
        s[1] = softAesDecrypt(s[1], load(in + 16));
        s[2] = softAesEncrypt(s[2], load(in + 32));
        s[3] = softAesDecrypt(s[3], load(in + 48));
    }

    for (const auto& k : randomx::aesHash1RFinalKeys) {
        const AesLane key = load(k);
        s[0] = softAesEncrypt(s[0], key);
        s[1] = softAesDecrypt(s[1], key);
        s[2] = softAesEncrypt(s[2], key);
        s[3] = softAesDecrypt(s[3], key);
    }

    uint8_t* out = static_cast<uint8_t*>(hash);
    for (int i = 0; i < 4; ++i)
        store(out + 16 * i, s[i]);
}

template <> void fillAes1Rx4<true>(void* state, size_t outputSize, void* buffer)
{
    uint8_t* st = static_cast<uint8_t*>(state);
    uint8_t* out = static_cast<uint8_t*>(buffer);
    uint8_t* end = out + outputSize;
    AesLane key[4];
    AesLane s[4];
    for (int i = 0; i < 4; ++i) {
        key[i] = load(randomx::aesGenerator1RKeys[i]);
        s[i] = load(st + 16 * i);
    }

    for (; out < end; out += 64) {
        s[0] = softAesDecrypt(s[0], key[0]);
        s[1] = softAesEncrypt(s[1], key[1]);
        s[2] = softAesDecrypt(s[2], key[2]);
        s[3] = softAesEncrypt(s[3], key[3]);
        for (int i = 0; i < 4; ++i)
            store(out + 16 * i, s[i]);
    }

    for (int i = 0; i < 4; ++i)
        store(st + 16 * i, s[i]);
}

template <> void fillAes4Rx4<true>(void* state, size_t outputSize, void* buffer)
{
    const uint8_t* st = static_cast<const uint8_t*>(state);
    uint8_t* out = static_cast<uint8_t*>(buffer);
    uint8_t* end = out + outputSize;
    AesLane key[8];
    AesLane s[4];
    for (int i = 0; i < 8; ++i)
        key[i] = load(randomx::currentConfig.AesGeneratorKeys[i]);
    for (int i = 0; i < 4; ++i)
        s[i] = load(st + 16 * i);

    for (; out < end; out += 64) {
        for (int round = 0; round < 4; ++round) {
            s[0] = softAesDecrypt(s[0], key[round]);
            s[1] = softAesEncrypt(s[1], key[round]);
            s[2] = softAesDecrypt(s[2], key[round + 4]);
            s[3] = softAesEncrypt(s[3], key[round + 4]);
        }
        for (int i = 0; i < 4; ++i)
            store(out + 16 * i, s[i]);
    }
}
