// Interior level visibility benchmark: the box-tree walk that chains a frame's visible surfaces into their batches,
// over a writer-made level of 200 rooms (clusters) and 20,000 surfaces, against a naive loop that tests every
// surface's box against the same frustum planes and appends it to its batch's list.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/rate_reporter.h"
#include "bench/record_device.h"
#include "core/file_layer.h"
#include "core/list.h"
#include "math/v3d_math.h"
#include "platform/os/temp_dir.h"
#include "scene/interior/level_settings.h"
#include "scene/interior/v3d_level.h"
#include "scene/visibility/v3d_view.h"
#include "tools/level_writer.h"

namespace {

// Compares two ways of finding the surfaces in view: the level's own tree walk, which chains them
// into batches, and a flat loop that tests each surface's box. MakeLevel writes a level to a
// temporary folder, loads it back and prepares the boxes for the flat loop. MakeCamera then sets
// the culling planes once, for both sides, and needs the placement MakeLevel created, so main
// keeps that order. Walk must empty the chains after each pass, or surfaces would pile up from one
// pass to the next. Both report a surface count beside the time.
constexpr int kRoomsX = 20, kRoomsY = 10, kQuadsPerSide = 10, kShaders = 8;

V3DLEVEL* g_level;
V3DLEVELINST* g_placement;
V3DCAMERA* g_camera;
std::vector<float> g_surfaceBoxes;  // six floats a surface, for the naive loop
std::vector<uint8_t> g_visible;

// A balanced box tree over leaves [first, last): each node's children follow it.
int AddTree(levelwriter::Level* l, int first, int last) {
    // A leaf is returned as the complement of its index, so leaf 0 is -1 and leaf 5 is -6, while
    // inner nodes are zero or more. The range must hold at least one leaf, as an empty one would
    // never stop splitting.
    if (last - first == 1)
        return ~first;
    const int node = int(l->cullNodes.size());
    // The slot is taken before the children are added, which puts the root at index 0 and each
    // parent ahead of its subtree.
    l->cullNodes.push_back({});
    const int middle = (first + last) / 2;
    const int a = AddTree(l, first, middle), b = AddTree(l, middle, last);
    // The reference is taken only now because the recursive calls grow cullNodes, which may move
    // its elements.
    V3DCULLNODE& n = l->cullNodes[size_t(node)];
    n.child[0] = a;
    n.child[1] = b;
    // The box starts inside out, so the first leaf replaces all six values.
    float box[6] = {1e30f, 1e30f, 1e30f, -1e30f, -1e30f, -1e30f};
    for (int leaf = first; leaf < last; ++leaf)
        for (int i = 0; i < 3; ++i) {
            box[i] = std::min(box[i], l->cullLeaves[size_t(leaf)].box[i]);
            box[i + 3] = std::max(box[i + 3], l->cullLeaves[size_t(leaf)].box[i + 3]);
        }
    std::copy(box, box + 6, n.box);
    return node;
}

// 20 x 10 rooms of 10 x 10 unit quads on the floor, one cluster, leaf and fragment a room.
bool MakeLevel() {
    levelwriter::Level l;
    for (int s = 0; s < kShaders; ++s)
        l.shaderRefs.push_back(levelwriter::Ref(("textures/bench/s" + std::to_string(s)).c_str()));
    for (int ry = 0; ry < kRoomsY; ++ry)
        for (int rx = 0; rx < kRoomsX; ++rx) {
            const int room = ry * kRoomsX + rx;
            const int first = int(l.surfaces.size());
            for (int q = 0; q < kQuadsPerSide * kQuadsPerSide; ++q) {
                const float x = float(rx * kQuadsPerSide + q % kQuadsPerSide);
                const float y = float(ry * kQuadsPerSide + q / kQuadsPerSide);
                // The 100 quads of a room take the shaders in turn, so each room touches all
                // eight: shaders 0 to 3 get 13 quads and 4 to 7 get 12.
                levelwriter::AddQuad(&l, q % kShaders, 0, x, y, x + 1, y + 1, 0);
            }
            const float box[6] = {float(rx * kQuadsPerSide), float(ry * kQuadsPerSide), 0,
                                  float((rx + 1) * kQuadsPerSide), float((ry + 1) * kQuadsPerSide), 0};
            V3DCULLLEAF leaf{};
            std::copy(box, box + 6, leaf.box);
            // Both indices are taken before the matching push_back, so the leaf names the
            // reference and the reference names the fragment that are about to be added.
            leaf.firstRef = int32_t(l.fragmentRefs.size());
            leaf.refCount = 1;
            l.fragmentRefs.push_back(int32_t(l.fragments.size()));
            // The room's fragment covers its 100 consecutive surfaces, starting at first, and
            // lists the room's own number as its single cluster.
            l.fragments.push_back({first, kQuadsPerSide * kQuadsPerSide, {uint16_t(room), V3D_CLUSTER_END}});
            l.cullLeaves.push_back(leaf);
        }
    l.clusterCount = kRoomsX * kRoomsY;
    AddTree(&l, 0, kRoomsX * kRoomsY);
    // The plane lies a million units away from the floor, so the whole level falls on one side of
    // it.
    l.bspNodes.push_back({{0, 0, 1}, -1e6f, {-1, -2}});
    l.lightmaps.push_back(levelwriter::FlatLightmap(128, 128, 128));

    // Static, so that the folder outlives this function and lasts until the program ends.
    static os::TempDir folder("zx_level_bench");
    folder.Write("maps/bench.ilv", levelwriter::Ilv(l));
    VF_Init();
    VF_PushPath((folder.path() + "/").c_str(), nullptr);
    // The load asks for a .bsp name although the file written above is the .ilv of the same name.
    g_level = V3D_LoadLevel("maps/bench.bsp", nullptr, 1.0f, 0, nullptr);
    if (!g_level)
        return false;
    V3DLIST* bad = V3D_ListCreate();  // the bench shaders have no images: stageless, which the walk does not mind
    V3D_SetupLevelShaders(g_level, nullptr, bad);
    V3D_ListDestroy(bad);
    // The boxes are worked out here, once, so the flat loop pays only for testing them.
    for (const V3DSURFACE& s : g_level->surfaces) {
        float box[6] = {1e30f, 1e30f, 1e30f, -1e30f, -1e30f, -1e30f};
        for (uint32_t v = 0; v < s.vertexCount; ++v)
            for (int i = 0; i < 3; ++i) {
                const float p = g_level->vertices[s.firstVertex + v].position[i];
                box[i] = std::min(box[i], p);
                box[i + 3] = std::max(box[i + 3], p);
            }
        g_surfaceBoxes.insert(g_surfaceBoxes.end(), box, box + 6);
    }
    g_placement = new V3DLEVELINST;
    g_placement->surfaceLinks.assign(g_level->surfaces.size(), -1);
    // Every cluster is marked visible, which leaves the frustum to decide what is dropped.
    g_visible.assign(size_t(l.clusterCount) + 7, 1);
    return true;
}

// Above the middle of the level looking east and a little down: about half of the rooms are in view.
void MakeCamera() {
    V3D_MathInit();
    g_camera = V3D_CreateCamera();
    V3D_SetCameraKind(g_camera, 2);
    V3D_SetCameraSize(g_camera, 1280, 720);
    V3D_SetCameraFov(g_camera, 900, 600, 1, 5000);
    V3D_SetCameraPosition(g_camera, 100, 50, 15);
    V3D_SetCameraAnglesI(g_camera, 0, -200, 0);
    V3D_UpdateCamera(g_camera);
    float eye[3] = {g_camera->pos[0], g_camera->pos[1], g_camera->pos[2]};
    // Sets the planes that both the walk and V3D_LevelCullBox test against. It comes after the
    // camera update and is not repeated, since the camera stands still.
    V3D_LevelSetPlanes(g_camera, g_placement, eye);
}

int ChainedCount() {
    int count = 0;
    for (const V3DLEVELBATCH& b : g_level->batches)
        for (int k = 0; k <= b.chainCount; ++k)
            count += b.chains[k].vertexSum / 4;
    return count;
}

void EmptyChains() {
    // All chains are reset, used or not, to the empty state with a head of -1.
    for (V3DLEVELBATCH& b : g_level->batches) {
        for (V3DBATCHCHAIN& c : b.chains)
            c = {-1, 0, 0};
        b.chainCount = 0;
    }
}

void Walk(benchmark::State& state) {
    int chained = 0;
    for (auto _ : state) {
        V3D_LevelBeginChaining(g_level);
        V3D_LevelWalk(g_level, g_placement, g_visible.data());
        // Counting has to come before emptying, and both are inside the timed loop, so they count
        // against the walk.
        chained = ChainedCount();
        EmptyChains();
    }
    state.counters["surfaces"] = chained;
    state.SetItemsProcessed(int64_t(state.iterations()));
}

// Every surface's box against the planes, each one that passes appended to its batch's list.
void Naive(benchmark::State& state) {
    // The lists live outside the timed loop and clear keeps their capacity, so later passes seldom
    // allocate. They are indexed by a surface's shader number, which must stay below the number of
    // batches.
    std::vector<std::vector<int>> lists(g_level->batches.size());
    size_t chained = 0;
    for (auto _ : state) {
        for (auto& list : lists)
            list.clear();
        for (size_t s = 0; s < g_level->surfaces.size(); ++s) {
            uint32_t mask = 0;
            if (V3D_LevelCullBox(&g_surfaceBoxes[s * 6], 31, &mask))
                lists[size_t(g_level->surfaces[s].shader)].push_back(int(s));
        }
        chained = 0;
        for (const auto& list : lists)
            chained += list.size();
        benchmark::DoNotOptimize(chained);
    }
    state.counters["surfaces"] = double(chained);
    state.SetItemsProcessed(int64_t(state.iterations()));
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    if (!OpenRecordingDevice() || !MakeLevel()) {
        std::fprintf(stderr, "level_draw_bench: no level\n");
        return 1;
    }
    MakeCamera();
    benchmark::RegisterBenchmark("LevelVisibility/Walk", Walk)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("LevelVisibility/NaiveLoop", Naive)->Unit(benchmark::kMicrosecond);
    RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double walk = reporter.Rate("LevelVisibility/Walk"), naive = reporter.Rate("LevelVisibility/NaiveLoop");
    // The naive rate goes first to give walk time over naive time: 12,000 passes a second against
    // 10,000 is 1.2, the limit.
    RatioTable().AtMost("box-tree walk and chaining / every surface's box tested (time)", Ratio(naive, walk), 1.2).Print();
    delete g_placement;
    V3D_FreeLevel(g_level);
    V3D_DestroyCamera(g_camera);
    benchmark::Shutdown();
    return 0;
}
