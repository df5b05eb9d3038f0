// The actors' animation step: 200 actors over a 30-node skeleton, each playing an idle with a reload over half of
// them and a flinch over a quarter, stepped as the per-frame update does (primary frame advance, secondary and
// overlay updates, evaluate, apply), against the same trees driven by a plain loop that advances the three frame
// timers itself and calls V3D_EvaluateAnimNode and V3D_ApplyAnimTree. The ratio is printed after the run.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "bench/actor_rig.h"
#include "bench/rate_reporter.h"
#include "core/file_layer.h"
#include "game/entities/actor.h"
#include "game/entities/actor_links.h"
#include "models/anim/v3d_anim.h"
#include "models/anim/v3d_anim_tree.h"

namespace {

constexpr int kActors = 200;
constexpr float kDt = 1.0f / 60.0f;

struct Bench {
    actorrig::Rig rig;
    std::vector<std::unique_ptr<Actor>> actors;

    bool Setup() {
        if (!rig.Load())
            return false;
        for (int i = 0; i < kActors; ++i) {
            auto actor = std::make_unique<Actor>(UID{uint32_t(i + 1), 0x20000000u}, kEntityCharacter, true);
            actor->Initialize(int16_t(i), "bench", nullptr, "wolf", 1, &rig.record);
            actor->BuildAnimationTree(rig.set.get());
            actor->inView = 1;
            if (!actor->animationTree || !actor->LoadPrimaryAnimation("ubpi1", 0))
                return false;
            actor->animationFlags = kAnimIdle;
            actor->primaryFrame = float(i % 29);
            if (i % 2 == 0 && !actor->LoadSecondaryAnimation("uareload", true, false))
                return false;
            if (i % 4 == 0 && !actor->PlayOverlayAnimation("uhflinch", 5.0f, 0.7f, 0.1f, 1e9f, 0.1f))
                return false;
            actors.push_back(std::move(actor));
        }
        return true;
    }
    ~Bench() { actors.clear(); }
};

Bench* g_bench = nullptr;

void ActorsStep(benchmark::State& state) {
    for (auto _ : state) {
        for (auto& owned : g_bench->actors) {
            Actor* a = owned.get();
            a->AdvancePrimaryFrame(kDt);
            V3D_SetTimerTarget(a->primaryWeight, a->primaryFrame);
            a->UpdateSecondaryAnimation(kDt);
            a->UpdateOverlayAnimation(kDt);
            V3D_UpdateAnimTree(a->animationTree, 0, kDt);
            V3D_ApplyAnimTree(a->animationTree, a->model->model);
            // The reloads start again as they end, so the mix of work stays the same.
            if ((a->uid.low % 2) == 1 && !a->secondaryClip->clip)
                a->LoadSecondaryAnimation("uareload", true, false);
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kActors);
}

// The same trees, their frame timers advanced by hand.
void TreesPlainLoop(benchmark::State& state) {
    auto advance = [](V3DTIMERNODE* timer, float period) {
        if (timer)
            timer->value = std::fmod(timer->value + 30.0f * kDt, period);
    };
    for (auto _ : state) {
        for (auto& owned : g_bench->actors) {
            Actor* a = owned.get();
            advance(a->primaryWeight, 30.0f);
            advance(a->secondaryWeight, 30.0f);
            V3D_EvaluateAnimNode(a->animationTree->top, a->animationTree->boneMasks[0], kDt);
            V3D_ApplyAnimTree(a->animationTree, a->model->model);
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kActors);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    VF_Init();
    V3D_SetAnimDetail(0);
    V3D_AnimMaskSystemInit();
    static double gameTime = 0;
    ActorLink().gameTime = [] { return gameTime; };
    int status = 0;
    {
        Bench bench;
        g_bench = &bench;
        if (!bench.Setup()) {
            std::fprintf(stderr, "actor_bench: the model, clips or actors could not be made\n");
            status = 1;
        } else {
            benchmark::RegisterBenchmark("Actors/Step", ActorsStep)->Unit(benchmark::kMicrosecond);
            benchmark::RegisterBenchmark("Actors/PlainLoop", TreesPlainLoop)->Unit(benchmark::kMicrosecond);
            RateReporter reporter;
            benchmark::RunSpecifiedBenchmarks(&reporter);
            const double actors = reporter.Rate("Actors/Step"), plain = reporter.Rate("Actors/PlainLoop");
            RatioTable().AtMost("actor animation step / plain tree loop (time)", Ratio(plain, actors), 1.2).Print();
        }
        g_bench = nullptr;
    }
    V3D_AnimMaskSystemShutdown();
    benchmark::Shutdown();
    return status;
}
