// The Bullet backend's wheel: one action per wheel shape that, every sub-step, casts the suspension ray and pushes
// the wheel's body with the spring, the damper and the tyre forces (see WheelShape in physics_sdk.h).
#pragma once

#include <memory>

#include "platform/physics_sdk/physics_sdk.h"

class btActionInterface;

namespace nx::bullet {

// The action of a wheel shape of a Bullet actor; it reads the shape's settings and writes its contact and axle
// speed. The caller adds it to the actor's world and removes it before the shape goes.
std::unique_ptr<btActionInterface> MakeWheelAction(WheelShape& wheel);

}  // namespace nx::bullet
