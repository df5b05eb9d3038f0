// The local player's application wiring: the mouse entries, the loader's and the scripts' player, the physics
// tables without a physics character or terrain, the world entry's player step, and its frame, reset and
// action-key entries.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "app/action_handlers.h"
#include "app/app_services.h"
#include "app/combat_wiring.h"
#include "app/input_actions.h"
#include "app/login_hooks.h"
#include "app/owner_hooks.h"
#include "app/player_wiring.h"
#include "core/file_layer.h"
#include "core/game_clock.h"
#include "game/entities/actor.h"
#include "game/entities/actor_links.h"
#include "game/entities/entity_links.h"
#include "game/entities/game_world.h"
#include "game/entities/object_model.h"
#include "game/player/camera/camera_facade.h"
#include "game/player/player.h"
#include "game/player/player_ground.h"
#include "game/player/player_hooks.h"
#include "game/player/player_types.h"
#include "game/world/loader_hooks.h"
#include "game/world/resource.h"
#include "net/messages/lobby_session.h"
#include "platform/gfx/record/record_backend.h"
#include "platform/os/temp_dir.h"
#include "render/v3d_device.h"
#include "script/script_modules.h"
#include "tools/model_writer.h"
#include "tools/sample_data/sample_world.h"
#include "ui/item_windows.h"

namespace {

// The player and every table the player wiring fills go back to empty.
void DropPlayerAndItsTables() {
    Player::DestroyInstance();
    ScriptPlayer() = ScriptPlayerTable{};
    PlayerHook() = PlayerHooks{};
    ResetLoaderHooks();
    ResetEntityLinks();
    ResetOwnerHooks();
}

TEST(PlayerWiringTest, MouseLoaderScriptsAndPhysicsTables) {
    // The application's tables this test fills are put back as they were.
    const InputTargets input = Input();
    const ShellHooks shell = Shell();
    ResetEntityLinks();
    ResetLoaderHooks();
    PlayerHook() = PlayerHooks{};
    RegisterPlayerHooks();
    ASSERT_TRUE(Input().playerTurn && Input().playerPointer && LoaderHookTable().playerUid && ScriptPlayer().instance &&
                ScriptPlayer().disableInput && PlayerHook().mover && PlayerHook().world);

    Player* player = Player::Instance();
    UID uid{};
    ASSERT_TRUE(LoaderHookTable().playerUid(&uid));
    EXPECT_EQ(uid.low, Player::kInitialUid.low);
    EXPECT_EQ(uid.high, Player::kInitialUid.high);

    // Scripts reach the live player only; a stale pointer changes nothing.
    EXPECT_EQ(ScriptPlayer().instance(), player);
    ScriptPlayer().disableInput(player, true);
    EXPECT_EQ(player->inputDisabled, 1);
    int stale = 0;
    ScriptPlayer().disableInput(&stale, false);
    EXPECT_EQ(player->inputDisabled, 1);
    ScriptPlayer().disableInput(player, false);
    EXPECT_EQ(player->inputDisabled, 0);

    // Without a camera the mouse steers nothing.
    const float heading = player->heading;
    EXPECT_TRUE(Input().playerTurn(25.0f, 4.0f));
    EXPECT_EQ(player->input.turnAmount, 0.0f);
    EXPECT_EQ(player->heading, heading);
    Input().playerPointer(10, 10);

    // No physics character: no mover; no terrain: no ground, water or terrain extent.
    EXPECT_EQ(PlayerHook().mover(), nullptr);
    PlayerWorld* world = PlayerHook().world();
    ASSERT_NE(world, nullptr);
    const double at[3] = {100, 200, 50};
    double height = 0;
    EXPECT_FALSE(world->GroundHeight(at, &height));
    EXPECT_FALSE(world->WaterSurface(100, 200, &height));
    EXPECT_FALSE(world->InsideTerrain(100, 200));
    EXPECT_FALSE(world->RayDown(at, 1000, &height));

    DropPlayerAndItsTables();
    Input() = input;
    Shell() = shell;
}

// What the world frame, the world's reset and the action keys ask of the player: the forward key read by the frame's
// movement step, auto-run and the move rate as the action keys toggle them, a reset that drops the input and asks
// for a position report, and the object near the player.
TEST(PlayerWiringTest, TheFrameResetAndActionKeysReachThePlayer) {
    const InputTargets input = Input();
    ResetEntityLinks();
    PlayerHook() = PlayerHooks{};
    RegisterPlayerHooks();
    const PlayerLinks& link = PlayerLink();
    ASSERT_TRUE(link.movementUpdate && link.physicsUpdate && link.resetState && link.autoRun && link.setAutoRun &&
                link.moveRate && link.setMoveRate && link.movementState && link.name && link.nearbyObject);
    Player* player = Player::Instance();
    player->SetName("Ada");
    EXPECT_STREQ(link.name(), "Ada");

    // Forward held over frames past the standstill delay: the player is moving (walk, jog or run).
    static bool forward = false;
    static double nowMs = 1000;
    PlayerHook().isActionKeyDown = [](int action) { return forward && action == KEYMAP_FORWARD; };
    PlayerHook().nowMs = [] { return nowMs; };
    forward = true;
    for (int frame = 0; frame < 4; ++frame) {
        GameClock::Instance()->Update();
        nowMs += 100;
        link.movementUpdate(0.1f);
        link.physicsUpdate(0.1f);
    }
    EXPECT_GE(link.movementState(), 1);
    EXPECT_LE(link.movementState(), 3);
    forward = false;

    // Auto-run on and off; the move rate cycles walk, jog, run.
    ActionAutoRun();
    EXPECT_TRUE(link.autoRun());
    ActionAutoRun();
    EXPECT_FALSE(link.autoRun());
    link.setMoveRate(0);
    for (int expected : {1, 2, 0}) {
        ActionCycleMoveRate();
        EXPECT_EQ(link.moveRate(), expected);
        EXPECT_EQ(player->speedMode, expected);
    }

    // A world reset drops the input and the next report carries the position.
    link.setAutoRun(true, true);
    player->forcePositionReport = 0;
    link.resetState(player);
    EXPECT_FALSE(link.autoRun());
    EXPECT_EQ(player->input.bits, 0u);
    EXPECT_EQ(link.movementState(), 0);
    EXPECT_EQ(player->forcePositionReport, 1);

    EXPECT_EQ(link.nearbyObject(), nullptr);

    DropPlayerAndItsTables();
    Input() = input;
}

// A forced stance change while the player is in a jump (its animation holding the stance) is kept for the landing;
// leaving a riding stance for upright goes ahead at once.
TEST(PlayerWiringTest, AStanceChangeDuringAJumpWaitsForTheLanding) {
    ResetEntityLinks();
    PlayerHook() = PlayerHooks{};
    RegisterPlayerHooks();
    struct Row {
        const char* name;
        bool jumping;
        int from, to;
        int stanceAfter, kept;
    };
    const Row rows[] = {
        {"prone in a jump", true, STANCE_UPRIGHT, STANCE_PRONE, STANCE_UPRIGHT, STANCE_PRONE},
        {"stealth in a jump", true, STANCE_UPRIGHT, STANCE_STEALTH, STANCE_UPRIGHT, STANCE_STEALTH},
        {"dismount in a jump", true, STANCE_RIDINGHORSE, STANCE_UPRIGHT, STANCE_UPRIGHT, STANCE_RIDINGHORSE},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Player::DestroyInstance();
        Player* player = Player::Instance();
        player->localPlayer = true;
        player->stance = r.from;
        player->jumpStance = r.from;
        player->animationFlags |= kAnimPlayOnce;
        if (r.jumping)
            player->jump.state = JumpController::kPastApex;
        player->SetStance(r.to, true, nullptr);
        EXPECT_EQ(player->stance, r.stanceAfter);
        EXPECT_EQ(player->jumpStance, r.kept);
    }
    DropPlayerAndItsTables();
}

// The scene is done: the configuration's fly stance, and the player placed with nothing of its last movement and the
// camera level.
TEST(PlayerWiringTest, TheSceneDonePlacingResetsThePlayersMovementAndTheCameraPitch) {
    class LevelCamera final : public PlayerCamera {
    public:
        int GetMode() override { return kFollow; }
        void SetMode(int) override {}
        void RestoreMode() override {}
        bool MouseLook() override { return false; }
        bool FirstPerson() override { return false; }
        void SetHeading(float) override {}
        void AddHeading(float) override {}
        void AddPitch(float amount) override { pitch += amount; }
        float GetPitch() override { return pitch; }
        float pitch = 0;
    };
    static LevelCamera camera;
    ResetEntityLinks();
    PlayerHook() = PlayerHooks{};
    RegisterPlayerHooks();
    ASSERT_TRUE(WorldEntry().setFlyStance && WorldEntry().placePlayer);
    PlayerHook().camera = []() -> PlayerCamera* { return &camera; };
    camera.pitch = -250;
    Player* player = Player::Instance();
    WorldEntry().setFlyStance();
    EXPECT_EQ(player->stance, STANCE_FLY);
    player->jump.state = JumpController::kPastApex;
    player->playerVelocity[0] = player->playerVelocity[2] = 300;
    player->input.autorun = true;
    player->forcePositionReport = 0;
    WorldEntry().placePlayer();
    EXPECT_FALSE(player->IsJumping());
    EXPECT_EQ(player->playerVelocity[0], 0);
    EXPECT_EQ(player->playerVelocity[2], 0);
    EXPECT_FALSE(player->input.autorun);
    EXPECT_EQ(player->forcePositionReport, 1);
    EXPECT_EQ(camera.pitch, 0);
    WorldEntry().setFlyStance = nullptr;
    WorldEntry().placePlayer = nullptr;
    DropPlayerAndItsTables();
}

// The frame tick's per-frame step keeps the player current when the world frame did not update it, and leaves a
// player that the world frame already updated in this frame alone.
TEST(PlayerWiringTest, TheWorldsPerFrameStepUpdatesThePlayerOnceAFrame) {
    ResetEntityLinks();
    PlayerHook() = PlayerHooks{};
    RegisterPlayerHooks();
    ASSERT_TRUE(World().perFrame);
    Player* player = Player::Instance();
    GameClock::Instance()->Update();
    // A frame of no time stops the player: its update ran.
    player->playerVelocity[0] = 40;
    World().perFrame(0.0f);
    EXPECT_EQ(player->playerVelocity[0], 0);
    // The same frame again: the update does not run twice.
    player->playerVelocity[0] = 40;
    World().perFrame(0.0f);
    EXPECT_EQ(player->playerVelocity[0], 40);
    // Once the world frame's movement step has run in a new frame, the per-frame step adds nothing.
    GameClock::Instance()->Update();
    PlayerLink().movementUpdate(0.0f);
    player->playerVelocity[0] = 40;
    World().perFrame(0.0f);
    EXPECT_EQ(player->playerVelocity[0], 40);
    DropPlayerAndItsTables();
}

// The world entry's player step: the character record's model from the asset cache's actor definitions, its name and
// its skeleton's set; a record naming no known model leaves the player as it was and the entry goes on.
TEST(PlayerWiringTest, TheLocalEntryTakesTheRecordsModelAndName) {
    gfx::record::Reset();
    ASSERT_EQ(V3D_Init(), 0);
    ASSERT_EQ(V3D_CreateContext(0, 77, 800, 600, 22, 0, 75, 60, 0), 0);
    os::TempDir dir("zx_player_entry");
    const float lo[3] = {-30, -20, 0}, hi[3] = {30, 20, 180};
    modelwriter::ModelWriter w(6);
    w.Helpers({});
    w.Materials({"skin"});
    w.NodeChunk(sample_data::BoxNode("base", "", lo, hi));
    w.BoundsChunk(lo, hi);
    w.End();
    dir.Write("body.v3c", std::string(w.bytes().begin(), w.bytes().end()));
    dir.Write("body.mat", "MATERIAL skin {\n  DIFFUSE (0.8,0.1,0.1)\n}\n");
    VF_PushPath((dir.path() + "/").c_str(), nullptr);
    ObjectDef def;
    std::snprintf(def.type, sizeof def.type, "hmm");
    std::snprintf(def.model, sizeof def.model, "body");
    std::snprintf(def.fileName, sizeof def.fileName, "body.v3c");
    Resource::Instance()->actorDefs.emplace(1, def);
    ResetEntityLinks();
    RegisterPlayerHooks();
    ASSERT_NE(PlayerLink().setupLocal, nullptr);

    Player* player = Player::Instance();
    CharacterSlotRecord record;
    record.characterId = 1;
    std::snprintf(record.name, sizeof record.name, "Ada");
    ASSERT_TRUE(PlayerLink().setupLocal(player, &record, nullptr));
    ASSERT_NE(player->model, nullptr);
    EXPECT_STREQ(player->name, "Ada");
    EXPECT_EQ(player->modelId, 1);
    EXPECT_STREQ(player->animationSetName, "hmm");
    ObjectModel* model = player->model;

    record.characterId = 99;
    std::snprintf(record.name, sizeof record.name, "Nobody");
    EXPECT_TRUE(PlayerLink().setupLocal(player, &record, nullptr));
    EXPECT_EQ(player->model, model);
    EXPECT_STREQ(player->name, "Ada");

    Player::DestroyInstance();
    Resource::DeleteInstance();
    VF_PopPath();
    PlayerHook() = PlayerHooks{};
    ScriptPlayer() = ScriptPlayerTable{};
    ResetLoaderHooks();
    ResetEntityLinks();
    ResetOwnerHooks();
    V3D_Shutdown();
}

TEST(PlayerWiringTest, TheOfflinePlayerWearsItsThreeItems) {
    ResetEntityLinks();
    RegisterPlayerHooks();
    ASSERT_NE(PlayerLink().setupOffline, nullptr);
    static std::vector<std::pair<int32_t, int32_t>> asked;
    asked.clear();
    ResourceLink().addBolton = [](Actor*, int32_t slot, int32_t model) { asked.emplace_back(slot, model); };
    const double position[3] = {520158.0, 512572.0, 100.0};
    PlayerLink().setupOffline(Player::Instance(), position, 3590.0f);
    const std::vector<std::pair<int32_t, int32_t>> expected = {{6, 1739}, {17, 1201}, {27, 140}};
    EXPECT_EQ(asked, expected);
    PlayerLink().setupOffline(nullptr, position, 3590.0f);
    EXPECT_EQ(asked.size(), 3u);
    DropPlayerAndItsTables();
}

}  // namespace

// The server's wield and holster answers reach the character in their slot, or the player for -1; an unknown slot
// reaches nobody.
namespace {
std::vector<std::pair<int, int>> g_holds;
class HoldingActor : public Actor {
public:
    explicit HoldingActor(const UID& uid) : Actor(uid, kEntityCharacter, true) {}
    void UpdateWeaponHold(int slot, int value) override { g_holds.emplace_back(slot, value); }
};
}  // namespace

TEST(CombatWiringTest, WieldAnswersDrawOrHolsterOnTheCharacterInTheSlot) {
    GameWorld world;
    SetGameWorld(&world);
    RegisterCombatHooks();
    ASSERT_NE(ItemWindows().wieldSlot, nullptr);
    auto* ranger = new HoldingActor(UID{703, 0xA0000001u});
    ranger->slot = 43;
    world.characters.Add(ranger);
    g_holds.clear();
    ItemWindows().wieldSlot(43, 21, true);
    ItemWindows().wieldSlot(43, 27, false);
    ItemWindows().wieldSlot(44, 21, true);
    EXPECT_EQ(g_holds, (std::vector<std::pair<int, int>>{{21, 1}, {27, 0}}));
    world.RemoveCharacter(ranger);
    SetGameWorld(nullptr);
    ResetItemWindows();
}

// The aim key switches combat mode, but not while the camera's lock flag is set: then it leaves the mode alone and
// says nothing.
TEST(CombatWiringTest, TheAimKeyLeavesCombatModeAloneWhileTheCameraIsLocked) {
    ActionHandlers handlers{};
    AddCombatActionHandlers(handlers);
    ASSERT_NE(handlers.ActionToggleAim, nullptr);
    static std::vector<std::string> lines;
    lines.clear();
    ActorLink().addChatMessage = [](const char*, const char* text, int, int) { lines.push_back(text); };
    velmora::camera::Facade camera;
    Player* player = Player::Instance();
    ASSERT_TRUE(player->IsAlive());
    camera.SetLocked(true);
    handlers.ActionToggleAim();
    EXPECT_EQ(player->combatMode, 0);
    camera.SetLocked(false);
    handlers.ActionToggleAim();
    EXPECT_EQ(player->combatMode, 1);
    camera.SetLocked(true);
    handlers.ActionToggleAim();
    EXPECT_EQ(player->combatMode, 1);
    EXPECT_TRUE(lines.empty());
    DropPlayerAndItsTables();
}
