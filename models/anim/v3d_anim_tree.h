// Animation trees: timer nodes (scalar drivers), clip nodes (play and cross-fade clips), blend nodes (mix two
// sub-trees, optionally per node through a weight mask), and the tree binding that writes a pose into a model.
#pragma once

#include <cstdint>

#include "math/v3d_math.h"

struct V3DMODEL;
struct V3DNODE;
struct V3DCLIP;
struct V3DANIMMASK;
struct V3DBONEMASK;
struct V3DANIMTRACK;

enum : int32_t { V3D_ANIMNODE_TIMER = 1, V3D_ANIMNODE_CLIP = 2, V3D_ANIMNODE_BLEND = 3 };
enum : int32_t { V3D_TIMER_SET = 0, V3D_TIMER_RAMP = 1, V3D_TIMER_WRAP = 2 };

struct V3DANIMNODE {
    int32_t type;
    int32_t enabled;
    V3DANIMNODE* parent;
};

// One model node's pose: rotation then position.
struct V3DNODEPOSE {
    V3DQUATERNION rotation;
    float position[3];
};

struct V3DTIMERNODE {
    V3DANIMNODE base;
    int32_t mode;
    float duration;
    float invDuration;
    float value;
    float rate;
    float target;  // ramp end (ramp) or period (wrap)
};

struct V3DCLIPNODE {
    V3DANIMNODE base;
    V3DTIMERNODE* frameInput;
    V3DMODEL* model;
    V3DANIMTRACK** tracks;
    V3DANIMTRACK** nextTracks;
    V3DCLIP* clip;      // counted reference
    V3DCLIP* nextClip;  // counted reference
    int32_t normalised;
    float lastInput;
    float frame;
    float heldFrame;
    float fade;
    float fadeRate;
    double time;
    double rootMotion[3];
    double velFrom[3], velTo[3];
    double velStart, velEnd;
    int32_t nodeCount;
    V3DNODEPOSE* pose;
    V3DANIMMASK* mask;  // not owned
    V3DBONEMASK* activeNodes;
    V3DBONEMASK* unionNodes;  // owned
};

struct V3DBLENDNODE {
    V3DANIMNODE base;
    V3DTIMERNODE* weightInput;
    V3DANIMNODE* childA;
    V3DANIMNODE* childB;
    float weight;
    int32_t poseCapacity;
    V3DNODEPOSE* pose;
    V3DANIMMASK* mask;  // not owned
};

struct V3DANIMTREE {
    V3DANIMNODE* top;
    V3DNODE* root;  // "base", looked up on the first apply
    bool rootResolved;
    V3DBONEMASK* boneMasks[2];  // all animated nodes; the same without fingers
    int32_t noFingers;
};

// ---- Trees ----
V3DANIMTREE* V3D_CreateAnimTree(V3DMODEL* model, int expectedNodeCount, V3DANIMNODE* top);
void V3D_FreeAnimTree(V3DANIMTREE* tree);
V3DANIMNODE* V3D_GetAnimTreeTop(V3DANIMTREE* tree);
void V3D_SetAnimTreeTop(V3DANIMTREE* tree, V3DANIMNODE* node);
int V3D_UpdateAnimTree(V3DANIMTREE* tree, int noFingers, float dt);
void V3D_ApplyAnimTree(V3DANIMTREE* tree, V3DMODEL* model);
V3DBONEMASK* V3D_BuildBoneMask(V3DMODEL* model, int excludeFingers);
void V3D_FreeBoneMask(V3DBONEMASK* mask);

// ---- Nodes ----
void V3D_EvaluateAnimNode(V3DANIMNODE* node, V3DBONEMASK* filter, float dt);
// Slots: clip 0 = frame timer; blend 0 = weight timer, 1 = child A, 2 = child B. A child displaced from its slot
// loses its parent link.
int V3D_SetAnimNodeChild(V3DANIMNODE* parent, int slot, V3DANIMNODE* child);
V3DANIMNODE* V3D_GetAnimNodeChild(V3DANIMNODE* node, int slot);
void V3D_UnlinkAnimNode(V3DANIMNODE* node);
void V3D_FreeAnimNode(V3DANIMNODE* node);
V3DNODEPOSE* V3D_GetAnimNodePose(V3DANIMNODE* node, int* count);
V3DANIMMASK* V3D_FindAnimNodeMask(V3DANIMNODE* node);
int V3D_GetAnimNodeType(V3DANIMNODE* node);
int V3D_IsAnimNodeEnabled(V3DANIMNODE* node);
void V3D_SetAnimNodeEnabled(V3DANIMNODE* node, int enabled);
V3DANIMNODE* V3D_GetAnimNodeParent(V3DANIMNODE* node);

// ---- Timers ----
V3DTIMERNODE* V3D_CreateTimerNode(int mode, float value, float duration);
void V3D_SetTimerTarget(V3DTIMERNODE* timer, float x);
void V3D_SetTimerPeriod(V3DTIMERNODE* timer, float x);
void V3D_SetTimerDuration(V3DTIMERNODE* timer, float duration);
float V3D_GetTimerDuration(V3DTIMERNODE* timer);
float V3D_GetTimerValue(V3DTIMERNODE* timer);
void V3D_UpdateTimerNode(V3DTIMERNODE* timer, float dt);
void V3D_FreeTimerNode(V3DTIMERNODE* timer);

// ---- Clip nodes ----
V3DCLIPNODE* V3D_CreateClipNode(V3DMODEL* model, V3DCLIP* clip, int normalised, double time);
// 1 when something changed. fadeTime <= 0 switches at once.
int V3D_SetAnimClip(V3DCLIPNODE* node, V3DCLIP* clip, float fadeTime, double time);
void V3D_EvaluateClipNode(V3DCLIPNODE* node, V3DBONEMASK* filter, float dt);
void V3D_TakeRootMotion(V3DCLIPNODE* node, double time, float* out);
void V3D_ClearRootMotion(V3DCLIPNODE* node);
float V3D_GetClipNodeSpeed(V3DCLIPNODE* node);
V3DCLIP* V3D_GetClipNodeClip(V3DCLIPNODE* node);
V3DCLIP* V3D_GetClipNodeTargetClip(V3DCLIPNODE* node);
int V3D_IsClipNodeFading(V3DCLIPNODE* node);
float V3D_GetClipNodeFrame(V3DCLIPNODE* node);
int V3D_IsClipNodeNormalised(V3DCLIPNODE* node);
void V3D_SetClipNodeNormalised(V3DCLIPNODE* node, int normalised);
V3DANIMMASK* V3D_GetClipNodeMask(V3DCLIPNODE* node);
void V3D_SetClipNodeMask(V3DCLIPNODE* node, V3DANIMMASK* mask);
void V3D_FreeClipNode(V3DCLIPNODE* node);

// ---- Blend nodes ----
V3DBLENDNODE* V3D_CreateBlendNode();
V3DANIMMASK* V3D_GetBlendNodeMask(V3DBLENDNODE* node);
void V3D_SetBlendNodeMask(V3DBLENDNODE* node, V3DANIMMASK* mask);
void V3D_FreeBlendNode(V3DBLENDNODE* node);
