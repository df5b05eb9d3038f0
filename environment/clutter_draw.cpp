// Clutter visibility and drawing: the per-frame gather of the near and mid nodes' instances into per-type visible
// lists with distance and fade, picking and ray tests, the mesh render pass through the collection batch, and the
// debug boxes.
#include <cmath>
#include <cstring>

#include "core/list.h"
#include "environment/clutter_local.h"
#include "environment/draw_constants.h"
#include "environment/v3d_clutter.h"
#include "environment/v3d_lodtree.h"
#include "math/fast_sqrt.h"
#include "math/v3d_geometry.h"
#include "models/v3d_model.h"
#include "platform/gfx/gfx_types.h"
#include "render/shaders/v3d_collection.h"
#include "render/shaders/v3d_prim.h"
#include "render/v3d_2d.h"
#include "render/v3d_camera.h"
#include "render/v3d_device.h"
#include "scene/visibility/v3d_view.h"

namespace {


// State shared by the gather, the draw and the picking. The initialisers are also the reset
// values, since V3D_ClutterResetDrawState assigns a fresh object.
struct ClutterDrawState {
    // Set by V3D_ClutterFrameStart and cleared by V3D_ClutterFrameEnd, so a second start within a
    // frame doesn't gather again.
    bool framePrepared = false;
    // A distance of 0 means no pick is armed; a null instance means nothing has been hit yet.
    V3DCLUTTERPICK pick{};
    uint32_t savedZWrite = 0, savedSpecular = 0, savedCull = 0;
    int32_t savedBlend = 0;
    bool debugCollect = false, debugMap = false;
    // Created on demand by the gather while debugCollect is on; its nodes point at the clutter's
    // own instances.
    V3DLIST* debugList = nullptr;
    bool impostors = true;
    float lightDirection[3] = {0, 0, 0};
    bool lightDirectionSet = false;
    uint32_t lightColor = 0xFFFFFFFFu;
    int meshesFrame = 0, meshesSinceBegin = 0, frameDrawCalls = 0;
};

ClutterDrawState g_draw;

// The one validity check for an instance: a non-null result also proves that the instance and its
// type are non-null and the object index is in range (0 to 2 for an objectCount of 3). In the
// result, p[1] lifts the bounding sphere's centre along z and p[2] is its radius.
const float* Params(const V3DCLUTTERINSTANCE* instance) {
    const V3DCLUTTERTYPE* t = instance ? instance->type : nullptr;
    return t && t->params && instance->object >= 0 && instance->object < t->objectCount ? t->params[instance->object]
                                                                                        : nullptr;
}

// Resets only the list heads. The instances keep their old next pointers, which mean nothing until
// a gather links them again.
void EmptyVisibleLists() {
    for (int i = 0; V3DCLUTTERDRAW* d = V3D_ClutterGetDraw(i); ++i)
        d->visible = nullptr;
}

float Dot3(const float* a, const float* b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// The sphere part of the ray tests: v is the centre relative to the ray's origin. False when the ray starts outside
// the sphere and runs away from it or passes it by.
bool RayMeetsSphere(const float v[3], const float direction[3], float radius) {
    const float v2 = Dot3(v, v), along = Dot3(direction, v);
    if (v2 < radius * radius)
        return true;
    // The direction must have unit length, which makes v2 - along * along the squared distance
    // from the centre to the ray's line. With v = (10, 3, 0), direction (1, 0, 0) and radius 4
    // that is 109 - 100 = 9, within 16, so the ray meets the sphere.
    return along >= 0 && v2 - along * along <= radius * radius;
}

// Elements 3, 7 and 11 are the translation. The matrix becomes camera-relative, so eye must come
// from a gather with the camera that is being drawn.
void SetEyeTranslation(V3DCLUTTERINSTANCE* instance) {
    instance->transform.m[3] = instance->eye[0];
    instance->transform.m[7] = instance->eye[1];
    instance->transform.m[11] = instance->eye[2];
}

// Reads the type's collection without a check, so callers must have tested the type and
// collection.
void AddMesh(V3DCLUTTERINSTANCE* instance, float fade) {
    SetEyeTranslation(instance);
    V3D_CollectionBatchAdd(instance->transform.m, instance->type->collection, instance->object, fade);
    ++g_draw.meshesFrame;
    ++g_draw.meshesSinceBegin;
}

}  // namespace

// The mesh count is cleared before the early return, so it restarts even when the frame is already
// prepared. The gather has to precede the impostor update, so that the instances' eye positions,
// distances and visible lists are current for this camera.
void V3D_ClutterFrameStart(V3DCAMERA* camera) {
    g_draw.meshesFrame = 0;
    if (!V3D_ClutterIsActive() || g_draw.framePrepared)
        return;
    if (V3D_ClutterTypeCount() > 0 && g_draw.impostors && camera) {
        V3D_ClutterGatherVisible(camera, nullptr, V3D_ClutterGetFarRange(), 0);
        V3D_ClutterUpdateImpostors(camera);
    }
    g_draw.framePrepared = true;
}

void V3D_ClutterFrameEnd() {
    EmptyVisibleLists();
    g_draw.framePrepared = false;
}

// Returns the number of tree nodes visited, not of instances. The visible lists are rebuilt from
// empty, so a later call replaces the result of an earlier one; a null camera just leaves them
// empty.
int V3D_ClutterGatherVisible(V3DCAMERA* camera, V3DCAMERA* pick, float range, float bias) {
    V3DLODTREE* tree = V3D_ClutterGetTree();
    if (!tree)
        return 0;
    EmptyVisibleLists();
    if (!camera)
        return 0;
    V3D_LodTreeSetCameraView(tree, camera);
    // Keeps the near range within the requested one: a range of 50 with a near range of 80
    // collects with 50 for both.
    const float nearRange = std::fmin(range, V3D_ClutterGetNearRange());
    V3D_LodTreeCollectVisible(tree, camera->posD, nearRange, range);
    const int nearCount = V3D_LodTreeNearCount(tree), midCount = V3D_LodTreeMidCount(tree);
    // One index runs through the near nodes and then the mid ones: with 3 near and 2 mid nodes, i
    // = 3 is mid node 0.
    for (int i = 0; i < nearCount + midCount; ++i) {
        V3DLODNODE* node = i < nearCount ? V3D_LodTreeNearNode(tree, i) : V3D_LodTreeMidNode(tree, i - nearCount);
        if (node)
            V3D_ClutterGatherNode(static_cast<V3DLIST*>(node->userData), camera, pick, bias);
    }
    return nearCount + midCount;
}

// Adds to the visible lists without clearing them. Each instance may be met only once between two
// clears: a second insertion would overwrite its next pointer and could close the list into a
// loop.
void V3D_ClutterGatherNode(V3DLIST* instances, V3DCAMERA* camera, V3DCAMERA* pick, float bias) {
    if (!instances || !camera)
        return;
    // Compared with a squared distance, so the factor stretches the reach by its square root,
    // about 1.19. A far range of 100 gives 14142, which lets in centres up to about 118.9 away.
    const float limit = V3D_ClutterGetFarRangeSquared() * 1.4142f;
    for (V3DLISTNODE* entry = instances->head; entry; entry = entry->next) {
        auto* instance = static_cast<V3DCLUTTERINSTANCE*>(entry->data);
        const float* p = Params(instance);
        if (!p || !instance->draw)
            continue;
        // Indexing from x needs x, y and z to stay adjacent members of one type. The subtraction
        // comes before the cast to float, so the small offset keeps its precision when the world
        // coordinates are large.
        for (int k = 0; k < 3; ++k)
            instance->eye[k] = float((&instance->x)[k] - camera->posD[k]);
        // Centre and radius; Dot3 reads just the first three values, so the radius stays out of q.
        const float sphere[4] = {instance->eye[0], instance->eye[1], instance->eye[2] + p[1], p[2]};
        const float q = Dot3(sphere, sphere);
        // Written so that a NaN position is dropped too.
        if (!(q < limit) || !V3D_SphereInFrustum(camera, sphere))
            continue;
        // A positive bias makes the instance count as nearer: 120 away with a bias of 20 gives
        // 100, and the fade is computed from that.
        instance->distance = V3D_FastSqrt(q) - bias;
        V3D_ClutterInstanceUpdateFade(instance);
        if (g_draw.debugCollect) {
            if (!g_draw.debugList)
                g_draw.debugList = V3D_ListCreate();
            if (g_draw.debugList)
                V3D_ListAddTail(g_draw.debugList, nullptr, 0, instance);
        }
        if (pick && g_draw.pick.distance > 0) {  // an unarmed pick could never be met
            V3DCLUTTERPICK& r = g_draw.pick;
            float hit[3], t = 0, normal[3];
            // r.distance shrinks with each hit, so the nearest instance wins: after a hit at 40
            // the next one must be below 40, and on a tie the first stays. The hit is
            // camera-relative, hence the camera position added below.
            if (V3D_ClutterPickInstance(instance, pick, r.x, r.y, r.distance, &hit[0], &hit[1], &hit[2], &t, normal) &&
                t >= 0 && t < r.distance) {
                r.instance = instance;
                for (int k = 0; k < 3; ++k) {
                    r.hit[k] = double(hit[k]) + camera->posD[k];
                    r.normal[k] = normal[k];
                }
                r.distance = t;
            }
        }
        // Inserted at the head, so the list runs in reverse order of gathering.
        instance->next = instance->draw->visible;
        instance->draw->visible = instance;
    }
}

// The fade as the clutter has always computed it: distance against the squared ranges, so with the usual ranges
// every gathered instance is fully opaque.
float V3D_ClutterInstanceUpdateFade(V3DCLUTTERINSTANCE* instance) {
    // With ranges of 50 and 100 the squares are 2500 and 10000, so a distance of 100 gives 1 +
    // 2400 / 10000 = 1.24, clamped to 1. The result is also stored in the instance, where
    // V3D_ClutterRender reads it.
    if (!instance)
        return 0;
    float fade = 1 - (instance->distance - V3D_ClutterGetNearRangeSquared()) / V3D_ClutterGetFarRangeSquared();
    fade = fade < 0 ? 0 : fade > 1 ? 1 : fade;
    instance->fade = fade;
    return fade;
}

// Draws what the last gather left in the visible lists and gathers nothing itself, so it has to
// run before V3D_ClutterFrameEnd empties them.
void V3D_ClutterRender(V3DCAMERA* camera) {
    if (!V3D_ClutterIsActive() || !camera)
        return;
    if (g_draw.debugMap && V3D_ClutterGetTree())
        V3D_LodTreeDrawMap(camera->posD, V3D_ClutterGetTree(), int(2700 - camera->angles[0]));
    if (!V3D_ClutterGetDraw(0))
        return;
    V3D_SetProjectionMatrix(&camera->proj);
    for (int i = 0; V3DCLUTTERDRAW* d = V3D_ClutterGetDraw(i); ++i) {
        V3D_ClutterBeginDraw(camera);
        if (!d->visible || !d->type || !d->type->collection)
            continue;
        V3D_CollectionBatchBegin(d->type->collection, 1);
        // With impostors on, instances shown as impostors are left out here, so they aren't drawn
        // as meshes too. With them off, the whole list goes to the batch.
        for (V3DCLUTTERINSTANCE* instance = d->visible; instance; instance = instance->next)
            if (!(g_draw.impostors && V3D_ClutterImpostorShown(instance)))
                AddMesh(instance, instance->fade);
    }
    V3D_ClutterEndDraw();
    if (g_draw.impostors)
        V3D_ClutterDrawImpostors(camera);
}

void V3D_ClutterBeginDraw(V3DCAMERA* camera) {
    g_draw.savedZWrite = V3D_GetRenderState(gfx::RS_ZWRITEENABLE);
    g_draw.savedBlend = V3D_GetBlendMode();
    g_draw.savedSpecular = V3D_GetSpecular();
    g_draw.savedCull = V3D_GetCullMode();
    g_draw.meshesSinceBegin = 0;
    V3D_SetRenderState(gfx::RS_ZWRITEENABLE, 1);
    V3D_SetSpecular(0);
    V3D_SetCullMode(gfx::CULL_CW);
    // The colour is packed as alpha, red, green, blue from the top byte down, and the alpha is
    // ignored: 0xFFFF8000 becomes 1, 0.502, 0.
    const uint32_t c = g_draw.lightColor;
    const float rgb[3] = {float((c >> 16) & 0xFF) / 255.0f, float((c >> 8) & 0xFF) / 255.0f, float(c & 0xFF) / 255.0f};
    V3D_SetCollectionLightColor(rgb);
    V3D_CollectionBatchSetup(camera);
    // Until V3D_ClutterSetLightDirection has been called, nothing is written to the register here.
    if (g_draw.lightDirectionSet) {
        // The collection programs light along register 5 (the sun's direction, scaled as they expect).
        const float* l = g_draw.lightDirection;
        const float direction[4] = {0.8f * l[0], 0.8f * l[1], 0.8f * l[2], 0};
        V3D_SetVertexShaderConstants(1, direction, 5);
    }
}

// Uses the eye position and fade of the last gather, so the instance must have been gathered for
// the current camera. A useFade of 0 draws it fully opaque.
void V3D_ClutterDrawInstance(V3DCLUTTERINSTANCE* instance, V3DCAMERA*, int useFade) {
    if (instance && instance->type && instance->type->collection)
        AddMesh(instance, useFade ? instance->fade : 1.0f);
}

void V3D_ClutterEndDraw() {
    V3D_SetRenderState(gfx::RS_ZWRITEENABLE, g_draw.savedZWrite);
    V3D_SetBlendMode(g_draw.savedBlend);
    V3D_SetSpecular(int(g_draw.savedSpecular));
    V3D_SetCullMode(g_draw.savedCull);
    V3D_CollectionBatchEnd();
    V3D_FlushBatchIfAny();
}

// Restarts at each V3D_ClutterBeginDraw. V3D_ClutterRender begins once per draw entry, so
// afterwards this covers the last entry alone, while V3D_ClutterDrawnCount covers the frame.
int V3D_ClutterDrawMeshCount() {
    return g_draw.meshesSinceBegin;
}
int V3D_ClutterDrawnCount() {
    return g_draw.meshesFrame;
}
int V3D_ClutterFrameDrawCalls() {
    return g_draw.frameDrawCalls;
}
int V3D_ClutterGetStat() {
    return 0;
}
void V3D_ClutterNop() {}

// ---- picking and rays
// -------------------------------------------------------------------------------------------------------------

void V3D_ClutterPickBegin(int x, int y, double maxDistance) {
    g_draw.pick = V3DCLUTTERPICK{};
    g_draw.pick.x = x;
    g_draw.pick.y = y;
    g_draw.pick.distance = maxDistance;
}

// Points into the shared state, so the contents change with the next V3D_ClutterPickBegin, armed
// gather or reset.
const V3DCLUTTERPICK* V3D_ClutterPickResult() {
    return g_draw.pick.instance ? &g_draw.pick : nullptr;
}

// Works in camera-relative space from the instance's eye position, which must be current. The
// sphere test weeds out most misses before the mesh bounds are fetched. The box is those bounds
// shifted by eye, without the transform's rotation. Output pointers may be null, and on a miss
// none is written.
int V3D_ClutterPickInstance(V3DCLUTTERINSTANCE* instance, V3DCAMERA* pick, int x, int y, double maxDistance,
                            float* hitX, float* hitY, float* hitZ, float* distance, float* normal) {
    const float* p = Params(instance);
    float origin[3], direction[3];
    if (!p || !instance->type->collection || !V3D_GetPickRay(origin, direction, pick, x, y))
        return 0;
    const float v[3] = {instance->eye[0] - origin[0], instance->eye[1] - origin[1],
                        instance->eye[2] + p[1] - origin[2]};
    if (!RayMeetsSphere(v, direction, p[2]))
        return 0;
    float lo[3], hi[3];
    if (!V3D_GetCollectionMeshBounds(instance->type->collection, instance->object, lo, hi))
        return 0;
    float hit[3], t = 0;
    if (!V3D_RayBoxIntersect(hit, origin, direction, lo[0] + instance->eye[0], lo[1] + instance->eye[1],
                             lo[2] + instance->eye[2], hi[0] + instance->eye[0], hi[1] + instance->eye[1],
                             hi[2] + instance->eye[2], &t) ||
        double(t) > maxDistance)
        return 0;
    float* outs[3] = {hitX, hitY, hitZ};
    for (int k = 0; k < 3; ++k) {
        if (outs[k])
            *outs[k] = hit[k];
        // The normal is simply the reversed ray, facing the viewer, not one taken from the mesh
        // surface.
        if (normal)
            normal[k] = -direction[k];
    }
    if (distance)
        *distance = t;
    return 1;
}

// Works from world positions and doesn't use eye, so no gather is needed first. The target gives
// only the direction: with a target 10 away and a maxDistance of 50, the ray is tested over the
// full 50.
int V3D_ClutterRayTest(const double target[3], V3DCLUTTERINSTANCE* instance, const double origin[3], float maxDistance,
                       double* hitX, double* hitY, double* hitZ, float* distance, float* normal) {
    const float* p = Params(instance);
    if (!p || !target || !origin || !instance->type->collection)
        return 0;
    float direction[3] = {float(target[0] - origin[0]), float(target[1] - origin[1]), float(target[2] - origin[2])};
    const float length = std::sqrt(Dot3(direction, direction));
    // Rejects a target equal to the origin, which would divide by zero, and a NaN length as well.
    if (!(length > 0))
        return 0;
    for (float& d : direction)
        d /= length;
    const float v[3] = {float(instance->x - origin[0]), float(instance->y - origin[1]),
                        float(instance->z + p[1] - origin[2])};
    // The second part compares the sphere's nearest point: a centre 60 away with radius 5 is at
    // least 55 off, beyond a maxDistance of 50.
    if (!RayMeetsSphere(v, direction, p[2]) || std::sqrt(Dot3(v, v)) - p[2] > maxDistance)
        return 0;
    // A copy, so the instance's own matrix keeps its translation. The copy is placed relative to
    // the ray's origin, which is why the ray starts at zero.
    V3DMATRIX transform = instance->transform;
    transform.m[3] = v[0];
    transform.m[7] = v[1];
    // Takes the sphere's lift back out, since the mesh stands at the instance's position and not
    // at the sphere's centre.
    transform.m[11] = v[2] - p[1];
    const float start[3] = {0, 0, 0};
    const float end[3] = {direction[0] * maxDistance, direction[1] * maxDistance, direction[2] * maxDistance};
    float hit[3] = {0, 0, 0};
    const int result = V3D_CollectionRayTest(instance->object, instance->type->collection, transform.m, start, end,
                                             maxDistance, &hit[0], &hit[1], &hit[2], distance, normal);
    if (result) {
        double* outs[3] = {hitX, hitY, hitZ};
        // The hit is relative to the ray's origin; adding that in double gives the world position.
        for (int k = 0; k < 3; ++k)
            if (outs[k])
                *outs[k] = origin[k] + hit[k];
    }
    return result;
}

// ---- settings
// -----------------------------------------------------------------------------------------------------------------

void V3D_ClutterSetLightColor(int red, int green, int blue) {
    // Each channel keeps its low 8 bits, so values wrap instead of clamping: 256 becomes 0 and 300
    // becomes 44.
    g_draw.lightColor = 0xFF000000u | uint32_t(red & 0xFF) << 16 | uint32_t(green & 0xFF) << 8 | uint32_t(blue & 0xFF);
}
uint32_t V3D_ClutterGetLightColor() {
    return g_draw.lightColor;
}
// Stored as given, without normalising, so its length scales the constant that
// V3D_ClutterBeginDraw uploads.
void V3D_ClutterSetLightDirection(float x, float y, float z) {
    g_draw.lightDirection[0] = x;
    g_draw.lightDirection[1] = y;
    g_draw.lightDirection[2] = z;
    g_draw.lightDirectionSet = true;
}
// Turning impostors off also skips the gather in V3D_ClutterFrameStart; the visible lists are then
// filled only by other calls to V3D_ClutterGatherVisible.
void V3D_ClutterSetImpostors(int on) {
    g_draw.impostors = on != 0;
}
int V3D_ClutterGetImpostors() {
    return g_draw.impostors ? 1 : 0;
}
void V3D_ClutterSetDebugMap(int on) {
    g_draw.debugMap = on != 0;
}
int V3D_ClutterGetDebugMap() {
    return g_draw.debugMap ? 1 : 0;
}
void V3D_ClutterSetDebugCollect(int on) {
    g_draw.debugCollect = on != 0;
}
int V3D_ClutterGetDebugCollect() {
    return g_draw.debugCollect ? 1 : 0;
}

void V3D_ClutterResetDrawState() {
    // Must come before the assignment, which overwrites the only pointer to the list.
    V3D_ListDestroy(g_draw.debugList);
    g_draw = ClutterDrawState{};
}

// Drops the visible and debug lists, which point at instances, but unlike
// V3D_ClutterResetDrawState keeps the settings.
void V3D_ClutterForgetFrameLists() {
    EmptyVisibleLists();
    V3D_ListDestroy(g_draw.debugList);
    g_draw.debugList = nullptr;
}

// ---- debug boxes
// --------------------------------------------------------------------------------------------------------------

void V3D_ClutterDrawDebugBoxes(V3DCAMERA* camera, V3DPRIM* builder) {
    // The list is used up by one call: it is destroyed at the end, and the next gather with
    // collecting on starts a new one.
    if (!g_draw.debugCollect || !g_draw.debugList)
        return;
    V3D_PrimFlush(builder);
    for (V3DLISTNODE* entry = g_draw.debugList->head; entry; entry = entry->next) {
        auto* instance = static_cast<V3DCLUTTERINSTANCE*>(entry->data);
        float box[6];
        if (!instance->type || !instance->type->collection ||
            !V3D_GetCollectionMeshBounds(instance->type->collection, instance->object, box, box + 3))
            continue;
        // Places the box with the eye position of the latest gather, so camera should be the one
        // used there.
        SetEyeTranslation(instance);
        V3D_DebugDrawBox(&instance->transform, box, camera, builder);
    }
    V3D_ListDestroy(g_draw.debugList);
    g_draw.debugList = nullptr;
    V3D_PrimFlush(builder);
}

// A null transform takes the box as already placed, and a null builder draws the edges without the
// faces. The box holds the three minimums, then the three maximums.
void V3D_DebugDrawBox(const V3DMATRIX* transform, const float box[6], V3DCAMERA* camera, V3DPRIM* builder) {
    if (!box)
        return;
    // Corner i takes the maximum on x for bit 0, y for bit 1 and z for bit 2.
    float corners[8][3];
    // Corner 5 has bits 0 and 2 set, so it is maximum x, minimum y, maximum z.
    for (int i = 0; i < 8; ++i) {
        const float c[3] = {box[i & 1 ? 3 : 0], box[i & 2 ? 4 : 1], box[i & 4 ? 5 : 2]};
        for (int r = 0; r < 3; ++r)
            corners[i][r] = transform ? transform->m[4 * r] * c[0] + transform->m[4 * r + 1] * c[1] +
                                            transform->m[4 * r + 2] * c[2] + transform->m[4 * r + 3]
                                      : c[r];
    }
    V3D_SetBlendMode(kBlendAlpha);
    V3D_SetTexture(nullptr, 0);
    // The two corners of an edge differ in exactly one bit: four edges along x, then four along y,
    // then four along z.
    static constexpr int kEdges[12][2] = {{0, 1}, {2, 3}, {4, 5}, {6, 7}, {0, 2}, {1, 3},
                                          {4, 6}, {5, 7}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
    for (const auto& e : kEdges) {
        const float* a = corners[e[0]];
        const float* b = corners[e[1]];
        V3D_DrawLine3D(camera, a[0], a[1], a[2], 1, 0.25f, 0.25f, 1, b[0], b[1], b[2], 0.75f, 0, 0, 1);
    }
    if (!builder)
        return;
    // Corners go round the rim, each differing from the next in one bit; the order 0, 1, 2, 3
    // would cross the face. The first two faces are the minimum and maximum z ones, which get the
    // lower alpha below.
    static constexpr int kFaces[6][4] = {{0, 1, 3, 2}, {4, 5, 7, 6}, {0, 1, 5, 4},
                                         {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 3, 7, 5}};
    for (int f = 0; f < 6; ++f) {
        V3D_PrimColorA(builder, 255, 32, 32, f < 2 ? 32 : 64);
        V3D_PrimBegin(builder, nullptr, nullptr);
        for (int k : kFaces[f])
            V3D_PrimAddVertexV(builder, corners[k]);
        V3D_PrimEnd(builder);
    }
}
