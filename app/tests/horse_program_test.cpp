// The demo's horse in the whole client (WinMain in a forked child in a real X window on a virtual display of its own,
// OpenGL on Mesa, OpenAL's null output): nobody owns it, so using it needs no server step. The player aims, turns until
// the horse is under the crosshair and presses Activate: it walks there and rides (the horse-riding stance); W moves
// the horse with its rider; a click on the horse (out of aim: the mouse pointer picks) leaves it, and the player walks
// on with its own physics character.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>

#include "app/login_flow.h"
#include "app/tests/aim_world.h"
#include "app/tests/demo_peer.h"
#include "app/tests/demo_run.h"
#include "app/tests/program_screens.h"
#include "app/tests/world_picture.h"
#include "game/entities/actor.h"
#include "game/entities/animation_controller.h"
#include "game/entities/game_world.h"
#include "game/player/player.h"
#include "game/player/player_hooks.h"
#include "physics/engine/handles.h"
#include "physics/engine/physics_objects.h"
#include "platform/window/window.h"
#include "render/v3d_2d.h"

// Last: Xlib's macros (None, True, Status...) would clash with names of the headers above.
#include "app/tests/program_x.h"

namespace {

using namespace programtest;

constexpr int kRunSeconds = 180;
constexpr UID kHorseUid{760, 0xA0000001u};  // the demo's horse
constexpr double kBackHeight = 100;         // where the crosshair is put on the horse
constexpr int kOnTarget = 3;                // pixels from the window's middle
constexpr int kAimKey = 0x51;               // Q: KEYMAP_TOGGLEAIM in the sample key bindings
constexpr int kActivateKey = 0x45;          // E: KEYMAP_ACTIVATE
constexpr double kRideDistance = 100;       // how far W must carry the horse
constexpr double kFlank = 70;               // how far from the horse's middle a click to get off goes
constexpr double kFlankHeight = 90;

DemoPeer g_peer;
DemoOutput& g_demo = g_peer.output;

struct Run : StepRun {
    AimSteer aim;
    double from[2] = {0, 0};
    int frames = 0;
};
Run g_run;
worldpicture::Pixel g_seen;

void Note(const std::string& what) {
    g_run.notes.push_back(what);
}

Player* Me() {
    return LoginFlow().gameState == kGameInWorld ? Player::Instance() : nullptr;
}
Actor* Horse() {
    GameWorld* world = TheGameWorld();
    return world && Me() ? world->FindCharacter(kHorseUid) : nullptr;
}
bool Riding() {
    Player* p = Me();
    return p && Horse() && p->GetMount() == Horse() && p->stance == STANCE_RIDINGHORSE;
}
double Moved(const Actor* a) {
    return std::hypot(a->Pos.x - g_run.from[0], a->Pos.y - g_run.from[1]);
}

// Turns until the horse's back is under the crosshair (first round, while the horse is off the screen beside the
// player, in steps of 15 degrees).
bool FaceHorse() {
    const Actor* horse = Horse();
    if (!horse)
        return false;
    const double at[3] = {horse->Pos.x, horse->Pos.y, horse->Pos.z + kBackHeight};
    return FaceWorldPoint(at, g_run.aim, kOnTarget, 150.0f, true, &g_seen);
}

std::string Diagnosis() {
    Player* p = Me();
    Actor* horse = Horse();
    char text[300];
    std::snprintf(text, sizeof text,
                  " state %d player (%.0f, %.0f) stance %d walking %d own body %d combat %d horse %d at (%.0f, %.0f) "
                  "flags %X mount %d heading %.0f on screen (%d, %d) aim off (%d, %d) phase %d",
                  int(LoginFlow().gameState), p ? p->Pos.x : 0.0, p ? p->Pos.y : 0.0, p ? int(p->stance) : -1,
                  p ? int(p->IsAutoMoving()) : -1, p ? int(OwnBody(p)) : -1, p ? int(p->combatMode) : -1,
                  horse != nullptr, horse ? horse->Pos.x : 0.0, horse ? horse->Pos.y : 0.0, horse ? horse->flags : 0,
                  p && horse ? int(p->GetMount() == horse) : -1, p ? p->GetHeading() : -1.0, g_seen.x, g_seen.y,
                  g_run.aim.offX, g_run.aim.offY, g_run.aim.phase);
    return text;
}

void Frame() {
    g_demo.Read(0);
    g_run.Advance([] { return Diagnosis(); });
}

std::vector<Step> TheRoad() {
    return XFromTheLoginWindow({
        {"play", [] { return true; }, [] { Press(wnd::VK_RETURN); }},
        {"in the world with the horse",
         [] {
             Player* p = Me();
             Actor* horse = Horse();
             return p && g_demo.Saw("scene done") && OwnBody(p) && horse && horse->sceneObject;
         },
         [] {
             Note("horse placed");
             Press(kAimKey);
         }},
        {"aiming", [] { return Me()->combatMode; }, [] {}},
        {"the horse under the crosshair", [] { return FaceHorse(); }, [] { Press(kActivateKey); }},
        {"riding", [] { return Riding() && !Me()->IsAutoMoving(); },
         [] {
             Note("rides the horse");
             // Out of aim, so that W rides on rather than steering the sights.
             Press(kAimKey);
         }},
        {"out of aim", [] { return !Me()->combatMode; },
         [] {
             g_run.from[0] = Horse()->Pos.x, g_run.from[1] = Horse()->Pos.y;
             HoldW(true);
         }},
        {"the horse carries the player on", [] { return Riding() && Moved(Horse()) > kRideDistance; },
         [] {
             HoldW(false);
             Note("W moves the horse");
         }},
        {"off the horse",
         [] {
             if (Me()->GetMount() == nullptr && Me()->stance != STANCE_RIDINGHORSE)
                 return true;
             ClickRound(Horse(), kFlank, kFlankHeight, &g_run.frames);
             return false;
         },
         [] { Note("gets off"); }},
        {"walking again", [] { return !Me()->IsAutoMoving() && OwnBody(Me()); },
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
TEST(HorseProgramTest, ActivateOnTheOwnerlessHorseRidesItWMovesItAndAClickOnItGetsOff) {
    ProgramFolder folder("zx_horse_program");
    ASSERT_TRUE(folder.Entered());
    const VirtualDisplay display;
    ASSERT_GE(display.Number(), 0) << "Xvfb named no display";
    ASSERT_TRUE(folder.StartDemo(g_peer));
    EXPECT_EXIT(RunClient(folder.path()), ::testing::ExitedWithCode(0),
                "WinMain=0 failure=\\[\\] notes=\\[horse placed;rides the horse;W moves the horse;gets off;walks "
                "again;\\]");
    EXPECT_TRUE(g_peer.Stop()) << "the demo did not end with 0";
}
#else
TEST(HorseProgramTest, ActivateOnTheOwnerlessHorseRidesItWMovesItAndAClickOnItGetsOff) {
    GTEST_SKIP() << "no Xvfb on this machine";
}
#endif
