// Table-driven square root, reciprocal square root and vector normalisers of the engine (about
// twelve bits of accuracy: two table reads and one OR per result, no division, no loop).
#pragma once

#include <cstdint>

// Approximate sqrt(x) for non-negative finite x. Exact at powers of four; never more than 2^-24 above
// the true root and less than 2^-12 below it. sqrt(0) comes out as 2^-63.5, not 0. Any thread.
float V3D_FastSqrt(float x);
// Approximate 1/sqrt(x) for non-negative finite x: never more than 2^-24 below the true value and less
// than 2^-12 above it. rsqrt(0) is 2^63.5 (finite). Any thread.
float V3D_FastRSqrt(float x);
// Scales the three floats at v (not null) to about unit length; a zero vector stays zero.
void V3D_FastNormalize(float* v);
// Normalises count 3-float vectors, vector k starting k * strideBytes after the first (for example a
// normal 12 bytes into 32-byte vertices). Only the 12 bytes of each vector are touched; count 0 does
// nothing.
void V3D_FastNormalizeArray(float* first, int strideBytes, int count);

// The four 32-bit tables behind the routines (constant data), exposed so that tests and alternative
// routines can read them.
struct V3DFASTSQRTTABLES {
    uint32_t rsqrtMantissa[4096];
    uint32_t rsqrtExponent[256];
    uint32_t sqrtMantissa[4096];
    uint32_t sqrtExponent[256];
};
const V3DFASTSQRTTABLES& V3D_FastSqrtTables();
