// The sound output layer: start-up, playing sounds, per-sound controls, listener, audio clock, sound file access
// with memory streams, channel groups with the effects file, parameter ramps, and volume shaping (fades, ducking,
// occlusion). Free functions over one module state; main thread only; every call is harmless while the layer is off
// (it answers 0, null or its stated default).
#pragma once

#include <cstdint>

#include "sound/sound_handle.h"

struct V3DLIST;
struct V3DLISTNODE;
struct VFDIR;
namespace audio {
class ChannelGroup;
class Dsp;
class Channel;
class Sound;
}  // namespace audio

// Play flags of Sound_Play.
enum : int32_t {
    kSoundPlayLoop = 0x01,
    kSoundPlayAutoRelease = 0x02,
    kSoundPlayOccludable = 0x04,
    kSoundPlayOccluded = 0x08,
    kSoundPlayOccludedFull = 0x10,
};

// Flag bits of a playing sound.
enum : int32_t {
    kSoundFlagEnded = 0x01,
    kSoundFlagAutoRelease = 0x02,
    kSoundFlag3D = 0x04,
    kSoundFlagOccludable = 0x08,
    kSoundFlagOccluded = 0x10,
    kSoundFlagOccludedFull = 0x20,
    kSoundFlagVirtual = 0x40,
};

// Called for every block of PCM data a custom sound needs: the sound, the caller's data, the buffer, its bytes.
using SoundPcmCallback = void (*)(SoundHandle sound, void* data, void* buffer, uint32_t bytes);

// ---- Start, stop and frame step ----------------------------------------------------------------------------------
int Sound_Init();  // 1 on success, 0 when the library could not be started (the layer stays off)
void Sound_Shutdown();
void Sound_Update();
void Sound_SetFrameTime(float seconds);
float Sound_GetFrameTime();
void Sound_SetHardwareMixing(int on);
// A null or empty folder clears the prefix; otherwise it ends in a backslash.
void Sound_SetPath(const char* folder);
const char* Sound_GetPath();
int Sound_IsVersionSupported();
void Sound_SetResultCodes();

// ---- Starting sounds ----------------------------------------------------------------------------------------------
// group -1 for none; a position (cm, game axes) makes the sound 3D; start in PCM samples (0 or less: the start).
SoundHandle Sound_Play(const char* fileName, int group, int volume, const float* position, float minDistance,
                       float maxDistance, int startPosition, int playFlags);
SoundHandle Sound_PlayAt(const char* fileName, const float* position, int autoRelease, int volume, float minDistance,
                         float maxDistance);
// A looping sound over the caller's memory (which must outlive it), left paused.
SoundHandle Sound_PlayBuffer(const void* pcm, uint32_t bytes, int volume, int channels, int frequency, int is16Bit);
// A looping stream fed by the callback, left paused.
SoundHandle Sound_PlayCustom(int channels, SoundPcmCallback callback, void* data, int volume, int frequency,
                             int is16Bit);
int Sound_Preload(const char* fileName, int is3D, int loop);
void Sound_Unload(const char* fileName);
void Sound_RetainSample(V3DLISTNODE* entry);
void Sound_ReleaseSample(V3DLISTNODE* entry);
void Sound_UnloadAll();

// ---- Stopping -----------------------------------------------------------------------------------------------------
void Sound_Stop(SoundHandle sound);
// Releases the sound without touching the playing and sample lists (callers that keep it in a list remove it first).
void Sound_FreeHandle(SoundHandle sound);
void Sound_StopAll();

// ---- Per-sound controls -------------------------------------------------------------------------------------------
void Sound_SetVolume(SoundHandle sound, int volume);
int Sound_GetVolume(SoundHandle sound);
void Sound_SetMute(SoundHandle sound, int on);
int Sound_GetMute(SoundHandle sound);
void Sound_SetPan(SoundHandle sound, float pan);
float Sound_GetPan(SoundHandle sound);
void Sound_SetPaused(SoundHandle sound, int on);
int Sound_GetPaused(SoundHandle sound);
void Sound_SetBaseFrequency(SoundHandle sound, int hz);
int Sound_GetBaseFrequency(SoundHandle sound);
void Sound_SetFrequencyOffset(SoundHandle sound, int hz);
int Sound_GetFrequency(SoundHandle sound);
int Sound_GetDefaultFrequency(SoundHandle sound);
void Sound_SetPriority(SoundHandle sound, int priority);
int Sound_GetPriority(SoundHandle sound);
uint32_t Sound_GetLength(SoundHandle sound);
uint32_t Sound_GetPosition(SoundHandle sound);
uint32_t Sound_GetPositionPcm(SoundHandle sound);
void Sound_SetPosition(SoundHandle sound, uint32_t ms);
void Sound_SetLoopPoints(SoundHandle sound, uint32_t startPcm, uint32_t endPcm);
uint32_t Sound_GetLoopStart(SoundHandle sound);
uint32_t Sound_GetLoopEnd(SoundHandle sound);
void Sound_SetLooping(SoundHandle sound, int on);
int Sound_IsLoopingForever(SoundHandle sound);
int Sound_IsPlaying(SoundHandle sound);
int Sound_IsVirtual(SoundHandle sound);
int Sound_GetFlags(SoundHandle sound);  // the flag bits above (0 for none)
int Sound_GetTag(SoundHandle sound, const char* tagName, char* buffer, int size);
int Sound_GetWaveData(SoundHandle sound, float* samples, int count);
// The library's channel of a sound (null for none); for the few callers that talk to the channel directly.
audio::Channel* Sound_GetChannel(SoundHandle sound);

int Sound_GetOutputWaveData(float* buffer, int outputChannel);  // 4410 samples
int Sound_GetStats(int* memory, int* memoryChange, float* dsp, float* stream, float* update, float* total);
V3DLIST* Sound_GetPlayingList();  // data: the sound's record (use Sound_HandleOf)
V3DLIST* Sound_GetSampleList();
SoundHandle Sound_HandleOf(const void* record);
int Sound_GetMasterVolume();
void Sound_SetMasterVolume(int volume);  // 0..255 (clamped)
void Sound_SilenceMaster();

// ---- 3D placement and listener ------------------------------------------------------------------------------------
void Sound_Set3DMinMaxDistance(SoundHandle sound, float minimum, float maximum);
float Sound_Get3DMinDistance(SoundHandle sound);
float Sound_Get3DMaxDistance(SoundHandle sound);
void Sound_Set3DPosition(SoundHandle sound, const float* position);
void Sound_Set3DVelocity(SoundHandle sound, const float* velocity);
void Sound_Set3DAttributes(SoundHandle sound, const float* position, const float* velocity);
int Sound_Get3DPosition(SoundHandle sound, float* position);
void Sound_SetListener(const double* position, const float* velocity);
// The listener's forward and up vectors in game axes (kept by the sound manager; used by the next Sound_SetListener).
void Sound_SetListenerOrientation(const float* forward, const float* up);

// ---- Audio clock --------------------------------------------------------------------------------------------------
int Sound_StartClock(double startSeconds);
int Sound_IsClockRunning();
double Sound_GetClockTime();
void Sound_StopClock();

// ---- Sound file access and memory streams -------------------------------------------------------------------------
// The library's file callbacks (installed at start-up).
int Sound_FileOpen(const char* name, int wide, uint32_t* size, void** handle, void** userData);
int Sound_FileClose(void* handle, void* userData);
int Sound_FileRead(void* handle, void* buffer, uint32_t bytes, uint32_t* bytesRead, void* userData);
int Sound_FileSeek(void* handle, uint32_t position, void* userData);
// XORs count bytes with the scramble key from key[keyOffset] on, walking the key cyclically.
void Sound_Unscramble(int count, int keyOffset, uint8_t* buffer);
void Sound_AddMemoryStreamName(const char* fileName);
void Sound_ExpireMemoryStreams();
void Sound_SetStreamCache(int on);
int Sound_GetStreamCache();
void Sound_SetCacheAll(int on);
int Sound_GetCacheAll();
void Sound_SetCacheSeconds(int seconds);
int Sound_GetCacheSeconds();
int Sound_GetCacheClock();
int Sound_GetMemoryStreamBytes();
int Sound_GetMemoryStreamCount();
V3DLIST* Sound_GetMemoryStreamList();  // data: MemoryStreamEntry

// One whole sound file kept in memory.
struct MemoryStreamEntry {
    uint8_t* data;  // unscrambled
    int32_t size;
    int32_t expiry;  // second of the cache clock after which it may go; -1 while never released
    int32_t streamCount;
    V3DLIST* streams;  // the sounds open on the data
    char name[64];
};

// ---- Channel groups, effects and ramps ----------------------------------------------------------------------------
struct EffectRecord {
    audio::Dsp* dsp;
    audio::Channel* oscillatorChannel;  // type 2 only
    int32_t type;
    int32_t flags;  // bit 0: off while no ramp drives it
    int32_t activeRamps;
};

struct ChannelGroupRecord {
    char name[32];
    audio::ChannelGroup* group;
    V3DLIST* effects;  // EffectRecord, in file order
    int32_t flags;
    int32_t parentIndex;
};

struct StandaloneEffect {
    audio::Dsp* dsp;
    audio::Channel* oscillatorChannel;
    float oscillatorVolume;
};

struct ParameterRamp;

struct RampRequest {
    const void* owner;
    int32_t groupIndex;  // -2: no group
    int32_t effectType;  // -1: none
    int32_t parameter;   // negative: the volume
    float target;
    float riseTime, holdTime, releaseTime;  // seconds; a negative hold holds until released
    int32_t fixed;
    StandaloneEffect* effect;
};

void Sound_LoadEffects(const char* path, VFDIR* folder);
void Sound_ReleaseGroups();
void Sound_UnloadPlugins();
int Sound_FindGroup(const char* name);
int Sound_GetGroupCount();
V3DLIST* Sound_GetGroupList();  // data: ChannelGroupRecord; null while the layer is off
ChannelGroupRecord* Sound_GetGroupRecord(int index);
ChannelGroupRecord* Sound_GetGroupByIndex(int index);
int Sound_GetGroupFlag(int index);
audio::ChannelGroup* Sound_GetGroup(int index);
void Sound_SetHandleGroup(SoundHandle sound, int index);
int Sound_GetHandleGroupIndex(SoundHandle sound);
int Sound_GetGroupVolume(int index);
float Sound_GetGroupVolumeFloat(int index);
void Sound_SetGroupVolume(int index, int volume);
void Sound_SetGroupVolumeFloat(int index, float volume);
void Sound_SetGroupRecordVolume(ChannelGroupRecord* record, float volume);
int Sound_IsGroupSilent(int index);

StandaloneEffect* Sound_CreateEffect(int type);
void Sound_AttachEffect(SoundHandle sound, StandaloneEffect* effect);
void Sound_ReleaseEffect(StandaloneEffect* effect);
int Sound_IsEffectAlive(StandaloneEffect* effect);
int Sound_GetEffectParameter(StandaloneEffect* effect, int parameter, float* value);
void Sound_SetEffectParameter(StandaloneEffect* effect, int parameter, float value);

void Sound_StartRamp(const RampRequest* request);
void Sound_ReleaseRamps(const void* owner);
void Sound_ReleaseRamp(ParameterRamp* ramp);
float Sound_GetRampValue(ParameterRamp* ramp, int* alive);
bool Sound_RampMatches(ParameterRamp* ramp, const RampRequest* request, ChannelGroupRecord* group,
                       EffectRecord* effect);
int Sound_GetRampCurrent(int effectType, int groupIndex, int parameter, float* value);
using SoundRampVisitor = void (*)(ChannelGroupRecord* group, int effectType, int parameter, float fixedValue,
                                  void* user);
void Sound_ForEachRamp(const void* owner, SoundRampVisitor visitor, void* user);
void Sound_UpdateRamps();
int Sound_GetRampCount();

void Sound_ApplyParameterSet(int row);
const void* Sound_GetParameterSetOwner();  // the owner of the parameter-set ramps

void Sound_SetReverbPreset(int index);
int Sound_GetReverbPreset();
int Sound_HasHardwareReverb();

// ---- Volume shaping -----------------------------------------------------------------------------------------------
struct HandleFade {
    SoundHandle handle;
    float startFactor;
    float endFactor;
    int32_t flags;  // 0x01 stop at the end, 0x02 keep after the end, 0x04 pause at the end
    float time;
    float elapsed;
};

void Sound_Fade(SoundHandle sound, float seconds, float startFactor, float endFactor, int stopAtEnd, int keep,
                int pauseAtEnd);
HandleFade* Sound_FindFade(SoundHandle sound);
void Sound_ApplyFade(SoundHandle sound, float factor);
void Sound_UpdateFades();
void Sound_DuckOthers(SoundHandle sound, int targetLevel);
int Sound_GetDuckTarget();
int Sound_GetDuckLevel();
void Sound_SetDuckOverride(int level);
void Sound_UpdateDucking();
void Sound_SetOcclusion(SoundHandle sound, int on, int full);
void Sound_SetOcclusionLevel(float level);
int Sound_IsOccludable(SoundHandle sound);
void Sound_MakeOccludable(SoundHandle sound);
int Sound_IsOccluded(SoundHandle sound);
int Sound_IsOcclusionFull(SoundHandle sound);

// The sound manager's two calls that the fades reach; it installs them at start-up. Without them a sound is valid
// while its id resolves, and stopping is Sound_Stop.
struct SoundManagerHooks {
    bool (*isValidSound)(SoundHandle sound);
    void (*stopSound)(SoundHandle sound);
};
void Sound_SetManagerHooks(const SoundManagerHooks* hooks);  // null removes them
