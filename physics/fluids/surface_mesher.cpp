/*
 * Builds a triangle mesh of a fluid's visible surface from its particles, working in screen space.
 * Generate splats the particles as discs onto a grid of weights and depths, smooths the depths,
 * triangulates where the weight passes the threshold, evens out the vertices and carries them back
 * through the inverse projection. Until that last step a vertex is a pixel position with a
 * clip-space depth, and the order of steps depends on it. SmoothMesh may then relax the finished
 * mesh, and Fetch copies it into the caller's buffers, succeeding once for each Generate. The
 * setters change only settings and grid size, so they show in the next generated mesh.
 */
#include "physics/fluids/surface_mesher.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Marks a grid point that no disc has given a depth. Splat keeps the smaller of the stored and the
// new depth, so real depths have to lie below this value to register. The filter and the cell code
// compare against it exactly, which works because the fill value is stored unchanged.
constexpr float kEmptyDepth = 1000.0f;
// How near a weight must be to the threshold, or two weights to each other, for Crossing to take
// an end point instead of interpolating.
constexpr float kOnThreshold = 0.00001f;
// Smoothing passes beyond this many change nothing visible and only cost time.
constexpr uint32_t kMaxPasses = 64;

// Marching squares: the edges (bit 0 slot 4 on 0-1, bit 1 slot 5 on 1-2, bit 2 slot 6 on 2-3, bit 3 slot 7 on 3-0)
// each case crosses, and its triangles in the first winding (corners 0-3, edge slots 4-7).
constexpr uint8_t kEdgeMask[16] = {0, 9, 3, 10, 6, 15, 5, 12, 12, 5, 15, 6, 10, 3, 9, 0};
// The slots index the eight-entry array TriangulateCell fills: four corners, then four edge
// crossings. Only the first count rows are meaningful.
struct CaseTriangles {
    uint8_t count;
    uint8_t slots[3][3];
};
// The index has one bit per corner above the threshold. For example, corners 0 and 1 give case 3,
// whose edge mask 10 sets slots 5 and 7, and the triangles 0-1-5 and 5-7-0 cover the band above
// the crossing line. This table and the edge mask must change together, since a slot the mask
// leaves unset makes Emit drop the triangle.
constexpr CaseTriangles kCaseTriangles[16] = {
    {0, {}},
    {1, {{0, 4, 7}}},
    {1, {{4, 1, 5}}},
    {2, {{0, 1, 5}, {5, 7, 0}}},
    {1, {{2, 6, 5}}},
    {2, {{0, 4, 7}, {2, 6, 5}}},
    {2, {{1, 6, 4}, {1, 2, 6}}},
    {3, {{0, 1, 7}, {1, 6, 7}, {1, 2, 6}}},
    {1, {{3, 7, 6}}},
    {2, {{0, 4, 6}, {0, 6, 3}}},
    {2, {{1, 5, 4}, {3, 7, 6}}},
    {3, {{0, 1, 5}, {0, 5, 6}, {0, 6, 3}}},
    {2, {{2, 7, 5}, {2, 3, 7}}},
    {3, {{0, 4, 3}, {3, 4, 5}, {2, 3, 5}}},
    {3, {{1, 2, 4}, {2, 7, 4}, {2, 3, 7}}},
    {2, {{0, 1, 3}, {1, 2, 3}}},
};
// Splits a full cell along corners 0-2, where case 15 splits it along 1-3. Alternating the two
// keeps the diagonals from all running one way.
constexpr uint8_t kFullOdd[2][3] = {{0, 1, 2}, {2, 3, 0}};

// Merged quads by edge flags (1 top, 2 right, 4 bottom, 8 left: that edge's midpoint is slot 4, 5, 6 or 7).
struct QuadTriangles {
    uint8_t count;
    uint8_t slots[6][3];
};
// Each flagged edge adds one triangle to the plain two: flags 5 (top and bottom) give four, flags
// 15 give six. Using the midpoint as a real corner joins the quad to the two smaller edges on that
// side without a gap or an overlap.
constexpr QuadTriangles kQuadTriangles[16] = {
    {2, {{0, 1, 3}, {1, 2, 3}}},
    {3, {{0, 4, 3}, {4, 2, 3}, {4, 1, 2}}},
    {3, {{0, 1, 5}, {0, 5, 3}, {5, 2, 3}}},
    {4, {{0, 4, 3}, {4, 5, 3}, {4, 1, 5}, {5, 2, 3}}},
    {3, {{0, 6, 3}, {0, 1, 6}, {1, 2, 6}}},
    {4, {{0, 4, 3}, {4, 6, 3}, {4, 2, 6}, {4, 1, 2}}},
    {4, {{0, 1, 5}, {0, 5, 6}, {5, 2, 6}, {0, 6, 3}}},
    {5, {{0, 4, 3}, {4, 6, 3}, {4, 1, 5}, {4, 5, 6}, {5, 2, 6}}},
    {3, {{0, 1, 7}, {1, 2, 7}, {2, 3, 7}}},
    {4, {{0, 4, 7}, {4, 2, 7}, {4, 1, 2}, {7, 2, 3}}},
    {4, {{0, 1, 7}, {1, 5, 7}, {5, 2, 7}, {7, 2, 3}}},
    {5, {{0, 4, 7}, {4, 5, 7}, {4, 1, 5}, {5, 2, 7}, {7, 2, 3}}},
    {4, {{0, 1, 7}, {1, 6, 7}, {1, 2, 6}, {7, 6, 3}}},
    {5, {{0, 4, 7}, {4, 6, 7}, {7, 6, 3}, {4, 1, 2}, {4, 2, 6}}},
    {5, {{0, 1, 5}, {0, 5, 7}, {7, 5, 6}, {5, 2, 6}, {7, 6, 3}}},
    {6, {{0, 4, 7}, {4, 6, 7}, {7, 6, 3}, {4, 1, 5}, {4, 5, 6}, {5, 2, 6}}},
};
// The 0-2 split for an unflagged quad in an odd place; entry 0 of the table above is the 1-3
// split.
constexpr uint8_t kQuadOdd[2][3] = {{0, 1, 2}, {0, 2, 3}};

constexpr float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// The sum of two triples, element by element.
[[gnu::always_inline]] inline FluidSurfaceMesher::Vec3 Plus(const FluidSurfaceMesher::Vec3& a,
                                                            const FluidSurfaceMesher::Vec3& b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}

// The x and y of two places added to a sum, the first place first.
[[gnu::always_inline]] inline void AddPlanar(FluidSurfaceMesher::Vec3& sum, const FluidSurfaceMesher::Vec3& first,
                                             const FluidSurfaceMesher::Vec3& second) {
    sum.x += first.x;
    sum.y += first.y;
    sum.x += second.x;
    sum.y += second.y;
}

// The triangle corners as unsigned indices (every index names a vertex), which address the vertex arrays with
// fewer checks than signed ones in the sanitizer builds.
const uint32_t* Corners(const std::vector<int32_t>& indices) {
    // Signed and unsigned forms of one integer type may alias, so the cast is allowed. The pointer
    // is good only until the index vector next grows, so callers take it after triangulation is
    // complete.
    return reinterpret_cast<const uint32_t*>(indices.data());
}

// Counts grid points, not cells: 640 pixels at a spacing of 8 give 80 + 1 = 81 points. A size that
// doesn't divide evenly puts the last point past the screen edge (641 gives 82, the last at 648),
// so the grid still covers every pixel. A size of 0 gives one point and no cells.
uint32_t CellsAlong(uint32_t size, float spacing) {
    return static_cast<uint32_t>(std::ceil(static_cast<double>(size) / spacing)) + 1;
}

// A float range end as a grid index, kept within [-1, last + 1] before the conversion.
int64_t GridIndex(double v, uint32_t last) {
    // Converting a float outside the integer's range is undefined, and a huge disc can reach that
    // far, so the clamp has to come first. The extra step at either end lets a range wholly off
    // the grid stay empty after the caller trims it.
    return static_cast<int64_t>(std::clamp(v, -1.0, static_cast<double>(last) + 1.0));
}

}  // namespace

// The level count is capped because the merging pass keeps its per-level sizes in arrays of
// kMaxLevels. The projection falls back to the identity when none is given, so the inverse is set
// from the start. ResizeGrids runs last, as it reads the size and spacing and may coarsen the
// spacing further.
FluidSurfaceMesher::FluidSurfaceMesher(const FluidSurfaceMesherDesc& desc)
    : meshData_(desc.meshData),
      // Not fitted to the output budget, but a spacing below one pixel (or none) is coarsened to one, as the setter
      // does: finer grids would take more points than the screen has pixels.
      spacing_(std::isfinite(desc.screenSpacing) && desc.screenSpacing >= 1.0f ? desc.screenSpacing : 1.0f),
      inverseSpacing_(1.0f / spacing_),
      width_(desc.width),
      height_(desc.height),
      threshold_(desc.threshold),
      radius_(desc.particleRadius),
      depthSmoothing_(desc.depthSmoothing),
      vertexSmoothing_(desc.vertexSmoothing),
      levels_(std::min(desc.levels, kMaxLevels)),
      winding_(desc.winding) {
    SetProjection(desc.projection ? desc.projection : kIdentity);
    ResizeGrids();
}

float FluidSurfaceMesher::FitSpacing(float spacing, uint32_t width, uint32_t height, uint32_t maxVertices,
                                     uint32_t maxIndices) {
    double b = spacing >= 1.0f ? spacing : 1.0;  // also for NaN
    // An empty screen would make the area zero and the divisions below meaningless, and there is
    // nothing to fit, so the spacing goes back as it is.
    if (width == 0 || height == 0 || !std::isfinite(b))
        return static_cast<float>(b);
    const double area = static_cast<double>(width) * height;
    // With x = 1 / b, spacingFor takes the positive root of x * x + 2 * q * x = u / area. Its
    // floor of 1 on u keeps the root above zero when the budget is tiny or zero and the subtracted
    // 4 would make u negative.
    const double q = (static_cast<double>(width) + height) / area;
    const auto cells = [&] { return (std::ceil(width / b) + 1) * (std::ceil(height / b) + 1); };
    // The spacing at which u cells fill the screen: (W / b + 1)(H / b + 1) = u + 1, about.
    const auto spacingFor = [&](double u) { return 1.0 / (std::sqrt(std::max(u, 1.0) / area + q * q) - q); };
    if (maxVertices < 9.0 * cells())
        b = spacingFor(std::floor(maxVertices / 9.0) - 4.0);
    // The lambda reads b by reference, so this test already sees any coarsening done for the
    // vertices and acts only if the indices still don't fit.
    if (maxIndices < 2.5 * cells())
        b = spacingFor(std::floor(maxIndices / 2.5) - 4.0);
    return static_cast<float>(b);
}

// Inverts by cofactors: a holds the adjugate, and the determinant comes from the first row of m
// times the first column of a. Everything is computed before out is written, so m and out may be
// the same array.
void FluidSurfaceMesher::Invert(const float m[16], float out[16]) {
    float a[16];
    a[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] + m[9] * m[7] * m[14] +
           m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
    a[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] - m[8] * m[7] * m[14] -
           m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
    a[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] + m[8] * m[7] * m[13] +
           m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
    a[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] - m[8] * m[6] * m[13] -
            m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
    a[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] - m[9] * m[3] * m[14] -
           m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
    a[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] + m[8] * m[3] * m[14] +
           m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
    a[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] - m[8] * m[3] * m[13] -
           m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
    a[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] + m[8] * m[2] * m[13] +
            m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
    a[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] + m[5] * m[3] * m[14] + m[13] * m[2] * m[7] -
           m[13] * m[3] * m[6];
    a[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] - m[4] * m[3] * m[14] -
           m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
    a[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] + m[4] * m[3] * m[13] +
            m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
    a[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] - m[4] * m[2] * m[13] -
            m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
    a[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] - m[5] * m[3] * m[10] - m[9] * m[2] * m[7] +
           m[9] * m[3] * m[6];
    a[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] + m[4] * m[3] * m[10] + m[8] * m[2] * m[7] -
           m[8] * m[3] * m[6];
    a[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] - m[4] * m[3] * m[9] - m[8] * m[1] * m[7] +
            m[8] * m[3] * m[5];
    a[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] + m[4] * m[2] * m[9] + m[8] * m[1] * m[6] -
            m[8] * m[2] * m[5];
    float det = m[0] * a[0] + m[1] * a[4] + m[2] * a[8] + m[3] * a[12];
    // A singular matrix yields its plain adjugate instead of infinities, so the result is finite
    // for ordinary input but is not an inverse.
    if (det == 0.0f)
        det = 1.0f;
    for (int k = 0; k < 16; ++k)
        out[k] = a[k] / det;
}

// Finds where the weight passes the threshold between two grid points, interpolating position and
// depth alike. With weights 0.2 and 0.6 and a threshold of 0.3, f is 0.1 / 0.4 = 0.25, a quarter
// of the way from a to b.
FluidSurfaceMesher::Vec3 FluidSurfaceMesher::Crossing(const Vec3& a, const Vec3& b, float wa, float wb,
                                                      float threshold) {
    if (std::fabs(threshold - wa) < kOnThreshold)
        return a;
    if (std::fabs(threshold - wb) < kOnThreshold)
        return b;
    // Nearly equal weights would make the division below blow up, so the first point stands in.
    if (std::fabs(wa - wb) < kOnThreshold)
        return a;
    const float f = (threshold - wa) / (wb - wa);
    return {a.x + (b.x - a.x) * f, a.y + (b.y - a.y) * f, a.z + (b.z - a.z) * f};
}

// The request is fitted to the output buffers before it is compared, so asking for a finer spacing
// than they allow changes nothing once the fitted value is in use. The reciprocal must be renewed
// with the spacing.
void FluidSurfaceMesher::SetScreenSpacing(float spacing) {
    const float fitted = FitSpacing(spacing, width_, height_, meshData_.maxVertices, meshData_.maxIndices);
    if (fitted == spacing_)
        return;
    spacing_ = fitted;
    inverseSpacing_ = 1.0f / spacing_;
    ResizeGrids();
}

// Levels 0 and 1 both mean no merging, since Generate takes the merging path only above 1.
void FluidSurfaceMesher::SetLevels(uint32_t levels) {
    levels_ = std::min(levels, kMaxLevels);
}

// The matrix multiplies row vectors: clip x comes from elements 0, 4, 8 and 12. Splat uses the
// matrix and Unproject its inverse, so the two must always be replaced together.
void FluidSurfaceMesher::SetProjection(const float matrix[16]) {
    std::memcpy(projection_, matrix, sizeof projection_);
    Invert(projection_, inverse_);
}

// Refits the spacing in use, not the one last asked for, so coarsening done for an earlier size
// carries over until SetScreenSpacing is called again.
void FluidSurfaceMesher::SetScreenSize(uint32_t width, uint32_t height) {
    if (width == width_ && height == height_)
        return;
    width_ = width;
    height_ = height;
    spacing_ = FitSpacing(spacing_, width_, height_, meshData_.maxVertices, meshData_.maxIndices);
    inverseSpacing_ = 1.0f / spacing_;
    ResizeGrids();
}

// Sets the column and row counts from the screen size and spacing and sizes the two grids to
// match. The product is taken in 64 bits so that the comparison with the limit can't wrap. Old
// values are not carried to their new places, which does no harm because Generate refills both
// grids before using them.
void FluidSurfaceMesher::ResizeGrids() {
    // The grid is allocated from the settings: a spacing too fine for the screen is coarsened until it fits.
    while (static_cast<uint64_t>(CellsAlong(width_, spacing_)) * CellsAlong(height_, spacing_) > kMaxGridPoints) {
        spacing_ *= 2.0f;
        inverseSpacing_ = 1.0f / spacing_;
    }
    columns_ = CellsAlong(width_, spacing_);
    rows_ = CellsAlong(height_, spacing_);
    const uint32_t points = columns_ * rows_;
    // A resize alone would keep the larger allocation, so a shrinking grid is emptied and asked to
    // give its memory back first.
    if (points < gridPoints_) {
        weights_.clear();
        depths_.clear();
        weights_.shrink_to_fit();
        depths_.shrink_to_fit();
    }
    gridPoints_ = points;
    weights_.resize(points, 0.0f);
    depths_.resize(points, 0.0f);
}

// Runs the whole pipeline and leaves the mesh in vertices_, normals_ and indices_. It returns
// false, with the previous mesh and busy_ untouched, when no position buffer is set. The particle
// count is read through its pointer at this moment, and a null pointer counts as no particles,
// which still gives a valid empty mesh.
bool FluidSurfaceMesher::Generate() {
    if (!particles_.bufferPos)
        return false;
    busy_ = true;
    const float* p = projection_;
    // The length of the matrix column that makes clip z tells how far depth changes per unit of
    // distance, which turns the particle radius into a depth radius. Splat's bulge and the limits
    // for depth jumps are all measured in it.
    const float depthScale = std::sqrt(p[2] * p[2] + p[6] * p[6] + p[10] * p[10]);
    depthRadius_ = radius_ * depthScale;
    std::fill(weights_.begin(), weights_.end(), 0.0f);
    std::fill(depths_.begin(), depths_.end(), kEmptyDepth);
    Splat(particles_.numParticlesPtr ? *particles_.numParticlesPtr : 0);
    for (uint32_t pass = 0; pass < std::min(depthSmoothing_, kMaxPasses); ++pass)
        FilterDepths();
    vertices_.clear();
    indices_.clear();
    // The three caches hold, per grid point, the vertex on the point, on the edge to its right and
    // on the edge below it, with -1 for none yet. They must be reset with vertices_, or cells
    // would reuse indices from the last mesh.
    pointVertex_.assign(gridPoints_, -1);
    rightEdgeVertex_.assign(gridPoints_, -1);
    belowEdgeVertex_.assign(gridPoints_, -1);
    if (levels_ > 1)
        TriangulateMerging();
    else
        Triangulate();
    // This must come before Unproject, since it compares positions with the screen's borders in
    // pixels. Normals come last because they need the final positions.
    FilterVertices(std::min(vertexSmoothing_, kMaxPasses));
    Unproject();
    AccumulateNormals();
    return true;
}

// Projects each particle and adds a disc to the grid, with weights summed over particles and the
// nearest depth kept. Depths are clip z before the divide by w, which is the form Unproject
// expects.
void FluidSurfaceMesher::Splat(uint32_t count) {
    const float* p = projection_;
    const float xScale = std::sqrt(p[0] * p[0] + p[4] * p[4] + p[8] * p[8]);
    const float k = depthRadius_;
    const float s = spacing_;
    const float width = static_cast<float>(width_), height = static_cast<float>(height_);
    const auto* base = static_cast<const unsigned char*>(particles_.bufferPos);
    for (uint32_t n = 0; n < count; ++n) {
        float v[3];
        std::memcpy(v, base + static_cast<size_t>(n) * particles_.bufferPosByteStride, sizeof v);
        const float x = v[0], y = v[1], z = v[2];
        float w = x * p[3] + y * p[7] + z * p[11] + p[15];
        if (w == 0.0f)
            w = 1.0f;
        const float X = x * p[0] + y * p[4] + z * p[8] + p[12];
        const float Y = x * p[1] + y * p[5] + z * p[9] + p[13];
        const float Z = x * p[2] + y * p[6] + z * p[10] + p[14];
        // The radius as a share of half the screen width, shrinking with distance through w, and
        // then in pixels. The same pixel radius serves for height, so discs are round. A negative
        // w makes it negative, which the next test rejects.
        const float e = radius_ * xScale / w;
        const float R = 0.5f * e * width;
        // Behind the camera, off the screen, or not a number: no disc.
        if (!(R >= 0.0f) || !std::isfinite(R) || !std::isfinite(Z))
            continue;
        // The margin e keeps a particle whose centre is just off the screen but whose disc still
        // reaches in.
        const float nx = X / w, ny = Y / w;
        if (!(nx >= -1.0f - e && nx <= 1.0f + e && ny >= -1.0f - e && ny <= 1.0f + e))
            continue;
        // Maps -1 .. 1 to 0 .. size on both axes, so x = 0.5 on a 640 pixel screen lands at 480.
        // Unproject undoes exactly this mapping, and row 0 is y = -1 in both.
        const float sx = width * (0.5f + 0.5f * nx), sy = height * (0.5f + 0.5f * ny);
        const int64_t i0 = std::max<int64_t>(GridIndex(std::floor((sx - R) / s), columns_ - 1), 0);
        const int64_t i1 = std::min<int64_t>(GridIndex(std::ceil((sx + R) / s), columns_ - 1), columns_ - 1);
        const int64_t j0 = std::max<int64_t>(GridIndex(std::floor((sy - R) / s), rows_ - 1), 0);
        const int64_t j1 = std::min<int64_t>(GridIndex(std::ceil((sy + R) / s), rows_ - 1), rows_ - 1);
        const float r2 = R * R;
        for (int64_t j = j0; j <= j1; ++j) {
            const float dy = static_cast<float>(j) * s - sy;
            for (int64_t i = i0; i <= i1; ++i) {
                const float dx = static_cast<float>(i) * s - sx;
                const float d2 = dx * dx + dy * dy;
                if (!(d2 < r2))
                    continue;
                // Falls from 1 at the centre to 0 at the rim. Halfway out, d2 / r2 is 0.25 and t
                // is 0.75, so the point gains 0.75 of weight and a depth of Z - 0.375 k, which
                // gives the disc a bulge towards smaller depths.
                const float t = 1.0f - d2 / r2;
                const size_t at = static_cast<size_t>(j) * columns_ + static_cast<size_t>(i);
                weights_[at] += t;
                depths_[at] = std::min(depths_[at], Z - k / 2.0f * t);
            }
        }
    }
}

// One smoothing pass, along the rows and then along the columns of that result. The weights 20,
// 15, 6 and 1 add up to 64 over the full seven points. Where neighbours are missing the mean is
// divided by the weights actually used, so values are not pulled towards zero, and empty points
// stay empty.
void FluidSurfaceMesher::FilterDepths() {
    constexpr float kWeights[3] = {15.0f, 6.0f, 1.0f};
    const float limit = 3.0f * depthRadius_;
    // Whether a neighbour pair at some distance joins the mean: neither empty nor farther than 3 k from the centre.
    const auto joins = [limit](float l, float r, float d0) {
        return l != kEmptyDepth && r != kEmptyDepth && !(std::fabs(l - d0) > limit) && !(std::fabs(r - d0) > limit);
    };
    // One line of n points, `step` apart in the grid, from `line`, filtered in place: the seven values about a point
    // (before the pass) travel along in m3 .. p3, and a point's new value is written once the window has passed it.
    const auto filterLine = [&](float* line, size_t step, uint32_t n) {
        const auto original = [&](uint32_t a) { return a < n ? line[a * step] : 0.0f; };
        float m3 = 0.0f, m2 = 0.0f, m1 = 0.0f, d0 = original(0), p1 = original(1), p2 = original(2), p3 = original(3);
        for (uint32_t a = 0; a < n; ++a) {
            if (d0 != kEmptyDepth) {
                float sum = 20.0f * d0, total = 20.0f;
                // Pairs join symmetrically and from the inside out: once a pair is refused, the
                // farther ones are not tried, so smoothing doesn't reach across a gap or a depth
                // jump. With a centre of 4, neighbours 4 and 8 and only this pair joining, the
                // result is (80 + 15 * 12) / 50 = 5.2.
                if (a >= 1 && a + 1 < n && joins(m1, p1, d0)) {
                    sum += kWeights[0] * (m1 + p1);
                    total += 2.0f * kWeights[0];
                    if (a >= 2 && a + 2 < n && joins(m2, p2, d0)) {
                        sum += kWeights[1] * (m2 + p2);
                        total += 2.0f * kWeights[1];
                        if (a >= 3 && a + 3 < n && joins(m3, p3, d0)) {
                            sum += kWeights[2] * (m3 + p3);
                            total += 2.0f * kWeights[2];
                        }
                    }
                }
                line[a * step] = sum / total;
            }
            m3 = m2;
            m2 = m1;
            m1 = d0;
            d0 = p1;
            p1 = p2;
            p2 = p3;
            // Reads ahead of every write so far, so the window holds values from before the pass.
            // Past the end it gets 0, which the index tests above keep out of the mean.
            p3 = original(a + 4);
        }
    };
    float* depths = depths_.data();
    for (uint32_t j = 0; j < rows_; ++j)
        filterLine(depths + static_cast<size_t>(j) * columns_, 1, columns_);
    for (uint32_t i = 0; i < columns_; ++i)
        filterLine(depths + i, columns_, rows_);
}

// Makes the vertex for a grid point on first use and returns the same index afterwards, so cells
// and merged quads meeting there share it. The reference stays valid over the push because it
// points into the cache, not into vertices_.
int32_t FluidSurfaceMesher::PointVertex(uint32_t i, uint32_t j) {
    const size_t at = static_cast<size_t>(j) * columns_ + i;
    int32_t& vertex = pointVertex_[at];
    if (vertex < 0) {
        vertex = static_cast<int32_t>(vertices_.size());
        vertices_.push_back({static_cast<float>(i) * spacing_, static_cast<float>(j) * spacing_, depths_[at]});
    }
    return vertex;
}

// The tables are written for one winding; swapping the outer two indices here reverses it for
// every triangle.
void FluidSurfaceMesher::EmitTriangle(int32_t a, int32_t b, int32_t c) {
    indices_.push_back(winding_ ? a : c);
    indices_.push_back(b);
    indices_.push_back(winding_ ? c : a);
}

void FluidSurfaceMesher::Emit(const int32_t* slots, const uint8_t (*triangles)[3], int count) {
    for (int t = 0; t < count; ++t) {
        const int32_t a = slots[triangles[t][0]], b = slots[triangles[t][1]], c = slots[triangles[t][2]];
        if (a >= 0 && b >= 0 && c >= 0)
            EmitTriangle(a, b, c);
    }
}

// Handles one grid cell and returns its case, which the merging pass uses to classify it. Corners
// run 0 upper left, 1 upper right, 2 lower right, 3 lower left. With fullQuads false, a full cell
// makes no triangles and is left for the merging pass to draw, perhaps as part of a larger quad.
int FluidSurfaceMesher::TriangulateCell(uint32_t i, uint32_t j, bool fullQuads) {
    const uint32_t ci[4] = {i, i + 1, i + 1, i};
    const uint32_t cj[4] = {j, j, j + 1, j + 1};
    const size_t top = static_cast<size_t>(j) * columns_ + i, bottom = top + columns_;
    const size_t corner[4] = {top, top + 1, bottom + 1, bottom};
    const float* weights = weights_.data();
    const float w[4] = {weights[corner[0]], weights[corner[1]], weights[corner[2]], weights[corner[3]]};
    const int cell = (w[0] > threshold_ ? 1 : 0) | (w[1] > threshold_ ? 2 : 0) | (w[2] > threshold_ ? 4 : 0) |
                     (w[3] > threshold_ ? 8 : 0);
    if (cell == 0 || (cell == 15 && !fullQuads))
        return cell;
    if (cell == 15) {
        // A full cell: its corners' vertices and two triangles, split by the parity of the cell.
        const int32_t v[4] = {PointVertex(i, j), PointVertex(i + 1, j), PointVertex(i + 1, j + 1),
                              PointVertex(i, j + 1)};
        const uint8_t(*triangles)[3] = (i + j) % 2 == 1 ? kFullOdd : kCaseTriangles[15].slots;
        for (int t = 0; t < 2; ++t)
            EmitTriangle(v[triangles[t][0]], v[triangles[t][1]], v[triangles[t][2]]);
        return cell;
    }
    // Corners without a depth borrow the largest known one among the four, or crossing vertices
    // would be dragged towards the empty marker. Only this local copy changes; the grid keeps its
    // marker.
    float d[4];
    float deepest = -kEmptyDepth;
    bool anyDepth = false;
    for (int k = 0; k < 4; ++k) {
        d[k] = depths_[corner[k]];
        if (d[k] != kEmptyDepth) {
            deepest = anyDepth ? std::max(deepest, d[k]) : d[k];
            anyDepth = true;
        }
    }
    for (float& depth : d)
        if (depth == kEmptyDepth && anyDepth)
            depth = deepest;
    int32_t slots[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
    for (int k = 0; k < 4; ++k)
        if (cell >> k & 1)
            slots[k] = PointVertex(ci[k], cj[k]);
    // Edge k runs from corner k to corner k + 1; its crossing is kept on the grid edge it lies on, from the edge's
    // left or upper end, so the neighbouring cells share it.
    const uint8_t mask = kEdgeMask[cell];
    for (int k = 0; k < 4; ++k) {
        if (!(mask >> k & 1))
            continue;
        // Both cells beside an edge must look it up under the same grid point. The right edge of
        // cell (i, j) starts at (i + 1, j), and so does the left edge of cell (i + 1, j), so both
        // find one entry.
        const int from = (k == 2 || k == 3) ? (k + 1) % 4 : k;  // edges 2-3 and 3-0 run right to left, up
        const int to = from == k ? (k + 1) % 4 : k;
        const bool vertical = k == 1 || k == 3;
        std::vector<int32_t>& cache = vertical ? belowEdgeVertex_ : rightEdgeVertex_;
        const size_t at = static_cast<size_t>(cj[from]) * columns_ + ci[from];
        // The first cell to reach an edge settles its vertex, including any borrowed depth. A
        // crossing gets a vertex of its own even when Crossing returns an end point.
        if (cache[at] < 0) {
            const Vec3 a{static_cast<float>(ci[from]) * spacing_, static_cast<float>(cj[from]) * spacing_, d[from]};
            const Vec3 b{static_cast<float>(ci[to]) * spacing_, static_cast<float>(cj[to]) * spacing_, d[to]};
            cache[at] = static_cast<int32_t>(vertices_.size());
            vertices_.push_back(Crossing(a, b, w[from], w[to], threshold_));
        }
        slots[4 + k] = cache[at];
    }
    const CaseTriangles& table = kCaseTriangles[cell];
    Emit(slots, table.slots, table.count);
    return cell;
}

template <typename Visit>
void FluidSurfaceMesher::ForEachCellAboveThreshold(Visit visit) {
    // A cell with no corner above the threshold (case 0) makes nothing: the weights of a column of corners are
    // looked at once for the cells on both sides of it.
    for (uint32_t j = 0; j + 1 < rows_; ++j) {
        const float* upper = weights_.data() + static_cast<size_t>(j) * columns_;
        const float* lower = upper + columns_;
        bool left = upper[0] > threshold_ || lower[0] > threshold_;
        for (uint32_t i = 0; i + 1 < columns_; ++i) {
            const bool right = upper[i + 1] > threshold_ || lower[i + 1] > threshold_;
            if (left || right)
                visit(i, j);
            left = right;
        }
    }
}

void FluidSurfaceMesher::Triangulate() {
    ForEachCellAboveThreshold([this](uint32_t i, uint32_t j) { TriangulateCell(i, j, true); });
}

// Draws partly covered cells at once and merges full ones into quads of doubling size where the
// surface is even. The first loops only mark states level by level, and the last one draws each
// quad at the level where it stopped merging.
void FluidSurfaceMesher::TriangulateMerging() {
    uint32_t cx[kMaxLevels], cy[kMaxLevels];
    cx[0] = columns_ > 0 ? columns_ - 1 : 0;
    cy[0] = rows_ > 0 ? rows_ - 1 : 0;
    const float limit = 3.0f * depthRadius_;
    // Cells that the visit skips keep this value, so it also records the cells with no corner
    // above the threshold.
    levelFlags_[0].assign(static_cast<size_t>(cx[0]) * cy[0], kEmpty);
    ForEachCellAboveThreshold([&](uint32_t i, uint32_t j) {
        const int cell = TriangulateCell(i, j, false);
        uint8_t state = kPartial;
        if (cell == 15) {
            const float d0 = depths_[static_cast<size_t>(j) * columns_ + i];
            const float d1 = depths_[static_cast<size_t>(j) * columns_ + i + 1];
            const float d2 = depths_[static_cast<size_t>(j + 1) * columns_ + i + 1];
            const float d3 = depths_[static_cast<size_t>(j + 1) * columns_ + i];
            // A full cell with a depth jump along one of its sides is still drawn, but at its own
            // size, so that no larger quad stretches across the jump.
            const bool smooth = std::fabs(d0 - d1) <= limit && std::fabs(d1 - d2) <= limit &&
                                std::fabs(d2 - d3) <= limit && std::fabs(d3 - d0) <= limit;
            state = smooth ? kFull : kFullUnmerged;
        }
        levelFlags_[0][static_cast<size_t>(j) * cx[0] + i] = state;
    });
    for (uint32_t level = 1; level < levels_; ++level) {
        std::vector<uint8_t>& below = levelFlags_[level - 1];
        const uint32_t bx = cx[level - 1], by = cy[level - 1];
        // Rounds up, so 5 cells become 3 blocks. The last block then reaches past the grid, reads
        // empty cells there and so is never merged.
        cx[level] = (bx + 1) / 2;
        cy[level] = (by + 1) / 2;
        levelFlags_[level].assign(static_cast<size_t>(cx[level]) * cy[level], kEmpty);
        // A column or row before the first wraps to beyond the last.
        const auto at = [&](int64_t i, int64_t j) -> uint8_t {
            const auto u = static_cast<uint64_t>(i), v = static_cast<uint64_t>(j);
            return u < bx && v < by ? below[v * bx + u] : uint8_t(kEmpty);
        };
        for (uint32_t b = 0; b < cy[level]; ++b) {
            for (uint32_t a = 0; a < cx[level]; ++a) {
                const int64_t i = 2 * int64_t(a), j = 2 * int64_t(b);
                const uint8_t inner[4] = {at(i, j), at(i + 1, j), at(i, j + 1), at(i + 1, j + 1)};
                const bool allFull = std::all_of(inner, inner + 4, [](uint8_t s) { return s == kFull; });
                const bool allEmpty = std::all_of(inner, inner + 4, [](uint8_t s) { return s == kEmpty; });
                uint8_t state = allEmpty ? kEmpty : kPartial;
                if (allFull) {
                    // A partial neighbour is a cell or block drawn in finer pieces. Merging beside
                    // it would put a quad against edges a quarter of its length, while the table
                    // offers one midpoint per side. Refusing keeps neighbours within one level of
                    // each other.
                    const uint8_t border[8] = {at(i - 1, j), at(i - 1, j + 1), at(i + 2, j), at(i + 2, j + 1),
                                               at(i, j - 1), at(i + 1, j - 1), at(i, j + 2), at(i + 1, j + 2)};
                    if (std::none_of(border, border + 8, [](uint8_t s) { return s == kPartial; })) {
                        state = kFull;
                        // Marks the four as taken so that the last loop doesn't draw them again.
                        // The mark isn't partial, so blocks tested later see no obstacle in it.
                        for (int64_t dj = 0; dj < 2; ++dj)
                            for (int64_t di = 0; di < 2; ++di)
                                below[static_cast<size_t>(j + dj) * bx + static_cast<size_t>(i + di)] = kMerged;
                    }
                }
                levelFlags_[level][static_cast<size_t>(b) * cx[level] + a] = state;
            }
        }
    }
    for (uint32_t level = 0; level < levels_; ++level) {
        const std::vector<uint8_t>& flags = levelFlags_[level];
        // At level 2 a quad spans 4 cells and its midpoints lie 2 along: block (1, 0) covers
        // points 4 to 8 across and 0 to 4 down, with its top midpoint at (6, 0).
        const uint32_t side = 1u << level, half = side / 2;
        const auto partial = [&](int64_t a, int64_t b) {
            const auto u = static_cast<uint64_t>(a), v = static_cast<uint64_t>(b);
            return u < cx[level] && v < cy[level] && flags[v * cx[level] + u] == kPartial;
        };
        for (uint32_t b = 0; b < cy[level]; ++b) {
            for (uint32_t a = 0; a < cx[level]; ++a) {
                const uint8_t state = flags[static_cast<size_t>(b) * cx[level] + a];
                if (state != kFull && state != kFullUnmerged)
                    continue;
                const uint32_t x = a * side, y = b * side;
                int32_t slots[8] = {PointVertex(x, y),
                                    PointVertex(x + side, y),
                                    PointVertex(x + side, y + side),
                                    PointVertex(x, y + side),
                                    -1,
                                    -1,
                                    -1,
                                    -1};
                int edges = 0;
                // Quads of the lowest level need no midpoints, since a neighbour is the same size
                // or larger, and it is the larger quad that takes in the shared midpoint.
                if (level > 0) {
                    // A partial neighbour at this level is drawn in halves, so its corner lies on
                    // the middle of this side. Leaving it out would open a crack wherever that
                    // point's depth is off the straight line.
                    if (partial(a, int64_t(b) - 1)) {
                        edges |= 1;
                        slots[4] = PointVertex(x + half, y);
                    }
                    if (partial(int64_t(a) + 1, b)) {
                        edges |= 2;
                        slots[5] = PointVertex(x + side, y + half);
                    }
                    if (partial(a, int64_t(b) + 1)) {
                        edges |= 4;
                        slots[6] = PointVertex(x + half, y + side);
                    }
                    if (partial(int64_t(a) - 1, b)) {
                        edges |= 8;
                        slots[7] = PointVertex(x, y + half);
                    }
                }
                if (edges == 0 && (a + b) % 2 == 1)
                    Emit(slots, kQuadOdd, 2);
                else
                    Emit(slots, kQuadTriangles[edges].slots, kQuadTriangles[edges].count);
            }
        }
    }
}

// Copies the vertices into records that keep position, sum and share side by side for the passes.
// A vertex in six triangles has a count of 12 and a share of 1 / 13. One in no triangle has a
// share of 1 and stays where it is.
void FluidSurfaceMesher::StartFilter() {
    // Two neighbours for every triangle corner a vertex is, the same on every pass.
    neighbourCounts_.assign(vertices_.size(), 0);
    int32_t* counts = neighbourCounts_.data();
    const uint32_t* corner = Corners(indices_);
    for (size_t t = indices_.size() / 3; t > 0; --t, corner += 3) {
        counts[corner[0]] += 2;
        counts[corner[1]] += 2;
        counts[corner[2]] += 2;
    }
    filter_.resize(vertices_.size());
    FilterVertex* at = filter_.data();
    for (size_t n = 0; n < vertices_.size(); ++n)
        at[n] = {vertices_[n], Vec3{0, 0, 0}, 1.0f / static_cast<float>(counts[n] + 1)};
}

// The passes move only the copies, so nothing reaches vertices_ until this runs.
void FluidSurfaceMesher::EndFilter() {
    const FilterVertex* at = filter_.data();
    for (size_t n = 0; n < vertices_.size(); ++n)
        vertices_[n] = at[n].position;
}

// Moves each vertex to the mean of itself and its triangle neighbours, in x and y only, so the
// depths smoothed on the grid stay as they are. All sums are gathered before a vertex moves, so
// the result of a pass doesn't depend on vertex order.
void FluidSurfaceMesher::FilterVertices(uint32_t passes) {
    if (passes == 0)
        return;
    StartFilter();
    FilterVertex* at = filter_.data();
    const float s = spacing_, width = static_cast<float>(width_), height = static_cast<float>(height_);
    for (uint32_t pass = 0; pass < passes; ++pass) {
        // Each triangle adds its other two corners to each corner, in the order of the corners.
        const uint32_t* corner = Corners(indices_);
        for (size_t t = indices_.size() / 3; t > 0; --t, corner += 3) {
            FilterVertex &a = at[corner[0]], &b = at[corner[1]], &c = at[corner[2]];
            AddPlanar(a.sum, b.position, c.position);
            AddPlanar(b.sum, c.position, a.position);
            AddPlanar(c.sum, a.position, b.position);
        }
        for (size_t n = 0; n < vertices_.size(); ++n) {
            FilterVertex& v = at[n];
            Vec3& p = v.position;
            // Vertices within one spacing of the screen's border are held, because their
            // neighbours lie mostly on one side and averaging would pull the mesh in from the
            // edge.
            if (!(p.x < s || p.x > width - s || p.y < s || p.y > height - s)) {
                p.x = (p.x + v.sum.x) * v.share;
                p.y = (p.y + v.sum.y) * v.share;
            }
            // Cleared for held vertices too, or their sums would grow from pass to pass.
            v.sum = {0, 0, 0};
        }
    }
    EndFilter();
}

// Turns pixels and clip depth back into the space the particles are in. A zero width or height
// maps to -1 to avoid a division by zero.
void FluidSurfaceMesher::Unproject() {
    const float* q = inverse_;
    const float width = static_cast<float>(width_), height = static_cast<float>(height_);
    for (Vec3& v : vertices_) {
        const float a = width > 0.0f ? 2.0f * v.x / width - 1.0f : -1.0f;
        const float b = height > 0.0f ? 2.0f * v.y / height - 1.0f : -1.0f;
        // This is the reciprocal of the clip w, found from the condition that the unprojected
        // point has a fourth component of 1. Multiplying the stored clip z by it gives the divided
        // depth m, and dividing by it at the end restores the scale.
        float w = (q[7] * b + q[3] * a + q[15]) / (1.0f - v.z * q[11]);
        if (w == 0.0f || !std::isfinite(w))
            w = 1.0f;
        const float m = v.z * w;
        v = {(b * q[4] + a * q[0] + m * q[8] + q[12]) / w, (b * q[5] + a * q[1] + m * q[9] + q[13]) / w,
             (b * q[6] + a * q[2] + m * q[10] + q[14]) / w};
    }
}

// Adds each triangle's cross product to its three vertices. Its length is twice the triangle's
// area, so larger triangles weigh more, and the sums are left unnormalised. A vertex in no
// triangle keeps a zero normal.
void FluidSurfaceMesher::AccumulateNormals() {
    normals_.assign(vertices_.size(), Vec3{0, 0, 0});
    Vec3* normals = normals_.data();
    const Vec3* at = vertices_.data();
    const uint32_t* corner = Corners(indices_);
    for (size_t t = indices_.size() / 3; t > 0; --t, corner += 3) {
        const uint32_t ia = corner[0], ib = corner[1], ic = corner[2];
        const Vec3 a = at[ia], b = at[ib], c = at[ic];
        Vec3 u{b.x - a.x, b.y - a.y, b.z - a.z}, v{c.x - a.x, c.y - a.y, c.z - a.z};
        // Reversed triangles would give reversed normals; swapping the edges makes the normals
        // face the same way for either winding.
        if (!winding_)
            std::swap(u, v);
        const Vec3 n{u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x};
        normals[ia] = Plus(normals[ia], n);
        normals[ib] = Plus(normals[ib], n);
        normals[ic] = Plus(normals[ic], n);
    }
}

// Relaxes the mesh Generate left, now in the particles' space: all three coordinates move and
// border vertices are not held. The number of passes is the depth smoothing setting. It has to run
// before Fetch to affect the copied mesh.
void FluidSurfaceMesher::SmoothMesh() {
    if (depthSmoothing_ == 0)
        return;
    StartFilter();
    FilterVertex* at = filter_.data();
    for (uint32_t pass = 0; pass < std::min(depthSmoothing_, kMaxPasses); ++pass) {
        const uint32_t* corner = Corners(indices_);
        for (size_t t = indices_.size() / 3; t > 0; --t, corner += 3) {
            FilterVertex &a = at[corner[0]], &b = at[corner[1]], &c = at[corner[2]];
            // B to A, A to B, C to B, B to C, A to C and C to A: a corner's two additions follow each other unless
            // two corners are one vertex.
            if (&a != &b && &b != &c && &a != &c) {
                // Adds in the same order as the one-by-one path below, so both give equal float
                // sums; a change to one order belongs in the other.
                a.sum = Plus(Plus(a.sum, b.position), c.position);
                b.sum = Plus(Plus(b.sum, a.position), c.position);
                c.sum = Plus(Plus(c.sum, b.position), a.position);
                continue;
            }
            a.sum = Plus(a.sum, b.position);
            b.sum = Plus(b.sum, a.position);
            b.sum = Plus(b.sum, c.position);
            c.sum = Plus(c.sum, b.position);
            c.sum = Plus(c.sum, a.position);
            a.sum = Plus(a.sum, c.position);
        }
        for (size_t n = 0; n < vertices_.size(); ++n) {
            FilterVertex& v = at[n];
            v.position = {(v.position.x + v.sum.x) * v.share, (v.position.y + v.sum.y) * v.share,
                          (v.position.z + v.sum.z) * v.share};
            v.sum = {0, 0, 0};
        }
    }
    EndFilter();
    // The normals go with the smoothed surface.
    AccumulateNormals();
}

// Hands over the mesh of the last Generate and clears busy_, so a second call returns false and
// writes nothing until there is a new mesh.
bool FluidSurfaceMesher::Fetch() {
    if (!busy_)
        return false;
    // Both counts are capped at the capacity of the caller's buffers, and the capped values are
    // what gets reported. Each output pointer may be null, in which case that part is left out.
    const uint32_t vertexCount = static_cast<uint32_t>(std::min<size_t>(vertices_.size(), meshData_.maxVertices));
    const uint32_t indexCount = static_cast<uint32_t>(std::min<size_t>(indices_.size(), meshData_.maxIndices));
    if (meshData_.vertexCount)
        *meshData_.vertexCount = vertexCount;
    if (meshData_.indexCount)
        *meshData_.indexCount = indexCount;
    // Byte pointers let the strides step through interleaved data, such as a position and a normal
    // side by side for each vertex.
    auto* positions = static_cast<unsigned char*>(meshData_.positions);
    auto* normals = static_cast<unsigned char*>(meshData_.normals);
    for (uint32_t n = 0; n < vertexCount; ++n) {
        if (positions)
            std::memcpy(positions + static_cast<size_t>(n) * meshData_.positionStride, &vertices_[n], sizeof(Vec3));
        if (normals && n < normals_.size())
            std::memcpy(normals + static_cast<size_t>(n) * meshData_.normalStride, &normals_[n], sizeof(Vec3));
    }
    if (meshData_.indices) {
        if (meshData_.flags & FluidMeshData::k16BitIndices) {
            auto* out = static_cast<uint16_t*>(meshData_.indices);
            for (uint32_t n = 0; n < indexCount; ++n)
                out[n] = static_cast<uint16_t>(indices_[n]);
        } else {
            auto* out = static_cast<uint32_t*>(meshData_.indices);
            for (uint32_t n = 0; n < indexCount; ++n)
                out[n] = static_cast<uint32_t>(indices_[n]);
        }
    }
    busy_ = false;
    return true;
}
