// Effect records: taking them from the scene's pool, the lists they live on, the creators of every kind, removal and
// the few control calls.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/alloc.h"
#include "core/list.h"
#include "math/fast_sqrt.h"
#include "math/v3d_rotation.h"
#include "models/v3d_instance.h"
#include "models/v3d_model.h"
#include "render/matlib.h"
#include "scene/effects/effect_local.h"
#include "scene/v3d_scene.h"
#include "scene/v3d_scene_system.h"

namespace fxdetail {

// Hands out effect records and ties each to its owner's effect list or, without an owner, to the
// scene's free list. A creator finds its texture or particle system, takes a zeroed record, fills
// in the part for its kind and passes it to Finish, which attaches it or gives everything back.
// The caller's key is kept as the record's state, by which V3D_StopNodeEffects finds it. An object
// is in the scene's list of objects with effects only while its own effect list exists; Attach and
// Release keep the two in step.
V3DEFFECTRECORD* TakeRecord(V3DSCENE* scene, V3DOBJECT* owner, int32_t kind, int32_t state) {
    auto* e = static_cast<V3DEFFECTRECORD*>(V3D_PoolAlloc(scene->effectPool));
    if (!e)
        return nullptr;
    // Nothing of what the pool block held before is ever read: what a creator does not set is zero.
    std::memset(static_cast<void*>(e), 0, sizeof *e);
    // One frame back, so that a new record does not carry the stamp of the current frame.
    e->frameStamp = scene->frame - 1;
    e->kind = kind;
    e->state = state;
    e->owner = owner;
    e->instance = owner ? owner->instance : nullptr;
    return e;
}

// Frees what the record owns beyond its own block; the kind decides which member holds it.
// Textures are only referred to, so beams, shockwaves and muzzle flashes have nothing to free. The
// record itself stays with the caller.
void FreeKindData(V3DEFFECT* effect) {
    V3DEFFECTRECORD* e = V3D_EffectRecord(effect);
    switch (e->kind) {
        case V3D_EFFECT_PARTICLES:
            FreeParticleSystem(e->system);
            e->system = nullptr;
            break;
        case V3D_EFFECT_TRAIL:
            V3D_FreeHook(e->trail.ring);
            e->trail.ring = nullptr;
            break;
        case V3D_EFFECT_SWARM:
            FreeSwarmMembers(e->swarm.members);
            e->swarm.members = nullptr;
            break;
        default:
            break;
    }
}

// Takes the effect out of the scene's lists and queue, then frees its data and the record. Without
// detach the owner's list keeps an entry that points at the freed record, so the caller must drop
// that list or entry itself.
void Release(V3DSCENE* scene, V3DEFFECT* effect, bool detach) {
    V3D_ListRemoveData(scene->lists[V3D_SCENELIST_FREE_EFFECTS], effect);
    V3DOBJECT* owner = effect->owner;
    if (detach && owner && owner->effects) {
        V3D_ListRemoveData(owner->effects, effect);
        // The last effect takes the list with it, and the owner leaves the scene's list at the
        // same time. Attach relies on this when it takes a null list to mean an object not yet
        // entered.
        if (!owner->effects->head) {
            V3D_ListRemoveData(scene->lists[V3D_SCENELIST_WITH_EFFECTS], owner);
            V3D_ListDestroy(owner->effects);
            owner->effects = nullptr;
        }
    }
    // The queue must let go of the effect before its memory returns to the pool.
    V3D_UnqueueEffect(scene, effect);
    // Comes before the pool call because the pointers to free are stored in the record.
    FreeKindData(effect);
    V3D_PoolFree(scene->effectPool, effect);
}

// The entry value goes into an owner's list, the key into the free list. On failure the lists are
// as they were before, and the effect still belongs to the caller.
bool Attach(V3DSCENE* scene, V3DEFFECT* effect, int32_t entry, int32_t key) {
    V3DOBJECT* owner = effect->owner;
    if (!owner)
        return V3D_ListAddTail(scene->lists[V3D_SCENELIST_FREE_EFFECTS], nullptr, key, effect) != nullptr;
    if (!owner->effects) {
        owner->effects = V3D_ListCreate();
        if (!owner->effects)
            return false;
        if (!V3D_ListAddTail(scene->lists[V3D_SCENELIST_WITH_EFFECTS], nullptr, 0, owner)) {
            V3D_ListDestroy(owner->effects);
            owner->effects = nullptr;
            return false;
        }
    }
    if (V3D_ListAddTail(owner->effects, nullptr, entry, effect))
        return true;
    // An empty list here was created by this very call, so it is undone; a list with other effects
    // in it stays.
    if (!owner->effects->head) {
        V3D_ListRemoveData(scene->lists[V3D_SCENELIST_WITH_EFFECTS], owner);
        V3D_ListDestroy(owner->effects);
        owner->effects = nullptr;
    }
    return false;
}

// With an instance the frame comes from the instance's state of the node, and fails when there is
// none. Otherwise the node's own axes and position are read as floats and widened. NodePoint adds
// the source's camera position to the pivot in either case.
bool NodeFrame(const NodeFrameSource& source, V3DNODE* node, double* pivot, float axes[3][3]) {
    if (!node)
        return false;
    if (source.instance) {
        if (!V3D_GetInstanceNodeState(node, source.instance))
            return false;
        V3D_GetInstanceNodeFrame(node, pivot, source.cameraPosition, source.instance, axes[0], axes[1], axes[2]);
        return true;
    }
    float at[3] = {0, 0, 0};
    V3D_GetNodeAxes(node, at, axes[0], axes[1], axes[2]);
    for (int i = 0; i < 3; ++i)
        pivot[i] = at[i];
    return true;
}

// The offset is measured along the node's axes: (0, 0, 2) moves the point by twice axes[2]. The
// pivot handed back has neither the offset nor the camera position added. On false the outputs are
// untouched.
bool NodePoint(const NodeFrameSource& source, V3DNODE* node, const float* offset, double* point, double* pivot) {
    double at[3];
    float axes[3][3];
    if (!NodeFrame(source, node, at, axes))
        return false;
    for (int i = 0; i < 3; ++i) {
        double p = source.cameraPosition[i] + at[i];
        if (offset)
            p += double(offset[0]) * axes[0][i] + double(offset[1]) * axes[1][i] + double(offset[2]) * axes[2][i];
        point[i] = p;
        if (pivot)
            pivot[i] = at[i];
    }
    return true;
}

// out must not be the same array as a or b, because its first elements are written before the last
// inputs are read.
void Cross(const float* a, const float* b, float* out) {
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

// Crosses d with the world axis it leans on least, which cannot be parallel to a nonzero d. For d
// = (0, 0, 1) the x axis is chosen, giving a = (0, 1, 0) and b = (-1, 0, 0). b is not normalised,
// so it has unit length only if d has.
void SideAxes(const float* d, float* a, float* b) {
    const float ax = std::fabs(d[0]), ay = std::fabs(d[1]), az = std::fabs(d[2]);
    float h[3] = {0, 0, 0};
    if (ax <= ay && ax <= az)
        h[0] = 1;
    else if (ay <= ax && ay <= az)
        h[1] = 1;
    else
        h[2] = 1;
    Cross(d, h, a);
    V3D_FastNormalize(a);
    Cross(d, a, b);
}

// The factor is 2 / 32767, so a random value of 0 gives -1 and 32767 gives 1.
float RandomSigned() {
    return float(V3D_SceneRandom() * 6.103701889514923e-05 - 1.0);
}

// Subtracts in double before narrowing, which keeps small distances between large coordinates
// exact enough. The result is squared, so compare it with a squared range.
float Distance2(const double* a, const double* b) {
    float sum = 0;
    for (int i = 0; i < 3; ++i) {
        const float d = float(a[i] - b[i]);
        sum += d * d;
    }
    return sum;
}

}  // namespace fxdetail

using namespace fxdetail;

namespace {

V3DTEXTURE* FindTexture(V3DSCENE* scene, const char* name) {
    return name && scene->matLib ? V3D_MatLib_FindTexture(name, scene->matLib) : nullptr;
}

// A record of the kind for an effect drawn with the library's texture of that name; null (nothing taken) without it.
V3DEFFECTRECORD* TexturedRecord(V3DSCENE* scene, V3DOBJECT* owner, const char* name, int32_t kind, int32_t state,
                                V3DTEXTURE** texture) {
    *texture = FindTexture(scene, name);
    // The lookup comes first so that an unknown name takes nothing from the pool.
    return *texture ? TakeRecord(scene, owner, kind, state) : nullptr;
}

// Attaches the new record (owner entry -1, or free under the key); on failure everything goes back.
V3DEFFECT* Finish(V3DSCENE* scene, V3DEFFECTRECORD* e, int32_t entry, int32_t key) {
    // After a failure the record and its data are gone, so a creator must not touch them once this
    // returns null.
    if (Attach(scene, e, entry, key))
        return e;
    FreeKindData(e);
    V3D_PoolFree(scene->effectPool, e);
    return nullptr;
}

// A null input leaves the output as it was, which in a new record means zeros.
template <typename T>
void Copy3(T* out, const T* in) {
    if (in)
        for (int i = 0; i < 3; ++i)
            out[i] = in[i];
}

void SetSpan(V3DFXSPAN& s, V3DTEXTURE* texture, V3DNODE* endNode, const float* startOffset, const float* endOffset,
             int red, int green, int blue, int baseAlpha) {
    s.texture = texture;
    s.endNode = endNode;
    Copy3(s.startOffset, startOffset);
    Copy3(s.endOffset, endOffset);
    s.colour[0] = red;
    s.colour[1] = green;
    s.colour[2] = blue;
    s.baseAlpha = baseAlpha;
}

// The starting envelope of a beam: growing, else holding, else fading, else none.
void StartEnvelope(V3DBEAMFX& b, float grow, float hold, float fade) {
    b.hold = hold;
    b.fade = fade;
    // The sign of baseAlpha is dropped here but stays in the span; the envelope itself works with
    // the size alone.
    b.alpha = std::abs(b.span.baseAlpha);
    if (grow > 0) {
        b.mode = V3D_BEAM_GROWING;
        b.timeLeft = grow;
        b.inverseGrow = 1.0f / grow;
        b.alpha = 0;
    } else if (hold > 0) {
        b.mode = V3D_BEAM_HOLDING;
        b.timeLeft = hold;
    } else if (fade > 0) {
        b.mode = V3D_BEAM_FADING;
        b.timeLeft = fade;
        // Once fading, this field holds the reciprocal instead of the duration: 0.5 becomes 2. In
        // the growing and holding modes it is still the duration.
        b.fade = 1.0f / fade;
    } else {
        b.mode = V3D_BEAM_NONE;
    }
}

// A particle effect's record with its copy of the library's system `name`; null (with nothing kept) when the name
// is unknown or the pool is empty.
V3DEFFECTRECORD* ParticleRecord(V3DSCENE* scene, V3DOBJECT* owner, int key, const char* name) {
    // The system is copied before a record is taken. Once stored in the record it belongs to it,
    // and FreeKindData releases it.
    V3DPARTSYS* system = CopyParticleSystem(scene, name);
    if (!system)
        return nullptr;
    V3DEFFECTRECORD* e = TakeRecord(scene, owner, V3D_EFFECT_PARTICLES, key);
    if (!e) {
        FreeParticleSystem(system);
        return nullptr;
    }
    e->system = system;
    return e;
}

}  // namespace

V3DEFFECT* V3D_AddParticleEffect(V3DSCENE* scene, V3DOBJECT* owner, V3DINSTANCE* instance, V3DNODE* node, int oriented,
                                 float graceTime, int key, const char* name) {
    if (!scene)
        return nullptr;
    V3DEFFECTRECORD* e = ParticleRecord(scene, owner, key, name);
    if (!e)
        return nullptr;
    // An instance given by the caller takes the place of the owner's, which TakeRecord filled in.
    if (instance)
        e->instance = instance;
    e->node = node;
    e->graceTime = graceTime;
    e->oriented = oriented;
    if (node)
        V3D_AttachParticleEffect(e, scene->lastCameraPosition);
    return Finish(scene, e, -1, key);
}

V3DEFFECT* V3D_AddParticleEffectAt(V3DSCENE* scene, V3DOBJECT* owner, const double* position, const float* direction,
                                   float graceTime, int key, const char* name) {
    if (!scene || !position)
        return nullptr;
    V3DEFFECTRECORD* e = ParticleRecord(scene, owner, key, name);
    if (!e)
        return nullptr;
    e->graceTime = graceTime;
    // Attached before placing: on failure Finish has already freed the system, so the calls below
    // may only run after success.
    if (!Finish(scene, e, -1, key))
        return nullptr;
    const float point[3] = {float(position[0]), float(position[1]), float(position[2])};
    PlaceParticleSystem(e->system, point, nullptr);
    if (direction) {
        OrientParticleSystem(e->system, direction);
        e->oriented = 1;
    }
    return e;
}

V3DEFFECT* V3D_AddBeamEffect(V3DSCENE* scene, V3DOBJECT* owner, const char* texture, V3DNODE* startNode,
                             V3DNODE* endNode, const float* startOffset, const float* endOffset, const double* endPoint,
                             int key, int pointCount, float halfWidth, float jitter, int red, int green, int blue,
                             int baseAlpha, float growTime, float holdTime, float fadeTime) {
    if (!scene || !startOffset || !endOffset)
        return nullptr;
    V3DTEXTURE* t;
    V3DEFFECTRECORD* e = TexturedRecord(scene, owner, texture, V3D_EFFECT_BEAM, key, &t);
    if (!e)
        return nullptr;
    e->node = startNode;
    V3DBEAMFX& b = e->beam;
    SetSpan(b.span, t, endNode, startOffset, endOffset, red, green, blue, baseAlpha);
    Copy3(b.span.end, endPoint);
    b.pointCount = pointCount;
    b.halfWidth = halfWidth;
    b.jitter = jitter;
    // Must follow SetSpan, because the starting alpha is taken from the span's baseAlpha.
    StartEnvelope(b, growTime, holdTime, fadeTime);
    return Finish(scene, e, -1, key);
}

V3DEFFECT* V3D_AddTrailEffect(V3DSCENE* scene, V3DOBJECT* owner, const char* texture, V3DNODE* startNode,
                              V3DNODE* endNode, const float* startOffset, const float* endOffset, int key, int capacity,
                              float interval, float life, int red, int green, int blue, int baseAlpha) {
    // The upper limit also bounds the size of the ring allocated below. A capacity of 0 is
    // accepted and leaves the ring null.
    if (!scene || capacity < 0 || capacity > V3D_TRAIL_MAX_SEGMENTS)
        return nullptr;
    V3DTEXTURE* t;
    V3DEFFECTRECORD* e = TexturedRecord(scene, owner, texture, V3D_EFFECT_TRAIL, key, &t);
    if (!e)
        return nullptr;
    e->node = startNode;
    V3DTRAILFX& tr = e->trail;
    SetSpan(tr.span, t, endNode, startOffset, endOffset, red, green, blue, baseAlpha);
    tr.capacity = capacity;
    tr.interval = interval;
    tr.life = life;
    tr.inverseLife = life != 0 ? 1.0f / life : 0.0f;
    tr.timer = -1e15f;
    if (capacity > 0) {
        tr.ring = static_cast<V3DTRAILSEGMENT*>(V3D_MallocHook(sizeof(V3DTRAILSEGMENT) * size_t(capacity)));
        if (!tr.ring) {
            // The ring is all a trail would own and it was not allocated, so returning the record
            // is enough.
            V3D_PoolFree(scene->effectPool, e);
            return nullptr;
        }
        std::memset(static_cast<void*>(tr.ring), 0, sizeof(V3DTRAILSEGMENT) * size_t(capacity));
    }
    return Finish(scene, e, -1, key);
}

V3DEFFECT* V3D_AddShockwaveEffect(V3DSCENE* scene, V3DOBJECT* owner, const char* texture, const double* centre,
                                  const float* direction, const float* velocity, float radius, float rate,
                                  float thickness, float life, int red, int green, int blue, int baseAlpha) {
    if (!scene)
        return nullptr;
    V3DTEXTURE* t;
    // Takes no key: the state is stopping from the start, and its life alone is passed in.
    V3DEFFECTRECORD* e = TexturedRecord(scene, owner, texture, V3D_EFFECT_SHOCKWAVE, V3D_EFFECT_STOPPING, &t);
    if (!e)
        return nullptr;
    V3DSHOCKWAVEFX& s = e->shockwave;
    s.texture = t;
    Copy3(s.centre, centre);
    // Without a direction, or with a zero one, the ring keeps this identity orientation.
    V3DMATRIX m = V3D_IdentityMatrix;
    if (direction) {
        // The turn assumes a unit axis; a caller's unnormalised direction would skew the ring.
        V3DVECTOR3 from{direction[0], direction[1], direction[2]};
        V3D_FastNormalize(&from.x);
        const V3DVECTOR3 up{0, 0, 1};
        if (from.x != 0 || from.y != 0 || from.z != 0)
            V3D_MatRotateVecToVec(&from, &up, &m);
    }
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            s.orientation[r][c] = m.m[r * 4 + c];
    s.colour[0] = red;
    s.colour[1] = green;
    s.colour[2] = blue;
    s.baseAlpha = baseAlpha;
    Copy3(s.velocity, velocity);
    s.rate = rate;
    // A life of 0 would divide by zero, so the reciprocal falls back to 1.
    s.inverseLife = life == 0 ? 1.0f : 1.0f / life;
    s.thickness = thickness;
    s.lifeLeft = life;
    s.radius = radius;
    return Finish(scene, e, -1, -1);
}

V3DEFFECT* V3D_AddMuzzleFlashEffect(const char* streakTexture, V3DSCENE* scene, V3DOBJECT* owner,
                                    const char* spriteTexture, const double* position, const float* normal,
                                    const float* axis1, const float* axis2, const double* streakStart,
                                    const double* streakEnd, float size, float streakWidth, int frames) {
    if (!scene || !streakTexture)
        return nullptr;
    V3DTEXTURE* streak = FindTexture(scene, streakTexture);
    if (!streak) {
        // When no texture has the plain name, one of four numbered variants is picked at random:
        // "flash" becomes "flash_0" to "flash_3". A name too long for the buffer is cut short.
        char variant[128];
        std::snprintf(variant, sizeof variant, "%s_%d", streakTexture, V3D_SceneRandom() & 3);
        streak = FindTexture(scene, variant);
    }
    V3DTEXTURE* sprite = FindTexture(scene, spriteTexture);
    if (!streak || !sprite)
        return nullptr;
    V3DEFFECTRECORD* e = TakeRecord(scene, owner, V3D_EFFECT_MUZZLE, V3D_EFFECT_STOPPING);
    if (!e)
        return nullptr;
    V3DMUZZLEFX& m = e->muzzle;
    m.sprite = sprite;
    m.streak = streak;
    Copy3(m.position, position);
    Copy3(m.streakStart, streakStart);
    Copy3(m.streakEnd, streakEnd);
    Copy3(m.normal, normal);
    for (int i = 0; i < 3; ++i) {
        // The size is multiplied in once here, so the stored axes are already scaled; a missing
        // axis becomes zero.
        m.axis1[i] = axis1 ? axis1[i] * size : 0.0f;
        m.axis2[i] = axis2 ? axis2[i] * size : 0.0f;
    }
    m.size = size;
    m.streakWidth = streakWidth;
    m.inverseFrames = frames ? 1.0f / float(frames) : 1.0f;
    m.framesLeft = frames;
    m.quarter = V3D_SceneRandom() & 3;
    return Finish(scene, e, -1, -1);
}

V3DEFFECT* V3D_AddSwarmEffect(V3DSCENE* scene, V3DOBJECT* owner, const char* texture, V3DNODE* node,
                              const float* offset, int key, int count, float memberSize, float radius, float centrePull,
                              float cohesion, float separation, float alignment, float boxPull) {
    if (!scene || !offset || count < 0 || count > V3D_SWARM_MAX_MEMBERS)
        return nullptr;
    // The node key marks an entry in an owner's list, so it makes no sense for a free effect.
    if (key == V3D_EFFECT_NODE_KEY && !owner)
        return nullptr;
    V3DTEXTURE* t;
    V3DEFFECTRECORD* e = TexturedRecord(scene, owner, texture, V3D_EFFECT_SWARM, key, &t);
    if (!e)
        return nullptr;
    e->node = node;
    V3DSWARMFX& s = e->swarm;
    s.texture = t;
    Copy3(s.offset, offset);
    s.radius = radius;
    s.weights[0] = centrePull;
    s.weights[1] = cohesion;
    s.weights[2] = separation;
    s.weights[3] = alignment;
    s.weights[4] = boxPull;
    s.count = count;
    s.members = NewSwarmMembers(count, memberSize, t);
    if (!s.members) {
        V3D_PoolFree(scene->effectPool, e);
        return nullptr;
    }
    // Under the node key the owner's list entry is 0 instead of the -1 that the other creators
    // pass.
    return Finish(scene, e, key == V3D_EFFECT_NODE_KEY ? 0 : -1, key);
}

void V3D_RemoveEffect(V3DSCENE* scene, V3DEFFECT* effect, int detach) {
    if (scene && effect)
        Release(scene, effect, detach != 0);
}

void V3D_DestroyEffect(V3DEFFECT* effect, V3DSCENE* scene) {
    V3D_RemoveEffect(scene, effect, 1);
}

// Marks matching effects as stopping without removing them, so the list is not changed during the
// walk. An owner without effects ends the call; the free list is searched only when no owner is
// given.
void V3D_StopNodeEffects(V3DOBJECT* owner, V3DSCENE* scene, V3DNODE* node, int key) {
    if (!scene || !node)
        return;
    V3DLIST* list = owner ? owner->effects : scene->lists[V3D_SCENELIST_FREE_EFFECTS];
    if (!list)
        return;
    for (V3DLISTNODE* n = list->head; n; n = n->next) {
        auto* e = static_cast<V3DEFFECT*>(n->data);
        if (e->node == node && e->state == key)
            e->state = V3D_EFFECT_STOPPING;
    }
}

// Either point may be null and then keeps its value, so one end can be moved alone. Effects of
// another kind are ignored, since only a beam's record uses this span.
void V3D_SetBeamPoints(V3DEFFECT* effect, const double* start, const double* end) {
    if (!effect || effect->kind != V3D_EFFECT_BEAM)
        return;
    V3DFXSPAN& s = V3D_EffectRecord(effect)->beam.span;
    Copy3(s.start, start);
    Copy3(s.end, end);
}
