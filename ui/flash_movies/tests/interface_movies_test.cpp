// The interface movies played through the Flash layer: their ready commands, the calls they take, their lists,
// buttons and the close box, as a host sees them (commands, invoke answers, drawn rows).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/movie/movie.h"
#include "render/flash/v3d_flash.h"
#include "ui/flash_movies/panel_movie.h"

namespace {

std::vector<std::string> g_commands;

void Record(FlashMovie* m, const char* command, const char* args, void*) {
    g_commands.push_back(std::string(command) + (*args ? " " + std::string(args) : ""));
    if (std::string(command) == "CloseFlash")
        V3D_FlashMarkForDestroy(m);
}

class InterfaceMoviesTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_commands.clear();
        flash_movies::RegisterInterfaceMovies();
        V3D_FlashInit(nullptr);
        for (size_t i = 0; i < flash_movies::kInterfaceMovieCount; ++i)
            V3D_FlashRegisterNativeMovie(flash_movies::kInterfaceMovieNames[i]);
    }
    void TearDown() override {
        V3D_FlashShutdown();
        movie::ClearNativeMovies();
    }
    // Opened as the shell opens a panel: at screen size, a UI movie with the command handler, one frame run.
    FlashMovie* Open(const char* name) {
        FlashMovie* m = V3D_FlashCreateMovie(V3D_FlashLoadMovieDef(("flash\\" + std::string(name) + ".swf").c_str()),
                                             800, 600, 0.0f, 0);
        if (!m)
            return nullptr;
        V3D_FlashSetUIMovie(m);
        V3D_FlashAddUIMovie(m, name);
        V3D_FlashSetCommandHandler(m, Record);
        Frame();
        return m;
    }
    void Frame() {
        if (V3D_FlashAdvanceUIMovies(0.016f))
            V3D_FlashDisplayUIMovies();
    }
    flash_movies::PanelMovie* Panel(FlashMovie* m) { return dynamic_cast<flash_movies::PanelMovie*>(NativeOf(m)); }
    static movie::NativeMovie* NativeOf(FlashMovie* m);
    void Click(int x, int y) {
        V3D_FlashMouseDown(x, y, 0);
        V3D_FlashMouseUp(x, y, 0);
    }
    // The centre of a row or button of a panel.
    void ClickRow(FlashMovie* m, int row) {
        int x, y, w, h;
        ASSERT_TRUE(Panel(m)->RowRect(row, &x, &y, &w, &h));
        Click(x + w / 2, y + h / 2);
    }
    void ClickButton(FlashMovie* m, const std::string& label) {
        const auto& buttons = Panel(m)->Buttons();
        for (size_t i = 0; i < buttons.size(); ++i)
            if (buttons[i].label == label) {
                int x, y, w, h;
                Panel(m)->ButtonRect(static_cast<int>(i), &x, &y, &w, &h);
                Click(x + w / 2, y + h / 2);
                return;
            }
        ADD_FAILURE() << "no button " << label;
    }
};

movie::NativeMovie* InterfaceMoviesTest::NativeOf(FlashMovie* m) {
    return movie::GetNativeMovie(V3D_FlashNativeMovie(m));
}

TEST_F(InterfaceMoviesTest, EachMovieSendsItsReadyCommandOnItsFirstFrame) {
    struct Row {
        const char* name;
        const char* ready;
    };
    const Row rows[] = {
        {"tips", "tips.ready"},       {"phone", "phone.ready true"},          {"im", "im.ready true"},
        {"profile", "profile.ready"}, {"musicmetadata", "music.ready"},       {"start", "start.ready"},
        {"lobby", "lobby.ready"},     {"achievements", "achievements.ready"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        g_commands.clear();
        FlashMovie* m = Open(r.name);
        ASSERT_NE(m, nullptr);
        Frame();
        EXPECT_EQ(g_commands, (std::vector<std::string>{r.ready}));
        V3D_FlashDestroyMovie(m);
    }
    // Object panels open only for a registered name.
    EXPECT_EQ(V3D_FlashLoadMovieDef("flash\\casino_board.swf"), nullptr);
}

TEST_F(InterfaceMoviesTest, MoviesTakeOnlyTheirCalls) {
    FlashMovie* tips = Open("tips");
    FlashMovie* im = Open("im");
    EXPECT_NE(V3D_FlashInvoke(tips, "_root.ShowTip", "%s", "Press W to walk."), nullptr);
    EXPECT_EQ(V3D_FlashInvoke(tips, "_root.data.IMUpdate", "%s, %d", "Bram", 1), nullptr);
    EXPECT_EQ(V3D_FlashInvoke(im, "_root.ShowTip", "%s", "x"), nullptr);
    EXPECT_EQ(V3D_FlashIsAvailable(im, "_root.data.IMIgnoreDelete"), 1);
    EXPECT_EQ(V3D_FlashIsAvailable(tips, "_root.SetSkinColor"), 1);
}

TEST_F(InterfaceMoviesTest, TipsShowTheTipAndTheCloseBoxClosesOnTheNextFrame) {
    FlashMovie* tips = Open("tips");
    V3D_FlashInvoke(tips, "_root.ShowTip", "%s", "Hold the right button to look around.");
    ASSERT_FALSE(Panel(tips)->Rows().empty());
    EXPECT_EQ(Panel(tips)->Rows()[0].rfind("Hold the right", 0), 0u);
    // Outside the panel the screen-sized movie is not hit: clicks go on to what is behind.
    int px, py, pw, ph;
    Panel(tips)->PanelRect(&px, &py, &pw, &ph);
    EXPECT_EQ(V3D_FlashHitTestMovie(tips, px - 5, py + 5), 0);
    EXPECT_EQ(V3D_FlashMouseDown(px - 5, py + 5, 0), 0);
    // A press on the close box released elsewhere does nothing; a click closes.
    int cx, cy, cs;
    Panel(tips)->CloseBox(&cx, &cy, &cs);
    g_commands.clear();
    V3D_FlashMouseDown(cx + 2, cy + 2, 0);
    V3D_FlashMouseUp(px + 5, py + ph - 5, 0);
    EXPECT_TRUE(g_commands.empty());
    Click(cx + 2, cy + 2);
    EXPECT_EQ(g_commands, (std::vector<std::string>{"CloseFlash"}));
    EXPECT_TRUE(V3D_FlashIsMovie(tips));  // marked in its own handler
    Frame();
    EXPECT_FALSE(V3D_FlashIsMovie(tips));
}

// The tips are opened at screen size and kept on top from the start: until a tip is given they draw nothing and
// take no pointer, so windows under their corner stay usable; a reset takes the tip away again.
TEST_F(InterfaceMoviesTest, TipsWithoutATipAreNeitherDrawnNorHit) {
    FlashMovie* tips = Open("tips");
    V3D_FlashSetOnTop(tips);
    int px, py, pw, ph;
    Panel(tips)->PanelRect(&px, &py, &pw, &ph);
    ASSERT_GT(pw, 0);
    ASSERT_GT(ph, 0);
    const int x = px + pw / 2, y = py + ph / 2;
    EXPECT_EQ(V3D_FlashDisplayUIMovies(), 0);
    EXPECT_EQ(V3D_FlashHitTestMovie(tips, x, y), 0);
    EXPECT_EQ(V3D_FlashFindUIMovieAt(x, y), nullptr);
    EXPECT_EQ(V3D_FlashMouseDown(x, y, 0), 0);
    EXPECT_EQ(V3D_FlashMouseWheel(x, y, 0, 120), 0);
    EXPECT_TRUE(Panel(tips)->Rows().empty());

    V3D_FlashInvoke(tips, "_root.ShowTip", "%s", "Press M to open the map.");
    Panel(tips)->PanelRect(&px, &py, &pw, &ph);
    EXPECT_EQ(V3D_FlashDisplayUIMovies(), 1);
    EXPECT_EQ(V3D_FlashHitTestMovie(tips, px + pw / 2, py + ph / 2), 1);
    EXPECT_EQ(V3D_FlashFindUIMovieAt(px + pw / 2, py + ph / 2), tips);

    V3D_FlashRestartMovie(tips);
    EXPECT_EQ(V3D_FlashHitTestMovie(tips, px + pw / 2, py + ph / 2), 0);
    EXPECT_EQ(V3D_FlashDisplayUIMovies(), 0);
}

TEST_F(InterfaceMoviesTest, MessengerKeepsItsListsAndSendsTheSelectedName) {
    FlashMovie* im = Open("im");
    V3D_FlashInvoke(im, "_root.data.IMUpdate", "%s, %d", "Bram", 1);
    V3D_FlashInvoke(im, "_root.data.IMUpdate", "%s, %d", "_@@_", 0);  // an entry without a name
    V3D_FlashInvoke(im, "_root.data.IMUpdate", "%s, %d", "Oda", 0);
    V3D_FlashInvoke(im, "_root.data.IMUpdate", "%s, %d", "Bram", 3);  // an update, not a second row
    V3D_FlashInvoke(im, "_root.data.IMIgnoreUpdate", "%s", "Skarn");
    V3D_FlashInvoke(im, "_root.data.IMIgnoreUpdate", "%s", "Skarn");
    EXPECT_EQ(Panel(im)->Rows(), (std::vector<std::string>{"Bram  (3)", "Oda  (0)", "Skarn  [ignored]"}));
    V3D_FlashInvoke(im, "_root.data.IMDelete", "%s", "Oda");
    V3D_FlashInvoke(im, "_root.data.IMIgnoreDelete", "%s", "Nobody");
    EXPECT_EQ(Panel(im)->Rows().size(), 2u);

    g_commands.clear();
    ClickRow(im, 0);
    ClickButton(im, "Message");
    ClickButton(im, "Profile");
    ClickRow(im, 1);
    ClickButton(im, "Unignore");
    // A typed name, then Enter, asks to add it.
    for (int vk : {0x4B, 0x45, 0x4C, 0x0D})  // K E L Enter
        V3D_FlashMovieKeyDown(im, vk, 0);
    EXPECT_EQ(g_commands, (std::vector<std::string>{"im.sendmessage Bram", "im.viewprofile Bram",
                                                    "im.ignoredelete Skarn", "im.add kel"}));
}

TEST_F(InterfaceMoviesTest, VariablesDriveTheLobbyPhoneAndProfile) {
    FlashMovie* lobby = Open("lobby");
    V3D_FlashSetVariable(lobby, "_global.Lobby_Mode", "2");
    EXPECT_EQ(Panel(lobby)->Rows(), (std::vector<std::string>{"Choose a system"}));
    EXPECT_STREQ(V3D_FlashGetVariable(lobby, "_global.Lobby_Mode"), "2");

    FlashMovie* phone = Open("phone");
    V3D_FlashSetVariable(phone, "_global.Voice_ConnectState", "2");
    V3D_FlashSetVariable(phone, "_global.Voice_LoginState", "0");
    EXPECT_EQ(Panel(phone)->Rows()[0], "Service: connected");
    g_commands.clear();
    ClickButton(phone, "Power on");
    ClickButton(phone, "Hang up");
    EXPECT_EQ(g_commands, (std::vector<std::string>{"phone.power true", "phone.end"}));

    FlashMovie* profile = Open("profile");
    V3D_FlashSetVariable(profile, "_global.ProfileType", "Mine");
    V3D_FlashSetVariable(profile, "_global.hometown", "Velmora");
    EXPECT_EQ(Panel(profile)->Rows(), (std::vector<std::string>{"Loading..."}));
    V3D_FlashSetVariable(profile, "_global.done", "true");
    EXPECT_EQ(Panel(profile)->Rows(), (std::vector<std::string>{"hometown: Velmora"}));
    // The player edits a field of their own profile and saves it: the host reads the variable back.
    ClickRow(profile, 0);
    for (int vk : {0x52, 0x55, 0x53, 0x54, 0x0D})  // R U S T Enter
        V3D_FlashMovieKeyDown(profile, vk, 0);
    EXPECT_STREQ(V3D_FlashGetVariable(profile, "_global.hometown"), "rust");
    g_commands.clear();
    ClickButton(profile, "Save");
    EXPECT_EQ(g_commands, (std::vector<std::string>{"profile.save"}));
}

TEST_F(InterfaceMoviesTest, StartSlotAndAchievementsKeepWhatTheyAreGiven) {
    FlashMovie* start = Open("start");
    V3D_FlashInvoke(start, "_root.data.SetCash", "%d", 1250);
    V3D_FlashInvoke(start, "_root.data.NewMail", "%d", 1);
    V3D_FlashInvoke(start, "_root.data.AddPlace", "%s, %d", "Harbour", 12);
    V3D_FlashInvoke(start, "_root.data.AddEmote", "%s, %s, %d", "Friendly", "wave", 3);
    EXPECT_EQ(Panel(start)->Rows(), (std::vector<std::string>{"Cash: 1250", "New mail!", "1 places, 1 emotes"}));
    g_commands.clear();
    ClickButton(start, "Friends");
    EXPECT_EQ(g_commands, (std::vector<std::string>{"start.friends"}));

    FlashMovie* list = Open("achievements");
    V3D_FlashInvoke(list, "_root.AddAchievement", "%d, %s, %d, %d", 7, "Explorer", 2, 10);
    V3D_FlashInvoke(list, "_root.UpdateAchievement", "%d, %d", 7, 4);
    V3D_FlashInvoke(list, "_root.UpdateAchievement", "%d, %d", 99, 4);  // unknown id: nothing
    EXPECT_EQ(Panel(list)->Rows(), (std::vector<std::string>{"Explorer  4/10"}));
    V3D_FlashInvoke(list, "_root.CompleteAchievement", "%d", 7);
    EXPECT_EQ(Panel(list)->Rows(), (std::vector<std::string>{"Explorer  done"}));
}

}  // namespace
