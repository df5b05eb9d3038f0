// The item tooltip window: lines to text controls, pinning with a preview icon, relayout and the crafter's name.
#include "ui/items/item_tooltip_wnd.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "gui/desktop.h"
#include "gui/glyph.h"
#include "gui/glyph_message.h"
#include "gui/widgets/frame.h"
#include "gui/widgets/picture.h"
#include "gui/widgets/string.h"
#include "gui/widgets/widget_classes.h"
#include "ui/items/item_slot.h"
#include "ui/ui_shell.h"

namespace {

// Turns the line list from BuildTooltipLines into text and colour controls, and later changes
// those same controls. The constructor makes the frame and one control per line, keeping pointers
// to the lines whose role matters afterwards. Pin, OnItemDetails and Relayout then work through
// those pointers, so each may be null when its line was absent or could not be made. Pin changes
// the window from a passing tooltip into a titled, resizable one, and only after that does a
// resize message lead to Relayout.
constexpr uint32_t kTooltipFrameFlags = 0x1420;
constexpr int32_t kInitialHeight = 350;

// Red, green, blue, alpha per line colour: the title, label, value and bonus texts, the unmet requirement.
void ColourOf(TooltipColour c, int32_t rgba[4]) {
    static const int32_t kColours[][4] = {
        {255, 220, 120, 255},  // title
        {180, 180, 180, 255},  // label
        {255, 255, 255, 255},  // value
        {80, 220, 80, 255},    // bonus
        {255, 0, 0, 255},      // red
        {255, 255, 255, 255},  // swatch (its own colour)
    };
    // The enum value is the row number, so the rows must keep the enum's order and a new colour
    // needs a row here. One row is four int32_t values, 16 bytes, which is exactly what the
    // caller's array holds.
    std::memcpy(rgba, kColours[int(c)], sizeof kColours[0]);
}

Glyph* MakeLine(Glyph* client, const TooltipLine& line) {
    Glyph* g = nullptr;
    if (line.kind == TooltipLine::kSwatch) {
        g = Glyph::Create(PictureClassId, nullptr);
        if (g)
            Picture::SetColor(g, line.rgb[0], line.rgb[1], line.rgb[2], 255);
    } else {
        g = String::CreateWithText(line.text.c_str());
        if (g) {
            int32_t c[4];
            ColourOf(line.colour, c);
            String::SetColor(g, c[0], c[1], c[2], c[3]);
            if (line.style)
                String::SetStyle(g, line.style);
            if (line.kind == TooltipLine::kWrapped)
                String::SetWordWrap(g, 1);
        }
    }
    // Null leaves the line out. The constructor stores that null in the role's pointer and carries
    // on with the next line.
    if (!g)
        return nullptr;
    // Until a parent has taken it the control belongs to this function, so a failed append must
    // free it here.
    if (!Glyph::AppendChild(g, client)) {
        Glyph::Free(g);
        return nullptr;
    }
    Glyph::Move(g, line.x, line.y);
    Glyph::Resize(g, line.width, line.height);
    return g;
}

}  // namespace

TooltipSources& ItemTooltipWnd::Sources() {
    static TooltipSources sources;
    return sources;
}

ItemTooltipWnd::ItemTooltipWnd(const ItemDetails& details, const ItemTooltipInfo& info, const char* descriptionOverride,
                               const char* titlePrefix) {
    baseId = details.baseId;
    modelId = details.modelId;
    crafter = info.crafter;
    std::snprintf(title, sizeof title, "%s", details.name);
    Glyph* parent = UiShellCall::Desktop() ? UiShellCall::Desktop() : Desktop::GetCurrent();
    // On failure the label pointers, ownerSlot and previewSlot keep their null defaults, so the
    // destructor has nothing to undo.
    if (!BuildFrameSimple(this, parent, 0, kTooltipFrameFlags, -1, -1, kWidth, kInitialHeight, title))
        return;
    Glyph::Show(closeButton, 0);
    const TooltipContent content =
        BuildTooltipLines(details, info, descriptionOverride, details.categoryFlag != 0, titlePrefix, Sources());
    // Lines with other roles get a control too, but no pointer to it is kept.
    for (const TooltipLine& line : content.lines) {
        Glyph* g = MakeLine(client, line);
        switch (line.role) {
            case kRoleName:
                nameLabel = g;
                break;
            case kRolePrefix:
                prefixLabel = g;
                break;
            case kRoleDescription:
                descriptionLabel = g;
                break;
            case kRoleEffectText:
                effectTextLabel = g;
                break;
            case kRoleCrafter:
                crafterLabel = g;
                break;
            default:
                break;
        }
    }
    contentHeight = content.height;
    // A negative height leaves the frame at its initial 350; otherwise the content height becomes
    // both the current and the smallest client height.
    if (contentHeight >= 0) {
        Frame::SetClientSize(glyph, kWidth, contentHeight);
        SetMinClientSize(this, kWidth, contentHeight);
    }
    SetFrameAlpha(210);
}

ItemTooltipWnd::~ItemTooltipWnd() {
    // A slot that goes away first calls ForgetSlot, which leaves this null; otherwise the slot is
    // told here that its window is going.
    if (ownerSlot)
        ownerSlot->DetachTooltip();
    delete previewSlot;
}

int32_t ItemTooltipWnd::OnEvent(Glyph* g, int32_t message, intptr_t* args) {
    if (message == GM_RESIZED && g == glyph && pinned) {
        int32_t w = 0, h = 0;
        GetClientSize(this, &w, &h);
        Relayout(w);
    }
    return GameWindow::OnEvent(g, message, args);
}

void ItemTooltipWnd::SetAlpha(int32_t kind, int32_t alpha) {
    if (kind == 1) {
        frameAlpha = uint8_t(alpha);
        SetFrameAlpha(alpha);
        return;
    }
    contentAlpha = uint8_t(alpha);
    SetContentAlpha(alpha);
    // The preview picture stays more solid than the text: alpha 50 gives 178, and from 128 upward
    // it is 255.
    if (kind == 2 && previewSlot && previewSlot->icon)
        Picture::SetAlpha(previewSlot->icon, alpha >= 128 ? 255 : alpha + 128);
}

void ItemTooltipWnd::Close() {
    if (leader || tabs)
        LeaveOrDetach(this);
    Show(false, false);
    // The object is gone after this line, so a caller must not touch the window once Close
    // returns.
    delete this;
}

void ItemTooltipWnd::GetTitle(char* buffer, int32_t size) {
    if (buffer && size > 0)
        std::snprintf(buffer, size_t(size), "%s", title);
}

bool ItemTooltipWnd::OnItemDetails(const ItemDetailNotice* notice) {
    // Only a kind 2 notice for this item's crafter changes the label; the result is false either
    // way. An unknown name blanks the text.
    if (notice && notice->kind == 2 && notice->uid == crafter && crafterLabel) {
        const TooltipSources& s = Sources();
        const char* name = s.playerName ? s.playerName(crafter) : nullptr;
        SetCrafterText(name ? name : "");
    }
    return false;
}

void ItemTooltipWnd::SetCrafterText(const char* text) {
    if (!crafterLabel)
        return;
    String::SetText(crafterLabel, text ? text : "");
    // The label reaches from its own x to the fixed width: at x 60 it becomes 230 wide.
    Glyph::Resize(crafterLabel, kWidth - crafterLabel->x, crafterLabel->height);
}

void ItemTooltipWnd::Pin(ItemSlot* slot) {
    // Set before the sizes change below, because OnEvent relays a resize on to Relayout only for a
    // pinned window.
    pinned = 1;
    ownerSlot = slot;
    frameFlags = (frameFlags & ~uint32_t(GWF_TOOLTIP_STYLE)) | GWF_TITLED | GWF_RESIZABLE;
    SetTitle(title, true);
    Glyph::Show(closeButton, 1);
    Glyph::Show(nameLabel, 0);
    // The preview icon takes the name line's place at the top right.
    ItemRecord preview(0, baseId);
    preview.modelId = modelId;
    preview.SetName(title);
    previewSlot = new ItemSlot(preview, client, kWidth - ItemSlot::kIconSize, 2);
    // The preview stands for the item this window already describes, so it opens no tooltip of its
    // own.
    previewSlot->tooltipsEnabled = 0;
    // The texts move down by what the icon needs beyond the hidden name line: an icon of 40 and a
    // name of 16 would give 24.
    const int32_t shift = ItemSlot::kIconSize - (nameLabel ? nameLabel->height : 0);
    int32_t bottom = ItemSlot::kIconSize;
    // Only text controls move. The lowest edge among them becomes the client height, and since
    // bottom starts at the icon size, the window is never shorter than the icon.
    for (Glyph* child = Glyph::ChildrenFirst(client); child; child = Glyph::ChildrenNext(client)) {
        if (child == previewSlot->icon || !Glyph::IsOfClass(StringClassId, child) || child == nameLabel)
            continue;
        Glyph::Move(child, child->x, child->y + shift);
        bottom = std::max(bottom, child->y + child->height);
    }
    Frame::SetClientSize(glyph, kWidth, bottom);
    SetMinClientSize(this, kWidth, bottom);
    if (Glyph* desktop = Desktop::GetCurrent()) {
        Glyph::BringToFront(glyph);
        Desktop::SetActiveWindow(desktop, glyph);
    }
}

void ItemTooltipWnd::Relayout(int32_t w) {
    for (Glyph* label : {descriptionLabel, effectTextLabel}) {
        if (!label)
            continue;
        // Both wrapped texts keep their y and take the new width less 40, so a client 290 wide
        // gives 250. The icon is placed from the right edge and stays in its corner.
        Glyph::Move(label, 2, label->y);
        Glyph::Resize(label, w - 40, 0);
    }
    if (previewSlot && previewSlot->icon)
        Glyph::Move(previewSlot->icon, w - ItemSlot::kIconSize, 2);
}
