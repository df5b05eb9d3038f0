// The sound-program archive "sonmarch._ar" with its list file "sndprogs._fl": programs found by name hash, the
// sound name lists (preload, Ogg, 2D) and sound name normalisation. Module state; main thread only.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "sound/sound_handle.h"

struct VFDIR;

// One program of the loaded image, checked at load: every offset below lies inside the image. The image is never
// written after the check; what a program remembers between runs lives here instead.
struct SoundProgram {
    const uint8_t* data;  // the program's first byte in the image
    int32_t available;    // bytes from data to the end of the image
    float range;        // audible distance in game units
    int32_t stringCount;
    int32_t stringTable;  // offset of the string table from data
    int32_t variableCount;
    int32_t variableTable;
    int32_t code;      // offset of the code from data
    int32_t codeSize;  // bytes
    // Shared by every instance until the archive is reloaded: the last pick of opcode 8 (first the header's word)
    // and the remembered operand words of opcodes 34, 35 and 40 by code offset (first the code's own value).
    int32_t lastPick;
    std::unordered_map<int32_t, int32_t> remembered;
};

namespace SoundMgr {

// Unloads a loaded archive and makes the empty name lists; the folder is cleared.
void ResetPrograms();
// Reads the archive (its name when it holds "._ar", else "sonmarch._ar") from folder in dir, then the list file and
// the effects file next to it. 1 when the archive was read, 0 otherwise (a broken bucket table refuses it; a broken
// program is left out). Nothing happens before ResetPrograms.
int LoadArchive(const char* archiveName, VFDIR* dir, const char* folder);
void UnloadArchive();
bool IsArchiveLoaded();
// Unloads a loaded archive and loads the named one (as LoadArchive); 1 when it was read.
int LoadPrograms(const char* archiveName, VFDIR* dir, const char* folder);

// The program whose name hash matches (blank and '_', '/' and '\', letter case are alike), or null.
SoundProgram* FindSoundDef(const char* name);
// Program name hash: h = h x 31 + c over the bytes, c with ' ' -> '_', '/' -> '\', A-Z lower-cased.
uint32_t HashProgramName(const char* name);
// The name hash under which the loaded table lists the program; 0 when it is not in the table.
uint32_t ProgramHash(const SoundProgram* program);
// "<folder>\<part before the first '_'>\<rest>", or "<folder>\<first character>\<name>" without '_'.
void NormalizeSoundName(const char* name, char* out, int size);
// The file a program plays for a sound name: normalised, with ".ogg" for names of the Ogg list, else ".wav".
void SoundFileName(const char* name, char* out, int size);
bool IsPreloadSound(const char* name);
bool IsOggSound(const char* name);
bool Is2DSound(const char* name);

// The checked programs of the loaded archive, in table order (tools, tests and the fuzz target walk them).
int GetProgramCount();
SoundProgram* GetProgramAt(int index);

// The text of string index i of a program (its length byte skipped), null when out of range.
const char* ProgramString(const SoundProgram* program, int index);

// Per-program limits (from the list file): count instances allowed at once.
void SetProgramLimit(SoundProgram* program, int count);
int GetProgramLimitRemaining(const SoundProgram* program);  // -1 without a limit
int32_t* ProgramLimitSlot(const SoundProgram* program);     // the remaining count, null without a limit

}  // namespace SoundMgr

// ---- Program instances ------------------------------------------------------------------------------------------

// A running instance as handed out of the manager: slot index + 1 in the low 16 bits, the slot's generation in the
// high 16 bits. 0 is none; the id of an ended instance resolves to nothing, so every call with it acts as on none.
using SoundInstanceId = uint32_t;

// A provider: (instance, owner, variable name, out value) -> kind 0 integer, 1 text (out holds a pointer), 2 float
// (out holds the float's bits), 3 not ready. The game's provider gets the provider value in place of the instance.
using SoundVariableProvider = int (*)(void* instance, void* owner, const char* name, intptr_t* value);

enum : int32_t {
    kInstancePositional = 0x01,
    kInstanceOccludable = 0x02,
    kInstanceStartFailed = 0x04,
    kInstanceFinishing = 0x08,
};

// The parameters that opcodes 10 and 11 push and pop.
struct SoundProgramParams {
    float minDistance, maxDistance;
    float volumeLow, volumeHigh;
    float pitchLow, pitchHigh;
    int32_t duckLevel, priority, group;
};

struct SoundProgramInstance {
    SoundInstanceId id;
    SoundProgram* program;
    SoundProgramParams params;
    SoundProgramParams stack[8];
    SoundHandle slots[4];
    float slotVolume[4];
    std::vector<int32_t> values;  // one per external variable
    float wait;
    float position[3];
    void* ownerCallback;  // the scene's move-callback record made by opcode 23, else null
    void* ownerObject;    // scene object followed (null for none)
    void* ownerNode;      // its node (null: the object's base)
    float volumeFactor;
    int32_t flags;
    uint32_t localFlags;
    int32_t depth;
    int32_t pc;                                // byte offset into the code
    SoundInstanceId parent;                    // the instance that spawned this one (opcode 17), else 0
    int32_t liveChildren;                      // instances it spawned that still run
    float glideStart, glideTarget, glideTime;  // opcode 38; a negative time: not started
    int32_t tookLimit;                         // 1 when the instance holds a count of its program's limit
    intptr_t provider;                         // a provider id (-1 - slot) or a context value
    void* owner;
};

namespace SoundMgr {

// A running instance of the program (0 for none, or when its per-program limit refuses it).
SoundInstanceId PlaySound(SoundProgram* program, const float* position, float volumeFactor, int duckLevel,
                          intptr_t provider, void* owner);
// The same following a scene object's node: without a position it starts at the node's position.
SoundInstanceId PlaySound3D(void* object, void* node, SoundProgram* program, const float* position, float volumeFactor,
                            int duckLevel, intptr_t provider, void* owner);
// The shorthands of the two above (duck level 255 = none, provider 0 and no owner where they take none):
// PlaySound3D with no node, for a program found by name (0 when the name is unknown).
SoundInstanceId PlaySound3DByName(const char* name, const float* position, void* object, float volumeFactor,
                                  intptr_t provider, void* owner);
// PlaySound in 2D for a program found by name (0 when the name is unknown).
SoundInstanceId PlaySoundByName(const char* name, float volumeFactor);
// PlaySound3D without ducking (the character sounds).
SoundInstanceId PlayOnObject(void* object, SoundProgram* program, const float* position, void* node, float volumeFactor,
                             intptr_t provider, void* owner);
// PlaySound in 2D with an owner.
SoundInstanceId PlayWithOwner(SoundProgram* program, float volumeFactor, int duckLevel, void* owner);
// PlaySound3D when an object is given, else PlaySound.
SoundInstanceId PlayProgram(SoundProgram* program, const float* position, void* object, void* node, float volumeFactor,
                            int duckLevel, intptr_t provider, void* owner);
SoundProgramInstance* ResolveInstance(SoundInstanceId id);  // null for 0 or an ended instance
void StopInstance(SoundInstanceId id);
void StopAllInstances();
// A scene object left the scene: instances that followed it forget it (and their move callbacks).
void ForgetInstanceOwnerObject(void* object);
bool IsInstanceRunning(SoundInstanceId id);
int CountInstances();
void RunPrograms(float frameSeconds);
// One instruction: -1 ends the instance (the caller then stops it), 0 goes on, n > 0 waits n ms. -1 for an unknown
// id.
int StepInstance(SoundInstanceId id, float frameSeconds);
bool CountRecentStarts(int count, const SoundProgram* program, float windowSeconds);
void SeedProgramRandom(uint32_t state);
// Stops every instance and clears the ring, the generator (back to its seed), flags, remaps and callbacks.
void ResetInstances();  // 24112262 at start-up

// The first slot's play position in ms (-1 without a valid sound); false when the instance is not running.
bool GetProgramSoundPosition(SoundInstanceId id, int* positionMs);
void SetInstancePosition(SoundInstanceId id, const float* position);
void SetInstanceVolumeFactor(SoundInstanceId id, float factor);
// true when already finishing or when no slot holds a sound (then the flag is set); false while a slot plays.
bool SetInstanceFinishing(SoundInstanceId id);
void ClearInstanceFinishing(SoundInstanceId id);

void SetVariableProvider(SoundVariableProvider provider);
SoundVariableProvider GetVariableProvider();
int AddVariableProvider(SoundVariableProvider provider);  // its id -1 - slot, or 0 when the eight slots are used
void RemoveVariableProvider(int id);
SoundVariableProvider GetVariableProviderById(int id);
// The default program variable callback: "range", provider slots, the game provider and the remap table.
int GetVariable(SoundProgramInstance* instance, intptr_t provider, void* owner, const char* name, intptr_t* value);
void SetRemap(const char* name, float low, float high);
// The value opcode 37 draws with (instance's provider and owner); without one a fixed value per provider and owner.
using SoundOwnerRandom = uint32_t (*)(intptr_t provider, void* owner);
void SetOwnerRandomCallback(SoundOwnerRandom callback);
// The facial-animation request of opcode 20: (instance, provider, owner, first text, second text).
using SoundFaceAnimation = void (*)(SoundInstanceId instance, intptr_t provider, void* owner, const char* first,
                                    const char* second);
void SetFaceAnimationCallback(SoundFaceAnimation callback);

// Walks the program's code and preloads (or unloads) the listed sounds it plays, entering sub-programs once.
void WalkProgramSounds(const SoundProgram* program, bool preload);
void PreloadProgramSamples(const SoundProgram* program);
void UnloadProgramSamples(const SoundProgram* program);
// For every "playsound" note of the animation, walks the program its first argument names with the preload flag.
void PreloadAnimationSounds(void* animation);
// Visits the same notes and leaves the samples loaded (they are shared with other animations).
void UnloadAnimationSounds(void* animation);
// Sets the base frequency of every playing slot sound.
void SetInstanceBaseFrequency(SoundInstanceId id, int hz);
// The first slot's wave data (count samples) while the instance runs and that sound is valid; else 0.
int GetInstanceWaveData(SoundInstanceId id, float* samples, int count);

}  // namespace SoundMgr
