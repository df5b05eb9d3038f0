// The everyday commands' handlers through the real dispatcher: bounded numbers, the answers they give and the values
// they leave in the application.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/commands/command_handlers.h"
#include "app/settings.h"
#include "app/startup.h"
#include "app/strings.h"
#include "platform/window/main_window.h"
#include "tools/test_rows.h"
#include "ui/chat/chat_command_handlers.h"
#include "ui/chat/tests/chat_fixture.h"

namespace {

class PlayerCommandsTest : public chattest::ChatTest {
protected:
    void SetUp() override {
        ChatTest::SetUp();
        ChatCommandHandlers() = ChatCommandHandlerTable{};
        InstallChatCommandHandlers();
        // Every command for these rows: the privileged flag is set.
        ChatLinks().privileged = [] { return true; };
        ResetFrameValues();
        MakeChat();
    }
    void TearDown() override {
        ChatTest::TearDown();
        ChatCommandHandlers() = ChatCommandHandlerTable{};
        ResetFrameValues();
    }

public:
    // The reply lines the command left in the main window.
    std::string Say(const char* line) {
        ChatWnd* w = Window(0);
        const std::string before = w->ViewText();
        chat->ExecuteSlashCommand(line, w);
        return w->ViewText().substr(before.size());
    }
};

struct NumberCase {
    const char* line;
    uint32_t wasteMs;
    double timeScale;
};

// Typed numbers are bounded before they reach the frame: no frame may stall past a second, however large the number.
TEST(PlayerCommandsRows, TimewasterAndTimescaleAreBounded) {
    const std::vector<NumberCase> rows = {{"timewaster 25", 25, 1.0},
                                          {"timewaster -5", 0, 1.0},
                                          {"timewaster 99999999999999999999", 1000, 1.0},
                                          {"timescale 0.5", 0, 0.5},
                                          {"timescale nan", 0, 0.0}};
    for (const NumberCase& c : rows) {
        SCOPED_TRACE(c.line);
        testrows::OnFreshFixture<PlayerCommandsTest>([&](PlayerCommandsTest& t) {
            t.Say(c.line);
            EXPECT_EQ(Frame().extraSleepMs, c.wasteMs);
            EXPECT_EQ(Frame().timeScale, c.timeScale);
        });
    }
}

TEST_F(PlayerCommandsTest, RepliesOfTheInformationAndInterfaceCommands) {
    char version[64];
    GetProgramVersion(version, sizeof version);
    EXPECT_EQ(std::string(version), "1.0.0.0");
    EXPECT_EQ(Say("version"), std::string("Zentrix version: ") + version + "\n");
    EXPECT_EQ(Say("hardwarecursor 0"), "Hardware cursor has been disabled.\n");
    EXPECT_FALSE(wnd::MainWindow().hardwareCursor);
    EXPECT_EQ(Say("hardwarecursor"), "Hardware cursor has been enabled.\n");
    EXPECT_TRUE(wnd::MainWindow().hardwareCursor);
    EXPECT_EQ(Say("timesync"), "Syncing time\n");
    // A language is a plain folder name: a path leaves the program's own strings.
    EXPECT_EQ(Say("lang ../../etc"), std::string(GetStringResource(1050)) + "\n");
    EXPECT_EQ(Say("friend"), "This command requires parameters.\n");
    EXPECT_EQ(Say("friend hello"), "Format: /friend (sub-command) [name]\n");
    EXPECT_EQ(Say("ignore list"), "Ignore List:\n");
}

TEST_F(PlayerCommandsTest, TheSkinNameIsKeptForTheNextEntry) {
    std::snprintf(g_userSettings.skinName, sizeof g_userSettings.skinName, "%s", "Default");
    EXPECT_EQ(Say("theme default"), "");
    Say("theme Night");
    EXPECT_STREQ(g_userSettings.skinName, "Night");
}

}  // namespace
