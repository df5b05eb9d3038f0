// What the companion manager and the owned message family call in the companion windows built above them (the
// garage or stable list, the "Mount Vitals" and "Pet Vitals" windows, the "Mount Info" and "Pet Info" windows with
// their inventory tabs, the dye kit) and in the player. Their owners fill the table at start-up; a null entry does
// what the callers give for a missing window: nothing, false.
#pragma once

#include <cstdint>

class Actor;
class SceneInstance;

struct CompanionLinks {
    // ---- The garage or stable list ("Transportation List")
    // 2177: redraw the list when the window exists.
    void (*refreshGarage)() = nullptr;
    // 2198: the record's tow cost arrived; the window redraws it when that record is its selected one.
    void (*showTowCost)(int index) = nullptr;

    // ---- "Mount Vitals" (pet false) and "Pet Vitals" (pet true)
    // 2177 without an active companion of the window's class: the window forgets its companion.
    void (*clearVitals)(bool pet) = nullptr;
    // A companion command answer for the active vehicle-class record: the stay/follow button shows staying.
    void (*setStaying)(bool staying) = nullptr;
    // 2202 succeeded: the mount window ends its rename.
    void (*endRename)() = nullptr;

    // ---- "Mount Info" / "Pet Info" and their inventory tabs
    // 2192: binds the info window of the class and its inventory tab to the actor (the handler opens "Pet Info"
    // first); false when the window or its tab does not exist (the sack is then not stored).
    bool (*bindCompanionBag)(Actor* actor, bool pet) = nullptr;
    // 2192 for a mount: the mount information window refills its attribute rows from the actor.
    void (*refreshAttributes)(Actor* actor) = nullptr;
    // 2199 result -1: the list entry count of the from slot in the inventory window (0 without one).
    int32_t (*bagListCount)(int32_t slot, bool pet) = nullptr;
    // The number of slots of the class's inventory grid (null: every slot a message names is taken).
    int32_t (*bagSlotCount)(bool pet) = nullptr;

    // ---- Dye kit
    // 2203: the paint window takes the value when it is open.
    void (*setPaintValue)(int32_t value) = nullptr;

    // ---- The player and the world
    // The local player's stance and whether it has a mount actor (for the garage rules; null: 0, false).
    int (*playerStance)() = nullptr;
    bool (*playerHasMount)() = nullptr;
    // The entity's model may be repainted (null: false).
    bool (*isPaintable)(SceneInstance* entity) = nullptr;
};

CompanionLinks& CompanionLink();
// Every entry back to null (tests).
void ResetCompanionLinks();
// The "CompanionLinks.<entry>" names still null, at most capacity of them; the count of all.
int CompanionLinksMissing(const char** names, int capacity);
