// The Pack Tab Settings dialog: its rows of names and category boxes, the buttons, checking and applying.
#include "ui/items/pack_tab_dialog.h"

#include <cstdio>
#include <cstring>

#include "gui/glyph.h"
#include "gui/glyph_class.h"
#include "gui/glyph_message.h"
#include "gui/widgets/check_box.h"
#include "gui/widgets/edit.h"
#include "gui/widgets/edit_controls.h"
#include "gui/widgets/list_box.h"
#include "gui/widgets/message_box.h"
#include "gui/widgets/string.h"
#include "gui/widgets/widget_classes.h"
#include "gui/windows/confirm_dialog.h"
#include "gui/windows/control_helpers.h"
#include "gui/windows/window_services.h"
#include "ui/items/item_slot_list.h"
#include "ui/items/pack_wnd.h"
#include "ui/ui_manager.h"
#include "ui/ui_shell.h"

namespace {

constexpr uint32_t kFrameFlags = 0xA0;
constexpr int32_t kDisabledColourEntry = 38;
constexpr char kAutoFillQuestion[] = "This will create a tab for each filter with the same name.\nAre you sure?";
constexpr char kBadName[] = "The name of a tab is not valid.";

// The dialog that callbacks may reach. They compare their stored pointer with it before using that
// pointer, so a click or answer for a destroyed dialog is ignored.
PackTabSettingsWnd* g_dialog = nullptr;

// The pixel width of a text in the default font.
int32_t TextWidth(const char* text) {
    // Measured with a temporary control that has no parent, so it must be freed here.
    Glyph* s = CreateControl(nullptr, StringClassId, 400, 20, 0, 0, -1, text, nullptr, nullptr);
    if (!s)
        return 0;
    const int32_t w = String::GetTextWidth(s);
    Glyph::Free(s);
    return w;
}

// Falls back to 14 when no control can be made or the measured height is not positive, so heights
// derived from it stay usable.
int32_t FontHeight() {
    Glyph* s = CreateControl(nullptr, StringClassId, 400, 20, 0, 0, -1, "Ag", nullptr, nullptr);
    if (!s)
        return 14;
    const int32_t h = String::GetTextHeight(s);
    Glyph::Free(s);
    return h > 0 ? h : 14;
}

void OkBox(const char* text) {
    ConfirmDialog(MB_OK, nullptr, "", text, nullptr, 0);
}

void AutoFillAnswer(void* object, Glyph*, uint32_t result, intptr_t) {
    // The object is compared before it is dereferenced, because the question can outlive the
    // dialog that asked it.
    if (object && object == g_dialog)
        static_cast<PackTabSettingsWnd*>(object)->OnAutoFillAnswer(result);
}

}  // namespace

PackTabSettingsWnd::PackTabSettingsWnd(PackWnd* owner) : pack(owner) {
    g_dialog = this;
}

PackTabSettingsWnd::~PackTabSettingsWnd() {
    // Clears the pointer only if it is still this dialog's, so destroying an older one does not
    // cut off a newer one.
    if (g_dialog == this)
        g_dialog = nullptr;
}

// Builds the frame and its controls and leaves the dialog hidden, without rows; Fill supplies
// those. Only a failed frame makes it return false, so the list may be null afterwards and the row
// methods test for it.
bool PackTabSettingsWnd::Create(Glyph* parent) {
    int32_t sw = 0, sh = 0;
    UiShellCall::ScreenSize(&sw, &sh);
    // Placed around the middle of the screen: at 1024 by 768 the corner is at 190, 254.
    if (!BuildFrameSimple(this, parent, 0, kFrameFlags, sw / 2 - 322, sh / 2 - 130, kWidth, kHeight,
                          "Pack Tab Settings"))
        return false;
    // This width serves the first list column and also the three buttons below the list, which
    // keeps the create button as wide as the name column.
    const int32_t nameWidth = TextWidth(" Tab Name ") + 50;
    const int32_t columnWidth = TextWidth("Tradeskill ");
    const int32_t buttonHeight = FontHeight() + 8;
    list = CreateControl(client, ListBoxClassId, 641, 165, 2, 2, kList, nullptr, nullptr, nullptr);
    if (list) {
        ApplyListSkin(list);
        // One column for the name and one per category, so category c sits in column c + 1.
        ListBox::SetColumnCount(list, 1 + kPackCategoryCount);
        ListBox::SetColumnTitle(list, 0, "Tab Name");
        ListBox::SetColumnWidth(list, 0, nameWidth);
        ListBox::LockColumnWidth(list, 0);
        for (int32_t c = 0; c < kPackCategoryCount; ++c) {
            ListBox::SetColumnTitle(list, c + 1, kPackCategoryNames[c]);
            ListBox::SetColumnWidth(list, c + 1, columnWidth);
            ListBox::SetColumnAlignment(list, c + 1, 3);
            ListBox::LockColumnWidth(list, c + 1);
        }
    }
    createButton = CreateControl(client, ButtonClassId, nameWidth, buttonHeight, 2, 165, kCreate, " Create New Tab ",
                                 nullptr, nullptr);
    // The button is 50 wider than the text, so its right edge falls at 593 + 50 = 643 whatever the
    // font. That is also the right edge of the list, 2 + 641.
    deleteButton = CreateControl(client, ButtonClassId, nameWidth, buttonHeight, 593 - TextWidth(" Tab Name "), 165,
                                 kDelete, " Delete Tab ", nullptr, nullptr);
    // Centred on 322: with a width of 120 it runs from 262 to 382.
    autoFillButton = CreateControl(client, ButtonClassId, nameWidth, buttonHeight, 322 - nameWidth / 2, 165, kAutoFill,
                                   " Auto-Fill Tabs ", nullptr, nullptr);
    CreateControl(client, StringClassId, 200, FontHeight(), 10, 195, -1, "Options: ", nullptr, nullptr);
    filterToTopBox =
        CreateControl(client, CheckBoxClassId, 200, 16, 20, 215, kFilterToTop, "Filter to Top", nullptr, nullptr);
    applyButton = CreateControl(client, ButtonClassId, 80, 22, 222, 228, kApply, " Apply ", nullptr, nullptr);
    cancelButton = CreateControl(client, ButtonClassId, 80, 22, 342, 228, kCancel, " Cancel ", nullptr, nullptr);
    Show(false, false);
    return true;
}

// ---- Rows ---------------------------------------------------------------------------------------------------------

void PackTabSettingsWnd::AddRow(const char* name, uint32_t filters) {
    if (!list)
        return;
    Row r;
    const int32_t nameWidth = ListBox::GetColumnWidth(list, 0);
    r.name = CreateControl(nullptr, SLEditClassId, nameWidth, FontHeight() + 2, 0, 0, -1, nullptr, nullptr, nullptr);
    if (!r.name)
        return;
    // One less than the buffer size, leaving room for the terminating zero when the name is read
    // back.
    Edit::SetMaxLineLength(MLEdit::GetEdit(r.name), PackTab::kNameSize - 1);
    MLEdit::SetText(r.name, name ? name : "");
    // Clicks arrive at the inner edit field, not at the control around it, so the handler goes
    // there. The user value leads the handler back to this dialog.
    if (Glyph* field = MLEdit::GetEdit(r.name)) {
        Glyph::SetUserC(field, this);
        Glyph::SetHandlerOverride(field, NameHandler);
    }
    Glyph* cells[1 + kPackCategoryCount] = {r.name};
    for (int32_t c = 0; c < kPackCategoryCount; ++c) {
        r.boxes[c] = CreateControl(nullptr, CheckBoxClassId, 20, 16, 0, 0, c + 1, nullptr, nullptr, nullptr);
        if (r.boxes[c]) {
            // Bit c of the mask is category c: filters 5 checks the boxes 0 and 2.
            CheckBox::SetChecked(r.boxes[c], (filters >> c) & 1u ? 1 : 0);
            Glyph::SetUserC(r.boxes[c], this);
            Glyph::SetHandlerOverride(r.boxes[c], BoxHandler);
        }
        cells[c + 1] = r.boxes[c];
    }
    r.row = ListBox::BuildRow(list, cells, 1 + kPackCategoryCount);
    if (!r.row) {
        // Cells the row did not take are ours.
        for (Glyph* cell : cells)
            if (cell && !cell->parent)
                Glyph::Free(cell);
        return;
    }
    // The built row already holds its cells, so freeing it is enough when the list refuses it.
    if (!ListBox::AppendRow(list, r.row)) {
        Glyph::Free(r.row);
        return;
    }
    rows.push_back(r);
}

// The list and rows must lose the same row. The list goes first, because the glyph to delete is
// found through the entry that is then erased.
void PackTabSettingsWnd::DeleteRow(int32_t row) {
    if (row < 0 || row >= RowCount())
        return;
    ListBox::DeleteRowGlyph(list, rows[size_t(row)].row);
    rows.erase(rows.begin() + row);
}

void PackTabSettingsWnd::ClearRows() {
    if (list)
        ListBox::DeleteAllRows(list);
    rows.clear();
}

// The reverse of the box setup in AddRow: boxes 0 and 2 checked give 1 + 4 = 5. A row out of range
// gives 0, the same as a row with no box checked.
uint32_t PackTabSettingsWnd::RowFilters(int32_t row) const {
    if (row < 0 || row >= RowCount())
        return 0;
    uint32_t f = 0;
    for (int32_t c = 0; c < kPackCategoryCount; ++c)
        if (CheckBox::IsChecked(rows[size_t(row)].boxes[c]))
            f |= 1u << c;
    return f;
}

void PackTabSettingsWnd::RowName(int32_t row, char* out, int32_t size) const {
    if (!out || size <= 0)
        return;
    // Set first, so a row out of range yields an empty name and not old buffer contents.
    out[0] = '\0';
    if (row >= 0 && row < RowCount())
        MLEdit::GetText(rows[size_t(row)].name, out, size);
}

void PackTabSettingsWnd::SetRowName(int32_t row, const char* name) {
    if (row >= 0 && row < RowCount())
        MLEdit::SetText(rows[size_t(row)].name, name);
}

// Finds the selection by comparing row glyphs, so the result is an index into rows even if the
// list numbers its rows differently. It is -1 when nothing is selected.
int32_t PackTabSettingsWnd::SelectedRow() const {
    if (!list)
        return -1;
    Glyph* selected = ListBox::GetRowIfSelected(list, ListBox::GetSelectedIndex(list));
    for (int32_t i = 0; i < RowCount(); ++i)
        if (selected && rows[size_t(i)].row == selected)
            return i;
    return -1;
}

void PackTabSettingsWnd::SelectRow(int32_t row) {
    if (!list || row < 0 || row >= RowCount())
        return;
    ListBox::SetRowGlyphSelected(list, rows[size_t(row)].row, 1);
    // Whether Delete is offered depends on the selection, so the buttons follow at once.
    UpdateButtons();
}

// The outputs are written only when the box is found; callers must test the result first.
bool PackTabSettingsWnd::FindBox(const Glyph* box, int32_t* row, int32_t* column) const {
    for (int32_t r = 0; r < RowCount(); ++r)
        for (int32_t c = 0; c < kPackCategoryCount; ++c)
            if (rows[size_t(r)].boxes[c] == box) {
                *row = r;
                *column = c;
                return true;
            }
    return false;
}

// ---- Operations ---------------------------------------------------------------------------------------------------

void PackTabSettingsWnd::Fill() {
    ClearRows();
    if (pack)
        for (int32_t i = 0; i < pack->tabs.PageCount(); ++i)
            if (PackTab* tab = pack->Tab(i); tab && tab->IsUsed())
                AddRow(tab->name, tab->filters);
    CheckBox::SetChecked(filterToTopBox, PackFilterToTop() ? 1 : 0);
    UpdateButtons();
}

// Keeps each category in a single tab. Checking it in row 2 clears it in all other rows; it leaves
// a row only by being checked elsewhere.
void PackTabSettingsWnd::OnFilterBox(int32_t row, int32_t column) {
    if (row < 0 || row >= RowCount() || column < 0 || column >= kPackCategoryCount)
        return;
    Glyph* box = rows[size_t(row)].boxes[column];
    if (!CheckBox::IsChecked(box)) {
        // A category always belongs to one tab: clearing it is undone.
        CheckBox::SetChecked(box, 1);
        return;
    }
    for (int32_t r = 0; r < RowCount(); ++r)
        if (r != row)
            CheckBox::SetChecked(rows[size_t(r)].boxes[column], 0);
}

// The new row starts without categories, so Validate refuses the dialog until it is given at least
// one.
void PackTabSettingsWnd::NewTab() {
    if (RowCount() >= kMaxRows)
        return;
    if (pack)
        if (PackTab* tab = pack->Tab(RowCount())) {
            tab->filters = 0;
            tab->SetName("New Tab");
        }
    AddRow("New Tab", 0);
    UpdateButtons();
}

void PackTabSettingsWnd::MoveFiltersOfRow(int32_t row) {
    // The first row receives the categories, except when it is itself the one going; then the
    // second does. With a single row there is no receiver and nothing moves.
    const int32_t into = row == 0 ? 1 : 0;
    if (row < 0 || row >= RowCount() || into >= RowCount())
        return;
    for (int32_t c = 0; c < kPackCategoryCount; ++c)
        if (CheckBox::IsChecked(rows[size_t(row)].boxes[c]))
            CheckBox::SetChecked(rows[size_t(into)].boxes[c], 1);
}

void PackTabSettingsWnd::DeleteTab() {
    const int32_t row = SelectedRow();
    // The last tab stays.
    if (row < 0 || RowCount() <= 1)
        return;
    // Must come before DeleteRow, which takes away the boxes it reads. Without it the deleted
    // tab's categories would belong to no tab.
    MoveFiltersOfRow(row);
    DeleteRow(row);
    UpdateButtons();
}

// Called twice for one fill: with true it only asks, and OnAutoFillAnswer calls it with false
// after a yes.
void PackTabSettingsWnd::AutoFill(bool ask) {
    if (ask) {
        // One question at a time: the pointer stays set until the answer arrives.
        if (question)
            return;
        ConfirmBinding binding{this, AutoFillAnswer};
        question = ConfirmDialog(MB_YES | MB_NO, nullptr, "", kAutoFillQuestion, &binding, 0);
        return;
    }
    ClearRows();
    // Row c gets only bit c, for example 1 << 3 = 8 for the fourth category, so every category has
    // exactly one tab.
    for (int32_t c = 0; c < kPackCategoryCount; ++c)
        AddRow(kPackCategoryNames[c], 1u << c);
    UpdateButtons();
}

void PackTabSettingsWnd::OnAutoFillAnswer(uint32_t answer) {
    // Reset for a no as well, otherwise the question could not be asked again.
    question = nullptr;
    if (answer == MB_YES)
        AutoFill(false);
}

// To be called after any change of the row count or selection, since both buttons depend on them.
// Create stops at kMaxRows, and Delete needs a selected row and at least one other.
void PackTabSettingsWnd::UpdateButtons() {
    if (RowCount() >= kMaxRows)
        SetControlEnabled(-1, createButton, false, 0, true, "Max Tabs Created");
    else
        SetControlEnabled(-1, createButton, true, 0, true, "Create New Tab");
    const bool canDelete = SelectedRow() >= 0 && RowCount() > 1;
    uint32_t colour = 0;
    if (!canDelete) {
        int32_t r, g, b, a;
        WindowService::PaletteColor(kDisabledColourEntry, &r, &g, &b, &a);
        // Packs red into the lowest byte, then green and blue: 0x10, 0x20, 0x30 become 0x302010.
        colour = uint32_t(r & 0xFF) | uint32_t(g & 0xFF) << 8 | uint32_t(b & 0xFF) << 16;
    }
    SetControlEnabled(-1, deleteButton, canDelete, colour, true, nullptr);
}

// Stops at the first row with an empty name or no category and reports only that one, changing
// nothing.
bool PackTabSettingsWnd::Validate() {
    char name[PackTab::kNameSize];
    for (int32_t r = 0; r < RowCount(); ++r) {
        RowName(r, name, sizeof name);
        if (!name[0]) {
            OkBox(kBadName);
            return false;
        }
        if (RowFilters(r) == 0) {
            char text[128];
            std::snprintf(text, sizeof text, "The tab \"%s\" does not have any item filters.", name);
            OkBox(text);
            return false;
        }
    }
    return true;
}

// Writes the rows into the pack's tabs by position: row 0 becomes tab 0, and tabs past the last
// row are emptied and hidden. After a deletion the later rows therefore move up one tab. False
// means nothing was changed and the dialog should stay open.
bool PackTabSettingsWnd::Apply() {
    if (!pack || !Validate())
        return false;
    const int32_t n = RowCount();
    // The shown tab is kept if it still has a row; with 3 rows, tab 3 or above falls back to tab
    // 0.
    int32_t selected = pack->tabs.current;
    if (selected < 0 || selected >= n)
        selected = 0;
    PackFilterToTop() = CheckBox::IsChecked(filterToTopBox) ? 1 : 0;
    char name[PackTab::kNameSize];
    for (int32_t i = 0; i < n && i < PackWnd::kTabCount; ++i) {
        PackTab* tab = pack->Tab(i);
        if (!tab)
            continue;
        RowName(i, name, sizeof name);
        tab->SetName(name);
        tab->UpdateLabel();
        tab->filters = RowFilters(i);
        // Comes after the filters are set, because the refill has to sort items by the new ones.
        PackTab::Refill(false, tab, i == selected, false);
        tab->ShowTab(true);
    }
    for (int32_t i = n; i < PackWnd::kTabCount; ++i) {
        PackTab* tab = pack->Tab(i);
        if (!tab)
            continue;
        tab->SetName("");
        tab->UpdateLabel();
        tab->filters = 0;
        if (tab->grid)
            tab->grid->Clear(false);
        if (tab->tabButton)
            Glyph::Show(tab->tabButton, 0);
    }
    // Layout and selection wait until both loops have settled every tab's label and visibility.
    pack->tabs.Layout();
    TabGroup::Select(&pack->tabs, selected);
    if (PackTab* current = pack->Tab(pack->tabs.current))
        PackTab::Refill(true, current, true, false);
    // Saved last, so that the stored layout includes the new tabs.
    if (UIMgr* ui = TheUIMgr())
        ui->SaveWindowLayout(UiShellCall::CharacterName());
    return true;
}

// ---- Events -------------------------------------------------------------------------------------------------------

int32_t PackTabSettingsWnd::BoxHandler(Glyph* glyph, GlyphMessage* m) {
    // The class handler runs first, because OnFilterBox judges the box by its state after the
    // click: unchecked there means the user has just cleared it.
    const int32_t result = GlyphClass::CallHandler(glyph->classId, glyph, m);
    auto* self = static_cast<PackTabSettingsWnd*>(Glyph::GetUserC(glyph));
    if (m && m->code == GM_CLICKED && self && self == g_dialog) {
        int32_t row = -1, column = -1;
        if (self->FindBox(glyph, &row, &column)) {
            self->OnFilterBox(row, column);
            self->SelectRow(row);
        }
    }
    return result;
}

// Clicking into a name selects its row, so that Delete acts on the row being edited. The message
// then goes on to the edit's own class handler, which still has to place the cursor.
int32_t PackTabSettingsWnd::NameHandler(Glyph* glyph, GlyphMessage* m) {
    auto* self = static_cast<PackTabSettingsWnd*>(Glyph::GetUserC(glyph));
    if (m && m->code == GM_BUTTON_DOWN && self && self == g_dialog)
        for (int32_t r = 0; r < self->RowCount(); ++r)
            if (MLEdit::GetEdit(self->rows[size_t(r)].name) == glyph) {
                self->SelectRow(r);
                break;
            }
    return GlyphClass::CallHandler(glyph->classId, glyph, m);
}

int32_t PackTabSettingsWnd::OnEvent(Glyph* g, int32_t message, intptr_t* args) {
    // Only these two messages are taken to carry a glyph in args[1]; for others the arguments are
    // not touched.
    Glyph* source =
        args && (message == GM_CLICKED || message == GM_LIST_SELECTION) ? reinterpret_cast<Glyph*>(args[1]) : nullptr;
    if (message == GM_CLICKED && source) {
        if (source == applyButton) {
            // The dialog closes only when everything was applied; after a refused row it stays
            // open for correction.
            if (Apply())
                Show(false, true);
            return 1;
        }
        if (source == cancelButton) {
            // Hides the dialog without writing the rows to the pack.
            Show(false, true);
            return 1;
        }
        if (source == createButton) {
            NewTab();
            return 1;
        }
        if (source == deleteButton) {
            DeleteTab();
            return 1;
        }
        if (source == autoFillButton) {
            AutoFill(true);
            return 1;
        }
    }
    // Not returned from here, so the base window handles the selection message too.
    if (message == GM_LIST_SELECTION)
        UpdateButtons();
    return GameWindow::OnEvent(g, message, args);
}
