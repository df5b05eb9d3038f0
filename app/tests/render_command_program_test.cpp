// The rendering commands in the whole client (WinMain in a forked child under Xvfb, OpenGL on Mesa, OpenAL's
// null output) against the demo: in the world, with the developer commands unlocked, the player types "/terrain 0"
// into the chat line and the ground under the bottom centre of the picture goes (its pixel is no longer the ground's
// green); "/terrain 1" brings it back.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/commands/command_handlers.h"
#include "app/login_flow.h"
#include "app/settings.h"
#include "app/tests/demo_peer.h"
#include "app/tests/demo_run.h"
#include "app/tests/program_screens.h"
#include "app/tests/world_picture.h"
#include "game/entities/game_world.h"
#include "game/player/player.h"
#include "platform/window/main_window.h"
#include "platform/window/window.h"
#include "scene/v3d_scene.h"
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

struct Run : StepRun {
    worldpicture::WorldPicture picture;
};
Run g_run;

void Note(const std::string& what) {
    g_run.notes.push_back(what);
}

ChatMgr* Chat() {
    UIMgr* ui = TheUIMgr();
    return ui ? dynamic_cast<ChatMgr*>(ui->ChatManager()) : nullptr;
}

bool ChatInputFocused() {
    ChatWnd* window = Chat() ? Chat()->GetActiveChatWindow() : nullptr;
    return window && FocusedEdit() && FocusedEdit() == window->InputEdit();
}

// The bottom-centre pixel of the frame drawn so far is the ground's green (green above red and blue).
bool GroundGreen() {
    g_run.picture = worldpicture::ReadWorldPicture();
    if (!g_run.picture.read)
        return false;
    const uint32_t c = g_run.picture.ground.argb;
    const int r = int((c >> 16) & 0xFF), g = int((c >> 8) & 0xFF), b = int(c & 0xFF);
    return g > r + 10 && g > b + 10;
}
bool GroundGone() {
    return !GroundGreen() && g_run.picture.read;
}

bool TerrainSwitch() {
    return V3D_GetSceneDrawTerrain(WorldScene()) != 0;
}

std::string Diagnosis() {
    char text[300];
    std::snprintf(text, sizeof text, " state %d terrain %d ground %08X chat focused %d last demo '%s'",
                  int(LoginFlow().gameState), WorldScene() ? TerrainSwitch() : -1, g_run.picture.ground.argb,
                  int(ChatInputFocused()), g_demo.LastLine().c_str());
    ChatWnd* active = Chat() ? Chat()->GetActiveChatWindow() : nullptr;
    const std::string input = active && active->InputEdit() ? EditText(active->InputEdit()) : "-";
    return text + std::string(" input '") + input + "' " + DemoField(g_demo);
}

void Frame() {
    g_demo.Read(0);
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

std::vector<Step> Road() {
    std::vector<Step> road = {
        {"play", [] { return true; }, [] { Press(wnd::VK_RETURN); }},
        {"in the world on green ground",
         [] {
             return LoginFlow().gameState == kGameInWorld && g_demo.Saw("scene done") && Player::Instance() &&
                    GroundGreen();
         },
         [] {
             Note("green ground");
             g_settingsWordA |= kSpecial2;
         }},
    };
    for (Step& s : TypeCommand("terrain off", "/terrain 0"))
        road.push_back(std::move(s));
    road.push_back({"the ground gone", [] { return !TerrainSwitch() && GroundGone(); },
                    [] { Note("terrain 0: ground gone"); }});
    for (Step& s : TypeCommand("terrain on", "/terrain 1"))
        road.push_back(std::move(s));
    road.push_back({"the ground back", [] { return TerrainSwitch() && GroundGreen(); },
                    [] {
                        Note("terrain 1: green ground");
                        g_run.Close("");
                    }});
    return XFromTheLoginWindow(std::move(road));
}

[[noreturn]] void RunClient(const std::string& folder) {
    // As the program's main does before the shell starts.
    InstallChatCommandHandlers();
    RunRoutedXClient(g_run, Road(), kRunSeconds, folder, Frame, [&] { return NotesField(g_run); });
}

}  // namespace

#ifdef ZX_XVFB
TEST(RenderCommandProgramTest, TerrainCommandHidesAndShowsTheGround) {
    ProgramFolder folder("zx_render_command_program");
    ASSERT_TRUE(folder.Entered());
    const VirtualDisplay display;
    ASSERT_GE(display.Number(), 0) << "Xvfb named no display";
    ASSERT_TRUE(folder.StartDemo(g_peer));
    EXPECT_EXIT(RunClient(folder.path()), ::testing::ExitedWithCode(0),
                "WinMain=0 failure=\\[\\] notes=\\[green ground;terrain 0: ground gone;terrain 1: green ground;\\]");
    EXPECT_TRUE(g_peer.Stop()) << "the demo did not end with 0";
}
#else
TEST(RenderCommandProgramTest, TerrainCommandHidesAndShowsTheGround) {
    GTEST_SKIP() << "no Xvfb on this machine";
}
#endif
