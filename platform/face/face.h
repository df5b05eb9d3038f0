// The facial-animation runtime of this client: actors read from "ZXFA" archives (bones with rest transforms,
// face-graph nodes with value and range and their bone poses, animation groups with timed curves) and instances
// that play an actor's animations and blend its bones.
//
// Behaviour (this runtime's own):
// - While an animation plays, a curve named like a face-graph node drives that node: its keys are interpolated
//   linearly (held before the first and after the last key) at the tick's audio time when it is 0 or more, else
//   at the application time elapsed since the play plus the animation's start; the value is clamped to the node's
//   range. Nodes without a curve, and every node while nothing plays, hold the value the file gives them.
// - Each node carries bone poses (an offset, a rotation and a scale as the bone has them at node value 1). The
//   pose of a bone is its rest transform with, for every node in file order, the offset added times the value,
//   the rotation turned on by the normalised lerp from identity by the value, and the scale multiplied by
//   1 + value x (pose scale - 1).
// - Registers are the face-graph nodes addressed by name: a value set on a register before BeginUpdate overrides
//   its node from BeginUpdate on (the pose is recomputed there); EndUpdate copies every node's value back into its
//   register and clears the set flags.
// - A new instance holds the actor's rest pose. An actor without bones has no bone data: GetBoneTransform fails.
// - The player plays by group and animation name; Stop sets its time values to -2147483648.0, clears the playing
//   flag and puts it in the stopped state.
//
// File format "ZXFA" version 1, little-endian; a string is a uint16 length and that many bytes (no NUL inside):
//   "ZXFA", uint32 version,
//   int32 bone count, per bone: string name, float32 position[3], rotation[4] (w, x, y, z), scale[3];
//   int32 node count, per node: string name, string class ("FxFaceGraphNode" for the face-graph nodes), float32
//     value, minimum, maximum, int32 pose count, per pose: int32 bone index, float32 offset[3], rotation[4]
//     (w, x, y, z), scale;
//   int32 group count, per group: string name, int32 animation count, per animation: string name, float32 start,
//     end, int32 curve count, per curve: string name, int32 key count, per key: float32 time, value.
// Counts are checked against the bytes left; a negative count, a bone index out of range, a key time that is not
// finite, a cut record or bytes after the last group make the read fail. A curve's keys are sorted by time.
//
// Not thread-safe: the engine drives it from the main thread. Every call is recorded in a call log for tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace face {

constexpr uint32_t kArchiveVersion = 1;
constexpr double kStoppedTime = -2147483648.0;

// ---- Runtime ----
bool Startup();
void Shutdown();
bool IsRunning();

// ---- Names ----
struct Name;
Name* CreateName(const char* text);  // null for null text
void FreeName(Name* name);
const char* NameText(const Name* name);

// ---- Archives ----
struct Store;
struct Archive;
Store* CreateMemoryStore(const uint8_t* data, size_t size);  // copies the bytes
Store* CreateFileStore(const char* path);                    // reads the file when the archive opens
// Takes the store (may be null: the archive then never opens).
Archive* CreateArchive(Store* store);
// False without a store, when the file cannot be read, or when the bytes do not start with "ZXFA" version 1.
bool OpenArchive(Archive* archive);
void DestroyArchive(Archive* archive);

// ---- Actors ----
struct Actor;
Actor* CreateActor();
void DestroyActor(Actor* actor);
// Replaces the actor's content by the archive's; false (actor left empty) for an unopened or malformed archive.
bool ReadActor(Actor* actor, Archive* archive);
// Links the face graph (recorded only: the nodes are ready after reading).
void PrepareActor(Actor* actor);

int GroupCount(const Actor* actor);
const char* GroupName(const Actor* actor, int group);  // null out of range
int AnimCount(const Actor* actor, int group);
const char* AnimName(const Actor* actor, int group, int anim);

// A copy of one animation (null out of range); release it with ReleaseAnim.
struct Anim;
Anim* CopyAnim(const Actor* actor, int group, int anim);
void ReleaseAnim(Anim* anim);
float AnimStart(const Anim* anim);
float AnimEnd(const Anim* anim);
int CurveCount(const Anim* anim);
const char* CurveName(const Anim* anim, int curve);
int KeyCount(const Anim* anim, int curve);
bool GetKey(const Anim* anim, int curve, int key, float* time, float* value);

int BoneCount(const Actor* actor);
const char* BoneName(const Actor* actor, int bone);

int NodeCount(const Actor* actor);
const char* NodeName(const Actor* actor, int node);
const char* NodeClass(const Actor* actor, int node);
float NodeValue(const Actor* actor, int node);  // the value the file gives
bool NodeRange(const Actor* actor, int node, float* minimum, float* maximum);

// ---- Instances ----
struct Instance;
Instance* CreateInstance(Actor* actor);  // null without actor; the actor must outlive it
void DestroyInstance(Instance* instance);

void BeginUpdate(Instance* instance);
void EndUpdate(Instance* instance);

struct BoneTransform {
    float position[3];
    float rotation[4];  // w, x, y, z
    float scale[3];
};
// The bone's current blended transform; false without bone data or for an index out of range.
bool GetBoneTransform(const Instance* instance, int bone, BoneTransform* out);
// Test hook: replaces the bone's current transform until the pose is next recomputed.
bool SetBoneTransform(Instance* instance, int bone, const BoneTransform& transform);

// Registers by node name; 0.0 for a name the actor has no node of.
float GetRegister(const Instance* instance, const Name* name);
void SetRegister(Instance* instance, const Name* name, float value);
// The current value of a node of the instance (0.0 out of range).
float InstanceNodeValue(const Instance* instance, int node);

// ---- Player ----
enum class PlayerState { Stopped, Playing };
struct PlayerStatus {
    PlayerState state;
    bool playing;
    int group, anim;     // -1 when it holds no animation
    double startTime;    // application time of the play
    double currentTime;  // animation time of the last tick
};
// False (nothing changes) when the actor has no such group or animation (names compared case-insensitively).
bool Play(Instance* instance, const char* group, const char* anim);
bool HasAnimation(const Instance* instance);
void Stop(Instance* instance);
PlayerStatus GetPlayer(const Instance* instance);

// Evaluates the playing animation's curves and recomputes the pose.
void Tick(Instance* instance, double audioTime, double appTime);

// ---- Call log ----
// "Startup", "Play group anim", "Tick 1.25 3", "BeginUpdate", ... in call order (the oldest half is dropped at
// 4096 entries).
const std::vector<std::string>& CallLog();
void ClearCallLog();
// Whether calls are logged (on at start, for tests): the program turns the log off, as each entry costs an
// allocation and nothing of the program reads it.
void KeepCallLog(bool keep);

}  // namespace face
