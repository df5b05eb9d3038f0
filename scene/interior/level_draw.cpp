// Interior level drawing: a placement's frame (eye, planes, visible clusters, the walk, the doors, the opaque batches
// now and the translucent ones in the second pass), the pass switches and the state both passes leave behind.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "models/model_draw.h"
#include "models/v3d_model.h"
#include "render/shaders/v3d_shader.h"
#include "render/v3d_camera.h"
#include "render/v3d_device.h"
#include "render/v3d_light.h"
#include "scene/interior/level_local.h"
#include "scene/interior/level_settings.h"
#include "scene/interior/v3d_level_place.h"
#include "scene/lights/v3d_lights.h"

using namespace gfx;

namespace {

// Drawing runs in two passes over one placement. The first finds the eye in level space and the
// clusters visible from it, then lets the walk and the doors chain their surfaces into the level's
// batches; opaque batches are drawn and translucent ones copied into the placement. The second
// pass draws those copies, so it has to follow the first for the same placement, and it empties
// the list. Both share the LevelDraw() state and end by restoring the same render state. Doors
// with a model bypass the batches and are drawn at once.
constexpr uint32_t kAllPlanes = (1u << 5) - 1;

// Marks every cluster visible (no placement code to ask), sized as the placement sizes it.
void AllClustersVisible(const V3DLEVEL* level, V3DLEVELINST* placement) {
    placement->visibleClusters.assign(size_t(level->Count(V3D_LH_CLUSTERS)) + 7, 1);
}

// The cluster the eye is in and the clusters visible from it (from the anchoring zone's cluster when outside).
void FindVisibleClusters(V3DLEVEL* level, V3DLEVELINST* placement, const float* eye) {
    const LevelPlacementCalls& calls = V3D_LevelPlacementCalls();
    LevelDrawState& s = LevelDraw();
    // Without a lookup the eye counts as outside, which is -1.
    s.eyeCluster = calls.pointToCluster ? calls.pointToCluster(eye, level) : -1;
    if (!calls.computeVisibleClusters) {
        AllClustersVisible(level, placement);
        return;
    }
    const size_t size = size_t(level->Count(V3D_LH_CLUSTERS)) + 7;
    // Grows the array before the handler runs and never shrinks it.
    if (placement->visibleClusters.size() < size)
        placement->visibleClusters.resize(size, 0);
    if (s.eyeCluster >= 0)
        calls.computeVisibleClusters(level, placement, s.eyeCluster, 0);
    else
        calls.computeVisibleClusters(level, placement, placement->zone ? placement->zone->outsideCluster : -1, 1);
}

// Cluster numbers outside the level count as not visible. The array must not be null, which
// DrawDoors checks first.
bool ClusterVisible(const V3DLEVEL* level, const uint8_t* visible, int32_t cluster) {
    return cluster >= 0 && uint32_t(cluster) < level->Count(V3D_LH_CLUSTERS) && visible[cluster];
}

// The model renderer's light colour and direction while model doors borrow their light volumes'.
struct ModelLight {
    float colour[3], direction[3];
    // True while a light volume's sun is set in place of the saved one.
    bool changed = false;
};

}  // namespace

// Returns the hinge in world space through the last argument; DrawModelDoor adds the camera's posD
// to it.
void LevelPoseDoorModel(const V3DDOOR& door, float phase, const V3DLEVELINST* placement, V3DMODEL* model,
                        float* hinge) {
    // The height comes from the bottom of the door's box and not from the hinge, so the model
    // stands on the door's lower edge.
    const float local[3] = {door.hinge[0], door.hinge[1], door.box[2]};
    LevelTransformPoint(placement->world, local, hinge);
    // The base node: rows X, Y, Z with X the opening direction turned back, its translation taking the base pose
    // to the hinge.
    if (V3DNODE* base = V3D_FindNode("base", model)) {
        float axes[3][3];
        V3D_DoorModelAxes(door, placement, axes);
        V3DMATRIX baseMatrix, inverseBase;
        V3D_GetNodeBaseMatrices(base, &baseMatrix, &inverseBase);
        V3DMATRIX m = V3D_IdentityMatrix;
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c)
                m.m[r * 4 + c] = axes[r][c];
            const float* row = &inverseBase.m[r * 4];
            // Row r of the inverse base matrix applied to the hinge, less the base pose's own
            // translation, so that the pose does not shift the door a second time.
            m.m[r * 4 + 3] = row[0] * hinge[0] + row[1] * hinge[1] + row[2] * hinge[2] - baseMatrix.m[r * 4 + 3];
        }
        V3D_SetNodeMatrix(base, &m);
    }
    // The hinge swings from 0 at phase 0 to the full angle at the door's travel, easing in and out.
    if (V3DNODE* hingeNode = V3D_FindNode("hinge", model)) {
        if (phase > 0.0f) {
            V3DMATRIX turn;
            V3D_MatRotationZ(&turn, V3D_DoorSwing(door, phase));
            V3D_SetNodeMatrix(hingeNode, &turn);
        } else {
            // A null matrix clears the swing that an earlier door left on this shared model.
            V3D_SetNodeMatrix(hingeNode, nullptr);
        }
    }
}

namespace {

// A door drawn as one of the shared door models: placed at its hinge, turned towards its opening direction, its
// hinge node swung by the eased phase, lit by its light volume and the lights near it.
void DrawModelDoor(V3DLEVEL* level, V3DLEVELINST* placement, V3DCAMERA* camera, size_t i, V3DMODEL* model,
                   ModelLight* saved) {
    // The model is shared between doors, so it is posed again right before each draw.
    const V3DDOOR& door = level->doors[i];
    const V3DDOORSTATE& state = placement->doorStates[i];
    float hinge[3];
    LevelPoseDoorModel(door, state.phase, placement, model, hinge);
    const double position[3] = {double(hinge[0]) + camera->posD[0], double(hinge[1]) + camera->posD[1],
                                double(hinge[2]) + camera->posD[2]};
    // The depth pass skips the sun and light set-up and goes straight to drawing.
    if (!V3D_GetLevelDepthPass()) {
        const LevelPlacementCalls& calls = V3D_LevelPlacementCalls();
        float direction[3], colour[3];
        if (state.lightVolume >= 0 && calls.lightVolume &&
            calls.lightVolume(state.lightVolume, direction, colour, level, placement)) {
            V3D_SetSunColorF(colour[0], colour[1], colour[2]);
            V3D_SetSunDirection(direction[0], direction[1], direction[2]);
            saved->changed = true;
        } else if (saved->changed) {
            // This door has no usable light volume, but an earlier one did, so the saved sun is
            // put back before drawing.
            V3D_SetSunColorF(saved->colour[0], saved->colour[1], saved->colour[2]);
            V3D_SetSunDirectionRaw(saved->direction[0], saved->direction[1], saved->direction[2]);
            saved->changed = false;
        }
        // The wider horizontal side is used as the reach in all directions, which covers the leaf
        // at any swing angle. A door of 40 by 4 by 90 gives a box reaching 40 sideways and 90 up
        // and down from the hinge.
        const float w = std::max(door.box[3] - door.box[0], door.box[4] - door.box[1]);
        const float h = door.box[5] - door.box[2];
        const double box[6] = {position[0] - w, position[1] - w, position[2] - h,
                               position[0] + w, position[1] + w, position[2] + h};
        // Static because its address is handed to the renderer, which may use it after this block
        // ends. Each door refills the same list, and DrawDoors removes the pointer when it is
        // done.
        static V3DLIGHTLIST lights;
        lights.count = 0;
        if (V3D_CurrentLightManager)
            V3D_GetLightsForBox(box, V3D_CurrentLightManager, &lights, V3D_LIGHTMASK_OBJECTS, 0);
        V3D_SetNodeLights(position, reinterpret_cast<void**>(&lights));
    }
    V3D_BeginModelDraw();
    V3D_DrawModel(model, camera, nullptr, 0, 0);
    V3D_EndModelDraw();
}

// Surface doors are chained with the level when their moved box passes the frustum; model doors are drawn as models
// when their model is loaded.
void DrawDoors(V3DLEVEL* level, V3DLEVELINST* placement, V3DCAMERA* camera, const uint8_t* visible) {
    const LevelPlacementCalls& calls = V3D_LevelPlacementCalls();
    ModelLight saved;
    V3D_GetSunColor(saved.colour);
    V3D_GetSunDirection(saved.direction);
    bool modelDrawn = false;
    const size_t count = std::min(level->doors.size(), placement->doorStates.size());
    for (size_t i = 0; i < count; ++i) {
        const V3DDOOR& door = level->doors[i];
        const V3DDOORSTATE& state = placement->doorStates[i];
        // With no visibility array every door passes this test; otherwise one visible side is
        // enough, as a door can be seen from either cluster.
        if (visible && !ClusterVisible(level, visible, door.clusters[0]) &&
            !ClusterVisible(level, visible, door.clusters[1]))
            continue;
        // Such a door is drawn in state 0 alone.
        if ((door.flags & V3D_DOOR_SKIP_WHEN_MOVING) && state.state != 0)
            continue;
        // A nonzero index means a model door. If its model is not loaded nothing is drawn, and its
        // surfaces are not used instead.
        if (const int m = door.ModelIndex()) {
            if (V3DMODEL* model = calls.doorModel ? calls.doorModel(m) : nullptr) {
                DrawModelDoor(level, placement, camera, i, model, &saved);
                modelDrawn = true;
            }
            continue;
        }
        float offset[3], box[6];
        LevelDoorOffset(level, placement, int(i), offset);
        // The first three values are the minimum and the last three the maximum, so a % 3 picks
        // the same axis for both.
        for (int a = 0; a < 6; ++a)
            box[a] = door.box[a] + offset[a % 3];
        uint32_t mask = 0;
        if (!V3D_LevelCullBox(box, kAllPlanes, &mask))
            continue;
        for (int32_t j = 0; j < door.surfaceCount; ++j)
            V3D_LevelChainSurface(level, placement, door.firstSurface + j);
    }
    // The last model door may have left its light volume's sun in place.
    if (saved.changed) {
        V3D_SetSunColorF(saved.colour[0], saved.colour[1], saved.colour[2]);
        V3D_SetSunDirectionRaw(saved.direction[0], saved.direction[1], saved.direction[2]);
    }
    if (modelDrawn)
        V3D_SetNodeLights(nullptr, nullptr);
}

void ResetTextureTransforms() {
    for (int stage = 0; stage < 2; ++stage)
        if (V3D_GetTextureTransformFlags(stage) != TTFF_DISABLE)
            V3D_SetTextureMatrix(0, nullptr, stage, 0);
}

// What both passes leave behind.
void ResetState() {
    V3D_TexBlend_Modulate();
    // Kept in step with the blend set one line above; a stale mode would describe a stage set-up
    // that is gone.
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

// A first surface of -1 marks an empty chain; the draw loop skips a batch by that test.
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
    // The low 16 bits hold the shader version, so 0x200 asks for pixel shaders 2.0 or newer. An
    // open device context and the level's shader setting are needed as well.
    s.shaderPath = V3D_IsContextOpen() && (V3D_GetPixelShaderVersion() & 0xFFFF) >= 0x200 && V3D_GetLevelShaders();
    if (s.shaderPath)
        LevelCreatePrograms(false);
    if (!level || !placement || !camera)
        return;
    // The depth image measures the distance along the view over this camera's far distance.
    if (V3D_GetLevelDepthPass())
        V3D_SetLevelDepthRange(camera);

    // Only the count is reset; the old copies stay as storage to be overwritten.
    placement->translucentCount = 0;
    placement->renderParam = time;
    placement->projection = camera->proj;
    if (level->lightmaps.empty())
        V3D_PrepareLevelDevice(level);

    float eye[3];
    // The planes, cluster search and walk work in level space, so the eye is brought there first.
    LevelTransformPoint(placement->inverseWorld, camera->pos, eye);
    V3D_MatMultiply(&camera->view, &placement->world, &placement->modelView);
    V3D_LevelSetPlanes(camera, placement, eye);
    FindVisibleClusters(level, placement, eye);

    s.noVisibility = noVisibility;
    // Taken after FindVisibleClusters, which may reallocate the array. Null means that nothing is
    // rejected by cluster.
    const uint8_t* visible = noVisibility ? nullptr : placement->visibleClusters.data();
    // Has to come before the walk and the doors, which both chain into the same batches.
    V3D_LevelBeginChaining(level);
    V3D_LevelWalk(level, placement, visible);
    if (!placement->focusBoxes)
        DrawDoors(level, placement, camera, visible);

    BeginBatches(placement);
    for (int i = 0; i < 3; ++i) {
        placement->eye[i] = eye[i];
        // Added in double precision and rounded once at the end, because posD may be large
        // compared with the eye.
        placement->eye2[i] = float(double(eye[i]) + camera->posD[i]);
    }
    if (!V3D_GetLevelDepthPass())
        V3D_LevelSetupLights(placement);

    for (V3DLEVELBATCH* batch : level->sortedBatches) {
        // An empty first chain means that nothing was added to this batch in this frame.
        if (!batch || batch->chains[0].firstSurface < 0)
            continue;
        V3DLEVELSHADER* shader = batch->shader;
        const uint32_t flags = shader ? shader->flags : 0;
        if (flags & V3D_SHF_TRANSLUCENT) {
            // Copied by value, because the batch's chains are emptied at the end of this round.
            // Slots from earlier frames are reused before the list grows: after a frame with 3
            // copies, one with 2 overwrites the first two.
            if (size_t(placement->translucentCount) >= placement->translucent.size())
                placement->translucent.push_back(*batch);
            else
                placement->translucent[size_t(placement->translucentCount)] = *batch;
            ++placement->translucentCount;
        } else if (shader && !(flags & V3D_SHF_SURFACE4)) {
            V3D_DrawLevelBatch(level, placement, placement->eye2, batch, shader, time, &placement->modelView);
        }
        // Also done for batches that were not drawn, so no chain carries over into the next frame
        // or placement.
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
        // Cleared here because the setting in the shared state may come from another placement's
        // first pass.
        s.noVisibility = 0;
        const int count = std::min(placement->translucentCount, int(placement->translucent.size()));
        for (int i = 0; i < count; ++i) {
            V3DLEVELBATCH* batch = &placement->translucent[size_t(i)];
            if (batch->shader && !(batch->shader->flags & V3D_SHF_SURFACE4))
                V3D_DrawLevelBatch(level, placement, placement->eye2, batch, batch->shader, time,
                                   &placement->modelView);
        }
    }
    // Runs even with nothing translucent, so the state after this pass does not depend on the
    // scene.
    ResetTextureTransforms();
    V3D_DisableBlend();
    ResetState();
    for (int stage = 0; stage < 2; ++stage)
        V3D_WrapTextureStage(stage);
    // A second call without a new first pass draws nothing.
    placement->translucentCount = 0;
    return 0;
}

void V3D_SetLevelNormalPass(int off) {
    // A nonzero argument switches the pass off; zero flips it, so two calls with zero return to
    // where it was.
    LevelDraw().normalPass = off ? 0 : !LevelDraw().normalPass;
}

int V3D_GetLevelNormalPass() {
    return LevelDraw().normalPass;
}

int V3D_GetLevelDepthPass() {
    return V3D_DepthPass();
}

void V3D_SetLevelDepthRange(const V3DCAMERA* camera) {
    // A far distance of zero would divide by zero, so the previous vector stays.
    if (!camera || camera->farDist == 0.0f)
        return;
    float* v = LevelDraw().depthVector;
    v[0] = v[1] = v[3] = 0.0f;
    // The view looks along negative z, hence the sign. A far distance of 200 gives -0.005, which
    // takes z = -100 to 0.5.
    v[2] = -1.0f / camera->farDist;
}

void V3D_SetLevelShadowMap(int slot, V3DTEXTURE* texture, V3DCAMERA* lightCamera, float split,
                           const V3DMATRIX* matrix) {
    // There are four slots, 0 to 3; any other number is ignored.
    if (slot < 0 || slot > 3)
        return;
    LevelDrawState& s = LevelDraw();
    LevelDrawState::ShadowSlot& out = s.shadows[slot];
    out.texture = texture;
    out.camera = lightCamera;
    out.split = split;
    // Without a matrix the slot keeps its previous one, while texture, camera and split are
    // replaced.
    if (matrix)
        out.matrix = *matrix;
    s.framePending = 1;
}
