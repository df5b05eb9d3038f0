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
// The scene's frame cull of the tree pages: the scene hands its fixed default distance, but the pages are chosen
// within the range the trees now have (the tree-distance option scales it), as the trees themselves are culled.
int32_t V3D_PrepareTrees(V3DCAMERA* camera, V3DCAMERA* pick, float sceneDistance, float extra);
// The placed trees of a list of the scene's tree objects (V3DOBJECT), always view-tested.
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

// --- drawing passes --------------------------------------------------------------------------------------------------
struct V3DPRIM;
struct V3DSCENE;
struct V3DTEXLOAD;
struct V3DTEXTURE;
struct V3DTREEBILLBOARD;
struct V3DTREEMESH;
struct V3DTREETYPE;
struct VFDIR;

// The frame's tree draw: the near chains in both model passes, then the far chains as billboards. In the scene's
// shadow view (the tree shadow-pass flag set) the programs write depth along the view axis instead of colour.
void V3D_DrawTrees(V3DSCENE* scene, V3DCAMERA* camera);
void V3D_DrawTree(V3DTREE* tree, V3DCAMERA* camera);
// A type's first mesh at the camera-relative origin, heading 0 and wind variant 0.
void V3D_DrawTreeType(V3DTREETYPE* type, V3DCAMERA* camera);
void V3D_SetTreeShaderConstants(V3DCAMERA* camera);
void V3D_SelectTreeShaders(int pass);
void V3D_BeginTreeBillboards(V3DPRIM* builder);
// The shadow view's depth row: the camera's view row 2 times -1 / far distance.
void V3D_SetTreeShadowProjection(const V3DCAMERA* camera);
const float* V3D_GetTreeShadowProjection();
void V3D_SetTreeShadowPass(int on);
// The scene's fog colour for the trees, kept as given.
void V3D_SetTreeFogColourFloats(const float rgb[3]);
const float* V3D_GetTreeFogColour();
void V3D_DrawTreeInstance(V3DTREE* tree, int passKey);
void V3D_DrawTreeMesh(V3DTREEMESH* mesh, int passKey);
void V3D_DrawTreeBillboard(V3DTREE* tree, V3DCAMERA* camera);
// The tree textures that became needed (filled into loads, at most maxLoads) and unneeded (appended to releases, at
// most maxReleases) since the last call. Nothing unless both arrays are given.
void V3D_UpdateTreeTextureUse(int maxLoads, V3DTEXLOAD** loads, int maxReleases, V3DTEXTURE** releases, int* loadCount,
                              int* releaseCount);
void V3D_MarkUsedTreeTextures();

// --- canopy shadows --------------------------------------------------------------------------------------------------
// The 1024 x 1024 canopy target, its depth surface and the three canopy images of the folder; only on devices with
// pixel programs 2.0 and above, each made only when missing.
void V3D_CreateCanopyShadowTextures(VFDIR* folder);
// The canopy map around the camera from this frame's near trees of canopy types; 1 when a tree was stamped.
int V3D_RenderCanopyShadows();
V3DTEXTURE* V3D_GetCanopyShadowTarget();
// The canopy target as a 400 x 400 screen quad at (10, 10).
void V3D_DrawCanopyShadowDebug();

// --- billboards ------------------------------------------------------------------------------------------------------
// A billboard facing the camera's heading at a camera-relative position, cross-fading the two pictures nearest to the
// viewing angle (rotation in steps of 6 degrees). Into the trees' billboard builder; nothing without one, a record or
// pictures.
void V3D_DrawBillboardQuad(V3DCAMERA* camera, const V3DTREEBILLBOARD* billboard, const float position[3],
                           int8_t rotation);

// --- billboard bake --------------------------------------------------------------------------------------------------
// Renders the first mesh of every loaded type of the batches from six sides and writes, below the program's folder,
// "trees/billboards/<folder>/diffuse_N.tga", "alpha_N.tga" and "normal_N.tga" (N = 1..6), making the folders. The
// folder comes from the type's path; a type whose folder name is not a plain relative name is skipped (logged).
void V3D_BakeTreeBillboards();
// The folder name a type's images go to: the path without its first 11 and last 4 characters, or, for a shorter
// path, its last component. 0 (out empty) when it would leave the billboards folder.
int V3D_TreeBakeFolder(const char* path, char* out, int size);

// --- debug shapes ----------------------------------------------------------------------------------------------------
struct V3DTREESHAPE;
void V3D_SetTreePageMapDebug(intptr_t on);
intptr_t V3D_GetTreePageMapDebug();
// Draws the collision shapes of the trees the cull collected (spheres blue, cylinders green, boxes red) and drops the
// list; nothing unless the debug switch is on.
void V3D_DrawTreeDebugShapes(V3DCAMERA* camera, V3DPRIM* builder);
// One shape placed by the shape matrix and offset, then the tree's heading rows and camera-relative offset.
void V3D_DrawDebugCylinder(V3DPRIM* builder, const float shapeMatrix[16], const float heading[16],
                           const float offset[3], const float shapeOffset[3], float height, float radius);
void V3D_DrawDebugBox(const float heading[16], const float offset[3], const V3DTREESHAPE* shape, V3DPRIM* builder);
// Whether the cylinder's sine and cosine tables were filled (on the first cylinder drawn).
int V3D_TreeCylinderTablesFilled();
