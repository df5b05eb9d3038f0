// The interface movies in the whole client (WinMain in a forked child under Xvfb, OpenGL on Mesa) against the
// demo: the lobby movie's ready command sets its lobby mode; in the world the help tips are open and a tip is drawn
// into the panel; the start menu's "start.friends" opens the messenger, which is filled with the demo's friend and
// ignored name; the messenger's "im.sendmessage" puts the chat window into a tell as typing "/tell Bram" does; a
// click on the tips' close box closes them, the movie going on the next frame.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/flash_commands.h"
#include "app/login_flow.h"
#include "app/tests/demo_peer.h"
#include "app/tests/demo_run.h"
#include "app/tests/program_screens.h"
#include "app/tests/world_picture.h"
#include "platform/movie/movie.h"
#include "platform/window/main_window.h"
#include "platform/window/window.h"
#include "render/flash/v3d_flash.h"
#include "tools/scripted_server/demo_server.h"
#include "ui/chat/chat_manager.h"
#include "ui/chat/chat_window.h"
#include "ui/flash_movies/panel_movie.h"
#include "ui/ui_manager.h"

// Last: Xlib's macros (None, True, Status...) would clash with names of the headers above.
#include "app/tests/program_x.h"

namespace {

using namespace programtest;
using worldpicture::Pixel;

constexpr int kRunSeconds = 150;
constexpr char kTip[] = "Press W to walk forward and the mouse to look around the vale.";

DemoPeer g_peer;
DemoOutput& g_demo = g_peer.output;

struct Run : StepRun {
    FlashMovie* lobby = nullptr;
    std::vector<Pixel> before;  // the tips panel's corner before the tip
    int changed = -1;           // how many of them the tip changed
    int closeX = -1, closeY = -1;
    int framesSinceClick = -1;
    bool tipsWentAtOnce = false;
};
Run g_run;

void Note(const std::string& what) {
    g_run.notes.push_back(what);
}

UIMgr* Ui() {
    return LoginFlow().gameState == kGameInWorld ? TheUIMgr() : nullptr;
}

flash_movies::PanelMovie* PanelOf(FlashMovie* movie) {
    movie::Movie* native = V3D_FlashNativeMovie(movie);
    return native ? dynamic_cast<flash_movies::PanelMovie*>(movie::GetNativeMovie(native)) : nullptr;
}

// A grid over the corner the tips panel takes (before a tip: its empty size), in screen pixels.
std::vector<Pixel> TipsGrid() {
    UIMgr* ui = Ui();
    flash_movies::PanelMovie* panel = ui ? PanelOf(ui->tipsMovie) : nullptr;
    std::vector<Pixel> grid;
    int x = 0, y = 0, w = 0, h = 0;
    if (!panel)
        return grid;
    panel->PanelRect(&x, &y, &w, &h);
    for (int row = 0; row < h; row += 2)
        for (int col = 0; col < w; col += 3)
            grid.push_back(Pixel{x + col, y + row, 0});
    return grid;
}

bool Recorded(const std::string& movie, const std::string& path, const std::string& value) {
    for (const std::string& line : movie::RecordedMovieCalls())
        if (line.rfind("invoke " + movie + " " + path, 0) == 0 && line.find(value) != std::string::npos)
            return true;
    return false;
}

ChatWnd* ActiveChat() {
    UIMgr* ui = Ui();
    ChatMgr* chat = ui ? dynamic_cast<ChatMgr*>(ui->ChatManager()) : nullptr;
    return chat ? chat->GetActiveChatWindow() : nullptr;
}

std::string Diagnosis() {
    UIMgr* ui = Ui();
    char text[300];
    std::snprintf(text, sizeof text,
                  " state %d ui %d tips %d im %d friend %d ignored %d changed %d chat target '%s' kind %d movies %d",
                  int(LoginFlow().gameState), ui != nullptr, ui && ui->tipsMovie, ui && ui->imMovie,
                  ui && ui->IsFriend(zxtest::kDemoFriend), ui && ui->IsIgnored(zxtest::kDemoIgnored), g_run.changed,
                  ActiveChat() ? ActiveChat()->whisperTarget : "-", ActiveChat() ? int(ActiveChat()->kind) : -1,
                  V3D_FlashGetUIMovieCount());
    return text;
}

void Frame() {
    g_demo.Read(0);
    if (g_run.framesSinceClick >= 0)
        ++g_run.framesSinceClick;
    g_run.Advance([] { return Diagnosis(); });
}

std::vector<Step> Road() {
    std::vector<Step> lobby = {
        {"the login screen", [] { return Login() && LobbyScreens().IsCurrent(LobbyScreenKind::kLogin); },
         [] {
             movie::SetMovieRecording(true);
             g_run.lobby = ShowFlashMovie("lobby", true, nullptr, false, false);
         }},
        {"the lobby movie's mode",
         [] {
             const char* mode = V3D_FlashGetVariable(g_run.lobby, "_global.Lobby_Mode");
             return mode && std::string(mode) == "1";
         },
         [] {
             Note("lobby mode 1");
             ShowFlashMovie("lobby", false, nullptr, false, false);
         }},
    };
    std::vector<Step> road = XFromTheLoginWindow({
        {"play", [] { return true; }, [] { Press(wnd::VK_RETURN); }},
        {"in the world with the tips and the messenger's lists",
         [] {
             UIMgr* ui = Ui();
             if (!g_demo.Saw("scene done") || !ui || !ui->tipsMovie || !ui->IsFriend(zxtest::kDemoFriend) ||
                 !ui->IsIgnored(zxtest::kDemoIgnored))
                 return false;
             const std::vector<Pixel> grid = TipsGrid();
             if (grid.empty())
                 return false;
             // Without a tip the panel is not there: the pointer over its corner goes to what lies behind.
             const Pixel middle = grid[grid.size() / 2];
             return V3D_FlashFindUIMovieAt(middle.x, middle.y) != ui->tipsMovie;
         },
         [] {
             Note("tips open");
             g_run.before = TipsGrid();
             worldpicture::ReadPixels(g_run.before);
             Ui()->ShowTip(kTip, false, true);
         }},
        {"the tip drawn",
         [] {
             std::vector<Pixel> after = g_run.before;
             if (!worldpicture::ReadPixels(after))
                 return false;
             g_run.changed = worldpicture::CountDiffering(g_run.before, after);
             return g_run.changed > int(after.size()) / 2;  // the dark panel over most of the corner
         },
         [] {
             Note("tip drawn");
             // The start menu's button, as the start movie sends it.
             V3D_FlashSendCommand(Ui()->tipsMovie, "start.friends", "");
         }},
        {"the messenger filled",
         [] {
             UIMgr* ui = Ui();
             return ui->imMovie && Recorded("im", "_root.data.IMUpdate", zxtest::kDemoFriend) &&
                    Recorded("im", "_root.data.IMIgnoreUpdate", zxtest::kDemoIgnored);
         },
         [] {
             Note("messenger filled");
             V3D_FlashSendCommand(Ui()->imMovie, "im.sendmessage", zxtest::kDemoFriend);
         }},
        {"a tell to the friend",
         [] {
             ChatWnd* chat = ActiveChat();
             return chat && chat->kind == 127 && std::string(chat->whisperTarget) == zxtest::kDemoFriend;
         },
         [] {
             Note("tell");
             flash_movies::PanelMovie* panel = PanelOf(Ui()->tipsMovie);
             int x = 0, y = 0, size = 0;
             panel->CloseBox(&x, &y, &size);
             ClickAt(x + size / 2, y + size / 2);
             g_run.framesSinceClick = 0;
         }},
        {"the tips closed",
         [] {
             UIMgr* ui = Ui();
             return ui && !ui->tipsMovie && !V3D_FlashFindUIMovie("tips");
         },
         [] {
             // The click arrives with the next frame's messages; the movie is marked by its command and freed by
             // that frame's advance, so it is gone a frame or two after the click.
             Note(g_run.framesSinceClick <= 3 ? "tips closed" : "tips closed late");
             g_run.Close("");
         }},
    });
    lobby.insert(lobby.end(), road.begin(), road.end());
    return lobby;
}

[[noreturn]] void RunClient(const std::string& folder) {
    RunRoutedXClient(g_run, Road(), kRunSeconds, folder, Frame, [&] { return NotesField(g_run); });
}

}  // namespace

#ifdef ZX_XVFB
TEST(FlashProgramTest, LobbyModeTipsMessengerTellAndClose) {
    ProgramFolder folder("zx_flash_program");
    ASSERT_TRUE(folder.Entered());
    const VirtualDisplay display;
    ASSERT_GE(display.Number(), 0) << "Xvfb named no display";
    ASSERT_TRUE(folder.StartDemo(g_peer));
    EXPECT_EXIT(RunClient(folder.path()), ::testing::ExitedWithCode(0),
                "WinMain=0 failure=\\[\\] notes=\\[lobby mode 1;tips open;tip drawn;messenger filled;tell;tips "
                "closed;\\]");
    EXPECT_TRUE(g_peer.Stop()) << "the demo did not end with 0";
}
#else
TEST(FlashProgramTest, LobbyModeTipsMessengerTellAndClose) {
    GTEST_SKIP() << "no Xvfb on this machine";
}
#endif
