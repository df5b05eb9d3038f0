// The maps in the whole client (WinMain in a forked child in a real X window on a virtual display of its own, OpenGL
// on Mesa, OpenAL's null output) against the demo, played through the X server's input injection: in the world the
// tactical map stands in the top-right corner with its disc laid out from the skin; the pointer over a demo objective
// on the disc asks for its description and shows it; the M key shows the strategic map on the start's zone map and
// hides it again; a click on the radar's map button shows the strategic map; Zoom Out leaves the Overhead view for
// the zone map at zoom 3, Zoom In past 3 goes back into the Overhead view, whose top-down picture is then rendered
// anew around the player.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/login_flow.h"
#include "app/tests/demo_peer.h"
#include "app/tests/demo_run.h"
#include "app/tests/program_chat.h"
#include "app/tests/program_screens.h"
#include "app/tests/world_picture.h"
#include "game/entities/actor.h"
#include "gui/glyph.h"
#include "gui/windows/game_window.h"
#include "render/v3d_buffers.h"
#include "tools/scripted_server/demo_server.h"
#include "ui/local_player.h"
#include "ui/ui_manager.h"
#include "ui/world/objectives_mgr.h"
#include "ui/world/radar_wnd.h"
#include "ui/world/strategic_map_wnd.h"

// Last: Xlib's macros (None, True, Status...) would clash with names of the headers above.
#include "app/tests/program_x.h"

namespace {

using namespace programtest;
using zxtest::kDemoObjectives;

constexpr int kRunSeconds = 200;

DemoPeer g_peer;
DemoOutput& g_demo = g_peer.output;

struct Run : StepRun {
    int frames = 0;
    int Wait() { return ++frames; }
    int clicks = 0;
};
Run g_run;
uint32_t g_rendersBefore = 0;
uint32_t g_iconPixel = 0;  // the colour read at the first objective's place on the disc
int g_greenPoints = -1, g_blackPoints = -1;  // of the Overhead view's grid

void Note(const std::string& what) {
    g_run.notes.push_back(what);
}

bool InWorld() {
    return LoginFlow().gameState == kGameInWorld && TheUIMgr() && g_demo.Saw("scene done");
}

RadarWnd* Radar() {
    UIMgr* ui = TheUIMgr();
    return ui ? dynamic_cast<RadarWnd*>(ui->Window(UiWin::kRadar)) : nullptr;
}

StrategicMapWnd* Map() {
    UIMgr* ui = TheUIMgr();
    return ui ? dynamic_cast<StrategicMapWnd*>(ui->Window(UiWin::kStrategicMap)) : nullptr;
}

bool MapShown() {
    return Map() && GameWindow::IsVisible(Map());
}

std::string CurrentMapName() {
    StrategicMapWnd* m = Map();
    return m && m->current >= 0 && size_t(m->current) < m->maps.size() ? m->maps[size_t(m->current)].name : "-";
}

std::string Diagnosis() {
    char text[400];
    StrategicMapWnd* m = Map();
    std::snprintf(
        text, sizeof text,
        " state %d radar %s map %s zoom %d overhead %d renders %u current '%s' clicks %d icon %08x green %d black %d",
        int(LoginFlow().gameState), Radar() ? (GameWindow::IsVisible(Radar()) ? "shown" : "hidden") : "none",
        MapShown() ? "shown" : "hidden", m ? m->zoom : -1, m ? int(m->overhead) : -1, m ? m->overheadView.renders : 0u,
        CurrentMapName().c_str(), g_run.clicks, g_iconPixel, g_greenPoints, g_blackPoints);
    return text + DemoField(g_demo);
}

void Frame() {
    g_demo.Read(0);
    g_run.Advance([] { return Diagnosis(); });
}

// The radar stands in the top-right corner, sized from the skin's background, with its disc laid out.
bool DiscDrawn() {
    RadarWnd* r = Radar();
    if (!r || !GameWindow::IsVisible(r) || !r->directionPicture || r->discSize <= 0 || !r->glyph)
        return false;
    int32_t x = 0, y = 0, w = 0;
    GameWindow::GetPosition(r, &x, &y);
    GameWindow::GetClientSize(r, &w, nullptr);
    return w > 0 && x + w > 400 && y < 100;
}

// The demo's second objective (the first one's description comes with the world entry), where the radar draws it:
// false while the objective, the player or the radar is missing.
constexpr int32_t kHoveredObjective = kDemoObjectives[1].id;

bool ObjectiveOnDisc(int32_t* x, int32_t* y, int32_t id = kHoveredObjective) {
    RadarWnd* r = Radar();
    const Objective* o = ObjectivesMgr::Instance()->Find(id);
    const Actor* player = local_player::Get();
    if (!r || !o || !player || !GameWindow::IsVisible(r))
        return false;
    const double at[3] = {o->x, o->y, o->z}, from[3] = {player->Pos.x, player->Pos.y, player->Pos.z};
    float sx = 0, sy = 0;
    if (!r->ToScreen(at, from, r->ViewHeading(), true, &sx, &sy))
        return false;
    *x = int32_t(sx + 0.5f);
    *y = int32_t(sy + 0.5f);
    return true;
}

// The second objective's picture at its projected point on the disc, read back from the frame drawn so far: the
// sample skin has no "objective_2", so the custom waypoint's gold diamond stands for it. (The first objective's place
// is the tracked mission's waypoint, whose mark is drawn over it.) The colour read goes to the diagnosis.
bool ObjectiveIconDrawn() {
    int32_t x = 0, y = 0;
    if (!ObjectiveOnDisc(&x, &y, kDemoObjectives[1].id) || g_run.Wait() < 10)
        return false;
    std::vector<worldpicture::Pixel> pixels = {{x, y}};
    V3D_FlushBatch();
    if (!worldpicture::ReadPixels(pixels))
        return false;
    g_iconPixel = pixels[0].argb;
    const int r = int((g_iconPixel >> 16) & 0xFF), g = int((g_iconPixel >> 8) & 0xFF), b = int(g_iconPixel & 0xFF);
    return r > 200 && g > 170 && b > 80 && b < 160;
}

// The pointer over the objective every 20 frames (a pixel to and fro, so each is a move), until its description came
// and the tooltip shows it.
bool HoverObjective() {
    const bool shown = Radar() && Radar()->hoverText.find(kDemoObjectives[1].description) != std::string::npos;
    if (g_demo.Saw("objective " + std::to_string(kHoveredObjective) + " 8") && shown)
        return true;
    int32_t x = 0, y = 0;
    if (ObjectiveOnDisc(&x, &y) && g_run.Wait() % 20 == 1) {
        ++g_run.clicks;
        XPointAt(x + (g_run.clicks & 1), y, false);
    }
    return false;
}

// The M key, pressed every 60 frames until the map's shown state is the wanted one (a press before the window has
// the keyboard is lost).
bool MapKeyUntil(bool shown) {
    if (MapShown() == shown)
        return g_run.Wait() > 5;
    if (g_run.Wait() % 60 == 1)
        XPress(XK_m);
    return false;
}

// A button of a window, clicked every 20 frames until the condition holds.
bool ClickUntil(Glyph* button, bool done) {
    if (done)
        return true;
    if (button && g_run.Wait() % 20 == 1) {
        ++g_run.clicks;
        XClick(button);
    }
    return false;
}

Glyph* OverheadBox() {
    StrategicMapWnd* m = Map();
    return m && m->client ? Glyph::FindChildById(m->client, StrategicMapWnd::kOverheadBox) : nullptr;
}

// The map area of the Overhead view, read back from the frame drawn so far as a grid of 8 x 8 points: the sample
// world's green ground lies everywhere within 10 000 units of the start, so most points show green (the markers,
// the lake and the player's arrow cover a few). The counts go to the diagnosis.

bool OverheadGroundDrawn() {
    StrategicMapWnd* m = Map();
    if (!m || !m->overhead || m->overheadView.renders <= g_rendersBefore || g_run.Wait() < 10)
        return false;
    float left = 0, top = 0, half = 0;
    m->MapArea(&left, &top, &half);
    constexpr int kSide = 8;
    std::vector<worldpicture::Pixel> grid;
    for (int i = 0; i < kSide; ++i)
        for (int j = 0; j < kSide; ++j)
            grid.push_back(
                {int(left + (float(i) + 0.5f) * 2 * half / kSide), int(top + (float(j) + 0.5f) * 2 * half / kSide)});
    V3D_FlushBatch();
    if (!worldpicture::ReadPixels(grid))
        return false;
    g_greenPoints = g_blackPoints = 0;
    for (const worldpicture::Pixel& p : grid) {
        g_greenPoints += worldpicture::Dominant(p.argb, 8) ? 1 : 0;
        g_blackPoints += (p.argb & 0xFFFFFFu) == 0 ? 1 : 0;
    }
    return g_greenPoints >= kSide * kSide / 2;
}

std::vector<Step> Road() {
    std::vector<Step> road = {
        {"in the world", [] { return InWorld() && Radar() && g_run.Wait() > 30; },
         [] {
             XFocusMainWindow();
             g_run.frames = 0;
         }},
        {"the disc drawn", DiscDrawn,
         [] {
             Note("disc");
             g_run.frames = 0;
         }},
        {"the objective's icon", ObjectiveIconDrawn,
         [] {
             Note("objective icon");
             g_run.frames = 0;
         }},
        {"the objective's description", HoverObjective,
         [] {
             Note("hover 2212 " + std::to_string(kHoveredObjective) + " 8, described");
             XPointAt(320, 240, false);
             g_run.frames = 0;
         }},
        {"the M key", [] { return MapKeyUntil(true); },
         [] {
             Note("M: " + CurrentMapName());
             g_run.frames = 0;
         }},
        {"the M key again", [] { return MapKeyUntil(false); }, [] { g_run.frames = 0; }},
        {"the map button", [] { return ClickUntil(Radar() ? Radar()->Control(RadarWnd::kMap) : nullptr, MapShown()); },
         [] {
             Note("map shown");
             g_run.frames = 0;
         }},
    };
    // The layout's default is the Overhead view: one click on Zoom Out goes back to the zone map at zoom 3, one on
    // Zoom In past 3 into the Overhead view again, whose picture is then rendered anew.
    road.push_back({"zoom out to the zone map",
                    [] {
                        StrategicMapWnd* m = Map();
                        return ClickUntil(m ? Glyph::FindChildById(m->client, StrategicMapWnd::kZoomOut) : nullptr,
                                          m && !m->overhead && m->zoom == 3);
                    },
                    [] {
                        Note("zone " + CurrentMapName());
                        g_rendersBefore = Map()->overheadView.renders;
                        g_run.frames = 0;
                    }});
    road.push_back({"zoom in past 3",
                    [] {
                        StrategicMapWnd* m = Map();
                        return ClickUntil(m ? Glyph::FindChildById(m->client, StrategicMapWnd::kZoomIn) : nullptr,
                                          m && m->overhead);
                    },
                    [] { g_run.frames = 0; }});
    road.push_back({"the overhead picture",
                    [] { return Map() && Map()->overhead && Map()->overheadView.renders > g_rendersBefore; },
                    [] {
                        Note("overhead");
                        g_run.frames = 0;
                    }});
    // The Overhead box: a click turns it off (the zone map), a second one on again; the view then shows the ground
    // around the player, not the black of an empty picture.
    road.push_back({"the Overhead box off", [] { return ClickUntil(OverheadBox(), Map() && !Map()->overhead); },
                    [] {
                        g_rendersBefore = Map()->overheadView.renders;
                        g_run.frames = 0;
                    }});
    road.push_back({"the Overhead box on", [] { return ClickUntil(OverheadBox(), Map() && Map()->overhead); },
                    [] { g_run.frames = 0; }});
    road.push_back({"the overhead ground drawn", OverheadGroundDrawn, [] {
                        Note("overhead ground");
                        g_run.Close("");
                    }});
    return road;
}

[[noreturn]] void RunClient(const std::string& folder) {
    if (!XOpenInput())
        _exit(3);
    const int result = RunProgramSteps(g_run, Road(), kRunSeconds, folder, Frame, "x11");
    Report(result, g_run, NotesField(g_run) + " " + DemoField(g_demo));
}

}  // namespace

#ifdef ZX_XVFB
TEST(RadarProgramTest, TheRadarDrawsAndItsMapZoomsIntoTheOverheadView) {
    ProgramFolder folder("zx_radar_program");
    ASSERT_TRUE(folder.Entered());
    const VirtualDisplay display;
    ASSERT_GE(display.Number(), 0) << "Xvfb named no display";
    ASSERT_TRUE(folder.StartDemo(g_peer, "--slots", "1"));
    ASSERT_EQ(RunProgram({ZX_REMEMBER_LOGIN, "visitor"}, "whatever\n"), 0);
    EXPECT_EXIT(
        RunClient(folder.path()), ::testing::ExitedWithCode(0),
        "WinMain=0 failure=\\[\\] notes=\\[disc;objective icon;hover 2212 402 8, described;M: Start Meadow;map shown;"
        "zone Start Meadow;overhead;overhead ground;\\]");
    EXPECT_TRUE(g_peer.Stop()) << "the demo did not end with 0";
}
#else
TEST(RadarProgramTest, TheRadarDrawsAndItsMapZoomsIntoTheOverheadView) {
    GTEST_SKIP() << "no Xvfb on this machine";
}
#endif
