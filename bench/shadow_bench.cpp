// Stencil shadow volumes on the recording device: one model of 20,000 lit triangles built into the frame's volume
// store (begin and build, as a frame does) against a plain loop that transforms the same triangles and writes the
// same eight volume triangles each into a flat array.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "bench/rate_reporter.h"
#include "bench/record_device.h"
#include "models/model_draw.h"
#include "models/shadow_volumes.h"
#include "models/v3d_model.h"
#include "platform/gfx/gfx.h"
#include "platform/gfx/record/record_backend.h"
#include "render/material.h"
#include "render/v3d_camera.h"
#include "render/v3d_device.h"
#include "render/v3d_format.h"

namespace {

// kPerNode must divide kTriangles evenly, or Build makes fewer triangles than the count check
// expects. It also cannot pass 21,845, since a node has three vertices per triangle and 16-bit
// indices; at 2,000 the highest index is 5,999.
constexpr int kTriangles = 20000;
constexpr int kPerNode = 2000;

struct Scene {
    V3DMODEL* model = nullptr;
    V3DMATERIAL* material = nullptr;
    V3DCAMERA camera{};
};

// Ten nodes of 2,000 separate triangles facing the sun (+z), each node moved a little.
void Build(Scene& s) {
    // Runs after the recording device is open, and Finish undoes it.
    s.model = V3D_CreateModel();
    s.material = V3D_NewMaterial(nullptr);
    for (int n = 0; n < kTriangles / kPerNode; ++n) {
        V3DNODE* node = V3D_CreateNode(1, "caster", 3 * kPerNode, kPerNode);
        V3D_SetNodeMesh(node, kPerNode, s.material, 3 * kPerNode);
        node->flags = 0;
        for (int t = 0; t < kPerNode; ++t) {
            // The triangles fill a grid 50 wide and 40 deep: triangle 120 sits at x = 20, y = 2.
            // Their corners run counterclockwise seen from +z, matching the stored normals.
            const float x = float(t % 50), y = float(t / 50);
            node->vertices[3 * t] = V3DVERTEX{{x, y, 0}, {0, 0, 1}, 0, 0};
            node->vertices[3 * t + 1] = V3DVERTEX{{x + 1, y, 0}, {0, 0, 1}, 0, 0};
            node->vertices[3 * t + 2] = V3DVERTEX{{x, y + 1, 0}, {0, 0, 1}, 0, 0};
            for (int k = 0; k < 3; ++k)
                node->indices[3 * t + k] = uint16_t(3 * t + k);
        }
        // Element 3 is the x translation, so node n moves n units along x. The inverse is taken
        // after the move, as it would otherwise belong to the old matrix.
        node->worldMatrix.m[3] = float(n);
        V3D_MatInverse(&node->worldMatrix, &node->inverseWorldMatrix);
        V3D_AttachNode(nullptr, node, s.model);
    }
    // The view only shifts z by -10 and does not rotate, so the sun's direction is the same in
    // view space as in the world. The plain loop relies on this when it uses the light vector
    // unrotated.
    s.camera.view = s.camera.proj = V3D_IdentityMatrix;
    s.camera.view.m[11] = -10;
    // The plain loop repeats this direction in normalized form, so a change here must be made
    // there too.
    V3D_SetSunDirection(0.2f, 0.1f, 1);
    V3D_SetShadowDistances(1, 1e6f, 1e6f);
}

// Pairs with Build: the model goes before the material its nodes use, and V3D_Shutdown comes last.
void Finish(Scene& s) {
    V3D_FreeModel(s.model);
    V3D_FreeMaterial(s.material);
    V3D_ShutdownShadowVolumes();
    V3D_Shutdown();
}

void BM_BuildShadowVolumes(benchmark::State& state) {
    Scene s;
    if (!OpenRecordingDevice()) {
        state.SkipWithError("no device");
        return;
    }
    Build(s);
    for (auto _ : state) {
        // Starts the frame's volume store afresh, so the triangle count read after the loop is
        // that of one build and not a running total.
        V3D_BeginShadowVolumes();
        V3D_BuildShadowVolumes(s.model, &s.camera);
        benchmark::DoNotOptimize(g_shadowTriangleCount);
    }
    // Eight volume triangles per caster make 160,000. A lower count would mean some casters were
    // skipped and the comparison with the plain loop was unequal.
    if (g_shadowTriangleCount != 8 * kTriangles)
        state.SkipWithError("not every triangle cast");
    state.SetItemsProcessed(state.iterations() * kTriangles);
    Finish(s);
}
BENCHMARK(BM_BuildShadowVolumes)->Unit(benchmark::kMicrosecond);

// The baseline: the same corners through each node's view transform, offset along the light, written as the same
// eight triangles into one preallocated array.
void BM_PlainVolumeLoop(benchmark::State& state) {
    Scene s;
    if (!OpenRecordingDevice()) {
        state.SkipWithError("no device");
        return;
    }
    Build(s);
    // Eight triangles of nine floats per caster, 1,440,000 floats, allocated before the timing
    // starts.
    std::vector<float> out(size_t(kTriangles) * 8 * 9);
    // The sun direction scaled to unit length: 0.04 + 0.01 + 1 = 1.05 is its squared length.
    const float l[3] = {0.2f / std::sqrt(1.05f), 0.1f / std::sqrt(1.05f), 1 / std::sqrt(1.05f)};
    for (auto _ : state) {
        float* w = out.data();
        for (V3DLISTNODE* e = s.model->nodes->head; e; e = e->next) {
            const auto* node = static_cast<const V3DNODE*>(e->data);
            V3DMATRIX m;
            // Combines world and view once per node, so a corner needs a single transform.
            V3D_MatMultiply(&s.camera.view, &node->worldMatrix, &m);
            for (int t = 0; t < node->triangleCount; ++t) {
                float p[3][3], nearP[3][3], farP[3][3];
                for (int c = 0; c < 3; ++c) {
                    const float* v = node->vertices[node->indices[3 * t + c]].position;
                    for (int r = 0; r < 3; ++r) {
                        p[c][r] = m.m[4 * r] * v[0] + m.m[4 * r + 1] * v[1] + m.m[4 * r + 2] * v[2] + m.m[4 * r + 3];
                        // Both copies move away from the sun, by 1.5 and 1,500 units. A corner at
                        // view z = -10 gets its near copy at about -11.46 and its far copy at
                        // about -1,474.
                        nearP[c][r] = p[c][r] - 1.5f * l[r];
                        farP[c][r] = p[c][r] - 1500.0f * l[r];
                    }
                }
                // The near cap keeps the caster's corner order and the far cap reverses it, so
                // both face out of the volume. The other six triangles are three sides of two
                // each.
                const float* order[8][3] = {{nearP[0], nearP[1], nearP[2]}, {farP[2], farP[1], farP[0]},
                                            {nearP[0], farP[0], farP[1]},   {nearP[0], farP[1], nearP[1]},
                                            {nearP[1], farP[1], farP[2]},   {nearP[1], farP[2], nearP[2]},
                                            {nearP[2], farP[2], farP[0]},   {nearP[2], farP[0], nearP[0]}};
                for (const auto& tri : order)
                    for (const float* q : tri) {
                        w[0] = q[0], w[1] = q[1], w[2] = q[2];
                        w += 3;
                    }
            }
        }
        // Together with the clobber this makes the compiler treat the array as read, so the writes
        // cannot be dropped.
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kTriangles);
    Finish(s);
}
BENCHMARK(BM_PlainVolumeLoop)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    return RunBenchmarksWithRatios(argc, argv, [](const RateReporter& reporter, RatioTable& table) {
        table.AtMost("shadow volumes of 20,000 triangles / plain loop writing the same (processor time)",
                     Ratio(reporter.CpuTime("BM_BuildShadowVolumes"), reporter.CpuTime("BM_PlainVolumeLoop")), 1.5);
    });
}
