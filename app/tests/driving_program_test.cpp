// Driving in the whole client against the demo (WinMain in a forked child in a real X window on a virtual display of
// its own, OpenGL on Mesa, OpenAL's null output): the player aims at its buggy (a companion of its own) and presses
// Activate: the mount action goes to the demo, whose answer (the player's mount slot) walks the player there and seats
// it as the driver; W held drives the buggy on, its reports reach the demo, and the demo's own buggy follows the
// relayed reports; Activate on the buggy again asks the demo to leave it, which gives the player its own physics
// character back.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "app/login_flow.h"
#include "app/tests/aim_world.h"
#include "app/tests/demo_peer.h"
#include "app/tests/demo_run.h"
#include "app/tests/program_screens.h"
#include "app/tests/world_picture.h"
#include "game/entities/game_world.h"
#include "game/player/player.h"
#include "game/player/player_hooks.h"
#include "game/player/vehicles/vehicle_actor.h"
#include "physics/engine/handles.h"
#include "physics/engine/physics_objects.h"
#include "platform/window/window.h"
#include "render/v3d_2d.h"

// Last: Xlib's macros (None, True, Status...) would clash with names of the headers above.
#include "app/tests/program_x.h"

namespace {

using namespace programtest;

constexpr int kRunSeconds = 180;
constexpr UID kBuggyUid{704, 0xB0000001u};      // the player's buggy, its companion
constexpr UID kDemoBuggyUid{705, 0xA0000001u};  // the one the demo drives from the relayed reports
constexpr UID kDemoDriverUid{706, 0xA0000001u};  // who drives it
constexpr int kStanceDriving = 5;
constexpr double kBodyHeight = 60;  // where the crosshair is put on the buggy
constexpr int kOnTarget = 3;        // pixels from the window's middle
constexpr int kAimKey = 0x51;       // Q: KEYMAP_TOGGLEAIM in the sample key bindings
constexpr int kActivateKey = 0x45;  // E: KEYMAP_ACTIVATE

DemoPeer g_peer;
DemoOutput& g_demo = g_peer.output;

struct Run : StepRun {
    AimSteer aim;
    double from[2] = {0, 0};
    double demoFrom[2] = {0, 0};
};
Run g_run;

void Note(const std::string& what) {
    g_run.notes.push_back(what);
}

Player* Me() {
    return LoginFlow().gameState == kGameInWorld ? Player::Instance() : nullptr;
}
VehicleActor* Buggy(const UID& uid) {
    GameWorld* world = TheGameWorld();
    Actor* actor = world ? world->FindCharacter(uid) : nullptr;
    return actor && actor->IsVehicle() ? static_cast<VehicleActor*>(actor) : nullptr;
}
Actor* DemoDriver() {
    GameWorld* world = TheGameWorld();
    return world ? world->FindCharacter(kDemoDriverUid) : nullptr;
}
double Moved(const Actor* a, const double from[2]) {
    return std::hypot(a->Pos.x - from[0], a->Pos.y - from[1]);
}

int Reports() {
    int n = 0;
    for (const std::string& line : g_demo.lines)
        n += line.rfind("vehicle report", 0) == 0;
    return n;
}

// Turns the player and pitches the camera until the buggy's body is under the crosshair (behind the player it turns
// until the buggy shows).
bool FaceBuggy() {
    const VehicleActor* buggy = Buggy(kBuggyUid);
    if (!buggy)
        return false;
    const double at[3] = {buggy->Pos.x, buggy->Pos.y, buggy->Pos.z + kBodyHeight};
    return FaceWorldPoint(at, g_run.aim, kOnTarget, 100.0f, false);
}

// Clicks on the buggy's body now and then (a frame may still show the pointer elsewhere) until the demo has taken
// the player off it.
bool ClickBuggy() {
    static int frames = 0;
    if (g_demo.Saw("dismounted buggy"))
        return true;
    VehicleActor* buggy = Buggy(kBuggyUid);
    worldpicture::Pixel p;
    const double at[3] = {buggy->Pos.x, buggy->Pos.y, buggy->Pos.z + kBodyHeight / 2};
    if (++frames % 20 == 0 && worldpicture::ProjectWorldPoint(at, &p))
        ClickAt(p.x, p.y);
    return false;
}

std::string Diagnosis() {
    Player* p = Me();
    VehicleActor* buggy = Buggy(kBuggyUid);
    VehicleActor* other = Buggy(kDemoBuggyUid);
    char text[400];
    std::snprintf(text, sizeof text,
                  " state %d player (%.0f, %.0f) stance %d walking %d own body %d buggy %d body %d at (%.0f, %.0f) "
                  "moved %.0f driver %d demo buggy moved %.0f riders %d sync %d driver mounted %d reports %d",
                  int(LoginFlow().gameState), p ? p->Pos.x : 0.0, p ? p->Pos.y : 0.0, p ? int(p->stance) : -1,
                  p ? int(p->IsAutoMoving()) : -1, p ? int(OwnBody(p)) : -1, buggy != nullptr,
                  buggy ? int(buggy->GetPhysicsInstance() != nullptr) : -1, buggy ? buggy->Pos.x : 0.0,
                  buggy ? buggy->Pos.y : 0.0, buggy ? Moved(buggy, g_run.from) : 0.0,
                  buggy ? int(buggy->GetDriver() == p) : -1, other ? Moved(other, g_run.demoFrom) : 0.0,
                  other ? other->GetRiderCount() : -1, other ? int(other->GetSync() != nullptr) : -1,
                  DemoDriver() && other ? int(DemoDriver()->GetMount() == other) : -1,
                  Reports());
    return text;
}

void Frame() {
    g_demo.Read(0);
    g_run.Advance([] { return Diagnosis(); });
}

std::vector<Step> TheRoad() {
    return XFromTheLoginWindow({
        {"play", [] { return true; }, [] { Press(wnd::VK_RETURN); }},
        {"in the world with the buggies",
         [] {
             Player* p = Me();
             VehicleActor* buggy = Buggy(kBuggyUid);
             return p && g_demo.Saw("scene done") && OwnBody(p) && buggy && buggy->GetPhysicsInstance() &&
                    Buggy(kDemoBuggyUid);
         },
         [] {
             Note("buggies placed");
             Press(kAimKey);
         }},
        {"aiming", [] { return Me()->combatMode; }, [] {}},
        {"the buggy under the crosshair", [] { return FaceBuggy(); }, [] { Press(kActivateKey); }},
        {"the demo put the player on it", [] { return g_demo.Saw("mounted buggy"); }, [] { Note("mount asked"); }},
        {"driving", [] { return Me()->stance == kStanceDriving && Buggy(kBuggyUid)->GetDriver() == Me(); },
         [] {
             Note("drives the buggy");
             const VehicleActor* buggy = Buggy(kBuggyUid);
             const VehicleActor* other = Buggy(kDemoBuggyUid);
             g_run.from[0] = buggy->Pos.x, g_run.from[1] = buggy->Pos.y;
             g_run.demoFrom[0] = other->Pos.x, g_run.demoFrom[1] = other->Pos.y;
             HoldW(true);
         }},
        // Frames on a loaded machine can be longer than the physics keeps (eight steps of a sixtieth), so the buggy
        // is driven until it has gone 5 m rather than for a fixed time.
        {"driven 5 m", [] { return Moved(Buggy(kBuggyUid), g_run.from) > 500.0; },
         [] {
             HoldW(false);
             Note("moved more than 5 m");
         }},
        {"reported", [] { return Reports() > 0; }, [] { Note("reports reach the demo"); }},
        {"the demo's buggy follows", [] { return Moved(Buggy(kDemoBuggyUid), g_run.demoFrom) > 100.0; },
         [] {
             Note("the demo's buggy follows");
             if (Me()->combatMode)
                 Press(kAimKey);
         }},
        // Leaving is the same mount action on the buggy again, a click on it (the driving camera follows the buggy,
        // so the pointer goes to it): the demo answered the first use as ready again, so the second is sent and the
        // demo takes the player off.
        {"the demo took the player off", [] { return !Me()->combatMode && ClickBuggy(); }, [] { Note("leave asked"); }},
        {"left the buggy", [] { return Me()->stance != kStanceDriving && OwnBody(Me()); },
         [] {
             Note("walks again");
             g_run.Close("");
         }},
    });
}

[[noreturn]] void RunClient(const std::string& folder) {
    RunRoutedXClient(g_run, TheRoad(), kRunSeconds, folder, Frame, [&] { return NotesField(g_run); });
}

}  // namespace

#ifdef ZX_XVFB
TEST(DrivingProgramTest, ActivateOnTheBuggyBoardsItThroughTheDemoAndWDrivesItAndTheDemosBuggyFollows) {
    ProgramFolder folder("zx_driving_program");
    ASSERT_TRUE(folder.Entered());
    const VirtualDisplay display;
    ASSERT_GE(display.Number(), 0) << "Xvfb named no display";
    ASSERT_TRUE(folder.StartDemo(g_peer));

    EXPECT_EXIT(RunClient(folder.path()), ::testing::ExitedWithCode(0),
                "WinMain=0 failure=\\[\\] notes=\\[buggies placed;mount asked;drives the buggy;moved more than 5 m;reports reach "
                "the demo;the demo's buggy follows;leave asked;walks again;\\]");

    EXPECT_TRUE(g_peer.Stop()) << "the demo did not end with 0";
}
#else
TEST(DrivingProgramTest, ActivateOnTheBuggyBoardsItThroughTheDemoAndWDrivesItAndTheDemosBuggyFollows) {
    GTEST_SKIP() << "no Xvfb on this machine";
}
#endif
