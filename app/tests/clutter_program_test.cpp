// The world's ground clutter in the whole client against the demo program (WinMain in a forked child on SDL
// offscreen): into the world as a player gets there; clutter grows in the pages around the player and none in the
// hole north of the start; the meshes the gather found are drawn; and where the camera sees a near mesh, or the
// billboard of an instance beyond the impostor distance, the frame with clutter differs from the same frame without it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/login_flow.h"
#include "app/tests/demo_peer.h"
#include "app/tests/demo_run.h"
#include "app/tests/program_screens.h"
#include "app/tests/world_picture.h"
#include "core/list.h"
#include "environment/v3d_clutter.h"
#include "game/entities/entity_links.h"
#include "game/entities/game_world.h"
#include "game/player/player.h"
#include "render/v3d_2d.h"
#include "render/v3d_camera.h"
#include "scene/v3d_scene.h"
#include "scene/visibility/v3d_view.h"
#include "tools/sample_data/sample_world.h"

// Last: Xlib's macros (None, True, Status...) would clash with names of the headers above.
#include "app/tests/program_x.h"

namespace {

using namespace programtest;
using worldpicture::Pixel;

constexpr int kRunSeconds = 120;
constexpr uint32_t kClutterSwitch = 0x80;  // the scene's clutter switch

DemoPeer g_peer;
DemoOutput& g_demo = g_peer.output;

struct Run : StepRun {
    int frames = 0;
    std::vector<Pixel> meshes;    // where near meshes stand on the screen, with clutter
    std::vector<Pixel> pictures;  // where far instances' billboards stand, with clutter
    int billboards = 0;           // drawn in that frame
    std::string counts;
};
Run g_run;

void Note(const std::string& what) {
    g_run.notes.push_back(what);
}

bool InHole(double x, double y) {
    const double* h = sample_data::kClutterHole;
    return x >= h[0] && x <= h[2] && y >= h[1] && y <= h[3];
}

// Every instance the tree holds around the start, and those of them in the hole.
void CountAround(int* around, int* inHole) {
    V3DLIST* list = V3D_ListCreate();
    const double at[2] = {sample_data::kPlayerStart[0], sample_data::kPlayerStart[1]};
    V3D_ClutterCollectInSquare(at, 6000, list);
    *around = *inHole = 0;
    for (V3DLISTNODE* n = list ? list->head : nullptr; n; n = n->next) {
        const auto* i = static_cast<const V3DCLUTTERINSTANCE*>(n->data);
        ++*around;
        *inHole += InHole(i->x, i->y) ? 1 : 0;
    }
    V3D_ListDestroy(list);
}

// The screen points of the middles of the instances standing within 2500 of the camera, in view.
std::vector<Pixel> NearMeshPoints() {
    std::vector<Pixel> points;
    const V3DCAMERA* camera = CameraLink().view ? CameraLink().view() : nullptr;
    if (!camera)
        return points;
    V3DLIST* list = V3D_ListCreate();
    V3D_ClutterCollectInSquare(camera->posD, 2500, list);
    for (V3DLISTNODE* n = list ? list->head : nullptr; n && points.size() < 64; n = n->next) {
        const auto* i = static_cast<const V3DCLUTTERINSTANCE*>(n->data);
        const double at[3] = {i->x, i->y, i->z + 0.5 * V3D_ClutterObjectHeight(i->type, i->object)};
        float screen[4] = {0, 0, 0, 0};
        if (V3D_ProjectPointD(camera, at, screen) == 1 && screen[0] >= 1 && screen[1] >= 1 &&
            screen[0] < float(V3D_ScreenWidth() - 1) && screen[1] < float(V3D_ScreenHeight() - 1))
            points.push_back({int(screen[0]), int(screen[1])});
    }
    V3D_ListDestroy(list);
    if (!worldpicture::ReadPixels(points))
        points.clear();
    return points;
}

// The screen points of the billboard centres of the instances shown by their pictures this frame (beyond the
// impostor distance), in view.
std::vector<Pixel> PicturePoints() {
    std::vector<Pixel> points;
    const V3DCAMERA* camera = CameraLink().view ? CameraLink().view() : nullptr;
    const V3DIMPOSTORATLAS* atlas = V3D_ClutterGetAtlas();
    if (!camera || !atlas)
        return points;
    V3DLIST* list = V3D_ListCreate();
    V3D_ClutterCollectInSquare(camera->posD, 40000, list);
    for (V3DLISTNODE* n = list ? list->head : nullptr; n && points.size() < 64; n = n->next) {
        const auto* i = static_cast<const V3DCLUTTERINSTANCE*>(n->data);
        if (!i->impostor.tile || i->impostor.frame != atlas->frame || i->distance < atlas->impostorDistance)
            continue;
        float screen[4] = {0, 0, 0, 0};
        if (V3D_ProjectPointD(camera, i->impostor.centre, screen) == 1 && screen[0] >= 1 && screen[1] >= 1 &&
            screen[0] < float(V3D_ScreenWidth() - 1) && screen[1] < float(V3D_ScreenHeight() - 1))
            points.push_back({int(screen[0]), int(screen[1])});
    }
    V3D_ListDestroy(list);
    if (!worldpicture::ReadPixels(points))
        points.clear();
    return points;
}

void SetClutter(bool on) {
    if (V3DSCENE* scene = WorldScene())
        scene->switches = on ? scene->switches | kClutterSwitch : scene->switches & ~kClutterSwitch;
}

std::string Diagnosis() {
    char text[200];
    std::snprintf(text, sizeof text, " state %d active %d instances %d drawn %d frames %d %s",
                  int(LoginFlow().gameState), V3D_ClutterIsActive(), V3D_ClutterInstanceCount(),
                  V3D_ClutterDrawnCount(), g_run.frames, g_run.counts.c_str());
    return text;
}

void Frame() {
    g_demo.Read(0);
    ++g_run.frames;
    const size_t before = g_run.next;
    g_run.Advance([] { return Diagnosis(); });
    if (g_run.next != before)
        g_run.frames = 0;
}

std::vector<Step> Steps() {
    return XFromTheLoginWindow({
        {"play", [] { return true; }, [] { Press(wnd::VK_RETURN); }},
        {"in the world",
         [] { return LoginFlow().gameState == kGameInWorld && g_demo.Saw("scene done") && Player::Instance(); }, [] {}},
        {"clutter drawn", [] { return V3D_ClutterInstanceCount() > 0 && V3D_ClutterDrawnCount() > 0; },
         [] {
             int around = 0, inHole = 0;
             CountAround(&around, &inHole);
             Note(around > 20 ? "clutter around the player" : "no clutter around the player");
             Note(inHole == 0 ? "none in the hole" : std::to_string(inHole) + " in the hole");
         }},
        {"a frame with clutter", [] { return g_run.frames >= 2 && V3D_ClutterDrawnCount() > 0; },
         [] {
             g_run.meshes = NearMeshPoints();
             g_run.pictures = PicturePoints();
             g_run.billboards = V3D_ImpostorDrawnCount();
             SetClutter(false);
         }},
        // The same view without the clutter: the points where near meshes stood change.
        {"a frame without", [] { return g_run.frames >= 2; },
         [] {
             // More than the light's drift between two frames: a mesh stands there in one and not the other.
             std::vector<Pixel> without = g_run.meshes;
             int changed = 0;
             if (worldpicture::ReadPixels(without))
                 for (size_t i = 0; i < without.size(); ++i)
                     changed += worldpicture::Differs(g_run.meshes[i].argb, without[i].argb, 24) ? 1 : 0;
             std::vector<Pixel> bare = g_run.pictures;
             int pictured = 0;
             if (worldpicture::ReadPixels(bare))
                 for (size_t i = 0; i < bare.size(); ++i)
                     pictured += worldpicture::Differs(g_run.pictures[i].argb, bare[i].argb, 24) ? 1 : 0;
             SetClutter(true);
             g_run.counts = "meshes " + std::to_string(changed) + " of " + std::to_string(g_run.meshes.size()) +
                            " billboards " + std::to_string(g_run.billboards) + " pictures " +
                            std::to_string(pictured) + " of " + std::to_string(g_run.pictures.size());
             Note(changed > 0 ? "meshes on screen" : "no mesh on screen");
             Note(g_run.billboards > 0 && pictured > 0 ? "far billboards on screen" : "no far billboard on screen");
             g_run.Close("");
         }},
    });
}

[[noreturn]] void RunClient(const std::string& folder) {
    RunRoutedXClient(g_run, Steps(), kRunSeconds, folder, Frame,
                     [&] { return NotesField(g_run) + " " + g_run.counts; });
}

}  // namespace

#ifdef ZX_XVFB
TEST(ClutterProgramTest, ClutterAroundThePlayerNoneInTheHoleAndDrawn) {
    ProgramFolder folder("zx_clutter_program");
    ASSERT_TRUE(folder.Entered());
    const VirtualDisplay display;
    ASSERT_GE(display.Number(), 0) << "Xvfb named no display";
    ASSERT_TRUE(folder.StartDemo(g_peer));
    EXPECT_EXIT(RunClient(folder.path()), ::testing::ExitedWithCode(0),
                "WinMain=0 failure=\\[\\] notes=\\[clutter around the player;none in the hole;meshes on screen;far "
                "billboards on screen;\\]");
    EXPECT_TRUE(g_peer.Stop()) << "the demo did not end with 0";
}
#else
TEST(ClutterProgramTest, ClutterAroundThePlayerNoneInTheHoleAndDrawn) {
    GTEST_SKIP() << "no Xvfb on this machine";
}
#endif
