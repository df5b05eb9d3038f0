// What lies over what on the game's screen, in the whole client (WinMain in a forked child in a real X window on a
// virtual display of its own, OpenGL on Mesa, OpenAL's null output) against the demo, played through the X server:
// - the centre announcements of the world entry (the area's name, the new mission, the skills learned) come one by
//   one: in no drawn frame do two of them share a line;
// - the Start button opens the start menu's popup: every row of it is the glyph under its middle, over the chat
//   window and whatever else lies there;
// - the popup's Exit Game asks its question, and the missions window opened after it with its key (L) comes up under
//   the question, whose buttons stay the glyphs under their middles; No answers it;
// - the missions window covers what lies behind it: where its client shows its own background, the drawn pixel is
//   that background's colour, whatever the world behind it shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "app/login_flow.h"
#include "app/settings.h"
#include "app/tests/demo_peer.h"
#include "app/tests/demo_run.h"
#include "app/tests/program_screens.h"
#include "app/tests/world_picture.h"
#include "gui/desktop.h"
#include "gui/glyph.h"
#include "gui/widgets/menu.h"
#include "gui/widgets/message_box.h"
#include "gui/widgets/picture.h"
#include "gui/windows/game_window.h"
#include "gui/windows/popup_menu.h"
#include "gui/windows/start_menu.h"
#include "render/v3d_font.h"
#include "ui/message_wnd.h"
#include "ui/start_menu_bar.h"
#include "ui/ui_manager.h"
#include "ui/ui_windows.h"
// Last: Xlib's macros.
#include "app/tests/program_x.h"

namespace {

using namespace programtest;

constexpr int kOrderRunSeconds = 240;
constexpr int kSettleFrames = 3;
constexpr int kExitGameRow = 99;     // the Start popup's Exit Game command
constexpr int kMostMissionKeys = 3;  // L opens or closes the missions window: pressed until it is open
constexpr size_t kEntryNotices = 3;  // at least the area's name, the new mission and a skill learned
constexpr int kMostBackgroundPoints = 12;
constexpr char kExitQuestion[] = "Are you sure you want to exit to character select?";

DemoPeer g_orderPeer;
DemoOutput& g_orderDemo = g_orderPeer.output;

struct OrderRun : StepRun {
    int frames = 0;
    int missionKeys = 0;
    std::set<std::string> noticesDrawn;
    std::vector<std::string> faults;
    int backgroundPoints = 0;
};
OrderRun g_orderRun;

void OrderFault(const std::string& what) {
    if (std::find(g_orderRun.faults.begin(), g_orderRun.faults.end(), what) == g_orderRun.faults.end())
        g_orderRun.faults.push_back(what);
}

bool InTheWorld() {
    return LoginFlow().gameState == kGameInWorld && TheGameWorld() && TheUIMgr();
}

GameWindow* Window(UiWin which) {
    return InTheWorld() ? TheUIMgr()->Window(which) : nullptr;
}

bool Settled() {
    return ++g_orderRun.frames > kSettleFrames;
}

StartMenu* Bar() {
    return InTheWorld() ? TheStartMenu() : nullptr;
}

bool PopupOpen() {
    StartMenu* bar = Bar();
    return bar && bar->mainMenu && PopupMenu::Current() == bar->mainMenu && (bar->mainMenu->flags & GF_SHOWN);
}

Glyph* BarControl(int32_t id) {
    StartMenu* bar = Bar();
    return bar && bar->client ? Glyph::FindChildById(bar->client, id) : nullptr;
}

Glyph* PopupRow(int32_t command) {
    StartMenu* bar = Bar();
    for (int32_t i = 0, n = bar && bar->mainMenu ? Menu::GetItemCount(bar->mainMenu) : 0; i < n; ++i)
        if (Glyph* item = Menu::GetItem(bar->mainMenu, i); Glyph::GetControlId(item) == command)
            return item;
    return nullptr;
}

std::string NameOf(Glyph* g) {
    GameWindow* w = g ? GameWindow::FindWindowOfGlyph(g) : nullptr;
    char title[64] = "";
    if (w)
        w->GetTitle(title, sizeof title);
    return w   ? (title[0] ? title : "an untitled window")
           : g ? "a glyph of class " + std::to_string(g->classId)
               : "none";
}

// The glyph's middle is the glyph under it (or one inside owner, by default the glyph itself); else a fault naming
// what covers it.
void ExpectOnTop(Glyph* g, const std::string& what, Glyph* owner = nullptr) {
    if (!owner)
        owner = g;
    if (!g || (g->flags & GF_HIDDEN)) {
        OrderFault(what + " not shown");
        return;
    }
    Glyph* under = Desktop::FindGlyphAt(Resources().desktop, g->absX + g->width / 2, g->absY + g->height / 2);
    if (under != owner && !Glyph::IsDescendantOf(under, owner)) {
        char where[160];
        Glyph* top = under;
        while (top && top->parent && top->parent != Resources().desktop)
            top = top->parent;
        std::snprintf(where, sizeof where, " at (%d, %d) %dx%d, of the desktop's child of class %d at (%d, %d) %dx%d",
                      under ? under->absX : 0, under ? under->absY : 0, under ? under->width : 0,
                      under ? under->height : 0, top ? top->classId : -1, top ? top->absX : 0, top ? top->absY : 0,
                      top ? top->width : 0, top ? top->height : 0);
        char more[160];
        std::snprintf(more, sizeof more, " (world view %d, its parent class %d, the glyph at (%d, %d) %dx%d)",
                      int(TheGameWorld() && top == TheGameWorld()->root),
                      under && under->parent ? under->parent->classId : -1, g->absX, g->absY, g->width, g->height);
        OrderFault(what + " lies under " + NameOf(under) + where + more);
    }
}

// The announcements drawn in this frame: each occupies its lines (one or two) above its drift; no two may overlap.
void CheckNotices() {
    auto* w = dynamic_cast<MessageWnd*>(Window(UiWin::kMessageWindow));
    if (!w || !w->client)
        return;
    const int32_t h = w->client->height;
    struct Band {
        float top, bottom;
        const char* text;
    };
    std::vector<Band> bands;
    for (const MessageLine& line : w->DrawnLines()) {
        V3DFONT* font = w->fonts[line.fontKind == 1 ? 0 : 1];
        const float f = font ? float(V3D_GetFontHeight(font)) : 0.0f;
        const float lines = std::string(line.text).find('\n') == std::string::npos ? 1.0f : 2.0f;
        bands.push_back({float(h) - lines * f - line.rise, float(h) - line.rise, line.text});
        g_orderRun.noticesDrawn.insert(line.text);
    }
    for (size_t a = 0; a < bands.size(); ++a)
        for (size_t b = a + 1; b < bands.size(); ++b)
            if (bands[a].top < bands[b].bottom && bands[b].top < bands[a].bottom)
                OrderFault(std::string("\"") + bands[a].text + "\" and \"" + bands[b].text +
                           "\" drawn over each other");
}

// A shown glyph inside root (root itself left out) covers the point.
bool CoveredInside(Glyph* root, int x, int y) {
    for (int32_t i = 0, n = Glyph::GetChildCount(root); i < n; ++i) {
        Glyph* c = Glyph::GetChild(root, i);
        if (!c || (c->flags & GF_HIDDEN))
            continue;
        if ((x >= c->absX && x < c->absX + c->width && y >= c->absY && y < c->absY + c->height) ||
            CoveredInside(c, x, y))
            return true;
    }
    return false;
}

// Where the missions window's client shows its own background (no control of it lies there and the client is the
// glyph under the point), the pixel drawn is the client's fill colour: nothing behind the window shows through it.
// (The window's own opacity is the layout's full one; windows the layout makes half see-through by default, as the
// options window and the mission offer, are the player's to change.)
void CheckMissionsCovers() {
    GameWindow* missions = Window(UiWin::kMissions);
    if (!missions || !GameWindow::IsVisible(missions) || !missions->client || missions->contentAlpha != 255) {
        OrderFault("the missions window not shown at its full opacity");
        return;
    }
    Glyph* client = missions->client;
    int32_t r = 0, g = 0, b = 0, a = 0;
    Picture::GetColor(client, &r, &g, &b, &a);
    std::vector<worldpicture::Pixel> points;
    for (int y = client->absY + 2; y < client->absY + client->height - 2; y += 3)
        for (int x = client->absX + 2;
             x < client->absX + client->width - 2 && int(points.size()) < kMostBackgroundPoints; x += 7)
            if (!CoveredInside(client, x, y) && Desktop::FindGlyphAt(Resources().desktop, x, y) == client)
                points.push_back({x, y, 0});
    if (points.empty() || !worldpicture::ReadPixels(points)) {
        OrderFault("no background of the missions window read");
        return;
    }
    const uint32_t fill = 0xFF000000u | uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b);
    for (const worldpicture::Pixel& p : points)
        if (worldpicture::Differs(p.argb, fill)) {
            char text[96];
            std::snprintf(text, sizeof text, "the missions window shows %08X at (%d, %d), not its background %08X",
                          unsigned(p.argb), p.x, p.y, unsigned(fill));
            OrderFault(text);
            break;
        }
    g_orderRun.backgroundPoints = int(points.size());
}

std::vector<Step> OrderRoad() {
    return {
        {"in the world", [] { return InTheWorld() && g_orderDemo.Saw("scene done") && Settled(); },
         [] {
             g_orderRun.frames = 0;
             XFocusMainWindow();
         }},
        // The Start button opens the popup.
        {"focused", Settled, [] { XClick(BarControl(kStartButton)); }},
        {"the Start popup", [] { return PopupOpen() && Settled(); },
         [] {
             StartMenu* bar = Bar();
             for (int32_t i = 0, n = Menu::GetItemCount(bar->mainMenu); i < n; ++i)
                 ExpectOnTop(Menu::GetItem(bar->mainMenu, i), "the Start popup's row " + std::to_string(i),
                             bar->mainMenu);
             g_orderRun.notes.push_back("popup");
             XClick(PopupRow(kExitGameRow));
         }},
        {"the exit question", [] { return ButtonOfBox(kExitQuestion, MB_NO) != nullptr; },
         [] {
             g_orderRun.frames = 0;
             g_orderRun.notes.push_back("question");
             XPress(XK_l);
         }},
        // L opens or closes the missions window (the demo's missions may have opened it already).
        {"the missions window opened after the question",
         [] {
             GameWindow* missions = Window(UiWin::kMissions);
             const bool open = missions && GameWindow::IsVisible(missions);
             if (Settled() && !open && g_orderRun.missionKeys < kMostMissionKeys) {
                 g_orderRun.frames = 0;
                 ++g_orderRun.missionKeys;
                 XPress(XK_l);
             }
             return open && g_orderRun.frames > kSettleFrames;
         },
         [] {
             for (int32_t id : {MB_YES, MB_NO})
                 ExpectOnTop(ButtonOfBox(kExitQuestion, id),
                             std::string("the exit question's ") + (id == MB_YES ? "Yes" : "No"));
             g_orderRun.notes.push_back("missions");
             g_orderRun.frames = 0;
             XClick(ButtonOfBox(kExitQuestion, MB_NO));
         }},
        {"answered No", [] { return !BoxAsking(kExitQuestion) && InTheWorld() && Settled(); },
         [] {
             CheckMissionsCovers();
             g_orderRun.notes.push_back("covered");
         }},
        // The entry's announcements have all come and gone.
        {"the announcements shown",
         [] {
             auto* w = dynamic_cast<MessageWnd*>(Window(UiWin::kMessageWindow));
             return w && w->Count() == 0;
         },
         [] { g_orderRun.Close(""); }},
    };
}

void OrderFrame() {
    g_orderDemo.Read(0);
    if (InTheWorld())
        CheckNotices();
    g_orderRun.Advance([] {
        return " popup " + std::to_string(int(PopupOpen())) + " notices " +
               std::to_string(g_orderRun.noticesDrawn.size());
    });
}

[[noreturn]] void RunOrderClient(const std::string& folder) {
    if (!XOpenInput())
        _exit(3);
    const int result = RunProgramSteps(g_orderRun, OrderRoad(), kOrderRunSeconds, folder, OrderFrame, "x11");
    std::string faults;
    for (const std::string& f : g_orderRun.faults)
        faults += f + "\n";
    std::string notices;
    for (const std::string& n : g_orderRun.noticesDrawn)
        notices += n + "|";
    Report(result, g_orderRun,
           NotesField(g_orderRun) + (g_orderRun.noticesDrawn.size() >= kEntryNotices ? " notices" : " few notices") +
               (g_orderRun.backgroundPoints > 0 ? " background read" : " no background") + " faults=[" + faults +
               "] (" + notices + ")");
}

}  // namespace

TEST(ScreenOrderProgramTest, AnnouncementsComeOneByOneMenusAndQuestionsStayOnTopAndWindowsCoverTheWorld) {
    const VirtualDisplay display;
    ASSERT_GE(display.Number(), 0) << "no virtual display: Xvfb (xvfb) is needed (scripts/install-deps.sh)";
    ProgramFolder folder("zx_screen_order_program");
    ASSERT_TRUE(folder.Entered());
    // One character, so the remembered login goes into the world without a key pressed.
    ASSERT_TRUE(folder.StartDemo(g_orderPeer, "--slots", "1"));
    ASSERT_EQ(RunProgram({ZX_REMEMBER_LOGIN, "visitor"}, "whatever\n"), 0);
    EXPECT_EXIT(RunOrderClient(folder.path()), ::testing::ExitedWithCode(0),
                "WinMain=0 failure=\\[\\] notes=\\[popup;question;missions;covered;\\] notices background read "
                "faults=\\[\\]");
    EXPECT_TRUE(g_orderPeer.Stop()) << "the demo did not end with 0";
}
