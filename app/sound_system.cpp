// The application's sound system over the sound manager and the sound output layer.
#include "app/sound_system.h"

#include <cstdio>
#include <string>

#include "core/list.h"
#include "core/log.h"
#include "platform/os/path.h"
#include "sound/sound.h"
#include "sound/sound_defs.h"
#include "sound/sound_mgr.h"
#include "sound/sound_program.h"

namespace {

// Forwards the shell's sound calls to the sound manager and the output layer, and serves the sound
// switches through the SoundSystem interface. Start keeps the definition table that Library
// returns, and Shutdown drops it. A group index found by CreateGroup is what the volume calls and
// PlaySoundFile take. When Start gets no definition table, this function replaces the log file
// with the error text; a null path skips it, and a file that cannot be opened is reported in the
// general log.
void WriteSoundLog(const char* logPath, const char* text) {
    if (!logPath)
        return;
    const std::string path = os::ResolvePath(logPath);
    if (FILE* f = std::fopen(path.c_str(), "w")) {
        std::fprintf(f, "%s\n", text);
        std::fclose(f);
    } else {
        LogPrintf(1, "Sound: cannot write %s\n", logPath);
    }
}

}  // namespace

AppSoundSystem& AppSound() {
    // Constructed at the first call, so it does not depend on the initialization order of other
    // globals.
    static AppSoundSystem system;
    return system;
}

bool AppSoundSystem::Start(VFDIR* dataDir, const char* logPath) {
    // Starts empty, so the log call gets a terminated string even if no message is filled in.
    char error[512] = "";
    library_ = SoundMgr::Init(error, sizeof error, dataDir);
    // Asked separately from the table, because the manager can be running although no definitions
    // were loaded.
    started_ = SoundMgr::IsStarted();
    if (!library_) {
        WriteSoundLog(logPath, error);
        return false;
    }
    return true;
}

SoundLibrary* AppSoundSystem::Library() const {
    return library_;
}

// A null member is skipped, not passed on, so a callback installed earlier stays in place.
void AppSoundSystem::InstallCallbacks(const SoundGameCallbacks& callbacks) {
    if (callbacks.variableProvider)
        SoundMgr::SetVariableProvider(callbacks.variableProvider);
    if (callbacks.occlusionProvider)
        SoundMgr::SetOcclusionProvider(callbacks.occlusionProvider);
    if (callbacks.faceAnimation)
        SoundMgr::SetFaceAnimationCallback(callbacks.faceAnimation);
    if (callbacks.ownerRandom)
        SoundMgr::SetOwnerRandomCallback(callbacks.ownerRandom);
}

int AppSoundSystem::CreateGroup(const char* name) {
    // Nothing is created: the name is looked up among the existing groups.
    return Sound_FindGroup(name);
}

void AppSoundSystem::SetGroupVolume(int index, float volume) {
    SetChannelGroupVolume(index, volume);
}

void AppSoundSystem::SetListener(const double* position, const float* velocity, const float* forward, const float* up) {
    SoundMgr::SetListener(position, velocity, forward, up);
}

void AppSoundSystem::Update(float frameSeconds) {
    SoundMgr::Update(frameSeconds);
}

void AppSoundSystem::Shutdown() {
    SoundMgr::Shutdown();
    // Cleared after the manager has shut down, so Library does not return a table that is gone.
    library_ = nullptr;
    started_ = false;
}

SoundHandle AppSoundSystem::PlaySoundFile(const char* fileName, int group, int loop, int volume) {
    return SoundMgr::PlaySoundFile(fileName, group, loop, volume, 0);
}

uint32_t AppSoundSystem::PlayProgram(const char* name, float volumeFactor) {
    return SoundMgr::PlaySoundByName(name, volumeFactor);
}

bool AppSoundSystem::IsSoundPlaying(SoundHandle sound) {
    return SoundMgr::IsSoundPlaying(sound);
}

int AppSoundSystem::ChannelGroupCount() {
    // -1 keeps a missing list apart from an empty one, and SetCategoryVolume relies on it to
    // reject each index.
    return Sound_GetGroupList() ? Sound_GetGroupCount() : -1;
}

bool AppSoundSystem::SetChannelGroupVolume(int index, float volume) {
    if (!Sound_GetGroupRecord(index))  // Sound_GetGroup answers the master group for other indices
        return false;
    // Reached with an existing group record, so a wrong index cannot change the master group.
    Sound_SetGroupVolumeFloat(index, volume);
    return true;
}

void AppSoundSystem::StopSound(SoundHandle sound) {
    SoundMgr::StopSound(sound);
}

bool AppSoundSystem::IsValidSound(SoundHandle sound) {
    return SoundMgr::IsValidSound(sound);
}

void AppSoundSystem::SetSoundVolume(SoundHandle sound, int volume) {
    Sound_SetVolume(sound, volume);
}

void AppSoundSystem::StopAll() {
    SoundMgr::StopAll();
}

bool AppSoundSystem::IsValidSoundProgram(SoundHandle program) {
    // Program instance ids are checked and stopped through the instance calls, not through
    // IsValidSound and StopSound.
    return SoundMgr::IsInstanceRunning(program);
}

void AppSoundSystem::StopSoundProgram(SoundHandle program) {
    SoundMgr::StopInstance(program);
}
