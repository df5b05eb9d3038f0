// The integer random generator of the shot, attack and pointer code: the Park-Miller minimal standard generator
// (multiplier 16807, modulus 2^31 - 1, Schrage's decomposition), one state word; and the process-wide one behind
// RandomInRange.
#pragma once

#include <cstdint>

struct RandomGenerator {
    uint32_t state = 1;
    // Advances the state; returns it shifted right by 8 (0 .. 2^23 - 1).
    uint32_t Next();
    void Advance();
};

// The process-wide generator (main thread).
RandomGenerator& ProcessRandom();
// low + ((state >> 8) mod (high - low)) after one step, the difference unsigned: a value in [low, high - 1]. The
// caller keeps high > low; high <= low answers low without a step.
int RandomInRange(int high, int low);
