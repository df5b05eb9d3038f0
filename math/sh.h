// Nine-term spherical-harmonic lights: the coefficient record, directional lights added into it and its value
// in a direction. The light manager builds its sun, global and per-point terms with these.
#pragma once

// Nine coefficient vectors (r, g, b, w); coefficient k belongs to basis function k: 1, x, y, z, xz, yz, xy,
// 3z^2 - 1, x^2 - y^2.
struct V3DSHCOEFFS {
    float c[9][4];
};

// Adds a directional light (unit direction n, colour red, green, blue) to r, g, b of each coefficient: the colour
// times the weights 4/17, 8/17 n.x, 8/17 n.y, 8/17 n.z, 15/17 n.x n.z, 15/17 n.y n.z, 15/17 n.x n.y,
// 5/68 (3 n.z^2 - 1), 15/68 (n.x^2 - n.y^2), each weight rounded to single precision. w is left alone.
void V3D_ShAddLight(const float* n, const float* colour, V3DSHCOEFFS* sh);
// Sets the record to one directional light: zeros, w of coefficient 0 1.0 (the other w 0), then V3D_ShAddLight.
void V3D_ShInitLight(const float* n, const float* colour, V3DSHCOEFFS* out);
// The light manager's name for V3D_ShInitLight (its sun term).
inline void V3D_SHFromDirectional(const float* direction, const float* colour, V3DSHCOEFFS* out) {
    V3D_ShInitLight(direction, colour, out);
}
// out = sum of coefficient k (r, g, b) * basis k (n), without weights (they are inside the coefficients).
void V3D_ShEvaluate(float* out, const float* n, const V3DSHCOEFFS* sh);
