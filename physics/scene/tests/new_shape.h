// A new, empty collision shape that the test owns.
#pragma once

#include <memory>

#include "physics/scene/physics_shape.h"

inline std::unique_ptr<IPhysicsShape> NewShape() {
    return std::unique_ptr<IPhysicsShape>(NewPhysicsShape());
}
