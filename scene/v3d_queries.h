// The scene's point and segment queries: the screen pick request that the next drawn frame answers, which interior
// (and which of its leaves) holds a point and whether two leaves see each other, what a segment hits first, the
// ground height under a point, the terrain's height range around a point and the water over a point. Each query
// places the objects it tests relative to its own point, so triangles are tested in floats near the origin while
// world positions stay doubles. Main thread only; every out pointer may be null.
#pragma once

#include <cstdint>

struct V3DCAMERA;
struct V3DOBJECT;
struct V3DPICKRECORD;
struct V3DSCENE;
struct V3DTERRAIN;

// What V3D_PickSegment tests.
enum : int {
    V3D_PICKSEG_TERRAIN = 1,
    V3D_PICKSEG_MODELS = 2,
    V3D_PICKSEG_INTERIORS = 4,  // with their models, levels and portals
};
// The ground height when nothing lies below the point.
constexpr double V3D_NO_GROUND_HEIGHT = -1e50;
// At most this many candidates are taken from the object hash by one segment query.
constexpr int V3D_QUERY_MAX_CANDIDATES = 16384;

// ---- The screen pick ------------------------------------------------------------------------------------------------
// Asks the next drawn frame for what lies under the pixel, up to range units away; the vegetation joins when the scene
// switch PickVegetation is on. Nothing for a null scene or camera.
void V3D_RequestPick(int x, int y, float range, V3DSCENE* scene, V3DCAMERA* camera, int flag);
// The whole pick record: the request and, once a frame has been drawn, its answer.
void V3D_GetPickResult(V3DSCENE* scene, V3DPICKRECORD* out);

// ---- Interiors ------------------------------------------------------------------------------------------------------
// 1 when leaf a of the interior (kinds 2, 6, 7) sees leaf b; -1 stands for the outside. 1 for a null object, another
// kind, or a = b.
int V3D_InteriorLeafSees(int leafA, V3DOBJECT* object, int leafB);
// The interior or portal object whose level holds the point (3 doubles), or null.
V3DOBJECT* V3D_FindInteriorAt(const double* point, V3DSCENE* scene);
// The same, writing the leaf that holds the point (-1 when no interior holds it).
V3DOBJECT* V3D_FindInteriorLeafAt(const double* point, V3DSCENE* scene, int* leaf);

// ---- Segments and heights -------------------------------------------------------------------------------------------
// The nearest surface on the segment start -> end (3 doubles each) among the kinds of flags: 0 when nothing was hit
// (also for a null scene, a NaN coordinate or a segment shorter than 0.00001), else the number of times a nearer hit
// replaced the best one. The outputs are cleared first (object and surface null, normal 0, 0, 1); on a hit they get
// the point, the distance from start, the normal, the surface name (none for terrain) and the object (the interior
// for a hit on its level or portals, the terrain object for the ground). Ties keep the earlier kind: interiors,
// models, terrain.
int V3D_PickSegment(V3DSCENE* scene, const double* start, const double* end, double* x, double* y, double* z,
                    float* distance, float* normal, const char** surface, V3DOBJECT** object, int flags);
// The height of the highest surface at or below the point (3 doubles); V3D_NO_GROUND_HEIGHT when nothing is, except
// that a point below the terrain with nothing else below gets the terrain's height. 0.0 for a null scene or point or
// a NaN coordinate. The normal (0, 0, 1 unless an interior level's floor was taken) and the surface name are written
// when asked. Model objects are left out while the scene's main pass runs.
double V3D_GetGroundHeight(V3DSCENE* scene, const double* point, float* normal, const char** surface);
// Lowest and highest terrain height at 11 points within radius of (x, y): 1e50 and -1e50 without terrain.
void V3D_GetTerrainHeightRange(V3DSCENE* scene, double x, double y, double* minimum, double* maximum, float radius);
// The water body over the point (x, y of 3 doubles): 0 without one (nothing written); else its surface height and the
// depth down to the terrain, and 1 when the surface lies above the terrain there.
int V3D_GetWaterAt(V3DTERRAIN* terrain, const double* point, float* surface, float* depth);
