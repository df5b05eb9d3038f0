// Model hot paths: rays against the triangle tree of a 50,000-triangle part against testing every triangle, and a
// CPU skinning pass of 10,000 vertices weighted by 60 bones against a plain loop over the same weights and
// matrices; the ratios are printed after the run.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench/rate_reporter.h"
#include "core/file_layer.h"
#include "core/list.h"
#include "models/v3d_model.h"
#include "render/material.h"
#include "render/matlib.h"
#include "tools/model_writer.h"

namespace {

// Builds two fixtures once, a bumpy terrain with a fixed set of rays and a skinned model with one
// matrix per bone, then times an engine path and a hand-written loop over each. The fixtures live
// in globals that main has filled before the benchmarks run. Both sides of a pair report the same
// amount of work per iteration, so their rates can be divided. Random values come from one seeded
// sequence, so the order of the setup calls decides the data.
constexpr int kRays = 1000;
constexpr int kGrid = 158;  // 158 x 158 cells, two triangles each: 49,928 triangles
constexpr int kSkinVertices = 10000;
constexpr int kBones = 60;

uint32_t g_seed = 7;
// Steps a linear congruential generator and returns a value from -scale/2 up to scale/2. The shift
// drops the low 8 bits, the least random ones of such a generator, and leaves 24, which a float
// holds exactly.
float Next(float scale) {
    g_seed = g_seed * 1664525u + 1013904223u;
    return (float(g_seed >> 8) / float(1 << 24) - 0.5f) * scale;
}

V3DNODE* g_terrain = nullptr;
std::vector<float> g_rays;  // origin and direction per ray

void Terrain() {
    g_terrain = V3D_CreatePlaneNode(nullptr, "terrain", nullptr, 1000, 1000, kGrid, kGrid);
    for (int i = 0; i < g_terrain->vertexCount; ++i) {
        const float* p = g_terrain->vertices[i].position;
        g_terrain->vertices[i].position[2] = 20 * std::sin(p[0] * 0.03f) * std::cos(p[1] * 0.02f) + Next(2);
    }
    // The trees are built once the heights are final, since boxes taken from the flat plane would
    // not enclose the hills.
    V3D_BuildCollTrees(g_terrain);
    for (int r = 0; r < kRays; ++r) {
        // Heights stay within 21 of zero (20 from the waves, 1 from the noise), so each origin at
        // z 100 is above the surface. Its x and y lie between 50 and 950.
        const float o[3] = {500 + Next(900), 500 + Next(900), 100};
        const float d[3] = {Next(1), Next(1), -1};
        g_rays.insert(g_rays.end(), {o[0], o[1], o[2], d[0], d[1], d[2]});
    }
}

void RaysTree(benchmark::State& state) {
    const V3DMESHPART& part = g_terrain->parts[0];
    const float box[6] = {part.collisionTree->boxMin[0], part.collisionTree->boxMin[1], part.collisionTree->boxMin[2],
                          part.collisionTree->boxMax[0], part.collisionTree->boxMax[1], part.collisionTree->boxMax[2]};
    for (auto _ : state) {
        int hits = 0;
        for (int r = 0; r < kRays; ++r) {
            // The distance limit starts afresh at 1e30, so a hit by the previous ray cannot
            // shorten this one.
            float t = 1e30f, u, v;
            const uint16_t* tri = nullptr;
            hits += V3D_RayCollTree(part.vertices, box, part.collisionTree->nodes, &g_rays[6 * size_t(r)],
                                    &g_rays[6 * size_t(r) + 3], &t, &tri, &u, &v, nullptr) > 0;
        }
        benchmark::DoNotOptimize(hits);
    }
    // One ray is counted as one byte, which makes bytes per second read as rays per second.
    state.SetBytesProcessed(int64_t(state.iterations()) * kRays);
}

void RaysBrute(benchmark::State& state) {
    const V3DMESHPART& part = g_terrain->parts[0];
    for (auto _ : state) {
        int hits = 0;
        for (int r = 0; r < kRays; ++r) {
            const float* o = &g_rays[6 * size_t(r)];
            float best = 1e30f;
            // There is no early exit, as the nearest hit is known only after the last triangle. A
            // negative tt lies behind the origin, and best still at 1e30 means a miss.
            for (int t = 0; t < part.triangleCount; ++t) {
                const uint16_t* i = part.indices + 3 * t;
                float tt, u, v;
                if (V3D_RayTriangle(part.vertices[i[0]].position, part.vertices[i[1]].position,
                                    part.vertices[i[2]].position, o, o + 3, &tt, &u, &v) &&
                    tt >= 0 && tt < best)
                    best = tt;
            }
            hits += best < 1e30f;
        }
        benchmark::DoNotOptimize(hits);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kRays);
}

// ---- Skinning ----

V3DMODEL* g_skinned = nullptr;
std::vector<V3DMATRIX> g_boneMatrices;
std::string g_modelBytes;

// The skinned mesh with two bones per vertex, written by the test writer and read through the model reader.
bool SkinnedModel(V3DMATLIB* library) {
    modelwriter::ModelWriter w(6);
    w.Helpers({});
    w.Materials({"DEFAULT"});
    modelwriter::Node mesh;
    mesh.name = "mesh";
    modelwriter::Part part;
    for (int i = 0; i < kSkinVertices; ++i)
        part.vertices.push_back({{Next(2), Next(2), Next(2)}, {0, 0, 1}, 0, 0});
    mesh.parts = {part};
    w.NodeChunk(mesh);
    modelwriter::Skin skin;
    skin.meshes = {"mesh"};
    // Vertex i is weighted to bones i % 60 and (i + 7) % 60 at 0.5 each: vertex 100 goes to bones
    // 40 and 47. The two always differ, so a vertex's weights add up to 1.
    for (int b = 0; b < kBones; ++b) {
        modelwriter::SkinBone bone{"bone" + std::to_string(b), {}};
        modelwriter::SkinMesh bm{0, {}};
        modelwriter::SkinPart bp{0, {}};
        for (int i = 0; i < kSkinVertices; ++i)
            if (i % kBones == b || (i + 7) % kBones == b)
                bp.weights.push_back({i, 0.5f});
        bm.parts = {bp};
        bone.meshes = {bm};
        skin.bones.push_back(bone);
    }
    w.SkinChunk(skin);
    g_modelBytes = w.bytes();
    VFDIR* dir = VF_CreateMemoryDir();
    VF_AddMemoryFile(dir, g_modelBytes.data(), uint32_t(g_modelBytes.size()));
    g_skinned = V3D_LoadModelFile(dir, "image.jpg", library, nullptr);
    VF_CloseDir(dir);
    // Matrix b drives the bone at place b of the skin's list, in both skinning benchmarks.
    // Elements 3 and 11 are the x and z translation, at the end of rows of four.
    for (int b = 0; b < kBones; ++b) {
        V3DMATRIX m;
        V3D_MatRotationZ(&m, float(b * 30));
        m.m[3] = Next(1);
        m.m[11] = Next(1);
        g_boneMatrices.push_back(m);
    }
    return g_skinned != nullptr;
}

void SkinEngine(benchmark::State& state) {
    // Hardware skinning is switched off so that the processor does the vertex work, and on again
    // after the loop because the setting outlives this function.
    V3D_EnableHardwareSkinning(0);
    std::vector<V3DBONE*> bones;
    for (V3DLISTNODE* e = g_skinned->skin->bones->head; e; e = e->next)
        bones.push_back(static_cast<V3DBONE*>(e->data));
    for (auto _ : state) {
        // Counterpart of the zeroing in SkinPlain: each pass starts from a reset skin before the
        // bones are applied.
        V3D_ResetSkin(g_skinned);
        for (size_t b = 0; b < bones.size(); ++b)
            V3D_SkinBone(bones[b], g_boneMatrices[b].m, nullptr);
        benchmark::ClobberMemory();
    }
    V3D_EnableHardwareSkinning(1);
    state.SetBytesProcessed(int64_t(state.iterations()) * kSkinVertices);
}

// The same weights and matrices in plain arrays: zero the vertices, then one multiply-add per weight.
void SkinPlain(benchmark::State& state) {
    struct Weight {
        float p[3], w, n[3];
        int32_t index;
    };
    std::vector<std::vector<Weight>> perBone;
    for (V3DLISTNODE* e = g_skinned->skin->bones->head; e; e = e->next) {
        const V3DBONEPART& part = static_cast<V3DBONE*>(e->data)->meshes[0].parts[0];
        std::vector<Weight> weights;
        for (int i = 0; i < part.weightCount; ++i) {
            const V3DWEIGHTEDVERTEX& w = part.weights[i];
            weights.push_back({{w.weightedPosition[0], w.weightedPosition[1], w.weightedPosition[2]},
                               w.weight,
                               {w.weightedNormal[0], w.weightedNormal[1], w.weightedNormal[2]},
                               w.vertexIndex});
        }
        perBone.push_back(weights);
    }
    std::vector<V3DVERTEX> vertices(kSkinVertices);
    for (auto _ : state) {
        for (V3DVERTEX& v : vertices) {
            std::memset(v.position, 0, 12);
            std::memset(v.normal, 0, 12);
        }
        for (size_t b = 0; b < perBone.size(); ++b) {
            const float* m = g_boneMatrices[b].m;
            for (const Weight& w : perBone[b]) {
                V3DVERTEX& v = vertices[size_t(w.index)];
                // The sum takes p as already weighted, so only the translation is multiplied by w:
                // x 0.8 at weight 0.5 with no rotation and translation 0.2 gives 0.4 + 0.1, half
                // of the moved 1.0. Normals leave the translation out, as directions do not shift.
                for (int r = 0; r < 3; ++r) {
                    v.position[r] +=
                        m[4 * r] * w.p[0] + m[4 * r + 1] * w.p[1] + m[4 * r + 2] * w.p[2] + m[4 * r + 3] * w.w;
                    v.normal[r] += m[4 * r] * w.n[0] + m[4 * r + 1] * w.n[1] + m[4 * r + 2] * w.n[2];
                }
            }
        }
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kSkinVertices);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    VF_Init();
    V3DMATLIB* library = V3D_MatLib_New(nullptr, nullptr, nullptr, nullptr);
    // The model's part names its material DEFAULT, so the entry is added before SkinnedModel loads
    // the file with this library.
    V3D_MatLib_Add(library, V3D_ML_MATERIALS, "DEFAULT", V3D_NewMaterial(nullptr));
    Terrain();
    if (!SkinnedModel(library)) {
        std::fprintf(stderr, "model_bench: the skinned model did not load (status %d)\n", V3D_GetModelLoadStatus());
        return 1;
    }
    benchmark::RegisterBenchmark("Rays/Tree", RaysTree)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("Rays/EveryTriangle", RaysBrute)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Skin/Engine", SkinEngine)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("Skin/PlainLoop", SkinPlain)->Unit(benchmark::kMicrosecond);
    RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double tree = reporter.Rate("Rays/Tree"), brute = reporter.Rate("Rays/EveryTriangle");
    const double engine = reporter.Rate("Skin/Engine"), plain = reporter.Rate("Skin/PlainLoop");
    // Rates run opposite to times, so the skinning time ratio is plain over engine: 1.2 million
    // vertices a second against 1.0 million is 1.2 times the time.
    RatioTable()
        .AtLeast("rays through the triangle tree / every triangle tested (rays/s)", Ratio(tree, brute), 20)
        .AtMost("CPU skinning / plain loop over the same weights (time)", Ratio(plain, engine), 1.5)
        .Print();
    V3D_FreeModel(g_skinned);
    V3D_FreeNode(g_terrain);
    V3D_MatLib_Free(library);
    benchmark::Shutdown();
    return 0;
}
