// Relayout of a 4,000-character word-wrapped String with a colour per character, against a naive greedy wrap that
// measures each candidate line with V3D_GetSubstringWidth. Fake glyph metrics on the recording device.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "bench/rate_reporter.h"
#include "gui/glyph.h"
#include "gui/glyph_class.h"
#include "gui/widgets/gui_font.h"
#include "gui/widgets/string.h"
#include "platform/fonts/fonts.h"
#include "platform/gfx/record/record_backend.h"
#include "platform/os/debug_output.h"
#include "render/v3d_device.h"
#include "render/v3d_font.h"

namespace {

// Times String::Relayout on one long wrapped, coloured string against a plain greedy wrap loop
// over the same characters. Open builds the shared g_text and g_string once, and main calls it
// before any benchmark runs because both timed functions read that state without checking it. Each
// function reports its characters as bytes processed, and main turns the two rates into a time
// ratio with a goal of at most 3. The string is freed before the glyph classes are unregistered.
constexpr int kChars = 4000;
constexpr int kWidth = 300;

std::string g_text;
Glyph* g_string = nullptr;

bool Open() {
    os::SetDebugSink([](const char*, void*) {}, nullptr);
    fonts::SelectBackend("fake");
    gfx::record::Reset();
    if (V3D_Init() != 0 || V3D_CreateContext(0, 77, 800, 600, 22, 0, 75, 60, 0) != 0)
        return false;
    if (GlyphClass::RegisterAll() != 1)
        return false;
    static const char* kWords[] = {"lorem", "ipsum", "dolor", "sit", "amet", "consectetur", "adipiscing", "elit"};
    // Whole words are added until the text reaches kChars, so it can overshoot; the resize below
    // cuts it to exactly 4,000 characters, perhaps in mid-word.
    for (int i = 0; g_text.size() < size_t(kChars); ++i) {
        g_text += kWords[i % 8];
        g_text += ' ';
    }
    g_text.resize(kChars);
    g_string = String::CreateWithText(g_text.c_str());
    String::SetLayoutSuspended(g_string, 1);
    String::SetWordWrap(g_string, 1);
    // Each character gets its own range, and neighbours differ in colour: character 300 gets 300 &
    // 255 = 44 and 2100 & 255 = 52. The calls sit between suspending and resuming layout.
    for (int i = 0; i < kChars; ++i)
        String::SetRangeColor(g_string, i, 1, i & 255, (i * 7) & 255, 0, 255);
    String::SetLayoutSuspended(g_string, 0);
    Glyph::Resize(g_string, kWidth, 0);
    // More than one line shows that the width took effect; a single line would leave no wrapping
    // to measure.
    return String::GetLineCount(g_string) > 1;
}

void BM_StringRelayout(benchmark::State& state) {
    for (auto _ : state) {
        String::Relayout(g_string);
        benchmark::DoNotOptimize(String::GetTextHeight(g_string));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kChars);
}
BENCHMARK(BM_StringRelayout)->Unit(benchmark::kMicrosecond);

// Greedy: grow each line a character at a time, measuring the whole candidate line, and break at the last space.
void BM_NaiveGreedyWrap(benchmark::State& state) {
    V3DFONT* face = Font::GetFace(GlyphClass::GetDefaultFont(), 0);
    const char* text = g_text.c_str();
    for (auto _ : state) {
        int lines = 0;
        for (int b = 0; b < kChars;) {
            int e = b, lastSpace = -1;
            // The candidate includes the character at e, hence e - b + 1. Each step measures the
            // line again from b.
            while (e < kChars && V3D_GetSubstringWidth(text, face, b, e - b + 1) < kWidth) {
                if (text[e] == ' ')
                    lastSpace = e;
                ++e;
            }
            // With a space at 40 the next line starts at 41. Without a usable space it starts at
            // e, and b + 1 guarantees progress when not even one character fits. At the end of the
            // text e is kChars, which ends the loop.
            b = (e < kChars && lastSpace > b) ? lastSpace + 1 : std::max(e, b + 1);
            ++lines;
        }
        benchmark::DoNotOptimize(lines);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kChars);
}
BENCHMARK(BM_NaiveGreedyWrap)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (!Open()) {
        std::fprintf(stderr, "gui_text_bench: the toolkit could not start on the recording device\n");
        return 1;
    }
    RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double ours = reporter.Rate("BM_StringRelayout"), naive = reporter.Rate("BM_NaiveGreedyWrap");
    // Time is the inverse of rate, so the naive rate goes first: 2 MB/s naive against 1 MB/s here
    // is a time ratio of 2.
    RatioTable().AtMost("String relayout / naive greedy wrap (time)", Ratio(naive, ours), 3.0).Print();
    benchmark::Shutdown();
    Glyph::Free(g_string);
    GlyphClass::UnregisterAll();
    return 0;
}
