// The waypoints window and its edit dialog, the active waypoint, the WAYPOINT lines and MapFalloff.
#include "ui/waypoints_wnd.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "core/link_table.h"
#include "game/entities/actor.h"
#include "game/entities/entity_links.h"
#include "game/entities/world_commands.h"
#include "gui/desktop.h"
#include "gui/glyph.h"
#include "gui/glyph_message.h"
#include "gui/widgets/edit.h"
#include "gui/widgets/edit_controls.h"
#include "gui/widgets/frame.h"
#include "gui/widgets/list_box.h"
#include "gui/widgets/message_box.h"
#include "gui/widgets/picture.h"
#include "gui/widgets/string.h"
#include "gui/widgets/widget_classes.h"
#include "gui/windows/confirm_dialog.h"
#include "gui/windows/control_helpers.h"
#include "gui/windows/window_services.h"
#include "math/fast_sqrt.h"
#include "ui/ui_manager.h"
#include "ui/ui_shell.h"
#include "ui/window_layout.h"

namespace {

// Keeps the player's waypoints in a list window and changes them through one reusable edit dialog.
// A record lives in entries_, and its list row carries the entry's id as user value, so rows and
// entries are matched by id, not by position. The Create and Edit buttons fill the dialog's fields
// and show it; the dialog writes the boxes back into those fields and calls ApplyEdit, which
// changes or adds the row and saves the layout. Choosing a row copies its position to the shared
// active waypoint, which Clear and DeleteSelected reset. The layout code enters through Load and
// leaves through Save.
constexpr int32_t kWidth = 400;
constexpr int32_t kHeight = 315;
constexpr int32_t kDefaultX = 150;
constexpr int32_t kDefaultY = 150;
constexpr uint32_t kListStyle = 1216;
constexpr int32_t kEditWidth = 220;
constexpr int32_t kEditHeight = 100;
constexpr int32_t kDialogOffsetX = 110;
constexpr int32_t kDialogOffsetY = 100;
constexpr int32_t kMaxMessage = 1036;
constexpr int32_t kPanelEntry = 32;  // the skin palette's window background
constexpr int32_t kCtrlNameLength = 127;

struct ColumnRow {
    const char* title;
    int32_t width;
};
const ColumnRow kColumns[] = {{"Name", 145}, {"Sector", 110}, {"X", 55}, {"Y", 55}};

struct ButtonRow {
    int32_t id;
    int32_t x;
    const char* text;
};
const ButtonRow kButtons[] = {{WaypointsWnd::kClear, 10, "Clear"},
                              {WaypointsWnd::kCreate, 210, "Create"},
                              {WaypointsWnd::kEdit, 270, "Edit"},
                              {WaypointsWnd::kDelete, 330, "Delete"}};

// classId points at the class id variable instead of holding a copy, so the id is read when the
// dialog is built. Controls with id -1 are labels that OnEvent never needs to tell apart.
struct DialogControl {
    int32_t id;
    int32_t* classId;
    int32_t width, height, x, y;
    const char* text;
};
const DialogControl kDialogControls[] = {
    {-1, &LabelClassId, 130, 20, 10, 1, "Waypoint Name:"},
    {WaypointEditWnd::kNameEdit, &SLEditClassId, 200, 20, 10, 20, "Waypoint"},
    {-1, &LabelClassId, 20, 20, 8, 48, "X:"},
    {WaypointEditWnd::kXEdit, &SLEditClassId, 80, 20, 24, 44, nullptr},
    {-1, &LabelClassId, 20, 20, 112, 48, "Y:"},
    {WaypointEditWnd::kYEdit, &SLEditClassId, 80, 20, 130, 44, nullptr},
    {WaypointEditWnd::kOk, &ButtonClassId, 60, 20, 40, 78, "OK"},
    {WaypointEditWnd::kCancel, &ButtonClassId, 60, 20, 120, 78, "Cancel"},
};

// Takes at most 127 characters, which leaves the last of the 128 bytes for the terminator. Longer
// text is cut and null text gives an empty name.
void CopyName(char (&out)[128], const char* text) {
    std::snprintf(out, sizeof out, "%.*s", kCtrlNameLength, text ? text : "");
}

Glyph* InnerEdit(Glyph* box) {
    return box ? MLEdit::GetEdit(box) : nullptr;
}

// Writes the layout under the current character's name. ApplyEdit and DeleteSelected call it after
// the list has changed; without a UI manager nothing is saved.
void SaveLayout() {
    if (UIMgr* ui = TheUIMgr())
        ui->SaveWindowLayout(UiShellCall::CharacterName());
}

Glyph* WhiteCell(const char* text) {
    Glyph* cell = String::CreateWithText(text);
    if (cell) {
        String::SetColor(cell, 255, 255, 255, 255);
        Glyph::Resize(cell, 200, 22);
    }
    return cell;
}

// Asked when a row is filled, by AddRow or SetRowCells, so a shown sector stays as it was until
// its waypoint is edited.
void SectorText(double x, double y, char* out, size_t size) {
    const WaypointLinkTable& links = WaypointLinks();
    if (!links.sectorName || !links.sectorName(x, y, out, size))
        std::snprintf(out, size, "Unknown");
}

// Null both when the link is not filled in and when there is no player, so callers need just one
// check.
Actor* LocalPlayer() {
    return PlayerLink().instance ? PlayerLink().instance() : nullptr;
}

// The waypoints window's top-left corner on the screen.
void WindowPosition(const GameWindow* window, int32_t* x, int32_t* y) {
    *x = 0;
    *y = 0;
    GameWindow::GetPosition(window, x, y);
}

// Listed in the order in which WaypointLinkTable declares its entries; a new entry there needs its
// name at the same place here.
const char* const kWaypointLinkNames[] = {"WaypointLinks.sectorName", "WaypointLinks.areaName"};

}  // namespace

// The table is created on the first call with null entries, so users test an entry before they
// call it.
WaypointLinkTable& WaypointLinks() {
    static WaypointLinkTable links;
    return links;
}

int WaypointLinksMissing(const char** names, int capacity) {
    return linktable::Missing(WaypointLinks(), kWaypointLinkNames, names, capacity, 0);
}

ActiveWaypointPosition& ActiveWaypoint() {
    static ActiveWaypointPosition position;
    return position;
}

// Converting a double outside the int range is undefined in C++, so the limits are tested before
// the cast. 12.9 gives 12, -3.7 gives -3 and 3e9 gives 2147483647.
int32_t SaturateToInt(double value) {
    if (std::isnan(value))
        return 0;
    if (value >= 2147483647.0)
        return INT32_MAX;
    if (value <= -2147483648.0)
        return INT32_MIN;
    return static_cast<int32_t>(value);
}

// The length cancels out, so each axis is in effect d x strength / radius: nothing at the centre,
// growing to the full strength at the edge. With the centre at (0, 0), strength 20 and radius 10,
// the point (3, 4) has length 5 and gives about (6, 8).
bool MapFalloff(const float point[2], const float centre[2], float out[2], float strength, float radius) {
    const float dx = point[0] - centre[0];
    const float dy = point[1] - centre[1];
    const float length = V3D_FastSqrt(dx * dx + dy * dy);
    // Testing the radius here also keeps the divisions below from dividing by zero. When false is
    // returned, out is left untouched.
    if (length > radius || radius <= 0.0f)
        return false;
    // The centre itself counts as inside, but it has no direction, and dx / length would be 0 / 0.
    if (length <= 0.0f) {
        out[0] = out[1] = 0.0f;
        return true;
    }
    out[0] = length * (dx / length) * strength / radius;
    out[1] = length * (dy / length) * strength / radius;
    return true;
}

// ---- The edit dialog --------------------------------------------------------------------------------------------

WaypointEditWnd* WaypointEditWnd::Build(WaypointsWnd* owner, Glyph* parent) {
    auto* w = new WaypointEditWnd;
    w->owner = owner;
    if (!BuildFrameSimple(w, parent, 0, GWF_TITLED | GWF_CLOSE, 0, 0, kEditWidth, kEditHeight, "Edit Waypoint")) {
        delete w;
        return nullptr;
    }
    w->GameWindow::Show(false, false);
    int32_t r, g, b, a;
    WindowService::PaletteColor(kPanelEntry, &r, &g, &b, &a);
    Picture::SetColor(w->client, r, g, b, a);
    // The controls go under the client glyph, where Control looks them up by id.
    for (const DialogControl& c : kDialogControls)
        CreateControl(w->client, *c.classId, c.width, c.height, c.x, c.y, c.id, c.text, nullptr, nullptr);
    if (Glyph* nameEdit = InnerEdit(w->Control(kNameEdit))) {
        Edit::SetMaxLineLength(nameEdit, kCtrlNameLength);
        Edit::SetLettersOnly(nameEdit, 1);
        Edit::SetDigitsOnly(nameEdit, 1);
        // The inner edit gets the same id as its box, so a submit that names the inner edit as its
        // source still matches kNameEdit in OnEvent.
        Glyph::SetControlId(nameEdit, kNameEdit);
    }
    for (int32_t id : {kXEdit, kYEdit})
        Edit::SetDigitsOnly(InnerEdit(w->Control(id)), 1);
    return w;
}

Glyph* WaypointEditWnd::Control(int32_t id) const {
    return client ? Glyph::FindChildById(client, id) : nullptr;
}

// Fills the boxes from x, y and name, so a caller must set these fields before showing the dialog.
void WaypointEditWnd::Show(bool show, bool playSound) {
    // The position (0, 0) stands for no waypoint, as it does for the empty slots that Load skips.
    if (!show || (x == 0.0 && y == 0.0)) {
        isNew = false;
        fromMap = false;
        GameWindow::Show(false, playSound);
        return;
    }
    GameWindow::Show(true, playSound);
    MLEdit::SetText(Control(kNameEdit), name);
    char number[32];
    // The boxes show whole numbers. A waypoint at 1234.7 appears as 1234, and OK then reads back
    // 1234.
    std::snprintf(number, sizeof number, "%d", SaturateToInt(x));
    MLEdit::SetText(Control(kXEdit), number);
    std::snprintf(number, sizeof number, "%d", SaturateToInt(y));
    MLEdit::SetText(Control(kYEdit), number);
    if (Glyph* edit = InnerEdit(Control(kNameEdit))) {
        Edit::SelectFirstLine(edit);
        if (Glyph* desktop = Desktop::GetCurrent())
            Desktop::SetFocus(desktop, edit);
    }
}

void WaypointEditWnd::SetTitle(const char* title, bool active) {
    GameWindow::SetTitle(title, active);
    // Losing the activation closes the dialog, unless the map placed it where the player pointed.
    if (!active && !fromMap)
        Show(false, false);
}

int32_t WaypointEditWnd::OnEvent(Glyph* glyph, int32_t message, intptr_t* args) {
    // args[1] is read as a glyph only for these two messages; for others the arguments may mean
    // something else.
    Glyph* source =
        args && (message == GM_SUBMIT || message == GM_CLICKED) ? reinterpret_cast<Glyph*>(args[1]) : nullptr;
    const int32_t sourceId = source ? source->controlId : -1;
    // Submitting the name box takes over the name alone. x and y keep the values they had when the
    // dialog was filled, including their fractions.
    if (message == GM_SUBMIT && sourceId == kNameEdit) {
        char text[128] = {};
        MLEdit::GetText(Control(kNameEdit), text, sizeof text);
        CopyName(name, text);
        // ApplyEdit must run before the dialog is hidden: hiding clears fromMap, which AddRow
        // reads to decide whether the new row gets selected.
        WaypointsWnd::ApplyEdit(owner);
        Show(false, false);
        return 1;
    }
    if (message == GM_CLICKED && sourceId == kOk) {
        char text[128] = {}, xText[32] = {}, yText[32] = {};
        MLEdit::GetText(Control(kNameEdit), text, sizeof text);
        MLEdit::GetText(Control(kXEdit), xText, sizeof xText);
        MLEdit::GetText(Control(kYEdit), yText, sizeof yText);
        // With an empty box the click is consumed but nothing is stored, and the dialog stays open
        // for the player to complete it. The test comes before the first assignment, so the fields
        // are not left half changed.
        if (!text[0] || !xText[0] || !yText[0])
            return 1;
        CopyName(name, text);
        x = std::strtod(xText, nullptr);
        y = std::strtod(yText, nullptr);
        WaypointsWnd::ApplyEdit(owner);
        Show(false, false);
        return 1;
    }
    if (message == GM_CLICKED && sourceId == kCancel) {
        Show(false, false);
        return 1;
    }
    return GameWindow::OnEvent(glyph, message, args);
}

// ---- The list window ------------------------------------------------------------------------------------------

WaypointsWnd::~WaypointsWnd() {
    // The dialog is built under this window's parent glyph, not under the window itself, so the
    // window deletes it here.
    delete editor;
    editor = nullptr;
}

WaypointsWnd* WaypointsWnd::Create(const WindowPlacement* placement, Glyph* parent) {
    auto* w = new WaypointsWnd;
    WindowPlacement p = placement ? *placement : WindowPlacement{};
    // One negative coordinate discards both: a placement of (-1, 300) opens at (150, 150).
    if (p.x < 0 || p.y < 0) {
        p.x = kDefaultX;
        p.y = kDefaultY;
    }
    // The size is fixed, so a width and height from a stored placement are overwritten before the
    // frame is built.
    p.width = kWidth;
    p.height = kHeight;
    if (!BuildFrame(w, parent, kWindowId, kListStyle, &p, "Waypoints")) {
        delete w;
        return nullptr;
    }
    // The list covers 5 to 285 from the top, just where the panel behind the buttons begins. The
    // buttons sit at 315 - 25 = 290.
    Glyph* list = CreateControl(w->client, ListBoxClassId, 396, 280, 2, 5, kList, nullptr, nullptr, nullptr);
    if (list) {
        ApplyListSkin(list);
        ListBox::SetColumnCount(list, int32_t(std::size(kColumns)));
        for (int32_t i = 0; i < int32_t(std::size(kColumns)); ++i) {
            ListBox::SetColumnTitle(list, i, kColumns[i].title);
            ListBox::SetColumnWidth(list, i, kColumns[i].width);
        }
    }
    if (Glyph* panel = CreateControl(w->client, ViewClassId, 400, 60, 0, 285, -1, nullptr, nullptr, nullptr)) {
        int32_t r, g, b, a;
        WindowService::PaletteColor(kPanelEntry, &r, &g, &b, &a);
        Picture::SetColor(panel, r, g, b, a);
    }
    for (const ButtonRow& button : kButtons)
        CreateControl(w->client, ButtonClassId, 55, 20, button.x, kHeight - 25, button.id, button.text, nullptr,
                      nullptr);
    return w;
}

Glyph* WaypointsWnd::List() const {
    return client ? Glyph::FindChildById(client, kList) : nullptr;
}

int32_t WaypointsWnd::RowCount() const {
    Glyph* list = List();
    return list ? ListBox::GetRowCount(list) : 0;
}

// The pointer leads into the vector, so it holds only until an entry is added or erased.
WaypointsWnd::Entry* WaypointsWnd::FindEntry(uint64_t id) {
    for (Entry& entry : entries_)
        if (entry.id == id)
            return &entry;
    return nullptr;
}

// Goes from the row to its user value and from there to the entry. A row index must not be used as
// an index into entries_, because nothing keeps the two in the same order.
WaypointsWnd::Entry* WaypointsWnd::EntryOfRow(int32_t index) {
    Glyph* row = List() ? ListBox::GetRow(List(), index) : nullptr;
    return row ? FindEntry(uint64_t(Glyph::GetUserA(row))) : nullptr;
}

const WaypointsWnd::Entry* WaypointsWnd::EntryOfRow(int32_t index) const {
    // Casting away const does no harm because the lookup changes nothing; it lets both overloads
    // share one search.
    return const_cast<WaypointsWnd*>(this)->EntryOfRow(index);
}

const WaypointRecord* WaypointsWnd::RecordAt(int32_t index) const {
    const Entry* entry = EntryOfRow(index);
    return entry ? &entry->record : nullptr;
}

// Needs a row that is in the list; ApplyEdit calls it from its walk over the list's rows.
void WaypointsWnd::SetRowCells(Glyph* row, const WaypointRecord& record) {
    Glyph* list = List();
    const int32_t index = ListBox::IndexOfRow(list, row);
    char text[32];
    String::SetText(ListBox::GetCell(list, 0, index), record.name);
    char sector[128];
    SectorText(record.x, record.y, sector, sizeof sector);
    String::SetText(ListBox::GetCell(list, 1, index), sector);
    std::snprintf(text, sizeof text, "%d", SaturateToInt(record.x));
    String::SetText(ListBox::GetCell(list, 2, index), text);
    std::snprintf(text, sizeof text, "%d", SaturateToInt(record.y));
    String::SetText(ListBox::GetCell(list, 3, index), text);
}

// Returns 0 when no row was made. Ids start at 1, so 0 can also mean "no waypoint" in the dialog's
// editedId. The layout is not saved here, which lets Load add many rows without writing the file.
uint64_t WaypointsWnd::AddRow(const WaypointRecord& record, WaypointsWnd* window) {
    Glyph* list = window ? window->List() : nullptr;
    if (!list)
        return 0;
    char sector[128], x[32], y[32];
    SectorText(record.x, record.y, sector, sizeof sector);
    std::snprintf(x, sizeof x, "%d", SaturateToInt(record.x));
    std::snprintf(y, sizeof y, "%d", SaturateToInt(record.y));
    Glyph* row = ListBox::AddRow(list, {WhiteCell(record.name), WhiteCell(sector), WhiteCell(x), WhiteCell(y)});
    if (!row)
        return 0;
    // The id is taken after the row exists, so a failed row leaves neither an entry nor a used id.
    const uint64_t id = window->nextId_++;
    Entry entry{id, record};
    entry.record.name[sizeof entry.record.name - 1] = '\0';
    window->entries_.push_back(entry);
    Glyph::SetUserA(row, intptr_t(id));
    // A waypoint placed from the map is selected and scrolled into view, since the player was not
    // looking at the list when making it.
    if (window->editor && window->editor->fromMap) {
        ListBox::SetRowGlyphSelected(list, row, 1);
        ListBox::ScrollToSelection(list);
    }
    return id;
}

// Built on first use and then kept for both creating and editing. A failed build leaves editor
// null, so the next call tries again.
WaypointEditWnd* WaypointsWnd::Editor() {
    if (!editor && glyph)
        editor = WaypointEditWnd::Build(this, Glyph::GetParent(glyph));
    return editor;
}

bool WaypointsWnd::CreateWaypoint(WaypointsWnd* window, int32_t screenX, double x, double y, double z,
                                  int32_t screenY) {
    if (!window)
        return false;
    // With 99 rows one more is allowed; with 100 the request ends in the message box.
    if (window->RowCount() > kMaxWaypoints - 1) {
        const char* text = UiShellCall::StringResource(kMaxMessage);
        char unknown[32];
        if (!text) {
            // Stands in for a missing string resource; 1036 is 40C in hexadecimal, so the text
            // reads "Unknown String: 0000040C".
            std::snprintf(unknown, sizeof unknown, "Unknown String: %08X", static_cast<unsigned>(kMaxMessage));
            text = unknown;
        }
        ConfirmDialog(MB_OK, nullptr, "Waypoints", text, nullptr, 0);
        return false;
    }
    WaypointEditWnd* dialog = window->Editor();
    if (!dialog)
        return false;
    dialog->x = x;
    dialog->y = y;
    dialog->z = z;
    // An id of 0 makes ApplyEdit add a row instead of looking for an entry.
    dialog->editedId = 0;
    char area[128] = {};
    const WaypointLinkTable& links = WaypointLinks();
    // An area name that is reported as found but is empty also falls back to "Waypoint", so the
    // name box does not start out blank.
    if (!links.areaName || !links.areaName(area, sizeof area) || !area[0])
        std::snprintf(area, sizeof area, "Waypoint");
    CopyName(dialog->name, area);
    dialog->isNew = true;
    dialog->Show(true, true);
    // Show clears the flags of a dialog it does not show; the new flag holds only for a shown one.
    if (!GameWindow::IsVisible(dialog))
        return true;
    dialog->isNew = true;
    // A negative screenX means no screen position; the Create button passes -1.
    if (screenX >= 0) {
        Glyph::Move(dialog->glyph, screenX, screenY);
        dialog->fromMap = true;
    } else {
        int32_t wx, wy;
        WindowPosition(window, &wx, &wy);
        // Placed relative to the list window: with that at (150, 150) the dialog opens at (260,
        // 250).
        Glyph::Move(dialog->glyph, wx + kDialogOffsetX, wy + kDialogOffsetY);
    }
    return true;
}

void WaypointsWnd::ApplyEdit(WaypointsWnd* window) {
    if (!window || !window->editor)
        return;
    WaypointEditWnd* dialog = window->editor;
    Glyph* list = window->List();
    // The dialog remembers an id, not a pointer, because entries_ may have changed while it was
    // open. If the edited waypoint is gone by then, no entry is found and the values are added as
    // a new row.
    Entry* entry = dialog->editedId ? window->FindEntry(dialog->editedId) : nullptr;
    if (entry && !dialog->isNew) {
        CopyName(entry->record.name, dialog->name);
        entry->record.x = dialog->x;
        entry->record.y = dialog->y;
        entry->record.z = dialog->z;
        const int32_t count = list ? ListBox::GetRowCount(list) : 0;
        for (int32_t i = 0; i < count; ++i) {
            Glyph* row = ListBox::GetRow(list, i);
            // The entry does not know its row, so the rows are searched for the one that carries
            // its id.
            if (row && uint64_t(Glyph::GetUserA(row)) == entry->id) {
                window->SetRowCells(row, entry->record);
                ListBox::SetRowSelectedQuiet(list, i, 1);
                break;
            }
        }
    } else {
        WaypointRecord record;
        record.x = dialog->x;
        record.y = dialog->y;
        record.z = dialog->z;
        CopyName(record.name, dialog->name);
        AddRow(record, window);
        if (dialog->fromMap && list)
            ListBox::ScrollToSelection(list);
    }
    dialog->isNew = false;
    SaveLayout();
}

void WaypointsWnd::Load(const WaypointTable& table, uint8_t selected, WaypointsWnd* window) {
    if (!window)
        return;
    for (int i = kWaypointCount - 1; i >= 0; --i) {
        const WaypointEntry& slot = table.entries[i];
        // An empty slot makes no row. With slots 0 and 2 filled and slot 1 empty there are two
        // rows, and the stored selection counts those rows, not the slots.
        if (slot.x == 0.0 && slot.y == 0.0)
            continue;
        WaypointRecord record;
        record.x = slot.x;
        record.y = slot.y;
        record.z = slot.z;
        CopyName(record.name, slot.name);
        AddRow(record, window);
    }
    // The selection comes last because it needs the rows to be there.
    if (selected == kNoSelection)
        Clear(window);
    else
        SetSelected(selected, window);
}

void WaypointsWnd::Save(WaypointsWnd* window, std::string* out) {
    if (!window || !out)
        return;
    const int32_t count = window->RowCount();
    for (int32_t i = 0; i < count && i < kMaxWaypoints; ++i) {
        const WaypointRecord* record = window->RecordAt(i);
        if (!record)
            continue;
        char line[256];
        // The longest line fits the buffer: 12 characters of key, a 127-character name, three
        // numbers of up to 11, three commas and CR LF make 177 of 256.
        std::snprintf(line, sizeof line, "WAYPOINT_%d=%s,%d,%d,%d\r\n", i, record->name, SaturateToInt(record->x),
                      SaturateToInt(record->y), SaturateToInt(record->z));
        out->append(line);
    }
}

uint8_t WaypointsWnd::GetSelected(WaypointsWnd* window) {
    Glyph* list = window ? window->List() : nullptr;
    const int32_t index = list ? ListBox::GetSelectedIndex(list) : -1;
    // 255 is reserved for "no selection", so rows 0 to 254 can be reported and anything else reads
    // as none.
    return index >= 0 && index < kNoSelection ? uint8_t(index) : kNoSelection;
}

// Marks the row in the list but does not itself set the active waypoint; ChooseRow does that.
void WaypointsWnd::SetSelected(uint8_t index, WaypointsWnd* window) {
    Glyph* list = window ? window->List() : nullptr;
    if (list && index != kNoSelection)
        ListBox::SetRowSelectedQuiet(list, index, 1);
}

void WaypointsWnd::Clear(WaypointsWnd* window) {
    // Done before the window is looked at, so the active waypoint is cleared even when window is
    // null.
    ActiveWaypoint() = {};
    if (Glyph* list = window ? window->List() : nullptr)
        ListBox::ClearSelection(list);
}

void WaypointsWnd::DeleteSelected() {
    Glyph* list = List();
    const int32_t index = list ? ListBox::GetSelectedIndex(list) : -1;
    if (index < 0)
        return;
    if (Glyph* row = ListBox::GetRow(list, index)) {
        // The id must be read before DeleteRow, since it is the row that holds it.
        const uint64_t id = uint64_t(Glyph::GetUserA(row));
        for (auto it = entries_.begin(); it != entries_.end(); ++it) {
            if (it->id == id) {
                entries_.erase(it);
                break;
            }
        }
    }
    ListBox::DeleteRow(list, index);
    ActiveWaypoint() = {};
    // The next row moves up into the deleted place and is selected. After deleting row 2 of 5,
    // index 2 is below the new count of 4; after deleting the last, index 4 is not, and no row is
    // selected here.
    if (index < ListBox::GetRowCount(list))
        ListBox::SetRowSelectedQuiet(list, index, 1);
    SaveLayout();
}

void WaypointsWnd::EditSelected() {
    Glyph* list = List();
    const int32_t index = list ? ListBox::GetSelectedIndex(list) : -1;
    const Entry* entry = index >= 0 ? EntryOfRow(index) : nullptr;
    WaypointEditWnd* dialog = entry ? Editor() : nullptr;
    if (!dialog)
        return;
    dialog->x = entry->record.x;
    dialog->y = entry->record.y;
    dialog->z = entry->record.z;
    CopyName(dialog->name, entry->record.name);
    // The id leads ApplyEdit back to this entry; isNew must be false as well, or a second row
    // would be added.
    dialog->editedId = entry->id;
    dialog->isNew = false;
    dialog->Show(true, true);
    int32_t wx, wy;
    WindowPosition(this, &wx, &wy);
    Glyph::Move(dialog->glyph, wx + kDialogOffsetX, wy + kDialogOffsetY);
}

// An index without an entry leaves the active waypoint as it was.
void WaypointsWnd::ChooseRow(int32_t index) {
    const Entry* entry = EntryOfRow(index);
    if (!entry)
        return;
    ActiveWaypoint() = {entry->record.x, entry->record.y, entry->record.z};
    // The teleport permission is the player's: TeleportPlayer refuses a player without it.
    if (EntityShell().ctrlHeld && EntityShell().ctrlHeld()) {
        const double position[3] = {entry->record.x, entry->record.y, entry->record.z};
        TeleportPlayer(position);
    }
}

int32_t WaypointsWnd::OnEvent(Glyph* glyph, int32_t message, intptr_t* args) {
    if (message == GM_CLICKED && args) {
        const Glyph* source = reinterpret_cast<Glyph*>(args[1]);
        switch (source ? source->controlId : -1) {
            case kCreate:
                // The new waypoint takes the player's own position; without a local player the
                // button does nothing.
                if (Actor* player = LocalPlayer())
                    CreateWaypoint(this, -1, player->Pos.x, player->Pos.y, player->Pos.z, -1);
                break;
            case kEdit:
                EditSelected();
                break;
            case kDelete:
                DeleteSelected();
                break;
            case kClear:
                Clear(this);
                break;
            default:
                break;
        }
    } else if (message == GM_LIST_SELECTION && args) {
        ChooseRow(int32_t(args[2]));
    }
    // The base class sees the message even after a button was handled here, whereas the dialog
    // returns 1 for the messages it handles.
    return GameWindow::OnEvent(glyph, message, args);
}

// ---- The UI manager's window ------------------------------------------------------------------------------------

WaypointsWnd* MakeWaypointsWindow(const WindowPlacement* placement, uint8_t option, uint8_t selected) {
    WaypointsWnd* window = WaypointsWnd::Create(placement, UiShellCall::Desktop());
    if (!window)
        return nullptr;
    window->option = option;
    // Load needs the built list, so it runs after Create has succeeded.
    WaypointsWnd::Load(Waypoints(), selected, window);
    return window;
}

WaypointsWnd* TheWaypointsWnd() {
    UIMgr* ui = TheUIMgr();
    // The cast is unchecked, so the manager's kWaypoints slot must hold nothing but a
    // WaypointsWnd.
    return ui ? static_cast<WaypointsWnd*>(ui->Window(UiWin::kWaypoints)) : nullptr;
}

void ToggleWaypointsWnd() {
    if (WaypointsWnd* window = TheWaypointsWnd())
        window->Show(!GameWindow::IsVisible(window), true);
}
