// Depth of field: the growing blur of the work image and the mix of sharp and blurred by the distance from the focus.
#include "render/shaders/post/post.h"
#include "render/shaders/post/post_local.h"
#include "render/v3d_texture.h"

using namespace postfx;

// Blurs g_postWork in place, then mixes it with the sharp g_postSceneCopy according to depth. The
// caller must put the scene in both images first, call the blur before the mix, and copy the
// screen afterwards for later passes. The settings below are read anew at each draw.
int32_t g_dofOn = 0;
float g_dofFocusDistance = 30.0f;
float g_dofFullFocusRange = 20.0f;
float g_dofNoFocusRange = 80.0f;
float g_dofMaxCoc = 0.3f;

namespace {

V3DPSHADER* g_psBlur = nullptr;
V3DVSHADER* g_vsDof = nullptr;
V3DPSHADER* g_psDof = nullptr;

}  // namespace

void PostFX_DofBlur() {
    if (!g_postWork || !LockQuadIndices())
        return;
    BeginPrograms(nullptr, Pixel(g_psBlur, "ps_blur4", V3D_PS20), false);
    // Four samples of weight 0.25 sum to 1, so brightness is kept.
    const float c[4] = {0.25f, 0.25f, 0.25f, 0.0f};
    PixelConstants(c, 1);
    BindClamped(0, g_postWork);
    for (int i = 0; i < 4; ++i) {
        // The samples sit at the corners of a square reaching 0.5, 1, 1.5 and then 2 texels from
        // the centre.
        const float k = 0.5f * float(i + 1);
        const float du = k * g_postWork->invWidth, dv = k * g_postWork->invHeight;
        const Offsets4 o{{-du, du, -du, du}, {-dv, -dv, dv, dv}};
        if (!Quad(kDecl4, g_postWork->width, g_postWork->height, FillOffsets4, &o))
            break;
        // Each round must read the previous result, so it is copied back; a failed quad ends the
        // loop with the last good image kept.
        CopyTo(g_postWork);
    }
    UnbindStages(0, 1);
    EndPrograms(false);
}

void PostFX_DepthOfField(V3DTEXTURE* depth, V3DCAMERA* camera) {
    if (!depth || !g_postWork || !camera)
        return;
    // Programs and indices are checked before any render state changes.
    V3DVSHADER* vs = Vertex(g_vsDof, "vs_dof", V3D_VS20);
    V3DPSHADER* ps = Pixel(g_psDof, "ps_dof", V3D_PS20);
    if (!vs || !ps || !LockQuadIndices())
        return;
    BeginPrograms(vs, ps, true);
    const float c[4] = {g_dofFocusDistance, g_dofFullFocusRange, g_dofNoFocusRange, g_dofMaxCoc};
    PixelConstants(c, 1);
    BindClamped(0, depth);
    BindClamped(1, g_postWork);
    BindClamped(2, g_postSceneCopy);
    SetFilter(0, 0);
    SetFilter(1, 1);
    SetFilter(2, 1);
    float corners[4][3];
    FarCornersView(camera, corners);
    Quad(kDeclCorner, depth->width, depth->height, FillCorners, corners);
    UnbindStages(0, 3);
    EndPrograms(true);
}
