// The item slot list: slots kept in order, flowed as a grid inside a scrolling view or listed as list box rows.
#include "ui/items/item_slot_list.h"

#include <algorithm>

#include "gui/glyph.h"
#include "gui/widgets/list_box.h"
#include "gui/widgets/picture.h"
#include "gui/widgets/scroll_bar.h"
#include "gui/widgets/view.h"
#include "gui/widgets/view_ctrl.h"
#include "gui/widgets/widget_classes.h"
#include "gui/windows/control_helpers.h"
#include "ui/items/item_slot.h"

// Keeps an ordered run of slot pointers and shows it either as frames flowed in a scrolling view
// or as rows of a three-column list box. CreateGrid or CreateList picks the mode, and slots come
// from the maker through Fill and Resize or from the caller through Insert. In grid mode Adopt and
// Release move a slot's frame in and out of the view, and Layout then places the frames, so it has
// to run after the order or number of slots changes. The ownership flag decides whether Clear and
// Resize delete the slots they drop.
ItemSlotList::ItemSlotList(int32_t kind, bool owns) : slotKind(kind), ownsSlots(owns ? 1 : 0) {}

ItemSlotList::~ItemSlotList() {
    // Must run while the view still exists: Release compares each frame's parent with it, and
    // borrowed frames have to be detached before the view is freed.
    Clear(false);
    // The scroller holds the view in grid mode; in list mode the view holds the list box.
    Glyph* outer = listMode ? view : scroller;
    if (outer) {
        Glyph::Detach(outer);
        Glyph::Free(outer);
    }
    view = scroller = nullptr;
}

bool ItemSlotList::CreateGrid(Glyph* parent, int32_t x, int32_t y, int32_t width, int32_t height) {
    if (scroller)
        return false;
    scroller = CreateControl(parent, ViewCtrlClassId, width, height, x, y, -1, nullptr, nullptr, nullptr);
    if (!scroller)
        return false;
    ApplyListSkin(scroller);
    view = ViewCtrl::GetView(scroller);
    listMode = 0;
    // Slots flow in rows from the view's corner, top-aligned.
    layout.alignment = 0;
    layout.horizontalSpacing = layout.verticalSpacing = 1;
    if (Glyph* bar = ViewCtrl::UpdateScrollBar(scroller, 1))
        ScrollBar::HideArrowButtons(bar);
    // Slots added before the view existed were passed over by Adopt, so they are attached now.
    for (InventorySlot* slot : slots)
        Adopt(slot);
    return view != nullptr;
}

// The nesting is the reverse of the grid's: here the view is the outer control and the scroller is
// the list box inside it.
bool ItemSlotList::CreateList(Glyph* parent, int32_t x, int32_t y, int32_t width, int32_t height, int32_t listX,
                              int32_t nameWidth) {
    if (scroller)
        return false;
    view = View::CreateChild(ViewClassId, parent, x, y, width, height);
    if (!view)
        return false;
    scroller = CreateControl(view, ListBoxClassId, width, height, listX, 0, kListBoxId, nullptr, nullptr, nullptr);
    if (!scroller) {
        Glyph::Detach(view);
        Glyph::Free(view);
        // With both pointers null again, a later create call can start afresh.
        view = nullptr;
        return false;
    }
    listMode = 1;
    layout.alignment = 0;
    layout.horizontalSpacing = layout.verticalSpacing = 0;
    ApplyListSkin(scroller);
    ListBox::SetColumnCount(scroller, 3);
    ListBox::SetColumnWidth(scroller, 0, 32);
    ListBox::SetColumnTitle(scroller, 1, "Name");
    ListBox::SetColumnWidth(scroller, 1, nameWidth);
    ListBox::IndentColumn(scroller, 1);
    ListBox::SetColumnTitle(scroller, 2, "Cost");
    ListBox::SetColumnWidth(scroller, 2, 50);
    ListBox::SetColumnAlignment(scroller, 2, 2);
    // Pack and corpse rows have no price.
    if (slotKind == 0 || slotKind == 7)
        ListBox::HideColumn(scroller, 2);
    for (InventorySlot* slot : slots)
        slot->Create(scroller);
    return true;
}

void ItemSlotList::SetSlotMaker(ItemSlotMaker maker, void* owner) {
    maker_ = maker;
    makerOwner_ = owner;
}

// Count() is passed as the new slot's index, so it matches its position: growing from 3 to 5 makes
// indices 3 and 4. A null from the maker ends the loop and leaves the list short.
void ItemSlotList::Fill(int32_t n) {
    if (!maker_)
        return;
    // A negative n would turn into a huge size_t.
    slots.reserve(size_t(std::max(n, 0)));
    while (Count() < n) {
        InventorySlot* slot = maker_(makerOwner_, slotKind, Count(), listMode ? nullptr : view);
        if (!slot)
            return;
        slots.push_back(slot);
        if (listMode && scroller)
            slot->Create(scroller);
    }
}

void ItemSlotList::Resize(int32_t n) {
    n = std::max(n, 0);
    if (n > Count()) {
        Fill(n);
        return;
    }
    while (Count() > n) {
        InventorySlot* slot = slots.back();
        slots.pop_back();
        // Unhooks the frame from the view before an owned slot is deleted; a borrowed slot lives
        // on, hidden.
        Release(slot, true);
        if (ownsSlots)
            delete slot;
    }
}

InventorySlot* ItemSlotList::At(int32_t position) const {
    return position >= 0 && position < Count() ? slots[size_t(position)] : nullptr;
}

int32_t ItemSlotList::IndexOf(const InventorySlot* slot) const {
    auto it = std::find(slots.begin(), slots.end(), slot);
    return it == slots.end() ? -1 : int32_t(it - slots.begin());
}

// Does nothing in list mode. A frame that sits under another parent is taken from it, so a shared
// slot shows in the view that adopted it last.
void ItemSlotList::Adopt(InventorySlot* slot) {
    if (!slot || !slot->frame || listMode || !view)
        return;
    if (Glyph::GetParent(slot->frame) != view) {
        Glyph::Detach(slot->frame);
        Glyph::AppendChild(slot->frame, view);
    }
    Glyph::Show(slot->frame, 1);
}

void ItemSlotList::Release(InventorySlot* slot, bool hide) {
    // A shared slot's control may be shown by another list's view: only this view's controls are touched.
    if (!slot || !slot->frame || !view || Glyph::GetParent(slot->frame) != view)
        return;
    if (hide)
        Glyph::Show(slot->frame, 0);
    Glyph::Detach(slot->frame);
}

void ItemSlotList::Append(InventorySlot* slot) {
    Insert(Count(), slot);
}

void ItemSlotList::Insert(int32_t position, InventorySlot* slot) {
    if (!slot)
        return;
    // Out-of-range positions are accepted: -5 inserts at the front, and anything past the end
    // appends.
    position = std::clamp(position, 0, Count());
    slots.insert(slots.begin() + position, slot);
    Adopt(slot);
}

// The slot is handed to the caller and not deleted, even when the list owns its slots.
InventorySlot* ItemSlotList::RemoveAt(int32_t position, bool hide) {
    InventorySlot* slot = At(position);
    if (!slot)
        return nullptr;
    slots.erase(slots.begin() + position);
    Release(slot, hide);
    return slot;
}

// Changes the order only; the frames stay where they are until the next Layout.
void ItemSlotList::Swap(int32_t a, int32_t b) {
    if (!At(a) || !At(b))
        return;
    std::swap(slots[size_t(a)], slots[size_t(b)]);
}

void ItemSlotList::Clear(bool hide) {
    std::vector<InventorySlot*> gone;
    // The list is already empty while the slots are being destroyed or released.
    gone.swap(slots);
    for (InventorySlot* slot : gone) {
        if (ownsSlots) {
            delete slot;
        } else {
            Release(slot, hide);
        }
    }
}

bool ItemSlotList::TakeItem(int32_t position) {
    InventorySlot* slot = At(position);
    // A baseId of 0 marks an empty slot. The slot itself keeps its place; only its item is
    // cleared.
    if (!slot || slot->slot.record.baseId == 0)
        return false;
    slot->SetItem(ItemRecord());
    return true;
}

void ItemSlotList::SetAlpha(int32_t alpha) {
    if (listMode)
        return;
    alpha = std::clamp(alpha, 0, 255);
    for (InventorySlot* slot : slots) {
        if (!slot)
            continue;
        if (slot->slot.icon)
            Picture::SetAlpha(slot->slot.icon, alpha);
        // The background stays 128 more opaque than the icon, up to the limit: alpha 50 gives 178,
        // alpha 200 gives 255.
        if (slot->background)
            Picture::SetAlpha(slot->background, std::min(alpha + 128, 255));
    }
}

void ItemSlotList::Layout(int32_t width, int32_t height) {
    if (listMode || !scroller || !view)
        return;
    Glyph::Resize(scroller, width, height);
    layout.controls.clear();
    for (InventorySlot* slot : slots)
        layout.controls.push_back(slot ? slot->frame : nullptr);
    int32_t w = width - 2, h = height;
    layout.Arrange(0, 0, &w, &h);
    Glyph* bar = ViewCtrl::GetVScrollBar(scroller);
    // The first pass assumes no scroll bar. If the content is too tall, a second pass uses a
    // narrower width: with width 200 and a 16-pixel bar, 198 becomes 178.
    if (h > height - 2) {
        const int32_t barWidth = bar ? Glyph::GetWidth(bar) : 0;
        w = width - 2 - barWidth - 4;
        layout.Arrange(0, 0, &w, &h);
        if (bar) {
            Glyph::Show(bar, 1);
            ScrollBar::SetStep(bar, float(h));
        }
    } else if (bar) {
        Glyph::Show(bar, 0);
    }
    Glyph::Resize(view, w, h);
}
