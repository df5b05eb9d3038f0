// The demo's rigged rover in the whole client (WinMain in a forked child in a real X window on a virtual display of its
// own, OpenGL on Mesa, OpenAL's null output), with the processor's pebbles allowed ("VEHICDEBRISCPU"): nobody owns the
// rover, so using it needs no server step. The player aims, turns until the rover is under the crosshair and presses
// Activate: it walks there and drives (the driving stance, riding control over the rover's own physics body); S and W
// shuttle it across its dirt track until its wheels have thrown pebbles (the processor's variant) whose pale stone
// shows where they are; then W and D steer it round, and once its wheels are straight it runs the way it faces. A click
// on the rover gets the player off, walking with its own physics character.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

#include "app/login_flow.h"
#include "app/tests/aim_world.h"
#include "app/tests/demo_peer.h"
#include "app/tests/demo_run.h"
#include "app/tests/program_screens.h"
#include "app/tests/world_picture.h"
#include "game/entities/actor.h"
#include "game/entities/game_world.h"
#include "game/player/player.h"
#include "game/player/player_hooks.h"
#include "game/player/vehicles/vehicle_debris.h"
#include "physics/engine/handles.h"
#include "physics/engine/physics_engine.h"
#include "physics/engine/physics_objects.h"
#include "physics/engine/physics_scene.h"
#include "physics/fluids/debris.h"
#include "platform/window/window.h"
#include "render/v3d_2d.h"
#include "tools/sample_data/sample_world.h"

// Last: Xlib's macros (None, True, Status...) would clash with names of the headers above.
#include "app/tests/program_x.h"

namespace {

using namespace programtest;

constexpr int kRunSeconds = 240;
constexpr UID kRoverUid{764, 0xA0000001u};  // the demo's rover
constexpr double kBodyHeight = 70;          // where the crosshair is put on the rover
constexpr int kOnTarget = 3;                // pixels from the window's middle
constexpr int kAimKey = 0x51;               // Q: KEYMAP_TOGGLEAIM in the sample key bindings
constexpr int kActivateKey = 0x45;          // E: KEYMAP_ACTIVATE
constexpr int kStanceDriving = 5;
constexpr double kTrackMargin = 40;     // how near the dirt track's edge the rover turns back (units)
constexpr double kFlank = 120;          // how far from the rover's middle a click to get off goes
constexpr int kSteerRightKey = 'D';     // KEYMAP_RIGHT: a driver's sideways keys steer
constexpr float kTurn = 300;            // how far D turns the rover (tenths of a degree) before it runs straight
constexpr double kStraightDistance = 100;  // the straight run whose direction is checked against the heading
constexpr double kHeadingTolerance = 15;   // degrees

DemoPeer g_peer;
DemoOutput& g_demo = g_peer.output;

struct Run : StepRun {
    AimSteer aim;
    double from[2] = {0, 0};
    int frames = 0;
    int liveFrames = 0;    // frames whose debris held live pebbles
    int pebblePixels = 0;  // pale stone pixels read where live pebbles were drawn
    int mostLive = 0;
    int runtimeFrames = 0;  // frames whose debris runtime held particles
    int drivenFrames = 0;
    bool emitted = false;  // the wheels threw pebbles on the dirt
    std::chrono::steady_clock::time_point driveStart;
    double heading[2] = {0, 0};  // the player's and the rover's when W went down
    float turnFrom = 0;          // the rover's heading before it was turned
    double straightFrom[2] = {0, 0};
    float straightHeading = 0;  // the rover's heading when it ran straight
    double offHeading = 0;      // degrees between the straight run and the heading
    int shuttleKey = 0;         // the driving key held: 'W', 'S' or none
};
Run g_run;

void Note(const std::string& what) {
    g_run.notes.push_back(what);
}

Player* Me() {
    return LoginFlow().gameState == kGameInWorld ? Player::Instance() : nullptr;
}
Actor* Rover() {
    GameWorld* world = TheGameWorld();
    return world && Me() ? world->FindCharacter(kRoverUid) : nullptr;
}
bool Driving() {
    Player* p = Me();
    return p && Rover() && p->GetMount() == Rover() && p->stance == kStanceDriving;
}
double Moved(const Actor* a) {
    return std::hypot(a->Pos.x - g_run.from[0], a->Pos.y - g_run.from[1]);
}
GroundDebris* Debris() {
    Actor* rover = Rover();
    return rover ? dynamic_cast<GroundDebris*>(rover->GetGroundEffects()) : nullptr;
}
BriX::DebrisGroup* LivePebbles() {
    GroundDebris* d = Debris();
    return d && d->debris ? d->debris->GetGroup(d->emitter) : nullptr;
}

// The rover's own: a rigged vehicle (class 2) with its suspension record and both wheel pairs' clips, on the dirt.
bool RoverReady() {
    Actor* rover = Rover();
    return rover && rover->sceneObject && rover->actorClass == 2 && rover->suspension && rover->suspension->frontPair &&
           rover->suspension->rearPair && rover->physicsCharacter;
}

// Pale stone: every channel lit, not the sky's blue (the dirt under it is dark brown, the rover red).
bool PebbleColour(uint32_t argb) {
    const int r = int(argb >> 16 & 0xFF), g = int(argb >> 8 & 0xFF), b = int(argb & 0xFF);
    return r >= 80 && g >= 80 && b >= 80 && b <= r + 20;
}

// Reads the frame just drawn where the live pebbles are: their centres projected through the scene camera.
void LookForPebbles() {
    ++g_run.drivenFrames;
    if (GroundDebris* d = Debris(); d && d->debris && d->debris->GetParticleCount() > 0)
        ++g_run.runtimeFrames;
    // A pebble the runtime took has its piece's lifetime set, whether or not it outlived its frame.
    if (GroundDebris* d = Debris(); d && d->debris)
        for (uint32_t id = 0; id < d->debris->GetMaxParticles() && !g_run.emitted; ++id)
            g_run.emitted = d->debris->GetPiece(id) && d->debris->GetPiece(id)->lifetime > 0;
    BriX::DebrisGroup* group = LivePebbles();
    IPhysicsEngine* engine = IPhysicsEngine::Instance();
    if (!group || group->count <= 0 || !engine || engine->GetSceneCount() <= 0)
        return;
    ++g_run.liveFrames;
    g_run.mostLive = std::max(g_run.mostLive, int(group->count));
    const double* origin = engine->GetScene(0)->GetOrigin();
    std::vector<worldpicture::Pixel> pixels;
    for (int i = 0; i < group->count; ++i) {
        const float* m = group->matrices.data() + size_t(i) * 12;
        const double at[3] = {origin[0] + m[9] * 100.0, origin[1] + m[10] * 100.0, origin[2] + m[11] * 100.0};
        worldpicture::Pixel p;
        if (worldpicture::ProjectWorldPoint(at, &p))
            pixels.push_back(p);
    }
    if (!worldpicture::ReadPixels(pixels))
        return;
    for (const worldpicture::Pixel& p : pixels)
        g_run.pebblePixels += PebbleColour(p.argb);
}

// Holds one of the driving keys W and S (0: neither), letting go of the other.
void Shuttle(int key) {
    int& held = g_run.shuttleKey;
    if (key == held)
        return;
    if (held)
        KeyDown(held, false);
    if (key)
        KeyDown(key, true);
    held = key;
}

// Turns until the rover's body is under the crosshair.
bool FaceRover() {
    const Actor* rover = Rover();
    if (!rover)
        return false;
    const double at[3] = {rover->Pos.x, rover->Pos.y, rover->Pos.z + kBodyHeight};
    return FaceWorldPoint(at, g_run.aim, kOnTarget, -150.0f, true);
}

// How far heading `to` lies from `from`, either way round (tenths of a degree).
float TurnedBy(float to, float from) {
    const float d = std::fmod(std::fabs(to - from), 3600.0f);
    return d > 1800.0f ? 3600.0f - d : d;
}

// The angle (degrees) between the rover's way from where it ran straight and the way its heading faces (a heading
// h faces (sin h, -cos h)).
double OffHeading() {
    const double dx = Rover()->Pos.x - g_run.straightFrom[0], dy = Rover()->Pos.y - g_run.straightFrom[1];
    const double h = g_run.straightHeading * std::numbers::pi / 1800.0;
    const double c = (dx * std::sin(h) - dy * std::cos(h)) / std::hypot(dx, dy);
    return std::acos(std::clamp(c, -1.0, 1.0)) * 180.0 / std::numbers::pi;
}

std::string Diagnosis() {
    Player* p = Me();
    Actor* rover = Rover();
    GroundDebris* debris = Debris();
    char text[800];
    std::snprintf(
        text, sizeof text,
        " state %d player (%.0f, %.0f) stance %d walking %d own body %d combat %d rover %d ready %d at "
        "(%.0f, %.0f) class %d suspension %d pairs %d%d body %d moved %.0f mount %d debris %d created %d "
        "hardware only %d live frames %d most %d pebble pixels %d aim off (%d, %d) runtime frames %d "
        "driven frames %d in %.1f s headings %.0f %.0f emitted %d rover heading %.0f straight at %.0f off %.1f key %d",
        int(LoginFlow().gameState), p ? p->Pos.x : 0.0, p ? p->Pos.y : 0.0, p ? int(p->stance) : -1,
        p ? int(p->IsAutoMoving()) : -1, p ? int(OwnBody(p)) : -1, p ? int(p->combatMode) : -1, rover != nullptr,
        int(RoverReady()), rover ? rover->Pos.x : 0.0, rover ? rover->Pos.y : 0.0, rover ? int(rover->actorClass) : -1,
        rover && rover->suspension, rover && rover->suspension && rover->suspension->frontPair,
        rover && rover->suspension && rover->suspension->rearPair, rover ? int(rover->physicsCharacter != 0) : -1,
        rover ? Moved(rover) : 0.0, p && rover ? int(p->GetMount() == rover) : -1, debris != nullptr,
        debris ? int(debris->created) : -1, debris ? int(debris->hardwareOnly) : -1, g_run.liveFrames, g_run.mostLive,
        g_run.pebblePixels, g_run.aim.offX, g_run.aim.offY, g_run.runtimeFrames, g_run.drivenFrames,
        std::chrono::duration<double>(std::chrono::steady_clock::now() - g_run.driveStart).count(), g_run.heading[0],
        g_run.heading[1], int(g_run.emitted), rover ? double(rover->GetHeading()) : 0.0,
        double(g_run.straightHeading), g_run.offHeading, g_run.shuttleKey);
    return text;
}

void Frame() {
    g_demo.Read(0);
    if (Driving())
        LookForPebbles();
    g_run.Advance([] { return Diagnosis(); });
}

std::vector<Step> TheRoad() {
    return XFromTheLoginWindow({
        {"play", [] { return true; }, [] { Press(wnd::VK_RETURN); }},
        {"in the world with the rover",
         [] {
             Player* p = Me();
             return p && g_demo.Saw("scene done") && OwnBody(p) && RoverReady();
         },
         [] {
             Note("rover placed");
             Press(kAimKey);
         }},
        {"aiming", [] { return Me()->combatMode; }, [] {}},
        {"the rover under the crosshair", [] { return FaceRover(); }, [] { Press(kActivateKey); }},
        {"driving", [] { return Driving() && !Me()->IsAutoMoving(); },
         [] {
             Note("drives the rover");
             Press(kAimKey);
         }},
        {"out of aim", [] { return !Me()->combatMode; },
         [] {
             g_run.from[0] = Rover()->Pos.x, g_run.from[1] = Rover()->Pos.y;
             g_run.liveFrames = g_run.pebblePixels = g_run.runtimeFrames = g_run.drivenFrames = 0;
             g_run.driveStart = std::chrono::steady_clock::now();
             g_run.heading[0] = Me()->GetHeading(), g_run.heading[1] = Rover()->GetHeading();
             Shuttle('S');
         }},
        // Back and forth across the dirt track (the rover stands across it) until its wheels have thrown pebbles
        // that some frame drew: however long the frames, the rover never runs on over the grass with nothing to
        // wait for. Backing up, the pebbles fly the way the rover faces, ahead of it in the view.
        {"pebbles thrown on the dirt",
         [] {
             if (!Driving())
                 return false;
             GroundDebris* debris = Debris();
             if (debris && debris->created && !debris->hardwareOnly && g_run.emitted && g_run.liveFrames > 0 &&
                 g_run.pebblePixels > 0)
                 return true;
             const double y = Rover()->Pos.y;
             if (y > sample_data::kDirtTrack[3] - kTrackMargin)
                 Shuttle('W');
             else if (y < sample_data::kDirtTrack[1] + kTrackMargin)
                 Shuttle('S');
             return false;
         },
         [] {
             Note("pebbles thrown on the dirt");
             Note("pebbles drawn");
             Shuttle('W');
         }},
        // Then W and D, once it rolls forward (steered while backing up it would turn the other way): the rover
        // turns as it is steered, then runs straight the way it faces.
        {"rolling forward", [] { return Driving() && Me()->riding.gear >= 1 && Me()->riding.gear <= 3; },
         [] {
             g_run.turnFrom = Rover()->GetHeading();
             KeyDown(kSteerRightKey, true);
         }},
        {"the rover turned", [] { return Driving() && TurnedBy(Rover()->GetHeading(), g_run.turnFrom) >= kTurn; },
         [] {
             KeyDown(kSteerRightKey, false);
             Note("steers the rover");
         }},
        {"the wheels straight", [] { return Driving() && Me()->riding.steer == 0 && Me()->riding.turn == 0; },
         [] {
             g_run.straightFrom[0] = Rover()->Pos.x, g_run.straightFrom[1] = Rover()->Pos.y;
             g_run.straightHeading = Rover()->GetHeading();
         }},
        {"a straight run",
         [] {
             const double dx = Rover()->Pos.x - g_run.straightFrom[0], dy = Rover()->Pos.y - g_run.straightFrom[1];
             return Driving() && std::hypot(dx, dy) >= kStraightDistance;
         },
         [] {
             Shuttle(0);
             g_run.offHeading = OffHeading();
             const float turned = TurnedBy(Rover()->GetHeading(), g_run.straightHeading);
             char text[96];
             std::snprintf(text, sizeof text, "the rover runs %.1f degrees off its heading, turning %.0f",
                           g_run.offHeading, double(turned));
             Note(g_run.offHeading <= kHeadingTolerance && turned <= 50 ? "the rover runs along its heading" : text);
         }},
        {"off the rover",
         [] {
             if (Me()->GetMount() == nullptr && Me()->stance != kStanceDriving)
                 return true;
             ClickRound(Rover(), kFlank, kBodyHeight / 2, &g_run.frames);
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
TEST(RoverProgramTest, ActivateOnTheRiggedRoverDrivesItAlongItsHeadingThrowingPebblesAndAClickGetsOff) {
    ProgramFolder folder("zx_rover_program");
    ASSERT_TRUE(folder.Entered());
    const VirtualDisplay display;
    ASSERT_GE(display.Number(), 0) << "Xvfb named no display";
    ASSERT_TRUE(folder.StartDemo(g_peer));
    // The user's "VEHICDEBRISCPU" switch on.
    ASSERT_TRUE(folder.AddGameSetting("VEHICDEBRISCPU=TRUE"));
    EXPECT_EXIT(RunClient(folder.path()), ::testing::ExitedWithCode(0),
                "WinMain=0 failure=\\[\\] notes=\\[rover placed;drives the rover;pebbles thrown on the dirt;pebbles drawn;"
                "steers the rover;the rover runs along its heading;gets off;walks again;\\]");
    EXPECT_TRUE(g_peer.Stop()) << "the demo did not end with 0";
}
#else
TEST(RoverProgramTest, ActivateOnTheRiggedRoverDrivesItAlongItsHeadingThrowingPebblesAndAClickGetsOff) {
    GTEST_SKIP() << "no Xvfb on this machine";
}
#endif
