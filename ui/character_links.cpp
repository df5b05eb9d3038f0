// The character windows' table and the list of its entries still null.
#include "ui/character_links.h"

#include "core/link_table.h"

namespace {

// Holds one process-wide table of callbacks and hands it out by mutable reference, so the code
// that fills an entry and the code that calls it work on the same object. Resetting overwrites
// that object in place, and a parallel list of names reports the entries still null.
CharacterWindowLinks g_links;

// The names follow the fields of CharacterWindowLinks one for one, 35 of each in declaration
// order, so a callback added or moved there has to be added or moved here too.
const char* const kNames[] = {
    "CharacterWindows.setTargetHitInfo",
    "CharacterWindows.setWeaponAccuracy",
    "CharacterWindows.setWeaponRecoil",
    "CharacterWindows.startRecoilKick",
    "CharacterWindows.startEdgeFlash",
    "CharacterWindows.setResist",
    "CharacterWindows.cycleWeaponSet",
    "CharacterWindows.dyeWindowOpen",
    "CharacterWindows.refreshSkills",
    "CharacterWindows.addAction",
    "CharacterWindows.removeAction",
    "CharacterWindows.setActionState",
    "CharacterWindows.barsAddAction",
    "CharacterWindows.barsRemoveAction",
    "CharacterWindows.barsResetAction",
    "CharacterWindows.removeActionButtons",
    "CharacterWindows.startActionCooldown",
    "CharacterWindows.cancelPendingAction",
    "CharacterWindows.showRespecConfirm",
    "CharacterWindows.respecDone",
    "CharacterWindows.respecErrorText",
    "CharacterWindows.augmentErrorText",
    "CharacterWindows.clearAugmentErrorText",
    "CharacterWindows.defineEffect",
    "CharacterWindows.showEffectOffer",
    "CharacterWindows.setActiveEffect",
    "CharacterWindows.removeActiveEffect",
    "CharacterWindows.addKnowledge",
    "CharacterWindows.removeKnowledge",
    "CharacterWindows.fatigueItem",
    "CharacterWindows.setFatigue",
    "CharacterWindows.isTeamMember",
    "CharacterWindows.refreshTeamMember",
    "CharacterWindows.flashTeamMember",
    "CharacterWindows.factionDefined",
};

}  // namespace

CharacterWindowLinks& CharacterWindows() {
    return g_links;
}

void ResetCharacterWindows() {
    // Assigning a fresh value keeps the object's address, so references taken earlier from
    // CharacterWindows() stay valid and see the nulls.
    g_links = CharacterWindowLinks{};
}

int CharacterWindowsMissing(const char** names, int capacity) {
    return linktable::Missing(g_links, kNames, names, capacity, 0);
}
