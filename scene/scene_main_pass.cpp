// The main scene pass: sky and fog colours, the interior walk (exterior models, level lights, doors, clusters, the
// camera's interior and the pick), the outdoor part (terrain, trees, ground cover, clutter), objects, the second
// interior walk and shadow volumes; and the companions that join the pick, draw the second walk and move doors.
#include <algorithm>
#include <cmath>

#include "core/list.h"
#include "math/fast_sqrt.h"
#include "models/shadow_volumes.h"
#include "models/v3d_instance.h"
#include "models/v3d_model.h"
#include "render/shaders/v3d_prim.h"
#include "render/shaders/v3d_shader.h"
#include "render/v3d_2d.h"
#include "render/v3d_camera.h"
#include "render/v3d_device.h"
#include "render/v3d_light.h"
#include "scene/frame_local.h"
#include "scene/lights/v3d_lights.h"
#include "scene/v3d_scene_system.h"
#include "scene/visibility/v3d_occlusion.h"

using namespace framedetail;

namespace {

constexpr uint32_t kCmpLessEqual = 4, kCmpAlways = 8;
constexpr float kClutterDistance = 30480.0f;
constexpr float kLevelLightReach = 5000.0f;
constexpr int kLevelLightSlots = 8;
constexpr float kGrey = 0.2f;

// Sky colours and the sky dome; returns the sky's shadow counter (0 without a sky).
int SkyStep(V3DSCENE* scene, V3DCAMERA* camera, float step) {
    // The shadow counter is returned even with the sky switched off, because the main pass stamps
    // interiors with it and hands it to the objects either way. Fog and sun colours are then left
    // as they were.
    V3DSCENEOWNERS& owners = V3D_SceneOwners();
    V3DSKYSTATE sky{};
    if (!scene->sky || !owners.readSky || !owners.readSky(scene->sky, &sky))
        return 0;
    if (!(scene->switches & kSwitchSky))
        return sky.shadowCounter;
    float a[3], b[3];
    std::copy(sky.fogColours[0], sky.fogColours[0] + 3, a);
    std::copy(sky.fogColours[1], sky.fogColours[1] + 3, b);
    // The offset goes into local copies filled afresh each frame, so it does not build up over
    // time. The first copy serves the ambient floor, ground cover and trees, the second the
    // terrain.
    if (scene->weather) {
        float offset[3] = {};
        if (owners.weatherColourOffset)
            owners.weatherColourOffset(scene->weather, offset);
        for (int i = 0; i < 3; ++i) {
            a[i] += offset[i];
            b[i] += offset[i];
        }
        if (owners.updateSkyPackedColour)
            owners.updateSkyPackedColour(scene->sky, offset);
    }
    V3D_SetAmbientFloor(a);
    if (owners.setGroundCoverFogColour)
        owners.setGroundCoverFogColour(a);
    if (owners.setTreeFogColour)
        owners.setTreeFogColour(a);
    if (owners.setTerrainFogColour)
        owners.setTerrainFogColour(b);
    // The packed colour holds red in bits 16 to 23, green in 8 to 15 and blue below: 0x00ff8040
    // gives 255, 128 and 64.
    const int red = int((sky.sunColour >> 16) & 0xff), green = int((sky.sunColour >> 8) & 0xff),
              blue = int(sky.sunColour & 0xff);
    V3D_SetSunColor(red, green, blue);
    if (owners.setParticleSunColour)
        owners.setParticleSunColour(red, green, blue);
    if (owners.setVegetationColours) {
        const float sun[3] = {float(red), float(green), float(blue)};
        uint8_t third[3];
        for (int i = 0; i < 3; ++i)
            third[i] = uint8_t(std::clamp(sky.thirdColour[i] * 255.0f, 0.0f, 255.0f));
        owners.setVegetationColours(sun, sky.sunColour, third);
    }
    float d[3] = {sky.sunDirection[0], sky.sunDirection[1], sky.sunDirection[2]};
    V3D_FastNormalize(d);
    std::copy(d, d + 3, Shared().sunDirection);
    V3D_SetSunDirectionRaw(d[0], d[1], d[2]);
    std::copy(sky.screenColour, sky.screenColour + 3, scene->screenColour);
    // This frame's interior walk has not run yet, so the choice rests on the result of the last
    // one. Indoors only a grey clear colour is set; kSwitchForceSky brings the dome back
    // regardless.
    if (!scene->prevOutsideVisible && !(scene->switches & kSwitchForceSky)) {
        V3D_SetClearColor(kGrey, kGrey, kGrey, 1.0f);
    } else {
        WireframeSuspend wireframe;
        // The dome passes the depth test everywhere and writes no depth, so whatever is drawn
        // later can cover it. V3D_DrawSceneMainPass puts back the normal test and the writes right
        // after SkyStep.
        V3D_SetZFunc(kCmpAlways);
        V3D_SetZWrite(0);
        if (owners.drawSky)
            owners.drawSky(scene->sky, camera);
        if (owners.drawSkyObjects)
            owners.drawSkyObjects(scene->sky, camera, step);
    }
    return sky.shadowCounter;
}

// The level light slots of one placement: the nearest lights of the box around the camera.
void LightLevel(V3DOBJECT* o, const double* cameraPos) {
    V3DSCENEOWNERS& owners = V3D_SceneOwners();
    if (!owners.setLevelLight)
        return;
    V3DLIGHTMAN* manager = V3D_CurrentLightManager;
    const int max = manager ? V3D_GetMaxObjectLights(manager) : 0;
    const int limit = std::min(max, kLevelLightSlots);
    V3DLIGHTLIST lights{};
    if (limit > 0 && V3D_GetLightCount(manager) > 0) {
        double box[6];
        for (int i = 0; i < 3; ++i) {
            box[i] = double(float(cameraPos[i] - kLevelLightReach));
            box[3 + i] = double(float(cameraPos[i] + kLevelLightReach));
        }
        V3D_GetLightsForBox(box, manager, &lights, V3D_LIGHTMASK_LEVELS, 0);
    }
    const int taken = int(std::min<intptr_t>(lights.count, limit));
    for (int i = 0; i < taken; ++i) {
        const V3DLIGHT* light = lights.lights[i];
        if (light->kind == V3D_LIGHT_GLOBAL)
            continue;  // a global light leaves its slot as it was
        // The factor 128 leaves room for lights brighter than 1: 1.0 becomes 128, and from about
        // 2.0 upwards the byte stays at 255. A colour of (1, 0.5, 0) packs to 0xff804000.
        auto byte = [](float c) { return uint32_t(std::clamp(int(c * 128.0f), 0, 255)); };
        const uint32_t colour =
            0xff000000u | byte(light->color[0]) << 16 | byte(light->color[1]) << 8 | byte(light->color[2]);
        const float relative[3] = {float(light->position[0] - cameraPos[0]), float(light->position[1] - cameraPos[1]),
                                   float(light->position[2] - cameraPos[2])};
        const bool known = light->kind == V3D_LIGHT_SPOT || light->kind == V3D_LIGHT_POINT;
        owners.setLevelLight(o->level, o->placement, i, colour, known ? light : nullptr, relative);
    }
    // Unused slots are cleared on each call, or lights taken for an earlier camera position would
    // go on lighting the level.
    for (int i = taken; i < kLevelLightSlots; ++i)
        owners.setLevelLight(o->level, o->placement, i, 0, nullptr, nullptr);
}

void PickLevel(V3DSCENE* scene, V3DOBJECT* o, V3DCAMERA* camera, const double* cameraPos) {
    V3DSCENEOWNERS& owners = V3D_SceneOwners();
    V3DPICKRECORD& pick = scene->pick;
    if (!owners.pickLevel || !o->level)
        return;
    // The distance of -1 stands for no hit and fails the test below if pickLevel leaves it alone.
    V3DLEVELHIT hit{-1.0, {}, {}, 0, 0, nullptr};
    owners.pickLevel(o->level, o->placement, camera, pick.x, pick.y, pick.range, &hit);
    // pick.range is the distance a new hit has to beat, and each accepted hit lowers it. From 900,
    // a hit at 400 is taken and sets 400; a later one at 650 is then refused.
    if (!(hit.distance >= 0.0 && hit.distance < pick.range))
        return;
    pick.hitObject = o;
    pick.words[0] = pick.words[1] = pick.words[4] = pick.words[5] = 0;
    pick.words[2] = hit.surface;
    pick.words[3] = hit.extra;
    for (int i = 0; i < 3; ++i) {
        // The level reports its hit relative to the camera; adding the camera position gives the
        // world point.
        pick.hitPoint[i] = cameraPos[i] + hit.point[i];
        pick.floats[i] = hit.normal[i];
    }
    pick.floats[3] = pick.floats[4] = 0.0f;
    pick.range = hit.distance;
    pick.extra = 0;
    pick.name = hit.material;
}

void DrawExterior(V3DSCENE* scene, V3DOBJECT* o, V3DCAMERA* camera) {
    V3D_SetDeformerList((scene->switches & kSwitchCloth) ? o->cloth : nullptr);
    // V3D_SetNodeLights is given the address of this list, and the lights stay set after the
    // function returns, until they are cleared or replaced. A list on the stack would be gone by
    // then. The count is reset because the last object's lights are still in it.
    static V3DLIGHTLIST lights;
    lights.count = 0;
    if (V3D_CurrentLightManager)
        V3D_GetLightsForBox(o->bounds, V3D_CurrentLightManager, &lights, V3D_LIGHTMASK_OBJECTS, intptr_t(o));
    V3D_SetNodeLights(o->centre, reinterpret_cast<void**>(&lights));
    // Both are table indices kept in the flags, and 0 means no colour change, so entry 0 of either
    // table is not used here. After the draw the add colour returns to black and the tint to
    // white, or the next model would inherit them.
    const int mark = int(o->flags & V3D_OBJF_ADDCOLOUR_MASK), layer = int((o->flags & V3D_OBJF_TINT_MASK) >> 22);
    if (mark)
        V3D_SetAddColor(scene->addColours[mark][0], scene->addColours[mark][1], scene->addColours[mark][2]);
    if (layer)
        V3D_SetTintColor(scene->tints[layer][0], scene->tints[layer][1], scene->tints[layer][2]);
    V3D_BeginModelDraw();
    V3D_DrawModelInstance(o->instance, camera);
    V3D_EndModelDraw();
    if (mark)
        V3D_SetAddColor(0, 0, 0);
    if (layer)
        V3D_SetTintColor(255, 255, 255);
}

// Children and view points of an interior: portal placements, door clusters that lead outside, doors opened near
// the scene's view points.
void InteriorChildren(V3DSCENE* scene, V3DOBJECT* o, V3DCAMERA* camera, const double* cameraPos) {
    V3DSCENEOWNERS& owners = V3D_SceneOwners();
    if (o->childPortals)
        for (V3DLISTNODE* n = o->childPortals->head; n; n = n->next) {
            auto* child = static_cast<V3DOBJECT*>(n->data);
            // A portal child only has its matrix refreshed. Other children first get a matrix from
            // the parent's placement, because cameraInLevelState then tests the camera against it;
            // an answer of 4, the outside state in InteriorWalk too, links the cluster.
            if (child->kind == V3D_OBJ_PORTAL) {
                if (child->level && owners.updateInteriorMatrix)
                    owners.updateInteriorMatrix(child->portalNode, child->placement);
                continue;
            }
            if (owners.updateChildPortalMatrix)
                owners.updateChildPortalMatrix(child->placement, o->placement);
            if (owners.cameraInLevelState && owners.linkDoorCluster &&
                owners.cameraInLevelState(camera, child->placement, child->level) == 4)
                owners.linkDoorCluster(o->level, o->placement, n->value);
        }
    if (owners.openDoorsNearPoint && o->level)
        for (int i = 0; i < scene->viewPointCount; ++i) {
            const float relative[3] = {float(scene->viewPoints[i][0] - cameraPos[0]),
                                       float(scene->viewPoints[i][1] - cameraPos[1]),
                                       float(scene->viewPoints[i][2] - cameraPos[2])};
            owners.openDoorsNearPoint(relative, scene->viewDirections[i], o->level, o->placement, camera, i == 0);
        }
}

// The walk counts as outside until an interior reports the camera within it, so a scene without
// interiors takes the outdoor branch. holding starts as the interior kept from the last frame.
struct Walk {
    int outside = 1;
    V3DOBJECT* holding = nullptr;
};

void InteriorWalk(V3DSCENE* scene, V3DCAMERA* camera, V3DOBJECT* cameraInterior, int skyVersion,
                  const double* reference, Walk& walk) {
    V3DSCENEOWNERS& owners = V3D_SceneOwners();
    double cameraPos[3];
    CameraPosition(camera, cameraPos);
    const bool picking = scene->pickWord & 1;
    ForEachObject(scene, V3D_SCENELIST_INTERIORS, [&](V3DOBJECT* o) {
        if (o->flags & V3D_OBJF_HIDDEN)
            return;
        // With a list of A, B and C and B held, A is passed over; if B then reports state 4 the
        // hold ends, and C is handled in the same walk.
        if (walk.holding && walk.holding != o)
            return;  // the camera is inside another interior and no level objects exist
        if (o != cameraInterior && (scene->switches & kSwitchOccluders)) {
            double box[6];
            std::copy(o->bounds, o->bounds + 6, box);
            // The bottom of the box is set to its top less the model's own height, which leaves
            // out bounds that reach below the model. Bounds from -50 to 30 with a model 20 high
            // are tested as 10 to 30.
            if (o->model)
                box[2] = box[5] - double(o->model->boundsMax[2] - o->model->boundsMin[2]);
            if (!V3D_OcclusionTestBox(box, camera, scene->occlusion))
                return;
        }
        o->shadowStamp = skyVersion;
        o->cameraDistance2 = Distance2(o->centre, cameraPos);
        SelectDetail(o);
        NegateBaseTranslation(o);
        if (o != walk.holding)
            DrawExterior(scene, o, camera);
        V3D_RestoreInstanceTransforms(o->instance, cameraPos);
        if (o->flags & V3D_OBJF_CLIP_PASS)
            V3D_DrawClipperVolumes(o->instance, camera);
        if (o->effects && owners.queueObjectEffects)
            owners.queueObjectEffects(o);
        if (!o->level)
            return;
        if (owners.updateInteriorMatrix)
            owners.updateInteriorMatrix(o->baseNode, o->placement);
        InteriorChildren(scene, o, camera, cameraPos);
        LightLevel(o, cameraPos);
        V3D_SetDeformerList(nullptr);
        V3D_SetNodeLights(nullptr, nullptr);
        if (owners.drawInteriorLevel)
            owners.drawInteriorLevel(o->level, o->placement, camera, scene->time,
                                     (o->flags & V3D_OBJF_INTERIOR_OPTION) ? 1 : 0);
        const int state = owners.cameraInLevelState ? owners.cameraInLevelState(camera, o->placement, o->level) : 0;
        // State 2 puts the camera inside and makes the main pass take the indoor branch; 4 ends
        // the hold. Any other value, or no callback at all, leaves the walk as it is.
        if (state == 2) {
            walk.holding = o;
            walk.outside = 0;
        } else if (state == 4) {
            walk.holding = nullptr;
            walk.outside = 1;
        }
        if (owners.cameraInCluster && owners.cameraInCluster(camera, o->placement, o->level))
            scene->cameraInInterior = 1;
        if (owners.levelCentreDistance)
            scene->nearestInterior =
                std::min(scene->nearestInterior, owners.levelCentreDistance(o->placement, o->level, reference));
        if (picking && !(o->flags & V3D_OBJF_NO_SCREEN_PICK)) {
            // Both picks share pick.range, so the level replaces the model's hit only when it is
            // nearer.
            PickModel(scene, o, o->instance, camera, scene->pick.x, scene->pick.y, o->scaledPicking);
            PickLevel(scene, o, camera, cameraPos);
        }
    });
}

void SetFog(V3DSCENE* scene, V3DCAMERA* camera) {
    if ((scene->switches & kSwitchFog) && !(scene->switches & kSwitchDepthPass))
        V3D_SetFog(scene->screenColour[0], scene->screenColour[1], scene->screenColour[2], scene->fogDistances[0],
                   scene->fogDistances[1], camera->nearDist, camera->farDist);
}

void Terrain(V3DSCENE* scene, V3DCAMERA* camera, float step) {
    V3DSCENEOWNERS& owners = V3D_SceneOwners();
    ForEachObject(scene, V3D_SCENELIST_TERRAINS, [&](V3DOBJECT* t) {
        if (owners.drawTerrain)
            owners.drawTerrain(scene->sky, t->terrain, camera, step);
        V3DPICKRECORD& pick = scene->pick;
        if (!(scene->pickWord & 1) || (t->flags & V3D_OBJF_NO_SCREEN_PICK) || !owners.pickTerrainAtScreen)
            return;
        double distance = -1.0, point[3] = {};
        float normal[3] = {};
        owners.pickTerrainAtScreen(t->terrain, camera, pick.x, pick.y, pick.range, &distance, point, normal);
        if (!(distance >= 0.0 && distance < pick.range))
            return;
        pick.hitObject = t;
        std::fill(pick.words, pick.words + 6, 0);
        for (int i = 0; i < 3; ++i) {
            // Unlike in PickLevel the point is stored as it comes, with no camera position added,
            // and the surface lookup below uses its first two coordinates.
            pick.hitPoint[i] = point[i];
            pick.floats[i] = normal[i];
        }
        pick.floats[3] = pick.floats[4] = 0.0f;
        pick.range = distance;
        pick.extra = 0;
        const char* surface = nullptr;
        if (owners.groundSurfaceAt)
            owners.groundSurfaceAt(t->terrain, float(pick.hitPoint[0]), float(pick.hitPoint[1]), &surface);
        pick.name = surface;
    });
}

void SecondWalk(V3DSCENE* scene, V3DCAMERA* camera) {
    V3DSCENEOWNERS& owners = V3D_SceneOwners();
    if (owners.drawInteriorLevelPass2)
        ForEachObject(scene, V3D_SCENELIST_INTERIORS, [&](V3DOBJECT* o) {
            // Only the hidden flag and the level count here: interiors the first walk skipped
            // through a hold or occlusion are drawn as well.
            if (!(o->flags & V3D_OBJF_HIDDEN) && o->level)
                owners.drawInteriorLevelPass2(o->level, o->placement, camera, scene->time);
        });
}

}  // namespace

// The interior walk comes before everything outdoors because it decides whether the outdoor part
// is drawn at all. Its result is also kept for the next frame, where it chooses between dome and
// grey and names the first held interior.
void V3D_DrawSceneMainPass(V3DSCENE* scene, V3DCAMERA* camera, V3DCAMERA* callerCamera, float step,
                           V3DOBJECT* cameraInterior, V3DVISNODE* visible, const double* reference) {
    if (!scene || !camera)
        return;
    V3DSCENEOWNERS& owners = V3D_SceneOwners();
    const uint32_t sw = scene->switches;
    V3D_SetShadowDistances((sw & kSwitchShadowVolumes) ? 1 : 0, scene->detailDistances[0], scene->detailDistances[1]);
    if (sw & kSwitchShadowVolumes)
        V3D_BeginShadowVolumes();
    scene->inMainPass = 1;
    scene->effectDrawList = nullptr;
    if (V3DPRIM* prim = V3D_GetPrimBuilder()) {
        V3D_PrimFlush(prim);
        V3D_PrimSetCamera(prim, camera);
    }
    V3D_SetProjectionMatrix(&camera->proj);
    const int skyCounter = SkyStep(scene, camera, step);
    V3D_SetZFunc(kCmpLessEqual);
    V3D_SetZWrite(1);
    float sun[3];
    // Read after SkyStep, which may set it. The objects get these values, and the sun is written
    // back after them, capped at 255, so a change made while drawing objects does not reach the
    // later steps.
    V3D_GetSunColor(sun);

    scene->cameraInInterior = 0;
    scene->nearestInterior = 1e38f;
    Walk walk;
    walk.holding = static_cast<V3DOBJECT*>(scene->prevInterior);
    const double* ref = reference ? reference : scene->reference;
    if (sw & kSwitchInteriors)
        InteriorWalk(scene, camera, cameraInterior, skyCounter, ref, walk);

    auto objects = [&] {
        if (sw & kSwitchObjects)
            V3D_DrawSceneObjects(scene, camera, callerCamera, skyCounter, visible, sun[0], sun[1], sun[2]);
        V3D_SetSunColorF(std::min(sun[0], 255.0f), std::min(sun[1], 255.0f), std::min(sun[2], 255.0f));
    };
    // Shared by both branches so that the order stays the same: deformed batches are flushed
    // before the second walk, and the shadow volumes come after everything else drawn here.
    auto finish = [&] {
        if (scene->callback)
            scene->callback(camera, scene, 1);
        V3D_FlushDeformedBatch(camera);
        if (sw & kSwitchPass2)
            SecondWalk(scene, camera);
        if (sw & kSwitchShadowVolumes)
            V3D_DrawShadowVolumes(camera);
    };
    if (walk.outside) {
        SetFog(scene, camera);
        if (sw & kSwitchTerrain)
            Terrain(scene, camera, step);
        if (sw & kSwitchTrees) {
            // Set again so that the trees do not depend on the fog state the terrain drawing
            // leaves.
            SetFog(scene, camera);
            V3D_DrawSceneTrees(scene, camera);
        }
        if (sw & kSwitchFog)
            V3D_DisableFog();
        if (scene->scrub && (sw & kSwitchGroundCover) && owners.drawGroundCover)
            owners.drawGroundCover(scene->scrub, camera, scene->time);
        objects();
        if (sw & kSwitchClutter) {
            if (owners.prepareClutter)
                owners.prepareClutter(camera, callerCamera, kClutterDistance, 0.0f);
            if (owners.drawClutter)
                owners.drawClutter(camera);
        }
        finish();
        // Drops a hold from the last frame that was not confirmed in this one, for example because
        // the held interior is now hidden. Otherwise the next walk would go on skipping the other
        // interiors.
        walk.holding = nullptr;
    } else {
        if (sw & kSwitchFog)
            V3D_DisableFog();
        objects();
        finish();
    }
    // A pick request lasts for one main pass; its outcome stays in scene->pick.
    scene->pickWord = 0;
    if (V3DPRIM* prim = V3D_GetPrimBuilder())
        V3D_PrimFlush(prim);
    V3D_SetNodeLights(nullptr, nullptr);
    if (scene->marginH || scene->marginV)
        V3D_SetViewport(0, 0, V3D_ScreenWidth(), V3D_ScreenHeight());
    scene->inMainPass = 0;
    scene->prevOutsideVisible = walk.outside;
    scene->prevInterior = walk.holding;
}

// The pass test keeps shadow, reflection and depth draws out of the pick. PickModel's success is
// read from its effect: a lowered range or a changed hit object. Only then are words 4 and 5
// written, so a miss keeps those of the earlier hit.
void V3D_PickDrawnModel(V3DSCENE* scene, V3DINSTANCE* instance, intptr_t word1, intptr_t word2, int parameter) {
    if (!scene || !instance || !(scene->pickWord & 1) || scene->pass != 1)
        return;
    V3DCAMERA* camera = scene->pick.camera;
    if (!camera)
        return;
    void* before = scene->pick.hitObject;
    const double range = scene->pick.range;
    PickModel(scene, &V3D_NullObject, instance, camera, scene->pick.x, scene->pick.y, parameter);
    if (scene->pick.range < range || scene->pick.hitObject != before) {
        scene->pick.words[4] = word1;
        scene->pick.words[5] = word2;
    }
}

// With kSwitchPass2 on, the main pass has already made the second walk in its finishing step, so
// this does nothing and the levels are not drawn twice.
void V3D_DrawInteriorsSecondPass(V3DSCENE* scene, V3DCAMERA* camera) {
    if (scene && camera && (scene->switches & kSwitchInteriors) && !(scene->switches & kSwitchPass2))
        SecondWalk(scene, camera);
}

void V3D_UpdateInteriorDoors(V3DSCENE* scene, V3DCAMERA* camera, float step) {
    if (!scene)
        return;
    V3DSCENEOWNERS& owners = V3D_SceneOwners();
    V3DLIST* interiors = scene->lists[V3D_SCENELIST_INTERIORS];
    double cameraPos[3] = {};
    // Without a camera the first interior's centre serves as the origin for relative positions;
    // with neither, the origin stays zero.
    if (camera)
        CameraPosition(camera, cameraPos);
    else if (interiors && interiors->head)
        std::copy_n(static_cast<V3DOBJECT*>(interiors->head->data)->centre, 3, cameraPos);
    ForEachObject(scene, V3D_SCENELIST_INTERIORS, [&](V3DOBJECT* o) {
        // Hidden interiors are handled too, and the main pass may not have placed them, so
        // transforms are worked out here. updateDoors comes last, once the matrices of the level
        // and its children have been refreshed.
        V3D_ComputeObjectTransform(o);
        NegateBaseTranslation(o);
        V3D_RestoreInstanceTransforms(o->instance, cameraPos);
        if (!o->level)
            return;
        if (owners.updateInteriorMatrix)
            owners.updateInteriorMatrix(o->baseNode, o->placement);
        InteriorChildren(scene, o, camera, cameraPos);
        if (owners.updateDoors)
            owners.updateDoors(o->level, o->placement, camera, step);
    });
}
