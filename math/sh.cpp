// Spherical-harmonic records of directional lights.
#include "math/sh.h"

#include <cstring>

void V3D_SHAddDirectional(V3DSHCOEFFS* out, const float* d, const float* colour) {
    if (!out || !d || !colour)
        return;
    const float x = d[0], y = d[1], z = d[2];
    const float w[9] = {
        4.0f / 17.0f,
        8.0f / 17.0f * x,
        8.0f / 17.0f * y,
        8.0f / 17.0f * z,
        15.0f / 17.0f * x * z,
        15.0f / 17.0f * y * z,
        15.0f / 17.0f * x * y,
        5.0f / 68.0f * (3.0f * z * z - 1.0f),
        15.0f / 68.0f * (x * x - y * y),
    };
    for (int k = 0; k < 9; ++k)
        for (int ch = 0; ch < 3; ++ch)
            out->c[k][ch] += colour[ch] * w[k];
}

void V3D_SHFromDirectional(const float* direction, const float* colour, V3DSHCOEFFS* out) {
    if (!out)
        return;
    std::memset(out, 0, sizeof *out);
    out->c[0][3] = 1.0f;
    V3D_SHAddDirectional(out, direction, colour);
}
