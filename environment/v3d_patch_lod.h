// Patch visibility and level of detail: each frame's walk of the patch quadtree that splits near nodes and collapses
// far ones, culls patches by the view, sorts the chosen ones into a near and a far list, lists the near patches of
// the rain pass and gathers the dynamic lights of each near patch; a refinement walk around a point; the neighbour
// search the stitching uses. All selection state is global. Main thread only.
#pragma once

#include <cstdint>

struct V3DCAMERA;
struct V3DLIGHT;
struct V3DLIST;
struct V3DPATCHNODE;
struct V3DTERRAIN;

constexpr int V3D_PATCH_LIST_MAX = 4096;
constexpr float V3D_PATCH_NEAR_LIMIT = 256000000.0f;  // 16,000 units, squared
constexpr int V3D_PATCH_MAX_LIGHTS = 8;

// A light of this frame's light map and the near patches it lights (newest first).
struct V3DPATCHLIGHT {
    V3DLIGHT* light;
    V3DLIST* patches;  // V3DPATCHNODE pointers
};

struct V3DPATCHSELECTION {
    V3DPATCHNODE* nearList[V3D_PATCH_LIST_MAX];
    V3DPATCHNODE* farList[V3D_PATCH_LIST_MAX];
    int32_t nearCount;
    int32_t farCount;
    V3DLIST* rainList;  // near nodes of the rain pass (newest first); null: no rain this frame
    V3DLIST* lightMap;  // V3DPATCHLIGHT records; null: no lights this frame
    float lodFactor;    // the terrain's detail factor x 2 x 2.25
    int32_t minStep;    // nodes of this step or finer are never split (16 at start)
};

V3DPATCHSELECTION& V3D_PatchSelection();

// Starts a frame's selection: the LOD factor from the terrain, both list counts cleared, and the ecosystem colours
// switched off for the patches tessellated in it while the terrain's layer word is 0.
void V3D_BeginPatchSelection(V3DTERRAIN* terrain);
// Creates the rain list and the light map for this frame (each when asked), or frees them with their records.
void V3D_CreatePatchFrameLists(int rain, int lights);
void V3D_FreePatchFrameLists();
// The minimum step (at least 16).
void V3D_SetTerrainMinStep(int step);

// The main walk: 1 when the node was handled (drawn, culled or empty), 0 when no patch could be had for it. A node
// whose children fail collapses and is drawn instead: whatever its subtree put in the lists this frame leaves them.
int V3D_SelectPatches(V3DTERRAIN* terrain, V3DPATCHNODE* node, V3DCAMERA* camera, int32_t stamp);
// The walk over the existing tree (no split, collapse, lights or rain): the new count of the list it added to.
int V3D_SelectPatchesSimple(V3DTERRAIN* terrain, V3DPATCHNODE* node, V3DCAMERA* camera, int32_t stamp);
void V3D_RefinePatches(V3DTERRAIN* terrain, V3DPATCHNODE* node, const double* point, int32_t stamp);
// Refines the whole tree around the point (3 doubles) with the current sky's scene flag as the stamp.
void V3D_RefineTerrainAround(V3DTERRAIN* terrain, const double* point);
int V3D_PatchInFrustum(V3DPATCHNODE* node, V3DCAMERA* camera);
// The lights of the current light manager that reach the node's patch (at most the manager's limit, at most 8).
int V3D_GatherPatchLights(V3DPATCHNODE* node, V3DLIGHT** out);

// Directions: 0 -x, 1 +x, 2 -y, 3 +y.
V3DPATCHNODE* V3D_FindPatchNeighbour(V3DPATCHNODE* node, int direction);
int V3D_GetNeighbourDepth(int direction, V3DPATCHNODE* node);
// How many levels coarser the drawn neighbour across that edge is (0: the same level or none).
int V3D_GetNeighbourLevelDelta(int direction, V3DPATCHNODE* node);
void V3D_GetPatchLists(V3DPATCHNODE*** nearList, int* nearCount, V3DPATCHNODE*** farList, int* farCount);
