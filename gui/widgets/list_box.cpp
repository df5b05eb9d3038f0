// ListBox rows: the class, row building and removal, selection, filtering and the update lock, row layout, keyboard
// and pointer input, and row painting. Columns, the header and sorting are in list_box_columns.cpp.
#include "gui/widgets/list_box.h"

#include <algorithm>
#include <vector>

#include "core/alloc.h"
#include "core/list.h"
#include "gui/desktop.h"
#include "gui/glyph_message.h"
#include "gui/widgets/check_box.h"
#include "gui/widgets/edit.h"
#include "gui/widgets/frame.h"
#include "gui/widgets/picture.h"
#include "gui/widgets/string.h"
#include "gui/widgets/view.h"
#include "gui/widgets/view_ctrl.h"
#include "gui/widgets/widget_classes.h"
#include "gui/widgets/widget_constants.h"
#include "render/matlib.h"
#include "render/v3d_2d.h"
#include "render/v3d_device.h"

namespace {

// Manages rows as children of a scrolling view: child 0 of a row is its icon and child id + 1 is
// the cell of a column. Changes to rows end in LayoutRows, which stacks the unfiltered rows, shows
// those in view and places cells only for them. BeginUpdate holds that work back until the
// matching EndUpdate. Input arrives in HandleMessage, which moves the selection, drives row
// dragging and reports through messages sent to the list itself. Hover and drag fields name rows
// directly, so a row must pass through ForgetRow before it goes.
void SetColour(uint8_t out[4], int32_t r, int32_t g, int32_t b, int32_t a) {
    out[0] = uint8_t(b);
    out[1] = uint8_t(g);
    out[2] = uint8_t(r);
    out[3] = uint8_t(a);
}

// Red, green, blue and alpha of a stored colour; nothing unless all four are given.
void GetColour(const uint8_t colour[4], int32_t* r, int32_t* g, int32_t* b, int32_t* a) {
    if (!r || !g || !b || !a)
        return;
    *r = colour[2];
    *g = colour[1];
    *b = colour[0];
    *a = colour[3];
}

// The rows in display order (one walk of the row View's child list).
std::vector<Glyph*> Rows(const ListBoxData* d) {
    // A copy of the pointers, so callers may change the child list while they loop. It does not
    // keep the rows alive.
    std::vector<Glyph*> rows;
    if (!d || !d->rowView || !d->rowView->children)
        return rows;
    rows.reserve(size_t(Glyph::GetChildCount(d->rowView)));
    // Walked by links: the child list's shared cursor may belong to a walk in progress (drawing, hit testing).
    for (const V3DLISTNODE* n = d->rowView->children->head; n; n = n->next)
        rows.push_back(static_cast<Glyph*>(n->data));
    return rows;
}

// A count, not a flag, because updates may be nested.
int32_t Locked(const ListBoxData* d) {
    return d->updateLock > 0;
}

// Gives a row the row view's scroll displacement when it does not have it yet (the view leaves that to the owner).
void Displace(const ListBoxData* d, Glyph* row) {
    int32_t ox = 0, oy = 0;
    // The offsets are compared first, so a row already in place costs no call.
    View::GetScrollPos(d->rowView, &ox, &oy);
    if (row->offsetX != ox || row->offsetY != oy)
        View::DisplaceChild(d->rowView, row);
}

// A row that leaves the list (or is freed) must not stay named by the hover or drag fields.
// A drag whose row goes ends without a report and gives the pointer back.
void ForgetRow(Glyph* listbox, ListBoxData* d, const Glyph* row) {
    // The row that goes may have held the widest icon, so the next layout must measure again.
    d->iconWidthKnown = 0;
    if (d->hoveredRow == row)
        d->hoveredRow = nullptr;
    if (d->dragRow == row) {
        d->dragRow = nullptr;
        d->options &= ~uint32_t(LBO_DRAGGING | LBO_DRAG_BELOW_END);
        Glyph* desktop = Desktop::GetCurrent();
        // The capture is released only if this list holds it; another glyph may have taken it
        // since.
        if (Desktop::GetCapture(desktop) == listbox)
            Desktop::SetCapture(desktop, nullptr);
    }
}

// The nearest glyph of the ListBox class (or derived) from glyph upwards, glyph included.
Glyph* EnclosingListBox(Glyph* glyph) {
    for (Glyph* g = glyph; g; g = g->parent)
        if (Glyph::IsOfClass(ListBoxClassId, g))
            return g;
    return nullptr;
}

// The ListBox a row belongs to, found through the tree (a row's userC may name a list that is gone).
Glyph* OwnerOf(Glyph* row) {
    Glyph* view = Glyph::GetParent(row);
    Glyph* owner = EnclosingListBox(view);
    ListBoxData* d = ListBox::Data(owner);
    // The parent must be the list's own row view. A glyph elsewhere inside a list, such as in its
    // header, has no owner here.
    return d && d->rowView == view ? owner : nullptr;
}

void ContentOrigin(const ListBoxData* d, int32_t* x, int32_t* y) {
    *x = *y = 0;
    View::GetContentExtent(d->rowView, x, y, nullptr, nullptr);
}

void SendCursor(int32_t id) {
    Glyph* desktop = Desktop::GetCurrent();
    GlyphMessage m = MakeMessage(GM_SET_CURSOR, 0, id);
    Glyph::SendMessage(desktop, &m);
}

// Alpha test off; blending by source alpha, or off from opaqueFrom up.
void FillState(int32_t alpha, int32_t opaqueFrom) {
    V3D_SetRenderState(kRsAlphaTest, 0);
    if (alpha >= opaqueFrom)
        V3D_DisableBlend();
    else
        V3D_SetBlendFunc(kBlendSrcAlpha, kBlendInvSrcAlpha);
}

// Colours are stored blue, green, red, so the indices run 2, 1, 0. Alpha is passed apart because
// the hover fill uses the selection colour with its own alpha.
void Fill(const Glyph* row, const uint8_t colour[4], int32_t alpha, int32_t opaqueFrom) {
    FillState(alpha, opaqueFrom);
    V3D_FillRect(row->absX + row->scrollX, row->absY + row->scrollY, row->width, row->height, colour[2], colour[1],
                 colour[0], alpha);
}

// A row the list shows again gets its cells' geometry refreshed: scrolling leaves hidden rows' cells behind.
void ShowingRow(Glyph* row, bool wasShown) {
    if (!wasShown && Glyph::TestFlag(row, GF_SHOWN))
        Glyph::UpdateGeometry(row);
}

// Child 0 of a row (its icon), read off the list head.
Glyph* IconOf(const Glyph* row) {
    return row->children && row->children->head ? static_cast<Glyph*>(row->children->head->data) : nullptr;
}

Glyph* NewString(const char* text) {
    return String::CreateWithText(text ? text : "");
}

}  // namespace

// ---- Class -------------------------------------------------------------------------------------------------------

int32_t ListBox::GetClassId() {
    return ListBoxClassId;
}
int32_t ListBox::OwnDataSize() {
    return int32_t(sizeof(ListBoxData));
}
ListBoxData* ListBox::Data(const Glyph* listbox) {
    return static_cast<ListBoxData*>(Glyph::GetClassData(listbox, ListBoxClassId));
}

// Either copies settings from a source list or builds a new one with defaults. Hover and drag
// fields are not copied, since they would name the source's rows.
int32_t ListBox::Init(Glyph* glyph, Glyph* source) {
    ListBoxData* d = Data(glyph);
    if (!d)
        return 0;
    if (const ListBoxData* s = Data(source)) {
        d->options = s->options;
        d->rowCount = s->rowCount;
        std::copy(s->selectionColour, s->selectionColour + 4, d->selectionColour);
        d->updateLock = s->updateLock;
        d->filterFunc = s->filterFunc;
        d->filterData = s->filterData;
        d->filterValue = s->filterValue;
        d->compareFunc = s->compareFunc;
        d->compareData = s->compareData;
        d->compareValue = s->compareValue;
        d->scrollMode = s->scrollMode;
        d->hoverAlpha = s->hoverAlpha;
        // Looked up from the new list itself, so the copy never works on the source's rows.
        d->rowView = ViewCtrl::GetView(glyph);
        View::SetOwnerShowsChildren(d->rowView, 1);
        View::SetOwnerScrollsChildren(d->rowView, 1);
        return 1;
    }
    d->rowView = ViewCtrl::GetView(glyph);
    // The row layout shows only the rows in view and refreshes a row's cells whenever it shows it, so a scroll
    // need not carry the hidden rows' cells along. Nor does a scroll walk the rows at all: the row layout, which
    // follows every scroll and visits every row anyway, gives each row the view's displacement on its way.
    View::SetOwnerShowsChildren(d->rowView, 1);
    View::SetOwnerScrollsChildren(d->rowView, 1);
    d->header = Glyph::Create(PictureClassId, nullptr);
    d->sortArrow = Glyph::Create(PictureClassId, nullptr);
    // Both pictures are needed; if either is missing the other is freed and Init reports failure.
    if (!d->header || !d->sortArrow) {
        Glyph::Free(d->header);
        Glyph::Free(d->sortArrow);
        d->header = d->sortArrow = nullptr;
        return 0;
    }
    Picture::SetAutoSize(d->sortArrow, 1);
    if (V3DMATLIB* skin = Glyph::GetSkin(d->sortArrow))
        Picture::SetPicture(d->sortArrow, V3D_MatLib_FindBitmap(skin, "listbox_sort_up"));
    Glyph* client = Window::GetClient(glyph);
    Glyph::AppendChild(d->header, client ? client : glyph);
    Glyph::Move(d->header, 0, 0);

    d->options = LBO_HEADER_SORT;
    d->sizerWidth = 2;
    // -1 stands for no row, here and in ClearSelection.
    d->currentIndex = d->hotIndex = -1;
    d->scrollMode = 1;
    d->hoverAlpha = 40;
    ViewCtrl::ClearKeepHorizontal(glyph);
    for (Glyph* bar : {ViewCtrl::GetVScrollBar(glyph), ViewCtrl::GetHScrollBar(glyph)}) {
        Glyph::Enable(bar, 1);
        Glyph::Show(bar, 1);
    }
    SetColour(d->selectionColour, 0, 0, 0, 64);
    // Also colours the header picture, so it must come after d->header is set.
    SetHeaderColour(glyph, 255, 0, 0, 255);
    SetColour(d->spareColour, 255, 0, 0, 255);
    SetColumnCount(glyph, 1);
    Glyph::SetHoverTracked(glyph, 1);
    return 1;
}

void ListBox::Destroy(Glyph* glyph) {
    ListBoxData* d = Data(glyph);
    if (!d)
        return;
    // The arrow may sit in no tree (no column sorted yet): then it is ours to free.
    if (d->sortArrow && !Glyph::GetParent(d->sortArrow))
        Glyph::Free(d->sortArrow);
    d->sortArrow = nullptr;
    V3D_Free(d->columns);
    d->columns = nullptr;
    d->hoveredRow = d->dragRow = nullptr;
}

int32_t ListBoxRow::GetClassId() {
    return ListBoxRowClassId;
}
int32_t ListBoxRow::OwnDataSize() {
    return int32_t(sizeof(ListBoxRowData));
}
ListBoxRowData* ListBoxRow::Data(const Glyph* row) {
    return static_cast<ListBoxRowData*>(Glyph::GetClassData(row, ListBoxRowClassId));
}
// The source is ignored: a copied row starts selectable and neither draggable nor being dragged.
int32_t ListBoxRow::Init(Glyph* row, Glyph*) {
    if (ListBoxRowData* r = Data(row)) {
        r->rowFlags = 0;
        r->selectable = 1;
    }
    return 1;
}
// Takes the column id, not its place on screen. Child 0 is the icon, so column id 2 is child 3
// however the columns are ordered.
Glyph* ListBoxRow::GetCell(Glyph* row, Glyph* listbox, int32_t columnId) {
    ListBoxData* d = ListBox::Data(listbox);
    if (!d || !Data(row) || columnId < 0 || columnId >= d->columnCount)
        return nullptr;
    return Glyph::GetChild(row, columnId + 1);
}
void ListBoxRow::SetSelectable(Glyph* row, int32_t value) {
    if (ListBoxRowData* r = Data(row))
        r->selectable = value;
}
// A glyph that is not a list row counts as selectable.
int32_t ListBoxRow::IsSelectable(Glyph* row) {
    ListBoxRowData* r = Data(row);
    return r ? r->selectable : 1;
}
// Only permits a drag; Press reads this flag and starts one by setting LBR_DRAGGING.
void ListBoxRow::SetDraggable(Glyph* row, int32_t on) {
    if (ListBoxRowData* r = Data(row))
        r->rowFlags = on ? r->rowFlags | LBR_DRAGGABLE : r->rowFlags & ~uint32_t(LBR_DRAGGABLE);
}
int32_t ListBoxRow::IsDraggable(Glyph* row) {
    ListBoxRowData* r = Data(row);
    return r && (r->rowFlags & LBR_DRAGGABLE) ? 1 : 0;
}
void ListBoxRow::SetDragging(Glyph* row, int32_t on) {
    if (ListBoxRowData* r = Data(row))
        r->rowFlags = on ? r->rowFlags | LBR_DRAGGING : r->rowFlags & ~uint32_t(LBR_DRAGGING);
}
int32_t ListBoxRow::IsDragging(Glyph* row) {
    ListBoxRowData* r = Data(row);
    return r && (r->rowFlags & LBR_DRAGGING) ? 1 : 0;
}

int32_t ListBoxRow::HandleMessage(Glyph* row, GlyphMessage* message) {
    // The list is found through the tree: userC may still name a list a detached row has outlived. A row in no
    // list yet (being built) or any more is handled as a plain glyph.
    ListBoxData* d = ListBox::Data(OwnerOf(row));
    if (!d)
        return Glyph::HandleMessage(row, message);
    switch (message->code) {
        case GM_PAINT: {
            if (d->options & LBO_STRIPED) {
                // The list resets the counter to its first visible row before the rows paint, so
                // stripes move with the rows on a scroll. If that row is number 4 the parities run
                // 0, 1, 0, and without LBO_STRIPE_PHASE the second one is filled.
                const int32_t p = d->stripeCounter % 2;
                ++d->stripeCounter;
                if (p != ((d->options & LBO_STRIPE_PHASE) ? 1 : 0))
                    Fill(row, d->stripeColour, d->stripeColour[3], 255);
            }
            // Selection wins over hover. A selected row whose selection alpha is 0 can still get
            // the hover fill.
            if (Glyph::TestFlag(row, GF_SELECTED) && d->selectionColour[3] > 0)
                Fill(row, d->selectionColour, d->selectionColour[3], 255);
            else if (d->hoveredRow == row)
                Fill(row, d->selectionColour, d->hoverAlpha, 255);
            return 1;
        }
        case GM_FOCUS_LOST:
            ListBoxRow::SetDragging(row, 0);
            return 1;
        case GM_DESTROYING:
            // Sent while the row is still in the list: a freed row is never named by the hover or drag fields.
            ForgetRow(OwnerOf(row), d, row);
            return Glyph::HandleMessage(row, message);
        case GM_CHILD_ADDED:
        case GM_CHILD_REMOVING:
        case GM_CHILD_RESIZED:
            // The icon may have changed: the widest icon is gathered again at the next layout.
            if (message->code != GM_CHILD_RESIZED || ArgGlyph(message->args[0]) == IconOf(row))
                d->iconWidthKnown = 0;
            return Glyph::HandleMessage(row, message);
        case GM_POINTER_ENTERED:
            d->hoveredRow = row;
            return Glyph::HandleMessage(row, message);
        case GM_POINTER_LEFT:
            if (d->hoveredRow == row)
                d->hoveredRow = nullptr;
            return Glyph::HandleMessage(row, message);
        default:
            return Glyph::HandleMessage(row, message);
    }
}

// ---- Rows --------------------------------------------------------------------------------------------------------

Glyph* ListBox::BuildRow(Glyph* listbox, const Glyph* const* cells, int32_t count) {
    ListBoxData* d = Data(listbox);
    if (!d)
        return nullptr;
    Glyph* row = Glyph::Create(ListBoxRowClassId, nullptr);
    if (!row)
        return nullptr;
    // Read at build time, so the option must be set before the rows that should react to it are
    // made.
    if (d->options & LBO_HOVER_ROWS)
        Glyph::SetHoverTracked(row, 1);
    // An empty 0 by 0 picture holds child 0 from the start, so that cells begin at child 1 even
    // without an icon.
    Glyph* icon = Glyph::Create(PictureClassId, nullptr);
    if (icon) {
        Glyph::Resize(icon, 0, 0);
        Glyph::InsertChild(0, icon, row);
    }
    Glyph::SetUserC(row, listbox);
    int32_t x = 0, tallest = 0;
    // Cells beyond the column count are left out, and a null cell ends the row early. Three cells
    // for two columns gives two.
    const int32_t take = std::min(count, d->columnCount);
    for (int32_t n = 0; n < take; ++n) {
        Glyph* cell = const_cast<Glyph*>(cells[n]);
        if (!cell)
            break;
        // Under the update lock only the fields are written, without messages; the layout at the
        // end of the update does the rest.
        if (Locked(d)) {
            Glyph::SetPositionRaw(cell, x, 0);
        } else {
            Glyph::Move(cell, x, 0);
        }
        // Strings not yet centred vertically are switched to it here. One whose layout is
        // suspended only gets the flags, without a new layout.
        if (StringData* s = String::Data(cell); s && !(s->flags & SF_VCENTER)) {
            s->flags = (s->flags | SF_VCENTER) & ~uint32_t(SF_BOTTOM | 0x8);
            if (!(s->flags & SF_LAYOUT_SUSPENDED))
                String::Relayout(cell);
        }
        Glyph::InsertChild(n + 1, cell, row);
        // Sets the cells side by side by their own widths: widths 50 and 30 give x = 0 and 50.
        // LayoutRows later places them by column.
        x += cell->width;
        tallest = std::max(tallest, cell->height);
    }
    if (Locked(d))
        Glyph::SetSizeRaw(row, d->rowWidth, tallest);
    else
        Glyph::Resize(row, d->rowWidth, tallest);
    return row;
}

// Takes the cells into a new last row and returns the row. Nothing happens without a first cell,
// and if null comes back the cells still belong to the caller.
Glyph* ListBox::AddRow(Glyph* listbox, std::initializer_list<Glyph*> cells) {
    ListBoxData* d = Data(listbox);
    if (!d || cells.size() == 0 || !*cells.begin())
        return nullptr;
    int32_t ox = 0, oy = 0;
    ContentOrigin(d, &ox, &oy);
    if (Locked(d)) {
        // In a bulk update the width is computed once, for the first row, and the flag lets the
        // following rows reuse it.
        if (!(d->options & LBO_ROW_WIDTH_DONE)) {
            d->options |= LBO_ROW_WIDTH_DONE;
            d->rowWidth = ComputeRowWidth(listbox);
        }
    } else {
        // Brings the content back to its origin for the layout; the last step restores the scroll.
        // With an origin of -120 the view is scrolled by 120 now and by -120 afterwards. The
        // vertical amount comes first in ScrollBy.
        View::ScrollBy(d->rowView, -oy, -ox);
        d->rowWidth = ComputeRowWidth(listbox);
    }
    Glyph* row = BuildRow(listbox, cells.begin(), int32_t(cells.size()));
    if (row) {
        ++d->rowCount;
        Glyph::AppendChild(row, d->rowView);
    }
    // Sorting and layout wait for EndUpdate, so adding many rows does not lay out the list each
    // time.
    if (Locked(d))
        return row;
    d->options &= ~uint32_t(LBO_ROW_WIDTH_DONE);
    SortRows(listbox);
    LayoutRows(listbox, 1);
    LayoutHeader(listbox);
    View::ScrollBy(d->rowView, oy, ox);
    return row;
}

// Returns the cell, not the row that was made around it.
Glyph* ListBox::AddSingleCellRow(Glyph* listbox, Glyph* cell) {
    return AddRow(listbox, {cell}) ? cell : nullptr;
}

Glyph* ListBox::AddTextRow(Glyph* listbox, const char* text) {
    if (!Data(listbox))
        return nullptr;
    Glyph* s = NewString(text);
    if (!s)
        return nullptr;
    // No row took the string, so it is freed here.
    if (!AddRow(listbox, {s})) {
        Glyph::Free(s);
        return nullptr;
    }
    return s;
}

// Takes an existing row, out of its present list if it has one. Appending a row already in this
// list moves it to the end before sorting: the count goes down in RemoveRowGlyph and up again
// here.
Glyph* ListBox::AppendRow(Glyph* listbox, Glyph* row) {
    ListBoxData* d = Data(listbox);
    if (!d || !ListBoxRow::Data(row))
        return nullptr;
    if (Glyph* old = OwnerOf(row))
        RemoveRowGlyph(old, row);
    Glyph::SetUserC(row, listbox);
    Glyph::AppendChild(row, d->rowView);
    d->iconWidthKnown = 0;
    ++d->rowCount;
    SortRows(listbox);
    LayoutRows(listbox, 1);
    LayoutHeader(listbox);
    return row;
}

// Takes the row out without freeing it, so the caller owns it afterwards. The parent test keeps
// rowCount right if the row is not in this list.
void ListBox::RemoveRowGlyph(Glyph* listbox, Glyph* row) {
    ListBoxData* d = Data(listbox);
    if (!d || !row || Glyph::GetParent(row) != d->rowView)
        return;
    ForgetRow(listbox, d, row);
    Glyph::RemoveChild(d->rowView, row);
    --d->rowCount;
    LayoutRows(listbox, 0);
}

void ListBox::DeleteRowGlyph(Glyph* listbox, Glyph* row) {
    ListBoxData* d = Data(listbox);
    if (!d || !row || Glyph::GetParent(row) != d->rowView)
        return;
    // Removal comes before the free, so the hover and drag fields and the count are settled while
    // the row still exists.
    RemoveRowGlyph(listbox, row);
    Glyph::Free(row);
}

void ListBox::DeleteRow(Glyph* listbox, int32_t index) {
    DeleteRowGlyph(listbox, GetRow(listbox, index));
}

// Hands the row over to the caller, who must free it or give it to AppendRow.
Glyph* ListBox::DetachRow(Glyph* listbox, int32_t index) {
    ListBoxData* d = Data(listbox);
    if (!d || index < 0 || index >= d->rowCount)
        return nullptr;
    Glyph* row = GetRow(listbox, index);
    if (!row)
        return nullptr;
    RemoveRowGlyph(listbox, row);
    return row;
}

void ListBox::DeleteAllRows(Glyph* listbox) {
    ListBoxData* d = Data(listbox);
    if (!d)
        return;
    View::BeginUpdate(d->rowView);
    // Cleared before the rows go, so none of these fields names a freed row.
    d->hoveredRow = d->dragRow = nullptr;
    d->iconWidthKnown = 0;
    d->options &= ~uint32_t(LBO_DRAGGING | LBO_DRAG_BELOW_END | LBO_ROW_WIDTH_DONE);
    // Ends because a freed child leaves the view, which makes the next row child 0. The count is
    // not lowered per row, so it is set to 0 afterwards.
    while (Glyph* row = Glyph::GetChild(d->rowView, 0))
        Glyph::Free(row);
    View::ScrollTo(d->rowView, 0, 0);
    d->rowCount = 0;
    View::EndUpdate(d->rowView);
}

void ListBox::MoveRowToTop(Glyph* listbox, int32_t index) {
    ListBoxData* d = Data(listbox);
    // Index 0 is refused too: that row is already at the top.
    if (!d || index < 1 || index >= d->rowCount)
        return;
    Glyph* row = GetRow(listbox, index);
    if (!row)
        return;
    // Uses the view directly instead of RemoveRowGlyph, because the row stays in the list: count,
    // hover and drag remain as they are.
    Glyph::RemoveChild(d->rowView, row);
    Glyph::InsertChild(0, row, d->rowView);
    LayoutRows(listbox, 0);
}

Glyph* ListBox::GetRow(Glyph* listbox, int32_t index) {
    ListBoxData* d = Data(listbox);
    return d && index >= 0 ? Glyph::GetChild(d->rowView, index) : nullptr;
}
int32_t ListBox::IndexOfRow(Glyph* listbox, Glyph* row) {
    ListBoxData* d = Data(listbox);
    return d && row ? Glyph::IndexOfChild(d->rowView, row) : -1;
}
// Counts filtered rows as well; -1 means that the glyph is not a list.
int32_t ListBox::GetRowCount(Glyph* listbox) {
    ListBoxData* d = Data(listbox);
    return d ? d->rowCount : -1;
}
Glyph* ListBox::GetFirstCell(Glyph* listbox, int32_t index) {
    // Child 1 is the cell of column id 0, whichever column is shown first.
    return Glyph::GetChild(GetRow(listbox, index), 1);
}
Glyph* ListBox::GetCell(Glyph* listbox, int32_t columnId, int32_t index) {
    return ListBoxRow::GetCell(GetRow(listbox, index), listbox, columnId);
}

void ListBox::SetRowIcon(Glyph* listbox, Glyph* row, Glyph* icon) {
    ListBoxData* d = Data(listbox);
    if (!d || !row || Glyph::GetParent(row) != d->rowView)
        return;
    d->iconWidthKnown = 0;
    if (icon) {
        // The old icon is freed before the new one takes its place as child 0; the row then owns
        // the new one.
        Glyph::Free(Glyph::GetChild(row, 0));
        Glyph::InsertChild(0, icon, row);
        if (d->cellPadding != 0)
            Glyph::Resize(row, row->width, row->height + 2 * d->cellPadding);
    } else {
        // Removing an icon only shrinks it to nothing. Taking it out would shift the cells down by
        // one child and break the id + 1 rule.
        Glyph::Resize(Glyph::GetChild(row, 0), 0, 0);
    }
    LayoutRows(listbox, 1);
}

int32_t ListBox::CountUnfilteredRows(Glyph* listbox) {
    int32_t n = 0;
    for (Glyph* r : Rows(Data(listbox)))
        n += Glyph::TestFlag(r, GF_FILTERED) ? 0 : 1;
    return n;
}
int32_t ListBox::CountFilteredRows(Glyph* listbox) {
    int32_t n = 0;
    for (Glyph* r : Rows(Data(listbox)))
        n += Glyph::TestFlag(r, GF_FILTERED) ? 1 : 0;
    return n;
}

// ---- Selection ---------------------------------------------------------------------------------------------------

void ListBox::SetRowSelectedQuiet(Glyph* listbox, int32_t index, int32_t select) {
    ListBoxData* d = Data(listbox);
    if (!d || index < 0 || index >= d->rowCount)
        return;
    Glyph* row = GetRow(listbox, index);
    if (!select) {
        Glyph::SetSelected(row, 0);
        return;
    }
    // Must come before currentIndex is set, because ClearSelection resets it to -1.
    if (!(d->options & LBO_MULTI_SELECT))
        ClearSelection(listbox);
    d->currentIndex = index;
    Glyph::SetSelected(row, 1);
}

void ListBox::SetRowSelected(Glyph* listbox, int32_t index, int32_t select) {
    ListBoxData* d = Data(listbox);
    if (!d || index < 0 || index >= d->rowCount)
        return;
    SetRowSelectedQuiet(listbox, index, select);
    // Deselecting a row is not reported. The message goes out last, when the selection is already
    // in its new state.
    if (select)
        NotifySelection(listbox, index);
}

void ListBox::SetRowGlyphSelected(Glyph* listbox, Glyph* row, int32_t select) {
    ListBoxData* d = Data(listbox);
    if (!d || !ListBoxRow::Data(row))
        return;
    // In a single-select list the other rows are cleared even when select is 0. Neither
    // currentIndex nor a notification follows from this call.
    if (!(d->options & LBO_MULTI_SELECT))
        ClearSelection(listbox);
    Glyph::SetSelected(row, select);
}

void ListBox::ClearSelection(Glyph* listbox) {
    ListBoxData* d = Data(listbox);
    if (!d)
        return;
    for (Glyph* r : Rows(d))
        Glyph::SetSelected(r, 0);
    d->currentIndex = -1;
}

// The message goes to the list itself and carries the list and the row index.
void ListBox::NotifySelection(Glyph* listbox, int32_t index) {
    if (!Data(listbox))
        return;
    GlyphMessage m = MakeMessage(GM_LIST_SELECTION, 0, GlyphArg(listbox), index);
    Glyph::SendMessage(listbox, &m);
}

// Gives the first selected row in display order, so a multi-select list reports its topmost one.
int32_t ListBox::GetSelectedIndex(Glyph* listbox) {
    int32_t i = 0;
    for (Glyph* r : Rows(Data(listbox))) {
        if (Glyph::TestFlag(r, GF_SELECTED))
            return i;
        ++i;
    }
    return -1;
}
int32_t ListBox::IsRowSelected(Glyph* listbox, int32_t index) {
    return Glyph::TestFlag(GetRow(listbox, index), GF_SELECTED) ? 1 : 0;
}
Glyph* ListBox::GetRowIfSelected(Glyph* listbox, int32_t index) {
    Glyph* r = GetRow(listbox, index);
    return Glyph::TestFlag(r, GF_SELECTED) ? r : nullptr;
}

// Looks at the first cell's userA, not the row's, and stops at the first match. The selection is
// reported, and the index found is returned, or -1.
int32_t ListBox::SelectRowByUserA(Glyph* listbox, intptr_t value) {
    int32_t i = 0;
    for (Glyph* r : Rows(Data(listbox))) {
        Glyph* cell = Glyph::GetChild(r, 1);
        if (cell && Glyph::GetUserA(cell) == value) {
            SetRowSelected(listbox, i, 1);
            return i;
        }
        ++i;
    }
    return -1;
}
int32_t ListBox::SelectRowByUserB(Glyph* listbox, intptr_t value) {
    int32_t i = 0;
    for (Glyph* r : Rows(Data(listbox))) {
        Glyph* cell = Glyph::GetChild(r, 1);
        if (cell && Glyph::GetUserB(cell) == value) {
            SetRowSelected(listbox, i, 1);
            return i;
        }
        ++i;
    }
    return -1;
}

Glyph* ListBox::RowAtPoint(Glyph* listbox, int32_t x, int32_t y) {
    for (Glyph* r : Rows(Data(listbox)))
        if (Glyph::HitTest(r, x, y))
            return r;
    return nullptr;
}

void ListBox::ScrollToSelection(Glyph* listbox) {
    ListBoxData* d = Data(listbox);
    // Scroll mode 0 turns this off entirely, so currentIndex and hotIndex are not updated either.
    if (!d || d->scrollMode == 0)
        return;
    Glyph* row = nullptr;
    int32_t index = 0;
    for (Glyph* r : Rows(d)) {
        if (Glyph::TestFlag(r, GF_SELECTED)) {
            row = r;
            break;
        }
        ++index;
    }
    if (!row)
        return;
    d->currentIndex = d->hotIndex = index;
    int32_t oy = 0, extentH = 0;
    View::GetContentExtent(d->rowView, nullptr, &oy, nullptr, &extentH);
    const int32_t H = d->rowView->height, Y = row->y, h = row->height;
    // Content that fits the view needs no scrolling.
    if (extentH <= H)
        return;
    // Y + oy is the row's place in the view. With Y = 200, oy = -150 and h = 20 in a 100 high view
    // the row covers 50 to 70, fully visible, and the list stays put.
    if ((d->options & LBO_SCROLL_WHEN_HIDDEN) && Y + oy >= 0 && Y + h + oy <= H)
        return;
    // For Y = 300, h = 20 and H = 100, mode 1 scrolls to 300 with the row at the top, mode 2 to
    // 240 with the row at 60 to 80, and mode 3 to 220 with the row at the bottom. Rows near the
    // start clamp to 0.
    int32_t target = Y;
    if (d->scrollMode == 2)
        target = std::max(0, Y - (H + h) / 2);
    else if (d->scrollMode == 3)
        target = std::max(0, Y + h - H);
    ViewCtrl::ScrollTo(listbox, 0, target);
}

// ---- Filtering and bulk updates ----------------------------------------------------------------------------------

void ListBox::SetFilterFunc(Glyph* listbox, ListBoxFilterFn func, void* data, int32_t value) {
    if (ListBoxData* d = Data(listbox)) {
        d->filterFunc = func;
        d->filterData = data;
        d->filterValue = value;
    }
}

void ListBox::ApplyFilter(Glyph* listbox, Glyph* row) {
    ListBoxData* d = Data(listbox);
    if (!d || !row)
        return;
    // A nonzero result hides the row. With no function set, rows are shown, so clearing the
    // function and refiltering brings them all back.
    const int32_t out = d->filterFunc && d->filterFunc(listbox, row, d->filterData, d->filterValue) != 0;
    const bool wasShown = Glyph::TestFlag(row, GF_SHOWN);
    // LayoutRows goes by this flag, not by visibility, since it hides rows that are merely
    // scrolled out.
    Glyph::SetFlag(row, GF_FILTERED, out);
    Glyph::Show(row, !out);
    ShowingRow(row, wasShown);
}

int32_t ListBox::Refilter(Glyph* listbox) {
    ListBoxData* d = Data(listbox);
    if (!d)
        return 0;
    // Locks the view but not the list: with updateLock raised, LayoutRows below would return at
    // once.
    View::BeginUpdate(d->rowView);
    for (Glyph* r : Rows(d))
        ApplyFilter(listbox, r);
    const int32_t total = LayoutRows(listbox, 1);
    LayoutHeader(listbox);
    View::FitToContent(d->rowView);
    View::EndUpdate(d->rowView);
    return total;
}

void ListBox::BeginUpdate(Glyph* listbox) {
    if (ListBoxData* d = Data(listbox)) {
        ++d->updateLock;
        View::BeginUpdate(d->rowView);
    }
}

namespace {
// Catches up on what was put off during the update, with the content at its origin while rows are
// sorted and laid out. LayoutRows needs the list's lock gone by now.
void FinishUpdate(Glyph* listbox, ListBoxData* d) {
    int32_t ox = 0, oy = 0;
    ContentOrigin(d, &ox, &oy);
    View::ScrollBy(d->rowView, -oy, -ox);
    if (d->needsResort)
        ListBox::SortRows(listbox);
    ListBox::LayoutRows(listbox, 1);
    ListBox::LayoutHeader(listbox);
    View::ScrollBy(d->rowView, oy, ox);
}
}  // namespace

void ListBox::EndUpdate(Glyph* listbox) {
    ListBoxData* d = Data(listbox);
    if (!d)
        return;
    // Only the call that brings the count to 0 lays the rows out. A surplus call would leave -1,
    // so the count is set back to 0.
    if (--d->updateLock < 1) {
        d->updateLock = 0;
        d->options &= ~uint32_t(LBO_ROW_WIDTH_DONE);
        View::EndUpdate(d->rowView);
        FinishUpdate(listbox, d);
    }
}

// Drops the lock at whatever depth it is, and does nothing when there is none.
void ListBox::ForceEndUpdate(Glyph* listbox) {
    ListBoxData* d = Data(listbox);
    if (!d || d->updateLock == 0)
        return;
    d->updateLock = 0;
    View::SetUpdateLock(d->rowView, 0);
    FinishUpdate(listbox, d);
}

void ListBox::Relayout(Glyph* listbox) {
    LayoutRows(listbox, 1);
}

// ---- Row layout --------------------------------------------------------------------------------------------------

int32_t ListBox::LayoutRows(Glyph* listbox, int32_t notify) {
    ListBoxData* d = Data(listbox);
    if (!d || Locked(d) || !d->rowView)
        return 0;
    // The widest icon is gathered again only when an icon may have changed since the last layout (a scroll step
    // then does not visit every row's icon); tall rows read every icon anyway.
    const bool tall = (d->options & LBO_TALL_ROWS) != 0;
    const bool gather = !d->iconWidthKnown || tall;
    if (gather)
        d->iconWidth = 0;
    int32_t oy = 0;
    View::GetContentExtent(d->rowView, nullptr, &oy, nullptr, nullptr);
    const int32_t H = d->rowView->height;
    // How far the content is scrolled down: an origin of -120 gives 120, and a positive origin
    // counts as 0.
    const int32_t S = oy < 0 ? -oy : 0;
    d->rowWidth = ComputeRowWidth(listbox);

    // The first pass reads and writes row fields only (no messages), so it walks the child list by its links; the
    // rows that change visibility are shown or hidden after it, since that tells the owner. It keeps the rows the
    // second pass lays out: from the first one in view up to and including the first one out of view after it.
    std::vector<Glyph*> laidOut;
    std::vector<std::pair<Glyph*, bool>> visibility;
    int32_t Y = 0, first = -1, end = -1, i = 0;
    // The index counts filtered rows too, so firstVisibleRow is a child index that fits GetRow.
    for (const V3DLISTNODE* n = d->rowView->children ? d->rowView->children->head : nullptr; n; n = n->next, ++i) {
        Glyph* row = static_cast<Glyph*>(n->data);
        Displace(d, row);
        // Unchanged rows are not written again: a scroll step then costs one comparison per row off screen.
        if (row->x != 0 || row->y != Y)
            Glyph::SetPositionRaw(row, 0, Y);
        int32_t h = row->height;
        if (gather) {
            Glyph* icon = IconOf(row);
            if (tall) {
                // With a single column the cell decides the height, so a row can shrink again.
                // With several columns it keeps its height and grows only to fit a taller icon.
                if (d->columnCount == 1)
                    h = Glyph::GetHeight(Glyph::GetChild(row, 1));
                h = std::max(h, Glyph::GetHeight(icon));
            }
            d->iconWidth = std::max(d->iconWidth, icon ? icon->width : 0);
        }
        if (!(row->flags & GF_FILTERED)) {
            const int32_t bottom = Y + h;
            // Touching edges count as in view, and the last case catches a row taller than the
            // view. At S = 50, H = 50 with rows 20 high, row 2 (40 to 60) is the first inside and
            // row 5 (100 to 120) the last.
            const bool inside =
                (Y >= S && Y <= S + H) || (bottom >= S && bottom <= S + H) || (Y <= S && bottom >= S + H);
            if (inside) {
                if (!(row->flags & GF_SHOWN))
                    visibility.emplace_back(row, true);
                if (first < 0)
                    first = i;
            } else {
                if (row->flags & GF_SHOWN)
                    visibility.emplace_back(row, false);
                // Marks the first unfiltered row past the view, which the second pass still lays
                // out. In the example above that is row 6, so rows 2 to 6 get their cells placed.
                if (first >= 0 && end < 0)
                    end = i;
            }
            // Filtered rows add no height, so the next row moves up into their place.
            Y += h;
        }
        if (row->width != d->rowWidth || row->height != h)
            Glyph::SetSizeRaw(row, d->rowWidth, h);
        // The test on end == i lets the closing row in once; later rows fail it.
        if (first >= 0 && (end < 0 || end == i))
            laidOut.push_back(row);
    }
    d->iconWidthKnown = 1;
    for (const auto& [row, show] : visibility) {
        Glyph::Show(row, show);
        if (show)
            ShowingRow(row, false);
    }
    // GM_PAINT starts the stripe counter from this value.
    d->firstVisibleRow = first < 0 ? 0 : first;
    // With no row in view the second pass runs over every row.
    if (first < 0)
        laidOut = Rows(d);

    for (size_t k = 0; k < laidOut.size(); ++k) {
        Glyph* row = laidOut[k];
        // The first pass sets sizes without messages, so here one row goes through the ordinary
        // Resize.
        if (k == 0 && notify)
            Glyph::Resize(row, d->rowWidth, row->height);
        Glyph* icon = IconOf(row);
        int32_t x = 0;
        // The slot is the place on screen and c.id the column's identity. Reordering columns
        // changes only this array, and the cells keep their child positions.
        for (int32_t slot = 0; slot < d->columnCount; ++slot) {
            const ListBoxColumn& c = d->columns[slot];
            Glyph* cell = Glyph::GetChild(row, c.id + 1);
            // A hidden column is skipped before x moves, so the next one closes the gap.
            // GF_FILTERED on the cell records the hiding, so Show is called only when the state
            // changes.
            if (c.hidden) {
                if (cell && !Glyph::TestFlag(cell, GF_FILTERED)) {
                    Glyph::SetFlag(cell, GF_FILTERED, 1);
                    Glyph::Show(cell, 0);
                }
                continue;
            }
            if (cell && Glyph::TestFlag(cell, GF_FILTERED)) {
                Glyph::SetFlag(cell, GF_FILTERED, 0);
                Glyph::Show(cell, 1);
            }
            // Room taken by the icon from column id 0; it stays 0 for the other columns.
            int32_t B = 0;
            if (c.id == 0 && icon) {
                Glyph::SetPositionRaw(icon, x + d->cellPadding, d->cellPadding);
                const int32_t ih = Picture::IsAutoSize(icon) ? row->height : icon->height;
                // Icons get the width of the widest one, so the first cells line up across rows.
                Glyph::SetSizeRaw(icon, d->iconWidth, ih);
                x += d->iconWidth;
                B = d->iconWidth;
            }
            if (cell) {
                // The indent moves the cell inward from its aligned side: 4 becomes -4 for
                // alignment 2 and +4 otherwise.
                const int32_t offset = c.alignment == 2 ? -c.indent : c.indent;
                const int32_t pad = slot == 0 ? 2 * d->cellPadding : 0;
                // Check boxes and auto-sized pictures keep their own size and are centred. A 16 by
                // 16 cell in a 100 wide column and a 20 high row is offset by 50 - 8 = 42 across
                // and 10 - 8 = 2 down.
                const bool centred =
                    (Picture::Data(cell) && Picture::IsAutoSize(cell)) || Glyph::IsOfClass(CheckBoxClassId, cell);
                if (centred) {
                    Glyph::SetPositionRaw(cell, x + offset + ((c.width - B) >> 1) - (cell->width >> 1),
                                          (row->height >> 1) - (cell->height >> 1));
                } else {
                    Glyph::SetPositionRaw(cell, x + pad + offset, 0);
                    // Alignment 0 leaves the string's own setting alone.
                    if (String::Data(cell) && c.alignment != 0)
                        String::SetAlignment(cell, c.alignment);
                    Glyph::Resize(cell, c.width - B - pad, row->height);
                }
            }
            // B is subtracted because x already moved past the icon. For a 100 wide column, a 16
            // wide icon and a sizer of 2, x goes from 0 to 16 and then by 86 to 102, the same as
            // without an icon.
            x += c.width + d->sizerWidth - B;
        }
    }
    return Y;
}

// ---- Options and appearance --------------------------------------------------------------------------------------

void ListBox::SetOption(Glyph* listbox, uint32_t bit, int32_t on) {
    if (ListBoxData* d = Data(listbox))
        d->options = on ? d->options | bit : d->options & ~bit;
}
int32_t ListBox::TestOption(Glyph* listbox, uint32_t bit) {
    ListBoxData* d = Data(listbox);
    return d && (d->options & bit) ? 1 : 0;
}
void ListBox::SetSelectionColour(Glyph* listbox, int32_t r, int32_t g, int32_t b, int32_t a) {
    if (ListBoxData* d = Data(listbox))
        SetColour(d->selectionColour, r, g, b, a);
}
void ListBox::GetSelectionColour(Glyph* listbox, int32_t* r, int32_t* g, int32_t* b, int32_t* a) {
    if (ListBoxData* d = Data(listbox))
        GetColour(d->selectionColour, r, g, b, a);
}
void ListBox::SetDefaultStripeColour(Glyph* listbox) {
    if (ListBoxData* d = Data(listbox))
        SetColour(d->stripeColour, 128, 128, 128, 16);
}
void ListBox::GetStripeColour(Glyph* listbox, int32_t* r, int32_t* g, int32_t* b, int32_t* a) {
    if (ListBoxData* d = Data(listbox))
        GetColour(d->stripeColour, r, g, b, a);
}
void ListBox::ResetSpareColour(Glyph* listbox) {
    if (ListBoxData* d = Data(listbox))
        SetColour(d->spareColour, 255, 0, 0, 255);
}
void ListBox::GetSpareColour(Glyph* listbox, int32_t* r, int32_t* g, int32_t* b, int32_t* a) {
    if (ListBoxData* d = Data(listbox))
        GetColour(d->spareColour, r, g, b, a);
}
void ListBox::GetHeaderColour(Glyph* listbox, int32_t* r, int32_t* g, int32_t* b, int32_t* a) {
    if (ListBoxData* d = Data(listbox))
        GetColour(d->headerColour, r, g, b, a);
}
int32_t ListBox::GetHoverAlpha(Glyph* listbox) {
    ListBoxData* d = Data(listbox);
    return d ? d->hoverAlpha : 0;
}
int32_t ListBox::GetScrollMode(Glyph* listbox) {
    ListBoxData* d = Data(listbox);
    return d ? d->scrollMode : 0;
}
int32_t ListBox::GetSizerWidth(Glyph* listbox) {
    ListBoxData* d = Data(listbox);
    return d ? d->sizerWidth : 0;
}
void ListBox::SetHeaderColour(Glyph* listbox, int32_t r, int32_t g, int32_t b, int32_t a) {
    if (ListBoxData* d = Data(listbox)) {
        // The picture draws the header while headerColour answers GetHeaderColour, so both are set
        // together.
        Picture::SetColor(d->header, r, g, b, a);
        SetColour(d->headerColour, r, g, b, a);
    }
}
void ListBox::SetHoverAlpha(Glyph* listbox, int32_t alpha) {
    if (ListBoxData* d = Data(listbox))
        d->hoverAlpha = alpha;
}
// Read by ScrollToSelection: 0 never scrolls, 2 and 3 place the row lower in the view, and other
// values put it at the top.
void ListBox::SetScrollMode(Glyph* listbox, int32_t mode) {
    if (ListBoxData* d = Data(listbox))
        d->scrollMode = mode;
}
// Does not lay out the rows; call Relayout for the padding to show at once.
void ListBox::SetCellPadding(Glyph* listbox, int32_t value) {
    if (ListBoxData* d = Data(listbox))
        d->cellPadding = value;
}
void ListBox::SetStandardHeaderHeight(Glyph* listbox) {
    if (ListBoxData* d = Data(listbox))
        d->minHeaderHeight = 20;
}
void ListBox::SetWideSizers(Glyph* listbox) {
    if (ListBoxData* d = Data(listbox))
        d->sizerWidth = 30;
}
Glyph* ListBox::GetHeader(Glyph* listbox) {
    ListBoxData* d = Data(listbox);
    return d ? d->header : nullptr;
}
int32_t ListBox::GetHeaderHeight(Glyph* listbox) {
    ListBoxData* d = Data(listbox);
    return d ? Glyph::GetHeight(d->header) : 0;
}

// ---- Input -------------------------------------------------------------------------------------------------------

namespace {

int32_t ViewCtrlHandles(Glyph* glyph, GlyphMessage* message) {
    return ViewCtrl::HandleMessage(glyph, message);
}

// Reports every key as handled, including those it does nothing with.
int32_t KeyDown(Glyph* listbox, ListBoxData* d, int32_t key) {
    switch (key) {
        case kKeyEnter:
            // Selects the current row again and reports it, which lets Enter confirm a choice.
            // With no current row the index is -1 and the call does nothing.
            ListBox::SetRowSelected(listbox, d->currentIndex, 1);
            return 1;
        case kKeyEscape:
            ListBox::ClearSelection(listbox);
            Desktop::SetFocus(Desktop::GetCurrent(), nullptr);
            d->currentIndex = -1;
            return 1;
        case kKeyUp:
        case kKeyDown: {
            // The move starts from the row current before the clearing (which forgets it).
            const int32_t current = d->currentIndex;
            if (d->options & LBO_MULTI_SELECT)
                ListBox::ClearSelection(listbox);
            else
                Glyph::SetSelected(ListBox::GetRow(listbox, current), 0);
            // Both directions stop at the ends: from row 0 Up stays at 0, and from row 4 of 5 Down
            // gives min(5, 4) = 4. With no current row, -1, either key goes to row 0.
            const int32_t index = key == kKeyUp ? std::min(std::max(current - 1, 0), d->rowCount)
                                                : std::min(current + 1, std::max(d->rowCount - 1, 0));
            d->currentIndex = d->hotIndex = index;
            Glyph* row = ListBox::GetRow(listbox, index);
            // An empty list gives no row for index 0, so nothing is selected or reported.
            if (row) {
                Glyph::SetSelected(row, 1);
                ViewCtrl::BringIntoView(listbox, row, key == kKeyDown, key == kKeyUp);
                ListBox::NotifySelection(listbox, index);
            }
            return 1;
        }
        default:
            return 1;
    }
}

int32_t Press(Glyph* listbox, ListBoxData* d, GlyphMessage* message) {
    if (Glyph::TestFlag(listbox, GF_DISABLED))
        return ViewCtrlHandles(listbox, message);
    const int32_t dropDown = (d->options & LBO_DROP_DOWN) != 0;
    // A drop-down list leaves the focus where it is.
    if (!dropDown)
        Desktop::SetFocus(Desktop::GetCurrent(), listbox);
    Glyph* row = ListBox::RowAtPoint(listbox, int32_t(message->args[0]), int32_t(message->args[1]));
    if (!row)
        return 1;
    GlyphWatch watch(listbox);
    const int32_t index = ListBox::IndexOfRow(listbox, row);
    // With LBO_TOGGLE_SELECT a press on a selected row deselects it, without a notification and
    // without closing a drop-down.
    if (Glyph::TestFlag(row, GF_SELECTED) && (d->options & LBO_TOGGLE_SELECT)) {
        Glyph::SetSelected(row, 0);
    } else {
        ListBox::SetRowSelected(listbox, index, 1);
        if (!watch)
            return 1;  // a selection handler freed the list
        if (dropDown) {
            // A drop-down list keeps a glyph in its userB; it is used only if Edit::Data accepts
            // it as an edit.
            Glyph* edit = reinterpret_cast<Glyph*>(Glyph::GetUserB(listbox));
            if (Edit::Data(edit))
                Edit::ClearSelection(edit);
            Glyph::Show(listbox, 0);
        }
    }
    d->currentIndex = index;
    // Fetched again by index, because the selection handler may have removed or freed the row
    // found by the press.
    row = ListBox::GetRow(listbox, index);
    if (!row)
        return 1;
    ViewCtrl::BringIntoView(listbox, row, 1, 1);
    // Taken after BringIntoView, since scrolling changes the row's place on screen.
    d->dropMarkX = row->absX + row->scrollX;
    d->dropMarkY = row->absY + row->scrollY;
    if (ListBoxRow::IsDraggable(row)) {
        ListBoxRow::SetDragging(row, 1);
        // A drag starts at once on the press, with source and target equal. The capture keeps
        // moves and the release coming to the list when the pointer leaves it.
        d->options |= LBO_DRAGGING;
        d->dragFrom = d->dragTo = index;
        d->dragRow = row;
        Desktop::SetCapture(Desktop::GetCurrent(), listbox);
    }
    return 1;
}

int32_t Release(Glyph* listbox, ListBoxData* d, GlyphMessage* message) {
    Glyph* desktop = Desktop::GetCurrent();
    // Without a drag, or when something else has taken the capture, the release is an ordinary
    // one.
    if (!(d->options & LBO_DRAGGING) || Desktop::GetCapture(desktop) != listbox)
        return ViewCtrlHandles(listbox, message);
    // The drag state is taken down before the drop is reported, so the receiver may move or free
    // rows, or the list itself.
    Desktop::SetCapture(desktop, nullptr);
    ListBoxRow::SetDragging(d->dragRow, 0);
    d->dragRow = nullptr;
    d->options &= ~uint32_t(LBO_DRAGGING);
    // -1 tells the receiver that the row was dropped below the last one; otherwise the target is a
    // row index.
    const intptr_t target = (d->options & LBO_DRAG_BELOW_END) ? -1 : d->dragTo;
    GlyphMessage m = MakeMessage(GM_LIST_ROW_DROPPED, 0, GlyphArg(listbox), d->dragFrom, target);
    Glyph::SendMessage(listbox, &m);
    return 1;
}

int32_t PointerMove(Glyph* listbox, ListBoxData* d, GlyphMessage* message) {
    // Worked out afresh on each move, so it holds only while the pointer stays below the last row.
    d->options &= ~uint32_t(LBO_DRAG_BELOW_END);
    if (Glyph::TestFlag(listbox, GF_DISABLED))
        return ViewCtrlHandles(listbox, message);
    const int32_t px = int32_t(message->args[0]), py = int32_t(message->args[1]);
    Glyph* desktop = Desktop::GetCurrent();
    if ((d->options & LBO_DRAGGING) && d->rowCount > 0) {
        // Direction of the move relative to the last drop mark, not to the last pointer position.
        const int32_t dir = py > d->dropMarkY ? 1 : (py < d->dropMarkY ? -1 : 0);
        Glyph* target = ListBox::RowAtPoint(listbox, px, py);
        if (!target) {
            // With the pointer on no row the target moves one row on, kept within the list.
            // BringIntoView then scrolls, so dragging past an edge walks through the rows.
            const int32_t i = dir < 0 ? std::max(d->dragTo - 1, 0) : std::min(d->dragTo + 1, d->rowCount - 1);
            target = ListBox::GetRow(listbox, i);
        }
        if (target) {
            d->dragTo = ListBox::IndexOfRow(listbox, target);
            ViewCtrl::BringIntoView(listbox, target, dir > 0, dir < 0);
            d->dropMarkX = target->absX + target->scrollX;
            d->dropMarkY = target->absY + target->scrollY + dir;
            if (d->dragTo == d->rowCount - 1) {
                int32_t lx = px, ly = py;
                Glyph::ScreenToLocal(listbox, &lx, &ly);
                int32_t oy = 0, eh = 0;
                View::GetContentExtent(d->rowView, nullptr, &oy, nullptr, &eh);
                // Compares the pointer, measured from below the header, with the bottom of the
                // content. With a 20 high header and content from 0 to 100, y = 130 gives 110 and
                // counts as below the end, while y = 115 gives 95 and does not.
                if (ly - d->headerHeight > oy + eh)
                    d->options |= LBO_DRAG_BELOW_END;
            }
        }
    } else if ((d->options & LBO_HOVER_SELECT) && d->rowCount > 0) {
        int32_t i = 0;
        for (Glyph* r : Rows(d)) {
            if (i != d->currentIndex)
                Glyph::SetSelected(r, 0);
            if (Glyph::HitTest(r, px, py)) {
                Glyph::SetSelected(r, 1);
                d->hotIndex = i;
            }
            ++i;
        }
    }
    // While the pointer is captured the cursor is left as it is.
    if (Desktop::GetCapture(desktop))
        return 1;
    const int32_t cursorOn = Desktop::GetCursorEnabled(desktop);
    // Column sizers are recognised among the header's children by their handler. The first enabled
    // one under the pointer gives the size cursor.
    for (const V3DLISTNODE* n = d->header && d->header->children ? d->header->children->head : nullptr; n;
         n = n->next) {
        Glyph* g = static_cast<Glyph*>(n->data);
        if (g->handlerOverride == ListBox::SizerHandler && Glyph::TestFlag(g, GF_ENABLED) &&
            Glyph::HitTest(g, px, py) && cursorOn) {
            // A message is sent only when the cursor changes, not on each pointer move.
            if (Desktop::GetCursorId(desktop) != kSizeCursorId)
                SendCursor(kSizeCursorId);
            return 1;
        }
    }
    if (cursorOn && Desktop::GetCursorId(desktop) != kArrowCursor)
        SendCursor(kArrowCursor);
    return 1;
}

}  // namespace

int32_t ListBox::HandleMessage(Glyph* glyph, GlyphMessage* message) {
    ListBoxData* d = Data(glyph);
    if (!d)
        return ViewCtrlHandles(glyph, message);
    switch (message->code) {
        case GM_RESIZED:
            // The view control goes first, because LayoutRows reads the height of the row view.
            ViewCtrlHandles(glyph, message);
            LayoutRows(glyph, 1);
            LayoutHeader(glyph);
            return 1;
        case GM_PAINT:
            // Lets the rows number their stripes from the first visible one in each paint.
            d->stripeCounter = d->firstVisibleRow;
            return 1;
        case GM_PAINT_AFTER:
            ViewCtrlHandles(glyph, message);
            if ((d->options & LBO_DRAGGING) && d->rowView) {
                // The 3 pixel drop line sits at the marked row, or lower by the height of the
                // dragged row when the drop goes below the end.
                const int32_t y = d->dropMarkY + ((d->options & LBO_DRAG_BELOW_END) ? Glyph::GetHeight(d->dragRow) : 0);
                FillState(d->selectionColour[3], 255);
                V3D_FillRect(d->rowView->absX, y, d->rowView->width, 3, d->selectionColour[2], d->selectionColour[1],
                             d->selectionColour[0], d->selectionColour[3]);
            }
            return 1;
        case GM_SKIN_CHANGED: {
            ViewCtrlHandles(glyph, message);
            V3DMATLIB* skin = Glyph::GetSkin(glyph);
            Frame::SetSkin(glyph, skin, "listbox");
            if (skin) {
                Picture::SetPicture(d->rowView, V3D_MatLib_FindBitmap(skin, "listboxeditbg"));
                Picture::SetPicture(d->header, V3D_MatLib_FindBitmap(skin, "listboxbtnbg"));
            }
            return 0;
        }
        case GM_POINTER_LEFT: {
            Glyph* desktop = Desktop::GetCurrent();
            if (!Desktop::GetCapture(desktop) && Desktop::GetCursorEnabled(desktop) &&
                Desktop::GetCursorId(desktop) != kArrowCursor)
                SendCursor(kArrowCursor);
            // Runs the move handling once more, so hover selection and sizers see that the pointer
            // is gone from their place.
            return PointerMove(glyph, d, message);
        }
        case GM_KEY_DOWN:
            return KeyDown(glyph, d, int32_t(message->args[0]));
        case GM_KEY_UP:
        case GM_CHARACTER:
            return 1;
        case GM_BUTTON_DOWN:
            return Press(glyph, d, message);
        case GM_WHEEL: {
            Glyph* parent = Glyph::GetParent(glyph);
            // A list inside another list passes the wheel to the outer one as well. It sends a
            // copy, so the changed source does not show in the message handled here.
            if (Glyph* outer = EnclosingListBox(parent)) {
                GlyphMessage m = *message;
                m.source = GlyphArg(glyph);
                Glyph::SendMessage(outer, &m);
            }
            return ViewCtrlHandles(glyph, message);
        }
        case GM_BUTTON_UP:
            return Release(glyph, d, message);
        case GM_POINTER_MOVE:
            return PointerMove(glyph, d, message);
        case GM_CONTENT_CHANGED: {
            // The view control places its view again at the top of its frame: with a header the rows go back below
            // it, where they are drawn and hit (else the header covers the first rows and a press misses them). Only
            // moved, not resized, so the view control has nothing to place again.
            Glyph* rowView = d->rowView;
            const int32_t header = d->headerHeight;
            if (!rowView || header <= 0 || ArgGlyph(message->args[0]) != rowView)
                return ViewCtrlHandles(glyph, message);
            // The view control's handling may free the list or its view, so both are watched
            // before the view is moved.
            GlyphWatch watch(glyph);
            GlyphWatch watchView(rowView);
            const int32_t result = ViewCtrlHandles(glyph, message);
            if (watch && watchView && rowView->y != header)
                Glyph::Move(rowView, rowView->x, header);
            return result;
        }
        case GM_CHILD_RESIZED: {
            Glyph* frame = ViewCtrl::GetFrame(glyph);
            // The row view takes the frame's area below the header: a 200 high frame and a 20 high
            // header leave 180.
            if (frame && ArgGlyph(message->args[0]) == frame) {
                Glyph::Move(d->rowView, d->rowView->x, d->headerHeight);
                Glyph::Resize(d->rowView, frame->width, frame->height - d->headerHeight);
                return 1;
            }
            return ViewCtrlHandles(glyph, message);
        }
        case kViewScrolled:
            // Under an update lock the row layout waits, but the rows take the scroll at once.
            if (Locked(d) && d->rowView && d->rowView->children)
                for (const V3DLISTNODE* n = d->rowView->children->head; n; n = n->next)
                    Displace(d, static_cast<Glyph*>(n->data));
            // The view does not move or show rows itself, so each scroll ends in a row layout;
            // under the lock this call returns at once.
            LayoutRows(glyph, 0);
            LayoutHeader(glyph);
            return 1;
        default:
            return ViewCtrlHandles(glyph, message);
    }
}
