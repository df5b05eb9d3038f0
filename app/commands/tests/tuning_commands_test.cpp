// The tuning and script command handlers against the landed owners: their replies and parsing by table, the car
// commands on foot, the aim fractions and camera offsets, the weapon recoil, and the script host's commands on
// scripts written into a temp folder.
#include <gtest/gtest.h>

#include <lua.hpp>

#include <string>
#include <vector>

#include "app/commands/commands_local.h"
#include "core/file_layer.h"
#include "core/game_clock.h"
#include "game/entities/animation_controller.h"
#include "game/entities/character.h"
#include "game/entities/entity_links.h"
#include "game/entities/weapon_type.h"
#include "game/player/camera/camera_facade.h"
#include "game/player/camera/shoulder_camera.h"
#include "game/player/movement_sync.h"
#include "game/player/vehicles/vehicle_actor.h"
#include "game/player/vehicles/vehicle_collidable.h"
#include "game/player/vehicles/vehicle_def.h"
#include "game/player/vehicles/vehicle_sync.h"
#include "physics/engine/collision_groups.h"
#include "physics/engine/physics_engine.h"
#include "physics/engine/physics_objects.h"
#include "platform/os/temp_dir.h"
#include "script/script_mgr.h"
#include "sound/sound.h"
#include "sound/sound_mgr.h"
#include "tools/test_rows.h"
#include "ui/chat/tests/chat_fixture.h"
#include "ui/ui_manager.h"

namespace {

Actor* g_player = nullptr;

class TuningCommandsTest : public chattest::ChatTest {
protected:
    void SetUp() override {
        ChatTest::SetUp();
        MakeChat();
        window_ = Window(0);
        PlayerLink().instance = [] { return g_player; };
    }
    void TearDown() override {
        PlayerLink() = PlayerLinks{};
        delete g_player;
        g_player = nullptr;
        velmora::camera::Shoulder() = velmora::camera::ShoulderTunables{};
        Predictor() = PredictorState{};
        VehicleSync::SetShowPredictor(0);
        ChatTest::TearDown();
    }
    // Runs a command's handler as the dispatcher would; the lines it added to the window, one per line.
    std::string Run(const char* name, const char* args) {
        zxcmd::CommandHandler handler = zxcmd::FindCommandHandler(name);
        EXPECT_NE(handler, nullptr) << name;
        const std::string before = window_->ViewText();
        if (handler)
            handler(chat, window_, args, 0);
        const std::string after = window_->ViewText();
        return after.size() >= before.size() ? after.substr(before.size()) : after;
    }

    ChatWnd* window_ = nullptr;
};

struct ReplyRow {
    const char* name;
    const char* args;
    const char* reply;  // every line the command added, each ended by a line break
};

TEST_F(TuningCommandsTest, RepliesAndParsing) {
    g_player = new Character(UID{7, 0});
    Sound_SetCacheAll(0);
    Sound_SetStreamCache(0);
    const ReplyRow rows[] = {
        // On foot the car commands say nothing (only the predictor display is the player's own).
        {"cardamper", "2", ""},
        {"cargravity", "5", ""},
        {"carspring", "2.7", ""},
        {"carmasscenter", "1 2 3", ""},
        {"carmaxspeed", "80", ""},
        {"carparticles", "", ""},
        {"carsteering", "30", ""},
        {"carmousesteer", "1 2 3", ""},
        {"carshowpredictor", "2", "carshowpredictor = 2\n"},
        {"carshowpredictor", "7", "carshowpredictor = 7\n"},
        // Predictor: the words in order, "play" found inside "replay", the speed after it (1 for none).
        {"showpredictor", "3", "showpredictor = 3\n"},
        {"newpredictor", "5", "newpredictor = 1\n"},
        {"newpredictor", "", "newpredictor = 0\n"},
        {"precord", "replay 2", "play 2.000000\n"},
        {"precord", "play", "play 1.000000\n"},
        {"precord", "stop record", "stop\n"},
        {"precord", "record", "record\n"},
        {"precord", "nothing", ""},
        {"tracefilter", "", "--- Trace Filters ---\n"},
        {"tracefilter", "x", ""},
        // Sound settings: the two cache lines, the cache time.
        {"setcache", "1", "Caching Only Ambient\nStream Cache is On\n"},
        {"setcacheall", "1", "Caching All Sounds\nStream Cache is On\n"},
        {"setcache", "0", "Caching All Sounds\nStream Cache is Off\n"},
        {"setcacheall", "", "Caching All Sounds\nStream Cache is Off\n"},
        {"cachetime", "45", "Cache Seconds:45\n"},
        {"cachetime", "", "Cache Seconds:45\n"},
        // Camera and weapon: replies only without an argument; the angle fraction is held to 0..1.
        {"aim_lr", "1.5", ""},
        {"aim_lr", "", "Aim L/R: 1.0000\n"},
        {"aim_ud", "-2", ""},
        {"aim_ud", "", "Aim U/D: 0.0000\n"},
        {"gow_off_up", "12.5", ""},
        {"gow_off_up", "", "GOW Offset Up/Down: 12.50\n"},
        {"gow_off_rt", "", "GOW Offset Right/Left: 30.00\n"},
        {"gow_shoulder_off_up", "", "GOW Shoulder Offset Up/Dow: -15.00\n"},
        {"gow_shoulder_off_rt", "-4", ""},
        {"gow_shoulder_off_rt", "", "GOW Shoulder Offset Right/Left: -4.00\n"},
        {"gow_angle_percent", "3", ""},
        {"gow_angle_percent", "", "GOW Angle Percentage: 1.00\n"},
        // The tracer speed only above 0.
        {"tracerspeed", "20000", "tracerspeed = 20000.00\n"},
        {"tracerspeed", "-5", "tracerspeed = 20000.00\n"},
        // Physics: the time scale read back; 0 changes nothing.
        {"physicstimescale", "0.5", "physicstimescale = 0.50\n"},
        {"physicstimescale", "0", "physicstimescale = 0.50\n"},
    };
    for (const ReplyRow& row : rows)
        EXPECT_EQ(Run(row.name, row.args), row.reply) << row.name << " " << row.args;
    EXPECT_EQ(VehicleSync::GetShowPredictor(), 0);  // 7 is none of 1-3
    EXPECT_TRUE(Predictor().recording);
    EXPECT_EQ(velmora::camera::Shoulder().anglePercent, 1.0f);
    IPhysicsEngine::Instance()->SetTimeScale(1.0f);
    DefaultTracerSpeed() = 15000.0f;
}

// A physics vehicle that keeps its wheels' suspension values and its dust switch.
class WheelsVehicle final : public IPhysicsVehicleInstance {
public:
    WheelsVehicle() : IPhysicsVehicleInstance(kVehicle) {}
    void OnTrigger(IPhysicsCollidable*) override {}
    void GetGlobalPose(float pose[16]) override { std::fill(pose, pose + 16, 0.0f); }
    bool AddToScene(CreationRecord*) override { return true; }
    void Update(float, bool) override {}
    float GetSuspensionDamper(int32_t wheel) const override { return damper[wheel]; }
    void SetSuspensionDamper(int32_t wheel, float value) override { damper[wheel] = value; }
    float GetSuspensionSpring(int32_t wheel) const override { return spring[wheel]; }
    void SetSuspensionSpring(int32_t wheel, float value) override { spring[wheel] = value; }
    void SetDustEnabled(bool on) override { dust = on; }
    bool IsDustEnabled() const override { return dust; }
    float damper[4] = {1, 1, 1, 1};
    float spring[4] = {1, 1, 1, 1};
    bool dust = false;
};

TEST_F(TuningCommandsTest, CarCommandsTuneTheDrivenVehicle) {
    CreateVehiclePool();
    VehicleDef def;
    WheelsVehicle body;  // outlives the vehicle, whose collidable releases it
    auto* vehicle = new VehicleActor(UID{9, 0xA0000009u}, &def);
    auto* collidable = new VehicleCollidable;
    collidable->Attach(nullptr, &def, nullptr);
    collidable->SetInstance(&body);
    vehicle->AdoptCollidable(collidable);
    auto* player = new Character(UID{7, 0});
    g_player = player;
    player->mount = vehicle;
    // Mounted but not driving: nothing.
    EXPECT_EQ(Run("cardamper", "5"), "");
    player->stance = STANCE_DRIVING;
    const ReplyRow driving[] = {
        // The damper is read as an integer, the spring as a number; wheel 0 is read back; 0 changes nothing.
        {"cardamper", "2.7", "cardamper = 2.00\n"},
        {"cardamper", "0", "cardamper = 2.00\n"},
        {"carspring", "2.7", "carspring = 2.70\n"},
        {"carparticles", "", "carparticles = 1\n"},
        {"carparticles", "", "carparticles = 0\n"},
        {"carmaxspeed", "80", "carmaxspeed = 80.00\n"},
        // The gravity value is read as an integer and stays the vehicle's; 0 changes nothing.
        {"cargravity", "", "cargravity = 0.00\n"},
        {"cargravity", "-12.5", "cargravity = -12.00\n"},
        {"cargravity", "0", "cargravity = -12.00\n"},
        // The threshold is kept whole.
        {"carmousesteer", "7.9 0.5 1.25",
         "carmousesteering fastThresold=7.000000 slowMult=0.500000 fastMult=1.250000\n"},
    };
    for (const ReplyRow& row : driving)
        EXPECT_EQ(Run(row.name, row.args), row.reply) << row.name << " " << row.args;
    for (int wheel = 0; wheel < 4; ++wheel) {
        EXPECT_EQ(body.damper[wheel], 2.0f) << wheel;
        EXPECT_FLOAT_EQ(body.spring[wheel], 2.7f) << wheel;
    }
    EXPECT_EQ(vehicle->GetGravity(), -12.0f);
    player->mount = nullptr;
    player->stance = 0;
    delete vehicle;
    DestroyVehiclePool();
}

TEST_F(TuningCommandsTest, SoundSettingsKeepTheirRanges) {
    const int previous = SoundMgr::GetOcclusionMode();
    Run("soundocclusion", "3");
    EXPECT_EQ(SoundMgr::GetOcclusionMode(), 3);
    Run("soundocclusion", "7");  // not a mode
    Run("soundocclusion", "");
    EXPECT_EQ(SoundMgr::GetOcclusionMode(), 3);
    Run("soundocclusion", "0");
    EXPECT_EQ(SoundMgr::GetOcclusionMode(), 0);
    SoundMgr::SetOcclusionMode(previous);
}

TEST_F(TuningCommandsTest, GearPitchTogglesOnlyWithAnArgument) {
    SoundMgr::SetGearPitch(false);
    const ReplyRow rows[] = {
        {"gearpitch", "", "Gear Pitch Off\n"},
        {"gearpitch", "1", "Gear Pitch On\n"},
        {"gearpitch", "  ", "Gear Pitch On\n"},
        // Any word toggles, whatever it says.
        {"gearpitch", "0", "Gear Pitch Off\n"},
        {"gearpitch", "on", "Gear Pitch On\n"},
    };
    for (const ReplyRow& row : rows)
        EXPECT_EQ(Run(row.name, row.args), row.reply) << row.name << " '" << row.args << "'";
    SoundMgr::SetGearPitch(false);
}

// The debug switches of the UI manager: the sound statistics of the debug text and the camera's debug markers,
// which reach the world's camera (the shoulder camera keeps the flag; no camera is made by the command).
TEST_F(TuningCommandsTest, DebugSwitchesReachTheDebugTextAndTheCamera) {
    UIMgr ui;
    SetTheUIMgr(&ui);
    EXPECT_EQ(velmora::camera::TheFacade(), nullptr);
    Run("dbgcamera", "1");
    EXPECT_EQ(ui.debugCamera, 1);
    EXPECT_EQ(velmora::camera::TheFacade(), nullptr);

    velmora::camera::Facade* camera = velmora::camera::Facade::Instance();
    ASSERT_TRUE(camera->SetMode(velmora::camera::CAMMODE_GOW));
    struct Row {
        const char* command;
        const char* args;
        uint8_t soundStatistics;
        uint8_t debugCamera;
    };
    const Row rows[] = {
        {"dbgcamera", "0", 0, 0},
        {"soundlist", "", 1, 0},     {"soundlist", "0", 0, 0}, {"soundlist", "7", 1, 0},
        {"dbgcamera", "", 1, 1},     {"dbgcamera", "0", 1, 0}, {"dbgcamera", "3", 1, 1},
        {"dbgcamera", "-2", 1, 0},   {"dbgcamera", "x", 1, 0}, {"soundlist", "off", 0, 0},
    };
    for (const Row& row : rows) {
        Run(row.command, row.args);
        EXPECT_EQ(ui.hud.soundStatistics, row.soundStatistics) << row.command << " '" << row.args << "'";
        EXPECT_EQ(ui.debugCamera, row.debugCamera) << row.command << " '" << row.args << "'";
        EXPECT_EQ(camera->GetDebugDraw(), row.debugCamera != 0) << row.command << " '" << row.args << "'";
    }
    delete camera;
    SetTheUIMgr(nullptr);
}

TEST_F(TuningCommandsTest, RecoilValuesSetTheRightHandAndAlwaysReply) {
    UIMgr ui;
    SetTheUIMgr(&ui);
    ui.upkeep.leftRecoil = 7;
    ui.upkeep.leftResist = 9;
    EXPECT_EQ(Run("recoilvalues", "30 20"), "RecoilRight=30, ResistanceRight=20\n");
    EXPECT_EQ(Run("recoilvalues", "150"), "RecoilRight=30, ResistanceRight=20\n");  // one number: nothing set
    EXPECT_EQ(ui.upkeep.leftRecoil, 7.0f);
    EXPECT_EQ(ui.upkeep.leftResist, 9.0f);
    SetTheUIMgr(nullptr);
}

TEST_F(TuningCommandsTest, PhysicsFlipsTheSimulationSwitch) {
    IPhysicsEngine* engine = IPhysicsEngine::Instance();
    const bool flipped = engine->ToggleSimulation();
    engine->ToggleSimulation();
    Run("physics", "");
    // The switch now stands as one flip left it: the next flip gives the other state.
    EXPECT_EQ(engine->ToggleSimulation(), !flipped);
    engine->ToggleSimulation();
    engine->ToggleSimulation();
}

// ---- Script commands ------------------------------------------------------------------------------------------------

class ScriptCommandsTest : public TuningCommandsTest {
protected:
    void SetUp() override {
        TuningCommandsTest::SetUp();
        // The test's error line is a debug line: typed in a window that shows them.
        chattest::S().debug = true;
        chat->CreateDebugWindow();
        window_ = chat->FindDebugWindow();
        ASSERT_NE(window_, nullptr);
        VF_Init();
        VF_PushPath((dir_.path() + "/").c_str(), nullptr);
        clock_ = GameClock::Instance();
        dir_.Write("scripts/nomain.lua", "x = 1\n");
        dir_.Write("scripts/good.lua", "function Main() end\n");
        dir_.Write("scripts/waits.lua", "function Main() while not bQuit do Velmora.WaitSeconds(100) end end\n");
        dir_.Write("evil.lua", "function Main() end\n");
    }
    void TearDown() override {
        delete ScriptMgr::Existing();
        delete clock_;
        VF_ClearPaths();
        TuningCommandsTest::TearDown();
    }
    os::TempDir dir_{"zx_script_commands"};
    GameClock* clock_ = nullptr;
};

TEST_F(ScriptCommandsTest, TestReportsAMissingMainInTheWindowAndKillAsksAScriptToQuit) {
    const std::string kError = "Error running script function Main()";
    EXPECT_NE(Run("lt", "nomain").find(kError), std::string::npos);
    EXPECT_EQ(Run("lt", "good").find(kError), std::string::npos);
    // Names that would leave the scripts folder are refused before anything is read.
    for (const char* name : {"../evil", "..", ""})
        EXPECT_EQ(Run("lt", name), "") << name;
    EXPECT_EQ(ScriptMgr::Instance()->FindChunk("../evil"), nullptr);

    Run("lt", "waits");
    ScriptThread* thread = ScriptMgr::Instance()->GetThread("waits");
    ASSERT_NE(thread, nullptr);
    Run("kt", "other");  // not running: nothing
    Run("kt", "waits");
    lua_getglobal(thread->GetState(), "bQuit");
    EXPECT_TRUE(lua_toboolean(thread->GetState(), -1));
    lua_pop(thread->GetState(), 1);
    Run("lp", "3");  // accepted, no effect
}

}  // namespace
