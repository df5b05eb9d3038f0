// The OpenAL Soft sound backend: each channel one source fed from its own PCM, groups and shaping computed above
// OpenAL, occlusion as a lowpass direct filter, the shared reverb as one EAX reverb slot.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/audio/audio.h"

namespace audio::openal {

Result CreateSystem(System** system);
Result MemoryGetStats(int* current, int* maximum);

// Tests and tools: the next system renders into memory (ALC_SOFT_loopback) at this rate in stereo 16-bit instead of
// opening a playback device; 0 goes back to the device.
void UseLoopback(int frequency);
// Renders frames of the loopback output (interleaved stereo int16) into out; false without a loopback system.
bool RenderLoopback(int16_t* out, int frames);

}  // namespace audio::openal
