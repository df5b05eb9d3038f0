// CorpseLootWnd: the corpse loot window ("Items"), a list of up to 64 item rows of the corpse being looted with a
// "Take All" button. The player takes one item (double-click, " Take "), all of them ("Take All", or Shift held when
// opening the corpse), destroys or examines one. While it is open the player stands in the looting stance; hiding
// it leaves that stance and tells the server looting is done. It keeps only the corpse's UID. Main thread only.
#pragma once

#include <cstdint>

#include "core/event_listener.h"
#include "game/entities/uid.h"
#include "gui/windows/game_window.h"

class CorpseLootWnd;
class InventorySlot;
class ItemSlotList;
struct ItemRecord;
struct WindowPlacement;

// The Take All button's 4-second pause (the window lets go of it when it goes first).
class TakeAllTimer;

class CorpseLootWnd : public GameWindow, public EventListener {
public:
    static constexpr int32_t kRows = 64;
    static constexpr int32_t kSize = 250;
    static constexpr int32_t kFrameId = 18;
    static constexpr uint32_t kFrameFlags = 0x420;
    static constexpr int32_t kTakeAllId = 10;
    static constexpr int32_t kMenuKind = 3;
    static constexpr float kTakeAllPause = 4.0f;

    CorpseLootWnd();
    ~CorpseLootWnd() override;

    // Builds the window under parent with the saved placement (null, or a negative x or y: centred).
    bool Create(Glyph* parent, const WindowPlacement* placement);

    void Show(bool show, bool playSound) override;
    int32_t OnEvent(Glyph* glyph, int32_t message, intptr_t* args) override;
    // The player's stance change away from looting hides the window without changing the stance again.
    bool OnEvent(ListenerEvent*& event) override;

    // Rows below 64 only; the others are ignored.
    void SetSlotItem(int32_t slot, const ItemRecord& record);
    void ClearSlot(int32_t slot);
    void ClearAll();
    const ItemRecord* GetSlotRecord(int32_t slot) const;
    int32_t GetSlotItemId(int32_t slot) const;
    // -1 when no row holds the item.
    int32_t FindSlot(int32_t itemId) const;

    // The loot request (slot -1 and id 0: everything), with the grab animation.
    void TakeItem(int32_t slot, int32_t itemId);
    // "done": the zero UID ends looting.
    void SendDone();
    // The answer to the opening request arrived (after its rows): binds, shows and enters the looting stance; an
    // empty corpse says so and closes again.
    void OnItemsArrived(const UID& corpse, bool anyFound);

    void ShowItemMenu(int32_t row, int32_t x, int32_t y);
    // The menu's choice (1000 Examine, 1008 Take, 1019 Destroy) for a row; true when handled.
    bool OnMenuCommand(int32_t row, int32_t command);
    void EnableTooltips();

    bool Shows(const UID& corpse) const { return IsVisible(this) && corpse == this->corpse; }
    bool TakeAllEnabled() const;
    void OnTakeAllTimer(TakeAllTimer* timer);

    // The window as the UI manager made it (null: none).
    static CorpseLootWnd* Current();

    ItemSlotList* slotList = nullptr;
    UID corpse;
    uint8_t endStanceOnClose = 1;
    uint8_t takeAllPending = 0;

private:
    InventorySlot* Row(int32_t slot) const;
    Glyph* takeAll_ = nullptr;
    TakeAllTimer* timer_ = nullptr;
};
