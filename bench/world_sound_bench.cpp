// World sound per frame: SoundMgr::Update with 2,000 outdoor regions and 5,000 emitters while the listener walks
// (the current region kept or found again through the region tree, emitters found through the emitter tree),
// against the same point tests made by a linear scan of every region and emitter. Goal: at most 0.1 of the scan.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/rate_reporter.h"
#include "core/file_layer.h"
#include "core/quadtree.h"
#include "platform/audio/audio.h"
#include "platform/os/temp_dir.h"
#include "sound/sound.h"
#include "sound/sound_mgr.h"
#include "sound/sound_program.h"
#include "sound/world_sounds.h"
#include "tools/sound_program_writer.h"

namespace {

constexpr int kGrid = 45;  // 45 x 45 = 2,025 cells; the first 2,000 get a region
constexpr int kRegions = 2000;
constexpr int kEmitters = 5000;
constexpr double kCell = 2000.0;  // cm per region cell
constexpr float kRange = 600.0f;  // the emitters' program range

struct World {
    os::TempDir dir{"zx_world_sound_bench"};
    SoundWorldTable table{};
    std::vector<SoundRegion*> regions;
    std::vector<SoundEmitter*> emitters;
    bool ok = false;
};

World* g_world = nullptr;

// A pentagon in each cell; the emitters on a jittered lattice over the same ground.
World* Build() {
    if (g_world)
        return g_world;
    auto* w = new World;
    V3D_QuadTreeSystemInit();
    // OpenAL Soft on its null output: the backend the program runs on. The recording backend logs every call as
    // text (a listener move formats nine floats each frame), a cost the program never has.
    setenv("ALSOFT_DRIVERS", "null", 0);
    audio::SelectBackend("openal");
    VF_PushPath((w->dir.path() + "/").c_str(), nullptr);
    Sound_SetPath(w->dir.path().c_str());
    w->dir.Write("sounds.kxm", "");
    const std::string loop = sound_tools::Code().Op(4).I(1000).I(1000).Op(5).I(0).bytes();
    w->dir.Write("sounds/sonmarch._ar",
                 sound_tools::Archive({{"hum", sound_tools::Program({{"x"}, loop, kRange, {}})},
                                       {"theme", sound_tools::Program({{"x"}, loop, 2000.0f, {}})}}));
    SoundMgr::FillWorldSoundEntries(&w->table);
    SoundMgr::SetWorldTable(&w->table);
    char error[256];
    w->ok = SoundMgr::Init(error, sizeof error, nullptr) != nullptr;
    for (int i = 0; i < kRegions; ++i) {
        const double x0 = (i % kGrid) * kCell, y0 = (i / kGrid) * kCell;
        const double pts[] = {x0, y0,        x0 + kCell, y0, x0 + kCell, y0 + kCell, x0 + 0.5 * kCell, y0 + 1.3 * kCell,
                              x0, y0 + kCell};
        if (SoundRegion* r = SoundMgr::AddPolygonRegion("theme", "theme", 1.0f, 5, pts, 100, 900, 200, 0, -1))
            w->regions.push_back(r);
    }
    for (int i = 0; i < kEmitters; ++i) {
        const float at[3] = {float((i % 71) * 1270.0 + (i * 37) % 300), float((i / 71) * 1270.0 + (i * 53) % 300), 0};
        if (SoundEmitter* e = SoundMgr::CreateEmitter("hum", at, 0, 0))
            w->emitters.push_back(e);
    }
    g_world = w;
    return w;
}

// The listener's walk: a slow circle over the middle of the ground.
void Walk(int64_t step, double* p) {
    const double a = double(step) * 0.002;
    p[0] = 45000 + 30000 * std::cos(a);
    p[1] = 45000 + 30000 * std::sin(a);
    p[2] = 0;
}

void BM_Update(benchmark::State& state) {
    World* w = Build();
    if (!w->ok) {
        state.SkipWithError("sound manager did not start");
        return;
    }
    const float zero[3] = {}, forward[3] = {1, 0, 0}, up[3] = {0, 0, 1};
    int64_t step = 0;
    for (auto _ : state) {
        double p[3];
        Walk(step++, p);
        SoundMgr::SetListener(p, zero, forward, up);
        SoundMgr::Update(1.0f / 60.0f);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_LinearScan(benchmark::State& state) {
    World* w = Build();
    int64_t step = 0;
    for (auto _ : state) {
        double p[3];
        Walk(step++, p);
        SoundRegion* found = nullptr;
        for (SoundRegion* r : w->regions)
            if (SoundMgr::IsInsideRegion(r, p))
                found = r;
        int near = 0;
        for (const SoundEmitter* e : w->emitters) {
            const double dx = e->position[0] - p[0], dy = e->position[1] - p[1], dz = e->position[2] - p[2];
            near += dx * dx + dy * dy + dz * dz < double(kRange) * kRange;
        }
        benchmark::DoNotOptimize(found);
        benchmark::DoNotOptimize(near);
    }
    state.SetItemsProcessed(state.iterations());
}

}  // namespace

BENCHMARK(BM_Update)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LinearScan)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
    const int result = RunBenchmarksWithRatios(argc, argv, [](const RateReporter& reporter, RatioTable& table) {
        table.AtMost("world sound update with 2,000 regions and 5,000 emitters / linear scan (processor time)",
                     Ratio(reporter.CpuTime("BM_Update"), reporter.CpuTime("BM_LinearScan")), 0.1);
    });
    if (g_world) {
        SoundMgr::Shutdown();
        SoundMgr::SetWorldTable(nullptr);
        VF_PopPath();
        delete g_world;
        g_world = nullptr;
    }
    return result;
}
