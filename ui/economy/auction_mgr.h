// The auction manager: the house's rules, the three lists of listings (search results, My Bids, My Auctions), the
// search criteria, the requests to the server paced one at a time, the replies, and the events that tell the
// auction windows what changed. Main thread only.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "core/singleton.h"
#include "game/entities/uid.h"
#include "gui/widgets/request_throttle.h"

class PacketBuffer;
struct ItemRecord;

// ---- Result codes of the requests ---------------------------------------------------------------------------
enum AuctionResult : int {
    kAuctionSent = 0,
    kAuctionBusy = 2,            // house closed, a reply awaited or the cooldown running
    kAuctionBelowMinBid = 3,     // bid below the minimum next bid
    kAuctionAtBuyout = 4,        // bid at or above the buyout
    kAuctionNothingMore = 5,     // more results: all are here; create: bad duration
    kAuctionCostAboveChips = 6,  // create: the cost is more than the player has
    kAuctionNotEnoughChips = 7,  // bid, buyout: amount above the chips; create: no starting bid
    kAuctionOwnNotAllowed = 8,   // bid, buyout: own auction; create: buyout below the starting bid
    kAuctionNotFound = 10,       // listing not found or not open for this action
};
inline constexpr int kAuctionBadDuration = kAuctionNothingMore;
inline constexpr int kAuctionNoStartingBid = kAuctionNotEnoughChips;
inline constexpr int kAuctionBuyoutBelowStart = kAuctionOwnNotAllowed;

// Results of events 9-11 and reasons of events 4 and 8.
enum AuctionOutcome : int {
    kAuctionOutcomeSuccess = 1,
    kAuctionOutcomeUnsellable = 3,  // create
    kAuctionOutcomeExpired = 5,
    kAuctionOutcomeOutbid = 6,  // bid: outbid; create, cost: not enough chips
    kAuctionOutcomeNoChips = 7,
    kAuctionOutcomeTooFar = 9,
    kAuctionOutcomeOther = 10,  // also 2, 4 and 8
};

// ---- House flags --------------------------------------------------------------------------------------------
enum : uint32_t {
    kHouseRemoteUse = 0x1,    // usable away from an auction house object ("auc_window", component search)
    kHouseBidOwn = 0x2,       // the player may bid on own auctions
    kHouseBuyoutOwn = 0x4,    // the player may buy out own auctions
    kHouseTrading = 0x8,      // bids, buyouts, My Bids, My Auctions and Create Auction; else browse only
};

// The three lists, numbered as on the wire.
enum AuctionListId : int { kAuctionResults = 0, kAuctionMyBids = 1, kAuctionMyAuctions = 2, kAuctionNoList = -1 };

// Sort columns the window uses; others are sent as "any other".
enum AuctionSortColumn : int {
    kSortCurrentBid = 0,
    kSortBuyout = 1,
    kSortLevel = 3,
    kSortName = 4,
    kSortTimeLeft = 8,
    kSortKeepColumn = 9,  // Resort: keep the current column
};
inline constexpr int kSortKeepOrder = 2;  // Resort: keep the current order

// ---- What is sold ---------------------------------------------------------------------------------------------
struct AuctionAttribute {
    uint32_t id = 0;
    uint32_t value = 0;
};

struct AuctionItemInfo {
    uint32_t itemId = 0;  // the owner field of the icon's item record
    uint32_t templateId = 0;
    char name[128] = {};  // at most 63 characters come over the wire
    uint16_t level = 0;
    uint16_t propertyValue = 0;  // the icon record's count
    uint16_t stackCount = 0;
    uint8_t flagsA = 0;
    uint8_t flagsB = 0;
    uint16_t extra = 0;
    uint32_t dyeWord = 0;
    uint32_t attributeCapacity = 0;        // pairs announced
    std::vector<AuctionAttribute> attributes;  // pairs received (the count)
    UID seller;                                // null for an anonymous auction

    uint32_t AttributeCount() const { return static_cast<uint32_t>(attributes.size()); }
    // Ids nonzero, a name, and every announced attribute pair present.
    bool IsValid() const;
    void SetName(const char* text);
};

// Listing states (GetState).
enum AuctionListingState : int {
    kListingOpen = 0,        // no bids yet
    kListingHasBids = 1,
    kListingBuyoutOnly = 2,  // only a buyout is possible
    kListingBoughtOut = 3,
    kListingExpired = 4,
    kListingInvalid = 5,
};

struct AuctionListing {
    UID id;
    bool own = false;
    uint32_t currentBid = 0;   // 0 while nobody has bid
    uint32_t startingBid = 0;  // 0 once there are bids
    uint32_t minNextBid = 0;   // derived: UpdateMinNextBid
    uint32_t buyout = 0;       // 0: no buyout
    uint32_t playerBid = 0;    // the player's own bid, 0 when none
    double endTime = 0;        // seconds on the game clock's synchronised scale
    AuctionItemInfo item;
};

// Listing operations. The increment rules are the house's (the manager's); the state compares endTime with the
// game clock's synchronised time (now).
void UpdateMinNextBid(AuctionListing& listing, int32_t bidIncrementPercent, int32_t minBidIncrement);
void SetCurrentBid(AuctionListing& listing, uint32_t bid, int32_t bidIncrementPercent, int32_t minBidIncrement);
void SetStartingBid(AuctionListing& listing, uint32_t bid, int32_t bidIncrementPercent, int32_t minBidIncrement);
int GetState(const AuctionListing& listing, double now);
// With the house flags: own listings only where the flags allow.
bool CanBid(const AuctionListing& listing, uint32_t houseFlags, double now);
bool CanBuyout(const AuctionListing& listing, uint32_t houseFlags, double now);

// One list of listings, in the order received, with a UID index and the positions where received pages begin.
class AuctionListingList {
public:
    void Clear();
    // Appends and indexes the listing (a UID seen before: the index points to the newest copy).
    void Append(const AuctionListing& listing);
    // The position of the listing with that UID, or -1.
    int Find(const UID& id) const;
    AuctionListing* Get(int position);
    const AuctionListing* Get(int position) const;
    // Changes the UID of the listing at position (the index follows).
    void SetId(int position, const UID& id);

    uint32_t Count() const { return static_cast<uint32_t>(listings_.size()); }
    bool Empty() const { return listings_.empty(); }
    // Pages of search results.
    void AddPageStart(uint32_t position) { pageStarts_.push_back(position); }
    uint32_t PageCount() const { return static_cast<uint32_t>(pageStarts_.size()); }
    // Results on page p (0 outside the pages).
    uint32_t PageResultCount(uint32_t page) const;
    // The listing at position i of page p, or null outside.
    const AuctionListing* PageListing(uint32_t page, uint32_t i) const;
    const std::vector<AuctionListing>& Listings() const { return listings_; }

private:
    std::vector<AuctionListing> listings_;
    std::map<UID, uint32_t> index_;
    std::vector<uint32_t> pageStarts_;
};

// ---- Search criteria ------------------------------------------------------------------------------------------
// A field is sent only when its mask bit is set (the two string lists and the slot mask when non-empty/nonzero).
class AuctionSearchCriteria {
public:
    enum : uint32_t {
        kMinPrice = 1u << 0,
        kMaxPrice = 1u << 1,
        kCategory = 1u << 2,
        kTemplateId = 1u << 3,
        kMinLevel = 1u << 4,
        kMaxLevel = 1u << 5,
        kAttribute = 1u << 6,
        kMinAttribute = 1u << 7,
        kMaxAttribute = 1u << 8,
    };

    uint32_t Mask() const { return mask_; }

    void SetMinPrice(uint32_t v) { minPrice_ = v, mask_ |= kMinPrice; }
    void ClearMinPrice() { minPrice_ = 0, mask_ &= ~kMinPrice; }
    bool HasMinPrice() const { return mask_ & kMinPrice; }
    uint32_t GetMinPrice() const { return minPrice_; }

    void SetMaxPrice(uint32_t v) { maxPrice_ = v, mask_ |= kMaxPrice; }
    void ClearMaxPrice() { maxPrice_ = 0, mask_ &= ~kMaxPrice; }
    bool HasMaxPrice() const { return mask_ & kMaxPrice; }
    uint32_t GetMaxPrice() const { return maxPrice_; }

    void SetCategory(uint8_t v) { category_ = v, mask_ |= kCategory; }
    void ClearCategory() { category_ = 0, mask_ &= ~kCategory; }
    bool HasCategory() const { return mask_ & kCategory; }
    uint8_t GetCategory() const { return category_; }

    void SetTemplateId(uint32_t v) { templateId_ = v, mask_ |= kTemplateId; }
    void ClearTemplateId() { templateId_ = 0, mask_ &= ~kTemplateId; }
    bool HasTemplateId() const { return mask_ & kTemplateId; }
    uint32_t GetTemplateId() const { return templateId_; }

    void SetMinLevel(uint16_t v) { minLevel_ = v, mask_ |= kMinLevel; }
    void ClearMinLevel() { minLevel_ = 0, mask_ &= ~kMinLevel; }
    bool HasMinLevel() const { return mask_ & kMinLevel; }
    uint16_t GetMinLevel() const { return minLevel_; }

    void SetMaxLevel(uint16_t v) { maxLevel_ = v, mask_ |= kMaxLevel; }
    void ClearMaxLevel() { maxLevel_ = 0, mask_ &= ~kMaxLevel; }
    bool HasMaxLevel() const { return mask_ & kMaxLevel; }
    uint16_t GetMaxLevel() const { return maxLevel_; }

    // Only a nonzero attribute is set.
    void SetAttribute(uint16_t v) {
        if (v != 0)
            attribute_ = v, mask_ |= kAttribute;
    }
    void ClearAttribute() { attribute_ = 0, mask_ &= ~kAttribute; }
    bool HasAttribute() const { return mask_ & kAttribute; }
    uint16_t GetAttribute() const { return attribute_; }

    void SetMinAttribute(uint16_t v) { minAttribute_ = v, mask_ |= kMinAttribute; }
    void ClearMinAttribute() { minAttribute_ = 0, mask_ &= ~kMinAttribute; }
    bool HasMinAttribute() const { return mask_ & kMinAttribute; }
    uint16_t GetMinAttribute() const { return minAttribute_; }

    void SetMaxAttribute(uint16_t v) { maxAttribute_ = v, mask_ |= kMaxAttribute; }
    void ClearMaxAttribute() { maxAttribute_ = 0, mask_ &= ~kMaxAttribute; }
    bool HasMaxAttribute() const { return mask_ & kMaxAttribute; }
    uint16_t GetMaxAttribute() const { return maxAttribute_; }

    void AddSlotBits(uint32_t bits) { slotMask_ |= bits; }
    void RemoveSlotBits(uint32_t bits) { slotMask_ &= ~bits; }
    void ClearSlotMask() { slotMask_ = 0; }
    bool HasSlotMask() const { return slotMask_ != 0; }
    uint32_t GetSlotMask() const { return slotMask_; }

    // Room for at most maxTerms words of maxLength bytes each (the terminator included), for both string lists.
    // Either limit 0 (or below): no words are taken.
    void ReserveTerms(int32_t maxTerms, int32_t maxLength);
    // Copies at most maxLength - 1 characters; an empty word or a full list is ignored.
    void AddNameTerm(const char* word);
    const char* GetNameTerm(uint32_t i) const;  // null past the end
    uint32_t NameTermCount() const { return static_cast<uint32_t>(nameTerms_.size()); }
    void ClearNameTerms() { nameTerms_.clear(); }
    void AddListB(const char* word);
    const char* GetListB(uint32_t i) const;
    uint32_t ListBCount() const { return static_cast<uint32_t>(listB_.size()); }
    void ClearListB() { listB_.clear(); }

    // The 16-bit field word of the criteria block.
    uint16_t FieldWord() const;
    // Appends the criteria block (field word, the set fields, the two string lists); false when the send buffer
    // is full.
    bool Write(PacketBuffer& out) const;
    // The bytes Write appends.
    size_t WireSize() const;

private:
    void AddTerm(std::vector<std::string>& list, const char* word);

    uint32_t mask_ = 0;
    uint32_t minPrice_ = 0, maxPrice_ = 0;
    uint8_t category_ = 0;
    uint32_t templateId_ = 0;
    uint16_t minLevel_ = 0, maxLevel_ = 0;
    uint16_t attribute_ = 0, minAttribute_ = 0, maxAttribute_ = 0;
    uint32_t slotMask_ = 0;
    int32_t maxTerms_ = 0, maxTermLength_ = 0;
    std::vector<std::string> nameTerms_;
    std::vector<std::string> listB_;
};

// ---- Events -----------------------------------------------------------------------------------------------------
enum AuctionEventCode : int32_t {
    kAuctionEventTimeout = 0,          // an awaited reply did not come in time
    kAuctionEventReady = 1,            // the cooldown ended: idle again
    kAuctionEventResultsCleared = 2,
    kAuctionEventResultsChanged = 3,
    kAuctionEventSearchFailed = 4,     // value0: reason 3, 4 or 5
    kAuctionEventMyBidsChanged = 5,
    kAuctionEventMyAuctionsChanged = 6,
    // value0: sequence; value1: const uint32_t* costs, value2: their count (the durations; this call only): a tab
    // fills no more boxes than it built.
    kAuctionEventCost = 7,
    kAuctionEventCostFailed = 8,       // value0: sequence; value1: reason
    kAuctionEventCreated = 9,          // value0: result; value1, value2: the new UID's low and high (null on failure)
    kAuctionEventBid = 10,             // value0: result
    kAuctionEventBuyout = 11,          // value0: result
};

struct AuctionEvent {
    int32_t code = 0;
    intptr_t values[3] = {};  // pointer-sized: event 7 carries the costs array
};

// Receives the manager's events. Joins the process-wide listener set when built and leaves it when destroyed.
// Returning true stops the delivery to later listeners.
class AuctionEventListener {
public:
    AuctionEventListener();
    virtual ~AuctionEventListener();
    AuctionEventListener(const AuctionEventListener&) = delete;
    AuctionEventListener& operator=(const AuctionEventListener&) = delete;
    virtual bool OnAuctionEvent(const AuctionEvent& event) = 0;
};

// What the sell tab sells: the pack item (not owned) and its prices.
struct AuctionSaleSpec {
    const ItemRecord* item = nullptr;
    uint32_t startingBid = 0;
    uint32_t buyout = 0;  // 0: none
};

// ---- The manager ----------------------------------------------------------------------------------------------
class AuctionMgr;

// The manager's request pacing: the cooldown's end performs a waiting close or posts event 1; a timeout without a
// handler posts event 0; an unsolicited house information (3020) is re-read.
class AuctionRequestThrottle : public RequestThrottle {
public:
    explicit AuctionRequestThrottle(AuctionMgr* owner) : owner_(owner) {}

protected:
    void OnReady() override;
    void OnDelay() override;
    void OnMessage(int32_t id, intptr_t message) override;

private:
    AuctionMgr* owner_;
};

// Message numbers of the auction family.
enum : int {
    kMsgAuctionHouseInfo = 3020,
    kMsgAuctionSearch = 3021,
    kMsgAuctionMoreResults = 3022,
    kMsgAuctionBid = 3023,
    kMsgAuctionBuyout = 3024,
    kMsgAuctionCreate = 3025,
    kMsgAuctionMyBids = 3026,
    kMsgAuctionMyBidsRefresh = 3027,
    kMsgAuctionMyAuctions = 3028,
    kMsgAuctionMyAuctionsRefresh = 3029,
    kMsgAuctionCost = 3032,
    kMsgAuctionClose = 3033,
    kMsgPlayerNameQuery = 2128,
};

// What the manager reads of the world. A null entry reads the program's own source: the network manager's game
// connection (when open) and data version, the local player's chips (attribute 17), the game clock's synchronised
// time, the UI manager's name cache; tests set their own.
struct AuctionMgrServices {
    PacketBuffer* (*connection)() = nullptr;  // the open game connection, or null
    int (*serverDataVersion)() = nullptr;
    uint32_t (*playerChips)() = nullptr;
    double (*syncedTime)() = nullptr;  // the game clock's synchronised time
    bool (*nameKnown)(const UID& uid) = nullptr;
    // The Auction House window exists: its trading tabs follow the house flags (unsolicited 3020). Null: no window.
    void (*setTradingTabs)(bool enabled) = nullptr;
};
// Replaces the whole table; the window's entry alone through SetAuctionTradingTabsHook.
void SetAuctionMgrServices(const AuctionMgrServices& services);
const AuctionMgrServices& GetAuctionMgrServices();
void SetAuctionTradingTabsHook(void (*setTradingTabs)(bool enabled));

class AuctionMgr : public velmora::Singleton<AuctionMgr> {
public:
    // Sends the house information request (3020, reply awaited 30 s) when the game connection is open.
    AuctionMgr();
    ~AuctionMgr() override;

    // ---- Requests (AuctionResult codes) ----
    void SetAuctioneer(const UID& auctioneer);
    void Close();
    void DoClose();
    int Search(const AuctionSearchCriteria& criteria);
    int SearchMany(uint32_t count, const AuctionSearchCriteria* criteria);
    // column 0..8 or kSortKeepColumn; descending 0, 1 or kSortKeepOrder.
    int Resort(int column, int descending);
    int RequestMoreResults();
    int PlaceBid(const UID& listing, uint32_t amount);
    int PlaceBuyout(const UID& listing);
    // sequence receives the number the cost event will carry (on success).
    int RequestCost(const AuctionSaleSpec& sale, uint32_t* sequence);
    int CreateAuction(const AuctionSaleSpec& sale, uint32_t durationIndex, uint32_t cost, uint8_t option);
    int RequestMyBids(uint32_t start);
    int RequestMyAuctions(uint32_t start);

    // ---- Lists ----
    // The list holding the UID (results, My Bids, My Auctions in that order) and the position, or null.
    AuctionListingList* FindListing(const UID& id, int* listNumber, int* position);
    AuctionListingList& List(AuctionListId id);
    const AuctionListingList& Results() const { return results_; }
    const AuctionListingList& MyBids() const { return myBids_; }
    const AuctionListingList& MyAuctions() const { return myAuctions_; }
    uint32_t ResultsTotal() const { return resultsTotal_; }
    // From data version 25 the server's totals, before it the number of listings.
    uint32_t MyBidsTotal() const;
    uint32_t MyAuctionsTotal() const;
    bool IsComplete(AuctionListId id) const;

    // ---- House information and state ----
    bool IsAvailable() const { return available_ != 0; }
    bool IsIdle() const { return available_ != 0 && throttle_.IsIdle(); }
    uint32_t GetDurationCount() const { return static_cast<uint32_t>(durations_.size()); }
    uint32_t GetDuration(uint32_t i) const { return i < durations_.size() ? durations_[i] : 0; }
    int32_t GetBidIncrementPercent() const { return bidIncrementPercent_; }
    int32_t GetMinBidIncrement() const { return minBidIncrement_; }
    int32_t GetMaxSearchTerms() const { return maxSearchTerms_; }
    int32_t GetMaxSearchTermLength() const { return maxSearchTermLength_; }
    // Never below 1 (a house that announces 0 is read as 1).
    int32_t GetPageSize() const { return pageSize_; }
    uint32_t GetHouseFlags() const { return houseFlags_; }
    uint16_t GetHouseValue() const { return houseValue_; }
    int32_t GetSortColumn() const { return sortColumn_; }
    int32_t GetSortDescending() const { return sortDescending_; }
    const UID& GetAuctioneer() const { return auctioneer_; }
    uint32_t GetCostSequence() const { return costSequence_; }
    bool IsClosePending() const { return closePending_; }
    const std::vector<AuctionSearchCriteria>& LastCriteria() const { return lastCriteria_; }
    // The game clock's synchronised time (for GetState), and the listing tests with this house's flags.
    double Now() const;
    bool CanBid(const AuctionListing& listing) const;
    bool CanBuyout(const AuctionListing& listing) const;

    RequestThrottle& Throttle() { return throttle_; }
    // The network dispatch's tracker of the auction range (3020-3039).
    IRequestTracker* Tracker() { return &tracker_; }

    // ---- Events ----
    // Posts one event to the listeners (dropped when the pool of 128 records is used up).
    void Broadcast(int32_t code, intptr_t v0 = 0, intptr_t v1 = 0, intptr_t v2 = 0);

    // ---- Called by the throttle ----
    void OnCooldownOver();
    void OnTimeout();
    void OnUnsolicited(int32_t id, PacketBuffer* message);

private:
    friend class AuctionMgrTestAccess;
    // The change kinds with nesting counters: timeout, ready, results cleared, results changed, My Bids, My
    // Auctions (event codes 0-3, 5, 6).
    enum ChangeKind : int { kChangeTimeout, kChangeReady, kChangeCleared, kChangeResults, kChangeMyBids,
                            kChangeMyAuctions, kChangeKinds };
    void BeginChange(ChangeKind kind);
    void EndChange(ChangeKind kind);
    // One change of a kind for the duration of a scope: its event goes out when the outermost scope ends.
    class ChangeScope {
    public:
        ChangeScope(AuctionMgr* mgr, ChangeKind kind) : mgr_(mgr), kind_(kind) { mgr_->BeginChange(kind_); }
        ~ChangeScope() { mgr_->EndChange(kind_); }
        ChangeScope(const ChangeScope&) = delete;
        ChangeScope& operator=(const ChangeScope&) = delete;

    private:
        AuctionMgr* mgr_;
        ChangeKind kind_;
    };

    // Requests: open a message (null when not sent), then await the reply.
    PacketBuffer* BeginRequest(int id);
    // Ends and sends the message and awaits the reply with the handler; false when it could not be sent.
    bool SendAndAwait(PacketBuffer* c, int reply, float seconds, const Delegate& handler);
    int SendSearch(uint32_t count, const AuctionSearchCriteria* criteria, bool resort);
    void ClearResults();
    // What My Bids and My Auctions ask with: the log word, the page and refresh messages, their reply handlers and
    // how the list is emptied.
    struct OwnList {
        const char* what;
        int pageId, refreshId;
        Delegate pageReply, refreshReply;
        void (AuctionMgr::*clear)();
    };
    int RequestOwnList(uint32_t start, bool empty, const OwnList& list);
    void ClearMyBids();
    void ClearMyAuctions();
    uint16_t SortWord(bool resort) const;

    // Replies (the message is the PacketBuffer holding the open reply).
    void ReadHouseInfo(PacketBuffer& in);
    void ReadListings(PacketBuffer& in, AuctionListingList& list, bool withPlayerBid, bool allOwn);
    void SendNameQueries();
    void OnHouseInfoReply(intptr_t message);
    void OnSearchReply(intptr_t message);
    void OnMoreResultsReply(intptr_t message);
    void OnBidReply(intptr_t message);
    void OnBuyoutReply(intptr_t message);
    void OnCreateReply(intptr_t message);
    void OnMyBidsReply(intptr_t message);
    void OnMyBidsRefreshReply(intptr_t message);
    void OnMyAuctionsReply(intptr_t message);
    void OnMyAuctionsRefreshReply(intptr_t message);
    void OnCostReply(intptr_t message);
    void ReadOwnList(PacketBuffer& in, AuctionListingList& list, uint32_t& total, bool bids);
    void ReadUpdates(PacketBuffer& in, AuctionListingList& list, ChangeKind kind);
    // Sets the current bid of the listing with that UID in the list (true when there); playerBid too when given.
    bool UpdateListing(AuctionListingList& list, const UID& id, uint32_t bid, const uint32_t* playerBid);

    AuctionRequestThrottle throttle_;
    ThrottleTracker tracker_{&throttle_};
    uint32_t available_ = 0;
    std::vector<uint32_t> durations_;
    int32_t bidIncrementPercent_ = 0;
    int32_t minBidIncrement_ = 0;
    int32_t maxSearchTerms_ = 0;
    int32_t maxSearchTermLength_ = 0;
    int32_t pageSize_ = 1;
    uint32_t houseFlags_ = 0;
    uint16_t houseValue_ = 0;
    int32_t sortColumn_ = kSortTimeLeft;
    int32_t sortDescending_ = 0;
    UID auctioneer_;
    uint32_t pendingAmount_ = 0;
    // A copy of the listing of the bid or buyout in flight (a search or SetAuctioneer may clear its list).
    AuctionListing pendingListing_;
    int pendingSourceList_ = kAuctionNoList;
    uint32_t costSequence_ = 0;
    bool closePending_ = false;
    uint32_t resultsTotal_ = 0;
    uint32_t myBidsTotal_ = 0;
    uint32_t myAuctionsTotal_ = 0;
    AuctionListingList results_;
    AuctionListingList myBids_;
    AuctionListingList myAuctions_;
    std::vector<AuctionSearchCriteria> lastCriteria_;
    std::vector<UID> nameQueries_;
    int changeDepth_[kChangeKinds] = {};
};
