// The object loops of a frame: the main pass (lighting kind, dynamic lights, palettes, the one-shot occlusion test,
// effects and the screen pick), the screen depth pass, the water reflection, the shadow casters of a cascade and the
// trees with their pick.
#include <algorithm>
#include <cstring>

#include "core/list.h"
#include "math/fast_sqrt.h"
#include "models/model_queries.h"
#include "models/v3d_instance.h"
#include "models/v3d_model.h"
#include "render/shaders/v3d_collection.h"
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

// The low three flag bits give a mark from 0 to 7, and bits 22 to 24 give a layer from 0 to 7
// after the shift. Flags of 0x800003, for instance, mean mark 3 and layer 2.
constexpr uint32_t kMarkMask = 0x7, kLayerMask = 0x1c00000;
constexpr int kLayerShift = 22;
constexpr float kClutterDistance = 30480.0f;
// Lighting of objects inside an interior without a light volume: the normalised (1, 1, 2), white, fog 50/255.
constexpr float kInteriorDirection[3] = {0.40824827f, 0.40824827f, 0.8164966f};
constexpr float kInteriorColour[3] = {255.0f, 255.0f, 255.0f};
constexpr float kInteriorFog[3] = {0.196078f, 0.196078f, 0.196078f};

// In pixels and shared by all scenes. The main pass sets it back to 0 when it ends, so a tolerance
// holds for one main pass and must be set again before the next.
int PickTolerance = 0;

// Colours are capped at 255 from above only, and direction and fog go through unchanged.
void SetSun(const float* direction, const float* colour, const float* fog) {
    V3D_SetSunDirectionRaw(direction[0], direction[1], direction[2]);
    V3D_SetSunColorF(std::min(colour[0], 255.0f), std::min(colour[1], 255.0f), std::min(colour[2], 255.0f));
    V3D_SetAmbientFloor(fog);
}

// The lighting kinds of the main loop; outdoor values are put back once when an indoor object is followed by an
// outdoor one.
struct Lighting {
    // Filled by V3D_DrawSceneObjects before its loop. Restore writes these values back, so they
    // must be set before the first Apply.
    float outdoorDirection[3];
    float outdoorFog[3];
    float outdoorColour[3];
    // True while the device holds interior values. It lets a run of outdoor objects pass without
    // setting the sun again.
    bool indoors = false;
    // The values of the last object that had a valid light volume; the interior default until one had.
    float volumeDirection[3] = {kInteriorDirection[0], kInteriorDirection[1], kInteriorDirection[2]};
    float volumeColour[3] = {kInteriorColour[0], kInteriorColour[1], kInteriorColour[2]};

    // Picks one of three cases: an interior with a light volume, an interior without one, or
    // outdoors. It must run before each object is drawn, because the sun is device state left over
    // from the object before.
    void Apply(V3DOBJECT* o) {
        V3DSCENEOWNERS& owners = V3D_SceneOwners();
        if (o->lightVolume >= 0 && o->cellInterior) {
            V3DOBJECT* interior = o->cellInterior;
            float direction[3], colour[3];
            // The answer goes into locals first, so a failed look-up leaves the last valid volume
            // values untouched and they are used again below.
            if (interior->placement && owners.lightVolume &&
                owners.lightVolume(interior->placement, interior->level, o->lightVolume, direction, colour)) {
                std::copy(direction, direction + 3, volumeDirection);
                for (int i = 0; i < 3; ++i)
                    volumeColour[i] = std::min(colour[i], 255.0f);
            }
            SetSun(volumeDirection, volumeColour, kInteriorFog);
            indoors = true;
        } else if (o->cellInterior) {
            SetSun(kInteriorDirection, kInteriorColour, kInteriorFog);
            indoors = true;
        } else if (indoors) {
            Restore();
        }
    }
    void Restore() {
        SetSun(outdoorDirection, outdoorColour, outdoorFog);
        indoors = false;
    }
};

// Tries the requested pixel first and, only if nothing is hit there, four points t pixels away.
// For (100, 50) and t = 3 these are (100, 47), (103, 50), (100, 53) and (97, 50), and the first
// hit ends the search.
void PickObject(V3DSCENE* scene, V3DOBJECT* o, const V3DCAMERA* camera) {
    const int x = scene->pick.x, y = scene->pick.y, t = PickTolerance;
    if (PickModel(scene, o, o->instance, camera, x, y, o->scaledPicking) || t == 0)
        return;
    const int width = V3D_ScreenWidth(), height = V3D_ScreenHeight();
    const int around[4][2] = {{x, y - t}, {x + t, y}, {x, y + t}, {x - t, y}};
    for (const auto& p : around) {
        // Near a screen edge some of the four points fall outside the screen. They are skipped and
        // the others are still tried.
        if (p[0] < 0 || p[1] < 0 || p[0] >= width || p[1] >= height)
            continue;
        if (PickModel(scene, o, o->instance, camera, p[0], p[1], o->scaledPicking))
            return;
    }
}

// Objects flagged V3D_OBJF_FORCE_EFFECTS are left out here. The main loop calls this for occluded
// objects as well as drawn ones, so effects don't vanish with the model that carries them.
void QueueEffects(V3DOBJECT* o) {
    if (o->effects && !(o->flags & V3D_OBJF_FORCE_EFFECTS) && V3D_SceneOwners().queueObjectEffects)
        V3D_SceneOwners().queueObjectEffects(o);
}

// The casters of one cascade pass the culling of the shadow loop.
bool CasterPasses(V3DSCENE* scene, V3DOBJECT* o, V3DCAMERA* cascadeCamera, const double* mainPos,
                  const double* cascadePos) {
    // This test also applies to objects with a draw callback. A failure clears the object's
    // visible flag as well as rejecting the caster, and nothing in this function sets the flag
    // again.
    if ((scene->switches & kSwitchShadowCull)) {
        double box[6];
        OccludeeBox(o, box);
        if (!V3D_OcclusionTestBox(box, cascadeCamera, scene->occlusion)) {
            o->flags &= ~V3D_OBJF_VISIBLE;
            return false;
        }
    }
    // Callback objects skip both tests. For the others the distance is taken from the main camera,
    // so a shadow ends where its object stops being shown, while the sphere is tested against the
    // cascade's own view.
    if (!o->drawCallback) {
        if (Distance2(o->position, mainPos) > o->visibleDistance2)
            return false;
        if ((scene->switches & kSwitchFrustum) && !SphereVisible(o, cascadeCamera, cascadePos))
            return false;
    }
    return true;
}

}  // namespace

namespace framedetail {

// Returns whether the ray hit the model, not whether the record changed. The record is written
// only for a hit nearer than pick.range, which then shrinks to that distance, so the nearest hit
// wins whatever the order of calls.
bool PickModel(V3DSCENE* scene, void* hitObject, V3DINSTANCE* instance, const V3DCAMERA* camera, int x, int y,
               int scaled) {
    V3DPICKRECORD& pick = scene->pick;
    V3DNODE* node = nullptr;
    V3DMATERIAL* material = nullptr;
    // The distance starts negative so that a hit reported without a distance fails the range check
    // below instead of counting as a hit at 0.
    float point[3] = {}, distance = -1.0f, normal[3] = {}, uv[2] = {};
    int32_t trigger = 0;
    const V3DRAYHIT hit{nullptr, &node, &material, point, &distance, normal};
    if (!instance || !camera)
        return false;
    // The model as drawn, placed for the pick camera, under the model pick's rules: skinned nodes answer through
    // their hit volumes under hardware skinning, and parts that block nothing (invisible, non-blocking, fully
    // transparent) are passed over. The instance pick has neither.
    V3D_RestoreInstanceTransforms(instance, camera->posD);
    // The trigger is asked for only when the request set its flag; otherwise it stays 0 in the
    // record.
    if (!V3D_PickModel(camera, x, y, instance->model, float(pick.range), &hit, uv, pick.flag ? &trigger : nullptr,
                       scaled))
        return false;
    if (!(distance >= 0.0f && double(distance) < pick.range))
        return true;  // a hit, though not a nearer one: the tolerance points are not tried either
    double cameraPos[3];
    CameraPosition(camera, cameraPos);
    pick.hitObject = hitObject;
    pick.words[0] = intptr_t(node);
    pick.words[1] = intptr_t(material);
    for (int i = 2; i < 6; ++i)
        pick.words[i] = 0;
    // The hit point is relative to the camera. Adding the camera position in double precision
    // gives world coordinates without losing accuracy far from the origin.
    for (int i = 0; i < 3; ++i) {
        pick.hitPoint[i] = cameraPos[i] + point[i];
        pick.floats[i] = normal[i];
    }
    pick.range = distance;
    pick.floats[3] = uv[0];
    pick.floats[4] = uv[1];
    pick.extra = trigger;
    pick.name = node ? node->name : nullptr;
    return true;
}

// Needs cameraDistance2 to be current. The values in the detail list are compared with the squared
// distance directly, so they must be squares too: a node meant to vanish beyond 100 units carries
// 10000.
void SelectDetail(V3DOBJECT* o) {
    const float d2 = o->cameraDistance2;
    if (o->detailList)
        for (V3DLISTNODE* n = o->detailList->head; n; n = n->next) {
            auto* state = static_cast<V3DINSTANCENODE*>(n->data);
            if (!state)
                continue;
            if (d2 > float(n->value))
                V3D_HideInstanceNodeState(state);
            else
                V3D_ShowInstanceNodeState(state);
        }
    // Exactly one of the two nodes is shown: the base up to and including the shell distance, the
    // shell beyond it. With only one of them present, neither is touched.
    if (o->shellNodeState && o->baseNodeState) {
        auto* shell = static_cast<V3DINSTANCENODE*>(o->shellNodeState);
        auto* base = static_cast<V3DINSTANCENODE*>(o->baseNodeState);
        const bool far = d2 > o->shellDistance2;
        (far ? V3D_HideInstanceNodeState : V3D_ShowInstanceNodeState)(base);
        (far ? V3D_ShowInstanceNodeState : V3D_HideInstanceNodeState)(shell);
    }
}

// The stage tells a draw callback which pass is running: 0 shadow casters, 1 main, 2 depth, 3
// reflection. distanceFrom may be null only when the stored distance is used. Returns the
// callback's result, or 1 for a plain model draw.
int CommonDraw(V3DSCENE* scene, V3DOBJECT* o, V3DCAMERA* camera, const double* distanceFrom, int stage,
               bool useStoredDistance) {
    if (!useStoredDistance)
        o->cameraDistance2 = Distance2(o->position, distanceFrom);
    NegateBaseTranslation(o);
    SelectDetail(o);
    // Set for each object, to null if need be, so that one object's cloth does not deform the
    // next.
    V3D_SetDeformerList((scene->switches & kSwitchCloth) ? o->cloth : nullptr);
    if (o->drawCallback)
        return o->drawCallback(camera, o, stage);
    V3D_BeginModelDraw();
    V3D_DrawModelInstance(o->instance, camera);
    V3D_EndModelDraw();
    return 1;
}

}  // namespace framedetail

void V3D_SetPickTolerance(int tolerance, V3DSCENE* scene) {
    if (scene)
        PickTolerance = std::max(tolerance, 0);
}

// Expects the visible list nearest first, with each object's cameraDistance2 already filled in.
// Sun direction and ambient floor are read back from the device, so the outdoor values must be set
// before the call; the sun colour comes in as arguments.
void V3D_DrawSceneObjects(V3DSCENE* scene, V3DCAMERA* camera, V3DCAMERA* gameCamera, int skyShadowCounter,
                          V3DVISNODE* visible, float sunRed, float sunGreen, float sunBlue) {
    if (!scene || !camera)
        return;
    Occlusion& occ = OcclusionState();
    Lighting lighting;
    V3D_GetSunDirection(lighting.outdoorDirection);
    V3D_GetAmbientFloor(lighting.outdoorFog);
    lighting.outdoorColour[0] = sunRed;
    lighting.outdoorColour[1] = sunGreen;
    lighting.outdoorColour[2] = sunBlue;
    static V3DLIGHTLIST lights;
    // The manager's own limit applies up to 8: a limit of 12 gives 8 and a limit of 4 stays 4. The
    // count found for each object is cut to this below.
    const int limit = std::min(V3D_GetMaxObjectLights(V3D_CurrentLightManager), 8);
    // The list is nearest first: each object's lines, then its instance's, are asked for ahead of its turn.
    ObjectLookAhead<V3DVISNODE> ahead(visible);
    for (V3DVISNODE* n = visible; n; n = n->next) {
        ahead.Step();
        V3DOBJECT* o = n->object;
        // An occluded object skips lighting, drawing and picking, but its effects are still
        // queued.
        if (o->flags & V3D_OBJF_OCCLUDED) {
            QueueEffects(o);
            continue;
        }
        SelectDetail(o);
        // Runs once per object for each new counter value. The stamp is updated even for callback
        // objects, whose factor is left alone.
        if (o->shadowStamp != skyShadowCounter) {
            o->shadowStamp = skyShadowCounter;
            if (!o->drawCallback && o->scene)
                o->factor = 1.0f;
        }
        lighting.Apply(o);
        lights.count = 0;
        if (V3D_CurrentLightManager && limit > 0) {
            V3D_GetLightsForBox(o->bounds, V3D_CurrentLightManager, &lights, 4, intptr_t(o));
            lights.count = std::min<intptr_t>(lights.count, limit);
        }
        V3D_SetNodeLights(o->position, reinterpret_cast<void**>(&lights));
        const int mark = int(o->flags & kMarkMask), layer = int((o->flags & kLayerMask) >> kLayerShift);
        // If either index is set, both colours are written, the other one from entry 0 of its
        // table. Mark 3 with layer 0 uses addColours[3] and tints[0].
        const bool palette = mark || layer;
        if (palette) {
            V3D_SetAddColor(scene->addColours[mark][0], scene->addColours[mark][1], scene->addColours[mark][2]);
            V3D_SetTintColor(scene->tints[layer][0], scene->tints[layer][1], scene->tints[layer][2]);
        }
        const int drawn = CommonDraw(scene, o, camera, nullptr, 1, true);
        // Back to the neutral values, nothing added and full tint, or the colours would carry over
        // to the next object without a palette.
        if (palette) {
            V3D_SetAddColor(0, 0, 0);
            V3D_SetTintColor(255, 255, 255);
        }
        if (occ.oneShot && drawn)
            OneShotTest(o, camera);
        if (drawn)
            QueueEffects(o);
        if (drawn && (o->flags & V3D_OBJF_CLIP_PASS))
            V3D_DrawClipperVolumes(o->instance, camera);
        // Picking uses the game camera when one is given, even though the object was drawn with
        // another.
        if (drawn && (scene->pickWord & 1) && !(o->flags & V3D_OBJF_NO_SCREEN_PICK))
            PickObject(scene, o, gameCamera ? gameCamera : camera);
    }
    // Needed when the last lit object was indoors, since no outdoor object followed it to put the
    // sun back.
    if (lighting.indoors)
        lighting.Restore();
    V3D_SetDeformerList(nullptr);
    V3D_SetNodeLights(nullptr, nullptr);
    PickTolerance = 0;
    V3D_RenderQueueFlush(camera);
    V3DSCENEOWNERS& owners = V3D_SceneOwners();
    if (V3D_DebugPrimsDrawn && owners.flushDebugPrimitives)
        owners.flushDebugPrimitives(camera);
    // Cleared only after the whole list has been tested, so a request covers one complete main
    // pass.
    occ.oneShot = false;
}

void V3D_DrawDepthPass(V3DSCENE* scene, V3DCAMERA* camera, float time, V3DOBJECT* cameraInterior, V3DVISNODE* visible) {
    if (!scene || !camera)
        return;
    V3DSCENEOWNERS& owners = V3D_SceneOwners();
    double cameraPos[3];
    CameraPosition(camera, cameraPos);
    // Depth mode: every family writes the distance along the view over the far distance. The model items take
    // (0, 0, -1/far, 0) in camera space; the terrain and the mesh collections take the camera's plane (its view depth
    // row) times -1/far, the collections in world space and the terrain in the clip space its depth rows read, where
    // that plane is (0, 0, 0, 1/far) (the clip w is the distance along the view).
    V3D_SetDepthCamera(camera);
    // With a far distance of 1000 the clip plane's last value is 0.001, so a point 250 along the
    // view writes 0.25. Without a positive far distance there is nothing to divide by, and the
    // setup is skipped.
    if (camera->farDist > 0.0f) {
        const float clipPlane[4] = {0.0f, 0.0f, 0.0f, 1.0f / camera->farDist};
        V3D_SetShadowView(clipPlane, camera->farDist, 0.0f);
        V3D_SetCollectionDepthPass(1, -1.0f / camera->farDist);
    }
    V3D_SetDepthPass(1);
    // Only the first terrain in the list is drawn.
    if (scene->prevOutsideVisible && owners.drawTerrain && scene->lists[V3D_SCENELIST_TERRAINS] &&
        scene->lists[V3D_SCENELIST_TERRAINS]->head)
        owners.drawTerrain(scene->sky,
                           static_cast<V3DOBJECT*>(scene->lists[V3D_SCENELIST_TERRAINS]->head->data)->terrain, camera,
                           time);
    if (scene->switches & kSwitchInteriors)
        ForEachObject(scene, V3D_SCENELIST_INTERIORS, [&](V3DOBJECT* o) {
            if ((o->flags & V3D_OBJF_HIDDEN) || LibraryDisabled(o))
                return;
            // The interior holding the camera is never tested for occlusion, so it is always drawn
            // here.
            if (o != cameraInterior && (scene->switches & kSwitchOccluders)) {
                double box[6];
                OccludeeBox(o, box);
                if (!V3D_OcclusionTestBox(box, camera, scene->occlusion))
                    return;
            }
            CommonDraw(scene, o, camera, cameraPos, 2, false);
            V3D_RestoreInstanceTransforms(o->instance, cameraPos);
            if (o->level) {
                if (owners.updateInteriorMatrix)
                    owners.updateInteriorMatrix(o->baseNode, o->placement);
                if (owners.drawInteriorLevel)
                    owners.drawInteriorLevel(o->level, o->placement, camera, scene->time,
                                             (o->flags & V3D_OBJF_INTERIOR_OPTION) ? 1 : 0);
                if (owners.drawInteriorLevelPass2)
                    owners.drawInteriorLevelPass2(o->level, o->placement, camera, scene->time);
            }
        });
    Occlusion& occ = OcclusionState();
    for (V3DVISNODE* n = visible; n; n = n->next) {
        V3DOBJECT* o = n->object;
        // Without continuous occlusion the draws may stay queued until the flush after the loop.
        // With it, each object gets a query of its own.
        if (!occ.continuous) {
            CommonDraw(scene, o, camera, nullptr, 2, true);
            continue;
        }
        // Cleared before the new query, so an object that gets no query counts as visible.
        o->flags &= ~V3D_OBJF_OCCLUDED;
        V3DQUERY* q = V3D_BeginQuery(0);
        CommonDraw(scene, o, camera, nullptr, 2, true);
        // The flush must come before the query ends; otherwise the object's queued draws would run
        // outside it and go uncounted.
        const int drawn = V3D_RenderQueueFlush(camera);
        if (!q)
            continue;
        V3D_EndQuery(q);
        // A query with draws in it is kept with its object for its result to be read later. One
        // that covered no draws says nothing about visibility and is freed at once.
        if (drawn > 0)
            occ.queries.emplace_back(q, o);
        else
            V3D_FreeQuery(q);
    }
    V3D_RenderQueueFlush(camera);
    if ((scene->switches & kSwitchGroundCover) && scene->scrub && owners.drawGroundCover)
        owners.drawGroundCover(scene->scrub, camera, scene->time);
    if ((scene->switches & kSwitchTrees) && owners.drawTrees)
        owners.drawTrees(scene, camera);
    if (scene->switches & kSwitchClutter) {
        if (owners.prepareClutter)
            owners.prepareClutter(camera, nullptr, kClutterDistance, 0.0f);
        if (owners.drawClutter)
            owners.drawClutter(camera);
    }
    // Both modes go off only after the last family is drawn, or later passes would go on writing
    // depth.
    V3D_SetCollectionDepthPass(0, 0.0f);
    V3D_SetDepthPass(0);
}

void V3D_DrawReflection(V3DSCENE* scene, V3DCAMERA* camera, float waterHeight) {
    if (!scene || !camera)
        return;
    double cameraPos[3];
    CameraPosition(camera, cameraPos);
    if (scene->switches & kSwitchObjects)
        ForEachObject(scene, V3D_SCENELIST_MODELS, [&](V3DOBJECT* o) {
            // bounds[5] is the top of the object. With water at 120 an object reaching 118 is
            // skipped, and one reaching 121 is drawn whole.
            if ((o->flags & V3D_OBJF_HIDDEN) || LibraryDisabled(o) || o->bounds[5] < double(waterHeight))
                return;
            if (!o->drawCallback && Distance2(o->position, cameraPos) > o->visibleDistance2)
                return;
            // This overwrites the stored camera distance with the one from the reflection camera.
            // A later pass that relies on the stored distance needs it computed again first.
            CommonDraw(scene, o, camera, cameraPos, 3, false);
        });
    V3D_RenderQueueFlush(camera);
}

void V3D_DrawShadowCasters(V3DSCENE* scene, V3DCAMERA* camera, int interiorsToo, int cascade, float depthOffset) {
    V3DCAMERA* cascadeCamera = V3D_GetShadowCamera(cascade);
    if (!scene || !camera || !cascadeCamera)
        return;
    double mainPos[3], cascadePos[3];
    CameraPosition(camera, mainPos);
    CameraPosition(cascadeCamera, cascadePos);
    // Casters write their depth along the cascade camera's view axis (camera space looks down -z) over its depth
    // range, as the receivers' texture matrices measure it; the offset (in those 0..1 units) moves it away.
    const float axis[4] = {0.0f, 0.0f, -1.0f, 0.0f};
    const float range = cascadeCamera->farDist;
    // The offset is scaled from a fraction of the range to distance units: 0.01 over a range of
    // 2000 gives 20.
    V3D_SetShadowView(axis, range, depthOffset * range);
    V3D_SetShadowCasterPass(1);
    auto eligible = [](V3DOBJECT* o) {
        return !(o->flags & (V3D_OBJF_HIDDEN | V3D_OBJF_NO_SHADOW_PASS)) && !LibraryDisabled(o);
    };
    auto draw = [&](V3DOBJECT* o) {
        // Detail distances are measured from the main camera; the cascade camera draws.
        o->cameraDistance2 = Distance2(o->position, mainPos);
        CommonDraw(scene, o, cascadeCamera, nullptr, 0, true);
    };
    // Interiors are drawn without the culling that CasterPasses applies to models.
    if ((scene->switches & kSwitchInteriors) && interiorsToo)
        ForEachObject(scene, V3D_SCENELIST_INTERIORS, [&](V3DOBJECT* o) {
            if (eligible(o))
                draw(o);
        });
    if (scene->switches & kSwitchObjects)
        ForEachObjectPrefetched(scene, V3D_SCENELIST_MODELS, [&](V3DOBJECT* o) {
            // Without interiors, only models that belong to a cell interior cast in this call.
            if (!eligible(o) || (!interiorsToo && !o->cellInterior))
                return;
            if (CasterPasses(scene, o, cascadeCamera, mainPos, cascadePos))
                draw(o);
        });
    V3D_SetDeformerList(nullptr);
    V3D_SetNodeLights(nullptr, nullptr);
    // The casters are drawn by this flush: the caster switches stay on until it is done.
    V3D_RenderQueueFlush(cascadeCamera);
    V3D_SetShadowCasterPass(0);
}

void V3D_DrawSceneTrees(V3DSCENE* scene, V3DCAMERA* camera) {
    if (!scene || !camera)
        return;
    V3DSCENEOWNERS& owners = V3D_SceneOwners();
    double point[3] = {}, range = 0.0;
    float normal[3] = {};
    // Asked only when bit 1 of the pick word is set and the tree owner can answer. A tree found
    // here replaces the whole pick record.
    V3DTREEINSTANCE* tree = (scene->pickWord & 2) && owners.treePick ? owners.treePick(point, &range, normal) : nullptr;
    if (tree) {
        V3DPICKRECORD& pick = scene->pick;
        pick.hitObject = nullptr;
        // The first object holding the tree is taken. If none does, hitObject stays null while the
        // rest of the record still describes the tree.
        ForEachObject(scene, V3D_SCENELIST_TREES, [&](V3DOBJECT* o) {
            if (o->treeInstance == tree && !pick.hitObject)
                pick.hitObject = o;
        });
        std::fill(pick.words, pick.words + 6, 0);
        pick.name = "tree";
        std::copy(point, point + 3, pick.hitPoint);
        pick.range = range;
        std::copy(normal, normal + 3, pick.floats);
        pick.floats[3] = pick.floats[4] = 0.0f;
        pick.extra = 0;
    }
    if (owners.drawTrees)
        owners.drawTrees(scene, camera);
}
