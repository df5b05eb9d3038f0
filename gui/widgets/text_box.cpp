// TextBox and TextBoxRow: filling from a text, the update lock, the visible-window row layout, selection, the arrow
// and page keys, pointer presses and row painting.
#include "gui/widgets/text_box.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "core/list.h"
#include "gui/desktop.h"
#include "gui/glyph_message.h"
#include "gui/widgets/frame.h"
#include "gui/widgets/picture.h"
#include "gui/widgets/string.h"
#include "gui/widgets/view.h"
#include "gui/widgets/view_ctrl.h"
#include "gui/widgets/widget_classes.h"
#include "gui/widgets/widget_color.h"
#include "gui/widgets/widget_constants.h"
#include "render/matlib.h"
#include "render/v3d_2d.h"
#include "render/v3d_device.h"

namespace {

constexpr int32_t kMaxPageSteps = 5000;
// String flag bits the row layout clears to make a line left-aligned (0x1000 is a spare alignment bit).
constexpr uint32_t kAlignmentBits = SF_RIGHT | SF_CENTER | 0x1000;

// The row's String (its only child), read off the list head.
Glyph* StringOf(const Glyph* row) {
    return row && row->children && row->children->head ? static_cast<Glyph*>(row->children->head->data) : nullptr;
}

// The TextBox a row belongs to, found through the tree: userC may still name a box a detached row has outlived.
Glyph* OwnerOf(Glyph* row) {
    Glyph* view = Glyph::GetParent(row);
    for (Glyph* g = view; g; g = g->parent)
        if (TextBoxData* d = TextBox::Data(g))
            return d->rowView == view ? g : nullptr;
    return nullptr;
}

void GetColour(uint32_t colour, int32_t* r, int32_t* g, int32_t* b, int32_t* a) {
    if (r && g && b && a)
        UnpackColor(colour, r, g, b, a);
}

// Fills the row's screen rectangle; blending by source alpha below 255. Then blending off, alpha testing on.
void FillRow(const Glyph* row, uint32_t colour) {
    int32_t r = 0, g = 0, b = 0, a = 0;
    UnpackColor(colour, &r, &g, &b, &a);
    if (a < 255)
        V3D_SetBlendFunc(kBlendSrcAlpha, kBlendInvSrcAlpha);
    else
        V3D_DisableBlend();
    V3D_FillRect(row->absX + row->scrollX, row->absY + row->scrollY, row->width, row->height, r, g, b, a);
    V3D_DisableBlend();
    V3D_SetRenderState(kRsAlphaTest, 1);
}

}  // namespace

// The rows in order, as the last full layout placed and sized them, with the range it showed. While valid, every row
// sits below the one before it with its String's height, the rows of [shownFirst, shownEnd) are the ones shown, and
// a scroll step finds the rows in view by binary search instead of walking all of them.
struct TextBoxRowIndex {
    std::vector<Glyph*> rows;
    int32_t width = 0;
    int32_t shownFirst = 0, shownEnd = 0;
    uint32_t generation = 0;  // bumped by every layout and invalidation, so a nested one is noticed
    bool valid = false;
    // A layout moved or sized rows without the View gathering its extent again: the next scroll gathers it, as a
    // scroll that walks the children would.
    bool extentStale = false;
};

namespace {

void Invalidate(TextBoxData* d) {
    if (auto* x = d->rowIndex) {
        x->valid = false;
        ++x->generation;
    }
}

void FinishUpdate(Glyph* textbox, TextBoxData* d) {
    int32_t ox = 0, oy = 0;
    View::GetContentExtent(d->rowView, &ox, &oy, nullptr, nullptr);
    View::ScrollBy(d->rowView, -oy, -ox);
    TextBox::LayoutRows(textbox);
    View::ScrollBy(d->rowView, oy, ox);
}

}  // namespace

// ---- Classes -------------------------------------------------------------------------------------------------------

int32_t TextBox::GetClassId() {
    return TextBoxClassId;
}
int32_t TextBox::OwnDataSize() {
    return int32_t(sizeof(TextBoxData));
}
TextBoxData* TextBox::Data(const Glyph* textbox) {
    return static_cast<TextBoxData*>(Glyph::GetClassData(textbox, TextBoxClassId));
}

int32_t TextBox::Init(Glyph* textbox, Glyph* source) {
    TextBoxData* d = Data(textbox);
    if (!d)
        return 0;
    d->rowView = ViewCtrl::GetView(textbox);
    // The row layout shows only the rows in view and refreshes a row whenever it shows it again.
    View::SetOwnerShowsChildren(d->rowView, 1);
    View::SetOwnerScrollsChildren(d->rowView, 1);
    d->rowIndex = new TextBoxRowIndex;
    if (const TextBoxData* s = Data(source)) {
        d->textOptions = s->textOptions;
        d->rowCount = s->rowCount;
        d->selectionColour = s->selectionColour;
        return 1;
    }
    d->textOptions = TBO_SELECTABLE | TBO_ALTERNATE;
    d->currentIndex = d->hotIndex = -1;
    d->tabIndent = 20;
    d->rowSpacing = 2;
    ViewCtrl::ClearKeepHorizontal(textbox);
    for (Glyph* bar : {ViewCtrl::GetVScrollBar(textbox), ViewCtrl::GetHScrollBar(textbox)}) {
        Glyph::Enable(bar, 1);
        Glyph::Show(bar, 1);
    }
    const uint32_t white = PackColor(255, 255, 255, 255);
    d->selectionColour = PackColor(0, 64, 0, 64);
    d->altBackA = d->altBackB = d->backColour = 0;
    d->altTextA = d->altTextB = d->textColour = white;
    return 1;
}

void TextBox::Destroy(Glyph* textbox) {
    if (TextBoxData* d = Data(textbox)) {
        delete d->rowIndex;
        d->rowIndex = nullptr;
    }
}

int32_t TextBoxRow::GetClassId() {
    return TextBoxRowClassId;
}
int32_t TextBoxRow::OwnDataSize() {
    return int32_t(sizeof(TextBoxRowData));
}
TextBoxRowData* TextBoxRow::Data(const Glyph* row) {
    return static_cast<TextBoxRowData*>(Glyph::GetClassData(row, TextBoxRowClassId));
}
int32_t TextBoxRow::Init(Glyph* row, Glyph*) {
    if (TextBoxRowData* r = Data(row))
        r->rowFlags = 0;
    return 1;
}
void TextBoxRow::SetDragging(Glyph* row, int32_t on) {
    if (TextBoxRowData* r = Data(row))
        r->rowFlags = on ? r->rowFlags | TBR_DRAGGING : r->rowFlags & ~uint32_t(TBR_DRAGGING);
}
int32_t TextBoxRow::IsDraggable(Glyph* row) {
    TextBoxRowData* r = Data(row);
    return r && (r->rowFlags & TBR_DRAGGABLE) ? 1 : 0;
}

int32_t TextBoxRow::HandleMessage(Glyph* row, GlyphMessage* message) {
    TextBoxData* d = TextBox::Data(OwnerOf(row));
    if (!d)
        return Glyph::HandleMessage(row, message);
    switch (message->code) {
        case GM_PAINT: {
            const StringData* s = String::Data(StringOf(row));
            if (s && (s->selectionBackColor >> 24) > 0) {
                V3D_SetRenderState(kRsAlphaTest, 0);
                FillRow(row, s->selectionBackColor);
            }
            return 1;
        }
        case GM_PAINT_AFTER:
            if (Glyph::TestFlag(row, GF_SELECTED) && (d->selectionColour >> 24) > 0) {
                V3D_SetRenderState(kRsAlphaTest, 0);
                FillRow(row, d->selectionColour);
            }
            return 1;
        case GM_FOCUS_LOST:
            TextBoxRow::SetDragging(row, 0);
            return 1;
        case GM_CHILD_RESIZED:
            // A String of a new height moves the rows below it at the next layout.
            if (const Glyph* s = StringOf(row); s && ArgGlyph(message->args[0]) == s && s->height != row->height)
                Invalidate(d);
            return Glyph::HandleMessage(row, message);
        default:
            return Glyph::HandleMessage(row, message);
    }
}

// ---- Rows ----------------------------------------------------------------------------------------------------------

void TextBox::Clear(Glyph* textbox) {
    TextBoxData* d = Data(textbox);
    if (!d)
        return;
    d->dragRow = nullptr;
    Invalidate(d);
    View::FreeAllChildren(d->rowView);
    View::ScrollTo(d->rowView, 0, 0);
    d->rowCount = 0;
}

Glyph* TextBox::AddRow(Glyph* textbox, Glyph* glyph) {
    TextBoxData* d = Data(textbox);
    if (!d || !glyph)
        return nullptr;
    Glyph* row = Glyph::Create(TextBoxRowClassId, nullptr);
    if (!row)
        return nullptr;
    Glyph::SetUserC(row, textbox);
    Glyph::Move(glyph, 0, 0);
    if (StringData* s = String::Data(glyph); s && !(s->flags & SF_VCENTER)) {
        s->flags = (s->flags | SF_VCENTER) & ~uint32_t(SF_BOTTOM | 0x8);
        if (!(s->flags & SF_LAYOUT_SUSPENDED))
            String::Relayout(glyph);
    }
    Glyph::AppendChild(glyph, row);
    ++d->rowCount;
    Glyph::AppendChild(row, d->rowView);
    return row;
}

void TextBox::SetText(Glyph* textbox, const char* text, int32_t width) {
    TextBoxData* d = Data(textbox);
    if (!d)
        return;
    Clear(textbox);
    BeginUpdate(textbox);
    d->wrapWidth = width;
    // Split on a copy: the caller's text stays as it was.
    const std::string copy = text ? text : "";
    bool inRun = false, secondOfRun = false;
    size_t start = 0;
    while (start < copy.size()) {
        size_t end = copy.find('\n', start);
        if (end == std::string::npos)
            end = copy.size();
        std::string line = copy.substr(start, end - start);
        start = end + 1;
        if (line.empty())
            continue;  // consecutive line breaks make no empty row
        int32_t indent = 0;
        if (const size_t tab = line.find('\t'); tab != std::string::npos) {
            indent = d->tabIndent;
            line.erase(0, tab + 1);
        }
        Glyph* s = String::CreateWithText(line.c_str());
        if (!s)
            continue;
        String::SetLayoutSuspended(s, 1);
        uint32_t back = d->backColour, fore = d->textColour;
        if (indent != 0 && (d->textOptions & TBO_ALTERNATE)) {
            secondOfRun = inRun && !secondOfRun;
            inRun = true;
            back = secondOfRun ? d->altBackA : d->altBackB;
            fore = secondOfRun ? d->altTextA : d->altTextB;
        } else {
            inRun = secondOfRun = false;
        }
        int32_t r = 0, g = 0, b = 0, a = 0;
        UnpackColor(back, &r, &g, &b, &a);
        String::SetSelectionBackColor(s, r, g, b, a);
        UnpackColor(fore, &r, &g, &b, &a);
        String::SetColor(s, r, g, b, a);
        String::SetIndent(s, std::max(indent, 0));
        String::SetWordWrap(s, d->wordWrap);
        Glyph::Resize(s, d->wordWrap ? d->wrapWidth : 0, 0);
        String::SetLayoutSuspended(s, 0);
        Glyph::Resize(s, s->width, s->height + d->rowSpacing);
        Glyph* row = AddRow(textbox, s);
        if (!row) {
            Glyph::Free(s);
            continue;
        }
        Glyph::Resize(row, s->width, s->height);
    }
    EndUpdate(textbox);
}

void TextBox::BeginUpdate(Glyph* textbox) {
    if (TextBoxData* d = Data(textbox)) {
        ++d->updateLock;
        View::BeginUpdate(d->rowView);
    }
}

void TextBox::EndUpdate(Glyph* textbox) {
    TextBoxData* d = Data(textbox);
    if (!d)
        return;
    if (--d->updateLock < 1) {
        d->updateLock = 0;
        View::EndUpdate(d->rowView);
        FinishUpdate(textbox, d);
    }
}

void TextBox::ForceEndUpdate(Glyph* textbox) {
    TextBoxData* d = Data(textbox);
    if (!d || d->updateLock == 0)
        return;
    d->updateLock = 0;
    View::SetUpdateLock(d->rowView, 0);
    FinishUpdate(textbox, d);
}

int32_t TextBox::GetRowCount(Glyph* textbox) {
    TextBoxData* d = Data(textbox);
    return d ? d->rowCount : -1;
}
Glyph* TextBox::GetRow(Glyph* textbox, int32_t index) {
    TextBoxData* d = Data(textbox);
    return d && index >= 0 ? Glyph::GetChild(d->rowView, index) : nullptr;
}

// ---- Row layout ----------------------------------------------------------------------------------------------------

void TextBox::LayoutRows(Glyph* textbox) {
    LayoutRowsNotifying(textbox, true);
}

namespace {

// Shows and hides rows (that tells the owner); a row shown again has its String placed anew, as scrolling leaves
// hidden rows' subtrees behind.
void ApplyVisibility(const std::vector<std::pair<Glyph*, bool>>& visibility) {
    for (const auto& [row, show] : visibility) {
        Glyph::Show(row, show);
        if (show)
            Glyph::UpdateGeometry(row);
    }
}

// Lays out the Strings of the rows in view (plus the one after them). The rows are sized already; one full resize
// tells the row View (whose extent is then gathered again, a walk over every row) without doing so for each row in
// view. A scroll step changes no size and skips it.
void LayOutStrings(const TextBoxData* d, const std::vector<Glyph*>& rows, int32_t from, int32_t to, int32_t W,
                   bool notify) {
    for (int32_t k = from; k < to; ++k) {
        Glyph* row = rows[size_t(k)];
        if (k == from && notify)
            Glyph::Resize(row, W, row->height);
        Glyph* s = StringOf(row);
        StringData* sd = String::Data(s);
        if (!sd)
            continue;
        String::SetWordWrap(s, d->wordWrap);
        if (sd->flags & kAlignmentBits) {
            sd->flags &= ~kAlignmentBits;
            if (!(sd->flags & SF_LAYOUT_SUSPENDED))
                String::Relayout(s);
        }
        Glyph::Resize(s, W, row->height);
    }
}

// The row range [first, end) in view at scroll S of a view H high (rows overlapping [S, S + H], edges included),
// from the placed rows; first is -1 when none is.
void FindRowsInView(const std::vector<Glyph*>& rows, int32_t S, int32_t H, int32_t* first, int32_t* end) {
    const auto bottomAbove = [S](const Glyph* r) { return r->y + r->height < S; };
    const auto topInside = [S, H](const Glyph* r) { return r->y <= S + H; };
    const auto f = std::partition_point(rows.begin(), rows.end(), bottomAbove);
    if (f == rows.end() || !topInside(*f)) {
        *first = *end = -1;
        return;
    }
    *first = int32_t(f - rows.begin());
    *end = int32_t(std::partition_point(f, rows.end(), topInside) - rows.begin());
}

// A scroll step over an index that still holds: only the rows shown before or after it, and the one below them,
// are displaced, shown or hidden and laid out, the same as a full layout would. False (nothing done) when the index
// no longer holds.
bool ScrollRowsInView(TextBoxData* d) {
    TextBoxRowIndex* x = d->rowIndex;
    Glyph* view = d->rowView;
    if (!x || !x->valid || d->updateLock > 0 || !view || !view->children ||
        size_t(view->children->count) != x->rows.size())
        return false;
    int32_t oy = 0, W = 0;
    View::GetContentExtent(view, nullptr, &oy, &W, nullptr);
    if (W != x->width)
        return false;
    const int32_t n = int32_t(x->rows.size());
    int32_t first = -1, end = -1;
    FindRowsInView(x->rows, oy < 0 ? -oy : 0, view->height, &first, &end);
    const int32_t newFirst = first < 0 ? 0 : first, newEnd = first < 0 ? 0 : end;
    const int32_t laidEnd = first < 0 ? 0 : std::min(end + 1, n);
    const uint32_t generation = ++x->generation;

    // The rows shown before, then those laid out now (a gap between the two stays hidden and untouched).
    std::vector<std::pair<Glyph*, bool>> visibility;
    const auto visit = [&](int32_t from, int32_t to, int32_t skipFrom, int32_t skipTo) {
        for (int32_t i = from; i < to; ++i) {
            if (i >= skipFrom && i < skipTo)
                continue;
            Glyph* row = x->rows[size_t(i)];
            View::DisplaceChild(view, row);
            const bool inside = i >= newFirst && i < newEnd;
            if (inside != ((row->flags & GF_SHOWN) != 0))
                visibility.emplace_back(row, inside);
        }
    };
    if (x->shownFirst <= newFirst) {
        visit(x->shownFirst, x->shownEnd, 0, 0);
        visit(newFirst, laidEnd, x->shownFirst, x->shownEnd);
    } else {
        visit(newFirst, laidEnd, 0, 0);
        visit(x->shownFirst, x->shownEnd, newFirst, laidEnd);
    }
    ApplyVisibility(visibility);
    d->firstVisibleRow = newFirst;
    if (first >= 0 && end < n)
        d->endRow = end;
    LayOutStrings(d, x->rows, newFirst, laidEnd, W, false);
    if (x->generation == generation) {
        x->shownFirst = newFirst;
        x->shownEnd = newEnd;
    } else {
        x->valid = false;
    }
    return true;
}

}  // namespace

void TextBox::LayoutRowsNotifying(Glyph* textbox, bool notify) {
    TextBoxData* d = Data(textbox);
    if (!d || !d->rowView)
        return;
    const V3DLISTNODE* head = d->rowView->children ? d->rowView->children->head : nullptr;
    TextBoxRowIndex* x = d->rowIndex;
    Invalidate(d);
    const uint32_t generation = x ? x->generation : 0;
    if (d->updateLock > 0) {
        // No layout, but a scroll still gives every row its displacement.
        for (const V3DLISTNODE* n = head; n; n = n->next)
            View::DisplaceChild(d->rowView, static_cast<Glyph*>(n->data));
        return;
    }
    int32_t oy = 0, W = 0;
    View::GetContentExtent(d->rowView, nullptr, &oy, &W, nullptr);
    const int32_t H = d->rowView->height;
    const int32_t S = oy < 0 ? -oy : 0;

    // The first pass reads and writes row fields only, so it walks the child list by its links; rows that change
    // visibility are shown or hidden after it (that tells the owner). It keeps the rows for the index.
    std::vector<Glyph*> rows;
    rows.reserve(size_t(std::max(d->rowView->children ? d->rowView->children->count : 0, 0)));
    std::vector<std::pair<Glyph*, bool>> visibility;
    int32_t Y = 0, first = -1, end = -1, i = 0;
    bool moved = false;
    for (const V3DLISTNODE* n = head; n; n = n->next, ++i) {
        Glyph* row = static_cast<Glyph*>(n->data);
        rows.push_back(row);
        View::DisplaceChild(d->rowView, row);
        if (row->x != 0 || row->y != Y) {
            Glyph::SetPositionRaw(row, 0, Y);
            moved = true;
        }
        const Glyph* s = StringOf(row);
        const int32_t h = s ? s->height : 0;
        const int32_t bottom = Y + h;
        const bool inside = (Y >= S && Y <= S + H) || (bottom >= S && bottom <= S + H) || (Y <= S && bottom >= S + H);
        if (inside) {
            if (!(row->flags & GF_SHOWN))
                visibility.emplace_back(row, true);
            if (first < 0)
                first = i;
        } else {
            if (row->flags & GF_SHOWN)
                visibility.emplace_back(row, false);
            if (first >= 0 && end < 0)
                end = i;
        }
        if (row->width != W || row->height != h) {
            Glyph::SetSizeRaw(row, W, h);
            moved = true;
        }
        Y += h;
    }
    ApplyVisibility(visibility);
    d->firstVisibleRow = first < 0 ? 0 : first;
    if (end >= 0)
        d->endRow = end;

    if (x && moved)
        x->extentStale = true;
    const int32_t n = int32_t(rows.size());
    if (first >= 0)
        LayOutStrings(d, rows, first, end < 0 ? n : end + 1, W, notify);
    // The index holds unless a nested layout or a change of the rows came in between.
    if (x && x->generation == generation) {
        x->rows = std::move(rows);
        x->width = W;
        x->shownFirst = first < 0 ? 0 : first;
        x->shownEnd = first < 0 ? 0 : (end < 0 ? n : end);
        x->valid = true;
    }
}

// ---- Selection and keys --------------------------------------------------------------------------------------------

void TextBox::SetRowSelected(Glyph* textbox, int32_t index, int32_t select) {
    TextBoxData* d = Data(textbox);
    if (!d || !(d->textOptions & TBO_SELECTABLE) || index < 0 || index >= d->rowCount)
        return;
    Glyph* row = GetRow(textbox, index);
    if (select && !Glyph::TestFlag(row, GF_SELECTED)) {
        d->currentIndex = index;
        Glyph::SetSelected(row, 1);
    } else if (!select) {
        Glyph::SetSelected(row, 0);
    }
}
int32_t TextBox::IsRowSelected(Glyph* textbox, int32_t index) {
    TextBoxData* d = Data(textbox);
    if (!d || !(d->textOptions & TBO_SELECTABLE))
        return 0;
    return Glyph::TestFlag(GetRow(textbox, index), GF_SELECTED) ? 1 : 0;
}
Glyph* TextBox::GetRowIfSelected(Glyph* textbox, int32_t index) {
    Glyph* row = GetRow(textbox, index);
    return Glyph::TestFlag(row, GF_SELECTED) ? row : nullptr;
}
void TextBox::ClearSelection(Glyph* textbox) {
    TextBoxData* d = Data(textbox);
    if (!d)
        return;
    for (const V3DLISTNODE* n = d->rowView && d->rowView->children ? d->rowView->children->head : nullptr; n;
         n = n->next)
        Glyph::SetSelected(static_cast<Glyph*>(n->data), 0);
    d->currentIndex = -1;
}

namespace {
int32_t Move(Glyph* textbox, bool down) {
    TextBoxData* d = TextBox::Data(textbox);
    // An empty box has no row to step to.
    if (!d || d->rowCount <= 0)
        return 0;
    Glyph::SetSelected(TextBox::GetRow(textbox, d->currentIndex), 0);
    const int32_t index = down ? std::min(d->currentIndex + 1, std::max(d->rowCount - 1, 0))
                               : std::min(std::max(d->currentIndex - 1, 0), d->rowCount - 1);
    d->currentIndex = d->hotIndex = index;
    Glyph* row = TextBox::GetRow(textbox, index);
    Glyph::SetSelected(row, 1);
    // A row out of view may still have an older displacement.
    View::DisplaceChild(d->rowView, row);
    return ViewCtrl::BringIntoView(textbox, row, down, !down);
}
}  // namespace

int32_t TextBox::MoveUp(Glyph* textbox) {
    return Move(textbox, false);
}
int32_t TextBox::MoveDown(Glyph* textbox) {
    return Move(textbox, true);
}

// ---- Settings and colours ------------------------------------------------------------------------------------------

namespace {
void SetOption(Glyph* textbox, uint32_t bit, int32_t on) {
    if (TextBoxData* d = TextBox::Data(textbox))
        d->textOptions = on ? d->textOptions | bit : d->textOptions & ~bit;
}
int32_t TestOption(Glyph* textbox, uint32_t bit) {
    TextBoxData* d = TextBox::Data(textbox);
    return d && (d->textOptions & bit) ? 1 : 0;
}
void SetField(Glyph* textbox, uint32_t TextBoxData::*field, uint32_t value) {
    if (TextBoxData* d = TextBox::Data(textbox))
        d->*field = value;
}
void GetField(Glyph* textbox, uint32_t TextBoxData::*field, int32_t* r, int32_t* g, int32_t* b, int32_t* a) {
    if (TextBoxData* d = TextBox::Data(textbox))
        GetColour(d->*field, r, g, b, a);
}
}  // namespace

void TextBox::SetTabIndent(Glyph* textbox, int32_t indent) {
    if (TextBoxData* d = Data(textbox))
        d->tabIndent = indent;
}
void TextBox::SetRowSpacing(Glyph* textbox, int32_t spacing) {
    if (TextBoxData* d = Data(textbox))
        d->rowSpacing = spacing;
}
void TextBox::SetWordWrap(Glyph* textbox) {
    if (TextBoxData* d = Data(textbox))
        d->wordWrap = 1;
}
int32_t TextBox::GetWordWrap(Glyph* textbox) {
    TextBoxData* d = Data(textbox);
    return d ? d->wordWrap : 0;
}
void TextBox::SetSelectable(Glyph* textbox, int32_t on) {
    SetOption(textbox, TBO_SELECTABLE, on);
}
int32_t TextBox::IsSelectable(Glyph* textbox) {
    return TestOption(textbox, TBO_SELECTABLE);
}
void TextBox::SetAlternateColours(Glyph* textbox, int32_t on) {
    SetOption(textbox, TBO_ALTERNATE, on);
}
int32_t TextBox::IsAlternateColours(Glyph* textbox) {
    return TestOption(textbox, TBO_ALTERNATE);
}
void TextBox::SetOption2(Glyph* textbox, int32_t on) {
    SetOption(textbox, TBO_OPTION2, on);
}
int32_t TextBox::GetOption2(Glyph* textbox) {
    return TestOption(textbox, TBO_OPTION2);
}

void TextBox::ResetSelectionColour(Glyph* textbox) {
    SetField(textbox, &TextBoxData::selectionColour, PackColor(0, 64, 0, 64));
}
void TextBox::GetSelectionColour(Glyph* textbox, int32_t* r, int32_t* g, int32_t* b, int32_t* a) {
    GetField(textbox, &TextBoxData::selectionColour, r, g, b, a);
}
void TextBox::SetTextColour(Glyph* textbox, int32_t r, int32_t g, int32_t b, int32_t a) {
    SetField(textbox, &TextBoxData::textColour, PackColor(r, g, b, a));
}
void TextBox::GetTextColour(Glyph* textbox, int32_t* r, int32_t* g, int32_t* b, int32_t* a) {
    GetField(textbox, &TextBoxData::textColour, r, g, b, a);
}
void TextBox::ClearBackColour(Glyph* textbox) {
    SetField(textbox, &TextBoxData::backColour, 0);
}
void TextBox::GetBackColour(Glyph* textbox, int32_t* r, int32_t* g, int32_t* b, int32_t* a) {
    GetField(textbox, &TextBoxData::backColour, r, g, b, a);
}
void TextBox::SetAltTextColourA(Glyph* textbox, int32_t r, int32_t g, int32_t b, int32_t a) {
    SetField(textbox, &TextBoxData::altTextA, PackColor(r, g, b, a));
}
void TextBox::GetAltTextColourA(Glyph* textbox, int32_t* r, int32_t* g, int32_t* b, int32_t* a) {
    GetField(textbox, &TextBoxData::altTextA, r, g, b, a);
}
void TextBox::ClearAltBackColourA(Glyph* textbox) {
    SetField(textbox, &TextBoxData::altBackA, 0);
}
void TextBox::GetAltBackColourA(Glyph* textbox, int32_t* r, int32_t* g, int32_t* b, int32_t* a) {
    GetField(textbox, &TextBoxData::altBackA, r, g, b, a);
}
void TextBox::SetAltTextColourB(Glyph* textbox, int32_t r, int32_t g, int32_t b, int32_t a) {
    SetField(textbox, &TextBoxData::altTextB, PackColor(r, g, b, a));
}
void TextBox::GetAltTextColourB(Glyph* textbox, int32_t* r, int32_t* g, int32_t* b, int32_t* a) {
    GetField(textbox, &TextBoxData::altTextB, r, g, b, a);
}
void TextBox::ClearAltBackColourB(Glyph* textbox) {
    SetField(textbox, &TextBoxData::altBackB, 0);
}
void TextBox::GetAltBackColourB(Glyph* textbox, int32_t* r, int32_t* g, int32_t* b, int32_t* a) {
    GetField(textbox, &TextBoxData::altBackB, r, g, b, a);
}
uint32_t TextBox::PackColour(int32_t r, int32_t g, int32_t b, int32_t a) {
    return PackColor(r, g, b, a);
}
void TextBox::UnpackColour(uint32_t colour, int32_t* r, int32_t* g, int32_t* b, int32_t* a) {
    UnpackColor(colour, r, g, b, a);
}

// ---- Handler -------------------------------------------------------------------------------------------------------

namespace {

int32_t KeyDown(Glyph* textbox, TextBoxData* d, int32_t key) {
    switch (key) {
        case kKeyEnter:
            TextBox::SetRowSelected(textbox, d->currentIndex, 1);
            break;
        case kKeyEscape:
            TextBox::ClearSelection(textbox);
            Desktop::SetFocus(Desktop::GetCurrent(), nullptr);
            d->currentIndex = -1;
            break;
        case kKeyPageUp: {
            if (d->rowCount <= 0)
                break;
            const int32_t F = d->firstVisibleRow;
            if (d->endRow < F - 1)
                break;
            for (int32_t n = 0; n < kMaxPageSteps && d->currentIndex > 0 && d->endRow >= F - 1; ++n) {
                TextBox::MoveUp(textbox);
                TextBox::LayoutRows(textbox);
            }
            break;
        }
        case kKeyPageDown: {
            if (d->rowCount <= 0)
                break;
            const int32_t E = d->endRow;
            if (d->firstVisibleRow >= E)
                break;
            for (int32_t n = 0; n < kMaxPageSteps && d->currentIndex >= 0 && d->currentIndex <= d->rowCount - 2 &&
                                d->firstVisibleRow < E;
                 ++n) {
                TextBox::MoveDown(textbox);
                TextBox::LayoutRows(textbox);
            }
            break;
        }
        case kKeyUp:
        case kKeyDown:
            if (d->rowCount <= 0)
                break;
            if (key == kKeyUp)
                TextBox::MoveUp(textbox);
            else
                TextBox::MoveDown(textbox);
            TextBox::LayoutRows(textbox);
            break;
        default:
            break;
    }
    return 1;
}

int32_t Press(Glyph* textbox, TextBoxData* d, GlyphMessage* message) {
    Desktop::SetFocus(Desktop::GetCurrent(), textbox);
    const int32_t px = int32_t(message->args[0]), py = int32_t(message->args[1]);
    int32_t index = 0;
    Glyph* hit = nullptr;
    for (const V3DLISTNODE* n = d->rowView && d->rowView->children ? d->rowView->children->head : nullptr; n;
         n = n->next, ++index) {
        Glyph* row = static_cast<Glyph*>(n->data);
        if (Glyph::HitTest(row, px, py)) {
            hit = row;
            break;
        }
    }
    if (!hit)
        return 1;
    // Exactly one row is selected after a press, whatever the selectable option says.
    TextBox::ClearSelection(textbox);
    Glyph::SetSelected(hit, 1);
    d->currentIndex = index;
    ViewCtrl::BringIntoView(textbox, hit, 1, 1);
    d->dropMarkX = hit->absX + hit->scrollX;
    d->dropMarkY = hit->absY + hit->scrollY;
    return 1;
}

}  // namespace

int32_t TextBox::HandleMessage(Glyph* textbox, GlyphMessage* message) {
    TextBoxData* d = Data(textbox);
    if (!d)
        return ViewCtrl::HandleMessage(textbox, message);
    switch (message->code) {
        case GM_RESIZED:
            ViewCtrl::HandleMessage(textbox, message);
            LayoutRows(textbox);
            return 1;
        case GM_SKIN_CHANGED: {
            ViewCtrl::HandleMessage(textbox, message);
            V3DMATLIB* skin = Glyph::GetSkin(textbox);
            Frame::SetSkin(textbox, skin, "listbox");
            if (skin)
                Picture::SetPicture(d->rowView, V3D_MatLib_FindBitmap(skin, "editbg"));
            return 0;
        }
        case GM_KEY_DOWN:
            return KeyDown(textbox, d, int32_t(message->args[0]));
        case GM_KEY_UP:
        case GM_CHARACTER:
            return 1;
        case GM_BUTTON_DOWN:
            if (Glyph::TestFlag(textbox, GF_DISABLED))
                return ViewCtrl::HandleMessage(textbox, message);
            return Press(textbox, d, message);
        case GM_CHILD_RESIZED: {
            Glyph* frame = ViewCtrl::GetFrame(textbox);
            if (frame && ArgGlyph(message->args[0]) == frame) {
                Glyph::Move(d->rowView, d->rowView->x, 0);
                Glyph::Resize(d->rowView, frame->width, frame->height);
                return 1;
            }
            return ViewCtrl::HandleMessage(textbox, message);
        }
        case kViewContentChanged:
            // The row View gathered its extent again (the scroll bars' Views say so too).
            if (ArgGlyph(message->args[0]) == d->rowView) {
                if (d->rowIndex)
                    d->rowIndex->extentStale = false;
                Invalidate(d);
            }
            return ViewCtrl::HandleMessage(textbox, message);
        case kViewScrolled:
            if (d->rowIndex && d->rowIndex->extentStale) {
                d->rowIndex->extentStale = false;
                View::ComputeExtent(d->rowView);
            }
            if (!ScrollRowsInView(d))
                LayoutRowsNotifying(textbox, false);
            return 1;
        default:
            return ViewCtrl::HandleMessage(textbox, message);
    }
}
