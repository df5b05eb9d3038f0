// The recording sound backend: objects that log each call, answer from the scripted machine and deliver scripted
// callbacks in Update.
#include "platform/audio/record/record_backend.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>

namespace audio::record {
namespace {

class RecSystem;
class RecSound;
class RecChannel;
class RecGroup;
class RecDsp;

// A scripted callback waiting for the next RecSystem::Update. The state field carries the 1 or 0
// of a virtual voice change and is plain 0 for the other kinds. The channel pointer is borrowed
// from State::channels, so queued events must go whenever the channels do.
struct Event {
    RecChannel* channel;
    int kind;
    int state;
};

// What ReadFile saw of one named file. The bytes are those of its full pass, without the first
// probing block, while sizes holds the size asked for in each read of that pass, not the size
// received.
struct FileRead {
    std::string bytes;
    std::vector<uint32_t> sizes;
};

// Everything the backend remembers. The vectors own the objects, and the pointers handed to
// callers or kept between objects are borrowed from them. Releasing a sound, group or DSP just
// marks it, so a stale pointer can still be answered with an error until DropObjects frees the
// lot.
struct State {
    Machine machine;
    std::vector<std::string> log;
    // Keyed by method name: the result to return and how many more calls shall return it.
    std::map<std::string, std::pair<Result, int>> failures;
    // Keyed by address. A lookup through an interface pointer relies on it having the same address
    // as the recording object that was registered, which holds while that interface is the class's
    // sole base.
    std::map<const void*, int> ids;
    // One counter serves sounds, channels, groups and DSPs alike, so after Init has taken 1 for
    // the master group the first sound is snd2, not snd1.
    int serial = 0;
    std::vector<std::unique_ptr<RecSound>> sounds;
    std::vector<std::unique_ptr<RecChannel>> channels;
    std::vector<std::unique_ptr<RecGroup>> groups;
    std::vector<std::unique_ptr<RecDsp>> dsps;
    std::vector<Event> events;
    std::map<std::string, FileRead> files;
    std::unique_ptr<RecSystem> system;
    uint32_t nextPlugin = 1;
};

// The state is a function-local static, so it is built on first use and does not depend on the
// initialisation order of other globals.
State& S() {
    static State state;
    return state;
}

void Log(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Log(const char* format, ...) {
    // vsnprintf cuts longer lines at 511 characters plus the terminator. Create may need more room
    // with its extra info, and so pushes its own string instead.
    char text[512];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    S().log.emplace_back(text);
}

// kOk unless the test scripted a failure for the method.
Result Gate(const char* method) {
    // Looking up a method uses up one of its scripted failures: after Fail with a count of 2, two
    // calls get the result and the third gets kOk. Call it once per logged call, or the counts
    // drift.
    auto it = S().failures.find(method);
    if (it == S().failures.end() || it->second.second <= 0)
        return kOk;
    Result r = it->second.first;
    // The result was copied out above because the entry is gone once its last failure is spent.
    if (--it->second.second == 0)
        S().failures.erase(it);
    return r;
}

// An address reused by a later object simply gets the new id, since the entry is overwritten.
int Register(const void* object) {
    int id = ++S().serial;
    S().ids[object] = id;
    return id;
}

int Id(const void* object) {
    auto it = S().ids.find(object);
    // Null and unregistered pointers come out as 0. Real ids start at 1, so 0 in a log line stands
    // for no known object.
    return it == S().ids.end() ? 0 : it->second;
}

// Converts between milliseconds, PCM samples and PCM bytes; a unit that is neither milliseconds
// nor bytes is taken as samples. At 44100 Hz and 4 bytes per frame, 500 ms becomes 22050 samples
// or 88200 bytes. Divisions round down, even from ms to ms: 15 ms gives 661 samples, which comes
// back as 14 ms.
uint32_t Convert(uint32_t value, uint32_t from, uint32_t to, int frequency, int bytesPerFrame) {
    // Through PCM samples.
    uint64_t pcm = value;
    // The product is formed in 64 bits, because at 44100 Hz a 32-bit one would overflow after
    // about 97 seconds.
    if (from == kTimeUnitMs)
        pcm = uint64_t{value} * static_cast<uint64_t>(frequency) / 1000;
    else if (from == kTimeUnitPcmBytes)
        pcm = bytesPerFrame > 0 ? value / static_cast<uint64_t>(bytesPerFrame) : value;
    if (to == kTimeUnitMs)
        return static_cast<uint32_t>(frequency > 0 ? pcm * 1000 / static_cast<uint64_t>(frequency) : 0);
    if (to == kTimeUnitPcmBytes)
        return static_cast<uint32_t>(pcm * static_cast<uint64_t>(bytesPerFrame));
    return static_cast<uint32_t>(pcm);
}

// A SyncPoint handle is the address of one of these records, cast. It is compared and passed back
// but not dereferenced as a SyncPoint.
struct SyncPointRecord {
    uint32_t offsetPcm;
    std::string name;
};

// A sound holds no audio, just the format and length needed to answer queries and convert units.
// Create fills the fields in, and channels read them through their sound pointer for as long as
// they exist.
class RecSound final : public Sound {
public:
    uint32_t mode = 0;
    int frequency = 44100;
    int channels = 2;
    int bytesPerSample = 2;
    // The length is kept in samples and converted on request, so frequency, channels and
    // bytesPerSample must agree with it.
    uint32_t lengthPcm = 0;
    void* userData = nullptr;
    PcmReadCallback pcmRead = nullptr;
    // A byte count in spite of the name: it is the length from the extra info, and Update uses it
    // as the buffer size for each pcmRead call.
    uint32_t pcmLength = 0;
    // Records are allocated one by one so that their addresses, which callers hold as handles,
    // survive growth of the vector and the erasing of neighbours.
    std::vector<std::unique_ptr<SyncPointRecord>> syncPoints;
    bool released = false;

    // With the default format this is 2 channels times 2 bytes, 4 bytes per frame.
    int BytesPerFrame() const { return channels * bytesPerSample; }

    Result GetLength(uint32_t* length, uint32_t unit) override {
        // The released test comes first, so a call on a released sound fails without using up a
        // scripted failure.
        Result r = released ? kErrInvalidHandle : Gate("Sound_GetLength");
        Log("Sound_GetLength snd%d unit=%u", Id(this), unit);
        if (r == kOk && length)
            *length = Convert(lengthPcm, kTimeUnitPcm, unit, frequency, BytesPerFrame());
        return r;
    }
    Result GetDefaults(float* frequencyOut, float* volume, float* pan, int* priority) override {
        Result r = released ? kErrInvalidHandle : Gate("Sound_GetDefaults");
        Log("Sound_GetDefaults snd%d", Id(this));
        if (r != kOk)
            return r;
        if (frequencyOut)
            *frequencyOut = static_cast<float>(frequency);
        if (volume)
            *volume = 1.0f;
        if (pan)
            *pan = 0.0f;
        if (priority)
            *priority = 128;
        return kOk;
    }
    Result GetMode(uint32_t* modeOut) override {
        Result r = released ? kErrInvalidHandle : Gate("Sound_GetMode");
        Log("Sound_GetMode snd%d", Id(this));
        if (r == kOk && modeOut)
            *modeOut = mode;
        return r;
    }
    Result GetNumTags(int* count, int* updated) override {
        Result r = Gate("Sound_GetNumTags");
        Log("Sound_GetNumTags snd%d", Id(this));
        if (r == kOk) {
            if (count)
                *count = 0;
            if (updated)
                *updated = 0;
        }
        return r;
    }
    // Fails for every name and index, in line with GetNumTags, which reports zero tags.
    Result GetTag(const char* name, int index, Tag*) override {
        Log("Sound_GetTag snd%d %s %d", Id(this), name ? name : "(null)", index);
        return kErrInvalidParam;
    }
    Result SetUserData(void* data) override {
        Log("Sound_SetUserData snd%d", Id(this));
        userData = data;
        return kOk;
    }
    Result GetUserData(void** data) override {
        Result r = Gate("Sound_GetUserData");
        Log("Sound_GetUserData snd%d", Id(this));
        if (r == kOk && data)
            *data = userData;
        return r;
    }
    Result AddSyncPoint(uint32_t offset, uint32_t unit, const char* name, SyncPoint** point) override {
        Result r = Gate("Sound_AddSyncPoint");
        Log("Sound_AddSyncPoint snd%d %u unit=%u %s", Id(this), offset, unit, name ? name : "");
        if (r != kOk)
            return r;
        // The offset is stored in samples whatever unit it came in. At 44100 Hz, 100 ms is kept as
        // 4410.
        syncPoints.push_back(std::make_unique<SyncPointRecord>(
            SyncPointRecord{Convert(offset, unit, kTimeUnitPcm, frequency, BytesPerFrame()), name ? name : ""}));
        if (point)
            *point = reinterpret_cast<SyncPoint*>(syncPoints.back().get());
        return kOk;
    }
    // Finds the record by address, so a point of another sound or one already deleted gives
    // kErrInvalidParam.
    Result DeleteSyncPoint(SyncPoint* point) override {
        Log("Sound_DeleteSyncPoint snd%d", Id(this));
        for (auto it = syncPoints.begin(); it != syncPoints.end(); ++it)
            if (reinterpret_cast<SyncPoint*>(it->get()) == point) {
                // Erasing invalidates the iterator, hence the immediate return. It also frees the
                // record, and with it the caller's handle.
                syncPoints.erase(it);
                return kOk;
            }
        return kErrInvalidParam;
    }
    Result Release() override;
};

class RecGroup final : public ChannelGroup {
public:
    float volume = 1.0f;
    // Recorded for GroupParent to report. Volumes are not multiplied along the chain.
    RecGroup* parent = nullptr;
    bool released = false;

    Result SetVolume(float v) override {
        Result r = released ? kErrInvalidHandle : Gate("ChannelGroup_SetVolume");
        Log("ChannelGroup_SetVolume grp%d %g", Id(this), v);
        if (r == kOk)
            volume = v;
        return r;
    }
    Result GetVolume(float* v) override {
        Result r = released ? kErrInvalidHandle : Gate("ChannelGroup_GetVolume");
        if (r == kOk && v)
            *v = volume;
        return r;
    }
    Result AddGroup(ChannelGroup* group) override {
        Result r = Gate("ChannelGroup_AddGroup");
        Log("ChannelGroup_AddGroup grp%d grp%d", Id(this), Id(group));
        // The cast is valid for groups made by this backend. An earlier parent is replaced, so a
        // group has one parent at a time.
        if (r == kOk && group)
            static_cast<RecGroup*>(group)->parent = this;
        return r;
    }
    Result AddDSP(Dsp* dsp) override {
        Result r = Gate("ChannelGroup_AddDSP");
        Log("ChannelGroup_AddDSP grp%d dsp%d", Id(this), Id(dsp));
        return r;
    }
    Result Release() override {
        Log("ChannelGroup_Release grp%d", Id(this));
        // The object stays in State::groups, so channels and child groups that still point at it
        // keep a valid pointer.
        released = true;
        return kOk;
    }
};

class RecDsp final : public Dsp {
public:
    int type = 0;
    // Holds just the parameters that were set. DspEffect hands this map on as it is, so nothing
    // else should be inserted.
    std::map<int, float> parameters;
    bool active = true, bypass = false, released = false;

    Result SetParameter(int index, float value) override {
        Result r = released ? kErrInvalidHandle : Gate("DSP_SetParameter");
        Log("DSP_SetParameter dsp%d %d %g", Id(this), index, value);
        if (r == kOk)
            parameters[index] = value;
        return r;
    }
    Result GetParameter(int index, float* value) override {
        Result r = released ? kErrInvalidHandle : Gate("DSP_GetParameter");
        // count is tested before indexing, because operator[] on a missing key would insert a
        // zero, and the parameter would then look set and hide its default.
        if (r == kOk && value)
            *value = parameters.count(index) ? parameters[index] : DspDefaultParameter(type, index);
        return r;
    }
    Result SetActive(bool on) override {
        Log("DSP_SetActive dsp%d %d", Id(this), on ? 1 : 0);
        active = on;
        return kOk;
    }
    Result SetBypass(bool on) override {
        Log("DSP_SetBypass dsp%d %d", Id(this), on ? 1 : 0);
        bypass = on;
        return kOk;
    }
    Result Remove() override {
        Log("DSP_Remove dsp%d", Id(this));
        return kOk;
    }
    Result Release() override {
        Log("DSP_Release dsp%d", Id(this));
        released = true;
        return kOk;
    }
};

// One playback started by PlaySound or PlayDSP. Setters store what they are given so that getters
// and GetChannelState can report it, and no mixing takes place. The object outlives its playback:
// once live is false the checked methods answer kErrInvalidHandle, yet its last values remain
// readable to a test.
class RecChannel final : public Channel {
public:
    bool live = true;
    // PlaySound sets this and PlayDSP sets the DSP below; the other one stays null.
    RecSound* sound = nullptr;
    RecDsp* dsp = nullptr;
    bool paused = false, mute = false;
    float volume = 1.0f, pan = 0.0f, frequency = 44100.0f;
    int priority = 128, loopCount = 0;
    // The position does not advance by itself. SetPosition and SetChannelPosition change it, and
    // the end event puts it back to 0.
    uint32_t positionMs = 0;
    uint32_t loopStartPcm = 0, loopEndPcm = 0;
    Vector position{0, 0, 0};
    float minDistance = 1.0f, maxDistance = 10000.0f, occlusion = 0.0f;
    void* userData = nullptr;
    std::vector<uint8_t> delivered;  // what its user stream's callback gave, up to kMaxDeliveredBytes
    ChannelCallback callback = nullptr;
    RecGroup* group = nullptr;

    // Unit conversions use the sound's own rate, not the channel's frequency field, so
    // SetFrequency does not shift positions or loop points. Without a sound, the fallbacks of
    // 44100 Hz and 4 bytes per frame apply.
    int Frequency() const { return sound ? sound->frequency : 44100; }
    int BytesPerFrame() const { return sound ? sound->BytesPerFrame() : 4; }

    // An ended channel fails before Gate is asked, so a scripted failure is kept for the next call
    // on a live channel.
    Result Check(const char* method) {
        if (!live)
            return kErrInvalidHandle;
        return Gate(method);
    }

    Result Stop() override {
        Result r = Check("Channel_Stop");
        Log("Channel_Stop ch%d", Id(this));
        // Set after Check, so the first Stop can succeed and a second gets kErrInvalidHandle. The
        // channel ends even when a failure was scripted. No callback is made, and events still
        // queued for the channel are dropped by Update.
        live = false;
        return r;
    }
    Result SetVolume(float v) override {
        Result r = Check("Channel_SetVolume");
        Log("Channel_SetVolume ch%d %g", Id(this), v);
        if (r == kOk)
            volume = v;
        return r;
    }
    // Gated like the setter but not logged, so polling it leaves the log as it was.
    Result GetVolume(float* v) override {
        Result r = Check("Channel_GetVolume");
        if (r == kOk && v)
            *v = volume;
        return r;
    }
    Result SetMute(bool m) override {
        Result r = Check("Channel_SetMute");
        Log("Channel_SetMute ch%d %d", Id(this), m ? 1 : 0);
        if (r == kOk)
            mute = m;
        return r;
    }
    Result GetMute(bool* m) override {
        Result r = Check("Channel_GetMute");
        if (r == kOk && m)
            *m = mute;
        return r;
    }
    Result SetPan(float p) override {
        Result r = Check("Channel_SetPan");
        Log("Channel_SetPan ch%d %g", Id(this), p);
        if (r == kOk)
            pan = p;
        return r;
    }
    Result GetPan(float* p) override {
        Result r = Check("Channel_GetPan");
        if (r == kOk && p)
            *p = pan;
        return r;
    }
    Result SetPaused(bool p) override {
        Result r = Check("Channel_SetPaused");
        Log("Channel_SetPaused ch%d %d", Id(this), p ? 1 : 0);
        if (r == kOk)
            paused = p;
        return r;
    }
    Result GetPaused(bool* p) override {
        Result r = Check("Channel_GetPaused");
        if (r == kOk && p)
            *p = paused;
        return r;
    }
    Result SetFrequency(float f) override {
        Result r = Check("Channel_SetFrequency");
        Log("Channel_SetFrequency ch%d %g", Id(this), f);
        if (r == kOk)
            frequency = f;
        return r;
    }
    Result GetFrequency(float* f) override {
        Result r = Check("Channel_GetFrequency");
        if (r == kOk && f)
            *f = frequency;
        return r;
    }
    Result SetPriority(int p) override {
        Result r = Check("Channel_SetPriority");
        Log("Channel_SetPriority ch%d %d", Id(this), p);
        if (r == kOk)
            priority = p;
        return r;
    }
    Result GetPriority(int* p) override {
        Result r = Check("Channel_GetPriority");
        if (r == kOk && p)
            *p = priority;
        return r;
    }
    Result GetPosition(uint32_t* pos, uint32_t unit) override {
        Result r = Check("Channel_GetPosition");
        Log("Channel_GetPosition ch%d unit=%u", Id(this), unit);
        // The stored milliseconds go through samples, rounding down. At 44100 Hz, 1000 ms reads as
        // 44100 samples, or 176400 bytes with 4-byte frames.
        if (r == kOk && pos)
            *pos = Convert(positionMs, kTimeUnitMs, unit, Frequency(), BytesPerFrame());
        return r;
    }
    Result SetPosition(uint32_t pos, uint32_t unit) override {
        Result r = Check("Channel_SetPosition");
        Log("Channel_SetPosition ch%d %u unit=%u", Id(this), pos, unit);
        if (r == kOk)
            positionMs = Convert(pos, unit, kTimeUnitMs, Frequency(), BytesPerFrame());
        return r;
    }
    // Start and end may come in different units; both are stored as samples and neither is checked
    // against the other or the sound's length.
    Result SetLoopPoints(uint32_t start, uint32_t startUnit, uint32_t end, uint32_t endUnit) override {
        Result r = Check("Channel_SetLoopPoints");
        Log("Channel_SetLoopPoints ch%d %u unit=%u %u unit=%u", Id(this), start, startUnit, end, endUnit);
        if (r == kOk) {
            loopStartPcm = Convert(start, startUnit, kTimeUnitPcm, Frequency(), BytesPerFrame());
            loopEndPcm = Convert(end, endUnit, kTimeUnitPcm, Frequency(), BytesPerFrame());
        }
        return r;
    }
    Result GetLoopPoints(uint32_t* start, uint32_t startUnit, uint32_t* end, uint32_t endUnit) override {
        Result r = Check("Channel_GetLoopPoints");
        Log("Channel_GetLoopPoints ch%d unit=%u unit=%u", Id(this), startUnit, endUnit);
        if (r != kOk)
            return r;
        // The rounding shows here too: for a sound of 44100 samples at 44100 Hz, the initial end
        // point 44099 reads as 999 ms.
        if (start)
            *start = Convert(loopStartPcm, kTimeUnitPcm, startUnit, Frequency(), BytesPerFrame());
        if (end)
            *end = Convert(loopEndPcm, kTimeUnitPcm, endUnit, Frequency(), BytesPerFrame());
        return kOk;
    }
    Result SetLoopCount(int count) override {
        Result r = Check("Channel_SetLoopCount");
        Log("Channel_SetLoopCount ch%d %d", Id(this), count);
        if (r == kOk)
            loopCount = count;
        return r;
    }
    Result GetLoopCount(int* count) override {
        Result r = Check("Channel_GetLoopCount");
        if (r == kOk && count)
            *count = loopCount;
        return r;
    }
    Result Set3DMinMaxDistance(float minimum, float maximum) override {
        Result r = Check("Channel_Set3DMinMaxDistance");
        Log("Channel_Set3DMinMaxDistance ch%d %g %g", Id(this), minimum, maximum);
        if (r == kOk) {
            minDistance = minimum;
            maxDistance = maximum;
        }
        return r;
    }
    // Either pointer may be null and is then logged as the word null. A null position keeps the
    // stored one, and the velocity goes to the log alone.
    Result Set3DAttributes(const Vector* pos, const Vector* vel) override {
        Result r = Check("Channel_Set3DAttributes");
        char p[96] = "null", v[96] = "null";
        if (pos)
            snprintf(p, sizeof p, "(%g,%g,%g)", pos->x, pos->y, pos->z);
        if (vel)
            snprintf(v, sizeof v, "(%g,%g,%g)", vel->x, vel->y, vel->z);
        Log("Channel_Set3DAttributes ch%d %s %s", Id(this), p, v);
        if (r == kOk && pos)
            position = *pos;
        return r;
    }
    Result Set3DOcclusion(float direct, float reverb) override {
        Result r = Check("Channel_Set3DOcclusion");
        Log("Channel_Set3DOcclusion ch%d %g %g", Id(this), direct, reverb);
        // The direct part is the one kept; the reverb part appears just in the log.
        if (r == kOk)
            occlusion = direct;
        return r;
    }
    Result SetUserData(void* data) override {
        Result r = Check("Channel_SetUserData");
        Log("Channel_SetUserData ch%d", Id(this));
        if (r == kOk)
            userData = data;
        return r;
    }
    Result GetUserData(void** data) override {
        // The library answers this one also on a channel that has just ended (inside its callback).
        if (data)
            *data = userData;
        return kOk;
    }
    Result SetCallback(ChannelCallback cb) override {
        Result r = Check("Channel_SetCallback");
        Log("Channel_SetCallback ch%d", Id(this));
        if (r == kOk)
            callback = cb;
        return r;
    }
    Result SetChannelGroup(ChannelGroup* g) override {
        Result r = Check("Channel_SetChannelGroup");
        Log("Channel_SetChannelGroup ch%d grp%d", Id(this), Id(g));
        if (r == kOk)
            group = static_cast<RecGroup*>(g);
        return r;
    }
    Result GetChannelGroup(ChannelGroup** g) override {
        Result r = Check("Channel_GetChannelGroup");
        if (r == kOk && g)
            *g = group;
        return r;
    }
    Result AddDSP(Dsp* d) override {
        Result r = Check("Channel_AddDSP");
        Log("Channel_AddDSP ch%d dsp%d", Id(this), Id(d));
        return r;
    }
    Result GetWaveData(float* data, int count, int offset) override {
        Result r = Check("Channel_GetWaveData");
        Log("Channel_GetWaveData ch%d %d %d", Id(this), count, offset);
        // There is no mixed output, so the caller gets silence: count zeros, whatever the offset.
        if (r == kOk && data)
            for (int i = 0; i < count; ++i)
                data[i] = 0.0f;
        return r;
    }
};

// Defined out of line because it needs the complete RecChannel. Channels still playing the sound
// end at once without an end callback. They keep their pointer to it, which stays valid because
// the sound is marked and not freed.
Result RecSound::Release() {
    Log("Sound_Release snd%d", Id(this));
    for (auto& c : S().channels)
        if (c->sound == this)
            c->live = false;
    released = true;
    return kOk;
}

// Creates and feeds all the other objects. There is one instance, owned by State::system, and its
// methods read the scripted Machine at the time of the call, so a test may change the answers
// between calls.
class RecSystem final : public System {
public:
    FileOpenCallback open = nullptr;
    FileCloseCallback close = nullptr;
    FileReadCallback read = nullptr;
    FileSeekCallback seek = nullptr;
    int blockAlign = 2048;
    // Null until Init succeeds. The group belongs to State::groups, so this pointer dangles after
    // DropObjects, and whoever calls that must also delete or replace the system.
    RecGroup* master = nullptr;

    Result GetVersion(uint32_t* version) override {
        Result r = Gate("System_GetVersion");
        Log("System_GetVersion");
        if (r == kOk && version)
            *version = S().machine.version;
        return r;
    }
    Result GetNumDrivers(int* count) override {
        Result r = Gate("System_GetNumDrivers");
        Log("System_GetNumDrivers");
        if (r == kOk && count)
            *count = S().machine.numDrivers;
        return r;
    }
    Result GetDriverCaps(int driver, uint32_t* caps, int* minFrequency, int* maxFrequency, int* mode) override {
        Result r = Gate("System_GetDriverCaps");
        Log("System_GetDriverCaps %d", driver);
        if (r != kOk)
            return r;
        if (caps)
            *caps = S().machine.caps;
        if (minFrequency)
            *minFrequency = 8000;
        if (maxFrequency)
            *maxFrequency = 96000;
        if (mode)
            *mode = S().machine.speakerMode;
        return kOk;
    }
    Result SetSpeakerMode(int mode) override {
        Result r = Gate("System_SetSpeakerMode");
        Log("System_SetSpeakerMode %d", mode);
        return r;
    }
    Result SetDSPBufferSize(uint32_t length, int count) override {
        Result r = Gate("System_SetDSPBufferSize");
        Log("System_SetDSPBufferSize %u %d", length, count);
        return r;
    }
    Result SetStreamBufferSize(uint32_t size, uint32_t unit) override {
        Result r = Gate("System_SetStreamBufferSize");
        Log("System_SetStreamBufferSize %u %u", size, unit);
        return r;
    }
    Result Init(int maxChannels, uint32_t flags, void* extra) override {
        Result r = Gate("System_Init");
        // The extra data is logged by presence, since printing its address would make the log
        // differ from run to run.
        Log("System_Init %d %u %s", maxChannels, flags, extra ? "extra" : "null");
        if (r == kOk) {
            master = new RecGroup;
            S().groups.emplace_back(master);
            Register(master);
        }
        return r;
    }
    Result Set3DSettings(float doppler, float distanceFactor, float rolloff) override {
        Result r = Gate("System_Set3DSettings");
        Log("System_Set3DSettings %g %g %g", doppler, distanceFactor, rolloff);
        return r;
    }
    Result SetFileSystem(FileOpenCallback o, FileCloseCallback c, FileReadCallback rd, FileSeekCallback sk,
                         int align) override {
        Result r = Gate("System_SetFileSystem");
        Log("System_SetFileSystem %d", align);
        if (r == kOk) {
            open = o, close = c, read = rd, seek = sk;
            // ReadFile sizes its block by this value and casts it to unsigned, so zero and
            // negative requests fall back to 2048.
            blockAlign = align > 0 ? align : 2048;
        }
        return r;
    }
    Result Update() override {
        // A scripted failure changes just the returned code; the feeding and the events below go
        // ahead as usual.
        Result r = Gate("System_Update");
        Log("System_Update");
        // Feed the user-created streams of playing channels once.
        for (auto& c : S().channels)
            if (c->live && !c->paused && c->sound && c->sound->pcmRead) {
                // An extra info length of 0 gives a buffer of 4096 bytes. The vector is
                // zero-filled, so whatever the callback leaves unwritten is delivered as silence
                // in 16-bit PCM.
                std::vector<uint8_t> buffer(c->sound->pcmLength ? c->sound->pcmLength : 4096);
                c->sound->pcmRead(c->sound, buffer.data(), static_cast<uint32_t>(buffer.size()));
                // The inner min keeps the unsigned subtraction from wrapping. With 1000 bytes of
                // room and a 4096-byte buffer, the first 1000 are kept; with no room the callback
                // still runs and its data is dropped.
                const size_t room = kMaxDeliveredBytes - std::min(kMaxDeliveredBytes, c->delivered.size());
                c->delivered.insert(c->delivered.end(), buffer.begin(),
                                    buffer.begin() + static_cast<std::ptrdiff_t>(std::min(room, buffer.size())));
            }
        std::vector<Event> events;
        // The queue is emptied before any callback runs, so events a callback adds wait for the
        // next Update and cannot disturb this loop.
        events.swap(S().events);
        for (const Event& e : events) {
            RecChannel* c = e.channel;
            // Tested per event, because an earlier event or callback in the same batch may have
            // ended the channel. Two queued ends therefore give one end callback.
            if (!c->live)
                continue;
            void* data1 = nullptr;
            // The flag travels in the pointer value itself, 1 or 0, and must not be dereferenced.
            if (e.kind == kCallbackVirtualVoice)
                data1 = reinterpret_cast<void*>(static_cast<intptr_t>(e.state));
            // The sound's first sync point is reported, whichever others it has; with none, the
            // callback gets null.
            if (e.kind == kCallbackSyncPoint && c->sound && !c->sound->syncPoints.empty())
                data1 = c->sound->syncPoints.front().get();
            if (e.kind == kCallbackEnd) {
                // The channel is dead before its callback runs, so checked calls made from inside
                // the callback get kErrInvalidHandle, while GetUserData still answers.
                c->live = false;
                c->positionMs = 0;
            }
            if (c->callback)
                c->callback(c, e.kind, data1, nullptr);
        }
        return r;
    }
    Result GetChannelsPlaying(int* count) override {
        Result r = Gate("System_GetChannelsPlaying");
        if (r != kOk)
            return r;
        int n = S().machine.channelsPlaying;
        // A negative number in the script means count for real: channels not yet ended, paused
        // ones included. Zero or more is returned as given.
        if (n < 0) {
            n = 0;
            for (auto& c : S().channels)
                n += c->live ? 1 : 0;
        }
        if (count)
            *count = n;
        return kOk;
    }
    // Reads a named file through the callbacks: open asking for size and user data, one block, back to the start,
    // then the whole file block by block, close.
    Result ReadFile(const char* name) {
        // Without both an open and a read callback there is nothing to exercise, and the name is
        // accepted unread.
        if (!open || !read)
            return kOk;
        uint32_t size = 0;
        void* handle = nullptr;
        void* user = nullptr;
        Result r = open(name, 0, &size, &handle, &user);
        if (r != kOk)
            return r;
        // Reached after a successful open, so a failed open keeps the record of an earlier read.
        // Reading the same name again starts the record afresh.
        FileRead& file = S().files[name];
        file = FileRead{};
        std::vector<char> block(static_cast<size_t>(blockAlign));
        uint32_t got = 0;
        // This probing block is thrown away; neither its bytes nor its size enter the record.
        read(handle, block.data(), static_cast<uint32_t>(blockAlign), &got, user);
        if (seek)
            seek(handle, 0, user);
        for (;;) {
            // Cleared before each read so that a callback which fails without setting it adds no
            // bytes.
            got = 0;
            Result rr = read(handle, block.data(), static_cast<uint32_t>(blockAlign), &got, user);
            file.sizes.push_back(static_cast<uint32_t>(blockAlign));
            file.bytes.append(block.data(), got);
            // A short block marks the end. With 2048-byte blocks a 5000-byte file takes reads of
            // 2048, 2048 and 904, while a 4096-byte file needs a third read that returns 0. Either
            // way sizes holds three entries of 2048.
            if (rr != kOk || got < static_cast<uint32_t>(blockAlign))
                break;
        }
        if (close)
            close(handle, user);
        return kOk;
    }
    // Shared body of CreateSound and CreateStream. The kind is both the name looked up by Gate and
    // the start of the log line, and extraMode is added to the stored mode but not to the logged
    // one. Results past the gate depend on the mode: memory and user sounds skip the file
    // callbacks, other sounds fail if their file cannot be opened.
    Result Create(const char* kind, const char* nameOrData, uint32_t mode, CreateSoundExInfo* ex, Sound** out,
                  uint32_t extraMode) {
        Result r = Gate(kind);
        const bool memory = (mode & (kModeOpenMemory | kModeOpenMemoryPoint)) != 0;
        const bool user = (mode & kModeOpenUser) != 0;
        char args[200];
        // For user and memory sounds a fixed word is printed, because the pointer need not be a
        // readable string.
        snprintf(args, sizeof args, "%s mode=0x%x",
                 user         ? "user"
                 : memory     ? "memory"
                 : nameOrData ? nameOrData
                              : "null",
                 mode);
        std::string text = std::string(kind) + " " + args;
        if (ex) {
            char e[200];
            snprintf(e, sizeof e, " cbsize=%d length=%u channels=%d frequency=%d format=%d decode=%u seek=%u/%u",
                     ex->cbsize, ex->length, ex->numChannels, ex->defaultFrequency, ex->format, ex->decodeBufferSize,
                     ex->initialSeekPosition, ex->initialSeekPosType);
            text += e;
        }
        // Logged before any failure returns, so refused and unreadable sounds appear too, just
        // without the id at the end.
        S().log.push_back(text);
        if (r != kOk)
            return r;
        if (!memory && !user) {
            if (!nameOrData)
                return kErrInvalidParam;
            r = ReadFile(nameOrData);
            if (r != kOk)
                return r;
        }
        auto sound = std::make_unique<RecSound>();
        sound->mode = mode | extraMode;
        sound->frequency = S().machine.frequency;
        // The frequency must be set first. A scripted 2000 ms at 44100 Hz gives 88200 samples.
        sound->lengthPcm =
            static_cast<uint32_t>(uint64_t{S().machine.soundLengthMs} * static_cast<uint64_t>(sound->frequency) / 1000);
        // Raw and user sounds take their format from the extra info in place of the script. The
        // tests for positive values also keep the division below from dividing by zero.
        if (ex && (mode & (kModeOpenRaw | kModeOpenUser)) && ex->numChannels > 0 && ex->defaultFrequency > 0) {
            sound->channels = ex->numChannels;
            sound->frequency = ex->defaultFrequency;
            sound->bytesPerSample = ex->format == kFormatPcm8 ? 1 : 2;
            // The extra info's length is in bytes: 88200 bytes of 16-bit stereo make 22050
            // samples, half a second at 44100 Hz.
            sound->lengthPcm = ex->length / static_cast<uint32_t>(sound->BytesPerFrame());
        }
        if (ex) {
            sound->userData = ex->userData;
            sound->pcmRead = ex->pcmReadCallback;
            sound->pcmLength = ex->length;
        }
        Register(sound.get());
        // The id joins the line pushed above, so that line must still be the last in the log here.
        S().log.back() += " -> snd" + std::to_string(Id(sound.get()));
        *out = sound.get();
        // The move empties the local pointer, so registering, logging and the out value come
        // before it.
        S().sounds.push_back(std::move(sound));
        return kOk;
    }
    Result CreateSound(const char* nameOrData, uint32_t mode, CreateSoundExInfo* ex, Sound** sound) override {
        return Create("System_CreateSound", nameOrData, mode, ex, sound, 0);
    }
    Result CreateStream(const char* nameOrData, uint32_t mode, CreateSoundExInfo* ex, Sound** sound) override {
        return Create("System_CreateStream", nameOrData, mode, ex, sound, kModeCreateStream);
    }
    // Makes a fresh channel for each call and does not reuse ended ones, so State::channels keeps
    // them in the order they were started. It writes no log line, because both callers append the
    // new id to their own.
    RecChannel* NewChannel(bool paused) {
        auto c = std::make_unique<RecChannel>();
        c->paused = paused;
        c->group = master;
        Register(c.get());
        S().channels.push_back(std::move(c));
        return S().channels.back().get();
    }
    Result PlaySound(int channelId, Sound* sound, bool paused, Channel** channel) override {
        Result r = Gate("System_PlaySound");
        // The requested channel id is logged but does not choose a channel.
        Log("System_PlaySound %d snd%d paused=%d", channelId, Id(sound), paused ? 1 : 0);
        if (r != kOk)
            return r;
        if (!sound || static_cast<RecSound*>(sound)->released)
            return kErrInvalidParam;
        RecChannel* c = NewChannel(paused);
        c->sound = static_cast<RecSound*>(sound);
        c->frequency = static_cast<float>(c->sound->frequency);
        // The loop end is the last sample, not one past it: 44100 samples end at 44099. An empty
        // sound gets 0, as the unsigned subtraction would wrap.
        c->loopEndPcm = c->sound->lengthPcm ? c->sound->lengthPcm - 1 : 0;
        // A looping sound starts with a count of -1, any other with 0.
        c->loopCount = (c->sound->mode & kModeLoopNormal) ? -1 : 0;
        S().log.back() += " -> ch" + std::to_string(Id(c));
        *channel = c;
        return kOk;
    }
    Result PlayDSP(int channelId, Dsp* dsp, bool paused, Channel** channel) override {
        Result r = Gate("System_PlayDSP");
        Log("System_PlayDSP %d dsp%d paused=%d", channelId, Id(dsp), paused ? 1 : 0);
        if (r != kOk)
            return r;
        RecChannel* c = NewChannel(paused);
        c->dsp = static_cast<RecDsp*>(dsp);
        S().log.back() += " -> ch" + std::to_string(Id(c));
        *channel = c;
        return kOk;
    }
    Result Set3DListenerAttributes(int listener, const Vector* pos, const Vector* vel, const Vector* fwd,
                                   const Vector* up) override {
        Result r = Gate("System_Set3DListenerAttributes");
        auto v = [](const Vector* x) {
            char t[96] = "null";
            if (x)
                snprintf(t, sizeof t, "(%g,%g,%g)", x->x, x->y, x->z);
            return std::string(t);
        };
        // The temporary strings live until the end of this full expression, so their c_str
        // pointers stay valid during the call.
        Log("System_Set3DListenerAttributes %d %s %s %s %s", listener, v(pos).c_str(), v(vel).c_str(), v(fwd).c_str(),
            v(up).c_str());
        return r;
    }
    Result GetMasterChannelGroup(ChannelGroup** group) override {
        Result r = Gate("System_GetMasterChannelGroup");
        // The state before Init has succeeded.
        if (r == kOk && !master)
            r = kErrInvalidHandle;
        if (r == kOk)
            *group = master;
        return r;
    }
    Result CreateChannelGroup(const char* name, ChannelGroup** group) override {
        Result r = Gate("System_CreateChannelGroup");
        Log("System_CreateChannelGroup %s", name ? name : "null");
        if (r != kOk)
            return r;
        auto g = std::make_unique<RecGroup>();
        // A new group hangs under the master until AddGroup moves it; before Init its parent is
        // null.
        g->parent = master;
        Register(g.get());
        S().log.back() += " -> grp" + std::to_string(Id(g.get()));
        *group = g.get();
        S().groups.push_back(std::move(g));
        return kOk;
    }
    // Appends the id to the line its caller has just logged, so callers must log first and let
    // nothing else log in between.
    Result NewDsp(int type, Dsp** dsp) {
        auto d = std::make_unique<RecDsp>();
        d->type = type;
        Register(d.get());
        S().log.back() += " -> dsp" + std::to_string(Id(d.get()));
        *dsp = d.get();
        S().dsps.push_back(std::move(d));
        return kOk;
    }
    Result CreateDSPByType(int type, Dsp** dsp) override {
        Result r = Gate("System_CreateDSPByType");
        Log("System_CreateDSPByType %d", type);
        if (r == kOk && (type <= 0 || type >= kDspTypeCount))
            r = kErrInvalidParam;
        return r == kOk ? NewDsp(type, dsp) : r;
    }
    Result CreateDSPByPlugin(uint32_t plugin, Dsp** dsp) override {
        Result r = Gate("System_CreateDSPByPlugin");
        Log("System_CreateDSPByPlugin %u", plugin);
        // Plugin units get type 1000 plus the plugin number, so the first plugin loaded after
        // Reset gives type 1001. That number is what the parameter defaults and DspEffect are
        // asked about.
        return r == kOk ? NewDsp(1000 + static_cast<int>(plugin), dsp) : r;
    }
    Result LoadPlugin(const char* name, uint32_t* plugin, uint32_t priority) override {
        Result r = Gate("System_LoadPlugin");
        Log("System_LoadPlugin %s %u", name ? name : "null", priority);
        // A number is used up just when it is handed out, so failed loads leave no gaps.
        if (r == kOk && plugin)
            *plugin = S().nextPlugin++;
        return r;
    }
    Result GetPluginInfo(uint32_t plugin, int* type, char* name, int nameLength, uint32_t* version) override {
        Result r = Gate("System_GetPluginInfo");
        Log("System_GetPluginInfo %u", plugin);
        if (r != kOk)
            return r;
        if (type)
            *type = S().machine.pluginType;
        if (name && nameLength > 0)
            name[0] = 0;
        if (version)
            *version = 0;
        return kOk;
    }
    Result UnloadPlugin(uint32_t plugin) override {
        Log("System_UnloadPlugin %u", plugin);
        return Gate("System_UnloadPlugin");
    }
    Result SetReverbProperties(const ReverbProperties* p) override {
        Result r = Gate("System_SetReverbProperties");
        // A null pointer is logged as -2.
        Log("System_SetReverbProperties %d", p ? p->environment : -2);
        return r;
    }
    Result GetWaveData(float* data, int count, int offset) override {
        Result r = Gate("System_GetWaveData");
        Log("System_GetWaveData %d %d", count, offset);
        if (r == kOk && data)
            for (int i = 0; i < count; ++i)
                data[i] = 0.0f;
        return r;
    }
    Result GetCPUUsage(float* dsp, float* stream, float* geometry, float* update, float* total) override {
        Result r = Gate("System_GetCPUUsage");
        for (float* f : {dsp, stream, geometry, update, total})
            if (r == kOk && f)
                *f = 0.0f;
        return r;
    }
    // Objects stay usable after Close; it is Release that frees them.
    Result Close() override {
        Log("System_Close");
        return Gate("System_Close");
    }
    Result Release() override;
};

// Objects of the released system die with it; the log and the script stay.
void DropObjects() {
    State& s = S();
    s.events.clear();
    s.channels.clear();
    s.sounds.clear();
    s.dsps.clear();
    s.groups.clear();
}

Result RecSystem::Release() {
    Log("System_Release");
    // The result is kept in a local because no member may be touched after the reset below. A
    // scripted failure changes the code returned, but the system is gone all the same.
    Result r = Gate("System_Release");
    DropObjects();
    S().system.reset();  // deletes this
    return r;
}

RecChannel* Rec(Channel* channel) {
    return static_cast<RecChannel*>(channel);
}

}  // namespace

// Gives a test a clean start, with ids and plugin numbers counting from 1 again. Objects and
// systems from before are freed. References from GetMachine and GetLog stay valid, since both are
// changed in place.
void Reset() {
    State& s = S();
    DropObjects();
    s.system.reset();
    s.machine = Machine{};
    s.log.clear();
    s.failures.clear();
    s.ids.clear();
    s.files.clear();
    s.serial = 0;
    s.nextPlugin = 1;
}

Machine& GetMachine() {
    return S().machine;
}
std::vector<std::string>& GetLog() {
    return S().log;
}
void ClearLog() {
    S().log.clear();
}
// A plain prefix match, in call order: "Channel_Stop ch1" also finds the line for ch12, and an
// empty prefix returns the whole log.
std::vector<std::string> LogTexts(const std::string& prefix) {
    std::vector<std::string> out;
    for (const std::string& line : S().log)
        if (line.compare(0, prefix.size(), prefix) == 0)
            out.push_back(line);
    return out;
}

// The name must be spelled as the method passes it to Gate, such as "DSP_SetParameter". Methods
// that do not ask Gate, like Sound_Release, ignore it. A second call for the same method replaces
// the first, and a count of zero or less causes no failure.
void Fail(const std::string& method, Result result, int count) {
    S().failures[method] = {result, count};
}

int IdOf(const void* object) {
    return object ? Id(object) : 0;
}

// Includes ended channels, in the order they were started, until the system is released or reset.
std::vector<Channel*> Channels() {
    std::vector<Channel*> out;
    for (auto& c : S().channels)
        out.push_back(c.get());
    return out;
}
Channel* LastChannel() {
    return S().channels.empty() ? nullptr : S().channels.back().get();
}
bool IsChannelLive(Channel* channel) {
    return channel && Rec(channel)->live;
}
std::vector<uint8_t> DeliveredPcm(Channel* channel) {
    return channel ? Rec(channel)->delivered : std::vector<uint8_t>{};
}

// The Goertzel algorithm: the power of one frequency without a full transform. The samples are
// read as a single series, so interleaved stereo is not split. The result is not normalised and
// grows with the square of the sample count, so compare tones over equal lengths. Samples 0.5, 0,
// -0.5, 0 at 8000 Hz give a power of about 1 at 2000 Hz.
double TonePower(const std::vector<uint8_t>& pcm16, int sampleRate, double hz) {
    if (sampleRate <= 0)
        return 0;
    const double coefficient = 2.0 * std::cos(2.0 * M_PI * hz / sampleRate);
    double s1 = 0, s2 = 0;
    // Stopping at i + 1 leaves out an odd last byte.
    for (size_t i = 0; i + 1 < pcm16.size(); i += 2) {
        // The low byte comes first whatever the host's byte order, and the cast restores the sign:
        // bytes 0x00 0xC0 make 0xC000, which is -16384, or -0.5 after scaling.
        const double x = static_cast<int16_t>(pcm16[i] | (pcm16[i + 1] << 8)) / 32768.0;
        const double s0 = x + coefficient * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return s1 * s1 + s2 * s2 - coefficient * s1 * s2;
}

// The channel must not be null, but it may have ended. This reads the fields directly, so it
// leaves no log line and uses up no scripted failure.
ChannelState GetChannelState(Channel* channel) {
    RecChannel* c = Rec(channel);
    // Values are matched by position, so the order must follow the fields of ChannelState;
    // swapping two of the same type would compile unnoticed.
    return ChannelState{c->live,        c->paused,      c->mute,      c->volume,     c->pan,
                        c->frequency,   c->priority,    c->loopCount, c->positionMs, c->position,
                        c->minDistance, c->maxDistance, c->occlusion, c->group,      c->sound};
}
float GroupVolume(ChannelGroup* group) {
    return group ? static_cast<RecGroup*>(group)->volume : 0.0f;
}
ChannelGroup* GroupParent(ChannelGroup* group) {
    return group ? static_cast<RecGroup*>(group)->parent : nullptr;
}

// Translates the recorded type and the parameters set so far; a null unit gives an empty effect.
EfxEffect DspEffect(Dsp* dsp) {
    const auto* d = static_cast<RecDsp*>(dsp);
    return d ? MapDspToEfx(d->type, d->parameters) : EfxEffect{};
}

// Queues the end and changes nothing yet: the channel counts as live until the next Update, which
// then makes the callback. The channel must not be null, since Update dereferences it.
void EndChannel(Channel* channel) {
    S().events.push_back({Rec(channel), kCallbackEnd, 0});
}
void SetVirtual(Channel* channel, bool isVirtual) {
    S().events.push_back({Rec(channel), kCallbackVirtualVoice, isVirtual ? 1 : 0});
}
void FireSync(Channel* channel) {
    S().events.push_back({Rec(channel), kCallbackSyncPoint, 0});
}
// Ends the channel at once, without callback or log line; events already queued for it are
// dropped.
void KillChannel(Channel* channel) {
    Rec(channel)->live = false;
}
void SetChannelPosition(Channel* channel, uint32_t ms) {
    Rec(channel)->positionMs = ms;
}

// The bytes of the latest full read of the file, or an empty string if it was not opened. Records
// outlast the system and go with Reset.
std::string FileBytes(const std::string& name) {
    auto it = S().files.find(name);
    return it == S().files.end() ? std::string() : it->second.bytes;
}
std::vector<uint32_t> FileReadSizes(const std::string& name) {
    auto it = S().files.find(name);
    return it == S().files.end() ? std::vector<uint32_t>() : it->second.sizes;
}

Result CreateSystem(System** system) {
    Result r = Gate("System_Create");
    Log("System_Create");
    if (r != kOk)
        return r;
    // One system at a time, as the sound layer keeps it.
    DropObjects();
    S().system = std::make_unique<RecSystem>();
    *system = S().system.get();
    return kOk;
}

Result MemoryGetStats(int* current, int* maximum) {
    if (current)
        *current = static_cast<int>(S().sounds.size() * 64);
    if (maximum)
        *maximum = 0;
    return kOk;
}

}  // namespace audio::record
