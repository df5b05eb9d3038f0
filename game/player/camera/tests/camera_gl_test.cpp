// The cameras on OpenGL (offscreen Mesa): a ground quad and marker boxes drawn through the facade's current camera
// in each of the eleven modes, with the player fed scripted events and the cameras scripted hits, the exported modes
// set from a Lua script and the switch between first and third person by zooming. Each marker shows in the
// read-back picture where the view's projection puts it.
#include <gtest/gtest.h>

#include <lua.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "game/entities/animation_controller.h"
#include "game/player/camera/camera_facade.h"
#include "game/player/camera/camera_lua.h"
#include "game/player/camera/tests/camera_test_support.h"
#include "game/player/player_events.h"
#include "platform/gfx/driver_leaks.h"
#include "render/shaders/v3d_debug_draw.h"
#include "render/shaders/v3d_prim.h"
#include "render/shaders/v3d_shader.h"
#include "render/tests/gl_scene.h"
#include "render/v3d_camera.h"
#include "render/v3d_device.h"
#include "scene/visibility/v3d_view.h"
#include "script/script_mgr.h"

ZX_DRIVER_LEAK_SUPPRESSIONS()
ZX_PIN_DRIVER_MODULES()

namespace {

using namespace velmora::camera;
using camtest::ScriptedCollision;
using camtest::SteppedClock;

constexpr int kWidth = 320, kHeight = 240;
constexpr uint32_t kGround = 0xFF404040u;
constexpr float kMarkerHeight = 200, kMarkerHalfWidth = 60;
using camtest::kPi;

struct Marker {
    double x, y;
    uint32_t colour;
};
// Six boxes on a ring of 1000 around the origin, 60 degrees apart, each its own pure colour.
const Marker kMarkers[] = {
    {1000, 0, 0xFFFF0000u},  {500, 866.03, 0xFFFFFF00u},   {-500, 866.03, 0xFF00FF00u},
    {-1000, 0, 0xFF00FFFFu}, {-500, -866.03, 0xFF0000FFu}, {500, -866.03, 0xFFFF00FFu},
};

// The fake player with a head bone and a mount camera node.
struct GLPlayer : camtest::FakePlayer {
    bool HeadNodeOffset(double offset[3]) override {
        offset[0] = 0, offset[1] = 0, offset[2] = 150;
        return true;
    }
    bool MountNodeOffset(const char*, double offset[3]) override {
        offset[0] = 30, offset[1] = 0, offset[2] = 260;
        return true;
    }
};

// Whether the pixel is a shade of the marker's pure colour (its faces are drawn at 1, 0.75 and 0.5 of it).
bool ShadeOf(uint32_t pixel, uint32_t colour) {
    for (int shift = 0; shift < 24; shift += 8) {
        const int p = int((pixel >> shift) & 0xFF), c = int((colour >> shift) & 0xFF);
        if (c ? p < 0x60 : p > 0x20)
            return false;
    }
    return true;
}

class CameraGLTest : public glscene::OffscreenGLTest {
protected:
    void SetUp() override {
        OpenContext(kWidth, kHeight);
        if (HasFatalFailure())
            return;
        SetCameraPlayer(&player);
        ScriptedCollision::Install();
        SetMaxFollowDistance(kDefaultMaxFollowDistance);
        RegisterCameraScriptModule();
        facade = std::make_unique<Facade>();
        ASSERT_EQ(TheFacade(), facade.get());
        ASSERT_TRUE(facade->Initialize(0, 0, kWidth, kHeight, 10, 20000));
        L = luaL_newstate();
        ASSERT_NE(L, nullptr);
        LuaOpenerRegistry::OpenAll(L);
    }
    void TearDown() override {
        if (L)
            lua_close(L);
        facade.reset();
        SetCameraPlayer(nullptr);
        ScriptedCollision::Uninstall();
        V3D_ShutdownModelDraw();
        V3D_RenderQueueShutdown();
        V3D_Shutdown();
        RestoreBackend();
    }

    void Script(const std::string& code) {
        if (luaL_loadstring(L, code.c_str()) != 0 || lua_pcall(L, 0, 0, 0) != 0) {
            ADD_FAILURE() << code << ": " << lua_tostring(L, -1);
            lua_pop(L, 1);
        }
    }
    // The exported mode by its script name, set from a script.
    void ScriptMode(const char* name) {
        Script(std::string("Camera.Camera_SetMode(Camera.TheCamera, Camera.") + name + ")");
    }

    static void Moved(double x, double y, double z, double vx = 0) {
        const double position[3] = {x, y, z}, movement[3] = {vx, 0, 0};
        RaisePlayerMoved(position, movement);
    }
    static void Heading(float cameraTerms) { RaisePlayerHeading(cameraTerms + 900.0f); }

    // One frame of the world's camera steps.
    void Frame(float dt = 0.05f) {
        clock.Step(uint32_t(dt * 1000));
        facade->AlignPlayer(dt);
        facade->Update(dt);
    }

    // Draws the ground and the markers through the current camera, reads the picture back and checks every marker
    // whose middle the camera projects into the view, and a ground point in front of a camera above the ground.
    // Returns how many markers were seen.
    int DrawAndCheck(int mode) {
        EXPECT_EQ(facade->GetMode(), mode);
        V3DCAMERA* camera = facade->GetCurrentCamera();
        EXPECT_NE(camera, nullptr);
        if (!camera)
            return 0;
        V3D_SetCullMode(gfx::CULL_NONE);
        V3D_DisableFog();
        V3D_DisableBlend();
        V3D_SetRenderState(gfx::RS_ZENABLE, 0);
        V3D_TexBlend_Modulate();
        V3D_SetClearColor(0, 0, 0, 1);
        V3D_BeginFrame(1, 1, 0);
        V3DPRIM* prim = V3D_PrimCreate(camera);
        EXPECT_NE(prim, nullptr);
        // The ground, camera-relative as the builder draws, then the markers farthest first.
        const double* eye = camera->posD;
        V3D_PrimBegin(prim, nullptr, nullptr);
        prim->color = kGround;
        const double corners[4][2] = {{-5000, -5000}, {5000, -5000}, {5000, 5000}, {-5000, 5000}};
        for (const auto& c : corners)
            V3D_PrimAddVertex(prim, float(c[0] - eye[0]), float(c[1] - eye[1]), float(0 - eye[2]));
        V3D_PrimEnd(prim);
        std::vector<Marker> order(std::begin(kMarkers), std::end(kMarkers));
        auto distance = [&](const Marker& m) { return std::hypot(m.x - eye[0], m.y - eye[1]); };
        std::sort(order.begin(), order.end(),
                  [&](const Marker& a, const Marker& b) { return distance(a) > distance(b); });
        for (const Marker& m : order)
            DrawDebugBoxAt(prim, m.x, m.y, 0, camera, m.colour, kMarkerHeight, kMarkerHalfWidth);
        V3D_PrimFlush(prim);
        V3D_PrimDestroy(prim);
        const std::vector<uint32_t> pixels = glscene::ReadBackBuffer(kWidth, kHeight);
        V3D_EndFrame(0);

        auto pixelAt = [&](const double point[3], uint32_t* pixel) {
            float out[4];
            if (!V3D_ProjectPointD(camera, point, out))
                return false;
            const int x = int(std::floor(out[0])), y = int(std::floor(out[1]));
            if (x < 2 || y < 2 || x >= kWidth - 2 || y >= kHeight - 2)
                return false;
            *pixel = pixels[size_t(y) * kWidth + size_t(x)];
            return true;
        };
        int seen = 0;
        for (const Marker& m : kMarkers) {
            const double middle[3] = {m.x, m.y, kMarkerHeight / 2};
            uint32_t pixel = 0;
            if (!pixelAt(middle, &pixel))
                continue;
            ++seen;
            EXPECT_TRUE(ShadeOf(pixel, m.colour)) << std::hex << "marker 0x" << m.colour << " shows 0x" << pixel;
        }
        if (eye[2] > 10) {
            // 400 ahead on the ground along the view's level direction.
            const double flat = std::hypot(camera->lookDir[0], camera->lookDir[1]);
            if (flat > 0.1) {
                const double ground[3] = {eye[0] + 400 * camera->lookDir[0] / flat,
                                          eye[1] + 400 * camera->lookDir[1] / flat, 0};
                uint32_t pixel = 0;
                if (pixelAt(ground, &pixel)) {
                    EXPECT_TRUE(glscene::Near(pixel, kGround)) << std::hex << "ground shows 0x" << pixel;
                }
            }
        }
        EXPECT_GE(seen, 1) << "no marker in view";
        return seen;
    }

    GLPlayer player;
    SteppedClock clock;
    std::unique_ptr<Facade> facade;
    lua_State* L = nullptr;
};

TEST_F(CameraGLTest, ElevenModesShowTheMarkersWhereTheyProject) {
    // The player at the origin, facing +x, on foot.
    Moved(0, 0, 0);
    Heading(0);
    player.perpendicularHeading = 0;

    // Follow (from a script), pulled in by a sweep hit at 200 behind the eye.
    ScriptMode("CAMMODE_FOLLOW");
    facade->GetController(CAMMODE_FOLLOW)->SetPitch(-100);
    ScriptedCollision::HitAt(Vec3d(0, 0, 165), Vec3f(-1, 0, 0), 200, FacadeFollowDistance(), true);
    Frame();
    float d = 0;
    EXPECT_EQ(facade->GetDistanceState(&d), 2);
    EXPECT_FLOAT_EQ(d, 190);
    DrawAndCheck(CAMMODE_FOLLOW);

    // Zooming in from the follow camera at 100 reaches 50 and switches to first person.
    ScriptedCollision::hit = false;
    facade->SetFollowDistance(100);
    Frame();
    facade->Zoom(-1);
    for (int i = 0; i < 8; ++i)
        Frame();
    EXPECT_EQ(facade->GetMode(), CAMMODE_FIRST);
    Moved(0, 0, 0, 0.5);
    Heading(-200);  // the player turned a little to the right
    Frame();
    DrawAndCheck(CAMMODE_FIRST);

    // Zooming out from first person passes 50 and returns to over-the-shoulder.
    facade->Zoom(1);
    for (int i = 0; i < 8; ++i)
        Frame();
    EXPECT_EQ(facade->GetMode(), CAMMODE_GOW);
    Moved(0, 0, 0, 0.5);
    Frame();
    DrawAndCheck(CAMMODE_GOW);

    // Rotate (script): the view turned 45 degrees left around the player.
    ScriptMode("CAMMODE_ROTATE");
    Script("Camera.Camera_SetHeading(Camera.TheCamera, 450)");
    Heading(0);
    Frame();
    DrawAndCheck(CAMMODE_ROTATE);

    // Free (script): the same picture at first, then flown forward.
    ScriptMode("CAMMODE_FREE");
    Frame();
    DrawAndCheck(CAMMODE_FREE);
    facade->MoveForward(200);
    Frame();
    DrawAndCheck(CAMMODE_FREE);

    // Overhead (script): its own record as after start-up; fixed (script), turned a quarter left by the base's
    // free-fly turn.
    ScriptMode("CAMMODE_OVERHEAD");
    Frame();
    DrawAndCheck(CAMMODE_OVERHEAD);
    ScriptMode("CAMMODE_FIXED");
    facade->TurnAboutWorldUp(float(kPi / 3));
    Frame();
    DrawAndCheck(CAMMODE_FIXED);

    // Riding (first person on a mount, script): the eye at the mount's camera node; combat on, then off.
    player.mount = true;
    player.mountKind = 2;
    player.stance = STANCE_RIDINGHORSE;
    ScriptMode("CAMMODE_VEHICLEFIRST");
    Moved(-200, 0, 0);
    Heading(1800);
    player.combat = true;
    RaisePlayerCombatMode(1);
    facade->AddHeading(200);
    Frame();
    DrawAndCheck(CAMMODE_VEHICLEFIRST);
    player.combat = false;
    RaisePlayerCombatMode(0);
    Frame();
    DrawAndCheck(CAMMODE_VEHICLEFIRST);

    // Driving in combat: the toggle leaves first person for the vehicle aim camera, on a ray hit at 150.
    player.stance = STANCE_DRIVING;
    player.combat = true;
    RaisePlayerCombatMode(1);
    ToggleFirstPersonView(*facade);
    Moved(0, 0, 0);
    Heading(600);
    ScriptedCollision::HitAt(Vec3d(0, 0, 165), -ViewForward(600, 0), 150, FacadeFollowDistance(), false);
    Frame();
    EXPECT_EQ(facade->GetDistanceState(&d), 2);
    DrawAndCheck(CAMMODE_VEHICLEAIM);

    // The toggle back while driving: the driver's camera, oriented by the vehicle (turned half round, so the driver
    // looks along +y).
    ToggleFirstPersonView(*facade);
    const float turned[16] = {-1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    RaisePlayerVehicleTransform(turned);
    Moved(0, 0, 0);
    Frame();
    DrawAndCheck(CAMMODE_VEHICLEFIRST_PHYSICS);

    // The script camera: placed, looking at the yellow marker, then half way round an orbit of the origin.
    player.combat = false;
    RaisePlayerCombatMode(0);
    ScriptMode("CAMMODE_SCRIPT");
    Script(
        "local C = Camera; local cam = C.TheCamera "
        "C.Camera_SetPosition(cam, Math.Vector3d(0, 0, 300)) "
        "C.Camera_LookAt(cam, Math.Vector3d(500, 866.03, 100))");
    Frame();
    DrawAndCheck(CAMMODE_SCRIPT);
    Script("Camera.Camera_ChangeOrbit(Camera.TheCamera, nil, Math.Vector3d(0, 0, 300), 1800, 300, 1)");
    for (int i = 0; i < 10; ++i)
        Frame();
    DrawAndCheck(CAMMODE_SCRIPT);
}

}  // namespace
