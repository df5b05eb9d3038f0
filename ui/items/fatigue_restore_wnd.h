// FatigueRestoreWnd: restores the fatigue of one item by consuming another of the same type. The upper slot holds
// the item restored, the lower slot the item consumed; both come from pack slots (dragged in or by the pack's menu),
// which stay greyed while their items sit here. The window asks the server what the pair would restore (2315),
// shows the answer and on Accept uses the lower item on the upper one (item action 18). The UI manager makes it on
// first use and keeps it. Main thread only.
#pragma once

#include <cstdint>

#include "gui/windows/game_window.h"
#include "ui/items/item_slot.h"

class FatigueRestoreWnd;

// One of the window's two slots (container kind 11).
class FatigueRestoreSlot : public InventorySlot {
public:
    static constexpr int32_t kKind = 11;
    FatigueRestoreSlot(FatigueRestoreWnd* owner, int32_t index, Glyph* parent, int32_t x, int32_t y);
    bool OnDoubleClick(GlyphMessage* message) override;
    bool OnDragEnd(GlyphMessage* message, InventorySlot* target) override;
    FatigueRestoreWnd* owner;
};

class FatigueRestoreWnd : public GameWindow {
public:
    static constexpr int32_t kWidth = 300;
    static constexpr int32_t kHeight = 340;
    static constexpr int32_t kAcceptId = 3;
    static constexpr int32_t kCancelId = 4;
    static constexpr int32_t kMsgFatigueRange = 2315;
    static constexpr uint32_t kRestoreItemAction = 18;

    using FinishFn = void (*)(bool accepted, const ItemRecord* upper, const ItemRecord* lower);
    using ValidatorFn = bool (*)(FatigueRestoreWnd* window, const ItemRecord& offered, const ItemRecord& other);
    using ChangedFn = void (*)(bool ready, const ItemRecord& record);

    FatigueRestoreWnd();
    ~FatigueRestoreWnd() override;

    // Makes the controls under parent, centred on the screen, hidden. False when the frame cannot be made.
    bool Build(Glyph* parent);
    // Installs the three callbacks, resets the texts, empties both slots and forgets their pack slots.
    void Reset();
    // The player hands a pack slot to the window (its menu's " Restore Fatigue "): opens it when hidden.
    void Offer(InventorySlot* packSlot);
    // Puts the pack slot's item into slot index; false when refused (index above 1, or a filled upper slot).
    bool PutItem(int32_t index, InventorySlot* packSlot);
    void RemoveItem(int32_t index);
    // The record of a filled slot 0 or 1, else null.
    const ItemRecord* GetSlotRecord(int32_t index) const;
    void SetAcceptEnabled(bool enabled);
    void SetMessage(const char* format, ...);
    // The server's answer: shown only for the lower item (the answer carries the low 16 bits of its id).
    void OnFatigueRange(int32_t consumedItemId, int32_t result, int32_t fatigue, const char* text);
    // The pack slot is going away: the window lets go of it (its item leaves the window).
    void ReleaseSlot(InventorySlot* packSlot);

    int32_t OnEvent(Glyph* glyph, int32_t message, intptr_t* args) override;

    // The window as the UI manager made it (null: none).
    static FatigueRestoreWnd* Current();

    FinishFn onFinish = nullptr;
    ValidatorFn validator = nullptr;
    ChangedFn onChanged = nullptr;
    Glyph* instructions = nullptr;
    Glyph* warning = nullptr;
    Glyph* messageLine = nullptr;
    Glyph* extraLine = nullptr;
    FatigueRestoreSlot* upperSlot = nullptr;
    FatigueRestoreSlot* lowerSlot = nullptr;
    InventorySlot* upperSource = nullptr;
    InventorySlot* lowerSource = nullptr;
    int32_t fatigue = 0;

private:
    FatigueRestoreSlot* Slot(int32_t index) const { return index == 0 ? upperSlot : index == 1 ? lowerSlot : nullptr; }
    InventorySlot*& Source(int32_t index) { return index == 0 ? upperSource : lowerSource; }
    void ReleaseSources();
    Glyph* slotArea_ = nullptr;
    Glyph* accept_ = nullptr;
    Glyph* cancel_ = nullptr;
};
