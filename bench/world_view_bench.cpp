// The world as a player sees it: the whole program (WinMain on Mesa's software rasteriser) at 1280x1024 with the
// settings a first start gets, against the demo service, in four views of the demo world: the start, the lake, the
// hill with its trees and clutter, and inside the building. The program draws through the capturing backend (OpenGL
// with every call of a capture kept), so that one cycle of the frame (from the frame hook to the next: the end of one
// frame, its present and the next one's drawing) can be issued again on its own. The rows, each a ratio within one
// run:
// - engine overhead: the frame / a replay of the same frame's device calls and nothing else; goal at most 1.15;
// - the default settings' cost: the frame / a floor frame of the same view (the replay with only the main pass's
//   draws, each mesh once, one texture on every stage: no shadow cascades, depth pass, reflection nor post pass);
//   goal at most 3 on a software rasteriser.
// Each view also prints its frames a second and the passes' shares of its replay (the replay with that pass's draws
// left out against the whole). The frame, the replay, the floor and the replays without a pass are measured in
// interleaved rounds (one of each per program frame), so that the machine's changing load falls on all of them
// alike; every one of them ends with glFinish, so each time is the work's own and not the pipeline's queue. The
// replay's picture is compared with the frame's (they must be the same).
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/login_flow.h"
#include "app/tests/program_screens.h"
#include "bench/program_run.h"
#include "bench/rate_reporter.h"
#include "game/player/player.h"
#include "platform/gfx/record/capture_backend.h"
#include "render/v3d_2d.h"
#include "render/v3d_device.h"
#include "render/v3d_texture.h"
#include "scene/v3d_scene_system.h"
#include "tools/sample_data/sample_world.h"
// Last: Xlib's macros clash with names of the other headers.
#include "app/tests/program_x.h"

namespace {

using namespace programtest;
using programrun::Seconds;

constexpr int kWidth = 1280, kHeight = 1024;
constexpr int kRunSeconds = 300;
constexpr int kRounds = 30;
constexpr double kSettleSeconds = 3.0;
constexpr int kSettleFrames = 20;
constexpr int kMaxPasses = 12;

struct View {
    const char* name;
    bool place;  // false: the demo's own start
    double x, y;
    float heading;  // tenths of a degree, 0 along +x
};

constexpr double kStartX = sample_data::kPlayerStart[0], kStartY = sample_data::kPlayerStart[1];
const View kViews[] = {
    {"start", false, 0, 0, 0},
    // On the lake's west shore, looking across it.
    {"lake", true, sample_data::kLakeCentre[0] - sample_data::kLakeRadius - 250, sample_data::kLakeCentre[1], 0},
    // On the hill's south-west slope among the forest, looking up to the top.
    {"hill", true, sample_data::kHillCentre[0] - 4500, sample_data::kHillCentre[1] - 4500, 450},
    // In the building's front room, looking at the door to the back room (the camera behind is in the room too).
    {"building", true, sample_data::kBuildingAt[0] - 800, kStartY, 1800},
};
constexpr int kViewCount = int(sizeof kViews / sizeof kViews[0]);

struct Pass {
    char label[48];
    uint32_t draws, primitives;
    double share;  // of the replay
};

struct ViewResult {
    bool ok;
    double frame;   // median seconds a frame cycle, glFinish at its end
    double replay;  // median seconds of the cycle's replay
    double floor;   // median seconds of the floor frame's replay
    int differing;  // pixels of the replay's picture that differ from the frame's
    uint32_t commands, failures;
    int passCount;
    Pass passes[kMaxPasses];
};

struct Result {
    bool ok;
    char failure[240];
    int width, height;  // the back buffer's
    ViewResult views[kViewCount];
};

// ---- The child -----------------------------------------------------------------------------------------------------

enum class Phase { kEntering, kPlace, kSettle, kCapture, kRounds, kDone };

// Each label's segments: their indices, draws and primitives, in the order they first appear; the replays without
// it measured in the rounds.
struct Group {
    std::string label;
    std::vector<size_t> segments;
    uint32_t draws = 0, primitives = 0;
    std::vector<double> without;
};

struct Child {
    StepRun run;
    int resultFd = -1;
    FILE* out = stdout;
    Phase phase = Phase::kEntering;
    int view = 0;
    int frame = 0;
    double phaseStart = 0, last = 0;
    std::vector<double> periods, replays, floors;
    std::vector<Group> groups;
    gfx::record::ReplayOptions floorOptions;
    gfx::Texture* floorTexture = nullptr;
    gfx::Surface* readBack = nullptr;
    Result result{};
};
Child g;

[[noreturn]] void Finish(const char* failure) {
    if (failure)
        std::snprintf(g.result.failure, sizeof g.result.failure, "%s", failure);
    else
        g.result.ok = true;
    gfx::record::ClearCapture();
    std::fflush(g.out);
    if (write(g.resultFd, &g.result, sizeof g.result) != ssize_t(sizeof g.result))
        std::fprintf(stderr, "the result was not sent\n");
    _exit(0);
}

double Median(std::vector<double> v) {
    if (v.empty())
        return 0;
    std::nth_element(v.begin(), v.begin() + long(v.size() / 2), v.end());
    return v[v.size() / 2];
}

// The back buffer as the device holds it now (its own device, past the capturing layer).
std::vector<uint32_t> ReadPicture() {
    std::vector<uint32_t> pixels;
    gfx::Device* d = gfx::record::CapturedInnerDevice();
    if (!d)
        return pixels;
    const int width = V3D_ScreenWidth(), height = V3D_ScreenHeight();
    if (!g.readBack && d->CreateOffscreenPlainSurface(uint32_t(width), uint32_t(height), gfx::FMT_A8R8G8B8,
                                                      gfx::POOL_SYSTEMMEM, &g.readBack) != gfx::kOk)
        return pixels;
    gfx::Surface* back = nullptr;
    if (d->GetBackBuffer(0, 0, &back) != gfx::kOk || !back)
        return pixels;
    if (d->GetRenderTargetData(back, g.readBack) == gfx::kOk) {
        gfx::LockedRect r{};
        if (g.readBack->LockRect(&r, nullptr, gfx::LOCK_READONLY) == gfx::kOk) {
            pixels.resize(size_t(width) * height);
            for (int y = 0; y < height; ++y)
                std::memcpy(&pixels[size_t(y) * width], static_cast<uint8_t*>(r.bits) + size_t(y) * uint32_t(r.pitch),
                            size_t(width) * 4);
            g.readBack->UnlockRect();
        }
    }
    back->Release();
    return pixels;
}

// Seconds of one replay with these options, glFinish included.
double TimeReplay(const gfx::record::ReplayOptions& options) {
    const double start = Seconds(CLOCK_MONOTONIC);
    gfx::record::ReplayCapture(options);
    glFinish();
    return Seconds(CLOCK_MONOTONIC) - start;
}

// What a segment of the capture draws, by its colour target: the engine's targets by name, the back buffer as the
// main pass (with the effects, the post chain's composite and the interface drawn after it there), the rest by their
// size against the screen's.
std::string Label(const gfx::record::CaptureSegment& s) {
    auto is = [&](V3DTEXTURE* t) { return t && s.target && t->surface == s.target; };
    if (is(V3D_GetShadowMap()))
        return "shadow cascades";
    if (is(V3D_GetScreenDepthTarget()))
        return "screen depth pass";
    if (is(V3D_GetScreenTarget(1)))
        return "water reflection";
    if (is(V3D_GetScreenTarget(0)))
        return "screen target A";
    if (!s.target)
        return "main pass, effects, interface";
    uint32_t w = 0, h = 0;
    if (!gfx::record::SurfaceSize(s.target, &w, &h))
        return "other target";
    const uint32_t sw = uint32_t(V3D_ScreenWidth()), sh = uint32_t(V3D_ScreenHeight());
    if (w == sw && h == sh)
        return "post pass, full size";
    if (w == sw / 2 && h == sh / 2)
        return "post pass, half size";
    if (w == sw / 4 && h == sh / 4)
        return "post pass, quarter size";
    char text[48];
    std::snprintf(text, sizeof text, "target %ux%u", w, h);
    return text;
}

std::vector<Group> Groups() {
    std::vector<Group> groups;
    const auto& segments = gfx::record::CaptureSegments();
    for (size_t i = 0; i < segments.size(); ++i) {
        const auto& s = segments[i];
        if (s.draws == 0 && s.clears == 0)
            continue;
        const std::string label = Label(s);
        auto it = std::find_if(groups.begin(), groups.end(), [&](const Group& gr) { return gr.label == label; });
        if (it == groups.end()) {
            groups.emplace_back();
            groups.back().label = label;
            it = groups.end() - 1;
        }
        it->segments.push_back(i);
        it->draws += s.draws;
        it->primitives += s.primitives;
    }
    return groups;
}

// Right after the capture: the replay's picture against the frame's, the passes, and what the floor leaves out.
void CompareReplay(ViewResult& v) {
    const std::vector<uint32_t> after = ReadPicture();
    v.commands = uint32_t(gfx::record::CapturedCommands());
    gfx::record::ReplayCapture({});
    glFinish();
    v.failures = gfx::record::ReplayFailures();
    const std::vector<uint32_t> replayed = ReadPicture();
    v.differing = -1;
    if (!after.empty() && after.size() == replayed.size()) {
        v.differing = 0;
        for (size_t i = 0; i < after.size(); ++i)
            v.differing += (after[i] | 0xFF000000u) != (replayed[i] | 0xFF000000u);
    }
    g.groups = Groups();
    g.floorOptions = {};
    g.floorOptions.onlyTexture = g.floorTexture;
    for (const Group& gr : g.groups)
        if (gr.label != "main pass, effects, interface" && gr.label != "screen target A")
            g.floorOptions.skipSegments.insert(g.floorOptions.skipSegments.end(), gr.segments.begin(),
                                               gr.segments.end());
}

// One round, in the frame hook: the program's frame just measured, then one replay, one floor and one replay without
// one of the passes (each pass in turn).
void Round(int round) {
    g.replays.push_back(TimeReplay({}));
    g.floors.push_back(TimeReplay(g.floorOptions));
    if (!g.groups.empty()) {
        Group& gr = g.groups[size_t(round) % g.groups.size()];
        gfx::record::ReplayOptions skip;
        skip.skipSegments = gr.segments;
        gr.without.push_back(TimeReplay(skip));
    }
}

void FinishView(ViewResult& v) {
    v.frame = Median(g.periods);
    v.replay = Median(g.replays);
    v.floor = Median(g.floors);
    v.passCount = 0;
    for (const Group& gr : g.groups) {
        if (v.passCount >= kMaxPasses)
            break;
        Pass& p = v.passes[v.passCount++];
        std::snprintf(p.label, sizeof p.label, "%s", gr.label.c_str());
        p.draws = gr.draws;
        p.primitives = gr.primitives;
        p.share = v.replay > 0 && !gr.without.empty() ? std::max(0.0, 1.0 - Median(gr.without) / v.replay) : 0;
    }
    v.ok = true;
}

// The one texture of the floor frame: 4 x 4 mid grey, made on the capturing device.
gfx::Texture* FloorTexture() {
    gfx::Device* device = V3D_GetDevice();
    gfx::Texture* t = nullptr;
    if (!device || device->CreateTexture(4, 4, 1, 0, gfx::FMT_A8R8G8B8, gfx::POOL_MANAGED, &t) != gfx::kOk)
        return nullptr;
    gfx::LockedRect r{};
    if (t->LockRect(0, 0, &r, 0) == gfx::kOk) {
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x) {
                const uint32_t grey = 0xFF808080u;
                std::memcpy(static_cast<uint8_t*>(r.bits) + y * r.pitch + x * 4, &grey, 4);
            }
        t->UnlockRect(0, 0);
    }
    return t;
}

void PlaceView(const View& view) {
    Player* player = Player::Instance();
    if (!view.place || !player)
        return;
    const float z = float(sample_data::GroundHeight(view.x, view.y)) + 20.0f;
    player->SetPosition(float(view.x), float(view.y), z);
    player->SetHeading(view.heading);
}

void Enter(Phase phase) {
    g.phase = phase;
    g.frame = 0;
    g.phaseStart = Seconds(CLOCK_MONOTONIC);
    g.periods.clear();
    g.replays.clear();
    g.floors.clear();
}

void OnFrame() {
    if (g.phase == Phase::kEntering) {
        g.run.Advance();
        if (g.run.closed)
            Finish(g.run.failure.empty() ? "the road ended before the world" : g.run.failure.c_str());
        return;
    }
    if (std::chrono::steady_clock::now() > g.run.deadline)
        Finish("timed out in the world");
    // Every measured cycle ends with the rasteriser's work done; the frame's own time runs from the end of the last
    // hook's replays to here.
    glFinish();
    const double now = Seconds(CLOCK_MONOTONIC);
    const double period = now - g.last;
    ++g.frame;
    ViewResult& v = g.result.views[g.view];
    const View& view = kViews[g.view];
    switch (g.phase) {
        case Phase::kPlace:
            PlaceView(view);
            Enter(Phase::kSettle);
            break;
        case Phase::kSettle:
            if (view.place && g.frame < 3)
                PlaceView(view);  // the first frames after the move may still carry the old place
            if (g.frame >= kSettleFrames && now - g.phaseStart >= kSettleSeconds) {
                gfx::record::StartCapture();
                Enter(Phase::kCapture);
            }
            break;
        case Phase::kCapture:
            gfx::record::StopCapture();
            CompareReplay(v);
            Enter(Phase::kRounds);
            break;
        case Phase::kRounds:
            // The first frame after the capture's replays is left out (it carries their aftermath).
            if (g.frame > 1) {
                g.periods.push_back(period);
                Round(g.frame);
            }
            if (int(g.periods.size()) >= kRounds) {
                FinishView(v);
                gfx::record::ClearCapture();
                if (++g.view >= kViewCount)
                    Finish(nullptr);
                Enter(Phase::kPlace);
            }
            break;
        default:
            break;
    }
    g.last = Seconds(CLOCK_MONOTONIC);
}

[[noreturn]] void RunChild(const std::string& folder, int resultFd, bool onDisplay) {
    g.resultFd = resultFd;
    g.out = programrun::QuietProgramOutput();
    // A window of the full size needs a screen as large: SDL's offscreen driver has one of 1024 x 768 only.
    setenv("SDL_VIDEODRIVER", onDisplay ? "x11" : "offscreen", 1);
    setenv("ALSOFT_DRIVERS", "null", 1);
    // Two of Mesa's render threads, as the program tests and the world frame benchmark run it (a value set outside
    // is kept).
    setenv("LP_NUM_THREADS", "2", 0);
    setenv("ZENTRIX_GFX", "capture", 1);
    g.run.deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kRunSeconds);
    g.run.steps = FromTheLoginWindow({
        {"Play", [] { return true; }, [] { Press(wnd::VK_RETURN); }},
        {"the world drawn",
         [] { return LoginFlow().gameState == kGameInWorld && Player::Instance() && Player::Instance()->model; },
         [] {
             g.floorTexture = FloorTexture();
             g.result.width = V3D_ScreenWidth();
             g.result.height = V3D_ScreenHeight();
             g.last = Seconds(CLOCK_MONOTONIC);
             Enter(Phase::kPlace);
         }},
    });
    const int result = RunWholeProgram(folder, OnFrame);
    char text[64];
    std::snprintf(text, sizeof text, "the program ended (WinMain %d)", result);
    Finish(text);
}

}  // namespace

int main(int, char**) {
    // Mesa draws the same on a virtual X display of 1280 x 1024 as offscreen, and the window gets its full size there.
    programtest::VirtualDisplay display("1280x1024x24");
    const bool onDisplay = display.Number() >= 0;
    os::TempDir dir("zx_world_view_bench");
    if (!programrun::EnterProgramFolder(dir))
        return 1;
    const std::string folder = dir.path();
    const Result r = programrun::RunForked<Result>(ZX_SCRIPTED_SERVER, nullptr, nullptr, kWidth, kHeight,
                                                   kRunSeconds + 30, [&](int fd) { RunChild(folder, fd, onDisplay); });
    if (chdir("/") != 0)
        return 1;
    if (!r.ok)
        std::printf("the run failed: %s\n", r.failure);
    std::printf("The program's window: %d x %d (%s), Mesa's render threads: %s\n\n", r.width, r.height,
                onDisplay ? "a virtual X display" : "SDL's offscreen driver",
                getenv("LP_NUM_THREADS") ? getenv("LP_NUM_THREADS") : "2");

    RatioTable table;
    for (int i = 0; i < kViewCount; ++i) {
        const ViewResult& v = r.views[i];
        if (!v.ok) {
            std::printf("%-9s not measured\n", kViews[i].name);
            continue;
        }
        std::printf(
            "%-9s %.1f frames a second: frame %.1f ms, its replay %.1f ms (%u calls, %u failed; picture %s), "
            "floor %.1f ms\n",
            kViews[i].name, v.frame > 0 ? 1.0 / v.frame : 0.0, v.frame * 1e3, v.replay * 1e3, v.commands, v.failures,
            v.differing == 0  ? "the same"
            : v.differing < 0 ? "not read"
                              : (std::to_string(v.differing) + " pixels differ").c_str(),
            v.floor * 1e3);
        for (int p = 0; p < v.passCount; ++p)
            std::printf("          %-36s %5u draws %8u primitives  %5.1f%% of the replay\n", v.passes[p].label,
                        v.passes[p].draws, v.passes[p].primitives, v.passes[p].share * 100.0);
    }
    std::printf("\n");
    for (int i = 0; i < kViewCount; ++i) {
        const ViewResult& v = r.views[i];
        const std::string name = kViews[i].name;
        table.AtMost("engine overhead, " + name + ": frame / replay of its device calls",
                     v.ok ? Ratio(v.frame, v.replay) : 0, 1.15);
        table.AtMost("default settings' cost, " + name + ": frame / floor frame", v.ok ? Ratio(v.frame, v.floor) : 0,
                     3.0);
    }
    table.Print();
    return 0;
}
