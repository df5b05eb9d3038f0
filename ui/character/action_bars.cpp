// The action bars' slots: ids, cells, placement, swaps, busy look, cooldowns, items and the saved form.
#include "ui/character/action_bars.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <unordered_map>

#include "ui/character/action_look_local.h"
#include "ui/items/item_record.h"
#include "ui/known_actions.h"
#include "ui/ui_manager.h"
#include "ui/window_layout.h"

namespace {

using action_look::kToggleable;
// Keeps the content and state of a bar's slots and maps its share of one common numbering onto a
// grid. Public indices are 0-based over the whole numbering, while the stored first and last slot
// are 1-based and inclusive, hence the loops from first - 1 to last - 1. A drop is a Hover
// followed by a drop method that reads the cell through GetDropIndex. Action times live in a table
// shared by the bars, item times in the ItemAction a slot points to, and slots copy the sweep
// times from these. SetSlotCount empties the bar and readies it for ApplySavedSlots.
constexpr uint32_t kNoBusyLook = 0x10000;

std::unordered_map<uint32_t, ActionBarTimes>& TimesTable() {
    static std::unordered_map<uint32_t, ActionBarTimes> table;
    return table;
}

KnownAction* DefaultLookup(uint32_t actionId) {
    return FindKnownAction(TheUIMgr(), actionId);
}
BarActionLookup g_lookup = DefaultLookup;

// Cuts a long name to 127 characters plus the terminator, and turns null into an empty name.
void CopyName(char (&to)[128], const char* from) {
    std::snprintf(to, sizeof to, "%s", from ? from : "");
}

// The busy value a slot takes from a request of `action`: its own action uses ready; one sharing a channel bit uses
// ready when the channel is not 0, else 1. -1: the slot is not concerned.
int32_t BusyValue(uint32_t slotId, int32_t slotChannel, const KnownAction& action, bool ready) {
    if (slotId == action.actionId)
        return ready ? 1 : 0;
    // Channels are bit sets, so 6 and 4 share a bit and count as related, while 2 and 4 do not.
    if ((slotChannel & action.channel) != 0)
        return action.channel != 0 ? (ready ? 1 : 0) : 1;
    return -1;
}

}  // namespace

// Inserts an empty entry when there is none. The reference stays good while other entries are
// added, but not past ResetActionBarTimes.
ActionBarTimes& ActionTimes(uint32_t actionId) {
    return TimesTable()[actionId];
}
// Looks without inserting, so asking about an action leaves no entry behind; null means that it
// has not been timed.
const ActionBarTimes* FindActionTimes(uint32_t actionId) {
    auto it = TimesTable().find(actionId);
    return it == TimesTable().end() ? nullptr : &it->second;
}
void ResetActionBarTimes() {
    TimesTable().clear();
}

// The callbacks that supply live counts and items. The users here test each one, and a missing
// callback counts as nothing found.
BarItemSource& ActionBarItemSource() {
    static BarItemSource source;
    return source;
}

void SetBarActionLookup(BarActionLookup lookup) {
    // Null restores the default, so the stored function can be called without a check.
    g_lookup = lookup ? lookup : DefaultLookup;
}
KnownAction* BarFindAction(uint32_t actionId) {
    return g_lookup(actionId);
}

ActionBarSlots::ActionBarSlots(int32_t index, int32_t rows, int32_t columns, int32_t bars, bool vertical)
    : index_(std::clamp(index, 0, 1)),
      rows_(rows > 0 ? std::min(rows, kBarMaxCells) : 2),
      columns_(columns > 0 ? std::min(columns, kBarMaxCells) : 12),
      vertical_(vertical) {
    // Two bars split the 96 ids evenly: bar 0 gets 1 to 48 and bar 1 gets 49 to 96. A single bar
    // gets all of them.
    const int32_t n = kBarSlotIds / std::clamp(bars, 1, 2);
    firstSlot_ = n * index_ + 1;
    lastSlot_ = n * (index_ + 1);
    slotCount_ = n;
}

// Works on the rank inside the bar; the added 1 steps over the outline pixel. Rank 15 with 12
// columns lies in column 3, row 1, at (106, 36). Vertical with 12 rows, it lies in column 1, row
// 3, at (36, 106).
BarCell ActionBarSlots::CellOf(int32_t index) const {
    const int32_t r = index - firstSlot_ + 1;
    if (vertical_)
        return {(r / rows_) * kBarCellSize + 1, (r % rows_) * kBarCellSize + 1};
    return {(r % columns_) * kBarCellSize + 1, (r / columns_) * kBarCellSize + 1};
}

void ActionBarSlots::Hover(int32_t x, int32_t y) {
    // The client is one pixel wider and higher than its cells: its last pixel row and column belong to no cell, so
    // a hover there never names a slot beyond the grid (or of the other bar).
    if (x < 0 || y < 0 || x >= columns_ * kBarCellSize || y >= rows_ * kBarCellSize) {
        ClearHover();
        return;
    }
    hoverColumn_ = x / kBarCellSize;
    hoverRow_ = y / kBarCellSize;
}

int32_t ActionBarSlots::GetDropIndex() const {
    if (hoverRow_ < 0 || hoverColumn_ < 0)
        return -1;
    // The final -1 turns the 1-based first slot into an index. On bar 1 starting at 49 with 12
    // columns, row 1 and column 3 give 49 + 12 + 3 - 1 = 63.
    const int32_t index = vertical_ ? firstSlot_ + hoverRow_ + hoverColumn_ * rows_ - 1
                                    : firstSlot_ + hoverRow_ * columns_ + hoverColumn_ - 1;
    // A grid can have more cells than the bar has slots; a cell past the last one counts as no
    // target.
    return Holds(index) ? index : -1;
}

// Null for an index the bar does not hold, -1 included, so callers can pass an unset index and
// test the result.
BarSlot* ActionBarSlots::Slot(int32_t index) {
    return Holds(index) ? &slots_[index] : nullptr;
}
const BarSlot* ActionBarSlots::Slot(int32_t index) const {
    return Holds(index) ? &slots_[index] : nullptr;
}

int32_t ActionBarSlots::PlaceAction(int32_t index, uint32_t actionId) {
    if (actionId == 0)
        return -1;
    // A negative index asks for automatic placement: the first free slot is taken, unless the
    // action already sits in a slot before it. A given index skips this search, so an action can
    // be put on a bar more than once by hand.
    if (index < 0) {
        for (int32_t i = firstSlot_ - 1; i <= lastSlot_ - 1; ++i) {
            const BarSlot& slot = slots_[i];
            if (slot.tag == kBarSlotAction && slot.actionId == actionId)
                return -1;
            if (slot.tag == kBarSlotEmpty) {
                // The search stops at the first free slot even if it lies past the limit. The
                // second of two bars begins at index 48, so it takes no automatic placement.
                if (i < kBarAutoPlaceLimit)
                    index = i;
                break;
            }
        }
        if (index < 0)
            return -1;
    }
    BarSlot* slot = Slot(index);
    if (!slot)
        return -1;
    *slot = BarSlot{};
    slot->tag = kBarSlotAction;
    slot->actionId = actionId;
    // An action placed in the middle of its cooldown picks up the running sweep instead of looking
    // ready.
    if (const ActionBarTimes* times = FindActionTimes(actionId); times && times->coolingDown) {
        slot->sweepStart = times->cooldownStart;
        slot->sweepEnd = times->cooldownEnd;
    }
    return index;
}

bool ActionBarSlots::PlaceItem(int32_t index, const ActionBarItem& item) {
    BarSlot* slot = Slot(index);
    if (!slot)
        return false;
    *slot = BarSlot{};
    slot->tag = kBarSlotItem;
    // The item is copied, but its action pointer still refers to an object owned elsewhere.
    // ReleaseItemAction has to be called before that object goes away.
    slot->item = item;
    if (item.itemAction && item.itemAction->coolingDown) {
        slot->sweepStart = item.itemAction->cooldownStart;
        slot->sweepEnd = item.itemAction->cooldownEnd;
    }
    return true;
}

bool ActionBarSlots::PlaceSavedItem(const char* name, int32_t index, int32_t baseId, int32_t icon, int32_t kind) {
    // Just the saved details are known at this point. RefreshItems adds the item id, the action
    // and the count once the live item is found.
    ActionBarItem item;
    item.kind = kind;
    item.baseId = baseId;
    item.iconNumber = icon;
    CopyName(item.name, name);
    return PlaceItem(index, item);
}

bool ActionBarSlots::PlaceInventoryItem(int32_t kind, int32_t itemId, int32_t baseId, uint32_t properties,
                                        int32_t iconId, const char* name, ItemAction* action, int32_t index) {
    ActionBarItem item;
    item.itemId = itemId;
    item.kind = kind;
    item.baseId = baseId;
    item.usable = (properties & kItemHasAction) ? 1 : 0;
    item.resolved = 1;
    item.iconNumber = iconId;
    CopyName(item.name, name);
    item.itemAction = action;
    const BarItemSource& source = ActionBarItemSource();
    // Kind 1 is gear and counts charges; other items count what is in the pack. Without a callback
    // the count is 0, and the slot looks used up.
    auto count = kind == 1 ? source.gearCharges : source.packCount;
    item.count = count ? count(baseId) : 0;
    return PlaceItem(index, item);
}

void ActionBarSlots::RemoveSlot(int32_t index) {
    if (BarSlot* slot = Slot(index))
        *slot = BarSlot{};
}

void ActionBarSlots::BeginDrag(int32_t index) {
    BarSlot* slot = Slot(index);
    if (!slot || slot->tag == kBarSlotEmpty)
        return;
    // The content stays in the slot and is just hidden, so an aborted drag needs no copy to
    // restore.
    dragSource_ = index;
    slot->state = 0;
    slot->enabled = 0;
    slot->visible = 0;
}

void ActionBarSlots::CancelDrag() {
    // Does nothing to the slots when no drag is under way, since index -1 yields null. It is
    // therefore fine to call after a finished drop as well as after an aborted one.
    if (BarSlot* slot = Slot(dragSource_)) {
        slot->enabled = 1;
        slot->visible = 1;
    }
    dragSource_ = -1;
    ClearHover();
}

bool ActionBarSlots::DropSlot(ActionBarSlots& from, int32_t fromIndex) {
    const int32_t d = GetDropIndex();
    BarSlot* source = from.Slot(fromIndex);
    if (d < 0 || !source || source->tag == kBarSlotEmpty)
        return false;
    // Copied up front because the assignments below overwrite the source slot on a swap.
    const BarSlot moving = *source;
    const bool sameBar = &from == this;
    if (sameBar) {
        if (d == fromIndex) {
            // Dropped on its own cell: it stays.
            slots_[d].enabled = slots_[d].visible = 1;
            return true;
        }
        // The slot at the drop cell takes the dragged slot's place (a swap), or the place empties.
        slots_[fromIndex] = slots_[d];
        slots_[fromIndex].enabled = slots_[fromIndex].visible = 1;
    }
    // A slot of the other bar stays there hidden until the bars are next built (it is still written out). What the
    // drop cell held goes to the first free slot below 12, as an automatic placement would put it, rather than
    // being lost.
    const BarSlot displaced = slots_[d];
    // Filled before the search for a free slot, so the displaced content cannot be put straight
    // back into the drop cell.
    slots_[d] = moving;
    if (!sameBar && displaced.tag != kBarSlotEmpty) {
        for (int32_t i = firstSlot_ - 1; i <= lastSlot_ - 1; ++i) {
            if (slots_[i].tag != kBarSlotEmpty)
                continue;
            if (i < kBarAutoPlaceLimit) {
                slots_[i] = displaced;
                slots_[i].enabled = slots_[i].visible = 1;
            }
            break;
        }
    }
    // The copy was taken while the source was hidden by BeginDrag, so the moved slot has to be
    // shown and enabled again.
    slots_[d].enabled = slots_[d].visible = 1;
    slots_[d].state = 0;
    return true;
}

bool ActionBarSlots::DropAction(uint32_t actionId) {
    if (actionId == 0)
        return false;
    const int32_t d = GetDropIndex();
    // Over a cell the old content goes and the action takes its place. Outside the grid nothing is
    // removed, and PlaceAction gets -1 and looks for a free slot itself.
    if (d >= 0)
        RemoveSlot(d);
    return PlaceAction(d, actionId) >= 0;
}

bool ActionBarSlots::DropInventoryItem(int32_t kind, int32_t itemId, int32_t baseId, uint32_t properties,
                                       int32_t iconId, const char* name, ItemAction* action) {
    const int32_t d = GetDropIndex();
    // Outside the cells there is no slot to take the item: the drop is cancelled.
    if (d < 0 || (kind != 0 && kind != 1) || !(properties & kItemHasAction))
        return false;
    // Applies to pack items alone; gear with the same bits is accepted.
    if (kind == 0 && action && (action->actionValue1 & 0x3) != 0)
        return false;
    // All refusals come before this line, so a rejected drop leaves the cell as it was.
    RemoveSlot(d);
    return PlaceInventoryItem(kind, itemId, baseId, properties, iconId, name, action, d);
}

void ActionBarSlots::SetActionBusy(const KnownAction& action, bool ready) {
    if (action.flags & kNoBusyLook)
        return;
    for (int32_t i = firstSlot_ - 1; i <= lastSlot_ - 1; ++i) {
        BarSlot& slot = slots_[i];
        int32_t value = -1;
        bool coolingDown = false;
        if (slot.tag == kBarSlotAction) {
            const KnownAction* own = BarFindAction(slot.actionId);
            // An action that is no longer known counts as channel 0, so it can match by id but not
            // by channel.
            value = BusyValue(slot.actionId, own ? own->channel : 0, action, ready);
            const ActionBarTimes* times = FindActionTimes(slot.actionId);
            coolingDown = times && times->coolingDown;
            // A request for a toggleable action leaves action slots alone, but item slots that
            // match are still handled below.
            if (value < 0 || (action.flags & kToggleable))
                continue;
        } else if (slot.tag == kBarSlotItem && slot.item.itemAction) {
            const ItemAction& own = *slot.item.itemAction;
            value = BusyValue(uint32_t(own.actionId), own.channel, action, ready);
            coolingDown = own.coolingDown != 0;
            if (value < 0)
                continue;
        } else {
            continue;
        }
        // The busy look needs both a use time and a reuse time, and a slot that is cooling down
        // keeps its state, since the sweep already shows that it cannot be used.
        if (action.useTime != 0 && action.reuseTime > 0 && !coolingDown) {
            // The value is 1 for ready, the state is 1 for busy, hence the subtraction: an action
            // just requested gives value 0 and state 1. An item slot is also disabled for that
            // time.
            slot.state = uint8_t(1 - value);
            if (slot.tag == kBarSlotItem)
                slot.enabled = uint8_t(value);
        }
    }
}

void ActionBarSlots::StartCooldown(const KnownAction& action, double now, double end) {
    // Action slots take their times from the shared table, so the caller has to have stored them
    // there first. Without an entry, the action slots get no sweep.
    const ActionBarTimes* times = FindActionTimes(action.actionId);
    for (int32_t i = firstSlot_ - 1; i <= lastSlot_ - 1; ++i) {
        BarSlot& slot = slots_[i];
        if (slot.tag == kBarSlotAction) {
            const KnownAction* own = BarFindAction(slot.actionId);
            const bool same = slot.actionId == action.actionId;
            // Actions cool down together when they have the same non-zero extra value and at least
            // one flag in common.
            const bool grouped = own && action.extra != 0 && own->extra == action.extra && (own->flags & action.flags);
            if ((same || grouped) && times) {
                slot.sweepStart = times->cooldownStart;
                slot.sweepEnd = times->cooldownEnd;
            }
        } else if (slot.tag == kBarSlotItem && slot.item.itemAction) {
            ItemAction& own = *slot.item.itemAction;
            // An item is concerned when it has the same action or when its channels share a bit
            // with the action's.
            if (uint32_t(own.actionId) != action.actionId && !(own.channel & action.channel))
                continue;
            // The times go into the item's action as well as the slot, because UseSlot and the
            // tooltip read them from there.
            own.cooldownStart = now;
            own.cooldownEnd = end;
            own.coolingDown = 1;
            slot.sweepStart = now;
            slot.sweepEnd = end;
            slot.enabled = 0;
            // Also noted under the action's own id, so that an action slot for it is refused by
            // UseSlot too.
            ActionBarTimes& shared = ActionTimes(action.actionId);
            shared.cooldownEnd = end;
            shared.coolingDown = 1;
        }
    }
}

void ActionBarSlots::EndCooldown(uint32_t actionId) {
    const KnownAction* action = BarFindAction(actionId);
    for (int32_t i = firstSlot_ - 1; i <= lastSlot_ - 1; ++i) {
        BarSlot& slot = slots_[i];
        if (slot.tag == kBarSlotAction && slot.actionId == actionId) {
            slot.sweepStart = slot.sweepEnd = 0;
        } else if (slot.tag == kBarSlotItem && slot.item.itemAction) {
            ItemAction& own = *slot.item.itemAction;
            // Uses the same channel rule as StartCooldown, so items that began cooling together
            // are released together. For an unknown action just the id can match.
            if (uint32_t(own.actionId) != actionId && !(action && (own.channel & action->channel)))
                continue;
            own.cooldownStart = own.cooldownEnd = 0;
            own.coolingDown = 0;
            slot.sweepStart = slot.sweepEnd = 0;
            // Undoes the disabling done when the cooldown began; without it the item would stay
            // out of reach of its key.
            slot.enabled = 1;
        }
    }
}

void ActionBarSlots::RemoveAction(uint32_t actionId) {
    // Every slot of the bar, not only the visible grid: a deleted action leaves no slot anywhere.
    for (int32_t i = firstSlot_ - 1; i <= lastSlot_ - 1; ++i) {
        BarSlot& slot = slots_[i];
        // An action slot is emptied, whereas an item slot keeps its item and loses just the
        // pointer to the action.
        if (slot.tag == kBarSlotAction && slot.actionId == actionId)
            slot = BarSlot{};
        else if (slot.tag == kBarSlotItem && slot.item.itemAction &&
                 uint32_t(slot.item.itemAction->actionId) == actionId)
            slot.item.itemAction = nullptr;
    }
}

void ActionBarSlots::ReleaseItemAction(const ItemAction* action) {
    if (!action)
        return;
    // Goes through the whole array and not just the current range, so that no slot is left
    // pointing to the released object.
    for (BarSlot& slot : slots_) {
        if (slot.tag == kBarSlotItem && slot.item.itemAction == action)
            slot.item.itemAction = nullptr;
    }
}

void ActionBarSlots::RefreshItems(int32_t baseId) {
    // Base id 0 means every item. News about a single item is ignored until the saved slots are
    // in, because ApplySavedSlots ends with a full refresh anyway.
    if (baseId != 0 && !slotsApplied_)
        return;
    const BarItemSource& source = ActionBarItemSource();
    for (int32_t i = firstSlot_ - 1; i <= lastSlot_ - 1; ++i) {
        BarSlot& slot = slots_[i];
        if (slot.tag != kBarSlotItem || (baseId != 0 && slot.item.baseId != baseId))
            continue;
        ActionBarItem& item = slot.item;
        int32_t itemId = 0, iconId = 0;
        uint32_t properties = 0;
        const char* name = nullptr;
        ItemAction* action = nullptr;
        if (!source.findLive ||
            !source.findLive(item.kind, item.baseId, &itemId, &properties, &iconId, &name, &action)) {
            // The item stays on the bar with its icon and name, shown as used up, and comes back
            // to life when a later refresh finds it.
            item.count = 0;
            continue;
        }
        // Replaced on each refresh, since the live item with this base id may by now be a
        // different object.
        item.itemId = itemId;
        item.itemAction = action;
        // Icon, name and usability are taken over just the first time; an empty live name does not
        // wipe the saved one.
        if (!item.resolved) {
            item.usable = (properties & kItemHasAction) ? 1 : 0;
            item.iconNumber = iconId;
            if (name && *name)
                CopyName(item.name, name);
            item.resolved = 1;
        }
        auto count = item.kind == 1 ? source.gearCharges : source.packCount;
        item.count = count ? count(item.baseId) : 0;
    }
}

bool ActionBarSlots::Resize(int32_t width, int32_t height, int32_t* maxWidth, int32_t* maxHeight) {
    int32_t c = std::max(width / kBarCellSize, 1);
    int32_t r = std::max(height / kBarCellSize, 1);
    // The direction that grew gives way, rows first. With 48 slots in 4 rows of 12, a height of
    // 180 asks for 5 rows, or 60 cells, so rows go back to 48 / 12 = 4.
    if (c * r > slotCount_) {
        if (r > rows_)
            r = slotCount_ / c;
        else if (c > columns_)
            c = slotCount_ / r;
    }
    // The division above can yield 0 when one direction alone exceeds the slot count; the clamp
    // brings it back to 1.
    c = std::clamp(c, 1, kBarMaxCells);
    r = std::clamp(r, 1, kBarMaxCells);
    // Neither direction alone may be enough for more cells than slots.
    while (c * r > slotCount_)
        (r > 1 ? r : c) -= 1;
    // Each limit depends on the other direction: 48 slots in 4 rows allow 12 columns, or 421
    // pixels. This comes before the unchanged test so that the caller gets valid limits either
    // way.
    if (maxWidth)
        *maxWidth = std::min(slotCount_ / r, kBarMaxCells) * kBarCellSize + 1;
    if (maxHeight)
        *maxHeight = std::min(slotCount_ / c, kBarMaxCells) * kBarCellSize + 1;
    if (r == rows_ && c == columns_)
        return false;
    rows_ = r;
    columns_ = c;
    return true;
}

void ActionBarSlots::SetSlotCount(int32_t n, int32_t clientWidth, int32_t clientHeight) {
    n = std::clamp(n, 1, kBarSlotIds);
    // Clears the old range before the bounds move, or content left outside the new range would
    // linger in the array.
    for (int32_t i = firstSlot_ - 1; i <= lastSlot_ - 1; ++i)
        slots_[i] = BarSlot{};
    // Lets ApplySavedSlots run again for the new range.
    slotsApplied_ = false;
    firstSlot_ = n * index_ + 1;
    // The share is cut at the end of the numbering: with n 60, bar 1 gets 61 to 96, which is 36
    // slots.
    lastSlot_ = std::min(n * (index_ + 1), kBarSlotIds);
    slotCount_ = lastSlot_ - firstSlot_ + 1;
    rows_ = std::clamp(clientHeight / kBarCellSize, 1, kBarMaxCells);
    columns_ = std::clamp(clientWidth / kBarCellSize, 1, kBarMaxCells);
    // Rows are given up when the client has more cells than slots: 36 slots in a client of 12 by 4
    // cells leave 3 rows.
    if (slotCount_ < rows_ * columns_)
        rows_ = std::max(slotCount_ / columns_, 1);
}

bool ActionBarSlots::SetVertical(bool vertical) {
    if (vertical == vertical_)
        return false;
    // Slots keep their indices. Since CellOf also changes direction, the grid is mirrored across
    // its diagonal and the order along the bar is kept.
    std::swap(rows_, columns_);
    vertical_ = vertical;
    return true;
}

void ActionBarSlots::ApplySavedSlots(const ToolbarSlotTable& table) {
    // Runs once per SetSlotCount, so that a second call does not overwrite what the player has
    // changed since.
    if (slotsApplied_)
        return;
    for (int32_t i = firstSlot_ - 1; i <= lastSlot_ - 1; ++i) {
        const ToolbarSlot& saved = table.slots[i];
        if (saved.id == 0)
            continue;
        if (saved.kind == kToolbarItem || saved.kind == kToolbarGear) {
            // The saved count field is passed on as the icon number, the value WriteSlots puts
            // after the base id.
            PlaceSavedItem(saved.itemName, i, saved.id, saved.count, saved.kind == kToolbarGear ? 1 : 0);
        } else if (saved.kind == kToolbarAction) {
            // A saved action that is no longer known is skipped.
            if (BarFindAction(uint32_t(saved.id)) && slots_[i].tag != kBarSlotAction)
                PlaceAction(i, uint32_t(saved.id));
        }
    }
    // Base id 0 gets past the applied test, which is why this can run before the flag is set. The
    // flag comes last because it also allows the layout to be saved.
    RefreshItems(0);
    slotsApplied_ = true;
}

void ActionBarSlots::WriteSlots(std::string* out) const {
    char line[200];
    for (int32_t i = firstSlot_ - 1; i <= lastSlot_ - 1; ++i) {
        const BarSlot& slot = slots_[i];
        // Stays 0 for an empty slot, which therefore writes no line.
        int n = 0;
        if (slot.tag == kBarSlotAction && slot.actionId != 0)
            n = std::snprintf(line, sizeof line, "TOOLBARACTION_%d=%u\r\n", i, slot.actionId);
        else if (slot.tag == kBarSlotItem && slot.item.baseId != 0)
            n = std::snprintf(line, sizeof line, "%s_%d=%d,%d %s\r\n",
                              slot.item.kind == 1 ? "TOOLBARGEAR" : "TOOLBARITEM", i, slot.item.baseId,
                              slot.item.iconNumber, slot.item.name);
        // snprintf returns the length it wanted to write, which can exceed the buffer, so the
        // length is capped at the 199 characters really stored.
        if (n > 0)
            out->append(line, size_t(std::min<int>(n, int(sizeof line) - 1)));
    }
}

uint32_t ActionBarSlots::GetSlotActionId(int32_t index) const {
    const BarSlot* slot = Slot(index);
    // 0 can stand for no action because PlaceAction refuses that id.
    return slot && slot->tag == kBarSlotAction ? slot->actionId : 0;
}
