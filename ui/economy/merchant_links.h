// What the merchant and vault windows ask of the world and the player: distances, the merchant character's turn and
// reactions, its currency, combat mode, and the pack's slots. The program fills the table at start-up; a null entry
// answers as a missing object: no distance (the window stays open), no reaction, chips, no pack slot. Main thread only.
#pragma once

#include <cstdint>

#include "game/entities/uid.h"

class InventorySlot;

struct MerchantLinkTable {
    // The squared distance from the local player to the world object or character; false when either is missing.
    bool (*distanceSq)(const UID& who, double* distanceSq) = nullptr;
    // The character turns towards the local player (face) or stops turning towards anybody.
    void (*faceCharacter)(const UID& who, bool face) = nullptr;
    // The character's reaction by name ("merch_greet", "merch_leave", "merch_noten").
    void (*characterReaction)(const UID& who, const char* name) = nullptr;
    // The merchant's currency attribute (0 and 17: chips).
    int32_t (*merchantCurrency)(const UID& merchant) = nullptr;
    // The player enters (1) or leaves (0) combat mode; applies a queued combat-mode change.
    void (*setCombatMode)(int32_t mode) = nullptr;
    void (*processQueuedCombatMode)() = nullptr;
    // The pack's slot widget of a pack slot index (null: none) and the pack's slot count.
    InventorySlot* (*packSlot)(int32_t slot) = nullptr;
    int32_t (*packSlotCount)() = nullptr;
};

MerchantLinkTable& MerchantLinks();

// The walk-away check's pulse, four times a second on the frame timers: the program broadcasts no per-frame
// application event yet, so the windows that measure on that event measure here too. The owner lets go with Stop.
class WalkAwayPulse;
WalkAwayPulse* StartWalkAwayPulse(void* owner, void (*check)(void* owner));
void StopWalkAwayPulse(WalkAwayPulse* pulse);
