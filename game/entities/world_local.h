// What the entity files share and nobody else includes.
#pragma once

#include <cstdint>

#include "game/entities/entity_links.h"
#include "physics/engine/physics_engine.h"

struct V3DLEVEL;

// The actor class of mounts.
constexpr uint32_t kMountClass = 1;

// The physics engine when it exists and is initialised, else null.
inline IPhysicsEngine* RunningEngine() {
    if (!IPhysicsEngine::Exists())
        return nullptr;
    IPhysicsEngine* engine = IPhysicsEngine::Instance();
    return engine->IsInitialized() ? engine : nullptr;
}

// The local player's actor, or null.
inline Actor* LocalPlayer() {
    return PlayerLink().instance ? PlayerLink().instance() : nullptr;
}

// The physics engine was initialised by the world (and not shut down since).
bool PhysicsRunning();
void SetPhysicsRunning(bool running);

// The counted references of interior levels held by portal objects.
void AddLevelReference(V3DLEVEL* level);
// True when that was the last reference.
bool DropLevelReference(V3DLEVEL* level);
