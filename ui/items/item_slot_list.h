// ItemSlotList: an ordered container of item slot widgets, shown either as a grid (the slots' 48-pixel frames flowed
// in rows inside a scrolling view) or as the rows of a list box (an icon, the name and a cost column). The pack, its
// tabs, the corpse loot window and the merchant pages keep their slots in one. Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "gui/widgets/flow_grid_layout.h"

class InventorySlot;
struct Glyph;

// Makes the slot at index for a list of the container kind (the owner's slot class); parent is the list's view or
// null. Null when it cannot be made.
using ItemSlotMaker = InventorySlot* (*)(void* owner, int32_t kind, int32_t index, Glyph* parent);

class ItemSlotList {
public:
    static constexpr int32_t kListBoxId = 199;

    // slotKind: the container kind given to slots the list makes (0 pack, 7 corpse, 6 merchant); ownsSlots: the
    // list deletes its slots (when it shrinks, is cleared or destroyed).
    ItemSlotList(int32_t slotKind, bool ownsSlots);
    ~ItemSlotList();
    ItemSlotList(const ItemSlotList&) = delete;
    ItemSlotList& operator=(const ItemSlotList&) = delete;

    // Grid mode: a View inside a scrolling view control (its scroll bar without arrow buttons) at (x, y), width by
    // height, under parent. False when the controls cannot be made.
    bool CreateGrid(Glyph* parent, int32_t x, int32_t y, int32_t width, int32_t height);
    // List mode: a View at (x, y), width by height, under parent, holding a ListBox (control id 199) of the same size
    // at (listX, 0) with three columns: the 32-pixel icon, "Name" (nameWidth, indented) and "Cost" (50,
    // right-aligned; hidden for slot kinds 0 and 7). False when the controls cannot be made.
    bool CreateList(Glyph* parent, int32_t x, int32_t y, int32_t width, int32_t height, int32_t listX,
                    int32_t nameWidth);
    // The maker Fill and Resize use for new slots.
    void SetSlotMaker(ItemSlotMaker maker, void* owner);
    // Makes slots until the list holds n (indices continue from the count): each joins the layout, and in list
    // mode becomes a row of the list box.
    void Fill(int32_t n);
    // Fill (n) when growing; when shrinking, slots are taken off the end (deleted when owned, their controls first).
    void Resize(int32_t n);

    int32_t Count() const { return int32_t(slots.size()); }
    // Null for a position out of range.
    InventorySlot* At(int32_t position) const;
    // -1 when the slot is not in the list.
    int32_t IndexOf(const InventorySlot* slot) const;
    // For a list that shares slots (a tab's grid): the slot's control moves into the view and is shown.
    void Append(InventorySlot* slot);
    void Insert(int32_t position, InventorySlot* slot);
    // Takes the slot at position out of the list without deleting it (its control hidden when hide); null out of
    // range.
    InventorySlot* RemoveAt(int32_t position, bool hide);
    // Exchanges two positions (nothing out of range).
    void Swap(int32_t a, int32_t b);
    // Empties the list: owned slots are deleted, shared ones forgotten (their controls hidden when hide).
    void Clear(bool hide);
    // The slot at position shows an empty record (its detail block released); false out of range or when empty.
    bool TakeItem(int32_t position);
    // Grid mode: every slot icon takes alpha and the slot frame picture min(alpha + 128, 255); nothing in list mode.
    void SetAlpha(int32_t alpha);
    // Grid mode: the scroller takes width by height and the controls are flowed within it, leaving room for the
    // scroll bar when they overflow (then shown, its step the arranged height); the view takes the arranged size.
    void Layout(int32_t width, int32_t height);

    std::vector<InventorySlot*> slots;
    FlowLayout layout;
    int32_t slotKind = 0;
    Glyph* view = nullptr;
    // Grid mode: the scrolling view control around view; list mode: the ListBox.
    Glyph* scroller = nullptr;
    uint8_t listMode = 0;
    uint8_t ownsSlots = 0;

private:
    void Adopt(InventorySlot* slot);
    void Release(InventorySlot* slot, bool hide);
    ItemSlotMaker maker_ = nullptr;
    void* makerOwner_ = nullptr;
};
