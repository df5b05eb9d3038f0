// Particle simulation: spawning from the emitter shapes, the per-step update of particles (curves, palettes, forces,
// animated panels, trails) and the emitters' emission modes.
#include <cmath>
#include <cstring>

#include "core/alloc.h"
#include "core/list.h"
#include "render/image_readers.h"
#include "render/matlib_owners.h"
#include "render/shaders/v3d_collection.h"
#include "scene/effects/particle_local.h"

namespace {

// Keeps each emitter's particles in a singly linked list and advances them by one time step.
// V3D_UpdateEmitter first steps the living particles, unlinking and releasing those for which
// ParticleStep returns false, then lets the emission mode spawn new ones. ParticleSpawn takes
// records from the shared pools, copies the emitter's settings and marks in the optional word what
// the step has to look at; ParticleRelease hands the records back. Particles keep pointers to
// their emitter and its curves, so the emitter must outlive them. All draws advance one shared
// generator, so their number and order decide later results.
constexpr float kTwoPi = 6.2831853f;
// Angles are kept in tenths of a degree: 1800 is half a turn and 3600 a full one.
constexpr float kTenthsToRadians = 3.14159265f / 1800.0f;

// The value of a curve at normalised age t, resuming at the cursor (t only grows, so the cursor only moves forward).
float CurveAt(const float* curve, int32_t& cursor, float t) {
    const float* value = curve;
    // A curve is 16 floats, eight values followed by their eight times. The cursor names the left
    // key of a segment and stops at 6, so that key i + 1 exists.
    const float* time = curve + 8;
    int i = cursor < 0 ? 0 : cursor > 6 ? 6 : cursor;
    while (i < 6 && t > time[i + 1])
        ++i;
    cursor = i;
    const float span = time[i + 1] - time[i];
    // Two keys at the same time make a jump: the later value is taken and the division by zero
    // avoided.
    if (!(span > 0.0f))
        return value[i + 1];
    // Linear between the keys: values 2 and 6 at times 0.5 and 0.75 give 4 at t = 0.625. The
    // factor is not clamped, so beyond the last key the final segment carries on in a straight
    // line.
    return value[i] + (t - time[i]) / span * (value[i + 1] - value[i]);
}

// Palette entry k into the colour; an entry outside the palette gives the emitter's colour.
void PaletteColour(V3DPARTICLE* p, const V3DPARTICLEDETAIL* d, int64_t k) {
    // The index is 64 bits wide so that sums of start and step made by the callers cannot overflow
    // before this range check. With neither palette entry nor emitter the colour stays as it was.
    if (d->palette && k >= 0 && k <= 255)
        std::memcpy(p->color, d->palette->colors[k], sizeof p->color);
    else if (d->emitter)
        std::memcpy(p->color, d->emitter->color, sizeof p->color);
}

// A clock brought into 0 <= clock < period by whole periods (a clock that runs backward wraps the same way); one
// that is not finite starts over at 0.
float Wrap(float clock, float period) {
    if (clock >= 0.0f && clock < period)
        return clock;
    if (!std::isfinite(clock) || !(period > 0.0f))
        return 0.0f;
    clock = std::fmod(clock, period);
    clock = clock < 0.0f ? clock + period : clock;
    // A tiny negative remainder plus the period can round up to the period itself, which the
    // result must not reach; that case becomes 0.
    return clock < period ? clock : 0.0f;
}

void SetAngle(V3DPARTICLE* p) {
    const float radians = p->angle * kTenthsToRadians;
    // The cosine and sine are stored halved so that the draw can multiply them by the full size.
    // Whoever changes the angle has to call this again.
    p->halfCos = 0.5f * std::cos(radians);
    p->halfSin = 0.5f * std::sin(radians);
}

// Needs a capacity above 0, because of the remainders. The newest index moves first; in a full
// ring it lands on the oldest point, so the oldest index moves on too and the count stays.
void TrailStore(V3DTRAIL* t, const float* point) {
    t->newest = (t->newest + 1) % t->capacity;
    if (t->count >= t->capacity)
        t->oldest = (t->oldest + 1) % t->capacity;
    else
        ++t->count;
    std::memcpy(t->points + 3 * t->newest, point, 3 * sizeof(float));
}

// The trail's sampling after the particle moved.
void TrailStep(V3DPARTICLE* p, float dt, int enabled) {
    V3DTRAIL* t = p->trail;
    const V3DPARTICLEDETAIL* d = p->detail;
    const float interval = d->extras.interval;
    // A step either adds to the clock or takes samples, so a trail whose interval has run out is
    // sampled on the following step.
    if (t->clock < interval) {
        t->clock += dt;
    } else if (t->points) {
        if (!enabled && d->emitter && d->emitter->mode != V3D_EMIT_BURST) {
            // Switched off: the trail shrinks by one point per interval.
            if (t->count > 0) {
                --t->count;
                t->oldest = (t->oldest + 1) % t->capacity;
            }
            t->clock = 0.0f;
            return;
        }
        // More than one interval may have passed: the points between lie on the way from the previous position.
        const float ratio = t->clock / interval;
        // The number of samples due, at least 1 and at most the ring's capacity: a clock of 0.5
        // with an interval of 0.2 gives 2, one point halfway and one at the present position.
        // Testing against the capacity first keeps a huge ratio away from the integer conversion.
        const int n = !(ratio < float(t->capacity)) ? t->capacity : ratio < 1.0f ? 1 : int(ratio);
        for (int k = 1; k < n; ++k) {
            const float f = float(k) / float(n);
            const float point[3] = {p->previousPosition[0] + (p->position[0] - p->previousPosition[0]) * f,
                                    p->previousPosition[1] + (p->position[1] - p->previousPosition[1]) * f,
                                    p->previousPosition[2] + (p->position[2] - p->previousPosition[2]) * f};
            TrailStore(t, point);
        }
        TrailStore(t, p->position);
        t->clock = 0.0f;
    }
    // The return in the shrinking branch skips this, so a trail that is running out keeps its
    // earlier velocity here.
    std::memcpy(t->lastVelocity, p->velocity, sizeof t->lastVelocity);
}

// False when the force kills the particle.
bool ApplyForce(const V3DFORCE* f, V3DPARTICLE* p, float dt) {
    // Checked before the kind, so a disabled force leaves the particle alone whatever its kind,
    // while an enabled force of a kind not listed below kills it.
    if (!f->enabled)
        return true;
    float* v = p->velocity;
    const float* x = p->position;
    const float* n = f->direction;
    switch (f->kind) {
        case V3D_FORCE_FORCE:
            for (int i = 0; i < 3; ++i)
                v[i] += n[i] * dt;
            return true;
        case V3D_FORCE_PLANE: {
            // Signed distance from the plane along its direction. The effect is full at distance
            // 0, fades to nothing at range, and keeps growing behind the plane, where d is
            // negative.
            const float d = x[0] * n[0] + x[1] * n[1] + x[2] * n[2] + f->planeOffset;
            if (d <= f->range) {
                const float k = (1.0f - d / f->range) * f->strength * dt;
                for (int i = 0; i < 3; ++i)
                    v[i] -= n[i] * k;
            }
            return true;
        }
        case V3D_FORCE_SPHERE: {
            // Points from the particle to the centre and is not normalised, so distance counts as
            // well: range 10, distance 5, strength 2 and dt 0.1 give k = 0.1 and a pull of 0.5
            // towards the centre. A negative strength pushes away.
            const float w[3] = {f->position[0] - x[0], f->position[1] - x[1], f->position[2] - x[2]};
            const V3DVECTOR3 wv{w[0], w[1], w[2]};
            const float length = V3D_Vec3Length(&wv);
            if (length <= f->range) {
                const float k = (1.0f - length / f->range) * f->strength * dt;
                for (int i = 0; i < 3; ++i)
                    v[i] += w[i] * k;
            }
            return true;
        }
        case V3D_FORCE_BOUNCER:
            if (x[0] * n[0] + x[1] * n[1] + x[2] * n[2] < f->planeDistance) {
                // Mirrors the velocity at the plane: direction (0, 0, 1) and velocity (0, 0, -3)
                // give along = -6 and a new z velocity of 3. The position then moves on with the
                // mirrored velocity. The mirror only keeps the speed if the direction has unit
                // length.
                const float along = 2.0f * (v[0] * n[0] + v[1] * n[1] + v[2] * n[2]);
                for (int i = 0; i < 3; ++i) {
                    v[i] -= n[i] * along;
                    p->position[i] += v[i] * dt;
                }
            }
            return true;
        case V3D_FORCE_KILLER:
            return !(x[0] * n[0] + x[1] * n[1] + x[2] * n[2] < f->planeDistance);
        default:
            return false;
    }
}

// Stores the box of the particle at its present place and size; ParticleSpawn calls it once the
// position and size are set.
void SetExtent(V3DPARTICLE* p) {
    for (int i = 0; i < 3; ++i) {
        p->detail->extent[i] = p->position[i] - p->size;
        p->detail->extent[i + 3] = p->position[i] + p->size;
    }
}

}  // namespace

// Does not touch the emitter's list or count: the caller unlinks the particle first and must not
// read its next pointer afterwards. The points are freed before the trail record that holds their
// address.
void ParticleRelease(V3DPARTICLE* p) {
    if (p->trail) {
        V3D_Free(p->trail->points);
        V3D_PoolFree(g_particles.trails, p->trail);
    }
    V3D_PoolFree(g_particles.details, p->detail);
    V3D_PoolFree(g_particles.particles, p);
    --g_particles.liveParticles;
}

V3DPARTICLE* ParticleSpawn(V3DEMITTER* e, const float* o) {
    if (g_particles.liveParticles >= kMaxParticles)
        return nullptr;
    // Collection particles place a mesh of the collection: without one there is nothing to place.
    const V3DCOLLECTION* collection = e->extras.collection;
    if (e->renderShape == V3D_PSHAPE_COLLECTION && (!collection || collection->meshCount <= 0))
        return nullptr;
    auto* p = static_cast<V3DPARTICLE*>(V3D_PoolAlloc(g_particles.particles));
    if (!p)
        return nullptr;
    auto* d = static_cast<V3DPARTICLEDETAIL*>(V3D_PoolAlloc(g_particles.details));
    // From here on each failure has to undo what was taken so far, or the pools would slowly run
    // dry.
    if (!d) {
        V3D_PoolFree(g_particles.particles, p);
        return nullptr;
    }
    p->detail = d;
    ++g_particles.liveParticles;
    // Six draws are made whatever the shape, before its own. Later they feed life (0), decay (1),
    // velocity spread (2 to 4), spin direction (3) and angle (5), and some shapes replace entries
    // with values of their own.
    float u[6];
    for (float& value : u)
        value = float(ParticleDraw()) * kDrawScale;
    // Offset from the emit shape.
    float s[3] = {0.0f, 0.0f, 0.0f};
    const float* k = e->params;
    switch (e->shape) {
        case V3D_EMITSHAPE_LINE: {
            const float a = float(ParticleDraw()) * kDrawScale;
            // One draw places the particle on the line and also takes over u[0], so with random
            // life a particle a quarter of the way along gets a quarter of the life.
            s[0] = k[0] * a, s[1] = k[1] * a, s[2] = k[2] * a;
            u[0] = a;
            break;
        }
        case V3D_EMITSHAPE_PLANE: {
            const float a = float(ParticleDraw()) * kDrawScale;
            const float b = float(ParticleDraw()) * kDrawScale;
            const float c = float(ParticleDraw()) * kDrawScale;
            // A box centred on the origin with k as its edge lengths: k[0] = 4 gives x offsets
            // from -2 to 2.
            s[0] = (a - 0.5f) * k[0], s[1] = (b - 0.5f) * k[1], s[2] = (c - 0.5f) * k[2];
            break;
        }
        case V3D_EMITSHAPE_SPHERE: {
            const float a = kTwoPi * float(ParticleDraw()) * kDrawScale;
            const float b = kTwoPi * float(ParticleDraw()) * kDrawScale;
            const float cosA = std::cos(a);
            // A point on the surface of an ellipsoid with the half axes k[0] to k[2]; nothing
            // starts inside it.
            s[0] = cosA * std::cos(b) * k[0], s[1] = cosA * std::sin(b) * k[1], s[2] = std::sin(a) * k[2];
            u[0] = a, u[1] = b, u[2] = cosA;
            break;
        }
        case V3D_EMITSHAPE_TUBE: {
            const float a = kTwoPi * float(ParticleDraw()) * kDrawScale;
            // The radius lies between the inner k[0] and the outer k[1], and the height between 0
            // and k[2], so the tube stands on the origin and is not centred on it.
            const float radius = k[0] + float(ParticleDraw()) * kDrawScale * (k[1] - k[0]);
            const float c = float(ParticleDraw()) * kDrawScale;
            s[0] = std::cos(a) * radius, s[1] = std::sin(a) * radius, s[2] = c * k[2];
            u[0] = a, u[1] = radius;
            break;
        }
        case V3D_EMITSHAPE_SPINNER: {
            // The position follows the emitter's age without any draw: k[2] counts turns per unit
            // of age. With k[2] = 0.5 and age 1 the angle is half a turn and the offset about
            // (-k[0], 0, 0).
            const float a = kTwoPi * k[2] * e->age;
            s[0] = std::cos(a) * k[0], s[1] = std::sin(a) * k[1];
            u[0] = a;
            break;
        }
        default:
            break;
    }
    // Variance blends the emitter's velocity with a random one: speed 10 and variance 0.25 keep
    // 75% of the set velocity and add between -2.5 and 2.5 per axis for draws from 0 to 1.
    // Variance 0 gives the set velocity exactly.
    const float w = 2.0f * e->speed * e->variance;
    const float keep = 1.0f - e->variance;
    float v[3] = {(u[2] - 0.5f) * w + e->velocity[0] * keep, (u[3] - 0.5f) * w + e->velocity[1] * keep,
                  (u[4] - 0.5f) * w + e->velocity[2] * keep};
    if (e->transform) {
        // Copies, because each row needs all three old components while s and v are being
        // overwritten. The origin is added later and so is not turned.
        const float s0[3] = {s[0], s[1], s[2]};
        const float v0[3] = {v[0], v[1], v[2]};
        for (int i = 0; i < 3; ++i) {
            const float* row = e->matrix[i];
            s[i] = row[0] * s0[0] + row[1] * s0[1] + row[2] * s0[2];
            v[i] = row[0] * v0[0] + row[1] * v0[1] + row[2] * v0[2];
        }
    }
    p->next = nullptr;
    for (int i = 0; i < 3; ++i) {
        p->position[i] = o[i] + s[i];
        p->previousPosition[i] = p->position[i];
        p->velocity[i] = v[i];
    }
    p->flags = e->flags;
    d->dampen = e->dampen;
    p->size = e->size;
    p->length = e->length;
    p->growth = e->growth;
    p->age = 0.0f;
    // Life: DECAY 0 makes an endless particle, which reads its curves at their end from birth.
    const float life = e->life * (e->randomLife ? u[0] : 1.0f);
    const float divisor = e->decay * (e->randomDecay ? 0.5f * u[1] + 0.5f : 1.0f);
    // Life divided by decay is the time to live: life 1 at decay 0.5 lasts 2. Zero divided by an
    // infinite decay aside, the test below turns whatever is not a number into an endless life.
    p->remaining = divisor != 0.0f ? life / divisor : INFINITY;
    if (std::isnan(p->remaining) || p->remaining == INFINITY) {
        p->remaining = INFINITY;
        p->inverseLife = 0.0f;
    } else {
        p->inverseLife = p->remaining != 0.0f ? 1.0f / p->remaining : 0.0f;
    }
    p->renderShape = e->renderShape;
    // A copy of its own for each particle, as the frame, the frame clock and the mesh index are
    // changed per particle further on.
    d->extras = e->extras;
    p->palMode = int16_t(e->palMode);
    d->palette = e->palette;
    d->palStart = e->palStart;
    d->palEnd = e->palEnd;
    d->palClock = 0.0f;
    d->palCount = e->palCount;
    d->palRate = e->palRate;
    p->angle = e->minAngle + u[5] * e->angleRange;
    p->spin = e->randomDirection && u[3] < 0.5f ? -e->spin : e->spin;
    SetAngle(p);
    d->dampenCursor = d->sizeCursor = d->shineCursor = d->lengthCursor = 0;
    // The first time key (element 8) doubles as the mark of an absent curve. The curve itself is
    // borrowed from the emitter, while the cursor belongs to the particle.
    d->dampenCurve = e->dampenCurve[8] != V3D_CURVE_ABSENT ? e->dampenCurve : nullptr;
    d->sizeCurve = e->sizeCurve[8] != V3D_CURVE_ABSENT ? e->sizeCurve : nullptr;
    d->shineCurve = e->shineCurve[8] != V3D_CURVE_ABSENT ? e->shineCurve : nullptr;
    d->lengthCurve = e->lengthCurve[8] != V3D_CURVE_ABSENT ? e->lengthCurve : nullptr;
    p->trail = nullptr;
    const bool paletteSteps = p->palMode == V3D_PALMODE_CYCLE || p->palMode == V3D_PALMODE_INVCYCLE ||
                              p->palMode == V3D_PALMODE_LINEAR || p->palMode == V3D_PALMODE_INVLINEAR;
    p->optional = uint16_t((d->dampenCurve ? kHasDampenCurve : 0) | (d->sizeCurve ? kHasSizeCurve : 0) |
                           (d->shineCurve ? kHasShineCurve : 0) | (d->lengthCurve ? kHasLengthCurve : 0) |
                           (paletteSteps || d->shineCurve || (p->flags & V3D_PFLAG_FADE) ? kColourChanges : 0));
    d->emitter = e;
    std::memcpy(p->color, e->color, sizeof p->color);
    switch (p->palMode) {
        case V3D_PALMODE_GENRANDOM:
            // The count guards the remainder: 0 or less counts as 1, which gives the start entry.
            PaletteColour(p, d, int64_t(d->palStart) + ParticleDraw() % (d->palCount > 0 ? d->palCount : 1));
            break;
        case V3D_PALMODE_GENCYCLE:
            // The cursor belongs to the emitter, so successive particles take successive entries,
            // starting over after the last one.
            if (++e->palCursor > e->palEnd)
                e->palCursor = e->palStart;
            PaletteColour(p, d, e->palCursor);
            break;
        case V3D_PALMODE_CYCLE:
        case V3D_PALMODE_LINEAR:
            PaletteColour(p, d, d->palStart);
            break;
        case V3D_PALMODE_INVCYCLE:
        case V3D_PALMODE_INVLINEAR:
            PaletteColour(p, d, d->palEnd);
            break;
        default:
            break;
    }
    std::memcpy(d->previousColor, p->color, sizeof p->color);
    if (e->randomImage) {
        // The draw's value goes unused; it is made to advance the generator, whose bits 24 to 30
        // are read below.
        ParticleDraw();
        const int frames = V3D_ParticleLayoutFrames(d->extras.imageFlags & V3D_IMAGE_LAYOUT_MASK);
        // The mask reaches every frame only when the count is a power of two: with 4 frames, bits
        // of 86 give 3 & 86 = 2. The result stays below 128.
        d->extras.frame = int32_t((frames - 1) & int((g_particles.random >> 24) & 127u));
        d->extras.frameClock = float(d->extras.frame);
    }
    if (e->renderShape == V3D_PSHAPE_COLLECTION && e->extras.randomObject == 1)
        d->extras.objectIndex = ParticleDraw() % collection->meshCount;
    if (e->renderShape == V3D_PSHAPE_TRAIL) {
        auto* t = static_cast<V3DTRAIL*>(V3D_PoolAlloc(g_particles.trails));
        if (!t) {
            // Undone by hand because the trail pointer is still null and nothing has been linked
            // yet; the live count must fall again as well.
            V3D_PoolFree(g_particles.details, d);
            V3D_PoolFree(g_particles.particles, p);
            --g_particles.liveParticles;
            return nullptr;
        }
        std::memset(t, 0, sizeof *t);
        t->count = 1;
        const float maxTime = d->extras.maxTime;
        const float interval = d->extras.interval;
        if (maxTime > 0.0f && interval > 0.0f) {
            // One point more than there are intervals: a maximum time of 2 at 0.5 gives 5 points.
            // The limit is compared as a float, since converting an oversized value to an integer
            // would be undefined.
            const float points = maxTime / interval + 1.0f;
            t->capacity = points < float(kMaxTrailPoints) ? int32_t(points) : kMaxTrailPoints;
        }
        if (t->capacity > 0)
            t->points = static_cast<float*>(V3D_Malloc(sizeof(float) * 3 * size_t(t->capacity)));
        if (t->points)
            std::memcpy(t->points, p->position, 3 * sizeof(float));
        else
            t->capacity = 0;
        p->trail = t;
        p->optional |= kHasTrail;
    }
    SetExtent(p);
    return p;
}

// On false the particle may be half updated, and the caller must release it. It moves with the old
// velocity before the forces act, so a changed velocity mostly shows in the next step.
bool ParticleStep(V3DPARTICLE* p, float dt, int enabled, V3DLIST* forces) {
    p->age += dt;
    p->remaining -= dt;
    if (p->remaining <= 0.0f)
        return false;
    // The share of life used up: a life of 4 with 3 remaining gives 1 - 3 * 0.25 = 0.25. Endless
    // particles have an inverse of 0 and stay at 1.
    const float t = p->inverseLife != 0.0f ? 1.0f - p->remaining * p->inverseLife : 1.0f;
    // The detail is read only for the settings a particle has (the common one needs none of it).
    V3DPARTICLEDETAIL* d = p->detail;
    float h = dt;
    if (p->optional & kHasDampenCurve) {
        d->dampen = CurveAt(d->dampenCurve, d->dampenCursor, t);
        // Dampening scales the time used for this movement only; the velocity itself, the spin,
        // the growth and the forces go on with the full dt.
        h = d->dampen * dt;
    }
    for (int i = 0; i < 3; ++i) {
        p->previousPosition[i] = p->position[i];
        p->position[i] += p->velocity[i] * h;
    }
    if (p->spin != 0.0f) {
        // Within a turn of the range one addition or subtraction brings the angle back; beyond, the remainder.
        float angle = p->angle + p->spin * dt;
        if (angle >= 3600.0f)
            angle -= 3600.0f;
        else if (angle < 0.0f)
            angle += 3600.0f;
        p->angle = Wrap(angle, 3600.0f);
        SetAngle(p);
    }
    p->size = p->optional & kHasSizeCurve ? CurveAt(d->sizeCurve, d->sizeCursor, t) : p->size + p->growth * dt;
    p->length =
        p->optional & kHasLengthCurve ? CurveAt(d->lengthCurve, d->lengthCursor, t) : p->length + p->growth * dt;
    // Saved before the palette and the shine or fade change the colour, so it holds the colour of
    // the step before.
    if (p->optional & kColourChanges)
        std::memcpy(d->previousColor, p->color, sizeof p->color);
    const float left = 1.0f - t;  // share of the life still ahead, 1 down to 0
    switch (p->palMode) {
        case V3D_PALMODE_CYCLE:
        case V3D_PALMODE_INVCYCLE: {
            d->palClock = Wrap(d->palClock + d->palRate * dt, float(d->palCount));
            const auto step = int64_t(d->palClock);
            if (p->palMode == V3D_PALMODE_CYCLE) {
                const int64_t k = d->palStart + step;
                // The clock counts entries at palRate per unit of time and wraps at palCount; the
                // limit matters when the count is larger than the range from start to end.
                PaletteColour(p, d, k > d->palEnd ? d->palEnd : k);
            } else {
                const int64_t k = d->palEnd - step;
                PaletteColour(p, d, k < d->palStart ? d->palEnd : k);
            }
            break;
        }
        case V3D_PALMODE_LINEAR: {
            // From start to end over the life: with entries 10 to 19 and a count of 10, birth
            // gives 19 - 10 = 9, raised to 10; with 0.45 of the life left it is 19 - 4 = 15, and
            // the end reaches 19.
            const int64_t k = d->palEnd - int64_t(left * float(d->palCount));
            PaletteColour(p, d, k < d->palStart ? d->palStart : k);
            break;
        }
        case V3D_PALMODE_INVLINEAR: {
            const int64_t k = d->palStart + int64_t(left * float(d->palCount));
            PaletteColour(p, d, k > d->palEnd ? d->palEnd : k);
            break;
        }
        default:
            break;
    }
    // A shine curve takes precedence over fading. Both write alpha after the palette, which has
    // replaced all four components.
    if (p->optional & kHasShineCurve)
        p->color[3] = CurveAt(d->shineCurve, d->shineCursor, t);
    else if (p->flags & V3D_PFLAG_FADE)
        p->color[3] = left;
    if (forces) {
        for (V3DLISTNODE* n = forces->head; n; n = n->next)
            if (!ApplyForce(static_cast<const V3DFORCE*>(n->data), p, dt))
                return false;
    }
    // A particle thrown out of any sensible range (forces of zero range, endless acceleration) is gone.
    if (!std::isfinite(p->position[0] + p->position[1] + p->position[2]))
        return false;
    if (p->renderShape == V3D_PSHAPE_PANEL && (d->extras.imageFlags & V3D_IMAGE_MOVIE)) {
        V3DSHAPEEXTRAS& x = d->extras;
        const float frames = float(V3D_ParticleLayoutFrames(x.imageFlags & V3D_IMAGE_LAYOUT_MASK));
        x.frameClock += x.frameRate * dt;
        // Checked before the wrap, which would hide that the movie has reached its end. A movie
        // without this flag starts over.
        if (x.frameClock >= frames && (x.imageFlags & V3D_IMAGE_ENDMOVIE))
            return false;
        x.frameClock = Wrap(x.frameClock, frames);
        x.frame = int32_t(x.frameClock);
    }
    // Comes last so that the trail records the position after the movement and any bounce.
    if (p->optional & kHasTrail)
        TrailStep(p, dt, enabled);
    return true;
}

void V3D_UpdateEmitter(V3DEMITTER* e, V3DLIST* forces, float dt, int emit) {
    if (!e || !std::isfinite(dt))
        return;
    // With no living particles the bounds stay inverted, minimum above maximum. Particles born
    // further down widen them only from the next update on.
    ParticleResetBounds(e->bounds);
    e->lastStep = dt;
    const int enabled = emit && e->enabled;
    // Points at the link that leads to the current particle, so removing the first one needs no
    // special case. After a removal the link stays put, as it already leads to the next particle.
    V3DPARTICLE** link = &e->particles;
    while (V3DPARTICLE* p = *link) {
        PrefetchParticleAhead(p, true);
        if (!ParticleStep(p, dt, enabled, forces)) {
            *link = p->next;
            ParticleRelease(p);
            --e->count;
            continue;
        }
        for (int i = 0; i < 3; ++i) {
            const float low = p->position[i] - p->size, high = p->position[i] + p->size;
            e->bounds[i] = low < e->bounds[i] ? low : e->bounds[i];
            e->bounds[i + 3] = high > e->bounds[i + 3] ? high : e->bounds[i + 3];
        }
        link = &p->next;
    }
    // Advanced even when emission is off, so the ages used by the spinner shape and the stream
    // keep running.
    e->age += dt;
    if (!enabled)
        return;
    auto keep = [e](V3DPARTICLE* p) {
        p->next = e->particles;
        e->particles = p;
        ++e->count;
    };
    switch (e->mode) {
        case V3D_EMIT_BURST:
        case V3D_EMIT_CYCLE:
        case V3D_EMIT_CONSTANT:
            // CONSTANT tops up to the maximum in every step; the other two modes first wait until
            // the timer has reached the rate.
            if (e->mode != V3D_EMIT_CONSTANT) {
                e->timer += dt;
                if (!(e->timer >= e->rate))
                    break;
                e->timer = 0.0f;
            }
            // Ends because every pass either raises the count through keep or leaves when no
            // particle can be had.
            while (e->count < e->maximum) {
                V3DPARTICLE* p = ParticleSpawn(e, e->position);
                if (!p)
                    break;
                ParticleStep(p, dt, enabled, forces);  // a particle born this step lives at least until the next
                keep(p);
            }
            if (e->mode == V3D_EMIT_BURST)
                e->rate = -1.0f;
            break;
        case V3D_EMIT_STREAM: {
            if (!(e->rate > 0.0f))
                break;
            // The emission is spread over the way the emitter moved since its previous placement.
            const float d[3] = {e->position[0] - e->previousPosition[0], e->position[1] - e->previousPosition[1],
                                e->position[2] - e->previousPosition[2]};
            const float since = e->age - e->previousAge;
            const float g = since > 0.0f ? 1.0f / since : 0.0f;
            // The last multiple of the rate that has passed: a rate of 0.25 at age 1.1 gives 1.0.
            // With the timer at 0.75, particles are born for 0.75 and 1.0.
            const float due = std::floor(e->age / e->rate) * e->rate;
            // At most one emitter's worth of attempts, however small the rate or short the lives.
            for (int attempts = 0; attempts < e->maximum && e->count < e->maximum && due >= e->timer; ++attempts) {
                const float t0 = e->timer;
                e->timer += e->rate;
                // Where the emitter was at the time of birth: previous age 0.6 and age 1.1 give g
                // = 2, so a birth at 0.75 lies 0.3 of the way along. If no time has passed, g is 0
                // and the previous position is used.
                const float share = (t0 - e->previousAge) * g;
                const float origin[3] = {e->previousPosition[0] + d[0] * share, e->previousPosition[1] + d[1] * share,
                                         e->previousPosition[2] + d[2] * share};
                V3DPARTICLE* p = ParticleSpawn(e, origin);
                if (!p)
                    break;
                // The newborn catches up the time since its due moment, 0.35 for a birth at 0.75
                // and age 1.1. If it dies within that time, it was never linked or counted, so
                // releasing it is enough.
                if (ParticleStep(p, e->age - t0, enabled, forces))
                    keep(p);
                else
                    ParticleRelease(p);
            }
            break;
        }
        default:
            break;
    }
}
