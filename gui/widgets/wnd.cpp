// Wnd: drag pieces, title, dock and title buttons, moving and resizing by the pieces within the size limits and the
// bounding box, the cursor over the resizing pieces, minimising and restoring. DragRegion: the piece's capture.
#include "gui/widgets/wnd.h"

#include <algorithm>
#include <climits>

#include "gui/desktop.h"
#include "gui/glyph_message.h"
#include "gui/widgets/button.h"
#include "gui/widgets/edit.h"
#include "gui/widgets/frame.h"
#include "gui/widgets/picture.h"
#include "gui/widgets/view.h"
#include "gui/widgets/widget_classes.h"
#include "render/matlib.h"
#include "render/v3d_2d.h"

namespace {

constexpr int32_t kDefaultButtonSize = 13;
// A new window starts with its dock on and comes to the front when activated. It is neither
// resizable nor bounded until a setter turns that on.
constexpr uint32_t kNewWndFlags = WF_DOCK | WF_BRING_TO_FRONT;

// Read once per window, in Init for a fresh one; a copied window gets its source's buttons
// whatever this says.
bool g_createTitleButtons = true;
// Re-entry guard of ApplyBounds, shared by all windows: while one window is being placed, a nested
// call for any window returns at once.
bool g_applyingBounds = false;

struct ButtonSize {
    int32_t w, h;
};

// The title buttons' size from the skin's "wndcloseup" (13 wide when missing or empty; as high as wide when its
// height is empty).
ButtonSize TitleButtonSize(V3DMATLIB* skin) {
    // For example 20x0 becomes 20x20, 0x18 becomes 13x18 and 0x0 becomes 13x13.
    int w = 0, h = 0;
    V3D_MatLib_GetBitmapRect(V3D_MatLib_FindBitmap(skin, "wndcloseup"), nullptr, nullptr, &w, &h);
    if (w < 1)
        w = kDefaultButtonSize;
    if (h < 1)
        h = w;
    return ButtonSize{w, h};
}

// Right-aligns the buttons, the minimise button one slot left of the close button. With a 200 wide
// window, margin 5 and 13 wide buttons, close goes to x 182 and minimise to 169, or to 182 while
// close is hidden. The slot is counted in the minimise button's own width, so this relies on both
// being equally wide.
void PlaceButtons(Glyph* wnd, WndData* d) {
    GlyphWatch watch(wnd);
    const int32_t m = d->buttonMargin;
    if (Glyph* close = d->closeButton)
        Glyph::MoveIfNeeded(close, wnd->width - m - close->width, m);
    // Moving a glyph can run handlers that free the window. The watch tells whether it still
    // lives, and the data is read again before use; the same pattern follows most calls on glyphs
    // below.
    if (!watch || !(d = Wnd::Data(wnd)))
        return;
    if (Glyph* min = d->minButton) {
        const bool closeShown = d->closeButton && (d->closeButton->flags & GF_SHOWN);
        Glyph::MoveIfNeeded(min, wnd->width - (closeShown ? 2 : 1) * min->width - m, m);
    }
}

// Builds the button hidden; ShowCloseButton and ShowMinimizeButton reveal it later. Returns null
// when no glyph could be created, so the window's button fields may be null.
Glyph* MakeTitleButton(Glyph* wnd, V3DMATLIB* skin, const char* up, const char* down, const char* hover,
                       const char* caption, ButtonSize size) {
    Glyph* b = Glyph::Create(ButtonClassId, nullptr);
    if (!b)
        return nullptr;
    // The up picture alone decides between pictures and a text caption; the down and hover
    // pictures are handed on as found, even when missing.
    if (V3DBITMAP* upPic = V3D_MatLib_FindBitmap(skin, up)) {
        Button::SetPictures(b, upPic, V3D_MatLib_FindBitmap(skin, down), V3D_MatLib_FindBitmap(skin, hover));
        Glyph::SetHoverTracked(b, 1);
    } else {
        Edit::SetText(Button::GetLabel(b), caption);
    }
    Glyph::AppendChild(b, wnd);
    Glyph::Resize(b, size.w, size.h);
    Glyph::Show(b, 0);
    return b;
}

// The test on piece matters: without it a null piece would match the first empty slot and pass for
// a real index.
int32_t PieceIndex(const Glyph* wnd, const Glyph* piece) {
    for (int32_t i = 0; piece && i < FP_COUNT; ++i)
        if (Frame::GetPiece(wnd, i) == piece)
            return i;
    return -1;
}

// The piece under a screen point, -1 for none.
int32_t PieceAt(Glyph* wnd, int32_t x, int32_t y) {
    // Brings the screen point into the window's own coordinates, in which the pieces' x and y are
    // given. Right and bottom edges are exclusive: a piece at x 0 with width 4 covers 0 to 3.
    // Where pieces overlap, the lowest index wins.
    const int32_t rx = x - (wnd->absX + wnd->scrollX), ry = y - (wnd->absY + wnd->scrollY);
    for (int32_t i = 0; i < FP_COUNT; ++i) {
        const Glyph* p = Frame::GetPiece(wnd, i);
        if (p && !(p->flags & GF_HIDDEN) && rx >= p->x && ry >= p->y && rx < p->x + p->width && ry < p->y + p->height)
            return i;
    }
    return -1;
}

// An axis whose minimum equals its maximum is fixed and offers no resizing cursor. With the width
// fixed at 300 and heights from 100 to 400, a bottom corner shows the vertical arrow rather than a
// diagonal. The top pieces move the window and so keep the plain arrow.
int32_t CursorFor(const WndData* d, int32_t piece) {
    const bool w = d->minWidth != d->maxWidth, h = d->minHeight != d->maxHeight;
    switch (piece) {
        case FP_LEFT:
        case FP_RIGHT:
            return w ? kCursorSizeWE : kCursorArrow;
        case FP_BOTTOM:
        case FP_STRIP:
            return h ? kCursorSizeNS : kCursorArrow;
        case FP_BOTTOM_LEFT:
        case FP_BOTTOM_RIGHT:
            if (w && h)
                return piece == FP_BOTTOM_LEFT ? kCursorSizeNESW : kCursorSizeNWSE;
            return w ? kCursorSizeWE : h ? kCursorSizeNS : kCursorArrow;
        default:
            return kCursorArrow;
    }
}

// Message 10 to the window's parent when the cursor changes.
void AskCursor(Glyph* wnd, int32_t cursor) {
    // Pointer moves call this again and again, so the message goes out only when the desktop's
    // cursor would really change.
    Glyph* desktop = Desktop::GetCurrent();
    if (!Desktop::GetCursorEnabled(desktop) || cursor == Desktop::GetCursorId(desktop) || !wnd->parent)
        return;
    GlyphMessage m = MakeMessage(GM_SET_CURSOR, 0, cursor);
    Glyph::SendMessage(wnd->parent, &m);
}

// Takes 64 bits so that callers can add a drag distance without overflow. The order sets the
// priority: the upper limit beats the lower one, and zero beats both. With limits 100 and 80 a
// value of 50 gives 80; a minimum still at -1 cannot let a negative size through.
int32_t ClampSize(int64_t v, int32_t lo, int32_t hi) {
    v = std::max<int64_t>(v, lo);
    v = std::min<int64_t>(v, hi);
    return int32_t(std::max<int64_t>(v, 0));
}

void ScreenSize(int32_t* w, int32_t* h) {
    int sw = 0, sh = 0;
    V3D_ScreenSize(&sw, &sh);
    *w = sw;
    *h = sh;
}

// Message 54: moves the window by the top pieces (any piece when it is not resizable), resizes it by the others.
// 0 when the window moved or resized itself.
int32_t Dragged(Glyph* wnd, WndData* d, const GlyphMessage* m) {
    // The dragged glyph must be one of this window's own pieces. Otherwise -1 tells HandleMessage
    // to pass the drag on to Window.
    const int32_t piece = PieceIndex(wnd, Desktop::GetDragGlyph(Desktop::GetCurrent()));
    if (piece < 0)
        return -1;
    GlyphWatch watch(wnd);
    // Fills in a minimum still at -1 before it is used below, so that a drag cannot squeeze the
    // window smaller than its frame pieces.
    Wnd::UpdateMinSize(wnd);
    if (!watch || !(d = Wnd::Data(wnd)))
        return 0;
    int64_t dx = m->args[3], dy = m->args[4];
    const int32_t x = wnd->x, y = wnd->y, w = wnd->width, h = wnd->height;
    // Cuts the drag distance so that the whole window stays in the box: with a right bound of 800,
    // x 500 and width 200, dx is at most 100. The left and top limits come last and win when the
    // box is smaller than the window. A minimised window is exempt, since its shelf place may lie
    // outside the box.
    if ((d->wndFlags & WF_BOUNDED) && !(d->wndFlags & WF_MINIMIZED)) {
        if (d->boundRight >= 0)
            dx = std::min<int64_t>(dx, int64_t(d->boundRight) - x - w);
        if (d->boundLeft >= 0)
            dx = std::max<int64_t>(dx, int64_t(d->boundLeft) - x);
        if (d->boundBottom >= 0)
            dy = std::min<int64_t>(dy, int64_t(d->boundBottom) - y - h);
        if (d->boundTop >= 0)
            dy = std::max<int64_t>(dy, int64_t(d->boundTop) - y);
    }
    const bool top = piece == FP_TOP_LEFT || piece == FP_TOP || piece == FP_TOP_RIGHT;
    // The strip is not counted among the top pieces, so on a resizable window it changes the
    // height instead of moving.
    if (top || !(d->wndFlags & WF_RESIZABLE)) {
        Glyph::Move(wnd, int32_t(x + dx), int32_t(y + dy));
        return 0;
    }
    int32_t sw = 0, sh = 0;
    ScreenSize(&sw, &sh);
    const bool keep = (d->wndFlags & WF_KEEP_ON_SCREEN) != 0;
    int32_t nx = x, ny = y, nw = w, nh = h;
    const bool left = piece == FP_LEFT || piece == FP_BOTTOM_LEFT;
    const bool right = piece == FP_RIGHT || piece == FP_BOTTOM_RIGHT;
    const bool bottom = piece == FP_BOTTOM || piece == FP_BOTTOM_LEFT || piece == FP_BOTTOM_RIGHT;
    // The shift is taken from the clamped width, not from dx, so that the right edge stays put
    // when a size limit bites. With x 100, width 300, minimum 200 and dx 250, the width becomes
    // 200, the shift 100 and x 200; the right edge remains at 400.
    if (left) {
        nw = ClampSize(int64_t(w) - dx, d->minWidth, d->maxWidth);
        int64_t shift = int64_t(w) - nw;
        if (keep && int64_t(x) + w > sw)
            shift = int64_t(x) + w - sw;
        if (x + shift < 0)
            shift = -x;
        nx = int32_t(x + shift);
    }
    if (right) {
        nw = ClampSize(int64_t(w) + dx, d->minWidth, d->maxWidth);
        // The screen limit comes after the size limits and so beats the minimum: at x 900 on a
        // 1024 wide screen a width of 200 is cut to 124.
        if (keep && int64_t(x) + nw > sw)
            nw = std::max(sw - x, 0);
    }
    if (bottom) {
        nh = ClampSize(int64_t(h) + dy, d->minHeight, d->maxHeight);
        if (keep && int64_t(y) + nh > sh)
            nh = std::max(sh - y, 0);
    }
    // The strip drags the upper edge: with dy -30 the height grows by 30 and y falls by 30, which
    // leaves the lower edge in place. As on the left side, the shift follows the clamped size.
    if (piece == FP_STRIP) {
        nh = ClampSize(int64_t(h) - dy, d->minHeight, d->maxHeight);
        int64_t shift = int64_t(h) - nh;
        if (keep && y + shift < 0)
            shift = -y;
        ny = int32_t(y + shift);
    }
    if (nw != w || nh != h)
        Glyph::Resize(wnd, nw, nh);
    if (watch && (nx != x || ny != y))
        Glyph::Move(wnd, nx, ny);
    return 0;
}

// Changes the stored bit only; any showing, moving or layout that goes with it is the caller's
// task. A glyph that is not a Wnd is left alone.
void SetWndFlag(Glyph* wnd, uint32_t bit, int32_t on) {
    if (WndData* d = Wnd::Data(wnd))
        d->wndFlags = on ? d->wndFlags | bit : d->wndFlags & ~bit;
}
int32_t WndFlag(const Glyph* wnd, uint32_t bit) {
    const WndData* d = Wnd::Data(wnd);
    return d && (d->wndFlags & bit) ? 1 : 0;
}

}  // namespace

// ---- Wnd --------------------------------------------------------------------------------------------------------

int32_t Wnd::GetClassId() {
    return WndClassId;
}
int32_t Wnd::OwnDataSize() {
    return int32_t(sizeof(WndData));
}
WndData* Wnd::Data(const Glyph* wnd) {
    return static_cast<WndData*>(Glyph::GetClassData(wnd, WndClassId));
}

// Fills the data of a new window, or of a copy when source is a Wnd. Returns 0 when the glyph
// carries no Wnd data.
int32_t Wnd::Init(Glyph* wnd, Glyph* source) {
    auto* d = static_cast<WndData*>(Glyph::GetClassData(wnd, WndClassId));
    if (!d)
        return 0;
    if (const WndData* t = source ? Data(source) : nullptr) {
        // A copy takes over everything; its glyph fields are its own copies.
        *d = *t;
        // The struct copy left the source's own glyphs in these fields, so each must be replaced
        // by its counterpart here. The title is looked up between the two top pieces because it is
        // a child of that piece; the others are children of the window.
        Glyph* topCopy = Frame::GetPiece(wnd, FP_TOP);
        d->title = CopiedChild(topCopy, Frame::GetPiece(source, FP_TOP), t->title);
        d->dock = CopiedChild(wnd, source, t->dock);
        d->closeButton = CopiedChild(wnd, source, t->closeButton);
        d->minButton = CopiedChild(wnd, source, t->minButton);
        return 1;
    }
    // The pieces are drag regions already (Frame::Init).
    d->title = Glyph::Create(LabelClassId, nullptr);
    if (d->title) {
        Edit::SetWordWrap(d->title, 0);
        Glyph::AppendChild(d->title, Frame::GetPiece(wnd, FP_TOP));
        Glyph::Move(d->title, 0, 0);
    }
    d->dock = Glyph::Create(DockClassId, nullptr);
    if (d->dock)
        Glyph::AppendChild(d->dock, wnd);
    V3DMATLIB* skin = GlyphClass::GetDefaultSkin();
    const ButtonSize size = TitleButtonSize(skin);
    // Centres the buttons in the top edge: a height of 23 with 13 high buttons gives 5.
    // PlaceButtons uses the same margin from the right side.
    d->buttonMargin = (Frame::GetTopHeight(wnd) - size.h) / 2;
    if (g_createTitleButtons) {
        d->closeButton = MakeTitleButton(wnd, skin, "wndcloseup", "wndclosedown", "wndclosehvr", "X", size);
        d->minButton = MakeTitleButton(wnd, skin, "wndminup", "wndmindown", "wndminhvr", "_", size);
        PlaceButtons(wnd, d);
    }
    d->wndFlags = kNewWndFlags;
    // The Desktop reports the piece being dragged, and Dragged turns that glyph back into an index
    // to choose between moving and resizing.
    for (int32_t i = 0; i < FP_COUNT; ++i)
        Glyph::SetSelfDraggable(Frame::GetPiece(wnd, i), 1);
    Glyph::SetHoverTracked(wnd, 1);
    d->boundLeft = d->boundTop = d->boundRight = d->boundBottom = -1;
    d->minWidth = d->minHeight = -1;
    d->maxWidth = d->maxHeight = INT32_MAX;
    return 1;
}

// Cases that return have dealt with the message themselves; those that break fall through to
// Window. Any case that calls into other glyphs and goes on afterwards must check its watch and
// fetch the data again.
int32_t Wnd::HandleMessage(Glyph* wnd, GlyphMessage* m) {
    WndData* d = Data(wnd);
    if (!d || !m)
        return Window::HandleMessage(wnd, m);
    // Minimising turns the bounds off, or the window could be held back from its place at the
    // bottom of its parent.
    const bool boundedNow = (d->wndFlags & WF_BOUNDED) && !(d->wndFlags & WF_MINIMIZED);
    switch (m->code) {
        // The arguments carry the addresses of the wanted width and height, which are changed in
        // place before Window sees them. A side that would cross its bound keeps its present size
        // and is not trimmed: at x 100 with a right bound of 500 and width 300, a request for 450
        // stays 300, not 400.
        case GM_RESIZE_REQUEST: {
            auto* w = reinterpret_cast<int32_t*>(m->args[0]);
            auto* h = reinterpret_cast<int32_t*>(m->args[1]);
            if (boundedNow && w && h) {
                if (d->boundRight >= 0 && int64_t(wnd->x) + *w > d->boundRight)
                    *w = wnd->width;
                if (d->boundBottom >= 0 && int64_t(wnd->y) + *h > d->boundBottom)
                    *h = wnd->height;
            }
            Window::HandleMessage(wnd, m);
            return 1;
        }
        // Window goes first, because the title, dock and buttons are then fitted to the top piece
        // and client as they stand after its layout.
        case GM_RESIZED: {
            GlyphWatch watch(wnd);
            Window::HandleMessage(wnd, m);
            if (!watch || !(d = Data(wnd)))
                return 1;
            if (Glyph* top = Frame::GetPiece(wnd, FP_TOP); top && d->title) {
                Glyph::ResizeIfNeeded(d->title, top->width, top->height);
                if (watch && (d = Data(wnd)))
                    View::CenterVertically(d->title);
            }
            if (!watch || !(d = Data(wnd)))
                return 1;
            // The dock takes the client's corner and width but keeps its own height. Moving the
            // client below it is done under GM_CHILD_RESIZED.
            if (const Glyph* client = Window::GetClient(wnd); client && d->dock) {
                Glyph::MoveIfNeeded(d->dock, client->x, client->y);
                if (watch && (d = Data(wnd)) && d->dock)
                    Glyph::ResizeIfNeeded(d->dock, client->width, d->dock->height);
            }
            if (watch && (d = Data(wnd)))
                PlaceButtons(wnd, d);
            return 1;
        }
        // Edits the wanted position in place. Right and bottom are applied last and win when the
        // box is too small: with bounds 0 and 100 and a width of 200, x becomes -100.
        case GM_MOVE_REQUEST: {
            auto* x = reinterpret_cast<int32_t*>(m->args[0]);
            auto* y = reinterpret_cast<int32_t*>(m->args[1]);
            if (!boundedNow || !x || !y)
                break;
            if (d->boundLeft >= 0)
                *x = std::max(*x, d->boundLeft);
            if (d->boundTop >= 0)
                *y = std::max(*y, d->boundTop);
            if (d->boundRight >= 0)
                *x = int32_t(std::min<int64_t>(*x, int64_t(d->boundRight) - wnd->width));
            if (d->boundBottom >= 0)
                *y = int32_t(std::min<int64_t>(*y, int64_t(d->boundBottom) - wnd->height));
            return 1;
        }
        case GM_SKIN_CHANGED: {
            GlyphWatch watch(wnd);
            Glyph::SetSkin(d->dock, wnd->skin);
            if (watch)
                Window::HandleMessage(wnd, m);
            if (!watch || !(d = Data(wnd)))
                return 1;
            // Both the button size and the top edge may differ in the new skin, so the margin is
            // worked out again. The closing PlaceButtons is needed because resizing a hidden
            // button does not place it (see GM_CHILD_RESIZED).
            const ButtonSize size = TitleButtonSize(wnd->skin);
            d->buttonMargin = (Frame::GetTopHeight(wnd) - size.h) / 2;
            Glyph::Resize(d->closeButton, size.w, size.h);
            if (watch && (d = Data(wnd)))
                Glyph::Resize(d->minButton, size.w, size.h);
            if (watch && (d = Data(wnd)))
                PlaceButtons(wnd, d);
            return 1;
        }
        case GM_ACTIVATED:
            if (d->wndFlags & WF_BRING_TO_FRONT)
                Glyph::BringToFront(wnd);
            return 1;
        // While a glyph holds the capture the cursor is left alone, so a resizing cursor lasts
        // through a drag that runs outside the window.
        case GM_POINTER_LEFT:
            if (!Desktop::GetCapture(Desktop::GetCurrent()))
                AskCursor(wnd, kCursorArrow);
            return 1;
        case GM_BUTTON_DOWN: {
            GlyphWatch watch(wnd);
            // A left press anywhere that reaches a minimised window brings it back. It is restored
            // before it leaves the shelf, and only then takes the focus.
            if (m->args[kMessageButtonArg] == 1 && (d->wndFlags & WF_MINIMIZED)) {
                Restore(wnd);
                if (watch)
                    Desktop::UnshelveWindow(Desktop::GetCurrent(), wnd);
            }
            if (watch)
                Desktop::SetFocus(Desktop::GetCurrent(), wnd);
            return 1;
        }
        case GM_POINTER_MOVE:
            if (!Desktop::GetCapture(Desktop::GetCurrent()) && (d->wndFlags & WF_RESIZABLE))
                AskCursor(wnd, CursorFor(d, PieceAt(wnd, int32_t(m->args[0]), int32_t(m->args[1]))));
            return 1;
        case GM_ACTIVATE_ON_PRESS:
            if (!(wnd->flags & GF_DISABLED))
                Desktop::SetActiveWindow(Desktop::GetCurrent(), wnd);
            return 1;
        case GM_EDITED:
            if (ArgGlyph(m->args[0]) != d->title)
                break;
            View::CenterVertically(d->title);
            return 1;
        case GM_CLICKED: {
            // The null test keeps a message without a sender from matching a button that was never
            // created.
            Glyph* from = ArgGlyph(m->args[0]);
            if (from && from == d->closeButton) {
                // After Free the window must not be touched again, hence the direct return.
                // Without the flag, closing only hides the window and it can be shown again.
                if (d->wndFlags & WF_FREE_ON_CLOSE)
                    Glyph::Free(wnd);
                else
                    Glyph::Show(wnd, 0);
                return 1;
            }
            if (from && from == d->minButton) {
                GlyphWatch watch(wnd);
                Minimize(wnd);
                if (watch)
                    Desktop::ShelveWindow(Desktop::GetCurrent(), wnd);
                return 1;
            }
            break;
        }
        case GM_DRAGGED: {
            // Zero, meaning the window moved or resized itself, goes back to the sender as it is;
            // only -1 leads to Window.
            const int32_t answer = Dragged(wnd, d, m);
            if (answer >= 0)
                return answer;
            Window::HandleMessage(wnd, m);
            return 1;
        }
        case GM_CHILD_RESIZED: {
            Glyph* child = ArgGlyph(m->args[0]);
            // The client takes what the dock leaves: in a 300 high window with a top of 20, a
            // bottom of 4 and a dock of 24 it gets 252. Once HideDock has cleared the flag, this
            // no longer applies.
            if (child && child == d->dock && (d->wndFlags & WF_DOCK)) {
                Glyph* client = Window::GetClient(wnd);
                GlyphWatch watch(wnd);
                Glyph::Move(client, d->dock->x, d->dock->y + d->dock->height);
                if (watch && (d = Data(wnd)) && d->dock)
                    Glyph::Resize(
                        client, client->width,
                        wnd->height - d->dock->height - Frame::GetTopHeight(wnd) - Frame::GetBottomHeight(wnd));
                return 1;
            }
            // A button's x depends on its width, so a shown one is placed again after a change of
            // size.
            if (child && (child == d->closeButton || child == d->minButton) && (child->flags & GF_SHOWN)) {
                PlaceButtons(wnd, d);
                return 1;
            }
            break;
        }
        default:
            break;
    }
    return Window::HandleMessage(wnd, m);
}

Glyph* Wnd::GetTitle(const Glyph* wnd) {
    const WndData* d = Data(wnd);
    return d ? d->title : nullptr;
}
Glyph* Wnd::GetDock(const Glyph* wnd) {
    const WndData* d = Data(wnd);
    return d ? d->dock : nullptr;
}
Glyph* Wnd::GetCloseButton(const Glyph* wnd) {
    const WndData* d = Data(wnd);
    return d ? d->closeButton : nullptr;
}
Glyph* Wnd::GetMinimizeButton(const Glyph* wnd) {
    const WndData* d = Data(wnd);
    return d ? d->minButton : nullptr;
}
uint32_t Wnd::GetFlags(const Glyph* wnd) {
    const WndData* d = Data(wnd);
    return d ? d->wndFlags : 0;
}

// Turning the bounds on pulls the window into the box at once; turning them off leaves it where it
// is.
void Wnd::SetBounded(Glyph* wnd, int32_t on) {
    SetWndFlag(wnd, WF_BOUNDED, on);
    if (on)
        ApplyBounds(wnd);
}
int32_t Wnd::IsBounded(const Glyph* wnd) {
    return WndFlag(wnd, WF_BOUNDED);
}
// Stores all four sides before the single ApplyBounds, so the window never moves by a half-changed
// box. The limits are kept but have no effect until WF_BOUNDED is set.
void Wnd::SetBounds(Glyph* wnd, int32_t left, int32_t top, int32_t right, int32_t bottom) {
    WndData* d = Data(wnd);
    if (!d)
        return;
    d->boundLeft = left;
    d->boundTop = top;
    d->boundRight = right;
    d->boundBottom = bottom;
    if (d->wndFlags & WF_BOUNDED)
        ApplyBounds(wnd);
}
void Wnd::SetBoundLeft(Glyph* wnd, int32_t value) {
    if (const WndData* d = Data(wnd))
        SetBounds(wnd, value, d->boundTop, d->boundRight, d->boundBottom);
}
void Wnd::SetBoundTop(Glyph* wnd, int32_t value) {
    if (const WndData* d = Data(wnd))
        SetBounds(wnd, d->boundLeft, value, d->boundRight, d->boundBottom);
}
void Wnd::SetBoundRight(Glyph* wnd, int32_t value) {
    if (const WndData* d = Data(wnd))
        SetBounds(wnd, d->boundLeft, d->boundTop, value, d->boundBottom);
}
void Wnd::SetBoundBottom(Glyph* wnd, int32_t value) {
    if (const WndData* d = Data(wnd))
        SetBounds(wnd, d->boundLeft, d->boundTop, d->boundRight, value);
}
// For a glyph that is not a Wnd this gives -1, the same answer as for a side without a limit.
int32_t Wnd::GetBoundLeft(const Glyph* wnd) {
    const WndData* d = Data(wnd);
    return d ? d->boundLeft : -1;
}
int32_t Wnd::GetBoundTop(const Glyph* wnd) {
    const WndData* d = Data(wnd);
    return d ? d->boundTop : -1;
}
int32_t Wnd::GetBoundRight(const Glyph* wnd) {
    const WndData* d = Data(wnd);
    return d ? d->boundRight : -1;
}
int32_t Wnd::GetBoundBottom(const Glyph* wnd) {
    const WndData* d = Data(wnd);
    return d ? d->boundBottom : -1;
}
void Wnd::GetBounds(const Glyph* wnd, int32_t* left, int32_t* top, int32_t* right, int32_t* bottom) {
    const WndData* d = Data(wnd);
    if (!d)
        return;
    if (left)
        *left = d->boundLeft;
    if (top)
        *top = d->boundTop;
    if (right)
        *right = d->boundRight;
    if (bottom)
        *bottom = d->boundBottom;
}
// Only stores the limits; the window keeps its size until a later drag. Passing -1 has
// UpdateMinSize derive that side from the frame.
void Wnd::SetMinSize(Glyph* wnd, int32_t width, int32_t height) {
    if (WndData* d = Data(wnd)) {
        d->minWidth = width;
        d->minHeight = height;
    }
}
void Wnd::GetMinSize(const Glyph* wnd, int32_t* width, int32_t* height) {
    if (const WndData* d = Data(wnd)) {
        if (width)
            *width = d->minWidth;
        if (height)
            *height = d->minHeight;
    }
}
// Setting a maximum equal to the minimum locks that axis, and CursorFor then stops offering to
// resize it.
void Wnd::SetMaxSize(Glyph* wnd, int32_t width, int32_t height) {
    if (WndData* d = Data(wnd)) {
        d->maxWidth = width;
        d->maxHeight = height;
    }
}
void Wnd::GetMaxSize(const Glyph* wnd, int32_t* width, int32_t* height) {
    if (const WndData* d = Data(wnd)) {
        if (width)
            *width = d->maxWidth;
        if (height)
            *height = d->maxHeight;
    }
}

void Wnd::SetResizable(Glyph* wnd, int32_t on) {
    SetWndFlag(wnd, WF_RESIZABLE, on);
}
int32_t Wnd::IsResizable(const Glyph* wnd) {
    return WndFlag(wnd, WF_RESIZABLE);
}
// Read when a drag resizes the window; a drag that moves it ignores this flag.
void Wnd::SetKeepOnScreen(Glyph* wnd) {
    SetWndFlag(wnd, WF_KEEP_ON_SCREEN, 1);
}
int32_t Wnd::IsKeepOnScreen(const Glyph* wnd) {
    return WndFlag(wnd, WF_KEEP_ON_SCREEN);
}
void Wnd::SetFreeOnClose(Glyph* wnd) {
    SetWndFlag(wnd, WF_FREE_ON_CLOSE, 1);
}
int32_t Wnd::IsFreeOnClose(const Glyph* wnd) {
    return WndFlag(wnd, WF_FREE_ON_CLOSE);
}
void Wnd::ClearBringToFront(Glyph* wnd) {
    SetWndFlag(wnd, WF_BRING_TO_FRONT, 0);
}
int32_t Wnd::IsMinimized(const Glyph* wnd) {
    return WndFlag(wnd, WF_MINIMIZED);
}
int32_t Wnd::HasDock(const Glyph* wnd) {
    return WndFlag(wnd, WF_DOCK);
}
// Tells whether the button has been turned on, not whether it is visible now: the flag stays set
// while the window is minimised, and Restore relies on that.
int32_t Wnd::IsCloseButtonShown(const Glyph* wnd) {
    return WndFlag(wnd, WF_CLOSE_SHOWN);
}
int32_t Wnd::IsMinimizeButtonShown(const Glyph* wnd) {
    return WndFlag(wnd, WF_MINIMIZE_SHOWN);
}

void Wnd::HideDock(Glyph* wnd) {
    WndData* d = Data(wnd);
    if (!d)
        return;
    // The flag goes first, so that a dock resize reported during the calls below no longer moves
    // the client.
    d->wndFlags &= ~uint32_t(WF_DOCK);
    GlyphWatch watch(wnd);
    Glyph::Show(d->dock, 0);
    if (watch)
        Glyph::Resize(wnd, wnd->width, wnd->height);
}

void Wnd::ShowCloseButton(Glyph* wnd) {
    WndData* d = Data(wnd);
    if (!d)
        return;
    d->wndFlags |= WF_CLOSE_SHOWN;
    GlyphWatch watch(wnd);
    Glyph::Show(d->closeButton, 1);
    // The minimise button makes room by moving one slot left, to the place PlaceButtons gives it
    // when the close button is shown.
    if (watch && (d = Data(wnd)) && d->minButton)
        Glyph::Move(d->minButton, wnd->width - 2 * d->minButton->width - d->buttonMargin, d->buttonMargin);
}

void Wnd::ShowMinimizeButton(Glyph* wnd) {
    WndData* d = Data(wnd);
    if (!d)
        return;
    d->wndFlags |= WF_MINIMIZE_SHOWN;
    GlyphWatch watch(wnd);
    Glyph::Show(d->minButton, 1);
    if (watch && (d = Data(wnd)))
        PlaceButtons(wnd, d);
}

// Saves the place and size for Restore, then shrinks the window to a bare title strip. The early
// return for a minimised window matters: a second run would overwrite the saved values with the
// strip's own.
void Wnd::Minimize(Glyph* wnd) {
    WndData* d = Data(wnd);
    if (!d || (d->wndFlags & WF_MINIMIZED))
        return;
    d->savedX = wnd->x;
    d->savedY = wnd->y;
    d->savedWidth = wnd->width;
    d->savedHeight = wnd->height;
    // Must be set before the Resize and Move below, because it is what lifts the bounds for them.
    // The flags for shown buttons stay as they are.
    d->wndFlags |= WF_MINIMIZED;
    GlyphWatch watch(wnd);
    for (Glyph* g : {Window::GetClient(wnd), d->closeButton, d->minButton})
        if (watch)
            Glyph::Show(g, 0);
    if (!watch)
        return;
    int32_t sw = 0, sh = 0;
    ScreenSize(&sw, &sh);
    const int32_t top = Frame::GetTopHeight(wnd);
    // An eighth of the screen's width and as high as the top edge, at the bottom left of the
    // parent: 1920 gives 240, and a 1080 high parent with a top of 20 gives y 1060.
    Glyph::Resize(wnd, sw / 8, top);
    const int32_t parentHeight = wnd->parent ? wnd->parent->height : sh;
    if (watch)
        Glyph::Move(wnd, 0, parentHeight - top);
    // DragRegion captures the pointer only while enabled, so a press on the disabled title strip
    // starts no drag.
    for (int32_t i : {FP_TOP_LEFT, FP_TOP, FP_TOP_RIGHT})
        if (watch)
            Glyph::Enable(Frame::GetPiece(wnd, i), 0);
    for (int32_t i : {FP_LEFT, FP_RIGHT, FP_BOTTOM_LEFT, FP_BOTTOM, FP_BOTTOM_RIGHT})
        if (watch)
            Glyph::Show(Frame::GetPiece(wnd, i), 0);
}

// Undoes Minimize in a set order. The position comes back before the size because the bounds check
// on a resize adds the new width to the current x; at the shelf position it would test the wrong
// edges.
void Wnd::Restore(Glyph* wnd) {
    WndData* d = Data(wnd);
    if (!d || !(d->wndFlags & WF_MINIMIZED))
        return;
    d->wndFlags &= ~uint32_t(WF_MINIMIZED);
    GlyphWatch watch(wnd);
    Glyph::Move(wnd, d->savedX, d->savedY);
    if (!watch || !(d = Data(wnd)))
        return;
    Glyph::Show(Window::GetClient(wnd), 1);
    // Only the title buttons that were shown before come back.
    if (watch && (d = Data(wnd)) && (d->wndFlags & WF_CLOSE_SHOWN))
        Glyph::Show(d->closeButton, 1);
    if (watch && (d = Data(wnd)) && (d->wndFlags & WF_MINIMIZE_SHOWN))
        Glyph::Show(d->minButton, 1);
    for (int32_t i : {FP_TOP_LEFT, FP_TOP, FP_TOP_RIGHT})
        if (watch)
            Glyph::Enable(Frame::GetPiece(wnd, i), 1);
    for (int32_t i : {FP_LEFT, FP_RIGHT, FP_BOTTOM_LEFT, FP_BOTTOM, FP_BOTTOM_RIGHT})
        if (watch)
            Glyph::Show(Frame::GetPiece(wnd, i), 1);
    if (watch && (d = Data(wnd)))
        Glyph::Resize(wnd, d->savedWidth, d->savedHeight);
}

// Moves the window into the box without changing its size. Right and bottom win over left and top,
// as in GM_MOVE_REQUEST. Nothing reads the window after the Move, which might have freed it.
void Wnd::ApplyBounds(Glyph* wnd) {
    WndData* d = Data(wnd);
    if (!d || g_applyingBounds || (d->wndFlags & WF_MINIMIZED))
        return;
    g_applyingBounds = true;
    int64_t x = wnd->x, y = wnd->y;
    if (d->boundLeft >= 0)
        x = std::max<int64_t>(x, d->boundLeft);
    if (d->boundTop >= 0)
        y = std::max<int64_t>(y, d->boundTop);
    if (d->boundRight >= 0)
        x = std::min<int64_t>(x, int64_t(d->boundRight) - wnd->width);
    if (d->boundBottom >= 0)
        y = std::min<int64_t>(y, int64_t(d->boundBottom) - wnd->height);
    Glyph::Move(wnd, int32_t(x), int32_t(y));
    g_applyingBounds = false;
}

// Derives a minimum as the widest left piece plus the widest right one, and likewise for top and
// bottom: left pieces of 4, 4 and 12 and the same on the right give 24. If only one side is -1,
// the other is still raised to the frame's size when smaller. Derived values are never -1, so this
// happens once and does not follow later changes of the pieces.
void Wnd::UpdateMinSize(Glyph* wnd) {
    WndData* d = Data(wnd);
    if (!d || (d->minWidth != -1 && d->minHeight != -1))
        return;
    auto widest = [&](std::initializer_list<int32_t> pieces) {
        int32_t v = 0;
        for (int32_t i : pieces)
            v = std::max(v, Glyph::GetWidth(Frame::GetPiece(wnd, i)));
        return v;
    };
    auto tallest = [&](std::initializer_list<int32_t> pieces) {
        int32_t v = 0;
        for (int32_t i : pieces)
            v = std::max(v, Glyph::GetHeight(Frame::GetPiece(wnd, i)));
        return v;
    };
    const int32_t w =
        widest({FP_TOP_LEFT, FP_LEFT, FP_BOTTOM_LEFT}) + widest({FP_TOP_RIGHT, FP_RIGHT, FP_BOTTOM_RIGHT});
    const int32_t h =
        tallest({FP_TOP_LEFT, FP_TOP, FP_TOP_RIGHT}) + tallest({FP_BOTTOM_LEFT, FP_BOTTOM, FP_BOTTOM_RIGHT});
    d->minWidth = std::max(d->minWidth, w);
    d->minHeight = std::max(d->minHeight, h);
}

void Wnd::SetCreateTitleButtons(int32_t on) {
    g_createTitleButtons = on != 0;
}
int32_t Wnd::GetCreateTitleButtons() {
    return g_createTitleButtons ? 1 : 0;
}

// ---- DragRegion -------------------------------------------------------------------------------------------------

int32_t DragRegion::GetClassId() {
    return DragRegionClassId;
}

// Handles the left button on an enabled region; other buttons, other messages and disabled regions
// go to Picture.
int32_t DragRegion::HandleMessage(Glyph* region, GlyphMessage* m) {
    const bool mine = region && DragRegionClassId >= 0 && Glyph::IsOfClass(DragRegionClassId, region);
    if (mine && m && m->args[kMessageButtonArg] == 1 && (region->flags & GF_ENABLED)) {
        Glyph* desktop = Desktop::GetCurrent();
        if (m->code == GM_BUTTON_DOWN) {
            Desktop::SetCapture(desktop, region);
            return 1;
        }
        if (m->code == GM_BUTTON_UP) {
            // Releases only its own capture, so that one taken over by another glyph meanwhile is
            // left intact.
            if (Desktop::GetCapture(desktop) == region)
                Desktop::SetCapture(desktop, nullptr);
            // The region's parent is the window, so this is the window's parent, the same receiver
            // AskCursor uses.
            Glyph* grandparent = region->parent ? region->parent->parent : nullptr;
            GlyphMessage cursor = MakeMessage(GM_SET_CURSOR, 0, kCursorArrow);
            Glyph::SendMessage(grandparent, &cursor);
            return 1;
        }
    }
    return Picture::HandleMessage(region, m);
}
