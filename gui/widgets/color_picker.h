// ColorPicker: a dialog that edits one colour in hue, saturation and value and in red, green and blue at once: a
// saturation-value field with a draggable marker, six gradient sliders, six number edits and OK, Cancel, Apply and
// Reset buttons whose clicks go to the owner. The colour operations act on the one picker held in a process-wide
// slot that the creating code fills. Main thread only.
#pragma once

#include <cstdint>

#include "gui/glyph.h"

struct ColorPickerData {
    float hue;         // degrees, 0 to below 360
    float saturation;  // 0..1
    float value;       // 0..1
    int32_t red, green, blue;
    Glyph* sliders[6];  // hue, saturation, value, red, green, blue
    Glyph* edits[6];
    Glyph* field;
    Glyph* marker;
    Glyph* buttons[4];  // OK, Cancel, Apply, Reset (control ids 0..3)
};

struct ColorPicker {
    static int32_t GetClassId();
    static int32_t OwnDataSize();
    // Builds the controls; 0 when a glyph cannot be created (the ones made so far stay in the tree).
    static int32_t Init(Glyph* picker, Glyph* source);
    static int32_t HandleMessage(Glyph* picker, GlyphMessage* message);
    static ColorPickerData* Data(const Glyph* picker);  // null for a glyph that is not a ColorPicker

    // The process-wide picker the colour operations act on (written by the code that creates it).
    static void SetCurrent(Glyph* picker);
    static Glyph* GetCurrent();
    // Each clamped to 0..255, then HSV from RGB and a refresh.
    static void SetColor(int32_t red, int32_t green, int32_t blue);
    // Nothing written without a picker or with a null pointer.
    static void GetColor(int32_t* red, int32_t* green, int32_t* blue);
    static void SetDarkBackground();
    static void SetLightText();
    static void SkinButtons();
    static void SetButtonFont(int32_t font);
    static void ClearTitle();
    // Pushes the six numbers into the sliders and edits and places the marker.
    static void Refresh(Glyph* picker);

    static void RgbToHsv(int32_t red, int32_t green, int32_t blue, float* hue, float* saturation, float* value);
    static void HsvToRgb(float hue, float saturation, float value, int32_t* red, int32_t* green, int32_t* blue);
};
