// Sun shafts: the quarter-size bright copy, its Gaussian blur, the radial mask on the sun, the radial smear toward the
// sun and the scaled screen blend over the finished image.
#include <cmath>

#include "render/shaders/post/post.h"
#include "render/shaders/post/post_local.h"
#include "render/texture_manager.h"
#include "render/v3d_camera.h"
#include "render/v3d_format.h"
#include "render/v3d_texture.h"

using namespace postfx;

// Turns the bright parts of the scene copy into light streaks around the sun and blends them over
// the scene. The downsample fills g_postShaftA, the mask pass reads it and writes g_postShaftB,
// and the radial pass reads that and writes g_postShaftA again, which the composite finally uses.
// The Gaussian blur works on whatever textures its caller names. Intermediate passes draw into the
// back buffer before copying out, so the composite has to come after them to repaint the picture
// from g_postSceneCopy.
int32_t g_shaftOn = 1;

namespace {

V3DPSHADER* g_psBox = nullptr;
V3DPSHADER* g_psGauss = nullptr;
V3DPSHADER* g_psMask = nullptr;
V3DPSHADER* g_psRadial = nullptr;
V3DPSHADER* g_psScreenScaled = nullptr;
V3DPSHADER* g_psBoxCount = nullptr;
// ForgetPrograms does not cover this texture; ReleaseShaftTextures does.
V3DTEXTURE* g_shaftMask = nullptr;

// The sixteen box offsets in texels, two to a register.
constexpr float kBoxOffsets[16][2] = {{1.5f, -1.5f},  {1.5f, -0.5f},  {1.5f, 0.5f},  {1.5f, 1.5f},
                                      {0.5f, -1.5f},  {0.5f, -0.5f},  {0.5f, 0.5f},  {0.5f, 1.5f},
                                      {-0.5f, -1.5f}, {-0.5f, -0.5f}, {-0.5f, 0.5f}, {-0.5f, 1.5f},
                                      {-1.5f, -1.5f}, {-1.5f, -0.5f}, {-1.5f, 0.5f}, {-1.5f, 1.5f}};

// A one-input pass: stage 0 source (and stage 1 second when given), clamped; the quad of the destination's size drawn
// into the back buffer and copied into the destination.
void OneInputPass(V3DPSHADER* ps, const float* c, int registers, V3DTEXTURE* source, V3DTEXTURE* second,
                  V3DTEXTURE* destination) {
    // The textures are tested before the indices are locked, so a missing one cannot leave the
    // index buffer locked.
    if (!source || !destination || !LockQuadIndices())
        return;
    BeginPrograms(nullptr, ps, false);
    PixelConstants(c, registers);
    BindClamped(0, source);
    if (second)
        BindClamped(1, second);
    // Without a drawn quad the back buffer holds something else, so nothing is copied.
    if (Quad(kDecl1, destination->width, destination->height))
        CopyTo(destination);
    UnbindStages(0, second ? 2 : 1);
    EndPrograms(false);
}

void BoxPass(V3DPSHADER* ps, V3DTEXTURE* source, V3DTEXTURE* second, V3DTEXTURE* destination) {
    // The loop below reads the source's inverse size, before OneInputPass makes its own null
    // check.
    if (!source)
        return;
    float c[32];
    for (int i = 0; i < 16; ++i) {
        // With a 1024-wide source and a 256-wide destination, pixel 0 is centred on source
        // position 2.0. Offsets of -1.5 to 1.5 then land on 0.5, 1.5, 2.5 and 3.5, the centres of
        // texels 0 to 3.
        c[2 * i] = kBoxOffsets[i][0] * source->invWidth;
        c[2 * i + 1] = kBoxOffsets[i][1] * source->invHeight;
    }
    OneInputPass(ps, c, 8, source, second, destination);
}

struct SunCentre {
    float sx, sy, aspect, scale;
};

void FillMask(int corner, float* sets, const void* user) {
    const auto* s = static_cast<const SunCentre*>(user);
    // Moves the sun to the mask's centre (0.5, 0.5) and leaves the first set for the picture. On a
    // 320 x 180 target with scale 1 and the sun at 0.5, the right edge gets 0.5 x 1.778 + 0.5 =
    // 1.389, and clamping repeats the mask's border there.
    sets[2] = (sets[0] - s->sx) * s->aspect + 0.5f;
    sets[3] = (sets[1] - s->sy) * s->scale + 0.5f;
    (void)corner;
}

void FillRadial(int, float* sets, const void* user) {
    const auto* s = static_cast<const SunCentre*>(user);
    // Kept aside because the first round of the loop overwrites both values.
    const float bu = sets[0], bv = sets[1];
    for (int k = 0; k < 16; ++k) {
        // The factor is 1 for k = 0, 0.6875 for k = 4 and about 0.395 for k = 15, so the samples
        // move toward the sun in shrinking steps. Each set is linear in the base coordinates, so
        // interpolating from four corners is exact.
        const float f = 1.0f - 0.15625f * std::sqrt(float(k));
        sets[2 * k] = s->sx + f * (bu - s->sx);
        sets[2 * k + 1] = s->sy + f * (bv - s->sy);
    }
}

}  // namespace

void PostFX_SunScreenPosition(const V3DCAMERA* camera, const float sun[3], float* x, float* y) {
    *x = *y = -5.0f;
    // The outputs already hold -5, a place far off the screen, which also stands when the sun is
    // behind the camera.
    if (!camera || !sun)
        return;
    const float q[4] = {sun[0] * 100.0f, sun[1] * 100.0f, sun[2] * 100.0f, 1.0f};
    const float* m = camera->viewProj.m;
    const float cx = m[0] * q[0] + m[1] * q[1] + m[2] * q[2] + m[3];
    const float cy = m[4] * q[0] + m[5] * q[1] + m[6] * q[2] + m[7];
    const float cw = m[12] * q[0] + m[13] * q[1] + m[14] * q[2] + m[15];
    // A point with w of zero or less is not in front of the camera, and dividing by it would give
    // a mirrored or infinite position. The vertical axis flips: cy / cw = 1 gives y = 0, the top
    // edge.
    if (cw > 0.0f) {
        *x = cx / cw * 0.5f + 0.5f;
        *y = 0.5f - cy / cw * 0.5f;
    }
}

void PostFX_ShaftDownsample() {
    BoxPass(Pixel(g_psBox, "ps_box16", V3D_PS20), g_postSceneCopy, nullptr, g_postShaftA);
}

void PostFX_ShaftBlur(int horizontal, V3DTEXTURE* source, V3DTEXTURE* destination, float strength) {
    if (!source)
        return;
    // Floats 0 to 25 hold thirteen offset pairs, 26 and 27 stay zero, and 28 to 35 hold the
    // weights: 36 floats, nine registers.
    float c[36] = {};
    for (int k = 0; k < 13; ++k) {
        const float texels = float(k - 6);
        c[2 * k] = horizontal ? texels * source->invWidth : 0.0f;
        c[2 * k + 1] = horizontal ? 0.0f : texels * source->invHeight;
    }
    // The weights run from the outermost tap to the centre. Counting the first six twice gives a
    // sum of 0.998975, so the blur nearly keeps the brightness; the strength fills the last
    // component.
    const float weights[8] = {0.002216f, 0.008764f, 0.026995f, 0.064759f, 0.120985f, 0.176033f, 0.199471f, strength};
    for (int i = 0; i < 8; ++i)
        c[28 + i] = weights[i];
    OneInputPass(Pixel(g_psGauss, "ps_gauss13", V3D_PS20), c, 9, source, nullptr, destination);
}

void PostFX_ShaftMask(V3DTEXTURE* shadowMap, V3DCAMERA* camera, const float sunDirection[3], float scale,
                      VFDIR* archive) {
    if (!shadowMap || !g_postShaftA || !g_postShaftB)
        return;
    // Once the texture object exists the file is not read again until ReleaseShaftTextures clears
    // the pointer.
    if (!g_shaftMask && (g_shaftMask = V3D_NewTexture(V3D_GetFormatByCode(V3D_FMT_A8R8G8B8))) != nullptr)
        V3D_TexLoad_File(g_shaftMask, archive, "radialmask.tga", nullptr);
    if (!LockQuadIndices())
        return;
    SunCentre sun{};
    PostFX_SunScreenPosition(camera, sunDirection, &sun.sx, &sun.sy);
    sun.aspect = float(g_postShaftA->width) / float(g_postShaftA->height) * scale;
    sun.scale = scale;
    BeginPrograms(nullptr, Pixel(g_psMask, "ps_shaft_mask", V3D_PS20), false);
    BindClamped(0, g_postShaftA);
    BindClamped(1, g_shaftMask);
    if (Quad(kDecl2, g_postShaftB->width, g_postShaftB->height, FillMask, &sun))
        CopyTo(g_postShaftB);
    UnbindStages(0, 2);
    EndPrograms(false);
}

void PostFX_ShaftRadialBlur(V3DCAMERA* camera, const float sunDirection[3]) {
    if (!g_postShaftA || !g_postShaftB || !LockQuadIndices())
        return;
    // FillRadial uses only the sun position, so the aspect and scale stay zero.
    SunCentre sun{};
    PostFX_SunScreenPosition(camera, sunDirection, &sun.sx, &sun.sy);
    BeginPrograms(nullptr, Pixel(g_psRadial, "ps_shaft_radial", V3D_PS20), false);
    BindClamped(0, g_postShaftB);
    if (Quad(kDeclRadial, g_postShaftA->width, g_postShaftA->height, FillRadial, &sun))
        CopyTo(g_postShaftA);
    UnbindStages(0, 1);
    EndPrograms(false);
}

void PostFX_ShaftComposite(float strength) {
    if (!g_postSceneCopy || !g_postShaftA || !LockQuadIndices())
        return;
    BeginPrograms(nullptr, Pixel(g_psScreenScaled, "ps_screen_scaled", V3D_PS20), false);
    const float c[4] = {strength, strength, strength, 1.0f};
    PixelConstants(c, 1);
    BindClamped(0, g_postSceneCopy);
    BindClamped(1, g_postShaftA);
    // The result stays in the back buffer; there is no copy afterwards.
    Quad(kDecl2, g_postSceneCopy->width, g_postSceneCopy->height);
    UnbindStages(0, 2);
    EndPrograms(false);
}

void PostFX_ShaftOcclusionCount(V3DTEXTURE* source, V3DTEXTURE* second, V3DTEXTURE* destination) {
    BoxPass(Pixel(g_psBoxCount, "ps_box16_count", V3D_PS20), source, second, destination);
}

namespace postfx {

void ReleaseShaftTextures() {
    if (g_shaftMask)
        V3D_ReleaseTexture(g_shaftMask);
    g_shaftMask = nullptr;
}

}  // namespace postfx
