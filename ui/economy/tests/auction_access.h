// Reaches the auction manager's state and reply handlers for the tests, the fuzz target and the seed checks: a house
// opened by hand, listings placed directly, and a reply delivered as if it were the awaited one.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "net/packet_buffer.h"
#include "ui/economy/auction_mgr.h"

class AuctionMgrTestAccess {
public:
    static void Open(AuctionMgr& m, uint32_t flags, std::vector<uint32_t> durations) {
        m.available_ = 1;
        m.houseFlags_ = flags;
        m.durations_ = std::move(durations);
        m.bidIncrementPercent_ = 5;
        m.minBidIncrement_ = 100;
    }
    static void Close(AuctionMgr& m) { m.available_ = 0; }
    static void AddResult(AuctionMgr& m, const AuctionListing& l, uint32_t total) {
        m.results_.Append(l);
        m.resultsTotal_ = total;
    }
    static void SetResultsTotal(AuctionMgr& m, uint32_t total) { m.resultsTotal_ = total; }
    static void SetSort(AuctionMgr& m, int column, int descending) {
        m.sortColumn_ = column;
        m.sortDescending_ = descending;
    }
    static void SetAuctioneer(AuctionMgr& m, const UID& uid) { m.auctioneer_ = uid; }
    static void SetCostSequence(AuctionMgr& m, uint32_t sequence) { m.costSequence_ = sequence; }
    // The reply handler of the awaited id (3030 and 3031 go where any other message goes); false for an id outside
    // the auction replies.
    static bool Deliver(AuctionMgr& m, int id, PacketBuffer& in) {
        static constexpr struct {
            int id;
            void (AuctionMgr::*handler)(intptr_t);
        } kHandlers[] = {
            {3020, &AuctionMgr::OnHouseInfoReply},     {3021, &AuctionMgr::OnSearchReply},
            {3022, &AuctionMgr::OnMoreResultsReply},   {3023, &AuctionMgr::OnBidReply},
            {3024, &AuctionMgr::OnBuyoutReply},        {3025, &AuctionMgr::OnCreateReply},
            {3026, &AuctionMgr::OnMyBidsReply},        {3027, &AuctionMgr::OnMyBidsRefreshReply},
            {3028, &AuctionMgr::OnMyAuctionsReply},    {3029, &AuctionMgr::OnMyAuctionsRefreshReply},
            {3032, &AuctionMgr::OnCostReply},
        };
        for (const auto& row : kHandlers)
            if (row.id == id) {
                (m.*row.handler)(reinterpret_cast<intptr_t>(&in));
                return true;
            }
        if (id < 3020 || id > 3039)
            return false;
        m.OnUnsolicited(id, &in);
        return true;
    }
};
