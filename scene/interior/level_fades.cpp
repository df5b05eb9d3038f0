// Light-volume fades: one named fade drives the volumes of that name in every interior of a scene towards a target
// direction and colour, and ends when every fading part has arrived.
#include <cmath>
#include <cstring>

#include "core/alloc.h"
#include "core/list.h"
#include "scene/interior/v3d_level_place.h"
#include "scene/scene_local.h"
#include "scene/v3d_object.h"
#include "scene/v3d_scene.h"

// Moves the direction and colour of light volumes over time, one record per volume name, held in
// the scene's fade list. Starting a fade finds the named volume in each interior and stores one
// target for each match; asking again for a running name only redirects the existing record. Each
// update advances the shared values once, writes them to all targets that still have a level and
// placement, and then frees the fades that have arrived. An interior must be taken out of the
// target lists before it goes away, because they hold plain pointers to it.
struct V3DLVFADE {
    uint32_t flags;    // bit 0 the direction fades, bit 1 the colour fades
    V3DLIST* targets;  // value: the volume's index in its level; data: the interior object
    float colour[3], colourTarget[3], colourRate[3];
    float direction[3], directionTarget[3], directionRate[3];
};
static_assert(sizeof(V3DLVFADE) <= size_t(scenedetail::kFadeBlock), "a fade fits a block of the scene's fade pool");

namespace {

constexpr uint32_t kFadeDirection = 1, kFadeColour = 2;

V3DLIST* Fades(V3DSCENE* scene) {
    return scene->lists[V3D_SCENELIST_FADES];
}

// Works from the current value, so a redirected fade carries on without a jump. Going from 0.2 to
// 0.8 with k = 0.5 gives a rate of 0.3 a second, which arrives after 2 seconds.
void Retarget(float* current, float* target, float* rate, const float* to, float k) {
    for (int i = 0; i < 3; ++i) {
        rate[i] = (to[i] - current[i]) * k;
        target[i] = to[i];
    }
}

// Sets the fading parts' targets, with the rates that reach them in 1 / k seconds.
void SetTargets(V3DLVFADE* f, const float* direction, const float* colour, float k) {
    // A null part is left alone: a colour already fading keeps its old target and rate when only a
    // new direction is given.
    if (direction) {
        f->flags |= kFadeDirection;
        Retarget(f->direction, f->directionTarget, f->directionRate, direction, k);
    }
    if (colour) {
        f->flags |= kFadeColour;
        Retarget(f->colour, f->colourTarget, f->colourRate, colour, k);
    }
}

// Moves one part towards its target; true when all three axes have arrived.
bool Advance(float* current, const float* target, const float* rate, float step) {
    bool done = true;
    for (int i = 0; i < 3; ++i) {
        current[i] += rate[i] * step;
        // The sign of the rate decides which side counts as arrived. An axis with nothing to cover
        // has rate 0 and equals its target, so it arrives on the first step.
        const bool arrived = rate[i] < 0 ? current[i] <= target[i] : current[i] >= target[i];
        // Snaps to the target, so a long step cannot overshoot and an axis that arrived early
        // stays put while the others catch up.
        if (arrived)
            current[i] = target[i];
        done = done && arrived;
    }
    return done;
}

// Frees a fade taken off the scene's list, with its target list.
void FreeFade(V3DSCENE* scene, V3DLVFADE* f) {
    // The list goes first, since its pointer lives in the block that is then returned to the pool.
    V3D_ListDestroy(f->targets);
    V3D_PoolFree(scene->fadePool, f);
}

}  // namespace

V3DLVFADE* V3D_FadeLightVolume(V3DSCENE* scene, const char* name, const float* direction, const float* colour,
                               float seconds) {
    if (!scene || !name || (!direction && !colour) || !Fades(scene))
        return nullptr;
    void* found = nullptr;
    if (V3D_ListFind(name, Fades(scene), nullptr, &found) && found) {
        auto* f = static_cast<V3DLVFADE*>(found);
        // A running fade asked for 0 or fewer seconds uses a factor of 1, and so takes one second
        // to arrive.
        SetTargets(f, direction, colour, seconds > 0 ? 1.0f / seconds : 1.0f);
        return f;
    }
    V3DLVFADE* fade = nullptr;
    V3DLIST* interiors = scene->lists[V3D_SCENELIST_INTERIORS];
    for (V3DLISTNODE* n = interiors ? interiors->head : nullptr; n; n = n->next) {
        auto* o = static_cast<V3DOBJECT*>(n->data);
        if (!o || !o->level)
            continue;
        const int index = V3D_FindLightVolume(o->level, name);
        if (index < 0)
            continue;
        // With no time to fade over, the volume is set at once and no record is made, so the
        // function returns null in this case even though it succeeded.
        if (seconds <= 0) {
            V3D_SetLightVolume(index, direction, colour, o->level, o->placement);
            continue;
        }
        if (!fade) {
            fade = static_cast<V3DLVFADE*>(V3D_PoolAlloc(scene->fadePool));
            if (!fade)
                return nullptr;
            // Pool blocks are reused as raw memory. Clearing the flags matters most, as they
            // decide which parts move.
            std::memset(fade, 0, sizeof *fade);
            fade->targets = V3D_ListCreate();
            if (!fade->targets) {
                V3D_PoolFree(scene->fadePool, fade);
                return nullptr;
            }
            // The start values come from the first interior that has the volume; later matches
            // join the same fade and take on its values from the next update.
            V3D_GetLightVolume(index, fade->direction, fade->colour, o->level, o->placement);
            SetTargets(fade, direction, colour, 1.0f / seconds);
            V3D_ListAddTail(Fades(scene), name, 0, fade);
        }
        // Index and interior are stored together because the same name can have a different index
        // in each level.
        V3D_ListAddTail(fade->targets, nullptr, index, o);
    }
    return fade;
}

void V3D_UpdateLightVolumeFades(V3DSCENE* scene, float step) {
    if (!scene || !Fades(scene))
        return;
    // Arrived fades are collected and freed after the walk, because freeing one here would destroy
    // the node the loop is standing on.
    std::vector<V3DLVFADE*> finished;
    for (V3DLISTNODE* n = Fades(scene)->head; n; n = n->next) {
        auto* f = static_cast<V3DLVFADE*>(n->data);
        if (!f)
            continue;
        bool done = true;
        if (f->flags & kFadeDirection)
            done = Advance(f->direction, f->directionTarget, f->directionRate, step) && done;
        if (f->flags & kFadeColour)
            done = Advance(f->colour, f->colourTarget, f->colourRate, step) && done;
        // Only this copy is normalised. The stored direction must keep its raw values, or the
        // per-axis rates would no longer lead to the target. A zero direction is passed on as it
        // is.
        float dir[3] = {f->direction[0], f->direction[1], f->direction[2]};
        const float len = std::sqrt(dir[0] * dir[0] + dir[1] * dir[1] + dir[2] * dir[2]);
        if (len > 0)
            for (float& c : dir)
                c /= len;
        for (V3DLISTNODE* t = f->targets ? f->targets->head : nullptr; t; t = t->next) {
            auto* o = static_cast<V3DOBJECT*>(t->data);
            if (o && o->placement && o->level)
                V3D_SetLightVolume(t->value, dir, f->colour, o->level, o->placement);
        }
        if (done)
            finished.push_back(f);
    }
    for (V3DLVFADE* f : finished) {
        V3D_ListRemoveData(Fades(scene), f);
        FreeFade(scene, f);
    }
}

void V3D_LeaveLightVolumeFades(V3DSCENE* scene, void* object) {
    if (!scene || !object || !Fades(scene))
        return;
    // The fade itself stays: with no targets left it still runs to its end and is freed by the
    // update.
    for (V3DLISTNODE* n = Fades(scene)->head; n; n = n->next)
        if (auto* f = static_cast<V3DLVFADE*>(n->data); f && f->targets)
            V3D_ListRemoveData(f->targets, object);
}

void V3D_FreeLightVolumeFades(V3DSCENE* scene) {
    if (!scene || !Fades(scene))
        return;
    while (V3DLISTNODE* n = Fades(scene)->head) {
        // The record is read out before its node is removed; the loop then starts again from the
        // new head until the list is empty.
        auto* f = static_cast<V3DLVFADE*>(n->data);
        V3D_ListRemoveNode(Fades(scene), n);
        if (f)
            FreeFade(scene, f);
    }
}
