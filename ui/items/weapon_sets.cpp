// Weapon sets of the gear window: the set the client wants in the hands (the UI manager's weapon set), carried out by
// a poll every 500 ms; the sets remembered when combat mode sheathes the hands and drawn again after it; the "Wield
// Next" and "Wield Previous" keys.
#include "ui/items/gear_wnd.h"

#include "game/entities/entity_links.h"

namespace {

constexpr float kPollInterval = 500.0f;
constexpr float kQueueAdvance = 501.0f;
constexpr uint32_t kMountKeepsHands = 0x2, kMountFirearms = 0x4, kMountOwnWeapon = 0x10;

float FrameClock() {
    return EntityShell().frameClock ? EntityShell().frameClock() : 0.0f;
}

bool Has(int32_t mask, int32_t bit) {
    return (uint32_t(mask) >> bit) & 1u;
}

bool Firearm(int32_t slot) {
    return GearLinks().isFirearmHand && GearLinks().isFirearmHand(slot);
}

}  // namespace

void GearWnd::PollWeaponSet() {
    int8_t& set = GearWeaponSet();
    const float now = FrameClock();
    if (set < 0 || !(weaponSetTimer > 0) || now - weaponSetTimer < kPollInterval)
        return;
    if (set == secondWeaponSet)
        secondWeaponSet = 0;
    weaponSetTimer = now;
    if (!GearLinks().weaponAnimsIdle || GearLinks().weaponAnimsIdle())
        wieldPending = holsterPending = 0;
    if (set == 0) {
        RequestHolster(kGearRightHand, true, true);
        RequestHolster(kGearLeftHand, true, true);
        return;
    }
    // A wield its own guards refuse (pending, empty slot) leaves the set as it is, to be tried again.
    RequestWield(set + 20);
    if (secondWeaponSet > 0) {
        set = int8_t(secondWeaponSet);
        weaponSetTimer -= kQueueAdvance;
    }
}

void GearWnd::QueueWeaponSets(int32_t first, int32_t second) {
    int8_t& set = GearWeaponSet();
    if (first != 0) {
        set = int8_t(first);
        weaponSetTimer = FrameClock() - kQueueAdvance;
        if (second != 0)
            secondWeaponSet = second;
    } else if (second != 0) {
        set = int8_t(second);
        weaponSetTimer = FrameClock() - kQueueAdvance;
    }
}

void GearWnd::DrawAfterCombat() {
    if (restoreRightSet != 0 || restoreLeftSet != 0)
        QueueWeaponSets(restoreRightSet, restoreLeftSet);
    restoreRightSet = restoreLeftSet = 0;
}

void GearWnd::SheatheForCombat(bool checkCombat) {
    bool holsterRight = true, holsterLeft = true;
    if (checkCombat) {
        uint32_t flags = 0;
        const bool riding = GearLinks().riddenMountFlags && GearLinks().riddenMountFlags(&flags);
        // Riding nothing, the player may always toggle combat mode: its hands stay drawn.
        if (riding && (flags & kMountKeepsHands)) {
        } else if (!riding || !GearLinks().canToggleCombatMode || GearLinks().canToggleCombatMode()) {
            holsterRight = holsterLeft = false;
        } else if (Firearm(kGearRightHand) && Firearm(kGearLeftHand) && !(flags & kMountOwnWeapon) &&
                   (flags & kMountFirearms)) {
            holsterRight = false;
        }
    }
    GetHolsterSets(&restoreRightSet, &restoreLeftSet);
    if (holsterRight)
        RequestHolster(kGearRightHand, true, true);
    if (holsterLeft)
        RequestHolster(kGearLeftHand, true, true);
}

void GearWnd::GetHolsterSets(int32_t* outRight, int32_t* outLeft) const {
    if (const ItemRecord* right = GetSlotItem(false, kGearRightHand); right && right->itemId != 0) {
        const int32_t mask = right->equipMask;
        if (GearLinks().isLongRightWeapon && GearLinks().isLongRightWeapon()) {
            const int8_t set = GearWeaponSet();
            if (set != -1) {
                *outRight = set;
                *outLeft = 0;
                return;
            }
            for (int32_t s : {21, 23, 25}) {
                if (!Has(mask, s))
                    continue;
                const int32_t use = GetSlotItem(false, s) ? s + 1 : s;
                *outRight = use - 20;
                *outLeft = 0;
                return;
            }
        } else {
            for (int32_t s : {23, 25})
                if (Has(mask, s))
                    *outRight = s - 20;
        }
    } else {
        *outRight = 0;
    }
    if (const ItemRecord* left = GetSlotItem(false, kGearLeftHand); left && left->itemId != 0) {
        for (int32_t s : {24, 26})
            if (Has(left->equipMask, s))
                *outLeft = s - 20;
    } else {
        *outLeft = 0;
    }
}

void GearWnd::CycleWeaponSelection(bool forward) {
    bool dead = false;
    int32_t stance = 0;
    if (GearLinks().playerState && !GearLinks().playerState(&dead, &stance))
        dead = false, stance = 0;
    if (dead || stance == 11 || stance >= 128)
        return;
    const int8_t current = GearWeaponSet();
    int32_t set = current < 0 || current > 6 ? 0 : current;
    // Set 0 (both holstered) is always there; 1-6 when their holster slot holds an item.
    for (int step = 0; step < 7; ++step) {
        set = forward ? (set + 1) % 7 : (set + 6) % 7;
        if (set == 0 || GetSlotItem(false, set + 20))
            break;
    }
    if (ItemSlotServicesTable().playSound)
        ItemSlotServicesTable().playSound("select");
    GearWeaponSet() = int8_t(set);
    weaponSetTimer = FrameClock();
}
