// The item tooltip window: the built tooltip lines turned into text controls in a frameless window on the desktop,
// pinned into an ordinary window with a preview icon, relaid on resize and updated when the crafter's name arrives.
#pragma once

#include <cstdint>

#include "game/entities/uid.h"
#include "gui/windows/game_window.h"
#include "ui/items/item_details.h"
#include "ui/items/tooltip_lines.h"

class ItemSlot;

class ItemTooltipWnd final : public GameWindow, public ItemDetailListener {
public:
    static constexpr int32_t kWidth = 290;

    // Builds the whole window from the details and the item summary; check glyph for success.
    ItemTooltipWnd(const ItemDetails& details, const ItemTooltipInfo& info, const char* descriptionOverride,
                   const char* titlePrefix);
    ~ItemTooltipWnd() override;

    int32_t OnEvent(Glyph* glyph, int32_t message, intptr_t* args) override;
    void SetAlpha(int32_t kind, int32_t alpha) override;
    bool CanJoinTabGroup() override { return pinned != 0; }
    void Close() override;
    void GetTitle(char* buffer, int32_t size) override;
    bool OnItemDetails(const ItemDetailNotice* notice) override;

    // Turns the tooltip into a window of its own with a preview icon of the item; slot is the one that showed it.
    void Pin(ItemSlot* slot);
    bool IsPinned() const { return pinned != 0; }
    void SetCrafterText(const char* text);
    // Message 9 of a pinned window: the wrapped texts and the preview icon follow the client width.
    void Relayout(int32_t clientWidth);
    // The slot forgets the window (the slot is going away or no longer owns it).
    void ForgetSlot() { ownerSlot = nullptr; }

    // Where the builder asks about the player and the lists (the program's start-up fills it; tests).
    static TooltipSources& Sources();

    uint8_t pinned = 0;
    ItemSlot* ownerSlot = nullptr;
    char title[128] = {};
    Glyph* nameLabel = nullptr;
    ItemSlot* previewSlot = nullptr;
    Glyph* descriptionLabel = nullptr;
    Glyph* effectTextLabel = nullptr;
    Glyph* prefixLabel = nullptr;
    Glyph* crafterLabel = nullptr;
    int32_t baseId = 0, modelId = 0;
    UID crafter;
    int32_t contentHeight = 0;
};
