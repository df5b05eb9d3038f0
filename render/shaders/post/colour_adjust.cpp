// Colour grading matrices and the fog state of the final composite.
#include "render/shaders/post/colour_adjust.h"

#include <cmath>
#include <cstring>

#include "render/v3d_camera.h"

namespace {

// No grading: the identity matrix, no sepia (its rows ready), no fog in grey. The state starts so, or the final
// composite would multiply the first world frames by a zero matrix until something resets it.
constexpr V3DCOLOURSTATE kNeutral = {
    {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1},
    {1, 0, 0, 0},
    {0.393f, 0.769f, 0.189f, 0, 0.349f, 0.686f, 0.168f, 0, 0.272f, 0.534f, 0.131f, 0},
    {0, 0, 0, 0},
    {0.5f, 0.5f, 0.5f, 1.0f},
};

// colourMatrix = a x colourMatrix.
void Premultiply(const float a[16]) {
    float out[16];
    const float* m = g_colourState.colourMatrix;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            out[4 * i + j] =
                a[4 * i] * m[j] + a[4 * i + 1] * m[4 + j] + a[4 * i + 2] * m[8 + j] + a[4 * i + 3] * m[12 + j];
    std::memcpy(g_colourState.colourMatrix, out, sizeof out);
}

// The neutral value tested on the truncated argument.
bool Neutral(float value, int neutral) {
    return !(std::fabs(value) < 2147483520.0f) ? false : int(value) == neutral;
}

}  // namespace

V3DCOLOURSTATE g_colourState = kNeutral;

void PostFX_ResetColourAdjust() {
    g_colourState = kNeutral;
}

void PostFX_AdjustHue(float value) {
    if (Neutral(value, 0))
        return;
    const float t = value * 3.14159265f / 1800.0f;
    const float c = std::cos(t), s = std::sin(t);
    const float d = (1.0f - c) * 0.33333331f, e = c + d;
    const float g = d + s * 0.57735026f, f = d - s * 0.57735026f;
    const float m[16] = {e, g, f, 0, f, e, g, 0, g, f, e, 0, 0, 0, 0, 1};
    Premultiply(m);
}

void PostFX_AdjustSaturation(float value) {
    if (Neutral(value, 100))
        return;
    const float b = value / 100.0f, c = 1.0f - b;
    const float r = 0.3086f * c, g = 0.6094f * c, bl = 0.0820f * c;
    const float m[16] = {b + r, g, bl, 0, r, b + g, bl, 0, r, g, b + bl, 0, 0, 0, 0, 1};
    Premultiply(m);
}

void PostFX_AdjustBrightness(float value) {
    if (Neutral(value, 100))
        return;
    const float k = value / 100.0f;
    const float m[16] = {k, 0, 0, 0, 0, k, 0, 0, 0, 0, k, 0, 0, 0, 0, 1};
    Premultiply(m);
}

void PostFX_AdjustContrast(float value) {
    if (Neutral(value, 100))
        return;
    // T(+0.5) x diag(k) x T(-0.5): every channel becomes k x (channel - 0.5) + 0.5.
    const float k = value / 100.0f, t = 0.5f - 0.5f * k;
    const float m[16] = {k, 0, 0, t, 0, k, 0, t, 0, 0, k, t, 0, 0, 0, 1};
    Premultiply(m);
}

void PostFX_SetSepia(float value) {
    g_colourState.sepiaParams[3] = value / 100.0f;
}

V3DCOLOURSTATE* PostFX_SetSepiaColours(V3DCOLOURSTATE* block, const int colours[9]) {
    if (!block || !colours)
        return block;
    for (int row = 0; row < 3; ++row)
        for (int k = 0; k < 3; ++k)
            block->sepiaMatrix[4 * row + k] = float(colours[3 * k + row]) / 255.0f;
    return block;
}

void PostFX_SetColourAdjust(float hue, float saturation, float brightness, float contrast, float sepia) {
    PostFX_ResetColourAdjust();
    PostFX_AdjustBrightness(brightness);
    PostFX_AdjustContrast(contrast);
    PostFX_AdjustSaturation(saturation);
    PostFX_AdjustHue(hue);
    PostFX_SetSepia(sepia);
}

void PostFX_SetFog(const V3DCAMERA* camera, const float* colour, float density) {
    float* p = g_colourState.fogParams;
    if (camera && camera->farDist != 0.0f) {
        const float far = camera->farDist;
        p[0] = 1.0f / far, p[1] = density, p[2] = density / far, p[3] = far;
    } else {
        p[0] = p[1] = p[2] = p[3] = 0.0f;
    }
    float* c = g_colourState.fogColour;
    if (colour) {
        c[0] = colour[0], c[1] = colour[1], c[2] = colour[2];
    } else {
        c[0] = c[1] = c[2] = 0.5f, c[3] = 1.0f;
    }
}
