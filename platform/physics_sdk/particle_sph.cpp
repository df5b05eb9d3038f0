// Neighbour search and smoothed-particle forces for the runtime's fluids.
#include "platform/physics_sdk/particle_sph.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace nx {
namespace {

// Finds the particle pairs closer than a radius, then turns them into densities and accelerations.
// FindPairs sorts particles by grid cell with a counting sort and tests only neighbouring cells,
// walking either a dense grid or a hashed table. SphForces goes over the resulting pairs twice,
// because pressure needs finished densities. Both must be given the same positions in the same
// order, since pairs hold plain particle indices.
constexpr float kPi = 3.14159265f;

// Unsigned arithmetic makes negative coordinates and overflow wrap predictably. The mask must be a
// power of two minus one.
uint32_t CellHash(int32_t x, int32_t y, int32_t z, uint32_t mask) {
    return (uint32_t(x) * 73856093u ^ uint32_t(y) * 19349663u ^ uint32_t(z) * 83492791u) & mask;
}

int32_t CellOf(float v, float inverseCell) {
    // Far-away or broken positions all land in the outermost cells instead of overflowing.
    const float c = std::floor(v * inverseCell);
    // The limit also protects later integer maths: a neighbour offset of 1 still fits 32 bits, and
    // at most 2000001 cells per axis gives a product of about 8.0e18, which fits int64_t.
    return static_cast<int32_t>(std::clamp(c, -1.0e6f, 1.0e6f));
}

}  // namespace

void SphGrid::FindPairs(const Vec3* positions, uint32_t count, float radius, std::vector<SphPair>& pairs) {
    pairs.clear();
    // The negated comparison also rejects a NaN radius. The pairs are already cleared, so the
    // caller gets an empty list rather than the last step's.
    if (count < 2 || !(radius > 0))
        return;
    // Cells are one radius wide, so particles within reach of each other lie at most one cell
    // apart on each axis.
    const float inverse = 1.0f / radius;
    int32_t low[3] = {INT32_MAX, INT32_MAX, INT32_MAX}, high[3] = {INT32_MIN, INT32_MIN, INT32_MIN};
    for (uint32_t i = 0; i < count; ++i) {
        const int32_t c[3] = {CellOf(positions[i].x, inverse), CellOf(positions[i].y, inverse),
                              CellOf(positions[i].z, inverse)};
        for (int k = 0; k < 3; ++k) {
            low[k] = std::min(low[k], c[k]);
            high[k] = std::max(high[k], c[k]);
        }
    }
    // A dense grid over the particles' bounds when it stays small; particles scattered far apart share a hashed
    // table instead, where two cells may land in one bucket.
    const int64_t size[3] = {int64_t(high[0]) - low[0] + 1, int64_t(high[1]) - low[1] + 1,
                             int64_t(high[2]) - low[2] + 1};
    const int64_t cells = size[0] * size[1] * size[2];
    // The limit keeps memory and the walk over empty cells proportional to the particles: 100
    // particles allow up to 864 cells.
    const bool dense = cells <= int64_t(count) * 8 + 64;
    uint32_t buckets = 64;
    if (dense) {
        buckets = uint32_t(cells);
    } else {
        // Doubling from 64 keeps the count a power of two, as the mask requires; 1000 particles
        // get 2048 buckets.
        while (buckets < count * 2)
            buckets *= 2;
    }
    const uint32_t mask = buckets - 1;
    auto bucketOf = [&](int32_t x, int32_t y, int32_t z) -> int64_t {
        if (!dense)
            return CellHash(x, y, z, mask);
        if (x < low[0] || x > high[0] || y < low[1] || y > high[1] || z < low[2] || z > high[2])
            return -1;
        // x varies fastest, then y, then z. In a grid 4 wide and 3 high, local cell (1, 2, 1) is
        // (1 * 3 + 2) * 4 + 1 = 21. The dense walk below repeats this formula and must stay in
        // step with it.
        return (int64_t(z - low[2]) * size[1] + (y - low[1])) * size[0] + (x - low[0]);
    };
    keys_.resize(count);
    starts_.assign(size_t(buckets) + 1, 0);
    order_.resize(count);
    for (uint32_t i = 0; i < count; ++i) {
        const Vec3& p = positions[i];
        keys_[i] = uint32_t(bucketOf(CellOf(p.x, inverse), CellOf(p.y, inverse), CellOf(p.z, inverse)));
        // Counting one slot ahead lets the running sum turn counts into start offsets: bucket
        // sizes 2, 0, 1 become starts 0, 2, 2, 3.
        ++starts_[keys_[i] + 1];
    }
    for (uint32_t b = 0; b < buckets; ++b)
        starts_[b + 1] += starts_[b];
    // Filling advances these copies, because starts_ must stay intact for the searches below.
    next_.assign(starts_.begin(), starts_.end() - 1);
    for (uint32_t i = 0; i < count; ++i)
        order_[next_[keys_[i]]++] = i;
    const float r2 = radius * radius;
    if (dense) {
        // Cell by cell: each pair once, from the particles of a cell to those after them in it and to every
        // particle of the 13 neighbouring cells that come after it, over a copy of the positions in cell order.
        sorted_.resize(count);
        for (uint32_t e = 0; e < count; ++e)
            sorted_[e] = positions[order_[e]];
        auto close = [&](uint32_t a, uint32_t b) {
            const float x = sorted_[b].x - sorted_[a].x, y = sorted_[b].y - sorted_[a].y,
                        z = sorted_[b].z - sorted_[a].z;
            if (x * x + y * y + z * z < r2) {
                const uint32_t i = order_[a], j = order_[b];
                // Cell order says nothing about index order, so the indices are swapped where
                // needed to keep first below second.
                pairs.push_back(i < j ? SphPair{i, j} : SphPair{j, i});
            }
        };
        static constexpr int8_t kForward[13][3] = {{1, 0, 0},  {-1, 1, 0}, {0, 1, 0},  {1, 1, 0}, {-1, -1, 1},
                                                   {0, -1, 1}, {1, -1, 1}, {-1, 0, 1}, {0, 0, 1}, {1, 0, 1},
                                                   {-1, 1, 1}, {0, 1, 1},  {1, 1, 1}};
        for (int64_t z = 0; z < size[2]; ++z)
            for (int64_t y = 0; y < size[1]; ++y)
                for (int64_t x = 0; x < size[0]; ++x) {
                    const size_t cell = size_t((z * size[1] + y) * size[0] + x);
                    const uint32_t begin = starts_[cell], end = starts_[cell + 1];
                    if (begin == end)
                        continue;
                    for (uint32_t a = begin; a < end; ++a)
                        for (uint32_t b = a + 1; b < end; ++b)
                            close(a, b);
                    for (const auto& d : kForward) {
                        const int64_t nx = x + d[0], ny = y + d[1], nz = z + d[2];
                        // No offset has a negative z, so only the upper z bound needs a test.
                        // Without the x and y tests, a step off one edge would wrap into an
                        // unrelated row.
                        if (nx < 0 || nx >= size[0] || ny < 0 || ny >= size[1] || nz >= size[2])
                            continue;
                        const size_t other = size_t((nz * size[1] + ny) * size[0] + nx);
                        for (uint32_t a = begin; a < end; ++a)
                            for (uint32_t b = starts_[other]; b < starts_[other + 1]; ++b)
                                close(a, b);
                    }
                }
        return;
    }
    int64_t seen[27];
    for (uint32_t i = 0; i < count; ++i) {
        const Vec3& p = positions[i];
        const int32_t cx = CellOf(p.x, inverse), cy = CellOf(p.y, inverse), cz = CellOf(p.z, inverse);
        uint32_t n = 0;
        for (int32_t dz = -1; dz <= 1; ++dz)
            for (int32_t dy = -1; dy <= 1; ++dy)
                for (int32_t dx = -1; dx <= 1; ++dx)
                    seen[n++] = bucketOf(cx + dx, cy + dy, cz + dz);
        // Each bucket is visited once even when two neighbouring cells share it.
        std::sort(seen, seen + n);
        // Visiting a shared bucket twice would emit its pairs twice and double their density and
        // force.
        n = static_cast<uint32_t>(std::unique(seen, seen + n) - seen);
        for (uint32_t k = 0; k < n; ++k)
            for (uint32_t e = starts_[size_t(seen[k])], end = starts_[size_t(seen[k]) + 1]; e < end; ++e) {
                const uint32_t j = order_[e];
                // Skips the particle itself and leaves each pair to its lower index, since the
                // search from j also reaches i.
                if (j <= i)
                    continue;
                const float x = positions[j].x - p.x, y = positions[j].y - p.y, z = positions[j].z - p.z;
                // The distance test also discards particles from distant cells that merely hash to
                // the same bucket.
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
        // This is the kernel at distance zero, where w equals h2. With positive mass and radius it
        // keeps a lone particle's density above zero, so the inverse below stays finite.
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
    // Per particle once: the inverse density and the pressure (never pulling).
    std::vector<float> inverse(count), pressure(count);
    for (uint32_t i = 0; i < count; ++i) {
        inverse[i] = 1.0f / densities[i];
        // At the default stiffness 20 and rest density 1000, a density of 1010 gives pressure 200,
        // while 990 gives 0 instead of a negative value.
        pressure[i] = std::max(0.0f, params.stiffness * (densities[i] - params.restDensity));
    }
    for (const SphPair& pair : pairs) {
        const uint32_t i = pair.first, j = pair.second;
        const float x = positions[i].x - positions[j].x, y = positions[i].y - positions[j].y,
                    z = positions[i].z - positions[j].z;
        const float r2 = x * x + y * y + z * z;
        // Nearly coincident particles have no usable direction and would divide by a tiny r, so
        // they exchange no force although they still raised each other's density.
        if (!(r2 < h2) || !(r2 > 1e-12f))
            continue;
        const float r = std::sqrt(r2), rest = h - r;
        // Dividing by both densities makes the factor the same for either particle, so one
        // acceleration can serve both with opposite signs.
        const float share = m * inverse[i] * inverse[j];
        // Pressure pushes i away from j (and j the other way), viscosity pulls their velocities together.
        const float push = -0.5f * share * (pressure[i] + pressure[j]) * spiky * rest * rest / r;
        const float drag = params.viscosity * share * laplacian * rest;
        const Vec3 dv{velocities[j].x - velocities[i].x, velocities[j].y - velocities[i].y,
                      velocities[j].z - velocities[i].z};
        const Vec3 a{push * x + drag * dv.x, push * y + drag * dv.y, push * z + drag * dv.z};
        accelerations[i].x += a.x;
        accelerations[i].y += a.y;
        accelerations[i].z += a.z;
        // Subtracting the same vector keeps the pair's total momentum unchanged, as all particles
        // share one mass.
        accelerations[j].x -= a.x;
        accelerations[j].y -= a.y;
        accelerations[j].z -= a.z;
    }
}

}  // namespace nx
