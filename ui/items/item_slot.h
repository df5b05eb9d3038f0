// The item slot widgets: ItemSlot shows one item as a 48-pixel icon with its count, condition bar, broken overlay and
// lock, and owns the item's tooltip window; DraggableItemSlot adds the slot's place in a container and a pending
// stack split; InventorySlot holds one with a background and a frame, answers the desktop's drag-and-drop messages
// and sends the move request a drop between two containers asks for. Main thread only.
#pragma once

#include <cstdint>

#include "ui/items/item_details.h"
#include "ui/items/item_record.h"

class PacketBuffer;
class ItemTooltipWnd;
class InventorySlot;
class ItemSlot;
struct Glyph;
struct TooltipSources;
struct GlyphMessage;

// What the slot calls outside the toolkit; null entries: no sound, no chat line, no modifier held, no connection.
struct ItemSlotServices {
    void (*playSound)(const char* name) = nullptr;
    bool (*soundExists)(const char* name) = nullptr;
    void (*postChat)(const char* text) = nullptr;
    // 4 Shift, 2 Ctrl, 1 Alt.
    int (*modifiers)() = nullptr;
    // The game connection a move request is written to (null: none).
    PacketBuffer* (*connection)() = nullptr;
    int (*dataVersion)() = nullptr;
    // Opens the split dialog for the slot's stack at a desktop point.
    void (*showSplitDialog)(void* slot, int32_t count, int32_t x, int32_t y) = nullptr;
    // The slot whose tooltip is open changed (null: none open).
    void (*tooltipSlotChanged)(ItemSlot* slot) = nullptr;
    // Brings what the tooltip asks about the player, the lists and the fonts up to date before one is built.
    void (*tooltipSources)(TooltipSources* sources) = nullptr;
};
ItemSlotServices& ItemSlotServicesTable();
// Fills the table from the UI manager, the shell and the network (the program's start-up).
void InstallItemSlotServices();
// The split dialog's answer for a slot it was opened on (the slot may be gone): starts the split.
void SplitSlotStack(void* slot, int32_t quantity);

class ItemSlot : public ItemDetailListener {
public:
    static constexpr int32_t kIconSize = 48;

    ItemSlot(Glyph* parent, int32_t x, int32_t y, int32_t controlId);
    ItemSlot(const ItemRecord& record, Glyph* parent, int32_t x, int32_t y);
    ~ItemSlot() override;

    bool OnItemDetails(const ItemDetailNotice* notice) override;
    // The icon's messages the slot does not take: the icon's class handler.
    virtual int32_t OnIconMessage(GlyphMessage* message);
    // Messages for another glyph whose handler is the slot's (the drag image): that glyph's class handler.
    virtual int32_t OnChildMessage(Glyph* glyph, GlyphMessage* message);

    void SetItem(const ItemRecord& record);
    void ReloadIcon();
    void UpdateCountLabel();
    void SetCount(uint16_t n);
    void ShowIcon(bool show);
    // oldCondition: the same item's condition before, 0 for a new item.
    void UpdateStateIcons(uint8_t oldCondition);
    // Message 9 of the icon: the overlay, count label font, bar and lock follow the size.
    void Relayout(int32_t width, int32_t height);

    void ShowTooltip(bool asComparison);
    void DestroyTooltip();
    void PinTooltip();
    void RequestPin();
    // Forgets the tooltip (its window closes itself) and drops the pin button.
    void DetachTooltip();
    void PlaceTooltip();
    void AddComparison(ItemSlot* slot);
    void NextComparison();
    // Unlinks a comparison popup or its source that is going away.
    void ForgetSlot(ItemSlot* slot);

    bool IsIconVisible() const;
    void GetIconPosition(int32_t* x, int32_t* y) const;
    // The kind of the container the slot sits in (-1 for a plain slot).
    virtual int32_t ContainerKind() const { return -1; }

    // The slot whose icon is the glyph (or its drag image); null for other glyphs.
    static ItemSlot* FromIcon(Glyph* glyph);
    // 6 for an item-slot icon or its drag image, else 0 (what drop targets and the world test).
    static int32_t GlyphKind(Glyph* glyph);
    // The slot is alive (a split dialog's or a link's pointer may outlive it).
    static bool IsLive(const void* slot);
    // The slot whose tooltip is open (or null).
    static ItemSlot* CurrentTooltipSlot();

    ItemRecord record;
    Glyph* icon = nullptr;
    uint8_t infoRequested = 0;
    uint8_t waitingForDetails = 0;
    uint8_t pinWhenLoaded = 0;
    uint8_t tooltipsEnabled = 1;
    uint8_t comparisonEnabled = 1;
    uint8_t asComparison = 0;
    int32_t comparisonIndex = -1;
    int32_t comparisonTotal = 0;
    int32_t currentComparison = 0;
    int32_t tooltipLeft = -1, tooltipTop = -1;
    char descriptionOverride[128] = {};
    ItemTooltipWnd* tooltip = nullptr;
    Glyph* countLabel = nullptr;
    Glyph* pinButton = nullptr;
    Glyph* conditionBar = nullptr;
    Glyph* brokenOverlay = nullptr;
    Glyph* lockIcon = nullptr;
    int32_t placementFirst = 0, placementSecond = 3;
    ItemSlot* comparisonSource = nullptr;
    ItemSlot* comparisons[2] = {nullptr, nullptr};
    // The visible flags of the bar and the overlay (what ShowIcon restores).
    bool barVisible = false;
    bool overlayVisible = false;

    // The bar and the overlay shown per their visible flags.
    void ShowStateIcons();

protected:
    void Create(const ItemRecord* from, Glyph* parent, int32_t x, int32_t y, int32_t controlId);
    static int32_t IconHandler(Glyph* glyph, GlyphMessage* message);
    static int32_t PinHandler(Glyph* glyph, GlyphMessage* message);
    // The slot's own handling of an icon message; true passes it on to OnIconMessage.
    bool HandleIconMessage(GlyphMessage* message);
    void DestroyPinButton();
    void CloseComparisons();
    // Links the gear slots whose items the item would replace as this slot's comparison popups.
    void FindComparisons(int32_t slotMask);
    // A comparison popup's tooltip at its source tooltip's top, to its right (or left at the screen's edge).
    void PlaceBesideSource();
};

class DraggableItemSlot : public ItemSlot {
public:
    DraggableItemSlot(int32_t kind, int32_t index, InventorySlot* owner);
    ~DraggableItemSlot() override;
    int32_t OnChildMessage(Glyph* glyph, GlyphMessage* message) override;
    int32_t ContainerKind() const override { return kind; }

    // Holds back amount of the stack for a drag (pending while below the count) and starts dragging the icon.
    void BeginSplit(uint16_t amount);
    // Gives a pending split back to the count.
    void CancelSplit();

    int32_t kind;
    int32_t index;
    uint16_t splitAmount = 1;
    uint8_t splitPending = 0;
    InventorySlot* owner;
};

class InventorySlot {
public:
    // backgroundNumber 1-3 ("iconbak%d"); 0 picks one at random.
    InventorySlot(int32_t kind, int32_t index, Glyph* parent, int32_t x, int32_t y, int32_t backgroundNumber,
                  int32_t backgroundId);
    virtual ~InventorySlot();
    InventorySlot(const InventorySlot&) = delete;
    InventorySlot& operator=(const InventorySlot&) = delete;

    // ---- What the owning window answers (the message's words after its code)
    virtual void SetItem(const ItemRecord& record);
    virtual bool OnClick(GlyphMessage*) { return true; }
    virtual bool OnAltClick(GlyphMessage*) { return true; }
    virtual bool OnDoubleClick(GlyphMessage*) { return true; }
    virtual bool OnForeignDrop(GlyphMessage*) { return false; }
    // True: the source window handled the drop onto target (null: the drag was cancelled).
    virtual bool OnDragEnd(GlyphMessage*, InventorySlot*) { return false; }
    virtual void OnDragBegin(GlyphMessage*) {}
    virtual void WriteLocation(PacketBuffer* packet);

    // List mode, once: the slot becomes a row of the list box (a 32-pixel icon, the name and a count column); the
    // row joins the list while the slot holds an item.
    void Create(Glyph* listBox);
    void SetCountText(int32_t n);
    void SetEnabled(bool enabled, void* context);
    void ShowIcon();
    void Refresh();
    void SetSize(int32_t width, int32_t height);
    void Scale(float factor);
    bool CanDrag() const;
    void Examine();
    void SetTooltipsEnabled(bool on);
    void SetDragEnabled(bool on) { dragEnabled = on; }
    void SetDropEnabled(bool on) { dropEnabled = on; }
    static InventorySlot* FromControl(Glyph* glyph);

    // The drag-and-drop handler of the background (messages 0, 1, 2, 3, 18, 39, 41).
    static int32_t DragDropHandler(Glyph* glyph, GlyphMessage* message);

    Glyph* background = nullptr;
    Glyph* listBox = nullptr;
    DraggableItemSlot slot;
    Glyph* frame = nullptr;
    Glyph* row = nullptr;
    Glyph* rowIcon = nullptr;
    Glyph* nameLabel = nullptr;
    Glyph* countText = nullptr;
    int32_t backgroundNumber = 1;
    uint8_t rowShared = 0;
    uint8_t dragEnabled = 1;
    uint8_t dropEnabled = 1;
    uint8_t useEnabled = 1;
    uint8_t dragging = 0;
    void* enableContext = nullptr;

private:
    int32_t OnDrop(GlyphMessage* message);
    int32_t OnButtonUp(GlyphMessage* message);
    void CancelOwnDrag();
};
