// Start-up registration of the view services in the tables that lower layers call through: the renderer's clipper
// (camera-facing quads partly outside the view) and the view entries of the maths draw hooks.
#include "math/draw_hooks.h"
#include "render/v3d_2d.h"
#include "scene/visibility/v3d_clip.h"
#include "scene/visibility/v3d_view.h"

namespace {

// The renderer's quad: pos, uv and rgba of four records, clipped against the six clip-space planes.
int ClipQuad(const V3DCLIPVERTEX* in, V3DCLIPVERTEX* out, int max) {
    if (!in || !out)
        return 0;
    V3D_ResetClipState();
    V3DCLIPSTATE& s = V3D_ClipState;
    for (int i = 0; i < 4; ++i) {
        // The clipper never writes a caller's record.
        s.pos.listB[i] = const_cast<float*>(in[i].pos);
        s.uv.listB[i] = const_cast<float*>(in[i].uv);
        s.rgba.listB[i] = const_cast<float*>(in[i].rgba);
    }
    const int n = V3D_ClipQuadToFrustumPosUvRgba();
    if (n > max)
        return 0;
    for (int i = 0; i < n; ++i) {
        for (int k = 0; k < 4; ++k)
            out[i].pos[k] = s.pos.in[i][k];
        out[i].uv[0] = s.uv.in[i][0];
        out[i].uv[1] = s.uv.in[i][1];
        for (int k = 0; k < 4; ++k)
            out[i].rgba[k] = s.rgba.in[i][k];
    }
    return n;
}

int PickRay(float* origin, float* direction, V3DCAMERA* camera, int x, int y) {
    return V3D_GetPickRay(origin, direction, camera, x, y);
}

float FarDistance(const V3DCAMERA* camera) {
    return camera ? camera->farDist : 0.0f;
}

int ProjectSprite(const float* point, float* maxCorner, float* minCorner, V3DCAMERA* camera, float size) {
    return V3D_ProjectSphere(camera, point, size, maxCorner, minCorner);
}

}  // namespace

void V3D_RegisterViewServices() {
    V3DRENDERCLIPHOOKS clip{};
    clip.ClipQuad = ClipQuad;
    V3D_SetRenderClipHooks(&clip);
    V3DMATHDRAWHOOKS hooks = V3D_GetMathDrawHooks();
    hooks.GetPickRay = PickRay;
    hooks.GetFarDistance = FarDistance;
    hooks.ProjectSprite = ProjectSprite;
    V3D_SetMathDrawHooks(&hooks);
}
