// The canopy shadow map: a 1024 x 1024 top view around the camera in which every near tree of a canopy type stamps a
// soft round shadow (white is no shadow), its resources and its debug quad.
#include "environment/draw_constants.h"
#include "environment/trees_local.h"
#include "environment/v3d_tree_draw.h"
#include "platform/gfx/gfx_types.h"
#include "render/texture_manager.h"
#include "render/v3d_2d.h"
#include "render/v3d_device.h"
#include "render/v3d_format.h"
#include "render/v3d_texture.h"

namespace {

constexpr int kCanopySize = 1024;
// 1 / 16: a texel covers 16 world units; the map is centred on the camera.
constexpr float kTexelsPerUnit = 0.0625f;
constexpr const char* kCanopyImages[3] = {"trees2\\treecanopyshadow.tga", "trees2\\treecanopyshadow_small.tga",
                                          "trees2\\treecanopyfilter.tga"};
constexpr int32_t kDepthFormats[] = {V3D_FMT_D24S8, V3D_FMT_D24X8, V3D_FMT_D24X4S4, V3D_FMT_D16};

}  // namespace

int32_t TreeDepthFormat() {
    // D32 is asked of the device as it stands; the rest through the renderer's depth format check.
    if (V3D_GetFormatByCode(V3D_FMT_D32))
        return V3D_FMT_D32;
    for (int32_t format : kDepthFormats)
        if (V3D_IsDepthFormatSupported(format))
            return format;
    return 0;
}

bool TreeDepthHasStencil(int32_t format) {
    return format == V3D_FMT_D24S8 || format == V3D_FMT_D24X4S4;
}

void V3D_CreateCanopyShadowTextures(VFDIR* folder) {
    if (V3D_GetPixelShaderVersion() < V3D_PS20)
        return;
    const V3DFORMAT* colour = V3D_FindPixelFormat(6, 8, 8, 8, 8);
    if (!g_trees.canopyTarget)
        g_trees.canopyTarget = V3D_CreateRenderTexture(colour, kCanopySize, kCanopySize, 0);
    if (!g_trees.canopyDepth)
        g_trees.canopyDepth = V3D_CreateDepthSurface(kCanopySize, kCanopySize, TreeDepthFormat());
    for (int i = 0; i < 3; ++i)
        if (!g_trees.canopyTextures[i] && (g_trees.canopyTextures[i] = V3D_NewTexture(colour)))
            // A missing image leaves the texture empty.
            V3D_TexLoad_File(g_trees.canopyTextures[i], folder, kCanopyImages[i], nullptr);
}

V3DTEXTURE* V3D_GetCanopyShadowTarget() {
    return g_trees.canopyTarget;
}

int V3D_RenderCanopyShadows() {
    V3DTEXTURE* large = g_trees.canopyTextures[0];
    if (!large || !g_trees.canopyTarget)
        return 0;
    V3D_SetRenderTarget(g_trees.canopyTarget);
    V3D_SetDepthSurface(g_trees.canopyDepth);
    V3D_SetClearColor(1, 1, 1, 1);
    V3D_Clear(1, 1, g_trees.canopyDepth && TreeDepthHasStencil(g_trees.canopyDepth->format));
    const uint32_t alphaTest = V3D_GetAlphaTest(), zFunc = V3D_GetZFunc(), zWrite = V3D_GetZWrite();
    const int32_t blend = V3D_GetBlendMode();
    const uint32_t cull = V3D_GetCullMode();
    V3D_SetAlphaTest(0);
    V3D_SetBlendMode(kBlendAlpha);
    V3D_SetZWrite(0);
    V3D_SetZFunc(gfx::CMP_ALWAYS);
    V3D_SetCullMode(gfx::CULL_NONE);
    int stamped = 0;
    for (V3DLISTNODE* node = g_trees.batches ? g_trees.batches->head : nullptr; node; node = node->next) {
        const auto* batch = static_cast<V3DTREEBATCH*>(node->data);
        const V3DTREETYPE* type = batch->type;
        if (!type || !type->loaded || !batch->nearChain || !type->canopy)
            continue;
        const float r = type->radius * kTexelsPerUnit;
        const bool big = r >= 32;
        V3DTEXTURE* sprite = big ? large : g_trees.canopyTextures[1];
        const int source = big ? 128 : 32;
        for (const V3DTREE* t = batch->nearChain; t; t = t->nearLink) {
            const float cx = t->dx * kTexelsPerUnit + 512, cy = t->dy * kTexelsPerUnit + 512;
            // Pivot at the sprite's centre, landing on the tree.
            V3D_DrawSpriteRotated(sprite, 0, 0, source, source, int(cx), int(cy), int(2 * r), int(2 * r), int(r),
                                  int(r), t->headingStep * 60, 255);
            ++stamped;
        }
    }
    V3DTEXTURE* filter = g_trees.canopyTextures[2];
    if (filter)
        V3D_DrawSprite(filter, 0, 0, filter->width, filter->height, 0, 0, kCanopySize, kCanopySize, 255);
    V3D_SetRenderTarget(nullptr);
    V3D_FlushBatchIfAny();
    V3D_FlushRenderStates();
    V3D_SetDepthSurface(nullptr);
    V3D_SetAlphaTest(alphaTest);
    V3D_SetBlendMode(blend);
    V3D_SetZWrite(zWrite);
    V3D_SetZFunc(zFunc);
    if (V3D_GetCullMode() != cull)
        V3D_SetCullMode(cull);
    return stamped != 0;
}

void V3D_DrawCanopyShadowDebug() {
    if (g_trees.canopyTarget)
        V3D_DrawTexturedQuad(g_trees.canopyTarget, 10, 10, 410, 410, 0, 0, 1, 1, 0, 255, 255, 255, 255);
}
