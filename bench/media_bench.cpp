// Procedural textures: fire and water steps at 256 x 256 through the engine (per-size kernels, palette output into
// the locked level on the recording device) against a naive version of the same step that finds every neighbour
// with a modulo and writes through the palette into plain memory. Movie textures: 640 x 480 Motion JPEG frames shown
// in a 512 x 512 texture through V3D_MovieUpdate against libjpeg decoding the same frames alone. The ratios (engine
// time / baseline time; goals 1.0 and 1.3 or less) are printed after the run.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "bench/jpeg_baseline.h"
#include "bench/rate_reporter.h"
#include "math/v3d_math.h"
#include "platform/gfx/gfx.h"
#include "platform/os/temp_dir.h"
#include "render/image_readers.h"
#include "render/movie_texture.h"
#include "render/proctex.h"
#include "render/v3d_device.h"
#include "render/v3d_format.h"
#include "tools/avi_builder.h"

namespace {

constexpr int kSide = 256;
constexpr int kCells = kSide * kSide;

bool OpenDevice() {
    // A static local runs its initialiser once, so the first engine benchmark opens the device and
    // later ones reuse it. A failure is remembered too and is not tried again. The backend is
    // selected before V3D_Init.
    static const bool open = [] {
        gfx::SelectBackend("record");
        V3D_MathInit();
        return V3D_Init() == 0 && V3D_CreateContext(0, 77, 640, 480, 22, 0, 75, 60, 0) == 0;
    }();
    return open;
}

// Entry i is (i, i / 2, i / 4) with alpha 255, so 200 becomes (200, 100, 50). BM_FireNaive packs
// the same colours by hand. The caller frees the palette.
V3DPALETTE* MakePalette(const V3DFORMAT* format) {
    V3DPALETTE* p = V3D_NewPalette(&format->desc);
    for (int i = 0; i < 256; ++i)
        V3D_SetPaletteColor(i, p, i, i / 2, i / 4, 255);
    return p;
}

// Seeds the heat so the benchmark does not average zeros.
void Seed(uint8_t* cells) {
    // The unsigned product wraps at 32 bits and its top byte is kept, which scatters the values:
    // cell 0 gets 0, cell 1 gets 158 and cell 2 gets 60. Both fire benchmarks start from this
    // pattern.
    for (int i = 0; i < kCells; ++i)
        cells[i] = uint8_t((i * 2654435761u) >> 24);
}

void BM_FireEngine(benchmark::State& state) {
    if (!OpenDevice()) {
        state.SkipWithError("no recording device");
        return;
    }
    const V3DFORMAT* format = V3D_GetFormatByCode(V3D_FMT_A8R8G8B8);
    V3DPALETTE* palette = MakePalette(format);
    V3DPTEXFIRE* fire = V3D_NewPTexFire(kSide, format, palette, kSide);
    Seed(fire->current);
    for (auto _ : state)
        V3D_UpdatePTexFire(fire);
    state.SetItemsProcessed(int64_t(state.iterations()) * kCells);
    // The texture goes before the palette it was created with.
    V3D_FreePTexFire(fire);
    V3D_FreePalette(palette);
}

// The same step written plainly: modulo neighbours, spark from sin/cos, palette lookups into a buffer.
void BM_FireNaive(benchmark::State& state) {
    std::vector<uint8_t> current(kCells), next(kCells);
    std::vector<uint32_t> packed(256), out(kCells);
    // Alpha, red, green and blue from the top byte down: entry 200 is 0xFFC86432.
    for (int i = 0; i < 256; ++i)
        packed[size_t(i)] = 0xFF000000u | uint32_t(i) << 16 | uint32_t(i / 2) << 8 | uint32_t(i / 4);
    Seed(current.data());
    int angle = 0;
    for (auto _ : state) {
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x) {
                // Adding kSide - 1 instead of subtracting 1 keeps the operand of % from going
                // negative, so column 0 reads column 255.
                const int sum = current[size_t(y * kSide + (x + kSide - 1) % kSide)] +
                                current[size_t(y * kSide + (x + 1) % kSide)] +
                                current[size_t(((y + kSide - 1) % kSide) * kSide + x)] +
                                current[size_t(((y + 1) % kSide) * kSide + x)];
                // The mean of the four neighbours. Four cells of 255 sum to 1,020, and 1,020 >> 2
                // is 255, so the result fits in a byte.
                next[size_t(y * kSide + x)] = uint8_t(sum >> 2);
            }
        // angle counts tenths of a degree. The spark circles the centre at a radius of 64 cells:
        // angle 0 puts it at column 192, row 128.
        const double a = angle * 0.1 * 3.14159265358979 / 180.0;
        const int sx = int(std::cos(a) * (kSide / 4)) + kSide / 2, sy = kSide / 2 - int(std::sin(a) * (kSide / 4));
        // Written after the averaging, so the 3 x 3 spark shows at full heat in this step's output
        // and spreads from the next step on.
        for (int dy = 0; dy < 3; ++dy)
            for (int dx = 0; dx < 3; ++dx)
                next[size_t(((sy + dy) % kSide) * kSide + (sx + dx) % kSide)] = 255;
        // 4.8 degrees a step, so a full turn takes 75 steps.
        angle = (angle + 48) % 3600;
        for (int i = 0; i < kCells; ++i)
            out[size_t(i)] = packed[next[size_t(i)]];
        // The swap comes after the palette pass, which still reads next; the new cells then become
        // the source of the following step.
        current.swap(next);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kCells);
}

void BM_WaterEngine(benchmark::State& state) {
    if (!OpenDevice()) {
        state.SkipWithError("no recording device");
        return;
    }
    // A 16-bit format, matched by the uint16_t output of BM_WaterNaive.
    const V3DFORMAT* format = V3D_GetFormatByCode(V3D_FMT_A1R5G5B5);
    V3DPALETTE* palette = MakePalette(format);
    V3DPTEXWATER* water = V3D_NewPTexWater(kSide, format, palette, kSide);
    for (auto _ : state)
        V3D_UpdatePTexWater(water);
    state.SetItemsProcessed(int64_t(state.iterations()) * kCells);
    V3D_FreePTexWater(water);
    V3D_FreePalette(palette);
}

void BM_WaterNaive(benchmark::State& state) {
    std::vector<int16_t> current(kCells), previous(kCells);
    std::vector<uint32_t> packed(256);
    std::vector<uint16_t> out(kCells);
    for (int i = 0; i < 256; ++i)
        packed[size_t(i)] = uint32_t(i * 129);
    int step = 0, row = 100;
    // Adding kSide before the modulo wraps both ways: -1 becomes 255 and 256 becomes 0.
    auto h = [](const std::vector<int16_t>& v, int x, int y) {
        return int(v[size_t(((y + kSide) % kSide) * kSide + (x + kSide) % kSide)]);
    };
    for (auto _ : state) {
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x) {
                const int16_t sum =
                    int16_t(h(current, x - 1, y) + h(current, x + 1, y) + h(current, x, y - 1) + h(current, x, y + 1));
                // Half the neighbours' sum less the cell's older height, then reduced by 1/32 so
                // that waves die down. A sum of 64 over an old height of 0 gives 32, stored as 31.
                const int16_t v = int16_t((sum >> 1) - previous[size_t(y * kSide + x)]);
                // The new height replaces the old one in place. That works because the step reads
                // only this one cell of previous; all neighbours come from current.
                previous[size_t(y * kSide + x)] = int16_t(v - (v >> 5));
            }
        // Every second step drops a 3 x 3 block of height 64 at columns 98 to 100. The row
        // advances first, so the first drop starts at row 101. Without the drops the surface,
        // which starts at zero, would stay flat.
        if (++step == 2) {
            step = 0;
            row = (row + 1) % kSide;
            for (int dy = 0; dy < 3; ++dy)
                for (int dx = 0; dx < 3; ++dx)
                    previous[size_t(((row & (kSide - 1)) + dy) % kSide * kSide + (98 + dx))] = 64;
        }
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x) {
                // The slope towards the right-hand neighbour picks the palette entry, with 128 for
                // flat water. A rise of 64 gives entry 192, and steeper slopes are clamped to 0 to
                // 255.
                int i = int16_t(h(previous, x + 1, y) - h(previous, x, y)) + 128;
                i = i < 0 ? 0 : i > 255 ? 255 : i;
                out[size_t(y * kSide + x)] = uint16_t((packed[size_t(i)] & 0xFFFF) | 0x8000);
            }
        // previous holds the new heights by now, so the swap makes them current and leaves the
        // last step's heights as previous.
        current.swap(previous);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kCells);
}

// ---- Movie frames ---------------------------------------------------------------------------------------------------
constexpr int kMovieWidth = 640, kMovieHeight = 480, kMovieFrames = 8, kMovieQuality = 95;

// Supplies both movie benchmarks with the same eight pictures, which each then compresses at
// quality 95.
std::vector<std::vector<uint8_t>> MoviePictures() {
    std::vector<std::vector<uint8_t>> frames;
    for (int f = 0; f < kMovieFrames; ++f)
        frames.push_back(tools::MakeTestPicture(kMovieWidth, kMovieHeight, f));
    return frames;
}

void BM_MovieEngine(benchmark::State& state) {
    if (!OpenDevice()) {
        state.SkipWithError("no recording device");
        return;
    }
    // Declared before the movie and so destroyed after it is freed. Building and writing the file
    // also stay outside the timed loop.
    os::TempDir dir("zx_media_bench");
    tools::AviVideo v;
    v.codec = tools::AviVideo::Codec::kMjpg;
    v.width = kMovieWidth;
    v.height = kMovieHeight;
    // 25 frames a second makes each frame 40 ms long, the step used for the times in the loop
    // below.
    v.rate = 25;
    v.quality = kMovieQuality;
    v.frames = MoviePictures();
    const std::vector<uint8_t> avi = tools::MakeAvi(v);
    const std::string path = dir.Write("bench.avi", std::string(avi.begin(), avi.end()));
    V3D_MovieSystemInit();
    V3DMOVIE* movie = V3D_MovieCreate(V3D_GetFormatByCode(V3D_FMT_A8R8G8B8), 512, 512, path.c_str());
    // A movie can come back without an open video, so both are checked before timing starts.
    if (!movie || !movie->video) {
        state.SkipWithError("movie did not open");
        V3D_MovieFree(movie);
        return;
    }
    int frame = 0;
    for (auto _ : state) {
        // The middle of each frame's time, so every update decodes and shows a new frame.
        V3D_MovieSetTime(movie, frame * 40 + 20);
        benchmark::DoNotOptimize(V3D_MovieUpdate(0.0f, movie));
        // After frame 7, at 300 ms, the time jumps back to 20 ms, so the clip repeats for as long
        // as the benchmark runs.
        frame = (frame + 1) % kMovieFrames;
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
    V3D_MovieFree(movie);
    V3D_MovieSystemShutdown();
}

std::vector<uint8_t> EncodeJpeg(const std::vector<uint8_t>& rgb) {
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    // With a null pointer and a size of 0, libjpeg allocates the output buffer itself and grows it
    // as needed. The caller owns that buffer, hence the std::free after the copy.
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &out, &size);
    c.image_width = kMovieWidth;
    c.image_height = kMovieHeight;
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, kMovieQuality, TRUE);
    jpeg_start_compress(&c, TRUE);
    // jpeg_write_scanlines advances next_scanline, which ends the loop. Each row starts 640 * 3 =
    // 1,920 bytes after the last.
    while (c.next_scanline < c.image_height) {
        // The cast is needed because JSAMPROW is not const; the compressor only reads the row.
        JSAMPROW row = const_cast<uint8_t*>(&rgb[size_t(c.next_scanline) * kMovieWidth * 3]);
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    // The pointer and size are final only after jpeg_finish_compress, so the copy has to follow
    // it.
    std::vector<uint8_t> bytes(out, out + size);
    jpeg_destroy_compress(&c);
    std::free(out);
    return bytes;
}

// libjpeg alone: each frame decoded into a blue-green-red picture, nothing else.
void BM_MovieLibjpeg(benchmark::State& state) {
    // All frames are compressed before DecodeJpegsAlone receives the state, so encoding is not
    // measured.
    std::vector<std::vector<uint8_t>> jpegs;
    for (const std::vector<uint8_t>& picture : MoviePictures())
        jpegs.push_back(EncodeJpeg(picture));
    DecodeJpegsAlone(state, jpegs, kMovieWidth, kMovieHeight);
}

BENCHMARK(BM_FireEngine);
BENCHMARK(BM_FireNaive);
BENCHMARK(BM_WaterEngine);
BENCHMARK(BM_WaterNaive);
BENCHMARK(BM_MovieEngine);
BENCHMARK(BM_MovieLibjpeg);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Time ratio = naive rate / engine rate.
    const struct {
        // The engine and naive strings must match the names registered by BENCHMARK, since the
        // rates are looked up by them. A goal of 1.3 lets the movie path take up to 30% longer
        // than decoding alone.
        const char* what;
        const char* engine;
        const char* naive;
        double goal;
    } rows[] = {{"procedural fire 256 x 256 / plain implementation", "BM_FireEngine", "BM_FireNaive", 1.0},
                {"procedural water 256 x 256 / plain implementation", "BM_WaterEngine", "BM_WaterNaive", 1.0},
                {"movie frames 640 x 480 / libjpeg decoding alone", "BM_MovieEngine", "BM_MovieLibjpeg", 1.3}};
    RatioTable table;
    // For example, a naive rate of 100 against an engine rate of 125 gives 0.8, which meets a goal
    // of 1.0.
    for (const auto& r : rows)
        table.AtMost(std::string(r.what) + " (time)", Ratio(reporter.Rate(r.naive), reporter.Rate(r.engine)), r.goal);
    table.Print();
    V3D_Shutdown();
    benchmark::Shutdown();
    return 0;
}
