// The pack window wired into the shell: factory, layout lines, the item entry points' pack calls, the item menu's
// owner, the money display and the pack key.
#include "app/pack_wiring.h"

#include <string>

#include "app/desktop_local.h"
#include "app/input_actions.h"
#include "gui/glyph.h"
#include "gui/windows/game_window.h"
#include "ui/flash_panels.h"
#include "ui/item_windows.h"
#include "ui/items/item_record.h"
#include "ui/items/money_display.h"
#include "ui/items/pack_wnd.h"
#include "ui/layout_writers.h"
#include "ui/request_links.h"
#include "ui/ui_manager.h"
#include "ui/ui_shell.h"
#include "ui/ui_windows.h"
#include "ui/window_layout.h"

namespace {

// Connects the pack window to the rest of the client by filling shared link tables with small
// functions. The window registry receives a factory and the layout code a pair of savers, while
// item, request, menu and money calls are forwarded to the pack. The forwarding functions look the
// pack up afresh on each call and keep no pointer, so they can be registered before the pack
// exists and stay valid when it is replaced. Without a pack they do nothing or answer null, 0 or
// false.
constexpr int32_t kPackMenuKind = 1;
constexpr uint32_t kCannotDestroy = 0x4;  // the destroy question's flag

// Builds the pack from its saved layout, which may be null: then the filter is off, no tab data is
// passed and the first tab, 0, is asked for. A pack whose Create fails is deleted here, so the
// caller gets either a finished window or null.
GameWindow* MakePack(const UiWindowRequest& request) {
    auto* pack = new PackWnd;
    const WindowLayout* layout = request.layout;
    // Set before Create, so the saved filter choice is already in force while the window is built.
    PackFilterToTop() = layout && layout->ft ? 1 : 0;
    if (!pack->Create(UiShellCall::Desktop(), request.title, request.placement, layout ? &layout->packTabs : nullptr,
                      layout ? layout->ptPack : 0)) {
        delete pack;
        return nullptr;
    }
    return pack;
}

// The filter setting lives outside the window, so it is saved even when the cast fails; the tab is
// then left as the layout had it.
void SavePackExtras(GameWindow* window, WindowLayout* layout) {
    // The current tab as a byte: no tab (-1) reads back as the first one. The slot may hold another window.
    if (auto* pack = dynamic_cast<PackWnd*>(window))
        layout->ptPack = uint8_t(pack->CurrentTab());
    layout->ft = PackFilterToTop();
}

void WritePackLines(GameWindow* window, std::string* out) {
    if (auto* pack = dynamic_cast<PackWnd*>(window))
        pack->WriteTabLines(out);
}

// Maps the item code's window names to the UI manager's slots. The result may be null, so callers
// test it.
GameWindow* Window(ItemWindow which) {
    UIMgr* ui = TheUIMgr();
    if (!ui)
        return nullptr;
    switch (which) {
        case ItemWindow::kPack:
            return ui->Window(UiWin::kPack);
        case ItemWindow::kGear:
            return ui->Window(UiWin::kGear);
        case ItemWindow::kVault:
            return ui->Window(UiWin::kVault);
        case ItemWindow::kMountInventory:
            return ui->Window(UiWin::kMount);
    }
    return nullptr;
}

}  // namespace

void RegisterPackWiring() {
    UiWindows().SetFactory(UiWin::kPack, MakePack);
    RegisterLayoutWriter(UiWin::kPack, SavePackExtras, WritePackLines);

    ItemWindowLinks& w = ItemWindows();
    w.packSetItem = [](int32_t slot, const ItemRecord& record) {
        if (PackWnd* pack = ThePackWnd())
            pack->SetSlotItem(slot, record, false);
    };
    w.packClearSlot = [](int32_t slot) {
        if (PackWnd* pack = ThePackWnd())
            pack->ClearSlot(slot, false);
    };
    w.packItem = [](int32_t slot) -> ItemRecord* {
        PackWnd* pack = ThePackWnd();
        return pack ? pack->GetSlotRecord(slot) : nullptr;
    };
    // Searches from slot 0 upwards and stops at the first match: an id held in slots 3 and 9 gives
    // 3. The slot output is optional and is left untouched when nothing matches.
    w.packFindById = [](int32_t itemId, int32_t* slot) -> ItemRecord* {
        PackWnd* pack = ThePackWnd();
        if (!pack)
            return nullptr;
        for (int32_t i = 0; i < pack->SlotCount(); ++i)
            if (ItemRecord* r = pack->GetSlotRecord(i); r && r->itemId == itemId) {
                if (slot)
                    *slot = i;
                return r;
            }
        return nullptr;
    };
    w.packSetTabCount = [](int32_t count) {
        if (PackWnd* pack = ThePackWnd())
            pack->SetSlotCount(count);
    };
    // Cancelling a move and giving back a held-back item are the same operation for the pack, so
    // this entry and the next both end in RestoreSlot.
    w.packCancelPendingMove = [](int32_t slot) {
        if (PackWnd* pack = ThePackWnd())
            pack->RestoreSlot(slot);
    };
    w.packRestoreHeldBack = [](int32_t slot) {
        if (PackWnd* pack = ThePackWnd())
            pack->RestoreSlot(slot);
    };
    w.packMoveItem = [](int32_t from, int32_t to) {
        if (PackWnd* pack = ThePackWnd())
            pack->SwapSlots(from, to);
    };
    // The delta comes before the slot. Both are int32_t, so the compiler would not notice them
    // exchanged.
    w.packRefreshSlot = [](int32_t delta, int32_t slot, bool countChanged, bool flagsChanged) {
        if (PackWnd* pack = ThePackWnd())
            pack->OnSlotChanged(delta, slot, countChanged, flagsChanged);
    };
    w.packRefreshSlotItem = [](int32_t slot, int32_t) {
        // The server kept the item where it was: whatever the move held back goes back, and the slot is redrawn.
        if (PackWnd* pack = ThePackWnd()) {
            // Restoring comes first so that the redraw shows the slot's final content.
            pack->RestoreSlot(slot);
            if (PackSlot* s = pack->Slot(slot))
                s->Refresh();
        }
    };
    w.bringToFront = [](ItemWindow which) {
        if (GameWindow* window = Window(which); window && window->glyph)
            Glyph::BringToFront(window->glyph);
    };

    UiRequestLinks& requests = UiRequestLink();
    // False means no pack, no such slot or an empty slot, and neither output is written then. Each
    // output may be null when the caller does not need it.
    requests.packTab = [](int32_t slot, bool* enabled, uint32_t* flags) {
        PackWnd* pack = ThePackWnd();
        PackSlot* s = pack ? pack->Slot(slot) : nullptr;
        if (!s || s->IsEmpty())
            return false;
        const ItemRecord& r = s->slot.record;
        if (enabled)
            *enabled = s->IsEnabled();
        // The conditional covers the whole "or": either bit alone gives 0x4, both together still
        // give 0x4, and neither gives 0.
        if (flags)
            *flags = (r.properties & 0x8) || (r.stateFlags & kStatePrecious) ? kCannotDestroy : 0;
        return true;
    };
    requests.packItemCount = [](int32_t templateId) {
        PackWnd* pack = ThePackWnd();
        return pack ? pack->CountItems(templateId, 0) : 0;
    };

    // The menu kind is the index into both popup tables, so a choice and the closing of the same
    // menu reach the same owner.
    DesktopWorld().popupChoice[kPackMenuKind] = [](intptr_t target, int32_t choice) {
        PackWnd* pack = ThePackWnd();
        return pack && pack->OnMenuCommand(target, choice);
    };
    DesktopWorld().popupClosed[kPackMenuKind] = [](intptr_t) {
        if (PackWnd* pack = ThePackWnd())
            pack->EnableTooltips();
    };
    FlashPanels().packShowCash = [](int32_t amount) {
        // A negative amount is shown as 0; converted directly, -5 would become 4294967295 - 4 =
        // 4294967291. The money display is tested separately because a pack may be without one.
        if (PackWnd* pack = ThePackWnd(); pack && pack->money)
            pack->money->SetAmount(uint32_t(amount < 0 ? 0 : amount));
    };
}

// The key shows or hides an existing pack, judged by its visibility at that moment; it does not
// create one.
void AddPackActionHandlers(ActionHandlers& handlers) {
    handlers.ActionTogglePackWnd = [] {
        if (PackWnd* pack = ThePackWnd())
            pack->Show(!GameWindow::IsVisible(pack), true);
    };
}
