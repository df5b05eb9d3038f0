// The report generator: the draws that scramble the target slot and the hit zone of the player's fire reports
// (message 2014). The server mirrors the same generator from the same seed, so this header depends on nothing and
// is shared with the demo service.
#pragma once

#include <cstdint>

namespace report_generator {

// This client's choice of constants: the minimal standard multiplicative congruential generator (multiplier 16807,
// modulus 2^31 - 1), stepped with Schrage's decomposition so that no product overflows 32 bits.
inline constexpr int32_t kModulus = 2147483647;
inline constexpr int32_t kMultiplier = 16807;
inline constexpr int32_t kQuotient = kModulus / kMultiplier;   // 127773
inline constexpr int32_t kRemainder = kModulus % kMultiplier;  // 2836
// Fire reports are scrambled from this server data version on.
inline constexpr int kScrambleFromVersion = 29;

// A state the generator can step: 0 and the modulus are fixed points of the recurrence (every draw would be 0, so
// nothing would be scrambled), and a negative seed is outside its range; such seeds start from 1 instead.
inline int32_t Normalize(int32_t state) {
    int32_t s = static_cast<int32_t>(static_cast<uint32_t>(state) & 0x7FFFFFFFu);
    return s == 0 || s == kModulus ? 1 : s;
}

// Advances the state and yields the new state shifted right by 8 bits.
inline uint32_t Draw(int32_t& state) {
    const int32_t s = Normalize(state);
    int32_t next = kMultiplier * (s % kQuotient) - kRemainder * (s / kQuotient);
    if (next <= 0)
        next += kModulus;
    state = next;
    return static_cast<uint32_t>(next) >> 8;
}

// The target slot and the hit zone as they are written (and, applied again with a mirrored state, as they were):
// each XORed with a fresh draw, the zone with the draw's low byte. The target draws first.
inline uint16_t ScrambleTarget(int32_t& state, uint16_t target) {
    return static_cast<uint16_t>(target ^ static_cast<uint16_t>(Draw(state)));
}
inline uint8_t ScrambleZone(int32_t& state, uint8_t zone) {
    return static_cast<uint8_t>(zone ^ static_cast<uint8_t>(Draw(state) & 0xFFu));
}

}  // namespace report_generator
