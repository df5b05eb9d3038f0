// The game message handler over the application's ports and the owners that exist: the login flow's
// state and flags, the world core's registries, the physics engine's scenes and the script host.
#include <gtest/gtest.h>

#include <lua.hpp>

#include <memory>
#include <string>
#include <vector>

#include "app/app_object.h"
#include "app/app_services.h"
#include "app/game_ports.h"
#include "app/login_flow.h"
#include "app/settings.h"
#include "app/sound_system.h"
#include "app/startup.h"
#include "core/file_layer.h"
#include "core/game_clock.h"
#include "game/entities/actor.h"
#include "game/entities/actor_links.h"
#include "game/entities/entity_links.h"
#include "game/entities/game_world.h"
#include "game/entities/world_object.h"
#include "game/world/areas/area_info.h"
#include "game/player/actor_movement.h"
#include "game/player/player.h"
#include "game/world/resource.h"
#include "game/world/resource_mgr.h"
#include "gui/desktop.h"
#include "gui/glyph.h"
#include "gui/glyph_class.h"
#include "gui/widgets/widget_classes.h"
#include "net/messages/game_handler.h"
#include "net/messages/tests/game_recorder.h"
#include "net/packet_buffer.h"
#include "net/net_manager.h"
#include "physics/engine/physics_engine.h"
#include "physics/scene/install_physics_scenes.h"
#include "platform/audio/record/record_backend.h"
#include "platform/os/open_url.h"
#include "platform/os/temp_dir.h"
#include "script/script_mgr.h"
#include "sound/sound.h"
#include "sound/sound_program.h"
#include "tools/sound_program_writer.h"
#include "tools/test_server.h"
#include "ui/ui_manager.h"

namespace {

using zxtest::MessageBuilder;

constexpr uint32_t kPlayerLow = 5;
constexpr uint32_t kPlayerHigh = 0xA0000001u;

class ChatRecorder final : public IGameChat {
public:
    void AddMessage(const char* sender, const char* text, int kind, char channel, const GameUid&, uint8_t) override {
        lines.push_back(std::string(sender) + ": " + text + " (" + std::to_string(kind) + channel + ")");
    }
    void SetChannelFlag(int, bool) override {}
    void SetChannelJoined(int, bool) override {}
    std::vector<std::string> lines;
};

Actor& Player() {
    static Actor local(UID{kPlayerLow, kPlayerHigh}, kEntityCharacter);
    return local;
}

// One character entry of the character message (no appearance blocks, version 20, server UID).
void AddCharacter(MessageBuilder& b, uint32_t low, const char* name, uint16_t slot, int32_t x, int32_t y) {
    b.U32(low).U32(kPlayerHigh).Str(name).I32(301).I32(0).I32(0).U8(0).U8(2);
    b.I32(x).I32(y).I32(0).U16(0).U16(0).U16(0).U16(900).U16(slot).U16(0).U16(100);
    b.U16(0).I32(0).U16(0).I32(0).U16(0);
}

class GamePortsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetLoginFlow();
        previousPlayer_ = PlayerLink().instance;
        PlayerLink().instance = [] { return &Player(); };
        Player().localPlayer = true;
        Player().slot = -1;
        SetAppObject(&app);
        // The servers' characters and objects need their definitions in the asset cache.
        ObjectDef def;
        std::snprintf(def.type, sizeof def.type, "orc");
        Resource::Instance()->actorDefs.emplace(301, def);
        Resource::Instance()->objectDefs.emplace(55, def);
        ports = MakeAppGamePorts();
        ports.chat = &chat;
        ASSERT_TRUE(RegisterGamePacketHandler(ports));
        manager.SetServerDataVersion(20);
    }
    void TearDown() override {
        UnregisterGamePacketHandler();
        ResourceMgr::DeleteInstance();
        Resource::DeleteInstance();
        SetAppObject(nullptr);
        PlayerLink().instance = previousPlayer_;
        ResetLoginFlow();
        // The log made the game clock on its first line: a later program run must make its own on its time source.
        delete GameClock::Instance();
    }
    void Receive(int number, const MessageBuilder& payload) {
        ASSERT_TRUE(buffer.Load(number, payload.Data()));
        HandleGameMessage(number, &manager, &buffer);
    }

    // The warden at slot 40 through the character message; null when the world did not take it.
    Actor* AddWarden(GameWorld& world) {
        MessageBuilder chars;
        chars.F64(50.0);
        AddCharacter(chars, 700, "Warden", 40, 12100, -4400);
        Receive(2004, chars);
        return world.FindCharacterBySlot(40);
    }

    Actor* (*previousPlayer_)() = nullptr;
    AppObject app;
    ChatRecorder chat;
    GamePorts ports;
    NetManager manager{false};
    gametest::RecordingBuffer buffer;
};

TEST_F(GamePortsTest, TheServersEntryReachesTheWorldCoreAndThePhysicsScenes) {
    InstallPhysicsScenes();
    IPhysicsEngine* engine = IPhysicsEngine::Instance();
    ASSERT_TRUE(engine->Initialize(nullptr, "localhost", 10000.0f, false));
    {
        GameWorld world;
        SetGameWorld(&world);
        UIMgr* ui = new UIMgr;
        SetTheUIMgr(ui);
        LoginFlow().gameState = kGameLoadingUi;
        LoginFlow().session.requestPending = true;

        Receive(2002, MessageBuilder().I32(1).U32(kPlayerLow).U32(kPlayerHigh).I32(99));
        EXPECT_FALSE(LoginFlow().session.requestPending);
        ASSERT_EQ(buffer.Messages().size(), 1u);
        EXPECT_EQ(buffer.Messages()[0].first, 1500);

        // The first scene of the entry makes the area's physics scene around the player.
        Receive(2112, MessageBuilder().I32(12000).I32(-4500).I32(300));
        EXPECT_EQ(engine->GetSceneCount(), 1u);
        EXPECT_NE(world.physicsScene, nullptr);
        EXPECT_DOUBLE_EQ(Player().Pos.x, 1200.0);
        EXPECT_DOUBLE_EQ(Player().Pos.y, -450.0);

        MessageBuilder chars;
        chars.F64(50.0);
        AddCharacter(chars, kPlayerLow, "Self", 9, 12010, -4500);
        AddCharacter(chars, 700, "Warden", 40, 12100, -4400);
        AddCharacter(chars, 701, "Hound", 41, 11900, -4600);
        Receive(2004, chars);
        EXPECT_EQ(Player().slot, 9);
        EXPECT_DOUBLE_EQ(Player().Pos.x, 1201.0);
        EXPECT_EQ(engine->GetSceneCount(), 1u);  // the scene exists: none more
        ASSERT_EQ(world.characters.Count(), 2u);
        Actor* warden = world.FindCharacterBySlot(40);
        ASSERT_NE(warden, nullptr);
        EXPECT_STREQ(warden->name, "Warden");
        EXPECT_EQ(warden->kind, kEntityCharacter);  // a plain actor: no pinned skeleton
        EXPECT_DOUBLE_EQ(warden->Pos.x, 1210.0);
        EXPECT_DOUBLE_EQ(warden->Pos.y, -440.0);
        EXPECT_FLOAT_EQ(warden->GetHeading(), 900.0f);
        EXPECT_EQ(world.FindCharacter(UID{701, kPlayerHigh}), world.FindCharacterBySlot(41));

        Receive(2113, MessageBuilder());
        EXPECT_EQ(app.worldLoading, 1);
        EXPECT_TRUE(LoginFlow().sceneDoneStepPending);
        EXPECT_TRUE(LoginFlow().sceneDoneMessagePending);

        Receive(2031, MessageBuilder().U8(4).U32(700).U32(kPlayerHigh).Str("Warden").Str("Halt!"));
        EXPECT_EQ(chat.lines, std::vector<std::string>{"Warden: Halt! (41)"});

        Receive(2006, MessageBuilder().U16(41).U8(0));
        EXPECT_EQ(world.characters.Count(), 1u);
        EXPECT_EQ(world.FindCharacterBySlot(41), nullptr);
        ResourceMgr* loader = ResourceMgr::Existing();
        ASSERT_NE(loader, nullptr);
        EXPECT_EQ(loader->ActorsToLoad(), 2);
        EXPECT_EQ(loader->ActorsAwaitingRemoval(), 1);

        // Objects go to the loader; their removal marks the one still loading.
        MessageBuilder object;
        object.U32(900).U32(kPlayerHigh).Str("crate").I32(55).I32(0).I32(10).I32(20).I32(30);
        object.U16(0).U16(0).U16(900).U32(0).U32(0).Str("").I32(0).I32(0).I32(0).I32(0);
        Receive(2005, object);
        EXPECT_EQ(loader->ObjectsToLoad(), 1);
        Receive(2007, MessageBuilder().U32(900).U32(kPlayerHigh).U8(0));
        EXPECT_EQ(loader->ObjectsToLoad(), 1);
        loader->Reset();
        EXPECT_EQ(loader->ObjectsToLoad(), 0);
        EXPECT_EQ(loader->ActorsAwaitingRemoval(), 0);
        SetTheUIMgr(nullptr);
        delete ui;
        SetGameWorld(nullptr);
    }
    engine->Shutdown();
}

// A second exit countdown replaces the first one's leave dialog: after the server's cancel no dialog is left open.
TEST_F(GamePortsTest, ASecondExitCountdownReplacesTheLeaveDialog) {
    ASSERT_EQ(GlyphClass::RegisterAll(), 1);
    Glyph* desktop = Glyph::Create(DesktopClassId, nullptr);
    Desktop::SetCurrent(desktop);
    Glyph* const previousDesktop = Resources().desktop;
    Resources().desktop = desktop;
    ports.ui->OpenLeaveDialog("Exiting in 10 seconds.", 30.0);
    ports.ui->OpenLeaveDialog("Exiting in 9 seconds.", 30.0);
    EXPECT_TRUE(ports.ui->DestroyLeaveDialog());
    EXPECT_FALSE(ports.ui->DestroyLeaveDialog()) << "one dialog to close";
    Desktop::ProcessEvents();  // the deferred frees
    EXPECT_EQ(Glyph::GetChildCount(desktop), 0);
    Resources().desktop = previousDesktop;
    Glyph::Free(desktop);
    Desktop::SetCurrent(nullptr);
    GlyphClass::UnregisterAll();
}

TEST_F(GamePortsTest, RunScriptLoadsAndRunsMainOnTheScriptHost) {
    os::TempDir tmp("zx_game_ports");
    ASSERT_FALSE(tmp.path().empty());
    tmp.Write("scripts/script_42.lua", "ran = 0\nfunction Main() ran = ran + 1 end\n");
    VF_Init();
    VF_PushPath((tmp.path() + "/").c_str(), nullptr);
    GameClock::Instance();  // the script host's timers run on it
    ScriptMgr* host = ScriptMgr::Instance();
    GameWorld world;
    SetGameWorld(&world);
    Receive(2191, MessageBuilder().I32(42).I32(0));
    Receive(2191, MessageBuilder().I32(43).I32(0));  // no such script: nothing runs
    lua_State* L = host->GetState();
    lua_getglobal(L, "ran");
    EXPECT_EQ(lua_tonumber(L, -1), 1);
    lua_pop(L, 1);
    SetGameWorld(nullptr);
    delete host;
    VF_ClearPaths();
}

// Stun and the one-shot sounds reach the sound manager's programs; the character update lands on the actor.
TEST_F(GamePortsTest, CharacterUpdatesAndOneShotSoundsPlayOnTheSoundManager) {
    ASSERT_TRUE(audio::SelectBackend("record"));
    audio::record::Reset();
    os::TempDir tmp("zx_game_sound");
    VF_PushPath((tmp.path() + "/").c_str(), nullptr);
    Sound_SetPath(tmp.path().c_str());
    const std::string wait = sound_tools::Code().Op(4).I(1000).I(1000).Op(0).bytes();
    tmp.Write("sounds/sonmarch._ar",
              sound_tools::Archive({{"stun", sound_tools::Program({{"x"}, wait, 2000.0f, {}})},
                                    {"event_07", sound_tools::Program({{"x"}, wait, 2000.0f, {}})},
                                    {"speech_5", sound_tools::Program({{"x"}, wait, 2000.0f, {}})}}));
    tmp.Write("sounds.kxm", "SOUND a {\n FILE a.wav\n}\n");
    AppSoundSystem sound;
    ASSERT_TRUE(sound.Start(nullptr, nullptr));
    GameWorld world;
    SetGameWorld(&world);
    Actor* warden = AddWarden(world);
    ASSERT_NE(warden, nullptr);
    // The new model's record and definition from the asset cache (a record without a model: nothing to draw here).
    static ObjectModel knight;
    knight.refWord = 4;
    static ObjectDef knightDef;
    std::snprintf(knightDef.type, sizeof knightDef.type, "orc");
    ActorLink().actorModel = [](int32_t id, const ObjectDef** def) -> ObjectModel* {
        *def = &knightDef;
        return id == 812 ? &knight : nullptr;
    };

    // Model, flags and status (stunned), speed: the first stun plays, the same status again plays nothing.
    const auto update = [] { return MessageBuilder().U16(40).I32(0x64).I32(812).I32(3).I32(0x80).U16(150); };
    Receive(2135, update());
    EXPECT_EQ(SoundMgr::CountInstances(), 1);
    Receive(2135, update());
    EXPECT_EQ(SoundMgr::CountInstances(), 1);
    EXPECT_EQ(warden->modelId, 812);
    EXPECT_EQ(warden->model, &knight);
    EXPECT_EQ(warden->flags, 3u);
    EXPECT_EQ(warden->stateFlags, 0x80u);
    EXPECT_EQ(warden->speedPercent, 150);

    // A one-shot sound plays only in the world; an unknown id finds no program.
    const auto once = [](int32_t id) { return MessageBuilder().I32(id).I32(12000).I32(-4500).I32(300).I32(255); };
    LoginFlow().gameState = kGameLoadingUi;
    Receive(2110, once(7));
    EXPECT_EQ(SoundMgr::CountInstances(), 1);
    LoginFlow().gameState = kGameInWorld;
    Receive(2110, once(7));
    Receive(2110, once(8));
    EXPECT_EQ(SoundMgr::CountInstances(), 2);

    // A speech message: the speaker says the line of its number (here a program); a number without a line says
    // nothing.
    const auto savedOptions = EntityShell().optionFlags;
    EntityShell().optionFlags = [] { return 0x8000u; };  // speech on
    const auto speech = [](int32_t id) { return MessageBuilder().U32(700).U32(kPlayerHigh).I32(id).U8(1).U8(0); };
    Receive(2032, speech(5));
    EXPECT_EQ(SoundMgr::CountInstances(), 3);
    Receive(2032, speech(6));
    EXPECT_EQ(SoundMgr::CountInstances(), 3);
    EntityShell().optionFlags = savedOptions;

    SetGameWorld(nullptr);
    ActorLink().actorModel = nullptr;
    sound.Shutdown();
    VF_PopPath();
    Sound_SetPath(nullptr);
    audio::record::Reset();
    audio::SelectBackend("openal");
}

// The update message runs the replicators' own loop over the world's characters: a character gets its replicator
// on its first entry, samples apply at once outside the world and queue in it; a full position restarts it and a
// dismount hands it the character's stance.
TEST_F(GamePortsTest, MovementMessagesDriveTheCharactersReplicators) {
    RegisterActorMovement();
    GameWorld world;
    SetGameWorld(&world);
    Actor* warden = AddWarden(world);
    ASSERT_NE(warden, nullptr);
    EXPECT_EQ(warden->stance, 2);
    // One entry: flags 0x81 (second flags byte, state), absolute position, then the closing 0.
    const auto update = [](double serverTime, double x, double y) {
        return MessageBuilder().F64(serverTime).U16(40).U8(0x81).U8(0x01).U16(0).U8(1).F64(x).F64(y).F64(5.0).U8(0);
    };
    LoginFlow().gameState = kGameEnteringOffline;
    Receive(2047, update(60.0, 1300.0, -400.0));
    EXPECT_EQ(buffer.BytesLeft(), 0);
    auto* holder = static_cast<ActorMovement*>(warden->jumpController);
    ASSERT_NE(holder, nullptr);
    ASSERT_NE(holder->sync, nullptr);
    MovementSync& sync = *holder->sync;
    EXPECT_DOUBLE_EQ(sync.current.x, 1300.0);
    EXPECT_DOUBLE_EQ(sync.current.y, -400.0);
    EXPECT_EQ(sync.current.state, 1);
    EXPECT_TRUE(sync.pending.empty());

    LoginFlow().gameState = kGameInWorld;
    Receive(2047, update(61.0, 1310.0, -390.0));
    ASSERT_EQ(sync.pending.size(), 1u);
    EXPECT_DOUBLE_EQ(sync.pending.back().x, 1310.0);
    EXPECT_DOUBLE_EQ(sync.pending.back().time, 61.0);

    // A full position: the replicator restarts there at the message's time.
    Receive(2003, MessageBuilder().U16(40).U8(1).U8(3).I32(12500).I32(-4000).I32(70).U16(0).U16(0).U16(0).U16(1800)
                          .F64(62.0));
    EXPECT_DOUBLE_EQ(sync.reset.x, 1250.0);
    EXPECT_DOUBLE_EQ(sync.current.z, 7.0);
    EXPECT_DOUBLE_EQ(sync.authorityTime, 62.0);
    EXPECT_EQ(sync.current.stance, 3);
    EXPECT_EQ(warden->stance, 3);
    EXPECT_DOUBLE_EQ(warden->Pos.x, 1250.0);

    // A dismount: the replicator's target takes the character's stance.
    sync.target.stance = 5;
    Receive(2135, MessageBuilder().U16(40).I32(0x0200).U16(0));
    EXPECT_EQ(sync.target.stance, 3);
    EXPECT_EQ(sync.previousStance, 3);
    SetGameWorld(nullptr);
}

// The county name of an area goes to the current character's entry; indices past the six entries share the last.
// The scene's start places the local player as the server's: its movement reports and its physics character start
// there (not merely its drawn position).
TEST_F(GamePortsTest, TheScenesStartPlacesTheLocalPlayer) {
    using LocalPlayer = class Player;  // the class, not this file's player actor
    GameWorld world;
    SetGameWorld(&world);
    LocalPlayer* player = LocalPlayer::Instance();
    player->localPlayer = true;
    PlayerLink().instance = [] { return static_cast<Actor*>(LocalPlayer::Instance()); };
    Receive(2112, MessageBuilder().I32(12000).I32(-4500).I32(300).U16(0).U16(0).U16(450));
    EXPECT_DOUBLE_EQ(player->Pos.x, 1200.0);
    EXPECT_DOUBLE_EQ(player->lastFramePosition[0], 1200.0);
    EXPECT_DOUBLE_EQ(player->lastFramePosition[1], -450.0);
    EXPECT_DOUBLE_EQ(player->lastFramePosition[2], 30.0);
    EXPECT_EQ(player->forcePositionReport, 1);
    EXPECT_FLOAT_EQ(player->GetHeading(), 450.0f);
    SetGameWorld(nullptr);
    LocalPlayer::DestroyInstance();
}

// The server's "open a web page" action opens the page in the in-game browser window (browser_window_test.cpp),
// never in the system's browser; addresses that are not web addresses are refused before.
TEST_F(GamePortsTest, TheServersWebPageActionStaysInTheGame) {
    GameWorld world;
    SetGameWorld(&world);
    std::vector<std::vector<std::string>> launches;
    os::RecordUrlLaunches(&launches);
    Receive(2118, MessageBuilder().U8(1).U8(0).Str("https://example.org/news"));
    Receive(2118, MessageBuilder().U8(1).U8(0).Str("file:///etc/passwd"));
    Receive(2118, MessageBuilder().U8(1).U8(0).Str("http://example.org/a b"));
    os::RecordUrlLaunches(nullptr);
    SetGameWorld(nullptr);
    EXPECT_TRUE(launches.empty());
}

TEST_F(GamePortsTest, AreaCountyNamesStayInsideTheirTable) {
    struct Row {
        uint8_t characterIndex;
        int entry;
    };
    const uint8_t saved = g_charSlot;
    GameWorld world;
    SetGameWorld(&world);
    for (const Row& r : {Row{0, 0}, Row{5, 5}, Row{6, 5}, Row{255, 5}}) {
        SCOPED_TRACE(int(r.characterIndex));
        g_charSlot = r.characterIndex;
        const std::string county = "County " + std::to_string(r.characterIndex);
        Receive(2114, MessageBuilder().Str("Vale").Str("The vale").I32(0x10).Str(county.c_str()).I32(0).I32(0).U8(0)
                              .I32(0));
        EXPECT_EQ(AppCountyName(r.entry), county);
        EXPECT_EQ(AppCountyName(r.characterIndex), county);
    }
    g_charSlot = saved;
    SetGameWorld(nullptr);
}

// The body of an area message as the area writer lays it out.
std::vector<uint8_t> AreaBody(int32_t id, int32_t flags, const char* outline) {
    AreaInfo area;
    area.AddDefinition(outline, 'P', 0, 0);
    area.id = id;
    area.flags = flags;
    PacketBuffer out(4096);
    out.BeginMessage(GAMEPACKET_AREAINFO);
    area.Write(out);
    const PacketBufferSide& side = out.SendSide();
    return std::vector<uint8_t>(side.data + out.HeaderSize(), side.data + side.length);
}

// Area messages fill the world's one current area; an area that allows placing objects is handed on as the placement
// zone (by pointer). Without a world the message is left alone.
TEST_F(GamePortsTest, AreaMessagesFillTheWorldsCurrentArea) {
    static std::vector<AreaInfo*> handed;
    handed.clear();
    Areas().setPlacementArea = [](AreaInfo* area) { handed.push_back(area); };
    const std::vector<uint8_t> yard = AreaBody(7, 0, "[(0,0,0)(1000,0,0)(0,1000,0)]");
    const std::vector<uint8_t> plaza = AreaBody(8, kAreaObjectPlacement, "[(5000,5000,0)(6000,5000,0)(5000,6000,0)]");
    Receive(2116, MessageBuilder().Bytes(yard.data(), yard.size()));
    {
        GameWorld world;
        SetGameWorld(&world);
        Receive(2116, MessageBuilder().Bytes(yard.data(), yard.size()));
        AreaInfo* area = world.currentArea;
        ASSERT_NE(area, nullptr);
        EXPECT_EQ(area->id, 7);
        EXPECT_TRUE(area->ContainsPoint({100, 100, 0}));
        EXPECT_TRUE(handed.empty());
        Receive(2116, MessageBuilder().Bytes(plaza.data(), plaza.size()));
        EXPECT_EQ(world.currentArea, area) << "reused";
        EXPECT_EQ(area->id, 8);
        EXPECT_FALSE(area->ContainsPoint({100, 100, 0}));
        EXPECT_TRUE(area->ContainsPoint({5100, 5100, 0}));
        EXPECT_EQ(handed, std::vector<AreaInfo*>{area});
        SetGameWorld(nullptr);
    }
    Areas().setPlacementArea = nullptr;
}

}  // namespace
