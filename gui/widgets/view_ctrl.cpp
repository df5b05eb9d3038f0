// ViewCtrl: the frame and content View, the lazily created bars, their layout relative to the scroll position, and
// scrolling by bar changes, the wheel and the scroll operations.
#include "gui/widgets/view_ctrl.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "gui/desktop.h"
#include "gui/glyph_message.h"
#include "gui/widgets/control.h"
#include "gui/widgets/frame.h"
#include "gui/widgets/gui_font.h"
#include "gui/widgets/picture.h"
#include "gui/widgets/scroll_bar.h"
#include "gui/widgets/view.h"
#include "gui/widgets/widget_classes.h"
#include "render/image_readers.h"
#include "render/matlib.h"
#include "render/v3d_font.h"

namespace {

// Border of a control made from scratch; a copy takes the border of its source, and RemoveBorder
// sets it to 0.
constexpr int32_t kInitialBorder = 2;
constexpr float kInitialHStep = 10.0f;
constexpr int32_t kSkinPaletteEntry = 5;
// Showing one bar can make the other necessary and the other way round; the layout settles within a few passes.
constexpr int kMaxLayoutPasses = 8;

bool IsShown(const Glyph* g) {
    return g && (g->flags & GF_SHOWN);
}

// A slot counts as a real bar only while its flag is set, so the pointer and the flag must change
// together, as MakeBar does. Code that ranges a bar or subtracts its size asks here first, because
// a placeholder is a plain Glyph.
bool IsReal(const ViewCtrlData* d, const Glyph* bar) {
    if (!bar)
        return false;
    return (bar == d->vScrollBar && (d->flags & VCF_VBAR_REAL)) || (bar == d->hScrollBar && (d->flags & VCF_HBAR_REAL));
}

// A placeholder takes no room from the frame, even when its shown flag is set.
int32_t ShownWidth(const ViewCtrlData* d, const Glyph* bar) {
    return IsReal(d, bar) && IsShown(bar) ? bar->width : 0;
}
int32_t ShownHeight(const ViewCtrlData* d, const Glyph* bar) {
    return IsReal(d, bar) && IsShown(bar) ? bar->height : 0;
}

// Ranges one real bar from the content extent along its axis: [start, start + size) against the View's length.
void RangeBar(Glyph* bar, int32_t start, int32_t size, int32_t viewLength) {
    // The sum is made in 64 bits, since start and size near the int32 limits would overflow.
    // Content that fits hides the bar and leaves its old range in place.
    if (start >= 0 && int64_t(start) + size <= viewLength) {
        Glyph::Show(bar, 0);
        return;
    }
    // A disabled bar stays hidden even though the content overflows; its range is still set.
    Glyph::Show(bar, (bar->flags & GF_ENABLED) ? 1 : 0);
    // The fraction of the step is dropped: 14.7 counts as 14.
    const int64_t s = int64_t(ScrollBar::GetStep(bar));
    const int64_t minimum = start < 0 ? start : 0;
    // The part beyond the View's end is rounded up past the next whole step. With start -30, size
    // 200, View 100 and step 20, the minimum is -30, 70 lies beyond, and the maximum is 20 * (70 /
    // 20 + 1) = 80. BarChanged later cuts a change to the 70 that really exist.
    const int64_t beyond = std::max<int64_t>(int64_t(start) + size - viewLength, 0);
    // A step below 1 gives an empty range instead of a division by zero.
    const int64_t maximum = s > 0 ? std::min<int64_t>(s * (beyond / s + 1), INT32_MAX) : 0;
    GlyphWatch watch(bar);
    ScrollBar::SetRange(bar, int32_t(std::max(maximum, minimum)), int32_t(minimum));
    // The division is on integers, so the value is 0 as long as the range is longer than the
    // distance of the start from 0: with the range -30 to 80, 30 / 110 gives 0.
    const int64_t span = maximum - minimum;
    if (watch)
        ScrollBar::SetValue(bar, span > 0 ? int32_t(std::llabs(start) / span) : 0);
}

// Resizes the frame to the client less the shown bars.
void FitFrame(Glyph* ctrl, ViewCtrlData* d) {
    const Glyph* client = Window::GetClient(ctrl);
    // Only real, shown bars are subtracted: a client 200 wide with a vertical bar of 16 gives a
    // frame of 184. If the size changes, the frame's resize message brings PlaceView into play.
    Glyph::ResizeIfNeeded(d->frame, Glyph::GetWidth(client) - ShownWidth(d, d->vScrollBar),
                          Glyph::GetHeight(client) - ShownHeight(d, d->hScrollBar));
}

// The View's scroll that keeps the content against the View's end, or its start at the View's start (message 9 and
// 75 with the keep flags).
int32_t KeepDelta(int32_t start, int32_t size, int32_t viewLength) {
    // Content scrolled up whose end has come loose from the View's end is pulled back to it. With
    // start -80, size 150 and View 100 the end is at 70, so the result is 30 and the end lands on
    // 100.
    if (start < 0 && int64_t(start) + size < viewLength)
        return int32_t(std::clamp<int64_t>(int64_t(viewLength) - start - size, INT32_MIN, INT32_MAX));
    // A gap before the content is closed: a start of 12 gives -12.
    if (start >= 1)
        return -start;
    return 0;
}

// The View at (border, border) in the frame, as large as the frame less the border.
void PlaceView(Glyph* ctrl, ViewCtrlData* d) {
    if (!d->view || !d->frame)
        return;
    GlyphWatch watch(ctrl);
    Glyph::MoveIfNeeded(d->view, d->border, d->border);
    // The border is taken off once, not twice: it is a gap at the left and top only, and the View
    // reaches the frame's right and bottom edges. A frame 100 wide with border 2 holds a View 98
    // wide at x 2. The data is fetched again because the move may have run handlers that changed
    // it.
    if (watch && (d = ViewCtrl::Data(ctrl)) && d->frame)
        Glyph::ResizeIfNeeded(d->view, d->frame->width - d->border, d->frame->height - d->border);
}

// The order matters: the frame follows the client and the bars, the View follows the frame, the
// keep scroll needs the View's new length, and the bar ranges need the position after that scroll.
void Relayout(Glyph* ctrl, ViewCtrlData* d) {
    GlyphWatch watch(ctrl);
    FitFrame(ctrl, d);
    // An unchanged frame sends no message 62: the View is placed here as well.
    if (watch && (d = ViewCtrl::Data(ctrl)))
        PlaceView(ctrl, d);
    if (!watch || !(d = ViewCtrl::Data(ctrl)))
        return;
    const ViewData* v = View::Data(d->view);
    if (v) {
        int32_t sx = 0, sy = 0;
        // The position is corrected only in a direction that has its real bar; with a placeholder
        // the content stays where its owner put it.
        if ((d->flags & VCF_KEEP_VERTICAL) && (d->flags & VCF_VBAR_REAL))
            sy = KeepDelta(v->extentY, v->extentH, d->view->height);
        if ((d->flags & VCF_KEEP_HORIZONTAL) && (d->flags & VCF_HBAR_REAL))
            sx = KeepDelta(v->extentX, v->extentW, d->view->width);
        View::ScrollBy(d->view, sy, sx);
    }
    // Runs without a View too, so that the bars still follow the client's edges after DetachView.
    if (watch)
        ViewCtrl::LayoutScrollBars(ctrl);
}

// Message 43 or 44 from one of the bars: scroll by the change, cut to the content.
int32_t BarChanged(Glyph* ctrl, ViewCtrlData* d, Glyph* bar, int32_t change) {
    const ViewData* v = View::Data(d->view);
    if (!v)
        return 1;
    // HandleMessage lets only the two bars through, so a bar that is not the vertical one is the
    // horizontal one.
    const bool vertical = bar == d->vScrollBar;
    const int32_t start = vertical ? v->extentY : v->extentX;
    const int32_t size = vertical ? v->extentH : v->extentW;
    const int32_t viewLength = vertical ? d->view->height : d->view->width;
    int64_t c = change;
    // Never past either end, and never the other way round when the content already fits.
    if (c < 0)
        c = std::max<int64_t>(c, std::min(start, 0));
    // With start -30, size 200 and View 100, a change of 90 is cut to the 70 left beyond the end,
    // and a change of -50 is cut to -30, the distance back to the start.
    if (c > 0)
        c = std::min<int64_t>(c, std::max<int64_t>(int64_t(start) + size - viewLength, 0));
    GlyphWatch watch(ctrl);
    // A bar moving forward moves the content back, hence the minus sign.
    if (vertical)
        View::ScrollBy(d->view, int32_t(-c), 0);
    else
        View::ScrollBy(d->view, 0, int32_t(-c));
    // The scroll can reach handlers that replace the View or end the control, so the data and the
    // extent are read afresh before they are used again.
    if (!watch || !(d = ViewCtrl::Data(ctrl)) || !(v = View::Data(d->view)))
        return 1;
    const int32_t nStart = vertical ? v->extentY : v->extentX;
    const int32_t nSize = vertical ? v->extentH : v->extentW;
    // As long as the content overflows and really moved, the bars keep their present ranges here.
    // They are laid out again when the content now fits or when the cut left nothing to scroll.
    const bool overflows = nStart < 0 || int64_t(nStart) + nSize > viewLength;
    if (overflows && c != 0)
        return 1;
    ViewCtrl::LayoutScrollBars(ctrl);
    return 1;
}

// Message 38: over the View and inside the active window, the wheel goes to the bar of an overflowing direction.
void Wheel(Glyph* ctrl, ViewCtrlData* d, const GlyphMessage* m) {
    const Glyph* view = d->view;
    const ViewData* v = View::Data(view);
    if (!v || !d->frame)
        return;
    // The View's x and y are relative to the frame, so the pointer is brought into the frame's
    // coordinates before the test.
    const int32_t px = int32_t(m->args[0]) - (d->frame->absX + d->frame->scrollX);
    const int32_t py = int32_t(m->args[1]) - (d->frame->absY + d->frame->scrollY);
    // The right and bottom edges are outside: a View at x 2 with width 98 takes 2 to 99.
    if (px < view->x || py < view->y || px >= view->x + view->width || py >= view->y + view->height)
        return;
    // The control may itself be the active window or lie anywhere below it.
    Glyph* active = Desktop::GetActiveWindow(Desktop::GetCurrent());
    if (!active || !(active == ctrl || Glyph::IsDescendantOf(ctrl, active)))
        return;
    Glyph* bar = nullptr;
    bool overflows = false;
    // The vertical bar comes first. The horizontal bar gets the wheel only when the vertical one
    // is absent or disabled.
    if (d->vScrollBar && (d->vScrollBar->flags & GF_ENABLED)) {
        bar = d->vScrollBar;
        overflows = v->extentY < 0 || int64_t(v->extentY) + v->extentH > view->height;
    } else if (d->hScrollBar && (d->hScrollBar->flags & GF_ENABLED)) {
        bar = d->hScrollBar;
        overflows = v->extentX < 0 || int64_t(v->extentX) + v->extentW > view->width;
    }
    // A placeholder has nothing to scroll with.
    if (!bar || !overflows || !IsReal(d, bar))
        return;
    GlyphMessage wheel = *m;
    // The copy is marked with the control as its source. If the bar passes the message back up,
    // HandleMessage sees its own mark and gives it to Control; without the mark the two would send
    // it to each other without end.
    wheel.source = GlyphArg(ctrl);
    Glyph::SendMessage(bar, &wheel);
}

// Each call may run handlers, so the data is fetched again before the next part is touched, and
// the work stops once the control is gone.
void ApplySkin(Glyph* ctrl, ViewCtrlData* d) {
    V3DMATLIB* skin = ctrl->skin;
    GlyphWatch watch(ctrl);
    Glyph::SetSkin(d->vScrollBar, skin);
    if (watch && (d = ViewCtrl::Data(ctrl)))
        Glyph::SetSkin(d->hScrollBar, skin);
    if (watch && (d = ViewCtrl::Data(ctrl)))
        Glyph::SetSkin(d->view, skin);
    if (watch)
        Frame::SetSkin(ctrl, skin, "viewctrl");
    if (!watch || !(d = ViewCtrl::Data(ctrl)))
        return;
    // The frame's background is the skin's picture if it has one. The palette colour is only the
    // fallback, and with no such palette either the frame keeps its colour.
    Picture::SetPicture(d->frame, V3D_MatLib_FindBitmap(skin, "viewctrlbg"));
    if (Picture::GetPicture(d->frame))
        return;
    if (const V3DPALETTE* palette = V3D_MatLib_FindPalette(skin, "default")) {
        int r = 0, g = 0, b = 0, a = 0;
        V3D_GetPaletteColor(palette, kSkinPaletteEntry, &r, &g, &b, &a);
        Picture::SetColor(d->frame, r, g, b, a);
    }
}

// Finds the copy of a part by its place: the original at index 2 among its siblings is matched by
// child 2 of the copied parent. It relies on both parents holding their children in the same
// order; a part not found gives null.
Glyph* CopiedAt(Glyph* copyParent, const Glyph* sourceParent, const Glyph* original) {
    const int32_t index = Glyph::IndexOfChild(sourceParent, original);
    return index < 0 ? nullptr : Glyph::GetChild(copyParent, index);
}

// Replaces a placeholder by a real bar (UpdateScrollBar / UpdateHScrollBar).
Glyph* MakeBar(Glyph* ctrl, bool vertical, int32_t force) {
    ViewCtrlData* d = ViewCtrl::Data(ctrl);
    if (!d)
        return nullptr;
    Glyph* placeholder = vertical ? d->vScrollBar : d->hScrollBar;
    const uint32_t realFlag = vertical ? VCF_VBAR_REAL : VCF_HBAR_REAL;
    // Nothing to create: the slot is empty, its glyph is disabled, or the bar is already real. The
    // caller gets whatever the slot holds, so a result that is not null may still be a
    // placeholder.
    if (!placeholder || !(placeholder->flags & GF_ENABLED) || (d->flags & realFlag))
        return placeholder;
    const ViewData* v = View::Data(d->view);
    if (!force) {
        if (!v)
            return placeholder;
        // Only the lengths are compared, not the scroll position: an extent of 150 in a View of
        // 100 needs a bar wherever it is scrolled to.
        const bool fits = vertical ? d->view->height >= v->extentH : d->view->width >= v->extentW;
        if (fits)
            return placeholder;
    }
    Glyph* bar = Glyph::Create(ScrollBarClassId, nullptr);
    if (!bar)
        return placeholder;
    GlyphWatch watch(ctrl);
    Glyph::Enable(bar, 1);
    // The new bar takes over the placeholder's visibility; the layout below then decides from the
    // content.
    Glyph::Show(bar, (placeholder->flags & GF_SHOWN) ? 1 : 0);
    ScrollBar::SetPageByView(bar);
    ScrollBar::SetOrientation(bar, vertical ? 0 : 1);
    ScrollBar::SetStep(bar, vertical ? d->vStep : d->hStep);
    // Until it is appended the bar has no parent and belongs to this function, so a failure must
    // free it. The slot is still untouched then, and the placeholder goes on serving.
    if (!watch || !(d = ViewCtrl::Data(ctrl)) || !Glyph::AppendChild(bar, Window::GetClient(ctrl))) {
        Glyph::Free(bar);
        return watch ? placeholder : nullptr;
    }
    // Flag and pointer are set with no call in between, so that IsReal cannot take the placeholder
    // for a bar.
    d->flags |= realFlag;
    (vertical ? d->vScrollBar : d->hScrollBar) = bar;
    ViewCtrl::LayoutScrollBars(ctrl);
    // Freed only after the slot points to the new bar, so the control's data does not hold a freed
    // glyph.
    Glyph::Free(placeholder);
    return watch ? bar : nullptr;
}

}  // namespace

int32_t ViewCtrl::GetClassId() {
    return ViewCtrlClassId;
}
int32_t ViewCtrl::OwnDataSize() {
    return int32_t(sizeof(ViewCtrlData));
}
ViewCtrlData* ViewCtrl::Data(const Glyph* ctrl) {
    return static_cast<ViewCtrlData*>(Glyph::GetClassData(ctrl, ViewCtrlClassId));
}

int32_t ViewCtrl::Init(Glyph* ctrl, Glyph* source) {
    auto* d = static_cast<ViewCtrlData*>(Glyph::GetClassData(ctrl, ViewCtrlClassId));
    Glyph* client = Window::GetClient(ctrl);
    if (!d || !client)
        return 0;
    // A copy must point to its own parts, not to those of its source. The children are already
    // there, so they are looked up by index and none is created.
    if (const ViewCtrlData* t = source ? Data(source) : nullptr) {
        const Glyph* sourceClient = Window::GetClient(source);
        d->border = t->border;
        d->frame = CopiedAt(client, sourceClient, t->frame);
        // The View is a child of the frame, not of the client, so its index is looked up there,
        // and the copied frame must be found first.
        d->view = d->frame && t->frame ? CopiedAt(d->frame, t->frame, t->view) : nullptr;
        d->vScrollBar = CopiedAt(client, sourceClient, t->vScrollBar);
        d->hScrollBar = CopiedAt(client, sourceClient, t->hScrollBar);
        return 1;
    }
    d->border = kInitialBorder;
    d->flags = VCF_KEEP_VERTICAL | VCF_KEEP_HORIZONTAL;
    d->hStep = kInitialHStep;
    const V3DFONT* face = GlyphClass::GetDefaultFontFace();
    // One vertical step is one line of the default font, or 0 without a font.
    d->vStep = face ? float(face->lineHeight) : 0.0f;
    d->frame = Glyph::Create(PictureClassId, nullptr);
    d->view = Glyph::Create(ViewClassId, nullptr);
    d->vScrollBar = Glyph::Create(GlyphClassId, nullptr);
    d->hScrollBar = Glyph::Create(GlyphClassId, nullptr);
    Glyph* parts[4] = {d->frame, d->view, d->vScrollBar, d->hScrollBar};
    // The frame comes first in the list because it is the View's parent. If it could not be made,
    // the loop stops there and the null parent is not used.
    Glyph* parents[4] = {client, d->frame, client, client};
    bool ok = true;
    for (int i = 0; i < 4; ++i)
        ok = ok && parts[i] && Glyph::AppendChild(parts[i], parents[i]);
    // Parts that were attached belong to their parent by now; only those still without a parent
    // are freed here.
    if (!ok) {
        for (Glyph* g : parts)
            if (g && !g->parent)
                Glyph::Free(g);
        return 0;
    }
    return 1;
}

int32_t ViewCtrl::HandleMessage(Glyph* ctrl, GlyphMessage* m) {
    ViewCtrlData* d = Data(ctrl);
    if (!d || !m)
        return Control::HandleMessage(ctrl, m);
    Glyph* arg = ArgGlyph(m->args[0]);
    switch (m->code) {
        case GM_RESIZED: {
            GlyphWatch watch(ctrl);
            // The base class handles the new size first, because Relayout measures the client.
            Control::HandleMessage(ctrl, m);
            if (watch && (d = Data(ctrl)))
                Relayout(ctrl, d);
            return 1;
        }
        case GM_CONTENT_CHANGED: {
            if (!arg || arg != d->view)
                break;
            GlyphWatch watch(ctrl);
            // The bars are created before Relayout, which keeps the scroll position only in
            // directions that have a real bar. Both calls return early when the content fits or
            // the bar exists.
            UpdateHScrollBar(ctrl, 0);
            if (watch)
                UpdateScrollBar(ctrl, 0);
            if (watch && (d = Data(ctrl)))
                Relayout(ctrl, d);
            return 1;
        }
        case GM_CHILD_RESIZED:
            if (!arg || arg != d->frame)
                break;
            // This is how the View follows the frame whenever FitFrame changes its size, including
            // between the passes of LayoutScrollBars.
            PlaceView(ctrl, d);
            return 1;
        case GM_SCROLL_VALUE:
        case GM_SCROLL_PAGED:
            // Scroll messages of other glyphs are taken as handled too and do not reach Control.
            if (arg && (arg == d->vScrollBar || arg == d->hScrollBar))
                return BarChanged(ctrl, d, arg, int32_t(m->args[kScrollChangeArg]));
            return 1;
        case GM_WHEEL:
            // The control's own mark, set by Wheel: the message has already been to the bar.
            if (m->source == GlyphArg(ctrl))
                break;
            Wheel(ctrl, d, m);
            return 1;
        case GM_SKIN_CHANGED: {
            GlyphWatch watch(ctrl);
            Control::HandleMessage(ctrl, m);
            if (watch && (d = Data(ctrl)))
                ApplySkin(ctrl, d);
            return 1;
        }
        default:
            break;
    }
    return Control::HandleMessage(ctrl, m);
}

void ViewCtrl::SetView(Glyph* ctrl, Glyph* view) {
    ViewCtrlData* d = Data(ctrl);
    // Passing the present View does nothing; without this check it would be freed and then used.
    if (!d || !view || !View::Data(view) || view == d->view || !d->frame)
        return;
    Glyph* old = d->view;
    // The slot is cleared before the free, so that handlers running meanwhile find no View instead
    // of one being destroyed.
    d->view = nullptr;
    GlyphWatch watch(ctrl);
    Glyph::Free(old);
    if (!watch || !(d = Data(ctrl)))
        return;
    Glyph::Detach(view);
    // If the frame does not take it, the control is left without a View, and the glyph stays
    // detached.
    if (!Glyph::AppendChild(view, d->frame))
        return;
    d->view = view;
    Glyph::Move(view, 0, 0);
    // The size is the same; the call is made for the layout that follows a resize, where Relayout
    // moves the View from (0, 0) to the border and fits it.
    if (watch)
        Glyph::Resize(ctrl, ctrl->width, ctrl->height);
}
Glyph* ViewCtrl::GetView(const Glyph* ctrl) {
    const ViewCtrlData* d = Data(ctrl);
    return d ? d->view : nullptr;
}
Glyph* ViewCtrl::DetachView(Glyph* ctrl) {
    ViewCtrlData* d = Data(ctrl);
    if (!d)
        return nullptr;
    Glyph* view = d->view;
    // Cleared before the removal, so that the layout below finds no View and leaves the ranges
    // alone.
    d->view = nullptr;
    Glyph::RemoveChild(d->frame, view);
    LayoutScrollBars(ctrl);
    return view;
}
Glyph* ViewCtrl::GetVScrollBar(const Glyph* ctrl) {
    const ViewCtrlData* d = Data(ctrl);
    return d ? d->vScrollBar : nullptr;
}
Glyph* ViewCtrl::GetHScrollBar(const Glyph* ctrl) {
    const ViewCtrlData* d = Data(ctrl);
    return d ? d->hScrollBar : nullptr;
}
Glyph* ViewCtrl::GetFrame(const Glyph* ctrl) {
    const ViewCtrlData* d = Data(ctrl);
    return d ? d->frame : nullptr;
}

Glyph* ViewCtrl::UpdateScrollBar(Glyph* ctrl, int32_t force) {
    return MakeBar(ctrl, true, force);
}
Glyph* ViewCtrl::UpdateHScrollBar(Glyph* ctrl, int32_t force) {
    return MakeBar(ctrl, false, force);
}

// Each pass puts the bars at the edges, lets RangeBar show or hide them, and refits the frame if
// either changed. With no border, a 100 by 100 client, content 100 by 150 and bars of 16, pass one
// shows the vertical bar and narrows the View to 84, pass two therefore shows the horizontal bar,
// and pass three finds no change and returns.
void ViewCtrl::LayoutScrollBars(Glyph* ctrl) {
    GlyphWatch watch(ctrl);
    for (int pass = 0; pass < kMaxLayoutPasses; ++pass) {
        ViewCtrlData* d = Data(ctrl);
        if (!watch || !d)
            return;
        const Glyph* client = Window::GetClient(ctrl);
        const int32_t cw = Glyph::GetWidth(client), ch = Glyph::GetHeight(client);
        if (d->hScrollBar)
            Glyph::MoveIfNeeded(d->hScrollBar, d->hScrollBar->x, ch - d->hScrollBar->height);
        if (!watch || !(d = Data(ctrl)))
            return;
        if (d->vScrollBar)
            Glyph::MoveIfNeeded(d->vScrollBar, cw - d->vScrollBar->width, d->vScrollBar->y);
        if (!watch || !(d = Data(ctrl)))
            return;
        const bool hReal = IsReal(d, d->hScrollBar), vReal = IsReal(d, d->vScrollBar);
        const bool hWas = hReal && IsShown(d->hScrollBar), vWas = vReal && IsShown(d->vScrollBar);
        if (const ViewData* v = View::Data(d->view)) {
            // Copied to locals because ranging the horizontal bar can run handlers, after which
            // the View's data may no longer be valid.
            const int32_t extentX = v->extentX, extentW = v->extentW, extentY = v->extentY, extentH = v->extentH;
            const int32_t vw = d->view->width, vh = d->view->height;
            Glyph* vbar = d->vScrollBar;
            if (hReal)
                RangeBar(d->hScrollBar, extentX, extentW, vw);
            if (!watch || !(d = Data(ctrl)))
                return;
            // The vertical bar is ranged only if it is still the one in the slot.
            if (vReal && d->vScrollBar == vbar)
                RangeBar(vbar, extentY, extentH, vh);
            if (!watch || !(d = Data(ctrl)))
                return;
        }
        Glyph* h = d->hScrollBar;
        Glyph* v = d->vScrollBar;
        const bool hNow = IsReal(d, h) && IsShown(h), vNow = IsReal(d, v) && IsShown(v);
        // The vertical bar stops above a shown horizontal bar, and the horizontal one stops before
        // a shown vertical bar, so the corner stays free. Placeholders are sized too.
        if (v)
            Glyph::ResizeIfNeeded(v, v->width, ch - (hNow ? h->height : 0) - v->y);
        if (!watch || !(d = Data(ctrl)))
            return;
        if (h)
            Glyph::ResizeIfNeeded(h, cw - (vNow ? v->width : 0), h->height);
        if (!watch || !(d = Data(ctrl)))
            return;
        // Visibility is what changes the room for the View; when it is as it was at the start of
        // the pass, the ranges just set are valid.
        if (hNow == hWas && vNow == vWas)
            return;
        FitFrame(ctrl, d);
    }
}
void ViewCtrl::Layout(Glyph* ctrl) {
    LayoutScrollBars(ctrl);
}

namespace {
// The View operation, then the bars.
void ViewOp(Glyph* ctrl, void (*op)(Glyph*)) {
    ViewCtrlData* d = ViewCtrl::Data(ctrl);
    if (!d)
        return;
    GlyphWatch watch(ctrl);
    // Scrolls the View directly. Bar ranges are relative to the scroll position, so they have to
    // be set again afterwards.
    op(d->view);
    if (watch)
        ViewCtrl::LayoutScrollBars(ctrl);
}
}  // namespace

void ViewCtrl::ScrollToTop(Glyph* ctrl) {
    ViewOp(ctrl, View::ScrollToTop);
}
void ViewCtrl::ScrollToBottom(Glyph* ctrl) {
    ViewOp(ctrl, View::ScrollToBottom);
}
void ViewCtrl::ScrollToLeft(Glyph* ctrl) {
    ViewOp(ctrl, View::ScrollToLeft);
}
void ViewCtrl::ScrollToRight(Glyph* ctrl) {
    ViewOp(ctrl, View::ScrollToRight);
}
void ViewCtrl::CenterHorizontally(Glyph* ctrl) {
    ViewOp(ctrl, View::CenterHorizontally);
}
void ViewCtrl::CenterVertically(Glyph* ctrl) {
    ViewOp(ctrl, View::CenterVertically);
}

void ViewCtrl::ClampScrollDelta(Glyph* ctrl, int32_t* dx, int32_t* dy) {
    ViewCtrlData* d = Data(ctrl);
    const ViewData* v = d ? View::Data(d->view) : nullptr;
    if (!v)
        return;
    // A null delta is skipped, so a caller can ask for one axis alone.
    auto clamp = [](int32_t* delta, int32_t start, int32_t size, int32_t viewLength) {
        if (!delta)
            return;
        const int64_t bottom = int64_t(start) + size;
        // With start -20, size 150 and View 100 the end is at 130; a delta of -50 would bring it
        // to 80, so it becomes -30 and the end stops at 100. Content that starts after the View's
        // start gets the delta that brings it back to 0, whatever was asked.
        if (start < 0 && bottom + *delta < viewLength)
            *delta = int32_t(std::clamp<int64_t>(int64_t(viewLength) - bottom, INT32_MIN, INT32_MAX));
        else if (start > 0)
            *delta = -start;
    };
    clamp(dy, v->extentY, v->extentH, d->view->height);
    clamp(dx, v->extentX, v->extentW, d->view->width);
}

int32_t ViewCtrl::BringIntoView(Glyph* ctrl, Glyph* child, int32_t down, int32_t up) {
    Glyph* view = GetView(ctrl);
    if (!view || !child)
        return 0;
    int32_t top = 0, unused = 0;
    Glyph::GetScrolledPosition(child, &unused, &top);
    const int32_t bottom = top + child->height;
    int32_t shift = 0;
    // When both directions are allowed, the bottom is tested first. A child at 90 with height 30
    // in a View of 100 ends at 120 and gives a shift of 20; one that ends exactly at 100 gives 0
    // and no scroll.
    if (down && bottom >= view->height)
        shift = bottom - view->height;
    else if (up && top < 0)
        shift = top;
    if (shift == 0)
        return 0;
    // The content moves against the shift: 20 too low scrolls by -20, and a top at -15 scrolls by
    // 15.
    ScrollBy(ctrl, 0, -shift);
    return 1;
}

void ViewCtrl::ScrollBy(Glyph* ctrl, int32_t dx, int32_t dy) {
    ViewCtrlData* d = Data(ctrl);
    if (!d)
        return;
    ClampScrollDelta(ctrl, &dx, &dy);
    GlyphWatch watch(ctrl);
    // View::ScrollBy takes the vertical delta first, the other way round from this method.
    if (dx != 0 || dy != 0)
        View::ScrollBy(d->view, dy, dx);
    // The bars are laid out even when nothing was left to scroll.
    if (watch)
        LayoutScrollBars(ctrl);
}
void ViewCtrl::ScrollTo(Glyph* ctrl, int32_t x, int32_t y) {
    ViewCtrlData* d = Data(ctrl);
    const ViewData* v = d ? View::Data(d->view) : nullptr;
    if (!v)
        return;
    // Scrolling to y means a displacement of -y, and the delta is what is missing to it: y 50 at
    // offset -20 gives -50 + 20 = -30. The negation is made in 64 bits because the lowest int32
    // has no positive counterpart.
    ScrollBy(ctrl, int32_t(-int64_t(x) - v->scrollOffsetX), int32_t(-int64_t(y) - v->scrollOffsetY));
}

void ViewCtrl::SetScrollStep(Glyph* ctrl, int32_t n) {
    ViewCtrlData* d = Data(ctrl);
    // The height is the divisor below, so without one the step is left as it is.
    if (!d || Glyph::GetHeight(d->vScrollBar) <= 0)
        return;
    d->vStep = float(n) / float(d->vScrollBar->height);
    ScrollBar::SetStep(d->vScrollBar, d->vStep);
}
void ViewCtrl::SetScrollStepFor(Glyph* ctrl, int32_t axis, float step) {
    ViewCtrlData* d = Data(ctrl);
    if (!d)
        return;
    if (axis == 1) {
        // Stored here as well, because MakeBar passes the stored step to a bar it creates later.
        d->hStep = step;
        ScrollBar::SetStep(d->hScrollBar, step);
    } else {
        d->vStep = step;
        ScrollBar::SetStep(d->vScrollBar, step);
    }
}
float ViewCtrl::GetScrollStepFor(const Glyph* ctrl, int32_t axis) {
    const ViewCtrlData* d = Data(ctrl);
    if (!d)
        return 0.0f;
    const Glyph* bar = axis == 1 ? d->hScrollBar : d->vScrollBar;
    // A real bar answers with its own step; for a placeholder the stored one is returned.
    if (ScrollBar::Data(bar))
        return ScrollBar::GetStep(bar);
    return axis == 1 ? d->hStep : d->vStep;
}

void ViewCtrl::RemoveBorder(Glyph* ctrl) {
    ViewCtrlData* d = Data(ctrl);
    if (!d)
        return;
    d->border = 0;
    GlyphWatch watch(ctrl);
    // The View is moved at once; the resize below has the control laid out again for its larger
    // size.
    PlaceView(ctrl, d);
    if (watch)
        Glyph::Resize(ctrl, ctrl->width, ctrl->height);
}
int32_t ViewCtrl::GetBorder(const Glyph* ctrl) {
    const ViewCtrlData* d = Data(ctrl);
    return d ? d->border : -1;
}
void ViewCtrl::SetKeepVertical(Glyph* ctrl, int32_t on) {
    // Only the flag changes here; it takes effect at the next Relayout.
    if (ViewCtrlData* d = Data(ctrl))
        d->flags = on ? d->flags | VCF_KEEP_VERTICAL : d->flags & ~uint32_t(VCF_KEEP_VERTICAL);
}
int32_t ViewCtrl::GetKeepVertical(const Glyph* ctrl) {
    const ViewCtrlData* d = Data(ctrl);
    return d && (d->flags & VCF_KEEP_VERTICAL) ? 1 : 0;
}
void ViewCtrl::ClearKeepHorizontal(Glyph* ctrl) {
    if (ViewCtrlData* d = Data(ctrl))
        d->flags &= ~uint32_t(VCF_KEEP_HORIZONTAL);
}
int32_t ViewCtrl::GetKeepHorizontal(const Glyph* ctrl) {
    const ViewCtrlData* d = Data(ctrl);
    return d && (d->flags & VCF_KEEP_HORIZONTAL) ? 1 : 0;
}
