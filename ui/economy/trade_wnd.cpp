// The trade window: both sides' slots, the credit entries, the requests of the player's side and the end of a trade.
#include "ui/economy/trade_wnd.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string>

#include "core/log.h"
#include "gui/glyph.h"
#include "gui/glyph_message.h"
#include "gui/widgets/button.h"
#include "gui/widgets/view.h"
#include "gui/widgets/view_ctrl.h"
#include "gui/widgets/widget_classes.h"
#include "gui/windows/control_helpers.h"
#include "gui/windows/window_services.h"
#include "game/entities/actor.h"
#include "gui/glyph_class.h"
#include "net/connection.h"
#include "render/v3d_2d.h"
#include "render/v3d_font.h"
#include "ui/items/item_record.h"
#include "ui/items/item_slot.h"
#include "ui/items/item_slot_list.h"
#include "ui/items/money_display.h"
#include "ui/items/pack_wnd.h"
#include "ui/local_player.h"
#include "ui/request_senders.h"
#include "ui/ui_manager.h"
#include "ui/ui_shell.h"

namespace {

// The one live trade window, set by its constructor and cleared by its destructor.
// TradeSlot::OnDragEnd reaches the window through it, since a slot holds no pointer to its window.
TradeWnd* g_trade = nullptr;

constexpr int32_t kTradeFrameId = 0;
constexpr uint32_t kTradeFrameFlags = 0x80;
constexpr int32_t kChips = 17;
constexpr uint32_t kNoTrade = 0x1;         // first flag word
constexpr uint32_t kStateNoTrade = 0x6;    // second flag word: bits 1 and 2
// The slot grids start 19 pixels below the client's top, which leaves room for the names drawn at
// kNameTop.
constexpr int32_t kPanelTop = 19;

// Either flag word alone blocks the item. State flags of 0x4 give 0x4 & 0x6 = 0x4, so the item is
// blocked; state flags of 0x1 give 0 and do not block it.
bool TradeBlocked(const ItemRecord& r) {
    return (r.properties & kNoTrade) || (r.stateFlags & kStateNoTrade);
}

// The player's credit entry: each change goes to the window.
class CreditEntry final : public MoneyDisplay {
public:
    CreditEntry(TradeWnd* window, Glyph* parent)
        : MoneyDisplay(false, false, parent, 30, 230, -1, 0, 0, false, false), window_(window) {}
    // The amount is unsigned and the window takes a signed one, so it is capped before the cast.
    // Uncapped, 3000000000 would turn into a negative number and pass the upper limit test in
    // OnCreditsEntered.
    void OnChanged() override { window_->OnCreditsEntered(int32_t(std::min<uint32_t>(GetAmount(), INT32_MAX))); }

private:
    TradeWnd* window_;
};

// A slot of either side. The player's offered item dragged off the window (dropped on no slot) is withdrawn.
class TradeSlot final : public InventorySlot {
public:
    using InventorySlot::InventorySlot;
    bool OnDragEnd(GlyphMessage*, InventorySlot* target) override {
        TradeWnd* w = TheTradeWnd();
        // Only a drag that ends on no slot withdraws. The slot is not emptied here: WithdrawOffer
        // just sends the request, and the item stays visible until ClearSlot is called.
        if (!target && w && slot.kind == TradeWnd::kOwnKind)
            w->WithdrawOffer(slot.index);
        return false;
    }
};

// The first argument is the panel handed to SetSlotMaker. It goes unused, because kind and index
// are all a slot needs to tell its side and its place.
InventorySlot* MakeTradeSlot(void*, int32_t kind, int32_t index, Glyph* parent) {
    return new TradeSlot(kind, index, parent, 0, 0, 1, 0);
}

// The names over the two sides: centred over a 96-pixel column at the left and the one 107 pixels right of it.
constexpr int32_t kNameColumnX = 10, kNameColumnWidth = 96, kPartnerColumnShift = 107, kNameTop = 4;
constexpr int32_t kNameColour = 0, kAcceptedColour = 133, kFrameColour = 62;

}  // namespace

TradeWnd* TheTradeWnd() {
    return g_trade;
}

TradeSlotPanel::TradeSlotPanel(int32_t kind, Glyph* parent, int32_t x, int32_t width, int32_t height)
    : kind(kind), list(std::make_unique<ItemSlotList>(kind, true)) {
    // The maker is set before Fill, so that the slots Fill creates are TradeSlots with the
    // withdrawing drag end.
    list->SetSlotMaker(MakeTradeSlot, this);
    if (list->CreateGrid(parent, x, kPanelTop, width, height)) {
        list->Fill(kSlots);
        // FitSlots stands between the two calls because it needs existing slots to scale, and
        // Layout must then place them at their final size.
        FitSlots(width, height);
        list->Layout(width, height);
    }
    // The partner's side is greyed and takes nothing. The player's side takes the drops from the pack (a greyed slot
    // refuses every drop, and no item could be offered by dragging); it is dragged only while it holds an offer.
    for (int32_t i = 0; i < kSlots; ++i) {
        if (InventorySlot* s = Slot(i)) {
            s->SetEnabled(kind == TradeWnd::kOwnKind, nullptr);
            // SetSlot turns dragging on when an offer arrives, and ClearSlot and ClearAll turn it
            // off again.
            s->SetDragEnabled(false);
        }
    }
}

// The eight slots show whole in two columns of four, as the window is drawn: the room inside the panel's frame (its
// skin's edges and the view's border) may be narrower than two full-size slots, which would then wrap, scroll and
// cut the second column. They are made as much smaller as that room needs.
void TradeSlotPanel::FitSlots(int32_t width, int32_t height) {
    Glyph* view = list && list->scroller ? ViewCtrl::GetView(list->scroller) : nullptr;
    if (!view)
        return;
    // The scroller gets its final size first, because the view measured below takes its room from
    // it.
    Glyph::Resize(list->scroller, width, height);
    const int32_t spacing = int32_t(list->layout.horizontalSpacing);
    const float size = float(ItemSlot::kIconSize);
    // The gaps between columns are taken off before dividing by the full-size slots. If the view
    // were 90 wide, the spacing 2 and the icon 48, this would give (90 - 2) / 96, about 0.92. The
    // next line does the same for four rows and three gaps.
    const float across = float(view->width - (kColumns - 1) * spacing) / (kColumns * size);
    const float down = float(view->height - (kRows - 1) * int32_t(list->layout.verticalSpacing)) / (kRows * size);
    // The tighter direction decides for both, so slots keep their proportions and all fit. The 1.0
    // cap means slots are never enlarged.
    const float factor = std::min({1.0f, across, down});
    // A factor of 1 means the slots already fit. Zero or less means the gaps alone fill the view,
    // and no usable size exists.
    if (factor <= 0 || factor >= 1)
        return;
    for (int32_t i = 0; i < kSlots; ++i)
        if (InventorySlot* s = Slot(i))
            s->Scale(factor);
}

TradeSlotPanel::~TradeSlotPanel() {
    if (list)
        list->Clear(false);
}

InventorySlot* TradeSlotPanel::Slot(int32_t index) const {
    return list ? list->At(index) : nullptr;
}

TradeWnd::TradeWnd() {
    g_trade = this;
}

// The children are released while g_trade is still set, so slot code that runs during their
// teardown can still find the window. CreditEntry holds a plain pointer to this window and must
// not outlive it.
TradeWnd::~TradeWnd() {
    ownCredits_.reset();
    partnerCredits_.reset();
    own_.reset();
    partnerPanel_.reset();
    // If another TradeWnd was constructed in the meantime, g_trade names that one and has to stay.
    if (g_trade == this)
        g_trade = nullptr;
}

bool TradeWnd::Create(Glyph* parent) {
    if (!BuildFrameSimple(this, parent, kTradeFrameId, kTradeFrameFlags, 0, 80, kWidth, kHeight, "Trade"))
        return false;
    // The base version is called on purpose. TradeWnd::Show(false) on a visible window would send
    // a cancel for a trade that has not begun.
    GameWindow::Show(false, false);
    own_ = std::make_unique<TradeSlotPanel>(kOwnKind, client, 10, 100, 198);
    partnerPanel_ = std::make_unique<TradeSlotPanel>(kPartnerKind, client, 126, 104, 202);
    ownCredits_ = std::make_unique<CreditEntry>(this, client);
    // The partner's amount is a plain MoneyDisplay, not a CreditEntry, so setting it sends nothing
    // to the server.
    partnerCredits_ = std::make_unique<MoneyDisplay>(true, false, client, 30, 260, -1, 0, 0, false, false);
    if (Glyph* band = CreateControl(client, ViewClassId, 338, 40, 0, 290, 0, nullptr, "none", nullptr)) {
        int32_t r = 0, g = 0, b = 0, a = 255;
        WindowService::PaletteColor(0, &r, &g, &b, &a);
        Glyph::SetNoHit(band, 1);
    }
    CreateControl(client, ButtonClassId, 50, 20, 43, 300, kAcceptId, "Accept", nullptr, nullptr);
    CreateControl(client, ButtonClassId, 50, 20, 158, 300, kCancelId, "Cancel", nullptr, nullptr);
    return true;
}

void TradeWnd::SetPartner(const UID& partner, const char* name) {
    partner_ = partner;
    // A null name becomes an empty one, and a name longer than 127 characters is cut to leave room
    // for the terminator.
    std::snprintf(partnerName_, sizeof partnerName_, "%s", name ? name : "");
}

// Maps the window's single index range onto the two panels: index 11 is the partner's slot 3.
// Before Create the panels are null and so is the result.
InventorySlot* TradeWnd::SlotAt(int32_t index) const {
    if (index >= 0 && index < 8)
        return own_ ? own_->Slot(index) : nullptr;
    if (index >= 8 && index < kSlotCount)
        return partnerPanel_ ? partnerPanel_->Slot(index - 8) : nullptr;
    return nullptr;
}

const ItemRecord* TradeWnd::SlotItem(int32_t index) const {
    InventorySlot* s = SlotAt(index);
    // A baseId of 0 marks an empty slot. The pointer leads into the slot's own record, so it shows
    // later changes and is valid only as long as the slot.
    return s && s->slot.record.baseId != 0 ? &s->slot.record : nullptr;
}

int32_t TradeWnd::PlayerCredits() const {
    return local_player::Attribute(kChips);
}

bool TradeWnd::SetSlot(int32_t index, int32_t packSlot, const ItemRecord& item) {
    InventorySlot* s = SlotAt(index);
    if (!s || item.baseId == 0 || (item.properties & kNoTrade))
        return false;
    // Only the player's side remembers a pack slot; for indexes 8 to 15 packSlot is ignored.
    // ClearSlot and Show use the number to enable the pack slot again.
    if (index < 8) {
        packSlots_[index] = packSlot;
        // An offered item may be dragged off again (withdrawn); the slots take no drops of their own.
        s->SetDragEnabled(true);
    }
    s->SetItem(item);
    return true;
}

void TradeWnd::WithdrawOffer(int32_t index) {
    InventorySlot* s = index >= 0 && index < 8 ? SlotAt(index) : nullptr;
    if (!s || s->slot.record.baseId == 0)
        return;
    // A count of -1 marks the withdrawal. The remembered pack slot is kept, because ClearSlot
    // still needs it.
    SendItem(index, packSlots_[index], s->slot.record.itemId, -1);
}

int32_t TradeWnd::NameColour(bool partner) const {
    // Each name follows its own bit. With accept_ at 0x2 the partner's name gets colour 133 and
    // the player's stays at 0.
    return accept_ & (partner ? kPartnerAccepted : kPlayerAccepted) ? kAcceptedColour : kNameColour;
}

void TradeWnd::PaintNames() {
    V3DFONT* font = GlyphClass::GetDefaultFontFace();
    if (!client || !font)
        return;
    const Actor* player = local_player::Get();
    const char* names[2] = {player && player->GetName() ? player->GetName() : "", partnerName_};
    for (int side = 0; side < 2; ++side) {
        int32_t r = 255, g = 255, b = 255, a = 255;
        WindowService::PaletteColor(NameColour(side == 1), &r, &g, &b, &a);
        // The colour is packed as alpha, red, green, blue from the highest byte down; opaque black
        // is 0xFF000000.
        V3D_SetTextColor((uint32_t(a) << 24) | (uint32_t(r) << 16) | (uint32_t(g) << 8) | uint32_t(b));
        const int32_t column = client->absX + kNameColumnX + side * kPartnerColumnShift;
        // Half of the column's spare width goes on the left: a 60-pixel name starts (96 - 60) / 2
        // = 18 pixels in. A name wider than 96 gives a negative offset and spills over both edges
        // about equally.
        V3D_DrawString(font, column + (kNameColumnWidth - V3D_GetStringWidth(names[side], font)) / 2,
                       client->absY + kNameTop, 0.0f, names[side]);
    }
    // A frame around the player's own side.
    Glyph* panel = own_ && own_->list ? own_->list->scroller : nullptr;
    if (!panel)
        return;
    int32_t r = 0, g = 0, b = 0, a = 255;
    WindowService::PaletteColor(kFrameColour, &r, &g, &b, &a);
    // The frame lies one pixel outside the panel, so it covers no slot. A panel of 100 by 198 gets
    // a frame of 102 by 200, drawn as four one-pixel strips.
    const int32_t x = panel->absX - 1, y = panel->absY - 1, w = panel->width + 2, h = panel->height + 2;
    V3D_DrawRect(x, y, w, 1, r, g, b, a);
    V3D_DrawRect(x, y + h - 1, w, 1, r, g, b, a);
    V3D_DrawRect(x, y, 1, h, r, g, b, a);
    V3D_DrawRect(x + w - 1, y, 1, h, r, g, b, a);
}

void TradeWnd::ClearSlot(int32_t index) {
    InventorySlot* s = SlotAt(index);
    if (!s)
        return;
    s->SetItem(ItemRecord());
    if (index < 8)
        s->SetDragEnabled(false);
    // The pack slot is enabled again only if one was remembered. The number is forgotten even when
    // the pack window is absent, so a later clear cannot enable a slot that this offer no longer
    // holds.
    if (index < 8 && packSlots_[index] >= 0) {
        PackWnd* pack = ThePackWnd();
        if (InventorySlot* p = pack ? pack->Slot(packSlots_[index]) : nullptr)
            p->SetEnabled(true, nullptr);
        packSlots_[index] = -1;
    }
}

// Empties both sides but leaves the pack slots as they are while forgetting their numbers. A
// caller that wants them enabled must do so first, as Show does.
void TradeWnd::ClearAll() {
    for (int32_t i = 0; i < kSlotCount; ++i) {
        if (InventorySlot* s = SlotAt(i)) {
            s->SetItem(ItemRecord());
            s->SetDragEnabled(false);
        }
    }
    for (int32_t& p : packSlots_)
        p = -1;
    // Zeroed before the entry is, so if SetAmount reports a change, OnCreditsEntered finds 0 equal
    // to 0 and sends nothing.
    offeredCredits_ = 0;
    if (ownCredits_)
        ownCredits_->SetAmount(0);
    if (partnerCredits_)
        partnerCredits_->SetAmount(0);
}

void TradeWnd::SetPartnerCredits(int32_t amount) {
    // A negative amount becomes 0; cast directly, -5 would show as 4294967291.
    if (partnerCredits_)
        partnerCredits_->SetAmount(uint32_t(std::max(amount, 0)));
}

void TradeWnd::SetAcceptState(uint8_t state) {
    // Stored before hiding, because Show resets accept_ to 0 when it closes a visible window.
    accept_ = state;
    if (state & kTradeDone)
        Show(false, true);
}

bool TradeWnd::DropItem(InventorySlot* dragged, InventorySlot* target) {
    // Only a drag from container kind 0 onto one of the player's own slots counts as an offer;
    // everything else is refused silently.
    if (!dragged || !target || target->slot.kind != kOwnKind || target->slot.index < 0 || target->slot.index >= 8 ||
        dragged->slot.kind != 0)
        return false;
    const ItemRecord& item = dragged->slot.record;
    if (TradeBlocked(item)) {
        // "You can't drop this item." with the word's first letter lowered.
        std::string word = UiShellCall::StringResource(kDropString) ? UiShellCall::StringResource(kDropString) : "Drop";
        // The cast matters because tolower is undefined for negative values, which a plain char
        // can hold for non-ASCII letters.
        if (!word.empty())
            word[0] = char(std::tolower(static_cast<unsigned char>(word[0])));
        const char* format = UiShellCall::StringResource(kCantString);
        const char* arguments[] = {word.c_str()};
        char text[256];
        FillTextFormat(format ? format : "You can't %s this item.", arguments, 1, text, sizeof text);
        if (UIMgr* ui = TheUIMgr())
            ui->ShowMessage(0, 0, text, kWarningColour);
        return false;
    }
    char sound[48];
    std::snprintf(sound, sizeof sound, "drop_%s", item.soundName);
    // An item with its own drop sound plays that; an empty name or an unknown sound falls back to
    // the general "drop".
    UiShellCall::PlaySound(item.soundName[0] && UiShellCall::SoundExists(sound) ? sound : "drop");
    const int32_t index = target->slot.index;
    if (!SetSlot(index, dragged->slot.index, item))
        return false;
    // SetSlot has just copied in the whole stack, so the split amount must overwrite the count
    // afterwards and before sending. Splitting 5 off a stack of 20 makes the slot show 5 and sends
    // 5.
    if (dragged->slot.splitPending)
        target->slot.record.count = dragged->slot.splitAmount;
    SendItem(index, dragged->slot.index, item.itemId, int16_t(target->slot.record.count));
    return true;
}

bool TradeWnd::OfferFromPack(InventorySlot* packSlot) {
    for (int32_t i = 0; i < 8; ++i) {
        InventorySlot* s = SlotAt(i);
        if (!s || s->slot.record.baseId != 0)
            continue;
        // A refusal ends the search rather than trying the next slot, which would repeat the
        // warning for a blocked item. A null pack slot is also refused here, before it is used
        // below.
        if (!DropItem(packSlot, s))
            return false;
        packSlot->SetEnabled(false, nullptr);
        return true;
    }
    return false;
}

// The message is two bytes, a 32-bit item id and a 16-bit count, in that order. Both slot numbers
// are narrowed to a byte, so a pack slot of -1 would go out as 255.
void TradeWnd::SendItem(int32_t slot, int32_t packSlot, int32_t itemId, int16_t count) {
    LogPrintf(5, "TradeItem Slot: %d, Sack Slot: %d, Item ID: %d Count: %d", slot, packSlot, itemId, count);
    if (Connection* c = GameConnection()) {
        c->BeginMessage(kMsgItem);
        c->WriteUInt8(uint8_t(slot));
        c->WriteUInt8(uint8_t(packSlot));
        c->WriteInt32(itemId);
        c->WriteInt16(count);
        c->EndMessageAndSend();
    }
}

void TradeWnd::OnCreditsEntered(int32_t amount) {
    // The current offer is added back to the player's credits: with 100 credits and 30 offered, up
    // to 130 passes. The 64-bit sum cannot overflow. An unchanged amount returns early, which
    // avoids sending it again.
    if (amount == offeredCredits_ || int64_t(amount) > int64_t(PlayerCredits()) + offeredCredits_)
        return;
    offeredCredits_ = amount;
    LogPrintf(5, "TradeCredits Credits: %d", amount);
    UiShellCall::PlaySound("sell");
    if (Connection* c = GameConnection()) {
        // Each change goes out as two messages, the first resetting the offer: going from 30 to 50
        // sends 0 and then 50.
        for (int32_t value : {0, amount}) {
            c->BeginMessage(kMsgCredits);
            c->WriteInt32(value);
            c->EndMessageAndSend();
        }
    }
}

void TradeWnd::SendAccept() {
    LogPrintf(5, "Trade Accept");
    if (Connection* c = GameConnection()) {
        c->BeginMessage(kMsgAccept);
        c->EndMessageAndSend();
    }
}

void TradeWnd::SendCancel() {
    LogPrintf(5, "Trade Cancel");
    if (Connection* c = GameConnection()) {
        c->BeginMessage(kMsgCancel);
        c->EndMessageAndSend();
    }
}

void TradeWnd::Show(bool show, bool playSound) {
    // Hiding an already hidden window does nothing, so a trade is not cancelled twice.
    if (!show && !IsVisible(this))
        return;
    GameWindow::Show(show, playSound);
    if (show) {
        const int32_t credits = std::max(PlayerCredits(), 0);
        if (ownCredits_) {
            // The limit is refreshed at each opening, since the player's credits may have changed.
            // An amount left above it is lowered to match.
            ownCredits_->SetMaximum(uint32_t(credits));
            if (ownCredits_->GetAmount() > uint32_t(credits))
                ownCredits_->SetAmount(uint32_t(credits));
        }
        return;
    }
    // The trade ends: every offered pack slot comes back into play and the server is told.
    PackWnd* pack = ThePackWnd();
    // This must come before ClearAll, which resets the numbers without enabling anything.
    for (int32_t& p : packSlots_) {
        if (p >= 0 && pack)
            if (InventorySlot* s = pack->Slot(p))
                s->SetEnabled(true, nullptr);
        p = -1;
    }
    // Sent on every hide of a visible window, including the one SetAcceptState triggers for a
    // finished trade.
    SendCancel();
    accept_ = 0;
    ClearAll();
}

int32_t TradeWnd::OnEvent(Glyph* g, int32_t message, intptr_t* args) {
    switch (message) {
        case GM_CLICKED: {
            Glyph* button = args ? ArgGlyph(args[1]) : nullptr;
            const int32_t id = button ? Glyph::GetControlId(button) : 0;
            if (id == kAcceptId) {
                SendAccept();
                return 1;
            }
            if (id == kCancelId) {
                // The button only sends the request; the window stays open until something calls
                // Show(false).
                SendCancel();
                return 1;
            }
            break;
        }
        case GM_PAINT_AFTER:
            // The base class paints first, so the names and the frame end up on top. Paint events
            // of other glyphs take the ordinary path, otherwise the names would be drawn several
            // times.
            if (g == client && IsVisible(this)) {
                const int32_t result = GameWindow::OnEvent(g, message, args);
                PaintNames();
                return result;
            }
            break;
        case GM_EDITED:
        case GM_VALUE_CHANGE_ENDS:
            if (ownCredits_)
                ownCredits_->ReadInput();
            break;
        default:
            break;
    }
    return GameWindow::OnEvent(g, message, args);
}
