// The pack's filter tabs: category tests, the tab pages' grids, refilling and "Filter to Top" placement.
#include "ui/items/pack_tabs.h"

#include <algorithm>
#include <cstdio>

#include "gui/glyph.h"
#include "ui/items/item_record.h"
#include "ui/items/item_slot.h"
#include "ui/items/item_slot_list.h"
#include "ui/items/pack_wnd.h"

// The order follows PackCategory, so an entry's index is also its filter bit: entry 3, "Usable",
// belongs to mask 0x08. A category added to the enum needs its name at the same position here.
const char* const kPackCategoryNames[kPackCategoryCount] = {"Weapons",    "Armor",   "Ammo", "Usable",
                                                            "Tradeskill", "Mission", "Other"};

namespace {

constexpr uint32_t kWeaponSlots = 0x1FE00000u;  // equipment bits 21 to 28
constexpr uint32_t kMissionItem = 0x40000u;
constexpr uint32_t kTradeskillItem = 0x2000000u;
constexpr uint32_t kUsableItem = 0x4000u;

struct Categories {
    bool mission, weapon, armor, ammo, tradeskill, usable;
};

// The flags are worked out separately and several can be set for one record; PackFilterMatches
// decides which of them wins.
Categories CategoriesOf(const ItemRecord& r) {
    const uint32_t mask = uint32_t(r.equipMask);
    Categories c;
    c.mission = (r.properties & kMissionItem) != 0;
    c.weapon = (mask & kWeaponSlots) != 0;
    // Any equip bit outside the weapon range counts as armor, so a mask of 0x00200001 is both
    // weapon and armor and shows under either filter.
    c.armor = (mask & ~kWeaponSlots) != 0;
    c.ammo = !c.weapon && r.ammoType != 0;
    c.tradeskill = (r.properties & kTradeskillItem) != 0;
    c.usable = (r.properties & kUsableItem) != 0;
    return c;
}

// A null slot counts as empty too, so a true result does not mean there is a slot to use.
bool Empty(const InventorySlot* s) {
    return !s || s->slot.record.baseId == 0;
}

}  // namespace

// A usable tradeskill item matches 0x10 but not 0x08, because Usable gives way to Tradeskill. A
// mask of 0 matches nothing.
bool PackFilterMatches(uint32_t f, const ItemRecord& r) {
    if (r.baseId == 0)
        return false;
    const Categories c = CategoriesOf(r);
    auto on = [f](int bit) { return (f >> bit) & 1u; };
    // In this order: an item is listed under the first category that claims it.
    return (on(kPackMission) && c.mission) || (on(kPackWeapons) && c.weapon && !c.mission) ||
           (on(kPackArmor) && c.armor && !c.mission) || (on(kPackAmmo) && c.ammo && !c.mission) ||
           (on(kPackTradeskill) && c.tradeskill && !c.mission && !c.armor && !c.weapon && !c.ammo) ||
           (on(kPackUsable) && c.usable && !c.weapon && !c.armor && !c.ammo && !c.mission && !c.tradeskill) ||
           (on(kPackOther) && !c.weapon && !c.armor && !c.ammo && !c.usable && !c.mission && !c.tradeskill);
}

PackTab::PackTab(PackWnd* owner, const char* text, uint32_t f) : pack(owner), filters(f) {
    SetName(text);
}

PackTab::~PackTab() {
    delete grid;
}

// Names are cut to 15 characters. Null gives the empty name, which makes the tab unused.
void PackTab::SetName(const char* text) {
    std::snprintf(name, sizeof name, "%s", text ? text : "");
}

bool PackTab::IsUsed() const {
    // Unused tabs are nameless with hidden labels; a used tab always has a name (the dialog refuses empty ones).
    return name[0] != '\0';
}

bool PackTab::Matches(const PackTab* tab, const ItemRecord& record) {
    return tab && PackFilterMatches(tab->filters, record);
}

void PackTab::Build(Glyph* parent, int32_t width, int32_t height) {
    grid = new ItemSlotList(PackSlot::kContainerKind, false);
    if (!grid->CreateGrid(parent, 1, 1, width - 2, height - 2))
        return;
    grid->slots.reserve(size_t(pack ? pack->SlotCount() : PackWnd::kStartSlots));
}

void PackTab::Resize(int32_t width, int32_t height) {
    TabGroupPage::Resize(width, height);
    // Only the current tab is laid out; the others are when they become current.
    if (IsCurrent() && grid)
        grid->Layout(width - 2, height - 2);
}

// Takes the page size the group keeps, so PackWnd::Relayout has to store that size before it is
// needed here.
void PackTab::Relayout(PackTab* tab) {
    if (tab && tab->group)
        tab->Resize(tab->group->pageWidth, tab->group->pageHeight);
}

void PackTab::SetAlpha(int32_t alpha) {
    if (grid)
        grid->SetAlpha(alpha);
}

// With "Filter to Top" the grid already holds its items in place, kept so by UpdateSlotPlacement,
// and just the empty slots have to come over. Otherwise, or without a previous tab, it is filled
// afresh.
void PackTab::OnSelected(TabGroupPage* previous) {
    // The group selects its first tab while the pack is still adding them.
    if (!pack || !grid || pack->SlotCount() == 0 || !pack->slotList)
        return;
    auto* from = dynamic_cast<PackTab*>(previous);
    if (PackFilterToTop() && from) {
        MoveEmptySlots(from, this);
        Relayout(this);
    } else {
        Refill(true, this, true, false);
    }
}

void PackTab::Refill(bool clear, PackTab* tab, bool includeEmpty, bool skip) {
    if (!tab || !tab->grid || !tab->pack)
        return;
    tab->grid->Clear(clear);
    if (skip)
        return;
    // Also the position for the next match under "Filter to Top". Pack slots A, empty, B become A,
    // B, empty with the option and stay A, empty, B without it.
    int32_t matched = 0;
    for (int32_t i = 0; i < tab->pack->SlotCount(); ++i) {
        PackSlot* s = tab->pack->Slot(i);
        if (!s)
            continue;
        if (includeEmpty && Empty(s)) {
            tab->grid->Append(s);
        } else if (Matches(tab, s->slot.record)) {
            if (PackFilterToTop())
                tab->grid->Insert(matched, s);
            else
                tab->grid->Append(s);
            ++matched;
        }
    }
    Relayout(tab);
}

void PackTab::TakeEmptySlots(PackTab* tab) {
    if (!tab || !tab->grid || !tab->pack)
        return;
    // The IndexOf test keeps a slot from being listed twice. No layout is done here.
    for (int32_t i = 0; i < tab->pack->SlotCount(); ++i)
        if (PackSlot* s = tab->pack->Slot(i); s && Empty(s) && tab->grid->IndexOf(s) < 0)
            tab->grid->Append(s);
}

void PackTab::MoveEmptySlots(PackTab* from, PackTab* to) {
    // With the same grid on both sides the loop would not end: the slot taken off the end would go
    // straight back there.
    if (!from || !to || !from->grid || !to->grid || from == to)
        return;
    // Works from the end and stops at the first item, so it relies on the empty slots standing
    // last.
    while (from->grid->Count() > 0) {
        const int32_t last = from->grid->Count() - 1;
        InventorySlot* s = from->grid->At(last);
        if (!Empty(s))
            break;
        from->grid->RemoveAt(last, true);
        to->grid->Append(s);
    }
}

// Compares the slot's present record with the coming one. The current tab keeps its items before
// the empty slots; the other tabs gain and lose slots as items start or stop matching.
void PackTab::UpdateSlotPlacement(InventorySlot* slot, PackTab* tab, const ItemRecord& next) {
    if (!slot || !tab || !tab->grid)
        return;
    ItemSlotList& g = *tab->grid;
    const ItemRecord& old = slot->slot.record;
    const bool current = tab->IsCurrent();
    const bool oldEmpty = old.baseId == 0, newEmpty = next.baseId == 0;
    int32_t at = g.IndexOf(slot);
    // Moves the entry at position to the end by swaps and drops it.
    auto removeAt = [&g](int32_t position) {
        for (int32_t i = position; i + 1 < g.Count(); ++i)
            g.Swap(i, i + 1);
        g.RemoveAt(g.Count() - 1, true);
    };
    // Moves the entry up past the empty slots before it.
    auto moveUp = [&g](int32_t position) {
        while (position > 0 && Empty(g.At(position - 1))) {
            g.Swap(position - 1, position);
            --position;
        }
    };
    if (oldEmpty && newEmpty)
        return;
    if (oldEmpty) {
        const bool matches = Matches(tab, next);
        if (!current) {
            if (matches && at < 0)
                g.Append(slot);
            return;
        }
        if (at < 0)
            return;
        // From A, B, empty, slot, a matching item moves up to A, B, slot, empty; one that does not
        // match leaves the tab.
        if (matches)
            moveUp(at);
        else
            removeAt(at);
    } else if (newEmpty) {
        if (at < 0) {
            if (current) {
                g.Append(slot);
                Relayout(tab);
            }
            return;
        }
        // The emptied slot sinks past the items after it: A, slot, B, empty becomes A, B, slot,
        // empty.
        if (current) {
            while (at + 1 < g.Count() && !Empty(g.At(at + 1))) {
                g.Swap(at, at + 1);
                ++at;
            }
        } else {
            removeAt(at);
        }
    } else {
        const bool was = Matches(tab, old), is = Matches(tab, next);
        // The slot stays where it is when the change of item does not alter whether it belongs
        // here.
        if (was == is)
            return;
        if (is && at < 0) {
            g.Append(slot);
            if (current)
                moveUp(g.Count() - 1);
        } else if (was && at >= 0) {
            removeAt(at);
        }
    }
    if (current)
        Relayout(tab);
}
