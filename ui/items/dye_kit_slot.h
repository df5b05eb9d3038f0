// DyeKitSlot: one of the colour preview window's three kit slots (container kind 12, index = the dye channel 0-2).
// It shows the kit's name beside it, offers the "..." palette button while it holds a kit, lights up as a drop target
// while a kit is dragged, and gives its kit (and the colour chosen from it) to another kit slot it is dropped on.
// Main thread only.
#pragma once

#include <cstdint>

#include "ui/items/item_slot.h"

class ColorPreviewWnd;

class DyeKitSlot : public InventorySlot {
public:
    static constexpr int32_t kKind = 12;

    DyeKitSlot(ColorPreviewWnd* owner, int32_t channel, Glyph* parent, int32_t x, int32_t y);
    ~DyeKitSlot() override;

    // The base SetItem, then the name label, the "..." button and the channel's colour follow the kit.
    void SetItem(const ItemRecord& record) override;
    // Another kit slot as target: the two slots exchange kits (and the colours that fit the kits' ranges); anything
    // else (or no target): the kit is taken off the window. Always handled here.
    bool OnDragEnd(GlyphMessage* message, InventorySlot* target) override;
    // Every empty, enabled kit slot of the window lights up.
    void OnDragBegin(GlyphMessage* message) override;

    bool HasKit() const { return slot.record.baseId != 0; }
    int32_t Channel() const { return slot.index; }
    // The highlight drawn over the frame (a picture at alpha 100 while glow is set).
    void SetGlow(bool on);

    ColorPreviewWnd* owner;
    Glyph* nameLabel = nullptr;
    Glyph* colourButton = nullptr;
    Glyph* glowPicture = nullptr;
    uint8_t glow = 0;
};
