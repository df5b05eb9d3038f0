// The merchant window's Buy and Buyback pages: their row slots, the row menu and its commands, the buy actions, the
// show hooks, the buy list's selection and the buyback row shift.
#include "ui/character/merchant_pages.h"

#include <vector>

#include "gui/glyph.h"
#include "gui/glyph_class.h"
#include "gui/glyph_message.h"
#include "gui/widgets/list_box.h"
#include "gui/widgets/string.h"
#include "gui/windows/popup_menu.h"
#include "ui/items/item_record.h"
#include "ui/items/item_slot.h"
#include "ui/items/item_slot_list.h"

namespace {

// One row of a page's list: the menu on the other button, the buy action on a double-click or a drop on the pack.
class MerchantRowSlot : public InventorySlot {
public:
    // The row number goes in as the slot's index, and the handlers below read it back from
    // slot.index to tell the page which row was meant.
    MerchantRowSlot(MerchantItemPage* page, int32_t row)
        : InventorySlot(MerchantItemPage::kSlotKind, row, nullptr, 0, 0, 0, 0), page(page) {}
    bool OnClick(GlyphMessage*) override { return true; }
    bool OnAltClick(GlyphMessage* m) override {
        page->ShowItemMenu(slot.index, int32_t(m->args[0]), int32_t(m->args[1]));
        return true;
    }
    bool OnDoubleClick(GlyphMessage*) override {
        page->BuyRow(slot.index);
        return true;
    }
    bool OnForeignDrop(GlyphMessage*) override { return false; }
    // Never handled, so no move request goes out for a merchant row; a drop on a pack slot buys.
    bool OnDragEnd(GlyphMessage*, InventorySlot* target) override {
        if (target && target->slot.kind == 0)
            page->BuyRow(slot.index);
        return false;
    }
    void OnDragBegin(GlyphMessage*) override {}
    MerchantItemPage* page;
};

std::vector<MerchantItemPage*>& Pages() {
    // Holds the pages that exist now, added by the constructor and taken out by the destructor.
    // The static menu callbacks get only an owner word and use this list to find the page behind
    // it.
    static std::vector<MerchantItemPage*> pages;
    return pages;
}

// The live page whose row is the slot, with the row's number.
MerchantItemPage* PageOfRow(intptr_t owner, int32_t* row) {
    // The owner word is compared as a number and never turned back into a pointer. If the slot was
    // destroyed while its menu was open, nothing matches and the choice is dropped, unless a new
    // slot has taken the same address.
    for (MerchantItemPage* page : Pages()) {
        for (int32_t i = 0; i < page->RowCount(); ++i) {
            if (reinterpret_cast<intptr_t>(page->list->At(i)) == owner) {
                *row = i;
                return page;
            }
        }
    }
    return nullptr;
}

// The owner is the page that Build passed to SetSlotMaker along with this function, so the cast
// depends on that call passing a MerchantItemPage.
InventorySlot* MakeRow(void* owner, int32_t, int32_t index, Glyph*) {
    return new MerchantRowSlot(static_cast<MerchantItemPage*>(owner), index);
}

}  // namespace

MerchantItemPage::MerchantItemPage() {
    Pages().push_back(this);
}

MerchantItemPage::~MerchantItemPage() {
    // Leaves the registry before the list is torn down, so a menu callback can no longer reach a
    // page whose rows are going away.
    std::erase(Pages(), this);
    if (list)
        list->Clear(false);
    delete list;
    list = nullptr;
}

void MerchantItemPage::Build(Glyph* parent, int32_t width, int32_t height) {
    // A page is built once; a repeated call keeps the existing list and its rows, whatever parent
    // or size it is given.
    if (list)
        return;
    container = parent;
    list = new ItemSlotList(kSlotKind, true);
    // Set before the list is filled, so that its rows are made as MerchantRowSlot objects with the
    // merchant's click and drop behaviour.
    list->SetSlotMaker(MakeRow, this);
    if (list->CreateList(parent, 0, 0, width, height, 0, kNameWidth))
        list->Fill(BuildRows());
}

void MerchantItemPage::Resize(int32_t width, int32_t height) {
    TabGroupPage::Resize(width, height);
    if (!list)
        return;
    if (list->view)
        Glyph::Resize(list->view, width, height);
    if (list->scroller)
        Glyph::Resize(list->scroller, width, height);
}

InventorySlot* MerchantItemPage::Row(int32_t row) const {
    // Null before Build has made the list, which is why the row methods here test the result
    // instead of testing the list.
    return list ? list->At(row) : nullptr;
}

int32_t MerchantItemPage::RowCount() const {
    return list ? list->Count() : 0;
}

void MerchantItemPage::SetRow(int32_t row, const ItemRecord& record) {
    InventorySlot* s = Row(row);
    if (!s)
        return;
    s->SetItem(record);
    // In list mode the count text shows the record's value. An empty record, with baseId 0, gets
    // no such text.
    if (list->listMode && record.baseId != 0)
        s->SetCountText(record.value);
}

void MerchantItemPage::ClearRow(int32_t row) {
    // A default record has baseId 0, which this page treats as an empty row: no menu, no purchase,
    // and null from RowRecord.
    if (InventorySlot* s = Row(row))
        s->SetItem(ItemRecord());
}

const ItemRecord* MerchantItemPage::RowRecord(int32_t row) const {
    InventorySlot* s = Row(row);
    // The pointer leads into the slot itself, so a later SetRow, ClearRow or row shift changes
    // what it shows. Copy the record to keep it.
    return s && s->slot.record.baseId != 0 ? &s->slot.record : nullptr;
}

void MerchantItemPage::ShowItemMenu(int32_t row, int32_t x, int32_t y) {
    InventorySlot* s = Row(row);
    if (!s || s->slot.record.baseId == 0)
        return;
    // Tooltips are switched off on every row, not just the clicked one, because the pointer
    // crosses other rows while the menu is open. EnableTooltips restores them from OnMenuCommand
    // or MenuClosed.
    for (int32_t i = 0; i < RowCount(); ++i) {
        if (InventorySlot* r = Row(i)) {
            r->slot.tooltipsEnabled = 0;
            r->slot.DestroyTooltip();
        }
    }
    // The menu's owner word is the row's slot: the desktop hands it back with the choice.
    Glyph* menu = OpenPopupMenu(MenuKind(), reinterpret_cast<intptr_t>(s));
    if (!menu)
        return;
    AddPopupMenuItem(String::CreateWithText(" Buy "), kBuy, POPUP_ITEM_CHECKED, menu);
    AddPopupMenuItem(String::CreateWithText(" Examine "), kExamine, 0, menu);
    ShowPopupMenu(x, y, s->row);
}

bool MerchantItemPage::OnMenuCommand(int32_t row, int32_t command) {
    // Runs ahead of the checks so that tooltips come back even when the command is then refused.
    EnableTooltips();
    InventorySlot* s = Row(row);
    // Tested again although ShowItemMenu did so, because the row may have been emptied while the
    // menu was open. The command acts on what the row holds now, not on what it held when the menu
    // appeared.
    if (!s || s->slot.record.baseId == 0)
        return false;
    switch (command) {
        case kExamine:
            s->Examine();
            return true;
        case kBuy:
            BuyRow(row);
            return true;
        default:
            return false;
    }
}

void MerchantItemPage::EnableTooltips() {
    for (int32_t i = 0; i < RowCount(); ++i) {
        if (InventorySlot* r = Row(i))
            r->slot.tooltipsEnabled = 1;
    }
}

bool MerchantItemPage::MenuCommand(intptr_t owner, int32_t command) {
    // The row number is worked out from the slot when the choice arrives. False means that no live
    // page owns the slot, or that the page refused the command.
    int32_t row = -1;
    MerchantItemPage* page = PageOfRow(owner, &row);
    return page && page->OnMenuCommand(row, command);
}

void MerchantItemPage::MenuClosed(intptr_t owner) {
    int32_t row = -1;
    if (MerchantItemPage* page = PageOfRow(owner, &row))
        page->EnableTooltips();
}

// ---- Buy page --------------------------------------------------------------------------------------------------

void MerchantBuyPage::Build(Glyph* parent, int32_t width, int32_t height) {
    MerchantItemPage::Build(parent, width, height);
    // The scroller exists only once the base class has built the list. The page is stored in it
    // before the handler is replaced, because OnListMessage reads the page from there.
    if (list && list->scroller) {
        Glyph::SetUserC(list->scroller, this);
        Glyph::SetHandlerOverride(list->scroller, OnListMessage);
    }
}

const ItemRecord* MerchantBuyPage::GetSelected(int32_t* row) const {
    // Only list mode has a list box whose selection can be asked for; in any other mode nothing
    // counts as selected.
    if (!list || !list->listMode || !list->scroller)
        return nullptr;
    const int32_t index = ListBox::GetSelectedIndex(list->scroller);
    Glyph* selected = index >= 0 ? ListBox::GetRow(list->scroller, index) : nullptr;
    if (!selected)
        return nullptr;
    for (int32_t i = 0; i < RowCount(); ++i) {
        InventorySlot* s = Row(i);
        // The selected list row is matched by its glyph, so the list box index is not taken for
        // the slot number. An empty row does not count as a selection, and the caller may pass
        // null when it does not need the number.
        if (s && s->row == selected && s->slot.record.baseId != 0) {
            if (row)
                *row = i;
            return &s->slot.record;
        }
    }
    return nullptr;
}

void MerchantBuyPage::BuyRow(int32_t row) {
    // RowRecord gives null for a missing or empty row, so a double-click or drop there buys
    // nothing.
    const ItemRecord* r = RowRecord(row);
    if (r && calls.buy)
        calls.buy(calls.merchant, row, *r);
}

void MerchantBuyPage::OnSelected(TabGroupPage*) {
    if (calls.setActionButton)
        calls.setActionButton(calls.merchant, "Buy", kBuyMode);
    // Without a selected row the spinner stays as the page shown before left it.
    if (GetSelected(nullptr) && calls.showQuantity)
        calls.showQuantity(calls.merchant, true, 1, 1, kMaxQuantity);
}

int32_t MerchantBuyPage::OnListMessage(Glyph* listBox, GlyphMessage* m) {
    // The class handler is called for every message, since the override stands in front of it and
    // the list box would otherwise stop working. The quantity is reset to 1 first, and only when a
    // row is selected, so clearing the selection leaves the spinner alone.
    auto* page = static_cast<MerchantBuyPage*>(Glyph::GetUserC(listBox));
    if (page && m->code == GM_LIST_SELECTION && ListBox::GetSelectedIndex(listBox) >= 0 && page->calls.showQuantity)
        page->calls.showQuantity(page->calls.merchant, true, 1, 1, kMaxQuantity);
    return GlyphClass::CallHandler(listBox->classId, listBox, m);
}

// ---- Buyback page ----------------------------------------------------------------------------------------------

void MerchantBuybackPage::OnSelected(TabGroupPage*) {
    // The caption is the same as on the buy page; the mode value is what lets the merchant window
    // tell a buyback from a purchase.
    if (calls.setActionButton)
        calls.setActionButton(calls.merchant, "Buy", kBuybackMode);
    // The quantity control is hidden, as buyBack takes only a row number and no amount.
    if (calls.showQuantity)
        calls.showQuantity(calls.merchant, false, 0, 0, 0);
}

void MerchantBuybackPage::BuyRow(int32_t row) {
    if (RowRecord(row) && calls.buyBack)
        calls.buyBack(calls.merchant, row);
}

void MerchantBuybackPage::RemoveRow(int32_t row) {
    InventorySlot* removed = Row(row);
    if (!removed)
        return;
    // The rows shown are those holding an item (in list mode a row's icon sits in its list row).
    int32_t shown = 0;
    // Counted while the removed row still holds its item, so it is included. The shift below
    // relies on the filled rows standing together from the top; a gap would make the count stop
    // short of the last item.
    for (int32_t i = 0; i < RowCount(); ++i) {
        InventorySlot* s = Row(i);
        if (s && s->slot.record.baseId != 0)
            ++shown;
    }
    // The buyback request greyed the row.
    removed->SetEnabled(true, nullptr);
    // With A, B, C, D in rows 0 to 3 and row 1 removed, shown is 4: row 1 takes C, row 2 takes D,
    // and row 3 takes the empty row below it. When there is no row below, a default record empties
    // the last one.
    for (int32_t i = row; i < shown; ++i) {
        InventorySlot* below = Row(i + 1);
        // Going upwards in order matters: each row is read before the next pass overwrites it.
        // SetRow also renews the count text, so the value moves along with the item.
        SetRow(i, below ? below->slot.record : ItemRecord());
    }
}
