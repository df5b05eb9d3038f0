// Sound switches, category volumes, ambience loop volumes and stopping sounds.
#include "app/sound_switches.h"

namespace {

// Applies the sound options to the running sound system. The state is a record of pointers into
// data owned elsewhere, so a toggle changes the caller's option word directly. Toggling speech or
// interface sounds flips a bit and nothing more; the group's volume follows at the next matching
// Set...Volume call. Without a sound system the switches, handles and cached volumes are still
// updated.
SoundSwitchState g_state;
SoundSystem* g_sound = nullptr;

// One family of volume setters: they differ in the switch bit, the group and whether the movie volume is
// refreshed first.
struct VolumeSetter {
    uint32_t bit;
    // A pointer to member, resolved against g_state at each call, so a group index changed by
    // SetSoundSwitchState takes effect at once.
    int SoundSwitchState::*group;
    bool refreshMovieFirst;
};
constexpr VolumeSetter kAmbianceVolume{kSoundOptionAmbiance, &SoundSwitchState::ambienceGroup, true};
constexpr VolumeSetter kSpeechVolume{kSoundOptionSpeech, &SoundSwitchState::speechGroup, false};
constexpr VolumeSetter kUIVolume{kSoundOptionUISounds, &SoundSwitchState::uiGroup, false};

void SetCategoryVolume(const VolumeSetter& setter, int level) {
    if (setter.refreshMovieFirst && g_state.refreshMovieVolume)
        g_state.refreshMovieVolume();
    bool on = g_state.soundOptions && (*g_state.soundOptions & setter.bit);
    // Level 80 gives 0.8 with the switch on and 0 with it off. The level is not clamped here.
    float volume = on ? float(level * 0.01) : 0.0f;
    int index = g_state.*setter.group;
    if (!g_sound)
        return;
    int count = g_sound->ChannelGroupCount();
    // A missing group list reports a count of -1, which makes this test fail for index 0 as well.
    if (index >= 0 && index < count)
        g_sound->SetChannelGroupVolume(index, volume);
}

void Flip(uint32_t bit) {
    if (g_state.soundOptions)
        *g_state.soundOptions ^= bit;
}

// Handles are zeroed even without a sound system, so no stale handle stays in the record.
void StopLoops(AmbientLoops* loops) {
    for (SoundHandle& loop : loops->loop) {
        if (g_sound && loop)
            g_sound->StopSound(loop);
        loop = 0;
    }
}

}  // namespace

// The record is copied but its pointers are not followed, so what they point to must outlive its
// use here.
void SetSoundSwitchState(const SoundSwitchState& state) {
    g_state = state;
}

void SetSoundSystem(SoundSystem* system) {
    g_sound = system;
}

void ToggleAmbiance() {
    Flip(kSoundOptionAmbiance);
    AmbientLoops* loops = g_state.loops;
    if (!loops)
        return;
    loops->currentAmbienceId = 0;
    // Read after the flip, so this is the new setting.
    bool on = g_state.soundOptions && (*g_state.soundOptions & kSoundOptionAmbiance);
    if (on) {
        // Forgotten, not stopped: the frame tick starts the area's loop anew instead of resuming a stopped one.
        for (SoundHandle& loop : loops->loop)
            loop = 0;
        loops->crossFading = 0;
    } else {
        StopLoops(loops);
        // -1 lies outside 0..255, so the next volume update differs from the cache and is applied.
        for (int32_t& applied : loops->appliedVolume)
            applied = -1;
    }
}

void ToggleSpeech() {
    Flip(kSoundOptionSpeech);
}

void ToggleUISounds() {
    Flip(kSoundOptionUISounds);
}

void SetAmbianceVolume(int level) {
    SetCategoryVolume(kAmbianceVolume, level);
}

void SetSpeechVolume(int level) {
    SetCategoryVolume(kSpeechVolume, level);
}

void SetUIVolume(int level) {
    SetCategoryVolume(kUIVolume, level);
}

void UpdateAmbientLoopVolumes(float current, float incoming, float third) {
    AmbientLoops* loops = g_state.loops;
    if (!loops)
        return;
    // The conversion truncates: a base of 255 at factor 0.5 gives 127. The third loop has no
    // stored base and scales from 160, so 0.5 gives 80.
    const int32_t volumes[3] = {
        int32_t(float(loops->baseVolume[0]) * current),
        int32_t(float(loops->baseVolume[1]) * incoming),
        int32_t(third * 160.0f),
    };
    for (int i = 0; i < 3; ++i) {
        if (volumes[i] == loops->appliedVolume[i])
            continue;
        // The cache follows the wanted volume even while the loop is not playing.
        loops->appliedVolume[i] = volumes[i];
        if (g_sound && loops->loop[i] && g_sound->IsValidSound(loops->loop[i]))
            g_sound->SetSoundVolume(loops->loop[i], volumes[i]);
    }
}

// The known handles are stopped and cleared first, because StopAll does not reset the copies kept
// in the state record.
void StopAllSounds() {
    if (g_state.music && *g_state.music) {
        if (g_sound)
            g_sound->StopSound(*g_state.music);
        *g_state.music = 0;
    }
    if (g_state.musicPlaying)
        *g_state.musicPlaying = 0;
    if (g_state.loops) {
        StopLoops(g_state.loops);
        g_state.loops->currentAmbienceId = 0;
    }
    if (g_sound)
        g_sound->StopAll();
}
