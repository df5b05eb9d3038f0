// The shell's item wiring on a loopback game server: a slot's item dropped on the world with ground drops on asks the
// scene for a pick under the drop point and sends the drop (2022) once the scene answered it: onto the world object
// the pick hit, with the hit point; without a target for an answer of another point, no object, or no answer within
// three frames; at once without a camera.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/app_object.h"
#include "app/app_services.h"
#include "app/desktop_local.h"
#include "app/item_hooks.h"
#include "app/login_flow.h"
#include "app/owner_hooks.h"
#include "game/entities/entity_links.h"
#include "game/entities/game_world.h"
#include "game/entities/world_object.h"
#include "gui/desktop.h"
#include "gui/glyph.h"
#include "gui/glyph_class.h"
#include "gui/widgets/widget_classes.h"
#include "net/connection.h"
#include "net/net_app.h"
#include "net/net_manager.h"
#include "net/tests/net_test_support.h"
#include "physics/engine/physics_engine.h"
#include "platform/window/headless/headless_window.h"
#include "platform/window/main_window.h"
#include "scene/v3d_object.h"
#include "scene/v3d_scene.h"
#include "scene/v3d_scene_system.h"
#include "scene/visibility/v3d_view.h"
#include "tools/test_server.h"
#include "ui/item_windows.h"
#include "ui/items/item_slot.h"
#include "ui/request_links.h"

namespace {

using zxtest::MessageBuilder;

V3DCAMERA* g_camera = nullptr;

class ItemHooksTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetAppServices();
        ResetOwnerHooks();
        ResetEntityLinks();
        ResetLoginFlow();
        ResetItemWindows();
        wnd::ResetMainWindowState();
        wnd::headless::ResetState();
        V3D_InitSceneSystem();
        ASSERT_EQ(GlyphClass::RegisterAll(), 1);
        desktop_ = Glyph::Create(DesktopClassId, nullptr);
        Desktop::SetCurrent(desktop_);
        Glyph::Resize(desktop_, 800, 600);
        app_.options[kOptionGroundDrops] = 1;
        SetAppObject(&app_);
        world_ = std::make_unique<GameWorld>();
        world_->scene = V3D_CreateScene();
        ASSERT_NE(world_->scene, nullptr);
        SetGameWorld(world_.get());
        g_camera = V3D_CreateCamera();
        CameraLink().view = [] { return g_camera; };
        RegisterItemHooks();

        netApp_.window = wnd::CreateWindow(wnd::WindowDesc{});
        SetNetApplication(&netApp_);
        net_ = new NetManager(false);
        SetNetManager(net_);
        ASSERT_TRUE(net_->Init());
        ASSERT_TRUE(server_.Listen());
        ASSERT_TRUE(net_->GetGameConnection()->Connect("127.0.0.1", server_.Port()));
        ASSERT_TRUE(server_.Accept());

        slot_ = std::make_unique<InventorySlot>(0, 0, desktop_, 100, 100, 1, -1);
        ItemRecord r;
        r.Init(4711, 1739);
        r.count = 5;
        slot_->SetItem(r);
    }
    void TearDown() override {
        slot_.reset();
        SetGameWorld(nullptr);
        world_.reset();
        // Every camera holds the shared debug sphere: one left behind keeps it, with the vertex buffers of this
        // case's device, for the next case that draws spheres.
        CameraLink().view = nullptr;
        V3D_DestroyCamera(g_camera);
        g_camera = nullptr;
        IPhysicsEngine::Instance()->Shutdown();
        Glyph::Free(Desktop::GetCurrent());
        GlyphClass::UnregisterAll();
        NetManager::DestroyInstance();
        SetNetApplication(nullptr);
        wnd::DestroyWindow(netApp_.window);
        SetAppObject(nullptr);
        V3D_ShutdownSceneSystem();
        ResetItemWindows();
        ResetLoginFlow();
        ResetEntityLinks();
        ResetOwnerHooks();
        ResetAppServices();
        wnd::ResetMainWindowState();
    }
    int Drop(int x, int y) { return DesktopWorld().dropOnWorld(6, slot_->slot.icon, x, y); }
    // The scene's answer to the pick of the frame just drawn.
    void Answer(int x, int y, V3DOBJECT* hit, const double point[3]) {
        V3DSCENE* scene = world_->scene;
        scene->pickWord = 0;
        scene->pick.x = x;
        scene->pick.y = y;
        scene->pick.hitObject = hit;
        for (int i = 0; i < 3; ++i)
            scene->pick.hitPoint[i] = point[i];
    }
    void EndFrame() { UiManager().resolveWorldDrops(); }

    AppObject app_;
    Glyph* desktop_ = nullptr;
    std::unique_ptr<GameWorld> world_;
    nettest::TestApp netApp_;
    NetManager* net_ = nullptr;
    zxtest::TestServer server_;
    std::unique_ptr<InventorySlot> slot_;
};

TEST_F(ItemHooksTest, AGroundDropWaitsForThePickUnderItsPointAndNamesTheObjectItHit) {
    ASSERT_NE(UiManager().resolveWorldDrops, nullptr);
    WorldObject chest(UID{0x11, 0x22}, kEntityObject);
    V3DOBJECT model{};
    model.kind = V3D_OBJ_MODEL;
    model.userData = reinterpret_cast<intptr_t>(static_cast<SceneInstance*>(&chest));
    const double point[3] = {520100.5, 512000.25, 31.0};
    MessageBuilder untargeted;
    untargeted.U32(4711).U32(0);
    MessageBuilder onChest;
    onChest.U32(4711).U32(0).U32(0x11).U32(0x22).F64(point[0]).F64(point[1]).F64(point[2]);

    struct Case {
        const char* name;
        std::function<void()> frames;  // after the drop at (300, 200)
        const MessageBuilder* sent;
    };
    const std::vector<Case> cases = {
        {"answered at the drop point on an object",
         [&] {
             EXPECT_TRUE(world_->scene->pickWord & 1);
             EXPECT_EQ(world_->scene->pick.x, 300);
             EXPECT_EQ(world_->scene->pick.y, 200);
             Answer(300, 200, &model, point);
             EndFrame();
         },
         &onChest},
        {"answered at another point", [&] { Answer(301, 200, &model, point), EndFrame(); }, &untargeted},
        {"nothing hit", [&] { Answer(300, 200, nullptr, point), EndFrame(); }, &untargeted},
        {"no answer in three frames",
         [&] {
             EndFrame();
             EndFrame();
             EXPECT_TRUE(server_.ExpectNothing(50));
             EndFrame();
         },
         &untargeted},
        {"no camera", [&] {}, &untargeted},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool noCamera = std::string(c.name) == "no camera";
        if (noCamera)
            CameraLink().view = nullptr;
        world_->scene->pickWord = 0;
        EXPECT_EQ(Drop(300, 200), 1);
        if (!noCamera) {
            EXPECT_TRUE(server_.ExpectNothing(50));
        }
        c.frames();
        zxtest::ReceivedMessage m;
        ASSERT_TRUE(server_.Expect(&m));
        EXPECT_EQ(m.id, 2022);
        EXPECT_EQ(m.payload, c.sent->Data());
        // Sent once: a later frame sends nothing more.
        EndFrame();
        EXPECT_TRUE(server_.ExpectNothing(50));
    }
}

}  // namespace
