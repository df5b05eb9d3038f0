// The Auction House window's tab pages: the page base (status text, auction events, bids and buyouts deferred while
// the manager is busy), the Auctions page (server paging and sorting), the My Bids and My Auctions pages (local sort,
// a More row), the listing rows with their Bid and Buyout controls, and the Create Auction page. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/event_listener.h"
#include "game/entities/uid.h"
#include "gui/widgets/flow_grid_layout.h"
#include "ui/economy/auction_mgr.h"
#include "ui/items/item_record.h"
#include "ui/tab_group.h"

class AuctionHouseWnd;
class AuctionTabPage;
class FrameTimer;
class InventorySlot;
class MoneyDisplay;
struct GlyphMessage;

// String-table ids of the auction texts.
enum AuctionString : int32_t {
    kStrChips = 2,
    kStrCannotSell = 13,
    kStrBidAtLeast = 48,
    kStrAuctionCreated = 51,
    kStrCreateNoChips = 52,
    kStrTooFar = 53,
    kStrCreateError = 54,
    kStrStartingBid = 55,
    kStrBuyoutAmount = 56,
    kStrCreating = 57,
    kStrNoStartingBid = 58,
    kStrBuyoutBelowStart = 59,
    kStrCalculatingCost = 60,
    kStrCurrentBid = 61,
    kStrHighBidder = 62,
    kStrBuyout = 63,
    kStrBidAgain = 64,
    kStrReceiving = 77,
    kStrRequestError = 78,
    kStrNoneCreated = 79,
    kStrOneCreated = 80,
    kStrSeveralCreated = 81,
    kStrNoneBid = 82,
    kStrOneBid = 83,
    kStrSeveralBid = 84,
    kStrSearching = 85,
    kStrNoneFound = 86,
    kStrShowingResults = 87,
    kStrTermTooLong = 88,
    kStrConnectionError = 89,
    kStrOutbid = 90,
    kStrExpired = 91,
    kStrNotEnoughChips = 92,
    kStrPlacingBid = 93,
    kStrPlacingBuyout = 94,
    kStrCreateAuction = 95,
    kStrMyAuctions = 96,
    kStrMyBids = 97,
    kStrAuctions = 98,
    kStrSearch = 99,
    kStrBidAtMost = 106,
    kStrNameContains = 107,
    kStrItemLevel = 113,
    kStrMin = 114,
    kStrMax = 115,
    kStrRequiredAttribute = 116,
    kStrPurchased = 1035,
    kStrCostsConfirm = 1039,
    kStrBidOnIt = 1041,
    kStrBuyItOut = 1042,
};
const char* AuctionText(int32_t id);

// One listing as a row: icon, name, time left, seller, price, and the Bid and Buyout controls with at most one
// confirmation open. Listens for player names (the seller's).
class AuctionRow : public EventListener {
public:
    static constexpr int32_t kWidth = 526, kHeight = 54;
    enum : int32_t { kBidButtonId = 1, kBuyoutButtonId = 2 };

    AuctionRow(AuctionTabPage* page, int32_t index, const AuctionListing& listing, bool alwaysShowPlayerBid);
    ~AuctionRow() override;
    // Builds the row glyph under parent.
    bool Build(Glyph* parent);
    bool OnEvent(ListenerEvent*& event) override;

    // The Bid and Buyout buttons: the confirmation, rewritten when one is open.
    void OnBidClicked();
    void OnBuyoutClicked();
    // The confirmation's answer (MB_YES goes on).
    void OnConfirmed(uint32_t answer);

    const AuctionListing& Listing() const { return listing_; }
    int32_t Index() const { return index_; }
    void SetIndex(int32_t index) { index_ = index; }
    Glyph* RowGlyph() const { return row_; }
    Glyph* BidButton() const { return bidButton_; }
    Glyph* BuyoutButton() const { return buyoutButton_; }
    Glyph* Confirmation() const { return confirm_; }
    bool ConfirmIsBid() const { return confirmIsBid_; }
    MoneyDisplay* BidBox() const { return bidBox_.get(); }
    Glyph* SellerLabel() const { return sellerLabel_; }
    Glyph* TimeLabel() const { return timeLabel_; }
    Glyph* StatusLabel() const { return statusLabel_; }
    uint32_t Tint() const { return tint_; }

private:
    static int32_t RowHandler(Glyph* glyph, GlyphMessage* message);
    void Confirm(bool bid);
    std::string ItemLine() const;
    void ShowSeller();

    AuctionTabPage* page_;
    int32_t index_;
    AuctionListing listing_;
    bool alwaysShowPlayerBid_;
    Glyph* row_ = nullptr;
    InventorySlot* icon_ = nullptr;
    Glyph* nameLabel_ = nullptr;
    Glyph* timeLabel_ = nullptr;
    Glyph* sellerLabel_ = nullptr;
    Glyph* priceLabel_ = nullptr;
    Glyph* statusLabel_ = nullptr;
    std::unique_ptr<MoneyDisplay> bidBox_, priceBox_, buyoutBox_, playerBidBox_;
    Glyph* bidButton_ = nullptr;
    Glyph* buyoutButton_ = nullptr;
    Glyph* confirm_ = nullptr;
    bool confirmIsBid_ = false;
    uint32_t tint_ = 0;
};

// The page base of the four tabs.
class AuctionTabPage : public TabGroupPage, public AuctionEventListener {
public:
    // The column headers of the list pages: text, x, width, sort key.
    struct Header {
        const char* text;
        int32_t x, width, key;
    };
    static const Header kHeaders[5];
    static constexpr int32_t kListWidth = 546;
    static constexpr int32_t kHeaderIdBase = 20;  // header buttons take 20..24

    explicit AuctionTabPage(AuctionHouseWnd* window);
    ~AuctionTabPage() override;

    // TabGroupPage
    void Build(Glyph* container, int32_t width, int32_t height) override;
    void Resize(int32_t width, int32_t height) override;

    // The page base's own operations.
    virtual bool PlaceBid(int32_t rowIndex, uint32_t amount);
    virtual bool PlaceBuyout(int32_t rowIndex);
    virtual const char* StatusText() const { return status_.c_str(); }
    virtual bool Resort() { return false; }
    bool OnAuctionEvent(const AuctionEvent& event) override;

    void SetStatus(const char* text);
    void SetStatusId(int32_t id) { SetStatus(AuctionText(id)); }
    // A header was clicked: the sort flips or moves there, then the page re-sorts.
    void OnHeaderClicked(int32_t key);
    // A button of the page's own (not a row's) was clicked.
    virtual bool OnButton(Glyph* button) { (void)button; return false; }

    int32_t SortColumn() const { return sortColumn_; }
    bool SortDescending() const { return sortDescending_; }
    const std::vector<std::unique_ptr<AuctionRow>>& Rows() const { return rows_; }
    Glyph* HeaderButton(int32_t i) const { return i >= 0 && i < 5 ? headers_[i] : nullptr; }
    Glyph* ListView() const { return view_; }
    Glyph* Scroller() const { return scroller_; }
    AuctionHouseWnd* Window() const { return window_; }
    bool BidDeferred() const { return bidDeferred_; }

protected:
    static int32_t PageHandler(Glyph* glyph, GlyphMessage* message);
    // The list area: headers and a scrolling view of rows (list pages).
    void BuildList(Glyph* container, int32_t width, int32_t height);
    void ClearRows();
    AuctionRow* AddRow(const AuctionListing& listing, bool alwaysShowPlayerBid);
    // The navigation or More row at the end of the list.
    Glyph* AddButtonRow();
    void LayoutRows();
    bool RetryDeferred();
    void ReportResult(int32_t result);

    AuctionHouseWnd* window_;
    std::string status_;
    int32_t sortColumn_ = kSortTimeLeft;
    bool sortDescending_ = false;
    Glyph* headers_[5] = {};
    Glyph* scroller_ = nullptr;
    Glyph* view_ = nullptr;
    std::vector<std::unique_ptr<AuctionRow>> rows_;
    Glyph* buttonRow_ = nullptr;
    FlowLayout flow_;
    bool bidDeferred_ = false, buyoutDeferred_ = false;
    UID deferredListing_;
    uint32_t deferredAmount_ = 0;
    bool bidInFlight_ = false, buyoutInFlight_ = false;
};

// "Auctions": the search results, paged by the server.
class AuctionResultsPage : public AuctionTabPage {
public:
    enum : int32_t { kPreviousId = 30, kNextId = 31 };
    explicit AuctionResultsPage(AuctionHouseWnd* window) : AuctionTabPage(window) {}
    void Build(Glyph* container, int32_t width, int32_t height) override;
    const char* GetLabel() override { return AuctionText(kStrAuctions); }
    bool OnAuctionEvent(const AuctionEvent& event) override;
    bool Resort() override;
    bool OnButton(Glyph* button) override;
    // Shows currentPage (from the pages received).
    void ShowPage();
    void Next() { Move(+1); }
    void Previous() { Move(-1); }

    uint32_t CurrentPage() const { return currentPage_; }
    Glyph* PreviousButton() const { return previous_; }
    Glyph* NextButton() const { return next_; }

private:
    void Move(int32_t delta);
    uint32_t currentPage_ = 0;
    bool resortDeferred_ = false;
    bool moreRequested_ = false;
    Glyph* previous_ = nullptr;
    Glyph* next_ = nullptr;
};

// "My Bids" and "My Auctions": the player's lists, sorted here, with a More row while incomplete.
class AuctionOwnListPage : public AuctionTabPage {
public:
    enum : int32_t { kMoreId = 32 };
    AuctionOwnListPage(AuctionHouseWnd* window, bool bids) : AuctionTabPage(window), bids_(bids) {}
    void Build(Glyph* container, int32_t width, int32_t height) override;
    const char* GetLabel() override { return AuctionText(bids_ ? kStrMyBids : kStrMyAuctions); }
    void OnReselect(int32_t) override { Refresh(); }
    void Refresh() override;
    bool OnAuctionEvent(const AuctionEvent& event) override;
    bool Resort() override;
    bool OnButton(Glyph* button) override;
    void Rebuild();
    // Compares two listings by the page's sort key and direction (-1, 0, 1).
    int Compare(const AuctionListing& a, const AuctionListing& b) const;

    Glyph* MoreButton() const { return more_; }

private:
    bool Request(uint32_t start);
    bool bids_;
    bool refreshDeferred_ = false;
    Glyph* more_ = nullptr;
};

// "Create Auction": puts a pack item up for auction.
class AuctionSellPage : public AuctionTabPage {
public:
    static constexpr int32_t kSlotKind = 13;  // the drop target's container kind
    enum : int32_t { kCreateId = 1, kCancelId = 2, kOptionId = 4, kDurationIdBase = 40 };
    static constexpr float kCostPollSeconds = 0.4f;

    explicit AuctionSellPage(AuctionHouseWnd* window);
    ~AuctionSellPage() override;
    void Build(Glyph* container, int32_t width, int32_t height) override;
    const char* GetLabel() override { return AuctionText(kStrCreateAuction); }
    bool OnAuctionEvent(const AuctionEvent& event) override;
    bool OnButton(Glyph* button) override;

    // A pack slot dropped on the tab: refused unless it comes from the pack, is not busy and can be sold.
    bool DropFromPack(InventorySlot* source);
    // The tab's item (null: empties the tab) and the pack slot it came from.
    void SetItem(const ItemRecord* item, int16_t packSlot);
    void Clear() { SetItem(nullptr, -1); }
    // The cost poll's tick: false stops the poll.
    bool PollCost();
    // Create Auction: confirms a price below the list cost first.
    void OnCreateClicked();
    void CreateNow();
    void ChooseDuration(int32_t index);

    const ItemRecord& Item() const { return item_; }
    bool HasItem() const { return item_.baseId != 0; }
    int16_t PackSlot() const { return packSlot_; }
    uint32_t CostSequence() const { return costSequence_; }
    bool CostPollRunning() const { return costTimer_ != nullptr; }
    bool CreateWaiting() const { return createWaiting_; }
    bool DurationsBuilt() const { return durationsBuilt_; }
    int32_t ChosenDuration() const { return chosenDuration_; }
    MoneyDisplay* StartingBidBox() const { return startingBid_.get(); }
    MoneyDisplay* BuyoutBox() const { return buyout_.get(); }
    const std::vector<std::unique_ptr<MoneyDisplay>>& CostBoxes() const { return costBoxes_; }
    Glyph* CreateButton() const { return createButton_; }
    Glyph* CancelButton() const { return cancelButton_; }
    Glyph* DropLabel() const { return dropLabel_; }
    InventorySlot* ItemSlot() const { return itemSlot_; }

private:
    class CostTimer;
    static int32_t DropHandler(Glyph* glyph, GlyphMessage* message);
    void BuildDurations();
    void StartCostPoll();
    void StopCostPoll();
    bool ItemStillInPack() const;
    AuctionSaleSpec Sale() const;
    void Arrange();

    CostTimer* costTimer_ = nullptr;
    uint32_t costSequence_ = 0;
    GridLayout grid_;
    bool durationsBuilt_ = false;
    Glyph* content_ = nullptr;
    InventorySlot* itemSlot_ = nullptr;
    ItemRecord item_;
    Glyph* dropLabel_ = nullptr;
    std::unique_ptr<MoneyDisplay> startingBid_, buyout_;
    int32_t chosenDuration_ = 0;
    std::vector<Glyph*> durationButtons_;
    std::vector<std::unique_ptr<MoneyDisplay>> costBoxes_;
    Glyph* createButton_ = nullptr;
    Glyph* cancelButton_ = nullptr;
    uint32_t lastItemId_ = 0, lastStartingBid_ = 0, lastBuyout_ = 0;
    int16_t packSlot_ = -1;
    bool createWaiting_ = false;
};
