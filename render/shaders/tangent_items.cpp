// Render items of the tangent-space types: the dot-bump, dot-light and dot-specular families with their skinned
// twins, as one table of members over the tangent block (c9-c17 and five pixel constants), and the shader time.
#include <cmath>
#include <cstring>
#include <initializer_list>

#include "models/v3d_model.h"
#include "render/material.h"
#include "render/shaders/render_funcs.h"
#include "render/shaders/shader_handles.h"
#include "render/shaders/shaders_local.h"
#include "render/v3d_texture.h"

namespace {

// Build also puts this value in the fourth component of the first two DOTLIGHT2 pixel constants.
constexpr float kGrey = 0.196078f;  // the ambient grey of pixel c2 before the floor colour replaces it

// Chooses what Build writes over the base material block. Every kind starts from the filled
// c12-c17, so a register not named here keeps its material value; c16, the texture offset,
// survives in all of them.
enum Block {
    TANGENT,   // c9 = (light 2, 1), c10 = (fill, 0.2)
    DOTSPEC,   // c9 = (light, 1), c10 = (eye, 0.2)
    GLOW,      // as DOTSPEC with c13 = 1, c14 = (0, 0, 0, 1), pixel c3 = (0, 0, 0, 1)
    DOTLIGHT,  // the base block with c13 = the light direction packed into 0..1, c18 = 0
    DOTLIGHT2  // the base block with c18 = 0 and four pixel constants of its own
};
enum Factor { FACTOR_NONE, FACTOR_80, FACTOR_DOTLIGHT };
// Rows added after the common pixel constants, starting at p[5]. The member's psCount has to cover
// them: 6 for PARALLAX, 7 for PULSE (which writes the PARALLAX row too) and 8 for CUSTOM, which
// leaves three rows for the custom colours.
enum Extra { EXTRA_NONE, EXTRA_PULSE, EXTRA_PARALLAX, EXTRA_CUSTOM };
enum Entry { ENTRY_STATIC, ENTRY_ANY_NODE, ENTRY_SKINNED };  // node flags tested by the render function
enum Fallback { FALLBACK_NONE, FALLBACK_DOT3, FALLBACK_DOTLIGHT };

// One row of the table that drives Build and Render. Rows are initialised by position, so a new or
// moved field means changing every row; two swapped bools would still compile and silently change
// the drawing.
struct Member {
    // The address of the global handle, not its value: handles are filled in and nulled at run
    // time, so Build reads through this pointer on each call.
    V3DSHADERTYPE** type;
    uint8_t textures[4];  // per stage: 0 none, 1..4 the material's texture .. texture4
    Block block;
    Factor factor;
    // The number of pixel constant rows Build requests from the item; 0 for DOTLIGHT, whose branch
    // writes none.
    int psCount;
    Extra extra;
    bool envRotation;      // c19-c21: the model-to-world rotation
    // True sorts by the squared camera distance of the node.
    bool distanceKey;      // else key 0
    bool bones;            // bone block and hidden runs
    // Takes effect only when the material has a base texture and that texture yields a stored
    // colour; otherwise SpecularTerm uses the material's own specular colour.
    bool textureSpecular;  // the specular term from the colour stored with the base texture
    Entry entry;
    Fallback fallback;
};

// The braces of a texture list do not protect its commas from the preprocessor, so the list
// arrives split over several arguments; __VA_ARGS__ joins them again unchanged.
#define M(name, ...) \
    { &g_shader##name, __VA_ARGS__ }
// With {2, 1, 0, 0}, stage 0 gets the material's texture2, stage 1 its base texture, and stages 2
// and 3 stay empty. This is the one member that falls back to the DOT3 bump drawer.
const Member kDotbump = M(Dotbump, {2, 1, 0, 0}, TANGENT, FACTOR_80, 5, EXTRA_NONE, false, false, false, false,
                          ENTRY_STATIC, FALLBACK_DOT3);
// Unlike Dotbump it accepts skinned and vertex-changed nodes, and it draws nothing when the shader
// path is refused.
const Member kDotbumpatest = M(Dotbumpatest, {2, 1, 0, 0}, TANGENT, FACTOR_80, 5, EXTRA_NONE, false, false, false,
                               false, ENTRY_ANY_NODE, FALLBACK_NONE);
const Member kDotbumpbone = M(Dotbumpbone, {2, 1, 0, 0}, TANGENT, FACTOR_80, 5, EXTRA_NONE, false, true, true, true,
                              ENTRY_SKINNED, FALLBACK_NONE);
const Member kDotbumpatestbone = M(Dotbumpatestbone, {2, 1, 0, 0}, TANGENT, FACTOR_80, 5, EXTRA_NONE, false, true, true,
                                   false, ENTRY_SKINNED, FALLBACK_NONE);
const Member kDotbumpglow = M(Dotbumpglow, {2, 1, 3, 0}, GLOW, FACTOR_NONE, 4, EXTRA_NONE, false, false, false, false,
                              ENTRY_STATIC, FALLBACK_NONE);
const Member kDotbumpglowbone = M(Dotbumpglowbone, {2, 1, 3, 0}, GLOW, FACTOR_NONE, 4, EXTRA_NONE, false, false, true,
                                  false, ENTRY_SKINNED, FALLBACK_NONE);
// The only member with the dot-light fallback, and the only one that fills the texture factor's
// alpha from self-illumination.
const Member kDotlight = M(Dotlight, {2, 1, 0, 0}, DOTLIGHT, FACTOR_DOTLIGHT, 0, EXTRA_NONE, false, false, false, false,
                           ENTRY_STATIC, FALLBACK_DOTLIGHT);
const Member kDotlight2 = M(Dotlight2, {2, 1, 0, 0}, DOTLIGHT2, FACTOR_NONE, 4, EXTRA_NONE, false, true, false, false,
                            ENTRY_ANY_NODE, FALLBACK_NONE);
const Member kDotlight2bone = M(Dotlight2bone, {2, 1, 0, 0}, DOTLIGHT2, FACTOR_NONE, 4, EXTRA_NONE, false, true, true,
                                false, ENTRY_SKINNED, FALLBACK_NONE);
const Member kDotspec2 = M(Dotspec2, {2, 1, 3, 0}, DOTSPEC, FACTOR_80, 5, EXTRA_NONE, false, false, false, false,
                           ENTRY_STATIC, FALLBACK_NONE);
const Member kDotspec2atest = M(Dotspec2atest, {2, 1, 3, 0}, DOTSPEC, FACTOR_80, 5, EXTRA_NONE, false, false, false,
                                false, ENTRY_STATIC, FALLBACK_NONE);
const Member kNoglowDotspec2 = M(NoglowDotspec2, {2, 1, 3, 0}, DOTSPEC, FACTOR_80, 5, EXTRA_NONE, false, false, false,
                                 false, ENTRY_STATIC, FALLBACK_NONE);
const Member kDotspec2bone = M(Dotspec2bone, {2, 1, 3, 0}, DOTSPEC, FACTOR_80, 5, EXTRA_NONE, false, true, true, true,
                               ENTRY_SKINNED, FALLBACK_NONE);
const Member kDotspec2atestbone = M(Dotspec2atestbone, {2, 1, 3, 0}, DOTSPEC, FACTOR_80, 5, EXTRA_NONE, false, true,
                                    true, true, ENTRY_SKINNED, FALLBACK_NONE);
// The static forms with a pulse need seven pixel constants; the alpha-tested and skinned forms
// below carry only the parallax row and need six.
const Member kDotspec3 = M(Dotspec3, {4, 1, 2, 3}, DOTSPEC, FACTOR_80, 7, EXTRA_PULSE, false, false, false, false,
                           ENTRY_STATIC, FALLBACK_NONE);
const Member kDotspec3atest = M(Dotspec3atest, {4, 1, 2, 3}, DOTSPEC, FACTOR_80, 6, EXTRA_PARALLAX, false, false, false,
                                false, ENTRY_STATIC, FALLBACK_NONE);
const Member kNoglowDotspec3 = M(NoglowDotspec3, {4, 1, 2, 3}, DOTSPEC, FACTOR_80, 7, EXTRA_PULSE, false, false, false,
                                 false, ENTRY_STATIC, FALLBACK_NONE);
const Member kDotspec3bone = M(Dotspec3bone, {4, 1, 2, 3}, DOTSPEC, FACTOR_80, 6, EXTRA_PARALLAX, false, true, true,
                               true, ENTRY_SKINNED, FALLBACK_NONE);
const Member kDotspec3atestbone = M(Dotspec3atestbone, {4, 1, 2, 3}, DOTSPEC, FACTOR_80, 6, EXTRA_PARALLAX, false, true,
                                    true, true, ENTRY_SKINNED, FALLBACK_NONE);
// The three rows from p[5] on hold the global custom colours, copied when the item is built, so a
// later change of those colours does not reach items already queued.
const Member kDotspecsel = M(Dotspecsel, {2, 1, 3, 0}, DOTSPEC, FACTOR_80, 8, EXTRA_CUSTOM, false, false, false, false,
                             ENTRY_STATIC, FALLBACK_NONE);
const Member kDotspecselbone = M(Dotspecselbone, {2, 1, 3, 0}, DOTSPEC, FACTOR_80, 8, EXTRA_CUSTOM, false, true, true,
                                 true, ENTRY_SKINNED, FALLBACK_NONE);
const Member kDotspecsel2 = M(Dotspecsel2, {2, 1, 3, 4}, DOTSPEC, FACTOR_80, 8, EXTRA_CUSTOM, false, false, false,
                              false, ENTRY_STATIC, FALLBACK_NONE);
const Member kDotspecsel2atest = M(Dotspecsel2atest, {2, 1, 3, 4}, DOTSPEC, FACTOR_80, 8, EXTRA_CUSTOM, false, false,
                                   false, false, ENTRY_STATIC, FALLBACK_NONE);
const Member kDotspecsel2bone = M(Dotspecsel2bone, {2, 1, 3, 4}, DOTSPEC, FACTOR_80, 8, EXTRA_CUSTOM, false, true, true,
                                  true, ENTRY_SKINNED, FALLBACK_NONE);
const Member kDotspecsel2atestbone = M(Dotspecsel2atestbone, {2, 1, 3, 4}, DOTSPEC, FACTOR_80, 8, EXTRA_CUSTOM, false,
                                       true, true, true, ENTRY_SKINNED, FALLBACK_NONE);
const Member kDotspecglow = M(Dotspecglow, {2, 1, 3, 4}, DOTSPEC, FACTOR_NONE, 5, EXTRA_NONE, true, false, false, false,
                              ENTRY_STATIC, FALLBACK_NONE);
const Member kDotspecrefl = M(Dotspecrefl, {2, 1, 3, 4}, DOTSPEC, FACTOR_NONE, 5, EXTRA_NONE, true, false, false, false,
                              ENTRY_STATIC, FALLBACK_NONE);
// The handle is spelt with a capital B while the constant is not. The constant's spelling matters
// to the function macro at the end, which pastes k before the listed type name.
const Member kDotspecglowbone = M(DotspecglowBone, {2, 1, 3, 4}, DOTSPEC, FACTOR_NONE, 5, EXTRA_NONE, true, false, true,
                                  false, ENTRY_SKINNED, FALLBACK_NONE);
const Member kDotspecreflbone = M(DotspecreflBone, {2, 1, 3, 4}, DOTSPEC, FACTOR_NONE, 5, EXTRA_NONE, true, false, true,
                                  false, ENTRY_SKINNED, FALLBACK_NONE);
// The alpha and alpha-test glow members, skinned or not, leave out the environment rotation that
// Dotspecglow and Dotspecrefl write to c19-c21.
const Member kDotspecglowalpha = M(Dotspecglowalpha, {2, 1, 3, 4}, DOTSPEC, FACTOR_NONE, 5, EXTRA_NONE, false, false,
                                   false, false, ENTRY_STATIC, FALLBACK_NONE);
const Member kDotspecglowatest = M(Dotspecglowatest, {2, 1, 3, 4}, DOTSPEC, FACTOR_NONE, 5, EXTRA_NONE, false, false,
                                   false, false, ENTRY_STATIC, FALLBACK_NONE);
const Member kDotspecglowalphabone = M(Dotspecglowalphabone, {2, 1, 3, 4}, DOTSPEC, FACTOR_NONE, 5, EXTRA_NONE, false,
                                       false, true, false, ENTRY_SKINNED, FALLBACK_NONE);
const Member kDotspecglowatestbone = M(DotspecglowatestBone, {2, 1, 3, 4}, DOTSPEC, FACTOR_NONE, 5, EXTRA_NONE, false,
                                       false, true, false, ENTRY_SKINNED, FALLBACK_NONE);
#undef M

// Read by V3D_ShaderPulse while an item is being built, so the time must be set before the items
// of a frame are queued.
float g_shaderTime;

// Rounds first and limits afterwards. V3D_RoundEven turns a NaN into 0 and holds huge values to
// 4194304, so the conversion to int is always defined: 300.0 gives 255, -3.0 gives 0.
int Byte(float value) {
    const int v = V3D_RoundEven(value);
    return v < 0 ? 0 : v > 255 ? 255 : v;
}

V3DTEXTURE* Stage(const V3DMATERIAL* m, uint8_t which) {
    switch (which) {
        case 1:
            return m->texture;
        case 2:
            return m->texture2;
        case 3:
            return m->texture3;
        case 4:
            return m->texture4;
        default:
            return nullptr;
    }
}

// (specular x sun x strength, exponent) with strength above 0, else (0, 0, 0, 1); optionally the specular colour of
// the base texture in place of the material's.
void SpecularTerm(const V3DMATERIAL* m, bool textureSpecular, float out[4]) {
    // Without strength the colour is black, but the exponent is still set to 1 and not taken from
    // the material.
    if (m->shineScale <= 0) {
        V3D_Set4(out, 0, 0, 0, 1);
        return;
    }
    int rgb[3];
    // The texture's colour comes as 0..255 integers, hence the division by 255 below. A component
    // of 255 with sun factor 0.8 and strength 0.5 gives 255 x 0.8 x 0.5 / 255 = 0.4.
    if (textureSpecular && m->texture && V3D_GetTextureColorKey(m->texture, &rgb[0], &rgb[1], &rgb[2])) {
        for (int i = 0; i < 3; ++i)
            out[i] = float(rgb[i]) * g_sunFactors[i] * m->shineScale / 255.0f;
    } else {
        for (int i = 0; i < 3; ++i)
            out[i] = m->specular[i] * g_sunFactors[i] * m->shineScale;
    }
    out[3] = m->shine;
}

// The node's light and fill vectors, carried through the light-reference node of a skinned node when it has one.
void LightAndFill(const V3DNODE* node, float light[3], float fill[3]) {
    // Twelve bytes are the three direction components; the callers' arrays have no room for a
    // fourth.
    memcpy(light, g_lightDirModel2, 12);
    memcpy(fill, g_fillDirModel, 12);
    // A null node or one that is not skinned keeps the plain model-space vectors.
    const V3DNODE* ref = node && (node->flags & NODE_SKINNED) ? node->lightRefNode : nullptr;
    if (!ref)
        return;
    const float* r = ref->inverseWorldMatrix.m;
    for (float* v : {light, fill}) {
        // The input is copied first because the loop overwrites v while later rows still need all
        // three old components.
        const float in[3] = {v[0], v[1], v[2]};
        for (int i = 0; i < 3; ++i)
            v[i] = r[i * 4] * in[0] + r[i * 4 + 1] * in[1] + r[i * 4 + 2] * in[2];
        // The matrix may carry scale, so the length is brought back to 1. A zero vector is left as
        // it is, which avoids a division by zero.
        const float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        if (length > 0)
            for (int i = 0; i < 3; ++i)
                v[i] /= length;
    }
}

// Fills one render item from the member's row and queues it. The order matters: the material block
// goes in first, the member's block overwrites parts of it and copies others into pixel constants,
// then come extras, rotation and bones, and the finished item is pushed last.
void Build(const Member& member, V3DNODE* node, V3DMESHPART* part, const float* world, const float* invWorld) {
    const float key = member.distanceKey ? V3D_NodeDistanceKey(node) : 0.0f;
    V3DSHADERTYPE* type = *member.type;
    V3DMATERIAL* m = V3D_PartMaterial(part);
    // V3D_NewMaterialItem would accept a null material, but the code below dereferences m, so a
    // part without one is dropped here. A null type handle or an exhausted pool also ends in a
    // null item, and the part is then not queued.
    V3DRENDERITEM* item = m ? V3D_NewMaterialItem(type, part, m, key, world) : nullptr;
    if (!item)
        return;
    // The item is drawn later than it is built, so it takes its own copy of the node's current
    // vectors.
    memcpy(item->eyeDir, g_eyeDirModel, sizeof(item->eyeDir));
    for (int s = 0; s < 4; ++s)
        item->textures[s] = Stage(m, member.textures[s]);
    float sun[3];
    // This sun colour is on the 0..255 scale, whereas g_sunFactors is the same colour divided by
    // 255. FACTOR_80 uses the first and scales only self-illumination; FACTOR_DOTLIGHT uses the
    // second and scales the whole sum.
    V3D_GetSunColor(sun);
    switch (member.factor) {
        case FACTOR_NONE:
            break;
        case FACTOR_80:
            // Diffuse 0.5 under a sun component of 200 with self-illumination 0.2 gives 100 + 51 =
            // 151.
            for (int i = 0; i < 3; ++i)
                item->texFactor[i] = Byte(m->diffuse[i] * sun[i] + m->selfIllum[i] * 255.0f);
            item->texFactor[3] = 80;
            break;
        case FACTOR_DOTLIGHT:
            for (int i = 0; i < 3; ++i)
                item->texFactor[i] = Byte((m->diffuse[i] * g_sunFactors[i] + m->selfIllum[i]) * 255.0f);
            // Alpha is the mean self-illumination as a byte: 0.2, 0.4 and 0.6 sum to 1.2, and 1.2
            // x 255 / 3 = 102.
            item->texFactor[3] = Byte((m->selfIllum[0] + m->selfIllum[1] + m->selfIllum[2]) * 255.0f / 3.0f);
            break;
    }

    // Index n stands for register c(5 + n): c[4] is c9, c[8] is c13, c[12] is c17 and c[14] is
    // c19.
    float(*c)[4] = item->vsConst;  // c[0] is register c5
    float(*p)[4] = V3D_RenderItemPixelConstants(item, member.psCount);
    // Must run before the switch below, which replaces some of these rows and reads c[8] and c[12]
    // back; later it would wipe out the member's own values.
    V3D_FillBaseMaterialBlock(m, &c[7]);  // c12-c17 of the base block
    float specular[4];
    SpecularTerm(m, member.textureSpecular, specular);
    switch (member.block) {
        case TANGENT:
        case DOTSPEC:
        case GLOW:
            if (member.block == TANGENT) {
                V3D_Set4(c[4], g_lightDirModel2[0], g_lightDirModel2[1], g_lightDirModel2[2], 1.0f);
                V3D_Set4(c[5], g_fillDirModel[0], g_fillDirModel[1], g_fillDirModel[2], 0.2f);
            } else {
                V3D_Set4(c[4], g_lightDirModel[0], g_lightDirModel[1], g_lightDirModel[2], 1.0f);
                V3D_Set4(c[5], g_eyeDirModel[0], g_eyeDirModel[1], g_eyeDirModel[2], 0.2f);
            }
            memcpy(c[6], g_eyePosModel, 16);
            // Has to precede the copies of the specular term below: white replaces diffuse x sun
            // in c13, and the black term then reaches both c14 and the pixel constant.
            if (member.block == GLOW) {
                V3D_Set4(c[8], 1, 1, 1, 1);
                V3D_Set4(specular, 0, 0, 0, 1);
            }
            // The strength is already multiplied into this colour and the exponent sits in its
            // fourth component, so c15, which held both in the base block, is cleared next.
            memcpy(c[9], specular, 16);
            V3D_Set4(c[10], 0, 0, 0, 0);
            V3D_Set4(p[0], m->diffuse[0], m->diffuse[1], m->diffuse[2], m->diffuse[3]);
            // c[12] is c17, the additive colour written by V3D_FillBaseMaterialBlock.
            memcpy(p[1], c[12], 16);
            V3D_Set4(p[2], kGrey, kGrey, kGrey, 0);
            memcpy(p[3], specular, 16);
            V3D_Set4(p[4], g_sunFactors[0], g_sunFactors[1], g_sunFactors[2], 1.0f);
            break;
        case DOTLIGHT:
        case DOTLIGHT2:
            memcpy(c[4], g_lightDirModel2, 16);
            memcpy(c[5], g_fillDirModel, 16);
            memcpy(c[6], g_halfVecModel, 16);
            if (member.block == DOTLIGHT) {
                // Maps each component from -1..1 to 0..1: -1 becomes 0, 0 becomes 0.5 and 1 stays
                // 1. This replaces the diffuse x sun value in c13.
                V3D_Set4(c[8], g_lightDirModel[0] * 0.5f + 0.5f, g_lightDirModel[1] * 0.5f + 0.5f,
                         g_lightDirModel[2] * 0.5f + 0.5f, 1.0f);
            } else {
                float light[3], fill[3];
                // Only the pixel constants get the vectors carried through the reference node; c9
                // and c10 above keep the untransformed ones.
                LightAndFill(node, light, fill);
                V3D_Set4(p[0], light[0], light[1], light[2], kGrey);
                V3D_Set4(p[1], fill[0] * 0.2f, fill[1] * 0.2f, fill[2] * 0.2f, kGrey);
                // c13 still holds diffuse x sun here, because this kind, unlike DOTLIGHT, does not
                // overwrite it.
                memcpy(p[2], c[8], 16);
                memcpy(p[3], c[12], 16);
            }
            break;
    }
    switch (member.extra) {
        case EXTRA_PULSE: {
            // Swings between 0.45 and 0.95 once per unit of shader time. The phase counts whole
            // cycles, so 2.0 shifts nothing.
            const float pulse = V3D_ShaderPulse(1.0f, 0.7f, 0.25f, 2.0f);
            V3D_Set4(p[6], pulse, pulse, pulse, 1.0f);
        }
            [[fallthrough]];
        case EXTRA_PARALLAX:
            V3D_Set4(p[5], 0.06f, -0.03f, 0, 0);  // the parallax scale and bias of the height map
            break;
        case EXTRA_CUSTOM:
            memcpy(p[5], g_customColors, sizeof(g_customColors));
            break;
        case EXTRA_NONE:
            break;
    }
    // Each register takes a column of the inverse, c19 for example elements 0, 4 and 8. That is
    // the transpose of its 3x3 part, which equals the world rotation when the matrix has no scale.
    // Without an inverse matrix the registers are not written.
    if (member.envRotation && invWorld)
        for (int col = 0; col < 3; ++col)
            V3D_Set4(c[14 + col], invWorld[col], invWorld[4 + col], invWorld[8 + col], 0);
    if (member.bones)
        V3D_AddSkinBlocks(item, node, part);
    V3D_QueuePushFront(item, type);
}

// Draws through the queue when the shader path is open, else through the member's processor-lit
// fallback. Members without a fallback draw nothing then. The Queue functions call Build directly
// and skip this test.
void Render(const Member& member, V3DNODE* node, V3DMESHPART* part, const float* world, const float* invWorld) {
    const uint32_t flags = member.entry == ENTRY_STATIC ? V3D_NODE_STATIC_TEST : 0;
    // Skinned members pass no node, so the node's flags cannot turn the shader path down; static
    // ones refuse skinned nodes and nodes with changed vertices.
    if (V3D_UseShaderPath(member.entry == ENTRY_SKINNED ? nullptr : node, part, flags)) {
        Build(member, node, part, world, invWorld);
        return;
    }
    if (member.fallback == FALLBACK_DOT3)
        V3D_DrawDot3Bump(node, part, world);
    else if (member.fallback == FALLBACK_DOTLIGHT)
        V3D_DrawDotLight(node, part, world, false);
}

}  // namespace

// Defines the Queue and Render functions of one type, both bound to the constant named k plus the
// type name.
#define V3D_TANGENT_FUNCTIONS(name)                                                                      \
    void V3D_Queue##name(V3DNODE* node, V3DMESHPART* part, const float* world, const float* invWorld) {  \
        Build(k##name, node, part, world, invWorld);                                                     \
    }                                                                                                    \
    void V3D_Render##name(V3DNODE* node, V3DMESHPART* part, const float* world, const float* invWorld) { \
        Render(k##name, node, part, world, invWorld);                                                    \
    }
// Every name in this list needs a matching constant in the table above, or the expansion does not
// compile.
V3D_TANGENT_TYPES(V3D_TANGENT_FUNCTIONS)
#undef V3D_TANGENT_FUNCTIONS

// Dot-specular materials without programs: the half vector against the normal map, on the processor.
void V3D_RenderDotspecular(V3DNODE* node, V3DMESHPART* part, const float* world, const float*) {
    // There is no shader-path test and nothing is queued: the part is drawn at once, and the
    // inverse matrix is accepted only to keep the common signature.
    V3D_DrawDotLight(node, part, world, true);
}

void V3D_SetShaderTime(float time) {
    g_shaderTime = time;
}

// Returns base + amplitude x sin of a full turn per cycle, with frequency in cycles per time unit
// and phase in cycles, not radians. With frequency 1, base 0.7, amplitude 0.25 and phase 2, time
// 0.25 gives the peak, 0.95.
float V3D_ShaderPulse(float frequency, float base, float amplitude, float phase) {
    const float t = g_shaderTime * frequency + phase;
    // Keeps only the fraction of the cycle, so the sine's argument stays within one turn. floor
    // also handles negative times: -0.25 becomes 0.75.
    const float f = t - std::floor(t);
    return std::sin(2.0f * 3.14159265f * f) * amplitude + base;
}
