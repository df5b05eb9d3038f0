// Clusters and light volumes: the point lookup, visibility against a brute force over the link closure and bit rows,
// the -1 and -99 rules, the camera's standing, and light volumes by name and by point.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "scene/interior/tests/level_place_support.h"
#include "scene/interior/v3d_level_place.h"

namespace {

void SetBit(V3DLEVEL& l, int row, int cluster, bool on) {
    uint8_t& byte = l.clusterBits[size_t(row) * size_t(l.clusterBitRowBytes) + size_t(cluster / 8)];
    byte = uint8_t(on ? byte | (1 << (cluster % 8)) : byte & ~(1 << (cluster % 8)));
}

void Link(V3DLEVELINST* p, int n, int a, int b) {
    p->clusterLinks[size_t(a * n + b)] = 1;
    p->clusterLinks[size_t(b * n + a)] = 1;
    p->visibleFor = -100;
}

// The clusters reachable from the starts over the links (breadth first), kept where one of the mask rows allows.
std::vector<bool> BruteVisible(const V3DLEVEL& l, const V3DLEVELINST* p, const std::vector<int>& starts,
                               const std::vector<int>& maskRows) {
    const int n = int(l.Count(V3D_LH_CLUSTERS));
    std::vector<bool> reached(size_t(n), false);
    std::vector<int> queue;
    for (int s : starts)
        for (int j = 0; j < n; ++j)
            if (p->clusterLinks[size_t(s * n + j)] && !reached[size_t(j)]) {
                reached[size_t(j)] = true;
                queue.push_back(j);
            }
    for (size_t q = 0; q < queue.size(); ++q)
        for (int j = 0; j < n; ++j)
            if (p->clusterLinks[size_t(queue[q] * n + j)] && !reached[size_t(j)]) {
                reached[size_t(j)] = true;
                queue.push_back(j);
            }
    for (int j = 0; j < n; ++j) {
        bool allowed = false;
        for (int r : maskRows)
            allowed = allowed || (l.clusterBits[size_t(r * l.clusterBitRowBytes + j / 8)] >> (j % 8)) & 1;
        reached[size_t(j)] = reached[size_t(j)] && allowed;
    }
    return reached;
}

TEST(LevelClusters, VisibilityMatchesBruteForceOnARandomLevel) {
    constexpr int n = 300;  // more clusters than an 8-bit work list can name
    V3DLEVEL level = ClusterLevel(n);
    std::mt19937 rng(81);
    for (uint8_t& b : level.clusterBits)
        b = uint8_t(rng() | rng());  // three quarters of the bits set
    level.zones.resize(3);
    level.zones[0] = {};
    level.zones[1].key = 100;
    level.zones[1].outsideCluster = 290;
    level.zones[2].key = 150;
    level.zones[2].outsideCluster = 299;
    V3DLEVELINST* p = V3D_CreateLevelInstance(&level, 0);
    ASSERT_NE(p, nullptr);
    V3D_AddOutsideSeenCluster(&level, p, 7);
    V3D_AddOutsideSeenCluster(&level, p, 123);
    // A long chain through every cluster, cut in a few places, plus random cross links.
    for (int c = 0; c + 1 < n; ++c)
        if (c % 97 != 50)
            Link(p, n, c, c + 1);
    for (int k = 0; k < 60; ++k)
        Link(p, n, int(rng() % n), int(rng() % n));
    const std::vector<int> ways = {290, 299, 7, 123};
    for (int outside : {0, 1})
        for (int a : {0, 1, 55, 149, 200, 298}) {
            SCOPED_TRACE(testing::Message() << "cluster " << a << " outside " << outside);
            V3D_ComputeVisibleClusters(&level, p, a, outside);
            std::vector<int> starts = {a}, masks = {a};
            if (outside)
                for (int w : ways) {
                    starts.push_back(w);
                    masks.push_back(w);
                }
            const std::vector<bool> expected = BruteVisible(level, p, starts, masks);
            int mismatches = 0, visible = 0;
            for (int j = 0; j < n; ++j) {
                mismatches += (p->visibleClusters[size_t(j)] != 0) != expected[size_t(j)];
                visible += expected[size_t(j)];
            }
            EXPECT_EQ(mismatches, 0);
            EXPECT_GT(visible, 50);
        }
    V3D_FreeLevelInstance(p);
}

TEST(LevelClusters, CacheAndNegativeClusters) {
    V3DLEVEL level = ClusterLevel(4);
    V3DLEVELINST* p = V3D_CreateLevelInstance(&level, 0);
    Link(p, 4, 0, 1);
    V3D_ComputeVisibleClusters(&level, p, -1, 0);
    for (int j = 0; j < 4; ++j)
        EXPECT_EQ(p->visibleClusters[size_t(j)], 0);
    V3D_ComputeVisibleClusters(&level, p, 0, 0);
    EXPECT_EQ(p->visibleClusters[1], 1);
    EXPECT_EQ(p->visibleClusters[2], 0);
    // Links edited without forcing: the cached set stands; forced: recomputed.
    p->clusterLinks[1 * 4 + 2] = 1;
    V3D_ComputeVisibleClusters(&level, p, 0, 0);
    EXPECT_EQ(p->visibleClusters[2], 0);
    p->visibleFor = -100;
    V3D_ComputeVisibleClusters(&level, p, 0, 0);
    EXPECT_EQ(p->visibleClusters[2], 1);
    // Reachable through two links but masked by the start's bit row.
    SetBit(level, 0, 2, false);
    p->visibleFor = -100;
    V3D_ComputeVisibleClusters(&level, p, 0, 0);
    EXPECT_EQ(p->visibleClusters[2], 0);
    V3D_FreeLevelInstance(p);
}

TEST(LevelClusters, ClusterSeesClusterRules) {
    V3DLEVEL level = ClusterLevel(5);
    V3DLEVELINST* p = V3D_CreateLevelInstance(&level, 0);
    Link(p, 5, 0, 1);
    Link(p, 5, 3, 4);
    V3D_AddOutsideViewCluster(&level, p, 1);
    V3D_AddOutsideSeenCluster(&level, p, 4);
    const struct {
        int a, b, sees;
    } cases[] = {
        {-1, -1, 1}, {-99, 0, 0}, {0, -99, 0}, {-1, -99, 0},
        {0, 1, 1},   {1, 0, 1},   {0, 3, 0},   {0, -1, 1},  // 0 sees the view cluster 1
        {3, -1, 0},  {-1, 3, 1},                            // the outside sees 3 through the seen cluster 4
        {-1, 0, 0},  {2, 2, 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(V3D_ClusterSeesCluster(c.a, &level, p, c.b), c.sees) << c.a << " " << c.b;
    // A set computed for b answers (a, b) without recomputing.
    V3D_ComputeVisibleClusters(&level, p, 4, 0);
    p->visibleClusters[2] = 1;  // marks the set so a recomputation would show
    EXPECT_EQ(V3D_ClusterSeesCluster(2, &level, p, 4), 1);
    EXPECT_EQ(p->visibleFor, 4);
    V3D_FreeLevelInstance(p);
}

// A door child leading outside links its cluster with cluster 0 every frame: the first link refreshes the visible
// set, the counts stop at 255 instead of wrapping to "unlinked", numbers outside the level change nothing.
TEST(LevelClusters, OutsideLinkOfAChildPortal) {
    V3DLEVEL level = ClusterLevel(4);
    V3DLEVELINST* p = V3D_CreateLevelInstance(&level, 0);
    V3D_ComputeVisibleClusters(&level, p, 0, 0);
    EXPECT_EQ(V3D_ClusterSeesCluster(3, &level, p, 0), 0);
    V3D_LinkClusterOutside(&level, p, 3);
    EXPECT_EQ(p->visibleFor, -100);
    EXPECT_EQ(V3D_ClusterSeesCluster(3, &level, p, 0), 1);
    V3D_LinkClusterOutside(&level, p, 3);
    EXPECT_NE(p->visibleFor, -100);  // already linked: the computed set stays
    for (int frame = 0; frame < 300; ++frame)
        V3D_LinkClusterOutside(&level, p, 3);
    EXPECT_EQ(p->clusterLinks[3 * 4 + 0], 255);
    EXPECT_EQ(p->clusterLinks[0 * 4 + 3], 255);
    const std::vector<uint8_t> before = p->clusterLinks;
    for (int bad : {-1, 4, 1 << 30})
        V3D_LinkClusterOutside(&level, p, bad);
    EXPECT_EQ(p->clusterLinks, before);
    V3D_LinkClusterOutside(nullptr, p, 1);
    V3D_LinkClusterOutside(&level, nullptr, 1);
    V3D_FreeLevelInstance(p);
}

// Two rooms along x: [-10, 0) is cluster 0, [0, 10) cluster 1, everything else outside.
V3DLEVEL TwoRooms() {
    V3DLEVEL l = ClusterLevel(2);
    l.bspNodes = {{{1, 0, 0}, -10, {-1, 1}}, {{1, 0, 0}, 0, {-2, 2}}, {{1, 0, 0}, 10, {-3, -1}}};
    return l;
}

TEST(LevelClusters, PointsToClustersAndTheCamera) {
    V3DLEVEL level = TwoRooms();
    const struct {
        float p[3];
        int cluster;
    } cases[] = {{{-1, 0, 0}, 0},  {{0, 0, 0}, 1},       {{9.5f, 0, 0}, 1},
                 {{10, 5, 5}, -1}, {{-10.5f, 0, 0}, -1}, {{1e30f, 0, 0}, -1}};
    for (const auto& c : cases)
        EXPECT_EQ(V3D_PointToCluster(c.p, &level), c.cluster) << c.p[0];
    EXPECT_EQ(V3D_PointToCluster(nullptr, &level), -1);
    EXPECT_EQ(V3D_IsPointInLevel(cases[0].p, &level), 1);
    EXPECT_EQ(V3D_IsPointInLevel(cases[3].p, &level), 0);

    level.zones.resize(1);
    level.zones[0].outsideCluster = 1;
    V3DLEVELINST* p = V3D_CreateLevelInstance(&level, 0);
    V3D_AddOutsideViewCluster(&level, p, 1);
    p->world.m[3] = 100;  // placed at x = 100
    p->inverseWorld.m[3] = -100;
    const float inFront[3] = {105, 0, 0}, behind[3] = {99, 0, 0}, away[3] = {0, 0, 0};
    EXPECT_EQ(V3D_WorldPointToCluster(inFront, p, &level), 1);
    EXPECT_EQ(V3D_CameraInLevelState(inFront, p, &level), 4);
    EXPECT_EQ(V3D_CameraInLevelState(behind, p, &level), 2);  // the rooms are not linked
    EXPECT_EQ(V3D_CameraInLevelState(away, p, &level), 0);
    // The camera (the world origin) stands outside this placement: it sees out.
    EXPECT_EQ(V3D_CameraSeesOutside(&level, p), 1);
    // Re-placed so that the world origin is in room 0, which does not see the anchoring zone's room 1 until linked.
    p->inverseWorld.m[3] = -1;
    EXPECT_EQ(V3D_CameraSeesOutside(&level, p), 0);
    Link(p, 2, 0, 1);
    EXPECT_EQ(V3D_CameraSeesOutside(&level, p), 1);
    V3D_FreeLevelInstance(p);
}

TEST(LevelClusters, BoundsAndClusterBytes) {
    V3DLEVEL level = ClusterLevel(4);
    float box[6] = {9, 9, 9, 9, 9, 9};
    V3D_GetLevelBounds(box, nullptr);
    for (float v : box)
        EXPECT_EQ(v, 0);
    level.cullNodes = {{{1, 2, 3, 4, 5, 6}, {0, 0}}};
    V3D_GetLevelBounds(box, &level);
    EXPECT_EQ(box[5], 6);
    level.clusterBytes = {10, 11, 12, 13};
    EXPECT_EQ(V3D_GetClusterByte(&level, 2), 12);
    EXPECT_EQ(V3D_GetClusterByte(&level, 4), 0);
    // Triangular pair table: (a, b) with hi > lo at hi (hi + 1) / 2 + lo.
    level.opaque = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    EXPECT_EQ(V3D_GetClusterPairByte(&level, 3, 1), 7);
    EXPECT_EQ(V3D_GetClusterPairByte(&level, 1, 3), 7);
    EXPECT_EQ(V3D_GetClusterPairByte(&level, 2, 2), 0);
    EXPECT_EQ(V3D_GetClusterPairByte(&level, 100, 1), 0);
}

V3DLIGHTVOLUME Volume(const char* name, int priority, int firstBox) {
    V3DLIGHTVOLUME v{};
    std::strncpy(v.name, name, sizeof v.name - 1);
    v.priority = priority;
    const float box[6] = {0, 0, 0, 10, 10, 10};
    std::memcpy(v.box, box, sizeof box);
    v.boxCount = 1;
    v.firstBox = firstBox;
    v.direction[0] = 1;
    v.colour[0] = float(priority + 10);
    return v;
}

TEST(LevelLightVolumes, PriorityTiesAndPlanes) {
    V3DLEVEL level = ClusterLevel(1);
    // Box 0: the whole cube; box 1: the cube cut by the plane x <= 4.
    level.lvBoxes = {{{0, 0, 0, 10, 10, 10}, 0, 0}, {{0, 0, 0, 10, 10, 10}, 1, 0}};
    level.lvPlanes = {{{1, 0, 0}, 4}};
    const struct {
        std::vector<V3DLIGHTVOLUME> volumes;
        float point[3];
        int found;
    } cases[] = {
        {{Volume("a", 0, 0), Volume("b", 0, 0)}, {5, 5, 5}, 1},  // a tie: the later volume
        {{Volume("a", 3, 0), Volume("b", 0, 0)}, {5, 5, 5}, 0},  // a lower priority later loses
        {{Volume("a", -1, 0)}, {5, 5, 5}, 0},                    // -1 alone is found
        {{Volume("a", -2, 0)}, {5, 5, 5}, -1},                   // below -1 never
        {{Volume("a", 0, 1)}, {4, 5, 5}, 0},                     // on the plane counts as inside
        {{Volume("a", 0, 1)}, {4.5f, 5, 5}, -1},                 // beyond the plane
        {{Volume("a", 0, 0)}, {10, 10, 10}, 0},                  // on the box face
        {{Volume("a", 0, 0)}, {10.01f, 5, 5}, -1},
    };
    for (const auto& c : cases) {
        level.lvVolumes = c.volumes;
        EXPECT_EQ(V3D_FindLightVolumeAt(nullptr, &level, c.point), c.found) << c.point[0];
    }
    level.lvVolumes = {Volume("Hall", 0, 0), Volume("hall", 0, 0), Volume("hall", 0, 0)};
    EXPECT_EQ(V3D_FindLightVolume(&level, "hall"), 1);
    EXPECT_EQ(V3D_FindLightVolume(&level, "HALL"), -1);
    EXPECT_EQ(V3D_FindLightVolume(&level, nullptr), -1);
}

TEST(LevelLightVolumes, OverridesTurnWithThePlacement) {
    V3DLEVEL level = ClusterLevel(1);
    level.lvBoxes = {{{0, 0, 0, 10, 10, 10}, 0, 0}};
    level.lvVolumes = {Volume("a", 0, 0), Volume("b", 0, 0)};
    V3DLEVELINST* p = V3D_CreateLevelInstance(&level, 0);
    // 90 degrees about z.
    p->world = {{0, -1, 0, 5, 1, 0, 0, 6, 0, 0, 1, 7, 0, 0, 0, 1}};
    float dir[3], col[3];
    ASSERT_EQ(V3D_GetLightVolume(1, dir, col, &level, p), 1);
    EXPECT_FLOAT_EQ(dir[0], 0);
    EXPECT_FLOAT_EQ(dir[1], 1);
    EXPECT_FLOAT_EQ(col[0], 10);
    const float newColour[3] = {1, 2, 3};
    EXPECT_EQ(V3D_SetLightVolume(1, nullptr, newColour, &level, p), 1);
    ASSERT_EQ(V3D_GetLightVolume(1, dir, col, &level, p), 1);
    EXPECT_FLOAT_EQ(dir[1], 1);
    EXPECT_FLOAT_EQ(col[2], 3);
    EXPECT_EQ(V3D_SetLightVolume(2, nullptr, newColour, &level, p), 0);
    EXPECT_EQ(V3D_GetLightVolume(-1, dir, col, &level, p), 0);
    V3D_FreeLevelInstance(p);
}

}  // namespace
