// Progress: the bar gauge, a Control that fills its client in proportion to a value. Changes can be animated one unit
// per painted frame with the lost or gained part in a colour of its own, a position marked by a thin line and a
// percentage by two small triangles; the simple mode draws a flat fill. Every operation does nothing (0) for a glyph
// that is not a Progress. Main thread only.
#pragma once

#include <cstdint>

#include "gui/glyph.h"

struct ProgressColor {
    int32_t r, g, b, a;
};

struct ProgressData {
    int32_t minimum;
    int32_t maximum;
    int32_t value;
    int32_t secondValue;
    int32_t marker;  // -1 for none
    ProgressColor decreaseColor;
    ProgressColor increaseColor;
    ProgressColor fillColor;
    ProgressColor backgroundColor;
    ProgressColor frameColor;
    int32_t valueLag;   // part of the last value change not yet shown
    int32_t secondLag;  // the same for secondValue
    float tickPercent;  // 0: no ticks
    int32_t animate;
    int32_t simple;
    int32_t preview;  // a pending value shown beyond (or before) the value; -1 for none
};

struct Progress {
    static int32_t GetClassId();
    static int32_t OwnDataSize();
    static int32_t Init(Glyph* progress, Glyph* source);
    static int32_t HandleMessage(Glyph* progress, GlyphMessage* message);
    static ProgressData* Data(const Glyph* progress);  // null for a glyph that is not a Progress

    static void SetMinimum(Glyph* progress, int32_t value);
    static int32_t GetMinimum(Glyph* progress);
    static void SetMaximum(Glyph* progress, int32_t value);
    static int32_t GetMaximum(Glyph* progress);
    // Below 0 becomes 0; an animated bar shows the change one unit per frame (the lag replaces any lag left).
    static void SetValue(Glyph* progress, int32_t value);
    static void SetValueImmediate(Glyph* progress, int32_t value);
    static int32_t GetValue(Glyph* progress);
    static void Step(Glyph* progress);
    static void SetSecondValue(Glyph* progress, int32_t value);
    static int32_t GetSecondValue(Glyph* progress);
    static void SetMarker(Glyph* progress, int32_t marker);
    static int32_t GetMarker(Glyph* progress);
    // The preview mark: where the value would stand after a pending change (-1 none); kept until set again.
    static void SetPreview(Glyph* progress, int32_t value);
    static int32_t GetPreview(Glyph* progress);
    static void SetFillColor(Glyph* progress, int32_t r, int32_t g, int32_t b, int32_t a);
    static void GetFillColor(Glyph* progress, int32_t* r, int32_t* g, int32_t* b, int32_t* a);
    // The frame colour's blue is always 0.
    static void SetFrameColor(Glyph* progress, int32_t r, int32_t g, int32_t a);
    static void GetFrameColor(Glyph* progress, int32_t* r, int32_t* g, int32_t* b, int32_t* a);
    static void SetBackgroundAlpha(Glyph* progress, int32_t a);
    static void GetBackgroundColor(Glyph* progress, int32_t* r, int32_t* g, int32_t* b, int32_t* a);
    // Decrease red, increase green.
    static void ResetColors(Glyph* progress);
    static void GetChangeColors(Glyph* progress, ProgressColor* increase, ProgressColor* decrease);
    static void SetTickPercent(Glyph* progress, float percent);
    static float GetTickPercent(Glyph* progress);
    static void StopAnimation(Glyph* progress);
    static void SetSimple(Glyph* progress, int32_t on);
    static int32_t IsSimple(Glyph* progress);
};
