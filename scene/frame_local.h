// What the frame files of the scene share: camera-relative distances, the object tests the update, the visibility and
// the passes repeat, and the engine-wide frame state.
#pragma once

#include <bit>
#include <cstdint>
#include <utility>
#include <vector>

#include "core/list.h"
#include "render/matlib.h"
#include "scene/object_local.h"
#include "scene/scene_owners.h"
#include "scene/v3d_frame.h"
#include "scene/v3d_object.h"
#include "scene/v3d_scene.h"

struct V3DQUERY;
struct V3DINSTANCE;

namespace framedetail {

// Bits of the scene's switches word that the frame files test (some bits carry two names, one for each use).
constexpr uint32_t kSwitchFog = 0x1, kSwitchSky = 0x2, kSwitchTerrain = 0x4, kSwitchInteriors = 0x8,
                   kSwitchObjects = 0x10, kSwitchTrees = 0x20, kSwitchGroundCover = 0x40, kSwitchClutter = 0x80,
                   kSwitchCloth = 0x100, kSwitchShadowVolumes = 0x200, kSwitchCanopy = 0x400, kSwitchOccluders = 0x2000,
                   kSwitchShadowMaps = 0x4000, kSwitchFrustum = 0x8000, kSwitchAnimCull = 0x8000,
                   kSwitchDepthPass = 0x10000, kSwitchShadowCull = 0x20000, kSwitchForceSky = 0x40000,
                   kSwitchWeatherIndoors = 0x40000, kSwitchPass2 = 0x100000;

// Objects outside the frustum that carry effects stay visible up to this squared distance (500 units).
constexpr float kEffectKeepDistance2 = 250000.0f;

// Calls fn(object) for every object of one of the scene's lists; the successor is read first, as the call may take
// the object out of the list.
template <typename Fn>
void ForEachObject(V3DSCENE* scene, int which, Fn fn) {
    if (V3DLIST* list = scene->lists[which])
        for (V3DLISTNODE* n = list->head; n;) {
            V3DLISTNODE* next = n->next;
            fn(static_cast<V3DOBJECT*>(n->data));
            n = next;
        }
}

// Prefetching for the object loops of a frame. Objects lie a pool block apart and the visible list is in distance
// order, not in memory order: the hardware's prefetchers follow neither, and with tens of thousands of objects each
// object's lines would otherwise come from memory one miss at a time. The loops ask for an object's lines some places
// ahead of its turn, for its instance's a few places ahead (the object has come by then) and for the instance's node
// states two places ahead (the instance has come by then).
constexpr int kPrefetchObjectsAhead = 8;
constexpr int kPrefetchInstancesAhead = 4;
constexpr int kPrefetchStatesAhead = 2;

// The lines of the object that a loop reads to draw it: lines 0 to 3 and the two matrices. No memory is read.
inline void PrefetchDrawnObject(const V3DOBJECT* o) {
    const char* p = reinterpret_cast<const char*>(o);
    for (int line = 0; line < 4; ++line)
        __builtin_prefetch(p + 64 * line);
    __builtin_prefetch(&o->rotation);
    __builtin_prefetch(&o->baseMatrix);
}

inline const V3DOBJECT* LookAheadObject(const V3DLISTNODE* n) {
    return static_cast<const V3DOBJECT*>(n->data);
}
inline const V3DOBJECT* LookAheadObject(const V3DVISNODE* n) {
    return n->object;
}

// The three look-ahead places of a walk over a list of objects (scene list entries or visible-list nodes). Step()
// once per object, before the walk handles its own: the walk may take only its own object out of the list.
template <typename Node>
struct ObjectLookAhead {
    explicit ObjectLookAhead(const Node* head)
        : objects(Skip(head, kPrefetchObjectsAhead)),
          instances(Skip(head, kPrefetchInstancesAhead)),
          states(Skip(head, kPrefetchStatesAhead)) {}
    void Step() {
        if (objects) {
            if (const V3DOBJECT* o = LookAheadObject(objects))
                PrefetchDrawnObject(o);
            objects = objects->next;
        }
        if (instances) {
            if (const V3DOBJECT* o = LookAheadObject(instances))
                objdetail::PrefetchInstance(o);
            instances = instances->next;
        }
        if (states) {
            if (const V3DOBJECT* o = LookAheadObject(states))
                objdetail::PrefetchInstanceStates(o);
            states = states->next;
        }
    }
    static const Node* Skip(const Node* n, int places) {
        for (int i = 0; n && i < places; ++i)
            n = n->next;
        return n;
    }
    const Node* objects;
    const Node* instances;
    const Node* states;
};

// ForEachObject for the loops that may draw every object of a list, prefetching ahead as above.
template <typename Fn>
void ForEachObjectPrefetched(V3DSCENE* scene, int which, Fn fn) {
    V3DLIST* list = scene->lists[which];
    if (!list)
        return;
    ObjectLookAhead<V3DLISTNODE> ahead(list->head);
    for (V3DLISTNODE* n = list->head; n;) {
        ahead.Step();
        V3DLISTNODE* next = n->next;
        fn(static_cast<V3DOBJECT*>(n->data));
        n = next;
    }
}

// Squared distance with every coordinate difference rounded to float first.
inline float Distance2(const double* a, const double* b) {
    float sum = 0.0f;
    for (int i = 0; i < 3; ++i) {
        const float d = float(a[i] - b[i]);
        sum += d * d;
    }
    return sum;
}

// The squared distance computed in double and rounded to float once (the video and Flash switches measure so).
inline float Distance2Rounded(const double* a, const double* b) {
    double sum = 0.0;
    for (int i = 0; i < 3; ++i)
        sum += (a[i] - b[i]) * (a[i] - b[i]);
    return float(sum);
}

void CameraPosition(const V3DCAMERA* camera, double* out);

// The rotation matrix takes the negated translation of the base matrix. Every loop of a frame does this for every
// object, and the value is nearly always there already: an element is stored only when its bits differ, so that the
// object's rotation line is not made dirty (and written back to memory) once per loop.
inline void NegateBaseTranslation(V3DOBJECT* o) {
    for (int i = 0; i < 3; ++i) {
        const float negated = -o->baseMatrix.m[4 * i + 3];
        float& stored = o->rotation.m[4 * i + 3];
        if (std::bit_cast<uint32_t>(stored) != std::bit_cast<uint32_t>(negated))
            stored = negated;
    }
}

inline bool LibraryDisabled(const V3DOBJECT* o) {
    return o->matLib && o->matLib->disabled;
}

// The object's bounding sphere relative to the camera position inside the camera's frustum.
bool SphereVisible(const V3DOBJECT* o, const V3DCAMERA* camera, const double* cameraPosition);

// Recomputes a dirty interior cell (at the position raised by 25), unscheduling the object's lights and finding its
// light volume.
void RecomputeCell(V3DOBJECT* o);

// The cell test of the update and the visibility: false when the object cannot be seen from the camera's cell.
bool VisibleFromCameraCell(V3DOBJECT* o, void* cameraInterior, int cameraLeaf, int outdoorsVisible);

// The object's world box with its lower z raised to the top slice of its occludee node, when it has one.
void OccludeeBox(const V3DOBJECT* o, double* box);

// Engine-wide occlusion-test state (one scene at a time).
struct Occlusion {
    bool listExists = false;
    bool oneShot = false;
    bool continuous = false;
    bool checks = false;                                    // off at start
    std::vector<std::pair<V3DOBJECT*, int>> frozen;         // mode 1: objects that drew pixels, with the count
    std::vector<std::pair<V3DQUERY*, V3DOBJECT*>> queries;  // mode 2 and late queries
    int lastCount = 0;
};
Occlusion& OcclusionState();

// The one-shot test for an object just drawn by the main pass.
void OneShotTest(V3DOBJECT* o, const V3DCAMERA* camera);
// Resolves the pending queries: an object whose query drew fewer than 1 pixel is marked occluded. With waitFirst
// false, a first query without an answer leaves everything for the next frame. discard: results are not applied.
void ResolveQueries(bool waitFirst, bool discard);

// The common draw of every object loop: distance (unless given), detail, cloth, then the draw callback or the model
// instance. Returns the callback's answer (1 for a model draw).
int CommonDraw(V3DSCENE* scene, V3DOBJECT* o, V3DCAMERA* camera, const double* distanceFrom, int stage,
               bool useStoredDistance);
// The screen pick of one model instance at one pixel: true when the model was hit (the record then holds the hit
// when it was nearer than the range).
bool PickModel(V3DSCENE* scene, void* hitObject, V3DINSTANCE* instance, const V3DCAMERA* camera, int x, int y,
               int scaled);
// Hides and shows the detail nodes for the object's camera distance.
void SelectDetail(V3DOBJECT* o);

// Wireframe mode off around the shadow, depth and bar drawing.
struct WireframeSuspend {
    WireframeSuspend();
    ~WireframeSuspend();
    int saved;
};

// Back to the back buffer and its depth surface, pending 2D batches and render states sent first.
void BackToBackBuffer();
// Clears colour, depth to 1.0 and the stencil when present (no device: nothing).
void ClearTarget();

// Frame-wide values the main pass and the shadow pass share.
struct FrameShared {
    float sunDirection[3] = {1.0f, 1.0f, 1.0f};
};
FrameShared& Shared();

// Runs the shadow cascades of one frame.
void RenderShadowPass(V3DSCENE* scene, V3DCAMERA* camera, int outdoorsVisible);

}  // namespace framedetail
