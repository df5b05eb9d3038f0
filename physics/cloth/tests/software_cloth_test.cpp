// The software cloth: particle and constraint counts, welding, sub-step timing, pinning, wind, each collider against
// a hand computation, the hook routing of physics-layer records, and hostile or failing input.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <string>

#include "core/alloc.h"
#include "physics/cloth/tests/cloth_mesh.h"
#include "physics/cloth/v3d_cloth.h"

namespace {

using Part = ClothMesh::Part;

struct ClothDeleter {
    void operator()(V3DCLOTH* c) const { V3D_ClothDestroy(c); }
};
using ClothPtr = std::unique_ptr<V3DCLOTH, ClothDeleter>;

// Returns an empty pointer when creation fails. The cloth keeps working on the mesh's node, and
// V3D_ClothWriteVertices writes into its vertices, so the mesh must outlive the result; the tests
// declare it first for that reason.
ClothPtr Make(ClothMesh& mesh) {
    return ClothPtr(V3D_ClothCreate(0, nullptr, &mesh.node, nullptr));
}

int Count(const V3DCLOTH* c, int kind) {
    int n = 0;
    for (int k = 0; k < c->constraintCount; ++k)
        n += c->constraints[k].kind == kind;
    return n;
}

// Particles are stored four floats apart and reached through the vertex map, so welded vertices
// give the same pointer. The normals, by contrast, lie three floats apart.
const float* Particle(const V3DCLOTH* c, int vertex) {
    return c->current + 4 * c->vertexMap[vertex];
}

// ---- Counts ----------------------------------------------------------------------------------------------------
struct CountCase {
    // The name becomes part of the generated test's name, so it may hold only letters, digits and
    // underscores.
    const char* name;
    std::vector<Part> parts;
    int particles, edges, bends;
};

class ClothCounts : public ::testing::TestWithParam<CountCase> {};

TEST_P(ClothCounts, ParticlesEdgesAndBends) {
    ClothMesh mesh(GetParam().parts);
    ClothPtr c = Make(mesh);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->particleCount, GetParam().particles);
    EXPECT_EQ(Count(c.get(), V3D_CLOTHCONSTRAINT_EDGE), GetParam().edges);
    EXPECT_EQ(Count(c.get(), V3D_CLOTHCONSTRAINT_BEND), GetParam().bends);
    // The total leaves no room for a constraint of a third kind, nor for an edge stored once per
    // triangle.
    EXPECT_EQ(c->constraintCount, GetParam().edges + GetParam().bends);
}

// Two triangles share the diagonal from 0 to 2. That makes four sides plus the diagonal, five
// edges, and one bend between the corners 1 and 3.
const Part kQuad{{{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}}, {0, 1, 2, 0, 2, 3}};

INSTANTIATE_TEST_SUITE_P(
    Meshes, ClothCounts,
    ::testing::Values(
        CountCase{"OneTriangle", {Part{{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 1, 2}}}, 3, 3, 0},
        CountCase{"TwoSharingAnEdge", {kQuad}, 4, 5, 1},
        // A third triangle on the shared edge adds its two edges but no second bend.
        CountCase{"ThreeOnOneEdge",
                  {Part{{{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}, {5, 5, 9}}, {0, 1, 2, 0, 2, 3, 0, 2, 4}}},
                  5,
                  7,
                  1},
        // The second triangle sits in its own part with copies of the shared corners: welded.
        CountCase{"SharedEdgeAcrossParts",
                  {Part{{{0, 0, 0}, {10, 0, 0}, {10, 10, 0}}, {0, 1, 2}},
                   Part{{{0, 0, 0}, {10, 10, 0}, {0, 10, 0}}, {0, 1, 2}}},
                  4,
                  5,
                  1},
        // Indices past the part's vertices are not followed.
        CountCase{"IndexOutsideThePart", {Part{{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 1, 2, 0, 1, 3}}}, 3, 3, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SoftwareCloth, BendJoinsTheFarCornersAtTheirDistance) {
    ClothMesh mesh({kQuad});
    ClothPtr c = Make(mesh);
    ASSERT_TRUE(c);
    // The checks in the loop run only for a bend; that this mesh has exactly one is covered by the
    // TwoSharingAnEdge case.
    for (int k = 0; k < c->constraintCount; ++k) {
        const V3DCLOTHCONSTRAINT& s = c->constraints[k];
        if (s.kind != V3D_CLOTHCONSTRAINT_BEND)
            continue;
        // Either end of the constraint may come first, so the ends are sorted before they are
        // compared.
        EXPECT_EQ(std::min(s.i, s.j), c->vertexMap[1]);
        EXPECT_EQ(std::max(s.i, s.j), c->vertexMap[3]);
        // Corners 1 and 3 are (10, 0, 0) and (0, 10, 0), so the rest length is the square root of
        // 100 + 100, about 14.14.
        EXPECT_NEAR(s.restLength, std::sqrt(200.0f), 0.01f);
        // Edges (0, 1) then (0, 2), the diagonal the bend belongs to, which it follows.
        ASSERT_EQ(k, 2);
        EXPECT_EQ(c->constraints[1].i, c->vertexMap[0]);
        EXPECT_EQ(c->constraints[1].j, c->vertexMap[2]);
    }
    EXPECT_EQ(c->constraints[0].kind, V3D_CLOTHCONSTRAINT_EDGE);
    EXPECT_FLOAT_EQ(c->constraints[0].factor, 0.5f);
}

TEST(SoftwareCloth, WeldsOnlyBelowTheDistanceOnEveryAxis) {
    // The limit of 0.05 is exclusive and applies to each axis by itself. An offset of 0.04 on all
    // three axes is about 0.069 away in a straight line and still welds, while 0.05 on a single
    // axis does not.
    const struct {
        float dx, dy, dz;
        int particles;
    } cases[] = {{0.04f, 0.04f, 0.04f, 3}, {0.05f, 0.0f, 0.0f, 4}, {0.0f, 0.0f, 0.05f, 4}, {0.0f, 0.0f, 0.0f, 3}};
    for (const auto& k : cases) {
        // The last vertex is the near copy of the first, and each of the two has its own triangle,
        // so both are in use whether or not they weld.
        ClothMesh mesh({Part{{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {k.dx, k.dy, k.dz}}, {0, 1, 2, 3, 1, 2}}});
        ClothPtr c = Make(mesh);
        ASSERT_TRUE(c);
        EXPECT_EQ(c->particleCount, k.particles) << k.dx << " " << k.dy << " " << k.dz;
        EXPECT_EQ(c->vertexMap[3] == c->vertexMap[0], k.particles == 3);
    }
}

TEST(SoftwareCloth, NoVerticesOrTrianglesNoRecord) {
    // Three ways to have nothing to simulate: no node, a node without vertices or triangles, and a
    // vertex without an index array. Each gives null instead of an empty record.
    EXPECT_EQ(V3D_ClothCreate(0, nullptr, nullptr, nullptr), nullptr);
    ClothMesh empty({Part{}});
    EXPECT_EQ(Make(empty), nullptr);
    ClothMesh noIndices({Part{{{0, 0, 0}}, {}}});
    noIndices.node.indices = nullptr;
    EXPECT_EQ(Make(noIndices), nullptr);
}

// ---- Time --------------------------------------------------------------------------------------------------------
TEST(SoftwareCloth, SubStepsFollowTheFrameTimes) {
    // Frame times add up to a target, and sub-steps of 0.01 run while the simulated time is behind
    // it. The first 0.005 therefore runs a whole step, the second only catches up with it, and the
    // third, at a target of 0.015, runs another.
    const struct {
        const char* name;
        std::vector<float> frames;
        std::vector<int> steps;  // sub-steps run so far after each frame
    } cases[] = {
        {"half steps", {0.005f, 0.005f, 0.005f}, {1, 1, 2}},
        // 0.8 counts as the single-precision 0.1, just above ten double additions of 0.01.
        {"long frame", {0.8f}, {11}},
        {"negative and non-finite ignored",
         {-1.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), 0.005f},
         {0, 0, 0, 1}},
        {"zero", {0.0f, 0.02f}, {0, 2}},
    };
    for (const auto& k : cases) {
        ClothMesh mesh({kQuad});
        ClothPtr c = Make(mesh);
        ASSERT_TRUE(c);
        for (size_t f = 0; f < k.frames.size(); ++f) {
            V3D_ClothUpdate(c.get(), k.frames[f]);
            // The simulated time is a sum of 0.01 steps and carries rounding error, so it is
            // divided and rounded to get the number of steps back.
            EXPECT_EQ(std::lround(c->simulatedTime / 0.01), k.steps[f]) << k.name << " frame " << f;
            // A NaN or infinity added to the target would stay there and spoil every later frame,
            // so a bad frame time must leave it finite.
            EXPECT_TRUE(std::isfinite(c->targetTime)) << k.name;
        }
    }
}

TEST(SoftwareCloth, FreeFallThenNormalDrag) {
    ClothMesh mesh({Part{{{0, 0, 0}, {10, 0, 0}, {0, 10, 0}}, {0, 1, 2}}});
    ClothPtr c = Make(mesh);
    ASSERT_TRUE(c);
    // Half a step's time is enough to run one full sub-step. The next frame of 0.01 takes the
    // target to 0.015 and runs exactly one more.
    V3D_ClothUpdate(c.get(), 0.005f);
    // First sub-step at rest: z = -980 x 0.01^2.
    for (int v = 0; v < 3; ++v)
        EXPECT_NEAR(Particle(c.get(), v)[2], -0.098f, 1e-5f);
    V3D_ClothUpdate(c.get(), 0.01f);
    // Second: the fall of 0.098 along the unit normal is dragged by 80 x 0.098 = 7.84:
    // 2 (-0.098) - 0 + (-980 + 7.84) x 1e-4 = -0.293216.
    for (int v = 0; v < 3; ++v) {
        EXPECT_NEAR(Particle(c.get(), v)[2], -0.293216f, 1e-5f);
        // Gravity and drag both act along z here, and the three corners fall together, so the
        // edges keep their length and nothing moves sideways.
        EXPECT_NEAR(Particle(c.get(), v)[0], mesh.source[0].positions[v][0], 1e-4f);
    }
}

TEST(SoftwareCloth, PinnedVertexHoldsUnderGravityAndWind) {
    // A grid of 4 by 4 vertices, numbered 0 to 15: 0 and 3 are pinned, and 15 is the last one and
    // free.
    ClothMesh mesh = ClothMesh::Grid(4, 10.0f);
    ClothPtr c = Make(mesh);
    ASSERT_TRUE(c);
    const float wind[3] = {0.0f, 0.6f, 0.8f};
    // The direction has length 1 (0.36 + 0.64), so the strength is applied as given.
    V3D_ClothSetWind(c.get(), wind, 500.0f);
    V3D_ClothSetInverseMass(0, c.get(), 0.0f);
    V3D_ClothSetInverseMass(3, c.get(), 0.0f);
    V3D_ClothSetInverseMass(16, c.get(), 0.0f);  // past the vertices: ignored
    V3D_ClothSetInverseMass(-1, c.get(), 0.0f);
    for (int f = 0; f < 30; ++f)
        V3D_ClothUpdate(c.get(), 1.0f / 30.0f);
    // The comparison is exact: an inverse mass of 0 must keep gravity, wind and constraints from
    // moving the particle at all, even by rounding. The mesh still holds the starting positions,
    // because the cloth is never written back to it.
    for (int v : {0, 3}) {
        EXPECT_EQ(Particle(c.get(), v)[0], mesh.vertices[v].position[0]);
        EXPECT_EQ(Particle(c.get(), v)[1], mesh.vertices[v].position[1]);
        EXPECT_EQ(Particle(c.get(), v)[2], mesh.vertices[v].position[2]);
    }
    EXPECT_LT(Particle(c.get(), 15)[2], -5.0f) << "the free far corner falls";
}

// The wind adds strength x (direction · normal) along the normal. In the last case that is 1000 x
// 0.8 = 800 against gravity's 980, so z = -180 x 1e-4 = -0.018.
TEST(SoftwareCloth, OnlyWindAlongTheNormalActs) {
    const struct {
        const char* name;
        float direction[3];
        float strength;
        float z;  // after one sub-step of a flat cloth with normals (0, 0, 1)
    } cases[] = {
        {"no strength", {0, 0, 1}, 0.0f, -0.098f},
        {"across the normal", {1, 0, 0}, 5000.0f, -0.098f},
        {"cancels gravity", {0, 0, 1}, 980.0f, 0.0f},
        {"half along the normal", {0.6f, 0, 0.8f}, 1000.0f, (-980.0f + 800.0f) * 1e-4f},
    };
    for (const auto& k : cases) {
        ClothMesh mesh({Part{{{0, 0, 0}, {10, 0, 0}, {0, 10, 0}}, {0, 1, 2}}});
        ClothPtr c = Make(mesh);
        ASSERT_TRUE(c);
        V3D_ClothSetWind(c.get(), k.direction, k.strength);
        // One sub-step from rest: the cloth has no speed yet, so drag plays no part in the
        // expected heights.
        V3D_ClothUpdate(c.get(), 0.01f);
        for (int v = 0; v < 3; ++v) {
            EXPECT_NEAR(Particle(c.get(), v)[2], k.z, 1e-5f) << k.name;
            // If the whole wind vector acted, the last case would push x by 600 x 1e-4 = 0.06, far
            // beyond this tolerance.
            EXPECT_NEAR(Particle(c.get(), v)[0], mesh.source[0].positions[v][0], 1e-4f) << k.name;
        }
    }
}

// ---- Colliders ---------------------------------------------------------------------------------------------------
struct ColliderCase {
    const char* name;
    int kind;
    // The layout and length of the block depend on the kind: a sphere is its centre and radius in
    // four floats, a box its lowest and highest corner in six.
    std::vector<float> block;
    std::array<float, 3> point, expected;
    bool pinned = false;
};

class ClothColliders : public ::testing::TestWithParam<ColliderCase> {};

// The point is the first corner of a triangle whose other corners lie far from every collider; the constraints are
// dropped so that only the collider moves it, and gravity is off.
TEST_P(ClothColliders, MoveTheParticleAsComputedByHand) {
    const ColliderCase& k = GetParam();
    ClothMesh mesh({Part{{k.point, {100, 0, 50}, {0, 100, 50}}, {0, 1, 2}}});
    ClothPtr c = Make(mesh);
    ASSERT_TRUE(c);
    // Without this the edges to the two far corners would pull on the particle once the collider
    // had moved it, and the result would no longer be the collider's alone.
    c->constraintCount = 0;
    // A null vector turns gravity off, so a particle that no collider touches stays exactly where
    // it started.
    V3D_ClothSetGravity(c.get(), nullptr);
    if (k.pinned)
        V3D_ClothSetInverseMass(0, c.get(), 0.0f);
    // The test parameter is const and the collider call takes a writable pointer, so a local copy
    // is passed. It stays alive through the update.
    std::vector<float> block = k.block;
    ASSERT_NE(V3D_ClothAddCollider(c.get(), k.kind, block.data()), nullptr);
    V3D_ClothUpdate(c.get(), 0.01f);
    for (int a = 0; a < 3; ++a)
        EXPECT_NEAR(Particle(c.get(), 0)[a], k.expected[a], 2e-3f) << "axis " << a;
    // A far corner must stay put, which shows that the collider acts only on what it reaches.
    EXPECT_NEAR(Particle(c.get(), 1)[0], 100.0f, 1e-4f);
}

// The disc is 1 thick below its face at z = 0: a particle at -0.25 is nearer the face and goes to
// 0, one at -0.75 is nearer the back and goes to -1. Its 4 is the squared radius, so a particle 3
// from the centre misses it (9 > 4). Plane and capsule add no margin, unlike the sphere. The end
// cap pushes straight away from the end of the axis: (0, 0.5, -0.5) has length 0.707 and is scaled
// to the radius of 1. A particle at the sphere's centre or on the capsule's axis has no direction
// to go and stays.
INSTANTIATE_TEST_SUITE_P(
    Kinds, ClothColliders,
    ::testing::Values(
        ColliderCase{"PlaneLiftsToItsSurface", V3D_CLOTHCOL_PLANE, {0, 0, 1, 0, 0}, {3, 4, -0.5f}, {3, 4, 0}},
        ColliderCase{
            "PlaneLeavesAPinnedParticle", V3D_CLOTHCOL_PLANE, {0, 0, 1, 0, 0}, {3, 4, -0.5f}, {3, 4, -0.5f}, true},
        // Radius 1.25 plus the margin of 0.75.
        ColliderCase{"SphereOutToRadiusPlusMargin", V3D_CLOTHCOL_SPHERE, {0, 0, 0, 1.25f}, {1, 0, 0}, {2, 0, 0}},
        ColliderCase{"SphereLeavesItsCentre", V3D_CLOTHCOL_SPHERE, {5, 5, 5, 1.25f}, {5, 5, 5}, {5, 5, 5}},
        ColliderCase{"DiscShallowToItsFace",
                     V3D_CLOTHCOL_DISC,
                     {0, 0, 1, 0, 0, 0, 0, 0, 0, 4, 1},
                     {0.5f, 0, -0.25f},
                     {0.5f, 0, 0}},
        ColliderCase{"DiscDeepToItsBack",
                     V3D_CLOTHCOL_DISC,
                     {0, 0, 1, 0, 0, 0, 0, 0, 0, 4, 1},
                     {0.5f, 0, -0.75f},
                     {0.5f, 0, -1}},
        ColliderCase{"DiscMissedOutsideItsRadius",
                     V3D_CLOTHCOL_DISC,
                     {0, 0, 1, 0, 0, 0, 0, 0, 0, 4, 1},
                     {3, 0, -0.25f},
                     {3, 0, -0.25f}},
        ColliderCase{"BoxNearestFaceZ", V3D_CLOTHCOL_BOX, {-1, -1, -1, 1, 1, 1}, {0.5f, 0.2f, 0.1f}, {0.5f, 0.2f, 1}},
        ColliderCase{
            "BoxNearestFaceMinX", V3D_CLOTHCOL_BOX, {-1, -1, -1, 1, 1, 1}, {-0.3f, -0.9f, 0.8f}, {-1, -0.9f, 0.8f}},
        ColliderCase{"BoxFaceIsOutside", V3D_CLOTHCOL_BOX, {-1, -1, -1, 1, 1, 1}, {1, 0, 0}, {1, 0, 0}},
        ColliderCase{
            "CapsuleSideOutToRadius", V3D_CLOTHCOL_CAPSULE, {0, 0, 0, 1, 1, 0, 0, 10}, {0.5f, 0, 5}, {1, 0, 5}},
        ColliderCase{"CapsuleEndCap",
                     V3D_CLOTHCOL_CAPSULE,
                     {0, 0, 0, 1, 1, 0, 0, 10},
                     {0, 0.5f, -0.5f},
                     {0, 0.70710678f, -0.70710678f}},
        ColliderCase{"CapsuleLeavesItsAxis", V3D_CLOTHCOL_CAPSULE, {0, 0, 0, 1, 1, 0, 0, 10}, {0, 0, 5}, {0, 0, 5}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Vertices ----------------------------------------------------------------------------------------------------
TEST(SoftwareCloth, WriteVerticesCopiesPositionsAndNormalsOnly) {
    ClothMesh mesh(
        {Part{{{0, 0, 0}, {10, 0, 0}, {10, 10, 0}}, {0, 1, 2}}, Part{{{0, 0, 0}, {10, 10, 0}, {0, 10, 0}}, {0, 1, 2}}});
    ClothPtr c = Make(mesh);
    ASSERT_TRUE(c);
    // The longest frame that is not cut short, enough for every vertex to fall well past the 0.5
    // checked below.
    V3D_ClothUpdate(c.get(), 0.1f);
    V3D_ClothWriteVertices(c.get());
    // The count covers the vertices of both parts, six in all, although the cloth has only four
    // particles.
    for (int v = 0; v < mesh.node.vertexCount; ++v) {
        const float* p = Particle(c.get(), v);
        EXPECT_EQ(mesh.vertices[v].position[2], p[2]);
        EXPECT_LT(mesh.vertices[v].position[2], -0.5f);
        // Only the size of the normal's z is checked, so the test does not depend on which way the
        // triangles are wound.
        EXPECT_NEAR(std::fabs(mesh.vertices[v].normal[2]), 1.0f, 1e-3f);
        EXPECT_EQ(mesh.vertices[v].u, 0.25f);
        EXPECT_EQ(mesh.vertices[v].v, 0.75f);
    }
    // Welded copies of a corner in two parts read the same particle.
    EXPECT_EQ(mesh.vertices[0].position[2], mesh.vertices[3].position[2]);
}

TEST(SoftwareCloth, DegenerateTriangleKeepsZeroNormalsAndFinitePositions) {
    // Collinear corners: no face normal; a corner at the same place as another: a constraint of length zero.
    ClothMesh mesh({Part{{{0, 0, 0}, {5, 0, 0}, {10, 0, 0}, {0, 0, 0.01f}}, {0, 1, 2, 0, 3, 1}}});
    ClothPtr c = Make(mesh);
    ASSERT_TRUE(c);
    V3D_ClothUpdate(c.get(), 0.5f);
    // Both a normal and a constraint are divided by a length that is zero here. The normals must
    // come out as exact zeros and the positions finite, since a single NaN would spread through
    // the constraints.
    for (int p = 0; p < c->particleCount; ++p)
        for (int a = 0; a < 3; ++a) {
            EXPECT_EQ(c->normals[3 * p + a], 0.0f);
            EXPECT_TRUE(std::isfinite(c->current[4 * p + a]));
        }
}

TEST(SoftwareCloth, WindAndGravityAccessors) {
    float out[3] = {9, 9, 9};
    // Without a cloth the getters still write the output, replacing the nines with zeros, so a
    // caller never reads leftovers.
    EXPECT_EQ(V3D_ClothGetWind(nullptr, out), 0.0f);
    EXPECT_EQ(out[0], 0.0f);
    EXPECT_EQ(V3D_ClothGetGravity(out, nullptr)[2], 0.0f);
    ClothMesh mesh({kQuad});
    ClothPtr c = Make(mesh);
    ASSERT_TRUE(c);
    EXPECT_EQ(V3D_ClothGetGravity(out, c.get())[2], -980.0f);
    // A new cloth has a wind direction of (1, 0, 0) but no strength, so it is calm until a wind is
    // set.
    EXPECT_EQ(V3D_ClothGetWind(c.get(), out), 0.0f);
    EXPECT_EQ(out[0], 1.0f);
    const float d[3] = {0, 1, 0};
    V3D_ClothSetWind(c.get(), d, 7.0f);
    EXPECT_EQ(V3D_ClothGetWind(c.get(), out), 7.0f);
    EXPECT_EQ(out[1], 1.0f);
    // A null direction switches the wind off: the strength of 7 passed with it is dropped and the
    // stored direction is cleared.
    V3D_ClothSetWind(c.get(), nullptr, 7.0f);
    EXPECT_EQ(V3D_ClothGetWind(c.get(), out), 0.0f);
    EXPECT_EQ(out[1], 0.0f);
}

// ---- Allocation failure ------------------------------------------------------------------------------------------
int g_allocationsLeft = 0;
void* FailingMalloc(size_t size) {
    // The count is lowered on every call and runs below zero, so once the budget is spent each
    // further allocation fails as well.
    return g_allocationsLeft-- > 0 ? std::malloc(size) : nullptr;
}

TEST(SoftwareCloth, CreateFailsCleanlyAtEveryAllocation) {
    ClothMesh mesh = ClothMesh::Grid(3, 1.0f);
    const V3DMallocFn saved = V3D_MallocHook;
    bool made = false;
    // Each round allows one more allocation than the last, so every allocation in the create call
    // gets its turn to be the first to fail. The loop ends at the first success; the bound of 400
    // only keeps it from running on if creation never succeeds.
    for (int budget = 0; budget < 400 && !made; ++budget) {
        g_allocationsLeft = budget;
        V3D_MallocHook = FailingMalloc;
        V3DCLOTH* c = V3D_ClothCreate(0, nullptr, &mesh.node, nullptr);
        // The hook is put back before anything is checked or destroyed, so that only the create
        // call sees failing allocations.
        V3D_MallocHook = saved;
        made = c != nullptr;
        if (c) {
            EXPECT_EQ(c->particleCount, 9);
            V3D_ClothDestroy(c);
        }
    }
    EXPECT_TRUE(made);  // and the leak checker finds nothing left of the failed attempts
}

// ---- Physics-layer records ---------------------------------------------------------------------------------------
struct HookLog {
    // The starting values of -1 stand for a hook that was never called, as no test passes a
    // negative vertex, mass or time on to one.
    int destroyed = 0, transformed = 0, writes = 0, updates = 0, vertex = -1;
    float inverseMass = -1, seconds = -1;
} g_log;
// The record has static storage and is handed out by the create hook. Destroying it must go to the
// destroy hook and never free it.
V3DCLOTH g_physicsRecord{};

class ClothHooks : public ::testing::Test {
protected:
    void SetUp() override {
        // The log and the record are globals, because the hooks capture nothing, so both are reset
        // before each test.
        g_log = HookLog{};
        g_physicsRecord = V3DCLOTH{};
        g_physicsRecord.kind = V3D_CLOTH_PHYSICS;
        V3D_ClothSetCreateHook([](V3DNODE* node, int one, const V3DMATRIX*, const double* position, uint32_t handle) {
            g_physicsRecord.node = node;
            // Takes only handle 42 at x = 5 and declines anything else by returning null, which
            // lets one fixture serve both the accepted and the declined path.
            return one == 1 && handle == 42 && position && position[0] == 5.0 ? &g_physicsRecord : nullptr;
        });
        V3D_ClothSetDestroyHook([](V3DCLOTH*) { return ++g_log.destroyed; });
        V3D_ClothSetTransformHook([](V3DCLOTH*, const V3DMATRIX*, const double*) { return ++g_log.transformed; });
        V3D_ClothSetInverseMassHook([](V3DCLOTH*, int v, float w) {
            g_log.vertex = v;
            g_log.inverseMass = w;
            return 1;
        });
        V3D_ClothSetWriteVerticesHook([](V3DCLOTH*) { return ++g_log.writes; });
        V3D_ClothSetUpdateHook([](V3DCLOTH*, float s) {
            g_log.seconds = s;
            return ++g_log.updates;
        });
    }
    // The hooks are global too. Left in place they would take part in cloths created by later
    // tests.
    void TearDown() override { V3D_ClothClearHooks(); }
};

TEST_F(ClothHooks, PhysicsRecordsGoOnlyToTheirHooks) {
    ClothMesh mesh({kQuad});
    const double position[3] = {5, 0, 0};
    // The handle and position match what the create hook accepts, so the call returns the hook's
    // own record and builds no software cloth.
    V3DCLOTH* c = V3D_ClothCreate(42, position, &mesh.node, nullptr);
    ASSERT_EQ(c, &g_physicsRecord);
    float block[5] = {0, 0, 1, 0, 0};
    EXPECT_EQ(V3D_ClothAddCollider(c, V3D_CLOTHCOL_PLANE, block), c) << "no collider on a physics record";
    EXPECT_EQ(c->colliders, nullptr);
    // The result is the transform hook's own return value, its call count of 1.
    EXPECT_EQ(V3D_ClothSetTransform(c, nullptr, position), 1);
    V3D_ClothSetInverseMass(2, c, 0.0f);
    // Had this call been passed on, it would have overwritten the logged vertex 2 that is checked
    // below.
    V3D_ClothSetInverseMass(4, c, 0.0f);  // past the node's vertices: not passed on
    V3D_ClothWriteVertices(c);
    V3D_ClothUpdate(c, 0.25f);
    V3D_ClothDrawConstraints(c, reinterpret_cast<V3DCAMERA*>(&g_log));  // no constraint array: nothing drawn
    V3D_ClothDestroy(c);
    EXPECT_EQ(g_log.vertex, 2);
    EXPECT_EQ(g_log.inverseMass, 0.0f);
    EXPECT_EQ(g_log.writes, 1);
    EXPECT_EQ(g_log.updates, 1);
    EXPECT_EQ(g_log.seconds, 0.25f);
    EXPECT_EQ(g_log.destroyed, 1);
    EXPECT_EQ(mesh.vertices[0].position[0], 0.0f);
}

TEST_F(ClothHooks, ADeclinedCreateBuildsASoftwareRecordAndClearedHooksTakeNothing) {
    ClothMesh mesh({kQuad});
    ClothPtr declined(V3D_ClothCreate(7, nullptr, &mesh.node, nullptr));
    ASSERT_TRUE(declined);
    EXPECT_EQ(declined->kind, V3D_CLOTH_SOFTWARE);
    // A software record answers with its own address, where a physics record passes on the result
    // of its hook.
    EXPECT_EQ(V3D_ClothSetTransform(declined.get(), nullptr, nullptr), reinterpret_cast<intptr_t>(declined.get()));
    V3D_ClothUpdate(declined.get(), 0.01f);
    // The update hook is installed at this point, so it is the record's kind that decides where
    // the update goes, not the presence of a hook.
    EXPECT_EQ(g_log.updates, 0);
    V3D_ClothClearHooks();
    const double position[3] = {5, 0, 0};
    // The same handle and position that the create hook accepts in the test above; with the hooks
    // cleared they give a software cloth.
    ClothPtr software(V3D_ClothCreate(42, position, &mesh.node, nullptr));
    ASSERT_TRUE(software);
    EXPECT_EQ(software->kind, V3D_CLOTH_SOFTWARE);
}

}  // namespace
