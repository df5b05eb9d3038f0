// Every window of the game laid out on the screens players use (1024x768 and 1280x1024) in the whole client (WinMain
// in a forked child on SDL offscreen, OpenGL on Mesa, OpenAL's null output) against the demo: in the world the Start
// popup is opened, then every window the UI manager makes, and the run fails when a shown window reaches past the
// screen or a shown label's text is wider than its box or cut by what holds it.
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
// Last: Xlib's macros.
#include "app/tests/program_x.h"

namespace {

using namespace programtest;

constexpr int kLayoutRunSeconds = 240;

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
    int waited = 0;  // frames waited for the Start popup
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

// What is cut or off the screen now, noted under the name of the moment.
void CheckLayout(const char* moment) {
    Glyph* desktop = Resources().desktop;
    if (desktop && (desktop->width != g_layoutScreen.width || desktop->height != g_layoutScreen.height))
        g_layoutRun.faults.push_back(std::string(moment) + ": the screen is " + std::to_string(desktop->width) + "x" +
                                     std::to_string(desktop->height));
    for (const std::string& f : layoutcheck::CutOrOffScreen(desktop, g_layoutScreen.width, g_layoutScreen.height))
        g_layoutRun.faults.push_back(std::string(moment) + ": " + f);
}

std::vector<Step> LayoutRoad() {
    return FromTheLoginWindow({
        {"play", [] { return true; }, [] { Press(wnd::VK_RETURN); }},
        {"in the world with the bar",
         [] { return g_layoutDemo.Saw("scene done") && LayoutBar() && GameWindow::IsVisible(LayoutBar()); },
         [] { OpenStartMenuPopup(LayoutBar(), kStartPopupKind); }},
        // The popup, when it opens within a few frames, is checked on its own (it closes as windows open).
        {"the Start popup", [] { return StartPopupOpen() || ++g_layoutRun.waited > 20; },
         [] {
             if (StartPopupOpen())
                 CheckLayout("Start popup");
             else
                 g_layoutRun.notes.push_back("no Start popup");
             OpenEveryWindow();
         }},
        // Shown windows are laid out by the next frame.
        {"every window laid out", [] { return true; },
         [] {
             CheckLayout("every window");
             g_layoutRun.Close("");
         }},
    });
}

[[noreturn]] void RunLayoutClient(const std::string& folder) {
    // A real window on the virtual display, whose screen is the size asked for (the offscreen driver's display is
    // 1024x768 whatever the settings say, and the window is kept within the display).
    const int result = RunProgramSteps(g_layoutRun, LayoutRoad(), kLayoutRunSeconds, folder, LayoutFrame, "x11");
    std::string faults;
    for (const std::string& f : g_layoutRun.faults)
        faults += f + "\n";
    Report(result, g_layoutRun,
           std::string(g_layoutRun.opened > 20 ? "windows opened" : "few windows opened") + " faults=[" + faults +
               "] " + NotesField(g_layoutRun));
}

class LayoutProgramTest : public ::testing::TestWithParam<Screen> {};

TEST_P(LayoutProgramTest, EveryWindowFitsTheScreenAndNoLabelIsCut) {
    const Screen screen = GetParam();
    const std::string geometry = std::to_string(screen.width) + "x" + std::to_string(screen.height) + "x24";
    VirtualDisplay display(geometry.c_str());
    ASSERT_GE(display.Number(), 0) << "no virtual display: Xvfb (xvfb) is needed (scripts/install-deps.sh)";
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
