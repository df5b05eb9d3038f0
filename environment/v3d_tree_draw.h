// Drawing the placed trees: the per-frame cull into near (model) and far (billboard) chains, the wind sway, the
// drawing passes with their shader constants, the canopy shadow map, billboards and their bake, and the debug shapes.
// Main thread only.
#pragma once

#include <cstdint>

struct V3DCAMERA;
struct V3DLIST;
struct V3DTREE;

// --- culling and wind --------------------------------------------------------------------------------------------
// Sorts the trees of the visible pages onto their batches' chains (range: the page selection's reach); the number of
// pages visited. 0 without the page tree or with trees disabled (the chains are then left empty).
int32_t V3D_CullTrees(V3DCAMERA* camera, V3DCAMERA* pick, float range, float extra);
// The trees of a list of the scene's tree objects (each entry's data starts with its V3DTREE*), always view-tested.
void V3D_CullSceneTrees(V3DLIST* objects, V3DCAMERA* camera, V3DCAMERA* pick, float extra);
// A page's tree list (data = V3DTREE*), view-testing its trees only when flags holds 8 (the page crosses the view).
void V3D_CullTreeList(V3DLIST* trees, V3DCAMERA* camera, V3DCAMERA* pick, float extra, int32_t flags);
void V3D_CullTree(V3DTREE* tree, V3DCAMERA* camera, V3DCAMERA* pick, float rangeSquared, float extraSquared,
                  int32_t flags);

// Strength clamped to 0..200, direction made unit length; turns the wind on.
void V3D_SetWind(const float direction[3], float strength);
const float* V3D_GetTreeWindDirection();
void V3D_EnableWind(int on);
int V3D_WindEnabled();
void V3D_AdvanceTreeTime(float step);
float V3D_GetTreeTime();
// Rebuilds the ten sway matrices from the wind strength, direction and the tree clock.
void V3D_UpdateTreeWind();
// Row-major 4x4 sway of a wind variant 0..9; 0 for any other variant or a null out.
int V3D_GetTreeWindMatrix(float out[16], int variant);

// 1 when the rectangles (min, max corners) overlap or touch.
int V3D_RectsOverlap(const float aMin[2], const float aMax[2], const float bMin[2], const float bMax[2]);
// A screen rectangle's four edges, red when flag is set, else green.
void V3D_DrawRectOutline(V3DCAMERA* view, int flag, const float p0[2], const float p1[2]);

// --- debug switches ------------------------------------------------------------------------------------------------
void V3D_SetTreeDebugDraw(int on);
int V3D_GetTreeDebugDraw();
// The trees the cull collected while the debug switch was on (null until the first).
V3DLIST* V3D_GetTreeDebugList();

// --- per-frame state -------------------------------------------------------------------------------------------------
// Once per frame (until V3D_EndTreeFrame): rebuilds the wind sway and clears the near-tree and released counters.
void V3D_BeginTreeFrame();
// Empties every batch's chains and ends the frame.
void V3D_EndTreeFrame();
int V3D_GetReleasedTreeCount();
// The page tree's level factor (its map zoom): doubled, or halved down to 1.
void V3D_RaiseTreeDetail();
void V3D_LowerTreeDetail();
int V3D_GetTreeDetail();
