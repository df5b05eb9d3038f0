// What the game and the engine ask of the displacement terrain's ground: heights (at the deepest leaf, at a step,
// splitting on the way), ground layers and slope normals, height ranges, ray casts and screen picks, the ground
// triangles in a box and the splitting of the tree around a point. A null terrain, a terrain without a tree and a
// node outside the heightfield answer "no ground" (0, no hit, nothing added). Main thread only.
#pragma once

#include <cstdint>

struct V3DTERRAIN;
struct V3DPATCHNODE;
struct V3DCAMERA;
struct V3DPOOL;
struct V3DCOLLECTEDTRI;
struct V3DGROUNDLAYER;

// Height at the first node of step <= limit on the way down, splitting nodes that have no children yet.
float V3D_GetPatchTreeHeightLimited(V3DPATCHNODE* root, int stepLimit, V3DTERRAIN* terrain, double x, double y);
// The game's usual ground query: the height at step 128 or finer, -1e38 inside a cut-out.
float V3D_GetDisplacementHeight(V3DTERRAIN* terrain, double x, double y);

// x0, y0, min, x1, y1, max: a query only widens min and max.
struct V3DHEIGHTRANGE {
    double x0, y0, min, x1, y1, max;
};
void V3D_GetPatchTreeHeightRange(V3DTERRAIN* terrain, V3DPATCHNODE* node, V3DHEIGHTRANGE* range);
// Lowest and highest ground in the square x +- r, y +- r (1e38 and -1e38 without ground; both -1e38 without a
// terrain).
void V3D_GetDisplacementHeightRange(V3DTERRAIN* terrain, double x, double y, float r, float* min, float* max);

// Height at the deepest leaf with the ground layer's values and the slope normal there (each out optional; left
// untouched without ground). The normal's x is positive where the ground rises towards +x.
float V3D_SamplePatchTree(V3DPATCHNODE* root, double x, double y, V3DTERRAIN* terrain, int* surface, int* value5,
                          const char** materialName, float* normal, int* value3);
// Height and material name with the cut-out test (name null inside a cut-out or without a terrain).
float V3D_GetDisplacementHeightAndSurface(V3DTERRAIN* terrain, double x, double y, const char** materialName);
// Height with the slope normal (first set to 0, 0, 1) and the layer's surface and value 3 (0 inside a cut-out).
float V3D_GetDisplacementGround(V3DTERRAIN* terrain, double x, double y, float* normal, int* surface, int* value3);
float V3D_SampleNodeChecked(V3DPATCHNODE* node, V3DTERRAIN* terrain, double x, double y, int* surface, int* value5,
                            const char** materialName);
// Height and layer at the first existing node of step <= limit, from its base heights through the features.
float V3D_SamplePatchTreeAtStep(V3DPATCHNODE* root, double x, double y, V3DTERRAIN* terrain, int* surface, int* value5,
                                const char** materialName, int stepLimit);
float V3D_GetDisplacementHeightAtStep(V3DTERRAIN* terrain, double x, double y, int stepLimit, int* value5,
                                      const char** materialName);
// As V3D_SamplePatchTreeAtStep, splitting nodes on the way down.
float V3D_SampleRefinedPatchTree(V3DPATCHNODE* root, V3DTERRAIN* terrain, int* surface, int* value5,
                                 const char** materialName, int stepLimit, double x, double y);
float V3D_GetRefinedDisplacementHeight(V3DTERRAIN* terrain, double x, double y, int stepLimit, int* value5);

// Casts the ray (unit direction) into the tree below the node. 1 when a hit nearer than *distance was found: the
// outs then hold the nearest hit and *distance its parameter. Distances of 1e30 or more are cut below 1e30.
int V3D_RayCastPatchTree(V3DTERRAIN* terrain, V3DPATCHNODE* node, const double* origin, const float* direction,
                         double* hitX, double* hitY, double* hitZ, float* distance, float* normal);
// 1 when the ray's line meets the triangle; t (possibly negative), u and v written then.
int V3D_RayTriangleIntersect(const double* t0, const double* t1, const double* t2, const double* origin,
                             const float* direction, double* t, double* u, double* v);
// The ray cast from start towards end, no further than the smaller of maxDistance and the segment's length; a
// zero-length segment hits nothing. Splits the tree to step 128 at both ends first.
int V3D_IntersectDisplacementSegment(V3DTERRAIN* terrain, const double* start, const double* end, float maxDistance,
                                     double* hitX, double* hitY, double* hitZ, float* distance, float* normal);
// The ray cast along the camera's pick ray through the pixel; 0 outside the camera's viewport.
int V3D_PickDisplacementTerrain(V3DCAMERA* camera, V3DTERRAIN* terrain, int screenX, int screenY, float maxDistance,
                                double* hitX, double* hitY, double* hitZ, float* distance, float* normal);

// Prepends the ground triangles inside the box (min x, y, z, max x, y, z; world units) to *head, corners relative to
// origin and counter-clockwise seen from above, tag 0 and user null. Records the pool cannot give are skipped.
void V3D_CollectPatchTriangles(V3DPATCHNODE* node, V3DPOOL* pool, V3DCOLLECTEDTRI** head, const double* origin,
                               const double* box, int stepLimit, V3DTERRAIN* terrain);
void V3D_CollectDisplacementTriangles(V3DTERRAIN* terrain, V3DPOOL* pool, V3DCOLLECTEDTRI** head, const double* origin,
                                      const double* box);
void V3D_SplitPatchTreeInBox(V3DTERRAIN* terrain, V3DPATCHNODE* node, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                             int stepLimit);
void V3D_SplitPatchTreeAround(V3DTERRAIN* terrain, double x, double y, double r, int stepLimit);

// The layer of the latest ground sample, null before the first.
const V3DGROUNDLAYER* V3D_GetLastGroundLayer();
// Where the last ground layer sits: season, ecosystem record within the season, position in its layer list (all 0
// when there is none or it is nowhere).
void V3D_FindLastGroundLayer(int* season, int* ecosystem, int* slot);
