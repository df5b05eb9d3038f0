/*
 * Simulates a pool of water as a grid of column heights in the local space of a frame, and turns
 * it into a world-space triangle mesh. The constructor sizes the grid, resets it to the rest level
 * over the static shapes beneath, and builds the triangle indices once. Each Step first lets
 * moving bodies push the water and be pushed back, then advances the chosen model (plain waves,
 * shallow water, iWave, or the last two layered), and finally rebuilds positions and normals. All
 * stages share the height, flow and ground arrays, stored row by row, and one scratch array whose
 * contents last only within a stage.
 */
#include "physics/fluids/fluid_solver.h"

#include <algorithm>
#include <cmath>

#include "core/log.h"
#include "physics/engine/collision_groups.h"

namespace {

// The iWave convolution kernel: 13 x 13 taps, shared by every solver and computed by the first that needs it.
constexpr int32_t kKernelSize = 13;
// Taps on each side of the centre: 6 + 1 + 6 = 13, so this must change together with kKernelSize.
constexpr int32_t kKernelHalf = 6;
float g_iwaveKernel[kKernelSize * kKernelSize];
bool g_iwaveKernelReady = false;

// Sums two integrals over q from 0 to 10 in steps of 0.001. The step width is left out of both,
// since it cancels when the sum is divided by g0.
void ComputeIWaveKernel() {
    constexpr int32_t kTerms = 10000;
    float g0 = 0.0f;
    for (int32_t n = 0; n < kTerms; ++n) {
        const float q = 0.001f * static_cast<float>(n);
        g0 += q * q * std::exp(-q * q);
    }
    // Entries depend only on the squared distance from the centre (at most 72): each distinct one is summed once.
    float byDistance[2 * kKernelHalf * kKernelHalf + 1];
    // The largest index is 6 * 6 + 6 * 6 = 72, hence 73 entries. Only 27 different distances occur
    // among the 169 taps, which saves most of the Bessel evaluations.
    bool known[2 * kKernelHalf * kKernelHalf + 1] = {};
    for (int32_t k = 0; k < kKernelSize; ++k) {
        for (int32_t l = 0; l < kKernelSize; ++l) {
            const int32_t d2 = (k - kKernelHalf) * (k - kKernelHalf) + (l - kKernelHalf) * (l - kKernelHalf);
            if (!known[d2]) {
                const double r = std::sqrt(static_cast<double>(d2));
                float sum = 0.0f;
                for (int32_t n = 0; n < kTerms; ++n) {
                    const float q = 0.001f * static_cast<float>(n);
                    const float bessel = static_cast<float>(std::cyl_bessel_j(0.0, static_cast<double>(q) * r));
                    sum += q * q * std::sqrt(q * q + 101.0f) * std::exp(-q * q) * bessel;
                }
                byDistance[d2] = sum / g0;
                known[d2] = true;
            }
            g_iwaveKernel[k * kKernelSize + l] = byDistance[d2];
        }
    }
    g_iwaveKernelReady = true;
}

// Points along one axis for a size: a whole number of cells plus one, made even; 0 for a size that is no length.
// The ratio is taken in double: the sizes handed in are whole cells, and a float ratio can fall just below one.
int32_t PointsAlong(float size, float cell) {
    // A size of 7 with a cell of 1 gives 8 points; a size of 8 gives 9, cut to 8. A size below one
    // cell gives 1, cut to 0, which leaves no grid.
    const double cells = static_cast<double>(size) / static_cast<double>(cell);
    // Written as a negation so that NaN is refused along with negative sizes.
    if (!(cells >= 0.0))
        return 0;
    // The limit is applied before the cast, because a huge or infinite ratio does not fit an
    // int32_t.
    int32_t points = static_cast<int32_t>(std::min(cells, double(HeightfieldFluidSolver::kMaxPoints))) + 1;
    return points - points % 2;
}

// Decides by collision group which shapes count at all, both for the ground found in Reset and for
// the moving bodies in CoupleBodies.
bool IsBodyShape(const nx::Shape& shape) {
    const uint16_t group = shape.getGroup();
    return group != kObject && group != kHeightfieldFluid;
}

// The field (nx x nz points, row i at i x nz) between its points at (x, z); a trace that leaves the grid reads its
// edge. Inlined into the advection's loop, where a call per point cost a third of the step.
[[gnu::always_inline]] inline float Sample(const float* field, int32_t nx, int32_t nz, float x, float z) {
    // Needs at least two points on both axes, which StepShallowWater checks before it advects.
    x = std::clamp(x, 0.0f, static_cast<float>(nx - 1));
    z = std::clamp(z, 0.0f, static_cast<float>(nz - 1));
    // Stopping at n - 2 keeps the neighbour at i + 1 inside the grid. On the last point of 8, x =
    // 7 gives i = 6 and fx = 1, which reads the edge value exactly.
    const int32_t i = std::min(static_cast<int32_t>(x), nx - 2), j = std::min(static_cast<int32_t>(z), nz - 2);
    const float fx = x - static_cast<float>(i), fz = z - static_cast<float>(j);
    const float* row = field + i * nz + j;
    const float a = row[0] + (row[1] - row[0]) * fz;
    const float b = row[nz] + (row[nz + 1] - row[nz]) * fz;
    return a + (b - a) * fx;
}

// A bound of a cell range: truncated toward zero, then kept within [0, last]; NaN is left to the caller.
int32_t RangeEnd(float v, int32_t last) {
    // The clamp reaches one past either end so that a range wholly off the grid comes out empty in
    // RangeOf. With last = 7, the ends 10 and 12 both give 8 and become 8..7, while -5 and -3 both
    // give -1 and become 0..-1.
    return static_cast<int32_t>(std::clamp(v, -1.0f, static_cast<float>(last) + 1.0f));
}

}  // namespace

// The frame must be a pure rotation and translation: its inverse is built by transposing the
// rotation and turning the negated translation by it. A scaled frame would break every
// world-to-grid conversion.
HeightfieldFluidSolver::HeightfieldFluidSolver(nx::Scene* scene, const nx::Mat34& frame, float sizeX, float sizeZ,
                                               float cell, float restLevel, int32_t model)
    : scene_(scene), frame_(frame), cell_(cell), restLevel_(restLevel), model_(model) {
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            inverse_.m[r][c] = frame.m[c][r];
    const nx::Vec3& t = frame.t;
    inverse_.t = {-(inverse_.m[0][0] * t.x + inverse_.m[0][1] * t.y + inverse_.m[0][2] * t.z),
                  -(inverse_.m[1][0] * t.x + inverse_.m[1][1] * t.y + inverse_.m[1][2] * t.z),
                  -(inverse_.m[2][0] * t.x + inverse_.m[2][1] * t.y + inverse_.m[2][2] * t.z)};
    // The counts are divided by the cell, so they are computed only for a positive one.
    if (cell_ > 0.0f) {
        nx_ = PointsAlong(sizeX, cell_);
        nz_ = PointsAlong(sizeZ, cell_);
    }
    // The drawing streams the grid through fixed buffers: a grid beyond them loses points along its longer side.
    while (nx_ * nz_ > kMaxPoints) {
        // Points go in pairs, so both counts stay even.
        if (nx_ >= nz_)
            nx_ -= 2;
        else
            nz_ -= 2;
    }
    const size_t points = static_cast<size_t>(nx_) * static_cast<size_t>(nz_);
    for (std::vector<float>* array :
         {&height_, &waveHeight_, &previousWaveHeight_, &displacement_, &previousDisplacement_, &verticalVelocity_,
          &flowX_, &flowZ_, &ground_, &scratch_})
        array->assign(points, 0.0f);
    kind_.assign(points, kWater);
    // Only models 3 and 4 run StepIWave, so the other models never pay for the kernel.
    if ((model_ == 3 || model_ == 4) && !g_iwaveKernelReady)
        ComputeIWaveKernel();
    // Needs the inverse frame, the point counts and the sized arrays, so it cannot move further
    // up.
    Reset();
    if (nx_ >= 2 && nz_ >= 2) {
        indices_.reserve(static_cast<size_t>(nx_ - 1) * static_cast<size_t>(nz_ - 1) * 6);
        for (int32_t i = 0; i + 1 < nx_; ++i) {
            for (int32_t j = 0; j + 1 < nz_; ++j) {
                // The corners are a = (i, j), b = (i, j + 1), c = (i + 1, j) and d = (i + 1, j +
                // 1).
                const uint32_t a = static_cast<uint32_t>(Index(i, j));
                const uint32_t b = a + 1;
                const uint32_t c = a + static_cast<uint32_t>(nz_);
                const uint32_t d = c + 1;
                // The diagonal alternates like a chessboard, b-c on even cells and a-d on odd
                // ones, so the mesh has no preferred slant. All four triangles are wound so that
                // their cross product points along the frame's up axis, which BuildSurface relies
                // on for its normals.
                const uint32_t even[6] = {b, d, c, b, c, a};
                const uint32_t odd[6] = {a, b, d, a, d, c};
                const uint32_t* quad = (i + j) % 2 == 0 ? even : odd;
                indices_.insert(indices_.end(), quad, quad + 6);
            }
        }
    }
    LogPrintf(2, "Solver inited - size:%d,%d, type:%d, setup:0 \n", nx_, nz_, model_);
}

// Neighbours beyond the border become the border point itself, so the height difference across the
// edge is zero and waves reflect there. Callers use it only inside loops over existing points,
// where nx_ is at least 1.
int32_t HeightfieldFluidSolver::ClampI(int32_t i) const {
    return std::clamp(i, 0, nx_ - 1);
}

int32_t HeightfieldFluidSolver::ClampJ(int32_t j) const {
    return std::clamp(j, 0, nz_ - 1);
}

// Puts the water back to a flat, still surface and finds the ground again from the static shapes.
// Depths and the initial mass are taken last because they depend on both.
void HeightfieldFluidSolver::Reset() {
    stepCount_ = 0;
    std::fill(height_.begin(), height_.end(), restLevel_);
    for (std::vector<float>* array :
         {&displacement_, &previousDisplacement_, &verticalVelocity_, &flowX_, &flowZ_, &ground_})
        std::fill(array->begin(), array->end(), 0.0f);
    displaced_ = previousDisplaced_ = false;
    std::fill(kind_.begin(), kind_.end(), kWater);
    nx::Shape* shapes[kMaxShapes];
    const uint32_t count = QueryShapes(restLevel_, shapes);
    for (uint32_t s = 0; s < count; ++s) {
        const nx::Shape& shape = *shapes[s];
        // Dynamic shapes are left out because CoupleBodies handles them anew in every step.
        if (shape.getActor().isDynamic() || !IsBodyShape(shape))
            continue;
        const CellRange range = RangeOf(shape);
        for (int32_t i = range.i0; i <= range.i1; ++i) {
            for (int32_t j = range.j0; j < range.j1; ++j) {
                float bottom = 0.0f, top = 0.0f;
                if (!Probe(shape, i, j, &bottom, &top))
                    continue;
                const int32_t p = Index(i, j);
                ground_[p] = top;
                // Tops are measured from the frame's zero plane. A top of 2 becomes ground at 2
                // under the water; a top of 7 makes the cell a wall with ground 0, whose height
                // StepShallowWater then fills in from its neighbours.
                if (top > 6.0f) {
                    kind_[p] = kSolid;
                    ground_[p] = 0.0f;
                }
            }
        }
    }
    // Static shapes lying wholly below the zero plane would give negative ground and so add depth
    // that is not there.
    for (float& g : ground_)
        g = std::max(g, 0.0f);
    waveHeight_ = height_;
    // Model 4 draws the wave layer on top of the shallow water, so the layer holds only how far a
    // height departs from the mean of its four neighbours. The heights are level at this point, so
    // it starts at the rest level.
    if (model_ == 4) {
        for (int32_t i = 1; i <= nx_ - 3; ++i)
            for (int32_t j = 1; j <= nz_ - 3; ++j)
                waveHeight_[Index(i, j)] =
                    restLevel_ + (height_[Index(i, j)] - (height_[Index(i + 1, j)] + height_[Index(i - 1, j)] +
                                                          height_[Index(i, j + 1)] + height_[Index(i, j - 1)]) /
                                                             4.0f);
    }
    // Equal current and previous heights mean that the iWave layer starts without motion.
    previousWaveHeight_ = waveHeight_;
    // The sum of inner depths is the reference for mass conservation in StepShallowWater, which
    // must sum over the same cells. The cell area is left out because only the ratio of the two
    // sums is used.
    initialMass_ = 0.0f;
    for (int32_t i = 1; i <= nx_ - 2; ++i)
        for (int32_t j = 1; j <= nz_ - 2; ++j)
            initialMass_ += height_[Index(i, j)] - ground_[Index(i, j)];
}

// Finds the shapes around the water box from the zero plane up to h. The array must have room for
// kMaxShapes pointers; shapes beyond that number are not returned. Without a scene or a usable
// grid the result is 0.
uint32_t HeightfieldFluidSolver::QueryShapes(float h, nx::Shape** shapes) const {
    if (!scene_ || nx_ < 2 || nz_ < 2)
        return 0;
    // Half the extents and, since the box starts at the local origin, also its centre.
    const float e[3] = {static_cast<float>(nx_ - 1) * cell_ / 2.0f, h / 2.0f,
                        static_cast<float>(nz_ - 1) * cell_ / 2.0f};
    const nx::Vec3 c = nx::TransformPoint(frame_, {e[0], e[1], e[2]});
    float reach[3];
    // The absolute rotation entries give the world-aligned box that encloses the turned one. With
    // a quarter turn about the up axis, for example, the x and z extents change places.
    for (int r = 0; r < 3; ++r)
        reach[r] =
            std::fabs(frame_.m[r][0]) * e[0] + std::fabs(frame_.m[r][1]) * e[1] + std::fabs(frame_.m[r][2]) * e[2];
    const nx::Vec3 lo{c.x - reach[0], c.y - reach[1], c.z - reach[2]};
    const nx::Vec3 hi{c.x + reach[0], c.y + reach[1], c.z + reach[2]};
    return std::min(scene_->overlapAABBShapes(lo, hi, nx::kAllShapes, kMaxShapes, shapes), kMaxShapes);
}

// Carries the shape's world box into the frame and encloses it again, so the range may be wider
// than the shape but does not cut it. Probe then sorts out the columns the shape really covers.
HeightfieldFluidSolver::CellRange HeightfieldFluidSolver::RangeOf(const nx::Shape& shape) const {
    nx::Vec3 lo, hi;
    shape.getWorldBounds(lo, hi);
    const nx::Vec3 centre{(lo.x + hi.x) / 2.0f, (lo.y + hi.y) / 2.0f, (lo.z + hi.z) / 2.0f};
    const float half[3] = {(hi.x - lo.x) / 2.0f, (hi.y - lo.y) / 2.0f, (hi.z - lo.z) / 2.0f};
    const nx::Vec3 local = nx::TransformPoint(inverse_, centre);
    float reach[3];
    for (int r = 0; r < 3; ++r)
        reach[r] = std::fabs(inverse_.m[r][0]) * half[0] + std::fabs(inverse_.m[r][1]) * half[1] +
                   std::fabs(inverse_.m[r][2]) * half[2];
    const float ends[4] = {(local.x - reach[0]) / cell_, (local.x + reach[0]) / cell_, (local.z - reach[2]) / cell_,
                           (local.z + reach[2]) / cell_};
    // Bounds that are infinite on both sides make the centre NaN. The range returned for it is
    // empty, so such a shape has no effect.
    for (float v : ends)
        if (std::isnan(v))
            return {0, -1, 0, 0};
    return {std::max(RangeEnd(ends[0], nx_ - 1), 0), std::min(RangeEnd(ends[1], nx_ - 1), nx_ - 1),
            std::max(RangeEnd(ends[2], nz_ - 1), 0), std::min(RangeEnd(ends[3], nz_ - 1), nz_ - 1)};
}

// Measures the shape along the vertical line through one grid point, with one ray from 1000 below
// the zero plane and one from 1000 above. Distances of 1002 and 995 give a bottom of 2 and a top
// of 5. Hollows in between count as filled, and the outputs are valid only when both rays hit.
bool HeightfieldFluidSolver::Probe(const nx::Shape& shape, int32_t i, int32_t j, float* bottom, float* top) const {
    const float x = static_cast<float>(i) * cell_, z = static_cast<float>(j) * cell_;
    const nx::Vec3 up{frame_.m[0][1], frame_.m[1][1], frame_.m[2][1]};
    nx::RaycastHit hit;
    nx::Ray ray{nx::TransformPoint(frame_, {x, -1000.0f, z}), up};
    if (!shape.raycast(ray, 2000.0f, hit))
        return false;
    *bottom = hit.distance - 1000.0f;
    ray = {nx::TransformPoint(frame_, {x, 1000.0f, z}), {-up.x, -up.y, -up.z}};
    if (!shape.raycast(ray, 2000.0f, hit))
        return false;
    *top = 1000.0f - hit.distance;
    return true;
}

// Adds to a single column; the spread comes from later steps. The point is in world space and its
// height above the water plays no part. Points off the grid are ignored.
void HeightfieldFluidSolver::AddDisturbance(const nx::Vec3& point, float amount) {
    if (!std::isfinite(point.x) || !std::isfinite(point.y) || !std::isfinite(point.z) || height_.empty())
        return;
    const nx::Vec3 local = nx::TransformPoint(inverse_, point);
    const float x = local.x / cell_, z = local.z / cell_;
    // Truncation toward zero: anything above -1 lands in row or column 0.
    if (!(x > -1.0f && z > -1.0f && x < static_cast<float>(nx_) && z < static_cast<float>(nz_)))
        return;
    height_[Index(static_cast<int32_t>(x), static_cast<int32_t>(z))] += amount;
}

void HeightfieldFluidSolver::Step(float dt) {
    // An unknown model leaves the heights, the surface and the step count untouched, and is logged
    // once per solver rather than in every step.
    if (model_ < 0 || model_ > 4) {
        if (!invalidModelLogged_)
            LogPrintf(1, "Invalid fluid model!\n");
        invalidModelLogged_ = true;
        return;
    }
    // Runs before the model so that the water pushed aside in this step already takes part in its
    // motion.
    CoupleBodies();
    switch (model_) {
        case 0:
            StepWaves(dt);
            break;
        case 1:
            StepShallowWater(dt, false, false);
            break;
        case 2:
            StepShallowWater(dt, true, true);
            break;
        case 3:
            StepIWave(dt);
            break;
        // Only model 4 gets here. Its two layers advance separately and are added together in
        // BuildSurface.
        default:
            StepShallowWater(dt, true, false);
            StepIWave(dt);
            break;
    }
    BuildSurface();
    ++stepCount_;
}

void HeightfieldFluidSolver::CoupleBodies() {
    if (!scene_)
        return;
    // The highest column sets the height of the query box, so a body touched only by a wave crest
    // is still found.
    float m = 0.0f;
    for (float h : height_)
        m = std::max(m, h);
    // The displacement of the last step is kept because only its change moves water: a body at
    // rest pushes nothing further aside.
    previousDisplacement_.swap(displacement_);
    std::fill(displacement_.begin(), displacement_.end(), 0.0f);
    previousDisplaced_ = displaced_;
    displaced_ = false;
    nx::Shape* shapes[kMaxShapes];
    const uint32_t count = QueryShapes(m, shapes);
    for (uint32_t s = 0; s < count; ++s) {
        const nx::Shape& shape = *shapes[s];
        nx::Actor& actor = shape.getActor();
        if (!actor.isDynamic() || !IsBodyShape(shape))
            continue;
        const CellRange range = RangeOf(shape);
        bool touched = false;
        for (int32_t i = range.i0; i <= range.i1; ++i) {
            for (int32_t j = range.j0; j < range.j1; ++j) {
                float bottom = 0.0f, top = 0.0f;
                if (Probe(shape, i, j, &bottom, &top) && CoupleCell(actor, i, j, bottom, top))
                    touched = true;
            }
        }
        // Water drag, applied once for each touching shape in each step whatever its dt, so a body
        // with two shapes in the water is damped twice.
        if (touched && !actor.readBodyFlag(nx::kBodyFlagKinematic)) {
            const nx::Vec3 l = actor.getLinearMomentum(), a = actor.getAngularMomentum();
            actor.setAngularMomentum({a.x * 0.95f, a.y * 0.95f, a.z * 0.95f});
            actor.setLinearMomentum({l.x * 0.985f, l.y * 0.985f, l.z * 0.985f});
        }
    }
    // Without a body in the water now or a step ago every difference below is zero.
    if (!displaced_ && !previousDisplaced_)
        return;
    const float f = model_ == 0 ? 1.0f : model_ == 3 ? 0.05f : 0.5f;
    for (int32_t i = 0; i < nx_; ++i) {
        for (int32_t j = 0; j < nz_; ++j) {
            const int32_t p = Index(i, j);
            // The weights below add up to 4 * 1 + 4 * 0.75 = 7, so the neighbours together receive
            // f times the change. With f = 0.5 and a change of 1.4, d is 0.1: each side gets 0.1,
            // each corner 0.075, in all 0.7. A shrinking displacement gives a negative d and
            // lowers them.
            const float d = f * (displacement_[p] - previousDisplacement_[p]) / 7.0f;
            if (d == 0.0f)
                continue;
            const int32_t up = ClampI(i - 1), down = ClampI(i + 1), left = ClampJ(j - 1), right = ClampJ(j + 1);
            height_[Index(up, j)] += d;
            height_[Index(down, j)] += d;
            height_[Index(i, left)] += d;
            height_[Index(i, right)] += d;
            height_[Index(up, left)] += 0.75f * d;
            height_[Index(up, right)] += 0.75f * d;
            height_[Index(down, left)] += 0.75f * d;
            height_[Index(down, right)] += 0.75f * d;
        }
    }
}

// Adds the submerged part of one body column to the displacement and applies the water's force to
// the body. Returns true when the column reaches the water, also for a kinematic body, which
// pushes water aside but receives no force.
bool HeightfieldFluidSolver::CoupleCell(nx::Actor& actor, int32_t i, int32_t j, float bottom, float top) {
    if (top < 0.0f)
        return false;
    bottom = std::max(bottom, 0.0f);
    const int32_t p = Index(i, j);
    const float depth = height_[p] - ground_[p];
    if (depth < bottom)
        return false;
    // Over ground at 0, water 5 high and a body from 3 to 8 leave a submerged length of 2.
    top = std::min(top, depth);
    const float s = top - bottom;
    displacement_[p] += s;
    displaced_ = displaced_ || s != 0.0f;
    // Length times cell area times density is the mass of the displaced water; its weight, taken
    // against gravity, is the lift.
    const float volume = s * cell_ * cell_ * buoyancyDensity_;
    const nx::Vec3 g = scene_->getGravity();
    const nx::Vec3 force{s * flowX_[p] - volume * g.x, -volume * g.y, s * flowZ_[p] - volume * g.z};
    // The force acts at the middle of the submerged length, so a body that sinks unevenly is also
    // turned.
    const nx::Vec3 at = nx::TransformPoint(
        frame_, {static_cast<float>(i) * cell_, (bottom + top) / 2.0f, static_cast<float>(j) * cell_});
    if (actor.isDynamic() && !actor.readBodyFlag(nx::kBodyFlagKinematic))
        actor.addForceAtPos(force, at, nx::kForce, true);
    return true;
}

// Integrates the wave equation: a column lower than its neighbours is accelerated upward, a higher
// one downward. All velocities are updated before any height, so every difference is taken from
// the same surface.
void HeightfieldFluidSolver::StepWaves(float dt) {
    const float k = waveSpeed_ * waveSpeed_ / (cell_ * cell_);
    for (int32_t i = 0; i < nx_; ++i)
        for (int32_t j = 0; j < nz_; ++j)
            verticalVelocity_[Index(i, j)] +=
                dt * k *
                (height_[Index(ClampI(i - 1), j)] + height_[Index(ClampI(i + 1), j)] +
                 height_[Index(i, ClampJ(j - 1))] + height_[Index(i, ClampJ(j + 1))] - 4.0f * height_[Index(i, j)]);
    std::vector<float>& v = verticalVelocity_;
    for (int32_t i = 0; i < nx_; ++i) {
        for (int32_t j = 0; j < nz_; ++j) {
            float& own = v[Index(i, j)];
            // Moves each velocity toward the mean of itself and its four neighbours: a factor of 0
            // changes nothing and 1 takes the mean. It works in place, so neighbours visited
            // earlier are already smoothed.
            own += velocitySmoothing_ * ((v[Index(ClampI(i - 1), j)] + v[Index(ClampI(i + 1), j)] +
                                          v[Index(i, ClampJ(j - 1))] + v[Index(i, ClampJ(j + 1))] + own) /
                                             5.0f -
                                         own);
        }
    }
    for (size_t p = 0; p < height_.size(); ++p)
        height_[p] += dt * verticalVelocity_[p];
}

// which: 0 heights, 1 flow x, 2 flow z; the advected range starts at (i0, j0) and ends at n - 2 on both axes.
void HeightfieldFluidSolver::Advect(std::vector<float>& field, int32_t i0, int32_t j0, float dt, int32_t which) {
    // Follows the flow backward from each point and takes the value found there. Points outside
    // the range stay zero, and the border copies at the end of StepShallowWater replace the
    // heights among them.
    std::fill(scratch_.begin(), scratch_.end(), 0.0f);
    const std::vector<float>& fx = flowX_;
    const std::vector<float>& fz = flowZ_;
    for (int32_t i = i0; i <= nx_ - 2; ++i) {
        for (int32_t j = j0; j <= nz_ - 2; ++j) {
            float x = static_cast<float>(i), z = static_cast<float>(j);
            if (which == 0) {
                // Flows sit on cell faces, flowX_[i, j] between columns i - 1 and i, so the flow
                // at a cell's centre is the mean of its two faces.
                x -= dt * (fx[Index(i, j)] + fx[Index(i + 1, j)]) / 2.0f;
                z -= dt * (fz[Index(i, j)] + fz[Index(i, j + 1)]) / 2.0f;
            } else if (which == 1) {
                x -= dt * fx[Index(i, j)];
                z -=
                    dt * (fz[Index(i, j)] + fz[Index(i, j + 1)] + fz[Index(i - 1, j)] + fz[Index(i - 1, j + 1)]) / 4.0f;
            } else {
                x -=
                    dt * (fx[Index(i, j)] + fx[Index(i, j + 1)] + fx[Index(i - 1, j)] + fx[Index(i - 1, j + 1)]) / 4.0f;
                z -= dt * fz[Index(i, j)];
            }
            scratch_[Index(i, j)] = Sample(field.data(), nx_, nz_, x, z);
        }
    }
    field.swap(scratch_);
}

void HeightfieldFluidSolver::StepShallowWater(float dt, bool smooth, bool conserveMass) {
    if (nx_ < 2 || nz_ < 2)
        return;
    // Heights go first, while both flows are still those of the previous step.
    Advect(height_, 1, 1, dt, 0);
    Advect(flowX_, 2, 1, dt, 1);
    Advect(flowZ_, 1, 2, dt, 2);
    // Closes all four faces of a cell, including the two stored with the next row and the next
    // column.
    const auto clearFaces = [this](int32_t i, int32_t j) {
        flowZ_[Index(i, j)] = 0.0f;
        flowZ_[Index(i, j + 1)] = 0.0f;
        flowX_[Index(i, j)] = 0.0f;
        flowX_[Index(i + 1, j)] = 0.0f;
    };
    for (int32_t i = 1; i <= nx_ - 2; ++i) {
        for (int32_t j = 1; j <= nz_ - 2; ++j) {
            const int32_t p = Index(i, j);
            if (kind_[p] == kSolid) {
                clearFaces(i, j);
                height_[p] = (height_[Index(i - 1, j)] + height_[Index(i + 1, j)] + height_[Index(i, j - 1)] +
                              height_[Index(i, j + 1)]) /
                             4.0f;
            } else {
                // The height falls by the net outflow times the depth. With a cell of 0.5, flow 1
                // in and 2 out along x, none along z, depth 2 and dt 0.01, it drops by 0.01 * 2 *
                // 2 = 0.04.
                height_[p] -=
                    dt *
                    ((flowX_[Index(i + 1, j)] - flowX_[p]) / cell_ + (flowZ_[Index(i, j + 1)] - flowZ_[p]) / cell_) *
                    (height_[p] - ground_[p]);
            }
        }
    }
    for (int32_t i = 1; i <= nx_ - 2; ++i) {
        for (int32_t j = 1; j <= nz_ - 2; ++j) {
            const int32_t p = Index(i, j);
            // A column drained below its ground is set to zero depth, and its flow is stopped.
            if (ground_[p] > height_[p]) {
                height_[p] = ground_[p];
                clearFaces(i, j);
            }
        }
    }
    if (smooth) {
        // The border heights are still zero after the advection, so neighbours are kept to the
        // inner cells; otherwise the edge would be pulled down. The weights 4 + 196, times 0.005,
        // add up to 1, so level water stays level.
        const auto inner = [](int32_t v, int32_t n) { return std::clamp(v, 1, n - 2); };
        for (int32_t i = 1; i <= nx_ - 2; ++i)
            for (int32_t j = 1; j <= nz_ - 2; ++j)
                scratch_[Index(i, j)] = (height_[Index(inner(i - 1, nx_), j)] + height_[Index(inner(i + 1, nx_), j)] +
                                         height_[Index(i, inner(j - 1, nz_))] + height_[Index(i, inner(j + 1, nz_))] +
                                         196.0f * height_[Index(i, j)]) *
                                        0.005f;
        for (int32_t i = 1; i <= nx_ - 2; ++i)
            for (int32_t j = 1; j <= nz_ - 2; ++j)
                height_[Index(i, j)] = scratch_[Index(i, j)];
    }
    if (conserveMass) {
        float mass = 0.0f;
        for (int32_t i = 1; i <= nx_ - 2; ++i)
            for (int32_t j = 1; j <= nz_ - 2; ++j)
                mass += height_[Index(i, j)] - ground_[Index(i, j)];
        // An empty or dried-out pool has nothing to scale.
        const float e = (initialMass_ / mass - 1.0f) * 0.5f + 1.0f;
        // Only half of the error is corrected in a step: with an initial mass of 100 and 80 now, e
        // is 1.125 and the inner mass becomes 90. Depths are scaled rather than heights, so the
        // ground stays where it is.
        if (mass > 0.0f && std::isfinite(e)) {
            for (size_t p = 0; p < height_.size(); ++p) {
                height_[p] = ground_[p] + e * (height_[p] - ground_[p]);
                flowX_[p] *= e;
                flowZ_[p] *= e;
            }
        }
        if (stepCount_ % 100 == 50)
            LogPrintf(2, "Mass: %g ini:%g\n", static_cast<double>(mass), static_cast<double>(initialMass_));
    }
    const float k = gravity_ * dt / cell_;
    // A flow beyond 10 is cut back to 5, not to 10: 12 becomes 5, while 10 stays.
    const auto limit = [](float v) { return v > 10.0f ? 5.0f : v < -10.0f ? -5.0f : v; };
    for (int32_t i = 1; i <= nx_ - 1; ++i) {
        for (int32_t j = 1; j <= nz_ - 1; ++j) {
            const int32_t p = Index(i, j);
            // Water speeds up from the higher column toward the lower one across their shared
            // face, which is why the loops start at 1.
            flowX_[p] = limit(flowX_[p] + (height_[Index(i - 1, j)] - height_[p]) * k);
            flowZ_[p] = limit(flowZ_[p] + (height_[Index(i, j - 1)] - height_[p]) * k);
        }
    }
    // Gives the border the values of its inner neighbours, so no slope is left there. The columns
    // must come before the rows: a corner then takes a value that has itself been copied from an
    // inner cell.
    for (int32_t i = 0; i < nx_; ++i) {
        height_[Index(i, 0)] = height_[Index(i, 1)];
        height_[Index(i, nz_ - 1)] = height_[Index(i, nz_ - 2)];
        flowX_[Index(i, 0)] = flowX_[Index(i, 1)];
        flowX_[Index(i, nz_ - 1)] = flowX_[Index(i, nz_ - 2)];
    }
    for (int32_t j = 0; j < nz_; ++j) {
        height_[Index(0, j)] = height_[Index(1, j)];
        height_[Index(nx_ - 1, j)] = height_[Index(nx_ - 2, j)];
        flowZ_[Index(0, j)] = flowZ_[Index(1, j)];
        flowZ_[Index(nx_ - 1, j)] = flowZ_[Index(nx_ - 2, j)];
    }
}

// Advances the iWave layer from its current and previous heights, with no stored velocity. The
// kernel must have been computed, as the constructor does for models 3 and 4.
void HeightfieldFluidSolver::StepIWave(float dt) {
    if (nx_ < 1 || nz_ < 1)
        return;
    const float tau = 0.25f * std::sqrt(std::max(dt, 0.0f));
    const float a = 0.75f * tau;
    // The remainder of a negative number is negative in C++, hence the second one: -2 on 8 points
    // becomes 6. Waves leaving one edge therefore enter at the opposite one.
    const auto wrap = [](int32_t v, int32_t n) { return ((v % n) + n) % n; };
    for (int32_t i = 0; i < nx_; ++i) {
        for (int32_t j = 0; j < nz_; ++j) {
            // Away from the edges no tap wraps.
            const bool inner = i >= kKernelHalf && i < nx_ - kKernelHalf && j >= kKernelHalf && j < nz_ - kKernelHalf;
            float conv = 0.0f;
            for (int32_t k = 0; k < kKernelSize; ++k) {
                const int32_t row = inner ? i + k - kKernelHalf : wrap(i + k - kKernelHalf, nx_);
                const float* taps = g_iwaveKernel + k * kKernelSize;
                for (int32_t l = 0; l < kKernelSize; ++l) {
                    const int32_t column = inner ? j + l - kKernelHalf : wrap(j + l - kKernelHalf, nz_);
                    // Only departures from the rest level are convolved, so flat water feels no
                    // force.
                    conv += taps[l] * (waveHeight_[Index(row, column)] - restLevel_);
                }
            }
            // The convolution is finished for the whole grid before any height changes, because
            // each point reads up to 169 others.
            scratch_[Index(i, j)] = conv;
        }
    }
    for (size_t p = 0; p < waveHeight_.size(); ++p) {
        const float d = waveHeight_[p] - restLevel_;
        // A damped second-order step: a weakens the current departure and divides the whole, so
        // waves die down over time.
        const float next =
            (d * (2.0f - a) - (previousWaveHeight_[p] - restLevel_) - scratch_[p] * 0.1f * gravity_ * tau * tau) /
                (1.0f + a) +
            restLevel_;
        previousWaveHeight_[p] = waveHeight_[p];
        waveHeight_[p] = next;
    }
}

// Turns the local heights into world positions and then derives the normals from them, so the
// positions must be complete first.
void HeightfieldFluidSolver::BuildSurface() {
    positions_.resize(height_.size());
    for (int32_t i = 0; i < nx_; ++i) {
        for (int32_t j = 0; j < nz_; ++j) {
            const int32_t p = Index(i, j);
            float y = model_ == 3   ? waveHeight_[p]
                      : model_ == 4 ? height_[p] + (waveHeight_[p] - restLevel_)
                                    : height_[p];
            // Where the water is thinner than 0.05, the surface is sunk to half the ground height
            // and vanishes beneath it: ground 2 with y = 2.03 gives 1.
            if (y - ground_[p] < 0.05f)
                y = ground_[p] * 0.5f;
            positions_[p] =
                nx::TransformPoint(frame_, {static_cast<float>(i) * cell_, y, static_cast<float>(j) * cell_});
        }
    }
    normals_.assign(height_.size(), nx::Vec3{0, 0, 0});
    for (size_t t = 0; t + 2 < indices_.size(); t += 3) {
        const nx::Vec3& a = positions_[indices_[t]];
        const nx::Vec3& b = positions_[indices_[t + 1]];
        const nx::Vec3& c = positions_[indices_[t + 2]];
        const nx::Vec3 u{b.x - a.x, b.y - a.y, b.z - a.z}, v{c.x - a.x, c.y - a.y, c.z - a.z};
        // Left unnormalised, so its length is twice the triangle's area and larger triangles weigh
        // more in the normals of their corners.
        const nx::Vec3 n{u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x};
        for (size_t k = 0; k < 3; ++k) {
            nx::Vec3& sum = normals_[indices_[t + k]];
            sum = {sum.x + n.x, sum.y + n.y, sum.z + n.z};
        }
    }
    for (nx::Vec3& n : normals_) {
        const float length = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
        // A point without triangles, or with only degenerate ones, keeps a zero normal instead of
        // dividing by zero.
        if (length > 0.0f)
            n = {n.x / length, n.y / length, n.z / length};
    }
}
