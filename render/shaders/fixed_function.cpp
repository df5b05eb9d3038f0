// Fixed-function drawing of the parts that cannot take the shader path: the preset cache, the processor vertex
// lighting shared by every drawer, the face-group draw, and the drawers of the base, alpha-test, envmap, gloss,
// phong, unlit, white, wire and DOT3 members.
#include <cmath>
#include <cstring>
#include <type_traits>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "math/fast_sqrt.h"
#include "math/v3d_rotation.h"
#include "models/v3d_model.h"
#include "platform/gfx/gfx_types.h"
#include "render/material.h"
#include "render/shaders/fixed_lighting.h"
#include "render/shaders/render_funcs.h"
#include "render/shaders/shaders_local.h"
#include "render/v3d_buffers.h"
#include "render/v3d_device.h"

namespace {

// One row per preset number: the texture stages and the blend state (0: blending off).
struct Preset {
    int number;
    void (*stages)();
    int32_t blendMode;
    bool blendFunc;  // set through the source/destination setter (same device state, kept as the drawer does)
};
const Preset kPresets[] = {
    {V3D_FF_PLAIN, V3D_TexBlend_Modulate, 0, false},
    {V3D_FF_ADD, V3D_TexBlend_Modulate, 0x202, false},
    {V3D_FF_BLEND, V3D_TexBlend_Modulate, 0x506, false},
    {V3D_FF_TWO, V3D_TexBlend_ModulateTwoTextures, 0, false},
    {V3D_FF_DOT3, V3D_TexBlend_DotProductFactor, 0x501, true},
    {V3D_FF_DOTLIGHT, V3D_TexBlend_DotProductFactor, 0x501, false},
    {V3D_FF_DOT3ADD, V3D_TexBlend_DotProductAdd, 0, false},
    {V3D_FF_ALPHAADD, V3D_TexBlend_ModulateAlphaAddColor, 0, false},
};

void ApplyPreset(int number) {
    if (g_stageSetup == number)
        return;
    for (const Preset& p : kPresets) {
        if (p.number != number)
            continue;
        p.stages();
        if (p.blendMode == 0)
            V3D_DisableBlend();
        else if (p.blendFunc)
            V3D_SetBlendFunc(uint32_t(p.blendMode >> 8), uint32_t(p.blendMode & 0xFF));
        else
            V3D_SetBlendMode(p.blendMode);
        g_stageSetup = number;
        return;
    }
}

uint32_t Pack(int a, int r, int g, int b) {
    return uint32_t(a) << 24 | uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b);
}

#if !defined(__SSE2__)
// Limit(V3D_RoundEven(value)) without branches: limited to 0..255 first (not a number gives 0 as there), then
// rounded to nearest even by adding and taking away 1.5 x 2^23.
int ColourByte(float value) {
    value = value > 0.0f ? value : 0.0f;
    value = value < 255.0f ? value : 255.0f;
    return int((value + 12582912.0f) - 12582912.0f);
}
#endif

// The vertex layout of declaration 11 (declaration 10's comes with the shared helpers).
struct Vertex11 {
    float position[3];
    uint32_t diffuse, specular;
    float u, v, u2, v2;
};
static_assert(sizeof(Vertex10) == 28 && sizeof(Vertex11) == 36);

// Eye reflection of a vertex in camera space, as environment coordinates.
void EyeReflection(const float* world, const V3DVERTEX& vertex, float* u, float* v) {
    float p[3], n[3];
    for (int r = 0; r < 3; ++r) {
        p[r] = world[r * 4] * vertex.position[0] + world[r * 4 + 1] * vertex.position[1] +
               world[r * 4 + 2] * vertex.position[2] + world[r * 4 + 3];
        n[r] =
            world[r * 4] * vertex.normal[0] + world[r * 4 + 1] * vertex.normal[1] + world[r * 4 + 2] * vertex.normal[2];
    }
    const float lengthSq = p[0] * p[0] + p[1] * p[1] + p[2] * p[2];
    const float inv = lengthSq > 0 ? V3D_FastRSqrt(lengthSq) : 0.0f;
    const float e[3] = {-p[0] * inv, -p[1] * inv, -p[2] * inv};
    const float en = e[0] * n[0] + e[1] * n[1] + e[2] * n[2];
    const float rx = 2 * en * n[0] - e[0], ry = 2 * en * n[1] - e[1];
    *u = 0.4f * rx + 0.5f;
    *v = -0.4f * ry - 0.5f;
}

// How each base member fills its vertices.
enum Colours { LIT, PHONG_LIT, UNLIT_COLOURS, WHITE_COLOURS, WIRE_COLOURS };
enum Coords { COORDS_PLAIN, COORDS_ENV, COORDS_PLAIN_ENV, COORDS_PLAIN_PHONG, COORDS_NONE };
// Declaration 11 carries the second coordinate pair.
template <Coords K>
constexpr int kDeclOf = K == COORDS_PLAIN_ENV || K == COORDS_PLAIN_PHONG ? 11 : 10;

// The vertex loop of each member, with its colours, coordinates and vertex layout fixed at compile time.
struct FillInputs;
using FillFn = void (*)(const FillInputs& in, const V3DMESHPART* part, void* room);
template <Colours C, Coords K>
void FillVertices(const FillInputs& in, const V3DMESHPART* part, void* room);

struct FixedRow {
    V3DFixedMember member;
    int decl;
    Colours colours;
    Coords coords;
    int preset;
    int textures;  // 0 none, 1 stage 0, 2 stages 0 and 1
    FillFn fill;
};
template <Colours C, Coords K>
constexpr FixedRow Row(V3DFixedMember member, int preset, int textures) {
    return {member, kDeclOf<K>, C, K, preset, textures, &FillVertices<C, K>};
}
const FixedRow kRows[] = {
    Row<LIT, COORDS_PLAIN>(V3D_FIXED_PLAIN, V3D_FF_PLAIN, 1),
    Row<LIT, COORDS_PLAIN>(V3D_FIXED_ALPHATEST, V3D_FF_PLAIN, 1),
    Row<LIT, COORDS_ENV>(V3D_FIXED_ENVMAP, V3D_FF_PLAIN, 1),
    Row<LIT, COORDS_PLAIN_ENV>(V3D_FIXED_GLOSS, V3D_FF_TWO, 2),
    Row<LIT, COORDS_PLAIN_ENV>(V3D_FIXED_GLOSS2, V3D_FF_ALPHAADD, 2),
    Row<PHONG_LIT, COORDS_PLAIN_PHONG>(V3D_FIXED_PHONG, V3D_FF_ALPHAADD, 2),
    Row<UNLIT_COLOURS, COORDS_PLAIN>(V3D_FIXED_UNLIT, V3D_FF_PLAIN, 1),
    Row<WHITE_COLOURS, COORDS_NONE>(V3D_FIXED_WHITE, V3D_FF_PLAIN, 0),
    Row<WIRE_COLOURS, COORDS_NONE>(V3D_FIXED_WIRE, V3D_FF_PLAIN, 1),
};

void SelfIllumColour(const V3DMATERIAL* m, uint32_t* out) {
    *out = Pack(255, Limit(V3D_RoundEven(m->selfIllum[0] * 255.0f)), Limit(V3D_RoundEven(m->selfIllum[1] * 255.0f)),
                Limit(V3D_RoundEven(m->selfIllum[2] * 255.0f)));
}

}  // namespace

// ---- Shared pieces ------------------------------------------------------------------------------------------------

void V3D_FixedPrepare(const V3DMATERIAL* m, int preset, const float* world, bool setCull, uint32_t addressModes) {
    if (world) {
        V3DMATRIX matrix;
        memcpy(matrix.m, world, sizeof(matrix.m));
        V3D_SetWorldMatrix(&matrix);
    }
    if (setCull) {
        const uint32_t cull = uint32_t(V3D_ItemCullMode(m));
        if (V3D_GetCullMode() != cull)
            V3D_SetCullMode(cull);
    }
    V3D_SetTextureAddressing(addressModes);
    ApplyPreset(preset);
    V3D_FlushBatchIfAny();
    V3D_SetVertexShader(nullptr);
}

V3DFixedLight V3D_FixedLightFor(const V3DMATERIAL* m, bool addColour) {
    V3DFixedLight l{};
    memcpy(l.light, g_lightDirModel2, 12);
    memcpy(l.fill, g_fillDirModel, 12);
    memcpy(l.half, g_halfVecModel, 12);
    float sun[3];
    V3D_GetSunColor(sun);
    for (int i = 0; i < 3; ++i) {
        l.diffuse[i] = m->diffuse[i] * sun[i];
        l.specular[i] = m->specular[i] * sun[i];
        l.self[i] = m->selfIllum[i] * 255.0f;
    }
    l.shine = m->shineScale > 0 ? m->shine : 0.0f;
    l.shineScale = m->shineScale;
    l.addOn = addColour && g_addColorOn;
    if (l.addOn)
        V3D_GetAddColor(l.add);
    return l;
}

float V3D_WrappedSunTerm(float d) {
    if (d < 0.2f)
        d = d < -0.1f ? 0.0f : (d + 0.1f) * 0.2f / 0.3f;
    return d;
}

uint32_t V3D_FixedSpecular(const V3DFixedLight& l, const float* n, bool computed) {
    int rgb[3] = {0, 0, 0};
    if (computed) {
        const float h = n[0] * l.half[0] + n[1] * l.half[1] + n[2] * l.half[2];
        if (h > 0) {
            const float q = h + l.shine - h * l.shine;
            const float t = q > 0 ? h / q : 0.0f;
            const float k = t > 1 ? l.shineScale : t * l.shineScale;
            for (int i = 0; i < 3; ++i)
                rgb[i] = Limit(V3D_RoundEven(k * l.specular[i]));
        }
    }
    if (l.addOn)
        for (int i = 0; i < 3; ++i)
            rgb[i] = Limit(rgb[i] + l.add[i]);
    return Pack(255, rgb[0], rgb[1], rgb[2]);
}

namespace {
// The colour bytes of a lit vertex from its light term e (the sun and fill terms added): each channel
// ColourByte(e > 0 ? e x diffuse + self : self), red, green and blue packed as Pack does (alpha 0). Made once per
// part; on SSE2 the three channels are one vector.
class DiffuseColour {
public:
    explicit DiffuseColour(const V3DFixedLight& l)
#if defined(__SSE2__)
        : diffuse_(_mm_setr_ps(l.diffuse[2], l.diffuse[1], l.diffuse[0], 0)),
          self_(_mm_setr_ps(l.self[2], l.self[1], l.self[0], 0))
#else
        : light_(l)
#endif
    {
    }
    uint32_t operator()(float e) const {
#if defined(__SSE2__)
        const __m128 zero = _mm_setzero_ps();
        const __m128 term = _mm_set1_ps(e);
        // Where e is not above 0 (or not a number) the product is masked away: self alone.
        __m128 v = _mm_add_ps(_mm_and_ps(_mm_mul_ps(term, diffuse_), _mm_cmpgt_ps(term, zero)), self_);
        // ColourByte per lane: not a number gives 0 (the maximum takes its second operand), then 255 at most,
        // rounded to nearest even by adding and taking away 1.5 x 2^23.
        v = _mm_min_ps(_mm_max_ps(v, zero), _mm_set1_ps(255.0f));
        const __m128 magic = _mm_set1_ps(12582912.0f);
        const __m128i bytes = _mm_cvttps_epi32(_mm_sub_ps(_mm_add_ps(v, magic), magic));
        const __m128i words = _mm_packs_epi32(bytes, bytes);
        return uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(words, words)));
#else
        int rgb[3];
        for (int i = 0; i < 3; ++i)
            rgb[i] = ColourByte(e > 0 ? e * light_.diffuse[i] + light_.self[i] : light_.self[i]);
        return Pack(0, rgb[0], rgb[1], rgb[2]);
#endif
    }

private:
#if defined(__SSE2__)
    __m128 diffuse_, self_;  // blue, green, red, 0: the packed order from the lowest byte
#else
    const V3DFixedLight& light_;
#endif
};

// The diffuse colour of V3D_FixedLightVertex; inline so that the drawers' vertex loops keep the light in registers.
inline float LightDiffuse(const V3DFixedLight& l, const DiffuseColour& colour, const float* n, int baseAlpha,
                          uint32_t* diffuse) {
    const float d = V3D_WrappedSunTerm(n[0] * l.light[0] + n[1] * l.light[1] + n[2] * l.light[2]);
    float f = n[0] * l.fill[0] + n[1] * l.fill[1] + n[2] * l.fill[2];
    if (f < 0)
        f = 0;
    *diffuse = colour(d + f) | uint32_t(baseAlpha) << 24;
    return d;
}

// What a drawer's vertex loop reads, fixed for the part.
struct FillInputs {
    V3DFixedLight light;
    const float* world;
    float scrollU, scrollV;
    int baseAlpha;
    uint32_t fixedDiffuse;
    uint32_t flatSpecular;   // a vertex without a highlight: the add colour alone
    uint32_t fixedSpecular;  // the unlit, white and wire colours
    bool highlights;
    float phongRows[2][3];
};

template <Colours C, Coords K>
void FillVertices(const FillInputs& in, const V3DMESHPART* part, void* room) {
    using Out = std::conditional_t<kDeclOf<K> == 11, Vertex11, Vertex10>;
    auto* out = static_cast<Out*>(room);
    const V3DFixedLight& light = in.light;
    const DiffuseColour colour(light);
    for (int i = 0; i < part->vertexCount; ++i) {
        const V3DVERTEX& src = part->vertices[i];
        Out& v = out[i];
        memcpy(v.position, src.position, 12);
        if constexpr (C == LIT) {
            const float d = LightDiffuse(light, colour, src.normal, in.baseAlpha, &v.diffuse);
            v.specular = d > 0 && in.highlights ? V3D_FixedSpecular(light, src.normal, true) : in.flatSpecular;
        } else if constexpr (C == PHONG_LIT) {
            uint32_t rgb;
            const float d = LightDiffuse(light, colour, src.normal, 255, &rgb);
            const int alpha = d > 0 ? V3D_RoundEven(std::fmin(255.0f, d * 255.0f)) : 0;
            v.diffuse = (rgb & 0xFFFFFF) | uint32_t(Limit(alpha)) << 24;
            v.specular = in.flatSpecular;  // the add colour alone
        } else {
            v.diffuse = in.fixedDiffuse;
            v.specular = in.fixedSpecular;
        }
        if constexpr (K == COORDS_NONE) {
            v.u = v.v = 0;
        } else if constexpr (K == COORDS_ENV) {
            EyeReflection(in.world, src, &v.u, &v.v);
        } else {
            v.u = src.u + in.scrollU;
            v.v = src.v + in.scrollV;
        }
        if constexpr (K == COORDS_PLAIN_ENV) {
            EyeReflection(in.world, src, &v.u2, &v.v2);
        } else if constexpr (K == COORDS_PLAIN_PHONG) {
            const float* n = src.normal;
            const float* l = g_lightDirModel;
            const float nl = n[0] * l[0] + n[1] * l[1] + n[2] * l[2];
            const float r[3] = {2 * nl * n[0] - l[0], 2 * nl * n[1] - l[1], 2 * nl * n[2] - l[2]};
            const float(&p)[2][3] = in.phongRows;
            v.u2 = 0.4f * (p[0][0] * r[0] + p[0][1] * r[1] + p[0][2] * r[2]) + 0.5f;
            v.v2 = 0.4f * (p[1][0] * r[0] + p[1][1] * r[1] + p[1][2] * r[2]) + 0.5f;
        }
    }
}
}  // namespace

float V3D_FixedLightVertex(const V3DFixedLight& l, const float* n, int baseAlpha, uint32_t* diffuse,
                           uint32_t* specular) {
    const float d = LightDiffuse(l, DiffuseColour(l), n, baseAlpha, diffuse);
    if (specular)
        *specular = V3D_FixedSpecular(l, n, d > 0 && l.shine > 0);
    return d;
}

uint32_t V3D_EncodeUnitVector(const float* v) {
    int c[3];
    for (int i = 0; i < 3; ++i)
        c[i] = Limit(V3D_RoundEven(v[i] * 127.5f + 128.0f));
    return Pack(255, c[0], c[1], c[2]);
}

void V3D_FixedDrawPart(const V3DNODE* node, const V3DMESHPART* part, V3DVERTEXBUFFER* vb, bool faceGroups) {
    const uint16_t* lists[V3D_MAX_HIDDEN_RUNS];
    int32_t sizes[V3D_MAX_HIDDEN_RUNS];
    const int hidden = faceGroups ? V3D_CollectHiddenRuns(node, part, lists, sizes) : 0;
    if (hidden == 0 && part->indexBuffer) {
        V3D_DrawIndexed(vb, part->indexBuffer, 0, part->vertexCount, part->firstIndex, part->triangleCount);
        return;
    }
    // Hidden face groups (or a part without its own index buffer): the indices are copied, the hidden triangles
    // degenerated to vertex 0.
    const int triangles = part->triangleCount;
    if (!part->indices || triangles <= 0)
        return;
    V3DINDEXBUFFER* ib = V3D_RunIndexBuffer();
    auto* out = static_cast<uint16_t*>(V3D_LockIndexBuffer(ib, 3 * triangles));
    if (!out)
        return;
    memcpy(out, part->indices, sizeof(uint16_t) * 3 * size_t(triangles));
    if (hidden > 0) {
        static std::vector<uint8_t> mask;
        mask.assign(size_t(triangles), 1);
        for (int i = 0; i < hidden; ++i)
            V3D_MarkHiddenRuns(lists[i], sizes[i], triangles, mask.data());
        for (int t = 0; t < triangles; ++t)
            if (!mask[size_t(t)])
                out[3 * t] = out[3 * t + 1] = out[3 * t + 2] = 0;
    }
    V3D_UnlockIndexBufferCount(ib, 3 * triangles);
    V3D_DrawIndexed(vb, ib, 0, part->vertexCount, 0, triangles);
}

// ---- Base, alpha-test, envmap, gloss, phong, unlit, white and wire drawers -----------------------------------------

void V3D_DrawFixed(V3DFixedMember member, V3DNODE* node, V3DMESHPART* part, const float* world) {
    const V3DMATERIAL* m = V3D_PartMaterial(part);
    if (!part || !m || !part->vertices || part->vertexCount <= 0 || !world)
        return;
    const FixedRow& row = kRows[member];
    V3D_FixedPrepare(m, row.preset, world, member != V3D_FIXED_WIRE, member == V3D_FIXED_WHITE ? 0u : m->clampBits);
    V3DVERTEXBUFFER* vb = nullptr;
    void* room = V3D_LockSharedVertexBuffer(row.decl, &vb, part->vertexCount);
    if (!room)
        return;
    int baseAlpha = 255;
    if (member == V3D_FIXED_ALPHATEST && (m->flags & V3D_MAT_ALPHABLEND))
        baseAlpha = Limit(V3D_RoundEven(m->diffuse[3] * 255.0f));
    const V3DFixedLight light = V3D_FixedLightFor(m, true);
    FillInputs in{light, world, m->scrollU, m->scrollV, baseAlpha, Pack(255, 255, 255, 255), 0, 0, light.shine > 0, {}};
    if (row.colours == UNLIT_COLOURS || row.colours == WIRE_COLOURS)
        SelfIllumColour(m, &in.fixedDiffuse);
    // Per part rather than per vertex: the specular colour of a vertex without a highlight (the add colour alone).
    in.flatSpecular = V3D_FixedSpecular(light, nullptr, false);
    in.fixedSpecular = row.colours == UNLIT_COLOURS ? in.flatSpecular : Pack(255, 0, 0, 0);
    if (row.coords == COORDS_PLAIN_PHONG) {
        const V3DVECTOR3 from = {0, 0, 1};
        const V3DVECTOR3 to = {-g_eyeDirModel[0], -g_eyeDirModel[1], -g_eyeDirModel[2]};
        V3DMATRIX rotation;
        V3D_MatRotateVecToVec(&from, &to, &rotation);
        memcpy(in.phongRows[0], rotation.m, 12);
        memcpy(in.phongRows[1], rotation.m + 4, 12);
    }
    row.fill(in, part, room);
    V3D_UnlockVertexBufferCount(vb, part->vertexCount);
    V3D_SetTexture(row.textures >= 1 ? m->texture : nullptr, 0);
    if (row.textures >= 2)
        V3D_SetTexture(m->texture2, 1);
    if (member == V3D_FIXED_WIRE)
        V3D_DrawLines(vb, part->vertexCount);
    else
        V3D_FixedDrawPart(node, part, vb, member != V3D_FIXED_WHITE);
}

// ---- DOT3 drawers -------------------------------------------------------------------------------------------------

namespace {
// The normal map on stage 0, the colour texture on stage 1, and the part drawn from the vertices just written.
void DrawDot3Part(V3DNODE* node, V3DMESHPART* part, const V3DMATERIAL* m, V3DVERTEXBUFFER* vb) {
    V3D_UnlockVertexBufferCount(vb, part->vertexCount);
    V3D_SetTexture(m->texture2, 0);
    V3D_SetTexture(m->texture, 1);
    V3D_FixedDrawPart(node, part, vb, true);
}
}  // namespace

void V3D_DrawDot3Bump(V3DNODE* node, V3DMESHPART* part, const float* world) {
    const V3DMATERIAL* m = V3D_PartMaterial(part);
    if (!part || !m || !part->vertices || part->vertexCount <= 0 || !world)
        return;
    // Skinned parts move, so their frames are made again; static parts whose frames the buffer builder let go after
    // the upload make them once more from their vertices.
    if ((node && (node->flags & NODE_SKINNED)) || !part->tangents)
        V3D_ComputePartTangents(part);
    if (!part->tangents)
        return;
    V3D_FixedPrepare(m, V3D_FF_DOT3, world, true, m->clampBits);
    const V3DFixedLight light = V3D_FixedLightFor(m, true);
    const uint32_t specular = V3D_FixedSpecular(light, nullptr, false);
    float sun[3];
    V3D_GetSunColor(sun);
    int factor[3];
    for (int i = 0; i < 3; ++i)
        factor[i] = Limit(V3D_RoundEven(m->diffuse[i] * sun[i] + m->selfIllum[i] * 255.0f));
    V3D_SetTextureFactor(80, uint8_t(factor[0]), uint8_t(factor[1]), uint8_t(factor[2]));
    V3DVERTEXBUFFER* vb = nullptr;
    auto* out = static_cast<Vertex11*>(V3D_LockSharedVertexBuffer(11, &vb, part->vertexCount));
    if (!out)
        return;
    const float* l = g_lightDirModel;
    for (int i = 0; i < part->vertexCount; ++i) {
        const V3DVERTEX& src = part->vertices[i];
        const V3DTANGENTFRAME& f = part->tangents[i];
        float v[3] = {f.tangent[0] * l[0] + f.tangent[1] * l[1] + f.tangent[2] * l[2],
                      f.binormal[0] * l[0] + f.binormal[1] * l[1] + f.binormal[2] * l[2],
                      f.normal[0] * l[0] + f.normal[1] * l[1] + f.normal[2] * l[2]};
        const float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        if (length > 0)
            for (float& c : v)
                c /= length;
        memcpy(out[i].position, src.position, 12);
        out[i].diffuse = V3D_EncodeUnitVector(v);
        out[i].specular = specular;
        out[i].u = out[i].u2 = src.u + m->scrollU;
        out[i].v = out[i].v2 = src.v + m->scrollV;
    }
    DrawDot3Part(node, part, m, vb);
}

void V3D_DrawDotLight(V3DNODE* node, V3DMESHPART* part, const float* world, bool specularPath) {
    const V3DMATERIAL* m = V3D_PartMaterial(part);
    if (!part || !m || !part->vertices || part->vertexCount <= 0 || !world)
        return;
    float ld[3];
    memcpy(ld, g_lightDirModel, 12);
    if (node && (node->flags & NODE_SKINNED) && node->lightRefNode) {
        float sun[3];
        V3D_GetSunDirection(sun);
        const float* r = node->lightRefNode->inverseWorldMatrix.m;
        for (int i = 0; i < 3; ++i)
            ld[i] = r[i * 4] * sun[0] + r[i * 4 + 1] * sun[1] + r[i * 4 + 2] * sun[2];
        const float length = std::sqrt(ld[0] * ld[0] + ld[1] * ld[1] + ld[2] * ld[2]);
        if (length > 0)
            for (float& c : ld)
                c /= length;
    }
    V3D_FixedPrepare(m, specularPath ? V3D_FF_DOT3ADD : V3D_FF_DOTLIGHT, world, true, m->clampBits);
    int factor[3];
    for (int i = 0; i < 3; ++i)
        factor[i] = Limit(V3D_RoundEven((m->diffuse[i] * g_sunFactors[i] + m->selfIllum[i]) * 255.0f));
    const int alpha = Limit(V3D_RoundEven((m->selfIllum[0] + m->selfIllum[1] + m->selfIllum[2]) * 255.0f / 3.0f));
    V3D_SetTextureFactor(uint8_t(alpha), uint8_t(factor[0]), uint8_t(factor[1]), uint8_t(factor[2]));
    const uint32_t diffuse = V3D_EncodeUnitVector(specularPath ? g_halfVecModel : ld);
    V3DVERTEXBUFFER* vb = nullptr;
    auto* out = static_cast<Vertex11*>(V3D_LockSharedVertexBuffer(11, &vb, part->vertexCount));
    if (!out)
        return;
    V3DFixedLight light = V3D_FixedLightFor(m, true);
    for (int i = 0; i < part->vertexCount; ++i) {
        const V3DVERTEX& src = part->vertices[i];
        const float* n = src.normal;
        memcpy(out[i].position, src.position, 12);
        out[i].diffuse = diffuse;
        out[i].specular =
            V3D_FixedSpecular(light, n, light.shine > 0 && n[0] * ld[0] + n[1] * ld[1] + n[2] * ld[2] > 0);
        out[i].u = out[i].u2 = src.u + m->scrollU;
        out[i].v = out[i].v2 = src.v + m->scrollV;
    }
    DrawDot3Part(node, part, m, vb);
}
