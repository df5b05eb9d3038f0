// Neighbour search and smoothed-particle forces for the runtime's fluids.
#include "platform/physics_sdk/particle_sph.h"

#include <algorithm>
#include <cmath>

namespace nx {
namespace {

constexpr float kPi = 3.14159265f;

uint32_t CellHash(int32_t x, int32_t y, int32_t z, uint32_t mask) {
    return (uint32_t(x) * 73856093u ^ uint32_t(y) * 19349663u ^ uint32_t(z) * 83492791u) & mask;
}

int32_t CellOf(float v, float inverseCell) {
    // Far-away or broken positions all land in the outermost cells instead of overflowing.
    const float c = std::floor(v * inverseCell);
    return static_cast<int32_t>(std::clamp(c, -1.0e6f, 1.0e6f));
}

}  // namespace

void SphGrid::FindPairs(const Vec3* positions, uint32_t count, float radius, std::vector<SphPair>& pairs) {
    pairs.clear();
    if (count < 2 || !(radius > 0))
        return;
    uint32_t buckets = 64;
    while (buckets < count * 2)
        buckets *= 2;
    const uint32_t mask = buckets - 1;
    const float inverse = 1.0f / radius;
    keys_.resize(count);
    starts_.assign(buckets + 1, 0);
    order_.resize(count);
    for (uint32_t i = 0; i < count; ++i) {
        const Vec3& p = positions[i];
        keys_[i] = CellHash(CellOf(p.x, inverse), CellOf(p.y, inverse), CellOf(p.z, inverse), mask);
        ++starts_[keys_[i] + 1];
    }
    for (uint32_t b = 0; b < buckets; ++b)
        starts_[b + 1] += starts_[b];
    {
        std::vector<uint32_t>& fill = order_;
        std::vector<uint32_t> next(starts_.begin(), starts_.end() - 1);
        for (uint32_t i = 0; i < count; ++i)
            fill[next[keys_[i]]++] = i;
    }
    const float r2 = radius * radius;
    uint32_t seen[27];
    for (uint32_t i = 0; i < count; ++i) {
        const Vec3& p = positions[i];
        const int32_t cx = CellOf(p.x, inverse), cy = CellOf(p.y, inverse), cz = CellOf(p.z, inverse);
        // Two neighbouring cells may share a bucket: each bucket is visited once.
        uint32_t n = 0;
        for (int32_t dx = -1; dx <= 1; ++dx)
            for (int32_t dy = -1; dy <= 1; ++dy)
                for (int32_t dz = -1; dz <= 1; ++dz)
                    seen[n++] = CellHash(cx + dx, cy + dy, cz + dz, mask);
        std::sort(seen, seen + n);
        n = static_cast<uint32_t>(std::unique(seen, seen + n) - seen);
        for (uint32_t k = 0; k < n; ++k)
            for (uint32_t e = starts_[seen[k]]; e < starts_[seen[k] + 1]; ++e) {
                const uint32_t j = order_[e];
                if (j <= i)
                    continue;
                const float x = positions[j].x - p.x, y = positions[j].y - p.y, z = positions[j].z - p.z;
                if (x * x + y * y + z * z < r2)
                    pairs.push_back({i, j});
            }
    }
}

void SphForces(const SphParams& params, const Vec3* positions, const Vec3* velocities, uint32_t count,
               const std::vector<SphPair>& pairs, float* densities, Vec3* accelerations) {
    const float h = params.kernelRadius, h2 = h * h;
    const float m = params.particleMass;
    // The usual kernels: poly6 for density, the spiky gradient for pressure, the viscosity Laplacian.
    const float poly6 = 315.0f / (64.0f * kPi * std::pow(h, 9.0f));
    const float spiky = -45.0f / (kPi * std::pow(h, 6.0f));
    const float laplacian = 45.0f / (kPi * std::pow(h, 6.0f));
    for (uint32_t i = 0; i < count; ++i) {
        densities[i] = m * poly6 * h2 * h2 * h2;
        accelerations[i] = {0, 0, 0};
    }
    for (const SphPair& pair : pairs) {
        const Vec3& a = positions[pair.first];
        const Vec3& b = positions[pair.second];
        const float x = a.x - b.x, y = a.y - b.y, z = a.z - b.z;
        const float w = h2 - (x * x + y * y + z * z);
        if (w <= 0)
            continue;
        const float share = m * poly6 * w * w * w;
        densities[pair.first] += share;
        densities[pair.second] += share;
    }
    for (const SphPair& pair : pairs) {
        const uint32_t i = pair.first, j = pair.second;
        const float x = positions[i].x - positions[j].x, y = positions[i].y - positions[j].y,
                    z = positions[i].z - positions[j].z;
        const float r = std::sqrt(x * x + y * y + z * z);
        if (!(r < h) || !(r > 1e-6f))
            continue;
        const float pi = std::max(0.0f, params.stiffness * (densities[i] - params.restDensity));
        const float pj = std::max(0.0f, params.stiffness * (densities[j] - params.restDensity));
        // Pressure pushes i away from j (and j the other way), viscosity pulls their velocities together.
        const float push = -m * (pi + pj) / (2.0f * densities[i] * densities[j]) * spiky * (h - r) * (h - r) / r;
        const float drag = params.viscosity * m * laplacian * (h - r) / (densities[i] * densities[j]);
        const Vec3 dv{velocities[j].x - velocities[i].x, velocities[j].y - velocities[i].y,
                      velocities[j].z - velocities[i].z};
        accelerations[i].x += push * x + drag * dv.x;
        accelerations[i].y += push * y + drag * dv.y;
        accelerations[i].z += push * z + drag * dv.z;
        accelerations[j].x -= push * x + drag * dv.x;
        accelerations[j].y -= push * y + drag * dv.y;
        accelerations[j].z -= push * z + drag * dv.z;
    }
}

}  // namespace nx
