// The wheel's tyre curves: their validity and their value over slip.
#include <algorithm>
#include <cmath>

#include "platform/physics_sdk/physics_sdk.h"

namespace nx {

bool TireFunctionDesc::isValid() const {
    return extremumSlip > 0.0f && asymptoteSlip > extremumSlip && extremumValue > 0.0f && asymptoteValue > 0.0f &&
           stiffnessFactor >= 0.0f;
}

float TireFunctionDesc::hermiteEval(float slip) const {
    if (!std::isfinite(slip))
        return 0.0f;
    const float s = std::fabs(slip);
    float value;
    if (!(extremumSlip > 0.0f)) {
        // A curve without a rise (the no-grip curve among them) is flat at its asymptote.
        value = asymptoteValue;
    } else if (s <= extremumSlip) {
        // Rising with its steepest slope at 0 and flat at the extremum.
        const float u = s / extremumSlip;
        value = extremumValue * u * (2.0f - u);
    } else if (s < asymptoteSlip) {
        // Eased from the extremum to the asymptote.
        const float t = (s - extremumSlip) / (asymptoteSlip - extremumSlip);
        value = extremumValue + (asymptoteValue - extremumValue) * t * t * (3.0f - 2.0f * t);
    } else {
        value = asymptoteValue;
    }
    return std::copysign(value * stiffnessFactor, slip);
}

}  // namespace nx
