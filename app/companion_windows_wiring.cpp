// The owned companions' windows wired into the shell (see companion_windows_wiring.h).
#include "app/companion_windows_wiring.h"

#include <new>

#include "app/desktop_local.h"
#include "game/entities/actor.h"
#include "game/entities/entity_links.h"
#include "game/entities/world_object.h"
#include "game/player/companions/companion_links.h"
#include "game/player/companions/pnpc_mgr.h"
#include "ui/companions/companion_info_wnd.h"
#include "ui/companions/companion_vitals_wnd.h"
#include "ui/companions/companion_windows.h"
#include "ui/companions/garage_wnd.h"
#include "ui/hud_upkeep.h"
#include "ui/item_windows.h"
#include "ui/items/item_record.h"
#include "ui/items/pack_links.h"
#include "ui/layout_writers.h"
#include "ui/prompts.h"
#include "ui/request_links.h"
#include "ui/ui_manager.h"
#include "ui/ui_shell.h"
#include "ui/ui_windows.h"
#include "ui/window_layout.h"

namespace {

// The item entry points' containers: the mount's (or vehicle's) bag and the pet's.
constexpr int32_t kMountBag = 3;
constexpr int32_t kPetBag = 11;
// The world's owned vitals windows: 0 the mount's, 1 the vehicle's.
constexpr int kMountWindows = 0;

// The pet window's saved tab, applied once the window is made.
uint8_t g_petTab = 0;

// The bag entries below turn their container number into a tab here. A number other than the two
// bags gives null, and so does a missing tab, so callers test for null once and then do nothing.
CompanionInventoryTab* Bag(int32_t container) {
    if (container != kMountBag && container != kPetBag)
        return nullptr;
    return CompanionInventory(container == kPetBag);
}

// Making a window takes two steps, and the second can fail. A window that was not built is deleted
// here and null is returned; a built one passes to the caller.
GameWindow* MakeVitals(const UiWindowRequest& request, bool pet) {
    auto* w = new CompanionVitalsWindow(pet);
    if (!w->Build(UiShellCall::Desktop(), request.placement)) {
        delete w;
        return nullptr;
    }
    return w;
}

GameWindow* MakeInfo(const UiWindowRequest& request, bool pet) {
    auto* w = new CompanionInfoWindow(pet);
    // A title in the request wins; otherwise the default follows the kind of window.
    const char* title = request.title ? request.title : pet ? "Pet Info" : "Mount Info";
    if (!w->Build(UiShellCall::Desktop(), request.placement, title)) {
        delete w;
        return nullptr;
    }
    // The saved tab is restored in two ways. The mount window selects its tab at once, while the
    // pet window's tab is only noted in g_petTab and selected later through the petInfoRestoreTab
    // entry. Without a saved layout neither is touched.
    if (request.layout) {
        if (pet)
            g_petTab = request.layout->ptPet;
        else
            w->SelectTab(request.layout->mt);
    }
    return w;
}

// Follows the same rule as the makers above: null means that creation failed and nothing is left
// to free.
GameWindow* MakeGarage(const UiWindowRequest& request) {
    auto* w = new GarageWindow;
    if (!w->Create(UiShellCall::Desktop(), request.placement)) {
        delete w;
        return nullptr;
    }
    return w;
}

// The counterpart of the tab restoring in MakeInfo, shared by both windows, with isPet picking the
// field. A negative tab is not saved, because narrowing would turn -1 into 255.
void SaveInfoTab(GameWindow* window, WindowLayout* layout) {
    auto* info = dynamic_cast<CompanionInfoWindow*>(window);
    if (!info || info->CurrentTab() < 0)
        return;
    (info->isPet ? layout->ptPet : layout->mt) = uint8_t(info->CurrentTab());
}

// The vitals window takes its companion: the bars, the name (the record's, else the actor's) and the buttons.
void FillVitals(bool pet, Actor* subject) {
    CompanionVitalsWindow* w = CompanionVitals(pet);
    if (!w)
        return;
    // The companion is set even when it is null, so the window lets go of the previous one. The
    // name and buttons need an actor and are left alone in that case.
    w->SetCompanion(subject);
    if (!subject)
        return;
    PNPCMgr* mgr = PNPCMgr::Instance();
    // A companion may have no record. The name then falls back to the actor's and, failing that,
    // to an empty string, and the companion counts as not staying.
    const PNPCRecord* r = mgr->GetRecord(mgr->FindByUid(subject->uid));
    w->SetName(r && r->name[0] ? r->name : subject->name ? subject->name : "");
    w->UpdateButtons(subject, r && r->IsStaying());
}

// The pet's window goes through its own show function, while the mount's is touched only when its
// visibility really changes.
void ShowVitals(bool pet, bool show) {
    UIMgr* ui = TheUIMgr();
    if (pet) {
        ShowPetVitals(ui, show);
    } else if (CompanionVitalsWindow* w = CompanionVitals(false)) {
        if (GameWindow::IsVisible(w) != show)
            w->Show(show, true);
    }
    // Hiding the vitals also closes the matching information window. Showing them does not open it
    // again.
    if (!show)
        if (CompanionInfoWindow* info = CompanionInfo(pet))
            if (GameWindow::IsVisible(info))
                info->Show(false, true);
}

// Passes one changed attribute to both places that show it: the bar in the vitals window and the
// stats page of the information window. Either may be missing without stopping the other.
void CompanionAttribute(int which, Actor* companion, int number, int base, uint32_t value) {
    // Only 0 means the mount; any other number selects the pet's windows.
    const bool pet = which != kMountWindows;
    UIMgr* ui = TheUIMgr();
    // This has to come before the lookup below, so that the pet's first attribute finds a window
    // to go to.
    if (pet && ui)
        ui->CreateOnDemand(UiWin::kPetVitals, "Pet Vitals");
    if (CompanionVitalsWindow* w = CompanionVitals(pet))
        w->SetBar(number, base, int32_t(value), int32_t(companion ? companion->GetActorClass() : 0));
    CompanionInfoWindow* info = CompanionInfo(pet, pet);
    if (!info)
        return;
    // The pet's information window takes its companion along with each attribute. The mount's gets
    // it through setInfoSubject or bindCompanionBag.
    if (pet)
        info->SetCompanion(companion);
    if (info->stats)
        info->stats->SetAttribute(int32_t(value), number, base);
}

// Tells the shell how to make the five windows. The two vitals and two information windows share a
// maker each, and the small lambdas add the pet flag that the request does not carry.
void RegisterWindows() {
    UiWindowRegistry& windows = UiWindows();
    windows.SetFactory(UiWin::kMountVitals, [](const UiWindowRequest& r) { return MakeVitals(r, false); });
    windows.SetFactory(UiWin::kPetVitals, [](const UiWindowRequest& r) { return MakeVitals(r, true); });
    windows.SetFactory(UiWin::kMount, [](const UiWindowRequest& r) { return MakeInfo(r, false); });
    windows.SetFactory(UiWin::kPet, [](const UiWindowRequest& r) { return MakeInfo(r, true); });
    windows.SetFactory(UiWin::kCompanion, MakeGarage);
    // One writer serves both windows because it asks the window itself whether it is the pet's.
    RegisterLayoutWriter(UiWin::kMount, SaveInfoTab, nullptr);
    RegisterLayoutWriter(UiWin::kPet, SaveInfoTab, nullptr);

    UiRequestLinks& requests = UiRequestLink();
    // The second half of the pet tab's restoring: it selects the tab MakeInfo noted, or tab 0 when
    // no layout was loaded.
    requests.petInfoRestoreTab = [](GameWindow* window) {
        if (auto* info = dynamic_cast<CompanionInfoWindow*>(window))
            info->SelectTab(g_petTab);
    };
    // A null object is ignored and the keeper stays as it was, whereas setMountKeeper below passes
    // null on to the manager.
    requests.setTransportObject = [](WorldObject* object, int32_t) {
        if (object)
            PNPCMgr::Instance()->SetKeeper(object);
    };
    requests.transportListMode = [](GameWindow* window, int32_t mode) {
        if (auto* garage = dynamic_cast<GarageWindow*>(window)) {
            // The mode is set first so that the list refresh runs under the new one.
            garage->SetMode(mode);
            garage->RefreshList();
        }
    };
}

// Fills the calls the game world makes into these windows. As in CompanionAttribute, which is 0
// for the mount and anything else for the pet.
void RegisterWorldEntries() {
    WorldUiLinks& world = WorldUiLink();
    world.vitalsShown = [](int which) {
        CompanionVitalsWindow* w = CompanionVitals(which != kMountWindows);
        return w && GameWindow::IsVisible(w);
    };
    world.fillVitals = [](int which, Actor* subject) { FillVitals(which != kMountWindows, subject); };
    world.setInfoSubject = [](int which, Actor* subject) {
        const bool pet = which != kMountWindows;
        if (CompanionInfoWindow* info = CompanionInfo(pet, pet && subject))
            info->SetCompanion(subject);
    };
    world.showVitals = [](int which, bool show) { ShowVitals(which != kMountWindows, show); };
    world.setMountKeeper = [](Actor* keeper) { PNPCMgr::Instance()->SetKeeper(keeper); };
    world.companionAttribute = CompanionAttribute;

    // Once a second while they show: the information windows take up a companion that changed, and their pack slots
    // are drawn again (states that change with time, such as a cooling-down item).
    HudUpkeepLink().updateMountInventory = [] {
        // Both kinds are visited, and a hidden or missing window is passed over, so closed windows
        // cost no redrawing.
        for (bool pet : {false, true}) {
            CompanionInfoWindow* info = CompanionInfo(pet);
            if (!info || !GameWindow::IsVisible(info))
                continue;
            info->Refresh();
            if (info->inventory)
                info->inventory->MarkAllForRedraw();
        }
    };
}

// Fills the companion manager's calls into the windows. Each entry looks its window up when it is
// called and keeps no pointer, so a window may be made or closed at any time in between.
void RegisterManagerEntries() {
    CompanionLinks& links = CompanionLink();
    links.refreshGarage = [] {
        if (GarageWindow* g = TheGarageWindow())
            g->RefreshList();
    };
    links.showTowCost = [](int index) {
        if (GarageWindow* g = TheGarageWindow())
            g->OnTowCost(index);
    };
    links.clearVitals = [](bool pet) {
        if (CompanionVitalsWindow* w = CompanionVitals(pet))
            w->SetCompanion(nullptr);
    };
    // Only the pet window is updated. No actor is passed, just the staying state.
    links.setStaying = [](bool staying) {
        if (CompanionVitalsWindow* w = CompanionVitals(true))
            w->UpdateButtons(nullptr, staying);
    };
    links.endRename = [] {
        if (CompanionVitalsWindow* w = CompanionVitals(false))
            w->EndRename();
    };
    // False tells the caller that there is no information window with an inventory page to bind
    // to. On success the companion is set before the refresh, so the page is drawn for the new
    // one.
    links.bindCompanionBag = [](Actor* actor, bool pet) {
        CompanionInfoWindow* info = CompanionInfo(pet);
        if (!info || !info->inventory)
            return false;
        info->SetCompanion(actor);
        info->Refresh();
        return true;
    };
    links.refreshAttributes = [](Actor* actor) {
        CompanionInfoWindow* info = CompanionInfo(false);
        if (info && info->stats)
            info->stats->Fill(actor);
    };
    // An empty slot and a missing tab both count as 0, so the caller cannot tell them apart.
    links.bagListCount = [](int32_t slot, bool pet) -> int32_t {
        CompanionInventoryTab* tab = CompanionInventory(pet);
        const ItemRecord* r = tab ? tab->GetItem(slot) : nullptr;
        return r ? r->count : 0;
    };
    links.bagSlotCount = [](bool pet) -> int32_t {
        CompanionInventoryTab* tab = CompanionInventory(pet);
        return tab ? tab->SlotCount() : 0;
    };
}

// Fills the item code's calls for companion bags. Most of them go through Bag, so an unknown
// container number changes nothing.
void RegisterBagEntries() {
    ItemWindowLinks& items = ItemWindows();
    // Hands out the tab's own pointer, not a copy; companionTakeItem below is the one that gives a
    // separate record.
    items.companionItem = [](int32_t container, int32_t slot) -> ItemRecord* {
        CompanionInventoryTab* tab = Bag(container);
        return tab ? tab->GetItem(slot) : nullptr;
    };
    items.companionRefreshSlot = [](int32_t container, int32_t slot) {
        CompanionInventoryTab* tab = Bag(container);
        // The weight is updated only when the slot exists and has been refreshed.
        if (MountInventorySlot* s = tab ? tab->Slot(slot) : nullptr) {
            s->Refresh();
            tab->UpdateWeight(-1);
        }
    };
    items.companionSetItem = [](int32_t container, int32_t slot, const ItemRecord& record) {
        if (CompanionInventoryTab* tab = Bag(container))
            tab->SetItem(slot, record);
    };
    items.companionTakeItem = [](int32_t container, int32_t slot) -> ItemRecord* {
        CompanionInventoryTab* tab = Bag(container);
        const ItemRecord* held = tab ? tab->GetItem(slot) : nullptr;
        if (!held)
            return nullptr;
        // The copy is made before the slot is cleared, since the held record belongs to the tab.
        // The caller owns the copy and must delete it. An empty slot gives null and changes
        // nothing.
        auto* taken = new (std::nothrow) ItemRecord(*held);
        tab->ClearSlot(slot);
        return taken;
    };
    items.companionSwapSlots = [](int32_t container, int32_t first, int32_t second) {
        if (CompanionInventoryTab* tab = Bag(container))
            tab->MoveItem(first, second);
    };
    items.companionClearSlot = [](int32_t container, int32_t slot) {
        if (CompanionInventoryTab* tab = Bag(container))
            tab->ClearSlot(slot);
    };
    items.companionCancelSplit = [](int32_t container) {
        CompanionInventoryTab* tab = Bag(container);
        // The tab is tested in the loop condition, so a missing one ends the loop at once. Only
        // slots with a split pending are released; the others keep their state.
        for (int32_t i = 0; tab && i < tab->SlotCount(); ++i)
            if (MountInventorySlot* s = tab->Slot(i); s && s->slot.splitPending)
                tab->ReleaseSlot(i);
    };

    PackLinkTable& pack = PackLinks();
    // Gives -1 when the vitals window is hidden or the bag is missing, which keeps that case apart
    // from a bag with 0 slots. The manager's bagSlotCount gives 0 for a missing bag and does not
    // look at visibility.
    pack.companionPackSlots = [](bool pet) -> int32_t {
        CompanionVitalsWindow* vitals = CompanionVitals(pet);
        CompanionInventoryTab* tab = CompanionInventory(pet);
        if (!vitals || !GameWindow::IsVisible(vitals) || !tab)
            return -1;
        return tab->SlotCount();
    };
    // For the pet flag the manager is asked for the active vehicle, otherwise for the active
    // mount.
    pack.activeCompanionIndex = [](bool pet) -> int32_t {
        PNPCMgr* mgr = PNPCMgr::Instance();
        return pet ? mgr->FindActiveVehicle() : mgr->FindActiveMount();
    };
}

// The menu hands over only a slot and a choice, so the bag is fixed by the template argument and
// each menu gets a function of its own. The result says whether there was a tab to take the
// choice.
template <bool Pet>
bool BagMenuChoice(intptr_t slot, int32_t choice) {
    CompanionInventoryTab* tab = CompanionInventory(Pet);
    if (tab)
        tab->OnMenuCommand(int32_t(slot), choice);
    return tab != nullptr;
}

template <bool Pet>
void BagMenuClosed(intptr_t) {
    if (CompanionInventoryTab* tab = CompanionInventory(Pet))
        tab->MenuClosed();
}

// Popup entries are indexed by menu number, and each menu has one entry for a choice and one for
// closing. Both must name the same bag, or the closing would reach the wrong tab.
void RegisterMenus() {
    DesktopWorldLinks& desktop = DesktopWorld();
    desktop.popupChoice[CompanionInventoryTab::kMountMenu] = BagMenuChoice<false>;
    desktop.popupClosed[CompanionInventoryTab::kMountMenu] = BagMenuClosed<false>;
    desktop.popupChoice[CompanionInventoryTab::kPetMenu] = BagMenuChoice<true>;
    desktop.popupClosed[CompanionInventoryTab::kPetMenu] = BagMenuClosed<true>;
    // The rename popup: its target tells the pet window (1) from the mount window (0).
    desktop.popupChoice[CompanionVitalsWindow::kRenameMenu] = [](intptr_t pet, int32_t choice) {
        // The popup's target value takes the place of a template argument here, so one function
        // serves both windows.
        CompanionVitalsWindow* w = CompanionVitals(pet != 0);
        if (w)
            w->OnMenuCommand(choice);
        return w != nullptr;
    };
    // Closing it without a choice leaves the name as it was: nothing to undo.
    desktop.popupClosed[CompanionVitalsWindow::kRenameMenu] = [](intptr_t) {};
}

}  // namespace

// Fills the shared tables of window makers, links and menus. It must run before the shell asks for
// one of these windows, since their factories are set here. The entries find their windows when
// called, so the five steps do not depend on each other's order.
void RegisterCompanionWindowsWiring() {
    RegisterWindows();
    RegisterWorldEntries();
    RegisterManagerEntries();
    RegisterBagEntries();
    RegisterMenus();
}
