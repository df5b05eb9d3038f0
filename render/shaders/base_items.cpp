// Render items of the common constant block (the base block): the queue builders and render functions of the plain,
// noglow, unlit, white, gloss, gloss2, gloss2alpha, glass, glassmap, toon, phong and puddle types, the alpha-blended,
// alpha-lit, alpha-tested and envmap types, and the skinned twins of these.
#include <cstring>

#include "math/v3d_rotation.h"
#include "models/v3d_model.h"
#include "render/material.h"
#include "render/shaders/render_funcs.h"
#include "render/shaders/shader_handles.h"
#include "render/shaders/shaders_local.h"
#include "render/v3d_camera.h"

namespace {

// Turns a mesh part into a render item for one of the shader types that share the base constant
// block. A render function asks V3D_UseShaderPath whether the part can go through programs; if so
// a queue builder passes its constant Member record to Build, and if not the family's own fallback
// applies. Build makes the item, fills the common registers, applies the variant's changes, adds
// bones and queues it. Light, eye, sun and puddle values come from globals read at that moment, so
// they must be set for the node beforehand.
enum Variant { BASE, UNLIT, WHITE, GLOSS2, TOON, PHONG, PUDDLE };
// TEX_12 binds the material's texture and texture2, TEX_11 the same texture in both stages, and
// TEX_PUDDLE texture2 with the shared puddle texture. TEX_NONE leaves both stages as the new item
// has them.
enum Textures { TEX_NONE, TEX_1, TEX_12, TEX_PUDDLE, TEX_11 };  // stages 0 and 1
// KEY_LAYER starts from the same node distance as KEY_DISTANCE and swaps it for a fixed key when
// the node has a layer bit. A null node gives key 0 whatever is chosen here.
enum Key { KEY_ZERO, KEY_DISTANCE, KEY_LAYER };
enum Bones { BONES_NONE, BONES_MATRICES, BONES_DUALQUAT };

// How a member differs from the plain item: its type, the textures of stages 0 and 1, the sort key, the constant
// changes, the alpha-light texture factor, the sorted entry of "alphablend" and the skinned blocks.
struct Member {
    // Address of the handle, not the handle itself: Build reads through it on each call, so a
    // handle assigned after these constants are initialised is still picked up.
    V3DSHADERTYPE** type;
    Textures textures;
    Key key;
    // GLOSS2, TOON, PHONG and PUDDLE add to or patch the filled base block, UNLIT and WHITE share
    // one case that flattens the material rows, and BASE changes nothing.
    Variant variant;
    bool alphaLightFactor = false;
    // A sorted item goes to V3D_QueueAlphaSorted instead of the list of its own type.
    bool sorted = false;
    Bones bones = BONES_NONE;
};

// Fixed keys of the two transparent layers: 0x4000 nodes first, then nodes with both bits, then 0x8000 nodes.
float LayerKey(uint32_t flags, float distance) {
    // Both bits are masked together because a node with both has its own key between the two
    // single-bit keys. The fixed keys lie far above ordinary distances: a node at 250 with neither
    // bit keeps 250, while NODE_SORTNEAR alone gives 1.0e37.
    switch (flags & (NODE_SORTFAR | NODE_SORTNEAR)) {
        case NODE_SORTFAR:
            return 3.0e37f;
        case NODE_SORTFAR | NODE_SORTNEAR:
            return 2.0e37f;
        case NODE_SORTNEAR:
            return 1.0e37f;
        default:
            return distance;
    }
}

// Builds and queues one item. The order matters: the base block goes in first, the variant then
// overwrites parts of it, and the item is handed to a queue last, once it is complete. Only the
// TOON variant reads invWorld, which may be null.
void Build(const Member& member, V3DNODE* node, V3DMESHPART* part, const float* world,
           const float* invWorld = nullptr) {
    float key = member.key != KEY_ZERO && node ? V3D_NodeDistanceKey(node) : 0.0f;
    V3DSHADERTYPE* type = *member.type;
    V3DMATERIAL* m = V3D_PartMaterial(part);
    // The distance is fetched before this, because a KEY_LAYER node without a layer bit still uses
    // it as its key.
    if (member.key == KEY_LAYER && node)
        key = LayerKey(node->flags, key);
    V3DRENDERITEM* item = V3D_NewMaterialItem(type, part, m, key, world);
    // With no item to fill, the part is left out of the queue, and the caller is not told, since
    // Build returns nothing.
    if (!item)
        return;
    // The item keeps its own copy, so later changes to the global for other nodes do not reach it.
    memcpy(item->eyeDir, g_eyeDirModel, sizeof(item->eyeDir));
    if (m && (member.textures == TEX_1 || member.textures == TEX_12 || member.textures == TEX_11))
        item->textures[0] = m->texture;
    if (m && member.textures == TEX_12)
        item->textures[1] = m->texture2;
    if (m && member.textures == TEX_11)
        item->textures[1] = m->texture;
    // Unlike the cases above, stage 0 is written even without a material, as null, and stage 1
    // does not depend on the material at all.
    if (member.textures == TEX_PUDDLE) {
        item->textures[0] = m ? m->texture2 : nullptr;
        item->textures[1] = g_puddleTexture;
    }
    if (member.alphaLightFactor) {
        int rgb[3];
        V3D_GetAlphaLightColor(rgb);
        item->texFactor[0] = rgb[0], item->texFactor[1] = rgb[1], item->texFactor[2] = rgb[2];
        item->texFactor[3] = 255;
    }

    // Seen as rows of four floats, row n is register c(5 + n): c[7] is c12, where the material
    // block starts, and c[13] is c18.
    float(*c)[4] = item->vsConst;  // c[0] is register c5
    // These three copies take 12 bytes each, so w is not written; the puddle case sets w of c[4]
    // and c[5] itself.
    memcpy(c[4], g_lightDirModel2, 12);
    memcpy(c[5], g_fillDirModel, 12);
    memcpy(c[6], g_halfVecModel, 12);
    // Fills c[7] to c[12]. It has to run before the switch, whose cases replace rows of this
    // block.
    V3D_FillBaseMaterialBlock(m, &c[7]);
    V3D_Set4(c[13], g_sunFactors[0], g_sunFactors[1], g_sunFactors[2], 1.0f);

    switch (member.variant) {
        // White replaces the self-illumination row, then falls through to share the unlit rows.
        case WHITE:
            V3D_Set4(c[7], 1, 1, 1, 1);
            [[fallthrough]];
        case UNLIT:
            // Diffuse becomes white, specular black, and shine and scroll zero, so neither the
            // material nor the sun colour shows in these rows.
            V3D_Set4(c[8], 1, 1, 1, 1);
            V3D_Set4(c[9], 0, 0, 0, 1);
            V3D_Set4(c[10], 0, 0, 0, 0);
            V3D_Set4(c[11], 0, 0, 0, 0);
            // WHITE arrives here too, and keeps the sun factors written to c[13] before the
            // switch.
            if (member.variant == UNLIT)
                V3D_Set4(c[13], 1, 1, 1, 1);
            break;
        case GLOSS2:
            // The pixel constant gets the diffuse colour without the sun factors, while the vertex
            // row c[8] has them multiplied in. The constant block is requested even when there is
            // no material to fill it from.
            if (float(*p)[4] = V3D_RenderItemPixelConstants(item, 1); m)
                V3D_Set4(p[0], m->diffuse[0], m->diffuse[1], m->diffuse[2], 1.0f);
            break;
        case TOON:
            item->addressModes |= 0xC;  // stage 1 clamped in U and V
            // Moves the camera position into model space with the row-major 3x4 part of invWorld
            // and stores it over the half vector. With no rotation, a translation of -10 in x and
            // the camera at x = 4, c[6][0] is 4 - 10 = -6. If the inverse or the camera is absent,
            // c[6] keeps the half vector.
            if (invWorld && g_renderCamera) {
                const float* p = g_renderCamera->pos;
                for (int r = 0; r < 3; ++r)
                    c[6][r] = invWorld[r * 4] * p[0] + invWorld[r * 4 + 1] * p[1] + invWorld[r * 4 + 2] * p[2] +
                              invWorld[r * 4 + 3];
                c[6][3] = 0;
            }
            V3D_Set4(c[13], 0, 0, 0, 0);
            break;
        case PHONG: {
            // Phong items carry the light direction in the row where other members have the half
            // vector.
            memcpy(c[6], g_lightDirModel, 12);
            c[6][3] = 0;
            const V3DVECTOR3 from = {0, 0, 1};
            // The rotation is asked to carry +Z onto the reverse of the model-space eye direction,
            // so it has to be rebuilt for each item.
            const V3DVECTOR3 to = {-g_eyeDirModel[0], -g_eyeDirModel[1], -g_eyeDirModel[2]};
            V3DMATRIX rotation;
            V3D_MatRotateVecToVec(&from, &to, &rotation);
            // The first two rotation rows take over c14 and c15, so the material's specular and
            // shine values do not reach a phong item. The third row is not stored.
            memcpy(c[9], rotation.m, 16);
            memcpy(c[10], rotation.m + 4, 16);
            V3D_Set4(c[13], 0, 0, 0, 0);
            break;
        }
        case PUDDLE:
            // These w parts are still free, because the direction copies above wrote only x, y and
            // z.
            c[4][3] = 1.0f;
            c[5][3] = 0.2f;
            // All 16 bytes are copied here, so w also comes from the global, unlike the half
            // vector this replaces.
            memcpy(c[6], g_eyePosModel, 16);
            // Diffuse, specular and shine get fixed values, but c[11] is left alone, so the
            // material's scroll still applies to puddles.
            V3D_Set4(c[8], 1, 1, 1, 1);
            V3D_Set4(c[9], 0, 0, 0, 1);
            V3D_Set4(c[10], 0, 0, 0, 0);
            V3D_Set4(c[13], 0, 0, 0, 0);
            // The wetness is fixed in the item at this point: a wetness of 4 gives w = 4 * 0.125 =
            // 0.5.
            V3D_Set4(V3D_RenderItemPixelConstants(item, 1)[0], 2.0f, 0.5f, 2.0f, g_puddleWetness * 0.125f);
            break;
        case BASE:
            break;
    }
    if (member.bones == BONES_MATRICES)
        V3D_AddSkinBlocks(item, node, part);
    else if (member.bones == BONES_DUALQUAT)
        V3D_AddSkinBlocksDualQuat(item, node, part);
    if (member.sorted)
        V3D_QueueAlphaSorted(item);
    else
        V3D_QueuePushFront(item, type);
}

// Trailing fields left out of a record take the defaults of Member: no alpha-light factor, no
// sorted entry and no bones.
const Member kPlain = {&g_shaderPlain, TEX_1, KEY_DISTANCE, BASE};
const Member kNoglowPlain = {&g_shaderNoglowPlain, TEX_1, KEY_DISTANCE, BASE};
const Member kUnlit = {&g_shaderUnlit, TEX_NONE, KEY_ZERO, UNLIT};
// White uses the unlit type, so both kinds of item share one list and differ only in their
// constants.
const Member kWhite = {&g_shaderUnlit, TEX_NONE, KEY_ZERO, WHITE};
const Member kGloss = {&g_shaderGloss, TEX_12, KEY_ZERO, BASE};
const Member kGloss2 = {&g_shaderGloss2, TEX_12, KEY_ZERO, GLOSS2};
// Differs from kGloss2 in its type and in sorting by distance instead of using key 0.
const Member kGloss2alpha = {&g_shaderGloss2alpha, TEX_12, KEY_DISTANCE, GLOSS2};
const Member kGlass = {&g_shaderGlass, TEX_1, KEY_ZERO, BASE};
const Member kGlassmap = {&g_shaderGlassmap, TEX_1, KEY_ZERO, BASE};
const Member kToon = {&g_shaderToon, TEX_12, KEY_DISTANCE, TOON};
const Member kPhong = {&g_shaderPhong, TEX_12, KEY_DISTANCE, PHONG};
const Member kPuddle = {&g_shaderPuddle, TEX_PUDDLE, KEY_ZERO, PUDDLE};
// Transparent and alpha-tested members: the base block unchanged.
const Member kAlphablend = {&g_shaderAlphablend, TEX_1, KEY_LAYER, BASE, false, true};
// Unlike the static alphablend, the skinned twin uses the plain distance key and its type's own
// list, so the node's layer bits have no effect on it.
const Member kAlphablendbone = {&g_shaderAlphablendbone, TEX_1, KEY_DISTANCE, BASE, false, false, BONES_MATRICES};
// Stage 1 repeats the base texture, and the alpha-light colour goes in the texture factor rather
// than in a vertex register.
const Member kAlphalight = {&g_shaderAlphalight, TEX_11, KEY_DISTANCE, BASE, true};
const Member kNoglowAlphalight = {&g_shaderNoglowAlphalight, TEX_11, KEY_DISTANCE, BASE, true};
const Member kAlphatest = {&g_shaderAlphatest, TEX_1, KEY_ZERO, BASE};
// The skinned twin sorts by distance where the static alpha-tested member has key 0.
const Member kAlphatestbone = {&g_shaderAlphatestbone, TEX_1, KEY_DISTANCE, BASE, false, false, BONES_MATRICES};
const Member kEnvmap = {&g_shaderEnvmap, TEX_1, KEY_ZERO, BASE};
// Skinned twins of the base members.
const Member kPlainbone = {&g_shaderPlainbone, TEX_1, KEY_DISTANCE, BASE, false, false, BONES_MATRICES};
const Member kToonbone = {&g_shaderToonbone, TEX_12, KEY_DISTANCE, TOON, false, false, BONES_MATRICES};
const Member kPhongbone = {&g_shaderPhongbone, TEX_12, KEY_DISTANCE, PHONG, false, false, BONES_MATRICES};
// Shares the phong constants with kPhongbone; only the type and the skin helper that Build calls
// are different.
const Member kPhongboneD = {&g_shaderPhongboneD, TEX_12, KEY_DISTANCE, PHONG, false, false, BONES_DUALQUAT};
const Member kGloss2bone = {&g_shaderGloss2bone, TEX_12, KEY_ZERO, GLOSS2, false, false, BONES_MATRICES};
const Member kGloss2alphabone = {&g_shaderGloss2alphabone, TEX_12, KEY_DISTANCE, GLOSS2, false, false, BONES_MATRICES};

// Node test for families whose shader path needs an unskinned, unchanged node.
constexpr uint32_t kStatic = V3D_NODE_STATIC_TEST;

// The skinned entries queue with programs on and a hardware vertex buffer, else draw nothing.
bool Skinned(const V3DMESHPART* part) {
    // The null node and zero mask leave the node out of the decision; with the static test, a
    // skinned node would be turned away.
    return V3D_UseShaderPath(nullptr, part, 0);
}

}  // namespace

// Writes six registers starting at c12, so the caller must provide six rows. With no material the
// first five rows keep what they held, and only the add colour is written.
void V3D_FillBaseMaterialBlock(const V3DMATERIAL* m, float (*c12)[4]) {
    if (m) {
        memcpy(c12[0], m->selfIllum, 16);
        // The sun factors are multiplied in here, but alpha is passed on as it is: diffuse red 0.8
        // with a sun factor of 0.5 gives 0.4.
        V3D_Set4(c12[1], m->diffuse[0] * g_sunFactors[0], m->diffuse[1] * g_sunFactors[1],
                 m->diffuse[2] * g_sunFactors[2], m->diffuse[3]);
        V3D_Set4(c12[2], m->specular[0] * g_sunFactors[0], m->specular[1] * g_sunFactors[1],
                 m->specular[2] * g_sunFactors[2], 1.0f);
        // Shine counts only with a positive scale: scale 0 and shine 30 give (0, 0, 0, 0), while
        // scale 0.5 gives (0, 0, 0.5, 30).
        V3D_Set4(c12[3], 0, 0, m->shineScale, m->shineScale > 0 ? m->shine : 0.0f);
        V3D_Set4(c12[4], m->scrollU, m->scrollV, 0, 0);
    }
    V3D_Set4(c12[5], g_addColorF[0], g_addColorF[1], g_addColorF[2], 0);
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
// Takes no node, because this member has key 0 and no bones, the two things Build needs a node
// for.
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

// invWorld should be the inverse of world: Build uses it to bring the camera into model space, and
// a null leaves the half vector in that register.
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
// Keeps the pointer and the wetness for puddles queued from now on; items already queued hold the
// earlier values. The texture must stay alive while queued items refer to it.
void V3D_SetPuddle(V3DTEXTURE* texture, float wetness) {
    g_puddleTexture = texture;
    g_puddleWetness = wetness;
}

void V3D_QueueAlphablend(V3DNODE* node, V3DMESHPART* part, const float* world) {
    Build(kAlphablend, node, part, world);
}
void V3D_QueueAlphablendbone(V3DNODE* node, V3DMESHPART* part, const float* world) {
    Build(kAlphablendbone, node, part, world);
}
void V3D_QueueAlphalight(V3DNODE* node, V3DMESHPART* part, const float* world) {
    Build(kAlphalight, node, part, world);
}
void V3D_QueueNoglowAlphalight(V3DNODE* node, V3DMESHPART* part, const float* world) {
    Build(kNoglowAlphalight, node, part, world);
}
void V3D_QueueAlphatest(V3DMESHPART* part, const float* world) {
    Build(kAlphatest, nullptr, part, world);
}
void V3D_QueueAlphatestbone(V3DNODE* node, V3DMESHPART* part, const float* world) {
    Build(kAlphatestbone, node, part, world);
}
void V3D_QueueEnvmap(V3DMESHPART* part, const float* world) {
    Build(kEnvmap, nullptr, part, world);
}
void V3D_QueuePlainbone(V3DNODE* node, V3DMESHPART* part, const float* world) {
    Build(kPlainbone, node, part, world);
}
void V3D_QueueToonbone(V3DNODE* node, V3DMESHPART* part, const float* world, const float* invWorld) {
    Build(kToonbone, node, part, world, invWorld);
}
void V3D_QueuePhongbone(V3DNODE* node, V3DMESHPART* part, const float* world) {
    Build(kPhongbone, node, part, world);
}
void V3D_QueuePhongboneD(V3DNODE* node, V3DMESHPART* part, const float* world) {
    Build(kPhongboneD, node, part, world);
}
void V3D_QueueGloss2bone(V3DNODE* node, V3DMESHPART* part, const float* world) {
    Build(kGloss2bone, node, part, world);
}
void V3D_QueueGloss2alphabone(V3DNODE* node, V3DMESHPART* part, const float* world) {
    Build(kGloss2alphabone, node, part, world);
}

// Render functions: the shader path queues; otherwise the part is drawn at once on the processor, deferred to the
// end of the run, or not drawn, as each family has it.
void V3D_RenderPlain(V3DNODE* node, V3DMESHPART* part, const float* world, const float*) {
    if (V3D_UseShaderPath(node, part, kStatic))
        V3D_QueuePlain(node, part, world);
    else
        V3D_DrawFixed(V3D_FIXED_PLAIN, node, part, world);
}
void V3D_RenderNoglowPlain(V3DNODE* node, V3DMESHPART* part, const float* world, const float*) {
    if (V3D_UseShaderPath(node, part, kStatic))
        V3D_QueueNoglowPlain(node, part, world);
}
void V3D_RenderUnlit(V3DNODE* node, V3DMESHPART* part, const float* world, const float*) {
    if (V3D_UseShaderPath(node, part, kStatic))
        V3D_QueueUnlit(node, part, world);
    else
        V3D_DrawFixed(V3D_FIXED_UNLIT, node, part, world);
}
void V3D_RenderWhite(V3DNODE* node, V3DMESHPART* part, const float* world, const float*) {
    // The node is left out of this test, so a skinned or changed node does not by itself send a
    // white part to the fixed path.
    if (V3D_UseShaderPath(nullptr, part, 0))
        V3D_QueueWhite(part, world);
    else
        V3D_DrawFixed(V3D_FIXED_WHITE, node, part, world);
}
void V3D_RenderGloss(V3DNODE* node, V3DMESHPART* part, const float* world, const float*) {
    if (V3D_UseShaderPath(node, part, kStatic))
        V3D_QueueGloss(node, part, world);
    else
        V3D_DrawFixed(V3D_FIXED_GLOSS, node, part, world);
}
void V3D_RenderGloss2(V3DNODE* node, V3DMESHPART* part, const float* world, const float*) {
    if (V3D_UseShaderPath(node, part, kStatic))
        V3D_QueueGloss2(node, part, world);
    else
        V3D_DrawFixed(V3D_FIXED_GLOSS2, node, part, world);
}
void V3D_RenderGloss2alpha(V3DNODE* node, V3DMESHPART* part, const float* world, const float*) {
    if (V3D_UseShaderPath(node, part, 0))
        V3D_QueueGloss2alpha(node, part, world);
}
void V3D_RenderGlass(V3DNODE* node, V3DMESHPART* part, const float* world, const float*) {
    // Tests only for skinning, not the full static test, so a node that has merely changed still
    // takes the shader path. Parts that fail go to deferred list C.
    if (V3D_UseShaderPath(node, part, NODE_SKINNED))
        V3D_QueueGlass(node, part, world);
    else
        V3D_DeferPart(V3D_DEFER_C, node, part, world, 0, false);
}
void V3D_RenderGlassmap(V3DNODE* node, V3DMESHPART* part, const float* world, const float*) {
    if (V3D_UseShaderPath(node, part, NODE_SKINNED))
        V3D_QueueGlassmap(node, part, world);
    else
        V3D_DeferPart(V3D_DEFER_D, node, part, world, 0, false);
}
void V3D_RenderToon(V3DNODE* node, V3DMESHPART* part, const float* world, const float* invWorld) {
    // Node state is not tested here either, and a part that fails is not drawn, as toon has no
    // fixed version.
    if (V3D_UseShaderPath(nullptr, part, 0))
        V3D_QueueToon(node, part, world, invWorld);
}
void V3D_RenderPhong(V3DNODE* node, V3DMESHPART* part, const float* world, const float*) {
    if (V3D_UseShaderPath(node, part, kStatic))
        V3D_QueuePhong(node, part, world);
    else
        V3D_DrawFixed(V3D_FIXED_PHONG, node, part, world);
}
void V3D_RenderPuddle(V3DNODE* node, V3DMESHPART* part, const float* world, const float*) {
    if (V3D_UseShaderPath(node, part, kStatic))
        V3D_QueuePuddle(node, part, world);
}
void V3D_RenderEnvmap(V3DNODE* node, V3DMESHPART* part, const float* world, const float*) {
    if (V3D_UseShaderPath(node, part, kStatic))
        V3D_QueueEnvmap(part, world);
    else
        V3D_DrawFixed(V3D_FIXED_ENVMAP, node, part, world);
}
void V3D_RenderWire(V3DNODE* node, V3DMESHPART* part, const float* world, const float*) {
    // Wire parts have no shader path, so they are drawn at once whatever the node or buffer is
    // like.
    V3D_DrawFixed(V3D_FIXED_WIRE, node, part, world);
}

// The alpha members: blended parts fall back to the deferred lists A (unsorted, skinned nodes only) and B (sorted,
// skinned or changed nodes); alpha-lit parts have no fallback; alpha-tested parts are drawn on the processor.
void V3D_RenderAlphablend(V3DNODE* node, V3DMESHPART* part, const float* world, const float*) {
    if (V3D_UseShaderPath(node, part, NODE_SKINNED))
        V3D_QueueAlphablend(node, part, world);
    else
        V3D_DeferPart(V3D_DEFER_A, node, part, world, 0, false);
}
void V3D_RenderAlphablendSorted(V3DNODE* node, V3DMESHPART* part, const float* world, const float*) {
    // Both paths sort: the shader path through V3D_QueueAlphaSorted, the fallback through list B,
    // which is given the plain distance key.
    if (V3D_UseShaderPath(node, part, kStatic))
        V3D_QueueAlphablend(node, part, world);
    else
        V3D_DeferPart(V3D_DEFER_B, node, part, world, V3D_NodeDistanceKey(node), true);
}
void V3D_RenderAlphalight(V3DNODE* node, V3DMESHPART* part, const float* world, const float*) {
    if (V3D_UseShaderPath(node, part, kStatic))
        V3D_QueueAlphalight(node, part, world);
}
void V3D_RenderNoglowAlphalight(V3DNODE* node, V3DMESHPART* part, const float* world, const float*) {
    if (V3D_UseShaderPath(node, part, kStatic))
        V3D_QueueNoglowAlphalight(node, part, world);
}
void V3D_RenderAlphatest(V3DNODE* node, V3DMESHPART* part, const float* world, const float*) {
    // The node decides the path and is needed by the fallback, but the queue builder does not take
    // it, since the item's key is 0.
    if (V3D_UseShaderPath(node, part, kStatic))
        V3D_QueueAlphatest(part, world);
    else
        V3D_DrawFixed(V3D_FIXED_ALPHATEST, node, part, world);
}

// Skinned entries of the base and alpha members.
#define V3D_SKINNED_ENTRY(name, call)                                                               \
    void V3D_Render##name(V3DNODE* node, V3DMESHPART* part, const float* world, const float* inv) { \
        (void)inv;                                                                                  \
        if (Skinned(part))                                                                          \
            call;                                                                                   \
    }
// The second argument is pasted into the function body, so it must use the macro's parameter names
// node, part, world and inv. Only Toonbone uses inv; the cast to void keeps the others free of
// unused-parameter warnings.
V3D_SKINNED_ENTRY(Alphablendbone, V3D_QueueAlphablendbone(node, part, world))
V3D_SKINNED_ENTRY(Alphatestbone, V3D_QueueAlphatestbone(node, part, world))
V3D_SKINNED_ENTRY(Plainbone, V3D_QueuePlainbone(node, part, world))
V3D_SKINNED_ENTRY(Toonbone, V3D_QueueToonbone(node, part, world, inv))
V3D_SKINNED_ENTRY(Phongbone, V3D_QueuePhongbone(node, part, world))
V3D_SKINNED_ENTRY(PhongboneD, V3D_QueuePhongboneD(node, part, world))
V3D_SKINNED_ENTRY(Gloss2bone, V3D_QueueGloss2bone(node, part, world))
V3D_SKINNED_ENTRY(Gloss2alphabone, V3D_QueueGloss2alphabone(node, part, world))
#undef V3D_SKINNED_ENTRY
