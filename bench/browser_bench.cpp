// Browser textures: a 1024 x 512 page drawn by the litehtml component and copied into its texture by
// V3D_BrowserUpdate (the page scrolled a notch each time, so that every update redraws it), against litehtml laying
// out and drawing the same document into a plain buffer (page_draw's DrawHtmlPage, which also parses and lays out
// each time: the engine side redraws an already laid-out page). A second pair isolates the copy: the recording
// component's ready pixels converted into the texture against memcpy of the same bytes. The ratios (engine time /
// baseline time; goals 1.3 or less) are printed after the run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "bench/rate_reporter.h"
#include "math/v3d_math.h"
#include "platform/browser/browser.h"
#include "platform/browser/browser_record.h"
#include "platform/browser/page_draw.h"
#include "platform/gfx/gfx.h"
#include "render/browser_textures.h"
#include "render/v3d_device.h"
#include "tools/http_peer/http_peer.h"

namespace {

constexpr int kWidth = 1024, kHeight = 512;

bool OpenDevice() {
    static const bool open = [] {
        gfx::SelectBackend("record");
        V3D_MathInit();
        return V3D_Init() == 0 && V3D_CreateContext(0, 77, 1280, 720, 22, 0, 75, 60, 0) == 0;
    }();
    return open;
}

// A page taller than the view: headings, paragraphs, coloured boxes, a list and a table, repeated.
const std::string& Document() {
    static const std::string doc = [] {
        std::string d =
            "<html><head><title>Bench</title><style>body { margin: 8px; font-size: 14px; }"
            ".box { width: 180px; height: 40px; margin: 4px; display: inline-block; }"
            "td { border: 1px solid #446; padding: 2px; }</style></head><body>";
        for (int i = 0; i < 12; ++i) {
            d += "<h2>Section " + std::to_string(i) +
                 "</h2><p>Lorem ipsum dolor sit amet, consectetur adipiscing "
                 "elit, sed do eiusmod tempor incididunt ut labore et dolore magna aliqua. Ut enim ad minim veniam, "
                 "quis nostrud exercitation ullamco laboris nisi ut aliquip ex ea commodo consequat.</p>";
            d += "<div class=\"box\" style=\"background-color: #c33\"></div><div class=\"box\" style=\"background-"
                 "color: #3c3\"></div><div class=\"box\" style=\"background-color: #33c\"></div>";
            d += "<ul><li>first item</li><li>second <a href=\"next.html\">link</a></li></ul>";
            d += "<table><tr><td>a</td><td>b</td><td>c</td></tr><tr><td>1</td><td>2</td><td>3</td></tr></table>";
        }
        return d + "</body></html>";
    }();
    return doc;
}

void BM_BrowserUpdate(benchmark::State& state) {
    if (!OpenDevice()) {
        state.SkipWithError("no recording device");
        return;
    }
    tools::HttpPeer peer;
    if (!peer.Start()) {
        state.SkipWithError("no loopback server");
        return;
    }
    peer.Serve("/bench.html", tools::HttpPeer::Page(Document()));
    V3D_BrowserSelectComponent("litehtml");
    V3D_BrowserInit(nullptr);
    V3DBROWSER* page = V3D_BrowserCreate(peer.Url("/bench.html").c_str(), kWidth, kHeight);
    if (!page) {
        state.SkipWithError("no browser component");
        return;
    }
    V3D_BrowserSetInterval(page, 0);
    // Loaded and drawn once (the fetch runs on the component's worker): at most 10 seconds.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    int32_t loading = 1;
    int drawn = 0;
    while ((loading || !drawn) && std::chrono::steady_clock::now() < deadline) {
        drawn += V3D_BrowserUpdate(page, 0.016f, &loading);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (loading || !drawn) {
        state.SkipWithError("the page did not load");
        V3D_BrowserShutdown();
        return;
    }
    int32_t step = -browser::kWheelNotch;
    int64_t refreshed = 0;
    for (auto _ : state) {
        V3D_BrowserScroll(page, step);
        step = -step;
        refreshed += V3D_BrowserUpdate(page, 0.016f);
    }
    if (refreshed != int64_t(state.iterations()))
        state.SkipWithError("an update did not redraw");
    state.SetItemsProcessed(int64_t(state.iterations()));
    V3D_BrowserShutdown();
}

void BM_LitehtmlDraw(benchmark::State& state) {
    std::vector<uint32_t> pixels;
    const std::string& doc = Document();
    for (auto _ : state) {
        if (!browser::DrawHtmlPage(doc.data(), doc.size(), kWidth, kHeight, &pixels)) {
            state.SkipWithError("the document was not drawn");
            break;
        }
        benchmark::DoNotOptimize(pixels.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}

// The copy alone: ready BGRA pixels from the recording component into the texture.
void BM_TextureCopy(benchmark::State& state) {
    if (!OpenDevice()) {
        state.SkipWithError("no recording device");
        return;
    }
    browser::ResetRecordBrowser();
    browser::BrowserScript& s = browser::RecordedBrowserScript();
    s.format = browser::kFormatBGRA;
    s.pitch = kWidth * 4;
    s.pixels.assign(size_t(kWidth) * kHeight * 4, 0x5A);
    V3D_BrowserSelectComponent("record");
    V3D_BrowserInit(nullptr);
    V3DBROWSER* page = V3D_BrowserCreate(nullptr, kWidth, kHeight);
    V3D_BrowserSetInterval(page, 0);
    for (auto _ : state) {
        benchmark::DoNotOptimize(V3D_BrowserUpdate(page, 0.016f));
        // The record component logs every call: the log is emptied so that it does not grow with the run.
        browser::RecordedBrowserCalls().clear();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kWidth * kHeight * 4);
    V3D_BrowserShutdown();
}

void BM_Memcpy(benchmark::State& state) {
    std::vector<uint8_t> from(size_t(kWidth) * kHeight * 4, 0x5A), to(from.size());
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), from.size());
        benchmark::DoNotOptimize(to.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kWidth * kHeight * 4);
}

BENCHMARK(BM_BrowserUpdate)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LitehtmlDraw)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TextureCopy)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    int count = 0;
    std::vector<char*> args = WithInterleavedRepetitions(argc, argv, &count);
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data()))
        return 1;
    RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    RatioTable table;
    table.AtMost("browser page 1024 x 512 redrawn into its texture / litehtml parsing, laying out, drawing it (time)",
                 Ratio(reporter.Rate("BM_LitehtmlDraw"), reporter.Rate("BM_BrowserUpdate")), 1.3);
    table.AtMost("browser pixels 1024 x 512 into the texture / memcpy (time)",
                 Ratio(reporter.Rate("BM_Memcpy"), reporter.Rate("BM_TextureCopy")), 1.3);
    table.Print();
    V3D_Shutdown();
    benchmark::Shutdown();
    return 0;
}
