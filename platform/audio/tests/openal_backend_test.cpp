// Tests of the OpenAL backend on its own, rendering into memory: named files read only through the file callbacks in
// whole blocks of the alignment, per-channel loop counts with end and sync callbacks, dead channels, positions in
// every unit, the backend table, and DSPs heard through EFX (echo timing, filter shelves, a reverb's tail, and types
// that pass sound unchanged).
#include <AL/alc.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/audio/audio.h"
#include "platform/audio/openal/openal_backend.h"
#include "platform/os/byte_order.h"
#include "platform/os/debug_output.h"

namespace {

using namespace audio;

// Set while globals are initialised, before any test opens a device, since OpenAL Soft reads the
// variable when it picks its driver. The overwrite argument of 0 keeps a driver already chosen in
// the environment. The fixture refers to the variable only to count it as used.
const bool g_nullDriver = (setenv("ALSOFT_DRIVERS", "null", 0), true);

// Output rate of the rendering. It divides evenly by 60, so each update renders exactly 800 stereo
// frames and test times convert to frames without rounding.
constexpr int kRate = 48000;

// A 16-bit mono WAV of `frames` frames at 8 kHz, written field by field.
std::string Wav(uint32_t frames) {
    // A 44-byte header followed by two bytes a frame: 8000 frames make 16,044 bytes.
    std::string out(44 + frames * 2, '\0');
    auto* p = reinterpret_cast<uint8_t*>(out.data());
    memcpy(p, "RIFF", 4);
    // The RIFF size leaves out its own tag and size field, hence the 8 less than the whole: 16,036
    // for a file of 16,044 bytes.
    os::StoreLE32(p + 4, static_cast<uint32_t>(out.size() - 8));
    memcpy(p + 8, "WAVEfmt ", 8);
    // Length of the format chunk's body, the six fields from offset 20 up to 36.
    os::StoreLE32(p + 16, 16);
    os::StoreLE16(p + 20, 1);      // PCM
    os::StoreLE16(p + 22, 1);      // mono
    os::StoreLE32(p + 24, 8000);   // rate
    os::StoreLE32(p + 28, 16000);  // bytes per second
    // Bytes per frame, then bits per sample; both have to agree with the byte rate above, 8000
    // frames of 2 bytes.
    os::StoreLE16(p + 32, 2);
    os::StoreLE16(p + 34, 16);
    memcpy(p + 36, "data", 4);
    os::StoreLE32(p + 40, frames * 2);
    // The sign flips on every frame, so the data is never silent. Storing the negative value as
    // unsigned keeps its two's complement bits.
    for (uint32_t i = 0; i < frames; ++i)
        os::StoreLE16(p + 44 + 2 * i, static_cast<uint16_t>(i % 2 ? 8000 : -8000));
    return out;
}

// The files the callbacks serve, and every read and seek they were asked for.
struct Files {
    // What every opened handle reads from; a test fills it before opening the sound.
    std::string data;
    std::vector<uint32_t> readSizes;
    std::vector<uint32_t> seeks;
    // Handles opened and not yet closed. It must be back at 0 once the sounds are released.
    int open = 0;
};
// Global because the file callbacks are plain functions; SetUp replaces it so that no test sees
// another's reads.
Files g_files;

// Each open gets its own read position, so two sounds over the same file do not disturb each
// other.
struct Handle {
    uint32_t at = 0;
};

// Serves a single name. Any other answers not found and leaves size and handle unwritten, which
// lets a test check that the error reaches the caller of CreateStream.
Result Open(const char* name, int, uint32_t* size, void** handle, void**) {
    if (strcmp(name, "tone.wav") != 0)
        return kErrFileNotFound;
    ++g_files.open;
    *size = static_cast<uint32_t>(g_files.data.size());
    *handle = new Handle;
    return kOk;
}
// Frees the handle that Open allocated and takes back its count, so a handle must be closed
// exactly once.
Result Close(void* handle, void*) {
    --g_files.open;
    delete static_cast<Handle*>(handle);
    return kOk;
}
// Copies what is left, up to the amount asked for. A short read still delivers its bytes but
// answers end of file: in blocks of 2048, the eighth read of a 16,044-byte file gets 1708 bytes
// and kErrFileEof.
Result Read(void* handle, void* buffer, uint32_t bytes, uint32_t* got, void*) {
    auto* h = static_cast<Handle*>(handle);
    // The size asked for is logged, not the size delivered, because the tests check the requests.
    g_files.readSizes.push_back(bytes);
    // The position is capped at the file's size before subtracting; otherwise a position past the
    // end would wrap the unsigned difference to a huge count.
    const uint32_t left = static_cast<uint32_t>(g_files.data.size()) -
                          std::min<uint32_t>(h->at, static_cast<uint32_t>(g_files.data.size()));
    *got = std::min(bytes, left);
    memcpy(buffer, g_files.data.data() + h->at, *got);
    h->at += *got;
    // A read that ends exactly at the end of the file is complete and answers kOk; only the next
    // one reports the end.
    return *got == bytes ? kOk : kErrFileEof;
}
// Moves only this handle's position and logs where to, so that the tests can check alignment.
Result Seek(void* handle, uint32_t position, void*) {
    g_files.seeks.push_back(position);
    static_cast<Handle*>(handle)->at = position;
    return kOk;
}

// Counts of the callbacks delivered. Tests compare exact numbers, so a callback delivered twice
// fails as surely as a missing one.
struct Seen {
    int ends = 0;
    int syncs = 0;
};
Seen g_seen;

// Counts for all channels together, which is enough where a test plays one channel at a time;
// other kinds of callback are accepted and ignored.
Result Callback(Channel*, int kind, void*, void*) {
    if (kind == kCallbackEnd)
        ++g_seen.ends;
    if (kind == kCallbackSyncPoint)
        ++g_seen.syncs;
    return kOk;
}

// Gives every test a fresh system that renders into memory and reads files through the callbacks
// above. Nothing plays by itself: tests move time on with Run or Capture.
class OpenAlBackend : public ::testing::Test {
protected:
    void SetUp() override {
        (void)g_nullDriver;
        g_files = Files{};
        g_seen = Seen{};
        ASSERT_TRUE(SelectBackend("openal"));
        // Set before the system is created, so that the device it opens is the rendering one at
        // kRate.
        openal::UseLoopback(kRate);
        ASSERT_EQ(System_Create(&system_), kOk);
        int drivers = 0;
        ASSERT_EQ(system_->GetNumDrivers(&drivers), kOk);
        ASSERT_EQ(drivers, 1);
        ASSERT_EQ(system_->Init(256, 8, nullptr), kOk);
        // The last argument is the block alignment that the reading test expects in every request.
        ASSERT_EQ(system_->SetFileSystem(Open, Close, Read, Seek, 2048), kOk);
    }
    // Also runs when an ASSERT in SetUp stopped it early, so the system may still be null here.
    void TearDown() override {
        if (system_)
            system_->Release();
        // Switches rendering into memory off again, so the setting does not outlive the test.
        openal::UseLoopback(0);
    }
    // Frames of 1/60 s: the system's update, then rendering.
    void Run(int frames) {
        // 800 frames of two samples, overwritten by every pass; Run discards the sound and only
        // moves time on.
        std::vector<int16_t> out(kRate / 60 * 2);
        for (int i = 0; i < frames; ++i) {
            // The update comes before each slice so that buffers are refilled and callbacks
            // delivered at the pace of the rendered sound. An ASSERT here leaves Run, not the test
            // that called it.
            ASSERT_EQ(system_->Update(), kOk);
            ASSERT_TRUE(openal::RenderLoopback(out.data(), kRate / 60));
        }
    }
    // Updates of 1/60 s, keeping every rendered frame (interleaved stereo).
    std::vector<int16_t> Capture(int updates) {
        // Does the same steps as Run but returns the sound. It uses EXPECT because gtest's ASSERT
        // can only be used in functions returning void.
        std::vector<int16_t> all;
        std::vector<int16_t> out(kRate / 60 * 2);
        for (int i = 0; i < updates; ++i) {
            EXPECT_EQ(system_->Update(), kOk);
            EXPECT_TRUE(openal::RenderLoopback(out.data(), kRate / 60));
            all.insert(all.end(), out.begin(), out.end());
        }
        return all;
    }
    // A mono sound at the output rate over the caller's samples, played in the group.
    Channel* PlayPcm(const std::vector<int16_t>& pcm, ChannelGroup* group, Sound** sound) {
        // The caller must release the sound, and keeps its samples until then. The result is null
        // when playing failed.
        CreateSoundExInfo ex{};
        ex.cbsize = 112;
        // Length is in bytes, two for each mono sample.
        ex.length = static_cast<uint32_t>(pcm.size() * 2);
        ex.numChannels = 1;
        ex.defaultFrequency = kRate;
        ex.format = kFormatPcm16;
        // With these modes the first argument is the sample data itself and not a name, so the
        // format has to come from the structure, as raw data has no header.
        EXPECT_EQ(system_->CreateSound(reinterpret_cast<const char*>(pcm.data()),
                                       kModeOpenMemory | kModeOpenRaw | kModeLoopOff | kMode2D, &ex, sound),
                  kOk);
        Channel* channel = nullptr;
        EXPECT_EQ(system_->PlaySound(-1, *sound, false, &channel), kOk);
        // The group is set after the start, yet no sound is lost outside it: nothing is rendered
        // until the next Run or Capture.
        if (channel && group) {
            EXPECT_EQ(channel->SetChannelGroup(group), kOk);
        }
        return channel;
    }
    System* system_ = nullptr;
};

// The debug channel's lines while it lives.
struct DebugLines {
    // The sink is a plain function pointer, so the object passes itself as the user value. It must
    // therefore stay at one address while it lives.
    DebugLines() {
        os::SetDebugSink([](const char* text, void* user) { static_cast<DebugLines*>(user)->lines.push_back(text); },
                         this);
    }
    // Takes the sink away before the lines are destroyed; a later message would otherwise be
    // written into a dead object.
    ~DebugLines() { os::SetDebugSink(nullptr, nullptr); }
    std::vector<std::string> lines;
};

// The louder side of each stereo frame.
std::vector<int> Peaks(const std::vector<int16_t>& stereo) {
    // One entry per frame, so an index into the result is a time: 4800 entries are 0.1 s.
    std::vector<int> out(stereo.size() / 2);
    // Samples are widened to int before abs, so that -32768 has a positive counterpart.
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = std::max(std::abs(int(stereo[2 * i])), std::abs(int(stereo[2 * i + 1])));
    return out;
}
// Root mean square over both sides together, with 1.0 as full scale. The range is in frames, its
// end is cut to the data, and an empty range gives 0 instead of dividing by zero.
double Rms(const std::vector<int16_t>& stereo, size_t fromFrame, size_t toFrame) {
    double sum = 0;
    size_t n = 0;
    // The index runs over samples, two to a frame, which is why both limits are doubled.
    for (size_t i = 2 * fromFrame; i < std::min(stereo.size(), 2 * toFrame); ++i, ++n)
        sum += double(stereo[i]) * stereo[i];
    return n ? std::sqrt(sum / double(n)) / 32768.0 : 0.0;
}
// Amplitude is a fraction of full scale. A sine's RMS is its amplitude over sqrt(2), so 0.5 gives
// about 0.35 before any mixing gain.
std::vector<int16_t> Tone(double hz, double seconds, double amplitude) {
    std::vector<int16_t> pcm(static_cast<size_t>(seconds * kRate));
    for (size_t i = 0; i < pcm.size(); ++i)
        pcm[i] = static_cast<int16_t>(amplitude * 32767.0 * std::sin(2.0 * M_PI * hz * double(i) / kRate));
    return pcm;
}

// Plays a file whose length is not a multiple of the alignment, so the header, the body and the
// short last block all have to be asked for in full blocks.
TEST_F(OpenAlBackend, NamedFilesAreReadThroughTheCallbacksInWholeBlocks) {
    g_files.data = Wav(8000);  // one second, 16,044 bytes
    Sound* sound = nullptr;
    // The open callback's own error must come through unchanged, not as some general failure.
    EXPECT_EQ(system_->CreateStream("missing.wav", kModeLoopOff | kMode2D, nullptr, &sound), kErrFileNotFound);
    ASSERT_EQ(system_->CreateStream("tone.wav", kModeLoopOff | kMode2D, nullptr, &sound), kOk);
    uint32_t ms = 0;
    ASSERT_EQ(sound->GetLength(&ms, kTimeUnitMs), kOk);
    EXPECT_EQ(ms, 1000u);
    Channel* channel = nullptr;
    ASSERT_EQ(system_->PlaySound(-1, sound, false, &channel), kOk);
    channel->SetCallback(Callback);
    // 75 updates are 1.25 s, a quarter of a second more than the sound, which leaves room for the
    // last buffers and the end callback.
    Run(75);
    EXPECT_EQ(g_seen.ends, 1);
    // Without this the loop below would pass on an empty list.
    ASSERT_FALSE(g_files.readSizes.empty());
    for (uint32_t size : g_files.readSizes)
        EXPECT_EQ(size, 2048u);
    for (uint32_t at : g_files.seeks)
        EXPECT_EQ(at % 2048, 0u);
    // The ended channel is dead; releasing the sound closes its file.
    float volume = 0;
    // A getter and a setter are both tried, so the old channel pointer has to stay callable after
    // the end and answer with an error.
    EXPECT_EQ(channel->GetVolume(&volume), kErrInvalidHandle);
    EXPECT_EQ(channel->SetPaused(false), kErrInvalidHandle);
    sound->Release();
    EXPECT_EQ(g_files.open, 0);
}

// At 1 kHz and one byte a frame, milliseconds, frames and bytes are all the same number, so an
// answer in the wrong unit would only differ through a wrong rate or frame size.
TEST_F(OpenAlBackend, LoopCountsSyncPointsAndPositions) {
    // 0.25 s of raw 8-bit mono at 1 kHz: 250 frames, one byte each.
    std::vector<uint8_t> raw(250, 128);
    CreateSoundExInfo ex{};
    ex.cbsize = 112;
    ex.length = 250;
    ex.numChannels = 1;
    ex.defaultFrequency = 1000;
    ex.format = kFormatPcm8;
    Sound* sound = nullptr;
    ASSERT_EQ(system_->CreateSound(reinterpret_cast<const char*>(raw.data()),
                                   kModeOpenMemory | kModeOpenRaw | kModeLoopNormal, &ex, &sound),
              kOk);
    SyncPoint* point = nullptr;
    // Frame 100 lies after the start position of 50 set below, so the shortened first pass still
    // crosses it and three passes give three sync callbacks.
    ASSERT_EQ(sound->AddSyncPoint(100, kTimeUnitPcm, "mid", &point), kOk);
    Channel* channel = nullptr;
    // Started paused, so the loop count and position are in place before any of it is rendered.
    ASSERT_EQ(system_->PlaySound(-1, sound, true, &channel), kOk);
    channel->SetCallback(Callback);
    int count = 0;
    ASSERT_EQ(channel->GetLoopCount(&count), kOk);
    // The looping mode alone means endless, reported as -1.
    EXPECT_EQ(count, -1);
    ASSERT_EQ(channel->SetLoopCount(2), kOk);  // three passes in all
    ASSERT_EQ(channel->SetPosition(50, kTimeUnitMs), kOk);
    uint32_t position = 0;
    ASSERT_EQ(channel->GetPosition(&position, kTimeUnitPcmBytes), kOk);
    EXPECT_EQ(position, 50u);
    ASSERT_EQ(channel->GetPosition(&position, kTimeUnitPcm), kOk);
    EXPECT_EQ(position, 50u);
    uint32_t start = 0, end = 0;
    ASSERT_EQ(channel->GetLoopPoints(&start, kTimeUnitMs, &end, kTimeUnitMs), kOk);
    // The loop end is the last frame played, not one past it: 250 frames end at 249.
    EXPECT_EQ(end, 249u);
    channel->SetPaused(false);
    // 0.2 s of the first pass, then two more of 0.25 s: 0.7 s, 42 frames; not yet at 40.
    Run(40);
    // 40 updates are 0.667 s, short of the 0.7 s the three passes take.
    EXPECT_EQ(g_seen.ends, 0);
    // Brings the total to 0.8 s, past the end of the last pass.
    Run(8);
    EXPECT_EQ(g_seen.ends, 1);
    EXPECT_EQ(g_seen.syncs, 3);
    int playing = -1;
    system_->GetChannelsPlaying(&playing);
    // An ended channel no longer counts as playing.
    EXPECT_EQ(playing, 0);
}

// A decoded sample looping whole and endlessly plays one buffer the source loops itself; the same tone opened as a
// stream is always fed through queued buffers. Both channels, played side by side through the same steps, must
// report the same positions, ends, sync points and playing state.
struct LoopStep {
    // What a and b hold depends on the kind: updates to run, milliseconds to jump to, 1 or 0 for
    // pausing, a loop count, the first and last frame of the loop, or the frame of a sync point.
    // Only loop points use b.
    enum Kind { kRun, kSetPosition, kPause, kLoopCount, kLoopPoints, kSync } kind;
    int a = 0, b = 0;
};
struct LoopRow {
    const char* name;
    // Carried out in order on both channels, with positions compared after every step and not just
    // at the end.
    std::vector<LoopStep> steps;
    // Frames the sample may lag: a loop that stops being whole and endless goes on streaming from the whole frame
    // it had reached, while the streamed one keeps its part of a frame.
    uint32_t slack = 0;
};

// Kept per channel because two play at once. It is cleared for each row, as a new channel may have
// the address of an old one.
std::map<Channel*, Seen> g_channelSeen;
Result ChannelCallback(Channel* channel, int kind, void*, void*) {
    // The first event of a channel creates its entry with both counts at 0.
    Seen& seen = g_channelSeen[channel];
    seen.ends += kind == kCallbackEnd ? 1 : 0;
    seen.syncs += kind == kCallbackSyncPoint ? 1 : 0;
    return kOk;
}

TEST_F(OpenAlBackend, WholeLoopsAnswerAsStreamedLoops) {
    using S = LoopStep;
    // The times are chosen to cross the end of the one-second tone. From 700 ms, 30 updates are
    // 0.5 s, so playing wraps to 200 ms. The added sync point at frame 4000 is 0.5 s in, and 140
    // updates, or 2.33 s, cross it twice.
    const LoopRow rows[] = {
        {"plays and wraps", {{S::kRun, 30}, {S::kRun, 45}}},
        {"set position then wraps", {{S::kRun, 10}, {S::kSetPosition, 700}, {S::kRun, 30}}},
        {"paused start", {{S::kPause, 1}, {S::kSetPosition, 250}, {S::kRun, 20}, {S::kPause, 0}, {S::kRun, 50}}},
        {"paused while playing", {{S::kRun, 25}, {S::kPause, 1}, {S::kRun, 30}, {S::kPause, 0}, {S::kRun, 40}}},
        {"counted loop ends", {{S::kRun, 20}, {S::kLoopCount, 1}, {S::kRun, 100}}},
        {"loop points narrowed", {{S::kRun, 20}, {S::kLoopPoints, 2000, 6000}, {S::kRun, 80}}, 1},
        {"sync point added", {{S::kRun, 10}, {S::kSync, 4000}, {S::kRun, 130}}, 1},
    };
    g_files.data = Wav(8000);  // one second at 8 kHz
    for (const LoopRow& row : rows) {
        SCOPED_TRACE(row.name);
        g_channelSeen.clear();
        // Index 0 is the decoded sample and 1 the stream; the position checks below rely on that
        // order.
        Sound* sounds[2] = {};
        ASSERT_EQ(system_->CreateSound("tone.wav", kModeLoopNormal | kMode2D, nullptr, &sounds[0]), kOk);
        ASSERT_EQ(system_->CreateStream("tone.wav", kModeLoopNormal | kMode2D, nullptr, &sounds[1]), kOk);
        Channel* channels[2] = {};
        // Nothing is rendered between the two starts, so both channels begin on the same output
        // frame.
        for (int i = 0; i < 2; ++i) {
            ASSERT_EQ(system_->PlaySound(-1, sounds[i], false, &channels[i]), kOk);
            channels[i]->SetCallback(ChannelCallback);
        }
        // A run moves both channels at once; every other step is applied to each of them in turn
        // with no rendering between, so they change at the same moment.
        for (const LoopStep& step : row.steps) {
            if (step.kind == S::kRun)
                Run(step.a);
            for (int i = 0; i < 2; ++i) {
                Result done = kOk;
                if (step.kind == S::kSetPosition)
                    done = channels[i]->SetPosition(uint32_t(step.a), kTimeUnitMs);
                else if (step.kind == S::kPause)
                    done = channels[i]->SetPaused(step.a != 0);
                else if (step.kind == S::kLoopCount)
                    done = channels[i]->SetLoopCount(step.a);
                else if (step.kind == S::kLoopPoints)
                    done = channels[i]->SetLoopPoints(uint32_t(step.a), kTimeUnitPcm, uint32_t(step.b), kTimeUnitPcm);
                else if (step.kind == S::kSync)
                    done = sounds[i]->AddSyncPoint(uint32_t(step.a), kTimeUnitPcm, "mark", nullptr);
                EXPECT_EQ(done, kOk);
            }
            // Equal starting values let the position checks hold when neither call writes a
            // position, as for two ended channels; comparing the answers still catches one that
            // ended alone.
            uint32_t at[2] = {~0u, ~0u};
            Result answers[2];
            for (int i = 0; i < 2; ++i)
                answers[i] = channels[i]->GetPosition(&at[i], kTimeUnitPcm);
            EXPECT_EQ(answers[0], answers[1]);
            // Checked before the difference, since the unsigned subtraction would wrap if the
            // sample were ahead.
            EXPECT_LE(at[0], at[1]);
            EXPECT_LE(at[1] - at[0], row.slack) << at[0] << " against " << at[1];
        }
        // Looking up a channel that had no callbacks gives zero counts, so silence on both sides
        // compares equal.
        EXPECT_EQ(g_channelSeen[channels[0]].ends, g_channelSeen[channels[1]].ends);
        EXPECT_EQ(g_channelSeen[channels[0]].syncs, g_channelSeen[channels[1]].syncs);
        int playing = -1;
        system_->GetChannelsPlaying(&playing);
        bool paused[2] = {};
        // The results are compared as well as the flags: a channel that died on one side only
        // differs here even if both flags kept their false.
        EXPECT_EQ(channels[0]->GetPaused(&paused[0]), channels[1]->GetPaused(&paused[1]));
        EXPECT_EQ(paused[0], paused[1]);
        for (Sound* sound : sounds)
            sound->Release();
    }
}

// Covers the list of backends and what the OpenAL one refuses: plugins and unknown DSP types.
TEST_F(OpenAlBackend, TableAndPlugins) {
    const Backend* table = Backends();
    EXPECT_STREQ(table[0].name, "openal");
    EXPECT_STREQ(table[1].name, "record");
    // A null name ends the table, so code may walk it without a count.
    EXPECT_EQ(table[2].name, nullptr);
    // An unknown name is refused and the earlier choice stays, as the next check shows.
    EXPECT_FALSE(SelectBackend("fmod"));
    EXPECT_STREQ(SelectedBackend(), "openal");
    uint32_t plugin = 0;
    EXPECT_NE(system_->LoadPlugin("reverb.so", &plugin, 0), kOk);
    Dsp* dsp = nullptr;
    EXPECT_NE(system_->CreateDSPByType(99, &dsp), kOk);
    ASSERT_EQ(system_->CreateDSPByType(kDspOscillator, &dsp), kOk);
    Channel* tone = nullptr;
    // An oscillator is a sound source, so it is played as a channel of its own instead of being
    // added to a group.
    ASSERT_EQ(system_->PlayDSP(-2, dsp, false, &tone), kOk);
    EXPECT_EQ(dsp->Release(), kOk);
    // Releasing the DSP takes its channel with it; the old handle then answers like any ended one.
    EXPECT_EQ(tone->SetVolume(1.0f), kErrInvalidHandle);
}

TEST_F(OpenAlBackend, EchoesComeBackAtTheirDelayThroughEfx) {
    // The null output that CI plays through offers EFX, and so does the rendering device the tests hear: the
    // effects are heard in every run (the caps say ALC_EXT_EFX).
    ALCdevice* output = alcOpenDevice(nullptr);
    ASSERT_NE(output, nullptr);
    EXPECT_TRUE(alcIsExtensionPresent(output, "ALC_EXT_EFX"));
    alcCloseDevice(output);
    uint32_t caps = 0;
    ASSERT_EQ(system_->GetDriverCaps(0, &caps, nullptr, nullptr, nullptr), kOk);
    EXPECT_NE(caps & 0x100u, 0u);

    ChannelGroup* group = nullptr;
    ASSERT_EQ(system_->CreateChannelGroup(nullptr, &group), kOk);
    Dsp* echo = nullptr;
    ASSERT_EQ(system_->CreateDSPByType(kDspEcho, &echo), kOk);
    ASSERT_EQ(echo->SetParameter(0, 100.0f), kOk);  // ms
    ASSERT_EQ(echo->SetParameter(1, 0.0f), kOk);    // no repeats
    ASSERT_EQ(group->AddDSP(echo), kOk);
    float value = -1;
    ASSERT_EQ(echo->GetParameter(4, &value), kOk);
    EXPECT_FLOAT_EQ(value, 1.0f);  // the wet mix never set: its default

    // A 1 ms click, then 0.4 s of silence; 100 ms is 4,800 frames.
    std::vector<int16_t> click(kRate * 4 / 10, 0);
    // 48 frames of constant level at the start, short enough to be over long before the echo at
    // frame 4800.
    std::fill(click.begin(), click.begin() + kRate / 1000, int16_t(16000));
    const int kDelay = kRate / 10;
    // One state of the same echo DSP. The passes run in order and each builds on the one before,
    // so they cannot be reordered on their own.
    struct Pass {
        const char* name;
        void (*before)(Dsp*, ChannelGroup*);
        bool echoes;
    };
    const Pass passes[] = {
        {"in the group", [](Dsp*, ChannelGroup*) {}, true},
        {"bypassed", [](Dsp* d, ChannelGroup*) { d->SetBypass(true); }, false},
        {"on again", [](Dsp* d, ChannelGroup*) { d->SetBypass(false); }, true},
        {"removed", [](Dsp* d, ChannelGroup*) { d->Remove(); }, false},
    };
    for (const Pass& pass : passes) {
        SCOPED_TRACE(pass.name);
        pass.before(echo, group);
        Sound* sound = nullptr;
        ASSERT_NE(PlayPcm(click, group, &sound), nullptr);
        // 30 updates are 24,000 frames, longer than the 19,200 of the sound, so both the click and
        // its echo fall inside.
        const std::vector<int> peaks = Peaks(Capture(30));
        const auto first = std::find_if(peaks.begin(), peaks.end(), [](int v) { return v > 2000; });
        ASSERT_NE(first, peaks.end());
        // Times are taken from where the click is first heard, so any delay in the output itself
        // drops out of the measurement.
        const size_t t0 = size_t(first - peaks.begin());
        // The search starts 50 ms after the click, past the click and well ahead of the echo. With
        // no echo this finds only what little is left.
        const auto late = std::max_element(peaks.begin() + long(t0) + kDelay / 2, peaks.end());
        if (pass.echoes) {
            const auto back =
                std::find_if(peaks.begin() + long(t0) + kDelay / 2, peaks.end(), [&](int v) { return v > *late / 2; });
            // The first frame above half the echo's peak marks its start. It may be off by 48
            // frames, or 1 ms.
            EXPECT_NEAR(double(back - peaks.begin()) - double(t0), kDelay, kRate / 1000);
            EXPECT_GT(*late, *first / 5);
        } else {
            EXPECT_LT(*late, 100);
        }
        sound->Release();
    }
    // A DSP released while sounds send to it: they go on dry.
    ASSERT_EQ(group->AddDSP(echo), kOk);
    Sound* sound = nullptr;
    Channel* channel = PlayPcm(Tone(440, 1.0, 0.5), group, &sound);
    // Five updates let the sound really feed the effect before the DSP is taken away.
    Capture(5);
    EXPECT_EQ(echo->Release(), kOk);
    // Five updates are 4000 frames, the whole of the captured range. A level above 0.2 means the
    // tone of about 0.35 RMS is still there, with room for mixing gain.
    EXPECT_GT(Rms(Capture(5), 0, kRate / 12), 0.2);
    bool paused = true;
    EXPECT_EQ(channel->GetPaused(&paused), kOk);
    sound->Release();
}

// Measures one tone in the band to be cut and one in the band to be kept, each with and without
// the filter, and judges only the ratios.
TEST_F(OpenAlBackend, FilterDspsShelveTheirBandOnTheChannelAndInTheGroup) {
    // A 1 kHz lowpass is 1/sqrt(1 + 5^4) = -28 dB at the 5 kHz shelf; a 5 kHz highpass as much at 250 Hz.
    struct Row {
        const char* name;
        int type;
        float cutoff;
        double cutHz, keepHz;
        bool onChannel;
    };
    // The one-pole filter needs a far lower cutoff for the same cut: at 200 Hz it is 1/sqrt(1 +
    // 25^2) = 0.04, also -28 dB, at the 5 kHz shelf.
    const Row rows[] = {
        {"lowpass in the group", kDspLowpass, 1000, 12000, 100, false},
        {"lowpass on the channel", kDspLowpassSimple, 200, 12000, 60, true},
        {"highpass in the group", kDspHighpass, 5000, 100, 12000, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ChannelGroup* group = nullptr;
        ASSERT_EQ(system_->CreateChannelGroup(nullptr, &group), kOk);
        Dsp* filter = nullptr;
        ASSERT_EQ(system_->CreateDSPByType(row.type, &filter), kOk);
        ASSERT_EQ(filter->SetParameter(0, row.cutoff), kOk);
        // Index 0 is the cut band, 1 the kept one.
        double ratio[2] = {};
        for (int band = 0; band < 2; ++band) {
            const std::vector<int16_t> tone = Tone(band == 0 ? row.cutHz : row.keepHz, 0.5, 0.5);
            double level[2] = {};
            // The bare run comes first as the reference. Dividing by it cancels panning and mixing
            // gain, which are the same in both.
            for (int with = 0; with < 2; ++with) {
                Sound* sound = nullptr;
                Channel* channel = PlayPcm(tone, group, &sound);
                ASSERT_NE(channel, nullptr);
                if (with) {
                    // Added after the start but before anything is rendered, so the tone is
                    // filtered from its first frame.
                    ASSERT_EQ(row.onChannel ? channel->AddDSP(filter) : group->AddDSP(filter), kOk);
                }
                // 20 updates give 16,000 frames, and only the second half is measured, past the
                // onset. The tone lasts 24,000, so its end is not in the range either.
                level[with] = Rms(Capture(20), kRate / 6, kRate / 3);
                // Detaches the filter for the next round, whose first run has to be bare again; it
                // is also called when the filter was never added.
                filter->Remove();
                sound->Release();
            }
            // Guards the division below: a silent reference would make the ratio meaningless.
            ASSERT_GT(level[0], 0.1);
            ratio[band] = level[1] / level[0];
        }
        EXPECT_LT(ratio[0], 0.15) << "the cut band";
        EXPECT_GT(ratio[1], 0.8) << "the kept band";
        filter->Release();
        group->Release();
    }
}

// Every type with an EFX counterpart changes what is heard, and none of them says it passes sound unchanged.
TEST_F(OpenAlBackend, EveryMappedTypeIsHeard) {
    // Made before any DSP, so that a message from creating, adding or playing one is caught.
    DebugLines lines;
    struct Row {
        const char* name;
        int type;
        std::vector<std::pair<int, float>> parameters;
    };
    // Where a type has a dry level it is turned down, so the effect stands alone. The 1 kHz tone
    // sits at the equalizer's centre, above the 300 Hz lowpasses and below the 3 kHz highpass, so
    // each of them must act on it.
    const Row rows[] = {
        {"freeverb", kDspReverb, {{3, 0.0f}}},
        {"I3DL2 reverb", kDspSfxReverb, {{0, -10000.0f}, {1, 0.0f}}},
        {"echo", kDspEcho, {{0, 50.0f}, {3, 0.0f}}},
        {"tracker echo", kDspItEcho, {{0, 100.0f}, {2, 20.0f}, {3, 40.0f}}},
        {"chorus", kDspChorus, {{0, 0.0f}, {6, 0.5f}}},
        {"flange", kDspFlange, {{0, 0.0f}, {3, 5.0f}}},
        {"distortion", kDspDistortion, {{0, 0.9f}}},
        {"parametric EQ", kDspParamEq, {{0, 1000.0f}, {2, 3.0f}}},
        {"pitch shift", kDspPitchShift, {{0, 1.5f}}},
        {"compressor", kDspCompressor, {{0, -40.0f}}},
        {"lowpass", kDspLowpass, {{0, 300.0f}}},
        {"IT lowpass", kDspItLowpass, {{0, 300.0f}}},
        {"highpass", kDspHighpass, {{0, 3000.0f}}},
        {"one-pole lowpass", kDspLowpassSimple, {{0, 300.0f}}},
    };
    ChannelGroup* group = nullptr;
    ASSERT_EQ(system_->CreateChannelGroup(nullptr, &group), kOk);
    // A low level leaves headroom: even the equalizer's gain of 3 stays at 0.3 of full scale.
    const std::vector<int16_t> tone = Tone(1000, 0.4, 0.1);
    Sound* sound = nullptr;
    ASSERT_NE(PlayPcm(tone, group, &sound), nullptr);
    // The reference, played in the same group with no DSP and captured from the start of the
    // sound, so it lines up frame by frame with every later capture.
    const std::vector<int16_t> bare = Capture(20);
    sound->Release();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // 1.5 s of rendering with nothing playing.
        Capture(90);  // what the previous row left rings away
        Dsp* dsp = nullptr;
        ASSERT_EQ(system_->CreateDSPByType(row.type, &dsp), kOk);
        for (const auto& [index, value] : row.parameters)
            ASSERT_EQ(dsp->SetParameter(index, value), kOk);
        ASSERT_EQ(group->AddDSP(dsp), kOk);
        ASSERT_NE(PlayPcm(tone, group, &sound), nullptr);
        const std::vector<int16_t> heard = Capture(20);
        std::vector<int16_t> difference(heard.size());
        // Two 16-bit samples can differ by up to 65,535, so the difference is limited before it is
        // stored.
        for (size_t i = 0; i < heard.size(); ++i)
            difference[i] = static_cast<int16_t>(std::clamp(int(heard[i]) - int(bare[i]), -32768, 32767));
        // A difference sample by sample also catches a change of phase or pitch that leaves the
        // loudness alone. It has to reach a fifth of the bare level, measured from 0.1 s to 0.33
        // s.
        EXPECT_GT(Rms(difference, kRate / 10, kRate / 3), 0.2 * Rms(bare, kRate / 10, kRate / 3));
        sound->Release();
        dsp->Release();
    }
    // Checked once for all rows together; the line that broke the rule is printed.
    for (const std::string& line : lines.lines)
        EXPECT_EQ(line.find("passes sound unchanged"), std::string::npos) << line;
}

TEST_F(OpenAlBackend, AReverbRingsOnAfterItsSoundAndPassThroughTypesSaySoOnce) {
    DebugLines lines;
    ChannelGroup* group = nullptr;
    ASSERT_EQ(system_->CreateChannelGroup(nullptr, &group), kOk);
    Dsp* reverb = nullptr;
    ASSERT_EQ(system_->CreateDSPByType(kDspSfxReverb, &reverb), kOk);
    ASSERT_EQ(reverb->SetParameter(1, 0.0f), kOk);  // room at full level
    ASSERT_EQ(reverb->SetParameter(4, 2.0f), kOk);  // 2 s decay
    // Two of the same type, to tell a message given once per type from one given once per DSP.
    Dsp* normalize[2] = {};
    for (Dsp*& n : normalize)
        ASSERT_EQ(system_->CreateDSPByType(kDspNormalize, &n), kOk);
    // A 0.1 s burst; its tail measured from 0.1 to 0.3 s after it ended.
    const std::vector<int16_t> burst = Tone(700, 0.1, 0.5);
    // Bare, with the two normalize DSPs, then with the reverb as well.
    double tail[3] = {}, level[3] = {};
    // The runs add up: the normalize DSPs stay in the group for the last run, so the reverb is
    // also shown to work beside types that do nothing.
    for (int run = 0; run < 3; ++run) {
        for (Dsp* n : normalize) {
            if (run == 1) {
                ASSERT_EQ(group->AddDSP(n), kOk);
            }
        }
        if (run == 2) {
            ASSERT_EQ(group->AddDSP(reverb), kOk);
        }
        Sound* sound = nullptr;
        ASSERT_NE(PlayPcm(burst, group, &sound), nullptr);
        const std::vector<int16_t> out = Capture(30);
        // From 20 ms to 83 ms, inside the burst and clear of both its edges.
        level[run] = Rms(out, kRate / 50, kRate / 12);
        tail[run] = Rms(out, kRate / 5, kRate * 2 / 5);
        sound->Release();
    }
    // 1e-4 of full scale is about three steps of a 16-bit sample, in effect silence.
    EXPECT_LT(tail[0], 1e-4);
    EXPECT_LT(tail[1], 1e-4);
    EXPECT_NEAR(level[1], level[0], 1e-6);  // normalize passes the burst as it is
    // A hundred times the limit set for the dry runs, so the tail cannot be mistaken for noise.
    EXPECT_GT(tail[2], 0.01);
    // The space after the number keeps types such as 90 from matching. Two DSPs over two runs must
    // still leave a single line.
    const auto said = std::count_if(lines.lines.begin(), lines.lines.end(),
                                    [](const std::string& l) { return l.find("DSP type 9 ") != std::string::npos; });
    EXPECT_EQ(said, 1);
}

}  // namespace
