// Spinner: the numeric entry. A single-line field ("SpinnerSLEdit") with an up and a down arrow ("SpinnerTopButton",
// "SpinnerBottomButton") at its right. The value is a float shown as an integer, a decimal number or a time of day
// (hhmm, optionally 12-hour), with an optional range, step, percent and plus sign. It changes by clicking or holding
// an arrow, by dragging vertically with the button held (asking for pointer warps at the screen edges with message
// 85), or by typed text committed with Enter or by leaving the field. Every operation takes the Spinner first and does
// nothing (0 or null) for a null or foreign glyph. Main thread only.
#pragma once

#include <cstdint>

#include "gui/glyph.h"

enum : uint32_t {
    SPF_MINIMUM = 0x1,
    SPF_MAXIMUM = 0x2,
    SPF_READS_TEXT = 0x4,  // Spinner::GetValue reads the field's text first
    SPF_TWELVE_HOUR = 0x8,
    SPF_PERCENT = 0x10,
    SPF_SIGNED = 0x20,  // a plus sign before positive numbers
    SPF_REVERSED = 0x40,
};

struct SpinnerData {
    Glyph* upButton;
    Glyph* downButton;
    Glyph* field;
    int32_t pressed;
    int32_t decimalMode;
    int32_t timeMode;  // the value is hours x 100 + minutes
    float minimum, maximum;
    float value;
    float pressValue;  // the value at the last press or step
    uint32_t spinFlags;
    float step;  // per arrow step and per pixel of drag
    int32_t dragReference;
    int32_t arrowsLit;
    int32_t warping;
    int32_t warpOffset;
    int32_t lastY;
    int32_t decimals;
};

struct Spinner {
    // ---- Class --------------------------------------------------------------------------------------------------
    static int32_t GetClassId();
    static int32_t OwnDataSize();
    static int32_t Init(Glyph* spinner, Glyph* source);
    static int32_t HandleMessage(Glyph* spinner, GlyphMessage* message);
    static SpinnerData* Data(const Glyph* spinner);  // null for a glyph that is not a Spinner

    // ---- Value --------------------------------------------------------------------------------------------------
    // Clamps to the range, stores and shows the value; sends nothing. An equal value changes nothing.
    static void SetValue(Glyph* spinner, float value);
    static float GetValue(Glyph* spinner);
    // A bound that crosses the other bound field is refused.
    static void SetMinimum(Glyph* spinner, float value);
    static void SetMaximum(Glyph* spinner, float value);
    static void SetRange(Glyph* spinner, float minimum, float maximum);
    static void GetRange(Glyph* spinner, float* minimum, float* maximum);
    static void ClearMinimum(Glyph* spinner);
    static void ClearMaximum(Glyph* spinner);
    static void SetStep(Glyph* spinner, float step);
    static float GetStep(Glyph* spinner);
    // Time-mode carry over the hour and alignment to the step (rounding up going up, down going down).
    static void AdjustTime(int32_t up, Glyph* spinner);

    // ---- Modes and flags ----------------------------------------------------------------------------------------
    static void SetIntegerMode(Glyph* spinner);
    static void ClearDecimals(Glyph* spinner);
    static int32_t GetDecimals(Glyph* spinner);
    // Range [0, 2360 - step], integer display, a read-only field. Set the step first.
    static void SetTimeMode(Glyph* spinner);
    static void SetPercent(Glyph* spinner);
    static void SetTwelveHour(Glyph* spinner, int32_t on);
    static void SetSigned(Glyph* spinner);
    static void SetReversed(Glyph* spinner, int32_t on);
    static void SetReadsText(Glyph* spinner, int32_t on);
    static uint32_t GetFlags(Glyph* spinner);
    static Glyph* GetField(Glyph* spinner);
    static Glyph* GetUpButton(Glyph* spinner);
    static Glyph* GetDownButton(Glyph* spinner);
    static int32_t IsPressed(Glyph* spinner);
};

// The field: commits its text when its Edit loses the focus.
struct SpinnerSLEdit {
    static int32_t GetClassId();
    static int32_t HandleMessage(Glyph* field, GlyphMessage* message);
};

// The arrows: a press moves the focus to the field's Edit and goes on to the spinner; double clicks are dropped.
struct SpinnerTopButton {
    static int32_t GetClassId();
    static int32_t HandleMessage(Glyph* arrow, GlyphMessage* message);
};
struct SpinnerBottomButton {
    static int32_t GetClassId();
    static int32_t HandleMessage(Glyph* arrow, GlyphMessage* message);
};
