// The merchant's Sell page: the pack listed row by row with the merchant's price, the price rule and its cache, the
// items the merchant will not take, the row menu and the quantity spinner of a selected stack.
#include <algorithm>
#include <climits>
#include <cstdio>

#include "gui/glyph.h"
#include "gui/glyph_class.h"
#include "gui/glyph_message.h"
#include "gui/widgets/list_box.h"
#include "gui/widgets/string.h"
#include "gui/windows/popup_menu.h"
#include "ui/economy/economy_links.h"
#include "ui/economy/merchant_links.h"
#include "ui/economy/merchant_wnd.h"
#include "ui/item_windows.h"
#include "ui/items/item_record.h"
#include "ui/items/item_slot.h"
#include "ui/items/item_slot_list.h"

namespace {

// A row of the sell list: the menu on the other button, a sale of the whole slot on a double click.
class SellRowSlot : public InventorySlot {
public:
    // The row number goes in as the slot index. Refill lists pack slot i in row i, so slot.index
    // serves both as list row and as the pack slot handed to Sell.
    SellRowSlot(SellList* list, int32_t row) : InventorySlot(SellList::kSlotKind, row, nullptr, 0, 0, 0, 0), list(list) {
        SetDragEnabled(false);
    }
    bool OnClick(GlyphMessage*) override { return true; }
    bool OnAltClick(GlyphMessage* m) override {
        list->ShowContextMenu(slot.index, int32_t(m->args[0]), int32_t(m->args[1]));
        return true;
    }
    bool OnDoubleClick(GlyphMessage*) override {
        // A row whose item was refused holds a blank record, so a double click on it sells nothing
        // but still counts as handled.
        if (list->RowSellable(slot.index) && list->window)
            list->window->Sell(slot.index, 0);
        return true;
    }
    bool OnForeignDrop(GlyphMessage*) override { return false; }
    bool OnDragEnd(GlyphMessage*, InventorySlot*) override { return false; }
    void OnDragBegin(GlyphMessage*) override {}
    SellList* list;
};

InventorySlot* MakeSellRow(void* owner, int32_t, int32_t index, Glyph*) {
    return new SellRowSlot(static_cast<SellList*>(owner), index);
}

// Keeps a price inside the int32 range, so that the later cast to int32_t in SetRowItem is
// defined: 2000000000 times 3 becomes 2147483647.
double ClampToInt32(double v) {
    return std::clamp(v, double(INT32_MIN), double(INT32_MAX));
}

// Flags of an item the merchant never takes.
bool NeverSold(const ItemRecord& r) {
    return (r.properties & kItemNotSellable) || (r.stateFlags & kStatePrecious);
}

// The static menu callbacks get no list pointer, so they find the list through the open merchant
// window. Null when there is no window or it has no sell page.
SellList* CurrentList() {
    MerchantWnd* w = MerchantWnd::Current();
    return w && w->sellPage ? &w->sellPage->sellList : nullptr;
}

}  // namespace

// Price of the whole stack, with the unit price cached in the record. A cached unit of 0 means not
// yet computed; any other value is used as it is and sellPercent is ignored. Value 200 at 25
// percent gives a unit of 50, and a count of 3 gives 150.
double SellPrice(ItemRecord& r, int32_t sellPercent) {
    double unit = r.unitSellPrice;
    if (unit == 0) {
        unit = ClampToInt32(double(sellPercent) / 100.0 * double(r.value));
        r.unitSellPrice = float(unit);
    }
    // A count of 0 is priced as one item. The unit keeps its fraction until the end: 1.75 times 2
    // is 3.5, not 2.
    return ClampToInt32(r.count != 0 ? unit * double(r.count) : unit);
}

SellList::SellList(MerchantWnd* w) : window(w) {}

SellList::~SellList() {
    if (list)
        list->Clear(false);
    delete list;
    list = nullptr;
}

bool SellList::Create(Glyph* parent, int32_t width, int32_t height, int32_t rows) {
    if (list)
        return false;
    list = new ItemSlotList(kSlotKind, true);
    list->SetSlotMaker(MakeSellRow, this);
    // The slot maker is set before Fill, so that the rows are made as SellRowSlot objects pointing
    // back to this list.
    if (!list->CreateList(parent, 0, 0, width, height, 0, kNameWidth))
        return false;
    list->Fill(std::max(rows, 0));
    if (list->scroller) {
        // OnListMessage is static and reads this pointer back from the list box, so it is stored
        // before the handler is put in place.
        Glyph::SetUserC(list->scroller, this);
        Glyph::SetHandlerOverride(list->scroller, OnListMessage);
    }
    return true;
}

int32_t SellList::RowCount() const {
    return list ? list->Count() : 0;
}

InventorySlot* SellList::Row(int32_t row) const {
    return list ? list->At(row) : nullptr;
}

// No price or flag is tested here: SetRowItem and Refill blank the rows of refused items, so a
// nonzero baseId is enough.
bool SellList::RowSellable(int32_t row) const {
    InventorySlot* s = Row(row);
    return s && s->slot.record.baseId != 0;
}

void SellList::Resize(int32_t rows) {
    if (list)
        list->Resize(std::max(rows, 0));
}

// Puts one pack item into its row, or blanks the row when the merchant will not take it. It works
// on a copy because SellPrice writes the unit price into the record it is given.
void SellList::SetRowItem(int32_t row, const ItemRecord& record) {
    InventorySlot* s = Row(row);
    if (!s)
        return;
    ItemRecord shown(record);
    const int32_t percent = window && window->sellPage ? window->sellPage->sellPercent : SellPage::kDefaultPercent;
    const double price = shown.baseId != 0 ? SellPrice(shown, percent) : 0;
    const EconomyLinkTable& e = EconomyLinks();
    // The link is optional; without it nothing counts as reserved.
    const bool reserved = shown.baseId != 0 && e.countReserved && e.countReserved(shown.baseId, true) != 0;
    // The limit applies to the stack, not the unit: one item at 0.4 is refused, while three of
    // them come to 1.2 and are listed.
    const bool unsellable = NeverSold(shown) || reserved || price < 1;

    Glyph* box = list->scroller;
    int32_t remembered = -1;
    // For an emptied slot the selection is noted and cleared before the row changes, then put back
    // by index below.
    if (record.itemId == 0) {
        if (box) {
            remembered = ListBox::GetSelectedIndex(box);
            ListBox::ClearSelection(box);
        }
        if (!s->useEnabled)
            s->SetEnabled(true, nullptr);
    }
    if (shown.baseId == 0 || unsellable) {
        s->SetItem(ItemRecord());
    } else {
        s->SetItem(shown);
        // The count text of the row carries the price instead of the stack size, with the fraction
        // cut off: 3.5 shows as 3.
        s->SetCountText(int32_t(price));
    }
    if (record.itemId == 0 && box && remembered >= 0) {
        const int32_t count = ListBox::GetRowCount(box);
        if (remembered >= count)
            remembered = count - 1;
        // With no rows left, remembered has become -1 and nothing is selected.
        if (remembered >= 0)
            ListBox::SetRowSelectedQuiet(box, remembered, 1);
    }
}

void SellList::Refill() {
    // A hidden window is not refilled; its rows keep what they showed until a Refill while it is
    // visible.
    if (!list || !window || !GameWindow::IsVisible(window))
        return;
    int32_t selected = SelectedListRow(list);
    const ItemWindowLinks& items = ItemWindows();
    const MerchantLinkTable& l = MerchantLinks();
    for (int32_t i = 0; i < RowCount(); ++i) {
        const ItemRecord* r = items.packItem ? items.packItem(i) : nullptr;
        InventorySlot* packSlot = l.packSlot ? l.packSlot(i) : nullptr;
        // An item whose own pack slot is disabled is blanked here as well. Without the packSlot
        // link no slot counts as disabled.
        const bool disabled = packSlot && !packSlot->useEnabled;
        if (!r || r->baseId == 0 || NeverSold(*r) || disabled) {
            if (InventorySlot* s = Row(i))
                s->SetItem(ItemRecord());
            continue;
        }
        // Reservations and the minimum price are tested in there, so this row can still end up
        // blank.
        SetRowItem(i, *r);
    }
    // The selected row stays selected while it still shows an item.
    if (selected >= 0 && list->scroller && RowSellable(selected)) {
        InventorySlot* s = Row(selected);
        if (s && s->row)
            ListBox::SetRowGlyphSelected(list->scroller, s->row, 1);
    }
}

// The result points into the row itself and is not a copy. A selected blank row gives a record
// with baseId 0 rather than null; without a selection packSlot is left untouched.
const ItemRecord* SellList::GetSelectedSlot(int32_t* packSlot) const {
    const int32_t row = SelectedListRow(list);
    if (row < 0)
        return nullptr;
    if (packSlot)
        *packSlot = row;
    return &Row(row)->slot.record;
}

void SellList::OnRowSelected() {
    if (!window)
        return;
    const ItemRecord* r = GetSelectedSlot(nullptr);
    const int32_t count = r ? r->count : 0;
    // Only a stack of two or more gets a range: 20 items pass 20, 1, 20. A single item or no
    // selection passes zeros.
    if (count >= 2)
        window->SetQuantityRange(count, 1, count);
    else
        window->SetQuantityRange(0, 0, 0);
}

int32_t SellList::OnListMessage(Glyph* listBox, GlyphMessage* m) {
    // The class handler runs first, so the list box has dealt with the selection before
    // OnRowSelected reads it.
    const int32_t result = GlyphClass::CallHandler(listBox->classId, listBox, m);
    auto* self = static_cast<SellList*>(Glyph::GetUserC(listBox));
    if (self && m->code == GM_LIST_SELECTION)
        self->OnRowSelected();
    return result;
}

void SellList::ShowContextMenu(int32_t row, int32_t x, int32_t y) {
    InventorySlot* s = Row(row);
    if (!s || s->slot.record.baseId == 0)
        return;
    // Tooltips of every row go away while the menu is up; OnMenuCommand and MenuClosed turn them
    // on again through EnableTooltips.
    for (int32_t i = 0; i < RowCount(); ++i) {
        if (InventorySlot* r = Row(i)) {
            r->slot.tooltipsEnabled = 0;
            r->slot.DestroyTooltip();
        }
    }
    // The menu is tagged with the address of the row's slot, which MenuCommand compares with the
    // current rows.
    Glyph* menu = OpenPopupMenu(kMenuKind, reinterpret_cast<intptr_t>(s));
    if (!menu)
        return;
    AddPopupMenuItem(String::CreateWithText(" Sell "), kSell, POPUP_ITEM_CHECKED, menu);
    AddPopupMenuItem(String::CreateWithText(" Examine "), kExamine, 0, menu);
    ShowPopupMenu(x, y, s->row);
}

void SellList::EnableTooltips() {
    for (int32_t i = 0; i < RowCount(); ++i)
        if (InventorySlot* r = Row(i))
            r->slot.tooltipsEnabled = 1;
}

bool SellList::OnMenuCommand(int32_t row, int32_t command) {
    // Done before the checks, so an early return leaves the tooltips on too.
    EnableTooltips();
    InventorySlot* s = Row(row);
    if (!s || s->slot.record.baseId == 0)
        return false;
    switch (command) {
        case kExamine:
            s->Examine();
            return true;
        case kSell:
            if (window)
                window->Sell(row, 0);
            return true;
        default:
            return false;
    }
}

bool SellList::MenuCommand(intptr_t owner, int32_t command) {
    SellList* l = CurrentList();
    if (!l)
        return false;
    // The owner value is only compared, not dereferenced, so a row that has gone since the menu
    // opened simply matches nothing.
    for (int32_t i = 0; i < l->RowCount(); ++i)
        if (reinterpret_cast<intptr_t>(l->Row(i)) == owner)
            return l->OnMenuCommand(i, command);
    return false;
}

void SellList::MenuClosed(intptr_t) {
    if (SellList* l = CurrentList())
        l->EnableTooltips();
}

// ---- The page --------------------------------------------------------------------------------------------------

void SellPage::Build(Glyph* parent, int32_t width, int32_t height) {
    container = parent;
    sellList.Create(parent, width, height, rows_);
}

void SellPage::Resize(int32_t width, int32_t height) {
    TabGroupPage::Resize(width, height);
    ItemSlotList* l = sellList.list;
    if (!l)
        return;
    if (l->view)
        Glyph::Resize(l->view, width, height);
    if (l->scroller)
        Glyph::Resize(l->scroller, width, height);
}

void SellPage::OnSelected(TabGroupPage*) {
    if (!sellList.window)
        return;
    // The action button is switched first; the quantity range is then set again only if a row is
    // already selected.
    sellList.window->SetActionButton("Sell", kSellMode);
    if (sellList.GetSelectedSlot(nullptr))
        sellList.OnRowSelected();
}
