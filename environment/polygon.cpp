// Point chains on a pool and the overlap test of two polygons: crossing edges, else containment of a first vertex.
#include "environment/polygon.h"

#include <cmath>
#include <cstring>

#include "core/alloc.h"

namespace {

V3DPOOL* g_vertices = nullptr;

// Segment P1P2 against Q1Q2: true when they cross with both positions along the edges non-zero (touching an
// edge's start point is no crossing).
bool SegmentsCross(const V3DPOLYVERTEX* p1, const V3DPOLYVERTEX* p2, const V3DPOLYVERTEX* q1, const V3DPOLYVERTEX* q2) {
    double d = (p2->y - p1->y) * (q2->x - q1->x) - (p2->x - p1->x) * (q2->y - q1->y);
    if (d == 0)
        return false;
    double u = ((p1->x - q1->x) * (p2->y - p1->y) - (p1->y - q1->y) * (p2->x - p1->x)) / d;
    double t = ((p1->x - q1->x) * (q2->y - q1->y) - (p1->y - q1->y) * (q2->x - q1->x)) / d;
    if (u < 0 || u > 1 || t < 0 || t > 1)
        return false;
    double ix = q1->x + u * (q2->x - q1->x), iy = q1->y + u * (q2->y - q1->y);
    double alongQ = std::hypot(ix - q1->x, iy - q1->y) / std::hypot(q2->x - q1->x, q2->y - q1->y);
    double alongP = std::hypot(ix - p1->x, iy - p1->y) / std::hypot(p2->x - p1->x, p2->y - p1->y);
    return alongQ != 0 && alongP != 0;
}

// The vertex after v along the closed outline (the last one wraps to the first).
const V3DPOLYVERTEX* Following(const V3DPOLYVERTEX* v, const V3DPOLYVERTEX* first) {
    return v->next && v->next != first ? v->next : first;
}

// Even-odd rule with a ray towards +x: an edge counts when one end is strictly above the point's line, the other
// on or below it, and the crossing lies strictly right of the point.
bool Contains(const V3DPOLYVERTEX* polygon, double x, double y) {
    bool inside = false;
    const V3DPOLYVERTEX* v = polygon;
    do {
        const V3DPOLYVERTEX* w = Following(v, polygon);
        if ((v->y > y) != (w->y > y)) {
            double cx = v->x + (y - v->y) * (w->x - v->x) / (w->y - v->y);
            if (cx > x)
                inside = !inside;
        }
        v = w;
    } while (v != polygon);
    return inside;
}

}  // namespace

V3DPOLYVERTEX* V3D_PolyAddPoint(double x, double y, V3DPOLYVERTEX** head) {
    if (!head)
        return nullptr;
    if (!g_vertices)
        g_vertices = V3D_PoolCreate(nullptr, 48, sizeof(V3DPOLYVERTEX));
    auto* v = static_cast<V3DPOLYVERTEX*>(V3D_PoolAlloc(g_vertices));
    if (!v)
        return nullptr;
    memset(v, 0, sizeof *v);
    v->x = double(float(x));
    v->y = double(float(y));
    v->next = *head;
    if (*head)
        (*head)->previous = v;
    *head = v;
    return v;
}

void V3D_PolyFree(V3DPOLYVERTEX* polygon) {
    for (V3DPOLYVERTEX* v = polygon; v;) {
        V3DPOLYVERTEX* next = v->next == polygon ? nullptr : v->next;
        V3D_PoolFree(g_vertices, v);
        v = next;
    }
}

void* V3D_PolyIntersect(V3DPOLYVERTEX* a, V3DPOLYVERTEX* b, int* code) {
    *code = 0;
    if (!a || !b)
        return nullptr;
    const V3DPOLYVERTEX* pa = a;
    do {
        const V3DPOLYVERTEX* na = Following(pa, a);
        const V3DPOLYVERTEX* pb = b;
        do {
            const V3DPOLYVERTEX* nb = Following(pb, b);
            if (SegmentsCross(pa, na, pb, nb)) {
                *code = 3;
                return nullptr;
            }
            pb = nb;
        } while (pb != b);
        pa = na;
    } while (pa != a);
    if (Contains(b, a->x, a->y))
        *code = 1;
    else if (Contains(a, b->x, b->y))
        *code = 2;
    return nullptr;
}

void V3D_PolySystemShutdown() {
    V3D_PoolDestroy(g_vertices);
    g_vertices = nullptr;
}
