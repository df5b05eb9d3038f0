// The physics engine's hook into the scene layer's object events: a scene object that carries physics gets, swaps
// or loses its instance as it is created (event 0), changed (2) or deleted (1), by the engine's pending record.
#pragma once

#include <cstdint>

struct V3DOBJECT;

// The word cannot carry the record's address: the hook reads the engine's own record.
void SceneObjectCallback(V3DOBJECT* object, int event, int32_t word);
// Adds the hook to the scene layer's event hooks (as the physics one), and removes it.
void InstallSceneObjectHook();
void RemoveSceneObjectHook();
