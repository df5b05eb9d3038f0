// The user palette and placement editing in the whole client (WinMain in a forked child in a real X window on a
// virtual display of its own, OpenGL on Mesa, OpenAL's null output) against the demo, played through the X server's
// input injection: the palette's key shows the demo's entries under their TYPEs; the crate's icon dragged onto the
// ground in the demo yard places a crate there; a click on "Submit" sends the add (2165) and, once the demo's answer
// names the object, its update (2136); a click on the crate selects it, Delete and "Submit" send its removal (2007).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "app/login_flow.h"
#include "app/tests/demo_peer.h"
#include "app/tests/demo_run.h"
#include "app/tests/program_screens.h"
#include "app/tests/program_world_use.h"
#include "app/tests/world_picture.h"
#include "game/entities/actor.h"
#include "game/entities/entity_links.h"
#include "game/entities/game_world.h"
#include "game/entities/user_object.h"
#include "game/player/player_hooks.h"
#include "gui/desktop.h"
#include "gui/glyph.h"
#include "gui/windows/game_window.h"
#include "render/v3d_camera.h"
#include "tools/sample_data/sample_world.h"
#include "ui/ui_manager.h"
#include "ui/world/user_palette_wnd.h"

// Last: Xlib's macros (None, True, Status...) would clash with names of the headers above.
#include "app/tests/program_x.h"

namespace {

using namespace programtest;

constexpr int kRunSeconds = 240;
// A free spot of the demo yard, ahead and to the right of the start: clear of the warden, the fountain and the
// line from the view (brought in close behind the player) past the web link.
constexpr double kSpot[2] = {sample_data::kPlayerStart[0] + 350, sample_data::kPlayerStart[1] - 350};

DemoPeer g_peer;
DemoOutput& g_demo = g_peer.output;

struct Run : StepRun {
    int frames = 0;
    int Wait() { return ++frames; }
    worldpicture::Pixel spot{};
    // The view's pose and the frames it has kept it.
    double viewPose[6] = {};
    int stillFrames = 0;
};
Run g_run;

void Note(const std::string& what) {
    g_run.notes.push_back(what);
}

bool InWorld() {
    return LoginFlow().gameState == kGameInWorld && TheUIMgr() && TheGameWorld() && g_demo.Saw("scene done");
}

UserPaletteWnd* Palette() {
    return InWorld() ? PaletteWindow() : nullptr;
}

UserObjectEdit* Placed() {
    return PlacedObjectOf(sample_data::kCrateObjectId);
}

std::string Diagnosis() {
    UserPaletteWnd* p = Palette();
    UserObjectEdit* r = Placed();
    char text[400];
    std::snprintf(text, sizeof text,
                  " state %d palette %s entries %d categories %d selection %d placed %s new %d deleted %d drag %d "
                  "last demo '%s'",
                  int(LoginFlow().gameState), p ? (GameWindow::IsVisible(p) ? "shown" : "hidden") : "none",
                  p ? int(p->entries.size()) : -1, p ? int(p->categories.size()) : -1,
                  p ? int(p->selection.size()) : -1, r ? "yes" : "no", UserObjectEdit::newCount,
                  UserObjectEdit::deletedCount, int(Desktop::GetDragGlyph(Desktop::GetCurrent()) != nullptr),
                  g_demo.LastLine().c_str());
    return text + DemoField(g_demo);
}

// Counts the frames the view has kept its place and direction.
void TrackView() {
    V3DCAMERA* view = CameraLink().view ? CameraLink().view() : nullptr;
    if (!view)
        return;
    const double pose[6] = {view->posD[0], view->posD[1], view->posD[2], view->angles[0], view->angles[1],
                            view->angles[2]};
    bool same = true;
    for (int i = 0; i < 6; ++i)
        same = same && std::fabs(pose[i] - g_run.viewPose[i]) < 0.01;
    g_run.stillFrames = same ? g_run.stillFrames + 1 : 0;
    std::copy(pose, pose + 6, g_run.viewPose);
}

// A click in the 3D view is picked in a later frame's view: only one that stood still hits what the pointer shows.
bool ViewStill() {
    return g_run.stillFrames >= 5;
}

void Frame() {
    g_demo.Read(0);
    TrackView();
    g_run.Advance([] { return Diagnosis(); });
}

// The follow view stands far behind the player, and the companions wait beside the start between the view and the
// yard: a drop aimed past them lands on them. The view is brought in close behind the player first.
double ViewDistance() {
    V3DCAMERA* view = CameraLink().view ? CameraLink().view() : nullptr;
    Actor* player = PlayerLink().instance ? PlayerLink().instance() : nullptr;
    if (!view || !player)
        return 1e9;
    const double d[2] = {view->posD[0] - player->Pos.x, view->posD[1] - player->Pos.y};
    return std::sqrt(d[0] * d[0] + d[1] * d[1]);
}

bool ProjectSpot() {
    const double at[3] = {kSpot[0], kSpot[1], sample_data::GroundHeight(kSpot[0], kSpot[1])};
    return worldpicture::ProjectWorldPoint(at, &g_run.spot);
}

std::vector<Step> Road() {
    std::vector<Step> road;
    XFocusedInTheWorld(&road, InWorld, [] { XPress(XK_F9); });
    std::vector<Step> toTheSpot = {
        {"the palette with the demo's entries",
         [] {
             UserPaletteWnd* p = Palette();
             return p && GameWindow::IsVisible(p) && g_demo.Saw("palette request") && p->entries.size() >= 2 &&
                    PaletteEntryOf(sample_data::kCrateObjectId);
         },
         [] {
             UserPaletteWnd* p = Palette();
             Note("palette: " + std::to_string(p->entries.size()) + " entries, " +
                  std::to_string(p->categories.size()) + " categories");
             // Out of the way of the yard: the player drags the window to the top left, and the pointer goes back
             // to the world.
             DragWindowTo(p, 0, 0);
             XPointAt(320, 240, false);
             g_run.frames = 0;
         }},
        {"the view close behind the player",
         [] {
             if (ViewDistance() < 250)
                 return true;
             if (g_run.Wait() % 4 == 0) {
                 // The wheel over the world, where no window lies (the missions window may stand in the middle).
                 const Glyph* desktop = Resources().desktop;
                 worldpicture::Pixel at;
                 for (int row = 1; row < 8 && !worldpicture::ShowsTheWorld(at); ++row)
                     for (int column = 1; column < 8 && !worldpicture::ShowsTheWorld(at); ++column)
                         at.x = desktop->width * column / 8, at.y = desktop->height * row / 8;
                 XPointAt(at.x, at.y, false);
                 XButton(4, true);
                 XButton(4, false);
             }
             return false;
         },
         [] { g_run.frames = 0; }},
    };
    road.insert(road.end(), std::make_move_iterator(toTheSpot.begin()), std::make_move_iterator(toTheSpot.end()));
    DragFromThePalette(&road, sample_data::kCrateObjectId, ProjectSpot, &g_run.spot, &g_run.frames);
    std::vector<Step> rest = {
        {"a crate placed", [] { return Placed() && Placed()->isNew; },
         [] {
             Note("placed");
             XClick(Palette()->alignButtons[4]);
         }},
        {"added and updated",
         [] {
             return g_demo.Saw("object add model=100 base=3401 uid=780") &&
                    g_demo.Saw("object update 780,2684354561 mask=24");
         },
         [] {
             Note("2165, 2136");
             g_run.frames = 0;
         }},
        // The crate stands where the icon was dropped: once the view has stood still, a click on the crate's middle
        // selects it (repeated now and then, as a busy machine may show a frame with the pointer elsewhere).
        {"selected",
         [] {
             UserPaletteWnd* p = Palette();
             if (p && !p->selection.empty())
                 return true;
             UserObjectEdit* r = Placed();
             worldpicture::Pixel at{};
             if (ViewStill() && g_run.Wait() % 20 == 10 && r && r->object) {
                 const double middle[3] = {r->object->Pos.x, r->object->Pos.y, r->object->Pos.z + 15};
                 if (worldpicture::ProjectWorldPoint(middle, &at))
                     XPointAt(at.x, at.y, true);
             }
             return false;
         },
         [] {
             Note("selected");
             XPress(XK_Delete);
         }},
        {"deleted", [] { return UserObjectEdit::deletedCount == 1 && !Placed(); },
         [] {
             Note("deleted");
             XClick(Palette()->alignButtons[4]);
         }},
        {"the delete sent", [] { return g_demo.Saw("object delete 780,2684354561"); },
         [] {
             Note("2007");
             g_run.Close("");
         }},
    };
    road.insert(road.end(), std::make_move_iterator(rest.begin()), std::make_move_iterator(rest.end()));
    return road;
}

[[noreturn]] void RunClient(const std::string& folder) {
    // The palette's action has no key of its own in the default map: the player has bound F9 to it, kept in the
    // user's key map.
    if (!ProgramFolder::AddKeyBinding("KEYMAP_TOGGLEUSERPALETTEWND=F9"))
        _exit(4);
    RunRoutedXClient(g_run, Road(), kRunSeconds, folder, Frame,
                     [&] { return NotesField(g_run) + " " + DemoField(g_demo); });
}

}  // namespace

#ifdef ZX_XVFB
TEST(PlacementProgramTest, ACrateDraggedFromThePaletteIsPlacedAndSubmitted) {
    ProgramFolder folder("zx_placement_program");
    ASSERT_TRUE(folder.Entered());
    const VirtualDisplay display;
    ASSERT_GE(display.Number(), 0) << "Xvfb named no display";
    ASSERT_TRUE(folder.StartDemo(g_peer, "--slots", "1"));
    ASSERT_EQ(RunProgram({ZX_REMEMBER_LOGIN, "visitor"}, "whatever\n"), 0);
    EXPECT_EXIT(RunClient(folder.path()), ::testing::ExitedWithCode(0),
                "WinMain=0 failure=\\[\\] notes=\\[palette: 3 entries, 2 categories;placed;2165, 2136;selected;deleted;2007;\\]");
    EXPECT_TRUE(g_peer.Stop()) << "the demo did not end with 0";
}
#else
TEST(PlacementProgramTest, ACrateDraggedFromThePaletteIsPlacedAndSubmitted) {
    GTEST_SKIP() << "no Xvfb on this machine";
}
#endif
