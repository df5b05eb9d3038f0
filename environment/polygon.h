// Polygons of the terrain's water code: chains of points from a pool, and the test of how two polygons overlap.
// Main thread only.
#pragma once

#include <cstdint>

// One vertex of a chain (or, once closed, of a ring).
struct V3DPOLYVERTEX {
    int32_t flags;  // 0x1 intersection, 0x2 entry, 0x4 visited
    V3DPOLYVERTEX* next;
    V3DPOLYVERTEX* previous;
    V3DPOLYVERTEX* nextPolygon;
    V3DPOLYVERTEX* neighbour;
    double alpha;
    double x, y;  // kept in single precision
};

// Prepends a new vertex to *head; null without a head pointer or a free block.
V3DPOLYVERTEX* V3D_PolyAddPoint(double x, double y, V3DPOLYVERTEX** head);
// Frees every vertex of a chain or ring.
void V3D_PolyFree(V3DPOLYVERTEX* polygon);
// How A and B overlap: 0 disjoint, 1 A inside B, 2 B inside A, 3 their outlines cross. Returns no polygons (null);
// both inputs stay usable.
void* V3D_PolyIntersect(V3DPOLYVERTEX* a, V3DPOLYVERTEX* b, int* code);
// Frees the vertex pool (the next point makes it again).
void V3D_PolySystemShutdown();
