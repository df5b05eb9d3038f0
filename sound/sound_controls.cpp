// The sound output layer's per-sound controls, 3D placement, the listener, module-wide queries and the audio clock.
#include <strings.h>

#include <cstring>

#include "core/alloc.h"
#include "core/list.h"
#include "sound/sound_local.h"

namespace {

constexpr uint32_t kClockBytes = 10000;  // 10 s of 1 kHz 8-bit mono
// Half of the loop, so that the counter changes as far as possible from the point where the
// position wraps. The latch in Sound_GetClockTime depends on that distance.
constexpr uint32_t kClockSyncPcm = 5000;

}  // namespace

// Keeps the caller's volume in the record and sends the library its product with the fade and duck
// factors, so the plain value stays available. With volume 128, a fade factor of 0.5 and a duck
// factor of 1 the channel gets 128 * 0.5 / 255, about 0.25. The value is not clamped here.
void Sound_SetVolume(SoundHandle sound, int volume) {
    SoundHandleRecord* r = Sound_ResolveChannel(sound);
    if (!r)
        return;
    r->volume = volume;
    r->channel->SetVolume(Sound_FadeFactor(sound) * Sound_DuckFactor(r) * static_cast<float>(volume) / 255.0f);
}

// Answers the volume as it was set, without the fade and duck factors, so it can differ from what
// is heard.
int Sound_GetVolume(SoundHandle sound) {
    SoundHandleRecord* r = Sound_ResolveChannel(sound);
    return r ? r->volume : 0;
}

void Sound_SetMute(SoundHandle sound, int on) {
    if (SoundHandleRecord* r = Sound_ResolveChannel(sound))
        r->channel->SetMute(on != 0);
}

int Sound_GetMute(SoundHandle sound) {
    bool mute = false;
    SoundHandleRecord* r = Sound_ResolveChannel(sound);
    // The conditional binds last, so a missing sound, a failed query and an unmuted channel all
    // give 0.
    return r && r->channel->GetMute(&mute) == audio::kOk && mute ? 1 : 0;
}

void Sound_SetPan(SoundHandle sound, float pan) {
    if (SoundHandleRecord* r = Sound_ResolveChannel(sound))
        r->channel->SetPan(pan);
}

float Sound_GetPan(SoundHandle sound) {
    float pan = 0.0f;
    SoundHandleRecord* r = Sound_ResolveChannel(sound);
    return r && r->channel->GetPan(&pan) == audio::kOk ? pan : 0.0f;
}

void Sound_SetPaused(SoundHandle sound, int on) {
    if (SoundHandleRecord* r = Sound_ResolveChannel(sound))
        r->channel->SetPaused(on != 0);
}

int Sound_GetPaused(SoundHandle sound) {
    bool paused = false;
    SoundHandleRecord* r = Sound_ResolveChannel(sound);
    return r && r->channel->GetPaused(&paused) == audio::kOk && paused ? 1 : 0;
}

// Changes the record alone: this call does not touch the channel's rate. Sound_SetFrequencyOffset
// applies the new base, with an offset of 0 if nothing is to be added.
void Sound_SetBaseFrequency(SoundHandle sound, int hz) {
    if (SoundHandleRecord* r = Sound_ResolveChannel(sound))
        r->baseFrequency = hz;
}

int Sound_GetBaseFrequency(SoundHandle sound) {
    SoundHandleRecord* r = SoundS().system ? Sound_Resolve(sound) : nullptr;
    return r ? r->baseFrequency : 0;
}

// The offset counts from the base rate and not from the current one, so repeated calls do not add
// up: base 44100 with -4410 gives 39690 each time. The sum is taken in 64 bits because two large
// ints could overflow.
void Sound_SetFrequencyOffset(SoundHandle sound, int hz) {
    if (SoundHandleRecord* r = Sound_ResolveChannel(sound))
        r->channel->SetFrequency(static_cast<float>(int64_t(r->baseFrequency) + hz));
}

// Asks the channel, so the answer includes the offset, unlike Sound_GetBaseFrequency.
int Sound_GetFrequency(SoundHandle sound) {
    float f = 0.0f;
    SoundHandleRecord* r = Sound_ResolveChannel(sound);
    return r && r->channel->GetFrequency(&f) == audio::kOk ? Sound_SaturatedInt(f) : 0;
}

int Sound_GetDefaultFrequency(SoundHandle sound) {
    float f = 0.0f;
    SoundHandleRecord* r = Sound_ResolveChannel(sound);
    return r && r->sound && r->sound->GetDefaults(&f, nullptr, nullptr, nullptr) == audio::kOk ? Sound_SaturatedInt(f)
                                                                                               : 0;
}

// These two test only for a missing sound; a missing channel answers the default.
void Sound_SetPriority(SoundHandle sound, int priority) {
    SoundHandleRecord* r = SoundS().system ? Sound_Resolve(sound) : nullptr;
    if (r && r->channel)
        r->channel->SetPriority(priority);
}

int Sound_GetPriority(SoundHandle sound) {
    // The answer when the sound or its channel is missing.
    int priority = 128;
    SoundHandleRecord* r = SoundS().system ? Sound_Resolve(sound) : nullptr;
    if (r && r->channel)
        r->channel->GetPriority(&priority);
    return priority;
}

uint32_t Sound_GetLength(SoundHandle sound) {
    SoundHandleRecord* r = SoundS().system ? Sound_Resolve(sound) : nullptr;
    if (!r)
        return 0;
    // A record without a sound object answers a flat 1000 ms instead of its length field.
    return r->sound ? r->length : 1000;
}

uint32_t Sound_GetPosition(SoundHandle sound) {
    SoundHandleRecord* r = Sound_ResolveChannel(sound);
    if (!r)
        return 0;
    uint32_t ms = 0;
    // A failed query answers the full length, so the sound looks finished rather than just
    // started. Sound_GetPositionPcm answers 0 in the same case.
    return r->channel->GetPosition(&ms, audio::kTimeUnitMs) == audio::kOk ? ms : r->length;
}

uint32_t Sound_GetPositionPcm(SoundHandle sound) {
    SoundHandleRecord* r = Sound_ResolveChannel(sound);
    uint32_t pcm = 0;
    return r && r->channel->GetPosition(&pcm, audio::kTimeUnitPcm) == audio::kOk ? pcm : 0;
}

void Sound_SetPosition(SoundHandle sound, uint32_t ms) {
    if (SoundHandleRecord* r = Sound_ResolveChannel(sound))
        r->channel->SetPosition(ms, audio::kTimeUnitMs);
}

// Takes samples, while Sound_GetLoopStart and Sound_GetLoopEnd answer milliseconds, so a value
// read back must be converted before it is set again: a start of 44100 in a 44100 Hz sound reads
// back as 1000.
void Sound_SetLoopPoints(SoundHandle sound, uint32_t startPcm, uint32_t endPcm) {
    if (SoundHandleRecord* r = Sound_ResolveChannel(sound))
        r->channel->SetLoopPoints(startPcm, audio::kTimeUnitPcm, endPcm, audio::kTimeUnitPcm);
}

uint32_t Sound_GetLoopStart(SoundHandle sound) {
    SoundHandleRecord* r = Sound_ResolveChannel(sound);
    uint32_t start = 0, end = 0;
    return r && r->channel->GetLoopPoints(&start, audio::kTimeUnitMs, &end, audio::kTimeUnitMs) == audio::kOk ? start
                                                                                                              : 0;
}

uint32_t Sound_GetLoopEnd(SoundHandle sound) {
    SoundHandleRecord* r = Sound_ResolveChannel(sound);
    if (!r)
        return 0;
    uint32_t start = 0, end = 0;
    // If the loop points cannot be read, the end of the sound stands in for the loop end.
    return r->channel->GetLoopPoints(&start, audio::kTimeUnitMs, &end, audio::kTimeUnitMs) == audio::kOk ? end
                                                                                                         : r->length;
}

void Sound_SetLooping(SoundHandle sound, int on) {
    SoundHandleRecord* r = Sound_ResolveChannel(sound);
    if (!r)
        return;
    // -1 repeats without end and 0 plays through once. Sound_IsLoopingForever tests for the
    // negative count.
    r->channel->SetLoopCount(on ? -1 : 0);
    uint32_t position = 0, start = 0, end = 0;
    // Measured in bytes because the read-ahead margin below is a byte count. If either query
    // fails, the new loop count stays set and just the seek is left out.
    if (r->channel->GetPosition(&position, audio::kTimeUnitPcmBytes) != audio::kOk ||
        r->channel->GetLoopPoints(&start, audio::kTimeUnitPcmBytes, &end, audio::kTimeUnitPcmBytes) != audio::kOk)
        return;
    // A stream that already read ahead past its loop end obeys the new count only after a seek.
    if (uint64_t{position} + 32768 >= end) {
        // The channel is sent to the sample it is already at. With the loop end at byte 400000,
        // position 370000 gives 402768 and seeks, while 360000 gives 392768 and does not. The
        // 64-bit sum keeps a position near the 32-bit limit from wrapping.
        uint32_t pcm = 0;
        if (r->channel->GetPosition(&pcm, audio::kTimeUnitPcm) == audio::kOk)
            r->channel->SetPosition(pcm, audio::kTimeUnitPcm);
    }
}

// Two things must hold: the sound was opened in loop mode, and the channel's loop count is
// negative. A finite loop count answers 0.
int Sound_IsLoopingForever(SoundHandle sound) {
    SoundHandleRecord* r = Sound_ResolveChannel(sound);
    if (!r || !r->sound)
        return 0;
    uint32_t mode = 0;
    int count = 0;
    return r->sound->GetMode(&mode) == audio::kOk && (mode & audio::kModeLoopNormal) &&
                   r->channel->GetLoopCount(&count) == audio::kOk && count < 0
               ? 1
               : 0;
}

// Judges by position instead of asking the library whether the channel plays. A paused sound
// therefore still counts as playing while its position is below the length. Endless loops are
// answered first, since their position says nothing about an end.
int Sound_IsPlaying(SoundHandle sound) {
    SoundHandleRecord* r = Sound_ResolveChannel(sound);
    if (!r)
        return 0;
    if (Sound_IsLoopingForever(sound))
        return 1;
    uint32_t ms = 0;
    if (r->channel->GetPosition(&ms, audio::kTimeUnitMs) != audio::kOk)
        return 0;
    return ms < r->length ? 1 : 0;
}

// A missing sound or channel answers 1, not 0: what cannot be heard counts as virtual.
int Sound_IsVirtual(SoundHandle sound) {
    SoundHandleRecord* r = Sound_ResolveChannel(sound);
    return r ? ((r->flags & kSoundFlagVirtual) ? 1 : 0) : 1;
}

// Uses the record without needing a channel, so the flags can still be read when the channel is
// gone.
int Sound_GetFlags(SoundHandle sound) {
    SoundHandleRecord* r = Sound_Resolve(sound);
    return r ? r->flags : 0;
}

audio::Channel* Sound_GetChannel(SoundHandle sound) {
    SoundHandleRecord* r = Sound_ResolveChannel(sound);
    return r ? r->channel : nullptr;
}

// Copies the first string tag whose name matches, ignoring case, and answers 1. On 0 the buffer
// has not been written, so the caller must not read it as text.
int Sound_GetTag(SoundHandle sound, const char* tagName, char* buffer, int size) {
    SoundHandleRecord* r = Sound_ResolveChannel(sound);
    if (!r || !r->sound || !tagName || !buffer || size < 1)
        return 0;
    int count = 0;
    if (r->sound->GetNumTags(&count, nullptr) != audio::kOk)
        return 0;
    for (int i = 0; i < count; ++i) {
        audio::Tag tag{};
        if (r->sound->GetTag(nullptr, i, &tag) != audio::kOk || !tag.name || strcasecmp(tag.name, tagName) != 0)
            continue;
        // A tag of the right name but another data type is passed over, so a later string tag of
        // that name can still match.
        if (tag.dataType != audio::kTagDataString || !tag.data)
            continue;
        memset(buffer, 0, static_cast<size_t>(size));
        const char* text = static_cast<const char*>(tag.data);
        size_t n = 0;
        // The tag's text may lack a closing zero, so its stated length is a limit too. One byte is
        // kept for the terminator: size 8 takes at most 7 characters, and the cleared buffer
        // supplies the zero.
        while (n < static_cast<size_t>(size - 1) && n < tag.dataLength && text[n])
            ++n;
        memcpy(buffer, text, n);
        // Strips the blanks at the end of the text. A text of blanks alone becomes empty and still
        // counts as found.
        while (n > 0 && buffer[n - 1] == ' ')
            buffer[--n] = 0;
        return 1;
    }
    return 0;
}

int Sound_GetWaveData(SoundHandle sound, float* samples, int count) {
    SoundHandleRecord* r = Sound_ResolveChannel(sound);
    return r && r->channel->GetWaveData(samples, count, 0) == audio::kOk ? 1 : 0;
}

int Sound_GetOutputWaveData(float* buffer, int outputChannel) {
    SoundState& s = SoundS();
    // The count is fixed, so the buffer must have room for 4410 floats.
    return s.system && s.system->GetWaveData(buffer, 4410, outputChannel) == audio::kOk ? 1 : 0;
}

// memoryChange is the difference from the last successful call: 5000 bytes then and 5600 now give
// 600. memory and memoryChange may be null.
int Sound_GetStats(int* memory, int* memoryChange, float* dsp, float* stream, float* update, float* total) {
    SoundState& s = SoundS();
    if (!s.system)
        return 0;
    int current = 0, maximum = 0;
    if (audio::Memory_GetStats(&current, &maximum) != audio::kOk)
        return 0;
    float geometry = 0.0f;
    if (s.system->GetCPUUsage(dsp, stream, &geometry, update, total) != audio::kOk)
        return 0;
    if (memory)
        *memory = current;
    if (memoryChange)
        *memoryChange = current - s.lastMemory;
    // Stored after both queries succeeded, so a failed call does not swallow a change; the next
    // good one reports it.
    s.lastMemory = current;
    return 1;
}

int Sound_GetMasterVolume() {
    SoundState& s = SoundS();
    audio::ChannelGroup* master = nullptr;
    float volume = 0.0f;
    if (!s.system || s.system->GetMasterChannelGroup(&master) != audio::kOk || !master ||
        master->GetVolume(&volume) != audio::kOk)
        return 0;
    // The fraction is cut off, not rounded: a library volume of 0.5 answers 127.
    return static_cast<int>(volume * 255.0f);
}

void Sound_SetMasterVolume(int volume) {
    SoundState& s = SoundS();
    audio::ChannelGroup* master = nullptr;
    const int clamped = volume < 0 ? 0 : volume > 255 ? 255 : volume;
    if (s.system && s.system->GetMasterChannelGroup(&master) == audio::kOk && master)
        master->SetVolume(static_cast<float>(clamped) / 255.0f);
}

// Does not remember the earlier volume. To make the output audible again the caller must pass a
// level to Sound_SetMasterVolume.
void Sound_SilenceMaster() {
    SoundState& s = SoundS();
    audio::ChannelGroup* master = nullptr;
    if (s.system && s.system->GetMasterChannelGroup(&master) == audio::kOk && master)
        master->SetVolume(0.0f);
}

// ---- 3D placement and listener ------------------------------------------------------------------------------------

void Sound_Set3DMinMaxDistance(SoundHandle sound, float minimum, float maximum) {
    SoundHandleRecord* r = Sound_ResolveChannel(sound);
    if (!r)
        return;
    // The record keeps both values in the caller's units, so the getters answer exactly what was
    // set. The library gets the minimum scaled from centimetres to metres: 250 becomes 2.5.
    r->minDistance = minimum;
    r->maxDistance = maximum;
    // The far limit stays fixed: the caller's maximum is for the layer's callers, not for the library.
    r->channel->Set3DMinMaxDistance(minimum * 0.01f, 10000.0f);
}

float Sound_Get3DMinDistance(SoundHandle sound) {
    SoundHandleRecord* r = SoundS().system ? Sound_Resolve(sound) : nullptr;
    return r ? r->minDistance : 0.0f;
}

float Sound_Get3DMaxDistance(SoundHandle sound) {
    SoundHandleRecord* r = SoundS().system ? Sound_Resolve(sound) : nullptr;
    return r ? r->maxDistance : 0.0f;
}

void Sound_Set3DPosition(SoundHandle sound, const float* position) {
    SoundHandleRecord* r = Sound_ResolveChannel(sound);
    if (!r || !position)
        return;
    // The copy stays in game axes and units, so Sound_Get3DPosition can answer without converting
    // back from the library.
    memcpy(r->position, position, sizeof r->position);
    const audio::Vector p = Sound_ToLibrary(position);
    r->channel->Set3DAttributes(&p, nullptr);
}

// The velocity goes to the library alone; unlike the position, no copy is kept in the record.
void Sound_Set3DVelocity(SoundHandle sound, const float* velocity) {
    SoundHandleRecord* r = Sound_ResolveChannel(sound);
    if (!r || !velocity)
        return;
    const audio::Vector v = Sound_ToLibrary(velocity);
    r->channel->Set3DAttributes(nullptr, &v);
}

void Sound_Set3DAttributes(SoundHandle sound, const float* position, const float* velocity) {
    SoundHandleRecord* r = Sound_ResolveChannel(sound);
    if (!r || !position || !velocity)
        return;
    memcpy(r->position, position, sizeof r->position);
    const audio::Vector p = Sound_ToLibrary(position);
    const audio::Vector v = Sound_ToLibrary(velocity);
    r->channel->Set3DAttributes(&p, &v);
}

// Answers the position held in the record, not one asked from the library.
int Sound_Get3DPosition(SoundHandle sound, float* position) {
    SoundHandleRecord* r = Sound_ResolveChannel(sound);
    if (!r || !position)
        return 0;
    memcpy(position, r->position, sizeof r->position);
    return 1;
}

// Either vector may be null to keep its old value. The vectors are stored even while the layer is
// off.
void Sound_SetListenerOrientation(const float* forward, const float* up) {
    SoundState& s = SoundS();
    if (forward)
        memcpy(s.listenerForward, forward, sizeof s.listenerForward);
    if (up)
        memcpy(s.listenerUp, up, sizeof s.listenerUp);
}

void Sound_SetListener(const double* position, const float* velocity) {
    SoundState& s = SoundS();
    if (!s.system || !position || !velocity)
        return;
    // Narrowed to float because the conversion to library units takes floats.
    const float p[3] = {static_cast<float>(position[0]), static_cast<float>(position[1]),
                        static_cast<float>(position[2])};
    const audio::Vector pos = Sound_ToLibrary(p);
    const audio::Vector vel = Sound_ToLibrary(velocity);
    // Directions are unit vectors: only the axes change.
    const audio::Vector forward{s.listenerForward[0], s.listenerForward[2], s.listenerForward[1]};
    // The second and third components trade places, as for the forward vector: game up (0, 0, 1)
    // becomes (0, 1, 0).
    const audio::Vector up{s.listenerUp[0], s.listenerUp[2], s.listenerUp[1]};
    s.system->Set3DListenerAttributes(0, &pos, &vel, &forward, &up);
}

// ---- Audio clock --------------------------------------------------------------------------------------------------

int Sound_StartClock(double startSeconds) {
    SoundState& s = SoundS();
    s.clockStart = startSeconds;
    s.clockSyncCount = 0;
    s.clockLatched = 0;
    if (s.clockRunning)
        return 1;
    if (!s.system)
        return 0;
    // Set before anything is built. Each failure below goes through Sound_StopClock, which clears
    // it again and gives back whatever part already exists.
    s.clockRunning = 1;
    s.clockData = static_cast<uint8_t*>(V3D_Malloc(kClockBytes));
    if (!s.clockData) {
        Sound_StopClock();
        return 0;
    }
    memset(s.clockData, 0, kClockBytes);
    audio::CreateSoundExInfo exinfo{};
    exinfo.cbsize = 112;
    exinfo.numChannels = 1;
    exinfo.defaultFrequency = 1000;
    exinfo.format = audio::kFormatPcm8;
    exinfo.length = kClockBytes;
    // Raw data has no header, so exinfo must state format, rate and length. With the memory mode
    // the data pointer takes the place of the file name.
    const uint32_t mode = audio::kModeLowMem | audio::kModeOpenRaw | audio::kModeOpenMemory | audio::kModeLoopNormal;
    audio::Channel* channel = nullptr;
    if (s.system->CreateSound(reinterpret_cast<const char*>(s.clockData), mode, &exinfo, &s.clockSound) != audio::kOk ||
        s.system->PlaySound(-1, s.clockSound, false, &channel) != audio::kOk) {
        Sound_StopClock();
        return 0;
    }
    s.clockChannel = channel;
    if (s.clockSound->AddSyncPoint(kClockSyncPcm, audio::kTimeUnitPcm, "loop", &s.clockSync) != audio::kOk) {
        Sound_StopClock();
        return 0;
    }
    // The clock channel carries no sound id: its only callbacks are the sync points.
    channel->SetUserData(nullptr);
    if (channel->SetCallback(Sound_ChannelCallback) != audio::kOk) {
        Sound_StopClock();
        return 0;
    }
    return 1;
}

int Sound_IsClockRunning() {
    return SoundS().clockRunning;
}

// Time is the start value, 10 s for each latched pass, and the position, where one byte is 1 ms.
// From start 100: at position 7000 of the first pass the counter is 1 but the latch is 0, giving
// 107; at 2000 of the next pass the latch becomes 1, giving 112. The latch moves only in this
// function, so it must be called during the first half of each pass to stay in step.
double Sound_GetClockTime() {
    SoundState& s = SoundS();
    if (!s.clockRunning || !s.clockChannel)
        return 0.0;
    uint32_t position = 0;
    if (s.clockChannel->GetPosition(&position, audio::kTimeUnitPcmBytes) != audio::kOk)
        return 0.0;
    // The counter grows in the middle of the loop and is latched only in its first half, so count and position
    // belong to the same pass.
    if (position < kClockSyncPcm)
        s.clockLatched = s.clockSyncCount;
    return s.clockStart + 10.0 * static_cast<double>(s.clockLatched) + position / 1000.0;
}

// Works on a partly built clock too, since Sound_StartClock calls it after a failure. The order
// matters: the channel stops before its sound is released, the sync point goes before the sound
// that holds it, and the sample memory goes last because the sound was opened over it.
void Sound_StopClock() {
    SoundState& s = SoundS();
    if (s.clockChannel)
        s.clockChannel->Stop();
    if (s.clockSound) {
        if (s.clockSync)
            s.clockSound->DeleteSyncPoint(s.clockSync);
        s.clockSound->Release();
    }
    V3D_Free(s.clockData);
    s.clockData = nullptr;
    s.clockSound = nullptr;
    s.clockChannel = nullptr;
    s.clockSync = nullptr;
    s.clockRunning = 0;
}
