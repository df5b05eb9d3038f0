// Triangle trees (bounding-volume hierarchies with byte-quantised child boxes) with their ray walk and box
// collection, and hit volumes (per-bone spheres and stretched spheres) with their reader and ray test.
#include <cmath>
#include <cstring>
#include <mutex>

#include "core/alloc.h"
#include "core/file_layer.h"
#include "core/list.h"
#include "math/v3d_geometry.h"
#include "math/v3d_rotation.h"
#include "models/model_local.h"
#include "render/image_readers.h"
#include "render/material.h"
#include "render/v3d_texture.h"

using namespace v3dmodel;

namespace {

// Tree records come from one pool, created once and kept locked: the loader thread builds the trees of the models
// it reads while the main thread builds missing ones lazily.
V3DPOOL* g_treePool = nullptr;
// The first caller on whichever thread creates the pool while the others wait. If creation fails,
// the pointer stays null, because the lambda has run and call_once does not repeat it;
// V3D_BuildCollTrees checks for that.
std::once_flag g_treePoolOnce;

V3DPOOL* TreePool() {
    std::call_once(g_treePoolOnce, [] { g_treePool = V3D_PoolCreate(nullptr, 128, sizeof(V3DCOLLTREE)); });
    return g_treePool;
}

// Shifting by the axis gives 0x20, 0x10 and 0x08 for the minimum of x, y and z, and 0x04, 0x02 and
// 0x01 for the maximum. A set bit gives the stored offset to child 0, a clear bit to child 1, so
// the leaf flags in the same byte must stay clear of these six.
enum : uint8_t {
    kMinToChild0 = 0x20,  // >> axis
    kMaxToChild0 = 0x04,  // >> axis
};

// An offset counts 255ths of the parent's extent inwards from its own side: in a parent from 0 to
// 10, offset 51 decodes to 2 from the low side and, in DecodeHi, to 8 from the high side.
inline float DecodeLo(const float* P, int a, uint8_t offset) {
    return P[a] + float(offset) * ((P[3 + a] - P[a]) / 255.0f);
}
inline float DecodeHi(const float* P, int a, uint8_t offset) {
    return P[3 + a] - float(offset) * ((P[3 + a] - P[a]) / 255.0f);
}

// One stored offset per box side serves two children: the child named by the flag gets the decoded
// bound and its sibling keeps the parent's. P must be the very box the node was quantised against,
// so a walk has to start at the tree's box and pass down what it decoded at each level.
void DecodeChild(const float* P, const V3DCOLLNODE* n, int child, float* out) {
    for (int a = 0; a < 3; ++a) {
        const bool minToC0 = (n->flags & (kMinToChild0 >> a)) != 0;
        const bool maxToC0 = (n->flags & (kMaxToChild0 >> a)) != 0;
        out[a] = ((child == 0) == minToC0) ? DecodeLo(P, a, n->minOffset[a]) : P[a];
        out[3 + a] = ((child == 0) == maxToC0) ? DecodeHi(P, a, n->maxOffset[a]) : P[3 + a];
    }
}

// The offsets of a child box inside P, rounded down and stepped back until the decoded box contains the child: a
// flat axis gives 0.
void Quantise(const float* P, const float* child, uint8_t* minOff, uint8_t* maxOff) {
    for (int a = 0; a < 3; ++a) {
        const float extent = P[3 + a] - P[a];
        // Written as a negated test so that a NaN extent also lands here, before the division
        // below.
        if (!(extent > 0.0f)) {
            minOff[a] = maxOff[a] = 0;
            continue;
        }
        const float scale = 255.0f / extent;
        // Not a number (an infinite box side times a zero scale) keeps the parent's bound, as 0 does.
        auto clamp = [](float x) { return !(x > 0.0f) ? 0 : x >= 255.0f ? 255 : int(std::floor(x)); };
        // With a parent from 0 to 10 the scale is 25.5; a child minimum of 3 gives 76.5, stored as
        // 76, which decodes to about 2.98 and so still lies outside the child.
        int lo = clamp((child[a] - P[a]) * scale);
        int hi = clamp((P[3 + a] - child[3 + a]) * scale);
        // Float rounding can push a decoded bound past the child even after the floor. The check
        // uses the same decoders as the tree walks, so what holds here holds there, and it ends at
        // 0 at the latest, which is the parent's own bound.
        while (lo > 0 && DecodeLo(P, a, uint8_t(lo)) > child[a])
            --lo;
        while (hi > 0 && DecodeHi(P, a, uint8_t(hi)) < child[3 + a])
            --hi;
        minOff[a] = uint8_t(lo);
        maxOff[a] = uint8_t(hi);
    }
}

const float* Pos(const V3DVERTEX* vertices, const uint16_t* tri, int k) {
    return vertices[tri[k]].position;
}

// Starts from an inverted box that the first corner replaces. With n of 0 it would stay inverted,
// so callers pass at least one triangle.
void TriangleBox(const V3DVERTEX* vertices, const uint16_t* const* tris, int n, float* box) {
    for (int a = 0; a < 3; ++a) {
        box[a] = V3D_BIG;
        box[3 + a] = -V3D_BIG;
    }
    for (int i = 0; i < n; ++i)
        for (int k = 0; k < 3; ++k) {
            const float* p = Pos(vertices, tris[i], k);
            for (int a = 0; a < 3; ++a) {
                if (p[a] < box[a])
                    box[a] = p[a];
                if (p[a] > box[3 + a])
                    box[3 + a] = p[a];
            }
        }
}

// A node still to be filled: its range in the shared triangle array and its box as a tree walk
// will decode it, which can be larger than the tight box of its triangles.
struct BuildTask {
    V3DCOLLNODE* node;
    float box[6];
    int start, count;
};

// Splits tris[start, start+count) stably into A (front) and B (back) by the centroid on the axis; returns |A|.
int SplitByAxis(const V3DVERTEX* vertices, const uint16_t** tris, const uint16_t** scratch, int count, int axis,
                float plane) {
    // The front part is compacted in place, which is fine because a never passes i, so no unread
    // entry is overwritten. The back part waits in scratch until the size of the front is known.
    int a = 0, b = 0;
    for (int i = 0; i < count; ++i) {
        const uint16_t* t = tris[i];
        const float c =
            (Pos(vertices, t, 0)[axis] + Pos(vertices, t, 1)[axis] + Pos(vertices, t, 2)[axis]) * 0.33333334f;
        // A centroid exactly on the plane goes to the back, so triangles sharing one centroid all
        // land on the same side and the caller has to try something else.
        if (c < plane)
            tris[a++] = t;
        else
            scratch[b++] = t;
    }
    std::memcpy(tris + a, scratch, sizeof(*tris) * size_t(b));
    return a;
}

// The last resort when no plane separates the centroids: entries go alternately to the two sides,
// so five triangles become 0, 2, 4 and 1, 3. With more than two triangles neither side is empty,
// which guarantees that the build makes progress.
int Deal(const uint16_t** tris, const uint16_t** scratch, int count) {
    int a = 0, b = 0;
    for (int i = 0; i < count; ++i) {
        if (i % 2 == 0)
            tris[a++] = tris[i];
        else
            scratch[b++] = tris[i];
    }
    std::memcpy(tris + a, scratch, sizeof(*tris) * size_t(b));
    return a;
}

// Fills the nodes from an explicit stack instead of recursion, reordering tris so that each node
// covers one contiguous range. The caller supplies zeroed nodes, the root box and room for n
// nodes: n triangles need n - 1 of them, or one when n is 1. Returns false, with nothing built,
// when the work arrays cannot be allocated.
bool BuildTree(V3DCOLLTREE* tree, const V3DVERTEX* vertices, const uint16_t** tris, int n) {
    auto* scratch = static_cast<const uint16_t**>(V3D_Malloc(sizeof(*tris) * size_t(n)));
    // Waiting tasks cover disjoint ranges of two or more triangles, apart from a root holding a
    // single one, so n entries are enough for the stack.
    auto* tasks = static_cast<BuildTask*>(V3D_Malloc(sizeof(BuildTask) * size_t(n)));
    if (!scratch || !tasks) {
        V3D_Free(scratch);
        V3D_Free(tasks);
        return false;
    }
    int nextNode = 1, taskCount = 0;
    BuildTask& root = tasks[taskCount++];
    root.node = &tree->nodes[0];
    std::memcpy(root.box, tree->boxMin, 12);
    std::memcpy(root.box + 3, tree->boxMax, 12);
    root.start = 0;
    root.count = n;
    while (taskCount > 0) {
        // Taken by value because the pushes further down reuse the popped slot while P still
        // points into this copy.
        const BuildTask task = tasks[--taskCount];
        const uint16_t** list = tris + task.start;
        const float* P = task.box;
        int countA;
        if (task.count > 2) {
            float extent[3];
            for (int a = 0; a < 3; ++a)
                extent[a] = P[3 + a] - P[a];
            const int longest =
                (extent[0] >= extent[1] && extent[0] >= extent[2]) ? 0 : (extent[1] >= extent[2] ? 1 : 2);
            const int shortest = (extent[0] < extent[1] && extent[0] < extent[2]) ? 0 : (extent[1] < extent[2] ? 1 : 2);
            // The axis indices add up to 3, so subtracting two leaves the third: longest 2 and
            // shortest 1 give 0.
            int middle = 3 - longest - shortest;
            // NaN extents fail the comparisons and make both longest and shortest 2, which gives
            // -1 here; the fallback then picks axis 0 and keeps the index in range.
            if (middle == longest || middle < 0 || middle > 2)
                middle = (longest + 1) % 3;
            countA = SplitByAxis(vertices, list, scratch, task.count, longest, (P[longest] + P[3 + longest]) * 0.5f);
            // A count of 0 or of the whole range means the plane separated nothing. The middle
            // axis is tried next, then Deal, which does not depend on positions.
            if (countA == 0 || countA == task.count)
                countA = SplitByAxis(vertices, list, scratch, task.count, middle, (P[middle] + P[3 + middle]) * 0.5f);
            if (countA == 0 || countA == task.count)
                countA = Deal(list, scratch, task.count);
        } else {
            // One or two triangles need no plane: the first goes to child 0 and the second, if
            // there is one, to child 1.
            countA = 1;
        }
        const int countB = task.count - countA;
        float boxA[6], boxB[6];
        TriangleBox(vertices, list, countA, boxA);
        V3DCOLLNODE* node = task.node;
        // The offsets of B start at 0 because B is empty when the root holds a single triangle,
        // and they are then stored without having been computed.
        uint8_t minA[3], maxA[3], minB[3] = {}, maxB[3] = {};
        Quantise(P, boxA, minA, maxA);
        if (countB > 0) {
            TriangleBox(vertices, list + countA, countB, boxB);
            Quantise(P, boxB, minB, maxB);
        }
        node->flags = 0;
        for (int a = 0; a < 3; ++a) {
            // A non-zero offset of A takes the slot and B falls back to the parent's bound, even
            // if B could have been tightened too. With 3 for A and 40 for B, 3 is stored and B's
            // box is merely larger than needed, so it still contains its triangles.
            if (minA[a]) {
                node->minOffset[a] = minA[a];
                node->flags |= kMinToChild0 >> a;
            } else {
                node->minOffset[a] = minB[a];
            }
            if (maxA[a]) {
                node->maxOffset[a] = maxA[a];
                node->flags |= kMaxToChild0 >> a;
            } else {
                node->maxOffset[a] = maxB[a];
            }
        }
        const int counts[2] = {countA, countB};
        const int starts[2] = {task.start, task.start + countA};
        for (int c = 0; c < 2; ++c) {
            void*& slot = c == 0 ? node->child0 : node->child1;
            slot = nullptr;
            if (counts[c] <= 1) {
                // A leaf; an empty second child is a leaf without a triangle.
                slot = counts[c] ? const_cast<uint16_t*>(tris[starts[c]]) : nullptr;
                node->flags |= c == 0 ? V3D_COLL_CHILD0_TRI : V3D_COLL_CHILD1_TRI;
            } else {
                // Nodes are handed out in the order they are reached, and their addresses stay
                // valid because the array was allocated at full size.
                V3DCOLLNODE* childNode = &tree->nodes[nextNode++];
                slot = childNode;
                BuildTask& next = tasks[taskCount++];
                next.node = childNode;
                // The child is built against its decoded box, not its tight one, because the
                // decoded box is what the ray walk and the box collection will have when they
                // reach it. The axis flags and offsets of the node must already be final here.
                DecodeChild(P, node, c, next.box);
                next.start = starts[c];
                next.count = counts[c];
            }
        }
    }
    V3D_Free(scratch);
    V3D_Free(tasks);
    return true;
}

}  // namespace

// The leaves point into the part's index array, which belongs to the mesh, so only the node array
// and the pool record are released.
void V3D_FreeCollTree(V3DCOLLTREE* tree) {
    if (!tree)
        return;
    V3D_Free(tree->nodes);
    V3D_PoolFree(TreePool(), tree);
}

// Builds the trees a node's parts still lack and returns 1, or returns 0 for skinned and empty
// nodes and after a failed allocation. The trees keep pointers into part.indices, so that array
// must outlive them and stay in place.
int V3D_BuildCollTrees(V3DNODE* node) {
    if (!node || (node->flags & NODE_SKINNED) || node->triangleCount < 1 || node->partCount < 1)
        return 0;
    V3DPOOL* pool = TreePool();
    bool ok = pool != nullptr;
    for (int p = 0; ok && p < node->partCount; ++p) {
        V3DMESHPART& part = node->parts[p];
        if (part.collisionTree || part.triangleCount < 1)
            continue;
        auto* tree = static_cast<V3DCOLLTREE*>(V3D_PoolAlloc(pool));
        if (!(ok = tree != nullptr))
            break;
        std::memset(tree, 0, sizeof *tree);
        // Attached before its arrays are allocated, so that the cleanup after the loop finds a
        // half-built tree as well; the zeroed record makes that possible.
        part.collisionTree = tree;
        const int n = part.triangleCount;
        tree->nodes = static_cast<V3DCOLLNODE*>(V3D_Malloc(sizeof(V3DCOLLNODE) * size_t(n)));
        auto* tris = static_cast<const uint16_t**>(V3D_Malloc(sizeof(uint16_t*) * size_t(n)));
        ok = tree->nodes && tris;
        if (ok) {
            std::memset(tree->nodes, 0, sizeof(V3DCOLLNODE) * size_t(n));
            for (int t = 0; t < n; ++t)
                tris[t] = part.indices + 3 * t;
            float box[6];
            TriangleBox(part.vertices, tris, n, box);
            std::memcpy(tree->boxMin, box, 12);
            std::memcpy(tree->boxMax, box + 3, 12);
            ok = BuildTree(tree, part.vertices, tris, n);
        }
        // Only the array of pointers goes; the leaves hold copies of the pointers themselves.
        V3D_Free(tris);
    }
    // All or nothing: one failure drops the trees of every part of the node, including those that
    // existed before the call. The pointers are cleared so that a later call can build them again.
    if (!ok) {
        for (int p = 0; p < node->partCount; ++p) {
            V3D_FreeCollTree(node->parts[p].collisionTree);
            node->parts[p].collisionTree = nullptr;
        }
        return 0;
    }
    return 1;
}

void V3D_BuildModelCollisionTrees(V3DMODEL* model) {
    if (!model)
        return;
    // The first part stands for the whole node when deciding whether it is done. If that part has
    // no triangles its tree stays null and the node is visited again on the next call, where parts
    // that have a tree are skipped.
    for (V3DLISTNODE* e = model->nodes->head; e; e = e->next) {
        auto* node = static_cast<V3DNODE*>(e->data);
        if (!(node->flags & NODE_SKINNED) && node->triangleCount > 0 && node->partCount > 0 &&
            !node->parts[0].collisionTree)
            V3D_BuildCollTrees(node);
    }
}

// Möller-Trumbore test that accepts both faces. The hit point is a + u * (c - a) + v * (b - a), so
// u weighs corner c and v weighs corner b. t may be negative, and callers must reject that
// themselves; the outputs are written only on a hit.
int V3D_RayTriangle(const float* a, const float* b, const float* c, const float* origin, const float* direction,
                    float* t, float* u, float* v) {
    const float e1[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
    const float e2[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    const float p[3] = {direction[1] * e2[2] - direction[2] * e2[1], direction[2] * e2[0] - direction[0] * e2[2],
                        direction[0] * e2[1] - direction[1] * e2[0]};
    const float det = p[0] * e1[0] + p[1] * e1[1] + p[2] * e1[2];
    // A determinant near zero means the ray runs almost parallel to the plane or the triangle is
    // nearly degenerate. The limit is absolute, so it also depends on triangle size and direction
    // length.
    if (std::fabs(det) <= 1e-6f)
        return 0;
    const float s[3] = {origin[0] - a[0], origin[1] - a[1], origin[2] - a[2]};
    const float un = s[0] * p[0] + s[1] * p[1] + s[2] * p[2];
    const float q[3] = {s[1] * e1[2] - s[2] * e1[1], s[2] * e1[0] - s[0] * e1[2], s[0] * e1[1] - s[1] * e1[0]};
    const float vn = direction[0] * q[0] + direction[1] * q[1] + direction[2] * q[2];
    // The sign of det tells which face is seen. Comparing the undivided values against det
    // postpones the division until the hit is certain: with det 4, un 1 and vn 2 pass because 3 is
    // not above 4.
    if (det > 0.0f) {
        if (un < 0.0f || vn < 0.0f || un + vn > det)
            return 0;
    } else {
        if (un > 0.0f || vn > 0.0f || un + vn < det)
            return 0;
    }
    const float inv = 1.0f / det;
    *u = un * inv;
    *v = vn * inv;
    *t = (e2[0] * q[0] + e2[1] * q[1] + e2[2] * q[2]) * inv;
    return 1;
}

namespace {

// The alpha cut-out of an ALPHATEST material at the hit's texture coordinates: true when the texel is solid.
bool PassesAlpha(const V3DVERTEX* vertices, const uint16_t* tri, float u, float v, V3DMATERIAL* material, int child) {
    // Each case that gives no texel to look at counts as solid, so a missing texture or reader
    // does not let rays through.
    if (!material || !(material->flags & V3D_MAT_ALPHATEST) || !material->texture)
        return true;
    if (child == 1 && (material->texture->flags & V3D_TEX_LOADING))
        return true;
    V3DTEXELREADER* reader = V3D_OpenTexelReader(material->texture, 0);
    if (!reader)
        return true;
    float uv[2];
    v3dmodel::HitTexCoords(vertices, tri, u, v, uv);
    int red, green, blue, alpha;
    V3D_SampleTexel(reader, uv[0], uv[1], &red, &green, &blue, &alpha);
    V3D_CloseTexelReader(reader);
    return alpha >= 128;
}

}  // namespace

// Finds the nearest hit below *bestT, which is both input and output: the caller sets it to the
// maximum distance and each accepted triangle lowers it, pruning the boxes tested later. The
// result counts these improvements, not the triangles crossed, so it is meant as zero or non-zero.
int V3D_RayCollTree(const V3DVERTEX* vertices, const float* box, const V3DCOLLNODE* node, const float* origin,
                    const float* direction, float* bestT, const uint16_t** triangle, float* u, float* v,
                    V3DMATERIAL* material) {
    if (!vertices || !box || !node)
        return 0;
    int hits = 0;
    for (int c = 0; c < 2; ++c) {
        const void* child = c == 0 ? node->child0 : node->child1;
        if (!child)
            continue;
        float childBox[6], entry;
        DecodeChild(box, node, c, childBox);
        if (!V3D_RayBoxIntersect(nullptr, origin, direction, childBox[0], childBox[1], childBox[2], childBox[3],
                                 childBox[4], childBox[5], &entry) ||
            entry > *bestT)
            continue;
        // The slot is an untyped pointer, and this flag alone tells an index triple from a node.
        const bool isTriangle = (node->flags & (c == 0 ? V3D_COLL_CHILD0_TRI : V3D_COLL_CHILD1_TRI)) != 0;
        if (!isTriangle) {
            hits += V3D_RayCollTree(vertices, childBox, static_cast<const V3DCOLLNODE*>(child), origin, direction,
                                    bestT, triangle, u, v, material);
            continue;
        }
        const auto* tri = static_cast<const uint16_t*>(child);
        float t, tu, tv;
        if (!V3D_RayTriangle(vertices[tri[0]].position, vertices[tri[1]].position, vertices[tri[2]].position, origin,
                             direction, &t, &tu, &tv) ||
            t < 0.0f || t >= *bestT)
            continue;
        // Tested last, because it opens a texture reader, and before *bestT changes, so a
        // transparent texel does not hide a triangle behind it.
        if (!PassesAlpha(vertices, tri, tu, tv, material, c))
            continue;
        *bestT = t;
        if (triangle)
            *triangle = tri;
        if (u)
            *u = tu;
        if (v)
            *v = tv;
        ++hits;
    }
    return hits;
}

// Adds a record for each triangle whose decoded leaf box overlaps the query. The query is in the
// mesh's own space, as the tree boxes are, while the corners are written in world space, so the
// node's world matrix must be current.
void V3D_CollectCollTree(const float* box, const V3DCOLLNODE* node, const float* query, int32_t tag,
                         const V3DVERTEX* vertices, const V3DNODE* meshNode, V3DPOOL* pool, V3DCOLLECTEDTRI** head,
                         void* user) {
    if (!box || !node || !query || !vertices || !meshNode || !head)
        return;
    for (int c = 0; c < 2; ++c) {
        const void* child = c == 0 ? node->child0 : node->child1;
        if (!child)
            continue;
        float b[6];
        DecodeChild(box, node, c, b);
        // Strict comparisons, so boxes that merely touch count as overlapping. The triangle itself
        // is not tested, and the result can include some that lie outside the query.
        if (b[0] > query[3] || b[3] < query[0] || b[1] > query[4] || b[4] < query[1] || b[2] > query[5] ||
            b[5] < query[2])
            continue;
        if (!(node->flags & (c == 0 ? V3D_COLL_CHILD0_TRI : V3D_COLL_CHILD1_TRI))) {
            V3D_CollectCollTree(b, static_cast<const V3DCOLLNODE*>(child), query, tag, vertices, meshNode, pool, head,
                                user);
            continue;
        }
        auto* record = static_cast<V3DCOLLECTEDTRI*>(V3D_PoolAlloc(pool));
        // When the pool has no record to give, that triangle is dropped and the walk goes on, so
        // the list may be incomplete without any signal.
        if (!record)
            continue;
        const auto* tri = static_cast<const uint16_t*>(child);
        float* corners[3] = {record->corner0, record->corner1, record->corner2};
        for (int k = 0; k < 3; ++k)
            TransformPoint(meshNode->worldMatrix.m, vertices[tri[k]].position, corners[k]);
        record->tag = tag;
        record->user = user;
        // Pushed at the head: the list comes out in reverse walk order and keeps whatever the
        // caller already had in it.
        record->next = *head;
        *head = record;
    }
}

// ---- Hit volumes --------------------------------------------------------------------------------------------------

namespace v3dmodel {

V3DHITVOLUMES* ParseHitVolumes(ByteCursor& in, V3DMODEL* model) {
    const int32_t shapeCount = in.I32();
    const int32_t boneCount = in.I32();
    // A stored bone takes 44 bytes (a 32-byte name and three words) and a shape 36 (nine floats).
    // Dividing the remaining bytes rather than multiplying the counts keeps huge counts from
    // overflowing, and the bone check must come first so that the subtraction cannot wrap.
    if (in.cut || shapeCount < 0 || boneCount < 0 || size_t(boneCount) > in.Left() / 44 ||
        size_t(shapeCount) > (in.Left() - 44 * size_t(boneCount)) / 36)
        return nullptr;
    auto* hv = static_cast<V3DHITVOLUMES*>(V3D_Malloc(sizeof(V3DHITVOLUMES)));
    if (!hv)
        return nullptr;
    std::memset(hv, 0, sizeof *hv);
    // At least one element is requested, so that a count of 0 does not depend on what a zero-byte
    // allocation returns.
    hv->bones = static_cast<V3DHITBONE*>(V3D_Malloc(sizeof(V3DHITBONE) * size_t(boneCount ? boneCount : 1)));
    hv->shapes = static_cast<V3DHITSHAPE*>(V3D_Malloc(sizeof(V3DHITSHAPE) * size_t(shapeCount ? shapeCount : 1)));
    bool ok = hv->bones && hv->shapes;
    for (int b = 0; ok && b < boneCount; ++b) {
        V3DHITBONE& bone = hv->bones[b];
        ok = in.Name(bone.name, 32);
        in.I32();  // the node word of the stored record
        bone.firstShape = in.I32();
        bone.shapeCount = in.I32();
        // Comparing with shapeCount - firstShape avoids the overflow that adding the two stored
        // numbers could cause. After this check the ray test can index the shapes without checks
        // of its own.
        ok = ok && !in.cut && bone.firstShape >= 0 && bone.shapeCount >= 0 &&
             bone.shapeCount <= shapeCount - bone.firstShape;
        // The node belongs to the model, so the volumes must not be used after the model is gone.
        // A name that is not found is no error: the ray test passes over that bone.
        bone.node = ok ? V3D_FindNode(bone.name, model) : nullptr;
    }
    for (int s = 0; ok && s < shapeCount; ++s) {
        V3DHITSHAPE& shape = hv->shapes[s];
        in.Floats(shape.centre, 3);
        shape.radius = in.F32();
        shape.radiusSq = in.F32();
        in.Floats(shape.axis, 3);
        shape.stretch = in.F32();
        ok = !in.cut;
    }
    if (!ok) {
        V3D_FreeHitVolumes(hv);
        return nullptr;
    }
    hv->boneCount = boneCount;
    hv->shapeCount = shapeCount;
    hv->rootNode = V3D_FindNode("bip01", model);
    if (hv->rootNode) {
        float box[6];
        V3D_GetSubtreeBox(hv->rootNode, box);
        float half = 0.0f;
        for (int a = 0; a < 3; ++a) {
            hv->centre[a] = (box[a] + box[3 + a]) * 0.5f;
            const float h = (box[3 + a] - box[a]) * 0.5f;
            if (h > half)
                half = h;
        }
        // The corner of a cube lies at about 1.732 times its half side, so 1.8 times the largest
        // half extent encloses the whole box: a half of 10 gives a radius of 18 against a corner
        // at 17.3.
        hv->radius = 1.8f * half;
        hv->radiusSq = hv->radius * hv->radius;
    }
    return hv;
}

}  // namespace v3dmodel

V3DHITVOLUMES* V3D_LoadHitVolumes(VFFILE* file, V3DMODEL* model) {
    return ParseRestOfFile<V3DHITVOLUMES>(file, model, ParseHitVolumes);
}

V3DHITVOLUMES* V3D_LoadHitVolumesFile(VFDIR* dir, const char* path, V3DMODEL* model) {
    VFFILE* file = path ? VF_Open(dir, path, "rb") : nullptr;
    if (!file)
        return nullptr;
    V3DHITVOLUMES* hv = V3D_LoadHitVolumes(file, model);
    VF_Close(file);
    return hv;
}

void V3D_FreeHitVolumes(V3DHITVOLUMES* volumes) {
    if (!volumes)
        return;
    V3D_Free(volumes->shapes);
    V3D_Free(volumes->bones);
    V3D_Free(volumes);
}

namespace {

// Inside counts as a hit; otherwise the ray must point towards the centre and pass within the radius.
bool SphereHit(const float* d, const float* direction, float radiusSq) {
    // With a unit direction, dd - along * along is the squared distance from the centre to the
    // ray's line. For d (3, 0, 4) and direction (0, 0, 1) it is 25 - 16 = 9, so a squared radius
    // of 10 is hit and one of 8 is not.
    const float dd = Dot(d, d);
    const float along = Dot(d, direction);
    return !(dd >= radiusSq && (along < 0.0f || radiusSq < dd - along * along));
}

void Normalise(float* v) {
    const float length = std::sqrt(Dot(v, v));
    if (length > 0.0f)
        for (int i = 0; i < 3; ++i)
            v[i] /= length;
}

}  // namespace

// Tests one sphere around the whole figure first and then the shapes of each bone, keeping the one
// whose centre is nearest to the origin. It reads the stored world and inverse world matrices, so
// these must be updated beforehand.
int V3D_RayHitVolumes(V3DHITVOLUMES* volumes, float maxDistance, const float* origin, const float* direction,
                      float* distance, V3DNODE** node, float* normal, int scaled) {
    if (!volumes || !origin || !direction)
        return 0;
    float k = 1.0f;
    if (volumes->rootNode) {
        const float* inv = volumes->rootNode->inverseWorldMatrix.m;
        float o[3], d[3];
        TransformPoint(inv, origin, o);
        TransformDir(inv, direction, d);
        // The inverse world matrix of a scaled root changes the length of the direction, which
        // would spoil the distance formula in SphereHit.
        if (scaled)
            Normalise(d);
        const float toCentre[3] = {volumes->centre[0] - o[0], volumes->centre[1] - o[1], volumes->centre[2] - o[2]};
        if (!SphereHit(toCentre, d, volumes->radiusSq))
            return 0;
        if (scaled) {
            const float* w = volumes->rootNode->worldMatrix.m;
            // The length of the first row serves as the scale of the whole figure, which fits a
            // uniform scale. At exactly 1 the later normalising is switched off as needless.
            k = std::sqrt(w[0] * w[0] + w[1] * w[1] + w[2] * w[2]);
            if (k == 1.0f)
                scaled = 0;
        }
    }
    float bestSq = maxDistance * maxDistance;
    const V3DHITSHAPE* bestShape = nullptr;
    V3DNODE* bestNode = nullptr;
    for (int b = 0; b < volumes->boneCount; ++b) {
        const V3DHITBONE& bone = volumes->bones[b];
        if (!bone.node)
            continue;
        const float* world = bone.node->worldMatrix.m;
        for (int s = bone.firstShape; s < bone.firstShape + bone.shapeCount; ++s) {
            const V3DHITSHAPE& shape = volumes->shapes[s];
            float c[3];
            TransformPoint(world, shape.centre, c);
            float offset[3] = {c[0] - origin[0], c[1] - origin[1], c[2] - origin[2]};
            const float radiusSq = shape.radiusSq * k * k;
            bool hit;
            if (shape.stretch == 1.0f) {
                hit = SphereHit(offset, direction, radiusSq);
            } else {
                float axis[3];
                TransformDir(world, shape.axis, axis);
                if (scaled)
                    Normalise(axis);
                // The frame whose third row is the axis; that row scaled by the stretch squashes the sphere.
                const V3DVECTOR3 from{axis[0], axis[1], axis[2]}, to{0.0f, 0.0f, 1.0f};
                V3DMATRIX frame;
                V3D_MatRotateVecToVec(&from, &to, &frame);
                for (int i = 8; i < 11; ++i)
                    frame.m[i] *= shape.stretch;
                float o2[3], d2[3];
                TransformDir(frame.m, offset, o2);
                TransformDir(frame.m, direction, d2);
                hit = SphereHit(o2, d2, radiusSq);
            }
            // Nearest to the ray's own origin: a ray that does not start at the camera (a segment query, a world
            // ray) must keep the shape nearest along it, not the one nearest the coordinate origin.
            const float distSq = Dot(offset, offset);
            // The limit applies to the distance of the centre, not of the surface. On equal
            // distances the later shape wins.
            if (hit && distSq <= bestSq) {
                bestSq = distSq;
                bestShape = &shape;
                bestNode = bone.node;
            }
        }
    }
    if (!bestShape)
        return 0;
    if (node)
        *node = bestNode;
    if (distance) {
        // An estimate from the centre distance less the scaled radius, not the exact entry point:
        // a centre at 10 with radius 2 and scale 1.5 gives 7. An origin inside the sphere gives 0.
        const float d = std::sqrt(bestSq) - bestShape->radius * k;
        *distance = d > 0.0f ? d : 0.0f;
    }
    if (normal) {
        // The normal is simply the reversed ray direction and does not follow the surface of the
        // shape.
        float n[3] = {-direction[0], -direction[1], -direction[2]};
        Normalise(n);
        std::memcpy(normal, n, 12);
    }
    return 1;
}
