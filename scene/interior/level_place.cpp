// Placements of a level: creation with the anchoring zone, exits, cluster groups and window clusters; the two
// cluster sets; focus boxes; the world matrix from an anchor node or from a parent placement.
#include <atomic>
#include <cmath>
#include <cstring>

#include "core/alloc.h"
#include "core/list.h"
#include "core/log.h"
#include "models/v3d_model.h"
#include "scene/interior/v3d_level_place.h"

namespace {

// The cluster-link table is clusters x clusters bytes per placement: a level of more clusters is refused rather than
// allotted hundreds of megabytes.
constexpr int kMaxClusters = 8192;

// The conversion to int can give a negative result for a count above the int range.
// V3D_CreateLevelInstance refuses that case before it sizes anything with it.
int ClusterCount(const V3DLEVEL* level) {
    return int(level->Count(V3D_LH_CLUSTERS));
}

// A set is a run of slots filled from the front, with -1 marking the free ones. A cluster outside
// the level or already present changes nothing. With 8 used slots, a ninth cluster grows the set
// to 16, goes into slot 8 and leaves slots 9 to 15 at -1.
void AddToSet(const V3DLEVEL* level, std::vector<int16_t>& set, int cluster) {
    if (cluster < 0 || cluster >= ClusterCount(level))
        return;
    for (int16_t& slot : set) {
        if (slot == cluster)
            return;
        // Slots fill in order, so the first free one also proves that no later slot holds the
        // cluster.
        if (slot == -1) {
            slot = int16_t(cluster);
            return;
        }
    }
    const size_t old = set.size();
    set.resize(old + 8, -1);
    set[old] = int16_t(cluster);
}

// Every ordered pair of distinct members of each cluster group is linked. The group words are read with every count
// checked against what is left; a member outside the level is skipped, with one log line for the level.
void LinkClusterGroups(const V3DLEVEL* level, V3DLEVELINST* p) {
    // The first word is the number of groups, and each group is a member count followed by its
    // members. The words {2, 2, 5, 7, 1, 3} hold two groups: the first links 5 to 7 and 7 to 5,
    // and the second has a single member and links nothing.
    const std::vector<uint16_t>& w = level->clusterGroups;
    const int n = ClusterCount(level);
    if (w.empty())
        return;
    bool reported = false;
    auto report = [&](const char* why) {
        if (!reported)
            LogPrintf(1, "Level cluster groups: %s skipped\n", why);
        reported = true;
    };
    size_t at = 1;
    const unsigned groups = w[0];
    for (unsigned g = 0; g < groups; ++g) {
        if (at >= w.size()) {
            // Leaving here keeps the links that earlier groups have already set.
            report("groups past the end");
            return;
        }
        const size_t members = w[at++];
        // The position is at most the word count here, so the subtraction cannot wrap below zero.
        if (members > w.size() - at) {
            report("a group past the end");
            return;
        }
        for (size_t i = at; i < at + members; ++i)
            for (size_t j = at; j < at + members; ++j) {
                const int a = w[i], b = w[j];
                if (a == b)
                    continue;
                if (a >= n || b >= n) {
                    report("a cluster outside the level");
                    continue;
                }
                // Row a, column b of an n by n table: with n = 10, the pair 2 and 5 sets byte 25,
                // and the reversed pair sets byte 52 in its own pass.
                p->clusterLinks[size_t(a) * n + b] = 1;
            }
        at += members;
    }
}

// The clusters of a fragment: its inline pair, or the cluster list its second word names; 0xFFFE ends either.
template <typename Fn>
void ForFragmentClusters(const V3DLEVEL* level, const V3DFRAGMENT& f, Fn fn) {
    const uint16_t* list = f.clusters;
    int count = 2;
    if (f.clusters[0] == V3D_CLUSTER_LIST) {
        // The second word counts lists of eight entries, so a value of 3 selects entries 24 to 31.
        // A list that would run past the table yields no clusters at all.
        const size_t at = size_t(f.clusters[1]) * 8;
        if (at + 8 > level->clusterLists.size())
            return;
        list = &level->clusterLists[at];
        count = 8;
    }
    // The count bounds the walk because a completely filled pair or list has no end mark.
    for (int i = 0; i < count && list[i] != V3D_CLUSTER_END; ++i)
        fn(int(list[i]));
}

// Looks for fragments that show a window shader, going from surface to batch to shader record.
// This relies on the surface's shader field being a batch index, so a level that is not batched
// adds nothing.
void AddWindowClusters(const V3DLEVEL* level, V3DLEVELINST* p) {
    if ((!level->windowShader && !level->windowShader2) || !level->batched)
        return;
    for (const V3DFRAGMENT& f : level->fragments) {
        for (int32_t k = 0; k < f.surfaceCount; ++k) {
            const int64_t s = int64_t(f.firstSurface) + k;
            if (s < 0 || s >= int64_t(level->surfaces.size()))
                break;
            const int batch = level->surfaces[size_t(s)].shader;
            if (batch < 0 || batch >= int(level->batches.size()))
                continue;
            const V3DLEVELSHADER* shader = level->batches[size_t(batch)].shader;
            // The null test matters because a level may have only one of the two window shaders,
            // and a batch without a shader would otherwise match the absent one. The first window
            // surface found settles the whole fragment, since all its surfaces share the same
            // clusters.
            if (shader && shader == level->windowShader) {
                ForFragmentClusters(level, f, [&](int c) { AddToSet(level, p->outsideView, c); });
                break;
            }
            if (shader && shader == level->windowShader2) {
                ForFragmentClusters(level, f, [&](int c) {
                    AddToSet(level, p->outsideView, c);
                    AddToSet(level, p->outsideSeen, c);
                });
                break;
            }
        }
    }
}

// The rotation fills the upper 3x3 by rows and the translation goes to elements 3, 7 and 11. The
// inverse is recomputed in the same step so that the two matrices stay a pair.
void SetWorld(V3DLEVELINST* p, const double rot[3][3], const double t[3]) {
    V3DMATRIX& w = p->world;
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c)
            w.m[r * 4 + c] = float(rot[r][c]);
        w.m[r * 4 + 3] = float(t[r]);
    }
    w.m[12] = w.m[13] = w.m[14] = 0;
    w.m[15] = 1;
    V3D_MatInverseAffine(&p->world, &p->inverseWorld);
}

void Cross(const double* a, const double* b, double* out) {
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

// A vector of zero length is left as it is, which avoids a division by zero.
void Normalise(double* v) {
    const double len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (len > 0)
        for (int i = 0; i < 3; ++i)
            v[i] /= len;
}

void Transform(const V3DMATRIX& m, const float* p, double* out) {
    for (int r = 0; r < 3; ++r)
        out[r] =
            double(m.m[r * 4]) * p[0] + double(m.m[r * 4 + 1]) * p[1] + double(m.m[r * 4 + 2]) * p[2] + m.m[r * 4 + 3];
}

}  // namespace

V3DLEVELINST* V3D_CreateLevelInstance(V3DLEVEL* level, int zoneKey) {
    if (!level)
        return nullptr;
    const int n = ClusterCount(level);
    // The limit bounds the link table: 8192 clusters already take 8192 x 8192 = 67108864 bytes for
    // one placement.
    if (n < 0 || n > kMaxClusters) {
        LogPrintf(1, "Level of %u clusters not placed (at most %d)\n", level->Count(V3D_LH_CLUSTERS), kMaxClusters);
        return nullptr;
    }
    auto* p = new V3DLEVELINST;
    p->level = level;
    if (!level->zones.empty()) {
        // The first zone is the fallback when no key matches; among several matches the last one
        // wins. The placement keeps pointers into the level's zone vector, so that vector must not
        // be reallocated while the placement exists.
        p->zone = &level->zones[0];
        for (V3DZONE& z : level->zones)
            if (z.key == zoneKey)
                p->zone = &z;
        // The other zones count as exits when their key is 100 or more. The anchoring zone is left
        // out even when its own key is that high.
        for (const V3DZONE& z : level->zones)
            if (&z != p->zone && z.key >= 100)
                p->exitZones.push_back(&z);
    }
    p->clusterBits.assign(size_t(level->clusterBitRowBytes), 0);
    p->clusterLinks.assign(size_t(n) * size_t(n), 0);
    // Each cluster is linked to itself here, because LinkClusterGroups skips equal pairs.
    for (int i = 0; i < n; ++i)
        p->clusterLinks[size_t(i) * n + i] = 1;
    p->visibleClusters.assign(size_t(n) + 7, 0);
    p->workList.reserve(size_t(n));
    // Exit clusters enter the outside-view set first, and AddWindowClusters later adds to the same
    // set without duplicates.
    for (const V3DZONE* z : p->exitZones)
        AddToSet(level, p->outsideView, z->outsideCluster);
    p->surfaceLinks.assign(level->surfaces.size(), -1);
    p->doorStates.resize(level->doors.size());
    for (size_t i = 0; i < level->doors.size(); ++i) {
        V3DDOORSTATE& s = p->doorStates[i];
        // The flags are copied for each placement, so a change to a door's state here does not
        // alter the level's door.
        s.flags = int32_t(level->doors[i].flags);
        s.lightVolume = V3D_FindLightVolumeAt(nullptr, level, level->doors[i].hinge);
    }
    // The link table must already have its full size, because the group links are written straight
    // into it.
    LinkClusterGroups(level, p);
    // One override is made for each light volume in the same order, so an index into the level's
    // volumes also fits the overrides. They start as copies of the level's direction and colour.
    for (const V3DLIGHTVOLUME& v : level->lvVolumes) {
        V3DLVOVERRIDE o;
        std::memcpy(o.direction, v.direction, sizeof o.direction);
        std::memcpy(o.colour, v.colour, sizeof o.colour);
        p->lightVolumeOverrides.push_back(o);
    }
    AddWindowClusters(level, p);
    p->translucent.resize(size_t(level->translucentBatchCount > 0 ? level->translucentBatchCount : 0));
    // Counted only once the placement is complete, so the refusals above need no undoing.
    // V3D_FreeLevelInstance takes the count back.
    std::atomic_ref<int32_t>(level->placementCount).fetch_add(1);
    return p;
}

void V3D_FreeLevelInstance(V3DLEVELINST* placement) {
    if (!placement)
        return;
    V3D_ClearLevelFocusBoxes(placement);
    if (V3DLEVEL* level = placement->level) {
        // Never below 0, in one read-and-change: the removal queue reads the count on the loader thread.
        std::atomic_ref<int32_t> count(level->placementCount);
        int32_t was = count.load();
        // A failed exchange reloads the current count into the local value, so the empty body
        // simply retries. The loop ends on success or when the count is no longer positive.
        while (was > 0 && !count.compare_exchange_weak(was, was - 1)) {
        }
    }
    delete placement;
}

void V3D_AddOutsideViewCluster(V3DLEVEL* level, V3DLEVELINST* placement, int cluster) {
    if (level && placement)
        AddToSet(level, placement->outsideView, cluster);
}

void V3D_AddOutsideSeenCluster(V3DLEVEL* level, V3DLEVELINST* placement, int cluster) {
    if (level && placement)
        AddToSet(level, placement->outsideSeen, cluster);
}

// The six floats are copied, so the caller's box may change or go away afterwards. The list is
// created with the first box.
void V3D_AddLevelFocusBox(V3DLEVELINST* placement, const float* box) {
    if (!placement || !box)
        return;
    if (!placement->focusBoxes)
        placement->focusBoxes = V3D_ListCreate();
    auto* copy = static_cast<float*>(V3D_Malloc(6 * sizeof(float)));
    // If either allocation failed, this box is dropped and any boxes already listed remain.
    if (!placement->focusBoxes || !copy) {
        V3D_FreeHook(copy);
        return;
    }
    std::memcpy(copy, box, 6 * sizeof(float));
    V3D_ListAddTail(placement->focusBoxes, nullptr, 0, copy);
}

void V3D_ClearLevelFocusBoxes(V3DLEVELINST* placement) {
    if (!placement || !placement->focusBoxes)
        return;
    V3D_ListDestroyFree(placement->focusBoxes);
    // Clearing the pointer makes a second call harmless and lets the next added box start a new
    // list.
    placement->focusBoxes = nullptr;
}

// The orientation comes from the node's first triangle and the position from the bounds of all its
// vertices. A node without usable geometry leaves the placement's matrices unchanged.
void V3D_UpdateInteriorMatrix(const V3DNODE* node, V3DLEVELINST* placement) {
    if (!node || !placement || !placement->zone || node->vertexCount <= 0 || !node->vertices)
        return;
    const V3DMATRIX& m = node->worldMatrix;
    double t[3][3];
    if (node->triangleCount < 1 || !node->indices)
        return;
    for (int i = 0; i < 3; ++i) {
        const int index = node->indices[i];
        if (index >= node->vertexCount)
            return;
        Transform(m, node->vertices[index].position, t[i]);
    }
    double e1[3], e2[3], nrm[3];
    for (int i = 0; i < 3; ++i) {
        e1[i] = t[1][i] - t[0][i];
        e2[i] = t[2][i] - t[0][i];
    }
    Cross(e1, e2, nrm);
    Normalise(nrm);
    // This is the third column of the node's matrix, its local z axis in world space. With normal
    // (0,1,0) and z (0,0,1), the cross products give x = (1,0,0) and y = (0,0,1), so B is the
    // identity and the zone's rotation passes through unchanged.
    const double z[3] = {m.m[2], m.m[6], m.m[10]};
    double x[3], y[3];
    Cross(nrm, z, x);
    Normalise(x);
    Cross(x, nrm, y);
    Normalise(y);
    // B has the columns X, N, Y; the rotation is B times the zone's rotation.
    const double b[3][3] = {{x[0], nrm[0], y[0]}, {x[1], nrm[1], y[1]}, {x[2], nrm[2], y[2]}};
    const float* zr = placement->zone->matrix;
    double rot[3][3];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            rot[r][c] = b[r][0] * zr[c] + b[r][1] * zr[4 + c] + b[r][2] * zr[8 + c];
    // The bounds start inverted so that the first vertex sets both ends.
    double lo[3] = {1e300, 1e300, 1e300}, hi[3] = {-1e300, -1e300, -1e300};
    for (int v = 0; v < node->vertexCount; ++v) {
        double w[3];
        Transform(m, node->vertices[v].position, w);
        for (int i = 0; i < 3; ++i) {
            lo[i] = std::fmin(lo[i], w[i]);
            hi[i] = std::fmax(hi[i], w[i]);
        }
    }
    const float* a = placement->zone->anchor;
    double tr[3];
    // The rotated anchor is added to the centre of the node's bounds, so the level point at minus
    // the anchor lands exactly on that centre.
    for (int r = 0; r < 3; ++r)
        tr[r] = rot[r][0] * a[0] + rot[r][1] * a[1] + rot[r][2] * a[2] + (lo[r] + hi[r]) * 0.5;
    SetWorld(placement, rot, tr);
}

// Places a child by its parent's matrix combined with a turn about z. The turn sits between moves
// by minus and plus the anchor, so it pivots on the anchoring point instead of the level origin.
// Without a zone both moves stay the identity.
void V3D_UpdateChildPortalMatrix(V3DLEVELINST* placement, const V3DMATRIX* parentWorld) {
    if (!placement || !parentWorld)
        return;
    const float* a = placement->zone ? placement->zone->anchor : nullptr;
    V3DMATRIX toA = V3D_IdentityMatrix, back = V3D_IdentityMatrix, turn, tmp, tmp2;
    if (a)
        for (int i = 0; i < 3; ++i) {
            toA.m[i * 4 + 3] = -a[i];
            back.m[i * 4 + 3] = a[i];
        }
    V3D_MatRotationZ(&turn, 1800.0f);
    V3D_MatMultiplyAffine(parentWorld, &toA, &tmp);
    V3D_MatMultiplyAffine(&tmp, &turn, &tmp2);
    V3D_MatMultiplyAffine(&tmp2, &back, &placement->world);
    V3D_MatInverseAffine(&placement->world, &placement->inverseWorld);
}
