// Frame: a nine-piece skinned border (four corners, four edges and a top strip, each a Picture child) laid out
// around the glyph's rectangle. Window: a Frame with a client View filling the inside of the border, the base of
// every control and window of the toolkit.
#pragma once

#include <cstdint>

#include "gui/glyph.h"

struct V3DMATLIB;

// Piece indices of FrameData::pieces.
enum : int32_t {
    FP_TOP_LEFT = 0,
    FP_TOP_RIGHT = 1,
    FP_BOTTOM_LEFT = 2,
    FP_BOTTOM_RIGHT = 3,
    FP_TOP = 4,
    FP_BOTTOM = 5,
    FP_LEFT = 6,
    FP_RIGHT = 7,
    FP_STRIP = 8,
    FP_COUNT = 9,
};

// cornerFlags: the border size on that side counts the corners, and the side's pieces line up on their inner edge.
enum : uint32_t {
    FCF_TOP = 0x1,
    FCF_BOTTOM = 0x2,
    FCF_LEFT = 0x4,
    FCF_RIGHT = 0x8,
};

struct FrameData {
    Glyph* pieces[FP_COUNT];
    uint32_t cornerFlags;
};

struct Frame {
    static int32_t GetClassId();
    static int32_t OwnDataSize();
    static int32_t Init(Glyph* frame, Glyph* source);
    static int32_t HandleMessage(Glyph* frame, GlyphMessage* message);
    static FrameData* Data(const Glyph* frame);  // null for a glyph that is not a Frame

    static Glyph* GetPiece(const Glyph* frame, int32_t index);
    static void ShowPieces(Glyph* frame, int32_t show);
    // Pieces 0..7 take the bitmaps "<base>topleft" .. "<base>right" of the library (absent ones remove the
    // picture); a null library or name removes all nine pictures. The pieces are then laid out again.
    static void SetSkin(Glyph* frame, V3DMATLIB* library, const char* baseName);
    static int32_t GetTopHeight(Glyph* frame);
    static int32_t GetBottomHeight(Glyph* frame);
    static int32_t GetLeftWidth(Glyph* frame);
    static int32_t GetRightWidth(Glyph* frame);
    // The frame's size for a client of width x height (nothing when either is negative).
    static void SetClientSize(Glyph* frame, int32_t width, int32_t height);
    static void GetClientSize(Glyph* frame, int32_t* width, int32_t* height);
    static void GetClientRect(Glyph* frame, int32_t* x, int32_t* y, int32_t* width, int32_t* height);
    static void SetCornerFlags(Glyph* frame, uint32_t flags);
    static uint32_t GetCornerFlags(const Glyph* frame);
    static void SetBorderAlpha(Glyph* frame, int32_t alpha);
    // Replaces piece `index` by a DragRegion of the same place and size, which takes over the old piece's children.
    static void MakeDragPiece(Glyph* frame, int32_t index);
};

// In a copy of a glyph tree: the child of `copyParent` at the index `original` has under `sourceParent` (a deep copy
// keeps the child order), or null when `original` is not a child of `sourceParent`.
Glyph* CopiedChild(Glyph* copyParent, const Glyph* sourceParent, const Glyph* original);

struct WindowData {
    Glyph* client;
};

struct Window {
    static int32_t GetClassId();
    static int32_t OwnDataSize();
    static int32_t Init(Glyph* window, Glyph* source);
    static int32_t HandleMessage(Glyph* window, GlyphMessage* message);
    static WindowData* Data(const Glyph* window);  // null for a glyph that is not a Window

    static Glyph* GetClient(const Glyph* window);
    // Replaces the client by a new glyph of classId (View or derived), which takes over the old client's place,
    // size and children.
    static void SetClientClass(int32_t classId, Glyph* window);
    static void InstallHitTest(Glyph* window);
    // Inside the client: hit; on a piece: that piece's own hit test (transparent pixels let clicks through).
    static int32_t HitTest(Glyph* window, int32_t x, int32_t y);
};
