// The particle systems as owner of the material libraries' PARTSYS blocks and of the scene's particle entries.
#include "render/matlib_owners.h"
#include "scene/effects/v3d_particles.h"
#include "scene/scene_owners.h"

namespace {

// Adapts the particle functions to the callback tables through which other modules create and
// manage particle systems. The material library side passes untyped pointers, so these wrappers
// cast them back and forward the call. Every handle given to them must therefore come from the
// matching create function here, apart from the collection, which is cast as it arrives. The two
// functions at the end install the tables and have to run before anyone uses them.
void* CreateSystem() {
    return V3D_NewParticleSystem();
}

void FreeSystem(void* system) {
    V3D_FreeParticleSystem(static_cast<V3DPARTSYS*>(system));
}

// The reader hands the curves inside the settings as well; absent ones are marked there.
void* CreateEmitter(const V3DEMITTERDEF* def, const float*, const float*, const float*, const float*) {
    return V3D_NewEmitter(def);
}

void SetImage(void* emitter, uint32_t imageFlags, int32_t image, float imageFloat, float frameRate,
              V3DTEXTURE* texture) {
    V3D_SetEmitterImage(static_cast<V3DEMITTER*>(emitter), imageFlags, image, imageFloat, frameRate, texture);
}

void SetTrail(void* emitter, V3DTEXTURE* texture, float maxTime, float interval) {
    V3D_SetTrailEmitter(static_cast<V3DEMITTER*>(emitter), texture, maxTime, interval);
}

void SetCollection(void* emitter, void* collection, int randomObject, int objectIndex, int orient) {
    V3D_SetCollectionEmitter(static_cast<V3DEMITTER*>(emitter), static_cast<V3DCOLLECTION*>(collection), randomObject,
                             objectIndex, orient);
}

void AddEmitter(void* emitter, void* system) {
    V3D_AddEmitter(static_cast<V3DEMITTER*>(emitter), static_cast<V3DPARTSYS*>(system));
}

void* CreateForce(int enabled, int type, const float* params, const float* position, const float* direction,
                  float strength, float range) {
    return V3D_NewForce(enabled, type, params, position, direction, strength, range);
}

void AddForce(void* force, void* system) {
    V3D_AddForce(static_cast<V3DFORCE*>(force), static_cast<V3DPARTSYS*>(system));
}

void SetInfo(void* system, int enabled, const char* owner, const char* category) {
    auto* s = static_cast<V3DPARTSYS*>(system);
    // A null system is ignored, which makes this the one wrapper here that reads the object
    // itself.
    if (!s)
        return;
    s->enabled = enabled;
    // A null name means "leave as it is", so the owner and the category can be set in separate
    // calls.
    if (owner)
        V3D_SetParticleSystemOwner(s, owner);
    if (category)
        V3D_SetParticleSystemCategory(s, category);
}

}  // namespace

void V3D_RegisterParticleOwner() {
    // The entries are matched by position, so their order has to follow the fields of the table
    // type; the compiler will not notice two swapped entries of the same signature.
    const V3DPARTICLEOWNER owner = {CreateSystem,  FreeSystem, CreateEmitter, SetImage, SetTrail,
                                    SetCollection, AddEmitter, CreateForce,   AddForce, SetInfo};
    V3D_SetParticleOwner(&owner);
}

void V3D_FillParticleSceneOwners() {
    // Taken by reference: the entries are written straight into the shared table, and its other
    // entries keep their values.
    V3DSCENEOWNERS& scene = V3D_SceneOwners();
    scene.copyParticleSystem = V3D_CopyLibraryParticleSystem;
    scene.freeParticleSystem = V3D_FreeParticleSystem;
    scene.moveParticleSystem = V3D_MoveParticleSystem;
    scene.setParticleSystemActive = V3D_SetParticleSystemActive;
    scene.particleSystemActive = [](V3DPARTSYS* system, int* enabled) {
        return V3D_GetParticleSystemActive(system, enabled);
    };
}
