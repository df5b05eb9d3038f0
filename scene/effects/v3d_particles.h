// Particle systems: systems, emitters, forces and particle records, the two block pools, the particle generator,
// simulation and drawing (billboards, streaks, trail ribbons, collection meshes, soft particles).
#pragma once

#include <cstddef>
#include <cstdint>

struct V3DLIST;
struct V3DTEXTURE;
struct V3DPALETTE;
struct V3DCOLLECTION;
struct V3DCAMERA;
struct V3DPRIM;
struct V3DMATLIB;
struct V3DEMITTERDEF;

// ---- Values of the definition keywords ------------------------------------------------------------------------------
enum : int32_t { V3D_EMIT_BURST = 0, V3D_EMIT_CYCLE = 1, V3D_EMIT_CONSTANT = 2, V3D_EMIT_STREAM = 3 };
enum : int32_t {
    V3D_EMITSHAPE_POINT = 0,
    V3D_EMITSHAPE_LINE = 1,
    V3D_EMITSHAPE_PLANE = 2,
    V3D_EMITSHAPE_SPHERE = 3,
    V3D_EMITSHAPE_TUBE = 4,
    V3D_EMITSHAPE_SPINNER = 5,
};
enum : int32_t {
    V3D_PSHAPE_POINT = 0,
    V3D_PSHAPE_LINE = 1,
    V3D_PSHAPE_PANEL = 3,
    V3D_PSHAPE_COLLECTION = 4,
    V3D_PSHAPE_TRAIL = 5,
};
enum : int32_t {
    V3D_FORCE_FORCE = 0,
    V3D_FORCE_PLANE = 1,
    V3D_FORCE_SPHERE = 2,
    V3D_FORCE_BOUNCER = 3,
    V3D_FORCE_KILLER = 4
};
enum : int32_t {
    V3D_PALMODE_OFF = 0,
    V3D_PALMODE_GENRANDOM = 1,
    V3D_PALMODE_GENCYCLE = 2,
    V3D_PALMODE_CYCLE = 3,
    V3D_PALMODE_INVCYCLE = 4,
    V3D_PALMODE_LINEAR = 5,
    V3D_PALMODE_INVLINEAR = 6,
};
enum : int32_t {
    V3D_PBLEND_BLEND = 0,
    V3D_PBLEND_ALPHAADD = 1,
    V3D_PBLEND_ADD = 2,
    V3D_PBLEND_DECAL = 3,
    V3D_PBLEND_MODULATE = 4
};
// Emitter flags, copied into each particle.
constexpr uint32_t V3D_PFLAG_FADE = 0x1;
constexpr uint32_t V3D_PFLAG_AUTOSIZE = 0x2;
constexpr uint32_t V3D_PFLAG_FOLLOW = 0x4;
constexpr uint32_t V3D_PFLAG_SUNLIT = 0x8;
// Image layout flags: the low five bits pick the sprite-sheet layout; animated; dies at the end of the animation.
constexpr uint32_t V3D_IMAGE_LAYOUT_MASK = 0x1F;
constexpr uint32_t V3D_IMAGE_MOVIE = 0x40;
constexpr uint32_t V3D_IMAGE_ENDMOVIE = 0x80;

// Curves: 8 values, then 8 times in fractions of the life; absent while the first time is -99.
constexpr int V3D_CURVE_FLOATS = 16;

// ---- Records --------------------------------------------------------------------------------------------------------
// The render shape's extra settings. PANEL and LINE use the image part (a particle keeps its current frame and frame
// clock there), TRAIL the texture and the trail timing, COLLECTION the collection part.
struct V3DSHAPEEXTRAS {
    uint32_t imageFlags;  // layout (low 5 bits), V3D_IMAGE_MOVIE, V3D_IMAGE_ENDMOVIE
    int32_t frame;        // emitter: the first frame; particle: the current frame
    float frameClock;     // emitter: the first frame; particle: the animation clock in frames
    float frameRate;      // frames per second
    V3DTEXTURE* texture;  // PANEL, LINE and TRAIL
    float maxTime;        // TRAIL: seconds a trail reaches back [1]
    float interval;       // TRAIL: seconds between trail points [0.1]
    V3DCOLLECTION* collection;
    int32_t randomObject;
    int32_t objectIndex;  // emitter: the mesh to place; particle: the mesh it places
    int32_t orient;
};

// A trail: a ring of capacity points (3 floats each), from the trail pool.
struct V3DTRAIL {
    int32_t oldest;
    int32_t newest;
    int32_t count;
    int32_t capacity;
    float clock;
    float lastVelocity[3];
    float* points;  // capacity x 3 floats, owned; null when the capacity is 0
};

struct V3DEMITTER;

// What a particle reads only at its birth, for its optional settings (curves, palette, image, the streak's emitter)
// or never in a frame: kept apart from the particle so that a frame's step and draw stream through dense records.
struct V3DPARTICLEDETAIL {
    // The emitter's curves (null: none) and where each lookup resumes.
    const float* dampenCurve;
    const float* sizeCurve;
    const float* shineCurve;
    const float* lengthCurve;
    int32_t dampenCursor, sizeCursor, shineCursor, lengthCursor;
    float dampen;
    float previousColor[4];  // the colour before the last step
    float extent[6];  // minimum x, y, z, maximum x, y, z (not kept up by the step: bounds come from position and size)
    V3DSHAPEEXTRAS extras;
    V3DPALETTE* palette;
    int32_t palStart, palEnd;
    float palClock;
    int32_t palCount;  // end - start + 1
    float palRate;
    V3DEMITTER* emitter;
};

// A particle, from the particle pool (its detail from a pool of its own). Swarm effects keep arrays of these records
// as their members, each with a detail. Two cache lines: the first holds all that drawing a billboard reads, the
// second what only the step reads; the pool starts its chunks on a line.
struct V3DPARTICLE {
    V3DPARTICLE* next;
    V3DPARTICLEDETAIL* detail;  // needed by PANEL, LINE, TRAIL and COLLECTION particles and the optional settings
    uint32_t flags;             // the emitter's V3D_PFLAG_ bits
    int32_t renderShape;        // V3D_PSHAPE_
    float position[3];
    float halfCos, halfSin;  // 0.5 cos(angle), 0.5 sin(angle)
    float size;
    float color[4];  // r, g, b, alpha, 0 to 1
    // What only the step reads.
    float velocity[3];
    float angle;  // tenths of a degree, 0 to 3600
    float spin;   // tenths of a degree per second
    float age;
    float remaining;    // seconds of life left
    float inverseLife;  // 1 / total life; 0 for an endless particle
    float growth;
    float length;
    float previousPosition[3];
    int16_t palMode;
    uint16_t optional;  // which curves and whether a trail the particle has (set at spawn): the step reads one word
    V3DTRAIL* trail;    // TRAIL particles, else null
};
static_assert(sizeof(V3DPARTICLE) == 128 && offsetof(V3DPARTICLE, velocity) == 64);

struct V3DEMITTER {
    int32_t enabled;
    int32_t mode;  // V3D_EMIT_
    uint32_t flags;
    int32_t shape;  // V3D_EMITSHAPE_
    float params[3];
    int32_t count;
    int32_t maximum;
    float age;
    float timer;
    float rate;
    float position[3];
    float offset[3];
    float velocity[3];
    float variance;
    float minAngle;
    float angleRange;
    float spin;
    int32_t randomDirection;
    float speed;
    float dampen;
    float dampenCurve[V3D_CURVE_FLOATS];
    float life;
    int32_t randomLife;
    float decay;
    int32_t randomDecay;
    float color[4];
    float size;
    float sizeCurve[V3D_CURVE_FLOATS];
    float shineCurve[V3D_CURVE_FLOATS];
    float length;
    float lengthCurve[V3D_CURVE_FLOATS];
    float growth;
    V3DPARTICLE* particles;
    float bounds[6];
    int32_t renderShape;  // V3D_PSHAPE_
    V3DSHAPEEXTRAS extras;
    int32_t randomImage;
    int32_t palMode;
    V3DPALETTE* palette;
    int32_t palStart, palEnd;
    int32_t palCursor;
    int32_t palCount;
    float palRate;
    int32_t alphaSource;  // DIFFUSE 0, TEXTURE 1, MODULATE 2, ADD 3
    int32_t blend;        // V3D_PBLEND_
    int32_t transform;    // the matrix turns spawn offsets and velocities; the emitter sits at the origin given
    float matrix[4][4];   // rows
    float lastStep;
    float previousPosition[3];
    float previousAge;  // -0.0001 until first placed
};

struct V3DFORCE {
    int32_t enabled;
    int32_t kind;  // V3D_FORCE_
    float params[3];
    float position[3];
    float basePosition[3];  // the position as defined; placement adds the system's origin to it
    float direction[3];     // unit length for the plane kinds
    float planeOffset;      // -(direction . position) for the plane kinds
    float planeDistance;    // direction . position for the plane kinds
    float strength;
    float range;
};

struct V3DPARTSYS {
    int32_t enabled;
    V3DLIST* emitters;  // V3DEMITTER*, in definition (and drawing) order
    V3DLIST* forces;    // V3DFORCE*
    float bounds[6];
    const char* owner;     // the library's owner name when defined (interned by the library)
    const char* category;  // the category name (interned by the library)
};

// ---- Pools, generator, settings -------------------------------------------------------------------------------------
// Creates the particle and trail pools when missing and resets the generator; 1 on success.
int V3D_ParticleInit();
void V3D_ParticleShutdown();
// The generator back at its fixed start value, so particle scatter repeats.
void V3D_ResetParticleRandom();
int32_t V3D_ParticleRound(float x);
// Colour of SUNLIT particles, 0 to 255 per channel (default 255).
void V3D_SetParticleSunColor(int red, int green, int blue);
// Depth range over which soft particles fade into the scene (default 16).
void V3D_SetSoftParticleScale(float value);
float V3D_GetSoftParticleScale();
// Frame count of a sprite-sheet layout (the low five bits of the image flags): layouts 0-24, 1 for any other.
int V3D_ParticleLayoutFrames(uint32_t layout);
// The texture rectangle (left, top, right, bottom) of a frame of a layout. Layouts 0 and 9 to 31 show the whole
// picture; a frame outside the layout shows frame 0.
void V3D_ParticleFrameRect(uint32_t layout, int frame, float* rect);

// ---- Systems --------------------------------------------------------------------------------------------------------
// Null before V3D_ParticleInit or when out of memory.
V3DPARTSYS* V3D_NewParticleSystem();
// A running copy of a (library) system; null and nothing left allocated on failure.
V3DPARTSYS* V3D_CloneParticleSystem(const V3DPARTSYS* source);
// A copy of the library's system of that name (searching the library only); null when missing or on failure.
V3DPARTSYS* V3D_CopyLibraryParticleSystem(V3DMATLIB* library, const char* name);
void V3D_FreeParticleSystem(V3DPARTSYS* system);
void V3D_SetParticleSystemOwner(V3DPARTSYS* system, const char* owner);
const char* V3D_GetParticleSystemOwner(const V3DPARTSYS* system);
void V3D_SetParticleSystemCategory(V3DPARTSYS* system, const char* category);
const char* V3D_GetParticleSystemCategory(const V3DPARTSYS* system);
// List edits; removal frees nothing.
void V3D_AddEmitter(V3DEMITTER* emitter, V3DPARTSYS* system);
void V3D_RemoveEmitter(V3DEMITTER* emitter, V3DPARTSYS* system);
void V3D_AddForce(V3DFORCE* force, V3DPARTSYS* system);
void V3D_RemoveForce(V3DFORCE* force, V3DPARTSYS* system);
// Swap with the neighbour in the drawing order; 1 on success, 0 when already last / first or not found.
int V3D_MoveEmitterLater(V3DPARTSYS* system, V3DEMITTER* emitter);
int V3D_MoveEmitterEarlier(V3DPARTSYS* system, V3DEMITTER* emitter);
void V3D_ClearParticleSystem(V3DPARTSYS* system);
// Switches every emitter off and returns the live particles (for TRAIL emitters their trail points), so a caller can
// let the system die out before freeing it.
int V3D_StopParticleSystem(V3DPARTSYS* system);
void V3D_UpdateParticleSystem(V3DPARTSYS* system, float step);
// Places every emitter at the origin (3 floats) and moves every force by it (its defined position + origin).
void V3D_MoveParticleSystem(V3DPARTSYS* system, const float* origin);
// Every emitter on (an emitter that was off restarts at age 0) or off.
void V3D_SetParticleSystemActive(V3DPARTSYS* system, int on);
// 1 and the first emitter's enabled flag when the system has an emitter, else 0.
int V3D_GetParticleSystemActive(const V3DPARTSYS* system, int* enabled);
// Live particles over all emitters.
int V3D_CountParticles(const V3DPARTSYS* system);

// ---- Emitters -------------------------------------------------------------------------------------------------------
// An emitter from a definition's settings (absent curves: first time -99); null when out of memory.
V3DEMITTER* V3D_NewEmitter(const V3DEMITTERDEF* def);
// The image settings of PANEL and LINE emitters.
void V3D_SetEmitterImage(V3DEMITTER* emitter, uint32_t imageFlags, int32_t frame, float frameClock, float frameRate,
                         V3DTEXTURE* texture);
void V3D_SetTrailEmitter(V3DEMITTER* emitter, V3DTEXTURE* texture, float maxTime, float interval);
void V3D_SetCollectionEmitter(V3DEMITTER* emitter, V3DCOLLECTION* collection, int randomObject, int objectIndex,
                              int orient);
// A copy with age, timer, count, particles and bounds cleared; not yet placed.
V3DEMITTER* V3D_CloneEmitter(const V3DEMITTER* emitter);
// Frees the emitter's particles and trails and restarts it.
void V3D_ClearEmitter(V3DEMITTER* emitter);
void V3D_FreeEmitter(V3DEMITTER* emitter);
// Places the emitter at an effect origin (3 floats): origin + its offset, or the origin itself with the transform.
void V3D_SetEmitterPosition(const float* origin, V3DEMITTER* emitter);
// Gives the emitter an orientation (a 4x4 matrix of rows) and sets its transform flag.
void V3D_SetEmitterOrientation(V3DEMITTER* emitter, const float* matrix);
// One step of the emitter's particles and emission; emit is the system's enabled flag.
void V3D_UpdateEmitter(V3DEMITTER* emitter, V3DLIST* forces, float step, int emit);

// ---- Forces ---------------------------------------------------------------------------------------------------------
V3DFORCE* V3D_NewForce(int enabled, int kind, const float* params, const float* position, const float* direction,
                       float strength, float range);
V3DFORCE* V3D_CloneForce(const V3DFORCE* force);
void V3D_FreeForce(V3DFORCE* force);
// Moves the force to its defined position + origin (3 floats); the plane kinds' plane follows.
void V3D_PlaceForce(V3DFORCE* force, const float* origin);

// ---- Drawing --------------------------------------------------------------------------------------------------------
// Draws the system with the engine's current primitive builder; depth is the scene-depth texture for soft particles
// (optional). Nothing without a system, camera or builder.
void V3D_DrawParticleSystem(V3DPARTSYS* system, V3DCAMERA* camera, V3DTEXTURE* depth);
// Appends one particle's quads to the builder.
void V3D_DrawParticle(V3DPRIM* builder, const V3DPARTICLE* particle, const V3DCAMERA* camera);
// The soft-particle programs are made at their first use in a rendering context and kept while it lasts (a later
// context makes its own); this gives them back early, so that the next use makes them anew.
void V3D_DestroyParticlePrograms();

// ---- Start-up -------------------------------------------------------------------------------------------------------
// Installs the material libraries' particle owner, so PARTSYS blocks make systems.
void V3D_RegisterParticleOwner();
// Fills the scene's particle-system entries (copy from a library, free, move, switch on and off, ask, the sun colour).
void V3D_FillParticleSceneOwners();
