// Drawing of a heightfield fluid's surface: the solver's mesh streamed into the renderer's shared buffers and drawn
// with the refracting, sky-reflecting, sun-glinting water pair (vs_heightfield_fluid / ps_heightfield_fluid) over the
// screen copy.
#include <cstring>

#include "core/log.h"
#include "environment/v3d_sky.h"
#include "math/v3d_math.h"
#include "models/v3d_model.h"
#include "physics/engine/physics_scene.h"
#include "physics/fluids/fluid_solver.h"
#include "physics/fluids/heightfield_fluid.h"
#include "render/v3d_buffers.h"
#include "render/v3d_camera.h"
#include "render/v3d_capture.h"
#include "render/v3d_device.h"
#include "scene/v3d_scene.h"

namespace {

constexpr int kVertexDecl = 4;

// The renderer's vertex record of declaration 4.
struct FluidVertex {
    float position[3];
    float normal[3];
    float tex0[2];
    float tex1[3];
    float tex2[3];
};
// The shared vertex buffer is filled as an array of this record, so any padding or added field
// would shift every later vertex: 3 + 3 + 2 + 3 + 3 floats are 14, or 56 bytes.
static_assert(sizeof(FluidVertex) == 56);

// One set for all heightfield fluids, made at the first draw that needs it.
struct FluidDrawing {
    bool made = false;
    V3DVSHADER* vertex = nullptr;
    V3DPSHADER* pixel = nullptr;
    V3DINDEXBUFFER* indices = nullptr;
    bool oversizeLogged = false;
};
FluidDrawing g_draw;

// The shaders are tried once until the next release, while a missing index buffer is tried again
// at every draw. The result depends on the index buffer alone.
bool MakeDrawing() {
    if (!g_draw.made) {
        g_draw.made = true;
        g_draw.vertex = V3D_CreateVertexShader("vs_heightfield_fluid", V3D_VS20);
        g_draw.pixel = V3D_CreatePixelShader("ps_heightfield_fluid", V3D_PS20);
    }
    if (!g_draw.indices)
        g_draw.indices = V3D_CreateIndexBuffer(HeightfieldFluidSolver::kMaxIndices, 1, 1, 1, 0);
    return g_draw.indices != nullptr;
}

}  // namespace

void HeightfieldFluidReleaseDrawing() {
    V3D_DestroyVertexShader(g_draw.vertex);
    V3D_DestroyPixelShader(g_draw.pixel);
    V3D_DestroyIndexBuffer(g_draw.indices);
    // Clearing the whole record also resets made and oversizeLogged, so the next draw builds
    // everything again and a grid that is too large is logged afresh.
    g_draw = {};
}

void PhysicsHeightfieldFluidImpl::Render(const V3DCAMERA& camera) {
    if (!pagedIn_ || !solver_)
        return;
    const std::vector<nx::Vec3>& positions = solver_->GetPositions();
    const std::vector<nx::Vec3>& normals = solver_->GetNormals();
    const std::vector<uint32_t>& indices = solver_->GetIndices();
    if (positions.empty() || indices.empty())
        return;
    const int points = static_cast<int>(positions.size());
    const int indexCount = static_cast<int>(indices.size());
    // Checked before anything is locked, because the index buffer holds exactly kMaxIndices
    // entries and the copy below has no bound of its own. The log flag is shared, so one oversized
    // fluid silences the message for the others too.
    if (points > HeightfieldFluidSolver::kMaxPoints || indexCount > HeightfieldFluidSolver::kMaxIndices) {
        if (!g_draw.oversizeLogged)
            LogPrintf(1, "heightfield_fluid: a grid of %d points and %d indices is beyond the draw buffers\n", points,
                      indexCount);
        g_draw.oversizeLogged = true;
        return;
    }
    if (!MakeDrawing())
        return;
    V3DVERTEXBUFFER* vertexBuffer = nullptr;
    auto* vertices = static_cast<FluidVertex*>(V3D_LockSharedVertexBuffer(kVertexDecl, &vertexBuffer, points));
    if (!vertices)
        return;
    auto* indexData = static_cast<uint32_t*>(V3D_LockIndexBuffer(g_draw.indices, indexCount));
    if (!indexData) {
        V3D_UnlockVertexBuffer(vertexBuffer);
        return;
    }
    std::memcpy(indexData, indices.data(), indices.size() * sizeof(uint32_t));
    // The camera in the scene's metres: game centimetres less the scene's origin.
    double eye[3] = {camera.posD[0], camera.posD[1], camera.posD[2]};
    // With the camera at 1500 and the origin at 1000 game units, the eye is at 5 m in the scene.
    if (const double* origin = scene_ ? scene_->GetOrigin() : nullptr)
        for (int k = 0; k < 3; ++k)
            eye[k] = (eye[k] - origin[k]) * 0.01;
    for (int p = 0; p < points; ++p) {
        FluidVertex& v = vertices[p];
        // The subtraction runs in double and is narrowed only afterwards, so vertices near the
        // camera keep their precision far from the world's origin. A point at 7 m seen from 5 m
        // becomes 200 cm.
        v.position[0] = static_cast<float>((positions[p].x - eye[0]) * 100.0);
        v.position[1] = static_cast<float>((positions[p].y - eye[1]) * 100.0);
        v.position[2] = static_cast<float>((positions[p].z - eye[2]) * 100.0);
        v.normal[0] = normals[p].x;
        v.normal[1] = normals[p].y;
        v.normal[2] = normals[p].z;
        v.tex0[0] = v.tex0[1] = 0.0f;
        v.tex1[0] = v.tex1[1] = v.tex1[2] = 0.0f;
        v.tex2[0] = 0.0f;
        v.tex2[1] = 1.0f;
        v.tex2[2] = 0.0f;
    }

    V3D_FlushBatch();
    V3D_TexBlend_ModulateThreeTextures();
    // The world matrix is the identity: camera-relative centimetres go straight through the camera's view-projection.
    const V3DMATRIX& worldProj = camera.viewProj;
    const float* r = worldProj.m;
    // Clip space turned into texture space, built from the rows of the view-projection: x becomes
    // (x + w) / 2, y becomes (w - y) / 2 because texture rows run downwards, z becomes (z + w) /
    // 2, and w stays. After the divide by w, the upper left of the screen (-w, w) lands on (0, 0)
    // and the lower right (w, -w) on (1, 1).
    const float texProj[16] = {(r[0] + r[12]) / 2,
                               (r[1] + r[13]) / 2,
                               (r[2] + r[14]) / 2,
                               (r[3] + r[15]) / 2,
                               (r[12] - r[4]) / 2,
                               (r[13] - r[5]) / 2,
                               (r[14] - r[6]) / 2,
                               (r[15] - r[7]) / 2,
                               (r[8] + r[12]) / 2,
                               (r[9] + r[13]) / 2,
                               (r[10] + r[14]) / 2,
                               (r[11] + r[15]) / 2,
                               r[12],
                               r[13],
                               r[14],
                               r[15]};
    // Three rows of an identity: the vertices already lie along the world's axes, only shifted to
    // the camera.
    const float toWorld[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    // The arguments are the number of four-float registers, the data and the first register, so
    // these calls fill 0 to 3, 9 to 12 and 13 to 15. The numbers must agree with what the vertex
    // shader reads.
    V3D_SetVertexShaderConstants(4, worldProj.m, 0);
    V3D_SetVertexShaderConstants(4, texProj, 9);
    V3D_SetVertexShaderConstants(3, toWorld, 13);
    float sun[3];
    V3D_GetSunDirection(sun);
    const float scale[4] = {0.0659f, -0.03295f, 1.0f, 1.0f};
    const float sunDir[4] = {-sun[0], -sun[1], -sun[2], 0.0f};
    const float sunColour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    V3D_SetPixelShaderConstants(1, scale, 1);
    V3D_SetPixelShaderConstants(1, sunDir, 4);
    V3D_SetPixelShaderConstants(1, sunColour, 5);
    V3D_SetVertexShader(g_draw.vertex);
    V3D_SetPixelShader(g_draw.pixel);
    V3DSCENE* owner = scene_ ? scene_->GetOwner() : nullptr;
    // A scene without an owner or a sky leaves stage 2 empty, and the water is still drawn.
    V3DSKY* sky = owner ? V3D_GetSceneSky(owner) : nullptr;
    V3D_SetTexture(V3D_ScreenCopyTexture, 0);
    V3D_SetTexture(nullptr, 1);
    V3D_SetTexture(sky ? sky->cubeTexture : nullptr, 2);
    // Stage 0 clamps, stage 1 wraps V and W, stage 2 clamps.
    V3D_SetTextureAddressing(V3D_GetTextureAddressing() | 0x10003u);
    // Each edit reads the current word and changes only the bits in its mask, so the other
    // addressing bits keep their values.
    V3D_SetTextureAddressing(V3D_GetTextureAddressing() & ~0x20008u);
    V3D_SetTextureAddressing(V3D_GetTextureAddressing() | 0x40030u);
    V3D_DrawIndexed(vertexBuffer, g_draw.indices, 0, points, 0, indexCount / 3);

    V3D_FlushBatch();
    // Shaders and all three texture stages are unbound again so that later draws do not inherit
    // the water's set-up.
    V3D_SetVertexShader(nullptr);
    V3D_SetPixelShader(nullptr);
    for (int stage = 0; stage < 3; ++stage)
        V3D_SetTexture(nullptr, stage);
    V3D_SetTextureAddressing(V3D_GetTextureAddressing() & ~0x10002u);
    V3D_SetTextureAddressing(V3D_GetTextureAddressing() & ~0x40020u);
    V3D_TexBlend_Modulate();
}
