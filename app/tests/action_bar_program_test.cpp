// The action bars, the actions window and the activation window in the whole client (WinMain in a forked child
// under Xvfb, OpenGL on Mesa, OpenAL's null output) against the demo, with a layout file that asks for two bars:
// the demo's bar actions land on the main bar and all three show in the actions window (its key); the bar key of
// "Sprint Burst" sends 2107, and the answer starts its activation row and the cooldown sweep over its icon (read
// back); dragging the icon onto the second bar writes the layout's TOOLBARACTION line. A second run of the program
// finds the action on the second bar again.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/login_flow.h"
#include "app/tests/demo_peer.h"
#include "app/tests/demo_run.h"
#include "app/tests/program_screens.h"
#include "app/tests/program_world_use.h"
#include "app/tests/world_picture.h"
#include "gui/desktop.h"
#include "gui/glyph.h"
#include "gui/windows/game_window.h"
#include "platform/window/main_window.h"
#include "platform/window/window.h"
#include "render/v3d_2d.h"
#include "render/v3d_buffers.h"
#include "ui/character/action_bar_window.h"
#include "ui/character/actions_window.h"
#include "ui/character/activation_window.h"
#include "ui/known_actions.h"
#include "ui/request_links.h"
#include "ui/ui_manager.h"

// Last: Xlib's macros (None, True, Status...) would clash with names of the headers above.
#include "app/tests/program_x.h"

namespace {

using namespace programtest;
using worldpicture::Pixel;

constexpr int kRunSeconds = 150;
constexpr int kActionsKey = 0x4B;  // K: KEYMAP_TOGGLEACTIONWND in the sample key bindings
constexpr int kSecondSlotKey = 0x32;  // 2: KEYMAP_ACTION2
constexpr uint32_t kSteadyAim = 9011, kSprintBurst = 9012, kMedkit = 9013;
constexpr int32_t kSprintSlot = 1;        // the second automatic place on the main bar
constexpr int32_t kSecondBarFirst = 48;   // slot index of the second bar's first cell
// The character's layout file: two bars, the second vertical and shown (",sh1": a bar saved without it stays hidden
// and a drop at its place lands on the world); the main bar shows once the demo puts its bar actions there.
constexpr const char* kLayoutFile = "Settings/User/Ada.ini";
constexpr const char* kTwoBars = "ACTIONBAR=,ar2,ac12,or0\r\nACTIONBAR=,sh1,ar12,ac2,or1\r\n";

DemoPeer g_peer;
DemoOutput& g_demo = g_peer.output;
StepRun g_run;
std::vector<Pixel> g_before;
int g_changed = -1;
int g_activationRows = 0;  // the most activation rows shown at once

// The activation row is also counted as its timer starts: a short use time can end between two frames of a loaded
// machine.
void (*g_startTimer)(uint32_t action, int32_t variant, uint32_t display, double endTime) = nullptr;
void CountActivationRows() {
    if (ActivationWnd* activation = ActivationWnd::Current(); activation && GameWindow::IsVisible(activation))
        g_activationRows = std::max(g_activationRows, int(activation->List().Activations().size()));
}
void WatchActivationStart() {
    if (g_startTimer)
        return;
    g_startTimer = UiRequestLink().startActionBarTimer;
    UiRequestLink().startActionBarTimer = [](uint32_t action, int32_t variant, uint32_t display, double endTime) {
        if (g_startTimer)
            g_startTimer(action, variant, display, endTime);
        CountActivationRows();
    };
}

void Note(const std::string& what) {
    g_run.notes.push_back(what);
}

bool InWorld() {
    return LoginFlow().gameState == kGameInWorld;
}

ActionBar* Bar(int i) {
    return InWorld() ? ActionBar::Bar(i) : nullptr;
}

uint32_t SlotAction(int bar, int32_t index) {
    return Bar(bar) ? Bar(bar)->slots.GetSlotActionId(index) : 0;
}

std::string LayoutText() {
    std::ifstream in(kLayoutFile, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The 32 x 32 pixels of a slot's icon.
std::vector<Pixel> IconPixels(int bar, int32_t index) {
    std::vector<Pixel> pixels;
    const Glyph* icon = Bar(bar) ? Bar(bar)->SlotIcon(index) : nullptr;
    if (!icon)
        return pixels;
    for (int y = 0; y < icon->height; ++y)
        for (int x = 0; x < icon->width; ++x)
            pixels.push_back({icon->absX + icon->scrollX + x, icon->absY + icon->scrollY + y});
    V3D_FlushBatch();
    if (!worldpicture::ReadPixels(pixels))
        pixels.clear();
    return pixels;
}

void PointerTo(const Glyph* g, int dx = 0) {
    PointTo(g->absX + g->width / 2 + dx, g->absY + g->height / 2);
}

Glyph* SecondBarCell() {
    ActionBar* b = Bar(1);
    return b ? b->client : nullptr;
}

std::string Diagnosis() {
    char clock[200];
    const KnownAction* sprint = InWorld() ? FindKnownAction(TheUIMgr(), kSprintBurst) : nullptr;
    const ActionBarTimes* times = FindActionTimes(kSprintBurst);
    const BarSlot* slot = Bar(0) ? Bar(0)->slots.Slot(kSprintSlot) : nullptr;
    std::snprintf(clock, sizeof clock,
                  " now %.2f sprint waiting %d cooling %d end %.2f pending %d sweep %.2f before %d rows seen %d",
                  ActionClockNow(), sprint ? int(sprint->waiting) : -1, times ? int(times->coolingDown) : -1,
                  times ? times->cooldownEnd : -1.0, times ? int(times->pending) : -1, slot ? slot->sweepEnd : -1.0,
                  int(g_before.size()), g_activationRows);
    char text[400];
    ActionsWnd* actions = ActionsWnd::Current();
    ActivationWnd* activation = ActivationWnd::Current();
    std::snprintf(text, sizeof text,
                  " state %d bars %d/%d slots %u,%u second %u actions %d shown %d rows %d activation %d changed %d "
                  "last demo '%s'",
                  int(LoginFlow().gameState), Bar(0) != nullptr, Bar(1) != nullptr, SlotAction(0, 0),
                  SlotAction(0, kSprintSlot), SlotAction(1, kSecondBarFirst), actions != nullptr,
                  actions ? int(GameWindow::IsVisible(actions)) : -1,
                  actions ? int(actions->List().Entries().size()) : -1,
                  activation ? int(activation->List().Activations().size()) : -1, g_changed,
                  g_demo.LastLine().c_str());
    // The action and time lines the client logged (log level 12).
    std::ifstream log("Logs/debug.txt");
    std::string line, lines;
    while (std::getline(log, line))
        if (line.find("DOACTION") != std::string::npos || line.find("ACTIONSTATUS") != std::string::npos ||
            line.find("Time Differential") != std::string::npos)
            lines += " | " + line.substr(0, 160);
    // What lies under the drop point: the second bar, or what hides it.
    std::string under;
    if (Glyph* client = SecondBarCell()) {
        const int x = client->absX + 17, y = client->absY + 17;
        Glyph* at = Desktop::FindGlyphAt(Desktop::GetCurrent(), x, y);
        const GameWindow* w = at ? GameWindow::FindWindowOfGlyph(at) : nullptr;
        char where[160];
        std::snprintf(where, sizeof where, " drop point %d,%d on class %d in window id %d (second bar %d, shown %d)", x,
                      y, at ? at->classId : -1, w && w->glyph ? w->glyph->controlId : -1, w == Bar(1),
                      int(GameWindow::IsVisible(Bar(1))));
        under = where;
    }
    return std::string(text) + clock + under + lines;
}

void Frame() {
    g_demo.Read(0);
    // The icon once drawn before the press (its rim and face differ; no mission window over it), and the most of it
    // the sweep has changed since, while the cooldown runs.
    if (g_before.empty() && SlotAction(0, kSprintSlot) == kSprintBurst && !g_demo.Saw("do action 9012") &&
        !Shown(Missions()) && !Shown(Tracker())) {
        g_before = IconPixels(0, kSprintSlot);
        if (!g_before.empty() && !worldpicture::Differs(g_before.front().argb, g_before[g_before.size() / 2 + 8].argb))
            g_before.clear();
    }
    if (InWorld())
        CountActivationRows();
    const BarSlot* slot = Bar(0) ? Bar(0)->slots.Slot(kSprintSlot) : nullptr;
    if (!g_before.empty() && slot && slot->sweepEnd > 0) {
        const std::vector<Pixel> after = IconPixels(0, kSprintSlot);
        if (after.size() == g_before.size()) {
            int changed = 0;
            for (size_t i = 0; i < after.size(); ++i)
                changed += worldpicture::Differs(after[i].argb, g_before[i].argb) ? 1 : 0;
            g_changed = std::max(g_changed, changed);
        }
    }
    g_run.Advance([] { return Diagnosis(); });
}

std::vector<Step> FirstRun() {
    std::vector<Step> road = {{"play", [] { return true; }, [] { Press(wnd::VK_RETURN); }}};
    // The missions window the world's entry shows is put away first: it would stand over the bars.
    PutAwayMissionWindows(&road);
    Append(&road,
           {
               {"in the world with the demo's bar actions on the main bar and a second bar",
                [] {
                    return g_demo.Saw("scene done") && Bar(1) && GameWindow::IsVisible(Bar(1)) &&
                           SlotAction(0, 0) == kSteadyAim && SlotAction(0, kSprintSlot) == kSprintBurst &&
                           !g_before.empty();
                },
                [] {
                    Note("bars");
                    Press(kActionsKey);
                }},
               {"the actions window with the three actions",
                [] {
                    ActionsWnd* a = ActionsWnd::Current();
                    return a && GameWindow::IsVisible(a) && a->IconOf(kSteadyAim) && a->IconOf(kSprintBurst) &&
                           a->IconOf(kMedkit);
                },
                [] {
                    Note("actions window");
                    WatchActivationStart();
                    Press(kSecondSlotKey);
                }},
               {"2107 sent, the activation row and the sweep",
                [] { return g_demo.Saw("do action 9012") && g_activationRows == 1 && g_changed > 64; },
                [] {
                    Note("sweep and activation");
                    Press(kActionsKey);  // the actions window stands over the main bar
                }},
               {"the actions window closed", [] { return !GameWindow::IsVisible(ActionsWnd::Current()); },
                [] {
                    const Glyph* button = Bar(0)->SlotButton(kSprintSlot);
                    PointerTo(button);
                    MouseButton(1, true);
                    PointerTo(button, 8);
                }},
               {"dragging", [] { return Desktop::GetDragGlyph(Desktop::GetCurrent()) != nullptr && SecondBarCell(); },
                [] {
                    const Glyph* client = SecondBarCell();
                    PointTo(client->absX + 17, client->absY + 17);
                    MouseButton(1, false);
                }},
               {"the action on the second bar and in the layout file",
                [] {
                    return SlotAction(1, kSecondBarFirst) == kSprintBurst && SlotAction(0, kSprintSlot) == 0 &&
                           LayoutText().find("TOOLBARACTION_48=9012") != std::string::npos;
                },
                [] {
                    Note("moved and written");
                    g_run.Close("");
                }},
           });
    return XFromTheLoginWindow(std::move(road));
}

std::vector<Step> SecondRun() {
    return XFromTheLoginWindow({
        {"play", [] { return true; }, [] { Press(wnd::VK_RETURN); }},
        {"the action back on the second bar",
         [] { return g_demo.Saw("scene done") && SlotAction(1, kSecondBarFirst) == kSprintBurst; },
         [] {
             Note("back");
             g_run.Close("");
         }},
    });
}

[[noreturn]] void RunClient(const std::string& folder, bool first) {
    RunRoutedXClient(g_run, first ? FirstRun() : SecondRun(), kRunSeconds, folder, Frame,
                     [&] { return NotesField(g_run); });
}

}  // namespace

#ifdef ZX_XVFB
TEST(ActionBarProgramTest, BarKeySweepsAndADraggedActionComesBackOnTheNextEntry) {
    ProgramFolder folder("zx_action_bar_program");
    ASSERT_TRUE(folder.Entered());
    const VirtualDisplay display;
    ASSERT_GE(display.Number(), 0) << "Xvfb named no display";
    ASSERT_TRUE(folder.StartDemo(g_peer));
    {
        std::ifstream in("Settings/Zentrix.ini", std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        std::string settings = text.str();
        settings.replace(settings.find("LOGLEVEL=5"), 10, "LOGLEVEL=12");
        std::ofstream game("Settings/Zentrix.ini", std::ios::binary);
        game << settings;
        mkdir("Settings/User", 0755);
        std::ofstream layout(kLayoutFile, std::ios::binary);
        layout << kTwoBars;
    }
    // The player keeps the mission tracker off (it would show over the view's right).
    ASSERT_TRUE(folder.AddGameSetting("TRACKER=FALSE"));
    EXPECT_EXIT(RunClient(folder.path(), true), ::testing::ExitedWithCode(0),
                "WinMain=0 failure=\\[\\] notes=\\[bars;actions window;sweep and activation;moved and written;\\]");
    // A fresh demo (and settings) for the next entry; the character's layout file stays.
    EXPECT_TRUE(g_peer.Stop()) << "the demo did not end with 0";
    ASSERT_TRUE(folder.StartDemo(g_peer));
    EXPECT_EXIT(RunClient(folder.path(), false), ::testing::ExitedWithCode(0),
                "WinMain=0 failure=\\[\\] notes=\\[back;\\]");
    EXPECT_TRUE(g_peer.Stop()) << "the demo did not end with 0";
}
#else
TEST(ActionBarProgramTest, BarKeySweepsAndADraggedActionComesBackOnTheNextEntry) {
    GTEST_SKIP() << "no Xvfb on this machine";
}
#endif
