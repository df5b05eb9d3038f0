// The per-update light pass (schedules, styles, the SH terms, bounds and the spatial index) and the light queries.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/list.h"
#include "core/spatial_hash.h"
#include "math/fast_sqrt.h"
#include "render/shaders/v3d_shader.h"
#include "scene/lights/lights_local.h"

namespace {

constexpr int kQueryItems = 64;
// Large but finite, so a global light's bounds still pass the finite test and the ordinary box
// comparisons.
constexpr double kUnbounded = 1e38;

// V3D_UpdateLights rewrites these three terms; V3D_EvalLightSH copies from them and
// V3D_GetLightSHTerms hands out their addresses.
V3DSHCOEFFS g_sunTerm;
V3DSHCOEFFS g_globalTerm;
V3DSHCOEFFS g_finalTerm;
// One scratch array shared by the box queries, so two of them must not run at the same time.
V3DHASHITEM* g_hits[kQueryItems];

bool FiniteBounds(const V3DLIGHT* light) {
    for (double v : light->bounds)
        if (!std::isfinite(v))
            return false;
    return true;
}

void Normalise(float* v) {
    // A zero vector is left as it is instead of being divided by zero, for instance when a light
    // sits exactly on the evaluated point.
    const float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (length > 0.0f)
        for (int i = 0; i < 3; ++i)
            v[i] /= length;
}

void Cross(const float* a, const float* b, float* out) {
    // out must not be a or b: its first component is written before theirs has been read for the
    // last time.
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

// The indexing sphere: a point light's own, a spot light's around the centre of its box.
V3DHASHSPHERE IndexSphere(const V3DLIGHT* light) {
    V3DHASHSPHERE s{};
    if (light->kind == V3D_LIGHT_POINT) {
        s.x = light->position[0];
        s.y = light->position[1];
        s.z = light->position[2];
        s.radius = light->range;
        return s;
    }
    const double* b = light->bounds;
    s.x = (b[0] + b[3]) * 0.5;
    s.y = (b[1] + b[4]) * 0.5;
    s.z = (b[2] + b[5]) * 0.5;
    const double dx = b[3] - b[0], dy = b[4] - b[1], dz = b[5] - b[2];
    // Half the diagonal, so the sphere encloses the whole box: sides of 6, 8 and 0 give a radius
    // of 5.
    s.radius = std::sqrt(dx * dx + dy * dy + dz * dz) * 0.5;
    return s;
}

void Unindex(V3DLIGHT* light, V3DLIGHTMAN* m) {
    V3D_SpatialHashLock(m->index);
    V3D_SpatialHashRemove(light->indexEntry, m->index);
    V3D_SpatialHashUnlock(m->index);
    // A null entry is how the rest of the pass knows that the light is not indexed and has to be
    // inserted again.
    light->indexEntry = nullptr;
}

// Step 9 of the update for one light that is not dynamic: the index follows enabled and the bounds.
void IndexLight(V3DLIGHT* light, V3DLIGHTMAN* m) {
    // dirty is left alone here, so a light moved while disabled gets new bounds once it is
    // enabled.
    if (!light->enabled || light->kind == V3D_LIGHT_GLOBAL) {
        if (light->indexEntry)
            Unindex(light, m);
        return;
    }
    // Read before V3D_UpdateLightBounds clears the flag, because the choice at the end still needs
    // to know whether the light moved.
    const bool moved = light->dirty != 0;
    if (moved)
        V3D_UpdateLightBounds(light);
    if (!FiniteBounds(light) || !std::isfinite(light->range)) {
        // A light placed at no finite point cannot be found by any box.
        if (light->indexEntry)
            Unindex(light, m);
        return;
    }
    const V3DHASHSPHERE sphere = IndexSphere(light);
    // A light without an entry is inserted even if it has not moved, which covers one that was
    // just enabled again.
    if (!light->indexEntry)
        light->indexEntry = V3D_SpatialHashInsert(&sphere, m->index, light);
    else if (moved)
        V3D_SpatialHashUpdate(light->indexEntry, m->index, &sphere);
}

// The tests a light must pass to reach a query box (enabled is tested by the caller where it matters).
bool Reaches(const V3DLIGHT* light, const double* box, const V3DSPHERED& sphere, int mask, intptr_t excluded) {
    if (!(light->mask & mask) || light->exclude == excluded)
        return false;
    // Boxes that merely touch count as overlapping.
    for (int i = 0; i < 3; ++i)
        if (!(light->bounds[i] <= box[i + 3] && box[i] <= light->bounds[i + 3]))
            return false;  // also refuses bounds that are not numbers
    // The cone is the one V3D_UpdateLightBounds last stored, so the bounds must be up to date
    // before a query.
    return light->kind != V3D_LIGHT_SPOT || V3D_ConeSphereTest(&light->cone, &sphere) != 0;
}

}  // namespace

void V3D_AnimateLight(V3DLIGHT* light, float elapsed) {
    if (!light)
        return;
    if (V3DLIGHTSTYLE* style = light->style) {
        // Storing the wrapped time keeps it within one period, so float precision does not fade as
        // time adds up.
        light->styleTime = V3D_WrapLightStyleTime(style, light->styleTime + elapsed);
        const float value = V3D_SampleLightStyle(style, light->styleTime);
        // Scaled from baseColor and not from the current colour, or the brightness would compound
        // from update to update.
        for (int i = 0; i < 3; ++i)
            light->color[i] = light->baseColor[i] * value;
    }
    // Runs after the style, so the callback sees this update's colour and has the last word on it.
    if (light->callback)
        light->callback(light, elapsed);
}

void V3D_UpdateLightBounds(V3DLIGHT* light) {
    if (!light)
        return;
    light->dirty = 0;
    double* b = light->bounds;
    if (light->kind == V3D_LIGHT_GLOBAL) {
        for (int i = 0; i < 3; ++i) {
            b[i] = -kUnbounded;
            b[i + 3] = kUnbounded;
        }
        return;
    }
    if (light->kind == V3D_LIGHT_POINT) {
        for (int i = 0; i < 3; ++i) {
            b[i] = float(light->position[i]) - light->range;
            b[i + 3] = float(light->position[i]) + light->range;
        }
        return;
    }
    // Spot: the apex, then the four corners of the square around the cap. The culling cone's half-angle is the full
    // outer angle, so it holds the light cone with room to spare.
    V3D_ConeInitD(&light->cone, light->position, light->direction, light->outerAngle);
    for (int i = 0; i < 3; ++i)
        b[i] = b[i + 3] = light->position[i];
    const float* d = light->direction;
    // The helper axis is x when the direction leans strongly along z, and z otherwise. That keeps
    // it from being parallel to d, where the cross product would vanish.
    const float up[3] = {std::fabs(d[2]) > 0.5f ? 1.0f : 0.0f, 0.0f, std::fabs(d[2]) > 0.5f ? 0.0f : 1.0f};
    float u[3], v[3];
    Cross(up, d, u);
    Normalise(u);
    Cross(d, u, v);
    Normalise(v);
    // The spread is capped at three ranges. A range of 100 with a half-angle of 85 degrees
    // (tangent about 11.4) gives r = 300.
    const float r = std::min(light->tanOuter, 3.0f) * light->range;
    // The two low bits of corner choose the signs of su and sv, which yields the four
    // combinations.
    for (int corner = 0; corner < 4; ++corner) {
        const float su = corner & 1 ? r : -r, sv = corner & 2 ? r : -r;
        for (int i = 0; i < 3; ++i) {
            const double p = light->position[i] + double(d[i] * light->range + su * u[i] + sv * v[i]);
            b[i] = std::min(b[i], p);
            b[i + 3] = std::max(b[i + 3], p);
        }
    }
}

// Returns the number of enabled dynamic lights. The order matters: schedules switch lights before
// the index follows enabled, and styles set colours before the global lights are summed. The
// inRange count comes last because it depends on both the index and the dynamic lights.
int V3D_UpdateLights(float elapsed, float timeOfDay) {
    float sunDir[3], sunColour[3];
    V3D_GetSunDirection(sunDir);
    V3D_GetSunColor(sunColour);
    for (float& c : sunColour)
        c /= 255.0f;
    V3D_SHFromDirectional(sunDir, sunColour, &g_sunTerm);
    std::memset(&g_globalTerm, 0, sizeof g_globalTerm);
    // The fourth channel stays at 1: the sum further down adds the three colour channels alone.
    g_globalTerm.c[0][3] = 1.0f;
    V3DLIGHTMAN* m = lights::SystemManager();
    if (!m) {
        g_finalTerm = g_sunTerm;
        return 0;
    }
    if (m->scheduled->count) {
        const int slot = V3D_LightScheduleSlot(timeOfDay);
        for (V3DLISTNODE* n = m->scheduled->head; n; n = n->next) {
            auto* light = static_cast<V3DLIGHT*>(n->data);
            if (!light->schedule)
                continue;
            const int on = light->schedule[slot] != 0;
            // The handler hears of changes only, not of every update that falls in the same state.
            if (on != light->enabled) {
                light->enabled = on;
                if (m->scheduleHandler)
                    m->scheduleHandler(light, light->owner, on);
            }
        }
    }
    for (V3DLISTNODE* n = m->animated->head; n; n = n->next)
        V3D_AnimateLight(static_cast<V3DLIGHT*>(n->data), elapsed);
    // Global lights are added without a test of enabled.
    for (V3DLISTNODE* n = m->globals->head; n; n = n->next) {
        auto* light = static_cast<V3DLIGHT*>(n->data);
        V3D_ShAddLight(light->direction, light->color, &g_globalTerm);
    }
    g_finalTerm = g_globalTerm;
    for (int k = 0; k < 9; ++k)
        for (int ch = 0; ch < 3; ++ch)
            g_finalTerm.c[k][ch] += g_sunTerm.c[k][ch];
    int dynamicOn = 0;
    for (V3DLISTNODE* n = m->dynamicLights->head; n; n = n->next) {
        auto* light = static_cast<V3DLIGHT*>(n->data);
        if (!light->enabled)
            continue;
        ++dynamicOn;
        // A disabled dynamic light keeps its dirty flag, so its bounds are brought up to date in
        // the first pass after it is enabled.
        if (light->dirty)
            V3D_UpdateLightBounds(light);
    }
    for (V3DLISTNODE* n = m->lights->head; n; n = n->next) {
        auto* light = static_cast<V3DLIGHT*>(n->data);
        if (!light->dynamic)
            IndexLight(light, m);
    }
    // A box query returns at once while this is zero.
    m->inRange = V3D_SpatialHashCount(m->index) + dynamicOn;
    return dynamicOn;
}

int V3D_GetLightsForBox(const double* box, V3DLIGHTMAN* m, V3DLIGHTLIST* out, int receiverMask,
                        intptr_t excludedReceiver) {
    // Cleared before the other checks, so an early return leaves an empty list.
    if (out)
        out->count = 0;
    if (!m || !box || !out || m->inRange == 0)
        return 0;
    // The smaller of the manager's setting and the list's capacity wins, so a larger setting
    // cannot overrun out->lights.
    const int limit = std::min(m->maxObjectLights, V3D_LIGHTLIST_MAX);
    if (limit <= 0)
        return 0;
    V3DSPHERED sphere{};
    float sum = 0.0f;
    for (int i = 0; i < 3; ++i) {
        const double half = (box[i + 3] - box[i]) * 0.5;
        sphere.centre[i] = box[i] + half;
        sum += float(half * half);
    }
    // The sphere around the box: half sides of 1 sum to 3, so the radius is about 1.73.
    sphere.radius = V3D_FastSqrt(sum);
    sphere.radius2 = sphere.radius * sphere.radius;
    int count = 0;
    // Dynamic lights are not in the index and are scanned first, so they take the places in the
    // list before indexed ones. They need the enabled test here because nothing filtered them
    // earlier.
    for (V3DLISTNODE* n = m->dynamicLights->head; n; n = n->next) {
        auto* light = static_cast<V3DLIGHT*>(n->data);
        if (light->enabled && Reaches(light, box, sphere, receiverMask, excludedReceiver)) {
            out->lights[count++] = light;
            if (count == limit) {
                out->count = count;
                return count;
            }
        }
    }
    const V3DHASHSPHERE query{sphere.centre[0], sphere.centre[1], sphere.centre[2], sphere.radius, 0};
    // The index gives at most kQueryItems candidates by sphere, and Reaches then applies the exact
    // tests. Enabled is not tested again, as the last update took disabled lights out.
    const int hits = V3D_SpatialHashQuery(m->index, &query, g_hits, kQueryItems, 0);
    for (int h = 0; h < hits && count < limit; ++h) {
        auto* light = static_cast<V3DLIGHT*>(g_hits[h]->data);
        if (Reaches(light, box, sphere, receiverMask, excludedReceiver))
            out->lights[count++] = light;
    }
    out->count = count;
    return count;
}

// Starts from the term of the last update and adds the enabled spot and point lights straight from
// the manager's list, without using the index. The result is in out; the return value is 0 on each
// path.
int V3D_EvalLightSH(V3DLIGHTMAN* manager, const double* point, int withSun, V3DSHCOEFFS* out) {
    if (!out)
        return 0;
    *out = withSun ? g_finalTerm : g_globalTerm;
    V3DLIGHTMAN* m = manager ? manager : V3D_GetLightManager();
    if (!m || !point)
        return 0;
    for (V3DLISTNODE* n = m->lights->head; n; n = n->next) {
        auto* light = static_cast<V3DLIGHT*>(n->data);
        if (!light->enabled)
            continue;
        if (light->kind == V3D_LIGHT_SPOT) {
            V3D_ShAddLight(light->direction, light->color, out);
        } else if (light->kind == V3D_LIGHT_POINT) {
            float d[3];
            // Points from the evaluated point towards the light. Neither distance nor range
            // weakens the contribution.
            for (int i = 0; i < 3; ++i)
                d[i] = float(light->position[i]) - float(point[i]);
            Normalise(d);
            V3D_ShAddLight(d, light->color, out);
        }
    }
    return 0;
}

// The pointers refer to the live terms, so what they show changes with the next V3D_UpdateLights.
const V3DSHCOEFFS* V3D_GetLightSHTerms(int which) {
    switch (which) {
        case 0:
            return &g_sunTerm;
        case 1:
            return &g_globalTerm;
        case 2:
            return &g_finalTerm;
        default:
            return nullptr;
    }
}
