// The world's own frame, measured in the whole program as a player runs it: WinMain on SDL's offscreen video driver
// against the demo service (the built scripted_server --demo, a child process on loopback) in a fresh folder with the
// sample data archive, logged in and played through the lobby as the program tests do. Each run is a forked child, so
// every one starts from a clean process. The rows:
// - the world frame on OpenGL (Mesa) at 1280x1024 with the default settings / the same frame with only the sky and
//   the terrain drawn (no objects, actors, trees, clutter, interiors, shadows, interface or post chain): what the rest
//   of the frame adds (wall-clock time; no hard goal, a generous bound of 10);
// - the world frame's processor time on the recording device with 400 characters walking in view / with 40 (the
//   client holds 512 character slots, the demo's own take some): at most 10, the cost of a character stays flat as
//   they grow;
// - entering the world (Play to the first drawn world frame, recording device) / reading the bytes the entry opened
//   from data.yfs through the archive alone: the loading's overhead (no hard goal);
// - the heap allocations of a steady world frame (every thread, counted by this program's own malloc), goal 0; the
//   main thread's sites in the same frames, by call stack, come before the table.
// The crowd and GL runs keep the demo's rain off (its drops build up over many seconds: a later measurement would
// carry more of them); the plain run keeps it.
#include <dlfcn.h>
#include <execinfo.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <cxxabi.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "app/action_handlers.h"
#include "app/login_flow.h"
#include "app/settings.h"
#include "app/tests/demo_peer.h"
#include "app/tests/program_screens.h"
#include "bench/program_run.h"
#include "bench/rate_reporter.h"
#include "core/archive/archive.h"
#include "environment/v3d_weather.h"
#include "game/entities/game_world.h"
#include "game/player/player.h"
#include "platform/gfx/record/record_backend.h"
#include "platform/os/temp_dir.h"
#include "scene/v3d_scene.h"
#include "tools/sample_data/sample_archive.h"

// ---- Allocation hooks ----------------------------------------------------------------------------------------------
// This program's malloc family forwards to glibc's own and counts the calls while counting is on; while sampling is
// on it also keeps the call stack of each (in static storage: the hook allocates nothing).

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* block, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
void __libc_free(void* block);
}

namespace {

constexpr int kStackDepth = 14;
constexpr int kMaxSamples = 60000;

struct Sample {
    void* frames[kStackDepth];
    int depth;
};

std::atomic<bool> g_counting{false};
std::atomic<bool> g_sampling{false};
std::atomic<uint64_t> g_allocations{0};
std::atomic<uint64_t> g_mainAllocations{0};
pthread_t g_mainThread{};
Sample g_samples[kMaxSamples];
std::atomic<int> g_sampleCount{0};
std::atomic<uint64_t> g_sampledCalls{0};  // main-thread allocations while sampling, kept or not
thread_local bool t_inHook = false;

void Counted() {
    if (!g_counting.load(std::memory_order_relaxed))
        return;
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    const bool main = pthread_equal(pthread_self(), g_mainThread);
    if (main)
        g_mainAllocations.fetch_add(1, std::memory_order_relaxed);
    if (!main || !g_sampling.load(std::memory_order_relaxed) || t_inHook)
        return;
    t_inHook = true;
    g_sampledCalls.fetch_add(1, std::memory_order_relaxed);
    const int at = g_sampleCount.fetch_add(1, std::memory_order_relaxed);
    if (at < kMaxSamples)
        g_samples[at].depth = backtrace(g_samples[at].frames, kStackDepth);
    t_inHook = false;
}

}  // namespace

extern "C" {
void* malloc(size_t size) {
    Counted();
    return __libc_malloc(size);
}
void* calloc(size_t count, size_t size) {
    Counted();
    return __libc_calloc(count, size);
}
void* realloc(void* block, size_t size) {
    Counted();
    return __libc_realloc(block, size);
}
void free(void* block) {
    __libc_free(block);
}
void* memalign(size_t alignment, size_t size) {
    Counted();
    return __libc_memalign(alignment, size);
}
void* aligned_alloc(size_t alignment, size_t size) {
    Counted();
    return __libc_memalign(alignment, size);
}
int posix_memalign(void** out, size_t alignment, size_t size) {
    Counted();
    void* block = __libc_memalign(alignment, size);
    if (!block)
        return ENOMEM;
    *out = block;
    return 0;
}
}

// The archive's open of a file for reading, wrapped at link time (--wrap of its mangled name): while the entry is
// measured, the path of every file the client opens is kept, for the reference that reads the same bytes again.
#define ZX_OPEN_READ _Z11yfsOpenReadP10yfsArchivePKcS2_
#define ZX_GLUE2(a, b) a##b
#define ZX_GLUE(a, b) ZX_GLUE2(a, b)
extern "C" yfsFile* ZX_GLUE(__real_, ZX_OPEN_READ)(yfsArchive* archive, const char* path, const char* mode);

namespace {
std::mutex g_openedLock;
std::vector<std::string> g_opened;
std::atomic<bool> g_recordOpens{false};
}  // namespace

extern "C" yfsFile* ZX_GLUE(__wrap_, ZX_OPEN_READ)(yfsArchive* archive, const char* path, const char* mode) {
    if (g_recordOpens.load(std::memory_order_relaxed) && path) {
        std::lock_guard<std::mutex> lock(g_openedLock);
        g_opened.emplace_back(path);
    }
    return ZX_GLUE(__real_, ZX_OPEN_READ)(archive, path, mode);
}

namespace {

using namespace programtest;
using programrun::Seconds;

// ---- One run of the program ----------------------------------------------------------------------------------------

enum class Kind { kPlain, kCrowd, kGl };

struct RunSpec {
    const char* name;
    Kind kind;
    int crowd;       // walkers the demo adds in view
    int width, height;
    int warmFrames;  // frames in the world before measuring
    int frames;      // frames measured (each phase)
};

// What a run measured, sent back through a pipe (plain data).
struct RunResult {
    bool ok = false;
    char failure[240] = "";
    double entrySeconds = 0;      // Play to the first drawn world frame
    double entryReadSeconds = 0;  // the same files read again from the archive alone (fastest of three)
    uint64_t entryBytes = 0;
    int entryFiles = 0;
    double frameCpu = 0, frameWall = 0;          // per frame, default frame
    double bareFrameCpu = 0, bareFrameWall = 0;  // per frame, sky and terrain only
    double allocationsPerFrame = 0, mainAllocationsPerFrame = 0;
};

constexpr double kRainSeconds = 6.0;    // in the world before measuring the plain run: the demo's rain has begun
constexpr double kSettleSeconds = 2.0;  // before measuring the others
constexpr int kRunSeconds = 120;
constexpr uint16_t kCrowdFirstSlot = 100;  // the demo's --crowd walkers take slots from here

struct Child {
    RunSpec spec{};
    RunResult result;
    StepRun run;
    int resultFd = -1;
    // The frame loop's own steps once the road is done.
    enum Phase { kEntering, kWarm, kMeasure, kBareWarm, kBareMeasure, kDone } phase = kEntering;
    int frame = 0;
    double playWall = 0, worldWall = 0;
    double startCpu = 0, startWall = 0;
    uint64_t startAllocations = 0, startMain = 0;
};
Child g_child;
FILE* g_out = stdout;  // the bench's own output; the child's standard output carries the program's log

// Only the sky and the terrain: every other scene switch off (fog and a forced sky stay, as they colour those two),
// the interface hidden and the post chain and its depth passes off. Set each frame, as the settings may set them
// again.
void SkyAndTerrainOnly() {
    if (V3DSCENE* scene = TheGameWorld() ? TheGameWorld()->scene : nullptr) {
        constexpr uint32_t kKept = (1u << 0) | (1u << 1) | (1u << 2) | (1u << 18);
        V3D_SetSceneSwitches(scene, V3D_GetSceneSwitches(scene) & kKept);
    }
    g_guiVisible = 0;
    g_settingsWordA &= ~uint32_t(kWordA_Glare | kWordA_Fog);
}

// The sites of the sampled allocations, most frequent first: each stack without the hook's own frames.
void PrintAllocationSites() {
    const int count = std::min(g_sampleCount.load(), kMaxSamples);
    std::map<std::vector<void*>, int> sites;
    for (int i = 0; i < count; ++i) {
        const Sample& s = g_samples[i];
        // Frame 0 is the hook, 1 the malloc entry point.
        sites[std::vector<void*>(s.frames + std::min(2, s.depth), s.frames + s.depth)]++;
    }
    std::vector<std::pair<int, std::vector<void*>>> ranked;
    for (auto& [stack, n] : sites)
        ranked.emplace_back(n, stack);
    std::sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    // When the store filled up, the samples are the first of the frames: each stands for calls / count calls.
    const int frames = std::max(1, g_child.spec.frames);
    const double perSample = count ? double(g_sampledCalls.load()) / count / frames : 0.0;
    std::fprintf(g_out, "\nHeap allocations of the main thread in %d world frames, %d of %llu kept, by call stack:\n",
                 frames, count, static_cast<unsigned long long>(g_sampledCalls.load()));
    for (size_t r = 0; r < ranked.size() && r < 25; ++r) {
        const auto& [n, stack] = ranked[r];
        std::fprintf(g_out, "  %5.1f per frame:\n", n * perSample);
        char** names = backtrace_symbols(stack.data(), int(stack.size()));
        int shown = 0;
        for (size_t f = 0; f < stack.size() && shown < 7; ++f) {
            std::string text = names ? names[f] : "?";
            // "file(mangled+0x12) [address]": the demangled name where there is one.
            const size_t open = text.find('('), plus = text.find('+', open == std::string::npos ? 0 : open);
            if (open != std::string::npos && plus != std::string::npos && plus > open + 1) {
                const std::string mangled = text.substr(open + 1, plus - open - 1);
                int status = 0;
                char* plain = abi::__cxa_demangle(mangled.c_str(), nullptr, nullptr, &status);
                if (status == 0 && plain)
                    text = plain;
                std::free(plain);
            }
            // The allocator's own layers say nothing of the site.
            if (text.find("operator new") != std::string::npos || text.find("allocat") != std::string::npos)
                continue;
            if (text.size() > 150)
                text = text.substr(0, 147) + "...";
            std::fprintf(g_out, "      %s\n", text.c_str());
            ++shown;
        }
        std::free(names);
    }
    std::fflush(g_out);
}

// The files the entry opened, read again through the archive alone: the fastest of three passes.
void ReadEntryFilesAgain(RunResult* r) {
    std::vector<std::string> files;
    {
        std::lock_guard<std::mutex> lock(g_openedLock);
        files = g_opened;
    }
    int error = 0;
    yfsArchive* archive = yfsOpenArchive("data.yfs", kYfsOpenMustExist | kYfsOpenReadOnly, &error, nullptr);
    if (!archive)
        return;
    std::vector<uint8_t> buffer;
    double best = 0;
    for (int pass = 0; pass < 3; ++pass) {
        uint64_t bytes = 0;
        const double start = Seconds(CLOCK_MONOTONIC);
        for (const std::string& path : files) {
            yfsFile* file = yfsOpenRead(archive, path.c_str(), "rb");
            if (!file)
                continue;
            buffer.resize(std::max<size_t>(buffer.size(), yfsGetSize(file)));
            bytes += yfsRead(file, buffer.data(), 1, yfsGetSize(file));
            yfsClose(file);
        }
        const double spent = Seconds(CLOCK_MONOTONIC) - start;
        best = pass == 0 ? spent : std::min(best, spent);
        r->entryBytes = bytes;
    }
    yfsCloseArchive(archive);
    r->entryReadSeconds = best;
    r->entryFiles = int(files.size());
}

[[noreturn]] void Finish(const char* failure) {
    Child& c = g_child;
    g_counting = false;
    g_sampling = false;
    if (failure) {
        std::snprintf(c.result.failure, sizeof c.result.failure, "%s", failure);
    } else {
        c.result.ok = true;
        if (c.spec.kind == Kind::kPlain) {
            PrintAllocationSites();
            ReadEntryFilesAgain(&c.result);
        }
    }
    std::fflush(g_out);
    if (write(c.resultFd, &c.result, sizeof c.result) != ssize_t(sizeof c.result))
        std::fprintf(stderr, "%s: the result was not sent\n", c.spec.name);
    _exit(0);
}

// Each measured frame's processor and wall seconds (static: timing allocates nothing).
constexpr int kMaxFrames = 100000;
double g_frameCpu[kMaxFrames], g_frameWall[kMaxFrames];

void StartClocks() {
    Child& c = g_child;
    c.frame = 0;
    c.startCpu = Seconds(CLOCK_PROCESS_CPUTIME_ID);
    c.startWall = Seconds(CLOCK_MONOTONIC);
    c.startAllocations = g_allocations.load();
    c.startMain = g_mainAllocations.load();
}

// The frame just ended (c.frame of them so far): its times from the previous one's end.
void Tick() {
    Child& c = g_child;
    const double cpu = Seconds(CLOCK_PROCESS_CPUTIME_ID), wall = Seconds(CLOCK_MONOTONIC);
    if (c.frame >= 1 && c.frame <= kMaxFrames) {
        g_frameCpu[c.frame - 1] = cpu - c.startCpu;
        g_frameWall[c.frame - 1] = wall - c.startWall;
    }
    c.startCpu = cpu;
    c.startWall = wall;
}

// The median frame's processor and wall seconds since StartClocks: a frame that the busy machine stretched (another
// program on the core, a lightning flash) moves it less than the mean.
void ReadClocks(double* cpu, double* wall) {
    const int n = std::min(g_child.frame, kMaxFrames);
    if (n <= 0)
        return;
    std::nth_element(g_frameCpu, g_frameCpu + n / 2, g_frameCpu + n);
    std::nth_element(g_frameWall, g_frameWall + n / 2, g_frameWall + n);
    *cpu = g_frameCpu[n / 2];
    *wall = g_frameWall[n / 2];
}

// The crowd and GL runs keep the demo's rain off (set each frame, as the demo's weather message comes a few seconds
// in): its drops build up over many seconds, and a run measured later would carry more of them. The plain run keeps
// the rain, the world as the demo serves it, for its allocations.
void KeepWeatherClear() {
    GameWorld* world = TheGameWorld();
    if (g_child.spec.kind != Kind::kPlain && world && world->scene && world->scene->weather)
        V3D_SetWeatherKind(world->scene->weather, 0);
}

bool CrowdPresent() {
    GameWorld* world = TheGameWorld();
    return g_child.spec.crowd == 0 ||
           (world && world->FindCharacterBySlot(kCrowdFirstSlot + g_child.spec.crowd - 1) != nullptr);
}

// Once per frame, after the world and the interface were drawn.
void OnFrame() {
    Child& c = g_child;
    if (c.phase == Child::kEntering) {
        // The recording device keeps no log of calls nor their data, as the other benchmarks on it run.
        if (c.spec.kind != Kind::kGl) {
            gfx::record::GetMachine().keepDrawData = false;
            gfx::record::GetMachine().keepLog = false;
        }
        c.run.Advance();
        if (c.run.closed)
            Finish(c.run.failure.empty() ? "the road ended before the world" : c.run.failure.c_str());
        return;
    }
    if (std::chrono::steady_clock::now() > c.run.deadline)
        Finish("timed out in the world");
    ++c.frame;
    if (c.phase == Child::kMeasure || c.phase == Child::kBareMeasure)
        Tick();
    KeepWeatherClear();
    switch (c.phase) {
    case Child::kWarm:
        // A few seconds in the world first: the demo's rain has begun (plain run) and the characters settled.
        if (c.frame >= c.spec.warmFrames &&
            Seconds(CLOCK_MONOTONIC) - c.worldWall >= (c.spec.kind == Kind::kPlain ? kRainSeconds : kSettleSeconds) &&
            CrowdPresent()) {
            c.phase = Child::kMeasure;
            StartClocks();
            g_counting = c.spec.kind == Kind::kPlain;
            // The sites are sampled in the frames the count comes from.
            g_sampling = c.spec.kind == Kind::kPlain;
        }
        break;
    case Child::kMeasure:
        if (c.frame < c.spec.frames)
            break;
        ReadClocks(&c.result.frameCpu, &c.result.frameWall);
        c.result.allocationsPerFrame = double(g_allocations.load() - c.startAllocations) / c.frame;
        c.result.mainAllocationsPerFrame = double(g_mainAllocations.load() - c.startMain) / c.frame;
        if (c.spec.kind == Kind::kGl) {
            c.phase = Child::kBareWarm;
            c.frame = 0;
            SkyAndTerrainOnly();
        } else {
            Finish(nullptr);
        }
        break;
    case Child::kBareWarm:
        SkyAndTerrainOnly();
        if (c.frame >= 5) {
            c.phase = Child::kBareMeasure;
            StartClocks();
        }
        break;
    case Child::kBareMeasure:
        SkyAndTerrainOnly();
        if (c.frame >= c.spec.frames) {
            ReadClocks(&c.result.bareFrameCpu, &c.result.bareFrameWall);
            Finish(nullptr);
        }
        break;
    default:
        break;
    }
}

// The forked child: the whole program on the recording device or OpenGL, from the login window into the world.
[[noreturn]] void RunChild(const RunSpec& spec, const std::string& folder, int resultFd) {
    Child& c = g_child;
    c.spec = spec;
    c.resultFd = resultFd;
    g_mainThread = pthread_self();
    // The program logs to its standard output: away from the bench's.
    g_out = programrun::QuietProgramOutput();
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("ALSOFT_DRIVERS", "null", 1);
    // Two of Mesa's render threads per program, as the program tests run it (a value set outside is kept).
    setenv("LP_NUM_THREADS", "2", 0);
    spec.kind == Kind::kGl ? unsetenv("ZENTRIX_GFX") : setenv("ZENTRIX_GFX", "record", 1);
    c.run.deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kRunSeconds);
    c.run.steps = FromTheLoginWindow({
        {"Play",
         [] { return true; },
         [] {
             g_child.playWall = Seconds(CLOCK_MONOTONIC);
             g_recordOpens = true;
             Press(wnd::VK_RETURN);
         }},
        {"the world drawn",
         [] {
             return LoginFlow().gameState == kGameInWorld && Player::Instance() && Player::Instance()->model;
         },
         [] {
             g_recordOpens = false;
             g_child.worldWall = Seconds(CLOCK_MONOTONIC);
             g_child.result.entrySeconds = g_child.worldWall - g_child.playWall;
             g_child.phase = Child::kWarm;
             g_child.frame = 0;
         }},
    });
    const int result = RunWholeProgram(folder, OnFrame);
    char text[64];
    std::snprintf(text, sizeof text, "the program ended (WinMain %d)", result);
    Finish(text);
}

// One run: the demo started with its crowd, the program forked, its result read back.
RunResult Run(const RunSpec& spec, const std::string& folder) {
    const std::string crowd = std::to_string(spec.crowd);
    return programrun::RunForked<RunResult>(ZX_SCRIPTED_SERVER, "--crowd", crowd.c_str(), spec.width, spec.height,
                                            kRunSeconds + 30, [&](int fd) { RunChild(spec, folder, fd); });
}

void Describe(const RunSpec& spec, const RunResult& r) {
    if (!r.ok) {
        std::printf("%-10s failed: %s\n", spec.name, r.failure);
        return;
    }
    std::printf("%-10s median frame %.3f ms processor, %.3f ms wall", spec.name, r.frameCpu * 1e3, r.frameWall * 1e3);
    if (spec.kind == Kind::kGl)
        std::printf("; sky and terrain only %.3f ms processor, %.3f ms wall", r.bareFrameCpu * 1e3,
                    r.bareFrameWall * 1e3);
    if (spec.kind == Kind::kPlain)
        std::printf("; entry %.3f s, its %d files (%.1f MB) read again in %.3f s; %.1f allocations per frame "
                    "(%.1f on the main thread)",
                    r.entrySeconds, r.entryFiles, double(r.entryBytes) / 1e6, r.entryReadSeconds,
                    r.allocationsPerFrame, r.mainAllocationsPerFrame);
    std::printf("\n");
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    // Words name the only runs to make ("plain", "crowd 40", ...: for looking into one); flags (those of Google
    // Benchmark that scripts/bench.sh may pass) are not this program's.
    std::vector<std::string> only;
    for (int i = 1; i < argc; ++i)
        if (argv[i][0] != '-')
            only.emplace_back(argv[i]);
    auto wanted = [&](const RunSpec& spec) {
        return only.empty() || std::find(only.begin(), only.end(), spec.name) != only.end();
    };
    // The unwinder loads itself on its first use; that happens here, not inside the hook.
    void* warm[4];
    backtrace(warm, 4);
    os::TempDir dir("zx_world_frame_bench");
    if (!programrun::EnterProgramFolder(dir))
        return 1;
    const RunSpec plain{"plain", Kind::kPlain, 0, 640, 480, 60, 120};
    const RunSpec crowd50{"crowd 40", Kind::kCrowd, 40, 640, 480, 60, 200};
    const RunSpec crowd500{"crowd 400", Kind::kCrowd, 400, 640, 480, 60, 200};
    const RunSpec gl{"gl", Kind::kGl, 0, 1280, 1024, 20, 20};
    // WORLD_FRAME_BENCH_FRAMES=n measures n frames a phase instead (a long run for a profiler).
    const char* frames = std::getenv("WORLD_FRAME_BENCH_FRAMES");
    auto run = [&](RunSpec spec) {
        if (!wanted(spec))
            return RunResult();
        if (frames && std::atoi(frames) > 0)
            spec.frames = std::min(std::atoi(frames), 100000);
        const RunResult r = Run(spec, dir.path());
        Describe(spec, r);
        return r;
    };
    const RunResult p = run(plain), c50 = run(crowd50), c500 = run(crowd500), g = run(gl);
    // Back out of the folder before it goes.
    if (chdir("/") != 0)
        return 1;

    RatioTable table;
    table.AtMost("world frame on GL 1280x1024 default / sky and terrain only (wall)",
                 g.ok ? Ratio(g.frameWall, g.bareFrameWall) : 0, 10.0);
    table.AtMost("world frame processor time, 400 characters walking / 40",
                 c50.ok && c500.ok ? Ratio(c500.frameCpu, c50.frameCpu) : 0, 10.0);
    table.Add("entering the world / reading its files from data.yfs",
              p.ok ? Ratio(p.entrySeconds, p.entryReadSeconds) : 0);
    // The goal is none at all: the steady frame allocates nothing (sites that show up are printed above the table;
    // a chat line the demo sends in the measured frames is new data and lands in the chat window's lines).
    table.CountAtMost("heap allocations per steady world frame, all threads", p.ok, p.allocationsPerFrame, 0.0);
    table.Print();
    return 0;
}
