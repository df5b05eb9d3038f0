// Sky drawing: the sky box, the stars and the moon behind everything, the cloud domes of the sky's cloud layers, and
// the layers' own meshes. Everything is centred on the camera (only its rotation is used).
#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/alloc.h"
#include "core/list.h"
#include "environment/math_constants.h"
#include "environment/sky_local.h"
#include "environment/v3d_sky.h"
#include "math/v3d_math.h"
#include "models/model_draw.h"
#include "models/v3d_model.h"
#include "platform/gfx/gfx_types.h"
#include "render/material.h"
#include "render/v3d_buffers.h"
#include "render/v3d_camera.h"
#include "render/v3d_device.h"
#include "render/v3d_environment.h"

namespace {

constexpr uint32_t kBlendInvSrcColour = 4;  // the device blend factor, which gfx_types does not name

// The sky's shared programs, made on first use and remade after V3D_FreeSkyShaders.
struct SkyPrograms {
    // Null means not made yet: the cloud pair is filled by MakePrograms and the moon's program by
    // DrawMoon, and each pointer is tested by itself, so one that is still null is asked for again
    // at the next draw.
    V3DVSHADER* cloudVertex = nullptr;
    V3DPSHADER* cloudPixel = nullptr;
    V3DVSHADER* moonVertex = nullptr;
};
SkyPrograms g_programs;

// The cloud dome flattened above the horizon and its alpha per vertex, made once.
struct Dome {
    // Set only once both arrays are filled; later calls of MakeDome return on it.
    bool made = false;
    float position[V3D_DOME_VERTICES][3];
    uint8_t alpha[V3D_DOME_VERTICES];
};
Dome g_dome;

// Splits the work on the dome: what depends only on the vertex is computed here once, while
// V3D_DrawSkyClouds adds the fog colour and each layer's texture coordinates at every draw.
void MakeDome() {
    if (g_dome.made)
        return;
    for (int i = 0; i < V3D_DOME_VERTICES; ++i) {
        const float* p = V3D_SkyDomeVertices[i];
        const float length = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
        // Fades the dome out with distance, measured on the source point before it is flattened:
        // length 1084 or less gives alpha 255, 2242 gives a = 0.5 and alpha 127, and 3400 or more
        // gives 0.
        const float a = std::clamp((length - 1084.0f) / 2316.0f, 0.0f, 1.0f);
        g_dome.alpha[i] = uint8_t(std::trunc((1.0f - a) * 255.0f));
        g_dome.position[i][0] = p[0];
        g_dome.position[i][1] = p[1];
        // Only points above the horizon are lowered to a quarter of their height; those at or
        // below it keep theirs, so the rim does not move.
        g_dome.position[i][2] = p[2] > 0.0f ? p[2] * 0.25f : p[2];
    }
    g_dome.made = true;
}

// The view's rotation alone (its translation zeroed).
V3DMATRIX ViewRotation(const V3DCAMERA* camera) {
    V3DMATRIX m = camera->view;
    // The translation sits in the fourth column, elements 3, 7 and 11. With it gone the eye is the
    // origin, so the camera can never move nearer to the sky.
    m.m[3] = m.m[7] = m.m[11] = 0.0f;
    return m;
}

// Copies all sixteen floats in storage order, so the destination needs room for four shader
// registers.
void RowsOf(const V3DMATRIX& m, float* out) {
    std::memcpy(out, m.m, sizeof m.m);
}

// Brings a texture offset into [0, 1), negative ones included: -0.25 becomes 0.75. Infinity and
// NaN give 0, so a bad value cannot stay in an offset that is accumulated.
float Wrap01(float value) {
    if (!std::isfinite(value))
        return 0.0f;
    value -= std::floor(value);
    // A tiny negative value such as -1e-9 rounds to exactly 1.0 after the floor is subtracted,
    // which would break the half-open range.
    return value >= 1.0f ? 0.0f : value;
}

void MakePrograms() {
    if (!g_programs.cloudVertex)
        g_programs.cloudVertex = V3D_CreateVertexShader("vs_sky_cloud", V3D_VS11);
    if (!g_programs.cloudPixel)
        g_programs.cloudPixel = V3D_CreatePixelShader("ps_sky_cloud", V3D_PS20);
}

void DrawBox(V3DSKY* sky, const V3DCAMERA* camera) {
    V3D_TexBlend_Modulate();
    V3D_DisableBlend();
    V3D_SetAlphaTest(0);
    V3D_SetAlphaFunc(gfx::CMP_ALWAYS);
    V3D_SetCullMode(gfx::CULL_NONE);
    // Clamping keeps filtering at a face's border from blending in texels of the opposite border,
    // which would show as seams along the box's edges.
    V3D_ClampTextureStage(0);
    V3D_SetSpecular(0);
    const V3DMATRIX world = ViewRotation(camera);
    V3D_SetWorldMatrix(&world);
    V3D_SetProjectionMatrix(&camera->proj);
    V3D_SetTexture(sky->skyTexture, 0);
    // Each face takes four vertices and two triangles, so an open box draws 20 vertices and 10
    // triangles. The face that closes the box must therefore come last in both buffers.
    const int faces = sky->closedBox ? 6 : 5;
    V3D_DrawIndexed(sky->boxVertices, sky->boxIndices, 0, faces * 4, 0, faces * 2);
    V3D_WrapTextureStage(0);
    V3D_SetSpecular(1);
}

void DrawStars(V3DSKY* sky, const V3DCAMERA* camera) {
    // The stars fade as the sun factor rises: 0 gives alpha 255, 0.0565 gives 127, and 0.113 gives
    // 0, the same limit at which V3D_DrawSkyBackground stops calling this.
    const int alpha = std::clamp(int(std::trunc((1.0f - sky->sunFactor / 0.113f) * 255.0f)), 0, 255);
    // Latitude tilts the pole; longitude and the time of day turn the sky once a day.
    V3DMATRIX tilt, turn, both, world;
    // Angles are in tenths of a degree, hence the factor 10: latitude 90 gives no tilt and
    // latitude 0 gives -900, a quarter turn.
    V3D_MatRotationX(&tilt, sky->latitude * 10.0f - 900.0f);
    // 24 * 150 is 3600, one full turn, so a time of day of 0.5 adds 1800, half a turn, to the
    // longitude.
    V3D_MatRotationZ(&turn, -(sky->longitude * 10.0f + float(sky->timeOfDay) * 24.0f * 150.0f));
    V3D_MatMultiply(&turn, &tilt, &both);
    const V3DMATRIX view = ViewRotation(camera);
    V3D_MatMultiply(&view, &both, &world);
    V3D_SetWorldMatrix(&world);
    V3D_SetTextureFactor(uint8_t(alpha), 255, 255, 255);
    // Additive blending: the stars, weighted by the factor's alpha, can only brighten the box
    // already drawn behind them.
    V3D_SetBlendFunc(gfx::BLEND_SRCALPHA, gfx::BLEND_ONE);
    V3D_TexBlend_ModulateFactor();
    V3D_SetTexture(sky->starTexture, 0);
    V3D_DrawIndexed(sky->starVertices, sky->starIndices, 0, V3D_STAR_COUNT * 4, 0, V3D_STAR_COUNT * 2);
    V3D_DisableBlend();
    V3D_TexBlend_Modulate();
}

void DrawMoon(V3DSKY* sky, const V3DCAMERA* camera) {
    V3DMESHPART* part = sky->moonNode && sky->moonNode->partCount > 0 ? &sky->moonNode->parts[0] : nullptr;
    // The moon's buffers are built on first need. The part is tested again afterwards, and the
    // moon is left out for this frame if either buffer is still missing.
    if (!part || !part->vertexBuffer || !part->indexBuffer) {
        V3D_BuildModelVertexBuffers(sky->moonModel);
        V3D_BuildModelIndexBuffers(sky->moonModel);
    }
    if (!part || !part->vertexBuffer || !part->indexBuffer)
        return;
    if (!g_programs.moonVertex)
        g_programs.moonVertex = V3D_CreateVertexShader("vs_sky_moon", V3D_VS11);
    const float* d = sky->moonDirection;
    // Rounding can leave a unit vector's z slightly outside [-1, 1], where acos returns NaN.
    const float z = std::clamp(d[2], -1.0f, 1.0f);
    // Rises linearly with the moon's height: 0 up to z = -0.05, 0.5 at z = 0.209496, and 1 from
    // 0.468992. It later scales the light vector, so a low moon is lit more weakly.
    const float visible = z < -0.05f ? 0.0f : z > 0.468992f ? 1.0f : (z + 0.05f) / 0.518992f;
    // A moon at the zenith (z = 1) gives -900, one on the horizon gives 0 and one straight below
    // gives 900, in tenths of a degree.
    const float pitch = float(std::acos(z) / kPi * 1800.0 - 900.0);
    // The added 3600 is a whole turn: it leaves the direction unchanged and keeps the angle
    // positive.
    const float heading = float(std::atan2(d[1], d[0]) / kPi * 1800.0 + 3600.0);
    V3DMATRIX rz, ry, out, frame, moon;
    V3D_MatRotationZ(&rz, heading);
    V3D_MatRotationY(&ry, pitch);
    V3D_MatMultiply(&rz, &ry, &frame);
    V3D_MatTranslation(&out, 2250.0f, 0.0f, 0.0f);
    V3DMATRIX placed;
    // The product applies the translation first: the moon is pushed 2250 units out along x, and
    // the frame then swings it to its place in the sky.
    V3D_MatMultiply(&frame, &out, &placed);
    const V3DMATRIX view = ViewRotation(camera);
    V3D_MatMultiply(&view, &placed, &moon);
    // The light in the moon's frame: the frame's rotation transposed.
    float light[4] = {0, 0, 0, 0};
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 3; ++k)
            light[r] += frame.m[k * 4 + r] * sky->lightDirection[k];
    // The light is normalised before it is scaled by the visibility, so its length carries the
    // fade to the shader. A zero light direction stays zero instead of being divided by its
    // length.
    const float length = std::sqrt(light[0] * light[0] + light[1] * light[1] + light[2] * light[2]);
    for (int c = 0; c < 3; ++c)
        light[c] = length > 0.0f ? light[c] / length * visible : 0.0f;
    // Nine registers of four floats: the projection's rows, the moon matrix's rows, then the
    // light. The order is shared with the moon's vertex program, so change both together.
    float constants[9 * 4];
    RowsOf(camera->projCopy, constants);
    RowsOf(moon, constants + 16);
    std::memcpy(constants + 32, light, sizeof light);
    V3D_SetVertexShaderConstants(9, constants, 1);
    V3D_SetVertexShader(g_programs.moonVertex);
    // The destination is weighted by one minus the source colour, so bright parts of the moon
    // cover the stars and dark parts let the sky through.
    V3D_SetBlendFunc(gfx::BLEND_SRCALPHA, kBlendInvSrcColour);
    V3D_SetTexture(part->material ? part->material->texture : nullptr, 0);
    V3D_DrawIndexed(part->vertexBuffer, part->indexBuffer, part->firstVertex, part->vertexCount, part->firstIndex,
                    part->triangleCount);
    V3D_SetVertexShader(nullptr);
}

}  // namespace

void V3D_FreeSkyShaders() {
    V3D_DestroyVertexShader(g_programs.cloudVertex);
    V3D_DestroyPixelShader(g_programs.cloudPixel);
    V3D_DestroyVertexShader(g_programs.moonVertex);
    // Clearing the pointers is what makes the next draw create the programs again; otherwise the
    // null tests would pass over destroyed ones.
    g_programs = {};
}

void V3D_DrawSkyBackground(V3DSKY* sky, V3DCAMERA* camera) {
    if (!sky || !camera)
        return;
    const uint32_t depthWrite = V3D_GetZWrite();
    // With depth writes off, the order of the calls decides what covers what: box, then stars,
    // then moon, and nothing drawn later is hidden by the sky.
    V3D_SetZWrite(0);
    if (sky->boxVertices && sky->boxIndices)
        DrawBox(sky, camera);
    if (!sky->textureFrozen) {
        if (sky->starVertices && sky->starIndices && sky->sunFactor < 0.113f)
            DrawStars(sky, camera);
        if (sky->moonModel)
            DrawMoon(sky, camera);
    }
    // DrawMoon returns with its blending still on, so it is switched off here for whatever is
    // drawn next.
    V3D_DisableBlend();
    if (depthWrite)
        V3D_SetZWrite(1);
}

// Call once per frame with the time elapsed since the last call, because the layers' v offsets
// accumulate from it.
void V3D_DrawSkyClouds(V3DSKY* sky, V3DCAMERA* camera, float seconds) {
    if (!sky || !camera || sky->textureFrozen)
        return;
    MakePrograms();
    V3D_SetTextureFilter(0, 1);
    V3D_SetTextureFilter(1, 1);
    const uint32_t depthWrite = V3D_GetZWrite();
    V3D_SetZWrite(0);
    V3D_SetBlendFunc(gfx::BLEND_SRCALPHA, gfx::BLEND_INVSRCALPHA);
    // The dome is centred on the camera: the view's rotation alone places it, and its points are already relative to
    // the eye (c4-c7 the identity).
    const V3DMATRIX view = ViewRotation(camera);
    V3DMATRIX clip;
    V3D_MatMultiply(&camera->projCopy, &view, &clip);
    V3D_SetWorldMatrix(&view);
    V3D_SetProjectionMatrix(&camera->proj);
    float vertexConstants[32];
    RowsOf(clip, vertexConstants);
    RowsOf(V3D_IdentityMatrix, vertexConstants + 16);
    V3D_SetVertexShaderConstants(8, vertexConstants, 0);
    const float pixelConstants[16] = {sky->sunColour[0],      sky->sunColour[1],      sky->sunColour[2],      1.0f,
                                      sky->lightDirection[0], sky->lightDirection[1], sky->lightDirection[2], 1.0f,
                                      sky->skyColourA[0],     sky->skyColourA[1],     sky->skyColourA[2],     1.0f,
                                      sky->fogValue,          V3D_LiveLighting.cloudDensity, 0.0f,          0.0f};
    V3D_SetPixelShaderConstants(4, pixelConstants, 0);
    V3D_SetVertexShader(g_programs.cloudVertex);
    V3D_SetPixelShader(g_programs.cloudPixel);
    MakeDome();
    // Packs the bytes with index 2 in bits 16 to 23 and index 0 lowest: {10, 20, 30} gives
    // 0x001E140A. The top byte is left free for the dome's alpha.
    const uint32_t fog = uint32_t(sky->fogBytes[2]) << 16 | uint32_t(sky->fogBytes[1]) << 8 | sky->fogBytes[0];
    for (V3DLISTNODE* n = sky->cloudLayers ? sky->cloudLayers->head : nullptr; n; n = n->next) {
        auto* layer = static_cast<V3DCLOUDLAYER*>(n->data);
        // A higher layer gets a smaller scale, so its texture is stretched over more of the dome.
        // The division relies on V3D_AddCloudLayer refusing a height of zero.
        const float scale = 0.265f / layer->height;
        layer->vOffset = Wrap01(layer->vSpeed * seconds + layer->vOffset);
        V3DVERTEXBUFFER* buffer = nullptr;
        // The shared buffer is refilled for each layer since the texture coordinates differ. If
        // the lock fails only this layer is skipped, and its offset has already moved on.
        auto* out = static_cast<V3DSKYVERTEX*>(V3D_LockSharedVertexBuffer(10, &buffer, V3D_DOME_VERTICES));
        if (!out)
            continue;
        for (int i = 0; i < V3D_DOME_VERTICES; ++i) {
            const float* p = g_dome.position[i];
            out[i] = {p[0] * 1.6f, p[1] * 1.6f, p[2] * 1.6f, uint32_t(g_dome.alpha[i]) << 24 | fog, 0.0f,
                      scale * p[0] + 0.5f + layer->uOffset, scale * p[1] + 0.5f + layer->vOffset};
        }
        V3D_UnlockVertexBuffer(buffer);
        V3D_SetTexture(layer->material ? layer->material->texture : nullptr, 0);
        V3D_SetTexture(layer->material ? layer->material->texture2 : nullptr, 1);
        V3D_DrawIndexed(buffer, sky->domeIndices, 0, V3D_DOME_VERTICES, 0, V3D_DOME_DRAWN_TRIANGLES);
    }
    V3D_SetTexture(nullptr, 1);
    if (depthWrite)
        V3D_SetZWrite(1);
    V3D_SetVertexShader(nullptr);
    V3D_SetPixelShader(nullptr);
    V3D_DisableBlend();
}

// The new layer belongs to the sky's list until V3D_RemoveCloudLayer frees it with its model; the
// material is only referenced. If the model or node cannot be made, the layer is still added, and
// the dome pass can draw it without a mesh.
V3DCLOUDLAYER* V3D_AddCloudLayer(V3DMATERIAL* material, V3DSKY* sky, float height, float uOffset, float vOffset,
                                 float vSpeed) {
    if (!sky || !material || !sky->cloudLayers || !std::isfinite(height) || height == 0.0f)
        return nullptr;
    auto* layer = static_cast<V3DCLOUDLAYER*>(V3D_MallocHook(sizeof(V3DCLOUDLAYER)));
    if (!layer)
        return nullptr;
    *layer = {height, uOffset, vOffset, vSpeed, 1.0f / vSpeed, material, nullptr, nullptr};
    material->flags |= 1u;
    // The layer mesh: a 9 x 9 grid from -size to 7/9 size (size = the v speed) at the layer's height.
    layer->model = V3D_CreateModel();
    V3DNODE* node = layer->model ? V3D_CreateNode(1, "base", 81, 128) : nullptr;
    if (node) {
        V3D_SetNodeMesh(node, 128, material, 81);
        V3DMESHPART* part = &node->parts[0];
        const float size = vSpeed;
        for (int j = 0; j < 9; ++j)
            for (int i = 0; i < 9; ++i) {
                V3DVERTEX& v = part->vertices[j * 9 + i];
                v.position[0] = float(i) * 2.0f * size / 9.0f - size;
                v.position[1] = float(j) * 2.0f * size / 9.0f - size;
                v.position[2] = height;
                v.normal[0] = v.normal[1] = 0.0f;
                v.normal[2] = -1.0f;
                v.u = 2.0f * float(i) / 9.0f;
                v.v = 2.0f * float(j) / 9.0f;
            }
        uint16_t* t = part->indices;
        for (int row = 0; row < 8; ++row)
            for (int column = 0; column < 8; ++column) {
                const uint16_t k = uint16_t(row * 9 + column);
                // Two triangles per cell sharing the diagonal from k to k + 10: cell 0 gives 10,
                // 1, 0 and 9, 10, 0.
                const uint16_t six[6] = {uint16_t(k + 10), uint16_t(k + 1), k, uint16_t(k + 9), uint16_t(k + 10), k};
                std::memcpy(t, six, sizeof six);
                t += 6;
            }
        V3D_ComputeNodeBounds(node);
        V3D_AttachNode(nullptr, node, layer->model);
        layer->node = node;
    }
    // Ascending height: before the first layer higher than this one.
    V3DLISTNODE* before = sky->cloudLayers->head;
    while (before && static_cast<V3DCLOUDLAYER*>(before->data)->height <= std::trunc(height))
        before = before->next;
    // The list key is an integer, and converting a float outside the int32 range is undefined,
    // hence the clamp.
    V3D_ListInsertBefore(sky->cloudLayers, before, nullptr, int32_t(std::clamp(height, -2e9f, 2e9f)), layer);
    return layer;
}

void V3D_RemoveCloudLayer(V3DSKY* sky, V3DCLOUDLAYER* layer) {
    if (!sky || !layer || !sky->cloudLayers)
        return;
    for (V3DLISTNODE* n = sky->cloudLayers->head; n; n = n->next)
        if (n->data == layer) {
            // The node is unlinked before its layer is freed, and the loop is left at once because
            // n is no longer valid.
            V3D_ListRemoveNode(sky->cloudLayers, n);
            V3D_FreeModel(layer->model);
            V3D_FreeHook(layer);
            return;
        }
}

// Takes the running time, not a frame's step: the scroll is recomputed from zero at each call, so
// a speed of 0.3 at time 5 gives 0.5.
void V3D_ScrollCloudLayers(V3DSKY* sky, float time) {
    if (!sky || !sky->cloudLayers)
        return;
    for (V3DLISTNODE* n = sky->cloudLayers->head; n; n = n->next) {
        V3DMATERIAL* m = static_cast<V3DCLOUDLAYER*>(n->data)->material;
        m->scrollU = Wrap01(m->scrollSpeedU * time);
        m->scrollV = Wrap01(m->scrollSpeedV * time);
    }
}

void V3D_DrawCloudLayer(V3DCLOUDLAYER* layer, V3DCAMERA* camera) {
    if (!layer || !camera || !layer->model || !layer->node)
        return;
    V3DMATERIAL* m = layer->material;
    const float savedU = m->scrollU, savedV = m->scrollV;
    // The mesh travels with the camera, so the texture is shifted against it to stay fixed in the
    // world. One texture repeat covers `size` units of the grid, which is why the shift is the
    // position times the inverse size.
    m->scrollU = Wrap01(savedU + float(camera->posD[0]) * layer->inverseSize);
    m->scrollV = Wrap01(savedV + float(camera->posD[1]) * layer->inverseSize);
    const float band = layer->uOffset + layer->vOffset;
    const float z = float(camera->posD[2]);
    m->diffuse[3] = 1.0f;
    // Fades the layer as the camera passes through it: with height 1000 and band 100, a camera at
    // 1050 gets alpha 0.5 and one at 1000 gets 0. Outside the band it stays 1.
    if (band > 0.0f && z > layer->height - band && z < layer->height + band)
        m->diffuse[3] = std::fabs(layer->height - z) / band;
    V3DMATRIX placed;
    V3D_MatTranslation(&placed, float(camera->posD[0]), float(camera->posD[1]), 0.0f);
    V3D_SetNodeMatrix(layer->node, &placed);
    V3D_DrawModel(layer->model, camera, nullptr, 0, 0);
    // Without this the next draw would add the camera's shift on top of this one.
    m->scrollU = savedU;
    m->scrollV = savedV;
}

void V3D_DrawCloudLayers(V3DSKY* sky, V3DCAMERA* camera, int draw) {
    if (!sky || !camera || sky->textureFrozen || !sky->cloudLayers)
        return;
    if (draw) {
        // Farthest first: the layers below the camera from the lowest up, then those above from the highest down.
        V3DCLOUDLAYER* layers[64];
        int count = 0;
        for (V3DLISTNODE* n = sky->cloudLayers->head; n && count < 64; n = n->next)
            layers[count++] = static_cast<V3DCLOUDLAYER*>(n->data);
        int below = 0;
        // Depends on the list's ascending heights. With layers at 500, 1000, 2000 and 3000 and the
        // camera at 1500, below is 2 and the order drawn is 500, 1000, 3000, 2000.
        while (below < count && layers[below]->height < float(camera->posD[2]))
            ++below;
        for (int i = 0; i < below; ++i)
            V3D_DrawCloudLayer(layers[i], camera);
        for (int i = count - 1; i >= below; --i)
            V3D_DrawCloudLayer(layers[i], camera);
    }
    // Depth writes are turned on even when draw is 0, but not when one of the early tests returns.
    V3D_SetZWrite(1);
}
