// The whole client in the demo's world while its frames are slow (each takes half a second): SIGTERM, Ctrl+C and the
// close box answered Yes end it with 0 within a few frames and a short time, also when the game server answers
// nothing, and the leave reaches the server. WinMain runs in a forked child from a fresh folder with the generated data
// (SDL offscreen, OpenGL on Mesa, OpenAL's null output) against the built scripted_server --demo.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/login_flow.h"
#include "app/startup.h"
#include "app/tests/demo_peer.h"
#include "app/tests/program_screens.h"
#include "game/player/player.h"
#include "gui/widgets/message_box.h"
#include "platform/os/temp_dir.h"
#include "platform/os/time_source.h"
#include "tools/sample_data/sample_archive.h"

namespace {

using namespace programtest;

constexpr int kRunSeconds = 150;        // a loaded machine runs the sanitized build many times slower
constexpr uint32_t kSlowFrameMs = 500;  // the frame's extra sleep once in the world
constexpr int kSlowFramesBefore = 2;    // slow frames before the program is told to end
// What "quickly" means: frames drawn after the request (the silent server's wait for the leave's answer included),
// and real seconds from the request to WinMain's return (the shutdown of the sanitized build on a loaded machine).
constexpr int kMaxFramesAfter = 6;
constexpr double kMaxShutdownSeconds = 20.0;

// A clock that runs as the system's but never waits on the main thread: a sleep there moves it on instead. With the
// frame's extra sleep set every world frame takes half a second as the program sees it, and the test spends none of
// it. Other threads sleep for real, so their polling is unchanged.
class NoWaitClock : public os::TimeSource {
public:
    NoWaitClock(os::TimeSource& system, std::thread::id main) : system_(system), main_(main) {}
    uint32_t TickCount() override { return system_.TickCount() + static_cast<uint32_t>(offsetMs_.load()); }
    int64_t PerfCounter() override { return system_.PerfCounter() + offsetMs_.load() * system_.PerfFrequency() / 1000; }
    int64_t PerfFrequency() override { return system_.PerfFrequency(); }
    uint64_t CycleCounter() override { return system_.CycleCounter(); }  // its rate was measured at start-up
    double MonotonicSeconds() override { return system_.MonotonicSeconds() + double(offsetMs_.load()) / 1000.0; }
    uint64_t UtcFileTime() override { return system_.UtcFileTime() + uint64_t(offsetMs_.load()) * 10000; }
    void Sleep(uint32_t milliseconds) override {
        if (std::this_thread::get_id() == main_)
            offsetMs_ += milliseconds;
        else
            system_.Sleep(milliseconds);
    }

private:
    os::TimeSource& system_;
    std::thread::id main_;
    std::atomic<int64_t> offsetMs_{0};
};

DemoPeer g_peer;

enum class Ending { kSigterm, kCtrlC, kCloseBox };

struct Case {
    const char* name;
    Ending ending;
    bool serverSilent;  // the demo stopped before the request: it reads and answers nothing until the program ended
};

struct Run : StepRun {
    Case c{};
    int slowFrames = 0;
    bool ended = false;  // told to end (the signal sent or the close box's question answered)
    int framesAfter = 0;
    std::chrono::steady_clock::time_point endedAt;
};
Run g_run;

void EndNow() {
    g_run.ended = true;
    g_run.endedAt = std::chrono::steady_clock::now();
}

void OnFrame() {
    g_peer.output.Read(0);
    if (g_run.ended)
        ++g_run.framesAfter;
    if (Frame().extraSleepMs)
        ++g_run.slowFrames;
    g_run.Advance();
}

constexpr const char* kCloseQuestion = "Are you sure you want to exit to desktop?";

std::vector<Step> TheRoad() {
    return FromTheLoginWindow({
        {"play", [] { return true; }, [] { Press(wnd::VK_RETURN); }},
        {"in the world",
         [] { return LoginFlow().gameState == kGameInWorld && g_peer.output.Saw("scene done") && Player::Instance(); },
         [] {
             // The frame's own extra sleep (a chat command's setting) makes every frame slow from here on.
             static NoWaitClock clock(os::GetTimeSource(), std::this_thread::get_id());
             os::SetTimeSource(&clock);
             Frame().extraSleepMs = kSlowFrameMs;
         }},
        {"slow frames", [] { return g_run.slowFrames >= kSlowFramesBefore; },
         [] {
             if (g_run.c.serverSilent)
                 kill(g_peer.pid, SIGSTOP);
             switch (g_run.c.ending) {
                 case Ending::kSigterm:
                     EndNow();
                     kill(getpid(), SIGTERM);
                     break;
                 case Ending::kCtrlC:
                     EndNow();
                     kill(getpid(), SIGINT);
                     break;
                 case Ending::kCloseBox:
                     PostToMain(wnd::WM_CLOSE, 0, 0);
                     break;
             }
         }},
        {"close question", [] { return g_run.ended || ButtonOfBox(kCloseQuestion, MB_YES) != nullptr; },
         [] {
             if (g_run.ended)
                 return;
             Click(ButtonOfBox(kCloseQuestion, MB_YES));
             EndNow();
         }},
        // The program ends by itself from here; the deadline fails the run when it does not.
        {"ended", [] { return false; }, [] {}},
    });
}

[[noreturn]] void RunClient(const std::string& folder, const Case& c) {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("ALSOFT_DRIVERS", "null", 1);
    unsetenv("ZENTRIX_GFX");
    // The user's folders are the run's own: nothing one run stores there reaches the next.
    mkdir("config", 0700);
    mkdir("data", 0700);
    setenv("XDG_CONFIG_HOME", (folder + "/config").c_str(), 1);
    setenv("XDG_DATA_HOME", (folder + "/data").c_str(), 1);
    g_run = Run();
    g_run.c = c;
    g_run.steps = TheRoad();
    g_run.deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kRunSeconds);
    const int result = RunWholeProgram(folder, OnFrame);
    os::SetTimeSource(nullptr);
    const double seconds =
        g_run.ended ? std::chrono::duration<double>(std::chrono::steady_clock::now() - g_run.endedAt).count() : -1;
    // The server wakes up and reads what the program sent before it ended.
    kill(g_peer.pid, SIGCONT);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!g_peer.output.Saw("goodbye game") && std::chrono::steady_clock::now() < until)
        g_peer.output.Read(100);
    const bool quick = g_run.ended && g_run.framesAfter <= kMaxFramesAfter && seconds <= kMaxShutdownSeconds;
    std::fprintf(stderr, "WinMain=%d failure=[%s] quick=%d leave=%d (frames after %d, %.2f s)\n", result,
                 g_run.failure.c_str(), int(quick), int(g_peer.output.Saw("leave")), g_run.framesAfter, seconds);
    if (!g_run.failure.empty())
        PrintLogTail(30);
    std::fflush(stderr);
    _exit(0);
}

class SlowFrameExitTest : public ::testing::TestWithParam<Case> {};

TEST_P(SlowFrameExitTest, EndsWithinAFewFramesAndTheServerSeesTheLeave) {
    os::TempDir dir("zx_slow_exit");
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    ASSERT_TRUE(sample_data::WriteSampleArchive(sample_data::SourceFilesFolder(), "data.yfs", {}, true));
    ASSERT_TRUE(g_peer.Start(ZX_SCRIPTED_SERVER)) << "the demo named no port";
    mkdir("Settings", 0755);
    std::ofstream("Settings/Zentrix.ini", std::ios::binary)
        << "[GAME]\r\nLOGLEVEL=5\r\n[LOGIN]\r\nSERVER=127.0.0.1\r\nPORT=" << g_peer.loginPort << "\r\n";
    std::ofstream("Settings/video.ini", std::ios::binary) << "RESOLUTION=640x480\r\n";

    EXPECT_EXIT(RunClient(dir.path(), GetParam()), ::testing::ExitedWithCode(0),
                "WinMain=0 failure=\\[\\] quick=1 leave=1");

    kill(g_peer.pid, SIGCONT);
    g_peer.Stop();
    ASSERT_EQ(chdir(cwd), 0);
}

INSTANTIATE_TEST_SUITE_P(Endings, SlowFrameExitTest,
                         ::testing::Values(Case{"Sigterm", Ending::kSigterm, false},
                                           Case{"CtrlCServerSilent", Ending::kCtrlC, true},
                                           Case{"CloseBox", Ending::kCloseBox, false},
                                           Case{"CloseBoxServerSilent", Ending::kCloseBox, true}),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
