// Patch level of detail: the split distance and morph, the minimum step, the near/far split and the list cap, the
// frustum, neighbours across edges, lights by box and cone, and a collapse that takes back what its children listed.
#include <cmath>
#include <cstring>

#include "core/list.h"
#include "environment/tests/terrain_test_support.h"
#include "environment/v3d_patch_lod.h"
#include "environment/v3d_patch_tessellation.h"
#include "render/v3d_camera.h"
#include "render/v3d_light.h"
#include "scene/visibility/v3d_view.h"

namespace {

class PatchLodTest : public TerrainTest {
protected:
    void SetUp() override {
        TerrainTest::SetUp();
        FlatTerrain(257, 64);
        ASSERT_NE(terrain_->patchTree, nullptr);
        camera_ = MakeCamera(200, 200, 900, 0, 0, 0, 0, 0);
        V3D_SetTerrainMinStep(16);
        V3D_BeginPatchSelection(terrain_);
    }
    void TearDown() override {
        V3D_FreePatchFrameLists();
        V3D_CurrentLightManager = nullptr;
        V3D_DestroyCamera(camera_);
        TerrainTest::TearDown();
    }
    // The camera at (x, y, z) looking along yaw, down by pitch (tenths of a degree).
    void Place(double x, double y, double z, int yaw = 0, int pitch = 0) { PlaceCamera(camera_, x, y, z, yaw, pitch); }
    // The node of that step over the terrain's low corner (split down to it).
    V3DPATCHNODE* NodeOfStep(int step) {
        V3DPATCHNODE* node = terrain_->patchTree;
        while (node && node->step > step) {
            V3D_PreparePatch(node, 0, terrain_);
            V3D_SplitPatch(node, terrain_);
            node = node->children[0];
        }
        if (node)
            V3D_PreparePatch(node, 0, terrain_);
        return node;
    }
    bool Listed(V3DPATCHNODE* node) const {
        const V3DPATCHSELECTION& s = V3D_PatchSelection();
        for (int i = 0; i < s.nearCount; ++i)
            if (s.nearList[i] == node)
                return true;
        for (int i = 0; i < s.farCount; ++i)
            if (s.farList[i] == node)
                return true;
        return false;
    }
    V3DCAMERA* camera_ = nullptr;
};

TEST_F(PatchLodTest, SplitsByDistanceWithTheMorphOfTheRatio) {
    V3DPATCHNODE* node = NodeOfStep(64);
    ASSERT_NE(node, nullptr);
    ASSERT_EQ(node->step, 64);
    const double cx = node->x0 + 512.0, cy = node->y0 + 512.0;
    // Detail factor 1: LOD factor 4.5, so a step-64 node (half side 512) splits nearer than 2304 units.
    struct Case {
        double distance;
        bool split;
        float morph;
    };
    const Case cases[] = {
        {2400.0, false, 0.0f},
        {2000.0, true, float(2.0 * (1.0 - 2000.0 * 2000.0 / (2304.0 * 2304.0)))},
        {1620.0, true, 1.0f},  // ratio just under 0.5
        {200.0, true, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.distance);
        V3D_CollapsePatch(node);
        V3D_BeginPatchSelection(terrain_);
        // Looking back at the node from +x, level with it.
        Place(cx + c.distance, cy, 0.0, 1800, 0);
        V3D_SetTerrainMinStep(32);  // the children stay whole
        EXPECT_EQ(V3D_SelectPatches(terrain_, node, camera_, 0), 1);
        V3D_SetTerrainMinStep(16);
        const bool split = node->children[0] != nullptr;
        EXPECT_EQ(split, c.split);
        if (split) {
            for (V3DPATCHNODE* child : node->children)
                EXPECT_NEAR(child->morph, c.morph, 1e-4);
            EXPECT_FALSE(Listed(node));
        } else {
            EXPECT_TRUE(Listed(node));
        }
    }
    // At the minimum step a node is drawn whole even under the camera.
    V3DPATCHNODE* finest = NodeOfStep(16);
    ASSERT_EQ(finest->step, 16);
    V3D_BeginPatchSelection(terrain_);
    Place(finest->x0 + 128.0, finest->y0 + 128.0, 50.0, 0, -900);
    V3D_SelectPatches(terrain_, finest, camera_, 0);
    EXPECT_EQ(finest->children[0], nullptr);
    EXPECT_TRUE(Listed(finest));
}

TEST_F(PatchLodTest, FarListFrustumAndTheListCap) {
    V3DPATCHNODE* node = NodeOfStep(64);
    const double cx = node->x0 + 512.0, cy = node->y0 + 512.0;
    // 20,000 units above: the distance value passes 256e6, the node goes to the far list.
    Place(cx, cy, 20000.0, 0, -900);
    EXPECT_EQ(V3D_SelectPatches(terrain_, node, camera_, 0), 1);
    EXPECT_EQ(V3D_PatchSelection().farCount, 1);
    EXPECT_EQ(V3D_PatchSelection().nearCount, 0);
    EXPECT_GE(node->distance, V3D_PATCH_NEAR_LIMIT);
    // Behind the camera: handled, not listed.
    V3D_BeginPatchSelection(terrain_);
    Place(cx + 3000.0, cy, 0.0, 0, 0);
    EXPECT_EQ(V3D_PatchInFrustum(node, camera_), 0);
    EXPECT_EQ(V3D_SelectPatches(terrain_, node, camera_, 0), 1);
    EXPECT_FALSE(Listed(node));
    Place(cx + 3000.0, cy, 0.0, 1800, 0);
    EXPECT_EQ(V3D_PatchInFrustum(node, camera_), 1);
    // The 4097th near patch is dropped.
    V3D_BeginPatchSelection(terrain_);
    V3D_PatchSelection().nearCount = V3D_PATCH_LIST_MAX;
    EXPECT_EQ(V3D_SelectPatches(terrain_, node, camera_, 0), 1);
    EXPECT_EQ(V3D_PatchSelection().nearCount, V3D_PATCH_LIST_MAX);
    EXPECT_NE(V3D_PatchSelection().nearList[V3D_PATCH_LIST_MAX - 1], node);
}

TEST_F(PatchLodTest, NeighboursAcrossEdges) {
    V3DPATCHNODE* node = NodeOfStep(128);  // children[0] all the way: the low corner
    V3DPATCHNODE* parent = node->parent;
    ASSERT_NE(parent, nullptr);
    // Across the root's edge: nothing; across a sibling edge: the sibling, level delta 0.
    EXPECT_EQ(V3D_FindPatchNeighbour(node, 0), nullptr);
    EXPECT_EQ(V3D_FindPatchNeighbour(node, 2), nullptr);
    EXPECT_EQ(V3D_FindPatchNeighbour(node, 1), parent->children[1]);
    EXPECT_EQ(V3D_FindPatchNeighbour(node, 3), parent->children[2]);
    EXPECT_EQ(V3D_GetNeighbourLevelDelta(1, node), 0);
    EXPECT_EQ(V3D_GetNeighbourLevelDelta(0, node), 0);
    // The child in quadrant 1 looking +x leaves its parent; the grandparent's +x neighbour is drawn: two levels
    // coarser.
    V3DPATCHNODE* east = parent->children[1];
    V3D_PreparePatch(east, 0, terrain_);
    V3D_SplitPatch(east, terrain_);
    ASSERT_NE(east->children[1], nullptr);
    V3DPATCHNODE* across = V3D_FindPatchNeighbour(parent, 1);
    ASSERT_NE(across, nullptr);
    EXPECT_EQ(across->step, parent->step);
    across->flags |= V3D_PATCH_DRAWN;
    EXPECT_EQ(V3D_GetNeighbourLevelDelta(1, east->children[1]), 2);
    EXPECT_EQ(V3D_FindPatchNeighbour(east->children[1], 1), across);
    EXPECT_EQ(V3D_GetNeighbourLevelDelta(0, east->children[1]), 0);  // its sibling
}

TEST_F(PatchLodTest, LightsByBoxAndCone) {
    V3DPATCHNODE* node = NodeOfStep(64);
    V3DLIGHTMAN manager{};
    manager.maxObjectLights = 4;
    manager.inRange = 1;
    manager.lights = V3D_ListCreate();
    V3DLIGHT point{}, spot{}, off{}, far{};
    const double box[6] = {double(node->x0), double(node->y0), -100.0, node->x0 + 200.0, node->y0 + 200.0, 100.0};
    for (V3DLIGHT* light : {&point, &spot, &off, &far}) {
        light->kind = V3D_LIGHT_POINT;
        light->enabled = 1;
        light->mask = V3D_LIGHTMASK_TERRAIN;
        light->range = 300.0f;
        std::memcpy(light->bounds, box, sizeof box);
        V3D_ListAddTail(manager.lights, nullptr, 0, light);
    }
    off.enabled = 0;
    far.bounds[0] = far.bounds[3] = node->x1 + 500.0;
    // A spot whose box overlaps but whose narrow cone points up, away from the ground.
    spot.kind = V3D_LIGHT_SPOT;
    spot.cone.apex[0] = node->x0 + 512.0, spot.cone.apex[1] = node->y0 + 512.0, spot.cone.apex[2] = 2000.0;
    spot.cone.axis[2] = 1.0f;
    const double half = 10.0 * M_PI / 180.0;
    spot.cone.halfAngle = float(half);
    spot.cone.sin2 = float(std::sin(half) * std::sin(half));
    spot.cone.cos2 = float(std::cos(half) * std::cos(half));
    spot.cone.invSin = float(1.0 / std::sin(half));
    V3D_CurrentLightManager = &manager;
    V3DLIGHT* found[V3D_PATCH_MAX_LIGHTS] = {};
    EXPECT_EQ(V3D_GatherPatchLights(node, found), 1);
    EXPECT_EQ(found[0], &point);
    // Pointing down, the spot lights the patch; a limit of 1 stops after the first.
    spot.cone.axis[2] = -1.0f;
    EXPECT_EQ(V3D_GatherPatchLights(node, found), 2);
    manager.maxObjectLights = 1;
    EXPECT_EQ(V3D_GatherPatchLights(node, found), 1);
    manager.inRange = 0;
    EXPECT_EQ(V3D_GatherPatchLights(node, found), 0);
    V3D_CurrentLightManager = nullptr;
    V3D_ListDestroy(manager.lights);
}

TEST_F(PatchLodTest, AFailedChildCollapsesItsParentAndLeavesNoListedChild) {
    V3DPATCHNODE* node = NodeOfStep(64);
    const double cx = node->x0 + 512.0, cy = node->y0 + 512.0;
    Place(cx, cy, 300.0, 0, -900);
    // The walk visits child 3 first (the camera is over the centre); only it gets a patch, every other patch buffer
    // is refused, so its siblings fail after it was listed.
    V3D_SplitPatch(node, terrain_);
    V3DPATCHNODE* first = node->children[3];
    V3D_PreparePatch(first, 0, terrain_);
    ASSERT_NE(first->patch, nullptr);
    first->patch->rainPass = 1;
    V3D_CreatePatchFrameLists(1, 1);
    gfx::record::RefuseCalls("CreateVertexBuffer", -1);
    V3D_BeginPatchSelection(terrain_);
    EXPECT_EQ(V3D_SelectPatches(terrain_, node, camera_, 0), 1);
    gfx::record::RefuseCalls("CreateVertexBuffer", 0);
    const V3DPATCHSELECTION& s = V3D_PatchSelection();
    ASSERT_EQ(s.nearCount + s.farCount, 1);
    EXPECT_TRUE(Listed(node));
    EXPECT_EQ(node->children[0], nullptr);
    EXPECT_EQ(s.rainList->count, node->patch->rainPass ? 1 : 0);
    EXPECT_EQ(node->flags & V3D_PATCH_DRAWN, V3D_PATCH_DRAWN);
}

}  // namespace
