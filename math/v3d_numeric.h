// Small numeric services of the engine: 16-bit half floats, byte swaps, a weighted colour distance, the linear
// congruential generator, the user clip-plane table and the occlusion buffer's debug view (spherical-harmonic
// lights are in math/sh.h).
#pragma once

#include <cstdint>

struct V3DTEXTURE;

// Half floats: exponent 31 is an ordinary exponent (no infinities or NaNs; 0x7FFF is 131008).
// Converts *half into *out and returns the float's bits.
uint32_t V3D_HalfToFloat(const uint16_t* half, float* out);
// Round to nearest even; magnitudes from 131040 up (infinities and NaNs included) saturate to 0x7FFF.
void V3D_FloatToHalf(float value, uint16_t* out);

// In-place byte reversal of one 16- or 32-bit word, or of each of n consecutive 32-bit words.
uint16_t V3D_Swap16(void* p);
uint32_t V3D_Swap32(void* p);
float V3D_Swap32F(void* p);
void V3D_Swap2x32(void* p);
void* V3D_SwapVec3(void* p);
void V3D_Swap4x32(void* p);
void V3D_Swap5x32(void* p);
void V3D_Swap6x32(void* p);

// Red-mean weighted squared RGB distance of two colours (channels 0..255); black to white is 584970.
int V3D_ColorDistanceSq(int r1, int r2, int g1, int g2, int b1, int b2);

// seed = seed * 134775813 + 1; returns seed / 2^32 in [0, 1] (seeds near 2^32 round to 1.0).
float V3D_Random(uint32_t* seed);

// The 64 user clip planes (a, b, c, d) that the software polygon clipper reads.
constexpr int V3D_MAX_CLIP_PLANES = 64;
extern float V3D_ClipPlanes[V3D_MAX_CLIP_PLANES][4];
// Stores the plane in entry index; an index outside 0..63 is ignored.
void V3D_SetClipPlane(int index, const float* plane);

// The occlusion buffer fields these helpers use. The buffer record belongs to the visibility code,
// which passes its fields here: width, height, element count (width x height), enabled flag, the
// second flag word, the depths (1.0 = far, row after row) and its debug texture slot (null at first).
struct V3DOCCLUSIONFIELDS {
    int width;
    int height;
    int count;
    int enabled;
    int* flag2;
    const float* depths;
    V3DTEXTURE** texture;
};

// Converts the depths to B, G, R, A texels (nearer is brighter green; nothing nearer than 1.0 is white)
// into rows of pitch bytes. Reads at most width x height floats.
void V3D_OcclusionDebugPixels(const float* depths, int width, int height, int count, uint8_t* texels, int pitch);
// Draws the buffer at (0, 50) through the renderer hooks (draw_hooks.h), creating its texture on first use.
// Nothing happens without fields, depths or the enabled flag. Main thread.
void V3D_OcclusionDebugDraw(V3DOCCLUSIONFIELDS* buffer);
// 1 when the buffer or object is null or the buffer is disabled; else clears the second flag word, 0.
int V3D_OcclusionClearFlag(V3DOCCLUSIONFIELDS* buffer, const void* object);
