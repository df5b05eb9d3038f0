// The paged LOD quadtree: splitting near the eye, collapsing with an optional grace period, refreshing invalidated
// nodes, and sorting the cut into near, mid and far lists.
#include <cmath>
#include <cstring>

#include "core/alloc.h"
#include "environment/v3d_lodtree.h"
#include "platform/os/time_source.h"
#include "render/v3d_2d.h"
#include "render/v3d_buffers.h"
#include "render/v3d_camera.h"
#include "render/v3d_device.h"

namespace {

// Refines a quadtree of square cells around an eye point and lists the nodes to show. A walk from
// the root splits nodes that are close for their size, collapses the others and marks each node
// where it stops as part of the cut. The view box and frustum must be set before collecting, which
// is done either by V3D_LodTreeUpdate followed by V3D_LodTreeCollectVisible, or in one walk by
// V3D_LodTreeUpdateAndCollect. Nodes come from one pool shared by the trees, so
// V3D_LodTreeSystemInit has to run before a tree is created. The map drawing reads the lists left
// by the last collection.
V3DPOOL* g_nodes = nullptr;
// Shared by the trees: made at the first map draw, dropped by V3D_LodTreeDestroy, and made again
// by the next draw that finds it null.
V3DVERTEXBUFFER* g_mapBuffer = nullptr;
int g_mapDecl = -1;
// A node outline takes 8 vertices, so 1024 outlines fill the buffer. With 1023 of them, 8184
// vertices are used and the 6 of the heading arrow still fit.
constexpr int kMapVertices = 8192;

// The field order must match MapDeclaration: four position floats, then one packed colour.
struct MapVertex {
    float x, y, z, rhw;
    uint32_t colour;
};

// Pre-transformed position and a packed colour; an identical declaration already registered is reused.
int MapDeclaration() {
    // The cached index counts only while the registry still knows it; otherwise the declaration is
    // looked up or registered again.
    if (g_mapDecl >= 0 && V3D_VertexDecl_Get(g_mapDecl))
        return g_mapDecl;
    V3DVERTEXDECL* decl = V3D_VertexDecl_New();
    if (!decl)
        return -1;
    V3D_VertexDecl_AddElement(0, gfx::DECLTYPE_FLOAT4, gfx::DECLUSAGE_POSITIONT, 0, decl);
    V3D_VertexDecl_AddElement(0, gfx::DECLTYPE_D3DCOLOR, gfx::DECLUSAGE_COLOR, 0, decl);
    g_mapDecl = V3D_VertexDecl_Find(decl);
    // A match makes the declaration just built redundant, so it is freed; without one, it is the
    // declaration that gets registered.
    if (g_mapDecl >= 0)
        V3D_VertexDecl_Free(decl);
    else
        g_mapDecl = V3D_VertexDecl_Create(decl);
    return g_mapDecl;
}
constexpr float kLargestFloat = 3.4028235e38f;
constexpr int32_t kAlive = V3D_LOD_ROOT | V3D_LOD_NODE | V3D_LOD_CUT | V3D_LOD_LEAF;

// Front-to-back child order, by 2 * (dy < 0) + (dx < 0).
constexpr int kChildOrder[4][4] = {{0, 2, 1, 3}, {1, 3, 0, 2}, {2, 0, 3, 1}, {3, 1, 2, 0}};

// Half the side of a level 1 node. V3D_LodTreeCreate refuses cells smaller than 2, so this is at
// least 1 and can be divided by.
int HalfCell(const V3DLODTREE* tree) {
    return tree->cellSize / 2;
}

// The minimum level the margin asks for, saturated (a huge or non-finite margin gives the largest level).
int LevelForMargin(double margin, int minLevel, int halfCell) {
    // The negated comparison also catches NaN, which keeps minLevel. With minLevel 1 and halfCell
    // 16, a margin of 100 exceeds 16 and gives 100 / 16 = 6 after truncation.
    if (!(margin > double(minLevel) * halfCell))
        return minLevel;
    double level = margin / halfCell;
    return level >= 2147483647.0 ? 2147483647 : int(level);
}

// Takes a zeroed node from the pool and links it to its parent before the create callback runs, so
// the callback can read parent and level. The corners are still zero at that point; Split fills
// them in once all four children exist. Returns null when the pool is absent or gives nothing.
V3DLODNODE* NewNode(V3DLODTREE* tree, V3DLODNODE* parent, int index) {
    auto* node = g_nodes ? static_cast<V3DLODNODE*>(V3D_PoolAlloc(g_nodes)) : nullptr;
    if (!node)
        return nullptr;
    memset(node, 0, sizeof *node);
    // An inverted range, so that the first height given to V3D_LodNodeWidenHeights becomes both
    // maximum and minimum.
    node->maxHeight = -kLargestFloat;
    node->minHeight = kLargestFloat;
    node->flags = index | V3D_LOD_NODE;
    if (parent) {
        parent->children[index] = node;
        node->parent = parent;
        parent->flags &= ~V3D_LOD_LEAF;
        node->flags |= V3D_LOD_LEAF;
        node->level = parent->level >> 1;
    }
    node->userData = tree->create ? tree->create(tree, node) : nullptr;
    return node;
}

// The callback runs first, while the node is still linked and its data readable. Children are not
// looked at, so the caller must have released them before. The slot to clear in the parent comes
// from the child index kept in the flags.
void DestroyNode(V3DLODTREE* tree, V3DLODNODE* node) {
    if (tree->destroy)
        tree->destroy(tree, node);
    if (node->parent)
        node->parent->children[node->flags & V3D_LOD_CHILD_MASK] = nullptr;
    V3D_PoolFree(g_nodes, node);
}

bool HasChildren(const V3DLODNODE* node) {
    return node->children[0] || node->children[1] || node->children[2] || node->children[3];
}

// Frees bottom-up, so a node's children are gone before its own destroy callback runs. The root is
// spared, as it lives as long as its tree.
void FreeSubtree(V3DLODTREE* tree, V3DLODNODE* node) {
    if (!(node->flags & V3D_LOD_LEAF) && HasChildren(node))
        for (V3DLODNODE* child : node->children)
            if (child)
                FreeSubtree(tree, child);
    node->flags &= ~(V3D_LOD_VISITED | V3D_LOD_LEAF);
    if (node != tree->root)
        DestroyNode(tree, node);
}

// Gives the node four children or none. Children that outlived a collapse through the grace period
// are reused without a new allocation, and clearing the grace mark means a later collapse starts a
// full new period.
void Split(V3DLODTREE* tree, V3DLODNODE* node) {
    node->flags &= ~V3D_LOD_GRACE;
    if (HasChildren(node)) {
        if (node->flags & V3D_LOD_LEAF) {
            node->flags &= ~V3D_LOD_LEAF;
            for (V3DLODNODE* child : node->children)
                if (child)
                    child->flags |= V3D_LOD_LEAF;
        }
        return;
    }
    if (!(node->flags & kAlive))
        return;
    for (int i = 0; i < 4; ++i)
        NewNode(tree, node, i);
    V3DLODNODE** c = node->children;
    if (c[0] && c[1] && c[2] && c[3]) {
        // Half the node's side: with cellSize 32 and level 4 the side is 128 and h is 64. For a
        // node at (0, 0), child 1 then spans x 64 to 128 and y 0 to 64. Bit 0 of the child index
        // picks the upper half in x, bit 1 the upper half in y.
        int h = (tree->cellSize * node->level) >> 1;
        const int32_t rects[4][4] = {{node->x0, node->y0, node->x0 + h, node->y0 + h},
                                     {node->x0 + h, node->y0, node->x1, node->y0 + h},
                                     {node->x0, node->y0 + h, node->x0 + h, node->y1},
                                     {node->x0 + h, node->y0 + h, node->x1, node->y1}};
        for (int i = 0; i < 4; ++i) {
            c[i]->x0 = rects[i][0];
            c[i]->y0 = rects[i][1];
            c[i]->x1 = rects[i][2];
            c[i]->y1 = rects[i][3];
        }
        return;
    }
    // A partial set is given back, because the walk would leave holes where children are lacking.
    // With the slots empty again, the next walk that comes here tries the split anew.
    for (V3DLODNODE* child : node->children)
        if (child)
            DestroyNode(tree, child);
    c[0] = c[1] = c[2] = c[3] = nullptr;
}

// Frees what lies below the node but keeps the node and its data. When V3D_LOD_KEEP_CHILDREN is
// set, the first call only stamps the time, and later calls do nothing until V3D_LOD_KEEP_SECONDS
// have passed since that stamp. A Split in between cancels the countdown.
void Collapse(V3DLODTREE* tree, V3DLODNODE* node) {
    if (!HasChildren(node))
        return;
    if (node->flags & V3D_LOD_KEEP_CHILDREN) {
        if (!(node->flags & V3D_LOD_GRACE)) {
            node->flags |= V3D_LOD_GRACE;
            node->graceStamp = tree->now;
            return;
        }
        if (tree->now - node->graceStamp < V3D_LOD_KEEP_SECONDS)
            return;
        node->flags &= ~V3D_LOD_GRACE;
    }
    for (V3DLODNODE* child : node->children)
        if (child)
            FreeSubtree(tree, child);
}

// Eye offsets of the node centre: dx, dy, dz and half its size.
struct Offsets {
    float dx, dy, dz, half;
};

// The eye is subtracted in double before narrowing to float, so nodes far from the world origin
// keep their precision. With x0 = 100, eye x = 130 and half = 64, dx is 34: the centre lies 34
// units beyond the eye.
Offsets OffsetsOf(const V3DLODTREE* tree, const V3DLODNODE* node, const double eye[3]) {
    float half = float(node->level * HalfCell(tree));
    return {float(node->x0 - eye[0] + half), float(node->y0 - eye[1] + half), float(node->centreHeight - eye[2]), half};
}

// The view box (grown by the margin) and the frustum planes; sets the visibility bits 0x4 or 0x8.
bool InView(const V3DLODTREE* tree, V3DLODNODE* node, const double eye[3]) {
    const int32_t* box = tree->viewBox;
    double m = tree->margin;
    // Only x and y are compared; height is left to the planes. Entries 0 to 2 of the box are the
    // low corner, 3 to 5 the high one. This exit leaves the visibility bits alone, so callers zero
    // them beforehand.
    if (box[0] > node->x1 + m || box[1] > node->y1 + m || node->x0 - m > box[3] || node->y0 - m > box[4])
        return false;
    float h = float(node->level * HalfCell(tree));
    float s = float(h + 2 * m);
    float v = float((node->maxHeight - node->minHeight) / 2 + m);
    float qx = float(node->x0 + h - eye[0]), qy = float(node->y0 + h - eye[1]), qz = float(node->centreHeight - eye[2]);
    for (int i = 0; i < tree->planeCount; ++i) {
        const float* p = tree->planes[i];
        // t is how far the centre lies inside the plane, e how far the grown box reaches along its
        // normal. With e = 6, t = -10 gives -4 and the node is outside; t = -4 gives 2 and -10, so
        // the plane cuts it. The offsets are relative to the eye, so the plane distances must be
        // too.
        float t = p[2] - (p[3] * qx + p[4] * qy + p[5] * qz);
        float e = p[0] * s + p[1] * v;
        if (t + e < 0) {
            node->visibility = 0;
            return false;
        }
        // The first plane that cuts the box settles the result and later planes are not tried, so
        // the answer leans towards visible.
        if (t - e < 0) {
            node->visibility |= V3D_LOD_CROSSING;
            return true;
        }
    }
    // Also reached when no frustum was set: planeCount is then 0 and the view box alone decides.
    node->visibility |= V3D_LOD_INSIDE;
    return true;
}

// Files a node that passed the view tests; 0x1 or 0x2 for the near or mid list, 0 otherwise.
int Classify(V3DLODTREE* tree, V3DLODNODE* node, const double eye[3], double nearSquared, double farSquared) {
    Offsets o = OffsetsOf(tree, node, eye);
    // The key is the squared distance to the centre less the squared half diagonal, which favours
    // large nodes. With half = 64 the deduction is about 8192, so a centre 100 units away gets
    // 10000 - 8192 = 1808. It is negative when the eye is closer than the half diagonal.
    float diagonal = o.half * 1.4142135f;
    float key = o.dx * o.dx + o.dy * o.dy + o.dz * o.dz - diagonal * diagonal;
    node->distanceKey = key;
    if (key < nearSquared) {
        if (tree->nearCount < tree->capacity) {
            tree->nearList[tree->nearCount++] = node;
            return V3D_LOD_NEAR;
        }
        // A near node that finds its list full is dropped, not moved to the mid list.
        return 0;
    }
    // Unlike the near list, a full mid list passes its nodes on to the far list.
    if (tree->midCount < tree->capacity && key < farSquared) {
        tree->midList[tree->midCount++] = node;
        return V3D_LOD_MID;
    }
    if (tree->farCount < tree->capacity)
        tree->farList[tree->farCount++] = node;
    return 0;
}

// The refinement walk; with collect set, each node where it stops is classified at once.
void RefineWalk(V3DLODTREE* tree, V3DLODNODE* node, const double eye[3], bool collect, double nearSquared,
                double farSquared) {
    while (node) {
        // The mark is taken off each node on the way down and set again only where the walk stops,
        // so a node that has since been split leaves the cut.
        node->flags &= ~V3D_LOD_CUT;
        if (!(node->flags & kAlive))
            return;
        const double* r = tree->pendingRect;
        // Refreshes a visited node that touches the invalidated rectangle, edges included: its
        // data is destroyed and created again, and clearing the visited flag makes the visit
        // callback below run once more.
        if (tree->pending && (node->flags & V3D_LOD_VISITED) && r[2] >= node->x0 && r[0] <= node->x1 &&
            r[3] >= node->y0 && r[1] <= node->y1) {
            node->flags &= ~V3D_LOD_VISITED;
            if (tree->destroy)
                tree->destroy(tree, node);
            node->userData = tree->create ? tree->create(tree, node) : nullptr;
        }
        // Comes before the distance test, so heights that the callback sets through
        // V3D_LodNodeWidenHeights already count in this walk's decision.
        if (!(node->flags & V3D_LOD_VISITED) && tree->visit) {
            tree->visit(tree, node);
            node->flags |= V3D_LOD_VISITED;
        }
        bool stop = tree->minLevel >= node->level;
        if (!stop) {
            Offsets o = OffsetsOf(tree, node, eye);
            // The node splits when the eye is closer than lodFactor times its half size. With
            // factor 2 and half 64 the radius is 128: at distance 100 the ratio is 0.61 and it
            // splits, at 150 it is 1.37 and it collapses. A factor of 0 yields infinity or NaN, so
            // nothing splits.
            float radius = tree->lodFactor * o.half;
            if ((o.dx * o.dx + o.dy * o.dy + o.dz * o.dz) / (radius * radius) < 1) {
                Split(tree, node);
                const int* order = kChildOrder[2 * (o.dy < 0) + (o.dx < 0)];
                V3DLODNODE* children[4] = {node->children[order[0]], node->children[order[1]], node->children[order[2]],
                                           node->children[order[3]]};
                for (int i = 0; i < 3; ++i)
                    if (children[i])
                        RefineWalk(tree, children[i], eye, collect, nearSquared, farSquared);
                // The last child is handled by the loop instead of a call, which saves a level of
                // recursion.
                node = children[3];
                continue;
            }
            Collapse(tree, node);
        }
        node->flags |= V3D_LOD_CUT;
        if (collect) {
            // InView only adds bits, so old ones must go first. Classify's result is not stored on
            // this path: visibility then holds just the frustum outcome, whereas
            // V3D_LodTreeCollect adds the near or mid bit.
            node->visibility = 0;
            if (InView(tree, node, eye))
                Classify(tree, node, eye, nearSquared, farSquared);
        }
        return;
    }
}

// Only the counts are reset; the old pointers stay in the arrays, out of reach of the accessors,
// which check the index against the count.
void ClearCounts(V3DLODTREE* tree) {
    tree->nearCount = tree->midCount = tree->farCount = 0;
}

}  // namespace

// Whole seconds, which is therefore the resolution of the grace period. A file time of
// 116444736000000000 gives 0.
int64_t V3D_LodTreeTime() {
    // File time (100 ns since 1601) to seconds since 1970.
    return int64_t(os::UtcFileTime() / 10000000u) - 11644473600;
}

// Calling it again keeps the existing pool but forgets the map declaration, so the next map draw
// looks it up anew.
void V3D_LodTreeSystemInit() {
    if (!g_nodes)
        g_nodes = V3D_PoolCreate(nullptr, 4096, sizeof(V3DLODNODE));
    g_mapDecl = -1;
}

// Trees must be destroyed before this, since their nodes live in the pool and are returned to it
// one by one.
void V3D_LodTreeSystemShutdown() {
    V3D_PoolDestroy(g_nodes);
    g_nodes = nullptr;
}

// Builds a tree whose root spans 0 to cellSize * rootLevel in x and y: cell 32 and level 256 give
// 8192. Each split halves the level with a shift, so a power of two divides evenly down to 1. The
// capacity applies to each of the three lists separately.
V3DLODTREE* V3D_LodTreeCreate(int capacity, int minLevel, double margin, int cellSize, int rootLevel) {
    if (cellSize < 2 || capacity < 0)
        return nullptr;
    auto* tree = static_cast<V3DLODTREE*>(V3D_Malloc(sizeof(V3DLODTREE)));
    if (!tree)
        return nullptr;
    memset(tree, 0, sizeof *tree);
    tree->cellSize = cellSize;
    tree->margin = margin;
    tree->minLevel = LevelForMargin(margin, minLevel, cellSize / 2);
    tree->lodFactor = 1.0f;
    tree->capacity = capacity;
    // A capacity of 0 still asks for one slot, so that a null list can only mean a failed
    // allocation.
    size_t bytes = sizeof(V3DLODNODE*) * size_t(capacity > 0 ? capacity : 1);
    tree->nearList = static_cast<V3DLODNODE**>(V3D_Malloc(bytes));
    tree->midList = static_cast<V3DLODNODE**>(V3D_Malloc(bytes));
    tree->farList = static_cast<V3DLODNODE**>(V3D_Malloc(bytes));
    V3DLODNODE* root = tree->nearList && tree->midList && tree->farList ? NewNode(tree, nullptr, 0) : nullptr;
    if (!root) {
        V3D_Free(tree->nearList);
        V3D_Free(tree->midList);
        V3D_Free(tree->farList);
        V3D_Free(tree);
        return nullptr;
    }
    // Replaces the flags that NewNode set. No create callback is registered yet at this point, so
    // the root starts without user data.
    root->flags = V3D_LOD_ROOT;
    root->level = rootLevel;
    root->x1 = root->y1 = cellSize * rootLevel;
    root->distanceKey = 0;
    tree->root = root;
    tree->mapZoom = 262144;
    return tree;
}

// Frees at once, without regard to the grace period, and leaves the root with its data in place.
void V3D_LodTreeCollapseRoot(V3DLODTREE* tree) {
    if (tree && tree->root)
        for (V3DLODNODE* child : tree->root->children)
            if (child)
                FreeSubtree(tree, child);
}

void V3D_LodTreeDestroy(V3DLODTREE* tree) {
    if (!tree)
        return;
    V3D_LodTreeCollapseRoot(tree);
    // The root goes with the tree (a collapse never frees it); its owner frees its data too.
    if (tree->root)
        DestroyNode(tree, tree->root);
    V3D_Free(tree->nearList);
    V3D_Free(tree->midList);
    V3D_Free(tree->farList);
    V3D_Free(tree);
    V3D_DestroyVertexBuffer(g_mapBuffer);
    g_mapBuffer = nullptr;
}

// Applies to nodes created or refreshed from now on; existing nodes keep the data they have.
void V3D_LodTreeSetCreateCallback(V3DLODTREE* tree, V3DLODCREATEFN fn) {
    if (tree)
        tree->create = fn;
}
void V3D_LodTreeSetDestroyCallback(V3DLODTREE* tree, V3DLODNODEFN fn) {
    if (tree)
        tree->destroy = fn;
}
void V3D_LodTreeSetVisitCallback(V3DLODTREE* tree, V3DLODNODEFN fn) {
    if (tree)
        tree->visit = fn;
}
void V3D_LodTreeSetRootLevel(V3DLODTREE* tree, int level) {
    if (tree && tree->root)
        tree->root->level = level;
}
int V3D_LodTreeGetRootLevel(const V3DLODTREE* tree) {
    return tree && tree->root ? tree->root->level : 0;
}
V3DLODNODE* V3D_LodTreeGetRoot(const V3DLODTREE* tree) {
    return tree ? tree->root : nullptr;
}
void V3D_LodTreeSetUserData(V3DLODTREE* tree, void* data) {
    if (tree)
        tree->userData = data;
}
void* V3D_LodTreeGetUserData(const V3DLODTREE* tree) {
    return tree ? tree->userData : nullptr;
}
// A larger factor refines farther out, as the split radius grows in proportion: doubling it
// doubles the distance at which a node of a given size splits.
void V3D_LodTreeSetLodFactor(V3DLODTREE* tree, float factor) {
    if (tree)
        tree->lodFactor = factor;
}
float V3D_LodTreeGetLodFactor(const V3DLODTREE* tree) {
    return tree ? tree->lodFactor : 1.0f;
}
void V3D_LodTreeSetMapZoom(V3DLODTREE* tree, int zoom) {
    if (tree)
        tree->mapZoom = zoom;
}
int V3D_LodTreeGetMapZoom(const V3DLODTREE* tree) {
    return tree ? tree->mapZoom : 0;
}

// The present minLevel serves as the floor, so it can rise but not fall. With cellSize 32, a
// margin of 100 raises it from 1 to 6; a later margin of 20 is below 6 * 16 = 96 and leaves it at
// 6.
void V3D_LodTreeSetMargin(V3DLODTREE* tree, double margin) {
    if (!tree)
        return;
    tree->margin = margin;
    tree->minLevel = LevelForMargin(margin, tree->minLevel, HalfCell(tree));
}

void V3D_LodTreeSetViewBox(const double points[9][3], V3DLODTREE* tree) {
    if (!tree)
        return;
    double low[3], high[3];
    for (int k = 0; k < 3; ++k)
        low[k] = high[k] = points[0][k];
    for (int i = 1; i < 9; ++i)
        for (int k = 0; k < 3; ++k) {
            low[k] = std::fmin(low[k], points[i][k]);
            high[k] = std::fmax(high[k], points[i][k]);
        }
    // Converting a double outside the int range is undefined, so it is clamped first.
    auto clampInt = [](double v) { return v >= 2147483647.0 ? 2147483647 : v <= -2147483648.0 ? INT32_MIN : int(v); };
    for (int k = 0; k < 3; ++k) {
        tree->viewBox[k] = clampInt(low[k]);
        // One is added because the conversion cuts off the fraction: 10.2 becomes 11, so the box
        // still covers the point. INT32_MAX stays as it is, since adding one would overflow.
        tree->viewBox[3 + k] = clampInt(high[k]) == INT32_MAX ? INT32_MAX : clampInt(high[k]) + 1;
    }
}

// Stores the absolute normal parts in advance, so that InView gets a box's reach from two
// products. A normal of (0.6, -0.8, 0) gives 1.4 for the horizontal part and 0 for the vertical.
// Element 3 of each input plane is not read.
void V3D_LodTreeSetFrustum(const float planes[6][5], V3DLODTREE* tree) {
    if (!tree)
        return;
    for (int i = 0; i < 6; ++i) {
        float a = planes[i][0], b = planes[i][1], c = planes[i][2], d = planes[i][4];
        float* p = tree->planes[i];
        p[0] = std::fabs(a) + std::fabs(b);
        p[1] = std::fabs(c);
        p[2] = d;
        p[3] = a;
        p[4] = b;
        p[5] = c;
    }
    tree->planeCount = 6;
}

// The box takes in the camera position as well as the eight corners, so ground between the eye and
// the nearest corners is not cut away.
void V3D_LodTreeSetCameraView(V3DLODTREE* tree, const V3DCAMERA* camera) {
    if (!tree || !camera)
        return;
    double points[9][3];
    for (int k = 0; k < 3; ++k) {
        points[0][k] = camera->posD[k];
        for (int i = 0; i < 8; ++i)
            points[1 + i][k] = camera->cornersD[i][k];
    }
    V3D_LodTreeSetViewBox(points, tree);
    float planes[6][5];
    for (int i = 0; i < 6; ++i) {
        const V3DCAMPLANE& p = camera->planes[i];
        planes[i][0] = p.normal[0];
        planes[i][1] = p.normal[1];
        planes[i][2] = p.normal[2];
        planes[i][3] = 0;
        planes[i][4] = p.dist;
    }
    V3D_LodTreeSetFrustum(planes, tree);
}

// Only records the area; the nodes are refreshed by the next walk. Several calls merge into one
// bounding rectangle: radius 10 around (100, 100) and (200, 100) gives x 90 to 210, including the
// ground between them.
void V3D_LodTreeInvalidate(double radius, V3DLODTREE* tree, const double point[2]) {
    if (!tree)
        return;
    double square[4] = {point[0] - radius, point[1] - radius, point[0] + radius, point[1] + radius};
    double* r = tree->pendingRect;
    if (tree->pending) {
        r[0] = std::fmin(r[0], square[0]);
        r[1] = std::fmin(r[1], square[1]);
        r[2] = std::fmax(r[2], square[2]);
        r[3] = std::fmax(r[3], square[3]);
    } else {
        // The first square is copied, not merged, because a merge with the cleared rectangle would
        // stretch it to the origin.
        memcpy(r, square, sizeof square);
    }
    tree->pending = 1;
}

// Leaves the pending rectangle in force, so further calls on other nodes still honour it;
// V3D_LodTreeUpdate clears it after its walk.
void V3D_LodTreeRefine(V3DLODTREE* tree, V3DLODNODE* node, const double eye[3]) {
    if (!tree || !node)
        return;
    tree->now = V3D_LodTreeTime();
    RefineWalk(tree, node, eye, false, 0, 0);
}

void V3D_LodTreeUpdate(V3DLODTREE* tree, const double eye[3]) {
    if (!tree)
        return;
    V3D_LodTreeRefine(tree, tree->root, eye);
    if (tree->pending) {
        tree->pending = 0;
        memset(tree->pendingRect, 0, sizeof tree->pendingRect);
    }
}

// Goes through the whole subtree, children first, and files only cut nodes that have user data and
// pass the view test. It adds to the counts without resetting them, which
// V3D_LodTreeCollectVisible does beforehand.
void V3D_LodTreeCollect(V3DLODTREE* tree, V3DLODNODE* node, const double eye[3], double nearSquared,
                        double farSquared) {
    if (!tree || !node)
        return;
    for (V3DLODNODE* child : node->children)
        if (child)
            V3D_LodTreeCollect(tree, child, eye, nearSquared, farSquared);
    if (!node->userData)
        return;
    node->visibility = 0;
    if ((node->flags & V3D_LOD_CUT) && InView(tree, node, eye))
        node->visibility |= Classify(tree, node, eye, nearSquared, farSquared);
}

void V3D_LodTreeCollectVisible(V3DLODTREE* tree, const double eye[3], double nearRange, double farRange) {
    if (!tree)
        return;
    ClearCounts(tree);
    V3D_LodTreeCollect(tree, tree->root, eye, nearRange * nearRange, farRange * farRange);
}

// Neither resets the counts nor takes the time, so a direct caller adds to the present lists and
// grace periods run on the last time taken.
void V3D_LodTreeRefineCollect(V3DLODTREE* tree, V3DLODNODE* node, const double eye[3], double nearSquared,
                              double farSquared) {
    if (tree && node)
        RefineWalk(tree, node, eye, true, nearSquared, farSquared);
}

void V3D_LodTreeUpdateAndCollect(V3DLODTREE* tree, const double eye[3], double nearRange, double farRange) {
    if (!tree)
        return;
    ClearCounts(tree);
    tree->now = V3D_LodTreeTime();
    V3D_LodTreeRefineCollect(tree, tree->root, eye, nearRange * nearRange, farRange * farRange);
    tree->pending = 0;
}

int V3D_LodTreeNearCount(const V3DLODTREE* tree) {
    return tree ? tree->nearCount : 0;
}
int V3D_LodTreeMidCount(const V3DLODTREE* tree) {
    return tree ? tree->midCount : 0;
}
// An index outside the last collection gives null. The pointer is borrowed: a later collapse may
// return its node to the pool.
V3DLODNODE* V3D_LodTreeNearNode(const V3DLODTREE* tree, int index) {
    return tree && index >= 0 && index < tree->nearCount ? tree->nearList[index] : nullptr;
}
V3DLODNODE* V3D_LodTreeMidNode(const V3DLODTREE* tree, int index) {
    return tree && index >= 0 && index < tree->midCount ? tree->midList[index] : nullptr;
}
void V3D_LodNodeSetKeepChildren(V3DLODNODE* node) {
    if (node)
        node->flags |= V3D_LOD_KEEP_CHILDREN;
}

// Needs a valid node, as there is no null check here. Heights 10 and then 30 give a centre of 20.
void V3D_LodNodeWidenHeights(V3DLODNODE* node, float z) {
    if (z > node->maxHeight)
        node->maxHeight = z;
    if (z < node->minHeight)
        node->minHeight = z;
    node->centreHeight = (node->maxHeight + node->minHeight) * 0.5f;
}

// Draws the collected nodes as outlines around the eye, which sits at the screen centre, so it
// should follow a collection. Nothing is drawn when the buffer cannot be made or locked.
void V3D_LodTreeDrawMap(const double eye[3], V3DLODTREE* tree, int heading) {
    if (!tree || !tree->root || tree->root->level <= 0)
        return;
    int declId = MapDeclaration();
    if (!g_mapBuffer && declId >= 0)
        g_mapBuffer = V3D_CreateVertexBuffer(declId, kMapVertices, 1, 0, 0);
    auto* v = g_mapBuffer ? static_cast<MapVertex*>(V3D_LockVertexBuffer(g_mapBuffer, kMapVertices)) : nullptr;
    if (!v)
        return;
    const float w = float(V3D_ScreenWidth()), h = float(V3D_ScreenHeight());
    // Pixels per world unit. With a screen height of 800, zoom 2 and root level 1000 it is 1.6, so
    // a point 100 units from the eye in x lands 160 pixels right of the centre.
    const double scale = double(h) * tree->mapZoom / tree->root->level;
    int used = 0;
    auto line = [&](float x0, float y0, float x1, float y1, uint32_t colour) {
        v[used++] = MapVertex{x0, y0, 0, 1, colour};
        v[used++] = MapVertex{x1, y1, 0, 1, colour};
    };
    auto drawList = [&](V3DLODNODE* const* list, int count, uint32_t colour) {
        for (int i = 0; i < count; ++i) {
            const V3DLODNODE* n = list[i];
            if (n == tree->root || used + 8 > kMapVertices)
                continue;
            float left = float((n->x0 - eye[0]) * scale + w / 2), right = float((n->x1 - eye[0]) * scale + w / 2);
            // Screen y grows downwards, so the larger world y becomes the top edge.
            float top = float(h / 2 - (n->y1 - eye[1]) * scale), bottom = float(h / 2 - (n->y0 - eye[1]) * scale);
            line(left, bottom, right, bottom, colour);
            line(right, bottom, right, top, colour);
            line(right, top, left, top, colour);
            line(left, top, left, bottom, colour);
        }
    };
    // The near list comes last, so its lines win on edges shared with coarser nodes.
    drawList(tree->farList, tree->farCount, 0xFFFF0000u);
    drawList(tree->midList, tree->midCount, 0xFF00FFFFu);
    drawList(tree->nearList, tree->nearCount, 0xFF00FF00u);
    if (used <= kMapVertices - 6) {
        // 1800 units of heading make half a turn, so the unit is a tenth of a degree. Heading 1800
        // gives angle 0 and an arrow pointing up; heading 0 points down and 900 left.
        const float a = float((1800 - heading) * 3.14159265358979 / 1800);
        const float k = 8 * 0.70710678f;
        const float tipX = w / 2 - 32 * std::sin(a), tipY = h / 2 - 32 * std::cos(a);
        const float midX = w / 2 - 16 * std::sin(a), midY = h / 2 - 16 * std::cos(a);
        line(w / 2, h / 2, tipX, tipY, 0xFFFFFFFFu);
        line(tipX, tipY, midX + k * std::cos(a), midY - k * std::sin(a), 0xFFFFFFFFu);
        line(tipX, tipY, midX - k * std::cos(a), midY + k * std::sin(a), 0xFFFFFFFFu);
    }
    V3D_UnlockVertexBufferCount(g_mapBuffer, used);
    V3D_SetTextureStageState(0, gfx::TSS_COLOROP, gfx::TOP_MODULATE);
    V3D_SetTexture(nullptr, 0);
    V3D_SetRenderState(gfx::RS_ALPHATESTENABLE, 0);
    V3D_SetRenderState(gfx::RS_SPECULARENABLE, 0);
    V3D_DrawLines(g_mapBuffer, used);
}
