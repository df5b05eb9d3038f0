// The rand48 family, the 15-bit generator and the two page hashes.
#include "environment/v3d_random.h"

namespace {

// Least significant word first, as in the state: the three words form the multiplier 0x5DEECE66D.
constexpr uint16_t kDefaultMultiplier[3] = {0xE66D, 0xDEEC, 0x0005};
constexpr uint16_t kDefaultAddend = 0xB;

struct Rand48 {
    uint16_t state[3] = {0x330E, 0xABCD, 0x1234};
    uint16_t multiplier[3] = {kDefaultMultiplier[0], kDefaultMultiplier[1], kDefaultMultiplier[2]};
    uint16_t addend = kDefaultAddend;
};

Rand48 g_rand48;
uint16_t g_saved[3];
int32_t g_clutterState = 0;

uint64_t Pack(const uint16_t w[3]) {
    return uint64_t(w[0]) | uint64_t(w[1]) << 16 | uint64_t(w[2]) << 32;
}

void ResetMultiplier() {
    for (int i = 0; i < 3; ++i)
        g_rand48.multiplier[i] = kDefaultMultiplier[i];
    g_rand48.addend = kDefaultAddend;
}

// The top 31 of the 48 bits: all of the high word and the upper 15 bits of the middle one, so the
// result is not negative.
int32_t High31(const uint16_t s[3]) {
    return int32_t(uint32_t(s[2]) << 15 | uint32_t(s[1]) >> 1);
}

int32_t High32(const uint16_t s[3]) {
    return int32_t(uint32_t(s[2]) << 16 | uint32_t(s[1]));
}

// Four byte tables shuffled once by rand48 from a given start state.
struct NoiseTables {
    uint8_t t[4][256];
    bool built = false;

    // Each table starts as 0 to 255 and is only swapped within, so it stays a permutation. The
    // four tables take turns on one random stream, 255 x 4 = 1020 steps in all. Changing the loop
    // order or the range of j changes each hash built on them.
    void Build(uint16_t state[3]) {
        built = true;
        for (auto& table : t)
            for (int i = 0; i < 256; ++i)
                table[i] = uint8_t(i);
        for (int i = 255; i >= 1; --i)
            for (auto& table : t) {
                V3D_Rand48Step(state);
                int j = (state[1] >> 1) & 0xFF;
                uint8_t swap = table[i];
                table[i] = table[j];
                table[j] = swap;
            }
    }

    // The bytes of a go through tables 0 to 3 and those of b through 3 to 0, so the two arguments
    // are not treated alike. The arithmetic is unsigned because it relies on wrapping, and the
    // final mask keeps the result at zero or above.
    int32_t Hash(int32_t a, int32_t b) const {
        uint32_t ua = uint32_t(a), ub = uint32_t(b);
        uint32_t ha = t[0][ua & 0xFF] | uint32_t(t[1][(ua >> 8) & 0xFF]) << 8 |
                      uint32_t(t[2][(ua >> 16) & 0xFF]) << 16 | uint32_t(t[3][(ua >> 24) & 0xFF]) << 24;
        uint32_t hb = t[3][ub & 0xFF] | uint32_t(t[2][(ub >> 8) & 0xFF]) << 8 |
                      uint32_t(t[1][(ub >> 16) & 0xFF]) << 16 | uint32_t(t[0][(ub >> 24) & 0xFF]) << 24;
        uint32_t n = hb * 57u + ha;
        n ^= n << 13;
        return int32_t((n * (n * n * 15731u + 789221u) - 771171059u) & 0x7FFFFFFFu);
    }
};

NoiseTables g_clutterTables, g_scrubTables, g_treeTables;

}  // namespace

void V3D_Rand48Step(uint16_t state[3]) {
    // Overflow of the 64-bit product does no harm, since only the low 48 bits are kept. The
    // multiplier and addend are the global ones even for a caller's own state.
    uint64_t next = (Pack(g_rand48.multiplier) * Pack(state) + g_rand48.addend) & 0xFFFFFFFFFFFFull;
    state[0] = uint16_t(next);
    state[1] = uint16_t(next >> 16);
    state[2] = uint16_t(next >> 32);
}

double V3D_Drand48() {
    V3D_Rand48Step(g_rand48.state);
    const uint16_t* s = g_rand48.state;
    // The words are scaled to a fraction from 0 up to but not including 1. A high word of 0x8000
    // with the others zero gives 0.5.
    return s[0] * 0x1p-48 + s[1] * 0x1p-32 + s[2] * 0x1p-16;
}

int32_t V3D_Lrand48() {
    V3D_Rand48Step(g_rand48.state);
    return High31(g_rand48.state);
}

int32_t V3D_Mrand48() {
    V3D_Rand48Step(g_rand48.state);
    return High32(g_rand48.state);
}

int32_t V3D_Nrand48(uint16_t state[3]) {
    V3D_Rand48Step(state);
    return High31(state);
}

int32_t V3D_Jrand48(uint16_t state[3]) {
    V3D_Rand48Step(state);
    return High32(state);
}

void V3D_Srand48(int32_t seed) {
    g_rand48.state[0] = 0x330E;
    g_rand48.state[1] = uint16_t(uint32_t(seed));
    g_rand48.state[2] = uint16_t(uint32_t(seed) >> 16);
    ResetMultiplier();
}

// The returned words are a static copy of the previous state and are overwritten by the next call.
uint16_t* V3D_Seed48(const uint16_t state[3]) {
    for (int i = 0; i < 3; ++i) {
        g_saved[i] = g_rand48.state[i];
        g_rand48.state[i] = state[i];
    }
    ResetMultiplier();
    return g_saved;
}

// The multiplier and addend set here stay until something calls ResetMultiplier: V3D_Srand48,
// V3D_Seed48 or the first use of a cell hash.
void V3D_Lcong48(const uint16_t words[7]) {
    for (int i = 0; i < 3; ++i) {
        g_rand48.state[i] = words[i];
        g_rand48.multiplier[i] = words[3 + i];
    }
    g_rand48.addend = words[6];
}

void V3D_Rand48Nop() {}

void V3D_ClutterSRand(int32_t seed) {
    g_clutterState = seed;
}

int32_t V3D_ClutterRand() {
    return V3D_LcgDraw(&g_clutterState);
}

int32_t V3D_ClutterCellHash(int32_t a, int32_t b) {
    if (!g_clutterTables.built) {
        // The clutter's tables are shuffled on the global state, which this replaces.
        g_rand48.state[0] = 0x330E;
        g_rand48.state[1] = 0xA307;
        g_rand48.state[2] = 0x014D;
        ResetMultiplier();
        g_clutterTables.Build(g_rand48.state);
    }
    return g_clutterTables.Hash(a, b);
}

int32_t V3D_ScrubCellHash(int32_t a, int32_t b) {
    if (!g_scrubTables.built) {
        // Shuffled on a local state, so the global sequence keeps its place. The multiplier must
        // still be reset, because V3D_Rand48Step reads the global one.
        uint16_t state[3] = {0x330E, 0x0E63, 0x000F};
        ResetMultiplier();
        g_scrubTables.Build(state);
    }
    return g_scrubTables.Hash(a, b);
}

int32_t V3D_TreeCellHash(int32_t a, int32_t b) {
    if (!g_treeTables.built) {
        // Like the clutter's, the trees' tables are shuffled on the global state, which this replaces.
        g_rand48.state[0] = 0x330E;
        g_rand48.state[1] = 0xB987;
        g_rand48.state[2] = 0x031E;
        ResetMultiplier();
        g_treeTables.Build(g_rand48.state);
    }
    return g_treeTables.Hash(a, b);
}

const uint8_t* V3D_TreeCellHashTable(int index) {
    if (index < 0 || index > 3)
        return nullptr;
    if (!g_treeTables.built)
        V3D_TreeCellHash(0, 0);
    return g_treeTables.t[index];
}
