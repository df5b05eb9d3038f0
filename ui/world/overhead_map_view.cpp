// The overhead map view: its targets and camera, the top-down render that follows the player, and the disc the
// tactical map draws from it.
#include "ui/world/overhead_map_view.h"

#include <cmath>
#include <cstddef>
#include <vector>

#include "platform/gfx/gfx_types.h"
#include "render/v3d_buffers.h"
#include "render/v3d_camera.h"
#include "render/v3d_device.h"
#include "render/v3d_format.h"
#include "render/v3d_texture.h"
#include "scene/visibility/v3d_view.h"

namespace {

OverheadSceneHooks g_hooks;

constexpr float kCameraHeight = 10000.0f;
constexpr float kNear = 200.0f, kFar = 90000.0f;
constexpr int kOrthographic = 1;  // a camera kind other than 2 (perspective)
constexpr int kRimPoints = 21;  // 0, 18 ... 360 degrees: with the centre, a fan of 22 vertices

int32_t DepthFormat() {
    for (int32_t format : {int32_t(V3D_FMT_D32), int32_t(V3D_FMT_D24S8), int32_t(V3D_FMT_D24X8)})
        if (V3D_IsDepthFormatSupported(format))
            return format;
    return 0;  // the device's default
}

std::vector<OverheadMapView*> g_views;

void ResetAllViews(intptr_t) {
    for (OverheadMapView* v : g_views)
        OverheadMapView::OnDeviceReset(reinterpret_cast<intptr_t>(v));
}

}  // namespace

OverheadSceneHooks& OverheadScene() {
    return g_hooks;
}

void OverheadMapView::CreateTargets() {
    if (colour)
        V3D_ReleaseTexture(colour);
    if (depth)
        V3D_DestroyDepthSurface(depth);
    colour = V3D_CreateRenderTexture(V3D_GetFormatByCode(V3D_FMT_A8R8G8B8), width, height, 0);
    depth = V3D_CreateDepthSurface(width, height, DepthFormat());
    if (!camera)
        camera = V3D_CreateCamera();
    dirty = 1;
}

void OverheadMapView::Release() {
    if (colour)
        V3D_ReleaseTexture(colour);
    if (depth)
        V3D_DestroyDepthSurface(depth);
    if (camera)
        V3D_DestroyCamera(camera);
    colour = nullptr;
    depth = nullptr;
    camera = nullptr;
}

// The device's reset list can only drop a callback with all its entries: the views share one entry that walks the
// live views, so closing one map window never leaves the other without its reset.
void OverheadMapView::AddResetEntry() {
    for (OverheadMapView* v : g_views)
        if (v == this)
            return;
    if (g_views.empty())
        V3D_AddResetCallback(&ResetAllViews, 0);
    g_views.push_back(this);
}

void OverheadMapView::RemoveResetEntry() {
    for (size_t i = 0; i < g_views.size(); ++i) {
        if (g_views[i] != this)
            continue;
        g_views.erase(g_views.begin() + std::ptrdiff_t(i));
        if (g_views.empty())
            V3D_RemoveResetCallback(&ResetAllViews);
        return;
    }
}

void OverheadMapView::OnDeviceReset(intptr_t view) {
    if (auto* v = reinterpret_cast<OverheadMapView*>(view); v && v->camera)
        v->CreateTargets();
}

void OverheadMapView::Render(double halfExtent, double moveThreshold) {
    if (g_hooks.playerInInterior && g_hooks.playerInInterior())
        return;
    double player[3];
    if (!g_hooks.playerPosition || !g_hooks.playerPosition(player))
        return;
    for (int i = 0; i < 3; ++i)
        offset[i] = player[i] - centre[i];
    if (!dirty && std::sqrt(offset[0] * offset[0] + offset[1] * offset[1]) < moveThreshold)
        return;
    dirty = 0;
    if (!camera || !colour)
        return;
    if (g_hooks.copyWorldCamera)
        g_hooks.copyWorldCamera(camera);
    // The world looks through a perspective camera; its copy would project the picture's square as a frustum.
    V3D_SetCameraKind(camera, kOrthographic);
    V3D_SetCameraPositionD(camera, player[0], player[1], player[2] + kCameraHeight);
    V3D_SetCameraAnglesI(camera, 0, 0, 0);
    // Straight down with north at the top of the picture.
    const float down[3] = {0, 0, -1}, north[3] = {0, 1, 0};
    V3D_SetCameraLookAt(down, north, camera);
    for (int i = 0; i < 3; ++i) {
        centre[i] = player[i];
        offset[i] = 0;
    }
    const uint32_t zFunc = V3D_SetZFunc(gfx::CMP_LESSEQUAL);
    const float e = float(2.0 * halfExtent);
    V3D_SetCameraSize(camera, width, height);
    V3D_SetCameraProjection(camera, -e, e, -e, e, kFar, kNear);
    V3D_UpdateCameraLookAt(camera);
    V3D_FlushBatchIfAny();
    V3D_SetRenderTarget(colour);
    V3D_SetDepthSurface(depth);
    V3D_SetClearColor(0, 0, 0, 1);
    V3D_Clear(1, 1, depth != nullptr);
    if (g_hooks.drawScene)
        g_hooks.drawScene(camera);
    V3D_FlushBatchIfAny();
    V3D_SetRenderTarget(nullptr);
    V3D_SetDepthSurface(nullptr);
    V3D_SetZFunc(zFunc);
    ++renders;
}

void OverheadMapView::DiscCentreUV(float range, float* u, float* v) const {
    const double r = range > 0 ? double(range) : 1.0;
    *u = float(0.5 + offset[0] / (4.0 * r));
    *v = float(0.5 - offset[1] / (4.0 * r));
}

void OverheadMapView::DrawDisc(float cx, float cy, float radius, float viewHeading, float range) const {
    if (!colour || radius <= 0)
        return;
    float cu, cv;
    DiscCentreUV(range, &cu, &cv);
    V3D_FlushBatchIfAny();
    const uint32_t addressing = V3D_GetTextureAddressing();
    const int filter = V3D_GetTextureFilter(0);
    const uint32_t zFunc = V3D_SetZFunc(gfx::CMP_ALWAYS);
    V3D_ClampTextureStage(0);
    V3D_SetTextureFilter(0, 1);
    V3DTLVERTEX* v = V3D_AllocPolygon(kRimPoints + 1, colour);
    if (v) {
        const float z = 0.0f, rhw = 1.0f;
        v[0] = {cx, cy, z, rhw, 0xFFFFFFFFu, 0, cu, cv};
        const double turn = double(viewHeading) * 0.1 * M_PI / 180.0;
        for (int i = 0; i < kRimPoints; ++i) {
            const double a = double(i) * 18.0 * M_PI / 180.0;
            const double dx = std::cos(a), dy = std::sin(a);
            // Screen y grows downwards, texture v too; the texture's rim point is the screen direction turned by
            // the view heading, a quarter of the texture away (range units at a texture spanning 4 x range).
            const double tx = dx * std::cos(turn) - dy * std::sin(turn);
            const double ty = dx * std::sin(turn) + dy * std::cos(turn);
            v[i + 1] = {float(cx + dx * radius), float(cy + dy * radius), z, rhw, 0xFFFFFFFFu, 0,
                        float(cu + tx * 0.25), float(cv + ty * 0.25)};
        }
    }
    V3D_FlushBatchIfAny();
    V3D_SetTextureAddressing(addressing);
    V3D_SetTextureFilter(0, filter);
    V3D_SetZFunc(zFunc);
}
