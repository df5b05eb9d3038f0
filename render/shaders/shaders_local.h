// Shared between the files of the shader library: the public declarations plus the sun colour the builders read and
// the helpers the render-item families and the fixed-function drawers have in common.
#pragma once

#include <cmath>
#include <cstdint>

#include "render/shaders/v3d_shader.h"

extern float g_sunFactors[3];  // sun colour / 255

struct V3DINDEXBUFFER;

// The material part of the base constant block, registers c12-c17: self-illumination, diffuse x sun with alpha,
// specular x sun, (0, 0, strength, exponent or 0), texture offset, additive colour (written also without material).
void V3D_FillBaseMaterialBlock(const V3DMATERIAL* material, float (*c12)[4]);

// Nulls every built-in type handle (the registry freed the types).
void V3D_ForgetShaderHandles();

// The device's pixel shader version as major x 256 + minor (the device layer answers with the full version token).
uint32_t V3D_PixelShaderLevel();

// Connects the model drawing code to node drawing (done by the first model-drawing run).
void V3D_InstallModelDrawHooks();

// ---- Render-item helpers ------------------------------------------------------------------------------------------
constexpr uint32_t V3D_NODE_STATIC_TEST = NODE_SKINNED | NODE_VERTSCHANGED;

// The material in effect of a part (its variant when a set chose one); null without part or material.
V3DMATERIAL* V3D_PartMaterial(const V3DMESHPART* part);
// The shader path is taken with programs on, a hardware vertex buffer and none of the given node flags.
bool V3D_UseShaderPath(const V3DNODE* node, const V3DMESHPART* part, uint32_t nodeFlags);
// Squared distance from the render camera's position to the node's pivot in world space (0 without camera).
float V3D_NodeDistanceKey(const V3DNODE* node);
// 1 (no culling) for a two-sided material, else the default cull mode.
int V3D_ItemCullMode(const V3DMATERIAL* material);
// A cleared item on the type for a part of material m (null without type, part or pool room; m may be null): sort
// key, the material, no texture factor, the material's cull mode and address word, and c5-c8 = world.
V3DRENDERITEM* V3D_NewMaterialItem(V3DSHADERTYPE* type, V3DMESHPART* part, V3DMATERIAL* m, float sortKey,
                                   const float* world);
inline void V3D_Set4(float* r, float x, float y, float z, float w) {
    r[0] = x;
    r[1] = y;
    r[2] = z;
    r[3] = w;
}
// Copies the current bone palette into the item (at most the 77 bones a block holds) and, when the node hides face
// groups that touch the part, lists their run lists in the item's hidden-run block.
void V3D_AddSkinBlocks(V3DRENDERITEM* item, const V3DNODE* node, const V3DMESHPART* part);
// The same with the palette turned into dual quaternions (rotation, then translation part) instead of matrices.
void V3D_AddSkinBlocksDualQuat(V3DRENDERITEM* item, const V3DNODE* node, const V3DMESHPART* part);
// The run lists (and their byte sizes) of the hidden face groups that touch the part, in group order, at most 31;
// returns how many.
int V3D_CollectHiddenRuns(const V3DNODE* node, const V3DMESHPART* part, const uint16_t** lists, int32_t* sizes);
// Clears mask[t] of every triangle a run list hides: (gap, count) pairs of 16-bit values from triangle 0, ended by a
// gap of 0xFFFF or by the list's byte size, whichever comes first.
void V3D_MarkHiddenRuns(const uint16_t* runs, int bytes, int triangleCount, uint8_t* mask);
// The renderer's shared dynamic index buffer (262144 indices) of hidden-run and face-group draws, made on first use.
V3DINDEXBUFFER* V3D_RunIndexBuffer();
// Round to nearest, ties to even, as the processor lighting converts its colours. Adding and taking away 1.5 x 2^23
// leaves the float rounded in the default rounding mode without a library call (exact below 2^22; larger values
// are limited to it, far beyond any colour).
inline int V3D_RoundEven(float value) {
    constexpr float kLimit = 4194304.0f, kShift = 12582912.0f;
    if (!(std::fabs(value) < kLimit))
        return value > 0 ? int(kLimit) : value < 0 ? -int(kLimit) : 0;
    return int((value + kShift) - kShift);
}
// A colour component limited to 0..255.
inline int Limit(int v) {
    return v < 0 ? 0 : v > 255 ? 255 : v;
}
// The vertex layout of declaration 10: position, diffuse and specular colours, one texture coordinate pair.
struct Vertex10 {
    float position[3];
    uint32_t diffuse, specular;
    float u, v;
};

// ---- Deferred parts
// -------------------------------------------------------------------------------------------------- Parks a part on a
// deferred list with the world matrix and the node's lighting vectors. sorted: inserted by descending key, before older
// items of an equal key; else pushed at the front. Nothing when the pool is empty.
void V3D_DeferPart(int list, V3DNODE* node, V3DMESHPART* part, const float* world, float sortKey, bool sorted);

// ---- Fixed-function drawing (the processor-lit fallbacks) ----------------------------------------------------------
// The preset numbers of the fixed-function drawers: texture stages and blending, switched only on change.
enum {
    V3D_FF_PLAIN = 0,
    V3D_FF_ADD = 1,
    V3D_FF_BLEND = 4,
    V3D_FF_TWO = 7,
    V3D_FF_DOT3 = 10,
    V3D_FF_DOTLIGHT = 11,
    V3D_FF_DOT3ADD = 12,
    V3D_FF_ALPHAADD = 13
};
// g_stageSetup holds the preset in force (0 the default one, which the model drawing code restores).

// The processor-lit drawers of the base and alpha families, one table row each (vertex format, colours, texture
// coordinates, preset and textures differ).
enum V3DFixedMember {
    V3D_FIXED_PLAIN,
    V3D_FIXED_ALPHATEST,
    V3D_FIXED_ENVMAP,
    V3D_FIXED_GLOSS,
    V3D_FIXED_GLOSS2,
    V3D_FIXED_PHONG,
    V3D_FIXED_UNLIT,
    V3D_FIXED_WHITE,
    V3D_FIXED_WIRE,
};
void V3D_DrawFixed(V3DFixedMember member, V3DNODE* node, V3DMESHPART* part, const float* world);
// The DOT3 drawers: the bump fallback (normal map against the light in tangent space) and the dot-light and
// dot-specular drawing (normal map against one model-space vector).
void V3D_DrawDot3Bump(V3DNODE* node, V3DMESHPART* part, const float* world);
void V3D_DrawDotLight(V3DNODE* node, V3DMESHPART* part, const float* world, bool specular);
