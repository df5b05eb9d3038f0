// Distant trees as billboards: a quad turned to the camera's heading, cross-fading the two atlas pictures taken
// nearest to the direction the camera sees the tree from.
#include <cmath>

#include "environment/trees_local.h"
#include "environment/v3d_tree_draw.h"
#include "render/shaders/v3d_prim.h"
#include "render/v3d_camera.h"

namespace {

constexpr float kTurn = 6.2831855f;
// The gaps between the atlas's pictures, across and down.
constexpr float kGapU = 0.0390625f, kGapV = 0.01953125f;
constexpr float kFadeExponent = 1.7f;

void Quad(V3DPRIM* prim, const V3DTREEBILLBOARD* b, const float corners[4][3], int picture, float alpha) {
    const float du = float(picture % 2) * (b->uv[1][0] + kGapU), dv = float(picture / 2) * (b->uv[3][1] + kGapV);
    V3D_PrimColorA(prim, 255, 255, 255, alpha > 0 ? int(alpha) : 0);
    V3D_PrimBegin(prim, b->textures[0], b->textures[1]);
    for (int i = 0; i < 4; ++i) {
        V3D_PrimTexCoord0(prim, b->uv[i][0] + du, b->uv[i][1] + dv);
        V3D_PrimAddVertexV(prim, corners[i]);
    }
    V3D_PrimEnd(prim);
}

}  // namespace

void V3D_DrawBillboardQuad(V3DCAMERA* camera, const V3DTREEBILLBOARD* billboard, const float position[3],
                           int8_t rotation) {
    V3DPRIM* prim = g_trees.billboardBuilder;
    if (!billboard || billboard->viewCount <= 0 || !camera || !position || !prim)
        return;
    const float heading = camera->angles[0] * 0.0017453292f;
    const float s = std::sin(heading), c = std::cos(heading);
    float corners[4][3];
    for (int i = 0; i < 4; ++i) {
        corners[i][0] = position[0] + billboard->corners[i][0] * s;
        corners[i][1] = position[1] - billboard->corners[i][1] * c;
        corners[i][2] = position[2] + billboard->corners[i][2];
    }
    const int t = billboard->viewCount;
    if (t < 2) {
        Quad(prim, billboard, corners, 0, 255);
        return;
    }
    float a = (camera->angles[0] + 1800) * 0.0017453292f - float(rotation) * kTurn / 60;
    // Any heading or rotation comes back into one turn (a non-finite one to 0), so the pictures stay in the atlas.
    a = std::isfinite(a) ? std::fmod(a, kTurn) : 0.0f;
    if (a < 0)
        a += kTurn;
    const float step = kTurn / float(t);
    int k = int(a / step);
    if (k > t - 1)
        k = t - 1;
    const float f = std::fmin(a / step - float(k), 1.0f);
    const int next = k + 1 > t - 1 ? 0 : k + 1;
    Quad(prim, billboard, corners, next, 255 * (1 - std::pow(1 - f, kFadeExponent)));
    Quad(prim, billboard, corners, k, 255 * (1 - std::pow(f, kFadeExponent)));
}

void V3D_DrawTreeBillboard(V3DTREE* tree, V3DCAMERA* camera) {
    if (!tree || !tree->type || !tree->type->billboard || !tree->type->billboard->textures[0])
        return;
    V3D_PrimFlush(g_trees.billboardBuilder);
    const float position[3] = {tree->dx, tree->dy, tree->dz};
    V3D_DrawBillboardQuad(camera, tree->type->billboard, position, tree->headingStep);
}
