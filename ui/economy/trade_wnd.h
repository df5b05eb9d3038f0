// TradeWnd: the "Trade" window of a player-to-player trade. The player's eight offered items (container kind 8) stand
// on the left, the partner's (kind 9) on the right, each side's credits below, and Accept and Cancel at the bottom.
// It sends the player's offers (2141), credits (2142, 0 then the amount), accept (2143) and cancel (2144); it holds
// no authority: the partner's side and the accept state come from the server. Hiding it ends the trade: the offered
// pack slots are enabled again and the server is told (2144). Main thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "game/entities/uid.h"
#include "gui/windows/game_window.h"

class InventorySlot;
class ItemSlotList;
class MoneyDisplay;
struct ItemRecord;

// The eight slots of one side in a flowed grid.
class TradeSlotPanel {
public:
    static constexpr int32_t kSlots = 8;
    static constexpr int32_t kColumns = 2, kRows = 4;
    TradeSlotPanel(int32_t kind, Glyph* parent, int32_t x, int32_t width, int32_t height);
    ~TradeSlotPanel();
    InventorySlot* Slot(int32_t index) const;
    void FitSlots(int32_t width, int32_t height);
    int32_t kind;
    std::unique_ptr<ItemSlotList> list;
};

class TradeWnd : public GameWindow {
public:
    static constexpr int32_t kWidth = 238, kHeight = 330;
    static constexpr int32_t kOwnKind = 8, kPartnerKind = 9;
    static constexpr int32_t kAcceptId = 20, kCancelId = 21;
    static constexpr int32_t kSlotCount = 16;  // 0-7 the player's, 8-15 the partner's
    enum : int32_t { kMsgItem = 2141, kMsgCredits = 2142, kMsgAccept = 2143, kMsgCancel = 2144 };
    enum AcceptBits : uint8_t { kPlayerAccepted = 0x1, kPartnerAccepted = 0x2, kTradeDone = 0x4 };
    static constexpr int32_t kDropString = 104, kCantString = 1003;
    static constexpr int32_t kWarningColour = 49;

    TradeWnd();
    ~TradeWnd() override;

    bool Create(Glyph* parent);
    void Show(bool show, bool playSound) override;
    int32_t OnEvent(Glyph* glyph, int32_t message, intptr_t* args) override;

    void SetPartner(const UID& partner, const char* name);
    // Index 0-7 the player's slot (remembering the pack slot), 8-15 the partner's; false for an empty item, an index
    // past 15 or a no-trade item.
    bool SetSlot(int32_t index, int32_t packSlot, const ItemRecord& item);
    void ClearSlot(int32_t index);
    void ClearAll();
    void SetPartnerCredits(int32_t amount);
    // The server's accept state; a finished trade hides the window.
    void SetAcceptState(uint8_t state);
    uint8_t AcceptState() const { return accept_; }

    // A pack slot dropped on one of the player's slots; true when offered.
    bool DropItem(InventorySlot* dragged, InventorySlot* target);
    // The pack slot's item into the first free slot of the player's side (the pack slot is greyed); true when
    // offered.
    bool OfferFromPack(InventorySlot* packSlot);
    void SendItem(int32_t slot, int32_t packSlot, int32_t itemId, int16_t count);
    // The player's offer in slot 0-7 dragged off the window: withdrawn (2141 with count -1); the server's answer
    // clears the slot.
    void WithdrawOffer(int32_t index);
    // The palette colour of the player's (or the partner's) name: accepted or not.
    int32_t NameColour(bool partner) const;
    // The credit entry changed: a new amount within the player's credits is offered.
    void OnCreditsEntered(int32_t amount);
    void SendAccept();
    void SendCancel();

    int32_t OfferedCredits() const { return offeredCredits_; }
    // The player's credit entry (null before Create).
    MoneyDisplay* OwnCredits() const { return ownCredits_.get(); }
    MoneyDisplay* PartnerCredits() const { return partnerCredits_.get(); }
    const ItemRecord* SlotItem(int32_t index) const;
    // The slot of index 0-15 (0-7 the player's side); null out of range.
    InventorySlot* SlotAt(int32_t index) const;
    const UID& Partner() const { return partner_; }

private:
    int32_t PlayerCredits() const;
    // Both names in their accept colours, and the frame around the player's side.
    void PaintNames();

    std::unique_ptr<TradeSlotPanel> own_;
    std::unique_ptr<TradeSlotPanel> partnerPanel_;
    std::unique_ptr<MoneyDisplay> ownCredits_;
    std::unique_ptr<MoneyDisplay> partnerCredits_;
    int32_t offeredCredits_ = 0;
    UID partner_;
    char partnerName_[128] = {};
    uint8_t accept_ = 0;
    int32_t packSlots_[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
};

// The trade window while it exists (null otherwise).
TradeWnd* TheTradeWnd();
