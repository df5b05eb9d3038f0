// Nine-term spherical-harmonic lights.
#include "math/sh.h"

#include <cstring>

// The weights are the clamped-cosine irradiance weights 1/4, 1/2, 15/16, 5/64 and 15/64 scaled by 16/17, so that a
// light along z evaluated in its own direction gives exactly its colour.
void V3D_ShAddLight(const float* n, const float* colour, V3DSHCOEFFS* sh) {
    if (!n || !colour || !sh)
        return;
    const float x = n[0], y = n[1], z = n[2];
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
            sh->c[k][ch] += colour[ch] * w[k];
}

void V3D_ShInitLight(const float* n, const float* colour, V3DSHCOEFFS* out) {
    if (!n || !colour || !out)
        return;
    std::memset(out, 0, sizeof *out);
    out->c[0][3] = 1.0f;
    V3D_ShAddLight(n, colour, out);
}

void V3D_ShEvaluate(float* out, const float* n, const V3DSHCOEFFS* sh) {
    if (!out || !n || !sh)
        return;
    const double x = n[0], y = n[1], z = n[2];
    const double basis[9] = {1, x, y, z, x * z, y * z, x * y, 3 * z * z - 1, x * x - y * y};
    double sum[3] = {0, 0, 0};
    for (int k = 0; k < 9; ++k)
        for (int ch = 0; ch < 3; ++ch)
            sum[ch] += sh->c[k][ch] * basis[k];
    for (int ch = 0; ch < 3; ++ch)
        out[ch] = static_cast<float>(sum[ch]);
}
