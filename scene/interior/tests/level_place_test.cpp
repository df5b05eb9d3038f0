// Placements: the anchoring zone and exits, cluster groups, the cluster sets, window clusters, focus boxes, the two
// matrix updates and the level's count of live placements.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include "core/list.h"
#include "models/v3d_model.h"
#include "scene/interior/tests/level_place_support.h"
#include "scene/interior/v3d_level_place.h"

namespace {

V3DZONE Zone(int key, int cluster) {
    V3DZONE z{};
    z.key = key;
    z.outsideCluster = cluster;
    for (int i = 0; i < 4; ++i)
        z.matrix[i * 5] = 1;
    return z;
}

std::vector<int> Used(const std::vector<int16_t>& set) {
    std::vector<int> out;
    for (int16_t c : set) {
        if (c == -1)
            break;
        out.push_back(c);
    }
    return out;
}

TEST(LevelPlacement, AnchorZoneAndExitsByKey) {
    const struct {
        int key;
        int anchor;  // index of the anchoring zone
        std::vector<int> exits;
    } cases[] = {
        {5, 2, {1, 3}},  // carried twice: the last wins
        {100, 1, {3}},   // an exit key asked for anchors, and is no exit
        {9, 0, {1, 3}},  // carried by none: the first zone
        {101, 3, {1}},
    };
    V3DLEVEL level = ClusterLevel(8);
    level.zones = {Zone(5, 0), Zone(100, 1), Zone(5, 2), Zone(101, 3), Zone(7, 4)};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        V3DLEVELINST* p = V3D_CreateLevelInstance(&level, c.key);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->zone, &level.zones[size_t(c.anchor)]);
        std::vector<int> exits;
        for (const V3DZONE* z : p->exitZones)
            exits.push_back(int(z - level.zones.data()));
        EXPECT_EQ(exits, c.exits);
        EXPECT_EQ(Used(p->outsideView), c.exits);  // zone i has cluster i
        EXPECT_EQ(level.placementCount, 1);
        V3D_FreeLevelInstance(p);
        EXPECT_EQ(level.placementCount, 0);
    }
}

// The loader's removal queue reads a level's count of placements on its own thread (as an atomic) while the main
// thread places and frees the level: the count is changed atomically too (ThreadSanitizer reports a plain change).
TEST(LevelPlacement, CountReadByAnotherThreadWhilePlacementsComeAndGo) {
    V3DLEVEL level = ClusterLevel(2);
    std::atomic<bool> stop{false};
    std::atomic<int32_t> highest{0};
    std::thread removals([&] {
        while (!stop.load()) {
            const int32_t count = std::atomic_ref<int32_t>(level.placementCount).load();
            if (count > highest.load())
                highest.store(count);
        }
    });
    for (int i = 0; i < 200; ++i) {
        V3DLEVELINST* a = V3D_CreateLevelInstance(&level, 0);
        V3DLEVELINST* b = V3D_CreateLevelInstance(&level, 0);
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        V3D_FreeLevelInstance(a);
        V3D_FreeLevelInstance(b);
    }
    stop.store(true);
    removals.join();
    EXPECT_EQ(level.placementCount, 0);
    EXPECT_LE(highest.load(), 2);
}

TEST(LevelPlacement, WithoutZonesNoAnchorNoExitsIdentity) {
    V3DLEVEL level = ClusterLevel(2);
    V3DLEVELINST* p = V3D_CreateLevelInstance(&level, 0);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->zone, nullptr);
    EXPECT_TRUE(p->exitZones.empty());
    EXPECT_TRUE(Used(p->outsideView).empty());
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(p->world.m[i], V3D_IdentityMatrix.m[i]);
    EXPECT_EQ(p->visibleFor, -100);
    V3D_FreeLevelInstance(p);
    EXPECT_EQ(V3D_CreateLevelInstance(nullptr, 0), nullptr);
    // A cluster count whose link table would take hundreds of megabytes is refused.
    V3DLEVEL huge;
    huge.header[V3D_LH_CLUSTERS] = 0x80000000u;
    EXPECT_EQ(V3D_CreateLevelInstance(&huge, 0), nullptr);
    EXPECT_EQ(huge.placementCount, 0);
    V3D_FreeLevelInstance(nullptr);
}

TEST(LevelPlacement, ClusterGroupsLinkEveryPairAndBadWordsAreSkipped) {
    V3DLEVEL level = ClusterLevel(6);
    // Two groups: {1, 3, 4} and {0, 9 (outside the level), 2}; then a group whose count runs past the end.
    level.clusterGroups = {3, 3, 1, 3, 4, 3, 0, 9, 2, 40, 5};
    V3DLEVELINST* p = V3D_CreateLevelInstance(&level, 0);
    ASSERT_NE(p, nullptr);
    std::vector<std::pair<int, int>> linked;
    for (int a = 0; a < 6; ++a)
        for (int b = 0; b < 6; ++b)
            if (a != b && p->clusterLinks[size_t(a * 6 + b)])
                linked.push_back({a, b});
    const std::vector<std::pair<int, int>> expected = {{0, 2}, {1, 3}, {1, 4}, {2, 0}, {3, 1}, {3, 4}, {4, 1}, {4, 3}};
    EXPECT_EQ(linked, expected);
    for (int a = 0; a < 6; ++a)
        EXPECT_EQ(p->clusterLinks[size_t(a * 7)], 1);
    V3D_FreeLevelInstance(p);
}

TEST(LevelPlacement, ClusterSetsKeepEachOnceAndGrowByEight) {
    V3DLEVEL level = ClusterLevel(20);
    V3DLEVELINST* p = V3D_CreateLevelInstance(&level, 0);
    for (int c : {3, 3, -1, 20, 65535})
        V3D_AddOutsideViewCluster(&level, p, c);
    EXPECT_EQ(Used(p->outsideView), std::vector<int>{3});
    EXPECT_EQ(p->outsideView.size(), 8u);
    for (int c = 10; c < 18; ++c)
        V3D_AddOutsideViewCluster(&level, p, c);
    ASSERT_EQ(p->outsideView.size(), 16u);
    EXPECT_EQ(Used(p->outsideView), (std::vector<int>{3, 10, 11, 12, 13, 14, 15, 16, 17}));
    for (size_t i = 9; i < 16; ++i)
        EXPECT_EQ(p->outsideView[i], -1);
    V3D_AddOutsideSeenCluster(&level, p, 4);
    EXPECT_EQ(Used(p->outsideSeen), std::vector<int>{4});
    V3D_FreeLevelInstance(p);
}

TEST(LevelPlacement, WindowFragmentsAddTheirClustersOnce) {
    V3DLEVEL level = ClusterLevel(10);
    V3DLEVELSHADER plain{}, window{}, window2{};
    level.windowShader = &window;
    level.windowShader2 = &window2;
    level.batched = true;
    level.batches.resize(3);
    level.batches[0].shader = &plain;
    level.batches[1].shader = &window;
    level.batches[2].shader = &window2;
    auto surface = [](int batch) {
        V3DSURFACE s{};
        s.shader = int16_t(batch);
        return s;
    };
    level.surfaces = {surface(0), surface(2), surface(1), surface(1), surface(0), surface(0)};
    level.clusterLists.assign(8, V3D_CLUSTER_END);
    level.clusterLists[0] = 6;
    level.clusterLists[1] = 7;
    level.fragments = {
        {0, 3, {1, 2}},                 // plain, then the second window shader: both sets
        {2, 2, {V3D_CLUSTER_LIST, 0}},  // window: the view set, from the cluster list
        {4, 2, {5, V3D_CLUSTER_END}},   // no window
        {3, 1, {8, V3D_CLUSTER_END}},   // window, the end marker stops after 8
    };
    V3DLEVELINST* p = V3D_CreateLevelInstance(&level, 0);
    EXPECT_EQ(Used(p->outsideView), (std::vector<int>{1, 2, 6, 7, 8}));
    EXPECT_EQ(Used(p->outsideSeen), (std::vector<int>{1, 2}));
    V3D_FreeLevelInstance(p);
}

TEST(LevelPlacement, FocusBoxesComeAndGo) {
    V3DLEVEL level = ClusterLevel(1);
    V3DLEVELINST* p = V3D_CreateLevelInstance(&level, 0);
    V3D_ClearLevelFocusBoxes(p);
    EXPECT_EQ(p->focusBoxes, nullptr);
    const float box[6] = {0, 1, 2, 3, 4, 5};
    V3D_AddLevelFocusBox(p, box);
    V3D_AddLevelFocusBox(p, box);
    ASSERT_NE(p->focusBoxes, nullptr);
    EXPECT_EQ(p->focusBoxes->count, 2);
    EXPECT_EQ(static_cast<float*>(p->focusBoxes->head->data)[5], 5.0f);
    V3D_ClearLevelFocusBoxes(p);
    EXPECT_EQ(p->focusBoxes, nullptr);
    V3D_AddLevelFocusBox(p, box);
    EXPECT_EQ(p->focusBoxes->count, 1);
    V3D_FreeLevelInstance(p);
}

void Apply(const V3DMATRIX& m, const float* p, float* out) {
    for (int r = 0; r < 3; ++r)
        out[r] = m.m[r * 4] * p[0] + m.m[r * 4 + 1] * p[1] + m.m[r * 4 + 2] * p[2] + m.m[r * 4 + 3];
}

TEST(LevelPlacement, AnchorNodeCarriesTheZoneAnchorToItsCentre) {
    V3DLEVEL level = ClusterLevel(1);
    level.zones = {Zone(0, 0)};
    level.zones[0].anchor[0] = 2;
    level.zones[0].anchor[1] = -1;
    level.zones[0].anchor[2] = 0.5f;
    V3DLEVELINST* p = V3D_CreateLevelInstance(&level, 0);
    // A node whose first triangle stands in its local x-z plane (normal -y), the node turned 90 degrees about z
    // and moved to (10, 20, 30): the world normal N is +x, the node's z axis +z, so X = N x Z = -y and Y = X x N = +z.
    V3DVERTEX v[4] = {};
    const float pos[4][3] = {{0, 0, 0}, {2, 0, 0}, {0, 0, 2}, {2, 2, 1}};
    for (int i = 0; i < 4; ++i)
        for (int k = 0; k < 3; ++k)
            v[i].position[k] = pos[i][k];
    uint16_t idx[3] = {0, 1, 2};
    V3DNODE node{};
    node.worldMatrix = {{0, -1, 0, 10, 1, 0, 0, 20, 0, 0, 1, 30, 0, 0, 0, 1}};
    node.vertices = v;
    node.vertexCount = 4;
    node.indices = idx;
    node.triangleCount = 1;
    V3D_UpdateInteriorMatrix(&node, p);
    // World bounds of the vertices: x in [8, 10], y in [20, 22], z in [30, 32]; centre C = (9, 21, 31). The rotation
    // has the columns X, N, Y: level -A lands on C, the level origin on C + (X, N, Y) A = C + (-1, -2, 0.5), and the
    // level axes become X, N and Y.
    const struct {
        float in[3], out[3];
    } cases[] = {{{-2, 1, -0.5f}, {9, 21, 31}},
                 {{0, 0, 0}, {8, 19, 31.5f}},
                 {{1, 0, 0}, {8, 18, 31.5f}},
                 {{0, 1, 0}, {9, 19, 31.5f}},
                 {{0, 0, 1}, {8, 19, 32.5f}}};
    for (const auto& c : cases) {
        float w[3], back[3];
        Apply(p->world, c.in, w);
        Apply(p->inverseWorld, w, back);
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(w[i], c.out[i], 1e-5);
            EXPECT_NEAR(back[i], c.in[i], 1e-5);
        }
    }
    V3D_FreeLevelInstance(p);
}

TEST(LevelPlacement, ChildPortalTurnsHalfAboutItsAnchor) {
    V3DLEVEL level = ClusterLevel(1);
    level.zones = {Zone(0, 0)};
    level.zones[0].anchor[0] = 3;
    V3DLEVELINST* p = V3D_CreateLevelInstance(&level, 0);
    const V3DMATRIX parent = {{1, 0, 0, 100, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
    V3D_UpdateChildPortalMatrix(p, &parent);
    // Level point q: parent(translate(-A)(rotate 180 (q + A))). For q = (-3, 0, 0): the anchor point stays,
    // (-3, 0, 0) -> 100 + (-3) = 97. For q = (-2, 1, 0): rotate (1, 1, 0) -> (-1, -1, 0), -A -> (-4, -1, 0).
    const struct {
        float in[3], out[3];
    } cases[] = {{{-3, 0, 0}, {97, 0, 0}}, {{-2, 1, 0}, {96, -1, 0}}, {{0, 0, 5}, {94, 0, 5}}};
    for (const auto& c : cases) {
        float w[3];
        Apply(p->world, c.in, w);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(w[i], c.out[i], 1e-4);
    }
    V3D_FreeLevelInstance(p);
}

}  // namespace
