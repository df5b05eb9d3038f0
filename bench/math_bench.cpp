// Benchmarks of the hot maths: the table-driven reciprocal root and normalisers against 1/std::sqrt and a
// plain normalise, and the 4x4 matrix products against glm, in one run.
#include <benchmark/benchmark.h>

#include <cmath>
#include <glm/glm.hpp>
#include <vector>

#include "bench/rate_reporter.h"
#include "math/fast_sqrt.h"
#include "math/matrix.h"
#include "math/v3d_math.h"

namespace {

// Values run from 0.001 to about 5,610. The small offset keeps the first one above zero, so no
// root is taken of zero and no division by zero follows.
std::vector<float> Inputs() {
    std::vector<float> v(4096);
    for (size_t i = 0; i < v.size(); ++i)
        v[i] = 0.001f + static_cast<float>(i) * 1.37f;
    return v;
}

// Each pass adds up all 4,096 results, and handing the sum to DoNotOptimize stops the compiler
// from dropping the calls.
void BM_FastRSqrt(benchmark::State& state) {
    const std::vector<float> in = Inputs();
    for (auto _ : state) {
        float sum = 0;
        for (float x : in)
            sum += V3D_FastRSqrt(x);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(in.size()));
}
// The macro registers the function under its own name. main looks results up by that same text, so
// a renamed function needs its string there changed too.
BENCHMARK(BM_FastRSqrt);

// Uses the same inputs and the same summing loop as BM_FastRSqrt, so the two times differ only by
// the root itself.
void BM_StdRSqrt(benchmark::State& state) {
    const std::vector<float> in = Inputs();
    for (auto _ : state) {
        float sum = 0;
        for (float x : in)
            sum += 1.0f / std::sqrt(x);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(in.size()));
}
BENCHMARK(BM_StdRSqrt);

// 1024 vertices of 32 bytes with the normal 12 bytes in.
std::vector<float> Vertices() {
    // Eight floats make one 32-byte vertex. The values cycle from 1.0 to 7.0, so no normal has
    // zero length.
    std::vector<float> v(1024 * 8);
    for (size_t i = 0; i < v.size(); ++i)
        v[i] = 1.0f + static_cast<float>(i % 13) * 0.5f;
    return v;
}

// Works in place: after the first pass the normals are already about unit length. The plain
// version does the same, so both measure the same kind of input.
void BM_FastNormalizeArray(benchmark::State& state) {
    std::vector<float> verts = Vertices();
    for (auto _ : state) {
        // Float 3 is byte 12 of the first vertex, and the stride of 32 bytes steps over whole
        // vertices.
        V3D_FastNormalizeArray(&verts[3], 32, 1024);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 1024);
}
BENCHMARK(BM_FastNormalizeArray);

void BM_PlainNormalizeArray(benchmark::State& state) {
    std::vector<float> verts = Vertices();
    for (auto _ : state) {
        for (size_t k = 0; k < 1024; ++k) {
            float* n = &verts[k * 8 + 3];
            // A zero-length normal would divide by zero here; the data from Vertices rules that
            // out.
            const float inv = 1.0f / std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
            n[0] *= inv;
            n[1] *= inv;
            n[2] *= inv;
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 1024);
}
BENCHMARK(BM_PlainNormalizeArray);

// Element i is seed + i / 4, so seed 1 gives 1.0 to 4.75.
V3DMATRIX EngineMatrix(float seed) {
    V3DMATRIX m;
    for (int i = 0; i < 16; ++i)
        m.m[i] = seed + static_cast<float>(i) * 0.25f;
    return m;
}

void BM_V3DMatMultiply(benchmark::State& state) {
    V3DMATRIX a = EngineMatrix(1), b = EngineMatrix(2), out;
    for (auto _ : state) {
        V3D_MatMultiply(&a, &b, &out);
        // The inputs never change, so without these two barriers the compiler could compute the
        // product once or discard it.
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_V3DMatMultiply);

void BM_V3DMatMultiplyAffine(benchmark::State& state) {
    V3DMATRIX a = EngineMatrix(1), b = EngineMatrix(2), out;
    for (auto _ : state) {
        // Called through the V3D_MathEntries table, with the same operands as BM_V3DMatMultiply so
        // that the two can be compared.
        V3D_MathEntries.MatMultiplyAffine(&a, &b, &out);
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_V3DMatMultiplyAffine);

void BM_TMatrix4x4Multiply(benchmark::State& state) {
    velmora::math::TMatrix4x4<float> a, b;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            // Numbered row by row with the values of EngineMatrix(1) and EngineMatrix(2): row 2,
            // column 1 of a is 1 + 9 * 0.25 = 3.25.
            a[r][c] = 1 + static_cast<float>(r * 4 + c) * 0.25f;
            b[r][c] = 2 + static_cast<float>(r * 4 + c) * 0.25f;
        }
    for (auto _ : state) {
        velmora::math::TMatrix4x4<float> out = a * b;
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_TMatrix4x4Multiply);

void BM_GlmMat4Multiply(benchmark::State& state) {
    glm::mat4 a, b;
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) {
            // glm indexes the column first, so the indices are swapped to hold the same matrix as
            // the TMatrix4x4 case: row 2, column 1 is a[1][2] = 3.25.
            a[c][r] = 1 + static_cast<float>(r * 4 + c) * 0.25f;
            b[c][r] = 2 + static_cast<float>(r * 4 + c) * 0.25f;
        }
    for (auto _ : state) {
        glm::mat4 out = a * b;
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_GlmMat4Multiply);

}  // namespace

int main(int argc, char** argv) {
    return RunBenchmarksWithRatios(argc, argv, [](const RateReporter& reporter, RatioTable& table) {
        auto time = [&](const char* name) { return reporter.Time(name); };
        // Each ratio is the first time over the second, so a value below 1 means that the engine's
        // version is faster. These rows carry no limit, unlike the AtMost rows of other
        // benchmarks.
        table.Add("table reciprocal root / 1 over std::sqrt (time)", Ratio(time("BM_FastRSqrt"), time("BM_StdRSqrt")))
            .Add("table normalise of 1,024 vectors / plain normalise (time)",
                 Ratio(time("BM_FastNormalizeArray"), time("BM_PlainNormalizeArray")))
            .Add("V3D_MatMultiply / glm mat4 product (time)",
                 Ratio(time("BM_V3DMatMultiply"), time("BM_GlmMat4Multiply")))
            .Add("V3D_MatMultiplyAffine / glm mat4 product (time)",
                 Ratio(time("BM_V3DMatMultiplyAffine"), time("BM_GlmMat4Multiply")))
            .Add("TMatrix4x4 product / glm mat4 product (time)",
                 Ratio(time("BM_TMatrix4x4Multiply"), time("BM_GlmMat4Multiply")));
    });
}
