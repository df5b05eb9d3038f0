// Sound output cost per 1/60 s frame on OpenAL Soft rendering into memory: N looping 3D voices moved and re-volumed
// through the sound layer (Sound_Set3DPosition, Sound_SetVolume, Sound_Update, render) against the same sources
// driven directly with alSource* on one static looping buffer; and 16 Ogg streams through the layer against ov_read
// into queued buffers by hand. Goal: the layer within 1.25x of the direct voices at 256.
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <benchmark/benchmark.h>
#include <sndfile.h>
#include <vorbis/vorbisfile.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "bench/rate_reporter.h"
#include "platform/audio/audio.h"
#include "platform/audio/openal/openal_backend.h"
#include "platform/os/temp_dir.h"
#include "sound/sound.h"

namespace {

// Four benchmarks each render one stereo frame of sound per iteration, two through the sound layer
// and two through raw OpenAL calls on a loopback device. main writes the tone files into a
// temporary folder before anything runs, because the benchmarks read them from there. The paired
// 3D benchmarks share Position and the same volume formula, so both sides move and re-volume their
// voices alike. After the run main looks the results up by benchmark name and prints the ratios of
// processor time.
constexpr int kRate = 48000;
// 800 sample frames, an exact division, so 60 iterations render one full second of sound.
constexpr int kFrame = kRate / 60;
constexpr int kStreams = 16;

// Points at the folder object local to main, which owns it and outlives the run. Benchmark
// functions take only their state, so the folder reaches them through this global.
os::TempDir* g_temp = nullptr;

// A one-second 440 Hz tone written by libsndfile.
bool WriteTone(const std::string& path, int format, int channels) {
    SF_INFO info{};
    info.samplerate = kRate;
    info.channels = channels;
    info.format = format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file)
        return false;
    // Samples are interleaved: with two channels, frame i sits at indices 2i and 2i + 1. One
    // second holds exactly 440 periods, so the tone joins its own start without a jump when it
    // loops.
    std::vector<float> pcm(size_t(kRate) * size_t(channels));
    for (int i = 0; i < kRate; ++i)
        for (int c = 0; c < channels; ++c)
            pcm[size_t(i * channels + c)] = 0.3f * float(std::sin(2.0 * M_PI * 440.0 * i / kRate));
    // The count is in frames, not samples: for the stereo file 48000 frames cover 96000 floats.
    sf_writef_float(file, pcm.data(), kRate);
    sf_close(file);
    return true;
}

void Position(int i, int64_t t, float out[3]) {
    const double a = 0.01 * double(t) + i * 0.7;
    out[0] = float(500 * std::cos(a));
    out[1] = float(500 * std::sin(a));
    out[2] = float(50 * (i % 5));
}

// ---- Through the layer --------------------------------------------------------------------------------------------

bool StartLayer() {
    // Backend, loopback output, sound folder and frame time are all chosen before Sound_Init,
    // whose result of 1 is taken as success.
    audio::SelectBackend("openal");
    audio::openal::UseLoopback(kRate);
    Sound_SetPath(g_temp->path().c_str());
    Sound_SetFrameTime(1.0f / 60.0f);
    return Sound_Init() == 1;
}

void BM_LayerVoices(benchmark::State& state) {
    const int n = int(state.range(0));
    if (!StartLayer() || !Sound_Preload("tone.wav", 1, 1)) {
        state.SkipWithError("sound layer did not start");
        return;
    }
    std::vector<SoundHandle> voices;
    float at[3];
    for (int i = 0; i < n; ++i) {
        Position(i, 0, at);
        voices.push_back(Sound_Play("tone.wav", -1, 200, at, 100, 5000, 0, kSoundPlayLoop));
    }
    // Room for 800 frames of two interleaved channels, 1600 samples, reused by every iteration.
    std::vector<int16_t> out(size_t(kFrame) * 2);
    int64_t t = 0;
    for (auto _ : state) {
        ++t;
        for (int i = 0; i < n; ++i) {
            Position(i, t, at);
            Sound_Set3DPosition(voices[size_t(i)], at);
            // Volumes run from 150 to 249 and change for each voice on every frame: voice 0 gets
            // 151 on frame 1, and 150 again on frame 100.
            Sound_SetVolume(voices[size_t(i)], 150 + int((t + i) % 100));
        }
        Sound_Update();
        audio::openal::RenderLoopback(out.data(), kFrame);
        benchmark::DoNotOptimize(out.data());
    }
    // A frame is two channels of two bytes, so each iteration counts 3200 bytes.
    state.SetBytesProcessed(int64_t(state.iterations()) * kFrame * 4);
    Sound_Shutdown();
}
// The argument becomes part of the reported name, as in BM_LayerVoices/256, and main builds the
// same string to find the result.
BENCHMARK(BM_LayerVoices)->Arg(32)->Arg(128)->Arg(256)->Unit(benchmark::kMicrosecond);

void BM_LayerOggStreams(benchmark::State& state) {
    if (!StartLayer()) {
        state.SkipWithError("sound layer did not start");
        return;
    }
    for (int i = 0; i < kStreams; ++i)
        Sound_Play("tone.ogg", -1, 200, nullptr, 0, 0, i * 2400, kSoundPlayLoop);
    std::vector<int16_t> out(size_t(kFrame) * 2);
    for (auto _ : state) {
        Sound_Update();
        audio::openal::RenderLoopback(out.data(), kFrame);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kFrame * 4);
    Sound_Shutdown();
}
BENCHMARK(BM_LayerOggStreams)->Unit(benchmark::kMicrosecond);

// ---- Directly on OpenAL -------------------------------------------------------------------------------------------

struct Loopback {
    ALCdevice* device = nullptr;
    ALCcontext* context = nullptr;
    LPALCRENDERSAMPLESSOFT render = nullptr;

    bool Open() {
        // These are extension functions, so they are looked up at run time. The null device is
        // needed because the first of them is what creates the device.
        auto open =
            reinterpret_cast<LPALCLOOPBACKOPENDEVICESOFT>(alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
        render = reinterpret_cast<LPALCRENDERSAMPLESSOFT>(alcGetProcAddress(nullptr, "alcRenderSamplesSOFT"));
        device = open ? open(nullptr) : nullptr;
        if (!device || !render)
            return false;
        // Key and value pairs closed by a 0. Stereo and short must match the int16_t buffers given
        // to render, which has no other way to know their layout.
        const ALCint attributes[] = {ALC_FORMAT_CHANNELS_SOFT,
                                     ALC_STEREO_SOFT,
                                     ALC_FORMAT_TYPE_SOFT,
                                     ALC_SHORT_SOFT,
                                     ALC_FREQUENCY,
                                     kRate,
                                     ALC_HRTF_SOFT,
                                     ALC_FALSE,
                                     ALC_OUTPUT_LIMITER_SOFT,
                                     ALC_FALSE,
                                     0};
        context = alcCreateContext(device, attributes);
        if (!context || !alcMakeContextCurrent(context))
            return false;
        // The distance model belongs to the current context, so it can be set only after the
        // context has been made current.
        alDistanceModel(AL_INVERSE_DISTANCE_CLAMPED);
        return true;
    }
    void Close() {
        // The order matters: a context should not be current when it is destroyed, and a device
        // cannot be closed while it still has a context.
        alcMakeContextCurrent(nullptr);
        if (context)
            alcDestroyContext(context);
        if (device)
            alcCloseDevice(device);
    }
};

void BM_DirectVoices(benchmark::State& state) {
    const int n = int(state.range(0));
    Loopback al;
    // libsndfile expects the format field to be zero when it opens such a file for reading, and
    // fills in the rest itself.
    SF_INFO info{};
    SNDFILE* file = sf_open((*g_temp / "tone.wav").c_str(), SFM_READ, &info);
    if (!al.Open() || !file) {
        state.SkipWithError("no OpenAL loopback device or tone");
        if (file)
            sf_close(file);
        al.Close();
        return;
    }
    // One sample per frame is enough because tone.wav is written with one channel. Mono also
    // matters to OpenAL, which by default applies position and distance only to mono buffers.
    std::vector<int16_t> pcm(size_t(info.frames));
    sf_readf_short(file, pcm.data(), info.frames);
    sf_close(file);
    ALuint buffer = 0;
    alGenBuffers(1, &buffer);
    alBufferData(buffer, AL_FORMAT_MONO16, pcm.data(), ALsizei(pcm.size() * 2), kRate);
    std::vector<ALuint> sources(static_cast<size_t>(n));
    alGenSources(n, sources.data());
    float at[3];
    for (int i = 0; i < n; ++i) {
        ALuint s = sources[size_t(i)];
        // All sources share the one buffer, so the voice count adds mixing work but no sample
        // memory.
        alSourcei(s, AL_BUFFER, ALint(buffer));
        alSourcei(s, AL_LOOPING, AL_TRUE);
        alSourcef(s, AL_REFERENCE_DISTANCE, 1.0f);
        alSourcef(s, AL_MAX_DISTANCE, 10000.0f);
        Position(i, 0, at);
        // Scales by 0.01 and maps (x, y, z) to (x, z, -y), since OpenAL has y up and looks along
        // -z. The circle of radius 500 becomes one of radius 5. The timed loop must use the same
        // mapping.
        alSource3f(s, AL_POSITION, at[0] * 0.01f, at[2] * 0.01f, -at[1] * 0.01f);
        alSourcePlay(s);
    }
    std::vector<int16_t> out(size_t(kFrame) * 2);
    int64_t t = 0;
    for (auto _ : state) {
        ++t;
        for (int i = 0; i < n; ++i) {
            Position(i, t, at);
            alSource3f(sources[size_t(i)], AL_POSITION, at[0] * 0.01f, at[2] * 0.01f, -at[1] * 0.01f);
            // The same 150 to 249 as in the layer benchmark, brought to OpenAL's gain scale: 151
            // becomes about 0.59.
            alSourcef(sources[size_t(i)], AL_GAIN, float(150 + (t + i) % 100) / 255.0f);
        }
        al.render(al.device, out.data(), kFrame);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kFrame * 4);
    // Sources go first, because a buffer still attached to a source cannot be deleted.
    alDeleteSources(n, sources.data());
    alDeleteBuffers(1, &buffer);
    al.Close();
}
BENCHMARK(BM_DirectVoices)->Arg(32)->Arg(128)->Arg(256)->Unit(benchmark::kMicrosecond);

// One Ogg stream by hand: ov_read into three queued buffers of 1/8 s, refilled every frame, looping at the end.
struct HandStream {
    OggVorbis_File file{};
    ALuint source = 0;
    ALuint buffers[3] = {};
    std::vector<int16_t> block;
    int channels = 2;

    // Decodes 6000 frames into block, hands them to buffer and queues it on source. The buffer
    // must not be in the queue at that moment.
    bool Fill(ALuint buffer) {
        const size_t frames = kRate / 8;
        block.resize(frames * size_t(channels));
        size_t done = 0;
        // ov_read may return fewer bytes than asked for, so it is called until the block is full.
        while (done < frames) {
            int section = 0;
            long got = ov_read(&file, reinterpret_cast<char*>(block.data() + done * size_t(channels)),
                               int((frames - done) * size_t(channels) * 2), 0, 2, 1, &section);
            if (got <= 0) {
                // At the end of the file ov_read returns 0. Rewinding and carrying on lets one
                // block hold the tail of the tone and its start, which makes the loop seamless.
                ov_pcm_seek(&file, 0);
                continue;
            }
            // Bytes become frames: in stereo, 4096 bytes are 1024 frames.
            done += size_t(got) / (size_t(channels) * 2);
        }
        // alBufferData copies the samples, so block can be overwritten by the next Fill at once.
        alBufferData(buffer, channels == 2 ? AL_FORMAT_STEREO16 : AL_FORMAT_MONO16, block.data(),
                     ALsizei(block.size() * 2), kRate);
        alSourceQueueBuffers(source, 1, &buffer);
        return true;
    }
    // Takes each played buffer off the queue before refilling it, as OpenAL rejects new data for a
    // queued buffer. A buffer lasts 7.5 rendered frames, so many calls find nothing to do.
    void Service() {
        ALint processed = 0;
        alGetSourcei(source, AL_BUFFERS_PROCESSED, &processed);
        while (processed-- > 0) {
            ALuint buffer = 0;
            alSourceUnqueueBuffers(source, 1, &buffer);
            Fill(buffer);
        }
    }
};

void BM_DirectOggStreams(benchmark::State& state) {
    Loopback al;
    if (!al.Open()) {
        state.SkipWithError("no OpenAL loopback device");
        al.Close();
        return;
    }
    // Sized once, so no element moves after ov_fopen; an open OggVorbis_File holds pointers into
    // itself.
    std::vector<HandStream> streams(kStreams);
    const std::string path = *g_temp / "tone.ogg";
    for (int i = 0; i < kStreams; ++i) {
        HandStream& s = streams[size_t(i)];
        if (ov_fopen(path.c_str(), &s.file) != 0) {
            state.SkipWithError("ov_fopen failed");
            al.Close();
            return;
        }
        s.channels = ov_info(&s.file, -1)->channels;
        // Starts the streams 50 ms apart, so their buffers do not all run out on the same frame.
        // The last starts at 36000, still inside the 48000 frames of the tone.
        ov_pcm_seek(&s.file, i * 2400);
        alGenSources(1, &s.source);
        alSourcei(s.source, AL_SOURCE_RELATIVE, AL_TRUE);
        alGenBuffers(3, s.buffers);
        // All three buffers are queued before play, since a source started with an empty queue
        // stops immediately.
        for (ALuint b : s.buffers)
            s.Fill(b);
        alSourcePlay(s.source);
    }
    std::vector<int16_t> out(size_t(kFrame) * 2);
    for (auto _ : state) {
        for (HandStream& s : streams)
            s.Service();
        al.render(al.device, out.data(), kFrame);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kFrame * 4);
    for (HandStream& s : streams) {
        alDeleteSources(1, &s.source);
        alDeleteBuffers(3, s.buffers);
        ov_clear(&s.file);
    }
    al.Close();
}
BENCHMARK(BM_DirectOggStreams)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    // Keeps OpenAL Soft off real sound hardware. The final 0 leaves a value already set in the
    // environment alone, and the call comes before the first use of OpenAL.
    setenv("ALSOFT_DRIVERS", "null", 0);
    int count = 0;
    std::vector<char*> args = WithInterleavedRepetitions(argc, argv, &count);
    benchmark::Initialize(&count, args.data());
    os::TempDir temp("zx_audio_bench");
    g_temp = &temp;
    // The WAV is mono for the positioned voices, the Ogg stereo for the streams. The first failure
    // ends the program before any benchmark runs.
    if (!WriteTone(temp / "tone.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1) ||
        !WriteTone(temp / "tone.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 2)) {
        fprintf(stderr, "audio_bench: libsndfile could not write the tones\n");
        return 1;
    }
    RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    // Processor time per frame through the layer over the direct calls' (above 1: the layer is slower). Loopback
    // rendering runs on the calling thread, so this is all the frame's work; wall time swings with the machine's load.
    auto ratio = [&](const std::string& layer, const std::string& direct) {
        return Ratio(reporter.CpuTime(layer), reporter.CpuTime(direct));
    };
    RatioTable table;
    for (const char* n : {"32", "128", "256"}) {
        const std::string what =
            std::string("sound layer / direct OpenAL, ") + n + " looping 3D voices (processor time)";
        const double value = ratio(std::string("BM_LayerVoices/") + n, std::string("BM_DirectVoices/") + n);
        // Only the 256-voice ratio has a limit; those for 32 and 128 are added to the table
        // without one.
        if (std::string(n) == "256")
            table.AtMost(what, value, 1.25);
        else
            table.Add(what, value);
    }
    table
        .Add("sound layer / ov_read by hand, 16 Ogg streams (processor time)",
             ratio("BM_LayerOggStreams", "BM_DirectOggStreams"))
        .Print();
    return 0;
}
