// Video textures: 640 x 480 Motion JPEG frames played into a 1024 x 512 texture through V3D_VideoUpdate (decode,
// frame sink, copy through the converters on the recording device) against libjpeg decoding the same frames alone.
// The ratio (video time / libjpeg time; goal 1.3 or less) is printed after the run.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/jpeg_baseline.h"
#include "bench/rate_reporter.h"
#include "bench/record_device.h"
#include "platform/os/temp_dir.h"
#include "platform/os/time_source.h"
#include "render/video_texture.h"
#include "tools/avi_builder.h"

namespace {

constexpr int kWidth = 640, kHeight = 480, kFrames = 8, kQuality = 95, kRate = 25;

std::vector<std::vector<uint8_t>> Pictures() {
    std::vector<std::vector<uint8_t>> frames;
    for (int f = 0; f < kFrames; ++f)
        frames.push_back(tools::MakeTestPicture(kWidth, kHeight, f));
    return frames;
}

void BM_VideoUpdate(benchmark::State& state) {
    static const bool open = OpenRecordingDevice(false);
    if (!open) {
        state.SkipWithError("no recording device");
        return;
    }
    os::ManualTimeSource clock;
    os::ScopedTimeSource useClock(clock);
    os::TempDir dir("zx_video_bench");
    tools::AviVideo v;
    v.codec = tools::AviVideo::Codec::kMjpg;
    v.width = kWidth;
    v.height = kHeight;
    v.rate = kRate;
    v.quality = kQuality;
    v.frames = Pictures();
    const std::vector<uint8_t> avi = tools::MakeAvi(v);
    const std::string path = dir.Write("bench.avi", std::string(avi.begin(), avi.end()));
    V3D_VideoInit();
    V3DVIDEO* video = V3D_VideoCreate(path.c_str(), kWidth, kHeight, 1, 0);
    if (!video || !video->graph) {
        state.SkipWithError("video did not open");
        V3D_VideoShutdown();
        V3D_VideoFree(video);
        return;
    }
    V3D_VideoPlay(video);
    int frame = 0;
    for (auto _ : state) {
        // The middle of each frame's time, so every update decodes and shows a new frame.
        V3D_VideoSeek(video, frame * 1000 / kRate + 20);
        V3D_VideoUpdate(video);
        frame = (frame + 1) % kFrames;
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
    V3D_VideoShutdown();
    V3D_VideoFree(video);
}

// libjpeg alone: each frame decoded into a blue-green-red picture, nothing else.
void BM_Libjpeg(benchmark::State& state) {
    std::vector<std::vector<uint8_t>> jpegs;
    for (const std::vector<uint8_t>& picture : Pictures())
        jpegs.push_back(tools::EncodeJpeg(picture, kWidth, kHeight, kQuality));
    DecodeJpegsAlone(state, jpegs, kWidth, kHeight);
}

BENCHMARK(BM_VideoUpdate);
BENCHMARK(BM_Libjpeg);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    RatioTable table;
    table.AtMost("video frames 640 x 480 into their texture / libjpeg decoding alone (time)",
                 Ratio(reporter.Rate("BM_Libjpeg"), reporter.Rate("BM_VideoUpdate")), 1.3);
    table.Print();
    V3D_Shutdown();
    benchmark::Shutdown();
    return 0;
}
