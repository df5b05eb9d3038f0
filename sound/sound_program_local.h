// What the instance run and the interpreter share: the generator, variable fetches, instance creation for spawned
// programs, the callbacks, and the operand layouts of the instruction set.
#pragma once

#include <cstdint>
#include <unordered_set>
#include <vector>

#include "sound/sound_program.h"

namespace SoundProgramRun {

double DistanceSquaredToListener(const float* point);
// The next value of the sound generator (state x 134775813 + 1).
uint32_t NextRandom();
// The generator's value as a factor in [0, 1).
float NextUnit();
uint32_t& GlobalFlags();
void EnterStart(const SoundProgram* program);
// Fills the instance's variable values from its program's external-variable table.
void ResolveVariables(SoundProgramInstance* inst);
// Fetches a variable by name through the program variable callback; false when there is no name (no value).
bool Fetch(SoundProgramInstance* inst, const char* name, int* kind, intptr_t* value);
// The index of a text in the program's string table (letter case ignored), -1 when absent.
int FindString(const SoundProgram* program, const char* text);
// Whether opcode 17 may start one more instance for the parent now: spawning is bounded per parent, per frame and
// in all. A refusal is logged once.
bool MaySpawn(const SoundProgramInstance* parent);
// Counts a child that opcode 17 started for the parent.
void NoteSpawn(SoundProgramInstance* parent, SoundProgramInstance* child);
// A new instance that is not yet in the running list (opcode 17 appends it to the spawned list); null on failure.
SoundProgramInstance* CreateInstance(SoundProgram* program, const float* position, void* object, void* node,
                                     float volumeFactor, intptr_t provider, void* owner, int duckLevel);
SoundMgr::SoundOwnerRandom OwnerRandom();
SoundMgr::SoundFaceAnimation FaceAnimation();
// The instance's owner node position into position; false when the object is gone or there is no scene.
bool OwnerNodePosition(SoundProgramInstance* inst, float* position);
// Creates the owner callback of opcode 23.
void FollowOwner(SoundProgramInstance* inst);
// One instruction (the interpreter); spawned null: opcode 17 starts nothing.
int Step(SoundProgramInstance* inst, float frame, std::vector<SoundProgramInstance*>* spawned);

// Bytes of the operands of an instruction whose operands start at 'at', by the shared layout table; -1 when they do
// not fit in the code or the opcode has no layout (0 and 41 and above end a walk).
int64_t OperandBytes(const uint8_t* code, int32_t size, int32_t at, int32_t op);

// Walks the program and the sub-programs it names, skipping programs already in visited.
// With a budget, every instruction and sound visited takes one unit and the walk stops when it is spent (programs
// may share their code: the archive's load stays linear in its size).
void WalkSounds(const SoundProgram* program, bool preload, std::unordered_set<const SoundProgram*>* visited,
                int64_t* budget = nullptr);

}  // namespace SoundProgramRun
