// Triangle trees over one surface's triangles: boxes split at half, a quarter and three quarters of an axis until
// fewer than 10 triangles remain.
#include <algorithm>
#include <utility>
#include <vector>

#include "scene/interior/v3d_level.h"

namespace {

// A node of 9 triangles is always a leaf, and one of 10 is tried for a split first. A leaf can
// still hold 10 or more when no split separates its triangles.
constexpr size_t kLeafBelow = 10;
constexpr float kSplits[3] = {0.5f, 0.25f, 0.75f};

// The start counts indices, not triangles, and the index found there counts from vertices, so both
// pointers must belong to the same surface.
const float* Corner(const V3DLEVELVERTEX* vertices, const uint32_t* indices, int32_t start, int k) {
    return vertices[indices[start + k]].position;
}

void Bound(const V3DLEVELVERTEX* vertices, const uint32_t* indices, const std::vector<int32_t>& tris, float box[6]) {
    // The box starts inverted so that the first corner replaces both ends; with no triangles it
    // stays inverted.
    for (int a = 0; a < 3; ++a) {
        box[a] = 1e38f;
        box[3 + a] = -1e38f;
    }
    for (int32_t t : tris) {
        for (int k = 0; k < 3; ++k) {
            const float* p = Corner(vertices, indices, t, k);
            for (int a = 0; a < 3; ++a) {
                box[a] = std::min(box[a], p[a]);
                box[3 + a] = std::max(box[3 + a], p[a]);
            }
        }
    }
}

// Divides the triangles at value on the axis by their smallest coordinate; true when both sides are non-empty.
bool Split(const V3DLEVELVERTEX* vertices, const uint32_t* indices, const std::vector<int32_t>& tris, int axis,
           float value, std::vector<int32_t>* a, std::vector<int32_t>* b) {
    a->clear();
    b->clear();
    for (int32_t t : tris) {
        float low = Corner(vertices, indices, t, 0)[axis];
        low = std::min(low, Corner(vertices, indices, t, 1)[axis]);
        low = std::min(low, Corner(vertices, indices, t, 2)[axis]);
        (low < value ? a : b)->push_back(t);
    }
    return !a->empty() && !b->empty();
}

}  // namespace

// The caller owns the result and releases it with V3D_TriTreeFree. Empty starts give a single leaf
// with count 0.
V3DTRITREE* V3D_TriTreeBuild(const V3DLEVELVERTEX* vertices, const uint32_t* indices, std::vector<int32_t> starts) {
    auto* tree = new V3DTRITREE;
    // Built with a work list rather than recursion: a surface may hold thousands of triangles in a chain of splits.
    struct Work {
        int32_t node;
        std::vector<int32_t> tris;
    };
    std::vector<Work> work;
    tree->nodes.push_back({});
    work.push_back({0, std::move(starts)});
    std::vector<int32_t> a, b;
    while (!work.empty()) {
        Work w = std::move(work.back());
        work.pop_back();
        float box[6];
        Bound(vertices, indices, w.tris, box);
        bool split = false;
        if (w.tris.size() >= kLeafBelow) {
            // All three axes are tried at one fraction before the next. On an axis from 0 to 8 the
            // values are 4, 2, then 6. Both sides must be non-empty, so every child is smaller
            // than its parent and the loop ends.
            for (float fraction : kSplits) {
                for (int axis = 0; axis < 3 && !split; ++axis) {
                    const float value = box[axis] + fraction * (box[3 + axis] - box[axis]);
                    split = Split(vertices, indices, w.tris, axis, value, &a, &b);
                }
                if (split)
                    break;
            }
        }
        V3DTRINODE node{};
        std::copy(box, box + 6, node.box);
        if (!split) {
            node.leaf = 1;
            node.first = int32_t(tree->starts.size());
            node.count = int32_t(w.tris.size());
            tree->starts.insert(tree->starts.end(), w.tris.begin(), w.tris.end());
        } else {
            // Children are adjacent: when the root splits, the size is 1, so they become nodes 1
            // and 2.
            node.child[0] = int32_t(tree->nodes.size());
            node.child[1] = node.child[0] + 1;
            tree->nodes.push_back({});
            tree->nodes.push_back({});
            work.push_back({node.child[1], std::move(b)});
            // Pushed last, child 0 is handled first, so its whole subtree's starts precede those
            // of child 1.
            work.push_back({node.child[0], std::move(a)});
            a = {};
            b = {};
        }
        // Stored by index because the push_back calls above may move the nodes.
        tree->nodes[size_t(w.node)] = node;
    }
    return tree;
}

void V3D_TriTreeFree(V3DTRITREE* tree) {
    delete tree;
}
