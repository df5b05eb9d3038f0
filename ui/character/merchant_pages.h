// The merchant window's Buy and Buyback pages: each a list of item rows (kind 6) that the player examines and buys by
// the row's menu, a double-click or a drag onto a pack slot, and which sets the merchant window's action button when
// it becomes the shown page. The requests are the merchant window's: it installs them as the pages' calls (a null
// call does nothing). Main thread only.
#pragma once

#include <cstdint>

#include "ui/tab_group.h"

class InventorySlot;
class ItemSlotList;
struct ItemRecord;

// What the pages call in the merchant window that holds them.
struct MerchantPageCalls {
    // Buys one item of the buy page's row (the merchant window's money check and confirmation are its own).
    void (*buy)(void* merchant, int32_t row, const ItemRecord& record) = nullptr;
    // Asks to buy back the buyback page's row.
    void (*buyBack)(void* merchant, int32_t row) = nullptr;
    // The action button's text and mode value.
    void (*setActionButton)(void* merchant, const char* text, int32_t mode) = nullptr;
    // The quantity spinner: shown with a value in a range, or hidden.
    void (*showQuantity)(void* merchant, bool show, int32_t value, int32_t minimum, int32_t maximum) = nullptr;
    void* merchant = nullptr;
};

// What both pages share: the list, its rows and the item menu.
class MerchantItemPage : public TabGroupPage {
public:
    static constexpr int32_t kSlotKind = 6;
    static constexpr int32_t kNameWidth = 220;
    enum : int32_t { kExamine = 1000, kBuy = 1006 };

    MerchantItemPage();
    ~MerchantItemPage() override;
    void Resize(int32_t width, int32_t height) override;
    void Build(Glyph* container, int32_t width, int32_t height) override;
    bool CanLeave(TabGroupPage*) override { return true; }

    // The row shows the record (its cost column the record's value); nothing for a row out of range.
    void SetRow(int32_t row, const ItemRecord& record);
    // The row shows an empty record.
    void ClearRow(int32_t row);
    // The record of a filled row, else null.
    const ItemRecord* RowRecord(int32_t row) const;
    int32_t RowCount() const;

    // The row's menu (" Buy ", " Examine ") at a desktop point; row tooltips rest until it closes.
    void ShowItemMenu(int32_t row, int32_t x, int32_t y);
    // A choice of the row's menu; true when handled.
    bool OnMenuCommand(int32_t row, int32_t command);
    // The menu closed: the rows show tooltips again.
    void EnableTooltips();
    // The page's buy action for the row (nothing for an empty row).
    virtual void BuyRow(int32_t row) = 0;
    virtual int32_t MenuKind() const = 0;

    // The desktop's answer to a row menu: the owner word is the row's slot (a page that is gone, or a slot of none,
    // answers false / does nothing).
    static bool MenuCommand(intptr_t owner, int32_t command);
    static void MenuClosed(intptr_t owner);

    ItemSlotList* list = nullptr;
    MerchantPageCalls calls;

protected:
    // How many rows the list is built with.
    virtual int32_t BuildRows() const = 0;
    InventorySlot* Row(int32_t row) const;
};

class MerchantBuyPage : public MerchantItemPage {
public:
    static constexpr int32_t kRows = 64;
    static constexpr int32_t kMenuKind = 4;
    static constexpr int32_t kBuyMode = 1;
    static constexpr int32_t kMaxQuantity = 20;

    void Build(Glyph* container, int32_t width, int32_t height) override;
    const char* GetLabel() override { return "  Buy  "; }
    // The show hook: the action button reads "Buy" in mode 1; a selected row shows the quantity spinner.
    void OnSelected(TabGroupPage* previous) override;
    // The selected row's record with its number, or null (none selected, or not a list).
    const ItemRecord* GetSelected(int32_t* row) const;
    void BuyRow(int32_t row) override;
    int32_t MenuKind() const override { return kMenuKind; }
    // The list box's own handler: a newly selected row shows the quantity spinner.
    static int32_t OnListMessage(Glyph* listBox, struct GlyphMessage* message);

protected:
    int32_t BuildRows() const override { return kRows; }
};

class MerchantBuybackPage : public MerchantItemPage {
public:
    static constexpr int32_t kMenuKind = 6;
    static constexpr int32_t kBuybackMode = 3;

    // rows: the sell page's row count when the page is built.
    explicit MerchantBuybackPage(int32_t rows) : rows_(rows < 0 ? 0 : rows) {}
    const char* GetLabel() override { return "  Buyback  "; }
    // The show hook: the action button reads "Buy" in mode 3; the quantity spinner is hidden.
    void OnSelected(TabGroupPage* previous) override;
    void BuyRow(int32_t row) override;
    int32_t MenuKind() const override { return kMenuKind; }
    // The row is bought back: it is enabled again and the rows below it move up one place.
    void RemoveRow(int32_t row);

protected:
    int32_t BuildRows() const override { return rows_; }

private:
    int32_t rows_;
};
