// The dye kit slots of the colour preview window: the kit's name and palette button, the channel colour a kit sets
// when it arrives or leaves, the highlight while a kit is dragged, and kits exchanged between two slots.
#include "ui/items/dye_kit_slot.h"

#include "game/entities/actor.h"
#include "gui/glyph.h"
#include "gui/glyph_class.h"
#include "gui/widgets/picture.h"
#include "gui/widgets/string.h"
#include "gui/widgets/widget_classes.h"
#include "gui/windows/control_helpers.h"
#include "render/matlib.h"
#include "ui/items/color_preview_wnd.h"
#include "ui/items/item_record.h"

namespace {

constexpr int32_t kGlowAlpha = 100;

int32_t DyeChannelByte(uint32_t word, int32_t channel) {
    return int32_t((word >> (8 * channel)) & 0xFF);
}

// The channel's own colour without dye: the painted actor's definition (mode 0) or the previewed item's (mode 1);
// red in the low byte.
void DefaultColour(const ColorPreviewWnd* w, int32_t channel, int32_t rgb[3]) {
    uint32_t packed = 0;
    if (w->mode == 1) {
        if (w->previewEntry)
            packed = w->previewEntry->definition.colors[channel];
    } else if (Actor* target = w->Target(); target && target->GetDefinition()) {
        packed = target->GetDefinition()->colors[channel];
    }
    for (int c = 0; c < 3; ++c)
        rgb[c] = int32_t((packed >> (8 * c)) & 0xFF);
}

// The colour of a palette index with the index, on a channel (nothing for index 0).
void SetIndexColour(ColorPreviewWnd* w, int32_t channel, int32_t index) {
    int32_t rgb[3] = {0, 0, 0};
    ColorPreviewWnd::CustomColour(index, rgb);
    w->SetChannelColour(channel, rgb[0], rgb[1], rgb[2], index, 255);
}

}  // namespace

DyeKitSlot::DyeKitSlot(ColorPreviewWnd* window, int32_t channel, Glyph* parent, int32_t x, int32_t y)
    : InventorySlot(kKind, channel, parent, x, y, channel, 0), owner(window) {
    Glyph::Show(slot.countLabel, 0);
}

DyeKitSlot::~DyeKitSlot() = default;

void DyeKitSlot::SetGlow(bool on) {
    glow = on ? 1 : 0;
    if (on && !glowPicture && frame) {
        glowPicture = CreateChildGlyph(PictureClassId, frame, ItemSlot::kIconSize, ItemSlot::kIconSize, 0, 0, 0);
        V3DMATLIB* skin = GlyphClass::GetDefaultSkin();
        if (glowPicture) {
            Picture::SetPicture(glowPicture, skin ? V3D_MatLib_FindBitmap(skin, "iconbak1_glow") : nullptr);
            Picture::SetColor(glowPicture, 255, 255, 255, kGlowAlpha);
            // The highlight only shows: presses and drops reach the slot below it.
            Glyph::SetHitTest(glowPicture, [](Glyph*, int32_t, int32_t) { return int32_t(0); });
        }
    }
    if (glowPicture)
        Glyph::Show(glowPicture, glow);
}

void DyeKitSlot::SetItem(const ItemRecord& record) {
    InventorySlot::SetItem(record);
    const bool hasKit = record.baseId != 0;
    if (nameLabel)
        String::SetText(nameLabel, hasKit ? record.name : "");
    if (colourButton) {
        SetControlEnabled(0, colourButton, true, 0, false, nullptr);
        Glyph::Show(colourButton, hasKit ? 1 : 0);
    }
    if (!owner)
        return;
    const int32_t channel = Channel();
    if (!hasKit) {
        owner->SetChannelColour(channel, 0, 0, 0, DyeChannelByte(owner->originalColour, channel), 0);
        return;
    }
    if (!owner->IsBound())
        return;
    if (record.dyeWord == 0) {
        SetControlEnabled(0, colourButton, false, 0, false, nullptr);
        int32_t rgb[3];
        DefaultColour(owner, channel, rgb);
        owner->SetChannelColour(channel, rgb[0], rgb[1], rgb[2], 0, 255);
        return;
    }
    const int32_t original = DyeChannelByte(owner->originalColour, channel);
    if (original != 0)
        SetIndexColour(owner, channel, original);
    else if (Glyph* swatch = owner->swatches[channel])
        Picture::SetColor(swatch, 255, 255, 255, 0);
}

void DyeKitSlot::OnDragBegin(GlyphMessage*) {
    if (owner)
        owner->HighlightKitSlots(true);
}

bool DyeKitSlot::OnDragEnd(GlyphMessage*, InventorySlot* target) {
    if (owner)
        owner->HighlightKitSlots(false);
    auto* other = dynamic_cast<DyeKitSlot*>(target);
    if (other && other->owner == owner && owner) {
        const ItemRecord mine = slot.record, theirs = other->slot.record;
        const int32_t myIndex = DyeChannelByte(owner->currentColour, Channel());
        const int32_t theirIndex = DyeChannelByte(owner->currentColour, other->Channel());
        SetItem(theirs);
        other->SetItem(mine);
        // A chosen colour goes along with its kit when the kit offers it.
        if (myIndex != 0 && KitRangeOf(mine.dyeWord).Holds(myIndex))
            SetIndexColour(owner, other->Channel(), myIndex);
        if (theirIndex != 0 && KitRangeOf(theirs.dyeWord).Holds(theirIndex))
            SetIndexColour(owner, Channel(), theirIndex);
        return true;
    }
    if (!target)
        dragging = 0;
    // Dragged anywhere else, the kit is taken off the window.
    SetItem(ItemRecord());
    return true;
}
