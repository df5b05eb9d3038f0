// Interior level drawing: a placement's frame (eye, planes, visible clusters, the walk, the doors, the opaque batches
// now and the translucent ones in the second pass), the pass switches and the state both passes leave behind.
#include <cmath>
#include <cstring>

#include "environment/level_settings.h"
#include "render/shaders/v3d_shader.h"
#include "render/v3d_camera.h"
#include "render/v3d_device.h"
#include "scene/interior/level_local.h"

using namespace gfx;

namespace {

constexpr uint32_t kAllPlanes = (1u << 5) - 1;

// Marks every cluster visible (no placement code to ask), sized as the placement sizes it.
void AllClustersVisible(const V3DLEVEL* level, V3DLEVELINST* placement) {
    placement->visibleClusters.assign(size_t(level->Count(V3D_LH_CLUSTERS)) + 7, 1);
}

// The cluster the eye is in and the clusters visible from it (from the anchoring zone's cluster when outside).
void FindVisibleClusters(V3DLEVEL* level, V3DLEVELINST* placement, const float* eye) {
    const LevelPlacementCalls& calls = V3D_LevelPlacementCalls();
    LevelDrawState& s = LevelDraw();
    s.eyeCluster = calls.pointToCluster ? calls.pointToCluster(eye, level) : -1;
    if (!calls.computeVisibleClusters) {
        AllClustersVisible(level, placement);
        return;
    }
    const size_t size = size_t(level->Count(V3D_LH_CLUSTERS)) + 7;
    if (placement->visibleClusters.size() < size)
        placement->visibleClusters.resize(size, 0);
    if (s.eyeCluster >= 0)
        calls.computeVisibleClusters(level, placement, s.eyeCluster, 0);
    else
        calls.computeVisibleClusters(level, placement, placement->zone ? placement->zone->outsideCluster : -1, 1);
}

bool ClusterVisible(const V3DLEVEL* level, const uint8_t* visible, int32_t cluster) {
    return cluster >= 0 && uint32_t(cluster) < level->Count(V3D_LH_CLUSTERS) && visible[cluster];
}

// Surface doors are chained with the level when their moved box passes the frustum; model doors are drawn as models
// when their model is loaded.
void ChainDoors(V3DLEVEL* level, V3DLEVELINST* placement, const uint8_t* visible) {
    const size_t count = std::min(level->doors.size(), placement->doorStates.size());
    for (size_t i = 0; i < count; ++i) {
        const V3DDOOR& door = level->doors[i];
        const V3DDOORSTATE& state = placement->doorStates[i];
        if (visible && !ClusterVisible(level, visible, door.clusters[0]) &&
            !ClusterVisible(level, visible, door.clusters[1]))
            continue;
        if ((door.flags & V3D_DOOR_SKIP_WHEN_MOVING) && state.state != 0)
            continue;
        if (door.ModelIndex() != 0)
            continue;  // model doors: drawn by the door-model drawing, not chained
        float offset[3], box[6];
        LevelDoorOffset(level, placement, int(i), offset);
        for (int a = 0; a < 6; ++a)
            box[a] = door.box[a] + offset[a % 3];
        uint32_t mask = 0;
        if (!V3D_LevelCullBox(box, kAllPlanes, &mask))
            continue;
        for (int32_t j = 0; j < door.surfaceCount; ++j)
            V3D_LevelChainSurface(level, placement, door.firstSurface + j);
    }
}

void ResetTextureTransforms() {
    for (int stage = 0; stage < 2; ++stage)
        if (V3D_GetTextureTransformFlags(stage) != TTFF_DISABLE)
            V3D_SetTextureMatrix(0, nullptr, stage, 0);
}

// What both passes leave behind.
void ResetState() {
    V3D_TexBlend_Modulate();
    LevelDraw().texFactorMode = 0;
    V3D_SetBlendOp(BLENDOP_ADD);
    V3D_DisableBlend();
    V3D_SetAlphaTest(0);
    V3D_SetAlphaRef(128);
    for (int stage = 0; stage < 2; ++stage) {
        V3D_WrapTextureV(stage);
        V3D_WrapTextureW(stage);
    }
    V3D_SetCullMode(CULL_NONE);
    V3D_SetZWrite(1);
    V3D_SetZFunc(CMP_LESSEQUAL);
    V3D_SetSpecular(1);
}

// The device's transforms and fixed-function set-up before a placement's batches.
void BeginBatches(V3DLEVELINST* placement) {
    V3D_SetProjectionMatrix(&placement->projection);
    V3D_SetWorldMatrix(&placement->modelView);
    V3D_TexBlend_Modulate();
    LevelDraw().texFactorMode = 0;
    V3D_SetTextureAddressing(0);
}

void EmptyChains(V3DLEVELBATCH* batch) {
    for (V3DBATCHCHAIN& c : batch->chains)
        c = {-1, 0, 0};
    batch->chainCount = 0;
}

}  // namespace

void V3D_DrawInteriorLevel(V3DLEVEL* level, V3DLEVELINST* placement, V3DCAMERA* camera, float time, int noVisibility) {
    LevelDrawState& s = LevelDraw();
    s.framePending = 1;
    s.camera = camera;
    s.shaderPath = V3D_IsContextOpen() && (V3D_GetPixelShaderVersion() & 0xFFFF) >= 0x200 && V3D_GetLevelShaders();
    if (s.shaderPath)
        LevelCreatePrograms(false);
    if (!level || !placement || !camera)
        return;
    // The depth image measures the distance along the view over this camera's far distance.
    if (V3D_GetLevelDepthPass())
        V3D_SetLevelDepthRange(camera);

    placement->translucentCount = 0;
    placement->renderParam = time;
    placement->projection = camera->proj;
    if (level->lightmaps.empty())
        V3D_PrepareLevelDevice(level);

    float eye[3];
    LevelTransformPoint(placement->inverseWorld, camera->pos, eye);
    V3D_MatMultiply(&camera->view, &placement->world, &placement->modelView);
    V3D_LevelSetPlanes(camera, placement, eye);
    FindVisibleClusters(level, placement, eye);

    s.noVisibility = noVisibility;
    const uint8_t* visible = noVisibility ? nullptr : placement->visibleClusters.data();
    V3D_LevelBeginChaining(level);
    V3D_LevelWalk(level, placement, visible);
    if (!placement->focusBoxes)
        ChainDoors(level, placement, visible);

    BeginBatches(placement);
    for (int i = 0; i < 3; ++i) {
        placement->eye[i] = eye[i];
        placement->eye2[i] = float(double(eye[i]) + camera->posD[i]);
    }
    if (!V3D_GetLevelDepthPass())
        V3D_LevelSetupLights(placement);

    for (V3DLEVELBATCH* batch : level->sortedBatches) {
        if (!batch || batch->chains[0].firstSurface < 0)
            continue;
        V3DLEVELSHADER* shader = batch->shader;
        const uint32_t flags = shader ? shader->flags : 0;
        if (flags & V3D_SHF_TRANSLUCENT) {
            if (size_t(placement->translucentCount) >= placement->translucent.size())
                placement->translucent.push_back(*batch);
            else
                placement->translucent[size_t(placement->translucentCount)] = *batch;
            ++placement->translucentCount;
        } else if (shader && !(flags & V3D_SHF_SURFACE4)) {
            V3D_DrawLevelBatch(level, placement, placement->eye2, batch, shader, time, &placement->modelView);
        }
        EmptyChains(batch);
    }
    ResetTextureTransforms();
    ResetState();
}

int V3D_DrawInteriorLevelPass2(V3DLEVEL* level, V3DLEVELINST* placement, V3DCAMERA* camera, float time) {
    LevelDrawState& s = LevelDraw();
    if (!level || !placement || !camera)
        return 0;
    s.framePending = 1;
    s.camera = camera;
    if (placement->translucentCount > 0) {
        BeginBatches(placement);
        // The lights prepared last may be another placement's.
        if (!V3D_GetLevelDepthPass())
            V3D_LevelSetupLights(placement);
        s.noVisibility = 0;
        const int count = std::min(placement->translucentCount, int(placement->translucent.size()));
        for (int i = 0; i < count; ++i) {
            V3DLEVELBATCH* batch = &placement->translucent[size_t(i)];
            if (batch->shader && !(batch->shader->flags & V3D_SHF_SURFACE4))
                V3D_DrawLevelBatch(level, placement, placement->eye2, batch, batch->shader, time,
                                   &placement->modelView);
        }
    }
    ResetTextureTransforms();
    V3D_DisableBlend();
    ResetState();
    for (int stage = 0; stage < 2; ++stage)
        V3D_WrapTextureStage(stage);
    placement->translucentCount = 0;
    return 0;
}

void V3D_SetLevelNormalPass(int off) {
    LevelDraw().normalPass = off ? 0 : !LevelDraw().normalPass;
}

int V3D_GetLevelNormalPass() {
    return LevelDraw().normalPass;
}

int V3D_GetLevelDepthPass() {
    return V3D_DepthPass();
}

void V3D_SetLevelDepthRange(const V3DCAMERA* camera) {
    if (!camera || camera->farDist == 0.0f)
        return;
    float* v = LevelDraw().depthVector;
    v[0] = v[1] = v[3] = 0.0f;
    v[2] = -1.0f / camera->farDist;
}

void V3D_SetLevelShadowMap(int slot, V3DTEXTURE* texture, V3DCAMERA* lightCamera, float split,
                           const V3DMATRIX* matrix) {
    if (slot < 0 || slot > 3)
        return;
    LevelDrawState& s = LevelDraw();
    LevelDrawState::ShadowSlot& out = s.shadows[slot];
    out.texture = texture;
    out.camera = lightCamera;
    out.split = split;
    if (matrix)
        out.matrix = *matrix;
    s.framePending = 1;
}
