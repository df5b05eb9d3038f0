// Point chains on a pool and the intersection of two simple polygons (Greiner-Hormann).
#include "environment/polygon.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/alloc.h"

namespace {

V3DPOOL* g_vertices = nullptr;
V3DPOOL* g_results = nullptr;

// Creates only what is absent, so it can run before each allocation. V3D_PolyNewVertex and
// V3D_PolyNewResult both call it, which is why polygons work without V3D_PolySystemInit and again
// after a shutdown.
void EnsurePools() {
    if (!g_vertices)
        g_vertices = V3D_PoolCreate(nullptr, 48, sizeof(V3DPOLYVERTEX));
    if (!g_results)
        g_results = V3D_PoolCreate(nullptr, 4, sizeof(V3DPOLYRESULT));
}

// The vertex after v along the outline: a chain's last one (or a ring's) wraps to the first.
const V3DPOLYVERTEX* Following(const V3DPOLYVERTEX* v, const V3DPOLYVERTEX* first) {
    return v->next && v->next != first ? v->next : first;
}

// Ends at null for an open chain and on return to the start for a ring, so both forms give the
// same count.
int CountVertices(const V3DPOLYVERTEX* polygon) {
    int n = 0;
    for (const V3DPOLYVERTEX* v = polygon; v; v = v->next == polygon ? nullptr : v->next)
        ++n;
    return n;
}

// Intersects every edge of a with every edge of b (both closed copies), inserting twin vertices into both; the
// number of intersections, or -1 when a vertex could not be made.
int InsertIntersections(V3DPOLYVERTEX* a, V3DPOLYVERTEX* b) {
    int count = 0;
    // Edges run between original vertices only. Twins inserted by earlier passes are skipped, so a
    // later edge of b is still tested against the whole edge of a and the positions keep their
    // meaning. The closing duplicate supplies the last edge: a square has five vertices here and
    // four edges, and the fifth vertex ends the loop.
    for (V3DPOLYVERTEX* a0 = a; a0; a0 = V3D_PolySkipIntersections(a0->next)) {
        V3DPOLYVERTEX* a1 = V3D_PolySkipIntersections(a0->next);
        if (!a1)
            break;
        for (V3DPOLYVERTEX* b0 = b; b0; b0 = V3D_PolySkipIntersections(b0->next)) {
            V3DPOLYVERTEX* b1 = V3D_PolySkipIntersections(b0->next);
            if (!b1)
                break;
            double x, y, alphaA, alphaB;
            if (!V3D_PolySegmentIntersect(a0, a1, b0, b1, &x, &y, &alphaA, &alphaB))
                continue;
            // The twins share the point but carry different positions, since each is sorted along
            // its own polygon's edge.
            V3DPOLYVERTEX* ia = V3D_PolyNewVertex(x, y, alphaA, 1, nullptr, nullptr);
            V3DPOLYVERTEX* ib = V3D_PolyNewVertex(x, y, alphaB, 1, nullptr, nullptr);
            if (!ia || !ib) {
                // Neither twin is linked into a chain yet, so they go back to the pool directly.
                // The chains themselves are freed by V3D_PolyIntersect when it sees -1.
                V3D_PoolFree(g_vertices, ia);
                V3D_PoolFree(g_vertices, ib);
                return -1;
            }
            ia->neighbour = ib;
            ib->neighbour = ia;
            V3D_PolyInsertSorted(ia, a0, a1);
            V3D_PolyInsertSorted(ib, b0, b1);
            ++count;
        }
    }
    return count;
}

// Entry marks along a closed copy: the first intersection is an entry when the start lies outside the other.
void MarkEntries(V3DPOLYVERTEX* polygon, const V3DPOLYVERTEX* other) {
    // Status 1 means that the next crossing leads into the other polygon, and it flips at each
    // crossing. A start outside with four crossings gives entry, exit, entry, exit. The loop stops
    // at a null next, so the copy must still be an open chain.
    int status = 1 - V3D_PolyVertexInside(polygon, other);
    for (V3DPOLYVERTEX* v = polygon; v; v = v->next)
        if (v->flags & V3D_POLY_INTERSECTION) {
            if (status)
                v->flags |= V3D_POLY_ENTRY;
            status = 1 - status;
        }
}

// Turns a closed copy into a ring: its closing duplicate of the first vertex goes.
void RingFromClosed(V3DPOLYVERTEX* closed) {
    V3DPOLYVERTEX* last = V3D_PolyLast(closed);
    // The duplicate was needed for the last edge and would otherwise put the first point into the
    // outline twice. A chain of one vertex has no duplicate to remove.
    if (last != closed)
        V3D_PolyRemoveVertex(last, &closed);
    V3D_PolyCloseRing(closed);
}

// The alternating walk over the two rings; false when it runs past the vertex budget (degenerate outlines).
bool Walk(V3DPOLYVERTEX* a, V3DPOLYRESULT* result, int budget) {
    // Each pass of the outer loop starts at an unvisited intersection of ring a and traces one
    // result polygon. The inner loop follows one ring to the next intersection, then changes to
    // the other ring through the neighbour.
    for (V3DPOLYVERTEX* w = V3D_PolyNextUnvisited(a); w; w = V3D_PolyNextUnvisited(a)) {
        V3DPOLYVERTEX* output = nullptr;
        while (!(w->flags & V3D_POLY_VISITED)) {
            // From an entry the part inside the other polygon lies ahead, from an exit it lies
            // behind, so the mark picks the direction.
            bool forward = w->flags & V3D_POLY_ENTRY;
            do {
                // The intersection that ends a stretch is not added here. Its twin has the same
                // coordinates and is added as the start of the next stretch, so each corner
                // appears once. Points are prepended, so the output runs against the order of the
                // walk.
                if (--budget < 0 || !V3D_PolyAddPoint(w->x, w->y, &output)) {
                    V3D_PolyFree(output);
                    return false;
                }
                w->flags |= V3D_POLY_VISITED;
                w = forward ? w->next : w->previous;
            } while (!(w->flags & V3D_POLY_INTERSECTION));
            // The arrival is marked as well as the start, so both twins end up visited. The
            // polygon is complete when the jump lands on a visited vertex.
            w->flags |= V3D_POLY_VISITED;
            w = w->neighbour;
        }
        if (output) {
            output->nextPolygon = result->first;
            result->first = output;
        }
    }
    return true;
}

}  // namespace

void V3D_PolySystemInit() {
    // Starts from empty pools. Vertices and results handed out earlier belong to the destroyed
    // pools and must not be used after this call.
    V3D_PolySystemShutdown();
    EnsurePools();
}

void V3D_PolySystemShutdown() {
    V3D_PoolDestroy(g_vertices);
    V3D_PoolDestroy(g_results);
    g_vertices = nullptr;
    g_results = nullptr;
}

namespace {

// A coordinate rounded to single precision. Through a volatile float: GCC 12's vectoriser turns the two adjacent
// double(float(v)) stores below into one vector store of the unrounded doubles at -O2 and above.
double Single(double v) {
    volatile float rounded = float(v);
    return rounded;
}

}  // namespace

V3DPOLYVERTEX* V3D_PolyNewVertex(double x, double y, double alpha, int intersection, V3DPOLYVERTEX* next,
                                 V3DPOLYVERTEX* previous) {
    EnsurePools();
    auto* v = static_cast<V3DPOLYVERTEX*>(V3D_PoolAlloc(g_vertices));
    if (!v)
        return nullptr;
    // Clears neighbour and nextPolygon too, which are not assigned below. V3D_PolyFreeResult
    // follows nextPolygon until it is null.
    memset(v, 0, sizeof *v);
    v->x = Single(x);
    v->y = Single(y);
    v->alpha = alpha;
    v->flags = intersection ? V3D_POLY_INTERSECTION : 0;
    v->next = next;
    v->previous = previous;
    if (next)
        next->previous = v;
    if (previous)
        previous->next = v;
    return v;
}

V3DPOLYVERTEX* V3D_PolyAddPoint(double x, double y, V3DPOLYVERTEX** head) {
    if (!head)
        return nullptr;
    V3DPOLYVERTEX* v = V3D_PolyNewVertex(x, y, 0, 0, *head, nullptr);
    if (v)
        *head = v;
    return v;
}

void V3D_PolyRemoveVertex(V3DPOLYVERTEX* vertex, V3DPOLYVERTEX** head) {
    if (!vertex)
        return;
    // A ring of one vertex points to itself. That counts as having no next, so *head becomes null
    // instead of pointing at the freed vertex.
    V3DPOLYVERTEX* next = vertex->next == vertex ? nullptr : vertex->next;
    if (vertex->previous && vertex->previous != vertex)
        vertex->previous->next = next;
    if (next)
        next->previous = vertex->previous == vertex ? nullptr : vertex->previous;
    if (head && *head == vertex)
        *head = next;
    V3D_PoolFree(g_vertices, vertex);
}

void V3D_PolyFree(V3DPOLYVERTEX* polygon) {
    for (V3DPOLYVERTEX* v = polygon; v;) {
        // The link is read before the vertex goes back to the pool. A ring ends where the next
        // vertex would be the start, which by then is only compared and not read.
        V3DPOLYVERTEX* next = v->next == polygon ? nullptr : v->next;
        V3D_PoolFree(g_vertices, v);
        v = next;
    }
}

V3DPOLYVERTEX* V3D_PolyCopy(const V3DPOLYVERTEX* chain) {
    V3DPOLYVERTEX *first = nullptr, *last = nullptr;
    for (const V3DPOLYVERTEX* v = chain; v; v = v->next == chain ? nullptr : v->next) {
        // Passing last as the previous vertex links the copy in. The result is an open chain even
        // when the source is a ring.
        V3DPOLYVERTEX* copy = V3D_PolyNewVertex(v->x, v->y, 0, 0, nullptr, last);
        if (!copy)
            break;
        if (!first)
            first = copy;
        last = copy;
    }
    return first;
}

V3DPOLYVERTEX* V3D_PolyLast(V3DPOLYVERTEX* chain) {
    V3DPOLYVERTEX* v = chain;
    while (v && v->next && v->next != chain)
        v = v->next;
    return v;
}

V3DPOLYVERTEX* V3D_PolySkipIntersections(V3DPOLYVERTEX* v) {
    while (v && (v->flags & V3D_POLY_INTERSECTION))
        v = v->next;
    return v;
}

V3DPOLYVERTEX* V3D_PolyNextUnvisited(V3DPOLYVERTEX* v) {
    if (!v)
        return nullptr;
    // The search begins after v and does not test v itself. Walk passes the ring's first vertex,
    // which is an original point and not an intersection, so none is missed.
    for (V3DPOLYVERTEX* w = v->next; w && w != v; w = w->next)
        if ((w->flags & (V3D_POLY_INTERSECTION | V3D_POLY_VISITED)) == V3D_POLY_INTERSECTION)
            return w;
    return nullptr;
}

void V3D_PolyCloseRing(V3DPOLYVERTEX* chain) {
    V3DPOLYVERTEX* last = V3D_PolyLast(chain);
    if (!last)
        return;
    last->next = chain;
    chain->previous = last;
}

void V3D_PolyInsertSorted(V3DPOLYVERTEX* v, V3DPOLYVERTEX* start, V3DPOLYVERTEX* end) {
    // The scan stays within one edge. With 0.25 and 0.75 already there, a vertex at 0.5 goes
    // between them. The test for end comes before the alpha test because end is an original vertex
    // with alpha 0, not a position on this edge.
    V3DPOLYVERTEX* at = start->next;
    while (at && at != end && at->alpha < v->alpha)
        at = at->next;
    // v goes before at (at is end or an intersection vertex of this edge).
    v->next = at;
    v->previous = at ? at->previous : V3D_PolyLast(start);
    if (v->previous)
        v->previous->next = v;
    if (at)
        at->previous = v;
}

double V3D_PolyDistance(double x0, double y0, double x1, double y1) {
    return std::sqrt((x1 - x0) * (x1 - x0) + (y1 - y0) * (y1 - y0));
}

int V3D_PolySegmentIntersect(const V3DPOLYVERTEX* p1, const V3DPOLYVERTEX* p2, const V3DPOLYVERTEX* q1,
                             const V3DPOLYVERTEX* q2, double* x, double* y, double* alphaP, double* alphaQ) {
    // The cross product of the two directions. It is zero for parallel edges and for an edge of no
    // length, so the divisions below have a non-zero divisor.
    double d = (p2->y - p1->y) * (q2->x - q1->x) - (p2->x - p1->x) * (q2->y - q1->y);
    if (d == 0)
        return 0;
    double u = ((p1->x - q1->x) * (p2->y - p1->y) - (p1->y - q1->y) * (p2->x - p1->x)) / d;
    double t = ((p1->x - q1->x) * (q2->y - q1->y) - (p1->y - q1->y) * (q2->x - q1->x)) / d;
    // Written as a negated range test so that a NaN also counts as no crossing.
    if (!(u >= 0 && u <= 1 && t >= 0 && t <= 1))
        return 0;
    // The point is found from u, the position along Q. For P from (0,0) to (4,0) and Q from (1,-2)
    // to (1,2), d is -16, u is 0.5 and t is 0.25. The point is (1,0), with positions 0.25 along P
    // and 0.5 along Q.
    double ix = q1->x + u * (q2->x - q1->x), iy = q1->y + u * (q2->y - q1->y);
    double alongQ = V3D_PolyDistance(q1->x, q1->y, ix, iy) / V3D_PolyDistance(q1->x, q1->y, q2->x, q2->y);
    double alongP = V3D_PolyDistance(p1->x, p1->y, ix, iy) / V3D_PolyDistance(p1->x, p1->y, p2->x, p2->y);
    // A start is refused while an end is accepted, so a line through a shared corner counts for
    // the edge that ends there and not for the one that begins there.
    if (alongQ == 0 || alongP == 0)
        return 0;
    *x = ix;
    *y = iy;
    *alphaP = alongP;
    *alphaQ = alongQ;
    return 1;
}

int V3D_PolyVertexInside(const V3DPOLYVERTEX* point, const V3DPOLYVERTEX* closed) {
    // The segment runs from the point leftwards past the outline's smallest x (a segment to x = 0 alone misses
    // outlines that reach across that line).
    double left = 0;
    // Takes the smaller of 0 and the outline's smallest x less 1: an outline reaching to -50 gives
    // -51, one starting at 10 gives 0.
    for (const V3DPOLYVERTEX* v = closed; v; v = v->next == closed ? nullptr : v->next)
        left = std::min(left, v->x - 1);
    V3DPOLYVERTEX from{}, to{};
    from.x = point->x;
    from.y = point->y;
    to.x = left;
    to.y = point->y;
    int crossings = 0;
    const V3DPOLYVERTEX* v = closed;
    do {
        const V3DPOLYVERTEX* w = Following(v, closed);
        double x, y, alphaP, alphaQ;
        crossings += V3D_PolySegmentIntersect(&from, &to, v, w, &x, &y, &alphaP, &alphaQ);
        v = w;
    } while (v != closed);
    return crossings & 1;
}

int V3D_PolyContainsPoint(const V3DPOLYVERTEX* closed, double x, double y) {
    bool inside = false;
    const V3DPOLYVERTEX* v = closed;
    do {
        const V3DPOLYVERTEX* w = Following(v, closed);
        // One end must lie above y and the other at or below it. A corner exactly on the line is
        // thus counted consistently for both its edges, and horizontal edges are passed over,
        // which keeps the division below away from zero.
        if ((v->y > y) != (w->y > y)) {
            double cx = v->x + (y - v->y) * (w->x - v->x) / (w->y - v->y);
            if (cx > x)
                inside = !inside;
        }
        v = w;
    } while (v != closed);
    return inside;
}

V3DPOLYRESULT* V3D_PolyNewResult() {
    EnsurePools();
    auto* result = static_cast<V3DPOLYRESULT*>(V3D_PoolAlloc(g_results));
    if (result)
        result->first = nullptr;
    return result;
}

void V3D_PolyFreeResult(V3DPOLYRESULT* result) {
    if (!result)
        return;
    for (V3DPOLYVERTEX* polygon = result->first; polygon;) {
        // Read before the polygon is freed, because the link is stored in its first vertex.
        V3DPOLYVERTEX* next = polygon->nextPolygon;
        V3D_PolyFree(polygon);
        polygon = next;
    }
    V3D_PoolFree(g_results, result);
}

V3DPOLYRESULT* V3D_PolyIntersect(V3DPOLYVERTEX* a, V3DPOLYVERTEX* b, int* code) {
    *code = 0;
    if (!a || !b)
        return nullptr;
    V3DPOLYVERTEX* ca = V3D_PolyCopy(a);
    V3DPOLYVERTEX* cb = V3D_PolyCopy(b);
    // Each copy gets its first point again at the end, so the edge back to the start exists as an
    // ordinary pair of neighbours. The caller's chains stay as they were.
    V3DPOLYVERTEX* endA = ca ? V3D_PolyNewVertex(ca->x, ca->y, 0, 0, nullptr, V3D_PolyLast(ca)) : nullptr;
    V3DPOLYVERTEX* endB = cb ? V3D_PolyNewVertex(cb->x, cb->y, 0, 0, nullptr, V3D_PolyLast(cb)) : nullptr;
    int crossings = endA && endB ? InsertIntersections(ca, cb) : -1;
    V3DPOLYRESULT* result = crossings >= 0 ? V3D_PolyNewResult() : nullptr;
    if (!result) {
        V3D_PolyFree(ca);
        V3D_PolyFree(cb);
        return nullptr;
    }
    if (crossings == 0) {
        V3DPOLYVERTEX* kept = nullptr;
        // Without crossings the outlines are either nested or apart, so testing one vertex of each
        // is enough to tell the cases.
        if (V3D_PolyContainsPoint(cb, ca->x, ca->y)) {
            *code = 1;
            kept = ca;
            V3D_PolyFree(cb);
        } else if (V3D_PolyContainsPoint(ca, cb->x, cb->y)) {
            *code = 2;
            kept = cb;
            V3D_PolyFree(ca);
        } else {
            V3D_PolyFree(ca);
            V3D_PolyFree(cb);
            V3D_PoolFree(g_results, result);
            return nullptr;
        }
        RingFromClosed(kept);
        result->first = kept;
        return result;
    }
    // Both copies are marked before either becomes a ring, because MarkEntries runs to a null next
    // and would not end on a ring.
    MarkEntries(ca, cb);
    MarkEntries(cb, ca);
    RingFromClosed(ca);
    RingFromClosed(cb);
    // The budget is the number of vertices in both rings. Each point added uses one, which bounds
    // the walk when marks do not alternate properly.
    bool walked = Walk(ca, result, CountVertices(ca) + CountVertices(cb));
    // The walk made new vertices for its output, so the copies can go whether it succeeded or not.
    V3D_PolyFree(ca);
    V3D_PolyFree(cb);
    if (!walked || !result->first) {
        V3D_PolyFreeResult(result);
        return nullptr;
    }
    *code = 3;
    return result;
}
