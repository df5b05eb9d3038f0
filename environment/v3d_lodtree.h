// A square quadtree over the ground plane that refines itself around the viewer. Each node carries user data that
// the client creates, refreshes and frees through callbacks; the nodes of the current cut are sorted into near, mid
// and far lists for drawing. Scrub, ground clutter and trees each own one. All nodes come from one shared pool.
// Main thread only.
#pragma once

#include <cstdint>

struct V3DCAMERA;
struct V3DLODTREE;

enum : int32_t {
    V3D_LOD_CHILD_MASK = 0x3,
    V3D_LOD_ROOT = 0x04,
    V3D_LOD_NODE = 0x08,
    V3D_LOD_CUT = 0x10,
    V3D_LOD_LEAF = 0x20,
    V3D_LOD_KEEP_CHILDREN = 0x40,
    V3D_LOD_VISITED = 0x80,
    V3D_LOD_GRACE = 0x100,
};
enum : int32_t { V3D_LOD_NEAR = 0x1, V3D_LOD_MID = 0x2, V3D_LOD_INSIDE = 0x4, V3D_LOD_CROSSING = 0x8 };

struct V3DLODNODE {
    V3DLODNODE* children[4];  // bit 0: upper x half, bit 1: upper y half
    V3DLODNODE* parent;
    int32_t x0, y0, x1, y1;
    int32_t level;  // size in cells
    int32_t flags;
    int32_t visibility;
    float distanceKey;
    float minHeight, maxHeight, centreHeight;
    int64_t graceStamp;  // seconds
    void* userData;
};

using V3DLODCREATEFN = void* (*)(V3DLODTREE* tree, V3DLODNODE* node);
using V3DLODNODEFN = void (*)(V3DLODTREE* tree, V3DLODNODE* node);

struct V3DLODTREE {
    float planes[8][6];  // (|a| + |b|, |c|, d, a, b, c)
    int32_t planeCount;
    int32_t cellSize;
    double margin;
    int32_t minLevel;
    float lodFactor;
    int32_t viewBox[6];  // min x, y, z, max x, y, z
    V3DLODCREATEFN create;
    V3DLODNODEFN destroy;
    V3DLODNODEFN visit;
    int32_t capacity;
    V3DLODNODE** nearList;
    int32_t nearCount;
    V3DLODNODE** midList;
    int32_t midCount;
    V3DLODNODE** farList;
    int32_t farCount;
    V3DLODNODE* root;
    int32_t pending;
    double pendingRect[4];  // min x, min y, max x, max y
    int32_t mapZoom;
    int64_t now;  // seconds, taken at the start of each refinement
    void* userData;
};

// How long a node marked keep-children keeps them after the first collapse request.
constexpr int64_t V3D_LOD_KEEP_SECONDS = 60;

void V3D_LodTreeSystemInit();
void V3D_LodTreeSystemShutdown();
// Null for a cell size below 2, a negative capacity or no free node.
V3DLODTREE* V3D_LodTreeCreate(int capacity, int minLevel, double margin, int cellSize, int rootLevel);
void V3D_LodTreeDestroy(V3DLODTREE* tree);
// Frees the root's children at once (destroy callback for each), so that every page is made again.
void V3D_LodTreeCollapseRoot(V3DLODTREE* tree);

void V3D_LodTreeSetCreateCallback(V3DLODTREE* tree, V3DLODCREATEFN fn);
void V3D_LodTreeSetDestroyCallback(V3DLODTREE* tree, V3DLODNODEFN fn);
void V3D_LodTreeSetVisitCallback(V3DLODTREE* tree, V3DLODNODEFN fn);
void V3D_LodTreeSetRootLevel(V3DLODTREE* tree, int level);
int V3D_LodTreeGetRootLevel(const V3DLODTREE* tree);
V3DLODNODE* V3D_LodTreeGetRoot(const V3DLODTREE* tree);
void V3D_LodTreeSetUserData(V3DLODTREE* tree, void* data);
void* V3D_LodTreeGetUserData(const V3DLODTREE* tree);
void V3D_LodTreeSetLodFactor(V3DLODTREE* tree, float factor);
float V3D_LodTreeGetLodFactor(const V3DLODTREE* tree);
void V3D_LodTreeSetMapZoom(V3DLODTREE* tree, int zoom);
int V3D_LodTreeGetMapZoom(const V3DLODTREE* tree);
// Stores the margin and raises the minimum level to margin / (cell size / 2) where that is larger.
void V3D_LodTreeSetMargin(V3DLODTREE* tree, double margin);

// Culling data from the camera: the eye and the eight frustum corners; six planes of five floats (a, b, c, unused, d).
void V3D_LodTreeSetViewBox(const double points[9][3], V3DLODTREE* tree);
void V3D_LodTreeSetFrustum(const float planes[6][5], V3DLODTREE* tree);
// Both of the above from the camera's eye, frustum corners and planes; nothing for a null camera.
void V3D_LodTreeSetCameraView(V3DLODTREE* tree, const V3DCAMERA* camera);
// Marks the square of half-size radius around the point for refreshing at the next refinement.
void V3D_LodTreeInvalidate(double radius, V3DLODTREE* tree, const double point[2]);

void V3D_LodTreeUpdate(V3DLODTREE* tree, const double eye[3]);
void V3D_LodTreeRefine(V3DLODTREE* tree, V3DLODNODE* node, const double eye[3]);
void V3D_LodTreeCollectVisible(V3DLODTREE* tree, const double eye[3], double nearRange, double farRange);
void V3D_LodTreeCollect(V3DLODTREE* tree, V3DLODNODE* node, const double eye[3], double nearSquared, double farSquared);
void V3D_LodTreeUpdateAndCollect(V3DLODTREE* tree, const double eye[3], double nearRange, double farRange);
void V3D_LodTreeRefineCollect(V3DLODTREE* tree, V3DLODNODE* node, const double eye[3], double nearSquared,
                              double farSquared);

int V3D_LodTreeNearCount(const V3DLODTREE* tree);
int V3D_LodTreeMidCount(const V3DLODTREE* tree);
V3DLODNODE* V3D_LodTreeNearNode(const V3DLODTREE* tree, int index);
V3DLODNODE* V3D_LodTreeMidNode(const V3DLODTREE* tree, int index);
void V3D_LodNodeSetKeepChildren(V3DLODNODE* node);
// Widens the node's height range to take z; the centre height is the range's middle.
void V3D_LodNodeWidenHeights(V3DLODNODE* node, float z);

// The 2-D debug map of the lists around the eye; heading in tenths of a degree.
void V3D_LodTreeDrawMap(const double eye[3], V3DLODTREE* tree, int heading);
// Calendar time in whole seconds, from the injectable time source.
int64_t V3D_LodTreeTime();
