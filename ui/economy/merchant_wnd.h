// The merchant window ("Merchant"): the Buy, Sell and Buyback pages in a tab group, the quantity spinner, the action
// button whose text follows the page, "Done" and the player's money (or the merchant's other currency). A visit runs
// from the server's wares (2050) to the window's closing, which always tells the server (2050 with a null id); the
// window closes itself when the player walks more than 500 units from the merchant. The Sell page lists the pack
// with the price the merchant pays. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/event_listener.h"
#include "game/entities/uid.h"
#include "gui/windows/game_window.h"
#include "ui/tab_group.h"

class ItemSlotList;
class InventorySlot;
class MerchantBuyPage;
class MerchantBuybackPage;
class MerchantWnd;
class MoneyDisplay;
struct ItemRecord;
struct WindowPlacement;

// The sell price of a record at a percentage: per unit (percent / 100 x value, worked in double) cached in the
// record when it holds none, times the stack count when it has one; both steps clamped to the int32 range (shown with
// the fraction cut off).
double SellPrice(ItemRecord& record, int32_t sellPercent);
// The list's selected row holding an item (its position), -1 when none.
int32_t SelectedListRow(const ItemSlotList* list);

// The pack-sized item list of the Sell page: an item slot list in list mode (kind 6), row i showing pack slot i.
class SellList {
public:
    static constexpr int32_t kSlotKind = 6;
    static constexpr int32_t kMenuKind = 5;
    static constexpr int32_t kNameWidth = 220;
    enum : int32_t { kExamine = 1000, kSell = 1006 };

    explicit SellList(MerchantWnd* window);
    ~SellList();
    SellList(const SellList&) = delete;
    SellList& operator=(const SellList&) = delete;

    bool Create(Glyph* parent, int32_t width, int32_t height, int32_t rows);
    // One row per pack slot (rows added empty, or taken off the end).
    void Resize(int32_t rows);
    // The row shows the pack item with its price, or an empty row when it cannot be sold.
    void SetRowItem(int32_t row, const ItemRecord& record);
    // Every row from the pack, while the merchant window is visible.
    void Refill();
    // The selected row's record (null: none selected or an empty row) and its pack slot.
    const ItemRecord* GetSelectedSlot(int32_t* packSlot) const;
    void ShowContextMenu(int32_t row, int32_t x, int32_t y);
    // The row menu's choice; true when handled.
    bool OnMenuCommand(int32_t row, int32_t command);
    void EnableTooltips();
    // The spinner follows the selected row's stack count (2 or more: 1..count; else hidden).
    void OnRowSelected();
    // The row can be sold (it shows an item).
    bool RowSellable(int32_t row) const;
    int32_t RowCount() const;
    InventorySlot* Row(int32_t row) const;

    // The desktop's answer to a row menu (the owner word is the row's slot; a list that is gone answers false).
    static bool MenuCommand(intptr_t owner, int32_t command);
    static void MenuClosed(intptr_t owner);

    MerchantWnd* window;
    ItemSlotList* list = nullptr;

private:
    static int32_t OnListMessage(Glyph* listBox, struct GlyphMessage* message);
};

// The Sell page, the middle tab.
class SellPage : public TabGroupPage {
public:
    static constexpr int32_t kDefaultPercent = 25;
    static constexpr int32_t kSellMode = 2;

    explicit SellPage(MerchantWnd* window, int32_t rows) : sellList(window), rows_(rows) {}
    void Resize(int32_t width, int32_t height) override;
    void Build(Glyph* container, int32_t width, int32_t height) override;
    const char* GetLabel() override { return "  Sell  "; }
    // The action button reads "Sell"; a selected row sets the spinner.
    void OnSelected(TabGroupPage* previous) override;

    SellList sellList;
    int32_t sellPercent = kDefaultPercent;

private:
    int32_t rows_;
};

class MerchantWnd : public GameWindow, public EventListener {
public:
    static constexpr int32_t kWidth = 330, kMinHeight = 350, kMaxHeight = 600;
    static constexpr int32_t kDoneId = 1, kActionId = 10, kSpinnerId = 11;
    static constexpr uint32_t kActionGateMs = 200;
    static constexpr double kWalkAwayDistanceSq = 250000.0;  // 500 units
    static constexpr int32_t kChips = 17;
    static constexpr int32_t kNotEnoughColour = 49;
    enum Tab : int32_t { kBuyTab, kSellTab, kBuybackTab };
    enum TradeFlags : uint8_t { kBought = 0x1, kSold = 0x2 };
    // Requests of the visit.
    enum : int32_t { kMsgSalesItems = 2050, kMsgBuy = 2054, kMsgSell = 2055, kMsgBuyback = 2078 };

    MerchantWnd();
    ~MerchantWnd() override;

    // Builds the window under parent (a placement without a size: 330 x 350; without a position: centred, y 100).
    bool Build(Glyph* parent, const WindowPlacement* placement);

    void Show(bool show, bool playSound) override;
    int32_t OnEvent(Glyph* glyph, int32_t message, intptr_t* args) override;
    // Application event 0: the walk-away check.
    bool OnEvent(ListenerEvent*& event) override;

    // The merchant of the visit (the character turns to the player).
    void SetMerchant(const UID& merchant);
    // Buys quantity (-1: the spinner's when shown, else 1) of the Buy page row; confirmed skips the currency question.
    void Buy(int32_t row, int32_t quantity, bool confirmed);
    void Buyback(int32_t row);
    // Sells the pack slot (-1: the Sell page's selected row) with quantity (-1: the spinner's when shown, else 0).
    void Sell(int32_t packSlot, int32_t quantity);
    // value 0 hides the spinner; otherwise shows it with the range (kept when minimum > maximum) and the value.
    void SetQuantityRange(int32_t value, int32_t minimum, int32_t maximum);
    void SetMoney(uint32_t amount);
    void ShowCurrency(int32_t amount);
    // An attribute of the player changed: the money display or the currency line follows.
    void OnPlayerAttribute(int32_t number, uint32_t value);
    // The action button's text and the page mark (1 buy, 2 sell, 3 buyback).
    void SetActionButton(const char* text, int32_t mode);
    // Empties the Buy and Buyback pages.
    void ClearGoods();
    // The walk-away test; true when it closed the window.
    bool CheckDistance();

    bool Shows(const UID& who) const { return IsVisible(this) && who == merchant; }
    // The currency as the visit uses it: 17 for chips.
    int32_t CurrencyIndex() const { return currencyIndex == 0 ? kChips : currencyIndex; }
    bool TakesChips() const { return currencyIndex == 0 || currencyIndex == kChips; }
    bool SpinnerShown() const;
    int32_t SpinnerValue() const;
    bool ActionEnabled() const;
    int32_t CurrentTab() const;
    void SelectTab(Tab tab);

    static MerchantWnd* Current();
    // The row menu's choice for the buy pages and the sell list, through the desktop (the owner word is the row's
    // slot).
    MerchantBuyPage* buyPage = nullptr;
    SellPage* sellPage = nullptr;
    MerchantBuybackPage* buybackPage = nullptr;
    UID merchant;
    bool hasCharacter = false;
    uint8_t tradeFlags = 0;
    MoneyDisplay* money = nullptr;
    uint32_t lastActionTime = 0;
    Glyph* actionButton = nullptr;
    Glyph* doneButton = nullptr;
    Glyph* spinner = nullptr;
    Glyph* currencyText = nullptr;
    Glyph* pendingDialog = nullptr;
    int32_t pendingRow = -1;
    int32_t pendingQuantity = 1;
    std::string currencyName;
    int32_t currencyIndex = 0;
    int32_t pageMode = 1;

private:
    void Relayout(int32_t width, int32_t height);
    void OnActionClick();
    void NotEnough(const char* currency);
    void SendDone();
    static void OnConfirm(void* object, Glyph* box, uint32_t result, intptr_t value);
    std::unique_ptr<TabGroup> tabs_;
    class WalkAwayPulse* pulse_ = nullptr;
};
