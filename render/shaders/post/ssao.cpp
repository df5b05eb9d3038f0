// Screen-space ambient occlusion: the depth copy, the "Original" and "New" occlusion programs, the separable blur and
// the composite over the scene copy.
#include <cmath>
#include <cstdint>

#include "math/v3d_numeric.h"
#include "render/shaders/post/post.h"
#include "render/shaders/post/post_local.h"
#include "render/texture_manager.h"
#include "render/v3d_camera.h"
#include "render/v3d_format.h"
#include "render/v3d_texture.h"

using namespace postfx;

// Darkens the scene where nearby geometry hides light, working from a depth texture. One of two
// occlusion passes draws into a target texture, both through DrawOcclusion; the blur then smooths
// that result in two directions, and the last pass combines an occlusion texture with
// g_postSceneCopy in the back buffer. The noise and rotation patterns are made on first use and
// kept until ReleaseOcclusionTextures. Each pass checks its inputs before LockQuadIndices, so that
// an early return does not leave the index buffer locked.
int32_t g_aoMode = 0;
// The two radii and two ranges reach only PostFX_SSAO2; PostFX_SSAO does not read them.
float g_aoRadius1 = 0.01f;
float g_aoRadius2 = 0.3f;
float g_aoRange1 = 1.0f;
float g_aoRange2 = 2.0f;
// Multiplies the blur's step in both directions; 1 means a step of one source texel.
float g_aoBlurWidth = 1.0f;

namespace {

V3DPSHADER* g_psDepthCopy = nullptr;
V3DVSHADER* g_vsPass = nullptr;
V3DPSHADER* g_psSsao = nullptr;
V3DPSHADER* g_psSsao2 = nullptr;
V3DPSHADER* g_psBlur = nullptr;
V3DPSHADER* g_psBlurMul = nullptr;
V3DPSHADER* g_psApply = nullptr;
V3DVSHADER* g_vsNormals = nullptr;
V3DPSHADER* g_psNormals = nullptr;
V3DTEXTURE* g_aoNoise = nullptr;
bool g_aoNoiseTried = false;  // a missing noise file is looked for once a run, not every frame
V3DTEXTURE* g_aoRotation = nullptr;

// The rotation pattern: texel k holds (sin a, cos a), a = R[k] x 11.25 degrees.
constexpr int kRotationSteps[16] = {4, 1, 3, 7, 8, 11, 15, 6, 10, 2, 14, 5, 0, 13, 12, 9};

// The 4 x 4 rotation texture in G16R16F (sine in red, cosine in green); null when the format, the texture or the
// lock is missing (tried again next call).
V3DTEXTURE* MakeRotation() {
    const V3DFORMAT* format = V3D_GetFormatByCode(112);
    V3DTEXTURE* t = format ? V3D_NewTexture(format) : nullptr;
    if (!t)
        return nullptr;
    void* bits = nullptr;
    int pitch = 0;
    // The calls run in this order because the texture needs its 4 x 4 storage before it can be
    // locked.
    if (!V3D_CreateTextureData(t, 4, 4, 1, 1) || !V3D_LockTexture(t, 0, 0, &bits, &pitch, nullptr) || !bits) {
        V3D_ReleaseTexture(t);
        return nullptr;
    }
    for (int k = 0; k < 16; ++k) {
        // The steps hold each number from 0 to 15 once, so the angles run from 0 to 168.75
        // degrees. Texel 0 has step 4, which is 45 degrees, and stores 0.7071 twice.
        const double a = kRotationSteps[k] * 11.25 * 3.14159265358979323846 / 180.0;
        // Rows are `pitch` bytes apart and a texel is two 16-bit halves. Texel 6 is in row 1,
        // column 2, so it starts four halves into that row.
        uint16_t* texel = reinterpret_cast<uint16_t*>(static_cast<uint8_t*>(bits) + (k / 4) * pitch) + 2 * (k % 4);
        V3D_FloatToHalf(float(std::sin(a)), texel);
        V3D_FloatToHalf(float(std::cos(a)), texel + 1);
    }
    V3D_UnlockTexture(t, 0, 0);
    return t;
}

// The occlusion programs' shared frame: stage 0 the depth source point-sampled, stage 1 the pattern, quad of the
// source's size with the view-space corners, drawn into the target.
void DrawOcclusion(V3DPSHADER* ps, const float* c, int registers, V3DTEXTURE* source, V3DTEXTURE* pattern,
                   V3DCAMERA* camera, V3DTEXTURE* target) {
    BeginPrograms(Vertex(g_vsPass, "vs_post_passthrough", V3D_VS30), ps, true);
    PixelConstants(c, registers);
    // Has to be made before the first SetFilter, or it would record the pass's own settings.
    const FilterSave filters;
    BindClamped(0, source);
    // Point sampling keeps depths from being averaged across an edge, which would give a depth
    // where no surface lies.
    SetFilter(0, 0);
    // Bound without clamping, since the pattern has to repeat across the screen.
    V3D_SetTexture(pattern, 1);
    SetFilter(1, 0);
    float corners[4][3];
    FarCornersView(camera, corners);
    if (V3DVERTEXBUFFER* vb = LockQuad(kDeclCorner, source->width, source->height, FillCorners, corners)) {
        // The target is set only once the quad is locked, so a failed lock leaves the current one
        // alone.
        V3D_SetRenderTarget(target);
        DrawQuad(vb);
        V3D_SetRenderTarget(nullptr);
    }
    UnbindStages(0, 2);
    filters.Restore(0, 2);
    EndPrograms(true);
}

}  // namespace

void PostFX_CopyDepth(V3DTEXTURE* depth, V3DTEXTURE* target) {
    if (!depth || !LockQuadIndices())
        return;
    BeginPrograms(nullptr, Pixel(g_psDepthCopy, "ps_ao_depthcopy", V3D_PS20), false);
    const FilterSave filters;
    for (int s = 0; s < 4; ++s) {
        BindClamped(s, depth);
        SetFilter(s, 0);
    }
    const float du = depth->invWidth, dv = depth->invHeight;
    // The four sets look at a 2 x 2 block: the texel itself, the one to its right, the one below
    // and the one diagonally below right.
    const Offsets4 o{{0, du, 0, du}, {0, 0, dv, dv}};
    // Without a target the quad takes the depth texture's own size.
    const int w = target ? target->width : depth->width, h = target ? target->height : depth->height;
    if (V3DVERTEXBUFFER* vb = LockQuad(kDecl4, w, h, FillOffsets4, &o)) {
        V3D_SetRenderTarget(target);
        DrawQuad(vb);
        V3D_SetRenderTarget(nullptr);
    }
    UnbindStages(0, 4);
    filters.Restore(0, 4);
    EndPrograms(false);
}

void PostFX_SSAO(V3DTEXTURE* depth, V3DTEXTURE* depthSource, V3DCAMERA* camera, V3DTEXTURE* target, VFDIR* archive,
                 const V3DFORMAT* noiseFormat) {
    if (!depth || !camera)
        return;
    if (!g_aoNoise && noiseFormat && !g_aoNoiseTried) {
        // Set before the load, so a failed load is not repeated. A call without a noise format
        // does not use up the attempt.
        g_aoNoiseTried = true;
        g_aoNoise = V3D_LoadTexture(noiseFormat, archive, "rnoise4x4.tga", nullptr);
    }
    V3DPSHADER* ps = Pixel(g_psSsao, "ps_ssao", V3D_PS30);
    if (!g_aoNoise || g_aoNoise->width <= 0 || !ps || !LockQuadIndices())
        return;
    // A separate source replaces `depth` for sampling and for the quad's size, yet `depth` must
    // still be given.
    V3DTEXTURE* source = depthSource ? depthSource : depth;
    // The middle two values say how often the pattern repeats: a source 1024 wide and a pattern 4
    // wide give 1024 x 0.25 = 256.
    const float c[4] = {camera->farDist / 100.0f, float(source->width) * g_aoNoise->invWidth,
                        float(source->height) * g_aoNoise->invHeight, 0.0f};
    DrawOcclusion(ps, c, 1, source, g_aoNoise, camera, target);
}

void PostFX_SSAO2(V3DTEXTURE* depth, V3DTEXTURE* depthSource, V3DCAMERA* camera, V3DTEXTURE* target) {
    if (!depth || !camera)
        return;
    if (!g_aoRotation)
        g_aoRotation = MakeRotation();
    // The program is kept like the others' (not made and destroyed every frame).
    V3DPSHADER* ps = Pixel(g_psSsao2, "ps_ssao2", V3D_PS30);
    if (!g_aoRotation || !ps || !LockQuadIndices())
        return;
    V3DTEXTURE* source = depthSource ? depthSource : depth;
    const float w = float(source->width), h = float(source->height);
    // The radii grow with the height, relative to 768 rows. At 1920 x 1080 the default 0.01
    // becomes 0.0140625 and 0.3 becomes 0.421875, the height ratio is 0.5625 and the ninth value
    // is 1 / 1080.
    const float c[12] = {camera->farDist / 100.0f,
                         w * g_aoRotation->invWidth,
                         h * g_aoRotation->invHeight,
                         h / w,
                         g_aoRadius1 * h / 768.0f,
                         g_aoRadius2 * h / 768.0f,
                         g_aoRange1,
                         g_aoRange2,
                         1.0f / (w < h ? w : h),
                         0.0f,
                         0.0f,
                         0.0f};
    DrawOcclusion(ps, c, 3, source, g_aoRotation, camera, target);
}

void PostFX_BlurAO(V3DTEXTURE* depth, V3DCAMERA* camera, V3DTEXTURE* aoTarget, V3DTEXTURE* sceneTarget,
                   V3DTEXTURE* depthSource) {
    if (!depth || !camera)
        return;
    V3DPSHADER* blur = Pixel(g_psBlur, "ps_ao_blur", V3D_PS30);
    V3DPSHADER* blurMul = Pixel(g_psBlurMul, "ps_ao_blur_mul", V3D_PS30);
    // Both programs are required, even when a separate depth source means the second one will not
    // be used.
    if (!blur || !blurMul || !LockQuadIndices())
        return;
    V3DTEXTURE* p = depthSource ? depthSource : depth;
    BeginPrograms(Vertex(g_vsPass, "vs_post_passthrough", V3D_VS30), blur, true);
    const FilterSave filters;
    BindClamped(0, p);
    SetFilter(0, 0);
    BindClamped(1, aoTarget);
    BindClamped(2, sceneTarget);
    float corners[4][3];
    FarCornersView(camera, corners);
    const float far = camera->farDist / 100.0f;
    // Only the third value is set here and only the fourth in the vertical pass, so the same
    // program steps along one axis at a time.
    const float horizontal[4] = {far, 0.0f, p->invWidth * g_aoBlurWidth, 0.0f};
    PixelConstants(horizontal, 1);
    V3DVERTEXBUFFER* vb = LockQuad(kDeclCorner, p->width, p->height, FillCorners, corners);
    if (vb) {
        DrawQuad(vb);
        // The vertical draw reads the horizontal result through stage 1, so it must be in the
        // texture before the second draw.
        CopyTo(aoTarget);
        // With a separate depth source the vertical draw keeps the plain blur program.
        if (!depthSource)
            V3D_SetPixelShader(blurMul);
        const float vertical[4] = {far, 0.0f, 0.0f, p->invHeight * g_aoBlurWidth};
        PixelConstants(vertical, 1);
        // This result stays in the back buffer; aoTarget still holds the horizontal pass.
        DrawQuad(vb);
    }
    UnbindStages(0, 3);
    // Only stage 0 had its filter changed.
    filters.Restore(0, 1);
    EndPrograms(true);
}

void PostFX_ApplyAO(V3DTEXTURE* aoTarget) {
    if (!g_postSceneCopy || !LockQuadIndices())
        return;
    BeginPrograms(nullptr, Pixel(g_psApply, "ps_ao_apply", V3D_PS20), false);
    const FilterSave filters;
    BindClamped(0, aoTarget);
    // The occlusion texture may differ in size from the scene copy, so it is filtered. The scene
    // copy is drawn at its own size, texel on pixel, and needs no filter.
    SetFilter(0, 1);
    BindClamped(1, g_postSceneCopy);
    SetFilter(1, 0);
    Quad(kDecl2, g_postSceneCopy->width, g_postSceneCopy->height);
    UnbindStages(0, 2);
    filters.Restore(0, 2);
    EndPrograms(false);
}

void PostFX_NormalsFromDepth(V3DTEXTURE* depth, V3DCAMERA* camera, V3DTEXTURE* copyTarget) {
    if (!depth || !camera || !LockQuadIndices())
        return;
    float corners[4][3];
    FarCornersView(camera, corners);
    // The ray's step one pixel right and one pixel up.
    const float du = depth->invWidth, dv = depth->invHeight;
    // The corners run top-left, top-right, bottom-right, bottom-left. If the top edge spans 8
    // units over 1024 pixels, rx is 8 / 1024 = 0.0078125; ry uses the left edge, bottom to top.
    const float rx = (corners[1][0] - corners[0][0]) * du, ry = (corners[0][1] - corners[3][1]) * dv;
    const float vc[8] = {rx, 0, 0, 0, 0, ry, 0, 0};
    // Four registers: texture steps of one and two pixels across, the same downward, then the
    // ray's step along x and along y.
    const float pc[16] = {du, 0, 2 * du, 0, 0, dv, 0, 2 * dv, rx, 0, 0, 0, 0, ry, 0, 0};
    BeginPrograms(Vertex(g_vsNormals, "vs_ao_normals", V3D_VS20), Pixel(g_psNormals, "ps_ao_normals", V3D_PS20), false);
    V3D_SetVertexShaderConstants(2, vc, 0);
    PixelConstants(pc, 4);
    const FilterSave filters;
    BindClamped(0, depth);
    SetFilter(0, 0);
    if (Quad(kDeclCorner, depth->width, depth->height, FillCorners, corners))
        CopyTo(copyTarget);
    UnbindStages(0, 1);
    filters.Restore(0, 1);
    EndPrograms(false);
}

namespace postfx {

void ReleaseOcclusionTextures() {
    if (g_aoNoise)
        V3D_ReleaseTexture(g_aoNoise);
    if (g_aoRotation)
        V3D_ReleaseTexture(g_aoRotation);
    g_aoNoise = g_aoRotation = nullptr;
    // Lets the noise file be looked for again after a release.
    g_aoNoiseTried = false;
}

}  // namespace postfx
