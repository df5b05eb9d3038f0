// The Auction House window on the headless desktop against a scripted game server, with posted pointer input:
// paging 45 results 20 at a time, a header clicked twice on My Bids, an own listing without Bid and Buyout, a
// confirmed bid, and the Create Auction page's refusals.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/frame_timer.h"
#include "gui/glyph.h"
#include "gui/glyph_message.h"
#include "gui/widgets/edit.h"
#include "gui/widgets/edit_controls.h"
#include "gui/widgets/widget_classes.h"
#include "gui/widgets/message_box.h"
#include "gui/widgets/string.h"
#include "gui/widgets/view_ctrl.h"
#include "net/packet_dispatch.h"
#include "ui/economy/auction_pages.h"
#include "ui/economy/auction_windows.h"
#include "ui/items/item_record.h"
#include "ui/items/item_slot.h"
#include "ui/items/money_display.h"
#include "ui/tests/request_fixture.h"
#include "ui/ui_shell.h"

namespace {

using zxtest::MessageBuilder;

constexpr double kWindowNow = 5000.0;
double g_windowNow = kWindowNow;

// The texts of the string table the window shows.
const std::map<int32_t, std::string>& Strings() {
    static const std::map<int32_t, std::string> s = {
        {2, "chips"},
        {13, "This item can not be sold"},
        {57, "Creating auction..."},
        {78, "There was an error requesting auctions"},
        {58, "You must set a starting bid"},
        {59, "The buyout amount must be more than the starting bid"},
        {60, "Calculating auction cost..."},
        {77, "Receiving auctions..."},
        {84, "You have bid on %d auctions"},
        {85, "Searching auctions..."},
        {86, "No auctions found"},
        {87, "Showing results %d-%d of %d"},
        {93, "Placing bid..."},
        {51, "Auction created"},
        {1035, "Purchased"},
        {1039, "This item costs %d %s.\nAre you sure you want to %s?"},
        {1041, "bid on it"},
    };
    return s;
}

MessageBuilder HouseInfo(uint8_t flags) {
    // Durations 24, 48, 72; 5 % and at least 100; no cooldown; 4 terms of 16; 20 a page.
    return MessageBuilder().U8(1).U16(0).U8(3).U8(24).U8(48).U8(72).U8(5).U8(100).U8(0).U8(4).U8(16).U8(20).U8(flags);
}

struct Rec {
    uint32_t low;
    uint32_t price;
    uint8_t flags;  // 2 no bids, 8 own
    uint32_t playerBid = 0;
    double endIn = 600;
};

MessageBuilder Records(MessageBuilder m, const std::vector<Rec>& records, bool withPlayerBid) {
    for (const Rec& r : records) {
        m.U32(r.low).U32(1);
        if (withPlayerBid)
            m.U32(r.playerBid);
        m.U32(r.price).U32(0).F64(kWindowNow + r.endIn).U8(uint8_t(r.flags | 0x1 | 0x4));
        m.Str("Short sword").U8(0).U32(100 + r.low).U16(uint16_t(r.low)).U32(9).U8(0);
        m.U16(1).U16(1).U8(0).U8(0);
    }
    return m;
}

std::vector<Rec> Listings(uint32_t first, uint32_t count) {
    std::vector<Rec> out;
    for (uint32_t i = 0; i < count; ++i)
        out.push_back({first + i, 500 + first + i, 0x2});
    return out;
}

class AuctionWindowTest : public reqtest::RequestWindowTest {
protected:
    void SetUp() override {
        reqtest::RequestWindowTest::SetUp();
        g_windowNow = kWindowNow;
        UiShell().stringResource = [](int32_t id) -> const char* {
            auto it = Strings().find(id);
            return it != Strings().end() ? it->second.c_str() : "";
        };
        AuctionMgrServices s;
        s.syncedTime = [] { return g_windowNow; };
        SetAuctionMgrServices(s);
        player->attributes[17] = 100000;
        SetRequestTracker(kRangeAuctionRequests, [] { return AuctionMgr::Instance()->Tracker(); });
    }
    void TearDown() override {
        delete window_;
        window_ = nullptr;
        if (AuctionMgr::Exists())
            delete AuctionMgr::Instance();
        SetRequestTracker(kRangeAuctionRequests, nullptr);
        SetAuctionMgrServices(AuctionMgrServices{});
        AuctionWindowLinks() = AuctionWindowLinkTable{};
        FrameTimer::ReleaseAll();
        reqtest::RequestWindowTest::TearDown();
    }
    bool Pump(std::function<bool()> done = nullptr) {
        // By default: the script is done and the reply awaited (if any) has been read.
        if (!done)
            done = [this] {
                return server.Done() && (!AuctionMgr::Exists() || AuctionMgr::Instance()->Throttle().GetPendingId() == 0);
            };
        const bool ok = nettest::PumpUntil([&] { return !server.Poll() || done(); }, 5000);
        EXPECT_FALSE(server.Failed()) << server.Failure();
        return ok && !server.Failed();
    }
    // The house open (flags), idle, at auctioneer {77, 3}, and the window shown.
    void Open(uint8_t flags = kHouseTrading) {
        server.Expect(kMsgAuctionHouseInfo).Send(kMsgAuctionHouseInfo, HouseInfo(flags));
        AuctionMgr* m = AuctionMgr::Instance();
        ASSERT_TRUE(Pump([m] { return m->IsAvailable(); }));
        FrameTimer::UpdateAll(0.1f);
        ASSERT_TRUE(m->IsIdle());
        m->SetAuctioneer(UID{77, 3});
        window_ = new AuctionHouseWnd;
        ASSERT_TRUE(window_->Create(desktop_, nullptr));
        window_->Show(true, false);
        Desktop::ProcessEvents();
    }
    // The reply is read, then the cooldown (0 seconds) ends.
    void Settle() { FrameTimer::UpdateAll(0.05f); }
    AuctionResultsPage* Results() {
        return static_cast<AuctionResultsPage*>(window_->Page(AuctionHouseWnd::kAuctionsTab));
    }
    // Searches "sword" with the Search button and answers with the first page of 45.
    void SearchSwords() {
        MLEdit::SetText(window_->SearchPanel()->NameEdit(), "sword");
        // 3021: auctioneer, sort (time left, ascending), one block with the name term.
        server.Expect(kMsgAuctionSearch,
                      MessageBuilder().U32(77).U32(3).U16(0x200 | 0x400).U16(0x40).U8(1).Str("sword"))
            .Send(kMsgAuctionSearch, Records(MessageBuilder().U16(45), Listings(1, 20), false));
        Click(window_->SearchPanel()->SearchButton());
        ASSERT_TRUE(Pump());
        Settle();
    }
    // The newest message box on the desktop and its text (lines joined).
    Glyph* LastBox() {
        Glyph* found = nullptr;
        for (int32_t i = 0; Glyph* g = Glyph::GetChild(desktop_, i); ++i)
            if (Glyph::IsOfClass(MessageBoxClassId, g))
                found = g;
        return found;
    }
    static std::string BoxText(Glyph* box) {
        char text[512] = "";
        Edit::GetText(MessageBox::GetTextGlyph(box), text, sizeof text);
        std::string joined = text;
        for (size_t at; (at = joined.find("\r\n")) != std::string::npos;)
            joined.erase(at, 1);
        return joined;
    }
    // Yes, as the box's button reports it.
    static void Yes(Glyph* box) {
        GlyphMessage yes = MakeMessage(GM_CLICKED, 0, GlyphArg(MessageBox::Data(box)->buttons[2]));
        Glyph::SendMessage(box, &yes);
        Desktop::ProcessEvents();
    }
    // The awaited reply read (the script's replies are all sent by then).
    bool PumpReply() {
        return Pump([] { return AuctionMgr::Instance()->Throttle().GetPendingId() == 0; });
    }
    // The manager made busy by a My Bids request (a refresh once the list holds a bid) that leaves the search
    // results alone; its answer is sent at once and read by the next pump.
    void BusyWithMyBids() {
        if (AuctionMgr::Instance()->MyBids().Count() == 0)
            server.Expect(kMsgAuctionMyBids, MessageBuilder().U32(77).U32(3))
                .Send(kMsgAuctionMyBids, MessageBuilder().U8(5));
        else
            server.Expect(kMsgAuctionMyBidsRefresh).Send(kMsgAuctionMyBidsRefresh, MessageBuilder().U8(0));
        ASSERT_EQ(AuctionMgr::Instance()->RequestMyBids(0), kAuctionSent);
        ASSERT_FALSE(AuctionMgr::Instance()->IsIdle());
    }
    AuctionHouseWnd* window_ = nullptr;
};

ItemRecord* g_packItem = nullptr;

TEST_F(AuctionWindowTest, TheNameBoxIsFortyFiveWide) {
    Open();
    ASSERT_NE(window_->SearchPanel()->NameEdit(), nullptr);
    EXPECT_EQ(Glyph::GetWidth(window_->SearchPanel()->NameEdit()), 45);
}

TEST_F(AuctionWindowTest, PagingFortyFiveResultsTwentyAtATime) {
    Open();
    SearchSwords();
    AuctionResultsPage* page = Results();
    EXPECT_EQ(AuctionMgr::Instance()->Results().Count(), 20u);
    EXPECT_EQ(AuctionMgr::Instance()->Results().PageCount(), 1u);
    EXPECT_EQ(AuctionMgr::Instance()->ResultsTotal(), 45u);
    EXPECT_EQ(window_->StatusText(), "Showing results 1-20 of 45");
    EXPECT_EQ(page->Rows().size(), 20u);
    EXPECT_EQ(page->PreviousButton(), nullptr);
    ASSERT_NE(page->NextButton(), nullptr);

    // Next asks the server for the rest (3022 with the 20 held); the player scrolls down to it first.
    ViewCtrl::ScrollToBottom(page->Scroller());
    server.Expect(kMsgAuctionMoreResults, MessageBuilder().U32(20))
        .Send(kMsgAuctionMoreResults, Records(MessageBuilder().U8(0), Listings(21, 20), false));
    Click(page->NextButton());
    ASSERT_TRUE(Pump());
    Settle();
    EXPECT_EQ(window_->StatusText(), "Showing results 21-40 of 45");
    EXPECT_NE(page->PreviousButton(), nullptr);
    EXPECT_NE(page->NextButton(), nullptr);

    server.Expect(kMsgAuctionMoreResults, MessageBuilder().U32(40))
        .Send(kMsgAuctionMoreResults, Records(MessageBuilder().U8(0), Listings(41, 5), false));
    ViewCtrl::ScrollToBottom(page->Scroller());
    Click(page->NextButton());
    ASSERT_TRUE(Pump());
    Settle();
    EXPECT_EQ(window_->StatusText(), "Showing results 41-45 of 45");
    EXPECT_EQ(page->Rows().size(), 5u);
    EXPECT_EQ(page->NextButton(), nullptr);

    // Back to a page already here: nothing is sent (the server would fail on an unexpected message).
    Click(page->PreviousButton());
    EXPECT_EQ(window_->StatusText(), "Showing results 21-40 of 45");
    EXPECT_EQ(page->Rows().size(), 20u);
    EXPECT_EQ(page->CurrentPage(), 1u);
}

TEST_F(AuctionWindowTest, AConfirmedBidIsSentAndTheRowShowsTheNewBid) {
    Open();
    SearchSwords();
    AuctionRow* row = Results()->Rows()[0].get();
    ASSERT_NE(row->BidButton(), nullptr);
    ASSERT_NE(row->BidBox(), nullptr);
    EXPECT_EQ(row->BidBox()->GetAmount(), 501u);  // no bids: the starting bid
    Click(row->BidButton());
    Glyph* box = row->Confirmation();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(BoxText(box), "This item costs 501 chips.\nAre you sure you want to bid on it?\nShort sword");
    // A second click rewrites the open confirmation instead of opening another.
    Click(row->BidButton());
    EXPECT_EQ(row->Confirmation(), box);

    server.Expect(kMsgAuctionBid, MessageBuilder().U8(0).U32(1).U32(1).U32(77).U32(3).U32(501))
        .Send(kMsgAuctionBid, MessageBuilder().U8(0).U32(1).U32(1).U32(501))
        .Send(kMsgAuctionSearch, Records(MessageBuilder().U16(45), Listings(1, 20), false));
    // Yes, as the box's button reports it.
    GlyphMessage yes = MakeMessage(GM_CLICKED, 0, GlyphArg(MessageBox::Data(box)->buttons[2]));
    Glyph::SendMessage(box, &yes);
    Desktop::ProcessEvents();
    EXPECT_EQ(window_->StatusText(), "Placing bid...");
    ASSERT_TRUE(Pump([&] { return AuctionMgr::Instance()->Results().Get(0)->currentBid == 501; }));
    Settle();
    // The results changed: the rebuilt first row shows the player as the high bidder at 501.
    AuctionRow* rebuilt = Results()->Rows()[0].get();
    EXPECT_EQ(rebuilt->Listing().currentBid, 501u);
    EXPECT_EQ(rebuilt->Listing().playerBid, 501u);
    ASSERT_NE(rebuilt->BidBox(), nullptr);
    EXPECT_EQ(rebuilt->BidBox()->GetAmount(), 601u);  // 501 + at least 100
}

TEST_F(AuctionWindowTest, AnOwnListingShowsNoBidOrBuyoutUnlessTheHouseAllowsIt) {
    Open();
    MLEdit::SetText(window_->SearchPanel()->NameEdit(), "");
    server.Expect(kMsgAuctionSearch, MessageBuilder().U32(77).U32(3).U16(0x200 | 0x400).U16(0))
        .Send(kMsgAuctionSearch, Records(MessageBuilder().U16(2), {{1, 700, 0x8}, {2, 700, 0x0}}, false));
    Click(window_->SearchPanel()->SearchButton());
    ASSERT_TRUE(Pump());
    Settle();
    const auto& rows = Results()->Rows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_TRUE(rows[0]->Listing().own);
    EXPECT_EQ(rows[0]->BidButton(), nullptr);
    EXPECT_EQ(rows[0]->BuyoutButton(), nullptr);
    EXPECT_NE(rows[0]->Tint(), 0u);
    EXPECT_NE(rows[1]->BidButton(), nullptr);
    EXPECT_EQ(window_->StatusText(), "Showing results 1-2 of 2");
}

TEST_F(AuctionWindowTest, MyBidsHeaderClickedTwiceSortsByTheNextBidThenReverses) {
    Open();
    // My Bids: three listings whose minimum next bids are 1100, 315 (no bids: the start) and 10500.
    const MessageBuilder reply =
        Records(MessageBuilder().U8(0), {{1, 1000, 0x0, 1000}, {2, 315, 0x2, 0}, {3, 10000, 0x0, 10000}}, true);
    server.Expect(kMsgAuctionMyBids, MessageBuilder().U32(77).U32(3)).Send(kMsgAuctionMyBids, reply);
    window_->SelectTab(AuctionHouseWnd::kMyBidsTab);
    ASSERT_TRUE(Pump());
    Settle();
    auto* page = window_->Page(AuctionHouseWnd::kMyBidsTab);
    ASSERT_EQ(page->Rows().size(), 3u);
    EXPECT_EQ(window_->StatusText(), "You have bid on 3 auctions");
    auto order = [&] {
        std::vector<uint32_t> ids;
        for (const auto& r : page->Rows())
            ids.push_back(r->Listing().id.low);
        return ids;
    };
    Click(page->HeaderButton(3));  // "Current Bid"
    EXPECT_EQ(order(), (std::vector<uint32_t>{2, 1, 3}));
    Click(page->HeaderButton(3));
    EXPECT_EQ(order(), (std::vector<uint32_t>{3, 1, 2}));
}

TEST_F(AuctionWindowTest, TheSellTabRefusesWhatCannotBeSoldAndBadPrices) {
    Open();
    AuctionSellPage* sell = window_->SellPage();
    ASSERT_NE(sell, nullptr);
    ASSERT_TRUE(sell->DurationsBuilt());
    ASSERT_EQ(sell->CostBoxes().size(), 3u);
    window_->SelectTab(AuctionHouseWnd::kCreateTab);

    // A pack slot holding a no-trade item: refused with the status text, the tab stays empty.
    InventorySlot pack(0, 4, desktop_, 0, 0, 1, -1);
    ItemRecord bound(71, 9);
    bound.SetName("Bound ring");
    bound.properties = 0x1;
    pack.SetItem(bound);
    EXPECT_FALSE(sell->DropFromPack(&pack));
    EXPECT_FALSE(sell->HasItem());
    EXPECT_EQ(window_->StatusText(), "This item can not be sold");
    // Attuned (second flag word 2) likewise.
    ItemRecord attuned(72, 9);
    attuned.stateFlags = 0x2;
    pack.SetItem(attuned);
    EXPECT_FALSE(sell->DropFromPack(&pack));

    // A plain item is taken; without a starting bid the create is refused here, nothing sent.
    ItemRecord plain(73, 9);
    plain.SetName("Short sword");
    pack.SetItem(plain);
    EXPECT_TRUE(sell->DropFromPack(&pack));
    EXPECT_TRUE(sell->HasItem());
    EXPECT_TRUE(sell->CostPollRunning());
    EXPECT_EQ(window_->StatusText(), "Calculating auction cost...");

    // With the item still in its pack slot: no starting bid, then a buyout below it, are refused here.
    g_packItem = &plain;
    AuctionWindowLinks().packSlotItem = [](int32_t slot) -> const ItemRecord* { return slot == 4 ? g_packItem : nullptr; };
    sell->CreateNow();
    ASSERT_NE(LastBox(), nullptr);
    EXPECT_EQ(BoxText(LastBox()), "You must set a starting bid");
    sell->StartingBidBox()->SetAmount(500);
    sell->BuyoutBox()->SetAmount(400);
    sell->CreateNow();
    EXPECT_EQ(BoxText(LastBox()), "The buyout amount must be more than the starting bid");
    EXPECT_TRUE(sell->HasItem());

    // The item moved away in the pack: the next poll empties the tab.
    g_packItem = nullptr;
    FrameTimer::UpdateAll(AuctionSellPage::kCostPollSeconds + 0.01f);
    EXPECT_FALSE(sell->HasItem());
    EXPECT_FALSE(sell->CostPollRunning());
    // Nothing went to the server: the next message it reads is the one it expects.
    server.Expect(kMsgAuctionMyBids, MessageBuilder().U32(77).U32(3)).Send(kMsgAuctionMyBids, MessageBuilder().U8(5));
    window_->SelectTab(AuctionHouseWnd::kMyBidsTab);
    ASSERT_TRUE(Pump());
}

}  // namespace

namespace {

TEST_F(AuctionWindowTest, ADroppedItemGetsItsCostsAndIsCreated) {
    Open();
    window_->SelectTab(AuctionHouseWnd::kCreateTab);
    AuctionSellPage* sell = window_->SellPage();
    static ItemRecord item(0x1234, 9);
    item.SetName("Short sword");
    item.count = 1;
    AuctionWindowLinks().packSlotItem = [](int32_t slot) -> const ItemRecord* { return slot == 2 ? &item : nullptr; };
    InventorySlot pack(0, 2, desktop_, 0, 0, 1, -1);
    pack.SetItem(item);
    ASSERT_TRUE(sell->DropFromPack(&pack));
    sell->StartingBidBox()->SetAmount(500);
    EXPECT_FALSE(Glyph::IsEffectivelyEnabled(sell->CreateButton()));

    // The poll asks for the costs 0.4 seconds later: sequence 1, the auctioneer, the item, its prices.
    server.Expect(kMsgAuctionCost, MessageBuilder().U8(1).U32(77).U32(3).U32(0x1234).U32(500).U32(0))
        .Send(kMsgAuctionCost, MessageBuilder().U8(1).U8(0).U32(10).U32(20).U32(30));
    FrameTimer::UpdateAll(AuctionSellPage::kCostPollSeconds + 0.01f);
    ASSERT_TRUE(Pump());
    Settle();
    EXPECT_EQ(sell->CostBoxes()[1]->GetAmount(), 20u);
    EXPECT_TRUE(Glyph::IsEffectivelyEnabled(sell->CreateButton()));
    EXPECT_EQ(window_->StatusText(), "");

    // Create Auction: the first duration at its cost, no option.
    server.Expect(kMsgAuctionCreate,
                  MessageBuilder().U32(77).U32(3).U32(0x1234).U32(500).U32(0).U8(0).U32(10).U8(0))
        .Send(kMsgAuctionCreate, MessageBuilder().U8(0).U32(900).U32(1));
    Click(sell->CreateButton());
    ASSERT_TRUE(Pump());
    Settle();
    EXPECT_EQ(window_->StatusText(), "Auction created");
    EXPECT_FALSE(sell->HasItem());

    // Another part of the same stack gets the same prices.
    ASSERT_TRUE(sell->DropFromPack(&pack));
    EXPECT_EQ(sell->StartingBidBox()->GetAmount(), 500u);
}

TEST_F(AuctionWindowTest, WalkingMoreThanFiveHundredUnitsAwayClosesAndSendsTheClose) {
    Open();
    static double distance;
    distance = 500;  // each run from the start (a static's first value is set once per process)
    AuctionWindowLinks().auctioneerDistanceSq = [](const UID& uid, double* d2) {
        *d2 = distance * distance;
        return uid == UID{77, 3};
    };
    FrameTimer::UpdateAll(0.3f);
    EXPECT_TRUE(GameWindow::IsVisible(window_));  // exactly 500: still in reach
    distance = 501;
    server.Expect(kMsgAuctionClose);
    FrameTimer::UpdateAll(0.3f);
    EXPECT_FALSE(GameWindow::IsVisible(window_));
    ASSERT_TRUE(Pump());
    EXPECT_TRUE(AuctionMgr::Instance()->GetAuctioneer().IsNull());
}

// A bid confirmed while another request is awaited waits for the manager: "Placing bid..." at once, sent when the
// manager is idle again, found again by its listing's id. When a change of auction house has emptied the lists in
// between, the retry finds nothing and says so without sending.
TEST_F(AuctionWindowTest, ABidConfirmedWhileBusyIsSentWhenIdleOrReportedWhenItsListingWentAway) {
    Open();
    SearchSwords();
    AuctionRow* row = Results()->Rows()[0].get();
    Click(row->BidButton());
    ASSERT_NE(row->Confirmation(), nullptr);
    BusyWithMyBids();
    Yes(row->Confirmation());
    EXPECT_EQ(window_->StatusText(), "Placing bid...");
    EXPECT_TRUE(Results()->BidDeferred());
    server.Expect(kMsgAuctionBid, MessageBuilder().U8(0).U32(1).U32(1).U32(77).U32(3).U32(501))
        .Send(kMsgAuctionBid, MessageBuilder().U8(0).U32(1).U32(1).U32(501));
    ASSERT_TRUE(PumpReply());
    Settle();  // idle: the deferred bid goes out
    EXPECT_FALSE(Results()->BidDeferred());
    ASSERT_TRUE(Pump());
    Settle();
    EXPECT_EQ(AuctionMgr::Instance()->Results().Get(0)->currentBid, 501u);
    EXPECT_EQ(AuctionMgr::Instance()->Results().Get(0)->playerBid, 501u);

    // Deferred again, then the auction house changes: the lists are emptied and the retry sends nothing.
    row = Results()->Rows()[1].get();
    Click(row->BidButton());
    ASSERT_NE(row->Confirmation(), nullptr);
    BusyWithMyBids();
    Yes(row->Confirmation());
    ASSERT_TRUE(Results()->BidDeferred());
    AuctionMgr::Instance()->SetAuctioneer(UID{78, 3});
    ASSERT_TRUE(PumpReply());
    Settle();
    EXPECT_FALSE(Results()->BidDeferred());
    EXPECT_EQ(window_->StatusText(), "There was an error requesting auctions");
    EXPECT_TRUE(AuctionMgr::Instance()->IsIdle());
    // Nothing went out: the next message the server reads is the one it expects.
    server.Expect(kMsgAuctionMyBids, MessageBuilder().U32(78).U32(3)).Send(kMsgAuctionMyBids, MessageBuilder().U8(5));
    ASSERT_EQ(AuctionMgr::Instance()->RequestMyBids(0), kAuctionSent);
    ASSERT_TRUE(Pump());
}

// A create refused because another request is awaited goes out once the manager is idle again.
TEST_F(AuctionWindowTest, ACreateRefusedAsBusyIsSentOnceTheManagerIsIdle) {
    Open();
    window_->SelectTab(AuctionHouseWnd::kCreateTab);
    AuctionSellPage* sell = window_->SellPage();
    static ItemRecord item(0x2345, 9);
    item.SetName("Short sword");
    item.count = 1;
    AuctionWindowLinks().packSlotItem = [](int32_t slot) -> const ItemRecord* { return slot == 3 ? &item : nullptr; };
    InventorySlot pack(0, 3, desktop_, 0, 0, 1, -1);
    pack.SetItem(item);
    sell->StartingBidBox()->SetAmount(500);
    ASSERT_TRUE(sell->DropFromPack(&pack));
    server.Expect(kMsgAuctionCost, MessageBuilder().U8(1).U32(77).U32(3).U32(0x2345).U32(500).U32(0))
        .Send(kMsgAuctionCost, MessageBuilder().U8(1).U8(0).U32(10).U32(20).U32(30));
    FrameTimer::UpdateAll(AuctionSellPage::kCostPollSeconds + 0.01f);
    ASSERT_TRUE(Pump());
    Settle();
    ASSERT_TRUE(Glyph::IsEffectivelyEnabled(sell->CreateButton()));

    BusyWithMyBids();
    Click(sell->CreateButton());
    EXPECT_TRUE(sell->CreateWaiting());
    EXPECT_EQ(window_->StatusText(), "Creating auction...");
    server.Expect(kMsgAuctionCreate, MessageBuilder().U32(77).U32(3).U32(0x2345).U32(500).U32(0).U8(0).U32(10).U8(0))
        .Send(kMsgAuctionCreate, MessageBuilder().U8(0).U32(901).U32(1));
    ASSERT_TRUE(PumpReply());
    Settle();  // idle: the create goes out
    EXPECT_FALSE(sell->CreateWaiting());
    ASSERT_TRUE(Pump());
    Settle();
    EXPECT_EQ(window_->StatusText(), "Auction created");
    EXPECT_FALSE(sell->HasItem());
}

// A failed cost answer leaves the page waiting ("Calculating auction cost...", Create Auction disabled) until an item
// is placed again; costs then fill only the boxes the page built, even after a house information that offers more
// durations than it had when the page was built.
TEST_F(AuctionWindowTest, AFailedCostLeavesCreateDisabledAndCostsFillOnlyTheBoxesBuilt) {
    Open();
    window_->SelectTab(AuctionHouseWnd::kCreateTab);
    AuctionSellPage* sell = window_->SellPage();
    ASSERT_EQ(sell->CostBoxes().size(), 3u);
    static ItemRecord item(0x3456, 9);
    item.SetName("Short sword");
    item.count = 1;
    AuctionWindowLinks().packSlotItem = [](int32_t slot) -> const ItemRecord* { return slot == 5 ? &item : nullptr; };
    InventorySlot pack(0, 5, desktop_, 0, 0, 1, -1);
    pack.SetItem(item);
    sell->StartingBidBox()->SetAmount(500);
    ASSERT_TRUE(sell->DropFromPack(&pack));
    // Code 3 (not enough chips): the failure is not shown.
    server.Expect(kMsgAuctionCost, MessageBuilder().U8(1).U32(77).U32(3).U32(0x3456).U32(500).U32(0))
        .Send(kMsgAuctionCost, MessageBuilder().U8(1).U8(3));
    FrameTimer::UpdateAll(AuctionSellPage::kCostPollSeconds + 0.01f);
    ASSERT_TRUE(Pump());
    Settle();
    EXPECT_FALSE(sell->CostPollRunning());
    EXPECT_EQ(window_->StatusText(), "Calculating auction cost...");
    EXPECT_FALSE(Glyph::IsEffectivelyEnabled(sell->CreateButton()));

    // Placed again: a new request (sequence 2); before its answer the server announces four durations.
    ASSERT_TRUE(sell->DropFromPack(&pack));
    server.Expect(kMsgAuctionCost, MessageBuilder().U8(2).U32(77).U32(3).U32(0x3456).U32(500).U32(0))
        .Send(
            kMsgAuctionHouseInfo,
            MessageBuilder().U8(1).U16(0).U8(4).U8(24).U8(48).U8(72).U8(96).U8(5).U8(100).U8(0).U8(4).U8(16).U8(20).U8(
                kHouseTrading))
        .Send(kMsgAuctionCost, MessageBuilder().U8(2).U8(0).U32(11).U32(21).U32(31).U32(41));
    FrameTimer::UpdateAll(AuctionSellPage::kCostPollSeconds + 0.01f);
    ASSERT_TRUE(Pump());
    Settle();
    EXPECT_EQ(AuctionMgr::Instance()->GetDurationCount(), 4u);
    ASSERT_EQ(sell->CostBoxes().size(), 3u);
    EXPECT_EQ(sell->CostBoxes()[0]->GetAmount(), 11u);
    EXPECT_EQ(sell->CostBoxes()[2]->GetAmount(), 31u);
    EXPECT_TRUE(Glyph::IsEffectivelyEnabled(sell->CreateButton()));
    EXPECT_EQ(window_->StatusText(), "");
}

// A search and a re-sort asked for while another request is awaited wait for the manager and go out when it is
// idle again, the re-sort with the last search's criteria.
TEST_F(AuctionWindowTest, ASearchAndAResortAskedWhileBusyGoOutWhenIdle) {
    Open();
    BusyWithMyBids();
    MLEdit::SetText(window_->SearchPanel()->NameEdit(), "sword");
    Click(window_->SearchPanel()->SearchButton());
    EXPECT_EQ(window_->StatusText(), "Receiving auctions...");
    server.Expect(kMsgAuctionSearch, MessageBuilder().U32(77).U32(3).U16(0x200 | 0x400).U16(0x40).U8(1).Str("sword"))
        .Send(kMsgAuctionSearch, Records(MessageBuilder().U16(45), Listings(1, 20), false));
    ASSERT_TRUE(PumpReply());
    Settle();  // idle: the search goes out
    ASSERT_TRUE(Pump());
    Settle();
    EXPECT_EQ(window_->StatusText(), "Showing results 1-20 of 45");

    // "Name" (sort key 4) while busy: ascending, the re-sort flag and the kept criteria.
    BusyWithMyBids();
    Click(Results()->HeaderButton(0));
    EXPECT_EQ(Results()->SortColumn(), 4);
    EXPECT_EQ(window_->StatusText(), "Searching auctions...");
    server
        .Expect(kMsgAuctionSearch,
                MessageBuilder().U32(77).U32(3).U16(0x20 | 0x400 | 0x1000).U16(0x40).U8(1).Str("sword"))
        .Send(kMsgAuctionSearch, Records(MessageBuilder().U16(45), Listings(21, 20), false));
    ASSERT_TRUE(PumpReply());
    Settle();
    ASSERT_TRUE(Pump());
    Settle();
    EXPECT_EQ(window_->StatusText(), "Showing results 1-20 of 45");
    EXPECT_EQ(Results()->Rows()[0]->Listing().id.low, 21u);
}

// From server data version 31 a row names the seller: empty until the name cache learns it, then filled; a listing
// posted anonymously says so. A listing bought out shows "Purchased" instead of a Buyout button.
TEST_F(AuctionWindowTest, RowsNameTheSellerOnceKnownAndABoughtOutListingShowsPurchased) {
    SetVersion(31);
    Open();
    static bool known = false;
    known = false;
    AuctionWindowLinks().playerName = [](const UID& uid) -> const char* {
        return known && uid == UID{900, 2} ? "Bram" : nullptr;
    };
    auto record = [](MessageBuilder& m, uint32_t low, uint32_t price, uint32_t buyout, uint8_t flags, UID seller) {
        m.U32(low).U32(1).U32(price).U32(buyout).F64(kWindowNow + 600).U8(uint8_t(flags | 0x1 | 0x4));
        m.Str("Short sword").U8(0).U32(100 + low).U16(3).U32(9).U8(0);
        m.U16(1).U16(1).U8(0).U8(0).U16(0).U32(seller.low).U32(seller.high).U32(0);
    };
    MessageBuilder reply = MessageBuilder().U16(2);
    record(reply, 1, 600, 600, 0x0, UID{900, 2});  // a bid equal to the buyout
    record(reply, 2, 300, 0, 0x2, UID{});
    MLEdit::SetText(window_->SearchPanel()->NameEdit(), "");
    server.Expect(kMsgAuctionSearch, MessageBuilder().U32(77).U32(3).U16(0x200 | 0x400).U16(0))
        .Send(kMsgAuctionSearch, reply)
        .Expect(kMsgPlayerNameQuery, MessageBuilder().U32(900).U32(2));
    Click(window_->SearchPanel()->SearchButton());
    ASSERT_TRUE(Pump());
    Settle();
    const auto& rows = Results()->Rows();
    ASSERT_EQ(rows.size(), 2u);
    ASSERT_NE(rows[0]->SellerLabel(), nullptr);
    EXPECT_STREQ(String::GetText(rows[0]->SellerLabel()), "Seller: ");
    EXPECT_STREQ(String::GetText(rows[1]->SellerLabel()), "Posted Anonymously");
    EXPECT_EQ(rows[0]->BuyoutButton(), nullptr);
    ASSERT_NE(rows[0]->StatusLabel(), nullptr);
    EXPECT_STREQ(String::GetText(rows[0]->StatusLabel()), "Purchased");

    // The name cache tells every listener; only the matching seller's row changes.
    known = true;
    auto nameKnown = [](UID uid) {
        ListenerEvent event;
        event.kind = kListenerEventNameKnown;
        event.source = EventSource::Ui;
        event.object = &uid;
        EventListener::Broadcast(&event);
    };
    nameKnown(UID{901, 2});
    EXPECT_STREQ(String::GetText(rows[0]->SellerLabel()), "Seller: ");
    nameKnown(UID{900, 2});
    EXPECT_STREQ(String::GetText(rows[0]->SellerLabel()), "Seller: Bram");
    EXPECT_STREQ(String::GetText(rows[1]->SellerLabel()), "Posted Anonymously");
}

// A house without trading can only be browsed: My Bids, My Auctions and Create Auction cannot be chosen, showing
// the window selects Auctions, and the rows' Bid buttons are there but disabled.
TEST_F(AuctionWindowTest, WithoutTradingOnlyTheAuctionsTabIsUsableAndBidsAreDisabled) {
    Open(0);
    for (auto tab : {AuctionHouseWnd::kMyBidsTab, AuctionHouseWnd::kMyAuctionsTab, AuctionHouseWnd::kCreateTab})
        EXPECT_FALSE(Glyph::IsEffectivelyEnabled(window_->Page(tab)->tabButton)) << tab;
    Click(window_->SellPage()->tabButton);
    EXPECT_TRUE(Results()->IsCurrent());
    window_->Show(false, false);
    window_->Show(true, false);
    EXPECT_TRUE(Results()->IsCurrent());
    SearchSwords();
    AuctionRow* row = Results()->Rows()[0].get();
    ASSERT_NE(row->BidButton(), nullptr);
    EXPECT_FALSE(Glyph::IsEffectivelyEnabled(row->BidButton()));
    Click(row->BidButton());
    EXPECT_EQ(row->Confirmation(), nullptr);
}

}  // namespace
