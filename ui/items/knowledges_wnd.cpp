// The knowledges window: its list of learned knowledges, the description box and the resizing.
#include "ui/items/knowledges_wnd.h"

#include "core/list.h"
#include "gui/desktop.h"
#include "gui/glyph.h"
#include "gui/glyph_message.h"
#include "gui/widgets/edit.h"
#include "gui/widgets/edit_controls.h"
#include "gui/widgets/list_box.h"
#include "gui/widgets/string.h"
#include "gui/widgets/widget_classes.h"
#include "gui/windows/control_helpers.h"
#include "gui/windows/window_placement.h"
#include "ui/definitions.h"
#include "ui/ui_manager.h"
#include "ui/ui_shell.h"

namespace {

// Shows learned knowledges as list rows that carry only an id, and looks the record up again
// whenever a row is selected. AddKnowledge makes a row at once in game state 11 and otherwise sets
// needsRefill, which Show acts on when the window goes from hidden to visible. Selecting a row
// sends a list message to OnEvent, which fills the description box. Build has to run first, though
// the methods tolerate controls that could not be made.
constexpr uint8_t kInWorld = 11;

// Looking up by id avoids holding a pointer to a record the UI manager may free; an empty row
// gives null.
KnowledgeRecord* RowRecord(Glyph* row) {
    return row ? FindKnowledge(TheUIMgr(), int32_t(Glyph::GetUserA(row))) : nullptr;
}

}  // namespace

KnowledgesWnd::~KnowledgesWnd() {
    Clear();
}

bool KnowledgesWnd::Build(Glyph* parent, const WindowPlacement* placement) {
    WindowPlacement p = placement ? *placement : WindowPlacement{};
    // One bad dimension replaces both, so a saved 300 by 0 becomes 264 by 284.
    if (p.width < 1 || p.height < 1) {
        p.width = kMinWidth;
        p.height = kMinHeight;
    }
    // A negative x or y discards the whole saved position. On a screen 800 wide, x becomes (800 -
    // 264) / 2 = 268.
    if (p.x < 0 || p.y < 0) {
        int32_t sw = 800, sh = 600;
        UiShellCall::ScreenSize(&sw, &sh);
        p.x = (sw - kMinWidth) / 2;
        p.y = 120;
    }
    if (!BuildFrame(this, parent, kFrameId, kFrameFlags | GWF_RESIZABLE, &p, "Knowledges"))
        return false;
    GameWindow::Show(false, false);
    SetMinClientSize(this, kMinWidth, kMinHeight);
    SetMaxClientSize(this, kMaxWidth, kMaxHeight);
    int32_t w = 0, h = 0;
    GetClientSize(this, &w, &h);
    // The lower controls hang from the bottom edge: at height 284 the list is 210 high, the label
    // starts at 220 and the description at 236. Layout repeats these offsets, so change both
    // together.
    list = CreateControl(client, ListBoxClassId, w - 4, h - 74, 2, 2, kListId, nullptr, nullptr, nullptr);
    if (list) {
        ApplyListSkin(list);
        ListBox::SetColumnCount(list, 1);
        ListBox::SetColumnTitle(list, 0, "Name");
        ListBox::SetColumnWidth(list, 0, 240);
        ListBox::SetColumnSortById(list, 0, 1);
    }
    label = CreateControl(client, LabelClassId, 100, 20, 4, h - 64, kLabelId, "Description:", nullptr, nullptr);
    if (label)
        Edit::SetColor(label, 192, 192, 192, 255);
    description = CreateControl(client, MLEditClassId, w - 4, 44, 2, h - 48, kDescriptionId, "", nullptr, nullptr);
    if (description) {
        if (Glyph* edit = MLEdit::GetEdit(description)) {
            Edit::SetWordWrap(edit, 1);
            Edit::SetReadOnly(edit, 1);
            Edit::SetBackColor(edit, 0, 0, 0, 0);
        }
        // Its scroll bar takes the size of the skin's "scrolluparrow" picture (the toolkit's own bar does).
    }
    GameWindow::Show(false, false);
    // The hidden window keeps no keyboard focus its description box may have taken: the player's keys stay theirs.
    if (Glyph* desktop = Desktop::GetCurrent()) {
        // The focus may sit on a control deep inside the description box, so the walk goes up the
        // parents until it meets this window's frame or runs out.
        for (Glyph* g = Desktop::GetFocus(desktop); g; g = g->parent) {
            if (g == glyph) {
                Desktop::SetFocus(desktop, nullptr);
                break;
            }
        }
    }
    return true;
}

void KnowledgesWnd::AddRow(const KnowledgeRecord& record) {
    if (!list)
        return;
    Glyph* name = String::CreateWithText(record.name);
    if (!name)
        return;
    String::SetColor(name, 255, 255, 255, 255);
    if (Glyph* row = ListBox::AddRow(list, {name}))
        Glyph::SetUserA(row, record.id);
}

void KnowledgesWnd::AddKnowledge(const KnowledgeRecord& record) {
    if (UiShellCall::GameState() == kInWorld)
        AddRow(record);
    else
        needsRefill = 1;
}

void KnowledgesWnd::RemoveKnowledge(int32_t id) {
    if (!list)
        return;
    const int32_t rows = ListBox::GetRowCount(list);
    for (int32_t i = 0; i < rows; ++i) {
        Glyph* row = ListBox::GetRow(list, i);
        if (!row || int32_t(Glyph::GetUserA(row)) != id)
            continue;
        // Asked before the row is deleted, because afterwards index i would name the following
        // row.
        if (ListBox::IsRowSelected(list, i) && description)
            MLEdit::SetText(description, "");
        ListBox::DeleteRow(list, i);
        if (ListBox::GetRowCount(list) > 0) {
            if (!ListBox::IsMultiSelect(list))
                ListBox::ClearSelection(list);
            ListBox::SetRowSelected(list, 0, 1);
            // Announces the new selection so that the description can follow it. With no rows
            // left, the box keeps the empty text set above.
            ListBox::NotifySelection(list, 0);
        }
        return;
    }
}

void KnowledgesWnd::Refill() {
    UIMgr* ui = TheUIMgr();
    // An early return leaves needsRefill set, so a later showing tries again once the list and the
    // definitions exist.
    if (!needsRefill || !list || !ui || !ui->knowledgeDefinitions)
        return;
    ListBox::BeginUpdate(list);
    // Rows already built are not built twice.
    V3D_KeyListRewind(ui->knowledgeDefinitions);
    for (;;) {
        void* data = nullptr;
        int32_t value = 0;
        V3D_KeyListNext(ui->knowledgeDefinitions, &value, &data);
        // A null data pointer marks the end of the list; the rewind above makes the walk start at
        // its first entry.
        if (!data)
            break;
        const auto* record = static_cast<const KnowledgeRecord*>(data);
        // The search selects the row it finds, and a negative result means there is none. That
        // side effect is why the selection is cleared after the loop.
        if (ListBox::SelectRowByUserA(list, record->id) < 0)
            AddRow(*record);
    }
    ListBox::ClearSelection(list);
    ListBox::EndUpdate(list);
    needsRefill = 0;
}

void KnowledgesWnd::Clear() {
    if (list)
        ListBox::DeleteAllRows(list);
}

void KnowledgesWnd::GetDescription(char* buffer, int32_t size) const {
    // Ends the buffer first, so the caller reads an empty string when the description box was
    // never made.
    if (size > 0)
        buffer[0] = '\0';
    if (description)
        MLEdit::GetText(description, buffer, size);
}

void KnowledgesWnd::Show(bool show, bool playSound) {
    // Read before the base class changes it; a window already on screen is not refilled by another
    // Show.
    const bool wasVisible = IsVisible(this);
    GameWindow::Show(show, playSound);
    if (show && !wasVisible && needsRefill)
        Refill();
}

void KnowledgesWnd::Layout() {
    int32_t w = 0, h = 0;
    GetClientSize(this, &w, &h);
    if (list)
        Glyph::Resize(list, w - 4, h - 74);
    if (description) {
        Glyph::Resize(description, w - 4, 44);
        Glyph::Move(description, 2, h - 48);
    }
    if (label)
        Glyph::Move(label, 4, h - 64);
}

int32_t KnowledgesWnd::OnEvent(Glyph* g, int32_t message, intptr_t* args) {
    if (message == GM_RESIZED && g == client)
        Layout();
    if (message == GM_LIST_SELECTION && args && list && ArgGlyph(args[1]) == list) {
        // A negative index means no row, and the description then stays as it was. A row whose
        // record is no longer found empties it.
        const int32_t index = int32_t(args[2]);
        if (index >= 0 && description) {
            const KnowledgeRecord* record = RowRecord(ListBox::GetRow(list, index));
            MLEdit::SetText(description, record ? record->description : "");
        }
    }
    return GameWindow::OnEvent(g, message, args);
}
