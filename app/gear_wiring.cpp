// The gear window's start-up wiring: its factory and layout extras, what it reads of the player and reaches in the
// rest of the program, and the entries of the item, world, request, character and vitals tables, the gear menu's
// popup owner and the weapon keys that it fills.
#include "app/gear_wiring.h"

#include <cstdint>

#include "app/desktop_local.h"
#include "app/game_ports.h"
#include "app/input_actions.h"
#include "app/keymap.h"
#include "app/login_local.h"
#include "game/entities/character.h"
#include "game/entities/entity_links.h"
#include "game/entities/object_model.h"
#include "game/player/player.h"
#include "net/connection.h"
#include "ui/character_links.h"
#include "ui/item_windows.h"
#include "ui/items/gear_wnd.h"
#include "ui/items/pack_links.h"
#include "ui/items/pack_wnd.h"
#include "ui/items/weapon_hud.h"
#include "ui/known_actions.h"
#include "ui/layout_writers.h"
#include "ui/request_links.h"
#include "ui/request_senders.h"
#include "ui/ui_manager.h"
#include "ui/ui_shell.h"
#include "ui/vitals_wnd.h"
#include "ui/window_layout.h"

namespace {

// Two bits, 0x100 and 0x200. The playerState entry tests the mask for non-zero, so either bit
// alone is enough: flags of 0x100 give 0x100 & 0x300 = 0x100, which counts as dead.
constexpr uint32_t kDeadStateBits = 0x300;
// A bit of the answer the equippedItemFlags entry gives, not of the item record's own words.
constexpr uint32_t kNoDestroy = 0x4;
// Tested in ItemRecord::properties; equippedItemFlags turns it into kNoDestroy, which has a
// different value, so the two are not interchangeable.
constexpr uint32_t kCannotDestroyProperty = 0x8;
// The equipment code of a destroy request for a worn item.
constexpr uint8_t kEquipmentCode = 255;

// Null while there is no gear window. The table entries are filled once at start-up, so they ask
// here on every call instead of keeping a pointer, and a window made later is reached.
GearWnd* Gear() {
    return GearWnd::Current();
}

// Looked up afresh on each call and null without a player; each entry below chooses its own answer
// for that case.
Player* LocalPlayer() {
    return Player::Instance();
}

// The new window belongs to this function until Create succeeds. On failure it is deleted here and
// null is returned, so the caller has nothing to free.
GameWindow* MakeGearWnd(const UiWindowRequest& request) {
    auto* w = new GearWnd;
    if (!GearWnd::Create(w, request.placement, request.title, UiShellCall::Desktop())) {
        delete w;
        return nullptr;
    }
    // Brings back the tab that SaveGearExtras stored in gv; without a saved layout the window
    // opens on tab 0.
    w->SelectTab(request.layout ? request.layout->gv : 0);
    return w;
}

// Stores the current tab in one byte of the layout. A negative index is saved as 0, since the cast
// would turn -1 into 255 and MakeGearWnd would later select that. A window of another class leaves
// the layout as it was.
void SaveGearExtras(GameWindow* window, WindowLayout* layout) {
    if (auto* w = dynamic_cast<GearWnd*>(window))
        layout->gv = uint8_t(w->tabs.current < 0 ? 0 : w->tabs.current);
}

InventorySlot* HudHandSlot(int32_t slot) {
    UIMgr* ui = TheUIMgr();
    auto* hud = ui ? dynamic_cast<WeaponHud*>(ui->Window(UiWin::kWeaponHud)) : nullptr;
    // Element 0 is the right hand; every other slot value, not just the left hand, lands on
    // element 1.
    WeaponSlotElement* e = hud ? hud->Element(slot == kGearRightHand ? 0 : 1) : nullptr;
    return e ? e->slot : nullptr;
}

void LinkGearFacts() {
    GearLinkTable& l = GearLinks();
    // A pack item dropped on the gear window: the pack's own wear request (its guards, attuning and refusals).
    l.wearPackItem = [](int32_t packSlot, int32_t target, bool wardrobe) {
        if (PackWnd* pack = ThePackWnd())
            pack->SendWearItem(packSlot, 0, target, false, wardrobe);
    };
    // With no player it returns false and leaves both outputs unwritten, so the caller must check
    // the result before reading them.
    l.playerState = [](bool* dead, int32_t* stance) {
        Player* p = LocalPlayer();
        if (!p)
            return false;
        *dead = (p->GetStateFlags() & kDeadStateBits) != 0 || !p->IsAlive();
        *stance = p->GetStance();
        return true;
    };
    // No player counts as bare-handed, while isFirearmHand and isLongRightWeapon answer false for
    // it, so none of them reports a weapon.
    l.handBare = [](int32_t slot) {
        Player* p = LocalPlayer();
        return !p || p->IsBarehanded(slot);
    };
    // 255 marks an empty reaction. Both fields must hold it: 255 and 3 still means an animation is
    // waiting.
    l.weaponAnimsIdle = [] {
        Player* p = LocalPlayer();
        return !p || (p->pendingReactionA == 255 && p->pendingReactionB == 255);
    };
    // False both without a player and for a player on foot; flags is written only when there is a
    // mount.
    l.riddenMountFlags = [](uint32_t* flags) {
        Player* p = LocalPlayer();
        Actor* mount = p ? p->GetMount() : nullptr;
        if (!mount)
            return false;
        *flags = mount->flags;
        return true;
    };
    l.canToggleCombatMode = [] {
        Player* p = LocalPlayer();
        return !p || p->CanToggleCombatMode();
    };
    l.isFirearmHand = [](int32_t slot) {
        Player* p = LocalPlayer();
        return p && p->IsFirearmHand(slot);
    };
    l.isLongRightWeapon = [] {
        Player* p = LocalPlayer();
        return p && p->IsTwoHandedGrip();
    };
    l.connection = []() -> PacketBuffer* { return GameConnection(); };
    // The PlayerLink entries may be unfilled, so each is tested at call time and has a fallback: 0
    // here, an empty string for the two names.
    l.playerGender = [] { return PlayerLink().gender ? PlayerLink().gender() : 0; };
    l.playerName = [] { return PlayerLink().name ? PlayerLink().name() : ""; };
    l.playerLevel = [] {
        Player* p = LocalPlayer();
        return p ? p->GetAttribute(31) : 0;
    };
    l.rankName = [] { return PlayerLink().factionRankName ? PlayerLink().factionRankName() : ""; };
    l.gradeNumber = [] { return int32_t(AppGradeNumber()); };
    l.switchStyle = [](int32_t set) {
        if (UiRequestLink().toggleBoltonSet && LocalPlayer())
            UiRequestLink().toggleBoltonSet(LocalPlayer(), set);
    };
    l.boltonSetName = [](int32_t slot) -> const char* {
        Player* p = LocalPlayer();
        // The range test must stand before the array access: a slot equal to kGearSlotCount is
        // already past the end of equipment.
        if (!p || slot < 0 || slot >= kGearSlotCount || !p->equipment[slot].model)
            return nullptr;
        return FindModelNodeProperty(p->equipment[slot].model, "boltonset", false);
    };
    l.vaultShown = [] {
        UIMgr* ui = TheUIMgr();
        GameWindow* vault = ui ? ui->Window(UiWin::kVault) : nullptr;
        return vault && GameWindow::IsVisible(vault);
    };
    l.useItem = [](const ItemRecord& r) {
        UIMgr* ui = TheUIMgr();
        // An item without an action record is still used; UseItem then gets a null action along
        // with the item id.
        KnownAction* action = r.action ? FindKnownAction(ui, uint32_t(r.action->actionId)) : nullptr;
        UseItem(ui, action, uint32_t(r.itemId), 0, 0);
    };
    l.sendPrecious = [](int32_t itemId, bool precious) { SendPreciousItem(uint32_t(itemId), precious ? 1 : 0); };
    l.sendDestroy = [](int32_t itemId, const char* name) {
        SendDestroyItem(name, uint32_t(itemId), 0, kEquipmentCode, true, true);
    };
    l.repairItem = [](int32_t itemId) { UseItemAction11(TheUIMgr(), uint32_t(itemId)); };
    l.refreshActionBars = [] {
        // The outer test covers an unfilled entry, the inner ones a missing UI manager or a bar
        // that has not been made; one missing bar does not stop the other from being refreshed.
        if (UiWindowCalls().refreshActionBarItems)
            if (UIMgr* ui = TheUIMgr())
                for (UiWin bar : {UiWin::kActionBar1, UiWin::kActionBar2})
                    if (GameWindow* w = ui->Window(bar))
                        UiWindowCalls().refreshActionBarItems(w, nullptr);
    };
    l.keyText = [](int32_t action) -> const char* {
        // One buffer serves every call, so the returned text lasts until the next one. A caller
        // that needs two key names at once must copy the first.
        static char text[33];
        KeyMap* keys = ExistingKeyMap();
        // An absent key map or an action without key text gives an empty string, never null.
        if (!keys || !keys->GetKeyText(action, text, sizeof text))
            text[0] = '\0';
        return text;
    };
    l.hudHandSlot = HudHandSlot;
    // The pack's wear request belongs to the pack window; it fills the entry.
}

void LinkGearEntries() {
    ItemWindowLinks& w = ItemWindows();
    w.gearSetItem = [](int32_t slot, const ItemRecord& r, bool vanity) {
        if (Gear())
            Gear()->SetSlotItem(slot, r, vanity);
    };
    w.gearClearSlot = [](int32_t slot, bool vanity) {
        if (Gear())
            Gear()->ClearSlot(slot, vanity);
    };
    w.gearItem = [](int32_t slot) { return Gear() ? Gear()->GetSlotItem(false, slot) : nullptr; };
    w.gearCancelPendingMove = [](int32_t slot, bool vanity) {
        if (Gear())
            Gear()->EndPendingMove(slot, vanity);
    };
    w.gearMoveSlotItem = [](int32_t to, int32_t from) {
        if (Gear())
            Gear()->OnWeaponMoved(to, from);
    };
    w.gearRefreshSlot = [](int32_t slot) {
        // Hands the slot's present item back to the window, so the slot is redrawn without its
        // contents being changed from outside.
        if (Gear())
            Gear()->RefreshSlotItem(slot, Gear()->GetSlotItem(false, slot));
    };
    // Both outputs are always written, with null for a missing comparison, so the caller need not
    // clear them first.
    w.gearComparisons = [](int32_t mask, ItemSlot** first, ItemSlot** second) {
        GearSlot* a = Gear() ? Gear()->GetCompareSlot(mask, 0) : nullptr;
        GearSlot* b = Gear() ? Gear()->GetCompareSlot(mask, 1) : nullptr;
        *first = a ? &a->slot : nullptr;
        *second = b ? &b->slot : nullptr;
    };

    // Answers for worn items only: false means the id is not in the gear window and flags is
    // untouched. The conditional applies to the whole "or", so either reason is enough: properties
    // of 0x8 give 0x4, a precious item gives 0x4, and an item with neither gives 0.
    UiRequestLink().equippedItemFlags = [](uint32_t itemId, uint32_t* flags) {
        const ItemRecord* r = Gear() ? Gear()->FindItemById(int32_t(itemId)) : nullptr;
        if (!r)
            return false;
        *flags = (r->properties & kCannotDestroyProperty) || (r->stateFlags & kStatePrecious) ? kNoDestroy : 0;
        return true;
    };

    WorldUiLinks& world = WorldUiLink();
    world.equipmentItemMenu = [](int slot, int x, int y) {
        if (Gear())
            Gear()->ShowItemMenu(slot, x, y, false);
    };
    // A holster still pending makes this false, which keeps a second request from being started
    // over the first; an empty slot is not ready either.
    world.holsterReady = [](int slot) {
        return Gear() && !Gear()->holsterPending && Gear()->GetSlotItem(false, slot) != nullptr;
    };
    world.requestHolster = [](int slot) {
        if (Gear())
            Gear()->RequestHolster(slot, true, false);
    };
    world.requestWield = [](int slot) {
        if (Gear())
            Gear()->RequestWield(slot);
    };

    CharacterWindowLinks& c = CharacterWindows();
    // The table's signature has a fourth value that the gear window does not take; it is dropped
    // here.
    c.setResist = [](int32_t value, int32_t resist, int32_t percentTenths, int32_t) {
        if (Gear())
            Gear()->SetResist(value, resist, percentTenths);
    };
    c.cycleWeaponSet = [](bool forward, bool) {
        if (Gear())
            Gear()->CycleWeaponSelection(forward);
    };

    VitalsLinkTable& v = VitalsLinks();
    // The level is field 1 of the character info, so this equals gearInfoField with field 1.
    v.gearInfoLevel = [](int32_t level) {
        if (Gear())
            Gear()->UpdateCharacterInfo(0, false, 1, level);
    };
    v.gearInfoField = [](int32_t field, int32_t value) {
        if (Gear())
            Gear()->UpdateCharacterInfo(0, false, field, value);
    };

    DesktopWorldLinks& d = DesktopWorld();
    // The popup carries the gear slot as its own value and gives it back with the choice. Without
    // a gear window the answer is false, meaning the choice was not handled.
    d.popupChoice[GearWnd::kMenuKind] = [](intptr_t slot, int32_t choice) {
        if (!Gear())
            return false;
        Gear()->OnMenuCommand(int32_t(slot), choice);
        return true;
    };
    d.popupClosed[GearWnd::kMenuKind] = [](intptr_t) {
        if (Gear())
            Gear()->EnableTooltips();
    };

    // A wearable dragged from the pack lights the gear slots it fits.
    PackLinks().gearHighlight = [](int32_t equipMask, bool on) {
        if (Gear())
            Gear()->HighlightSlots(equipMask, on);
    };
}

}  // namespace

// The factory and the layout writer are a pair: one reads the tab from gv, the other writes it. A
// change to what gv holds must be made in both.
void RegisterGearWiring() {
    UiWindows().SetFactory(UiWin::kGear, MakeGearWnd);
    RegisterLayoutWriter(UiWin::kGear, SaveGearExtras, nullptr);
    LinkGearFacts();
    LinkGearEntries();
}

void PollGearWeaponSet() {
    if (Gear())
        Gear()->PollWeaponSet();
}

// Field 4 is the grade row. The value passed is 0, not the grade; the number itself is offered by
// the gradeNumber link.
void RefreshGearGrade() {
    if (Gear())
        Gear()->UpdateCharacterInfo(0, false, 4, 0);
}

void AddGearActionHandlers(ActionHandlers& handlers) {
    handlers.ActionToggleGearWnd = [] {
        // Passes Show the opposite of the present visibility; it does not create a window when
        // there is none.
        if (GearWnd* g = Gear())
            g->Show(!GameWindow::IsVisible(g), true);
    };
    handlers.ActionWield = [](int slot) {
        if (Gear())
            Gear()->RequestWield(slot);
    };
    handlers.ActionWieldNext = [] {
        if (Gear())
            Gear()->CycleWeaponSelection(true);
    };
    handlers.ActionWieldPrevious = [] {
        if (Gear())
            Gear()->CycleWeaponSelection(false);
    };
    handlers.ActionHolster = [] {
        // Asks for both hands, right first, with the last argument true, where the world's
        // requestHolster entry handles one slot and passes false.
        if (Gear()) {
            Gear()->RequestHolster(kGearRightHand, true, true);
            Gear()->RequestHolster(kGearLeftHand, true, true);
        }
    };
}
