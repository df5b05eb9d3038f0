// The per-frame tree cull into near and far chains, the wind's sway matrices and the small screen-rectangle helpers.
#include <cmath>
#include <cstring>

#include "core/list.h"
#include "environment/trees_local.h"
#include "environment/v3d_lodtree.h"
#include "environment/v3d_tree_draw.h"
#include "math/fast_sqrt.h"
#include "math/v3d_rotation.h"
#include "render/v3d_2d.h"
#include "render/v3d_camera.h"
#include "scene/v3d_object.h"
#include "scene/visibility/v3d_view.h"

namespace {

// Each wind variant's phase; the last is 6.0 rather than the 6.3 the steps would give.
constexpr float kWindPhases[10] = {0.63f, 1.26f, 1.89f, 2.52f, 3.14f, 3.78f, 4.41f, 5.04f, 5.67f, 6.0f};

constexpr float kMaxWind = 200.0f;

// Tests a near tree against the pick pixel's ray and keeps it when it is the nearest hit so far.
void PickNearTree(const V3DCAMERA* pick, V3DTREE* tree) {
    // The caller must have filled in the pixel and the starting distance. The distance then
    // shrinks with every hit, so after all trees have been tested the record holds the nearest
    // one.
    V3DTREEPICK& record = g_trees.pick;
    float hit[3], t = 0, normal[3] = {0, 0, 0};
    if (!V3D_PickTree(pick, tree, record.x, record.y, float(record.distance), &hit[0], &hit[1], &hit[2], &t, normal))
        return;
    // The negated form also rejects a NaN. On equal distances the earlier tree stays.
    if (!(t >= 0 && double(t) < record.distance))
        return;
    record.tree = tree;
    for (int k = 0; k < 3; ++k) {
        // The hit is relative to the camera; adding the camera's double position gives world
        // coordinates.
        record.position[k] = double(hit[k]) + pick->posD[k];
        record.normal[k] = normal[k];
    }
    record.distance = t;
}

}  // namespace

// Rebuilds the chains of the frame from the visible pages. The result is the number of pages
// visited, not of trees.
int32_t V3D_CullTrees(V3DCAMERA* camera, V3DCAMERA* pick, float range, float extra) {
    V3DLODTREE* lodTree = g_trees.lodTree;
    if (!lodTree)
        return 0;
    // Done before the enabled test, so that switching trees off also drops the chains of the last
    // frame.
    TreeClearChains();
    if (!g_trees.enabled || !camera)
        return 0;
    V3D_LodTreeSetCameraView(lodTree, camera);
    // The inner radius may not exceed the outer: a near range of 5000 with a range of 3000 gives
    // 3000.
    const float inner = range < g_trees.nearRange ? range : g_trees.nearRange;
    V3D_LodTreeCollectVisible(lodTree, camera->posD, inner, range);
    const int nearCount = V3D_LodTreeNearCount(lodTree), midCount = V3D_LodTreeMidCount(lodTree);
    for (int i = 0; i < nearCount + midCount; ++i) {
        // One index runs over both groups: with 3 near pages, i = 4 is mid page 1. The page's
        // visibility goes along as the flags that decide whether its trees need their own frustum
        // test.
        V3DLODNODE* page = i < nearCount ? V3D_LodTreeNearNode(lodTree, i) : V3D_LodTreeMidNode(lodTree, i - nearCount);
        if (page)
            V3D_CullTreeList(static_cast<V3DLIST*>(page->userData), camera, pick, extra, page->visibility);
    }
    return nearCount + midCount;
}

int32_t V3D_PrepareTrees(V3DCAMERA* camera, V3DCAMERA* pick, float sceneDistance, float extra) {
    (void)sceneDistance;
    return V3D_CullTrees(camera, pick, g_trees.maxRange, extra);
}

void V3D_CullTreeList(V3DLIST* trees, V3DCAMERA* camera, V3DCAMERA* pick, float extra, int32_t flags) {
    if (!trees)
        return;
    const float range = g_trees.maxRange;
    for (V3DLISTNODE* node = trees->head; node; node = node->next)
        V3D_CullTree(static_cast<V3DTREE*>(node->data), camera, pick, range * range, extra * extra, flags);
}

// These trees belong to no page, so V3D_LOD_CROSSING is passed to force the frustum test for each.
// They join the same chains, so this must run after V3D_CullTrees, which clears them. Objects
// without a tree are rejected in V3D_CullTree.
void V3D_CullSceneTrees(V3DLIST* objects, V3DCAMERA* camera, V3DCAMERA* pick, float extra) {
    if (!objects)
        return;
    const float range = g_trees.maxRange;
    for (V3DLISTNODE* node = objects->head; node; node = node->next) {
        // A scene tree object carries its placed tree.
        const auto* object = static_cast<V3DOBJECT*>(node->data);
        if (object)
            V3D_CullTree(reinterpret_cast<V3DTREE*>(object->treeInstance), camera, pick, range * range, extra * extra,
                         V3D_LOD_CROSSING);
    }
}

// Works out the camera-relative position, drops the tree by distance and frustum, then pushes it
// on its batch's near or far chain. A tree may be chained only once per frame: pushed twice in a
// row it would link to itself and the walk would not end.
void V3D_CullTree(V3DTREE* tree, V3DCAMERA* camera, V3DCAMERA* pick, float rangeSquared, float extraSquared,
                  int32_t flags) {
    if (!tree || !camera)
        return;
    V3DTREEBATCH* batch = tree->batch;
    if (batch)
        batch->drawn = 1;
    V3DTREETYPE* type = tree->type;
    // The load comes before the sizes are read, since both the distance and the frustum test
    // depend on them.
    if (type && !type->loaded)
        V3D_LoadTreeTypeMeshes(type);
    const float halfHeight = type ? type->halfHeight : 0.0f, radius = type ? type->radius : 0.0f;
    // Subtracted in double and narrowed afterwards. At 1000000 a float moves in steps of 0.0625,
    // so narrowing first would make distant trees jitter.
    tree->dx = float(tree->x - camera->posD[0]);
    tree->dy = float(tree->y - camera->posD[1]);
    tree->dz = float(double(tree->groundHeight) - camera->posD[2]);
    const float zc = tree->dz + halfHeight;
    // Measured to the middle of the tree's height. The test below works on squares, so its factor
    // 1.4142 stretches the radius by about 1.19: with no extra, a range of 1000 keeps trees out to
    // about 1189.
    float d2 = tree->dx * tree->dx + tree->dy * tree->dy + zc * zc - extraSquared;
    // Written so that a NaN distance is dropped too.
    if (!(rangeSquared * 1.4142f > d2))
        return;
    // Negative when the tree is nearer than the extra distance; the square root needs a positive
    // number. At distance 30 with an extra of 50, 900 - 2500 becomes 1600.
    if (d2 < 0)
        d2 = -d2;
    if (flags & V3D_LOD_CROSSING) {
        // The sphere is in camera-relative coordinates, and the larger extent is its radius so
        // that neither crown nor trunk is cut off.
        const float sphere[4] = {tree->dx, tree->dy, zc, halfHeight > radius ? halfHeight : radius};
        if (!V3D_SphereInFrustum(camera, sphere))
            return;
    }
    tree->distance = V3D_FastSqrt(d2) - extraSquared;
    if (tree->distance < g_trees.farRange) {
        if (g_trees.debugShapes) {
            if (!g_trees.debugList)
                g_trees.debugList = V3D_ListCreate();
            if (g_trees.debugList)
                V3D_ListAddTail(g_trees.debugList, nullptr, 0, tree);
        }
        // A null pick camera means no picking this frame, and trees with flag 2 are passed over.
        if (pick && !(tree->flags & 2))
            PickNearTree(pick, tree);
        ++g_trees.nearTrees;
        if (batch) {
            // Pushed at the head, so a chain runs in reverse order of the cull. A tree without a
            // batch is counted but not chained.
            tree->nearLink = batch->nearChain;
            batch->nearChain = tree;
        }
    } else if (batch) {
        tree->farLink = batch->farChain;
        batch->farChain = tree;
    }
}

// --- wind ------------------------------------------------------------------------------------------------------------

void V3D_SetWind(const float direction[3], float strength) {
    // Written so that a NaN strength gives no wind rather than NaN matrices.
    g_trees.windStrength = strength > kMaxWind ? kMaxWind : strength >= 0 ? strength : 0.0f;
    // A null direction keeps the previous one and changes the strength alone.
    if (direction) {
        memcpy(g_trees.windDirection, direction, sizeof(g_trees.windDirection));
        V3D_FastNormalize(g_trees.windDirection);
    }
    g_trees.windOn = 1;
}

const float* V3D_GetTreeWindDirection() {
    return g_trees.windDirection;
}

void V3D_EnableWind(int on) {
    g_trees.windOn = on != 0;
}

int V3D_WindEnabled() {
    return g_trees.windOn;
}

void V3D_AdvanceTreeTime(float step) {
    g_trees.clock += step;
    ++g_trees.clockSteps;
}

float V3D_GetTreeTime() {
    return g_trees.clock;
}

// Fills ten matrices from the same waves at different phases, so that neighbouring trees need not
// sway in step. It reads the clock, so it has to run after V3D_AdvanceTreeTime to show the new
// time.
void V3D_UpdateTreeWind() {
    const float s = g_trees.windStrength, t = g_trees.clock;
    const float* w = g_trees.windDirection;
    for (int i = 0; i < 10; ++i) {
        const float p = kWindPhases[i];
        // The constant parts add up to 1.75 s and the three waves to at most 0.86 s, so the lean
        // stays between 0.89 s and 2.61 s. The tree thus remains bent one way and does not swing
        // back through upright.
        const float lean = s + s / 2 * std::sin(2 * t + p) + s / 2 + 0.27f * s * std::sin(5 * t + p) + s / 4 +
                           0.09f * s * std::sin(9 * t + p);
        V3DMATRIX m1, m2, m3, m23, out;
        // The axis is horizontal and at right angles to the wind, so the lean follows the wind: a
        // wind of (1, 0) turns about (0, -1, 0).
        V3D_MatRotationAxis(&m1, w[1], -w[0], 0, lean);
        V3D_MatRotationAxis(&m2, 0, 1, 0, s * std::sin(3 * t + p));
        V3D_MatRotationAxis(&m3, 1, 0, 0, s * std::sin(p + 2 + 3 * t));
        V3D_MatMultiply(&m2, &m3, &m23);
        V3D_MatMultiply(&m23, &m1, &out);
        memcpy(g_trees.windMatrices[i], out.m, sizeof(out.m));
    }
}

// On a bad variant or a null buffer it returns 0 and leaves out untouched.
int V3D_GetTreeWindMatrix(float out[16], int variant) {
    if (!out || variant < 0 || variant >= 10)
        return 0;
    memcpy(out, g_trees.windMatrices[variant], sizeof(g_trees.windMatrices[variant]));
    return 1;
}

// --- rectangles ------------------------------------------------------------------------------------------------------

int V3D_RectsOverlap(const float aMin[2], const float aMax[2], const float bMin[2], const float bMax[2]) {
    // Touching edges count as overlap: 0 to 10 and 10 to 20 meet. Each minimum must not exceed its
    // maximum.
    return aMin[0] <= bMax[0] && bMin[0] <= aMax[0] && aMin[1] <= bMax[1] && bMin[1] <= aMax[1];
}

void V3D_DrawRectOutline(V3DCAMERA* view, int flag, const float p0[2], const float p1[2]) {
    static constexpr float kRed[4] = {1, 0, 0, 1}, kGreen[4] = {0, 1, 0, 1};
    const float* colour = flag ? kRed : kGreen;
    const float x[4] = {p0[0], p1[0], p1[0], p0[0]}, y[4] = {p0[1], p0[1], p1[1], p1[1]};
    for (int i = 0; i < 4; ++i) {
        const int j = (i + 1) % 4;
        V3D_DrawLineScreen(view, x[i], y[i], 0, 1, colour, x[j], y[j], 0, 1, colour);
    }
}

// --- debug switches --------------------------------------------------------------------------------------------------

void V3D_SetTreeDebugDraw(int on) {
    g_trees.debugShapes = on;
}

int V3D_GetTreeDebugDraw() {
    return g_trees.debugShapes;
}

// May be null, and V3D_DrawTreeDebugShapes destroys the list, so the pointer must not be kept past
// that call.
V3DLIST* V3D_GetTreeDebugList() {
    return g_trees.debugList;
}
