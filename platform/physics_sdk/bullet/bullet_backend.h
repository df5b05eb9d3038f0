// The Bullet backend of the physics-runtime stand-in: its entries in the backend table.
#pragma once

#include "platform/physics_sdk/physics_sdk.h"

class btCollisionObject;
class btCollisionWorld;
class btRigidBody;

namespace nx::bullet {

PhysicsSDK* CreateSdk(uint32_t version, UserAllocator* allocator, UserOutputStream* output, const SdkDesc& desc);
void ReleaseSdk(PhysicsSDK* sdk);
CookingInterface* GetCooking(uint32_t version);
// What getHWVersion answers from the next SDK on (0, the default: a machine without a physics card, on which the
// physics layer makes no metal cloth or soft bodies; any other value lets them run on Bullet).
void SetHardwareVersion(uint32_t version);

// For the character controllers built on this backend: the world of a Bullet scene and the body of a Bullet actor
// (null for another backend's); the shape that a part (child or triangle index, -1 none) of a collision object of
// the world stands for, with the triangle (-1 none), and the groups of the object's shapes.
btCollisionWorld* WorldOf(Scene& scene);
btRigidBody* BodyOf(Actor& actor);
Shape* ShapeOf(const btCollisionObject* object, int part, int* triangle);
uint32_t GroupMaskOf(const btCollisionObject* object);

}  // namespace nx::bullet
