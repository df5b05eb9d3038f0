// The action bars' slots: which slot ids a bar holds, the cells they sit in, what each slot shows (an action or an
// item type), placing, swapping and removing slots, the busy look and cooldowns, use, and the saved TOOLBAR* form.
// The bar window draws and drags what this holds. Main thread only.
#pragma once

#include <cstdint>
#include <string>

struct ItemAction;
struct KnownAction;
struct ToolbarSlotTable;

// Fixed sizes of the bars.
inline constexpr int32_t kBarSlotIds = 96;             // slot ids 1..96, shared by at most two bars
inline constexpr int32_t kBarCellSize = 35;            // pixels per cell (34-pixel buttons, shared 1-pixel lines)
inline constexpr int32_t kBarMaxCells = 24;            // cells in either direction
inline constexpr int32_t kBarAutoPlaceLimit = 12;      // automatic placement fills only slot indices below this
inline constexpr int32_t kBarKeyedSlots = 72;          // slots with a key binding ("Action1".."Action72")
inline constexpr int32_t kFirstSlotInputAction = 114;  // input action of slot index 0

// Slot contents (the slot button's tag).
enum : uint8_t { kBarSlotEmpty = 0, kBarSlotAction = 8, kBarSlotItem = 9 };

// An item type on a slot: the live item found for it in the pack or the gear.
struct ActionBarItem {
    int32_t itemId = 0;
    int32_t kind = 0;  // 0 pack, 1 gear
    int32_t baseId = 0;
    uint8_t usable = 0;
    uint8_t resolved = 0;
    int32_t iconNumber = 0;
    int32_t count = 0;  // -1: no number shown
    char name[128] = {};
    ItemAction* itemAction = nullptr;  // the live item's action block (released before it is freed)
};

// The cooldown and toggle state of one action, kept beside its known-action record.
struct ActionBarTimes {
    double cooldownStart = 0;
    double cooldownEnd = 0;
    uint8_t toggledOn = 0;
    uint8_t pending = 0;
    uint8_t coolingDown = 0;
};
// The state of an action id (made on first use); the table is cleared with ResetActionBarTimes.
ActionBarTimes& ActionTimes(uint32_t actionId);
const ActionBarTimes* FindActionTimes(uint32_t actionId);
void ResetActionBarTimes();

struct BarSlot {
    uint8_t tag = kBarSlotEmpty;
    uint8_t state = 0;  // button state: 1 busy
    uint8_t enabled = 1;
    uint8_t visible = 1;
    uint32_t actionId = 0;  // tag 8: the action (looked up by id, so a removed action leaves no dangling slot)
    ActionBarItem item;     // tag 9
    double sweepStart = 0, sweepEnd = 0;  // 0, 0: no sweep
};

// Where a drop lands: the hovered cell.
struct BarCell {
    int32_t x = 0, y = 0;
};

// Looks an action up by id (the UI manager's known actions); tests give their own.
using BarActionLookup = KnownAction* (*)(uint32_t actionId);
// Counts of an item type: pack items of the base id, or the charges of worn items; null: 0.
struct BarItemSource {
    int32_t (*packCount)(int32_t baseId) = nullptr;
    int32_t (*gearCharges)(int32_t baseId) = nullptr;
    // The live item of that type (kind 0 pack, 1 gear): its id, properties, icon, name and action; false: none.
    bool (*findLive)(int32_t kind, int32_t baseId, int32_t* itemId, uint32_t* properties, int32_t* iconId,
                     const char** name, ItemAction** action) = nullptr;
};
BarItemSource& ActionBarItemSource();

class ActionBarSlots {
public:
    // index 0 main bar, 1 second bar; bars 1 or 2 (the 96 ids are split between them); rows and columns not above
    // 0 become 2 and 12.
    ActionBarSlots(int32_t index, int32_t rows, int32_t columns, int32_t bars, bool vertical);

    int32_t Index() const { return index_; }
    int32_t Rows() const { return rows_; }
    int32_t Columns() const { return columns_; }
    int32_t FirstSlot() const { return firstSlot_; }
    int32_t LastSlot() const { return lastSlot_; }
    int32_t SlotCount() const { return slotCount_; }
    bool Vertical() const { return vertical_; }
    bool SlotsApplied() const { return slotsApplied_; }

    // Client size for the grid: columns x 35 + 1 by rows x 35 + 1.
    int32_t ClientWidth() const { return columns_ * kBarCellSize + 1; }
    int32_t ClientHeight() const { return rows_ * kBarCellSize + 1; }
    // Cell origin of slot index i (0-based over all 96) within the client.
    BarCell CellOf(int32_t index) const;
    // The hover cell from a point relative to the client (outside, or beyond the grid: none).
    void Hover(int32_t x, int32_t y);
    void ClearHover() { hoverRow_ = hoverColumn_ = -1; }
    int32_t HoverRow() const { return hoverRow_; }
    int32_t HoverColumn() const { return hoverColumn_; }
    // The slot index under the hover cell, -1 without one.
    int32_t GetDropIndex() const;

    // Slot of index i of this bar, null outside firstSlot..lastSlot.
    BarSlot* Slot(int32_t index);
    const BarSlot* Slot(int32_t index) const;
    bool Holds(int32_t index) const { return index >= firstSlot_ - 1 && index <= lastSlot_ - 1; }

    // Places an action; a negative index takes the first free slot below 12 unless the action is already on the
    // bar. The index used, -1 when nothing was placed.
    int32_t PlaceAction(int32_t index, uint32_t actionId);
    bool PlaceItem(int32_t index, const ActionBarItem& item);
    // A saved item type, unresolved until the next RefreshItems.
    bool PlaceSavedItem(const char* name, int32_t index, int32_t baseId, int32_t icon, int32_t kind);
    // An item of the pack (kind 0) or gear (kind 1): resolved at once, counted.
    bool PlaceInventoryItem(int32_t kind, int32_t itemId, int32_t baseId, uint32_t properties, int32_t iconId,
                            const char* name, ItemAction* action, int32_t index);
    void RemoveSlot(int32_t index);

    // Drag and drop. BeginDrag hides and disables the slot; a cancelled drag puts it back.
    void BeginDrag(int32_t index);
    void CancelDrag();
    int32_t DragSource() const { return dragSource_; }
    // Drops the dragged slot of `from` (this bar or the other) on the hovered cell: a swap within or across bars;
    // a slot of the other bar stays there hidden. False: no cell, or the source slot is empty.
    bool DropSlot(ActionBarSlots& from, int32_t fromIndex);
    // An action from the actions window onto the hovered cell (no cell: the first free slot below 12).
    bool DropAction(uint32_t actionId);
    // A pack or gear item onto the hovered cell; no cell cancels the drop.
    bool DropInventoryItem(int32_t kind, int32_t itemId, int32_t baseId, uint32_t properties, int32_t iconId,
                           const char* name, ItemAction* action);

    // Busy look while a request for the action is open (ready 0) or closed (1).
    void SetActionBusy(const KnownAction& action, bool ready);
    void StartCooldown(const KnownAction& action, double now, double end);
    void EndCooldown(uint32_t actionId);
    // Slots of the action leave the bar; item slots whose item action it is lose that pointer.
    void RemoveAction(uint32_t actionId);
    void ReleaseItemAction(const ItemAction* action);
    // Item slots (all, or of one base id: only once the saved slots were applied) re-found in the pack and gear.
    void RefreshItems(int32_t baseId = 0);

    // Resize to (w, h) client pixels: rows and columns capped by the slots and 24 cells. True when they changed.
    bool Resize(int32_t width, int32_t height, int32_t* maxWidth, int32_t* maxHeight);
    void SetSlotCount(int32_t n, int32_t clientWidth, int32_t clientHeight);
    // The other orientation: rows and columns swap (false when the bar already has it).
    bool SetVertical(bool vertical);

    void ApplySavedSlots(const ToolbarSlotTable& table);
    // The TOOLBARACTION/ITEM/GEAR lines of this bar's slots, CR LF ended.
    void WriteSlots(std::string* out) const;
    uint32_t GetSlotActionId(int32_t index) const;

private:
    int32_t index_ = 0, rows_ = 2, columns_ = 12;
    int32_t dragSource_ = -1, hoverRow_ = -1, hoverColumn_ = -1;
    bool slotsApplied_ = false;
    int32_t firstSlot_ = 1, lastSlot_ = kBarSlotIds, slotCount_ = kBarSlotIds;
    bool vertical_ = false;
    BarSlot slots_[kBarSlotIds];
};

// The action lookup the bars use (the UI manager's known actions unless a test sets another).
void SetBarActionLookup(BarActionLookup lookup);
KnownAction* BarFindAction(uint32_t actionId);

// What using a slot did (the window plays the text).
enum class BarUse { kNothing, kSent, kStance, kItemUsed, kCooldown, kNotReady, kNotEquipped };
inline constexpr char kActionInCooldown[] = "Action is currently in cooldown.";
inline constexpr char kItemNotEquipped[] = "Item is currently not equipped.";
