// The auction records: listing rules (minimum next bid, state, bid and buyout tests), the listing lists, the search
// criteria and their wire block, and the process-wide set of auction event listeners.
#include <algorithm>
#include <cstring>
#include <set>

#include "net/packet_buffer.h"
#include "ui/economy/auction_mgr.h"

#include "gui/widgets/manager_events.h"

// ---- Item and listing ----------------------------------------------------------------------------------------------

bool AuctionItemInfo::IsValid() const {
    // The received attribute pairs must equal the announced number exactly. A listing that came
    // with too few fails here, and GetState then calls it invalid, so it can be neither bid on nor
    // bought out. Zero announced and zero received passes.
    return itemId != 0 && templateId != 0 && name[0] != '\0' && attributes.size() == attributeCapacity;
}

void AuctionItemInfo::SetName(const char* text) {
    BoundedStrCopy(name, text, sizeof name);
}

// Call this again whenever a bid or the increment rules change, since minNextBid is stored and not
// computed on reading. At 5 percent with a minimum increment of 10, a bid of 250 gives 250 * 5 /
// 100 = 12 and a next bid of 262; a bid of 100 gives 5, raised to 10, so 110.
void UpdateMinNextBid(AuctionListing& l, int32_t bidIncrementPercent, int32_t minBidIncrement) {
    if (l.currentBid == 0) {
        // The first bid may equal the starting bid, so no increment is added. The fallback of 1
        // keeps a bid of zero below the minimum.
        l.minNextBid = l.startingBid != 0 ? l.startingBid : 1;
        return;
    }
    // Unsigned 32-bit throughout, as the house computes it: the product wraps, the division truncates.
    uint32_t increment = static_cast<uint32_t>(bidIncrementPercent) * l.currentBid / 100u;
    if (increment < static_cast<uint32_t>(minBidIncrement))
        increment = static_cast<uint32_t>(minBidIncrement);
    l.minNextBid = l.currentBid + increment;
}

void SetCurrentBid(AuctionListing& l, uint32_t bid, int32_t percent, int32_t minIncrement) {
    l.currentBid = bid;
    UpdateMinNextBid(l, percent, minIncrement);
}

void SetStartingBid(AuctionListing& l, uint32_t bid, int32_t percent, int32_t minIncrement) {
    l.startingBid = bid;
    UpdateMinNextBid(l, percent, minIncrement);
}

// The first matching test wins: an invalid listing is reported as such even when its time is over,
// and an expired one even when its bid has reached the buyout.
int GetState(const AuctionListing& l, double now) {
    if (l.endTime == 0 || (l.currentBid == 0 && l.startingBid == 0) || !l.item.IsValid())
        return kListingInvalid;
    // Strictly greater, so a listing is still live at exactly endTime.
    if (now > l.endTime)
        return kListingExpired;
    if (l.buyout != 0) {
        if (l.currentBid >= l.buyout)
            return kListingBoughtOut;
        // No bid can fit below the buyout any more. With a buyout of 100 and a current bid of 95,
        // a minimum next bid of 105 leaves only the buyout, as PlaceBid refuses amounts at or
        // above it.
        if (l.startingBid >= l.buyout || l.minNextBid >= l.buyout)
            return kListingBuyoutOnly;
    }
    return l.currentBid != 0 ? kListingHasBids : kListingOpen;
}

bool CanBid(const AuctionListing& l, uint32_t houseFlags, double now) {
    if (l.own && !(houseFlags & kHouseBidOwn))
        return false;
    const int state = GetState(l, now);
    return state == kListingOpen || state == kListingHasBids;
}

bool CanBuyout(const AuctionListing& l, uint32_t houseFlags, double now) {
    if (l.buyout == 0)
        return false;
    if (l.own && !(houseFlags & kHouseBuyoutOwn))
        return false;
    const int state = GetState(l, now);
    // Unlike CanBid, this accepts the buyout-only state.
    return state == kListingOpen || state == kListingHasBids || state == kListingBuyoutOnly;
}

// ---- Lists -----------------------------------------------------------------------------------------------------------

void AuctionListingList::Clear() {
    // The index and the page starts hold positions in listings_, so all three must be emptied
    // together.
    listings_.clear();
    index_.clear();
    pageStarts_.clear();
}

void AuctionListingList::Append(const AuctionListing& listing) {
    listings_.push_back(listing);
    index_[listing.id] = static_cast<uint32_t>(listings_.size() - 1);
}

int AuctionListingList::Find(const UID& id) const {
    const auto it = index_.find(id);
    return it == index_.end() ? -1 : static_cast<int>(it->second);
}

AuctionListing* AuctionListingList::Get(int position) {
    // The pointer goes into the vector's storage: a later Append or Clear may invalidate it, so
    // don't keep it across either.
    return position >= 0 && static_cast<size_t>(position) < listings_.size() ? &listings_[position] : nullptr;
}

const AuctionListing* AuctionListingList::Get(int position) const {
    return position >= 0 && static_cast<size_t>(position) < listings_.size() ? &listings_[position] : nullptr;
}

void AuctionListingList::SetId(int position, const UID& id) {
    AuctionListing* l = Get(position);
    if (!l)
        return;
    const auto it = index_.find(l->id);
    // The old entry is removed only if it points here. If one UID sits at positions 2 and 7, the
    // index holds 7, and renaming position 2 must leave that entry in place.
    if (it != index_.end() && it->second == static_cast<uint32_t>(position))
        index_.erase(it);
    l->id = id;
    index_[id] = static_cast<uint32_t>(position);
}

uint32_t AuctionListingList::PageResultCount(uint32_t page) const {
    if (page >= pageStarts_.size())
        return 0;
    // A page ends where the next begins, and the last one at the end of the list. With starts 0
    // and 20 and 35 listings, page 0 has 20 results and page 1 has 15. Both ends are capped at the
    // count, so a start beyond the list gives an empty page.
    const uint32_t start = std::min<uint32_t>(pageStarts_[page], Count());
    const uint32_t end = page + 1 < pageStarts_.size() ? std::min<uint32_t>(pageStarts_[page + 1], Count()) : Count();
    return end > start ? end - start : 0;
}

const AuctionListing* AuctionListingList::PageListing(uint32_t page, uint32_t i) const {
    // This also guards the pageStarts_ access below: an unknown page has 0 results, so every i is
    // refused.
    if (i >= PageResultCount(page))
        return nullptr;
    return Get(static_cast<int>(pageStarts_[page] + i));
}

// ---- Criteria ----------------------------------------------------------------------------------------------------

void AuctionSearchCriteria::ReserveTerms(int32_t maxTerms, int32_t maxLength) {
    // The wire count of each list is one byte.
    maxTerms_ = std::clamp(maxTerms, 0, 255);
    // The limits act only on words added later; those already in the lists are neither cut nor
    // dropped.
    maxTermLength_ = std::max(maxLength, 0);
}

void AuctionSearchCriteria::AddTerm(std::vector<std::string>& list, const char* word) {
    // Without room for one character and its terminator no word is taken.
    if (!word || !*word || maxTermLength_ < 2 || list.size() >= static_cast<size_t>(maxTerms_))
        return;
    // One byte of the limit is kept for the terminator, so a limit of 16 takes at most 15
    // characters of the word.
    list.emplace_back(word, strnlen(word, static_cast<size_t>(maxTermLength_ - 1)));
}

void AuctionSearchCriteria::AddNameTerm(const char* word) {
    AddTerm(nameTerms_, word);
}

void AuctionSearchCriteria::AddListB(const char* word) {
    AddTerm(listB_, word);
}

const char* AuctionSearchCriteria::GetNameTerm(uint32_t i) const {
    return i < nameTerms_.size() ? nameTerms_[i].c_str() : nullptr;
}

const char* AuctionSearchCriteria::GetListB(uint32_t i) const {
    return i < listB_.size() ? listB_[i].c_str() : nullptr;
}

uint16_t AuctionSearchCriteria::FieldWord() const {
    uint16_t word = static_cast<uint16_t>(mask_ & 0x3F);  // min/max price, category, template, min/max level
    if (!nameTerms_.empty())
        word |= 0x40;
    if (!listB_.empty())
        word |= 0x80;
    // Mask bits 6 to 8 move up to word bits 8 to 10, because 0x40 and 0x80 of the word mark the
    // string lists. The minimum attribute, 0x80 in the mask, thus becomes 0x200 in the word.
    word |= static_cast<uint16_t>(((mask_ >> 6) & 0x7) << 8);  // attribute, its minimum and maximum
    if (slotMask_ != 0)
        word |= 0x800;
    return word;
}

namespace {

bool WriteTerms(PacketBuffer& out, const std::vector<std::string>& terms) {
    bool ok = out.WriteUInt8(static_cast<uint8_t>(terms.size())) > 0;
    // The write stands before "&& ok", so the remaining terms are still written after one has
    // failed, and the failure is kept.
    for (const std::string& t : terms)
        ok = out.WriteString(t.c_str()) > 0 && ok;
    return ok;
}

}  // namespace

bool AuctionSearchCriteria::Write(PacketBuffer& out) const {
    const uint16_t word = FieldWord();
    bool ok = out.WriteUInt16(word) > 0;
    auto w = [&ok](int written) { ok = written > 0 && ok; };
    if (word & 0x1)
        w(out.WriteUInt32(minPrice_));
    if (word & 0x2)
        w(out.WriteUInt32(maxPrice_));
    if (word & 0x4)
        w(out.WriteUInt8(category_));
    if (word & 0x8)
        w(out.WriteUInt32(templateId_));
    if (word & 0x10)
        w(out.WriteUInt16(minLevel_));
    if (word & 0x20)
        w(out.WriteUInt16(maxLevel_));
    // The wire order is not the bit order: the slot mask, with the highest bit, goes before the
    // attribute fields, and the string lists come last.
    if (word & 0x800)
        w(out.WriteUInt32(slotMask_));
    if (word & 0x100)
        w(out.WriteUInt16(attribute_));
    if (word & 0x200)
        w(out.WriteUInt16(minAttribute_));
    if (word & 0x400)
        w(out.WriteUInt16(maxAttribute_));
    if (word & 0x40)
        ok = WriteTerms(out, nameTerms_) && ok;
    if (word & 0x80)
        ok = WriteTerms(out, listB_) && ok;
    return ok;
}

// Must be kept in step with FieldWord and Write, as SendSearch relies on it to refuse a search
// that is too long before opening a message. A minimum price and the name term "ring" give 2 + 4 +
// 1 + 5 = 12.
size_t AuctionSearchCriteria::WireSize() const {
    size_t size = 2;
    const uint16_t word = FieldWord();
    static constexpr struct {
        uint16_t bit;
        uint8_t bytes;
    } kFieldBytes[] = {{0x1, 4}, {0x2, 4}, {0x4, 1}, {0x8, 4}, {0x10, 2}, {0x20, 2},
                       {0x800, 4}, {0x100, 2}, {0x200, 2}, {0x400, 2}};
    for (const auto& f : kFieldBytes)
        if (word & f.bit)
            size += f.bytes;
    for (const auto* list : {&nameTerms_, &listB_}) {
        // An empty list has no bit in the field word, so not even its count byte is sent.
        if (list->empty())
            continue;
        size += 1;
        for (const std::string& t : *list)
            size += t.size() + 1;
    }
    return size;
}

// ---- Listeners -------------------------------------------------------------------------------------------------------

namespace auction_detail {

ListenerSet<AuctionEventListener>& Listeners() {
    // Built on first use, so a listener constructed during static initialisation already finds the
    // set. It is then also destroyed after that listener, whose destructor still needs it.
    static ListenerSet<AuctionEventListener> listeners;
    return listeners;
}

}  // namespace auction_detail

AuctionEventListener::AuctionEventListener() {
    auction_detail::Listeners().Insert(this);
}

AuctionEventListener::~AuctionEventListener() {
    auction_detail::Listeners().Erase(this);
}
