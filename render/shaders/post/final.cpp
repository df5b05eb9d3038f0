// The last passes of the world chain: the colour-table fade and the final composite (glare, fog, sepia and the colour
// matrix; with the canopy map; with the cascaded shadows resolved on screen).
#include <cstring>

#include "render/shaders/post/colour_adjust.h"
#include "render/shaders/post/post.h"
#include "render/shaders/post/post_local.h"
#include "render/shaders/v3d_shader.h"
#include "render/v3d_camera.h"
#include "render/v3d_texture.h"

using namespace postfx;

namespace {

V3DVSHADER* g_vsLut = nullptr;
V3DPSHADER* g_psLut = nullptr;
V3DPSHADER* g_psLutFade = nullptr;

// Each final variant keeps its own slots.
struct FinalSlots {
    V3DPSHADER* screen = nullptr;
    V3DPSHADER* grade = nullptr;
    V3DPSHADER* fog = nullptr;
};
FinalSlots g_final, g_finalMapped;
V3DPSHADER* g_psShadowed = nullptr;
// The shadowed composite's canopy map when the frame drew none: one white texel, no canopy shadow.
V3DTEXTURE* g_noCanopyShadow = nullptr;

V3DTEXTURE* CanopyMapOrNone(const PostFxFrame* frame) {
    if (frame->canopyMap)
        return frame->canopyMap;
    if (!g_noCanopyShadow)
        g_noCanopyShadow = V3D_NewWhiteTexel();
    return g_noCanopyShadow;
}

// c0 = (1, 0, 0, 0), c1 sepia, c2-c4 the colour matrix rows, c5-c7 the sepia rows, c8 fog, c9 fog colour.
void ColourConstants(float c[40]) {
    const V3DCOLOURSTATE& s = g_colourState;
    const float c0[4] = {1, 0, 0, 0};
    std::memcpy(c, c0, 16);
    std::memcpy(c + 4, s.sepiaParams, 16);
    std::memcpy(c + 8, s.colourMatrix, 48);
    std::memcpy(c + 20, s.sepiaMatrix, 48);
    std::memcpy(c + 32, s.fogParams, 16);
    std::memcpy(c + 36, s.fogColour, 16);
}

// The composite's quad over the scene copy with the corners in world orientation; the noglow pixels keep the plain
// scene copy.
void DrawComposite(V3DCAMERA* camera) {
    float corners[4][3];
    FarCornersWorld(camera, corners);
    if (V3DVERTEXBUFFER* vb =
            LockQuad(kDeclCorner, g_postSceneCopy->width, g_postSceneCopy->height, FillCorners, corners))
        DrawMaskedByStencil(vb, V3D_StencilWritten());
}

void FinalVariant(const PostFxFrame* frame, V3DCAMERA* camera, FinalSlots& slots, bool mapped) {
    if (!g_postSceneCopy || !camera || !LockQuadIndices())
        return;
    Pixel(slots.screen, "ps_screen", V3D_PS20);
    Pixel(slots.grade, "ps_screen_grade", V3D_PS20);
    Pixel(slots.fog, mapped ? "ps_final_fog_map" : "ps_final_fog", V3D_PS20);
    V3DTEXTURE* depth = frame ? frame->sceneDepth : nullptr;
    const bool fog = slots.fog && g_colourState.fogParams[1] != 0.0f && depth;
    BeginPrograms(nullptr, fog ? slots.fog : slots.grade ? slots.grade : slots.screen, false);
    float c[40];
    ColourConstants(c);
    PixelConstants(c, 10);
    BindClamped(0, g_postSceneCopy);
    BindClamped(1, g_postGlare);
    BindClamped(2, fog ? depth : nullptr);
    if (mapped)
        BindClamped(3, frame ? frame->canopyMap : nullptr);
    DrawComposite(camera);
    UnbindStages(0, mapped ? 4 : 3);
    EndPrograms(false);
}

}  // namespace

int PostFX_ColourTable(V3DTEXTURE* previous, V3DCAMERA* camera, V3DTEXTURE* current, float t) {
    if ((!previous && !current) || !camera || !g_postSceneCopy)
        return 0;
    V3DVSHADER* vs = Vertex(g_vsLut, "vs_post_passthrough", V3D_VS30);
    V3DPSHADER* lut = Pixel(g_psLut, "ps_lut", V3D_PS20);
    V3DPSHADER* fade = Pixel(g_psLutFade, "ps_lut_fade", V3D_PS20);
    if (!vs || !lut || !fade)
        return 0;
    // Which tables and which program: a fade while 0 < t < 1, the one table at the ends.
    V3DPSHADER* program = lut;
    V3DTEXTURE* stage1 = nullptr;
    V3DTEXTURE* stage2 = nullptr;
    float c[4] = {0, 0, 0, 0};
    const bool fading = t > 0.0f && t < 1.0f;
    if (!previous) {
        if (t <= 0.0f)
            return 0;
        stage1 = current;
        if (fading)
            program = fade, stage2 = current, c[0] = 1.0f - t, c[1] = 1.0f;
    } else if (!current) {
        if (t >= 1.0f)
            return 0;
        stage1 = previous;
        if (fading)
            program = fade, stage2 = previous, c[0] = t, c[1] = 1.0f;
    } else if (fading) {
        program = fade, stage1 = previous, stage2 = current, c[0] = t;
    } else {
        stage1 = t <= 0.0f ? previous : current;
    }
    if (!LockQuadIndices())
        return 0;
    BeginPrograms(vs, program, false);
    PixelConstants(c, 1);
    const FilterSave filters;
    BindClamped(0, g_postSceneCopy);
    BindClamped(1, stage1);
    BindClamped(2, stage2);
    SetFilter(0, 0);
    SetFilter(1, 1);
    SetFilter(2, 1);
    float corners[4][3];
    FarCornersWorld(camera, corners);
    Quad(kDeclCorner, g_postSceneCopy->width, g_postSceneCopy->height, FillCorners, corners);
    UnbindStages(0, 3);
    filters.Restore(0, 3);
    EndPrograms(true);
    return 1;
}

void PostFX_Final(const PostFxFrame* frame, V3DCAMERA* camera) {
    FinalVariant(frame, camera, g_final, false);
}

void PostFX_FinalMapped(const PostFxFrame* frame, V3DCAMERA* camera) {
    FinalVariant(frame, camera, g_finalMapped, true);
}

void PostFX_FinalShadowed(const PostFxFrame* frame, V3DCAMERA* camera) {
    if (!g_postSceneCopy || !camera || !frame || !LockQuadIndices())
        return;
    BeginPrograms(nullptr, Pixel(g_psShadowed, "ps_final_shadowed", V3D_PS30), false);
    float c[28 * 4] = {};
    ColourConstants(c);
    std::memcpy(c + 40, frame->shadowSplits, 16);
    V3DTEXTURE* map = frame->shadowMap;
    const float c11[4] = {map ? map->invWidth : 0.0f, map ? map->invHeight : 0.0f, frame->shadowStrength, 0.4f};
    std::memcpy(c + 44, c11, 16);
    // Each cascade's matrix takes eye-relative positions: M x T(eye - cascade), the difference in doubles.
    for (int i = 0; i < 4 && frame->cascadeMatrix; ++i) {
        const float* m = frame->cascadeMatrix + 16 * i;
        float* out = c + 48 + 16 * i;
        double t[3];
        for (int a = 0; a < 3; ++a)
            t[a] = camera->posD[a] - frame->cascadePos[i][a];
        for (int row = 0; row < 4; ++row) {
            const float* r = m + 4 * row;
            out[4 * row] = r[0], out[4 * row + 1] = r[1], out[4 * row + 2] = r[2];
            out[4 * row + 3] = float(double(r[0]) * t[0] + double(r[1]) * t[1] + double(r[2]) * t[2] + double(r[3]));
        }
    }
    PixelConstants(c, 28);
    BindClamped(0, g_postSceneCopy);
    BindClamped(1, g_postGlare);
    BindClamped(2, frame->sceneDepth);
    BindClamped(3, CanopyMapOrNone(frame));
    BindClamped(4, map);
    SetFilter(4, 0);
    DrawComposite(camera);
    UnbindStages(0, 5);
    EndPrograms(false);
}

void postfx::ReleaseFinalTextures() {
    if (g_noCanopyShadow)
        V3D_ReleaseTexture(g_noCanopyShadow);
    g_noCanopyShadow = nullptr;
}
