// WinMain: the order in which the client comes up and goes down, the session texts of crash reports and the
// relaunch.
#include "app/win_main.h"

#include <spawn.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>

#include "app/app_object.h"
#include "app/app_services.h"
#include "app/crash_report.h"
#include "app/strings.h"
#include "core/alloc.h"
#include "core/singleton.h"
#include "net/connection.h"
#include "net/net_app.h"
#include "net/net_manager.h"
#include "net/packet_buffer.h"
#include "platform/os/path.h"
#include "platform/os/time_source.h"
#include "platform/window/main_window.h"

extern char** environ;

namespace {

constexpr int kProgramNameSize = 128;
constexpr int kTitleSize = 256;
constexpr int kOfflineNameSize = 256;
constexpr int kPathSize = 260;
constexpr int kTitleStringId = 1;

char g_programName[kProgramNameSize] = "Zentrix";
char g_title[kTitleSize] = {};
char g_offlineWorld[kOfflineNameSize] = {};
bool g_relaunch = false;
std::vector<std::string> g_relaunchArguments;
// The crash report's location: the player's last known position (empty: none known yet).
char g_crashLocation[96] = {};

// The transport's view of the application: the game state, the login and close reactions, the window.
class ShellNetApplication final : public INetApplication {
public:
    uint8_t GetGameState() const override { return Shell().gameState ? Shell().gameState() : 0; }
    void SendLogin(Connection* connection) override {
        if (Shell().sendLogin)
            Shell().sendLogin(connection, GetAppObject());
    }
    void OnConnectionLost(Connection* connection) override {
        if (Shell().onConnectionLost)
            Shell().onConnectionLost(connection);
        else if (connection)
            connection->Close();  // the socket is released even before the login flow exists
    }
    wnd::WindowHandle GetMainWindow() const override { return wnd::MainWindow().window; }
    void* GetResourceContext() const override { return nullptr; }
};

ShellNetApplication g_netApplication;

// Civil UTC date of the time source's wall clock (100 ns ticks since 1601).
std::tm UtcNow() {
    constexpr uint64_t kTicksPerSecond = 10000000ull;
    constexpr uint64_t kEpochDifference = 11644473600ull;  // seconds from 1601-01-01 to 1970-01-01
    const uint64_t seconds = os::UtcFileTime() / kTicksPerSecond;
    const std::time_t unixSeconds =
        static_cast<std::time_t>(seconds > kEpochDifference ? seconds - kEpochDifference : 0);
    std::tm out{};
    gmtime_r(&unixSeconds, &out);
    return out;
}

}  // namespace

char* GetProgramName() {
    return g_programName;
}

const char* GetTitleText() {
    return g_title;
}

const char* GetOfflineWorldName() {
    return g_offlineWorld;
}

void ResetWinMainState() {
    BoundedStrCopy(g_programName, "Zentrix", kProgramNameSize);
    std::memset(g_title, 0, sizeof g_title);
    std::memset(g_offlineWorld, 0, sizeof g_offlineWorld);
    g_relaunch = false;
    g_relaunchArguments.clear();
    g_crashLocation[0] = 0;
}

// ---- Crash-report callbacks -----------------------------------------------------------------------------------

void CrashPreDump() {
    if (Shell().soundShutdown)
        Shell().soundShutdown();
    if (Shell().closeDataArchive)
        Shell().closeDataArchive();
}

const char* GetCrashVersion() {
    static char version[64];
    GetProgramVersion(version, sizeof version);
    return version;
}

const char* GetCrashDumpName() {
    static char name[kPathSize];
    char program[kProgramNameSize];
    BoundedStrCopy(program, g_programName, sizeof program);
    // The name joins the dump folder: a separator from the configuration's AppName must not leave it.
    for (char* p = program; *p; ++p) {
        if (*p == '/' || *p == '\\')
            *p = '_';
    }
    const std::tm t = UtcNow();
    std::snprintf(name, sizeof name, "%s_%s_%04u-%02u-%02u-%02u-%02u.dmp", program, GetCrashVersion(),
                  static_cast<unsigned>(t.tm_year + 1900), static_cast<unsigned>(t.tm_mon + 1),
                  static_cast<unsigned>(t.tm_mday), static_cast<unsigned>(t.tm_hour), static_cast<unsigned>(t.tm_min));
    return name;
}

const char* GetCrashLocation() {
    double xyz[3];
    if (Shell().playerPosition && Shell().playerPosition(xyz))
        std::snprintf(g_crashLocation, sizeof g_crashLocation, "%.2f, %.2f, %.2f", xyz[0], xyz[1], xyz[2]);
    return g_crashLocation[0] ? g_crashLocation : "0.0, 0.0, 0.0";
}

const char* GetCrashPlayerName() {
    static char name[128];
    const char* player = Shell().playerName ? Shell().playerName() : nullptr;
    if (player && player[0]) {
        BoundedStrCopy(name, player, sizeof name);
    } else {
        const char* account = Shell().accountName ? Shell().accountName() : nullptr;
        std::snprintf(name, sizeof name, "acct: %s", account ? account : "");
    }
    return name;
}

const char* GetCrashShard() {
    static char shard[128];
    AppObject* app = GetAppObject();
    BoundedStrCopy(shard, app ? app->shard.c_str() : "(?]", sizeof shard);
    return shard;
}

// ---- Relaunch -------------------------------------------------------------------------------------------------

void PrepareRelaunch() {
    // The full path, not the bare file name: a bare name would be looked up on PATH, not beside the client.
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return;
    path[n] = 0;
    g_relaunchArguments = {path, "LOGGEDIN=TRUE"};
    g_relaunch = true;
}

void CancelRelaunch() {
    g_relaunch = false;
}

bool IsRelaunchArmed() {
    return g_relaunch;
}

const std::vector<std::string>& GetRelaunchArguments() {
    return g_relaunchArguments;
}

int RunRelaunchCommand() {
    if (g_relaunchArguments.empty())
        return 0;
    std::vector<char*> argv;
    for (std::string& argument : g_relaunchArguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawnattr_t attributes;
    if (posix_spawnattr_init(&attributes) != 0)
        return 0;
    // A process group of its own, so the new client outlives whatever waits on this one's group.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    pid_t pid = 0;
    const int result = posix_spawn(&pid, argv[0], nullptr, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    return result == 0 ? static_cast<int>(pid) : 0;
}

// ---- Entry ----------------------------------------------------------------------------------------------------

int WinMain(void* instance, void* previousInstance, const char* commandLine, int showCommand) {
    // 1. Crash reporting first, with the video settings path.
    char directory[kPathSize] = {};
    if (!getcwd(directory, sizeof directory))
        directory[0] = 0;
    // At most 259 characters, as the buffer the reporter keeps.
    char videoPath[kPathSize];
    const std::string joined = std::string(directory) + "/" + os::NormalizePath("Settings\\video.ini");
    BoundedStrCopy(videoPath, joined.c_str(), kPathSize);
    InstallCrashHandler(videoPath);

    // 2. The session texts of a report.
    CrashCallbacks callbacks;
    callbacks.preDump = CrashPreDump;
    callbacks.dumpName = GetCrashDumpName;
    callbacks.location = GetCrashLocation;
    callbacks.playerName = GetCrashPlayerName;
    callbacks.version = GetCrashVersion;
    callbacks.shard = GetCrashShard;
    SetCrashCallbacks(callbacks);

    // 3. The title from string 1, and the program name from it.
    // The lookup answers "Unknown String: %08X" itself for a missing string; an empty one gets the same text.
    BoundedStrCopy(g_title, GetStringResource(kTitleStringId), kTitleSize);
    if (g_title[0] == 0)
        std::snprintf(g_title, sizeof g_title, "Unknown String: %08X", kTitleStringId);
    BoundedStrCopy(g_programName, g_title, kProgramNameSize);
    wnd::MainWindow().programName = g_programName;

    // 4. Engine memory through the run-time heap.
    V3D_ResetAllocHooks();

    // 5. The application object.
    AppObject* app = new (std::nothrow) AppObject;
    if (!app)
        return 0;
    SetAppObject(app);
    SetNetApplication(&g_netApplication);

    // 6. Start-up; on failure the process ends from here without undoing anything.
    if (!Shell().appInit ||
        !Shell().appInit(app, instance, previousInstance, showCommand, commandLine ? commandLine : ""))
        return 0;

    // 7. The offline world: everything after "offline=", wherever it stands.
    if (commandLine && commandLine[0]) {
        if (const char* offline = std::strstr(commandLine, "offline="))
            BoundedStrCopy(g_offlineWorld, offline + std::strlen("offline="), kOfflineNameSize);
    }

    // 8-9. The network manager, with payload encoding when the configuration asks for it; then the lobby.
    const bool encoding = app->configuration.IsLoaded() && app->configuration.GetBool("Encoding", nullptr);
    NetManager* net = new (std::nothrow) NetManager(encoding);
    SetNetManager(net);
    if (!net || !net->Init())
        return 0;
    if (!Shell().startLobby || !Shell().startLobby(app))
        return 0;

    // 10. Scripts load from the data archive.
    if (Shell().giveScriptsTheArchive)
        Shell().giveScriptsTheArchive();

    // The texts a crash report carries now describe the running session.
    RefreshCrashTexts();

    // 11. The loop.
    wnd::RunMessageLoop();

    // Shutdown.
    if (Shell().stopAmbienceLoops)
        Shell().stopAmbienceLoops();
    delete GetAppObject();
    SetAppObject(nullptr);
    SetNetApplication(nullptr);
    DeleteAllSingletons();
    wnd::CloseInstanceMutex();
    if (g_relaunch)
        RunRelaunchCommand();
    return 0;
}
