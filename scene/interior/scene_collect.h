// The scene's solid geometry near a point as plain triangles (terrain cut by the models' clipper volumes, models,
// interiors with their levels, portals), the objects' collision cylinders, and the ellipsoid sweep over both.
#pragma once

#include <cstdint>

struct V3DCOLLECTEDTRI;
struct V3DPOOL;
struct V3DSCENE;

// One object's vertical collision cylinder, relative to the collection origin (the sweep scales it).
struct V3DCOLLECTEDCYL {
    V3DCOLLECTEDCYL* next;
    float box[6];
    float centre[3];
    float radius;
    float radiusPlusOne;
    float height;
};

// Non-zero: the next sweep writes the triangles it sees to "tri.dmp" in the working folder (and clears this).
extern int32_t V3D_TriangleDumpSwitch;

// The triangles inside the box (6 doubles, world), relative to origin (3 doubles), from the pool; the caller owns
// the list. Terrain triangles inside a model's clipper volume are removed (those crossing a face are cut). Null
// scene or pool: null.
V3DCOLLECTEDTRI* V3D_CollectTriangles(V3DSCENE* scene, V3DPOOL* pool, const double* origin, const double* box);
// Removes from the terrain list what lies inside the clipper volumes (each starting at a node of tag 0 and running
// over the following nodes of non-zero tags; convex, normals outward): triangles crossing a face are cut and their
// outside part kept, triangles on a face stay. The clipper nodes and the removed ones go back to the pool.
V3DCOLLECTEDTRI* V3D_ClipTerrainTriangles(V3DPOOL* pool, V3DCOLLECTEDTRI* terrain, V3DCOLLECTEDTRI* clippers);
// The model objects' cylinders (radius and height from the object's float pair, radius 0 none) whose bounds
// overlap the box, centres relative to origin.
V3DCOLLECTEDCYL* V3D_CollectCylinders(V3DPOOL* pool, V3DSCENE* scene, const double* origin, const double* box);
// Slides the ellipsoid (radii rx, ry, rz; start and end are its bottom point) from start towards end, pushed out of
// the scene's triangles and cylinders. Writes the final bottom point; surface and extra receive the tag's high 16
// bits and the extra word of the last pushing triangle with a tag of at least 65536 (0 when none). Returns the
// number of triangle passes that found a contact. Resets the scene's triangle and cylinder pools.
int V3D_SweepEllipsoid(V3DSCENE* scene, const float* radii, const double* start, const double* end, double* out,
                       int32_t* surface, intptr_t* extra);
