// Scrub: procedurally scattered ground cover over the displacement terrain, grown page by page on a LOD quadtree
// from a deterministic scatter, limited by density maps and nested include/exclude polygons (scrub areas).
// Main thread only; the scrub system is program-wide.
#pragma once

#include <cstdint>

struct V3DLIST;
struct V3DLODNODE;

// --- areas -----------------------------------------------------------------------------------------------------------
// A polygon with an include flag; children have the opposite flag of their parent (holes, islands in holes, ...).
struct V3DEXCLUSION {
    V3DLIST* children;   // owned child polygons
    V3DEXCLUSION* next;  // link of the list built by V3D_ScrubCollectAreas
    int32_t include;
    int32_t minX, minY, maxX, maxY;
    int32_t count;
    int32_t points[1];  // count (x, y) pairs; allocated to size
};

// Most points a polygon may have (and room of the shared point buffer).
constexpr int V3D_SCRUB_MAX_POLYGON_POINTS = 65536;
// The shared point buffer the scene code fills before V3D_SetScrubExclusionPoints: (x, y) pairs.
int32_t* V3D_ScrubPointBuffer();

// Null for n < 1, n above the maximum or no memory.
V3DEXCLUSION* V3D_CreateScrubExclusion(const int32_t* points, int n);
void V3D_FreeScrubExclusion(V3DEXCLUSION* polygon);
void V3D_SetScrubExclusionPoints(V3DEXCLUSION* polygon);
void V3D_AttachScrubExclusion(V3DEXCLUSION* child, V3DEXCLUSION* parent);
void V3D_DetachScrubExclusion(V3DEXCLUSION* child, V3DLIST* parentChildren);
// Pushes every polygon of the list (and, below it, its children) whose box touches the node's rectangle; innermost
// polygons end up first.
void V3D_ScrubCollectAreas(V3DLIST* areas, const V3DLODNODE* node, V3DEXCLUSION** head);
int V3D_ScrubPointInPolygon(const int32_t* points, int n, double y, double x);
// The include flag at (x, y) after the density map test (map 1..count; 0 for none), or 0.
int V3D_ScrubPlacementTest(int map, const V3DEXCLUSION* collected, double x, double y);

// --- density maps ----------------------------------------------------------------------------------------------------
constexpr int V3D_SCRUB_MAX_MAPS = 8;
struct V3DSCRUBMAP {
    int32_t width, height;
    uint8_t* pixels;  // width x height, row 0 first
};
int V3D_GetScrubMapCount();
int V3D_ScrubMapSample(int map, int column, int row);  // map 1..count; 0 out of range
// Takes the map (its pixels are then owned by the scrub system); 0 when the table is full.
int V3D_AddScrubMap(const V3DSCRUBMAP& map);
void V3D_FreeScrubMaps();
