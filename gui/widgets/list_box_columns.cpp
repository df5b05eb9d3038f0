// ListBox columns: the column records, the header of buttons, sizers and filler with its layout, the header button
// and sizer handlers, hiding and moving columns, and sorting by a comparison callback or by the cells' texts.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/alloc.h"
#include "core/list.h"
#include "core/text_util.h"
#include "gui/desktop.h"
#include "gui/glyph_message.h"
#include "gui/widgets/button.h"
#include "gui/widgets/edit.h"
#include "gui/widgets/edit_controls.h"
#include "gui/widgets/frame.h"
#include "gui/widgets/list_box.h"
#include "gui/widgets/picture.h"
#include "gui/widgets/string.h"
#include "gui/widgets/view.h"
#include "gui/widgets/view_ctrl.h"
#include "gui/widgets/widget_classes.h"
#include "gui/widgets/widget_constants.h"
#include "render/matlib.h"
#include "render/v3d_font.h"

namespace {

// SizerHandler applies this limit to a drag and SetColumnWidthAt applies it again to the stored
// width, so no column set through them ends up narrower.
constexpr int32_t kMinColumnWidth = 10;
constexpr int32_t kDragAlpha = 200;
// LayoutHeader measures a title through a buffer of this many characters plus the terminator, so
// at most 64 characters count towards the place of the sort arrow.
constexpr int32_t kTitleChars = 64;

// The client alpha of the header button being dragged, restored at the drag's end (one drag at a time).
int32_t g_savedHeaderAlpha = 255;

// Ids and slots share the range 0 to columnCount - 1 and are equal until MoveColumn reorders the
// records. An id names a column for good, a slot is its present place in the display, and mixing
// them up passes these checks unnoticed.
bool ValidId(const ListBoxData* d, int32_t id) {
    return d && d->columns && id >= 0 && id < d->columnCount;
}
bool ValidSlot(const ListBoxData* d, int32_t slot) {
    return d && d->columns && slot >= 0 && slot < d->columnCount;
}

// Searches the records for the id, because its slot changes with every move. slot is written only
// when the column is found, which is why ColumnSlotOf can preset it to -1. The pointer is into
// d->columns and dies when SetColumnCount frees that array; after MoveColumn it may name another
// column.
ListBoxColumn* ColumnById(ListBoxData* d, int32_t id, int32_t* slot) {
    if (!ValidId(d, id))
        return nullptr;
    for (int32_t s = 0; s < d->columnCount; ++s)
        if (d->columns[s].id == id) {
            if (slot)
                *slot = s;
            return &d->columns[s];
        }
    return nullptr;
}

// The header children in order (walked by links, leaving the list's shared cursor alone).
std::vector<Glyph*> HeaderChildren(const ListBoxData* d) {
    // The order of these children is relied on throughout: button of slot s at 2 * s, its sizer at
    // 2 * s + 1, the filler last. Being a copy, the vector can still be walked while
    // SetColumnCount frees the children.
    std::vector<Glyph*> out;
    if (d && d->header && d->header->children)
        for (const V3DLISTNODE* n = d->header->children->head; n; n = n->next)
            out.push_back(static_cast<Glyph*>(n->data));
    return out;
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Leading white space, an optional sign and the decimal digits up to the first other character; saturates at the
// ends of the 64-bit range instead of overflowing.
int64_t ParseInteger(const char* s) {
    while (*s == ' ' || (*s >= '\t' && *s <= '\r'))
        ++s;
    const bool negative = *s == '-';
    if (*s == '-' || *s == '+')
        ++s;
    int64_t v = 0;
    for (; IsDigit(*s); ++s) {
        const int digit = *s - '0';
        // Tests before multiplying, so v * 10 + digit cannot overflow. With v at
        // 922337203685477580 a next digit 7 still fits and gives INT64_MAX, while an 8 saturates.
        // The negative end is -INT64_MAX, so the negation on return cannot overflow either.
        if (v > (INT64_MAX - digit) / 10) {
            v = INT64_MAX;
            while (IsDigit(*s))
                ++s;
            break;
        }
        v = v * 10 + digit;
    }
    return negative ? -v : v;
}

int32_t LowerAscii(unsigned char c) {
    return c >= 'A' && c <= 'Z' ? c + 32 : c;
}

// Makes a String cell (or a title line) vertically centred, as rows do with their cells.
void CentreString(Glyph* s) {
    // A glyph that is not a String, or one already centred, is left alone, so LayoutHeader can
    // call this on every pass without flowing the title's text again.
    StringData* d = String::Data(s);
    if (!d || (d->flags & SF_VCENTER))
        return;
    d->flags = (d->flags | SF_VCENTER) & ~uint32_t(SF_BOTTOM | 0x8);
    if (!(d->flags & SF_LAYOUT_SUSPENDED))
        String::Relayout(s);
}

// True when glyph lies in the tree below root (pointer comparison only; never dereferences glyph).
bool InTree(const Glyph* root, const Glyph* glyph) {
    if (!root || !root->children)
        return false;
    for (const V3DLISTNODE* n = root->children->head; n; n = n->next) {
        const Glyph* c = static_cast<const Glyph*>(n->data);
        if (c == glyph || InTree(c, glyph))
            return true;
    }
    return false;
}

// The sort key text of a cell, or null for a cell that has none (such rows go to the front unsorted).
const char* KeyText(Glyph* cell) {
    if (!cell)
        return nullptr;
    if (String::Data(cell))
        return String::GetText(cell);
    if (Edit::Data(cell))
        return Edit::GetLineText(0, cell);
    if (MLEdit::Data(cell))
        return Edit::GetLineText(0, MLEdit::GetEdit(cell));
    if (Glyph::IsOfClass(ViewClassId, cell)) {
        // userA names the String that carries the text; taken only when it is one of the cell's own glyphs.
        Glyph* s = reinterpret_cast<Glyph*>(Glyph::GetUserA(cell));
        // The order of the tests matters: InTree only compares addresses, so a userA that holds
        // something else is rejected before String::Data reads through it.
        return s && InTree(cell, s) && String::Data(s) ? String::GetText(s) : nullptr;
    }
    return nullptr;
}

// The ListBox whose header holds a header button or sizer, found through the tree: a copy of a list (Glyph::Create
// from a template) copies the parts' userC, which still names the template's list after that list is freed.
Glyph* HeaderOwner(const Glyph* part) {
    const Glyph* header = Glyph::GetParent(part);
    // The nearest ListBox above the header decides. If this part's parent is not that list's
    // header the result is null, and the search does not go on to a list further out. Both header
    // handlers then do nothing.
    for (Glyph* g = Glyph::GetParent(header); g; g = Glyph::GetParent(g))
        if (const ListBoxData* d = ListBox::Data(g))
            return d->header == header ? g : nullptr;
    return nullptr;
}

Glyph* NewHeaderButton(Glyph* listbox) {
    Glyph* b = Glyph::Create(ButtonClassId, nullptr);
    if (!b)
        return nullptr;
    Glyph::SetFlag(b, GF_SELF_DRAG | GF_DRAG_THRESHOLD, 1);
    Glyph::SetHoverTracked(b, 0);
    // The handlers in this file do not read userC to find their list; they go through HeaderOwner.
    Glyph::SetUserC(b, listbox);
    Glyph::SetHandlerOverride(b, ListBox::HeaderButtonHandler);
    Button::SetLabelPictureFollowsState(b, 1);
    return b;
}

// The sizer has no width yet: SetColumnCount gives it sizerWidth once it is in the header, and
// LayoutHeader sets its height.
Glyph* NewSizer(Glyph* listbox, const ListBoxData* d) {
    Glyph* s = Glyph::Create(GlyphClassId, nullptr);
    if (!s)
        return nullptr;
    Glyph::SetUserC(s, listbox);
    Glyph::SetSizeCursor(s);
    Glyph::SetHandlerOverride(s, ListBox::SizerHandler);
    (void)d;
    return s;
}

// The header half returns at once while updateLock is above 0, so a change made under the lock
// reaches the column records but not the header until a later layout.
void RowsAndHeader(Glyph* listbox, int32_t notify) {
    ListBox::LayoutRows(listbox, notify);
    ListBox::LayoutHeader(listbox);
}

}  // namespace

// ---- Columns -----------------------------------------------------------------------------------------------------

void ListBox::SetColumnCount(Glyph* listbox, int32_t count) {
    ListBoxData* d = Data(listbox);
    if (!d || count < 0)
        return;
    // Set to 0 before anything is freed, so that code reached from the buttons' destruction finds
    // no valid id or slot and cannot index the old records.
    d->columnCount = 0;
    // The arrow lives in a header button's client: take it out before the buttons go.
    if (d->sortArrow)
        Glyph::Detach(d->sortArrow);
    for (Glyph* child : HeaderChildren(d))
        Glyph::Free(child);
    V3D_Free(d->columns);
    d->columns = nullptr;
    Glyph::Resize(d->header, 0, 0);
    if (count > 0) {
        d->columns = static_cast<ListBoxColumn*>(V3D_Malloc(sizeof(ListBoxColumn) * size_t(count)));
        // columnCount is still 0 here, which keeps the rule that a count above 0 means columns is
        // a valid array.
        if (!d->columns)
            return;
    }
    d->columnCount = count;
    for (int32_t i = 0; i < count; ++i) {
        // A new column is left aligned, 0 wide, unsorted, shown and indented by 1, and its id
        // equals its slot. It keeps the width 0 until one is set or, in a list of one column,
        // ComputeRowWidth stretches it.
        d->columns[i] = ListBoxColumn{1, 0, 0, i, 0, 0, 1};
        Glyph::AppendChild(NewHeaderButton(listbox), d->header);
        Glyph* sizer = NewSizer(listbox, d);
        Glyph::AppendChild(sizer, d->header);
        Glyph::SetFlag(sizer, GF_SELF_DRAG, 1);
        Glyph::Resize(sizer, d->sizerWidth, 0);
    }
    // The filler covers the header to the right of the last column. It gets no
    // HeaderButtonHandler, so it neither sorts nor moves columns, and loops over the columns must
    // stop before it.
    if (Glyph* filler = Glyph::Create(ButtonClassId, nullptr)) {
        Glyph::Enable(filler, 0);
        GlyphMessage m = MakeMessage(GM_DISABLED);
        Glyph::SendMessage(filler, &m);
        Glyph::AppendChild(filler, d->header);
        Button::SetLabelPictureFollowsState(filler, 1);
        Button::SetState(filler, 1);
    }
    LayoutHeader(listbox);
}

int32_t ListBox::GetColumnCount(Glyph* listbox) {
    ListBoxData* d = Data(listbox);
    return d ? d->columnCount : 0;
}

int32_t ListBox::ColumnSlotOf(Glyph* listbox, int32_t columnId) {
    int32_t slot = -1;
    return ColumnById(Data(listbox), columnId, &slot) ? slot : -1;
}

Glyph* ListBox::GetColumnButton(Glyph* listbox, int32_t columnId) {
    ListBoxData* d = Data(listbox);
    const int32_t slot = ColumnSlotOf(listbox, columnId);
    return slot < 0 ? nullptr : Glyph::GetChild(d->header, 2 * slot);
}

Glyph* ListBox::GetHeaderFiller(Glyph* listbox) {
    ListBoxData* d = Data(listbox);
    return d ? Glyph::GetChild(d->header, 2 * d->columnCount) : nullptr;
}

Glyph* ListBox::SetColumnTitle(Glyph* listbox, int32_t columnId, const char* text) {
    ListBoxData* d = Data(listbox);
    ListBoxColumn* c = ColumnById(d, columnId, nullptr);
    if (!c || !text)
        return nullptr;
    // LayoutHeader measures the label's first line again instead of the button's client.
    c->hasHeaderGlyph = 0;
    Glyph* label = Button::GetLabel(GetColumnButton(listbox, columnId));
    Edit::SetText(label, text);
    LayoutHeader(listbox);
    return Edit::GetLine(label, 0);
}

void ListBox::SetColumnWidthAt(Glyph* listbox, int32_t width, int32_t slot) {
    ListBoxData* d = Data(listbox);
    if (!ValidSlot(d, slot))
        return;
    // The first slot must also have room for the widest row icon. With iconWidth 16 its minimum is
    // 26, so a request for 20 is stored as 26; in any other slot 20 is kept.
    const int32_t minimum = slot == 0 ? d->iconWidth + kMinColumnWidth : kMinColumnWidth;
    d->columns[slot].width = std::max(width, minimum);
    RowsAndHeader(listbox, 1);
}

void ListBox::SetColumnWidth(Glyph* listbox, int32_t columnId, int32_t width) {
    const int32_t slot = ColumnSlotOf(listbox, columnId);
    if (slot >= 0)
        SetColumnWidthAt(listbox, width, slot);
}

int32_t ListBox::GetColumnWidth(Glyph* listbox, int32_t columnId) {
    ListBoxColumn* c = ColumnById(Data(listbox), columnId, nullptr);
    return c ? c->width : 0;
}

void ListBox::SetColumnAlignmentAt(Glyph* listbox, int32_t alignment, int32_t slot) {
    ListBoxData* d = Data(listbox);
    if (!ValidSlot(d, slot))
        return;
    ListBoxColumn& c = d->columns[slot];
    c.alignment = alignment;
    // Right alignment drops the indent for good: going back to left leaves it at 0 until
    // IndentColumnAt sets it again. The title takes the new alignment in LayoutHeader, not here.
    if (alignment == 2)
        c.indent = 0;
    LayoutRows(listbox, 0);
}

void ListBox::SetColumnAlignment(Glyph* listbox, int32_t columnId, int32_t alignment) {
    const int32_t slot = ColumnSlotOf(listbox, columnId);
    if (slot >= 0)
        SetColumnAlignmentAt(listbox, alignment, slot);
}

// An unknown id gives 1, the same as a left aligned column, so a caller that must tell them apart
// has to check ColumnSlotOf first.
int32_t ListBox::GetColumnAlignment(Glyph* listbox, int32_t columnId) {
    ListBoxColumn* c = ColumnById(Data(listbox), columnId, nullptr);
    return c ? c->alignment : 1;
}

void ListBox::IndentColumnAt(Glyph* listbox, int32_t slot) {
    ListBoxData* d = Data(listbox);
    if (!ValidSlot(d, slot))
        return;
    // A fixed value replaces the default 1, so repeated calls do not add up.
    d->columns[slot].indent = 3;
    RowsAndHeader(listbox, 1);
}

void ListBox::IndentColumn(Glyph* listbox, int32_t columnId) {
    const int32_t slot = ColumnSlotOf(listbox, columnId);
    if (slot >= 0)
        IndentColumnAt(listbox, slot);
}

int32_t ListBox::GetColumnIndent(Glyph* listbox, int32_t columnId) {
    ListBoxColumn* c = ColumnById(Data(listbox), columnId, nullptr);
    return c ? c->indent : 0;
}

Glyph* ListBox::SetColumnHeaderGlyph(Glyph* listbox, int32_t columnId, Glyph* glyph) {
    ListBoxData* d = Data(listbox);
    ListBoxColumn* c = ColumnById(d, columnId, nullptr);
    Glyph* client = Window::GetClient(GetColumnButton(listbox, columnId));
    if (!c || !glyph || !client)
        return nullptr;
    c->hasHeaderGlyph = 1;
    // Adding, resizing and centring can run handlers. The two watches let the code stop if the
    // list is gone and return null rather than a dangling pointer if the glyph is gone.
    GlyphWatch watch(listbox);
    GlyphWatch kept(glyph);
    Glyph::AppendChild(glyph, client);
    // LayoutHeader later takes this client height as the title height. A glyph of 40 by 12 with a
    // headerExtra of 4 makes the client 40 by 16, and the header at least 16 high.
    Glyph::Resize(client, glyph->width, glyph->height + d->headerExtra);
    View::CenterVertically(client);
    View::CenterHorizontally(client);
    if (!watch)
        return nullptr;
    LayoutHeader(listbox);
    return kept.get();
}

int32_t ListBox::HasColumnHeaderGlyph(Glyph* listbox, int32_t columnId) {
    ListBoxColumn* c = ColumnById(Data(listbox), columnId, nullptr);
    return c ? c->hasHeaderGlyph : -1;
}

// Only stored: it takes effect at the next SetColumnHeaderGlyph, and clients already sized keep
// their height.
void ListBox::SetHeaderExtra(Glyph* listbox, int32_t value) {
    if (ListBoxData* d = Data(listbox))
        d->headerExtra = value;
}

void ListBox::SetHeaderSkinned(Glyph* listbox, int32_t on) {
    ListBoxData* d = Data(listbox);
    if (!d || !d->columns)
        return;
    // The column buttons are the even header children before the filler.
    for (int32_t slot = 0; slot < d->columnCount; ++slot)
        Button::SetLabelPictureFollowsState(Glyph::GetChild(d->header, 2 * slot), on);
}

void ListBox::HideColumn(Glyph* listbox, int32_t columnId) {
    ListBoxColumn* c = ColumnById(Data(listbox), columnId, nullptr);
    if (!c || c->hidden)
        return;
    // Hiding is kept in two places that must agree: the record's hidden field, read for widths and
    // sorting, and GF_FILTERED on the button, read by LayoutHeader, the drop test and
    // IsColumnHidden. The stored width stays, but ComputeRowWidth leaves it out.
    c->hidden = 1;
    Glyph* button = GetColumnButton(listbox, columnId);
    Glyph::SetFiltered(button, 1);
    Glyph::Show(button, 0);
    RowsAndHeader(listbox, 0);
    Glyph::Resize(listbox, listbox->width, listbox->height);
}

int32_t ListBox::IsColumnHidden(Glyph* listbox, int32_t columnId) {
    if (!ColumnById(Data(listbox), columnId, nullptr))
        return -1;
    return Glyph::TestFlag(GetColumnButton(listbox, columnId), GF_FILTERED) ? 1 : 0;
}

// Moves the button, its sizer and the record together, since child i of the header is matched with
// record i / 2. The rows need no reordering because their cells are found by column id. Moving
// slot 0 to slot 2 turns A B C D into B C A D.
void ListBox::MoveColumn(Glyph* listbox, int32_t fromSlot, int32_t toSlot) {
    ListBoxData* d = Data(listbox);
    if (!ValidSlot(d, fromSlot) || !ValidSlot(d, toSlot) || fromSlot == toSlot)
        return;
    Glyph* button = Glyph::GetChild(d->header, 2 * fromSlot);
    Glyph* sizer = Glyph::GetChild(d->header, 2 * fromSlot + 1);
    // Both children come out before either goes back, so 2 * toSlot is the right index in both
    // directions: the remaining pairs have already closed the gap.
    Glyph::RemoveChild(d->header, button);
    Glyph::RemoveChild(d->header, sizer);
    Glyph::InsertChild(2 * toSlot, button, d->header);
    Glyph::InsertChild(2 * toSlot + 1, sizer, d->header);
    const ListBoxColumn moved = d->columns[fromSlot];
    // The records between the two slots shift by one towards the gap. The ranges overlap, so a
    // move to the right copies forwards and a move to the left copies backwards; the other way
    // round would overwrite records not yet copied.
    if (fromSlot < toSlot)
        std::copy(d->columns + fromSlot + 1, d->columns + toSlot + 1, d->columns + fromSlot);
    else
        std::copy_backward(d->columns + toSlot, d->columns + fromSlot, d->columns + fromSlot + 1);
    d->columns[toSlot] = moved;
    RowsAndHeader(listbox, 0);
}

// Works by disabling the sizer, whose handler then ignores presses and drags. SetColumnWidth and
// SetColumnWidthAt still change the width.
void ListBox::LockColumnWidth(Glyph* listbox, int32_t columnId) {
    ListBoxData* d = Data(listbox);
    const int32_t slot = ColumnSlotOf(listbox, columnId);
    if (slot >= 0)
        Glyph::Enable(Glyph::GetChild(d->header, 2 * slot + 1), 0);
}

int32_t ListBox::IsColumnResizable(Glyph* listbox, int32_t columnId) {
    ListBoxData* d = Data(listbox);
    const int32_t slot = ColumnSlotOf(listbox, columnId);
    return slot >= 0 && Glyph::TestFlag(Glyph::GetChild(d->header, 2 * slot + 1), GF_ENABLED) ? 1 : 0;
}

// ---- Widths and header layout ------------------------------------------------------------------------------------

int32_t ListBox::ComputeRowWidth(Glyph* listbox) {
    ListBoxData* d = Data(listbox);
    if (!d || !d->columns)
        return 0;
    // A single column fills the list: its record is overwritten with the list's width, whatever
    // SetColumnWidth stored, and no sizer width is added.
    if (d->columnCount == 1) {
        if (d->columns[0].hidden)
            return 0;
        d->columns[0].width = listbox->width;
        return listbox->width;
    }
    // Each shown column counts with its sizer, so widths 100 and 50 with sizers of 4 give 158. The
    // sum is 64-bit and clamped because the widths themselves may be as large as INT32_MAX.
    int64_t sum = 0;
    for (int32_t s = 0; s < d->columnCount; ++s)
        if (!d->columns[s].hidden)
            sum += int64_t(d->columns[s].width) + d->sizerWidth;
    return int32_t(std::clamp<int64_t>(sum, INT32_MIN, INT32_MAX));
}

void ListBox::LayoutHeader(Glyph* listbox) {
    ListBoxData* d = Data(listbox);
    if (!d || d->updateLock > 0 || !d->header || !d->columns)
        return;
    // The row view's size is noted before anything moves and given back near the end, so the
    // header layout leaves that size as it found it.
    const int32_t W = Glyph::GetWidth(d->rowView), H = Glyph::GetHeight(d->rowView);
    // The header is not scrolled by itself: adding the row view's horizontal scroll position to
    // every place keeps the buttons above their columns.
    int32_t sx = 0;
    View::GetScrollPos(d->rowView, &sx, nullptr);
    const std::vector<Glyph*> kids = HeaderChildren(d);
    const int32_t last = int32_t(kids.size()) - 1;  // the filler
    // One pass gives the settled layout: the header height is known before any button is sized, and every button
    // has its size before the places (its own, the next one's, its arrow's, its title's) are taken from it.
    // First the titles, aligned and centred, and their heights; each sizer is as tall as the tallest title or sizer
    // up to it (it keeps its height: the header grows with a title but does not shrink back).
    std::vector<int32_t> sizerHeight(kids.size(), 0);
    int32_t hh = 0;
    for (int32_t i = 0; i < last; ++i) {
        Glyph* g = kids[size_t(i)];
        if (Glyph::TestFlag(g, GF_FILTERED)) {
            ++i;  // a hidden column's button goes with its sizer
            continue;
        }
        if (i & 1) {
            hh = std::max(hh, g->height);
            sizerHeight[size_t(i)] = hh;
            continue;
        }
        const ListBoxColumn& c = d->columns[i / 2];
        int32_t th = 0;
        if (!c.hasHeaderGlyph) {
            Glyph* label = Button::GetLabel(g);
            // A title keeps its alignment from one layout to the next: only a new one flows its text again.
            if (Edit::GetAlignment(label) != c.alignment)
                Edit::SetAlignment(label, c.alignment);
            Glyph* line = Edit::GetLine(label, 0);
            CentreString(line);
            th = Glyph::GetHeight(line);
        } else {
            th = Glyph::GetHeight(Window::GetClient(g));
        }
        hh = std::max(hh, th);
    }
    // A header with no title height stays at 0 and takes no room; the minimum only raises one that
    // has some. With a minimum of 20, a title of 12 gives 20, but 0 remains 0.
    if (hh != 0)
        hh = std::max(hh, d->minHeaderHeight);
    // The buttons (and the filler below) are resized whatever their size: one of no width still sizes its frame's
    // pieces. The rest moves and resizes only when that changes.
    for (int32_t s = 0; s < d->columnCount; ++s) {
        Glyph* button = Glyph::GetChild(d->header, 2 * s);
        Glyph::Resize(button, d->columns[s].hidden ? 0 : d->columns[s].width, hh);
    }
    // Then the places, left to right, from the sizes just given.
    int32_t x = 0;
    for (int32_t i = 0; i < last; ++i) {
        Glyph* g = kids[size_t(i)];
        if (Glyph::TestFlag(g, GF_FILTERED)) {
            ++i;
            continue;
        }
        if (i & 1) {
            Glyph::MoveIfNeeded(g, x + sx, 0);
            x += std::max(g->width, 0);
            Glyph::ResizeIfNeeded(g, g->width, sizerHeight[size_t(i)]);
            continue;
        }
        const ListBoxColumn& c = d->columns[i / 2];
        Glyph* client = Window::GetClient(g);
        Glyph* label = Button::GetLabel(g);
        if (c.hasHeaderGlyph)
            View::CenterVertically(label);
        // SetColumnSort leaves at most one column with a sort state, so the single arrow glyph is
        // placed at most once in a pass.
        if (c.sortState != 0 && client && d->sortArrow) {
            const int32_t kw = client->width, kh = client->height;
            // The arrow stands after the title's text, or after the whole client when a glyph is the title.
            int32_t tw = kw;
            if (!c.hasHeaderGlyph) {
                char text[kTitleChars + 1] = {};
                Edit::GetText(label, text, int32_t(sizeof text));
                tw = V3D_GetStringWidth(text, Edit::GetFontFace(label));
            }
            // Without a skin the arrow keeps its present picture but is still placed. Its size is
            // read only after this, so a size changed by the new picture is the one used.
            if (V3DMATLIB* skin = Glyph::GetSkin(d->sortArrow)) {
                if (c.sortState == 1 || c.sortState == 2)
                    Picture::SetPicture(
                        d->sortArrow,
                        V3D_MatLib_FindBitmap(skin, c.sortState == 1 ? "listbox_sort_up" : "listbox_sort_down"));
            }
            if (Glyph::GetParent(d->sortArrow) != client) {
                Glyph::Detach(d->sortArrow);
                Glyph::AppendChild(d->sortArrow, client);
            }
            const int32_t aw = d->sortArrow->width, ah = d->sortArrow->height;
            const int32_t ay = (kh >> 1) - (ah >> 1);
            // The arrow stands 5 pixels off the text, on the side the alignment leaves free. With
            // a client 100 wide, a text of 40 and an arrow of 8, x is 45 for left, 47 for right
            // (ending at 55, before the text at 60) and 75 for centre. For any other alignment the
            // arrow stays where it was.
            switch (c.alignment) {
                case 1:
                    Glyph::Move(d->sortArrow, tw + 5, ay);
                    break;
                case 2:
                    Glyph::Move(d->sortArrow, kw - aw - tw - 5, ay);
                    break;
                case 3:
                    Glyph::Move(d->sortArrow, (kw >> 1) + (tw >> 1) + 5, ay);
                    break;
                default:
                    break;
            }
        }
        Glyph::MoveIfNeeded(g, x + sx, 0);
        View::CenterVertically(client);
        x += std::max(g->width, 0);
    }
    if (last >= 0) {
        Glyph* filler = kids[size_t(last)];
        int32_t cw = 0;
        Frame::GetClientSize(listbox, &cw, nullptr);
        Glyph::MoveIfNeeded(filler, sx + x, 0);
        // Fills what is left of the list's client width. With a client of 300, columns ending at
        // 200 and a scroll position of -50, the filler starts at 150 and is 150 wide. Once the
        // columns reach past the edge it is 0 wide.
        Glyph::Resize(filler, std::max(cw - sx - x, 0), hh);
        x += filler->width;
    }
    d->headerHeight = hh;
    // The row view is moved and sized only when that changes: each call walks the geometry of every row.
    Glyph::MoveIfNeeded(d->header, 0, 0);
    // The rows begin right below the header, so this comes before the scroll bars are updated from
    // the new position.
    Glyph::MoveIfNeeded(d->rowView, d->rowView->x, hh);
    ViewCtrl::UpdateScrollBar(listbox, 0);
    ViewCtrl::UpdateHScrollBar(listbox, 0);
    Glyph::ResizeIfNeeded(d->header, x, hh);
    Glyph::ResizeIfNeeded(d->rowView, W, H);
    if (Glyph* bar = ViewCtrl::GetVScrollBar(listbox)) {
        Glyph::MoveIfNeeded(bar, bar->x, hh);
        // The vertical bar runs beside the rows only: in a frame 200 high with a header of 20 it
        // starts at 20 and is 180 high.
        Glyph::ResizeIfNeeded(bar, bar->width, Glyph::GetHeight(ViewCtrl::GetFrame(listbox)) - hh);
    }
}

// ---- Header handlers ---------------------------------------------------------------------------------------------

int32_t ListBox::HeaderButtonHandler(Glyph* button, GlyphMessage* message) {
    Glyph* listbox = HeaderOwner(button);
    ListBoxData* d = Data(listbox);
    if (!d)
        return 0;
    const int32_t own = Glyph::IndexOfChild(d->header, button);
    switch (message->code) {
        case GM_DESTROYING:
            // The sort arrow is the list's: a button going away (with the list's tree or alone) hands it back, so
            // the list's destroy never looks at an arrow freed with a button.
            if (d->sortArrow && Glyph::IsDescendantOf(d->sortArrow, button))
                Glyph::Detach(d->sortArrow);
            return Button::HandleMessage(button, message);
        case GM_MOVE_REQUEST:
            // Forcing the requested y to 0 lets a dragged button slide sideways along the header
            // but not leave it.
            if (int32_t* y = reinterpret_cast<int32_t*>(message->args[1]))
                *y = 0;
            return 1;
        case GM_BUTTON_UP: {
            // The left edge at the moment of release, noted before Button::HandleMessage runs,
            // decides where the column goes.
            const int32_t p = button->x;
            GlyphWatch watch(listbox);
            Button::HandleMessage(button, message);
            // The button's own handling may run code that frees the list or changes its columns,
            // so the list is checked, its data fetched again, and the children and slot read
            // afresh.
            if (!watch || !(d = Data(listbox)))
                return 1;
            const std::vector<Glyph*> kids = HeaderChildren(d);
            const int32_t slot = Glyph::IndexOfChild(d->header, button) / 2;
            for (int32_t i = 0; i + 1 < int32_t(kids.size()); i += 2) {
                Glyph* other = kids[size_t(i)];
                if (other == button || Glyph::TestFlag(other, GF_FILTERED))
                    continue;
                // A column dropped with its left edge inside another one takes that one's slot:
                // with a neighbour at 100 and 80 wide, a release at 130 moves it there. The edges
                // themselves do not count, so a release without a drag matches nothing, and the
                // layout below puts the button back in its place.
                if (other->x < p && p < other->x + other->width) {
                    MoveColumn(listbox, slot, i / 2);
                    return 1;
                }
            }
            RowsAndHeader(listbox, 0);
            return 1;
        }
        case GM_CLICKED:
            if (!(d->options & LBO_HEADER_SORT))
                return 1;
            // A click that arrives while a glyph is being dragged must not sort, or moving a
            // column would also change the order of the rows.
            if (!Desktop::GetDragGlyph(Desktop::GetCurrent()) && ArgGlyph(message->args[0]) == button && own >= 0) {
                const int32_t slot = own / 2;
                // An unsorted or descending column becomes ascending and an ascending one
                // descending; clicks never return a column to unsorted.
                SetColumnSort(listbox, d->columns[slot].sortState == 1 ? 2 : 1, slot);
                ScrollToSelection(listbox);
                return 1;
            }
            return Button::HandleMessage(button, message);
        case GM_DRAG_STARTED: {
            // Drawn last, the button stays above its neighbours while it slides over them.
            // GM_DRAG_ENDED undoes this and the alpha, so the two cases must change together.
            Glyph::SetDrawLast(button, 1);
            Glyph* client = Window::GetClient(button);
            g_savedHeaderAlpha = Picture::GetAlpha(client);
            Picture::SetAlpha(client, kDragAlpha);
            return 1;
        }
        case GM_DRAG_ENDED:
            Glyph::SetDrawLast(button, 0);
            Picture::SetAlpha(Window::GetClient(button), g_savedHeaderAlpha);
            return 1;
        default:
            return Button::HandleMessage(button, message);
    }
}

int32_t ListBox::SizerHandler(Glyph* sizer, GlyphMessage* message) {
    Glyph* listbox = HeaderOwner(sizer);
    ListBoxData* d = Data(listbox);
    if (!d)
        return 0;
    Glyph* desktop = Desktop::GetCurrent();
    const bool enabled = Glyph::TestFlag(sizer, GF_ENABLED);
    switch (message->code) {
        case GM_POINTER_ENTERED:
        case GM_POINTER_LEFT:
            // While some glyph holds the capture the cursor is left alone, so the size cursor
            // stays when the pointer slips off the narrow sizer during a drag.
            if (enabled && !Desktop::GetCapture(desktop)) {
                GlyphMessage m =
                    MakeMessage(GM_SET_CURSOR, 0, message->code == GM_POINTER_ENTERED ? kSizeCursorId : kArrowCursor);
                Glyph::SendMessage(desktop, &m);
            }
            return Glyph::HandleMessage(sizer, message);
        case GM_BUTTON_DOWN:
            // The capture keeps pointer messages coming to the sizer after the pointer has left
            // it; GM_BUTTON_UP gives it back.
            if (enabled)
                Desktop::SetCapture(desktop, sizer);
            return 1;
        case GM_BUTTON_UP:
            if (enabled)
                Desktop::SetCapture(desktop, nullptr);
            return 1;
        case GM_DRAGGED:
            if (enabled) {
                const int32_t index = Glyph::IndexOfChild(d->header, sizer);
                Glyph* button = Glyph::GetChild(d->header, index - 1);
                if (button) {
                    // args[3] is the change in width, added in 64 bits so that it cannot overflow.
                    // A button of 60 dragged by -55 would be 5 wide and is held at 10.
                    const int64_t wanted = int64_t(button->width) + int64_t(message->args[3]);
                    const int32_t w = int32_t(std::clamp<int64_t>(wanted, kMinColumnWidth, INT32_MAX));
                    Glyph::Resize(button, w, button->height);
                    // A sizer's index is 2 * slot + 1, so index - 1 is its button and half of that
                    // the slot. SetColumnWidthAt may raise the width further for the first slot,
                    // and its header layout then resizes the button to the stored value.
                    SetColumnWidthAt(listbox, button->width, (index - 1) / 2);
                }
            }
            return 0;
        default:
            return Glyph::HandleMessage(sizer, message);
    }
}

// ---- Sorting -----------------------------------------------------------------------------------------------------

void ListBox::SetColumnSort(Glyph* listbox, int32_t state, int32_t slot) {
    ListBoxData* d = Data(listbox);
    // Asking for the state a column already has does nothing, not even a new sort. After cell
    // texts have changed, call Resort instead.
    if (!ValidSlot(d, slot) || d->columns[slot].sortState == state)
        return;
    for (int32_t s = 0; s < d->columnCount; ++s)
        d->columns[s].sortState = s == slot ? state : 0;
    // For state 0 SortRows finds no sorted column and the rows keep their present order; the order
    // before the sort is not restored.
    SortRows(listbox);
    RowsAndHeader(listbox, 0);
}

void ListBox::SetColumnSortById(Glyph* listbox, int32_t columnId, int32_t state) {
    const int32_t slot = ColumnSlotOf(listbox, columnId);
    // The range is checked here only: SetColumnSort stores whatever state it is given.
    if (slot >= 0 && state >= 0 && state <= 2)
        SetColumnSort(listbox, state, slot);
}

int32_t ListBox::GetColumnSort(Glyph* listbox, int32_t columnId) {
    ListBoxColumn* c = ColumnById(Data(listbox), columnId, nullptr);
    return c ? c->sortState : 0;
}

int32_t ListBox::GetColumnSortAt(Glyph* listbox, int32_t slot) {
    ListBoxData* d = Data(listbox);
    return ValidSlot(d, slot) ? d->columns[slot].sortState : 0;
}

// Does not sort by itself; call Resort to apply it. A null func brings back the comparison of cell
// texts.
void ListBox::SetCompareFunc(Glyph* listbox, ListBoxCompareFn func, void* data) {
    if (ListBoxData* d = Data(listbox)) {
        d->compareFunc = func;
        d->compareData = data;
        d->compareValue = 0;
    }
}

void ListBox::Resort(Glyph* listbox) {
    SortRows(listbox);
    RowsAndHeader(listbox, 0);
}

int32_t ListBox::CompareCellText(const char* a, const char* b, int32_t numeric, int32_t kind) {
    if (a == b)
        return 0;
    // A null text ranks after any other, and two nulls are equal through the pointer test above.
    if (!a)
        return 1;
    if (!b)
        return -1;
    if (numeric && kind == 2) {
        const float x = ParseFloatC(a), y = ParseFloatC(b);
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    if (numeric && kind == 1 && IsDigit(b[0])) {
        // Compared as numbers, 9 comes before 10; as text, "10" would come first.
        const int64_t x = ParseInteger(a), y = ParseInteger(b);
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    for (;; ++a, ++b) {
        // Bytes are compared unsigned and only A to Z are folded, so "Bob" equals "bob" and bytes
        // above 127 rank after all ASCII. The terminator is the lowest value, which puts "ab"
        // before "abc".
        const int32_t x = LowerAscii(static_cast<unsigned char>(*a)), y = LowerAscii(static_cast<unsigned char>(*b));
        if (x != y)
            return x < y ? -1 : 1;
        if (x == 0)
            return 0;
    }
}

// Builds the new order by inserting the rows one at a time into a sorted vector, then refills the
// row view from it. The child list is walked by its links while compareFunc runs, so the callback
// must not add, remove or move rows, nor change the columns. The number of comparisons can grow
// with the square of the row count.
void ListBox::SortRows(Glyph* listbox) {
    ListBoxData* d = Data(listbox);
    if (!d)
        return;
    if (d->updateLock > 0) {
        // The request is remembered instead of carried out; the flag stays set until SortRows runs
        // with the lock released.
        d->needsResort = 1;
        return;
    }
    d->needsResort = 0;
    if (!d->rowView || !d->rowView->children || !d->rowView->children->head || !d->columns)
        return;
    const ListBoxColumn* sort = nullptr;
    // A hidden column does not sort: if the sorted one is hidden, the rows stay as they are.
    for (int32_t s = 0; s < d->columnCount && !sort; ++s)
        if (d->columns[s].sortState > 0 && !d->columns[s].hidden)
            sort = &d->columns[s];
    if (!sort)
        return;

    struct Entry {
        Glyph* row;
        const char* text;
        bool out;  // filtered row or filtered key cell
    };
    std::vector<Entry> order;
    order.reserve(size_t(d->rowView->children->count));
    std::vector<Entry> tail;  // filtered rows, kept in order at the end
    for (const V3DLISTNODE* n = d->rowView->children->head; n; n = n->next) {
        Glyph* row = static_cast<Glyph*>(n->data);
        // Child 0 of a row is the icon, so the cell is at id + 1. It goes by id and not by slot,
        // which keeps the key right after columns have been moved.
        Glyph* key = Glyph::GetChild(row, sort->id + 1);
        Entry e{row, nullptr, Glyph::TestFlag(row, GF_FILTERED) || Glyph::TestFlag(key, GF_FILTERED)};
        if (e.out) {
            tail.push_back(e);
            continue;
        }
        if (!d->compareFunc) {
            e.text = KeyText(key);
            if (!e.text) {
                // Each row without a key goes in front of the earlier ones, so two such rows A and
                // B come out as B, A.
                order.insert(order.begin(), e);
                continue;
            }
        }
        const char* t = e.text;
        const char* first = t && t[0] == '-' ? t + 1 : t;
        // The row being inserted decides how its key is compared with the others: a leading digit,
        // or a minus and a digit, makes it a number, and a point anywhere in the text makes it
        // floating point. So "12 files" is an integer, "3.5 kg" a float, and "+7" plain text.
        const int32_t numeric = first && IsDigit(first[0]);
        int32_t kind = 0;
        if (numeric)
            kind = std::strchr(t, '.') ? 2 : 1;
        // The search stops at the first row that must come after the new one: a greater one when
        // ascending, a smaller one when descending. Equal rows do not stop it, so they keep their
        // order: 5, 2 and another 5 give 2, first 5, second 5.
        const int32_t stop = sort->sortState == 1 ? -1 : 1;
        size_t at = 0;
        for (; at < order.size(); ++at) {
            const Entry& o = order[at];
            // With a callback no texts are read and every text is null, so this skip must apply to
            // the text comparison alone.
            if (!d->compareFunc && !o.text)
                continue;  // the rows without a key stay in front
            const int32_t r = d->compareFunc ? d->compareFunc(listbox, row, o.row, d->compareData, d->compareValue)
                                             : CompareCellText(t, o.text, numeric, kind);
            if (r == stop)
                break;
        }
        order.insert(order.begin() + std::ptrdiff_t(at), e);
    }
    order.insert(order.end(), tail.begin(), tail.end());

    View::BeginUpdate(d->rowView);
    // The rows are taken out, not freed, and from here on order is what holds them. Every row was
    // put in order or tail exactly once, and a row missed above would be lost from the list. The
    // surrounding update pair brackets the whole exchange as one change of the view.
    Glyph::RemoveAllChildren(d->rowView);
    for (const Entry& e : order)
        Glyph::AppendChild(e.row, d->rowView);
    View::EndUpdate(d->rowView);
}
