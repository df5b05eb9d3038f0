// Desktop metrics (virtual-screen size, double-click time) and termination signals as a close request.
#include <gtest/gtest.h>

#include <csignal>

#include "platform/os/temp_dir.h"
#include "platform/window/headless/headless_window.h"
#include "platform/window/main_window.h"
#include "platform/window/window.h"
#include "platform/window/window_messages.h"

namespace {

using namespace wnd;

// Checks the screen size, the double-click time and close requests raised by signals, all against
// the headless backend. These settings are process-wide, so the fixture resets them before and
// after each test. The counters are globals because the callbacks are lambdas without captures.
int g_closeCalls = 0;
int g_frames = 0;

class DesktopMetricsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetMainWindowState();
        headless::ResetState();
        SetVirtualScreenSizeOverride(0, 0);
        // Requests are counted, so one call may not be enough to clear what an earlier test left.
        while (TakeCloseRequestSignal()) {
        }
        g_closeCalls = 0;
        g_frames = 0;
        MainWindow().lockFolder = lockDir_.path().c_str();
    }
    void TearDown() override {
        // The handle is read from the state that is reset next, so the window has to go first.
        if (MainWindow().window)
            DestroyWindow(MainWindow().window);
        ResetMainWindowState();
        Message m;
        // Messages left by this test must not reach the next one.
        while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
        }
        SetVirtualScreenSizeOverride(0, 0);
        SetDoubleClickTime(500);
        std::signal(SIGINT, SIG_DFL);
        std::signal(SIGTERM, SIG_DFL);
    }
    os::TempDir lockDir_{"zx_metrics"};
};

TEST_F(DesktopMetricsTest, VirtualScreenIsTheScreenUnlessOverridden) {
    headless::GetState().screenWidth = 1280;
    headless::GetState().screenHeight = 1024;
    int w = 0, h = 0;
    GetVirtualScreenSize(&w, &h);
    EXPECT_EQ(w, 1280);
    EXPECT_EQ(h, 1024);
    SetVirtualScreenSizeOverride(2560, 1024);
    // Either output may be null when just one size is wanted.
    GetVirtualScreenSize(&w, nullptr);
    EXPECT_EQ(w, 2560);
}

TEST_F(DesktopMetricsTest, DoubleClickTimeIsKeptWithinBounds) {
    EXPECT_EQ(GetDoubleClickTime(), 500u);
    // Values are held to 1 through 5000: 0 becomes 1 and 90000 becomes 5000.
    const struct {
        uint32_t set;
        uint32_t kept;
    } cases[] = {{250, 250}, {0, 1}, {5000, 5000}, {90000, 5000}};
    for (const auto& c : cases) {
        SetDoubleClickTime(c.set);
        EXPECT_EQ(GetDoubleClickTime(), c.kept) << c.set;
    }
}

TEST_F(DesktopMetricsTest, EachSignalIsTakenOnce) {
    EXPECT_FALSE(TakeCloseRequestSignal());
    RaiseCloseRequestSignal();
    // Two raises need two takes, which a simple flag would not pass.
    RaiseCloseRequestSignal();
    EXPECT_TRUE(TakeCloseRequestSignal());
    EXPECT_TRUE(TakeCloseRequestSignal());
    EXPECT_FALSE(TakeCloseRequestSignal());
}

TEST_F(DesktopMetricsTest, SigtermEndsTheLoopWithoutAskingTheCloseCallback) {
    ASSERT_EQ(CreateMainWindow(nullptr, SW_SHOWNORMAL, 640, 480, false), 1);
    MainWindow().runWhileInactive = true;
    MainWindow().callbacks.close = [] {
        ++g_closeCalls;
        return 1;
    };
    // The signal arrives while frames run; the loop ends at once, without the close request that may ask first.
    MainWindow().callbacks.frame = [](int) {
        if (++g_frames == 3)
            std::raise(SIGTERM);
        if (g_frames > 100)
            MainWindow().quit = true;  // a guard, never reached when the signal works
    };
    InstallCloseRequestSignals();
    RunMessageLoop();
    EXPECT_EQ(g_closeCalls, 0);
    EXPECT_GE(g_frames, 3);
    // Leaves a few frames for the loop to notice the signal raised in the third.
    EXPECT_LT(g_frames, 10);
    EXPECT_TRUE(MainWindow().quit);
}

}  // namespace
