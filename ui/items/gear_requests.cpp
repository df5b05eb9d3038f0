// The gear window's requests to the game server (unequip, wield, holster, swap, vault deposit) with their guards
// and pending flags, the results that end them, the context menu's commands and the double-click and drop rules of
// a gear slot.
#include "ui/items/gear_wnd.h"

#include <cstdio>

#include "core/log.h"
#include "game/entities/actor_links.h"
#include "net/packet_buffer.h"

namespace {

// Turns menu commands, double-clicks and drops on gear slots into requests to the server, and ends
// the waiting when results come back. OnMenuCommand, OnActivate and OnDropOnto choose the request;
// each Request method checks that the player may act, then writes one message if there is a
// connection. No item is moved here. Wield and holster raise pending flags that hold back repeats
// until EndPendingMove or OnWeaponMoved lowers them. RequestWield may send holsters of its own
// first, so the order of its messages matters.
enum : int {
    kUnequip = 2024,
    kVanityUnequip = 2069,
    kWield = 2027,
    kHolster = 2028,
    kSwap = 2043,
    kVaultDeposit = 2073,
};
constexpr int32_t kRefusalColour = 49;
constexpr int32_t kBusyStance = 11;

const char* const kDeadLine = "You can't do that while dead.";
const char* const kBusyLine = "You can't do that right now.";

void Refuse(const char* text) {
    // Without the chat hook the refusal is silent, but the request is still refused.
    if (ActorLink().addChatMessage)
        ActorLink().addChatMessage("", text, 0, kRefusalColour);
}

// False (with the line) when the player is dead, or, when busy counts, in stance 11 or higher.
bool MayAct(bool busyCounts) {
    bool dead = false;
    int32_t stance = 0;
    // When the state cannot be read the player counts as alive and idle, whatever the hook wrote;
    // the same holds when there is no hook.
    if (GearLinks().playerState && !GearLinks().playerState(&dead, &stance))
        dead = false, stance = 0;
    if (dead) {
        Refuse(kDeadLine);
        return false;
    }
    // Stance 10 passes and 11 is refused. Unequip and vault deposit pass false, so they go through
    // in any stance. Death is tested first, so its line wins.
    if (busyCounts && stance >= kBusyStance) {
        Refuse(kBusyLine);
        return false;
    }
    return true;
}

PacketBuffer* Out() {
    return GearLinks().connection ? GearLinks().connection() : nullptr;
}

bool HandBare(int32_t slot) {
    // Without the hook a hand counts as bare, so it does not cause a holster by itself.
    return !GearLinks().handBare || GearLinks().handBare(slot);
}

bool Has(int32_t mask, int32_t bit) {
    // The unsigned cast keeps bit 31 from spreading as a sign; bit must be 0 to 31. A mask of 0x30
    // has bits 4 and 5, so 5 gives true and 6 false.
    return (uint32_t(mask) >> bit) & 1u;
}

}  // namespace

// ---- Requests ------------------------------------------------------------------------------------------------------

void GearWnd::RequestUnequip(int32_t slot, int32_t target, bool wardrobe) {
    // The slot that really holds the item, which may differ from the one asked for; -1 means none
    // was found.
    int32_t send = -1;
    if (slot >= 0 && slot < kGearSlotCount && GetSlotItem(wardrobe, slot)) {
        send = slot;
    } else if (slot >= 0 && slot < 32) {
        // An item worn in another slot that covers the requested one.
        for (int32_t n = 0; n <= 19 && send < 0; ++n)
            if (const ItemRecord* r = GetSlotItem(false, n); r && Has(r->equipMask, slot))
                send = n;
    }
    if (send < 0 || !MayAct(false))
        return;
    LogPrintf(8, "Submitting EquipToSack Request");
    // A covering item found under another number sits among the worn gear, so the wardrobe is
    // consulted only for the requested slot itself.
    const ItemRecord* item = GetSlotItem(wardrobe && send == slot, send);
    if (item && ItemSlotServicesTable().playSound) {
        char name[40];
        std::snprintf(name, sizeof name, "pickup_%s", item->soundName);
        ItemSlotServicesTable().playSound(name);
    }
    if (PacketBuffer* out = Out()) {
        out->BeginMessage(wardrobe ? kVanityUnequip : kUnequip);
        out->WriteInt8(int8_t(send));
        // A pack slot index when the item was dropped on one. The menu and double-click pass
        // 0xFFFF, which becomes -1 in 16 bits.
        out->WriteInt16(int16_t(target));
        out->EndMessage();
    }
}

void GearWnd::RequestWield(int32_t slot) {
    if (wieldPending || slot < 0 || slot >= kGearSlotCount)
        return;
    const ItemRecord* item = GetSlotItem(false, slot);
    if (!item)
        return;
    GearWeaponSet() = -1;
    if (!MayAct(true))
        return;
    LogPrintf(8, "Submitting WieldEquipItem Request");
    restoreLeftSet = restoreRightSet = 0;
    const ItemRecord* right = GetSlotItem(false, kGearRightHand);
    // One record in the right hand whose mask has both hand bits occupies both hands.
    const bool twoHanded = right && Has(right->equipMask, kGearRightHand) && Has(right->equipMask, kGearLeftHand);
    const int32_t mask = item->equipMask;
    // A two-handed item is holstered even if the new one needs only the left hand. Force is set
    // because the first holster raises holsterPending, which would otherwise block the second.
    // With a weapon in each hand and a new one covering both, the messages are holster, holster,
    // wield.
    if ((!HandBare(kGearRightHand) && Has(mask, kGearRightHand)) || twoHanded)
        RequestHolster(kGearRightHand, false, true);
    if (!HandBare(kGearLeftHand) && Has(mask, kGearLeftHand))
        RequestHolster(kGearLeftHand, false, true);
    // Raised after the holsters are written, so the server reads the emptying of the hands before
    // the wield.
    wieldPending = 1;
    if (PacketBuffer* out = Out()) {
        out->BeginMessage(kWield);
        out->WriteInt8(int8_t(slot));
        out->EndMessage();
    }
}

void GearWnd::RequestHolster(int32_t slot, bool resetSet, bool force) {
    // Force skips only the pending check; the slot must still be in range and hold an item.
    if ((holsterPending && !force) || slot < 0 || slot >= kGearSlotCount || !GetSlotItem(false, slot))
        return;
    if (!MayAct(true))
        return;
    LogPrintf(8, "Submitting HolsterEquipItem Request");
    // The menu and double-click forget the weapon set. A drop leaves it alone, and RequestWield
    // has already reset it.
    if (resetSet)
        GearWeaponSet() = -1;
    holsterPending = 1;
    if (PacketBuffer* out = Out()) {
        out->BeginMessage(kHolster);
        out->WriteInt8(int8_t(slot));
        out->EndMessage();
    }
}

void GearWnd::RequestSwap(int32_t slot) {
    // Neither the slot nor a pending flag is checked here; the callers first make sure that the
    // worn slot holds an item.
    if (!MayAct(true))
        return;
    LogPrintf(8, "Submitting SwapEquipItem Request");
    if (PacketBuffer* out = Out()) {
        out->BeginMessage(kSwap);
        out->WriteUInt16(uint16_t(slot));
        out->EndMessage();
    }
}

void GearWnd::RequestVaultDeposit(int32_t slot) {
    if (!MayAct(false))
        return;
    LogPrintf(8, "Submitting DepositSackItem Request");
    if (PacketBuffer* out = Out()) {
        out->BeginMessage(kVaultDeposit);
        out->WriteInt8(int8_t(slot));
        out->WriteUInt8(kAnySlot);
        out->EndMessage();
    }
}

// ---- Results -------------------------------------------------------------------------------------------------------

bool GearWnd::EndPendingMove(int32_t slot, bool wardrobe) {
    if (slot < 0 || slot >= 32)
        return false;
    // A move ending in a hand answers a wield, and one ending elsewhere answers a holster.
    if (slot == kGearRightHand || slot == kGearLeftHand)
        wieldPending = 0;
    else
        holsterPending = 0;
    // Only slots up to 20 are looked up in the wardrobe; a higher number means worn gear even when
    // wardrobe is set.
    if (GearSlot* s = GetSlotObject(slot, wardrobe && slot <= 20))
        s->ShowIcon();
    return true;
}

bool GearWnd::OnWeaponMoved(int32_t destination, int32_t source) {
    if (source < 0 || source >= kGearSlotCount)
        return false;
    // The record is read from the source slot, so this has to run before the item is taken out of
    // it. If the slot is empty, only the pending flag is cleared.
    if (const ItemRecord* moved = GetSlotItem(false, source)) {
        if (source == kGearRightHand)
            UncoverOffHand(kGearRightHand, moved->equipMask);
        if (destination == kGearRightHand)
            CoverOffHand(moved->equipMask);
        // The set number is the source slot less 20: a weapon drawn from slot 23 makes set 3
        // current, unless secondWeaponSet is already 3.
        if ((destination == kGearRightHand || destination == kGearLeftHand) && source - 20 != secondWeaponSet)
            GearWeaponSet() = int8_t(source - 20);
    }
    if (destination == kGearRightHand || destination == kGearLeftHand)
        wieldPending = 0;
    else
        holsterPending = 0;
    return true;
}

// ---- Menu commands -------------------------------------------------------------------------------------------------

void GearWnd::OnMenuCommand(int32_t slotNumber, int32_t command) {
    const bool wardrobe = WardrobeTabCurrent() && slotNumber <= 20;
    GearSlot* s = GetSlotObject(slotNumber, wardrobe);
    // Tooltips come back on before the empty-slot return, so they are restored even if the item
    // left while the menu was open.
    if (s)
        s->SetTooltipsEnabled(true);
    if ((slotNumber == kGearRightHand || slotNumber == kGearLeftHand) && GearLinks().hudHandSlot)
        if (InventorySlot* hud = GearLinks().hudHandSlot(slotNumber))
            hud->SetTooltipsEnabled(true);
    if (!s || !s->HoldsItem())
        return;
    const ItemRecord& r = s->slot.record;
    const GearLinkTable& l = GearLinks();
    switch (command) {
        case kCmdExamine:
            s->Examine();
            break;
        case kCmdUnequip:
            RequestUnequip(slotNumber, 0xFFFF, wardrobe);
            break;
        case kCmdWield:
            RequestWield(slotNumber);
            break;
        case kCmdHolster:
            RequestHolster(slotNumber, true, false);
            break;
        case kCmdSwap:
            // The menu's slot may be a wardrobe one, but swap works on worn gear, so the worn slot
            // is checked separately.
            if (GetSlotItem(false, slotNumber))
                RequestSwap(slotNumber);
            break;
        case kCmdUse:
            if (l.useItem)
                l.useItem(r);
            break;
        case kCmdPrecious:
            if (l.sendPrecious)
                l.sendPrecious(r.itemId, !(r.stateFlags & kStatePrecious));
            break;
        case kCmdDestroy:
            if (l.sendDestroy)
                l.sendDestroy(r.itemId, r.name);
            break;
        case kCmdBoltonSet:
            if (l.switchStyle)
                l.switchStyle(slotNumber);
            break;
        case kCmdRepair:
            if (l.repairItem)
                l.repairItem(r.itemId);
            break;
        case kCmdVault:
            if (GetSlotItem(false, slotNumber))
                RequestVaultDeposit(slotNumber);
            break;
        default:
            break;
    }
}

// ---- Slot behaviour ------------------------------------------------------------------------------------------------

void GearSlot::OnActivate() {
    GearWnd* w = GearWnd::Current();
    if (!w)
        return;
    const int32_t n = slot.index;
    // Hands are put away, the stored weapons in 21 to 26 are drawn, and everything else goes to
    // the pack with no slot named.
    if (n == kGearRightHand || n == kGearLeftHand)
        w->RequestHolster(n, true, false);
    else if (n >= 21 && n <= 26)
        w->RequestWield(n);
    else
        w->RequestUnequip(n, 0xFFFF, slot.kind == kGearKindWardrobe);
}

bool GearSlot::OnDropOnto(InventorySlot* target) {
    GearWnd* w = GearWnd::Current();
    if (!target || !w)
        return false;
    const int32_t s = slot.index, t = target->slot.index;
    if (target->slot.kind == 0) {
        w->RequestUnequip(s, t, slot.kind == kGearKindWardrobe);
        return true;
    }
    // A wardrobe item can only be dropped on the pack.
    if (slot.kind == kGearKindWardrobe)
        return false;
    auto swap = [&] {
        if (w->GetSlotItem(false, s))
            w->RequestSwap(s);
        // True even when the slot is empty and nothing was sent: the drop still counts as handled.
        return true;
    };
    // A slot from 4 to 19 with a partner accepts only that partner, so such slots never reach the
    // weapon rules below.
    const bool armourPair = s >= 4 && s <= 19 && GearPartnerSlot(s) >= 0;
    if (armourPair) {
        if (t == GearPartnerSlot(s)) {
            if (w->GetSlotItem(false, s))
                w->RequestSwap(s);
            return true;
        }
        return false;
    }
    const bool weapon = s >= 21 && s <= 28;
    const bool p = !weapon || t == GearPartnerSlot(s);
    const bool sHand = s == kGearRightHand || s == kGearLeftHand;
    const bool tHand = t == kGearRightHand || t == kGearLeftHand;
    // Tested before the wield and holster rules, so a drag between two HUD slots involving a hand
    // swaps instead.
    if ((sHand || tHand) && slot.kind == kGearKindHud && target->slot.kind == kGearKindHud)
        return swap();
    if (s < 27 && tHand) {
        w->RequestWield(s);
        return true;
    }
    if (sHand && t < 27) {
        // The holster of the menu's command, leaving the weapon set alone.
        w->RequestHolster(s, false, false);
        return true;
    }
    // A stored weapon dropped on a slot that is not a hand swaps only with its partner; for
    // another target the drop is declined.
    return p ? swap() : false;
}
