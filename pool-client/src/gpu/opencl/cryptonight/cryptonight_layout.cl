// Scratchpad layout shared by the CryptoNight and CryptonightR programs: line x of the work
// item's scratchpad for hash g (relative to the round's first nonce), by STRIDED_INDEX.

#define LINES_PER_HASH (MEMORY / 16)

#if STRIDED_INDEX == 0
#define SCRATCHPAD_BASE const ulong base = g * LINES_PER_HASH
#define LINE(x) (base + (x))
#elif STRIDED_INDEX == 1
#define SCRATCHPAD_BASE const ulong base = g
#define LINE(x) (base + (ulong)(x) * Threads)
#else
#define SCRATCHPAD_BASE                                                                            \
    const ulong base = (ulong)get_group_id(0) * LINES_PER_HASH * WORKSIZE                          \
        + (ulong)MEM_CHUNK_EXPONENT * get_local_id(0)
#define LINE(x)                                                                                    \
    (base + ((x) % MEM_CHUNK_EXPONENT) + (ulong)((x) / MEM_CHUNK_EXPONENT) * (WORKSIZE * MEM_CHUNK_EXPONENT))
#endif
