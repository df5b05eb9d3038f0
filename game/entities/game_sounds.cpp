// The game's sound entry points: interface sounds, positioned sounds, speech lines, combat sounds, music and
// looped group sounds.
#include "game/entities/game_sounds.h"

#include "game/entities/actor.h"
#include "game/entities/entity_links.h"
#include "sound/sound_program.h"

namespace {

// Game states in which interface sounds play: the lobby and the world.
constexpr uint8_t kStateLobby = 0;
constexpr uint8_t kStateInWorld = 11;

uint32_t SoundOptions() {
    return EntityShell().optionFlags ? EntityShell().optionFlags() : 0;
}

GameMusicState g_music;

}  // namespace

bool PlayUISound(const char* name, int32_t quiet) {
    (void)quiet;
    if (!(SoundOptions() & kSoundOptUISounds) || !name || !*name)
        return false;
    const uint8_t state = EntityShell().gameState ? EntityShell().gameState() : kStateLobby;
    if (state != kStateLobby && state != kStateInWorld)
        return false;
    return SoundMgr::PlaySoundByName(name, 1.0f) != 0;
}

bool PlaySoundAt(const char* name, float x, float y, float z, int volume) {
    (void)name, (void)x, (void)y, (void)z, (void)volume;
    return false;
}

bool PlaySpeechLine(Actor* character, const char* text, int number, bool positional) {
    (void)character, (void)text, (void)number, (void)positional;
    return true;
}

void PlayCombatSound(int kind, int outcome, Actor* character, const double* position) {
    (void)kind, (void)outcome, (void)character, (void)position;
}

void PlayMusic(const char* name, int regionIndex, int* playing) {
    (void)name, (void)regionIndex;
    if (playing)
        *playing = 0;
}

const GameMusicState& GetGameMusicState() {
    return g_music;
}

void StopGameMusic() {
    g_music = GameMusicState{};
}

SoundHandle PlaySoundGroupLoop(const char* name) {
    (void)name;
    return 0;
}

bool IsPlayerUnderObject() {
    return false;
}

int SoundVariableCallback(void* context, void* owner, const char* name, intptr_t* value) {
    (void)context, (void)owner, (void)name;
    *value = 0;
    return 0;
}

int SoundOcclusionCallback(const float* from, const float* to, int forced) {
    (void)from, (void)to, (void)forced;
    return 0;
}

void SoundFaceAnimationCallback(uint32_t instance, intptr_t skip, void* owner, const char* group,
                                const char* animation) {
    (void)instance, (void)skip, (void)owner, (void)group, (void)animation;
}

uint32_t SoundSeedCallback(intptr_t count, void* owner) {
    (void)owner;
    return uint32_t(count);
}

int SoundGear(Actor* owner, bool fromProgram) {
    (void)owner, (void)fromProgram;
    return 0;
}

void UpdateEngineSoundGear(Actor* character) {
    (void)character;
}
