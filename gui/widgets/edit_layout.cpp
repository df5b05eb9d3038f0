// Edit: the layout of the lines (visible window, line limit, overflow), the caret's place and blink, the change
// notifications, painting and the class handler.
#include <algorithm>
#include <climits>

#include "core/event_queue.h"
#include "core/list.h"
#include "gui/desktop.h"
#include "gui/widgets/edit.h"
#include "gui/widgets/edit_local.h"
#include "gui/widgets/picture.h"
#include "gui/widgets/view.h"
#include "gui/widgets/widget_classes.h"
#include "gui/widgets/widget_color.h"
#include "gui/widgets/widget_constants.h"
#include "render/image_readers.h"
#include "render/matlib.h"
#include "render/v3d_2d.h"
#include "render/v3d_device.h"

namespace {

// Direct3D blend factor numbers of the block rectangle.
constexpr uint32_t kBlendInvDestColor = 10;
constexpr uint32_t kBlendInvSrcColor = 4;
constexpr float kBlinkSeconds = 0.5f;
// The line origin is brought back to 0 past this, far below where the content heights below it could overflow.
constexpr int32_t kMaxLineTop = 1 << 28;

Glyph* LineOf(V3DLISTNODE* node) {
    return static_cast<Glyph*>(node->data);
}

// Takes the skin's "default" palette entries 1, 3, 4 and 2 as text, selection, selection back and back colours.
void TakePaletteColors(Glyph* edit, EditData* d) {
    V3DPALETTE* palette = V3D_MatLib_FindPalette(Glyph::GetSkin(edit), "default");
    if (!palette)
        return;
    uint32_t* fields[4] = {&d->color, &d->selectionColor, &d->selectionBackColor, &d->backColor};
    const int entries[4] = {1, 3, 4, 2};
    for (int i = 0; i < 4; ++i) {
        int r = 0, g = 0, b = 0, a = 0;
        V3D_GetPaletteColor(palette, entries[i], &r, &g, &b, &a);
        *fields[i] = PackColor(r, g, b, a);
    }
}

void Paint(Glyph* edit, EditData* d) {
    int32_t sx = 0, sy = 0;
    edit_detail::GetScroll(edit, &sx, &sy);
    const int32_t ex = edit->absX + edit->scrollX, ey = edit->absY + edit->scrollY;
    if (d->selectionState == ES_BLOCK_DRAGGING) {
        int32_t r, g, b;
        UnpackColor(d->caretColor, &r, &g, &b, nullptr);
        V3D_SetRenderState(kRsAlphaTest, 0);
        V3D_SetBlendFunc(kBlendInvDestColor, kBlendInvSrcColor);
        V3D_FillRect(ex + std::max(0, d->blockX + sx), ey + std::max(0, d->blockY + sy), d->blockWidth, d->blockHeight,
                     255 - r, 255 - g, 255 - b, 30);
    }
    if (d->caretVisible == 1 && Desktop::GetFocus(Desktop::GetCurrent()) == edit && !(edit->flags & GF_DISABLED)) {
        int32_t x = 0, y = 0, w = 0, h = 0;
        Edit::GetCaretScreenRect(edit, &x, &y, &w, &h);
        int32_t r, g, b, a;
        UnpackColor(d->caretColor, &r, &g, &b, &a);
        V3D_DrawRect(x, y, w, h, r, g, b, a);
    }
    if (V3D_TimerSince(d->blinkTime) > kBlinkSeconds) {
        d->blinkTime = V3D_GetDesktopFrameTicks();
        d->caretVisible = d->caretVisible ? 0 : 1;
    }
}

// True when a line from y to bottom shows in the band of height H from top.
bool InBand(int32_t y, int32_t bottom, int32_t top, int32_t H) {
    return (y >= top && y < top + H) || (bottom >= top && bottom <= top + H) || (y <= top && bottom >= top + H);
}

// The box of an Edit's lines in content coordinates (lines filtered out skipped), as the View's extent takes it.
struct LinesBox {
    bool any = false, exact = true;
    int32_t minX = INT_MAX, minY = INT_MAX, maxX = INT_MIN, maxY = INT_MIN;
    void Add(const Glyph* s) {
        if (s->flags & GF_FILTERED)
            return;
        any = true;
        minX = std::min(minX, s->x);
        minY = std::min(minY, s->y);
        maxX = std::max(maxX, int32_t(std::min<int64_t>(int64_t(s->x) + s->width, INT32_MAX)));
        maxY = std::max(maxY, int32_t(std::min<int64_t>(int64_t(s->y) + s->height, INT32_MAX)));
    }
};

}  // namespace

// ---- Caret ----------------------------------------------------------------------------------------------------------

int32_t Edit::SetCaret(Glyph* edit, int32_t line, int32_t column) {
    EditData* d = Data(edit);
    if (!d)
        return 0;
    const int32_t count = GetLineCount(edit);
    if (line >= count)
        line = count - 1;
    line = std::max(line, 0);
    if (Glyph* s = GetLine(edit, line)) {
        column = std::clamp(column, 0, String::GetLength(s));
    } else {
        if (column >= 0)
            return d->caretLine;
        column = 0;
    }
    d->caretLine = line;
    d->caretColumn = column;
    NotifyChanged(edit, ER_TEXT);
    d = Data(edit);
    return d ? d->caretLine : 0;
}
void Edit::GetCaret(const Glyph* edit, int32_t* line, int32_t* column) {
    const EditData* d = Data(edit);
    if (!d)
        return;
    if (line)
        *line = d->caretLine;
    if (column)
        *column = d->caretColumn;
}
int32_t Edit::GetCaretLine(const Glyph* edit) {
    const EditData* d = Data(edit);
    return d ? d->caretLine : -1;
}
int32_t Edit::GetCaretColumn(const Glyph* edit) {
    const EditData* d = Data(edit);
    return d ? d->caretColumn : -1;
}
void Edit::CaretToLineEnd(Glyph* edit) {
    if (const EditData* d = Data(edit))
        SetCaret(edit, d->caretLine, String::GetLength(GetLine(edit, d->caretLine)));
}
void Edit::CaretToTextEnd(Glyph* edit) {
    if (const EditData* d = Data(edit))
        SetCaret(edit, GetLineCount(edit), d->caretColumn);
}

int32_t Edit::HitTestPoint(Glyph* edit, int32_t x, int32_t y, int32_t* line, int32_t* column) {
    if (line)
        *line = 0;
    if (column)
        *column = 0;
    if (!Data(edit) || !edit->children)
        return 0;
    int32_t i = 0;
    for (V3DLISTNODE* n = edit->children->head; n; n = n->next, ++i) {
        Glyph* s = edit_detail::Displaced(edit, LineOf(n));
        if (line)
            *line = i;
        const int32_t top = s->absY + s->scrollY;
        if (y < top || y >= top + s->height)
            continue;
        int32_t pos = -1;
        String::HitTest(s, x, y, &pos);
        if (column)
            *column = pos;
        return 1;
    }
    return 0;
}

void Edit::UpdateCaretPosition(Glyph* edit) {
    EditData* d = Data(edit);
    Glyph* s = d ? GetLine(edit, d->caretLine) : nullptr;
    if (!s)
        return;
    int32_t x = 0, y = 0, h = 0;
    String::GetCaretPosition(s, d->caretColumn, &x, &y, &h);
    d->caretX = s->x + x;
    d->caretY = s->y + y;
}

void Edit::GetCaretScreenRect(Glyph* edit, int32_t* x, int32_t* y, int32_t* w, int32_t* h) {
    EditData* d = Data(edit);
    if (!d)
        return;
    int32_t sx = 0, sy = 0;
    edit_detail::GetScroll(edit, &sx, &sy);
    const int32_t ex = edit->absX + edit->scrollX, ey = edit->absY + edit->scrollY;
    int32_t cx = 0, cy = 0, cw = 1, ch = d->lineHeight;
    if (d->selectionState == ES_BLOCK_DRAGGING) {
        cx = ex + std::max(0, d->blockX + d->blockWidth + sx);
        cy = ey + std::max(0, d->blockY + d->blockHeight + sy);
        cw = ch = 0;
    } else {
        Glyph* s = GetLine(edit, d->caretLine);
        if (s && (edit->flags & GF_ENABLED)) {
            int32_t ox = 0, oy = 0, th = 0;
            String::GetCaretPosition(s, d->caretColumn, &ox, &oy, &th);
            cx = s->x + ox;
            // A caret at the right edge would be clipped away: it is drawn one pixel inside.
            if (ox + 1 >= s->width)
                --cx;
            cy = s->y + oy;
            ch = th ? th : d->lineHeight;
        } else {
            cx = d->alignment == 2 ? edit->width : d->alignment == 3 ? edit->width / 2 : 0;
            if (d->caretLine > 0)
                if (Glyph* previous = GetLine(edit, d->caretLine - 1)) {
                    cx += previous->x;
                    cy += previous->y + previous->height;
                }
        }
        cx += ex + sx;
        cy += ey + sy;
    }
    if (x)
        *x = cx;
    if (y)
        *y = cy;
    if (w)
        *w = cw;
    if (h)
        *h = ch;
}
void Edit::GetCaretRect(Glyph* edit, int32_t* x, int32_t* y, int32_t* w, int32_t* h) {
    if (!Data(edit))
        return;
    int32_t cx = 0, cy = 0;
    GetCaretScreenRect(edit, &cx, &cy, w, h);
    if (x)
        *x = cx - (edit->absX + edit->scrollX);
    if (y)
        *y = cy - (edit->absY + edit->scrollY);
}
void Edit::ShowCaret(Glyph* edit) {
    if (EditData* d = Data(edit)) {
        d->caretVisible = 1;
        d->blinkTime = V3D_GetDesktopFrameTicks();
    }
}
void Edit::HideCaret(Glyph* edit) {
    if (EditData* d = Data(edit)) {
        d->caretVisible = 0;
        d->blinkTime = V3D_GetDesktopFrameTicks();
    }
}

// ---- Notifications --------------------------------------------------------------------------------------------------

int32_t Edit::NotifyChanged(Glyph* edit, int32_t reason) {
    EditData* d = Data(edit);
    if (!d || edit->width == 0 || edit->height == 0)
        return 0;
    d->notifyReason = reason;
    const int32_t answer = edit_detail::Send(edit, GM_EDIT_CHANGED, GlyphArg(edit), reason);
    if ((d = Data(edit)))
        d->notifyReason = 0;
    return answer;
}
int32_t Edit::NotifyEdited(Glyph* edit) {
    return Data(edit) ? edit_detail::Send(edit, GM_EDITED, GlyphArg(edit)) : 0;
}

// ---- Layout ---------------------------------------------------------------------------------------------------------

void Edit::Reflow(Glyph* edit, int32_t force) {
    EditData* d = Data(edit);
    if (!d || (!force && View::IsUpdateLocked(edit)))
        return;
    edit_detail::ReflowLines(edit, force);
}

void edit_detail::ReflowLines(Glyph* edit, int32_t force) {
    EditData* d = Edit::Data(edit);
    if (!d)
        return;
    GlyphWatch watch(edit);
    View::BeginUpdate(edit);
    const bool wrap = (d->options & EO_WORD_WRAP) != 0;
    const bool password = (d->options & EO_PASSWORD) != 0;
    const uint32_t optionBits = d->options & uint32_t(EO_WORD_WRAP | EO_PASSWORD);
    // With nothing but the last line changed since the last walk, and lines added after it, the lines are placed
    // from the band in view on and from that line on (see the quick pass below); else every line is walked.
    const EditLineWalk last = d->walk;
    d->walk.valid = 0;
    bool quick = !force && last.valid && last.changes == d->lineChanges && !d->recheckLines && wrap &&
                 last.options == optionBits && last.width == edit->width && last.height == edit->height &&
                 last.alignment == d->alignment && edit->children && edit->children->tail;
    d->layoutWidth = edit->width;
    d->firstVisibleLine = d->endVisibleLine = -1;
    if (wrap && force && edit->children)
        for (V3DLISTNODE* n = edit->children->head; n; n = n->next)
            Glyph::Resize(LineOf(n), edit->width, 0);

    // The line limit: the oldest lines go, to the overflow Edit when there is one.
    int32_t removed = 0, removedLines = 0;
    bool dropped = false;
    while (watch && (d = Edit::Data(edit)) && Edit::GetLineCount(edit) > d->maxLines && d->maxLines > 0) {
        Glyph* first = Edit::GetLine(edit, 0);
        if (d->overflowEdit && Edit::Data(d->overflowEdit))
            Edit::AppendLineString(d->overflowEdit, String::CloneHead(first, String::GetLength(first)));
        if (!watch || !(d = Edit::Data(edit)))
            return;
        removed += first->height;
        ++removedLines;
        dropped = true;
        Glyph::Free(first);
    }
    if (!watch || !(d = Edit::Data(edit)))
        return;
    // The removals are the quick pass's own doing; a change that a handler makes from here on is not.
    const uint32_t changesAfterRemoval = d->lineChanges;
    if (dropped && d->caretLine >= d->maxLines)
        Edit::SetCaret(edit, d->maxLines - 1, d->caretColumn);
    if (!watch || !(d = Edit::Data(edit)))
        return;
    // The lines that stay keep their place: the origin moves down by what went, so no line moves. The origin goes
    // back to 0 (the content and the scroll moved together, which keeps the picture) once the lines are gone, and
    // before it could overflow.
    d->lineTop = int32_t(std::min<int64_t>(int64_t(d->lineTop) + removed, INT32_MAX));
    if (d->lineTop != 0 && (d->lineTop > kMaxLineTop || Edit::GetLineCount(edit) == 0)) {
        const int32_t shift = d->lineTop;
        d->lineTop = 0;
        quick = false;
        View::ScrollBy(edit, shift, 0);
        if (!watch || !(d = Edit::Data(edit)))
            return;
    }

    int32_t sx = 0, sy = 0;
    edit_detail::GetScroll(edit, &sx, &sy);
    const int32_t top = sy < 0 ? -sy : 0;
    const int32_t H = edit->height;
    // The quick pass needs the view where the walk left it or scrolled further down, and every line of the walk's
    // band and its last line still there.
    const int32_t count = Edit::GetLineCount(edit);
    quick = quick && d->lineChanges == changesAfterRemoval && sx == last.scrollX && sy <= last.scrollY &&
            last.firstVisibleNode && last.firstVisibleLine >= removedLines && last.lineCount - 1 >= removedLines;
    bool placed = false;
    // Unwrapped lines are all read anyway: the layout width is the widest line's.
    const bool recheck = force || d->recheckLines || !wrap;
    d->recheckLines = 0;
    V3DLISTNODE* firstVisibleNode = nullptr;
    // The extent is gathered while the lines are placed, which saves the View a walk over all of them. A line the
    // layout below makes smaller leaves the box too large: then the View computes it.
    LinesBox box;
    bool filtered = false;

    // Places line n (index i) at y, shows or hides it after the band in view and gathers it into the box.
    auto place = [&](V3DLISTNODE* n, int32_t i, int32_t y) {
        Glyph* s = LineOf(n);
        // The lines take the Edit's wrap and password settings: all of them when a setting changed, else those in
        // view (a line changed behind the Edit's back out of view takes them when it comes into view), whose
        // settings are read once, without the layout-dropping access.
        const StringData* sd = nullptr;
        if (recheck || InBand(y, y + s->height, top, H))
            sd = String::Data(static_cast<const Glyph*>(s));
        const uint32_t lineFlags =
            sd ? sd->flags : (wrap ? uint32_t(SF_WORD_WRAP) : 0u) | (password ? uint32_t(SF_PASSWORD) : 0u);
        if (((lineFlags & SF_WORD_WRAP) != 0) != wrap) {
            // A line still laid out under the other wrap setting (the option changed since it was laid out) is laid
            // out under this one first: its text width and height are what the placement below goes by.
            String::SetLayoutSuspended(s, 1);
            String::SetWordWrap(s, wrap ? 1 : 0);
            Glyph::Resize(s, wrap ? edit->width : d->layoutWidth, 0);
            String::SetLayoutSuspended(s, 0);
        }
        if (!wrap)
            d->layoutWidth = std::max(d->layoutWidth, String::GetTextWidth(s));
        if (s->x != 0 || s->y != y) {
            s->x = 0;
            s->y = y;
            Glyph::UpdateGeometry(s);
        }
        if (((lineFlags & SF_PASSWORD) != 0) != password)
            String::SetPassword(s, password ? 1 : 0);
        if (InBand(y, y + s->height, top, H)) {
            if (!(s->flags & GF_SHOWN)) {
                Glyph::Show(s, 1);
                View::DisplaceChild(edit, s);  // its place and subtree, which scrolls left alone while it was hidden
            } else if (s->offsetX != sx || s->offsetY != sy) {
                View::DisplaceChild(edit, s);
            }
            if (d->firstVisibleLine == -1) {
                d->firstVisibleLine = i;
                firstVisibleNode = n;
            }
        } else {
            if (s->flags & GF_SHOWN)
                Glyph::Show(s, 0);
            if (d->firstVisibleLine != -1 && d->endVisibleLine == -1)
                d->endVisibleLine = i;
            // Wrapped lines out of view take the width they will be laid out at when they come into view here, so
            // that the layout pass below need only visit the lines in view.
            if (wrap && s->width != d->layoutWidth)
                Glyph::SetSizeRaw(s, d->layoutWidth, s->height);
        }
        filtered = filtered || (s->flags & GF_FILTERED);
        box.Add(s);
        return y + s->height;
    };
    // Lays out line s (index i) at the layout width, unless it already is; false when the Edit went meanwhile.
    auto layOut = [&](Glyph* s, int32_t i) {
        const int32_t width = s->width, height = s->height;
        if (i < d->firstVisibleLine || (d->endVisibleLine != -1 && i > d->endVisibleLine)) {
            if (s->width != d->layoutWidth)
                Glyph::SetSizeRaw(s, d->layoutWidth, s->height);
        } else if (force || !String::IsLaidOutAt(s, d->layoutWidth, wrap ? 1 : 0, d->alignment)) {
            // A line still laid out as this pass would lay it out is left alone: its layout, size and place stay
            // exactly as they are, without a new measure of every character of every visible line per change.
            String::SetLayoutSuspended(s, 1);
            String::SetWordWrap(s, wrap ? 1 : 0);
            String::SetAlignment(s, d->alignment);
            Glyph::Resize(s, d->layoutWidth, 0);
            String::SetLayoutSuspended(s, 0);
        }
        if (!watch || !(d = Edit::Data(edit)))
            return false;
        box.exact = box.exact && s->width >= width && s->height >= height;
        box.Add(s);
        return true;
    };

    if (quick) {
        // Placed again are the lines from the first one the walk had in view down to the band now in view, and
        // the walk's last line with every line after it. Every line above the band stayed above (the view moved
        // down, if at all), every line in between stays below it, and all of them stay where the walk put them
        // (the lines that went took their heights out of the origin).
        int32_t i = last.firstVisibleLine - removedLines, y = LineOf(last.firstVisibleNode)->y;
        V3DLISTNODE* n = last.firstVisibleNode;
        const int32_t lastIndex = last.lineCount - 1 - removedLines;
        for (; n != last.lastNode && d->endVisibleLine == -1; n = n->next, ++i)
            y = place(n, i, y);
        if (n != last.lastNode) {
            n = last.lastNode;
            i = lastIndex;
            y = n->prev ? LineOf(n->prev)->y + LineOf(n->prev)->height : d->lineTop;
        }
        for (; n; n = n->next, ++i)
            y = place(n, i, y);
        placed = firstVisibleNode != nullptr && i == count;
        if (placed) {
            // Every line in view is checked, as the walk checks them: a line can lose its layout without a message
            // (a colour or font of a range, a suspended change), and take other settings (placed above).
            i = d->firstVisibleLine;
            for (n = firstVisibleNode; n; n = n->next, ++i) {
                if (d->endVisibleLine != -1 && i > d->endVisibleLine)
                    break;
                if (!layOut(LineOf(n), i))
                    return;
            }
            // The lines follow each other from the first one down, none filtered out, at x 0 and at most the
            // layout width wide.
            const Glyph* head = LineOf(edit->children->head);
            const Glyph* tail = LineOf(edit->children->tail);
            box.minY = std::min(box.minY, head->y);
            box.maxY = std::max(box.maxY, int32_t(std::min<int64_t>(int64_t(tail->y) + tail->height, INT32_MAX)));
            box.minX = std::min(box.minX, 0);
            box.maxX = std::max(box.maxX, d->layoutWidth);
            quick = !filtered && box.exact && box.maxX == d->layoutWidth;
        } else {
            // No line is in view any more: the walk below lays out every line.
            d->firstVisibleLine = d->endVisibleLine = -1;
            box = LinesBox();
            filtered = false;
            quick = false;
        }
    }
    if (!placed) {
        int32_t y = d->lineTop, i = 0;
        // Lines are walked by their list nodes: reaching line i by index from the head would make long texts
        // quadratic.
        for (V3DLISTNODE* n = edit->children ? edit->children->head : nullptr; n; n = n->next, ++i)
            y = place(n, i, y);
        // Without a line in view every line is laid out; unwrapped lines all take the widest line's width.
        const bool onlyInView = wrap && firstVisibleNode;
        if (!onlyInView)
            firstVisibleNode = edit->children ? edit->children->head : nullptr;
        d->firstVisibleLine = std::max(d->firstVisibleLine, 0);

        i = onlyInView ? d->firstVisibleLine : 0;
        for (V3DLISTNODE* n = firstVisibleNode; n; n = n->next, ++i) {
            if (onlyInView && d->endVisibleLine != -1 && i > d->endVisibleLine)
                break;
            if (!layOut(LineOf(n), i))
                return;
        }
        // What the walk leaves is what the quick pass starts from: wrapped lines, all at x 0 and the layout width
        // (as the walk sets them), none filtered out, a line in view and an exact box.
        quick = onlyInView && !filtered && box.exact && box.any && box.minX == 0 && box.maxX == d->layoutWidth &&
                d->layoutWidth > 0;
        firstVisibleNode = onlyInView ? firstVisibleNode : nullptr;
    }
    if (quick) {
        d->walk.valid = 1;
        d->walk.scrollX = sx;
        d->walk.scrollY = sy;
        d->walk.width = edit->width;
        d->walk.height = edit->height;
        d->walk.alignment = d->alignment;
        d->walk.options = optionBits;
        d->walk.lineCount = count;
        d->walk.firstVisibleLine = d->firstVisibleLine;
        d->walk.firstVisibleNode = firstVisibleNode;
        d->walk.lastNode = edit->children->tail;
        d->walk.changes = d->lineChanges;
    }
    if (box.exact)
        View::StoreOwnerExtent(edit, box.any, box.minX, box.minY, box.maxX, box.maxY);
    View::EndUpdate(edit);
}

// ---- Class handler --------------------------------------------------------------------------------------------------

int32_t Edit::HandleMessage(Glyph* edit, GlyphMessage* m) {
    EditData* d = Data(edit);
    if (!d || !m)
        return GlyphClass::CallHandler(ViewClassId, edit, m);
    // Any change to a line reaches its Edit as one of these. One about a line other than the last (or a line
    // leaving) makes the next reflow walk every line again; the last line and lines added after it are placed again
    // anyway.
    if (m->code >= GM_CHILD_ADDED && m->code <= GM_CHILD_UNCLIPPED) {
        const bool last = m->code != GM_CHILD_REMOVING && edit->children && edit->children->tail &&
                          ArgGlyph(m->args[0]) == LineOf(edit->children->tail);
        if (!last)
            ++d->lineChanges;
    }
    int32_t result = 0;
    if (edit_detail::HandleInput(edit, d, m, &result))
        return result;
    switch (m->code) {
        case GM_RESIZED:
            Reflow(edit, 1);
            NotifyChanged(edit, ER_RESIZED);
            return 1;
        case GM_PAINT_AFTER:
            Paint(edit, d);
            break;
        case GM_SKIN_CHANGED: {
            V3DMATLIB* skin = Glyph::GetSkin(edit);
            Picture::SetPicture(edit, V3D_MatLib_FindBitmap(skin, "editbg"));
            TakePaletteColors(edit, d);
            return 1;
        }
        case GM_EDITED:
            if (ArgGlyph(m->args[0]) == edit && edit->parent) {
                GlyphWatch watch(edit);
                edit_detail::Send(edit->parent, GM_CONTENT_CHANGED, GlyphArg(edit));
                if (!watch)
                    return 1;
            }
            break;
        case GM_CONTENT_CHANGED:
            if (ArgGlyph(m->args[0]) == edit)
                return 1;
            break;
        case GM_SCROLLED:
            Reflow(edit, 0);
            return 1;
        case GM_FONT_CHANGE: {
            const int32_t font = int32_t(m->args[0]);
            if (edit->children)
                for (V3DLISTNODE* n = edit->children->head; n; n = n->next) {
                    String::SetFont(LineOf(n), font);
                    Glyph::Resize(LineOf(n), d->layoutWidth, Glyph::GetHeight(LineOf(n)));
                }
            Reflow(edit, 0);
            NotifyEdited(edit);
            return 1;
        }
        case GM_DESTROYING:
            edit_detail::ForgetOverflow(edit);
            break;
        default:
            break;
    }
    return GlyphClass::CallHandler(ViewClassId, edit, m);
}
