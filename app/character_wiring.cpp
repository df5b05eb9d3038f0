// The action bars, the actions window and the activation window wired into the shell: their factories and layout
// writers, the UI manager's and the messages' calls into them, drops onto the world, the pack and gear as the
// bars' item source, the filter menu, the stance handlers and the keys.
#include "app/character_wiring.h"

#include <string>

#include "app/desktop_local.h"
#include "app/input_actions.h"
#include "app/keymap.h"
#include "core/list.h"
#include "game/entities/game_world.h"
#include "game/entities/scene_instance.h"
#include "game/player/player.h"
#include "gui/glyph.h"
#include "gui/windows/game_window.h"
#include "gui/windows/tree_list.h"
#include "ui/character/action_bar_window.h"
#include "ui/character/actions_window.h"
#include "ui/character/activation_window.h"
#include "ui/character_links.h"
#include "ui/hud_upkeep.h"
#include "ui/item_windows.h"
#include "ui/items/gear_wnd.h"
#include "ui/items/item_record.h"
#include "ui/items/pack_wnd.h"
#include "ui/known_actions.h"
#include "ui/layout_writers.h"
#include "ui/request_links.h"
#include "ui/ui_manager.h"
#include "ui/ui_shell.h"
#include "ui/ui_windows.h"
#include "ui/window_layout.h"

namespace {

// Bit in a known action's flags: barsAddAction puts an action on the first bar by itself only when
// this bit is set.
constexpr uint32_t kOnBarsWhenDefined = 0x8000;
constexpr int32_t kWornSlots = 21, kExtraWornSlot = 25;  // gear slots 0-20 and 25 hold worn items
// The first three are the stances the keys switch between. kStanceLimit is a threshold and not a
// stance that is set here: from 132 up, ToggleProne refuses with a chat line instead of changing
// anything.
constexpr int32_t kStanceUpright = 0, kStanceStealth = 1, kStanceProne = 2, kStanceLimit = 132;
// Player state bit that blocks going upright and toggling prone; ToggleStealth does not test it.
constexpr uint32_t kPlayerNoStanceFlag = 0x10000;

// Gives null when the window is null or of another class, so each caller tests the result before
// using it.
ActionBar* AsBar(GameWindow* window) {
    return dynamic_cast<ActionBar*>(window);
}

// Calls fn for bar 0, then bar 1, leaving out a bar that does not exist. Callers therefore need no
// null check, and with no bars at all nothing happens.
template <typename Fn>
void ForBars(Fn&& fn) {
    for (int32_t i = 0; i < 2; ++i)
        if (ActionBar* bar = ActionBar::Bar(i))
            fn(*bar);
}

// ---- Factories ------------------------------------------------------------------------------------------------------

GameWindow* MakeActionBar(const UiWindowRequest& request) {
    // May be null when the request carries no settings; the defaults below then apply.
    const ActionBarSetting* s = request.actionBar;
    // Held to one or two: a count of 0 or 1 gives 1, and 2 or more gives 2.
    const int32_t bars = request.actionBarCount > 1 ? 2 : 1;
    // Without settings a bar gets 2 rows of 12 columns and is not vertical.
    auto* bar = new ActionBar(request.index, s ? s->rows : 2, s ? s->columns : 12, bars, s && s->vertical != 0);
    // A window that fails to create is deleted here, and the null result tells the caller there is
    // none.
    if (!bar->Create(UiShellCall::Desktop(), request.placement)) {
        delete bar;
        return nullptr;
    }
    // The saved slots go in before the sync so that the bar is handed out already showing them.
    // Saved actions that become known only later are placed by PlaceSavedAction.
    bar->slots.ApplySavedSlots(ToolbarSlots());
    bar->Sync();
    return bar;
}

GameWindow* MakeActions(const UiWindowRequest& request) {
    auto* actions = new ActionsWnd;
    const WindowLayout* layout = request.layout;
    // With no saved layout the window starts with top-level-only off and expand-all on. A saved
    // layout with alh 1 and alx 0 gives the reverse. SaveActionsExtras writes the same two fields.
    if (!actions->Create(UiShellCall::Desktop(), request.placement, layout && layout->alh, !layout || layout->alx)) {
        delete actions;
        return nullptr;
    }
    return actions;
}

GameWindow* MakeActivation(const UiWindowRequest& request) {
    auto* activation = new ActivationWnd;
    if (!activation->Create(UiShellCall::Desktop(), request.placement)) {
        delete activation;
        return nullptr;
    }
    return activation;
}

// Counterpart of MakeActions: stores the two view choices as 0 or 1, and leaves the layout
// untouched for a window of another class.
void SaveActionsExtras(GameWindow* window, WindowLayout* layout) {
    if (auto* actions = dynamic_cast<ActionsWnd*>(window)) {
        layout->alh = actions->TopLevelOnly() ? 1 : 0;
        layout->alx = actions->ExpandAll() ? 1 : 0;
    }
}

void WriteBarLines(GameWindow* window, std::string* out) {
    if (ActionBar* bar = AsBar(window))
        bar->slots.WriteSlots(out);
}

// ---- The bars' item source: the pack's and the gear's live items ----------------------------------------------------

bool FindLive(int32_t kind, int32_t baseId, int32_t* itemId, uint32_t* properties, int32_t* iconId, const char** name,
              ItemAction** action) {
    // Kind 0 searches the pack, every other kind the gear. The first slot holding the base id
    // wins, so with duplicates the lowest slot is taken.
    const ItemRecord* found = nullptr;
    if (kind == 0) {
        if (PackWnd* pack = ThePackWnd())
            for (int32_t i = 0; i < pack->SlotCount() && !found; ++i)
                if (const ItemRecord* r = pack->GetSlotRecord(i); r && r->baseId == baseId)
                    found = r;
    } else if (GearWnd* gear = GearWnd::Current()) {
        // Runs from 0 to 25 but skips 21 to 24, which do not count as worn slots.
        for (int32_t i = 0; i <= kExtraWornSlot && !found; ++i) {
            if (i >= kWornSlots && i != kExtraWornSlot)
                continue;
            if (const ItemRecord* r = gear->GetSlotItem(false, i); r && r->baseId == baseId)
                found = r;
        }
    }
    // The output values are written only on success; after false the caller's variables are as
    // they were.
    if (!found)
        return false;
    *itemId = found->itemId;
    *properties = found->properties;
    *iconId = found->iconId;
    *name = found->name;
    *action = found->action.get();
    // The action handed out is a plain pointer, still owned by the item record. The bars must drop
    // it before the record goes; releaseBarAction, detachActionBarRecords and clearActions exist
    // to clear such pointers.
    return true;
}

// ---- Saved slots of actions defined after the bars were built -------------------------------------------------------

void PlaceSavedAction(uint32_t actionId) {
    // Called from addAction when an action becomes known, to fill the slots the player had saved
    // for it. The same index is used in the saved table and on the bar.
    const ToolbarSlotTable& saved = ToolbarSlots();
    ForBars([&](ActionBar& bar) {
        // A bar whose saved slots are not applied yet is left alone.
        if (!bar.slots.SlotsApplied())
            return;
        bool placed = false;
        // Slot numbers count from 1 and indexes from 0, hence the two subtractions: a bar with
        // slots 13 to 24 visits indexes 12 to 23.
        for (int32_t i = bar.slots.FirstSlot() - 1; i <= bar.slots.LastSlot() - 1; ++i) {
            const ToolbarSlot& s = saved.slots[i];
            const BarSlot* slot = bar.slots.Slot(i);
            // Only an empty slot is filled, so whatever occupies it by now stays. An action saved
            // in several slots goes into each of them; PlaceAction stands first in the "or" so
            // that it still runs after an earlier success.
            if (s.kind == kToolbarAction && uint32_t(s.id) == actionId && slot && slot->tag == kBarSlotEmpty)
                placed = bar.slots.PlaceAction(i, actionId) >= 0 || placed;
        }
        if (placed)
            bar.Sync();
    });
}

// ---- Stances ------------------------------------------------------------------------------------------------------

bool StanceBlocked(const Player* player, bool checkFlag) {
    // A missing player counts as blocked and is tested first, so callers may use the pointer once
    // this returns false.
    return !player || player->busy || player->IsInSpecialStance() ||
           (checkFlag && (player->GetStateFlags() & kPlayerNoStanceFlag));
}

void StanceUpright() {
    Player* player = Player::Instance();
    if (StanceBlocked(player, true))
        return;
    player->SetStance(kStanceUpright, false, nullptr);
}

// Stealth goes back to upright; any other stance, prone included, goes to stealth.
void ToggleStealth() {
    Player* player = Player::Instance();
    if (StanceBlocked(player, false))
        return;
    player->SetStance(player->stance == kStanceStealth ? kStanceUpright : kStanceStealth, false, nullptr);
}

void ToggleProne() {
    Player* player = Player::Instance();
    // Tested before StanceBlocked, which refuses silently, so that the player gets the chat line
    // in this case.
    if (player && player->stance >= kStanceLimit) {
        BarChatLine(kCannotNow);
        return;
    }
    if (StanceBlocked(player, true))
        return;
    player->SetStance(player->stance == kStanceProne ? kStanceUpright : kStanceProne, false, nullptr);
}

void ToggleActionBars() {
    ActionBar* main = ActionBar::Bar(0);
    if (!main)
        return;
    // The first bar decides for both. If it is hidden while the second is visible, both end up
    // shown, so the two cannot stay out of step after the key. Without a first bar the key does
    // nothing.
    const bool show = !GameWindow::IsVisible(main);
    main->Show(show, true);
    if (ActionBar* second = ActionBar::Bar(1))
        second->Show(show, true);
}

}  // namespace

// Fills the shared call tables with functions that look up their window on every call, since
// windows can come and go afterwards. Run it once, after the item windows have set their drag
// handler, because dragKind below wraps the one it finds.
void RegisterCharacterWiring() {
    // One factory serves both bars; the request's index tells them apart.
    UiWindows().SetFactory(UiWin::kActionBar1, MakeActionBar);
    UiWindows().SetFactory(UiWin::kActionBar2, MakeActionBar);
    UiWindows().SetFactory(UiWin::kActions, MakeActions);
    UiWindows().SetFactory(UiWin::kActivation, MakeActivation);
    RegisterLayoutWriter(UiWin::kActionBar1, nullptr, WriteBarLines);
    RegisterLayoutWriter(UiWin::kActionBar2, nullptr, WriteBarLines);
    RegisterLayoutWriter(UiWin::kActions, SaveActionsExtras, nullptr);

    BarItemSource& items = ActionBarItemSource();
    // A missing pack or gear window counts as holding nothing, so the bars get 0.
    items.packCount = [](int32_t baseId) {
        PackWnd* pack = ThePackWnd();
        return pack ? pack->CountItems(baseId, 0) : 0;
    };
    items.gearCharges = [](int32_t baseId) {
        GearWnd* gear = GearWnd::Current();
        return gear ? gear->SumCharges(baseId) : 0;
    };
    items.findLive = FindLive;

    ActionBarServices& services = BarServices();
    services.keyLabel = [](int32_t inputAction) -> const char* {
        // One buffer is shared by all calls: a returned label holds only until the next call, so
        // use or copy it before asking for another.
        static char text[34];
        // An action without a key gives an empty string, never null.
        if (!GetActionShortKeyText(text, inputAction))
            text[0] = '\0';
        return text;
    };
    // Ids 11, 12 and 13 run the same functions as the stance keys, with the same checks; other ids
    // do nothing.
    services.runStance = [](int32_t id) {
        switch (id) {
            case 11: StanceUpright(); break;
            case 12: ToggleStealth(); break;
            case 13: ToggleProne(); break;
            default: break;
        }
    };
    services.currentTarget = [](UID* target) {
        GameWorld* world = TheGameWorld();
        // Without a world or a target, the caller's id is left unwritten.
        if (!world || !world->target)
            return false;
        *target = world->target->uid;
        return true;
    };

    UiWindowCallTable& calls = UiWindowCalls();
    calls.actionBarReady = [](GameWindow* bar) {
        ActionBar* b = AsBar(bar);
        // A window that is not an action bar reports ready, as there are no slots to wait for.
        return !b || b->slots.SlotsApplied();
    };
    calls.actionBarSetting = [](GameWindow* bar, ActionBarSetting* setting) {
        if (ActionBar* b = AsBar(bar)) {
            setting->rows = uint16_t(b->slots.Rows());
            setting->columns = uint16_t(b->slots.Columns());
            setting->vertical = b->slots.Vertical() ? 1 : 0;
        }
    };
    // The item id is ignored: all the bar's items are looked up again.
    calls.refreshActionBarItems = [](GameWindow* bar, const UID*) {
        if (ActionBar* b = AsBar(bar)) {
            b->slots.RefreshItems(0);
            b->Sync();
        }
    };
    calls.setActionBarTimer = [](GameWindow* bar, uint32_t action, double endTime) {
        ActionBar* b = AsBar(bar);
        const KnownAction* record = FindKnownAction(TheUIMgr(), action);
        // An unknown action starts no sweep, because the bar needs its record.
        if (b && record) {
            b->slots.StartCooldown(*record, ActionClockNow(), endTime);
            b->Sync();
        }
    };
    calls.clearActionBarTimer = [](GameWindow* bar, uint32_t action) {
        ActionBar* b = AsBar(bar);
        // The action's own timer ran out; a cooldown that still runs keeps its sweep until its end.
        const ActionBarTimes* times = FindActionTimes(action);
        // For example, at time 100 a cooldown ending at 105 is kept, and updateActivation ends it
        // later; with no times, no cooldown, or an end at or before 100, the sweep is ended here.
        if (b && !(times && times->coolingDown && times->cooldownEnd > ActionClockNow())) {
            b->slots.EndCooldown(action);
            b->Sync();
        }
    };
    calls.detachActionBarRecords = [](GameWindow* bar) {
        if (ActionBar* b = AsBar(bar)) {
            // Item slots keep their place and tag and lose only the pointer to the item's action,
            // so RefreshItems can find the item again.
            for (int32_t i = b->slots.FirstSlot() - 1; i <= b->slots.LastSlot() - 1; ++i)
                if (BarSlot* slot = b->slots.Slot(i); slot && slot->tag == kBarSlotItem)
                    slot->item.itemAction = nullptr;
        }
    };

    // The tree-list owner is the actions window, which lays its two tabs out in pages of its own: the current tab
    // is the selected one, a section's tag the tab whose page holds it (a list elsewhere counts as on the current
    // tab, so another window's shared-panel tree is never passed over); filling one of its sections rebuilds the
    // rows, a refresh mark rebuilds them at the next showing.
    calls.treeListCurrentTabTag = [](GameWindow* owner) {
        auto* actions = dynamic_cast<ActionsWnd*>(owner);
        return actions ? actions->SelectedTab() : 0;
    };
    calls.treeListSectionTag = [](GameWindow* owner, Glyph* innerList) {
        auto* actions = dynamic_cast<ActionsWnd*>(owner);
        // -1 stands for a list outside the window's pages, and also for an owner that is not the
        // actions window.
        const int32_t tab = actions ? actions->TabOf(innerList) : -1;
        return tab >= 0 ? tab : actions ? actions->SelectedTab() : 0;
    };
    calls.treeListFillSection = [](GameWindow* owner, TreeList*, TreeListSection* section) {
        auto* actions = dynamic_cast<ActionsWnd*>(owner);
        // A section on neither page is ignored, so filling another tree does not rebuild these
        // rows.
        if (actions && section && actions->TabOf(section->first) >= 0)
            actions->Refresh();
    };
    calls.treeListMarkRefresh = [](GameWindow* owner) {
        if (auto* actions = dynamic_cast<ActionsWnd*>(owner))
            actions->MarkDirty();
    };
    // The window's tabs are Abilities and Mutations only: it has no demo rows whose icon a demo setting could change.
    calls.setDemoIcon = [](GameWindow*, int32_t, const char*) {};

    UiRequestLinks& requests = UiRequestLink();
    requests.setActionEnabled = [](uint32_t action, uint32_t, bool enabled) {
        KnownAction* record = FindKnownAction(TheUIMgr(), action);
        // The record waits while the action is not enabled: the server's answer (a result or a ready status) lets the
        // player use it again.
        if (record)
            record->waiting = enabled ? 0 : 1;
        // An open actions window takes the change; without one the pending mark is written
        // straight into the shared times. An action with no record passes channel 0.
        if (ActionsWnd* actions = ActionsWnd::Current())
            actions->SetActionEnabled(action, record ? record->channel : 0, enabled);
        else
            ActionTimes(action).pending = enabled ? 0 : 1;
        // The bars need the record, so an unknown action stops here, after the window or the
        // pending mark has been updated.
        if (!record)
            return;
        ForBars([&](ActionBar& bar) {
            bar.slots.SetActionBusy(*record, enabled);
            bar.Sync();
        });
    };
    // Hands the timer on without looking for a running row, unlike showActionTimer.
    requests.startActionBarTimer = [](uint32_t action, int32_t, uint32_t, double endTime) {
        const KnownAction* record = FindKnownAction(TheUIMgr(), action);
        if (ActivationWnd* activation = ActivationWnd::Current(); activation && record)
            activation->Start(int32_t(action), record->name, record->channel, endTime);
    };
    requests.showActionTimer = [](uint32_t action, double endTime) {
        // A confirmed timer shows its row unless one already runs for the action.
        ActivationWnd* activation = ActivationWnd::Current();
        const KnownAction* record = FindKnownAction(TheUIMgr(), action);
        if (!activation || !record)
            return;
        for (const Activation& a : activation->List().Activations())
            if (a.actionId == int32_t(action))
                return;
        activation->Start(int32_t(action), record->name, record->channel, endTime);
    };
    requests.removeActionTimer = [](uint32_t action) {
        if (ActivationWnd* activation = ActivationWnd::Current())
            activation->Clear(int32_t(action));
    };

    CharacterWindowLinks& c = CharacterWindows();
    c.refreshSkills = [] {
        if (ActionsWnd* actions = ActionsWnd::Current())
            actions->Refresh();
    };
    c.addAction = [](const KnownAction& action) {
        // Done before the window is looked up, so the bars get the saved action even when the
        // actions window does not exist. The result speaks for the window only.
        PlaceSavedAction(action.actionId);
        ActionsWnd* actions = ActionsWnd::Current();
        return actions && actions->AddAction(action);
    };
    c.removeAction = [](uint32_t action) {
        if (ActionsWnd* actions = ActionsWnd::Current())
            actions->RemoveAction(action);
    };
    c.setActionState = [](uint32_t action, int32_t state) {
        if (ActionsWnd* actions = ActionsWnd::Current())
            actions->SetActionToggled(action, state);
    };
    // Only the first bar receives new actions this way, and it is brought into view first if
    // hidden.
    c.barsAddAction = [](const KnownAction& action) {
        ActionBar* main = ActionBar::Bar(0);
        if (!main || !(action.flags & kOnBarsWhenDefined))
            return;
        if (!GameWindow::IsVisible(main))
            main->Show(true, false);
        // No slot index is named here, in contrast to PlaceSavedAction. The layout is saved only
        // when the action found a place.
        if (main->slots.PlaceAction(-1, action.actionId) >= 0) {
            main->Sync();
            ActionBar::SaveLayout();
        }
    };
    c.barsRemoveAction = [](uint32_t action) {
        ForBars([&](ActionBar& bar) {
            bar.slots.RemoveAction(action);
            bar.Sync();
        });
    };
    c.barsResetAction = [](uint32_t action) {
        ActionTimes(action).pending = 0;
        if (const KnownAction* record = FindKnownAction(TheUIMgr(), action))
            ForBars([&](ActionBar& bar) {
                // Despite the method's name, the second argument means enabled, as in
                // setActionEnabled: true makes the slot usable again.
                bar.slots.SetActionBusy(*record, true);
                bar.Sync();
            });
    };
    // Copies the entry as it stands now, so this line must come after barsRemoveAction is set.
    c.removeActionButtons = c.barsRemoveAction;
    // The end time comes first here and the action second, the reverse of the other timer calls.
    c.startActionCooldown = [](double endTime, uint32_t action) {
        if (ActionsWnd* actions = ActionsWnd::Current())
            actions->StartCooldown(endTime, action);
        const KnownAction* record = FindKnownAction(TheUIMgr(), action);
        if (!record)
            return;
        // With no actions window to take the cooldown, the times are recorded here.
        // updateActivation reads them to find cooldowns that have run out.
        if (!ActionsWnd::Current()) {
            ActionBarTimes& t = ActionTimes(action);
            t.cooldownStart = ActionClockNow();
            t.cooldownEnd = endTime;
            t.coolingDown = 1;
        }
        ForBars([&](ActionBar& bar) {
            bar.slots.StartCooldown(*record, ActionClockNow(), endTime);
            bar.Sync();
        });
    };

    ItemWindowLinks& w = ItemWindows();
    // The bars hold plain pointers to item actions (see FindLive), so both are told to let go of
    // this one.
    w.releaseBarAction = [](const ItemAction* action) {
        ForBars([&](ActionBar& bar) { bar.slots.ReleaseItemAction(action); });
    };
    w.refreshBarItem = [](int32_t) {
        // Callers pass an item id or a base id: every item slot is found again (a handful of slots).
        ForBars([](ActionBar& bar) {
            bar.slots.RefreshItems(0);
            bar.Sync();
        });
    };

    HudUpkeepLinks& upkeep = HudUpkeepLink();
    // Regular upkeep: the activation rows first, then expired cooldowns, then the sweeps of those
    // still running.
    upkeep.updateActivation = [] {
        if (ActivationWnd* activation = ActivationWnd::Current())
            activation->Update();
        // Cooldowns that ran out end on the bars and in the actions window.
        const double now = ActionClockNow();
        UIMgr* ui = TheUIMgr();
        V3DLIST* list = ui ? ui->knownActions : nullptr;
        // A missing manager or list gives a null first node, and the loop does not run.
        for (V3DLISTNODE* node = list ? list->head : nullptr; node; node = node->next) {
            const auto* action = static_cast<const KnownAction*>(node->data);
            const ActionBarTimes* t = action ? FindActionTimes(action->actionId) : nullptr;
            // An end equal to the present time counts as over: with now at 50, an end of 50 is
            // finished and 50.5 is skipped.
            if (!t || !t->coolingDown || t->cooldownEnd > now)
                continue;
            const uint32_t id = action->actionId;
            // The cooling mark has to be cleared with or without the window; left set, the same
            // cooldown would be ended again at every update.
            if (ActionsWnd* actions = ActionsWnd::Current())
                actions->EndCooldown(id);
            else
                ActionTimes(id).coolingDown = 0;
            ForBars([&](ActionBar& bar) {
                bar.slots.EndCooldown(id);
                bar.Sync();
            });
        }
        // Runs after the expired cooldowns are ended and with the same clock reading, so both
        // steps agree on what is over.
        ForBars([&](ActionBar& bar) { bar.UpdateSweeps(now); });
    };
    upkeep.clearActions = [] {
        if (ActionsWnd* actions = ActionsWnd::Current())
            actions->ClearRows();
        // Item slots stay on the bars but give up their action pointers; slots of other kinds are
        // not touched here.
        ForBars([](ActionBar& bar) {
            for (int32_t i = bar.slots.FirstSlot() - 1; i <= bar.slots.LastSlot() - 1; ++i)
                if (BarSlot* slot = bar.slots.Slot(i); slot && slot->tag == kBarSlotItem)
                    slot->item.itemAction = nullptr;
        });
        ResetActionBarTimes();
    };

    DesktopWorldLinks& desktop = DesktopWorld();
    desktop.removeSlotFromBars = [](Glyph* control) {
        int32_t index = -1;
        if (ActionBar* bar = ActionBar::FromSlotGlyph(control, &index)) {
            bar->slots.RemoveSlot(index);
            bar->Sync();
        }
    };
    // Static so that the lambda below can reach it without a capture.
    static int (*itemDragKind)(Glyph*) = nullptr;
    // Must be read before dragKind is replaced. Running this twice would store the new handler as
    // its own fallback, and a control it does not know would then recurse without end.
    itemDragKind = desktop.dragKind;
    // Bar slots are asked first, then action icons, then the earlier handler; 0 means no one
    // claims the control. A bar slot carries its drag kind in userA.
    desktop.dragKind = [](Glyph* control) {
        if (ActionBar::FromSlotGlyph(control, nullptr))
            return int(control->userA);
        if (ActionsWnd::IconAction(control, nullptr))
            return int(kDragActionsIcon);
        return itemDragKind ? itemDragKind(control) : 0;
    };
    desktop.popupChoice[ActionsWnd::kFilterMenuKind] = [](intptr_t, int32_t choice) {
        ActionsWnd* actions = ActionsWnd::Current();
        // False reports the choice as not handled: the window is gone or the command is another
        // one.
        if (!actions || choice != ActionsWnd::kTopLevelCommand)
            return false;
        actions->ToggleTopLevelOnly();
        return true;
    };
    // The filter menu needs nothing when it closes.
    desktop.popupClosed[ActionsWnd::kFilterMenuKind] = [](intptr_t) {};
}

// Fills only the entries for this file's windows and stances; the other handlers in the table are
// left as they are.
void AddCharacterActionHandlers(ActionHandlers& handlers) {
    handlers.ActionToggleActionsWnd = [] {
        if (ActionsWnd* actions = ActionsWnd::Current())
            actions->Show(!GameWindow::IsVisible(actions), true);
    };
    handlers.ActionToggleActionBars = ToggleActionBars;
    // Each existing bar receives the slot number, and UseSlotByKey decides what the bar does with
    // it.
    handlers.ActionUseSlot = [](int32_t slot) { ForBars([&](ActionBar& bar) { bar.UseSlotByKey(slot); }); };
    handlers.ActionStanceUpright = StanceUpright;
    handlers.ActionToggleStealth = ToggleStealth;
    handlers.ActionToggleProne = ToggleProne;
}
