// Queries against posed models and their instances: ray picks, segments, heights and lines of sight; triangle
// collection in a box; the cut-out volumes of "clipper" nodes; and the projected shadow mask. Main thread only.
#pragma once

#include <cstdint>

#include "math/v3d_math.h"

struct V3DMODEL;
struct V3DNODE;
struct V3DMATERIAL;
struct V3DCAMERA;
struct V3DPOOL;
struct V3DINSTANCE;
struct V3DCOLLECTEDTRI;

// ---- Ray queries ---------------------------------------------------------------------------------------------------
enum {
    PICK_NONE = 0,
    PICK_WALL = 2,
    PICK_FLOOR = 3,
    PICK_CEILING = 4,
    PICK_SLOPE_UP = 5,
    PICK_SLOPE_DOWN = 6,
    PICK_TRIGGER = 7,
};

// The hit report: every output is optional and written only on a hit. triangle: the three indices inside the hit
// part (null for a hit volume); material: the material in effect of the hit part; hitPoint: origin + distance x
// direction in the ray's placed space; uv and trigger: pick only.
struct V3DRAYHIT {
    const uint16_t** triangle;
    V3DNODE** node;
    V3DMATERIAL** material;
    float* hitPoint;
    float* distance;
    float* normal;
};

// Picks through a pixel of the camera (the view code's pick ray); hits up to maxDistance + 1.0 count.
int V3D_PickModel(const V3DCAMERA* camera, int x, int y, V3DMODEL* model, float maxDistance, const V3DRAYHIT* hit,
                  float* uv, int32_t* trigger, int normalise);
int V3D_PickModelInstance(const V3DCAMERA* camera, int x, int y, V3DINSTANCE* instance, float maxDistance,
                          const V3DRAYHIT* hit, float* uv, int32_t* trigger, int normalise);
// 1 for a hit up to maxDistance + 0.1 along start -> end, else 0 (also for a zero-length segment).
int V3D_IntersectModelSegment(const float* start, const float* end, V3DMODEL* model, float maxDistance,
                              const V3DRAYHIT* hit, int normalise);
int V3D_IntersectInstanceSegment(const float* start, const float* end, V3DINSTANCE* instance, float maxDistance,
                                 const V3DRAYHIT* hit, int normalise);
// The surface straight below the point (z - 10000 when none; the point's z for a null model).
float V3D_GetModelHeightBelow(const float* point, V3DMODEL* model, V3DMATERIAL** material);
float V3D_GetInstanceHeightBelow(const float* point, V3DINSTANCE* instance, V3DMATERIAL** material);
// 1 when a triangle lies on the segment (start raised by half the eye height), else 0.
int V3D_ModelBlocksSegment(const float* start, const float* end, V3DMODEL* model, float eyeHeight);

// ---- Triangle collection -------------------------------------------------------------------------------------------
// box: min x, y, z then max x, y, z in the frame of the node matrices. Records come from the pool and are pushed in
// front of the lists; clipper nodes go to the clipper list (when given) whole, part by part.
void V3D_CollectInstanceTriangles(V3DINSTANCE* instance, const double* origin, V3DPOOL* pool, V3DCOLLECTEDTRI** head,
                                  const float* box, V3DCOLLECTEDTRI** clipperHead, void* user);
void V3D_CollectModelTriangles(V3DMODEL* model, V3DPOOL* pool, V3DCOLLECTEDTRI** head, const float* box,
                               V3DCOLLECTEDTRI** clipperHead, void* user);

// ---- Cut-out volumes of clipper nodes (read by the terrain) --------------------------------------------------------
// Inside a volume: a x + b y + c z <= d for every plane (each normal points out of its volume).
struct V3DCUTOUTPLANE {
    double a, b, c, d;
};
struct V3DCUTOUT {
    double minX, minY, maxX, maxY;  // world x/y extent of the steep triangles; +1e38 / -1e38 when none
    int32_t planeCount;
    V3DCUTOUTPLANE* planes;
};
struct V3DCUTOUTGROUP {
    double minX, minY, maxX, maxY;  // union of the volumes' extents
    int32_t volumeCount;
    V3DCUTOUT* volumes;  // one per "clipper" node, in node-list order
};

// Builds (group null) or rebuilds in place the world-space volumes of a placed model. matrix: the object's rotation
// (rows 0..2; its translation column is overwritten with the base pivot). Null when no group was given and the model
// has no clipper node; the given group unchanged when an argument is null or the model has no "base" node.
V3DCUTOUTGROUP* V3D_BuildClipperPlanes(V3DMATRIX* matrix, V3DMODEL* model, V3DCUTOUTGROUP* group,
                                       const double* position);
void V3D_FreeClipperPlanes(V3DCUTOUTGROUP* group);

// ---- Projected shadow mask -----------------------------------------------------------------------------------------
// A soft width x height (1..512) byte image of the model seen along the sun, and the matrix mapping the model into
// it (row 3 holds the depth range). Nothing for a null model or image, other sizes or a model without "base".
void V3D_RenderShadowMask(V3DMODEL* model, uint8_t* image, int width, int height, const V3DMATRIX* objectMatrix,
                          V3DMATRIX* outMatrix);
// Sets to 255 every pixel of the 512 x 512 mask on the spans of the triangle with corners (x, y) in 16.16 fixed
// point, corner order rising on the left edge (the other winding fills nothing).
void V3D_FillMaskTriangle(uint8_t* mask, const int32_t* corners);
