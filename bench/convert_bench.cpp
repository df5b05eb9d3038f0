// Benchmarks: pixel conversion of a 1024x1024 image between common formats, and lexing a 1 MB definition file,
// each against memcpy of the same bytes in the same run; the ratios to memcpy are printed after the run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "bench/rate_reporter.h"
#include "core/lexer.h"
#include "core/media/pixel_format.h"

namespace {

constexpr int kSide = 1024;

// The size comes from the pixel library's own description of the format, so the buffers and row
// offsets in BM_Convert follow it without a table here.
int BytesOf(int format) {
    V3DPIXELDESC d{};
    V3D_PixelDescribeFormat(format, &d);
    return d.bytesPerPixel;
}

// Converts every row of a 1024x1024 image (random bytes, with the key colour black present where the bytes make it);
// bytes processed count the source image.
void BM_Convert(benchmark::State& state, int from, int to) {
    const int sourceBytes = BytesOf(from), targetBytes = BytesOf(to);
    std::vector<uint8_t> source(size_t(kSide) * kSide * sourceBytes);
    // The pattern is fixed, so repeated runs convert the same bytes. The first term alone would
    // repeat after 256 bytes; the shift adds one per 1024 bytes. Byte 2 is 262 cut to 6, and byte
    // 1024 is 1 where byte 0 is 0.
    for (size_t i = 0; i < source.size(); ++i)
        source[i] = uint8_t(i * 131 + (i >> 10));
    std::vector<uint8_t> target(size_t(kSide) * kSide * targetBytes);
    // V3D_PixelConvert below takes no formats, so it depends on the route selected here. Without a
    // route the run is marked as an error and no row is converted.
    if (!V3D_PixelSelectConverter(from, nullptr, to, nullptr)) {
        state.SkipWithError("no route");
        return;
    }
    V3D_PixelSetColorKey(0, 0, 0);
    for (auto _ : state) {
        for (int row = 0; row < kSide; ++row) {
            // The last argument is a count of pixels, while the offsets are in bytes: with 2-byte
            // pixels, row 2 starts at 2 * 1024 * 2 = 4096.
            V3D_PixelConvert(source.data() + size_t(row) * kSide * sourceBytes,
                             target.data() + size_t(row) * kSide * targetBytes, kSide);
        }
        // Nothing reads the target afterwards. Exposing its address and then clobbering memory
        // makes the compiler treat the writes as used.
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    // Counting the source makes the rate depend on the direction: A8 to A8R8G8B8 counts 1 MB per
    // pass though it writes 4 MB, and the reverse counts 4 MB.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(source.size()));
}

// The baseline: memcpy of a 1024x1024 image of 4-byte pixels, row by row.
void BM_MemcpyImage(benchmark::State& state) {
    // A row is 1024 * 4 = 4096 bytes, and the copy runs in the same row loop as BM_Convert, so
    // both carry the same loop overhead.
    const size_t rowBytes = size_t(kSide) * 4;
    std::vector<uint8_t> source(rowBytes * kSide, 7), target(rowBytes * kSide);
    for (auto _ : state) {
        for (int row = 0; row < kSide; ++row)
            std::memcpy(target.data() + row * rowBytes, source.data() + row * rowBytes, rowBytes);
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(source.size()));
}

// The routes measured: every pair of A8R8G8B8, R5G6B5, A1R5G5B5, A4R4G4B4 and A8, and R8G8B8 to A8R8G8B8.
std::vector<std::pair<int, int>> ConvertRoutes() {
    // Five formats give 5 * 4 = 20 ordered pairs, and the extra route below makes 21. Registration
    // in main and both loops in PrintRatios walk this list, so a format added here is measured and
    // reported without further changes, provided FormatName knows it.
    const int formats[] = {V3D_CVT_A8R8G8B8, V3D_CVT_R5G6B5, V3D_CVT_A1R5G5B5, V3D_CVT_A4R4G4B4, V3D_CVT_A8};
    std::vector<std::pair<int, int>> routes;
    for (int from : formats) {
        for (int to : formats) {
            if (from != to)
                routes.emplace_back(from, to);
        }
    }
    routes.emplace_back(V3D_CVT_R8G8B8, V3D_CVT_A8R8G8B8);
    return routes;
}

// The name is the key between the run and the report: main registers under it and PrintRatios
// looks the rate up by it. For from 1 and to 2 it is "BM_Convert/from:1/to:2".
std::string ConvertName(int from, int to) {
    return "BM_Convert/from:" + std::to_string(from) + "/to:" + std::to_string(to);
}

// A generated definition file of about 1 MB: keywords, quoted texts and number lists.
const std::string& DefinitionText() {
    // The static is built on the first call and shared afterwards, so the lexer's source and the
    // memcpy baseline read identical bytes.
    static const std::string text = [] {
        std::string t;
        // The size is tested between records, so the text ends with a complete "end" line and
        // overshoots 1,048,576 bytes by less than one record. Record 300 gets color
        // (44,52,128,255), scale (1.5,-0.25,0.75) and rock_4.
        for (int i = 0; t.size() < (1u << 20); ++i) {
            t += "material \"stone_" + std::to_string(i) + "\"\n";
            t += "\tcolor (" + std::to_string(i % 256) + "," + std::to_string((i * 7) % 256) + ",128,255)\n";
            t += "\tscale (1.5,-0.25," + std::to_string(i % 10) + ".75)\n";
            t += "\ttexture textures/rock_" + std::to_string(i % 37) + ".dds\n";
            t += "end\n";
        }
        return t;
    }();
    return text;
}

// Serves the shared text from memory, so no disk access enters the timing. The object holds
// nothing but a read position, which makes opening one per iteration cheap.
class TextSource : public LexSource {
public:
    int Read(void* buffer, int size) override {
        const std::string& t = DefinitionText();
        // The request is cut to what remains: with 100 bytes left, a read of 512 copies 100 and
        // the next returns 0. Because n is at most the remainder, pos_ can't pass the end and the
        // subtraction can't wrap.
        size_t n = std::min(size_t(size), t.size() - pos_);
        std::memcpy(buffer, t.data() + pos_, n);
        pos_ += n;
        return int(n);
    }
    // This turns true as soon as the last byte has been handed out, without waiting for a read
    // that returns 0.
    bool AtEnd() override { return pos_ >= DefinitionText().size(); }
    bool Rewind() override {
        pos_ = 0;
        return true;
    }
    int32_t Size() override { return int32_t(DefinitionText().size()); }

private:
    size_t pos_ = 0;
};

// Both arguments are ignored, so whatever name is opened yields the generated text. The caller
// receives a newly allocated source that nothing in this benchmark deletes.
LexSource* OpenDefinition(VFDIR*, const char*) {
    return new TextSource;
}

// The codes are the case labels in BM_LexDefinition, so the two must change together. Code 5 has
// no case of its own because "end" carries no value.
const V3DKEYWORD kKeywords[] = {{"material", 1}, {"color", 2}, {"scale", 3}, {"texture", 4}, {"end", 5}, {"", -1}};

// Parses the file the way the definition readers do: keyword, then its value.
void BM_LexDefinition(benchmark::State& state) {
    // The opener is set outside the lexer object, so it must be in place before V3D_LexOpen and is
    // reset once the loop is done.
    V3D_LexSetSourceOpener(OpenDefinition);
    int32_t ints[4], present[4];
    float floats[4];
    char text[200];
    for (auto _ : state) {
        // Opening and closing lie inside the timed loop, so their cost is part of the result and
        // each pass starts at the first byte of the text.
        V3DLEXER* lx = V3D_LexOpen(nullptr, "defs.txt", kKeywords);
        V3D_LexSetDelimiters(lx, " \t");
        int words = 0;
        for (;;) {
            // No buffer is passed because the loop needs the keyword's code and not its text.
            int code = V3D_LexGetWord(lx, nullptr, 0);
            if (code == V3D_LEX_END)
                break;
            ++words;
            // Each case reads the value belonging to its keyword, so that the next turn of the
            // loop starts at a keyword again.
            switch (code) {
                case 1:
                    V3D_LexGetWord(lx, nullptr, 0);
                    V3D_LexGetString(lx, text, sizeof(text), V3D_LEX_QUOTE, 0, 0);
                    break;
                case 2:
                    // The arrays have four slots for both list kinds: a color line fills four,
                    // while a scale line has three numbers.
                    V3D_LexGetIntList(lx, ints, present, 4);
                    break;
                case 3:
                    V3D_LexGetFloatList(lx, floats, present, 4);
                    break;
                case 4:
                    V3D_LexGetString(lx, text, sizeof(text), V3D_LEX_TO_LINE_END, 1, 0);
                    break;
                default:
                    break;
            }
        }
        benchmark::DoNotOptimize(words);
        V3D_LexClose(lx);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(DefinitionText().size()));
    V3D_LexSetSourceOpener(nullptr);
}

// The baseline for lexing: memcpy of the same bytes in 512-byte reads.
void BM_MemcpyDefinition(benchmark::State& state) {
    // Fetching the text before the loop keeps its generation out of the timed part.
    const std::string& t = DefinitionText();
    char buffer[512];
    for (auto _ : state) {
        for (size_t pos = 0; pos < t.size(); pos += sizeof(buffer)) {
            // The minimum shortens the last piece: a text of 1,048,600 bytes gives 2048 full
            // pieces and one of 24.
            std::memcpy(buffer, t.data() + pos, std::min(sizeof(buffer), t.size() - pos));
            // The same buffer is overwritten for each piece, so without this the compiler could
            // drop the earlier copies.
            benchmark::DoNotOptimize(buffer);
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(t.size()));
}

// These names serve the printed report; the lookup keys use the numeric formats from ConvertName.
const char* FormatName(int format) {
    switch (format) {
        case V3D_CVT_R8G8B8:
            return "R8G8B8";
        case V3D_CVT_A8R8G8B8:
            return "A8R8G8B8";
        case V3D_CVT_R5G6B5:
            return "R5G6B5";
        case V3D_CVT_A1R5G5B5:
            return "A1R5G5B5";
        case V3D_CVT_A4R4G4B4:
            return "A4R4G4B4";
        case V3D_CVT_A8:
            return "A8";
        default:
            return "?";
    }
}

void PrintRatios(const RateReporter& reporter) {
    const double memcpyImage = reporter.Rate("BM_MemcpyImage");
    std::printf(
        "\nGB/s of source bytes (10^9 bytes per second) and ratios to memcpy of a 4 MB image in the same run "
        "(0.25 is a quarter of memcpy bandwidth):\n");
    std::printf("  %-30s %9s  %6s\n", "memcpy", RateText(memcpyImage / 1e9, "%.2f").c_str(), "1.00");
    for (const auto& [from, to] : ConvertRoutes()) {
        const double rate = reporter.Rate(ConvertName(from, to));
        const std::string route = std::string(FormatName(from)) + " (" + std::to_string(from) + ") -> " +
                                  FormatName(to) + " (" + std::to_string(to) + ")";
        // The test for a positive baseline avoids dividing by zero. A route at 3e9 bytes per
        // second against memcpy at 12e9 prints 3.00 and 0.25.
        std::printf("  %-30s %9s  %6s\n", route.c_str(), RateText(rate / 1e9, "%.2f").c_str(),
                    RateText(memcpyImage > 0 ? rate / memcpyImage : 0, "%.2f").c_str());
    }
    const double memcpyText = reporter.Rate("BM_MemcpyDefinition");
    // Lexing is set against the 512-byte text copy and not the image copy, so its ratio can't be
    // compared directly with those of the routes above.
    const double lex = reporter.Rate("BM_LexDefinition");
    std::printf("  %-30s %9s  %6s  (against memcpy of the text in 512-byte reads: %s GB/s)\n", "lexing",
                RateText(lex / 1e9, "%.2f").c_str(), RateText(memcpyText > 0 ? lex / memcpyText : 0, "%.2f").c_str(),
                RateText(memcpyText / 1e9, "%.2f").c_str());
    // The goal (a quarter of memcpy) is for the routes between colour formats; the alpha-only A8 routes have none.
    RatioTable table;
    for (const auto& [from, to] : ConvertRoutes()) {
        const std::string what =
            std::string("convert ") + FormatName(from) + " -> " + FormatName(to) + " / memcpy (bytes/s)";
        const double value = Ratio(reporter.Rate(ConvertName(from, to)), memcpyImage);
        // Of the 21 routes, 8 have A8 on one side and are listed without a limit; the other 13 are
        // held to the floor of 0.25.
        if (from == V3D_CVT_A8 || to == V3D_CVT_A8)
            table.Add(what, value);
        else
            table.AtLeast(what, value, 0.25);
    }
    table.Add("lexing a definition file / memcpy in 512-byte reads (bytes/s)", Ratio(lex, memcpyText)).Print();
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Initialize removes the flags it understands from argv, so whatever is left is reported as a
    // mistake and stops the run.
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RegisterBenchmark("BM_MemcpyImage", BM_MemcpyImage);
    // The library keeps its own copy of the name, so the temporary string behind c_str may end
    // with the statement.
    for (const auto& [from, to] : ConvertRoutes())
        benchmark::RegisterBenchmark(ConvertName(from, to).c_str(), BM_Convert, from, to);
    benchmark::RegisterBenchmark("BM_MemcpyDefinition", BM_MemcpyDefinition);
    benchmark::RegisterBenchmark("BM_LexDefinition", BM_LexDefinition);
    // The reporter collects rates during the run and is queried afterwards, so it must outlive
    // RunSpecifiedBenchmarks.
    RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    PrintRatios(reporter);
    benchmark::Shutdown();
    return 0;
}
