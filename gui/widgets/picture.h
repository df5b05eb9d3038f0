// Picture: the toolkit's image widget. One material-library bitmap stretched, centred or tiled, tinted and faded,
// or a colour fill without one; optionally one overlay (pie, sweep by value or crop), a reveal by alpha threshold
// and click-through transparent pixels.
#pragma once

#include <cstdint>

#include "gui/glyph.h"

struct V3DBITMAP;

enum : uint32_t {
    PF_AUTO_SIZE = 0x1,
    PF_CENTERED = 0x2,
    PF_TILED = 0x4,
};

enum : int32_t {
    PO_NONE = 0,
    PO_PIE = 1,
    PO_SWEEP = 2,
    PO_CROP = 3,
};

struct PictureOverlay {
    float* points;  // room for 10 points (x, y in 0..1 of the box); kinds 1 and 2
    int32_t pointCount;
    int32_t cropWidth, cropHeight;  // kind 3, texels
    double start, end;              // kind 2
    uint8_t remaining;              // kind 2
};

struct PictureData {
    uint32_t flags;
    V3DBITMAP* picture;
    uint32_t color;
    uint32_t highlightColor;
    uint32_t overlayColor;
    uint32_t tint;
    int32_t alpha;
    int32_t overlayKind;
    PictureOverlay* overlay;
    int32_t revealPercent;
    int32_t reveal;
};

struct Picture {
    static int32_t GetClassId();
    static int32_t OwnDataSize();
    static int32_t Init(Glyph* glyph, Glyph* source);
    static void Destroy(Glyph* glyph);
    static int32_t HandleMessage(Glyph* glyph, GlyphMessage* message);
    static PictureData* Data(const Glyph* glyph);  // null for a glyph that is not a Picture

    static void SetPicture(Glyph* p, V3DBITMAP* bitmap);
    static V3DBITMAP* GetPicture(const Glyph* p);
    static void FitToPicture(Glyph* p);
    static void SetAutoSize(Glyph* p, int32_t on);
    static int32_t IsAutoSize(const Glyph* p);
    static void SetCentered(Glyph* p, int32_t on);
    static int32_t IsCentered(const Glyph* p);
    static void SetTiled(Glyph* p, int32_t on);
    static int32_t IsTiled(const Glyph* p);
    static void SetColor(Glyph* p, int32_t r, int32_t g, int32_t b, int32_t a);
    static void GetColor(const Glyph* p, int32_t* r, int32_t* g, int32_t* b, int32_t* a);
    static void SetHighlightColor(Glyph* p, int32_t r, int32_t g, int32_t b, int32_t a);
    static void GetHighlightColor(const Glyph* p, int32_t* r, int32_t* g, int32_t* b, int32_t* a);
    static void SetOverlayColor(Glyph* p, int32_t r, int32_t g, int32_t b, int32_t a);
    static void GetOverlayColor(const Glyph* p, int32_t* r, int32_t* g, int32_t* b, int32_t* a);
    static void SetTint(Glyph* p, int32_t r, int32_t g, int32_t b);
    static void GetTint(const Glyph* p, int32_t* r, int32_t* g, int32_t* b);
    static void SetAlpha(Glyph* p, int32_t a);
    static int32_t GetAlpha(const Glyph* p);
    static void SetReveal(Glyph* p, int32_t percent);
    static void EnableReveal(Glyph* p);
    static int32_t GetRevealPercent(const Glyph* p);
    static int32_t IsRevealEnabled(const Glyph* p);

    static int32_t SetPie(Glyph* p, int32_t angle);
    static int32_t SetPieAngles(Glyph* p, int32_t from, int32_t to);
    static int32_t SetSweep(Glyph* p, double start, double end);
    static int32_t SetSweepRemaining(Glyph* p, double start, double end);
    static int32_t UpdateSweep(Glyph* p, double value);
    static int32_t SetCrop(Glyph* p, int32_t width, int32_t height);
    // The worker: kind 1 (from, to), kind 2 (start, value, end, box width, box height, remaining), kind 3 (width,
    // height). 1 on success; a failure removes the overlay.
    static int32_t SetOverlay(Glyph* p, int32_t kind, const double* args, int32_t argCount);
    static int32_t GetOverlayKind(const Glyph* p);
    static const PictureOverlay* GetOverlay(const Glyph* p);
    static void ClearOverlay(Glyph* p);
    static void FreeOverlay(Glyph* p);
    // Reads the bitmap's texel under a screen point; 1 on success. A point that maps outside the bitmap's
    // rectangle is a failed read.
    static int32_t GetPixel(Glyph* p, int32_t screenX, int32_t screenY, int32_t* r, int32_t* g, int32_t* b, int32_t* a);
    static int32_t HitTestOpaque(Glyph* glyph, int32_t screenX, int32_t screenY);
    static void SetOpaqueHitTest(Glyph* p);
    // The perimeter point list of a pie from angle a to b (0..359) for a box; writes up to 10 points (x, y
    // fractions) and returns their number.
    static int32_t PiePoints(int32_t a, int32_t b, int32_t boxWidth, int32_t boxHeight, float* points);
};
