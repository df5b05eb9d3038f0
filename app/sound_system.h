// The application's sound system: the sound manager and the sound output layer behind the calls the shell makes
// (start-up, the game's sound callbacks, the channel groups it drives, the listener, the frame update, shutdown) and
// behind the SoundSystem interface of the sound switches. Main thread only; every call is harmless while the sound
// system is not started.
#pragma once

#include <cstdint>

#include "app/sound_switches.h"

struct SoundLibrary;
struct VFDIR;

// The sound callbacks of the character and world sound code, installed by the start-up after the manager started.
// A null member leaves that callback uninstalled.
struct SoundGameCallbacks {
    // (context value, owner, variable name, out value) -> 0 integer, 1 text (out holds a const char*), 2 float (out
    // holds the float's bits), 3 not ready.
    int (*variableProvider)(void* context, void* owner, const char* name, intptr_t* value) = nullptr;
    // (listener, point, listener inside an interior) -> 0 clear, else occluded; bit 0: fully blocked.
    int (*occlusionProvider)(const float* listener, const float* point, int insideInterior) = nullptr;
    // A program's facial-animation request: (program instance id, provider, owner, first text, second text).
    void (*faceAnimation)(uint32_t instance, intptr_t provider, void* owner, const char* first,
                          const char* second) = nullptr;
    // A number fixed per provider and owner for the owner-weighted jumps of sound programs.
    uint32_t (*ownerRandom)(intptr_t provider, void* owner) = nullptr;
};

// The channel groups the shell creates by name, in the order of the application's group record.
enum AppSoundGroup : int { kAppGroupSfx, kAppGroupMusic, kAppGroupAmbient, kAppGroupSpeech, kAppGroupUI };
inline constexpr const char* kAppSoundGroupNames[] = {"SFX", "Music", "Ambient", "Speech", "UI"};

class AppSoundSystem final : public SoundSystem {
public:
    // Starts the sound manager over the mounted data archive (which must stay mounted until Shutdown). On failure
    // the error text and a line end are written to logPath (the file created anew; null: nothing written) and false
    // comes back; the program goes on without sound definitions (and, when the output layer failed, without sound).
    bool Start(VFDIR* dataDir, const char* logPath);
    // The definition table that start-up returned (null after a failure).
    SoundLibrary* Library() const;
    void InstallCallbacks(const SoundGameCallbacks& callbacks);
    // The channel group of the effects file with that name: its index, or -1 when there is none.
    int CreateGroup(const char* name);
    // volume 0..1; nothing for an index that holds no group.
    void SetGroupVolume(int index, float volume);
    void SetListener(const double* position, const float* velocity, const float* forward, const float* up);
    // The per-frame update (frame time in seconds); ends with the output layer's update.
    void Update(float frameSeconds);
    // Stops and frees everything. Safe when not started.
    void Shutdown();
    // A plain sound file in 2D on a channel group (the ambience loops, the lobby music); 0 when nothing plays.
    SoundHandle PlaySoundFile(const char* fileName, int group, int loop, int volume);
    // Starts a sound program by name without position; its instance id, 0 when unknown or refused.
    uint32_t PlayProgram(const char* name, float volumeFactor);
    bool IsValidSoundProgram(SoundHandle program);  // a program instance id
    void StopSoundProgram(SoundHandle program);
    bool IsSoundPlaying(SoundHandle sound);

    // SoundSystem
    int ChannelGroupCount() override;  // -1 while no channel-group list exists
    bool SetChannelGroupVolume(int index, float volume) override;
    void StopSound(SoundHandle sound) override;
    bool IsValidSound(SoundHandle sound) override;
    void SetSoundVolume(SoundHandle sound, int volume) override;
    void StopAll() override;

private:
    SoundLibrary* library_ = nullptr;
    bool started_ = false;
};

// The program's one sound system.
AppSoundSystem& AppSound();
