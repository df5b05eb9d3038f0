// The clutter tree's pages on a flat world: a page holds exactly the scatter replayed here from its seed (spacing,
// map groups, weights, offsets, page edges, polygons, angles), finer nodes settle their instances, refreshes and type
// deletion leave no instance behind, and the margin grows with what was placed.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <tuple>
#include <vector>

#include "core/list.h"
#include "environment/tests/terrain_test_support.h"
#include "environment/v3d_clutter.h"
#include "environment/v3d_images.h"
#include "environment/v3d_lodtree.h"
#include "environment/v3d_random.h"
#include "environment/v3d_terrain_queries.h"
#include "math/v3d_rotation.h"
#include "tools/collection_builder.h"
#include "tools/image_builders.h"

namespace {

constexpr int kPage = 65536;
constexpr double kPi = 3.14159265358979323846;

// One placed mesh as the test sees it.
struct Placed {
    std::string type;
    int object;
    double x, y, z;
    double heading = 0;  // tenths
    V3DMATRIX transform{};
    bool operator<(const Placed& o) const { return std::tie(x, y, object) < std::tie(o.x, o.y, o.object); }
};

// A flat world of 131072 units (two pages a side) whose one ground material is "grass". The clutter map is 4 x 4
// cells of 32768 units: the second column of cells is group 2 (no members), the rest group 1.
class ClutterPageTest : public TerrainTest {
protected:
    void SetUp() override {
        TerrainTest::SetUp();
        FlatTerrain(65, 2048, 100.0);
        ASSERT_NE(terrain_->patchTree, nullptr);
        LoadGrassEcosystem();

        collbuilder::Collection tuft;
        tuft.meshes = {collbuilder::Quad(2, 0, "tuft"), collbuilder::Quad(2, 0, "blade")};
        Write("tuft.col", Bytes(collbuilder::Build(tuft)));
        collbuilder::Collection stone;
        stone.meshes = {collbuilder::Quad(2, 0, "stone")};
        Write("stone.col", Bytes(collbuilder::Build(stone)));
        collbuilder::Collection boulder;
        boulder.meshes = {collbuilder::Quad(3000, 0, "boulder")};
        Write("boulder.col", Bytes(collbuilder::Build(boulder)));
        Write("grass.tga", Bytes(tools::MakeTga(2, 24, 2, 2, false, std::vector<uint8_t>(12, 0x40))));
        uint8_t map[16];
        for (int i = 0; i < 16; ++i)
            map[i] = i % 4 == 1 ? 2 : 1;
        uint8_t palette[768] = {};
        ASSERT_EQ(V3D_WritePCX(Path("clutmap.pcx").c_str(), 4, palette, map, 4, 4), 1);
        V3D_ClutterInit();
    }
    void TearDown() override {
        V3D_ClutterShutdown();
        TerrainTest::TearDown();
    }
    // The tuft's second mesh stands 3000 to the side, pitched 800 degrees (taken as unset) and banked 30.
    void LoadMeadow(const std::string& groups) {
        Write("clutter.inf",
              "version=2\ntexture=clutmap.pcx\n"
              "-begintypes-\n"
              "-clutter- tuft.col\nobject=0,0,0,0,0,0,0\nobject=1,3000,0,7,0,800,30\n-endclutter-\n"
              "-clutter- stone.col\nobject=0,0,0,-2,0,0,0\n-endclutter-\n"
              "-clutter- boulder.col\n-endclutter-\n"
              "-endtypes-\n-begingroups-\n" +
                  groups + "-endgroups-\n");
        ASSERT_EQ(V3D_ClutterLoad(), 0);
        V3D_ClutterAttachTerrain(terrain_);
    }
    static V3DLODNODE* PageAt(double x, double y) {
        V3DLODNODE* node = V3D_LodTreeGetRoot(V3D_ClutterGetTree());
        while (node && node->level > V3D_CLUTTER_PAGE_LEVEL) {
            V3DLODNODE* next = nullptr;
            for (V3DLODNODE* child : node->children)
                if (child && child->x0 <= x && x < child->x1 && child->y0 <= y && y < child->y1)
                    next = child;
            node = next;
        }
        return node;
    }
    static std::vector<Placed> Sorted(const V3DLIST* list) {
        std::vector<Placed> out;
        for (const V3DLISTNODE* n = list ? list->head : nullptr; n; n = n->next) {
            auto* i = static_cast<const V3DCLUTTERINSTANCE*>(n->data);
            out.push_back({i->type->name, i->object, i->x, i->y, i->z, 0, i->transform});
        }
        std::sort(out.begin(), out.end());
        return out;
    }
    static std::vector<Placed> PageInstances(double x, double y) {
        const V3DLODNODE* page = PageAt(x, y);
        return page ? Sorted(static_cast<const V3DLIST*>(page->userData)) : std::vector<Placed>{};
    }
    std::vector<Placed> Collected(double x, double y, double half) {
        V3DLIST* list = V3D_ListCreate();
        const double at[2] = {x, y};
        V3D_ClutterCollectInSquare(at, half, list);
        std::vector<Placed> out = Sorted(list);
        V3D_ListDestroy(list);
        return out;
    }
    float Ground(double x, double y) { return V3D_GetDisplacementTerrainHeight(terrain_, x, y); }
    const double eye_[3] = {20000, 20000, 300};
};

// The first page's scatter computed from its seed and the placement rules, with the spacing by brute force over every
// earlier candidate. Group 1 holds stone (weight 3) and tuft (weight 1); hole is an excluded square.
struct Replay {
    std::vector<Placed> placed;
    int shadowedByRejected = 0;  // candidates only an earlier rejected one kept out
};
Replay ReplayFirstPage(float ground, const double hole[4]) {
    Replay r;
    V3D_ClutterSRand(V3D_ClutterCellHash(0, 0));
    std::vector<std::array<double, 2>> taken;
    std::vector<bool> rejected;
    for (int n = 0; n < 1024; ++n) {
        double d[4];
        for (double& v : d)
            v = V3D_ClutterRand() / 32767.0;
        const double lx = kPage * d[0], ly = kPage * d[1];
        bool spaced = true, onlyRejected = true;
        for (size_t k = 0; k < taken.size(); ++k)
            if (std::hypot(taken[k][0] - lx, taken[k][1] - ly) < 512.5) {
                spaced = false;
                onlyRejected = onlyRejected && rejected[k];
            }
        taken.push_back({lx, ly});
        const bool inGroup1 = !(lx >= 32768 - 0.5 && lx < 65536 - 0.5);
        rejected.push_back(!spaced || !inGroup1);
        if (!spaced) {
            r.shadowedByRejected += onlyRejected && inGroup1;
            continue;
        }
        if (!inGroup1)
            continue;
        const int w = int((4 - 0.01) * d[3]);
        const bool stone = w < 3;
        const double a = 3600.0 * d[2] * kPi / 1800.0;
        struct Object {
            double dx, dz;
        };
        const std::vector<Object> objects =
            stone ? std::vector<Object>{{0, -2}} : std::vector<Object>{{0, 0}, {3000, 7}};
        for (size_t i = 0; i < objects.size(); ++i) {
            const double px = lx + std::cos(a) * objects[i].dx, py = ly + std::sin(a) * objects[i].dx;
            if (px < 0 || px > kPage || py < 0 || py > kPage)
                continue;
            if (px > hole[0] && px < hole[2] && py > hole[1] && py < hole[3])
                continue;
            r.placed.push_back(
                {stone ? "stone.col" : "tuft.col", int(i), px, py, ground - 5 + objects[i].dz, 3600.0 * d[2]});
        }
    }
    std::sort(r.placed.begin(), r.placed.end());
    return r;
}

TEST_F(ClutterPageTest, APageHoldsItsSeedsScatterAndGrowsItAgain) {
    LoadMeadow("-begingroup- 1\nclutter=stone.col,3\nclutter=tuft.col,1\n-endgroup-\n-begingroup- 2\n-endgroup-\n");
    // A square of the page where clutter may not grow, nested in the world's polygon.
    const double hole[4] = {4000, 4000, 12000, 12000};
    const int32_t square[8] = {4000, 4000, 4000, 12000, 12000, 12000, 12000, 4000};
    V3DEXCLUSION* keepOut = V3D_CreateClutterExclusion(square, 4);
    V3D_AddChildExclusion(keepOut, V3D_ClutterFirstExclusion());

    V3D_ClutterUpdate(eye_);
    const Replay expected = ReplayFirstPage(Ground(20000, 20000), hole);
    ASSERT_GT(expected.placed.size(), 50u);
    EXPECT_GT(expected.shadowedByRejected, 0);  // the rule that rejected candidates keep their space is exercised
    const std::vector<Placed> first = PageInstances(1, 1);
    ASSERT_EQ(first.size(), expected.placed.size());
    for (size_t i = 0; i < first.size(); ++i) {
        EXPECT_EQ(first[i].type, expected.placed[i].type) << i;
        EXPECT_EQ(first[i].object, expected.placed[i].object) << i;
        EXPECT_NEAR(first[i].x, expected.placed[i].x, 0.01) << i;
        EXPECT_NEAR(first[i].y, expected.placed[i].y, 0.01) << i;
        EXPECT_NEAR(first[i].z, expected.placed[i].z, 1e-3) << i;
        // The tuft's second mesh is banked 30 degrees; its pitch of 800 degrees counts as none (a clamp would tip it).
        V3DMATRIX want;
        V3D_MatFromEuler(&want, float(expected.placed[i].heading), 0, expected.placed[i].object == 1 ? 300.0f : 0.0f);
        for (int k = 0; k < 16; ++k)
            EXPECT_NEAR(first[i].transform.m[k], want.m[k], 1e-3) << i << " " << k;
    }
    // Dropped and made again, the page is the same.
    V3D_ClutterInvalidateAll();
    V3D_ClutterUpdate(eye_);
    const std::vector<Placed> again = PageInstances(1, 1);
    ASSERT_EQ(again.size(), first.size());
    for (size_t i = 0; i < again.size(); ++i)
        EXPECT_EQ(std::tie(again[i].type, again[i].object, again[i].x, again[i].y),
                  std::tie(first[i].type, first[i].object, first[i].x, first[i].y));
}

// Nodes below a page share its instances out and settle them on their own ground, sunk and offset as on the page.
TEST_F(ClutterPageTest, FinerNodesSettleThePagesInstances) {
    LoadMeadow("-begingroup- 1\nclutter=stone.col,3\nclutter=tuft.col,1\n-endgroup-\n");
    V3D_ClutterUpdate(eye_);
    const std::vector<Placed> near = Collected(eye_[0], eye_[1], 3000);
    ASSERT_GT(near.size(), 3u);
    for (const Placed& p : near) {
        const double offset = p.type == "stone.col" ? -2 : p.object == 1 ? 7 : 0;
        EXPECT_NEAR(p.z, Ground(p.x, p.y) - 5 + offset, 1e-3) << p.type << " " << p.object;
    }
    // Every collected instance lies in a leaf meeting the square; the leaves near the eye are of the finest level.
    V3DLIST* list = V3D_ListCreate();
    V3D_ClutterCollectInSquare(eye_, 100, list);
    for (V3DLISTNODE* n = list->head; n; n = n->next)
        EXPECT_EQ(static_cast<V3DCLUTTERINSTANCE*>(n->data)->heightFinal, 1);
    V3D_ListDestroy(list);
}

// A gather walks the near and mid nodes of the tree: what it links is in front of the camera and within range.
TEST_F(ClutterPageTest, GatherLinksTheInstancesInView) {
    LoadMeadow("-begingroup- 1\nclutter=stone.col,3\nclutter=tuft.col,1\n-endgroup-\n");
    V3D_ClutterUpdate(eye_);
    V3DCAMERA* camera = MakeCamera(800, 600, 900, eye_[0], eye_[1], eye_[2], 0, 0);
    ASSERT_GT(V3D_ClutterGatherVisible(camera, nullptr, 30480, 0), 0);
    int linked = 0;
    for (int t = 0; const V3DCLUTTERDRAW* d = V3D_ClutterGetDraw(t); ++t)
        for (const V3DCLUTTERINSTANCE* i = d->visible; i; i = i->next, ++linked) {
            EXPECT_GT(i->eye[0] * camera->lookDir[0] + i->eye[1] * camera->lookDir[1], -50);
            EXPECT_LT(i->distance, 30480 * 1.19 + 50);
        }
    EXPECT_GT(linked, 10);
    V3D_ClutterFrameEnd();
    V3D_DestroyCamera(camera);
}

// A refresh of part of a page, or a deleted type, takes every instance away from the nodes below the page too:
// what is collected afterwards is live (the pool poisons released blocks under the address sanitizer).
TEST_F(ClutterPageTest, RefreshesAndDeletedTypesLeaveNoStaleInstances) {
    LoadMeadow("-begingroup- 1\nclutter=stone.col,3\nclutter=tuft.col,1\n-endgroup-\n");
    V3D_ClutterUpdate(eye_);
    const std::vector<Placed> before = Collected(eye_[0], eye_[1], 3000);
    ASSERT_FALSE(before.empty());
    const int live = V3D_ClutterInstanceCount();
    const double corner[2] = {60000, 60000};  // inside the eye's page, far from the eye's leaves
    V3D_ClutterInvalidate(corner, 10);
    V3D_ClutterUpdate(eye_);
    EXPECT_EQ(V3D_ClutterInstanceCount(), live);
    const std::vector<Placed> after = Collected(eye_[0], eye_[1], 3000);
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < after.size(); ++i)
        EXPECT_EQ(std::tie(after[i].type, after[i].x, after[i].y), std::tie(before[i].type, before[i].x, before[i].y));

    V3D_ClutterDeleteType("tuft.col");
    EXPECT_EQ(V3D_ClutterInstanceCount(), 0);
    V3D_ClutterUpdate(eye_);
    const std::vector<Placed> stones = Collected(eye_[0], eye_[1], 3000);
    EXPECT_FALSE(stones.empty());
    for (const Placed& p : stones)
        EXPECT_EQ(p.type, "stone.col");
}

// Instances come from a started clutter only, the first of them from a pool that the start leaves to it.
TEST_F(ClutterPageTest, InstancesComeFromAStartedClutterOnly) {
    const double at[3] = {100, 200, 300};
    struct Case {
        const char* name;
        bool started;
    };
    for (const Case& c : {Case{"shut down", false}, Case{"started again", true}, Case{"shut down again", false}}) {
        if (c.started)
            V3D_ClutterInit();
        else
            V3D_ClutterShutdown();
        V3DCLUTTERINSTANCE* first = V3D_ClutterCreateInstance(nullptr, 0, at, 0, 0, 0);
        EXPECT_EQ(first != nullptr, c.started) << c.name;
        EXPECT_EQ(V3D_ClutterInstanceCount(), c.started ? 1 : 0) << c.name;
        if (!first)
            continue;
        EXPECT_EQ(first->x, 100) << c.name;
        V3DCLUTTERINSTANCE* second = V3D_ClutterCreateInstance(nullptr, 1, at, 0, 0, 0);
        ASSERT_NE(second, nullptr) << c.name;
        EXPECT_NE(second, first) << c.name;
        V3D_ClutterReleaseInstance(first);
        V3D_ClutterReleaseInstance(second);
        EXPECT_EQ(V3D_ClutterInstanceCount(), 0) << c.name;
    }
}

// The tree's margin follows the largest mesh that stood or that a polygon kept out, never one dropped for its
// material.
TEST_F(ClutterPageTest, TheMarginGrowsWithPlacedMeshes) {
    struct Case {
        const char* name;
        const char* excluded;
        bool placed;
    };
    for (const Case& c : {Case{"grows", "", true}, Case{"excluded material", "grass", false}}) {
        SCOPED_TRACE(c.name);
        V3D_ClutterInit();
        LoadMeadow("-begingroup- 1\nclutter=boulder.col\n-endgroup-\n");
        V3D_ClutterAddExcludedMaterial(c.excluded);
        V3D_ClutterUpdate(eye_);
        EXPECT_EQ(V3D_ClutterInstanceCount() > 0, c.placed);
        const float boulder = V3D_ClutterObjectRadius(V3D_ClutterFindType("boulder.col"), 0);
        ASSERT_NEAR(boulder, 1500 * std::sqrt(2.0f), 0.5);
        EXPECT_EQ(V3D_ClutterTreeMargin(), c.placed ? boulder : 1024.0);
    }
}

}  // namespace
