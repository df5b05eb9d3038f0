// Slash commands in the whole client (WinMain in a forked child under Xvfb, OpenGL on Mesa, OpenAL's null
// output) against the demo, typed into the chat as a player types them: "/help" lists the categories, "/loc" answers
// with the player's place and puts it on the clipboard, "/wave" plays the emote and the demo sees its broadcast,
// "/version" answers and still reaches the demo, "/foo bar" (no command of the client's) reaches the demo as the
// command line, and an ordinary player's "/fog 1 2" is refused in the chat and sends nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/login_flow.h"
#include "app/tests/demo_peer.h"
#include "app/tests/demo_run.h"
#include "app/tests/program_screens.h"
#include "platform/window/window.h"
#include "tools/sample_data/sample_archive.h"
#include "ui/chat/chat_manager.h"
#include "ui/chat/chat_window.h"
#include "ui/ui_manager.h"

// Last: Xlib's macros (None, True, Status...) would clash with names of the headers above.
#include "app/tests/program_x.h"

namespace {

using namespace programtest;

constexpr int kRunSeconds = 150;

DemoPeer g_peer;
DemoOutput& g_demo = g_peer.output;
StepRun g_run;

void Note(const std::string& what) {
    g_run.notes.push_back(what);
}

std::string MainChatText() {
    ChatMgr* chat = TheUIMgr() ? dynamic_cast<ChatMgr*>(TheUIMgr()->ChatManager()) : nullptr;
    ChatWnd* main = chat ? chat->MainWindowIfAny() : nullptr;
    return main ? main->ViewText() : "";
}

bool ChatShows(const std::string& text) {
    return MainChatText().find(text) != std::string::npos;
}

bool DemoSawPrefix(const std::string& prefix) {
    for (const std::string& l : g_demo.lines)
        if (l.rfind(prefix, 0) == 0)
            return true;
    return false;
}

// Enter opens the chat input, the line is typed, Enter sends it.
void Say(const char* line) {
    Press(wnd::VK_RETURN);
    Text(line);
    Press(wnd::VK_RETURN);
}

std::string Diagnosis() {
    const std::string text = MainChatText();
    return " state " + std::to_string(int(LoginFlow().gameState)) + " chat '" +
           text.substr(text.size() > 300 ? text.size() - 300 : 0) + "' last demo '" + g_demo.LastLine() + "'";
}

void Frame() {
    g_demo.Read(0);
    g_run.Advance([] { return Diagnosis(); });
}

std::vector<Step> Road() {
    return XFromTheLoginWindow({
        {"play", [] { return true; }, [] { Press(wnd::VK_RETURN); }},
        {"in the world", [] { return g_demo.Saw("scene done") && LoginFlow().gameState == kGameInWorld; },
         [] { Say("/help"); }},
        {"the help lists the categories",
         [] {
             return ChatShows(
                 "For a list of chat commands, use /help (category) for one of the following "
                 "categories:\nchat\nemotes\ngeneral\ngraphics\nguild\nstances\nstatus\nsystem");
         },
         [] {
             Note("help");
             Say("/loc");
         }},
        {"the location answers and is on the clipboard",
         [] {
             std::string clipboard;
             return ChatShows("(Location copied to clipboard)") && wnd::GetClipboardText(&clipboard) &&
                    clipboard.rfind("Loc=", 0) == 0 && ChatShows(clipboard + "\n(Location copied to clipboard)");
         },
         [] {
             Note("loc");
             Say("/wave");
         }},
        {"the emote is broadcast", [] { return DemoSawPrefix("emote 1 "); },
         [] {
             Note("wave");
             Say("/version");
         }},
        {"the version answers and reaches the demo",
         [] { return ChatShows("Zentrix version: ") && g_demo.Saw("command /version"); },
         [] {
             Note("version");
             Say("/fog 1 2");
         }},
        {"the privileged command is refused", [] { return ChatShows("This command is suppressed for this system."); },
         [] {
             Note("fog refused");
             Say("/foo bar");
         }},
        {"an unknown command reaches the demo", [] { return g_demo.Saw("command /foo bar"); },
         [] {
             // The refused line went nowhere: the demo saw every line before "/foo bar" in order.
             Note(DemoSawPrefix("command /fog") ? "fog sent" : "unknown command sent, fog not");
             g_run.Close("");
         }},
    });
}

[[noreturn]] void RunClient(const std::string& folder) {
    RunRoutedXClient(g_run, Road(), kRunSeconds, folder, Frame, [&] { return NotesField(g_run); });
}

}  // namespace

#ifdef ZX_XVFB
TEST(SlashCommandProgramTest, TypedCommandsAnswerInTheChatAndReachTheDemoAsTheyShould) {
    ProgramFolder folder("zx_slash_program");
    ASSERT_TRUE(folder.Entered());
    const VirtualDisplay display;
    ASSERT_GE(display.Number(), 0) << "Xvfb named no display";
    ASSERT_TRUE(folder.StartDemo(g_peer));
    // The sample data with an emote list, as the shipped data has one.
    const std::string emotes = "// Social\r\nwave 1\r\nbow 2\r\n// Dancing\r\ndance 40\r\n";
    ASSERT_TRUE(sample_data::WriteSampleArchive(sample_data::SourceFilesFolder(), "data.yfs",
                                                {{"emotes.inf", std::vector<uint8_t>(emotes.begin(), emotes.end())}},
                                                true));
    EXPECT_EXIT(
        RunClient(folder.path()), ::testing::ExitedWithCode(0),
        "WinMain=0 failure=\\[\\] notes=\\[help;loc;wave;version;fog refused;unknown command sent, fog not;\\]");
    EXPECT_TRUE(g_peer.Stop()) << "the demo did not end with 0";
}
#else
TEST(SlashCommandProgramTest, TypedCommandsAnswerInTheChatAndReachTheDemoAsTheyShould) {
    GTEST_SKIP() << "no Xvfb on this machine";
}
#endif
