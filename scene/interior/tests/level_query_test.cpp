// Level traces, the ground height, the screen pick and triangle collection: random levels against a brute force over
// every triangle, and the edge cases of shaders, doors, placements and boxes.
#include <unistd.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "core/alloc.h"
#include "math/v3d_math.h"
#include "models/v3d_model.h"
#include "scene/interior/level_local.h"
#include "scene/interior/level_query.h"
#include "scene/interior/tests/level_test_support.h"
#include "scene/interior/v3d_level_place.h"
#include "scene/visibility/v3d_view.h"
#include "tools/image_builders.h"
#include "tools/model_writer.h"

namespace {

using levelwriter::AddMesh;
using levelwriter::AddQuad;

struct Tri {
    float p[3][3];
    int surface;
};

// Every triangle of the world surfaces (door -1), corners in index order.
std::vector<Tri> AllTriangles(const V3DLEVEL* level) {
    std::vector<Tri> out;
    for (size_t s = 0; s < level->surfaces.size(); ++s) {
        const V3DSURFACE& sf = level->surfaces[s];
        if (sf.door != -1)
            continue;
        for (uint32_t k = 0; k + 3 <= sf.indexCount; k += 3) {
            Tri t{};
            for (int j = 0; j < 3; ++j)
                for (int a = 0; a < 3; ++a)
                    t.p[j][a] = level->vertices[sf.firstVertex + level->indices[sf.firstIndex + k + j]].position[a];
            t.surface = int(s);
            out.push_back(t);
        }
    }
    return out;
}

// The nearest hit parameter in [0, 1) of the segment on the triangles (Cramer's rule in long double), -1 for none.
long double BruteNearest(const std::vector<Tri>& tris, const double* a, const double* b, int* surface) {
    long double best = -1;
    for (const Tri& t : tris) {
        long double e1[3], e2[3], d[3], s[3];
        for (int i = 0; i < 3; ++i) {
            e1[i] = (long double)t.p[1][i] - t.p[0][i];
            e2[i] = (long double)t.p[2][i] - t.p[0][i];
            d[i] = (long double)b[i] - a[i];
            s[i] = (long double)a[i] - t.p[0][i];
        }
        // Solve s = -f d + u e1 + v e2.
        auto det3 = [](const long double* c0, const long double* c1, const long double* c2) {
            return c0[0] * (c1[1] * c2[2] - c1[2] * c2[1]) - c1[0] * (c0[1] * c2[2] - c0[2] * c2[1]) +
                   c2[0] * (c0[1] * c1[2] - c0[2] * c1[1]);
        };
        const long double nd[3] = {-d[0], -d[1], -d[2]};
        const long double det = det3(nd, e1, e2);
        if (std::fabs(det) < 1e-12L)
            continue;
        const long double f = det3(s, e1, e2) / det;
        const long double u = det3(nd, s, e2) / det;
        const long double v = det3(nd, e1, s) / det;
        if (u < 0 || v < 0 || u + v > 1 || f < 0 || f >= 1)
            continue;
        if (best < 0 || f < best) {
            best = f;
            if (surface)
                *surface = t.surface;
        }
    }
    return best;
}

// A soup of random surfaces of 1 to 12 triangles each inside a 40-unit cube (the larger ones get triangle trees).
levelwriter::Level RandomLevel(std::mt19937* rng, int surfaces) {
    levelwriter::Level l;
    l.shaderRefs.push_back(levelwriter::Ref("textures/base/wall"));
    std::uniform_real_distribution<float> pos(-20, 20), size(-3, 3);
    std::uniform_int_distribution<int> count(1, 12);
    for (int s = 0; s < surfaces; ++s) {
        const float c[3] = {pos(*rng), pos(*rng), pos(*rng)};
        std::vector<float> p;
        std::vector<uint32_t> idx;
        const int n = count(*rng);
        for (int k = 0; k < 3 * n; ++k) {
            for (int a = 0; a < 3; ++a)
                p.push_back(c[a] + size(*rng));
            idx.push_back(uint32_t(k));
        }
        AddMesh(&l, 0, 0, p, idx);
    }
    l.lightmaps.push_back(levelwriter::FlatLightmap(10, 20, 30));
    levelwriter::AddBoxTree(&l, 3);
    return l;
}

// A placement: turned 30 degrees about z, then moved.
V3DLEVELINST Placed(size_t doors) {
    V3DLEVELINST p;
    V3DMATRIX r, t;
    V3D_MatRotationZ(&r, 300);
    V3D_MatTranslation(&t, 100, -50, 7);
    V3D_MatMultiply(&t, &r, &p.world);
    EXPECT_EQ(V3D_MatInverse(&p.world, &p.inverseWorld), 1);
    p.doorStates.resize(doors);
    return p;
}

void Apply(const V3DMATRIX& m, const double* in, double* out) {
    for (int i = 0; i < 3; ++i)
        out[i] = double(m.m[i * 4]) * in[0] + double(m.m[i * 4 + 1]) * in[1] + double(m.m[i * 4 + 2]) * in[2] +
                 m.m[i * 4 + 3];
}

class QueryTest : public LevelTest {};

TEST_F(QueryTest, SegmentsMatchBruteForceUnplacedAndPlaced) {
    std::mt19937 rng(81);
    V3DLEVEL* level = Load(RandomLevel(&rng, 300));
    ASSERT_NE(level, nullptr);
    size_t trees = 0;
    for (V3DTRITREE* t : level->triTrees)
        trees += t != nullptr;
    ASSERT_GT(trees, 50u);  // the tree path is exercised
    const std::vector<Tri> tris = AllTriangles(level);
    V3DLEVELINST placement = Placed(0);
    std::uniform_real_distribution<double> pos(-25, 25);
    int hits = 0, mismatches = 0;
    for (int i = 0; i < 5000; ++i) {
        const bool placed = i % 2 == 1;
        const double a[3] = {pos(rng), pos(rng), pos(rng)}, b[3] = {pos(rng), pos(rng), pos(rng)};
        int surface = -1;
        const long double f = BruteNearest(tris, a, b, &surface);
        double wa[3], wb[3];
        if (placed) {
            Apply(placement.world, a, wa);
            Apply(placement.world, b, wb);
        } else {
            std::copy(a, a + 3, wa);
            std::copy(b, b + 3, wb);
        }
        const float fa[3] = {float(wa[0]), float(wa[1]), float(wa[2])};
        const float fb[3] = {float(wb[0]), float(wb[1]), float(wb[2])};
        float x = 0, y = 0, z = 0, dist = 0;
        V3DSURFACE* hit = nullptr;
        const int r = V3D_TraceLevelSegmentEx(fb, level, placed ? &placement : nullptr, fa, 1e9f, &x, &y, &z, &dist,
                                              nullptr, nullptr, &hit);
        if ((r == 1) != (f >= 0)) {
            ++mismatches;  // only a graze at a shared edge may differ
            continue;
        }
        if (r != 1)
            continue;
        ++hits;
        double expect[3];
        for (int k = 0; k < 3; ++k)
            expect[k] = double(wa[k] + (wb[k] - wa[k]) * f);
        EXPECT_NEAR(x, expect[0], 2e-3) << i;
        EXPECT_NEAR(y, expect[1], 2e-3) << i;
        EXPECT_NEAR(z, expect[2], 2e-3) << i;
        const double len = std::sqrt((wb[0] - wa[0]) * (wb[0] - wa[0]) + (wb[1] - wa[1]) * (wb[1] - wa[1]) +
                                     (wb[2] - wa[2]) * (wb[2] - wa[2]));
        EXPECT_NEAR(dist, double(f) * len, 2e-2) << i;
    }
    EXPECT_GT(hits, 1000);
    EXPECT_LE(mismatches, 2);
}

TEST_F(QueryTest, PicksMatchBruteForceAlongThePickRay) {
    V3D_MathInit();
    V3DCAMERA* camera = V3D_CreateCamera();
    ASSERT_NE(camera, nullptr);
    V3D_SetCameraSize(camera, 800, 600);
    V3D_SetCameraKind(camera, 2);
    V3D_SetCameraFov(camera, 900, 900, 1, 1024);
    V3D_SetCameraPosition(camera, 100, -90, 7);
    V3D_SetCameraAnglesI(camera, 900, 0, 0);
    V3D_UpdateCamera(camera);
    std::mt19937 rng(7);
    V3DLEVEL* level = Load(RandomLevel(&rng, 300));
    ASSERT_NE(level, nullptr);
    const std::vector<Tri> tris = AllTriangles(level);
    V3DLEVELINST placement = Placed(0);
    std::uniform_int_distribution<int> px(0, 799), py(0, 599);
    const float range = 200;
    int hits = 0, mismatches = 0;
    for (int i = 0; i < 500; ++i) {
        const int sx = px(rng), sy = py(rng);
        float o[3], d[3];
        ASSERT_EQ(V3D_GetPickRay(o, d, camera, sx, sy), 1);
        double wa[3] = {o[0], o[1], o[2]}, wb[3];
        for (int k = 0; k < 3; ++k)
            wb[k] = double(o[k]) + double(d[k]) * range;
        double la[3], lb[3];
        Apply(placement.inverseWorld, wa, la);
        Apply(placement.inverseWorld, wb, lb);
        const long double f = BruteNearest(tris, la, lb, nullptr);
        float x = 0, y = 0, z = 0, dist = 0;
        const int r =
            V3D_PickLevel(camera, sx, sy, &placement, level, range, nullptr, &x, &y, &z, &dist, nullptr, nullptr);
        if ((r == 1) != (f >= 0)) {
            ++mismatches;
            continue;
        }
        if (!r)
            continue;
        ++hits;
        EXPECT_NEAR(dist, double(f) * range, 2e-2) << i;
        EXPECT_NEAR(x, wa[0] + (wb[0] - wa[0]) * double(f), 2e-2) << i;
        EXPECT_NEAR(z, wa[2] + (wb[2] - wa[2]) * double(f), 2e-2) << i;
    }
    EXPECT_GT(hits, 50);
    EXPECT_LE(mismatches, 1);
    V3D_DestroyCamera(camera);
}

// ---- Edge cases on small hand-made levels ----------------------------------------------------------------------

// Floor quads at z = 0 of the references below, side by side along x, each 1 x 1, plus a door quad at z = 0.5.
class ShadedQueryTest : public FolderLevelTest {
protected:
    // Writes the scripts and images, loads and batches the level.
    V3DLEVEL* Setup(const levelwriter::Level& l) {
        Write("scripts/level.shader",
              "textures/q/twosided\n{\n\tcull none\n\t{\n\t\tmap textures/q/twosided.tga\n\t}\n}\n"
              "textures/q/onesided\n{\n\t// MATERIAL:stone\n\t{\n\t\tmap textures/q/onesided.tga\n\t}\n}\n"
              "textures/q/back\n{\n\tcull back\n\t{\n\t\tmap textures/q/back.tga\n\t}\n}\n"
              "textures/cmn/nodraw_solid\n{\n\t{\n\t\tmap textures/q/twosided.tga\n\t}\n}\n"
              "textures/q/water\n{\n\tcull none\n\t{\n\t\tmap textures/q/twosided.tga\n\t}\n}\n"
              "textures/q/skybox\n{\n\tcull none\n\t{\n\t\tmap textures/q/twosided.tga\n\t}\n}\n");
        for (const V3DSHADERREF& r : l.shaderRefs)
            Write(std::string(r.name) + ".tga", Tga4());
        if (!Load(l))
            return nullptr;
        V3D_SetupLevelShaders(level_, nullptr, nullptr);
        return level_;
    }
};

enum Ref { kTwoSided, kOneSided, kBack, kNodrawSolid, kNonSolid, kSky };

levelwriter::Level ShadedLevel() {
    levelwriter::Level l;
    l.shaderRefs.push_back(levelwriter::Ref("textures/q/twosided"));
    l.shaderRefs.push_back(levelwriter::Ref("textures/q/onesided"));
    l.shaderRefs.push_back(levelwriter::Ref("textures/q/back"));
    l.shaderRefs.push_back(levelwriter::Ref("textures/cmn/nodraw_solid"));
    l.shaderRefs.push_back(levelwriter::Ref("textures/q/water", 0x4000));  // non-solid
    l.shaderRefs.push_back(levelwriter::Ref("textures/q/skybox", 0x4));    // sky
    for (int r = 0; r < 6; ++r)
        AddQuad(&l, r, 0, float(r), 0, float(r + 1), 1, 0);
    l.lightmaps.push_back(levelwriter::FlatLightmap(10, 20, 30));
    levelwriter::AddBoxTree(&l, 2);
    return l;
}

TEST_F(ShadedQueryTest, ShadersDecideWhatStopsARayAndHowItsNormalFaces) {
    ASSERT_NE(Setup(ShadedLevel()), nullptr);
    struct Case {
        const char* name;
        int ref;
        float fromZ;  // the segment runs from (ref + 0.5, 0.5, fromZ) to the mirrored height
        bool hits;
        float normalZ;
        const char* material;
    };
    // AddQuad winds counter-clockwise seen from above: its own normal is +z.
    const Case cases[] = {
        {"two-sided from above", kTwoSided, 2, true, 1, nullptr},
        {"two-sided from below faces the start", kTwoSided, -2, true, -1, nullptr},
        {"one-sided from above", kOneSided, 2, true, 1, "stone"},
        {"one-sided from below keeps its winding", kOneSided, -2, true, 1, "stone"},
        {"nodraw solid", kNodrawSolid, 2, false, 0, nullptr},
        {"non-solid", kNonSolid, 2, false, 0, nullptr},
        {"sky", kSky, 2, false, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const float a[3] = {c.ref + 0.5f, 0.5f, c.fromZ}, b[3] = {c.ref + 0.5f, 0.5f, -c.fromZ};
        float x = 0, y = 0, z = 9, dist = 0, n[3] = {};
        const char* material = nullptr;
        const int r = V3D_TraceLevelSegment(b, level_, nullptr, a, 100, &x, &y, &z, &dist, n, &material);
        EXPECT_EQ(r, c.hits ? 1 : 0);
        if (!c.hits)
            continue;
        EXPECT_FLOAT_EQ(z, 0);
        EXPECT_NEAR(dist, 2, 1e-3);
        EXPECT_NEAR(n[2], c.normalZ, 1e-3);
        if (c.material) {
            EXPECT_STREQ(material, c.material);
        }
    }
}

TEST_F(ShadedQueryTest, SegmentEndsStartsAndDegenerateSegments) {
    ASSERT_NE(Setup(ShadedLevel()), nullptr);
    const float nan = std::nanf("");
    struct Case {
        const char* name;
        float a[3], b[3];
        int result;
        float distance;
    };
    const Case cases[] = {
        {"a hit at the end is not recorded", {0.5f, 0.5f, 1}, {0.5f, 0.5f, 0}, 0, 0},
        {"a hit at the start is", {0.5f, 0.5f, 0}, {0.5f, 0.5f, -1}, 1, 0},
        {"zero length", {0.5f, 0.5f, 0}, {0.5f, 0.5f, 0}, 0, 0},
        {"non-finite start", {nan, 0.5f, 1}, {0.5f, 0.5f, -1}, 0, 0},
        {"infinite end", {0.5f, 0.5f, 1}, {0.5f, 0.5f, -INFINITY}, 0, 0},
        {"beyond the maximum distance", {0.5f, 0.5f, 30}, {0.5f, 0.5f, -1}, 0, 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        float x = -7, y = -7, z = -7, dist = -7;
        EXPECT_EQ(V3D_TraceLevelSegment(c.b, level_, nullptr, c.a, 10, &x, &y, &z, &dist, nullptr, nullptr), c.result);
        if (c.distance > 0) {  // too far: the outputs are written anyway
            EXPECT_NEAR(dist, c.distance, 1e-2);
            EXPECT_FLOAT_EQ(z, 0);
        }
    }
    // The ground height: the floor under a point, z - 10000 over empty space, mapped through a placement.
    const float over[3] = {0.5f, 0.5f, 3}, beside[3] = {-5, 0.5f, 3};
    EXPECT_NEAR(V3D_LevelGroundHeight(over, level_, nullptr, 0, 0, nullptr, nullptr), 0, 1e-5);
    EXPECT_NEAR(V3D_LevelGroundHeight(beside, level_, nullptr, 0.5f, 2, nullptr, nullptr), 3 - 10000, 1e-2);
    EXPECT_FLOAT_EQ(V3D_LevelGroundHeight(over, nullptr, nullptr, 0, 0, nullptr, nullptr), 3);
    EXPECT_FLOAT_EQ(V3D_LevelGroundHeight(nullptr, level_, nullptr, 0, 0, nullptr, nullptr), 0);
    V3DLEVELINST placement = Placed(0);
    double local[3] = {0.5, 0.5, 3}, world[3];
    Apply(placement.world, local, world);
    const float w[3] = {float(world[0]), float(world[1]), float(world[2])};
    float n[3] = {};
    EXPECT_NEAR(V3D_LevelGroundHeight(w, level_, &placement, 0, 0, n, nullptr), 7, 1e-3);  // the floor moved up 7
    EXPECT_NEAR(n[2], 1, 1e-3);
}

// A floor quad and a door quad standing across the corridor at x = 5; the door's state moves it.
levelwriter::Level DoorLevel(int style, int parent) {
    levelwriter::Level l;
    l.shaderRefs.push_back(levelwriter::Ref("textures/q/twosided"));
    AddQuad(&l, 0, 0, 0, -1, 10, 1, 0);
    // Doors 0 and 1: a vertical quad in the plane x = 5 (y -1..1, z 0..2), and a second one at x = 6.
    for (int d = 0; d < 2; ++d) {
        const float x = 5.0f + float(d);
        AddMesh(&l, 0, 0, {x, -1, 0, x, 1, 0, x, 1, 2, x, -1, 2}, {0, 1, 2, 0, 2, 3}, d);
        V3DDOOR door = levelwriter::Door(int32_t(l.surfaces.size() - 1), 1);
        const float box[6] = {x, -1, 0, x, 1, 2};
        std::copy(box, box + 6, door.box);
        door.flags = uint32_t(d == 0 ? style : 0) << 11;
        door.linkOrAngle = d == 1 ? parent : (style ? 900 : -1);
        door.groupCount = 1;
        l.doors.push_back(door);
    }
    l.lightmaps.push_back(levelwriter::FlatLightmap(10, 20, 30));
    levelwriter::AddBoxTree(&l, 2);
    return l;
}

TEST_F(ShadedQueryTest, DoorsOfAPlacementStopRaysWhereTheyStand) {
    struct Case {
        const char* name;
        int style, parent;
        int state0;
        float offset0z, offset1z;  // door offsets (z)
        float rayZ;                // the ray runs along x at this height from x = 0 to 10
        int hitDoor;               // -1 none
        float hitX;
    };
    const Case cases[] = {
        {"a closed door stops the ray", 0, -1, 0, 0, 0, 1, 0, 5},
        {"a resting door's offset is ignored", 0, -1, 0, 5, 0, 1, 0, 5},
        {"a moving door is shifted by its offset", 0, -1, 1, 5, 0, 1, 1, 6},
        {"shifted up into the ray", 0, -1, 1, 2, 0, 3, 0, 5},
        {"a child door adds its parent's offset", 0, 0, 1, 5, -5, 1, 1, 6},
        {"a resting model door without a model stands as a static door", 3, -1, 0, 0, 0, 1, 0, 5},
        {"a moving model door without a model is not traced", 3, -1, 1, 0, 0, 1, 1, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(Setup(DoorLevel(c.style, c.parent)), nullptr);
        V3DLEVELINST placement;  // identity
        placement.doorStates.resize(2);
        placement.doorStates[0].state = c.state0;
        placement.doorStates[0].offset[2] = c.offset0z;
        placement.doorStates[1].offset[2] = c.offset1z;
        const float a[3] = {0, 0, c.rayZ}, b[3] = {10, 0, c.rayZ};
        V3DLEVELRAY ray;
        ray.inst = &placement;
        float point[3];
        V3D_TraceLevel(&ray, b, level_, a, point);
        ASSERT_LT(ray.fraction, 1.0f);
        EXPECT_NEAR(point[0], c.hitX, 1e-4);
        EXPECT_EQ(ray.door, &level_->doors[size_t(c.hitDoor)]);
        // Without a placement no door is traced.
        ray = V3DLEVELRAY{};
        V3D_TraceLevel(&ray, b, level_, a, point);
        EXPECT_EQ(ray.door, nullptr);
        EXPECT_EQ(ray.fraction, 1.0f);
    }
}

V3DMODEL* g_leafModel = nullptr;

// A moving door of a door-model style is traced against its model posed where it stands: a 2 x 2 leaf hung at
// (5, -1) that swings about its hinge from the plane x = 5 (closed) to the plane y = -1 (open), the ray along x at
// y = -0.5. Half open, the leaf runs from (5, -1) at 45 degrees and crosses y = -0.5 at x = 5.5.
TEST_F(ShadedQueryTest, MovingModelDoorsAreTracedAgainstTheirPosedModel) {
    Write("leaf.v3c", modelwriter::DoorLeafModel());
    g_leafModel = V3D_LoadModelFile(nullptr, "leaf.v3c", nullptr, nullptr);
    ASSERT_NE(g_leafModel, nullptr) << V3D_GetModelLoadStatus();
    V3D_LevelPlacementCalls().doorModel = [](int m) { return m == 3 ? g_leafModel : nullptr; };

    levelwriter::Level l = DoorLevel(3, -1);
    l.doors[0].hinge[0] = 5;
    l.doors[0].hinge[1] = -1;
    l.doors[0].direction[1] = 1;
    l.doors[0].travel = 2;
    ASSERT_NE(Setup(l), nullptr);
    const struct {
        const char* name;
        int state;
        float phase;
        int hitDoor;
        float hitX;
    } cases[] = {
        {"opening from closed", V3D_DOOR_OPENING, 0, 0, 5},
        {"half open", V3D_DOOR_OPENING, 1, 0, 5.5f},
        {"open: the ray passes to door 1", V3D_DOOR_OPEN, 2, 1, 6},
        {"closing, half way", V3D_DOOR_CLOSING, 1, 0, 5.5f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        V3DLEVELINST placement;  // identity
        placement.doorStates.resize(2);
        placement.doorStates[0].state = c.state;
        placement.doorStates[0].phase = c.phase;
        const float a[3] = {0, -0.5f, 1}, b[3] = {10, -0.5f, 1};
        V3DLEVELRAY ray;
        ray.inst = &placement;
        float point[3];
        V3D_TraceLevel(&ray, b, level_, a, point);
        ASSERT_LT(ray.fraction, 1.0f);
        EXPECT_NEAR(point[0], c.hitX, 1e-3);
        EXPECT_EQ(ray.door, &level_->doors[size_t(c.hitDoor)]);
        EXPECT_EQ(ray.surface, &level_->surfaces[size_t(level_->doors[size_t(c.hitDoor)].firstSurface)]);
        if (c.hitDoor == 0 && c.phase == 0) {
            EXPECT_NEAR(std::fabs(ray.normal[0]), 1, 1e-5);  // the closed leaf faces along x
        }
    }
    // The same door placed in the world: turned a quarter about z and moved, the ray turned with it.
    V3DLEVELINST placed;
    placed.doorStates.resize(2);
    placed.doorStates[0].state = V3D_DOOR_OPENING;
    placed.doorStates[0].phase = 1;
    V3D_MatRotationZ(&placed.world, 900);
    placed.world.m[3] = 100;
    placed.world.m[11] = 7;
    V3D_MatInverseAffine(&placed.world, &placed.inverseWorld);
    float x = 0, y = 0, z = 0, distance = 0;
    const float a[3] = {100.5f, 0, 8}, b[3] = {100.5f, 10, 8};  // level (0, -0.5, 1) to (10, -0.5, 1)
    ASSERT_EQ(V3D_TraceLevelSegment(b, level_, &placed, a, 20, &x, &y, &z, &distance, nullptr, nullptr), 1);
    EXPECT_NEAR(distance, 5.5, 1e-3);
    EXPECT_NEAR(y, 5.5, 1e-3);
    EXPECT_NEAR(x, 100.5, 1e-4);
    V3D_LevelPlacementCalls().doorModel = nullptr;
    V3D_FreeModel(g_leafModel);
}

// ---- Triangle collection ---------------------------------------------------------------------------------------

class CollectTest : public ShadedQueryTest {
protected:
    void SetUp() override {
        ShadedQueryTest::SetUp();
        pool_ = V3D_PoolCreate(nullptr, 64, int(sizeof(V3DCOLLECTEDTRI)));
        ASSERT_NE(pool_, nullptr);
    }
    void TearDown() override {
        V3D_PoolDestroy(pool_);
        ShadedQueryTest::TearDown();
    }
    // The list in list order, copied (the pool is reset by the next collection).
    std::vector<V3DCOLLECTEDTRI> Collect(const float* box, V3DLEVELINST* placement) {
        V3D_PoolReset(pool_);
        V3DCOLLECTEDTRI* head = nullptr;
        V3D_CollectLevelTriangles(&head, box, placement, level_, pool_);
        std::vector<V3DCOLLECTEDTRI> out;
        for (V3DCOLLECTEDTRI* t = head; t && out.size() < 100000; t = t->next)
            out.push_back(*t);
        return out;
    }
    V3DPOOL* pool_ = nullptr;
};

TEST_F(CollectTest, RandomBoxesMatchBruteForceOverlap) {
    std::mt19937 rng(3);
    ASSERT_NE(Load(RandomLevel(&rng, 200)), nullptr);
    const std::vector<Tri> tris = AllTriangles(level_);
    std::uniform_real_distribution<float> pos(-22, 22), size(0, 8);
    V3DLEVELINST identity;
    for (int i = 0; i < 200; ++i) {
        float box[6] = {pos(rng), pos(rng), pos(rng), 0, 0, 0};
        for (int a = 0; a < 3; ++a)
            box[3 + a] = box[a] + size(rng);
        // Placed (identity, so the per-triangle test applies): the triangles whose own bounds overlap the box.
        size_t expect = 0;
        for (const Tri& t : tris) {
            bool overlap = true;
            for (int a = 0; a < 3; ++a) {
                const float lo = std::fmin(t.p[0][a], std::fmin(t.p[1][a], t.p[2][a]));
                const float hi = std::fmax(t.p[0][a], std::fmax(t.p[1][a], t.p[2][a]));
                overlap = overlap && !(lo > box[3 + a] || box[a] > hi);
            }
            expect += overlap;
        }
        EXPECT_EQ(Collect(box, &identity).size(), expect) << i;
    }
}

TEST_F(CollectTest, ATreeDeeperThanTheWalksFixedRoomCollectsTheSame) {
    // 300 nodes ahead of the root, each holding an empty leaf aside: the walk keeps one waiting entry a level, more
    // than its fixed room, so the deep end of the walk runs from the spilled entries.
    std::mt19937 rng(5);
    ASSERT_NE(Load(RandomLevel(&rng, 60)), nullptr);
    std::uniform_real_distribution<float> pos(-22, 22), size(0, 12);
    std::vector<std::array<float, 6>> boxes;
    for (int i = 0; i < 40; ++i) {
        std::array<float, 6> box{pos(rng), pos(rng), pos(rng), 0, 0, 0};
        for (int a = 0; a < 3; ++a)
            box[size_t(3 + a)] = box[size_t(a)] + size(rng);
        boxes.push_back(box);
    }
    V3DLEVELINST identity;
    std::vector<std::vector<float>> shallow;
    const auto corners = [](const std::vector<V3DCOLLECTEDTRI>& list) {
        std::vector<float> out;
        for (const V3DCOLLECTEDTRI& t : list)
            for (const float* c : {t.corner0, t.corner1, t.corner2})
                out.insert(out.end(), c, c + 3);
        return out;
    };
    for (const auto& box : boxes)
        shallow.push_back(corners(Collect(box.data(), &identity)));

    constexpr int kChain = 300;
    const int32_t emptyLeaf = int32_t(level_->cullLeaves.size());
    level_->cullLeaves.push_back(V3DCULLLEAF{{-1e30f, -1e30f, -1e30f, 1e30f, 1e30f, 1e30f}, 0, 0});
    std::vector<V3DCULLNODE> nodes;
    for (int i = 0; i < kChain; ++i)
        nodes.push_back(V3DCULLNODE{{-1e30f, -1e30f, -1e30f, 1e30f, 1e30f, 1e30f}, {i + 1, ~emptyLeaf}});
    for (V3DCULLNODE n : level_->cullNodes) {
        for (int32_t& child : n.child)
            if (child >= 0)
                child += kChain;
        nodes.push_back(n);
    }
    level_->cullNodes = nodes;
    size_t found = 0;
    for (size_t i = 0; i < boxes.size(); ++i) {
        EXPECT_EQ(corners(Collect(boxes[i].data(), &identity)), shallow[i]) << i;
        found += shallow[i].size();
    }
    EXPECT_GT(found, 0u);
}

TEST_F(CollectTest, OrderTagsWindingSliversAndDoors) {
    levelwriter::Level l = ShadedLevel();
    // A sliver (twice its area 0.0005) beside the quads, and a door of the non-solid shader at x = 20.
    l.cullNodes.clear();
    l.cullLeaves.clear();
    l.fragments.clear();
    l.fragmentRefs.clear();
    l.bspNodes.clear();
    AddMesh(&l, kTwoSided, 0, {10, 0, 0, 11, 0, 0, 10, 0.0005f, 0}, {0, 1, 2});
    AddMesh(&l, kNonSolid, 0, {20, -1, 0, 20, 1, 0, 20, 1, 2}, {0, 1, 2}, 0);
    V3DDOOR door = levelwriter::Door(int32_t(l.surfaces.size() - 1), 1);
    const float doorBox[6] = {20, -1, 0, 20, 1, 2};
    std::copy(doorBox, doorBox + 6, door.box);
    door.linkOrAngle = -1;
    door.groupCount = 1;
    l.doors.push_back(door);
    levelwriter::AddBoxTree(&l, 2);
    ASSERT_NE(Setup(l), nullptr);

    // Every quad touches the plane z = 0 only: a box whose top is z = 0 still collects them (shared bound).
    const float all[6] = {-1, -1, -1, 30, 2, 0};
    V3DLEVELINST identity;
    identity.doorStates.resize(1);
    std::vector<V3DCOLLECTEDTRI> placed = Collect(all, &identity);
    std::vector<V3DCOLLECTEDTRI> unplaced = Collect(all, nullptr);
    // Placed: the two-sided, one-sided and back quads (2 triangles each), nodraw_solid (2: only sky and non-solid are
    // skipped) and the door's triangle; no sliver. Unplaced: the sliver too, and no door.
    EXPECT_EQ(placed.size(), 9u);
    EXPECT_EQ(unplaced.size(), 9u);
    auto corner0 = [](const V3DCOLLECTEDTRI& t) { return std::vector<float>(t.corner0, t.corner0 + 3); };
    bool sliverSeen = false;
    for (const V3DCOLLECTEDTRI& t : unplaced)
        sliverSeen |= t.corner1[0] == 11;
    EXPECT_TRUE(sliverSeen);
    // The list runs in reverse order of collection: the door came last, so it heads the placed list.
    ASSERT_FALSE(placed.empty());
    EXPECT_EQ(placed.front().corner0[0], 20);
    EXPECT_EQ(placed.front().tag, 18);
    // Winding: the first triangle of each quad is (0, 1, 2) = (x0, 0), (x1, 0), (x1, 1).
    struct Wind {
        int ref;
        int32_t tag;
        bool placedReversed, unplacedReversed;
    };
    const Wind winds[] = {
        {kTwoSided, 18, false, true},
        {kOneSided, 2, false, false},  // cull front (2): kept unplaced
        {kBack, 2, true, true},
    };
    for (const Wind& w : winds) {
        SCOPED_TRACE(w.ref);
        for (int pass = 0; pass < 2; ++pass) {
            const std::vector<V3DCOLLECTEDTRI>& list = pass == 0 ? placed : unplaced;
            const bool reversed = pass == 0 ? w.placedReversed : w.unplacedReversed;
            const std::vector<float> first = {float(w.ref), 0, 0}, third = {float(w.ref + 1), 1, 0};
            int found = 0;
            for (const V3DCOLLECTEDTRI& t : list) {
                const std::vector<float> c2(t.corner2, t.corner2 + 3);
                if (corner0(t) == (reversed ? third : first) && c2 == (reversed ? first : third)) {
                    ++found;
                    EXPECT_EQ(t.tag, w.tag);
                }
            }
            EXPECT_EQ(found, 1) << "pass " << pass;
        }
    }
    // A moving plain door is collected at its offset, one with no collision not at all.
    identity.doorStates[0].state = 1;
    identity.doorStates[0].offset[0] = 1;
    placed = Collect(all, &identity);
    ASSERT_FALSE(placed.empty());
    EXPECT_EQ(placed.front().corner0[0], 21);
    identity.doorStates[0].flags = int32_t(V3D_DOOR_NO_COLLISION);
    EXPECT_EQ(Collect(all, &identity).size(), 8u);
}

TEST_F(CollectTest, PlacedBoxesAreWorldBoxes) {
    ASSERT_NE(Setup(ShadedLevel()), nullptr);
    V3DLEVELINST placement = Placed(0);
    // The world box around the placed two-sided quad's centre (0.5, 0.5, 0) alone.
    double local[3] = {0.5, 0.5, 0}, world[3];
    Apply(placement.world, local, world);
    const float box[6] = {float(world[0]) - 0.1f, float(world[1]) - 0.1f, float(world[2]) - 0.1f,
                          float(world[0]) + 0.1f, float(world[1]) + 0.1f, float(world[2]) + 0.1f};
    std::vector<V3DCOLLECTEDTRI> got = Collect(box, &placement);
    ASSERT_EQ(got.size(), 2u);
    for (const V3DCOLLECTEDTRI& t : got)
        for (const float* c : {t.corner0, t.corner1, t.corner2})
            EXPECT_NEAR(c[2], 7, 1e-4);  // world space: the floor is 7 up
}

}  // namespace
