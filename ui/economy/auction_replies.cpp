// The auction manager's replies: house information, listing runs (search, more results, My Bids, My Auctions), bid
// and buyout results with their list updates, create and cost results, and the seller-name query that follows a
// run. Every count and string is bounded by the bytes the message holds.
#include <algorithm>
#include <iterator>

#include "core/log.h"
#include "net/packet_buffer.h"
#include "ui/economy/auction_mgr.h"

namespace auction_detail {
PacketBuffer* Connection();
int DataVersion();
bool NameKnown(const UID& uid);
}  // namespace auction_detail

namespace {

// Sellers asked per name query message; the queue is sent in as many messages as it takes.
constexpr size_t kNamesPerQuery = 512;

// The message a handler got: the open reply, or an empty buffer when the dispatch handed none.
PacketBuffer& Message(intptr_t word, PacketBuffer& empty) {
    PacketBuffer* in = reinterpret_cast<PacketBuffer*>(word);
    return in ? *in : empty;
}

UID ReadUid(PacketBuffer& in) {
    UID uid;
    uid.low = in.ReadUInt32();
    uid.high = in.ReadUInt32();
    return uid;
}

// Server codes of the bid and buyout replies to the events' results.
struct CodeResult {
    uint8_t code;
    int32_t result;
};
constexpr CodeResult kBidResults[] = {{0, 1}, {3, 7}, {7, 2}, {9, 6}, {10, 5}, {12, 8}, {13, 9}};
constexpr CodeResult kCreateResults[] = {{2, 3}, {4, 3}, {3, 6}, {8, 4}, {13, 9}};
constexpr CodeResult kCostReasons[] = {{3, 6}, {8, 4}, {13, 9}};
// Search failures (total 0) to the reason of event 4; code 5 is an empty result and no failure.
constexpr CodeResult kSearchReasons[] = {{6, 3}, {13, 4}};

// The row's result; codes without a row (and a missing code, -1) give the fallback.
template <size_t N>
int32_t MapCode(const CodeResult (&table)[N], int code, int32_t fallback = kAuctionOutcomeOther) {
    for (const CodeResult& row : table)
        if (row.code == code)
            return row.result;
    return fallback;
}
constexpr int32_t kSearchOtherReason = 5;

}  // namespace

// ---- House information ----------------------------------------------------------------------------------------------

void AuctionMgr::ReadHouseInfo(PacketBuffer& in) {
    if (in.ReadUInt8() != 1) {
        available_ = 0;
        return;
    }
    available_ = 1;
    houseValue_ = in.ReadUInt16();
    const uint8_t count = in.ReadUInt8();
    durations_.assign(count, 0);
    for (uint32_t& hours : durations_)
        hours = in.ReadUInt8();
    bidIncrementPercent_ = in.ReadUInt8();
    minBidIncrement_ = in.ReadUInt8();
    throttle_.SetCooldown(static_cast<float>(in.ReadUInt8()));
    maxSearchTerms_ = in.ReadUInt8();
    maxSearchTermLength_ = in.ReadUInt8();
    // Results are paged by this size; a house that announces 0 gets pages of one.
    pageSize_ = std::max<int32_t>(in.ReadUInt8(), 1);
    houseFlags_ = in.ReadUInt8();
    LogPrintf(8, "AuctionMgr: house open, %u durations, flags 0x%x\n", unsigned(count), houseFlags_);
}

void AuctionMgr::OnHouseInfoReply(intptr_t message) {
    PacketBuffer empty(0);
    ReadHouseInfo(Message(message, empty));
}

// ---- Listing runs ------------------------------------------------------------------------------------------------

void AuctionMgr::ReadListings(PacketBuffer& in, AuctionListingList& list, bool withPlayerBid, bool allOwn) {
    const int version = auction_detail::DataVersion();
    // A record cut short at the end is read too: the fields past the end read as 0.
    while (in.BytesLeft() > 0) {
        const int before = in.BytesLeft();
        AuctionListing l;
        l.id = ReadUid(in);
        if (l.id.IsNull())
            break;
        if (withPlayerBid)
            l.playerBid = in.ReadUInt32();
        const uint32_t price = in.ReadUInt32();
        l.buyout = in.ReadUInt32();
        l.endTime = in.ReadDouble();
        const uint8_t flags = in.ReadUInt8();
        AuctionItemInfo& item = l.item;
        if (flags & 0x1) {
            char name[64] = {};  // 63 characters are kept; a record that ends here leaves it empty
            in.ReadString(name, sizeof name);
            item.SetName(name);
            in.ReadUInt8();  // not used
            item.itemId = in.ReadUInt32();
            item.level = in.ReadUInt16();
            item.templateId = in.ReadUInt32();
            item.attributeCapacity = in.ReadUInt8();
            // The pairs the bytes hold; a shorter list leaves the item invalid (its list is not full).
            const uint32_t present = std::min<uint32_t>(item.attributeCapacity, uint32_t(in.BytesLeft()) / 8u);
            item.attributes.resize(present);
            for (AuctionAttribute& a : item.attributes) {
                a.id = in.ReadUInt32();
                a.value = in.ReadUInt32();
            }
        }
        if (flags & 0x4) {
            item.propertyValue = in.ReadUInt16();
            item.stackCount = in.ReadUInt16();
            item.flagsA = in.ReadUInt8();
            item.flagsB = in.ReadUInt8();
            if (version >= 26)
                item.extra = in.ReadUInt16();
            if (version >= 31) {
                item.seller = ReadUid(in);
                item.dyeWord = in.ReadUInt32();
            }
        }
        if (flags & 0x2) {
            l.startingBid = price;
            l.currentBid = 0;
        } else {
            l.currentBid = price;
            l.startingBid = 0;
            if (!withPlayerBid && (flags & 0x10))
                l.playerBid = price;
        }
        l.own = allOwn || (flags & 0x8);
        UpdateMinNextBid(l, bidIncrementPercent_, minBidIncrement_);
        list.Append(l);
        if (!item.seller.IsNull() && !auction_detail::NameKnown(item.seller) &&
            std::find(nameQueries_.begin(), nameQueries_.end(), item.seller) == nameQueries_.end())
            nameQueries_.push_back(item.seller);
        if (in.BytesLeft() >= before)
            break;  // nothing consumed: never spin on a stuck reader
    }
    if (version >= 31 && !nameQueries_.empty())
        SendNameQueries();
}

void AuctionMgr::SendNameQueries() {
    PacketBuffer* c = auction_detail::Connection();
    for (size_t at = 0; c && at < nameQueries_.size();) {
        // Each message takes what fits the send buffer (and its 16-bit length), at most kNamesPerQuery sellers.
        const PacketBufferSide& side = c->SendSide();
        const int room = side.capacity - side.length - c->HeaderSize();
        const size_t fit = std::min<size_t>({kNamesPerQuery, nameQueries_.size() - at, size_t(std::max(room, 0)) / 8});
        if (fit == 0) {
            LogPrintf(5, "AuctionMgr: %u seller names not asked, the send buffer is full\n",
                      unsigned(nameQueries_.size() - at));
            break;
        }
        c->BeginMessage(kMsgPlayerNameQuery);
        for (size_t i = 0; i < fit; ++i) {
            c->WriteUInt32(nameQueries_[at + i].low);
            c->WriteUInt32(nameQueries_[at + i].high);
        }
        c->EndMessage();
        at += fit;
    }
    nameQueries_.clear();
}

void AuctionMgr::OnSearchReply(intptr_t message) {
    PacketBuffer empty(0);
    PacketBuffer& in = Message(message, empty);
    const uint16_t total = in.ReadUInt16();
    resultsTotal_ = total;
    if (total > 0) {
        ChangeScope changed(this, kChangeResults);
        results_.AddPageStart(0);
        ReadListings(in, results_, false, false);
        return;
    }
    const int code = in.BytesLeft() >= 1 ? in.ReadUInt8() : -1;
    if (code == 5) {
        ChangeScope changed(this, kChangeResults);  // an empty result
        return;
    }
    Broadcast(kAuctionEventSearchFailed, MapCode(kSearchReasons, code, kSearchOtherReason));
}

void AuctionMgr::OnMoreResultsReply(intptr_t message) {
    PacketBuffer empty(0);
    PacketBuffer& in = Message(message, empty);
    ChangeScope changed(this, kChangeResults);
    if (in.BytesLeft() >= 1 && in.ReadUInt8() == 0) {
        results_.AddPageStart(results_.Count());
        ReadListings(in, results_, false, false);
    }
}

void AuctionMgr::ReadOwnList(PacketBuffer& in, AuctionListingList& list, uint32_t& total, bool bids) {
    const bool withTotal = auction_detail::DataVersion() >= 25;
    bool codeDue = true;
    if (withTotal) {
        total = in.ReadUInt16();
        codeDue = total == 0;
    }
    if (codeDue) {
        const bool hasCode = in.BytesLeft() >= 1;
        const int code = hasCode ? in.ReadUInt8() : -1;
        if (code != 0 && code != 5)
            return;  // refused or cut: no event
    }
    ChangeScope changed(this, bids ? kChangeMyBids : kChangeMyAuctions);
    ReadListings(in, list, bids, !bids);
}

void AuctionMgr::OnMyBidsReply(intptr_t message) {
    PacketBuffer empty(0);
    ReadOwnList(Message(message, empty), myBids_, myBidsTotal_, true);
}

void AuctionMgr::OnMyAuctionsReply(intptr_t message) {
    PacketBuffer empty(0);
    ReadOwnList(Message(message, empty), myAuctions_, myAuctionsTotal_, false);
}

void AuctionMgr::ReadUpdates(PacketBuffer& in, AuctionListingList& list, ChangeKind kind) {
    ChangeScope changed(this, kind);
    in.ReadUInt8();  // 0 or 5
    while (in.BytesLeft() >= 12) {
        const UID id = ReadUid(in);
        const uint32_t bid = in.ReadUInt32();
        UpdateListing(list, id, bid, nullptr);  // unknown UIDs are skipped
    }
}

void AuctionMgr::OnMyBidsRefreshReply(intptr_t message) {
    PacketBuffer empty(0);
    ReadUpdates(Message(message, empty), myBids_, kChangeMyBids);
}

void AuctionMgr::OnMyAuctionsRefreshReply(intptr_t message) {
    PacketBuffer empty(0);
    ReadUpdates(Message(message, empty), myAuctions_, kChangeMyAuctions);
}

// ---- Bid, buyout, create, cost ------------------------------------------------------------------------------------

bool AuctionMgr::UpdateListing(AuctionListingList& list, const UID& id, uint32_t bid, const uint32_t* playerBid) {
    AuctionListing* l = id.IsNull() ? nullptr : list.Get(list.Find(id));
    if (!l)
        return false;
    SetCurrentBid(*l, bid, bidIncrementPercent_, minBidIncrement_);
    if (playerBid)
        l->playerBid = *playerBid;
    return true;
}

void AuctionMgr::OnBidReply(intptr_t message) {
    PacketBuffer empty(0);
    PacketBuffer& in = Message(message, empty);
    const int code = in.BytesLeft() >= 1 ? in.ReadUInt8() : -1;
    if (code == 0 || code == 9 || code == 10) {
        const UID id = ReadUid(in);
        const uint32_t bid = in.ReadUInt32();
        const uint32_t* mine = code == 0 ? &pendingAmount_ : nullptr;
        if (UpdateListing(results_, id, bid, mine)) {
            ChangeScope changed(this, kChangeResults);
        }
        bool myBidsChanged = UpdateListing(myBids_, id, bid, mine);
        if (!myBidsChanged && code == 0 && !id.IsNull() && pendingListing_.id == id) {
            // The first bid on it: it joins My Bids (a copy taken when the bid went out).
            ++myBidsTotal_;
            AuctionListing copy = pendingListing_;
            SetCurrentBid(copy, bid, bidIncrementPercent_, minBidIncrement_);
            copy.playerBid = pendingAmount_;
            myBids_.Append(copy);
            myBidsChanged = true;
        }
        if (myBidsChanged) {
            ChangeScope changed(this, kChangeMyBids);
        }
        if (UpdateListing(myAuctions_, id, bid, mine)) {
            ChangeScope changed(this, kChangeMyAuctions);
        }
    }
    Broadcast(kAuctionEventBid, code < 0 ? int32_t(kAuctionOutcomeOther) : MapCode(kBidResults, code));
}

void AuctionMgr::OnBuyoutReply(intptr_t message) {
    PacketBuffer empty(0);
    PacketBuffer& in = Message(message, empty);
    const int code = in.BytesLeft() >= 1 ? in.ReadUInt8() : -1;
    if (code == 0 || code == 9 || code == 10) {
        const UID id = ReadUid(in);
        if (id.IsNull())
            return;
        if (code != 10 && UpdateListing(results_, id, pendingAmount_, nullptr)) {
            ChangeScope changed(this, kChangeResults);
        }
        {
            ChangeScope changed(this, kChangeMyBids);
            if (!UpdateListing(myBids_, id, pendingAmount_, &pendingAmount_) && code == 0 && pendingListing_.id == id) {
                if (pendingListing_.own) {
                    // Bought out one's own auction: it leaves its list's index.
                    AuctionListingList& source = List(static_cast<AuctionListId>(pendingSourceList_));
                    const int at = source.Find(id);
                    if (at >= 0)
                        source.SetId(at, UID{});
                } else {
                    ++myBidsTotal_;
                    AuctionListing copy = pendingListing_;
                    SetCurrentBid(copy, pendingAmount_, bidIncrementPercent_, minBidIncrement_);
                    copy.playerBid = pendingAmount_;
                    myBids_.Append(copy);
                }
            }
        }
        if (code != 10 && UpdateListing(myAuctions_, id, pendingAmount_, nullptr)) {
            ChangeScope changed(this, kChangeMyAuctions);
        }
    }
    Broadcast(kAuctionEventBuyout, code < 0 ? int32_t(kAuctionOutcomeOther) : MapCode(kBidResults, code));
}

void AuctionMgr::OnCreateReply(intptr_t message) {
    PacketBuffer empty(0);
    PacketBuffer& in = Message(message, empty);
    const int code = in.BytesLeft() >= 1 ? in.ReadUInt8() : -1;
    if (code == 0) {
        const UID id = ReadUid(in);
        ClearMyAuctions();
        Broadcast(kAuctionEventCreated, kAuctionOutcomeSuccess, id.low, id.high);
        return;
    }
    Broadcast(kAuctionEventCreated, code < 0 ? int32_t(kAuctionOutcomeOther) : MapCode(kCreateResults, code));
}

void AuctionMgr::OnCostReply(intptr_t message) {
    PacketBuffer empty(0);
    PacketBuffer& in = Message(message, empty);
    const uint32_t sequence = in.ReadUInt8();
    if (sequence != costSequence_)
        return;  // an answer for an earlier item
    if (in.BytesLeft() < 1) {
        Broadcast(kAuctionEventCostFailed, sequence, kAuctionOutcomeOther);
        return;
    }
    const int code = in.ReadUInt8();
    if (code != 0) {
        Broadcast(kAuctionEventCostFailed, sequence, MapCode(kCostReasons, code));
        return;
    }
    std::vector<uint32_t> costs(durations_.size());
    for (uint32_t& cost : costs)
        cost = in.ReadUInt32();
    Broadcast(kAuctionEventCost, sequence, reinterpret_cast<intptr_t>(costs.data()), intptr_t(costs.size()));
}
