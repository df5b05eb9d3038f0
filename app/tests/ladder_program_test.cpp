// The sample world's ladder in the whole client (WinMain in a forked child in a real X window on a virtual display of
// its own, OpenGL on Mesa, OpenAL's null output) against the demo, played through the X server's input injection:
// the player turns with the arrow keys to the ladder ahead on the left of the start, walks into its rungs with W
// held (steered with the arrow keys on the way), takes the ladder (the climbing stance, facing the tower at the
// ladder's own heading), climbs with W still held and steps off onto the tower's top. Every turn is a key held
// until the heading the player reports is right; nothing is moved or turned by a call.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "app/login_flow.h"
#include "app/tests/demo_peer.h"
#include "app/tests/demo_run.h"
#include "app/tests/program_road_town.h"
#include "app/tests/program_screens.h"
#include "game/entities/animation_controller.h"
#include "game/entities/entity_links.h"
#include "game/entities/game_world.h"
#include "game/entities/world_object.h"
#include "game/player/player.h"
#include "game/world/resource.h"
#include "tools/sample_data/sample_archive.h"
#include "tools/sample_data/sample_world.h"

// Last: Xlib's macros (None, True, Status...) would clash with names of the headers above.
#include "app/tests/program_x.h"

namespace {

using namespace programtest;

constexpr int kRunSeconds = 300;  // under a minute alone

DemoPeer g_peer;
DemoOutput& g_demo = g_peer.output;

struct Run : StepRun {
    int frames = 0;
    int Wait() { return ++frames; }
    int sinceTap = 3;       // frames since the last arrow key tap
    double groundZ = 0;     // the ground under the ladder
    double highest = -1e9;  // the player's highest height while climbing
    std::string trace;      // the player's place, heading and arrow key every 30 frames, for a failure's report
    int traced = 0;
};
Run g_run;

void Note(const std::string& what) {
    g_run.notes.push_back(what);
}

// The player's heading less the heading that walks from the player to the point, in (-1800, 1800] tenths: a heading h
// walks along (sin h, -cos h).
double HeadingError(double x, double y) {
    const Player* p = Player::Instance();
    const double bearing = std::atan2(x - p->Pos.x, p->Pos.y - y) * 1800.0 / M_PI;
    return std::remainder(double(p->heading) - bearing, 3600.0);
}

// Turns the player towards the point by taps of the arrow keys (a left turn raises the heading), each the shortest
// turn a tap gives, one every third frame so that each is seen before the next; true once the heading is within the
// tolerance.
bool TurnTowards(double x, double y, double tolerance) {
    const double error = HeadingError(x, y);
    if (std::fabs(error) <= tolerance)
        return true;
    if (++g_run.sinceTap >= 3) {
        XPress(error > 0 ? XK_Right : XK_Left);
        g_run.sinceTap = 0;
    }
    return false;
}

double DistanceToLadder() {
    const Player* p = Player::Instance();
    return std::hypot(p->Pos.x - sample_data::kLadderSpot[0], p->Pos.y - sample_data::kLadderSpot[1]);
}

// The ladder's world object as the client made it: whether it is there, its model's kind and its collision.
std::string LadderState() {
    GameWorld* world = TheGameWorld();
    WorldObject* ladder = world ? world->FindObject(UID{907, 0xA0000001u}) : nullptr;
    if (!ladder)
        return " no ladder object";
    char text[160];
    std::snprintf(text, sizeof text,
                  " ladder object model %d kind %X scene object %d collision %d at (%.0f, %.0f, %.0f)",
                  ladder->model != nullptr, unsigned(ObjectKindOf(ladder->model)), ladder->sceneObject != nullptr,
                  PhysicsLink().instanceValid && PhysicsLink().instanceValid(ladder->physicsInstance), ladder->Pos.x,
                  ladder->Pos.y, ladder->Pos.z);
    return text;
}

std::string Diagnosis() {
    const Player* p = Player::Instance();
    char text[320];
    std::snprintf(text, sizeof text,
                  " state %d player (%.0f, %.0f, %.0f) heading %.0f stance %d ladder %p top %.0f distance %.0f"
                  " highest %.0f ground %.0f",
                  int(LoginFlow().gameState), p ? p->Pos.x : 0.0, p ? p->Pos.y : 0.0, p ? p->Pos.z : 0.0,
                  p ? double(p->heading) : 0.0, p ? p->stance : -1, p ? p->currentLadder : nullptr,
                  p ? double(p->ladderTop) : 0.0, p ? DistanceToLadder() : 0.0, g_run.highest, g_run.groundZ);
    return text + LadderState() + g_run.trace;
}

void Frame() {
    g_demo.Read(0);
    if (const Player* p = Player::Instance(); p && p->stance == STANCE_CLIMB)
        g_run.highest = std::max(g_run.highest, p->Pos.z);
    if (const Player* p = Player::Instance(); p && ++g_run.traced % 30 == 0 && g_run.trace.size() < 1500) {
        char sample[64];
        std::snprintf(sample, sizeof sample, " (%.0f,%.0f h%.0f)", p->Pos.x - sample_data::kPlayerStart[0],
                      p->Pos.y - sample_data::kPlayerStart[1], double(p->heading));
        g_run.trace += sample;
    }
    g_run.Advance([] { return Diagnosis(); });
}

std::vector<Step> Road() {
    const double* ladder = sample_data::kLadderSpot;
    return {
        {"in the world",
         [] {
             return g_demo.Saw("scene done") && LoginFlow().gameState == kGameInWorld && Player::Instance() &&
                    g_run.Wait() > 30;
         },
         [] {
             XFocusMainWindow();
             g_run.frames = 0;
             g_run.groundZ = sample_data::GroundHeight(sample_data::kLadderSpot[0], sample_data::kLadderSpot[1]);
         }},
        {"focused", [] { return g_run.Wait() > 2; }, [] {}},
        {"turned to the ladder", [ladder] { return TurnTowards(ladder[0], ladder[1], 30); },
         [] {
             Note("turned to the ladder");
             XKey(XK_w, true);
         }},
        // On the way the arrow keys keep the player on the ladder; close by the player walks on as it is aimed (the
        // bearing swings there).
        {"the ladder taken",
         [ladder] {
             const Player* p = Player::Instance();
             if (p->stance == STANCE_CLIMB)
                 return true;
             if (DistanceToLadder() > 150)
                 TurnTowards(ladder[0], ladder[1], 20);
             return false;
         },
         [] {
             const Player* p = Player::Instance();
             const bool facing =
                 std::fabs(std::remainder(double(p->heading) - sample_data::kLadderHeading, 3600.0)) < 1.0;
             const bool placed = DistanceToLadder() < 1.0;
             Note(std::string("ladder taken") + (facing ? ", facing the tower" : ", turned away") +
                  (placed ? ", at its foot" : ", beside it"));
         }},
        // W still held: the climb goes up the rungs and steps off onto the tower's top.
        {"on the tower",
         [] {
             const Player* p = Player::Instance();
             return p->stance == STANCE_UPRIGHT && p->onGround &&
                    p->Pos.z > g_run.groundZ + sample_data::kLadderHeight - 10;
         },
         [] {
             XKey(XK_w, false);
             const Player* p = Player::Instance();
             Note(g_run.highest > g_run.groundZ + 100 ? "climbed the rungs" : "not climbed");
             Note(std::fabs(p->Pos.z - (g_run.groundZ + sample_data::kLadderHeight)) < 10 ? "stepped onto the top"
                                                                                          : "off the top");
             g_run.Close("");
         }},
    };
}

[[noreturn]] void RunClient(const std::string& folder) {
    if (!XOpenInput())
        _exit(3);
    const int result = RunProgramSteps(g_run, Road(), kRunSeconds, folder, Frame, "x11");
    Report(result, g_run, NotesField(g_run) + " " + DemoField(g_demo));
}

}  // namespace

#ifdef ZX_XVFB
TEST(LadderProgramTest, ThePlayerWalksIntoTheLadderClimbsItAndStepsOntoTheTower) {
    ProgramFolder folder("zx_ladder_program");
    ASSERT_TRUE(folder.Entered());
    const VirtualDisplay display;
    ASSERT_GE(display.Number(), 0) << "Xvfb named no display";
    ASSERT_TRUE(folder.StartDemo(g_peer, "--slots", "1"));
    ASSERT_TRUE(sample_data::WriteSampleArchive(sample_data::SourceFilesFolder(), "data.yfs", {}, true));
    ASSERT_EQ(RunProgram({ZX_REMEMBER_LOGIN, "visitor"}, "whatever\n"), 0);
    EXPECT_EXIT(RunClient(folder.path()), ::testing::ExitedWithCode(0),
                "WinMain=0 failure=\\[\\] notes=\\[turned to the ladder;ladder taken, facing the tower, at its foot;"
                "climbed the rungs;stepped onto the top;\\]");
    EXPECT_TRUE(g_peer.Stop()) << "the demo did not end with 0";
}
#else
TEST(LadderProgramTest, ThePlayerWalksIntoTheLadderClimbsItAndStepsOntoTheTower) {
    GTEST_SKIP() << "no Xvfb on this machine";
}
#endif
