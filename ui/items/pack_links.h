// What the pack window calls in windows built above it: the merchant's sell list, the vault, the trade window, the
// recipes' component counts, the companions' info windows, the fatigue restore window, the augmentation window and
// the dye kit. Their owners fill the table at start-up; a null entry behaves as a missing window: the menu entry is
// not offered, the drop is refused, nothing is counted. Main thread only.
#pragma once

#include <cstdint>

class InventorySlot;
struct ItemRecord;

struct PackLinkTable {
    // ---- Merchant window and its sell list, the vault window
    bool (*merchantShown)() = nullptr;
    // The merchant window's mode value (selling is offered in modes 0 and 17).
    int32_t (*merchantMode)() = nullptr;
    void (*sellPackSlot)(int32_t packSlot, int32_t amount) = nullptr;
    // One sell row per pack slot.
    void (*resizeSellList)(int32_t rows) = nullptr;
    // The sell row of the pack slot shows the record (an empty record for an item that is not for sale).
    void (*setSellRow)(int32_t packSlot, const ItemRecord& record) = nullptr;
    bool (*vaultShown)() = nullptr;

    // ---- Trade window
    bool (*tradeShown)() = nullptr;
    void (*offerPackSlot)(InventorySlot* slot) = nullptr;
    // A pack slot dropped on the empty trade slot target: true when the trade window took it.
    bool (*dropPackSlot)(InventorySlot* slot, InventorySlot* target) = nullptr;

    // ---- Recipes: component counts
    // True when the record is a component of a known recipe; counted: whether a precious item counts for it.
    bool (*isRecipeComponent)(const ItemRecord& record, bool* countsPrecious) = nullptr;
    void (*adjustComponentCount)(const ItemRecord& record, int32_t delta) = nullptr;

    // ---- Companions ("Pet Info" and "Mount Info")
    // The number of pack slots of the companion's info window, -1 when its vitals window is hidden or the info
    // window does not exist.
    int32_t (*companionPackSlots)(bool pet) = nullptr;
    // The index of the owned companion that is active (the mount, or the pet: the active one that is not a mount),
    // -1 when none.
    int32_t (*activeCompanionIndex)(bool pet) = nullptr;

    // ---- Fatigue restore window
    bool (*fatigueShown)() = nullptr;
    void (*fatigueOffer)(InventorySlot* slot) = nullptr;
    // A pack slot dropped on the fatigue window's slot target: true when taken.
    bool (*fatiguePutItem)(InventorySlot* target, InventorySlot* slot) = nullptr;
    // The slot is going away: the window lets go of it.
    void (*fatigueReleaseSlot)(InventorySlot* slot) = nullptr;

    // ---- Augmentation window
    void (*openAugmentation)(const ItemRecord& record) = nullptr;

    // ---- Dye kit
    bool (*dyeKitShown)() = nullptr;
    // The level a dye's grade must reach (0 grades always pass).
    int32_t (*dyeKitLevel)() = nullptr;
    // Highlights (or clears) the kit's empty, enabled slots for a dragged dye.
    void (*dyeKitHighlight)(bool on) = nullptr;
    // The kit takes the dye into its slot target.
    bool (*dyeKitAccepts)(InventorySlot* target, const ItemRecord& dye) = nullptr;
    // The slot becomes the kit's source slot (the item being dyed).
    void (*dyeKitSetSource)(InventorySlot* slot) = nullptr;
    // The slot is going away: the kit lets go of it.
    void (*dyeKitReleaseSlot)(InventorySlot* slot) = nullptr;

    // ---- Gear window
    // Highlights (or clears) the gear slots of the equipment mask for a dragged item.
    void (*gearHighlight)(int32_t equipMask, bool on) = nullptr;
};

PackLinkTable& PackLinks();
// Every entry back to null (tests).
void ResetPackLinks();
// The "PackLinks.<entry>" names still null, at most capacity of them; the count of all.
int PackLinksMissing(const char** names, int capacity);
