// The visible-object list of a camera and the occlusion test modes (one-shot test with a frozen set, continuous
// queries), with the object tests the update and the passes share.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "core/alloc.h"
#include "core/list.h"
#include "models/v3d_model.h"
#include "render/shaders/v3d_shader.h"
#include "render/v3d_camera.h"
#include "render/v3d_device.h"
#include "scene/frame_local.h"
#include "scene/lights/v3d_lights.h"
#include "scene/visibility/v3d_occlusion.h"
#include "scene/visibility/v3d_view.h"

using namespace framedetail;

namespace {

// A device that never answers must not hang the frame: after this many polls the object counts as visible.
constexpr int kMaxPolls = 1 << 20;

// The answer of a query, waiting (with flushing) until it is known; 1 for a lost device.
int WaitForQuery(V3DQUERY* q) {
    // A negative result means the answer is still pending and leads to another poll. The limit is
    // 1,048,576 polls, after which the object counts as visible.
    for (int i = 0; i < kMaxPolls; ++i) {
        const int r = V3D_GetQueryResult(q, nullptr, 1);
        if (r >= 0)
            return r;
        if (q && !q->query)
            return 1;  // the device was lost: visible
    }
    return 1;
}

}  // namespace

namespace framedetail {

void CameraPosition(const V3DCAMERA* camera, double* out) {
    V3D_GetCameraPositionD(out, camera);
}

// The camera position is subtracted before narrowing to float. Near 1,000,000 neighbouring floats
// are 0.0625 apart, so converting world coordinates first would make the sphere jitter against the
// frustum.
bool SphereVisible(const V3DOBJECT* o, const V3DCAMERA* camera, const double* cameraPosition) {
    const float sphere[4] = {float(o->centre[0] - cameraPosition[0]), float(o->centre[1] - cameraPosition[1]),
                             float(o->centre[2] - cameraPosition[2]), float(o->radius)};
    return V3D_SphereInFrustum(camera, sphere) != 0;
}

// Looks up the object's interior, leaf and light volume again only when cellDirty is set, so code
// that moves an object must set that flag or the old cell stays in use.
void RecomputeCell(V3DOBJECT* o) {
    if (!o->cellDirty)
        return;
    V3DSCENEOWNERS& owners = V3D_SceneOwners();
    // The cell is looked up 25 units above the object's position and the light volume 50 above: an
    // object at height 100 is tested at 125 and 150. A point exactly on the floor could fall on a
    // cell boundary.
    const double point[3] = {o->position[0], o->position[1], o->position[2] + 25.0};
    int leaf = -1;
    V3DOBJECT* interior = owners.findInteriorLeafAt ? owners.findInteriorLeafAt(o->scene, point, &leaf) : nullptr;
    o->cellDirty = 0;
    o->cellInterior = interior;
    o->cellLeaf = interior ? leaf : -1;
    if (!interior) {
        o->lightVolume = -1;
        return;
    }
    // Lights are unscheduled only when the new cell is indoors; the outdoor case has returned
    // before this.
    if (o->lights)
        for (V3DLISTNODE* n = o->lights->head; n; n = n->next)
            V3D_UnscheduleLight(static_cast<V3DLIGHT*>(n->data));
    const double probe[3] = {o->position[0], o->position[1], o->position[2] + 50.0};
    o->lightVolume = owners.lightVolumeAt ? owners.lightVolumeAt(interior->placement, probe) : -1;
}

// Refreshes a stale cell before comparing, so callers need not call RecomputeCell themselves.
bool VisibleFromCameraCell(V3DOBJECT* o, void* cameraInterior, int cameraLeaf, int outdoorsVisible) {
    RecomputeCell(o);
    return V3D_ObjectVisibleFromCell(o->cellLeaf, o->cellInterior, outdoorsVisible, cameraInterior, cameraLeaf) != 0;
}

void OccludeeBox(const V3DOBJECT* o, double* box) {
    std::copy(o->bounds, o->bounds + 6, box);
    // With an occludee node the box keeps its top, and its bottom is set one node height below
    // that. Bounds from 0 to 100 and a node from 10 to 40 give a box from 70 to 100.
    if (o->occludeeNode)
        box[2] = box[5] - double(o->occludeeNode->boxMax[2] - o->occludeeNode->boxMin[2]);
}

// A single state serves the whole process, so changing the test mode through one scene also drops
// the frozen set and queries of any other.
Occlusion& OcclusionState() {
    static Occlusion state;
    return state;
}

// Draws what is queued inside a query and adds the object to the frozen set if pixels were
// counted. An object with no visible pixels returns early, stays out of the set and keeps its
// QUERY_PENDING flag.
void OneShotTest(V3DOBJECT* o, const V3DCAMERA* camera) {
    Occlusion& s = OcclusionState();
    V3DQUERY* q = V3D_BeginQuery(0);
    const int drawn = V3D_RenderQueueFlush(camera);
    int count;
    if (drawn > 0) {
        // If no query could be created the object counts as visible, with one pixel.
        count = q ? WaitForQuery(q) : 1;
        s.lastCount = count;
        if (q)
            V3D_FreeQuery(q);
        if (count <= 0)
            return;
    } else {
        if (q) {
            V3D_EndQuery(q);
            V3D_FreeQuery(q);
        }
        // Nothing was drawn, so there is no count for this object. It is recorded with the count
        // of the last object that was measured.
        count = s.lastCount;
    }
    s.frozen.emplace_back(o, count);
    o->flags &= ~V3D_OBJF_QUERY_PENDING;
}

// Turns finished queries into OCCLUDED flags and frees them. With discard set the answers are
// dropped but the queries are still waited for and freed.
void ResolveQueries(bool waitFirst, bool discard) {
    Occlusion& s = OcclusionState();
    if (s.queries.empty())
        return;
    if (!waitFirst) {
        // Without waitFirst only the oldest query is peeked at. Once it has answered, the
        // remaining ones are waited for, so the batch is resolved as a whole or not at all.
        const int first = V3D_GetQueryResult(s.queries.front().first, nullptr, 0);
        if (first < 0 && s.queries.front().first->query)
            return;  // not ready: the flags stay as they are for this frame
    }
    for (auto& [query, object] : s.queries) {
        const int pixels = WaitForQuery(query);
        // The object is null if it was forgotten while its query was running; the query itself
        // must still be freed.
        if (!discard && pixels < 1 && object)
            object->flags |= V3D_OBJF_OCCLUDED;
        V3D_FreeQuery(query);
    }
    s.queries.clear();
}

}  // namespace framedetail

// Builds the list in three steps: examine the candidates, sort the survivors by distance, then
// link them into nodes from the scene's scratch pool. A null return means missing arguments or
// nothing to draw.
V3DVISNODE* V3D_CollectVisibleObjects(V3DSCENE* scene, V3DCAMERA* camera, void* cameraInterior, int cameraLeaf,
                                      int outdoorsVisible) {
    if (!scene || !camera)
        return nullptr;
    Occlusion& occ = OcclusionState();
    // Frozen means that a list exists while neither test mode is running. Only the objects in the
    // frozen set are then examined, and the occluder test is skipped.
    const bool frozen = occ.listExists && !occ.oneShot && !occ.continuous;
    double cameraPos[3];
    CameraPosition(camera, cameraPos);

    // Survivors in examination order; sorted once at the end (nearest first, ties later-examined first).
    struct Survivor {
        float distance2;
        uint32_t examined;  // the tie-break: later first
        V3DOBJECT* object;
    };
    // The buffer is kept between calls so its capacity is reused, which is why it must be cleared
    // first.
    static thread_local std::vector<Survivor> survivors;
    survivors.clear();
    auto examine = [&](V3DOBJECT* o) {
        if ((o->flags & V3D_OBJF_HIDDEN) || LibraryDisabled(o))
            return;
        // UpdateAnimated has already tested these objects and set their distance for this frame,
        // so its VISIBLE flag decides.
        if (o->flags & V3D_OBJF_POSED) {
            if (o->flags & V3D_OBJF_VISIBLE)
                survivors.push_back({o->cameraDistance2, uint32_t(survivors.size()), o});
            return;
        }
        o->flags &= ~V3D_OBJF_VISIBLE;
        o->cameraDistance2 = Distance2(o->position, cameraPos);
        // Objects with a draw callback skip the distance and frustum tests but not the cell and
        // occluder tests.
        if (!o->drawCallback && o->cameraDistance2 > o->visibleDistance2)
            return;
        if ((scene->switches & kSwitchFrustum) && !o->drawCallback && !SphereVisible(o, camera, cameraPos) &&
            !(o->effects && o->cameraDistance2 <= kEffectKeepDistance2))
            return;
        if (!(o->flags & V3D_OBJF_NO_CELL) && !VisibleFromCameraCell(o, cameraInterior, cameraLeaf, outdoorsVisible))
            return;
        o->flags |= V3D_OBJF_VISIBLE;
        if (!frozen && (scene->switches & kSwitchOccluders)) {
            double box[6];
            OccludeeBox(o, box);
            if (!V3D_OcclusionTestBox(box, camera, scene->occlusion)) {
                o->flags &= ~V3D_OBJF_VISIBLE;
                return;
            }
        }
        // Reached only by objects that passed every test above, so rejected ones keep their base
        // translation untouched.
        NegateBaseTranslation(o);
        survivors.push_back({o->cameraDistance2, uint32_t(survivors.size()), o});
    };
    if (frozen) {
        for (auto& entry : occ.frozen)
            examine(entry.first);
    } else {
        ForEachObjectPrefetched(scene, V3D_SCENELIST_MODELS, examine);
    }
    // Later-examined first among equals, by the examination count: an in-place sort, where a stable one would take
    // a fresh buffer every frame. A NaN distance sorts as the farthest.
    std::sort(survivors.begin(), survivors.end(), [](const Survivor& a, const Survivor& b) {
        // A NaN compares false with everything, which would break the strict ordering std::sort
        // requires; infinity gives it a definite place. For distances 9, 4, 4 in examination order
        // the result is third, second, first.
        const float da = std::isnan(a.distance2) ? INFINITY : a.distance2;
        const float db = std::isnan(b.distance2) ? INFINITY : b.distance2;
        return da < db || (da == db && a.examined > b.examined);
    });
    V3DVISNODE* head = nullptr;
    // tail points at the link to fill next, so the first node needs no special case and a skipped
    // survivor leaves the chain intact.
    V3DVISNODE** tail = &head;
    for (const Survivor& s : survivors) {
        auto* node = static_cast<V3DVISNODE*>(V3D_PoolAlloc(scene->scratchPool));
        if (!node)
            continue;  // an exhausted pool leaves the object out
        *node = V3DVISNODE{nullptr, s.distance2, s.object};
        *tail = node;
        tail = &node->next;
    }
    return head;
}

// Resets the test state fully before choosing a mode, so repeating the current mode starts it
// over. Modes other than 1 and 2 switch testing off and return 0, the same value as for a null
// scene.
int V3D_SetOcclusionTestMode(V3DSCENE* scene, int mode) {
    if (!scene)
        return 0;
    if (V3DLIST* list = scene->lists[V3D_SCENELIST_MODELS])
        for (V3DLISTNODE* n = list->head; n; n = n->next) {
            auto* o = static_cast<V3DOBJECT*>(n->data);
            o->flags = (o->flags | V3D_OBJF_QUERY_PENDING) & ~V3D_OBJF_OCCLUDED;
        }
    Occlusion& s = OcclusionState();
    s.oneShot = s.continuous = false;
    // Outstanding queries are drained with discard, since their answers would otherwise set
    // OCCLUDED again on objects just cleared above.
    ResolveQueries(true, true);
    s.frozen.clear();
    s.listExists = false;
    s.lastCount = 0;
    if (mode != 1 && mode != 2)
        return 0;
    s.listExists = true;
    (mode == 1 ? s.oneShot : s.continuous) = true;
    return 1;
}

// With checks switched off any object counts as visible. While an occlusion list exists the answer
// comes from OCCLUDED, otherwise from the VISIBLE flag of the last collection or update.
int V3D_IsObjectVisible(V3DOBJECT* object) {
    if (!object)
        return 0;
    const Occlusion& s = OcclusionState();
    if (!s.checks)
        return 1;
    if (s.listExists)
        return (object->flags & V3D_OBJF_OCCLUDED) ? 0 : 1;
    return (object->flags & V3D_OBJF_VISIBLE) ? 1 : 0;
}

void V3D_SetVisibilityChecks(int on) {
    OcclusionState().checks = on != 0;
}

// Call this before an object is freed. Its frozen entries are removed, but its queries stay with a
// null object so that ResolveQueries can still release them.
void V3D_ForgetOcclusionObject(V3DOBJECT* object) {
    Occlusion& s = OcclusionState();
    std::erase_if(s.frozen, [object](const auto& e) { return e.first == object; });
    for (auto& e : s.queries)
        if (e.second == object)
            e.second = nullptr;
}
