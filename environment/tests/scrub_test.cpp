// Scrub pages over a flat displacement terrain: a deterministic scatter from the page corner, -1 entries and empty
// groups, widths, inheritance from the parent page, texture-ordered buckets, seasons and parameter bounds.
#include <gtest/gtest.h>

#include <cmath>
#include <tuple>
#include <vector>

#include "core/list.h"
#include "environment/tests/scrub_test_support.h"
#include "environment/tests/terrain_test_support.h"
#include "environment/v3d_ecosystem.h"
#include "environment/v3d_lodtree.h"
#include "environment/v3d_scrub.h"

namespace {

using Plant = std::tuple<double, double, V3DSCRUBSET*, float>;

// Shared world for the scrub cases: each test sets up sets and groups, then fills pages through
// Page or creates instances directly. Pages stay owned by pages_ until TearDown, while instances a
// test creates itself must be released by that test, because TearDown expects the instance count
// to be back at 0.
class ScrubTest : public TerrainTest {
protected:
    void SetUp() override {
        TerrainTest::SetUp();
        FlatTerrain(33, 16, 5.0);  // 512 x 512 units at height 5
        scrub_ = MakeScrubWorld(terrain_);
        ASSERT_NE(scrub_, nullptr);
        // The setting counts a quarter of the attempts, so 10 gives 4 x 10 = 40.
        V3D_SetScrubPageQuarter(scrub_, 10);  // 40 attempts a page
    }
    // Pages go first because destroying them needs scrub_->tree, which belongs to the scrub object
    // freed next. The count is read after both, so a reference leaked by a page or a test shows up
    // here.
    void TearDown() override {
        for (V3DLODNODE& page : pages_)
            V3D_ScrubPageDestroy(scrub_->tree, &page);
        V3D_FreeScrub(scrub_);
        EXPECT_EQ(V3D_GetScrubInstanceCount(), 0);
        V3D_ScrubSystemShutdown();
        V3D_Ecosystems().layers.clear();
        TerrainTest::TearDown();
    }
    // A positive width is multiplied by each plant's scale, a negative one is an absolute width:
    // 0.5 at scale 2 gives 1, while -3 gives 3 at every scale. Scales are drawn from 1 to 2.
    int AddSet(int texture, float width) {
        int index = -1;
        EXPECT_EQ(V3D_AddScrubSet(scrub_, &index), 1);
        V3D_SetScrubSetTexture(scrub_, index, texture);
        V3D_SetScrubSetWidth(scrub_, index, width);
        V3D_SetScrubSetSize(scrub_, index, 1, 2);
        return index;
    }
    // Replaces the group's whole contents. An entry is a set index, or -1 for a slot that grows
    // nothing. The test ground belongs to group 1, so only that group affects the pages.
    void Group(int number, std::initializer_list<int> entries) {
        V3D_ClearScrubGroup(scrub_, number);
        for (int e : entries)
            V3D_AddScrubGroupEntry(scrub_, number, e);
    }
    // Makes and fills a square page in one go, so the groups and the attempt budget must be set
    // before the call; later changes do not reach a page already filled.
    V3DLODNODE* Page(int x0, int y0, int size, V3DLODNODE* parent = nullptr) {
        // Returned pointers and parent links point into this vector. Reserving once keeps them
        // valid for up to eight pages; growth beyond that would move the nodes.
        pages_.reserve(8);
        pages_.push_back(V3DLODNODE{});
        V3DLODNODE& n = pages_.back();
        n.x0 = x0, n.y0 = y0, n.x1 = x0 + size, n.y1 = y0 + size;
        // A 128-unit page is level 2 and a 256-unit page level 4; the fade distance checked below
        // depends on it.
        n.level = size / 64;
        n.parent = parent;
        // An inverted range, so the first real ground height replaces both ends.
        n.minHeight = 3.4e38f, n.maxHeight = -3.4e38f;
        n.userData = V3D_ScrubPageCreate(scrub_->tree, &n);
        V3D_ScrubPageFill(scrub_, &n);
        return &n;
    }
    // Copies the values out, so the list can still be compared after the page and its instances
    // are destroyed. Sets are compared by pointer.
    static std::vector<Plant> Plants(const V3DLODNODE* page) {
        std::vector<Plant> plants;
        for (const V3DSCRUBINST* i : static_cast<V3DSCRUBPAGE*>(page->userData)->plants)
            plants.emplace_back(i->x, i->y, i->set, i->scale);
        return plants;
    }
    V3DSCRUB* scrub_ = nullptr;
    std::vector<V3DLODNODE> pages_;
};

TEST_F(ScrubTest, PagesScatterTheSamePlantsEachTime) {
    int a = AddSet(0, 0.5f), b = AddSet(0, -3);
    Group(1, {a, b});
    V3DLODNODE* first = Page(128, 128, 128);
    std::vector<Plant> plants = Plants(first);
    ASSERT_EQ(plants.size(), 40u) << "every attempt lands on open ground";
    V3D_ScrubPageDestroy(scrub_->tree, first);
    EXPECT_EQ(V3D_GetScrubInstanceCount(), 0);
    // The node itself survived the destroy, so giving it new user data also leaves TearDown
    // exactly one page to destroy for it.
    first->userData = V3D_ScrubPageCreate(scrub_->tree, first);
    V3D_ScrubPageFill(scrub_, first);
    EXPECT_EQ(Plants(first), plants) << "rebuilt from the corner alone";
    EXPECT_NE(Plants(Page(256, 128, 128)), plants);
    EXPECT_FLOAT_EQ(first->minHeight, 5);
    EXPECT_FLOAT_EQ(first->centreHeight, 5);

    int seenA = 0, seenB = 0;
    for (const V3DSCRUBINST* i : static_cast<V3DSCRUBPAGE*>(first->userData)->plants) {
        EXPECT_GE(i->x, 128);
        EXPECT_LE(i->x, 256);
        EXPECT_GE(i->scale, 1);
        EXPECT_LE(i->scale, 2);
        EXPECT_EQ(i->z, 5);
        // Fade end (32 x level)^2 x (6^2 - 2) for a level-2 page.
        EXPECT_FLOAT_EQ(i->fadeEnd, 64.0f * 64.0f * 34.0f);
        if (i->set == V3D_GetScrubSet(a)) {
            ++seenA;
            EXPECT_FLOAT_EQ(i->width, 0.5f * i->scale);
        } else {
            ++seenB;
            EXPECT_FLOAT_EQ(i->width, 3) << "an absolute width";
        }
    }
    // With two entries in the group, the 40 attempts must have picked both; otherwise one of the
    // width checks above would never have run.
    EXPECT_GT(seenA, 0);
    EXPECT_GT(seenB, 0);
}

// Every check uses a fresh page, since a page keeps the plants it was filled with. All four lie
// inside the 512-unit world, so an empty page is due to the group and not to missing ground.
TEST_F(ScrubTest, RemovedEntriesAndEmptyGroupsPlaceNothing) {
    int a = AddSet(0, 1);
    Group(1, {-1});
    EXPECT_TRUE(Plants(Page(0, 0, 128)).empty());
    Group(1, {});
    EXPECT_TRUE(Plants(Page(128, 0, 128)).empty());
    // Half the entries removed: the same attempts, only those picking the set grow.
    Group(1, {a});
    size_t all = Plants(Page(256, 0, 128)).size();
    // Resetting a set also turns the group entries that name it into -1, so no group is left
    // pointing at a cleared set.
    V3D_ResetScrubSet(scrub_, a);
    EXPECT_EQ(V3D_GetScrubGroupEntry(scrub_, 1, 0), -1);
    EXPECT_TRUE(Plants(Page(384, 0, 128)).empty());
    EXPECT_EQ(all, 40u);
}

TEST_F(ScrubTest, ChildPagesInheritTheirParentsPlants) {
    Group(1, {AddSet(0, 1)});
    V3DLODNODE* parent = Page(0, 0, 256);
    ASSERT_EQ(Plants(parent).size(), 40u);
    // With a tiny budget the child makes no attempts of its own: it holds exactly the parent's plants inside it.
    V3D_SetScrubPageQuarter(scrub_, 0);
    V3DLODNODE* child = Page(0, 0, 128, parent);
    size_t inside = 0;
    // The upper bound is exclusive: a plant at exactly 128 counts for the neighbouring page. No
    // lower bound is needed because parent and child share the corner (0, 0).
    for (const Plant& p : Plants(parent))
        inside += std::get<0>(p) < 128 && std::get<1>(p) < 128;
    EXPECT_EQ(Plants(child).size(), inside);
    const V3DSCRUBINST* shared = static_cast<V3DSCRUBPAGE*>(child->userData)->plants.front();
    // One reference is the parent's and one the child's: the instance is shared, not copied, and
    // lives until both pages are gone.
    EXPECT_EQ(shared->refCount, 2);
}

TEST_F(ScrubTest, BucketsFollowTextureOrder) {
    // Textures are added as 2, 0, 1, so neither set index nor creation order matches the order
    // expected of the buckets.
    int t2 = AddSet(2, 1), t0 = AddSet(0, 1), t1 = AddSet(1, 1);
    const double at[3] = {1, 1, 0};
    for (int index : {t2, t0, t1})
        V3D_ReleaseScrubInstance(V3D_CreateScrubInstance(at, V3D_GetScrubSet(index), index, 1));
    std::vector<int> order;
    for (V3DSCRUBBUCKET* b = V3D_ScrubFirstBucket(); b; b = b->next)
        order.push_back(b->set->texture);
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(V3D_CreateScrubInstance(at, nullptr, 0, 1), nullptr);
    EXPECT_EQ(V3D_CreateScrubInstance(at, V3D_GetScrubSet(t0), -1, 1), nullptr);
}

TEST_F(ScrubTest, SeasonsAndParameterBounds) {
    Group(1, {0, 1});
    V3D_StoreScrubSeason(nullptr);  // season 0
    EXPECT_EQ(V3D_SelectScrubSeason(scrub_, 3), 0) << "copies of season 0 cover 1 to 3";
    EXPECT_EQ(V3D_GetScrubGroupSize(scrub_, 1), 2);
    EXPECT_EQ(V3D_SelectScrubSeason(scrub_, 256), -1);
    EXPECT_EQ(V3D_SelectScrubSeason(scrub_, -1), -1);
    // The two rejected selections leave the last valid season in force.
    EXPECT_EQ(V3D_GetScrubSeason(scrub_), 3);
    EXPECT_EQ(V3D_GetScrubGroupSize(scrub_, 64), 0);
    EXPECT_EQ(V3D_GetScrubGroupSize(nullptr, 1), -1);

    EXPECT_FLOAT_EQ(scrub_->fadeReciprocal, 1.0f / 47000);
    V3D_SetScrubFar(scrub_, 2000);  // not beyond near 3000
    // The setter pulls near below the new far distance. Without that the span between them would
    // be zero or negative, and its reciprocal infinite or of the wrong sign.
    EXPECT_LT(V3D_GetScrubNear(scrub_), 2000);
    EXPECT_TRUE(std::isfinite(scrub_->fadeReciprocalSquared));
    // Clamped to 16384, which is 65536 attempts a page; four times the requested value would not
    // fit in 32 bits.
    V3D_SetScrubPageQuarter(scrub_, 1 << 30);
    EXPECT_EQ(V3D_GetScrubPageQuarter(scrub_), 16384);
    EXPECT_FLOAT_EQ(V3D_GetScrubLargestWidth(), 100);
    // An absolute width counts by its magnitude, so -250 raises the largest width from 100 to 250,
    // and the tree's margin follows it.
    AddSet(0, -250);
    EXPECT_FLOAT_EQ(V3D_GetScrubLargestWidth(), 250);
    EXPECT_DOUBLE_EQ(scrub_->tree->margin, 250);
}

}  // namespace

namespace {

TEST_F(ScrubTest, UpdateSortsVisiblePlantsIntoBucketsAroundTheCamera) {
    Group(1, {AddSet(0, 1)});
    // Angles are in tenths of a degree: the camera looks 45 degrees down from above the middle of
    // the world.
    V3DCAMERA* camera = MakeCamera(640, 480, 900, 256, 256, 300, 0, -450);
    const double eye[3] = {256, 256, 300};
    V3D_UpdateScrub(eye, 7, scrub_, camera);
    EXPECT_EQ(scrub_->key, 7);
    EXPECT_EQ(scrub_->frame, 1);
    int chained = 0;
    for (V3DSCRUBBUCKET* b = V3D_ScrubFirstBucket(); b; b = b->next)
        for (V3DSCRUBINST* i = b->head; i; i = i->next) {
            ++chained;
            EXPECT_LT(i->distanceSquared, scrub_->farSquared);
            EXPECT_GE(i->x, 0);
            EXPECT_LT(i->x, 512) << "only the ground of the world grows plants";
        }
    EXPECT_GT(V3D_GetScrubVisibleCount(), 0) << "a world of 512 units keeps refining from its root";
    // Every plant counted as visible hangs in exactly one bucket chain.
    EXPECT_EQ(chained, V3D_GetScrubVisibleCount());

    // Far from the world: the pages there hold nothing.
    PlaceCamera(camera, 4000000, 4000000, 300, 0, -450);
    const double away[3] = {4000000, 4000000, 300};
    V3D_UpdateScrub(away, 0, scrub_, camera);
    EXPECT_EQ(V3D_GetScrubVisibleCount(), 0);
    V3D_DestroyCamera(camera);
}

// The fade is (end - d2) / (end / 4), clamped to 0..1: with an end of 100, a squared distance of
// 87.5 gives 12.5 / 25 = 0.5.
TEST(ScrubFade, FadesOverTheLastQuarterOfTheSquaredDistance) {
    V3DSCRUBINST i{};
    i.fadeEnd = 100;
    const struct { float d2, fade; } cases[] = {{100, 0}, {75, 1}, {87.5f, 0.5f}, {200, 0}, {0, 1}};
    for (const auto& c : cases) {
        i.distanceSquared = c.d2;
        EXPECT_FLOAT_EQ(V3D_ScrubInstanceFade(&i), c.fade) << c.d2;
    }
}

}  // namespace

namespace {

TEST_F(ScrubTest, ExpandedBatchFlushesBeforeItWouldOverflow) {
    V3D_MakeScrubMeshes();
    ASSERT_EQ(V3D_CreateScrubBatch(), 1);
    int small = AddSet(0, 1), low = AddSet(0, -2);
    V3D_SetScrubSetKind(scrub_, small, 2);     // 8 vertices, 12 indices
    V3D_SetScrubSetKind(scrub_, low, 4);       // 18 vertices, 36 indices
    V3D_SetScrubSetTopWeight(scrub_, low, 5);  // beyond 1: packed as full weight
    const double at[3] = {10, 20, 30};
    V3DSCRUBINST* s = V3D_CreateScrubInstance(at, V3D_GetScrubSet(small), small, 1.5f);
    V3DSCRUBINST* l = V3D_CreateScrubInstance(at, V3D_GetScrubSet(low), low, 1.5f);
    s->fadeEnd = l->fadeEnd = 100;
    // Cleared after the meshes and batch are made, so the log holds only the draws of this batch.
    gfx::record::ClearLog();
    ASSERT_EQ(V3D_BeginScrubBatch(), 1);
    // 1992 x 8 + 3 x 18 = 15990 vertices; 18 more would pass 16000.
    for (int i = 0; i < 1992; ++i)
        V3D_AppendScrubInstance(s);
    for (int i = 0; i < 4; ++i)
        V3D_AppendScrubInstance(l);
    // Ending the batch draws what is left, here the fourth low plant that did not fit into the
    // first draw.
    V3D_EndScrubBatch();
    std::vector<std::string> draws = gfx::record::LogTexts({"DrawIndexedPrimitive"});
    ASSERT_EQ(draws.size(), 2u);
    // type 4 (triangle list), base, min index, vertices, start index, triangles.
    EXPECT_EQ(draws[0], "DrawIndexedPrimitive 4 0 0 15990 0 8004");
    EXPECT_EQ(draws[1], "DrawIndexedPrimitive 4 0 0 18 0 12");
    EXPECT_EQ(V3D_GetScrubBatchesDrawn(), 2);
    V3D_ReleaseScrubInstance(s);
    V3D_ReleaseScrubInstance(l);
    V3D_DestroyScrubBatch();
}

}  // namespace

namespace {

TEST_F(ScrubTest, InstancedDrawsTakeFourThousandRecordsAtATime) {
    if (!V3D_HasHardwareInstancing())
        GTEST_SKIP() << "the recording adapter has no instancing";
    V3D_MakeScrubMeshes();
    int low = AddSet(0, 1);
    V3D_SetScrubSetKind(scrub_, low, 4);
    V3D_BuildScrubBuffers(scrub_);
    ASSERT_EQ(V3D_ScrubUsesInstancing(), 1);
    const double at[3] = {1, 2, 3};
    std::vector<V3DSCRUBINST*> plants;
    for (int i = 0; i < 4001; ++i) {
        plants.push_back(V3D_CreateScrubInstance(at, V3D_GetScrubSet(low), low, 1));
        // No update runs here, so the plants are chained into their bucket by hand, as drawing
        // walks these chains. The old head must be saved in next before it is overwritten.
        plants.back()->next = plants.back()->bucket->head;
        plants.back()->bucket->head = plants.back();
    }
    gfx::record::ClearLog();
    V3D_DrawScrubInstanced(scrub_);
    // Bit 30 marks stream 0 as indexed geometry and the low bits hold the instance count. 4001
    // plants split into 0xFA0 = 4000 and 1.
    std::vector<std::string> freq = gfx::record::LogTexts({"SetStreamSourceFreq 0 0x4"});
    ASSERT_EQ(freq.size(), 2u);
    EXPECT_EQ(freq[0], "SetStreamSourceFreq 0 0x40000FA0") << "4000 instances";
    EXPECT_EQ(freq[1], "SetStreamSourceFreq 0 0x40000001");
    EXPECT_EQ(gfx::record::LogTexts({"DrawIndexedPrimitive"}).size(), 2u);
    for (V3DSCRUBINST* p : plants)
        V3D_ReleaseScrubInstance(p);
}

}  // namespace

namespace {

TEST(ScrubState, ShadowSlotsDepthPlaneAndColours) {
    // The start values are those of a started system (another case, or this one repeated, left its own).
    V3D_ScrubSystemInit();
    const float matrix[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    // Slots run from 0 to 3. The matrix is stored row by row, so register 3 component 3 holds
    // element 15, the value 16.
    V3D_SetScrubShadowMap(1, matrix, 0.5f, nullptr, nullptr);
    V3D_SetScrubShadowMap(4, matrix, 9, nullptr, nullptr);  // ignored
    const V3DSCRUBSHADOWSLOT* slot = V3D_GetScrubShadowSlot(1);
    EXPECT_EQ(slot->registers[3][3], 16);
    EXPECT_EQ(slot->value, 0.5f);
    V3D_SetScrubShadowMap(1, nullptr, 0.25f, nullptr, nullptr);
    EXPECT_EQ(slot->registers[0][1], 2) << "no matrix keeps the old one";
    EXPECT_EQ(V3D_GetScrubShadowSlot(4), nullptr);

    V3DCAMERA camera{};
    camera.farDist = 1000;
    // Each element holds its own index, so the results show their source: elements 8 to 11,
    // negated and divided by the far distance.
    for (int i = 0; i < 16; ++i)
        camera.view.m[i] = float(i);
    V3D_SetScrubDepthPlane(&camera);
    EXPECT_FLOAT_EQ(V3D_GetScrubDepthPlane()[0], -8.0f / 1000);
    EXPECT_FLOAT_EQ(V3D_GetScrubDepthPlane()[3], -11.0f / 1000);

    EXPECT_FLOAT_EQ(V3D_GetScrubAmbient()[1], 0.196078f);
    uint8_t tint[3];
    V3D_GetScrubTint(tint);
    EXPECT_EQ(tint[0], 0xFF);
    V3D_SetScrubTint(1, 2, 3);
    V3D_GetScrubTint(tint);
    EXPECT_EQ(tint[2], 3);
    V3D_ScrubSystemShutdown();
}

}  // namespace
