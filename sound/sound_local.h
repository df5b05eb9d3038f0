// State and helpers shared by the sound output layer's files.
#pragma once

#include <cstdint>

#include "platform/audio/audio.h"
#include "sound/sound.h"

struct V3DLIST;
struct V3DLISTNODE;

// One playing sound.
struct SoundHandleRecord {
    audio::Sound* sound;
    audio::Channel* channel;
    V3DLISTNODE* sampleEntry;
    V3DLISTNODE* memoryStreamEntry;
    uint32_t length;  // ms
    float minDistance;
    float maxDistance;
    int32_t flags;
    int32_t volume;
    float position[3];
    StandaloneEffect* attachedEffect;
    int32_t baseFrequency;
    SoundPcmCallback pcmCallback;
    void* callbackData;
    SoundHandle id;
};

struct ParameterRamp {
    const void* owner;
    ChannelGroupRecord* group;
    EffectRecord* effect;
    int32_t parameter;
    float startValue;
    float targetValue;
    float finalValue;
    float riseTime;
    float holdTime;
    float releaseTime;
    float elapsed;
    int32_t fixed;
    float fixedValue;
    StandaloneEffect* standalone;
};

struct ParameterSetTable {
    int32_t columns;
    int32_t columnParameters[31];
    int32_t rows;
    int32_t rowSize;
    uint8_t* rowData;  // rows x rowSize bytes as stored
};

struct SoundState {
    audio::System* system = nullptr;
    uint32_t version = 0;
    int32_t codeBadFile = 1, codeNotFound = 1, codeEof = 1, codeStereoRetry = 1;
    uint32_t mixingFlag = audio::kModeSoftware;
    float frameTime = 1.0f / 30.0f;
    char pathPrefix[260] = {};
    V3DLIST* playing = nullptr;
    V3DLIST* samples = nullptr;
    V3DLIST* duckExempt = nullptr;
    // Audio clock.
    audio::Sound* clockSound = nullptr;
    audio::Channel* clockChannel = nullptr;
    audio::SyncPoint* clockSync = nullptr;
    uint8_t* clockData = nullptr;
    uint64_t clockSyncCount = 0;
    uint64_t clockLatched = 0;
    double clockStart = 0;
    int clockRunning = 0;
    // Listener orientation in game axes.
    float listenerForward[3] = {0, 1, 0};
    float listenerUp[3] = {0, 0, 1};
    int32_t lastMemory = 0;
    // Memory streams.
    V3DLIST* memoryNames = nullptr;
    V3DLIST* memoryCache = nullptr;
    int32_t streamCache = 1;
    int32_t cacheAll = 0;
    int32_t lingerSeconds = 300;
    float cacheClock = 0;
    int32_t cacheClockSeconds = 0;
    int32_t cachedBytes = 0;
    // Groups, effects, ramps.
    V3DLIST* groups = nullptr;
    V3DLIST* ramps = nullptr;
    V3DLIST* effects = nullptr;
    int32_t plugins[16];
    ParameterSetTable* parameterSets = nullptr;
    int32_t hardwareReverb = 0;
    int32_t reverbPreset = 0;
    // Shaping.
    V3DLIST* fades = nullptr;
    int32_t duckLevel = 255, duckTarget = 255, duckOverride = 255;
    float occlusionLevel = 0.65f;
    SoundManagerHooks hooks = {nullptr, nullptr};
};

SoundState& SoundS();

// The record of an id, or null when it is none or was released.
SoundHandleRecord* Sound_Resolve(SoundHandle sound);
// The record with a channel under a running system, else null (the common guard of the per-sound controls).
SoundHandleRecord* Sound_ResolveChannel(SoundHandle sound);

// A float that data produced (a volume, a frequency) as an int: NaN is 0, the rest saturates, so a stored volume
// bound of 1e30 or -inf cannot make the conversion undefined.
inline int Sound_SaturatedInt(double value) {
    if (!(value == value))
        return 0;
    return value <= double(INT32_MIN) ? INT32_MIN : value >= double(INT32_MAX) ? INT32_MAX : int(value);
}

// Game centimetres (x, y, z up) to library metres (x, z, y).
inline audio::Vector Sound_ToLibrary(const float* v) {
    return audio::Vector{v[0] * 0.01f, v[2] * 0.01f, v[1] * 0.01f};
}

// The library's channel callback: end, virtual voice, and the clock's sync points.
audio::Result Sound_ChannelCallback(audio::Channel* channel, int kind, void* data1, void* data2);

// Parts of shutdown and start-up owned by the other files.
void Sound_ResetGroupState();  // start-up: empty lists, plugin slots -1, no table
void Sound_ShutdownGroups();   // groups, plugins, ramps, standalone effects, table
void Sound_ShutdownMemoryStreams();
void Sound_ShutdownShaping();  // fades
// Opens a memory stream for the record (1) or not (0).
int Sound_OpenMemoryStream(const char* fileName, SoundHandleRecord* record, audio::CreateSoundExInfo* exinfo,
                           uint32_t mode);
void Sound_ReleaseMemoryStream(audio::Sound* sound);
// Drops the fade record of a released sound.
void Sound_DropFade(SoundHandle sound);
// The factors of the volume formula.
float Sound_FadeFactor(SoundHandle sound);
float Sound_DuckFactor(SoundHandleRecord* record);
// The sound manager's playing sounds, each reported to the sound tool (attached, positional, then 2D).
void Sound_ReportPlayingToTool();
