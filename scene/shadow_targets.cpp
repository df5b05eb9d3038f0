// The engine-wide render targets of the scene: two screen colour targets, the screen depth target, and the shadow
// map of four cascades with their cameras, texture matrices and split distances; their debug views.
#include <cmath>
#include <cstring>

#include "core/log.h"
#include "render/v3d_2d.h"
#include "render/v3d_buffers.h"
#include "render/v3d_capture.h"
#include "render/v3d_device.h"
#include "render/v3d_format.h"
#include "render/shaders/v3d_shader.h"
#include "render/v3d_texture.h"
#include "scene/scene_owners.h"
#include "scene/shadow_cascades.h"
#include "scene/v3d_scene.h"
#include "scene/v3d_scene_system.h"
#include "scene/visibility/v3d_view.h"

namespace {

// Depth-stencil formats in order of preference: D32, D24S8, D24X8, D24X4S4, D16.
constexpr int32_t kDepthFormats[] = {71, 75, 77, 79, 80};
// Shadow colour formats: R32F, R16F, L16, G16R16.
constexpr int32_t kShadowColourFormats[] = {114, 111, 81, 34};
// Tried from largest to smallest. Each size must be even, because a cascade takes half of it in
// both directions.
constexpr int kShadowSizes[] = {2048, 1024, 512};
// Where the debug overlay puts quadrants 0-3, scaled to 128 x 128.
constexpr int kDebugQuadrants[kCascades][2] = {{0, 50}, {160, 50}, {0, 210}, {160, 210}};
// Render states of the stencil-split depth pass.
constexpr uint32_t kRsStencilEnable = 52, kRsStencilFunc = 56, kRsStencilRef = 57;
constexpr uint32_t kCmpEqual = 3, kCmpNotEqual = 6;
// The screen-depth pixel programs: the depth target as grey, and the pass over it.
constexpr const char* kDepthViewProgram = "ps_screen_depth_view";
constexpr const char* kDepthPassProgram = "ps_screen_depth_pass";

// The single instance is zero-initialised, so before V3D_CreateShadowTargets the getters return
// null or 0. A null shadowMap is the sign that shadows are unavailable.
struct Targets {
    V3DTEXTURE* screen[2];
    V3DTEXTURE* depthTarget;
    V3DTEXTURE* shadowMap;
    int size;
    V3DDEPTHSURFACE* depthSurface;
    V3DCAMERA* cameras[kCascades];
    V3DMATRIX matrices[kCascades];
    int cascadeCount;
    // One more entry than there are cascades: cascade i covers the range from splits[i] to
    // splits[i + 1].
    float splits[kCascades + 1];
    int32_t depthFormat;
    const V3DFORMAT* colourFormat;
    V3DPSHADER* shaders[2];
    // Remembers failed attempts too, so an unsupported program is not requested again on each
    // draw.
    bool shaderTried[2];
    bool stencil;
    bool refusedLogged;
} g_targets;

// Creates a program on first use: 0 is the grey view, 1 the pass. The result may be null, and
// callers then draw nothing. The refusal is logged once, even if the targets are freed and created
// again.
V3DPSHADER* Shader(int which) {
    if (!g_targets.shaderTried[which]) {
        g_targets.shaderTried[which] = true;
        g_targets.shaders[which] = V3D_CreatePixelShader(which ? kDepthPassProgram : kDepthViewProgram, V3D_PS20);
        if (!g_targets.shaders[which] && !g_targets.refusedLogged) {
            g_targets.refusedLogged = true;
            LogPrintf(2, "Screen depth shaders not supported: the depth views draw nothing");
        }
    }
    return g_targets.shaders[which];
}

// Takes the pointer by reference and clears it, so releasing the same slot twice does nothing the
// second time.
void ReleaseTexture(V3DTEXTURE*& texture) {
    if (texture)
        V3D_ReleaseTexture(texture);
    texture = nullptr;
}

}  // namespace

// Can be called again, for example after a change of screen size, because it frees the previous
// set first. A return of 0 means there is no shadow map; the screen colour targets are made before
// the first check and may exist even then.
int V3D_CreateShadowTargets(int withScreenDepth) {
    V3D_FreeShadowTargets();
    g_targets.cascadeCount = 0;
    const int width = V3D_ScreenWidth(), height = V3D_ScreenHeight();
    const V3DFORMAT* argb = V3D_GetFormatByCode(V3D_FMT_A8R8G8B8);
    for (V3DTEXTURE*& target : g_targets.screen)
        target = argb ? V3D_CreateRenderTexture(argb, width, height, 0) : nullptr;
    V3D_SceneScreenTexture = g_targets.screen[0];
    g_targets.depthFormat = 0;
    for (int32_t format : kDepthFormats)
        if (V3D_IsDepthFormatSupported(format)) {
            g_targets.depthFormat = format;
            break;
        }
    if (!g_targets.depthFormat)
        return 0;
    g_targets.colourFormat = nullptr;
    // Takes the first format in the preference order that the lookup knows. The screen depth
    // target and the shadow map share it.
    for (int32_t code : kShadowColourFormats)
        if ((g_targets.colourFormat = V3D_GetFormatByCode(code)) != nullptr)
            break;
    if (!g_targets.colourFormat)
        return 0;
    if (withScreenDepth)
        g_targets.depthTarget = V3D_CreateRenderTexture(g_targets.colourFormat, width, height, 0);
    for (int size : kShadowSizes)
        if ((g_targets.shadowMap = V3D_CreateRenderTexture(g_targets.colourFormat, size, size, 0)) != nullptr) {
            g_targets.size = size;
            break;
        }
    if (!g_targets.shadowMap)
        return 0;
    g_targets.depthSurface = V3D_CreateDepthSurface(g_targets.size, g_targets.size, g_targets.depthFormat);
    if (!g_targets.depthSurface) {
        // A map without its depth surface is of no use, so it is released. The null map then makes
        // V3D_SetShadowSplits report no cascades.
        ReleaseTexture(g_targets.shadowMap);
        g_targets.size = 0;
        return 0;
    }
    // The four cascades share one texture, one quadrant each: a map of 2048 gives each camera 1024
    // x 1024.
    const int half = g_targets.size / 2;
    for (V3DCAMERA*& camera : g_targets.cameras) {
        camera = V3D_CreateCamera();
        V3D_SetCameraSize(camera, half, half);
        V3D_SetCameraViewport(camera, float(half), 0.0f, 0.0f, float(half));
    }
    // The far distance comes first in the argument list. This must follow the creation of the map,
    // as the function clears the splits without one.
    V3D_SetShadowSplits(20000.0f, 10.0f, 0.5f);
    return 1;
}

void V3D_FreeShadowTargets() {
    // The model receivers must not keep the cameras and the map about to go.
    for (int i = 0; i < kCascades; ++i)
        V3D_SetShadowCascade(i, nullptr, nullptr, 0.0f, nullptr);
    if (g_targets.depthSurface)
        V3D_DestroyDepthSurface(g_targets.depthSurface);
    g_targets.depthSurface = nullptr;
    ReleaseTexture(g_targets.shadowMap);
    g_targets.size = 0;
    for (V3DCAMERA*& camera : g_targets.cameras) {
        V3D_DestroyCamera(camera);
        camera = nullptr;
    }
    g_targets.cascadeCount = 0;
    ReleaseTexture(g_targets.depthTarget);
    // The global is cleared only if it still points at this target, so a texture set by other code
    // is kept. This must be done before the release below.
    if (V3D_SceneScreenTexture == g_targets.screen[0])
        V3D_SceneScreenTexture = nullptr;
    ReleaseTexture(g_targets.screen[1]);
    ReleaseTexture(g_targets.screen[0]);
    for (int i = 0; i < 2; ++i) {
        if (g_targets.shaders[i])
            V3D_DestroyPixelShader(g_targets.shaders[i]);
        g_targets.shaders[i] = nullptr;
        // Clearing the mark lets the next draw try to create the program again.
        g_targets.shaderTried[i] = false;
    }
}

// Blends logarithmic and even spacing: lambda 1 is purely logarithmic, 0 purely linear. nearDist
// must be above 0, as it is a divisor. With 20000, 10 and 0.5 the boundaries are 10, about 2537,
// 5226 and 8997, and 20000.
void V3D_SetShadowSplits(float farDist, float nearDist, float lambda) {
    if (!g_targets.shadowMap) {
        g_targets.cascadeCount = 0;
        std::memset(g_targets.splits, 0, sizeof g_targets.splits);
        return;
    }
    g_targets.cascadeCount = kCascades;
    for (int i = 0; i <= kCascades; ++i) {
        const float e = float(i) / kCascades;
        const float logPart = float(lambda * nearDist) * std::pow(farDist / nearDist, e);
        const float linearPart = (1.0f - lambda) * (nearDist + e * (farDist - nearDist));
        g_targets.splits[i] = logPart + linearPart;
    }
}

V3DTEXTURE* V3D_GetShadowMap() {
    return g_targets.shadowMap;
}

int V3D_GetShadowMapSize() {
    return g_targets.size;
}

V3DDEPTHSURFACE* V3D_GetShadowDepthSurface() {
    return g_targets.depthSurface;
}

V3DTEXTURE* V3D_GetScreenDepthTarget() {
    return g_targets.depthTarget;
}

V3DTEXTURE* V3D_GetScreenTarget(int index) {
    return index == 0 || index == 1 ? g_targets.screen[index] : nullptr;
}

int V3D_GetShadowCascadeCount() {
    return g_targets.cascadeCount;
}

// Leaves out splits[0], the near distance, and writes the far end of each cascade. The caller
// needs room for four floats.
void V3D_GetShadowSplits(float* out) {
    if (out)
        std::memcpy(out, g_targets.splits + 1, kCascades * sizeof(float));
}

V3DCAMERA* V3D_GetShadowCamera(int index) {
    return index >= 0 && index < kCascades ? g_targets.cameras[index] : nullptr;
}

// For a valid index this returns a matrix even before the targets exist, unlike
// V3D_GetShadowCamera, which returns null then.
V3DMATRIX* V3D_GetShadowMatrix(int index) {
    return index >= 0 && index < kCascades ? &g_targets.matrices[index] : nullptr;
}

void V3D_DrawShadowDebug() {
    if (auto weatherTexture = V3D_SceneOwners().weatherTexture)
        if (V3DTEXTURE* t = weatherTexture())
            V3D_DrawSprite(t, 0, 0, 256, 256, 500, 200, 256, 256, 255);
    const int half = g_targets.size / 2;
    // Bit 0 of the index picks the column and bit 1 the row. In a map of 2048, cascade 1 is read
    // from (1024, 0), cascade 2 from (0, 1024) and cascade 3 from (1024, 1024).
    for (int i = 0; i < g_targets.cascadeCount && g_targets.shadowMap; ++i)
        V3D_DrawSprite(g_targets.shadowMap, (i & 1) * half, (i >> 1) * half, half, half, kDebugQuadrants[i][0],
                       kDebugQuadrants[i][1], 128, 128, 255);
}

void V3D_DrawScreenDepthTarget(int x, int y, int divisor) {
    // Checking the divisor here also protects the divisions below. With a divisor of 4 a 1920 x
    // 1080 screen is shown at 480 x 270.
    V3DPSHADER* shader = g_targets.depthTarget && divisor > 0 ? Shader(0) : nullptr;
    if (!shader)
        return;
    // Quads batched earlier must go out before the program changes, and this quad before it is
    // reset, or they would be drawn with the wrong program.
    V3D_FlushBatch();
    V3D_SetPixelShader(shader);
    // The half-pixel shift follows the Direct3D 9 rule that pixel centres lie at whole
    // coordinates, so texels and pixels line up.
    const float left = float(x) - 0.5f, top = float(y) - 0.5f;
    V3D_DrawTexturedQuadF(g_targets.depthTarget, left, top, left + float(V3D_ScreenWidth() / divisor),
                          top + float(V3D_ScreenHeight() / divisor), 0, 0, 1, 1, 0, 255, 255, 255, 255);
    V3D_FlushBatch();
    V3D_SetPixelShader(nullptr);
}

void V3D_DrawScreenDepthPass(V3DSCENE* scene, V3DCAMERA* camera, V3DTEXTURE* texture, float value) {
    V3DPSHADER* shader = g_targets.depthTarget && camera && texture ? Shader(1) : nullptr;
    if (!shader)
        return;
    float screen[3];
    V3D_GetSceneScreenColour(screen, scene);
    // c0: far distance, value, screen colour red, green; c1: blue; c2: the alternative switch.
    const float constants[12] = {camera->farDist, value, screen[0], screen[1], screen[2], 0, 0, 0, 0, 0, 0, 0};
    V3D_FlushBatch();
    V3D_SetPixelShader(shader);
    V3D_SetPixelShaderConstants(3, constants, 0);
    const float w = float(V3D_ScreenWidth()), h = float(V3D_ScreenHeight());
    // Flushes after each quad so that it is drawn under the render states and constants set just
    // before it; otherwise both stencil halves could end up in one batch with the later states.
    auto quad = [&] {
        V3D_DrawTexturedQuad2(texture, g_targets.depthTarget, 0, 0, int(w), int(h), 0, 0, 1, 1, 0, 0, 1, 1, 0, 255, 255,
                              255, 255);
        V3D_FlushBatch();
    };
    // The two quads split the screen: the first covers pixels whose stencil value is not 1, the
    // second those where it is 1, with c2 switched to 1. No pixel is drawn by both.
    if (g_targets.stencil) {
        V3D_SetRenderState(kRsStencilEnable, 1);
        V3D_SetRenderState(kRsStencilRef, 1);
        V3D_SetRenderState(kRsStencilFunc, kCmpNotEqual);
        quad();
        const float alternative[4] = {1, 0, 0, 0};
        V3D_SetPixelShaderConstants(1, alternative, 2);
        V3D_SetRenderState(kRsStencilFunc, kCmpEqual);
        quad();
        V3D_SetRenderState(kRsStencilEnable, 0);
    } else {
        quad();
    }
    V3D_SetPixelShader(nullptr);
}

// Only stores the choice; it takes effect at the next V3D_DrawScreenDepthPass. Freeing the targets
// does not reset it.
void V3D_SetScreenDepthStencil(int on) {
    g_targets.stencil = on != 0;
}
