// Received voices: each talker's Opus frames decoded into a queue that a raw PCM stream of the audio system pulls.
#include <opus/opus.h>
#include <algorithm>

#include "platform/os/time_source.h"
#include "platform/voice/service/service_local.h"

namespace voice::service {

namespace {

// Turns talkers' Opus packets into sound placed in the 3D world. Receive finds or makes the
// Speaker of a URI, decodes into its queue and, if it has no sound yet, starts a looping stream
// whose callback, PullPcm, drains that queue through Read. Each Speaker's mutex guards its queue,
// so the callback may run on another thread than Receive; the table of speakers has no lock. A
// sound keeps a raw pointer to its Speaker, so the sound must be released before the Speaker is
// destroyed.
constexpr size_t kMaxQueuedSamples = wire::kSampleRate;             // one second per talker
constexpr int kMaxDecodedSamples = wire::kSampleRate * 120 / 1000;  // the longest Opus packet, 120 ms
constexpr double kSpeakerIdleSeconds = 2.0;  // a full table gives a talker's place away after this much silence

audio::Result PullPcm(audio::Sound* sound, void* data, uint32_t bytes) {
    void* user = nullptr;
    // With no speaker behind the sound the buffer is zeroed, since whatever bytes it held would
    // otherwise be played.
    if (!sound || sound->GetUserData(&user) != audio::kOk || !user) {
        std::fill_n(static_cast<uint8_t*>(data), bytes, uint8_t{0});
        return audio::kOk;
    }
    // Samples are 16-bit mono, so 1920 bytes ask for 960 samples.
    static_cast<Speaker*>(user)->Read(static_cast<int16_t*>(data), bytes / 2);
    return audio::kOk;
}

}  // namespace

Speaker::Speaker() {
    int error = 0;
    decoder_ = opus_decoder_create(wire::kSampleRate, 1, &error);
    // A failed creation does not stop the constructor; Decode then refuses every packet because
    // decoder_ is null.
    if (error != OPUS_OK)
        decoder_ = nullptr;
}

Speaker::~Speaker() {
    if (decoder_)
        opus_decoder_destroy(decoder_);
}

bool Speaker::Decode(const uint8_t* packet, size_t size) {
    // opus_decode takes a null packet as a lost one and would make up sound for it, so null is
    // refused here. The size limit also keeps the cast to opus_int32 in range.
    if (!decoder_ || !packet || size == 0 || size > wire::kMaxOpusBytes)
        return false;
    int16_t pcm[kMaxDecodedSamples];
    // Decoding runs before the lock is taken, so a pull waits only for the queue to be updated.
    // The decoder's own state is therefore unguarded, and packets of one speaker must be decoded
    // one at a time.
    const int got = opus_decode(decoder_, packet, static_cast<opus_int32>(size), pcm, kMaxDecodedSamples, 0);
    if (got <= 0)
        return false;
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.insert(queue_.end(), pcm, pcm + got);
    // A talker that runs ahead of playback loses its oldest samples, not its newest.
    if (queue_.size() > kMaxQueuedSamples)
        queue_.erase(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(queue_.size() - kMaxQueuedSamples));
    return true;
}

void Speaker::Read(int16_t* out, size_t count) {
    std::lock_guard<std::mutex> lock(mutex_);
    // A short queue is padded with silence: with 400 samples queued and 960 asked for, 400 are
    // copied and 560 are zeros.
    const size_t n = std::min(count, queue_.size());
    std::copy_n(queue_.begin(), n, out);
    queue_.erase(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(n));
    std::fill(out + n, out + count, int16_t{0});
}

size_t Speaker::Queued() {
    std::lock_guard<std::mutex> lock(mutex_);
    return queue_.size();
}

Playback::Playback(audio::System* system) : system_(system) {}

Playback::~Playback() {
    Clear();
    if (own_ && system_)
        system_->Release();
}

// Makes a system only when none was given and one is first needed. After a failure system_ stays
// null, so the next packet tries again; own_ marks a system that the destructor must release.
audio::System* Playback::System() {
    if (!system_) {
        audio::System* made = nullptr;
        if (audio::System_Create(&made) != audio::kOk || !made)
            return nullptr;
        if (made->Init(kMaxSpeakers, 0, nullptr) != audio::kOk) {
            made->Release();
            return nullptr;
        }
        system_ = made;
        own_ = true;
    }
    return system_;
}

// Both pointers are cleared, so SetVolume skips this speaker and a later packet can make a new
// sound for it.
void Playback::Release(Speaker& speaker) {
    if (speaker.sound)
        speaker.sound->Release();  // stops its channel too
    speaker.sound = nullptr;
    speaker.channel = nullptr;
}

// False means the packet was not used, because the table is full or it did not decode. Once
// decoded it counts as received, even if no sound could be started.
bool Playback::Receive(const std::string& speakerUri, float x, float y, float z, const uint8_t* opus, size_t size) {
    const double now = os::MonotonicSeconds();
    auto it = speakers_.find(speakerUri);
    if (it == speakers_.end()) {
        if (speakers_.size() >= kMaxSpeakers) {
            auto oldest = std::min_element(speakers_.begin(), speakers_.end(), [](const auto& a, const auto& b) {
                return a.second->lastHeard < b.second->lastHeard;
            });
            // With a full table, a newcomer is turned away if the longest-silent talker was heard
            // 1.5 s ago, and takes that place if it was 2.5 s ago.
            if (now - oldest->second->lastHeard < kSpeakerIdleSeconds)
                return false;
            Release(*oldest->second);
            speakers_.erase(oldest);
        }
        it = speakers_.emplace(speakerUri, std::make_unique<Speaker>()).first;
    }
    Speaker& speaker = *it->second;
    if (!speaker.Decode(opus, size))
        return false;
    speaker.lastHeard = now;
    audio::System* system = System();
    if (!system)
        return true;
    if (!speaker.sound) {
        audio::CreateSoundExInfo ex{};
        ex.cbsize = 112;
        ex.numChannels = 1;
        ex.defaultFrequency = wire::kSampleRate;
        ex.format = audio::kFormatPcm16;
        ex.length = wire::kFrameSamples * 2;  // one frame per pull
        ex.pcmReadCallback = PullPcm;
        // The table holds speakers by unique_ptr, so this address stays the same while other
        // entries come and go.
        ex.userData = &speaker;
        const uint32_t mode = audio::kModeOpenUser | audio::kModeOpenRaw | audio::kModeCreateStream |
                              audio::kModeLoopNormal | audio::kMode3D | audio::kModeSoftware;
        if (system->CreateSound(nullptr, mode, &ex, &speaker.sound) != audio::kOk) {
            // Left null so that the next packet tries to create the sound again; the decoded
            // samples wait in the queue.
            speaker.sound = nullptr;
            return true;
        }
        // Started paused, so the volume is in place before anything is heard.
        if (system->PlaySound(-1, speaker.sound, true, &speaker.channel) != audio::kOk) {
            Release(speaker);
            return true;
        }
        speaker.channel->SetVolume(volume_);
        speaker.channel->SetPaused(false);
    }
    // The service's axes are (x, -z, y) of the world in metres; the audio system's are (x, z, y).
    const audio::Vector position{x, -y, z};
    const audio::Vector still{0, 0, 0};
    speaker.channel->Set3DAttributes(&position, &still);
    return true;
}

// Level 50 is full volume: 25 gives 0.5, and levels from 50 to 100 all give 1.0. The value is kept
// for channels started later.
void Playback::SetVolume(int level) {
    volume_ = std::clamp(level / 50.0f, 0.0f, 1.0f);
    for (auto& [uri, speaker] : speakers_)
        if (speaker->channel)
            speaker->channel->SetVolume(volume_);
}

void Playback::Clear() {
    for (auto& [uri, speaker] : speakers_)
        Release(*speaker);
    speakers_.clear();
}

// Only a system made here is updated; one passed in is left to its owner.
void Playback::Update() {
    if (own_ && system_)
        system_->Update();
}

// The pointer is borrowed and ends with Clear or when the talker's place is given away.
Speaker* Playback::Find(const std::string& speakerUri) {
    auto it = speakers_.find(speakerUri);
    return it == speakers_.end() ? nullptr : it->second.get();
}

}  // namespace voice::service
