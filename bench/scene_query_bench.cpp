// The scene's segment pick and ground height among 5,000 model objects (a 100 x 50 grid of floors 100 units apart),
// against testing every object: each object placed relative to the query point and its model tested, the nearest
// hit (or the highest floor below) kept. Each iteration asks 64 vertical segments or points at scattered places.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/rate_reporter.h"
#include "bench/writer_model.h"
#include "core/file_layer.h"
#include "math/v3d_math.h"
#include "models/model_draw.h"
#include "models/model_queries.h"
#include "models/v3d_instance.h"
#include "scene/v3d_object.h"
#include "scene/v3d_queries.h"
#include "scene/v3d_scene.h"

namespace {

constexpr int kObjects = 5000;
constexpr int kQueries = 64;

struct World {
    WriterModel floor;
    V3DSCENE* scene = nullptr;
    std::vector<V3DOBJECT*> objects;
    std::vector<double> points;  // x, y of each query

    bool Open() {
        VF_Init();
        V3D_MathInit();
        // One node: a floor of two triangles 40 units from the centre each way, 10 above the object's position.
        const float box[6] = {-40, -40, 10, 40, 40, 10};
        modelwriter::Node node = FanNode("base", "", box, {{-40, -40, 10}, {40, -40, 10}, {40, 40, 10}, {-40, 40, 10}});
        const float sphere[5] = {0, 0, 10, 60, 3600};
        std::copy(sphere, sphere + 5, node.sphere);
        if (!floor.Load({node}))
            return false;
        V3DMODEL* model = floor.model;
        scene = V3D_CreateScene();
        if (!scene)
            return false;
        for (int i = 0; i < kObjects; ++i) {
            const double p[3] = {double(i % 100) * 100.0, double(i / 100) * 100.0, double(i % 7)};
            objects.push_back(V3D_AddModelObject(p, scene, model, nullptr, 0, 0, 0, 0, 0, 0));
        }
        V3D_FlushObjectUpdates(scene);
        // Scattered query places over the grid, half of them between floors.
        uint32_t seed = 12345;
        for (int q = 0; q < kQueries; ++q) {
            seed = seed * 214013u + 2531011u;
            points.push_back(double((seed >> 8) % 10000) - 30.0);
            seed = seed * 214013u + 2531011u;
            points.push_back(double((seed >> 8) % 5000) - 30.0);
        }
        return true;
    }
    ~World() { V3D_DestroyScene(scene); }
};

// Every object placed relative to p and its model posed, as the queries do for their candidates.
void PlaceRelative(V3DOBJECT* o, const double* p) {
    V3DMATRIX m = o->rotation;
    m.m[3] = float(o->position[0] - p[0]);
    m.m[7] = float(o->position[1] - p[1]);
    m.m[11] = float(o->position[2] - p[2]);
    V3D_SetNodeMatrix(o->baseNode, &m);
    V3D_UpdateModelMatrices(o->model);
}

// Opens the world and asks query(world, x, y) at every query place per iteration.
template <class Query>
void RunQueries(benchmark::State& state, Query query) {
    World world;
    if (!world.Open()) {
        state.SkipWithError("no model");
        return;
    }
    for (auto _ : state)
        for (int q = 0; q < kQueries; ++q)
            query(world, world.points[2 * q], world.points[2 * q + 1]);
    state.SetItemsProcessed(state.iterations() * kQueries);
}

void BM_PickSegment(benchmark::State& state) {
    RunQueries(state, [](World& world, double x, double y) {
        const double start[3] = {x, y, 100.0}, end[3] = {x, y, -100.0};
        float distance = 0;
        benchmark::DoNotOptimize(V3D_PickSegment(world.scene, start, end, nullptr, nullptr, nullptr, &distance, nullptr,
                                                 nullptr, nullptr, V3D_PICKSEG_MODELS));
    });
}

void BM_PickEveryObject(benchmark::State& state) {
    RunQueries(state, [](World& world, double x, double y) {
        const double start[3] = {x, y, 100.0};
        static const float origin[3] = {};
        const float direction[3] = {0, 0, -200.0f};
        float best = 200.0f;
        V3DOBJECT* hitObject = nullptr;
        for (V3DOBJECT* o : world.objects) {
            PlaceRelative(o, start);
            float distance = -1.0f;
            const V3DRAYHIT hit{nullptr, nullptr, nullptr, nullptr, &distance, nullptr};
            if (V3D_IntersectModelSegment(origin, direction, o->model, best, &hit, 0) && distance < best) {
                best = distance;
                hitObject = o;
            }
        }
        benchmark::DoNotOptimize(hitObject);
    });
}

void BM_GroundHeight(benchmark::State& state) {
    RunQueries(state, [](World& world, double x, double y) {
        const double point[3] = {x, y, 50.0};
        benchmark::DoNotOptimize(V3D_GetGroundHeight(world.scene, point, nullptr, nullptr));
    });
}

void BM_GroundEveryObject(benchmark::State& state) {
    RunQueries(state, [](World& world, double x, double y) {
        const double point[3] = {x, y, 50.0};
        static const float origin[3] = {};
        double best = V3D_NO_GROUND_HEIGHT;
        for (V3DOBJECT* o : world.objects) {
            V3D_RestoreInstanceTransforms(o->instance, point);
            const float offset = V3D_GetModelHeightBelow(origin, o->model, nullptr);
            if (offset > -9999.0f && offset <= 0.0f && offset + point[2] > best)
                best = offset + point[2];
        }
        benchmark::DoNotOptimize(best);
    });
}

}  // namespace

BENCHMARK(BM_PickSegment)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PickEveryObject)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GroundHeight)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GroundEveryObject)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
    return RunBenchmarksWithRatios(argc, argv, [](const RateReporter& reporter, RatioTable& table) {
        table.AtMost("segment pick among 5,000 objects / testing every object (processor time)",
                     Ratio(reporter.CpuTime("BM_PickSegment"), reporter.CpuTime("BM_PickEveryObject")), 0.1);
        table.AtMost("ground height among 5,000 objects / testing every object (processor time)",
                     Ratio(reporter.CpuTime("BM_GroundHeight"), reporter.CpuTime("BM_GroundEveryObject")), 0.1);
    });
}
