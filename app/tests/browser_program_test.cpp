// The in-game browser in the whole client (WinMain in a forked child in a real X window on a virtual display of its
// own, OpenGL on Mesa, OpenAL's null output) against the demo and its web pages, played through the X server's input
// injection: aiming at the web-link object (within reach of the start), the activate key opens the browser window at
// (40, 40), 800 x 512; the guide page's red box is drawn where its layout puts it and the window takes the page's
// title; a click on its link loads the second page and "<<" comes back; its media link opens the media view; the
// window's close button frees it. Then the Navigator shows its page and a click on the page's "?close" link hides
// the Navigator.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/login_flow.h"
#include "app/tests/aim_world.h"
#include "app/tests/demo_peer.h"
#include "app/tests/demo_run.h"
#include "app/tests/program_road_fight.h"
#include "app/tests/program_screens.h"
#include "app/tests/program_world_use.h"
#include "app/tests/world_picture.h"
#include "game/entities/entity_links.h"
#include "game/entities/game_world.h"
#include "game/entities/world_object.h"
#include "gui/desktop.h"
#include "gui/glyph.h"
#include "gui/widgets/browser_view.h"
#include "gui/widgets/edit.h"
#include "gui/widgets/wnd.h"
#include "gui/windows/game_window.h"
#include "render/v3d_buffers.h"
#include "tools/sample_data/sample_archive.h"
#include "tools/scripted_server/demo_server.h"
#include "ui/navigator_wnd.h"
#include "ui/ui_manager.h"

// Last: Xlib's macros (None, True, Status...) would clash with names of the headers above.
#include "app/tests/program_x.h"

namespace {

using namespace programtest;
using worldpicture::Pixel;

constexpr int kRunSeconds = 240;
constexpr UID kWebLinkUid{zxtest::kDemoWebLinkUid, 0xA0000001u};

DemoPeer g_peer;
DemoOutput& g_demo = g_peer.output;

constexpr int kOnTarget = 12;       // pixels from the middle that count as the web link under the crosshair
constexpr double kLinkHeight = 50;  // the crate's middle over its foot

struct Run : StepRun {
    int frames = 0;
    int Wait() { return ++frames; }
    std::string redBox;  // what the red box's pixels read
    AimSteer aim;
    worldpicture::Pixel seen{-1, -1};  // where the web link was last seen on the screen
    int clicks = 0;
};
Run g_run;

void Note(const std::string& what) {
    g_run.notes.push_back(what);
}

// The one browser dialog on the desktop, null when none.
Glyph* BrowserDialog() {
    Glyph* desktop = Resources().desktop;
    for (int32_t i = 0, n = desktop ? Glyph::GetChildCount(desktop) : 0; i < n; ++i)
        if (Glyph* g = Glyph::GetChild(desktop, i); Glyph::IsOfClass(Browser::GetClassId(), g))
            return g;
    return nullptr;
}
Glyph* PageView() {
    return BrowserDialog() ? Browser::GetView(BrowserDialog()) : nullptr;
}
std::string Title(Glyph* window) {
    Glyph* label = window ? Wnd::GetTitle(window) : nullptr;
    char text[256] = "";
    if (label)
        Edit::GetText(label, text, sizeof text);
    return text;
}
bool PageLoaded(Glyph* view) {
    return view && BrowserView::GetUpdateResult(view) == 0;
}
bool DemoSaw(const std::string& line) {
    return g_demo.Saw(line);
}
bool DemoSawPrefix(const std::string& prefix) {
    for (const std::string& l : g_demo.lines)
        if (l.rfind(prefix, 0) == 0)
            return true;
    return false;
}

// A point of the page (page pixels from its top-left corner) on the screen.
void PagePoint(Glyph* view, int x, int y, int* sx, int* sy) {
    *sx = view->absX + x;
    *sy = view->absY + y;
}
void ClickPage(Glyph* view, int x, int y) {
    int sx = 0, sy = 0;
    PagePoint(view, x, y, &sx, &sy);
    XPointAt(sx, sy, true);
}

WorldObject* WebLink() {
    return InTheWorld() ? TheGameWorld()->FindObject(kWebLinkUid) : nullptr;
}

// With the aim key the world's pointer is the crosshair in the middle of the window: the mouse turns the view and the
// player with it (so the camera stays behind it) and pitches the camera until the web link lies under it; true once
// it does. The link (off the view at the start) is found by turning.
bool AimAtWebLink() {
    const WorldObject* link = WebLink();
    if (!link)
        return false;
    const double at[3] = {link->Pos.x, link->Pos.y, link->Pos.z + kLinkHeight};
    worldpicture::ProjectWorldPoint(at, &g_run.seen);
    return AimAtPoint(at, g_run.aim);
}

double LinkDistance() {
    const WorldObject* link = WebLink();
    const Player* p = Player::Instance();
    return link && p ? std::hypot(link->Pos.x - p->Pos.x, link->Pos.y - p->Pos.y) : 1e9;
}

// Aiming, the web link is kept under the crosshair and used with the activate key (E) once it lies there, as a
// player does, every twentieth frame until the browser window shows.
bool UseWebLink() {
    if (BrowserDialog())
        return true;
    if (AimAtWebLink() && ++g_run.frames >= 20) {
        g_run.frames = 0;
        ++g_run.clicks;
        XPress(XK_e);
    }
    return false;
}

// The red box (page x 10..109, y 30..69): a 3 x 3 grid inside it, all clearly red; and a pixel right of it, white.
bool RedBoxDrawn() {
    Glyph* view = PageView();
    if (!view)
        return false;
    std::vector<Pixel> pixels;
    for (int y : {34, 50, 65})
        for (int x : {14, 60, 105})
            pixels.push_back({view->absX + x, view->absY + y});
    pixels.push_back({view->absX + 160, view->absY + 50});
    V3D_FlushBatch();
    if (!worldpicture::ReadPixels(pixels))
        return false;
    char text[64];
    g_run.redBox.clear();
    bool red = true;
    for (size_t i = 0; i < pixels.size(); ++i) {
        const uint32_t c = pixels[i].argb;
        const int r = int((c >> 16) & 0xFF), g = int((c >> 8) & 0xFF), b = int(c & 0xFF);
        std::snprintf(text, sizeof text, "%06X ", c & 0xFFFFFFu);
        g_run.redBox += text;
        if (i + 1 < pixels.size())
            red = red && r > 200 && g < 60 && b < 60;
        else
            red = red && r > 200 && g > 200 && b > 200;
    }
    return red;
}

NavigatorWnd* Navigator() {
    return InTheWorld() ? TheNavigatorWnd() : nullptr;
}
Glyph* NavigatorPage() {
    NavigatorWnd* w = Navigator();
    if (!w || !w->client)
        return nullptr;
    for (int32_t i = 0, n = Glyph::GetChildCount(w->client); i < n; ++i)
        if (Glyph* g = Glyph::GetChild(w->client, i); Glyph::IsOfClass(BrowserView::GetClassId(), g))
            return g;
    return nullptr;
}

std::string Diagnosis() {
    Glyph* b = BrowserDialog();
    Glyph* v = PageView();
    char text[800];
    std::snprintf(
        text, sizeof text,
        " state %d link %d at %.0f seen (%d, %d) clicks %d dialog %s at %d,%d %dx%d title '%s' view %s loading %d "
        "red '%s' media %d navigator %s page %d last demo '%s'",
        int(LoginFlow().gameState), WebLink() != nullptr, LinkDistance(), g_run.seen.x, g_run.seen.y, g_run.clicks,
        b ? "made" : "none", b ? b->x : -1, b ? b->y : -1, b ? b->width : -1, b ? b->height : -1, Title(b).c_str(),
        v ? "made" : "none", v ? BrowserView::GetUpdateResult(v) : -1, g_run.redBox.c_str(),
        b && Browser::GetMediaView(b) != nullptr,
        Navigator() ? (GameWindow::IsVisible(Navigator()) ? "shown" : "hidden") : "none", NavigatorPage() != nullptr,
        g_demo.LastLine().c_str());
    return text;
}

void Frame() {
    g_demo.Read(0);
    g_run.Advance([] { return Diagnosis(); });
}

std::vector<Step> Road() {
    std::vector<Step> road = {
        {"in the world with the web link",
         [] { return DemoSaw("scene done") && WebLink() && WebLink()->sceneObject && g_run.Wait() > 30; },
         [] {
             XFocusMainWindow();
             g_run.frames = 0;
         }},
        // The focus reaches the program with its next events; then the missions window is put away (it would
        // cover the view's right) and the aim key pressed.
        {"focused", [] { return g_run.Wait() > 2; }, [] {}},
    };
    PutAwayMissionWindows(&road);
    Append(&road, {
                      {"the aim key", [] { return true; },
                       [] {
                           g_run.frames = 0;
                           XPress(XK_q);
                       }},
                      {"aiming", [] { return Player::Instance() && Player::Instance()->combatMode; },
                       [] { g_run.frames = 0; }},
                      {"the web link used", UseWebLink, [] {}},
                      {"the browser window", [] { return BrowserDialog() != nullptr; },
                       [] {
                           Glyph* b = BrowserDialog();
                           char place[64];
                           std::snprintf(place, sizeof place, "window %d,%d %dx%d", b->x, b->y, b->width, b->height);
                           Note(place);
                           XPress(XK_q);  // out of aim: the pointer is the desktop's again
                       }},
                      {"the guide loaded",
                       [] {
                           return DemoSaw("page /index.html") && DemoSaw("page /picture.jpg") &&
                                  PageLoaded(PageView()) && Title(BrowserDialog()) == zxtest::kDemoFirstPageTitle;
                       },
                       [] { Note(std::string("title ") + zxtest::kDemoFirstPageTitle); }},
                      {"the red box drawn", [] { return RedBoxDrawn(); },
                       [] {
                           Note("red box");
                           ClickPage(PageView(), 40, 80);  // the link line to the second page
                       }},
                      {"the second page",
                       [] {
                           return DemoSaw("page /second.html") && PageLoaded(PageView()) &&
                                  Title(BrowserDialog()) == zxtest::kDemoSecondPageTitle;
                       },
                       [] {
                           Note("second page");
                           XClick(Browser::GetBackButton(BrowserDialog()));
                       }},
                      {"back on the guide",
                       [] { return PageLoaded(PageView()) && Title(BrowserDialog()) == zxtest::kDemoFirstPageTitle; },
                       [] {
                           Note("back");
                           g_run.frames = 0;
                       }},
                      {"the guide drawn again", [] { return RedBoxDrawn() && g_run.Wait() > 3; },
                       [] { ClickPage(PageView(), 40, 100); }},  // the media link
                      {"the media view", [] { return Browser::GetMediaView(BrowserDialog()) != nullptr; },
                       [] {
                           Note("media view");
                           XClick(Wnd::GetCloseButton(BrowserDialog()));
                       }},
                      {"the window closed", [] { return BrowserDialog() == nullptr; },
                       [] {
                           Note("closed");
                           ToggleNavigator();
                       }},
                      {"the Navigator's page",
                       [] {
                           return Navigator() && GameWindow::IsVisible(Navigator()) &&
                                  DemoSawPrefix("page /navigator?") && PageLoaded(NavigatorPage());
                       },
                       [] { g_run.frames = 0; }},
                      {"its close link", [] { return PageLoaded(NavigatorPage()) && g_run.Wait() > 10; },
                       [] { ClickPage(NavigatorPage(), 40, 10); }},
                      {"the Navigator hidden", [] { return Navigator() && !GameWindow::IsVisible(Navigator()); },
                       [] {
                           Note("navigator closed");
                           g_run.Close("");
                       }},
                  });
    return road;
}

[[noreturn]] void RunClient(const std::string& folder) {
    // The player keeps the mission tracker off (it would show over the view's right).
    if (!ProgramFolder::AddGameSetting("TRACKER=FALSE"))
        _exit(4);
    RunRoutedXClient(g_run, Road(), kRunSeconds, folder, Frame,
                     [&] { return NotesField(g_run) + " " + DemoField(g_demo); });
}

}  // namespace

#ifdef ZX_XVFB
TEST(BrowserProgramTest, TheWebLinkOpensTheGuideItsLinksAndMediaAndTheNavigatorClosesByItsPage) {
    ProgramFolder folder("zx_browser_program");
    ASSERT_TRUE(folder.Entered());
    const VirtualDisplay display;
    ASSERT_GE(display.Number(), 0) << "Xvfb named no display";
    // One character, so the remembered login goes into the world without a key pressed.
    ASSERT_TRUE(folder.StartDemo(g_peer, "--slots", "1"));
    ASSERT_NE(g_peer.pagesPort, 0u) << "the demo serves no pages";
    // The Navigator's guide is the demo's page, on the port the demo named.
    std::ifstream sample(std::string(sample_data::SourceFilesFolder()) + "/appconfig.ini", std::ios::binary);
    std::string config((std::istreambuf_iterator<char>(sample)), std::istreambuf_iterator<char>());
    config += "\nNavigator URL=http://127.0.0.1:" + std::to_string(g_peer.pagesPort) + "/navigator?\n";
    ASSERT_TRUE(sample_data::WriteSampleArchive(sample_data::SourceFilesFolder(), "data.yfs",
                                                {{"appconfig.ini", std::vector<uint8_t>(config.begin(), config.end())}},
                                                true));
    ASSERT_EQ(RunProgram({ZX_REMEMBER_LOGIN, "visitor"}, "whatever\n"), 0);
    EXPECT_EXIT(RunClient(folder.path()), ::testing::ExitedWithCode(0),
                "WinMain=0 failure=\\[\\] notes=\\[window 40,40 800x512;title Demo Vale guide;red box;second page;"
                "back;media view;closed;navigator closed;\\]");
    EXPECT_TRUE(g_peer.Stop()) << "the demo did not end with 0";
}
#else
TEST(BrowserProgramTest, TheWebLinkOpensTheGuideItsLinksAndMediaAndTheNavigatorClosesByItsPage) {
    GTEST_SKIP() << "no Xvfb on this machine";
}
#endif
