// Fuzz target: one auction reply handled as the awaited one by a manager whose house is open, with a search result
// and a cost request of sequence 1 outstanding. Input: the reply (3020 + byte 0 mod 13, so 3030 and 3031 take the
// unsolicited road), the server data version (22 + byte 1 mod 12), then the payload. Checks: no crash, no read
// outside the message, every kept listing within its bounds and its page table consistent.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "core/frame_timer.h"
#include "core/log.h"
#include "net/messages/tests/recording_buffer.h"
#include "ui/economy/auction_mgr.h"
#include "ui/economy/tests/auction_access.h"

namespace {

int g_version = 22;
volatile uint32_t g_sum = 0;

void Install() {
    AuctionMgrServices s;
    s.connection = []() -> PacketBuffer* {
        // The name queries and nothing else are written: a buffer that keeps them and is emptied each time.
        static msgtest::RecordingBuffer out(1 << 16);
        out.Reset();
        return &out;
    };
    s.serverDataVersion = [] { return g_version; };
    s.playerChips = [] { return 1000000u; };
    s.syncedTime = [] { return 500.0; };
    s.nameKnown = [](const UID& uid) { return (uid.low & 1) != 0; };
    SetAuctionMgrServices(s);
}

void Check(const AuctionListingList& list) {
    for (const AuctionListing& l : list.Listings()) {
        if (l.item.name[sizeof l.item.name - 1] != '\0' || l.item.attributes.size() > l.item.attributeCapacity ||
            l.item.attributeCapacity > 255)
            std::abort();
        for (const AuctionAttribute& a : l.item.attributes)
            g_sum = g_sum + a.id + a.value;
        g_sum = g_sum + uint32_t(GetState(l, 500.0)) + CanBid(l, 0xF, 500.0) + CanBuyout(l, 0xF, 500.0);
    }
    uint32_t seen = 0;
    for (uint32_t p = 0; p < list.PageCount(); ++p)
        for (uint32_t i = 0; i < list.PageResultCount(p); ++i, ++seen)
            if (!list.PageListing(p, i))
                std::abort();
    if (list.PageCount() > 0 && seen > list.Count())
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool installed = (LogSetLevel(0), Install(), true);
    (void)installed;
    if (size < 2 || size > 60000)
        return 0;
    const int id = 3020 + data[0] % 13;
    g_version = 22 + data[1] % 12;
    AuctionMgr* m = AuctionMgr::Instance();
    if (!m)
        return 0;
    m->Throttle().Cancel();
    AuctionMgrTestAccess::Open(*m, 0xF, {24, 48, 72});
    AuctionMgrTestAccess::SetCostSequence(*m, 1);
    AuctionListing known;
    known.id = UID{4000, 0xA0000002u};
    known.startingBid = 100;
    known.endTime = 600.0;
    known.item.itemId = 1;
    known.item.templateId = 1739;
    known.item.SetName("Bandage");
    AuctionMgrTestAccess::AddResult(*m, known, 2);
    msgtest::RecordingBuffer in(1 << 16);
    if (in.Load(id, std::vector<uint8_t>(data + 2, data + size)))
        AuctionMgrTestAccess::Deliver(*m, id, in);
    for (AuctionListId list : {kAuctionResults, kAuctionMyBids, kAuctionMyAuctions})
        Check(m->List(list));
    if (m->GetPageSize() < 1)
        std::abort();
    delete m;
    FrameTimer::UpdateAll(0.0f);  // the list lets go of the released timers
    return 0;
}
