// The vegetation's own random generators, the same on every machine: the rand48 family (48-bit linear
// congruential), the 15-bit generator of the ground clutter and pages, and the integer noise hashes that seed a
// page from its corner. Unlocked global state; main thread only.
#pragma once

#include <cstdint>

// --- rand48: next = (multiplier * state + addend) mod 2^48; words least significant first ---------------------------
void V3D_Rand48Step(uint16_t state[3]);  // with the current global multiplier and addend
double V3D_Drand48();
int32_t V3D_Lrand48();
int32_t V3D_Mrand48();
int32_t V3D_Nrand48(uint16_t state[3]);
int32_t V3D_Jrand48(uint16_t state[3]);
void V3D_Srand48(int32_t seed);
uint16_t* V3D_Seed48(const uint16_t state[3]);  // returns the previous state
void V3D_Lcong48(const uint16_t words[7]);      // state (3), multiplier (3), addend (1)
void V3D_Rand48Nop();

// --- the 15-bit generator: s = s * 214013 + 2531011, draw = (s >> 16) & 0x7FFF --------------------------------------
inline int32_t V3D_LcgDraw(int32_t* state) {
    *state = int32_t(uint32_t(*state) * 214013u + 2531011u);
    return (*state >> 16) & 0x7FFF;
}
void V3D_ClutterSRand(int32_t seed);
int32_t V3D_ClutterRand();

// --- page hashes: 31-bit noise of two integers through four shuffled byte tables -----------------------------------
// The clutter's tables are shuffled on the global rand48 state (which their first use resets); the scrub's on a
// state of its own.
int32_t V3D_ClutterCellHash(int32_t a, int32_t b);
int32_t V3D_ScrubCellHash(int32_t a, int32_t b);
// The trees' hash (tables shuffled on the global rand48 state, reset by its first use) and its byte table 0..3.
int32_t V3D_TreeCellHash(int32_t a, int32_t b);
const uint8_t* V3D_TreeCellHashTable(int index);
