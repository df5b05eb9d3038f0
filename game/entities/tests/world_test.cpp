// World objects in a scene: models loaded as the asset side loads them (a writer-made ".v3c" with its ".mat", a
// ".v3b" clip with "STOP" notes), built, switched, driven through the world's entry points and removed; and the
// world's Init with its camera and offline set-up.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <map>
#include <string>
#include <vector>

#include "core/file_layer.h"
#include "core/list.h"
#include "core/log.h"
#include "gui/glyph_class.h"
#include "game/entities/actor.h"
#include "game/entities/character.h"
#include "game/entities/entity_links.h"
#include "game/entities/game_world.h"
#include "game/entities/object_model.h"
#include "game/entities/world_object.h"
#include "models/anim/tests/anim_test_support.h"
#include "models/v3d_instance.h"
#include "net/net_manager.h"
#include "physics/engine/physics_engine.h"
#include "platform/physics_sdk/physics_sdk.h"
#include "platform/physics_sdk/record/record_backend.h"
#include "platform/os/temp_dir.h"
#include "render/material.h"
#include "render/matlib.h"
#include "render/media_owners.h"
#include "render/shaders/v3d_shader.h"
#include "render/v3d_camera.h"
#include "render/v3d_font.h"
#include "render/v3d_texture.h"
#include "render/matpack.h"
#include "scene/tests/object_test_support.h"
#include "scene/visibility/tests/view_test_support.h"
#include "scene/visibility/v3d_view.h"
#include "tools/matpack_builder.h"

namespace {

using objtest::Props;

// A "STOP"-noted clip's notes file.
std::string NotesFile(const std::vector<std::pair<int, std::string>>& notes) {
    return atest::Bytes().NoteEntries(notes).out;
}

std::string ModelFile(const Props& baseProps) {
    modelwriter::ModelWriter w(6);
    w.Helpers({});
    w.Materials({"stone"});
    w.NodeChunk(objtest::BoxNode("base", "", objtest::kUnitBox, baseProps));
    w.End();
    return w.bytes();
}

// Two material variants: the default shines 1, the "lighton" set 2, "glow3" 3.
constexpr const char* kMatSetsText =
    "MATERIAL stone {\n  SHINE (1)\n}\nMATERIALSET lighton\nMATERIAL stone {\n  SHINE (2)\n}\n"
    "MATERIALSET glow3\nMATERIAL stone {\n  SHINE (3)\n}\n";

Actor* g_worldPlayer = nullptr;
std::vector<std::string> g_worldCalls;
std::map<std::string, std::string> g_config;

class WorldTest : public objtest::ObjectTest {
protected:
    void SetUp() override {
        ObjectTest::SetUp();
        prefix_ = dir_.path() + "/";
        VF_PushPath(prefix_.c_str(), nullptr);
        ResetEntityLinks();
        g_worldCalls.clear();
        g_config.clear();
        g_worldPlayer = nullptr;
    }
    void TearDown() override {
        ResetEntityLinks();
        for (ObjectModel* record : records_)
            FreeModel(record, true);
        V3D_MatPack_Free();
        VF_PopPath();
        // The model programs and shader types the drawing made go with the device: left behind, a later test of the
        // process (a repeated run, another order) would free them on a new one.
        V3D_ShutdownModelDraw();
        V3D_RenderQueueShutdown();
        ObjectTest::TearDown();
    }
    ObjectModel* Load(const std::string& name, const Props& baseProps, bool withMat = true) {
        dir_.Write(name + ".v3c", ModelFile(baseProps));
        if (withMat)
            dir_.Write(name + ".mat", kMatSetsText);
        ObjectModel* record = LoadModel(nullptr, (name + ".v3c").c_str(), true, false);
        if (record) {
            record->refWord = 4;  // the cache's own reference
            records_.push_back(record);
        }
        return record;
    }
    WorldObject* Object(ObjectModel* record, uint32_t low, int kind = kEntityObject) {
        auto* o = new WorldObject(UID{low, 5}, kind);
        o->SetModelRecord(record);
        return o;
    }
    float Shine(ObjectModel* record) {
        return V3D_MatLib_FindMaterial(record->materialLibrary, "stone")->active->shine;
    }

    os::TempDir dir_{"zx_entities"};
    std::string prefix_;
    std::vector<ObjectModel*> records_;
};

}  // namespace

TEST_F(WorldTest, LoadModelFindsItsLibraryPackAndAnimation) {
    // No ".mat" of its own: the family's "door.MAT" (the name cut at its last '_').
    dir_.Write("door.MAT", kMatSetsText);
    ObjectModel* door = Load("door_02", {}, false);
    ASSERT_NE(door, nullptr);
    EXPECT_NE(door->materialLibrary, nullptr);
    EXPECT_NE(door->baseNode, nullptr);
    EXPECT_FLOAT_EQ(door->box[5], 20.0f);
    EXPECT_FLOAT_EQ(door->height, 30.0f);  // no "height": the top above the base's pivot, plus 10
    EXPECT_EQ(door->animation, nullptr);   // no ".v3b"
    EXPECT_EQ(LoadModel(nullptr, "missing_model.v3c", true, false), nullptr);

    // With packs on, a model under "\test\" reads its text library although the pack has a set for it; others
    // take the pack's set and queue its textures when asked to.
    tools::MatPack pack;
    tools::PackVariant variant;
    variant.shine = 7.0f;
    for (const char* name : {"objs\\test\\crate.mat", "lamp.mat"}) {
        tools::PackSet set;
        set.name = name;
        set.chains = {{"stone", {variant}}};
        pack.sets.push_back(set);
    }
    const std::vector<uint8_t> packBytes = tools::MakeMatPack(pack);
    dir_.Write("matpack.vmp", std::string(packBytes.begin(), packBytes.end()));
    ASSERT_EQ(V3D_MatPack_Load(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 1);
    static int queued;  // read by a lambda that cannot capture: set for each run (a repeated run too)
    queued = 0;
    ResourceLink().options = [] { return 0x400u | 0x40000u; };
    ResourceLink().queuePackTextures = [](V3DMATPACKSET*) { ++queued; };
    dir_.Write("objs/test/crate.v3c", ModelFile({}));
    dir_.Write("objs/test/crate.mat", kMatSetsText);
    ObjectModel* crate = LoadModel(nullptr, "objs\\test\\crate.v3c", false, true);
    ASSERT_NE(crate, nullptr);
    records_.push_back(crate);
    EXPECT_EQ(crate->materialPack, nullptr);
    EXPECT_FLOAT_EQ(Shine(crate), 1.0f);
    dir_.Write("lamp.v3c", ModelFile({{"height", "55"}}));
    ObjectModel* lamp = LoadModel(nullptr, "lamp.v3c", false, true);
    ASSERT_NE(lamp, nullptr);
    records_.push_back(lamp);
    EXPECT_EQ(lamp->materialPack, V3D_MatPack_FindSet("lamp.mat"));
    EXPECT_FLOAT_EQ(Shine(lamp), 7.0f);
    EXPECT_EQ(queued, 1);
    EXPECT_FLOAT_EQ(lamp->height, 55.0f);  // the base node's "height"
    ResourceLink().options = nullptr;

    // The clip beside the model with its notes: "B" and "N" in place of the last character.
    dir_.Write("gate.v3b", atest::PackedClip("base", 31, 1.0f).out);
    dir_.Write("gate.v3n", NotesFile({{10, "STOP"}, {20, "STOP"}}));
    ObjectModel* gate = Load("gate", {});
    ASSERT_NE(gate, nullptr);
    ASSERT_NE(gate->animation, nullptr);
    EXPECT_EQ(CountStopNotes(gate->animation), 2);
}

TEST_F(WorldTest, LampsTintsAndUprightObjectsBuildAndSwitch) {
    ObjectModel* lamp = Load("lamp", {{"altmat", "lighton"}});
    ASSERT_NE(lamp, nullptr);
    WorldObject* o = Object(lamp, 1);
    o->Build(scene_);
    ASSERT_NE(o->sceneObject, nullptr);
    EXPECT_EQ(reinterpret_cast<WorldObject*>(V3D_GetObjectUserData(o->sceneObject)), o);
    ASSERT_NE(o->altMaterial, nullptr);
    EXPECT_STREQ(o->altMaterial, "lighton");
    struct Step {
        int32_t value;
        float shine;
    };
    // Data version 0 (older than 10): the level is the whole value.
    const Step steps[] = {{1, 2.0f}, {0, 1.0f}, {1, 2.0f}, {0, 1.0f}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.value);
        EXPECT_TRUE(o->SetState(step.value, true));
        EXPECT_FLOAT_EQ(Shine(lamp), step.shine);
        EXPECT_EQ(o->stateWord & kObjStateOn, step.value & 1);
    }
    // A level with the object off selects the numbered set "%s%d": under data version 10 the level is the value
    // above its low byte, under older versions the whole value ("glow768" does not exist: the default).
    o->SetAltMaterial("glow");
    o->SetState(0x300, true);
    EXPECT_FLOAT_EQ(Shine(lamp), 1.0f);
    NetManager net(false);
    net.SetServerDataVersion(10);
    SetNetManager(&net);
    o->SetState(0x300, true);
    EXPECT_FLOAT_EQ(Shine(lamp), 3.0f);
    SetNetManager(nullptr);
    delete o;

    // Tints keep three bits: a larger level is clamped.
    ObjectModel* tinted = Load("banner", {{"altmat", "tint"}});
    WorldObject* banner = Object(tinted, 2);
    banner->Build(scene_);
    banner->SetState(9 << 8, true);  // version 0: level 2304
    EXPECT_EQ(V3D_GetObjectTint(banner->sceneObject), 7);
    banner->SetState(2, true);
    EXPECT_EQ(V3D_GetObjectTint(banner->sceneObject), 2);
    delete banner;

    // Upright: placement flag bit 1 or 2 with bank and pitch within 10 degrees of level.
    struct Upright {
        uint16_t placement;
        float bank, pitch;
        bool upright;
    };
    const Upright rows[] = {{2, 50, 3550, true}, {4, 0, 0, true}, {2, 200, 0, false}, {1, 0, 0, false}};
    ObjectModel* chair = Load("chair", {});
    for (const Upright& row : rows) {
        chair->placementFlags = row.placement;
        WorldObject* c = Object(chair, 3);
        c->SetOrientation(0, row.pitch, row.bank);
        c->Build(scene_);
        EXPECT_EQ(c->IsUpright(), row.upright) << row.placement << " " << row.bank;
        delete c;
    }
}

TEST_F(WorldTest, DoorsRunBetweenStopsThroughTheWorld) {
    dir_.Write("door.v3b", atest::PackedClip("base", 31, 1.0f).out);
    dir_.Write("door.v3n", NotesFile({{10, "STOP"}, {20, "STOP"}}));
    ObjectModel* record = Load("door", {});
    ASSERT_NE(record, nullptr);
    GameWorld world;
    world.scene = scene_;
    WorldObject* door = Object(record, 4);
    door->doorId = 3;
    door->Build(scene_);
    world.objects.Add(door);
    V3DOBJECT* so = door->sceneObject;
    EXPECT_EQ(V3D_GetObjectLoop(so), 0);  // two stops: no free-running animation

    // The server's door message: a door id the object does not have is refused.
    EXPECT_FALSE(world.SetObjectDoor(UID{4, 5}, 2, 1));
    EXPECT_FALSE(world.SetObjectDoor(UID{9, 9}, 3, 1));
    // Open: state 1 while at segment 0 plays segment 0 ... then a state the object is at changes nothing.
    EXPECT_TRUE(world.SetObjectDoor(UID{4, 5}, 3, 1));
    EXPECT_EQ(V3D_IsPlayingToStop(so), 1);
    const float openStop = so->stopFrame;
    EXPECT_EQ(openStop, 10.0f);
    // TriggerDoor without an interior door: 0x20 makes state 2, lowered to the last segment (1) of two notes:
    // the door is there already (it passed the first stop), so nothing plays.
    EXPECT_TRUE(door->TriggerDoor(7, 0x20, false));
    EXPECT_EQ(door->stateWord & 0xFF, 2);
    EXPECT_EQ(so->stopFrame, 10.0f);
    // State 0 while at segment 1 plays segment 1 (from the first stop to the second); without animation the
    // time jumps to the segment's end.
    door->SetState(0, false);
    EXPECT_EQ(so->stopFrame, 20.0f);
    EXPECT_EQ(so->frame, 20.0f);
    door->SetState(1, true);  // open again: both stops passed, so 1 is answered with segment 0 (up to 10)
    EXPECT_EQ(so->stopFrame, 10.0f);

    // The animation entry point plays the segment after the last stop and keeps the object animating.
    EXPECT_TRUE(world.PlayObjectAnimation(UID{4, 5}));
    EXPECT_EQ(door->animState, 2);
    EXPECT_EQ(world.animatingObjects.size(), 1u);
    EXPECT_FALSE(world.PlayObjectAnimation(UID{8, 8}));

    // Transform and removal through the world.
    EXPECT_FALSE(world.SetObjectTransform(UID{4, 5}, 10, 20, 30, 900, 0, 0));
    double position[3];
    V3D_GetObjectPosition(position, so);
    EXPECT_EQ(position[2], 30.0);
    world.RemoveObject(door);
    EXPECT_EQ(world.FindObject(UID{4, 5}), nullptr);
    EXPECT_TRUE(world.animatingObjects.empty());
    EXPECT_EQ(record->RefCount(), 1u);  // the cache's reference alone
    world.scene = nullptr;              // the fixture's
}

TEST_F(WorldTest, NearbyObjectsAndTemplatesAtBuild) {
    ObjectModel* record = Load("crate", {});
    static Actor player(UID{1, 0x100}, kEntityCharacter);
    static WorldObject* nearby = nullptr;
    static uint8_t state = 11;
    PlayerLink().instance = [] { return &player; };
    PlayerLink().setNearbyObject = [](WorldObject* o) { nearby = o; };
    EntityShell().gameState = [] { return state; };
    WorldUiLink().templateType = [](int32_t id) { return id == 5 ? 118 : -1; };
    struct Row {
        double distance;
        uint8_t state;
        int32_t templateId;
        bool nearby;
        uint16_t templateBits;
    };
    const Row rows[] = {
        {499, 11, 5, true, kObjTemplate118}, {501, 11, 6, false, kObjTemplateMissing}, {499, 10, 0, false, 0}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.distance);
        nearby = nullptr;
        state = row.state;
        WorldObject* o = Object(record, 6);
        o->templateId = row.templateId;
        o->SetPosition(row.distance, 0.0, 0.0);
        o->Build(scene_);
        EXPECT_EQ(nearby == o, row.nearby);
        EXPECT_EQ(o->stateWord & (kObjTemplate118 | kObjTemplateMissing), row.templateBits);
        delete o;
    }
}

TEST_F(WorldTest, InitAppliesTheCameraSettingsAndBuildsTheOfflineWorld) {
    static Actor* player = nullptr;
    static float follow = 0, fov = -1;
    static std::vector<UID> chairs;
    EntityShell().configValue = [](const char* key) -> const char* {
        auto it = g_config.find(key);
        return it == g_config.end() ? nullptr : it->second.c_str();
    };
    CameraLink().setFollowDistance = [](float d) { follow = d; };
    CameraLink().setHorizontalFov = [](float f) { fov = f; };
    PlayerLink().instance = [] { return player; };
    ResourceLink().addObject = [](V3DSCENE*, const UID& uid, int32_t, const char*, int32_t, const double*,
                                  float) -> WorldObject* {
        chairs.push_back(uid);
        return new WorldObject(uid, kEntityObject);
    };
    struct Row {
        const char* hfov;
        float remembered;
        float fov, follow;
    };
    const Row rows[] = {{"299", 10, -1, 50}, {"300", 2000, 300, 700}, {"900", 400, 900, 400}, {"901", 60, -1, 60}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.hfov);
        static float remembered;
        remembered = row.remembered;
        EntityShell().rememberedCamera = [](int* mode, float* d, float*, float*) {
            *mode = 1;
            *d = remembered;
        };
        g_config["hfov"] = row.hfov;
        fov = -1;
        chairs.clear();
        Actor local(UID{1, 0x100}, kEntityCharacter);
        player = &local;
        int record = 0;
        {
            GameWorld world;
            ASSERT_TRUE(world.Init(nullptr, &record));
            EXPECT_EQ(fov, row.fov);
            EXPECT_EQ(follow, row.follow);
            EXPECT_STREQ(local.name, "[offline]");
            EXPECT_EQ(chairs, (std::vector<UID>{UID{1, 10}, UID{1, 11}}));
            EXPECT_NE(world.FindObject(UID{1, 11}), nullptr);
        }
        player = nullptr;
    }
    // The scene's settings from the shell's options: letterbox margins (stopped at half the 1280 x 1024 screen),
    // the occlusion test, rain drops clamped to 32, no blob shadows; the fixed distances and wind.
    EntityShell().letterboxMargins = [](int* horizontal, int* vertical) { *horizontal = 700, *vertical = 40; };
    EntityShell().occlusionEnabled = [] { return true; };
    EntityShell().rainDropCount = [] { return 40; };
    EntityShell().objectShadows = [] { return true; };
    EntityShell().viewDistancePercent = [] { return 50; };
    // A zone change: voice, area volumes and team go first, then the lists are emptied and the physics starts again
    // with the player's own.
    static std::string order;
    EntityShell().endVoiceSession = [] { order += "voice "; };
    EntityShell().resetAreaVolumes = [] { order += "areas "; };
    EntityShell().resetTeam = [] { order += "team "; };
    PlayerLink().resetState = [](Actor*) { order += "player "; };
    static int recreated;  // read by a lambda that cannot capture: set for each run (a repeated run too)
    recreated = 0;
    PlayerLink().recreatePhysics = [](Actor*) { ++recreated; };
    Actor local(UID{1, 0x100}, kEntityCharacter);
    player = &local;
    int record = 0;
    {
        GameWorld world;
        ASSERT_TRUE(world.Init(nullptr, &record));
        int horizontal = 0;
        EXPECT_EQ(V3D_GetViewMargins(world.scene, &horizontal), 40);
        EXPECT_EQ(horizontal, 640);
        EXPECT_EQ(world.scene->videoDistances2[0], 422500.0f);
        EXPECT_EQ(world.scene->videoDistances2[1], 2250000.0f);
        EXPECT_EQ(world.scene->flashDistances2[0], 722500.0f);
        float fogNear = 0, fogFar = 0;
        V3D_GetSceneFogDistances(world.scene, &fogNear, &fogFar);
        EXPECT_EQ(fogNear, 175000.0f);
        EXPECT_EQ(fogFar, 400000.0f);
        float wind[3];
        EXPECT_EQ(V3D_GetSceneWind(wind, world.scene), 1920.5f);
        EXPECT_NEAR(wind[1], -2.0f * wind[0], 1e-6f);
        EXPECT_EQ(V3D_GetSceneMaxDrops(world.scene), 15000);  // level 40 held at the top level, 32 of 32
        EXPECT_TRUE(V3D_GetSceneSwitches(world.scene) & 0x4000);
        order.clear();
        world.Reset(true);
        EXPECT_EQ(order, "voice areas team player ");
        EXPECT_EQ(world.FindObject(UID{1, 10}), nullptr);
        EXPECT_EQ(recreated, 1);
        EXPECT_TRUE(IPhysicsEngine::Instance()->IsInitialized());
    }
    player = nullptr;
    // No player or no character record: Init fails after the scene and the physics.
    GameWorld world;
    EXPECT_FALSE(world.Init(nullptr, nullptr));
}

TEST_F(WorldTest, MouseOverRangeAndGuildNameComeFromTheConfiguration) {
    static std::string guild;
    EntityShell().configValue = [](const char* key) -> const char* {
        auto it = g_config.find(key);
        return it == g_config.end() ? nullptr : it->second.c_str();
    };
    WorldUiLink().setGuild = [](const char* name, const UID&) { guild = name; };
    struct Row {
        const char* range;
        const char* guildName;
        float expectedRange;
        const char* expectedGuild;
    };
    const Row rows[] = {
        {"0", "", 2500.0f, "Guild"}, {"x", "Ironhands", 2500.0f, "Ironhands"}, {"900", "", 900.0f, "Guild"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.range);
        g_mouseOverRange = 2500.0f;
        g_config["MouseOverRange"] = row.range;
        g_config["Guild Name"] = row.guildName;
        GameWorld world;
        EXPECT_EQ(g_mouseOverRange, row.expectedRange);
        EXPECT_EQ(guild, row.expectedGuild);
    }
    g_mouseOverRange = 2500.0f;
}

TEST_F(WorldTest, ActorsExchangePitchAndBankAndARefusedSceneObjectIsReported) {
    ObjectModel* record = Load("crate", {});
    struct Row {
        int kind;
        float expected[3];
    };
    const Row rows[] = {
        {kEntityCharacter, {900, 30, 20}}, {kEntityVehicle, {900, 30, 20}}, {kEntityObject, {900, 20, 30}}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.kind);
        SceneInstance entity(UID{1, 2}, row.kind);
        entity.SetOrientation(0, 20, 30);
        ASSERT_TRUE(entity.AddTo3dScene(record, scene_));
        entity.SetHeading(900);
        EXPECT_EQ(entity.heading, 900.0f);
        EXPECT_EQ(entity.pitch, 20.0f);  // the stored fields are never exchanged
        float a = 0, b = 0, c = 0;
        V3D_GetObjectRotation(&a, &b, &c, entity.sceneObject);
        EXPECT_EQ(a, row.expected[0]);
        EXPECT_EQ(b, row.expected[1]);
        EXPECT_EQ(c, row.expected[2]);
        entity.SetModelRecord(nullptr);
    }
    SceneInstance lost(UID{3, 4}, kEntityObject);
    EXPECT_FALSE(lost.AddTo3dScene(record, nullptr));
    EXPECT_EQ(lost.sceneObject, nullptr);
    lost.SetPosition(1.0f, 2.0f, 3.0f);  // without a scene object only the fields change
    EXPECT_EQ(lost.Pos.y, 2.0);
}

TEST_F(WorldTest, ModelQueriesDrawDistancesSnapPointsAndProperties) {
    ObjectModel* plain = Load("plain", {});
    ObjectModel* forced = Load("forced", {{"forcerender", "1"}});
    // The unit box is 20 wide and 20 high: 37.5 x 20 = 750, raised to 10000 for kinds 1 and 2, 2500 for others.
    EXPECT_EQ(GetModelDrawDistance(plain, kEntityObject), 10000.0f);
    EXPECT_EQ(GetModelDrawDistance(plain, kEntityDisplay), 2500.0f);
    EXPECT_EQ(GetModelDrawDistance(forced, kEntityDisplay), 1e38f);

    dir_.Write("shelf.v3c", [] {
        modelwriter::ModelWriter w(6);
        w.Helpers({});
        w.Materials({"stone"});
        w.NodeChunk(objtest::BoxNode("base", "", objtest::kUnitBox, {{"exp", "3"}}));
        modelwriter::Node snap = objtest::EmptyNode("snap_a", "base", {{"snap1", "cup"}, {"snap2", "plate"}});
        snap.base[3] = 5.0f;
        w.NodeChunk(snap);
        w.NodeChunk(objtest::EmptyNode("other", "base", {{"ltflayer", "2"}}));
        w.End();
        return w.bytes();
    }());
    dir_.Write("shelf.mat", kMatSetsText);
    ObjectModel* shelf = LoadModel(nullptr, "shelf.v3c", false, false);
    ASSERT_NE(shelf, nullptr);
    records_.push_back(shelf);
    BuildSnapList(shelf);
    BuildSnapList(shelf);  // once per record
    ASSERT_EQ(shelf->snapList.size(), 1u);
    EXPECT_STREQ(shelf->snapList[0].nodeName, "snap_a");
    EXPECT_EQ(shelf->snapList[0].names, (std::vector<std::string>{"cup", "plate"}));
    EXPECT_STREQ(FindLtfLayer(shelf), "2");
    EXPECT_TRUE(SetModelNodeVisible(shelf, "other", false));
    EXPECT_EQ(FindModelNodeProperty(shelf, "ltflayer", false), nullptr);  // hidden nodes are skipped
    EXPECT_STREQ(FindModelNodeProperty(shelf, "ltflayer", true), "2");
    EXPECT_FALSE(SetModelNodeVisible(shelf, "nothing", true));

    // "exp" picks an explosion size: a single number always, a list one of its numbers.
    GameWorld world;
    for (int draw : {0, 1, 7, 1000})
        EXPECT_EQ(world.PickExplosionSize(shelf), 3) << draw;
    static int next = 0;
    GameWorld::random = [] { return next; };
    ObjectModel* bomb = Load("bomb", {{"exp", "1,22,333"}});
    struct Row {
        int draw, expected;
    };
    // Length 8: the draw modulo 8, two characters back (never before 0), then the number after the next comma.
    const Row rows[] = {{0, 22}, {3, 22}, {4, 333}, {6, 333}, {7, 1}, {9, 22}};
    for (const Row& row : rows) {
        next = row.draw;
        EXPECT_EQ(world.PickExplosionSize(bomb), row.expected) << row.draw;
    }
    GameWorld::random = [] { return std::rand(); };
    EXPECT_EQ(world.PickExplosionSize(plain), 0);
}

// Door states of 200 far levels of 300 doors each: the records stay within their cap, the ones changed longest ago
// dropped first (a door changed again counts as new), with one log line.
TEST_F(WorldTest, PendingDoorStatesDropTheOldestPastTheirCap) {
    GameWorld world;
    os::TempDir logDir("doorlog");
    const int previous = LogGetLevel();
    LogSetLevel(12);
    LogOpenFile((logDir.path() + "/log.txt").c_str());
    world.AddPendingDoorState(UID{1, 9}, 7, 0);
    for (uint32_t level = 2; level < 202; ++level) {
        for (uint16_t door = 0; door < 300; ++door)
            world.AddPendingDoorState(UID{level, 9}, door, int32_t(level));
        world.AddPendingDoorState(UID{1, 9}, 7, int32_t(level));  // toggled again with every level
    }
    LogCloseFile();
    LogSetLevel(previous);
    ASSERT_EQ(world.pendingDoorStates.size(), GameWorld::kMaxPendingDoorStates);
    EXPECT_EQ(world.pendingDoorAges.size(), GameWorld::kMaxPendingDoorStates);
    EXPECT_EQ(world.pendingDoorStates.count({UID{2, 9}, 0}), 0u) << "the oldest went first";
    EXPECT_EQ(world.pendingDoorStates.count({UID{147, 9}, 0}), 0u);
    EXPECT_EQ(world.pendingDoorStates.at({UID{201, 9}, 299}).state, 201);
    EXPECT_EQ(world.pendingDoorStates.at({UID{1, 9}, 7}).state, 201) << "changed last, kept";
    // 60,001 records made; the newest 16,384 kept: door 7 of level 1, then level 201's doors back to level 147's
    // door 117 (54 whole levels and 183 doors).
    EXPECT_EQ(world.pendingDoorStates.count({UID{147, 9}, 117}), 1u);
    EXPECT_EQ(world.pendingDoorStates.count({UID{147, 9}, 116}), 0u);
    const std::string log = logDir.Read("log.txt");
    size_t lines = 0;
    for (size_t at = log.find("Pending door states full"); at != std::string::npos;
         at = log.find("Pending door states full", at + 1))
        ++lines;
    EXPECT_EQ(lines, 1u) << log;
}

TEST_F(WorldTest, FixedCamerasPendingDoorsLookupsAndEvents) {
    static bool orthographic = false;
    static float width = 0;
    CameraLink().useFixed = [](bool ortho, float w, float, float, const double*, float, float) {
        orthographic = ortho;
        width = w;
    };
    GameWorld world;
    SetGameWorld(&world);
    world.scene = scene_;
    const double at[3] = {1, 2, 3};
    const float angles[3] = {100, 200, 0};
    world.AddFixedCamera("harbour_iso", at, angles);
    world.AddFixedCamera("gate", at, angles);
    world.UseFixedCamera(world.FindFixedCamera("HARBOUR_ISO"));
    EXPECT_TRUE(orthographic);
    EXPECT_EQ(width, 5000.0f);
    world.UseFixedCamera(world.FindFixedCamera("gate"));
    EXPECT_FALSE(orthographic);
    EXPECT_FLOAT_EQ(width, 421.8449f);

    // Door states that came before their object wait for it; a record for another door stays.
    ObjectModel* record = Load("hatch", {});
    WorldObject* hatch = Object(record, 9);
    hatch->doorId = 4;
    world.AddPendingDoorState(UID{9, 5}, 4, 1);
    world.AddPendingDoorState(UID{9, 5}, 5, 1);
    world.AddPendingDoorState(UID{8, 5}, 4, 1);
    hatch->Build(scene_);
    world.objects.Add(hatch);
    world.ApplyPendingDoorStates(hatch);
    EXPECT_EQ(hatch->stateWord & kObjStateOn, kObjStateOn);
    EXPECT_EQ(world.pendingDoorStates.size(), 2u);
    // One record per (object, door) with the latest state: a door toggled 5,000 times, 200 messages of 300 doors.
    for (int i = 0; i < 5000; ++i)
        world.AddPendingDoorState(UID{7, 5}, 9, i & 1);
    EXPECT_EQ(world.pendingDoorStates.size(), 3u);
    EXPECT_EQ(world.pendingDoorStates.at({UID{7, 5}, 9}).state, 1);
    for (int message = 0; message < 200; ++message)
        for (uint16_t door = 0; door < 300; ++door)
            world.AddPendingDoorState(UID{6, 5}, door, message);
    EXPECT_EQ(world.pendingDoorStates.size(), 303u);
    EXPECT_EQ(world.pendingDoorStates.at({UID{6, 5}, 299}).state, 199);

    // Lookups through the world pointer.
    EXPECT_EQ(GetSceneInstance(UID_OBJECT, UID{9, 5}), hatch);
    EXPECT_EQ(GetSceneInstance(UID_OBJECT, UID{}), nullptr);
    EXPECT_EQ(GetSceneInstance(2, UID{9, 5}), nullptr);
    hatch->SetPosition(4.0, 5.0, 6.0);
    double where[3];
    GetPositionForUID(UID_OBJECT, UID{9, 5}, where);
    EXPECT_EQ(where[1], 5.0);
    GetPositionForUID(UID_CHARACTER, UID{9, 5}, where);
    EXPECT_EQ(where[1], 0.0);

    // Only the world's "scene object ready" loads the owner's level map, and only for an interior.
    static int maps;  // read by a lambda that cannot capture: set for each run (a repeated run too)
    maps = 0;
    ResourceLink().loadLevelMap = [](SceneInstance*) { ++maps; };
    for (EventSource source : {EventSource::Application, EventSource::World}) {
        ListenerEvent event{kListenerEventSceneObjectReady, hatch->sceneObject, source};
        EXPECT_FALSE(EventListener::Broadcast(&event));
    }
    EXPECT_EQ(maps, 0);  // a plain object has no interior level

    // Actor draw distances: the option at 0 gives every actor the unlimited distance.
    static int option;  // read by a lambda that cannot capture: set for each run (a repeated run too)
    option = 0;
    EntityShell().actorViewDistance = [] { return option; };
    auto* actor = new Actor(UID{1, 7}, kEntityCharacter);
    ASSERT_TRUE(actor->AddTo3dScene(record, scene_));
    actor->SetModelRecord(record);
    world.characters.Add(actor);
    world.characters.ApplyDrawDistances(1.0f, nullptr);
    EXPECT_EQ(V3D_GetObjectVisibleDistance(actor->sceneObject), 1e38f);
    option = 50;
    world.characters.ApplyDrawDistances(2.0f, nullptr);  // 10000 x 2 x 0.5, squared
    EXPECT_EQ(V3D_GetObjectVisibleDistance(actor->sceneObject), 1e8f);
    world.RemoveCharacter(actor);
    EXPECT_EQ(world.FindCharacter(UID{1, 7}), nullptr);

    world.Reset(false);
    EXPECT_EQ(world.FindObject(UID{9, 5}), nullptr);
    EXPECT_TRUE(world.pendingDoorStates.empty());
    EXPECT_TRUE(world.fixedCameras.empty());
    EXPECT_EQ(record->RefCount(), 1u);
    world.scene = nullptr;
}

// A character that leaves before its model loaded has no scene object whose removal could tell the others: the
// world itself takes every link to it away, from the characters and from the player.
TEST_F(WorldTest, ACharacterLeavingWithoutItsModelTakesEveryLinkToItWithIt) {
    struct LinkRow {
        const char* name;
        bool holderIsPlayer;
        bool shot;
    };
    const LinkRow rows[] = {
        {"a character's queued shot", false, true},
        {"a character's look target", false, false},
        {"the player's queued shot", true, true},
        {"the player's look target", true, false},
    };
    for (const LinkRow& r : rows) {
        SCOPED_TRACE(r.name);
        GameWorld world;
        auto* holder = new Character(UID{2, 0xA0000002u});
        auto* leaving = new Character(UID{3, 0xA0000003u});
        leaving->Pos = EntityPos{100, 0, 0};
        ASSERT_EQ(leaving->sceneObject, nullptr);
        if (r.holderIsPlayer) {
            holder->localPlayer = true;
            g_worldPlayer = holder;
            PlayerLink().instance = [] { return g_worldPlayer; };
        } else {
            world.characters.Add(holder);
        }
        world.characters.Add(leaving);
        if (r.shot)
            holder->QueueShot(255, leaving, true, true);
        else
            holder->SetLookTarget(leaving);
        world.RemoveCharacter(leaving);
        EXPECT_EQ(holder->shotTarget, nullptr);
        EXPECT_EQ(holder->GetLookTarget(), nullptr);
        // The holder's next frame reads nothing of the freed character.
        holder->FireShot(255, 0xffff, false, false);
        const double camera[3] = {0, 0, 0};
        holder->faceControls.owner = holder;
        holder->faceControls.UpdateLookAt(camera, 1e12, 0.1f);
        if (r.holderIsPlayer) {
            delete holder;
            g_worldPlayer = nullptr;
        }
    }
}

TEST_F(WorldTest, SpawnedModelsArePlacedAndFreedWithTheObjectList) {
    static ObjectModel* shell = nullptr;
    shell = Load("shell", {{"exp", "4"}});
    ResourceLink().modelById = [](int32_t id) { return id == 77 ? shell : nullptr; };
    GameWorld world;
    world.scene = scene_;
    world.listsMade = true;
    const double start[3] = {100, 0, 0};
    const double velocity[3] = {0, 10, 0};
    SpawnRequest unknown;
    unknown.modelId = 5;
    unknown.position = start;
    unknown.velocity = velocity;
    EXPECT_EQ(world.SpawnEffectModel(unknown), nullptr);  // "Object Model NOT Found!"
    SpawnRequest shot = unknown;
    shot.modelId = 77;
    shot.options = 1;
    SpawnedModel* projectile = world.SpawnProjectileModel(shot);
    ASSERT_NE(projectile, nullptr);
    EXPECT_EQ(projectile->position[1], 20.0);  // moved along the flight by the model's x extent
    EXPECT_EQ(projectile->probeLength, 10.0f);
    EXPECT_EQ(projectile->explosionSize, 4);
    EXPECT_NE(projectile->sceneObject->flags & V3D_OBJF_FORCE_EFFECTS, 0u);
    SpawnRequest puff = shot;
    puff.velocity = nullptr;
    puff.lifetime = 2.5f;
    SpawnedModel* effect = world.SpawnEffectModel(puff);
    ASSERT_NE(effect, nullptr);
    EXPECT_FALSE(effect->moving);
    EXPECT_EQ(effect->explosionSize, 0);  // no end position: no explosion
    EXPECT_NE(effect->sceneObject->flags & V3D_OBJF_NO_SCREEN_PICK, 0u);
    EXPECT_EQ(world.effectModels.size(), 1u);
    EXPECT_EQ(world.projectileModels.size(), 1u);
    world.ResetObjectList();
    EXPECT_TRUE(world.effectModels.empty());
    EXPECT_TRUE(world.projectileModels.empty());
    world.scene = nullptr;
}

TEST_F(WorldTest, InitStopsWhenTheSceneOrThePhysicsCannotBeMade) {
    static Actor local(UID{1, 0x100}, kEntityCharacter);
    PlayerLink().instance = [] { return &local; };
    int record = 0;
    GameWorld world;
    const V3DMallocFn saved = V3D_MallocHook;
    V3D_MallocHook = [](size_t) -> void* { return nullptr; };
    const bool made = world.Init(nullptr, &record);
    V3D_MallocHook = saved;
    EXPECT_FALSE(made);
    EXPECT_EQ(world.scene, nullptr);
    EXPECT_FALSE(IPhysicsEngine::Instance()->IsInitialized());  // stopped before the physics
    IPhysicsEngine::Instance()->Shutdown();                     // the probe made an engine object

    // A physics runtime that cannot be made stops Init after the scene; the world still goes away whole.
    ASSERT_TRUE(nx::SelectBackend("record"));
    nx::record::Reset();
    nx::record::RefuseCalls("CreatePhysicsSDK", 1);
    {
        GameWorld refused;
        EXPECT_FALSE(refused.Init(nullptr, &record));
        EXPECT_NE(refused.scene, nullptr);
        EXPECT_FALSE(IPhysicsEngine::Instance()->IsInitialized());
        EXPECT_EQ(local.name, nullptr);  // the player was not set up
    }
    nx::record::Reset();
    ASSERT_TRUE(nx::SelectBackend("bullet"));
    IPhysicsEngine::Instance()->Shutdown();
}

namespace {

// What the sign renderer was asked to draw, and on which surface.
std::vector<std::string> g_signTexts;
V3DTEXTURE* g_signTarget = nullptr;

// Whether any texel of the texture's level 0 (32-bit) differs from the value.
bool AnyTexelOtherThan(V3DTEXTURE* texture, uint32_t value) {
    void* bits = nullptr;
    int pitch = 0;
    if (!V3D_LockTextureRead(texture, 0, 0, &bits, &pitch))
        return false;
    bool found = false;
    for (int y = 0; y < texture->height && !found; ++y)
        for (int x = 0; x < texture->width && !found; ++x) {
            uint32_t v;
            std::memcpy(&v, static_cast<uint8_t*>(bits) + y * pitch + x * 4, 4);
            found = v != value;
        }
    V3D_UnlockTexture(texture, 0, 0);
    return found;
}

}  // namespace

// A text object's text is drawn by the sign renderer onto the object's own surface for the "textarea" texture (the
// shared one stays as it was), shown through the draw callback while the object draws; a light key or a model
// without the material gives no sign.
TEST_F(WorldTest, SignTextIsPaintedOnTheObjectsOwnSurface) {
    g_signTexts.clear();
    ResourceLink().renderSignText = [](V3DTEXTURE* texture, const char* markup) {
        g_signTexts.push_back(markup);
        g_signTarget = texture;
        return true;
    };
    ObjectModel* record = Load("sign", {});
    ASSERT_NE(record, nullptr);
    V3DTEXTURE* blank = V3D_NewTexture(V3D_GetFormatByCode(V3D_FMT_A8R8G8B8));
    ASSERT_TRUE(blank && V3D_CreateTextureData(blank, 32, 16, 1, 1));
    V3D_ClearTexture(blank);
    V3DMATERIAL* area = V3D_NewMaterial(blank);
    ASSERT_TRUE(V3D_MatLib_Add(record->materialLibrary, V3D_ML_MATERIALS, "textarea", area));
    const int textures = V3D_GetTextureCount();

    WorldObject* sign = Object(record, 1);
    sign->flags |= 0x100;
    sign->SetText("A");
    sign->Build(scene_);
    ASSERT_NE(sign->textSurface, nullptr);
    EXPECT_EQ(sign->textTexture, blank);
    EXPECT_EQ(sign->textSurface->width, 32);
    EXPECT_EQ(sign->textSurface->height, 16);
    EXPECT_EQ(sign->sceneObject->drawCallback, &WorldObjectDrawCallback);
    EXPECT_EQ(g_signTexts, std::vector<std::string>{"A"});
    EXPECT_EQ(g_signTarget, sign->textSurface);
    EXPECT_FALSE(AnyTexelOtherThan(blank, 0xFF000000u));
    EXPECT_EQ(V3D_GetTextureCount(), textures + 1);

    // The callback's update measures the object against its cull distance; drawing shows the text only meanwhile.
    V3DCAMERA* camera = vtest::PerspectiveCamera(1280, 1024, 900, 700, 10, 100000);
    V3D_SetCameraPositionD(camera, -300, 0, 10);
    V3D_SetCameraDirection(camera, 1, 0, 0);
    V3D_UpdateCamera(camera);
    V3D_UpdateSceneObject(sign->sceneObject);
    sign->sceneObject->cameraDistance2 = 90000.0f;
    sign->sceneObject->visibleDistance2 = 1.0e8f;
    EXPECT_EQ(WorldObjectDrawCallback(camera, sign->sceneObject, -1), 1);
    EXPECT_EQ(sign->viewDistanceSq, 90000.0f);
    EXPECT_EQ(WorldObjectDrawCallback(camera, sign->sceneObject, 1), 1);
    EXPECT_EQ(area->texture, blank);  // given back after the draw
    sign->sceneObject->visibleDistance2 = 1000.0f;
    EXPECT_EQ(WorldObjectDrawCallback(camera, sign->sceneObject, -1), 0);
    EXPECT_EQ(WorldObjectDrawCallback(camera, sign->sceneObject, 1), 0);
    V3D_DestroyCamera(camera);

    // A light key is no sign; nor is a text object whose model has no "textarea".
    ResourceLink().applyLightKey = [](const char*, V3DOBJECT*) { return true; };
    WorldObject* lamp = Object(record, 2);
    lamp->flags |= 0x100;
    lamp->SetText("flicker");
    lamp->Build(scene_);
    EXPECT_EQ(lamp->textSurface, nullptr);
    ResourceLink().applyLightKey = nullptr;
    WorldObject* plain = Object(Load("plain", {}), 3);
    plain->flags |= 0x100;
    plain->SetText("A");
    plain->Build(scene_);
    EXPECT_EQ(plain->textSurface, nullptr);
    EXPECT_EQ(plain->sceneObject->drawCallback, nullptr);

    delete sign;  // its surface goes with it
    EXPECT_EQ(V3D_GetTextureCount(), textures);
    delete lamp;
    delete plain;
    ResourceLink().renderSignText = nullptr;
}

// A Flash screen whose movie reports its end hands the object to the application's handler on every such frame;
// the first frame its movie runs again re-applies the object's state (the same trigger level), once.
TEST_F(WorldTest, AFlashScreenAppliesItsStateAgainOnceItsEndedMovieRuns) {
    static bool ended;
    static std::vector<int> triggers;
    static std::vector<V3DOBJECT*> handed;
    ended = false;
    triggers.clear();
    handed.clear();
    FlashLink().objectHasMovie = [](V3DOBJECT*) { return true; };
    FlashLink().callSetTrigger = [](V3DOBJECT*, int level) { triggers.push_back(level); };
    FlashLink().movieEnded = [](V3DOBJECT*) { return ended; };
    FlashLink().handleMovieEnded = [](V3DOBJECT* object) { handed.push_back(object); };
    WorldObject* screen = Object(Load("screen", {}), 1);
    screen->Build(scene_);
    ASSERT_NE(screen->sceneObject, nullptr);
    V3D_SetObjectDrawCallback(screen->sceneObject, WorldObjectDrawCallback);
    std::unique_ptr<V3DCAMERA, vtest::CameraDeleter> camera(vtest::PerspectiveCamera(640, 480, 900, 700, 10, 100000));
    V3D_SetCameraPositionD(camera.get(), -300, 0, 10);
    V3D_SetCameraDirection(camera.get(), 1, 0, 0);
    V3D_UpdateCamera(camera.get());
    screen->SetState(0x0301, false);
    ASSERT_EQ(triggers.size(), 1u);
    const int level = triggers[0];
    triggers.clear();
    auto frame = [&] {
        screen->sceneObject->cameraDistance2 = 250000.0f;
        screen->sceneObject->visibleDistance2 = 1.0e8f;
        WorldObjectDrawCallback(camera.get(), screen->sceneObject, -1);
    };
    struct Step {
        bool ended;
        size_t handedSoFar;
        std::vector<int> triggersSoFar;
    };
    const Step steps[] = {
        {false, 0, {}},       // running, nothing pending
        {true, 1, {}},        // ended: handed over, the state waits
        {true, 2, {}},        // still ended: handed again
        {false, 2, {level}},  // runs again: the state once more
        {false, 2, {level}},  // and only once
    };
    for (size_t i = 0; i < std::size(steps); ++i) {
        SCOPED_TRACE(i);
        ended = steps[i].ended;
        frame();
        EXPECT_EQ(handed.size(), steps[i].handedSoFar);
        EXPECT_EQ(triggers, steps[i].triggersSoFar);
    }
    EXPECT_EQ(handed.back(), screen->sceneObject);

    // Without the application's handler the ended movie's state still waits for the movie to run again.
    FlashLink().handleMovieEnded = nullptr;
    triggers.clear();
    ended = true;
    frame();
    EXPECT_TRUE(triggers.empty());
    ended = false;
    frame();
    EXPECT_EQ(triggers, std::vector<int>{level});
    delete screen;
    FlashLink() = FlashLinks{};
}

// An object that draws itself (a sign, a screen, a player-placed object) is posed where it stands by its own update:
// drawing and the screen pick read the instance's stored pose, which the scene leaves to such owners. Moved, the
// stored pose follows it.
TEST_F(WorldTest, ASelfDrawingObjectIsPosedWhereItStands) {
    WorldObject* crate = Object(Load("crate", {}), 1);
    crate->Build(scene_);
    ASSERT_NE(crate->sceneObject, nullptr);
    V3D_SetObjectDrawCallback(crate->sceneObject, WorldObjectDrawCallback);
    std::unique_ptr<V3DCAMERA, vtest::CameraDeleter> camera(vtest::PerspectiveCamera(640, 480, 900, 700, 10, 100000));
    V3D_SetCameraPositionD(camera.get(), -300, 0, 10);
    V3D_SetCameraDirection(camera.get(), 1, 0, 0);
    V3D_UpdateCamera(camera.get());
    V3DINSTANCE* instance = crate->sceneObject->instance;
    V3DNODE* base = V3D_FindNode("base", crate->sceneObject->model);
    ASSERT_NE(base, nullptr);
    const double spots[2][3] = {{200, 60, 5}, {180, -60, 0}};
    for (const auto& spot : spots) {
        crate->SetPosition(spot);
        crate->sceneObject->cameraDistance2 = 250000.0f;
        crate->sceneObject->visibleDistance2 = 1.0e8f;
        EXPECT_EQ(WorldObjectDrawCallback(camera.get(), crate->sceneObject, -1), 1);
        // The pose as drawing reads it, relative to a camera at the origin.
        const double origin[3] = {0, 0, 0};
        V3D_RestoreInstanceTransforms(instance, origin);
        EXPECT_NEAR(base->worldMatrix.m[3], spot[0], 0.01);
        EXPECT_NEAR(base->worldMatrix.m[7], spot[1], 0.01);
        EXPECT_NEAR(base->worldMatrix.m[11], spot[2], 0.01);
    }
    delete crate;
}

// A screen whose library has a video stream draws itself and plays the video within 600 units, pausing it beyond.
TEST_F(WorldTest, VideoScreensPlayWithinSixHundredUnits) {
    static std::vector<std::string> calls;
    calls.clear();
    V3DVIDEOCONTROL control{};
    control.play = [](void*) { calls.push_back("play"); };
    control.pause = [](void*) { calls.push_back("pause"); };
    V3D_SetVideoControl(&control);
    ObjectModel* record = Load("screen", {});
    ASSERT_NE(record, nullptr);
    static int video = 0;
    V3DLIST*& streams = record->materialLibrary->streams;  // as a STREAM block of the library text leaves it
    if (!streams)
        streams = V3D_ListCreate();
    ASSERT_NE(V3D_ListAddTail(streams, "news", 0, &video), nullptr);
    WorldObject* screen = Object(record, 1);
    screen->Build(scene_);
    ASSERT_EQ(screen->sceneObject->drawCallback, &WorldObjectDrawCallback);
    calls.clear();  // the material set chosen at the build starts it too
    screen->sceneObject->visibleDistance2 = 1.0e8f;
    for (float distance : {601.0f, 599.0f}) {
        screen->sceneObject->cameraDistance2 = distance * distance;
        WorldObjectDrawCallback(nullptr, screen->sceneObject, -1);
    }
    EXPECT_EQ(calls, (std::vector<std::string>{"pause", "play"}));
    // Out of view and 1000 units or more away: no update at all.
    screen->sceneObject->cameraDistance2 = 1.0e6f;
    WorldObjectDrawCallback(nullptr, screen->sceneObject, -1);
    EXPECT_EQ(calls.size(), 2u);
    V3D_ListRemoveData(streams, &video);
    delete screen;
    V3D_SetVideoControl(nullptr);
}
