// The cascaded shadow pass: four orthographic cascades in the quadrants of one shadow map, refreshed on a staggered
// schedule, fitted around slices of the view frustum and handed to the shadow receivers every frame.
#include <algorithm>
#include <cmath>

#include "render/shaders/v3d_shader.h"
#include "render/v3d_2d.h"
#include "render/v3d_camera.h"
#include "render/v3d_device.h"
#include "scene/frame_local.h"
#include "scene/shadow_cascades.h"
#include "scene/v3d_scene_system.h"
#include "scene/visibility/v3d_occlusion.h"
#include "scene/visibility/v3d_view.h"

using namespace framedetail;

namespace {

// Fits up to four light cameras around slices of the view frustum and draws the shadow casters
// through them into one map. Each call of RenderShadowPass places the light along the clamped sun
// direction and reads the schedule row for the current step. For each cascade in that row it then
// fits a box, builds the texture matrix and draws. The step, quality mode and tuning values
// persist in one file-wide state that the setters change between passes. Cascades left out of a
// row keep their earlier matrix, which still matches the texels in their quadrant.
constexpr uint32_t kCmpAlways = 8;
constexpr float kShadowStrength = 0.6f;
constexpr double kLightDistance = 26331.509765625;
constexpr float kSplitNear = 10.0f, kSplitBlend = 0.5f;
constexpr float kSplitFarHq = 10000.0f, kSplitFar = 20000.0f;

// The schedule: count, then the cascades drawn; row = step + 2. Steps below 0 clear the whole map first.
constexpr int kSchedule[6][5] = {
    {4, 0, 1, 2, 3},  // -2: one full refresh
    {4, 0, 1, 2, 3},  // -1: every frame
    {2, 0, 1, 0, 0},  // 0
    {2, 0, 2, 0, 0},  // 1
    {2, 0, 1, 0, 0},  // 2
    {2, 0, 3, 0, 0},  // 3
};

struct ShadowState {
    int step = -2;
    // Matches neither mode, so the first pass sets the split distances.
    int lastHq = -1;
    float minimumSunHeight = 0.4226182699203491f;  // sin 25 degrees
    float biasFactor = 0.35f;
    int last[kCascades] = {};
    int lastCount = 0;
} state;

// x', y', z' of a camera-relative point through the view-projection matrix.
void Project(const V3DMATRIX& m, const float* p, float* out) {
    float v[4];
    for (int r = 0; r < 4; ++r)
        v[r] = m.m[4 * r] * p[0] + m.m[4 * r + 1] * p[1] + m.m[4 * r + 2] * p[2] + m.m[4 * r + 3];
    // A zero w is replaced by 1, which avoids a division by zero and leaves x, y and z undivided.
    const float w = v[3] != 0.0f ? v[3] : 1.0f;
    for (int i = 0; i < 3; ++i)
        out[i] = v[i] / w;
}

void PlaceCascadeCamera(V3DCAMERA* c, const double* light, const float* d) {
    V3D_SetCameraPositionD(c, light[0], light[1], light[2]);
    V3D_SetCameraDirection(c, -d[0], -d[1], -d[2]);
    V3D_UpdateCamera(c);
}

// T x P x V for cascade c: T maps clip space into the cascade's quadrant of the map.
void TextureMatrix(int c, const V3DCAMERA* camera, V3DMATRIX* out) {
    // Each row holds one output equation, so the offsets in m[3] and m[7] are multiplied by w. For
    // cascade 1, clip x of -1 gives -0.25 + 0.75 = 0.5 and +1 gives 1.0, the right half of the
    // map. The y scale is negative because clip space points up and texture space down.
    V3DMATRIX t = V3D_IdentityMatrix;
    t.m[0] = 0.25f;
    t.m[3] = (c & 1) ? 0.75f : 0.25f;
    t.m[5] = -0.25f;
    t.m[7] = (c & 2) ? 0.75f : 0.25f;
    V3DMATRIX pv;
    V3D_MatMultiply(&camera->proj, &camera->view, &pv);
    V3D_MatMultiply(&t, &pv, out);
}

void FillQuadrant(int c, int half) {
    V3D_FillRect((c & 1) ? half : 0, (c & 2) ? half : 0, half, half, 255, 255, 255, 255);
}

}  // namespace

void V3D_SetShadowScheduleStep(int step) {
    // Any step outside the table becomes 0, because step + 2 indexes kSchedule without a further
    // check.
    state.step = step >= -2 && step <= 3 ? step : 0;
}
int V3D_GetShadowScheduleStep() {
    return state.step;
}
void V3D_SetShadowMinimumSunHeight(float tenthsOfDegree) {
    // Stored as a sine so that it compares directly with the z of the sun vector: 250 means 25
    // degrees and gives 0.4226.
    state.minimumSunHeight = float(std::sin(double(tenthsOfDegree) / 10.0 * 3.14159265358979323846 / 180.0));
}
float V3D_ShadowCascade0Bias = 0.0f;

void V3D_SetShadowBiasFactor(float factor) {
    state.biasFactor = factor;
}
float V3D_GetShadowBiasFactor() {
    return state.biasFactor;
}
int V3D_GetLastShadowCascades(int* out) {
    // A null array just asks for the count; otherwise it needs room for up to four entries.
    for (int i = 0; out && i < state.lastCount; ++i)
        out[i] = state.last[i];
    return state.lastCount;
}

void framedetail::RenderShadowPass(V3DSCENE* scene, V3DCAMERA* camera, int outdoorsVisible) {
    V3DSCENEOWNERS& owners = V3D_SceneOwners();
    scene->pass = 0;
    const int hq = (V3D_GetPixelShaderVersion() & 0xFFFF) >= 0x300 && (scene->switches & kSwitchDepthPass) ? 1 : 0;
    // A change of mode moves the split distances, so every quadrant has to be redrawn at once.
    // Step -1 is kept because it already redraws all four.
    if (hq != state.lastHq) {
        state.lastHq = hq;
        V3D_SetShadowSplits(hq ? kSplitFarHq : kSplitFar, kSplitNear, kSplitBlend);
        if (state.step != -1)
            state.step = -2;
    }
    V3D_ShadowCascade0Bias = 0.0f;
    const float* sun = Shared().sunDirection;
    // The clamp comes before the normalisation, so a level sun (1, 0, 0) becomes (1, 0, 0.4226)
    // and ends with z = 0.4226 / 1.0856, about 0.389.
    float d[3] = {sun[0], sun[1], std::max(sun[2], state.minimumSunHeight)};
    const float length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    if (length != 0.0f)
        for (float& v : d)
            v /= length;
    V3D_SetShadowScale(kShadowStrength);
    double cameraPos[3];
    CameraPosition(camera, cameraPos);
    const double light[3] = {cameraPos[0] + d[0] * kLightDistance, cameraPos[1] + d[1] * kLightDistance,
                             cameraPos[2] + d[2] * kLightDistance};
    V3DCAMERA* first = V3D_GetShadowCamera(0);
    // Returning here leaves the step and the render target untouched, so the refresh that was due
    // stays due.
    if (!first)
        return;
    // With a box from -1 to 1, projected x and y come out in light-space units and can serve
    // directly as the edges of the fitted boxes below.
    V3D_SetCameraProjection(first, -1.0f, 1.0f, -1.0f, 1.0f, 1.0f, 0.0f);
    PlaceCascadeCamera(first, light, d);
    // Slice corners are relative to the viewing camera; adding this offset makes them relative to
    // the light. The subtraction is done in double so that large world positions don't cost
    // precision.
    const float offs[3] = {float(cameraPos[0] - light[0]), float(cameraPos[1] - light[1]),
                           float(cameraPos[2] - light[2])};
    // Copied by value, because the loop gives cascade 0's camera a new projection while later
    // cascades still need this matrix.
    const V3DMATRIX m = first->viewProj;

    V3D_SetRenderTarget(V3D_GetShadowMap());
    V3D_SetDepthSurface(V3D_GetShadowDepthSurface());
    V3D_SetClearColor(1.0f, 1.0f, 1.0f, 1.0f);
    WireframeSuspend wireframe;
    float splits[kCascades + 1] = {kSplitNear};
    V3D_GetShadowSplits(splits + 1);
    float slots[2][4][3];
    float corners[12];
    V3D_GetFrustumSlice(camera, splits[0], corners);
    for (int k = 0; k < 4; ++k)
        for (int i = 0; i < 3; ++i)
            slots[0][k][i] = corners[3 * k + i] + offs[i];

    const int* row = kSchedule[state.step + 2];
    const int half = V3D_GetShadowMapSize() / 2;
    if (state.step < 0) {
        ClearTarget();
        if (state.step == -2)
            state.step = 0;
    } else {
        // The refreshed quadrants start over as "nothing nearer": white, and the depth surface at its far end so
        // that the casters drawn next pass the depth test.
        const uint32_t zfunc = V3D_SetZFunc(kCmpAlways);
        const float depth2D = V3D_GetDepth2D();
        V3D_SetDepth2D(1.0f);
        V3D_SetAlphaTest(0);
        V3D_DisableBlend();
        V3D_SetTexture(nullptr, 0);
        for (int i = 0; i < row[0]; ++i)
            FillQuadrant(row[1 + i], half);
        // The fills must be drawn while the always-pass compare and the far depth are still set,
        // so the flush precedes the restore.
        V3D_FlushBatchIfAny();
        V3D_SetZFunc(zfunc);
        V3D_SetDepth2D(depth2D);
        // Steps 0 to 3 repeat: cascade 0 is redrawn every pass, cascade 1 every second pass,
        // cascades 2 and 3 every fourth.
        state.step = (state.step + 1) % 4;
    }
    state.lastCount = row[0];
    for (int i = 0; i < row[0]; ++i) {
        const int c = row[1 + i];
        state.last[i] = c;
        V3DCAMERA* cc = V3D_GetShadowCamera(c);
        if (!cc)
            continue;
        V3D_SetViewport((c & 1) ? half : 0, (c & 2) ? half : 0, half, half);
        V3D_GetFrustumSlice(camera, splits[c + 1], corners);
        // Odd cascades overwrite slot 0 and even ones slot 1, so the other slot keeps an earlier
        // slice. In a full refresh cascade 1 pairs splits[2] with splits[1], and cascade 2 pairs
        // splits[3] with splits[2]. In the row {0, 2}, slot 0 still holds the near slice, so
        // cascade 2's box reaches from splits[0] to splits[3].
        float(*slot)[3] = slots[(c & 1) ? 0 : 1];
        for (int k = 0; k < 4; ++k)
            for (int j = 0; j < 3; ++j)
                slot[k][j] = corners[3 * k + j] + offs[j];
        float lo[3] = {1e38f, 1e38f, 1e38f}, hi[3] = {-1e38f, -1e38f, -1e38f};
        for (const auto& s : slots)
            for (const auto& p : s) {
                float q[3];
                Project(m, p, q);
                for (int j = 0; j < 3; ++j) {
                    lo[j] = std::min(lo[j], q[j]);
                    hi[j] = std::max(hi[j], q[j]);
                }
            }
        V3D_SetCameraProjection(cc, lo[0] - 0.5f, hi[0] + 0.5f, lo[1] - 0.5f, hi[1] + 0.5f, hi[2], 0.0f);
        float bias = 0.0f;
        if (!hq && hi[2] != 0.0f) {
            // Scales with texel size and is divided by the depth range: a box 1000 wide with
            // factor 0.35 and hi[2] of 35000 gives -(10 * 0.35) / 35000 = -0.0001.
            bias = -(std::max(hi[0] - lo[0], hi[1] - lo[1]) / 100.0f) * state.biasFactor / hi[2];
            if (c == 0)
                V3D_ShadowCascade0Bias = bias;
        }
        // Updates the camera after its new projection is set; the texture matrix below reads both
        // proj and view.
        PlaceCascadeCamera(cc, light, d);
        V3D_SetProjectionMatrix(&cc->proj);
        TextureMatrix(c, cc, V3D_GetShadowMatrix(c));
        // Reset even when occluder culling is off, so no count carries over from the previous
        // cascade.
        scene->occlusion->triangleCount = 0;
        if (scene->switches & kSwitchShadowCull)
            V3D_RasterizeOccluders(scene, cc);
        V3D_DrawShadowCasters(scene, camera, outdoorsVisible, c, bias);
        if (c == 0)
            V3D_FillRect(0, 0, 1, 1, 255, 255, 255, 255);
        V3D_FlushBatchIfAny();
    }
    // Covers all cascades, not just those redrawn, and hands each receiver that is registered the
    // stored matrix and far split.
    if (!hq)
        for (int i = 0; i < V3D_GetShadowCascadeCount() && i < kCascades; ++i) {
            V3DCAMERA* cc = V3D_GetShadowCamera(i);
            const float* matrix = V3D_GetShadowMatrix(i)->m;
            V3D_SetShadowCascade(i, V3D_GetShadowMap(), cc, splits[i + 1], matrix);
            if (owners.setTerrainShadowCascade)
                owners.setTerrainShadowCascade(i, matrix, splits[i + 1], V3D_GetShadowMap(), cc);
            if (owners.setGroundCoverShadowCascade)
                owners.setGroundCoverShadowCascade(i, matrix, splits[i + 1], V3D_GetShadowMap(), cc);
            if (owners.setInteriorShadowCascade)
                owners.setInteriorShadowCascade(i, matrix, splits[i + 1], V3D_GetShadowMap(), cc);
        }
    BackToBackBuffer();
}
