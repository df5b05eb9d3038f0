// The companion information windows ("Mount Info" and "Pet Info"): a "Stats" tab listing the companion's visible
// attributes and an "Inventory" tab showing its pack in a grid of MountInventorySlot with the "%.1f / %.1f" weight
// line, the item menu and the move to the player's pack. The windows keep their companion by UID, so an actor that
// leaves the world is simply not found any more. Main thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "game/entities/uid.h"
#include "gui/windows/game_window.h"
#include "ui/items/item_slot.h"
#include "ui/tab_group.h"

class Actor;
class CompanionInfoWindow;
class ItemSlotList;
struct AttributeEntry;
struct ItemRecord;
struct WindowPlacement;

// An item slot of a companion's pack (container kind 5): it also records whose pack it shows, the companion's record
// index (255 until set) and whether that is the active non-mount companion ("Pet Info") or the mount ("Mount Info").
class MountInventorySlot : public InventorySlot {
public:
    static constexpr int32_t kContainerKind = 5;
    static constexpr uint8_t kNoOwner = 255;

    MountInventorySlot(int32_t kind, int32_t index, Glyph* parent);
    void SetOwner(uint8_t ownerIndex, bool nonMount);
    uint8_t GetOwnerIndex() const { return ownerIndex_; }
    bool NonMount() const { return nonMount_; }

    // The other button: the owning window's item menu for this slot.
    bool OnAltClick(GlyphMessage* message) override;
    // The owner's index (one byte) in front of the 16-bit slot index.
    void WriteLocation(PacketBuffer* packet) override;

private:
    uint8_t ownerIndex_ = kNoOwner;
    bool nonMount_ = false;
};

class CompanionStatsTab : public TabGroupPage {
public:
    static constexpr int32_t kValueWidth = 96;
    static constexpr int32_t kAttributeCount = 256;
    static constexpr int32_t kCapacityAttribute = 1;
    // Description flags: the value shows as range text; the attribute is hidden.
    static constexpr int32_t kRangeText = 0x2;
    static constexpr int32_t kHidden = 0x4;

    explicit CompanionStatsTab(CompanionInfoWindow* window) : window_(window) {}
    void Build(Glyph* container, int32_t width, int32_t height) override;
    const char* GetLabel() override;
    void Resize(int32_t width, int32_t height) override;

    // Lists the actor's visible kind 'A' attributes in id order.
    void Fill(Actor* actor);
    // An attribute update of the companion (base is the value the row shows).
    void SetAttribute(int32_t value, int32_t id, int32_t base);
    void AddRow(int32_t base, const AttributeEntry& description);

    Glyph* List() const { return list_; }
    // The value cell of the row named name (null when none).
    const char* ValueOf(const char* name) const;

private:
    Glyph* FindRow(const char* name) const;

    CompanionInfoWindow* window_;
    Glyph* list_ = nullptr;
    int32_t bases_[kAttributeCount] = {};
    bool hasBase_[kAttributeCount] = {};
};

class CompanionInventoryTab : public TabGroupPage {
public:
    static constexpr int32_t kDefaultSlots = 64;
    static constexpr int32_t kWeightWidth = 95, kWeightHeight = 20;
    // Menu commands (the pack's numbers).
    enum : int32_t {
        kExamine = 1000,
        kToPack = 1008,
        kDrink = 1010,
        kEat = 1011,
        kUse = 1012,
        kToWindow = 1014,
        kDrop = 1016,
        kSplit = 1017,
        kDestroy = 1019,
        kRepair = 1021,
        kItemName = 1022,
    };
    // Menu kinds of the two windows.
    static constexpr int32_t kMountMenu = 14;
    static constexpr int32_t kPetMenu = 15;
    static constexpr int32_t kMsgToPack = 2196;

    explicit CompanionInventoryTab(CompanionInfoWindow* window) : window_(window) {}
    ~CompanionInventoryTab() override;
    void Build(Glyph* container, int32_t width, int32_t height) override;
    const char* GetLabel() override;

    void SetSlotCount(int32_t n);
    int32_t SlotCount() const { return slotCount_; }
    ItemRecord* GetItem(int32_t slot) const;
    MountInventorySlot* Slot(int32_t slot) const;
    bool SetItem(int32_t slot, const ItemRecord& record);
    void ClearSlot(int32_t slot);
    void MoveItem(int32_t from, int32_t to);
    void ReleaseSlot(int32_t slot);
    // v: the carrying capacity attribute, or -1 to recount only.
    void UpdateWeight(int32_t v);
    int32_t CountItems(const ItemRecord& item) const;
    void MarkAllForRedraw();
    void ShowContextMenu(MountInventorySlot* slot, int32_t x, int32_t y);
    void OnMenuCommand(int32_t slot, int32_t command);
    void MenuClosed();
    void MoveToPack(int32_t slot);

    const char* WeightText() const;
    bool IsPet() const { return isPet_; }
    int32_t MenuSlot() const { return menuSlot_; }
    float Capacity() const { return capacity_; }

private:
    void MakeGrid();
    void ForgetGrid();

    CompanionInfoWindow* window_;
    bool isPet_ = false;
    Glyph* weightLabel_ = nullptr;
    ItemSlotList* grid_ = nullptr;
    int32_t width_ = 0, height_ = 0;
    int32_t slotCount_ = kDefaultSlots;
    float capacity_ = 40.0f;
    int32_t menuSlot_ = -1;
};

class CompanionInfoWindow : public GameWindow {
public:
    static constexpr int32_t kWidth = 268, kHeight = 260;

    explicit CompanionInfoWindow(bool pet) : isPet(pet) {}
    ~CompanionInfoWindow() override;

    // Builds the hidden window with the title under parent; a placement without a position opens at x = the width of
    // "vitals_bkgd", y = twice its height.
    bool Build(Glyph* parent, const WindowPlacement* placement, const char* title);
    void Show(bool show, bool playSound) override;
    int32_t OnEvent(Glyph* glyph, int32_t message, intptr_t* args) override;

    // Binds the companion (null: none); marks the window for a refresh when it changes.
    void SetCompanion(Actor* actor);
    void Refresh();
    // The bound companion when it is still in the world (null otherwise).
    Actor* Companion() const;
    const UID& CompanionUid() const { return companion_; }
    bool Dirty() const { return dirty_; }
    // The current tab's index, and selecting one (the layout's saved tab).
    int32_t CurrentTab() const;
    void SelectTab(int32_t index);

    CompanionStatsTab* stats = nullptr;
    CompanionInventoryTab* inventory = nullptr;
    const bool isPet;

    // The number of pack slots of a companion actor (the actors carry none of their own: every companion's pack has
    // the default 64 slots unless the program says otherwise).
    static int32_t (*packSlotsOf)(const Actor* companion);

private:
    std::unique_ptr<TabGroup> tabs_;
    UID companion_;
    bool dirty_ = false;
};
