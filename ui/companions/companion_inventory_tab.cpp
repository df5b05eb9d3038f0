// The companion's pack: the inventory tab's grid of mount inventory slots, its weight line, the item menu and the
// move back to the player's pack.
#include <algorithm>
#include <cstdio>

#include "core/log.h"
#include "game/entities/actor.h"
#include "game/player/companions/pnpc_mgr.h"
#include "gui/desktop.h"
#include "gui/glyph.h"
#include "gui/glyph_message.h"
#include "gui/widgets/string.h"
#include "gui/widgets/widget_classes.h"
#include "gui/windows/control_helpers.h"
#include "gui/windows/popup_menu.h"
#include "gui/windows/window_services.h"
#include "net/connection.h"
#include "net/packet_buffer.h"
#include "ui/companions/companion_info_wnd.h"
#include "ui/companions/companion_local.h"
#include "ui/companions/companion_windows.h"
#include "ui/companions/garage_wnd.h"
#include "ui/items/item_record.h"
#include "ui/items/item_slot_list.h"
#include "ui/items/pack_wnd.h"
#include "ui/known_actions.h"
#include "ui/local_player.h"
#include "ui/request_senders.h"
#include "ui/ui_manager.h"
#include "ui/ui_shell.h"

namespace {

constexpr uint8_t kAnySlot = 255;  // the destroy request's slot code for an item outside the pack's tabs

// Property and state bits the menu tests.
constexpr uint32_t kNoTradeOrDrop = 0x1;
// Either this bit or kNoTradeOrDrop greys the Drop row, so a record with only one of the two set
// is still refused.
constexpr uint32_t kNoGroundDrop = 0x2;
constexpr uint32_t kNoDestroy = 0x8;
constexpr uint32_t kFood = 0x10;
constexpr uint32_t kDrink = 0x20;
constexpr uint8_t kFullCondition = 'd';

using Rule = bool (*)(const ItemRecord&);

// ShowContextMenu tests shown first and skips the row if it fails; greyed then decides whether a
// listed row is disabled. A fixed text wins over textOf.
struct MenuRow {
    const char* text;  // null with a null textOf: a separator
    const char* (*textOf)(const ItemRecord&);
    int32_t command;
    Rule shown;   // null: always
    Rule greyed;  // null: never
};

const char* UseText(const ItemRecord& r) {
    return (r.properties & kFood) ? " Eat " : (r.properties & kDrink) ? " Drink " : " Use ";
}
// Tests the same bits in the same order as UseText, so the label and the command agree. With both
// bits set (0x30) food wins in both: the row reads " Eat " and carries kEat.
int32_t UseCommand(const ItemRecord& r) {
    return (r.properties & kFood)    ? CompanionInventoryTab::kEat
           : (r.properties & kDrink) ? CompanionInventoryTab::kDrink
                                     : CompanionInventoryTab::kUse;
}
// Ignores the item: the setting alone decides whether Drop is listed, and it is asked for each
// time a menu is filled.
bool GroundDrops(const ItemRecord&) {
    return UiShellCall::ConfigBool("GroundDrops");
}

// The companion pack's item menu, in order. " Use " is listed for usable items but never offered here.
const MenuRow kMenuRows[] = {
    {" Destroy ", nullptr, CompanionInventoryTab::kDestroy, nullptr,
     [](const ItemRecord& r) { return (r.properties & kNoDestroy) || (r.stateFlags & kStatePrecious); }},
    {nullptr, nullptr, 0, nullptr, nullptr},
    {" Split ", nullptr, CompanionInventoryTab::kSplit, [](const ItemRecord& r) { return r.count > 1; }, nullptr},
    {" Drop ", nullptr, CompanionInventoryTab::kDrop, GroundDrops,
     [](const ItemRecord& r) { return (r.properties & (kNoTradeOrDrop | kNoGroundDrop)) != 0; }},
    {" Repair ", nullptr, CompanionInventoryTab::kRepair, [](const ItemRecord& r) { return r.equipMask != 0; },
     [](const ItemRecord& r) { return r.condition == kFullCondition; }},
    {" To Pack ", nullptr, CompanionInventoryTab::kToPack, nullptr, nullptr},
    {nullptr, UseText, CompanionInventoryTab::kUse,
     [](const ItemRecord& r) { return (r.properties & kItemHasAction) != 0; }, [](const ItemRecord&) { return true; }},
    {" Examine ", nullptr, CompanionInventoryTab::kExamine, nullptr, nullptr},
};

// Makes the grid hold MountInventorySlot objects, which the dynamic_casts in MakeGrid and Slot
// rely on. The owner is not known here, so MakeGrid sets it afterwards.
InventorySlot* MakeSlot(void*, int32_t kind, int32_t index, Glyph* parent) {
    return new MountInventorySlot(kind, index, parent);
}

}  // namespace

// ---- Slot ---------------------------------------------------------------------------------------------------------

MountInventorySlot::MountInventorySlot(int32_t kind, int32_t index, Glyph* parent)
    : InventorySlot(kind, index, parent, 0, 0, 0, 0) {}

// The index goes into the requests that name this slot; nonMount selects which of the two
// companion tabs OnAltClick asks for its menu.
void MountInventorySlot::SetOwner(uint8_t ownerIndex, bool nonMount) {
    ownerIndex_ = ownerIndex;
    nonMount_ = nonMount;
}

// Returns true for an empty slot as well; only the menu is left out. The first two message
// arguments become the menu's position.
bool MountInventorySlot::OnAltClick(GlyphMessage* m) {
    slot.DestroyTooltip();
    CompanionInventoryTab* tab = CompanionInventory(nonMount_);
    if (tab && slot.record.baseId != 0)
        tab->ShowContextMenu(this, int32_t(m->args[0]), int32_t(m->args[1]));
    return true;
}

// Writes one byte for the companion, then 16 bits for the slot, the same leading fields that
// MoveToPack sends.
void MountInventorySlot::WriteLocation(PacketBuffer* packet) {
    if (!packet)
        return;
    packet->WriteUInt8(ownerIndex_);
    packet->WriteInt16(int16_t(slot.index));
}

// ---- Tab ----------------------------------------------------------------------------------------------------------

CompanionInventoryTab::~CompanionInventoryTab() {
    ForgetGrid();
}

const char* CompanionInventoryTab::GetLabel() {
    // Static, so that a pointer into it is still valid after the return. All tabs share the
    // buffer, which works because they all load the same string.
    static char label[32];
    return CompanionString(kInventoryTitle, label, sizeof label);
}

// Clearing the pointer makes a second call harmless and lets the other methods treat the tab as
// having no slots, since they test grid_ before using it.
void CompanionInventoryTab::ForgetGrid() {
    if (!grid_)
        return;
    delete grid_;
    grid_ = nullptr;
}

// Needs both a slot count and a container, so whichever of Build and SetSlotCount comes second
// makes the grid. It overwrites grid_ without deleting it, so an old grid must be forgotten first.
void CompanionInventoryTab::MakeGrid() {
    if (slotCount_ <= 0 || !container)
        return;
    PNPCMgr* mgr = Manager();
    Actor* companion = window_ ? window_->Companion() : nullptr;
    const PNPCRecord* vehicle = mgr->GetActiveVehicle();
    // A pet is recognised by its id matching the active vehicle record. With no window, companion
    // or record the tab counts as a mount's, which also decides the index looked up below and the
    // menu opened later.
    isPet_ = companion && vehicle && companion->uid == vehicle->uid;
    const int index = isPet_ ? mgr->FindActiveVehicle() : mgr->FindActiveMount();
    grid_ = new ItemSlotList(MountInventorySlot::kContainerKind, true);
    grid_->SetSlotMaker(MakeSlot, this);
    if (!grid_->CreateGrid(container, 1, 1, width_ - 2, height_ - 2)) {
        delete grid_;
        grid_ = nullptr;
        return;
    }
    grid_->Fill(slotCount_);
    grid_->Layout(width_ - 2, height_ - 2);
    // Owners can be set only after Fill has made the slots; a slot made later than this would keep
    // whatever owner it was constructed with.
    for (InventorySlot* s : grid_->slots)
        if (auto* m = dynamic_cast<MountInventorySlot*>(s))
            m->SetOwner(uint8_t(index), isPet_);
}

void CompanionInventoryTab::Build(Glyph* parent, int32_t width, int32_t height) {
    container = parent;
    width_ = width;
    // The bottom 20 units are kept for the weight line. For a height of 200 the grid gets 178
    // starting at 1, ending at 179, and the label starts at 181.
    height_ = height - 20;
    MakeGrid();
    weightLabel_ = CreateControl(parent, StringClassId, kWeightWidth, kWeightHeight, width - kWeightWidth, height - 19,
                                 -1, "", nullptr, nullptr);
    WindowService::ApplyTextColor(weightLabel_, kThemeText);
    UpdateWeight(-1);
}

// The new grid does not take over the old one's items, so they have to be set again after this
// call. A negative count is treated as 0, which leaves the tab without a grid.
void CompanionInventoryTab::SetSlotCount(int32_t n) {
    ForgetGrid();
    slotCount_ = std::max(n, 0);
    MakeGrid();
    UpdateWeight(-1);
}

// The range check behind the methods that take a slot number: with 20 slots, 0 to 19 are valid and
// 20 gives null.
MountInventorySlot* CompanionInventoryTab::Slot(int32_t slot) const {
    if (!grid_ || slot < 0 || slot >= slotCount_)
        return nullptr;
    return dynamic_cast<MountInventorySlot*>(grid_->At(slot));
}

// A baseId of 0 marks an empty slot. The pointer leads into the slot's own record, so it must not
// be kept across a change to that slot or a SetSlotCount.
ItemRecord* CompanionInventoryTab::GetItem(int32_t slot) const {
    MountInventorySlot* s = Slot(slot);
    return s && s->slot.record.baseId != 0 ? &s->slot.record : nullptr;
}

// An empty record is refused without a log line, so a slot is emptied through ClearSlot instead;
// only a slot out of range is logged.
bool CompanionInventoryTab::SetItem(int32_t slot, const ItemRecord& record) {
    MountInventorySlot* s = Slot(slot);
    if (!s || record.baseId == 0) {
        if (!s)
            LogPrintf(5, "Companion pack: slot %d lies outside its %d slots; item %d dropped", slot, slotCount_,
                      record.itemId);
        return false;
    }
    s->SetItem(record);
    UpdateWeight(-1);
    return true;
}

void CompanionInventoryTab::ClearSlot(int32_t slot) {
    MountInventorySlot* s = Slot(slot);
    if (!s)
        return;
    s->SetItem(ItemRecord());
    UpdateWeight(-1);
}

// Swaps the two slots, so moving onto an empty one leaves the source empty, and an occupied
// target's item goes back to the source.
void CompanionInventoryTab::MoveItem(int32_t from, int32_t to) {
    if (from == to)
        return;
    MountInventorySlot* a = Slot(from);
    MountInventorySlot* b = Slot(to);
    if (!a || !b)
        return;
    // Both records are copied before either slot changes; with references, the first SetItem would
    // overwrite the item still to be placed in the other slot.
    const ItemRecord first(a->slot.record);
    const ItemRecord second(b->slot.record);
    a->SetItem(second);
    b->SetItem(first);
    UpdateWeight(-1);
}

// A split in progress is cancelled; otherwise the slot just gets its icon shown again.
void CompanionInventoryTab::ReleaseSlot(int32_t slot) {
    MountInventorySlot* s = Slot(slot);
    if (!s)
        return;
    if (s->slot.splitPending)
        s->slot.CancelSplit();
    else
        s->ShowIcon();
}

// Passing -1 means "keep the capacity", which is how the item methods refresh the line; other
// values go through PackCapacityOf first. The load is summed afresh from the grid, so there is no
// running total to keep in step.
void CompanionInventoryTab::UpdateWeight(int32_t v) {
    if (v != -1)
        capacity_ = PackCapacityOf(v);
    double grams = 0;
    if (grid_)
        for (InventorySlot* s : grid_->slots) {
            const ItemRecord& r = s->slot.record;
            // extraValue is the weight of one unit in grams, and a count of 0 weighs as one. Three
            // units of 400 and one item of 500 with count 0 make 1700, shown as "1.7".
            if (r.baseId != 0)
                grams += double(r.extraValue) * double(r.count ? r.count : 1);
        }
    char text[64];
    std::snprintf(text, sizeof text, "%.1f / %.1f", grams / 1000.0, double(capacity_));
    if (weightLabel_)
        String::SetText(weightLabel_, text);
}

const char* CompanionInventoryTab::WeightText() const {
    const char* t = weightLabel_ ? String::GetText(weightLabel_) : nullptr;
    return t ? t : "";
}

// Matches by baseId, so separate stacks of the same kind add up. A count of 0 falls back to the
// charges: a stack of 5 and an item with count 0 and 3 charges give 8.
int32_t CompanionInventoryTab::CountItems(const ItemRecord& item) const {
    int32_t n = 0;
    if (grid_)
        for (InventorySlot* s : grid_->slots) {
            const ItemRecord& r = s->slot.record;
            if (r.baseId != 0 && r.baseId == item.baseId)
                n += r.count ? r.count : r.charges;
        }
    return n;
}

void CompanionInventoryTab::MarkAllForRedraw() {
    if (grid_)
        for (InventorySlot* s : grid_->slots)
            s->slot.ShowStateIcons();
}

void CompanionInventoryTab::ShowContextMenu(MountInventorySlot* s, int32_t x, int32_t y) {
    if (!s || s->slot.record.baseId == 0)
        return;
    // Clears the selection on every slot before the menu opens, not just on the clicked one.
    if (grid_)
        for (InventorySlot* each : grid_->slots)
            Glyph::SetSelected(each->background, 0);
    Glyph* menu = OpenPopupMenu(isPet_ ? kPetMenu : kMountMenu, s->slot.index);
    if (!menu)
        return;
    menuSlot_ = s->slot.index;
    const ItemRecord& r = s->slot.record;
    for (const MenuRow& row : kMenuRows) {
        if (row.shown && !row.shown(r))
            continue;
        const char* text = row.text ? row.text : row.textOf ? row.textOf(r) : nullptr;
        if (!text) {
            AddPopupMenuItem(nullptr, 0, 0, menu);
            continue;
        }
        // The use row is the one row whose command depends on the item, to match the label that
        // UseText gave it.
        const int32_t command = row.command == kUse ? UseCommand(r) : row.command;
        const uint32_t flags = row.greyed && row.greyed(r) ? uint32_t(POPUP_ITEM_DISABLED) : 0u;
        // The label belongs to the menu once it has been added; it is freed here only if the menu
        // did not take it.
        Glyph* label = String::CreateUniform(text);
        if (label && !AddPopupMenuItem(label, command, flags, menu))
            Glyph::Free(label);
    }
    ShowPopupMenu(x, y, s->background);
}

void CompanionInventoryTab::MenuClosed() {
    MarkAllForRedraw();
}

// Looks the slot up again instead of relying on the record the menu was built from, since the item
// may have gone while the menu was open. The icons are refreshed before that check, so this
// happens even when the command is dropped.
void CompanionInventoryTab::OnMenuCommand(int32_t slot, int32_t command) {
    if (!grid_)
        return;
    MarkAllForRedraw();
    MountInventorySlot* s = Slot(slot);
    const ItemRecord* r = GetItem(slot);
    if (!s || !r)
        return;
    UIMgr* ui = TheUIMgr();
    switch (command) {
        case kExamine:
            s->Examine();
            break;
        case kToPack:
            MoveToPack(slot);
            break;
        // All three send the same request with the item's id; they differ only in the menu's
        // wording.
        case kDrink:
        case kEat:
        case kUse:
            UseItem(ui, nullptr, uint32_t(r->itemId), 0, 0);
            break;
        case kDrop:
            SendDropItem(uint32_t(r->itemId), 0, UID{}, nullptr);
            break;
        case kSplit:
            // The split dialog is reached through a table entry that may be unset, in which case
            // Split does nothing. Without desktop data it opens at 0, 0.
            if (ItemSlotServicesTable().showSplitDialog) {
                const DesktopData* d = Desktop::GetData(Desktop::GetCurrent());
                ItemSlotServicesTable().showSplitDialog(static_cast<ItemSlot*>(&s->slot), r->count, d ? d->pointerX : 0,
                                                        d ? d->pointerY : 0);
            }
            break;
        case kDestroy:
            SendDestroyItem(r->name, uint32_t(r->itemId), 0, kAnySlot, true, true);
            break;
        case kRepair:
            UseItemAction11(ui, uint32_t(r->itemId));
            break;
        default:
            break;
    }
}

// Only sends a request: the item stays in its slot here until SetItem, ClearSlot or a new grid
// changes it. A dead player gets a chat line, with no sound or message.
void CompanionInventoryTab::MoveToPack(int32_t slot) {
    MountInventorySlot* s = Slot(slot);
    const ItemRecord* r = GetItem(slot);
    if (!s || !r)
        return;
    if (local_player::IsDead()) {
        PostSystemChatLine(kDeadRefusal);
        return;
    }
    char sound[48];
    std::snprintf(sound, sizeof sound, "pickup_%s", r->soundName);
    UiShellCall::PlaySound(sound);
    LogPrintf(8, "Submitting PNPCToSackRequest Request");
    if (PacketBuffer* c = GameConnection()) {
        // The fields must keep this order and width: a byte for the owner, then three 16-bit
        // values, seven bytes in all.
        c->BeginMessage(kMsgToPack);
        c->WriteUInt8(s->GetOwnerIndex());
        c->WriteInt16(int16_t(slot));
        c->WriteInt16(-1);
        c->WriteInt16(0);
        c->EndMessage();
    }
}
