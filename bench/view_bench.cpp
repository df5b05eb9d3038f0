// Occlusion buffer benchmarks: a view's occluders (five boxes and a 512-vertex mesh) through the rasteriser against the
// tests' per-pixel reference rasteriser, and box tests on hidden and visible boxes against projection plus a scalar
// per-pixel rectangle scan.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include "bench/rate_reporter.h"
#include "math/v3d_math.h"
#include "models/v3d_model.h"
#include "scene/visibility/tests/occlusion_reference.h"
#include "scene/visibility/v3d_occlusion.h"
#include "scene/visibility/v3d_view.h"

namespace {

// Sets up one camera, one occlusion buffer and a fixed set of occluders and boxes, then times the
// engine's occluder drawing and box tests beside plain per-pixel versions of both. Scene fills
// these globals once, before the benchmarks run, and the benchmarks share them. Each box benchmark
// draws the occluders again before its timed loop, so it doesn't depend on which benchmark ran
// earlier. Main turns the measured rates into time ratios and then frees the nodes, the buffer and
// the camera.
V3DCAMERA* g_camera;
V3DOCCLUSIONBUFFER* g_buffer;
std::vector<V3DNODE*> g_occluders;
std::vector<double> g_hiddenBoxes, g_visibleBoxes;  // six doubles a box, absolute coordinates
constexpr int kBoxes = 10000;

// The camera stands at the origin looking along +X; every occluder lies wholly in view.
void Scene() {
    V3D_MathInit();
    g_camera = V3D_CreateCamera();
    V3D_SetCameraKind(g_camera, 2);
    V3D_SetCameraFloatAngles(g_camera);
    V3D_SetCameraSize(g_camera, 1280, 720);
    V3D_SetCameraViewport(g_camera, 1280, 0, 0, 720);
    V3D_SetCameraFov(g_camera, 900, 600, 1, 5000);
    V3D_UpdateCamera(g_camera);
    g_buffer = V3D_CreateOcclusionBuffer();
    const float boxes[5][6] = {{60, -30, -8, 6, 20, 14},
                               {80, 10, -5, 10, 25, 12},
                               {120, -60, 0, 8, 40, 30},
                               {150, 50, -10, 12, 30, 20},
                               {200, 0, 10, 20, 80, 25}};
    for (const auto& b : boxes) {
        V3DNODE* n = V3D_CreateBoxNode(b, nullptr, b[3], b[4], b[5]);
        // With an identity world matrix the node's vertices are read as world coordinates by the
        // engine and the reference alike.
        n->worldMatrix = V3D_IdentityMatrix;
        g_occluders.push_back(n);
    }
    // A curved wall of 16 x 32 vertices (930 triangles) across the view.
    const int columns = 32, rows = 16;
    V3DNODE* mesh = V3D_CreateNode(1, "occluder", columns * rows, 2 * (columns - 1) * (rows - 1));
    V3D_SetNodeMesh(mesh, 2 * (columns - 1) * (rows - 1), nullptr, columns * rows);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c) {
            // The angle runs from -0.6 to 0.6 radians (about 34 degrees each way), so the wall
            // goes from y = 50.8 at the first column to -50.8 at the last, on a radius of 90.
            const double a = (double(c) / (columns - 1) - 0.5) * 1.2;
            mesh->vertices[r * columns + c] =
                V3DVERTEX{{float(90 * std::cos(a)), float(-90 * std::sin(a)), float(-20 + 40.0 * r / (rows - 1))},
                          {0, 0, 1},
                          0,
                          0};
        }
    uint16_t* ix = mesh->indices;
    for (int r = 0; r + 1 < rows; ++r)
        for (int c = 0; c + 1 < columns; ++c) {
            // The largest index is 511, well within 16 bits.
            const uint16_t p = uint16_t(r * columns + c);
            // Counter-clockwise on the screen, as the rasteriser draws.
            const uint16_t quad[6] = {p, uint16_t(p + columns + 1), uint16_t(p + columns),
                                      p, uint16_t(p + 1),           uint16_t(p + columns + 1)};
            // std::copy returns the end of what it wrote, so ix moves on six indices per quad: 31
            // x 15 quads fill all 2790.
            ix = std::copy(quad, quad + 6, ix);
        }
    mesh->worldMatrix = V3D_IdentityMatrix;
    g_occluders.push_back(mesh);
    // Boxes behind the curved wall (hidden) and above it (visible).
    std::mt19937 rng(1);
    // The constant seed gives repeated runs of one build the same boxes, so their times can be
    // compared.
    std::uniform_real_distribution<double> u(-1, 1);
    for (int i = 0; i < kBoxes; ++i) {
        // 10 to 30 units wide at 130 to 170 ahead: about 10 to 30 buffer pixels across.
        const double x = 150 + 20 * u(rng), y = 50 * u(rng), size = 10 + std::fabs(u(rng)) * 20;
        // Hidden: low behind the wall; visible: 19 degrees up, over the wall's top (about 12.5 degrees).
        const double hz = -20, vz = 0.35 * x;
        // Even the widest case stays behind the wall: y + size = 80 at x = 130 is about 31.6
        // degrees sideways, inside the wall's 34, and the top, at most z = 10, is below the wall's
        // 20.
        const double hidden[6] = {x, y, hz, x + size, y + size, hz + size};
        const double visible[6] = {x, y, vz, x + size, y + size, vz + size};
        g_hiddenBoxes.insert(g_hiddenBoxes.end(), hidden, hidden + 6);
        g_visibleBoxes.insert(g_visibleBoxes.end(), visible, visible + 6);
    }
}

void Occluders(benchmark::State& state) {
    for (auto _ : state) {
        g_buffer->triangleCount = 0;
        for (V3DNODE* n : g_occluders)
            V3D_OcclusionDrawOccluder(g_camera, g_buffer, n);
        // 32896 is 128 * 256 + 128, the middle pixel; reading it keeps the drawing from being
        // optimised away.
        benchmark::DoNotOptimize(g_buffer->depth[32896]);
    }
    // One item is a whole pass over the occluders, here and in the reference, so their rates
    // compare directly.
    state.SetItemsProcessed(int64_t(state.iterations()));
}

// The same triangles, transformed and projected the same way (all in view: no clipping), then drawn one pixel at a
// time by the reference.
void OccludersReference(benchmark::State& state) {
    std::vector<float> depth(65536);
    std::vector<float> screen;
    for (auto _ : state) {
        // Depth 1 is the farthest value. The clearing lies inside the timed loop and counts
        // towards the reference's time.
        std::fill(depth.begin(), depth.end(), 1.0f);
        for (V3DNODE* n : g_occluders) {
            V3DMATRIX m;
            V3D_MatMultiplyAffine(&g_camera->viewProj, &n->worldMatrix, &m);
            const V3DMESHPART& part = n->parts[0];
            screen.resize(size_t(part.vertexCount) * 3);
            for (int i = 0; i < part.vertexCount; ++i) {
                const float* p = part.vertices[i].position;
                float c[4];
                for (int r = 0; r < 4; ++r)
                    c[r] = m.m[4 * r] * p[0] + m.m[4 * r + 1] * p[1] + m.m[4 * r + 2] * p[2] + m.m[4 * r + 3];
                // Maps -1..1 to 0.25..255.75 with 0 at 128; the next line flips y, so that +1
                // lands at the top, 0.25.
                screen[3 * size_t(i)] = c[0] / c[3] * 127.75f + 128.0f;
                screen[3 * size_t(i) + 1] = 128.0f - c[1] / c[3] * 127.75f;
                screen[3 * size_t(i) + 2] = c[2] / c[3];
            }
            for (int t = 0; t < part.triangleCount; ++t) {
                const float* a = &screen[3 * size_t(part.indices[3 * t])];
                const float* b = &screen[3 * size_t(part.indices[3 * t + 1])];
                const float* c = &screen[3 * size_t(part.indices[3 * t + 2])];
                // Keeps triangles that are counter-clockwise on the screen, where y grows
                // downwards: (0,10), (10,10), (0,0) gives 0 * 0 - 10 * -10 = 100 and is drawn,
                // while the opposite order gives -100 and is skipped.
                if ((b[1] - a[1]) * (c[0] - a[0]) - (b[0] - a[0]) * (c[1] - a[1]) >= 0)
                    occref::FillTriangle(depth.data(), 256, 256, a, b, c);
            }
        }
        benchmark::DoNotOptimize(depth[32896]);
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}

void TestBoxes(benchmark::State& state, const std::vector<double>* boxes) {
    // The occluders are drawn once, outside the timed loop, so only the box tests are measured.
    g_buffer->triangleCount = 0;
    for (V3DNODE* n : g_occluders)
        V3D_OcclusionDrawOccluder(g_camera, g_buffer, n);
    for (auto _ : state) {
        int visible = 0;
        for (size_t i = 0; i < boxes->size(); i += 6)
            visible += V3D_OcclusionTestBox(boxes->data() + i, g_camera, g_buffer);
        benchmark::DoNotOptimize(visible);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kBoxes);
}

// Projection of the eight corners and a plain scan of the rectangle, pixel by pixel.
void TestBoxesReference(benchmark::State& state, const std::vector<double>* boxes) {
    // The depth comes from the engine's own rasteriser, so both box benchmarks test against the
    // same picture.
    g_buffer->triangleCount = 0;
    for (V3DNODE* n : g_occluders)
        V3D_OcclusionDrawOccluder(g_camera, g_buffer, n);
    const float* depth = g_buffer->depth;
    const float* m = g_camera->viewProj.m;
    for (auto _ : state) {
        int visible = 0;
        for (size_t i = 0; i < boxes->size(); i += 6) {
            const double* b = boxes->data() + i;
            float minX = 1e38f, maxX = -1e38f, minY = 1e38f, maxY = -1e38f, minZ = 1e38f;
            for (int k = 0; k < 8; ++k) {
                // The bits of k choose minimum or maximum per axis: k = 5 takes the maximum x,
                // minimum y and maximum z.
                const float p[3] = {float(b[(k & 4) ? 3 : 0]), float(b[(k & 2) ? 4 : 1]), float(b[(k & 1) ? 5 : 2])};
                float c[4];
                for (int r = 0; r < 4; ++r)
                    c[r] = m[4 * r] * p[0] + m[4 * r + 1] * p[1] + m[4 * r + 2] * p[2] + m[4 * r + 3];
                // There is no clipping, so a box must lie wholly in front of the camera; the
                // scene's boxes start at x = 130 or beyond.
                const float sx = c[0] / c[3] * 127.75f + 128.0f, sy = 128.0f - c[1] / c[3] * 127.75f;
                minX = std::min(minX, sx);
                maxX = std::max(maxX, sx);
                minY = std::min(minY, sy);
                maxY = std::max(maxY, sy);
                minZ = std::min(minZ, c[2] / c[3]);
            }
            // Rounds outwards to a half-open range: 100.4 to 103.2 scans rows 100 to 103. A
            // rectangle wholly off the buffer gives an empty range and counts as not visible.
            const int r0 = std::max(0, int(minY)), r1 = std::min(256, int(std::ceil(maxY)));
            const int c0 = std::max(0, int(minX)), c1 = std::min(256, int(std::ceil(maxX)));
            int found = 0;
            for (int r = r0; r < r1 && !found; ++r)
                for (int c = c0; c < c1; ++c)
                    if (depth[r * 256 + c] > minZ) {
                        // One pixel farther than the box's nearest corner is enough. The break
                        // leaves only the row; found ends the outer loop. A hidden box therefore
                        // costs a scan of its full rectangle.
                        found = 1;
                        break;
                    }
            visible += found;
        }
        benchmark::DoNotOptimize(visible);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kBoxes);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    // Must run before the benchmarks and only once, since it appends to the shared vectors.
    Scene();
    benchmark::RegisterBenchmark("Occluders/Engine", Occluders)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("Occluders/Reference", OccludersReference)->Unit(benchmark::kMicrosecond);
    // The vector is passed by address, so it must outlive the run, as a global does.
    benchmark::RegisterBenchmark("BoxTest/HiddenEngine", TestBoxes, &g_hiddenBoxes)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("BoxTest/HiddenReference", TestBoxesReference, &g_hiddenBoxes)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("BoxTest/VisibleEngine", TestBoxes, &g_visibleBoxes)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("BoxTest/VisibleReference", TestBoxesReference, &g_visibleBoxes)
        ->Unit(benchmark::kMicrosecond);
    RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // These names must match the registered ones exactly.
    const double draw = reporter.Rate("Occluders/Engine"), drawRef = reporter.Rate("Occluders/Reference");
    const double hidden = reporter.Rate("BoxTest/HiddenEngine"), hiddenRef = reporter.Rate("BoxTest/HiddenReference");
    const double shown = reporter.Rate("BoxTest/VisibleEngine"), shownRef = reporter.Rate("BoxTest/VisibleReference");
    // Time is the inverse of rate, so the reference's rate goes on top: 100 against the engine's
    // 400 gives 0.25, within the 0.5 goal. The visible-box ratio is listed without a goal.
    RatioTable()
        .AtMost("occluder rasterising / per-pixel reference (time)", Ratio(drawRef, draw), 0.5)
        .AtMost("hidden-box tests / projection and scalar scan (time)", Ratio(hiddenRef, hidden), 0.5)
        .Add("visible-box tests / projection and scalar scan (time)", Ratio(shownRef, shown))
        .Print();
    for (V3DNODE* n : g_occluders)
        V3D_FreeNode(n);
    V3D_DestroyOcclusionBuffer(g_buffer);
    V3D_DestroyCamera(g_camera);
    benchmark::Shutdown();
    return 0;
}
