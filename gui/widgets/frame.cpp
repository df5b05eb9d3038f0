// Frame: the nine skin pieces, their sizes before a resize and their places after it. Window: the client View, its
// placement inside the border, the "window" skin and the hit test that lets clicks through transparent pieces.
#include "gui/widgets/frame.h"

#include <algorithm>
#include <cstdio>

#include "gui/glyph_message.h"
#include "gui/widgets/picture.h"
#include "gui/widgets/view.h"
#include "gui/widgets/widget_classes.h"
#include "render/image_readers.h"
#include "render/matlib.h"

namespace {

// Suffixes of the skin bitmaps of pieces 0..7.
constexpr const char* kPieceSuffix[8] = {"topleft", "topright", "bottomleft", "bottomright",
                                         "top",     "bottom",   "left",       "right"};

struct Size {
    int32_t w, h;
};

// Gives the size a piece has now, unlike BitmapSize, which gives the size its picture asks for. A
// slot emptied by GM_CHILD_REMOVING counts as 0 x 0, so the maximums below need no special case.
Size PieceSize(const FrameData* d, int32_t i) {
    const Glyph* p = d->pieces[i];
    return p ? Size{p->width, p->height} : Size{0, 0};
}

Size BitmapSize(const FrameData* d, int32_t i) {
    // Both start at 0, so the size is defined even if the call writes nothing.
    int w = 0, h = 0;
    V3D_MatLib_GetBitmapRect(Picture::GetPicture(d->pieces[i]), nullptr, nullptr, &w, &h);
    return Size{w, h};
}

// Sizes every piece for a frame of W x H (message 8).
void SizePieces(Glyph* frame, FrameData* d, int32_t W, int32_t H) {
    const uint32_t cf = d->cornerFlags;
    // A side's full thickness counts only when its flag is set; otherwise it is 0 and the maximums
    // below fall back to the corner bitmap alone.
    const int32_t L = (cf & FCF_LEFT) ? Frame::GetLeftWidth(frame) : 0;
    const int32_t R = (cf & FCF_RIGHT) ? Frame::GetRightWidth(frame) : 0;
    const int32_t T = (cf & FCF_TOP) ? Frame::GetTopHeight(frame) : 0;
    const int32_t B = (cf & FCF_BOTTOM) ? Frame::GetBottomHeight(frame) : 0;
    Size bm[8];
    for (int32_t i = 0; i < 8; ++i)
        bm[i] = BitmapSize(d, i);
    for (int32_t i = FP_TOP_LEFT; i <= FP_BOTTOM_RIGHT; ++i)
        Glyph::ResizeIfNeeded(d->pieces[i], bm[i].w, bm[i].h);
    // The top edge fills what the corners leave, or what the side borders leave where those are
    // thicker. With W 200, corners 10 wide and a flagged left side 16 thick, it is 200 - 10 - 16 =
    // 174. PlacePieces then starts it at x 16, so it ends at 190, where the right corner begins.
    const int32_t topW = W - std::max(bm[FP_TOP_RIGHT].w, R) - std::max(bm[FP_TOP_LEFT].w, L);
    Glyph::ResizeIfNeeded(d->pieces[FP_TOP], topW, bm[FP_TOP].h);
    // The strip has no bitmap to measure: it takes the top edge's width and a fixed height of 2.
    Glyph::ResizeIfNeeded(d->pieces[FP_STRIP], topW, 2);
    Glyph::ResizeIfNeeded(d->pieces[FP_BOTTOM],
                          W - std::max(bm[FP_BOTTOM_RIGHT].w, R) - std::max(bm[FP_BOTTOM_LEFT].w, L), bm[FP_BOTTOM].h);
    // Side edges are cut the same way by height. With H 100, top corners 20 high, bottom corners 8
    // high and no top or bottom flag, 72 remains.
    Glyph::ResizeIfNeeded(d->pieces[FP_LEFT], bm[FP_LEFT].w,
                          H - std::max(bm[FP_BOTTOM_LEFT].h, B) - std::max(bm[FP_TOP_LEFT].h, T));
    Glyph::ResizeIfNeeded(d->pieces[FP_RIGHT], bm[FP_RIGHT].w,
                          H - std::max(bm[FP_BOTTOM_RIGHT].h, B) - std::max(bm[FP_TOP_RIGHT].h, T));
}

// Places the pieces inside a frame of W x H (message 9).
void PlacePieces(FrameData* d, int32_t W, int32_t H) {
    const uint32_t cf = d->cornerFlags;
    Size s[FP_COUNT];
    for (int32_t i = 0; i < FP_COUNT; ++i)
        s[i] = PieceSize(d, i);
    // Offsets stay 0 on a side without its flag, so its pieces sit flush with the frame's outer
    // edge.
    int32_t ox[FP_COUNT] = {}, oy[FP_COUNT] = {};
    // Pieces of one side line up on their inner edge: each is shifted by the side's thickest piece less its own.
    if (cf & FCF_TOP) {
        // With heights 10, 16 and 12 for left corner, edge and right corner, the thickest is 16
        // and the offsets are 6, 0 and 4, so all three end at y 16.
        const int32_t mt = std::max({s[FP_TOP_LEFT].h, s[FP_TOP].h, s[FP_TOP_RIGHT].h});
        for (int32_t i : {FP_TOP_LEFT, FP_TOP, FP_TOP_RIGHT})
            oy[i] = mt - s[i].h;
    }
    if (cf & FCF_BOTTOM) {
        // Bottom offsets, like the right ones, are measured inwards from the far edge, which is
        // why the moves below subtract them together with the piece's own size.
        const int32_t mb = std::max({s[FP_BOTTOM_LEFT].h, s[FP_BOTTOM].h, s[FP_BOTTOM_RIGHT].h});
        for (int32_t i : {FP_BOTTOM_LEFT, FP_BOTTOM, FP_BOTTOM_RIGHT})
            oy[i] = mb - s[i].h;
    }
    if (cf & FCF_LEFT) {
        const int32_t ml = std::max({s[FP_LEFT].w, s[FP_TOP_LEFT].w, s[FP_BOTTOM_LEFT].w});
        for (int32_t i : {FP_TOP_LEFT, FP_LEFT, FP_BOTTOM_LEFT})
            ox[i] = ml - s[i].w;
    }
    if (cf & FCF_RIGHT) {
        const int32_t mr = std::max({s[FP_RIGHT].w, s[FP_TOP_RIGHT].w, s[FP_BOTTOM_RIGHT].w});
        for (int32_t i : {FP_TOP_RIGHT, FP_RIGHT, FP_BOTTOM_RIGHT})
            ox[i] = mr - s[i].w;
    }
    Glyph* const* p = d->pieces;
    Glyph::MoveIfNeeded(p[FP_TOP_LEFT], ox[FP_TOP_LEFT], oy[FP_TOP_LEFT]);
    Glyph::MoveIfNeeded(p[FP_TOP_RIGHT], W - s[FP_TOP_RIGHT].w - ox[FP_TOP_RIGHT], oy[FP_TOP_RIGHT]);
    Glyph::MoveIfNeeded(p[FP_BOTTOM_LEFT], ox[FP_BOTTOM_LEFT], H - s[FP_BOTTOM_LEFT].h - oy[FP_BOTTOM_LEFT]);
    Glyph::MoveIfNeeded(p[FP_BOTTOM_RIGHT], W - s[FP_BOTTOM_RIGHT].w - ox[FP_BOTTOM_RIGHT],
                        H - s[FP_BOTTOM_RIGHT].h - oy[FP_BOTTOM_RIGHT]);
    // The top edge starts where the left corner ends, its inward shift included: a corner 10 wide
    // shifted by 6 gives 16. The strip shares this position and so lies over the top edge's first
    // rows.
    const int32_t topX = ox[FP_TOP_LEFT] + s[FP_TOP_LEFT].w;
    Glyph::MoveIfNeeded(p[FP_TOP], topX, oy[FP_TOP]);
    Glyph::MoveIfNeeded(p[FP_STRIP], topX, oy[FP_TOP]);
    Glyph::MoveIfNeeded(p[FP_BOTTOM], ox[FP_BOTTOM_LEFT] + s[FP_BOTTOM_LEFT].w, H - s[FP_BOTTOM].h - oy[FP_BOTTOM]);
    // Each side edge hangs directly below its own top corner, so a corner that is shifted down
    // takes the edge with it.
    Glyph::MoveIfNeeded(p[FP_LEFT], ox[FP_LEFT], oy[FP_TOP_LEFT] + s[FP_TOP_LEFT].h);
    Glyph::MoveIfNeeded(p[FP_RIGHT], W - s[FP_RIGHT].w - ox[FP_RIGHT], oy[FP_TOP_RIGHT] + s[FP_TOP_RIGHT].h);
}

}  // namespace

// Finds the counterpart of a template's child by its position in the child list. This holds only
// if the copy already has its children, in the same order as the source; a glyph that is not a
// child of the source gives null.
Glyph* CopiedChild(Glyph* copyParent, const Glyph* sourceParent, const Glyph* original) {
    const int32_t index = Glyph::IndexOfChild(sourceParent, original);
    return index < 0 ? nullptr : Glyph::GetChild(copyParent, index);
}

// ---- Frame ------------------------------------------------------------------------------------------------------

int32_t Frame::GetClassId() {
    return FrameClassId;
}
int32_t Frame::OwnDataSize() {
    return int32_t(sizeof(FrameData));
}
FrameData* Frame::Data(const Glyph* frame) {
    return static_cast<FrameData*>(Glyph::GetClassData(frame, FrameClassId));
}

// With a Frame as source, the pieces are looked up among the children the copy already has;
// otherwise they are created here. A return of 0 means failure, and pieces appended before it stay
// children of the frame.
int32_t Frame::Init(Glyph* frame, Glyph* source) {
    auto* d = static_cast<FrameData*>(Glyph::GetClassData(frame, FrameClassId));
    if (!d)
        return 0;
    if (const FrameData* t = source ? Data(source) : nullptr) {
        for (int32_t i = 0; i < FP_COUNT; ++i)
            d->pieces[i] = CopiedChild(frame, source, t->pieces[i]);
        d->cornerFlags = t->cornerFlags;
        return 1;
    }
    // A Wnd is moved and sized by its border: its pieces are drag regions from the start.
    const int32_t pieceClass = Glyph::IsOfClass(WndClassId, frame) && GlyphClass::IsA(DragRegionClassId, PictureClassId)
                                   ? DragRegionClassId
                                   : PictureClassId;
    for (int32_t i = 0; i < FP_COUNT; ++i) {
        Glyph* piece = Glyph::Create(pieceClass, nullptr);
        if (!piece)
            return 0;
        Picture::SetAutoSize(piece, 1);
        // The strip is made fully transparent and stays so: SetSkin looks up no bitmap for it, and
        // SetBorderAlpha stops before it.
        if (i == FP_STRIP) {
            Picture::SetAlpha(piece, 0);
            Picture::SetColor(piece, 255, 255, 255, 0);
        }
        Glyph::AppendChild(piece, frame);
        d->pieces[i] = piece;
    }
    return 1;
}

int32_t Frame::HandleMessage(Glyph* frame, GlyphMessage* m) {
    // Most messages pass through to the glyph's handler: the data is looked up only for the three the frame takes.
    const intptr_t code = m ? m->code : -1;
    if (code != GM_RESIZE_REQUEST && code != GM_RESIZED && code != GM_CHILD_REMOVING)
        return Glyph::HandleMessage(frame, m);
    FrameData* d = Data(frame);
    // A resize reaches the frame in two steps. This first one carries pointers to the wanted width
    // and height, which are only read, and sizes the pieces; GM_RESIZED then carries the plain
    // values. If either pointer is null nothing is sized, but the message still counts as handled.
    if (d && m->code == GM_RESIZE_REQUEST) {
        const auto* w = reinterpret_cast<const int32_t*>(m->args[0]);
        const auto* h = reinterpret_cast<const int32_t*>(m->args[1]);
        if (w && h)
            SizePieces(frame, d, *w, *h);
        return 1;
    }
    if (d && m->code == GM_RESIZED) {
        // Placement works from the sizes the pieces have now, so it relies on the request step
        // having run before it.
        PlacePieces(d, int32_t(m->args[0]), int32_t(m->args[1]));
        return 1;
    }
    if (d && m->code == GM_CHILD_REMOVING) {
        // A piece taken out or freed by the frame's owner is forgotten: later layouts must not reach it.
        const Glyph* child = ArgGlyph(m->args[0]);
        // The loop takes each slot by reference so that it can clear it. The message then goes on
        // to Glyph's handler, since the frame only drops its own pointer here.
        for (Glyph*& piece : d->pieces)
            if (piece == child)
                piece = nullptr;
    }
    return Glyph::HandleMessage(frame, m);
}

Glyph* Frame::GetPiece(const Glyph* frame, int32_t index) {
    const FrameData* d = Data(frame);
    return d && index >= 0 && index < FP_COUNT ? d->pieces[index] : nullptr;
}

void Frame::ShowPieces(Glyph* frame, int32_t show) {
    if (FrameData* d = Data(frame))
        for (Glyph* piece : d->pieces)
            Glyph::Show(piece, show);
}

void Frame::SetSkin(Glyph* frame, V3DMATLIB* library, const char* baseName) {
    FrameData* d = Data(frame);
    if (!d)
        return;
    // A button is skinned again on every state it is set to, the same state included: when that leaves each piece
    // with the picture it shows, its layout (and its parent's) is already the one a resize would make, and is kept.
    // Every other frame is laid out again whatever its pictures.
    bool changed = !Glyph::IsOfClass(ButtonClassId, frame);
    // Compares before it sets, and once one picture differs the flag stays true for the rest of
    // the pieces.
    auto set = [&changed](Glyph* piece, V3DBITMAP* picture) {
        changed = changed || Picture::GetPicture(piece) != picture;
        Picture::SetPicture(piece, picture);
    };
    // Without a library or a base name every piece loses its picture, the strip included.
    if (!library || !baseName) {
        for (Glyph* piece : d->pieces)
            set(piece, nullptr);
    } else {
        for (int32_t i = 0; i < 8; ++i) {
            char name[96];
            // The bitmap name is the base name followed directly by the suffix: "window" and
            // "topleft" give "windowtopleft". Names longer than 95 characters are cut to fit the
            // buffer.
            std::snprintf(name, sizeof name, "%s%s", baseName, kPieceSuffix[i]);
            set(d->pieces[i], V3D_MatLib_FindBitmap(library, name));
        }
    }
    // Resizing to the present size is the way to run the layout again with the new bitmaps.
    if (changed)
        Glyph::Resize(frame, frame->width, frame->height);
}

// Thickness of the top border as the pieces are sized now. With an edge 16 high and corners 24
// high it is 24 when FCF_TOP is set and 16 when it is not, so in the second case the corners reach
// into the client area. The strip never counts. The other three sides follow the same rule.
int32_t Frame::GetTopHeight(Glyph* frame) {
    const FrameData* d = Data(frame);
    if (!d)
        return 0;
    int32_t h = PieceSize(d, FP_TOP).h;
    if (d->cornerFlags & FCF_TOP)
        h = std::max({h, PieceSize(d, FP_TOP_LEFT).h, PieceSize(d, FP_TOP_RIGHT).h});
    return h;
}
int32_t Frame::GetBottomHeight(Glyph* frame) {
    const FrameData* d = Data(frame);
    if (!d)
        return 0;
    int32_t h = PieceSize(d, FP_BOTTOM).h;
    if (d->cornerFlags & FCF_BOTTOM)
        h = std::max({h, PieceSize(d, FP_BOTTOM_LEFT).h, PieceSize(d, FP_BOTTOM_RIGHT).h});
    return h;
}
int32_t Frame::GetLeftWidth(Glyph* frame) {
    const FrameData* d = Data(frame);
    if (!d)
        return 0;
    int32_t w = PieceSize(d, FP_LEFT).w;
    if (d->cornerFlags & FCF_LEFT)
        w = std::max({w, PieceSize(d, FP_TOP_LEFT).w, PieceSize(d, FP_BOTTOM_LEFT).w});
    return w;
}
int32_t Frame::GetRightWidth(Glyph* frame) {
    const FrameData* d = Data(frame);
    if (!d)
        return 0;
    int32_t w = PieceSize(d, FP_RIGHT).w;
    if (d->cornerFlags & FCF_RIGHT)
        w = std::max({w, PieceSize(d, FP_TOP_RIGHT).w, PieceSize(d, FP_BOTTOM_RIGHT).w});
    return w;
}

// The reverse of GetClientRect: it adds the border to the wanted inner size. With sides of 8, a
// top of 24 and a bottom of 8, a client of 100 x 50 makes a frame of 116 x 82. A negative size is
// ignored.
void Frame::SetClientSize(Glyph* frame, int32_t width, int32_t height) {
    if (!Data(frame) || width < 0 || height < 0)
        return;
    Glyph::Resize(frame, width + GetLeftWidth(frame) + GetRightWidth(frame),
                  height + GetTopHeight(frame) + GetBottomHeight(frame));
}
void Frame::GetClientSize(Glyph* frame, int32_t* width, int32_t* height) {
    int32_t x, y;
    GetClientRect(frame, &x, &y, width, height);
}
// Each output may be null when it is not wanted. For a glyph that is not a Frame nothing is
// written, so callers must set their variables beforehand.
void Frame::GetClientRect(Glyph* frame, int32_t* x, int32_t* y, int32_t* width, int32_t* height) {
    if (!Data(frame))
        return;
    const int32_t l = GetLeftWidth(frame), t = GetTopHeight(frame);
    if (x)
        *x = l;
    if (y)
        *y = t;
    if (width)
        *width = frame->width - l - GetRightWidth(frame);
    if (height)
        *height = frame->height - t - GetBottomHeight(frame);
}

void Frame::SetCornerFlags(Glyph* frame, uint32_t flags) {
    FrameData* d = Data(frame);
    if (!d || d->cornerFlags == flags)
        return;
    d->cornerFlags = flags;
    // The flags decide both how thick a side counts and how its pieces line up, so a change needs
    // a new layout; equal flags return above and avoid it.
    Glyph::Resize(frame, frame->width, frame->height);
}
uint32_t Frame::GetCornerFlags(const Glyph* frame) {
    const FrameData* d = Data(frame);
    return d ? d->cornerFlags : 0;
}

void Frame::SetBorderAlpha(Glyph* frame, int32_t alpha) {
    FrameData* d = Data(frame);
    if (!d)
        return;
    for (int32_t i = 0; i < 8; ++i) {
        Glyph* piece = d->pieces[i];
        // Skips a slot that holds no Picture, an emptied one included.
        if (!Picture::Data(piece))
            continue;
        int32_t r, g, b, a;
        Picture::GetColor(piece, &r, &g, &b, &a);
        // The colour channels are kept and only the alpha is replaced, once in the colour and once
        // in the picture's own alpha.
        Picture::SetColor(piece, r, g, b, alpha);
        Picture::SetAlpha(piece, alpha);
    }
}

// Swaps one piece for a drag region that looks the same. The region's class must derive from
// Picture, because every property is carried over through Picture's calls.
void Frame::MakeDragPiece(Glyph* frame, int32_t index) {
    FrameData* d = Data(frame);
    if (!d || index < 0 || index >= FP_COUNT || !GlyphClass::IsA(DragRegionClassId, PictureClassId))
        return;
    Glyph* old = d->pieces[index];
    Glyph* region = Glyph::Create(DragRegionClassId, nullptr);
    if (!region)
        return;
    if (old) {
        // No layout runs in this method, so the region must take over the old piece's position and
        // size directly.
        Glyph::SetPositionRaw(region, old->x, old->y);
        Glyph::SetSizeRaw(region, old->width, old->height);
        Picture::SetAutoSize(region, Picture::IsAutoSize(old));
        Picture::SetPicture(region, Picture::GetPicture(old));
        int32_t r, g, b, a;
        Picture::GetColor(old, &r, &g, &b, &a);
        Picture::SetColor(region, r, g, b, a);
        Picture::SetAlpha(region, Picture::GetAlpha(old));
        // The region takes the old piece's place in the child order, then its children.
        Glyph::InsertChild(Glyph::IndexOfChild(frame, old), region, frame);
        // Child 0 is taken each time because a removal moves the others up; appending them in that
        // order keeps their order under the region.
        while (Glyph* child = Glyph::GetChild(old, 0)) {
            Glyph::RemoveChild(old, child);
            Glyph::AppendChild(child, region);
        }
        Glyph::Free(old);
    } else {
        Glyph::AppendChild(region, frame);
    }
    // The slot is filled last: freeing the old piece can bring a GM_CHILD_REMOVING that clears it,
    // and the data is looked up again after those calls.
    d = Data(frame);
    if (d)
        d->pieces[index] = region;
}

// ---- Window -----------------------------------------------------------------------------------------------------

int32_t Window::GetClassId() {
    return WindowClassId;
}
int32_t Window::OwnDataSize() {
    return int32_t(sizeof(WindowData));
}
WindowData* Window::Data(const Glyph* window) {
    return static_cast<WindowData*>(Glyph::GetClassData(window, WindowClassId));
}

int32_t Window::Init(Glyph* window, Glyph* source) {
    auto* d = static_cast<WindowData*>(Glyph::GetClassData(window, WindowClassId));
    if (!d)
        return 0;
    if (const WindowData* t = source ? Data(source) : nullptr) {
        // If the template has lost its client, the copy gets null here and Init still succeeds, so
        // users of the client must test for null.
        d->client = CopiedChild(window, source, t->client);
    } else {
        d->client = Glyph::Create(ViewClassId, nullptr);
        if (!d->client)
            return 0;
        Glyph::AppendChild(d->client, window);
    }
    // Installed for copies as well as for new windows, so both let their border pieces decide
    // about clicks.
    InstallHitTest(window);
    return 1;
}

int32_t Window::HandleMessage(Glyph* window, GlyphMessage* m) {
    // The window's own data is looked up only for the messages it takes; every other one goes to the frame.
    const intptr_t code = m ? m->code : -1;
    if (code != GM_CHILD_REMOVING && code != GM_RESIZED && code != GM_SKIN_CHANGED)
        return Frame::HandleMessage(window, m);
    WindowData* d = Data(window);
    if (!d)
        return Frame::HandleMessage(window, m);
    switch (m->code) {
        case GM_CHILD_REMOVING:
            // Only the pointer is dropped; the frame's handler must still run, because the leaving
            // child may be one of its pieces.
            if (ArgGlyph(m->args[0]) == d->client)
                d->client = nullptr;
            return Frame::HandleMessage(window, m);
        case GM_RESIZED: {
            // Laying out children can run handlers that destroy the window or take its client
            // away. The watch, the data and the client are therefore tested again after each such
            // step, before they are used.
            GlyphWatch watch(window);
            Frame::HandleMessage(window, m);
            if (!watch || !(d = Data(window)) || !d->client)
                return 1;
            int32_t x = 0, y = 0, w = 0, h = 0;
            // The frame's handler has to run before this, so that the client is fitted to a border
            // already laid out.
            Frame::GetClientRect(window, &x, &y, &w, &h);
            if (d->client->x != x || d->client->y != y)
                Glyph::Move(d->client, x, y);
            // The watch must be tested first: once the window is gone, even looking up its data
            // would touch a dead glyph.
            if (watch && (d = Data(window)) && d->client && (d->client->width != w || d->client->height != h))
                Glyph::Resize(d->client, w, h);
            return 1;
        }
        case GM_SKIN_CHANGED: {
            // The Frame handler has nothing of its own for a skin change, so it is asked once.
            if (!Frame::HandleMessage(window, m))
                return 0;
            V3DMATLIB* skin = window->skin;
            // SetSkin may lay the window out again, which is why the data is fetched anew on the
            // next line.
            Frame::SetSkin(window, skin, "window");
            if ((d = Data(window)) && d->client) {
                Picture::SetPicture(d->client, V3D_MatLib_FindBitmap(skin, "windowbg"));
                const V3DPALETTE* palette = V3D_MatLib_FindPalette(skin, "default");
                // Without a "windowbg" bitmap the client is filled with entry 0 of the skin's
                // "default" palette. If that is missing too, it keeps the colour it had.
                if (!Picture::GetPicture(d->client) && palette) {
                    int r = 0, g = 0, b = 0, a = 0;
                    V3D_GetPaletteColor(palette, 0, &r, &g, &b, &a);
                    Picture::SetColor(d->client, r, g, b, a);
                }
            }
            return 1;
        }
        default:
            return Frame::HandleMessage(window, m);
    }
}

Glyph* Window::GetClient(const Glyph* window) {
    const WindowData* d = Data(window);
    return d ? d->client : nullptr;
}

// Replaces the client with a new glyph of the given class, which must be View or derive from it,
// and moves the old client's children over. The old client is freed, so a pointer got earlier from
// GetClient is dead afterwards.
void Window::SetClientClass(int32_t classId, Glyph* window) {
    WindowData* d = Data(window);
    if (!d || ViewClassId < 0 || !GlyphClass::IsA(classId, ViewClassId))
        return;
    Glyph* fresh = Glyph::Create(classId, nullptr);
    if (!fresh)
        return;
    Glyph::AppendChild(fresh, window);
    Glyph* old = d->client;
    if (old) {
        // Position and size are copied while the old client is still in place, since the window is
        // not laid out again here.
        Glyph::Move(fresh, old->x, old->y);
        Glyph::Resize(fresh, old->width, old->height);
        Glyph::Detach(old);
        // The children are moved out before the old client is freed, so they live on under the new
        // one in the same order.
        while (Glyph* child = Glyph::GetChild(old, 0)) {
            Glyph::RemoveChild(old, child);
            Glyph::AppendChild(child, fresh);
        }
        Glyph::Free(old);
    }
    // Stored last, because taking the old client out can clear the field through
    // GM_CHILD_REMOVING.
    if ((d = Data(window)))
        d->client = fresh;
}

void Window::InstallHitTest(Glyph* window) {
    if (Data(window))
        Glyph::SetHitTest(window, HitTest);
}

// Takes absolute coordinates. The answer is 1 (hit) everywhere except over a border piece outside
// the client, where the piece itself decides.
int32_t Window::HitTest(Glyph* window, int32_t x, int32_t y) {
    const WindowData* d = Data(window);
    const FrameData* f = Frame::Data(window);
    if (!d || !f)
        return 1;
    const Glyph* c = d->client;
    // Without a client that has an area, the pieces are not asked and the whole window takes the
    // click.
    if (!c || c->width == 0 || c->height == 0)
        return 1;
    const int32_t cl = c->absX + c->scrollX, ct = c->absY + c->scrollY;
    if (x > cl && y > ct && x < cl + c->width && y < ct + c->height)
        return 1;
    // Pieces store positions relative to the window, so the point is converted first: with the
    // window at 100 and no scroll, x 105 becomes 5. The piece's own test below still gets the
    // absolute point.
    const int32_t rx = x - (window->absX + window->scrollX), ry = y - (window->absY + window->scrollY);
    // The first piece in array order that contains the point decides, and later ones are not
    // asked.
    for (Glyph* piece : f->pieces) {
        if (piece && rx >= piece->x && ry >= piece->y && rx < piece->x + piece->width && ry < piece->y + piece->height)
            return Glyph::HitTest(piece, x, y);
    }
    // A point that no piece covers, such as a gap in the border, still belongs to the window.
    return 1;
}
