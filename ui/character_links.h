// What the combat, attribute, effect and action messages (and the combat code of the entities and the player) call
// in the character windows built above the UI manager: the HUD's target, weapon and hit displays, the gear window's
// resists, weapon sets and dye window, the actions window and action bars with their timers, the attributes
// window's respec dialog, the effects manager and window, the knowledges and fatigue windows, the team and faction
// windows. Their owners fill the table at start-up; a null entry does what its comment gives for a missing window
// (nothing, no text, false, no item). Main thread only.
//
// Calls that already have a table elsewhere keep it: the HUD's target is WorldUiLink().setTarget, a hand's item is
// ItemWindows().gearItem (27 right, 28 left), enabling an action again is UiRequestLink().setActionEnabled, and the
// action timers are the known actions' own (ui/known_actions.h).
#pragma once

#include <cstdint>

#include "game/entities/uid.h"

class Actor;
struct KnownAction;

// The definition of an active effect as the server sends it (what the message lacks keeps the defaults the caller
// fills: empty description, duration 0, level = id, block slots 0).
struct EffectDefinition {
    int32_t id = 0;
    int32_t icon = 0;
    int32_t flags = 0;
    const char* name = "";
    const char* description = "";
    int32_t level = 0;
    int32_t blockSlots = 0;  // the first block-slot word
    double duration = 0.0;
};

struct CharacterWindowLinks {
    // ---- HUD: target hit information, weapon accuracy and recoil, screen-edge flashes -------------------------
    // The current target's raw hit chance and ranges; null: not shown.
    void (*setTargetHitInfo)(int32_t rawHit, int32_t minRange, int32_t optimalRange, int32_t maxRange) = nullptr;
    void (*setWeaponAccuracy)(int32_t right, int32_t left) = nullptr;
    void (*setWeaponRecoil)(int32_t rightResist, int32_t leftResist, int32_t rightRecoil, int32_t leftRecoil) = nullptr;
    // The player fired from hand slot 27 or 28.
    void (*startRecoilKick)(int32_t slot) = nullptr;
    // Edge 0..3, strength in percent.
    void (*startEdgeFlash)(int32_t edge, int32_t percent) = nullptr;

    // ---- Gear window: resists, weapon sets, dye window ---------------------------------------------------------
    // Resist number (1-20) shown with its value (-1: unchanged) and its second value (-1: unchanged); bit is the
    // resist's bit in the server's mask.
    void (*setResist)(int32_t value, int32_t resist, int32_t secondValue, int32_t bit) = nullptr;
    // Selects the next (forward) or previous weapon set; null: the set stays.
    void (*cycleWeaponSet)(bool forward, bool wrap) = nullptr;
    // The dye window is open (its state bit 0x1); null: closed.
    bool (*dyeWindowOpen)() = nullptr;

    // ---- Actions window, action bars, attributes window ---------------------------------------------------------
    // Rebuilds the actions window's skill and mutation lists.
    void (*refreshSkills)() = nullptr;
    // A newly defined action; true when the actions window listed it.
    bool (*addAction)(const KnownAction& action) = nullptr;
    void (*removeAction)(uint32_t action) = nullptr;
    // State 1 cooling down, 2 ready.
    void (*setActionState)(uint32_t action, int32_t state) = nullptr;
    // Shows the action bars when hidden and adds the action to them.
    void (*barsAddAction)(const KnownAction& action) = nullptr;
    void (*barsRemoveAction)(uint32_t action) = nullptr;
    // Clears the pending state of a refused action on the action bar.
    void (*barsResetAction)(uint32_t action) = nullptr;
    // Removes the action's buttons from every action bar.
    void (*removeActionButtons)(uint32_t action) = nullptr;
    void (*startActionCooldown)(double reuseTime, uint32_t action) = nullptr;
    // The player drops the action it was waiting to use.
    void (*cancelPendingAction)() = nullptr;
    // The respec dialog's final step with the text, and its end after the server accepted it.
    void (*showRespecConfirm)(const char* text) = nullptr;
    void (*respecDone)() = nullptr;
    // Texts of refused respecs and augmentations (null entry or answer: an empty text).
    const char* (*respecErrorText)(int32_t code) = nullptr;
    const char* (*augmentErrorText)(int32_t code) = nullptr;
    const char* (*clearAugmentErrorText)(int32_t code) = nullptr;

    // ---- Effects manager and window, knowledges, fatigue restore ------------------------------------------------
    void (*defineEffect)(const EffectDefinition& definition) = nullptr;
    void (*showEffectOffer)(const UID& offerer, int32_t effect, const char* offererName, double expiry) = nullptr;
    void (*setActiveEffect)(int32_t effect, int32_t count, double endTime) = nullptr;
    void (*removeActiveEffect)(int32_t effect) = nullptr;
    // The knowledges window shows a new knowledge, or drops one.
    void (*addKnowledge)(int32_t id, const char* name, const char* description) = nullptr;
    void (*removeKnowledge)(int32_t id) = nullptr;
    // The fatigue window's item (base id and name); false without the window.
    bool (*fatigueItem)(int32_t* baseId, const char** itemName) = nullptr;
    // The window's fatigue value, whether it can be restored, and its text.
    void (*setFatigue)(int32_t fatigue, bool restorable, const char* text) = nullptr;

    // ---- Team and raid windows ------------------------------------------------------------------------------
    // The character is a member of the player's team or raid; null: no.
    bool (*isTeamMember)(const Actor* character) = nullptr;
    void (*refreshTeamMember)(const Actor* character) = nullptr;
    void (*flashTeamMember)(const UID& member, uint32_t flags) = nullptr;

    // ---- Factions window ----------------------------------------------------------------------------------
    // A faction attribute (id 134 or more) was defined.
    void (*factionDefined)(int32_t attribute) = nullptr;
};

CharacterWindowLinks& CharacterWindows();
// Every entry back to null (tests).
void ResetCharacterWindows();
// The "CharacterWindows.<entry>" names still null, at most capacity of them; the count of all.
int CharacterWindowsMissing(const char** names, int capacity);
