// The smoothed-particle core of the runtime's fluids: neighbour pairs found on a uniform grid of kernel-sized cells,
// and the densities and accelerations that pressure and viscosity give over those pairs.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/physics_sdk/physics_sdk.h"

namespace nx {

struct SphParams {
    float kernelRadius = 0.1f;  // metres: particles farther apart do not interact
    float particleMass = 1.0f;  // kilograms
    float restDensity = 1000.0f;
    float stiffness = 20.0f;  // pressure per density above rest
    float viscosity = 6.0f;
};

// Two particles (first < second) closer than the kernel radius.
struct SphPair {
    uint32_t first, second;
};

// Finds the pairs; its tables are kept between calls so that a step allocates nothing once warm.
class SphGrid {
public:
    void FindPairs(const Vec3* positions, uint32_t count, float radius, std::vector<SphPair>& pairs);

private:
    std::vector<uint32_t> keys_;    // each particle's bucket
    std::vector<uint32_t> starts_;  // each bucket's first entry in order_, and one past the last bucket
    std::vector<uint32_t> order_;   // particles sorted by bucket
    std::vector<uint32_t> next_;    // fill positions while sorting
    std::vector<Vec3> sorted_;      // positions in order_
};

// Densities (each particle's own share included) and the accelerations of pressure (never pulling) and viscosity.
void SphForces(const SphParams& params, const Vec3* positions, const Vec3* velocities, uint32_t count,
               const std::vector<SphPair>& pairs, float* densities, Vec3* accelerations);

}  // namespace nx
