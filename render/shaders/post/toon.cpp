// The toon outline: the scene copy inked where the second copy's normals or depths change toward the right or lower
// neighbour.
#include "render/shaders/post/post.h"
#include "render/shaders/post/post_local.h"
#include "render/v3d_texture.h"

using namespace postfx;

namespace {

V3DPSHADER* g_psToon = nullptr;

}  // namespace

void PostFX_Toon() {
    if (!g_postSceneCopy || !g_postSceneCopy2)
        return;
    V3DPSHADER* ps = Pixel(g_psToon, "ps_toon_edge", V3D_PS20);
    if (!LockQuadIndices())
        return;
    BeginPrograms(nullptr, ps, false);
    BindClamped(0, g_postSceneCopy);
    BindClamped(1, g_postSceneCopy2);
    SetFilter(0, 0);
    SetFilter(1, 0);
    // The pixel, its neighbour 1.5 texels to the right and 1.5 texels down (set 3 unread).
    const float du = 1.5f * g_postSceneCopy->invWidth, dv = 1.5f * g_postSceneCopy->invHeight;
    const Offsets4 o{{0, du, 0, 0}, {0, 0, dv, 0}};
    Quad(kDecl4, g_postSceneCopy->width, g_postSceneCopy->height, FillOffsets4, &o);
    UnbindStages(0, 2);
    EndPrograms(false);
}
