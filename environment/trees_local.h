// The tree system's program-wide state, shared by the trees_*.cpp files.
#pragma once

#include <cstdint>

#include "environment/v3d_trees.h"

struct V3DDEPTHSURFACE;
struct V3DLODTREE;
struct V3DPOOL;
struct V3DPRIM;
struct V3DPSHADER;
struct V3DVSHADER;
struct V3DSPATIALHASH;
struct V3DTERRAIN;

struct V3DTREES {
    int32_t live;
    V3DLIST* types;
    V3DLIST* collections;
    V3DLIST* groups;
    V3DLIST* batches;
    V3DLIST* areas;
    V3DLIST* materials;
    int32_t materialCount;
    V3DTEXLOAD* materialRecords;  // materialCount contiguous records
    int32_t* materialUsed;
    int32_t* materialReported;
    V3DLODTREE* lodTree;
    V3DSPATIALHASH* placementHash;
    V3DPOOL* treePool;
    V3DLIST* debugList;
    V3DTERRAIN* terrain;

    float headings[V3D_TREE_HEADINGS][16];
    float inverseHeadings[V3D_TREE_HEADINGS][16];
    uint32_t random;      // the private rand() of V3D_CreateTree
    int32_t placeRandom;  // the placement's generator
    int32_t levelFactor = 1;

    float errorMetric = 4.5f;
    float nearRange = 24384.0f;
    float farRange = 48768.0f;
    float maxRange = 150000.0f;
    int32_t seasonCount = 0;
    int32_t season = 0;
    float auxNearRange = 5000.0f;
    float auxFarRange = 10000.0f;
    float treeSpacing = 3000.0f;
    float treeSpacingSquared = 9000000.0f;
    int32_t enabled = 1;
    int32_t windOn = 0;
    float windStrength = 3.0f;
    float windDirection[3] = {1.0f, 0.0f, 0.0f};
    float clock = 0.0f;
    int32_t clockSteps = 0;
    float lightColour[4] = {50.0f / 255.0f, 50.0f / 255.0f, 50.0f / 255.0f, 1.0f};
    float fogColour[3] = {0, 0, 0};
    int32_t shadowPass = 0;
    int32_t pickFallback = 0;

    V3DTREEPICK pick;

    int32_t liveTrees;
    int32_t nearTrees;
    int32_t releasedTrees;

    // The drawing's per-frame state.
    float windMatrices[10][16];  // one sway per wind variant, rebuilt at the frame start
    int32_t frameStarted = 0;
    int32_t debugShapes = 0;
    intptr_t pageMapDebug = 0;

    // The drawing's programs: [model pass 0, model pass 1, billboards][normal view, shadow view].
    V3DVSHADER* vertexShaders[3][2];
    V3DPSHADER* pixelShaders[3][2];
    float shadowProjection[4];
    V3DPRIM* billboardBuilder;
    V3DTEXTURE* canopyTarget;
    V3DDEPTHSURFACE* canopyDepth;
    V3DTEXTURE* canopyTextures[3];  // large, small, filter
    V3DTEXTURE* bakeTarget;
    V3DDEPTHSURFACE* bakeDepth;
};

extern V3DTREES g_trees;

// Frees a collection's entries and leaves it empty (the record stays).
void TreeCollectionClearEntries(V3DTREECOLLECTION* collection);

// Empties every batch's near and far chain.
void TreeClearChains();
// The drawing programs and an upright sway, made at start-up; the programs and canopy resources, released at
// shutdown.
void TreeStartDrawing();
void TreeReleaseDrawResources();
// The first depth format of D32, D24S8, D24X8, D24X4S4 and D16 that the device takes; 0 for none.
int32_t TreeDepthFormat();
bool TreeDepthHasStencil(int32_t format);

// The 65536-unit placement cells an export grows for a box (min x, min y, max x, max y) on a terrain reaching
// width x depth: cells start at xStart, xStart + 65536, ... below xEnd (y alike).
struct TreeExportCells {
    int64_t xStart, yStart, xEnd, yEnd;
};
TreeExportCells TreeExportCellRange(const int32_t box[4], int32_t width, int32_t depth);

// The single-precision 0.05 the range rules use.
constexpr double kTreeNearFraction = double(0.05f);
