// The auction manager: the local checks of every request in their order, the bytes of the search message, the
// listing rules, and the request road against a scripted loopback game server with a stepped frame-timer clock
// (house information, search and close, bid replies, My Bids at data versions 24 and 25, seller name queries,
// timeouts).
#include "ui/economy/auction_mgr.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "core/frame_timer.h"
#include "net/packet_buffer.h"
#include "net/packet_dispatch.h"
#include "net/messages/tests/recording_buffer.h"
#include "tools/scripted_server/demo_server.h"
#include "tools/test_rows.h"
#include "ui/economy/tests/auction_access.h"
#include "ui/items/item_record.h"
#include "ui/tests/request_fixture.h"

namespace {

using zxtest::MessageBuilder;

// The service callbacks installed in SetUp capture nothing and read these globals, so a test
// changes the clock, the chips or the data version by assigning them. SetUp resets them.
constexpr double kNow = 1000.0;
double g_now = kNow;
uint32_t g_chips = 100000;
int g_version = 22;

// A send side that keeps every message whole: the messages of a request without a server.
class CaptureBuffer final : public PacketBuffer {
public:
    CaptureBuffer() : PacketBuffer(1 << 16) {}
    // Stands in for sending: the finished message is copied into messages and reported as a
    // success.
    bool EndMessage() override {
        PatchLength();
        const int header = HeaderSize();
        // The newest message ends at send_.length, so its start lies one payload and one header
        // before that. With a header of 4 and a payload of 8 it is 12 bytes back.
        const uint8_t* start = send_.data + (send_.length - send_.messageLength - header);
        // The id is the first two header bytes, low byte first: 3021 is stored as 0xCD, 0x0B.
        const int id = start[0] | (start[1] << 8);
        messages.push_back({id, std::vector<uint8_t>(start + header, start + header + send_.messageLength)});
        return true;
    }
    struct Sent {
        int id;
        std::vector<uint8_t> payload;
    };
    std::vector<Sent> messages;
};
CaptureBuffer* g_capture = nullptr;

// Records the events in order ("code:v0").
class EventLog final : public AuctionEventListener {
public:
    bool OnAuctionEvent(const AuctionEvent& e) override {
        codes.push_back(std::to_string(e.code) + ":" + std::to_string(e.values[0]));
        // For a cost event values[1] is the address of an array with one cost per auction
        // duration. The numbers are copied during the call and the pointer is not kept.
        if (e.code == kAuctionEventCost) {
            const auto* costs = reinterpret_cast<const uint32_t*>(e.values[1]);
            lastCosts.assign(costs, costs + AuctionMgr::Instance()->GetDurationCount());
        }
        return false;
    }
    std::vector<std::string> codes;
    std::vector<uint32_t> lastCosts;
};

// An open listing with one hour to run and the id {low, 1}. Its minimum next bid uses the same 5
// percent and 100 chips that AuctionMgrTestAccess::Open gives the house, so a current bid of 1000
// asks for 1100.
AuctionListing Listing(uint32_t low, uint32_t current, uint32_t starting, uint32_t buyout, bool own = false) {
    AuctionListing l;
    l.id = UID{low, 1};
    l.own = own;
    l.currentBid = current;
    l.startingBid = starting;
    l.buyout = buyout;
    l.endTime = kNow + 3600;
    l.item.itemId = 50 + low;
    l.item.templateId = 9;
    l.item.SetName("Short sword");
    // Comes after the bids are filled in, because the minimum is worked out from them.
    UpdateMinNextBid(l, 5, 100);
    return l;
}

// ---- Without a server: the capture buffer as the connection ----------------------------------------------------

class AuctionLocalTest : public ::testing::Test {
public:
    void SetUp() override {
        g_now = kNow;
        g_chips = 100000;
        g_version = 22;
        capture_ = std::make_unique<CaptureBuffer>();
        // Must be set before the manager is created below, as its creation already sends a message
        // through this connection.
        g_capture = capture_.get();
        AuctionMgrServices s;
        s.connection = [] { return static_cast<PacketBuffer*>(g_capture); };
        s.serverDataVersion = [] { return g_version; };
        s.playerChips = [] { return g_chips; };
        s.syncedTime = [] { return g_now; };
        // Every seller counts as known, so these tests expect no name queries among the captured
        // messages.
        s.nameKnown = [](const UID&) { return true; };
        SetAuctionMgrServices(s);
        mgr = AuctionMgr::Instance();
        ASSERT_NE(mgr, nullptr);
        // The house information request of the creation, answered by hand.
        ASSERT_EQ(capture_->messages.size(), 1u);
        EXPECT_EQ(capture_->messages[0].id, kMsgAuctionHouseInfo);
        EXPECT_TRUE(capture_->messages[0].payload.empty());
        // The house information request gets no reply here. Cancelling it frees the throttle;
        // otherwise every request of a test would be refused as busy.
        mgr->Throttle().Cancel();
        AuctionMgrTestAccess::Open(*mgr, kHouseTrading, {24, 48, 72});
        AuctionMgrTestAccess::SetAuctioneer(*mgr, UID{77, 3});
        // Each test then counts only the messages it causes itself.
        capture_->messages.clear();
    }
    void TearDown() override {
        // The manager goes first, while its services and the capture buffer are still in place.
        // The next SetUp thereby gets a new manager that sends its own house information request.
        delete AuctionMgr::Instance();
        FrameTimer::UpdateAll(0.0f);
        SetAuctionMgrServices(AuctionMgrServices{});
        g_capture = nullptr;
    }
    // A reply step without bytes, then the cooldown (0) runs out: idle again.
    void Settle() {
        mgr->Throttle().OnReply(0);
        FrameTimer::UpdateAll(0.01f);
    }
    // Leaves a request in flight with a 15 second limit and no callbacks. The checks under test
    // only ask whether the throttle is idle, so the id does not matter.
    void Busy() { mgr->Throttle().Schedule(3099, 15.0f, Delegate{}, Delegate{}); }

    std::unique_ptr<CaptureBuffer> capture_;
    AuctionMgr* mgr = nullptr;
};

// Each request's result codes in its order of checks: every row sets up a state that fails two checks (or passes
// all), and the earlier check's code is the one returned. Only a request that passes every check sends.
TEST(AuctionRequests, ResultCodesInCheckOrder) {
    struct Row {
        const char* name;
        std::function<void(AuctionLocalTest&)> setup;
        std::function<int(AuctionMgr&)> call;
        int expected;
    };
    const UID kId{5, 1};
    // Makes the call of a row; the lambda returned keeps its own copies of the listing id and the
    // amount.
    auto bid = [kId](uint32_t amount) { return [kId, amount](AuctionMgr& m) { return m.PlaceBid(kId, amount); }; };
    auto buyout = [kId](AuctionMgr& m) { return m.PlaceBuyout(kId); };
    // Static, so the address stored in each sale spec stays valid whenever a row is run.
    static ItemRecord item(31, 9);
    // The duration is an index into the house's durations, not hours. With {24, 48, 72} the index
    // 2 is the last good one and 3 gives code 5.
    auto create = [](uint32_t start, uint32_t buy, uint32_t duration, uint32_t cost) {
        return [=](AuctionMgr& m) { return m.CreateAuction(AuctionSaleSpec{&item, start, buy}, duration, cost, 0); };
    };
    // Makes a setup that places one listing in the results with a total of 1, which also means
    // that there is nothing more to fetch.
    auto result = [](AuctionListing l) {
        return [l](AuctionLocalTest& t) { AuctionMgrTestAccess::AddResult(*t.mgr, l, 1); };
    };
    // A current bid of 1000 makes 1100 the minimum. 1099 on a closed listing therefore gives 3
    // from the minimum check, while 1100 passes that check and gets 10 for the closed listing. A
    // bid of 5000 against a buyout of 5000 gives 4.
    const Row rows[] = {
        // Bid: chips, idle, found, own, minimum, buyout, open.
        {"bid above chips before busy", [](AuctionLocalTest& t) { g_chips = 999; t.Busy(); }, bid(1000), 7},
        {"bid busy before not found", [](AuctionLocalTest& t) { t.Busy(); }, bid(1000), 2},
        {"bid not found", [](AuctionLocalTest&) {}, bid(1000), 10},
        {"bid own before below minimum", result(Listing(5, 0, 2000, 0, true)), bid(1000), 8},
        {"bid below minimum before closed", result([] { auto l = Listing(5, 1000, 0, 0); l.endTime = 1; return l; }()),
         bid(1099), 3},
        {"bid at buyout", result(Listing(5, 1000, 0, 5000)), bid(5000), 4},
        {"bid on expired", result([] { auto l = Listing(5, 1000, 0, 0); l.endTime = kNow - 1; return l; }()),
         bid(1100), 10},
        {"bid of exactly the minimum", result(Listing(5, 1000, 0, 5000)), bid(1100), 0},
        {"own bid allowed by the house",
         [](AuctionLocalTest& t) {
             // Opens the house a second time with the flag that permits bids on own listings.
             // Nobody has bid, so the minimum is the starting bid, and exactly 2000 is accepted.
             AuctionMgrTestAccess::Open(*t.mgr, kHouseTrading | kHouseBidOwn, {24});
             AuctionMgrTestAccess::AddResult(*t.mgr, Listing(5, 0, 2000, 0, true), 1);
         },
         bid(2000), 0},
        // Buyout: idle, found, own, open, chips.
        {"buyout busy", [](AuctionLocalTest& t) { t.Busy(); }, buyout, 2},
        {"buyout not found", [](AuctionLocalTest&) {}, buyout, 10},
        {"buyout own before chips", [](AuctionLocalTest& t) {
             // 10 chips cannot pay 5000 either, so code 8 shows that ownership is checked before
             // chips.
             g_chips = 10;
             AuctionMgrTestAccess::AddResult(*t.mgr, Listing(5, 0, 2000, 5000, true), 1);
         }, buyout, 8},
        {"buyout without buyout price before chips", [](AuctionLocalTest& t) {
             // A buyout of 0 means the listing has none. The result is 10 and not 7, although the
             // chips are low as well.
             g_chips = 10;
             AuctionMgrTestAccess::AddResult(*t.mgr, Listing(5, 0, 2000, 0), 1);
         }, buyout, 10},
        {"buyout above chips", [](AuctionLocalTest& t) {
             // One chip short of the buyout price.
             g_chips = 4999;
             AuctionMgrTestAccess::AddResult(*t.mgr, Listing(5, 0, 2000, 5000), 1);
         }, buyout, 7},
        {"buyout", result(Listing(5, 0, 2000, 5000)), buyout, 0},
        // Create: idle, duration, starting bid, buyout, cost.
        {"create busy before bad duration", [](AuctionLocalTest& t) { t.Busy(); }, create(0, 0, 3, 0), 2},
        {"create bad duration before no starting bid", [](AuctionLocalTest&) {}, create(0, 0, 3, 0), 5},
        {"create without starting bid", [](AuctionLocalTest&) {}, create(0, 0, 2, 0), 7},
        {"create buyout below start before cost", [](AuctionLocalTest&) { g_chips = 0; }, create(100, 99, 0, 50), 8},
        {"create cost above chips", [](AuctionLocalTest&) { g_chips = 49; }, create(100, 100, 0, 50), 6},
        {"create", [](AuctionLocalTest&) { g_chips = 50; }, create(100, 0, 0, 50), 0},
        // More results: idle, something left.
        {"more busy", [](AuctionLocalTest& t) { t.Busy(); }, [](AuctionMgr& m) { return m.RequestMoreResults(); }, 2},
        {"more when all are here", result(Listing(5, 0, 10, 0)), [](AuctionMgr& m) { return m.RequestMoreResults(); },
         5},
        {"more", [](AuctionLocalTest& t) { AuctionMgrTestAccess::AddResult(*t.mgr, Listing(5, 0, 10, 0), 2); },
         [](AuctionMgr& m) { return m.RequestMoreResults(); }, 0},
        // A closed house refuses everything.
        {"house closed", [](AuctionLocalTest& t) { AuctionMgrTestAccess::Close(*t.mgr); },
         [](AuctionMgr& m) { return m.Search(AuctionSearchCriteria{}); }, 2},
        {"house closed cost", [](AuctionLocalTest& t) { AuctionMgrTestAccess::Close(*t.mgr); },
         [](AuctionMgr& m) { return m.RequestCost(AuctionSaleSpec{}, nullptr); }, 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row gets a fixture of its own, so listings, chips and a pending request do not
        // carry over to the next row. The row's setup runs after SetUp and so overrides the
        // defaults.
        testrows::OnFreshFixture<AuctionLocalTest>([&](AuctionLocalTest& t) {
            row.setup(t);
            EXPECT_EQ(row.call(*t.mgr), row.expected);
            EXPECT_EQ(t.capture_->messages.size(), row.expected == 0 ? 1u : 0u);
        });
    }
}

// The search message: auctioneer, sort word, then one block per criteria record with its field word and the set
// fields in wire order (the slot mask before the attribute fields, the string lists last).
TEST(AuctionRequests, SearchBytesForCriteria) {
    struct Row {
        const char* name;
        int column, descending;
        std::function<std::vector<AuctionSearchCriteria>()> criteria;
        MessageBuilder blocks;
    };
    // Wraps a fill function into a criteria list of one record. The limits are 4 terms of 8
    // characters with the terminator counted, which is why longsword arrives as longswo.
    auto one = [](std::function<void(AuctionSearchCriteria&)> fill) {
        return [fill] {
            AuctionSearchCriteria c;
            c.ReserveTerms(4, 8);
            fill(c);
            return std::vector<AuctionSearchCriteria>{c};
        };
    };
    // The sort word is one bit for the column plus 0x400 for ascending or 0x800 for descending.
    // The column bit is not a plain shift: column 2 is 0x4 but column 3 is 0x10. In the field word
    // 0x4 stands for the category, so both prices with a category make 0x7, and a template with
    // both levels makes 0x38.
    const Row rows[] = {
        {"nothing set, time left ascending", 8, 0, one([](AuctionSearchCriteria&) {}),
         MessageBuilder().U16(0x200 | 0x400).U16(0)},
        {"prices and category, bid descending", 0, 1,
         one([](AuctionSearchCriteria& c) { c.SetMinPrice(10), c.SetMaxPrice(900), c.SetCategory(7); }),
         MessageBuilder().U16(0x1 | 0x800).U16(0x7).U32(10).U32(900).U8(7)},
        {"template and levels, level column", 3, 0,
         one([](AuctionSearchCriteria& c) { c.SetTemplateId(4242), c.SetMinLevel(3), c.SetMaxLevel(60); }),
         MessageBuilder().U16(0x10 | 0x400).U16(0x38).U32(4242).U16(3).U16(60)},
        {"slot mask before the attribute fields; attribute 0 is not set", 4, 0,
         one([](AuctionSearchCriteria& c) {
             // The field word expected below lacks 0x40, the bit that attribute 12 sets in the
             // next row. The slot mask has the highest bit, 0x800, and is still written ahead of
             // the attribute limits 5 and 9.
             c.SetAttribute(0);
             c.SetMinAttribute(5);
             c.SetMaxAttribute(9);
             c.AddSlotBits(0x30);
         }),
         MessageBuilder().U16(0x20 | 0x400).U16(0x600 | 0x800).U32(0x30).U16(5).U16(9)},
        {"attribute, name words cut to 7 characters, list B", 1, 0,
         one([](AuctionSearchCriteria& c) {
             // Three name words are added but the count on the wire is 2, because the empty one is
             // dropped. Each string list starts with its own count byte.
             c.SetAttribute(12);
             c.AddNameTerm("sword");
             c.AddNameTerm("");
             c.AddNameTerm("longsword");
             c.AddListB("x");
         }),
         MessageBuilder().U16(0x2 | 0x400).U16(0x40 | 0x80 | 0x100).U16(12).U8(2).Str("sword").Str("longswo").U8(1).Str("x")},
        {"two records back to back, column 2", 2, 0,
         [] {
             // The blocks follow each other with no record count in front; each one starts with
             // its own field word.
             AuctionSearchCriteria a, b;
             a.SetCategory(1);
             b.SetCategory(2);
             return std::vector<AuctionSearchCriteria>{a, b};
         },
         MessageBuilder().U16(0x4 | 0x400).U16(0x4).U8(1).U16(0x4).U8(2)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        testrows::OnFreshFixture<AuctionLocalTest>([&](AuctionLocalTest& t) {
            // The search takes its sort order from the manager's state, so the order is set there
            // and not in the criteria.
            AuctionMgrTestAccess::SetSort(*t.mgr, row.column, row.descending);
            const std::vector<AuctionSearchCriteria> criteria = row.criteria();
            ASSERT_EQ(t.mgr->SearchMany(uint32_t(criteria.size()), criteria.data()), 0);
            ASSERT_EQ(t.capture_->messages.size(), 1u);
            EXPECT_EQ(t.capture_->messages[0].id, kMsgAuctionSearch);
            MessageBuilder expected;
            // 77 and 3 are the low and high halves of the auctioneer id from SetUp. They come
            // before the sort word of every search.
            expected.U32(77).U32(3).Bytes(row.blocks.Data().data(), row.blocks.Data().size());
            EXPECT_EQ(t.capture_->messages[0].payload, expected.Data());
            // The criteria are kept after a successful search, because a resort sends them again.
            EXPECT_EQ(t.mgr->LastCriteria().size(), criteria.size());
        });
    }
}

TEST_F(AuctionLocalTest, ResortSendsTheLastCriteriaWithTheResortFlagAndBusySearchKeepsNoCriteria) {
    AuctionSearchCriteria c;
    c.SetCategory(3);
    ASSERT_EQ(mgr->Search(c), 0);
    // Without this the resort below would find the search still awaited and be refused with 2.
    Settle();
    capture_->messages.clear();
    ASSERT_EQ(mgr->Resort(kSortName, 1), 0);
    // The sort word is made of 0x20 for the name column, 0x800 for descending and 0x1000 for the
    // resort flag. The category record is the one kept from the first search.
    ASSERT_EQ(capture_->messages.size(), 1u);
    EXPECT_EQ(capture_->messages[0].payload,
              MessageBuilder().U32(77).U32(3).U16(0x20 | 0x800 | 0x1000).U16(0x4).U8(3).Data());
    Settle();
    capture_->messages.clear();
    ASSERT_EQ(mgr->Resort(kSortKeepColumn, kSortKeepOrder), 0);  // keeps name, descending
    EXPECT_EQ(capture_->messages[0].payload,
              MessageBuilder().U32(77).U32(3).U16(0x20 | 0x800 | 0x1000).U16(0x4).U8(3).Data());
    // A search while a reply is awaited is refused and forgets the last criteria.
    EXPECT_EQ(mgr->Search(c), 2);
    // The resort just sent was not settled, so it is the awaited reply that makes the search busy.
    EXPECT_TRUE(mgr->LastCriteria().empty());
}

// The sequence goes out as one byte and skips 0 when it wraps: the 255th request carries 255 and
// the 256th carries 1.
TEST_F(AuctionLocalTest, CostSequenceRunsOneTo255ThenOneAgain) {
    uint32_t sequence = 0;
    for (int i = 1; i <= 256; ++i) {
        ASSERT_EQ(mgr->RequestCost(AuctionSaleSpec{}, &sequence), 0) << i;
        ASSERT_EQ(sequence, i <= 255 ? uint32_t(i) : 1u) << i;
        // Every cost request occupies the throttle, so each has to be settled before the next one
        // is accepted.
        Settle();
    }
    // Index 254 is the 255th message; the sequence is the first byte of its payload.
    EXPECT_EQ(capture_->messages[254].payload[0], 255);
    EXPECT_EQ(capture_->messages[255].payload[0], 1);
}

// A listener that answers every "results cleared" by changing the auction house again nests one broadcast in the
// next: the fixed pool of 128 event records bounds the nesting, the 129th event is dropped and the walk unwinds.
TEST_F(AuctionLocalTest, TheEventPoolBoundsNestedBroadcasts) {
    // Declaring the object is enough to receive events; nothing here registers it by hand.
    class Reentrant final : public AuctionEventListener {
    public:
        bool OnAuctionEvent(const AuctionEvent& e) override {
            if (e.code != kAuctionEventResultsCleared)
                return false;
            ++deliveries;
            // The id grows with every delivery, so each call is a real change of auctioneer and
            // clears the results again. The nested broadcast runs before this call returns.
            AuctionMgr::Instance()->SetAuctioneer(UID{1000 + deliveries, 3});
            return false;
        }
        uint32_t deliveries = 0;
    } listener;
    mgr->SetAuctioneer(UID{78, 3});
    // One delivery for each record of the pool. The change made inside the 128th delivery finds no
    // free record, so no 129th follows.
    EXPECT_EQ(listener.deliveries, 128u);
    // Every record went back: the next change is delivered again.
    listener.deliveries = 1000;
    mgr->SetAuctioneer(UID{79, 3});
    // The count started from 1000 and another 128 deliveries were made. A record lost in the first
    // round would make this number smaller.
    EXPECT_EQ(listener.deliveries, 1128u);
}

TEST(AuctionListingRules, MinNextBidAndState) {
    struct Row {
        uint32_t current, starting;
        int32_t percent, minIncrement;
        uint32_t expected;
    };
    // The increment is the percentage of the current bid, raised to the minimum increment: 5
    // percent of 10000 is 500, while 5 percent of 1000 is 50 and becomes 100. Without a current
    // bid the starting bid itself is the minimum, and with neither it is 1.
    const Row rows[] = {
        {1000, 0, 5, 100, 1100},
        {10000, 0, 5, 100, 10500},
        {0, 0, 5, 100, 1},
        {0, 750, 5, 100, 750},
        {100, 0, 5, 100, 200},  // 5 raised to 100
        // 50 * 100000000 wraps to 705032704 before the division: increment 7050327.
        {100000000, 0, 50, 1, 107050327},
    };
    for (const Row& r : rows) {
        AuctionListing l;
        l.currentBid = r.current;
        l.startingBid = r.starting;
        UpdateMinNextBid(l, r.percent, r.minIncrement);
        EXPECT_EQ(l.minNextBid, r.expected) << r.current << "/" << r.starting;
    }

    struct StateRow {
        const char* name;
        std::function<void(AuctionListing&)> change;
        int state;
        bool canBid, canBuyout;
    };
    // Bidding and buying out end at different points. At a current bid of 4900 the increment is
    // 245, so the next bid would be 5145, which is past the buyout of 5000: bidding stops but the
    // buyout is still offered. At 5000 both are over. The player's own listing stays in the open
    // state and is refused by CanBid and CanBuyout instead.
    const StateRow states[] = {
        {"open", [](AuctionListing&) {}, kListingOpen, true, true},
        {"has bids", [](AuctionListing& l) { SetCurrentBid(l, 1000, 5, 100), l.startingBid = 0; }, kListingHasBids,
         true, true},
        {"min next bid reaches the buyout", [](AuctionListing& l) { SetCurrentBid(l, 4900, 5, 100), l.startingBid = 0; },
         kListingBuyoutOnly, false, true},
        {"bought out", [](AuctionListing& l) { SetCurrentBid(l, 5000, 5, 100); }, kListingBoughtOut, false, false},
        {"expired", [](AuctionListing& l) { l.endTime = kNow - 1; }, kListingExpired, false, false},
        {"attribute list short", [](AuctionListing& l) { l.item.attributeCapacity = 1; }, kListingInvalid, false,
         false},
        {"no end time", [](AuctionListing& l) { l.endTime = 0; }, kListingInvalid, false, false},
        {"own", [](AuctionListing& l) { l.own = true; }, kListingOpen, false, false},
    };
    for (const StateRow& r : states) {
        // Every row changes a new listing with no bid, a starting bid of 2000 and a buyout of
        // 5000, so the rows do not affect each other.
        AuctionListing l = Listing(5, 0, 2000, 5000);
        r.change(l);
        EXPECT_EQ(GetState(l, kNow), r.state) << r.name;
        EXPECT_EQ(CanBid(l, kHouseTrading, kNow), r.canBid) << r.name;
        EXPECT_EQ(CanBuyout(l, kHouseTrading, kNow), r.canBuyout) << r.name;
    }
}

// Every reply the demo builds, cut at every length, as the awaited reply: whatever is left of a record is dropped or
// read as zeros, and no listing holds more attribute pairs than it announced or a name without its terminator.
TEST_F(AuctionLocalTest, CutRepliesKeepEveryListingInItsBounds) {
    // The demo's replies are built for data version 31 and the reader goes by the version, so both
    // have to agree.
    g_version = 31;
    for (const auto& [id, payload] : zxtest::DemoAuctionSamples(31)) {
        // Runs from an empty payload up to and including the complete one.
        for (size_t cut = 0; cut <= payload.size(); ++cut) {
            // A delivered reply can change the house itself, so every cut starts again from an
            // open house with three durations.
            AuctionMgrTestAccess::Open(*mgr, 0xF, {24, 48, 72});
            // No cost request was made in this test, so the sequence is set by hand.
            AuctionMgrTestAccess::SetCostSequence(*mgr, 1);
            msgtest::RecordingBuffer in;
            ASSERT_TRUE(in.Load(id, std::vector<uint8_t>(payload.begin(), payload.begin() + long(cut))));
            ASSERT_TRUE(AuctionMgrTestAccess::Deliver(*mgr, id, in));
            // All three lists are checked after every delivery, whichever of them the reply was
            // for.
            for (AuctionListId list : {kAuctionResults, kAuctionMyBids, kAuctionMyAuctions})
                for (const AuctionListing& l : mgr->List(list).Listings()) {
                    ASSERT_LE(l.item.attributes.size(), l.item.attributeCapacity) << id << " cut " << cut;
                    ASSERT_EQ(l.item.name[sizeof l.item.name - 1], '\0');
                    ASSERT_FALSE(l.id.IsNull());
                }
            EXPECT_GE(mgr->GetPageSize(), 1);
            EXPECT_LE(mgr->GetDurationCount(), 255u);
        }
    }
    // The whole search page of the demo: three listings, one own, one the player leads.
    msgtest::RecordingBuffer in;
    // Drops whatever the cut replies left behind, so the counts below belong to this one message.
    mgr->List(kAuctionResults).Clear();
    ASSERT_TRUE(in.Load(kMsgAuctionSearch, zxtest::DemoAuctionSamples(31)[1].second));
    AuctionMgrTestAccess::Deliver(*mgr, kMsgAuctionSearch, in);
    ASSERT_EQ(mgr->Results().Count(), 3u);
    EXPECT_TRUE(mgr->Results().Get(1)->own);
    EXPECT_EQ(mgr->Results().Get(2)->playerBid, 700u);
    // The three records used up the message exactly; a field read too wide or too narrow would
    // leave a remainder or spoil the listings.
    EXPECT_EQ(in.BytesLeft(), 0);
}

// A record the message cuts short is read with zeros for what is missing, not dropped; a name it never reaches is
// empty.
TEST_F(AuctionLocalTest, ARecordCutShortIsReadWithZerosForTheMissingFields) {
    struct CutRow {
        const char* name;
        MessageBuilder records;
        size_t count;
        uint32_t lastLow, lastPrice;
        double lastEnd;
    };
    // A record starts with the listing id, the price, the buyout and the end time as a double,
    // then the flags byte. Without flag 0x2 the price is the current bid. Flag 0x1 announces an
    // item block that is then missing, which leaves the name empty. In the last row the flags are
    // 0, so the next id follows directly after them.
    const CutRow rows[] = {
        {"cut after the UID", MessageBuilder().U32(5).U32(6), 1, 5, 0, 0},
        {"cut after the price", MessageBuilder().U32(5).U32(6).U32(100), 1, 5, 100, 0},
        {"cut before the flags", MessageBuilder().U32(5).U32(6).U32(100).U32(0).F64(9e4), 1, 5, 100, 9e4},
        {"cut after the item flag", MessageBuilder().U32(5).U32(6).U32(100).U32(0).F64(9e4).U8(0x1), 1, 5, 100, 9e4},
        {"a whole record, then one cut after its UID",
         MessageBuilder().U32(5).U32(6).U32(100).U32(0).F64(9e4).U8(0).U32(7).U32(6), 2, 7, 0, 0},
    };
    for (const CutRow& r : rows) {
        SCOPED_TRACE(r.name);
        // The manager is shared by all rows of this test, so the listings of the previous row are
        // removed first.
        mgr->List(kAuctionResults).Clear();
        MessageBuilder message;
        // The count in front is the full number of records, although the bytes behind it end
        // early.
        message.U16(uint16_t(r.count)).Bytes(r.records.Data().data(), r.records.Data().size());
        msgtest::RecordingBuffer in;
        ASSERT_TRUE(in.Load(kMsgAuctionSearch, message.Data()));
        ASSERT_TRUE(AuctionMgrTestAccess::Deliver(*mgr, kMsgAuctionSearch, in));
        ASSERT_EQ(mgr->Results().Count(), r.count);
        // Only the last record is cut, so it is the one to look at.
        const AuctionListing* last = mgr->Results().Get(r.count - 1);
        EXPECT_EQ(last->id, (UID{r.lastLow, 6}));
        EXPECT_EQ(last->currentBid, r.lastPrice);
        EXPECT_EQ(last->endTime, r.lastEnd);
        EXPECT_STREQ(last->item.name, "");
    }
}

TEST(AuctionCriteria, TermLimits) {
    AuctionSearchCriteria c;
    // Room for two terms of five characters including the terminator: abcdefg keeps abcd, and the
    // third word is not taken at all.
    c.ReserveTerms(2, 5);
    for (const char* w : {"abcdefg", "xy", "third"})
        c.AddNameTerm(w);
    ASSERT_EQ(c.NameTermCount(), 2u);
    EXPECT_STREQ(c.GetNameTerm(0), "abcd");
    EXPECT_STREQ(c.GetNameTerm(1), "xy");
    EXPECT_EQ(c.GetNameTerm(2), nullptr);
    // No room for a character: nothing is taken (never "length - 1" of a zero length).
    for (auto [terms, length] : {std::pair{0, 5}, std::pair{2, 0}, std::pair{2, 1}}) {
        AuctionSearchCriteria d;
        d.ReserveTerms(terms, length);
        d.AddNameTerm("sword");
        EXPECT_EQ(d.NameTermCount(), 0u) << terms << "/" << length;
    }
}

// ---- Against the scripted game server ---------------------------------------------------------------------------

MessageBuilder HouseInfo(uint8_t cooldown, uint8_t flags, uint8_t pageSize = 20) {
    // The fields in wire order include the open flag, the number of durations and the durations,
    // then the bid increment in percent and in chips, the cooldown, the limits for search terms (4
    // words of 16), the page size and the house flags.
    // HouseInformationIsReadAndAClosedHouseRefusesUntilItOpens checks them one by one.
    return MessageBuilder().U8(1).U16(0xBEEF).U8(3).U8(24).U8(48).U8(72).U8(5).U8(100).U8(cooldown).U8(4).U8(16).U8(
        pageSize).U8(flags);
}

struct RecordSpec {
    // The buyout is not a parameter here; a test that needs one assigns the member afterwards, and
    // otherwise 0 is written, meaning no buyout.
    RecordSpec(uint32_t low, uint32_t price, uint8_t flags, uint32_t playerBid = 0, UID seller = {})
        : low(low), price(price), flags(flags), playerBid(playerBid), seller(seller) {}
    uint32_t low;
    uint32_t price;
    uint8_t flags;
    uint32_t playerBid;  // written only for My Bids
    UID seller;
    uint32_t buyout = 0;
};

// Listing records as the server writes them (item and detail blocks at the given data version).
MessageBuilder& Records(MessageBuilder& m, const std::vector<RecordSpec>& records, int version, bool withPlayerBid) {
    // Appends to the caller's builder, which already holds the count or the result code that comes
    // before the records.
    for (const RecordSpec& r : records) {
        m.U32(r.low).U32(1);
        if (withPlayerBid)
            m.U32(r.playerBid);
        // 0x1 and 0x4 are set on every record because the item and detail blocks are written for
        // every record. What a test chooses is 0x2, which makes the price a starting bid instead
        // of a current bid.
        m.U32(r.price).U32(r.buyout).F64(kNow + 600).U8(uint8_t(r.flags | 0x1 | 0x4));
        m.Str("Short sword").U8(0).U32(100 + r.low).U16(12).U32(9).U8(1).U32(3).U32(4);
        m.U16(1).U16(1).U8(0).U8(0);
        // The tail grows with the data version: one more word from 26 on, then the seller and
        // another field from 31 on. A record built for the wrong version would shift every record
        // after it.
        if (version >= 26)
            m.U16(0);
        if (version >= 31)
            m.U32(r.seller.low).U32(r.seller.high).U32(0);
    }
    return m;
}

class AuctionRoadTest : public reqtest::RequestRoadTest {
public:
    void SetUp() override {
        reqtest::RequestRoadTest::SetUp();
        g_now = kNow;
        // Only the clock is replaced; the connection is not, as these tests talk to the scripted
        // server. The manager is not created here either, because its first request has to be
        // scripted before that.
        AuctionMgrServices s;
        s.syncedTime = [] { return g_now; };
        SetAuctionMgrServices(s);
        player->attributes[17] = 100000;
        SetRequestTracker(kRangeAuctionRequests, [] { return AuctionMgr::Instance()->Tracker(); });
    }
    void TearDown() override {
        // Instance creates a manager when there is none, so a test that never made one must not
        // call it here.
        if (AuctionMgr::Exists())
            delete AuctionMgr::Instance();
        SetRequestTracker(kRangeAuctionRequests, nullptr);
        SetAuctionMgrServices(AuctionMgrServices{});
        FrameTimer::UpdateAll(0.0f);
        reqtest::RequestRoadTest::TearDown();
    }
    // Runs the server and the client's loop until the condition holds (by default: the script is done).
    bool Pump(std::function<bool()> done = nullptr) {
        if (!done)
            done = [this] { return server.Done(); };
        // A server that has stopped also ends the wait, and the wait then looks successful. That
        // is why the server's failure is checked again before true is returned.
        const bool ok = nettest::PumpUntil([&] { return !server.Poll() || done(); }, 5000);
        EXPECT_FALSE(server.Failed()) << server.Failure();
        return ok && !server.Failed();
    }
    // The manager, created with the house information answered, its cooldown over.
    AuctionMgr* OpenHouse(uint8_t cooldown = 2, uint8_t flags = kHouseTrading) {
        // Scripted before Instance is called, since creating the manager sends the house
        // information request at once.
        server.Expect(kMsgAuctionHouseInfo).Send(kMsgAuctionHouseInfo, HouseInfo(cooldown, flags));
        AuctionMgr* m = AuctionMgr::Instance();
        EXPECT_TRUE(Pump([m] { return m->IsAvailable(); }));
        // A little more than the cooldown, so the throttle is idle again and the test's first
        // request is accepted.
        FrameTimer::UpdateAll(cooldown + 0.1f);
        EXPECT_TRUE(m->IsIdle());
        m->SetAuctioneer(UID{77, 3});
        // Changing the auctioneer broadcasts an event of its own, which the tests do not want in
        // their logs.
        events.codes.clear();
        return m;
    }
    // The bytes of a search with empty criteria: the auctioneer, the sort word and one record
    // whose field word is 0.
    static MessageBuilder SearchBytes(uint16_t sortWord) {
        return MessageBuilder().U32(77).U32(3).U16(sortWord).U16(0);
    }
    EventLog events;
};

TEST_F(AuctionRoadTest, HouseInformationIsReadAndAClosedHouseRefusesUntilItOpens) {
    server.Expect(kMsgAuctionHouseInfo).Send(kMsgAuctionHouseInfo, MessageBuilder().U8(0));
    AuctionMgr* m = AuctionMgr::Instance();
    // The reply says closed, so IsAvailable would not show that it has arrived; the pending id
    // going back to 0 does.
    ASSERT_TRUE(Pump([m] { return m->Throttle().GetPendingId() == 0; }));
    FrameTimer::UpdateAll(0.1f);
    EXPECT_FALSE(m->IsAvailable());
    // A closed house gives the same code 2 as a busy one. The throttle is idle at this point, so
    // the refusal comes from the house.
    EXPECT_EQ(m->Search(AuctionSearchCriteria{}), 2);
    EXPECT_EQ(m->RequestMyBids(0), 2);

    // An unsolicited house information opens it, with every field, and sets the window's trading tabs.
    static int tabs = -1;
    // The lambda captures nothing, so the variable is static. Its start value of -1 tells a hook
    // that was not called from one called with false.
    SetAuctionTradingTabsHook([](bool enabled) { tabs = enabled; });
    server.Send(kMsgAuctionHouseInfo, HouseInfo(3, kHouseTrading | kHouseBidOwn, 0));
    ASSERT_TRUE(Pump([m] { return m->IsAvailable(); }));
    EXPECT_EQ(tabs, 1);
    EXPECT_EQ(m->GetDurationCount(), 3u);
    EXPECT_EQ(m->GetDuration(2), 72u);
    EXPECT_EQ(m->GetBidIncrementPercent(), 5);
    EXPECT_EQ(m->GetMinBidIncrement(), 100);
    EXPECT_EQ(m->GetMaxSearchTerms(), 4);
    EXPECT_EQ(m->GetMaxSearchTermLength(), 16);
    EXPECT_EQ(m->GetPageSize(), 1);  // 0 is read as 1
    EXPECT_EQ(m->GetHouseFlags(), uint32_t(kHouseTrading | kHouseBidOwn));
    // The cooldown comes from the same message and takes effect on the throttle; as nobody asked
    // for this message, the manager stays idle.
    EXPECT_FLOAT_EQ(m->Throttle().GetCooldown(), 3.0f);
    EXPECT_TRUE(m->IsIdle());
}

TEST_F(AuctionRoadTest, CloseDuringASearchSendsTheCloseAfterTheReplyAndTheCooldown) {
    AuctionMgr* m = OpenHouse(2);
    server.Expect(kMsgAuctionSearch, SearchBytes(0x200 | 0x400))
        .Send(kMsgAuctionSearch, Records(MessageBuilder().U16(45), {{1, 500, 0x2}, {2, 700, 0x0}}, 22, false))
        .Expect(kMsgAuctionClose);
    ASSERT_EQ(m->Search(AuctionSearchCriteria{}), 0);
    // The search is still awaited, so the close is only noted and goes out later.
    m->Close();
    EXPECT_TRUE(m->IsClosePending());
    ASSERT_TRUE(Pump([&] { return m->Results().Count() == 2; }));
    // The total is the number in front of the records, not the number of listings received: 45
    // were found and 2 were sent.
    EXPECT_EQ(m->ResultsTotal(), 45u);
    EXPECT_EQ(m->Results().PageCount(), 1u);
    EXPECT_EQ(m->Results().Get(0)->startingBid, 500u);
    EXPECT_EQ(m->Results().Get(1)->currentBid, 700u);
    // 5 percent of 700 is 35, which is raised to 100.
    EXPECT_EQ(m->Results().Get(1)->minNextBid, 800u);
    // Half of the 2 second cooldown. The short pump after it gives a close sent too early the time
    // to reach the server, where it would complete the script.
    FrameTimer::UpdateAll(1.0f);
    nettest::PumpFor(30);
    server.Poll();
    EXPECT_FALSE(server.Done());  // the close is not sent yet
    EXPECT_FALSE(server.Failed()) << server.Failure();
    FrameTimer::UpdateAll(1.1f);  // the cooldown ends: the close instead of the ready event
    ASSERT_TRUE(Pump());
    EXPECT_FALSE(m->IsClosePending());
    EXPECT_TRUE(m->GetAuctioneer().IsNull());
    EXPECT_EQ(m->Results().Count(), 0u);
    // No 1:0 appears in the log, the event that TimeoutPostsEventZeroThenTheCooldownEventOne sees
    // at the end of a cooldown.
    EXPECT_EQ(events.codes, (std::vector<std::string>{"2:0", "3:0", "2:0"}));
}

TEST_F(AuctionRoadTest, BidReplyUpdatesTheListsFromTheCopyEvenWhenTheAuctioneerChanged) {
    AuctionMgr* m = OpenHouse(0);
    server.Expect(kMsgAuctionSearch, SearchBytes(0x200 | 0x400))
        .Send(kMsgAuctionSearch, Records(MessageBuilder().U16(1), {{4, 1000, 0x0}}, 22, false));
    ASSERT_EQ(m->Search(AuctionSearchCriteria{}), 0);
    ASSERT_TRUE(Pump([&] { return m->Results().Count() == 1; }));
    // The house was opened with a cooldown of 0, so the smallest step of the clock makes the
    // manager idle again.
    FrameTimer::UpdateAll(0.01f);
    // Refused locally, so nothing is sent and the server, which expects no message yet, does not
    // fail.
    EXPECT_EQ(m->PlaceBid(UID{4, 1}, 1099), 3);
    // The request names the listing, then the auctioneer, then the amount. The reply carries a
    // result code, the listing and the amount, but nothing else about the listing.
    server.Expect(kMsgAuctionBid, MessageBuilder().U8(0).U32(4).U32(1).U32(77).U32(3).U32(1100))
        .Send(kMsgAuctionBid, MessageBuilder().U8(0).U32(4).U32(1).U32(1100));
    ASSERT_EQ(m->PlaceBid(UID{4, 1}, 1100), 0);
    events.codes.clear();
    ASSERT_TRUE(Pump([&] { return !events.codes.empty(); }));
    ASSERT_EQ(m->Results().Count(), 1u);
    EXPECT_EQ(m->Results().Get(0)->currentBid, 1100u);
    EXPECT_EQ(m->Results().Get(0)->playerBid, 1100u);
    EXPECT_EQ(m->Results().Get(0)->minNextBid, 1200u);
    // The listing was not in My Bids before; the reply put it there with the player's bid.
    ASSERT_EQ(m->MyBids().Count(), 1u);
    EXPECT_EQ(m->MyBids().Get(0)->playerBid, 1100u);
    EXPECT_EQ(events.codes, (std::vector<std::string>{"3:0", "5:0", "10:1"}));

    // A second bid; the auction house changes while it is in flight and the lists are cleared: the reply still
    // adds the listing to My Bids from the copy kept with the request.
    FrameTimer::UpdateAll(0.01f);
    server.Expect(kMsgAuctionBid, MessageBuilder().U8(0).U32(4).U32(1).U32(77).U32(3).U32(1300))
        .Send(kMsgAuctionBid, MessageBuilder().U8(0).U32(4).U32(1).U32(1300));
    ASSERT_EQ(m->PlaceBid(UID{4, 1}, 1300), 0);
    // Clears the lists while the bid is awaited, so the reply finds the listing in neither of
    // them.
    m->SetAuctioneer(UID{78, 3});
    EXPECT_EQ(m->MyBids().Count(), 0u);
    events.codes.clear();
    ASSERT_TRUE(Pump([&] { return !events.codes.empty(); }));
    ASSERT_EQ(m->MyBids().Count(), 1u);
    EXPECT_EQ(m->MyBids().Get(0)->currentBid, 1300u);
    EXPECT_EQ(m->MyBids().Get(0)->playerBid, 1300u);
    // Compared with the first bid, 3:0 is absent: the results are empty by now and have no listing
    // to update.
    EXPECT_EQ(events.codes, (std::vector<std::string>{"5:0", "10:1"}));
}

// A buyout: its bytes, the listing bought out in the results and copied into My Bids at the buyout; a reply that
// names no listing changes nothing and tells nobody.
TEST_F(AuctionRoadTest, BuyoutReplyBuysTheListingOutAndANullListingEndsQuietly) {
    AuctionMgr* m = OpenHouse(0);
    RecordSpec withBuyout(5, 1000, 0x0), other(6, 800, 0x0);
    // The buyouts are set before the records are built, because Records copies them into the
    // reply.
    withBuyout.buyout = 4000;
    other.buyout = 3000;
    server.Expect(kMsgAuctionSearch, SearchBytes(0x200 | 0x400))
        .Send(kMsgAuctionSearch, Records(MessageBuilder().U16(2), {withBuyout, other}, 22, false));
    ASSERT_EQ(m->Search(AuctionSearchCriteria{}), 0);
    ASSERT_TRUE(Pump([&] { return m->Results().Count() == 2; }));
    FrameTimer::UpdateAll(0.01f);
    // The client sends the buyout price as the amount. The reply has no amount, so the 4000
    // checked below comes from what the client knew about the listing.
    server.Expect(kMsgAuctionBuyout, MessageBuilder().U8(0).U32(5).U32(1).U32(77).U32(3).U32(4000))
        .Send(kMsgAuctionBuyout, MessageBuilder().U8(0).U32(5).U32(1));
    ASSERT_EQ(m->PlaceBuyout(UID{5, 1}), 0);
    events.codes.clear();
    // Waits for an event whose text starts with 11:, the last of the three, so that the whole
    // sequence is in the log when it is compared.
    ASSERT_TRUE(Pump([&] { return !events.codes.empty() && events.codes.back().rfind("11:", 0) == 0; }));
    EXPECT_EQ(m->Results().Get(0)->currentBid, 4000u);
    EXPECT_FALSE(m->CanBuyout(*m->Results().Get(0)));  // bought out
    ASSERT_EQ(m->MyBids().Count(), 1u);
    EXPECT_EQ(m->MyBids().Get(0)->playerBid, 4000u);
    EXPECT_EQ(m->MyBidsTotal(), 1u);
    EXPECT_EQ(events.codes, (std::vector<std::string>{"3:0", "5:0", "11:1"}));

    FrameTimer::UpdateAll(0.01f);
    // The reply reports success but names the null id. It is sent for a valid second listing, so
    // only the reply differs from the case above.
    server.Expect(kMsgAuctionBuyout, MessageBuilder().U8(0).U32(6).U32(1).U32(77).U32(3).U32(3000))
        .Send(kMsgAuctionBuyout, MessageBuilder().U8(0).U32(0).U32(0));
    ASSERT_EQ(m->PlaceBuyout(UID{6, 1}), 0);
    events.codes.clear();
    // No event will come, so the wait looks at the pending id instead.
    ASSERT_TRUE(Pump([&] { return m->Throttle().GetPendingId() == 0; }));
    EXPECT_TRUE(events.codes.empty());
    EXPECT_EQ(m->Results().Get(1)->currentBid, 800u);
    EXPECT_EQ(m->MyBids().Count(), 1u);
}

// My Bids before and from data version 25: the start position, the total, completeness.
TEST(AuctionRoad, MyBidsAtVersions24And25) {
    for (int version : {24, 25}) {
        SCOPED_TRACE(version);
        testrows::OnFreshFixture<AuctionRoadTest>([&](AuctionRoadTest& t) {
            // Set before the house is opened, so the whole exchange runs at one version.
            t.SetVersion(version);
            AuctionMgr* m = t.OpenHouse(0);
            MessageBuilder request = MessageBuilder().U32(77).U32(3);
            MessageBuilder reply;
            // From version 25 the request carries a start position, and the reply begins with a
            // 16-bit total where the older one has a result code of one byte.
            if (version >= 25) {
                request.U32(0);
                reply.U16(5);  // a total: no code
            } else {
                reply.U8(0);
            }
            Records(reply, {{6, 900, 0x0, 900}, {7, 300, 0x2, 0}}, version, true);
            t.server.Expect(kMsgAuctionMyBids, request).Send(kMsgAuctionMyBids, reply);
            ASSERT_EQ(m->RequestMyBids(0), 0);
            ASSERT_TRUE(t.Pump([&] { return m->MyBids().Count() == 2; }));
            // With a total of 5 and two records the list is incomplete. The older reply names no
            // total, so the two records received are the total and the list is complete.
            EXPECT_EQ(m->MyBidsTotal(), version >= 25 ? 5u : 2u);
            EXPECT_EQ(m->IsComplete(kAuctionMyBids), version < 25);
            EXPECT_EQ(m->MyBids().Get(0)->playerBid, 900u);
            EXPECT_EQ(m->MyBids().Get(1)->startingBid, 300u);
            // A second request with a list already there is the refresh (3027), read as updates.
            FrameTimer::UpdateAll(0.01f);
            // The refresh names 9/9 first, which is not in the list, and then 7/1. The reader has
            // to get past the unknown one for the bid of 400 to arrive.
            t.server.Expect(kMsgAuctionMyBidsRefresh)
                .Send(kMsgAuctionMyBidsRefresh, MessageBuilder().U8(0).U32(9).U32(9).U32(5).U32(7).U32(1).U32(400));
            t.events.codes.clear();
            ASSERT_EQ(m->RequestMyBids(0), 0);
            ASSERT_TRUE(t.Pump([&] { return !t.events.codes.empty(); }));
            EXPECT_EQ(m->MyBids().Get(1)->currentBid, 400u);
            EXPECT_EQ(m->MyBids().Get(1)->minNextBid, 500u);
        });
    }
}

TEST_F(AuctionRoadTest, SellersWithoutNamesAreAskedOnceAfterTheRunAtVersion31) {
    SetVersion(31);
    AuctionMgr* m = OpenHouse(0);
    const UID a{900, 2}, b{901, 2};
    // Listings 1 and 3 have the same seller. The query names each seller once, in the order in
    // which they first appear.
    server.Expect(kMsgAuctionSearch, SearchBytes(0x200 | 0x400))
        .Send(kMsgAuctionSearch,
              Records(MessageBuilder().U16(3), {{1, 5, 0x2, 0, a}, {2, 6, 0x2, 0, b}, {3, 7, 0x2, 0, a}}, 31, false))
        .Expect(kMsgPlayerNameQuery, MessageBuilder().U32(a.low).U32(a.high).U32(b.low).U32(b.high));
    ASSERT_EQ(m->Search(AuctionSearchCriteria{}), 0);
    ASSERT_TRUE(Pump([&] { return m->Results().Count() == 3; }));
    EXPECT_EQ(m->Results().Get(2)->item.seller, a);
}

// More sellers than one query holds: the names are asked in messages of at most 512 sellers each.
TEST_F(AuctionRoadTest, ManySellersAreAskedInQueriesThatFit) {
    // Records carry a seller only from version 31 on; at a lower version there would be nobody to
    // ask for.
    SetVersion(31);
    AuctionMgr* m = OpenHouse(0);
    // Eight more than fit into one query, so sellers 0 to 511 are expected in the first and the
    // remaining 8 in the second.
    constexpr uint32_t kSellers = 520;
    std::vector<RecordSpec> records;
    MessageBuilder first, second;
    for (uint32_t i = 0; i < kSellers; ++i) {
        const UID seller{1000 + i, 2};
        records.emplace_back(1 + i, 5, 0x2, 0, seller);
        (i < 512 ? first : second).U32(seller.low).U32(seller.high);
    }
    MessageBuilder reply = MessageBuilder().U16(uint16_t(kSellers));
    server.Expect(kMsgAuctionSearch, SearchBytes(0x200 | 0x400))
        .Send(kMsgAuctionSearch, Records(reply, records, 31, false))
        .Expect(kMsgPlayerNameQuery, first)
        .Expect(kMsgPlayerNameQuery, second);
    ASSERT_EQ(m->Search(AuctionSearchCriteria{}), 0);
    // Waits for the whole script and not just for the results, because both queries are sent after
    // the listings are read.
    ASSERT_TRUE(Pump());
    EXPECT_EQ(m->Results().Count(), kSellers);
}

TEST_F(AuctionRoadTest, TimeoutPostsEventZeroThenTheCooldownEventOne) {
    AuctionMgr* m = OpenHouse(1);
    server.Expect(kMsgAuctionMoreResults, MessageBuilder().U32(0));
    // The results are empty, so a total of 3 leaves something to fetch and the request is not
    // refused with 5.
    AuctionMgrTestAccess::SetResultsTotal(*m, 3);
    ASSERT_EQ(m->RequestMoreResults(), 0);
    // The script ends with the request and sends no reply, which leaves the client waiting.
    ASSERT_TRUE(Pump());
    // Just under the 15 second limit, so nothing may be reported yet. The next step brings the
    // time to 15.1 and passes it.
    FrameTimer::UpdateAll(14.9f);
    EXPECT_TRUE(events.codes.empty());
    FrameTimer::UpdateAll(0.2f);
    EXPECT_EQ(events.codes, std::vector<std::string>{"0:0"});
    // The timeout is followed by the normal cooldown of 1 second, and only after that is the
    // manager idle.
    FrameTimer::UpdateAll(1.1f);
    EXPECT_EQ(events.codes, (std::vector<std::string>{"0:0", "1:0"}));
    EXPECT_TRUE(m->IsIdle());
}

}  // namespace
