// Scene objects: placement (position and angles, the transform with its bounds, spatial-hash entry and clipper
// rebuild), the bounds readers, the switches of attached particle effects and lights, and the angle utilities.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/spatial_hash.h"
#include "math/fast_sqrt.h"
#include "math/v3d_rotation.h"
#include "models/model_queries.h"
#include "models/v3d_model.h"
#include "scene/lights/v3d_lights.h"
#include "scene/object_local.h"

using namespace objdetail;

namespace {

// The null object's bounds: the float 1e38 widened.
constexpr double kNullBound = double(1e38f);

// Derives an object's world placement from its position and angles, and reads or switches what is
// attached to it. The setters only store values, raise dirty flags and queue the object;
// V3D_ComputeObjectTransform later turns the flags into the rotation matrix, clipper, world box,
// radius and hash entry. V3D_GetObjectBounds and V3D_GetObjectBoundsAbove run that step themselves
// when a change is pending, so a read can do the work early. LinearPart supplies the
// model-to-world mapping for both, while the effect and light functions walk the object's lists
// without touching the transform.
int SaturateInt(double v) {
    if (!(v == v))
        return 0;
    return int(std::clamp(std::trunc(v), double(INT32_MIN), double(INT32_MAX)));
}

bool AllFinite(const double* v, int n) {
    for (int i = 0; i < n; ++i)
        if (!std::isfinite(v[i]))
            return false;
    return true;
}

// M = B x R x I over the 3x3 parts, each product rounded to float before the next; T = position - B's translation.
bool IdentityLinear(const float* a) {
    // Elements 3, 7 and 11 hold the translation and are not tested, so a base matrix that only
    // shifts the model still allows the short path in LinearPart.
    return a[0] == 1.0f && a[1] == 0.0f && a[2] == 0.0f && a[4] == 0.0f && a[5] == 1.0f && a[6] == 0.0f &&
           a[8] == 0.0f && a[9] == 0.0f && a[10] == 1.0f;
}

// Writes m as nine packed floats, row by row, from 4x4 matrices whose rows are four apart. It
// reads o->rotation, so a pending rotation must be rebuilt first. With no rotation, a position x
// of 100 and a base translation x of 10 give t[0] = 90, and the model point at x = 10 lands on
// 100.
void LinearPart(const V3DOBJECT* o, float* m, double* t) {
    const float* b = o->baseMatrix.m;
    const float* r = o->rotation.m;
    const float* inv = o->inverseBaseMatrix.m;
    t[0] = o->position[0] - double(b[3]);
    t[1] = o->position[1] - double(b[7]);
    t[2] = o->position[2] - double(b[11]);
    // With identity base matrices (most models) the products are exact: M is R.
    if (IdentityLinear(b) && IdentityLinear(inv)) {
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                m[i * 3 + j] = r[i * 4 + j];
        return;
    }
    float br[9];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            br[i * 3 + j] =
                float(double(b[i * 4]) * r[j] + double(b[i * 4 + 1]) * r[4 + j] + double(b[i * 4 + 2]) * r[8 + j]);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            m[i * 3 + j] = float(double(br[i * 3]) * inv[j] + double(br[i * 3 + 1]) * inv[4 + j] +
                                 double(br[i * 3 + 2]) * inv[8 + j]);
}

// The 8 corners of a local box through M and T; out gets their box (strict comparisons), corners the points.
void TransformBox(const float* box, const float* m, const double* t, double* out, double* corners) {
    // The three bits of k pick the minimum or maximum of x, y and z: k = 5 takes maximum x,
    // minimum y and maximum z. Corner 0 seeds the box, so out needs no initial value. When corners
    // is given it must have room for 24 doubles.
    for (int k = 0; k < 8; ++k) {
        const double c[3] = {box[(k & 1) ? 3 : 0], box[(k & 2) ? 4 : 1], box[(k & 4) ? 5 : 2]};
        double w[3];
        for (int i = 0; i < 3; ++i)
            w[i] = m[i * 3] * c[0] + m[i * 3 + 1] * c[1] + m[i * 3 + 2] * c[2] + t[i];
        for (int i = 0; i < 3; ++i) {
            if (k == 0 || w[i] < out[i])
                out[i] = w[i];
            if (k == 0 || w[i] > out[3 + i])
                out[3 + i] = w[i];
        }
        if (corners)
            std::copy(w, w + 3, corners + 3 * k);
    }
}

// The box of the 8 corners through M and T, from the box's centre and half extents (the same box as the corners give,
// in a sixth of the work): centre' = M c + T, half' = |M| h.
void TransformBoxBounds(const float* box, const float* m, const double* t, double* out) {
    const double c[3] = {(double(box[0]) + box[3]) * 0.5, (double(box[1]) + box[4]) * 0.5,
                         (double(box[2]) + box[5]) * 0.5};
    const double h[3] = {(double(box[3]) - box[0]) * 0.5, (double(box[4]) - box[1]) * 0.5,
                         (double(box[5]) - box[2]) * 0.5};
    // The absolute values make a negative matrix element widen the box instead of shrinking it.
    // For a y range of -1 to 3, the row (0, -1, 0) and an offset of 10, the centre is 9 and the
    // half extent 2, giving 7 to 11.
    for (int i = 0; i < 3; ++i) {
        const float* row = m + 3 * i;
        const double centre = row[0] * c[0] + row[1] * c[1] + row[2] * c[2] + t[i];
        const double half = std::fabs(row[0]) * h[0] + std::fabs(row[1]) * h[1] + std::fabs(row[2]) * h[2];
        out[i] = centre - half;
        out[3 + i] = centre + half;
    }
}

// An inverted box, minimum above maximum, which a caller can tell from any real box.
void EmptyBounds(double* out) {
    for (int i = 0; i < 3; ++i) {
        out[i] = 1e38;
        out[3 + i] = -1e38;
    }
}

void RefreshClipper(V3DOBJECT* o) {
    if (!o->clipper)
        return;
    V3DTERRAIN* terrain = o->scene ? o->scene->mainTerrain : nullptr;
    if (!terrain)
        return;
    // The old extents are saved before the planes are rebuilt, because the terrain region below
    // must cover both where the cutout was and where it is now.
    const double old[4] = {o->clipper->minX, o->clipper->minY, o->clipper->maxX, o->clipper->maxY};
    V3D_BuildClipperPlanes(&o->rotation, o->model, o->clipper, o->position);
    const V3DCUTOUTGROUP* c = o->clipper;
    // SaturateInt drops the fraction, so the upper edges get 1 added to stay past the extent: 20.5
    // becomes 21. The addition is left out from INT32_MAX on, where it would overflow.
    if (auto rebuild = V3D_SceneOwners().terrainRebuildRegion)
        rebuild(terrain, SaturateInt(std::min(old[0], c->minX)), SaturateInt(std::min(old[1], c->minY)),
                SaturateInt(std::max(old[2], c->maxX)) + (std::max(old[2], c->maxX) < INT32_MAX ? 1 : 0),
                SaturateInt(std::max(old[3], c->maxY)) + (std::max(old[3], c->maxY) < INT32_MAX ? 1 : 0));
}

void UpdateHash(V3DOBJECT* o) {
    V3DSPATIALHASH* hash = o->scene ? o->scene->objectHash : nullptr;
    if (!hash)
        return;
    // An object whose bounds are not finite cannot be placed in the grid: it leaves it until they are.
    if (!AllFinite(o->centre, 3) || !std::isfinite(o->radius)) {
        if (o->hashEntry)
            V3D_SpatialHashRemove(o->hashEntry, hash);
        // A null hashEntry means the object is not in the grid. Clearing it here makes the next
        // finite placement insert a fresh entry instead of updating the removed one.
        o->hashEntry = nullptr;
        return;
    }
    V3DHASHSPHERE sphere{o->centre[0], o->centre[1], o->centre[2], o->radius, 0};
    if (o->hashEntry)
        V3D_SpatialHashUpdate(o->hashEntry, hash, &sphere);
    else
        o->hashEntry = V3D_SpatialHashInsert(&sphere, hash, o);
}

template <typename F>
void ForNodeParticleEffects(V3DOBJECT* o, F f) {
    if (!Real(o) || !o->effects)
        return;
    // The callback returns false to end the walk. It must not unlink or free the current node,
    // since n->next is read after it returns.
    for (V3DLISTNODE* n = o->effects->head; n; n = n->next) {
        auto* e = static_cast<V3DEFFECT*>(n->data);
        if (e->kind == 1 && e->state == V3D_EFFECT_NODE_KEY && !f(e))
            return;
    }
}

}  // namespace

// ---- Position and angles --------------------------------------------------------------------------------------------

void V3D_SetObjectPosition(V3DOBJECT* object, const double* position) {
    // The comparison is bytewise, so a NaN with the same bits counts as unchanged, while 0.0
    // against -0.0 counts as a move.
    if (!Real(object) || !position || std::memcmp(object->position, position, sizeof object->position) == 0)
        return;
    object->transformDirty = 1;
    // Only a move asks for a new interior cell look-up; V3D_SetObjectRotation leaves this flag
    // alone.
    object->cellDirty = 1;
    std::memcpy(object->position, position, sizeof object->position);
    V3D_QueueObjectUpdate(object);
}

void V3D_GetObjectPosition(double* out, V3DOBJECT* object) {
    if (!out)
        return;
    for (int i = 0; i < 3; ++i)
        out[i] = Real(object) ? object->position[i] : 0.0;
}

void V3D_SetObjectRotation(V3DOBJECT* object, float a, float b, float c) {
    if (!Real(object))
        return;
    const float angles[3] = {a, b, c};
    // Both flags are needed for a turn: rotationDirty rebuilds the matrix, but
    // V3D_ComputeObjectTransform stops right after that unless transformDirty is set too, and the
    // bounds would stay those of the old angles.
    for (int i = 0; i < 3; ++i)
        // A NaN never equals the stored angle, so it always counts as a change.
        if (!(angles[i] == object->angles[i])) {
            object->angles[i] = angles[i];
            object->transformDirty = 1;
            object->rotationDirty = 1;
        }
    V3D_QueueObjectUpdate(object);
}

void V3D_GetObjectRotation(float* a, float* b, float* c, V3DOBJECT* object) {
    float* outs[3] = {a, b, c};
    for (int i = 0; i < 3; ++i)
        if (outs[i])
            *outs[i] = Real(object) ? object->angles[i] : 0.0f;
}

// ---- Transform and bounds -------------------------------------------------------------------------------------------

void V3D_ComputeObjectTransform(V3DOBJECT* o) {
    // Without a model it returns before clearing either flag, so the change stays pending.
    if (!Real(o) || !o->model)
        return;
    // The matrix comes first because RefreshClipper and LinearPart below both read o->rotation.
    if (o->rotationDirty) {
        o->rotationDirty = 0;
        V3D_MatFromEuler(&o->rotation, o->angles[0], o->angles[1], o->angles[2]);
    }
    if (!o->transformDirty)
        return;
    o->transformDirty = 0;
    float box[6];
    V3D_GetModelBounds(o->model, box);
    RefreshClipper(o);
    float m[9];
    double t[3];
    LinearPart(o, m, t);
    TransformBoxBounds(box, m, t, o->bounds);
    double h[3];
    // The centre is taken before a thin axis is widened and stays right, since both sides grow by
    // the same 1. A range of 10 to 10.5 has half extent 0.25 and becomes 9 to 11.5 with half
    // extent 1.25.
    for (int i = 0; i < 3; ++i) {
        o->centre[i] = (o->bounds[i] + o->bounds[3 + i]) * 0.5;
        h[i] = (o->bounds[3 + i] - o->bounds[i]) * 0.5;
        // No axis thinner than 2 units.
        if (h[i] < 1.0) {
            o->bounds[i] -= 1.0;
            o->bounds[3 + i] += 1.0;
            h[i] += 1.0;
        }
    }
    // The sum is the squared half diagonal of the box. Half extents 3, 4 and 12 give 169, a radius
    // of about 13 and an animDistance2 of 16900, which is ten radii squared. Objects flagged
    // V3D_OBJF_OWN_ANIMDIST keep their own value.
    const float sum = float(h[0] * h[0] + h[1] * h[1] + h[2] * h[2]);
    o->radius = double(V3D_FastSqrt(sum));
    if (!(o->flags & V3D_OBJF_OWN_ANIMDIST))
        o->animDistance2 = 100.0 * double(sum);
    // Runs last because the hash entry is made from the centre and radius just computed.
    if (o->kind == V3D_OBJ_MODEL)
        UpdateHash(o);
}

void V3D_GetObjectBounds(double* out, V3DOBJECT* object) {
    if (!out)
        return;
    // The null object gets a box that spans practically everything, a null pointer one of all
    // zeros.
    if (object == &V3D_NullObject) {
        for (int i = 0; i < 3; ++i) {
            out[i] = -kNullBound;
            out[3 + i] = kNullBound;
        }
        return;
    }
    if (!object) {
        std::fill(out, out + 6, 0.0);
        return;
    }
    if (object->transformDirty)
        V3D_ComputeObjectTransform(object);
    std::copy(object->bounds, object->bounds + 6, out);
}

void V3D_GetObjectBoundsAbove(double* corners, V3DOBJECT* object, double* out, double height) {
    if (!out)
        return;
    // Set before the other checks, so each later early return leaves the empty box in out.
    EmptyBounds(out);
    if (!Real(object) || !object->model)
        return;
    if (object->transformDirty || object->rotationDirty)
        V3D_ComputeObjectTransform(object);
    // Undoes the z offset of LinearPart to bring the world height into model space: height 250,
    // position z 200 and base z 10 give 60.
    const double local = height - object->position[2] + double(object->baseMatrix.m[11]);
    float box[6];
    V3D_GetModelBoxAbove(box, object->model, float(local));
    // A lower z of 1e38 means the model has nothing above the height; out stays empty and corners
    // is not written.
    if (box[2] == 1e38f)
        return;
    float m[9];
    double t[3];
    LinearPart(object, m, t);
    TransformBox(box, m, t, out, corners);
}

void V3D_GetInteriorWorldBounds(V3DOBJECT* object, double* out) {
    V3DSCENEOWNERS& owners = V3D_SceneOwners();
    if (!Real(object) || !out || object->kind != V3D_OBJ_INTERIOR || !owners.levelBounds || !owners.placementWorld)
        return;
    float box[6];
    V3DMATRIX w;
    double camera[3] = {0, 0, 0};
    if (!owners.levelBounds(object->level, box) || !owners.placementWorld(object->placement, &w, camera))
        return;
    for (int k = 0; k < 8; ++k) {
        const double c[3] = {box[(k & 1) ? 3 : 0], box[(k & 2) ? 4 : 1], box[(k & 4) ? 5 : 2]};
        for (int i = 0; i < 3; ++i) {
            // Each coordinate is rounded to float while still relative to the camera offset, which
            // is added afterwards in double.
            const float v = float(w.m[i * 4] * c[0] + w.m[i * 4 + 1] * c[1] + w.m[i * 4 + 2] * c[2] + w.m[i * 4 + 3]);
            if (k == 0 || v < out[i])
                out[i] = v;
            if (k == 0 || v > out[3 + i])
                out[3 + i] = v;
        }
    }
    for (int i = 0; i < 3; ++i) {
        out[i] += camera[i];
        out[3 + i] += camera[i];
    }
}

void V3D_ResetObjectFactor(V3DOBJECT* object) {
    if (Real(object) && object->scene)
        object->factor = 1.0f;
}

// ---- Attached particle effects and lights ---------------------------------------------------------------------------

int V3D_CountObjectParticleEffects(V3DOBJECT* object) {
    int count = 0;
    // The count has just been raised, so the test is true and the walk goes on to the end.
    ForNodeParticleEffects(object, [&](V3DEFFECT*) { return ++count > 0; });
    return count;
}

void V3D_SetObjectParticleEffectsActive(V3DOBJECT* object, int on) {
    auto set = V3D_SceneOwners().setParticleSystemActive;
    if (!set)
        return;
    ForNodeParticleEffects(object, [&](V3DEFFECT* e) {
        if (e->system)
            set(e->system, on != 0);
        return true;
    });
}

int V3D_GetObjectParticleEffectsActive(V3DOBJECT* object) {
    auto get = V3D_SceneOwners().particleSystemActive;
    int result = 0;
    if (!get)
        return 0;
    // The answer comes from the first effect whose system can be queried; the ones after it are
    // not asked. With none, the result is 0.
    ForNodeParticleEffects(object, [&](V3DEFFECT* e) {
        int enabled = 0;
        if (e->system && get(e->system, &enabled)) {
            result = enabled;
            return false;
        }
        return true;
    });
    return result;
}

int V3D_GetObjectLightCount(V3DOBJECT* object) {
    return Real(object) && object->lights ? object->lights->count : 0;
}

V3DLIGHT* V3D_GetObjectLight(V3DOBJECT* object, int index) {
    if (!Real(object) || !object->lights)
        return nullptr;
    void* data = nullptr;
    return V3D_ListGetAt(object->lights, index, nullptr, &data) ? static_cast<V3DLIGHT*>(data) : nullptr;
}

void V3D_SetObjectLightMask(uint32_t mask, V3DOBJECT* object) {
    if (!Real(object) || !object->lights)
        return;
    // Bit 0 belongs to the first light: a mask of 5 enables the first and third and disables the
    // others. The 64-bit copy shifts in zeros, so lights past the 32nd are switched off.
    uint64_t bits = mask;
    for (V3DLISTNODE* n = object->lights->head; n; n = n->next, bits >>= 1)
        V3D_SetLightEnabled(static_cast<V3DLIGHT*>(n->data), int(bits & 1));
}

uint32_t V3D_GetObjectLightMask(V3DOBJECT* object) {
    if (!Real(object) || !object->lights)
        return 0;
    uint32_t mask = 0;
    int i = 0;
    // Stops after 32 lights, as the mask has no more bits and a shift of 32 would be undefined.
    for (V3DLISTNODE* n = object->lights->head; n && i < 32; n = n->next, ++i)
        if (static_cast<V3DLIGHT*>(n->data)->enabled)
            mask |= 1u << i;
    return mask;
}

// ---- Angle utilities ------------------------------------------------------------------------------------------------

void V3D_SinCos(float angle, float* sine, float* cosine) {
    if (sine)
        *sine = std::sin(angle);
    if (cosine)
        *cosine = std::cos(angle);
}

void V3D_SinCosTenths(float angle, float* sine, float* cosine) {
    // The factor is pi / 1800, so the angle is in tenths of a degree: 900 is a right angle.
    V3D_SinCos(angle * 0.00174532924f, sine, cosine);
}

float V3D_Vec2Length(const float* v) {
    return v ? V3D_FastSqrt(float(double(v[0]) * v[0] + double(v[1]) * v[1])) : 0.0f;
}
