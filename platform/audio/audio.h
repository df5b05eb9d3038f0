// The sound-library stand-in: system, sound, channel, channel-group and DSP objects with the calls the sound output
// layer makes, the numbers those calls exchange, and the backend table.
#pragma once

#include <cstdint>

namespace audio {

// ---- Numbers the layer relies on ---------------------------------------------------------------------------------
using Result = int;
enum : Result {
    kOk = 0,
    kErrFileBad = 19,        // the open callback's answer to a wide-character name
    kErrFileEof = 22,        // a read that got fewer bytes than asked
    kErrFileNotFound = 23,   // the open callback found no file
    kErrFormat = 25,         // unreadable sound data
    kErrInvalidHandle = 36,  // a dead channel, a released object
    kErrInvalidParam = 37,
    kErrMemory = 43,
    kErrNoDriver = 51,
    kErrOutputCreateBuffer = 58,  // Init asks the caller to retry in stereo
    kErrPlugin = 62,
    kErrUnsupported = 77,
};

constexpr uint32_t kVersion = 0x42608;

// Mode bits of CreateSound / CreateStream.
enum : uint32_t {
    kModeLoopOff = 0x1,
    kModeLoopNormal = 0x2,
    kMode2D = 0x8,
    kMode3D = 0x10,
    kModeHardware = 0x20,
    kModeSoftware = 0x40,
    kModeCreateStream = 0x80,
    kModeCreateSample = 0x100,
    kModeOpenUser = 0x400,
    kModeOpenMemory = 0x800,
    kModeOpenRaw = 0x1000,
    kModeMpegSearch = 0x8000,
    kModeIgnoreTags = 0x2000000,
    kModeLowMem = 0x8000000,
    kModeOpenMemoryPoint = 0x10000000,
};

// Time units of positions, lengths and loop points.
enum : uint32_t { kTimeUnitMs = 1, kTimeUnitPcm = 2, kTimeUnitPcmBytes = 4 };

// Kinds of channel callback.
enum : int { kCallbackEnd = 0, kCallbackVirtualVoice = 1, kCallbackSyncPoint = 2 };

// Driver capability bits.
enum : uint32_t { kCapsEmulated = 0x2, kCapsReverbMask = 0x1700 };

enum : int { kSpeakerModeRaw = 0, kSpeakerModeMono = 1, kSpeakerModeStereo = 2 };
enum : int { kFormatPcm8 = 1, kFormatPcm16 = 2 };
enum : int { kPluginTypeDsp = 2 };
enum : int { kTagDataString = 3 };

// DSP types by number (CreateDSPByType).
enum : int {
    kDspMixer = 1,
    kDspOscillator = 2,  // parameter 0 wave shape (0 sine), 1 rate in Hz
    kDspLowpass = 3,
    kDspItLowpass = 4,
    kDspHighpass = 5,
    kDspEcho = 6,
    kDspFlange = 7,
    kDspDistortion = 8,
    kDspNormalize = 9,
    kDspParamEq = 10,
    kDspPitchShift = 11,
    kDspChorus = 12,
    kDspReverb = 13,
    kDspItEcho = 16,
    kDspCompressor = 17,
    kDspSfxReverb = 18,
    kDspLowpassSimple = 19,
    kDspTypeCount = 24,  // types at and above this are unknown
};

class System;
class Sound;
class Channel;
class ChannelGroup;
class Dsp;
struct SyncPoint;

// ---- Callbacks ----------------------------------------------------------------------------------------------------
// File callbacks: every named file is read through them, in multiples of the block alignment (the last read of a file
// may come back short). The user data word is the caller's, from open to close.
using FileOpenCallback = Result (*)(const char* name, int wide, uint32_t* size, void** handle, void** userData);
using FileCloseCallback = Result (*)(void* handle, void* userData);
using FileReadCallback = Result (*)(void* handle, void* buffer, uint32_t bytes, uint32_t* bytesRead, void* userData);
using FileSeekCallback = Result (*)(void* handle, uint32_t position, void* userData);

// Called from System::Update (end, virtual voice, sync point; data1 is the virtual state or the sync point).
using ChannelCallback = Result (*)(Channel* channel, int kind, void* data1, void* data2);
// Fills a user-created stream: the sound, the buffer and its length in bytes.
using PcmReadCallback = Result (*)(Sound* sound, void* data, uint32_t bytes);

// ---- Records ------------------------------------------------------------------------------------------------------
// Extra creation values; fields left 0 take their defaults.
struct CreateSoundExInfo {
    int32_t cbsize;             // 112
    uint32_t length;            // bytes of a memory or raw sound
    int32_t numChannels;        // raw and user sounds
    int32_t defaultFrequency;   // raw and user sounds
    int32_t format;             // kFormatPcm8 / kFormatPcm16
    uint32_t decodeBufferSize;  // samples
    uint32_t initialSeekPosition;
    uint32_t initialSeekPosType;  // a time unit
    PcmReadCallback pcmReadCallback;
    void* userData;  // becomes the sound's user data
};

struct Vector {
    float x, y, z;
};

// The shared reverb's settings: the environment (-1 off) and the EAX reverb values it stands for, in the order of
// OpenAL's EFX preset records.
struct EaxReverb {
    float density, diffusion, gain, gainHF, gainLF, decayTime, decayHFRatio, decayLFRatio;
    float reflectionsGain, reflectionsDelay, reflectionsPan[3];
    float lateReverbGain, lateReverbDelay, lateReverbPan[3];
    float echoTime, echoDepth, modulationTime, modulationDepth, airAbsorptionGainHF;
    float hfReference, lfReference, roomRolloffFactor;
    int decayHFLimit;
};
struct ReverbProperties {
    int environment;
    EaxReverb eax;
};

struct Tag {
    int type;
    int dataType;  // kTagDataString for text
    const char* name;
    const void* data;
    uint32_t dataLength;
    int updated;
};

// ---- Objects ------------------------------------------------------------------------------------------------------
// Every call answers kOk or an error; out values are written only on success. Objects are owned by their system and
// die with it; main thread only.
class System {
public:
    virtual Result GetVersion(uint32_t* version) = 0;
    virtual Result GetNumDrivers(int* count) = 0;
    virtual Result GetDriverCaps(int driver, uint32_t* caps, int* minFrequency, int* maxFrequency,
                                 int* speakerMode) = 0;
    virtual Result SetSpeakerMode(int mode) = 0;
    virtual Result SetDSPBufferSize(uint32_t length, int count) = 0;
    virtual Result SetStreamBufferSize(uint32_t size, uint32_t unit) = 0;
    virtual Result Init(int maxChannels, uint32_t flags, void* extra) = 0;
    virtual Result Set3DSettings(float doppler, float distanceFactor, float rolloff) = 0;
    virtual Result SetFileSystem(FileOpenCallback open, FileCloseCallback close, FileReadCallback read,
                                 FileSeekCallback seek, int blockAlign) = 0;
    virtual Result Update() = 0;
    virtual Result GetChannelsPlaying(int* count) = 0;
    // nameOrData is a file name, or with kModeOpenMemory / kModeOpenMemoryPoint the data (exinfo->length bytes),
    // or with kModeOpenUser ignored.
    virtual Result CreateSound(const char* nameOrData, uint32_t mode, CreateSoundExInfo* exinfo, Sound** sound) = 0;
    virtual Result CreateStream(const char* nameOrData, uint32_t mode, CreateSoundExInfo* exinfo, Sound** sound) = 0;
    // channelId -1 any free channel, -2 (PlayDSP) the same.
    virtual Result PlaySound(int channelId, Sound* sound, bool paused, Channel** channel) = 0;
    virtual Result PlayDSP(int channelId, Dsp* dsp, bool paused, Channel** channel) = 0;
    virtual Result Set3DListenerAttributes(int listener, const Vector* pos, const Vector* vel, const Vector* forward,
                                           const Vector* up) = 0;
    virtual Result GetMasterChannelGroup(ChannelGroup** group) = 0;
    virtual Result CreateChannelGroup(const char* name, ChannelGroup** group) = 0;
    virtual Result CreateDSPByType(int type, Dsp** dsp) = 0;
    virtual Result CreateDSPByPlugin(uint32_t plugin, Dsp** dsp) = 0;
    virtual Result LoadPlugin(const char* name, uint32_t* plugin, uint32_t priority) = 0;
    virtual Result GetPluginInfo(uint32_t plugin, int* type, char* name, int nameLength, uint32_t* version) = 0;
    virtual Result UnloadPlugin(uint32_t plugin) = 0;
    virtual Result SetReverbProperties(const ReverbProperties* properties) = 0;
    virtual Result GetWaveData(float* data, int count, int channelOffset) = 0;
    virtual Result GetCPUUsage(float* dsp, float* stream, float* geometry, float* update, float* total) = 0;
    virtual Result Close() = 0;
    // Closes when open and destroys the system with everything it made.
    virtual Result Release() = 0;

protected:
    virtual ~System() = default;
};

class Sound {
public:
    virtual Result GetLength(uint32_t* length, uint32_t unit) = 0;
    virtual Result GetDefaults(float* frequency, float* volume, float* pan, int* priority) = 0;
    virtual Result GetMode(uint32_t* mode) = 0;
    virtual Result GetNumTags(int* count, int* updated) = 0;
    virtual Result GetTag(const char* name, int index, Tag* tag) = 0;
    virtual Result SetUserData(void* data) = 0;
    virtual Result GetUserData(void** data) = 0;
    virtual Result AddSyncPoint(uint32_t offset, uint32_t unit, const char* name, SyncPoint** point) = 0;
    virtual Result DeleteSyncPoint(SyncPoint* point) = 0;
    // Stops the channels that play it and destroys it.
    virtual Result Release() = 0;

protected:
    virtual ~Sound() = default;
};

// A channel dies when its sound ends, when it is stopped or when its sound is released: every call on it then
// answers kErrInvalidHandle (the object itself stays valid until its system goes).
class Channel {
public:
    virtual Result Stop() = 0;
    virtual Result SetVolume(float volume) = 0;
    virtual Result GetVolume(float* volume) = 0;
    virtual Result SetMute(bool mute) = 0;
    virtual Result GetMute(bool* mute) = 0;
    virtual Result SetPan(float pan) = 0;
    virtual Result GetPan(float* pan) = 0;
    virtual Result SetPaused(bool paused) = 0;
    virtual Result GetPaused(bool* paused) = 0;
    virtual Result SetFrequency(float frequency) = 0;
    virtual Result GetFrequency(float* frequency) = 0;
    virtual Result SetPriority(int priority) = 0;
    virtual Result GetPriority(int* priority) = 0;
    virtual Result GetPosition(uint32_t* position, uint32_t unit) = 0;
    virtual Result SetPosition(uint32_t position, uint32_t unit) = 0;
    virtual Result SetLoopPoints(uint32_t start, uint32_t startUnit, uint32_t end, uint32_t endUnit) = 0;
    virtual Result GetLoopPoints(uint32_t* start, uint32_t startUnit, uint32_t* end, uint32_t endUnit) = 0;
    virtual Result SetLoopCount(int count) = 0;
    virtual Result GetLoopCount(int* count) = 0;
    virtual Result Set3DMinMaxDistance(float minimum, float maximum) = 0;
    virtual Result Set3DAttributes(const Vector* position, const Vector* velocity) = 0;
    virtual Result Set3DOcclusion(float direct, float reverb) = 0;
    virtual Result SetUserData(void* data) = 0;
    virtual Result GetUserData(void** data) = 0;
    virtual Result SetCallback(ChannelCallback callback) = 0;
    virtual Result SetChannelGroup(ChannelGroup* group) = 0;
    virtual Result GetChannelGroup(ChannelGroup** group) = 0;
    virtual Result AddDSP(Dsp* dsp) = 0;
    virtual Result GetWaveData(float* data, int count, int channelOffset) = 0;

protected:
    virtual ~Channel() = default;
};

class ChannelGroup {
public:
    virtual Result SetVolume(float volume) = 0;
    virtual Result GetVolume(float* volume) = 0;
    // Moves the group under this one.
    virtual Result AddGroup(ChannelGroup* group) = 0;
    virtual Result AddDSP(Dsp* dsp) = 0;
    // Its channels and child groups move to the master group.
    virtual Result Release() = 0;

protected:
    virtual ~ChannelGroup() = default;
};

class Dsp {
public:
    virtual Result SetParameter(int index, float value) = 0;
    virtual Result GetParameter(int index, float* value) = 0;
    virtual Result SetActive(bool active) = 0;
    virtual Result SetBypass(bool bypass) = 0;
    // Takes it out of the channel or group it was added to.
    virtual Result Remove() = 0;
    virtual Result Release() = 0;

protected:
    virtual ~Dsp() = default;
};

// ---- Backends -----------------------------------------------------------------------------------------------------
struct Backend {
    const char* name;
    Result (*createSystem)(System** system);
    Result (*memoryGetStats)(int* current, int* maximum);
};

// The table ends with a null name: "openal" (the default), "record".
const Backend* Backends();
bool SelectBackend(const char* name);  // false for an unknown name (the choice stays)
const char* SelectedBackend();

// The selected backend's calls.
Result System_Create(System** system);
Result Memory_GetStats(int* current, int* maximum);

}  // namespace audio
