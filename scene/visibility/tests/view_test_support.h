// Shared by the view tests: cameras set up the way their owners do it, and small vector helpers.
#pragma once

#include <gtest/gtest.h>

#include <cmath>

#include "math/v3d_math.h"
#include "scene/visibility/v3d_view.h"

namespace vtest {

// Perspective camera with float angles, a full viewport of width x height, the field of view and distances given.
// Owned by the test (V3D_DestroyCamera).
inline V3DCAMERA* PerspectiveCamera(int width, int height, float fovX, float fovY, float nearDist, float farDist) {
    V3D_MathInit();
    V3DCAMERA* c = V3D_CreateCamera();
    V3D_SetCameraKind(c, 2);
    V3D_SetCameraFloatAngles(c);
    V3D_SetCameraSize(c, width, height);
    V3D_SetCameraViewport(c, float(width), 0.0f, 0.0f, float(height));
    V3D_SetCameraFov(c, fovX, fovY, nearDist, farDist);
    return c;
}

struct CameraDeleter {
    void operator()(V3DCAMERA* c) const { V3D_DestroyCamera(c); }
};

inline double Dot(const float* a, const float* b) {
    return double(a[0]) * b[0] + double(a[1]) * b[1] + double(a[2]) * b[2];
}

// The camera's forward direction from the view matrix (minus row 2).
inline void Forward(const V3DCAMERA* c, float out[3]) {
    for (int i = 0; i < 3; ++i)
        out[i] = -c->view.m[8 + i];
}

}  // namespace vtest
