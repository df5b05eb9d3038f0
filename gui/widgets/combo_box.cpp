// Combobox: its three classes' handlers, the parts' layout and skin, opening the list on screen and picking a row.
#include "gui/widgets/combo_box.h"

#include <algorithm>

#include "gui/desktop.h"
#include "gui/glyph_message.h"
#include "gui/widgets/button.h"
#include "gui/widgets/control.h"
#include "gui/widgets/edit.h"
#include "gui/widgets/edit_controls.h"
#include "gui/widgets/frame.h"
#include "gui/widgets/list_box.h"
#include "gui/widgets/picture.h"
#include "gui/widgets/string.h"
#include "gui/widgets/view.h"
#include "gui/widgets/view_ctrl.h"
#include "gui/widgets/widget_classes.h"
#include "render/matlib.h"
#include "render/v3d_2d.h"
#include "render/v3d_font.h"

namespace {

// Runs a drop-down selector as a loop of messages between a combobox, its field and its list. A
// press on the field is forwarded to the arrow button, and the button's click moves the keyboard
// focus to the list or takes it away. The list's own focus messages then place and show it or hide
// it. A picked row comes back to the combobox, which copies the text, reports the change and may
// drop the focus. Many steps send messages that can free glyphs, so a GlyphWatch is tested and the
// data fetched again before they are used further.
constexpr int32_t kArrowSize = 16;

// Returns null for a null glyph, a negative class id or another class, so CreateParts can test a
// failed creation and missing data at once.
ComboboxSLeditData* FieldData(const Glyph* field) {
    if (!field || ComboboxSLeditClassId < 0 || !Glyph::IsOfClass(ComboboxSLeditClassId, field))
        return nullptr;
    return static_cast<ComboboxSLeditData*>(Glyph::GetClassData(field, ComboboxSLeditClassId));
}

// The part of `copy` standing where `part` stands under the template's `templateParent`.
Glyph* PartOfCopy(const Glyph* templateParent, const Glyph* part, const Glyph* copyParent) {
    // The template's pointers name its own children, so a part is found again by position: child 1
    // of the template's parent becomes child 1 of the copy's parent. This needs both child lists
    // in the same order. A null part gives index -1 and so null.
    const int32_t index = part ? Glyph::IndexOfChild(templateParent, part) : -1;
    return index < 0 ? nullptr : Glyph::GetChild(copyParent, index);
}

// Builds button, field and list in turn. A pointer is stored only after its glyph has joined the
// tree, and a glyph that cannot be attached is freed here. Parts attached before a failure stay in
// the tree.
int32_t CreateParts(Glyph* combobox, ComboboxData* d) {
    Glyph* client = Window::GetClient(combobox);
    Glyph* button = Glyph::Create(ButtonClassId, nullptr);
    if (!button)
        return 0;
    Glyph::Resize(button, kArrowSize, kArrowSize);
    if (!View::AppendChild(button, client)) {
        Glyph::Free(button);
        return 0;
    }
    d->arrowButton = button;
    Glyph::Move(button, 0, 0);

    Glyph* field = Glyph::Create(ComboboxSLeditClassId, nullptr);
    ComboboxSLeditData* f = FieldData(field);
    if (!f) {
        Glyph::Free(field);
        return 0;
    }
    // EditHandleMessage reaches the arrow button through this owner, so it is set before the field
    // joins the tree.
    f->owner = combobox;
    Glyph::Enable(MLEdit::GetEdit(field), 0);
    if (!View::AppendChild(field, client)) {
        Glyph::Free(field);
        return 0;
    }
    d->editField = field;
    Glyph::Move(field, 0, 0);

    Glyph* list = Glyph::Create(ComboboxListboxClassId, nullptr);
    if (!list)
        return 0;
    // COMBO_TEXT_COLUMN starts clear, so picks read the first cell until SetTextColumn is given
    // another column.
    d->comboOptions = COMBO_LIST_WIDTH_FOLLOWS;
    d->textColumn = 0;
    // The parent is the combobox and not its client: PlaceOnScreen takes the list's parent as the
    // combobox, and Init searches for the list there when copying.
    if (!Glyph::AppendChild(list, combobox)) {
        Glyph::Free(list);
        return 0;
    }
    d->dropList = list;
    // The list lies outside the combobox's rectangle, so clipping it to its parent would hide it.
    Glyph::SetUnclipped(list);
    Glyph::Show(list, 0);
    Glyph::Enable(ViewCtrl::GetHScrollBar(list), 0);
    Glyph::Enable(ViewCtrl::GetVScrollBar(list), 1);
    return 1;
}

void Layout(Glyph* combobox) {
    ComboboxData* d = Combobox::Data(combobox);
    if (!d)
        return;
    GlyphWatch watch(combobox);
    int32_t cw = 0, ch = 0;
    Frame::GetClientSize(combobox, &cw, &ch);
    const int32_t bw = Glyph::GetWidth(d->arrowButton);
    // The field takes what the button leaves: with a client 120 wide and a button of 16, the field
    // is 104 wide and the button goes to x 104.
    Glyph::Resize(d->editField, cw - bw, ch);
    // The watch must be tested first, because Data would otherwise read a freed glyph.
    if (!watch || !(d = Combobox::Data(combobox)))
        return;
    Glyph::Move(d->arrowButton, cw - bw, 0);
    if (!watch || !(d = Combobox::Data(combobox)))
        return;
    // The height is read back from the field after its resize, so the button matches the height
    // the field really has.
    Glyph::Resize(d->arrowButton, Glyph::GetWidth(d->arrowButton), Glyph::GetHeight(d->editField));
    if (!watch || !(d = Combobox::Data(combobox)) || !d->dropList)
        return;
    if (d->comboOptions & COMBO_LIST_WIDTH_FOLLOWS) {
        Glyph::Resize(d->dropList, combobox->width, d->dropList->height);
        if (!watch || !(d = Combobox::Data(combobox)) || !d->dropList)
            return;
    }
    // This place depends on heights alone: on a screen 600 high, a list of 200 under a combobox of
    // 24 goes to y 24. PlaceOnScreen works it out again from the screen position when the list
    // gains focus.
    const int32_t lh = d->dropList->height, H = combobox->height;
    Glyph::Move(d->dropList, 0, V3D_ScreenHeight() >= lh + H ? H : -lh);
}

// Skins the parts first and the combobox's own frame last. Each part is tested for null, since
// CreateParts can stop half way.
void ApplySkin(Glyph* combobox, GlyphMessage* m) {
    ComboboxData* d = Combobox::Data(combobox);
    V3DMATLIB* skin = combobox->skin;
    GlyphWatch watch(combobox);
    if (d && d->arrowButton) {
        Glyph::SetSkin(d->arrowButton, skin);
        if (!watch || !(d = Combobox::Data(combobox)))
            return;
        Glyph* label = Button::GetLabel(d->arrowButton);
        Picture::SetAutoSize(label, 1);
        Picture::SetPicture(label, V3D_MatLib_FindBitmap(skin, "comboboxarrow"));
    }
    if (d && d->editField) {
        Glyph::SetSkin(d->editField, skin);
        if (!watch || !(d = Combobox::Data(combobox)))
            return;
        Frame::SetSkin(d->editField, nullptr, nullptr);
        if (!watch || !(d = Combobox::Data(combobox)))
            return;
    }
    if (d && d->dropList) {
        Glyph::SetSkin(d->dropList, skin);
        if (!watch || !(d = Combobox::Data(combobox)))
            return;
        Frame::SetSkin(d->dropList, skin, "comboboxlb");
        if (!watch || !(d = Combobox::Data(combobox)))
            return;
        Picture::SetPicture(Window::GetClient(d->dropList), V3D_MatLib_FindBitmap(skin, "comboboxlbbg"));
    }
    // Control's handler gives the frame the "ctrl" skin, so the "combobox" skin has to follow it
    // or it would be overwritten.
    Control::HandleMessage(combobox, m);
    if (watch)
        Frame::SetSkin(combobox, skin, "combobox");
}

// The field takes the text of a String cell (or of an Edit cell's first line); any other cell empties it.
void ShowCellText(Glyph* field, Glyph* cell) {
    Glyph* edit = MLEdit::GetEdit(field);
    Glyph* source = String::Data(cell) ? cell : (Edit::Data(cell) ? Edit::GetLine(cell, 0) : nullptr);
    if (String::Data(source)) {
        // A copy is handed over because the edit takes the String it is given; passing the cell
        // itself would take the text from the list. Without an edit to take it, the copy is freed
        // here.
        Glyph* copy = String::CloneHead(source, String::GetLength(source));
        if (Edit::Data(edit))
            Edit::SetTextFromString(edit, copy);  // takes the copy
        else
            Glyph::Free(copy);
    } else {
        MLEdit::SetText(field, "");
    }
}

void Pick(Glyph* combobox, ComboboxData* d, int32_t index) {
    Glyph* list = d->dropList;
    const int32_t columns = ListBox::GetColumnCount(list);
    Glyph* cell = nullptr;
    // The column is clamped to the last one: column 5 in a list of three columns reads column 2. A
    // list with a single column uses the first cell whatever the option says.
    if ((d->comboOptions & COMBO_TEXT_COLUMN) && columns >= 2)
        cell = ListBox::GetCell(list, std::min(d->textColumn, columns - 1), index);
    else
        cell = ListBox::GetFirstCell(list, index);
    // A row that cannot be selected returns before the field is touched, so the old text stays and
    // no change is reported.
    if (!ListBoxRow::IsSelectable(ListBox::GetRow(list, index))) {
        ListBox::ClearSelection(list);
        return;
    }
    GlyphWatch watch(combobox);
    ShowCellText(d->editField, cell);
    if (!watch || !(d = Combobox::Data(combobox)))
        return;
    // Puts the caret back at the start of the new text.
    Edit::SetCaret(MLEdit::GetEdit(d->editField), 0, 0);
    if (!watch)
        return;
    GlyphMessage changed = MakeMessage(GM_SELECTION_CHANGED, 0, GlyphArg(combobox), index);
    // A nonzero answer clears the focus, and the list then hides itself on GM_FOCUS_LOST. The
    // handler may have freed the combobox, so nothing here uses it or its data after the send.
    if (Glyph::SendMessage(combobox, &changed))
        Desktop::SetFocus(Desktop::GetCurrent(), nullptr);
}

// Below the field, or above it when the list would leave the screen at the bottom (never higher than the field's
// top is from the screen's top); right edges aligned when it would leave the screen at the right.
void PlaceOnScreen(Glyph* list) {
    Glyph* combobox = Glyph::GetParent(list);
    const int32_t pw = Glyph::GetWidth(combobox), ph = Glyph::GetHeight(combobox);
    const int32_t sx = combobox ? combobox->absX + combobox->scrollX : 0;
    // The combobox's bottom edge on the screen; the position passed to Move below is relative to
    // the combobox instead.
    const int32_t sy = combobox ? combobox->absY + combobox->scrollY + ph : 0;
    const int32_t lw = list->width, lh = list->height;
    int32_t y = ph;
    if (lh + sy + ph > V3D_ScreenHeight())
        y = -std::min(sy - ph, lh);
    int32_t x = 0;
    if (lw + sx > V3D_ScreenWidth())
        x = pw - lw;
    GlyphWatch watch(list);
    // Moved while still hidden when opening, so it does not appear at its old place first.
    Glyph::Move(list, x, y);
    if (watch)
        Glyph::Show(list, 1);
}

}  // namespace

int32_t Combobox::GetClassId() {
    return ComboboxClassId;
}
int32_t Combobox::OwnDataSize() {
    return int32_t(sizeof(ComboboxData));
}
int32_t Combobox::EditOwnDataSize() {
    return int32_t(sizeof(ComboboxSLeditData));
}
ComboboxData* Combobox::Data(const Glyph* combobox) {
    return static_cast<ComboboxData*>(Glyph::GetClassData(combobox, ComboboxClassId));
}

int32_t Combobox::Init(Glyph* combobox, Glyph* source) {
    ComboboxData* d = Data(combobox);
    if (!d)
        return 0;
    const ComboboxData* t = Data(source);
    // Without a template the parts are built new; a copy already has its children and only needs
    // its pointers found again.
    if (!t)
        return CreateParts(combobox, d);
    d->comboOptions = t->comboOptions;
    d->textColumn = t->textColumn;
    Glyph* client = Window::GetClient(combobox);
    const Glyph* templateClient = Window::GetClient(source);
    // Button and field are looked up under the client, the list under the combobox, matching
    // CreateParts. A part that is not found stays null and Init still returns 1.
    d->arrowButton = PartOfCopy(templateClient, t->arrowButton, client);
    d->editField = PartOfCopy(templateClient, t->editField, client);
    d->dropList = PartOfCopy(source, t->dropList, combobox);
    // The copied field starts without an owner: it belongs to this copy.
    if (ComboboxSLeditData* f = FieldData(d->editField))
        f->owner = combobox;
    return 1;
}

int32_t Combobox::HandleMessage(Glyph* combobox, GlyphMessage* m) {
    ComboboxData* d = Data(combobox);
    if (!d || !m)
        return Control::HandleMessage(combobox, m);
    switch (m->code) {
        case GM_RESIZE_REQUEST: {
            // The proposed height is changed in place before the base class sees it, which fixes
            // the combobox to one text line: a line of 14 with frame edges of 3 and 3 gives 22.
            auto* height = reinterpret_cast<int32_t*>(m->args[1]);
            const V3DFONT* face = Edit::GetFontFace(MLEdit::GetEdit(d->editField));
            const int32_t wanted =
                (face ? face->lineHeight : 0) + Frame::GetTopHeight(combobox) + Frame::GetBottomHeight(combobox) + 2;
            if (height && *height != wanted)
                *height = wanted;
            break;
        }
        case GM_RESIZED: {
            GlyphWatch watch(combobox);
            // The base class goes first because Layout reads the resulting client size.
            Control::HandleMessage(combobox, m);
            if (watch)
                Layout(combobox);
            return 1;
        }
        case GM_SKIN_CHANGED:
            ApplySkin(combobox, m);
            return 1;
        case GM_FOCUS_GAINED:
            Glyph::Show(d->dropList, 1);
            return 1;
        case GM_FOCUS_LOST:
            Glyph::Show(d->dropList, 0);
            return 1;
        case GM_CLICKED: {
            if (!d->arrowButton || ArgGlyph(m->args[0]) != d->arrowButton)
                break;
            Glyph* desktop = Desktop::GetCurrent();
            // The list holding the focus counts as open, so this click closes it by clearing the
            // focus.
            if (d->dropList && Desktop::GetFocus(desktop) == d->dropList) {
                Desktop::SetFocus(desktop, nullptr);
                return 1;
            }
            GlyphWatch watch(combobox);
            Desktop::SetFocus(desktop, d->dropList);
            // Scrolling comes after the focus change, when the list has been placed and shown.
            if (watch && (d = Data(combobox)))
                ListBox::ScrollToSelection(d->dropList);
            return 1;
        }
        case GM_LIST_SELECTION:
            if (!d->dropList || ArgGlyph(m->args[0]) != d->dropList)
                break;
            Pick(combobox, d, int32_t(m->args[1]));
            return 1;
        default:
            break;
    }
    return Control::HandleMessage(combobox, m);
}

int32_t Combobox::ListHandleMessage(Glyph* list, GlyphMessage* m) {
    if (!list || !m || ComboboxListboxClassId < 0 || !Glyph::IsOfClass(ComboboxListboxClassId, list))
        return 0;
    switch (m->code) {
        // Both focus messages end here and do not reach ListBox.
        case GM_FOCUS_GAINED:
            PlaceOnScreen(list);
            return 1;
        case GM_FOCUS_LOST:
            Glyph::Show(list, 0);
            return 1;
        default:
            return ListBox::HandleMessage(list, m);
    }
}

int32_t Combobox::EditHandleMessage(Glyph* field, GlyphMessage* m) {
    const ComboboxSLeditData* f = FieldData(field);
    if (!f || !m)
        return SLEdit::HandleMessage(field, m);
    // This reads the field's own flag; the inner Edit that CreateParts disables does not stop the
    // forwarding.
    const bool disabled = (field->flags & GF_DISABLED) != 0;
    switch (m->code) {
        case GM_BUTTON_DOWN:
        case GM_DOUBLE_CLICK:
        case GM_BUTTON_UP:
            if (!disabled) {
                if (Glyph* button = GetButton(f->owner)) {
                    GlyphWatch watch(field);
                    Glyph::SendMessage(button, m);
                    // The button's handlers may have freed the field, so SLEdit must not receive
                    // it then.
                    if (!watch)
                        return 1;
                }
            }
            break;
        default:
            break;
    }
    return SLEdit::HandleMessage(field, m);
}

// Writes straight to the inner Edit: the list's selection is unchanged and no GM_SELECTION_CHANGED
// is sent from here.
void Combobox::SetText(Glyph* combobox, const char* text) {
    if (text)
        Edit::SetText(MLEdit::GetEdit(GetEditField(combobox)), text);
}
Glyph* Combobox::GetEditField(const Glyph* combobox) {
    const ComboboxData* d = Data(combobox);
    return d ? d->editField : nullptr;
}
Glyph* Combobox::GetButton(const Glyph* combobox) {
    const ComboboxData* d = Data(combobox);
    return d ? d->arrowButton : nullptr;
}
Glyph* Combobox::GetListBox(const Glyph* combobox) {
    const ComboboxData* d = Data(combobox);
    return d ? d->dropList : nullptr;
}
// Takes effect at the next pick; the text already shown is not read again.
void Combobox::SetTextColumn(Glyph* combobox, int32_t column) {
    ComboboxData* d = Data(combobox);
    if (!d || column < 0)
        return;
    d->textColumn = column;
    d->comboOptions =
        column != 0 ? d->comboOptions | COMBO_TEXT_COLUMN : d->comboOptions & ~uint32_t(COMBO_TEXT_COLUMN);
}
int32_t Combobox::GetTextColumn(const Glyph* combobox) {
    const ComboboxData* d = Data(combobox);
    return d ? d->textColumn : -1;
}
// Changes only the option. The list's width follows at the next Layout, and switching off leaves
// the present width.
void Combobox::SetListWidthFollows(Glyph* combobox, int32_t on) {
    if (ComboboxData* d = Data(combobox))
        d->comboOptions =
            on ? d->comboOptions | COMBO_LIST_WIDTH_FOLLOWS : d->comboOptions & ~uint32_t(COMBO_LIST_WIDTH_FOLLOWS);
}
int32_t Combobox::IsListWidthFollows(const Glyph* combobox) {
    const ComboboxData* d = Data(combobox);
    return d && (d->comboOptions & COMBO_LIST_WIDTH_FOLLOWS) ? 1 : 0;
}
