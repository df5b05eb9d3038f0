// The interior level entries of the asset cache's tables: a level loaded through LevelLoader has its shaders set up,
// its placement count and user value, and goes with free; the world's loadLevel binds from a loaded pack; server
// door states reach the placed level's door groups.
#include <gtest/gtest.h>

#include "app/level_hooks.h"
#include "core/file_layer.h"
#include "core/list.h"
#include "game/entities/entity_links.h"
#include "game/world/asset_hooks.h"
#include "platform/gfx/record/record_backend.h"
#include "platform/os/temp_dir.h"
#include "render/v3d_device.h"
#include "render/v3d_texture.h"
#include "scene/interior/level_settings.h"
#include "scene/interior/v3d_level.h"
#include "scene/interior/v3d_level_place.h"
#include "scene/scene_owners.h"
#include "scene/v3d_object.h"
#include "tools/level_writer.h"

namespace {

TEST(LevelHooksTest, LoaderEntriesLoadSetUpAndFreeALevel) {
    VF_Init();
    gfx::record::Reset();
    ASSERT_EQ(V3D_Init(), 0);
    ASSERT_EQ(V3D_CreateContext(0, 77, 800, 600, 22, 0, 75, 60, 0), 0);
    os::TempDir folder("zx_level_hooks");
    VF_PushPath((folder.path() + "/").c_str(), nullptr);
    levelwriter::Level l;
    l.shaderRefs.push_back(levelwriter::Ref("textures/a/floor"));
    levelwriter::AddQuad(&l, 0, 0, 0, 0, 1, 1, 0);
    levelwriter::AddSingleCluster(&l);
    folder.Write("Maps/room.ilv", levelwriter::Ilv(l));
    const int textures = V3D_GetTextureCount();

    ResetAssetHooks();
    RegisterLevelHooks();
    const LevelLoader& loader = LevelLoaderHooks();
    ASSERT_TRUE(loader.loadPack && loader.destroyPack && loader.load && loader.free && loader.refCount &&
                loader.setDistance);
    // The scene draws interiors and hands the sun's cascades through the level renderer.
    const V3DSCENEOWNERS& scene = V3D_SceneOwners();
    EXPECT_TRUE(scene.drawInteriorLevel && scene.drawInteriorLevelPass2 && scene.setInteriorShadowCascade);
    ASSERT_TRUE(scene.traceLevelSegment && scene.levelGroundHeight && scene.pickLevel);
    EXPECT_FALSE(loader.loadPack(nullptr));  // no "ilvpack.vmp"
    EXPECT_EQ(loader.load(nullptr, "Maps\\missing"), nullptr);
    V3DLEVEL* level = loader.load(nullptr, "Maps\\room");
    ASSERT_NE(level, nullptr);
    EXPECT_EQ(level->scale, 3.81f);
    EXPECT_TRUE(level->batched);
    EXPECT_EQ(loader.refCount(level), 0);
    level->placementCount = 2;
    EXPECT_EQ(loader.refCount(level), 2);
    loader.setDistance(level, 200.0f);
    EXPECT_EQ(level->userValue, 200.0f);
    // The scene's queries find the floor (z = 0, 3.81 units square) of the placed level, or report none.
    V3DLEVELINST placement;
    placement.world.m[11] = 2;  // two units up
    placement.inverseWorld.m[11] = -2;
    const float above[3] = {1, 1, 7}, beside[3] = {-5, 1, 7}, down[3] = {0, 0, -1};
    V3DLEVELHIT hit{};
    scene.traceLevelSegment(level, &placement, above, down, 10, &hit);
    EXPECT_NEAR(hit.distance, 5, 1e-3);
    EXPECT_NEAR(hit.point[2], 2, 1e-5);
    EXPECT_NEAR(hit.normal[2], 1, 1e-3);
    scene.traceLevelSegment(level, &placement, above, down, 4, &hit);
    EXPECT_LT(hit.distance, 0);
    float normal[3] = {};
    const char* name = nullptr;
    EXPECT_NEAR(scene.levelGroundHeight(level, &placement, above, normal, &name), -5, 1e-3);
    EXPECT_LE(scene.levelGroundHeight(level, &placement, beside, normal, &name), -9999);
    loader.free(level);
    EXPECT_EQ(V3D_GetTextureCount(), textures);

    // The world's entries: the level, then its shaders; no pack rows wait.
    ResourceLinks& links = ResourceLink();
    ASSERT_TRUE(links.loadLevel && links.loadLevelShaders && links.queueLevelTextures);
    level = links.loadLevel("Maps\\room.bsp", 3.81f, nullptr);
    ASSERT_NE(level, nullptr);
    EXPECT_FALSE(level->batched);
    links.loadLevelShaders(level);
    EXPECT_TRUE(level->batched);
    links.queueLevelTextures(level);
    V3D_FreeLevel(level);
    ResetAssetHooks();
    V3D_DestroyLevelIndexBuffer();
    VF_PopPath();
    V3D_Shutdown();
}

// Door states from the server on a placed level: doors 0 and 1 are one group, door 2 a group of its own.
TEST(LevelHooksTest, ServerDoorStatesDriveTheDoorGroups) {
    ResetAssetHooks();
    RegisterLevelHooks();
    const ResourceLinks& links = ResourceLink();
    ASSERT_TRUE(links.triggerLevelDoor && links.levelLockId && links.levelTrigger);
    V3DLEVEL level;
    level.header[V3D_LH_CLUSTERS] = 1;
    level.doors.resize(3);
    for (V3DDOOR& d : level.doors) {
        d.linkOrAngle = -1;
        d.travel = 2;
        d.speed = 1;
        d.stayOpen = 3;
        d.openSound = d.closeSound = d.openEvent = d.closeEvent = -1;
    }
    level.doors[0].groupCount = 2;
    level.doors[2].groupCount = 1;
    V3DLEVELINST* placement = V3D_CreateLevelInstance(&level, 0);
    ASSERT_NE(placement, nullptr);
    V3DOBJECT object{};
    object.level = &level;
    object.placement = placement;
    const struct {
        uint16_t door;
        int32_t state;
        bool animate;
        int held, locked, userByte, doorState;  // of door 0 afterwards
    } steps[] = {
        {1, 1, true, 1, 0, 0, V3D_DOOR_CLOSED},  // held: the next trigger test opens it, animated
        {1, 0, true, 0, 0, 0, V3D_DOOR_CLOSED},  // let go
        {0, 1, false, 1, 0, 0, V3D_DOOR_OPEN},   // snapped open
        {1, 0, true, 0, 0, 0, V3D_DOOR_OPEN},    // closes after its stay-open time
        {0, 2, true, 0, 1, 0, V3D_DOOR_OPEN},    // locked
        {0, 4, true, 0, 1, 4, V3D_DOOR_OPEN},    // the game's byte
        {2, 1, false, 0, 1, 4, V3D_DOOR_OPEN},   // another group
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(testing::Message() << "door " << s.door << " state " << s.state);
        EXPECT_TRUE(links.triggerLevelDoor(&object, s.door, s.state, s.animate));
        V3DDOOR* door = &level.doors[0];
        EXPECT_EQ(V3D_IsDoorHeld(&level, door, placement), s.held);
        EXPECT_EQ(V3D_IsDoorLocked(&level, door, placement), s.locked);
        EXPECT_EQ(V3D_GetDoorUserByte(&level, door, placement), s.userByte);
        EXPECT_EQ(placement->doorStates[0].state, s.doorState);
        EXPECT_EQ(placement->doorStates[1].state, s.doorState);  // the same group
    }
    EXPECT_EQ(placement->doorStates[2].state, V3D_DOOR_OPEN);
    EXPECT_FLOAT_EQ(placement->doorStates[2].phase, 2);
    // A door the level does not have, or an object without a placed level, falls back to the object's own state.
    EXPECT_FALSE(links.triggerLevelDoor(&object, 3, 1, true));
    V3DOBJECT plain{};
    EXPECT_FALSE(links.triggerLevelDoor(&plain, 0, 1, true));
    // Our levels have no trigger surfaces.
    bool blocked = false, open = false;
    uint32_t flags = 0;
    const char* code = nullptr;
    EXPECT_LE(links.levelLockId(&level), 0);
    EXPECT_FALSE(links.levelTrigger(&level, 0, &blocked, &open, &flags, &code));
    V3D_FreeLevelInstance(placement);
    ResetAssetHooks();
}

}  // namespace
