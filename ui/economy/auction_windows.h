// The Auction House window: the search panel on the left, the Auctions, My Bids, My Auctions and Create Auction tabs
// on the right and a status line at the bottom; it closes itself when the player walks away from the auction house
// object. The world questions it asks go through a small table the program fills at start-up. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/event_listener.h"
#include "game/entities/uid.h"
#include "gui/widgets/flow_grid_layout.h"
#include "gui/windows/game_window.h"
#include "ui/economy/auction_mgr.h"
#include "ui/tab_group.h"

class AuctionHouseWnd;
class AuctionSellPage;
class AuctionTabPage;
class MoneyDisplay;
struct ItemRecord;
class InventorySlot;
struct WindowPlacement;

// What the auction windows ask of the world. Null entries: the auctioneer cannot be measured (the window stays
// open), every seller name is unknown.
struct AuctionWindowLinkTable {
    // The squared distance from the local player to the auction house object; false when either is missing.
    bool (*auctioneerDistanceSq)(const UID& auctioneer, double* distanceSq) = nullptr;
    // The cached name of a player, or null while it is not known.
    const char* (*playerName)(const UID& uid) = nullptr;
    // The item in a pack slot (null: empty); a null entry reads the pack window's slot.
    const ItemRecord* (*packSlotItem)(int32_t slot) = nullptr;
};
AuctionWindowLinkTable& AuctionWindowLinks();

// The search panel: name, price, level and attribute filters, the category list and the Search button.
class AuctionSearchPanel : public AuctionEventListener {
public:
    static constexpr int32_t kSearchButtonId = 99;

    explicit AuctionSearchPanel(AuctionHouseWnd* window);
    ~AuctionSearchPanel() override;
    // Builds the controls under parent at (x, y); the panel's width.
    int32_t Build(Glyph* parent, int32_t x, int32_t y);

    // Fills the criteria from the controls; false when the name text is refused ("The search term is too long").
    bool BuildCriteria();
    bool StartSearch();
    bool OnAuctionEvent(const AuctionEvent& event) override;
    // A pack item dropped on the panel: its name becomes the name filter.
    void TakeItemName(const char* name);
    void SetNameText(const char* text);

    const AuctionSearchCriteria& Criteria() const { return criteria_; }
    Glyph* Panel() const { return panel_; }
    Glyph* NameEdit() const { return nameEdit_; }
    Glyph* SearchButton() const { return searchButton_; }
    bool SearchDeferred() const { return searchDeferred_; }

private:
    static int32_t PanelHandler(Glyph* glyph, GlyphMessage* message);
    int32_t OnPanelMessage(Glyph* glyph, GlyphMessage* message);
    void SelectRow(Glyph* combo, int32_t row, int32_t* chosen);

    AuctionHouseWnd* window_;
    Glyph* panel_ = nullptr;
    Glyph* nameEdit_ = nullptr;
    std::unique_ptr<MoneyDisplay> minPrice_, maxPrice_;
    Glyph* minLevel_ = nullptr;
    Glyph* maxLevel_ = nullptr;
    Glyph* attributeList_ = nullptr;
    Glyph* minAttribute_ = nullptr;
    Glyph* maxAttribute_ = nullptr;
    Glyph* categoryList_ = nullptr;
    Glyph* searchButton_ = nullptr;
    int32_t attributeRow_ = 0;  // chosen row of the attribute list (0-based within the attribute entries)
    int32_t categoryRow_ = 0;   // chosen row of the category list
    bool nameDirty_ = true;
    bool searchDeferred_ = false;
    AuctionSearchCriteria criteria_;
    GridLayout grid_;
};

class AuctionHouseTabs : public TabGroup {
public:
    explicit AuctionHouseTabs(AuctionHouseWnd* window) : window_(window) {}
    void OnTabChanged(TabGroupPage* page) override;

private:
    AuctionHouseWnd* window_;
};

class AuctionHouseWnd : public GameWindow, public EventListener {
public:
    static constexpr int32_t kWindowId = 27;
    static constexpr uint32_t kFrameStyle = 1216;
    static constexpr int32_t kTabAreaWidth = 548;
    static constexpr int32_t kMinHeight = 400, kMaxHeight = 1000;
    static constexpr double kWalkAwayDistanceSq = 250000.0;  // 500 world units
    // The tabs, in order.
    enum Tab : int32_t { kAuctionsTab, kMyBidsTab, kMyAuctionsTab, kCreateTab, kTabCount };

    AuctionHouseWnd();
    ~AuctionHouseWnd() override;

    // Builds the window under parent from the saved placement (null or no position: placed by the free space).
    bool Create(Glyph* parent, const WindowPlacement* placement);
    void Show(bool show, bool playSound) override;
    int32_t OnEvent(Glyph* glyph, int32_t message, intptr_t* args) override;
    void Close() override;
    // The application's frame event (source Application, kind 0): the walk-away check.
    bool OnEvent(ListenerEvent*& event) override;
    // Closes the window when the player is more than 500 units from the auction house object; true when closed.
    bool CheckDistance();

    // My Bids, My Auctions and Create Auction follow the house's trading flag.
    void SetTradingEnabled(bool enabled);
    void SetStatus(const char* text);
    // A page changed its status text: shown when it is the selected page.
    void OnPageStatus(AuctionTabPage* page);
    void SelectTab(Tab tab);

    AuctionSearchPanel* SearchPanel() const { return panel_.get(); }
    AuctionTabPage* Page(Tab tab) const;
    AuctionSellPage* SellPage() const { return sellPage_; }
    TabGroup* Tabs() const { return tabs_.get(); }
    Glyph* StatusLine() const { return statusLine_; }
    const std::string& StatusText() const { return status_; }

    // The window as the UI manager made it (null: none).
    static AuctionHouseWnd* Current();

private:
    void Relayout(int32_t width, int32_t height);

    std::unique_ptr<AuctionSearchPanel> panel_;
    AuctionSellPage* sellPage_ = nullptr;
    std::unique_ptr<AuctionHouseTabs> tabs_;
    AuctionTabPage* pages_[kTabCount] = {};
    Glyph* bottomPicture_ = nullptr;
    Glyph* statusLine_ = nullptr;
    std::string status_;
    int32_t panelWidth_ = 0;
    class WalkAwayTimer;
    WalkAwayTimer* timer_ = nullptr;
};
