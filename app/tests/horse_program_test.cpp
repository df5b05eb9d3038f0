// The demo's horse in the whole client (WinMain in a forked child on SDL offscreen, OpenGL on Mesa, OpenAL's null
// output): nobody owns it, so using it needs no server step. The player aims, turns until the horse is under the
// crosshair and presses Activate: it walks there and rides (the horse-riding stance); W moves the horse with its
// rider; a click on the horse (out of aim: the mouse pointer picks) leaves it, and the player walks on with its own
// physics character.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>

#include "app/login_flow.h"
#include "app/tests/aim_steer.h"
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
bool OwnBody(const Player* p) {
    return p->physicsCharacter && PhysicsHandleMgr<IPhysicsCharacter>::IsValid(p->physicsCharacter);
}
bool Riding() {
    Player* p = Me();
    return p && Horse() && p->GetMount() == Horse() && p->stance == STANCE_RIDINGHORSE;
}
double Moved(const Actor* a) {
    return std::hypot(a->Pos.x - g_run.from[0], a->Pos.y - g_run.from[1]);
}
void HoldW(bool down) {
    wnd::SendKeyInput(wnd::MainWindow().window, 'W', down);
}

// Turns the camera (the aiming player turns with it) until the horse's back is under the crosshair (first round, while the horse is
// off the screen beside the player, in steps of 15 degrees).
bool FaceHorse() {
    Actor* horse = Horse();
    Player* player = Me();
    PlayerCamera* camera = PlayerHook().camera ? PlayerHook().camera() : nullptr;
    if (!horse || !player || !camera)
        return false;
    auto turn = [&](double tenths) { camera->AddHeading(float(tenths)); };
    const double at[3] = {horse->Pos.x, horse->Pos.y, horse->Pos.z + kBackHeight};
    worldpicture::Pixel& p = g_seen;
    if (!worldpicture::ProjectWorldPoint(at, &p)) {
        turn(150);
        return false;
    }
    const int dx = p.x - V3D_ScreenWidth() / 2, dy = p.y - V3D_ScreenHeight() / 2;
    // Near the screen's edge the turn goes by fixed steps; the fine steering measures its gain near the middle. A
    // positive step of the heading moves what the camera sees to the right: a point left of the middle needs one.
    if (g_run.aim.phase == 0 && std::abs(dx) > V3D_ScreenWidth() / 4) {
        turn(dx < 0 ? 50 : -50);
        return false;
    }
    return g_run.aim.Step(dx, dy, kOnTarget, turn, [&](double tenths) { camera->AddPitch(float(tenths)); });
}

// A click on the horse's body beside its rider. Where the rider covers the horse the click does nothing, so the
// clicks go round the horse's flanks and ends, one every few frames, until one lands on it.
void ClickHorse() {
    const Actor* horse = Horse();
    if (!horse || ++g_run.frames % 8 != 0)
        return;
    const double turn = (g_run.frames / 8 % 8) * std::numbers::pi / 4;
    const double at[3] = {horse->Pos.x + kFlank * std::cos(turn), horse->Pos.y + kFlank * std::sin(turn),
                          horse->Pos.z + kFlankHeight};
    worldpicture::Pixel p;
    if (worldpicture::ProjectWorldPoint(at, &p))
        ClickAt(p.x, p.y);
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
    return FromTheLoginWindow({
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
             ClickHorse();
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
    const int result = RunProgramSteps(g_run, TheRoad(), kRunSeconds, folder, Frame);
    Report(result, g_run, NotesField(g_run));
}

}  // namespace

TEST(HorseProgramTest, ActivateOnTheOwnerlessHorseRidesItWMovesItAndAClickOnItGetsOff) {
    ProgramFolder folder("zx_horse_program");
    ASSERT_TRUE(folder.StartDemo(g_peer));
    EXPECT_EXIT(RunClient(folder.path()), ::testing::ExitedWithCode(0),
                "WinMain=0 failure=\\[\\] notes=\\[horse placed;rides the horse;W moves the horse;gets off;walks "
                "again;\\]");
    EXPECT_TRUE(g_peer.Stop()) << "the demo did not end with 0";
}
