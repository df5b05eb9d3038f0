// The stream cipher's generator constants: this client's choice, shared with its servers.
#pragma once

#include <cstdint>

// The generator is the minimal-standard multiplicative congruential step (Park and Miller) in
// Schrage's decomposition: A * (x mod Q) - R * (x div Q), with M added when the result is 0.
// Both ends of a link must use the same values; our test servers include this header.
inline constexpr uint32_t kCipherMultiplier = 16807;    // A
inline constexpr uint32_t kCipherQuotient = 127773;     // Q = M div A
inline constexpr uint32_t kCipherRemainder = 2836;      // R = M mod A
inline constexpr uint32_t kCipherModulus = 2147483647;  // M = 2^31 - 1

// Each 16-bit half of a key word is a generator output reduced by this modulus (the largest
// prime below 65536), so key halves stay below 65521.
inline constexpr uint32_t kCipherKeyHalfModulus = 65521;
