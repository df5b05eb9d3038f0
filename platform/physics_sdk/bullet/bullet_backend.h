// The Bullet backend of the physics-runtime stand-in: its entries in the backend table.
#pragma once

#include "platform/physics_sdk/physics_sdk.h"

namespace nx::bullet {

PhysicsSDK* CreateSdk(uint32_t version, UserAllocator* allocator, UserOutputStream* output, const SdkDesc& desc);
void ReleaseSdk(PhysicsSDK* sdk);
CookingInterface* GetCooking(uint32_t version);

}  // namespace nx::bullet
