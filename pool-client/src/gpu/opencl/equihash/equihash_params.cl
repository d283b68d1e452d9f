// Equihash (200,9) on OpenCL devices: sizes shared by the kernels and their buffers.

#define PARAM_N 200
#define PARAM_K 9
#define COLLISION_BITS (PARAM_N / (PARAM_K + 1))   // 20 bits collide per round
#define NR_INPUTS (1u << (COLLISION_BITS + 1))      // 2^21 hashes
#define SOL_SIZE (1u << PARAM_K)                    // 512 indices per solution

// Hash tables: 4,096 rows of 688 slots (and 64 more of slack, never filled). A row holds the
// entries whose next 12 collision bits equal its number; the other 8 bits are matched within it.
#define NR_ROWS_LOG 12
#define NR_ROWS (1u << NR_ROWS_LOG)
#define NR_SLOTS 688u
#define ROW_SLOTS (NR_SLOTS + 64u)
#define BIN_BITS (COLLISION_BITS - NR_ROWS_LOG)     // 8
#define NR_BINS (1u << BIN_BITS)
#define NO_SLOT 0xffffffffu

// Row counters: three 10-bit counts to a 32-bit word.
#define ROW_COUNTER_BITS 10u
#define ROW_COUNTER_MASK 0x3ffu
#define ROWS_PER_WORD 3u
#define ROW_COUNTER_WORDS ((NR_ROWS + ROWS_PER_WORD - 1) / ROWS_PER_WORD)   // 1,366

// Slot lengths in bytes: rounds 0 to 5, rounds 6 and 7, round 8.
#define SLOT_LEN_WIDE 32u
#define SLOT_LEN_MID 16u
#define SLOT_LEN_NARROW 8u

#define LOCAL_WORK_SIZE 256
#define INIT_HT_WORK_SIZE 1536

#define MAX_SOLS 11
#define MAX_POTENTIAL_SOLS 4096u

// A slot: word 0 is the reference (the input index in round 0; row << 20 | slot a << 10 | slot b
// into the previous round's table otherwise), then the hash bytes the later rounds still need.
#define REF_ROW_SHIFT 20
#define REF_SLOT_BITS 10
#define REF_SLOT_MASK 0x3ffu

typedef struct {
    uint nr;                         // solutions found (may exceed MAX_SOLS)
    uint likely_invalids;            // candidates dropped for a repeated index
    uchar valid[MAX_SOLS];
    uchar pad;
    uint values[MAX_SOLS][SOL_SIZE]; // indices in tree order
} sols_t;

typedef struct {
    uint nr;
    uint values[MAX_POTENTIAL_SOLS][2]; // the two round-8 entries, each row << 10 | slot
} potential_sols_t;
