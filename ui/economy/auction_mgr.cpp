// The auction manager's requests: the house information asked at creation, search, re-sort, more results, bid,
// buyout, cost, create, My Bids, My Auctions and close, each checked locally in its order and sent one at a time
// through the throttle; the change counters and the event pool.
#include "ui/economy/auction_mgr.h"

#include "core/game_clock.h"
#include "core/list.h"
#include "core/log.h"
#include "gui/widgets/manager_events.h"
#include "net/connection.h"
#include "ui/items/item_record.h"
#include "ui/local_player.h"
#include "ui/request_senders.h"
#include "ui/ui_manager.h"

namespace auction_detail {
// Defined in auction_listing.cpp, where listeners enter and leave the set; Broadcast delivers
// through it.
ListenerSet<AuctionEventListener>& Listeners();
}

namespace {

constexpr float kHouseInfoTimeout = 30.0f;
constexpr float kRequestTimeout = 15.0f;
constexpr int kPlayerCashAttribute = 17;
// A request's payload must fit the 16-bit length field of the game connection's headers.
constexpr size_t kMaxRequestPayload = 65535;

// The entries are looked up at each call, so a change takes effect at once. A substitute
// connection must be in place before the manager is built, because its constructor already sends a
// request.
AuctionMgrServices g_services;

// A closed connection counts as none, so the callers of BeginRequest need only the null test.
PacketBuffer* RealConnection() {
    Connection* c = GameConnection();
    return c && c->IsOpen() ? c : nullptr;
}

uint32_t RealChips() {
    return static_cast<uint32_t>(local_player::Attribute(kPlayerCashAttribute));
}

// Without a clock the time is 0, so a listing with a positive end time does not count as expired.
double RealSyncedTime() {
    return GameClock::Exists() ? GameClock::Instance()->GetGameTime() : 0.0;
}

// Declared ahead because NameKnown calls it before its definition further down.
bool RealNameKnown(const UID& uid);

// The event records: a fixed pool with a free list.
EventPool<AuctionEvent, 128> g_events;

}  // namespace

void SetAuctionMgrServices(const AuctionMgrServices& services) {
    // The trading tabs hook is replaced too: a table without it removes a hook set earlier through
    // SetAuctionTradingTabsHook.
    g_services = services;
}

const AuctionMgrServices& GetAuctionMgrServices() {
    return g_services;
}

void SetAuctionTradingTabsHook(void (*setTradingTabs)(bool enabled)) {
    g_services.setTradingTabs = setTradingTabs;
}

namespace auction_detail {

PacketBuffer* Connection() {
    // A service that is set has the last word: when it returns null there is no fallback to the
    // real connection.
    return g_services.connection ? g_services.connection() : RealConnection();
}

int DataVersion() {
    return g_services.serverDataVersion ? g_services.serverDataVersion() : ServerDataVersion();
}

uint32_t Chips() {
    return g_services.playerChips ? g_services.playerChips() : RealChips();
}

bool NameKnown(const UID& uid) {
    return g_services.nameKnown ? g_services.nameKnown(uid) : RealNameKnown(uid);
}

}  // namespace auction_detail

namespace {

bool RealNameKnown(const UID& uid) {
    UIMgr* ui = TheUIMgr();
    if (!ui || !ui->playerNames)
        return true;  // nowhere to keep a name: asking would be wasted
    for (V3DLISTNODE* node = ui->playerNames->head; node; node = node->next) {
        const UID* stored = static_cast<const UID*>(node->data);
        if (stored && *stored == uid)
            return true;
    }
    return false;
}

// Low half first, then high: 8 bytes, which SendSearch counts in its size.
void WriteUid(PacketBuffer* c, const UID& uid) {
    c->WriteUInt32(uid.low);
    c->WriteUInt32(uid.high);
}

}  // namespace

// ---- Throttle --------------------------------------------------------------------------------------------------------

void AuctionRequestThrottle::OnReady() {
    owner_->OnCooldownOver();
}

void AuctionRequestThrottle::OnDelay() {
    owner_->OnTimeout();
}

void AuctionRequestThrottle::OnMessage(int32_t id, intptr_t message) {
    // The throttle passes the message as an integer that holds the PacketBuffer pointer; it may be
    // null, which OnUnsolicited handles.
    owner_->OnUnsolicited(id, reinterpret_cast<PacketBuffer*>(message));
}

// ---- Change counters and events ----------------------------------------------------------------------------------

namespace {
// Indexed by ChangeKind, so the order must follow that enum. The values differ from the kinds
// after the first four: kChangeMyBids is 4 but its event is 5, since event 4 reports a failed
// search and has no counter.
constexpr int32_t kChangeEventCode[] = {kAuctionEventTimeout,        kAuctionEventReady,
                                        kAuctionEventResultsCleared, kAuctionEventResultsChanged,
                                        kAuctionEventMyBidsChanged,  kAuctionEventMyAuctionsChanged};
}  // namespace

void AuctionMgr::BeginChange(ChangeKind kind) {
    ++changeDepth_[kind];
}

void AuctionMgr::EndChange(ChangeKind kind) {
    // Only the step from 1 to 0 posts the event, so nested changes of one kind yield a single one:
    // 2 to 1 is silent, 1 to 0 broadcasts. The counter is already 0 during the delivery, so a
    // listener that starts the same kind of change gets an event for it. An end without a begin
    // does nothing.
    if (changeDepth_[kind] > 0 && --changeDepth_[kind] == 0)
        Broadcast(kChangeEventCode[kind]);
}

void AuctionMgr::Broadcast(int32_t code, intptr_t v0, intptr_t v1, intptr_t v2) {
    // Each broadcast takes a record of its own, so a listener may broadcast again while this one
    // is being delivered.
    AuctionEvent* event = g_events.Take();
    if (!event) {
        LogPrintf(5, "AuctionMgr: event %d dropped, the event pool is used up\n", code);
        return;
    }
    event->code = code;
    event->values[0] = v0;
    event->values[1] = v1;
    event->values[2] = v2;
    // A listener may close a window (and so leave the set) during the delivery: the set skips those gone.
    auction_detail::Listeners().Deliver([event](AuctionEventListener* l) { return l->OnAuctionEvent(*event); });
    // The record goes back to the pool once delivery is over; a listener that needs the values
    // later must copy them.
    g_events.Give(event);
}

// ---- Life ------------------------------------------------------------------------------------------------------------

AuctionMgr::AuctionMgr() : throttle_(this) {
    // With no open connection nothing is sent here and available_ stays 0. IsIdle is then false
    // even though the throttle is free, and the requests that test it answer busy.
    if (PacketBuffer* c = BeginRequest(kMsgAuctionHouseInfo)) {
        LogPrintf(8, "AuctionMgr: house information\n");
        SendAndAwait(c, kMsgAuctionHouseInfo, kHouseInfoTimeout,
                     Delegate::Of<AuctionMgr, &AuctionMgr::OnHouseInfoReply>(this));
    }
}

AuctionMgr::~AuctionMgr() = default;

double AuctionMgr::Now() const {
    return g_services.syncedTime ? g_services.syncedTime() : RealSyncedTime();
}

bool AuctionMgr::CanBid(const AuctionListing& listing) const {
    // The :: is needed: without it the name would resolve to this member, which takes a single
    // argument, and not to the free function.
    return ::CanBid(listing, houseFlags_, Now());
}

bool AuctionMgr::CanBuyout(const AuctionListing& listing) const {
    return ::CanBuyout(listing, houseFlags_, Now());
}

void AuctionMgr::OnCooldownOver() {
    // A waiting close goes before the ready event, so no listener can slip in a new request first.
    // DoClose starts another cooldown, and the end of that one comes back here and posts the
    // event.
    if (closePending_) {
        DoClose();
        return;
    }
    // The scope holds no work: its destructor posts the event when the function returns.
    ChangeScope ready(this, kChangeReady);
}

void AuctionMgr::OnTimeout() {
    ChangeScope timeout(this, kChangeTimeout);
}

void AuctionMgr::OnUnsolicited(int32_t id, PacketBuffer* message) {
    // Of the messages that are not the awaited reply only the house information is read.
    if (id != kMsgAuctionHouseInfo)
        return;
    // Stands in for a null message, so ReadHouseInfo gets a buffer in either case.
    PacketBuffer empty(0);
    ReadHouseInfo(message ? *message : empty);
    // Must follow the read, as it passes on the flags just received.
    if (g_services.setTradingTabs)
        g_services.setTradingTabs((houseFlags_ & kHouseTrading) != 0);
}

// ---- Requests ------------------------------------------------------------------------------------------------------

PacketBuffer* AuctionMgr::BeginRequest(int id) {
    PacketBuffer* c = auction_detail::Connection();
    if (c)
        c->BeginMessage(id);
    return c;
}

bool AuctionMgr::SendAndAwait(PacketBuffer* c, int reply, float seconds, const Delegate& handler) {
    // When sending fails nothing is scheduled: no reply is awaited, no timeout follows, and the
    // caller reports busy.
    if (!c->EndMessage()) {
        LogPrintf(5, "AuctionMgr: request %d not sent\n", reply);
        return false;
    }
    // The empty last delegate means no timeout handler of its own, so a timeout ends in OnDelay
    // and the timeout event.
    throttle_.Schedule(reply, seconds, handler, Delegate{});
    return true;
}

void AuctionMgr::ClearResults() {
    // Declared before the clearing so that its destructor runs after it: listeners told of the
    // change find the list already empty.
    ChangeScope cleared(this, kChangeCleared);
    results_.Clear();
}

void AuctionMgr::ClearMyBids() {
    // Unlike ClearResults this posts no event; the same holds for ClearMyAuctions.
    myBids_.Clear();
    myBidsTotal_ = 0;
}

void AuctionMgr::ClearMyAuctions() {
    myAuctions_.Clear();
    myAuctionsTotal_ = 0;
}

void AuctionMgr::SetAuctioneer(const UID& auctioneer) {
    // Setting the same auctioneer again keeps the lists. A different one empties all three, since
    // they belong to the previous auctioneer.
    if (auctioneer == auctioneer_)
        return;
    auctioneer_ = auctioneer;
    ClearResults();
    ClearMyBids();
    ClearMyAuctions();
}

void AuctionMgr::Close() {
    // A close that waits for a running request happens when its cooldown ends; with nothing running (the house
    // closed included, where no cooldown would ever come) it happens now.
    if (throttle_.IsIdle())
        DoClose();
    else
        closePending_ = true;
}

void AuctionMgr::DoClose() {
    // Reset first, or the end of the cooldown started below would close once more.
    closePending_ = false;
    // Comes before ClearResults, whose event reaches the listeners at once: they already see the
    // null auctioneer.
    auctioneer_ = UID{};
    ClearResults();
    resultsTotal_ = 0;
    ClearMyBids();
    ClearMyAuctions();
    LogPrintf(8, "AuctionMgr: close\n");
    // The close awaits no reply, so it bypasses SendAndAwait and the cooldown is started by hand.
    // That happens even if no message could be opened, so the ready event still follows.
    if (PacketBuffer* c = BeginRequest(kMsgAuctionClose))
        c->EndMessage();
    throttle_.StartCooldown();
}

uint16_t AuctionMgr::SortWord(bool resort) const {
    // Column bits; 0x8 is never used.
    static constexpr uint16_t kColumnBit[] = {0x1, 0x2, 0x4, 0x10, 0x20, 0x40, 0x80, 0x100};
    // Columns outside the table share 0x200, among them the default, kSortTimeLeft (8). Ascending,
    // that gives 0x200 + 0x400 = 0x600, and 0x1600 for a re-sort. kSortName (4) descending gives
    // 0x20 + 0x800 = 0x820.
    uint16_t word = sortColumn_ >= 0 && sortColumn_ < static_cast<int32_t>(std::size(kColumnBit))
                        ? kColumnBit[sortColumn_]
                        : 0x200;
    word |= sortDescending_ ? 0x800 : 0x400;
    if (resort)
        word |= 0x1000;
    return word;
}

int AuctionMgr::SendSearch(uint32_t count, const AuctionSearchCriteria* criteria, bool resort) {
    // The auctioneer's UID and the sort word. The size is checked before BeginRequest so that a
    // refused search leaves no message half written.
    size_t size = 8 + 2;
    for (uint32_t i = 0; i < count; ++i)
        size += criteria[i].WireSize();
    if (size > kMaxRequestPayload) {
        LogPrintf(5, "AuctionMgr: search of %u bytes refused, more than a message holds\n", unsigned(size));
        return kAuctionBusy;
    }
    PacketBuffer* c = BeginRequest(kMsgAuctionSearch);
    if (!c)
        return kAuctionBusy;
    LogPrintf(8, "AuctionMgr: search (%u criteria, sort 0x%x)\n", count, unsigned(SortWord(resort)));
    WriteUid(c, auctioneer_);
    c->WriteUInt16(SortWord(resort));
    // The blocks follow one another with no count in front; a search without criteria consists of
    // the 10 leading bytes alone.
    for (uint32_t i = 0; i < count; ++i)
        criteria[i].Write(*c);
    return SendAndAwait(c, kMsgAuctionSearch, kRequestTimeout,
                        Delegate::Of<AuctionMgr, &AuctionMgr::OnSearchReply>(this))
               ? kAuctionSent
               : kAuctionBusy;
}

int AuctionMgr::Search(const AuctionSearchCriteria& criteria) {
    return SearchMany(1, &criteria);
}

int AuctionMgr::SearchMany(uint32_t count, const AuctionSearchCriteria* criteria) {
    // Happens before the idle test, so even a refused search forgets the previous criteria. The
    // argument must therefore not point into LastCriteria().
    lastCriteria_.clear();
    if (!IsIdle())
        return kAuctionBusy;
    // A null pointer counts as no criteria, whatever count says; the assign below then copies an
    // empty range.
    if (!criteria)
        count = 0;
    ClearResults();
    const int result = SendSearch(count, criteria, false);
    // Remembered only once sent, for Resort to repeat.
    if (result == kAuctionSent)
        lastCriteria_.assign(criteria, criteria + count);
    return result;
}

int AuctionMgr::Resort(int column, int descending) {
    if (!IsIdle())
        return kAuctionBusy;
    // The new column and order stay in force for later searches too, since SortWord reads them for
    // both. They are kept even if the sending below fails.
    if (column != kSortKeepColumn)
        sortColumn_ = column;
    if (descending != kSortKeepOrder)
        sortDescending_ = descending;
    ClearResults();
    return SendSearch(static_cast<uint32_t>(lastCriteria_.size()), lastCriteria_.data(), true);
}

int AuctionMgr::RequestMoreResults() {
    if (!IsIdle())
        return kAuctionBusy;
    if (results_.Count() >= resultsTotal_)
        return kAuctionNothingMore;
    PacketBuffer* c = BeginRequest(kMsgAuctionMoreResults);
    if (!c)
        return kAuctionBusy;
    LogPrintf(8, "AuctionMgr: more results from %u\n", results_.Count());
    // The number of results held is also the position where the next page begins.
    c->WriteUInt32(results_.Count());
    return SendAndAwait(c, kMsgAuctionMoreResults, kRequestTimeout,
                        Delegate::Of<AuctionMgr, &AuctionMgr::OnMoreResultsReply>(this))
               ? kAuctionSent
               : kAuctionBusy;
}

// The first list that holds the UID wins, so a listing in both the results and My Bids is reported
// as list 0. The outputs may be null and are left untouched when nothing is found. The list number
// also goes over the wire, so the array must follow AuctionListId.
AuctionListingList* AuctionMgr::FindListing(const UID& id, int* listNumber, int* position) {
    AuctionListingList* lists[] = {&results_, &myBids_, &myAuctions_};
    for (int n = 0; n < 3; ++n) {
        const int at = lists[n]->Find(id);
        if (at >= 0) {
            if (listNumber)
                *listNumber = n;
            if (position)
                *position = at;
            return lists[n];
        }
    }
    return nullptr;
}

AuctionListingList& AuctionMgr::List(AuctionListId id) {
    // Any other id, kAuctionNoList included, gives the results.
    return id == kAuctionMyBids ? myBids_ : id == kAuctionMyAuctions ? myAuctions_ : results_;
}

int AuctionMgr::PlaceBid(const UID& id, uint32_t amount) {
    // The order of the tests decides which code the caller sees: too few chips is reported even
    // while a request is running. PlaceBuyout can test the chips only after it has found the
    // listing, because the price comes from there.
    if (amount > auction_detail::Chips())
        return kAuctionNotEnoughChips;
    if (!IsIdle())
        return kAuctionBusy;
    int listNumber = 0, position = 0;
    AuctionListingList* list = FindListing(id, &listNumber, &position);
    if (!list)
        return kAuctionNotFound;
    const AuctionListing& l = *list->Get(position);
    // CanBid would refuse this as well, but testing it here gives the player's own auction a code
    // of its own.
    if (l.own && !(houseFlags_ & kHouseBidOwn))
        return kAuctionOwnNotAllowed;
    if (amount < l.minNextBid)
        return kAuctionBelowMinBid;
    // With a minimum next bid of 110 and a buyout of 200, amounts from 110 to 199 pass; from 200
    // on the player has to use the buyout.
    if (l.buyout != 0 && amount >= l.buyout)
        return kAuctionAtBuyout;
    // What is left for this to catch is the listing's state, such as expired or invalid.
    if (!CanBid(l))
        return kAuctionNotFound;
    PacketBuffer* c = BeginRequest(kMsgAuctionBid);
    if (!c)
        return kAuctionBusy;
    // A copy: a search or a change of auction house may clear the list before the reply comes.
    pendingAmount_ = amount;
    pendingListing_ = l;
    pendingSourceList_ = listNumber;
    LogPrintf(8, "AuctionMgr: bid %u on Low:%u, High:%u\n", amount, l.id.low, l.id.high);
    c->WriteUInt8(static_cast<uint8_t>(listNumber));
    WriteUid(c, id);
    WriteUid(c, auctioneer_);
    c->WriteUInt32(amount);
    return SendAndAwait(c, kMsgAuctionBid, kRequestTimeout, Delegate::Of<AuctionMgr, &AuctionMgr::OnBidReply>(this))
               ? kAuctionSent
               : kAuctionBusy;
}

int AuctionMgr::PlaceBuyout(const UID& id) {
    if (!IsIdle())
        return kAuctionBusy;
    int listNumber = 0, position = 0;
    AuctionListingList* list = FindListing(id, &listNumber, &position);
    if (!list)
        return kAuctionNotFound;
    const AuctionListing& l = *list->Get(position);
    if (l.own && !(houseFlags_ & kHouseBuyoutOwn))
        return kAuctionOwnNotAllowed;
    // Also refuses a listing without a buyout, so the price used below is not 0.
    if (!CanBuyout(l))
        return kAuctionNotFound;
    if (l.buyout > auction_detail::Chips())
        return kAuctionNotEnoughChips;
    PacketBuffer* c = BeginRequest(kMsgAuctionBuyout);
    if (!c)
        return kAuctionBusy;
    // Taken from the listing and sent as the amount below, so the price kept for the reply is the
    // one that was sent.
    pendingAmount_ = l.buyout;
    pendingListing_ = l;
    pendingSourceList_ = listNumber;
    LogPrintf(8, "AuctionMgr: buyout %u of Low:%u, High:%u\n", l.buyout, l.id.low, l.id.high);
    c->WriteUInt8(static_cast<uint8_t>(listNumber));
    WriteUid(c, id);
    WriteUid(c, auctioneer_);
    c->WriteUInt32(pendingAmount_);
    return SendAndAwait(c, kMsgAuctionBuyout, kRequestTimeout,
                        Delegate::Of<AuctionMgr, &AuctionMgr::OnBuyoutReply>(this))
               ? kAuctionSent
               : kAuctionBusy;
}

int AuctionMgr::RequestCost(const AuctionSaleSpec& sale, uint32_t* sequence) {
    if (!IsIdle())
        return kAuctionBusy;
    PacketBuffer* c = BeginRequest(kMsgAuctionCost);
    if (!c)
        return kAuctionBusy;
    // 1..255: after 255 comes 1, never 0.
    costSequence_ = costSequence_ % 255u + 1u;
    LogPrintf(8, "AuctionMgr: cost request %u\n", costSequence_);
    c->WriteUInt8(static_cast<uint8_t>(costSequence_));
    WriteUid(c, auctioneer_);
    c->WriteUInt32(sale.item ? static_cast<uint32_t>(sale.item->itemId) : 0u);
    c->WriteUInt32(sale.startingBid);
    c->WriteUInt32(sale.buyout);
    if (!SendAndAwait(c, kMsgAuctionCost, kRequestTimeout, Delegate::Of<AuctionMgr, &AuctionMgr::OnCostReply>(this)))
        return kAuctionBusy;
    // The caller gets the number only when the request went out. The counter has advanced even if
    // sending failed, so a retry uses the next number.
    if (sequence)
        *sequence = costSequence_;
    return kAuctionSent;
}

int AuctionMgr::CreateAuction(const AuctionSaleSpec& sale, uint32_t durationIndex, uint32_t cost, uint8_t option) {
    if (!IsIdle())
        return kAuctionBusy;
    // An index into the durations the house announced, not a length of time; with none announced
    // every index is refused.
    if (durationIndex >= GetDurationCount())
        return kAuctionBadDuration;
    if (sale.startingBid == 0)
        return kAuctionNoStartingBid;
    // Equal prices are allowed: 100 and 100 pass, and GetState then reports such a listing as
    // buyout only.
    if (sale.buyout != 0 && sale.buyout < sale.startingBid)
        return kAuctionBuyoutBelowStart;
    if (cost > auction_detail::Chips())
        return kAuctionCostAboveChips;
    PacketBuffer* c = BeginRequest(kMsgAuctionCreate);
    if (!c)
        return kAuctionBusy;
    const uint32_t itemId = sale.item ? static_cast<uint32_t>(sale.item->itemId) : 0u;
    LogPrintf(8, "AuctionMgr: create auction of item %u\n", itemId);
    WriteUid(c, auctioneer_);
    c->WriteUInt32(itemId);
    c->WriteUInt32(sale.startingBid);
    c->WriteUInt32(sale.buyout);
    // The server gets the index of the duration and, after it, the cost the caller passed in.
    c->WriteUInt8(static_cast<uint8_t>(durationIndex));
    c->WriteUInt32(cost);
    c->WriteUInt8(option);
    return SendAndAwait(c, kMsgAuctionCreate, kRequestTimeout,
                        Delegate::Of<AuctionMgr, &AuctionMgr::OnCreateReply>(this))
               ? kAuctionSent
               : kAuctionBusy;
}

int AuctionMgr::RequestMyBids(uint32_t start) {
    return RequestOwnList(start, myBids_.Empty(), OwnList{"my bids", kMsgAuctionMyBids, kMsgAuctionMyBidsRefresh,
                                                          Delegate::Of<AuctionMgr, &AuctionMgr::OnMyBidsReply>(this),
                                                          Delegate::Of<AuctionMgr, &AuctionMgr::OnMyBidsRefreshReply>(this),
                                                          &AuctionMgr::ClearMyBids});
}

int AuctionMgr::RequestMyAuctions(uint32_t start) {
    return RequestOwnList(start, myAuctions_.Empty(),
                          OwnList{"my auctions", kMsgAuctionMyAuctions, kMsgAuctionMyAuctionsRefresh,
                                  Delegate::Of<AuctionMgr, &AuctionMgr::OnMyAuctionsReply>(this),
                                  Delegate::Of<AuctionMgr, &AuctionMgr::OnMyAuctionsRefreshReply>(this),
                                  &AuctionMgr::ClearMyAuctions});
}

// My Bids and My Auctions ask alike: from the start with a list already held, a refresh of it; else a page from
// start (the list emptied first when that is 0).
int AuctionMgr::RequestOwnList(uint32_t start, bool empty, const OwnList& list) {
    if (!IsIdle())
        return kAuctionBusy;
    // Start 0 with listings held asks for a refresh, start 0 with an empty list for the first
    // page, and start 20 for the page from there, with the held listings kept.
    const bool refresh = start == 0 && !empty;
    const int id = refresh ? list.refreshId : list.pageId;
    PacketBuffer* c = BeginRequest(id);
    if (!c)
        return kAuctionBusy;
    LogPrintf(8, "AuctionMgr: %s from %u%s\n", list.what, start, refresh ? " (refresh)" : "");
    // A refresh sends no payload and leaves the list as it is while the reply is awaited.
    if (!refresh) {
        // Done only after BeginRequest succeeded, so a missing connection doesn't cost the player
        // the list on show.
        if (start == 0)
            (this->*list.clear)();
        WriteUid(c, auctioneer_);
        // Servers with an older data version get only the auctioneer, so start must not be written
        // for them.
        if (auction_detail::DataVersion() >= 25)
            c->WriteUInt32(start);
    }
    // The reply carries the number of its request, so the awaited id and the handler must be
    // chosen by the same refresh test.
    return SendAndAwait(c, id, kRequestTimeout, refresh ? list.refreshReply : list.pageReply) ? kAuctionSent
                                                                                            : kAuctionBusy;
}

// ---- List queries ----------------------------------------------------------------------------------------------

uint32_t AuctionMgr::MyBidsTotal() const {
    return auction_detail::DataVersion() >= 25 ? myBidsTotal_ : myBids_.Count();
}

uint32_t AuctionMgr::MyAuctionsTotal() const {
    return auction_detail::DataVersion() >= 25 ? myAuctionsTotal_ : myAuctions_.Count();
}

bool AuctionMgr::IsComplete(AuctionListId id) const {
    switch (id) {
        case kAuctionMyBids:
            // Before data version 25 the total is the count itself, so the list is then complete
            // by definition. The same holds for My Auctions.
            return myBids_.Count() == MyBidsTotal();
        case kAuctionMyAuctions:
            return myAuctions_.Count() == MyAuctionsTotal();
        default:
            return results_.Count() == resultsTotal_;
    }
}
