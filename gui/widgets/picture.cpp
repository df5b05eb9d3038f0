// Picture: bitmap or colour drawing with the tiling modes, the overlays (pie, sweep, crop), reveal and pixel reads.
#include "gui/widgets/picture.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/alloc.h"
#include "core/number_cast.h"
#include "core/media/pixel_format.h"
#include "gui/glyph_message.h"
#include "gui/widgets/widget_classes.h"
#include "gui/widgets/widget_color.h"
#include "gui/widgets/widget_constants.h"
#include "render/matlib.h"
#include "render/v3d_2d.h"
#include "render/v3d_buffers.h"
#include "render/v3d_device.h"
#include "render/v3d_format.h"
#include "render/v3d_texture.h"

namespace {

// These three are used by the reveal branch of DrawImage, which reads the old values of the states
// before setting them and writes them back after the draw.
constexpr uint32_t kRsAlphaRef = 24;
constexpr uint32_t kRsAlphaFunc = 25;
constexpr uint32_t kCmpGreaterEqual = 7;
// The largest fan PiePoints can produce: the start point, eight multiples of 45 degrees and the
// end point. EnsurePoints sizes its array by this, so adding points per turn means raising it.
constexpr int32_t kMaxPoints = 10;
// Screen coordinates of the pie's fan are pulled back this much to meet the texel centres.
constexpr float kTexelAlign = 0.4275f;

// Blending and alpha testing are used as alternatives here: translucent draws turn the test off
// and blending on, opaque ones the reverse. Code that switches to blending goes back through
// BlendOffTestOn when the paint is done.
void AlphaTest(int32_t on) {
    V3D_SetRenderState(kRsAlphaTest, on ? 1u : 0u);
}
void BlendOn() {
    V3D_SetBlendFunc(kBlendSrcAlpha, kBlendInvSrcAlpha);
}
void BlendOffTestOn() {
    V3D_DisableBlend();
    AlphaTest(1);
}

// The opacity argument replaces the alpha packed in the colour, which is unpacked but not used.
// Zero or less draws nothing, and 255 or more takes the unblended path. The blend state is left
// changed, so Paint calls BlendOffTestOn afterwards.
void FillColor(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t color, int32_t opacity) {
    if (opacity <= 0)
        return;
    int32_t r, g, b, a;
    UnpackColor(color, &r, &g, &b, &a);
    if (opacity < 255) {
        AlphaTest(0);
        BlendOn();
    } else {
        V3D_DisableBlend();
        AlphaTest(1);
    }
    V3D_FillRect(x, y, w, h, r, g, b, opacity);
}

// The perimeter point at angle t (degrees, 0 at the top middle, clockwise) of a w x h box, in pixels.
void PointAt(int32_t t, int32_t w, int32_t h, int32_t* px, int32_t* py) {
    // The corners sit at 45, 135, 225 and 315 degrees, and each side spans 90 degrees in linear
    // steps. For a 100 x 50 box, t = 90 gives x = 100, cut to 99 by the final clamp, and y = 45 *
    // 50 / 90 = 25.
    int32_t x = 0, y = 0;
    if (t == 45) {
        x = w;
    } else if (t == 135) {
        x = w;
        y = h;
    } else if (t == 225) {
        y = h;
    } else if (t == 315) {
    } else if (t > 45 && t < 135) {
        x = w;
        y = (t - 45) * h / 90;
    } else if (t > 135 && t < 225) {
        x = (225 - t) * w / 90;
        y = h;
    } else if (t > 225 && t < 315) {
        y = (315 - t) * h / 90;
    } else {
        // The top side runs across the 0/360 seam, so angles below 45 are lifted by a full turn to
        // keep the formula continuous: t = 0 becomes 360 and gives x = 45 * w / 90, the middle of
        // the side.
        const int32_t tt = t < 45 ? t + 360 : t;
        x = (tt - 315) * w / 90;
    }
    *px = std::min(x, w - 1);
    *py = std::min(y, h - 1);
}

// Allocates on first use and keeps an existing overlay with its contents. A new one is zeroed, so
// its points pointer starts null as EnsurePoints expects. The result is null when the allocation
// fails.
PictureOverlay* EnsureOverlay(PictureData* d) {
    if (!d->overlay) {
        d->overlay = static_cast<PictureOverlay*>(V3D_MallocHook(sizeof(PictureOverlay)));
        if (d->overlay)
            memset(d->overlay, 0, sizeof(PictureOverlay));
    }
    return d->overlay;
}

// Room for kMaxPoints x,y pairs, allocated once and reused by later updates, so UpdateSweep does
// not allocate each time the value changes.
bool EnsurePoints(PictureOverlay* o) {
    if (!o->points) {
        o->points = static_cast<float*>(V3D_MallocHook(sizeof(float) * 2 * kMaxPoints));
        if (o->points)
            memset(o->points, 0, sizeof(float) * 2 * kMaxPoints);
    }
    return o->points != nullptr;
}

// The outputs are zeroed first, so they hold defined values even when there is no bitmap and the
// result is false. Paint ignores the result because it has already ruled out a null picture.
bool BitmapRect(const PictureData* d, int32_t* x, int32_t* y, int32_t* w, int32_t* h) {
    *x = *y = *w = *h = 0;
    if (!d->picture)
        return false;
    V3D_MatLib_GetBitmapRect(d->picture, x, y, w, h);
    return true;
}

bool HasAlphaChannel(const V3DTEXTURE* texture) {
    return texture && texture->format && texture->format->desc.alpha.bits > 0;
}

// The sprite colour's red, green and blue set to the tint for one draw.
struct TintScope {
    explicit TintScope(uint32_t tint) : saved(V3D_GetColor()) {
        V3D_SetColor((saved & 0xFF000000u) | (tint & 0x00FFFFFFu));
    }
    ~TintScope() { V3D_SetColor(saved); }
    uint32_t saved;
};

// Builds a fan around the centre of the destination from points stored as fractions of the box.
// The same fraction picks both the screen position and the texel, so the picture keeps its place
// and is merely cut to the pie's shape. With a null texture and a zero texel rectangle all
// coordinates are 0 and the fan is a flat colour.
void DrawFan(const PictureOverlay* o, V3DTEXTURE* texture, int32_t tx, int32_t ty, int32_t tw, int32_t th, int32_t X,
             int32_t Y, int32_t W, int32_t H, uint32_t color) {
    if (o->pointCount <= 0)
        return;
    // One vertex more than the perimeter points, for the centre in v[0]. When no polygon can be
    // had the fan is skipped.
    V3DTLVERTEX* v = V3D_AllocPolygon(o->pointCount + 1, texture);
    if (!v)
        return;
    const float z = V3D_GetDepth2D();
    // Turns texels into 0..1 texture coordinates. With tx = 0, tw = 64 and a texture 256 wide, fx
    // = 0.5 gives u = 32 / 256 = 0.125.
    float uScale = 1.0f, vScale = 1.0f;
    if (texture && texture->width > 0 && texture->height > 0) {
        uScale = 1.0f / float(texture->width);
        vScale = 1.0f / float(texture->height);
    }
    auto put = [&](V3DTLVERTEX* out, float fx, float fy) {
        out->x = float(X) + float(W) * fx - kTexelAlign;
        out->y = float(Y) + float(H) * fy - kTexelAlign;
        out->z = z;
        out->rhw = 1.0f;
        out->diffuse = color;
        out->specular = 0;
        out->u = (float(tx) + float(tw) * fx) * uScale;
        out->v = (float(ty) + float(th) * fy) * vScale;
    };
    put(&v[0], 0.5f, 0.5f);
    for (int32_t i = 0; i < o->pointCount; ++i)
        put(&v[i + 1], o->points[2 * i], o->points[2 * i + 1]);
}

void DrawEdgeLines(const PictureOverlay* o, int32_t X, int32_t Y, int32_t W, int32_t H, uint32_t color) {
    if (o->pointCount <= 0)
        return;
    int32_t r, g, b, a;
    UnpackColor(color, &r, &g, &b, &a);
    const float z = V3D_GetDepth2D();
    const float cx = float(X) + float(W) / 2, cy = float(Y) + float(H) / 2;
    // Only the first and last points bound the pie; those between them lie on the box's edge and
    // get no line. With a single point both entries would name the same index.
    const int32_t ends[2] = {0, o->pointCount - 1};
    for (int32_t i : ends) {
        const float px = float(X) + float(W) * o->points[2 * i], py = float(Y) + float(H) * o->points[2 * i + 1];
        V3D_BatchLineUV(cx, cy, z, 1.0f, r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f, 0, 0, px, py, z, 1.0f,
                        r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f, 0, 0);
    }
}

// One image of the bitmap's texel rectangle into a destination rectangle, by the overlay rules.
void DrawImage(PictureData* d, V3DTEXTURE* texture, int32_t tx, int32_t ty, int32_t tw, int32_t th, int32_t X,
               int32_t Y, int32_t W, int32_t H) {
    const PictureOverlay* o = d->overlay;
    // A missing overlay counts as PO_NONE whatever the kind field says, so the cases below may use
    // o without checking it.
    switch (o ? d->overlayKind : PO_NONE) {
        case PO_PIE:
            // A pie without points, as after a failed point allocation in Init, falls through to
            // the plain draw below instead of hiding the picture.
            if (o->pointCount > 0) {
                AlphaTest(0);
                BlendOn();
                DrawFan(o, texture, tx, ty, tw, th, X, Y, W, H, d->tint);
                DrawEdgeLines(o, X, Y, W, H, d->overlayColor);
                return;
            }
            break;
        case PO_SWEEP: {
            // The whole image goes down first and the overlay colour is laid over it as a fan, so
            // the order matters. With no points the image is left uncovered.
            V3D_DrawSprite(texture, tx, ty, tw, th, X, Y, W, H, d->alpha);
            if (o->pointCount <= 0)
                return;
            int32_t cx = 0, cy = 0, cw = 0, ch = 0, vx = 0, vy = 0, vw = 0, vh = 0;
            V3D_GetClipRect(&cx, &cy, &cw, &ch);
            // The fan is drawn with the viewport set to the clip rectangle when that differs in
            // size from the destination. The old viewport is read only in that case, so the
            // restore below must test the same flag.
            const bool moveViewport = cw != W || ch != H;
            if (moveViewport) {
                V3D_GetViewport(&vx, &vy, &vw, &vh);
                V3D_SetViewport(cx, cy, cw, ch);
            }
            AlphaTest(0);
            BlendOn();
            DrawFan(o, nullptr, 0, 0, 0, 0, X, Y, W, H, d->overlayColor);
            if (moveViewport)
                V3D_SetViewport(vx, vy, vw, vh);
            return;
        }
        case PO_CROP: {
            TintScope tint(d->tint);
            // The cropped part keeps the scale of the full picture rather than stretching to fill
            // the destination. A 32 texel crop of a 64 texel bitmap drawn 128 wide comes out as 32
            // * 128 / 64 = 64 pixels. Paint has already turned away a zero tw or th, so the
            // divisions are defined.
            const int32_t w = int32_t(float(o->cropWidth) * float(W) / float(tw) + 0.5f);
            const int32_t h = int32_t(float(o->cropHeight) * float(H) / float(th) + 0.5f);
            V3D_DrawSprite(texture, tx, ty, o->cropWidth, o->cropHeight, X, Y, w, h, d->alpha);
            return;
        }
        default:
            break;
    }
    TintScope tint(d->tint);
    // Reveal uses the bitmap's alpha as a threshold map: the lower the reference, the more pixels
    // pass. At 25 percent the reference is 75 * 255 / 100 = 191, at 100 percent it is 0 and
    // everything passes.
    if (d->reveal) {
        const uint32_t oldTest = V3D_GetRenderState(kRsAlphaTest);
        const uint32_t oldRef = V3D_GetRenderState(kRsAlphaRef);
        const uint32_t oldFunc = V3D_GetRenderState(kRsAlphaFunc);
        V3D_SetRenderState(kRsAlphaTest, 1);
        V3D_SetRenderState(kRsAlphaRef, uint32_t((100 - d->revealPercent) * 255 / 100));
        V3D_SetRenderState(kRsAlphaFunc, kCmpGreaterEqual);
        V3D_DrawSprite(texture, tx, ty, tw, th, X, Y, W, H, d->alpha);
        V3D_SetRenderState(kRsAlphaTest, oldTest);
        V3D_SetRenderState(kRsAlphaRef, oldRef);
        V3D_SetRenderState(kRsAlphaFunc, oldFunc);
        return;
    }
    V3D_DrawSprite(texture, tx, ty, tw, th, X, Y, W, H, d->alpha);
}

// Returns 1 when the paint is handled, even if a fully transparent colour draws nothing, and 0
// when the bitmap is empty or the picture's alpha is 0. HandleMessage passes this result on.
int32_t Paint(Glyph* p, PictureData* d) {
    const int32_t ox = p->absX + p->scrollX, oy = p->absY + p->scrollY;
    const int32_t W = p->width, H = p->height;
    // Without a bitmap the picture is a plain colour box whose opacity is the colour's own top
    // byte. Init leaves that at 0, so a fresh picture draws nothing until a colour or bitmap is
    // set.
    if (!d->picture) {
        const int32_t a = int32_t(d->color >> 24);
        if (a == 0)
            return 1;
        FillColor(ox, oy, W, H, d->color, a);
        BlendOffTestOn();
        return 1;
    }
    int32_t tx, ty, tw, th;
    BitmapRect(d, &tx, &ty, &tw, &th);
    // The tiling division and the crop scale below depend on tw and th being non-zero.
    if (tw == 0 || th == 0 || d->alpha == 0)
        return 0;
    // A one-texel bitmap is drawn as a filled rectangle in its colour, without going through
    // DrawImage, so tint, overlays and reveal play no part here.
    if (tw == 1 && th == 1) {
        int32_t r = 0, g = 0, b = 0, a = 0;
        V3D_GetBitmapColor(d->picture, &r, &g, &b, &a);
        // Combines the texel's alpha with the picture's: 128 and 128 give 128 * 128 / 255 = 64. An
        // opaque texel uses the picture's alpha directly.
        const int32_t opacity = a >= 255 ? d->alpha : a * d->alpha / 255;
        if (d->flags & PF_CENTERED)
            FillColor(ox + (W - 1) / 2, oy + (H - 1) / 2, 1, 1, PackColor(r, g, b, a), opacity);
        else
            FillColor(ox, oy, W, H, PackColor(r, g, b, a), opacity);
        BlendOffTestOn();
        return 1;
    }
    V3DTEXTURE* texture = V3D_GetBitmapTexture(d->picture);
    // Bitmaps with alpha bits in their format are blended; the others are drawn opaque with the
    // alpha test on.
    if (HasAlphaChannel(texture)) {
        AlphaTest(0);
        BlendOn();
    } else {
        BlendOffTestOn();
    }
    // Centred is tested before tiled, so it wins if both flags are set. Both draw at the bitmap's
    // own size; only the last branch stretches to the glyph.
    if (d->flags & PF_CENTERED) {
        DrawImage(d, texture, tx, ty, tw, th, ox + (W - tw) / 2, oy + (H - th) / 2, tw, th);
    } else if (d->flags & PF_TILED) {
        // Rounds up so that partly covered tiles are drawn too: a height of 100 with 32 pixel
        // tiles gives 131 / 32 = 4 rows. The last row and column are full tiles and may reach past
        // the glyph's edge.
        const int32_t rows = (H + th - 1) / th, cols = (W + tw - 1) / tw;
        for (int32_t row = 0; row < rows; ++row)
            for (int32_t col = 0; col < cols; ++col)
                DrawImage(d, texture, tx, ty, tw, th, ox + col * tw, oy + row * th, tw, th);
    } else {
        DrawImage(d, texture, tx, ty, tw, th, ox, oy, W, H);
    }
    BlendOffTestOn();
    return 1;
}

}  // namespace

// Walks clockwise from a to b and stores perimeter points as fractions of the box. Both angles
// must be in 0..360 and points must hold kMaxPoints pairs. Each multiple of 45 passed on the way
// is added because the fan needs the corners; straight lines between distant points would cut them
// off.
int32_t Picture::PiePoints(int32_t a, int32_t b, int32_t boxWidth, int32_t boxHeight, float* points) {
    // Counts the 45 degree steps between the angles, going over the seam when needed. From 350 to
    // 10 it is 0 - 7 + 8 = 1, adding just the point at 0. From 10 to 5 both lie in the same step
    // but b is behind a, so it is nearly a full turn with all 8.
    int32_t passed = b / 45 - a / 45;
    if (passed < 0)
        passed += 8;
    else if (passed == 0 && b < a)
        passed = 8;
    const float fw = boxWidth > 0 ? float(boxWidth) : 1.0f, fh = boxHeight > 0 ? float(boxHeight) : 1.0f;
    int32_t count = 0;
    auto add = [&](int32_t t) {
        int32_t x = 0, y = 0;
        PointAt(t, boxWidth, boxHeight, &x, &y);
        points[2 * count] = float(x) / fw;
        points[2 * count + 1] = float(y) / fh;
        ++count;
    };
    add(a);
    for (int32_t k = 1; k <= passed; ++k)
        add((a / 45 + k) * 45 % 360);
    add(b);
    return count;
}

int32_t Picture::GetClassId() {
    return PictureClassId;
}
int32_t Picture::OwnDataSize() {
    return int32_t(sizeof(PictureData));
}
PictureData* Picture::Data(const Glyph* glyph) {
    return static_cast<PictureData*>(Glyph::GetClassData(glyph, PictureClassId));
}

// Expects fresh class data, since the memset drops whatever pointers were there. The defaults are
// set before the source is looked at, so a null source or one that is not a Picture still yields a
// usable glyph and success.
int32_t Picture::Init(Glyph* glyph, Glyph* source) {
    auto* d = static_cast<PictureData*>(Glyph::GetClassData(glyph, PictureClassId));
    if (!d)
        return 0;
    memset(d, 0, sizeof *d);
    d->highlightColor = PackColor(0, 0, 0, 64);
    d->overlayColor = PackColor(228, 228, 228, 180);
    d->tint = PackColor(255, 255, 255, 255);
    d->alpha = 255;
    const PictureData* t = source ? Data(source) : nullptr;
    if (!t)
        return 1;
    d->flags = t->flags;
    // The copy points at the same bitmap as its source; Destroy does not free bitmaps, so sharing
    // it needs no count here.
    d->picture = t->picture;
    d->color = t->color;
    d->highlightColor = t->highlightColor;
    d->overlayColor = t->overlayColor;
    d->alpha = t->alpha;
    d->revealPercent = t->revealPercent;
    d->reveal = t->reveal;
    d->overlayKind = t->overlayKind;
    if (t->overlay && t->overlayKind != PO_NONE) {
        PictureOverlay* o = EnsureOverlay(d);
        if (!o) {
            d->overlayKind = PO_NONE;
            return 1;
        }
        *o = *t->overlay;
        // The structure copy brought over the source's points pointer. It must be cleared before
        // EnsurePoints, which would otherwise keep it, and both glyphs would then free one array.
        // If the new array cannot be had, the count goes to 0 so that nothing reads the missing
        // points.
        o->points = nullptr;
        if (t->overlay->points && EnsurePoints(o))
            memcpy(o->points, t->overlay->points, sizeof(float) * 2 * kMaxPoints);
        else
            o->pointCount = 0;
    }
    return 1;
}

// Releases only the overlay and its points. The points go first, since their pointer lives in the
// overlay.
void Picture::Destroy(Glyph* glyph) {
    auto* d = static_cast<PictureData*>(Glyph::GetClassData(glyph, PictureClassId));
    if (!d || !d->overlay)
        return;
    V3D_FreeHook(d->overlay->points);
    V3D_FreeHook(d->overlay);
    d->overlay = nullptr;
}

int32_t Picture::HandleMessage(Glyph* glyph, GlyphMessage* m) {
    // Only the two paint messages need the picture's data; the rest go to the glyph's handler at once.
    if (!m || (m->code != GM_PAINT && m->code != GM_PAINT_AFTER))
        return Glyph::HandleMessage(glyph, m);
    PictureData* d = Data(glyph);
    if (d && m->code == GM_PAINT)
        return Paint(glyph, d);
    if (d && m->code == GM_PAINT_AFTER) {
        // The highlight is laid over the glyph in the second paint message, blended with the alpha
        // of the highlight colour, 64 of 255 by default.
        if (glyph->flags & GF_SELECTED) {
            int32_t r, g, b, a;
            UnpackColor(d->highlightColor, &r, &g, &b, &a);
            AlphaTest(0);
            BlendOn();
            V3D_FillRect(glyph->absX + glyph->scrollX, glyph->absY + glyph->scrollY, glyph->width, glyph->height, r, g,
                         b, a);
            BlendOffTestOn();
        }
        return 1;
    }
    return Glyph::HandleMessage(glyph, m);
}

// Stores the pointer without taking ownership, so the bitmap must outlive its use here. The glyph
// is resized only if auto size is already on; a null bitmap leaves the size alone and brings back
// the colour box.
void Picture::SetPicture(Glyph* p, V3DBITMAP* bitmap) {
    PictureData* d = Data(p);
    if (!d)
        return;
    d->picture = bitmap;
    if (bitmap && (d->flags & PF_AUTO_SIZE))
        FitToPicture(p);
}
V3DBITMAP* Picture::GetPicture(const Glyph* p) {
    PictureData* d = Data(p);
    return d ? d->picture : nullptr;
}
void Picture::FitToPicture(Glyph* p) {
    PictureData* d = Data(p);
    int32_t x, y, w, h;
    if (d && BitmapRect(d, &x, &y, &w, &h))
        Glyph::Resize(p, w, h);
}

namespace {
void SetBit(Glyph* p, uint32_t bit, int32_t on) {
    if (PictureData* d = Picture::Data(p))
        d->flags = on ? d->flags | bit : d->flags & ~bit;
}
int32_t GetBit(const Glyph* p, uint32_t bit) {
    PictureData* d = Picture::Data(p);
    return d && (d->flags & bit) ? 1 : 0;
}
}  // namespace

// Changes the flag only. The size follows at the next SetPicture, or at once through FitToPicture.
void Picture::SetAutoSize(Glyph* p, int32_t on) {
    SetBit(p, PF_AUTO_SIZE, on);
}
int32_t Picture::IsAutoSize(const Glyph* p) {
    return GetBit(p, PF_AUTO_SIZE);
}
void Picture::SetCentered(Glyph* p, int32_t on) {
    SetBit(p, PF_CENTERED, on);
}
int32_t Picture::IsCentered(const Glyph* p) {
    return GetBit(p, PF_CENTERED);
}
// Turning tiling on clears the centred flag, which Paint would otherwise prefer. Turning it off
// does not bring centring back.
void Picture::SetTiled(Glyph* p, int32_t on) {
    SetBit(p, PF_TILED, on);
    if (on)
        SetBit(p, PF_CENTERED, 0);
}
int32_t Picture::IsTiled(const Glyph* p) {
    return GetBit(p, PF_TILED);
}
void Picture::SetColor(Glyph* p, int32_t r, int32_t g, int32_t b, int32_t a) {
    if (PictureData* d = Data(p))
        d->color = PackColor(r, g, b, a);
}
// The outputs are left untouched when the glyph is not a Picture, so callers should preset them.
// The other colour getters behave alike.
void Picture::GetColor(const Glyph* p, int32_t* r, int32_t* g, int32_t* b, int32_t* a) {
    if (PictureData* d = Data(p))
        UnpackColor(d->color, r, g, b, a);
}
void Picture::SetHighlightColor(Glyph* p, int32_t r, int32_t g, int32_t b, int32_t a) {
    if (PictureData* d = Data(p))
        d->highlightColor = PackColor(r, g, b, a);
}
void Picture::GetHighlightColor(const Glyph* p, int32_t* r, int32_t* g, int32_t* b, int32_t* a) {
    if (PictureData* d = Data(p))
        UnpackColor(d->highlightColor, r, g, b, a);
}
void Picture::SetOverlayColor(Glyph* p, int32_t r, int32_t g, int32_t b, int32_t a) {
    if (PictureData* d = Data(p))
        d->overlayColor = PackColor(r, g, b, a);
}
void Picture::GetOverlayColor(const Glyph* p, int32_t* r, int32_t* g, int32_t* b, int32_t* a) {
    if (PictureData* d = Data(p))
        UnpackColor(d->overlayColor, r, g, b, a);
}
void Picture::SetTint(Glyph* p, int32_t r, int32_t g, int32_t b) {
    // The fixed alpha of 255 matters to the pie, which uses the whole packed tint as its vertex
    // colour. The sprite draws take only red, green and blue from it.
    if (PictureData* d = Data(p))
        d->tint = PackColor(r, g, b, 255);
}
void Picture::GetTint(const Glyph* p, int32_t* r, int32_t* g, int32_t* b) {
    if (PictureData* d = Data(p))
        UnpackColor(d->tint, r, g, b, nullptr);
}
void Picture::SetAlpha(Glyph* p, int32_t a) {
    if (PictureData* d = Data(p)) {
        d->alpha = a;
        // Bitmap draws use the alpha field and the colour box uses the colour's top byte, so both
        // are written. A later SetColor replaces the byte but not the field.
        d->color = (d->color & 0x00FFFFFFu) | (uint32_t(a & 255) << 24);
    }
}
int32_t Picture::GetAlpha(const Glyph* p) {
    PictureData* d = Data(p);
    return d ? d->alpha : 0;
}
void Picture::SetReveal(Glyph* p, int32_t percent) {
    if (PictureData* d = Data(p)) {
        d->revealPercent = std::clamp(percent, 0, 100);
        d->reveal = 1;
    }
}
// Keeps the current percentage, which is 0 on a fresh picture: the reference is then 255 and only
// fully opaque pixels show.
void Picture::EnableReveal(Glyph* p) {
    if (PictureData* d = Data(p))
        d->reveal = 1;
}
int32_t Picture::GetRevealPercent(const Glyph* p) {
    PictureData* d = Data(p);
    return d ? d->revealPercent : 0;
}
int32_t Picture::IsRevealEnabled(const Glyph* p) {
    PictureData* d = Data(p);
    return d ? d->reveal : 0;
}

// All overlay setters end up here. The arguments are from and to for a pie; start, value, end,
// width, height and the remaining flag for a sweep; width and height for a crop. On failure the
// overlay is freed and the kind goes back to PO_NONE, so no half-built overlay reaches the paint.
int32_t Picture::SetOverlay(Glyph* p, int32_t kind, const double* args, int32_t argCount) {
    PictureData* d = Data(p);
    if (!d)
        return 0;
    // Clearing only on a change of kind lets repeated calls of the same kind reuse the overlay and
    // its point array. The kind must be set after this, because ClearOverlay resets it.
    if (kind != d->overlayKind)
        ClearOverlay(p);
    d->overlayKind = kind;
    if (kind < PO_PIE || kind > PO_CROP) {
        FreeOverlay(p);
        return 0;
    }
    PictureOverlay* o = EnsureOverlay(d);
    bool ok = o != nullptr;
    int32_t tx, ty, tw, th;
    const bool hasBitmap = BitmapRect(d, &tx, &ty, &tw, &th);
    if (ok && kind == PO_PIE) {
        // The pie's points are worked out from the bitmap's size, so a bitmap must be set before
        // the overlay.
        ok = hasBitmap && argCount >= 2 && EnsurePoints(o);
        if (ok) {
            // The double remainder brings negative angles into 0..359: -90 % 360 is -90, plus 360
            // is 270.
            const int32_t from = ((ClampToInteger<int32_t>(args[0], INT32_MIN, INT32_MAX, 0) % 360) + 360) % 360;
            const int32_t to = ((ClampToInteger<int32_t>(args[1], INT32_MIN, INT32_MAX, 0) % 360) + 360) % 360;
            o->pointCount = PiePoints(from, to, tw, th, o->points);
        }
    } else if (ok && kind == PO_SWEEP) {
        ok = argCount >= 6 && EnsurePoints(o);
        if (ok) {
            const double start = args[0], value = args[1], end = args[2];
            o->start = start;
            o->end = end;
            o->remaining = args[5] != 0 ? 1 : 0;
            // An empty or reversed span has no angle to work out, so it covers nothing. This also
            // keeps the division below from a zero divisor, and the call still succeeds.
            if (end - start <= 0) {
                o->pointCount = 0;
            } else {
                // With start 0, end 10 and value 2.5 the angle is 90. The elapsed form then fans
                // from 0 to 90 with 4 points, the remaining form from 90 round to 0 with 8.
                const double raw = (value - start) / (end - start) * 360.0;
                // Times from outside may be NaN or huge: NaN covers nothing, the rest is cut to 0..360 first.
                const int32_t angle = ClampToInteger<int32_t>(raw, 0, 360, 0);
                const int32_t w = ClampToInteger<int32_t>(args[3], INT32_MIN, INT32_MAX, 0);
                const int32_t h = ClampToInteger<int32_t>(args[4], INT32_MIN, INT32_MAX, 0);
                o->pointCount =
                    o->remaining ? PiePoints(angle, 0, w, h, o->points) : PiePoints(0, angle, w, h, o->points);
            }
        }
    } else if (ok && kind == PO_CROP) {
        // A crop larger than the bitmap is refused, not trimmed. A NaN size fails the comparison
        // and is refused as well.
        ok = hasBitmap && argCount >= 2 && args[0] <= tw && args[1] <= th;
        if (ok) {
            o->cropWidth = ClampToInteger<int32_t>(args[0], INT32_MIN, tw, 0);
            o->cropHeight = ClampToInteger<int32_t>(args[1], INT32_MIN, th, 0);
        }
    }
    if (!ok) {
        FreeOverlay(p);
        return 0;
    }
    return 1;
}

int32_t Picture::SetPie(Glyph* p, int32_t angle) {
    const double args[2] = {0, double(angle)};
    return SetOverlay(p, PO_PIE, args, 2);
}
int32_t Picture::SetPieAngles(Glyph* p, int32_t from, int32_t to) {
    const double args[2] = {double(from), double(to)};
    return SetOverlay(p, PO_PIE, args, 2);
}
int32_t Picture::SetSweep(Glyph* p, double start, double end) {
    if (!Data(p))
        return 0;
    // The value starts equal to start, so the angle is 0 until UpdateSweep moves it. The data
    // check above comes first because p's size is read here.
    const double args[6] = {start, start, end, double(p->width), double(p->height), 0};
    return SetOverlay(p, PO_SWEEP, args, 6);
}
int32_t Picture::SetSweepRemaining(Glyph* p, double start, double end) {
    if (!Data(p))
        return 0;
    const double args[6] = {start, start, end, double(p->width), double(p->height), 1};
    return SetOverlay(p, PO_SWEEP, args, 6);
}
int32_t Picture::UpdateSweep(Glyph* p, double value) {
    PictureData* d = Data(p);
    // Works only on a sweep that is already set. Start, end and direction come from the overlay,
    // while the glyph's size is read anew, so a resize is picked up at the next update.
    if (!d || d->overlayKind != PO_SWEEP || !d->overlay)
        return 0;
    const double args[6] = {
        d->overlay->start, value, d->overlay->end, double(p->width), double(p->height), double(d->overlay->remaining)};
    return SetOverlay(p, PO_SWEEP, args, 6);
}
int32_t Picture::SetCrop(Glyph* p, int32_t width, int32_t height) {
    const double args[2] = {double(width), double(height)};
    return SetOverlay(p, PO_CROP, args, 2);
}
int32_t Picture::GetOverlayKind(const Glyph* p) {
    PictureData* d = Data(p);
    return d ? d->overlayKind : 0;
}
// The pointer belongs to the picture and dies with FreeOverlay, which a failed SetOverlay also
// calls. Do not keep it across such calls.
const PictureOverlay* Picture::GetOverlay(const Glyph* p) {
    PictureData* d = Data(p);
    return d ? d->overlay : nullptr;
}
void Picture::ClearOverlay(Glyph* p) {
    PictureData* d = Data(p);
    if (!d)
        return;
    // The overlay block itself stays for reuse. Zeroing it after freeing the points nulls their
    // pointer, so a second clear or Destroy does not free them again.
    if (d->overlay) {
        V3D_FreeHook(d->overlay->points);
        memset(d->overlay, 0, sizeof(PictureOverlay));
    }
    d->overlayKind = PO_NONE;
}
void Picture::FreeOverlay(Glyph* p) {
    // Must come before the overlay is released, because it frees the points through it.
    ClearOverlay(p);
    if (PictureData* d = Data(p)) {
        V3D_FreeHook(d->overlay);
        d->overlay = nullptr;
    }
}

int32_t Picture::GetPixel(Glyph* p, int32_t screenX, int32_t screenY, int32_t* r, int32_t* g, int32_t* b, int32_t* a) {
    PictureData* d = Data(p);
    int32_t tx, ty, tw, th;
    if (!d || !BitmapRect(d, &tx, &ty, &tw, &th) || tw <= 0 || th <= 0)
        return 0;
    V3DTEXTURE* texture = V3D_GetBitmapTexture(d->picture);
    // The raw bytes are decoded below by bit masks of the format, so only packed formats can be
    // read; others count as a failed read.
    if (!texture || !texture->format || texture->format->kind != V3D_FMTKIND_PACKED)
        return 0;
    // The drawn position: the glyph's absolute position plus its scroll displacement.
    int32_t px = screenX - (p->absX + p->scrollX), py = screenY - (p->absY + p->scrollY);
    if (d->flags & PF_TILED) {
        // Wraps the position into one tile, also left of or above the glyph: with tw = 32, -1
        // becomes 31.
        px = ((px % tw) + tw) % tw;
        py = ((py % th) + th) % th;
    } else if (!(d->flags & PF_CENTERED)) {
        // Undoes the stretch of the plain draw. A 100 texel bitmap on a 200 pixel glyph has sx =
        // 2, so pixel 50 reads texel 25.
        const float sx = p->width > 0 ? float(p->width) / float(tw) : 1.0f;
        const float sy = p->height > 0 ? float(p->height) / float(th) : 1.0f;
        px = int32_t(float(px) / sx + 0.5f);
        py = int32_t(float(py) / sy + 0.5f);
    }
    if (px < 0 || py < 0 || px >= tw || py >= th)
        return 0;  // outside the bitmap: a failed read
    void* bits = nullptr;
    int pitch = 0;
    if (!V3D_LockTextureRead(texture, 0, 0, &bits, &pitch) || !bits)
        return 0;
    // Four bytes at most fit the 32 bit pixel assembled below, lowest byte first.
    const int32_t bpp = std::clamp(texture->format->bytesPerPixel, 1, 4);
    const int32_t x = tx + px, y = ty + py;
    // The bitmap's rectangle is checked against the texture's real size before memory is touched.
    // The texture is locked by now, so this exit has to unlock it too.
    if (x >= texture->width || y >= texture->height) {
        V3D_UnlockTexture(texture, 0, 0);
        return 0;
    }
    uint32_t pixel = 0;
    const uint8_t* at = static_cast<const uint8_t*>(bits) + size_t(y) * size_t(pitch) + size_t(x) * size_t(bpp);
    for (int32_t i = 0; i < bpp; ++i)
        pixel |= uint32_t(at[i]) << (8 * i);
    int32_t rr = 0, gg = 0, bb = 0, aa = 0;
    V3D_PixelUnpack(&texture->format->desc, pixel, &rr, &gg, &bb, &aa);
    V3D_UnlockTexture(texture, 0, 0);
    if (r)
        *r = rr;
    if (g)
        *g = gg;
    if (b)
        *b = bb;
    if (a)
        *a = aa;
    return 1;
}

// Only a successful read with alpha below 255 lets the point through. A failed read, such as one
// outside the bitmap or with no bitmap set, counts as a hit.
int32_t Picture::HitTestOpaque(Glyph* glyph, int32_t screenX, int32_t screenY) {
    int32_t a = 255;
    if (GetPixel(glyph, screenX, screenY, nullptr, nullptr, nullptr, &a) && a < 255)
        return 0;
    return 1;
}
void Picture::SetOpaqueHitTest(Glyph* p) {
    if (Data(p))
        Glyph::SetHitTest(p, HitTestOpaque);
}
