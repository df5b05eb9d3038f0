// Sound switches: the ambience, speech and interface-sound categories, their channel-group volumes, the ambience
// loop volumes and stopping every sound (a character's speech stops through its face controls,
// game/entities/face_controls.h).
#pragma once

#include <cstdint>

#include "sound/sound_handle.h"

// Bits of the sound option word (the settings' word A), named after their "Settings\Sound.ini" keys.
enum : uint32_t {
    kSoundOptionMusic = 0x1,
    kSoundOptionSound = 0x2,
    kSoundOptionAmbiance = 0x4,
    kSoundOptionSpeech = 0x8000,
    kSoundOptionUISounds = 0x10000,
};

// The calls these switches make on the sound system. Main thread only.
class SoundSystem {
public:
    virtual ~SoundSystem() = default;
    // Entries of the sound system's channel-group list; -1 while the list does not exist.
    virtual int ChannelGroupCount() = 0;
    // Sets the volume (0..1) of entry index; false when the entry holds no group.
    virtual bool SetChannelGroupVolume(int index, float volume) = 0;
    virtual void StopSound(SoundHandle sound) = 0;
    virtual bool IsValidSound(SoundHandle sound) = 0;
    // volume 0..255
    virtual void SetSoundVolume(SoundHandle sound, int volume) = 0;
    // Stops every sound the system plays.
    virtual void StopAll() = 0;
};

// The three ambience loops that the frame tick cross-fades.
struct AmbientLoops {
    SoundHandle loop[3] = {};  // current, incoming, third
    int32_t currentAmbienceId = 0;
    uint8_t crossFading = 0;
    int32_t baseVolume[2] = {255, 255};          // current and incoming loop, 0..255
    int32_t appliedVolume[3] = {255, 255, 255};  // -1: none applied
};

// Where the switches find the state they change; the application fills it at start-up. Null pointers and
// negative group indices make the matching step do nothing.
struct SoundSwitchState {
    uint32_t* soundOptions = nullptr;  // the settings' word A
    int ambienceGroup = -1;            // channel-group indices of the categories
    int speechGroup = -1;
    int uiGroup = -1;
    AmbientLoops* loops = nullptr;
    SoundHandle* music = nullptr;            // the playing music track
    uint8_t* musicPlaying = nullptr;         // the application's music-playing byte
    void (*refreshMovieVolume)() = nullptr;  // refreshes the application's movie-sound volume byte
};

void SetSoundSwitchState(const SoundSwitchState& state);
// The sound system, or null while there is none (every call then only updates the switches).
void SetSoundSystem(SoundSystem* system);

void ToggleAmbiance();
void ToggleSpeech();
void ToggleUISounds();
// level 0..100; the category's group gets level / 100 while its switch is on, else 0.
void SetAmbianceVolume(int level);
void SetSpeechVolume(int level);
void SetUIVolume(int level);
void UpdateAmbientLoopVolumes(float current, float incoming, float third);
void StopAllSounds();
