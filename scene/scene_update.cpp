// The per-frame scene update: frame count and clock, the flashlight, the object queue, the camera's interior cell,
// sky lighting and the lighting fade, video and Flash by distance, material libraries, cloth, triggers, doors, note
// tracks with their culling, draw callbacks, lights, tree and clutter paging, animation notes, effects and weather.
#include <cmath>
#include <vector>

#include "core/list.h"
#include "models/anim/v3d_anim.h"
#include "models/anim/v3d_notes.h"
#include "models/v3d_instance.h"
#include "render/matlib_update.h"
#include "render/shaders/render_funcs.h"
#include "render/v3d_camera.h"
#include "render/v3d_environment.h"
#include "render/v3d_light.h"
#include "scene/frame_local.h"
#include "scene/lights/v3d_lights.h"
#include "scene/v3d_scene_system.h"

using namespace framedetail;

namespace {

constexpr double kTenthsToRadians = 0.001745329238474369;  // pi / 1800
constexpr int kSkyStepsPerDay = 24 * 48;
constexpr int32_t kNoteMaskStop = 2;
constexpr int32_t kNoteMaskAll = 0x7fffffff;

// Besides moving the light, this sets scene->reference, even when there is no flashlight.
// V3D_UpdateScene later measures the video and Flash distances from that point, so this must run
// before those two loops.
void PlaceFlashlight(const double* position, V3DSCENE* scene, const V3DCAMERA* camera, const double* cameraPos,
                     float heading) {
    V3DLIGHT* light = V3D_GetFlashlight();
    if (position) {
        float height = 0.0f, lead = 0.0f;
        V3D_GetFlashlightOffset(&height, &lead);
        // The heading is in tenths of a degree: 900 becomes pi / 2, giving c = 0 and s = 1, so the
        // lead pushes the light along +y.
        const double angle = heading * kTenthsToRadians;
        const float c = float(std::cos(angle)), s = float(std::sin(angle));
        if (light) {
            V3D_SetLightPosition(light, position[0] + lead * c, position[1] + lead * s, position[2] + height);
            // The horizontal direction follows the heading while the vertical part comes from the
            // camera, so the beam tilts with the view.
            V3D_SetLightDirection(light, c, s, camera->lookDir[2]);
        }
        for (int i = 0; i < 3; ++i)
            scene->reference[i] = position[i];
    } else {
        // Without a position the light sits at the camera and points exactly where it looks. No
        // offset is applied.
        if (light) {
            V3D_SetLightPosition(light, cameraPos[0], cameraPos[1], cameraPos[2]);
            V3D_SetLightDirection(light, camera->lookDir[0], camera->lookDir[1], camera->lookDir[2]);
        }
        for (int i = 0; i < 3; ++i)
            scene->reference[i] = cameraPos[i];
    }
}

// Stores the camera's interior, its leaf and whether the outside can be seen from there.
// UpdateAnimated, the draw callbacks, the tree and clutter paging and UpdateWeather read these
// fields in the same frame. Without a finder hook the camera counts as outdoors: no interior, leaf
// -1, outside visible.
void FindCameraCell(V3DSCENE* scene, const double* cameraPos) {
    V3DSCENEOWNERS& owners = V3D_SceneOwners();
    scene->viewerArea = 0;
    int leaf = -1;
    V3DOBJECT* interior = owners.findInteriorLeafAt ? owners.findInteriorLeafAt(scene, cameraPos, &leaf) : nullptr;
    int outdoors = 1;
    if (interior) {
        // Without the hook an interior is treated as open to the outside, so outdoor work is not
        // skipped by mistake.
        outdoors = owners.interiorLeafSees ? owners.interiorLeafSees(leaf, interior, -1) : 1;
        if (owners.levelLeafArea && interior->level)
            scene->viewerArea = owners.levelLeafArea(interior->level, leaf);
    } else {
        // The finder is handed the address of leaf, so it is reset here: no interior must go
        // together with leaf -1.
        leaf = -1;
    }
    scene->cameraInterior = interior;
    scene->cameraLeaf = leaf;
    scene->outsideVisible = outdoors;
}

// Level 2 beyond the second squared distance, 1 beyond the first, else 0.
int DistanceLevel(float d2, const float* distances2) {
    // Both comparisons are strict, so a distance equal to a limit stays on the nearer level. With
    // limits 100 and 400, 100 gives 0, 250 gives 1 and 401 gives 2. The limits must be in
    // ascending order.
    return d2 > distances2[1] ? 2 : d2 > distances2[0] ? 1 : 0;
}

// Advances a note track; true when the object finished its play-to-stop stretch this frame. Puts tracks whose notes
// must fire at the end of the update on the list.
bool AdvanceTrack(V3DOBJECT* o, float step, V3DCAMERA* camera, std::vector<V3DOBJECT*>& notes) {
    // The caller must have checked noteTrack for null and refreshed cameraDistance2, because the
    // loop branch below compares it.
    V3DANIM* t = o->noteTrack;
    // The step is converted to track frames: a rate of 30 and a step of 0.016 advance by 0.48
    // frames.
    const float advance = float(t->frameRate) * step;
    const float frames = float(t->frameCount);
    if (o->flags & V3D_OBJF_PLAY_TO_STOP) {
        o->previousFrame = o->frame;
        // A frame of -1 marks a stretch that has not begun. Its first update lands on frame 0
        // without advancing, and previousFrame keeps the -1.
        o->frame = o->frame == -1.0f ? 0.0f : o->frame + advance;
        if (o->frame >= o->stopFrame) {
            o->frame = o->restFrame;
            o->flags &= ~V3D_OBJF_PLAY_TO_STOP;
            // These notes fire at once and not through the list, because frame already holds
            // restFrame by now and the loop at the end of the update passes frame. The span
            // reported here ends at stopFrame instead. With stopFrame 20, a step from 19.8 to
            // 20.28 reports 19.8 to 20.
            V3D_FireAnimationNotes(t, intptr_t(o->instance), intptr_t(camera), -1, intptr_t(o), o->stopFrame,
                                   o->previousFrame, t->frameCount, kNoteMaskStop);
            return true;
        }
        if (t->noteCount > 0)
            notes.push_back(o);
    } else if (o->flags & V3D_OBJF_LOOP) {
        o->previousFrame = o->frame;
        if (o->cameraDistance2 > o->visibleDistance2) {
            // A far track finishes its running loop and then rests at frame 0.
            if (o->frame > 0.0f) {
                o->frame += advance;
                if (o->frame >= frames)
                    o->frame = 0.0f;
            }
            // A far track that has just wrapped to 0, or was already resting there, queues no
            // notes.
            if (t->noteCount > 0 && o->frame > 0.0f)
                notes.push_back(o);
        } else {
            o->frame += advance;
            // fmod keeps a long step bounded; a track without frames rests at 0.
            if (o->frame >= frames)
                o->frame = frames > 0.0f ? std::fmod(o->frame, frames) : 0.0f;
            // After a wrap previousFrame is greater than frame. With 30 frames, 29.8 plus 0.48
            // becomes 0.28, and the note call receives 29.8 as the previous frame.
            if (t->noteCount > 0)
                notes.push_back(o);
        }
    }
    return false;
}

// Moves each object's track forward first and culls afterwards, so a looping object inside its
// visible distance keeps its place in the animation while it is off screen. Objects that pass the
// tests are posed. For the others the VISIBLE flag records the outcome, which
// V3D_CollectVisibleObjects then takes over.
void UpdateAnimated(V3DSCENE* scene, V3DCAMERA* camera, const double* cameraPos, float step,
                    std::vector<V3DOBJECT*>& notes) {
    ForEachObject(scene, V3D_SCENELIST_ANIMATED, [&](V3DOBJECT* o) {
        if (!o->noteTrack)
            return;
        o->cameraDistance2 = Distance2(o->position, cameraPos);
        const bool finished = AdvanceTrack(o, step, camera, notes);
        // Culling applies only to objects that have been posed before. One that is still playing
        // to its stop, or finished this frame, is posed regardless of sight; without the finished
        // test an unseen object would keep a pose from before its rest frame.
        if ((o->flags & V3D_OBJF_POSED) && !o->drawCallback && !(o->flags & V3D_OBJF_PLAY_TO_STOP) && !finished) {
            if (o->cameraDistance2 > o->visibleDistance2) {
                o->flags &= ~V3D_OBJF_VISIBLE;
                return;
            }
            if ((scene->switches & kSwitchAnimCull) && !SphereVisible(o, camera, cameraPos)) {
                o->flags &= ~V3D_OBJF_VISIBLE;
                // An object with effects that is close enough stays visible outside the frustum,
                // but it returns before posing and so keeps its last pose.
                if (o->effects && o->cameraDistance2 <= kEffectKeepDistance2)
                    o->flags |= V3D_OBJF_VISIBLE;
                return;
            }
            if (!(o->flags & V3D_OBJF_NO_CELL) &&
                !VisibleFromCameraCell(o, scene->cameraInterior, scene->cameraLeaf, scene->outsideVisible)) {
                o->flags &= ~V3D_OBJF_VISIBLE;
                return;
            }
            // Beyond the animation distance the object is still drawn, but in the pose it already
            // has.
            if (double(o->cameraDistance2) > o->animDistance2) {
                o->flags |= V3D_OBJF_VISIBLE | V3D_OBJF_POSED;
                return;
            }
        }
        // POSED tells the visible-object collection that VISIBLE and cameraDistance2 were settled
        // here, so it does not repeat the tests.
        o->flags |= V3D_OBJF_VISIBLE | V3D_OBJF_POSED;
        NegateBaseTranslation(o);
        objdetail::PoseObject(o);
    });
}

void UpdateWeather(V3DSCENE* scene, const double* cameraPos, float step) {
    V3DWEATHER* w = scene->weather;
    if (!w)
        return;
    V3DSCENEOWNERS& owners = V3D_SceneOwners();
    // When the weather does not follow the camera, weatherCentre keeps the value it had.
    if (scene->weatherFollowsCamera)
        for (int i = 0; i < 3; ++i)
            scene->weatherCentre[i] = cameraPos[i];
    const double* c = scene->weatherCentre;
    const double r = scene->weatherRadius, h = scene->weatherHeight;
    // The box reaches a fifth of the height below the centre and the full height above it. A
    // radius of 100 and a height of 50 give 100 to each side, 10 down and 50 up.
    const double box[6] = {c[0] - r, c[1] - r, c[2] - 0.2 * h, c[0] + r, c[1] + r, c[2] + h};
    for (int i = 0; i < 6; ++i)
        w->box[i] = float(box[i]);
    V3DTEXTURE* ripples = owners.weatherRipples ? owners.weatherRipples() : nullptr;
    float wetness = 0.0f;
    // Weather pauses only when the camera is inside, cannot see out, the indoor switch is off and
    // kind is not 0. Wetness then stays 0, so the puddle and shader settings below go dry as well.
    if (scene->cameraInterior && !scene->outsideVisible && !(scene->switches & kSwitchWeatherIndoors) && w->kind != 0) {
        if (owners.resetLightningFlash)
            owners.resetLightningFlash(w);
    } else {
        if (owners.updateWeather)
            owners.updateWeather(w, step);
        wetness = w->kind == 1 ? scene->wetness : 0.0f;
    }
    // The puddle, shader and terrain settings are written even for wetness 0; otherwise the wet
    // look would remain after the rain ends or the camera goes inside.
    V3D_SetPuddle(ripples, wetness);
    if (wetness > 0.0f)
        V3D_SelectWetShader();
    else
        V3D_SetWetShaderSelection(V3D_WET_SHADER_NONE);
    if (owners.setTerrainWetness)
        owners.setTerrainWetness(wetness, ripples);
}

}  // namespace

// The order of the steps matters: the reference point and the camera cell come before the code
// that reads them, and animation notes fire only after objects, callbacks and lights have been
// updated. A null position makes the camera the reference point.
void V3D_UpdateScene(const double* position, V3DSCENE* scene, V3DCAMERA* camera, float step, float heading) {
    if (!scene || !camera)
        return;
    V3DSCENEOWNERS& owners = V3D_SceneOwners();
    scene->frame++;
    scene->pass = -1;
    double cameraPos[3];
    CameraPosition(camera, cameraPos);
    PlaceFlashlight(position, scene, camera, cameraPos, heading);
    for (int i = 0; i < 3; ++i)
        scene->lastCameraPosition[i] = cameraPos[i];
    scene->lastStep = step;
    scene->time += step;
    V3D_CurrentScene = scene;

    V3D_FlushObjectUpdates(scene);
    if (owners.updateLightVolumeFades)
        owners.updateLightVolumeFades(scene, step);
    FindCameraCell(scene, cameraPos);

    // The state starts zeroed and counts only if the scene has a sky and the hook reports success.
    // The result is used again for the lights further down, which get time 0 without it.
    V3DSKYSTATE sky{};
    const bool haveSky = scene->sky && owners.readSky && owners.readSky(scene->sky, &sky);
    // The lighting texture is addressed by one of 1152 steps: a timeOfDay of 0.5 gives step 576.
    if (haveSky && sky.hasLightingTexture && owners.updateSkyLighting)
        owners.updateSkyLighting(scene->sky, int(std::floor(sky.timeOfDay * kSkyStepsPerDay)));
    V3D_StepSceneLighting(scene, step);

    ForEachObject(scene, V3D_SCENELIST_VIDEO, [&](V3DOBJECT* o) {
        V3D_MatLib_ControlMovies(
            o->matLib, DistanceLevel(Distance2Rounded(o->position, scene->reference), scene->videoDistances2), o);
    });
    ForEachObject(scene, V3D_SCENELIST_FLASH, [&](V3DOBJECT* o) {
        V3D_MatLib_ControlFlash(
            o->matLib, DistanceLevel(Distance2Rounded(o->position, scene->reference), scene->flashDistances2), o);
    });
    if (V3DLIST* libraries = scene->lists[V3D_SCENELIST_MATLIBS])
        for (V3DLISTNODE* n = libraries->head; n; n = n->next)
            V3D_MatLib_Update(static_cast<V3DMATLIB*>(n->data), step);
    if ((scene->switches & kSwitchCloth) && owners.stepCloth)
        ForEachObject(scene, V3D_SCENELIST_CLOTH, [&](V3DOBJECT* o) {
            if (o->cloth)
                for (V3DLISTNODE* c = o->cloth->head; c; c = c->next)
                    owners.stepCloth(static_cast<V3DOBJCLOTH*>(c->data)->cloth, step);
        });
    V3D_UpdateTriggerVolumes(scene);
    if (owners.updateDoors)
        for (int which : {int(V3D_SCENELIST_INTERIORS), int(V3D_SCENELIST_PORTALS)})
            ForEachObject(scene, which, [&](V3DOBJECT* o) {
                if (o->level)
                    owners.updateDoors(o->level, o->placement, camera, step);
            });

    // The list holds plain pointers until the loop near the end, so nothing in between, callbacks
    // included, may free a queued object.
    std::vector<V3DOBJECT*> notes;
    UpdateAnimated(scene, camera, cameraPos, step, notes);

    ForEachObject(scene, V3D_SCENELIST_DRAW_CALLBACK, [&](V3DOBJECT* o) {
        if (!o->drawCallback)
            return;
        // The owner's update decides on this frame's distance, as the animated objects' update does above.
        o->cameraDistance2 = Distance2(o->position, cameraPos);
        o->drawCallback(camera, o, -1);
        V3D_UpdateObjectLights(o);
        // The cell test runs after the owner's callback, so it can take back a VISIBLE flag the
        // callback has set.
        if (!(o->flags & V3D_OBJF_NO_CELL) &&
            !VisibleFromCameraCell(o, scene->cameraInterior, scene->cameraLeaf, scene->outsideVisible))
            o->flags &= ~V3D_OBJF_VISIBLE;
    });
    if (scene->callback)
        scene->callback(camera, scene, -1);
    V3D_UpdateLights(step, haveSky ? float(sky.timeOfDay) : 0.0f);

    // Tree and clutter pages are left alone while the camera cannot see outside. Each prepare call
    // must come before the update of the same pages.
    if (scene->outsideVisible) {
        if (scene->mainTerrain && owners.prepareTreePages)
            owners.prepareTreePages(scene->mainTerrain);
        if (owners.updateTreePages)
            owners.updateTreePages(cameraPos, step);
        if (scene->mainTerrain && owners.prepareClutterPages)
            owners.prepareClutterPages(scene->mainTerrain);
        if (owners.updateClutterPages)
            owners.updateClutterPages(cameraPos);
    }

    // By now frame and previousFrame describe this update's span, and a track stopped this frame
    // is not in the list, so its stop notes do not fire a second time from here.
    for (V3DOBJECT* o : notes)
        V3D_FireAnimationNotes(o->noteTrack, intptr_t(o->instance), intptr_t(camera), -1, intptr_t(o), o->frame,
                               o->previousFrame, o->noteTrack->frameCount, kNoteMaskAll);

    if (owners.updateObjectEffects)
        ForEachObject(scene, V3D_SCENELIST_WITH_EFFECTS,
                      [&](V3DOBJECT* o) { owners.updateObjectEffects(o, scene->frame, step); });
    UpdateWeather(scene, cameraPos, step);
}
