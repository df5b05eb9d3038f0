// The OpenAL Soft backend: one source per channel fed from the channel's own PCM through queued buffers refilled in
// Update, so loop points and counts, positions, the initial seek and sync points are exact per channel; channel-group
// volumes multiplied above OpenAL; occlusion and filter DSPs as the sources' path filters; other DSPs as EFX effects
// in slots of their own that the sources of their chain send to; the shared reverb as one EAX reverb slot.
// A decoded sample looping whole and endlessly with no sync points (ambient loops, engines) instead plays one
// OpenAL buffer of the sample that the source loops itself: nothing to refill, reclaim or copy per update.
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <AL/efx.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/audio/openal/openal_backend.h"
#include "platform/audio/openal/openal_local.h"
#include "platform/os/debug_output.h"

namespace audio::openal {
namespace {

// FillOne puts an eighth of a second in a full buffer. At 44100 Hz that is 5512 frames, so three
// hold 16536 frames or about 375 ms. If Update stays away for longer, the source runs dry and
// Service has to start it again.
constexpr int kQueuedBuffers = 3;
// Auxiliary sends asked of each source: the shared reverb's and three for the effects of its chain.
constexpr int kWantedSends = 4;  // buffers of 1/8 s: at least 250 ms ahead after every refill
constexpr float kFmodMaxDistance = 10000.0f;
// Samples up to this many bytes of PCM get their one looping OpenAL buffer; longer loops keep streaming, so the
// copy OpenAL holds stays small.
constexpr size_t kWholeLoopMaxBytes = size_t(16) << 20;

// The format attribute lets the compiler check the arguments against the format string.
void Log(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Log(const char* format, ...) {
    // Longer messages are cut at 511 characters; vsnprintf always ends the text within the buffer.
    char text[512];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    os::OutputDebugText(text);
}

// Above 0 it makes the next CreateSystem open a loopback device at this rate.
int g_loopbackFrequency = 0;
// Bytes of decoded PCM held by samples, for MemoryGetStats. Create adds a sample's size, and
// AlSound::Release or AlSystem::Close takes it off again; streams do not count.
int64_t g_sampleBytes = 0;
class AlSystem;
// The one system that exists, or null. CreateSystem releases it before making another, and
// RenderLoopback renders from it.
AlSystem* g_system = nullptr;

class AlSound;
class AlChannel;
class AlGroup;
class AlDsp;

// A sound owns these through unique_ptr, so the address handed out as a SyncPoint handle stays the
// same while the list grows.
struct SyncRecord {
    uint64_t frame;
    std::string name;
};

// A callback waiting to be made. Reclaim and Service queue events, and Update delivers them once
// all channels have been serviced, so no callback runs in the middle of a channel's bookkeeping.
struct Event {
    AlChannel* channel;
    int kind;
    void* data1;
};

// Converts a caller's position to frames, rounding down. 1500 ms at 44100 Hz give 66150, and
// 176400 bytes of 16-bit stereo give 44100. A unit other than milliseconds or bytes is taken as
// frames.
uint64_t ToFrames(uint32_t value, uint32_t unit, int frequency, int bytesPerFrame) {
    if (unit == kTimeUnitMs)
        return uint64_t{value} * static_cast<uint64_t>(frequency) / 1000;
    if (unit == kTimeUnitPcmBytes)
        return bytesPerFrame > 0 ? value / static_cast<uint64_t>(bytesPerFrame) : value;
    return value;
}

// The way back also rounds down, so a trip through both functions can lose a unit: 10 ms at 22050
// Hz are 220 frames, which read back as 9 ms.
uint32_t FromFrames(uint64_t frames, uint32_t unit, int frequency, int bytesPerFrame) {
    if (unit == kTimeUnitMs)
        return static_cast<uint32_t>(frequency > 0 ? frames * 1000 / static_cast<uint64_t>(frequency) : 0);
    if (unit == kTimeUnitPcmBytes)
        return static_cast<uint32_t>(frames * static_cast<uint64_t>(bytesPerFrame));
    return static_cast<uint32_t>(frames);
}

// A DSP is heard through its EFX form: filters as shelves on the paths of every sound of its chain, the others as
// the effect in its own slot, made when it is first added to a group or channel.
class AlDsp final : public Dsp {
public:
    AlSystem* system = nullptr;
    int type = 0;
    // Only the parameters that were set; GetParameter answers the type's default for the others.
    std::map<int, float> parameters;
    bool active = true, bypass = false;
    // What MapDspToEfx made of the parameters at the last Reform. AddTo reads it, so it has to be
    // current before any path is applied.
    EfxEffect form;
    // Null for filters, for the oscillator and for an effect this OpenAL could not make. AddTo
    // contributes nothing for such an effect, and the dry sound stays at full gain.
    std::unique_ptr<EffectSlot> slot;
    // Mirrors membership in the `dsps` list of the group or channel. Detach relies on it to find
    // the list, so list and pointer have to change together.
    AlGroup* inGroup = nullptr;  // where it was added (one place at a time)
    AlChannel* inChannel = nullptr;

    Result SetParameter(int index, float value) override;
    Result GetParameter(int index, float* value) override {
        if (value)
            *value = parameters.count(index) ? parameters[index] : DspDefaultParameter(type, index);
        return kOk;
    }
    Result SetActive(bool on) override;
    Result SetBypass(bool on) override;
    Result Remove() override;
    Result Release() override;

    void Reform();
    void Attach();
    void Detach();
    // Adds what it does to a source's chain while it is heard.
    void AddTo(PathGains* gains, std::vector<EffectSend>* chain) const;
};

class AlGroup final : public ChannelGroup {
public:
    AlSystem* system = nullptr;
    float volume = 1.0f;
    // Null for the master group alone; groups that are created or orphaned hang below the master.
    AlGroup* parent = nullptr;
    std::vector<AlDsp*> dsps;  // added to the group: heard by every sound in it and in the groups below

    // Multiplies the volumes from this group up to the master: a group at 0.5 under a master at
    // 0.8 gives 0.4. The depth limit ends the walk after 64 groups.
    float Chain() const {
        float v = 1.0f;
        int depth = 0;
        for (const AlGroup* g = this; g && depth < 64; g = g->parent, ++depth)
            v *= g->volume;
        return v;
    }
    Result SetVolume(float v) override;
    Result GetVolume(float* v) override {
        if (v)
            *v = volume;
        return kOk;
    }
    Result AddGroup(ChannelGroup* group) override;
    Result AddDSP(Dsp* dsp) override;
    Result Release() override;
};

class AlSound final : public Sound {
public:
    AlSystem* system = nullptr;
    uint32_t mode = 0;
    int channels = 1;
    int frequency = 44100;
    int bytesPerSample = 2;
    uint64_t frames = 0;  // 0: endless
    bool sample = false;
    // Shared with the feeds that play it, so each channel has its own read position over a single
    // copy of the frames.
    std::shared_ptr<const std::vector<int16_t>> pcm;  // samples
    // Streams: how each channel opens its own feed.
    std::string name;
    // For streams from memory this is the caller's own block, which has to outlive the sound
    // because each new channel opens a feed over it.
    const uint8_t* memory = nullptr;
    size_t memorySize = 0;
    bool raw = false;
    int rawFormat = kFormatPcm16;
    std::unique_ptr<PcmFeed> spareFeed;  // opened by the create call, taken by the first channel
    PcmReadCallback pcmRead = nullptr;
    uint32_t userLength = 0;
    void* userData = nullptr;
    std::vector<std::unique_ptr<SyncRecord>> syncs;
    uint32_t initialSeek = 0;  // frames
    // Shared by all whole-loop channels of the sound and deleted with the sound; a channel's Kill
    // only detaches it.
    ALuint loopBuffer = 0;     // the whole sample in one OpenAL buffer, made for its first whole-loop channel

    // OpenAL refuses to delete a buffer still attached to a source, hence the order noted below.
    // The context check covers a sound destroyed when no context is current.
    ~AlSound() override {
        // Its channels were killed (their sources let go of it) before a sound goes.
        if (loopBuffer && alcGetCurrentContext())
            alDeleteBuffers(1, &loopBuffer);
    }
    int BytesPerFrame() const { return channels * bytesPerSample; }
    std::unique_ptr<PcmFeed> NewFeed();
    ALuint LoopBuffer();

    Result GetLength(uint32_t* length, uint32_t unit) override {
        // An endless sound has no length to convert and reports the largest 32-bit value in every
        // unit.
        if (length)
            *length = frames ? FromFrames(frames, unit, frequency, BytesPerFrame()) : 0xFFFFFFFFu;
        return kOk;
    }
    Result GetDefaults(float* f, float* volume, float* pan, int* priority) override {
        if (f)
            *f = static_cast<float>(frequency);
        if (volume)
            *volume = 1.0f;
        if (pan)
            *pan = 0.0f;
        if (priority)
            *priority = 128;
        return kOk;
    }
    Result GetMode(uint32_t* m) override {
        if (m)
            *m = mode;
        return kOk;
    }
    Result GetNumTags(int* count, int* updated) override {
        if (count)
            *count = 0;
        if (updated)
            *updated = 0;
        return kOk;
    }
    Result GetTag(const char*, int, Tag*) override { return kErrInvalidParam; }
    Result SetUserData(void* data) override {
        userData = data;
        return kOk;
    }
    Result GetUserData(void** data) override {
        if (data)
            *data = userData;
        return kOk;
    }
    Result AddSyncPoint(uint32_t offset, uint32_t unit, const char* pointName, SyncPoint** point) override {
        // Stored in frames, the unit Reclaim compares with. A channel looping the whole buffer by
        // itself notices the new point at its next Service and changes over to streaming.
        syncs.push_back(std::make_unique<SyncRecord>(
            SyncRecord{ToFrames(offset, unit, frequency, BytesPerFrame()), pointName ? pointName : ""}));
        if (point)
            *point = reinterpret_cast<SyncPoint*>(syncs.back().get());
        return kOk;
    }
    Result DeleteSyncPoint(SyncPoint* point) override {
        for (auto it = syncs.begin(); it != syncs.end(); ++it)
            if (reinterpret_cast<SyncPoint*>(it->get()) == point) {
                syncs.erase(it);
                return kOk;
            }
        return kErrInvalidParam;
    }
    Result Release() override;
};

// A user-created stream: the sound's PCM read callback fills each block in the sound's own format.
class UserFeed final : public PcmFeed {
public:
    // Zero frames mark the feed as endless, so FillOne sets it no end and the channel plays until
    // it is killed.
    explicit UserFeed(AlSound* sound) : sound_(sound) {
        channels = sound->channels;
        frequency = sound->frequency;
        frames = 0;
    }
    size_t Read(int16_t* out, size_t n) override {
        const size_t bytes = n * static_cast<size_t>(sound_->BytesPerFrame());
        // Refilled with zeros each time, so bytes of the previous block cannot sound again when
        // the callback writes less than asked.
        raw_.assign(bytes, 0);
        if (sound_->pcmRead)
            sound_->pcmRead(sound_, raw_.data(), static_cast<uint32_t>(bytes));
        const size_t samples = n * static_cast<size_t>(channels);
        // 8-bit samples are unsigned with their middle at 128: 128 becomes 0, 255 becomes 32512
        // and 0 becomes -32768. 16-bit samples are put together from the low byte and then the
        // high byte.
        for (size_t i = 0; i < samples; ++i)
            out[i] = sound_->bytesPerSample == 1 ? static_cast<int16_t>((raw_[i] - 128) << 8)
                                                 : static_cast<int16_t>(raw_[2 * i] | (raw_[2 * i + 1] << 8));
        return n;
    }
    bool Seek(uint64_t) override { return true; }

private:
    AlSound* sound_;
    std::vector<uint8_t> raw_;
};

// The oscillator DSP: a sine at parameter 1 (Hz, 220 by default) while active.
class OscillatorFeed final : public PcmFeed {
public:
    explicit OscillatorFeed(AlDsp* dsp) : dsp_(dsp) {
        channels = 1;
        frequency = 44100;
        frames = 0;
    }
    size_t Read(int16_t* out, size_t n) override {
        // Read afresh for each block, so a new frequency is heard once the blocks already queued
        // have played.
        const float rate = dsp_->parameters.count(1) ? dsp_->parameters[1] : 220.0f;
        // An inactive oscillator delivers silence rather than no frames; returning nothing would
        // end its channel.
        const float amplitude = dsp_->active ? 16000.0f : 0.0f;
        const double step = 2.0 * M_PI * rate / frequency;
        for (size_t i = 0; i < n; ++i) {
            out[i] = static_cast<int16_t>(amplitude * std::sin(phase_));
            // The phase carries over from block to block, so the wave has no jump where two
            // buffers meet. Wrapping it keeps the number small and the sine precise; 220 Hz moves
            // it by about 0.0313 per frame.
            phase_ = std::fmod(phase_ + step, 2.0 * M_PI);
        }
        return n;
    }
    bool Seek(uint64_t) override { return true; }

private:
    AlDsp* dsp_;
    double phase_ = 0.0;
};

// What one queued buffer holds, in frames of the sound. Neighbours need not follow on from each
// other: after a loop wrap the next one starts at loopStart.
struct Segment {
    uint64_t start;
    uint64_t frames;
    ALuint buffer;
};

class AlChannel final : public Channel {
public:
    AlSystem* system = nullptr;
    AlSound* sound = nullptr;
    AlDsp* oscillator = nullptr;
    std::unique_ptr<PcmFeed> feed;
    // `live` ends for good in Kill or when Start gets no source. `exhausted` means only that the
    // feed has no more to give; what is queued still has to play out.
    bool live = true, paused = false, mute = false, is3D = false, exhausted = false;
    bool wholeLoop = false;  // the source loops the sound's whole buffer itself: nothing is queued
    float volume = 1.0f, pan = 0.0f, frequency = 44100.0f, occlusion = 0.0f;
    // A loopCount of 0 plays once, a negative one loops endlessly, and a positive one is the
    // number of jumps back still to come.
    int priority = 128, loopCount = 0;
    // loopEnd is the last frame inside the loop, not the one after it. While streaming, `cursor`
    // is the next frame to decode and so runs ahead of what is heard; PlayedFrame gives the
    // audible one.
    uint64_t loopStart = 0, loopEnd = 0, cursor = 0;
    int outChannels = 1;
    ALuint source = 0;
    SourcePaths paths;
    std::vector<AlDsp*> dsps;  // added to the channel itself
    // The gain last given to OpenAL; -1 cannot come out of ApplyGain, so the first one always goes
    // through.
    float appliedGain = -1.0f;
    // While the channel streams, every one of its buffers is either here, ready to fill, or in
    // `queued`. With a whole loop they all wait here.
    std::vector<ALuint> spare;
    std::vector<Segment> queued;  // at most kQueuedBuffers, oldest first
    Vector position{0, 0, 0}, velocity{0, 0, 0};
    float minDistance = 1.0f, maxDistance = kFmodMaxDistance;
    void* userData = nullptr;
    ChannelCallback callback = nullptr;
    AlGroup* group = nullptr;
    std::vector<int16_t> scratch, converted;

    bool Looping() const {
        if (loopCount == 0)
            return false;
        // The sound's mode has to allow looping as well; a channel without a sound goes by its
        // count alone.
        return !sound || (sound->mode & kModeLoopNormal);
    }
    // A feed of unknown length gets the largest value, which FillOne reads as "no end".
    uint64_t FeedEnd() const { return feed && feed->frames ? feed->frames : UINT64_MAX; }
    int SoundBytesPerFrame() const { return sound ? sound->BytesPerFrame() : 2; }
    int SoundFrequency() const { return feed ? feed->frequency : 44100; }

    void Start(bool startPaused);
    bool WholeLoopFits() const;
    void Begin(uint64_t frame);
    void Kill();
    bool FillOne();
    void Reclaim();
    void Service();
    void Restart(uint64_t frame);
    void ApplyGain();
    void ApplyPlacement();
    void ApplyPaths();
    uint64_t PlayedFrame();

    Result Dead() const { return live ? kOk : kErrInvalidHandle; }

    Result Stop() override {
        if (!live)
            return kErrInvalidHandle;
        Kill();
        return kOk;
    }
    Result SetVolume(float v) override {
        if (!live)
            return kErrInvalidHandle;
        volume = v;
        ApplyGain();
        return kOk;
    }
    Result GetVolume(float* v) override {
        if (live && v)
            *v = volume;
        return Dead();
    }
    Result SetMute(bool m) override {
        if (!live)
            return kErrInvalidHandle;
        mute = m;
        ApplyGain();
        return kOk;
    }
    Result GetMute(bool* m) override {
        if (live && m)
            *m = mute;
        return Dead();
    }
    Result SetPan(float p) override {
        if (!live)
            return kErrInvalidHandle;
        pan = std::clamp(p, -1.0f, 1.0f);
        ApplyPlacement();
        return kOk;
    }
    Result GetPan(float* p) override {
        if (live && p)
            *p = pan;
        return Dead();
    }
    Result SetPaused(bool p) override;
    Result GetPaused(bool* p) override {
        if (live && p)
            *p = paused;
        return Dead();
    }
    Result SetFrequency(float f) override {
        if (!live)
            return kErrInvalidHandle;
        // Floored at 1 Hz to keep the pitch positive.
        frequency = f > 1.0f ? f : 1.0f;
        // OpenAL takes a ratio to the buffer's own rate: 22050 on a 44100 Hz sound gives 0.5. Only
        // the ratio is clamped, so GetFrequency still answers the frequency that was asked for.
        alSourcef(source, AL_PITCH, std::clamp(frequency / static_cast<float>(SoundFrequency()), 0.01f, 16.0f));
        return kOk;
    }
    Result GetFrequency(float* f) override {
        if (live && f)
            *f = frequency;
        return Dead();
    }
    Result SetPriority(int p) override {
        if (live)
            priority = p;
        return Dead();
    }
    Result GetPriority(int* p) override {
        if (live && p)
            *p = priority;
        return Dead();
    }
    Result GetPosition(uint32_t* pos, uint32_t unit) override {
        if (!live)
            return kErrInvalidHandle;
        if (pos)
            *pos = FromFrames(PlayedFrame(), unit, SoundFrequency(), SoundBytesPerFrame());
        return kOk;
    }
    Result SetPosition(uint32_t pos, uint32_t unit) override {
        if (!live)
            return kErrInvalidHandle;
        uint64_t frame = ToFrames(pos, unit, SoundFrequency(), SoundBytesPerFrame());
        // Frames count from 0, so a position equal to the length is already outside. Endless feeds
        // have no limit to check.
        if (feed && feed->frames && frame >= feed->frames)
            return kErrInvalidParam;
        Restart(frame);
        return kOk;
    }
    Result SetLoopPoints(uint32_t start, uint32_t startUnit, uint32_t end, uint32_t endUnit) override {
        if (!live)
            return kErrInvalidHandle;
        uint64_t s = ToFrames(start, startUnit, SoundFrequency(), SoundBytesPerFrame());
        uint64_t e = ToFrames(end, endUnit, SoundFrequency(), SoundBytesPerFrame());
        // The end is inclusive: a sound of 1000 frames can loop from 0 to 999, while 1000 is
        // refused, as is a loop whose end does not come after its start.
        if (s >= e || (feed && feed->frames && e >= feed->frames))
            return kErrInvalidParam;
        loopStart = s;
        loopEnd = e;
        // Data already queued past the new loop end is dropped: playback goes on from where it is.
        bool beyond = wholeLoop && !WholeLoopFits();
        for (const Segment& q : queued)
            beyond = beyond || q.start + q.frames > e + 1 || q.start < s;
        // With a queued segment of frames 0 to 5511 and a new end of 4000, 5512 is greater than
        // 4001, so the queue is rebuilt from the audible frame. If that frame is itself past the
        // end, FillOne wraps to loopStart.
        if (beyond && source)
            Restart(PlayedFrame());
        return kOk;
    }
    Result GetLoopPoints(uint32_t* start, uint32_t startUnit, uint32_t* end, uint32_t endUnit) override {
        if (!live)
            return kErrInvalidHandle;
        if (start)
            *start = FromFrames(loopStart, startUnit, SoundFrequency(), SoundBytesPerFrame());
        if (end)
            *end = FromFrames(loopEnd, endUnit, SoundFrequency(), SoundBytesPerFrame());
        return kOk;
    }
    Result SetLoopCount(int count) override {
        if (live) {
            loopCount = count;
            // A counted loop is streamed, which counts its passes.
            if (wholeLoop && !WholeLoopFits())
                Restart(PlayedFrame());
        }
        return Dead();
    }
    Result GetLoopCount(int* count) override {
        if (live && count)
            *count = loopCount;
        return Dead();
    }
    Result Set3DMinMaxDistance(float minimum, float maximum) override {
        if (!live)
            return kErrInvalidHandle;
        // The minimum stays above 0 because the distance model divides by it, and the maximum is
        // never let below the minimum.
        minDistance = minimum > 0.0f ? minimum : 0.0001f;
        maxDistance = maximum > minDistance ? maximum : minDistance;
        ApplyPlacement();
        return kOk;
    }
    Result Set3DAttributes(const Vector* pos, const Vector* vel) override {
        if (!live)
            return kErrInvalidHandle;
        // Only what changed goes to OpenAL: every source call costs a property update in its mixer.
        if (pos) {
            position = *pos;
            if (is3D && source)
                alSource3f(source, AL_POSITION, position.x, position.y, -position.z);
        }
        if (vel) {
            velocity = *vel;
            if (is3D && source)
                alSource3f(source, AL_VELOCITY, velocity.x, velocity.y, -velocity.z);
        }
        return kOk;
    }
    Result Set3DOcclusion(float direct, float) override {
        if (!live)
            return kErrInvalidHandle;
        // Kept as the share that is blocked; ApplyPaths hands the paths 1 minus this as their
        // opening.
        occlusion = std::clamp(direct, 0.0f, 1.0f);
        ApplyPaths();
        return kOk;
    }
    Result SetUserData(void* data) override {
        if (live)
            userData = data;
        return Dead();
    }
    Result GetUserData(void** data) override {
        if (data)
            *data = userData;
        return kOk;
    }
    Result SetCallback(ChannelCallback cb) override {
        if (live)
            callback = cb;
        return Dead();
    }
    Result SetChannelGroup(ChannelGroup* g) override;
    Result GetChannelGroup(ChannelGroup** g) override {
        if (live && g)
            *g = group;
        return Dead();
    }
    Result AddDSP(Dsp* dsp) override;
    Result GetWaveData(float* data, int count, int) override {
        if (!live)
            return kErrInvalidHandle;
        for (int i = 0; data && i < count; ++i)
            data[i] = 0.0f;
        return kOk;
    }
};

class AlSystem final : public System {
public:
    ALCdevice* device = nullptr;
    ALCcontext* context = nullptr;
    bool loopback = false;
    bool deferred = false;  // AL_SOFT_deferred_updates: property changes wait for the next Update
    LPALDEFERUPDATESSOFT deferUpdates = nullptr;
    LPALPROCESSUPDATESSOFT processUpdates = nullptr;
    int loopbackFrequency = 0;
    LPALCRENDERSAMPLESSOFT render = nullptr;
    Efx efx;
    ALuint reverbSlot = 0, reverbEffect = 0;
    FileIo io;
    int speakerMode = kSpeakerModeStereo;
    // Made in Init, so the calls that hand out groups fail until then.
    std::unique_ptr<AlGroup> master;
    std::vector<std::unique_ptr<AlSound>> sounds;
    // Dead channels stay here until Close, so a pointer held by the caller or by a waiting event
    // still leads to an object.
    std::vector<std::unique_ptr<AlChannel>> channels;
    std::vector<std::unique_ptr<AlGroup>> groups;
    std::vector<std::unique_ptr<AlDsp>> dsps;
    std::vector<Event> events;
    std::set<int> loggedTypes;
    std::set<std::string> loggedOnce;
    int sends = 1;            // auxiliary sends per source: the shared reverb's, then the chains' effects
    // Lets a run of DSP changes between two updates cost a single pass over the channels.
    bool pathsDirty = false;  // a DSP or group changed: every source's paths are applied at the next update

    void LogOnce(const std::string& text) {
        // insert tells whether the text is new, so a repeated message is printed only the first
        // time.
        if (loggedOnce.insert(text).second)
            Log("%s", text.c_str());
    }
    // Also called directly where waiting for Update would be too late, as when a DSP's slot is
    // about to be deleted.
    void ApplyAllPaths() {
        pathsDirty = false;
        for (auto& c : channels)
            if (c->live)
                c->ApplyPaths();
    }

    // Release has already closed the system before it deletes it; this second Close then finds
    // empty lists and no context.
    ~AlSystem() override { Close(); }

    // A group's volume is multiplied in above OpenAL, so changing it means working out the gain of
    // every live channel again. ApplyGain drops those that come out the same.
    void Refresh() {
        for (auto& c : channels)
            if (c->live)
                c->ApplyGain();
    }

    Result GetVersion(uint32_t* version) override {
        if (version)
            *version = kVersion;
        return kOk;
    }
    Result GetNumDrivers(int* count) override {
        if (count)
            *count = device ? 1 : 0;
        return kOk;
    }
    Result GetDriverCaps(int driver, uint32_t* caps, int* minFrequency, int* maxFrequency, int* mode) override {
        if (driver != 0 || !device)
            return kErrInvalidParam;
        if (caps)
            *caps = alcIsExtensionPresent(device, "ALC_EXT_EFX") ? 0x100u : 0u;  // reverb through EFX
        if (minFrequency)
            *minFrequency = 8000;
        if (maxFrequency)
            *maxFrequency = 192000;
        if (mode)
            *mode = kSpeakerModeStereo;
        return kOk;
    }
    Result SetSpeakerMode(int mode) override {
        speakerMode = mode;
        return kOk;
    }
    Result SetDSPBufferSize(uint32_t, int) override { return kOk; }
    Result SetStreamBufferSize(uint32_t, uint32_t) override { return kOk; }
    Result Init(int, uint32_t, void*) override;
    Result Set3DSettings(float doppler, float, float) override {
        if (context)
            alDopplerFactor(doppler);
        return kOk;
    }
    Result SetFileSystem(FileOpenCallback open, FileCloseCallback close, FileReadCallback read, FileSeekCallback seek,
                         int align) override {
        io.open = open;
        io.close = close;
        io.read = read;
        io.seek = seek;
        // An alignment of 0 or less selects the default block of 2048 bytes.
        io.align = align > 0 ? static_cast<uint32_t>(align) : 2048;
        return kOk;
    }
    Result Update() override {
        if (!context)
            return kErrInvalidHandle;
        // Before the deferred changes are let through, so that new paths reach the mixer in the
        // same step as the volumes and positions set since the last update.
        if (pathsDirty)
            ApplyAllPaths();
        // Property changes made since the last step reach the mixer together now, as the library applies 3D and
        // volume changes in its update; each source call on its own would push an update to the mixer.
        if (deferred)
            processUpdates();
        // By index, because servicing a user stream runs the caller's read callback. If that
        // starts a sound, `channels` grows and an iterator would be left dangling.
        for (size_t i = 0; i < channels.size(); ++i)
            if (channels[i]->live)
                channels[i]->Service();
        std::vector<Event> now;
        // The callbacks run over a list of their own. A callback that asks for a position can make
        // Reclaim queue further events; those go into the emptied `events` and wait for the next
        // update.
        now.swap(events);
        for (const Event& e : now) {
            AlChannel* c = e.channel;
            // A sync event points at a record of the sound, and releasing the sound kills the
            // channel and destroys the record, so the event is dropped with the channel. The end
            // event goes through, since its channel is always dead by then.
            if (e.kind == kCallbackSyncPoint && !c->live)
                continue;
            if (c->callback)
                c->callback(c, e.kind, e.data1, nullptr);
        }
        // Channels that died keep their object (calls on them fail); their OpenAL objects went at death.
        if (deferred)
            deferUpdates();
        return kOk;
    }
    Result GetChannelsPlaying(int* count) override {
        int n = 0;
        // Paused channels count as well; a channel leaves the count when it dies.
        for (auto& c : channels)
            n += c->live ? 1 : 0;
        if (count)
            *count = n;
        return kOk;
    }
    Result Create(const char* nameOrData, uint32_t mode, CreateSoundExInfo* ex, Sound** out, bool stream);
    Result CreateSound(const char* nameOrData, uint32_t mode, CreateSoundExInfo* ex, Sound** sound) override {
        return Create(nameOrData, mode, ex, sound, (mode & kModeCreateStream) != 0);
    }
    Result CreateStream(const char* nameOrData, uint32_t mode, CreateSoundExInfo* ex, Sound** sound) override {
        return Create(nameOrData, mode | kModeCreateStream, ex, sound, true);
    }
    // The system owns the channel and returns a plain pointer, which stays valid as the vector
    // grows because the vector holds unique_ptrs. A new channel belongs to the master group.
    AlChannel* NewChannel() {
        auto c = std::make_unique<AlChannel>();
        c->system = this;
        c->group = master.get();
        channels.push_back(std::move(c));
        return channels.back().get();
    }
    Result PlaySound(int, Sound* s, bool paused, Channel** channel) override {
        auto* sound = static_cast<AlSound*>(s);
        if (!context || !sound || !channel)
            return kErrInvalidParam;
        // Each channel reads through a feed of its own, so one sound can play on several channels
        // at different positions.
        std::unique_ptr<PcmFeed> feed = sound->NewFeed();
        if (!feed)
            return kErrFormat;
        AlChannel* c = NewChannel();
        c->sound = sound;
        c->feed = std::move(feed);
        c->is3D = (sound->mode & kMode3D) != 0;
        c->frequency = static_cast<float>(sound->frequency);
        // The mode only gives the starting value: endless for a looping sound, none otherwise.
        // SetLoopCount may change it later.
        c->loopCount = (sound->mode & kModeLoopNormal) ? -1 : 0;
        // The whole sound by default, as the end is inclusive: 1000 frames give 999. For an
        // endless sound it stays 0, and FillOne ignores loop points there.
        c->loopEnd = sound->frames ? sound->frames - 1 : 0;
        // An initial seek at or past the end falls back to the beginning, and so does one on an
        // endless sound, whose length is 0.
        c->cursor = sound->initialSeek < sound->frames ? sound->initialSeek : 0;
        if (c->cursor)
            c->feed->Seek(c->cursor);
        // Start needs sound, feed, loop points and cursor in place, because it fills and plays the
        // first buffers itself. If no source is to be had, the caller still gets a channel, but
        // one that is not live and whose calls answer kErrInvalidHandle.
        c->Start(paused);
        *channel = c;
        return kOk;
    }
    Result PlayDSP(int, Dsp* d, bool paused, Channel** channel) override {
        auto* dsp = static_cast<AlDsp*>(d);
        if (!context || !dsp || !channel)
            return kErrInvalidParam;
        AlChannel* c = NewChannel();
        c->oscillator = dsp;
        // The feed keeps a plain pointer to the DSP, which is why AlDsp::Release kills the
        // channels that play it.
        c->feed = std::make_unique<OscillatorFeed>(dsp);
        c->frequency = 44100.0f;
        c->loopCount = 0;
        c->Start(paused);
        *channel = c;
        return kOk;
    }
    Result Set3DListenerAttributes(int listener, const Vector* pos, const Vector* vel, const Vector* forward,
                                   const Vector* up) override {
        if (!context || listener != 0)
            return kErrInvalidParam;
        // The library's axes are left-handed; OpenAL's right-handed: z turns round.
        if (pos)
            alListener3f(AL_POSITION, pos->x, pos->y, -pos->z);
        if (vel)
            alListener3f(AL_VELOCITY, vel->x, vel->y, -vel->z);
        if (forward && up) {
            // The direction of view first, then the up vector, as AL_ORIENTATION expects. Both
            // have z turned round, matching the positions.
            const ALfloat orientation[6] = {forward->x, forward->y, -forward->z, up->x, up->y, -up->z};
            alListenerfv(AL_ORIENTATION, orientation);
        }
        return kOk;
    }
    Result GetMasterChannelGroup(ChannelGroup** group) override {
        if (!master)
            return kErrInvalidHandle;
        *group = master.get();
        return kOk;
    }
    Result CreateChannelGroup(const char*, ChannelGroup** group) override {
        if (!master)
            return kErrInvalidHandle;
        auto g = std::make_unique<AlGroup>();
        g->system = this;
        // Under the master from the start, so the master's volume and DSPs apply without an
        // AddGroup.
        g->parent = master.get();
        *group = g.get();
        groups.push_back(std::move(g));
        return kOk;
    }
    Result CreateDSPByType(int type, Dsp** dsp) override {
        if (type <= 0 || type >= kDspTypeCount)
            return kErrInvalidParam;
        auto d = std::make_unique<AlDsp>();
        d->system = this;
        d->type = type;
        *dsp = d.get();
        dsps.push_back(std::move(d));
        return kOk;
    }
    Result CreateDSPByPlugin(uint32_t, Dsp**) override { return kErrPlugin; }
    Result LoadPlugin(const char* name, uint32_t*, uint32_t) override {
        Log("audio: plugins are not loaded (%s)\n", name ? name : "");
        return kErrPlugin;
    }
    Result GetPluginInfo(uint32_t, int*, char*, int, uint32_t*) override { return kErrPlugin; }
    Result UnloadPlugin(uint32_t) override { return kErrPlugin; }
    Result SetReverbProperties(const ReverbProperties* properties) override;
    Result GetWaveData(float* data, int count, int) override {
        for (int i = 0; data && i < count; ++i)
            data[i] = 0.0f;
        return kOk;
    }
    Result GetCPUUsage(float* dsp, float* stream, float* geometry, float* update, float* total) override {
        for (float* f : {dsp, stream, geometry, update, total})
            if (f)
                *f = 0.0f;
        return kOk;
    }
    Result Close() override;
    Result Release() override {
        // Before the device is closed: a device can only be closed once its context is gone.
        Close();
        if (device) {
            alcCloseDevice(device);
            device = nullptr;
        }
        if (g_system == this)
            g_system = nullptr;
        // The object ends here; callers must not use the pointer again.
        delete this;
        return kOk;
    }
};

// ---- Sounds -------------------------------------------------------------------------------------------------------

std::unique_ptr<PcmFeed> AlSound::NewFeed() {
    // Only a stream has one, and only its first channel gets it, which saves opening the same file
    // twice. Later channels open their own feed below.
    if (spareFeed)
        return std::move(spareFeed);
    if (sample)
        return pcm ? OpenShared(pcm, channels, frequency) : nullptr;
    if (pcmRead)
        return std::make_unique<UserFeed>(this);
    // A file is opened again by name through the callbacks, so name and callbacks have to work for
    // as long as the stream is played.
    std::shared_ptr<ByteSource> bytes;
    if (memory) {
        bytes = MemorySource(memory, memorySize);
    } else {
        Result r = kOk;
        bytes = OpenFileSource(system->io, name.c_str(), &r);
    }
    if (!bytes)
        return nullptr;
    return raw ? OpenRaw(bytes, channels, frequency, rawFormat) : OpenDecoder(bytes);
}

Result AlSound::Release() {
    // Dead channels are visited too, since their objects remain and would otherwise keep a pointer
    // to the deleted sound. Live ones are killed first, which detaches the shared loop buffer
    // before the destructor deletes it.
    for (auto& c : system->channels)
        if (c->sound == this) {
            if (c->live)
                c->Kill();
            c->sound = nullptr;
        }
    if (pcm)
        g_sampleBytes -= static_cast<int64_t>(pcm->size() * 2);
    // Taken while the object still exists: erasing the entry deletes this sound, and nothing after
    // it may touch a member.
    auto& list = system->sounds;
    for (auto it = list.begin(); it != list.end(); ++it)
        if (it->get() == this) {
            list.erase(it);  // deletes this
            break;
        }
    return kOk;
}

// Opens the source, settles the format and then either decodes everything into shared PCM or keeps
// the feed for the first channel. The sound joins `sounds` only at the end, so an early return
// simply destroys it.
Result AlSystem::Create(const char* nameOrData, uint32_t mode, CreateSoundExInfo* ex, Sound** out, bool stream) {
    if (!context || !out)
        return kErrInvalidParam;
    auto sound = std::make_unique<AlSound>();
    sound->system = this;
    sound->mode = mode;
    const bool user = (mode & kModeOpenUser) != 0;
    const bool memory = (mode & (kModeOpenMemory | kModeOpenMemoryPoint)) != 0;
    sound->raw = (mode & kModeOpenRaw) != 0;
    if (ex) {
        sound->userData = ex->userData;
        // Raw data and user streams carry no header, so the caller states the format; other sounds
        // take theirs from the decoder further down.
        if (sound->raw || user) {
            sound->channels = ex->numChannels;
            sound->frequency = ex->defaultFrequency;
            sound->rawFormat = ex->format;
            sound->bytesPerSample = ex->format == kFormatPcm8 ? 1 : 2;
        }
    }
    // A format without channels would give frames of zero bytes and could make the down-mix divide
    // by zero.
    if ((sound->raw || user) && (sound->channels < 1 || sound->frequency < 1))
        return kErrInvalidParam;
    std::unique_ptr<PcmFeed> feed;
    if (user) {
        sound->pcmRead = ex ? ex->pcmReadCallback : nullptr;
        sound->userLength = ex ? ex->length : 0;
        // The feed holds a plain pointer to the sound. Moving the unique_ptr into `sounds` later
        // does not move the object, so the pointer stays good.
        feed = std::make_unique<UserFeed>(sound.get());
        // A callback stream has no end to decode up to, so it is always a stream, whatever the
        // caller asked for.
        stream = true;
    } else {
        std::shared_ptr<ByteSource> bytes;
        if (memory) {
            // A block of memory does not tell its own size, so the length in the extra information
            // is required.
            if (!nameOrData || !ex || !ex->length)
                return kErrInvalidParam;
            sound->memory = reinterpret_cast<const uint8_t*>(nameOrData);
            sound->memorySize = ex->length;
            bytes = MemorySource(sound->memory, sound->memorySize);
        } else {
            if (!nameOrData)
                return kErrInvalidParam;
            sound->name = nameOrData;
            Result r = kOk;
            bytes = OpenFileSource(io, nameOrData, &r);
            if (!bytes)
                return r == kOk ? kErrFileNotFound : r;
        }
        feed = sound->raw ? OpenRaw(bytes, sound->channels, sound->frequency, sound->rawFormat) : OpenDecoder(bytes);
        if (!feed)
            return kErrFormat;
        if (!sound->raw) {
            sound->channels = feed->channels;
            sound->frequency = feed->frequency;
            sound->bytesPerSample = 2;
        }
    }
    if (!stream) {
        auto pcm = std::make_shared<std::vector<int16_t>>();
        if (!DecodeAll(*feed, pcm.get()))
            return kErrFormat;
        sound->sample = true;
        sound->frames = feed->frames;
        // Counted only after decoding has worked; two bytes for each 16-bit sample, over all
        // channels.
        g_sampleBytes += static_cast<int64_t>(pcm->size() * 2);
        sound->pcm = std::move(pcm);
        // Memory the caller may free after the call is no longer needed.
        sound->memory = nullptr;
    } else {
        sound->frames = feed->frames;
        // Opened to learn the format, and handed to the first PlaySound with its read position
        // untouched.
        sound->spareFeed = std::move(feed);
    }
    // Stored in frames at the sound's own rate: 500 ms at 48000 Hz become 24000. Without a unit
    // the position counts as frames, and PlaySound checks it against the length.
    if (ex && ex->initialSeekPosition)
        sound->initialSeek = static_cast<uint32_t>(
            ToFrames(ex->initialSeekPosition, ex->initialSeekPosType ? ex->initialSeekPosType : kTimeUnitPcm,
                     sound->frequency, sound->BytesPerFrame()));
    *out = sound.get();
    sounds.push_back(std::move(sound));
    return kOk;
}

// ---- Channels -----------------------------------------------------------------------------------------------------

void AlChannel::Start(bool startPaused) {
    paused = startPaused;
    // OpenAL places only mono buffers in space, so a 3D channel is mixed down to mono. Other feeds
    // with more than one channel play in stereo.
    outChannels = (is3D || oscillator || (feed && feed->channels == 1)) ? 1 : 2;
    // Clears an older error, so that the check below speaks for alGenSources alone.
    alGetError();
    alGenSources(1, &source);
    if (alGetError() != AL_NO_ERROR) {
        source = 0;
        live = false;
        return;
    }
    ALuint buffers[kQueuedBuffers];
    alGenBuffers(kQueuedBuffers, buffers);
    spare.assign(buffers, buffers + kQueuedBuffers);
    // Send 0 goes to the shared reverb from the start, even before a reverb is set: an empty slot
    // adds no sound. Later reverb changes then happen in the slot, and no source has to be
    // touched.
    if (system->efx.ok && system->reverbSlot)
        alSource3i(source, AL_AUXILIARY_SEND_FILTER, static_cast<ALint>(system->reverbSlot), 0, AL_FILTER_NULL);
    // Gain, placement, paths and pitch come before Begin, which may start the source at once; set
    // afterwards, the first moments would play with default values.
    ApplyGain();
    ApplyPlacement();
    ApplyPaths();
    SetFrequency(frequency);
    Begin(cursor);
}

// The whole decoded sample, looped from its first to its last frame without end, watched by no sync point, in the
// source's own channel count: the source can loop one buffer of it.
bool AlChannel::WholeLoopFits() const {
    // Endless means a negative count; a counted loop has to be streamed so that FillOne can count
    // it. A sync point rules the whole loop out because only Reclaim watches for them.
    if (!sound || !sound->pcm || !feed || !Looping() || loopCount >= 0 || !sound->syncs.empty())
        return false;
    const uint64_t frames = feed->frames;
    // The buffer is uploaded as the PCM stands, so channel counts have to agree. A stereo sample
    // played in 3D needs the down-mix and therefore streams.
    return frames > 0 && loopStart == 0 && loopEnd + 1 == frames && feed->channels == outChannels &&
           sound->channels == outChannels && feed->frequency == sound->frequency &&
           sound->pcm->size() == frames * static_cast<uint64_t>(outChannels) &&
           sound->pcm->size() * 2 <= kWholeLoopMaxBytes;
}

// Playback from `frame` (the feed stands there) on a source holding no buffer: the sound's looping buffer when it
// fits, else queued buffers.
void AlChannel::Begin(uint64_t frame) {
    cursor = frame;
    wholeLoop = false;
    if (WholeLoopFits()) {
        if (const ALuint buffer = sound->LoopBuffer()) {
            // Attaching the buffer may fail; the error is checked once after the three calls, and
            // on failure the channel falls back to queued buffers.
            alGetError();
            alSourcei(source, AL_BUFFER, static_cast<ALint>(buffer));
            alSourcei(source, AL_LOOPING, AL_TRUE);
            // A source that has not been started takes the offset and begins there when played.
            // PlayedFrame answers `cursor` until then.
            alSourcei(source, AL_SAMPLE_OFFSET, static_cast<ALint>(frame));
            if (alGetError() == AL_NO_ERROR) {
                wholeLoop = true;
                if (!paused)
                    alSourcePlay(source);
                return;
            }
            // The source has to be empty and not looping again before buffers can be queued:
            // OpenAL does not queue on a source with a static buffer, and a looping source never
            // reports its buffers as played.
            alSourcei(source, AL_LOOPING, AL_FALSE);
            alSourcei(source, AL_BUFFER, 0);
        }
    }
    // Fills until no buffer is free or the feed gives nothing more. A sound shorter than one
    // buffer ends up with a single short one.
    while (!spare.empty() && FillOne()) {
    }
    if (!paused && !queued.empty())
        alSourcePlay(source);
}

// Uploads the sample on first use and afterwards answers the same buffer. 0 means OpenAL refused;
// nothing is kept then, so the next channel tries again.
ALuint AlSound::LoopBuffer() {
    if (!loopBuffer && pcm) {
        alGetError();
        ALuint buffer = 0;
        alGenBuffers(1, &buffer);
        if (alGetError() != AL_NO_ERROR)
            return 0;
        alBufferData(buffer, channels == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16, pcm->data(),
                     static_cast<ALsizei>(pcm->size() * 2), frequency);
        if (alGetError() != AL_NO_ERROR) {
            // The buffer was made but its data was refused, so it is given back here, as
            // loopBuffer does not own it yet.
            alDeleteBuffers(1, &buffer);
            return 0;
        }
        loopBuffer = buffer;
    }
    return loopBuffer;
}

// Gives back everything the channel holds in OpenAL and makes it dead for good. It raises no
// event: the end callback comes only from Service, when a sound plays out, and not from Stop.
void AlChannel::Kill() {
    wholeLoop = false;
    if (source) {
        // The source goes first: OpenAL does not delete buffers that are still attached to a
        // source.
        alSourceStop(source);
        alSourcei(source, AL_BUFFER, 0);
        alDeleteSources(1, &source);
        source = 0;
    }
    for (const Segment& s : queued)
        spare.push_back(s.buffer);
    queued.clear();
    // By now `spare` has all of the channel's own buffers, the queued ones included. The sound's
    // shared loop buffer is never in this list.
    if (!spare.empty())
        alDeleteBuffers(static_cast<ALsizei>(spare.size()), spare.data());
    spare.clear();
    paths.Release(system->efx);
    // The DSPs outlive the channel, so their back pointers have to go, or a later Detach would
    // reach into its list.
    for (AlDsp* d : dsps)
        d->inChannel = nullptr;
    dsps.clear();
    feed.reset();
    // A dead channel stays as an object (calls on it fail) until its system goes: keep it small.
    std::vector<int16_t>().swap(scratch);
    std::vector<int16_t>().swap(converted);
    std::vector<Segment>().swap(queued);
    std::vector<ALuint>().swap(spare);
    live = false;
}

// Decodes up to an eighth of a second from `cursor`, queues it as one buffer and moves the cursor
// on, round the loop if need be. False means nothing was queued: no free buffer, no more data, or
// a source that loops by itself.
bool AlChannel::FillOne() {
    if (wholeLoop || exhausted || spare.empty() || !feed)
        return false;
    // 44100 Hz give 5512 frames; the floor of 64 keeps feeds with very low rates from tiny
    // buffers.
    const size_t chunk = static_cast<size_t>(std::max(SoundFrequency() / 8, 64));
    // The first attempt may find itself at the end and only wrap; the second then reads from
    // loopStart. The limit of two keeps a loop that yields no data from spinning here.
    for (int attempt = 0; attempt < 2; ++attempt) {
        // Loop points bound feeds of known length; an endless feed (user stream, oscillator) just goes on.
        const bool bounded = feed->frames > 0;
        // loopEnd + 1 turns the inclusive end into a limit. Once a counted loop reaches 0,
        // Looping() is false, and the last pass runs on past loopEnd to the end of the data.
        const uint64_t end = Looping() && bounded ? std::min(loopEnd + 1, FeedEnd()) : FeedEnd();
        size_t want = chunk;
        if (end != UINT64_MAX)
            want = static_cast<size_t>(std::min<uint64_t>(chunk, end > cursor ? end - cursor : 0));
        const int in = feed->channels;
        size_t got = 0;
        const int16_t* frames = nullptr;
        if (want > 0) {
            // Frames the feed already holds are uploaded from where they lie; only other feeds go
            // through `scratch`.
            frames = feed->Direct(want, &got);
            if (!frames) {
                if (scratch.size() < want * static_cast<size_t>(in))
                    scratch.resize(want * static_cast<size_t>(in));
                got = feed->Read(scratch.data(), want);
                frames = scratch.data();
            }
        }
        if (got == 0) {
            // The end of the data or of the loop: wrap while the loop count allows, else the data is done.
            if (Looping() && cursor != loopStart && attempt == 0) {
                cursor = loopStart;
                feed->Seek(loopStart);
                if (loopCount > 0)
                    --loopCount;
                continue;
            }
            // Remembered so that later calls do not ask the feed again. Restart clears it, because
            // a new position may have data.
            exhausted = true;
            return false;
        }
        // Down-mix to the source's channels when they differ.
        const int16_t* upload = frames;
        if (in != outChannels) {
            if (converted.size() < got * static_cast<size_t>(outChannels))
                converted.resize(got * static_cast<size_t>(outChannels));
            for (size_t f = 0; f < got; ++f) {
                const int16_t* frame = frames + f * static_cast<size_t>(in);
                if (outChannels == 1) {
                    // Summed as int, since two samples of 30000 already go beyond 16 bits; the
                    // average, as 200 for 100 and 300, fits again.
                    int sum = 0;
                    for (int c = 0; c < in; ++c)
                        sum += frame[c];
                    converted[f] = static_cast<int16_t>(sum / in);
                } else {
                    // A feed with more than two channels plays its first two.
                    converted[2 * f] = frame[0];
                    converted[2 * f + 1] = frame[in > 1 ? 1 : 0];
                }
            }
            upload = converted.data();
        }
        ALuint buffer = spare.back();
        spare.pop_back();
        // OpenAL copies the data in this call, so `scratch` and `converted` can be reused for the
        // next buffer.
        alBufferData(buffer, outChannels == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16, upload,
                     static_cast<ALsizei>(got * static_cast<size_t>(outChannels) * 2), SoundFrequency());
        alSourceQueueBuffers(source, 1, &buffer);
        // In step with alSourceQueueBuffers. Reclaim and PlayedFrame rely on `queued` having the
        // same buffers in the same order as the source.
        queued.push_back({cursor, got, buffer});
        cursor += got;
        // Wraps as soon as the limit is reached, so the next buffer starts at loopStart and the
        // loop has no gap. The count falls when the last part is queued, before it is heard: a
        // count of 2 gives three passes.
        if (Looping() && bounded && cursor >= std::min(loopEnd + 1, FeedEnd())) {
            cursor = loopStart;
            feed->Seek(loopStart);
            if (loopCount > 0)
                --loopCount;
        }
        return true;
    }
    return false;
}

// Takes back the buffers OpenAL has played; sync points inside them become events.
void AlChannel::Reclaim() {
    if (!source)
        return;
    // A buffer counts as processed once it has been played to its end, oldest first, which is why
    // the front of `queued` describes the buffer that comes back.
    ALint processed = 0;
    alGetSourcei(source, AL_BUFFERS_PROCESSED, &processed);
    while (processed-- > 0 && !queued.empty()) {
        ALuint buffer = 0;
        alSourceUnqueueBuffers(source, 1, &buffer);
        const Segment s = queued.front();
        queued.erase(queued.begin());
        spare.push_back(buffer);
        if (sound)
            for (const auto& sync : sound->syncs)
                if (sync->frame >= s.start && sync->frame < s.start + s.frames)
                    system->events.push_back({this, kCallbackSyncPoint, sync.get()});
    }
}

// The channel's share of Update: takes back played buffers, refills them, and either ends the
// channel or gets a source going again that ran dry.
void AlChannel::Service() {
    if (wholeLoop) {
        // A sync point added to the sound since is only seen by streaming.
        if (sound && !sound->syncs.empty())
            Restart(PlayedFrame());
        return;
    }
    Reclaim();
    // Every queued buffer played: the source may have run dry and stopped.
    const bool drained = queued.empty();
    while (!spare.empty() && FillOne()) {
    }
    // Only when the feed is done and the last buffer has been played as well; an exhausted feed
    // alone still leaves sound in the queue.
    if (queued.empty() && exhausted) {
        // Killed before the event is queued, so the callback sees a channel that no longer plays.
        Kill();
        system->events.push_back({this, kCallbackEnd, nullptr});
        return;
    }
    // While a buffer was still waiting the source has not stopped, and OpenAL need not be asked. A
    // paused channel keeps its refilled queue until SetPaused.
    if (!drained || paused)
        return;
    ALint state = 0;
    alGetSourcei(source, AL_SOURCE_STATE, &state);
    if (state != AL_PLAYING && !queued.empty())
        alSourcePlay(source);
}

void AlChannel::Restart(uint64_t frame) {
    // Rewound rather than stopped: a stopped source counts every buffer queued afterwards as played, so a paused
    // channel put elsewhere would give its new buffers back at the next update and report and play from past them.
    alSourceRewind(source);
    if (wholeLoop)
        alSourcei(source, AL_LOOPING, AL_FALSE);
    // Takes every buffer off the source at once, which OpenAL allows only while it is not playing
    // or paused; the rewind above sees to that. After this the segments' buffers are free to fill
    // again.
    alSourcei(source, AL_BUFFER, 0);
    wholeLoop = false;
    for (const Segment& s : queued)
        spare.push_back(s.buffer);
    queued.clear();
    // The feed has to stand at `frame` before Begin, which reads from wherever it is. It moves for
    // a whole loop too, since the channel may later go back to streaming.
    if (feed)
        feed->Seek(frame);
    // Cleared before Begin, or FillOne would refuse to read at the new position.
    exhausted = false;
    Begin(frame);
}

// The frame being heard, counted in the sound and not in time played, so it jumps back when a loop
// wraps.
uint64_t AlChannel::PlayedFrame() {
    if (wholeLoop) {
        // A source not started since it was put somewhere reports no offset: it starts where it was put.
        ALint state = AL_INITIAL, offset = 0;
        alGetSourcei(source, AL_SOURCE_STATE, &state);
        if (state != AL_PLAYING && state != AL_PAUSED)
            return cursor;
        alGetSourcei(source, AL_SAMPLE_OFFSET, &offset);
        const uint64_t frames = feed && feed->frames ? feed->frames : 1;
        return (offset > 0 ? static_cast<uint64_t>(offset) : 0) % frames;
    }
    // OpenAL counts the offset from the first buffer still attached, played ones included. Taking
    // those back first makes the count start at queued.front().
    Reclaim();
    if (queued.empty())
        return exhausted && feed && feed->frames ? feed->frames : cursor;
    ALint offset = 0;
    alGetSourcei(source, AL_SAMPLE_OFFSET, &offset);
    uint64_t left = offset > 0 ? static_cast<uint64_t>(offset) : 0;
    // With segments of 2000 frames from 8000 and 5512 frames from 0, an offset of 2500 leaves 500
    // after the first, so the answer is frame 500 of the new pass.
    for (const Segment& s : queued) {
        if (left < s.frames)
            return s.start + left;
        left -= s.frames;
    }
    return queued.back().start + queued.back().frames;
}

void AlChannel::ApplyGain() {
    if (!source)
        return;
    // The channel's own volume times all groups above it. A negative result becomes 0, since
    // OpenAL refuses negative gains; GetVolume still answers what was set.
    const float chain = group ? group->Chain() : 1.0f;
    const float gain = mute ? 0.0f : std::max(0.0f, volume * chain);
    if (gain != appliedGain) {
        appliedGain = gain;
        alSourcef(source, AL_GAIN, gain);
    }
}

void AlChannel::ApplyPlacement() {
    if (!source)
        return;
    if (is3D) {
        alSourcei(source, AL_SOURCE_RELATIVE, AL_FALSE);
        // z changes sign because OpenAL's axes are right-handed; the listener in
        // Set3DListenerAttributes is turned the same way, and the two have to agree.
        alSource3f(source, AL_POSITION, position.x, position.y, -position.z);
        alSource3f(source, AL_VELOCITY, velocity.x, velocity.y, -velocity.z);
        // Under the clamped inverse model set in Init, the gain is full up to minDistance and
        // falls as minDistance over distance after it: with 1, a source 4 away plays at a quarter.
        // Beyond maxDistance it falls no further.
        alSourcef(source, AL_REFERENCE_DISTANCE, minDistance);
        alSourcef(source, AL_MAX_DISTANCE, maxDistance);
        alSourcef(source, AL_ROLLOFF_FACTOR, 1.0f);
    } else {
        // 2D: at the listener, panned by direction; no distance attenuation.
        alSourcei(source, AL_SOURCE_RELATIVE, AL_TRUE);
        // A point on the unit circle in front of the listener: pan 0 lies straight ahead, 1 fully
        // right, and 0.6 at x 0.6 and z -0.8. The max guards the root against rounding below 0.
        alSource3f(source, AL_POSITION, pan, 0.0f, -std::sqrt(std::max(0.0f, 1.0f - pan * pan)));
        alSourcef(source, AL_ROLLOFF_FACTOR, 0.0f);
    }
}

// Gathers what every DSP over this channel does and hands the sum to SourcePaths. It runs for
// changes of DSPs, groups or occlusion, and starts from neutral gains each time, so a removed DSP
// leaves no trace.
void AlChannel::ApplyPaths() {
    if (!source || !system->efx.ok)
        return;
    PathGains gains;
    std::vector<EffectSend> chain;
    // The channel's own DSPs come first, then its group's, then those of the groups above. That
    // order decides which effects get a send when there are too few.
    for (AlDsp* d : dsps)
        d->AddTo(&gains, &chain);
    int depth = 0;
    for (const AlGroup* g = group; g && depth < 64; g = g->parent, ++depth)
        for (AlDsp* d : g->dsps)
            d->AddTo(&gains, &chain);
    // One is added for the shared reverb's send. With 4 sends, a chain of 4 effects has one too
    // many and its last is left out.
    if (chain.size() + 1 > static_cast<size_t>(system->sends))
        system->LogOnce("audio: a sound has more effects than OpenAL's " + std::to_string(system->sends - 1) +
                        " effect sends; the later ones are not heard\n");
    paths.Apply(system->efx, source, system->sends, 1.0f - occlusion, gains, chain);
}

Result AlChannel::SetPaused(bool p) {
    if (!live)
        return kErrInvalidHandle;
    paused = p;
    if (p) {
        // A paused source keeps its queue and its place, and playing it later goes on from there.
        alSourcePause(source);
    } else {
        // Fills the free buffers before playing, so the source starts with as much ahead of it as
        // the feed can give.
        while (!spare.empty() && FillOne()) {
        }
        if (wholeLoop || !queued.empty())
            alSourcePlay(source);
    }
    return kOk;
}

Result AlChannel::SetChannelGroup(ChannelGroup* g) {
    if (!live)
        return kErrInvalidHandle;
    // Null puts the channel back under the master. Both the volume chain and the chain of DSPs
    // depend on the group, so both are applied again.
    group = g ? static_cast<AlGroup*>(g) : system->master.get();
    ApplyGain();
    ApplyPaths();
    return kOk;
}

Result AlChannel::AddDSP(Dsp* dsp) {
    if (!live)
        return kErrInvalidHandle;
    auto* d = static_cast<AlDsp*>(dsp);
    if (!d)
        return kErrInvalidParam;
    // Taken out of its old place first, as a DSP is in one list at a time. Detach clears both back
    // pointers, so inChannel has to be set after it.
    d->Detach();
    d->inChannel = this;
    dsps.push_back(d);
    // Makes the effect's slot; ApplyPaths can only send to it once it exists.
    d->Attach();
    ApplyPaths();
    return kOk;
}

// ---- Groups and DSPs ----------------------------------------------------------------------------------------------

Result AlGroup::SetVolume(float v) {
    volume = v;
    system->Refresh();
    return kOk;
}

Result AlGroup::AddGroup(ChannelGroup* group) {
    auto* child = static_cast<AlGroup*>(group);
    if (!child || child == this)
        return kErrInvalidParam;
    // Walks from this group up to the master: a child found there would become its own ancestor,
    // and this very loop would then never end.
    for (AlGroup* g = this; g; g = g->parent)
        if (g == child)
            return kErrInvalidParam;  // no cycles
    child->parent = this;
    system->pathsDirty = true;
    // Sets its own volume again only for the refresh: the channels under the moved group now
    // multiply a different chain.
    return SetVolume(volume);
}

Result AlGroup::AddDSP(Dsp* dsp) {
    auto* d = static_cast<AlDsp*>(dsp);
    if (!d)
        return kErrInvalidParam;
    d->Detach();
    d->inGroup = this;
    dsps.push_back(d);
    d->Attach();
    // Any number of channels may lie under the group, so their paths wait for the next update
    // instead of being applied one by one here.
    system->pathsDirty = true;
    return kOk;
}

Result AlGroup::Release() {
    // Copied because erasing the group from `groups` deletes this object, and the system is still
    // needed for the refresh afterwards.
    AlSystem* owner = system;
    AlGroup* master = owner->master.get();
    // Subgroups and channels move to the master, so none is left pointing at the deleted group.
    // The DSPs only lose their place and go on existing.
    for (auto& g : system->groups)
        if (g->parent == this)
            g->parent = master;
    for (auto& c : system->channels)
        if (c->group == this)
            c->group = master;
    for (AlDsp* d : dsps)
        d->inGroup = nullptr;
    dsps.clear();
    owner->pathsDirty = true;
    auto& list = owner->groups;
    for (auto it = list.begin(); it != list.end(); ++it)
        if (it->get() == this) {
            list.erase(it);  // deletes this
            break;
        }
    owner->Refresh();
    return kOk;
}

// ---- DSPs ---------------------------------------------------------------------------------------------------------

Result AlDsp::SetParameter(int index, float value) {
    parameters[index] = value;
    // Done whether or not the DSP is attached, so the form always matches the parameters.
    Reform();
    return kOk;
}

Result AlDsp::SetActive(bool on) {
    active = on;
    // The slot and its effect are kept; AddTo just stops or starts contributing, so switching back
    // on needs no new OpenAL objects.
    system->pathsDirty = true;
    return kOk;
}

Result AlDsp::SetBypass(bool on) {
    bypass = on;
    system->pathsDirty = true;
    return kOk;
}

// The form of the values as they stand: a slot takes the new values at once, the sources' paths at the next update.
void AlDsp::Reform() {
    // Kept to tell changes that concern the sources, the mix gains and shelves, from changes the
    // slot alone takes in.
    const EfxEffect before = form;
    form = MapDspToEfx(type, parameters);
    if (slot && !slot->Load(form)) {
        slot.reset();
        system->pathsDirty = true;
    }
    // A ramp moving an effect's own values leaves the sources' paths as they are.
    if (form.dry != before.dry || form.wet != before.wet || form.gainHF != before.gainHF ||
        form.gainLF != before.gainLF)
        system->pathsDirty = true;
}

// Added somewhere: an effect gets its slot; a DSP that will not be heard says so once for its type.
void AlDsp::Attach() {
    if (type == kDspOscillator)
        return;  // it plays on a channel of its own
    Reform();
    // A filter needs no slot because it acts through the gains on the paths; kNone stands for a
    // DSP without an EFX form.
    const bool effect = form.type != EfxType::kNone && form.type != EfxType::kFilter;
    if (effect && !slot && system->efx.ok) {
        slot = std::make_unique<EffectSlot>(system->efx);
        if (!slot->Load(form))
            slot.reset();
    }
    // A filter needs only EFX itself, an effect needs a slot that loaded. The log is kept by type,
    // so many DSPs of one kind produce one line.
    const bool heard = form.type == EfxType::kFilter ? system->efx.ok : effect && slot;
    if (!heard && system->loggedTypes.insert(type).second)
        Log("audio: DSP type %d (EFX %s) passes sound unchanged\n", type, EfxTypeName(form.type));
}

// Removes the DSP from the list that holds it but leaves the sources' paths alone; Remove and
// Release apply them right after.
void AlDsp::Detach() {
    auto drop = [this](std::vector<AlDsp*>& list) {
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
    };
    if (inGroup)
        drop(inGroup->dsps);
    if (inChannel)
        drop(inChannel->dsps);
    inGroup = nullptr;
    inChannel = nullptr;
}

Result AlDsp::Remove() {
    Detach();
    system->ApplyAllPaths();
    return kOk;
}

// Filters multiply, so two with gainHF 0.5 give 0.25, and the result applies to every path. An
// effect lowers the dry gain and adds a send. An inactive or bypassed DSP changes nothing.
void AlDsp::AddTo(PathGains* gains, std::vector<EffectSend>* chain) const {
    if (!active || bypass)
        return;
    if (form.type == EfxType::kFilter) {
        gains->gainHF *= form.gainHF;
        gains->gainLF *= form.gainLF;
    } else if (slot) {
        gains->dry *= form.dry;
        chain->push_back({slot->Slot(), form.wet});
    }
}

Result AlDsp::Release() {
    // No source may send to its slot when the slot goes.
    Detach();
    // Applied now rather than at the next update: the slot is deleted in the following statement,
    // and OpenAL does not delete a slot that a source still sends to.
    system->ApplyAllPaths();
    slot.reset();
    // An oscillator channel's feed reads this object at every refill, so the channel has to die
    // before the object does. Dead channels only lose their pointer.
    for (auto& c : system->channels)
        if (c->oscillator == this) {
            if (c->live)
                c->Kill();
            c->oscillator = nullptr;
        }
    auto& list = system->dsps;
    for (auto it = list.begin(); it != list.end(); ++it)
        if (it->get() == this) {
            list.erase(it);
            break;
        }
    return kOk;
}

// ---- System -------------------------------------------------------------------------------------------------------

template <typename T>
void LoadProc(T* out, const char* name) {
    *out = reinterpret_cast<T>(alGetProcAddress(name));
}

Result AlSystem::Init(int, uint32_t, void*) {
    // CreateSystem hands out a system even when no device could be opened; the failure shows here.
    if (!device)
        return kErrNoDriver;
    if (context)
        return kOk;
    std::vector<ALCint> attributes;
    if (loopback) {
        // A loopback device has no format of its own, so the context is asked for 16-bit stereo at
        // the chosen rate, which is what RenderLoopback delivers.
        attributes = {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT,
                      ALC_SHORT_SOFT,           ALC_FREQUENCY,   loopbackFrequency};
    }
    // The closing 0 ends the attribute list, so anything new has to go in before it.
    attributes.insert(attributes.end(), {ALC_HRTF_SOFT, ALC_FALSE, ALC_OUTPUT_LIMITER_SOFT, ALC_FALSE,
                                         ALC_MAX_AUXILIARY_SENDS, kWantedSends, 0});
    context = alcCreateContext(device, attributes.data());
    if (!context || !alcMakeContextCurrent(context)) {
        Log("audio: OpenAL context could not be created\n");
        if (context)
            alcDestroyContext(context);
        context = nullptr;
        return kErrNoDriver;
    }
    // Distances fade as reference over distance and are clamped between the reference and maximum
    // distances that ApplyPlacement sets on each source.
    alDistanceModel(AL_INVERSE_DISTANCE_CLAMPED);
    if (alIsExtensionPresent("AL_SOFT_deferred_updates")) {
        LoadProc(&deferUpdates, "alDeferUpdatesSOFT");
        LoadProc(&processUpdates, "alProcessUpdatesSOFT");
        // Both calls are needed: Update lets the held changes through with one and starts holding
        // again with the other.
        deferred = deferUpdates && processUpdates;
    }
    efx = LoadEfx(device);
    if (efx.ok) {
        ALCint granted = 0;
        // The device may grant fewer sends than were asked for. The result stays between 1 and
        // kWantedSends; at 1 only the shared reverb's is left and effects in a chain have no send.
        alcGetIntegerv(device, ALC_MAX_AUXILIARY_SENDS, 1, &granted);
        sends = std::clamp(granted, 1, kWantedSends);
        alGetError();
        efx.genSlots(1, &reverbSlot);
        efx.genEffects(1, &reverbEffect);
        efx.effecti(reverbEffect, AL_EFFECT_TYPE, AL_EFFECT_EAXREVERB);
        // If the reverb's objects cannot be made, EFX counts as absent for the whole system, so
        // filters and effects stay off too.
        if (alGetError() != AL_NO_ERROR) {
            reverbSlot = reverbEffect = 0;
            efx.ok = false;
        }
    }
    master = std::make_unique<AlGroup>();
    master->system = this;
    return kOk;
}

Result AlSystem::SetReverbProperties(const ReverbProperties* p) {
    if (!context || !p)
        return kErrInvalidParam;
    if (!efx.ok || !reverbSlot)
        return kErrUnsupported;
    // A negative environment switches the reverb off by emptying the slot. The sources stay
    // connected to it, so setting a reverb later needs no change to them.
    if (p->environment < 0) {
        efx.sloti(reverbSlot, AL_EFFECTSLOT_EFFECT, AL_EFFECT_NULL);
        return kOk;
    }
    LoadEaxReverb(efx, reverbEffect, p->eax);
    // The slot keeps a copy of the effect as it was when loaded, so new values are heard only
    // after loading it again.
    efx.sloti(reverbSlot, AL_EFFECTSLOT_EFFECT, static_cast<ALint>(reverbEffect));
    return kOk;
}

// Takes everything down in order of dependence and may be called repeatedly. The device stays
// open, so Init can make a new context afterwards.
Result AlSystem::Close() {
    // First of all, while sounds, groups and DSPs still exist: Kill clears the DSPs' back pointers
    // and frees the sources that hold loop buffers and send to slots.
    for (auto& c : channels)
        if (c->live)
            c->Kill();
    channels.clear();
    for (auto& s : sounds)
        if (s->pcm)
            g_sampleBytes -= static_cast<int64_t>(s->pcm->size() * 2);
    // Deletes the shared loop buffers, which needs the context to be current still.
    sounds.clear();
    groups.clear();
    // Each DSP's slot is deleted through the entry points in `efx`, to which it holds a reference,
    // so the DSPs have to go before `efx` is reset below.
    dsps.clear();
    master.reset();
    events.clear();
    if (context) {
        if (efx.ok) {
            if (reverbSlot)
                efx.deleteSlots(1, &reverbSlot);
            if (reverbEffect)
                efx.deleteEffects(1, &reverbEffect);
        }
        reverbSlot = reverbEffect = 0;
        efx = Efx{};
        // A context has to be released from being current before it is destroyed.
        alcMakeContextCurrent(nullptr);
        alcDestroyContext(context);
        context = nullptr;
    }
    return kOk;
}

}  // namespace

Result CreateSystem(System** out) {
    if (!out)
        return kErrInvalidParam;
    // The earlier system is deleted here along with all its sounds and channels, so pointers to
    // them end with this call.
    if (g_system)
        g_system->Release();  // one system at a time
    auto* system = new AlSystem;
    if (g_loopbackFrequency > 0) {
        auto open =
            reinterpret_cast<LPALCLOOPBACKOPENDEVICESOFT>(alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
        system->render = reinterpret_cast<LPALCRENDERSAMPLESSOFT>(alcGetProcAddress(nullptr, "alcRenderSamplesSOFT"));
        // Needs both loopback entry points; without them there is no device, and Init answers
        // kErrNoDriver.
        system->device = open && system->render ? open(nullptr) : nullptr;
        system->loopback = true;
        system->loopbackFrequency = g_loopbackFrequency;
    } else {
        system->device = alcOpenDevice(nullptr);
    }
    if (!system->device)
        Log("audio: no OpenAL device\n");
    // Set even without a device, so the next CreateSystem still finds this system and releases it.
    g_system = system;
    *out = system;
    return kOk;
}

Result MemoryGetStats(int* current, int* maximum) {
    // The total is kept in 64 bits and cut to the largest int for the caller.
    if (current)
        *current = static_cast<int>(std::min<int64_t>(g_sampleBytes, INT32_MAX));
    if (maximum)
        *maximum = 0;
    return kOk;
}

// Takes effect at the next CreateSystem; a system that exists keeps its device. 0 or less goes
// back to the real output.
void UseLoopback(int frequency) {
    g_loopbackFrequency = frequency > 0 ? frequency : 0;
}

// Mixes the next `frames` frames into `out`, which needs room for two samples per frame: 1024
// frames take 2048. It works only after Init, and false leaves `out` untouched.
bool RenderLoopback(int16_t* out, int frames) {
    if (!g_system || !g_system->loopback || !g_system->context || !g_system->render || frames <= 0)
        return false;
    g_system->render(g_system->device, out, frames);
    return true;
}

}  // namespace audio::openal
