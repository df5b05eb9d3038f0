// Facial animation: face actors (the runtime's actor plus the head rig binding its bones to model nodes), face
// instances bound to models, starting animations with their timed events, and per-frame playback (events, the
// runtime tick, bone matrices written onto the model's nodes).
#pragma once

#include <cstdint>

#include "math/v3d_math.h"

struct V3DLIST;
struct V3DMODEL;
struct V3DNODE;

namespace face {
struct Actor;
struct Instance;
struct Name;
}  // namespace face

// One rig bone.
struct V3DFACEBONE {
    int32_t fxBone;        // index of the runtime bone of the same name, -1 when none
    int32_t compareBytes;  // 28 (rotation, position) or 32 for the two eye-dilation bones (and the scale)
    // The runtime's reference transform in engine axes: quaternion x, y, z, w, position x, y, z, uniform scale.
    float rest[8];
    V3DMATRIX bindMatrix;  // from the rig file, last row 0 0 0 1
};

// Shared by every instance of one head; V3D_FreeFaceActor does nothing while instances hold it.
struct V3DFACEACTOR {
    face::Actor* fxActor;
    int32_t refCount;
    int32_t groupCount;
    int32_t boneCount;
    V3DLIST* rigBones;     // rig bone names (lower case), in file order
    V3DLIST* faceNodes;    // face-graph node name -> value = running index
    V3DFACEBONE* bones;    // boneCount, in rigBones order
    int32_t headBone;      // runtime index of "bn_head", -1 when absent
    int32_t leftEyeBone;   // "bn_eyeball_dilate_l"
    int32_t rightEyeBone;  // "bn_eyeball_dilate_r"
};

// One talking character.
struct V3DFACEINSTANCE {
    V3DFACEACTOR* actor;  // holds one count on it
    face::Instance* fxInstance;
    V3DMODEL* model;
    V3DNODE** boneNodes;        // boneCount; null where the model has no node of the bone's name
    V3DMATRIX* boneMatrices;    // boneCount; element 0 exactly 256.0 marks a bone at rest
    int32_t group, anim;        // -1 when nothing plays
    double clock;               // seconds, 0 at creation
    double animStart, animEnd;  // seconds
    double audioTime;           // -1.0 when nothing plays
    V3DLIST* eventTexts;        // distinct event texts (owned copies), while playing
    V3DLIST* events;            // int-keyed: time in ms -> text, ascending; the cursor is the next event
};

// A holder of the runtime's name object for a face-graph input.
struct V3DFACENAME {
    face::Name* name;
};

constexpr float V3D_FACE_AT_REST = 256.0f;

// ---- Runtime ----
// Shuts the runtime down when it runs, then starts it.
void V3D_FaceRuntimeStartup();
void V3D_FaceRuntimeShutdown();

// Event options ("*blink(a,b,c)") are picked by this generator: a function returning a non-negative number per
// call. Null restores the built-in one, a seeded linear congruential generator (seed 1 at start).
using V3DFACERANDOM = uint32_t (*)(void* context);
void V3D_SetFaceEventRandom(V3DFACERANDOM random, void* context);
void V3D_SeedFaceEventRandom(uint32_t seed);

// ---- Actors ----
// Both files through the file layer in the engine's default dir (the actor falls back to the runtime reading the
// path itself). Null without actorPath, when the actor archive cannot be opened or read, or for a malformed rig
// (a name without a NUL, a file ending inside a record; with a log line). A missing rig gives no bones.
V3DFACEACTOR* V3D_LoadFaceActor(const char* actorPath, const char* rigPath);
// The speech actor of a head: "speech\<name>.fxa" with the rig "speech\head_<name>.rig". Names with a separator,
// a drive, "..", or control characters are refused; a failed load logs "Failed to Load FaceFx Actor!".
V3DFACEACTOR* V3D_LoadSpeechFaceActor(const char* name);
void V3D_FreeFaceActor(V3DFACEACTOR* actor);
int V3D_GetFaceAnimGroupCount(V3DFACEACTOR* actor);
int V3D_FindFaceAnimGroup(V3DFACEACTOR* actor, const char* name);  // case-insensitive; -1 when none
const char* V3D_GetFaceAnimGroupName(V3DFACEACTOR* actor, int group);
int V3D_GetFaceAnimCount(V3DFACEACTOR* actor, int group);
int V3D_FindFaceAnim(V3DFACEACTOR* actor, int group, const char* name);  // case-insensitive; -1 when none
// The first match over all groups in order; group and result -1 when none.
int V3D_FindFaceAnimAnyGroup(V3DFACEACTOR* actor, const char* name, int* group);
const char* V3D_GetFaceAnimName(V3DFACEACTOR* actor, int group, int anim);
int V3D_GetFaceNodeCount(V3DFACEACTOR* actor);
int V3D_FindFaceNode(V3DFACEACTOR* actor, const char* name);  // case-sensitive; -1 when none
float V3D_GetFaceNodeValue(V3DFACEACTOR* actor, int index);
void V3D_GetFaceNodeRange(V3DFACEACTOR* actor, int index, float* minimum, float* maximum);
V3DFACENAME* V3D_CreateFaceName(const char* text);
void V3D_FreeFaceName(V3DFACENAME* name);
// Destroys a runtime archive object (a face::Archive).
void V3D_FreeFaceArchive(void* archive);

// ---- Instances ----
V3DFACEINSTANCE* V3D_CreateFaceInstance(V3DFACEACTOR* actor, V3DMODEL* model);
void V3D_BindFaceInstance(V3DFACEINSTANCE* instance, V3DMODEL* model);
void V3D_FreeFaceInstance(V3DFACEINSTANCE* instance);
// Stops what plays, builds the events of the animation's event curves and plays it. Out-of-range indices leave
// the instance idle.
void V3D_PlayFaceAnimation(V3DFACEINSTANCE* instance, int group, int anim);
float V3D_GetFaceRegister(V3DFACEINSTANCE* instance, V3DFACENAME* name);
void V3D_SetFaceRegister(V3DFACEINSTANCE* instance, V3DFACENAME* name, float value);
V3DFACEACTOR* V3D_GetFaceInstanceActor(V3DFACEINSTANCE* instance);
V3DMODEL* V3D_GetFaceInstanceModel(V3DFACEINSTANCE* instance);

// ---- Playback ----
// -1 when nothing plays (nothing changes); else stops the runtime's player, drops the event lists: 0.
int V3D_StopFaceAnimation(V3DFACEINSTANCE* instance);
// The next event due at the audio time (seconds), or null; *eventTime (when given) gets its time in seconds. When
// the audio went back since the last tick, the events before the time are skipped.
const char* V3D_PollFaceEvent(V3DFACEINSTANCE* instance, float time, float* eventTime);
// Stores the audio time (-1.0 while idle), advances the clock and ticks the runtime.
void V3D_TickFaceAnimation(V3DFACEINSTANCE* instance, float frameTime, float audioTime);
// Recomputes every bone matrix from the runtime's current bone transforms.
void V3D_UpdateFaceBones(V3DFACEINSTANCE* instance);
// Writes the bone matrices onto the bound nodes (bones at rest or without a runtime bone clear the override).
void V3D_ApplyFaceBones(V3DFACEINSTANCE* instance);
// The head bone's matrix; null without a head bone or when it is at rest.
const V3DMATRIX* V3D_GetFaceHeadMatrix(V3DFACEINSTANCE* instance);
void V3D_ClearFaceBoneMatrix(V3DMATRIX* matrix);
