// A populated scene: objects of every kind with lights, cut-outs, cloth, effects, callbacks and triggers move, play
// to their stops, switch to an interior and back, and are deleted or torn down with the scene, each record once.
#include "core/alloc.h"
#include "models/anim/v3d_anim.h"
#include "models/v3d_instance.h"
#include "scene/lights/v3d_lights.h"
#include "scene/tests/object_test_support.h"

using namespace objtest;

namespace {

int g_houseLevel = 0, g_terrain = 0, g_treeType = 0;

std::vector<std::pair<V3DMOVECALLBACK*, intptr_t>>& Moves() {
    static std::vector<std::pair<V3DMOVECALLBACK*, intptr_t>> moves;
    return moves;
}

class PopulatedSceneTest : public ObjectTest {};

TEST_F(PopulatedSceneTest, EverythingMovesAndIsFreedOnce) {
    Moves().clear();
    V3DOBJECT* terrain = V3D_AddTerrainObject(scene_, reinterpret_cast<V3DTERRAIN*>(&g_terrain));
    ASSERT_NE(terrain, nullptr);

    // A lamp post: a light on its "lamp" node, a clipper wall, a cut-out, a cloth flag, smoke and bees.
    modelwriter::Node lamp = BoxNode("lamp", "base", kUnitBox);
    lamp.base[11] = 30;
    modelwriter::Node wall = BoxNode("clipper", "base", kUnitBox);
    V3DMODEL* post = BaseModel(
        {},
        {lamp, wall,
         EmptyNode("noscrub", "base",
                   {{"shape", "line"}, {"n", "1"}, {"m", "3"}, {"a", "0,0"}, {"b", "5,0"}, {"c", "0,5"}}),
         BoxNode("flag", "base", kUnitBox, {{"cloth", "0,1"}}), EmptyNode("chimney", "base", {{"partsys", "smoke,1"}}),
         EmptyNode("bees", "base", {{"swarm", "x,bee,0,0,1,y,3,1,1,1,1,1,1,1"}}), EmptyNode("occluder", "base")});
    V3DMODELLIGHT light{};
    light.kind = V3D_MODELLIGHT_POINT;
    light.enabled = 1;
    light.colour[0] = light.colour[1] = light.colour[2] = 1;
    light.intensity = 1;
    light.range = 200;
    light.node = V3D_FindNode("lamp", post);
    ASSERT_NE(V3D_AddModelLight(post, &light), nullptr);

    std::vector<V3DOBJECT*> posts;
    for (int i = 0; i < 4; ++i) {
        const double p[3] = {1000.0 * i, 0, 0};
        posts.push_back(Add(post, p));
        ASSERT_NE(posts.back(), nullptr);
        V3D_AddObjectCallback(posts.back(), nullptr, i, [](V3DMOVECALLBACK* r, intptr_t w) {
            Moves().push_back({r, w});
        });
        V3D_AddObjectHookRecord(posts.back(), i, i);
    }
    const float boxShape[6] = {-1, -1, -1, 1, 1, 1};
    V3DOBJECT* box = V3D_AddBoxObject(nullptr, scene_, boxShape, nullptr, 0, 0, 0);
    const double treeAt[3] = {50, 50, 0};
    V3DOBJECT* tree = V3D_AddTreeObject(scene_, &g_treeType, treeAt);
    const double houseAt[3] = {-500, 0, 0};
    V3DMODEL* houseModel = BaseModel({}, {EmptyNode("portal", "base"), EmptyNode("portal1", "base")});
    V3DOBJECT* house = V3D_AddInteriorObject(scene_, houseModel, nullptr, reinterpret_cast<V3DLEVEL*>(&g_houseLevel),
                                             houseAt, 0, 0, 0);
    V3DOBJECT* portal = V3D_AddPortalObject(scene_, house, 1, reinterpret_cast<V3DLEVEL*>(&g_houseLevel), 2);
    ASSERT_NE(portal, nullptr);
    ASSERT_NE(V3D_AddTriggerVolume(house, scene_), nullptr);
    ASSERT_NE(box, nullptr);
    ASSERT_NE(tree, nullptr);
    V3D_FlushObjectUpdates(scene_);
    Moves().clear();

    // Every post moves 100 along y and turns a quarter; the callbacks report it.
    for (V3DOBJECT* o : posts) {
        const double p[3] = {o->position[0], 100, 0};
        V3D_SetObjectPosition(o, p);
        V3D_SetObjectRotation(o, 900, 0, 0);
    }
    V3D_FlushObjectUpdates(scene_);
    EXPECT_EQ(Moves().size(), 4u);
    EXPECT_GT(Fakes().anchors, 0);

    // A note track: the first post plays to its stop; the frame issue plays, here the frame is set and posed.
    V3DANIM clip{};
    clip.frameCount = 20;
    const std::string notes = std::string("\x01\0\0\0\x0a\0\0\0\0\0\0\0\x05\0\0\0STOP\0", 21);
    ASSERT_EQ(V3D_ReadAnimationNotesBytes(reinterpret_cast<const uint8_t*>(notes.data()), notes.size(), &clip, nullptr),
              1);
    V3D_SetObjectNoteTrack(posts[0], &clip);
    V3D_PlayToNextStop(posts[0]);
    EXPECT_EQ(posts[0]->stopFrame, 10);
    V3D_SetObjectFrame(posts[0], posts[0]->stopFrame);
    V3D_QueueObjectUpdate(posts[0]);
    V3D_FlushObjectUpdates(scene_);

    // The second post becomes an interior and goes back.
    ASSERT_EQ(V3D_SetObjectInterior(posts[1], 1, reinterpret_cast<V3DLEVEL*>(&g_houseLevel)), 1);
    V3D_FlushObjectUpdates(scene_);
    ASSERT_EQ(V3D_SetObjectInterior(posts[1], 0, nullptr), 1);
    V3D_FlushObjectUpdates(scene_);
    EXPECT_EQ(posts[1]->kind, V3D_OBJ_MODEL);

    // The lights stand at their nodes: a box around the third post's lamp finds exactly its light.
    V3D_UpdateLights(0.0f, 0.5f);
    const double around[6] = {1990, 90, 20, 2010, 110, 40};
    V3DLIGHTLIST found{};
    ASSERT_EQ(V3D_GetLightsForBox(around, V3D_GetSceneLightManager(), &found, V3D_LIGHTMASK_OBJECTS, 1), 1);
    EXPECT_EQ(found.lights[0], V3D_GetObjectLight(posts[2], 0));

    V3D_DeleteSceneObject(posts[3]);
    V3D_DeleteSceneObject(portal);
    V3D_DeleteSceneObject(tree);
    EXPECT_EQ(Count(scene_, V3D_SCENELIST_ORPHAN_CALLBACKS), 1);
    // The remaining objects go with the scene in the fixture's tear-down, which checks the owners' records.
    V3D_DestroyScene(scene_);
    scene_ = nullptr;
    EXPECT_TRUE(Fakes().live.empty());
    EXPECT_EQ(Fakes().made["clipper"], Fakes().freed["clipper"]);
    EXPECT_EQ(V3D_GetLightCount(V3D_GetSceneLightManager()), 1);  // the flashlight alone
    V3D_Free(clip.notes);
}

}  // namespace
