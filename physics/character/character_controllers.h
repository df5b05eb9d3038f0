// The program's one controller manager, made on first use and released at exit, and the start-up call that hands
// the physics scenes this library's character maker and controller hooks.
#pragma once

#include "platform/physics_sdk/controller.h"

class IPhysicsScene;

// Null when the scene has no runtime scene or the manager cannot be made.
nx::Controller* CreateCharacterController(IPhysicsScene* scene, const nx::ControllerDesc& desc);
void ReleaseCharacterController(nx::Controller& controller);
// Registers the character maker and the scenes' controller update and purge.
void InstallCharacterControllers();
