// The game's sound entry points: interface sounds, positioned sounds, speech lines, combat sounds, music and
// looped group sounds.
#include "game/entities/game_sounds.h"

#include <strings.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "game/entities/actor.h"
#include "game/entities/entity_links.h"
#include "game/entities/random_generator.h"
#include "sound/sound.h"
#include "sound/sound_defs.h"
#include "sound/sound_mgr.h"
#include "sound/sound_program.h"

namespace {

// Game states in which interface sounds play: the lobby and the world.
constexpr uint8_t kStateLobby = 0;
constexpr uint8_t kStateInWorld = 11;
// A quiet interface program ducks the other sounds to this level; a quiet interface file plays at it.
constexpr int kQuietVolume = 64;
constexpr int kNoDuck = 255;
// The volume of a speech file whose definition names none.
constexpr int kDefaultSpeechVolume = 100;
// The hearing range of a plain clip, which carries no range of its own (the definitions' default).
constexpr float kClipRange = 10000.0f;
// Speech-line names are built in a buffer of this size; longer chat text is cut.
constexpr size_t kSpeechNameBuffer = 1024;
// Music tracks fade out over this many seconds when another takes their place.
constexpr float kMusicFadeSeconds = 3.0f;

uint32_t SoundOptions() {
    return EntityShell().optionFlags ? EntityShell().optionFlags() : 0;
}

// The chosen file of a name's definition (its "default" entry) or, without one, of the clip of that name.
struct ChosenFile {
    const char* file = nullptr;
    int volume = 0;  // the entry's volume x the definition's / 256; 0 for a plain clip
    float rangeMin = 100.0f, rangeMax = kClipRange;
    bool found = false;  // a definition or clip of the name exists (it may list no file)
};

// The variant files are picked by a generator of this module (not the process's shared one).
RandomGenerator g_fileRandom;

const char* PickFile(SoundClip* clip, bool firstOnly) {
    const int count = SoundClip_GetFileCount(clip);
    if (count <= 0)
        return nullptr;
    if (count == 1 || firstOnly)
        return SoundClip_GetFile(clip, 0);
    return SoundClip_GetFile(clip, int(g_fileRandom.Next() % uint32_t(count)));
}

ChosenFile ChooseFile(const char* name, bool firstOnly) {
    ChosenFile out;
    if (SoundDef* def = SoundLibrary_FindSoundDef(name)) {
        SoundClip* clip = nullptr;
        SoundDef_ChooseVariant(def, "default", &clip, &out.volume);
        SoundDef_GetRange(def, &out.rangeMin, &out.rangeMax);
        out.file = PickFile(clip, firstOnly);
        out.found = true;
    } else if (SoundClip* clip = SoundLibrary_FindClip(SoundLibrary_GetCurrent(), name)) {
        out.file = PickFile(clip, firstOnly);
        out.found = true;
    }
    return out;
}

// The sound's stopping fade: its slots fade out and the instance starts nothing new.
void FadeOutInstance(uint32_t id) {
    SoundProgramInstance* inst = SoundMgr::ResolveInstance(id);
    if (!inst)
        return;
    for (SoundHandle h : inst->slots)
        if (h && SoundMgr::IsValidSound(h))
            Sound_Fade(h, kMusicFadeSeconds, 1.0f, 0.0f, 1, 0, 0);
    SoundMgr::SetInstanceFinishing(id);
}

GameMusicState g_music;

// The speech-line name of a chat text: cut before its first '(' and one blank before that, blanks as '_'; at most
// kSpeechNameBuffer - 1 bytes, never ending inside a multi-byte character.
std::string SpeechName(const char* text, int number) {
    if (!text || !*text) {
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "speech_%d", number);
        return buffer;
    }
    size_t length = std::strlen(text);
    if (const char* paren = std::strchr(text, '(')) {
        length = size_t(paren - text);
        if (length > 0 && text[length - 1] == ' ')
            --length;
    }
    if (length > kSpeechNameBuffer - 1) {
        length = kSpeechNameBuffer - 1;
        // Back over continuation bytes so that a UTF-8 character is not split.
        size_t start = length;
        while (start > 0 && (uint8_t(text[start]) & 0xC0) == 0x80)
            --start;
        if (start < length && start + 3 >= length)
            length = start;
    }
    std::string name(text, length);
    for (char& c : name)
        if (c == ' ')
            c = '_';
    return name;
}

// The file of a speech line for the "hmf" skeleton: the same file in the subfolder "hmf" of its folder.
std::string FemaleSpeechFile(const char* file) {
    const char* slash = std::strrchr(file, '\\');
    if (const char* forward = std::strrchr(file, '/'); forward && (!slash || forward > slash))
        slash = forward;
    if (!slash)
        return std::string("hmf\\") + file;
    return std::string(file, size_t(slash - file)) + "\\hmf\\" + (slash + 1);
}

// Attack kinds with a fixed combat sound.
struct CombatKindName {
    int kind;
    const char* name;
};
constexpr CombatKindName kCombatKindNames[] = {
    {3, "cmb_punch"}, {10, "cmb_bite"}, {11, "cmb_claw"},      {12, "cmb_pummel"},
    {13, "cmb_club"}, {14, "cmb_sting"}, {44, "cmb_knockback"},
};
// Weapon kinds: the hand whose definition names the sound.
struct CombatHandRange {
    int first, last, slot;
};
constexpr CombatHandRange kCombatHands[] = {{128, 133, 27}, {134, 136, 28}};
constexpr const char* kCombatWeaponDefault = "cmb_slash";
// Outcomes and the suffix each appends.
struct CombatOutcomeSuffix {
    int outcome;
    const char* suffix;
};
constexpr CombatOutcomeSuffix kCombatOutcomes[] = {
    {1, "_hit"}, {2, "_hit"}, {3, "_hit"}, {7, "_crit"}, {8, "_glance"},
};

const char* CombatSoundBase(int kind, Actor* character) {
    for (const CombatKindName& k : kCombatKindNames)
        if (k.kind == kind)
            return k.name;
    for (const CombatHandRange& h : kCombatHands) {
        if (kind < h.first || kind > h.last)
            continue;
        if (!character || !character->equipment || !character->equipment[h.slot].definition.hitSound[0])
            return kCombatWeaponDefault;
        return character->equipment[h.slot].definition.hitSound;
    }
    return nullptr;
}

}  // namespace

bool PlayUISound(const char* name, int32_t quiet) {
    if (!(SoundOptions() & kSoundOptUISounds) || !name || !*name)
        return false;
    const uint8_t state = EntityShell().gameState ? EntityShell().gameState() : kStateLobby;
    if (state != kStateLobby && state != kStateInWorld)
        return false;
    if (SoundProgram* program = SoundMgr::FindSoundDef(name)) {
        SoundMgr::PlayWithOwner(program, 1.0f, quiet ? kQuietVolume : kNoDuck, nullptr);
        return true;
    }
    const ChosenFile chosen = ChooseFile(name, false);
    if (!chosen.found)
        return false;
    if (chosen.file) {
        const SoundHandle h =
            SoundMgr::PlaySoundFile(chosen.file, Sound_FindGroup("UI"), 0, quiet ? kQuietVolume : 255, 0);
        if (h)
            Sound_SetPriority(h, 0);
    }
    return true;
}

bool PlaySoundAt(const char* name, float x, float y, float z, int volume) {
    if (!(SoundOptions() & kSoundOptSound) || !name || !*name)
        return false;
    const bool positioned = x != 0.0f || y != 0.0f;
    const float at[3] = {x, y, z};
    const double point[3] = {x, y, z};
    if (SoundProgram* program = SoundMgr::FindSoundDef(name)) {
        if (positioned && !SoundMgr::IsInRange(point, program->range))
            return false;
        const float factor = volume < 1 ? 1.0f : float(volume) / 255.0f;
        return SoundMgr::PlaySound(program, positioned ? at : nullptr, factor, kNoDuck, 0, nullptr) != 0;
    }
    const ChosenFile chosen = ChooseFile(name, false);
    if (!chosen.file)
        return false;
    if (positioned && !SoundMgr::IsInRange(point, chosen.rangeMax))
        return false;
    const int fileVolume = volume <= 1 ? chosen.volume : volume;
    const int group = Sound_FindGroup("SFX");
    const SoundHandle h = positioned ? SoundMgr::PlayFile3D(at, chosen.file, group, 0, fileVolume, chosen.rangeMin,
                                                            chosen.rangeMax, 0, 1)
                                     : SoundMgr::PlaySoundFile(chosen.file, group, 0, fileVolume, 0);
    return h != 0;
}

bool PlaySpeechLine(Actor* character, const char* text, int number, bool positional) {
    if (!(SoundOptions() & kSoundOptSpeech) || !character)
        return true;
    const std::string name = SpeechName(text, number);
    if (SoundProgram* program = SoundMgr::FindSoundDef(name.c_str())) {
        SoundMgr::PlaySound3D(character->sceneObject, nullptr, program, nullptr, 1.0f, kNoDuck, 0, character);
        return true;
    }
    const ChosenFile chosen = ChooseFile(name.c_str(), false);
    if (!chosen.file)
        return false;
    const int volume = chosen.volume > 0 ? chosen.volume : kDefaultSpeechVolume;
    const std::string file =
        strcasecmp(character->animationSetName, "hmf") == 0 ? FemaleSpeechFile(chosen.file) : chosen.file;
    character->PlayVoice(file.c_str(), volume, positional);
    return true;
}

void PlayCombatSound(int kind, int outcome, Actor* character, const double* position) {
    const char* base = CombatSoundBase(kind, character);
    const char* suffix = nullptr;
    for (const CombatOutcomeSuffix& o : kCombatOutcomes)
        if (o.outcome == outcome)
            suffix = o.suffix;
    if (!base || !suffix)
        return;
    char name[48];
    std::snprintf(name, sizeof name, "%s%s", base, suffix);
    SoundProgram* program = SoundMgr::FindSoundDef(name);
    if (!program)
        return;
    float at[3] = {0, 0, 0};
    if (position) {
        for (int i = 0; i < 3; ++i)
            at[i] = float(position[i]);
    } else if (character) {
        at[0] = float(character->Pos.x), at[1] = float(character->Pos.y), at[2] = float(character->Pos.z);
    }
    SoundMgr::PlaySound(program, at, 1.0f, kNoDuck, 0, nullptr);
}

void PlayMusic(const char* name, int regionIndex, int* playing) {
    if (!(SoundOptions() & kSoundOptMusic) || !name)
        return;
    GameMusicState& m = g_music;
    if (SoundProgram* program = SoundMgr::FindSoundDef(name)) {
        if (regionIndex < 0) {
            if (m.themeProgram != program || !SoundMgr::IsInstanceRunning(m.themeTrack)) {
                FadeOutInstance(m.themeTrack);
                m.themeTrack = 0;
                m.themeProgram = program;
                if (!m.overrideActive)
                    m.themeTrack = SoundMgr::PlayWithOwner(program, 1.0f, kNoDuck, nullptr);
            }
        } else if (!m.overrideActive || m.overrideProgram != program ||
                   !SoundMgr::IsInstanceRunning(m.overrideTrack)) {
            FadeOutInstance(m.overrideActive ? m.overrideTrack : m.themeTrack);
            if (!m.overrideActive)
                m.themeTrack = 0;
            m.overrideProgram = program;
            m.overrideTrack = SoundMgr::PlayWithOwner(program, 1.0f, kNoDuck, nullptr);
            m.overrideActive = true;
            m.overrideRegion = regionIndex;
        }
        m.playing = true;
        // The ambient layer "<name>_amb" follows the music.
        const std::string ambientName = std::string(name) + "_amb";
        SoundProgram* ambient = SoundMgr::FindSoundDef(ambientName.c_str());
        if (ambient != m.ambientProgram || !SoundMgr::IsInstanceRunning(m.ambientTrack)) {
            SoundMgr::StopInstance(m.ambientTrack);
            m.ambientTrack = ambient ? SoundMgr::PlayWithOwner(ambient, 1.0f, kNoDuck, nullptr) : 0;
            m.ambientProgram = ambient;
        }
        if (playing)
            *playing = 1;
        return;
    }
    FadeOutInstance(m.themeTrack);
    m.themeTrack = 0;
    m.themeProgram = nullptr;
    m.playing = false;
    SoundMgr::StopInstance(m.ambientTrack);
    m.ambientTrack = 0;
    m.ambientProgram = nullptr;
    if (playing)
        *playing = 0;
    const ChosenFile chosen = ChooseFile(name, false);
    if (!chosen.file)
        return;
    SoundMgr::StopSound(m.streamed);
    m.musicVolume = chosen.volume;
    m.streamed = SoundMgr::PlaySoundFile(chosen.file, Sound_FindGroup("Music"), 0, chosen.volume, 0);
}

const GameMusicState& GetGameMusicState() {
    return g_music;
}

void StopGameMusic() {
    for (uint32_t id : {g_music.themeTrack, g_music.overrideTrack, g_music.ambientTrack})
        SoundMgr::StopInstance(id);
    SoundMgr::StopSound(g_music.streamed);
    g_music = GameMusicState{};
}

SoundHandle PlaySoundGroupLoop(const char* name) {
    if (!name)
        return 0;
    const ChosenFile chosen = ChooseFile(name, true);
    if (!chosen.file)
        return 0;
    return SoundMgr::PlaySoundFile(chosen.file, Sound_FindGroup("Ambient"), 1, 255, 0);
}
