// Interior level batches through the level's own programs: the shader path's stages (with the sun's shadow over the
// lightmaps, the specular highlight and per-pixel lights), the depth pass and the normal pass. Each drawer leaves no
// program selected.
#include <cmath>
#include <cstring>

#include "render/v3d_buffers.h"
#include "render/v3d_camera.h"
#include "render/v3d_device.h"
#include "render/v3d_level_presets.h"
#include "scene/interior/level_local.h"
#include "scene/interior/level_settings.h"
#include "scene/v3d_frame.h"

using namespace gfx;

namespace {

// The two values are equal but go to different state calls: the first to the depth compare of the
// light passes, the second to their blend operation.
constexpr uint32_t kCmpEqual = 3, kBlendOpRevSubtract = 3;

// The programs, made once for a rendering context (those of an earlier context went with it).
struct Programs {
    // The device the programs were made on. CurrentPrograms compares it with the present device to
    // notice a new context; null means nothing has been made yet.
    gfx::Device* device = nullptr;
    // Both flags record that creation was attempted, not that it succeeded. A program that could
    // not be made stays null and is not tried again until the record is reset.
    bool created = false;
    bool normalCreated = false;
    V3DVSHADER *stage = nullptr, *shadowVs = nullptr, *lightVs = nullptr, *specularVs = nullptr, *depthVs = nullptr,
               *normalVs = nullptr;
    V3DPSHADER *shadowPs = nullptr, *lightPs = nullptr, *specularPs = nullptr, *depthPs = nullptr,
               *depthAlphaPs = nullptr, *normalPs = nullptr;
};
Programs g_programs;

// Take the record through this function rather than from g_programs. When the device has changed,
// the old pointers are dropped without being destroyed, and the cleared flags let
// LevelCreatePrograms run again.
Programs& CurrentPrograms() {
    if (g_programs.device && g_programs.device != V3D_GetDevice())
        g_programs = Programs{};
    return g_programs;
}

// Fills four registers, first to first + 3, so matrices placed side by side need starts four
// apart.
void Rows(const V3DMATRIX& m, int first) {
    V3D_SetVertexShaderConstants(4, m.m, first);
}

void Vector(int r, float x, float y, float z, float w) {
    const float v[4] = {x, y, z, w};
    V3D_SetVertexShaderConstants(1, v, r);
}

void PixelVector(int r, float x, float y, float z, float w) {
    const float v[4] = {x, y, z, w};
    V3D_SetPixelShaderConstants(1, v, r);
}

// The projection the level programs read: the current camera's second copy, or the placement's.
const V3DMATRIX& Projection(const V3DLEVELINST* placement) {
    const V3DCAMERA* camera = LevelDraw().camera;
    // Without a current camera the placement is dereferenced, so callers must have ruled out a
    // null placement first.
    return camera ? camera->projCopy : placement->projection;
}

// Registers 1-9: the projection, the model-view and the eye in level space with its float.
void CommonRegisters(const V3DLEVELINST* placement) {
    // With four registers to a matrix, the projection takes c1-c4, the model-view c5-c8 and the
    // eye c9. The stage drawer continues at c10, so a longer block here would collide with its
    // selector.
    Rows(Projection(placement), 1);
    Rows(placement->modelView, 5);
    Vector(9, placement->eye[0], placement->eye[1], placement->eye[2], placement->eyeW);
}

void Deselect() {
    V3D_SetVertexShader(nullptr);
    V3D_SetPixelShader(nullptr);
}

// The sun's cascades, once a frame: each cascade's shadow texture matrix x the move from the camera's origin to the
// light camera's x camera space to the camera's world, into c24-c39; the taps, texel size and splits into the pixel
// registers.
void FrameShadowConstants() {
    LevelDrawState& s = LevelDraw();
    const LevelDrawState::ShadowSlot& first = s.shadows[0];
    // The pending flag is cleared only once the camera, the first cascade's camera and its texture
    // are there. Until then each shaded batch of the frame tries again; afterwards the rest of the
    // frame returns here.
    if (!s.framePending || !first.camera || !first.texture || !s.camera)
        return;
    s.framePending = 0;
    V3DMATRIX view;
    // The inverse of the view leads from camera space back to the world, which is the first step
    // of the chain built below.
    V3D_MatInverseAffine(&s.camera->view, &view);
    for (int i = 0; i < 4; ++i) {
        const LevelDrawState::ShadowSlot& slot = s.shadows[i];
        if (!slot.camera)
            continue;
        // The positions are subtracted before narrowing to float, so that two large, nearly equal
        // coordinates still give an exact small offset.
        V3DMATRIX move, moved;
        V3D_MatTranslation(&move, float(s.camera->posD[0] - slot.camera->posD[0]),
                           float(s.camera->posD[1] - slot.camera->posD[1]),
                           float(s.camera->posD[2] - slot.camera->posD[2]));
        V3D_MatMultiplyAffine(&move, &view, &moved);
        V3D_MatMultiply(&slot.matrix, &moved, &s.combined[i]);
    }
    // Cascade i starts at register 24 + 4i, that is 24, 28, 32 and 36, so the last one ends at 39.
    // Later batches of the frame rely on these registers staying as they are.
    for (int i = 0; i < 4; ++i)
        Rows(s.combined[i], 24 + 4 * i);
    const float w = float(first.texture->width), h = float(first.texture->height);
    // Pixel registers 6-12 are written once a frame and must survive the batches in between. The
    // light passes use pixel registers 0-2 and the highlight register 0, which keeps clear of
    // them.
    PixelVector(6, 0, 0, V3D_ShadowCascade0Bias, 0);
    PixelVector(7, w, h, 0.6f, 0.4f);
    // Registers 8-11 hold four tap offsets that cover a block of two by two texels: none, one
    // right, one down, and both. For a 1024 wide map one step is 1/1024, about 0.00098; a size of
    // zero gives an offset of 0 instead of a division by zero.
    PixelVector(8, 0, 0, 0, 0);
    PixelVector(9, w > 0 ? 1.0f / w : 0.0f, 0, 0, 0);
    PixelVector(10, 0, h > 0 ? 1.0f / h : 0.0f, 0, 0);
    PixelVector(11, w > 0 ? 1.0f / w : 0.0f, h > 0 ? 1.0f / h : 0.0f, 0, 0);
    PixelVector(12, s.shadows[0].split, s.shadows[1].split, s.shadows[2].split, s.shadows[3].split);
}

// The light passes of the shader path: per light the per-pixel light programs over its surfaces.
void DrawLightPasses(const LevelBatchContext& c, const LevelChain& b) {
    // The caller has checked that the chain has lit surfaces and that the context has a placement,
    // whose lights are read below without another test.
    const Programs& p = CurrentPrograms();
    V3D_SetVertexShader(p.lightVs);
    V3D_SetPixelShader(p.lightPs);
    // The lit triangles lie on surfaces that earlier stages have already put into the depth
    // buffer. Testing for equal depth without writing adds light to just those visible pixels.
    V3D_SetZWrite(0);
    V3D_SetZFunc(kCmpEqual);
    V3D_SetSpecular(0);
    const LevelDrawState& s = LevelDraw();
    for (int n = 0; n < V3D_LEVEL_LIGHTS; ++n) {
        V3DVERTEXBUFFER* vb = nullptr;
        V3DINDEXBUFFER* ib = nullptr;
        int written = 0, indexCount = 0;
        // False means this light has nothing to draw for the chain. Otherwise the call has
        // supplied the buffers and the counts for the draw below.
        if (!LevelWriteLightVertices(c, b, n, &vb, &ib, &written, &indexCount))
            continue;
        const V3DLEVELLIGHT& light = c.placement->lights[n];
        Vector(14, light.position[0], light.position[1], light.position[2], 0);
        // Three registers, 0-2, come from constants prepared per light in the shared draw state,
        // so that state must be filled before the pass runs.
        V3D_SetPixelShaderConstants(3, s.lightConstants[n], 0);
        V3D_SetBlendFunc(BLEND_ONE, BLEND_ONE);
        // With both factors at one, the operation decides the effect. A light with color2 set is
        // taken away from the picture: over a pixel of 0.5 a light of 0.2 gives 0.3, where an
        // ordinary light gives 0.7.
        V3D_SetBlendOp(light.color2 ? kBlendOpRevSubtract : BLENDOP_ADD);
        V3D_DrawIndexed(vb, ib, 0, written, 0, indexCount / 3);
    }
    // The blend operation stays on the device, so a darkening last light would otherwise affect
    // later blending. The light vertex program may stay selected because each stage selects its
    // own at the start.
    V3D_SetBlendOp(BLENDOP_ADD);
    V3D_SetPixelShader(nullptr);
}

// One stage of the shader path; the chain is drawn once unless the stage is skipped.
void DrawShadedStage(const LevelBatchContext& c, V3DSHADERSTAGE* stage, const LevelChain& b, bool staticChain,
                     float time) {
    LevelDrawState& s = LevelDraw();
    const Programs& p = CurrentPrograms();
    // Selected anew for each stage, since the shadow, highlight and light cases leave their own
    // vertex program behind. The cases below replace it where needed.
    V3D_SetVertexShader(p.stage);
    LevelSetPreset(0);

    float colour[4] = {1, 1, 1, 1};
    // The selector lives in the shared draw state and keeps its values between stages, so the
    // vertex colour flag of an earlier stage has to be cleared here.
    s.selector[3] = 0.0f;
    switch (stage->rgbGen) {
        case V3D_RGBGEN_WAVE: {
            float v =
                V3D_EvalWave(stage->waveFunc, time, stage->wave[3], stage->wave[0], stage->wave[1], stage->wave[2]);
            // Waves can swing outside the colour range: 1.4 becomes 1 and -0.2 becomes 0. A value
            // that is not a number also ends as 0, because fmax returns its other argument. Alpha
            // stays 1.
            v = std::fmin(std::fmax(v, 0.0f), 1.0f);
            colour[0] = colour[1] = colour[2] = v;
            break;
        }
        case V3D_RGBGEN_VERTEX:
            // The constant colour is zeroed and the selector's fourth component raised, which is
            // the one case that asks the program for the vertices' colour.
            colour[0] = colour[1] = colour[2] = colour[3] = 0.0f;
            s.selector[3] = 1.0f;
            break;
        case V3D_RGBGEN_CONST:
            // Bytes become fractions, so 128 turns into about 0.502. Unlike the wave case, this
            // one sets alpha too.
            for (int i = 0; i < 4; ++i)
                colour[i] = float(stage->constColor[i]) / 255.0f;
            break;
        default:
            break;
    }
    // Chosen before the switch on tcGen because the light volume case replaces it with white and
    // the highlight case binds it itself.
    V3DTEXTURE* texture = LevelStageTexture(c, stage, time);
    // Identity rows, so a stage without tcmods passes its coordinates through unchanged. They are
    // uploaded either way, or the previous stage's transform would stay in c12 and c13.
    float rows[2][3] = {{1, 0, 0}, {0, 1, 0}};
    if (stage->tcModCount > 0 && stage->tcMods)
        V3D_LevelTcModMatrix(stage, time, rows);
    Vector(12, rows[0][0], rows[0][1], rows[0][2], 0);
    Vector(13, rows[1][0], rows[1][1], rows[1][2], 0);
    // The stage's own states go in first. The special cases below then override presets, textures
    // and filters, which would be lost if this call came after them.
    LevelApplyStageStates(stage, time);
    // The texture transform is the program's here.
    if (V3D_GetTextureTransformFlags(0) != TTFF_DISABLE)
        V3D_SetTextureMatrix(0, nullptr, 0, 0);

    // Sets one of three weights to 1: the first for the base coordinates, the second for the
    // lightmap's, the third for the environment's. The fourth component belongs to the colour
    // choice above and is left alone.
    auto select = [&](float x, float y, float z) { s.selector[0] = x, s.selector[1] = y, s.selector[2] = z; };
    bool pixelProgram = false;
    switch (stage->tcGen) {
        case V3D_TCGEN_BASE:
            select(1, 0, 0);
            break;
        case V3D_TCGEN_LIGHTMAP:
            select(0, 1, 0);
            if (c.lightVolumeBatch) {
                // A light volume batch has one flat colour in place of a lightmap. It overrides
                // whatever rgbGen chose, including the vertex colour flag, which is why
                // selector[3] is cleared again.
                texture = V3D_GetLevelWhiteTexture();
                for (int i = 0; i < 3; ++i)
                    colour[i] = c.lightVolumeColour[i] / 255.0f;
                colour[3] = 1.0f;
                s.selector[3] = 0.0f;
            } else if (s.shadows[0].texture && p.shadowVs && p.shadowPs) {
                // Reached only with a shadow texture and both programs present; otherwise the
                // stage falls back to the plain lightmap drawn by the stage program.
                V3D_SetVertexShader(p.shadowVs);
                V3D_SetPixelShader(p.shadowPs);
                pixelProgram = true;
                V3D_SetTexture(s.shadows[0].texture, 2);
                V3D_ClampTextureStage(2);
                V3D_SetTextureFilter(2, 0);
                V3D_SetTexCoordIndex(0, 0);
            }
            break;
        case V3D_TCGEN_ENVIRONMENT:
            select(0, 0, 1);
            break;
        case V3D_TCGEN_VECTOR:
            break;
        case V3D_TCGEN_NORMALMAP:
            select(1, 0, 0);
            // The rgb part is black with full alpha whatever rgbGen asked for. Without a direction
            // lightmap the stage is left out entirely.
            colour[0] = colour[1] = colour[2] = 0.0f;
            colour[3] = 1.0f;
            if (!c.directionLightmap)
                return;
            LevelSetPreset(3);
            // 0x80 is 128 of 255, about 0.502, the middle of the range in each channel.
            V3D_SetTextureFactor(0x80, 0x80, 0x80, 0x80);
            V3D_SetTexture(c.directionLightmap, 1);
            break;
        case V3D_TCGEN_SPECULARMAP: {
            // The highlight needs the tangent frame, which only the static vertices carry.
            if (!c.directionLightmap || !p.specularVs || !p.specularPs || !staticChain)
                return;
            V3D_SetTexture(c.directionLightmap, 1);
            V3D_SetTexture(c.lightmap, 2);
            // White stands in for a missing second image, so texture stage 3 has something bound
            // when the highlight program runs.
            V3DTEXTURE* second = stage->textures[1] ? stage->textures[1] : V3D_GetLevelWhiteTexture();
            V3D_SetTexture(second, 3);
            V3D_WrapTextureV(3);
            V3D_WrapTextureW(3);
            V3D_SetTextureFilter(2, 1);
            V3D_SetTextureFilter(3, 1);
            // The four wave numbers serve as the highlight's pixel constants here, not as a wave.
            // This overwrites pixel register 0, which the light passes load again for each light.
            V3D_SetPixelShaderConstants(1, stage->wave, 0);
            V3D_SetVertexShader(p.specularVs);
            V3D_SetPixelShader(p.specularPs);
            V3D_SetTexture(texture, 0);
            // This path draws and returns by itself, so the selector and colour in c10 and c11 are
            // not uploaded for it.
            LevelDrawChain(b);
            // Texture stages 1-3 are emptied so that the following stages do not combine with the
            // highlight's images.
            for (int t = 1; t <= 3; ++t)
                V3D_SetTexture(nullptr, t);
            V3D_SetPixelShader(nullptr);
            return;
        }
        case V3D_TCGEN_LIGHTPASS:
        case V3D_TCGEN_NORMALLIGHTPASS:
            // Light passes draw from buffers written per light, not from the chain's own vertices,
            // so the common draw at the end is skipped.
            if (b.firstLit >= 0 && c.placement)
                DrawLightPasses(c, b);
            return;
        default:
            break;
    }
    // Uploaded only after the switch, since several of its cases still change the selector and the
    // colour.
    V3D_SetVertexShaderConstants(1, s.selector, 10);
    V3D_SetVertexShaderConstants(1, colour, 11);
    V3D_SetTexture(texture, 0);
    LevelDrawChain(b);
    if (pixelProgram)
        V3D_SetPixelShader(nullptr);
}

}  // namespace

// Makes one of two independent sets, at most once per device. The normal pass asks for its own
// pair when it draws; the stage, light and depth programs must have been requested with false
// before the drawers that use them.
void LevelCreatePrograms(bool normalPair) {
    Programs& p = CurrentPrograms();
    p.device = V3D_GetDevice();
    if (!p.device)
        return;
    if (!normalPair && !p.created) {
        // Set before the calls, so a program that cannot be made does not cost a new attempt on
        // each request.
        p.created = true;
        p.stage = V3D_CreateVertexShader("vs_level_stage", V3D_VS11);
        p.shadowVs = V3D_CreateVertexShader("vs_level_shadow", V3D_VS11);
        p.shadowPs = V3D_CreatePixelShader("ps_level_shadow", V3D_PS20);
        p.lightVs = V3D_CreateVertexShader("vs_level_light", V3D_VS11);
        p.lightPs = V3D_CreatePixelShader("ps_level_light", V3D_PS20);
        p.specularVs = V3D_CreateVertexShader("vs_level_highlight", V3D_VS20);
        p.specularPs = V3D_CreatePixelShader("ps_level_highlight", V3D_PS20);
        p.depthVs = V3D_CreateVertexShader("vs_level_depth", V3D_VS11);
        p.depthPs = V3D_CreatePixelShader("ps_depth", V3D_PS20);
        p.depthAlphaPs = V3D_CreatePixelShader("ps_level_depth_a", V3D_PS20);
    }
    if (normalPair && !p.normalCreated) {
        p.normalCreated = true;
        p.normalVs = V3D_CreateVertexShader("vs_level_normal", V3D_VS11);
        p.normalPs = V3D_CreatePixelShader("ps_level_normal", V3D_PS20);
    }
}

// Goes through CurrentPrograms, so pointers from an earlier device are forgotten rather than
// destroyed on the new one. The reset also clears both creation flags, and the programs can be
// made again afterwards.
void V3D_FreeLevelPrograms() {
    Programs& p = CurrentPrograms();
    for (V3DVSHADER* v : {p.stage, p.shadowVs, p.lightVs, p.specularVs, p.depthVs, p.normalVs})
        V3D_DestroyVertexShader(v);
    for (V3DPSHADER* f : {p.shadowPs, p.lightPs, p.specularPs, p.depthPs, p.depthAlphaPs, p.normalPs})
        V3D_DestroyPixelShader(f);
    g_programs = Programs{};
}

void LevelDrawBatchShaded(LevelBatchContext& c, V3DLEVELBATCH* batch, float time) {
    if (!c.placement)
        return;
    FrameShadowConstants();
    // Sent for each batch because other passes reuse the low registers: the normal pass puts its
    // matrices into c0-c7.
    CommonRegisters(c.placement);
    // The level's vertex buffer serves only batches that do not move. Environment shaders are
    // excluded as well and get the layout with environment data instead.
    const bool staticChain =
        g_levelHardwareVertices && !batch->dynamic && c.level->vertexBuffer && !(c.shader->flags & V3D_SHF_ENVIRONMENT);
    const LevelChainLayout layout = staticChain                               ? LevelChainLayout::Static
                                    : (c.shader->flags & V3D_SHF_ENVIRONMENT) ? LevelChainLayout::WideEnvironment
                                                                              : LevelChainLayout::Wide;
    // A negative count becomes 0 and a large one stops at the array's size, so the loop stays
    // inside stages.
    const int stageCount = std::min(std::max(c.shader->stageCount, 0), V3D_SHADER_MAX_STAGES);
    // The chain is the outer loop: its stages are laid over each other in order before the next
    // chain starts. The light passes depend on this, as they match depths written by earlier
    // stages.
    LevelForEachChain(c, *batch, layout, false, [&](const LevelChain& b) {
        for (int i = 0; i < stageCount; ++i)
            DrawShadedStage(c, &c.shader->stages[i], b, staticChain, time);
    });
    Deselect();
}

void LevelDrawBatchDepth(V3DLEVEL* level, V3DLEVELINST* placement, V3DLEVELBATCH* batch, V3DLEVELSHADER* shader,
                         float time) {
    if (!placement)
        return;
    // Nothing is created here, so the main set must already exist on this device.
    const Programs& p = CurrentPrograms();
    if (V3D_GetTextureTransformFlags(0) != TTFF_DISABLE)
        V3D_SetTextureMatrix(0, nullptr, 0, 0);
    // The pass sets its full depth and blend state itself, because it does not apply the states of
    // the shader's stages.
    V3D_SetZFunc(CMP_LESSEQUAL);
    V3D_SetZWrite(1);
    V3D_DisableBlend();
    V3D_SetAlphaTest(0);
    V3D_SetAlphaFunc(CMP_ALWAYS);
    V3D_WrapTextureV(0);
    V3D_WrapTextureW(0);
    LevelSetPreset(0);
    // White takes the lightmap's place; there is no direction lightmap and no light volume. The
    // context is still needed by LevelStageTexture and the chain walk.
    LevelBatchContext c{level,   placement, placement->eye2, &placement->modelView, shader, V3D_GetLevelWhiteTexture(),
                        nullptr, false,     {0, 0, 0}};
    // An alpha-tested shader keeps its holes: the first alpha-tested stage's texture decides.
    V3DTEXTURE* texture = nullptr;
    if (shader->flags & V3D_SHF_ALPHATEST)
        for (int i = 0; i < std::min(shader->stageCount, V3D_SHADER_MAX_STAGES); ++i) {
            V3DSHADERSTAGE* stage = &shader->stages[i];
            if (!stage->alphaFunc)
                continue;
            // An alpha-tested stage without an image of its own gets white, which still selects
            // the alpha program below.
            texture = stage->textures[0] ? LevelStageTexture(c, stage, time) : V3D_GetLevelWhiteTexture();
            break;
        }
    V3D_SetVertexShader(p.depthVs);
    // The fixed alpha test was switched off above, so cutting the holes is left to the pixel
    // program chosen here.
    V3D_SetPixelShader(texture ? p.depthAlphaPs : p.depthPs);
    V3D_SetTexture(texture, 0);
    CommonRegisters(placement);
    // Register c10 holds the selector in the shaded stages. Sharing it works because each stage
    // sends its selector again before drawing.
    V3D_SetVertexShaderConstants(1, LevelDraw().depthVector, 10);
    V3D_SetCullMode(LevelCullMode(shader));
    // The environment flag does not matter here, unlike in the shaded pass, because depth needs no
    // environment coordinates.
    const bool staticChain = g_levelHardwareVertices && !batch->dynamic && level->vertexBuffer;
    LevelForEachChain(c, *batch, staticChain ? LevelChainLayout::Static : LevelChainLayout::Level, false,
                      LevelDrawChain);
    Deselect();
}

void LevelDrawBatchNormals(V3DLEVEL* level, V3DLEVELINST* placement, V3DLEVELBATCH* batch, V3DLEVELSHADER* shader,
                           const V3DMATRIX* modelView) {
    if (!placement)
        return;
    LevelCreatePrograms(true);
    const Programs& p = CurrentPrograms();
    V3D_SetVertexShader(p.normalVs);
    V3D_SetPixelShader(p.normalPs);
    // This program has its own register layout: model-view in c0-c3 and projection in c4-c7.
    // CommonRegisters must not be used for it.
    Rows(*modelView, 0);
    Rows(Projection(placement), 4);
    // The plain shader affects only the cull mode; the chains are still those of the batch with
    // its own shader.
    const bool usePlain = LevelDraw().noVisibility && V3D_GetLevelDebugMaterial();
    V3D_SetCullMode(LevelCullMode(usePlain ? LevelPlainShader() : shader));
    LevelBatchContext c{level, placement, placement->eye2, modelView, shader, nullptr, nullptr, false, {0, 0, 0}};
    LevelForEachChain(c, *batch, LevelChainLayout::Level, true, [](const LevelChain& b) {
        if (V3D_GetTextureTransformFlags(0) != TTFF_DISABLE)
            V3D_SetTextureMatrix(0, nullptr, 0, 0);
        V3D_SetZFunc(CMP_LESSEQUAL);
        V3D_SetZWrite(1);
        V3D_DisableBlend();
        V3D_ClampTextureStage(0);
        LevelSetPreset(0);
        V3D_SetTexture(nullptr, 0);
        LevelDrawChain(b);
    });
    Deselect();
}
