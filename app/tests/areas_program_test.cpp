// The areas in the whole client against the demo program (WinMain in a forked child under Xvfb, OpenGL on Mesa,
// OpenAL's null output): the demo's yard becomes the world's current area and is handed to the placement entry the
// test fills, whose grown variant takes points just outside it; with the radar entry filled, the sample meadow that
// forbids mounts gets a volume in group 27 near the start and loses it 450 m away; with "Show Position" on, the yard's
// edge is drawn as a green wall.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include "app/app_services.h"
#include "app/login_flow.h"
#include "app/tests/demo_peer.h"
#include "app/tests/demo_run.h"
#include "app/tests/program_screens.h"
#include "app/tests/world_picture.h"
#include "game/entities/entity_links.h"
#include "game/entities/game_world.h"
#include "game/player/player.h"
#include "game/world/areas/area_info.h"
#include "game/world/areas/area_volumes.h"
#include "physics/engine/handles.h"
#include "physics/engine/physics_objects.h"
#include "render/v3d_2d.h"
#include "render/v3d_camera.h"
#include "scene/v3d_queries.h"
#include "scene/visibility/v3d_view.h"
#include "tools/sample_data/sample_world.h"
#include "ui/ui_manager.h"

// Last: Xlib's macros (None, True, Status...) would clash with names of the headers above.
#include "app/tests/program_x.h"

namespace {

using namespace programtest;
using worldpicture::Pixel;

constexpr int kRunSeconds = 240;
constexpr int32_t kYardId = 100, kMeadowId = 2;
// Points on the yard's east edge where its wall is read: across the edge, each as low as shows mid-screen.
constexpr int kWallPoints = 5;

DemoPeer g_peer;
DemoOutput& g_demo = g_peer.output;

struct Run : StepRun {
    AreaInfo* handed = nullptr;  // what the placement entry was given last
    int handedCount = 0;
    bool far = false;  // the radar entry answers false once the test took the player's volumes far away
    uint32_t meadowInstance = 0;
    // The wall is shown and hidden on alternate frames: what its points read in the last frame without it and with
    // it (the world's light changes slowly, so two frames in a row differ by the wall alone), and which points have
    // turned green in some such pair (a walker or the flapping banner in front of a point hides it for a while).
    bool wallShown = false;
    Pixel before[kWallPoints], after[kWallPoints];
    bool readWithout = false, readWith = false;
    bool seenGreen[kWallPoints] = {};
};
Run g_run;

void Note(const std::string& what) {
    g_run.notes.push_back(what);
}

AreaInfo* CurrentArea() {
    GameWorld* world = TheGameWorld();
    return world ? world->currentArea : nullptr;
}

// The meadow's record among the volumes near the player; null when it is not near.
AreaVolume* Meadow() {
    if (!AreaVolumeMgr::Exists())
        return nullptr;
    for (AreaVolume* v : AreaVolumeMgr::Instance()->NearSet())
        if (v->area && v->area->id == kMeadowId)
            return v;
    return nullptr;
}

int MeadowGroup() {
    AreaVolume* v = Meadow();
    IPhysicsInstance* instance = v ? PhysicsHandleMgr<IPhysicsInstance>::Get(v->instance) : nullptr;
    return instance ? instance->GetCollisionGroup() : -1;
}

// The wall points on the screen, read back into the pixels; false when one is off screen or cannot be read.
bool ReadWall(Pixel (&pixels)[kWallPoints]) {
    const V3DCAMERA* camera = CameraLink().view ? CameraLink().view() : nullptr;
    GameWorld* world = TheGameWorld();
    if (!camera || !world || !world->scene)
        return false;
    const double* yard = sample_data::kPlacementYard;
    Pixel* pointers[kWallPoints];
    const float width = float(V3D_ScreenWidth()), height = float(V3D_ScreenHeight());
    for (int k = 0; k < kWallPoints; ++k) {
        double at[3] = {yard[2], sample_data::kPlayerStart[1] + 150.0 * (k - kWallPoints / 2), 100000.0};
        const double ground = V3D_GetGroundHeight(world->scene, at, nullptr, nullptr);
        // The lowest height that shows in the middle of the screen, clear of the interface's bars.
        bool shown = false;
        for (double up = 200; up <= 3000 && !shown; up += 200) {
            at[2] = ground + up;
            float screen[4] = {0, 0, 0, 0};
            shown = V3D_ProjectPointD(camera, at, screen) == 1 && screen[0] > 0.1f * width &&
                    screen[0] < 0.9f * width && screen[1] > 0.15f * height && screen[1] < 0.6f * height;
            pixels[k] = {int(screen[0]), int(screen[1])};
        }
        if (!shown)
            return false;
        pointers[k] = &pixels[k];
    }
    std::string failure;
    return worldpicture::ReadPixels(pointers, kWallPoints, &failure);
}

// A quarter of green blended over a point: its green rises and its red falls.
bool TurnedGreen(uint32_t before, uint32_t after) {
    const int r0 = (before >> 16) & 0xFF, g0 = (before >> 8) & 0xFF;
    const int r1 = (after >> 16) & 0xFF, g1 = (after >> 8) & 0xFF;
    return g1 >= g0 + 4 && r1 <= r0 - 4;
}

// One frame of the blink: records this frame's reading under the wall's state, then shows or hides the wall for the
// next. True once every point has turned green in some pair but one (a character may stand in front of it).
bool WallDrawn() {
    Pixel now[kWallPoints];
    if (!ReadWall(now))
        return false;
    std::copy(std::begin(now), std::end(now), g_run.wallShown ? g_run.after : g_run.before);
    (g_run.wallShown ? g_run.readWith : g_run.readWithout) = true;
    g_run.wallShown = !g_run.wallShown;
    TheUIMgr()->showPosition = g_run.wallShown ? 1 : 0;
    int green = 0;
    for (int k = 0; k < kWallPoints; ++k) {
        if (g_run.readWith && g_run.readWithout && TurnedGreen(g_run.before[k].argb, g_run.after[k].argb))
            g_run.seenGreen[k] = true;
        green += g_run.seenGreen[k] ? 1 : 0;
    }
    return green >= kWallPoints - 1;
}

std::string Diagnosis() {
    char text[240];
    AreaInfo* area = CurrentArea();
    const Pixel& at = g_run.after[kWallPoints / 2];
    std::snprintf(text, sizeof text, " state %d area %d handed %d meadow group %d wall (%d,%d) %08X -> %08X seen",
                  int(LoginFlow().gameState), area ? area->id : -1, g_run.handedCount, MeadowGroup(), at.x, at.y,
                  g_run.before[kWallPoints / 2].argb, at.argb);
    std::string out = text;
    for (bool seen : g_run.seenGreen)
        out += seen ? " 1" : " 0";
    return out;
}

void Frame() {
    g_demo.Read(0);
    g_run.Advance([] { return Diagnosis(); });
}

std::vector<Step> TheRoad() {
    return XFromTheLoginWindow({
        {"play", [] { return true; },
         [] {
             // The placement palette's and the radar's entries, as their owners will fill them.
             Areas().setPlacementArea = [](AreaInfo* area) {
                 g_run.handed = area;
                 ++g_run.handedCount;
                 if (area)
                     area->BuildGrown(50);
             };
             WorldUiLink().radarVisible = [] { return !g_run.far; };
             Press(wnd::VK_RETURN);
         }},
        {"in the world",
         [] { return LoginFlow().gameState == kGameInWorld && g_demo.Saw("scene done") && Player::Instance(); }, [] {}},
        {"the yard described", [] { return CurrentArea() && CurrentArea()->id == kYardId; },
         [] {
             AreaInfo* yard = CurrentArea();
             const double* box = sample_data::kPlacementYard;
             const double y = sample_data::kPlayerStart[1];
             if (g_run.handed == yard && g_run.handedCount == 1)
                 Note("yard handed");
             if (yard->ContainsPoint({box[2] - 40, y, 0}) && !yard->ContainsPoint({box[2] + 40, y, 0}) &&
                 yard->Contains(true, box[2] + 40, y, 0))
                 Note("grown yard holds 40 outside");
         }},
        {"a volume near the start", [] { return MeadowGroup() == kAreaNoRideGroup; },
         [] {
             Note("meadow volume in group 27");
             g_run.meadowInstance = Meadow()->instance;
             // 450 m east, as the radar's update would see the player there; the radar then stays shut.
             g_run.far = true;
             AreaVolumeMgr::Instance()->Update(sample_data::kPlayerStart[0] + 45000, sample_data::kPlayerStart[1], 0);
         }},
        {"released far away",
         [] { return !Meadow() && !PhysicsHandleMgr<IPhysicsInstance>::IsValid(g_run.meadowInstance); },
         [] { Note("meadow released"); }},
        {"the wall points on the screen", [] { return ReadWall(g_run.before) && TheUIMgr(); }, [] {}},
        {"the wall drawn", [] { return WallDrawn(); },
         [] {
             Note("wall drawn");
             g_run.Close("");
         }},
    });
}

[[noreturn]] void RunClient(const std::string& folder) {
    RunRoutedXClient(g_run, TheRoad(), kRunSeconds, folder, Frame, [&] { return NotesField(g_run); });
}

}  // namespace

#ifdef ZX_XVFB
TEST(AreasProgramTest, TheYardTheMeadowVolumeAndTheYardsWalls) {
    ProgramFolder folder("zx_areas_program");
    ASSERT_TRUE(folder.Entered());
    const VirtualDisplay display;
    ASSERT_GE(display.Number(), 0) << "Xvfb named no display";
    ASSERT_TRUE(folder.StartDemo(g_peer));

    EXPECT_EXIT(RunClient(folder.path()), ::testing::ExitedWithCode(0),
                "WinMain=0 failure=\\[\\] notes=\\[yard handed;grown yard holds 40 outside;meadow volume in group 27;"
                "meadow released;wall drawn;\\]");

    EXPECT_TRUE(g_peer.Stop()) << "the demo did not end with 0";
}
#else
TEST(AreasProgramTest, TheYardTheMeadowVolumeAndTheYardsWalls) {
    GTEST_SKIP() << "no Xvfb on this machine";
}
#endif
