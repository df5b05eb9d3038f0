// Nine-coefficient spherical-harmonic lighting records: a directional light turned into SH coefficients.
#pragma once

// Nine coefficients of red, green, blue and w.
struct V3DSHCOEFFS {
    float c[9][4];
};

// Adds a directional light (unit direction d, colour red, green, blue) to the record: the colour times the weights
// 4/17, 8/17 d.x, 8/17 d.y, 8/17 d.z, 15/17 d.x d.z, 15/17 d.y d.z, 15/17 d.x d.y, 5/68 (3 d.z^2 - 1),
// 15/68 (d.x^2 - d.y^2), each weight rounded to single precision. The w components are untouched.
void V3D_SHAddDirectional(V3DSHCOEFFS* out, const float* direction, const float* colour);
// Sets the record to one directional light: zeros, coefficient 0's w 1.0, then V3D_SHAddDirectional.
void V3D_SHFromDirectional(const float* direction, const float* colour, V3DSHCOEFFS* out);
