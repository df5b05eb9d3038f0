// Particle systems, emitters and forces: the pools and generator, creation from definitions, copies, list edits,
// placement and switching.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "core/alloc.h"
#include "core/list.h"
#include "math/v3d_rotation.h"
#include "render/matlib.h"
#include "render/matlib_owners.h"
#include "scene/effects/particle_local.h"

// Builds, copies, places and frees particle systems, each holding a list of emitters and a list of
// forces, with particles drawn from shared pools. V3D_ParticleInit comes first, since no system
// can be made without the particle pool. Definitions become emitters, and a finished system can
// act as a template whose clones start with no particles. On each step the system hands its forces
// to V3D_UpdateEmitter for one emitter after another and merges their bounds. The pools, the
// random state and the sun and softness settings in g_particles are common to the systems.
ParticleGlobals g_particles;

namespace {

// Frame counts of the sprite-sheet layouts; layouts 1-8 also give their rectangles (columns x rows below).
constexpr int kLayoutFrames[25] = {1, 2,  4,  8, 16, 32, 64, 128, 256, 2,  4,  8, 16,
                                   8, 16, 32, 4, 32, 64, 8,  16,  128, 16, 32, 64};
// Columns times rows has to match the first nine entries of kLayoutFrames: layout 5 is 8 x 4 = 32
// frames.
constexpr int kLayoutColumns[9] = {1, 2, 2, 4, 4, 8, 8, 16, 16};
constexpr int kLayoutRows[9] = {1, 1, 2, 2, 4, 4, 8, 8, 16};

bool Finite3(const float* v) {
    return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}

// A definition's curve; one that holds a value or time that is not finite is taken as absent.
void CopyCurve(float* out, const float* curve) {
    std::memcpy(out, curve, sizeof(float) * V3D_CURVE_FLOATS);
    // Element 8 doubles as the marker; a curve already marked absent is kept as copied, with its
    // other floats unchecked.
    if (out[8] == V3D_CURVE_ABSENT)
        return;
    for (int i = 0; i < V3D_CURVE_FLOATS; ++i) {
        if (!std::isfinite(out[i])) {
            out[8] = V3D_CURVE_ABSENT;
            return;
        }
    }
}

// V3D_NewEmitter and V3D_ClearEmitter store this length in e->speed, so whoever edits the velocity
// has to refresh that copy too.
float Speed(const V3DEMITTER* e) {
    return std::sqrt(e->velocity[0] * e->velocity[0] + e->velocity[1] * e->velocity[1] +
                     e->velocity[2] * e->velocity[2]);
}

void FreeParticles(V3DEMITTER* e) {
    V3DPARTICLE* p = e->particles;
    while (p) {
        // The link is read before the release, because the particle belongs to the pool again
        // afterwards.
        V3DPARTICLE* next = p->next;
        ParticleRelease(p);
        p = next;
    }
    // The chain and its count are reset together; a stale head would lead to a second release of
    // the same particles.
    e->particles = nullptr;
    e->count = 0;
}

// The plane of the plane kinds through the force's position.
void SetForcePlane(V3DFORCE* f) {
    if (f->kind == V3D_FORCE_PLANE || f->kind == V3D_FORCE_BOUNCER || f->kind == V3D_FORCE_KILLER) {
        // The dot product is the plane's distance along its direction, and its negative is the
        // constant that makes the plane equation zero on the plane. Direction (0, 0, 1) at
        // position (1, 2, 5) gives 5 and -5.
        const float d =
            f->direction[0] * f->position[0] + f->direction[1] * f->position[1] + f->direction[2] * f->position[2];
        f->planeDistance = d;
        f->planeOffset = -d;
    }
}

// The cast is unchecked, so a list must hold nothing but T: emitters in one list, forces in the
// other.
template <typename T>
T* At(V3DLISTNODE* node) {
    return static_cast<T*>(node->data);
}

}  // namespace

// ---- Pools, generator, settings -------------------------------------------------------------------------------------

int V3D_ParticleInit() {
    // Only absent pools are created, so a repeated call keeps the existing ones and retries those
    // that failed before.
    if (!g_particles.particles)
        g_particles.particles = V3D_PoolCreate(nullptr, 1024, int(sizeof(V3DPARTICLE)));
    if (!g_particles.trails)
        g_particles.trails = V3D_PoolCreate(nullptr, 100, int(sizeof(V3DTRAIL)));
    if (!g_particles.details)
        g_particles.details = V3D_PoolCreate(nullptr, 1024, int(sizeof(V3DPARTICLEDETAIL)));
    for (V3DPOOL* pool : {g_particles.particles, g_particles.trails, g_particles.details})
        if (pool)
            V3D_PoolSetUnlocked(pool);
    V3D_MatFromEuler(&g_particles.quarterTurn, 0.0f, 900.0f, 0.0f);
    // Each call restarts the random sequence, even when the pools were already there.
    V3D_ResetParticleRandom();
    // Nonzero only when all three pools exist. After a failure the pools that were made stay until
    // shutdown.
    return g_particles.particles && g_particles.trails && g_particles.details;
}

// Emitters that still hold particles must be freed before this, since FreeParticles walks memory
// that belongs to the pools. Clearing the pointers lets a later V3D_ParticleInit build new pools.
void V3D_ParticleShutdown() {
    V3D_PoolDestroy(g_particles.particles);
    V3D_PoolDestroy(g_particles.trails);
    V3D_PoolDestroy(g_particles.details);
    g_particles.particles = nullptr;
    g_particles.trails = nullptr;
    g_particles.details = nullptr;
    g_particles.liveParticles = 0;
}

// Going back to the fixed seed makes the same sequence of draws repeat.
void V3D_ResetParticleRandom() {
    g_particles.random = kRandomSeed;
}

int32_t V3D_ParticleRound(float x) {
    return ParticleRoundFast(x);
}

void V3D_SetParticleSunColor(int red, int green, int blue) {
    g_particles.sun[0] = float(red);
    g_particles.sun[1] = float(green);
    g_particles.sun[2] = float(blue);
}

void V3D_SetSoftParticleScale(float value) {
    g_particles.softScale = value;
}

float V3D_GetSoftParticleScale() {
    return g_particles.softScale;
}

// The argument is unsigned, so a negative layout arrives as a huge number and gives 1 like any
// other unknown layout.
int V3D_ParticleLayoutFrames(uint32_t layout) {
    return layout < 25 ? kLayoutFrames[layout] : 1;
}

// Writes left, top, right and bottom as fractions of the sheet, with frames running along the
// rows. Layout 3 is 4 x 2, so frame 5 is column 1, row 1, and gives 0.25, 0.5, 0.5, 1. Layouts
// from 9 up give the whole sheet.
void V3D_ParticleFrameRect(uint32_t layout, int frame, float* rect) {
    const int columns = layout < 9 ? kLayoutColumns[layout] : 1;
    const int rows = layout < 9 ? kLayoutRows[layout] : 1;
    // A frame outside the sheet falls back to the first one, which keeps the rectangle within 0 to
    // 1.
    if (frame < 0 || frame >= columns * rows)
        frame = 0;
    const int c = frame % columns;
    const int r = frame / columns;
    rect[0] = float(c) / float(columns);
    rect[1] = float(r) / float(rows);
    rect[2] = float(c + 1) / float(columns);
    rect[3] = float(r + 1) / float(rows);
}

// ---- Systems --------------------------------------------------------------------------------------------------------

V3DPARTSYS* V3D_NewParticleSystem() {
    if (!g_particles.particles)
        return nullptr;
    auto* s = static_cast<V3DPARTSYS*>(V3D_Malloc(sizeof(V3DPARTSYS)));
    if (!s)
        return nullptr;
    std::memset(s, 0, sizeof *s);
    s->enabled = 1;
    s->emitters = V3D_ListCreate();
    s->forces = V3D_ListCreate();
    // The zeroed struct lets V3D_FreeParticleSystem take a half-built system: it skips whichever
    // list is null.
    if (!s->emitters || !s->forces) {
        V3D_FreeParticleSystem(s);
        return nullptr;
    }
    ParticleResetBounds(s->bounds);
    return s;
}

// Emitters and forces are duplicated, while the owner and category strings are shared by pointer
// and must outlive both systems. Any failure frees what was built so far and returns null.
V3DPARTSYS* V3D_CloneParticleSystem(const V3DPARTSYS* source) {
    if (!source)
        return nullptr;
    V3DPARTSYS* s = V3D_NewParticleSystem();
    if (!s)
        return nullptr;
    s->enabled = source->enabled;
    s->owner = source->owner;
    s->category = source->category;
    for (V3DLISTNODE* n = source->emitters->head; n; n = n->next) {
        V3DEMITTER* e = V3D_CloneEmitter(At<V3DEMITTER>(n));
        // The new system owns the emitter only once it is in the list. If the append fails, the
        // emitter has to be freed separately, as freeing the system would not reach it.
        if (!e || !V3D_ListAddTail(s->emitters, nullptr, 0, e)) {
            V3D_FreeEmitter(e);
            V3D_FreeParticleSystem(s);
            return nullptr;
        }
    }
    for (V3DLISTNODE* n = source->forces->head; n; n = n->next) {
        V3DFORCE* f = V3D_CloneForce(At<V3DFORCE>(n));
        if (!f || !V3D_ListAddTail(s->forces, nullptr, 0, f)) {
            V3D_FreeForce(f);
            V3D_FreeParticleSystem(s);
            return nullptr;
        }
    }
    return s;
}

V3DPARTSYS* V3D_CopyLibraryParticleSystem(V3DMATLIB* library, const char* name) {
    if (!library || !name)
        return nullptr;
    const auto* source = static_cast<const V3DPARTSYS*>(V3D_MatLib_FindIn(library, V3D_ML_PARTICLESYSTEMS, name));
    return V3D_CloneParticleSystem(source);
}

void V3D_FreeParticleSystem(V3DPARTSYS* system) {
    if (!system)
        return;
    if (system->emitters) {
        // Only the data is freed here; the nodes stay intact, so reading n->next afterwards is
        // valid. The list itself goes last.
        for (V3DLISTNODE* n = system->emitters->head; n; n = n->next)
            V3D_FreeEmitter(At<V3DEMITTER>(n));
        V3D_ListDestroy(system->emitters);
    }
    if (system->forces) {
        for (V3DLISTNODE* n = system->forces->head; n; n = n->next)
            V3D_FreeForce(At<V3DFORCE>(n));
        V3D_ListDestroy(system->forces);
    }
    V3D_Free(system);
}

// Stores the pointer, not a copy, so the string has to live as long as the system and its clones.
void V3D_SetParticleSystemOwner(V3DPARTSYS* system, const char* owner) {
    if (system)
        system->owner = owner;
}

const char* V3D_GetParticleSystemOwner(const V3DPARTSYS* system) {
    return system ? system->owner : nullptr;
}

void V3D_SetParticleSystemCategory(V3DPARTSYS* system, const char* category) {
    if (system)
        system->category = category;
}

const char* V3D_GetParticleSystemCategory(const V3DPARTSYS* system) {
    return system ? system->category : nullptr;
}

// From here on the system frees the emitter, so the same emitter must not be added to two systems
// or added twice.
void V3D_AddEmitter(V3DEMITTER* emitter, V3DPARTSYS* system) {
    if (emitter && system)
        V3D_ListAddTail(system->emitters, nullptr, 0, emitter);
}

// Detaches without freeing; the emitter is the caller's to free or to add elsewhere.
void V3D_RemoveEmitter(V3DEMITTER* emitter, V3DPARTSYS* system) {
    if (emitter && system)
        V3D_ListRemoveData(system->emitters, emitter);
}

void V3D_AddForce(V3DFORCE* force, V3DPARTSYS* system) {
    if (force && system)
        V3D_ListAddTail(system->forces, nullptr, 0, force);
}

void V3D_RemoveForce(V3DFORCE* force, V3DPARTSYS* system) {
    if (force && system)
        V3D_ListRemoveData(system->forces, force);
}

namespace {

// Swaps the emitter's data with its neighbour's (the nodes stay where they are).
int SwapEmitter(V3DPARTSYS* system, V3DEMITTER* emitter, bool later) {
    if (!system || !emitter)
        return 0;
    for (V3DLISTNODE* n = system->emitters->head; n; n = n->next) {
        if (n->data != emitter)
            continue;
        // With emitters A, B, C, moving A later gives B, A, C. The order matters because
        // V3D_UpdateParticleSystem steps the emitters from the head. At either end there is no
        // neighbour and the result is 0.
        V3DLISTNODE* other = later ? n->next : n->prev;
        if (!other)
            return 0;
        n->data = other->data;
        other->data = emitter;
        return 1;
    }
    return 0;
}

}  // namespace

int V3D_MoveEmitterLater(V3DPARTSYS* system, V3DEMITTER* emitter) {
    return SwapEmitter(system, emitter, true);
}

int V3D_MoveEmitterEarlier(V3DPARTSYS* system, V3DEMITTER* emitter) {
    return SwapEmitter(system, emitter, false);
}

// The emitters stay in the list and keep their enabled state, so clearing does not switch the
// system off.
void V3D_ClearParticleSystem(V3DPARTSYS* system) {
    if (!system)
        return;
    for (V3DLISTNODE* n = system->emitters->head; n; n = n->next)
        V3D_ClearEmitter(At<V3DEMITTER>(n));
}

// Switches off the emitters but leaves their particles to live on through later updates. Returns
// how much is still alive, so zero means nothing is left.
int V3D_StopParticleSystem(V3DPARTSYS* system) {
    if (!system)
        return 0;
    int live = 0;
    for (V3DLISTNODE* n = system->emitters->head; n; n = n->next) {
        V3DEMITTER* e = At<V3DEMITTER>(n);
        e->enabled = 0;
        // For trails the segments are counted instead of the particles: two particles with 4
        // segments and none add 4, not 2.
        if (e->renderShape != V3D_PSHAPE_TRAIL) {
            live += e->count;
            continue;
        }
        for (const V3DPARTICLE* p = e->particles; p; p = p->next)
            live += p->trail ? p->trail->count : 0;
    }
    return live;
}

// Counts a trail particle as one whatever its segments, so the result can differ from that of
// V3D_StopParticleSystem.
int V3D_CountParticles(const V3DPARTSYS* system) {
    int live = 0;
    if (system)
        for (V3DLISTNODE* n = system->emitters->head; n; n = n->next)
            live += At<V3DEMITTER>(n)->count;
    return live;
}

void V3D_UpdateParticleSystem(V3DPARTSYS* system, float step) {
    if (!system || !std::isfinite(step))
        return;
    // Bounds are rebuilt from nothing on each step as the union of the emitters' bounds, so they
    // can shrink again. A step that is not finite returns earlier and leaves the previous bounds
    // standing.
    ParticleResetBounds(system->bounds);
    for (V3DLISTNODE* n = system->emitters->head; n; n = n->next) {
        V3DEMITTER* e = At<V3DEMITTER>(n);
        V3D_UpdateEmitter(e, system->forces, step, system->enabled);
        ParticleWidenBounds(system->bounds, e->bounds);
    }
}

// The origin is an absolute place, not a shift. Forces move along with the emitters, so their
// positions keep the same relation to the system.
void V3D_MoveParticleSystem(V3DPARTSYS* system, const float* origin) {
    if (!system || !origin || !Finite3(origin))
        return;
    for (V3DLISTNODE* n = system->emitters->head; n; n = n->next)
        V3D_SetEmitterPosition(origin, At<V3DEMITTER>(n));
    for (V3DLISTNODE* n = system->forces->head; n; n = n->next)
        V3D_PlaceForce(At<V3DFORCE>(n), origin);
}

void V3D_SetParticleSystemActive(V3DPARTSYS* system, int on) {
    if (!system)
        return;
    for (V3DLISTNODE* n = system->emitters->head; n; n = n->next) {
        V3DEMITTER* e = At<V3DEMITTER>(n);
        // The age restarts only on the change from off to on; switching on an emitter that already
        // runs leaves its clock alone.
        if (on && !e->enabled)
            e->age = 0.0f;
        e->enabled = on ? 1 : 0;
    }
}

// The first emitter speaks for the whole system. Without emitters the result is 0 and *enabled is
// left untouched.
int V3D_GetParticleSystemActive(const V3DPARTSYS* system, int* enabled) {
    if (!system || !system->emitters->head)
        return 0;
    if (enabled)
        *enabled = At<V3DEMITTER>(system->emitters->head)->enabled;
    return 1;
}

// ---- Emitters -------------------------------------------------------------------------------------------------------

V3DEMITTER* V3D_NewEmitter(const V3DEMITTERDEF* d) {
    if (!d)
        return nullptr;
    auto* e = static_cast<V3DEMITTER*>(V3D_Malloc(sizeof(V3DEMITTER)));
    if (!e)
        return nullptr;
    std::memset(e, 0, sizeof *e);
    e->enabled = d->enabled;
    e->mode = d->type;
    e->flags = d->options;
    e->shape = d->emitShape;
    std::memcpy(e->params, d->params, sizeof e->params);
    // The limit is held between 0 and kMaxParticles, so a negative count from a definition means
    // no particles.
    e->maximum = d->particles < 0 ? 0 : d->particles > kMaxParticles ? kMaxParticles : d->particles;
    e->rate = d->rate;
    std::memcpy(e->offset, d->position, sizeof e->offset);
    std::memcpy(e->velocity, d->velocity, sizeof e->velocity);
    e->variance = d->variance;
    e->minAngle = d->minAngle;
    e->angleRange = d->maxAngle - d->minAngle;
    e->spin = d->angVelocity;
    e->randomDirection = d->randDir;
    e->dampen = d->dampen;
    CopyCurve(e->dampenCurve, d->dampenCurve);
    e->life = d->life;
    e->randomLife = d->randLife;
    e->decay = d->decay;
    e->randomDecay = d->randDecay;
    std::memcpy(e->color, d->color, sizeof e->color);
    e->size = d->size;
    CopyCurve(e->sizeCurve, d->sizeCurve);
    CopyCurve(e->shineCurve, d->alphaCurve);
    e->length = d->length;
    CopyCurve(e->lengthCurve, d->lengthCurve);
    e->growth = d->growth;
    e->renderShape = d->shape;
    // Trail defaults, which hold until V3D_SetTrailEmitter replaces them.
    e->extras.maxTime = 1.0f;
    e->extras.interval = 0.1f;
    e->randomImage = d->randImage;
    // The palette is borrowed: V3D_FreeEmitter does not release it, so it must outlive the emitter
    // and its clones.
    e->palette = static_cast<V3DPALETTE*>(d->palette);
    // A palette mode needs a palette and a range that is not upside down; otherwise the particles take the colour.
    e->palMode = e->palette && d->palEnd >= d->palStart ? d->palMode : V3D_PALMODE_OFF;
    e->palStart = d->palStart;
    e->palEnd = d->palEnd;
    // Both ends count, so 4 to 7 is 4 entries. The sum is done in 64 bits because 0 to INT32_MAX
    // already gives one more than an int32_t can hold, and is then capped.
    const int64_t entries = int64_t(d->palEnd) - d->palStart + 1;
    e->palCount = entries > INT32_MAX ? INT32_MAX : int32_t(entries);
    e->palRate = d->palRate;
    e->alphaSource = d->alphaSource;
    e->blend = d->blend;
    e->transform = d->xform;
    std::memcpy(e->matrix, d->matrix, sizeof e->matrix);
    e->speed = Speed(e);
    // A negative value marks an emitter that has not been placed yet; V3D_SetEmitterPosition tests
    // for it.
    e->previousAge = -0.0001f;
    ParticleResetBounds(e->bounds);
    return e;
}

void V3D_SetEmitterImage(V3DEMITTER* emitter, uint32_t imageFlags, int32_t frame, float frameClock, float frameRate,
                         V3DTEXTURE* texture) {
    if (!emitter)
        return;
    emitter->extras.imageFlags = imageFlags;
    emitter->extras.frame = frame;
    emitter->extras.frameClock = frameClock;
    emitter->extras.frameRate = frameRate;
    // This is the same field that V3D_SetTrailEmitter writes, so the later of the two calls
    // decides the texture.
    emitter->extras.texture = texture;
}

void V3D_SetTrailEmitter(V3DEMITTER* emitter, V3DTEXTURE* texture, float maxTime, float interval) {
    if (!emitter)
        return;
    emitter->extras.texture = texture;
    emitter->extras.maxTime = maxTime;
    emitter->extras.interval = interval;
}

void V3D_SetCollectionEmitter(V3DEMITTER* emitter, V3DCOLLECTION* collection, int randomObject, int objectIndex,
                              int orient) {
    if (!emitter)
        return;
    emitter->extras.collection = collection;
    emitter->extras.randomObject = randomObject;
    emitter->extras.objectIndex = objectIndex;
    emitter->extras.orient = orient;
}

V3DEMITTER* V3D_CloneEmitter(const V3DEMITTER* emitter) {
    if (!emitter)
        return nullptr;
    auto* e = static_cast<V3DEMITTER*>(V3D_Malloc(sizeof(V3DEMITTER)));
    if (!e)
        return nullptr;
    // The flat copy carries over settings and borrowed pointers alike; the lines below then undo
    // the running state.
    std::memcpy(e, emitter, sizeof *e);
    e->age = 0.0f;
    e->timer = 0.0f;
    e->count = 0;
    // The chain must be dropped, or both emitters would release the same particles.
    e->particles = nullptr;
    ParticleResetBounds(e->bounds);
    // Counts as not yet placed again, so the clone's first placement is not taken for a move from
    // the source's position.
    e->previousAge = -0.0001f;
    return e;
}

// The placement is kept: previousAge is not made negative again, so the next
// V3D_SetEmitterPosition is treated as a move.
void V3D_ClearEmitter(V3DEMITTER* emitter) {
    if (!emitter)
        return;
    FreeParticles(emitter);
    emitter->age = 0.0f;
    emitter->timer = 0.0f;
    emitter->speed = Speed(emitter);
}

void V3D_FreeEmitter(V3DEMITTER* emitter) {
    if (!emitter)
        return;
    // Particles come from the pool, not from the emitter's own memory, so they have to be returned
    // before the emitter goes.
    FreeParticles(emitter);
    V3D_Free(emitter);
}

void V3D_SetEmitterPosition(const float* origin, V3DEMITTER* e) {
    if (!origin || !e || !Finite3(origin))
        return;
    // Without a transform the offset is added here: origin (10, 0, 0) and offset (0, 0, 2) give
    // (10, 0, 2). With one, the target is the bare origin.
    float target[3];
    for (int i = 0; i < 3; ++i)
        target[i] = e->transform ? origin[i] : origin[i] + e->offset[i];
    // On the first placement both positions are set to the target, so there is no false path from
    // wherever the struct pointed before. Particles are not shifted.
    if (e->previousAge < 0.0f) {
        e->previousAge = 0.0f;
        std::memcpy(e->position, target, sizeof target);
        std::memcpy(e->previousPosition, target, sizeof target);
        return;
    }
    const float d[3] = {origin[0] - e->position[0], origin[1] - e->position[1], origin[2] - e->position[2]};
    if (d[0] * d[0] + d[1] * d[1] + d[2] * d[2] > 0.000025f) {
        std::memcpy(e->previousPosition, e->position, sizeof e->position);
        e->previousAge = e->age;
    }
    // The shift has to be taken before the position is overwritten, as the following particles
    // need it below.
    const float move[3] = {target[0] - e->position[0], target[1] - e->position[1], target[2] - e->position[2]};
    std::memcpy(e->position, target, sizeof target);
    // Without the follow flag the particles stay where they are in space and only the emitter
    // moves.
    if (!(e->flags & V3D_PFLAG_FOLLOW) || !e->particles)
        return;
    if (e->renderShape == V3D_PSHAPE_TRAIL) {
        // Trails are pulled after the emitter: each particle heads for it within one step.
        const float inverse = e->lastStep != 0.0f ? 1.0f / e->lastStep : 0.0f;
        // A gap of 2 with a last step of 0.5 gives a velocity of 4. Before any step has been
        // recorded the inverse is 0, which stops the particles instead of dividing by zero.
        for (V3DPARTICLE* p = e->particles; p; p = p->next)
            for (int i = 0; i < 3; ++i)
                p->velocity[i] = (e->position[i] - p->position[i]) * inverse;
        return;
    }
    if (std::fabs(move[0]) < 0.0001f && std::fabs(move[1]) < 0.0001f && std::fabs(move[2]) < 0.0001f)
        return;
    for (V3DPARTICLE* p = e->particles; p; p = p->next)
        for (int i = 0; i < 3; ++i)
            p->position[i] += move[i];
}

void V3D_SetEmitterOrientation(V3DEMITTER* emitter, const float* matrix) {
    if (!emitter || !matrix)
        return;
    // The whole matrix is checked before anything is copied, so a bad one leaves the old
    // orientation in force.
    for (int i = 0; i < 16; ++i)
        if (!std::isfinite(matrix[i]))
            return;
    std::memcpy(emitter->matrix, matrix, sizeof emitter->matrix);
    // From now on V3D_SetEmitterPosition leaves the offset out of its target; the stored position
    // changes only with the next placement.
    emitter->transform = 1;
}

// ---- Forces ---------------------------------------------------------------------------------------------------------

V3DFORCE* V3D_NewForce(int enabled, int kind, const float* params, const float* position, const float* direction,
                       float strength, float range) {
    auto* f = static_cast<V3DFORCE*>(V3D_Malloc(sizeof(V3DFORCE)));
    if (!f)
        return nullptr;
    std::memset(f, 0, sizeof *f);
    f->enabled = enabled;
    f->kind = kind;
    if (params)
        std::memcpy(f->params, params, sizeof f->params);
    if (position)
        std::memcpy(f->position, position, sizeof f->position);
    // Keeps the place relative to the system, to which V3D_PlaceForce adds the origin.
    std::memcpy(f->basePosition, f->position, sizeof f->position);
    // Without a direction given, the force points along +z.
    f->direction[2] = 1.0f;
    if (direction)
        std::memcpy(f->direction, direction, sizeof f->direction);
    // The plane kinds need a unit direction for planeDistance to be a true distance: (0, 0, 2) at
    // z = 3 would give 6, and gives 3 once scaled. A zero or infinite length is left as it is, and
    // other kinds keep their length.
    if (kind == V3D_FORCE_PLANE || kind == V3D_FORCE_BOUNCER || kind == V3D_FORCE_KILLER) {
        const float length = std::sqrt(f->direction[0] * f->direction[0] + f->direction[1] * f->direction[1] +
                                       f->direction[2] * f->direction[2]);
        if (length > 0.0f && std::isfinite(length))
            for (float& c : f->direction)
                c /= length;
    }
    // Has to follow the scaling, because the plane is computed from the final direction.
    SetForcePlane(f);
    f->strength = strength;
    f->range = range;
    return f;
}

// The copy keeps the current position as well as the base one, so it acts in the same place until
// V3D_PlaceForce moves it.
V3DFORCE* V3D_CloneForce(const V3DFORCE* force) {
    if (!force)
        return nullptr;
    auto* f = static_cast<V3DFORCE*>(V3D_Malloc(sizeof(V3DFORCE)));
    if (f)
        std::memcpy(f, force, sizeof *f);
    return f;
}

void V3D_FreeForce(V3DFORCE* force) {
    V3D_Free(force);
}

void V3D_PlaceForce(V3DFORCE* force, const float* origin) {
    if (!force || !origin || !Finite3(origin))
        return;
    // Starts from the base and not from the current position, so calls do not add up: base x = 1
    // placed at 10 and then at 20 ends at 21.
    for (int i = 0; i < 3; ++i)
        force->position[i] = force->basePosition[i] + origin[i];
    // The plane values depend on the position and would otherwise stay at the old place.
    SetForcePlane(force);
}
