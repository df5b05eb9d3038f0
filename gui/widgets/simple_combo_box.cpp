// Simple Combobox: its two classes' handlers, layout, outline and skin, opening and closing, and the type-ahead search.
#include "gui/widgets/simple_combo_box.h"

#include <algorithm>

#include "gui/desktop.h"
#include "gui/glyph_message.h"
#include "gui/widgets/button.h"
#include "gui/widgets/control.h"
#include "gui/widgets/frame.h"
#include "gui/widgets/gui_font.h"
#include "gui/widgets/list_box.h"
#include "gui/widgets/picture.h"
#include "gui/widgets/string.h"
#include "gui/widgets/view.h"
#include "gui/widgets/view_ctrl.h"
#include "gui/widgets/widget_classes.h"
#include "gui/widgets/widget_constants.h"
#include "render/matlib.h"
#include "render/v3d_2d.h"
#include "render/v3d_font.h"

namespace {

// Side of the square arrow button in pixels. Layout puts it flush with the client's right edge: a
// client 100 wide gets the button at x = 84.
constexpr int32_t kArrowSize = 16;
constexpr int32_t kListGap = 6;  // between the text's line and the list's top
constexpr int32_t kDefaultListRows = 8;  // rows a list opened without a size set shows before it scrolls

// Finds a part of a copied control by position: the part's index under the template's parent is
// looked up under the copy's parent. This relies on both parents holding their children in the
// same order. A null part, or one that is not a child of templateParent, gives null.
Glyph* PartOfCopy(const Glyph* templateParent, const Glyph* part, const Glyph* copyParent) {
    const int32_t index = part ? Glyph::IndexOfChild(templateParent, part) : -1;
    return index < 0 ? nullptr : Glyph::GetChild(copyParent, index);
}

// The Simple Combobox a list belongs to (its parent), null for a list of another owner.
Glyph* OwnerOfList(const Glyph* list) {
    Glyph* owner = Glyph::GetParent(list);
    const SimpleComboboxData* d = SimpleCombobox::Data(owner);
    return d && d->dropList == list ? owner : nullptr;
}

// Builds the three parts for a control made without a template. A part is recorded in d once its
// parent has accepted it; one that could not be attached has no owner yet and is freed here. Parts
// attached before a failure stay with the control, and 0 reports the failure.
int32_t CreateParts(Glyph* combo, SimpleComboboxData* d) {
    Glyph* client = Window::GetClient(combo);
    Glyph* text = String::CreateWithText("  ");
    if (!text)
        return 0;
    if (!View::AppendChild(text, client)) {
        Glyph::Free(text);
        return 0;
    }
    d->textGlyph = text;
    Glyph::Move(text, 0, 0);

    Glyph* list = Glyph::Create(SimpleComboboxListboxClassId, nullptr);
    if (!list)
        return 0;
    // The list hangs on the control itself, while the text and the button go into the client.
    // OwnerOfList and the lookups in Init depend on this difference.
    if (!Glyph::AppendChild(list, combo)) {
        Glyph::Free(list);
        return 0;
    }
    d->dropList = list;
    // The list is placed below the one-line control, so clipping to its parent would cut it off.
    // It stays hidden until Open shows it.
    Glyph::SetUnclipped(list);
    Glyph::Show(list, 0);
    Glyph::Enable(ViewCtrl::GetHScrollBar(list), 0);
    Glyph::Enable(ViewCtrl::GetVScrollBar(list), 1);

    Glyph* button = Glyph::Create(ButtonClassId, nullptr);
    if (!button)
        return 0;
    if (!View::AppendChild(button, client)) {
        Glyph::Free(button);
        return 0;
    }
    d->arrowButton = button;
    Glyph::Move(button, 0, 0);
    return 1;
}

void ClearSearch(SimpleComboboxData* d) {
    // Length and terminator change together: searchText is kept as a zero-terminated string of
    // searchLength characters.
    d->searchLength = 0;
    d->searchText[0] = 0;
}

int32_t FoldCase(uint8_t c) {
    return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c;
}

// Whether the row's first cell is a String of at least one character beginning with the n characters, ignoring
// the case of ASCII letters.
bool RowStartsWith(Glyph* list, int32_t row, const char* text, int32_t n) {
    Glyph* cell = ListBox::GetFirstCell(list, row);
    // The first cell may be a glyph of another class; such a row simply does not match.
    if (!String::Data(cell) || String::GetLength(cell) < 1)
        return false;
    const char* s = String::GetText(cell);
    for (int32_t i = 0; i < n; ++i) {
        // This comparison also stops at the end of a short row text: "Al" against a typed "ali"
        // fails at i = 2, where 0 meets 'i', so nothing past the terminator is read.
        if (FoldCase(uint8_t(s[i])) != FoldCase(uint8_t(text[i])))
            return false;
        if (s[i] == 0)
            return false;
    }
    return true;
}

// Selects the row (message 51 follows, which shows its text and tells the owner) and scrolls to it.
void Choose(Glyph* combo, Glyph* list, int32_t row) {
    // The match is recorded before the selection, because selecting runs the owner's handlers and
    // they may destroy the control. Afterwards the list alone is touched, and only if its watch
    // still holds.
    if (SimpleComboboxData* d = SimpleCombobox::Data(combo))
        d->lastMatch = row;
    GlyphWatch watch(list);
    ListBox::SetRowSelected(list, row, 1);
    if (watch)
        ListBox::ScrollToSelection(list);
}

// A list whose owner never set its size would open as an empty rectangle that no click can reach: it takes the
// control's width and the height of its first rows plus its borders (whole text lines, so the size rule keeps them
// all).
void GiveListADefaultSize(Glyph* combo, SimpleComboboxData* d) {
    // A list that already has both a width and a height keeps them, so this acts on the first
    // opening of an unsized list.
    Glyph* list = d->dropList;
    if (!list || (list->width > 0 && list->height > 0))
        return;
    int32_t rows = 0;
    for (int32_t i = 0, n = std::min(ListBox::GetRowCount(list), kDefaultListRows); i < n; ++i)
        rows += Glyph::GetHeight(ListBox::GetRow(list, i));
    // The borders are what the list keeps round the frame that holds its rows, measured at a first size.
    GlyphWatch watch(list);
    // A provisional size, needed so that the list lays out its frame and the difference between
    // the two heights can be read.
    SimpleCombobox::SetListSize(combo, combo->width, std::max(rows, 1) + 64);
    const Glyph* frame = watch ? ViewCtrl::GetFrame(list) : nullptr;
    if (!frame || !(d = SimpleCombobox::Data(combo)))
        return;
    int32_t height = rows + std::max(list->height - frame->height, 0);
    // Rounds up to whole text lines, since SetListSize rounds down and would otherwise cut into
    // the last row. With rowHeight 16, three rows of 16 and borders of 8, the height is 56, which
    // becomes (56 + 15) / 16 * 16 = 64.
    if (d->rowHeight > 0)
        height = (height + d->rowHeight - 1) / d->rowHeight * d->rowHeight;
    SimpleCombobox::SetListSize(combo, combo->width, std::max(height, 1));
}

void Open(Glyph* combo, SimpleComboboxData* d) {
    // The flag makes HandleMessage pass over further presses until the list loses the focus and
    // CloseFlag clears it. The typed text starts afresh with this opening, but lastMatch is kept,
    // so the cycling search goes on from the last picked row.
    d->comboFlags |= SCF_OPEN;
    ClearSearch(d);
    GlyphWatch watch(combo);
    GiveListADefaultSize(combo, d);
    // Showing, resizing and focusing can run other handlers, which may destroy the control. The
    // watch is therefore tested and the data pointer fetched again after such calls, here and in
    // the functions below.
    if (!watch || !(d = SimpleCombobox::Data(combo)))
        return;
    Glyph::Show(d->dropList, 1);
    if (!watch || !(d = SimpleCombobox::Data(combo)))
        return;
    // The focus moves on to the list because typing is handled in ListHandleMessage, and the list
    // losing the focus is what closes it.
    Desktop::SetFocus(Desktop::GetCurrent(), d->dropList);
    if (watch && (d = SimpleCombobox::Data(combo)))
        ListBox::ScrollToSelection(d->dropList);
}

void Layout(Glyph* combo) {
    SimpleComboboxData* d = SimpleCombobox::Data(combo);
    if (!d)
        return;
    GlyphWatch watch(combo);
    int32_t cw = 0, ch = 0;
    Frame::GetClientSize(combo, &cw, &ch);
    Glyph::Resize(d->textGlyph, cw + 4, ch + 4);
    if (!watch || !(d = SimpleCombobox::Data(combo)))
        return;
    // The same position as in SetListSize; both must agree, or the list would jump when one runs
    // after the other.
    Glyph::Move(d->dropList, 0, d->rowHeight + kListGap);
    if (!watch || !(d = SimpleCombobox::Data(combo)) || !d->arrowButton)
        return;
    Glyph* button = d->arrowButton;
    GlyphWatch watchButton(button);
    Glyph::Move(button, cw - kArrowSize, 0);
    if (watchButton)
        Glyph::Resize(button, kArrowSize, kArrowSize);
    if (watchButton)
        Glyph::Show(button, 1);
}

void ApplySkin(Glyph* combo, GlyphMessage* m) {
    // The data pointer is used untested: HandleMessage calls this after it has found the control's
    // data.
    SimpleComboboxData* d = SimpleCombobox::Data(combo);
    V3DMATLIB* skin = combo->skin;
    GlyphWatch watch(combo);
    Glyph::SetSkin(d->textGlyph, skin);
    if (!watch || !(d = SimpleCombobox::Data(combo)))
        return;
    if (Glyph* list = d->dropList) {
        Glyph::SetSkin(list, skin);
        if (!watch || !(d = SimpleCombobox::Data(combo)))
            return;
        Frame::SetSkin(d->dropList, skin, "comboboxlb");
    }
    if (!watch)
        return;
    // The base class handles the skin change before the named "combobox" frame is set, just as the
    // list gets its general skin before "comboboxlb".
    Control::HandleMessage(combo, m);
    if (!watch)
        return;
    Frame::SetSkin(combo, skin, "combobox");
    if (!watch || !(d = SimpleCombobox::Data(combo)))
        return;
    V3DBITMAP* arrow = V3D_MatLib_FindBitmap(skin, "scrolldownarrow");
    // One bitmap serves as all three pictures, so the arrow does not change its look between them.
    Button::SetPictures(d->arrowButton, arrow, arrow, arrow);
}

// Shows the picked row's text (a String cell's; other cells leave the text as it is) and tells the owner.
void Picked(Glyph* combo, SimpleComboboxData* d, int32_t row) {
    Glyph* cell = ListBox::GetFirstCell(d->dropList, row);
    if (String::Data(cell))
        String::SetText(d->textGlyph, String::GetText(cell));
    // The next cycling search starts at the row after this one, whether the row was clicked or
    // found by typing.
    d->lastMatch = row;
    GlyphMessage changed = MakeMessage(GM_SELECTION_CHANGED, 0, GlyphArg(combo), row);
    // Sent last, as a receiver may destroy the control; nothing of it is used afterwards.
    Glyph::SendMessage(combo, &changed);
}

}  // namespace

int32_t SimpleCombobox::GetClassId() {
    return SimpleComboboxClassId;
}
int32_t SimpleCombobox::OwnDataSize() {
    return int32_t(sizeof(SimpleComboboxData));
}
// Doubles as the class test: callers take null to mean that the glyph is not a Simple Combobox.
SimpleComboboxData* SimpleCombobox::Data(const Glyph* combo) {
    return static_cast<SimpleComboboxData*>(Glyph::GetClassData(combo, SimpleComboboxClassId));
}

// Without a Simple Combobox as source the parts are created. With one, the children have already
// been copied, and what remains is to point the data at the copy's own parts instead of the
// template's.
int32_t SimpleCombobox::Init(Glyph* combo, Glyph* source) {
    SimpleComboboxData* d = Data(combo);
    if (!d)
        return 0;
    // A copy does not inherit these: it starts closed and with the cycling search, whatever the
    // template was set to.
    d->comboFlags = 0;
    d->lastMatch = 0;
    ClearSearch(d);
    const SimpleComboboxData* t = Data(source);
    if (!t)
        return CreateParts(combo, d);
    Glyph* client = Window::GetClient(combo);
    const Glyph* templateClient = Window::GetClient(source);
    d->textGlyph = PartOfCopy(templateClient, t->textGlyph, client);
    d->dropList = PartOfCopy(source, t->dropList, combo);
    // The copy's arrow stands where the template's does.
    d->arrowButton = PartOfCopy(templateClient, t->arrowButton, client);
    return 1;
}

// Cases that break go on to Control as well; those that return 1 end the message here.
int32_t SimpleCombobox::HandleMessage(Glyph* combo, GlyphMessage* m) {
    SimpleComboboxData* d = Data(combo);
    if (!d || !m)
        return Control::HandleMessage(combo, m);
    switch (m->code) {
        case GM_RESIZE_REQUEST: {
            const int32_t font = String::GetCharFont(d->textGlyph, 0);
            const V3DFONT* face = Font::GetFace(font, 0);
            // The row height is taken from the text's font here, and Layout and SetListSize build
            // on it, so a resize request has to come before they can place the list below the
            // text.
            d->rowHeight = face ? face->lineHeight : 0;
            auto* height = reinterpret_cast<int32_t*>(m->args[1]);
            // The control is one text line high whatever height was asked for: a line of 14 with
            // borders of 3 and 3 gives 14 + 3 + 3 + 2 = 22. The result is written back through the
            // message's pointer before Control sees it.
            const int32_t wanted = d->rowHeight + Frame::GetTopHeight(combo) + Frame::GetBottomHeight(combo) + 2;
            if (height && *height != wanted)
                *height = wanted;
            break;
        }
        case GM_RESIZED: {
            GlyphWatch watch(combo);
            // The base class goes first, so that Layout measures the client at its new size.
            Control::HandleMessage(combo, m);
            if (watch)
                Layout(combo);
            return 1;
        }
        case GM_PAINT_AFTER: {
            const Glyph* client = Window::GetClient(combo);
            if (client)
                V3D_DrawRect(client->absX + client->scrollX, client->absY + client->scrollY, combo->width,
                             combo->height, 150, 150, 150, 255);
            break;
        }
        case GM_SKIN_CHANGED:
            ApplySkin(combo, m);
            return 1;
        case GM_FOCUS_GAINED:
            // Gaining the focus by any route opens the list; a mouse press merely sets the focus
            // and arrives here.
            Open(combo, d);
            return 1;
        case GM_FOCUS_LOST:
            // Open itself takes the focus away from the control by giving it to the list, so this
            // must not close anything.
            return 1;
        case GM_BUTTON_DOWN:
            if (!(combo->flags & GF_ENABLED) || (d->comboFlags & SCF_OPEN))
                break;
            Desktop::SetFocus(Desktop::GetCurrent(), combo);
            return 1;
        case GM_LIST_SELECTION:
            // A selection message from another list is left to Control.
            if (!d->dropList || ArgGlyph(m->args[0]) != d->dropList)
                break;
            Picked(combo, d, int32_t(m->args[1]));
            return 1;
        default:
            break;
    }
    return Control::HandleMessage(combo, m);
}

// Handler of the list's own class. It adds opening, closing and type-ahead to ListBox; combo is
// null when the list is not the drop list of its parent, and the keys then go straight to ListBox.
int32_t SimpleCombobox::ListHandleMessage(Glyph* list, GlyphMessage* m) {
    if (!list || !m || SimpleComboboxListboxClassId < 0 || !Glyph::IsOfClass(SimpleComboboxListboxClassId, list))
        return 0;
    Glyph* combo = OwnerOfList(list);
    switch (m->code) {
        case GM_PAINT_AFTER: {
            // The list stays opaque whatever alpha its skin gives the rows' background.
            Glyph* view = ViewCtrl::GetView(list);
            int32_t r = 0, g = 0, b = 0, a = 0;
            Picture::GetColor(view, &r, &g, &b, &a);
            Picture::SetColor(view, r, g, b, 255);
            break;
        }
        case GM_FOCUS_LOST: {
            GlyphWatch watch(list);
            Glyph::Show(list, 0);
            if (!watch)
                return 1;
            // Clearing the flag lets the next press open the list again. The message then still
            // reaches ListBox.
            CloseFlag(combo);
            break;
        }
        case GM_KEY_DOWN:
            // A result of 0 means the key was not used, and ListBox then gets it.
            if (combo && KeyDown(combo, int32_t(m->args[0])))
                return 1;
            break;
        case GM_KEY_UP:
            if (combo && KeyUp(combo, int32_t(m->args[0])))
                return 1;
            break;
        case GM_CHARACTER:
            if (combo && TypeChar(combo, int32_t(m->args[1] & 0xFF)))
                return 1;
            break;
        case GM_BUTTON_DOWN: {
            // A press on a row picks it and closes the list, as the focus leaving it would; a press on the scroll
            // bar keeps it open.
            const bool onRow = ListBox::RowAtPoint(list, int32_t(m->args[0]), int32_t(m->args[1])) != nullptr;
            GlyphWatch watch(list);
            const int32_t result = ListBox::HandleMessage(list, m);
            Glyph* desktop = Desktop::GetCurrent();
            // The focus is dropped only if the list still has it: a handler run by the selection
            // may have moved it elsewhere. Dropping it brings the focus-lost case above, which
            // hides the list.
            if (onRow && watch && combo && Desktop::GetFocus(desktop) == list)
                Desktop::SetFocus(desktop, nullptr);
            return result;
        }
        default:
            break;
    }
    return ListBox::HandleMessage(list, m);
}

Glyph* SimpleCombobox::GetTextGlyph(const Glyph* combo) {
    const SimpleComboboxData* d = Data(combo);
    return d ? d->textGlyph : nullptr;
}
Glyph* SimpleCombobox::GetListBox(const Glyph* combo) {
    const SimpleComboboxData* d = Data(combo);
    return d ? d->dropList : nullptr;
}

void SimpleCombobox::SetListSize(Glyph* combo, int32_t width, int32_t height) {
    SimpleComboboxData* d = Data(combo);
    if (!d || !d->dropList)
        return;
    Glyph* list = d->dropList;
    const int32_t row = d->rowHeight;
    GlyphWatch watch(list);
    Glyph::Move(list, 0, row + kListGap);
    // Before the first resize request the row height is unknown: the height is then taken as it is.
    if (watch)
        Glyph::Resize(list, width, row > 0 ? height - height % row : height);
}

Glyph* SimpleCombobox::AddRow(Glyph* combo, std::initializer_list<Glyph*> cells) {
    return ListBox::AddRow(GetListBox(combo), cells);
}
Glyph* SimpleCombobox::AddTextRow(Glyph* combo, const char* text) {
    return ListBox::AddTextRow(GetListBox(combo), text);
}
void SimpleCombobox::SetRowSelected(Glyph* combo, int32_t index, int32_t select) {
    // Selecting a row here has the same effects as a click: the list's selection message leads to
    // Picked, which changes the shown text and tells the owner.
    ListBox::SetRowSelected(GetListBox(combo), index, select);
}
int32_t SimpleCombobox::IsRowSelected(Glyph* combo, int32_t index) {
    return ListBox::IsRowSelected(GetListBox(combo), index);
}
void SimpleCombobox::ScrollToSelection(Glyph* combo) {
    ListBox::ScrollToSelection(GetListBox(combo));
}
void SimpleCombobox::SetPrefixSearch(Glyph* combo, int32_t on) {
    // When on, typed characters add up and are matched from the top; when off, a new character
    // replaces the last one and the search cycles.
    if (SimpleComboboxData* d = Data(combo))
        d->comboFlags = on ? d->comboFlags | SCF_PREFIX_SEARCH : d->comboFlags & ~uint32_t(SCF_PREFIX_SEARCH);
}
void SimpleCombobox::CloseFlag(Glyph* combo) {
    // Changes the flag alone; hiding the list is left to the caller. A null combo, from a list
    // without its control, is passed over.
    if (SimpleComboboxData* d = Data(combo))
        d->comboFlags &= ~uint32_t(SCF_OPEN);
}

void SimpleCombobox::Search(Glyph* combo) {
    SimpleComboboxData* d = Data(combo);
    if (!d || !d->dropList)
        return;
    Glyph* list = d->dropList;
    const int32_t rows = ListBox::GetRowCount(list);
    // Nothing typed, as after Escape or after Backspace has removed the last character: the choice
    // goes back to the first row.
    if (d->searchLength == 0) {
        if (rows > 0)
            Choose(combo, list, 0);
        return;
    }
    // Prefix search compares the whole text from the top; the cycling search compares the first letter from the
    // row after the last match and then wraps round to the top.
    const bool prefix = (d->comboFlags & SCF_PREFIX_SEARCH) != 0;
    const int32_t n = prefix ? d->searchLength : 1;
    // With 10 rows and lastMatch 4, the cycling search tries rows 5 to 9 and then 0 to 4. The last
    // match comes up last, so a sole matching row is chosen again.
    const int32_t start = prefix ? 0 : d->lastMatch + 1;
    const char* text = d->searchText;
    for (int32_t row = start; row < rows; ++row) {
        if (RowStartsWith(list, row, text, n)) {
            Choose(combo, list, row);
            return;
        }
    }
    // Without a match the selection stays as it was, and so does the typed text, until Backspace
    // or Escape changes it.
    if (prefix)
        return;
    // If the wrapped search finds nothing either, the next one starts from row 1 and reaches row 0
    // by wrapping; a match overwrites this in Choose.
    d->lastMatch = 0;
    // The second bound matters when lastMatch lies beyond the end of a list that has since become
    // shorter.
    for (int32_t row = 0; row < start && row < rows; ++row) {
        if (RowStartsWith(list, row, text, n)) {
            Choose(combo, list, row);
            return;
        }
    }
}

int32_t SimpleCombobox::KeyDown(Glyph* combo, int32_t key) {
    SimpleComboboxData* d = Data(combo);
    if (!d)
        return 0;
    switch (key) {
        case kKeyControl:
            // While this is set TypeChar refuses characters, so those typed with Control go to
            // ListBox and do not enter the search.
            d->comboFlags |= SCF_CTRL;
            return 1;
        case kKeyBackspace:
        case kKeyEscape:
            return 1;  // acted on as characters
        default:
            return 0;
    }
}

int32_t SimpleCombobox::KeyUp(Glyph* combo, int32_t key) {
    SimpleComboboxData* d = Data(combo);
    if (!d)
        return 0;
    switch (key) {
        case kKeyControl:
            d->comboFlags &= ~uint32_t(SCF_CTRL);
            return 1;
        case kKeyBackspace:
        case kKeyEscape:
            // The character of the same press has already acted; acting here too would act twice per press.
            return 1;
        default:
            return 0;
    }
}

int32_t SimpleCombobox::TypeChar(Glyph* combo, int32_t character) {
    SimpleComboboxData* d = Data(combo);
    if (!d || (d->comboFlags & SCF_CTRL))
        return 0;
    const int32_t c = character & 0xFF;
    if (c == kKeyBackspace) {
        // With nothing left to remove the search still runs and selects the first row. In cycling
        // mode one character is held at most, so a single Backspace gets there.
        if (d->searchLength > 0)
            d->searchText[--d->searchLength] = 0;
    } else if (c == kKeyEscape) {
        ClearSearch(d);
    } else if (c >= ' ' && c != 0x7F) {
        // The cycling search keeps just the newest letter: typing "b" twice steps from one row
        // starting with b to the next instead of looking for "bb".
        if (!(d->comboFlags & SCF_PREFIX_SEARCH))
            ClearSearch(d);
        // One place is reserved for the terminator. Once the buffer is full, further characters
        // are dropped and the same search is repeated.
        if (d->searchLength < kSimpleComboSearchSize - 1) {
            d->searchText[d->searchLength++] = char(c);
            d->searchText[d->searchLength] = 0;
        }
    } else {
        // Other control characters, such as Tab and Enter, are left to ListBox.
        return 0;
    }
    // Comes last because a match runs the owner's handlers, after which d may no longer be valid.
    Search(combo);
    return 1;
}
