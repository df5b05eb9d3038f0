// Displacement features and maps of the terrain, the box tree over the terrain's feature, water and volume lists,
// the feature files "terrain.dat" and "displacement.dat", and the displacement function. Main thread only: queries
// write link words into the records.
#pragma once

#include <cstdint>

struct V3DTERRAIN;
struct V3DLISTNODE;

// ---- Box tree -------------------------------------------------------------------------------------------------------
// The head of every record a box tree indexes.
struct V3DBOXRECORD {
    V3DBOXRECORD* result;            // written by V3D_BoxTreeCollect
    V3DBOXRECORD* chain;             // the build's chain, then the link inside its leaf
    int32_t minX, minY, maxX, maxY;  // inclusive, whole world units
};

struct V3DBOXNODE {
    int32_t minX, minY, maxX, maxY;  // union of the boxes below
    void* first;                     // inner: the low child (V3DBOXNODE); leaf: its first record (V3DBOXRECORD)
    V3DBOXNODE* second;              // inner: the high child; null in a leaf
};

// Builds a tree over `count` records chained through their chain links (rewriting those links); null when the node
// pool gives no node.
V3DBOXNODE* V3D_BoxTreeBuild(V3DBOXRECORD* head, int count);
void V3D_BoxTreeFree(V3DBOXNODE* node);
// Prepends every record overlapping the rectangle (inclusive) to *head through the result links; adds to *count.
void V3D_BoxTreeCollect(V3DBOXNODE* node, V3DBOXRECORD** head, int* count, int minX, int minY, int maxX, int maxY);
// Increments *count at the first overlapping record and stops.
void V3D_BoxTreeAny(V3DBOXNODE* node, void* ignored, int* count, int minX, int minY, int maxX, int maxY);

// ---- Features and maps -----------------------------------------------------------------------------------------
enum {
    V3D_DISP_PLATEAU = 0,
    V3D_DISP_HILL = 1,
    V3D_DISP_ROAD = 2,
    V3D_DISP_RIDGE = 3,
    V3D_DISP_STAMP = 4,
    V3D_DISP_PLANE = 5,
    V3D_DISP_PAINT = 6,
};

// A byte grid sampled by stamps (128: no change) and paints (255: no material).
struct V3DDISPMAP {
    int32_t width, height;
    uint8_t* cells;  // width x height, owned
    int32_t references;
    int32_t released;
};

// The parameters (P) and prepared values (p) of each kind. Field order follows the file record.
struct V3DDISPPLATEAU {
    float height, inner, inner2, outer, outer2, pad;
    double squareMinX, squareMinY, squareMaxX, squareMaxY;
    float invFade;
};
struct V3DDISPHILL {
    float amplitude, inner, inner2, outer, outer2, cosScale, invFade;
};
struct V3DDISPROAD {
    double endX, endY;
    float ux, uy, length, invLength, startHeight, endHeight, inner, inner2, outer, outer2, invFade;
};
struct V3DDISPRIDGE {
    double endX, endY;
    float vx, vy, length2, invLength2, amplitude, inner, inner2, outer, outer2, cosScale, invFade;
};
struct V3DDISPSTAMP {
    float angle, scale, extentU, extentV;
    V3DDISPMAP* map;
    int32_t mapWidth, mapHeight, flipX, flipY;
    float au, bu, av, bv, halfU, halfV, mapScaleU, mapScaleV;
};
struct V3DDISPPLANE {
    float height, invNz;
    double constant;
    float strength, nx, ny, nz, inner, inner2, outer, outer2, invFade;
};
struct V3DDISPPAINT {
    float angle, extentU, extentV;
    V3DDISPMAP* map;
    int32_t mapWidth, mapHeight, flipX, flipY;
    float au, bu, av, bv, halfU, halfV, mapScaleU, mapScaleV, jitter;
};

struct V3DDISPFEATURE {
    V3DBOXRECORD box;  // result link, leaf link, box
    int32_t kind;
    int32_t material;  // 0 paints nothing
    double x, y;       // centre, or start point of roads and ridges
    union {
        V3DDISPPLATEAU plateau;
        V3DDISPHILL hill;
        V3DDISPROAD road;
        V3DDISPRIDGE ridge;
        V3DDISPSTAMP stamp;
        V3DDISPPLANE plane;
        V3DDISPPAINT paint;
    };
    int32_t priority;     // features apply in ascending priority
    V3DLISTNODE* entry;   // the feature's entry in the terrain's list
    V3DDISPFEATURE* hit;  // next feature of one evaluation's hit list
};

constexpr int V3D_DISP_RECORD_BYTES = 136;  // a feature in "terrain.dat"

V3DDISPFEATURE* V3D_AddDispPlateau(V3DTERRAIN* terrain, V3DDISPFEATURE* before, int material, double x, double y,
                                   float height, float inner, float outer);
V3DDISPFEATURE* V3D_AddDispHill(V3DTERRAIN* terrain, V3DDISPFEATURE* before, int material, double x, double y,
                                float amplitude, float inner, float outer);
V3DDISPFEATURE* V3D_AddDispRoad(const double* end, V3DTERRAIN* terrain, V3DDISPFEATURE* before, int material,
                                const double* start, float inner, float outer, float startHeight, float endHeight);
V3DDISPFEATURE* V3D_AddDispRidge(const double* end, V3DTERRAIN* terrain, V3DDISPFEATURE* before, int material,
                                 const double* start, float amplitude, float inner, float outer);
V3DDISPFEATURE* V3D_AddDispStamp(V3DDISPMAP* map, V3DTERRAIN* terrain, V3DDISPFEATURE* before, int material, double x,
                                 double y, float angle, float extentU, float extentV, float scale, int flipX,
                                 int flipY);
V3DDISPFEATURE* V3D_AddDispPlane(const float* normal, V3DTERRAIN* terrain, V3DDISPFEATURE* before, int material,
                                 double x, double y, float height, float strength, float inner, float outer);
V3DDISPFEATURE* V3D_AddDispPaint(V3DDISPMAP* map, V3DTERRAIN* terrain, V3DDISPFEATURE* before, double x, double y,
                                 float angle, float jitter, float extentU, float extentV, int flipX, int flipY);
void V3D_PrepareDispFeature(V3DDISPFEATURE* feature, V3DTERRAIN* terrain);
void V3D_RemoveDispFeature(V3DTERRAIN* terrain, V3DDISPFEATURE* feature);
int V3D_MoveDispFeatureEarlier(V3DDISPFEATURE* feature, V3DTERRAIN* terrain);
int V3D_MoveDispFeatureLater(V3DDISPFEATURE* feature, V3DTERRAIN* terrain);
V3DDISPFEATURE* V3D_GetFirstDispFeature(V3DTERRAIN* terrain);
V3DDISPFEATURE* V3D_GetLastDispFeature(V3DTERRAIN* terrain);
V3DDISPFEATURE* V3D_GetPrevDispFeature(V3DDISPFEATURE* feature, int flag);
V3DDISPFEATURE* V3D_GetNextDispFeature(V3DDISPFEATURE* feature, int flag);
int V3D_GetDispFeatureCount(V3DTERRAIN* terrain);
// The root of the feature tree when a feature's box overlaps the rectangle, else null (builds the tree on demand).
V3DBOXNODE* V3D_QueryDisplacementFeatures(V3DTERRAIN* terrain, int minX, int minY, int maxX, int maxY);

// 1 on success. Loading reads the terrain's data dir and leaves the terrain unchanged on any failure.
int V3D_SaveDispFeatures(V3DTERRAIN* terrain, const char* path);
int V3D_LoadDispFeatures(const char* path, V3DTERRAIN* terrain);
void V3D_DisableWaterRefresh();
int V3D_GetWaterRefresh();

// The map takes the cells (allocated with V3D_Malloc).
V3DDISPMAP* V3D_AddDispMap(V3DTERRAIN* terrain, uint8_t* cells, int width, int height);
void V3D_ReleaseDispMap(V3DTERRAIN* terrain, V3DDISPMAP* map);
int V3D_GetDispMapCount(V3DTERRAIN* terrain);
V3DDISPMAP* V3D_GetDispMap(V3DTERRAIN* terrain, int index);
int V3D_SaveDispMaps(V3DTERRAIN* terrain, const char* path);
// Reads "displacement.dat" from the terrain's data dir.
int V3D_LoadDispMaps(V3DTERRAIN* terrain);
// Frees every map of the terrain (cells and record) and empties the list.
void V3D_FreeDispMaps(V3DTERRAIN* terrain);

// ---- Displacement function --------------------------------------------------------------------------------------
// The displaced height at x, y of a ground height; material and weight carry the painted material.
float V3D_EvalDisplacement(V3DBOXNODE* tree, float height, double x, double y, float step, int* material,
                           float* weight);
void V3D_CollectDisplacementFeatures(V3DBOXNODE* node, V3DDISPFEATURE** list, int ix, int iy);
float V3D_ApplyDisplacementFeature(V3DDISPFEATURE* feature, float height, int* material, float* weight, float invStep,
                                   double x, double y);
float V3D_ApplyRoadRun(V3DDISPFEATURE** cursor, float height, int* material, float* weight, float invStep, double x,
                       double y);
float V3D_ApplyRidgeRun(V3DDISPFEATURE** cursor, float height, int* material, float* weight, float invStep, double x,
                        double y);
// Applies a hit list (ascending priority, linked through the hit links) to a height, road and ridge runs together.
float V3D_ApplyDisplacementList(V3DDISPFEATURE* list, float height, int* material, float* weight, float invStep,
                                double x, double y);
float V3D_EaseCurve(float t);
