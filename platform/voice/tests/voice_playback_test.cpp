// Received voices through the real sound backend: a talker's Opus frames decoded by the playback and rendered by
// OpenAL Soft (loopback, null driver) carry the talker's tone.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/audio/openal/openal_backend.h"
#include "platform/audio/record/record_backend.h"
#include "platform/voice/service/service_local.h"
#include "platform/voice/voice_codec.h"

namespace {

namespace wire = voice::wire;
constexpr int kRate = 48000;

TEST(VoicePlaybackTest, ATalkersToneComesOutOfOpenAlAndGarbageFramesAreDropped) {
    setenv("ALSOFT_DRIVERS", "null", 0);
    ASSERT_TRUE(audio::SelectBackend("openal"));
    audio::openal::UseLoopback(kRate);
    audio::System* system = nullptr;
    ASSERT_EQ(audio::System_Create(&system), audio::kOk);
    ASSERT_EQ(system->Init(32, 0, nullptr), audio::kOk);
    std::vector<uint8_t> heard;  // the rendered output folded to mono, 16-bit little-endian
    {
        voice::service::Playback playback(system);
        voice::FrameEncoder encoder;
        double phase = 0;
        const uint8_t garbage[] = {0xFF, 0xFF, 0xFF};
        EXPECT_FALSE(playback.Receive("sip:talker@d", 0, 0, 0, garbage, 0));
        std::vector<int16_t> out(wire::kFrameSamples * 2);
        for (int frame = 0; frame < 50; ++frame) {
            float pcm[wire::kFrameSamples];
            voice::ToneSamples(pcm, wire::kFrameSamples, 440, 0.5f, &phase);
            const std::vector<uint8_t> packet = encoder.Encode(pcm);
            ASSERT_TRUE(playback.Receive("sip:talker@d", 0.5f, 0, 0, packet.data(), packet.size()));
            ASSERT_EQ(system->Update(), audio::kOk);
            ASSERT_TRUE(audio::openal::RenderLoopback(out.data(), wire::kFrameSamples));
            // The first frames fill the source's queue; what follows is steady voice. The talker stands to the
            // listener's right, so both sides are taken.
            if (frame >= 10)
                for (size_t i = 0; i < out.size(); i += 2) {
                    const int16_t mono = static_cast<int16_t>((out[i] + out[i + 1]) / 2);
                    heard.push_back(static_cast<uint8_t>(mono));
                    heard.push_back(static_cast<uint8_t>(static_cast<uint16_t>(mono) >> 8));
                }
        }
        EXPECT_EQ(playback.Count(), 1u);
    }
    system->Release();
    audio::openal::UseLoopback(0);
    ASSERT_TRUE(audio::SelectBackend("openal"));
    const double at440 = audio::record::TonePower(heard, kRate, 440);
    EXPECT_GT(at440, 0);
    for (double other : {220.0, 330.0, 550.0, 880.0})
        EXPECT_GT(at440, 20 * audio::record::TonePower(heard, kRate, other)) << other;
}

}  // namespace
