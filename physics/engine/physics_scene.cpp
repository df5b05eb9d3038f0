// The unit conversions of the scenes and the start-up tables through which the engine reaches the libraries above.
#include "physics/engine/physics_scene.h"

#include <set>

#include "core/link_table.h"

namespace {

// Holds the state the scene layer shares: a set of live scene addresses and four tables of
// function pointers, each replaced whole by its setter and handed out by reference. The set is
// built on first use, so it is ready even for a call made during static initialisation. Until a
// setter runs, its table holds null entries. The conversions keep no state: they read the scene's
// origin and fill the caller's record.
std::set<const IPhysicsScene*>& LiveScenes() {
    static std::set<const IPhysicsScene*> scenes;
    return scenes;
}

PhysicsSceneFactories g_factories;
PhysicsObjectCreators g_creators;
PhysicsControllerHooks g_controllerHooks;
PhysicsClothHooks g_clothHooks;

}  // namespace

void NoteSceneAlive(const IPhysicsScene* scene, bool alive) {
    if (alive)
        LiveScenes().insert(scene);
    else
        LiveScenes().erase(scene);
}

// Compares the address without dereferencing it, so a pointer to a scene already gone may be
// passed; null answers false.
bool IsSceneAlive(const IPhysicsScene* scene) {
    return scene && LiveScenes().count(scene) != 0;
}

ScenePosition* GameToPhysicsPosition(const double game[3], const IPhysicsScene* scene, ScenePosition* out) {
    const double* origin = scene->GetOrigin();
    out->direction = 0;
    out->scale = kGameToPhysics;
    for (int i = 0; i < 3; ++i) {
        out->game[i] = game[i];
        out->origin[i] = origin[i];
        // The origin comes off in double before scaling, which keeps precision far out. Game 1500
        // with origin 1000 gives about 4.99999989, as the factor is a widened float; the way back
        // multiplies by exactly 100, so a round trip is close but not bit-exact.
        out->physics[i] = (game[i] - origin[i]) * kGameToPhysics;
    }
    return out;
}

ScenePosition* PhysicsToGamePosition(const float physics[3], const IPhysicsScene* scene, ScenePosition* out) {
    const double* origin = scene->GetOrigin();
    out->direction = 1;
    out->scale = 100.0;
    for (int i = 0; i < 3; ++i) {
        out->physics[i] = physics[i];
        out->origin[i] = origin[i];
        out->game[i] = out->physics[i] * 100.0 + origin[i];
    }
    return out;
}

void SetPhysicsSceneFactories(const PhysicsSceneFactories& factories) {
    g_factories = factories;
}

const PhysicsSceneFactories& GetPhysicsSceneFactories() {
    return g_factories;
}

// Changes one entry and leaves the rest; a later SetPhysicsSceneFactories overwrites it.
void SetPhysicsSceneMgrFactory(PhysicsSceneMgrFactory factory) {
    g_factories.createSceneMgr = factory;
}

PhysicsSceneMgrFactory GetPhysicsSceneMgrFactory() {
    return g_factories.createSceneMgr;
}

void SetPhysicsObjectCreators(const PhysicsObjectCreators& creators) {
    g_creators = creators;
}

const PhysicsObjectCreators& GetPhysicsObjectCreators() {
    return g_creators;
}

int PhysicsObjectCreatorsMissing(const char** names, int capacity) {
    // Same order as the struct's members, one name each.
    static const char* const kNames[] = {
        "PhysicsObjectCreators.createCharacter",    "PhysicsObjectCreators.createInstance",
        "PhysicsObjectCreators.createTrigger",      "PhysicsObjectCreators.createRagdollInstance",
        "PhysicsObjectCreators.createWaterEffects", "PhysicsObjectCreators.createVehicleInstance",
    };
    return linktable::Missing(g_creators, kNames, names, capacity, 0);
}

void SetPhysicsControllerHooks(const PhysicsControllerHooks& hooks) {
    g_controllerHooks = hooks;
}

const PhysicsControllerHooks& GetPhysicsControllerHooks() {
    return g_controllerHooks;
}

void SetPhysicsClothHooks(const PhysicsClothHooks& hooks) {
    g_clothHooks = hooks;
}

const PhysicsClothHooks& GetPhysicsClothHooks() {
    return g_clothHooks;
}
