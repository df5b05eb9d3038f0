// The colour grading and fog state the final composite uploads: an accumulated colour matrix (hue, saturation,
// brightness, contrast), sepia, and the fog's density, far distance and colour. Main thread only.
#pragma once

#include <cstdint>

struct V3DCAMERA;

// The state as one block in pixel-constant order: c2-c4 the matrix rows 0-2 (row 3 kept for the products), c1 the
// sepia amount in w, c5-c7 the sepia rows, c8 (1 / far, density, density / far, far), c9 the fog colour.
struct V3DCOLOURSTATE {
    float colourMatrix[16];  // row-major; output component i = dot(row i, (r, g, b, 1))
    float sepiaParams[4];    // (1, 0, 0, amount)
    float sepiaMatrix[12];   // three rows of four
    float fogParams[4];
    float fogColour[4];
};
// Starts neutral, as a reset leaves it.
extern V3DCOLOURSTATE g_colourState;

void PostFX_ResetColourAdjust();
// Each premultiplies its matrix (the one applied first acts first on the colour); a value that truncates to the
// neutral one (hue 0, the others 100) changes nothing.
void PostFX_AdjustHue(float tenthsOfDegree);
void PostFX_AdjustSaturation(float percent);
void PostFX_AdjustBrightness(float percent);
void PostFX_AdjustContrast(float percent);
void PostFX_SetSepia(float percent);
// Nine colour bytes (a, b, c), (d, e, f), (g, h, i): the sepia rows become (a, d, g) / 255, (b, e, h) / 255,
// (c, f, i) / 255. Returns the block (null for null).
V3DCOLOURSTATE* PostFX_SetSepiaColours(V3DCOLOURSTATE* block, const int colours[9]);
// Reset, then brightness, contrast, saturation and hue, then the sepia amount.
void PostFX_SetColourAdjust(float hue, float saturation, float brightness, float contrast, float sepia);
// The fog from the camera's far distance (all 0 without a camera) and a colour (grey without one).
void PostFX_SetFog(const V3DCAMERA* camera, const float* colour, float density);
