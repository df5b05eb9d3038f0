// The narrowing of the matrix and rotation routines, which work in double and store floats.
#pragma once

namespace v3d_narrow {

inline float F(double v) {
    return static_cast<float>(v);
}

}  // namespace v3d_narrow
