// The demo's auction house: the auctioneer's catalogue of 45 listings and the answers to the auction requests
// (house information, search with name words and server paging, more results, bid, buyout, create, cost, My Bids
// and My Auctions with their refreshes); the close is logged. The reply builders are shared with the fuzz seeds.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/scripted_server.h"
#include "tools/scripted_server/demo_server.h"
#include "tools/scripted_server/demo_wire_local.h"

namespace zxtest {

namespace {

// Plays an auction house held in memory. Requests are read from their payload, logged with Event,
// applied to one DemoAuctionHouse that is built on first use, and answered through SendAuction. A
// search stores the positions of its matches and later more-results requests page through that
// stored order, so they find nothing until a search has run. Bids, buyouts and new listings change
// the stored listings, which the My Bids and My Auctions answers then filter by player bid or
// ownership. The record and page builders take a data version, so DemoAuctionSamples can produce
// other layouts than the live answers, which use kServerVersion.
enum : int {
    kHouseInfo = 3020,
    kSearch = 3021,
    kMoreResults = 3022,
    kBid = 3023,
    kBuyout = 3024,
    kCreate = 3025,
    kMyBids = 3026,
    kMyBidsRefresh = 3027,
    kMyAuctions = 3028,
    kMyAuctionsRefresh = 3029,
    kCost = 3032,
    kClose = 3033,
    kUiAction = 2118,     // the server opening a window of the client
};
constexpr uint8_t kUiActionOpen = 1, kUiTargetAuctionHouse = 14;
// Ids travel as two 32-bit words, low word first. These are the fixed high words of the auctioneer
// and of auctions; a request must carry the right one to match, while the low word tells one
// auction from another.
constexpr uint32_t kAuctioneerHigh = 0xA0000001u;
constexpr uint32_t kAuctionUidHigh = 0xA0000002u;
// Hours. A create request names a duration by its index here, and DemoCosts returns one cost per
// entry in the same order, so reordering or resizing this changes both.
constexpr uint8_t kDurations[] = {24, 48, 72};
// The house information announces these to the client, and the bid case applies the first two
// itself: a raise must be at least the percentage or kMinIncrement, whichever is larger.
constexpr uint8_t kIncrementPercent = 5, kMinIncrement = 100, kCooldown = 1, kMaxTerms = 4, kMaxTermLength = 16;
// Both announced to the client and used by DemoSearchPage to cut pages, so the two sides agree on
// how far one answer reaches.
constexpr uint8_t kPageSize = 20;
constexpr uint8_t kHouseFlags = 0x1 | 0x8;  // usable from afar, trading on
// Listing flags of a record.
constexpr uint8_t kHasItem = 0x1, kNoBids = 0x2, kHasDetail = 0x4, kOwn = 0x8, kHighBidder = 0x10;
// Server codes.
constexpr uint8_t kOk = 0, kEmpty = 5, kOutbid = 9, kExpired = 10, kNotSellable = 2;

// The catalogue's wares: names, template (the sample items' definitions) and level.
constexpr struct {
    const char* name;
    int32_t templateId;
    uint16_t level;
} kWares[] = {
    {"Bandage", 1739, 1},       {"Field Coat", 1201, 8},   {"Long Rifle", 140, 20}, {"Tonic Flask", 1300, 3},
    {"Rifle Rounds", 1400, 5},  {"Dye Kit", 1500, 2},      {"Old Lantern", 1739, 4}, {"Rope Coil", 1739, 2},
    {"Signal Flare", 1300, 6},
};

std::string Lower(std::string s) {
    // std::tolower is undefined for negative values other than EOF, so bytes above 127 must be
    // made unsigned before the call.
    for (char& c : s)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// One auction. A currentBid of 0 means no bid yet, a buyout of 0 means none is offered, and a
// playerBid of 0 means the player has not bid. Starting bids are never 0, since the catalogue
// begins at 100 and a create request with 0 is refused, so an accepted bid cannot be mistaken for
// no bid.
struct DemoAuctionListing {
    uint32_t uidLow = 0;
    std::string name;
    int32_t templateId = 0;
    uint16_t level = 0;
    uint32_t itemId = 0;
    uint32_t currentBid = 0, startingBid = 0, buyout = 0, playerBid = 0;
    double endTime = 0;  // server clock seconds
    bool own = false;
};

}  // namespace

// The state kept between requests, owned through the server's auction_.
struct DemoAuctionHouse {
    std::vector<DemoAuctionListing> listings;
    // Positions rather than copies or pointers: listings only grows at its end, so they stay valid
    // when a create reallocates it, and a later page shows bids made since the search.
    std::vector<size_t> results;  // positions in listings of the last search, in its order
    // Starts above the catalogue's ids, which count up from 4000, so created auctions do not
    // collide with them.
    uint32_t nextUid = 5000;
};

namespace {

// Builds the listing from its index alone, apart from the end time, so a run always sees the same
// wares. For i = 4 this gives "Rifle Rounds #5" at level 5 + 4 = 9, starting bid 200, no bid,
// buyout 800, ending 5 hours and 4 seconds after serverTime.
DemoAuctionListing DemoCatalogueListing(int i, double serverTime) {
    DemoAuctionListing l;
    l.uidLow = 4000 + uint32_t(i);
    const auto& ware = kWares[size_t(i) % std::size(kWares)];
    // One of them is the only sword of the house.
    l.name = i == 17 ? "Cavalry Sword" : std::string(ware.name) + " #" + std::to_string(i + 1);
    l.templateId = ware.templateId;
    l.level = uint16_t(ware.level + i % 5);
    l.itemId = 80000 + uint32_t(i);
    // Every third has a bid; every other one a buyout.
    l.startingBid = 100 + uint32_t(i) * 25;
    l.currentBid = i % 3 == 0 ? l.startingBid + 50 : 0;
    l.buyout = i % 2 == 0 ? l.startingBid * 4 : 0;
    // The trailing + i keeps end times distinct: listings 0 and 24 both get one hour, but end 24
    // seconds apart.
    l.endTime = serverTime + 3600.0 * (1 + i % 24) + i;
    return l;
}

// Writes one listing record, shared by the search pages, My Bids and My Auctions. Fields have no
// tags, so their order and widths are the format; withPlayerBid inserts an extra word after the id
// and is set just for My Bids.
void WriteDemoListing(MessageBuilder& m, const DemoAuctionListing& l, bool withPlayerBid, int dataVersion) {
    m.U32(l.uidLow).U32(kAuctionUidHigh);
    if (withPlayerBid)
        m.U32(l.playerBid);
    uint8_t flags = kHasItem | kHasDetail;
    if (l.currentBid == 0)
        flags |= kNoBids;
    if (l.own)
        flags |= kOwn;
    // The player leads when their bid is the current one. The test for 0 keeps listings without
    // any bid, where both are 0, from being flagged.
    if (l.playerBid != 0 && l.playerBid == l.currentBid)
        flags |= kHighBidder;
    // Without a bid the price field carries the starting bid, and kNoBids tells the client which
    // of the two it is.
    m.U32(l.currentBid != 0 ? l.currentBid : l.startingBid).U32(l.buyout).F64(l.endTime).U8(flags);
    m.Str(l.name).U8(0).U32(l.itemId).U16(l.level).U32(uint32_t(l.templateId)).U8(0);
    m.U16(1).U16(1).U8(0).U8(0);
    // Later data versions append fields to the record, 2 bytes from 26 and 12 more from 31.
    // Because records follow each other with no length, a wrong version would shift the ones after
    // the first.
    if (dataVersion >= 26)
        m.U16(0);
    if (dataVersion >= 31)
        m.U32(0).U32(0).U32(0);
}

MessageBuilder DemoHouseInfo() {
    MessageBuilder m;
    m.U8(1).U16(0).U8(uint8_t(std::size(kDurations)));
    for (uint8_t d : kDurations)
        m.U8(d);
    m.U8(kIncrementPercent).U8(kMinIncrement).U8(kCooldown).U8(kMaxTerms).U8(kMaxTermLength).U8(kPageSize);
    m.U8(kHouseFlags);
    return m;
}

// Builds one page of results. The first page opens with the 16-bit total, followed by kEmpty only
// when there are none; later pages open with a code and no total. With 45 matches, offsets 0, 20
// and 40 give 20, 20 and 5 records, and offset 45 gives kEmpty.
MessageBuilder DemoSearchPage(const std::vector<DemoAuctionListing>& found, size_t from, bool first, int dataVersion) {
    MessageBuilder m;
    if (first) {
        m.U16(uint16_t(std::min<size_t>(found.size(), 0xFFFF)));
        if (found.empty())
            return m.U8(kEmpty);
    } else {
        if (from >= found.size())
            return m.U8(kEmpty);
        m.U8(kOk);
    }
    for (size_t i = from; i < found.size() && i < from + kPageSize; ++i)
        WriteDemoListing(m, found[i], false, dataVersion);
    return m;
}

// Listing costs, one per duration: 10 more for each longer step plus a fiftieth of the starting
// bid. A start of 500 gives 20, 30 and 40; the integer division adds nothing below 50.
std::vector<uint32_t> DemoCosts(uint32_t startingBid) {
    std::vector<uint32_t> costs;
    for (size_t i = 0; i < std::size(kDurations); ++i)
        costs.push_back(uint32_t(10 * (i + 1)) + startingBid / 50);
    return costs;
}

}  // namespace

// Example replies for a given data version, each paired with its message number. They are built at
// a fixed time of 100 and need no running server, so equal versions give equal bytes.
std::vector<std::pair<int, std::vector<uint8_t>>> DemoAuctionSamples(int dataVersion) {
    std::vector<DemoAuctionListing> found;
    for (int i = 0; i < 3; ++i)
        found.push_back(DemoCatalogueListing(i, 100.0));
    found[1].own = true;
    // Equal player and current bids make this record carry kHighBidder, as found[1] carries kOwn.
    found[2].playerBid = found[2].currentBid = 700;
    std::vector<std::pair<int, std::vector<uint8_t>>> out;
    out.push_back({kHouseInfo, DemoHouseInfo().Data()});
    out.push_back({kSearch, DemoSearchPage(found, 0, true, dataVersion).Data()});
    out.push_back({kSearch, DemoSearchPage({}, 0, true, dataVersion).Data()});
    out.push_back({kMoreResults, DemoSearchPage(found, 1, false, dataVersion).Data()});
    out.push_back({kBid, MessageBuilder().U8(kOk).U32(found[0].uidLow).U32(kAuctionUidHigh).U32(900).Data()});
    out.push_back({kBuyout, MessageBuilder().U8(kOk).U32(found[0].uidLow).U32(kAuctionUidHigh).Data()});
    out.push_back({kCreate, MessageBuilder().U8(kOk).U32(5000).U32(kAuctionUidHigh).Data()});
    // Before data version 25 My Bids and My Auctions carry a code where later ones carry a total.
    auto head = [dataVersion](MessageBuilder& m) {
        if (dataVersion >= 25)
            m.U16(1);
        else
            m.U8(kOk);
    };
    MessageBuilder bids;
    head(bids);
    WriteDemoListing(bids, found[2], true, dataVersion);
    out.push_back({kMyBids, bids.Data()});
    out.push_back({kMyBidsRefresh, MessageBuilder().U8(kOk).U32(found[2].uidLow).U32(kAuctionUidHigh).U32(800).Data()});
    MessageBuilder own;
    head(own);
    WriteDemoListing(own, found[1], false, dataVersion);
    out.push_back({kMyAuctions, own.Data()});
    out.push_back({kMyAuctionsRefresh, MessageBuilder().U8(kOk).Data()});
    MessageBuilder cost;
    cost.U8(1).U8(kOk);
    for (uint32_t c : DemoCosts(500))
        cost.U32(c);
    out.push_back({kCost, cost.Data()});
    return out;
}

namespace {

// The name words of the search's first criteria block (the other fields are read past).
std::vector<std::string> NameWords(MessageReader& r) {
    // The field word says which criteria follow. Present ones must be consumed in the table's
    // order, which is not bit order (0x800 comes before 0x100), or the word list would be read
    // from the wrong place. A field word of 0x41 skips 4 bytes and then reads the count and the
    // words.
    std::vector<std::string> words;
    const uint16_t field = r.U16();
    static constexpr struct {
        uint16_t bit;
        int bytes;
    } kFields[] = {{0x1, 4}, {0x2, 4}, {0x4, 1}, {0x8, 4}, {0x10, 2}, {0x20, 2},
                   {0x800, 4}, {0x100, 2}, {0x200, 2}, {0x400, 2}};
    for (const auto& f : kFields)
        if (field & f.bit)
            for (int i = 0; i < f.bytes; ++i)
                r.U8();
    if (field & 0x40) {
        const uint8_t n = r.U8();
        // Stopping on a failed read keeps a count larger than the payload from filling the list
        // with junk words.
        for (uint8_t i = 0; i < n && !r.Failed(); ++i)
            words.push_back(Lower(r.Str()));
    }
    return words;
}

}  // namespace

void DemoServer::SendAuction(int id, const MessageBuilder& m) {
    game_.SendMessage(id, m.Data());
}

// Returns true when the message belongs to the auction house, even if nothing is sent back, and
// false to leave it to other handlers.
bool DemoServer::OnAuctionMessage(const ReceivedMessage& m, double now) {
    if (m.id == kQuestorOpen) {
        // Talking to the auctioneer opens the client's Auction House, as a world server does for its auctioneers.
        MessageReader r(m.payload);
        const uint32_t low = r.U32(), high = r.U32();
        // Opening any other questor is not an auction matter, so it is passed on unlogged.
        if (r.Failed() || low != kDemoAuctioneerUid || high != kAuctioneerHigh)
            return false;
        Event("auction questor " + std::to_string(low));
        game_.SendMessage(kUiAction, MessageBuilder().U8(kUiActionOpen).U8(kUiTargetAuctionHouse).Data());
        return true;
    }
    if (m.id < kHouseInfo || m.id > kClose)
        return false;
    // Built at the first auction house request rather than at start, so the catalogue's end times
    // count from that moment.
    if (!auction_) {
        auction_ = std::make_shared<DemoAuctionHouse>();
        for (int i = 0; i < kDemoAuctionListings; ++i)
            auction_->listings.push_back(DemoCatalogueListing(i, ServerTime(now)));
    }
    DemoAuctionHouse& house = *auction_;
    // The returned pointer is good only until listings grows, so use it within the request. An
    // unknown id gives null.
    auto find = [&house](uint32_t low, uint32_t high) -> DemoAuctionListing* {
        for (DemoAuctionListing& l : house.listings)
            if (l.uidLow == low && high == kAuctionUidHigh)
                return &l;
        return nullptr;
    };
    MessageReader r(m.payload);
    switch (m.id) {
        case kHouseInfo:
            Event("auction 3020");
            SendAuction(kHouseInfo, DemoHouseInfo());
            return true;
        case kSearch: {
            // Two words are read past to reach the sort word; the reader moves strictly forward,
            // so skipped fields must still be read.
            r.U32(), r.U32();
            const uint16_t sort = r.U16();
            const std::vector<std::string> words = NameWords(r);
            std::string line = "auction 3021 sort " + std::to_string(sort);
            for (const std::string& w : words)
                line += " " + w;
            Event(line);
            house.results.clear();
            for (size_t i = 0; i < house.listings.size(); ++i) {
                const std::string name = Lower(house.listings[i].name);
                // Each word must occur somewhere in the name, in any order and without regard to
                // case. A search without words matches the whole house.
                if (std::all_of(words.begin(), words.end(),
                                [&name](const std::string& w) { return name.find(w) != std::string::npos; }))
                    house.results.push_back(i);
            }
            // The sort word's column: current bid, buyout, level, name, else time left; 0x800 descending.
            auto key = [&house, sort](size_t i) {
                const DemoAuctionListing& l = house.listings[i];
                if (sort & 0x1)
                    return double(l.currentBid ? l.currentBid : l.startingBid);
                if (sort & 0x2)
                    return double(l.buyout);
                if (sort & 0x10)
                    return double(l.level);
                return l.endTime;
            };
            // Descending order swaps the operands instead of negating the result, which keeps the
            // comparison strict, as the sort requires. Equal keys stay in listing order both ways.
            // Names compare character by character, so "Rifle Rounds #14" comes before "Rifle
            // Rounds #5".
            std::stable_sort(house.results.begin(), house.results.end(), [&](size_t a, size_t b) {
                if (sort & 0x20)
                    return (sort & 0x800) ? house.listings[b].name < house.listings[a].name
                                          : house.listings[a].name < house.listings[b].name;
                return (sort & 0x800) ? key(b) < key(a) : key(a) < key(b);
            });
            std::vector<DemoAuctionListing> found;
            for (size_t i : house.results)
                found.push_back(house.listings[i]);
            SendAuction(kSearch, DemoSearchPage(found, 0, true, kServerVersion));
            return true;
        }
        case kMoreResults: {
            const uint32_t from = r.U32();
            Event("auction 3022 " + std::to_string(from));
            std::vector<DemoAuctionListing> found;
            for (size_t i : house.results)
                found.push_back(house.listings[i]);
            SendAuction(kMoreResults, DemoSearchPage(found, from, false, kServerVersion));
            return true;
        }
        case kBid: {
            const uint8_t list = r.U8();
            const uint32_t low = r.U32(), high = r.U32();
            r.U32(), r.U32();
            const uint32_t amount = r.U32();
            Event("auction 3023 " + std::to_string(list) + " " + std::to_string(low) + " " + std::to_string(amount));
            DemoAuctionListing* l = find(low, high);
            // An unknown auction is answered like an ended one, with a current bid of 0. End times
            // are in server time, hence the conversion of now.
            if (!l || ServerTime(now) > l->endTime) {
                SendAuction(kBid, MessageBuilder().U8(kExpired).U32(low).U32(high).U32(l ? l->currentBid : 0));
                return true;
            }
            // The first bid may equal the starting bid. After that, a current bid of 150 needs
            // 250, since 5 percent is 7 and the minimum raise of 100 is larger; percentages take
            // over above 2000.
            const uint32_t minimum =
                l->currentBid ? l->currentBid + std::max<uint32_t>(l->currentBid * kIncrementPercent / 100, kMinIncrement)
                              : l->startingBid;
            // A bid that reaches the buyout is refused too, as buying out has its own request. The
            // reply carries the current bid, which is 0 if nobody has bid.
            if (amount < minimum || (l->buyout && amount >= l->buyout)) {
                SendAuction(kBid, MessageBuilder().U8(kOutbid).U32(low).U32(high).U32(l->currentBid));
                return true;
            }
            l->currentBid = l->playerBid = amount;
            SendAuction(kBid, MessageBuilder().U8(kOk).U32(low).U32(high).U32(amount));
            return true;
        }
        case kBuyout: {
            r.U8();
            const uint32_t low = r.U32(), high = r.U32();
            Event("auction 3024 " + std::to_string(low));
            DemoAuctionListing* l = find(low, high);
            // Buying out raises the current bid to the buyout, so this last test refuses a second
            // buyout. The listing itself stays in the house and shows up under My Bids.
            if (!l || !l->buyout || l->currentBid >= l->buyout) {
                SendAuction(kBuyout, MessageBuilder().U8(kExpired).U32(low).U32(high));
                return true;
            }
            l->currentBid = l->playerBid = l->buyout;
            SendAuction(kBuyout, MessageBuilder().U8(kOk).U32(low).U32(high));
            return true;
        }
        case kCreate: {
            r.U32(), r.U32();
            const uint32_t itemId = r.U32(), start = r.U32(), buyout = r.U32();
            const uint8_t duration = r.U8();
            const uint32_t cost = r.U32();
            Event("auction 3025 " + std::to_string(itemId) + " " + std::to_string(start) + " " +
                  std::to_string(buyout) + " " + std::to_string(duration) + " " + std::to_string(cost));
            // Empty pack entries have item id 0; excluding them keeps a request for item 0 from
            // matching one.
            auto held = std::find_if(pack_.begin(), pack_.end(),
                                     [itemId](const PackEntry& p) { return p.itemId != 0 && uint32_t(p.itemId) == itemId; });
            // The duration check also guards the kDurations index below, which accepts 0 to 2 for
            // 24, 48 and 72 hours.
            if (held == pack_.end() || start == 0 || duration >= std::size(kDurations)) {
                SendAuction(kCreate, MessageBuilder().U8(kNotSellable));
                return true;
            }
            DemoAuctionListing l;
            l.uidLow = house.nextUid++;
            l.own = true;
            // Name and template must be copied before the pack entry is cleared further down.
            l.name = held->name;
            l.templateId = held->baseId;
            l.level = 1;
            l.itemId = itemId;
            l.startingBid = start;
            l.buyout = buyout;
            l.endTime = ServerTime(now) + 3600.0 * kDurations[duration];
            // The stored results are left alone, so the new auction appears in My Auctions at once
            // but in searches only after the next one.
            house.listings.push_back(l);
            // The item leaves the pack.
            const int slot = int(held - pack_.begin());
            *held = PackEntry();
            // The fresh entry has lost its slot number, so it is set again from its position
            // before the emptied slot is sent.
            held->slot = uint8_t(slot);
            SendPackSlots({slot});
            SendAuction(kCreate, MessageBuilder().U8(kOk).U32(l.uidLow).U32(kAuctionUidHigh));
            return true;
        }
        case kMyBids:
        case kMyAuctions: {
            const bool bids = m.id == kMyBids;
            Event("auction " + std::to_string(m.id));
            // Collected first because the total goes ahead of the records. The pointers hold since
            // nothing is added to listings here.
            std::vector<const DemoAuctionListing*> mine;
            for (const DemoAuctionListing& l : house.listings)
                if (bids ? l.playerBid != 0 : l.own)
                    mine.push_back(&l);
            MessageBuilder out;
            out.U16(uint16_t(mine.size()));
            if (mine.empty())
                out.U8(kEmpty);
            for (const DemoAuctionListing* l : mine)
                WriteDemoListing(out, *l, bids, kServerVersion);
            SendAuction(m.id, out);
            return true;
        }
        case kMyBidsRefresh:
        case kMyAuctionsRefresh: {
            const bool bids = m.id == kMyBidsRefresh;
            Event("auction " + std::to_string(m.id));
            MessageBuilder out;
            out.U8(kOk);
            // Refreshes send just the id and current bid of each matching auction, with no count
            // in front; the bid is 0 for an own auction nobody has bid on.
            for (const DemoAuctionListing& l : house.listings)
                if (bids ? l.playerBid != 0 : l.own)
                    out.U32(l.uidLow).U32(kAuctionUidHigh).U32(l.currentBid);
            SendAuction(m.id, out);
            return true;
        }
        case kCost: {
            const uint8_t sequence = r.U8();
            r.U32(), r.U32();
            const uint32_t itemId = r.U32(), start = r.U32();
            Event("auction 3032 " + std::to_string(sequence) + " " + std::to_string(itemId) + " " +
                  std::to_string(start));
            MessageBuilder out;
            // The request's sequence number is echoed ahead of the code, so an answer can be told
            // from one to an earlier request.
            out.U8(sequence).U8(kOk);
            for (uint32_t c : DemoCosts(start))
                out.U32(c);
            SendAuction(kCost, out);
            return true;
        }
        case kClose:
            Event("auction 3033 close");
            return true;
        default:
            return true;  // 3030, 3031: nothing to answer
    }
}

}  // namespace zxtest
