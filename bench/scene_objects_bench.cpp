// Scene objects moved and turned every frame: 5,000 objects of one nine-node model get a new position and new angles,
// then the scene's update queue is drained; against a plain loop making the same calls directly (Euler matrix, base
// node matrix, model matrices, instance capture, spatial-hash move) over the same instances in the queue's order
// (newest first: walking the instances backwards costs the baseline as much as it costs the queue). 500 objects show
// the work without the cache misses of the larger set.
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

#include "bench/rate_reporter.h"
#include "bench/writer_model.h"
#include "core/file_layer.h"
#include "core/spatial_hash.h"
#include "math/v3d_math.h"
#include "math/v3d_rotation.h"
#include "models/model_draw.h"
#include "models/v3d_instance.h"
#include "models/v3d_model.h"
#include "render/material.h"
#include "render/matlib.h"
#include "scene/v3d_object.h"
#include "scene/v3d_scene.h"

namespace {

constexpr int kObjects = 5000;

struct World {
    WriterModel shape;
    V3DMODEL* model = nullptr;
    V3DSCENE* scene = nullptr;
    std::vector<V3DOBJECT*> objects;

    bool Open(int count) {
        VF_Init();
        V3D_MathInit();
        const float box[6] = {-10, -10, 0, 10, 10, 20};
        std::vector<modelwriter::Node> nodes;
        for (int n = 0; n < 9; ++n) {
            nodes.push_back(FanNode(n == 0 ? "base" : "part" + std::to_string(n), n == 0 ? "" : "base", box,
                                    {{-10, -10, 0}, {10, -10, 0}, {10, 10, 20}}));
            nodes.back().base[3] = float(n);
        }
        if (!shape.Load(nodes))
            return false;
        model = shape.model;
        scene = V3D_CreateScene();
        if (!model || !scene)
            return false;
        for (int i = 0; i < count; ++i) {
            const double p[3] = {double(i % 100) * 100.0, double(i / 100) * 100.0, 0.0};
            objects.push_back(V3D_AddModelObject(p, scene, model, nullptr, 0, 0, 0, 0, 0, 0));
        }
        V3D_FlushObjectUpdates(scene);
        return true;
    }
    ~World() { V3D_DestroyScene(scene); }
};

void BM_MoveAndFlush(benchmark::State& state) {
    World world;
    if (!world.Open(int(state.range(0)))) {
        state.SkipWithError("no model");
        return;
    }
    int frame = 0;
    for (auto _ : state) {
        ++frame;
        for (V3DOBJECT* o : world.objects) {
            const double p[3] = {o->position[0], o->position[1], double(frame % 50)};
            V3D_SetObjectPosition(o, p);
            V3D_SetObjectRotation(o, float(frame % 3600), 0, 0);
        }
        V3D_FlushObjectUpdates(world.scene);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The same work without the scene: each object's matrices, pose, capture and hash entry by hand, newest first.
void BM_DirectCalls(benchmark::State& state) {
    World world;
    if (!world.Open(int(state.range(0)))) {
        state.SkipWithError("no model");
        return;
    }
    V3DSPATIALHASH* hash = V3D_SpatialHashCreate(50.0f);
    struct Entry {
        V3DINSTANCE* instance;
        V3DHASHITEM* item;
        double position[3];
    };
    std::vector<Entry> entries;
    for (V3DOBJECT* o : world.objects) {
        const V3DHASHSPHERE sphere{o->position[0], o->position[1], o->position[2], 20.0, 0};
        entries.push_back(
            {o->instance, V3D_SpatialHashInsert(&sphere, hash, o), {o->position[0], o->position[1], o->position[2]}});
    }
    V3DNODE* base = V3D_FindNode("base", world.model);
    int frame = 0;
    for (auto _ : state) {
        ++frame;
        for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
            Entry& e = *it;
            e.position[2] = double(frame % 50);
            V3DMATRIX rotation;
            V3D_MatFromEuler(&rotation, float(frame % 3600), 0, 0);
            V3D_SetNodeMatrix(base, &rotation);
            V3D_UpdateModelMatrices(world.model);
            V3D_StoreInstanceTransforms(e.position, e.instance);
            const V3DHASHSPHERE sphere{e.position[0], e.position[1], e.position[2] + 10.0, 20.0, 0};
            V3D_SpatialHashUpdate(e.item, hash, &sphere);
        }
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    V3D_SpatialHashDestroy(hash);
}

}  // namespace

BENCHMARK(BM_MoveAndFlush)->Arg(kObjects)->Arg(500)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DirectCalls)->Arg(kObjects)->Arg(500)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    return RunBenchmarksWithRatios(argc, argv, [](const RateReporter& r, RatioTable& table) {
        // What the scene must keep per object and the direct calls skip: its bounds through the new rotation, the
        // centre and radius, the object hash's sphere, the base matrix check and the update bookkeeping (about 570
        // instructions an object; 1.26 in instructions). Five idle runs gave 1.23-1.47, median 1.34: the goal is that
        // median plus 10%.
        table.AtMost("5,000 scene objects moved, turned and flushed / the same calls made directly (goal: the "
                     "scene's own bookkeeping per object, floor + 10%)",
                     Ratio(r.Time("BM_MoveAndFlush/5000"), r.Time("BM_DirectCalls/5000")), 1.47);
        table.Add("500 scene objects moved, turned and flushed / the same calls made directly",
                  Ratio(r.Time("BM_MoveAndFlush/500"), r.Time("BM_DirectCalls/500")));
    });
}
