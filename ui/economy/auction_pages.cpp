// The Auction House window's list pages and their rows: the page base, Auctions, My Bids and My Auctions.
#include "ui/economy/auction_pages.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <strings.h>

#include "gui/glyph.h"
#include "gui/glyph_class.h"
#include "gui/glyph_message.h"
#include "gui/widgets/edit.h"
#include "gui/widgets/gui_font.h"
#include "gui/widgets/message_box.h"
#include "gui/widgets/picture.h"
#include "gui/widgets/string.h"
#include "gui/widgets/view_ctrl.h"
#include "gui/widgets/widget_classes.h"
#include "gui/windows/confirm_dialog.h"
#include "gui/windows/control_helpers.h"
#include "ui/economy/auction_text.h"
#include "ui/economy/auction_windows.h"
#include "ui/items/item_slot.h"
#include "ui/items/money_display.h"
#include "ui/request_senders.h"
#include "ui/ui_shell.h"

namespace {

// The rows' small font: the application's smallest GUI font. Where it cannot be opened the rows keep the toolkit's
// font and a 14-pixel line.
constexpr const char* kSmallFace = "Arial";
constexpr int32_t kSmallSize = 8, kFallbackLineHeight = 14;
constexpr int32_t kRowIconKind = 14;  // the row icons' container kind (no drag, no drop)
constexpr const char* kTitle = "Auction House";

AuctionMgr& Mgr() { return *AuctionMgr::Instance(); }

// The game server's data version, from the same source the manager reads replies by (the rows' seller line and
// layout follow the records it read).
int DataVersion() {
    // A callback installed in the services takes precedence, and ServerDataVersion() is asked only
    // when none is set.
    const AuctionMgrServices& s = GetAuctionMgrServices();
    return s.serverDataVersion ? s.serverDataVersion() : ServerDataVersion();
}

std::string Num(uint64_t n) { return std::to_string(n); }

// The control is created with zero width and height, so callers that right-align it read its width
// back with Glyph::GetWidth. Null text becomes an empty string.
Glyph* Text(Glyph* parent, const char* text, int32_t x, int32_t y) {
    Glyph* s = CreateControl(parent, StringClassId, 0, 0, x, y, -1, text ? text : "", nullptr, nullptr);
    return s;
}


// One OK button and no binding, so nothing hears when the player closes the box.
void MessageBoxText(const char* text) {
    ConfirmDialog(MB_OK, nullptr, kTitle, text, nullptr, 0);
}

// The item record an icon shows for what a listing sells.
ItemRecord IconRecord(const AuctionItemInfo& info) {
    // The listing's own values are written after SetProperties, so they stand whatever it sets. In
    // the dye step, a template word of 0x05112233 and a listing colour of 0x00AABBCC give
    // 0x05AABBCC. An item whose template dye word is 0 stays undyed.
    ItemRecord r(int32_t(info.itemId), int32_t(info.templateId));
    r.SetProperties(int32_t(info.templateId), info.propertyValue, info.name, 0, 0, 0, 0, 0);
    r.count = info.stackCount;
    r.condition = info.flagsA;
    r.minCondition = info.flagsB;
    r.extraValue = info.extra;
    // A dyeable item takes the listing's colours, keeping the template's top byte.
    if (!(r.properties & 0x280u) && r.dyeWord != 0)
        r.dyeWord = info.dyeWord | (r.dyeWord & 0xFF000000u);
    return r;
}

}  // namespace

// A missing string comes back as "" and not null, because callers build std::string objects from
// the result and a null pointer is not allowed there.
const char* AuctionText(int32_t id) {
    const char* s = UiShellCall::StringResource(id);
    return s ? s : "";
}

// ---- Rows -----------------------------------------------------------------------------------------------------

AuctionRow::AuctionRow(AuctionTabPage* page, int32_t index, const AuctionListing& listing, bool alwaysShowPlayerBid)
    : page_(page), index_(index), listing_(listing), alwaysShowPlayerBid_(alwaysShowPlayerBid) {}

AuctionRow::~AuctionRow() {
    // An open confirmation would answer for a row that is gone.
    if (confirm_) {
        Glyph::Free(confirm_);
        confirm_ = nullptr;
    }
    // The money boxes and the icon were created with row_ as their parent, so they are destroyed
    // while it still exists. The row glyph goes last.
    bidBox_.reset();
    priceBox_.reset();
    buyoutBox_.reset();
    playerBidBox_.reset();
    delete icon_;
    icon_ = nullptr;
    if (row_) {
        // Clearing userC first means that a message sent during Detach or Free finds no
        // AuctionRow, and RowHandler passes it to the class handler.
        row_->userC = nullptr;
        Glyph::Detach(row_);
        Glyph::Free(row_);
        row_ = nullptr;
    }
}

// Creates the row's glyph and fills it from the listing, and fails only when that glyph cannot be
// made. The row is left at 0, 0; the page's LayoutRows places it. What appears on the right
// depends on what the manager allows at this moment, so a changed listing needs a new row.
bool AuctionRow::Build(Glyph* parent) {
    row_ = CreateChildGlyph(GlyphClassId, parent, kWidth, kHeight, 0, 0, -1);
    if (!row_)
        return false;
    // RowHandler gets back to this object through userC, so the row must outlive the glyph or
    // clear the field, as the destructor does.
    row_->userC = this;
    Glyph::SetHandlerOverride(row_, RowHandler);
    const AuctionMgr& mgr = Mgr();
    const uint32_t flags = mgr.GetHouseFlags();
    const int32_t smallFont = Font::Register(kSmallFace, kSmallSize, 0);
    const int32_t smallHeight = smallFont > 0 ? Font::GetHeight(smallFont) : 0;
    // h sets the whole vertical layout. With h = 14 the buttons are 18 high, the upper one spans y
    // 8 to 26 and the lower one 28 to 46, and the time label starts at y 34.
    const int32_t h = smallHeight > 0 ? smallHeight : kFallbackLineHeight;
    // An own listing takes its tint before the leading-bid test. The nonzero check matters because
    // a listing nobody has bid on has 0 for both bids and would otherwise count as led by the
    // player.
    if (listing_.own)
        tint_ = 0x20C86440u;  // red 64, green 100, blue 200, alpha 32 (as A, B, G, R bytes)
    else if (listing_.currentBid != 0 && listing_.currentBid == listing_.playerBid)
        tint_ = 0x1864F020u;  // red 32, green 240, blue 100, alpha 24

    if (tint_) {
        // A full-row wash under the row's controls: the picture's highlight fill, never taking the pointer.
        if (Glyph* wash = CreateChildGlyph(PictureClassId, row_, kWidth, kHeight, 0, 0, -1)) {
            Picture::SetHighlightColor(wash, int32_t(tint_ & 0xFF), int32_t((tint_ >> 8) & 0xFF),
                                       int32_t((tint_ >> 16) & 0xFF), int32_t(tint_ >> 24));
            wash->flags |= GF_SELECTED | GF_NO_HIT;
        }
    }
    icon_ = new InventorySlot(kRowIconKind, index_, row_, 8, 8, 1, -1);
    icon_->SetDragEnabled(false);
    icon_->SetDropEnabled(false);
    icon_->SetItem(IconRecord(listing_.item));

    nameLabel_ = Text(row_, listing_.item.name, 56, 6);
    timeLabel_ = Text(row_, FormatTimeLeft(listing_, mgr.Now()).c_str(), 56, 48 - h);
    if (timeLabel_) {
        if (smallHeight > 0)
            String::SetFont(timeLabel_, smallFont);
        String::SetColor(timeLabel_, 255, 255, 255, 255);
    }
    // Below version 31 there is no seller line. The name and time labels each move 5 pixels
    // towards the middle to close the gap, and sellerLabel_ stays null, which turns ShowSeller
    // into a no-op.
    if (DataVersion() < 31) {
        Glyph::Move(nameLabel_, 56, 11);
        Glyph::Move(timeLabel_, 56, 43 - h);
    } else {
        sellerLabel_ = Text(row_, "", 56, h + 5);
        ShowSeller();
    }

    // Without the trading flag the buttons are still shown, but disabled. The click handlers test
    // the flag again, since it can change after the row is built.
    const bool trading = (flags & kHouseTrading) != 0;
    // The upper line is either a bid button with an amount to enter, or the current price with a
    // label when the player cannot bid.
    if (mgr.CanBid(listing_)) {
        bidButton_ = CreateControl(row_, ButtonClassId, 60, h + 4, 462, 8, kBidButtonId, "Bid", nullptr, nullptr);
        if (bidButton_ && !trading)
            Glyph::Enable(bidButton_, 0);
        bidBox_ = std::make_unique<MoneyDisplay>(false, true, row_, 0, 8, -1, 0, listing_.minNextBid, false, false);
        // A bid has to stay below the buyout price: with minNextBid 120 and buyout 500 the box
        // takes 120 to 499. A buyout of 0 means none is offered, and subtracting 1 from it would
        // wrap around, so no maximum is set then.
        if (listing_.buyout != 0)
            bidBox_->SetMaximum(listing_.buyout - 1);
        bidBox_->SetMinimum(listing_.minNextBid);
        bidBox_->SetAmount(listing_.minNextBid);
        // The width is measured once the amount is in place. The box ends at x 458, 4 pixels left
        // of the button.
        bidBox_->Move(458 - Glyph::GetWidth(bidBox_->Container()), 8);
    } else {
        // A currentBid of 0 means nobody has bid yet, so the starting bid and its label are shown
        // instead.
        const bool bids = listing_.currentBid != 0;
        priceBox_ = std::make_unique<MoneyDisplay>(true, true, row_, 0, 8, -1, 0,
                                                   bids ? listing_.currentBid : listing_.startingBid, false, false);
        // 522 is the right edge of the button column (462 + 60), so prices line up with the
        // buttons of other rows. The label then goes 4 pixels to the left of the price.
        const int32_t x = 522 - Glyph::GetWidth(priceBox_->Container());
        priceBox_->Move(x, 8);
        priceLabel_ = Text(row_, AuctionText(bids ? kStrCurrentBid : kStrStartingBid), 0, 8);
        Glyph::Move(priceLabel_, x - Glyph::GetWidth(priceLabel_) - 4, 8);
    }
    // The lower line shows the first case that applies: a buyout button with its price, the
    // purchased text, or the player's standing as a bidder.
    if (mgr.CanBuyout(listing_)) {
        buyoutButton_ = CreateControl(row_, ButtonClassId, 60, h + 4, 462, 42 - h, kBuyoutButtonId,
                                      AuctionText(kStrBuyout), nullptr, nullptr);
        if (buyoutButton_ && !trading)
            Glyph::Enable(buyoutButton_, 0);
        buyoutBox_ = std::make_unique<MoneyDisplay>(true, true, row_, 0, 42 - h, -1, 0, listing_.buyout, false, false);
        buyoutBox_->Move(458 - Glyph::GetWidth(buyoutBox_->Container()), 42 - h);
    } else if (listing_.buyout != 0 && listing_.currentBid == listing_.buyout) {
        // A current bid equal to a nonzero buyout price is what marks the listing as bought out.
        statusLabel_ = Text(row_, AuctionText(kStrPurchased), 0, 42 - h);
        Glyph::Move(statusLabel_, 522 - Glyph::GetWidth(statusLabel_), 42 - h);
    } else if (listing_.playerBid != 0) {
        // Reached only when the manager offers no buyout and the listing was not bought out.
        if (listing_.currentBid == listing_.playerBid) {
            statusLabel_ = Text(row_, AuctionText(kStrHighBidder), 0, 42 - h);
            Glyph::Move(statusLabel_, 522 - Glyph::GetWidth(statusLabel_), 42 - h);
        }
        // The player's own bid goes right after the item name. If the player bid 100 and the
        // current bid is 150, the 100 is shown. If both are 150 the price already tells it, so it
        // is repeated only with alwaysShowPlayerBid_, which My Bids sets.
        if (alwaysShowPlayerBid_ || listing_.currentBid == 0 || listing_.currentBid != listing_.playerBid)
            playerBidBox_ = std::make_unique<MoneyDisplay>(true, true, row_, Glyph::GetWidth(nameLabel_) + 56, 10, -1,
                                                           0, listing_.playerBid, false, false);
    }
    return true;
}

// Runs once from Build and again from OnEvent when the seller's name becomes known, so it replaces
// the whole text each time.
void AuctionRow::ShowSeller() {
    if (!sellerLabel_)
        return;
    std::string text;
    if (listing_.item.seller.IsNull()) {
        text = "Posted Anonymously";
    } else {
        const AuctionWindowLinkTable& l = AuctionWindowLinks();
        // The lookup can be absent or return null. The line then reads just "Seller: " until
        // OnEvent brings the name.
        const char* name = l.playerName ? l.playerName(listing_.item.seller) : nullptr;
        text = std::string("Seller: ") + (name ? name : "");
    }
    String::SetText(sellerLabel_, text.c_str());
}

// Listens only for a name that became known and matches this row's seller. It returns false even
// on a match, as several rows can have the same seller.
bool AuctionRow::OnEvent(ListenerEvent*& event) {
    if (event && event->source == EventSource::Ui && event->kind == kListenerEventNameKnown && event->object &&
        *static_cast<const UID*>(event->object) == listing_.item.seller)
        ShowSeller();
    return false;
}

std::string AuctionRow::ItemLine() const {
    // The leading newline puts the item on its own line under the question. A stack of 3 gives the
    // name followed by " x3", while a single item shows no count.
    std::string line = "\n";
    line += listing_.item.name;
    if (listing_.item.stackCount > 1)
        line += " x" + Num(listing_.item.stackCount);
    return line;
}

// Builds the question for a bid or a buyout and opens the box, or reuses the one already open.
// Nothing is sent from here; OnConfirmed does that after a Yes.
void AuctionRow::Confirm(bool bid) {
    std::string text;
    // A player who already leads is asked whether to bid again, and this text names neither amount
    // nor item.
    if (bid && listing_.currentBid != 0 && listing_.currentBid == listing_.playerBid) {
        text = AuctionText(kStrBidAgain);
    } else {
        uint32_t amount = listing_.buyout;
        if (bid) {
            // ReadInput takes over what has been typed, so it must come before GetAmount.
            if (bidBox_)
                bidBox_->ReadInput();
            amount = bidBox_ ? bidBox_->GetAmount() : listing_.minNextBid;
        }
        text = FillFormat(AuctionText(kStrCostsConfirm),
                          {Num(amount), AuctionText(kStrChips), AuctionText(bid ? kStrBidOnIt : kStrBuyItOut)}) +
               ItemLine();
    }
    // Set before the early return below, so that a reused box also acts on the latest click.
    confirmIsBid_ = bid;
    if (confirm_) {
        // One confirmation per row: the open one now says (and does) what was clicked last.
        if (Glyph* t = MessageBox::GetTextGlyph(confirm_)) {
            // The text part of a message box can be a string or an edit control, and each needs
            // its own setter.
            if (Glyph::IsOfClass(StringClassId, t))
                String::SetText(t, text.c_str());
            else
                Edit::SetText(t, text.c_str());
        }
        return;
    }
    ConfirmBinding binding;
    // The binding holds a bare pointer to this row. That is sound because the destructor frees an
    // open box before the row goes away.
    binding.object = this;
    binding.call = [](void* object, Glyph*, uint32_t result, intptr_t) {
        static_cast<AuctionRow*>(object)->OnConfirmed(result);
    };
    confirm_ = ConfirmDialog(MB_YES | MB_NO, nullptr, kTitle, text.c_str(), &binding, 0);
}

// The flag is read at click time because the button's enabled state dates from Build.
void AuctionRow::OnBidClicked() {
    if (Mgr().GetHouseFlags() & kHouseTrading)
        Confirm(true);
}

void AuctionRow::OnBuyoutClicked() {
    if (Mgr().GetHouseFlags() & kHouseTrading)
        Confirm(false);
}

// confirm_ is cleared for every answer, No included. If it kept its value, the destructor would
// free a box that has already freed itself.
void AuctionRow::OnConfirmed(uint32_t answer) {
    // The box frees itself after this call.
    confirm_ = nullptr;
    if (answer != MB_YES || !page_)
        return;
    if (confirmIsBid_) {
        if (bidBox_)
            bidBox_->ReadInput();
        const uint32_t amount = bidBox_ ? bidBox_->GetAmount() : listing_.minNextBid;
        // The page looks the listing up by index_, so the index must match the row's place in
        // rows_. Resort renumbers the rows for this reason.
        page_->PlaceBid(index_, amount);
    } else {
        page_->PlaceBuyout(index_);
    }
}

int32_t AuctionRow::RowHandler(Glyph* g, GlyphMessage* m) {
    auto* self = static_cast<AuctionRow*>(g->userC);
    if (self && m->code == GM_CLICKED) {
        // The null tests matter: a row without a bid or buyout button has a null pointer there,
        // and a click with no button must not match it.
        Glyph* button = ArgGlyph(m->args[0]);
        if (button && button == self->bidButton_) {
            self->OnBidClicked();
            return 1;
        }
        if (button && button == self->buyoutButton_) {
            self->OnBuyoutClicked();
            return 1;
        }
    }
    return GlyphClass::CallHandler(g->classId, g, m);
}

// ---- Page base ------------------------------------------------------------------------------------------------

const AuctionTabPage::Header AuctionTabPage::kHeaders[5] = {
    {"Name", 0, 95, kSortName},          {"Time Remaining", 101, 110, kSortTimeLeft}, {"Level", 217, 95, kSortLevel},
    {"Current Bid", 318, 100, kSortCurrentBid}, {"Buyout", 424, 100, kSortBuyout},
};

AuctionTabPage::AuctionTabPage(AuctionHouseWnd* window) : window_(window) {
    flow_.Init(1);
    flow_.wrap = 0;
    flow_.alignment = 0;
}

// Rows go first, as their glyphs live inside this page's view. userC is cleared only while
// PageHandler is still installed, since under another handler the field may hold something else.
AuctionTabPage::~AuctionTabPage() {
    ClearRows();
    if (container && Glyph::GetHandlerOverride(container) == PageHandler)
        container->userC = nullptr;
}

void AuctionTabPage::Build(Glyph* page, int32_t, int32_t) {
    if (page) {
        page->userC = this;
        Glyph::SetHandlerOverride(page, PageHandler);
    }
}

// The list gets the height left under the 22-pixel header strip: 300 gives 278. Heights under 22
// are held at 0, and the width never exceeds kListWidth.
void AuctionTabPage::Resize(int32_t width, int32_t height) {
    TabGroupPage::Resize(width, height);
    if (scroller_)
        Glyph::Resize(scroller_, std::min(width, kListWidth), std::max(height - 22, 0));
    LayoutRows();
}

// Shared by the list pages: hooks up the handler, then creates the five sort headers and the
// scrolling list. If the scroller cannot be created, view_ stays null and AddRow, AddButtonRow and
// LayoutRows do nothing.
void AuctionTabPage::BuildList(Glyph* page, int32_t width, int32_t height) {
    AuctionTabPage::Build(page, width, height);
    for (int i = 0; i < 5; ++i)
        headers_[i] = CreateControl(page, ButtonClassId, kHeaders[i].width, 20, kHeaders[i].x, 0, kHeaderIdBase + i,
                                    kHeaders[i].text, nullptr, nullptr);
    scroller_ = CreateControl(page, ViewCtrlClassId, kListWidth, std::max(height - 22, 20), 0, 22, -1, nullptr,
                              nullptr, nullptr);
    if (scroller_) {
        ApplyListSkin(scroller_);
        view_ = ViewCtrl::GetView(scroller_);
    }
}

// Serves both the page glyph and the extra button row, which AddButtonRow gives the same handler
// and userC. This is how clicks on Previous, Next and More reach OnButton.
int32_t AuctionTabPage::PageHandler(Glyph* g, GlyphMessage* m) {
    auto* self = static_cast<AuctionTabPage*>(g->userC);
    if (self && m->code == GM_CLICKED) {
        Glyph* button = ArgGlyph(m->args[0]);
        for (int i = 0; i < 5 && button; ++i) {
            if (button == self->headers_[i]) {
                self->OnHeaderClicked(kHeaders[i].key);
                return 1;
            }
        }
        if (button && self->OnButton(button))
            return 1;
    }
    if (self && m->code == GM_MAY_DROP) {
        // Only a sell page deals with drops, passing on the slot found in args[1]. Other pages
        // leave the message to the class handler.
        if (auto* sell = dynamic_cast<AuctionSellPage*>(self)) {
            sell->DropFromPack(InventorySlot::FromControl(ArgGlyph(m->args[1])));
            return 0;
        }
    }
    return GlyphClass::CallHandler(g->classId, g, m);
}

// Destroying the rows also closes their open confirmations. Pages must then null their pointers to
// buttons in the button row, and call LayoutRows, because flow_ still lists the freed glyphs until
// it is refilled.
void AuctionTabPage::ClearRows() {
    rows_.clear();
    if (buttonRow_) {
        Glyph::Detach(buttonRow_);
        Glyph::Free(buttonRow_);
        buttonRow_ = nullptr;
    }
}

// The new row's index is the current row count, so a row that fails to build leaves no gap. The
// returned pointer stays owned by rows_ and is good until ClearRows, even across a sort. The row
// has no position until LayoutRows runs.
AuctionRow* AuctionTabPage::AddRow(const AuctionListing& listing, bool alwaysShowPlayerBid) {
    if (!view_)
        return nullptr;
    auto row = std::make_unique<AuctionRow>(this, int32_t(rows_.size()), listing, alwaysShowPlayerBid);
    if (!row->Build(view_))
        return nullptr;
    rows_.push_back(std::move(row));
    return rows_.back().get();
}

// There is at most one button row; a second call returns the existing one.
Glyph* AuctionTabPage::AddButtonRow() {
    if (!view_ || buttonRow_)
        return buttonRow_;
    buttonRow_ = CreateChildGlyph(GlyphClassId, view_, AuctionRow::kWidth, AuctionRow::kHeight, 0, 0, -1);
    if (buttonRow_) {
        buttonRow_->userC = this;
        Glyph::SetHandlerOverride(buttonRow_, PageHandler);
    }
    return buttonRow_;
}

void AuctionTabPage::LayoutRows() {
    if (!view_)
        return;
    // The list is refilled from scratch so that it follows the current order of rows_ and drops
    // freed glyphs. The button row is added last to keep it at the bottom.
    flow_.controls.clear();
    for (const auto& row : rows_)
        flow_.controls.push_back(row->RowGlyph());
    if (buttonRow_)
        flow_.controls.push_back(buttonRow_);
    int32_t w = AuctionRow::kWidth, h = 0;
    flow_.Arrange(0, 0, &w, &h);
    // The view takes the size Arrange reported before the scroll bar is updated, since the bar
    // depends on the content's height.
    Glyph::Resize(view_, std::max(w, AuctionRow::kWidth), h);
    if (scroller_) {
        ViewCtrl::UpdateScrollBar(scroller_, 0);
        ViewCtrl::Layout(scroller_);
    }
}

// The text is kept in status_ and the window is told of the change. Null clears it.
void AuctionTabPage::SetStatus(const char* text) {
    status_ = text ? text : "";
    if (window_)
        window_->OnPageStatus(this);
}

// A second click on the same header reverses the order, and a new header starts ascending. Resort
// is the page's own: Auctions asks the manager, the other lists sort their rows in place.
void AuctionTabPage::OnHeaderClicked(int32_t key) {
    if (key == sortColumn_) {
        sortDescending_ = !sortDescending_;
    } else {
        sortColumn_ = key;
        sortDescending_ = false;
    }
    Resort();
}

// Turns the outcome of a request that was sent into a message. Success is silent, and unlisted
// codes get the general error text. Requests the manager refuses at once go through RefusedMessage
// instead.
void AuctionTabPage::ReportResult(int32_t result) {
    switch (result) {
        case kAuctionOutcomeSuccess:
            return;
        case kAuctionOutcomeExpired:
            MessageBoxText(AuctionText(kStrExpired));
            return;
        case kAuctionOutcomeOutbid:
            MessageBoxText(AuctionText(kStrOutbid));
            return;
        case kAuctionOutcomeNoChips:
            MessageBoxText(AuctionText(kStrNotEnoughChips));
            return;
        case kAuctionOutcomeTooFar:
            MessageBoxText(AuctionText(kStrTooFar));
            return;
        default:
            MessageBoxText(AuctionText(kStrRequestError));
            return;
    }
}

namespace {

void RefusedMessage(int result) {
    MessageBoxText(AuctionText(result == kAuctionNothingMore    ? kStrExpired
                               : result == kAuctionNotEnoughChips ? kStrNotEnoughChips
                                                                  : kStrRequestError));
}

}  // namespace

// Returns true when the bid was sent or put off, and false for a bad index or a refusal. A sent
// bid sets bidInFlight_, which lets this page report the outcome later. A busy manager leaves the
// bid parked for RetryDeferred.
bool AuctionTabPage::PlaceBid(int32_t rowIndex, uint32_t amount) {
    if (rowIndex < 0 || size_t(rowIndex) >= rows_.size())
        return false;
    // The UID is kept rather than the index, because the rows can be rebuilt or sorted before a
    // parked bid is sent.
    const UID id = rows_[size_t(rowIndex)]->Listing().id;
    const int result = Mgr().PlaceBid(id, amount);
    if (result == kAuctionSent || result == kAuctionBusy) {
        SetStatusId(kStrPlacingBid);
        if (result == kAuctionSent) {
            bidInFlight_ = true;
        } else {
            // The listing is found again by its UID when the manager is idle.
            bidDeferred_ = true;
            deferredListing_ = id;
            deferredAmount_ = amount;
        }
        return true;
    }
    RefusedMessage(result);
    return false;
}

bool AuctionTabPage::PlaceBuyout(int32_t rowIndex) {
    if (rowIndex < 0 || size_t(rowIndex) >= rows_.size())
        return false;
    const UID id = rows_[size_t(rowIndex)]->Listing().id;
    const int result = Mgr().PlaceBuyout(id);
    // Works as in PlaceBid, but the manager needs only the UID, so no amount is stored for the
    // retry.
    if (result == kAuctionSent || result == kAuctionBusy) {
        SetStatusId(kStrPlacingBuyout);
        if (result == kAuctionSent) {
            buyoutInFlight_ = true;
        } else {
            buyoutDeferred_ = true;
            deferredListing_ = id;
        }
        return true;
    }
    RefusedMessage(result);
    return false;
}

// Sends what was parked while the manager was busy. True means a request went out and the manager
// is occupied again.
bool AuctionTabPage::RetryDeferred() {
    AuctionMgr& mgr = Mgr();
    auto gone = [&] {
        int list = 0, position = 0;
        // A listing that has since left the manager's lists is dropped with an error status; the
        // two output values are not used.
        if (mgr.FindListing(deferredListing_, &list, &position))
            return false;
        SetStatusId(kStrRequestError);
        return true;
    };
    if (bidDeferred_) {
        // The flag is cleared before the attempt and set again only if the manager is still busy,
        // so a refused bid is not tried forever.
        bidDeferred_ = false;
        if (!gone()) {
            const int result = mgr.PlaceBid(deferredListing_, deferredAmount_);
            if (result == kAuctionSent) {
                bidInFlight_ = true;
                // Stops after one sent request. A parked buyout keeps its flag and waits for the
                // next ready event.
                return true;
            }
            if (result == kAuctionBusy)
                bidDeferred_ = true;
            else
                RefusedMessage(result);
        }
    }
    if (buyoutDeferred_) {
        buyoutDeferred_ = false;
        if (!gone()) {
            const int result = mgr.PlaceBuyout(deferredListing_);
            if (result == kAuctionSent) {
                buyoutInFlight_ = true;
                return true;
            }
            if (result == kAuctionBusy)
                buyoutDeferred_ = true;
            else
                RefusedMessage(result);
        }
    }
    return false;
}

// Pages with their own handling call this last. For a ready event the return value tells whether a
// request was sent; the other cases return false.
bool AuctionTabPage::OnAuctionEvent(const AuctionEvent& event) {
    switch (event.code) {
        case kAuctionEventTimeout:
            SetStatusId(kStrConnectionError);
            return false;
        case kAuctionEventReady:
            return RetryDeferred();
        case kAuctionEventBid:
            // Only a page that sent a bid reports its outcome, so a result belonging to another
            // page brings up no message here.
            if (!bidInFlight_)
                return false;
            bidInFlight_ = false;
            ReportResult(int32_t(event.values[0]));
            return false;
        case kAuctionEventBuyout:
            if (!buyoutInFlight_)
                return false;
            buyoutInFlight_ = false;
            ReportResult(int32_t(event.values[0]));
            return false;
        default:
            return false;
    }
}

// ---- Auctions -------------------------------------------------------------------------------------------------

void AuctionResultsPage::Build(Glyph* page, int32_t width, int32_t height) { BuildList(page, width, height); }

// Rebuilds the list from the results the manager already holds; it sends nothing. Move and the
// results-changed event both end up here.
void AuctionResultsPage::ShowPage() {
    moreRequested_ = false;
    ClearRows();
    // ClearRows has just freed the row that held these buttons.
    previous_ = next_ = nullptr;
    const AuctionMgr& mgr = Mgr();
    const AuctionListingList& results = mgr.Results();
    const uint32_t total = mgr.ResultsTotal();
    if (total == 0 || currentPage_ >= results.PageCount()) {
        SetStatusId(kStrNoneFound);
        LayoutRows();
        return;
    }
    // Pages can differ in size, so the offset is summed page by page. With two earlier pages of
    // 20, 5 listings on this one and a total of 60, start is 40, the status gets 41, 45 and 60,
    // and both buttons appear.
    uint32_t start = 0;
    for (uint32_t p = 0; p < currentPage_; ++p)
        start += results.PageResultCount(p);
    const uint32_t count = results.PageResultCount(currentPage_);
    SetStatus(FillFormat(AuctionText(kStrShowingResults), {Num(start + 1), Num(start + count), Num(total)}).c_str());
    for (uint32_t i = 0; i < count; ++i) {
        if (const AuctionListing* l = results.PageListing(currentPage_, i))
            AddRow(*l, false);
    }
    // The button row is added only if there is somewhere to go: an earlier page, or results beyond
    // this one.
    if (currentPage_ > 0 || start + count < total) {
        if (Glyph* nav = AddButtonRow()) {
            if (currentPage_ > 0)
                previous_ = CreateControl(nav, ButtonClassId, 94, 20, 6, 17, kPreviousId, "Previous", nullptr, nullptr);
            if (start + count < total)
                next_ = CreateControl(nav, ButtonClassId, 94, 20, 426, 17, kNextId, "Next", nullptr, nullptr);
        }
    }
    LayoutRows();
}

void AuctionResultsPage::Move(int32_t delta) {
    // Page numbers are unsigned, so going back from page 0 would wrap to a huge value.
    if (delta < 0 && currentPage_ == 0)
        return;
    currentPage_ = uint32_t(int64_t(currentPage_) + delta);
    ClearRows();
    previous_ = next_ = nullptr;
    LayoutRows();
    // Pages already received are shown at once. With 2 pages held, going from page 0 to 1 needs no
    // request, while going from 1 to 2 does.
    if (currentPage_ < Mgr().Results().PageCount()) {
        ShowPage();
        return;
    }
    // After a sent request the list stays empty until the results-changed event calls ShowPage. If
    // it was not sent, the step is undone and the previous page is shown again.
    if (Mgr().RequestMoreResults() == kAuctionSent)
        moreRequested_ = true;
    else
        currentPage_ = uint32_t(int64_t(currentPage_) - delta), ShowPage();
}

bool AuctionResultsPage::OnButton(Glyph* button) {
    if (button == next_) {
        Next();
        return true;
    }
    if (button == previous_) {
        Previous();
        return true;
    }
    return false;
}

// The manager does the sorting, so the new order arrives as changed results. Returns true only
// when the request was sent; a busy manager leaves it for the next ready event.
bool AuctionResultsPage::Resort() {
    const int result = Mgr().Resort(sortColumn_, sortDescending_ ? 1 : 0);
    if (result == kAuctionSent || result == kAuctionBusy) {
        resortDeferred_ = result == kAuctionBusy;
        SetStatusId(kStrSearching);
        return result == kAuctionSent;
    }
    SetStatusId(kStrRequestError);
    return false;
}

bool AuctionResultsPage::OnAuctionEvent(const AuctionEvent& event) {
    switch (event.code) {
        case kAuctionEventReady:
            if (resortDeferred_) {
                resortDeferred_ = false;
                // A request that went out ends the handling here, because the manager is busy
                // again. Otherwise the base class may still send a parked bid or buyout.
                if (Resort())
                    return true;
            }
            break;
        case kAuctionEventResultsCleared:
            ClearRows();
            previous_ = next_ = nullptr;
            LayoutRows();
            // Cleared results normally mean a new list, so the view returns to the first page.
            // While a further page is on its way, the page number chosen by Move must be kept.
            if (!moreRequested_)
                currentPage_ = 0;
            break;
        case kAuctionEventResultsChanged:
            if (Mgr().ResultsTotal() != 0) {
                ShowPage();
                if (window_)
                    window_->SelectTab(AuctionHouseWnd::kAuctionsTab);
            }
            break;
        default:
            break;
    }
    return AuctionTabPage::OnAuctionEvent(event);
}

// ---- My Bids, My Auctions -------------------------------------------------------------------------------------

void AuctionOwnListPage::Build(Glyph* page, int32_t width, int32_t height) { BuildList(page, width, height); }

// start is the position to read from: 0 for a fresh list, or the number of listings held when More
// is clicked. True means the request was sent, not merely put off.
bool AuctionOwnListPage::Request(uint32_t start) {
    AuctionMgr& mgr = Mgr();
    const int result = bids_ ? mgr.RequestMyBids(start) : mgr.RequestMyAuctions(start);
    if (result == kAuctionSent || result == kAuctionBusy) {
        refreshDeferred_ = result == kAuctionBusy;
        SetStatusId(kStrReceiving);
        return result == kAuctionSent;
    }
    SetStatusId(kStrRequestError);
    return false;
}

// Empties the list at once; the rows come back through Rebuild when the matching changed event
// arrives.
void AuctionOwnListPage::Refresh() {
    ClearRows();
    more_ = nullptr;
    LayoutRows();
    Request(0);
}

// Gives -1, 0 or 1 for the chosen column, with the sign reversed for descending order. An unknown
// column gives 0, which leaves the order as it is.
int AuctionOwnListPage::Compare(const AuctionListing& a, const AuctionListing& b) const {
    int c = 0;
    auto order = [](auto x, auto y) { return x < y ? -1 : (y < x ? 1 : 0); };
    switch (sortColumn_) {
        case kSortCurrentBid:
            // This column is ordered by the lowest bid that would be accepted next, not by
            // currentBid.
            c = order(a.minNextBid, b.minNextBid);
            break;
        case kSortBuyout:
            c = order(a.buyout, b.buyout);
            break;
        case kSortLevel:
            c = order(a.item.level, b.item.level);
            break;
        case kSortName: {
            // strcasecmp ignores case and can return any size of number, so the result is reduced
            // to -1, 0 or 1.
            const int n = strcasecmp(a.item.name, b.item.name);
            c = n < 0 ? -1 : (n > 0 ? 1 : 0);
            break;
        }
        case kSortTimeLeft: {
            const double d = std::trunc(a.endTime - b.endTime);
            c = d < 0 ? -1 : (d > 0 ? 1 : 0);
            break;
        }
        default:
            break;
    }
    return sortDescending_ ? -c : c;
}

bool AuctionOwnListPage::Resort() {
    // Listing rows only: the More row stays last in both directions.
    std::stable_sort(rows_.begin(), rows_.end(), [this](const auto& a, const auto& b) {
        return Compare(a->Listing(), b->Listing()) < 0;
    });
    // A row hands its index to PlaceBid and PlaceBuyout, so old numbers would act on whichever
    // listing now stands in that place.
    for (size_t i = 0; i < rows_.size(); ++i)
        rows_[i]->SetIndex(int32_t(i));
    LayoutRows();
    return true;
}

void AuctionOwnListPage::Rebuild() {
    ClearRows();
    more_ = nullptr;
    const AuctionMgr& mgr = Mgr();
    const AuctionListingList& list = bids_ ? mgr.MyBids() : mgr.MyAuctions();
    for (const AuctionListing& l : list.Listings()) {
        // My Auctions leaves out entries with a null UID, so it can show fewer rows than the
        // manager's list holds.
        if (!bids_ && l.id.IsNull())
            continue;
        AddRow(l, bids_);
    }
    const size_t shown = rows_.size();
    const uint32_t total = bids_ ? mgr.MyBidsTotal() : mgr.MyAuctionsTotal();
    // None and one have their own texts. For several, My Bids gives the number held, and My
    // Auctions gives the total followed by the rows shown, such as 12 and 8.
    if (shown == 0)
        SetStatusId(bids_ ? kStrNoneBid : kStrNoneCreated);
    else if (shown == 1)
        SetStatusId(bids_ ? kStrOneBid : kStrOneCreated);
    else if (bids_)
        SetStatus(FillFormat(AuctionText(kStrSeveralBid), {Num(list.Count())}).c_str());
    else
        SetStatus(FillFormat(AuctionText(kStrSeveralCreated), {Num(total), Num(shown)}).c_str());
    // More is offered until the manager reports the list as complete.
    if (!mgr.IsComplete(bids_ ? kAuctionMyBids : kAuctionMyAuctions)) {
        if (Glyph* row = AddButtonRow())
            more_ = CreateControl(row, ButtonClassId, 100, 20, 213, 17, kMoreId, "More", nullptr, nullptr);
    }
    // Applies the chosen sort to the new rows. It also does the layout, which nothing above has
    // done.
    Resort();
}

bool AuctionOwnListPage::OnButton(Glyph* button) {
    if (button && button == more_) {
        const AuctionMgr& mgr = Mgr();
        // Continues after the listings the manager holds, not after the rows shown, since Rebuild
        // may have skipped some.
        Request((bids_ ? mgr.MyBids() : mgr.MyAuctions()).Count());
        return true;
    }
    return false;
}

bool AuctionOwnListPage::OnAuctionEvent(const AuctionEvent& event) {
    switch (event.code) {
        case kAuctionEventReady:
            if (refreshDeferred_) {
                refreshDeferred_ = false;
                // As on the Auctions page, a request that went out ends the handling, and parked
                // bids wait for the next ready event.
                if (Request(0))
                    return true;
            }
            break;
        case kAuctionEventMyBidsChanged:
            // The two lists share this class, and each reacts only to the event for its own list.
            if (bids_)
                Rebuild();
            break;
        case kAuctionEventMyAuctionsChanged:
            if (!bids_)
                Rebuild();
            break;
        case kAuctionEventCreated:
            // A newly created auction reloads My Auctions only while that page is on screen.
            if (!bids_ && event.values[0] == kAuctionOutcomeSuccess && IsShown())
                Refresh();
            break;
        default:
            break;
    }
    return AuctionTabPage::OnAuctionEvent(event);
}
