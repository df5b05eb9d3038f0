// Render items of the depth pass ("depth", "depth_a" and their skinned twins) and of the shadow-map casters
// ("shadow", "shadow_a" and their skinned twins): the world matrix and the few constants their programs read.
#include <cstring>

#include "models/v3d_model.h"
#include "render/material.h"
#include "render/shaders/render_funcs.h"
#include "render/shaders/shader_handles.h"
#include "render/shaders/shaders_local.h"

namespace {

enum Kind { DEPTH, SHADOW };

struct CasterMember {
    V3DSHADERTYPE** type;
    Kind kind;
    bool alphaTested;  // stage 0 the base texture, c16 its scroll
    bool bones;
};

const CasterMember kDepth = {&g_shaderDepth, DEPTH, false, false};
const CasterMember kDepthA = {&g_shaderDepthA, DEPTH, true, false};
const CasterMember kDepthbone = {&g_shaderDepthbone, DEPTH, false, true};
const CasterMember kDepthboneA = {&g_shaderDepthboneA, DEPTH, true, true};
const CasterMember kShadow = {&g_shaderShadow, SHADOW, false, false};
const CasterMember kShadowA = {&g_shaderShadowA, SHADOW, true, false};
const CasterMember kShadowbone = {&g_shaderShadowbone, SHADOW, false, true};
const CasterMember kShadowboneA = {&g_shaderShadowboneA, SHADOW, true, true};

void Build(const CasterMember& member, V3DNODE* node, V3DMESHPART* part, const float* world) {
    if (!part || !part->vertexBuffer)
        return;  // no processor fallback in these passes
    V3DRENDERITEM* item = V3D_NewRenderItem(part, *member.type);
    if (!item)
        return;
    V3DMATERIAL* m = V3D_PartMaterial(part);
    if (member.kind == DEPTH)
        item->material = m;
    if (member.alphaTested && m) {
        item->textures[0] = m->texture;
        if (member.kind == DEPTH)
            item->addressModes = m->clampBits;
    }
    // Casters set a texture factor of 0; depth items none.
    item->texFactor[0] = member.kind == DEPTH ? -1 : 0;
    item->cullMode = V3D_ItemCullMode(m);
    float(*c)[4] = item->vsConst;  // c[0] is register c5
    memcpy(c[0], world, 64);
    if (member.kind == DEPTH) {
        memcpy(c[6], g_depthConstant, 16);
    } else {
        memcpy(c[6], g_shadowVector, 16);
        c[7][3] = 1.0f;  // c12 = (0, 0, 0, 1); the floor colour fills x, y, z
        memcpy(c[8], g_lightDirModel, 12);
        c[9][0] = g_shadowDepthNear;
        c[9][1] = g_shadowDepthRange;
    }
    if (member.alphaTested && m) {
        c[11][0] = m->scrollU;
        c[11][1] = m->scrollV;
    }
    if (member.bones)
        V3D_AddSkinBlocks(item, node, part);
    V3D_QueuePushFront(item, *member.type);
}

// A static caster needs programs, a hardware vertex buffer and an unchanged node; skinned casters only the first two.
bool CasterPath(const V3DNODE* node, const V3DMESHPART* part, bool skinned) {
    return V3D_UseShaderPath(skinned ? nullptr : node, part, skinned ? 0 : V3D_NODE_STATIC_TEST);
}

}  // namespace

void V3D_QueueDepth(V3DNODE* node, V3DMESHPART* part, const float* world) {
    Build(kDepth, node, part, world);
}
void V3D_QueueDepthA(V3DNODE* node, V3DMESHPART* part, const float* world) {
    Build(kDepthA, node, part, world);
}
void V3D_QueueDepthbone(V3DNODE* node, V3DMESHPART* part, const float* world) {
    Build(kDepthbone, node, part, world);
}
void V3D_QueueDepthboneA(V3DNODE* node, V3DMESHPART* part, const float* world) {
    Build(kDepthboneA, node, part, world);
}
void V3D_QueueShadow(V3DNODE* node, V3DMESHPART* part, const float* world) {
    Build(kShadow, node, part, world);
}
void V3D_QueueShadowA(V3DNODE* node, V3DMESHPART* part, const float* world) {
    Build(kShadowA, node, part, world);
}
void V3D_QueueShadowbone(V3DNODE* node, V3DMESHPART* part, const float* world) {
    Build(kShadowbone, node, part, world);
}
void V3D_QueueShadowboneA(V3DNODE* node, V3DMESHPART* part, const float* world) {
    Build(kShadowboneA, node, part, world);
}

void V3D_RenderShadow(V3DNODE* node, V3DMESHPART* part, const float* world, const float*) {
    if (CasterPath(node, part, false))
        V3D_QueueShadow(node, part, world);
}
void V3D_RenderShadowA(V3DNODE* node, V3DMESHPART* part, const float* world, const float*) {
    const V3DMATERIAL* m = V3D_PartMaterial(part);
    if (CasterPath(node, part, false) && !(m && m->diffuse[3] < 0.004f))  // nearly invisible parts cast nothing
        V3D_QueueShadowA(node, part, world);
}
void V3D_RenderShadowbone(V3DNODE* node, V3DMESHPART* part, const float* world, const float*) {
    if (CasterPath(node, part, true))
        V3D_QueueShadowbone(node, part, world);
}
void V3D_RenderShadowboneA(V3DNODE* node, V3DMESHPART* part, const float* world, const float*) {
    if (CasterPath(node, part, true))
        V3D_QueueShadowboneA(node, part, world);
}
