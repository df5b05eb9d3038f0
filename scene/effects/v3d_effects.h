// Scene effects: particle systems, beams, trails, shockwave rings, muzzle flashes and swarms that hang on scene objects
// or lie free in a scene. Their creation and removal, the per-frame advance of both kinds of effect, the far-to-near
// draw list and the drawing. Main thread only; the effect random numbers are the scene random generator's.
#pragma once

#include <cstdint>

#include "scene/v3d_object.h"

struct V3DCAMERA;
struct V3DINSTANCE;
struct V3DNODE;
struct V3DPARTICLE;
struct V3DSCENE;
struct V3DTEXTURE;

// Effect kinds.
enum : int32_t {
    V3D_EFFECT_PARTICLES = 1,
    V3D_EFFECT_BEAM = 2,
    V3D_EFFECT_TRAIL = 4,
    V3D_EFFECT_SHOCKWAVE = 8,
    V3D_EFFECT_MUZZLE = 16,
    V3D_EFFECT_SWARM = 32,
};
// States besides the creator's key: stopping (drains or is drawn once more) and ending (freed at the next update).
constexpr int32_t V3D_EFFECT_STOPPING = -1;
constexpr int32_t V3D_EFFECT_ENDING = -2;
// Envelope modes of a beam's alpha.
enum : int32_t { V3D_BEAM_NONE = 0, V3D_BEAM_GROWING = 1, V3D_BEAM_HOLDING = 2, V3D_BEAM_FADING = 3 };
// A ribbon has at most this many points (32 intervals).
constexpr int V3D_RIBBON_MAX_POINTS = 33;

// What beams and trails share: two node points with offsets, the points, colour and alpha.
struct V3DFXSPAN {
    V3DTEXTURE* texture;
    V3DNODE* endNode;
    float startOffset[3];
    float endOffset[3];
    double start[3];
    double end[3];
    int32_t colour[3];
    int32_t baseAlpha;  // its magnitude scales the alpha; below 0 the effect is drawn additively
};

struct V3DBEAMFX {
    V3DFXSPAN span;
    int32_t pointCount;
    float halfWidth;
    float jitter;
    int32_t mode;  // V3D_BEAM_*
    int32_t alpha;
    float timeLeft;
    float inverseGrow;
    float hold;
    float fade;  // its inverse once fading has started
};

struct V3DTRAILSEGMENT {
    double start[3];
    double end[3];
    float life;
};

struct V3DTRAILFX {
    V3DFXSPAN span;
    int32_t capacity;
    float interval;
    float life;
    float inverseLife;  // 0 when the life is 0
    float timer;        // -1e15 until the first update
    int32_t oldest, write, live;
    V3DTRAILSEGMENT* ring;  // capacity segments, owned
};

struct V3DSHOCKWAVEFX {
    V3DTEXTURE* texture;
    double centre[3];
    float orientation[3][3];  // row i dotted with a ring point gives its component i
    int32_t colour[3];
    int32_t baseAlpha;
    float velocity[3];
    float rate;
    float inverseLife;
    float thickness;
    float lifeLeft;
    float radius;
};

struct V3DMUZZLEFX {
    V3DTEXTURE* sprite;
    V3DTEXTURE* streak;
    double position[3];
    double streakStart[3];
    double streakEnd[3];
    float normal[3];
    float axis1[3];  // half-axes of the sprite
    float axis2[3];
    float size;
    float streakWidth;
    float fade;
    float inverseFrames;
    int32_t framesLeft;
    int32_t quarter;  // 0-3: the quarter of the sprite texture
};

struct V3DSWARMFX {
    V3DTEXTURE* texture;
    float offset[3];  // in the node's axes
    float centre[3];
    float radius;
    float weights[5];  // centre pull, cohesion, separation, alignment, box pull
    int32_t count;
    int32_t placed;  // 0 until the first update, then the member count
    V3DPARTICLE* members;
};

// The whole effect record: the scene's common part and the fields of its kind.
struct V3DEFFECTRECORD : V3DEFFECT {
    union {
        V3DBEAMFX beam;
        V3DTRAILFX trail;
        V3DSHOCKWAVEFX shockwave;
        V3DMUZZLEFX muzzle;
        V3DSWARMFX swarm;
    };
};
inline V3DEFFECTRECORD* V3D_EffectRecord(V3DEFFECT* effect) {
    return static_cast<V3DEFFECTRECORD*>(effect);
}

// ---- Creation -------------------------------------------------------------------------------------------------------
// Each returns the new effect (every field not set below is zero), or null when the scene is null, a texture or
// particle-system name is not in the scene's material library, or the pool or an allocation fails. An effect with an
// owner joins the owner's effect list; a free one the scene's free-effect list under the key.

// A copy of the library's particle system `name`; instance null: the owner's. With a node the emitters are placed
// at it at once.
V3DEFFECT* V3D_AddParticleEffect(V3DSCENE* scene, V3DOBJECT* owner, V3DINSTANCE* instance, V3DNODE* node, int oriented,
                                 float graceTime, int key, const char* name);
// The system placed at a world point (required); with a direction (3 floats, optional) its emitters face along it.
V3DEFFECT* V3D_AddParticleEffectAt(V3DSCENE* scene, V3DOBJECT* owner, const double* position, const float* direction,
                                   float graceTime, int key, const char* name);
// Offsets are required; the end point (3 doubles) may be null. The envelope grows, holds, then fades by the times.
V3DEFFECT* V3D_AddBeamEffect(V3DSCENE* scene, V3DOBJECT* owner, const char* texture, V3DNODE* startNode,
                             V3DNODE* endNode, const float* startOffset, const float* endOffset, const double* endPoint,
                             int key, int pointCount, float halfWidth, float jitter, int red, int green, int blue,
                             int baseAlpha, float growTime, float holdTime, float fadeTime);
// A ring of `capacity` segments (0 to V3D_TRAIL_MAX_SEGMENTS) spawned every interval seconds, each living `life`.
constexpr int V3D_TRAIL_MAX_SEGMENTS = 4096;
V3DEFFECT* V3D_AddTrailEffect(V3DSCENE* scene, V3DOBJECT* owner, const char* texture, V3DNODE* startNode,
                              V3DNODE* endNode, const float* startOffset, const float* endOffset, int key, int capacity,
                              float interval, float life, int red, int green, int blue, int baseAlpha);
// centre (3 doubles), direction (the ring's axis) and velocity (3 floats each) may be null.
V3DEFFECT* V3D_AddShockwaveEffect(V3DSCENE* scene, V3DOBJECT* owner, const char* texture, const double* centre,
                                  const float* direction, const float* velocity, float radius, float rate,
                                  float thickness, float life, int red, int green, int blue, int baseAlpha);
// The streak texture, or when the library lacks it one of its variants "<name>_0" .. "<name>_3" drawn at random.
// Every point and vector may be null.
V3DEFFECT* V3D_AddMuzzleFlashEffect(const char* streakTexture, V3DSCENE* scene, V3DOBJECT* owner,
                                    const char* spriteTexture, const double* position, const float* normal,
                                    const float* axis1, const float* axis2, const double* streakStart,
                                    const double* streakEnd, float size, float streakWidth, int frames);
// Key -99 attaches it to the owner (required) as a node-property effect. count 0 to V3D_SWARM_MAX_MEMBERS.
constexpr int V3D_SWARM_MAX_MEMBERS = 4096;
V3DEFFECT* V3D_AddSwarmEffect(V3DSCENE* scene, V3DOBJECT* owner, const char* texture, V3DNODE* node,
                              const float* offset, int key, int count, float memberSize, float radius, float centrePull,
                              float cohesion, float separation, float alignment, float boxPull);

// ---- Control --------------------------------------------------------------------------------------------------------
// Swarms only: every member becomes an animated sprite of sheet layout 2 starting at a random frame.
void V3D_SetSwarmAnimation(V3DEFFECT* effect, float frameRate);
// Takes the effect off the free-effect list, with detach also off its owner's list, frees its kind data and returns
// it to the pool.
void V3D_RemoveEffect(V3DSCENE* scene, V3DEFFECT* effect, int detach);
void V3D_DestroyEffect(V3DEFFECT* effect, V3DSCENE* scene);
// Sets state -1 on the owner's (or, without an owner, the scene's free) effects of that node and key.
void V3D_StopNodeEffects(V3DOBJECT* owner, V3DSCENE* scene, V3DNODE* node, int key);
// Beams only; each non-null point (3 doubles) is copied.
void V3D_SetBeamPoints(V3DEFFECT* effect, const double* start, const double* end);
// Particle-system effects only: every emitter on or off.
void V3D_SetParticleEffectActive(V3DEFFECT* effect, int on);

// ---- Advance and the draw list --------------------------------------------------------------------------------------
// Advances every effect of the object (frame: the scene's frame number; step: seconds) and frees the finished ones.
void V3D_UpdateObjectEffects(V3DOBJECT* object, int frame, float step);
// Puts the object's effects advanced this frame and within the scene's effect range into the draw list.
void V3D_QueueObjectEffects(V3DOBJECT* object);
// Places a particle-system effect at its node; cameraPosition: 3 doubles.
void V3D_AttachParticleEffect(V3DEFFECT* effect, const double* cameraPosition);
// Removes and frees the object's effects that follow the instance.
void V3D_RemoveObjectEffects(V3DOBJECT* object, V3DINSTANCE* instance);
// Advances the scene's free effects and puts the survivors in the draw list (run after the frame render, before
// V3D_DrawSceneEffects).
void V3D_UpdateSceneEffects(V3DSCENE* scene, V3DCAMERA* camera, float step);

// ---- Drawing --------------------------------------------------------------------------------------------------------
// Draws the scene's effect draw list, farthest first, with depth writes off; every state it changes is put back.
void V3D_DrawSceneEffects(V3DSCENE* scene, V3DCAMERA* camera);
// A camera-facing band from start to end (world points, 3 doubles) of count points (clamped to 2..33), broken by
// jitter; adds polygons to the current primitive builder without flushing it.
void V3D_DrawRibbon(const double* start, const double* end, V3DCAMERA* camera, V3DTEXTURE* texture, int count,
                    float halfWidth, float jitter, int red, int green, int blue, int alpha);

// Fills the scene's owner entries that the effect code serves (object effects' advance and queueing, swarms, kind
// data). Called once at start-up.
void V3D_InstallEffects();
