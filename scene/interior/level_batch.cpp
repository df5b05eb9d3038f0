// Interior level batch drawing on the fixed-function path: a batch's chains written into vertex and index buffers,
// then its shader's stages (colour source, texture and animation, texture-coordinate modifiers, alpha and depth
// tests, blending, addressing), the dynamic-light passes, the lights' per-frame preparation and the shaders' wave.
#include <cmath>
#include <cstring>

#include "render/v3d_buffers.h"
#include "render/v3d_camera.h"
#include "render/v3d_device.h"
#include "render/v3d_level_presets.h"
#include "scene/interior/level_local.h"
#include "scene/interior/level_settings.h"

using namespace gfx;

namespace {

// Device values this drawer uses beyond the named ones.
constexpr uint32_t kCmpLess = 2, kCmpEqual = 3, kCmpGreaterEqual = 7;
constexpr uint32_t kBlendOpRevSubtract = 3;
// The highest blend code that BlendCode lets through to the device.
constexpr uint32_t kBlendMaxCode = 10;
constexpr float kTwoPi = 6.2831853071795864f;

// One vertex of the wide layouts: 12 bytes of position, 8 of colours and 24 of coordinates. It is
// copied raw into a buffer locked with kLevelDeclWide, so a change here needs the same change in
// that declaration.
struct EnvironmentVertex {
    float position[3];
    uint32_t colour, colour2;
    float uv[2], lightmapUv[2], envUv[2];
};
static_assert(sizeof(EnvironmentVertex) == 44);
// One vertex of a light pass, written straight into the locked buffer by LevelWriteLightVertices,
// so its order and size must match kLevelDeclLight.
struct LightVertex {
    float position[3];
    uint32_t colour;
};
static_assert(sizeof(LightVertex) == 16);

// The built-in shader of the no-visibility debug view: opaque plain red.
V3DLEVELSHADER MakePlainShader() {
    V3DLEVELSHADER s{};
    s.flags = 0;
    s.cull = 1;
    s.stageCount = 1;
    V3DSHADERSTAGE& st = s.stages[0];
    st.depthFunc = 2;
    st.depthWrite = 1;
    st.blendSrc = 2;
    st.blendDst = 1;
    // The stage has no texture, so LevelStageTexture changes this to V3D_TCGEN_LIGHTMAP on the
    // first draw. V3D_DrawLevelBatch keeps the lightmap white for this shader.
    st.tcGen = V3D_TCGEN_BASE;
    st.rgbGen = V3D_RGBGEN_CONST;
    st.constColor[0] = 255;
    st.constColor[3] = 255;
    return s;
}

}  // namespace

// Every caller shares this one instance, and it is not const because drawing may rewrite a stage's
// tcGen.
V3DLEVELSHADER* LevelPlainShader() {
    static V3DLEVELSHADER plain = MakePlainShader();
    return &plain;
}

// Values 1 to 3 go to the device as they are. Anything else, 0 included, turns culling off.
uint32_t LevelCullMode(const V3DLEVELSHADER* shader) {
    return shader->cull >= 1 && shader->cull <= 3 ? uint32_t(shader->cull) : CULL_NONE;
}

namespace {

float Frac(float v) {
    // Lifts a negative value above 0 first: -2.25 becomes -2.25 + 3 = 0.75, and -2 becomes 1,
    // which the floor below brings to 0. The result lies in 0 to 1, with 1 left out.
    if (v < 0.0f)
        v += 1.0f - std::trunc(v);
    return v - std::floor(v);
}

// out = a x out for 2 x 3 affine matrices (rows u and v, the third row taken as 0 0 1).
void PreMultiply(const float a[2][3], float m[2][3]) {
    // The product needs its own storage because m is both an input and the result, and each new
    // row reads both old rows.
    float r[2][3];
    for (int i = 0; i < 2; ++i) {
        r[i][0] = a[i][0] * m[0][0] + a[i][1] * m[1][0];
        r[i][1] = a[i][0] * m[0][1] + a[i][1] * m[1][1];
        r[i][2] = a[i][0] * m[0][2] + a[i][1] * m[1][2] + a[i][2];
    }
    std::memcpy(m, r, sizeof(r));
}

}  // namespace

// Remembers the last mode so that repeated calls cost nothing. Code that sets the texture blending
// directly must put an unused value into texFactorMode, as DrawLightPasses does, or the next call
// may wrongly be skipped.
void LevelSetPreset(int mode) {
    LevelDrawState& s = LevelDraw();
    if (s.texFactorMode == mode)
        return;
    s.texFactorMode = mode;
    if (mode == 0)
        V3D_TexBlend_Modulate();
    else if (mode == 1)
        V3D_TexBlend_ModulateFactor();
    else
        V3D_TexBlend_NormalMap();
}

namespace {

uint8_t ClampByte(float v) {
    // Written as a negated comparison so that NaN also gives 0. Converting a float outside the
    // byte's range would be undefined, so both ends are cut first: 300 gives 255 and 127.9 gives
    // 127.
    if (!(v > 0.0f))
        return 0;
    return v >= 255.0f ? 255 : uint8_t(v);
}

// The lower bound is tested on the signed value, so a negative code takes the fallback and is not
// seen as a large unsigned one.
uint32_t BlendCode(int32_t code, uint32_t fallback) {
    return code >= 1 && uint32_t(code) <= kBlendMaxCode ? uint32_t(code) : fallback;
}

V3DSURFACE* SurfaceAt(V3DLEVEL* level, int32_t j) {
    return j >= 0 && size_t(j) < level->surfaces.size() ? &level->surfaces[size_t(j)] : nullptr;
}

// The next surface of a chain through the placement's links; -1 ends (also a link out of range).
int32_t NextInChain(const V3DLEVELINST* placement, int32_t j) {
    return j >= 0 && size_t(j) < placement->surfaceLinks.size() ? placement->surfaceLinks[size_t(j)] : -1;
}

// Records a surface that the active lights reach: linked into the lit list, its counts added per light.
void NoteLit(LevelChain* out, V3DSURFACE* s, int32_t j) {
    // activeLights comes from V3D_LevelSetupLights, which therefore has to run before the chains
    // are written. A light that is off or hidden leaves no trace here.
    const uint16_t bits = s->lightBits & LevelDraw().activeLights;
    if (!bits)
        return;
    // Pushed at the front, so the lit list runs in the reverse order of the chain. The link is
    // stored in the surface itself and is overwritten when the surface is next noted, so the light
    // passes must use the list before then.
    s->link = out->firstLit;
    out->firstLit = j;
    out->litBits |= bits;
    for (int n = 0; n < V3D_LEVEL_LIGHTS; ++n)
        if (bits & (1u << n)) {
            // These sums later size the buffers in LevelWriteLightVertices, so they must cover
            // each surface that the light reaches.
            out->litVertices[n] += s->vertexCount;
            out->litIndices[n] += s->indexCount;
        }
}

// The position of vertex i of a surface, moved by its door.
void MovedPosition(const LevelBatchContext& c, const V3DSURFACE& s, uint32_t i, float* out) {
    const float* p = c.level->vertices[size_t(s.firstVertex) + i].position;
    float offset[3] = {0, 0, 0};
    if (s.door >= 0 && c.placement)
        LevelDoorOffset(c.level, c.placement, s.door, offset);
    for (int a = 0; a < 3; ++a)
        out[a] = p[a] + offset[a];
}

// The colour word of a surface's normal, from its first triangle: each channel (n x 0.5 + 0.5) x 255 truncated.
uint32_t NormalColour(const V3DLEVEL* level, const V3DSURFACE& s) {
    // The same colour that a normal of zero length gives: 0.5 x 255 is 127.5, truncated to 127, or
    // 0x7F.
    if (s.indexCount < 3)
        return 0xFF7F7F7Fu;
    const float* p[3];
    for (int i = 0; i < 3; ++i)
        p[i] = level->vertices[size_t(s.firstVertex) + level->indices[size_t(s.firstIndex) + size_t(i)]].position;
    const float a[3] = {p[2][0] - p[0][0], p[2][1] - p[0][1], p[2][2] - p[0][2]};
    const float b[3] = {p[1][0] - p[0][0], p[1][1] - p[0][1], p[1][2] - p[0][2]};
    float n[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
    const float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    // A triangle without area keeps its zero normal, which avoids a division by 0.
    if (length > 0.0f)
        for (float& x : n)
            x /= length;
    uint32_t colour = 0xFF000000u;
    // x goes to the red byte, y to green and z to blue: a normal of (0, 0, 1) becomes 0xFF7F7FFF.
    for (int i = 0; i < 3; ++i)
        colour |= uint32_t(ClampByte(std::trunc((n[i] * 0.5f + 0.5f) * 255.0f))) << (16 - 8 * i);
    return colour;
}

// Writes the chain's vertices into the shared vertex buffer and 16-bit indices after them.
bool WriteDynamicChain(const LevelBatchContext& c, const V3DBATCHCHAIN& chain, LevelChainLayout layout, bool normals,
                       LevelChain* out) {
    const bool wide = layout != LevelChainLayout::Level;
    const bool environment = layout == LevelChainLayout::WideEnvironment;
    auto* vertices = static_cast<uint8_t*>(
        V3D_LockSharedVertexBuffer(wide ? kLevelDeclWide : kLevelDeclLevel, &out->vb, chain.vertexSum));
    if (!vertices)
        return false;
    auto* indices = static_cast<uint16_t*>(V3D_LockSharedIndexBuffer(chain.indexSum, &out->ib, 0));
    if (!indices) {
        // The vertex buffer is already locked at this point and has to be released before giving
        // up.
        V3D_UnlockVertexBuffer(out->vb);
        return false;
    }
    const float* mv = c.modelView->m;
    int written = 0, indexCount = 0;
    for (int32_t j = chain.firstSurface; j >= 0; j = NextInChain(c.placement, j)) {
        V3DSURFACE* s = SurfaceAt(c.level, j);
        // The buffers were locked for the chain's sums, so a surface that would pass either sum
        // ends the loop before anything is written past them. What was written so far is still
        // drawn.
        if (!s || written + s->vertexCount > chain.vertexSum || indexCount + s->indexCount > chain.indexSum)
            break;
        const uint32_t normal = normals ? NormalColour(c.level, *s) : 0;
        for (uint32_t i = 0; i < s->vertexCount; ++i) {
            const V3DLEVELVERTEX& v = c.level->vertices[size_t(s->firstVertex) + i];
            float p[3];
            MovedPosition(c, *s, i, p);
            const uint32_t colour = normals ? normal : v.colour;
            if (!wide) {
                // The whole vertex is copied so that only its position and colour differ from the
                // level's data. The level's own vertices stay as loaded.
                V3DLEVELVERTEX moved = v;
                std::memcpy(moved.position, p, sizeof(p));
                moved.colour = colour;
                std::memcpy(vertices, &moved, sizeof(moved));
                vertices += sizeof(moved);
                continue;
            }
            EnvironmentVertex e{};
            std::memcpy(e.position, p, sizeof(p));
            e.colour = colour;
            e.colour2 = 0xFF000000u;
            std::memcpy(e.uv, v.uv, sizeof(e.uv));
            std::memcpy(e.lightmapUv, v.lightmapUv, sizeof(e.lightmapUv));
            if (environment) {
                // The direction from the eye, turned into camera space.
                float d[3] = {p[0] - c.eye[0], p[1] - c.eye[1], p[2] - c.eye[2]}, t[3];
                // Only the rotation part of the matrix is used, since d is already measured from
                // the eye.
                for (int a = 0; a < 3; ++a)
                    t[a] = mv[a * 4] * d[0] + mv[a * 4 + 1] * d[1] + mv[a * 4 + 2] * d[2];
                const float length = std::sqrt(t[0] * t[0] + t[1] * t[1] + t[2] * t[2]);
                if (length > 0.0f)
                    for (float& x : t)
                        x /= length;
                // A component of -1 to 1 lands in 0.3 to 0.7, and a direction straight along the
                // camera's z axis hits the middle, 0.5.
                e.envUv[0] = 0.2f * t[0] + 0.5f;
                e.envUv[1] = 0.2f * t[1] + 0.5f;
            }
            std::memcpy(vertices, &e, sizeof(e));
            vertices += sizeof(e);
        }
        // Surface indices count from the surface's own first vertex, so those already written are
        // added: after 10 vertices, index 2 becomes 12. The cast keeps 16 bits, so a chain has to
        // stay within 65536 vertices.
        for (uint32_t i = 0; i < s->indexCount; ++i)
            indices[indexCount++] = uint16_t(c.level->indices[size_t(s->firstIndex) + i] + uint32_t(written));
        written += s->vertexCount;
        NoteLit(out, s, j);
    }
    out->vertexCount = written;
    out->indexCount = indexCount;
    return true;
}

// Writes 32-bit indices into the level's static vertices.
bool WriteStaticChain(const LevelBatchContext& c, const V3DBATCHCHAIN& chain, LevelChain* out) {
    // The last argument asks for 32-bit indices here, where the dynamic path passes 0 for 16-bit
    // ones. Indices into the level's whole vertex buffer can pass 65535.
    auto* indices = static_cast<uint32_t*>(V3D_LockSharedIndexBuffer(chain.indexSum, &out->ib, 1));
    if (!indices)
        return false;
    out->vb = c.level->vertexBuffer;
    const uint32_t worldVertices = uint32_t(c.level->worldVertexCount);
    int indexCount = 0;
    for (int32_t j = chain.firstSurface; j >= 0; j = NextInChain(c.placement, j)) {
        V3DSURFACE* s = SurfaceAt(c.level, j);
        if (!s || indexCount + s->indexCount > chain.indexSum)
            break;
        // Only the world's vertices are in the static buffer.
        if (uint64_t(s->firstVertex) + s->vertexCount > worldVertices)
            continue;
        // No vertices are copied, so an index is moved by the surface's place in the level: first
        // vertex 70000 and index 2 give 70002.
        for (uint32_t i = 0; i < s->indexCount; ++i)
            indices[indexCount++] = s->firstVertex + c.level->indices[size_t(s->firstIndex) + i];
        NoteLit(out, s, j);
    }
    // The indices may point anywhere in the static buffer, so the draw call is given its full
    // range and not the chain's own vertex count.
    out->vertexCount = int(worldVertices);
    out->indexCount = indexCount;
    return true;
}

// Function 0 turns the test off, 1 passes alpha above 0, 2 passes alpha below 128 and 3 passes 128
// and up. A value outside 0 to 3 acts as 0.
void SetAlphaTest(int32_t function) {
    static const struct {
        uint32_t on, reference, compare;
    } kAlpha[] = {{0, 0, CMP_ALWAYS}, {1, 0, CMP_GREATER}, {1, 128, kCmpLess}, {1, 128, kCmpGreaterEqual}};
    const auto& a = kAlpha[function >= 0 && function <= 3 ? function : 0];
    V3D_SetAlphaTest(a.on);
    if (a.on)
        V3D_SetAlphaRef(a.reference);
    V3D_SetAlphaFunc(a.compare);
}

// Maps 0 to 3 to always, less, less or equal, and equal. Other values act as always.
uint32_t DepthCompare(int32_t function) {
    static const uint32_t kDepth[] = {CMP_ALWAYS, kCmpLess, CMP_LESSEQUAL, kCmpEqual};
    return kDepth[function >= 0 && function <= 3 ? function : 0];
}

// The additive passes of the lights that reach the chain's lit surfaces.
void DrawLightPasses(const LevelBatchContext& c, const LevelChain& b) {
    LevelDrawState& s = LevelDraw();
    for (int stage = 0; stage < 2; ++stage)
        V3D_ClampTextureStage(stage);
    V3D_SetAlphaTest(1);
    // The passes add to pixels that the chain has already laid down: depth is compared for
    // equality and not written. This needs the same positions as before, which is why the light
    // vertices also go through MovedPosition.
    V3D_SetZWrite(0);
    V3D_SetZFunc(kCmpEqual);
    V3D_SetSpecular(0);
    for (int n = 0; n < V3D_LEVEL_LIGHTS; ++n) {
        V3DVERTEXBUFFER* vb = nullptr;
        V3DINDEXBUFFER* ib = nullptr;
        int written = 0, indexCount = 0;
        if (!LevelWriteLightVertices(c, b, n, &vb, &ib, &written, &indexCount))
            continue;
        const V3DLEVELLIGHT& light = c.placement->lights[n];
        // A point light looks its texture up twice: lightA gives the x and y coordinates of the
        // offset from the light, lightB the z coordinate.
        if (light.kind == V3D_LEVELLIGHT_POINT) {
            V3D_SetTextureMatrix(0, &s.lightA[n], 0, 2);
            V3D_SetTextureMatrix(0, &s.lightB[n], 1, 2);
            V3D_TexBlend_LightPoint();
            V3D_SetBlendFunc(BLEND_INVSRCALPHA, BLEND_ONE);
            V3D_SetAlphaRef(255);
            V3D_SetAlphaFunc(kCmpLess);
            V3D_SetTexture(light.texture, 0);
            V3D_SetTexture(light.texture, 1);
        } else {
            // A spot light needs three coordinates for its projected texture, the third being the
            // divisor. Stage 1 then looks up the falloff with range and sideways offset.
            V3D_SetTextureMatrix(1, &s.lightA[n], 0, 3);
            V3D_SetTextureMatrix(0, &s.lightB[n], 1, 2);
            V3D_TexBlend_LightSpot();
            V3D_SetBlendFunc(BLEND_ONE, BLEND_ONE);
            V3D_SetAlphaRef(0);
            V3D_SetAlphaFunc(CMP_GREATER);
            V3D_SetTexture(light.texture, 0);
            V3D_SetTexture(light.rangeTexture, 1);
        }
        // With color2 set the light is subtracted from what is on the screen, so it darkens
        // instead of brightening.
        V3D_SetBlendOp(light.color2 ? kBlendOpRevSubtract : BLENDOP_ADD);
        V3D_DrawIndexed(vb, ib, 0, written, 0, indexCount / 3);
    }
    // Matches no mode, so the next LevelSetPreset sets the blending again after the light set-ups
    // above replaced it. Depth, alpha test and blend factors are set anew for each stage by
    // LevelApplyStageStates.
    s.texFactorMode = -99;
    V3D_SetTextureMatrix(0, nullptr, 1, 0);
    V3D_SetBlendOp(BLENDOP_ADD);
    V3D_SetTexture(nullptr, 0);
    V3D_SetTexture(nullptr, 1);
}

void DrawStage(const LevelBatchContext& c, V3DSHADERSTAGE* stage, const LevelChain& b, float time) {
    // Colour source.
    switch (stage->rgbGen) {
        // The wave array holds base, amplitude, phase and frequency in that order, while
        // V3D_EvalWave takes the frequency first. A wave of 0.5 gives a grey of 127.
        case V3D_RGBGEN_WAVE: {
            const float wave =
                V3D_EvalWave(stage->waveFunc, time, stage->wave[3], stage->wave[0], stage->wave[1], stage->wave[2]);
            const uint8_t g = ClampByte(std::trunc(wave * 255.0f));
            LevelSetPreset(1);
            V3D_SetTextureFactor(255, g, g, g);
            break;
        }
        case V3D_RGBGEN_VERTEX:
            LevelSetPreset(0);
            break;
        case V3D_RGBGEN_CONST:
            LevelSetPreset(1);
            V3D_SetTextureFactor(stage->constColor[3], stage->constColor[0], stage->constColor[1],
                                 stage->constColor[2]);
            break;
        default:
            LevelSetPreset(1);
            V3D_SetTextureFactor(255, 255, 255, 255);
            break;
    }
    // Has to come before the switch on tcGen, because it turns a stage without a texture into a
    // lightmap stage.
    V3DTEXTURE* texture = LevelStageTexture(c, stage, time);
    LevelApplyStageStates(stage, time);

    switch (stage->tcGen) {
        case V3D_TCGEN_BASE:
            V3D_SetTexCoordIndex(0, 0);
            break;
        case V3D_TCGEN_LIGHTMAP:
            V3D_SetTexCoordIndex(0, 1);
            // A light volume has one flat colour in place of a lightmap. The white texture lets
            // the factor through unchanged, and this replaces the colour source chosen above.
            if (c.lightVolumeBatch) {
                LevelSetPreset(1);
                V3D_SetTextureFactor(255, ClampByte(std::trunc(c.lightVolumeColour[0])),
                                     ClampByte(std::trunc(c.lightVolumeColour[1])),
                                     ClampByte(std::trunc(c.lightVolumeColour[2])));
                texture = V3D_GetLevelWhiteTexture();
            }
            break;
        case V3D_TCGEN_ENVIRONMENT:
            V3D_SetTexCoordIndex(0, 2);
            break;
        case V3D_TCGEN_VECTOR:
            break;
        case V3D_TCGEN_NORMALMAP:
            // Without a direction lightmap there is nothing to combine, so the stage draws
            // nothing.
            if (!c.directionLightmap)
                return;
            LevelSetPreset(3);
            V3D_SetTexture(c.directionLightmap, 1);
            V3D_SetTextureFactor(0x80, 0x80, 0x80, 0x80);
            break;
        case V3D_TCGEN_SPECULARMAP:
            return;
        case V3D_TCGEN_LIGHTPASS:
        case V3D_TCGEN_NORMALLIGHTPASS:
            // These stages draw only the light passes and never the chain itself, hence the return
            // in either case.
            if (b.firstLit >= 0 && c.placement)
                DrawLightPasses(c, b);
            return;
        default:
            break;
    }
    V3D_SetTexture(texture, 0);
    LevelDrawChain(b);
}

void DrawFixedFunction(LevelBatchContext& c, V3DLEVELBATCH* batch, float time) {
    // The static buffer serves only when hardware vertices are on, the batch does not change and
    // no per-vertex environment coordinates are needed. Otherwise the vertices are rewritten on
    // each draw.
    const bool dynamic =
        !g_levelHardwareVertices || batch->dynamic || (c.shader->flags & V3D_SHF_ENVIRONMENT) || !c.level->vertexBuffer;
    const LevelChainLayout layout = !dynamic                                  ? LevelChainLayout::Static
                                    : (c.shader->flags & V3D_SHF_ENVIRONMENT) ? LevelChainLayout::WideEnvironment
                                                                              : LevelChainLayout::Level;
    // Bounds the loop by the stage array: a count of -1 draws nothing, and one above the maximum
    // stops at the array's end.
    const int stageCount = std::min(std::max(c.shader->stageCount, 0), V3D_SHADER_MAX_STAGES);
    // All stages of a chain are drawn before the next chain is written, so they share its buffers
    // and its lit list.
    LevelForEachChain(c, *batch, layout, false, [&](const LevelChain& b) {
        for (int i = 0; i < stageCount; ++i)
            DrawStage(c, &c.shader->stages[i], b, time);
    });
}

}  // namespace

// Returns false only when a shared buffer can't be locked. The lit sums are added to and not set,
// so out must come in cleared, with firstLit negative. The static path has no use for normals,
// since it writes no vertices.
bool LevelWriteChain(const LevelBatchContext& c, const V3DBATCHCHAIN& chain, LevelChainLayout layout, bool normals,
                     LevelChain* out) {
    if (chain.firstSurface < 0 || chain.vertexSum <= 0 || chain.indexSum <= 0)
        return true;  // nothing to draw: the counts stay 0
    if (layout == LevelChainLayout::Static)
        return WriteStaticChain(c, chain, out);
    return WriteDynamicChain(c, chain, layout, normals, out);
}

// Fewer than 3 indices make no triangle. The division drops a remainder, so 7 indices draw 2
// triangles.
void LevelDrawChain(const LevelChain& b) {
    if (b.indexCount >= 3)
        V3D_DrawIndexed(b.vb, b.ib, 0, b.vertexCount, 0, b.indexCount / 3);
}

bool LevelWriteLightVertices(const LevelBatchContext& c, const LevelChain& b, int n, V3DVERTEXBUFFER** vb,
                             V3DINDEXBUFFER** ib, int* vertexCount, int* indexCount) {
    // litBits holds only lights that were active when the chain was written, so the surfaces'
    // lightBits can be tested below without masking them again.
    if (!c.placement || !(b.litBits & (1u << n)) || b.litVertices[n] <= 0)
        return false;
    const V3DLEVELLIGHT& light = c.placement->lights[n];
    auto* vertices = static_cast<LightVertex*>(V3D_LockSharedVertexBuffer(kLevelDeclLight, vb, b.litVertices[n]));
    if (!vertices)
        return false;
    *ib = V3D_GetLevelIndexBuffer();
    auto* indices = *ib ? static_cast<uint32_t*>(V3D_LockIndexBuffer(*ib, b.litIndices[n])) : nullptr;
    if (!indices) {
        V3D_UnlockVertexBuffer(*vb);
        return false;
    }
    int written = 0, count = 0;
    for (int32_t j = b.firstLit; j >= 0;) {
        const V3DSURFACE* surface = SurfaceAt(c.level, j);
        if (!surface)
            break;
        // Stays within the sizes locked from NoteLit's sums. A surface that would not fit is
        // passed over and the walk goes on.
        if ((surface->lightBits & (1u << n)) && written + surface->vertexCount <= b.litVertices[n] &&
            count + surface->indexCount <= b.litIndices[n]) {
            for (uint32_t i = 0; i < surface->vertexCount; ++i) {
                MovedPosition(c, *surface, i, vertices[written + int(i)].position);
                // The light's colour travels in the vertices, so one light needs one set of them
                // and each light gets its own draw call.
                vertices[written + int(i)].colour = light.color;
            }
            for (uint32_t i = 0; i < surface->indexCount; ++i)
                indices[count++] = c.level->indices[size_t(surface->firstIndex) + i] + uint32_t(written);
            written += surface->vertexCount;
        }
        j = surface->link;
    }
    *vertexCount = written;
    *indexCount = count;
    return true;
}

V3DTEXTURE* LevelStageTexture(const LevelBatchContext& c, V3DSHADERSTAGE* stage, float time) {
    // A light stage has no texture of its own and must stay a light stage.
    const bool lightStage = stage->tcGen == V3D_TCGEN_LIGHTPASS || stage->tcGen == V3D_TCGEN_NORMALLIGHTPASS;
    // The change is written into the shader itself, so later draws of this stage also treat it as
    // a lightmap stage.
    if (!stage->textures[0] && !lightStage) {
        stage->tcGen = V3D_TCGEN_LIGHTMAP;
        return c.lightmap;
    }
    V3DTEXTURE* texture = stage->textures[0];
    const int count = std::min(stage->textureCount, V3D_SHADER_MAX_TEXTURES);
    if (count >= 2) {
        // Computed in double and wrapped before the conversion to int, so a long running time
        // can't overflow the index. At time 2.6 and frequency 4, 10.4 becomes frame 10, and with 4
        // textures that is slot 2.
        const double frames = std::trunc(double(time) * double(stage->animFrequency));
        if (std::isfinite(frames)) {
            double slot = std::fmod(frames, double(count));
            // fmod keeps the sign of its first operand: frame -1 of 4 gives -1, moved here to slot
            // 3.
            if (slot < 0)
                slot += count;
            // An empty slot shows the first texture instead.
            if (V3DTEXTURE* t = stage->textures[int(slot)])
                texture = t;
        }
    }
    return V3D_GetLevelTexturing() ? texture : V3D_GetLevelWhiteTexture();
}

void LevelApplyStageStates(const V3DSHADERSTAGE* stage, float time) {
    if (stage->tcModCount > 0 && stage->tcMods) {
        float m[2][3];
        V3D_LevelTcModMatrix(stage, time, m);
        V3DMATRIX t = V3D_IdentityMatrix;
        // The offsets land in the third column, m[2] and m[6], and not in the fourth where a
        // position's translation sits.
        for (int i = 0; i < 2; ++i)
            for (int j = 0; j < 3; ++j)
                t.m[i * 4 + j] = m[i][j];
        V3D_SetTextureMatrix(0, &t, 0, 2);
    } else if (V3D_GetTextureTransformFlags(0) != TTFF_DISABLE) {
        // Clears what an earlier stage left behind, as its matrix would otherwise move this
        // stage's coordinates too. The flags are asked first to spare a needless device call.
        V3D_SetTextureMatrix(0, nullptr, 0, 0);
    }
    SetAlphaTest(stage->alphaFunc);
    V3D_SetZFunc(DepthCompare(stage->depthFunc));
    V3D_SetZWrite(stage->depthWrite ? 1 : 0);
    // Codes out of range fall back to one and zero, which makes the stage opaque.
    V3D_SetBlendFunc(BlendCode(stage->blendSrc, BLEND_ONE), BlendCode(stage->blendDst, BLEND_ZERO));
    if (stage->clamp) {
        V3D_ClampTextureStage(0);
    } else {
        V3D_WrapTextureV(0);
        V3D_WrapTextureW(0);
    }
}

float V3D_EvalWave(int function, float time, float frequency, float base, float amplitude, float phase) {
    const float x = time * frequency + phase;
    // The position within the cycle, from 0 up to 1. Using floor keeps it positive for a negative
    // x as well: -0.25 becomes 0.75.
    const float f = x - std::floor(x);
    switch (function) {
        case 0:
            return base + amplitude * std::sin(kTwoPi * f);
        case 1:
            return f < 0.5f ? base + amplitude : base - amplitude;
        case 2:
            return base + amplitude * f;
        case 3:
            return base + amplitude * (1.0f - f);
        case 4:
            // A triangle that starts at base - amplitude, crosses base at a quarter, peaks at base
            // + amplitude at the half and falls back the same way.
            return f < 0.5f ? base + amplitude * (4.0f * f - 1.0f) : base + amplitude * (3.0f - 4.0f * f);
        // An unknown function gives 0 and not the base, which makes V3D_TCMOD_STRETCH leave its
        // step out.
        default:
            return 0.0f;
    }
}

void V3D_LevelTcModMatrix(const V3DSHADERSTAGE* stage, float time, float out[2][3]) {
    const float identity[2][3] = {{1, 0, 0}, {0, 1, 0}};
    // The result starts as the identity and each modifier is multiplied in from the left, so the
    // modifiers act on the coordinates in list order. Swapping a scroll and a scale changes the
    // result.
    std::memcpy(out, identity, sizeof(identity));
    if (!stage->tcMods)
        return;
    for (int i = 0; i < stage->tcModCount; ++i) {
        const V3DTCMOD& t = stage->tcMods[i];
        const float* p = t.p;
        switch (t.type) {
            case V3D_TCMOD_ROTATE: {
                // The speed is in tenths of a degree per unit of time: 900 at time 2 is half a
                // turn. The offsets below keep the point (0.5, 0.5) in place.
                const float a = time * p[0] * V3D_TENTHS_TO_RAD;
                const float cs = std::cos(a), sn = std::sin(a);
                const float r[2][3] = {{cs, -sn, 0.5f - 0.5f * cs + 0.5f * sn}, {sn, cs, 0.5f - 0.5f * sn - 0.5f * cs}};
                PreMultiply(r, out);
                break;
            }
            case V3D_TCMOD_SCALE: {
                // Scales around the middle of the texture: with a factor of 2, 0.5 stays at 0.5
                // while 0 moves to -0.5.
                const float m[2][3] = {{p[0], 0, 0.5f - 0.5f * p[0]}, {0, p[1], 0.5f - 0.5f * p[1]}};
                PreMultiply(m, out);
                break;
            }
            case V3D_TCMOD_SCROLL:
                // Adding to the offset column equals multiplying by a translation from the left.
                // Only the fraction is used because whole steps don't show on a repeating texture,
                // and the offset stays small however long the time runs. The two axes run with
                // opposite signs.
                out[0][2] -= Frac(time * p[0]);
                out[1][2] += Frac(time * p[1]);
                break;
            case V3D_TCMOD_STRETCH: {
                // A wave at 0 would scale by infinity: the stretch is left out at that moment.
                const float wave = V3D_EvalWave(t.waveFunc, time, p[3], p[0], p[1], p[2]);
                if (wave == 0.0f)
                    break;
                // The coordinates are divided by the wave, so a wave of 2 covers half of the
                // texture and the image looks twice as large.
                const float m = 1.0f / wave;
                const float s[2][3] = {{m, 0, 0.5f - 0.5f * m}, {0, m, 0.5f - 0.5f * m}};
                PreMultiply(s, out);
                break;
            }
            case V3D_TCMOD_TRANSFORM: {
                // The four factors are stored by column: p[0] and p[1] multiply u, p[2] and p[3]
                // multiply v. The transform turns around (0.5, 0.5), then p[4] and p[5] move it.
                const float m[2][3] = {{p[0], p[2], 0.5f - 0.5f * p[0] - 0.5f * p[2] + p[4]},
                                       {p[1], p[3], 0.5f - 0.5f * p[1] - 0.5f * p[3] + p[5]}};
                PreMultiply(m, out);
                break;
            }
            default:
                break;
        }
    }
}

// Sends a batch to one of four drawers. The depth pass is checked first, then the normal pass.
// Only a colour pass goes on to work out light volume, lightmaps and cull mode, and to choose
// between the shader path and fixed function.
void V3D_DrawLevelBatch(V3DLEVEL* level, V3DLEVELINST* placement, const float* eye, V3DLEVELBATCH* batch,
                        V3DLEVELSHADER* shader, float time, const V3DMATRIX* modelView) {
    if (!level || !batch || !shader || !eye || !modelView)
        return;
    LevelDrawState& s = LevelDraw();
    if (V3D_GetLevelDepthPass()) {
        // Blended and glass shaders are left out of the depth pass, since they must not hide what
        // lies behind them.
        if (!(shader->flags & (V3D_SHF_BLEND | V3D_SHF_GLASS)))
            LevelDrawBatchDepth(level, placement, batch, shader, time);
        return;
    }
    if (s.normalPass) {
        LevelDrawBatchNormals(level, placement, batch, shader, modelView);
        return;
    }

    LevelBatchContext c{level, placement, eye, modelView, shader, nullptr, nullptr, false, {0, 0, 0}};
    // A light-volume batch: its shader reference names the volume after "_lvol_".
    if (shader->flags & V3D_SHF_LIGHTVOLUME) {
        // The position in level->shaders also selects the shader reference, so the two arrays have
        // to keep the same order. The shader passed in has to be an element of that array.
        const ptrdiff_t ref = shader - level->shaders.data();
        const LevelPlacementCalls& calls = V3D_LevelPlacementCalls();
        if (ref >= 0 && size_t(ref) < level->shaderRefs.size() && calls.findLightVolume) {
            const char* at = std::strstr(level->shaderRefs[size_t(ref)].name, "_lvol_");
            // The marker is 6 characters long, so at + 6 is where the volume's name begins.
            const int volume = at ? calls.findLightVolume(level, at + 6) : -1;
            if (volume >= 0) {
                c.lightVolumeBatch = true;
                // A colour set for this placement goes before the one stored in the level.
                if (placement && size_t(volume) < placement->lightVolumeOverrides.size())
                    std::memcpy(c.lightVolumeColour, placement->lightVolumeOverrides[size_t(volume)].colour,
                                sizeof(c.lightVolumeColour));
                else if (size_t(volume) < level->lvVolumes.size())
                    std::memcpy(c.lightVolumeColour, level->lvVolumes[size_t(volume)].colour,
                                sizeof(c.lightVolumeColour));
            }
        }
    }
    const bool usePlain = s.noVisibility && V3D_GetLevelDebugMaterial();
    if (usePlain)
        c.shader = LevelPlainShader();
    const int lm = batch->lightmap;
    c.lightmap = V3D_GetLevelWhiteTexture();
    // If the layer is off, the index is out of range or the texture is missing, the white texture
    // stays, and multiplying by it changes nothing.
    if (!usePlain && V3D_GetLevelSecondLayer() && lm >= 0 && size_t(lm) < level->lightmaps.size() &&
        level->lightmaps[size_t(lm)])
        c.lightmap = level->lightmaps[size_t(lm)];
    // May stay null, in which case the fixed-function path skips its normal-map stage.
    if (V3D_GetLevelNormalMaps() && lm >= 0 && size_t(lm) < level->lightmaps2.size())
        c.directionLightmap = level->lightmaps2[size_t(lm)];
    // Read from c.shader, which may have become the plain shader above, and not from the
    // parameter.
    V3D_SetCullMode(LevelCullMode(c.shader));
    if (s.shaderPath)
        LevelDrawBatchShaded(c, batch, time);
    else
        DrawFixedFunction(c, batch, time);
}

void V3D_LevelSetupLights(V3DLEVELINST* placement) {
    LevelDrawState& s = LevelDraw();
    // Cleared before the null check, so that without a placement no lights of an earlier one stay
    // active.
    s.activeLights = 0;
    if (!placement)
        return;
    V3DMATRIX inverse;
    // Takes camera space back to the level's space, where the lights' positions are given.
    V3D_MathEntries.MatInverseAffine(&placement->modelView, &inverse);
    for (int n = 0; n < V3D_LEVEL_LIGHTS; ++n) {
        const V3DLEVELLIGHT& light = placement->lights[n];
        if (light.kind == V3D_LEVELLIGHT_OFF)
            continue;
        // A light with a negative cluster is not tied to visibility. Any other one counts only
        // while its cluster is in range and marked visible.
        if (light.cluster >= 0 && !(size_t(light.cluster) < placement->visibleClusters.size() &&
                                    placement->visibleClusters[size_t(light.cluster)]))
            continue;
        // A light that reaches nothing has no falloff to draw.
        if (!(light.range > 0.0f))
            continue;
        s.activeLights |= uint16_t(1u << n);
        // Twelve floats per light: direction, colour scaled to 0 to 1, then the falloff and cone
        // terms. A range of 100 gives 0.0001 in k[8].
        float* k = s.lightConstants[n];
        std::memcpy(k, light.direction, 3 * sizeof(float));
        k[3] = 0.0f;
        k[4] = float((light.color >> 16) & 0xFF) / 255.0f;
        k[5] = float((light.color >> 8) & 0xFF) / 255.0f;
        k[6] = float(light.color & 0xFF) / 255.0f;
        k[7] = 1.0f;
        k[8] = 1.0f / (light.range * light.range);
        const bool spot = light.kind == V3D_LEVELLIGHT_SPOT;
        // A cosine is never below -1, so a point light's limits of -4 and -5 put every direction
        // inside the cone. They differ by 1, so their difference is not 0.
        k[9] = spot ? light.innerCos : -4.0f;
        k[10] = spot ? light.outerCos : -5.0f;
        k[11] = 0.0f;

        // I' maps camera space to the offset from the light.
        V3DMATRIX offset = inverse;
        offset.m[3] -= light.position[0];
        offset.m[7] -= light.position[1];
        offset.m[11] -= light.position[2];
        V3DMATRIX& a = s.lightA[n];
        V3DMATRIX& b = s.lightB[n];
        a = {};
        b = {};
        auto row = [](const V3DMATRIX& m, int r) { return &m.m[r * 4]; };
        if (!spot) {
            // Maps an offset of -range to range onto 0 to 1, with the light at 0.5: at range 100
            // an offset of 50 gives 0.75.
            const float f = 0.5f / light.range;
            for (int j = 0; j < 4; ++j) {
                a.m[j] = f * row(offset, 0)[j];
                a.m[4 + j] = f * row(offset, 1)[j];
                b.m[j] = f * row(offset, 2)[j];
            }
            a.m[3] += 0.5f;
            a.m[7] += 0.5f;
            b.m[3] += 0.5f;
            // The second row is the constant 0.5, so the z lookup runs along the middle line of
            // the texture.
            b.m[7] = 0.5f;
            continue;
        }
        V3DMATRIX frame;
        // Goes from camera space to the light's own axes. The third row measures the distance
        // along the beam.
        V3D_MatMultiply(&light.frame, &offset, &frame);
        const float* f0 = row(frame, 0);
        const float* f1 = row(frame, 1);
        const float* f2 = row(frame, 2);
        for (int j = 0; j < 4; ++j) {
            // The third row is the divisor, so half of it is added here to become 0.5 after the
            // division. With focal 1, 10 to the side and 40 along the beam, the coordinate is 10 /
            // 40 + 0.5 = 0.75.
            a.m[j] = light.focal * f0[j] + 0.5f * f2[j];
            a.m[4 + j] = light.focal * f1[j] + 0.5f * f2[j];
            a.m[8 + j] = f2[j];
            // The first row is the distance along the beam as a share of the range, so it reaches
            // 1 at the range before the small shift below.
            b.m[j] = f2[j] / light.range;
            b.m[4 + j] = light.focal / light.range * f0[j];
        }
        b.m[3] += 0.01171875f;
        b.m[7] += 0.5f;
    }
}
