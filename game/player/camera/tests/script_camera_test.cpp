// The script camera's timed motions on a stepped game clock, its look-at and angles, and the Camera script module on
// a real Lua state.
#include <gtest/gtest.h>

#include <lua.hpp>

#include <cmath>
#include <memory>
#include <string>

#include "game/player/camera/camera_facade.h"
#include "game/player/camera/camera_lua.h"
#include "game/player/camera/script_camera.h"
#include "game/player/camera/tests/camera_test_support.h"
#include "render/v3d_camera.h"
#include "scene/visibility/v3d_view.h"
#include "script/binding.h"
#include "script/script_mgr.h"

namespace {

using namespace velmora::camera;
using camtest::ExpectNear3;
using camtest::SteppedClock;

using camtest::kPi;

class ScriptCameraTest : public camtest::CameraFixture {
protected:
    void SetUp() override {
        CameraFixture::SetUp();
        ASSERT_TRUE(camera.Initialize(0, 0, 800, 600, 10, 100000));
    }
    // Steps frames of ms until the seconds have passed.
    void Run(double seconds, uint32_t ms = 50) {
        for (double t = 0; t < seconds - 1e-9; t += ms / 1000.0)
            clock.Step(ms);
    }
    Vec3d Forward() const { return Vec3d(camera.GetQuaternion().ToMatrix().m[1]); }

    SteppedClock clock;
    ScriptCameraController camera;
};

TEST_F(ScriptCameraTest, OrbitCirclesTheCentreLookingAtIt) {
    camera.SetPosition(Vec3d(1000, 0, 0));
    const Vec3d centre(0, 0, 0);
    // One full turn over 10 s; radius 0 keeps the present distance.
    camera.ChangeOrbit(nullptr, &centre, 3600, 0, 10);
    struct Sample {
        double at;
        Vec3d position;
    } const samples[] = {
        {2.5, Vec3d(0, 1000, 0)},  // a quarter turn counter-clockwise seen from above
        {2.5, Vec3d(-1000, 0, 0)},
        {2.5, Vec3d(0, -1000, 0)},
        {2.5, Vec3d(1000, 0, 0)},
    };
    for (const Sample& s : samples) {
        Run(s.at);
        ExpectNear3(camera.GetPosition(), s.position, 0.5);
        // Always looking at the centre.
        const Vec3d towards = (centre - camera.GetPosition()) / 1000.0;
        ExpectNear3(Forward(), towards, 1e-3);
    }
    // A radius moves the distance linearly; the first point is not used.
    const Vec3d first(5, 5, 5);
    camera.ChangeOrbit(&first, &centre, 0, 500, 1);
    Run(0.5);
    EXPECT_NEAR(camera.GetPosition().Magnitude(), 750, 0.5);
    Run(0.5);
    EXPECT_NEAR(camera.GetPosition().Magnitude(), 500, 0.5);
    // Without a centre nothing starts.
    const Vec3d before = camera.GetPosition();
    camera.ChangeOrbit(&first, nullptr, 900, 0, 1);
    Run(1);
    ExpectNear3(camera.GetPosition(), before, 0);
}

TEST_F(ScriptCameraTest, LookAtAnglesAndTheShorterTurn) {
    camera.SetPosition(Vec3d(0, 0, 1000));
    // A point below and ahead: heading 0, pitch -45 degrees; straight down clamps to -800.
    camera.LookAt(Vec3d(1000, 0, 0));
    EXPECT_NEAR(camera.GetHeading(), 0, 1e-3);
    EXPECT_NEAR(camera.GetPitch(), -450, 1e-2);
    ExpectNear3(Vec3d(camera.GetForwardVector()), Vec3d(std::sqrt(0.5), 0, -std::sqrt(0.5)), 1e-5);
    camera.LookAt(Vec3d(0, 1000, 1000));
    EXPECT_NEAR(camera.GetHeading(), 900, 1e-2);
    EXPECT_NEAR(camera.GetPitch(), 0, 1e-2);
    camera.LookAt(Vec3d(-1000, 0, 2000));
    EXPECT_NEAR(camera.GetHeading(), 1800, 1e-2);
    EXPECT_NEAR(camera.GetPitch(), 450, 1e-2);
    camera.LookAt(Vec3d(0.001, 0, 0));
    EXPECT_EQ(camera.GetPitch(), -800);

    // The mouse does not move it.
    camera.SetHeading(100);
    camera.SetPitch(50);
    EXPECT_EQ(camera.AddHeading(300), 100);
    EXPECT_EQ(camera.AddPitch(300), 50);
    EXPECT_FALSE(camera.AllowsMouseLook());

    // From heading 0 to a point just past the back on the right: the turn goes clockwise (through 2700), not
    // through 900.
    camera.SetPosition(Vec3d(0, 0, 0));
    camera.SetHeading(0);
    camera.SetPitch(0);
    camera.ChangeLookAt(Vec3d(-1000, -20, 0), 1);
    Run(0.5);
    EXPECT_GT(camera.GetHeading(), 1800);
    EXPECT_LT(camera.GetHeading(), 3600);
    Run(0.5);
    const double target = std::atan2(-20.0, -1000.0) * 1800 / kPi + 3600;
    EXPECT_NEAR(camera.GetHeading(), target, 0.05);
    EXPECT_EQ(camera.GetLookTarget().x, -1000);

    // The turn keeps aiming at its target while the camera moves.
    camera.ChangeLookAt(Vec3d(0, 1000, 0), 1);
    camera.ChangePosition(Vec3d(1000, 0, 0), 1);
    Run(1);
    ExpectNear3(camera.GetPosition(), Vec3d(1000, 0, 0), 1e-6);
    EXPECT_NEAR(camera.GetHeading(), 1350, 0.05);

    // An object the world cannot name, a null UID of kind 0 or another kind: nothing turns.
    const float heading = camera.GetHeading();
    camera.ChangeLookAt(0, UID{}, 1);
    camera.ChangeLookAt(2, UID{7, 7}, 1);
    camera.ChangeLookAt(1, UID{7, 7}, 1);
    Run(1);
    EXPECT_EQ(camera.GetHeading(), heading);
}

TEST_F(ScriptCameraTest, HeadingPitchZoomAndTheLevelledPicture) {
    // 100 to 3500 over 1 s goes through 0.
    camera.SetHeading(100);
    camera.ChangeHeading(3500, 1);
    const std::pair<double, float> steps[] = {{0.25, 50}, {0.25, 0}, {0.25, 3550}, {0.25, 3500}, {1, 3500}};
    for (const auto& [seconds, heading] : steps) {
        Run(seconds);
        EXPECT_NEAR(WrapAngle1800(camera.GetHeading() - heading), 0, 0.01) << camera.GetHeading();
    }
    // The orientation follows the angles (heading 3500: 10 degrees to the right of +x).
    ExpectNear3(Forward(), Vec3d(std::cos(-10 * kPi / 180), std::sin(-10 * kPi / 180), 0), 1e-5);

    // Pitch blends linearly and unclamped; a set pitch clamps.
    camera.ChangePitch(-850, 1);
    Run(0.5);
    EXPECT_NEAR(camera.GetPitch(), -425, 0.01);
    Run(0.5);
    EXPECT_FLOAT_EQ(camera.GetPitch(), -850);
    camera.SetPitch(-850);
    EXPECT_EQ(camera.GetPitch(), -800);

    // The zoom blends the factor, the projection follows; a factor that is not positive is refused.
    camera.ChangeZoom(2, 1);
    Run(1);
    EXPECT_FLOAT_EQ(camera.GetZoomFactor(), 2);
    EXPECT_EQ(camera.GetCameraRecord()->fovY, 275);
    camera.ChangeZoom(0, 1);
    Run(1);
    EXPECT_FLOAT_EQ(camera.GetZoomFactor(), 2);

    // The picture at the position, with no roll even halfway through a turn whose blended quaternion has some.
    camera.SetPosition(Vec3d(10, 20, 30));
    camera.SetHeading(0);
    camera.SetPitch(600);
    const double h = 1500 * kPi / 1800, down = -600 * kPi / 1800;
    camera.ChangeLookAt(Vec3d(10 + 1000 * std::cos(down) * std::cos(h), 20 + 1000 * std::cos(down) * std::sin(h),
                              30 + 1000 * std::sin(down)),
                        1);
    Run(0.5);
    ASSERT_GT(std::fabs(camera.GetQuaternion().ToMatrix().m[0].z), 0.01f);
    camera.Update(0.02f);
    const V3DCAMERA* record = camera.GetCameraRecord();
    const Vec3d look(record->lookDir[0], record->lookDir[1], record->lookDir[2]);
    const Vec3d up(record->lookUp[0], record->lookUp[1], record->lookUp[2]);
    EXPECT_NEAR(look.Cross(up).z, 0, 1e-5);
    EXPECT_GT(up.z, 0);
    double p[3];
    V3D_GetCameraPositionD(p, record);
    ExpectNear3(Vec3d(p[0], p[1], p[2]), Vec3d(10, 20, 30), 0);
    float distance = -1;
    EXPECT_EQ(camera.GetDistanceState(&distance), 1);
    EXPECT_EQ(distance, 0);
}

}  // namespace

namespace {

// The script's value of a global as text ("" on error).
std::string Eval(lua_State* L, const std::string& expression) {
    const std::string code = "return tostring(" + expression + ")";
    if (luaL_loadstring(L, code.c_str()) != 0 || lua_pcall(L, 0, 1, 0) != 0) {
        const std::string error = lua_tostring(L, -1) ? lua_tostring(L, -1) : "?";
        lua_pop(L, 1);
        return "error: " + error;
    }
    std::string text = lua_tostring(L, -1) ? lua_tostring(L, -1) : "";
    lua_pop(L, 1);
    return text;
}

std::string RunLua(lua_State* L, const std::string& code) {
    if (luaL_loadstring(L, code.c_str()) != 0 || lua_pcall(L, 0, 0, 0) != 0) {
        const std::string error = lua_tostring(L, -1) ? lua_tostring(L, -1) : "?";
        lua_pop(L, 1);
        return error;
    }
    return "";
}

TEST(CameraScriptModuleTest, FunctionsConstantsModesAndNilArguments) {
    SteppedClock clock;
    RegisterCameraScriptModule();
    Facade facade;
    lua_State* L = luaL_newstate();
    ASSERT_NE(L, nullptr);
    LuaOpenerRegistry::OpenAll(L);

    // The 22 functions, each also a method of TheCamera.
    ASSERT_EQ(RunLua(L,
                     "names = {'SetPosition', 'GetPosition', 'SetHeading', 'GetHeading', 'SetPitch', 'GetPitch', "
                     "'SetZoomFactor', 'GetZoomFactor', 'SetCollidable', 'LookAt', 'GetForwardVector', 'ChangeOrbit', "
                     "'ChangeLookAt', 'ChangePosition', 'ChangeZoom', 'ChangeFollowDistance', 'ChangeHeading', "
                     "'ChangePitch', 'Shake', 'GetMode', 'SetMode', 'RestoreMode'} "
                     "n, methods = 0, 0 "
                     "for _, name in ipairs(names) do "
                     "  if type(Camera['Camera_' .. name]) == 'function' then n = n + 1 end "
                     "  if Camera.TheCamera[name] == Camera['Camera_' .. name] then methods = methods + 1 end "
                     "end "
                     "count = 0 for k, v in pairs(Camera) do if type(v) == 'function' and k:match('^Camera_') then "
                     "count = count + 1 end end"),
              "");
    EXPECT_EQ(Eval(L, "n"), "22");
    EXPECT_EQ(Eval(L, "methods"), "22");
    EXPECT_EQ(Eval(L, "count"), "22");
    EXPECT_EQ(Eval(L, "bound_equals(Camera.TheCamera, Camera.TheCamera)"), "true");

    // The eight exported modes and the count; the other three stay hidden.
    const std::pair<const char*, const char*> constants[] = {
        {"CAMMODE_FIRST", "0"},
        {"CAMMODE_FOLLOW", "2"},
        {"CAMMODE_ROTATE", "3"},
        {"CAMMODE_FREE", "4"},
        {"CAMMODE_OVERHEAD", "5"},
        {"CAMMODE_FIXED", "6"},
        {"CAMMODE_VEHICLEFIRST", "7"},
        {"CAMMODE_SCRIPT", "10"},
        {"NUM_CAMMODES", "11"},
        {"CAMMODE_GOW", "nil"},
        {"CAMMODE_VEHICLEFIRST_PHYSICS", "nil"},
        {"CAMMODE_VEHICLEAIM", "nil"},
    };
    for (const auto& [name, value] : constants)
        EXPECT_EQ(Eval(L, std::string("Camera.") + name), value) << name;

    // Modes from the script; 42 (and -1) refused, the mode stays.
    ASSERT_EQ(RunLua(L, "C = Camera; cam = C.TheCamera; C.Camera_SetMode(cam, C.CAMMODE_FREE)"), "");
    EXPECT_EQ(facade.GetMode(), CAMMODE_FREE);
    ASSERT_EQ(RunLua(L, "C.Camera_SetMode(cam, 42); cam:SetMode(-1)"), "");
    EXPECT_EQ(facade.GetMode(), CAMMODE_FREE);
    EXPECT_EQ(Eval(L, "C.Camera_GetMode(cam)"), "4");
    ASSERT_EQ(RunLua(L, "cam:SetMode(C.CAMMODE_SCRIPT); C.Camera_RestoreMode(cam)"), "");
    EXPECT_EQ(facade.GetMode(), CAMMODE_FREE);

    // Values through the script camera: position, look-at below, forward vector (a copy of its own type).
    ASSERT_EQ(RunLua(L,
                     "cam:SetMode(C.CAMMODE_SCRIPT); "
                     "C.Camera_SetPosition(cam, Math.Vector3d(0, 0, 1000)); "
                     "C.Camera_LookAt(cam, Math.Vector3d(1000, 0, 0)); "
                     "p = C.Camera_GetPosition(cam); f = cam:GetForwardVector()"),
              "");
    EXPECT_EQ(Eval(L, "p:z()"), "1000");
    EXPECT_EQ(Eval(L, "math.floor(C.Camera_GetPitch(cam) + 0.5)"), "-450");
    EXPECT_EQ(Eval(L, "bound_type(f)"), "_p_velmora__math__TVector3Tfloat_t");
    EXPECT_EQ(Eval(L, "math.floor(f:x() * 1000 + 0.5)"), "707");

    // Nil UIDs, points and centres do nothing (and raise nothing); a nil camera is an argument error.
    const float heading = facade.GetHeading();
    EXPECT_EQ(RunLua(L,
                     "C.Camera_LookAt(cam, 0, nil); C.Camera_LookAt(cam, nil); "
                     "C.Camera_ChangeLookAt(cam, 1, nil, 1); C.Camera_ChangeLookAt(cam, nil, 1); "
                     "C.Camera_ChangeOrbit(cam, nil, nil, 900, 0, 1); C.Camera_ChangePosition(cam, nil, 1); "
                     "C.Camera_SetPosition(cam, nil)"),
              "");
    for (int i = 0; i < 30; ++i)
        clock.Step(50);
    EXPECT_EQ(facade.GetHeading(), heading);
    EXPECT_EQ(facade.GetPosition().z, 1000);
    EXPECT_EQ(RunLua(L, "C.Camera_SetMode(nil, 1)"), "argument 1 incorrect/missing");
    // Numbers no float or int holds are held to their range or refused, never converted out of range.
    EXPECT_EQ(RunLua(L,
                     "C.Camera_SetMode(cam, 1e300); C.Camera_SetMode(cam, -1e300); C.Camera_SetMode(cam, 0/0); "
                     "C.Camera_ChangeZoom(cam, 1e300, -1e300); C.Camera_SetPitch(cam, -1e300)"),
              "");
    EXPECT_EQ(facade.GetMode(), CAMMODE_SCRIPT);
    EXPECT_EQ(facade.GetPitch(), -800);

    // Blends from the script: heading the short way round, the follow distance on the facade.
    ASSERT_EQ(RunLua(L,
                     "cam:SetHeading(100); C.Camera_ChangeHeading(cam, 3500, 1); "
                     "C.Camera_ChangeFollowDistance(cam, 400, 0.5)"),
              "");
    for (int i = 0; i < 10; ++i)
        clock.Step(50);
    EXPECT_NEAR(facade.GetHeading(), 0, 0.01);
    EXPECT_NEAR(facade.GetFollowDistance(), 400, 0.01);
    lua_close(L);
}

}  // namespace
