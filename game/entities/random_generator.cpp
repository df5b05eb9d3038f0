// The Park-Miller generator and the process-wide RandomInRange.
#include "game/entities/random_generator.h"

// Steps one 31-bit state without needing 64-bit products, then maps its upper bits onto a
// half-open range. RandomInRange moves the shared sequence on only when the range is not empty.
void RandomGenerator::Advance() {
    const uint32_t hi = state / 127773u, lo = state % 127773u;
    int32_t t = int32_t(16807u * lo) - int32_t(2837u * hi);
    // From state 1, hi is 0 and lo is 1, so t is 16807 and Next returns 65.
    if (t <= 0)
        t += 2147483647;
    state = uint32_t(t);
}

uint32_t RandomGenerator::Next() {
    Advance();
    return state >> 8;
}

RandomGenerator& ProcessRandom() {
    static RandomGenerator generator;
    return generator;
}

int RandomInRange(int high, int low) {
    if (high <= low)
        return low;
    const uint32_t span = uint32_t(high) - uint32_t(low);
    return int(uint32_t(low) + ProcessRandom().Next() % span);
}
