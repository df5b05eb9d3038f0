// The water effects of placed objects: a model with an "fx_spout" node pours a particle fluid from two emitters
// there, and one that also has a "fluidbox01" node gets a heightfield fluid in that box, draining the particles.
#pragma once

class IPhysicsInstance;
struct V3DOBJECT;

// Makes the effects for the instance (with a scene, a body and a scene object, on physics hardware): each is
// attached to the instance's first actor, put on the engine's lists and made real by its add event.
void CreateWaterEffects(IPhysicsInstance* instance, V3DOBJECT* object);
// Fills the physics objects' water-effects entry.
void InstallWaterEffects();
