// A chat tab's properties and the sound tool link in the whole client (WinMain in a forked child under Xvfb,
// OpenGL on Mesa, OpenAL's null output) against the demo: "/chat r" opens a new tab and its properties window, whose
// Cancel (a click) removes the tab again; then, with the developer commands unlocked, "/soundmixing" reaches the
// loopback sound tool, which hears the greeting, the listener and the occlusion mode, and the client's own output is
// silenced.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/commands/command_handlers.h"
#include "app/login_flow.h"
#include "app/settings.h"
#include "app/tests/demo_peer.h"
#include "app/tests/demo_run.h"
#include "app/tests/program_chat.h"
#include "app/tests/program_screens.h"
#include "gui/windows/game_window.h"
#include "platform/window/window.h"
#include "sound/sound.h"
#include "sound/sound_tool_link.h"
#include "tools/sound_tool_peer/sound_tool_peer.h"
#include "ui/chat/chat_manager.h"
#include "ui/chat/chat_properties_wnd.h"
#include "ui/chat/chat_window.h"
#include "ui/ui_manager.h"

// Last: Xlib's macros (None, True, Status...) would clash with names of the headers above.
#include "app/tests/program_x.h"

namespace {

using namespace programtest;

constexpr int kRunSeconds = 150;
// The settings word's SPECIAL2 bit: the developer commands without the server's privileged flag.
constexpr uint32_t kSpecial2 = 0x2000;

DemoPeer g_peer;
DemoOutput& g_demo = g_peer.output;
StepRun g_run;
tools::SoundToolPeer* g_tool = nullptr;  // made in the client's process
int32_t g_tabsBefore = 0;

void Note(const std::string& what) {
    g_run.notes.push_back(what);
}

ChatPropertiesWnd* Properties() {
    return Chat() ? Chat()->PropertiesWindow() : nullptr;
}

bool PropertiesOpen() {
    ChatPropertiesWnd* w = Properties();
    return w && GameWindow::IsVisible(w);
}

// The tool has taken the client's connection and heard the greeting, the listener and the occlusion mode.
bool ToolGreeted() {
    if (!g_tool->HasClient())
        g_tool->Accept(1);
    if (!g_tool->HasClient())
        return false;
    g_tool->Poll();
    return g_tool->Count(SoundMgr::kToolHello) == 1 && g_tool->Count(SoundMgr::kToolListener) >= 1 &&
           g_tool->Count(SoundMgr::kToolOcclusionMode) == 1;
}

std::string Diagnosis() {
    char text[300];
    std::snprintf(text, sizeof text, " state %d tabs %d properties %d tool client %d messages %d link %d master %d",
                  int(LoginFlow().gameState), Chat() ? Chat()->GetWindowCount() : -1, int(PropertiesOpen()),
                  int(g_tool->HasClient()), int(g_tool->Received().size()), SoundMgr::IsToolConnected(),
                  Sound_GetMasterVolume());
    return text + std::string(" last demo '") + g_demo.LastLine() + "'";
}

void Frame() {
    g_demo.Read(0);
    g_run.Advance([] { return Diagnosis(); });
}

std::vector<Step> Road() {
    std::vector<Step> road = {
        {"play", [] { return true; }, [] { Press(wnd::VK_RETURN); }},
        {"in the world", [] { return LoginFlow().gameState == kGameInWorld && g_demo.Saw("scene done") && Chat(); },
         [] {
             Note("in the world");
             g_tabsBefore = Chat()->GetWindowCount();
         }},
    };
    TypeCommand(&road, "new tab", "/chat r");
    road.push_back({"the new tab's properties",
                    [] {
                        ChatPropertiesWnd* w = Properties();
                        return PropertiesOpen() && w->newTab && w->target &&
                               Chat()->GetWindowCount() == g_tabsBefore + 1 && w->cancelButton &&
                               w->cancelButton->width > 0;
                    },
                    [] {
                        Note("properties of a new tab");
                        Click(Properties()->cancelButton);
                    }});
    road.push_back({"cancel removed the tab",
                    [] { return !PropertiesOpen() && Chat()->GetWindowCount() == g_tabsBefore; },
                    [] {
                        Note("cancel removed it");
                        g_settingsWordA |= kSpecial2;
                    }});
    TypeCommand(&road, "sound mixing", "/soundmixing");
    road.push_back({"the tool is greeted and the client silent",
                    [] { return ToolGreeted() && SoundMgr::IsToolConnected() && Sound_GetMasterVolume() == 0; },
                    [] {
                        Note("tool greeted, master silent");
                        g_run.Close("");
                    }});
    return XFromTheLoginWindow(std::move(road));
}

[[noreturn]] void RunClient(const std::string& folder) {
    // As the program's main does before the shell starts.
    InstallChatCommandHandlers();
    tools::SoundToolPeer tool;
    if (!tool.Listen()) {
        std::fprintf(stderr, "the sound tool stand-in cannot listen\n");
        std::_Exit(3);
    }
    g_tool = &tool;
    SoundMgr::SetToolPort(tool.Port());
    RunRoutedXClient(g_run, Road(), kRunSeconds, folder, Frame, [&] { return NotesField(g_run); });
}

}  // namespace

#ifdef ZX_XVFB
TEST(ChatTabSoundToolProgramTest, ChatTabPropertiesCancelAndSoundMixingReachTheTool) {
    ProgramFolder folder("zx_chat_tab_sound_tool_program");
    ASSERT_TRUE(folder.Entered());
    const VirtualDisplay display;
    ASSERT_GE(display.Number(), 0) << "Xvfb named no display";
    ASSERT_TRUE(folder.StartDemo(g_peer));
    EXPECT_EXIT(RunClient(folder.path()), ::testing::ExitedWithCode(0),
                "WinMain=0 failure=\\[\\] notes=\\[in the world;properties of a new tab;cancel removed it;tool greeted, "
                "master silent;\\]");
    EXPECT_TRUE(g_peer.Stop()) << "the demo did not end with 0";
}
#else
TEST(ChatTabSoundToolProgramTest, ChatTabPropertiesCancelAndSoundMixingReachTheTool) {
    GTEST_SKIP() << "no Xvfb on this machine";
}
#endif
