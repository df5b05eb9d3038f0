// A guild invitation in the whole client (WinMain in a forked child in a real X window on a virtual display of its
// own, OpenGL on Mesa, OpenAL's null output) against the demo, played through the X server's input injection: the
// player types "/demo guild invite" into the chat line; the demo's warden invites the player to guild 77 and the
// invitation window shows the heading and the guild's name; a click on "Join" answers the warden (the demo reads
// 3043 with accept 1) and the player is in the guild, which "/ginfo" then names in the chat.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/login_flow.h"
#include "app/tests/demo_peer.h"
#include "app/tests/demo_run.h"
#include "app/tests/program_chat.h"
#include "app/tests/program_screens.h"
#include "app/tests/program_steps.h"
#include "gui/glyph.h"
#include "gui/widgets/string.h"
#include "gui/windows/game_window.h"
#include "ui/social/guild_mgr.h"
#include "ui/social/guild_windows.h"
#include "ui/ui_manager.h"

// Last: Xlib's macros (None, True, Status...) would clash with names of the headers above.
#include "app/tests/program_x.h"

namespace {

using namespace programtest;

constexpr int kRunSeconds = 200;

DemoPeer g_peer;
DemoOutput& g_demo = g_peer.output;

struct Run : StepRun {
    int frames = 0;
    int Wait() { return ++frames; }
    int clicks = 0;
};
Run g_run;

void Note(const std::string& what) {
    g_run.notes.push_back(what);
}

bool InWorld() {
    return LoginFlow().gameState == kGameInWorld && TheUIMgr() && g_demo.Saw("scene done");
}

std::string Diagnosis() {
    GuildInviteWnd* w = Invitation();
    char text[400];
    std::snprintf(text, sizeof text, " state %d chat focused %d window %s guild %d clicks %d last demo '%s'",
                  int(LoginFlow().gameState), int(ChatInputFocused()),
                  w ? (GameWindow::IsVisible(w) ? "shown" : "hidden") : "none", int(OwnGuild()), g_run.clicks,
                  g_demo.LastLine().c_str());
    return text + DemoField(g_demo);
}

void Frame() {
    g_demo.Read(0);
    g_run.Advance([] { return Diagnosis(); });
}

std::vector<Step> Road() {
    std::vector<Step> road;
    XFocusedInTheWorld(&road, [] { return InWorld() && g_demo.Saw("guild 3040"); });
    XTypeCommand(&road, "the trigger", "/demo guild invite");
    road.push_back({"the invitation window", InvitationShown, [] {
                        Note("invited");
                        g_run.frames = 0;
                    }});
    // The window is drawn where its frame says before the pointer goes there; a click is repeated every 20 frames
    // until the demo reads the answer (a click the program has not seen yet is not lost, only late).
    road.push_back({"Join clicked",
                    [] {
                        if (g_demo.Saw("guild 3043 777 7 1"))
                            return true;
                        if (g_run.Wait() % 20 == 1 && Invitation()) {
                            ++g_run.clicks;
                            XClick(Invitation()->JoinButton());
                        }
                        return false;
                    },
                    [] { Note("joined"); }});
    road.push_back({"in guild 77, the window hidden",
                    [] { return OwnGuild() == 77 && Invitation() && !GameWindow::IsVisible(Invitation()); },
                    [] { Note("member"); }});
    XTypeCommand(&road, "the guild's information", "/ginfo");
    road.push_back({"the guild named", [] { return ChatShows("Name: Ashen Wardens"); },
                    [] {
                        Note("info");
                        // The one answer the demo read, with the warden's UID.
                        int answers = 0;
                        for (const std::string& line : g_demo.lines)
                            answers += line.rfind("guild 3043 ", 0) == 0 ? 1 : 0;
                        Note(answers == 1 ? "one answer" : "answers " + std::to_string(answers));
                        g_run.Close("");
                    }});
    return road;
}

[[noreturn]] void RunClient(const std::string& folder) {
    if (!XOpenInput())
        _exit(3);
    const int result = RunProgramSteps(g_run, Road(), kRunSeconds, folder, Frame, "x11");
    Report(result, g_run, NotesField(g_run) + " " + DemoField(g_demo));
}

}  // namespace

#ifdef ZX_XVFB
TEST(GuildInviteProgramTest, TheTriggerInvitesAndJoinAnswersTheWarden) {
    ProgramFolder folder("zx_guild_invite_program");
    ASSERT_TRUE(folder.Entered());
    const VirtualDisplay display;
    ASSERT_GE(display.Number(), 0) << "Xvfb named no display";
    // One character, so the remembered login goes into the world without a key pressed.
    ASSERT_TRUE(folder.StartDemo(g_peer, "--slots", "1"));
    ASSERT_EQ(RunProgram({ZX_REMEMBER_LOGIN, "visitor"}, "whatever\n"), 0);
    EXPECT_EXIT(RunClient(folder.path()), ::testing::ExitedWithCode(0),
                "WinMain=0 failure=\\[\\] notes=\\[invited;joined;member;info;one answer;\\]");
    EXPECT_TRUE(g_peer.Stop()) << "the demo did not end with 0";
}
#else
TEST(GuildInviteProgramTest, TheTriggerInvitesAndJoinAnswersTheWarden) {
    GTEST_SKIP() << "no Xvfb on this machine";
}
#endif
