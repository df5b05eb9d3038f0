// Debug drawing of the collision shapes of the trees near the camera, and the page-map switch.
#include <cmath>
#include <cstring>

#include "core/list.h"
#include "environment/draw_constants.h"
#include "environment/trees_local.h"
#include "environment/v3d_tree_draw.h"
#include "platform/gfx/gfx_types.h"
#include "render/shaders/v3d_prim.h"
#include "render/shaders/v3d_shader.h"
#include "render/v3d_device.h"
#include "scene/visibility/v3d_view.h"

namespace {

// Tied to kStep: 16 steps of pi / 8 close the circle, so changing one means changing the other.
constexpr int kSteps = 16;
// pi / 8 as the single-precision constant.
constexpr double kStep = 0.39269909262657166;

// Filled by the first V3D_DrawDebugCylinder call and reused afterwards.
double g_cos[kSteps], g_sin[kSteps];
bool g_tablesFilled = false;

// A shape-space point through the shape matrix and offset, then the heading rows and the tree's offset.
void Place(const float shape[16], const float heading[16], const float offset[3], const float shapeOffset[3],
           const float p[3], float out[3]) {
    // The matrices are stored by rows with the translation in the fourth column. The heading's own
    // translation is added as well as the offset, so a caller must not put the tree's position in
    // both.
    float s[3];
    for (int r = 0; r < 3; ++r)
        s[r] =
            shape[r * 4] * p[0] + shape[r * 4 + 1] * p[1] + shape[r * 4 + 2] * p[2] + shape[r * 4 + 3] + shapeOffset[r];
    for (int r = 0; r < 3; ++r)
        out[r] = heading[r * 4] * s[0] + heading[r * 4 + 1] * s[1] + heading[r * 4 + 2] * s[2] + heading[r * 4 + 3] +
                 offset[r];
}

void BeginTranslucent() {
    V3D_SetBlendMode(kBlendAlpha);
    V3D_SetTexture(nullptr, 0);
}

// The order is a list of indices into the points, which lets one set of points be wound in either
// direction.
void Polygon(V3DPRIM* builder, const float (*points)[3], const int* order, int count) {
    V3D_PrimBegin(builder, nullptr, nullptr);
    for (int i = 0; i < count; ++i)
        V3D_PrimAddVertexV(builder, points[order[i]]);
    V3D_PrimEnd(builder);
}

}  // namespace

void V3D_SetTreePageMapDebug(intptr_t on) {
    g_trees.pageMapDebug = on;
}

intptr_t V3D_GetTreePageMapDebug() {
    return g_trees.pageMapDebug;
}

// Tells whether a cylinder call has already filled the sine and cosine tables.
int V3D_TreeCylinderTablesFilled() {
    return g_tablesFilled;
}

void V3D_DrawDebugCylinder(V3DPRIM* builder, const float shapeMatrix[16], const float heading[16],
                           const float offset[3], const float shapeOffset[3], float height, float radius) {
    // Stands before the argument check, so even a call with null arguments fills the tables.
    if (!g_tablesFilled) {
        for (int i = 0; i < kSteps; ++i) {
            g_cos[i] = std::cos(i * kStep);
            g_sin[i] = std::sin(i * kStep);
        }
        g_tablesFilled = true;
    }
    BeginTranslucent();
    if (!builder || !shapeMatrix || !heading || !offset || !shapeOffset)
        return;
    float bottom[kSteps][3], top[kSteps][3];
    for (int i = 0; i < kSteps; ++i) {
        // The base ring lies at z = 0 and the top ring at the full height, both in shape space.
        // With a radius of 20, step 4 is a quarter turn and gives about (0, 20).
        const float b[3] = {float(radius * g_cos[i]), float(radius * g_sin[i]), 0};
        const float t[3] = {b[0], b[1], height};
        Place(shapeMatrix, heading, offset, shapeOffset, b, bottom[i]);
        Place(shapeMatrix, heading, offset, shapeOffset, t, top[i]);
    }
    // The two caps use opposite windings because they face opposite ways.
    int forward[kSteps], backward[kSteps];
    for (int i = 0; i < kSteps; ++i) {
        forward[i] = i;
        backward[i] = kSteps - 1 - i;
    }
    V3D_PrimColorA(builder, 32, 255, 32, 64);
    Polygon(builder, bottom, forward, kSteps);
    Polygon(builder, top, backward, kSteps);
    for (int i = 0; i < kSteps; ++i) {
        // Wraps round, so the last side joins point 15 to point 0.
        const int j = (i + 1) % kSteps;
        const float side[4][3] = {{bottom[i][0], bottom[i][1], bottom[i][2]},
                                  {top[i][0], top[i][1], top[i][2]},
                                  {top[j][0], top[j][1], top[j][2]},
                                  {bottom[j][0], bottom[j][1], bottom[j][2]}};
        const int order[4] = {0, 1, 2, 3};
        Polygon(builder, side, order, 4);
    }
}

// The box stands on z = 0 and is centred in x and y, so size holds full extents. A size of (10,
// 20, 30) runs from -5 to 5, -10 to 10 and 0 to 30 before the shape matrix.
void V3D_DrawDebugBox(const float heading[16], const float offset[3], const V3DTREESHAPE* shape, V3DPRIM* builder) {
    if (!shape)
        return;
    BeginTranslucent();
    if (!builder || !heading || !offset)
        return;
    // Corners by (x sign, y sign, top): index x + 2 y + 4 top, with 0 for minus.
    float corners[8][3];
    for (int i = 0; i < 8; ++i) {
        // Each bit of the index picks one axis: corner 5 is binary 101, so plus x, minus y, top.
        const float p[3] = {(i & 1 ? 0.5f : -0.5f) * shape->size[0], (i & 2 ? 0.5f : -0.5f) * shape->size[1],
                            i & 4 ? shape->size[2] : 0.0f};
        Place(shape->matrix, heading, offset, shape->offset, p, corners[i]);
    }
    // The corners are listed round the rim: 0, 1, 3, 2 is a rectangle, while 0, 1, 2, 3 would
    // cross itself. Bottom and top come first because the loop below gives the first two faces
    // half the alpha.
    static constexpr int kFaces[6][4] = {{0, 1, 3, 2}, {4, 5, 7, 6}, {0, 2, 6, 4},
                                         {1, 3, 7, 5}, {0, 1, 5, 4}, {3, 2, 6, 7}};
    for (int f = 0; f < 6; ++f) {
        V3D_PrimColorA(builder, 255, 32, 32, f < 2 ? 32 : 64);
        Polygon(builder, corners, kFaces[f], 4);
    }
}

// Draws the trees V3D_CullTree collected for this frame and then uses the list up, so it belongs
// after the cull and runs once per frame.
void V3D_DrawTreeDebugShapes(V3DCAMERA* camera, V3DPRIM* builder) {
    if (!g_trees.debugShapes || !g_trees.debugList)
        return;
    V3D_PrimFlush(builder);
    for (V3DLISTNODE* node = g_trees.debugList->head; node; node = node->next) {
        const auto* tree = static_cast<V3DTREE*>(node->data);
        V3DTREETYPE* type = tree ? tree->type : nullptr;
        if (!type || !type->loaded)
            continue;
        // A heading outside the table falls back to the first one, which keeps the index valid.
        const int step = tree->headingStep >= 0 && tree->headingStep < V3D_TREE_HEADINGS ? tree->headingStep : 0;
        // These offsets were written by the cull and are relative to its camera, so drawing must
        // use the same camera position.
        const float offset[3] = {tree->dx, tree->dy, tree->dz};
        for (int i = 0; i < V3D_GetTreeShapeCount(type); ++i) {
            const V3DTREESHAPE* shape = V3D_GetTreeShape(type, i);
            if (!shape)
                continue;
            V3DMATRIX working;
            // A copy, because the sphere case writes a translation into it and the shared table
            // must stay as it is.
            memcpy(working.m, g_trees.headings[step], sizeof(working.m));
            switch (shape->kind) {
                case 0: {
                    // The sphere call takes no separate offset, so the position goes into the
                    // fourth column here. The cylinder and the box pass the offset to Place
                    // instead.
                    working.m[3] = offset[0], working.m[7] = offset[1], working.m[11] = offset[2];
                    const float r = shape->size[0];
                    // The last two values are the radius and its square: 5 gives 25.
                    const float sphere[5] = {shape->offset[0], shape->offset[1], shape->offset[2], r, r * r};
                    V3D_DrawDebugSphere(64, &working, camera, sphere, 32, 32, 255);
                    V3D_RenderQueueFlush(camera);
                    break;
                }
                case 1:
                    // The stored order is radius, then height, while the call expects the height
                    // first.
                    V3D_DrawDebugCylinder(builder, shape->matrix, working.m, offset, shape->offset, shape->size[1],
                                          shape->size[0]);
                    break;
                case 2:
                    V3D_DrawDebugBox(working.m, offset, shape, builder);
                    break;
                default:
                    break;
            }
        }
    }
    V3D_ListDestroy(g_trees.debugList);
    // Cleared so that the next near tree makes V3D_CullTree start a new list instead of adding to
    // the destroyed one.
    g_trees.debugList = nullptr;
    V3D_PrimFlush(builder);
}
