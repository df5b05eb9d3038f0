// Model instances: one user's private copy of the per-node state of a shared model (captured after posing, written
// back before a draw or a query), the per-user node, part and face-group switches, and the texture detail estimate.
// Main thread only; the model must outlive its instances and keep its node list while they exist.
#pragma once

#include <cstdint>

#include "math/v3d_math.h"

struct V3DMODEL;
struct V3DNODE;
struct V3DMESHPART;
struct V3DVERTEX;
struct V3DMATERIAL;
struct V3DFACEGROUP;
struct V3DCAMERA;
struct V3DMATPACK;
struct V3DMATPACKSET;
struct V3DTEXTURE;

enum : uint32_t {
    INSTANCE_SKINNED = 0x1,      // the model has a NODE_SKINNED node
    INSTANCE_CUSTOMCOLOR = 0x2,  // a captured material in effect has the CUSTOMCOLOR flag
};

struct V3DINSTANCEPART {
    V3DMATERIAL* material;  // the material in effect of the part's library material when captured
    int32_t enabled;
};

struct V3DINSTANCENODE {
    V3DMATRIX worldMatrix;  // relative to the instance's position
    V3DMATRIX inverseWorldMatrix;
    V3DNODE* node;
    uint32_t flags;  // NODE_HIDDEN is the per-user hide switch
    float sphereCentre[3];
    float sphereRadius;
    float sphereRadiusSq;
    V3DINSTANCEPART* parts;   // this node's slice of partStates
    V3DVERTEX* skinVertices;  // CPU-skinned vertices of a NODE_SKINNED node while hardware skinning is off, else null
};

struct V3DINSTANCE {
    int32_t kind;  // always 1 (a V3DMODEL begins with 0)
    V3DMODEL* model;
    double position[3];
    uint32_t flags;
    int32_t nodeCount;
    void* nodeBlock;
    V3DINSTANCENODE* nodes;  // 32-byte aligned inside nodeBlock, in the order of the model's node list
    V3DINSTANCEPART* partStates;
    int32_t faceGroupCount;
    V3DFACEGROUP* faceGroups;
    int32_t boneCount;
    float* bones;            // boneCount x 12
    int32_t* textureLevels;  // also the texture streaming's use array: -1 for a texture no mesh uses
    int32_t maxTextureLevel;
    int32_t textureBias;  // each step scales the texture streaming distance by 1.5
};

// ---- Creation and capture ------------------------------------------------------------------------------------------
// Null for a null model, a model without nodes, or when memory runs out (nothing is left allocated).
V3DINSTANCE* V3D_CreateModelInstance(V3DMODEL* model);
void V3D_FreeModelInstance(V3DINSTANCE* instance);
// position (3 doubles) may be null: the instance keeps its position.
void V3D_StoreInstanceTransforms(const double* position, V3DINSTANCE* instance);
void V3D_ResetInstanceNodes(V3DINSTANCE* instance);
void V3D_ResetInstanceMaterials(V3DINSTANCE* instance);
// Writes the captured state into the shared model, offset by position - cameraPosition (no offset when null), and
// makes the instance's bones the current bone palette.
void V3D_RestoreInstanceTransforms(V3DINSTANCE* instance, const double* cameraPosition);
void V3D_RestoreInstanceNodes(V3DINSTANCE* instance);
// Restores and draws every node that is not excluded; 0 only for null arguments.
int V3D_DrawModelInstance(V3DINSTANCE* instance, const V3DCAMERA* camera);
// The model of a model (kind 0) or an instance (kind 1); null otherwise.
V3DMODEL* V3D_GetModelOf(void* modelOrInstance);
int V3D_InstanceHasCustomColor(V3DINSTANCE* instance);

// ---- Node queries --------------------------------------------------------------------------------------------------
V3DINSTANCENODE* V3D_FindInstanceNode(const char* name, V3DINSTANCE* instance);
// Null when the node's index lies outside the instance or names another node's state.
V3DINSTANCENODE* V3D_GetInstanceNodeState(V3DNODE* node, V3DINSTANCE* instance);
// The captured pivot, relative to the instance's position (0, 0, 0 for a null node or instance).
void V3D_GetInstanceNodePosition(V3DNODE* node, double* position, V3DINSTANCE* instance);
void V3D_GetInstanceNodeFrame(V3DNODE* node, double* position, const double* cameraPosition, V3DINSTANCE* instance,
                              float* axisX, float* axisY, float* axisZ);
void V3D_AlignNodeToInstanceNode(V3DNODE* node, const V3DINSTANCENODE* wearer);
void V3D_BindSkinToInstance(void* attachment, void* wearer);

// ---- Per-user switches (take effect at the next restore or draw) ---------------------------------------------------
void V3D_HideInstanceNodeState(V3DINSTANCENODE* state);
void V3D_ShowInstanceNodeState(V3DINSTANCENODE* state);
void V3D_HideAllInstanceNodes(V3DINSTANCE* instance);
void V3D_ShowAllInstanceNodes(V3DINSTANCE* instance);
void V3D_HideInstanceNode(V3DNODE* node, V3DINSTANCE* instance);
void V3D_ShowInstanceNode(V3DNODE* node, V3DINSTANCE* instance);
void V3D_HideInstanceNodeByName(const char* name, V3DINSTANCE* instance);
void V3D_ShowInstanceNodeByName(const char* name, V3DINSTANCE* instance);
int V3D_GetInstanceFaceGroupCount(V3DINSTANCE* instance);
const char* V3D_GetInstanceFaceGroupName(V3DINSTANCE* instance, int index);
int V3D_IsInstanceFaceGroupActive(V3DINSTANCE* instance, int index);
void V3D_SetInstanceFaceGroupActive(V3DINSTANCE* instance, int index, int on);
// Compare the part's library material (not the material in effect) with the given one.
void V3D_EnableInstancePartsByMaterial(V3DINSTANCE* instance, V3DMATERIAL* material);
void V3D_DisableInstancePartsByMaterial(V3DINSTANCE* instance, V3DMATERIAL* material);
void V3D_SwapInstancePartsByMaterial(V3DINSTANCE* instance, V3DMATERIAL* enable, V3DMATERIAL* disable);

// ---- Texture detail estimate ---------------------------------------------------------------------------------------
// Fills textureLevels (one per list position, -1 for unused) and maxTextureLevel (0..6) once per material capture.
void V3D_ComputeInstanceTextureLevels(V3DMATPACKSET* list, V3DMATPACK* pack, V3DINSTANCE* instance);
// The largest floor(log2) over the part's triangles of (area / texture-space area / texelArea), rounded.
// The per-texture use array of the texture streaming (textureLevels, made once): -1 for a texture of the set that no
// mesh of the instance uses.
void V3D_ComputeInstanceTextureUse(V3DMATPACKSET* list, V3DMATPACK* pack, V3DINSTANCE* instance);
int V3D_GetPartTextureLevel(const V3DMESHPART* part, float texelArea);
int V3D_FindTextureListIndex(V3DMATPACKSET* list, const V3DTEXTURE* texture, V3DMATPACK* pack);
int V3D_IntLog2(int a);
