// The achievement and blood-sports commands through the real dispatcher: the achievements window shown and hidden,
// an achievement completed by id, the Steam files exported only with a window, the blood-sports window toggled.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "app/commands/command_handlers.h"
#include "core/frame_timer.h"
#include "gui/widgets/list_box.h"
#include "platform/os/temp_dir.h"
#include "platform/os/time_source.h"
#include "ui/character/achievements.h"
#include "ui/chat/chat_command_handlers.h"
#include "ui/chat/tests/chat_fixture.h"
#include "ui/ui_manager.h"
#include "ui/ui_shell.h"
#include "ui/ui_windows.h"

namespace {

class CharacterCommandsTest : public chattest::ChatTest {
protected:
    void SetUp() override {
        ChatTest::SetUp();
        AddBitmap("achievement_bkgd", 300, 100);
        ChatCommandHandlers() = ChatCommandHandlerTable{};
        InstallChatCommandHandlers();
        ChatLinks().privileged = [] { return true; };
        MakeChat();
    }
    void TearDown() override {
        ChatCommandHandlers() = ChatCommandHandlerTable{};
        UiWindows().SetFactory(UiWin::kBloodSports, nullptr);
        FrameTimer::ReleaseAll();
        ChatTest::TearDown();
    }
    void Say(const char* line) { chat->ExecuteSlashCommand(line, Window(0)); }
    AchievementsWnd* MakeAchievements() {
        auto* w = new AchievementsWnd;
        EXPECT_TRUE(AchievementsWnd::Create(w, nullptr, desktop_));
        w->AddAchievement(7, "First Steps", 3, 2, 0, 10, 25);
        w->AddAchievement(8, "Tourist", 4, 2, 0, 0, 5);
        return w;
    }
};

TEST_F(CharacterCommandsTest, AchievementCommandsReachTheWindowOnlyWhenItExists) {
    UIMgr ui;
    SetTheUIMgr(&ui);
    os::TempDir dir{"zx_achexport"};
    // The export writes into the client's folder: the test's own, left again however the test ends.
    struct Cwd {
        char previous[4096] = {};
        explicit Cwd(const std::string& to) {
            if (!getcwd(previous, sizeof previous) || chdir(to.c_str()) != 0)
                previous[0] = 0;
        }
        ~Cwd() {
            if (previous[0] && chdir(previous) != 0)
                std::perror("chdir");
        }
    } cwd{dir.path()};
    ASSERT_NE(cwd.previous[0], 0);
    // Without the window nothing is written and nothing breaks.
    Say("achexport");
    Say("achcomplete 7");
    EXPECT_EQ(std::fopen("stats.vdf", "rb"), nullptr);

    AchievementsWnd* w = MakeAchievements();
    ui.SetWindow(UiWin::kAchievements, w);
    EXPECT_FALSE(GameWindow::IsVisible(w));
    Say("achieve");
    EXPECT_TRUE(GameWindow::IsVisible(w));
    Say("achieve");
    EXPECT_FALSE(GameWindow::IsVisible(w));

    // The lists are emptied (the server's full list comes again) and the typed id alone is completed, now.
    os::ManualTimeSource clock;
    clock.SetUtcFileTime(116444736000000000ull + 1700000000ull * 10000000ull);
    os::ScopedTimeSource useClock(clock);
    Say("achcomplete 7");
    EXPECT_TRUE(w->Find(7)->Completed());
    EXPECT_EQ(w->Find(7)->completedAt, 1700000000);
    EXPECT_FALSE(w->Find(8)->Completed());
    EXPECT_EQ(w->score, 25);
    EXPECT_EQ(ListBox::GetRowCount(w->Page(2)->list), 0);
    EXPECT_EQ(w->listReady, 1);
    Say("achcomplete 99");  // no such achievement: nothing changes
    EXPECT_EQ(w->score, 25);

    Say("achexport");
    FILE* f = std::fopen("stats.vdf", "rb");
    ASSERT_NE(f, nullptr);
    std::string written(65536, '\0');
    written.resize(std::fread(written.data(), 1, written.size(), f));
    std::fclose(f);
    EXPECT_EQ(written, w->StatsVdfText());
    EXPECT_NE(written.find("\"ACHIEVEMENT_7\""), std::string::npos);
    SetTheUIMgr(nullptr);
}

TEST_F(CharacterCommandsTest, BloodSportsCommandTogglesTheWindowMadeOnFirstUse) {
    UIMgr ui;
    SetTheUIMgr(&ui);
    static int made;
    made = 0;
    UiWindows().SetFactory(UiWin::kBloodSports, [](const UiWindowRequest& request) -> GameWindow* {
        ++made;
        auto* w = new AchievementsWnd;  // any window stands in for the blood-sports window here
        if (!AchievementsWnd::Create(w, request.placement, UiShellCall::Desktop())) {
            delete w;
            return nullptr;
        }
        return w;
    });
    Say("bloodsports");
    GameWindow* w = ui.Window(UiWin::kBloodSports);
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(GameWindow::IsVisible(w));
    Say("bloodsports");
    EXPECT_FALSE(GameWindow::IsVisible(w));
    EXPECT_EQ(made, 1);
    SetTheUIMgr(nullptr);
}

}  // namespace
