// Received voice: decoding and mixing eight talkers' 20 ms Opus frames through the service backend's playback,
// against libopus decoding the same frames alone.
#include <benchmark/benchmark.h>

#include <opus/opus.h>

#include <string>
#include <vector>

#include "bench/rate_reporter.h"
#include "platform/audio/record/record_backend.h"
#include "platform/voice/service/service_local.h"
#include "platform/voice/voice_codec.h"

namespace {

namespace wire = voice::wire;

constexpr int kTalkers = 8;
constexpr int kFramesPerTalker = 50;  // one second each, played round and round

// Each talker's frames: a tone of its own with a little of another, so that no two talkers send the same packets.
const std::vector<std::vector<std::vector<uint8_t>>>& Frames() {
    static const auto frames = [] {
        std::vector<std::vector<std::vector<uint8_t>>> all(kTalkers);
        for (int t = 0; t < kTalkers; ++t) {
            voice::FrameEncoder encoder;
            double phase = 0, phase2 = 0;
            for (int f = 0; f < kFramesPerTalker; ++f) {
                float pcm[wire::kFrameSamples], extra[wire::kFrameSamples];
                voice::ToneSamples(pcm, wire::kFrameSamples, 200.0 + 70.0 * t, 0.4f, &phase);
                voice::ToneSamples(extra, wire::kFrameSamples, 1500.0 + 110.0 * t, 0.1f, &phase2);
                for (int i = 0; i < wire::kFrameSamples; ++i)
                    pcm[i] += extra[i];
                all[static_cast<size_t>(t)].push_back(encoder.Encode(pcm));
            }
        }
        return all;
    }();
    return frames;
}

// Each frame goes through the playback (decoded into the talker's queue, its stream placed at the talker), then the
// eight queues are read out and summed as the audio system's mixer does.
void BM_DecodeAndMix(benchmark::State& state) {
    const auto& frames = Frames();
    audio::System* system = nullptr;
    audio::record::CreateSystem(&system);
    system->Init(32, 0, nullptr);
    {
        voice::service::Playback playback(system);
        std::vector<std::string> uris;
        for (int t = 0; t < kTalkers; ++t)
            uris.push_back("sip:talker" + std::to_string(t) + "@127.0.0.1");
        std::vector<int16_t> one(wire::kFrameSamples);
        std::vector<int32_t> mix(wire::kFrameSamples);
        size_t frame = 0;
        for (auto _ : state) {
            for (int t = 0; t < kTalkers; ++t) {
                const auto& packet = frames[static_cast<size_t>(t)][frame % kFramesPerTalker];
                playback.Receive(uris[static_cast<size_t>(t)], 1.0f * t, 2.0f, 3.0f, packet.data(), packet.size());
            }
            std::fill(mix.begin(), mix.end(), 0);
            for (const std::string& uri : uris) {
                playback.Find(uri)->Read(one.data(), one.size());
                for (size_t i = 0; i < one.size(); ++i)
                    mix[i] += one[i];
            }
            benchmark::DoNotOptimize(mix.data());
            // The recorder logs each placement: its log is emptied now and then, outside the measured time.
            if ((++frame & 255) == 0) {
                state.PauseTiming();
                audio::record::ClearLog();
                state.ResumeTiming();
            }
        }
    }
    system->Release();
    audio::record::Reset();
    state.SetItemsProcessed(state.iterations() * kTalkers);
}
BENCHMARK(BM_DecodeAndMix)->Unit(benchmark::kMicrosecond);

void BM_OpusDecodeAlone(benchmark::State& state) {
    const auto& frames = Frames();
    std::vector<OpusDecoder*> decoders;
    for (int t = 0; t < kTalkers; ++t) {
        int error = 0;
        decoders.push_back(opus_decoder_create(wire::kSampleRate, 1, &error));
    }
    std::vector<int16_t> pcm(wire::kFrameSamples);
    size_t frame = 0;
    for (auto _ : state) {
        for (int t = 0; t < kTalkers; ++t) {
            const auto& packet = frames[static_cast<size_t>(t)][frame % kFramesPerTalker];
            const int got = opus_decode(decoders[static_cast<size_t>(t)], packet.data(),
                                        static_cast<opus_int32>(packet.size()), pcm.data(), wire::kFrameSamples, 0);
            benchmark::DoNotOptimize(got);
            benchmark::DoNotOptimize(pcm.data());
        }
        ++frame;
    }
    for (OpusDecoder* d : decoders)
        opus_decoder_destroy(d);
    state.SetItemsProcessed(state.iterations() * kTalkers);
}
BENCHMARK(BM_OpusDecodeAlone)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    int count = 0;
    std::vector<char*> args = WithInterleavedRepetitions(argc, argv, &count);
    benchmark::Initialize(&count, args.data());
    Frames();
    RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    RatioTable()
        .AtMost("voice playback / libopus decoding alone, 8 talkers' 20 ms frames (processor time)",
                Ratio(reporter.CpuTime("BM_DecodeAndMix"), reporter.CpuTime("BM_OpusDecodeAlone")), 1.3)
        .Print();
    return 0;
}
