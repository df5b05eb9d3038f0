// Encoding voice frames with libopus; frame energy; test tones.
#include "platform/voice/voice_codec.h"

#include <opus/opus.h>
#include <cmath>

#include "platform/voice/voice_protocol.h"

namespace voice {

namespace {
// Bits per second: a 20 ms frame takes about 24000 * 0.02 / 8 = 60 bytes.
constexpr int kBitrate = 24000;
}

FrameEncoder::FrameEncoder() {
    int error = 0;
    encoder_ = opus_encoder_create(wire::kSampleRate, 1, OPUS_APPLICATION_VOIP, &error);
    // A failed creation leaves the pointer null: Ok() reports it, Encode returns empty packets and
    // the destructor skips it.
    if (error != OPUS_OK)
        encoder_ = nullptr;
    else
        opus_encoder_ctl(encoder_, OPUS_SET_BITRATE(kBitrate));
}

FrameEncoder::~FrameEncoder() {
    if (encoder_)
        opus_encoder_destroy(encoder_);
}

std::vector<uint8_t> FrameEncoder::Encode(const float* samples) {
    if (!encoder_)
        return {};
    // The buffer has the size Writer::Blob accepts, so a packet is never cut when sent.
    std::vector<uint8_t> packet(wire::kMaxOpusBytes);
    const opus_int32 bytes = opus_encode_float(encoder_, samples, wire::kFrameSamples, packet.data(),
                                               static_cast<opus_int32>(packet.size()));
    // Negative results are Opus error codes.
    if (bytes <= 0)
        return {};
    packet.resize(static_cast<size_t>(bytes));
    return packet;
}

float FrameEnergy(const float* samples, int count) {
    if (count <= 0)
        return 0.0f;
    double sum = 0;
    for (int i = 0; i < count; ++i)
        sum += double{samples[i]} * samples[i];
    // Samples 0.5 and -0.5 give sqrt(0.5 / 2) = 0.5.
    return static_cast<float>(std::sqrt(sum / count));
}

void ToneSamples(float* out, int count, double hz, float amplitude, double* phase) {
    const double step = 2.0 * M_PI * hz / wire::kSampleRate;
    // The phase is kept within one turn and handed back, so consecutive frames join without a jump
    // and precision does not fade over a long tone.
    for (int i = 0; i < count; ++i) {
        out[i] = amplitude * static_cast<float>(std::sin(*phase));
        *phase = std::fmod(*phase + step, 2.0 * M_PI);
    }
}

}  // namespace voice
