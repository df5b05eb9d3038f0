// Model records (models, nodes, mesh parts, helpers, morphs, skins, triangle trees, hit volumes), the ".v3c" model
// file reader, node lookup, flags and properties, hierarchy editing, bounds and primitive builders, and skinning.
#pragma once

#include <cstdint>

#include "math/v3d_math.h"

struct V3DLIST;
struct V3DMATERIAL;
struct V3DVERTEXBUFFER;
struct V3DINDEXBUFFER;
struct V3DPOOL;
struct VFDIR;
struct VFFILE;
struct V3DSKIN;
struct V3DBONE;
struct V3DCOLLTREE;
struct V3DCOLLNODE;
struct V3DHITVOLUMES;
struct V3DLEGACYFACE;

// ---- Node flags ---------------------------------------------------------------------------------------------------
enum : uint32_t {
    NODE_HIDDEN = 0x1,
    NODE_IDENTITY = 0x2,
    NODE_NOANIM = 0x4,
    NODE_BONE = 0x8,
    NODE_SPHERECULL = 0x10,
    NODE_SKINNED = 0x20,
    NODE_VERTSCHANGED = 0x40,
    NODE_TRIGGER = 0x80,
    NODE_MORPH = 0x100,
    NODE_DIRTY = 0x400,
    NODE_SHADOW = 0x800,
    NODE_NOSHADOW = 0x1000,
    NODE_CLIPPER = 0x2000,
    NODE_SORTFAR = 0x4000,
    NODE_SORTNEAR = 0x8000,
};

// Load status codes of V3D_GetModelLoadStatus.
enum : int {
    V3D_MODEL_OK = 0,
    V3D_MODEL_CANNOT_OPEN = 1,
    V3D_MODEL_BAD_DATA = 2,     // empty or cut file, a negative or impossible count, an index out of range
    V3D_MODEL_BAD_VERSION = 3,  // also a wrong magic
    V3D_MODEL_BAD_MATERIALS = 4,
    V3D_MODEL_BAD_SKIN = 5,
    V3D_MODEL_NO_MEMORY = 6,
};

constexpr float V3D_BIG = 1e38f;

// ---- Records ------------------------------------------------------------------------------------------------------
struct V3DVERTEX {
    float position[3];
    float normal[3];
    float u, v;
};

struct V3DTANGENTFRAME {
    float tangent[3];
    float binormal[3];
    float normal[3];
};

// Transient per-vertex bone slots of a skinned part (built and freed by the buffer builder).
struct V3DSKINVERTEX {
    uint32_t boneIndices;  // byte k: bone index of slot k
    float weights[4];
};

struct V3DMESHPART {
    int32_t enabled;
    V3DMATERIAL* material;
    int32_t vertexCount;
    int32_t triangleCount;
    V3DVERTEX* vertices;  // slice of the node's array
    uint16_t* indices;    // slice of the node's array, local to this part's vertices
    V3DTANGENTFRAME* tangents;
    V3DSKINVERTEX* skinVertices;
    int32_t sectionIndexCount;
    uint16_t* sectionIndices;
    int32_t firstVertex;
    V3DVERTEXBUFFER* vertexBuffer;
    int32_t firstIndex;
    V3DINDEXBUFFER* indexBuffer;
    float* transferCoeffs;
    V3DCOLLTREE* collisionTree;
};

struct V3DFACEGROUP {
    int32_t active;
    char name[16];
};
struct V3DFACEGROUPBLOB {
    int32_t size;   // bytes of run list, 0 when the group does not touch the part
    uint8_t* runs;  // uint16 pairs (skip, hide); a skip of 0xffff ends the list
};
struct V3DFACEGROUPPART {
    int32_t activeCount;
    V3DFACEGROUPBLOB* blobs;  // groupCount entries
};
struct V3DFACEGROUPS {
    int32_t groupCount;
    V3DFACEGROUP* groups;
    int32_t partCount;
    V3DFACEGROUPPART* parts;
};

struct V3DNODE {
    V3DMATRIX baseMatrix;
    V3DMATRIX inverseBaseMatrix;
    V3DMATRIX localMatrix;
    V3DMATRIX combinedMatrix;
    V3DMATRIX worldMatrix;
    V3DMATRIX inverseWorldMatrix;
    uint32_t flags;
    float sphereCentre[3];
    float sphereRadius;
    float sphereRadiusSq;
    int32_t partCount;
    V3DMESHPART* parts;
    char name[32];
    int32_t nameHash;
    int32_t vertexCount;
    int32_t triangleCount;
    V3DVERTEX* vertices;  // 32-byte aligned, room for vertexCount rounded up to 4
    uint16_t* indices;    // 32-byte aligned, 3 per triangle
    V3DBONE* bone;
    float boxMin[3];
    float boxMax[3];
    V3DNODE* parent;
    V3DLIST* children;
    int32_t propertySize;
    char* properties;
    V3DNODE* lightRefNode;
    uint16_t* sectionIndices;
    float* transferCoeffs;
    V3DFACEGROUPS* faceGroups;
    int32_t index;
    // Allocation blocks behind the aligned arrays and the node itself.
    void* vertexBlock;
    void* indexBlock;
    void* block;
    // Faces of a version-4 file waiting for V3D_ConvertLegacyMesh (triangleCount of them), else null.
    V3DLEGACYFACE* legacyFaces;
};

struct V3DHELPER {
    V3DMATRIX matrixA;
    V3DMATRIX matrixB;
    uint8_t data[32];
    V3DNODE* node;
    int32_t propertySize;
    char* properties;
    uint8_t tail[108];
};

struct V3DMORPHOFFSET {
    float position[3];
    float second[3];
};
struct V3DMORPHTARGET {
    char name[32];
    int32_t vertexCount;
    V3DMORPHOFFSET* offsets;
    int32_t runCount;  // int32 values in runs (pairs: skip, change)
    int32_t* runs;
};
struct V3DMORPH {
    V3DNODE* node;
    int32_t vertexCount;
    V3DVERTEX* vertexCopy;
    void* vertexCopyBlock;
    int32_t targetCount;
    V3DMORPHTARGET* targets;
};

// One light definition of a model (a lamp, a fire, a spot): what the scene turns into a dynamic light when the model
// is placed. Properties are a block in the node property form (read with V3D_GetModelLightProperty).
enum : int32_t {
    V3D_MODELLIGHT_POINT = 0,
    V3D_MODELLIGHT_DIRECTIONAL = 1,
    V3D_MODELLIGHT_SPOT = 2,
};
struct V3DMODELLIGHT {
    int32_t kind;  // V3D_MODELLIGHT_*; other values make no light
    int32_t enabled;
    float colour[3];  // red, green, blue
    float intensity;
    float innerAngle, outerAngle;  // full cone angles, degrees
    float range;
    float direction[3];  // in the followed node's axes
    V3DNODE* node;       // the node the light follows; null: none
    int32_t propertySize;
    char* properties;
};

struct V3DMODEL {
    int32_t kind;  // 0; a model instance begins with 1
    uint32_t flags;
    V3DLIST* helpers;
    V3DLIST* materials;
    V3DLIST* nodes;
    V3DLIST* ownedBlocks;
    V3DLIST* roots;
    V3DLIST* morphs;
    V3DLIST* vertexBuffers;
    V3DLIST* indexBuffers;
    V3DSKIN* skin;
    V3DNODE* tildeNode;
    V3DHITVOLUMES* hitVolumes;
    float boundsMin[3];
    float boundsMax[3];
    V3DNODE* lastFoundNode;
    int32_t lastFoundHash;
    uint32_t collectFlags;
    V3DLIST* lights;  // V3DMODELLIGHT records, owned; null without lights
};

// ---- Skin ---------------------------------------------------------------------------------------------------------
struct V3DWEIGHTEDVERTEX {
    float weightedPosition[3];
    float weight;
    float weightedNormal[3];
    int32_t vertexIndex;
};
struct V3DBONEPART {
    int32_t partIndex;
    int32_t weightCount;
    V3DWEIGHTEDVERTEX* weights;
};
struct V3DBONEMESH {
    V3DNODE* node;
    int32_t meshIndex;
    int32_t partCount;
    V3DBONEPART* parts;
};
struct V3DBONE {
    int32_t nameHash;
    V3DNODE* node;
    float* matrix;  // this bone's 12 floats in the skin's boneMatrices
    float bindMatrix[16];
    int32_t meshCount;
    V3DBONEMESH* meshes;
};
constexpr int V3D_MAX_SKIN_BONES = 77;
struct V3DSKIN {
    V3DLIST* bones;
    V3DLIST* bonesByName;
    V3DLIST* meshes;
    int32_t boneCount;
    float* boneMatrices;  // boneCount x 12
};

// ---- Triangle trees -----------------------------------------------------------------------------------------------
enum : uint8_t {
    V3D_COLL_CHILD0_TRI = 0x80,
    V3D_COLL_CHILD1_TRI = 0x40,
};
struct V3DCOLLNODE {
    uint8_t flags;
    uint8_t minOffset[3];
    uint8_t maxOffset[3];
    void* child0;  // a V3DCOLLNODE of the same array, or a triangle (pointer to 3 uint16), or null
    void* child1;
};
struct V3DCOLLTREE {
    float boxMin[3];
    float boxMax[3];
    V3DCOLLNODE* nodes;  // one per triangle; node 0 is the root
};

// One gathered triangle (the caller's pool hands out these records), pushed in front of a list.
struct V3DCOLLECTEDTRI {
    float corner0[3];  // the corners in the query's frame, in index order
    float corner1[3];
    float corner2[3];
    float boxMin[3];  // clipper runs only, in the record whose tag is 0: bounds of the clipper part's triangles
    float boxMax[3];
    int32_t tag;  // triangle flags; in a clipper run, the number of the part's triangles that follow
    void* user;
    V3DCOLLECTEDTRI* next;
};

// ---- Hit volumes --------------------------------------------------------------------------------------------------
struct V3DHITBONE {
    char name[32];
    V3DNODE* node;
    int32_t firstShape;
    int32_t shapeCount;
};
struct V3DHITSHAPE {
    float centre[3];
    float radius;
    float radiusSq;
    float axis[3];
    float stretch;
};
struct V3DHITVOLUMES {
    int32_t shapeCount;
    int32_t boneCount;
    V3DHITBONE* bones;
    V3DHITSHAPE* shapes;
    V3DNODE* rootNode;
    float centre[3];
    float radius;
    float radiusSq;
};

// ---- Engine-wide settings shared by the reader, skinning and drawing ---------------------------------------------
extern int32_t g_stripAgNodes;      // off at start: "ag_" nodes are hidden after reading; on: dropped
extern int32_t g_dropBoneGeometry;  // on at start: skin bone nodes lose their geometry
extern int32_t g_shadowVolumes;     // stencil shadow volumes (off at start)
extern float g_shadowDistanceSq;    // shadow volume distances, squared
extern float g_shadowNearDistanceSq;
extern uint32_t g_nodeHideMask;  // nodes with any of these flags are not drawn (NODE_HIDDEN | NODE_BONE at start)
void V3D_SetStripAgNodes(int on);
void V3D_SetDropBoneGeometry(int on);
void V3D_EnableHardwareSkinning(int on);
int V3D_HardwareSkinningEnabled();
void V3D_SetAnimDetail(int level);  // 0..3; above 3 becomes 0
int V3D_GetAnimDetail();
void V3D_SetShadowDistances(int on, float distance, float nearDistance);
void V3D_ShowBoneNodes(int show);
void V3D_ShowSkinnedNodes(int show);
// The sun direction (world, towards the sun; (1, 1, 1) normalised at start): the setter normalises, the raw one not.
void V3D_SetSunDirection(float x, float y, float z);
void V3D_SetSunDirectionRaw(float x, float y, float z);
void V3D_GetSunDirection(float out[3]);

// ---- Records: create and free -------------------------------------------------------------------------------------
V3DMODEL* V3D_CreateModel();
V3DNODE* V3D_CreateNode(int partCount, const char* name, int vertexCount, int triangleCount);
V3DNODE* V3D_SetNodeMesh(V3DNODE* node, int triangleCount, V3DMATERIAL* material, int vertexCount);
// Frees a node and everything it owns (not its children). Null is ignored.
void V3D_FreeNode(V3DNODE* node);
int V3D_FreeModel(V3DMODEL* model);
V3DNODE* V3D_GetTildeNode(V3DMODEL* model);

// ---- The model file -----------------------------------------------------------------------------------------------
// Reads a ".v3c" file (versions 4 to 7) through the file layer; materials come from library, then sharedLibrary
// (either may be null; they are V3DMATLIB*). Null on failure; the status of the call is kept per thread.
struct V3DMATLIB;
V3DMODEL* V3D_LoadModelFile(VFDIR* dir, const char* path, V3DMATLIB* library, V3DMATLIB* sharedLibrary);
int V3D_GetModelLoadStatus();
void V3D_SetMaterialNameSuffix(const char* text);
// The material names of a version 4-6 file (spaces as '_', "[NULL]" lines left out); the caller destroys the list.
V3DLIST* V3D_ReadModelMaterialNames(VFDIR* dir, const char* path);

// ---- Node lookup and traversal ------------------------------------------------------------------------------------
V3DNODE* V3D_FindNode(const char* name, V3DMODEL* model);
V3DNODE* V3D_FindNodeHashed(const char* name, V3DMODEL* model, int32_t hash);
V3DLIST* V3D_GetNodeList(V3DMODEL* model);
int V3D_GetNodeCount(V3DMODEL* model);
V3DNODE* V3D_GetNodeAt(V3DMODEL* model, int index);
int V3D_GetRootCount(V3DMODEL* model);
V3DNODE* V3D_GetRootAt(V3DMODEL* model, int index);
int V3D_GetHelperCount(V3DMODEL* model);
V3DHELPER* V3D_GetHelperAt(V3DMODEL* model, int index);
int V3D_GetMorphCount(V3DMODEL* model);
V3DMORPH* V3D_GetMorphAt(V3DMODEL* model, int index);
V3DMORPH* V3D_FindMorph(V3DMODEL* model, const char* name);
int V3D_GetChildCount(V3DNODE* node);
V3DNODE* V3D_GetChildAt(V3DNODE* node, int index);
V3DNODE* V3D_GetParentNode(V3DNODE* node);
const char* V3D_GetNodeName(V3DNODE* node);
const char* V3D_GetRefNodeName(const void* record);
int V3D_GetNodePartCount(V3DNODE* node);
int V3D_GetNodeVertexCount(V3DNODE* node);
int V3D_GetNodeTriangleCount(V3DNODE* node);
int V3D_GetNodeTriangle(V3DNODE* node, int index, float* a, float* b, float* c);
void V3D_SetNodeLightRef(V3DNODE* node, V3DNODE* reference);

// ---- Node flag families -------------------------------------------------------------------------------------------
// Forms: one node (returns it); (pattern, model): a name, or a prefix before a '*'; node and descendants; the
// subtree of the node found by name; every node; and the test.
V3DNODE* V3D_HideNode(V3DNODE* node);
V3DNODE* V3D_ShowNode(V3DNODE* node);
V3DNODE* V3D_FreezeNode(V3DNODE* node);
V3DNODE* V3D_UnfreezeNode(V3DNODE* node);
V3DNODE* V3D_SetNodeSphereCull(V3DNODE* node);
V3DNODE* V3D_ClearNodeSphereCull(V3DNODE* node);
V3DNODE* V3D_SetNodeBone(V3DNODE* node);
V3DNODE* V3D_ClearNodeBone(V3DNODE* node);
V3DNODE* V3D_SetNodeSkinned(V3DNODE* node);
V3DNODE* V3D_ClearNodeSkinned(V3DNODE* node);
V3DNODE* V3D_SetNodeShadow(V3DNODE* node);
V3DNODE* V3D_ClearNodeShadow(V3DNODE* node);
V3DNODE* V3D_SetNodeNoShadow(V3DNODE* node);
V3DNODE* V3D_ClearNodeNoShadow(V3DNODE* node);
V3DNODE* V3D_SetNodeSortFar(V3DNODE* node);
V3DNODE* V3D_ClearNodeSortFar(V3DNODE* node);
V3DNODE* V3D_SetNodeSortNear(V3DNODE* node);
V3DNODE* V3D_ClearNodeSortNear(V3DNODE* node);

void V3D_HideNodes(V3DMODEL* model, const char* pattern);
void V3D_ShowNodes(V3DMODEL* model, const char* pattern);
void V3D_FreezeNodes(V3DMODEL* model, const char* pattern);
void V3D_UnfreezeNodes(V3DMODEL* model, const char* pattern);
void V3D_SetNodesSphereCull(V3DMODEL* model, const char* pattern);
void V3D_ClearNodesSphereCull(V3DMODEL* model, const char* pattern);
void V3D_SetNodesBone(V3DMODEL* model, const char* pattern);
void V3D_ClearNodesBone(V3DMODEL* model, const char* pattern);
void V3D_SetNodesSkinned(V3DMODEL* model, const char* pattern);
void V3D_ClearNodesSkinned(V3DMODEL* model, const char* pattern);

void V3D_HideSubtree(V3DNODE* node);
void V3D_ShowSubtree(V3DNODE* node);
void V3D_FreezeSubtree(V3DNODE* node);
void V3D_UnfreezeSubtree(V3DNODE* node);
void V3D_SetSubtreeSphereCull(V3DNODE* node);
void V3D_ClearSubtreeSphereCull(V3DNODE* node);
void V3D_HideSubtreeByName(V3DMODEL* model, const char* name);
void V3D_ShowSubtreeByName(V3DMODEL* model, const char* name);
void V3D_FreezeSubtreeByName(V3DMODEL* model, const char* name);
void V3D_UnfreezeSubtreeByName(V3DMODEL* model, const char* name);
void V3D_SetSubtreeSphereCullByName(V3DMODEL* model, const char* name);
void V3D_ClearSubtreeSphereCullByName(V3DMODEL* model, const char* name);
void V3D_HideAllNodes(V3DMODEL* model);
void V3D_ShowAllNodes(V3DMODEL* model);
void V3D_FreezeAllNodes(V3DMODEL* model);
void V3D_UnfreezeAllNodes(V3DMODEL* model);
void V3D_SetAllNodesSphereCull(V3DMODEL* model);
void V3D_ClearAllNodesSphereCull(V3DMODEL* model);

int V3D_IsNodeHidden(V3DNODE* node);      // 1 for no node
int V3D_IsNodeFrozen(V3DNODE* node);      // 1 for no node
int V3D_IsNodeSphereCull(V3DNODE* node);  // 1 for no node
int V3D_IsNodeBone(V3DNODE* node);
int V3D_IsNodeSkinned(V3DNODE* node);
int V3D_IsNodeShadow(V3DNODE* node);
int V3D_IsNodeNoShadow(V3DNODE* node);
int V3D_NodeIsEmpty(V3DNODE* node);

void V3D_SetModelNoSkinnedShadows(V3DMODEL* model);
void V3D_SetModelNoShadows(V3DMODEL* model, int on);
void V3D_SetModelNearShadowDistance(V3DMODEL* model, int on);
void V3D_SetModelUserFlags(V3DMODEL* model, uint32_t flags);
uint32_t V3D_GetModelUserFlags(V3DMODEL* model);

void V3D_EnablePartsByMaterial(V3DMODEL* model, V3DMATERIAL* material);
void V3D_DisablePartsByMaterial(V3DMODEL* model, V3DMATERIAL* material);

// ---- Hierarchy editing --------------------------------------------------------------------------------------------
void V3D_AttachNode(V3DNODE* parent, V3DNODE* node, V3DMODEL* model);
void V3D_UnlinkNode(V3DMODEL* model, V3DNODE* node);
void V3D_DetachNode(V3DMODEL* model, V3DNODE* node);
void V3D_ReparentRootNode(V3DMODEL* model, V3DNODE* node, V3DNODE* newParent);

// ---- Face groups --------------------------------------------------------------------------------------------------
int V3D_GetFaceGroupCount(V3DNODE* node);
const char* V3D_GetFaceGroupName(V3DNODE* node, int index);
int V3D_IsFaceGroupActive(V3DNODE* node, int index);
void V3D_SetFaceGroupActive(int index, V3DNODE* node, int on);
void V3D_CopyFaceGroupStates(const V3DFACEGROUP* source, V3DNODE* node);

// ---- Properties ---------------------------------------------------------------------------------------------------
int V3D_GetNodeProperty(V3DNODE* node, const char* key, const char** value);
int V3D_GetNodePropertyInt(V3DNODE* node, const char* key, int32_t* value);
int V3D_GetNodePropertyFloat(V3DNODE* node, const char* key, float* value);
int V3D_GetNodePropertyCount(V3DNODE* node);
int V3D_GetNodePropertyAt(V3DNODE* node, int index, const char** value, const char** key);
int V3D_NodeHasTrigger(V3DNODE* node);
int V3D_GetHelperProperty(V3DHELPER* helper, const char* key, const char** value);
int V3D_GetHelperPropertyInt(V3DHELPER* helper, const char* key, int32_t* value);
int V3D_GetHelperPropertyFloat(V3DHELPER* helper, const char* key, float* value);
int V3D_GetHelperPropertyCount(V3DHELPER* helper);
int V3D_GetHelperPropertyAt(V3DHELPER* helper, int index, const char** value, const char** key);
int V3D_HelperHasProperty(V3DHELPER* helper, const char* key);
// A copy of the definition (its property block copied too, when valid) appended to the model's light list; the
// model frees it. Null for null arguments, an invalid block or no memory.
V3DMODELLIGHT* V3D_AddModelLight(V3DMODEL* model, const V3DMODELLIGHT* definition);
int V3D_GetModelLightProperty(V3DMODELLIGHT* light, const char* key, const char** value);

// ---- Transforms, positions and bounds -----------------------------------------------------------------------------
V3DNODE* V3D_SetNodeMatrix(V3DNODE* node, const V3DMATRIX* matrix);
int V3D_GetNodeMatrix(V3DNODE* node, V3DMATRIX* out);
V3DNODE* V3D_GetNodeBaseMatrices(V3DNODE* node, V3DMATRIX* base, V3DMATRIX* inverseBase);
void V3D_AlignNodeToNode(V3DNODE* source, V3DNODE* target);
void V3D_GetNodeWorldPosition(V3DNODE* node, float* out);
void V3D_GetNodeAxes(V3DNODE* node, float* position, float* axisX, float* axisY, float* axisZ);
void V3D_GetSubtreeBox(V3DNODE* node, float* box);
void V3D_GetSubtreeBoxAll(V3DNODE* node, float* box);

// ---- Bounds, normals and primitive meshes -------------------------------------------------------------------------
void V3D_GetModelBounds(V3DMODEL* model, float* box);
void V3D_GetModelBoundsAll(V3DMODEL* model, float* box);
void V3D_ComputeNodeBounds(V3DNODE* node);
void V3D_ComputeModelSphere(V3DMODEL* model, float* sphere);  // centre, radius, radius squared
void V3D_GetModelBoxAbove(float* box, V3DMODEL* model, float height);
void V3D_ComputeNodeNormals(V3DNODE* node);
void V3D_TransformNodeVertices(V3DNODE* node, const V3DMATRIX* matrix);
int V3D_HasValidTexCoords(V3DMODEL* model);
// Builders: null for counts below 1 or more than 65536 vertices.
V3DNODE* V3D_CreatePlaneNode(const float* origin, const char* name, V3DMATERIAL* material, float width, float height,
                             int columns, int rows);
V3DNODE* V3D_CreateBoxNode(const float* origin, V3DMATERIAL* material, float sizeX, float sizeY, float sizeZ);
V3DNODE* V3D_CreateSphereNode(const char* name, V3DMATERIAL* material, float radius, int slices, int stacks);

// ---- Tangent frames -----------------------------------------------------------------------------------------------
void V3D_ComputePartTangents(V3DMESHPART* part);
void V3D_ComputeNodeTangents(V3DNODE* node);
void V3D_BuildModelTangents(V3DMODEL* model);
void V3D_FreeNodeTangents(V3DNODE* node);

// ---- Legacy (version 4) meshes ------------------------------------------------------------------------------------
// One face of a version-4 node: corner positions, normals and texture coordinates, and its material.
struct V3DLEGACYFACE {
    float position[3][3];
    float normal[3][3];
    float uv[3][2];
    V3DMATERIAL* material;
};
struct V3DMATERIALGROUP;
void V3D_ConvertLegacyMeshes(V3DMODEL* model);
// 1 when converted (or nothing to do), 0 when a group would pass 65536 vertices or memory ran out (node unchanged).
int V3D_ConvertLegacyMesh(V3DNODE* node);

// ---- Skin ---------------------------------------------------------------------------------------------------------
V3DSKIN* V3D_LoadSkin(V3DMODEL* model, VFFILE* file);
V3DSKIN* V3D_LoadSkinFile(const char* path, V3DMODEL* model, VFDIR* dir);
void V3D_FreeSkin(V3DSKIN* skin);
void V3D_ResetSkin(V3DMODEL* model);
void V3D_SkinBone(V3DBONE* bone, const float* matrix, V3DNODE* boneNode);
void V3D_SkinFromModel(V3DMODEL* skinned, V3DMODEL* source);

// ---- Triangle trees and hit volumes -------------------------------------------------------------------------------
int V3D_BuildCollTrees(V3DNODE* node);
void V3D_BuildModelCollisionTrees(V3DMODEL* model);
void V3D_FreeCollTree(V3DCOLLTREE* tree);
int V3D_RayTriangle(const float* a, const float* b, const float* c, const float* origin, const float* direction,
                    float* t, float* u, float* v);
// box: the node's decoded box (min xyz, max xyz). Returns the hits accepted.
int V3D_RayCollTree(const V3DVERTEX* vertices, const float* box, const V3DCOLLNODE* node, const float* origin,
                    const float* direction, float* bestT, const uint16_t** triangle, float* u, float* v,
                    V3DMATERIAL* material);
// Pushes a record (corners through the mesh node's world matrix, tag, user) for every triangle whose leaf bounds
// meet the query box; a pool that yields no block leaves that triangle out.
void V3D_CollectCollTree(const float* box, const V3DCOLLNODE* node, const float* queryBox, int32_t tag,
                         const V3DVERTEX* vertices, const V3DNODE* meshNode, V3DPOOL* pool, V3DCOLLECTEDTRI** head,
                         void* user);
V3DHITVOLUMES* V3D_LoadHitVolumes(VFFILE* file, V3DMODEL* model);
V3DHITVOLUMES* V3D_LoadHitVolumesFile(VFDIR* dir, const char* path, V3DMODEL* model);
void V3D_FreeHitVolumes(V3DHITVOLUMES* volumes);
int V3D_RayHitVolumes(V3DHITVOLUMES* volumes, float maxDistance, const float* origin, const float* direction,
                      float* distance, V3DNODE** node, float* normal, int scaled);
