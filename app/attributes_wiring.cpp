// The attributes and augmentation windows wired into the UI manager, the character messages, the vitals panel, the
// pack and the desktop.
#include "app/attributes_wiring.h"

#include "app/desktop_local.h"
#include "app/input_actions.h"
#include "game/player/player.h"
#include "ui/character/attribute_links.h"
#include "ui/character/attributes_wnd.h"
#include "ui/character/augmentation_wnd.h"
#include "ui/character_links.h"
#include "ui/hud_upkeep.h"
#include "ui/items/pack_links.h"
#include "ui/layout_writers.h"
#include "ui/ui_manager.h"
#include "ui/ui_shell.h"
#include "ui/ui_windows.h"
#include "ui/vitals_wnd.h"
#include "ui/window_layout.h"

namespace {

// Looks the window up afresh on each call, so no pointer to it is kept here that could outlive it.
// Null comes back when there is no UI manager, no window in the slot or one of another type, and
// callers must test for that.
AttributesWnd* Attributes() {
    UIMgr* ui = TheUIMgr();
    return ui ? dynamic_cast<AttributesWnd*>(ui->Window(UiWin::kAttributes)) : nullptr;
}

AugmentationWnd* Augmentation() {
    UIMgr* ui = TheUIMgr();
    return ui ? dynamic_cast<AugmentationWnd*>(ui->Window(UiWin::kAugmentation)) : nullptr;
}

// The caller gets a built, hidden window, or null after a failed Build, in which case the
// half-made window is deleted here first.
GameWindow* MakeAttributes(const UiWindowRequest& request) {
    auto* w = new AttributesWnd;
    if (!w->Build(UiShellCall::Desktop(), request.placement)) {
        delete w;
        return nullptr;
    }
    // The tab and build row come back from the same two layout fields that SaveAttributesExtras
    // writes, so change both functions together. Without a layout the window keeps its own
    // starting values.
    if (request.layout) {
        w->SelectTab(int32_t(request.layout->av));
        w->buildRow = int32_t(request.layout->bs);
    }
    w->FillBuildList();
    // The qualified call runs the base class's Show directly, so an override in the window class
    // does not run while the window is being made.
    w->GameWindow::Show(false, false);
    return w;
}

GameWindow* MakeAugmentation(const UiWindowRequest& request) {
    auto* w = new AugmentationWnd;
    if (!w->Build(UiShellCall::Desktop(), request.placement)) {
        delete w;
        return nullptr;
    }
    w->GameWindow::Show(false, false);
    return w;
}

// The casts keep the bits, so a row of -1 is stored as 4294967295 and MakeAttributes turns it back
// into -1.
void SaveAttributesExtras(GameWindow* window, WindowLayout* layout) {
    if (auto* w = dynamic_cast<AttributesWnd*>(window); w && layout) {
        layout->av = uint32_t(w->currentTab);
        layout->bs = uint32_t(w->GetBuildRow());
    }
}

void ToggleAttributes() {
    if (AttributesWnd* w = Attributes())
        w->Show(!GameWindow::IsVisible(w), true);
}

}  // namespace

// The handlers capture nothing and look their window up when called, so registering them needs no
// window to exist yet.
void RegisterAttributesWiring() {
    UiWindows().SetFactory(UiWin::kAttributes, MakeAttributes);
    UiWindows().SetFactory(UiWin::kAugmentation, MakeAugmentation);
    RegisterLayoutWriter(UiWin::kAttributes, SaveAttributesExtras, nullptr);

    CharacterWindowLinks& c = CharacterWindows();
    c.showRespecConfirm = [](const char* text) {
        if (AttributesWnd* w = Attributes())
            w->ShowRespecConfirm(text);
    };
    c.respecDone = [] {
        if (AttributesWnd* w = Attributes())
            w->EndRespec();
    };
    c.respecErrorText = GetRespecErrorText;
    c.augmentErrorText = GetAugmentErrorText;
    c.clearAugmentErrorText = GetClearErrorText;

    // Entering the world again: the points the attribute and augmentation windows hold unsent are let go.
    HudUpkeepLink().clearSkills = [] {
        if (AttributesWnd* w = Attributes())
            w->ClearPending(false);
        // A separate test rather than an else: either window may exist without the other.
        if (AugmentationWnd* w = Augmentation())
            w->ClearPending();
    };

    VitalsLinkTable& v = VitalsLinks();
    v.attributesLevel = [](int32_t level) {
        if (AttributesWnd* w = Attributes())
            w->OnLevelChanged(level);
    };
    // The new level is ignored; the window is refreshed as a whole instead.
    v.augmentationLevel = [](int32_t) {
        if (AugmentationWnd* w = Augmentation())
            w->Refresh();
    };
    v.attributesAttribute = [](int32_t attribute, int32_t base, uint32_t value) {
        if (AttributesWnd* w = Attributes())
            w->OnAttributeChanged(attribute, base, int32_t(value), 0);
    };
    v.openAttributesWindow = [] {
        if (AttributesWnd* w = Attributes())
            w->Show(true, true);
    };

    AttributeLinks().serverWindowShown = [](bool shown) {
        Player* player = Player::Instance();
        if (!player)
            return;
        // Showing the window takes the player out of combat mode. Closing it does not switch
        // combat back on directly but leaves that to the queued change.
        if (shown)
            player->SetCombatMode(false, true);
        else
            player->ProcessQueuedCombatMode();
    };

    PackLinks().openAugmentation = [](const ItemRecord& record) {
        if (AugmentationWnd* w = Augmentation())
            w->Open(record);
    };

    DesktopWorldLinks& desktop = DesktopWorld();
    // False tells the caller that no window was there to take the choice.
    desktop.popupChoice[AttributesWnd::kMenuKind] = [](intptr_t, int32_t choice) {
        AttributesWnd* w = Attributes();
        if (!w)
            return false;
        w->OnMenuCommand(choice);
        return true;
    };
    // The respec menu has no closing step.
    desktop.popupClosed[AttributesWnd::kMenuKind] = [](intptr_t) {};
}

// True means only that the window existed and was passed the request; an unmatched tab text is not
// reported.
bool ShowAttributesForServer(bool open, const char* tabText) {
    AttributesWnd* w = Attributes();
    if (!w)
        return false;
    w->ShowForServer(open, tabText);
    return true;
}

void AddAttributesActionHandlers(ActionHandlers& handlers) {
    handlers.ActionToggleAttributesWnd = ToggleAttributes;
}
