// Particle-system effects: the copy from the library, placing and orienting the emitters and forces at a node or a
// point, the stop-and-drain of a finished system, and switching emitters on and off.

#include "core/list.h"
#include "scene/effects/effect_local.h"
#include "scene/effects/v3d_particles.h"
#include "scene/v3d_scene.h"

namespace fxdetail {

namespace {

template <typename T, typename Fn>
void ForEach(V3DLIST* list, Fn fn) {
    if (list)
        for (V3DLISTNODE* n = list->head; n; n = n->next)
            fn(static_cast<T*>(n->data));
}

// A 4x4 matrix of rows whose first three columns are the three vectors.
void ColumnsMatrix(const float* c0, const float* c1, const float* c2, float out[16]) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            out[r * 4 + c] = r == c ? 1.0f : 0.0f;
    for (int r = 0; r < 3; ++r) {
        out[r * 4 + 0] = c0[r];
        out[r * 4 + 1] = c1[r];
        out[r * 4 + 2] = c2[r];
    }
}

}  // namespace

V3DPARTSYS* CopyParticleSystem(V3DSCENE* scene, const char* name) {
    return name && scene->matLib ? V3D_CopyLibraryParticleSystem(scene->matLib, name) : nullptr;
}

void FreeParticleSystem(V3DPARTSYS* system) {
    if (system)
        V3D_FreeParticleSystem(system);
}

void PlaceParticleSystem(V3DPARTSYS* system, const float* point, const float axes[3][3]) {
    if (!system)
        return;
    float matrix[16];
    if (axes)
        ColumnsMatrix(axes[0], axes[1], axes[2], matrix);
    ForEach<V3DEMITTER>(system->emitters, [&](V3DEMITTER* emitter) {
        if (axes)
            V3D_SetEmitterOrientation(emitter, matrix);
        V3D_SetEmitterPosition(point, emitter);
    });
    ForEach<V3DFORCE>(system->forces, [&](V3DFORCE* force) { V3D_PlaceForce(force, point); });
}

void OrientParticleSystem(V3DPARTSYS* system, const float* v) {
    if (!system)
        return;
    // u = normalise(v x h) across the direction, and w = u x v = -(v x u).
    float u[3], w[3];
    SideAxes(v, u, w);
    for (float& c : w)
        c = -c;
    float matrix[16];
    ColumnsMatrix(w, u, v, matrix);
    ForEach<V3DEMITTER>(system->emitters, [&](V3DEMITTER* emitter) { V3D_SetEmitterOrientation(emitter, matrix); });
}

bool AdvanceParticles(V3DSCENE* scene, V3DEFFECT* e, const NodeFrameSource& source, float step) {
    V3DPARTSYS* system = e->system;
    if (e->node) {
        V3D_AttachParticleEffect(e, scene->lastCameraPosition);
    } else {
        e->distance2 = 0;
        if (system && system->emitters && system->emitters->head) {
            const auto* first = static_cast<const V3DEMITTER*>(system->emitters->head->data);
            const double at[3] = {first->position[0], first->position[1], first->position[2]};
            e->distance2 = Distance2(at, source.cameraPosition);
        }
    }
    if (system)
        V3D_UpdateParticleSystem(system, step);
    if (e->state == V3D_EFFECT_STOPPING) {
        // The emitters are off; the effect goes once its particles are gone and the grace has run down.
        if (system && V3D_StopParticleSystem(system) > 0) {
            e->graceTime = 0;
        } else if (e->graceTime <= 0) {
            Release(scene, e, true);
            return false;
        } else {
            e->graceTime -= 0.25f;
        }
    } else if (e->state == V3D_EFFECT_ENDING) {
        // A timed system: its grace counts down, then it drains.
        e->graceTime -= step;
        if (e->graceTime < 0) {
            e->graceTime = 1;
            e->state = V3D_EFFECT_STOPPING;
        }
    }
    return true;
}

void DrawParticles(V3DPARTSYS* system, V3DCAMERA* camera, V3DTEXTURE* depth) {
    if (system)
        V3D_DrawParticleSystem(system, camera, depth);
}

}  // namespace fxdetail

using namespace fxdetail;

void V3D_AttachParticleEffect(V3DEFFECT* effect, const double* cameraPosition) {
    if (!effect || effect->kind != V3D_EFFECT_PARTICLES || !effect->node || !cameraPosition)
        return;
    static const double kZero[3] = {0, 0, 0};
    // Without an instance the node stands as last posed, and the point is taken as it is.
    const NodeFrameSource source{effect->instance, effect->instance ? cameraPosition : kZero};
    double relative[3];
    float axes[3][3];
    if (!NodeFrame(source, effect->node, relative, axes))
        return;
    effect->distance2 = float(relative[0] * relative[0] + relative[1] * relative[1] + relative[2] * relative[2]);
    const float point[3] = {float(source.cameraPosition[0] + relative[0]),
                            float(source.cameraPosition[1] + relative[1]),
                            float(source.cameraPosition[2] + relative[2])};
    PlaceParticleSystem(effect->system, point, effect->oriented ? axes : nullptr);
}

void V3D_SetParticleEffectActive(V3DEFFECT* effect, int on) {
    if (!effect || effect->kind != V3D_EFFECT_PARTICLES || !effect->system)
        return;
    ForEach<V3DEMITTER>(effect->system->emitters, [&](V3DEMITTER* emitter) { emitter->enabled = on ? 1 : 0; });
}
