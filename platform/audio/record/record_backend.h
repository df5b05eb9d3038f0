// The recording sound backend: every call logged as the sound library would receive it, results and callbacks
// scripted by the test, named files read through the installed file callbacks with the bytes kept.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/audio/audio.h"
#include "platform/audio/dsp_effects.h"

namespace audio::record {

// The machine the next system sees. Every field is the test's to set.
struct Machine {
    uint32_t version = kVersion;
    int numDrivers = 1;
    uint32_t caps = 0;
    int speakerMode = 6;            // the control panel's mode (5.1)
    int channelsPlaying = -1;       // GetChannelsPlaying; -1: the number of live channels
    uint32_t soundLengthMs = 1000;  // length of every sound that is not raw PCM
    int frequency = 44100;          // default frequency of sounds that are not raw PCM
    int pluginType = kPluginTypeDsp;
};

// Machine, log, failures and objects are process-wide; Reset puts back the default machine, empties the log,
// clears failures and forgets the objects of released systems. Main thread only.
void Reset();
Machine& GetMachine();
// One line per call: "<Class_Method> <object> <arguments...>", objects named snd<n>, ch<n>, grp<n>, dsp<n>.
std::vector<std::string>& GetLog();
void ClearLog();
// The lines that start with the prefix.
std::vector<std::string> LogTexts(const std::string& prefix);

// The next `count` calls of that method ("System_Init", "Channel_GetPosition") answer `result`.
void Fail(const std::string& method, Result result, int count = 1);

// The number in an object's log name (0 for null or unknown).
int IdOf(const void* object);

// Channels made so far (also dead ones), in order.
std::vector<Channel*> Channels();
Channel* LastChannel();
bool IsChannelLive(Channel* channel);
// What the recorder knows of a channel.
struct ChannelState {
    bool live, paused, mute;
    float volume, pan, frequency;
    int priority, loopCount;
    uint32_t positionMs;
    Vector position;
    float minDistance, maxDistance, occlusionDirect;
    ChannelGroup* group;
    Sound* sound;
};
ChannelState GetChannelState(Channel* channel);
// The bytes a user-created stream's read callback delivered to the channel so far (System::Update pulls once per call),
// at most kMaxDeliveredBytes.
constexpr size_t kMaxDeliveredBytes = 4 << 20;
std::vector<uint8_t> DeliveredPcm(Channel* channel);
// The power of one frequency in 16-bit little-endian mono PCM (Goertzel), for telling which tone a stream carried.
double TonePower(const std::vector<uint8_t>& pcm16, int sampleRate, double hz);
// Group volume as last set (1 at creation).
float GroupVolume(ChannelGroup* group);
ChannelGroup* GroupParent(ChannelGroup* group);
// The EFX form the OpenAL backend gives a DSP with the parameters it was given (an unset one reads as its default).
EfxEffect DspEffect(Dsp* dsp);

// Scripted events. The callbacks are delivered by the next System::Update, in this order.
void EndChannel(Channel* channel);  // end callback, then the channel is dead
void SetVirtual(Channel* channel, bool isVirtual);
void FireSync(Channel* channel);     // sync-point callback with the sound's first sync point
void KillChannel(Channel* channel);  // dead at once, no callback (a channel the library reused)
void SetChannelPosition(Channel* channel, uint32_t ms);

// The bytes of the most recent read of a named file through the file callbacks ("" when none), and the block sizes
// it asked for.
std::string FileBytes(const std::string& name);
std::vector<uint32_t> FileReadSizes(const std::string& name);

Result CreateSystem(System** system);
Result MemoryGetStats(int* current, int* maximum);

}  // namespace audio::record
