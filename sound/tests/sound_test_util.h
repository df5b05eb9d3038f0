// Helpers shared by the sound layer's tests: the recording backend's log, scrambled files, and effects files on disk.
#pragma once

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/file_layer.h"
#include "core/scramble_key.h"
#include "platform/audio/record/record_backend.h"
#include "platform/os/temp_dir.h"
#include "sound/sound.h"
#include "sound/sound_mgr.h"

namespace sound_test {

// OpenAL on its null device (unless the environment names one): set before any test opens a device.
inline const bool g_nullDriver = (setenv("ALSOFT_DRIVERS", "null", 0), true);

// A 440 Hz tone file written by libsndfile (format e.g. SF_FORMAT_WAV | SF_FORMAT_PCM_16) in the temp folder; its
// bytes, or nothing when libsndfile refused.
inline std::string ToneFile(const os::TempDir& temp, const std::string& name, int format, int channels, double seconds,
                            double amplitude, int rate = 48000) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    const std::string path = temp / name;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    EXPECT_NE(file, nullptr) << sf_strerror(nullptr);
    if (!file)
        return {};
    const int frames = static_cast<int>(seconds * rate);
    std::vector<float> pcm(static_cast<size_t>(frames * channels));
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            pcm[static_cast<size_t>(i * channels + c)] =
                static_cast<float>(amplitude * std::sin(2.0 * M_PI * 440.0 * i / rate));
    sf_writef_float(file, pcm.data(), frames);
    sf_close(file);
    return temp.Read(name);
}

// The stored form of a scrambled sound file: byte p XOR key[(size + p) mod 53], computed here on its own.
inline std::string Scramble(const std::string& plain) {
    std::string out = plain;
    const size_t size = plain.size();
    for (size_t p = 0; p < size; ++p)
        out[p] = static_cast<char>(out[p] ^ kScrambleKey[(size + p) % 53]);
    return out;
}

// Lines of the log that start with the prefix and mention the object (e.g. "ch3").
inline std::vector<std::string> Lines(const std::string& prefix, const std::string& object = "") {
    std::vector<std::string> out;
    for (const std::string& line : audio::record::LogTexts(prefix))
        if (object.empty() || line.find(" " + object + " ") != std::string::npos ||
            (line.size() >= object.size() + 1 &&
             line.compare(line.size() - object.size() - 1, std::string::npos, " " + object) == 0))
            out.push_back(line);
    return out;
}

inline std::string ChannelName(SoundHandle sound) {
    return "ch" + std::to_string(audio::record::IdOf(Sound_GetChannel(sound)));
}

// The volume the library last received for the sound's channel.
inline float ChannelVolume(SoundHandle sound) {
    return audio::record::GetChannelState(Sound_GetChannel(sound)).volume;
}

// Starts the layer on the recording backend with a clean log.
class RecordFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(audio::SelectBackend("record"));
        audio::record::Reset();
        Sound_SetManagerHooks(nullptr);
        Sound_SetPath(nullptr);
        Sound_SetFrameTime(1.0f / 30.0f);
        Sound_SetHardwareMixing(0);
    }
    void TearDown() override {
        Sound_Shutdown();
        Sound_SetManagerHooks(nullptr);
        audio::record::Reset();
        audio::SelectBackend("openal");
    }
    // Starts the layer with its path on a temp folder holding a few plain sound files.
    void Start() {
        for (const char* name : {"a.wav", "b.wav", "b.ogg", "s.wav"})
            temp_.Write(name, std::string("RIFF") + std::string(60, 'x'));
        Sound_SetPath(temp_.path().c_str());
        ASSERT_EQ(Sound_Init(), 1);
        audio::record::ClearLog();
    }
    // The full name the library is asked to open for a file of the temp folder.
    std::string PathOf(const std::string& name) const { return std::string(Sound_GetPath()) + name; }

    os::TempDir temp_{"zx_sound"};
};

// The sound manager over a temp data folder on the recording backend: the folder holds an empty definition file
// and is the layer's sound path; Files writes more, StartManager starts the manager with a world table.
class ManagerFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(audio::SelectBackend("record"));
        audio::record::Reset();
        dir_.Write("sounds.kxm", "");
        prefix_ = dir_.path() + "/";
        VF_PushPath(prefix_.c_str(), nullptr);
        Sound_SetPath(dir_.path().c_str());
    }
    void TearDown() override {
        SoundMgr::Shutdown();
        SoundMgr::SetWorldTable(nullptr);
        VF_PopPath();
        Sound_SetPath(nullptr);
        audio::record::Reset();
        audio::SelectBackend("openal");
    }
    void StartManager(const SoundWorldTable* world) {
        SoundMgr::SetWorldTable(world);
        char error[256];
        ASSERT_NE(SoundMgr::Init(error, sizeof error, nullptr), nullptr) << error;
    }

    os::TempDir dir_{"zx_sound_mgr"};
    std::string prefix_;
};

}  // namespace sound_test
