// Chairs in the whole client against the demo (WinMain in a forked child in a real X window on a virtual display of its
// own, OpenGL on Mesa, OpenAL's null output): the player aims (the world's pointer is then the window's middle), turns
// until the demo's chair is under the crosshair and presses Activate: it walks there and sits down in the first chair
// stance; Activate again stands it up, and it walks on with its own physics character.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "app/login_flow.h"
#include "app/tests/aim_world.h"
#include "app/tests/demo_peer.h"
#include "app/tests/demo_run.h"
#include "app/tests/program_screens.h"
#include "app/tests/world_picture.h"
#include "game/entities/entity_links.h"
#include "game/entities/game_world.h"
#include "game/entities/world_object.h"
#include "game/player/player.h"
#include "game/player/player_hooks.h"
#include "game/player/player_types.h"
#include "physics/engine/handles.h"
#include "physics/engine/physics_objects.h"
#include "platform/window/window.h"
#include "render/v3d_2d.h"

// Last: Xlib's macros (None, True, Status...) would clash with names of the headers above.
#include "app/tests/program_x.h"

namespace {

using namespace programtest;

constexpr int kRunSeconds = 180;
constexpr UID kChairUid{904, 0xA0000001u};  // the demo's chair
constexpr int kStanceSitChair = 132;
constexpr double kSeatHeight = 30;  // where the crosshair is put on the chair
constexpr int kOnTarget = 3;        // pixels from the window's middle
constexpr int kAimKey = 0x51;       // Q: KEYMAP_TOGGLEAIM in the sample key bindings
constexpr int kActivateKey = 0x45;  // E: KEYMAP_ACTIVATE

DemoPeer g_peer;
DemoOutput& g_demo = g_peer.output;

struct Run : StepRun {
    AimSteer aim;
};
Run g_run;

void Note(const std::string& what) {
    g_run.notes.push_back(what);
}

Player* Me() {
    return LoginFlow().gameState == kGameInWorld ? Player::Instance() : nullptr;
}
WorldObject* Chair() {
    GameWorld* world = TheGameWorld();
    return world ? world->FindObject(kChairUid) : nullptr;
}

// Turns the player and pitches the camera until the chair's seat is under the crosshair.
bool FaceChair() {
    const WorldObject* chair = Chair();
    if (!chair)
        return false;
    const double at[3] = {chair->Pos.x, chair->Pos.y, chair->Pos.z + kSeatHeight};
    return FaceWorldPoint(at, g_run.aim, kOnTarget, 0.0f, false);
}

std::string Diagnosis() {
    Player* p = Me();
    WorldObject* chair = Chair();
    char text[300];
    std::snprintf(text, sizeof text,
                  " state %d player (%.0f, %.0f) stance %d walking %d own body %d chair %d upright %d",
                  int(LoginFlow().gameState), p ? p->Pos.x : 0.0, p ? p->Pos.y : 0.0, p ? int(p->stance) : -1,
                  p ? int(p->IsAutoMoving()) : -1, p ? int(OwnBody(p)) : -1, chair != nullptr,
                  chair ? int(chair->IsUpright()) : -1);
    return text;
}

void Frame() {
    g_demo.Read(0);
    g_run.Advance([] { return Diagnosis(); });
}

std::vector<Step> TheRoad() {
    return XFromTheLoginWindow({
        {"play", [] { return true; }, [] { Press(wnd::VK_RETURN); }},
        {"in the world with the chair",
         [] {
             Player* p = Me();
             WorldObject* chair = Chair();
             return p && g_demo.Saw("scene done") && OwnBody(p) && chair && chair->sceneObject && chair->IsUpright();
         },
         [] {
             Note("chair placed");
             Press(kAimKey);
         }},
        {"aiming", [] { return Me()->combatMode; }, [] {}},
        {"the chair under the crosshair", [] { return FaceChair(); }, [] { Press(kActivateKey); }},
        {"seated", [] { return Me()->stance == kStanceSitChair && !Me()->IsAutoMoving(); },
         [] {
             const WorldObject* chair = Chair();
             const Player* p = Me();
             const double dx = p->Pos.x - chair->Pos.x, dy = p->Pos.y - chair->Pos.y;
             Note(dx * dx + dy * dy < 20.0 * 20.0 ? "sits on the chair" : "sits away from the chair");
             Press(kActivateKey);
         }},
        {"standing", [] { return Me()->stance == STANCE_UPRIGHT; }, [] { Note("stands up"); }},
        {"stood still", [] { return !Me()->IsAutoMoving() && OwnBody(Me()); },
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
TEST(RidingProgramTest, ActivateOnTheChairWalksThereAndSitsAndActivateAgainStandsUp) {
    ProgramFolder folder("zx_riding_program");
    ASSERT_TRUE(folder.Entered());
    const VirtualDisplay display;
    ASSERT_GE(display.Number(), 0) << "Xvfb named no display";
    ASSERT_TRUE(folder.StartDemo(g_peer));

    EXPECT_EXIT(RunClient(folder.path()), ::testing::ExitedWithCode(0),
                "WinMain=0 failure=\\[\\] notes=\\[chair placed;sits on the chair;stands up;walks again;\\]");

    EXPECT_TRUE(g_peer.Stop()) << "the demo did not end with 0";
}
#else
TEST(RidingProgramTest, ActivateOnTheChairWalksThereAndSitsAndActivateAgainStandsUp) {
    GTEST_SKIP() << "no Xvfb on this machine";
}
#endif
