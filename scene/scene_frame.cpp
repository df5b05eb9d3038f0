// The frame render of a scene: per-frame reset, weather, shadow cascades, occluders, visible water, the water
// reflection of the previous frame, margins, visibility, ground cover and trees, the screen depth pass, the bars,
// occlusion query results, the main pass, the water and the end-of-frame bookkeeping.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/alloc.h"
#include "core/list.h"
#include "render/shaders/v3d_prim.h"
#include "render/shaders/v3d_shader.h"
#include "render/v3d_2d.h"
#include "render/v3d_camera.h"
#include "render/v3d_device.h"
#include "scene/frame_local.h"
#include "scene/v3d_scene_system.h"
#include "scene/visibility/v3d_occlusion.h"
#include "scene/visibility/v3d_view.h"

using namespace framedetail;

int32_t V3D_DebugPrimsDrawn = 0;
int32_t V3D_FrameDrawn = 0;
int32_t V3D_WaterCaptureOn = 0;

namespace {

// The mode is the two bits from bit 21 of the scene's switches: 0x00400000 shifted down by 21
// gives 2, and the mask with 3 keeps it.
constexpr int kWaterModeShift = 21;
constexpr float kTreeDistance = 150000.0f;

// The water of the frame and the reflection it asks of the next one.
struct Water {
    // Built by collectVisibleWater or, when that gives nothing, by the first V3D_AddFrameWater of
    // the frame. FinishWater destroys it in either case, so the per-frame reset can simply null
    // the pointer.
    V3DLIST* list = nullptr;
    int mode = 0;
    int reflectiveSeen = 0, reflectiveCount = 0, refraction = 0;
    float heightSum = 0.0f;
    // Height and request outlive the frame: FinishWater writes them at the end of one frame and
    // V3D_RenderScene reads them in the next, so the per-frame reset must leave them alone.
    float reflectionHeight = 0.0f;
    bool reflectionRequested = false;
    bool placed = false;      // the list holds captured records
    bool reflecting = false;  // the reflection pass is running
    V3DCAMERA* camera = nullptr;
} water;

// One entry's flags into the frame's counts.
void CountWaterEntry(void* body) {
    V3DSCENEOWNERS& owners = V3D_SceneOwners();
    uint32_t flags = 0;
    float height = -1e38f;
    if (body && owners.waterBodyInfo)
        owners.waterBodyInfo(body, &flags, &height);
    if (flags & 1) {
        water.reflectiveSeen = 1;
        water.reflectiveCount++;
        water.heightSum += body ? height : -1e38f;
    }
    if (flags & 2)
        water.refraction = 1;
}

void CollectWater(V3DSCENE* scene, V3DCAMERA* camera) {
    V3DSCENEOWNERS& owners = V3D_SceneOwners();
    if (water.mode == 0 || !owners.collectVisibleWater)
        return;
    water.list = owners.collectVisibleWater(scene->mainTerrain, camera);
    if (!water.list)
        return;
    for (V3DLISTNODE* n = water.list->head; n; n = n->next)
        CountWaterEntry(n->data);
}

// The camera's projections reflected in the plane z = h (camera-relative view space), with the matching user clip
// plane carried into clip space.
struct Reflected {
    V3DMATRIX proj, projCopy, viewProj;
};

// The mirror is applied before the projections and not put into the view matrix: a view-space
// point is reflected first and projected after. The originals go to saved, and the caller must
// copy all three back before the camera serves another pass.
void ReflectCamera(V3DCAMERA* camera, float height, Reflected& saved) {
    saved = {camera->proj, camera->projCopy, camera->viewProj};
    // The plane's last term is the camera's height above the water, worked out in double to keep
    // precision at large coordinates. With height 100 and the camera at 250 it is 150, so a point
    // at relative height -150 lies on the plane.
    double cameraPos[3];
    CameraPosition(camera, cameraPos);
    // The plane z = h in camera-relative world space, then in view space: plane_view = plane_world x view^-1.
    const float world[4] = {0.0f, 0.0f, 1.0f, -float(double(height) - cameraPos[2])};
    V3DMATRIX inverseView;
    if (!V3D_MatInverse(&camera->view, &inverseView))
        inverseView = camera->view;
    float plane[4];
    for (int j = 0; j < 4; ++j)
        plane[j] = world[0] * inverseView.m[j] + world[1] * inverseView.m[4 + j] + world[2] * inverseView.m[8 + j] +
                   world[3] * inverseView.m[12 + j];
    const float length = std::sqrt(plane[0] * plane[0] + plane[1] * plane[1] + plane[2] * plane[2]);
    if (length > 0.0f)
        for (float& p : plane)
            p /= length;
    V3DMATRIX reflect;
    V3D_MatReflect(&reflect, plane);
    V3D_MatMultiply(&saved.proj, &reflect, &camera->proj);
    V3D_MatMultiply(&saved.projCopy, &reflect, &camera->projCopy);
    V3D_MatMultiply(&camera->proj, &camera->view, &camera->viewProj);
    // The clip plane in clip space: the plane times the inverse of the projection copy (the inverse transpose
    // applied to the plane as a column).
    V3DMATRIX inverse;
    // The projection copy already contains the mirror here. A reflection flips the sign of its own
    // plane, so the inverse of the unmirrored projection would keep the other side of the water.
    if (!V3D_MatInverse(&camera->projCopy, &inverse))
        inverse = camera->projCopy;
    float clip[4];
    for (int j = 0; j < 4; ++j)
        clip[j] = plane[0] * inverse.m[j] + plane[1] * inverse.m[4 + j] + plane[2] * inverse.m[8 + j] +
                  plane[3] * inverse.m[12 + j];
    if (V3D_GetMaxClipPlanes() > 0) {
        V3D_SetClipPlane(clip);
        V3D_SetClipPlaneEnable(1);
    }
}

// Draws with the present camera but at the height the last frame averaged. Without the reflection
// target nothing is drawn.
void DrawReflectionPass(V3DSCENE* scene, V3DCAMERA* camera) {
    V3DTEXTURE* target = V3D_GetScreenTarget(1);
    if (!target)
        return;
    V3D_SetRenderTargetWithDepth(target);
    float saved[4];
    V3D_GetClearColor(&saved[0], &saved[1], &saved[2], &saved[3]);
    V3D_SetClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    ClearTarget();
    V3D_SetClearColor(saved[0], saved[1], saved[2], saved[3]);
    Reflected original;
    ReflectCamera(camera, water.reflectionHeight, original);
    scene->pass = 3;
    const int mask = V3D_GetRenderPassMask();
    V3D_SetRenderPassMask(7);
    // While this is set V3D_AddFrameWater frees records instead of listing them, so water met in
    // the mirrored scene enters neither the counts nor the average height.
    water.reflecting = true;
    V3D_DrawReflection(scene, camera, water.reflectionHeight);
    water.reflecting = false;
    V3D_SetRenderPassMask(mask);
    camera->proj = original.proj;
    camera->projCopy = original.projCopy;
    camera->viewProj = original.viewProj;
    // The remaining batch has to reach the reflection target while the clip plane is still on, so
    // the plane goes off only after this flush and switch.
    BackToBackBuffer();
    V3D_SetClipPlaneEnable(0);
}

// The given camera's placement copied into the scene camera, which then serves every later pass.
V3DCAMERA* MarginCamera(V3DSCENE* scene, V3DCAMERA* camera, float step) {
    V3DCAMERA* c = scene->camera;
    std::copy(camera->angles, camera->angles + 3, c->angles);
    std::copy(camera->iAngles, camera->iAngles + 3, c->iAngles);
    c->intAngles = camera->intAngles;
    c->doublePos = camera->doublePos;
    std::copy(camera->pos, camera->pos + 3, c->pos);
    std::copy(camera->posD, camera->posD + 3, c->posD);
    std::copy(camera->lookDir, camera->lookDir + 3, c->lookDir);
    std::copy(camera->lookUp, camera->lookUp + 3, c->lookUp);
    std::copy(camera->flatDir, camera->flatDir + 3, c->flatDir);
    V3D_UpdateCameraShake(c, step);
    V3D_UpdateCamera(c);
    return c;
}

// On an 800 by 600 screen with margins 50 and 75 the top and bottom bars take 75 rows each, and
// the viewport becomes 700 by 450 at (50, 75). The side bars run from row 75 to the bottom edge
// and overlap the bottom bar in the corners.
void DrawBars(int mx, int my) {
    WireframeSuspend wireframe;
    const int w = V3D_ScreenWidth(), h = V3D_ScreenHeight();
    if (my > 0) {
        V3D_FillRect(0, 0, w, my, 0, 0, 0, 255);
        V3D_FillRect(0, h - my, w, my, 0, 0, 0, 255);
    }
    if (mx > 0) {
        V3D_FillRect(0, my, mx, h - my, 0, 0, 0, 255);
        V3D_FillRect(w - mx, my, mx, h - my, 0, 0, 0, 255);
    }
    // The rectangles use full-screen coordinates and must leave the batch before the viewport
    // shrinks. The smaller viewport then stays until V3D_DrawSceneMainPass widens it at its end.
    V3D_FlushBatchIfAny();
    V3D_SetViewport(mx, my, w - 2 * mx, h - 2 * my);
}

void DrawDepth(V3DSCENE* scene, V3DCAMERA* camera, float step, V3DVISNODE* visible) {
    V3DTEXTURE* target = V3D_GetScreenDepthTarget();
    if (!target || !(scene->switches & kSwitchDepthPass))
        return;
    WireframeSuspend wireframe;
    V3D_SetRenderTargetWithDepth(target);
    V3D_SetClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    ClearTarget();
    if (scene->marginH || scene->marginV)
        V3D_SetViewport(scene->marginH, scene->marginV, V3D_ScreenWidth() - 2 * scene->marginH,
                        V3D_ScreenHeight() - 2 * scene->marginV);
    scene->pass = 2;
    V3D_DrawDepthPass(scene, camera, step, static_cast<V3DOBJECT*>(scene->cameraInterior), visible);
    // The back buffer keeps its depth: the engine's keep-depth switch is on (nothing turns it off).
    BackToBackBuffer();
    V3DSCENEOWNERS& owners = V3D_SceneOwners();
    if ((scene->switches & kSwitchTrees) && (scene->switches & kSwitchCanopy))
        scene->canopyShadowResult = owners.renderCanopyShadows ? owners.renderCanopyShadows() : 0;
}

void FinishWater(V3DSCENE* scene, V3DCAMERA* camera, float step) {
    V3DSCENEOWNERS& owners = V3D_SceneOwners();
    // Dropped first, so a request lasts one frame and has to be renewed by reflective water.
    water.reflectionRequested = false;
    if (water.list && (scene->outsideVisible || water.placed)) {
        if (!V3D_GetScreenTarget(1)) {
            water.reflectiveSeen = 0;
            water.reflectiveCount = 0;
        } else if (water.reflectiveCount != 0) {
            // All reflective water shares one mirror plane: bodies at 100 and 110 give 105 for the
            // next frame. The count is nonzero here, so the division is defined.
            water.reflectionHeight = water.heightSum / float(water.reflectiveCount);
            water.reflectionRequested = true;
        }
        if (owners.drawWater)
            owners.drawWater(scene, camera, water.mode, water.reflectiveSeen, water.refraction, water.list, step);
    }
    // Only nodes with a nonzero value hand their data back; V3D_AddFrameWater adds its records
    // with 1. This has to come before the list is destroyed, as the nodes are the way to reach the
    // records.
    if (water.list && water.placed && owners.freeFrameWater)
        for (V3DLISTNODE* n = water.list->head; n; n = n->next)
            if (n->value != 0 && n->data)
                owners.freeFrameWater(n->data);
    if (water.list)
        V3D_ListDestroy(water.list);
    water.list = nullptr;
    water.placed = false;
}

}  // namespace

namespace framedetail {

// Wireframe is off for the lifetime of the object, and the destructor puts the saved value back on
// any way out of the scope. With wireframe already off neither end changes anything.
WireframeSuspend::WireframeSuspend() : saved(V3D_GetWireframe()) {
    if (saved)
        V3D_SetWireframe(0);
}
WireframeSuspend::~WireframeSuspend() {
    if (saved)
        V3D_SetWireframe(saved);
}

// Both flushes come first because batched draws and pending states belong to the target still
// bound; after the switch they would land in the back buffer.
void BackToBackBuffer() {
    V3D_FlushBatchIfAny();
    V3D_FlushStatesIfDirty();
    V3D_SetRenderTarget(nullptr);
    V3D_SetDepthSurface(nullptr);
}

void ClearTarget() {
    if (!V3D_GetDevice())
        return;
    const int stencil = V3D_GetStencilBits() > 0 ? 1 : 0;
    V3D_Clear(1, 1, stencil);
    if (stencil)
        V3D_SetStencilRef(0);
}

FrameShared& Shared() {
    static FrameShared shared;
    return shared;
}

}  // namespace framedetail

// scene->pass tells the code called from here which pass is running: 0 for shadows, 3 for the
// reflection, 2 for depth and 1 for the main pass.
void V3D_RenderScene(V3DSCENE* scene, V3DCAMERA* camera, float step) {
    if (!scene || !camera)
        return;
    V3DSCENEOWNERS& owners = V3D_SceneOwners();
    V3DCAMERA* caller = camera;
    // 1. Reset.
    water.mode = int((scene->switches >> kWaterModeShift) & 3);
    water.list = nullptr;
    water.reflectiveSeen = water.reflectiveCount = water.refraction = 0;
    water.heightSum = 0.0f;
    water.placed = water.reflecting = false;
    // Setting the camera opens the frame to V3D_AddFrameWater. It stays the caller's camera even
    // when the margins replace the one drawn with.
    water.camera = camera;
    V3D_WaterCaptureOn = water.mode != 0;
    V3D_DebugPrimsDrawn = 0;
    V3D_ClearClipRect();
    V3DSKYSTATE sky{};
    const bool haveSky = scene->sky && owners.readSky && owners.readSky(scene->sky, &sky);
    const float skyTime = haveSky ? sky.timeValue : 0.0f;
    if (V3DPRIM* prim = V3D_GetPrimBuilder()) {
        V3D_PrimFlush(prim);
        V3D_PrimSetCamera(prim, camera);
    }
    // All four cascades are unset in each receiver, so a frame that skips the shadow pass does not
    // go on using the maps of an earlier one.
    for (int c = 0; c < 4; ++c) {
        V3D_SetShadowCascade(c, nullptr, nullptr, 0.0f, nullptr);
        if (owners.setTerrainShadowCascade)
            owners.setTerrainShadowCascade(c, nullptr, 0.0f, nullptr, nullptr);
        if (owners.setGroundCoverShadowCascade)
            owners.setGroundCoverShadowCascade(c, nullptr, 0.0f, nullptr, nullptr);
        if (owners.setInteriorShadowCascade)
            owners.setInteriorShadowCascade(c, nullptr, 0.0f, nullptr, nullptr);
    }
    // 2. Camera cell.
    const int outdoors = scene->outsideVisible;
    scene->canopyShadowResult = 0;
    V3D_CurrentScene = scene;
    // 3. Weather.
    if (scene->weather && (outdoors || (scene->switches & kSwitchForceSky)) && owners.drawWeather)
        owners.drawWeather(scene->weather, step);
    // 4. Shadows.
    if ((scene->switches & kSwitchShadowMaps) && V3D_GetShadowMap()) {
        scene->pass = 0;
        RenderShadowPass(scene, camera, outdoors);
    }
    // 5. Occluders of the main camera.
    scene->occlusion->triangleCount = 0;
    if (outdoors && (scene->switches & kSwitchOccluders))
        V3D_RasterizeOccluders(scene, camera);
    // 6. Visible water. 7. The reflection asked for by the previous frame.
    CollectWater(scene, camera);
    if (water.reflectionRequested)
        DrawReflectionPass(scene, camera);
    // 8. Margins.
    const int mx = scene->marginH, my = scene->marginV;
    if ((mx || my) && scene->camera)
        camera = MarginCamera(scene, camera, step);
    // 9. Visibility.
    V3DVISNODE* visible = nullptr;
    if (scene->switches & kSwitchObjects)
        visible = V3D_CollectVisibleObjects(scene, camera, scene->cameraInterior, scene->cameraLeaf, outdoors);
    // 10. Ground cover. 11. Trees.
    double cameraPos[3];
    CameraPosition(camera, cameraPos);
    if (scene->scrub && (scene->switches & kSwitchGroundCover) && owners.updateGroundCoverViewer)
        owners.updateGroundCoverViewer(cameraPos, skyTime, scene->scrub, camera);
    if (scene->switches & kSwitchTrees) {
        V3DCAMERA* pickCamera = (scene->pickWord & 2) ? camera : nullptr;
        if (owners.prepareTrees)
            owners.prepareTrees(camera, pickCamera, kTreeDistance, 0.0f);
        if (scene->lists[V3D_SCENELIST_TREES] && scene->lists[V3D_SCENELIST_TREES]->head && owners.prepareTreeList)
            owners.prepareTreeList(scene->lists[V3D_SCENELIST_TREES], camera, pickCamera, 0.0f);
    }
    // 12. Depth pass. 13. Main pass id.
    DrawDepth(scene, camera, step, visible);
    scene->pass = 1;
    // 14. Bars.
    if (mx || my)
        DrawBars(mx, my);
    // 15. Occlusion results of the depth pass.
    ResolveQueries(false, false);
    // 16. Main pass. 17. Effects of objects that always queue them.
    V3D_DrawSceneMainPass(scene, camera, caller, step, static_cast<V3DOBJECT*>(scene->cameraInterior), visible,
                          scene->reference);
    if (owners.queueObjectEffects && scene->lists[V3D_SCENELIST_WITH_EFFECTS])
        for (V3DLISTNODE* n = scene->lists[V3D_SCENELIST_WITH_EFFECTS]->head; n; n = n->next) {
            auto* o = static_cast<V3DOBJECT*>(n->data);
            if (o->flags & V3D_OBJF_FORCE_EFFECTS)
                owners.queueObjectEffects(o);
        }
    // 18. Late queries are waited for and discarded. 19. The scratch pool starts over.
    ResolveQueries(true, true);
    // The visible list lives in this pool, so nothing may walk it after this point.
    V3D_PoolReset(scene->scratchPool);
    // 20. Water, and the reflection of the next frame; then the physics layer's water.
    FinishWater(scene, camera, step);
    if (owners.drawPhysicsFluids)
        owners.drawPhysicsFluids(camera);
    V3D_WaterCaptureOn = 0;
    water.camera = nullptr;
    V3D_FrameDrawn = 1;
}

// Takes over the record: it either joins the list, for FinishWater to release, or goes to
// freeFrameWater at once, so the caller must not free it afterwards. A null record is ignored.
void V3D_AddFrameWater(void* record, float* height) {
    if (!record)
        return;
    V3DSCENEOWNERS& owners = V3D_SceneOwners();
    if (water.reflecting || !water.camera) {
        if (owners.freeFrameWater)
            owners.freeFrameWater(record);
        return;
    }
    // The height arrives relative to the camera and is changed in place to a world height: -20
    // with the camera at 250 becomes 230. This comes before CountWaterEntry, so a height stored in
    // the record itself is already right when it is summed.
    if (height) {
        double position[3];
        CameraPosition(water.camera, position);
        *height = float(double(*height) + position[2]);
    }
    if (!water.list)
        water.list = V3D_ListCreate();
    if (!water.list || !V3D_ListAddTail(water.list, nullptr, 1, record)) {
        if (owners.freeFrameWater)
            owners.freeFrameWater(record);
        return;
    }
    CountWaterEntry(record);
    water.placed = true;
}
