// The identity pose (a 4x4 row-major matrix) the physics tests place objects with.
#pragma once

constexpr float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
