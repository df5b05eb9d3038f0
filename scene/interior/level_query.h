// Queries against an interior level, optionally through a placement: ray and segment traces, the ground height under
// a point, the screen pick, and the collection of the level's solid triangles inside a box.
#pragma once

#include <cstdint>

#include "scene/interior/v3d_level.h"

struct V3DCAMERA;
struct V3DCOLLECTEDTRI;
struct V3DPOOL;

// ---- Ray traces -----------------------------------------------------------------------------------------------------

// One trace, level space. The probe box is recorded (and its radii computed) but only the centre ray is tested.
struct V3DLEVELRAY {
    V3DLEVELINST* inst = nullptr;  // the placement whose doors are traced, or null (no doors)
    float boundsMin[3] = {}, boundsMax[3] = {};
    float extentMin[3] = {}, extentMax[3] = {};
    float extentRadius[3] = {};
    float start[3] = {}, end[3] = {};
    float dir[3] = {};  // unit direction from start to end
    float length = 0, invLength = 0;
    float fraction = 1.0f;  // 1: nothing hit
    float normal[3] = {};
    V3DSURFACE* surface = nullptr;
    V3DDOOR* door = nullptr;
    int32_t pointRay = 1;  // 0: the probe box is given
    int32_t hitSky = 0;    // non-zero: sky surfaces stop the ray
};

// Double-sided ray/triangle test in double precision: 1 with the ray parameter and barycentrics, else 0 (|det| below
// 1e-6 misses). t is not limited.
int V3D_LevelRayTriangle(const float* p0, const float* p1, const float* p2, const float* origin, const float* dir,
                         float* t, float* u, float* v);
// The core trace from start to end. The caller has set inst, pointRay, hitSky and (pointRay 0) the probe box. A
// zero-length or non-finite segment hits nothing. outPoint (may be null): the end, or the hit point.
void V3D_TraceLevel(V3DLEVELRAY* ray, const float* end, V3DLEVEL* level, const float* start, float* outPoint);
// Traces the world segment (level space when the placement is null). 0 without a hit (nothing written); on a hit
// the point, distance from start and, when asked, the normal and material name are written, and the result is 1
// when the distance is at most maxDistance, else 0.
int V3D_TraceLevelSegment(const float* end, V3DLEVEL* level, V3DLEVELINST* placement, const float* start,
                          float maxDistance, float* x, float* y, float* z, float* distance, float* normal,
                          const char** material);
// The same, also writing the hit surface (may be null).
int V3D_TraceLevelSegmentEx(const float* end, V3DLEVEL* level, V3DLEVELINST* placement, const float* start,
                            float maxDistance, float* x, float* y, float* z, float* distance, float* normal,
                            const char** material, V3DSURFACE** surface);
// The z of the first surface below the point (traced 10000 down in level space), or the point's z - 10000 there
// when nothing lies below; null point 0, null level the point's z. The normal and material are written on a hit.
float V3D_LevelGroundHeight(const float* point, V3DLEVEL* level, V3DLEVELINST* placement, float radius, float height,
                            float* normal, const char** material);
// The nearest level hit under a pixel of the camera within range: 1 with the outputs (surface, normal and door may
// be null), else 0.
int V3D_PickLevel(V3DCAMERA* camera, int pixelX, int pixelY, V3DLEVELINST* placement, V3DLEVEL* level, float range,
                  V3DSURFACE** surface, float* x, float* y, float* z, float* distance, float* normal, V3DDOOR** door);

// The material name of a surface's shader (from its "MATERIAL:" comment), or null.
const char* V3D_LevelSurfaceMaterial(const V3DLEVEL* level, const V3DSURFACE* surface);

// ---- Triangle collection --------------------------------------------------------------------------------------------

// Puts the level's solid triangles inside the box (6 floats, in the space the placement's world matrix maps to, or
// level space without a placement) at the head of the list, one pool block each (dropped when the pool is empty).
// Sky and non-solid surfaces are skipped; doors are collected with a placement only. Tag 18 for two-sided surfaces,
// else 2.
void V3D_CollectLevelTriangles(V3DCOLLECTEDTRI** head, const float* box, V3DLEVELINST* placement, V3DLEVEL* level,
                               V3DPOOL* pool);
