// The actors' animation step: 200 actors over a 30-node skeleton, each playing an idle with a reload over half of
// them and a flinch over a quarter, stepped as the per-frame update does (primary frame advance, secondary and
// overlay updates, evaluate, apply), against the same trees driven by a plain loop that advances the three frame
// timers itself and calls V3D_EvaluateAnimNode and V3D_ApplyAnimTree. The ratio is printed after the run.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/rate_reporter.h"
#include "core/file_layer.h"
#include "game/entities/actor.h"
#include "game/entities/actor_links.h"
#include "game/entities/animation_set.h"
#include "game/entities/object_model.h"
#include "math/v3d_rotation.h"
#include "models/anim/v3d_anim.h"
#include "models/anim/v3d_anim_tree.h"
#include "models/anim/v3d_skeleton.h"
#include "models/v3d_model.h"
#include "platform/os/byte_order.h"
#include "platform/os/temp_dir.h"
#include "render/material.h"
#include "render/matlib.h"
#include "tools/model_writer.h"

namespace {

constexpr int kNodes = 30;
constexpr int kKeys = 31;
constexpr int kActors = 200;
constexpr float kDt = 1.0f / 60.0f;

std::string NodeName(int i) {
    if (i == 0)
        return "base";
    if (i == 1)
        return "bip01";
    return "n" + std::to_string(i);
}

void Put32(std::string& out, uint32_t v) {
    uint8_t b[4];
    os::StoreLE32(b, v);
    out.append(reinterpret_cast<char*>(b), 4);
}
void PutF(std::string& out, float v) {
    uint8_t b[4];
    os::StoreLEFloat(b, v);
    out.append(reinterpret_cast<char*>(b), 4);
}

// A packed clip turning and moving every `every`-th node from `first` on.
std::string ClipBytes(float phase, int first, int every) {
    std::string out = "\xFF\xFF\xFF\xFE";
    Put32(out, 30);
    for (int n = first; n < kNodes; n += every) {
        std::string name(32, '\0');
        std::memcpy(name.data(), NodeName(n).data(), NodeName(n).size());
        out += name;
        Put32(out, kKeys);
        out.push_back(char(2 | 4));
        const V3DVECTOR3 axis = {0.6f, 0.8f * std::sin(float(n)), 0.8f * std::cos(float(n))};
        for (int k = 0; k < kKeys; ++k) {
            PutF(out, float(n) + std::sin(phase + float(k) * 0.2f));
            PutF(out, 0.0f);
            PutF(out, 0.1f * float(k));
            V3DQUATERNION q;
            V3D_QuatFromAxisAngle(&axis, (phase + float(k) * 0.15f) * 573.0f, &q);
            Put32(out, V3D_PackQuaternion(&q));
        }
    }
    return out;
}

struct Bench {
    os::TempDir dir{"zx_actor_bench"};
    V3DMATLIB* library = nullptr;
    VFDIR* archive = nullptr;
    ObjectModel record;
    std::unique_ptr<AnimationSet> set;
    std::vector<std::unique_ptr<Actor>> actors;

    bool Setup() {
        library = V3D_MatLib_New(nullptr, nullptr, nullptr, nullptr);
        V3D_MatLib_Add(library, V3D_ML_MATERIALS, "DEFAULT", V3D_NewMaterial(nullptr));
        modelwriter::ModelWriter w(6);
        w.Helpers({});
        w.Materials({"DEFAULT"});
        for (int i = 0; i < kNodes; ++i) {
            modelwriter::Node node;
            node.name = NodeName(i);
            node.parent = i == 0 ? "" : i == 1 ? "base" : "bip01";
            w.NodeChunk(node);
        }
        w.End();
        const std::string bytes = w.bytes();
        VFDIR* memory = VF_CreateMemoryDir();
        VF_AddMemoryFile(memory, const_cast<char*>(bytes.data()), uint32_t(bytes.size()));
        record.model = V3D_LoadModelFile(memory, "image.jpg", library, nullptr);
        VF_CloseDir(memory);
        if (!record.model)
            return false;
        record.rootBone = V3D_FindNode("bip01", record.model);
        archive = VF_OpenDirFile((dir / "anims.dir").c_str());
        if (!archive)
            return false;
        const std::pair<const char*, std::string> clips[] = {{"ubpi1", ClipBytes(0.0f, 1, 1)},
                                                             {"uareload", ClipBytes(1.3f, 2, 2)},
                                                             {"uhflinch", ClipBytes(2.1f, 3, 3)}};
        for (const auto& [clipName, data] : clips) {
            const std::string path = std::string("anims\\wolf_") + clipName + ".v3b";
            if (VF_AddBuffer(archive, data.data(), uint32_t(data.size()), path.c_str(), 0) != VF_OK)
                return false;
        }
        set = std::make_unique<AnimationSet>(record.model, archive, "anims", "wolf");
        for (int i = 0; i < kActors; ++i) {
            auto actor = std::make_unique<Actor>(UID{uint32_t(i + 1), 0x20000000u}, kEntityCharacter, true);
            actor->Initialize(int16_t(i), "bench", nullptr, "wolf", 1, &record);
            actor->BuildAnimationTree(set.get());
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
    ~Bench() {
        actors.clear();
        set.reset();
        if (archive)
            VF_CloseDir(archive);
        V3D_FreeModel(record.model);
        if (library)
            V3D_MatLib_Free(library);
    }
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
