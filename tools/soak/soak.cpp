// The soak run (scripts/soak.sh, docs/soak.md): the optimised client on SDL's offscreen video driver (OpenGL on Mesa)
// against the demo service with its crowd, logged in and played as a player does, walking a loop in the world for a
// long while. Each minute it samples the process's resident memory and open files, the OpenGL backend's live objects,
// the renderer's textures and the scene's and the world's object counts, and counts the errors logged (GL errors, log
// lines that say "error"). It fails when any figure grows past its level of the first five minutes by more than 5%,
// or when any error is logged. Usage: zx_soak [--minutes N] [--crowd N]; exit code 0 when the run held.
#include <dirent.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "app/login_flow.h"
#include "app/tests/demo_peer.h"
#include "app/tests/program_screens.h"
#include "core/list.h"
#include "game/entities/game_world.h"
#include "game/player/player.h"
#include "platform/gfx/gl/gl_backend.h"
#include "platform/os/temp_dir.h"
#include "render/v3d_texture.h"
#include "scene/v3d_scene.h"
#include "tools/sample_data/sample_archive.h"

using namespace programtest;

namespace {

// The figures of one sample, by name; the first five minutes' highest value of each is its level.
constexpr const char* kFigures[] = {"resident KiB",  "open files",    "GL objects", "textures",
                                    "scene objects", "world objects", "characters"};
constexpr int kFigureCount = int(sizeof kFigures / sizeof kFigures[0]);
constexpr int kLevelMinutes = 5;
constexpr double kAllowedGrowth = 1.05;

struct Sample {
    int minute = 0;
    long long values[kFigureCount] = {};
    long long errors = 0;  // errors logged since the start
};

struct Child {
    int minutes = 30;
    StepRun run;
    bool inWorld = false;
    double worldSince = 0;  // seconds of the monotonic clock when the world was first drawn
    double nextSample = 0;
    double walkPhase = 0;
    bool turning = false;
    std::vector<Sample> samples;
    size_t logRead = 0;  // bytes of Logs/debug.txt already looked at
    long long logErrors = 0;
    FILE* out = stderr;
};
Child g_child;

double Now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

long long ResidentKiB() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atoll(line.c_str() + 6);
    return -1;
}

long long OpenFiles() {
    DIR* d = opendir("/proc/self/fd");
    if (!d)
        return -1;
    long long n = 0;
    while (dirent* e = readdir(d))
        n += e->d_name[0] != '.';
    closedir(d);
    return n - 1;  // the listing's own descriptor
}

long long SceneObjects(V3DSCENE* scene) {
    long long n = 0;
    for (int i = 0; scene && i < V3D_SCENELIST_COUNT; ++i)
        n += scene->lists[i] ? scene->lists[i]->count : 0;
    return n;
}

// Lines of the client's log written since the last look that say "error" in any case.
void CountLoggedErrors() {
    Child& c = g_child;
    std::ifstream log("Logs/debug.txt", std::ios::binary);
    log.seekg(std::streamoff(c.logRead));
    std::string line;
    while (std::getline(log, line)) {
        if (log.eof())
            break;  // a line still being written: read it whole next time
        c.logRead += line.size() + 1;
        std::string lower = line;
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](unsigned char ch) { return char(std::tolower(ch)); });
        if (lower.find("error") != std::string::npos) {
            ++c.logErrors;
            std::fprintf(c.out, "soak: logged: %s\n", line.c_str());
        }
    }
}

void TakeSample(int minute) {
    Child& c = g_child;
    GameWorld* world = TheGameWorld();
    CountLoggedErrors();
    Sample s;
    s.minute = minute;
    const long long values[kFigureCount] = {ResidentKiB(),
                                            OpenFiles(),
                                            gfx::gl::LiveObjectCount(),
                                            V3D_GetTextureCount(),
                                            SceneObjects(world ? world->scene : nullptr),
                                            world ? (long long)world->objects.Count() : -1,
                                            world ? (long long)world->characters.Count() : -1};
    std::copy(std::begin(values), std::end(values), s.values);
    s.errors = c.logErrors + gfx::gl::GetMessageCounts().errors;
    c.samples.push_back(s);
    std::fprintf(c.out, "soak: minute %3d", minute);
    for (int i = 0; i < kFigureCount; ++i)
        std::fprintf(c.out, "  %s %lld", kFigures[i], s.values[i]);
    std::fprintf(c.out, "  errors %lld\n", s.errors);
    std::fflush(c.out);
}

// The verdict over the samples: each figure's level is its highest value in the first five minutes; a later value
// more than 5% above it (and by at least one) fails, as does any error.
int Verdict() {
    Child& c = g_child;
    long long level[kFigureCount] = {}, peak[kFigureCount] = {};
    for (const Sample& s : c.samples)
        for (int i = 0; i < kFigureCount; ++i) {
            if (s.minute <= kLevelMinutes)
                level[i] = std::max(level[i], s.values[i]);
            peak[i] = std::max(peak[i], s.values[i]);
        }
    int failures = 0;
    std::fprintf(c.out, "soak: %-14s %12s %12s %12s\n", "figure", "level (1-5)", "highest", "allowed");
    for (int i = 0; i < kFigureCount; ++i) {
        const long long allowed = std::max(level[i] + 1, (long long)std::ceil(double(level[i]) * kAllowedGrowth));
        const bool held = peak[i] <= allowed;
        failures += !held;
        std::fprintf(c.out, "soak: %-14s %12lld %12lld %12lld%s\n", kFigures[i], level[i], peak[i], allowed,
                     held ? "" : "  GREW");
    }
    const long long errors = c.samples.empty() ? 0 : c.samples.back().errors;
    std::fprintf(c.out, "soak: errors logged %lld\n", errors);
    if (c.samples.size() < size_t(c.minutes)) {
        std::fprintf(c.out, "soak: only %zu of %d samples\n", c.samples.size(), c.minutes);
        ++failures;
    }
    const bool ok = failures == 0 && errors == 0;
    std::fprintf(c.out, "soak: %s\n", ok ? "held" : "FAILED");
    std::fflush(c.out);
    return ok ? 0 : 1;
}

// The loop walked in the world: forward all the time, turning right for half a second every four seconds.
void Walk(double now) {
    Child& c = g_child;
    const double t = now - c.walkPhase;
    const bool turn = std::fmod(t, 4.0) < 0.5;
    if (turn != c.turning) {
        wnd::SendKeyInput(wnd::MainWindow().window, wnd::VK_RIGHT, turn);
        c.turning = turn;
    }
}

void OnFrame() {
    Child& c = g_child;
    if (!c.inWorld) {
        c.run.Advance();
        if (c.run.closed) {
            std::fprintf(c.out, "soak: the road ended before the world: %s\n", c.run.failure.c_str());
            std::fflush(c.out);
            _exit(2);
        }
        return;
    }
    const double now = Now();
    Walk(now);
    if (now < c.nextSample)
        return;
    const int minute = int(std::lround((now - c.worldSince) / 60.0));
    TakeSample(minute);
    c.nextSample += 60.0;
    if (minute >= c.minutes) {
        wnd::SendKeyInput(wnd::MainWindow().window, 'W', false);
        _exit(Verdict());
    }
}

[[noreturn]] void RunChild(const std::string& folder) {
    Child& c = g_child;
    // The program logs to its standard output: the soak's lines go to a copy of it, the program's to nowhere.
    std::fflush(stdout);
    const int out = dup(STDOUT_FILENO);
    if (out >= 0)
        c.out = fdopen(out, "w");
    if (!c.out)
        c.out = stderr;
    if (!std::freopen("/dev/null", "w", stdout))
        std::fprintf(c.out, "soak: the program's log stays on standard output\n");
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("ALSOFT_DRIVERS", "null", 0);
    setenv("LP_NUM_THREADS", "2", 0);
    c.run.deadline = std::chrono::steady_clock::now() + std::chrono::minutes(10);
    c.run.steps = FromTheLoginWindow({
        {"Play", [] { return true; }, [] { Press(wnd::VK_RETURN); }},
        {"the world drawn",
         [] { return LoginFlow().gameState == kGameInWorld && Player::Instance() && Player::Instance()->model; },
         [] {
             Child& child = g_child;
             child.inWorld = true;
             child.worldSince = child.walkPhase = Now();
             child.nextSample = child.worldSince + 60.0;
             wnd::SendKeyInput(wnd::MainWindow().window, 'W', true);
             std::fprintf(child.out, "soak: in the world, walking\n");
             std::fflush(child.out);
         }},
    });
    const int result = RunWholeProgram(folder, OnFrame);
    std::fprintf(c.out, "soak: the program ended (WinMain %d) before the run did\n", result);
    std::fflush(c.out);
    _exit(3);
}

bool WriteSettings(unsigned port) {
    mkdir("Settings", 0755);
    std::ofstream game("Settings/Zentrix.ini", std::ios::binary | std::ios::trunc);
    game << "[GAME]\r\nLOGLEVEL=2\r\n[LOGIN]\r\nSERVER=127.0.0.1\r\nPORT=" << port << "\r\n";
    std::ofstream video("Settings/video.ini", std::ios::binary | std::ios::trunc);
    video << "RESOLUTION=800x600\r\n";
    return bool(game.flush()) && bool(video.flush());
}

}  // namespace

int main(int argc, char** argv) {
    int crowd = 400;
    for (int i = 1; i + 1 < argc; i += 2) {
        const long value = std::strtol(argv[i + 1], nullptr, 10);
        if (std::strcmp(argv[i], "--minutes") == 0 && value >= kLevelMinutes + 1 && value <= 24 * 60)
            g_child.minutes = int(value);
        else if (std::strcmp(argv[i], "--crowd") == 0 && value >= 0 && value <= 400)
            crowd = int(value);
        else {
            std::fprintf(stderr, "usage: zx_soak [--minutes %d..1440] [--crowd 0..400]\n", kLevelMinutes + 1);
            return 2;
        }
    }
    os::TempDir dir("zx_soak");
    if (dir.path().empty() || chdir(dir.path().c_str()) != 0) {
        std::fprintf(stderr, "soak: no folder to run in\n");
        return 2;
    }
    for (const char* sub : {"run", "config", "data"}) {
        mkdir(sub, 0700);
        const char* variable = sub[0] == 'r' ? "XDG_RUNTIME_DIR" : sub[0] == 'c' ? "XDG_CONFIG_HOME" : "XDG_DATA_HOME";
        setenv(variable, (dir.path() + "/" + sub).c_str(), 1);
    }
    if (!sample_data::WriteSampleArchive(sample_data::SourceFilesFolder(), "data.yfs", {}, true) ||
        !sample_data::WriteSkinLayout(".")) {
        std::fprintf(stderr, "soak: the sample archive was not written\n");
        return 2;
    }
    DemoPeer peer;
    const std::string crowdText = std::to_string(crowd);
    if (!peer.Start(ZX_SCRIPTED_SERVER, "--crowd", crowdText.c_str()) || !WriteSettings(peer.loginPort)) {
        std::fprintf(stderr, "soak: the demo service did not start\n");
        return 2;
    }
    std::printf("soak: %d minutes against the demo with %d walkers (login port %u)\n", g_child.minutes, crowd,
                peer.loginPort);
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0)
        RunChild(dir.path());
    // The demo's output is drained while the child runs, so that it never waits on a full pipe; the child gets its
    // minutes and ten more for the road into the world, then it is ended.
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(g_child.minutes + 10);
    int status = 0;
    bool ended = false;
    while (pid > 0 && !ended && std::chrono::steady_clock::now() < until) {
        peer.output.Read(100);
        peer.output.lines.clear();
        ended = waitpid(pid, &status, WNOHANG) == pid;
    }
    if (pid > 0 && !ended) {
        std::fprintf(stderr, "soak: the program ran past its time and is ended\n");
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    peer.Stop();
    if (chdir("/") != 0)
        return 2;
    if (!ended || !WIFEXITED(status)) {
        std::fprintf(stderr, "soak: the program crashed or hung (status %d)\n", status);
        return 1;
    }
    return WEXITSTATUS(status);
}
