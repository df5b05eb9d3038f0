// ScrollBar: an integer value between a minimum and a maximum shown by a thumb (a ScrollButton) between two arrow
// Buttons; every change by the user (thumb drag, arrow, track click, wheel) ends in one message 43 (or 44 for a
// track click on a bar that pages by a view) carrying the change in its fourth argument. ScrollButton: the thumb,
// a Button that always looks released.
#pragma once

#include <cstdint>

#include "gui/glyph.h"

enum : uint32_t {
    SBF_THIN = 0x1,
    SBF_ARROWS_APART = 0x2,
    SBF_PAGE_BY_VIEW = 0x4,
    SBF_LOGARITHMIC = 0x8,
};

// The argument of messages 43 and 44 that carries the change (new value - old value): the fourth argument.
inline constexpr int kScrollChangeArg = 3;

struct ScrollBarData {
    Glyph* thumb;
    Glyph* backButton;     // up or left arrow
    Glyph* forwardButton;  // down or right arrow
    int32_t orientation;   // 0 vertical, 1 horizontal
    int32_t minimum, maximum;
    int32_t value;  // the base-2 logarithm on a logarithmic bar
    float step;
    float scale;  // steps per pixel of thumb travel
    int32_t grabX, grabY;
    uint32_t flags;
    int32_t savedArrowWidth, savedArrowHeight;
};

struct ScrollBar {
    static int32_t GetClassId();
    static int32_t OwnDataSize();
    static int32_t Init(Glyph* bar, Glyph* source);
    static int32_t HandleMessage(Glyph* bar, GlyphMessage* message);
    static ScrollBarData* Data(const Glyph* bar);  // null for a glyph that is not a ScrollBar

    // Ignored when maximum < minimum; sends message 45 (which sizes the thumb and applies the value) unless the bar
    // already has this range: its creation and a change of its size, step, orientation or arrows send the message
    // by themselves.
    static void SetRange(Glyph* bar, int32_t maximum, int32_t minimum);
    static void GetRange(const Glyph* bar, int32_t* maximum, int32_t* minimum);
    // Places the thumb and stores the value (not announced); returns the stored value.
    static int32_t SetValue(Glyph* bar, int32_t value);
    static int32_t GetValue(const Glyph* bar);  // 2 to the stored power on a logarithmic bar
    static void SetStep(Glyph* bar, float step);
    static float GetStep(const Glyph* bar);  // -1 for a glyph that is not a ScrollBar
    static void SetScale(Glyph* bar, float scale);
    static float GetScale(const Glyph* bar);
    static void SetOrientation(Glyph* bar, int32_t orientation);
    static int32_t GetOrientation(const Glyph* bar);
    static void SetArrowsApart(Glyph* bar, int32_t on);
    static int32_t GetArrowsApart(const Glyph* bar);
    static void SetLogarithmic(Glyph* bar);
    static int32_t IsLogarithmic(const Glyph* bar);
    static void SetPageByView(Glyph* bar);
    static int32_t IsPageByView(const Glyph* bar);
    static void HideArrowButtons(Glyph* bar);
    static int32_t IsThin(const Glyph* bar);
    static void SetThumb(Glyph* bar, Glyph* thumb);
    static Glyph* GetThumb(const Glyph* bar);
    // The length of the track the thumb travels (0 for a glyph that is not a ScrollBar).
    static int32_t GetTrackLength(const Glyph* bar);
};

struct ScrollButton {
    static int32_t GetClassId();
    static int32_t HandleMessage(Glyph* thumb, GlyphMessage* message);
};
