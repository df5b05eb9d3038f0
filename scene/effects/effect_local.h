// What the effect files share: taking and giving back records, the lists an effect lives on, node points, the
// random numbers and the kind-specific pieces that the particle and swarm code provides.
#pragma once

#include "scene/effects/v3d_effects.h"

struct V3DLIST;

namespace fxdetail {

// The scene's effect pool blocks are 512 bytes.
static_assert(sizeof(V3DEFFECTRECORD) <= 512, "an effect record must fit the scene's effect pool block");

// A zeroed record of the kind from the scene's pool, stamped with the frame before the current one; null when the
// pool is exhausted.
V3DEFFECTRECORD* TakeRecord(V3DSCENE* scene, V3DOBJECT* owner, int32_t kind, int32_t state);
// Frees the kind's own memory (swarm members, trail ring, particle system).
void FreeKindData(V3DEFFECT* effect);
// Off the free list and the owner's list (leaving the scene's list of objects with effects when it empties), kind
// data freed, back to the pool.
void Release(V3DSCENE* scene, V3DEFFECT* effect, bool detach);
// Joins the owner's list (value: entry), or without an owner the scene's free list (value: key). False when the
// list entry cannot be made (the caller gives the record back).
bool Attach(V3DSCENE* scene, V3DEFFECT* effect, int32_t entry, int32_t key);
// The world point (3 doubles) of an offset (3 floats, may be null) in a node's axes; cameraPosition is what the node
// frame is relative to. `pivot` (optional) receives the pivot relative to the camera. False (point untouched) when
// the node has no frame.
struct NodeFrameSource {
    V3DINSTANCE* instance;  // null: the node's own pose
    const double* cameraPosition;
};
bool NodePoint(const NodeFrameSource& source, V3DNODE* node, const float* offset, double* point, double* pivot);
// The node's frame: pivot relative to the camera and the three axes. False when the node has none.
bool NodeFrame(const NodeFrameSource& source, V3DNODE* node, double* pivot, float axes[3][3]);

// Two unit axes across a direction d (3 floats): a = normalise(d x h), with h the unit axis of d's smallest absolute
// component, and b = d x a.
void SideAxes(const float* d, float* a, float* b);
void Cross(const float* a, const float* b, float* out);

// A random number in -1..1 from the scene generator.
float RandomSigned();
// Squared distance of a double point from a double point, each difference rounded to float.
float Distance2(const double* a, const double* b);

// The per-kind advance; false when the effect was freed. Shared by owned and free effects.
bool AdvanceEffect(V3DSCENE* scene, V3DEFFECT* effect, const NodeFrameSource& source, float step);
// Inserts the effect into the scene's draw list before the first entry not farther than it.
void InsertDrawList(V3DSCENE* scene, V3DEFFECT* effect);

// ---- Particle systems and swarms (effect_partsys.cpp, effect_swarm.cpp) ----
V3DPARTSYS* CopyParticleSystem(V3DSCENE* scene, const char* name);
void FreeParticleSystem(V3DPARTSYS* system);
// Every emitter to the point; every force to its offset + point (planes re-anchored).
void PlaceParticleSystem(V3DPARTSYS* system, const float* point, const float axes[3][3]);
// Orientation of the emitters along a direction (the matrix of V3D_AddParticleEffectAt).
void OrientParticleSystem(V3DPARTSYS* system, const float* direction);
bool AdvanceParticles(V3DSCENE* scene, V3DEFFECT* effect, const NodeFrameSource& source, float step);
void DrawParticles(V3DPARTSYS* system, V3DCAMERA* camera, V3DTEXTURE* depth);
V3DPARTICLE* NewSwarmMembers(int count, float size, V3DTEXTURE* texture);
void FreeSwarmMembers(V3DPARTICLE* members);
bool AdvanceSwarm(V3DSCENE* scene, V3DEFFECT* effect, const NodeFrameSource& source, float step);
void DrawSwarm(V3DEFFECT* effect, V3DCAMERA* camera);

}  // namespace fxdetail
