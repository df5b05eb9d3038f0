// The Create Auction page: a pack item, its prices, a duration with its listing cost, and the create request.
#include <algorithm>
#include <cstdio>

#include "core/frame_timer.h"
#include "gui/glyph.h"
#include "gui/glyph_class.h"
#include "gui/glyph_message.h"
#include "gui/widgets/check_box.h"
#include "gui/widgets/message_box.h"
#include "gui/widgets/string.h"
#include "gui/widgets/widget_classes.h"
#include "gui/windows/confirm_dialog.h"
#include "gui/windows/control_helpers.h"
#include "ui/economy/auction_pages.h"
#include "ui/economy/auction_text.h"
#include "ui/economy/auction_windows.h"
#include "ui/items/item_slot.h"
#include "ui/items/money_display.h"
#include "ui/items/pack_wnd.h"

namespace {

AuctionMgr& Auctions() { return *AuctionMgr::Instance(); }

// Items that can never be sold: no trade, no destroy, bound (first flag word) or attuned (second).
constexpr uint32_t kUnsellableProperties = 0x100009u;
constexpr uint32_t kUnsellableState = 0x2u;

void SellMessageBox(const char* text) { ConfirmDialog(MB_OK, nullptr, "Auction House", text, nullptr, 0); }

Glyph* TextLabel(Glyph* parent, const char* text) {
    return CreateControl(parent, StringClassId, 0, 0, 0, 0, -1, text, nullptr, nullptr);
}

}  // namespace

// Link between the timer and its page: a true answer from OnTimer asks for another tick, false
// ends the timer. The page pointer is raw, so StopCostPoll sets it to null and a tick after that
// answers false without touching the page.
class AuctionSellPage::CostTimer final : public FrameTimer {
public:
    explicit CostTimer(AuctionSellPage* p) : FrameTimer(kCostPollSeconds), page(p) {}
    bool OnTimer() override { return page && page->PollCost(); }
    AuctionSellPage* page;
};

AuctionSellPage::AuctionSellPage(AuctionHouseWnd* window) : AuctionTabPage(window) {}

// The order matters: the timer and the slot's background both hold raw pointers to this page, so
// the poll is stopped and userC is cleared before the slot is deleted. With userC null,
// DropHandler falls back to the slot's own handling.
AuctionSellPage::~AuctionSellPage() {
    StopCostPoll();
    costBoxes_.clear();
    startingBid_.reset();
    buyout_.reset();
    if (itemSlot_ && itemSlot_->background)
        itemSlot_->background->userC = nullptr;
    delete itemSlot_;
    itemSlot_ = nullptr;
}

// Lays out rows 0 to 2 (item, starting bid, buyout) and leaves the rows from 3 on to
// BuildDurations. A null page leaves content_ null, which also keeps BuildDurations from doing
// anything.
void AuctionSellPage::Build(Glyph* page, int32_t width, int32_t height) {
    AuctionTabPage::Build(page, width, height);
    content_ = page;
    if (!page)
        return;
    grid_.columnSpacing = grid_.rowSpacing = 6;
    itemSlot_ = new InventorySlot(kSlotKind, 0, page, 0, 0, 1, -1);
    itemSlot_->SetDragEnabled(false);
    // The slot's drop handling would move the item between containers: drops are taken here.
    if (itemSlot_->background) {
        // userC is how the static DropHandler finds its page, so it is set before the handler is
        // installed.
        itemSlot_->background->userC = this;
        Glyph::SetHandlerOverride(itemSlot_->background, DropHandler);
    }
    grid_.SetCell(0, 0, itemSlot_->frame, 2, 1, 0);
    dropLabel_ = TextLabel(page, "Drag item here to sell");
    grid_.SetCell(0, 1, dropLabel_, 0, 1, 0);
    grid_.SetCell(1, 0, TextLabel(page, AuctionText(kStrStartingBid)), 2, 1, 0);
    startingBid_ = std::make_unique<MoneyDisplay>(false, false, page, 0, 0, -1, 0, 0, false, false);
    grid_.SetCell(1, 1, startingBid_->Container(), 0, 1, 0);
    grid_.SetCell(2, 0, TextLabel(page, AuctionText(kStrBuyoutAmount)), 2, 1, 0);
    buyout_ = std::make_unique<MoneyDisplay>(false, false, page, 0, 0, -1, 0, 0, false, false);
    grid_.SetCell(2, 1, buyout_->Container(), 0, 1, 0);
    BuildDurations();
}

// Called from Build and again on the manager's ready event, but only the first call with a page
// has an effect. The rows then stay as built, even if the manager later reports another number of
// durations.
void AuctionSellPage::BuildDurations() {
    if (durationsBuilt_ || !content_)
        return;
    durationsBuilt_ = true;
    // With three durations the heading takes row 3, the choices rows 4 to 6 and the two buttons
    // row 7.
    uint32_t row = 3;
    grid_.SetCell(row++, 0, TextLabel(content_, "Auction Duration:"), 0, 1, 1);
    const AuctionMgr& mgr = Auctions();
    const uint32_t count = mgr.GetDurationCount();
    for (uint32_t i = 0; i < count; ++i) {
        // The index i is shared: durationButtons_[i], costBoxes_[i] and the manager's duration i
        // belong together, so both vectors must grow in step. The formatted text is a temporary
        // that lives until this statement ends.
        Glyph* radio = CreateControl(content_, CheckBoxClassId, 120, 18, 0, 0, kDurationIdBase + int32_t(i),
                                     FormatDuration(mgr.GetDuration(i)).c_str(), nullptr, nullptr);
        durationButtons_.push_back(radio);
        grid_.SetCell(row, 0, radio, 0, 1, 0);
        costBoxes_.push_back(std::make_unique<MoneyDisplay>(true, false, content_, 0, 0, -1, 0, 0, false, false));
        grid_.SetCell(row++, 1, costBoxes_.back()->Container(), 0, 1, 0);
    }
    ChooseDuration(0);
    createButton_ = CreateControl(content_, ButtonClassId, 100, 20, 0, 0, kCreateId, AuctionText(kStrCreateAuction),
                                  nullptr, nullptr);
    cancelButton_ = CreateControl(content_, ButtonClassId, 100, 20, 0, 0, kCancelId, "Cancel", nullptr, nullptr);
    grid_.SetCell(row, 0, createButton_, 0, 1, 0);
    grid_.SetCell(row, 1, cancelButton_, 0, 1, 0);
    // Create stays disabled until a cost reply for the chosen item arrives in OnAuctionEvent.
    if (createButton_)
        Glyph::Enable(createButton_, 0);
    if (cancelButton_)
        Glyph::Show(cancelButton_, HasItem() ? 1 : 0);
    Arrange();
}

void AuctionSellPage::Arrange() {
    int32_t w = 0, h = 0;
    grid_.Arrange(10, 10, &w, &h);
}

// Makes the separate check boxes act as one group by setting the state of each of them again. An
// index outside the list leaves the earlier choice standing.
void AuctionSellPage::ChooseDuration(int32_t index) {
    if (index < 0 || size_t(index) >= durationButtons_.size())
        return;
    chosenDuration_ = index;
    for (size_t i = 0; i < durationButtons_.size(); ++i) {
        // A control that could not be made stays in the list as null, so that the indices still
        // match the cost boxes.
        if (durationButtons_[i])
            CheckBox::SetChecked(durationButtons_[i], int32_t(i) == index ? 1 : 0);
    }
}

// Answers a drop with 1 whether or not the item was accepted, so the slot's own handler never sees
// it. Other messages still go to that handler.
int32_t AuctionSellPage::DropHandler(Glyph* g, GlyphMessage* m) {
    auto* self = static_cast<AuctionSellPage*>(g->userC);
    if (self && m->code == GM_MAY_DROP) {
        self->DropFromPack(InventorySlot::FromControl(ArgGlyph(m->args[1])));
        return 1;
    }
    return InventorySlot::DragDropHandler(g, m);
}

// A source that is no usable pack item leaves the current choice alone, while an unsellable item
// clears it and shows the reason in the status line.
bool AuctionSellPage::DropFromPack(InventorySlot* source) {
    // Only a pack item that is not busy.
    if (!source || source->slot.kind != 0 || !source->useEnabled || source->slot.record.baseId == 0)
        return false;
    // The pack slot shows its item again: dropping here only names it.
    source->slot.ShowIcon(true);
    const ItemRecord& r = source->slot.record;
    if ((r.properties & kUnsellableProperties) || (r.stateFlags & kUnsellableState)) {
        SetStatusId(kStrCannotSell);
        SetItem(nullptr, -1);
        return false;
    }
    SetItem(&r, int16_t(source->slot.index));
    return true;
}

// Both choosing and clearing an item go through here, so that label, slot, prices, costs and poll
// change together. The record is copied into item_, and ItemStillInPack later compares that copy
// with the pack.
void AuctionSellPage::SetItem(const ItemRecord* item, int16_t packSlot) {
    if (item) {
        item_ = *item;
        packSlot_ = packSlot;
        // The prices have to be put back because a successful create cleared the fields through
        // SetItem(nullptr). A lastItemId_ of 0 means that nothing has been auctioned yet.
        if (lastItemId_ != 0 && uint32_t(item_.itemId) == lastItemId_) {
            // Another part of the stack just auctioned: the same prices.
            if (startingBid_)
                startingBid_->SetAmount(lastStartingBid_);
            if (buyout_)
                buyout_->SetAmount(lastBuyout_);
        }
        StartCostPoll();
        if (dropLabel_)
            String::SetText(dropLabel_, item_.name);
        if (cancelButton_)
            Glyph::Show(cancelButton_, 1);
    } else {
        item_ = ItemRecord();
        packSlot_ = -1;
        if (startingBid_)
            startingBid_->SetAmount(0);
        if (buyout_)
            buyout_->SetAmount(0);
        StopCostPoll();
        for (auto& box : costBoxes_)
            box->SetAmount(0);
        if (dropLabel_)
            String::SetText(dropLabel_, "Drag item here to sell");
        if (cancelButton_)
            Glyph::Show(cancelButton_, 0);
    }
    if (itemSlot_)
        itemSlot_->SetItem(item_);
    Arrange();
}

// The costs on show belong to the previous item, so Create is locked until the new ones arrive.
// Dropping a second item while the poll is still running restarts the wait instead of adding a
// second timer.
void AuctionSellPage::StartCostPoll() {
    if (createButton_)
        Glyph::Enable(createButton_, 0);
    SetStatusId(kStrCalculatingCost);
    if (costTimer_)
        costTimer_->Restart();
    else
        costTimer_ = new CostTimer(this);
}

void AuctionSellPage::StopCostPoll() {
    if (!costTimer_)
        return;
    // The link is cut before the release, so a tick that still comes through finds no page.
    costTimer_->page = nullptr;
    costTimer_->Release();
    costTimer_ = nullptr;
}

// Guards against the pack changing after the drop: the slot must still hold the same item with at
// least the copied count. For an item taken at count 5, a slot now holding 7 passes and one
// holding 4 fails.
bool AuctionSellPage::ItemStillInPack() const {
    if (packSlot_ < 0)
        return false;
    const AuctionWindowLinkTable& l = AuctionWindowLinks();
    PackWnd* pack = l.packSlotItem ? nullptr : ThePackWnd();
    const ItemRecord* r = l.packSlotItem ? l.packSlotItem(packSlot_) : pack ? pack->GetSlotRecord(packSlot_) : nullptr;
    return r && r->baseId != 0 && r->itemId == item_.itemId && r->count >= item_.count;
}

// Reads the typed prices at the moment of the call, so each caller gets the current input. The
// result points at item_ and does not own a copy, so it must be used before SetItem changes the
// item.
AuctionSaleSpec AuctionSellPage::Sale() const {
    AuctionSaleSpec sale;
    sale.item = &item_;
    if (startingBid_) {
        startingBid_->ReadInput();
        sale.startingBid = startingBid_->GetAmount();
    }
    if (buyout_) {
        buyout_->ReadInput();
        sale.buyout = buyout_->GetAmount();
    }
    return sale;
}

// One tick of the poll. It ends when the item is gone or the request was sent, and goes on while
// the manager is busy.
bool AuctionSellPage::PollCost() {
    if (!HasItem() || !ItemStillInPack()) {
        // The timer ends with this answer; the tab forgets it first.
        costTimer_ = nullptr;
        // SetItem(nullptr) calls StopCostPoll, which would release the timer in the middle of its
        // own tick if costTimer_ were still set.
        SetItem(nullptr, -1);
        return false;
    }
    uint32_t sequence = 0;
    const int result = Auctions().RequestCost(Sale(), &sequence);
    if (result == kAuctionSent) {
        // Only the reply with this number is accepted. When another item is dropped and its
        // request sent, the late reply for the first one no longer matches and is ignored.
        costSequence_ = sequence;
        // Forgotten before false ends the timer, so that the next StartCostPoll makes a new one
        // instead of restarting an ended one.
        costTimer_ = nullptr;
        return false;
    }
    // Busy: asked again at the next tick.
    return result == kAuctionBusy;
}

// Asks first when a price lies below the listing cost; a buyout of 0 counts as none. At a cost of
// 100, a start of 80 asks, a start of 150 with buyout 90 asks, and a start of 150 with buyout 0
// goes straight to CreateNow.
void AuctionSellPage::OnCreateClicked() {
    const AuctionSaleSpec sale = Sale();
    uint32_t cost = 0;
    if (chosenDuration_ >= 0 && size_t(chosenDuration_) < costBoxes_.size())
        cost = costBoxes_[size_t(chosenDuration_)]->GetAmount();
    if (sale.startingBid < cost || (sale.buyout != 0 && sale.buyout < cost)) {
        ConfirmBinding binding;
        binding.object = this;
        // The function captures nothing, so the page travels as the object pointer. CreateNow
        // reads item, prices and cost afresh instead of using the values compared here.
        binding.call = [](void* object, Glyph*, uint32_t result, intptr_t) {
            if (result == MB_YES)
                static_cast<AuctionSellPage*>(object)->CreateNow();
        };
        ConfirmDialog(MB_YES | MB_NO, nullptr, "Auction House",
                      "The price is set below the list cost.\nPost this auction anyway?", &binding, 0);
        return;
    }
    CreateNow();
}

// Reached from the click, from the confirmation and from the ready event. The item may have left
// the pack in between, so it is checked again here, and a vanished one clears the page.
void AuctionSellPage::CreateNow() {
    if (HasItem() && !ItemStillInPack()) {
        SetItem(nullptr, -1);
        return;
    }
    if (!HasItem())
        return;
    uint32_t cost = 0;
    if (chosenDuration_ >= 0 && size_t(chosenDuration_) < costBoxes_.size())
        cost = costBoxes_[size_t(chosenDuration_)]->GetAmount();
    Glyph* option = content_ ? Glyph::FindChildById(content_, kOptionId) : nullptr;
    // A control that is absent or of another class gives 0; the class is tested before IsChecked
    // is asked.
    const uint8_t flag = option && Glyph::IsOfClass(CheckBoxClassId, option) && CheckBox::IsChecked(option) ? 1 : 0;
    const int result = Auctions().CreateAuction(Sale(), uint32_t(chosenDuration_), cost, flag);
    // Cleared first, so that only a busy answer below leaves a retry pending. The ready event
    // relies on this to tell whether its retry was refused as busy again.
    createWaiting_ = false;
    switch (result) {
        case kAuctionSent:
            SetStatusId(kStrCreating);
            break;
        // Shows the same status as a sent request, since the ready event will call CreateNow again
        // without another click.
        case kAuctionBusy:
            SetStatusId(kStrCreating);
            createWaiting_ = true;
            break;
        case kAuctionCostAboveChips:
            SellMessageBox(AuctionText(kStrCreateNoChips));
            break;
        case kAuctionNoStartingBid:
            SellMessageBox(AuctionText(kStrNoStartingBid));
            break;
        case kAuctionBuyoutBelowStart:
            SellMessageBox(AuctionText(kStrBuyoutBelowStart));
            break;
        default:
            SellMessageBox(AuctionText(kStrCreateError));
            break;
    }
}

// Returns true when the button belongs to this page. Null is turned away first because it would
// otherwise equal a control that was not created.
bool AuctionSellPage::OnButton(Glyph* button) {
    if (!button)
        return false;
    if (button == createButton_) {
        OnCreateClicked();
        return true;
    }
    if (button == cancelButton_) {
        Clear();
        return true;
    }
    for (size_t i = 0; i < durationButtons_.size(); ++i) {
        if (button == durationButtons_[i]) {
            ChooseDuration(int32_t(i));
            return true;
        }
    }
    return false;
}

bool AuctionSellPage::OnAuctionEvent(const AuctionEvent& event) {
    switch (event.code) {
        case kAuctionEventReady:
            BuildDurations();
            // A create refused as busy goes out once the manager is idle (as a deferred bid does).
            if (createWaiting_) {
                createWaiting_ = false;
                CreateNow();
                // If the retry left the manager working, the event ends here without reaching the
                // base class. If it failed at once and the manager is still idle, the base class
                // handles the ready event as usual.
                if (!createWaiting_ && Auctions().IsIdle() == false)
                    return true;
            }
            break;
        case kAuctionEventCost:
            // The first value is the request number, the second a pointer to one cost per
            // duration.
            if (uint32_t(event.values[0]) == costSequence_ && event.values[1]) {
                const auto* costs = reinterpret_cast<const uint32_t*>(event.values[1]);
                // Only the boxes built: a later house information with more durations cannot index past them.
                const size_t n = std::min<size_t>(costBoxes_.size(), Auctions().GetDurationCount());
                for (size_t i = 0; i < n; ++i)
                    costBoxes_[i]->SetAmount(costs[i]);
                if (createButton_)
                    Glyph::Enable(createButton_, 1);
                SetStatus("");
            }
            break;
        case kAuctionEventCreated:
            switch (int32_t(event.values[0])) {
                case kAuctionOutcomeSuccess:
                    // Item and prices are remembered before SetItem(nullptr) wipes them. The
                    // failure outcomes below keep the item and prices on the page for another try.
                    lastItemId_ = uint32_t(item_.itemId);
                    if (startingBid_)
                        lastStartingBid_ = startingBid_->GetAmount();
                    if (buyout_)
                        lastBuyout_ = buyout_->GetAmount();
                    SetItem(nullptr, -1);
                    SetStatusId(kStrAuctionCreated);
                    break;
                case kAuctionOutcomeUnsellable:
                    SetStatusId(kStrCannotSell);
                    break;
                case kAuctionOutcomeOutbid:
                    SetStatusId(kStrCreateNoChips);
                    break;
                case kAuctionOutcomeTooFar:
                    SetStatusId(kStrTooFar);
                    break;
                default:
                    SetStatusId(kStrCreateError);
                    break;
            }
            break;
        default:
            break;
    }
    return AuctionTabPage::OnAuctionEvent(event);
}
