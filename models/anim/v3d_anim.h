// Animation clips (".v3b" files with their note tables), raw track sets, and posing models from clips.
#pragma once

#include <cstdint>

#include "math/v3d_math.h"

struct V3DLIST;
struct V3DMODEL;
struct V3DNODE;
struct VFDIR;
struct VFFILE;

// One key of a track. flags: bit 0 hidden at this key; bit 1 rotation differs from the next key; bit 2 position
// differs from the next key (bits 1 and 2 are computed after loading). A camera track keeps the horizontal field
// of view (tenths of a degree, float32 bits) in the flags word instead.
struct V3DANIMKEY {
    int32_t flags;
    float position[3];
    V3DQUATERNION rotation;
};

// flags: bit 0 visibility keys, bit 1 transform keys, bit 2 every packed key carries its own position.
struct V3DANIMTRACK {
    int32_t flags;
    int32_t keyCount;
    V3DANIMKEY* keys;
};

// A clip: tracks by node name (list value = key count, data = V3DANIMTRACK) and a note block of noteCount pairs
// (int32 frame, int32 text offset from the block start), int32 text-area size, then the NUL-terminated texts.
struct V3DANIM {
    int32_t frameCount;  // largest key count, or the last note's frame when larger
    int32_t frameRate;   // 24 when the file gives none
    V3DLIST* tracks;
    int32_t noteCount;
    uint8_t* notes;         // null without notes
    int32_t noteBlockSize;  // byte size of `notes`
};

// A headerless dump of tracks (named list, data = V3DANIMTRACK).
struct V3DTRACKSET {
    V3DLIST* tracks;
};

// ---- Clips ----
// Null when the file cannot be opened, is empty or cut inside a record, has a negative or oversized key count, or
// yields no track (a log line says why for a malformed file).
V3DANIM* V3D_LoadAnimation(const char* path, VFDIR* dir);
// As V3D_LoadAnimation over bytes in memory.
V3DANIM* V3D_LoadAnimationBytes(const uint8_t* data, size_t size);
void V3D_FreeAnimation(V3DANIM* clip);
// Replaces the clip's note table by the one at the file's position (count 0: no notes); the file is left after
// the table. 1 on success, 0 for a malformed table (the clip is then left without notes, with a log line).
int V3D_ReadAnimationNotes(VFFILE* file, V3DANIM* clip);
// As above over bytes; *used (when given) receives the bytes the table took.
int V3D_ReadAnimationNotesBytes(const uint8_t* data, size_t size, V3DANIM* clip, size_t* used);
// Writes the table in the file form (count, entries with text-area offsets, text size, texts). 1 on success.
int V3D_WriteAnimationNotes(V3DANIM* clip, VFFILE* out);
// Appends the file form of the table to a byte buffer of the caller (grown with V3D_Realloc); 1 on success.
int V3D_WriteAnimationNotesBytes(V3DANIM* clip, uint8_t** buffer, size_t* size);
// Writes the clip in the packed form to a plain disk file; 0 when the file cannot be created or for null.
int V3D_SaveAnimation(V3DANIM* clip, const char* path);

int V3D_GetAnimFrameCount(V3DANIM* clip);
int V3D_GetAnimFrameRate(V3DANIM* clip);
void V3D_SetAnimFrameRate(V3DANIM* clip, int rate);
int V3D_GetAnimNoteCount(V3DANIM* clip);
// The note's text and frame; null and frame -1 when the index is out of range.
const char* V3D_GetAnimNote(int index, int* frame, V3DANIM* clip);
// The first note (table order) at exactly that frame, else null.
const char* V3D_FindAnimNote(V3DANIM* clip, int frame);

// Packed quaternion form of the clip files (exposed for the tools and tests).
uint32_t V3D_PackQuaternion(const V3DQUATERNION* q);
void V3D_UnpackQuaternion(uint32_t packed, V3DQUATERNION* out);

// ---- Posing (key k is frame k) ----
void V3D_AnimateModel(V3DMODEL* model, V3DANIM* clip, float frame, int loopStart, int rangeEnd);
void V3D_PoseModelAtKey(V3DMODEL* model, V3DANIM* clip, int keyIndex);
// Sampled rotation and position of the node's track; outputs start as identity. Updates NODE_HIDDEN from
// visibility keys, never the matrices. 1 when a track was sampled.
int V3D_SampleNodeAnimation(V3DNODE* node, V3DANIM* clip, float frame, int loopStart, int rangeEnd,
                            V3DQUATERNION* rotation, float* position);
int V3D_SampleTrack(V3DNODE* node, V3DANIMTRACK* track, int frameIndex, float fraction, float complement, int loopStart,
                    int rangeEnd, V3DQUATERNION* rotation, float* position);
void V3D_SelectKeys(V3DANIMTRACK* track, int frameIndex, int rangeEnd, int loopStart, V3DANIMKEY** current,
                    V3DANIMKEY** next);

// ---- Raw track sets ----
// Null when the file cannot be opened, is cut inside a record, or holds no track.
V3DTRACKSET* V3D_LoadTrackSet(const char* path, VFDIR* dir);
V3DTRACKSET* V3D_LoadTrackSetBytes(const uint8_t* data, size_t size);
void V3D_FreeTrackSet(V3DTRACKSET* set);
V3DANIMTRACK* V3D_FindTrackSetTrack(V3DTRACKSET* set, const char* name);
int V3D_GetTrackSetCount(V3DTRACKSET* set);
V3DANIMTRACK* V3D_GetTrackSetTrackAt(V3DTRACKSET* set, int index);
int V3D_GetTrackKeyCount(V3DANIMTRACK* track);
int V3D_GetTrackFlags(V3DANIMTRACK* track);
void V3D_SetTrackFlags(V3DANIMTRACK* track, int flags);

// ---- Camera tracks ----
// A camera track keeps the horizontal field of view (tenths of a degree, float32 bits) in each key's flags word.
// The view fills these two hooks at start-up; without them the camera's fields are still written.
struct V3DCAMERA;
struct V3DANIMCAMERAHOOKS {
    void (*setCameraFov)(V3DCAMERA* camera, int fovX, int fovY, float nearDist, float farDist);
    void (*updateCameraLookAt)(V3DCAMERA* camera);
};
void V3D_SetAnimCameraHooks(const V3DANIMCAMERAHOOKS* hooks);
void V3D_PoseCameraAtKey(int keyIndex, V3DANIMTRACK* track, V3DCAMERA* camera);
void V3D_PoseCamera(V3DCAMERA* camera, int rangeEnd, V3DANIMTRACK* track, float frame, int loopStart);
