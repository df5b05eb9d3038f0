// The writer's two-room building loaded from its files and placed: zones and exits, the sliding door linking the
// rooms while it is open, the lift, light volumes by point and each door's volume.
#include <gtest/gtest.h>

#include "render/v3d_camera.h"
#include "scene/interior/tests/level_test_support.h"
#include "scene/interior/v3d_level_place.h"

namespace {

class LevelBuilding : public LevelTest {
protected:
    V3DLEVEL* LoadBuilding() {
        const levelwriter::Building b = levelwriter::TwoRoomBuilding();
        Write("maps/house.ilv.lvol", levelwriter::Lvol(b.volumes));
        return Load(b.level, "house");
    }
};

TEST_F(LevelBuilding, DoorsLinkTheRoomsWhileOpen) {
    V3DLEVEL* level = LoadBuilding();
    ASSERT_NE(level, nullptr);
    V3DLEVELINST* p = V3D_CreateLevelInstance(level, 0);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->zone, &level->zones[0]);
    ASSERT_EQ(p->exitZones.size(), 1u);
    EXPECT_EQ(p->exitZones[0]->key, 100);
    EXPECT_EQ(p->outsideView[0], 1);

    const float inFront[3] = {5, 5, 1}, inBack[3] = {15, 5, 1}, doorway[3] = {9, 5, 1};
    EXPECT_EQ(V3D_PointToCluster(inFront, level), 0);
    EXPECT_EQ(V3D_PointToCluster(inBack, level), 1);
    EXPECT_EQ(V3D_ClusterSeesCluster(0, level, p, 1), 0);
    EXPECT_EQ(V3D_CameraInLevelState(inFront, p, level), 2);  // room 0 does not see the way out in room 1
    EXPECT_EQ(V3D_CameraInLevelState(inBack, p, level), 4);

    V3DCAMERA camera{};
    V3D_OpenDoorsNearPoint(doorway, nullptr, level, p, &camera, 1);
    EXPECT_EQ(p->doorStates[0].state, V3D_DOOR_OPENING);
    EXPECT_EQ(p->doorStates[2].state, V3D_DOOR_CLOSED);  // the lift is far from the doorway
    EXPECT_EQ(V3D_ClusterSeesCluster(0, level, p, 1), 1);
    EXPECT_EQ(V3D_CameraInLevelState(inFront, p, level), 4);
    for (int i = 0; i < 4; ++i)
        V3D_UpdateDoors(level, p, &camera, 0.5f);
    EXPECT_EQ(p->doorStates[0].state, V3D_DOOR_OPEN);
    EXPECT_FLOAT_EQ(p->doorStates[0].offset[1], 2);
    // Closes 5 s after opening (nothing renewed it), shut 2 s later: the rooms part again.
    for (int i = 0; i < 14; ++i)
        V3D_UpdateDoors(level, p, &camera, 0.5f);
    EXPECT_EQ(p->doorStates[0].state, V3D_DOOR_CLOSED);
    EXPECT_EQ(V3D_ClusterSeesCluster(0, level, p, 1), 0);

    V3D_ForceDoorGroupOpen(level, &level->doors[2], p);
    EXPECT_FLOAT_EQ(p->doorStates[2].offset[2], 3);
    V3D_FreeLevelInstance(p);
    EXPECT_EQ(level->placementCount, 0);
}

TEST_F(LevelBuilding, LightVolumesOfPointsAndDoors) {
    V3DLEVEL* level = LoadBuilding();
    ASSERT_NE(level, nullptr);
    V3DLEVELINST* p = V3D_CreateLevelInstance(level, 100);
    EXPECT_EQ(p->zone, &level->zones[1]);
    EXPECT_TRUE(p->exitZones.empty());
    const int front = V3D_FindLightVolume(level, "front"), back = V3D_FindLightVolume(level, "back");
    ASSERT_GE(front, 0);
    ASSERT_GE(back, 0);
    const float inFront[3] = {5, 5, 1};
    EXPECT_EQ(V3D_FindLightVolumeAt(p, level, inFront), front);
    // The sliding door's hinge (9.5, 4, 0) lies in the front volume; the lift's (15, 2, 0) in the back one; the
    // model door's (19.5, 4, 0) too.
    EXPECT_EQ(p->doorStates[0].lightVolume, front);
    EXPECT_EQ(p->doorStates[1].lightVolume, back);
    EXPECT_EQ(p->doorStates[2].lightVolume, back);
    float colour[3];
    ASSERT_EQ(V3D_GetLightVolume(front, nullptr, colour, level, p), 1);
    EXPECT_FLOAT_EQ(colour[0], 200);
    V3D_FreeLevelInstance(p);
}

}  // namespace
