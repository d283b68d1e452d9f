#pragma once

#include <cstddef>
#include <cstdint>

// The three AES functions of the RandomX hash over a 64-byte state of four 16-byte lanes.
// softAes = true: table look-ups; false: the processor's AES instructions. State and buffers
// are 16-byte aligned, sizes whole multiples of 64 bytes.

// AesHash1R: a 64-byte fingerprint of the input.
template <bool softAes> void hashAes1Rx4(const void* input, size_t inputSize, void* hash);

// AesGenerator1R: fills the buffer from the state and writes the final state back.
template <bool softAes> void fillAes1Rx4(void* state, size_t outputSize, void* buffer);

// AesGenerator4R with the generator keys of the parameter set in force; the state is left as is.
template <bool softAes> void fillAes4Rx4(void* state, size_t outputSize, void* buffer);

template <> void hashAes1Rx4<true>(const void* input, size_t inputSize, void* hash);
template <> void hashAes1Rx4<false>(const void* input, size_t inputSize, void* hash);
template <> void fillAes1Rx4<true>(void* state, size_t outputSize, void* buffer);
template <> void fillAes1Rx4<false>(void* state, size_t outputSize, void* buffer);
template <> void fillAes4Rx4<true>(void* state, size_t outputSize, void* buffer);
template <> void fillAes4Rx4<false>(void* state, size_t outputSize, void* buffer);

namespace randomx {

// Published constants of the three functions, each 16 bytes, byte 0 first.
extern const uint8_t aesHash1RState[4][16];
extern const uint8_t aesHash1RFinalKeys[2][16];
extern const uint8_t aesGenerator1RKeys[4][16];

} // namespace randomx
