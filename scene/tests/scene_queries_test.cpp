// The scene's point and segment queries over writer-made models, a fake terrain and fake interior levels.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>

#include "core/spatial_hash.h"
#include "scene/tests/object_test_support.h"
#include "scene/v3d_queries.h"

namespace {

using objtest::Fakes;

// A flat floor quad at height z over the square of half size h, in the node's frame.
modelwriter::Node Floor(const std::string& name, float z, float h) {
    modelwriter::Node n;
    n.name = name;
    const float box[6] = {-h, -h, z, h, h, z};
    std::copy(box, box + 6, n.box);
    modelwriter::Part part;
    part.material = 0;
    auto vertex = [&](float x, float y) { return modelwriter::Vertex{{x, y, z}, {0, 0, 1}, 0, 0}; };
    part.vertices = {vertex(-h, -h), vertex(h, -h), vertex(h, h), vertex(-h, h)};
    part.indices = {0, 1, 2, 0, 2, 3};
    n.parts.push_back(part);
    // A bounding sphere (the writer leaves it empty, which sphere culling would reject).
    const float sphere[5] = {0, 0, z, 1.5f * h, 2.25f * h * h};
    std::copy(sphere, sphere + 5, n.sphere);
    return n;
}

// The fake ground: the plane z = groundHeight, water over x < 0 at waterHeight, level answers by placement.
struct QueryFakes {
    double groundHeight = 0.0;
    float waterHeight = 5.0f;
    int terrainTests = 0, treePicks = 0;
    int treePick[3] = {};
    std::map<void*, int> clusters;     // placement -> cluster holding the query point
    std::map<void*, float> floors;     // placement -> floor offset below the query point
    std::map<void*, int> clusterAsks;  // placement -> look-ups
};
QueryFakes& Q() {
    static QueryFakes q;
    return q;
}

void InstallQueryFakes() {
    Q() = QueryFakes{};
    V3DSCENEOWNERS& o = V3D_SceneOwners();
    o.terrainRayTest = [](V3DTERRAIN*, const double* s, const double* e, float limit, double* p, float* distance,
                          float* normal) {
        Q().terrainTests++;
        const double dz = e[2] - s[2];
        if (s[2] < Q().groundHeight || dz >= 0 || e[2] > Q().groundHeight)
            return 0;
        const double t = (Q().groundHeight - s[2]) / dz;
        const double len = std::sqrt((e[0] - s[0]) * (e[0] - s[0]) + (e[1] - s[1]) * (e[1] - s[1]) + dz * dz);
        if (t * len > limit)
            return 0;
        for (int i = 0; i < 3; ++i)
            p[i] = s[i] + t * (e[i] - s[i]);
        *distance = float(t * len);
        normal[0] = normal[1] = 0.0f;
        normal[2] = 1.0f;
        return 1;
    };
    o.groundSurfaceAt = [](V3DTERRAIN*, float, float, const char** surface) {
        *surface = "grass";
        return float(Q().groundHeight);
    };
    o.terrainHeight = [](V3DTERRAIN*, double x, double) { return float(Q().groundHeight + 0.5 * x); };
    o.waterAt = [](V3DTERRAIN*, double x, double, float* height) {
        *height = Q().waterHeight;
        return x < 0 ? 1 : 0;
    };
    o.requestTreePick = [](int x, int y, double range) {
        Q().treePicks++;
        Q().treePick[0] = x;
        Q().treePick[1] = y;
        Q().treePick[2] = int(range);
    };
    o.levelClusterAt = [](V3DLEVEL*, V3DLEVELINST* p, const float*) {
        Q().clusterAsks[p]++;
        return Q().clusters.count(p) ? Q().clusters[p] : -1;
    };
    o.levelClusterSees = [](V3DLEVEL*, V3DLEVELINST*, int a, int b) { return a == 1 && b == -1 ? 1 : 0; };
    o.levelGroundHeight = [](V3DLEVEL*, V3DLEVELINST* p, const float*, float* normal, const char** surface) {
        if (!Q().floors.count(p))
            return -10000.0f;
        normal[0] = 0.6f;
        normal[1] = 0.0f;
        normal[2] = 0.8f;
        *surface = "tiles";
        return Q().floors[p];
    };
    o.traceLevelSegment = [](V3DLEVEL*, V3DLEVELINST* p, const float*, const float*, float limit, V3DLEVELHIT* hit) {
        // A level's floor is hit at its offset below a downward segment's start.
        if (Q().floors.count(p) && -Q().floors[p] < limit) {
            hit->distance = -Q().floors[p];
            hit->point[2] = Q().floors[p];
            hit->normal[2] = 1.0f;
            hit->material = "tiles";
        }
    };
}

class SceneQueryTest : public objtest::ObjectTest {
protected:
    void SetUp() override {
        ObjectTest::SetUp();
        InstallQueryFakes();
        V3D_MatLib_FindMaterial(modelLib_, "stone")->surfaceName = "stone";
    }
    void TearDown() override {
        V3DSCENEOWNERS& o = V3D_SceneOwners();
        o.terrainRayTest = nullptr;
        o.groundSurfaceAt = nullptr;
        o.waterAt = nullptr;
        o.requestTreePick = nullptr;
        o.levelClusterAt = nullptr;
        o.levelClusterSees = nullptr;
        o.levelGroundHeight = nullptr;
        o.traceLevelSegment = nullptr;
        ObjectTest::TearDown();
    }
    // A model object whose floor lies at height z above its position.
    V3DOBJECT* FloorAt(double x, double y, double baseZ, float z, float half = 50.0f) {
        const double p[3] = {x, y, baseZ};
        return Add(Model({Floor("base", z, half)}), p);
    }
    V3DOBJECT* Interior(double x, double y) {
        const double p[3] = {x, y, 0};
        return V3D_AddInteriorObject(scene_, Model({Floor("base", 0.0f, 10.0f)}), nullptr,
                                     reinterpret_cast<V3DLEVEL*>(&levelRecord_), p, 0, 0, 0);
    }
    int levelRecord_ = 0;
    int terrainRecord_ = 0;
};

TEST_F(SceneQueryTest, SegmentPickTakesTheNearestHitOfEachKindInOrderAndKeepsTheEarlierOfTies) {
    V3DOBJECT* terrain = V3D_AddTerrainObject(scene_, reinterpret_cast<V3DTERRAIN*>(&terrainRecord_));
    // Far from the origin, so that the floors are tested relative to the segment's start.
    const double x0 = 12345678.3, y0 = -8765432.1;
    V3DOBJECT* low = FloorAt(x0, y0, 0, 10.0f);
    V3DOBJECT* high = FloorAt(x0, y0, 20, 10.0f);  // floor at 30
    V3DOBJECT* ghost = FloorAt(x0, y0, 40, 10.0f);
    V3D_SetObjectNoCollide(ghost, 1);
    const double start[3] = {x0 + 3.0, y0 - 4.0, 100.0}, end[3] = {x0 + 3.0, y0 - 4.0, -100.0};
    double x = 0, y = 0, z = 0;
    float distance = 0, normal[3] = {};
    const char* surface = nullptr;
    V3DOBJECT* hit = nullptr;
    const int count = V3D_PickSegment(scene_, start, end, &x, &y, &z, &distance, normal, &surface, &hit, 7);
    EXPECT_GE(count, 1);
    EXPECT_EQ(hit, high);
    EXPECT_EQ(x, start[0]);
    EXPECT_EQ(y, start[1]);
    EXPECT_NEAR(z, 30.0, 1e-3);
    EXPECT_NEAR(distance, 70.0f, 1e-3f);
    EXPECT_STREQ(surface, "stone");
    EXPECT_NEAR(std::fabs(normal[2]), 1.0f, 1e-3f);

    // Models left out: the terrain at 0, no surface name, the point rounded to floats.
    EXPECT_EQ(V3D_PickSegment(scene_, start, end, &x, &y, &z, &distance, normal, &surface, &hit, 1), 1);
    EXPECT_EQ(hit, terrain);
    EXPECT_EQ(surface, nullptr);
    EXPECT_EQ(x, double(float(start[0])));
    EXPECT_NE(x, start[0]);
    EXPECT_FLOAT_EQ(distance, 100.0f);

    // The terrain exactly as far as the lower floor: the model, tested first, keeps the tie.
    V3D_SetObjectNoCollide(high, 1);
    EXPECT_EQ(V3D_PickSegment(scene_, start, end, nullptr, nullptr, &z, &distance, nullptr, nullptr, &hit, 2), 1);
    EXPECT_EQ(hit, low);
    EXPECT_NEAR(distance, 90.0f, 1e-3f);
    Q().groundHeight = start[2] - double(distance);
    const float modelDistance = distance;
    EXPECT_EQ(V3D_PickSegment(scene_, start, end, nullptr, nullptr, &z, &distance, nullptr, nullptr, &hit, 3), 1);
    EXPECT_EQ(hit, low);
    EXPECT_EQ(distance, modelDistance);
    Q().groundHeight += 0.01;  // a little nearer: the terrain
    EXPECT_EQ(V3D_PickSegment(scene_, start, end, nullptr, nullptr, &z, &distance, nullptr, nullptr, &hit, 3), 2);
    EXPECT_EQ(hit, terrain);

    // A segment ending above every floor hits nothing.
    const double shortEnd[3] = {start[0], start[1], 50.0};
    EXPECT_EQ(V3D_PickSegment(scene_, start, shortEnd, &x, nullptr, nullptr, nullptr, nullptr, nullptr, &hit, 7), 0);
    EXPECT_EQ(hit, nullptr);
}

TEST_F(SceneQueryTest, SegmentPickRefusesEmptyNaNAndDegenerateSegments) {
    FloorAt(0, 0, 0, 10.0f);
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    const double start[3] = {0, 0, 100};
    const struct {
        const char* name;
        double end[3];
    } rows[] = {
        {"start equals end", {0, 0, 100}},
        {"shorter than 0.00001", {0, 0, 100.000001}},
        {"NaN", {0, nan, -100}},
        {"infinite", {0, 0, -inf}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        float normal[3] = {5, 5, 5};
        const char* surface = "x";
        V3DOBJECT* hit = &V3D_NullObject;
        EXPECT_EQ(V3D_PickSegment(scene_, start, r.end, nullptr, nullptr, nullptr, nullptr, normal, &surface, &hit, 7),
                  0);
        EXPECT_EQ(hit, nullptr);
        EXPECT_EQ(surface, nullptr);
        EXPECT_EQ(normal[0], 0.0f);
        EXPECT_EQ(normal[2], 1.0f);
    }
    const double end[3] = {0, 0, -100};
    EXPECT_EQ(V3D_PickSegment(nullptr, start, end, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 7), 0);
    EXPECT_EQ(V3D_PickSegment(scene_, nullptr, end, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 7), 0);
    EXPECT_EQ(V3D_PickSegment(scene_, start, end, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0), 0);
}

TEST_F(SceneQueryTest, SegmentPickTakesAtMostTheCandidateCapFromTheObjectHash) {
    // More overlapping objects than the shared candidate array holds: the query stays within it and still answers.
    V3DMODEL* model = Model({Floor("base", 10.0f, 5.0f)});
    const double p[3] = {0, 0, 0};
    const int total = V3D_QUERY_MAX_CANDIDATES + 16;
    for (int i = 0; i < total; ++i)
        ASSERT_NE(V3D_AddModelObject(p, scene_, model, nullptr, 0, 0, 0, 0, 0, 0), nullptr) << i;
    const double start[3] = {1, 1, 50}, end[3] = {1, 1, -50};
    V3DOBJECT* hit = nullptr;
    EXPECT_GE(V3D_PickSegment(scene_, start, end, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &hit, 2), 1);
    EXPECT_NE(hit, nullptr);
    EXPECT_EQ(V3D_SpatialHashCount(scene_->objectHash), total);
    EXPECT_FALSE(V3D_SpatialHashIsBusy(scene_->objectHash));  // the lock was given back
}

TEST_F(SceneQueryTest, GroundHeightTakesTheHighestSurfaceAtOrBelowThePoint) {
    V3D_AddTerrainObject(scene_, reinterpret_cast<V3DTERRAIN*>(&terrainRecord_));
    FloorAt(0, 0, 0, 10.0f);           // a floor at 10
    FloorAt(500, 0, 40, 10.0f);                      // a bridge at 50 over the ground at 0
    V3DOBJECT* ghost = FloorAt(0, 0, 20, 0.0f);      // never stood on
    V3D_SetObjectNoCollide(ghost, 1);
    const struct {
        const char* name;
        double point[3];
        bool skipModels;
        double height;
        const char* surface;
    } rows[] = {
        {"on the floor", {3, 4, 25}, false, 10.0, "stone"},
        {"exactly on it", {3, 4, 10}, false, 10.0, "stone"},
        {"under the floor: the ground", {3, 4, 5}, false, 0.0, "grass"},
        {"under the bridge", {500, 0, 20}, false, 0.0, "grass"},
        {"on the bridge", {500, 0, 60}, false, 50.0, "stone"},
        {"below the terrain with nothing under it", {1000, 0, -30}, false, 0.0, "grass"},
        {"models skipped in the main pass", {3, 4, 25}, true, 0.0, "grass"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        scene_->inMainPass = r.skipModels ? 1 : 0;
        float normal[3] = {};
        const char* surface = nullptr;
        EXPECT_NEAR(V3D_GetGroundHeight(scene_, r.point, normal, &surface), r.height, 1e-3);
        EXPECT_STREQ(surface, r.surface);
        EXPECT_EQ(normal[2], 1.0f);
    }
    scene_->inMainPass = 0;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double bad[3] = {nan, 0, 0};
    EXPECT_EQ(V3D_GetGroundHeight(scene_, bad, nullptr, nullptr), 0.0);
    EXPECT_EQ(V3D_GetGroundHeight(nullptr, bad, nullptr, nullptr), 0.0);
    EXPECT_EQ(V3D_GetGroundHeight(scene_, nullptr, nullptr, nullptr), 0.0);
    // Without terrain nothing lies below a point off every model.
    V3DSCENE* bare = V3D_CreateScene();
    const double p[3] = {0, 0, 0};
    EXPECT_EQ(V3D_GetGroundHeight(bare, p, nullptr, nullptr), V3D_NO_GROUND_HEIGHT);
    double low = 0, high = 0;
    V3D_GetTerrainHeightRange(bare, 0, 0, &low, &high, 10);
    EXPECT_EQ(low, 1e50);
    EXPECT_EQ(high, -1e50);
    V3D_DestroyScene(bare);
}

TEST_F(SceneQueryTest, InteriorsAnswerThroughTheirLevels) {
    V3DOBJECT* far = Interior(300000, 0);  // beyond the reach of a query at the origin
    V3DOBJECT* first = Interior(0, 0);
    V3DOBJECT* second = Interior(100, 0);
    ASSERT_TRUE(far && first && second);
    Q().clusters[second->placement] = 4;
    Q().clusters[far->placement] = 2;
    const double p[3] = {100, 0, 20};
    int leaf = 0;
    EXPECT_EQ(V3D_FindInteriorLeafAt(p, scene_, &leaf), second);
    EXPECT_EQ(leaf, 4);
    EXPECT_EQ(V3D_FindInteriorAt(p, scene_), second);
    EXPECT_EQ(Q().clusterAsks[far->placement], 0);
    EXPECT_EQ(Q().clusterAsks[first->placement], 2);
    Q().clusters.clear();
    EXPECT_EQ(V3D_FindInteriorLeafAt(p, scene_, &leaf), nullptr);
    EXPECT_EQ(leaf, -1);
    // Without levels that know their clusters nothing is inside anything.
    V3D_SceneOwners().levelClusterAt = nullptr;
    Q().clusters[second->placement] = 4;
    EXPECT_EQ(V3D_FindInteriorLeafAt(p, scene_, &leaf), nullptr);

    // Leaf visibility: only interiors ask their level; the same leaf, a null object or a model always see.
    const double o[3] = {0, 0, 0};
    V3DOBJECT* model = Add(BaseModel(), o);
    EXPECT_EQ(V3D_InteriorLeafSees(1, second, -1), 1);
    EXPECT_EQ(V3D_InteriorLeafSees(2, second, -1), 0);
    EXPECT_EQ(V3D_InteriorLeafSees(2, second, 2), 1);
    EXPECT_EQ(V3D_InteriorLeafSees(2, nullptr, 3), 1);
    EXPECT_EQ(V3D_InteriorLeafSees(2, model, 3), 1);

    // A level floor below the point: its height, normal and surface; the segment pick reports the interior.
    Q().floors[second->placement] = -15.0f;
    float normal[3] = {};
    const char* surface = nullptr;
    EXPECT_NEAR(V3D_GetGroundHeight(scene_, p, normal, &surface), 5.0, 1e-4);
    EXPECT_STREQ(surface, "tiles");
    EXPECT_FLOAT_EQ(normal[0], 0.6f);
    const double below[3] = {100, 0, -100};
    V3DOBJECT* hit = nullptr;
    float distance = 0;
    EXPECT_GE(V3D_PickSegment(scene_, p, below, nullptr, nullptr, nullptr, &distance, nullptr, &surface, &hit, 4), 1);
    EXPECT_EQ(hit, second);
    EXPECT_FLOAT_EQ(distance, 15.0f);
    EXPECT_STREQ(surface, "tiles");
}

TEST_F(SceneQueryTest, HeightRangeWaterAndThePickRequest) {
    V3DTERRAIN* terrain = reinterpret_cast<V3DTERRAIN*>(&terrainRecord_);
    V3D_AddTerrainObject(scene_, terrain);
    // Ground 0.5 x: the hexagon's corners at x +- r give the extremes.
    double low = 0, high = 0;
    V3D_GetTerrainHeightRange(scene_, 100, 7, &low, &high, 10);
    EXPECT_DOUBLE_EQ(low, 45.0);
    EXPECT_DOUBLE_EQ(high, 55.0);

    // Water over x < 0 at 5 above ground 0.5 x.
    const struct {
        double x;
        int result;
        float depth;
    } rows[] = {{-10, 1, 10.0f}, {-0.5, 1, 5.25f}};
    for (const auto& r : rows) {
        const double p[3] = {r.x, 0, 0};
        float surface = 0, depth = 0;
        EXPECT_EQ(V3D_GetWaterAt(terrain, p, &surface, &depth), r.result) << r.x;
        EXPECT_EQ(surface, 5.0f);
        EXPECT_FLOAT_EQ(depth, r.depth);
    }
    Q().groundHeight = 20.0;  // the water lies below the ground
    const double under[3] = {-10, 0, 0};
    float surface = 0, depth = 0;
    EXPECT_EQ(V3D_GetWaterAt(terrain, under, &surface, &depth), 0);
    EXPECT_FLOAT_EQ(depth, -10.0f);
    const double dry[3] = {10, 0, 0};
    surface = depth = 7.0f;
    EXPECT_EQ(V3D_GetWaterAt(terrain, dry, &surface, &depth), 0);
    EXPECT_EQ(surface, 7.0f);
    EXPECT_EQ(depth, 7.0f);

    // The pick request clears the result; vegetation joins only with its switch.
    V3DCAMERA* camera = reinterpret_cast<V3DCAMERA*>(&terrainRecord_);
    scene_->pick.hitObject = scene_;
    scene_->pickWord = 0;
    scene_->switches &= ~(1u << 12);
    V3D_RequestPick(30, 40, 250.5f, scene_, camera, 1);
    EXPECT_EQ(scene_->pickWord, 1);
    EXPECT_EQ(Q().treePicks, 0);
    V3DPICKRECORD out{};
    out.hitObject = &out;
    V3D_GetPickResult(scene_, &out);
    EXPECT_EQ(out.camera, camera);
    EXPECT_EQ(out.x, 30);
    EXPECT_EQ(out.y, 40);
    EXPECT_EQ(out.flag, 1);
    EXPECT_EQ(out.hitObject, nullptr);
    EXPECT_EQ(out.range, 250.5);
    V3D_SetScenePickVegetation(scene_);
    V3D_RequestPick(31, 41, 99.0f, scene_, camera, 0);
    EXPECT_EQ(scene_->pickWord, 3);
    EXPECT_EQ(Q().treePicks, 1);
    EXPECT_EQ(Q().treePick[0], 31);
    EXPECT_EQ(Q().treePick[2], 99);
    V3D_RequestPick(1, 1, 1.0f, scene_, nullptr, 0);
    EXPECT_EQ(scene_->pick.x, 31);
}

}  // namespace
