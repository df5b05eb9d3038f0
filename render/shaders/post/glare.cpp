// Glare: the bright pass into the half-size glare image, its growing four-tap blur and the screen blend over the
// scene copy.
#include "render/shaders/post/post.h"
#include "render/shaders/post/post_local.h"
#include "render/v3d_texture.h"

using namespace postfx;

namespace {

// Each pass draws a quad into the back buffer and copies it into g_postGlare, which carries the
// image from the bright pass through the blur to the composite. The glare-sized quads overwrite
// part of the back buffer, so g_postSceneCopy must hold the scene beforehand; the composite then
// redraws the full screen from it.
V3DPSHADER* g_psBright = nullptr;
V3DPSHADER* g_psGlareBlur = nullptr;
V3DPSHADER* g_psScreen = nullptr;

}  // namespace

void PostFX_GlareBrightPass(float threshold) {
    if (!g_postSceneCopy || !g_postGlare || !LockQuadIndices())
        return;
    BeginPrograms(nullptr, Pixel(g_psBright, "ps_glare_bright", V3D_PS11), false);
    const float c[8] = {0.25f, 0.25f, 0.25f, 0.0f, threshold, threshold, threshold, 1.0f};
    PixelConstants(c, 2);
    // Pixel shader 1.1 ties each stage to its own coordinate set, so four taps need the same
    // texture on four stages; the 2.0 blur gets by with one.
    for (int s = 0; s < 4; ++s)
        BindClamped(s, g_postSceneCopy);
    // Each tap half a texel off averages a 2 x 2 block: the four average 4 x 4 texels.
    const float dx = 0.5f / float(g_postSceneCopy->width), dy = 0.5f / float(g_postSceneCopy->height);
    const Offsets4 o{{-dx, dx, -dx, dx}, {-dy, -dy, dy, dy}};
    if (Quad(kDecl4, g_postGlare->width, g_postGlare->height, FillOffsets4, &o))
        CopyTo(g_postGlare);
    UnbindStages(0, 4);
    EndPrograms(false);
}

void PostFX_GlareBlur() {
    if (!g_postGlare || !LockQuadIndices())
        return;
    BeginPrograms(nullptr, Pixel(g_psGlareBlur, "ps_blur4", V3D_PS20), false);
    const float c[4] = {0.31f, 0.31f, 0.31f, 0.0f};
    PixelConstants(c, 1);
    BindClamped(0, g_postGlare);
    for (int i = 0; i < 5; ++i) {
        // The taps move out from 0.5 to 2.5 texels in steps of 0.5, and each round blurs the
        // result of the one before.
        const float k = 0.5f * float(i + 1);
        const float du = k * g_postGlare->invWidth, dv = k * g_postGlare->invHeight;
        const Offsets4 o{{-du, du, -du, du}, {-dv, -dv, dv, dv}};
        // After a failed lock the glare image keeps the last completed round.
        if (!Quad(kDecl4, g_postGlare->width, g_postGlare->height, FillOffsets4, &o))
            break;
        CopyTo(g_postGlare);
    }
    UnbindStages(0, 1);
    EndPrograms(false);
}

void PostFX_GlareComposite(int stencilWritten) {
    if (!g_postSceneCopy || !g_postGlare || !LockQuadIndices())
        return;
    BeginPrograms(nullptr, Pixel(g_psScreen, "ps_screen", V3D_PS20), false);
    const float c[4] = {1, 0, 0, 0};
    PixelConstants(c, 1);
    BindClamped(0, g_postSceneCopy);
    BindClamped(1, g_postGlare);
    if (V3DVERTEXBUFFER* vb = LockQuad(kDecl2, g_postSceneCopy->width, g_postSceneCopy->height))
        DrawMaskedByStencil(vb, stencilWritten);
    UnbindStages(0, 2);
    EndPrograms(false);
}
