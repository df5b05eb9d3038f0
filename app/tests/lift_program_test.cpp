// The sample building's lift in the whole client (WinMain in a forked child in a real X window on a virtual display of
// its own, OpenGL on Mesa, OpenAL's null output) against the demo, played through the X server's input injection: the
// player walks (W and its walk key held, steered with the arrow keys) into the building, through its sliding door into
// the back room, and onto the lift, where it stops. The lift rises a moment after the player stepped on; the player's
// height follows its surface to the top, where the lift is drawn raised; it comes down again with the player on it, and
// the player walks on, off the lift onto the floor. The position the client sent the demo shows the player at the top.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>

#include "app/login_flow.h"
#include "app/tests/demo_peer.h"
#include "app/tests/demo_run.h"
#include "app/tests/program_road_town.h"
#include "app/tests/program_screens.h"
#include "game/entities/game_world.h"
#include "game/player/player.h"
#include "scene/interior/v3d_level.h"
#include "scene/interior/v3d_level_place.h"
#include "scene/v3d_object.h"
#include "tools/sample_data/sample_world.h"

// Last: Xlib's macros (None, True, Status...) would clash with names of the headers above.
#include "app/tests/program_x.h"

namespace {

using namespace programtest;

constexpr int kRunSeconds = 300;  // about a minute alone

// The lift of the building: door 2 of its level, a 2 x 2 m platform at level x 15..17, y 2..4 m resting 0.1 m above
// the floor and rising 3 m (the level writer's two-room building).
constexpr int kLiftDoor = 2;
constexpr double kLiftCentre[2] = {16, 3};
constexpr double kLiftRest = 10, kLiftTravel = 300;  // world units above the floor
// In the back room, on the way in from the sliding door.
constexpr double kBackRoom[2] = {12, 5};
// "Walk" has no key of its own in the default map: the player has bound F8 to it.
constexpr int kWalkKey = 0x77;

DemoPeer g_peer;
DemoOutput& g_demo = g_peer.output;

struct Run : StepRun {
    int frames = 0;
    int Wait() { return ++frames; }
    int liftState = -1;     // the lift's state this frame
    double highest = -1e9;  // the player's highest height above the floor while on the lift
    // While the lift moves the player's feet keep to its top: the largest gap beyond what the lift travelled over
    // the last two frames (the player's height and the lift's amount are read at different points of a frame).
    double worstFollow = 0;
    std::string worstAt;                      // the gap, the lift's amount and its last frame's travel there
    int followedFrames = 0;                   // frames the lift moved with the player standing on it
    double lastRaised = 0, travelBefore = 0;  // the lift's amount in the frame before, and its travel then
    double drawnAtTop = -1;                   // the lift's drawn offset (world units) once up
    std::string trace;                        // the player's height, the lift's state and amount every 20 frames
    int traced = 0;
};
Run g_run;

void Note(const std::string& what) {
    g_run.notes.push_back(what);
}

// A level point (metres) in the world: the level runs along the world's -x and -y from its origin.
double WorldX(double levelX) {
    return sample_data::kBuildingAt[0] - levelX * 100;
}
double WorldY(double levelY) {
    return sample_data::kBuildingAt[1] - levelY * 100;
}

double Floor() {
    V3DOBJECT* b = Building();
    return b ? b->position[2] : 0;
}

V3DDOORSTATE* Lift() {
    V3DOBJECT* b = Building();
    return b && b->placement && b->placement->doorStates.size() > size_t(kLiftDoor)
               ? &b->placement->doorStates[size_t(kLiftDoor)]
               : nullptr;
}

// The player stands over the lift's box (with the capsule's radius to spare).
bool OverTheLift() {
    const Player* p = Player::Instance();
    if (!p)
        return false;
    const double x = (sample_data::kBuildingAt[0] - p->Pos.x) / 100, y = (sample_data::kBuildingAt[1] - p->Pos.y) / 100;
    return x > 15.2 && x < 16.8 && y > 2.2 && y < 3.8;
}

// How far the lift has risen (world units: the level is scaled to the world's units as it loads).
double LiftRaised(const V3DDOORSTATE& lift) {
    return lift.phase;
}

// The player's capsule (its radius 30) has left the lift's box.
bool OffTheLift() {
    const Player* p = Player::Instance();
    if (!p)
        return false;
    const double x = (sample_data::kBuildingAt[0] - p->Pos.x) / 100, y = (sample_data::kBuildingAt[1] - p->Pos.y) / 100;
    return x < 14.65 || x > 17.35 || y < 1.65 || y > 4.35;
}

// The player's height above the building's floor.
double Height() {
    const Player* p = Player::Instance();
    return p ? p->Pos.z - Floor() : 0;
}

std::string Diagnosis() {
    const Player* p = Player::Instance();
    const V3DDOORSTATE* lift = Lift();
    char text[400];
    std::snprintf(text, sizeof text,
                  " state %d player (%.1f, %.1f m, %.0f up) lift %d amount %.0f offset %.0f attached %d highest %.0f"
                  " follow %.1f over %d frames",
                  int(LoginFlow().gameState), p ? (sample_data::kBuildingAt[0] - p->Pos.x) / 100 : 0.0,
                  p ? (sample_data::kBuildingAt[1] - p->Pos.y) / 100 : 0.0, Height(), lift ? lift->state : -1,
                  lift ? double(lift->phase) : 0.0, lift ? double(lift->offset[2]) : 0.0, p ? int(p->attached) : -1,
                  g_run.highest, g_run.worstFollow, g_run.followedFrames);
    return text + (" worst " + g_run.worstAt) + g_run.trace;
}

void Frame() {
    g_demo.Read(0);
    const V3DDOORSTATE* lift = Lift();
    g_run.liftState = lift ? lift->state : -1;
    const double raised = lift ? LiftRaised(*lift) : 0;
    if (lift && OverTheLift()) {
        const double h = Height();
        g_run.highest = std::max(g_run.highest, h);
        // While the lift moves the player's feet stay on its top.
        if (lift->state == V3D_DOOR_OPENING || lift->state == V3D_DOOR_CLOSING) {
            const double gap = std::fabs(h - (kLiftRest + LiftRaised(*lift)));
            const double travel = std::fabs(LiftRaised(*lift) - g_run.lastRaised);
            const double beyond = gap - (travel + g_run.travelBefore);
            if (beyond > g_run.worstFollow) {
                g_run.worstFollow = beyond;
                char at[80];
                std::snprintf(at, sizeof at, "gap %.0f at %.0f travel %.0f %.0f", gap, LiftRaised(*lift), travel,
                              g_run.travelBefore);
                g_run.worstAt = at;
            }
            ++g_run.followedFrames;
        }
    }
    if (lift && ++g_run.traced % 20 == 0 && g_run.trace.size() < 1500) {
        const Player* p = Player::Instance();
        char sample[64];
        std::snprintf(sample, sizeof sample, " (%.1f,%.1f %.0f s%d %.0f)",
                      p ? (sample_data::kBuildingAt[0] - p->Pos.x) / 100 : 0.0,
                      p ? (sample_data::kBuildingAt[1] - p->Pos.y) / 100 : 0.0, Height(), lift->state,
                      double(lift->phase));
        g_run.trace += sample;
    }
    if (lift) {
        g_run.travelBefore = std::fabs(raised - g_run.lastRaised);
        g_run.lastRaised = raised;
    }
    g_run.Advance([] { return Diagnosis(); });
}

std::vector<Step> Road() {
    const double* at = sample_data::kBuildingAt;
    const double axis = sample_data::kPlayerStart[1];
    std::vector<Step> road = {{"play", [] { return true; }, [] { Press(wnd::VK_RETURN); }},
                              {"in the world",
                               [] {
                                   return g_demo.Saw("scene done") && LoginFlow().gameState == kGameInWorld &&
                                          Player::Instance() && Building() && Lift() && g_run.Wait() > 30;
                               },
                               // The whole way at a walk (the player's own walk key held with W), which stops
                               // the player close to where it is aimed.
                               [] { KeyDown(kWalkKey, true); }}};
    // Round to the building's doorway, in along its axis through the sliding door into the back room, short of the
    // lift's reach, and from there onto the lift once it rests at the bottom.
    Append(&road, WalkTo("to the building", at[0] + 400, axis + 30, 60));
    Append(&road, WalkTo("into the back room", WorldX(kBackRoom[0]), WorldY(kBackRoom[1]), 50));
    Append(&road, {
                      {"the lift down",
                       [] {
                           if (g_run.liftState != V3D_DOOR_CLOSED)
                               g_run.frames = 0;
                           return g_run.Wait() > 10;
                       },
                       [] { Note("in the back room"); }},
                  });
    Append(&road, WalkTo("onto the lift", WorldX(kLiftCentre[0]), WorldY(kLiftCentre[1]), 50));
    Append(
        &road,
        {
            {"on the lift", [] { return OverTheLift(); },
             [] { Note(std::fabs(Height() - kLiftRest) < 15 ? "on the lift" : "beside the lift's top"); }},
            {"carried to the top",
             [] { return g_run.liftState == V3D_DOOR_OPEN && std::fabs(Height() - (kLiftRest + kLiftTravel)) < 5; },
             [] {
                 char text[96];
                 Note(g_run.followedFrames > 5 && g_run.worstFollow < 5 ? "the height follows the lift"
                                                                        : "the height left the lift: " + g_run.worstAt);
                 std::snprintf(text, sizeof text, "%.0f", g_run.highest);
                 Note(OverTheLift() ? "carried to the top" : std::string("off the lift at ") + text);
                 const V3DDOORSTATE* lift = Lift();
                 g_run.drawnAtTop = lift ? lift->offset[2] : -1;
                 // The scene object under the player up there is the building, whose lift it stands on.
                 const Player* p = Player::Instance();
                 Note(p->attached && p->platformObject == Building() ? "on the building's platform"
                                                                     : "no platform below");
             }},
            {"the top reported",
             [] {
                 for (const std::string& l : g_demo.lines) {
                     double x = 0, y = 0, z = 0;
                     if (std::sscanf(l.c_str(), "player at %lf %lf %lf", &x, &y, &z) == 3 &&
                         z - Floor() > kLiftTravel - 20)
                         return true;
                 }
                 return false;
             },
             [] {
                 // The renderer draws the lift where its body is: its drawn offset is its rise.
                 Note(g_run.drawnAtTop > 0 ? "the lift drawn raised" : "the lift drawn at the floor");
                 Note("the top reported");
                 g_run.followedFrames = 0;
             }},
            // The player stays on it while it comes down, and walks on (the way it came onto the lift, past its far
            // edge) before it rises again.
            {"carried down", [] { return g_run.liftState == V3D_DOOR_CLOSED && std::fabs(Height() - kLiftRest) < 5; },
             [] {
                 Note(g_run.followedFrames > 5 && g_run.worstFollow < 5 && OverTheLift()
                          ? "carried down"
                          : "left on the way down: " + g_run.worstAt);
                 KeyDown('W', true);
             }},
            {"off the lift", [] { return OffTheLift(); },
             [] {
                 KeyDown('W', false);
                 KeyDown(kWalkKey, false);
                 g_run.frames = 0;
             }},
            {"on the floor",
             [] {
                 const Player* p = Player::Instance();
                 return p->onGround && std::fabs(Height()) < 5 && g_run.Wait() > 10;
             },
             [] {
                 Note("stepped off");
                 g_run.Close("");
             }},
        });
    return XFromTheLoginWindow(std::move(road));
}

[[noreturn]] void RunClient(const std::string& folder) {
    std::ofstream("Settings/keymap.ini", std::ios::binary) << "KEYMAP_HOLDWALK=F8\r\n";
    RouteInputThroughX();
    RunXClient(g_run, Road(), kRunSeconds, folder, Frame, [] { return NotesField(g_run) + " " + DemoField(g_demo); });
}

}  // namespace

#ifdef ZX_XVFB
TEST(LiftProgramTest, ThePlayerWalksOntoTheLiftRidesItUpAndDownAndStepsOff) {
    ProgramFolder folder("zx_lift_program");
    ASSERT_TRUE(folder.Entered());
    const VirtualDisplay display;
    ASSERT_GE(display.Number(), 0) << "Xvfb named no display";
    ASSERT_TRUE(folder.StartDemo(g_peer));
    EXPECT_EXIT(
        RunClient(folder.path()), ::testing::ExitedWithCode(0),
        "WinMain=0 failure=\\[\\] notes=\\[in the back room;on the lift;the height follows the lift;carried to "
        "the top;on the building's platform;the lift drawn raised;the top reported;carried down;stepped off;\\]");
    EXPECT_TRUE(g_peer.Stop()) << "the demo did not end with 0";
}
#else
TEST(LiftProgramTest, ThePlayerWalksOntoTheLiftRidesItUpAndDownAndStepsOff) {
    GTEST_SKIP() << "no Xvfb on this machine";
}
#endif
