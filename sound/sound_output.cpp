// The sound output layer's core: start-up and shutdown, sound ids, starting and stopping sounds, the sample cache and
// the frame step.
#include <cstring>
#include <utility>
#include <vector>

#include "core/alloc.h"
#include "core/list.h"
#include "core/log.h"
#include "sound/sound_ids.h"
#include "sound/sound_local.h"

namespace {

// The layer's single state, reached from outside through SoundS(). A null system means the layer
// is not started. Sound_Init creates the lists and Sound_Shutdown destroys them, so code that may
// run outside that span tests for null first.
SoundState g_output;

// Callers hold ids, not record pointers. An id is resolved again at each use, so one whose sound
// has ended yields null instead of freed memory.
SoundIds<SoundHandleRecord> g_ids;
// Used both as the channel count given to the backend's Init and as the limit in TooManyChannels,
// so the two must stay equal.
constexpr int kMaxChannels = 256;

// Stops, frees, stop-all and shutdown asked for by a PCM callback: the backend is still reading the sound's feed
// when the callback returns, so they wait until the backend call that ran the callback is over.
struct Deferred {
    // A depth count rather than a flag, so that a callback reached from within another one does
    // not end the deferral too early.
    int inCallback = 0;
    std::vector<std::pair<SoundHandle, bool>> sounds;  // id, and whether it also leaves the lists (a stop)
    bool stopAll = false;
    bool shutdown = false;
};
Deferred g_deferred;

// Returns true when the request was queued and the caller must return at once, false when it
// should do the work itself. The id is not checked here; one that has gone by the time RunDeferred
// runs resolves to null and is skipped.
bool Defer(SoundHandle sound, bool stop) {
    if (!g_deferred.inCallback)
        return false;
    g_deferred.sounds.push_back({sound, stop});
    return true;
}

// Tells PcmReadCallback to stop feeding a sound whose end is already queued, so that the user's
// callback is not called again after it asked for the stop. A pending stop-all or shutdown counts
// for every id.
bool StopPending(SoundHandle sound) {
    for (const auto& [id, stop] : g_deferred.sounds)
        if (id == sound)
            return true;
    return g_deferred.stopAll || g_deferred.shutdown;
}

// Carries out what callbacks asked for; called where no backend call is on the stack.
void RunDeferred() {
    if (g_deferred.inCallback)
        return;
    // The requests are moved out first. Stopping a sound calls the backend, which may run another
    // callback that queues more; those land in the fresh g_deferred and do not disturb the vector
    // being walked here.
    Deferred work;
    std::swap(work, g_deferred);
    // The widest request goes first. A shutdown frees every sound, so the rest of the work is
    // dropped; after a stop-all, the ids in the list that it freed simply no longer resolve.
    if (work.shutdown) {
        Sound_Shutdown();
        return;
    }
    if (work.stopAll)
        Sound_StopAll();
    for (const auto& [id, stop] : work.sounds) {
        if (stop)
            Sound_Stop(id);
        else
            Sound_FreeHandle(id);
    }
}

SoundHandleRecord* NewRecord() {
    auto* record = static_cast<SoundHandleRecord*>(V3D_Malloc(sizeof(SoundHandleRecord)));
    if (!record)
        return nullptr;
    // Zeroed so that GiveBackSound and Sound_FreeHandle can tell from null fields what the record
    // never acquired.
    std::memset(record, 0, sizeof *record);
    record->id = g_ids.Assign(record);
    // Id 0 is the null handle, so an Assign that returns 0 is a failure and the record cannot be
    // used.
    if (!record->id) {
        V3D_Free(record);
        return nullptr;
    }
    return record;
}

// Frees the record and retires its id; the fade record and the duck exemption go with it.
void FreeRecord(SoundHandleRecord* record) {
    // Done while the id is still valid, since the fade is looked up by it.
    Sound_DropFade(record->id);
    // Sound_Shutdown destroys this list and sets it to null before it frees the sounds, hence the
    // test.
    if (g_output.duckExempt)
        V3D_ListRemoveData(g_output.duckExempt, record);
    g_ids.Release(record->id);
    V3D_Free(record);
}

// The path prefix followed by the name, or the name alone.
void BuildPath(const char* name, char* out, size_t size) {
    snprintf(out, size, "%s%s", g_output.pathPrefix, name);
}

// Gives back the record's sound: the sample reference, the memory stream, or the sound itself.
void GiveBackSound(SoundHandleRecord* record) {
    // The order of the tests decides who owns the sound. A cached sample is shared with the sample
    // list and other plays, so only its count drops; a sound with neither entry belongs to this
    // record alone and is released directly.
    if (record->sampleEntry)
        Sound_ReleaseSample(record->sampleEntry);
    else if (record->memoryStreamEntry)
        Sound_ReleaseMemoryStream(record->sound);
    else if (record->sound)
        record->sound->Release();
    // Cleared so that a second call on the same record finds nothing to release.
    record->sound = nullptr;
    record->sampleEntry = nullptr;
    record->memoryStreamEntry = nullptr;
}

// Feeds a user stream. The sound's user data holds the record's id, not its address, so a read
// that comes after the record is gone resolves to null and gets silence. It reports kOk in either
// case, so the backend sees no error.
audio::Result PcmReadCallback(audio::Sound* sound, void* data, uint32_t bytes) {
    void* user = nullptr;
    if (sound && sound->GetUserData(&user) == audio::kOk) {
        SoundHandleRecord* record = Sound_Resolve(static_cast<SoundHandle>(reinterpret_cast<uintptr_t>(user)));
        if (record && record->pcmCallback && !StopPending(record->id)) {
            // While this count is above zero, stop, free, stop-all and shutdown calls made by the
            // user's callback are queued instead of run. The record therefore outlives the
            // callback.
            ++g_deferred.inCallback;
            record->pcmCallback(record->id, record->callbackData, data, bytes);
            --g_deferred.inCallback;
            return audio::kOk;
        }
    }
    std::memset(data, 0, bytes);  // a sound about to stop plays silence
    return audio::kOk;
}

void* IdWord(SoundHandle id) {
    return reinterpret_cast<void*>(static_cast<uintptr_t>(id));
}

bool TooManyChannels() {
    int playing = 0;
    // A failed query counts as room available, leaving the refusal to PlaySound. With 255 channels
    // playing a new sound is still accepted; with 256 it is not.
    return g_output.system->GetChannelsPlaying(&playing) == audio::kOk && playing >= kMaxChannels;
}

// The shared tail of Sound_PlayBuffer and Sound_PlayCustom: play paused, list, user data, volume.
SoundHandle PlayRaw(SoundHandleRecord* record, const char* listName, int volume) {
    // Takes over the record: on failure both its sound and the record are freed here, so the
    // callers just return the result. No channel callback is set, so these looping sounds are
    // never marked as ended and last until stopped. This function does not unpause the channel.
    audio::Channel* channel = nullptr;
    if (g_output.system->PlaySound(-1, record->sound, true, &channel) != audio::kOk) {
        GiveBackSound(record);
        FreeRecord(record);
        return 0;
    }
    record->channel = channel;
    V3D_ListAddTail(g_output.playing, listName, 0, record);
    channel->SetUserData(IdWord(record->id));
    // The id is copied because RunDeferred may free the record, after which record must not be
    // read. The last line then returns 0 if the sound did not survive.
    const SoundHandle id = record->id;
    Sound_SetVolume(id, volume);
    // A user stream's callback may have stopped it (or everything) while the backend filled its first buffers.
    RunDeferred();
    return Sound_Resolve(id) ? id : 0;
}

uint32_t BytesPerSample(int is16Bit) {
    return is16Bit ? 2u : 1u;
}

}  // namespace

audio::Result Sound_ChannelCallback(audio::Channel* channel, int kind, void* data1, void*) {
    void* user = nullptr;
    if (channel)
        channel->GetUserData(&user);
    // A missing channel or one without user data leaves user null, which becomes id 0.
    SoundHandleRecord* record = Sound_Resolve(static_cast<SoundHandle>(reinterpret_cast<uintptr_t>(user)));
    switch (kind) {
        case audio::kCallbackEnd:
            // Only a mark is set, because this runs inside a backend call. Sound_Update stops the
            // marked sounds after that call has returned. A sound without auto-release stays
            // listed until its owner stops it.
            if (record && (record->flags & kSoundFlagAutoRelease))
                record->flags |= kSoundFlagEnded;
            break;
        case audio::kCallbackVirtualVoice:
            if (record) {
                // data1 carries the new state: non-null when the voice has become virtual, null
                // when it is audible again.
                if (data1)
                    record->flags |= kSoundFlagVirtual;
                else
                    record->flags &= ~kSoundFlagVirtual;
            }
            break;
        case audio::kCallbackSyncPoint:
            // Counted even when no record resolves.
            ++g_output.clockSyncCount;
            break;
        default:
            break;
    }
    return audio::kOk;
}

SoundState& SoundS() {
    return g_output;
}

SoundHandleRecord* Sound_Resolve(SoundHandle sound) {
    return g_ids.Resolve(sound);
}

// The lookup for operations that need a live channel: null before start-up, for a stale id, and
// for a record whose PlaySound has not yet succeeded.
SoundHandleRecord* Sound_ResolveChannel(SoundHandle sound) {
    if (!g_output.system)
        return nullptr;
    SoundHandleRecord* record = Sound_Resolve(sound);
    return record && record->channel ? record : nullptr;
}

// Takes a void pointer so that a list node's data can be passed as it is. The record must still be
// alive, since its id is read from it.
SoundHandle Sound_HandleOf(const void* record) {
    return record ? static_cast<const SoundHandleRecord*>(record)->id : 0;
}

// ---- Start-up and shutdown ----------------------------------------------------------------------------------------

void Sound_SetResultCodes() {
    // Depends on g_output.version, so Sound_Init stores the version before calling this and
    // compares Init's result with codeStereoRetry only afterwards. For an unknown version all four
    // codes become 1.
    const bool known = g_output.version == audio::kVersion;
    g_output.codeBadFile = known ? audio::kErrFileBad : 1;
    g_output.codeNotFound = known ? audio::kErrFileNotFound : 1;
    g_output.codeEof = known ? audio::kErrFileEof : 1;
    g_output.codeStereoRetry = known ? audio::kErrOutputCreateBuffer : 1;
}

int Sound_IsVersionSupported() {
    return g_output.version == audio::kVersion ? 1 : 0;
}

int Sound_Init() {
    if (g_deferred.inCallback)
        return 0;  // not from inside a PCM callback: the system it runs in cannot go now
    // Any running session is ended first, so a second Init restarts the layer and all earlier
    // handles go stale.
    Sound_Shutdown();
    SoundState& s = g_output;
    // Every failure goes through the full shutdown, which copes with a half-built state because
    // each part is tested or reset on its own.
    auto fail = [] {
        Sound_Shutdown();
        return 0;
    };
    if (audio::System_Create(&s.system) != audio::kOk) {
        // Makes sure the shutdown in fail() does not call Close on a system that was never
        // created.
        s.system = nullptr;
        return fail();
    }
    uint32_t version = 0;
    if (s.system->GetVersion(&version) != audio::kOk || version != audio::kVersion) {
        LogPrintf(1, "Sound: library version 0x%x is not supported\n", version);
        return fail();
    }
    s.version = version;
    Sound_SetResultCodes();
    int drivers = 0;
    if (s.system->GetNumDrivers(&drivers) != audio::kOk || drivers < 1)
        return fail();
    uint32_t caps = 0;
    int minFrequency = 0, maxFrequency = 0, speakerMode = 0;
    if (s.system->GetDriverCaps(0, &caps, &minFrequency, &maxFrequency, &speakerMode) != audio::kOk)
        return fail();
    if (s.system->SetSpeakerMode(speakerMode) != audio::kOk)
        return fail();
    // Speaker mode and buffer sizes have to be set before the system's Init. With emulated
    // hardware the mixer gets ten blocks of 1024 samples, which trades latency for fewer dropouts.
    if ((caps & audio::kCapsEmulated) && s.system->SetDSPBufferSize(1024, 10) != audio::kOk)
        return fail();
    s.hardwareReverb = (caps & audio::kCapsReverbMask) ? 1 : 0;
    s.system->SetStreamBufferSize(32768, 8);
    audio::Result r = s.system->Init(kMaxChannels, 8, nullptr);
    // This one error gets a second try in plain stereo; any other failure, or a second one, ends
    // the start-up.
    if (r == s.codeStereoRetry) {
        if (s.system->SetSpeakerMode(audio::kSpeakerModeStereo) != audio::kOk)
            return fail();
        r = s.system->Init(kMaxChannels, 8, nullptr);
    }
    if (r != audio::kOk)
        return fail();
    s.system->Set3DSettings(1.0f, 1.0f, 1.0f);
    // From here on the backend opens and reads files through the layer's own functions, in blocks
    // of 2048 bytes.
    s.system->SetFileSystem(Sound_FileOpen, Sound_FileClose, Sound_FileRead, Sound_FileSeek, 2048);
    s.playing = V3D_ListCreate();
    s.samples = V3D_ListCreate();
    s.duckExempt = V3D_ListCreate();
    s.memoryNames = V3D_ListCreate();
    s.memoryCache = V3D_ListCreate();
    s.fades = V3D_ListCreate();
    s.duckLevel = s.duckTarget = s.duckOverride = 255;
    // A layer started again listens as at the start (forward along +y, up along +z) until told otherwise, not along
    // what the last session left.
    const float forward[3] = {0, 1, 0}, up[3] = {0, 0, 1};
    std::memcpy(s.listenerForward, forward, sizeof s.listenerForward);
    std::memcpy(s.listenerUp, up, sizeof s.listenerUp);
    Sound_ResetGroupState();
    return 1;
}

void Sound_Shutdown() {
    if (g_deferred.inCallback) {
        g_deferred.shutdown = true;
        return;
    }
    // Also drops requests that were queued but not yet run, since their ids belong to the session
    // ending now.
    g_deferred = {};  // nothing asked of this system is left for a later one
    SoundState& s = g_output;
    s.version = 0;
    V3D_ListDestroy(s.duckExempt);
    s.duckExempt = nullptr;
    if (s.playing) {
        // The head is read afresh each round because its node has just been removed. The node goes
        // before the record is freed, as Sound_FreeHandle does not touch this list.
        while (s.playing->head) {
            auto* record = static_cast<SoundHandleRecord*>(s.playing->head->data);
            V3D_ListRemoveNode(s.playing, s.playing->head);
            Sound_FreeHandle(record->id);
        }
        V3D_ListDestroy(s.playing);
        s.playing = nullptr;
    }
    // Must come after the sounds: freeing a sound that uses a sample lowers the count in this
    // list. What is left is held by preloads and is released whatever its count.
    if (s.samples) {
        for (V3DLISTNODE* node = s.samples->head; node; node = node->next)
            if (node->data)
                static_cast<audio::Sound*>(node->data)->Release();
        V3D_ListDestroy(s.samples);
        s.samples = nullptr;
    }
    Sound_ShutdownMemoryStreams();
    Sound_StopClock();
    Sound_ShutdownGroups();
    Sound_ShutdownShaping();
    // The system goes last, after the sounds, samples and streams created from it.
    if (s.system) {
        s.system->Close();
        s.system->Release();
        s.system = nullptr;
    }
    // Any id still held by a caller resolves to nothing from now on.
    g_ids.ReleaseAll([](SoundHandleRecord* record) { V3D_Free(record); });
}

void Sound_SetFrameTime(float seconds) {
    g_output.frameTime = seconds;
}
float Sound_GetFrameTime() {
    return g_output.frameTime;
}
void Sound_SetHardwareMixing(int on) {
    // Read when a sound is created, so a change affects later sounds and preloads, not those
    // already made.
    g_output.mixingFlag = on ? audio::kModeHardware : audio::kModeSoftware;
}

void Sound_SetPath(const char* folder) {
    char* prefix = g_output.pathPrefix;
    prefix[0] = 0;
    if (!folder || !*folder)
        return;
    size_t n = strlen(folder);
    // Leaves room for the separator and the final zero. A longer folder is cut; "sfx" becomes
    // "sfx\", while "sfx/" is kept as it is. Null or empty clears the prefix.
    if (n > sizeof g_output.pathPrefix - 2)
        n = sizeof g_output.pathPrefix - 2;
    memcpy(prefix, folder, n);
    prefix[n] = 0;
    if (prefix[n - 1] != '\\' && prefix[n - 1] != '/') {
        prefix[n] = '\\';
        prefix[n + 1] = 0;
    }
}
const char* Sound_GetPath() {
    return g_output.pathPrefix;
}

// ---- Starting sounds ----------------------------------------------------------------------------------------------

SoundHandle Sound_Play(const char* fileName, int group, int volume, const float* position, float minDistance,
                       float maxDistance, int startPosition, int playFlags) {
    SoundState& s = g_output;
    // Only one-shots are dropped in a silent group; a looping sound still starts.
    if (!(playFlags & kSoundPlayLoop) && Sound_IsGroupSilent(group))
        return 0;
    if (!s.system || !fileName)
        return 0;
    if (TooManyChannels())
        return 0;
    SoundHandleRecord* record = NewRecord();
    if (!record)
        return 0;
    if (playFlags & kSoundPlayAutoRelease)
        record->flags |= kSoundFlagAutoRelease;
    int32_t references = 0;
    void* cached = nullptr;
    // A preloaded file plays from the shared sample and adds a reference: with one preload the
    // count goes from 1 to 2. The sample keeps the 3D and loop modes it was preloaded with; the
    // start position and the mode bits below apply to streams only.
    if (V3D_ListFind(fileName, s.samples, &references, &cached)) {
        record->sound = static_cast<audio::Sound*>(cached);
        record->sampleEntry = s.samples->cursor;
        record->sampleEntry->value = references + 1;
    } else {
        audio::CreateSoundExInfo exinfo{};
        exinfo.cbsize = 112;
        exinfo.decodeBufferSize = 48000;
        if (startPosition > 0) {
            exinfo.initialSeekPosition = static_cast<uint32_t>(startPosition);
            exinfo.initialSeekPosType = audio::kTimeUnitPcm;
        }
        uint32_t mode = (playFlags & kSoundPlayLoop) ? audio::kModeLoopNormal : audio::kModeLoopOff;
        mode |= position ? audio::kMode3D : audio::kMode2D;
        mode |= s.mixingFlag;
        mode |= audio::kModeLowMem | audio::kModeIgnoreTags | audio::kModeMpegSearch;
        char path[520];
        BuildPath(fileName, path, sizeof path);
        bool opened;
        // The memory copy is used only when the stream cache is on and the name is registered for
        // it; otherwise the file is streamed from its path.
        if (s.streamCache && V3D_ListFind(fileName, s.memoryNames, nullptr, nullptr))
            opened = Sound_OpenMemoryStream(fileName, record, &exinfo, mode) != 0;
        else
            opened = s.system->CreateStream(path, mode, &exinfo, &record->sound) == audio::kOk;
        if (!opened) {
            // Nothing was opened and the record is not in any list yet, so freeing the record is
            // enough.
            record->sound = nullptr;
            FreeRecord(record);
            return 0;
        }
    }
    record->sound->GetLength(&record->length, audio::kTimeUnitMs);
    audio::Channel* channel = nullptr;
    // Started paused so that volume, position, group and occlusion are in place before anything is
    // heard. The channel is stored in the record first because those setters take only the id.
    if (s.system->PlaySound(-1, record->sound, true, &channel) != audio::kOk) {
        GiveBackSound(record);
        FreeRecord(record);
        return 0;
    }
    record->channel = channel;
    V3D_ListAddTail(s.playing, fileName, 0, record);
    channel->SetUserData(IdWord(record->id));
    channel->SetCallback(Sound_ChannelCallback);
    Sound_SetVolume(record->id, volume);
    if (position) {
        record->flags |= kSoundFlag3D;
        Sound_Set3DMinMaxDistance(record->id, minDistance, maxDistance);
        const float zero[3] = {0, 0, 0};
        Sound_Set3DAttributes(record->id, position, zero);
    }
    if (group >= 0)
        Sound_SetHandleGroup(record->id, group);
    // The occluded bits count only together with the occludable one. kSoundPlayOccludedFull in
    // turn matters only when kSoundPlayOccluded is set.
    if (playFlags & kSoundPlayOccludable) {
        record->flags |= kSoundFlagOccludable;
        if (playFlags & kSoundPlayOccluded)
            Sound_SetOcclusion(record->id, 1, (playFlags & kSoundPlayOccludedFull) ? 1 : 0);
    }
    channel->SetPaused(false);
    return record->id;
}

SoundHandle Sound_PlayAt(const char* fileName, const float* position, int autoRelease, int volume, float minDistance,
                         float maxDistance) {
    // Plays once, in no group, from the beginning. A null position makes it a 2D sound and the
    // distances are then unused.
    return Sound_Play(fileName, -1, volume, position, minDistance, maxDistance, 0,
                      autoRelease ? kSoundPlayAutoRelease : 0);
}

SoundHandle Sound_PlayBuffer(const void* pcm, uint32_t bytes, int volume, int channels, int frequency, int is16Bit) {
    SoundState& s = g_output;
    if (!s.system || !pcm || TooManyChannels())
        return 0;
    SoundHandleRecord* record = NewRecord();
    if (!record)
        return 0;
    audio::CreateSoundExInfo exinfo{};
    exinfo.cbsize = 112;
    exinfo.numChannels = channels;
    exinfo.defaultFrequency = frequency;
    exinfo.format = is16Bit ? audio::kFormatPcm16 : audio::kFormatPcm8;
    exinfo.length = bytes;
    // The backend reads the caller's memory in place, without copying it, so pcm must stay valid
    // until the sound is stopped. The buffer repeats until then.
    const uint32_t mode = s.mixingFlag | audio::kModeOpenMemoryPoint | audio::kModeOpenRaw | audio::kModeLoopNormal;
    if (s.system->CreateSound(static_cast<const char*>(pcm), mode, &exinfo, &record->sound) != audio::kOk) {
        record->sound = nullptr;
        FreeRecord(record);
        return 0;
    }
    return PlayRaw(record, "buffer", volume);
}

SoundHandle Sound_PlayCustom(int channels, SoundPcmCallback callback, void* data, int volume, int frequency,
                             int is16Bit) {
    SoundState& s = g_output;
    if (!s.system || !callback || TooManyChannels())
        return 0;
    SoundHandleRecord* record = NewRecord();
    if (!record)
        return 0;
    // Set before CreateSound, since the backend may ask for the first data while it creates the
    // stream. The id goes in through exinfo for the same reason.
    record->pcmCallback = callback;
    record->callbackData = data;
    audio::CreateSoundExInfo exinfo{};
    exinfo.cbsize = 112;
    exinfo.numChannels = channels;
    exinfo.defaultFrequency = frequency;
    exinfo.format = is16Bit ? audio::kFormatPcm16 : audio::kFormatPcm8;
    // The length is 4096 samples per channel in bytes: 16-bit stereo gives 2 x 2 x 4096 = 16384. A
    // channel count of zero or less gives 0 instead of wrapping to a huge unsigned value.
    exinfo.length = BytesPerSample(is16Bit) * static_cast<uint32_t>(channels > 0 ? channels : 0) * 4096u;
    exinfo.decodeBufferSize = 0;
    exinfo.pcmReadCallback = PcmReadCallback;
    exinfo.userData = IdWord(record->id);
    const uint32_t mode =
        s.mixingFlag | audio::kModeOpenRaw | audio::kModeOpenUser | audio::kModeCreateStream | audio::kModeLoopNormal;
    if (s.system->CreateSound(nullptr, mode, &exinfo, &record->sound) != audio::kOk) {
        record->sound = nullptr;
        FreeRecord(record);
        return 0;
    }
    return PlayRaw(record, "custom", volume);
}

int Sound_Preload(const char* fileName, int is3D, int loop) {
    SoundState& s = g_output;
    if (!s.system || !fileName)
        return 0;
    int32_t references = 0;
    // A repeated preload only adds a reference, so two preloads need two unloads. The 3D and loop
    // arguments of the later call have no effect.
    if (V3D_ListFind(fileName, s.samples, &references, nullptr)) {
        s.samples->cursor->value = references + 1;
        return 1;
    }
    uint32_t mode = is3D ? audio::kMode3D : audio::kMode2D;
    mode |= loop ? audio::kModeLoopNormal : audio::kModeLoopOff;
    mode |= s.mixingFlag | audio::kModeCreateSample;
    char path[520];
    BuildPath(fileName, path, sizeof path);
    audio::Sound* sound = nullptr;
    if (s.system->CreateSound(path, mode, nullptr, &sound) != audio::kOk)
        return 0;
    // The new entry starts with a count of 1, the preload's own. If it cannot be listed nothing
    // would own the sound, so it is released here.
    if (!V3D_ListAddTail(s.samples, fileName, 1, sound)) {
        sound->Release();
        return 0;
    }
    return 1;
}

void Sound_RetainSample(V3DLISTNODE* entry) {
    if (entry)
        ++entry->value;
}

void Sound_ReleaseSample(V3DLISTNODE* entry) {
    if (!entry || !g_output.samples)
        return;
    // The sample goes with its last user. Preloaded and playing once, the count is 2: Sound_Unload
    // makes it 1 and the sound plays on, then its end makes it 0 and frees the sample.
    if (--entry->value > 0)
        return;
    if (entry->data)
        static_cast<audio::Sound*>(entry->data)->Release();
    V3D_ListRemoveNode(g_output.samples, entry);
}

void Sound_Unload(const char* fileName) {
    if (!g_output.system || !fileName)
        return;
    // Relies on V3D_ListFind leaving the list's cursor on the entry it found.
    if (V3D_ListFind(fileName, g_output.samples, nullptr, nullptr))
        Sound_ReleaseSample(g_output.samples->cursor);
}

void Sound_UnloadAll() {
    SoundState& s = g_output;
    if (!s.samples)
        return;
    // Ignores the reference counts. The emptied list itself stays, ready for new preloads.
    for (V3DLISTNODE* node = s.samples->head; node; node = node->next)
        if (node->data)
            static_cast<audio::Sound*>(node->data)->Release();
    V3D_ListClear(s.samples);
}

// ---- Stopping -----------------------------------------------------------------------------------------------------

void Sound_Stop(SoundHandle sound) {
    if (!g_output.system || Defer(sound, true))
        return;
    SoundHandleRecord* record = Sound_Resolve(sound);
    if (!record)
        return;
    // Both lists hold the record's address, so it has to leave them before Sound_FreeHandle frees
    // it.
    V3D_ListRemoveData(g_output.playing, record);
    V3D_ListRemoveData(g_output.duckExempt, record);
    Sound_FreeHandle(sound);
}

// Frees the sound but leaves its node in the playing list. The caller must have removed that node
// or be about to destroy the list; Sound_Stop does the whole job. A stale id does nothing.
void Sound_FreeHandle(SoundHandle sound) {
    if (Defer(sound, false))
        return;
    SoundHandleRecord* record = Sound_Resolve(sound);
    if (!record)
        return;
    if (record->attachedEffect)
        Sound_ReleaseEffect(record->attachedEffect);
    // The channel is stopped before its sound is released, and the record is freed last because
    // the steps before it still read its fields.
    if (record->channel)
        record->channel->Stop();
    GiveBackSound(record);
    FreeRecord(record);
}

void Sound_StopAll() {
    SoundState& s = g_output;
    if (!s.system)
        return;
    if (g_deferred.inCallback) {
        g_deferred.stopAll = true;
        return;
    }
    // Ids are gathered first and freed afterwards, so the walk never depends on records being
    // freed. The playing list still points at those records until it is destroyed below, and new
    // empty lists replace both.
    std::vector<SoundHandle> ids;
    for (V3DLISTNODE* node = s.playing ? s.playing->head : nullptr; node; node = node->next)
        ids.push_back(static_cast<SoundHandleRecord*>(node->data)->id);
    for (SoundHandle id : ids)
        Sound_FreeHandle(id);
    V3D_ListDestroy(s.playing);
    V3D_ListDestroy(s.duckExempt);
    s.playing = V3D_ListCreate();
    s.duckExempt = V3D_ListCreate();
}

// ---- Frame step ---------------------------------------------------------------------------------------------------

void Sound_Update() {
    SoundState& s = g_output;
    if (!s.system)
        return;
    // The backend runs callbacks in here. Their queued requests are carried out next, and only
    // then are ended sounds collected, so a sound already stopped by a callback is no longer in
    // the list.
    s.system->Update();
    RunDeferred();
    if (!s.system)
        return;  // a callback shut the layer down
    // Collected first because Sound_Stop removes nodes from the list being walked.
    std::vector<SoundHandle> ended;
    for (V3DLISTNODE* node = s.playing ? s.playing->head : nullptr; node; node = node->next) {
        auto* record = static_cast<SoundHandleRecord*>(node->data);
        if ((record->flags & (kSoundFlagAutoRelease | kSoundFlagEnded)) == (kSoundFlagAutoRelease | kSoundFlagEnded))
            ended.push_back(record->id);
    }
    for (SoundHandle id : ended)
        Sound_Stop(id);
    Sound_ExpireMemoryStreams();
    Sound_UpdateDucking();
    Sound_UpdateRamps();
    Sound_UpdateFades();
}

// Null while the layer is not started. Sound_StopAll replaces the list, so fetch the pointer again
// rather than keeping it.
V3DLIST* Sound_GetPlayingList() {
    return g_output.playing;
}
V3DLIST* Sound_GetSampleList() {
    return g_output.samples;
}
