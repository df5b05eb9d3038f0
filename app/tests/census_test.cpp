// The census of the owner tables: the real program started by WinMain in a forked child (headless window, recording
// device) with a login remembered in the credential store, against the demo service on loopback, logs in by itself,
// plays the demo's one character and enters its world; there every owner table is walked by name against the list
// of later owners. The child installs nothing in any table but its own frame hook, which it takes back first, so
// every entry found filled is the program's own.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "app/app_services.h"
#include "app/commands/command_handlers.h"
#include "app/credentials.h"
#include "app/later_owners.h"
#include "app/login_flow.h"
#include "app/owner_hooks.h"
#include "app/settings.h"
#include "app/startup.h"
#include "app/win_main.h"
#include "core/game_clock.h"
#include "platform/gfx/record/record_backend.h"
#include "platform/os/temp_dir.h"
#include "platform/os/time_source.h"
#include "platform/window/headless/headless_window.h"
#include "platform/window/main_window.h"
#include "platform/window/window.h"
#include "platform/window/window_messages.h"
#include "tools/sample_data/sample_archive.h"
#include "tools/scripted_server/demo_server.h"

namespace {

zxtest::DemoServer* g_demo = nullptr;
std::chrono::steady_clock::time_point g_deadline;
std::string g_result = "not in the world";
bool g_done = false;

void Finish(const std::string& result) {
    g_result = result;
    g_done = true;
    // Ends the program as a termination signal does (in the world the close box would ask first).
    wnd::RaiseCloseRequestSignal();
}

// Once a frame: the demo serves, and once the world's scene is done the census is taken.
void Frame() {
    if (g_done)
        return;
    g_demo->Poll(std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count());
    bool sceneDone = false;
    for (const std::string& e : g_demo->Events())
        sceneDone = sceneDone || e == "scene done";
    if (sceneDone && LoginFlow().gameState == kGameInWorld) {
        // The frame step is the test's own seam, outside the program's tables.
        std::string faults;
        for (const std::string& line : OwnerTableCensus())
            faults += "\n  " + line;
        Finish("census:" + (faults.empty() ? std::string(" all agree") : faults));
        return;
    }
    if (std::chrono::steady_clock::now() > g_deadline)
        Finish("timed out before the world's scene was done");
}

TEST(OwnerCensusTest, AfterStartUpAndAWorldEntryEveryTableAgreesWithTheLaterOwners) {
    os::TempDir dir{"zx_census"};
    const std::string folder = dir.path();
    auto child = [&folder] {
        if (chdir(folder.c_str()) != 0 ||
            !sample_data::WriteSampleArchive(sample_data::SourceFilesFolder(), "data.yfs", {}, true))
            _exit(3);
        wnd::SelectWindowBackend("headless");
        wnd::headless::ResetState();
        wnd::ResetMainWindowState();
        wnd::MainWindow().lockFolder = folder.c_str();
        gfx::record::Reset();
        setenv("ZENTRIX_GFX", "record", 1);
        setenv("ALSOFT_DRIVERS", "null", 0);
        ResetAppServices();
        ResetOwnerHooks();
        ResetShellResources();
        ResetSettingsState();
        // A program starts without a game clock: one made by an earlier test of this process would hand its first
        // frame the whole time since then, and the login's pending request would time out at once.
        if (GameClock::Exists())
            delete GameClock::Instance();
        static zxtest::DemoServer demo{zxtest::DemoOptions{0, 1}};
        if (!demo.Listen())
            _exit(3);
        g_demo = &demo;
        // A login remembered as the client keeps one: the name and the flag in the settings, the password in the
        // encrypted store.
        SetCredentialFolder(folder + "/config/zentrix");
        mkdir("Settings", 0755);
        std::ofstream("Settings/Zentrix.ini", std::ios::binary)
            << "[GAME]\r\nLOGLEVEL=2\r\n[LOGIN]\r\nSERVER=127.0.0.1\r\nPORT=" << demo.LoginPort()
            << "\r\nUSERNAME=visitor\r\nREMEMBERPASSWORD=TRUE\r\n";
        if (!StoreEncryptedPassword("whatever"))
            _exit(3);
        g_deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        InstallStartupEntries();
        InstallChatCommandHandlers();
        SetFrameTestStep(Frame);
        const int result = WinMain(nullptr, nullptr, "", wnd::SW_SHOWNORMAL);
        std::fprintf(stderr, "WinMain=%d %s\n", result, g_result.c_str());
        std::fflush(stderr);
        _exit(0);
    };
    EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "WinMain=0 census: all agree\n");
}

}  // namespace
