// Voice frames: 20 ms of 48 kHz mono encoded with Opus, their energy, and the sine of the test sources. Shared by
// the service backend, the local voice service, the benchmark and the fuzz seeds.
#pragma once

#include <cstdint>
#include <vector>

struct OpusEncoder;

namespace voice {

class FrameEncoder {
public:
    FrameEncoder();
    ~FrameEncoder();
    FrameEncoder(const FrameEncoder&) = delete;
    FrameEncoder& operator=(const FrameEncoder&) = delete;
    bool Ok() const { return encoder_ != nullptr; }
    // One frame of wire::kFrameSamples samples in -1..1; empty when it does not encode.
    std::vector<uint8_t> Encode(const float* samples);

private:
    OpusEncoder* encoder_ = nullptr;
};

// The RMS of the samples (in -1..1).
float FrameEnergy(const float* samples, int count);
// `count` samples of a sine at `hz` (48 kHz) with that amplitude, going on from *phase.
void ToneSamples(float* out, int count, double hz, float amplitude, double* phase);

}  // namespace voice
