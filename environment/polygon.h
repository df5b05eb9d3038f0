// Polygons of the terrain's water code: chains of points from a pool and their intersection by the Greiner-Hormann
// walk (intersection points inserted into both outlines, entry marks, alternating traversal). Main thread only.
#pragma once

#include <cstdint>

// One vertex of a chain (or, once closed, of a ring).
struct V3DPOLYVERTEX {
    int32_t flags;  // 0x1 intersection, 0x2 entry, 0x4 visited
    V3DPOLYVERTEX* next;
    V3DPOLYVERTEX* previous;
    V3DPOLYVERTEX* nextPolygon;  // on the first vertex of a result polygon
    V3DPOLYVERTEX* neighbour;    // on an intersection vertex: its twin in the other polygon
    double alpha;                // position of an intersection along its edge, 0 at the start
    double x, y;                 // kept in single precision
};

enum : int32_t { V3D_POLY_INTERSECTION = 0x1, V3D_POLY_ENTRY = 0x2, V3D_POLY_VISITED = 0x4 };

// The polygons of an intersection: open chains linked through nextPolygon of their first vertices.
struct V3DPOLYRESULT {
    V3DPOLYVERTEX* first;
};

// (Re)creates the vertex and result pools; the first vertex makes them too.
void V3D_PolySystemInit();
void V3D_PolySystemShutdown();

// Prepends a new vertex to *head; null without a head pointer or a free block.
V3DPOLYVERTEX* V3D_PolyAddPoint(double x, double y, V3DPOLYVERTEX** head);
// Unlinks the vertex (moving *head when it was first) and frees it.
void V3D_PolyRemoveVertex(V3DPOLYVERTEX* vertex, V3DPOLYVERTEX** head);
// Frees every vertex of a chain or ring.
void V3D_PolyFree(V3DPOLYVERTEX* polygon);
// The intersection of A and B (open chains, left unchanged). code: 0 nothing in common (null), 1 A inside B (a ring
// copy of A), 2 B inside A (a ring copy of B), 3 one or more intersection polygons. Degenerate outlines whose walk
// does not close within the vertex count give 0.
V3DPOLYRESULT* V3D_PolyIntersect(V3DPOLYVERTEX* a, V3DPOLYVERTEX* b, int* code);
// Frees every polygon of the result and the record.
void V3D_PolyFreeResult(V3DPOLYRESULT* result);

// --- building blocks ---------------------------------------------------------------------------------------------
V3DPOLYVERTEX* V3D_PolyCopy(const V3DPOLYVERTEX* chain);  // same coordinates, flags 0
V3DPOLYVERTEX* V3D_PolyLast(V3DPOLYVERTEX* chain);
// The first vertex from v on (v itself included) that is no intersection; null at a chain's end.
V3DPOLYVERTEX* V3D_PolySkipIntersections(V3DPOLYVERTEX* v);
// The next unvisited intersection vertex of a ring after v, or null when the search comes back to v.
V3DPOLYVERTEX* V3D_PolyNextUnvisited(V3DPOLYVERTEX* v);
// Links the last vertex of a chain to its first.
void V3D_PolyCloseRing(V3DPOLYVERTEX* chain);
// Inserts v between start and end, before the first vertex whose alpha is not smaller.
void V3D_PolyInsertSorted(V3DPOLYVERTEX* v, V3DPOLYVERTEX* start, V3DPOLYVERTEX* end);
// A vertex linked between previous and next (either may be null); null without a free block.
V3DPOLYVERTEX* V3D_PolyNewVertex(double x, double y, double alpha, int intersection, V3DPOLYVERTEX* next,
                                 V3DPOLYVERTEX* previous);
double V3D_PolyDistance(double x0, double y0, double x1, double y1);
// Segments P1P2 and Q1Q2: 1 when they cross with both positions along the edges non-zero (touching an edge's start
// is no crossing), with the point and the positions along P and along Q.
int V3D_PolySegmentIntersect(const V3DPOLYVERTEX* p1, const V3DPOLYVERTEX* p2, const V3DPOLYVERTEX* q1,
                             const V3DPOLYVERTEX* q2, double* x, double* y, double* alphaP, double* alphaQ);
// Parity of the outline's crossings with a horizontal segment from the point to beyond the outline's left end.
int V3D_PolyVertexInside(const V3DPOLYVERTEX* point, const V3DPOLYVERTEX* closed);
// Even-odd rule with a ray towards +x (closed chain or ring).
int V3D_PolyContainsPoint(const V3DPOLYVERTEX* closed, double x, double y);
V3DPOLYRESULT* V3D_PolyNewResult();
