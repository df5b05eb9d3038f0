// The per-frame advance of effects: beam envelopes, trail rings, shockwaves and muzzle flashes here, particle systems
// and swarms in their own files; owned and free effects, and the scene's far-to-near draw list.
#include <cmath>
#include <cstdlib>

#include "core/list.h"
#include "render/v3d_camera.h"
#include "scene/effects/effect_local.h"
#include "scene/v3d_scene.h"

namespace fxdetail {

namespace {

// Runs the beam's alpha envelope over one step; false when it has run out (the beam ends).
bool AdvanceEnvelope(V3DBEAMFX& b, float step) {
    const int base = std::abs(b.span.baseAlpha);
    // The fade that follows a hold (or a grow without a hold): its time is added to what is left.
    auto startFade = [&] {
        b.timeLeft += b.fade;
        if (b.timeLeft <= 0)
            return false;
        b.fade = 1.0f / b.fade;
        b.mode = V3D_BEAM_FADING;
        b.alpha = int(float(base) * b.fade * b.timeLeft);
        return true;
    };
    switch (b.mode) {
        case V3D_BEAM_GROWING:
            b.timeLeft -= step;
            if (b.timeLeft > 0) {
                b.alpha = int(float(base) * (1.0f - b.inverseGrow * b.timeLeft));
                return true;
            }
            b.timeLeft += b.hold;
            if (b.timeLeft > 0) {
                b.mode = V3D_BEAM_HOLDING;
                b.alpha = base;
                return true;
            }
            return startFade();
        case V3D_BEAM_HOLDING:
            b.timeLeft -= step;
            return b.timeLeft > 0 || startFade();
        case V3D_BEAM_FADING:
            b.timeLeft -= step;
            if (b.timeLeft <= 0)
                return false;
            b.alpha = int(float(base) * b.fade * b.timeLeft);
            return true;
        default:
            return true;
    }
}

// The span's end point through its end node (the start node's frame without one).
void SpanEnd(const NodeFrameSource& source, V3DEFFECT* e, V3DFXSPAN& s) {
    NodePoint(source, s.endNode ? s.endNode : e->node, s.endOffset, s.end, nullptr);
}

bool AdvanceBeam(V3DSCENE* scene, V3DEFFECT* e, const NodeFrameSource& source, float step) {
    V3DBEAMFX& b = V3D_EffectRecord(e)->beam;
    const bool alive = AdvanceEnvelope(b, step);
    if (alive && e->state == V3D_EFFECT_STOPPING) {
        e->state = V3D_EFFECT_ENDING;  // drawn once more
    } else if (!alive || e->state == V3D_EFFECT_ENDING) {
        Release(scene, e, true);
        return false;
    }
    NodePoint(source, e->node, b.span.startOffset, b.span.start, nullptr);
    e->distance2 = Distance2(b.span.start, source.cameraPosition);
    if (b.span.endNode)
        SpanEnd(source, e, b.span);
    return true;
}

bool AdvanceTrail(V3DSCENE* scene, V3DEFFECT* e, const NodeFrameSource& source, float step) {
    V3DTRAILFX& t = V3D_EffectRecord(e)->trail;
    // a. Age the live segments, oldest first; the dead ones leave at the old end.
    for (int k = 0, i = t.oldest, live = t.live; k < live; ++k, i = (i + 1) % t.capacity) {
        t.ring[i].life -= step;
        if (t.ring[i].life <= 0) {
            t.oldest = (t.oldest + 1) % t.capacity;
            --t.live;
        }
    }
    if (e->state == V3D_EFFECT_STOPPING) {
        // b. A stopping trail spawns nothing and ends with its last segment.
        if (t.live == 0) {
            Release(scene, e, true);
            return false;
        }
    } else if (t.timer == -1e15f) {
        // c. The first update only starts the clock.
        t.timer = t.interval;
    } else {
        t.timer -= step;
        if (t.timer <= 0) {
            t.timer += t.interval;
            if (t.live < t.capacity) {
                V3DTRAILSEGMENT& s = t.ring[t.write];
                for (int i = 0; i < 3; ++i) {
                    s.start[i] = t.span.start[i];
                    s.end[i] = t.span.end[i];
                }
                s.life = t.life;
                t.write = (t.write + 1) % t.capacity;
                ++t.live;
            }
        }
    }
    // d. The points follow the nodes; the distance is the start node's, without its offset.
    double pivot[3];
    if (NodePoint(source, e->node, t.span.startOffset, t.span.start, pivot)) {
        e->distance2 = float(pivot[0] * pivot[0] + pivot[1] * pivot[1] + pivot[2] * pivot[2]);
        SpanEnd(source, e, t.span);
    } else {
        e->distance2 = Distance2(t.span.start, source.cameraPosition);
    }
    return true;
}

bool AdvanceShockwave(V3DSCENE* scene, V3DEFFECT* e, const NodeFrameSource& source, float step) {
    V3DSHOCKWAVEFX& s = V3D_EffectRecord(e)->shockwave;
    s.lifeLeft -= step;
    if (s.lifeLeft <= 0) {
        Release(scene, e, true);
        return false;
    }
    s.radius += s.rate * step;
    for (int i = 0; i < 3; ++i)
        s.centre[i] += double(s.velocity[i] * step);
    e->distance2 = Distance2(s.centre, source.cameraPosition);
    return true;
}

bool AdvanceMuzzle(V3DSCENE* scene, V3DEFFECT* e, const NodeFrameSource& source) {
    V3DMUZZLEFX& m = V3D_EffectRecord(e)->muzzle;
    m.fade = m.inverseFrames * float(m.framesLeft);
    if (m.framesLeft <= 0) {
        Release(scene, e, true);
        return false;
    }
    e->distance2 = Distance2(m.position, source.cameraPosition);
    --m.framesLeft;
    return true;
}

// A step that is not a finite number advances nothing (timers and positions would never recover).
float SaneStep(float step) {
    return std::isfinite(step) ? step : 0.0f;
}

}  // namespace

bool AdvanceEffect(V3DSCENE* scene, V3DEFFECT* e, const NodeFrameSource& source, float step) {
    switch (e->kind) {
        case V3D_EFFECT_SWARM:
            return AdvanceSwarm(scene, e, source, step);
        case V3D_EFFECT_MUZZLE:
            return AdvanceMuzzle(scene, e, source);
        case V3D_EFFECT_SHOCKWAVE:
            return AdvanceShockwave(scene, e, source, step);
        case V3D_EFFECT_TRAIL:
            return AdvanceTrail(scene, e, source, step);
        case V3D_EFFECT_BEAM:
            return AdvanceBeam(scene, e, source, step);
        case V3D_EFFECT_PARTICLES:
            return AdvanceParticles(scene, e, source, step);
        default:
            return true;
    }
}

void InsertDrawList(V3DSCENE* scene, V3DEFFECT* effect) {
    auto** link = reinterpret_cast<V3DEFFECT**>(&scene->effectDrawList);
    auto** at = static_cast<V3DEFFECT**>(nullptr);
    // One walk finds the place and makes sure the effect is not listed yet (a second insertion would tie the list
    // into a loop).
    for (; *link; link = &(*link)->drawNext) {
        if (*link == effect)
            return;
        if (!at && (*link)->distance2 <= effect->distance2)
            at = link;
    }
    if (!at)
        at = link;
    effect->drawNext = *at;
    *at = effect;
}

}  // namespace fxdetail

using namespace fxdetail;

void V3D_UpdateObjectEffects(V3DOBJECT* object, int frame, float step) {
    if (!object || !object->effects || !object->scene)
        return;
    V3DSCENE* scene = object->scene;
    step = SaneStep(step);
    V3DLISTNODE* next;
    for (V3DLISTNODE* n = object->effects->head; n; n = next) {
        next = n->next;
        auto* e = static_cast<V3DEFFECT*>(n->data);
        e->frameStamp = frame;
        AdvanceEffect(scene, e, {e->instance, scene->lastCameraPosition}, step);
        if (!object->effects)
            return;  // the last effect went, and the list with it
    }
}

void V3D_QueueObjectEffects(V3DOBJECT* object) {
    if (!object || !object->effects || !object->scene)
        return;
    V3DSCENE* scene = object->scene;
    for (V3DLISTNODE* n = object->effects->head; n; n = n->next) {
        auto* e = static_cast<V3DEFFECT*>(n->data);
        if (e->frameStamp == scene->frame && e->distance2 <= scene->effectRange2)
            InsertDrawList(scene, e);
    }
}

void V3D_RemoveObjectEffects(V3DOBJECT* object, V3DINSTANCE* instance) {
    if (!object || !object->effects || !instance || !object->scene)
        return;
    V3DLISTNODE* next;
    for (V3DLISTNODE* n = object->effects->head; n; n = next) {
        next = n->next;
        auto* e = static_cast<V3DEFFECT*>(n->data);
        if (e->instance == instance)
            Release(object->scene, e, true);
        if (!object->effects)
            return;
    }
}

void V3D_UpdateSceneEffects(V3DSCENE* scene, V3DCAMERA* camera, float step) {
    if (!scene || !camera)
        return;
    V3DLIST* list = scene->lists[V3D_SCENELIST_FREE_EFFECTS];
    if (!list || !list->head)
        return;
    step = SaneStep(step);
    V3DLISTNODE* next;
    for (V3DLISTNODE* n = list->head; n; n = next) {
        next = n->next;
        auto* e = static_cast<V3DEFFECT*>(n->data);
        e->frameStamp = scene->frame;
        // Free effects follow their node's own pose (a particle system its instance, when it names one).
        if (!AdvanceEffect(scene, e, {nullptr, camera->posD}, step))
            continue;
        if (e->distance2 <= scene->effectRange2)
            InsertDrawList(scene, e);
    }
}
