// The guild commands in the whole client (WinMain in a forked child under Xvfb, OpenGL on Mesa, OpenAL's null
// output) against the demo: in the world, with the create command unlocked (SPECIAL2), the player types into the chat
// line "/gcreate Sunward" (the chat reads "Guild created." and the manager fetches the details and the roster),
// "/ginfo" (the block with the name and five ranks), "/gmotd Hello all" (the demo reads the edit), "/grank" (the
// leader's rank) and "/gquit", answered Yes: as the leader the player is told to choose a new leader first.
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
#include "game/player/player.h"
#include "gui/widgets/message_box.h"
#include "platform/window/main_window.h"
#include "platform/window/window.h"
#include "ui/chat/chat_manager.h"
#include "ui/chat/chat_window.h"
#include "ui/ui_manager.h"

// Last: Xlib's macros (None, True, Status...) would clash with names of the headers above.
#include "app/tests/program_x.h"

namespace {

using namespace programtest;

constexpr int kRunSeconds = 150;
// The settings word's SPECIAL2 bit: the create command without the server's privileged flag.
constexpr uint32_t kSpecial2 = 0x2000;
constexpr char kLeaveQuestion[] = "Are you sure you want leave your guild?";

DemoPeer g_peer;
DemoOutput& g_demo = g_peer.output;
StepRun g_run;

std::string Diagnosis() {
    char text[200];
    std::snprintf(text, sizeof text, " state %d chat focused %d last demo '%s'", int(LoginFlow().gameState),
                  int(ChatInputFocused()), g_demo.LastLine().c_str());
    ChatWnd* active = Chat() ? Chat()->GetActiveChatWindow() : nullptr;
    std::string view = active ? active->ViewText() : "-";
    if (view.size() > 300)
        view = view.substr(view.size() - 300);
    return text + std::string(" chat '") + view + "' " + DemoField(g_demo);
}

void Frame() {
    g_demo.Read(0);
    g_run.Advance([] { return Diagnosis(); });
}

std::vector<Step> Road() {
    std::vector<Step> road = {
        {"play", [] { return true; }, [] { Press(wnd::VK_RETURN); }},
        {"in the world",
         [] { return LoginFlow().gameState == kGameInWorld && g_demo.Saw("scene done") && Player::Instance(); },
         [] { g_settingsWordA |= kSpecial2; }},
    };
    TypeCommand(&road, "create", "/gcreate Sunward");
    road.push_back({"created, details and roster fetched",
                    [] {
                        return ChatShows("Guild created.") && g_demo.Saw("guild 3041 Sunward") &&
                               g_demo.Saw("guild 3054 501") && g_demo.Saw("guild 313 501 0");
                    },
                    [] { g_run.notes.push_back("created"); }});
    TypeCommand(&road, "info", "/ginfo");
    road.push_back({"the information block", [] { return ChatShows("Name: Sunward") && ChatShows("Rank 5: Recruit"); },
                    [] { g_run.notes.push_back("info"); }});
    TypeCommand(&road, "motd", "/gmotd Hello all");
    road.push_back(
        {"the edit sent", [] { return g_demo.Saw("guild 3048 2 Hello all"); }, [] { g_run.notes.push_back("motd"); }});
    TypeCommand(&road, "rank", "/grank");
    road.push_back(
        {"the leader's rank", [] { return ChatShows("Guildmaster"); }, [] { g_run.notes.push_back("rank"); }});
    TypeCommand(&road, "quit", "/gquit");
    road.push_back({"the leave question", [] { return ButtonOfBox(kLeaveQuestion, MB_YES) != nullptr; },
                    [] { Click(ButtonOfBox(kLeaveQuestion, MB_YES)); }});
    road.push_back({"a leader must hand over first", [] { return ChatShows("You must select a new guild leader."); },
                    [] {
                        g_run.notes.push_back("quit refused");
                        // The demo's event lines list each request in order.
                        const std::vector<std::string> order = {"guild 3040",     "guild 3041 Sunward",
                                                                "guild 3054 501", "guild 313 501 0",
                                                                "guild 95 501",   "guild 3048 2 Hello all"};
                        size_t at = 0;
                        for (const std::string& line : g_demo.lines)
                            if (at < order.size() && line == order[at])
                                ++at;
                        g_run.notes.push_back(at == order.size() ? "requests in order" : "requests out of order");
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
TEST(GuildProgramTest, GuildCommandsTypedInTheChat) {
    ProgramFolder folder("zx_guild_program");
    ASSERT_TRUE(folder.Entered());
    const VirtualDisplay display;
    ASSERT_GE(display.Number(), 0) << "Xvfb named no display";
    ASSERT_TRUE(folder.StartDemo(g_peer));
    EXPECT_EXIT(RunClient(folder.path()), ::testing::ExitedWithCode(0),
                "WinMain=0 failure=\\[\\] notes=\\[created;info;motd;rank;quit refused;requests in order;\\]");
    EXPECT_TRUE(g_peer.Stop()) << "the demo did not end with 0";
}
#else
TEST(GuildProgramTest, GuildCommandsTypedInTheChat) {
    GTEST_SKIP() << "no Xvfb on this machine";
}
#endif
