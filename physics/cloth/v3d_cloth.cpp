// The software cloth: welding a node's vertices into particles, edge and bend constraints, Verlet sub-steps with
// relaxation and colliders, normals, and the hook table through which the physics layer takes records over.
#include "physics/cloth/v3d_cloth.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

#include "core/alloc.h"
#include "core/list.h"
#include "math/fast_sqrt.h"
#include "models/v3d_model.h"
#include "physics/cloth/cloth_local.h"
#include "render/v3d_2d.h"
#include "render/v3d_device.h"

namespace {

// Length of one simulation step in seconds. Integrate multiplies accelerations by its square, and
// V3D_ClothUpdate runs whole steps of this length, whatever the frame time is.
constexpr double kSubStep = 0.01;
constexpr int kRelaxPasses = 8;
// A frame longer than this is simulated as kLongFrameStep instead, which bounds the work of one
// update: 0.75 s still costs about 75 sub-steps, while 0.8 s costs about ten and the rest of that
// time is dropped.
constexpr float kLongFrame = 0.75f;
constexpr float kLongFrameStep = 0.1f;
// Inverse-mass sums at or below this count as two pinned ends, so the division in RecomputeFactors
// cannot produce a huge factor.
constexpr float kFactorThreshold = 0.0001f;
// Added to the radius of sphere colliders, which keeps particles a little off the surface.
// Capsules use their radius as given.
constexpr float kSphereMargin = 0.75f;
// Particles with a smaller inverse mass are not moved by colliders, so a pinned particle (0) stays
// put even inside one.
constexpr float kPushableInverseMass = 0.001f;

// Shared by all cloths. A null entry means that no physics layer handles that operation.
V3DCLOTHHOOKS g_hooks{};

// Must be checked before touching the constraint array or the particle arrays: constraints shares
// a union with physicsHandle, so on another kind of record the pointer is really a handle.
bool IsSoftware(const V3DCLOTH* c) {
    return c->kind == V3D_CLOTH_SOFTWARE;
}

// An edge met while collecting: its particles (smaller first) and the far corners of its first two triangles.
struct Edge {
    int32_t i, j;
    // The second entry stays -1 until another triangle shares the edge, so -1 also means that the
    // edge gets no bend constraint.
    int32_t opposite[2];
};

// The node vertex index of a triangle corner, or -1 when the part's indices point outside the node.
int CornerVertex(const V3DNODE* node, const V3DMESHPART& part, uint16_t local) {
    if (!part.vertices || local >= part.vertexCount)
        return -1;
    const ptrdiff_t first = part.vertices - node->vertices;
    const ptrdiff_t v = first + local;
    return first >= 0 && v < node->vertexCount ? static_cast<int>(v) : -1;
}

// Calls fn(a, b, c) with the particles of every triangle of every part whose corners lie inside the node.
template <typename Fn>
void ForEachTriangle(const V3DCLOTH* c, Fn&& fn) {
    const V3DNODE* node = c->node;
    if (!node->parts)
        return;
    for (int p = 0; p < node->partCount; ++p) {
        const V3DMESHPART& part = node->parts[p];
        if (!part.indices)
            continue;
        for (int t = 0; t < part.triangleCount; ++t) {
            const uint16_t* tri = part.indices + 3 * t;
            const int a = CornerVertex(node, part, tri[0]);
            const int b = CornerVertex(node, part, tri[1]);
            const int d = CornerVertex(node, part, tri[2]);
            if (a < 0 || b < 0 || d < 0)
                continue;
            fn(c->vertexMap[a], c->vertexMap[b], c->vertexMap[d]);
        }
    }
}

// For software records only, because of the union behind constraints. V3D_ClothCreate also calls
// this after a failed allocation, when some of the pointers are still null. The collider list is
// not included.
void FreeArrays(V3DCLOTH* c) {
    V3D_FreeHook(c->vertexMap);
    V3D_FreeHook(c->positionsB);
    V3D_FreeHook(c->positionsA);
    V3D_FreeHook(c->normals);
    V3D_FreeHook(c->accelerations);
    V3D_FreeHook(c->constraints);
}

void* Alloc(size_t count, size_t size) {
    return V3D_MallocHook(count * size);
}

// Gives each vertex the first particle within kWeldDistance on all three axes, or a new one. This
// joins vertices that a model duplicates along seams, which would otherwise tear apart. There are
// never more particles than vertices, so arrays sized by vertexCount suffice. The search compares
// each vertex with the particles so far, so its cost grows quadratically.
void Weld(V3DCLOTH* c) {
    const V3DNODE* node = c->node;
    for (int v = 0; v < node->vertexCount; ++v) {
        const float* pos = node->vertices[v].position;
        int found = -1;
        for (int p = 0; p < c->particleCount && found < 0; ++p) {
            const float* q = c->positionsA + 4 * p;
            if (std::fabs(q[0] - pos[0]) < kWeldDistance && std::fabs(q[1] - pos[1]) < kWeldDistance &&
                std::fabs(q[2] - pos[2]) < kWeldDistance)
                found = p;
        }
        if (found < 0) {
            found = c->particleCount++;
            float* q = c->positionsA + 4 * found;
            q[0] = pos[0];
            q[1] = pos[1];
            q[2] = pos[2];
            // Inverse mass 1: particles start free, and V3D_ClothSetInverseMass changes that
            // later.
            q[3] = 1.0f;
            // The first vertex's normal serves the first sub-step's wind and drag; ComputeNormals
            // replaces it at the end of that step.
            std::memcpy(c->normals + 3 * found, node->vertices[v].normal, 3 * sizeof(float));
        }
        c->vertexMap[v] = found;
    }
    // Equal previous and current positions mean zero starting velocity in the Verlet scheme. The
    // copy also puts the inverse mass into both arrays.
    std::memcpy(c->positionsB, c->positionsA, size_t(c->particleCount) * 4 * sizeof(float));
}

float Distance(const float* a, const float* b) {
    const float d[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
    return V3D_FastSqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
}

// Frees the two-level edge list and its edge records.
void DestroyEdges(V3DLIST* outer) {
    if (!outer)
        return;
    // Each inner list is freed with its Edge records. The outer list then needs the plain destroy,
    // since its data pointers are those inner lists and are already gone.
    for (V3DLISTNODE* n = outer->head; n; n = n->next)
        V3D_KeyListDestroyFree(static_cast<V3DLIST*>(n->data));
    V3D_KeyListDestroy(outer);
}

// Adds the edge (a, b) seen with the opposite corner; false when memory ran out.
bool AddEdge(V3DLIST* outer, int32_t a, int32_t b, int32_t opposite, int32_t* constraintCount) {
    const int32_t lo = a < b ? a : b, hi = a < b ? b : a;
    void* data = nullptr;
    V3DLIST* inner;
    if (V3D_KeyListFind(lo + 1, outer, &data) >= 0) {
        inner = static_cast<V3DLIST*>(data);
    } else {
        inner = V3D_KeyListCreate();
        if (!inner)
            return false;
        // Until the outer list holds it, the inner list belongs to this function and has to be
        // released here on failure.
        if (!V3D_KeyListAddTail(outer, lo + 1, 0, inner)) {
            V3D_KeyListDestroy(inner);
            return false;
        }
    }
    if (V3D_KeyListFind(hi + 1, inner, &data) >= 0) {
        auto* e = static_cast<Edge*>(data);
        // A repeated triangle has the same opposite corner and adds nothing. From a third triangle
        // on the same edge onwards, further corners are ignored, so an edge yields at most one
        // bend.
        if (e->opposite[0] != opposite && e->opposite[1] < 0) {
            e->opposite[1] = opposite;
            ++*constraintCount;
        }
        return true;
    }
    auto* e = static_cast<Edge*>(V3D_MallocHook(sizeof(Edge)));
    if (!e)
        return false;
    *e = Edge{lo, hi, {opposite, -1}};
    if (!V3D_KeyListAddTail(inner, hi + 1, 0, e)) {
        V3D_FreeHook(e);
        return false;
    }
    ++*constraintCount;
    return true;
}

// Collects the edges of every triangle and builds the constraint array from them; false when memory ran out.
bool BuildConstraints(V3DCLOTH* c) {
    V3DLIST* outer = V3D_KeyListCreate();
    if (!outer)
        return false;
    bool ok = true;
    int32_t count = 0;
    ForEachTriangle(c, [&](int a, int b, int d) {
        // Once an edge fails, the remaining triangles are still visited but add nothing.
        ok =
            ok && AddEdge(outer, a, b, d, &count) && AddEdge(outer, b, d, a, &count) && AddEdge(outer, a, d, b, &count);
    });
    // A node without usable triangles is no failure: constraints stays null with a count of 0, and
    // the particles move independently.
    if (ok && count > 0) {
        c->constraints = static_cast<V3DCLOTHCONSTRAINT*>(Alloc(size_t(count), sizeof(V3DCLOTHCONSTRAINT)));
        ok = c->constraints != nullptr;
    }
    if (ok) {
        const float* pos = c->positionsA;
        int32_t k = 0;
        // The fill must emit one entry per edge and one per second opposite corner, exactly as
        // AddEdge counted them, or it would run past the array.
        for (V3DLISTNODE* n = outer->head; n; n = n->next) {
            for (V3DLISTNODE* m = static_cast<V3DLIST*>(n->data)->head; m; m = m->next) {
                const auto* e = static_cast<const Edge*>(m->data);
                const float sum = pos[4 * e->i + 3] + pos[4 * e->j + 3];
                c->constraints[k++] = {V3D_CLOTHCONSTRAINT_EDGE, e->i, e->j, Distance(pos + 4 * e->i, pos + 4 * e->j),
                                       sum != 0.0f ? 1.0f / sum : 0.0f};
                if (e->opposite[1] >= 0) {
                    const int32_t i = e->opposite[0], j = e->opposite[1];
                    // The bend factor is a placeholder. V3D_ClothCreate marks the record dirty, so
                    // RecomputeFactors sets the factors of edges and bends alike before the first
                    // step.
                    c->constraints[k++] = {V3D_CLOTHCONSTRAINT_BEND, i, j, Distance(pos + 4 * i, pos + 4 * j), 0.0f};
                }
            }
        }
        c->constraintCount = k;
    }
    DestroyEdges(outer);
    return ok;
}

// Two free ends of inverse mass 1 give 0.5, so each takes half of the correction. One pinned end
// gives 1, and the free end takes it all. Two pinned ends give 0, which switches the constraint
// off.
void RecomputeFactors(V3DCLOTH* c) {
    for (int k = 0; k < c->constraintCount; ++k) {
        V3DCLOTHCONSTRAINT& s = c->constraints[k];
        const float sum = c->current[4 * s.i + 3] + c->current[4 * s.j + 3];
        s.factor = sum > kFactorThreshold ? 1.0f / sum : 0.0f;
    }
    c->dirty = 0;
}

float Dot(const float* a, const float* b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// Fills accelerations from gravity, wind and drag. It uses the normals left by the last sub-step
// and reads velocity as the difference between the two position arrays, so it must run before
// Integrate overwrites the older one.
void Accelerate(V3DCLOTH* c) {
    const float wind[3] = {c->windDirection[0] * c->windStrength, c->windDirection[1] * c->windStrength,
                           c->windDirection[2] * c->windStrength};
    for (int p = 0; p < c->particleCount; ++p) {
        float* a = c->accelerations + 3 * p;
        const float* n = c->normals + 3 * p;
        a[0] = c->gravity[0];
        a[1] = c->gravity[1];
        a[2] = c->gravity[2];
        if (c->windStrength > 0.0f) {
            // Wind acts along the normal in proportion to how squarely it hits. Flipping the
            // normal flips both factors, so the push is the same for either winding of the
            // triangles.
            const float push = Dot(n, wind);
            for (int k = 0; k < 3; ++k)
                a[k] += n[k] * push;
        }
        // Drag against the velocity along the normal (previous - current points against the motion).
        const float* prev = c->previous + 4 * p;
        const float* cur = c->current + 4 * p;
        const float back[3] = {prev[0] - cur[0], prev[1] - cur[1], prev[2] - cur[2]};
        // The velocity here is the displacement of one sub-step, not divided by time. With a drag
        // of 80, moving 0.1 along the normal per step gives 8 against the motion.
        const float drag = Dot(back, n) * c->normalDrag;
        for (int k = 0; k < 3; ++k)
            a[k] += n[k] * drag;
    }
}

// Verlet step: new = 2 * current - previous + w * a * h * h. A particle at rest with w = 1 under
// gravity of -980 drops 0.098 in its first step. With w = 0 the acceleration has no effect.
void Integrate(V3DCLOTH* c) {
    for (int p = 0; p < c->particleCount; ++p) {
        float* prev = c->previous + 4 * p;
        const float* cur = c->current + 4 * p;
        const double w = cur[3];
        for (int k = 0; k < 3; ++k)
            prev[k] =
                static_cast<float>(2.0 * cur[k] - prev[k] + w * c->accelerations[3 * p + k] * (kSubStep * kSubStep));
    }
    // The new positions were written over the oldest ones, so swapping the pointers makes them
    // current without a copy. Code that holds either pointer across a sub-step would see the roles
    // reversed.
    float* swap = c->previous;
    c->previous = c->current;
    c->current = swap;
}

// Moves both ends along their line towards the rest length, shared by inverse mass. Two free ends
// 12 apart with rest length 10 give e = 2 / 12 * 0.5, so each moves 1. Changing current but not
// previous also changes the velocity, which is how Verlet feels the constraint.
void Relax(V3DCLOTH* c, const V3DCLOTHCONSTRAINT& s) {
    float* pi = c->current + 4 * s.i;
    float* pj = c->current + 4 * s.j;
    const float d[3] = {pi[0] - pj[0], pi[1] - pj[1], pi[2] - pj[2]};
    const float lengthSq = Dot(d, d);
    if (!(lengthSq > 0.0f))
        return;  // coincident ends give no direction to push along
    const float e = (V3D_FastSqrt(lengthSq) - s.restLength) * V3D_FastRSqrt(lengthSq) * s.factor;
    for (int k = 0; k < 3; ++k) {
        pi[k] -= pi[3] * e * d[k];
        pj[k] += pj[3] * e * d[k];
    }
}

// The plane is where the dot product with the normal equals minus the offset, and the normal must
// have unit length. With normal (0, 0, 1), offset -10 and limit 10, a particle at z = 7 is below
// the limit and moves by 3 to z = 10.
void CollidePlane(const float* b, float* p) {
    const float s = Dot(b, p);
    if (b[4] > s)
        for (int k = 0; k < 3; ++k)
            p[k] -= b[k] * (b[3] + s);
}

// A particle inside is pushed out along the line from the centre: with radius 10, one at distance
// 8 ends at 10.75.
void CollideSphere(const float* b, float* p) {
    const float r = b[3] + kSphereMargin;
    const float v[3] = {p[0] - b[0], p[1] - b[1], p[2] - b[2]};
    const float lengthSq = Dot(v, v);
    if (lengthSq >= r * r || !(lengthSq > 0.0f))
        return;  // outside, or at the very centre where no direction is known
    const float scale = r * V3D_FastRSqrt(lengthSq);
    for (int k = 0; k < 3; ++k)
        p[k] = b[k] + v[k] * scale;
}

// A plane with limited extent and thickness. A particle has to be below the limit, less than the
// thickness behind the plane, and within the radius of the centre once projected onto the plane.
void CollideDisc(const float* b, float* p) {
    const float s = Dot(b, p);
    if (!(b[4] > s))
        return;
    const float depth = -(b[3] + s);
    const float thickness = b[10];
    if (!(depth < thickness))
        return;
    const float q[3] = {p[0] + b[0] * depth, p[1] + b[1] * depth, p[2] + b[2] * depth};
    const float off[3] = {q[0] - b[5], q[1] - b[6], q[2] - b[7]};
    if (!(Dot(off, off) < b[9]))
        return;
    // The nearer side wins: with a thickness of 4, a particle 1 deep returns to the front, while
    // one 3 deep leaves at the back, 4 behind the plane.
    const float back = depth < thickness * 0.5f ? 0.0f : thickness;
    for (int k = 0; k < 3; ++k)
        p[k] = q[k] - b[k] * back;
}

void CollideBox(const float* b, float* p) {
    // The comparison is strict, so a particle lying on a face, such as one an earlier pass put
    // there, is left alone.
    for (int k = 0; k < 3; ++k)
        if (!(b[k] < p[k] && p[k] < b[3 + k]))
            return;
    float m[3], dist[3];
    for (int k = 0; k < 3; ++k) {
        m[k] = (b[k] + b[3 + k]) * 0.5f;
        dist[k] = std::fabs(p[k] - m[k]);
    }
    const int axis = dist[0] <= dist[1] && dist[0] <= dist[2] ? 0 : dist[1] <= dist[2] ? 1 : 2;
    p[axis] = m[axis] > p[axis] ? b[axis] : b[3 + axis];
}

// Finds the point of the segment nearest to the particle and pushes out from there. For ends (0,
// 0, 0) and (10, 0, 0), a particle at (4, 1, 0) has t = 40 of 100, so the nearest point is (4, 0,
// 0), and radius 2 moves it to (4, 2, 0). The block's squared radius decides the hit and its
// radius the distance, so the two must agree.
void CollideCapsule(const float* b, float* p) {
    const float* a = b;
    const float* e = b + 5;
    const float ab[3] = {e[0] - a[0], e[1] - a[1], e[2] - a[2]};
    const float ap[3] = {p[0] - a[0], p[1] - a[1], p[2] - a[2]};
    const float t = Dot(ap, ab);
    const float abSq = Dot(ab, ab);
    float k[3];
    for (int i = 0; i < 3; ++i)
        k[i] = t <= 0.0f ? a[i] : t >= abSq ? e[i] : a[i] + ab[i] * (t / abSq);
    const float off[3] = {p[0] - k[0], p[1] - k[1], p[2] - k[2]};
    const float lengthSq = Dot(off, off);
    if (!(lengthSq < b[4]) || !(lengthSq > 0.0f))
        return;  // outside, or on the axis where no direction is known
    const float scale = b[3] * V3D_FastRSqrt(lengthSq);
    for (int i = 0; i < 3; ++i)
        p[i] = k[i] + off[i] * scale;
}

// A null block or an unknown kind is skipped silently. The block is read anew on each pass, so its
// contents at the time of the update are what count.
void Collide(V3DCLOTH* c, int kind, const float* block) {
    if (!block)
        return;
    void (*fn)(const float*, float*) = nullptr;
    switch (kind) {
        case V3D_CLOTHCOL_PLANE:
            fn = CollidePlane;
            break;
        case V3D_CLOTHCOL_SPHERE:
            fn = CollideSphere;
            break;
        case V3D_CLOTHCOL_DISC:
            fn = CollideDisc;
            break;
        case V3D_CLOTHCOL_BOX:
            fn = CollideBox;
            break;
        case V3D_CLOTHCOL_CAPSULE:
            fn = CollideCapsule;
            break;
        default:
            return;
    }
    for (int p = 0; p < c->particleCount; ++p) {
        float* q = c->current + 4 * p;
        if (q[3] >= kPushableInverseMass)
            fn(block, q);
    }
}

// Sums the cross products of the triangles around each particle and normalises at the end. A cross
// product is twice the triangle's area long, so large triangles weigh more, and one collapsed by
// welding adds nothing.
void ComputeNormals(V3DCLOTH* c) {
    std::memset(c->normals, 0, size_t(c->particleCount) * 3 * sizeof(float));
    const float* pos = c->current;
    ForEachTriangle(c, [&](int a, int b, int d) {
        const float* p0 = pos + 4 * a;
        const float* p1 = pos + 4 * b;
        const float* p2 = pos + 4 * d;
        const float u[3] = {p1[0] - p0[0], p1[1] - p0[1], p1[2] - p0[2]};
        const float v[3] = {p2[0] - p1[0], p2[1] - p1[1], p2[2] - p1[2]};
        const float n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
        for (int corner : {a, b, d})
            for (int k = 0; k < 3; ++k)
                c->normals[3 * corner + k] += n[k];
    });
    V3D_FastNormalizeArray(c->normals, 3 * sizeof(float), c->particleCount);
}

// The order matters: accelerations need the old positions and normals, Integrate swaps the arrays,
// and relaxation works on the new current positions.
void SubStep(V3DCLOTH* c) {
    c->simulatedTime += kSubStep;
    Accelerate(c);
    Integrate(c);
    // Constraints are solved one after another, each seeing the moves of those before it, so one
    // pass only approximates the result. Colliders come last in each pass, so they have the final
    // word over the constraints.
    for (int pass = 0; pass < kRelaxPasses; ++pass) {
        for (int k = 0; k < c->constraintCount; ++k)
            Relax(c, c->constraints[k]);
        for (V3DLISTNODE* n = c->colliders->head; n; n = n->next)
            Collide(c, n->value, static_cast<const float*>(n->data));
    }
    ComputeNormals(c);
}

}  // namespace

const V3DCLOTHHOOKS& V3D_ClothHooks() {
    return g_hooks;
}
// With the destroy entry cleared, V3D_ClothDestroy frees physics-layer records itself.
void V3D_ClothClearHooks() {
    g_hooks = V3DCLOTHHOOKS{};
}
void V3D_ClothSetCreateHook(V3DClothCreateHook hook) {
    g_hooks.create = hook;
}
void V3D_ClothSetDestroyHook(V3DClothDestroyHook hook) {
    g_hooks.destroy = hook;
}
void V3D_ClothSetTransformHook(V3DClothTransformHook hook) {
    g_hooks.transform = hook;
}
void V3D_ClothSetInverseMassHook(V3DClothInverseMassHook hook) {
    g_hooks.inverseMass = hook;
}
void V3D_ClothSetWriteVerticesHook(V3DClothWriteVerticesHook hook) {
    g_hooks.writeVertices = hook;
}
void V3D_ClothSetUpdateHook(V3DClothUpdateHook hook) {
    g_hooks.update = hook;
}

V3DCLOTH* V3D_ClothCreate(uint32_t physicsInstance, const double* position, V3DNODE* node, const V3DMATRIX* matrix) {
    if (!node || node->vertexCount <= 0 || !node->vertices || !node->indices)
        return nullptr;
    // A null answer from the hook means it declined, and the software cloth is built instead. The
    // matrix, position and physics instance serve the hook alone.
    if (g_hooks.create)
        if (V3DCLOTH* taken = g_hooks.create(node, 1, matrix, position, physicsInstance))
            return taken;
    auto* c = static_cast<V3DCLOTH*>(V3D_MallocHook(sizeof(V3DCLOTH)));
    if (!c)
        return nullptr;
    *c = V3DCLOTH{};
    c->node = node;
    c->kind = V3D_CLOTH_SOFTWARE;
    const size_t n = size_t(node->vertexCount);
    c->accelerations = static_cast<float*>(Alloc(n, 3 * sizeof(float)));
    c->normals = static_cast<float*>(Alloc(n, 3 * sizeof(float)));
    c->positionsA = static_cast<float*>(Alloc(n, 4 * sizeof(float)));
    c->positionsB = static_cast<float*>(Alloc(n, 4 * sizeof(float)));
    c->vertexMap = static_cast<int32_t*>(Alloc(n, sizeof(int32_t)));
    // Weld makes both arrays equal, so which one starts as current does not matter.
    c->previous = c->positionsA;
    c->current = c->positionsB;
    bool ok = c->accelerations && c->normals && c->positionsA && c->positionsB && c->vertexMap;
    if (ok) {
        Weld(c);
        // The collider list is created last, so the failure path below never has one to destroy.
        ok = BuildConstraints(c) && (c->colliders = V3D_ListCreate()) != nullptr;
    }
    if (!ok) {
        FreeArrays(c);
        V3D_FreeHook(c);
        return nullptr;
    }
    c->dirty = 1;
    c->gravity[2] = -980.0f;
    c->windDirection[0] = 1.0f;
    c->normalDrag = 80.0f;
    return c;
}

void V3D_ClothDestroy(V3DCLOTH* cloth) {
    if (!cloth)
        return;
    if (!IsSoftware(cloth)) {
        // Without the physics layer (its engine shut down) the record is freed here: its object went with it.
        if (g_hooks.destroy) {
            // The hook takes over the whole record, including freeing it; the record must not be
            // touched afterwards.
            g_hooks.destroy(cloth);
        } else {
            V3D_ListDestroy(cloth->colliders);
            V3D_FreeHook(cloth);
        }
        return;
    }
    V3D_ListDestroy(cloth->colliders);
    FreeArrays(cloth);
    V3D_FreeHook(cloth);
}

intptr_t V3D_ClothSetTransform(V3DCLOTH* cloth, const V3DMATRIX* matrix, const double* position) {
    if (cloth && !IsSoftware(cloth) && g_hooks.transform)
        return g_hooks.transform(cloth, matrix, position);
    return reinterpret_cast<intptr_t>(cloth);
}

// The direction is stored as given, without normalising, so its length scales the wind along with
// the strength. Like the gravity setter, this writes the fields of a record of any kind and calls
// no hook.
V3DCLOTH* V3D_ClothSetWind(V3DCLOTH* cloth, const float* direction, float strength) {
    if (!cloth)
        return nullptr;
    for (int k = 0; k < 3; ++k)
        cloth->windDirection[k] = direction ? direction[k] : 0.0f;
    cloth->windStrength = direction ? strength : 0.0f;
    return cloth;
}

float V3D_ClothGetWind(V3DCLOTH* cloth, float* direction) {
    if (direction)
        for (int k = 0; k < 3; ++k)
            direction[k] = cloth ? cloth->windDirection[k] : 0.0f;
    return cloth ? cloth->windStrength : 0.0f;
}

V3DCLOTH* V3D_ClothSetGravity(V3DCLOTH* cloth, const float* gravity) {
    if (!cloth)
        return nullptr;
    for (int k = 0; k < 3; ++k)
        cloth->gravity[k] = gravity ? gravity[k] : 0.0f;
    return cloth;
}

float* V3D_ClothGetGravity(float* out, V3DCLOTH* cloth) {
    if (out)
        for (int k = 0; k < 3; ++k)
            out[k] = cloth ? cloth->gravity[k] : 0.0f;
    return out;
}

void* V3D_ClothAddCollider(V3DCLOTH* cloth, int kind, float* block) {
    if (!cloth)
        return nullptr;
    if (!IsSoftware(cloth))
        return cloth;
    return V3D_ListAddTail(cloth->colliders, nullptr, kind, block);
}

// Vertices welded together share one particle, so pinning one of them pins the others too.
void V3D_ClothSetInverseMass(int vertex, V3DCLOTH* cloth, float inverseMass) {
    if (!cloth || !cloth->node || vertex < 0 || vertex >= cloth->node->vertexCount)
        return;
    if (!IsSoftware(cloth)) {
        if (g_hooks.inverseMass)
            g_hooks.inverseMass(cloth, vertex, inverseMass);
        return;
    }
    const int p = cloth->vertexMap[vertex];
    // Both arrays carry the inverse mass because they swap roles each sub-step and Integrate does
    // not write it; setting one alone would make the value alternate. The factors depend on it
    // too, hence the dirty mark.
    cloth->positionsA[4 * p + 3] = inverseMass;
    cloth->positionsB[4 * p + 3] = inverseMass;
    cloth->dirty = 1;
}

void V3D_ClothWriteVertices(V3DCLOTH* cloth) {
    if (!cloth)
        return;
    if (!IsSoftware(cloth)) {
        if (g_hooks.writeVertices)
            g_hooks.writeVertices(cloth);
        return;
    }
    V3DNODE* node = cloth->node;
    // Welded vertices get the same position and normal, so shading runs smoothly over a seam.
    for (int v = 0; v < node->vertexCount; ++v) {
        const int p = cloth->vertexMap[v];
        std::memcpy(node->vertices[v].position, cloth->current + 4 * p, 3 * sizeof(float));
        std::memcpy(node->vertices[v].normal, cloth->normals + 3 * p, 3 * sizeof(float));
    }
}

void V3D_ClothUpdate(V3DCLOTH* cloth, float seconds) {
    if (!cloth)
        return;
    if (!IsSoftware(cloth)) {
        if (g_hooks.update)
            g_hooks.update(cloth, seconds);
        return;
    }
    // A NaN or negative frame time would stall or rewind the target for good.
    if (!std::isfinite(seconds) || seconds < 0.0f)
        return;
    if (cloth->dirty)
        RecomputeFactors(cloth);
    if (seconds > kLongFrame)
        seconds = kLongFrameStep;
    // Whole sub-steps run until the simulation catches up, and any lead carries over. Frames of
    // 0.016 s run 2, 2 and then 1 sub-steps, reaching 0.02, 0.04 and 0.05 against targets of
    // 0.016, 0.032 and 0.048.
    cloth->targetTime += seconds;
    while (cloth->simulatedTime < cloth->targetTime)
        SubStep(cloth);
}

void V3D_ClothDrawConstraints(V3DCLOTH* cloth, V3DCAMERA* view) {
    if (!cloth || !view || !IsSoftware(cloth))
        return;  // a physics-layer record has no constraint array
    V3D_SetTexture(nullptr, 0);
    // These are node-space positions, handed to the line call without the node's transform.
    const float* pos = cloth->current;
    for (int k = 0; k < cloth->constraintCount; ++k) {
        const V3DCLOTHCONSTRAINT& s = cloth->constraints[k];
        const float* a = pos + 4 * s.i;
        const float* b = pos + 4 * s.j;
        const float red = s.kind == V3D_CLOTHCONSTRAINT_BEND ? 1.0f : 0.0f;
        V3D_DrawLine3D(view, a[0], a[1], a[2], red, 1.0f, 0.0f, 1.0f, b[0], b[1], b[2], red, 1.0f, 0.0f, 1.0f);
    }
}
