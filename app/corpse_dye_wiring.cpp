// The corpse loot window and the dye kit wired into the UI manager, the item messages, the requests, the player and
// the desktop.
#include "app/corpse_dye_wiring.h"

#include "app/desktop_local.h"
#include "game/entities/actor.h"
#include "game/player/player_hooks.h"
#include "gui/glyph.h"
#include "gui/widgets/combo_box.h"
#include "ui/character_links.h"
#include "ui/item_windows.h"
#include "ui/items/color_preview_wnd.h"
#include "ui/items/corpse_loot_wnd.h"
#include "ui/items/dye_kit_slot.h"
#include "ui/items/item_record.h"
#include "ui/items/pack_links.h"
#include "ui/local_player.h"
#include "ui/prompts.h"
#include "ui/request_links.h"
#include "ui/ui_manager.h"
#include "ui/ui_shell.h"
#include "ui/ui_windows.h"

namespace {

// Index of the corpse menu in the desktop's popup tables. The choice and closed handlers below
// must be stored under the same index.
constexpr int32_t kCorpseMenu = 3;
// Child id by which the size combo box is found in the options popup's client glyph.
constexpr int32_t kOptionsSizeCombo = 7;

CorpseLootWnd* Corpse() {
    UIMgr* ui = TheUIMgr();
    return ui ? dynamic_cast<CorpseLootWnd*>(ui->Window(UiWin::kCorpse)) : nullptr;
}

ColorPreviewWnd* Preview() {
    UIMgr* ui = TheUIMgr();
    return ui ? dynamic_cast<ColorPreviewWnd*>(ui->Window(UiWin::kColourPreview)) : nullptr;
}

// A window whose creation fails is deleted here and null is returned. On success the pointer is
// handed to the caller and not kept.
GameWindow* MakeCorpse(const UiWindowRequest& request) {
    auto* w = new CorpseLootWnd;
    if (!w->Create(UiShellCall::Desktop(), request.placement)) {
        delete w;
        return nullptr;
    }
    return w;
}

GameWindow* MakeColourPreview(const UiWindowRequest& request) {
    auto* w = new ColorPreviewWnd;
    if (!w->Create(UiShellCall::Desktop(), request.placement)) {
        delete w;
        return nullptr;
    }
    return w;
}

// Shared by the player hooks and the character windows, so both get the same answer. A preview
// that exists but is hidden counts as closed.
bool DyeWindowOpen() {
    ColorPreviewWnd* w = Preview();
    return w && GameWindow::IsVisible(w);
}

// The desktop point lies on the glyph (its screen rectangle).
bool Inside(Glyph* g, int x, int y) {
    // A missing or hidden glyph contains no point, so callers may pass the result of a failed
    // lookup directly.
    if (!g || !Glyph::IsVisible(g))
        return false;
    int32_t gx = g->x, gy = g->y;
    // The stored position is relative to the parent and has to be converted before it is compared
    // with a desktop point. A glyph without a parent is used as it stands.
    if (g->parent)
        Glyph::ParentToScreen(g, &gx, &gy);
    // The right and bottom edges are exclusive: a glyph at x 100 with width 50 takes 100 to 149,
    // and 150 is outside.
    return x >= gx && y >= gy && x < gx + g->width && y < gy + g->height;
}

// A press closes the window-options popup (unless on it or its size list), the split-stack popup (unless on it) and
// the colour preview's palette (unless on it or the button that opened it).
void ClosePopupsOutside(int x, int y) {
    if (GameWindow* options = WindowOptionsPopup(); options && GameWindow::IsVisible(options)) {
        // Each step may yield null. With no client, combo box or list, Inside answers false for
        // the list and only the popup's own rectangle counts.
        Glyph* combo = options->client ? Glyph::FindChildById(options->client, kOptionsSizeCombo) : nullptr;
        Glyph* list = combo ? Combobox::GetListBox(combo) : nullptr;
        // The list is tested on its own, so a press on it keeps the popup open even where the list
        // lies beyond the popup's rectangle.
        if (!Inside(options->glyph, x, y) && !Inside(list, x, y))
            options->Show(false, false);
    }
    if (GameWindow* split = SplitStackPopup(); split && GameWindow::IsVisible(split) && !Inside(split->glyph, x, y))
        split->Show(false, false);
    // The hit test for the palette is left to the preview, which is called whether or not it is
    // visible.
    if (ColorPreviewWnd* preview = Preview())
        preview->ClosePaletteOutside(x, y);
}

}  // namespace

void RegisterCorpseDyeHooks() {
    UiWindows().SetFactory(UiWin::kCorpse, MakeCorpse);
    UiWindows().SetFactory(UiWin::kColourPreview, MakeColourPreview);

    // This table is shared with other wirings, which fill other entries. Set single entries and do
    // not assign the whole table, or theirs would be lost.
    ItemWindowLinks& items = ItemWindows();
    items.corpseVisible = [] {
        CorpseLootWnd* w = Corpse();
        return w && GameWindow::IsVisible(w);
    };
    items.corpseClose = [] {
        if (CorpseLootWnd* w = Corpse())
            w->Show(false, true);
    };
    // An item that arrives while no corpse window exists is dropped; nothing is stored here for
    // later.
    items.corpseSetItem = [](int32_t slot, const ItemRecord& record) {
        if (CorpseLootWnd* w = Corpse())
            w->SetSlotItem(slot, record);
    };
    items.corpseClearSlot = [](int32_t slot) {
        if (CorpseLootWnd* w = Corpse())
            w->ClearSlot(slot);
    };
    // Does not create the window: without one the call has no effect.
    items.corpseOpen = [](const UID& corpse, bool anyFound) {
        if (CorpseLootWnd* w = Corpse())
            w->OnItemsArrived(corpse, anyFound);
    };

    // The pack's dye calls: a dragged dye lights the kit slots, a kit slot takes it, the " Dye " command makes its
    // slot the source, and a pack slot going away is let go of first.
    PackLinkTable& pack = PackLinks();
    pack.dyeKitShown = [] {
        ColorPreviewWnd* w = Preview();
        return w && GameWindow::IsVisible(w);
    };
    // Answers 0 without a preview. Unlike dyeKitShown, this reads the level of a hidden preview
    // too.
    pack.dyeKitLevel = [] {
        ColorPreviewWnd* w = Preview();
        return w ? w->targetLevel : 0;
    };
    pack.dyeKitHighlight = [](bool on) {
        if (ColorPreviewWnd* w = Preview())
            w->HighlightKitSlots(on);
    };
    // The target can be any inventory slot, so a slot that is not a kit slot fails the cast and
    // answers false. The preview must also hold this very slot under its channel, which rules out
    // a kit slot that belongs elsewhere. Only then is the dye itself judged.
    pack.dyeKitAccepts = [](InventorySlot* target, const ItemRecord& dye) {
        ColorPreviewWnd* w = Preview();
        auto* kit = dynamic_cast<DyeKitSlot*>(target);
        return w && kit && w->KitSlot(kit->Channel()) == kit && w->AcceptsDye(kit->Channel(), dye);
    };
    // The preview keeps the bare slot pointer, so dyeKitReleaseSlot must be called before that
    // slot is destroyed.
    pack.dyeKitSetSource = [](InventorySlot* slot) {
        if (ColorPreviewWnd* w = Preview())
            w->sourceSlot = slot;
    };
    pack.dyeKitReleaseSlot = [](InventorySlot* slot) {
        if (ColorPreviewWnd* w = Preview())
            w->ReleaseSourceSlot(slot);
    };

    UiRequestLinks& requests = UiRequestLink();
    requests.corpseShows = [](const UID& corpse) {
        CorpseLootWnd* w = Corpse();
        return w && w->Shows(corpse);
    };
    requests.clearCorpse = [] {
        if (CorpseLootWnd* w = Corpse())
            w->ClearAll();
    };
    requests.setCorpseShift = [](bool held) {
        if (CorpseLootWnd* w = Corpse())
            w->takeAllPending = held ? 1 : 0;
    };
    // The window's type is checked but the item's cannot be: the untyped pointer must point to an
    // ItemRecord. A null item or another kind of window is ignored.
    requests.colourPreviewItem = [](GameWindow* window, void* itemRecord) {
        auto* w = dynamic_cast<ColorPreviewWnd*>(window);
        if (w && itemRecord)
            ColorPreviewWnd::OpenForItem(w, *static_cast<const ItemRecord*>(itemRecord));
    };

    PlayerHooks& player = PlayerHook();
    player.dyeWindowOpen = DyeWindowOpen;
    player.dyePreviewSlotChanged = [](int slot, bool filled) {
        if (ColorPreviewWnd* w = Preview())
            w->OnPlayerEquipmentChanged(slot, filled);
    };
    CharacterWindows().dyeWindowOpen = DyeWindowOpen;

    DesktopWorldLinks& desktop = DesktopWorld();
    desktop.closePopupsOutside = ClosePopupsOutside;
    // The row travels through the desktop as a pointer-sized value and is narrowed back here. The
    // result is false without a corpse window or when the window does not take the command.
    desktop.popupChoice[kCorpseMenu] = [](intptr_t row, int32_t choice) {
        CorpseLootWnd* w = Corpse();
        return w && w->OnMenuCommand(int32_t(row), choice);
    };
    // Tooltips come back when the menu closes, so the closing has to be reported under this same
    // index.
    desktop.popupClosed[kCorpseMenu] = [](intptr_t) {
        if (CorpseLootWnd* w = Corpse())
            w->EnableTooltips();
    };
}
