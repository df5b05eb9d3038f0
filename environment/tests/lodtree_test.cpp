// The paged LOD quadtree: minimum level from the margin, the keep-children grace period on a stepped clock,
// inclusive invalidation, the list limits and the debug map on the recording device.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>

#include "core/file_layer.h"
#include "environment/v3d_lodtree.h"
#include "platform/gfx/record/record_backend.h"
#include "platform/os/time_source.h"
#include "render/v3d_device.h"

namespace {

// Counts creates and destroys per node; user data is never null so that collection sees every node.
struct Counter {
    int creates = 0, destroys = 0, alive = 0;
    std::map<const V3DLODNODE*, int> refreshes;
};
Counter* g_counter = nullptr;

void* CountCreate(V3DLODTREE*, V3DLODNODE* node) {
    ++g_counter->creates;
    ++g_counter->alive;
    ++g_counter->refreshes[node];
    return node;
}
void CountDestroy(V3DLODTREE*, V3DLODNODE*) {
    ++g_counter->destroys;
    --g_counter->alive;
}

class LodTreeTest : public ::testing::Test {
protected:
    void SetUp() override {
        V3D_LodTreeSystemInit();
        g_counter = &counter_;
        clock_.SetUtcFileTime(116444736000000000ull + 1000ull * 10000000ull);  // 1000 s after 1970
    }
    void TearDown() override {
        V3D_LodTreeDestroy(tree_);
        EXPECT_EQ(counter_.alive, 0) << "every created node's data is destroyed";
        g_counter = nullptr;
    }
    V3DLODTREE* Make(int capacity, int minLevel, int cellSize, int rootLevel) {
        tree_ = V3D_LodTreeCreate(capacity, minLevel, 0, cellSize, rootLevel);
        V3D_LodTreeSetCreateCallback(tree_, CountCreate);
        V3D_LodTreeSetDestroyCallback(tree_, CountDestroy);
        V3D_LodTreeSetVisitCallback(tree_, [](V3DLODTREE*, V3DLODNODE*) {});  // only visited nodes refresh
        // The root was made before the callbacks: count it as created.
        ++counter_.alive;
        const double everything[9][3] = {{-1e6, -1e6, -1e6}, {1e6, 1e6, 1e6}};
        V3D_LodTreeSetViewBox(everything, tree_);
        return tree_;
    }
    int Children(const V3DLODNODE* node) {
        int n = 0;
        for (const V3DLODNODE* child : node->children)
            n += child != nullptr;
        return n;
    }

    Counter counter_;
    os::ManualTimeSource clock_;
    os::ScopedTimeSource scoped_{clock_};
    V3DLODTREE* tree_ = nullptr;
};

TEST_F(LodTreeTest, MinimumLevelFollowsTheMargin) {
    struct {
        double margin;
        int minLevel, cellSize;
        int expected;
    } cases[] = {
        {1024, 64, 16, 128},                             // 1024 / 8
        {100, 64, 16, 64},                               // below 64 * 8: kept
        {1e30, 1, 16, std::numeric_limits<int>::max()},  // saturates
        {std::numeric_limits<double>::infinity(), 1, 16, std::numeric_limits<int>::max()},
        {std::numeric_limits<double>::quiet_NaN(), 5, 16, 5},
    };
    for (const auto& c : cases) {
        V3DLODTREE* tree = V3D_LodTreeCreate(4, c.minLevel, c.margin, c.cellSize, 8);
        ASSERT_NE(tree, nullptr);
        EXPECT_EQ(tree->minLevel, c.expected) << c.margin;
        V3D_LodTreeDestroy(tree);
    }
    EXPECT_EQ(V3D_LodTreeCreate(4, 1, 0, 1, 8), nullptr) << "cell size 1 halves to 0";
    V3DLODTREE* tree = V3D_LodTreeCreate(4, 1, 0, 16, 8);
    V3D_LodTreeSetMargin(tree, 80);
    EXPECT_EQ(tree->minLevel, 10);
    EXPECT_EQ(tree->root->x1, 128);
    EXPECT_EQ(tree->root->flags, V3D_LOD_ROOT);
    EXPECT_EQ(V3D_LodTreeGetMapZoom(tree), 262144);
    V3D_LodTreeDestroy(tree);
}

TEST_F(LodTreeTest, SplitsNearTheEyeInFrontToBackOrderAndKeepsMarkedChildrenSixtySeconds) {
    Make(16, 1, 16, 4);                  // root 0..64, children 0..32, grandchildren 0..16 (level 1: the minimum)
    const double near[3] = {20, 20, 0};  // within half a node of the root's and child 0's centres
    V3D_LodTreeUpdate(tree_, near);
    V3DLODNODE* root = tree_->root;
    ASSERT_EQ(Children(root), 4);
    EXPECT_EQ(root->children[3]->x0, 32);
    EXPECT_EQ(root->children[3]->y1, 64);
    EXPECT_EQ(Children(root->children[0]), 4) << "the child around the eye splits again";
    EXPECT_EQ(root->children[0]->children[0]->flags & V3D_LOD_CUT, V3D_LOD_CUT);

    V3D_LodNodeSetKeepChildren(root);
    const double far[3] = {100000, 100000, 0};
    V3D_LodTreeUpdate(tree_, far);  // first request: the timer starts
    clock_.AdvanceMilliseconds(59000);
    V3D_LodTreeUpdate(tree_, far);
    EXPECT_EQ(Children(root), 4) << "kept at 59 s";
    clock_.AdvanceMilliseconds(1000);
    V3D_LodTreeUpdate(tree_, far);
    EXPECT_EQ(Children(root), 0) << "freed at 60 s";
    EXPECT_EQ(counter_.alive, 1) << "only the root is left";
    EXPECT_EQ(root->flags & V3D_LOD_ROOT, V3D_LOD_ROOT);

    // A split in between cancels the timer.
    V3D_LodTreeUpdate(tree_, near);
    V3D_LodTreeUpdate(tree_, far);
    clock_.AdvanceMilliseconds(30000);
    V3D_LodTreeUpdate(tree_, near);
    V3D_LodTreeUpdate(tree_, far);
    clock_.AdvanceMilliseconds(40000);
    V3D_LodTreeUpdate(tree_, far);
    EXPECT_EQ(Children(root), 4) << "the timer restarted at the second request";
}

TEST_F(LodTreeTest, InvalidationRefreshesNodesTouchingTheSquare) {
    Make(16, 1, 16, 2);  // root 0..32 with four children of 16
    const double eye[3] = {16, 16, 0};
    V3D_LodTreeUpdate(tree_, eye);
    ASSERT_EQ(Children(tree_->root), 4);
    V3DLODNODE* c[4];
    for (int i = 0; i < 4; ++i)
        c[i] = tree_->root->children[i];
    counter_.refreshes.clear();
    const double point[2] = {20, 8};
    V3D_LodTreeInvalidate(4, tree_, point);  // [16, 24] x [4, 12]
    V3D_LodTreeUpdate(tree_, eye);
    EXPECT_EQ(counter_.refreshes[c[0]], 1) << "its edge x = 16 touches the square";
    EXPECT_EQ(counter_.refreshes[c[1]], 1);
    EXPECT_EQ(counter_.refreshes[c[2]], 0);
    EXPECT_EQ(counter_.refreshes[c[3]], 0);
    EXPECT_EQ(tree_->pending, 0);
    counter_.refreshes.clear();
    V3D_LodTreeUpdate(tree_, eye);
    EXPECT_TRUE(counter_.refreshes.empty()) << "the pending square is gone after one update";
}

TEST_F(LodTreeTest, AFullNearListDropsNodesInsteadOfMovingThemToMid) {
    Make(1, 1, 16, 2);
    const double eye[3] = {16, 16, 0};
    V3D_LodTreeUpdate(tree_, eye);
    V3D_LodTreeCollectVisible(tree_, eye, 1000, 2000);
    EXPECT_EQ(V3D_LodTreeNearCount(tree_), 1);
    EXPECT_EQ(V3D_LodTreeMidCount(tree_), 0);
    EXPECT_NE(V3D_LodTreeNearNode(tree_, 0), nullptr);
    EXPECT_EQ(V3D_LodTreeNearNode(tree_, 1), nullptr);
    EXPECT_EQ(V3D_LodTreeNearNode(tree_, 0)->visibility, V3D_LOD_NEAR | V3D_LOD_INSIDE);

    // The refining collection files the same cut, without the list bits.
    V3D_LodTreeUpdateAndCollect(tree_, eye, 0, 2000);
    EXPECT_EQ(V3D_LodTreeNearCount(tree_), 0);
    EXPECT_EQ(V3D_LodTreeMidCount(tree_), 1);
    EXPECT_EQ(V3D_LodTreeMidNode(tree_, 0)->visibility, V3D_LOD_INSIDE);
}

TEST_F(LodTreeTest, FrustumPlanesCullAndMark) {
    Make(16, 1, 16, 2);
    const double eye[3] = {16, 16, 0};
    V3D_LodTreeUpdate(tree_, eye);
    for (V3DLODNODE* child : tree_->root->children)
        child->maxHeight = child->minHeight = 0;
    // Only x < 10 is in view: the plane -x >= -10 as d - (a x + b y + c z) >= 0 with a = 1, d = 10 (eye-relative:
    // x - 16 <= -6).
    float planes[6][5] = {};
    planes[0][0] = 1;
    planes[0][4] = -6;
    for (int i = 1; i < 6; ++i)
        planes[i][4] = 1;  // always inside
    V3D_LodTreeSetFrustum(planes, tree_);
    V3D_LodTreeCollectVisible(tree_, eye, 1e6, 2e6);
    // Left column (x 0..16) crosses x = 10; right column lies outside.
    EXPECT_EQ(V3D_LodTreeNearCount(tree_), 2);
    EXPECT_EQ(tree_->root->children[0]->visibility, V3D_LOD_CROSSING | V3D_LOD_NEAR);
    EXPECT_EQ(tree_->root->children[1]->visibility, 0);
}

TEST_F(LodTreeTest, DebugMapDrawsListsWithoutTheRoot) {
    VF_Init();
    gfx::record::Reset();
    ASSERT_EQ(V3D_Init(), 0);
    ASSERT_EQ(V3D_CreateContext(0, 77, 800, 600, 22, 0, 75, 60, 0), 0);
    Make(16, 1, 16, 2);
    const double eye[3] = {16, 16, 0};
    V3D_LodTreeUpdate(tree_, eye);
    V3D_LodTreeCollectVisible(tree_, eye, 1e6, 2e6);
    gfx::record::ClearLog();
    V3D_LodTreeDrawMap(eye, tree_, 0);
    auto draws = gfx::record::LogTexts({"DrawPrimitive"});
    ASSERT_EQ(draws.size(), 1u);
    // Four nodes of four lines and the three lines of the marker.
    EXPECT_NE(draws[0].find(" 19"), std::string::npos) << draws[0];
    V3D_LodTreeDestroy(tree_);
    tree_ = nullptr;
    V3D_Shutdown();
}

}  // namespace
