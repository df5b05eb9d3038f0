// Interior level visibility: the frustum planes in level space, the box test, the box-tree walk that threads the
// visible surfaces into their batches' chains, and the table of what drawing asks of the placement code.
#include <cmath>
#include <cstring>

#include "core/list.h"
#include "render/v3d_camera.h"
#include "scene/interior/level_local.h"

namespace {

constexpr uint32_t kAllPlanes = (1u << 5) - 1;

// Boxes overlap unless one's minimum exceeds the other's maximum on some axis.
bool BoxesOverlap(const float* a, const float* b) {
    for (int i = 0; i < 3; ++i)
        if (a[i] > b[i + 3] || b[i] > a[i + 3])
            return false;
    return true;
}

bool InFocus(const V3DLEVELINST* placement, const float* box) {
    V3DLIST* boxes = placement->focusBoxes;
    for (V3DLISTNODE* n = boxes->head; n; n = n->next)
        if (n->data && BoxesOverlap(static_cast<const float*>(n->data), box))
            return true;
    return false;
}

// A fragment is taken when one of its clusters is visible: its inline pair, or the cluster list the second word
// names when the first is the list marker; the end marker stops either early.
bool FragmentVisible(const V3DLEVEL* level, const V3DFRAGMENT& f, const uint8_t* visible) {
    if (!visible)
        return true;
    const uint16_t* clusters = f.clusters;
    int count = 2;
    if (f.clusters[0] == V3D_CLUSTER_LIST) {
        const size_t list = size_t(f.clusters[1]) * 8;
        if (list + 8 > level->clusterLists.size())
            return false;
        clusters = &level->clusterLists[list];
        count = 8;
    }
    const uint32_t clusterCount = level->Count(V3D_LH_CLUSTERS);
    for (int i = 0; i < count && clusters[i] != V3D_CLUSTER_END; ++i)
        if (clusters[i] < clusterCount && visible[clusters[i]])
            return true;
    return false;
}

void ChainLeaf(V3DLEVEL* level, V3DLEVELINST* placement, const V3DCULLLEAF& leaf, const uint8_t* visible) {
    for (int32_t r = 0; r < leaf.refCount; ++r) {
        const size_t ref = size_t(leaf.firstRef) + size_t(r);
        if (ref >= level->fragmentRefs.size())
            return;
        const int32_t fi = level->fragmentRefs[ref];
        if (fi < 0 || size_t(fi) >= level->fragments.size())
            continue;
        const V3DFRAGMENT& f = level->fragments[size_t(fi)];
        if (!FragmentVisible(level, f, visible))
            continue;
        for (int32_t j = 0; j < f.surfaceCount; ++j)
            V3D_LevelChainSurface(level, placement, f.firstSurface + j);
    }
}

}  // namespace

LevelDrawState& LevelDraw() {
    static LevelDrawState state;
    return state;
}

void LevelTransformPoint(const V3DMATRIX& m, const float* p, float* out) {
    float r[3];
    for (int i = 0; i < 3; ++i)
        r[i] = m.m[i * 4] * p[0] + m.m[i * 4 + 1] * p[1] + m.m[i * 4 + 2] * p[2] + m.m[i * 4 + 3];
    std::memcpy(out, r, sizeof(r));
}

void LevelDoorOffset(const V3DLEVEL* level, const V3DLEVELINST* placement, int door, float* out) {
    out[0] = out[1] = out[2] = 0.0f;
    if (door < 0 || size_t(door) >= placement->doorStates.size() || size_t(door) >= level->doors.size())
        return;
    const float* own = placement->doorStates[size_t(door)].offset;
    for (int i = 0; i < 3; ++i)
        out[i] = own[i];
    // A model door's word is its angle; only a door drawn with the level adds its parent's offset.
    const V3DDOOR& d = level->doors[size_t(door)];
    const int parent = d.linkOrAngle;
    if (d.ModelIndex() == 0 && parent >= 0 && size_t(parent) < placement->doorStates.size())
        for (int i = 0; i < 3; ++i)
            out[i] += placement->doorStates[size_t(parent)].offset[i];
}

LevelPlacementCalls& V3D_LevelPlacementCalls() {
    static LevelPlacementCalls calls;
    return calls;
}

int V3D_LevelPlacementCallsMissing(const char** names, int capacity) {
    const LevelPlacementCalls& c = V3D_LevelPlacementCalls();
    const struct {
        const char* name;
        bool filled;
    } entries[] = {
        {"pointToCluster", c.pointToCluster != nullptr},
        {"computeVisibleClusters", c.computeVisibleClusters != nullptr},
        {"doorModel", c.doorModel != nullptr},
        {"findLightVolume", c.findLightVolume != nullptr},
        {"lightVolume", c.lightVolume != nullptr},
    };
    int count = 0;
    for (const auto& e : entries)
        if (!e.filled) {
            if (names && count < capacity)
                names[count] = e.name;
            ++count;
        }
    return count;
}

void V3D_LevelSetPlanes(const V3DCAMERA* camera, const V3DLEVELINST* placement, const float* eye) {
    LevelDrawState& s = LevelDraw();
    const float* m = placement->inverseWorld.m;
    for (int p = 0; p < 5; ++p) {
        // Plane 0 is the far plane (the camera's plane 1), planes 1 to 4 the sides (its planes 2 to 5).
        const float* cn = camera->planes[p + 1].normal;
        V3DLEVELPLANE& out = s.planes[p];
        for (int i = 0; i < 3; ++i)
            out.normal[i] = m[i * 4] * cn[0] + m[i * 4 + 1] * cn[1] + m[i * 4 + 2] * cn[2];
        const float* n = out.normal;
        float point[3] = {eye[0], eye[1], eye[2]};
        if (p == 0)
            for (int i = 0; i < 3; ++i)
                point[i] += camera->farDist * n[i];
        out.d = n[0] * point[0] + n[1] * point[1] + n[2] * point[2];
        out.negD = -out.d;
        for (int i = 0; i < 3; ++i)
            out.absNormal[i] = std::fabs(n[i]);
    }
}

int V3D_LevelCullBox(const float* box, uint32_t mask, uint32_t* outMask) {
    const LevelDrawState& s = LevelDraw();
    float c[3], h[3];
    for (int i = 0; i < 3; ++i) {
        c[i] = (box[i] + box[i + 3]) * 0.5f;
        h[i] = box[i + 3] - c[i];
    }
    uint32_t out = 0;
    for (int p = 0; p < 5; ++p) {
        if (!(mask & (1u << p)))
            continue;
        const V3DLEVELPLANE& pl = s.planes[p];
        const float r = pl.d - (pl.normal[0] * c[0] + pl.normal[1] * c[1] + pl.normal[2] * c[2]);
        const float e = pl.absNormal[0] * h[0] + pl.absNormal[1] * h[1] + pl.absNormal[2] * h[2];
        if (r + e < 0.0f)
            return 0;
        if (r - e < 0.0f)
            out |= 1u << p;
    }
    *outMask = out;
    return 1;
}

void V3D_LevelBeginChaining(V3DLEVEL* level) {
    // Marks are frame numbers; when the counter comes round, every old mark is cleared so none matches by chance.
    if (++level->frame == 0) {
        for (V3DSURFACE& s : level->surfaces)
            s.frameMark = 0;
        level->frame = 1;
    }
}

void V3D_LevelChainSurface(V3DLEVEL* level, V3DLEVELINST* placement, int surface) {
    if (surface < 0 || size_t(surface) >= level->surfaces.size() || size_t(surface) >= placement->surfaceLinks.size())
        return;
    V3DSURFACE& s = level->surfaces[size_t(surface)];
    // A surface reached twice in one frame would link its chain into a loop.
    if (s.frameMark == level->frame)
        return;
    s.frameMark = level->frame;
    if (s.shader < 0 || size_t(s.shader) >= level->batches.size())
        return;
    // A surface too large for any chain can never be drawn within the limits.
    if (s.vertexCount >= kLevelChainVertices || s.indexCount >= kLevelChainIndices)
        return;
    V3DLEVELBATCH& batch = level->batches[size_t(s.shader)];
    int k = batch.chainCount;
    if (k < 0 || k >= V3D_BATCH_CHAINS)
        return;
    V3DBATCHCHAIN* chain = &batch.chains[k];
    if (s.vertexCount + chain->vertexSum >= kLevelChainVertices ||
        s.indexCount + chain->indexSum >= kLevelChainIndices) {
        if (k == V3D_BATCH_CHAINS - 1)
            return;  // dropped for this frame
        batch.chainCount = ++k;
        chain = &batch.chains[k];
    }
    chain->vertexSum += s.vertexCount;
    chain->indexSum += s.indexCount;
    placement->surfaceLinks[size_t(surface)] = chain->firstSurface;
    chain->firstSurface = surface;
}

void V3D_LevelWalk(V3DLEVEL* level, V3DLEVELINST* placement, const uint8_t* visible) {
    if (level->cullNodes.empty())
        return;
    const bool focus = placement->focusBoxes != nullptr;
    // Depth first, child A before child B, with an explicit stack: a deep tree cannot exhaust the call stack. The
    // children of a node follow it (checked at load), so the stack never holds more than the node count plus one.
    struct Item {
        int32_t node;
        uint32_t mask;
    };
    LevelWalkStack<Item> stack;
    stack.Push({0, kAllPlanes});
    while (!stack.Empty()) {
        const Item item = stack.Pop();
        uint32_t mask = 0;
        if (item.node >= 0) {
            if (size_t(item.node) >= level->cullNodes.size())
                continue;
            const V3DCULLNODE& n = level->cullNodes[size_t(item.node)];
            if (!V3D_LevelCullBox(n.box, item.mask, &mask) || (focus && !InFocus(placement, n.box)))
                continue;
            stack.Push({n.child[1], mask});
            stack.Push({n.child[0], mask});
            continue;
        }
        const size_t leafIndex = size_t(~item.node);
        if (leafIndex >= level->cullLeaves.size())
            continue;
        const V3DCULLLEAF& leaf = level->cullLeaves[leafIndex];
        if (!V3D_LevelCullBox(leaf.box, item.mask, &mask) || (focus && !InFocus(placement, leaf.box)))
            continue;
        ChainLeaf(level, placement, leaf, visible);
    }
}
