// Tests of the OpenAL backend on its own, rendering into memory: named files read only through the file callbacks in
// whole blocks of the alignment, per-channel loop counts with end and sync callbacks, dead channels, positions in
// every unit, and the backend table.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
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
