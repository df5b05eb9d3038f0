// Scene objects moved and turned every frame: 5,000 objects of one nine-node model get a new position and new angles,
// then the scene's update queue is drained; against a plain loop making the same calls directly (Euler matrix, base
// node matrix, model matrices, instance capture, spatial-hash move) over the same instances in the queue's order
// (newest first: walking the instances backwards costs the baseline as much as it costs the queue). 500 objects show
// the work without the cache misses of the larger set.
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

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
#include "tools/model_writer.h"

namespace {

constexpr int kObjects = 5000;

struct World {
    std::string bytes;
    VFDIR* dir = nullptr;
    V3DMATLIB* library = nullptr;
    V3DMODEL* model = nullptr;
    V3DSCENE* scene = nullptr;
    std::vector<V3DOBJECT*> objects;

    bool Open(int count) {
        VF_Init();
        V3D_MathInit();
        modelwriter::ModelWriter w(6);
        w.Helpers({});
        w.Materials({"stone"});
        for (int n = 0; n < 9; ++n) {
            modelwriter::Node node;
            node.name = n == 0 ? "base" : "part" + std::to_string(n);
            node.parent = n == 0 ? "" : "base";
            const float box[6] = {-10, -10, 0, 10, 10, 20};
            std::copy(box, box + 6, node.box);
            node.base[3] = float(n);
            modelwriter::Part part;
            part.vertices = {
                {{-10, -10, 0}, {0, 0, 1}, 0, 0}, {{10, -10, 0}, {0, 0, 1}, 0, 0}, {{10, 10, 20}, {0, 0, 1}, 0, 0}};
            part.indices = {0, 1, 2};
            node.parts.push_back(part);
            w.NodeChunk(node);
        }
        w.End();
        bytes = w.bytes();
        dir = VF_CreateMemoryDir();
        VF_AddMemoryFile(dir, bytes.data(), uint32_t(bytes.size()));
        library = V3D_MatLib_New(nullptr, nullptr, nullptr, nullptr);
        V3D_MatLib_Add(library, V3D_ML_MATERIALS, "stone", V3D_NewMaterial(nullptr));
        model = V3D_LoadModelFile(dir, "image.jpg", library, nullptr);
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
    ~World() {
        V3D_DestroyScene(scene);
        V3D_FreeModel(model);
        V3D_MatLib_Free(library);
        if (dir)
            VF_CloseDir(dir);
    }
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
BENCHMARK_MAIN();
