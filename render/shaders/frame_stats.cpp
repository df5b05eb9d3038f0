// Frame-time statistics (a ring of the last 128 frame times) and the frame-rate overlay drawn from them.
#include <climits>
#include <cmath>
#include <cstdio>

#include "platform/gfx/gfx.h"
#include "render/shaders/v3d_debug_draw.h"
#include "render/v3d_2d.h"
#include "render/v3d_device.h"
#include "render/v3d_font.h"

float g_frameMs = 0.0f;
float g_frameFps = 0.0f;

namespace {

constexpr int kAveraged = 10;
constexpr float kFpsRefresh = 0.3f;

constexpr V3DFRAMESTATS kStartStats = {{}, 0, 0.0f, 0.0f, V3D_FRAME_RING, 0};
V3DFRAMESTATS g_stats = kStartStats;

int Wrap(int index) {
    return ((index % V3D_FRAME_RING) + V3D_FRAME_RING) % V3D_FRAME_RING;
}

// (int) of the run time, held at the int range (and 0 for a run time that is not a number).
int SaturatedSeconds(float seconds) {
    if (!(seconds >= 0.0f))
        return seconds < 0.0f ? (seconds <= float(INT_MIN) ? INT_MIN : int(seconds)) : 0;
    return seconds >= float(INT_MAX) ? INT_MAX : int(seconds);
}

void Record(float seconds) {
    g_stats.ring[g_stats.write] = seconds;
    g_stats.write = Wrap(g_stats.write + 1);
}

// The graph's colour bands: white, green, yellow, red; each bar is the band x 0.65 (165 or 0) at alpha 165.
struct Band {
    int red, green, blue;
};
constexpr Band kBands[4] = {{1, 1, 1}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}};
constexpr int kBarLevel = int(0.65 * 255);

// The band of a bar height: above the first limit white, above the second green, above the third yellow, else red.
int BandOf(int height, const int (&limits)[3]) {
    for (int i = 0; i < 3; ++i)
        if (height > limits[i])
            return i;
    return 3;
}

void DrawBar(int x, int baseY, float seconds, const int (&limits)[3]) {
    int height = 0;
    if (seconds > 0.0f) {
        const float rate = std::floor(1.0f / seconds);
        height = rate >= 90.0f ? 90 : int(rate);
    }
    const Band& b = kBands[BandOf(height, limits)];
    const int h = height > 0 ? height : 1;
    V3D_FillRect(x, baseY - h, 1, h, b.red * kBarLevel, b.green * kBarLevel, b.blue * kBarLevel, kBarLevel);
}

// Text in the colour over a black copy one pixel right and down.
void ShadowedText(V3DFONT* font, int x, int y, uint32_t argb, const char* text) {
    V3D_SetTextColor(0xFF000000u);
    V3D_DrawString(font, x + 1, y + 1, 0.0f, text);
    V3D_SetTextColor(argb);
    V3D_DrawString(font, x, y, 0.0f, text);
}

}  // namespace

const V3DFRAMESTATS& V3D_GetFrameStats() {
    return g_stats;
}

void ResetFrameStats() {
    g_stats = kStartStats;
    g_frameMs = g_frameFps = 0.0f;
}

void UpdateFrameStats(float dt, float* outFps, float* outMs) {
    V3DFRAMESTATS& s = g_stats;
    if (std::isnan(dt))  // a broken clock reading would poison the run time and the refresh for good
        dt = 0.0f;
    s.total += dt;
    if (--s.countdown <= 0) {
        s.label = SaturatedSeconds(s.total);
        if (s.label >= 100)
            s.label -= 100;
        s.countdown = V3D_FRAME_RING;
    }
    if (dt > 0.0f) {
        // A long frame covers several slots: floor(6 dt) of them, never more than the ring holds (a huge or
        // infinite frame time must not loop for ever).
        const float slots = dt <= 1.0f ? 1.0f : std::floor(6.0f * dt);
        const int n = slots >= float(V3D_FRAME_RING) ? V3D_FRAME_RING : int(slots);
        for (int i = 0; i < n; ++i)
            Record(dt);
    }
    float sum = 0.0f;
    int count = 0;
    for (int i = 0; i < kAveraged; ++i) {
        const float entry = s.ring[Wrap(s.write - i)];
        if (entry != 0.0f) {
            sum += entry;
            ++count;
        }
    }
    const float average = count ? sum / float(count) : 0.0f;
    g_frameMs = average * 1000.0f;
    s.accumulator += dt;
    if (s.accumulator >= kFpsRefresh) {
        s.accumulator = 0.0f;
        if (average > 0.0f)
            g_frameFps = 1.0f / average;
    }
    if (outFps)
        *outFps = g_frameFps;
    if (outMs)
        *outMs = dt > 0.0f ? g_frameMs : 0.0f;
}

void DrawFrameRateOverlay(V3DFONT* font) {
    const int h = font ? V3D_GetFontHeight(font) : 0;
    const uint32_t textColour = V3D_GetTextColor();
    char text[64];
    snprintf(text, sizeof text, "%5.1f ms %3.0f FPS", double(g_frameMs), std::ceil(double(g_frameFps)));
    ShadowedText(font, 300, 4, 0xFF00FF00u, text);

    // Reference lines every 30 frames a second, each labelled at its right end.
    const int top = int(float(h) * 1.25f) + 150;
    struct Line {
        uint32_t argb;
        const char* label;
    };
    constexpr Line kLines[4] = {{0xFFFFFFFFu, "90+"}, {0xFF00FF00u, "60"}, {0xFFFFFF00u, "30"}, {0xFFFF0000u, " 0"}};
    for (int i = 0; i < 4; ++i) {
        const int y = top + 30 * i;
        const uint32_t c = kLines[i].argb;
        V3D_FillRect(0, y, 128, 1, int(c >> 16 & 255), int(c >> 8 & 255), int(c & 255), 255);
        ShadowedText(font, 129, y - h / 2, c, kLines[i].label);
    }
    const int base = top + 90;
    snprintf(text, sizeof text, "%d", g_stats.label);
    ShadowedText(font, g_stats.countdown, base, 0xFFFFFF00u, text);
    V3D_SetTextColor(textColour);

    // The lines and text above are drawn in the caller's states, the bars in their own.
    V3D_FlushBatchIfAny();
    const int32_t blend = V3D_GetBlendMode();
    const uint32_t alphaTest = V3D_GetAlphaTest();
    V3D_SetAlphaTest(0);
    V3D_SetBlendFunc(gfx::BLEND_ONE, gfx::BLEND_INVSRCALPHA);
    constexpr int kLimits[3] = {75, 45, 15};
    for (int i = 0; i < V3D_FRAME_RING - 1; ++i)
        DrawBar(128 - i, base, g_stats.ring[Wrap(g_stats.write - (i + 1))], kLimits);
    // The oldest entry, at the graph's left end, with its own bands.
    constexpr int kOldestLimits[3] = {60, 45, 15};
    DrawBar(3, base, g_stats.ring[Wrap(g_stats.write - V3D_FRAME_RING)], kOldestLimits);
    V3D_FlushBatchIfAny();
    V3D_SetBlendMode(blend);
    V3D_SetAlphaTest(alphaTest);
}
