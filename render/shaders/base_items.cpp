// Base-pass render items: the common constant block and the queue builders and render functions of the plain,
// noglow, unlit, white, gloss, gloss2, gloss2alpha, glass, glassmap, toon, phong and puddle types.
#include <cstring>

#include "math/v3d_rotation.h"
#include "models/v3d_model.h"
#include "render/material.h"
#include "render/shaders/render_funcs.h"
#include "render/shaders/shader_handles.h"
#include "render/shaders/shaders_local.h"
#include "render/v3d_camera.h"

namespace {

enum Variant { BASE, UNLIT, WHITE, GLOSS2, TOON, PHONG, PUDDLE };

// How a member differs from the plain item: its type, the textures of stages 0 and 1, the sort key and the
// constant changes.
struct Member {
    V3DSHADERTYPE** type;
    int textures;  // 0 none, 1 texture, 2 texture and texture2, 3 texture2 and the scene's puddle texture
    bool distanceKey;
    Variant variant;
};

// Squared distance from the camera's render-relative position to the node's pivot in world space.
float DistanceKey(const V3DNODE* node) {
    if (!g_renderCamera)
        return 0;
    const float* w = node->worldMatrix.m;
    const float* b = node->baseMatrix.m;
    float d2 = 0;
    for (int r = 0; r < 3; ++r) {
        const float p = w[r * 4] * b[3] + w[r * 4 + 1] * b[7] + w[r * 4 + 2] * b[11] + w[r * 4 + 3];
        const float d = p - g_renderCamera->pos[r];
        d2 += d * d;
    }
    return d2;
}

void Set4(float* r, float x, float y, float z, float w) {
    r[0] = x;
    r[1] = y;
    r[2] = z;
    r[3] = w;
}

void Build(const Member& member, V3DNODE* node, V3DMESHPART* part, const float* world,
           const float* invWorld = nullptr) {
    const float key = member.distanceKey && node ? DistanceKey(node) : 0.0f;
    V3DSHADERTYPE* type = *member.type;
    if (!type || !part)
        return;
    V3DRENDERITEM* item = V3D_NewRenderItem(part, type);
    if (!item)
        return;
    V3DMATERIAL* m = part->material && part->material->active ? part->material->active : part->material;
    item->sortKey = key;
    memcpy(item->eyeDir, g_eyeDirModel, sizeof(item->eyeDir));
    item->material = m;
    item->texFactor[0] = -1;
    item->cullMode = m && (m->flags & V3D_MAT_TWOSIDED) ? 1 : V3D_GetDefaultCullMode();
    item->addressModes = m ? m->clampBits : 0;
    if (m && member.textures >= 1)
        item->textures[0] = m->texture;
    if (m && member.textures == 2)
        item->textures[1] = m->texture2;
    if (member.textures == 3) {
        item->textures[0] = m ? m->texture2 : nullptr;
        item->textures[1] = g_puddleTexture;
    }

    float(*c)[4] = item->vsConst;  // c[0] is register c5
    memcpy(c[0], world, 64);
    memcpy(c[4], g_lightDirModel2, 12);
    memcpy(c[5], g_fillDirModel, 12);
    memcpy(c[6], g_halfVecModel, 12);
    V3D_FillBaseMaterialBlock(m, &c[7]);
    Set4(c[13], g_sunFactors[0], g_sunFactors[1], g_sunFactors[2], 1.0f);

    switch (member.variant) {
        case WHITE:
            Set4(c[7], 1, 1, 1, 1);
            [[fallthrough]];
        case UNLIT:
            Set4(c[8], 1, 1, 1, 1);
            Set4(c[9], 0, 0, 0, 1);
            Set4(c[10], 0, 0, 0, 0);
            Set4(c[11], 0, 0, 0, 0);
            if (member.variant == UNLIT)
                Set4(c[13], 1, 1, 1, 1);
            break;
        case GLOSS2:
            item->psConstCount = 1;
            if (m)
                Set4(item->psConst[0], m->diffuse[0], m->diffuse[1], m->diffuse[2], 1.0f);
            break;
        case TOON:
            item->addressModes |= 0xC;  // stage 1 clamped in U and V
            if (invWorld && g_renderCamera) {
                const float* p = g_renderCamera->pos;
                for (int r = 0; r < 3; ++r)
                    c[6][r] = invWorld[r * 4] * p[0] + invWorld[r * 4 + 1] * p[1] + invWorld[r * 4 + 2] * p[2] +
                              invWorld[r * 4 + 3];
                c[6][3] = 0;
            }
            Set4(c[13], 0, 0, 0, 0);
            break;
        case PHONG: {
            memcpy(c[6], g_lightDirModel, 12);
            c[6][3] = 0;
            const V3DVECTOR3 from = {0, 0, 1};
            const V3DVECTOR3 to = {-g_eyeDirModel[0], -g_eyeDirModel[1], -g_eyeDirModel[2]};
            V3DMATRIX rotation;
            V3D_MatRotateVecToVec(&from, &to, &rotation);
            memcpy(c[9], rotation.m, 16);
            memcpy(c[10], rotation.m + 4, 16);
            Set4(c[13], 0, 0, 0, 0);
            break;
        }
        case PUDDLE:
            c[4][3] = 1.0f;
            c[5][3] = 0.2f;
            memcpy(c[6], g_eyePosModel, 16);
            Set4(c[8], 1, 1, 1, 1);
            Set4(c[9], 0, 0, 0, 1);
            Set4(c[10], 0, 0, 0, 0);
            Set4(c[13], 0, 0, 0, 0);
            item->psConstCount = 1;
            Set4(item->psConst[0], 2.0f, 0.5f, 2.0f, g_puddleWetness * 0.125f);
            break;
        case BASE:
            break;
    }
    V3D_QueuePushFront(item, type);
}

const Member kPlain = {&g_shaderPlain, 1, true, BASE};
const Member kNoglowPlain = {&g_shaderNoglowPlain, 1, true, BASE};
const Member kUnlit = {&g_shaderUnlit, 0, false, UNLIT};
const Member kWhite = {&g_shaderUnlit, 0, false, WHITE};
const Member kGloss = {&g_shaderGloss, 2, false, BASE};
const Member kGloss2 = {&g_shaderGloss2, 2, false, GLOSS2};
const Member kGloss2alpha = {&g_shaderGloss2alpha, 2, true, GLOSS2};
const Member kGlass = {&g_shaderGlass, 1, false, BASE};
const Member kGlassmap = {&g_shaderGlassmap, 1, false, BASE};
const Member kToon = {&g_shaderToon, 2, true, TOON};
const Member kPhong = {&g_shaderPhong, 2, true, PHONG};
const Member kPuddle = {&g_shaderPuddle, 3, false, PUDDLE};

// The shader path is taken with programs on, a hardware vertex buffer and none of the node flags given.
bool UseShaders(const V3DNODE* node, const V3DMESHPART* part, uint32_t nodeFlags) {
    return g_shadersEnabled && part && part->vertexBuffer && !(node && (node->flags & nodeFlags));
}
constexpr uint32_t kStatic = NODE_SKINNED | NODE_VERTSCHANGED;

}  // namespace

void V3D_FillBaseMaterialBlock(const V3DMATERIAL* m, float (*c12)[4]) {
    if (m) {
        memcpy(c12[0], m->selfIllum, 16);
        Set4(c12[1], m->diffuse[0] * g_sunFactors[0], m->diffuse[1] * g_sunFactors[1], m->diffuse[2] * g_sunFactors[2],
             m->diffuse[3]);
        Set4(c12[2], m->specular[0] * g_sunFactors[0], m->specular[1] * g_sunFactors[1],
             m->specular[2] * g_sunFactors[2], 1.0f);
        Set4(c12[3], 0, 0, m->shineScale, m->shineScale > 0 ? m->shine : 0.0f);
        Set4(c12[4], m->scrollU, m->scrollV, 0, 0);
    }
    Set4(c12[5], g_addColorF[0], g_addColorF[1], g_addColorF[2], 0);
}

void V3D_QueuePlain(V3DNODE* node, V3DMESHPART* part, const float* world) {
    Build(kPlain, node, part, world);
}
void V3D_QueueNoglowPlain(V3DNODE* node, V3DMESHPART* part, const float* world) {
    Build(kNoglowPlain, node, part, world);
}
void V3D_QueueUnlit(V3DNODE* node, V3DMESHPART* part, const float* world) {
    Build(kUnlit, node, part, world);
}
void V3D_QueueWhite(V3DMESHPART* part, const float* world) {
    Build(kWhite, nullptr, part, world);
}
void V3D_QueueGloss(V3DNODE* node, V3DMESHPART* part, const float* world) {
    Build(kGloss, node, part, world);
}
void V3D_QueueGloss2(V3DNODE* node, V3DMESHPART* part, const float* world) {
    Build(kGloss2, node, part, world);
}
void V3D_QueueGloss2alpha(V3DNODE* node, V3DMESHPART* part, const float* world) {
    Build(kGloss2alpha, node, part, world);
}
void V3D_QueueGlass(V3DNODE* node, V3DMESHPART* part, const float* world) {
    Build(kGlass, node, part, world);
}
void V3D_QueueGlassmap(V3DNODE* node, V3DMESHPART* part, const float* world) {
    Build(kGlassmap, node, part, world);
}

void V3D_QueueToon(V3DNODE* node, V3DMESHPART* part, const float* world, const float* invWorld) {
    Build(kToon, node, part, world, invWorld);
}
void V3D_QueuePhong(V3DNODE* node, V3DMESHPART* part, const float* world) {
    Build(kPhong, node, part, world);
}
void V3D_QueuePuddle(V3DNODE* node, V3DMESHPART* part, const float* world) {
    Build(kPuddle, node, part, world);
}

V3DTEXTURE* g_puddleTexture;
float g_puddleWetness;
void V3D_SetPuddle(V3DTEXTURE* texture, float wetness) {
    g_puddleTexture = texture;
    g_puddleWetness = wetness;
}

// Render functions. Their fixed-function and deferred fallbacks belong to the fixed-function and glass families,
// which are not built yet: until then those paths draw nothing.
void V3D_RenderPlain(V3DNODE* node, V3DMESHPART* part, const float* world, const float*) {
    if (UseShaders(node, part, kStatic))
        V3D_QueuePlain(node, part, world);
}
void V3D_RenderNoglowPlain(V3DNODE* node, V3DMESHPART* part, const float* world, const float*) {
    if (UseShaders(node, part, kStatic))
        V3D_QueueNoglowPlain(node, part, world);
}
void V3D_RenderUnlit(V3DNODE* node, V3DMESHPART* part, const float* world, const float*) {
    if (UseShaders(node, part, kStatic))
        V3D_QueueUnlit(node, part, world);
}
void V3D_RenderWhite(V3DNODE*, V3DMESHPART* part, const float* world, const float*) {
    if (UseShaders(nullptr, part, 0))
        V3D_QueueWhite(part, world);
}
void V3D_RenderGloss(V3DNODE* node, V3DMESHPART* part, const float* world, const float*) {
    if (UseShaders(node, part, kStatic))
        V3D_QueueGloss(node, part, world);
}
void V3D_RenderGloss2(V3DNODE* node, V3DMESHPART* part, const float* world, const float*) {
    if (UseShaders(node, part, kStatic))
        V3D_QueueGloss2(node, part, world);
}
void V3D_RenderGloss2alpha(V3DNODE* node, V3DMESHPART* part, const float* world, const float*) {
    if (UseShaders(node, part, 0))
        V3D_QueueGloss2alpha(node, part, world);
}
void V3D_RenderGlass(V3DNODE* node, V3DMESHPART* part, const float* world, const float*) {
    if (UseShaders(node, part, NODE_SKINNED))
        V3D_QueueGlass(node, part, world);
}
void V3D_RenderGlassmap(V3DNODE* node, V3DMESHPART* part, const float* world, const float*) {
    if (UseShaders(node, part, NODE_SKINNED))
        V3D_QueueGlassmap(node, part, world);
}
void V3D_RenderToon(V3DNODE* node, V3DMESHPART* part, const float* world, const float* invWorld) {
    if (UseShaders(nullptr, part, 0))
        V3D_QueueToon(node, part, world, invWorld);
}
void V3D_RenderPhong(V3DNODE* node, V3DMESHPART* part, const float* world, const float*) {
    if (UseShaders(node, part, kStatic))
        V3D_QueuePhong(node, part, world);
}
void V3D_RenderPuddle(V3DNODE* node, V3DMESHPART* part, const float* world, const float*) {
    if (UseShaders(node, part, kStatic))
        V3D_QueuePuddle(node, part, world);
}
