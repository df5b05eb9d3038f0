// Clusters of a level and its placements: the cluster of a point, the clusters visible from a cluster (links closed
// over open doors and cluster groups, masked by the level's bit rows), the camera's standing, and light volumes.
#include <cstring>

#include "scene/interior/level_local.h"
#include "scene/interior/v3d_level_place.h"

namespace {

int ClusterCount(const V3DLEVEL* level) {
    return int(level->Count(V3D_LH_CLUSTERS));
}

// Takes a world point into the level's own space through the row-major 3x4 inverse matrix, with
// the translation in elements 3, 7 and 11. A null placement means the point is already in level
// space and is copied as it stands. The output is written while the input is still being read, so
// the two must not overlap.
void ToLevel(const V3DLEVELINST* placement, const float* point, float* out) {
    if (!placement) {
        std::memcpy(out, point, 3 * sizeof(float));
        return;
    }
    const float* m = placement->inverseWorld.m;
    for (int r = 0; r < 3; ++r)
        out[r] = float(double(m[r * 4]) * point[0] + double(m[r * 4 + 1]) * point[1] + double(m[r * 4 + 2]) * point[2] +
                       double(m[r * 4 + 3]));
}

// Every cluster a link row marks (a cluster outside the level has no row).
void OrLinkRow(const V3DLEVEL* level, V3DLEVELINST* p, int row) {
    const int n = ClusterCount(level);
    if (row < 0 || row >= n)
        return;
    // The links form an n by n table stored row by row. The caller must have checked that both
    // arrays are large enough, since only the row number is tested here.
    const uint8_t* links = &p->clusterLinks[size_t(row) * n];
    for (int i = 0; i < n; ++i)
        if (links[i])
            p->visibleClusters[size_t(i)] = 1;
}

// Adds the level's bit row of one cluster to the placement's mask. A row outside the level, or one
// the stored bits don't fully cover, adds nothing, so it lets no further cluster through.
void OrBitRow(const V3DLEVEL* level, V3DLEVELINST* p, int row) {
    const size_t r = size_t(level->clusterBitRowBytes);
    if (row < 0 || row >= ClusterCount(level) || (size_t(row) + 1) * r > level->clusterBits.size())
        return;
    for (size_t k = 0; k < r; ++k)
        p->clusterBits[k] |= level->clusterBits[size_t(row) * r + k];
}

// The ways out of a placement: the exit zones' clusters, then the outside-seen clusters.
template <typename Fn>
void ForWaysOut(const V3DLEVELINST* p, Fn fn) {
    for (const V3DZONE* z : p->exitZones)
        fn(z->outsideCluster);
    // The value -1 ends the list before its full size. Exit clusters above are passed on
    // unfiltered, so the callback has to cope with numbers that are no cluster of the level.
    for (int16_t c : p->outsideSeen) {
        if (c == -1)
            break;
        fn(c);
    }
}

bool AnyVisible(const V3DLEVELINST* p, const std::vector<int16_t>& set) {
    for (int16_t c : set) {
        if (c == -1)
            break;
        if (c >= 0 && size_t(c) < p->visibleClusters.size() && p->visibleClusters[size_t(c)])
            return true;
    }
    return false;
}

bool Visible(const V3DLEVELINST* p, int cluster) {
    return cluster >= 0 && size_t(cluster) < p->visibleClusters.size() && p->visibleClusters[size_t(cluster)] != 0;
}

bool InBox(const float* box, const float* p) {
    for (int i = 0; i < 3; ++i)
        if (p[i] < box[i] || p[i] > box[3 + i])
            return false;
    return true;
}

}  // namespace

// Walks the BSP tree from node 0 to a leaf, with the point in level space. Returns the cluster
// number, or -1 for no cluster, an empty tree or a broken child index.
int V3D_PointToCluster(const float* point, const V3DLEVEL* level) {
    if (!point || !level || level->bspNodes.empty())
        return -1;
    const size_t count = level->bspNodes.size();
    size_t node = 0;
    // A well-formed tree descends to a leaf in fewer steps than it has nodes; a cycle stops there.
    for (size_t steps = 0; steps <= count; ++steps) {
        const V3DBSPNODE& b = level->bspNodes[node];
        const double np =
            double(b.normal[0]) * point[0] + double(b.normal[1]) * point[1] + double(b.normal[2]) * point[2];
        // A point exactly on the plane takes child 1, because the test for child 0 is strict.
        const int32_t child = double(b.d) > np ? b.child[0] : b.child[1];
        // A negative child is a leaf holding a coded cluster: -1 gives -1 (no cluster), -2 gives
        // cluster 0 and -5 gives cluster 3.
        if (child < 0)
            return -2 - child;
        if (size_t(child) >= count)
            return -1;
        node = size_t(child);
    }
    return -1;
}

int V3D_WorldPointToCluster(const float* point, const V3DLEVELINST* placement, const V3DLEVEL* level) {
    if (!point)
        return -1;
    float p[3];
    ToLevel(placement, point, p);
    return V3D_PointToCluster(p, level);
}

int V3D_IsPointInLevel(const float* point, const V3DLEVEL* level) {
    return V3D_PointToCluster(point, level) >= 0 ? 1 : 0;
}

// Fills visibleClusters for cluster a in three steps: copy its link row, follow links until
// nothing new turns up, then clear what the bit rows don't allow. A non-zero outside also starts
// from the link rows of the ways out and admits their bit rows.
void V3D_ComputeVisibleClusters(V3DLEVEL* level, V3DLEVELINST* placement, int a, int outside) {
    if (!level || !placement)
        return;
    V3DLEVELINST* p = placement;
    // The stored result is keyed by a and outside alone. After a change to the links, exit zones
    // or outside lists, visibleFor has to be reset, or the old set is kept.
    if (p->visibleFor == a && p->visibleOutside == outside)
        return;
    p->visibleFor = a;
    p->visibleOutside = outside;
    const int n = ClusterCount(level);
    if (p->visibleClusters.size() < size_t(n) || p->clusterLinks.size() < size_t(n) * size_t(n))
        return;
    std::memset(p->visibleClusters.data(), 0, size_t(n));
    // A start that is no cluster leaves the set empty, even when outside is set.
    if (a < 0 || a >= n)
        return;
    std::memcpy(p->visibleClusters.data(), &p->clusterLinks[size_t(a) * n], size_t(n));
    if (outside)
        ForWaysOut(p, [&](int c) { OrLinkRow(level, p, c); });
    // The work list holds each cluster at most once (a cluster joins only while its entry is still 0, and its entry
    // is non-zero from then on), so n entries always suffice.
    std::vector<int32_t>& work = p->workList;
    work.clear();
    // Cluster a is left off the list because its row has just been copied in full.
    for (int i = 0; i < n; ++i)
        if (i != a && p->visibleClusters[size_t(i)])
            work.push_back(i);
    while (!work.empty()) {
        const int c = work.back();
        work.pop_back();
        const uint8_t* links = &p->clusterLinks[size_t(c) * n];
        for (int j = 0; j < n; ++j)
            if (!p->visibleClusters[size_t(j)] && links[j]) {
                p->visibleClusters[size_t(j)] = links[j];
                work.push_back(j);
            }
    }
    const size_t r = size_t(level->clusterBitRowBytes);
    if (p->clusterBits.size() < r)
        return;
    // The mask is built only after the links are closed, so a cluster the mask hides can still
    // pass visibility on to clusters behind it.
    std::memset(p->clusterBits.data(), 0, r);
    OrBitRow(level, p, a);
    if (outside)
        ForWaysOut(p, [&](int c) { OrBitRow(level, p, c); });
    // Bits run from the lowest up: cluster 10 is bit 2 of byte 1. They can only remove clusters,
    // and spare bits past the last cluster are skipped by the size test. With zero bytes per row
    // nothing is removed.
    for (size_t k = 0; k < r; ++k)
        for (int b = 0; b < 8; ++b)
            if (!(p->clusterBits[k] & (1u << b)) && 8 * k + size_t(b) < p->visibleClusters.size())
                p->visibleClusters[8 * k + size_t(b)] = 0;
}

// Here -1 stands for the outside and -99 sees nothing and is seen by nothing. The call may replace
// the placement's stored visible set, so callers must not expect visibleClusters to survive it.
int V3D_ClusterSeesCluster(int a, V3DLEVEL* level, V3DLEVELINST* placement, int b) {
    if (a == -1 && b == -1)
        return 1;
    if (a == -99 || b == -99 || !level || !placement)
        return 0;
    V3DLEVELINST* p = placement;
    // Seeing in from outside is answered in reverse: the clusters visible from b are tested
    // against outsideSeen. Looking out, below, uses the separate list outsideView, so the two
    // directions can differ.
    if (a == -1) {
        V3D_ComputeVisibleClusters(level, p, b, 0);
        return AnyVisible(p, p->outsideSeen) ? 1 : 0;
    }
    if (b == -1) {
        V3D_ComputeVisibleClusters(level, p, a, 0);
        return AnyVisible(p, p->outsideView) ? 1 : 0;
    }
    if (p->visibleOutside == 0 && p->visibleFor == a)
        return Visible(p, b) ? 1 : 0;
    // A set already held for b answers the question as well, taking sight between two clusters as
    // mutual, which saves a rebuild.
    if (p->visibleOutside == 0 && p->visibleFor == b)
        return Visible(p, a) ? 1 : 0;
    V3D_ComputeVisibleClusters(level, p, a, 0);
    return Visible(p, b) ? 1 : 0;
}

// Returns 0 when the camera is in no cluster or an argument is null, 2 when it is inside, and 4
// when it is inside and a cluster of outsideView is visible. The visible set is left computed for
// the camera's cluster.
int V3D_CameraInLevelState(const float* cameraPoint, V3DLEVELINST* placement, V3DLEVEL* level) {
    if (!cameraPoint || !placement || !level)
        return 0;
    const int c = V3D_WorldPointToCluster(cameraPoint, placement, level);
    if (c == -1)
        return 0;
    V3D_ComputeVisibleClusters(level, placement, c, 0);
    return AnyVisible(placement, placement->outsideView) ? 4 : 2;
}

int V3D_CameraSeesOutside(V3DLEVEL* level, V3DLEVELINST* placement) {
    if (!level || !placement)
        return 0;
    // The world origin is used as the viewing point, so the placement's matrices must be relative
    // to the camera for the answer to hold.
    const float origin[3] = {0, 0, 0};
    const int c = V3D_WorldPointToCluster(origin, placement, level);
    if (c == -1)
        return 1;
    // The placement's own zone is recognised by address, so placement->zone must point into
    // level->zones. As c stays the same, the visible set is rebuilt at most once over the loop.
    for (const V3DZONE& z : level->zones)
        if ((&z == placement->zone || z.key >= 100) &&
            V3D_ClusterSeesCluster(c, level, placement, z.outsideCluster) == 1)
            return 1;
    return 0;
}

// The first cull node's box serves as the bounds of the whole level. The output needs room for six
// floats, which are zeroed when there is no level or no node.
void V3D_GetLevelBounds(float* out, const V3DLEVEL* level) {
    if (!out)
        return;
    if (!level || level->cullNodes.empty()) {
        std::memset(out, 0, 6 * sizeof(float));
        return;
    }
    std::memcpy(out, level->cullNodes[0].box, 6 * sizeof(float));
}

int V3D_GetClusterByte(const V3DLEVEL* level, int cluster) {
    if (!level || cluster < 0 || cluster >= ClusterCount(level) || size_t(cluster) >= level->clusterBytes.size())
        return 0;
    return level->clusterBytes[size_t(cluster)];
}

int V3D_GetClusterPairByte(const V3DLEVEL* level, int a, int b) {
    if (!level || a == b || a < 0 || b < 0)
        return 0;
    // The table is a lower triangle with its diagonal, so the order of a and b doesn't matter: for
    // 2 and 5 the index is 5 * 6 / 2 + 2 = 17. The 64-bit type keeps the product from overflowing
    // for large cluster numbers.
    const int64_t hi = a > b ? a : b, lo = a > b ? b : a;
    const int64_t at = hi * (hi + 1) / 2 + lo;
    return size_t(at) < level->opaque.size() ? level->opaque[size_t(at)] : 0;
}

const V3DLIGHTVOLUME* V3D_GetLightVolumeRecord(int index, const V3DLEVEL* level) {
    if (!level || index < 0 || size_t(index) >= level->lvVolumes.size())
        return nullptr;
    return &level->lvVolumes[size_t(index)];
}

int V3D_FindLightVolume(V3DLEVEL* level, const char* name) {
    if (!level || !name)
        return -1;
    // The compare stops at the size of the name field, so the length test is needed to reject a
    // longer name that merely starts the same. The first match wins.
    for (size_t i = 0; i < level->lvVolumes.size(); ++i)
        if (std::strncmp(level->lvVolumes[i].name, name, sizeof level->lvVolumes[i].name) == 0 &&
            std::strlen(name) < sizeof level->lvVolumes[i].name)
            return int(i);
    return -1;
}

// Returns the index of the highest-priority volume holding the point, or -1. A point must be in
// the volume's box, then in one of its smaller boxes and behind all the planes checked for that
// box. Points on a face or plane count as inside.
int V3D_FindLightVolumeAt(const V3DLEVELINST* placement, const V3DLEVEL* level, const float* point) {
    if (!level || !point)
        return -1;
    float p[3];
    ToLevel(placement, point, p);
    int best = -1, result = -1;
    for (size_t v = 0; v < level->lvVolumes.size(); ++v) {
        const V3DLIGHTVOLUME& vol = level->lvVolumes[v];
        if (!InBox(vol.box, p))
            continue;
        for (int32_t k = 0; k < vol.boxCount; ++k) {
            const size_t bi = size_t(vol.firstBox) + size_t(k);
            if (bi >= level->lvBoxes.size())
                break;
            const V3DLVBOX& box = level->lvBoxes[bi];
            if (!InBox(box.box, p))
                continue;
            bool inside = true;
            for (int32_t q = 0; q < box.planeCount && inside; ++q) {
                const size_t pi = size_t(box.firstPlane) + size_t(q);
                if (pi >= level->lvPlanes.size())
                    break;
                const V3DLVPLANE& pl = level->lvPlanes[pi];
                const double np =
                    double(pl.normal[0]) * p[0] + double(pl.normal[1]) * p[1] + double(pl.normal[2]) * p[2];
                inside = np <= double(pl.d);
            }
            if (!inside)
                continue;
            // On equal priority the later volume wins: with priorities 2, 5 and 5 all holding the
            // point, the result is index 2. A priority below -1 can never win.
            if (vol.priority >= best) {
                best = vol.priority;
                result = int(v);
            }
            // One matching box settles the volume, so its other boxes are not tried.
            break;
        }
    }
    return result;
}

// Stores an override for this placement only and leaves the level's record alone. A null direction
// or colour keeps the current value. The direction is stored untransformed and read as level space
// by V3D_GetLightVolume.
int V3D_SetLightVolume(int index, const float* direction, const float* colour, V3DLEVEL* level,
                       V3DLEVELINST* placement) {
    if (!level || !placement || index < 0 || size_t(index) >= level->lvVolumes.size() ||
        size_t(index) >= placement->lightVolumeOverrides.size())
        return 0;
    V3DLVOVERRIDE& o = placement->lightVolumeOverrides[size_t(index)];
    if (direction)
        std::memcpy(o.direction, direction, sizeof o.direction);
    if (colour)
        std::memcpy(o.colour, colour, sizeof o.colour);
    return 1;
}

int V3D_GetLightVolume(int index, float* direction, float* colour, V3DLEVEL* level, V3DLEVELINST* placement) {
    if (!level || !placement || index < 0 || size_t(index) >= level->lvVolumes.size() ||
        size_t(index) >= placement->lightVolumeOverrides.size())
        return 0;
    const V3DLVOVERRIDE& o = placement->lightVolumeOverrides[size_t(index)];
    if (direction) {
        // The direction is turned into world space without the translation, so on a rotated
        // placement it differs from the one that was set. It is not normalised, so any scale in
        // the matrix stays in its length.
        LevelApply(placement->world, o.direction, direction, false);
    }
    if (colour)
        std::memcpy(colour, o.colour, sizeof o.colour);
    return 1;
}

void LevelApply(const V3DMATRIX& m, const float* in, float* out, bool point) {
    // All three results are held here before any is written, so in and out may be the same array.
    double r[3];
    for (int i = 0; i < 3; ++i)
        r[i] = double(m.m[i * 4]) * in[0] + double(m.m[i * 4 + 1]) * in[1] + double(m.m[i * 4 + 2]) * in[2] +
               (point ? double(m.m[i * 4 + 3]) : 0.0);
    for (int i = 0; i < 3; ++i)
        out[i] = float(r[i]);
}
