// Every window of the game laid out on the screens players use (1024x768 and 1280x1024) in the whole client (WinMain
// in a forked child on SDL offscreen, OpenGL on Mesa, OpenAL's null output) against the demo: in the world every
// window the UI manager makes is opened, with the Start popup over them, and the run fails when a shown window
// reaches past the screen or a shown label's text is wider than its box or cut by what holds it.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "app/login_flow.h"
#include "app/tests/demo_peer.h"
#include "app/tests/demo_run.h"
#include "app/tests/layout_check.h"
#include "app/tests/program_screens.h"
#include "gui/glyph.h"
#include "gui/windows/game_window.h"
#include "gui/windows/popup_menu.h"
#include "gui/windows/start_menu.h"
#include "ui/start_menu_bar.h"
#include "ui/ui_manager.h"
#include "ui/ui_windows.h"

namespace {

using namespace programtest;

constexpr int kLayoutRunSeconds = 150;

DemoPeer g_layoutPeer;
DemoOutput& g_layoutDemo = g_layoutPeer.output;

struct Screen {
    const char* name;
    int width, height;
};
// The screen of the run (set before the client starts; the run itself is made afresh at its start).
Screen g_layoutScreen{"", 0, 0};

struct LayoutRun : StepRun {
    int opened = 0;
    std::vector<std::string> faults;
};
LayoutRun g_layoutRun;

StartMenu* LayoutBar() {
    return LoginFlow().gameState == kGameInWorld ? TheStartMenu() : nullptr;
}

bool StartPopupOpen() {
    StartMenu* bar = LayoutBar();
    return bar && bar->mainMenu && PopupMenu::Current() == bar->mainMenu && (bar->mainMenu->flags & GF_SHOWN);
}

// Every window the UI manager has or makes on demand, shown.
void OpenEveryWindow() {
    UIMgr* ui = TheUIMgr();
    for (int i = 0; ui && i < kUiWinCount; ++i) {
        const UiWin which = static_cast<UiWin>(i);
        GameWindow* w = ui->Window(which) ? ui->Window(which) : ui->CreateOnDemand(which);
        if (w) {
            w->Show(true, false);
            ++g_layoutRun.opened;
        }
    }
}

void LayoutFrame() {
    g_layoutDemo.Read(0);
    g_layoutRun.Advance();
}

std::vector<Step> LayoutRoad() {
    return FromTheLoginWindow({
        {"play", [] { return true; }, [] { Press(wnd::VK_RETURN); }},
        {"in the world with the bar",
         [] { return g_layoutDemo.Saw("scene done") && LayoutBar() && GameWindow::IsVisible(LayoutBar()); },
         [] { OpenEveryWindow(); }},
        // The popup last: it closes when another window takes the pointer's press.
        {"windows laid out", [] { return true; },
         [] { Click(Glyph::FindChildById(LayoutBar()->client, kStartButton)); }},
        {"the Start popup", [] { return StartPopupOpen(); },
         [] {
             Glyph* desktop = Resources().desktop;
             if (desktop && (desktop->width != g_layoutScreen.width || desktop->height != g_layoutScreen.height))
                 g_layoutRun.faults.push_back("the screen is " + std::to_string(desktop->width) + "x" +
                                              std::to_string(desktop->height));
             for (std::string& f : layoutcheck::CutOrOffScreen(desktop, g_layoutScreen.width, g_layoutScreen.height))
                 g_layoutRun.faults.push_back(std::move(f));
             g_layoutRun.Close("");
         }},
    });
}

[[noreturn]] void RunLayoutClient(const std::string& folder) {
    const int result = RunProgramSteps(g_layoutRun, LayoutRoad(), kLayoutRunSeconds, folder, LayoutFrame);
    std::string faults;
    for (const std::string& f : g_layoutRun.faults)
        faults += f + "\n";
    Report(result, g_layoutRun,
           std::string(g_layoutRun.opened > 20 ? "windows opened" : "few windows opened") + " faults=[" + faults + "]");
}

class LayoutProgramTest : public ::testing::TestWithParam<Screen> {};

TEST_P(LayoutProgramTest, EveryWindowFitsTheScreenAndNoLabelIsCut) {
    const Screen screen = GetParam();
    ProgramFolder folder("zx_layout_program");
    ASSERT_TRUE(folder.StartDemo(g_layoutPeer));
    {
        std::ofstream video("Settings/video.ini", std::ios::binary | std::ios::trunc);
        video << "RESOLUTION=" << screen.width << "x" << screen.height << "\r\n";
        ASSERT_TRUE(bool(video.flush()));
    }
    g_layoutScreen = screen;
    EXPECT_EXIT(RunLayoutClient(folder.path()), ::testing::ExitedWithCode(0),
                "WinMain=0 failure=\\[\\] windows opened faults=\\[\\]");
    EXPECT_TRUE(g_layoutPeer.Stop()) << "the demo did not end with 0";
}

INSTANTIATE_TEST_SUITE_P(Screens, LayoutProgramTest,
                         ::testing::Values(Screen{"s1024x768", 1024, 768}, Screen{"s1280x1024", 1280, 1024}),
                         [](const ::testing::TestParamInfo<Screen>& info) { return std::string(info.param.name); });

}  // namespace
