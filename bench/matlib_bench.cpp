// Material library reading: a generated library of 2,000 materials over 100 flare textures read through the
// library reader, against the keyword lexer alone reading the same text word by word. The throughput ratio is
// printed after the run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "bench/rate_reporter.h"
#include "core/file_layer.h"
#include "core/lexer.h"
#include "platform/gfx/record/record_backend.h"
#include "platform/os/temp_dir.h"
#include "render/material.h"
#include "render/matlib.h"
#include "render/matlib_local.h"
#include "render/v3d_device.h"
#include "render/v3d_format.h"

namespace {

constexpr int kTextures = 100;
constexpr int kMaterials = 2000;
// Null until main has a device context. ReadLibrary passes this one format for all four format
// arguments of the loader.
const V3DFORMAT* g_argb = nullptr;
// Length of the generated text, set in main before the benchmarks run. It turns iterations into
// bytes per second for the reader and both lexer runs.
int64_t g_bytes = 0;

std::string BuildText() {
    static const char* const kKinds[] = {"GLOW", "INVGLOW", "CIRCLE", "CIRCLEIN", "CIRCLEOUT", "RING"};
    std::string text = "/ generated library\nOWNER bench\n";
    char line[256];
    for (int i = 0; i < kTextures; ++i) {
        // The kind cycles through the six names, so flare007 gets entry 7 % 6 = 1, INVGLOW.
        std::snprintf(line, sizeof line, "TEXTURE flare%03d {\n  TYPE RGBA\n  FLARE (16,16) %s\n}\n", i, kKinds[i % 6]);
        text += line;
    }
    for (int i = 0; i < kMaterials; ++i) {
        // From here on the names repeat: mat0000 to mat0999 are written once before the night set
        // begins and once inside it.
        if (i == kMaterials / 2)
            text += "MATERIALSET night\n";
        // For i = 1234 this writes mat0234 with texture flare034, a first diffuse value of 0.4 and
        // a shine of 18. The longest entry is under 150 characters, so it fits in line.
        std::snprintf(line, sizeof line,
                      "MATERIAL mat%04d {\n  TEXTURE flare%03d\n  DIFFUSE (0.%d,0.5,0.25)\n  SPECULAR (1,1,1)\n"
                      "  SHINE (%d)\n  ALPHABLEND\n  TWOSIDED\n  PANEL 4x4\n  UCLAMP 0\n}\n",
                      i % (kMaterials / 2), i % kTextures, i % 10, i % 64);
        text += line;
    }
    return text;
}

void ReadLibrary(benchmark::State& state) {
    char error[256];
    for (auto _ : state) {
        // Loading and freeing are both timed, so a pass covers the whole life of a library.
        V3DMATLIB* lib =
            V3D_MatLib_Load(nullptr, "bench.kxm", error, sizeof error, g_argb, g_argb, g_argb, g_argb, nullptr);
        if (!lib) {
            // The loader's error text becomes the benchmark's message. After SkipWithError the
            // loop has to be left by hand, hence the break.
            state.SkipWithError(error);
            break;
        }
        V3D_MatLib_Free(lib);
        // The recording backend's log is cleared between passes with the timer stopped, so that
        // work stays out of the reading time.
        state.PauseTiming();
        gfx::record::ClearLog();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * g_bytes);
}

// The words of the text looked up in the library's keyword table, or (keywords null) not looked up at all.
void LexWords(benchmark::State& state, const V3DKEYWORD* keywords) {
    char word[V3D_LEX_WORD_SIZE];
    for (auto _ : state) {
        // The lexer is opened and closed in every pass, so its cost is part of the measured time,
        // as opening the library is for the reader.
        V3DLEXER* lexer = V3D_LexOpen(nullptr, "bench.kxm", keywords);
        if (!lexer) {
            state.SkipWithError("cannot open the text");
            break;
        }
        V3D_LexSetDelimiters(lexer, " \t;");
        V3D_LexSetWordChars(lexer, "_-");
        int words = 0;
        // Reads to the end of the text. The word count exists only to give DoNotOptimize a result
        // that depends on the loop.
        while (V3D_LexGetWord(lexer, word, sizeof word) != V3D_LEX_END)
            ++words;
        benchmark::DoNotOptimize(words);
        V3D_LexClose(lexer);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * g_bytes);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    // Stays 1 unless the benchmarks have run, so a device that cannot be created makes the program
    // exit with a failure.
    int status = 1;
    {
        // The inner scope keeps dir alive until after VF_Shutdown, so the directory object
        // outlives every use of the path pushed below.
        os::TempDir dir("zx_matlib_bench");
        const std::string text = BuildText();
        g_bytes = int64_t(text.size());
        dir.Write("bench.kxm", text);
        gfx::record::Reset();
        if (V3D_Init() == 0 && V3D_CreateContext(0, 1, 800, 600, V3D_FMT_X8R8G8B8, 0, V3D_FMT_D24S8, 60, 0) == 0) {
            // The format is fetched after the context exists and before any benchmark can use it.
            g_argb = V3D_GetFormatByCode(V3D_FMT_A8R8G8B8);
            VF_Init();
            // The trailing slash makes the directory a prefix, so the benchmarks can open the
            // library by its bare name.
            const std::string prefix = dir.path() + "/";
            VF_PushPath(prefix.c_str(), nullptr);
            V3D_MaterialPoolInit();
            V3D_MatLib_GlobalsInit();
            benchmark::RegisterBenchmark("MatLib/Read", ReadLibrary)->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark("Lexer/Words", LexWords, &kMatLibKeywords[0])->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark("Lexer/Plain", LexWords, static_cast<const V3DKEYWORD*>(nullptr))
                ->Unit(benchmark::kMillisecond);
            RateReporter reporter;
            benchmark::RunSpecifiedBenchmarks(&reporter);
            const double read = reporter.Rate("MatLib/Read");
            const double lex = reporter.Rate("Lexer/Words"), plain = reporter.Rate("Lexer/Plain");
            std::printf("\nMB/s of text: reader %s, keyword lexer %s, lexer without keywords %s\n",
                        RateText(read / 1e6, "%.1f").c_str(), RateText(lex / 1e6, "%.1f").c_str(),
                        RateText(plain / 1e6, "%.1f").c_str());
            // The first ratio swaps the rates to compare times: a lexer at 90 MB/s and a reader at
            // 45 MB/s give 2.0, inside the limit of 3.0. The second compares speeds directly, so
            // keyword lookup may at most halve the lexer's speed.
            RatioTable()
                .AtMost("material library reader / keyword lexer alone (time)", Ratio(lex, read), 3.0)
                .AtLeast("keyword lexer / lexer without keywords (bytes/s)", Ratio(lex, plain), 0.5)
                .Print();
            // Shut down in the reverse order of the set-up above.
            V3D_MatLib_GlobalsShutdown();
            V3D_MaterialPoolShutdown();
            VF_ClearPaths();
            status = 0;
        } else {
            std::fprintf(stderr, "matlib_bench: no device context on the recording backend\n");
        }
        V3D_Shutdown();
        VF_Shutdown();
    }
    benchmark::Shutdown();
    return status;
}
