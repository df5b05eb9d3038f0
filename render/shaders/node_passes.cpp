// The passes of node drawing besides the plain base pass: the depth pass, the per-light and four-light passes (the
// choice of a light pass or four-light type per material, as tables), the skinned base-pass entry per material, and
// the renormalising of vertex normals.
#include <cstring>

#include "math/fast_sqrt.h"
#include "models/v3d_model.h"
#include "render/material.h"
#include "render/shaders/node_passes.h"
#include "render/shaders/render_funcs.h"
#include "render/shaders/shader_handles.h"
#include "render/shaders/shaders_local.h"

namespace {

constexpr uint32_t ALPHATEST = V3D_MAT_ALPHATEST;
constexpr uint32_t ALPHALIGHT = V3D_MAT_ALPHALIGHT;
constexpr uint32_t CUSTOM = V3D_MAT_CUSTOMCOLOR;
constexpr uint32_t DOTBUMP = V3D_MAT_DOTBUMP;

bool Has(uint32_t flags, uint32_t all) {
    return (flags & all) == all;
}

// Skinned base-pass entries, first match wins. The nested choices (ALPHA, ALPHATEST, ALPHALIGHT, CUSTOMCOLOR) are
// flattened: each group ends with the row of its flag alone, so no later row can be reached by a material of it.
struct SkinRow {
    uint32_t all;
    V3DRENDERFUNC fn;
};
const SkinRow kSkinned[] = {
    {SPEC3 | V3D_MAT_ENVMAP, V3D_RenderDotspecreflbone},
    {ALPHA | V3D_MAT_GLOSS2, V3D_RenderGloss2alphabone},
    {ALPHA | SPEC3 | ALPHALIGHT, V3D_RenderDotspecglowalphabone},
    {ALPHA | SPEC3, V3D_RenderDotspec2atestbone},
    {ALPHA | DOTBUMP, V3D_RenderDotbumpatestbone},
    {ALPHA, V3D_RenderAlphablendbone},
    {ALPHATEST | CUSTOM, V3D_RenderDotspecsel2atestbone},
    {ALPHATEST | SPEC3 | ALPHALIGHT, V3D_RenderDotspecglowatestbone},
    {ALPHATEST | SPEC3, V3D_RenderDotspec2atestbone},
    {ALPHATEST | DOTBUMP, V3D_RenderDotbumpatestbone},
    {ALPHATEST, V3D_RenderAlphatestbone},
    {ALPHALIGHT | SPEC3, V3D_RenderDotspecglowbone},
    {ALPHALIGHT | DOTBUMP, V3D_RenderDotbumpglowbone},
    {ALPHALIGHT, V3D_RenderPlainbone},
    {V3D_MAT_GLOSS2, V3D_RenderGloss2bone},  // alpha below 1.0: made ALPHA, the blended entry
    {V3D_MAT_PHONG, V3D_RenderPhongbone},    // the dual-quaternion variant has no switch that turns it on
    {V3D_MAT_DOTLIGHT2, V3D_RenderDotlight2bone},
    {V3D_MAT_DOTLIGHT, V3D_RenderDotlight2bone},
    {CUSTOM | SPEC4, V3D_RenderDotspecsel2bone},
    {CUSTOM, V3D_RenderDotspecselbone},
    {SPEC3, V3D_RenderDotspec2bone},
    {DOTBUMP, V3D_RenderDotbumpbone},
    {V3D_MAT_TOON, V3D_RenderToonbone},
    {0, V3D_RenderPlainbone},
};

// Per-light passes (pixel-shader-3.0 lighting off), first match; a null pass draws nothing for the material.
struct LightRow {
    uint32_t all;
    V3DLIGHTPASSFUNC plain;
    V3DLIGHTPASSFUNC skinned;
};
const LightRow kLightPasses[] = {
    {ALPHA | ALPHALIGHT, nullptr, nullptr},
    {ALPHA, V3D_RenderLightablendPass, V3D_RenderLightablendbonePass},
    {ALPHATEST | CUSTOM, V3D_RenderLightcustom2alphaPass, V3D_RenderLightcustom2alphabonePass},
    {ALPHATEST, V3D_RenderLightalphaPass, V3D_RenderLightalphabonePass},
    {CUSTOM | SPEC4, V3D_RenderLightcustom2Pass, V3D_RenderLightcustom2bonePass},
    {CUSTOM, V3D_RenderLightcustomPass, V3D_RenderLightcustombonePass},
    {0, V3D_RenderLightPass, V3D_RenderLightbonePass},
};

// Four-light types (pixel-shader-3.0 lighting on), first match; null handles draw nothing for the material.
struct FourLightRow {
    uint32_t all;
    V3DSHADERTYPE** plain;
    V3DSHADERTYPE** skinned;
};
const FourLightRow kFourLights[] = {
    {ALPHA | ALPHALIGHT, nullptr, nullptr},
    {ALPHA | SPEC4, &g_shaderLightparallaxablend, &g_shaderLightparallaxablendbone},
    {ALPHA | SPEC3, &g_shaderLightnormalspecablend, &g_shaderLightnormalspecablendbone},
    {ALPHA | DOTBUMP, &g_shaderLightnormalablend, &g_shaderLightnormalablendbone},
    {ALPHA, &g_shaderLight4ablend, &g_shaderLight4ablendbone},
    {ALPHATEST | CUSTOM, &g_shaderLightnormalspecsel2alpha, &g_shaderLightnormalspecsel2alphabone},
    {ALPHATEST | SPEC4, &g_shaderLightparallaxalpha, &g_shaderLightparallaxalphabone},
    {ALPHATEST | SPEC3, &g_shaderLightnormalspecalpha, &g_shaderLightnormalspecalphabone},
    {ALPHATEST | DOTBUMP, &g_shaderLightnormalalpha, &g_shaderLightnormalalphabone},
    {ALPHATEST, &g_shaderLight4alpha, &g_shaderLight4alphabone},
    {CUSTOM | SPEC4, &g_shaderLightnormalspecsel2, &g_shaderLightnormalspecsel2bone},
    {CUSTOM, &g_shaderLightnormalspecsel, &g_shaderLightnormalspecselbone},
    {SPEC4, &g_shaderLightparallax, &g_shaderLightparallaxbone},
    {SPEC3, &g_shaderLightnormalspec, &g_shaderLightnormalspecbone},
    {DOTBUMP, &g_shaderLightnormal, &g_shaderLightnormalbone},
    {0, &g_shaderLight4, &g_shaderLight4bone},
};

template <typename RowT, size_t N>
const RowT& FirstMatch(const RowT (&rows)[N], uint32_t flags) {
    for (const RowT& row : rows)
        if (Has(flags, row.all))
            return row;
    return rows[N - 1];  // the last row has no flags and always matches
}

bool IsWater(const V3DMATERIAL* m) {
    return Has(m->flags, ALPHA | V3D_MAT_PHONG);
}

}  // namespace

V3DRENDERFUNC V3D_ChooseSkinnedRenderFunc(V3DMATERIAL* material) {
    if (!material)
        return nullptr;
    const SkinRow& row = FirstMatch(kSkinned, material->flags);
    if (row.fn == V3D_RenderGloss2bone && material->diffuse[3] < 1.0f) {
        material->flags |= ALPHA;  // later draws take the blended rows
        return V3D_RenderGloss2alphabone;
    }
    return row.fn;
}

V3DLIGHTPASSFUNC V3D_ChooseLightPass(uint32_t flags, bool skinnedColumn) {
    const LightRow& row = FirstMatch(kLightPasses, flags);
    return skinnedColumn ? row.skinned : row.plain;
}

V3DSHADERTYPE* V3D_ChooseFourLightType(uint32_t flags, bool skinnedColumn) {
    const FourLightRow& row = FirstMatch(kFourLights, flags);
    V3DSHADERTYPE* const* handle = skinnedColumn ? row.skinned : row.plain;
    return handle ? *handle : nullptr;
}

void V3D_NormalizeVertexNormals(V3DVERTEX* vertices, int count) {
    if (vertices && count > 0)
        V3D_FastNormalizeArray(vertices[0].normal, int(sizeof(V3DVERTEX)), count);
}

void V3D_NodeDepthPass(V3DNODE* node, const float* world) {
    if (!g_shadersEnabled)
        return;
    const bool skinned = (node->flags & NODE_SKINNED) != 0;
    for (int i = 0; i < node->partCount; ++i) {
        V3DMESHPART* part = &node->parts[i];
        const V3DMATERIAL* m = Effective(part->material);
        if (!part->enabled || !m || (m->flags & ALPHA))
            continue;
        if (m->flags & ALPHATEST)
            (skinned ? V3D_QueueDepthboneA : V3D_QueueDepthA)(node, part, world);
        else
            (skinned ? V3D_QueueDepthbone : V3D_QueueDepth)(node, part, world);
    }
}

void V3D_NodeLightPasses(V3DNODE* node, const float* world, const float* invWorld, bool skinnedColumn) {
    if (!g_nodeLights)
        return;
    const int count = int(reinterpret_cast<intptr_t>(g_nodeLights[0]));
    if (count <= 0)
        return;
    void* const* lights = g_nodeLights + 1;
    for (int i = 0; i < node->partCount; ++i) {
        V3DMESHPART* part = &node->parts[i];
        const V3DMATERIAL* m = Effective(part->material);
        if (!part->enabled || !m || IsWater(m))
            continue;
        const uint32_t flags = m->flags;
        if (!skinnedColumn && (flags & V3D_MAT_NOGLOW)) {
            for (int l = 0; l < count; ++l)
                V3D_RenderNoglowLightPass(node, part, world, invWorld, lights[l]);
            continue;
        }
        if (!g_ps3Enabled) {
            const V3DLIGHTPASSFUNC pass = V3D_ChooseLightPass(flags, skinnedColumn);
            for (int l = 0; pass && l < count; ++l)
                pass(node, part, world, invWorld, lights[l]);
            continue;
        }
        if (!skinnedColumn && !g_shadersEnabled)
            continue;
        V3DSHADERTYPE* type = V3D_ChooseFourLightType(flags, skinnedColumn);
        if (!type)
            continue;  // none for the material, or not registered below pixel shader 3.0
        for (int first = 0; first < count; first += 4) {
            const int n = count - first < 4 ? count - first : 4;
            (skinnedColumn ? V3D_QueueFourLightsBone : V3D_QueueFourLights)(type, node, part, world, invWorld,
                                                                            lights + first, n);
        }
    }
}
