// The companion information windows: the window with its two tabs, the stats list and the accessors of the
// companions' windows.
#include "ui/companions/companion_info_wnd.h"

#include <cstdio>
#include <cstring>

#include "core/list.h"
#include "core/log.h"
#include "game/entities/actor.h"
#include "game/entities/game_world.h"
#include "game/player/companions/pnpc_mgr.h"
#include "gui/glyph.h"
#include "gui/glyph_message.h"
#include "gui/widgets/list_box.h"
#include "gui/widgets/string.h"
#include "gui/widgets/widget_classes.h"
#include "gui/windows/control_helpers.h"
#include "gui/windows/window_services.h"
#include "render/matlib.h"
#include "ui/companions/companion_local.h"
#include "ui/companions/companion_vitals_wnd.h"
#include "ui/companions/companion_windows.h"
#include "ui/companions/garage_wnd.h"
#include "ui/definitions.h"
#include "ui/prompts.h"
#include "ui/ui_manager.h"

namespace {

constexpr int32_t kFrameId = 63;
constexpr uint32_t kFrameFlags = GWF_CLOSE | GWF_MINIMIZE | GWF_TITLED | GWF_ESCAPE_HIDES;
enum : int32_t { kStatsTitle = 1013 };

// Stands in for packSlotsOf until another function is assigned, and ignores the actor, so every
// companion gets the same slot count.
int32_t DefaultPackSlots(const Actor*) {
    return CompanionInventoryTab::kDefaultSlots;
}

// Yields null in three cases that callers can't tell apart: no UI manager, no window made yet, or
// a window of another type.
template <typename T>
T* WindowAs(UiWin which) {
    UIMgr* ui = TheUIMgr();
    return ui ? dynamic_cast<T*>(ui->Window(which)) : nullptr;
}

// Null text becomes an empty cell, so a row can still be built for a definition without a name.
Glyph* TextCell(const char* text) {
    Glyph* cell = String::CreateWithText(text ? text : "");
    WindowService::ApplyTextColor(cell, kThemeText);
    return cell;
}

// "%d", or the description's range text for the value.
void ValueText(const AttributeEntry& d, int32_t base, char* out, size_t size) {
    if (d.flags & CompanionStatsTab::kRangeText)
        std::snprintf(out, size, "%s", d.desc.GetRangeText(base));
    else
        std::snprintf(out, size, "%d", base);
}

// Decides which rows Fill makes. It accepts kind 'A' only, while SetAttribute also accepts kind
// 'S', so an 'S' row appears only through an attribute update.
bool Listed(const AttributeEntry* d) {
    return d && !(d->flags & CompanionStatsTab::kHidden) && d->type == 'A';
}

}  // namespace

// May be set to null: Refresh then falls back to kDefaultSlots. A function that returns 0 makes
// Refresh hide the inventory tab.
int32_t (*CompanionInfoWindow::packSlotsOf)(const Actor*) = DefaultPackSlots;

// ---- Accessors ----------------------------------------------------------------------------------------------------

GarageWindow* TheGarageWindow() {
    return WindowAs<GarageWindow>(UiWin::kCompanion);
}

CompanionVitalsWindow* CompanionVitals(bool pet) {
    return WindowAs<CompanionVitalsWindow>(pet ? UiWin::kPetVitals : UiWin::kMountVitals);
}

// Without make this is a pure lookup, and null means the window has not been created. With make
// the window is looked up again after CreateOnDemand, so a failed creation also comes back as
// null.
CompanionInfoWindow* CompanionInfo(bool pet, bool make) {
    UIMgr* ui = TheUIMgr();
    if (!ui)
        return nullptr;
    const UiWin which = pet ? UiWin::kPet : UiWin::kMount;
    if (make && !ui->Window(which))
        ui->CreateOnDemand(which, pet ? "Pet Info" : "Mount Info");
    return dynamic_cast<CompanionInfoWindow*>(ui->Window(which));
}

CompanionInventoryTab* CompanionInventory(bool pet) {
    CompanionInfoWindow* w = CompanionInfo(pet);
    return w ? w->inventory : nullptr;
}

// Null covers both a missing window and a bound companion that is no longer found in the world.
Actor* CompanionInfoSubject(bool pet) {
    CompanionInfoWindow* w = CompanionInfo(pet);
    return w ? w->Companion() : nullptr;
}

void ShowGarageWindow(UIMgr* ui, int32_t garageId, bool show, int32_t mode) {
    PNPCMgr::Instance()->SetGarage(garageId);
    ShowTransportationList(ui, nullptr, show, mode);
}

// ---- Stats tab ----------------------------------------------------------------------------------------------------

const char* CompanionStatsTab::GetLabel() {
    // Static, so the text written here outlives the call; a later call writes into the same
    // buffer.
    static char label[32];
    return CompanionString(kStatsTitle, label, sizeof label);
}

// If the list can't be created, list_ stays null and the other methods test for that before
// touching it.
void CompanionStatsTab::Build(Glyph* parent, int32_t width, int32_t height) {
    container = parent;
    list_ = CreateControl(parent, ListBoxClassId, width, height, 0, 0, -1, nullptr, nullptr, nullptr);
    if (!list_)
        return;
    ApplyListSkin(list_);
    ListBox::SetColumnCount(list_, 2);
    ListBox::SetColumnTitle(list_, 0, "Name");
    // The name column takes what the value column leaves: at a width of 268 it gets 268 - 96 =
    // 172.
    ListBox::SetColumnWidth(list_, 0, width - kValueWidth);
    ListBox::SetColumnTitle(list_, 1, "Base");
    ListBox::SetColumnWidth(list_, 1, kValueWidth);
}

void CompanionStatsTab::Resize(int32_t width, int32_t height) {
    TabGroupPage::Resize(width, height);
    if (list_)
        Glyph::Resize(list_, width, height);
}

// Appends without looking for an existing row of that name. Callers prevent duplicates: Fill
// empties the list first, and SetAttribute calls this only when FindRow finds nothing.
void CompanionStatsTab::AddRow(int32_t base, const AttributeEntry& d) {
    if (!list_)
        return;
    char value[160];
    ValueText(d, base, value, sizeof value);
    Glyph* cells[2] = {TextCell(d.name), TextCell(value)};
    if (Glyph* row = ListBox::BuildRow(list_, cells, 2))
        ListBox::AppendRow(list_, row);
}

void CompanionStatsTab::Fill(Actor* actor) {
    if (!list_)
        return;
    // Emptied before the actor is tested, so Fill(nullptr) leaves a blank list rather than the
    // previous rows.
    ListBox::DeleteAllRows(list_);
    if (!actor)
        return;
    UIMgr* ui = TheUIMgr();
    for (int32_t id = 0; id < kAttributeCount; ++id) {
        if (!actor->HasAttribute(id))
            continue;
        const AttributeEntry* d = FindAttributeDefinition(ui, id);
        // A base received through SetAttribute wins over the actor's own value: with a stored base
        // of 20 and GetAttribute returning 25, the row shows 20.
        if (Listed(d))
            AddRow(hasBase_[id] ? bases_[id] : actor->GetAttribute(id), *d);
    }
}

// Rows carry no attribute id, so they are matched by the exact, case-sensitive text of the name
// column. If two definitions share a name, the first row answers for both.
Glyph* CompanionStatsTab::FindRow(const char* name) const {
    const int32_t rows = list_ ? ListBox::GetRowCount(list_) : 0;
    for (int32_t i = 0; i < rows; ++i) {
        Glyph* cell = ListBox::GetCell(list_, 0, i);
        const char* text = cell ? String::GetText(cell) : nullptr;
        if (text && std::strcmp(text, name) == 0)
            return ListBox::GetRow(list_, i);
    }
    return nullptr;
}

const char* CompanionStatsTab::ValueOf(const char* name) const {
    Glyph* row = FindRow(name);
    if (!row)
        return nullptr;
    Glyph* cell = ListBox::GetCell(list_, 1, ListBox::IndexOfRow(list_, row));
    return cell ? String::GetText(cell) : nullptr;
}

// The two numbers go different ways: value feeds the inventory's weight limit, base is what the
// row shows. The capacity is passed on before the definition lookup, so it arrives even when the
// attribute has no definition.
void CompanionStatsTab::SetAttribute(int32_t value, int32_t id, int32_t base) {
    if (id == kCapacityAttribute && window_ && window_->inventory)
        window_->inventory->UpdateWeight(value);
    const AttributeEntry* d = FindAttributeDefinition(TheUIMgr(), id);
    if (!d) {
        LogPrintf(0, "Attribute not found:%d, base=%d, value=%d\n", id, base, value);
        return;
    }
    // Guards the two arrays. The base is stored before the visibility test and without needing the
    // list, so a later Fill can use it.
    if (id >= 0 && id < kAttributeCount) {
        bases_[id] = base;
        hasBase_[id] = true;
    }
    if ((d->flags & kHidden) || (d->type != 'A' && d->type != 'S'))
        return;
    Glyph* row = FindRow(d->name);
    if (!row) {
        AddRow(base, *d);
        return;
    }
    char text[160];
    ValueText(*d, base, text, sizeof text);
    if (Glyph* cell = ListBox::GetCell(list_, 1, ListBox::IndexOfRow(list_, row)))
        String::SetText(cell, text);
}

// ---- Window -------------------------------------------------------------------------------------------------------

CompanionInfoWindow::~CompanionInfoWindow() {
    tabs_.reset();
}

bool CompanionInfoWindow::Build(Glyph* parent, const WindowPlacement* placement, const char* title) {
    V3DMATLIB* skin = parent ? Glyph::GetSkin(parent) : nullptr;
    V3DBITMAP* bkgd = skin ? V3D_MatLib_FindBitmap(skin, "vitals_bkgd") : nullptr;
    WindowPlacement p{};
    if (placement)
        p = *placement;
    // A position of (0, 0) counts as unset, as does any negative coordinate; (0, 50) is kept. With
    // a 200 by 90 bitmap the default is (200, 180), and without the bitmap it is (0, 0).
    if (!placement || p.x < 0 || p.y < 0 || (p.x == 0 && p.y == 0)) {
        p.x = bkgd ? bkgd->width : 0;
        p.y = bkgd ? 2 * bkgd->height : 0;
    }
    // The size is fixed here, so a width or height in the caller's placement has no effect.
    p.width = kWidth;
    p.height = kHeight;
    if (!BuildFrame(this, parent, kFrameId, kFrameFlags, &p, title))
        return false;
    int32_t w = kWidth, h = kHeight;
    GetClientSize(this, &w, &h);
    if (w <= 0 || h <= 0)
        w = kWidth, h = kHeight;
    tabs_ = std::make_unique<TabGroup>();
    if (TabGroup::Create(TabGroup::kTabRowHeight, tabs_.get(), client, 0, 2, w)) {
        tabs_->pageWidth = w;
        // The 2 is the margin above the tab row. OnEvent repeats this arithmetic on a resize, so
        // the two places must change together.
        tabs_->pageHeight = h - 2 - TabGroup::kTabRowHeight;
        // Added first so that it has index 0, the tab Refresh selects when the pack has no slots.
        stats = new CompanionStatsTab(this);
        TabGroup::AddTab(tabs_.get(), stats, true);
        inventory = new CompanionInventoryTab(this);
        TabGroup::AddTab(tabs_.get(), inventory, true);
        // The pages hang below the tab row inside the group's area: that area fills the client under its margin.
        // Left at the tab row's height it hid the pages from the pointer (clicks and drags on the pack's slots
        // found the window behind them) until the window was first resized.
        tabs_->ResizeBar(w, h - 2);
    }
    // Names the base class to bypass this class's override. The result is true even if the tab
    // group could not be created; stats and inventory are then null, which is why their users test
    // them.
    GameWindow::Show(false, false);
    return true;
}

Actor* CompanionInfoWindow::Companion() const {
    GameWorld* world = TheGameWorld();
    return world && !companion_.IsNull() ? world->FindCharacter(companion_) : nullptr;
}

// Only records the UID and marks the window; the tabs are refilled by the next Refresh. Binding
// the same companion again costs nothing, and null binds the empty UID.
void CompanionInfoWindow::SetCompanion(Actor* actor) {
    const UID uid = actor ? actor->uid : UID{};
    if (uid == companion_)
        return;
    companion_ = uid;
    dirty_ = true;
}

void CompanionInfoWindow::Refresh() {
    Actor* actor = Companion();
    // Returns with dirty_ still set, so a companion that is bound before it can be found in the
    // world is filled in by a later Refresh.
    if (!actor)
        return;
    if (dirty_ && inventory && tabs_) {
        const int32_t slots = packSlotsOf ? packSlotsOf(actor) : CompanionInventoryTab::kDefaultSlots;
        inventory->SetSlotCount(slots);
        TabGroupPage::SetTabVisible(tabs_.get(), inventory, slots != 0);
        // With no slots the selection falls back to tab 0, since the inventory tab has just been
        // hidden. Otherwise the current tab is selected again: index 1 with 64 slots stays 1.
        TabGroup::Select(tabs_.get(), slots == 0 ? 0 : tabs_->current);
        if (stats)
            stats->Fill(actor);
    }
    dirty_ = false;
}

int32_t CompanionInfoWindow::CurrentTab() const {
    return tabs_ ? tabs_->current : -1;
}

// An index out of range is ignored, so a stale saved value leaves the selection alone; with two
// pages, -1 and 2 both do nothing.
void CompanionInfoWindow::SelectTab(int32_t index) {
    if (tabs_ && index >= 0 && index < tabs_->PageCount())
        TabGroup::Select(tabs_.get(), index);
}

// Hiding does not refresh, so a pending change waits until the window is next shown or Refresh is
// called directly.
void CompanionInfoWindow::Show(bool show, bool playSound) {
    GameWindow::Show(show, playSound);
    if (show)
        Refresh();
}

// Reacts only to the client area's own resize, where args[1] and args[2] are the new width and
// height. A client of 300 by 280 gives a tab group area of 300 by 278, and pages shorter than that
// by the tab row. The message still goes on to the base class.
int32_t CompanionInfoWindow::OnEvent(Glyph* g, int32_t message, intptr_t* args) {
    if (message == GM_RESIZED && g == client && args && tabs_ && tabs_->bar) {
        const int32_t w = int32_t(args[1]), h = int32_t(args[2]);
        tabs_->ResizeBar(w, h - 2);
        tabs_->pageWidth = w;
        tabs_->pageHeight = h - 2 - TabGroup::kTabRowHeight;
        for (int32_t i = 0; i < tabs_->PageCount(); ++i)
            if (TabGroupPage* page = tabs_->Page(i))
                page->Resize(tabs_->pageWidth, tabs_->pageHeight);
    }
    return GameWindow::OnEvent(g, message, args);
}
