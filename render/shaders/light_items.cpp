// Render items of the local lights: the per-light types (one item per light and part, drawn additively over the base
// pass) and the four-light types (up to four lights in one item, pixel shader 3.0).
#include <cmath>
#include <cstring>

#include "math/fast_sqrt.h"
#include "models/v3d_model.h"
#include "render/material.h"
#include "render/shaders/render_funcs.h"
#include "render/shaders/shader_handles.h"
#include "render/shaders/shaders_local.h"
#include "render/v3d_camera.h"
#include "render/v3d_light.h"

namespace {

// 1 / range^2 of a light whose kind divides by its range; false when the range is not positive and finite (such a
// light would give an infinite or undefined attenuation).
bool Attenuation(const V3DLIGHT* light, float* out) {
    // The square is taken in double, so a huge range does not overflow on the way; a range of 50
    // gives 1 / 2500 = 0.0004.
    const double range = light->range;
    // The negated comparison also catches a NaN range, which would pass a plain `range <= 0` test.
    // On failure `out` keeps its old value, and BuildFourLights relies on that.
    if (!(range > 0) || !std::isfinite(range))
        return false;
    *out = float(1.0 / (range * range));
    return true;
}

// The light's world position relative to the render camera, carried into model space by invWorld.
void ModelPosition(const V3DLIGHT* light, const float* invWorld, float out[3]) {
    // The subtraction runs in double and only the difference is narrowed to float: a light at
    // 100000.25 seen from a camera at 100000 keeps its 0.25. Without a render camera the position
    // stays relative to the world origin.
    float rel[3];
    for (int i = 0; i < 3; ++i)
        rel[i] = float(light->position[i] - (g_renderCamera ? g_renderCamera->posD[i] : 0.0));
    // invWorld is read as rows of four whose last element is the translation, which a position
    // needs and a direction must not get.
    for (int r = 0; r < 3; ++r)
        out[r] = invWorld[r * 4] * rel[0] + invWorld[r * 4 + 1] * rel[1] + invWorld[r * 4 + 2] * rel[2] +
                 invWorld[r * 4 + 3];
}

// Rotates the light's direction into model space with the 3x3 part alone. The result is normalised
// afterwards because a scaled model matrix would change its length.
void ModelDirection(const V3DLIGHT* light, const float* invWorld, float out[3]) {
    for (int r = 0; r < 3; ++r)
        out[r] = invWorld[r * 4] * light->direction[0] + invWorld[r * 4 + 1] * light->direction[1] +
                 invWorld[r * 4 + 2] * light->direction[2];
    V3D_FastNormalize(out);
}

// ---- Per-light types ------------------------------------------------------------------------------------------------

struct LightMember {
    // Address of the global handle, not the handle itself: the constants below can be built at
    // start-up while the type is read through the pointer at each draw.
    V3DSHADERTYPE** type;
    bool fourthTexture;  // stage 1 the material's fourth texture
    bool custom;         // pixel c3-c5 the custom colours
    // The item is skinned: light position and direction stay in world axes, invWorld is not
    // needed, and skin blocks are added.
    bool bones;
};

// One constant per light pass. The part of the name after the k must equal the name in the pass
// list, because the macro at the end of the file pastes the two together.
const LightMember kLight = {&g_shaderLight, false, false, false};
const LightMember kLightcustom = {&g_shaderLightcustom, false, true, false};
const LightMember kLightcustom2 = {&g_shaderLightcustom2, true, true, false};
const LightMember kLightalpha = {&g_shaderLightalpha, false, false, false};
const LightMember kLightcustom2alpha = {&g_shaderLightcustom2alpha, true, true, false};
const LightMember kLightablend = {&g_shaderLightablend, false, false, false};
const LightMember kNoglowLight = {&g_shaderNoglowLight, false, false, false};
const LightMember kLightbone = {&g_shaderLightbone, false, false, true};
const LightMember kLightcustombone = {&g_shaderLightcustombone, false, true, true};
const LightMember kLightcustom2bone = {&g_shaderLightcustom2bone, true, true, true};
const LightMember kLightalphabone = {&g_shaderLightalphabone, false, false, true};
const LightMember kLightcustom2alphabone = {&g_shaderLightcustom2alphabone, true, true, true};
const LightMember kLightablendbone = {&g_shaderLightablendbone, false, false, true};

// Builds and queues the item of one light on one part. The light's kind and range are checked
// first, so a rejected light costs no item. The eye, fill and half vectors come from globals that
// SetLightingVectors fills for the current node, so those must be set before any light pass runs.
void BuildLight(const LightMember& member, V3DNODE* node, V3DMESHPART* part, const float* world, const float* invWorld,
                const V3DLIGHT* light) {
    float c2[4] = {0, 0, 0, 0};
    switch (light->kind) {
        case V3D_LIGHT_GLOBAL:
        case V3D_LIGHT_POINT:
            if (!Attenuation(light, &c2[0]))
                return;
            // Spots carry the cosines of their inner and outer angle here. A light without a cone
            // gets -4 and -5 instead, both below -1, the smallest cosine there is.
            c2[1] = -4.0f;
            c2[2] = -5.0f;
            break;
        case V3D_LIGHT_SPOT:
            if (!Attenuation(light, &c2[0]))
                return;
            c2[1] = light->cosInner;
            c2[2] = light->cosOuter;
            break;
        default:
            break;  // other kinds carry no attenuation
    }
    const float key = V3D_NodeDistanceKey(node);
    V3DMATERIAL* m = V3D_PartMaterial(part);
    // Only unskinned members convert the light into model space, so only they are refused without
    // invWorld.
    if (!m || (!member.bones && !invWorld))
        return;
    V3DRENDERITEM* item = V3D_NewMaterialItem(*member.type, part, m, key, world);
    if (!item)
        return;
    memcpy(item->eyeDir, g_eyeDirModel, sizeof(item->eyeDir));
    item->textures[0] = m->texture;
    item->textures[1] = member.fourthTexture ? m->texture4 : nullptr;
    // With c[0] at c5, the light position in c[4] lands in c9, the fill in c10, the half vector in
    // c11, and the material block starts at c12.
    float(*c)[4] = item->vsConst;  // c[0] is register c5
    memcpy(c[5], g_fillDirModel, 12);
    memcpy(c[6], g_halfVecModel, 12);
    V3D_FillBaseMaterialBlock(m, &c[7]);
    // Three pixel constants hold the light's direction, its colour and c2; custom members need
    // three more, p[3] to p[5], for the custom colours.
    float(*p)[4] = V3D_RenderItemPixelConstants(item, member.custom ? 6 : 3);
    if (member.bones) {
        // Skinned items light in world space relative to the render origin.
        for (int i = 0; i < 3; ++i) {
            c[4][i] = float(light->position[i] - g_skinOrigin[i]);
            p[0][i] = light->direction[i];
        }
    } else {
        ModelPosition(light, invWorld, c[4]);
        ModelDirection(light, invWorld, p[0]);
    }
    // Light colour and material diffuse are multiplied here, so the item carries one finished
    // colour: 0.5 of light on a diffuse of 0.8 gives 0.4.
    V3D_Set4(p[1], light->color[0] * m->diffuse[0], light->color[1] * m->diffuse[1], light->color[2] * m->diffuse[2],
             1.0f);
    memcpy(p[2], c2, sizeof(c2));
    if (member.custom)
        memcpy(p[3], g_customColors, sizeof(g_customColors));
    if (member.bones)
        V3D_AddSkinBlocks(item, node, part);
    // The floor rule of the finished item would put the ambient grey over the attenuation and spot values of the
    // six-constant custom items: they keep their c2.
    V3D_QueuePushFront(item, *member.type);
    memcpy(p[2], c2, sizeof(c2));
}

// Shared body of the generated pass functions. A null light, or a part that does not take the
// shader path, draws nothing.
void LightPass(const LightMember& member, V3DNODE* node, V3DMESHPART* part, const float* world, const float* invWorld,
               void* light) {
    if (light && V3D_UseShaderPath(nullptr, part, 0))
        BuildLight(member, node, part, world, invWorld, static_cast<const V3DLIGHT*>(light));
}

// ---- Four-light types -----------------------------------------------------------------------------------------------

void BuildFourLights(V3DSHADERTYPE* type, V3DNODE* node, V3DMESHPART* part, const float* world, const float* invWorld,
                     void* const* lights, int count, bool bones) {
    V3DMATERIAL* m = V3D_PartMaterial(part);
    // The skinned variant needs invWorld too, since the four-light items keep their lights in
    // model space with or without bones.
    V3DRENDERITEM* item = m && invWorld ? V3D_NewMaterialItem(type, part, m, 0, world) : nullptr;
    if (!item)
        return;
    // A second texture moves to stage 0 and pushes the base texture to stage 1, unless the
    // material is PHONG or GLOSS2; those keep the base texture at stage 0.
    if (m->texture2 && !(m->flags & (V3D_MAT_PHONG | V3D_MAT_GLOSS2))) {
        item->textures[0] = m->texture2;
        item->textures[1] = m->texture;
    } else {
        item->textures[0] = m->texture;
    }
    item->textures[2] = m->texture3;
    item->textures[3] = m->texture4;
    float(*c)[4] = item->vsConst;  // c[0] is register c5
    memcpy(c[6], g_eyePosModel, 16);
    V3D_Set4(c[11], m->scrollU, m->scrollV, 0, 0);
    if (bones)
        V3D_AddSkinBlocks(item, node, part);
    // Pixel constants: diffuse in p[0], specular in p[1], then three per light slot from p[4] to
    // p[15]. Custom colours follow at p[16], hence 16 or 19.
    float(*p)[4] = V3D_RenderItemPixelConstants(item, m->flags & V3D_MAT_CUSTOMCOLOR ? 19 : 16);
    if (m->flags & V3D_MAT_CUSTOMCOLOR)
        memcpy(p[16], g_customColors, sizeof(g_customColors));
    V3D_Set4(p[0], m->diffuse[0], m->diffuse[1], m->diffuse[2], m->diffuse[3]);
    if (m->shineScale > 0)
        V3D_Set4(p[1], m->specular[0] * m->shineScale, m->specular[1] * m->shineScale, m->specular[2] * m->shineScale,
                 m->shine);
    else
        V3D_Set4(p[1], 0, 0, 0, 1);
    V3D_Set4(p[3], 0.06f, -0.03f, 0, 0);
    // Runs on across the slots, so rejected lights leave no gaps. With a null, a spot of range 0,
    // a point light and a global light, slot 0 takes the point light, slot 1 the global one, and
    // slots 2 and 3 stay empty.
    int next = 0;
    for (int slot = 0; slot < 4; ++slot) {
        float* position = p[4 + 3 * slot];
        float* direction = p[5 + 3 * slot];
        float* colour = p[6 + 3 * slot];
        // An empty slot: no colour, a neutral direction and the spot values of an unbounded light.
        V3D_Set4(position, 0, 0, 0, 1);
        V3D_Set4(direction, 1, 0, 0, -4);
        V3D_Set4(colour, 0, 0, 0, -5);
        const V3DLIGHT* light = nullptr;
        // Reset for each slot. A candidate that fails the range check changes none of them, so the
        // next one still starts from these defaults.
        float attenuation = 1.0f, spot1 = -4.0f, spot2 = -5.0f;
        while (!light && next < count) {
            const auto* candidate = static_cast<const V3DLIGHT*>(lights[next++]);
            if (!candidate)
                continue;
            switch (candidate->kind) {
                // A global light is taken whatever its range and keeps attenuation 1.
                case V3D_LIGHT_GLOBAL:
                    light = candidate;
                    break;
                case V3D_LIGHT_SPOT:
                    if (Attenuation(candidate, &attenuation)) {
                        light = candidate;
                        spot1 = candidate->cosInner;
                        spot2 = candidate->cosOuter;
                    }
                    break;
                case V3D_LIGHT_POINT:
                    if (Attenuation(candidate, &attenuation))
                        light = candidate;
                    break;
                // Other kinds are taken with zero attenuation and zero spot values, matching the
                // zero c2 of the per-light items.
                default:
                    light = candidate;
                    attenuation = spot1 = spot2 = 0;
                    break;
            }
        }
        if (!light)
            continue;
        ModelPosition(light, invWorld, position);
        position[3] = attenuation;
        ModelDirection(light, invWorld, direction);
        direction[3] = spot1;
        // The two spot values travel in the w of direction and colour. The colour is not
        // multiplied by the diffuse here, because that goes separately in p[0].
        V3D_Set4(colour, light->color[0], light->color[1], light->color[2], spot2);
    }
    V3D_QueuePushFront(item, type);
}

}  // namespace

#define V3D_LIGHT_PASS(name)                                                                                 \
    void V3D_Render##name##Pass(V3DNODE* node, V3DMESHPART* part, const float* world, const float* invWorld, \
                                void* light) {                                                               \
        LightPass(k##name, node, part, world, invWorld, light);                                              \
    }
// Generates one public function per name in the list; each name needs its k constant above.
V3D_LIGHT_PASS_FUNCTIONS(V3D_LIGHT_PASS)
#undef V3D_LIGHT_PASS

void V3D_QueueFourLights(V3DSHADERTYPE* type, V3DNODE* node, V3DMESHPART* part, const float* world,
                         const float* invWorld, void* const* lights, int count) {
    if (V3D_UseShaderPath(nullptr, part, 0))
        BuildFourLights(type, node, part, world, invWorld, lights, count, false);
}

void V3D_QueueFourLightsBone(V3DSHADERTYPE* type, V3DNODE* node, V3DMESHPART* part, const float* world,
                             const float* invWorld, void* const* lights, int count) {
    if (V3D_UseShaderPath(nullptr, part, 0))
        BuildFourLights(type, node, part, world, invWorld, lights, count, true);
}
