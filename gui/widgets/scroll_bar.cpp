// ScrollBar: range, value and thumb placement, the user actions (thumb drag, arrows, track clicks, wheel) that end in
// one message 43 or 44, the arrow layout and the skin. ScrollButton: the thumb that always looks released.
#include "gui/widgets/scroll_bar.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>

#include "core/number_cast.h"
#include "gui/desktop.h"
#include "gui/glyph_message.h"
#include "gui/widgets/button.h"
#include "gui/widgets/control.h"
#include "gui/widgets/frame.h"
#include "gui/widgets/picture.h"
#include "gui/widgets/widget_classes.h"
#include "render/matlib.h"

namespace {

// Starting size of the bar and its three parts, until a skin or a resize lays them out.
constexpr int32_t kDefaultSize = 16;
// However long the range, the thumb keeps this length so it can still be grabbed, unless the track
// itself is shorter.
constexpr int32_t kMinThumbLength = 10;
// HideArrowButtons gives the bar this width and moves it left by the shift below.
constexpr int32_t kThinWidth = 16;
constexpr int32_t kThinShift = 6;

// The direction of the last track click, one setting for every bar: a thumb placed after a forward page rounds its
// value up, otherwise down.
bool g_pagedForward = false;

// Orientation 0 is vertical and anything else horizontal; these four helpers let the rest of the
// code work along or across the bar. A null part measures 0, so a missing arrow takes no room.
int32_t Length(const Glyph* g, int32_t orientation) {
    return g ? (orientation == 0 ? g->height : g->width) : 0;
}
int32_t Thickness(const Glyph* g, int32_t orientation) {
    return g ? (orientation == 0 ? g->width : g->height) : 0;
}
int32_t AxisPos(const Glyph* g, int32_t orientation) {
    return g ? (orientation == 0 ? g->y : g->x) : 0;
}
int32_t CrossPos(const Glyph* g, int32_t orientation) {
    return g ? (orientation == 0 ? g->x : g->y) : 0;
}

// Counts the back arrow twice, taking both arrows as equally long: a bar of 200 with arrows of 16
// has a track of 168. The result is negative when the arrows don't fit, which RangeChanged and
// ThumbMoved allow for.
int32_t TrackLength(const Glyph* bar, const ScrollBarData* d) {
    const int32_t arrows = (d->flags & SBF_THIN) ? 0 : 2 * Length(d->backButton, d->orientation);
    return Length(bar, d->orientation) - arrows;
}

// Where the track starts: after the back arrow when the arrows are apart, else at 0.
int32_t TrackStart(const ScrollBarData* d) {
    if ((d->flags & SBF_THIN) || !(d->flags & SBF_ARROWS_APART))
        return 0;
    return Length(d->backButton, d->orientation);
}

// A plain cast of a double outside the int32 range is undefined in C++, so positions and values
// computed in doubles are narrowed here.
int32_t ClampToInt(double v) {
    return ClampToInteger<int32_t>(v, INT32_MIN, INT32_MAX, 0);
}

// Keeps the coordinate across the bar. Callers that move the thumb count on the bar receiving
// GM_CHILD_MOVED before this returns, because ThumbMoved then sets the value.
void MoveAlong(Glyph* g, int32_t orientation, int32_t pos) {
    if (orientation == 0)
        Glyph::Move(g, g->x, pos);
    else
        Glyph::Move(g, pos, g->y);
}

// The change is signed and in stored units, so on a logarithmic bar it counts powers. It is sent
// even when it is 0.
void SendChange(Glyph* bar, int code, int32_t change) {
    GlyphMessage m = MakeMessage(code, 0, GlyphArg(bar));
    m.args[kScrollChangeArg] = change;
    Glyph::SendMessage(bar, &m);
}

// Applies a stored value again. A logarithmic bar stores the power, so the linear value goes back in (re-applying
// the power itself would take its logarithm a second time).
int32_t Reapply(Glyph* bar, const ScrollBarData* d, int32_t stored) {
    // A stored 5 goes back in as 32, which SetValue halves five times to reach 5 again. The cap at
    // 30 is the largest power of two an int32 can hold.
    if (d->flags & SBF_LOGARITHMIC)
        return ScrollBar::SetValue(bar, stored <= 0 ? 1 : stored >= 30 ? (1 << 30) : (1 << stored));
    return ScrollBar::SetValue(bar, stored);
}

// Sets a new stored value (arrows, wheel) and announces the change.
void UserSetStored(Glyph* bar, ScrollBarData* d, int64_t wanted) {
    const int32_t old = d->value;
    // The wanted value arrives in 64 bits so that value plus step can't wrap before the clamp. The
    // clamp needs minimum not above maximum, which SetRange ensures.
    const int32_t v = int32_t(std::clamp<int64_t>(wanted, d->minimum, d->maximum));
    GlyphWatch watch(bar);
    Reapply(bar, d, v);
    // Moving the thumb runs message handlers that may destroy the bar, so the watch is tested and
    // the data fetched again before use.
    if (!watch || !(d = ScrollBar::Data(bar)))
        return;
    SendChange(bar, GM_SCROLL_VALUE, d->value - old);
}

// Message 45: thumb length and scale from the range, then the value again.
void RangeChanged(Glyph* bar, ScrollBarData* d) {
    const int32_t o = d->orientation;
    const int32_t track = TrackLength(bar, d);
    // Counted in steps, and in doubles because maximum minus minimum can exceed an int32.
    const double range = d->step > 0 ? (double(d->maximum) - double(d->minimum)) / d->step : 0.0;
    const int64_t rangeSteps = int64_t(std::min(range, double(INT32_MAX)));
    // The thumb gives up one pixel of track per step: a track of 168 with 100 steps leaves a thumb
    // of 68 and a travel of 100, one step per pixel.
    int64_t thumbLen = std::max<int64_t>(int64_t(track) - rangeSteps, kMinThumbLength);
    // On a track shorter than the minimum thumb length the thumb fills it, leaving no travel.
    thumbLen = std::min<int64_t>(thumbLen, track);
    const int32_t travel = track - int32_t(thumbLen);
    // Steps per pixel once there are more steps than pixels: 1000 steps on a track of 168 give a
    // thumb of 10, a travel of 158 and a scale of about 6.33. It is set before the thumb is
    // resized or placed, as both placement and reading use it.
    d->scale = (range > travel && travel > 0) ? float(range / travel) : 1.0f;
    GlyphWatch watch(bar);
    if (d->thumb) {
        const int32_t thick = Thickness(bar, o);
        const int32_t len = std::max<int32_t>(int32_t(thumbLen), 0);
        const int32_t w = o == 0 ? thick : len, h = o == 0 ? len : thick;
        // A range change that keeps the thumb's length (most content changes of a long view) resizes nothing.
        if (d->thumb->width != w || d->thumb->height != h)
            Glyph::Resize(d->thumb, w, h);
    }
    // With a new scale the old thumb position stands for another value, so the stored value is
    // placed again.
    if (watch && (d = ScrollBar::Data(bar)))
        Reapply(bar, d, d->value);
}

// Message 65 for the thumb: clamp and centre it, and read the value from where it stands.
void ThumbMoved(Glyph* bar, ScrollBarData* d) {
    Glyph* thumb = d->thumb;
    const int32_t o = d->orientation;
    const int32_t k = TrackStart(d);
    const int32_t track = TrackLength(bar, d);
    const int32_t len = Length(thumb, o);
    // A thumb longer than the track has no valid place, and std::clamp is undefined when its upper
    // bound is below the lower.
    if (track < len)
        return;
    // From here on the position is relative to the start of the track; the offset is added back
    // when the thumb is placed.
    int32_t p = AxisPos(thumb, o) - k;
    const int32_t clamped = std::clamp(p, 0, track - len);
    const int32_t centred = (Thickness(bar, o) - Thickness(thumb, o)) / 2;
    // A drag can pull the thumb past the ends or sideways off the bar, so both axes are checked.
    if (clamped != p || CrossPos(thumb, o) != centred) {
        p = clamped;
        Glyph::SetPositionRaw(thumb, o == 0 ? centred : p + k, o == 0 ? p + k : centred);
    }
    // Without travel the position carries no information, so the value is the minimum.
    if (track == len) {
        d->value = d->minimum;
        return;
    }
    // The reverse of the placement in SetValue: pixel 79 at 1000/158 units per pixel gives 500.
    const double exact = double(d->minimum) + double(p) * double(d->step) * double(d->scale);
    // The scale is a float: a thumb at the end of its travel can miss the maximum by a rounding error.
    constexpr double kSlack = 1e-4;
    double v;
    // A drag takes the nearest value, a page the next one in its direction: an exact 12.4 becomes
    // 12 in a drag, 13 after a forward page and 12 otherwise. The slack keeps 99.99999 from being
    // read as 99.
    if (Desktop::GetDragGlyph(Desktop::GetCurrent()) == thumb)
        v = std::floor(exact + 0.5);
    else if (g_pagedForward)
        v = std::ceil(exact - kSlack);
    else
        v = std::floor(exact + kSlack);
    d->value = std::clamp(ClampToInt(v), d->minimum, d->maximum);
}

// Tests screen coordinates, with the right and bottom edges outside. A missing or hidden part is
// never hit.
bool Inside(const Glyph* g, int32_t x, int32_t y) {
    if (!g || (g->flags & GF_HIDDEN))
        return false;
    const int32_t left = g->absX + g->scrollX, top = g->absY + g->scrollY;
    return x >= left && y >= top && x < left + g->width && y < top + g->height;
}

// Message 37 on the track: one page towards the press.
void TrackClick(Glyph* bar, ScrollBarData* d, int32_t x, int32_t y) {
    Glyph* thumb = d->thumb;
    if (!thumb)
        return;
    const int32_t o = d->orientation;
    // Kept before the move, since ThumbMoved overwrites the value while the thumb is being moved.
    const int32_t old = d->value;
    const double perPixel = double(d->step) * double(d->scale);
    int32_t page = Length(thumb, o);
    // A page is normally one thumb length in pixels. By view it is the pixels that cover one track
    // length of value: a track of 168 at 2 units per pixel gives 85 pixels, about 170 units.
    if (d->flags & SBF_PAGE_BY_VIEW)
        page = perPixel > 0 ? ClampToInt(std::floor(TrackLength(bar, d) / perPixel) + 1) : 1;
    const int32_t press = o == 0 ? y - (thumb->absY + thumb->scrollY) : x - (thumb->absX + thumb->scrollX);
    // HandleMessage has already ruled out presses on the thumb, so one not past its end lies
    // before it. This must be set before the move, because ThumbMoved reads it to round.
    g_pagedForward = press >= Length(thumb, o);
    // The target may overshoot either end; ThumbMoved brings the thumb back onto the track.
    const int64_t target = int64_t(AxisPos(thumb, o)) + (g_pagedForward ? page : -int64_t(page));
    GlyphWatch watch(bar);
    MoveAlong(thumb, o, int32_t(std::clamp<int64_t>(target, INT32_MIN, INT32_MAX)));
    if (!watch || !(d = ScrollBar::Data(bar)))
        return;
    // Paging by view is announced with its own code, so a listener can tell it from other value
    // changes.
    SendChange(bar, (d->flags & SBF_PAGE_BY_VIEW) ? GM_SCROLL_PAGED : GM_SCROLL_VALUE, d->value - old);
}

int32_t BitmapHeight(V3DBITMAP* b) {
    // Starts at 0, so a call that writes nothing yields a height of 0.
    int h = 0;
    V3D_MatLib_GetBitmapRect(b, nullptr, nullptr, nullptr, &h);
    return h;
}
int32_t BitmapWidth(V3DBITMAP* b) {
    int w = 0;
    V3D_MatLib_GetBitmapRect(b, nullptr, nullptr, &w, nullptr);
    return w;
}

// An arrow's image sits in the label of its button, and Layout takes the arrow's length from it.
V3DBITMAP* LabelPicture(const Glyph* arrow) {
    return Picture::GetPicture(Button::GetLabel(arrow));
}

// Message 45 with the stored range: the thumb is sized for it and the value applied again. Sent whatever the
// range after a change of what the thumb's size depends on (the bar's length, step, orientation, arrows).
void SendRange(Glyph* bar, ScrollBarData* d) {
    // RangeChanged reads the range from the bar's data and not from these arguments, so a caller
    // must store the new range before sending.
    GlyphMessage m = MakeMessage(GM_SCROLL_RANGE, 0, GlyphArg(bar), d->minimum, d->maximum);
    Glyph::SendMessage(bar, &m);
}

// Message 9: arrows at the ends (or together at the far end), the thumb across the bar, then range and value.
void Layout(Glyph* bar, ScrollBarData* d) {
    const int32_t o = d->orientation;
    const bool thin = (d->flags & SBF_THIN) != 0;
    const int32_t len = Length(bar, o), thick = Thickness(bar, o);
    GlyphWatch watch(bar);
    // The list holds copies of the pointers, so the watch is tested on each pass before the next
    // arrow is touched.
    for (Glyph* arrow : {d->backButton, d->forwardButton}) {
        if (!arrow || !watch)
            continue;
        const V3DBITMAP* pic = LabelPicture(arrow);
        const int32_t along =
            thin ? 0 : (o == 0 ? BitmapHeight(const_cast<V3DBITMAP*>(pic)) : BitmapWidth(const_cast<V3DBITMAP*>(pic)));
        const int32_t across = thin ? 0 : thick;
        Glyph::Resize(arrow, o == 0 ? across : along, o == 0 ? along : across);
    }
    if (!watch || !(d = ScrollBar::Data(bar)))
        return;
    if (thin) {
        // Keeps the size the arrows would have, since their own size is 0 in this mode.
        d->savedArrowWidth = o == 0 ? thick : BitmapWidth(LabelPicture(d->backButton));
        d->savedArrowHeight = o == 0 ? BitmapHeight(LabelPicture(d->backButton)) : thick;
    }
    const int32_t fwdLen = Length(d->forwardButton, o);
    // With the arrows together, a bar of 200 and arrows of 16 put the back arrow at 168 and the
    // forward one at 184, leaving the track at 0 to 168 as TrackStart expects.
    const int32_t backPos = (d->flags & SBF_ARROWS_APART) ? 0 : len - 2 * fwdLen;
    if (d->backButton)
        Glyph::Move(d->backButton, o == 0 ? 0 : backPos, o == 0 ? backPos : 0);
    if (watch && (d = ScrollBar::Data(bar)) && d->forwardButton)
        Glyph::Move(d->forwardButton, o == 0 ? 0 : len - fwdLen, o == 0 ? len - fwdLen : 0);
    if (watch && (d = ScrollBar::Data(bar)) && d->thumb) {
        // Just the thickness is changed here; the length follows from the range message below.
        const int32_t thumbLen = Length(d->thumb, o);
        Glyph::Resize(d->thumb, o == 0 ? thick : thumbLen, o == 0 ? thumbLen : thick);
    }
    // Comes last because the track length depends on the arrow sizes set above.
    if (watch && (d = ScrollBar::Data(bar)))
        SendRange(bar, d);
}

// Dresses the frame, track, thumb and arrows from the bar's skin, then fits the sizes to the new
// pictures.
void ApplySkin(Glyph* bar, ScrollBarData* d) {
    V3DMATLIB* skin = bar->skin;
    GlyphWatch watch(bar);
    Frame::SetSkin(bar, skin, "scrollbar");
    if (!watch || !(d = ScrollBar::Data(bar)))
        return;
    Picture::SetPicture(Window::GetClient(bar), V3D_MatLib_FindBitmap(skin, "scrollbg"));
    for (Glyph* child : {d->thumb, d->backButton, d->forwardButton})
        Glyph::SetSkin(child, skin);
    // A skin without a knob picture leaves the thumb's present one in place.
    if (V3DBITMAP* knob = V3D_MatLib_FindBitmap(skin, "scrollknobbg"))
        Picture::SetPicture(Window::GetClient(d->thumb), knob);
    const bool vertical = d->orientation == 0;
    const char* back = vertical ? "scrolluparrow" : "scrollleftarrow";
    const char* fwd = vertical ? "scrolldownarrow" : "scrollrightarrow";
    // The longest name built here, "scrollrightarrowover", takes 21 bytes with its terminator.
    char on[40], over[40];
    struct ArrowSkin {
        Glyph* arrow;
        const char* base;
    };
    V3DBITMAP* backPic = V3D_MatLib_FindBitmap(skin, back);
    for (ArrowSkin a : {ArrowSkin{d->backButton, back}, ArrowSkin{d->forwardButton, fwd}}) {
        std::snprintf(on, sizeof on, "%son", a.base);
        std::snprintf(over, sizeof over, "%sover", a.base);
        V3DBITMAP* up = V3D_MatLib_FindBitmap(skin, a.base);
        Button::SetPictures(a.arrow, up, V3D_MatLib_FindBitmap(skin, on), V3D_MatLib_FindBitmap(skin, over));
        // The plain picture also goes into the label, where LabelPicture looks for it when Layout
        // measures the arrow.
        Picture::SetPicture(Button::GetLabel(a.arrow), up);
    }
    if (!watch || !(d = ScrollBar::Data(bar)))
        return;
    // Hidden arrows must stay at size 0, so their picture size is noted and the resizing below is
    // skipped.
    if (d->flags & SBF_THIN) {
        d->savedArrowWidth = BitmapWidth(backPic);
        d->savedArrowHeight = BitmapHeight(backPic);
        return;
    }
    // Measured before the arrows are resized, to find out afterwards whether the track has
    // changed.
    const int32_t track = TrackLength(bar, d);
    for (ArrowSkin a : {ArrowSkin{d->backButton, back}, ArrowSkin{d->forwardButton, fwd}}) {
        V3DBITMAP* up = V3D_MatLib_FindBitmap(skin, a.base);
        if (vertical)
            Glyph::Resize(a.arrow, bar->width, BitmapHeight(up));
        else
            Glyph::Resize(a.arrow, BitmapHeight(up), bar->height);
        if (!watch || !(d = ScrollBar::Data(bar)))
            return;
    }
    // A vertical bar takes its width from the back arrow's picture. A skin lacking that picture
    // measures 0 and must not collapse the bar.
    if (vertical && BitmapWidth(backPic) != 0)
        Glyph::Resize(bar, BitmapWidth(backPic), bar->height);  // laid out again, the range with it
    else if (TrackLength(bar, d) != track)
        SendRange(bar, d);  // new arrows, a new track: the thumb follows
}

// Makes a button as a child of the bar, with a provisional size and no pictures; ApplySkin and
// Layout supply those. Null makes Init fail.
Glyph* NewArrow(Glyph* bar) {
    Glyph* arrow = Glyph::Create(ButtonClassId, nullptr);
    if (!arrow)
        return nullptr;
    Glyph::SetSizeRaw(arrow, kDefaultSize, kDefaultSize);
    Glyph::SetHoverTracked(arrow, 1);
    Glyph::SetAutoRepeat(arrow, 1);
    Glyph::AppendChild(arrow, bar);
    return arrow;
}

}  // namespace

// ---- ScrollBar --------------------------------------------------------------------------------------------------

int32_t ScrollBar::GetClassId() {
    return ScrollBarClassId;
}
int32_t ScrollBar::OwnDataSize() {
    return int32_t(sizeof(ScrollBarData));
}
ScrollBarData* ScrollBar::Data(const Glyph* bar) {
    return static_cast<ScrollBarData*>(Glyph::GetClassData(bar, ScrollBarClassId));
}

int32_t ScrollBar::Init(Glyph* bar, Glyph* source) {
    auto* d = static_cast<ScrollBarData*>(Glyph::GetClassData(bar, ScrollBarClassId));
    if (!d)
        return 0;
    if (const ScrollBarData* t = source ? Data(source) : nullptr) {
        d->orientation = t->orientation;
        d->minimum = t->minimum;
        d->maximum = t->maximum;
        d->value = t->value;
        d->step = t->step;
        d->scale = t->scale;
        d->flags = t->flags;
        // The copy's parts are found by their place among the source's children, so the bar's
        // children must already be there in the same order. A part the source lacks becomes null.
        Glyph* parts[3] = {t->thumb, t->backButton, t->forwardButton};
        Glyph** mine[3] = {&d->thumb, &d->backButton, &d->forwardButton};
        for (int i = 0; i < 3; ++i) {
            const int32_t index = Glyph::IndexOfChild(source, parts[i]);
            *mine[i] = index < 0 ? nullptr : Glyph::GetChild(bar, index);
        }
        return 1;
    }
    // Step and scale are multiplied into units per pixel, so both start at 1 to give a usable
    // ratio before a range is set.
    d->step = 1.0f;
    d->scale = 1.0f;
    Glyph::SetSizeRaw(bar, kDefaultSize, kDefaultSize);
    Glyph* thumb = Glyph::Create(ScrollButtonClassId, nullptr);
    if (!thumb)
        return 0;
    Glyph::SetSizeRaw(thumb, kDefaultSize, kDefaultSize);
    Glyph::SetSelfDraggable(thumb, 1);
    Glyph::AppendChild(thumb, bar);
    d->thumb = thumb;
    d->backButton = NewArrow(bar);
    d->forwardButton = NewArrow(bar);
    // A bar without both arrows counts as failed; parts made before that remain its children.
    return d->backButton && d->forwardButton ? 1 : 0;
}

int32_t ScrollBar::HandleMessage(Glyph* bar, GlyphMessage* m) {
    ScrollBarData* d = Data(bar);
    if (!d || !m)
        return Control::HandleMessage(bar, m);
    Glyph* arg = ArgGlyph(m->args[0]);
    switch (m->code) {
        case GM_RESIZED: {
            GlyphWatch watch(bar);
            // The base handler goes first so that Layout works on a bar it has finished with,
            // provided the bar still exists.
            Control::HandleMessage(bar, m);
            if (watch && (d = Data(bar)))
                Layout(bar, d);
            return 1;
        }
        case GM_SKIN_CHANGED: {
            GlyphWatch watch(bar);
            Control::HandleMessage(bar, m);
            if (watch && (d = Data(bar)))
                ApplySkin(bar, d);
            return 1;
        }
        case GM_SCROLL_RANGE:
            RangeChanged(bar, d);
            return 1;
        case GM_CHILD_MOVED:
            // Moves of the arrows are of no interest to the value and go to the base class.
            if (arg && arg == d->thumb) {
                ThumbMoved(bar, d);
                return 1;
            }
            break;
        case GM_BUTTON_DOWN: {
            const int32_t x = int32_t(m->args[0]), y = int32_t(m->args[1]);
            // A press on one of the parts is left to the base handling; anywhere else on the bar
            // it pages.
            if (Inside(d->thumb, x, y) || Inside(d->backButton, x, y) || Inside(d->forwardButton, x, y))
                break;
            TrackClick(bar, d, x, y);
            return 1;
        }
        case GM_CLICKED:
            if (arg && (arg == d->backButton || arg == d->forwardButton)) {
                // Cut to a whole number, so a step of 2.5 moves by 2. On a logarithmic bar it
                // moves the power, so a step of 1 doubles or halves the value.
                const int64_t step = int64_t(d->step);
                UserSetStored(bar, d, arg == d->backButton ? int64_t(d->value) - step : int64_t(d->value) + step);
                return 1;
            }
            break;
        case GM_WHEEL: {
            Glyph* desktop = Desktop::GetCurrent();
            Glyph* active = Desktop::GetActiveWindow(desktop);
            // The wheel acts on an enabled bar that is the active window or lies inside it. The
            // message counts as handled either way.
            const bool inActive = active && (active == bar || Glyph::IsDescendantOf(bar, active));
            if (inActive && (bar->flags & GF_ENABLED)) {
                const intptr_t amount = m->args[2];
                // Just the sign of the wheel amount matters, and turning it positive lowers the
                // value. The distance is four steps, cut after multiplying: a step of 2.5 moves by
                // 10.
                const int64_t s = amount > 0 ? -1 : amount < 0 ? 1 : 0;
                UserSetStored(bar, d, int64_t(d->value) + int64_t(4.0 * double(d->step)) * s);
            }
            return 1;
        }
        case GM_DRAG_STARTED:
            if (arg && arg == d->thumb) {
                // Remembers where inside the thumb it was grabbed, so the thumb doesn't jump to
                // the pointer when the drag begins.
                d->grabX = int32_t(m->args[1]) - (arg->absX + arg->scrollX);
                d->grabY = int32_t(m->args[2]) - (arg->absY + arg->scrollY);
            }
            break;
        case GM_DRAGGED: {
            Glyph* thumb = d->thumb;
            if (!thumb || Desktop::GetDragGlyph(Desktop::GetCurrent()) != thumb || !(bar->flags & GF_SHOWN))
                break;
            const int32_t old = d->value;
            // Turns the screen position of the pointer into the thumb's own coordinates: at y 50
            // and screen 250, grabbed 5 in, a pointer at 275 gives 50 + 275 - 5 - 250 = 70.
            const int32_t nx = thumb->x + int32_t(m->args[1]) - d->grabX - (thumb->absX + thumb->scrollX);
            const int32_t ny = thumb->y + int32_t(m->args[2]) - d->grabY - (thumb->absY + thumb->scrollY);
            GlyphWatch watch(bar);
            // ThumbMoved limits this position and updates the value, so the change can be read
            // right after.
            Glyph::Move(thumb, nx, ny);
            if (watch && (d = Data(bar)))
                SendChange(bar, GM_SCROLL_VALUE, d->value - old);
            return 0;
        }
        default:
            break;
    }
    return Control::HandleMessage(bar, m);
}

// The maximum comes first in the argument list. An inverted range is ignored, as the clamps on the
// value rely on minimum not above maximum.
void ScrollBar::SetRange(Glyph* bar, int32_t maximum, int32_t minimum) {
    ScrollBarData* d = Data(bar);
    if (!d || maximum < minimum)
        return;
    if (d->maximum == maximum && d->minimum == minimum)
        return;
    d->maximum = maximum;
    d->minimum = minimum;
    SendRange(bar, d);
}
void ScrollBar::GetRange(const Glyph* bar, int32_t* maximum, int32_t* minimum) {
    const ScrollBarData* d = Data(bar);
    if (!d)
        return;
    if (maximum)
        *maximum = d->maximum;
    if (minimum)
        *minimum = d->minimum;
}

// Places the thumb and returns what was stored, which is the power on a logarithmic bar. The value
// isn't clamped to the range here, though ThumbMoved keeps the thumb on the track.
int32_t ScrollBar::SetValue(Glyph* bar, int32_t value) {
    ScrollBarData* d = Data(bar);
    if (!d)
        return 0;
    if (d->flags & SBF_LOGARITHMIC) {
        int32_t power = 0;
        // Counts halvings, the whole part of the base 2 logarithm: 1000 gives 9, and anything
        // below 2 gives 0.
        for (int32_t v = value; v >= 2; v /= 2)
            ++power;
        value = power;
    }
    const int32_t o = d->orientation;
    Glyph* thumb = d->thumb;
    if (thumb) {
        const double perPixel = double(d->scale) * double(d->step);
        // Truncated, with a little slack: the scale is a float, and the maximum must still reach the track's end.
        const double exact = perPixel > 0 ? (double(value) - double(d->minimum)) / perPixel : 0.0;
        int32_t pos = ClampToInt(exact >= 0 ? std::floor(exact + 1e-4) : std::ceil(exact - 1e-4));
        const bool apartWithArrow = (d->flags & SBF_ARROWS_APART) && Length(d->backButton, o) > 0;
        // A thumb that leaves two pixels of the bar free, or one with the arrows apart, is pinned
        // to the start.
        if (Length(bar, o) - (apartWithArrow ? 1 : 2) == Length(thumb, o))
            pos = 0;
        // Added as doubles so that a position near the int32 limit can't overflow.
        pos = ClampToInt(double(pos) + TrackStart(d));
        GlyphWatch watch(bar);
        MoveAlong(thumb, o, pos);
        if (!watch || !(d = Data(bar)))
            return value;
    }
    // Stored after the move because ThumbMoved has just replaced the value with what the pixel
    // stands for: at 1000/158 units per pixel, 503 lands on pixel 79, which reads back as 500.
    d->value = value;
    return value;
}
int32_t ScrollBar::GetValue(const Glyph* bar) {
    const ScrollBarData* d = Data(bar);
    if (!d)
        return 0;
    // Turns the stored power back into a value, so 1000 set earlier returns as 512. Powers from 31
    // up don't fit an int32 and give its maximum.
    if (d->flags & SBF_LOGARITHMIC)
        return d->value <= 0 ? 1 : d->value >= 31 ? INT32_MAX : int32_t(1u << d->value);
    return d->value;
}

void ScrollBar::SetStep(Glyph* bar, float step) {
    ScrollBarData* d = Data(bar);
    // Written as a negation so that a NaN is refused along with 0 and negative steps.
    if (!d || !(step > 0))
        return;
    d->step = step;
    SendRange(bar, d);
}
float ScrollBar::GetStep(const Glyph* bar) {
    const ScrollBarData* d = Data(bar);
    return d ? d->step : -1.0f;
}
// Lasts until the next range message, where RangeChanged computes the scale anew.
void ScrollBar::SetScale(Glyph* bar, float scale) {
    if (ScrollBarData* d = Data(bar))
        d->scale = scale;
}
float ScrollBar::GetScale(const Glyph* bar) {
    const ScrollBarData* d = Data(bar);
    return d ? d->scale : 0.0f;
}

void ScrollBar::SetOrientation(Glyph* bar, int32_t orientation) {
    ScrollBarData* d = Data(bar);
    if (!d)
        return;
    d->orientation = orientation;
    GlyphWatch watch(bar);
    SendRange(bar, d);
    // Setting the same skin again lets ApplySkin choose the arrow pictures for the new direction.
    if (watch)
        Glyph::SetSkin(bar, bar->skin);
}
int32_t ScrollBar::GetOrientation(const Glyph* bar) {
    const ScrollBarData* d = Data(bar);
    return d ? d->orientation : 0;
}

void ScrollBar::SetArrowsApart(Glyph* bar, int32_t on) {
    ScrollBarData* d = Data(bar);
    if (!d)
        return;
    const uint32_t flags = on ? d->flags | SBF_ARROWS_APART : d->flags & ~uint32_t(SBF_ARROWS_APART);
    if (flags == d->flags)
        return;
    d->flags = flags;
    // The size stays the same; the call is there for the GM_RESIZED message, whose Layout puts the
    // arrows in their new places.
    Glyph::Resize(bar, bar->width, bar->height);
}
int32_t ScrollBar::GetArrowsApart(const Glyph* bar) {
    const ScrollBarData* d = Data(bar);
    return d && (d->flags & SBF_ARROWS_APART) ? 1 : 0;
}

// Doesn't convert a value already stored: a 5 set before this call reads as 32 after it.
void ScrollBar::SetLogarithmic(Glyph* bar) {
    if (ScrollBarData* d = Data(bar))
        d->flags |= SBF_LOGARITHMIC;
}
int32_t ScrollBar::IsLogarithmic(const Glyph* bar) {
    const ScrollBarData* d = Data(bar);
    return d && (d->flags & SBF_LOGARITHMIC) ? 1 : 0;
}
void ScrollBar::SetPageByView(Glyph* bar) {
    if (ScrollBarData* d = Data(bar))
        d->flags |= SBF_PAGE_BY_VIEW;
}
int32_t ScrollBar::IsPageByView(const Glyph* bar) {
    const ScrollBarData* d = Data(bar);
    return d && (d->flags & SBF_PAGE_BY_VIEW) ? 1 : 0;
}
int32_t ScrollBar::IsThin(const Glyph* bar) {
    const ScrollBarData* d = Data(bar);
    return d && (d->flags & SBF_THIN) ? 1 : 0;
}

void ScrollBar::HideArrowButtons(Glyph* bar) {
    ScrollBarData* d = Data(bar);
    // A second call would save the zero sizes of arrows already hidden, so it stops here.
    if (!d || (d->flags & SBF_THIN))
        return;
    // Set before the resizing, so that handlers running meanwhile already measure the track
    // without arrows.
    d->flags |= SBF_THIN;
    d->savedArrowWidth = Glyph::GetWidth(d->backButton);
    d->savedArrowHeight = Glyph::GetHeight(d->backButton);
    GlyphWatch watch(bar);
    Glyph::Resize(d->backButton, 0, 0);
    if (watch && (d = Data(bar)))
        Glyph::Resize(d->forwardButton, 0, 0);
    if (watch && (d = Data(bar)))
        SendRange(bar, d);
    if (watch)
        Glyph::Resize(bar, kThinWidth, bar->height);
    if (watch)
        Glyph::Move(bar, bar->x - kThinShift, bar->y);
}

void ScrollBar::SetThumb(Glyph* bar, Glyph* thumb) {
    ScrollBarData* d = Data(bar);
    if (!d || !thumb || thumb == d->thumb)
        return;
    Glyph* old = d->thumb;
    if (old) {
        // The new thumb takes over the old one's place and size, so no range message is needed.
        Glyph::SetPositionRaw(thumb, old->x, old->y);
        Glyph::SetSizeRaw(thumb, old->width, old->height);
    }
    // Replaced before the old thumb is freed, so handlers that run during the release find the new
    // one. The bar takes the new thumb as its child.
    d->thumb = thumb;
    Glyph::Free(old);
    Glyph::SetSelfDraggable(thumb, 1);
    Glyph::AppendChild(thumb, bar);
}
Glyph* ScrollBar::GetThumb(const Glyph* bar) {
    const ScrollBarData* d = Data(bar);
    return d ? d->thumb : nullptr;
}
int32_t ScrollBar::GetTrackLength(const Glyph* bar) {
    const ScrollBarData* d = Data(bar);
    return d ? TrackLength(bar, d) : 0;
}

// ---- ScrollButton -----------------------------------------------------------------------------------------------

int32_t ScrollButton::GetClassId() {
    return ScrollButtonClassId;
}

int32_t ScrollButton::HandleMessage(Glyph* thumb, GlyphMessage* m) {
    // A state change of the thumb itself ends here with the released skin, so Button doesn't give
    // it a pressed or hover look. State messages about another glyph pass through.
    if (m && m->code == GM_BUTTON_STATE && ArgGlyph(m->args[0]) == thumb && Button::Data(thumb)) {
        Frame::SetSkin(thumb, thumb->skin, "btnup");
        return 1;
    }
    return Button::HandleMessage(thumb, m);
}
