// A world frame played through the shell: the real world entry and UI manager on the recording device, the game
// connection (cipher on) to a scripted game server, the local player as a character with a writer-made head, a
// merchant, a role-15 NPC, a trigger and a chair made from a writer-made model, a test camera. The shell's world
// update runs the frame's steps in order; a left release at the merchant's projected centre targets it with the
// merchant cursor and its items are asked for; the use key on the trigger sends one request and on the chair sits the
// player down; the world's commands (emote, music, teleport, both settings) and the role request arrive byte for byte;
// Exit Game answered Yes sends the leave message. What the pointer is over is the scene's own answer: its main pass
// picks through the test camera's pixel. On OpenGL the merchant's projected centre is drawn over the clear colour and
// a left release there targets it too.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/action_handlers.h"
#include "app/login_flow.h"
#include "app/owner_hooks.h"
#include "app/pointer_wiring.h"
#include "app/tests/world_ui_fixture.h"
#include "app/world_hooks.h"
#include "core/file_layer.h"
#include "core/list.h"
#include "game/entities/actor_links.h"
#include "game/entities/animation_controller.h"
#include "game/entities/character.h"
#include "game/entities/game_world.h"
#include "game/entities/object_model.h"
#include "game/entities/pointer_targeting.h"
#include "game/entities/world_commands.h"
#include "game/entities/world_frame.h"
#include "game/entities/world_object.h"
#include "gui/glyph.h"
#include "gui/widgets/message_box.h"
#include "net/connection.h"
#include "net/net_manager.h"
#include "net/tests/net_test_support.h"
#include "platform/gfx/gfx.h"
#include "platform/gfx/tests/gl_error_watch.h"
#include "platform/window/main_window.h"
#include "render/shaders/v3d_shader.h"
#include "render/tests/gl_scene.h"
#include "render/v3d_device.h"
#include "scene/tests/object_test_support.h"
#include "scene/v3d_object.h"
#include "scene/v3d_scene.h"
#include "scene/visibility/tests/view_test_support.h"
#include "scene/visibility/v3d_view.h"
#include "tools/model_writer.h"
#include "tools/scripted_server.h"
#include "ui/prompts.h"
#include "ui/request_links.h"
#include "ui/ui_manager.h"

namespace {

using zxtest::MessageBuilder;

std::vector<int> g_steps;
std::vector<std::string> g_targets;
std::vector<WorldObject*> g_seats;  // the chairs the player was asked to sit on
ObjectModel* g_head = nullptr;      // the asset cache's head part
int g_headInstances = 0;            // the head counter of part instances
V3DCAMERA* g_camera = nullptr;
int g_pointer[2] = {0, 0};

MessageBuilder Uid(const UID& uid) {
    MessageBuilder m;
    m.U32(uid.low).U32(uid.high);
    return m;
}

// The first message box open on the desktop (null: none).
Glyph* FirstBox(Glyph* desktop) {
    if (desktop && desktop->children)
        for (V3DLISTNODE* n = desktop->children->head; n; n = n->next)
            if (auto* g = static_cast<Glyph*>(n->data); g && MessageBox::Data(g))
                return g;
    return nullptr;
}

class WorldFrameDoneTest : public worldtest::WorldUiTest {
protected:
    void SetUp() override {
        worldtest::WorldUiTest::SetUp();
        g_steps.clear();
        g_targets.clear();
        g_seats.clear();
        g_headInstances = 0;
        ASSERT_TRUE(pnet::Startup());
        wnd::WindowDesc desc;
        desc.proc = nettest::SocketWindowProc;
        app_.window = wnd::CreateWindow(desc);
        SetNetApplication(&app_);
        manager_ = std::make_unique<NetManager>(true);
        ASSERT_TRUE(manager_->Init());
        game_ = manager_->PrepareGameConnection();
        ASSERT_NE(game_, nullptr);
        SetNetManager(manager_.get());
        manager_->SetServerDataVersion(22);
        ASSERT_TRUE(server_.Listen());
        server_.SetCipher(true);
        server_.Accept();
        ASSERT_TRUE(game_->Connect("127.0.0.1", server_.Port()));
        ASSERT_TRUE(RunScript()) << server_.Failure();
        ASSERT_TRUE(game_->IsCipherOn());

        // A 20-unit box model and a head part, as the asset side writes them (with their bounding spheres): each is
        // the face of its box that looks towards -x, where the test camera stands.
        WriteBox("box", "base", objtest::kUnitBox);
        const float headBox[6] = {-4, -4, 60, 4, 4, 70};
        WriteBox("head", "head", headBox);
        VF_PushPath((dir_.path() + "/").c_str(), nullptr);
        record_ = LoadModel(nullptr, "box.v3c", false, false);
        ASSERT_NE(record_, nullptr);
        record_->refWord = 4;  // the asset cache's reference
        g_head = LoadModel(nullptr, "head.v3c", false, false);
        ASSERT_NE(g_head, nullptr);

        g_camera = vtest::PerspectiveCamera(V3D_ScreenWidth(), V3D_ScreenHeight(), 900, 700, 10, 100000);
        V3D_SetCameraPositionD(g_camera, -100, 0, 100);
        V3D_SetCameraDirection(g_camera, 1, 0, 0);
        V3D_UpdateCamera(g_camera);
    }
    void TearDown() override {
        if (World().destroy)
            DestroyWorldAndUI();
        if (worldtest::Player())
            worldtest::Player()->SetModelRecord(nullptr);
        if (record_)
            FreeModel(record_, true);
        if (g_head)
            FreeModel(g_head, true);
        g_head = nullptr;
        VF_PopPath();
        V3D_DestroyCamera(g_camera);
        g_camera = nullptr;
        SetNetManager(nullptr);
        if (manager_)
            manager_->DeleteConnections();
        manager_.reset();
        SetNetApplication(nullptr);
        wnd::DestroyWindow(app_.window);
        wnd::PumpMessages(10000);
        pnet::Cleanup();
        ResetUiRequestLinks();
        g_worldFrameTrace = nullptr;
        V3D_ShutdownModelDraw();  // the model programs and the shader types go with the device
        V3D_RenderQueueShutdown();
        worldtest::WorldUiTest::TearDown();
    }
    void WriteBox(const std::string& file, const std::string& node, const float* box) {
        modelwriter::ModelWriter w(6);
        w.Helpers({});
        w.Materials({"stone"});
        modelwriter::Node n = objtest::BoxNode(node, "", box);
        auto vertex = [](float x, float y, float z) { return modelwriter::Vertex{{x, y, z}, {-1, 0, 0}, 0, 0}; };
        n.parts[0].vertices = {vertex(box[0], box[4], box[2]), vertex(box[0], box[1], box[2]),
                               vertex(box[0], box[1], box[5]), vertex(box[0], box[4], box[5])};
        modelwriter::SphereAroundBox(n);
        w.NodeChunk(n);
        w.End();
        dir_.Write(file + ".v3c", w.bytes());
        dir_.Write(file + ".mat", "MATERIAL stone {\n  SHINE (1)\n}\n");
    }
    // Enters the world online with the local player as a character on the box body (placed in the scene by the
    // world's entry, its head from the asset cache, deleted before the scene goes, as the program's player is), the
    // test's camera and pointer over the shell's answers, and the frame's steps traced.
    void EnterWorld() {
        LoginFlow().session.online = true;
        auto* hero = dynamic_cast<Character*>(worldtest::Player());
        ASSERT_NE(hero, nullptr);
        hero->Initialize(0, "Hero@realm", nullptr, "hmm", 7, record_);
        ASSERT_EQ(CreateWorld(nullptr, &record_), 1);
        ASSERT_NE(TheGameWorld(), nullptr);
        RegisterWorldHooks();
        RegisterPointerLinks();
        PlayerLink().instance = [] { return worldtest::Player(); };
        PlayerLink().destroy = [] {
            worldtest::Player()->SetModelRecord(nullptr);
            delete worldtest::Player();
            worldtest::Player() = nullptr;
        };
        ASSERT_NE(hero->sceneObject, nullptr);
        // Its head comes from the asset cache (kind 0, number 0).
        ResourceLink().loadCharacterPart = [](int number, int kind, const char*, VFDIR*) {
            return number == 0 && kind == 0 ? g_head : nullptr;
        };
        ResourceLink().countPartInstance = [](int counter, int delta) {
            if (counter == kPartCounterHeads)
                g_headInstances += delta;
        };
        ASSERT_TRUE(hero->ApplyAppearance(nullptr, false));
        EXPECT_EQ(hero->headModel, g_head);
        // Sitting down is the player's: the seat asked for is recorded, and the player then sits in the chair.
        PlayerLink().sitOnChair = [](WorldObject* chair) {
            g_seats.push_back(chair);
            worldtest::Player()->stance = STANCE_SITCHAIR;
        };
        CameraLink().view = [] { return g_camera; };
        // The camera stands 100 back and 100 above the player's feet: the pick's range less this is the reach.
        CameraLink().followDistance = [] { return float(std::sqrt(100.0 * 100.0 + 100.0 * 100.0)); };
        EntityShell().cursorPosition = [](int* x, int* y) {
            *x = g_pointer[0];
            *y = g_pointer[1];
        };
        WorldUiLink().setTarget = [](SceneInstance* target) {
            g_targets.push_back(target ? std::to_string(target->uid.low) : "none");
        };
        g_worldFrameTrace = [](int step) { g_steps.push_back(step); };
    }
    bool RunScript() {
        return nettest::PumpUntil([&] { return !server_.Poll() || server_.Done(); }, 5000) && server_.Done();
    }
    // An actor of the world's registry standing on the box model.
    Actor* AddActor(const UID& uid, int16_t slot, double x, double y) {
        auto* a = new Actor(uid, kEntityCharacter, true);
        a->Initialize(slot, "Npc", nullptr, "box", 7, record_);
        a->SetPosition(x, y, 0.0);
        a->FinishModelSetup(nullptr, TheGameWorld()->scene);
        TheGameWorld()->characters.Add(a);
        return a;
    }
    // Points the cursor at the projected centre of an entity's box (10 units above its feet).
    void PointAt(const SceneInstance* entity) {
        const double centre[3] = {entity->Pos.x, entity->Pos.y, entity->Pos.z + 10.0};
        float screen[4] = {};
        ASSERT_EQ(V3D_ProjectPointD(g_camera, centre, screen), 1);
        g_pointer[0] = int(screen[0]);
        g_pointer[1] = int(screen[1]);
    }
    void Frame() {
        g_steps.clear();
        ASSERT_TRUE(World().playerPlaced && World().playerPlaced());
        World().update(1.0f / 30.0f);
    }

    zxtest::ScriptedServer server_{"game"};
    Connection* game_ = nullptr;
    nettest::TestApp app_;
    std::unique_ptr<NetManager> manager_;
    ObjectModel* record_ = nullptr;
};

TEST_F(WorldFrameDoneTest, TheShellsWorldUpdateTargetsTriggersAndSendsTheWorldsRequests) {
    ASSERT_NO_FATAL_FAILURE(EnterWorld());
    GameWorld* world = TheGameWorld();
    auto* hero = static_cast<Character*>(worldtest::Player());
    Actor* merchant = AddActor(UID{31, 0xA0000031u}, 1, 250.0, 0.0);
    merchant->flags |= kActorMerchant;
    Actor* npc = AddActor(UID{32, 0xA0000032u}, 2, 250.0, -150.0);
    npc->role = 15;
    auto* trigger = new WorldObject(UID{41, 5}, kEntityObject);
    trigger->flags = 0x40;
    ASSERT_TRUE(trigger->AddTo3dScene(record_, world->scene));
    trigger->SetPosition(200.0, 80.0, 0.0);
    world->objects.Add(trigger);
    auto* chair = new WorldObject(UID{42, 5}, kEntityObject);
    chair->stateWord |= kObjUpright;
    ASSERT_TRUE(chair->AddTo3dScene(record_, world->scene));
    chair->SetPosition(200.0, -80.0, 0.0);
    world->objects.Add(chair);
    UpdateDrawDistances(1, 1.0f);

    // The first frame: every step in order; the role-15 NPC's definition is asked for (no county names it).
    server_.Expect(2183, MessageBuilder().U16(15));
    Frame();
    std::vector<int> all;
    for (int i = 1; i <= 35; ++i)
        all.push_back(i);
    EXPECT_EQ(g_steps, all);
    // The player's head was built as a part instance during the frame.
    EXPECT_NE(hero->headInst, nullptr);
    EXPECT_EQ(g_headInstances, 1);
    EXPECT_TRUE(RunScript()) << server_.Failure();

    // A left release at the merchant's centre: targeted, merchant cursor, its items asked for.
    server_.Expect(2050, Uid(merchant->uid));
    PointAt(merchant);
    world->frame.inputFlags = kInputLeftRelease;
    Frame();
    EXPECT_EQ(world->frame.cursorKind, 3);
    EXPECT_EQ(g_targets, std::vector<std::string>{"31"});
    EXPECT_TRUE(RunScript()) << server_.Failure();

    // The use key on the trigger: one trigger request (no "STOP" notes: action -1) until its animation is seen
    // stopped.
    server_.Expect(2026, Uid(trigger->uid).I32(-1));
    PointAt(trigger);
    world->frame.inputFlags = kInputUseKey;
    Frame();
    world->frame.inputFlags = kInputUseKey;
    Frame();
    EXPECT_EQ(trigger->triggered, 1);
    EXPECT_TRUE(RunScript()) << server_.Failure();

    // The chair: the use cursor, and the use key sits the player down in it; once seated, neither again.
    PointAt(chair);
    world->frame.inputFlags = kInputUseKey;
    Frame();
    EXPECT_EQ(world->frame.cursorKind, 1);
    EXPECT_EQ(g_seats, std::vector<WorldObject*>{chair});
    EXPECT_TRUE(hero->IsSitting());
    world->frame.inputFlags = kInputUseKey;
    Frame();
    EXPECT_EQ(world->frame.cursorKind, 0);
    EXPECT_EQ(g_seats.size(), 1u);
    hero->stance = STANCE_UPRIGHT;

    // The world's commands: an emote broadcast, music, teleport and both settings.
    RegisterUiRequestServices();
    worldtest::Player()->flags |= 0x400;  // may teleport
    server_.Expect(2012, MessageBuilder().U16(12).U8(1));
    server_.Expect(2119, MessageBuilder().I32(7).F32(0.5f));
    server_.Expect(2030, MessageBuilder().Str("/tport 1.500000 -2.000000 3.000000"));
    server_.Expect(2030, MessageBuilder().Str("/profanityfilter 1"));
    server_.Expect(2400, MessageBuilder().U8(60).U8(100));
    // The broadcast goes out before the clip is looked for (the test's player has no animation set).
    PlayEmote(worldtest::Player(), 12, false, true, false);
    EXPECT_TRUE(BroadcastMusic(7, 0.5f));
    const double target[3] = {1.5, -2.0, 3.0};
    EXPECT_TRUE(TeleportPlayer(target));
    EXPECT_TRUE(SendProfanityFilterSetting(true));
    EXPECT_TRUE(SendViewDistancePrefs(60));
    EXPECT_TRUE(RunScript()) << server_.Failure();

    // Exit Game answered Yes: the leave message.
    LoginFlow().gameState = kGameInWorld;
    LoginFlow().session.gameOnline = true;
    server_.Expect(2009);
    ActionExitGame();
    Glyph* box = FirstBox(desktop_);
    ASSERT_NE(box, nullptr);
    ASSERT_NE(MessageBox::Data(box)->callback, nullptr);
    MessageBox::Data(box)->callback(box, MB_YES);
    Glyph::Free(box);
    EXPECT_TRUE(RunScript()) << server_.Failure();
}

// The same world on OpenGL (offscreen Mesa): every GL error fails the test.
class WorldFrameDoneGLTest : public WorldFrameDoneTest {
protected:
    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        gltest::WatchGLErrors();
        previous_ = gfx::SelectedBackend();
        ASSERT_TRUE(gfx::SelectBackend("gl"));
        WorldFrameDoneTest::SetUp();
    }
    void TearDown() override {
        WorldFrameDoneTest::TearDown();
        gfx::SelectBackend(previous_.c_str());
    }
    std::string previous_;
};

TEST_F(WorldFrameDoneGLTest, TheMerchantIsDrawnAndTargetedAtItsProjectedCentre) {
    ASSERT_NO_FATAL_FAILURE(EnterWorld());
    Actor* merchant = AddActor(UID{31, 0xA0000031u}, 1, 250.0, 0.0);
    merchant->flags |= kActorMerchant;
    UpdateDrawDistances(1, 1.0f);

    // One frame with a left release at the merchant's centre: drawn there, and the scene's pick targets it.
    server_.Expect(2050, Uid(merchant->uid));
    PointAt(merchant);
    TheGameWorld()->frame.inputFlags = kInputLeftRelease;
    const int width = V3D_ScreenWidth(), height = V3D_ScreenHeight();
    V3D_SetClearColor(0.25f, 0.5f, 0.75f, 1.0f);
    V3D_BeginFrame(1, 1, 0);
    Frame();
    const std::vector<uint32_t> pixels = glscene::ReadBackBuffer(width, height);
    V3D_EndFrame(0);
    float c[4];
    V3D_GetClearColor(&c[0], &c[1], &c[2], &c[3]);
    auto byte = [](float v) { return uint32_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
    const uint32_t clear = 0xFF000000u | byte(c[0]) << 16 | byte(c[1]) << 8 | byte(c[2]);
    auto at = [&](int x, int y) { return pixels[size_t(y) * size_t(width) + size_t(x)]; };
    // Nothing stands in the top corner: the clear colour; the merchant's projected centre is drawn over it.
    EXPECT_TRUE(glscene::Near(at(10, 10), clear, 3));
    ASSERT_TRUE(g_pointer[0] >= 0 && g_pointer[0] < width && g_pointer[1] >= 0 && g_pointer[1] < height);
    EXPECT_FALSE(glscene::Near(at(g_pointer[0], g_pointer[1]), clear, 3));
    EXPECT_EQ(TheGameWorld()->frame.cursorKind, 3);
    EXPECT_EQ(g_targets, std::vector<std::string>{"31"});
    EXPECT_TRUE(RunScript()) << server_.Failure();
}

}  // namespace
