// Shared by the view library's files only: the shared sphere's drawing steps and the clip-space helpers.
#pragma once

#include <cstdint>

#include "math/v3d_math.h"
#include "scene/visibility/v3d_view.h"

// Gives the shared sphere's material the colour (0..255) and its blend flags (3 blended, 257 opaque), clearing the
// chosen render routine when the flags change.
void ViewSetSphereColour(int alpha, int red, int green, int blue);
// Draws the shared sphere model with the node's local matrix and bounding radius, in a model-drawing run of its own.
void ViewDrawSphereModel(V3DCAMERA* camera, const V3DMATRIX& local, float radius, float radiusSq);

// Outcode of a clip-space point: 8 x <= -w, 4 x >= w, 32 y <= -w, 16 y >= w, 2 z < 0, 1 z >= w. A NaN coordinate
// counts as outside every plane it enters (so such a point never passes as inside).
inline int ViewOutcode(const float* c) {
    const float x = c[0], y = c[1], z = c[2], w = c[3];
    int code = 0;
    if (!(x > -w))
        code |= 8;
    if (!(x < w))
        code |= 4;
    if (!(y > -w))
        code |= 32;
    if (!(y < w))
        code |= 16;
    if (!(z >= 0.0f))
        code |= 2;
    if (!(z < w))
        code |= 1;
    return code;
}

// out = rows of m times (x, y, z, 1), each row product formed in double and rounded once.
inline void ViewTransform4(const float* m, float x, float y, float z, float* out) {
    for (int r = 0; r < 4; ++r)
        out[r] = float(double(m[4 * r]) * x + double(m[4 * r + 1]) * y + double(m[4 * r + 2]) * z + m[4 * r + 3]);
}
