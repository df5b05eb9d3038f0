// The placed tree manager: the search threshold (24999 vs 25000 units), the first search after creation or a reset,
// a placement on the square's edge, leaving and coming back within one interval, and trees made only on displacement
// terrain with a scene.
#include "ui/social/placed_trees.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "core/quadtree.h"

namespace {

constexpr double R = PlacedTreeMgr::kHalfSize, T = PlacedTreeMgr::kMoveThreshold;

class PlacedTreesTest : public ::testing::Test {
protected:
    void SetUp() override {
        V3D_QuadTreeSystemInit();
        mgr = PlacedTreeMgr::Instance();
        ASSERT_NE(mgr, nullptr);
    }
    void TearDown() override {
        delete PlacedTreeMgr::Instance();
        PlacedTreeMgr::Links() = PlacedTreeLinks{};
        V3D_QuadTreeSystemShutdown();
    }
    // The ids in range, ascending.
    std::vector<int32_t> InRange() const {
        std::vector<int32_t> ids;
        for (const PlacedTree* p : mgr->InRange())
            ids.push_back(p->id);
        std::sort(ids.begin(), ids.end());
        return ids;
    }
    PlacedTreeMgr* mgr = nullptr;
};

TEST_F(PlacedTreesTest, TheFirstSearchRunsAtOnceAndLaterOnesWaitForTheThreshold) {
    EXPECT_FALSE(mgr->HasTrees());
    mgr->Update(R, T, 0, 0);  // nothing placed: nothing searched
    EXPECT_EQ(mgr->QueryCount(), 0);

    mgr->AddTree("oak", 1000, 1000, 0, 0);  // id 0, by the world's origin
    mgr->AddTree("birch", 70000, 0, 0, 0);  // id 1: beyond the square until the player goes east
    EXPECT_TRUE(mgr->HasTrees());
    // The first search does not wait for the player to be 25000 from (0, 0).
    mgr->Update(R, T, 10, 0);
    EXPECT_EQ(mgr->QueryCount(), 1);
    EXPECT_EQ(InRange(), std::vector<int32_t>{0});

    // 24999 units on: no search (the far tree would come in range if one ran); 25000: a search.
    mgr->Update(R, T, 10 + 24999, 0);
    EXPECT_EQ(mgr->QueryCount(), 1);
    EXPECT_EQ(InRange(), std::vector<int32_t>{0});
    mgr->Update(R, T, 10 + 25000, 0);
    EXPECT_EQ(mgr->QueryCount(), 2);
    EXPECT_EQ(InRange(), (std::vector<int32_t>{0, 1}));

    // After a reset the first search runs at once again, wherever the player stands.
    mgr->Reset();
    EXPECT_TRUE(mgr->InRange().empty());
    mgr->Update(R, T, 10 + 25000, 1);
    EXPECT_EQ(mgr->QueryCount(), 3);
    EXPECT_EQ(InRange(), (std::vector<int32_t>{0, 1}));
}

TEST_F(PlacedTreesTest, APlacementOnTheSquaresEdgeIsInRange) {
    const double x = 200000, y = 300000;
    mgr->AddTree("oak", x - R, y, 0, 0);      // id 0: the west edge
    mgr->AddTree("oak", x + R, y + R, 0, 0);  // id 1: the north-east corner
    mgr->AddTree("oak", x + R + 8, y, 0, 0);  // id 2: just outside (8 units: above the float spacing here)
    mgr->Update(R, T, x, y);
    EXPECT_EQ(InRange(), (std::vector<int32_t>{0, 1}));
}

TEST_F(PlacedTreesTest, LeavingAndComingBackWithinOneIntervalNeitherDuplicatesNorLoses) {
    mgr->AddTree("oak", 40000, 0, 0, 0);  // id 0
    mgr->Update(R, T, 0, 0);
    ASSERT_EQ(InRange(), std::vector<int32_t>{0});
    // 24000 west the tree is 64000 away, out of the square, but no search runs before the player is back.
    for (double x : {-12000.0, -24000.0, -12000.0, 0.0})
        mgr->Update(R, T, x, 0);
    EXPECT_EQ(mgr->QueryCount(), 1);
    EXPECT_EQ(InRange(), std::vector<int32_t>{0});
    // A search with the tree still in range keeps one entry for it.
    mgr->Update(R, T, 25000, 0);
    EXPECT_EQ(mgr->QueryCount(), 2);
    EXPECT_EQ(mgr->InRange().size(), 1u);
    // Out at one search, back at the next: it leaves once and comes back once.
    mgr->Update(R, T, -20000, 0);
    EXPECT_TRUE(mgr->InRange().empty());
    mgr->Update(R, T, 20000, 0);
    EXPECT_EQ(InRange(), std::vector<int32_t>{0});
    EXPECT_EQ(mgr->QueryCount(), 4);
}

TEST_F(PlacedTreesTest, TreesAreMadeOnlyOnDisplacementTerrainWithAScene) {
    struct Row {
        const char* name;
        bool scene;
        int32_t terrainKind;
    };
    // Without a scene, on a height-field terrain or with an unknown type nothing is made, and the placement still
    // counts as in range (it is not searched for again until it leaves).
    const Row rows[] = {{"no scene", false, 3}, {"height-field terrain", true, 0}, {"unknown type", true, 3}};
    for (const Row& row : rows) {
        static bool scene;
        static int32_t kind;
        scene = row.scene;
        kind = row.terrainKind;
        PlacedTreeMgr::Links().scene = []() -> V3DSCENE* {
            return scene ? reinterpret_cast<V3DSCENE*>(&kind) : nullptr;  // never entered: no tree type is known
        };
        PlacedTreeMgr::Links().terrainKind = [] { return kind; };
        mgr->Reset();
        mgr->AddTree("no such tree", 0, 0, 0, 0);
        mgr->Update(R, T, 0, 0);
        ASSERT_FALSE(mgr->InRange().empty()) << row.name;
        for (const PlacedTree* p : mgr->InRange())
            EXPECT_EQ(p->object, nullptr) << row.name;
    }
}

TEST_F(PlacedTreesTest, NamesAreCutToTheRecordAndPlacementsKeepTheirValues) {
    const std::string longName(300, 'x');
    mgr->AddTree(longName.c_str(), 1.5, 2.5, 3.5, 900);
    mgr->Update(R, T, 0, 0);
    ASSERT_EQ(mgr->InRange().size(), 1u);
    const PlacedTree* p = mgr->InRange()[0];
    EXPECT_EQ(std::string(p->name), std::string(PlacedTree::kNameSize - 1, 'x'));
    EXPECT_FLOAT_EQ(p->x, 1.5f);
    EXPECT_FLOAT_EQ(p->y, 2.5f);
    EXPECT_FLOAT_EQ(p->z, 3.5f);
    EXPECT_FLOAT_EQ(p->angle, 900.0f);
}

}  // namespace
