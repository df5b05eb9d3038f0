// Wnd: the movable, resizable top-level window. Its nine frame pieces are DragRegions: the top ones move it, the
// others (and the strip along the top) resize it within its size limits and bounding box. A title in the top edge,
// a dock bar above the client, close and minimise buttons, minimising to the Desktop's shelf. DragRegion: a Picture
// that captures the pointer on a left press so that the Desktop drags it and its window receives the drag.
#pragma once

#include <cstdint>

#include "gui/glyph.h"

enum : uint32_t {
    WF_DOCK = 0x1,
    WF_RESIZABLE = 0x2,
    WF_BRING_TO_FRONT = 0x4,
    WF_CLOSE_SHOWN = 0x8,
    WF_MINIMIZE_SHOWN = 0x10,
    WF_MINIMIZED = 0x40,
    WF_FREE_ON_CLOSE = 0x80,
    WF_BOUNDED = 0x100,
    WF_KEEP_ON_SCREEN = 0x200,
};

// System cursor ids the window asks for (message 10).
enum : int32_t {
    kCursorArrow = 32512,
    kCursorSizeNWSE = 32642,
    kCursorSizeNESW = 32643,
    kCursorSizeWE = 32644,
    kCursorSizeNS = 32645,
};

struct WndData {
    Glyph* title;  // a Label inside the top edge piece
    Glyph* dock;
    Glyph* closeButton;
    Glyph* minButton;
    int32_t savedX, savedY, savedWidth, savedHeight;
    int32_t buttonMargin;
    uint32_t wndFlags;
    int32_t boundLeft, boundTop, boundRight, boundBottom;  // -1: no limit on that side
    int32_t minWidth, minHeight;                           // -1 until set or derived
    int32_t maxWidth, maxHeight;
};

struct Wnd {
    static int32_t GetClassId();
    static int32_t OwnDataSize();
    static int32_t Init(Glyph* wnd, Glyph* source);
    static int32_t HandleMessage(Glyph* wnd, GlyphMessage* message);
    static WndData* Data(const Glyph* wnd);  // null for a glyph that is not a Wnd

    static Glyph* GetTitle(const Glyph* wnd);
    static Glyph* GetDock(const Glyph* wnd);
    static Glyph* GetCloseButton(const Glyph* wnd);
    static Glyph* GetMinimizeButton(const Glyph* wnd);
    static uint32_t GetFlags(const Glyph* wnd);

    static void SetBounded(Glyph* wnd, int32_t on);
    static int32_t IsBounded(const Glyph* wnd);
    static void SetBoundLeft(Glyph* wnd, int32_t value);
    static void SetBoundTop(Glyph* wnd, int32_t value);
    static void SetBoundRight(Glyph* wnd, int32_t value);
    static void SetBoundBottom(Glyph* wnd, int32_t value);
    static void SetBounds(Glyph* wnd, int32_t left, int32_t top, int32_t right, int32_t bottom);
    static int32_t GetBoundLeft(const Glyph* wnd);
    static int32_t GetBoundTop(const Glyph* wnd);
    static int32_t GetBoundRight(const Glyph* wnd);
    static int32_t GetBoundBottom(const Glyph* wnd);
    static void GetBounds(const Glyph* wnd, int32_t* left, int32_t* top, int32_t* right, int32_t* bottom);
    static void SetMinSize(Glyph* wnd, int32_t width, int32_t height);
    static void GetMinSize(const Glyph* wnd, int32_t* width, int32_t* height);
    static void SetMaxSize(Glyph* wnd, int32_t width, int32_t height);
    static void GetMaxSize(const Glyph* wnd, int32_t* width, int32_t* height);

    static void SetResizable(Glyph* wnd, int32_t on);
    static int32_t IsResizable(const Glyph* wnd);
    static void SetKeepOnScreen(Glyph* wnd);
    static int32_t IsKeepOnScreen(const Glyph* wnd);
    static void SetFreeOnClose(Glyph* wnd);
    static int32_t IsFreeOnClose(const Glyph* wnd);
    static void ClearBringToFront(Glyph* wnd);
    static int32_t IsMinimized(const Glyph* wnd);
    static int32_t HasDock(const Glyph* wnd);
    static int32_t IsCloseButtonShown(const Glyph* wnd);
    static int32_t IsMinimizeButtonShown(const Glyph* wnd);
    static void HideDock(Glyph* wnd);
    static void ShowCloseButton(Glyph* wnd);
    static void ShowMinimizeButton(Glyph* wnd);

    static void Minimize(Glyph* wnd);
    static void Restore(Glyph* wnd);
    static void ApplyBounds(Glyph* wnd);
    static void UpdateMinSize(Glyph* wnd);

    // Whether new windows get the close and minimise buttons (on at start).
    static void SetCreateTitleButtons(int32_t on);
    static int32_t GetCreateTitleButtons();
};

struct DragRegion {
    static int32_t GetClassId();
    static int32_t HandleMessage(Glyph* region, GlyphMessage* message);
};
