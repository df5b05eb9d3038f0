// The scene's triangle collection and the ellipsoid sweep: clipper volumes cutting terrain triangles, a level wall
// stopping and sliding the ellipsoid, an edge passed without contact, cylinders, and the triangle dump.
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/alloc.h"
#include "core/list.h"
#include "core/spatial_hash.h"
#include "models/v3d_model.h"
#include "scene/interior/scene_collect.h"
#include "scene/interior/tests/level_test_support.h"
#include "scene/tests/object_test_support.h"
#include "scene/scene_owners.h"
#include "scene/v3d_object.h"
#include "scene/v3d_scene.h"

namespace {

// ---- Clipper volumes ------------------------------------------------------------------------------------------------

class ClipTest : public ::testing::Test {
protected:
    void SetUp() override { pool_ = V3D_PoolCreate(nullptr, 64, int(sizeof(V3DCOLLECTEDTRI))); }
    void TearDown() override { V3D_PoolDestroy(pool_); }
    V3DCOLLECTEDTRI* Tri(float ax, float ay, float az, float bx, float by, float bz, float cx, float cy, float cz,
                         int32_t tag, V3DCOLLECTEDTRI* next) {
        auto* t = static_cast<V3DCOLLECTEDTRI*>(V3D_PoolAlloc(pool_));
        *t = V3DCOLLECTEDTRI{{ax, ay, az}, {bx, by, bz}, {cx, cy, cz}, {}, {}, tag, nullptr, next};
        return t;
    }
    // The box x, y in [0, 2], z in [-1, 1] as a clipper volume: one triangle per face, normals outward, tag 0 first.
    V3DCOLLECTEDTRI* Box() {
        V3DCOLLECTEDTRI* c = nullptr;
        c = Tri(0, 0, 1, 2, 0, 1, 0, 2, 1, 5, c);     // top z = 1, normal +z
        c = Tri(0, 0, -1, 0, 2, -1, 2, 0, -1, 4, c);  // bottom, -z
        c = Tri(2, 0, 0, 2, 2, 0, 2, 0, 1, 3, c);     // x = 2, +x
        c = Tri(0, 0, 0, 0, 0, 1, 0, 2, 0, 2, c);     // x = 0, -x
        c = Tri(0, 2, 0, 0, 2, 1, 2, 2, 0, 1, c);     // y = 2, +y
        c = Tri(0, 0, 0, 2, 0, 0, 0, 0, 1, 0, c);     // y = 0, -y (starts the volume)
        return c;
    }
    static double Area(const V3DCOLLECTEDTRI* t) {
        const double e1[3] = {t->corner1[0] - t->corner0[0], t->corner1[1] - t->corner0[1], 0};
        const double e2[3] = {t->corner2[0] - t->corner0[0], t->corner2[1] - t->corner0[1], 0};
        return std::fabs(e1[0] * e2[1] - e1[1] * e2[0]) / 2;
    }
    V3DPOOL* pool_ = nullptr;
};

TEST_F(ClipTest, TerrainInsideAVolumeGoesAndACrossingTriangleKeepsItsOutsidePart) {
    // Ground at z = 0: one triangle wholly inside the box, one wholly outside, one crossing the face x = 2, and one
    // lying exactly in the box's bottom plane moved to z = -1 (on a face: it counts as outside).
    V3DCOLLECTEDTRI* terrain = nullptr;
    terrain = Tri(0.5f, 0.5f, 0, 1.5f, 0.5f, 0, 0.5f, 1.5f, 0, 0, terrain);  // inside, area 0.5
    terrain = Tri(5, 5, 0, 6, 5, 0, 5, 6, 0, 0, terrain);                    // outside, area 0.5
    terrain = Tri(1, 0.5f, 0, 3, 0.5f, 0, 1, 1.5f, 0, 0, terrain);           // crossing x = 2, area 1
    terrain = Tri(0.5f, 0.5f, -1, 1, 0.5f, -1, 0.5f, 1, -1, 0, terrain);     // on the bottom face, area 0.125
    V3DCOLLECTEDTRI* kept = V3D_ClipTerrainTriangles(pool_, terrain, Box());
    double area = 0;
    for (const V3DCOLLECTEDTRI* t = kept; t; t = t->next) {
        area += Area(t);
        for (const float* c : {t->corner0, t->corner1, t->corner2})
            EXPECT_FALSE(c[0] > 0.001f && c[0] < 1.999f && c[1] > 0.001f && c[1] < 1.999f && c[2] > -0.999f &&
                         c[2] < 0.999f)
                << c[0] << " " << c[1] << " " << c[2];
    }
    // Outside 0.5, on-face 0.125, and the crossing triangle's part beyond x = 2: a triangle with legs 1 and 0.5.
    EXPECT_NEAR(area, 0.5 + 0.125 + 0.25, 1e-5);
}

TEST_F(ClipTest, WithoutTerrainOrClippersNothingChanges) {
    EXPECT_EQ(V3D_ClipTerrainTriangles(pool_, nullptr, Box()), nullptr);
    V3DCOLLECTEDTRI* one = Tri(5, 5, 0, 6, 5, 0, 5, 6, 0, 0, nullptr);
    EXPECT_EQ(V3D_ClipTerrainTriangles(pool_, one, nullptr), one);
}

// ---- Model objects by the object hash -------------------------------------------------------------------------------

class ModelCollectTest : public objtest::ObjectTest {
protected:
    // Every corner and tag of the collected list, in list order; the nodes go back to the pool.
    std::vector<float> Collect(const double* box) {
        const double origin[3] = {box[0], box[1], box[2]};
        std::vector<float> out;
        V3DCOLLECTEDTRI* t = V3D_CollectTriangles(scene_, scene_->trianglePool, origin, box);
        while (t) {
            for (const float* c : {t->corner0, t->corner1, t->corner2})
                out.insert(out.end(), c, c + 3);
            out.push_back(float(t->tag));
            V3DCOLLECTEDTRI* next = t->next;
            V3D_PoolFree(scene_->trianglePool, t);
            t = next;
        }
        return out;
    }
};

TEST_F(ModelCollectTest, TheHashAnswersWhatTheListWalkCollectsInTheSameOrder) {
    // A grid of posts 300 apart (each 20 wide), some turned, one kept out of collision, one moved after the others
    // and one deleted, so that list order, hash buckets and positions all differ.
    V3DMODEL* model = BaseModel();
    std::vector<V3DOBJECT*> posts;
    for (int i = 0; i < 49; ++i) {
        const double at[3] = {300.0 * (i % 7), 300.0 * (i / 7), 0.0};
        posts.push_back(Add(model, at, nullptr, float(i % 4) * 150.0f));
    }
    posts[10]->flags |= V3D_OBJF_NO_COLLIDE;
    const double moved[3] = {610.0, 605.0, 5.0};  // beside post 16 at (600, 600)
    V3D_SetObjectPosition(posts[3], moved);
    V3D_DeleteSceneObject(posts[20]);
    posts[20] = nullptr;
    V3D_FlushObjectUpdates(scene_);
    for (V3DOBJECT* post : posts)
        if (post)
            objdetail::PoseObject(post);  // the instances' node matrices where the objects stand
    ASSERT_EQ(V3D_SpatialHashCount(scene_->objectHash), objtest::Count(scene_, V3D_SCENELIST_MODELS));

    struct Case {
        const char* name;
        double box[6];
        int found;  // 1 some triangles, 0 none, -1 either (the walk decides)
    };
    const Case cases[] = {
        {"round one post", {885, 885, -5, 915, 915, 25}, 1},
        {"over the moved post and the one it stands beside", {590, 590, 0, 630, 630, 30}, 1},
        {"touching a post's bounds at their edge only", {10, -5, 0, 20, 5, 20}, -1},
        {"the whole grid", {-50, -50, -50, 2000, 2000, 50}, 1},
        {"above every post", {0, 0, 100, 2000, 2000, 120}, 0},
        {"over the deleted and the non-colliding post", {590, 290, 0, 1810, 310, 20}, 1},
    };
    std::vector<std::vector<float>> byHash;
    for (const Case& c : cases) {
        byHash.push_back(Collect(c.box));
        if (c.found >= 0) {
            EXPECT_EQ(!byHash.back().empty(), c.found == 1) << c.name;
        }
    }
    // The small query tested only the posts near it.
    Collect(cases[0].box);
    EXPECT_LT(V3D_SpatialHashLastExamined(scene_->objectHash), 10);
    EXPECT_EQ(Collect(cases[5].box), Collect(cases[5].box));  // no state carried from one query to the next

    // A box object is on the model list but not in the hash: while one exists the list is walked. It stands far
    // off, so it adds nothing to any answer.
    const float far[6] = {-1, -1, -1, 1, 1, 1};
    const double farAt[3] = {1e5, 1e5, 0};
    V3DOBJECT* marker = V3D_AddBoxObject(farAt, scene_, far, V3D_MatLib_FindMaterial(modelLib_, "stone"), 0, 0, 0);
    ASSERT_NE(marker, nullptr);
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(Collect(cases[i].box), byHash[i]) << cases[i].name;
    V3D_DeleteSceneObject(marker);
    EXPECT_EQ(Collect(cases[1].box), byHash[1]);
}

// ---- The sweep over a placed level ----------------------------------------------------------------------------------

class SweepTest : public FolderLevelTest {
protected:
    void SetUp() override {
        FolderLevelTest::SetUp();
        scene_ = V3D_CreateScene();
        ASSERT_NE(scene_, nullptr);
        saved_ = V3D_SceneOwners();
        V3D_SceneOwners().updateInteriorMatrix = nullptr;  // the placement below stays where the test puts it
    }
    void TearDown() override {
        V3D_SceneOwners() = saved_;
        V3D_ListRemoveData(scene_->lists[V3D_SCENELIST_INTERIORS], &interior_);
        V3D_ListRemoveData(scene_->lists[V3D_SCENELIST_MODELS], &post_);
        V3D_DestroyScene(scene_);
        FolderLevelTest::TearDown();
    }
    // A wall in the plane x = 3 facing -x (y from y0 to y1, z from -5 to 5; only a face's front side pushes) as a
    // placed level at the identity; sweeps start with their centre at the origin (bottom at z = -rz), so level space is
    // the collection's relative space.
    void Wall(float y0, float y1) {
        levelwriter::Level l;
        l.shaderRefs.push_back(levelwriter::Ref("textures/q/wall"));
        levelwriter::AddMesh(&l, 0, 0, {3, y0, -5, 3, y1, -5, 3, y1, 5, 3, y0, 5}, {0, 2, 1, 0, 3, 2});
        levelwriter::AddBoxTree(&l, 1);
        ASSERT_NE(Load(l), nullptr);
        interior_ = V3DOBJECT{};
        interior_.kind = V3D_OBJ_INTERIOR;
        interior_.level = level_;
        interior_.placement = &placement_;
        V3D_ListAddTail(scene_->lists[V3D_SCENELIST_INTERIORS], nullptr, 0, &interior_);
    }
    int Sweep(const float* radii, const double* end, double* out) {
        const double start[3] = {0, 0, -double(radii[2])};
        int32_t surface = -1;
        intptr_t extra = -1;
        const int n = V3D_SweepEllipsoid(scene_, radii, start, end, out, &surface, &extra);
        EXPECT_EQ(surface, 0);  // level triangles carry no surface number
        return n;
    }
    V3DSCENE* scene_ = nullptr;
    V3DSCENEOWNERS saved_;
    V3DOBJECT interior_{};
    V3DOBJECT post_{};
    V3DLEVELINST placement_;
};

TEST_F(SweepTest, AWallStopsTheEllipsoidAt101RadiiAndItSlidesAlong) {
    Wall(-5, 5);
    struct Case {
        const char* name;
        float radii[3];
        double end[3];
        double x, y;  // expected bottom point (x, y)
        bool contact;
    };
    // Pushed back to 1.01 (scaled) from the wall after each step that reaches it; the path's last short step (10 =
    // 30 x 0.333 + 0.01; scaled 5 = 15 x 0.333 + 0.005) then moves it on without reaching the wall again.
    const Case cases[] = {
        {"unit sphere into the wall, meeting it on the diagonal its two triangles share",
         {1, 1, 1},
         {10, 0, -1},
         3 - 1.01 + 0.01,
         0,
         true},
        {"wide ellipsoid: 1.01 radii in its own space", {2, 1, 1}, {10, 0, -1}, 2 * (1.5 - 1.01 + 0.005), 0, true},
        {"sliding along the wall keeps the sideways motion", {1, 1, 1}, {10, 2, -1}, 3 - 1.01, 2, true},
        {"short of the wall", {1, 1, 1}, {1.5, 0, -1}, 1.5, 0, false},
        {"start equal to end", {1, 1, 1}, {0, 0, -1}, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        double out[3] = {};
        const int contacts = Sweep(c.radii, c.end, out);
        EXPECT_EQ(contacts > 0, c.contact);
        EXPECT_NEAR(out[0], c.x, 2e-3);
        EXPECT_NEAR(out[1], c.y, 2e-3);
        EXPECT_NEAR(out[2], -double(c.radii[2]), 1e-5);
    }
}

TEST_F(SweepTest, PassingBesideAWallsEdgeIsNoContact) {
    Wall(2, 5);
    // The sphere's centre runs at y = 1.5: it overlaps the wall's edge at y = 2, but its foot on the wall's plane
    // lies outside the wall.
    const float radii[3] = {1, 1, 1};
    const double end[3] = {10, 1.5, -1};
    double out[3];
    const double start[3] = {0, 1.5, -1};
    EXPECT_EQ(V3D_SweepEllipsoid(scene_, radii, start, end, out, nullptr, nullptr), 0);
    EXPECT_NEAR(out[0], 10, 1e-3);
}

TEST_F(SweepTest, ACylinderKeepsTheEllipsoidOutsideItsRadius) {
    post_ = V3DOBJECT{};
    post_.kind = V3D_OBJ_MODEL;
    post_.position[0] = 5;
    post_.position[1] = 0.5;
    post_.position[2] = -1;
    post_.floatPair[0] = 1;  // radius
    post_.floatPair[1] = 4;  // height
    const double bounds[6] = {4, -0.5, -1, 6, 1.5, 3};
    std::copy(bounds, bounds + 6, post_.bounds);
    V3D_ListAddTail(scene_->lists[V3D_SCENELIST_MODELS], nullptr, 0, &post_);
    const float radii[3] = {1, 1, 1};
    const double start[3] = {0, 0, -1}, end[3] = {10, 0, -1};
    double out[3];
    V3D_SweepEllipsoid(scene_, radii, start, end, out, nullptr, nullptr);
    // Pushed sideways around the post rather than through it: never closer than its radius to the axis.
    EXPECT_GE(std::hypot(out[0] - 5, out[1] - 0.5), 1.0 - 1e-3);
    // Beside it (2.5 from the axis, beyond radius + 1) nothing happens.
    const double start2[3] = {0, 3, -1}, end2[3] = {10, 3, -1};
    V3D_SweepEllipsoid(scene_, radii, start2, end2, out, nullptr, nullptr);
    EXPECT_NEAR(out[0], 10, 1e-3);
    EXPECT_NEAR(out[1], 3, 1e-6);
}

TEST_F(SweepTest, AFarEndPointEndsTheSweepAfterItsStepLimit) {
    // 1e12 units: a step of 0.333 no longer shortens what remains in floats; the sweep still returns, moved along x.
    const float radii[3] = {1, 1, 1};
    const double start[3] = {0, 0, -1}, end[3] = {1e12, 0, -1};
    double out[3];
    EXPECT_EQ(V3D_SweepEllipsoid(scene_, radii, start, end, out, nullptr, nullptr), 0);
    EXPECT_GT(out[0], 1000.0);
    EXPECT_TRUE(std::isfinite(out[0]));
    EXPECT_DOUBLE_EQ(out[1], 0.0);
}

TEST_F(SweepTest, TheDumpSwitchWritesOneFile) {
    Wall(-5, 5);
    const float radii[3] = {1, 1, 1};
    const double end[3] = {1, 0, -1};
    double out[3];
    V3D_TriangleDumpSwitch = 1;
    Sweep(radii, end, out);
    EXPECT_EQ(V3D_TriangleDumpSwitch, 0);
    std::ifstream in("tri.dmp");
    std::stringstream text;
    text << in.rdbuf();
    // Two triangles, each "(normal) : (A) (B) (C)".
    std::string line;
    int lines = 0;
    while (std::getline(text, line)) {
        ++lines;
        EXPECT_NE(line.find(") : ("), std::string::npos) << line;
    }
    EXPECT_EQ(lines, 2);
    std::filesystem::remove("tri.dmp");
    Sweep(radii, end, out);
    EXPECT_FALSE(std::filesystem::exists("tri.dmp"));
}

}  // namespace
