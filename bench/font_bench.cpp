// Fonts: opening a 20-point antialiased font (glyphs rasterised eight times larger and averaged) against rendering
// the same glyphs at the eightfold size with FreeType directly; and V3D_DrawString of 10,000 characters through the
// batch on the recording device against a plain loop writing the same quads into an array.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdio>
#include <string>
#include <vector>

#include "bench/rate_reporter.h"
#include "platform/fonts/fonts.h"
#include "platform/fonts/freetype/freetype_backend.h"
#include "platform/gfx/record/record_backend.h"
#include "render/v3d_2d.h"
#include "render/v3d_buffers.h"
#include "render/v3d_device.h"
#include "render/v3d_font.h"

namespace {

// OpenFont and FreeTypeDirect both start from this size, so the baseline draws at the scale the
// font is rasterised at.
constexpr int kPointSize = 20;
constexpr int kLines = 200, kLineLength = 50;  // 10,000 characters

// The characters that get a cell on a sheet.
bool HasCell(int c) {
    // From 33 to 255 this rejects 129, 141 to 144, 157, 158 and 160, which leaves 215 characters.
    // FreeTypeDirect adds the space itself, making 216 glyphs.
    return c >= 33 && c != 129 && !(c >= 141 && c <= 144) && c != 157 && c != 158 && c != 160;
}

// Creating and freeing the font are both timed. Clearing the recording log in the loop keeps
// entries from piling up over the iterations.
void OpenFont(benchmark::State& state) {
    for (auto _ : state) {
        V3DFONT* font = V3D_CreateFontAntialiased("Arial", kPointSize);
        if (!font) {
            state.SkipWithError("no font");
            return;
        }
        benchmark::DoNotOptimize(font->glyphs);
        V3D_FreeFont(font);
        gfx::record::ClearLog();
    }
    state.SetBytesProcessed(state.iterations());  // fonts per second
}

void FreeTypeDirect(benchmark::State& state) {
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library)) {
        state.SkipWithError("no FreeType");
        return;
    }
    const std::string path = std::string(fonts::kFontFolder) + "DejaVuSans.ttf";
    // Converts points to pixels at 96 dots per inch, with 72 points to the inch: 160 * 96 / 72 is
    // 213 whole pixels.
    const int pixels = fonts::MulDiv(kPointSize * 8, 96, 72);
    for (auto _ : state) {
        // The face is opened and closed in each iteration because opening a font includes that
        // work; the library itself is set up once, outside the timing.
        FT_Face face = nullptr;
        if (FT_New_Face(library, path.c_str(), 0, &face) || FT_Set_Pixel_Sizes(face, 0, FT_UInt(pixels))) {
            state.SkipWithError("no face");
            // Leaves the loop instead of returning, so that FT_Done_FreeType still runs and
            // releases what the library holds.
            break;
        }
        for (int c = 32; c < 256; ++c)
            if (c == 32 || HasCell(c)) {
                // The flags ask for one-bit glyphs made from the outline: bitmaps embedded in the
                // font are ignored, so the rasteriser does the work for each glyph.
                FT_Load_Char(face, fonts::Cp1252ToUnicode(uint8_t(c)), FT_LOAD_TARGET_MONO | FT_LOAD_NO_BITMAP);
                FT_Render_Glyph(face->glyph, FT_RENDER_MODE_MONO);
                benchmark::DoNotOptimize(face->glyph->bitmap.buffer);
            }
        FT_Done_Face(face);
    }
    FT_Done_FreeType(library);
    state.SetBytesProcessed(state.iterations());
}

// main fills the font and the lines before the run. DrawString and NaiveQuads read the same ones,
// so both lay out the same text.
V3DFONT* g_font = nullptr;
std::vector<std::string> g_lines;

void DrawString(benchmark::State& state) {
    for (auto _ : state) {
        for (int i = 0; i < kLines; ++i)
            V3D_DrawString(g_font, 4, 4 + (i % 40) * 14, 0.0f, g_lines[size_t(i)].c_str());
        // Flushing inside the loop makes the submission of the batched text part of the time, and
        // leaves nothing over for the next iteration.
        V3D_FlushBatch();
        // The recording device logs every draw with its vertices; emptying the log keeps memory flat.
        gfx::record::ClearLog();
    }
    state.SetBytesProcessed(state.iterations() * kLines * kLineLength);  // characters per second
}

// The lower bound for DrawString: it writes four vertices per character, 40,000 in total, into an
// array allocated once, with no batch or device involved.
void NaiveQuads(benchmark::State& state) {
    std::vector<V3DTLVERTEX> out(size_t(kLines) * kLineLength * 4);
    const uint32_t colour = V3D_GetTextColor();
    for (auto _ : state) {
        V3DTLVERTEX* v = out.data();
        for (int i = 0; i < kLines; ++i) {
            float x = 4;
            const float y = float(4 + (i % 40) * 14);
            for (char ch : g_lines[size_t(i)]) {
                // The cast matters where char is signed: a code above 127 would otherwise become a
                // negative index.
                const V3DGLYPH& g = g_font->glyphs[uint8_t(ch)];
                // The pen moves by a before the quad and by b + c after it. With a = 1, b = 7, c =
                // 1 and x = 4, the quad runs from 4.5 to 11.5 and the next character starts at 13.
                x += float(g.a);
                const float l = x - 0.5f, r = x + float(g.b) - 0.5f, t = y - 0.5f, b = y + float(g.cellHeight) - 0.5f;
                *v++ = V3DTLVERTEX{l, t, 0, 1, colour, 0, g.sheetLeft, g.sheetTop};
                *v++ = V3DTLVERTEX{r, t, 0, 1, colour, 0, g.sheetRight, g.sheetTop};
                *v++ = V3DTLVERTEX{r, b, 0, 1, colour, 0, g.sheetRight, g.sheetBottom};
                *v++ = V3DTLVERTEX{l, b, 0, 1, colour, 0, g.sheetLeft, g.sheetBottom};
                x += float(g.b + g.c);
            }
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * kLines * kLineLength);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    gfx::record::Reset();
    // The recording device keeps no vertices: what is timed is the text layer and the batch.
    gfx::record::GetMachine().keepDrawData = false;
    // The context is attempted only when V3D_Init returned 0, and a failure of either ends the
    // program before a font is made.
    if (V3D_Init() != 0 || V3D_CreateContext(0, 1, 800, 600, V3D_FMT_X8R8G8B8, 0, V3D_FMT_D24S8, 60, 0) != 0) {
        std::fprintf(stderr, "font_bench: no device context on the recording backend\n");
        return 1;
    }
    // The backend has to be chosen before the first font is created, which happens on the next
    // line.
    fonts::SelectBackend("freetype");
    g_font = V3D_CreateFontAntialiased("Arial", 12);
    if (!g_font) {
        std::fprintf(stderr, "font_bench: no font\n");
        V3D_Shutdown();
        return 1;
    }
    for (int i = 0; i < kLines; ++i) {
        std::string line;
        for (int k = 0; k < kLineLength; ++k)
            line += char('a' + (i * 7 + k * 3) % 26);
        g_lines.push_back(line);
    }
    benchmark::RegisterBenchmark("OpenFont20Antialiased", OpenFont)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("FreeTypeEightfoldGlyphs", FreeTypeDirect)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("DrawString10000", DrawString)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("NaiveQuads10000", NaiveQuads)->Unit(benchmark::kMicrosecond);
    RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double open = reporter.Rate("OpenFont20Antialiased"), direct = reporter.Rate("FreeTypeEightfoldGlyphs");
    const double draw = reporter.Rate("DrawString10000"), naive = reporter.Rate("NaiveQuads10000");
    // The rates are fonts or characters per second, so the baseline goes first to give a time
    // ratio: 30 direct passes per second against 24 fonts opened give 1.25.
    RatioTable()
        .AtMost("opening a 20-point antialiased font / FreeType glyphs at 8x (time)", Ratio(direct, open), 1.5)
        .AtMost("V3D_DrawString of 10,000 characters / plain quad loop (time)", Ratio(naive, draw), 2.0)
        .Print();
    // The shared font is freed while the device still exists, before V3D_Shutdown.
    V3D_FreeFont(g_font);
    V3D_Shutdown();
    benchmark::Shutdown();
    return 0;
}
