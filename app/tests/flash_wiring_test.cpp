// The Flash wiring: the layer started by the UI manager's entry plays the interface movies; the lobby movie's
// login entries, the input routes (with keys kept for a focused text field), calls into every UI movie, the main
// loop's advance-and-draw, the creator movie through the layer, and the teardown.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/app_services.h"
#include "app/flash_wiring.h"
#include "app/login_hooks.h"
#include "app/owner_hooks.h"
#include "game/world/asset_hooks.h"
#include "platform/movie/movie.h"
#include "render/flash/v3d_flash.h"
#include "ui/ui_manager.h"

namespace {

std::vector<std::string> g_seen;
bool g_typing = false;

class FlashWiringTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_seen.clear();
        g_typing = false;
        ResetAppServices();
        ResetOwnerHooks();
        ResetLoginHooks();
        ResetAssetHooks();
        RegisterFlashWiring();
        Input().textEntryHasFocus = [] { return g_typing; };
        UiManager().flashInit();
        movie::ClearRecordedMovieCalls();
        movie::SetMovieRecording(true);
    }
    void TearDown() override {
        movie::SetMovieRecording(false);
        UiManager().flashShutdown();
        movie::ClearNativeMovies();
        ResetAppServices();
        ResetOwnerHooks();
        ResetLoginHooks();
        ResetAssetHooks();
    }
    static FlashMovie* OpenUi(const char* name) {
        FlashMovie* m = V3D_FlashCreateMovie(V3D_FlashLoadMovieDef(("flash\\" + std::string(name) + ".swf").c_str()),
                                             800, 600, 0.0f, 0);
        V3D_FlashSetUIMovie(m);
        V3D_FlashAddUIMovie(m, name);
        return m;
    }
};

TEST_F(FlashWiringTest, LobbyMovieEntriesAndKeys) {
    EXPECT_TRUE(AssetShellHooks().flashRunning());
    EXPECT_FALSE(LoginHooks().lobbyMovieExists());
    FlashMovie* lobby = OpenUi("lobby");
    ASSERT_NE(lobby, nullptr);
    EXPECT_TRUE(LoginHooks().lobbyMovieExists());
    LoginHooks().setLobbyVariable("_global.Lobby_Mode", "1");
    EXPECT_STREQ(V3D_FlashGetVariable(lobby, "_global.Lobby_Mode"), "1");
    // Keys reach the lobby movie, except while a text field of the login screen has the keyboard.
    EXPECT_EQ(Input().lobbyMovie(), lobby);
    g_typing = true;
    EXPECT_EQ(Input().lobbyMovie(), nullptr);
    g_typing = false;
    Input().flashKeyDown(lobby, 0x41);
    Input().flashKeyDown(lobby, 0);  // dropped
    // The connection-lost call reaches every UI movie that has it (the lobby panel has not).
    FlashMovie* tips = OpenUi("tips");
    LoginHooks().callMovies("_root.ShowTip");
    LoginHooks().releaseLobbyMovie();
    EXPECT_FALSE(LoginHooks().lobbyMovieExists());
    EXPECT_TRUE(V3D_FlashIsMovie(tips));
    const auto& lines = movie::RecordedMovieCalls();
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.end()),
              (std::vector<std::string>{"open lobby", "set lobby _global.Lobby_Mode 1", "get lobby _global.Lobby_Mode",
                                        "message lobby 3 65 0 0 0", "open tips", "invoke tips _root.ShowTip",
                                        "close lobby"}));
}

// The focus and input movies are the UI manager's.
TEST_F(FlashWiringTest, FocusAndInputMoviesForgetDestroyedMovies) {
    UIMgr ui;
    SetTheUIMgr(&ui);
    FlashMovie* im = OpenUi("im");
    SetFlashFocusMovie(im);
    SetFlashInputMovie(im);
    EXPECT_EQ(Input().focusMovie(), im);
    EXPECT_EQ(Input().inputMovie(), im);
    EXPECT_FALSE(Input().moviePaused(im));
    V3D_FlashDestroyMovie(im);
    EXPECT_EQ(Input().focusMovie(), nullptr);
    EXPECT_EQ(Input().inputMovie(), nullptr);
    EXPECT_FALSE(Input().moviePaused(im));  // a stale pointer is not read
    SetTheUIMgr(nullptr);
    EXPECT_EQ(Input().focusMovie(), nullptr);  // no UI manager, none
}

TEST_F(FlashWiringTest, FrameDrawsOnlyWhenAMovieAdvancedAndClicksReachPanels) {
    EXPECT_FALSE(UiManager().flashAdvanceAndRender(0.016f));
    FlashMovie* tips = OpenUi("tips");
    EXPECT_TRUE(UiManager().flashAdvanceAndRender(0.016f));
    EXPECT_FALSE(UiManager().flashAdvanceAndRender(0.0f));
    // Without a tip the panel is not there: the press goes on to the GUI.
    EXPECT_EQ(Input().flashMouseDown(700, 130, 0), 0);
    // Over the shown panel the press is the movie's; beside it, it goes on to the GUI.
    V3D_FlashInvoke(tips, "_root.ShowTip", "%s", "Press M for the map.");
    EXPECT_EQ(Input().flashMouseDown(700, 130, 0), 1);
    Input().flashMouseUp(700, 130, 0);
    EXPECT_EQ(Input().flashMouseDown(10, 590, 0), 0);
    EXPECT_EQ(V3D_FlashGetCapturedMovie(), nullptr);
}

TEST_F(FlashWiringTest, CreatorMovieOpensThroughTheLayer) {
    class Creator : public movie::NativeMovie {
    public:
        void Invoke(const std::string& path, const movie::MovieArgs&) override {
            if (path == "_root.Ping")
                SendCommand("charcreate.ready", "");
        }
    };
    EXPECT_EQ(OpenLayerMovie("charcreate", nullptr, nullptr), nullptr);  // nothing registered yet
    movie::RegisterNativeMovie("charcreate", [] { return std::unique_ptr<movie::NativeMovie>(new Creator); });
    movie::Movie* m = OpenLayerMovie(
        "charcreate",
        [](void* ctx, const char* c, const char*) { static_cast<std::vector<std::string>*>(ctx)->push_back(c); },
        &g_seen);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(V3D_FlashGetMovieCount(), 1);
    EXPECT_EQ(V3D_FlashGetUIMovieCount(), 0);  // not a UI movie: never drawn over the screen
    EXPECT_TRUE(movie::InvokeMovie(m, "_root.Ping", nullptr, nullptr, 0));
    EXPECT_EQ(g_seen, (std::vector<std::string>{"charcreate.ready"}));
    EXPECT_EQ(OpenLayerMovie("../charcreate", nullptr, nullptr), nullptr);
    // The preload holds the definition until the shutdown step releases it.
    AssetShellHooks().flashPreload("flash\\charcreate.swf");
    CloseLayerMovie(m);
    EXPECT_EQ(V3D_FlashGetMovieCount(), 0);
    EXPECT_EQ(V3D_FlashGetCachedDefCount(), 1);
    UiManager().flashReleaseMovieDef();
    EXPECT_EQ(V3D_FlashGetCachedDefCount(), 0);
}

}  // namespace
