// Ethash on OpenCL: "GenerateDAG" fills the dataset from the light cache, "search" hashes one
// nonce per work item over it. Words are little-endian, as on the host.

#ifndef WORKSIZE
#define WORKSIZE 192
#endif
#if (WORKSIZE % 4) != 0
#error "WORKSIZE must be a multiple of 4"
#endif
#ifndef MAX_OUTPUTS
#define MAX_OUTPUTS 15
#endif
#ifndef ACCESSES
#define ACCESSES 64
#endif

#define FNV_PRIME 0x01000193u
#define DATASET_PARENTS 256

typedef struct {
    uint gid;
    uint mix[8];
    uint pad[7];
} SearchResult;

typedef struct {
    SearchResult rslt[MAX_OUTPUTS];
    uint count;
    uint hashCount;
    uint abort;
} SearchResults;

inline uint fnv(uint x, uint y)
{
    return x * FNV_PRIME ^ y;
}

__constant ulong keccak_rc[24] = {
    0x0000000000000001UL, 0x0000000000008082UL, 0x800000000000808AUL, 0x8000000080008000UL,
    0x000000000000808BUL, 0x0000000080000001UL, 0x8000000080008081UL, 0x8000000000008009UL,
    0x000000000000008AUL, 0x0000000000000088UL, 0x0000000080008009UL, 0x000000008000000AUL,
    0x000000008000808BUL, 0x800000000000008BUL, 0x8000000000008089UL, 0x8000000000008003UL,
    0x8000000000008002UL, 0x8000000000000080UL, 0x000000000000800AUL, 0x800000008000000AUL,
    0x8000000080008081UL, 0x8000000000008080UL, 0x0000000080000001UL, 0x8000000080008008UL,
};

__constant uint keccak_rotc[24] = {1, 3, 6, 10, 15, 21, 28, 36, 45, 55, 2, 14,
                                   27, 41, 56, 8, 25, 43, 62, 18, 39, 61, 20, 44};
__constant uint keccak_piln[24] = {10, 7, 11, 17, 18, 3, 5, 16, 8, 21, 24, 4,
                                   15, 23, 19, 13, 12, 2, 20, 14, 22, 9, 6, 1};

void keccak_f1600(ulong* a)
{
    for (int round = 0; round < 24; ++round) {
        ulong c[5];
        for (int x = 0; x < 5; ++x)
            c[x] = a[x] ^ a[x + 5] ^ a[x + 10] ^ a[x + 15] ^ a[x + 20];
        for (int x = 0; x < 5; ++x) {
            const ulong d = c[(x + 4) % 5] ^ rotate(c[(x + 1) % 5], (ulong)1);
            for (int y = 0; y < 25; y += 5)
                a[y + x] ^= d;
        }
        ulong t = a[1];
        for (int i = 0; i < 24; ++i) {
            const uint j = keccak_piln[i];
            const ulong next = a[j];
            a[j] = rotate(t, (ulong)keccak_rotc[i]);
            t = next;
        }
        for (int y = 0; y < 25; y += 5) {
            ulong row[5];
            for (int x = 0; x < 5; ++x)
                row[x] = a[y + x];
            for (int x = 0; x < 5; ++x)
                a[y + x] = row[x] ^ (~row[(x + 1) % 5] & row[(x + 2) % 5]);
        }
        a[0] ^= keccak_rc[round];
    }
}

// Keccak-512 (original padding) of a 64-byte value, in place as sixteen words.
void keccak512_64(uint* words)
{
    ulong st[25];
    for (int i = 0; i < 25; ++i)
        st[i] = 0;
    for (int i = 0; i < 8; ++i)
        st[i] = (ulong)words[2 * i] | ((ulong)words[2 * i + 1] << 32);
    st[8] = 0x8000000000000001UL;
    keccak_f1600(st);
    for (int i = 0; i < 8; ++i) {
        words[2 * i] = (uint)st[i];
        words[2 * i + 1] = (uint)(st[i] >> 32);
    }
}

// Node `node` of the dataset: dataset item i is nodes 2i and 2i + 1. Work items past `nodes`
// (the last launch is rounded up to whole work-groups) write nothing.
__kernel void GenerateDAG(uint start, __global const uint* light, __global uint* dag, uint lightItems, uint nodes)
{
    const uint node = start + (uint)get_global_id(0);
    if (node >= nodes)
        return;

    uint mix[16];
    __global const uint* first = light + (size_t)(node % lightItems) * 16;
    for (int k = 0; k < 16; ++k)
        mix[k] = first[k];
    mix[0] ^= node;
    keccak512_64(mix);

    for (uint p = 0; p < DATASET_PARENTS; ++p) {
        const uint parent = fnv(node ^ p, mix[p % 16]) % lightItems;
        __global const uint* words = light + (size_t)parent * 16;
        for (int k = 0; k < 16; ++k)
            mix[k] = fnv(mix[k], words[k]);
    }
    keccak512_64(mix);

    __global uint* out = dag + (size_t)node * 16;
    for (int k = 0; k < 16; ++k)
        out[k] = mix[k];
}

__attribute__((reqd_work_group_size(WORKSIZE, 1, 1)))
__kernel void search(__global volatile SearchResults* output, __global const ulong* header,
                     __global const uint* dag, uint dagItems, ulong startNonce, ulong target)
{
    if (output->abort)
        return;
    if (get_local_id(0) == 0)
        atomic_inc(&output->hashCount);

    const uint gid = (uint)get_global_id(0);

    // Seed: Keccak-512 of the header and the little-endian nonce (40 bytes).
    ulong st[25];
    for (int i = 0; i < 25; ++i)
        st[i] = 0;
    for (int i = 0; i < 4; ++i)
        st[i] = header[i];
    st[4] = startNonce + gid;
    st[5] = 0x01UL;
    st[8] = 0x8000000000000000UL;
    keccak_f1600(st);

    ulong seed[8];
    uint mix[32];
    for (int i = 0; i < 8; ++i) {
        seed[i] = st[i];
        mix[2 * i] = mix[2 * i + 16] = (uint)st[i];
        mix[2 * i + 1] = mix[2 * i + 17] = (uint)(st[i] >> 32);
    }
    const uint seed0 = (uint)seed[0];

    for (uint a = 0; a < ACCESSES; ++a) {
        const uint index = fnv(a ^ seed0, mix[a % 32]) % dagItems;
        __global const uint* item = dag + (size_t)index * 32;
        for (int k = 0; k < 32; ++k)
            mix[k] = fnv(mix[k], item[k]);
    }

    uint cmix[8];
    for (int k = 0; k < 8; ++k)
        cmix[k] = fnv(fnv(fnv(mix[4 * k], mix[4 * k + 1]), mix[4 * k + 2]), mix[4 * k + 3]);

    // Final hash: Keccak-256 of the seed and the compressed mix (96 bytes).
    for (int i = 0; i < 25; ++i)
        st[i] = 0;
    for (int i = 0; i < 8; ++i)
        st[i] = seed[i];
    for (int i = 0; i < 4; ++i)
        st[8 + i] = (ulong)cmix[2 * i] | ((ulong)cmix[2 * i + 1] << 32);
    st[12] = 0x01UL;
    st[16] = 0x8000000000000000UL;
    keccak_f1600(st);

    // The head is the hash's first 8 bytes read big-endian.
    const ulong h = st[0];
    ulong head = 0;
    for (int b = 0; b < 8; ++b)
        head = (head << 8) | ((h >> (8 * b)) & 0xFF);

    if (head < target) {
        atomic_inc(&output->abort);
        const uint slot = min((uint)(MAX_OUTPUTS - 1), atomic_inc(&output->count));
        output->rslt[slot].gid = gid;
        for (int k = 0; k < 8; ++k)
            output->rslt[slot].mix[k] = cmix[k];
    }
}
