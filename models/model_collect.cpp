// Triangle collection from a posed model or an instance: the visible triangles that may lie in a box, and every
// triangle of the clipper nodes, as records from the caller's pool pushed in front of two lists.
#include <cstring>

#include "core/alloc.h"
#include "core/list.h"
#include "models/model_local.h"
#include "models/model_queries.h"
#include "models/v3d_instance.h"

using namespace v3dmodel;

namespace {

// Walks a model's nodes and gathers their triangles as records from the caller's pool. Collect
// filters the nodes, then sends clipper nodes to CollectClipper and the rest to CollectTrees for
// an instance or CollectEach for a plain model. World matrices must be current before the walk:
// the instance entry point restores them first, while the model one uses what the nodes already
// hold. Records pushed here go in front of what the list held, so they read back in reverse order.
bool Overlaps(const float* a, const float* b) {
    for (int i = 0; i < 3; ++i)
        if (a[i] > b[3 + i] || b[i] > a[3 + i])
            return false;  // touching counts as overlap
    return true;
}

// Any k other than 0 or 1 gives corner2, so callers keep k within 0 to 2.
float* Corner(V3DCOLLECTEDTRI* record, int k) {
    return k == 0 ? record->corner0 : k == 1 ? record->corner1 : record->corner2;
}

// The old head becomes the record's next, so *head must be null or a valid list on entry.
void Push(V3DCOLLECTEDTRI* record, V3DCOLLECTEDTRI** head, int32_t tag, void* user) {
    record->tag = tag;
    record->user = user;
    record->next = *head;
    *head = record;
}

// Bit 0 is always set, so this tag is never 0; a two-sided part with no collectFlags gives 0x11.
// Clipper records carry a countdown in the tag instead.
int32_t TriangleFlags(const V3DMODEL* model, const V3DMESHPART& part) {
    const bool twoSided = part.material && (part.material->flags & V3D_MAT_TWOSIDED);
    return int32_t(1u | (twoSided ? 0x10u : 0u) | model->collectFlags);
}

// The box's eight corners through the node's inverse world matrix, bounded per axis.
void BoxToNodeSpace(const V3DNODE* node, const float* box, float* out) {
    EmptyBox(out);
    for (int c = 0; c < 8; ++c) {
        // Boxes are min x, y, z, then max x, y, z. Bits of c pick the side per axis: c = 5 takes
        // box[3], box[1], box[5]. All eight corners are needed, since a rotation can make any of
        // them the outermost.
        const float p[3] = {box[(c & 1) ? 3 : 0], box[(c & 2) ? 4 : 1], box[(c & 4) ? 5 : 2]};
        float q[3];
        TransformPoint(node->inverseWorldMatrix.m, p, q);
        GrowBox(out, q);
    }
}

// Every triangle of every part of a clipper node, a part at a time and only whole: its records are taken from the
// pool first (given back when the pool runs dry), then filled in index order and pushed, the last one (tag 0)
// carrying the bounds of the part.
void CollectClipper(V3DNODE* node, V3DPOOL* pool, V3DCOLLECTEDTRI** head, void* user) {
    for (int p = 0; p < node->partCount; ++p) {
        const V3DMESHPART& part = node->parts[p];
        if (part.triangleCount <= 0 || !part.vertices || !part.indices)
            continue;
        V3DCOLLECTEDTRI* taken = nullptr;
        int count = 0;
        for (; count < part.triangleCount; ++count) {
            auto* record = static_cast<V3DCOLLECTEDTRI*>(V3D_PoolAlloc(pool));
            if (!record)
                break;
            record->next = taken;
            taken = record;
        }
        // A part that does not fit whole returns its records, so a list never holds a broken
        // countdown. The loop then goes on, as a smaller part may still fit: with 10 records left,
        // 12 triangles are skipped but 8 can be taken.
        if (count < part.triangleCount) {
            while (taken) {
                V3DCOLLECTEDTRI* next = taken->next;
                V3D_PoolFree(pool, taken);
                taken = next;
            }
            continue;
        }
        float bounds[6];
        EmptyBox(bounds);
        for (int t = 0; t < part.triangleCount; ++t) {
            V3DCOLLECTEDTRI* record = taken;
            // The chain must move on before Push, which overwrites record->next.
            taken = taken->next;
            for (int k = 0; k < 3; ++k) {
                TransformPoint(node->worldMatrix.m, part.vertices[part.indices[3 * t + k]].position, Corner(record, k));
                GrowBox(bounds, Corner(record, k));
            }
            // Three triangles get tags 2, 1, 0. As each is pushed in front, the list reads 0, 1,
            // 2, so a reader meets the part's bounds first and knows the part is complete when the
            // next tag is 0 or the list ends. The box fields of the other records are not written
            // here.
            const int32_t left = part.triangleCount - 1 - t;
            if (left == 0) {
                std::memcpy(record->boxMin, bounds, 12);
                std::memcpy(record->boxMax, bounds + 3, 12);
            }
            Push(record, head, left, user);
        }
    }
}

void CollectTrees(V3DMODEL* model, V3DNODE* node, const float* nodeBox, V3DPOOL* pool, V3DCOLLECTEDTRI** head,
                  void* user) {
    // Trees are built on first use, and part 0 stands for the whole node: if it still has no tree
    // after the build, the node is skipped. Reading parts[0] relies on Collect having turned away
    // nodes without parts.
    if (!node->parts[0].collisionTree && (!V3D_BuildCollTrees(node) || !node->parts[0].collisionTree))
        return;
    for (int p = 0; p < node->partCount; ++p) {
        const V3DMESHPART& part = node->parts[p];
        if (!part.collisionTree)
            continue;
        float treeBox[6];
        std::memcpy(treeBox, part.collisionTree->boxMin, 12);
        std::memcpy(treeBox + 3, part.collisionTree->boxMax, 12);
        V3D_CollectCollTree(treeBox, part.collisionTree->nodes, nodeBox, TriangleFlags(model, part), part.vertices,
                            node, pool, head, user);
    }
}

void CollectEach(V3DMODEL* model, V3DNODE* node, const float* box, const float* nodeBox, V3DPOOL* pool,
                 V3DCOLLECTEDTRI** head, void* user) {
    for (int p = 0; p < node->partCount; ++p) {
        const V3DMESHPART& part = node->parts[p];
        for (int t = 0; part.vertices && part.indices && t < part.triangleCount; ++t) {
            float local[6], placed[6], corners[3][3];
            EmptyBox(local);
            EmptyBox(placed);
            for (int k = 0; k < 3; ++k) {
                const float* position = part.vertices[part.indices[3 * t + k]].position;
                GrowBox(local, position);
                TransformPoint(node->worldMatrix.m, position, corners[k]);
                GrowBox(placed, corners[k]);
            }
            // Both tests are needed to keep the result tight. Under rotation nodeBox grows beyond
            // the real box (a unit square turned 45 degrees spans about 1.41), and the world-space
            // test removes some of what that lets in. A triangle that passes may still miss the
            // box, because only bounds are compared.
            if (!Overlaps(local, nodeBox) || !Overlaps(placed, box))
                continue;
            auto* record = static_cast<V3DCOLLECTEDTRI*>(V3D_PoolAlloc(pool));
            // With the pool empty the triangle is dropped, while those already pushed stay in the
            // list.
            if (!record)
                continue;
            for (int k = 0; k < 3; ++k)
                std::memcpy(Corner(record, k), corners[k], 12);
            Push(record, head, TriangleFlags(model, part), user);
        }
    }
}

void Collect(V3DMODEL* model, bool instanceForm, V3DPOOL* pool, V3DCOLLECTEDTRI** head, const float* box,
             V3DCOLLECTEDTRI** clipperHead, void* user) {
    if (!model->nodes)
        return;
    for (V3DLISTNODE* e = model->nodes->head; e; e = e->next) {
        auto* node = static_cast<V3DNODE*>(e->data);
        const bool clipper = (node->flags & NODE_CLIPPER) != 0;
        if (instanceForm && node->vertexCount == 0)
            continue;
        // The hide mask does not apply to clipper nodes, but a skinned node is skipped even when
        // it is a clipper.
        if (((node->flags & g_nodeHideMask) && !clipper) || (node->flags & NODE_SKINNED))
            continue;
        if (node->partCount <= 0 || !node->parts)
            continue;
        if (node->flags & NODE_SPHERECULL) {
            float centre[3];
            TransformPoint(node->worldMatrix.m, node->sphereCentre, centre);
            bool outside = false;
            // The sphere is tested as a box, axis by axis: centre 10 with radius 2 is outside a
            // box ending at 7.9 but kept for one ending at 8. Clipper nodes with this flag are
            // culled here as well.
            for (int a = 0; a < 3; ++a)
                outside =
                    outside || centre[a] - node->sphereRadius > box[3 + a] || box[a] > centre[a] + node->sphereRadius;
            if (outside)
                continue;
        }
        // Clipper triangles are not tested against the box one by one and do not enter the
        // ordinary list; without a clipperHead they are left out.
        if (clipper) {
            if (clipperHead)
                CollectClipper(node, pool, clipperHead, user);
            continue;
        }
        float nodeBox[6];
        BoxToNodeSpace(node, box, nodeBox);
        if (instanceForm)
            CollectTrees(model, node, nodeBox, pool, head, user);
        else
            CollectEach(model, node, box, nodeBox, pool, head, user);
    }
}

}  // namespace

void V3D_CollectInstanceTriangles(V3DINSTANCE* instance, const double* origin, V3DPOOL* pool, V3DCOLLECTEDTRI** head,
                                  const float* box, V3DCOLLECTEDTRI** clipperHead, void* user) {
    if (!instance || !head || !box)
        return;
    // This must run before Collect, which reads the nodes' world and inverse world matrices.
    V3D_RestoreInstanceTransforms(instance, origin);
    Collect(instance->model, true, pool, head, box, clipperHead, user);
}

// A null clipperHead is accepted, but without a model, head or box nothing is collected and the
// lists stay as they were.
void V3D_CollectModelTriangles(V3DMODEL* model, V3DPOOL* pool, V3DCOLLECTEDTRI** head, const float* box,
                               V3DCOLLECTEDTRI** clipperHead, void* user) {
    if (!model || !head || !box)
        return;
    Collect(model, false, pool, head, box, clipperHead, user);
}
