// ViewCtrl: a scrolling control. A content View inside a frame Picture, with a vertical and a horizontal ScrollBar
// created lazily when the content first overflows (plain placeholder glyphs until then) and then only shown or
// hidden. The bars hold a range relative to the current scroll position and value 0; the control scrolls the View
// by the change a bar reports.
#pragma once

#include <cstdint>

#include "gui/glyph.h"

enum : uint32_t {
    VCF_HBAR_REAL = 0x1,
    VCF_VBAR_REAL = 0x2,
    VCF_KEEP_VERTICAL = 0x4,
    VCF_KEEP_HORIZONTAL = 0x8,
};

struct ViewCtrlData {
    Glyph* vScrollBar;  // a placeholder Glyph, or the vertical ScrollBar once created
    Glyph* hScrollBar;
    Glyph* view;   // the content View
    Glyph* frame;  // a Picture holding the View; its size is the visible area
    int32_t border;
    uint32_t flags;
    float hStep;
    float vStep;
};

struct ViewCtrl {
    static int32_t GetClassId();
    static int32_t OwnDataSize();
    static int32_t Init(Glyph* ctrl, Glyph* source);
    static int32_t HandleMessage(Glyph* ctrl, GlyphMessage* message);
    static ViewCtrlData* Data(const Glyph* ctrl);  // null for a glyph that is not a ViewCtrl

    // Only a View (or derived) is taken: the old View is freed and the control laid out again.
    static void SetView(Glyph* ctrl, Glyph* view);
    static Glyph* GetView(const Glyph* ctrl);
    // Takes the View out of the frame without freeing it; the caller owns it.
    static Glyph* DetachView(Glyph* ctrl);
    static Glyph* GetVScrollBar(const Glyph* ctrl);
    static Glyph* GetHScrollBar(const Glyph* ctrl);
    static Glyph* GetFrame(const Glyph* ctrl);
    // Create the bar when the content overflows (or when forced) and the placeholder is enabled; the bar glyph.
    static Glyph* UpdateScrollBar(Glyph* ctrl, int32_t force);
    static Glyph* UpdateHScrollBar(Glyph* ctrl, int32_t force);
    static void LayoutScrollBars(Glyph* ctrl);
    static void Layout(Glyph* ctrl);
    static void ScrollToTop(Glyph* ctrl);
    static void ScrollToBottom(Glyph* ctrl);
    static void ScrollToLeft(Glyph* ctrl);
    static void ScrollToRight(Glyph* ctrl);
    static void CenterHorizontally(Glyph* ctrl);
    static void CenterVertically(Glyph* ctrl);
    static void ScrollBy(Glyph* ctrl, int32_t dx, int32_t dy);
    // Brings a child of the content View into view: with down so that its bottom meets the View's bottom (when it
    // reaches it), with up so that its top meets the top (when above it). 1 when the control scrolled.
    static int32_t BringIntoView(Glyph* ctrl, Glyph* child, int32_t down, int32_t up);
    static void ScrollTo(Glyph* ctrl, int32_t x, int32_t y);
    // Cuts the deltas so that the content never scrolls past its ends.
    static void ClampScrollDelta(Glyph* ctrl, int32_t* dx, int32_t* dy);
    static void SetScrollStep(Glyph* ctrl, int32_t n);
    // axis 1: horizontal, 0: vertical.
    static void SetScrollStepFor(Glyph* ctrl, int32_t axis, float step);
    static float GetScrollStepFor(const Glyph* ctrl, int32_t axis);
    static void RemoveBorder(Glyph* ctrl);
    static int32_t GetBorder(const Glyph* ctrl);  // -1 for a glyph that is not a ViewCtrl
    static void SetKeepVertical(Glyph* ctrl, int32_t on);
    static int32_t GetKeepVertical(const Glyph* ctrl);
    static void ClearKeepHorizontal(Glyph* ctrl);
    static int32_t GetKeepHorizontal(const Glyph* ctrl);
};
