// The whole client against the demo program, as a player uses them: WinMain in a forked child from a fresh folder
// with the generated data (SDL offscreen, OpenGL on Mesa, OpenAL's null output), the built scripted_server --demo
// as a child process whose standard output tells what it saw. Keys and text go through the window backend's input
// path; clicks are posted to the main window. Log in, choose the system; read one drawn frame of the character
// selection back, Play; read one drawn world frame back; walk forward for two seconds; say hello and read the drawn
// line back cell by cell; read the drawn Exit Game question back and answer Yes, back to the character selection;
// read the drawn delete question back there and answer No; close the window.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

#include "app/login_flow.h"
#include "app/owner_hooks.h"
#include "app/player_physics.h"
#include "app/settings.h"
#include "app/startup.h"
#include "app/tests/box_picture.h"
#include "app/tests/demo_peer.h"
#include "app/tests/demo_run.h"
#include "app/tests/drawn_text.h"
#include "app/tests/program_screens.h"
#include "app/tests/selection_picture.h"
#include "app/tests/world_picture.h"
#include "app/win_main.h"
#include "game/player/player.h"
#include "gui/widgets/message_box.h"
#include "platform/os/time_source.h"
#include "tools/sample_data/sample_world.h"
#include "ui/chat/chat_manager.h"
#include "ui/chat/chat_window.h"
#include "ui/ui_manager.h"

namespace {

using namespace programtest;

constexpr double kWalkSeconds = 2.0;
constexpr int kRunSeconds = 150;  // about 5 s alone; a loaded machine runs the sanitized build many times slower
constexpr char kExitQuestion[] = "Are you sure you want to exit to character select?";

DemoPeer g_peer;
DemoOutput& g_demo = g_peer.output;

// ---- The run -------------------------------------------------------------------------------------------------------

struct Run : StepRun {
    // The walk: where the demo had the player before it, when forward went down, the fastest ground speed seen.
    double start[2] = {sample_data::kPlayerStart[0], sample_data::kPlayerStart[1]};
    uint32_t forwardDownAt = 0;
    float speed = 0;
    std::string lastPlayerLine;
    worldpicture::WorldPicture picture;        // the last frame read back
    worldpicture::SelectionPicture selection;  // the last frame of the character selection read back
    drawntext::DrawnText chatLine;             // the chat line as last read back
    worldpicture::BoxPicture box;              // the last message box read back
};
Run g_run;

void Note(const std::string& what) {
    g_run.notes.push_back(what);
}

// The demo's last "player at x y z heading h", parsed; false when it has sent none.
bool DemoPlayer(double at[3], double* heading) {
    return g_demo.LastPlayer(at, heading, &g_run.lastPlayerLine);
}

// How far the demo's player went along its heading since the walk began (a character walks along (sin h, -cos h)).
double WalkedAlongHeading() {
    double at[3], heading = 0;
    if (!DemoPlayer(at, &heading))
        return 0;
    const double a = heading * std::numbers::pi / 1800.0;
    return (at[0] - g_run.start[0]) * std::sin(a) - (at[1] - g_run.start[1]) * std::cos(a);
}

// The first place the demo saw the player away from the ground (the terrain's height there, give or take a step),
// or empty: the player walks on the ground and never sinks into it.
std::string OffTheGround() {
    for (const std::string& line : g_demo.lines) {
        double at[3], heading = 0;
        if (std::sscanf(line.c_str(), "player at %lf %lf %lf heading %lf", &at[0], &at[1], &at[2], &heading) == 4 &&
            std::fabs(at[2] - sample_data::GroundHeight(at[0], at[1])) > 30.0)
            return line;
    }
    return "";
}

ChatMgr* Chat() {
    UIMgr* ui = TheUIMgr();
    return ui ? dynamic_cast<ChatMgr*>(ui->ChatManager()) : nullptr;
}

// The "All" tab's text in the chat window, or empty.
std::string AllTab() {
    ChatMgr* chat = Chat();
    for (int32_t i = 0, n = chat ? chat->GetWindowCount() : 0; i < n; ++i)
        if (ChatWnd* w = chat->GetWindowAt(i); w && std::strcmp(w->name, "All") == 0)
            return w->ViewText();
    return "";
}

// The Yes button of the message box asking the question, or null.
Glyph* YesOfBox(const std::string& question) {
    return ButtonOfBox(question, MB_YES);
}

// What the failure line adds: the game state and the player.
std::string Diagnosis() {
    char text[160];
    Player* p = Player::Instance();
    std::snprintf(text, sizeof text, " state %d player %s at %.1f %.1f %.1f speed %.1f", int(LoginFlow().gameState),
                  p ? (p->model ? "placed" : "without model") : "none", p ? p->Pos.x : 0.0, p ? p->Pos.y : 0.0,
                  p ? p->Pos.z : 0.0, double(g_run.speed));
    return text + (g_run.picture.read || !g_run.picture.failure.empty() ? " picture " + Describe(g_run.picture) : "") +
           (g_run.selection.read || !g_run.selection.failure.empty() ? " selection " + Describe(g_run.selection) : "") +
           (g_run.chatLine.cells || !g_run.chatLine.failure.empty() ? " chat line " + Describe(g_run.chatLine) : "") +
           (g_run.box.read || !g_run.box.failure.empty() ? " box " + Describe(g_run.box) : "");
}

void Frame() {
    g_demo.Read(0);
    if (Player* p = Player::Instance(); p && g_run.forwardDownAt)
        g_run.speed = std::max(g_run.speed, p->groundSpeed);
    g_run.Advance([] { return " (last demo line: " + g_demo.LastLine() + ")" + Diagnosis(); });
}

std::vector<Step> TheRoad() {
    return FromTheLoginWindow({
        // The frame drawn so far: the backdrop's sky, the footer's Play button and the selected body, which the
        // scene's own pick finds under its middle.
        {"the selection drawn",
         [] {
             g_run.selection = worldpicture::ReadSelectionPicture();
             return worldpicture::LooksRight(g_run.selection);
         },
         [] { Press(wnd::VK_RETURN); }},
        {"in the world",
         [] { return LoginFlow().gameState == kGameInWorld && g_demo.Saw("scene done") && Player::Instance(); },
         [] {
             if (!Player::Instance()->model || !PlayerPhysicsMover())
                 g_run.Close("the local player has no body or no physics character");
         }},
        // The frame drawn so far (this hook runs after the world and the interface were drawn): sky, green ground
        // and the red standing NPC where the scene camera projects it.
        {"the world drawn",
         [] {
             g_run.picture = worldpicture::ReadWorldPicture();
             return worldpicture::LooksRight(g_run.picture);
         },
         [] {
             Note("world drawn");
             double at[3], heading = 0;
             if (DemoPlayer(at, &heading))
                 g_run.start[0] = at[0], g_run.start[1] = at[1];
             wnd::SendKeyInput(wnd::MainWindow().window, 'W', true);
             g_run.forwardDownAt = os::TickCount();
         }},
        {"walked", [] { return os::TickCount() - g_run.forwardDownAt >= uint32_t(kWalkSeconds * 1000); },
         [] { wnd::SendKeyInput(wnd::MainWindow().window, 'W', false); }},
        {"the demo saw the walk",
         [] { return (g_run.speed > 0 && WalkedAlongHeading() > 0.5 * g_run.speed * kWalkSeconds); },
         [] {
             if (const std::string off = OffTheGround(); !off.empty()) {
                 g_run.Close("off the ground: " + off);
                 return;
             }
             double at[3], heading = 0;
             if (DemoPlayer(at, &heading)) {
                 char text[64];
                 std::snprintf(text, sizeof text, "walked along heading %.0f", heading);
                 Note(text);
             }
             Press(wnd::VK_RETURN);
         }},
        {"chat input",
         [] {
             ChatWnd* window = Chat() ? Chat()->GetActiveChatWindow() : nullptr;
             return window && FocusedEdit() && FocusedEdit() == window->InputEdit();
         },
         [] {
             Text("hello");
             Press(wnd::VK_RETURN);
         }},
        {"hello in All",
         [] { return g_demo.Saw("chat hello") && AllTab().find("[Ada] says: hello") != std::string::npos; },
         [] { Note("All: [Ada] says: hello"); }},
        // The line as drawn over the world: each glyph cell ink where the font has ink and paper elsewhere.
        {"hello drawn",
         [] {
             g_run.chatLine = drawntext::ReadDrawnText(drawntext::FindString(Resources().desktop, "[Ada] says: hello"));
             return drawntext::LooksRight(g_run.chatLine);
         },
         [] {
             Note("hello drawn");
             Press(wnd::VK_ESCAPE);
         }},
        // The first Esc may only leave the chat line (the chat window takes it while its input has the focus);
        // once no text entry has the focus, Esc is Exit Game.
        {"chat line left", [] { return YesOfBox(kExitQuestion) != nullptr || !FocusedEdit(); },
         [] {
             if (!YesOfBox(kExitQuestion))
                 Press(wnd::VK_ESCAPE);
         }},
        // The question as drawn over the world: a framed dialog on its own background, buttons with faces.
        {"exit question",
         [] {
             Glyph* box = BoxAsking(kExitQuestion);
             if (!box || !YesOfBox(kExitQuestion))
                 return false;
             g_run.box = worldpicture::ReadBoxPicture(box);
             return worldpicture::LooksRight(g_run.box);
         },
         [] {
             Note("exit box drawn");
             Click(YesOfBox(kExitQuestion));
         }},
        {"back at the selection",
         [] {
             return g_demo.Saw("leave") && g_demo.Saw("list") && LoginFlow().gameState != kGameInWorld &&
                    LobbyScreens().IsCurrent(LobbyScreenKind::kCharSelect) && Characters() && Characters()->ready &&
                    Characters()->Character(0) && Resources().lobbyPack &&
                    Glyph::GetSkin(Characters()->root) == Resources().lobbyPack;  // made anew in the lobby's pack
         },
         [] { Note("character selection"); }},
        {"selection settled",
         [] { return CameraSettled() && Glyph::TestFlag(ControlOf(Characters(), lobby::kDeleteButton), GF_ENABLED); },
         [] { Click(ControlOf(Characters(), lobby::kDeleteButton)); }},
        // The lobby's boxes are drawn the same way: Delete asks, No keeps the character.
        {"delete question",
         [] {
             Glyph* box = Characters()->deleteDialog;
             if (!box)
                 return false;
             g_run.box = worldpicture::ReadBoxPicture(box);
             return worldpicture::LooksRight(g_run.box);
         },
         [] {
             Note("delete box drawn");
             Click(Glyph::FindChildById(Characters()->deleteDialog, MB_NO));
         }},
        {"delete refused", [] { return !Characters()->deleteDialog && Characters()->Character(0); },
         [] { g_run.Close(""); }},  // the window's close box: the program quits
    });
}

// The forked child: the program on the SDL window backend and the OpenGL device, driven by the steps.
[[noreturn]] void RunClient(const std::string& folder) {
    const int result = RunProgramSteps(g_run, TheRoad(), kRunSeconds, folder, Frame);
    // The goodbyes reach the demo after the program has ended.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!(g_demo.Saw("goodbye game") || g_demo.Saw("gone")) && std::chrono::steady_clock::now() < until)
        g_demo.Read(100);
    char speed[48];
    std::snprintf(speed, sizeof speed, " speed=%.1f", double(g_run.speed));
    Report(result, g_run, NotesField(g_run) + " " + DemoField(g_demo) + speed + " last=[" + g_run.lastPlayerLine + "]");
}

}  // namespace

TEST(EndToEndTest, LogInPlayWalkChatExitAndQuitAgainstTheDemoProgram) {
    ProgramFolder folder("zx_end_to_end");
    ASSERT_TRUE(folder.StartDemo(g_peer));

    EXPECT_EXIT(RunClient(folder.path()), ::testing::ExitedWithCode(0),
                "WinMain=0 failure=\\[\\] notes=\\[world drawn;walked along heading 760;All: \\[Ada\\] says: hello;"
                "hello drawn;exit box drawn;character selection;delete box drawn;\\] demo=\\[login visitor,game login,"
                // The world's creation asks the auction house for its rules (3020) before the hail's answer.
                // The walk of more than 200 units has the demo update a mission (2037).
                "play Ada,goodbye login,auction 3020,guild 3040,world,command /profanityfilter 1,scene done,"
                "mission walk update,chat hello,leave,list,leave,goodbye game,");

    EXPECT_TRUE(g_peer.Stop()) << "the demo did not end with 0";
}
