// Skeletons: animation masks and mask sets (".bln", "weights.bln"), clips with root motion and reference counts,
// skeleton records and the skeleton registry.
#pragma once

#include <cstdint>

struct V3DANIM;
struct V3DLIST;
struct V3DMODEL;
struct V3DNODE;
struct VFDIR;
struct VFFILE;

// Per-node weights 0..255 in model node-list order.
struct V3DANIMMASK {
    uint8_t* weights;
    int32_t count;         // bytes in weights (the model's node count when made)
    float param1, param2;  // carried for the callers, not interpreted here
};

struct V3DANIMMASKSET {
    V3DLIST* masks;       // name -> V3DANIMMASK
    V3DLIST* fromGroups;  // name -> group number (value)
    V3DLIST* toGroups;    // name -> group number (value)
    V3DANIMMASK* defaultMask;
};

// Byte i non-zero: model node i takes part.
struct V3DBONEMASK {
    int32_t count;
    uint8_t* bytes;
};

struct V3DCLIP;
using V3DCLIPRELEASEFN = void (*)(V3DCLIP* clip, void* data);

struct V3DCLIP {
    int32_t refCount;
    int32_t length;  // frameCount, less one when looping
    int32_t loop;
    const char* name;   // not owned
    V3DANIM* anim;      // owned
    float velocity[3];  // root motion, model units per second
    float speed;
    float param1, param2;
    V3DANIMMASK* mask;  // not owned
    V3DBONEMASK animatedNodes;
    void* releaseData;
    V3DCLIPRELEASEFN releaseCallback;
};

struct V3DSKELETONREGISTRY {
    V3DLIST* skeletons;  // name -> V3DSKELETON
};

struct V3DSKELETON {
    V3DSKELETONREGISTRY* registry;
    VFDIR* dir;
    V3DLIST* clips;  // name -> V3DCLIP, owned
    V3DNODE* rootNode;
    V3DANIMMASKSET* maskSet;
    int32_t nodeCount;
    char path[256];
    char name[16];
};

// ---- Masks ----
// (Re)creates the engine-wide mask pool; masks made before a shutdown must not be used after it.
void V3D_AnimMaskSystemInit();
void V3D_AnimMaskSystemShutdown();
// Null when the file cannot be opened or is malformed (counts beyond the data, a cut record; with a log line).
V3DANIMMASKSET* V3D_LoadAnimMaskSet(const char* path, VFDIR* dir, V3DMODEL* model);
V3DANIMMASKSET* V3D_LoadWeightsMaskSet(const char* path, VFDIR* dir, V3DMODEL* model);
// The same over bytes (weightsOnly selects the "weights.bln" form).
V3DANIMMASKSET* V3D_LoadAnimMaskSetBytes(const uint8_t* data, size_t size, V3DMODEL* model, int weightsOnly);
void V3D_FreeAnimMaskSet(V3DANIMMASKSET* set);
V3DANIMMASK* V3D_FindClipMask(V3DANIMMASKSET* set, const char* clipName);
V3DANIMMASK* V3D_FindTransitionMask(V3DCLIP* fromClip, V3DCLIP* toClip, V3DANIMMASKSET* set);
V3DANIMMASK* V3D_FindTransitionMaskByName(V3DANIMMASKSET* set, const char* fromName, const char* toName);
V3DANIMMASK* V3D_CreateAnimMask(V3DMODEL* model);
void V3D_FreeAnimMask(V3DANIMMASK* mask);
float V3D_GetAnimMaskWeight(V3DANIMMASK* mask, V3DMODEL* model, const char* nodeName);
void V3D_SetAnimMaskWeight(V3DANIMMASK* mask, V3DMODEL* model, const char* nodeName, float weight);

// ---- Clips ----
// rootAxes bit 0: root motion along the first two axes; bit 1: along the third. Names that would leave the
// skeleton directory (a separator or "..") are refused.
V3DCLIP* V3D_LoadSkeletonClip(VFDIR* dir, V3DMODEL* model, V3DNODE* rootNode, V3DANIMMASKSET* maskSet, const char* path,
                              const char* skeletonName, const char* clipName, int loop, int rootAxes);
void V3D_SetClipRef(V3DCLIP** slot, V3DCLIP* clip);
void V3D_FreeClip(V3DCLIP* clip);
const char* V3D_GetClipName(V3DCLIP* clip);
float V3D_GetClipSpeed(V3DCLIP* clip);
int V3D_GetClipRefCount(V3DCLIP* clip);
int V3D_GetClipLength(V3DCLIP* clip);
int V3D_IsClipLooping(V3DCLIP* clip);
int V3D_GetClipFrameRate(V3DCLIP* clip);
float V3D_GetClipDuration(V3DCLIP* clip);
float V3D_GetClipCycleDistance(V3DCLIP* clip);
void V3D_GetClipCycleDisplacement(V3DCLIP* clip, float* out);
void V3D_ClearClipLoop(V3DCLIP* clip);
void V3D_SetClipParams(V3DCLIP* clip, float param1, float param2);
void V3D_GetClipParams(V3DCLIP* clip, float* param1, float* param2);

// ---- Skeletons ----
V3DSKELETONREGISTRY* V3D_CreateSkeletonRegistry();
void V3D_FreeSkeletonRegistry(V3DSKELETONREGISTRY* registry);
V3DSKELETON* V3D_FindSkeleton(V3DSKELETONREGISTRY* registry, const char* name);
V3DSKELETON* V3D_CreateSkeleton(V3DSKELETONREGISTRY* registry, V3DMODEL* model, VFDIR* dir, const char* path,
                                const char* name);
V3DSKELETON* V3D_CreateStandaloneSkeleton(const char* path, V3DMODEL* model, VFDIR* dir, const char* name);
V3DCLIP* V3D_GetSkeletonClip(V3DSKELETON* skeleton, V3DMODEL* model, VFDIR* dir, const char* clipName, int loop,
                             int rootAxes);
V3DCLIP* V3D_FindSkeletonClip(V3DSKELETON* skeleton, const char* clipName);
void V3D_FreeSkeletonClip(V3DSKELETON* skeleton, const char* clipName);
void V3D_FreeSkeletonClips(V3DSKELETON* skeleton);
void V3D_DestroySkeleton(V3DSKELETON* skeleton);
void V3D_FreeSkeleton(V3DSKELETON* skeleton);

// ---- Small helpers of the mask format ----
// Reads a NUL-terminated string of at most max characters (a longer one is cut; its rest is the next field).
// Returns the length, -1 at the end of the file.
int V3D_ReadFileString(VFFILE* file, char* buffer, int max);
int V3D_UnitToByte(float x);
float V3D_ByteToUnit(int b);
void V3D_LowerCase(char* text);
