// The screen-space fluid surface: budget fit, the splat of one particle, the depth filter at discontinuities, plain and
// merging triangulation, the crossing tolerance, the adjugate inverse and what Fetch writes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "physics/fluids/surface_mesher.h"

namespace {

using Vec3 = FluidSurfaceMesher::Vec3;

// A 64 x 64 screen with grid points 4 pixels apart (17 x 17) and the identity camera: a particle at (x, y, z) lands at
// pixel (32 (x + 1), 32 (y + 1)) with depth z, and a vertex at pixel (px, py) comes back as (px / 32 - 1, py / 32 - 1).
// A radius of 0.15 makes discs of 4.8 pixels (1.2 spacings) and a depth radius k of 0.15.
struct Screen {
    static constexpr float kRadius = 0.15f;
    static constexpr float kK = 0.15f;

    explicit Screen(uint32_t levels = 1, uint32_t depthPasses = 0) {
        FluidSurfaceMesherDesc desc;
        desc.screenSpacing = 4.0f;
        desc.particleRadius = kRadius;
        desc.width = desc.height = 64;
        desc.levels = levels;
        desc.depthSmoothing = depthPasses;
        mesher = std::make_unique<FluidSurfaceMesher>(desc);
    }
    // A particle on grid point (i, j) at depth z.
    void At(int i, int j, float z) { positions.insert(positions.end(), {i / 8.0f - 1.0f, j / 8.0f - 1.0f, z}); }
    void Generate() {
        count = static_cast<uint32_t>(positions.size() / 3);
        nx::ParticleData data;
        data.numParticlesPtr = &count;
        data.bufferPos = positions.data();
        mesher->SetParticleData(data);
        ASSERT_TRUE(mesher->Generate());
    }
    // The vertex on grid point (i, j), or null.
    const Vec3* VertexAt(int i, int j) const {
        for (const Vec3& v : mesher->GetVertices())
            if (std::fabs(v.x - (i / 8.0f - 1.0f)) < 1e-5f && std::fabs(v.y - (j / 8.0f - 1.0f)) < 1e-5f)
                return &v;
        return nullptr;
    }
    size_t Triangles() const { return mesher->GetIndices().size() / 3; }

    std::unique_ptr<FluidSurfaceMesher> mesher;
    std::vector<float> positions;
    uint32_t count = 0;
};

TEST(FluidSurfaceMesherSettings, SpacingIsFittedToTheOutputBudget) {
    // 1024 x 768 with room for 200,000 vertices: about 6.03 pixels, and then 600,000 indices fit.
    const float fitted = FluidSurfaceMesher::FitSpacing(5.0f, 1024, 768, 200000, 600000);
    EXPECT_NEAR(fitted, 6.03f, 0.01f);
    struct Case {
        const char* name;
        float spacing;
        uint32_t vertices, indices;
    };
    const Case cases[] = {
        {"room for all", 5.0f, 10000000, 10000000}, {"vertices short", 5.0f, 200000, 10000000},
        {"indices short", 5.0f, 10000000, 50000},   {"below one pixel", 0.25f, 10000000, 10000000},
        {"almost no room", 5.0f, 20, 10},
    };
    for (const Case& c : cases) {
        const float b = FluidSurfaceMesher::FitSpacing(c.spacing, 1024, 768, c.vertices, c.indices);
        ASSERT_TRUE(std::isfinite(b)) << c.name;
        EXPECT_GE(b, std::max(c.spacing, 1.0f)) << c.name;
        const double cells = (std::ceil(1024 / b) + 1) * (std::ceil(768 / b) + 1);
        if (c.vertices > 1000 && c.indices > 1000) {
            EXPECT_LE(9 * cells, c.vertices * 1.01) << c.name;
            EXPECT_LE(2.5 * cells, c.indices * 1.01) << c.name;
        }
    }
    EXPECT_EQ(FluidSurfaceMesher::FitSpacing(5.0f, 1024, 768, 10000000, 10000000), 5.0f);
    EXPECT_EQ(FluidSurfaceMesher::FitSpacing(0.25f, 1024, 768, 10000000, 10000000), 1.0f);
}

TEST(FluidSurfaceMesherSettings, LevelsStopAtTenAndTheScreenSizesTheGrid) {
    FluidSurfaceMesherDesc desc;
    desc.levels = 11;
    desc.meshData.maxVertices = desc.meshData.maxIndices = 10000000;  // no budget to fit to
    FluidSurfaceMesher mesher(desc);
    EXPECT_EQ(mesher.GetLevels(), 10u);
    mesher.SetLevels(3);
    EXPECT_EQ(mesher.GetLevels(), 3u);
    mesher.SetLevels(11);
    EXPECT_EQ(mesher.GetLevels(), 10u);
    // 512 / 5 = 102.4: 104 points a row.
    EXPECT_EQ(mesher.GetColumns(), 104u);
    EXPECT_EQ(mesher.GetRows(), 104u);
    mesher.SetScreenSize(100, 50);
    EXPECT_EQ(mesher.GetColumns(), 21u);
    EXPECT_EQ(mesher.GetRows(), 11u);
}

// The constructor does not fit the spacing to the budget, but coarsens one below a pixel to a pixel (the smallest
// normal float would ask for 5.4e39 grid points a row).
TEST(FluidSurfaceMesherSettings, ConstructionCoarsensASpacingBelowOnePixel) {
    struct Case {
        float spacing, kept;
        uint32_t columns;  // on a 64-pixel screen
    };
    const Case cases[] = {
        {std::numeric_limits<float>::min(), 1.0f, 65},       {0.25f, 1.0f, 65}, {0.0f, 1.0f, 65}, {-3.0f, 1.0f, 65},
        {std::numeric_limits<float>::quiet_NaN(), 1.0f, 65}, {1.0f, 1.0f, 65},  {4.0f, 4.0f, 17},
    };
    for (const Case& c : cases) {
        FluidSurfaceMesherDesc desc;
        desc.screenSpacing = c.spacing;
        desc.width = desc.height = 64;
        FluidSurfaceMesher mesher(desc);
        EXPECT_EQ(mesher.GetScreenSpacing(), c.kept) << c.spacing;
        EXPECT_EQ(mesher.GetColumns(), c.columns) << c.spacing;
        EXPECT_EQ(mesher.GetRows(), c.columns) << c.spacing;
    }
}

TEST(FluidSurfaceMesherSettings, GenerateNeedsPositionsAndFetchAGeneratedMesh) {
    Screen screen;
    EXPECT_FALSE(screen.mesher->Generate());
    EXPECT_TRUE(screen.mesher->IsIdle());
    EXPECT_FALSE(screen.mesher->Fetch());
    screen.At(8, 8, 0.5f);
    screen.Generate();
    EXPECT_FALSE(screen.mesher->IsIdle());
    EXPECT_TRUE(screen.mesher->Fetch());
    EXPECT_TRUE(screen.mesher->IsIdle());
    EXPECT_FALSE(screen.mesher->Fetch());
}

TEST(FluidSurfaceMesherSplat, OneParticleMakesARoundPatchWhoseCentreIsHalfTheDepthRadiusNearer) {
    // A disc of 2.5 spacings: the points where its weight passes 0.5 are those closer than 2.5 / sqrt(2) = 1.77
    // spacings, the centre and its eight neighbours.
    FluidSurfaceMesherDesc desc;
    desc.screenSpacing = 4.0f;
    desc.particleRadius = 10.0f / 32.0f;
    desc.width = desc.height = 64;
    FluidSurfaceMesher mesher(desc);
    float position[3] = {0.0f, 0.0f, 0.5f};  // grid point (8, 8)
    uint32_t count = 1;
    nx::ParticleData data;
    data.numParticlesPtr = &count;
    data.bufferPos = position;
    mesher.SetParticleData(data);
    ASSERT_TRUE(mesher.Generate());
    int corners = 0;
    Vec3 centroid{0, 0, 0};
    const std::vector<Vec3>& vertices = mesher.GetVertices();
    for (const Vec3& v : vertices) {
        const float r = std::sqrt(v.x * v.x + v.y * v.y);
        EXPECT_LT(r, 2.5f / 8.0f) << v.x << "," << v.y;
        centroid = {centroid.x + v.x, centroid.y + v.y, 0};
        if (std::fabs(v.x * 8 - std::round(v.x * 8)) < 1e-5f && std::fabs(v.y * 8 - std::round(v.y * 8)) < 1e-5f)
            ++corners;
        if (v.x == 0.0f && v.y == 0.0f) {
            EXPECT_FLOAT_EQ(v.z, 0.5f - (10.0f / 32.0f) / 2.0f);
        }
    }
    EXPECT_EQ(corners, 9);
    EXPECT_NEAR(centroid.x / vertices.size(), 0.0f, 1e-5f);
    EXPECT_NEAR(centroid.y / vertices.size(), 0.0f, 1e-5f);
}

TEST(FluidSurfaceMesherSplat, ParticlesBehindOrOffTheScreenOrNotNumbersLeaveNoMark) {
    Screen screen;
    const float nan = std::nanf("");
    screen.positions = {5.0f, 0.0f, 0.5f, 0.0f, -5.0f, 0.5f, nan, 0.0f, 0.5f, 0.0f, 0.0f, nan};
    screen.Generate();
    EXPECT_TRUE(screen.mesher->GetVertices().empty());
    // A camera that divides by -1 puts a particle behind it.
    float behind[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1};
    screen.mesher->SetProjection(behind);
    screen.positions = {0.0f, 0.0f, 0.5f};
    screen.Generate();
    EXPECT_TRUE(screen.mesher->GetVertices().empty());
}

TEST(FluidSurfaceMesherDepth, TheFilterDoesNotBlendAcrossADiscontinuity) {
    // A at grid point (5, 8), B two points to its right; they meet at (6, 8), where the nearer disc's depth wins with
    // the weight 1 - 1 / 1.44 of each. Along the row A's centre is filtered with (4, 8) and (6, 8) only (the points
    // beyond are empty or B's), then along the column with (5, 7) and (5, 9), which keep A's edge depth.
    const float zA = 0.5f;
    const float centre = zA - Screen::kK / 2;
    const float edge = zA - Screen::kK / 2 * (1 - 1 / 1.44f);
    const auto column = [&](float afterRow) { return (20 * afterRow + 15 * 2 * edge) / 50; };
    struct Case {
        const char* name;
        float zB;
        float expected;
    };
    const float nearB = 0.4f - Screen::kK / 2 * (1 - 1 / 1.44f);
    const Case cases[] = {
        {"B far in front: not blended", zA - 1.0f, column(centre)},
        {"B a little in front: blended", 0.4f, column((20 * centre + 15 * (edge + nearB)) / 50)},
        {"B behind: A's own edge", zA + 1.0f, column((20 * centre + 15 * 2 * edge) / 50)},
    };
    for (const Case& c : cases) {
        Screen screen(1, 1);
        screen.At(5, 8, zA);
        screen.At(7, 8, c.zB);
        screen.Generate();
        const Vec3* v = screen.VertexAt(5, 8);
        ASSERT_NE(v, nullptr) << c.name;
        EXPECT_NEAR(v->z, c.expected, 1e-5f) << c.name;
    }
}

TEST(FluidSurfaceMesherTriangulation, AWideFullRegionMergesIntoQuadsOfTheTopLevel) {
    // Every one of the 17 x 17 grid points carries a particle: 16 x 16 full cells.
    struct Case {
        uint32_t levels;
        size_t triangles, vertices;
    };
    const Case cases[] = {
        {1, 16 * 16 * 2, 17 * 17},
        {2, 8 * 8 * 2, 9 * 9},
        {3, 4 * 4 * 2, 5 * 5},  // each 4 x 4 block of cells is one level-2 quad of two triangles
        {5, 2, 4},
        {11, 2, 4},  // stored as 10; above level 4 the one cell has no partner to merge with
    };
    for (const Case& c : cases) {
        Screen screen(c.levels);
        for (int j = 0; j <= 16; ++j)
            for (int i = 0; i <= 16; ++i)
                screen.At(i, j, 0.5f);
        screen.Generate();
        EXPECT_EQ(screen.Triangles(), c.triangles) << c.levels;
        EXPECT_EQ(screen.mesher->GetVertices().size(), c.vertices) << c.levels;
    }
}

TEST(FluidSurfaceMesherTriangulation, AMergedQuadBesideAPartialCellTakesThatEdgesMidpoint) {
    // Particles on the columns 0-5: cells 0-4 are full, cell 5 is partial (case 9: two triangles), 6-15 empty. With
    // two levels the level-1 cells of columns 0-1 and 2-3 merge; that of 4-5 is partial, so cell 4 stays a level-0
    // quad, and the merged quads of columns 2-3 take the midpoint of their right edge (three triangles instead of
    // two). Per pair of rows: 2 x 2 (cells 5) + 2 x 2 (cells 4) + 2 (columns 0-1) + 3 (columns 2-3).
    std::vector<int32_t> firstWinding;
    for (const bool winding : {true, false}) {
        Screen screen(2);
        screen.mesher->SetWinding(winding);
        for (int j = 0; j <= 16; ++j)
            for (int i = 0; i <= 5; ++i)
                screen.At(i, j, 0.5f);
        screen.Generate();
        EXPECT_EQ(screen.Triangles(), 8u * (4 + 4 + 2 + 3)) << winding;
        // The midpoint (4, 1) is a corner of the quad spanning (2, 0)-(4, 2).
        const std::vector<Vec3>& v = screen.mesher->GetVertices();
        const std::vector<int32_t>& ix = screen.mesher->GetIndices();
        bool used = false;
        for (size_t t = 0; t < ix.size(); t += 3) {
            bool mid = false, far = false;
            for (size_t k = 0; k < 3; ++k) {
                const Vec3& p = v[ix[t + k]];
                mid |= std::fabs(p.x - (4 / 8.0f - 1)) < 1e-5f && std::fabs(p.y - (1 / 8.0f - 1)) < 1e-5f;
                far |= std::fabs(p.x - (2 / 8.0f - 1)) < 1e-5f && std::fabs(p.y - (2 / 8.0f - 1)) < 1e-5f;
            }
            used |= mid && far;
        }
        EXPECT_TRUE(used) << winding;
        // The other winding lists each triangle backwards; the normals are taken the other way round as well, so
        // they keep their side.
        if (winding) {
            firstWinding = ix;
        } else {
            ASSERT_EQ(ix.size(), firstWinding.size());
            for (size_t t = 0; t < ix.size(); t += 3)
                EXPECT_TRUE(ix[t] == firstWinding[t + 2] && ix[t + 1] == firstWinding[t + 1] &&
                            ix[t + 2] == firstWinding[t]);
        }
        for (const Vec3& n : screen.mesher->GetNormals())
            EXPECT_GE(n.z, 0.0f);
    }
}

TEST(FluidSurfaceMesherTriangulation, CrossingsSitOnACornerWithinTheTolerance) {
    const Vec3 a{0, 0, 1}, b{4, 0, 3};
    struct Case {
        const char* name;
        float wa, wb, threshold;
        Vec3 expected;
    };
    const Case cases[] = {
        {"on the first end", 0.500004f, 0.2f, 0.5f, a},
        {"on the second end", 1.0f, 0.499995f, 0.5f, b},
        {"equal weights", 0.7f, 0.700005f, 0.5f, a},
        {"a quarter of the way", 1.0f, 0.0f, 0.75f, {1, 0, 1.5f}},
        {"just outside the tolerance", 0.50002f, 0.0f, 0.5f, {4 * 0.00002f / 0.50002f, 0, 1 + 2 * 0.00002f / 0.50002f}},
    };
    for (const Case& c : cases) {
        const Vec3 p = FluidSurfaceMesher::Crossing(a, b, c.wa, c.wb, c.threshold);
        EXPECT_NEAR(p.x, c.expected.x, 1e-6f) << c.name;
        EXPECT_NEAR(p.y, c.expected.y, 1e-6f) << c.name;
        EXPECT_NEAR(p.z, c.expected.z, 1e-6f) << c.name;
    }
}

// Each smoothing pass moves every vertex to the mean of itself and its triangles' other corners (a corner shared by
// two triangles counts twice), all from the positions before the pass; a pass per depth filter pass.
TEST(FluidSurfaceMesherSmoothing, EachPassAveragesAVertexWithItsTrianglesOtherCorners) {
    for (uint32_t passes : {1u, 3u}) {
        SCOPED_TRACE(passes);
        Screen screen(1, passes);
        for (int i = 2; i <= 8; i += 2)
            screen.At(i, 5 + i % 3, 0.2f + 0.05f * float(i));
        screen.Generate();
        std::vector<Vec3> expected = screen.mesher->GetVertices();
        const std::vector<int32_t> indices = screen.mesher->GetIndices();
        ASSERT_GT(indices.size(), 30u);
        for (uint32_t pass = 0; pass < passes; ++pass) {
            std::vector<Vec3> next = expected;
            for (size_t v = 0; v < expected.size(); ++v) {
                Vec3 sum = expected[v];
                int count = 1;
                for (size_t t = 0; t + 2 < indices.size(); t += 3)
                    for (size_t k = 0; k < 3; ++k)
                        if (size_t(indices[t + k]) == v)
                            for (size_t o = 1; o <= 2; ++o) {
                                const Vec3& other = expected[size_t(indices[t + (k + o) % 3])];
                                sum = {sum.x + other.x, sum.y + other.y, sum.z + other.z};
                                ++count;
                            }
                next[v] = {sum.x / float(count), sum.y / float(count), sum.z / float(count)};
            }
            expected = next;
        }
        screen.mesher->SmoothMesh();
        const std::vector<Vec3>& smoothed = screen.mesher->GetVertices();
        ASSERT_EQ(smoothed.size(), expected.size());
        for (size_t v = 0; v < expected.size(); ++v) {
            EXPECT_NEAR(smoothed[v].x, expected[v].x, 1e-5f) << "vertex " << v;
            EXPECT_NEAR(smoothed[v].y, expected[v].y, 1e-5f) << "vertex " << v;
            EXPECT_NEAR(smoothed[v].z, expected[v].z, 1e-5f) << "vertex " << v;
        }
    }
}

// After smoothing, the normals handed out are those of the smoothed surface: each vertex the sum of its triangles'
// face normals, (B - A) x (C - A) in the first winding, and on a flat sheet they stand straight up from it.
TEST(FluidSurfaceMesherSmoothing, TheNormalsAreThoseOfTheSmoothedSurface) {
    for (bool winding : {true, false}) {
        SCOPED_TRACE(winding);
        Screen screen(1, 2);
        screen.mesher->SetWinding(winding);
        for (int j = 0; j <= 16; ++j)
            for (int i = 0; i <= 16; ++i)
                screen.At(i, j, 0.5f);
        screen.Generate();
        screen.mesher->SmoothMesh();
        const std::vector<Vec3>& at = screen.mesher->GetVertices();
        const std::vector<int32_t>& indices = screen.mesher->GetIndices();
        ASSERT_EQ(at.size(), 289u);
        std::vector<Vec3> expected(at.size(), Vec3{0, 0, 0});
        for (size_t t = 0; t + 2 < indices.size(); t += 3) {
            // Either winding lists the corners so that A, B, C turn the same way as the first winding's.
            const Vec3 &a = at[size_t(indices[t])], &b = at[size_t(indices[t + (winding ? 1 : 2)])],
                       &c = at[size_t(indices[t + (winding ? 2 : 1)])];
            const Vec3 u{b.x - a.x, b.y - a.y, b.z - a.z}, v{c.x - a.x, c.y - a.y, c.z - a.z};
            const Vec3 n{u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x};
            for (size_t k = 0; k < 3; ++k) {
                Vec3& sum = expected[size_t(indices[t + k])];
                sum = {sum.x + n.x, sum.y + n.y, sum.z + n.z};
            }
        }
        const std::vector<Vec3>& normals = screen.mesher->GetNormals();
        ASSERT_EQ(normals.size(), at.size());
        for (size_t v = 0; v < at.size(); ++v) {
            const float scale = std::fabs(expected[v].z);
            ASSERT_GT(scale, 0.0f) << "vertex " << v;
            EXPECT_NEAR(normals[v].x, expected[v].x, 1e-5f * scale) << "vertex " << v;
            EXPECT_NEAR(normals[v].y, expected[v].y, 1e-5f * scale) << "vertex " << v;
            EXPECT_NEAR(normals[v].z, expected[v].z, 1e-5f * scale) << "vertex " << v;
            EXPECT_LT(std::fabs(normals[v].x) + std::fabs(normals[v].y), 1e-3f * std::fabs(normals[v].z))
                << "vertex " << v;
            EXPECT_GT(normals[v].z * normals[0].z, 0.0f) << "vertex " << v;
        }
    }
}

TEST(FluidSurfaceMesherMatrix, InverseIsTheAdjugateOverTheDeterminant) {
    // A scale by (2, 4, 8) and a move by (1, 2, 3), in memory order with the translation in elements 12-14.
    const float m[16] = {2, 0, 0, 0, 0, 4, 0, 0, 0, 0, 8, 0, 1, 2, 3, 1};
    const float inverse[16] = {0.5f, 0, 0, 0, 0, 0.25f, 0, 0, 0, 0, 0.125f, 0, -0.5f, -0.5f, -0.375f, 1};
    float out[16];
    FluidSurfaceMesher::Invert(m, out);
    for (int k = 0; k < 16; ++k)
        EXPECT_FLOAT_EQ(out[k], inverse[k]) << k;
    // Singular: diag(2, 3, 4, 0) has the adjugate diag(0, 0, 0, 24), kept as it is.
    const float singular[16] = {2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 0, 0, 0, 0};
    FluidSurfaceMesher::Invert(singular, out);
    for (int k = 0; k < 16; ++k)
        EXPECT_FLOAT_EQ(out[k], k == 15 ? 24.0f : 0.0f) << k;
}

TEST(FluidSurfaceMesherFetch, WritesNoMoreThanTheMaximaInTheIndexWidthAsked) {
    struct Case {
        const char* name;
        uint32_t maxVertices, maxIndices, flags;
    };
    const Case cases[] = {
        {"room for all, 32-bit", 400, 2000, 0},
        {"short, 32-bit", 100, 60, 0},
        {"short, 16-bit", 100, 61, FluidMeshData::k16BitIndices},
        {"nothing", 0, 0, 0},
    };
    for (const Case& c : cases) {
        Screen screen;
        for (int j = 0; j <= 16; ++j)
            for (int i = 0; i <= 16; ++i)
                screen.At(i, j, 0.5f);
        screen.Generate();  // 289 vertices, 1536 indices
        constexpr uint32_t kCanary = 0xA5A5A5A5u;
        std::vector<float> positions(3 * c.maxVertices + 3), normals(6 * c.maxVertices + 6);
        std::vector<uint32_t> indices(c.maxIndices + 1, kCanary);
        std::memset(positions.data(), 0xA5, positions.size() * sizeof(float));
        std::memset(normals.data(), 0xA5, normals.size() * sizeof(float));
        uint32_t vertexCount = 7, indexCount = 7;
        FluidMeshData data;
        data.positions = positions.data();
        data.normals = normals.data();
        data.normalStride = 24;
        data.maxVertices = c.maxVertices;
        data.vertexCount = &vertexCount;
        data.indices = indices.data();
        data.maxIndices = c.maxIndices;
        data.indexCount = &indexCount;
        data.flags = c.flags;
        screen.mesher->SetMeshData(data);
        ASSERT_TRUE(screen.mesher->Fetch()) << c.name;
        EXPECT_EQ(vertexCount, std::min<uint32_t>(289, c.maxVertices)) << c.name;
        EXPECT_EQ(indexCount, std::min<uint32_t>(1536, c.maxIndices)) << c.name;
        uint32_t canary;
        std::memcpy(&canary, &positions[3 * vertexCount], 4);
        EXPECT_EQ(canary, kCanary) << c.name;
        std::memcpy(&canary, &normals[6 * vertexCount], 4);
        EXPECT_EQ(canary, kCanary) << c.name;
        if (vertexCount > 0) {
            EXPECT_FLOAT_EQ(positions[0], screen.mesher->GetVertices()[0].x) << c.name;
            EXPECT_FLOAT_EQ(normals[6], screen.mesher->GetNormals()[1].x) << c.name;  // the stride is kept
        }
        const std::vector<int32_t>& built = screen.mesher->GetIndices();
        if (c.flags & FluidMeshData::k16BitIndices) {
            const auto* narrow = reinterpret_cast<const uint16_t*>(indices.data());
            for (uint32_t k = 0; k < indexCount; ++k)
                EXPECT_EQ(narrow[k], built[k]) << c.name;
            EXPECT_EQ(narrow[indexCount], 0xA5A5u) << c.name;
        } else {
            for (uint32_t k = 0; k < indexCount; ++k)
                EXPECT_EQ(indices[k], uint32_t(built[k])) << c.name;
            EXPECT_EQ(indices[indexCount], kCanary) << c.name;
        }
    }
}

}  // namespace
