// Tests of the OpenAL backend on its own, rendering into memory: named files read only through the file callbacks in
// whole blocks of the alignment, per-channel loop counts with end and sync callbacks, dead channels, positions in
// every unit, and the backend table.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/audio/audio.h"
#include "platform/audio/openal/openal_backend.h"
#include "platform/os/byte_order.h"

namespace {

using namespace audio;

const bool g_nullDriver = (setenv("ALSOFT_DRIVERS", "null", 0), true);

constexpr int kRate = 48000;

// A 16-bit mono WAV of `frames` frames at 8 kHz, written field by field.
std::string Wav(uint32_t frames) {
    std::string out(44 + frames * 2, '\0');
    auto* p = reinterpret_cast<uint8_t*>(out.data());
    memcpy(p, "RIFF", 4);
    os::StoreLE32(p + 4, static_cast<uint32_t>(out.size() - 8));
    memcpy(p + 8, "WAVEfmt ", 8);
    os::StoreLE32(p + 16, 16);
    os::StoreLE16(p + 20, 1);      // PCM
    os::StoreLE16(p + 22, 1);      // mono
    os::StoreLE32(p + 24, 8000);   // rate
    os::StoreLE32(p + 28, 16000);  // bytes per second
    os::StoreLE16(p + 32, 2);
    os::StoreLE16(p + 34, 16);
    memcpy(p + 36, "data", 4);
    os::StoreLE32(p + 40, frames * 2);
    for (uint32_t i = 0; i < frames; ++i)
        os::StoreLE16(p + 44 + 2 * i, static_cast<uint16_t>(i % 2 ? 8000 : -8000));
    return out;
}

// The files the callbacks serve, and every read and seek they were asked for.
struct Files {
    std::string data;
    std::vector<uint32_t> readSizes;
    std::vector<uint32_t> seeks;
    int open = 0;
};
Files g_files;

struct Handle {
    uint32_t at = 0;
};

Result Open(const char* name, int, uint32_t* size, void** handle, void**) {
    if (strcmp(name, "tone.wav") != 0)
        return kErrFileNotFound;
    ++g_files.open;
    *size = static_cast<uint32_t>(g_files.data.size());
    *handle = new Handle;
    return kOk;
}
Result Close(void* handle, void*) {
    --g_files.open;
    delete static_cast<Handle*>(handle);
    return kOk;
}
Result Read(void* handle, void* buffer, uint32_t bytes, uint32_t* got, void*) {
    auto* h = static_cast<Handle*>(handle);
    g_files.readSizes.push_back(bytes);
    const uint32_t left = static_cast<uint32_t>(g_files.data.size()) -
                          std::min<uint32_t>(h->at, static_cast<uint32_t>(g_files.data.size()));
    *got = std::min(bytes, left);
    memcpy(buffer, g_files.data.data() + h->at, *got);
    h->at += *got;
    return *got == bytes ? kOk : kErrFileEof;
}
Result Seek(void* handle, uint32_t position, void*) {
    g_files.seeks.push_back(position);
    static_cast<Handle*>(handle)->at = position;
    return kOk;
}

struct Seen {
    int ends = 0;
    int syncs = 0;
};
Seen g_seen;

Result Callback(Channel*, int kind, void*, void*) {
    if (kind == kCallbackEnd)
        ++g_seen.ends;
    if (kind == kCallbackSyncPoint)
        ++g_seen.syncs;
    return kOk;
}

class OpenAlBackend : public ::testing::Test {
protected:
    void SetUp() override {
        (void)g_nullDriver;
        g_files = Files{};
        g_seen = Seen{};
        ASSERT_TRUE(SelectBackend("openal"));
        openal::UseLoopback(kRate);
        ASSERT_EQ(System_Create(&system_), kOk);
        int drivers = 0;
        ASSERT_EQ(system_->GetNumDrivers(&drivers), kOk);
        ASSERT_EQ(drivers, 1);
        ASSERT_EQ(system_->Init(256, 8, nullptr), kOk);
        ASSERT_EQ(system_->SetFileSystem(Open, Close, Read, Seek, 2048), kOk);
    }
    void TearDown() override {
        if (system_)
            system_->Release();
        openal::UseLoopback(0);
    }
    // Frames of 1/60 s: the system's update, then rendering.
    void Run(int frames) {
        std::vector<int16_t> out(kRate / 60 * 2);
        for (int i = 0; i < frames; ++i) {
            ASSERT_EQ(system_->Update(), kOk);
            ASSERT_TRUE(openal::RenderLoopback(out.data(), kRate / 60));
        }
    }
    System* system_ = nullptr;
};

TEST_F(OpenAlBackend, NamedFilesAreReadThroughTheCallbacksInWholeBlocks) {
    g_files.data = Wav(8000);  // one second, 16,044 bytes
    Sound* sound = nullptr;
    EXPECT_EQ(system_->CreateStream("missing.wav", kModeLoopOff | kMode2D, nullptr, &sound), kErrFileNotFound);
    ASSERT_EQ(system_->CreateStream("tone.wav", kModeLoopOff | kMode2D, nullptr, &sound), kOk);
    uint32_t ms = 0;
    ASSERT_EQ(sound->GetLength(&ms, kTimeUnitMs), kOk);
    EXPECT_EQ(ms, 1000u);
    Channel* channel = nullptr;
    ASSERT_EQ(system_->PlaySound(-1, sound, false, &channel), kOk);
    channel->SetCallback(Callback);
    Run(75);
    EXPECT_EQ(g_seen.ends, 1);
    ASSERT_FALSE(g_files.readSizes.empty());
    for (uint32_t size : g_files.readSizes)
        EXPECT_EQ(size, 2048u);
    for (uint32_t at : g_files.seeks)
        EXPECT_EQ(at % 2048, 0u);
    // The ended channel is dead; releasing the sound closes its file.
    float volume = 0;
    EXPECT_EQ(channel->GetVolume(&volume), kErrInvalidHandle);
    EXPECT_EQ(channel->SetPaused(false), kErrInvalidHandle);
    sound->Release();
    EXPECT_EQ(g_files.open, 0);
}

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
    ASSERT_EQ(sound->AddSyncPoint(100, kTimeUnitPcm, "mid", &point), kOk);
    Channel* channel = nullptr;
    ASSERT_EQ(system_->PlaySound(-1, sound, true, &channel), kOk);
    channel->SetCallback(Callback);
    int count = 0;
    ASSERT_EQ(channel->GetLoopCount(&count), kOk);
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
    EXPECT_EQ(end, 249u);
    channel->SetPaused(false);
    // 0.2 s of the first pass, then two more of 0.25 s: 0.7 s, 42 frames; not yet at 40.
    Run(40);
    EXPECT_EQ(g_seen.ends, 0);
    Run(8);
    EXPECT_EQ(g_seen.ends, 1);
    EXPECT_EQ(g_seen.syncs, 3);
    int playing = -1;
    system_->GetChannelsPlaying(&playing);
    EXPECT_EQ(playing, 0);
}

// A decoded sample looping whole and endlessly plays one buffer the source loops itself; the same tone opened as a
// stream is always fed through queued buffers. Both channels, played side by side through the same steps, must
// report the same positions, ends, sync points and playing state.
struct LoopStep {
    enum Kind { kRun, kSetPosition, kPause, kLoopCount, kLoopPoints, kSync } kind;
    int a = 0, b = 0;
};
struct LoopRow {
    const char* name;
    std::vector<LoopStep> steps;
    // Frames the sample may lag: a loop that stops being whole and endless goes on streaming from the whole frame
    // it had reached, while the streamed one keeps its part of a frame.
    uint32_t slack = 0;
};

std::map<Channel*, Seen> g_channelSeen;
Result ChannelCallback(Channel* channel, int kind, void*, void*) {
    Seen& seen = g_channelSeen[channel];
    seen.ends += kind == kCallbackEnd ? 1 : 0;
    seen.syncs += kind == kCallbackSyncPoint ? 1 : 0;
    return kOk;
}

TEST_F(OpenAlBackend, WholeLoopsAnswerAsStreamedLoops) {
    using S = LoopStep;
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
        Sound* sounds[2] = {};
        ASSERT_EQ(system_->CreateSound("tone.wav", kModeLoopNormal | kMode2D, nullptr, &sounds[0]), kOk);
        ASSERT_EQ(system_->CreateStream("tone.wav", kModeLoopNormal | kMode2D, nullptr, &sounds[1]), kOk);
        Channel* channels[2] = {};
        for (int i = 0; i < 2; ++i) {
            ASSERT_EQ(system_->PlaySound(-1, sounds[i], false, &channels[i]), kOk);
            channels[i]->SetCallback(ChannelCallback);
        }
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
            uint32_t at[2] = {~0u, ~0u};
            Result answers[2];
            for (int i = 0; i < 2; ++i)
                answers[i] = channels[i]->GetPosition(&at[i], kTimeUnitPcm);
            EXPECT_EQ(answers[0], answers[1]);
            EXPECT_LE(at[0], at[1]);
            EXPECT_LE(at[1] - at[0], row.slack) << at[0] << " against " << at[1];
        }
        EXPECT_EQ(g_channelSeen[channels[0]].ends, g_channelSeen[channels[1]].ends);
        EXPECT_EQ(g_channelSeen[channels[0]].syncs, g_channelSeen[channels[1]].syncs);
        int playing = -1;
        system_->GetChannelsPlaying(&playing);
        bool paused[2] = {};
        EXPECT_EQ(channels[0]->GetPaused(&paused[0]), channels[1]->GetPaused(&paused[1]));
        EXPECT_EQ(paused[0], paused[1]);
        for (Sound* sound : sounds)
            sound->Release();
    }
}

TEST_F(OpenAlBackend, TableAndPlugins) {
    const Backend* table = Backends();
    EXPECT_STREQ(table[0].name, "openal");
    EXPECT_STREQ(table[1].name, "record");
    EXPECT_EQ(table[2].name, nullptr);
    EXPECT_FALSE(SelectBackend("fmod"));
    EXPECT_STREQ(SelectedBackend(), "openal");
    uint32_t plugin = 0;
    EXPECT_NE(system_->LoadPlugin("reverb.so", &plugin, 0), kOk);
    Dsp* dsp = nullptr;
    EXPECT_NE(system_->CreateDSPByType(99, &dsp), kOk);
    ASSERT_EQ(system_->CreateDSPByType(kDspOscillator, &dsp), kOk);
    Channel* tone = nullptr;
    ASSERT_EQ(system_->PlayDSP(-2, dsp, false, &tone), kOk);
    EXPECT_EQ(dsp->Release(), kOk);
    EXPECT_EQ(tone->SetVolume(1.0f), kErrInvalidHandle);
}

}  // namespace
