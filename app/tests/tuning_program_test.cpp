// The tuning tool's link in the whole client (WinMain in a forked child under Xvfb, OpenGL on Mesa, OpenAL's
// null output) against the demo, typed into the chat as a player types it with the developer commands unlocked:
// while no transport is installed "/ipc" answers "Unabled to open connection!"; with the local-socket transport and
// the tool's side of the debug pipe (tools/debug_pipe_peer) "/ipc" connects, the tool reads the panel's description,
// its "C 1,1" turns ambient occlusion on in the next frame and its button sets noon.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/commands/command_handlers.h"
#include "app/login_flow.h"
#include "app/settings.h"
#include "app/tests/demo_peer.h"
#include "app/tests/demo_run.h"
#include "app/tests/program_screens.h"
#include "app/tuning_transport.h"
#include "render/shaders/post/post.h"
#include "tools/debug_pipe_peer/debug_pipe_peer.h"
#include "ui/chat/chat_manager.h"
#include "ui/chat/chat_window.h"
#include "ui/ui_manager.h"

// Last: Xlib's macros (None, True, Status...) would clash with names of the headers above.
#include "app/tests/program_x.h"

namespace {

using namespace programtest;

constexpr int kRunSeconds = 120;
// The settings word's SPECIAL2 bit: the developer commands without the server's privileged flag.
constexpr uint32_t kSpecial2 = 0x2000;

DemoPeer g_peer;
DemoOutput& g_demo = g_peer.output;
StepRun g_run;
std::string g_folder;
std::unique_ptr<debugpipe::DebugPipePeer> g_tool;

void Note(const std::string& what) {
    g_run.notes.push_back(what);
}

ChatMgr* Chat() {
    UIMgr* ui = TheUIMgr();
    return ui ? dynamic_cast<ChatMgr*>(ui->ChatManager()) : nullptr;
}

bool ChatShows(const std::string& text) {
    ChatWnd* main = Chat() ? Chat()->MainWindowIfAny() : nullptr;
    return main && main->ViewText().find(text) != std::string::npos;
}

bool ChatInputFocused() {
    ChatWnd* window = Chat() ? Chat()->GetActiveChatWindow() : nullptr;
    return window && FocusedEdit() && FocusedEdit() == window->InputEdit();
}

bool ToolRead(const char* line) {
    if (!g_tool)
        return false;
    for (const std::string& l : g_tool->Received())
        if (l == line)
            return true;
    return false;
}

std::string Diagnosis() {
    char text[200];
    std::snprintf(text, sizeof text, " state %d ssao %d tool lines %d ", int(LoginFlow().gameState), int(g_aoMode),
                  g_tool ? int(g_tool->Received().size()) : -1);
    return text + DemoField(g_demo);
}

void Frame() {
    g_demo.Read(0);
    if (g_tool)
        g_tool->Poll(0);
    g_run.Advance([] { return Diagnosis(); });
}

// Enter opens the chat line; the command is typed and sent with Enter.
std::vector<Step> TypeCommand(const char* name, const char* line) {
    return {
        {name, [] { return !ChatInputFocused(); }, [] { Press(wnd::VK_RETURN); }},
        {"chat line open", [] { return ChatInputFocused(); },
         [line] {
             Text(line);
             Press(wnd::VK_RETURN);
         }},
    };
}

void InstallSocketTransport() {
    TuningTransport().open = [](const char* host, TuningReceive receive) {
        return debugpipe::PipeClientOpen(g_folder, host, receive);
    };
    TuningTransport().write = debugpipe::PipeClientWrite;
    TuningTransport().close = debugpipe::PipeClientClose;
}

std::vector<Step> Road() {
    std::vector<Step> road = {
        {"play", [] { return true; }, [] { Press(wnd::VK_RETURN); }},
        {"in the world", [] { return LoginFlow().gameState == kGameInWorld && g_demo.Saw("scene done"); },
         [] { g_settingsWordA |= kSpecial2; }},
    };
    for (Step& s : TypeCommand("ipc without a transport", "/ipc"))
        road.push_back(std::move(s));
    road.push_back({"no connection", [] { return ChatShows("Unabled to open connection!"); },
                    [] {
                        Note("no transport: unable");
                        // The tool starts, and the debug pipe's transport is there.
                        g_tool = std::make_unique<debugpipe::DebugPipePeer>(g_folder);
                        InstallSocketTransport();
                    }});
    for (Step& s : TypeCommand("ipc to the tool", "/ipc"))
        road.push_back(std::move(s));
    road.push_back({"the tool has the panel",
                    [] { return ChatShows("Connected.") && ToolRead("CONNECT") && ToolRead("T Audio"); },
                    [] {
                        Note("connected: panel described");
                        g_tool->Send("C 1,0");
                    }});
    road.push_back({"ambient occlusion off", [] { return g_aoMode == 0; },
                    [] {
                        g_tool->Send("L 2,3");
                        g_tool->Send("C 1,1");
                    }});
    road.push_back({"ambient occlusion on with technique 3", [] { return g_aoMode == 4; },
                    [] {
                        Note("C 1,1: ssao mode 4");
                        g_tool->Send("B 0");
                    }});
    // The button sets noon as "gametime 12" does, answering in the window "/ipc" was typed in.
    road.push_back({"noon", [] { return ChatShows("Local Time set to 12:00"); },
                    [] {
                        Note("B: noon");
                        g_run.Close("");
                    }});
    return XFromTheLoginWindow(std::move(road));
}

[[noreturn]] void RunClient(const std::string& folder) {
    g_folder = folder;
    // As the program's main does before the shell starts.
    InstallChatCommandHandlers();
    RunRoutedXClient(g_run, Road(), kRunSeconds, folder, Frame, [&] { return NotesField(g_run); });
}

}  // namespace

#ifdef ZX_XVFB
TEST(TuningProgramTest, IpcAnswersWithoutATransportAndTunesOcclusionFromTheTool) {
    ProgramFolder folder("zx_tuning_program");
    ASSERT_TRUE(folder.Entered());
    const VirtualDisplay display;
    ASSERT_GE(display.Number(), 0) << "Xvfb named no display";
    ASSERT_TRUE(folder.StartDemo(g_peer));
    EXPECT_EXIT(RunClient(folder.path()), ::testing::ExitedWithCode(0),
                "WinMain=0 failure=\\[\\] notes=\\[no transport: unable;connected: panel described;C 1,1: ssao mode "
                "4;B: noon;\\]");
    EXPECT_TRUE(g_peer.Stop()) << "the demo did not end with 0";
}
#else
TEST(TuningProgramTest, IpcAnswersWithoutATransportAndTunesOcclusionFromTheTool) {
    GTEST_SKIP() << "no Xvfb on this machine";
}
#endif
