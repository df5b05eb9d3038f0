// Integers from doubles that may come from outside (server times, scaled values): never an out-of-range conversion.
#pragma once

#include <cstdint>

// An integer of [low, high]: NaN gives ifNaN, values beyond the range (infinities included) the nearer bound;
// inside it the value is truncated as a plain cast would.
template <typename Int>
constexpr Int ClampToInteger(double value, Int low, Int high, Int ifNaN) {
    if (value != value)
        return ifNaN;
    if (value <= double(low))
        return low;
    if (value >= double(high))
        return high;
    return Int(value);
}

// The bound of WholeSeconds: about 68 years, beyond any time a text or a timer shows, and small enough that the
// difference of two bounded times cannot overflow either.
inline constexpr int64_t kMaxWholeSeconds = INT32_MAX;

// Whole seconds of a time from outside (an expiry, a time left): NaN gives 0, everything else is held within
// kMaxWholeSeconds of 0.
constexpr int64_t WholeSeconds(double seconds) {
    return ClampToInteger<int64_t>(seconds, -kMaxWholeSeconds, kMaxWholeSeconds, 0);
}
