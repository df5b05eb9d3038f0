// The program entry end to end on the headless window and a stepped clock: start-up order, scripted input and
// socket events through the queue, the shutdown order; early failures; the crash-report texts; the relaunch.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "app/app_object.h"
#include "app/app_services.h"
#include "app/input_callbacks.h"
#include "app/strings.h"
#include "app/win_main.h"
#include "core/event_queue.h"
#include "core/log.h"
#include "core/singleton.h"
#include "net/connection.h"
#include "net/net_manager.h"
#include "net/packet_dispatch.h"
#include "platform/os/instance_lock.h"
#include "platform/os/temp_dir.h"
#include "platform/os/time_source.h"
#include "platform/window/headless/headless_window.h"
#include "platform/window/main_window.h"
#include "platform/window/window_messages.h"
#include "tools/test_server.h"

namespace {

// Shared between the tests and the hooks, which capture nothing and so can reach the run only
// through a global. The hooks append to the log in call order, and the flags drive TestFrame from
// one stage to the next: connect, answer the login, close. SetUp replaces the whole struct before
// each test.
struct RunState {
    std::vector<std::string> log;
    os::ManualTimeSource* clock = nullptr;
    zxtest::TestServer* server = nullptr;
    V3DEVENTQUEUE* desktop = nullptr;
    const char* lockFolder = nullptr;
    int frames = 0;
    // Set on frame 2, and only if both the client's connect and the server's accept succeeded.
    bool connected = false;
    bool loginSeen = false;
    bool lobbySent = false;
    bool lobbyMessageSeen = false;
    bool closePosted = false;
    // Real time, not the stepped clock, so a reply that never comes cannot keep the loop running
    // for ever.
    std::chrono::steady_clock::time_point deadline;
    int appInitResult = 1;
    int startLobbyResult = 1;
};
RunState g_run;

// Created during start-up so that its destructor leaves a log entry, which shows where in the
// shutdown order the singletons are deleted.
class WinMainProbeSingleton : public velmora::Singleton<WinMainProbeSingleton> {
public:
    ~WinMainProbeSingleton() override { g_run.log.push_back("singletonDeleted"); }
};

void PostToMain(uint32_t message, uintptr_t wParam, intptr_t lParam) {
    wnd::PostMessage(wnd::MainWindow().window, message, wParam, lParam);
}

// Runs as the window's frame callback and plays the script one stage at a time. The clock is
// stepped before anything is logged, so from a start of 0 the first frame reports tick 16.
void TestFrame(int render) {
    g_run.clock->AdvanceMilliseconds(16);
    ++g_run.frames;
    if (g_run.frames == 1) {
        g_run.log.push_back("firstFrame:render" + std::to_string(render) + ":tick" + std::to_string(os::TickCount()));
        // Scripted input: a repeated letter (dropped after start-up), a repeated arrow (kept), a click, a character.
        PostToMain(wnd::WM_KEYDOWN, 'A', (intptr_t{1} << 30) | (intptr_t{0x1E} << 16) | 1);
        // Laid out as a Windows key message: bit 30 says the key was already down, which makes
        // this a repeat, bits 16 to 23 hold the scan code and the low word the repeat count.
        PostToMain(wnd::WM_KEYDOWN, wnd::VK_LEFT, (intptr_t{1} << 30) | (intptr_t{0x4B} << 16) | 1);
        // The position is packed with y in the high word and x in the low one, so this is a click
        // at x 50, y 60, the values the test later reads back from the desktop event.
        PostToMain(wnd::WM_LBUTTONDOWN, wnd::MK_LBUTTON, (intptr_t{60} << 16) | 50);
        PostToMain(wnd::WM_LBUTTONUP, 0, (intptr_t{60} << 16) | 50);
        PostToMain(wnd::WM_CHAR, 'z', 1);
    } else if (g_run.frames == 2) {
        Connection* login = GetNetManager()->GetLoginConnection();
        // Accept runs only after a successful Connect; otherwise it would wait for a client that
        // never came.
        g_run.connected = login->Connect("127.0.0.1", g_run.server->Port()) && g_run.server->Accept();
    } else if (g_run.loginSeen && !g_run.lobbySent) {
        // Set before sending so that later frames, which still find loginSeen true, do not send
        // the answer again.
        g_run.lobbySent = true;
        g_run.server->SendMessage(40, zxtest::MessageBuilder().Str("characters").Data());
    }
    const bool timedOut = std::chrono::steady_clock::now() > g_run.deadline;
    // Three ways to end: the answer arrived, the real-time limit passed, or the connection failed.
    // The frame count is checked because connected is still false on frame 1, before any attempt;
    // a failed attempt on frame 2 closes in that same frame. closePosted keeps the request to a
    // single message.
    if (!g_run.closePosted && (g_run.lobbyMessageSeen || timedOut || (g_run.frames >= 2 && !g_run.connected))) {
        g_run.closePosted = true;
        // With no UI manager the close request quits at once.
        PostToMain(wnd::WM_CLOSE, 0, 0);
    }
    // While the server's answer is awaited, each frame gives the server and the socket notifier a millisecond:
    // frames that spun on without it would step the clock past the keep-alive interval (25 s are 1,563 frames)
    // on a loaded machine, and a keep-alive would reach the server before the leave.
    if (g_run.connected && !g_run.lobbyMessageSeen)
        usleep(1000);
    else if (g_run.frames % 100 == 0)
        usleep(1000);
}

// Stands in for the start-up sequence. It logs the command line and whether the object passed in
// is the registered one ("=") or not ("!"). The scripted failure returns before the probe or the
// window exists, so that test has neither to account for.
int TestAppInit(AppObject* app, void*, void*, int showCommand, const char* commandLine) {
    g_run.log.push_back(std::string("appInit:") + commandLine + ":app" + (app == GetAppObject() ? "=" : "!"));
    if (g_run.appInitResult == 0)
        return 0;
    WinMainProbeSingleton::Instance();
    // Keeps the single-instance lock in the test's own temporary folder, the same one the tests
    // probe afterwards with a second lock.
    wnd::MainWindow().lockFolder = g_run.lockFolder;
    if (!wnd::CreateMainWindow(nullptr, showCommand, 640, 480, false))
        return 0;
    InstallShellWindowCallbacks();
    // Assigned after the shell callbacks are installed, so that call cannot replace it.
    wnd::MainWindow().callbacks.frame = TestFrame;
    wnd::MainWindow().runWhileInactive = true;
    wnd::MainWindow().keyRepeatPass = false;
    return 1;
}

// Receives the server's message 40 through the lobby range. The string copy belongs to the handler
// and is released with free; a null copy is logged as empty text. Setting lobbyMessageSeen lets
// TestFrame post the close request.
void LobbyHandler(int number, NetManager*, Connection* connection) {
    char* text = connection->ReadStringCopy();
    g_run.log.push_back("lobbyMessage:" + std::to_string(number) + ":" + (text ? text : ""));
    std::free(text);
    g_run.lobbyMessageSeen = true;
}

// Replaces the shell's hooks with ones that only record their call and return the scripted result,
// so the log shows WinMain's own order of calls.
void InstallShell() {
    ShellHooks& s = Shell();
    s.appInit = TestAppInit;
    s.startLobby = [](AppObject*) {
        g_run.log.push_back(std::string("startLobby:net") + (GetNetManager() ? "+" : "-"));
        return g_run.startLobbyResult;
    };
    s.giveScriptsTheArchive = [] { g_run.log.push_back("scripts"); };
    s.stopAmbienceLoops = [] { g_run.log.push_back("ambience"); };
    s.exitGame = [](bool skipLobby) { g_run.log.push_back(std::string("exitGame:") + (skipLobby ? "1" : "0")); };
    s.appShutdown = [](AppObject*) { g_run.log.push_back("appShutdown"); };
    s.sendLogin = [](Connection* connection, AppObject* app) {
        g_run.log.push_back(std::string("sendLogin:cipher") + (connection->IsCipherOn() ? "1" : "0") +
                            (app == GetAppObject() ? ":app" : ":noapp"));
        // TestFrame waits for this before the server answers, so the lobby message cannot precede
        // the login.
        g_run.loginSeen = true;
    };
    // Routes input events to the queue that Desktop() empties once the run is over.
    Input().desktopQueue = [] { return g_run.desktop; };
}

class WinMainTest : public ::testing::Test {
protected:
    // WinMain works on process-wide state, so everything is reset before anything is set up. The
    // order matters: the lobby handler is registered after the handlers are cleared, and the
    // pointers are filled in after g_run is replaced, or they would be lost.
    void SetUp() override {
        ResetAppServices();
        ResetWinMainState();
        ResetInputCallbackState();
        wnd::ResetMainWindowState();
        wnd::headless::ResetState();
        wnd::ClearAsyncKeyState();
        ClearPacketHandlers();
        SetPacketHandler(kRangeLobby, LobbyHandler);
        g_run = RunState();
        g_run.clock = &clock_;
        g_run.server = &server_;
        g_run.lockFolder = lockDir_.path().c_str();
        g_run.desktop = V3D_EventQueueCreate();
        g_run.deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        // The server must be listening before WinMain starts, because frame 2 asks for its port.
        ASSERT_TRUE(server_.Listen());
        InstallShell();
    }
    void TearDown() override {
        // Destroyed while MainWindow() still holds the handle, before the reset below.
        if (wnd::MainWindow().window)
            wnd::DestroyWindow(wnd::MainWindow().window);
        wnd::ResetMainWindowState();
        // A failed start leaves the application object alive, while after a full run the pointer
        // is null and the delete does nothing. It goes before the network manager because its
        // destructor still sends on the game connection.
        delete GetAppObject();
        SetAppObject(nullptr);
        NetManager::DestroyInstance();
        ClearPacketHandlers();
        V3D_EventQueueDestroy(g_run.desktop);
        ResetAppServices();
        ResetWinMainState();
        wnd::Message m;
        // Drops leftover messages so they cannot reach the next test's loop.
        while (wnd::PeekMessage(&m, nullptr, 0, 0, wnd::PM_REMOVE)) {
        }
    }
    // Popping empties the queue, so a second call returns only what arrived since the first.
    std::vector<V3DEVENT> Desktop() {
        std::vector<V3DEVENT> out;
        V3DEVENT e;
        while (V3D_EventQueuePop(&e, g_run.desktop))
            out.push_back(e);
        return out;
    }
    os::ManualTimeSource clock_;
    // Declared after the clock it refers to, so it is destroyed first and the clock outlives its
    // use as the time source.
    os::ScopedTimeSource scope_{clock_};
    zxtest::TestServer server_;
    os::TempDir lockDir_{"zx_app"};
};

TEST_F(WinMainTest, RunsHeadlessOnASteppedClockAndShutsDownInOrder) {
    EXPECT_EQ(WinMain(nullptr, nullptr, "-windowed offline=Proving Grounds", wnd::SW_SHOWNORMAL), 0);

    // String 1 names the program and titles the window.
    EXPECT_STREQ(GetProgramName(), "Quorvane");
    EXPECT_STREQ(GetTitleText(), "Quorvane");
    EXPECT_STREQ(GetOfflineWorldName(), "Proving Grounds");
    EXPECT_GT(g_run.frames, 2);
    ASSERT_TRUE(g_run.connected);
    // Without "appconfig.ini" the connections run without payload encoding.
    const std::vector<std::string> expected = {
        "appInit:-windowed offline=Proving Grounds:app=",
        "startLobby:net+",
        "scripts",
        "firstFrame:render1:tick16",
        "sendLogin:cipher0:app",
        "lobbyMessage:40:characters",
        "ambience",
        "exitGame:1",
        "appShutdown",
        "singletonDeleted",
    };
    // Compares the whole log, so a missing, extra or reordered call fails the test.
    EXPECT_EQ(g_run.log, expected);
    EXPECT_EQ(GetAppObject(), nullptr);
    EXPECT_TRUE(wnd::MainWindow().quit);
    EXPECT_FALSE(IsRelaunchArmed());

    // The scripted input reached the desktop: the repeated letter was dropped, the repeated arrow was not.
    const std::vector<V3DEVENT> events = Desktop();
    // Five input messages were posted and one was dropped.
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0].words[V3D_EVENT_KIND], V3D_EVENT_KEY_DOWN);
    EXPECT_EQ(events[0].words[V3D_EVENT_VALUE1], wnd::VK_LEFT);
    EXPECT_EQ(events[1].words[V3D_EVENT_KIND], V3D_EVENT_BUTTON_DOWN);
    EXPECT_EQ(events[1].words[V3D_EVENT_VALUE1], 50);
    EXPECT_EQ(events[1].words[V3D_EVENT_VALUE2], 60);
    EXPECT_EQ(events[2].words[V3D_EVENT_KIND], V3D_EVENT_BUTTON_UP);
    EXPECT_EQ(events[3].words[V3D_EVENT_KIND], V3D_EVENT_CHAR);
    EXPECT_EQ(events[3].words[V3D_EVENT_VALUE2], 'z');

    // The application object's destructor said goodbye on the game connection: leave, then the teardown's
    // goodbye.
    zxtest::ReceivedMessage m;
    ASSERT_TRUE(server_.Expect(&m));
    EXPECT_EQ(m.id, 2009);
    ASSERT_TRUE(server_.Expect(&m));
    EXPECT_EQ(m.id, 3);

    // The single-instance lock was released.
    os::InstanceLock lock;
    // Acquiring the same name in the same folder succeeds only if WinMain let go of it.
    EXPECT_EQ(lock.Acquire(wnd::kInstanceMutexName, g_run.lockFolder), os::InstanceLockResult::kAcquired);
}

TEST_F(WinMainTest, FailedStartUpEndsAtOnceWithoutTearingDown) {
    g_run.appInitResult = 0;
    EXPECT_EQ(WinMain(nullptr, nullptr, "", wnd::SW_SHOWNORMAL), 0);
    EXPECT_EQ(g_run.log, (std::vector<std::string>{"appInit::app="}));
    // The application object stays alive; no network manager was made.
    EXPECT_NE(GetAppObject(), nullptr);
    EXPECT_EQ(GetNetManager(), nullptr);
}

TEST_F(WinMainTest, FailedLobbyEndsBeforeTheLoopWithTheLockStillHeld) {
    g_run.startLobbyResult = 0;
    EXPECT_EQ(WinMain(nullptr, nullptr, "offline=", wnd::SW_SHOWNORMAL), 0);
    EXPECT_EQ(g_run.log, (std::vector<std::string>{"appInit:offline=:app=", "startLobby:net+"}));
    // An empty value after "offline=" gives an empty world name.
    EXPECT_STREQ(GetOfflineWorldName(), "");
    EXPECT_EQ(g_run.frames, 0);
    EXPECT_NE(GetAppObject(), nullptr);
    os::InstanceLock lock;
    // A second lock is refused even within the same process, which proves the first is still held
    // after WinMain returned.
    EXPECT_EQ(lock.Acquire(wnd::kInstanceMutexName, g_run.lockFolder), os::InstanceLockResult::kAlreadyRunning);
}

TEST_F(WinMainTest, NoStartUpSequenceMeansNoStart) {
    Shell().appInit = nullptr;
    EXPECT_EQ(WinMain(nullptr, nullptr, "", wnd::SW_SHOWNORMAL), 0);
    EXPECT_TRUE(g_run.log.empty());
}

TEST_F(WinMainTest, LongOfflineNamesAreCut) {
    // Stops WinMain before the message loop; the command line has been parsed by then.
    g_run.startLobbyResult = 0;
    const std::string name(300, 'w');
    WinMain(nullptr, nullptr, ("-a offline=" + name).c_str(), wnd::SW_SHOWNORMAL);
    // Of the 300 letters the first 255 are kept.
    EXPECT_EQ(std::string(GetOfflineWorldName()), name.substr(0, 255));
}

class CrashTextTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetAppServices();
        ResetWinMainState();
    }
    void TearDown() override {
        ResetAppServices();
        ResetWinMainState();
    }
};

TEST_F(CrashTextTest, DumpNameCarriesProgramVersionAndUtcMinute) {
    os::ManualTimeSource clock;
    os::ScopedTimeSource scope(clock);
    // 2026-12-13 14:05:30 UTC in 100 ns ticks since 1601.
    clock.SetUtcFileTime(134416443300000000ull);
    char version[64];
    GetProgramVersion(version, sizeof version);
    std::strcpy(GetProgramName(), "Quorvane");
    // The seconds are dropped, not rounded: 14:05:30 becomes 14-05.
    EXPECT_EQ(std::string(GetCrashDumpName()), std::string("Quorvane_") + version + "_2026-12-13-14-05.dmp");
    EXPECT_STREQ(GetCrashVersion(), version);
    // A separator in a configured program name cannot move the dump out of its folder.
    std::strcpy(GetProgramName(), "../x\\y");
    // Both kinds of slash become underscores while the dots stay, so "../x\y" turns into ".._x_y".
    EXPECT_EQ(std::string(GetCrashDumpName()), std::string(".._x_y_") + version + "_2026-12-13-14-05.dmp");
}

TEST_F(CrashTextTest, SessionTextsFallBackWhenThereIsNothingToDescribe) {
    EXPECT_STREQ(GetCrashLocation(), "0.0, 0.0, 0.0");
    EXPECT_STREQ(GetCrashPlayerName(), "acct: ");
    // This text means no application object at all; one without a shard name gives "(unknown)"
    // further down.
    EXPECT_STREQ(GetCrashShard(), "(?]");

    Shell().playerPosition = [](double xyz[3]) {
        xyz[0] = 1.005;
        xyz[1] = -20.5;
        xyz[2] = 3000.125;
        return true;
    };
    Shell().accountName = [] { return "tester"; };
    // Static so that the hook can read it without a capture, and the test can change the name
    // between calls.
    static const char* s_player;
    s_player = "";
    Shell().playerName = [] { return s_player; };
    // Two decimals, rounded from the binary value: 1.005 is stored slightly below itself and gives
    // 1.00, and 3000.125 is an exact tie that goes to the even digit, 3000.12.
    EXPECT_STREQ(GetCrashLocation(), "1.00, -20.50, 3000.12");
    // An empty player name falls back to the account name; a non-empty one is used alone.
    EXPECT_STREQ(GetCrashPlayerName(), "acct: tester");
    s_player = "Mira";
    EXPECT_STREQ(GetCrashPlayerName(), "Mira");
    AppObject app;
    SetAppObject(&app);
    EXPECT_STREQ(GetCrashShard(), "(unknown)");
    app.shard = "Velcrest";
    EXPECT_STREQ(GetCrashShard(), "Velcrest");
    // The object lives on this test's stack, so the global pointer must be cleared before it goes
    // out of scope.
    SetAppObject(nullptr);

    static std::vector<std::string> s_log;
    s_log.clear();
    Shell().soundShutdown = [] { s_log.push_back("sound"); };
    Shell().closeDataArchive = [] { s_log.push_back("archive"); };
    CrashPreDump();
    // The sound is shut down before the data archive is closed.
    EXPECT_EQ(s_log, (std::vector<std::string>{"sound", "archive"}));
}

TEST(RelaunchTest, RelaunchNamesTheRunningProgramAndCarriesNoPassword) {
    ResetWinMainState();
    EXPECT_EQ(RunRelaunchCommand(), 0);  // nothing armed
    PrepareRelaunch();
    ASSERT_TRUE(IsRelaunchArmed());
    const std::vector<std::string>& args = GetRelaunchArguments();
    // Exactly two arguments, the program and the login flag, leave no place for a password.
    ASSERT_EQ(args.size(), 2u);
    char self[4096];
    // readlink adds no terminator, so one byte is kept free for the zero written below.
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    self[n] = 0;
    EXPECT_EQ(args[0], self);
    EXPECT_EQ(args[1], "LOGGEDIN=TRUE");
    // Disarmed without ever running the armed command, so the test starts no second process.
    CancelRelaunch();
    EXPECT_FALSE(IsRelaunchArmed());
    ResetWinMainState();
}

}  // namespace
