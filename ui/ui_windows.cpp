// The window factory slots, the window call table and the chat manager's factory slot.
#include "ui/ui_windows.h"

#include <iterator>

#include "core/link_table.h"
#include "ui/chat_link.h"
#include "ui/request_links.h"
#include "ui/ui_shell.h"

namespace {

// Holds the shared meeting points between the UI manager and the code that owns the windows: a
// registry of factories by window kind, a table of calls into existing windows, and one chat
// manager factory. Owners fill them in, the UI manager gets a window through the registry, and an
// empty slot answers null. UiLinksMissing goes through the registry, the call table and the
// request and shell links and reports what is still unset, pairing entries with the name lists by
// position. Nothing here locks, so use must stay on one thread.
ChatManagerFactory g_chatFactory = nullptr;

// Valid kinds run from 0 to kUiWinCount - 1, which is 0 to 60 with the present list. kCount itself
// and integers cast from outside that range fail, which keeps them from indexing past factories_.
bool InRange(UiWin which) {
    return static_cast<int>(which) >= 0 && static_cast<int>(which) < kUiWinCount;
}

}  // namespace

// Storing again replaces the earlier factory, and null empties the slot. A kind out of range is
// dropped without a sign to the caller.
void UiWindowRegistry::SetFactory(UiWin which, UiWindowFactory factory) {
    if (InRange(which))
        factories_[static_cast<int>(which)] = factory;
}

// An out-of-range kind and an empty slot give the same null, so Make and HasFactory need no range
// check of their own.
UiWindowFactory UiWindowRegistry::Factory(UiWin which) const {
    return InRange(which) ? factories_[static_cast<int>(which)] : nullptr;
}

// Null has two causes, no factory or a factory that could not build its window; HasFactory tells
// them apart. The registry keeps no pointer to the window it returns.
GameWindow* UiWindowRegistry::Make(UiWin which, const UiWindowRequest& request) const {
    UiWindowFactory factory = Factory(which);
    return factory ? factory(request) : nullptr;
}

// Clears the window factories only; the call table and the chat manager factory keep their values,
// and windows already made are not touched.
void UiWindowRegistry::Reset() {
    for (UiWindowFactory& factory : factories_)
        factory = nullptr;
}

UiWindowRegistry& UiWindows() {
    // Built on the first call, so code that registers a factory during static initialisation in
    // another file finds it ready whatever the order.
    static UiWindowRegistry registry;
    return registry;
}

// Returned as a writable reference: owners assign their entries directly, and each starts null.
// Callers therefore test an entry before calling through it, as UIMgr::ShowMessage does with
// addMessage.
UiWindowCallTable& UiWindowCalls() {
    static UiWindowCallTable table;
    return table;
}

// The chat manager has no UiWin value, so its factory can't sit in the registry. A later call
// replaces the earlier factory, and null removes it.
void SetChatManagerFactory(ChatManagerFactory factory) {
    g_chatFactory = factory;
}

ChatManagerFactory GetChatManagerFactory() {
    return g_chatFactory;
}

// ---- The entries' names, for the list of those still null ----------------------------------------------------------

namespace {

// One name per entry of UiWindowCallTable, in the order the struct declares them. Nothing but
// position links the two, so an entry added or moved in the struct needs the same change here;
// otherwise a missing call would be reported under another's name.
const char* const kCallNames[] = {"UiWindowCalls.saveExtras",
                                  "UiWindowCalls.writeLines",
                                  "UiWindowCalls.actionBarReady",
                                  "UiWindowCalls.actionBarSetting",
                                  "UiWindowCalls.refreshActionBarItems",
                                  "UiWindowCalls.setActionBarTimer",
                                  "UiWindowCalls.clearActionBarTimer",
                                  "UiWindowCalls.detachActionBarRecords",
                                  "UiWindowCalls.addMessage",
                                  "UiWindowCalls.clearMessages",
                                  "UiWindowCalls.hasScoreData",
                                  "UiWindowCalls.setTradePartner",
                                  "UiWindowCalls.finishAchievements",
                                  "UiWindowCalls.treeListCurrentTabTag",
                                  "UiWindowCalls.treeListSectionTag",
                                  "UiWindowCalls.treeListFillSection",
                                  "UiWindowCalls.treeListMarkRefresh",
                                  "UiWindowCalls.setDemoIcon"};
// Follows the same positional rule for the table UiRequestLink() returns.
const char* const kRequestNames[] = {"UiRequestLink.broadcastEmoteAnimation",
                                     "UiRequestLink.voiceSetUp",
                                     "UiRequestLink.voiceLogin",
                                     "UiRequestLink.soundOptionBits",
                                     "UiRequestLink.shiftHeld",
                                     "UiRequestLink.duelAvailable",
                                     "UiRequestLink.objectMenuInfo",
                                     "UiRequestLink.setActionEnabled",
                                     "UiRequestLink.showActionTimer",
                                     "UiRequestLink.removeActionTimer",
                                     "UiRequestLink.startActionBarTimer",
                                     "UiRequestLink.merchantShows",
                                     "UiRequestLink.corpseShows",
                                     "UiRequestLink.conversationShows",
                                     "UiRequestLink.clearMerchant",
                                     "UiRequestLink.clearCorpse",
                                     "UiRequestLink.setCorpseShift",
                                     "UiRequestLink.scoreListNotEmpty",
                                     "UiRequestLink.packTab",
                                     "UiRequestLink.equippedItemFlags",
                                     "UiRequestLink.splitStack",
                                     "UiRequestLink.findRecipe",
                                     "UiRequestLink.knowsKnowledge",
                                     "UiRequestLink.skillName",
                                     "UiRequestLink.skillIndex",
                                     "UiRequestLink.packItemCount",
                                     "UiRequestLink.templateName",
                                     "UiRequestLink.raidReportsRaid",
                                     "UiRequestLink.inRaid",
                                     "UiRequestLink.characterInGroup",
                                     "UiRequestLink.teamInvite",
                                     "UiRequestLink.raidInvite",
                                     "UiRequestLink.duelChallenge",
                                     "UiRequestLink.showProfile",
                                     "UiRequestLink.profileValuesPending",
                                     "UiRequestLink.profileName",
                                     "UiRequestLink.toggleBoltonSet",
                                     "UiRequestLink.characterName",
                                     "UiRequestLink.characterDead",
                                     "UiRequestLink.headPanelLoad",
                                     "UiRequestLink.paletteSetNumber",
                                     "UiRequestLink.paletteFillBuiltIn",
                                     "UiRequestLink.paletteTakeAreaObjects",
                                     "UiRequestLink.paletteEmpty",
                                     "UiRequestLink.paletteDefineModel",
                                     "UiRequestLink.areaAllowsUserObjects",
                                     "UiRequestLink.petInfoRestoreTab",
                                     "UiRequestLink.setTransportObject",
                                     "UiRequestLink.transportListMode",
                                     "UiRequestLink.colourPreviewItem"};
// Matches the members of UiShellLinks one for one. palette and soundExists share a comment with
// the member before them in the struct, but they are entries of their own and need their own
// names.
const char* const kShellNames[] = {"UiShell.stringResource",
                                   "UiShell.configValue",
                                   "UiShell.online",
                                   "UiShell.gameState",
                                   "UiShell.option",
                                   "UiShell.hudOptionBits",
                                   "UiShell.colour",
                                   "UiShell.skinName",
                                   "UiShell.inGameLibrary",
                                   "UiShell.palette",
                                   "UiShell.screenSize",
                                   "UiShell.desktop",
                                   "UiShell.clearLeaveFlags",
                                   "UiShell.playUISound",
                                   "UiShell.soundExists",
                                   "UiShell.characterName",
                                   "UiShell.ensureLocalPlayer",
                                   "UiShell.setAutoSkyTime",
                                   "UiShell.cloudLayer"};
// Indexed by the UiWin value: entry 0 is kVitals and entry 42 is kMessageWindow. The array takes
// its length from the names written here, which lets the check below notice a missing or extra
// one.
const char* const kWindowNames[] = {"UiWindows.kVitals",
                                    "UiWindows.kMerchant",
                                    "UiWindows.kActions",
                                    "UiWindows.kEffects",
                                    "UiWindows.kPack",
                                    "UiWindows.kGear",
                                    "UiWindows.kAttributes",
                                    "UiWindows.kAugmentation",
                                    "UiWindows.kMissions",
                                    "UiWindows.kKnowledges",
                                    "UiWindows.kRecipes",
                                    "UiWindows.kRecipeQueue",
                                    "UiWindows.kSocial",
                                    "UiWindows.kCorpse",
                                    "UiWindows.kConversation",
                                    "UiWindows.kVault",
                                    "UiWindows.kTrade",
                                    "UiWindows.kPromptWindow",
                                    "UiWindows.kWeaponHud",
                                    "UiWindows.kTeam",
                                    "UiWindows.kRaid",
                                    "UiWindows.kStrategicMap",
                                    "UiWindows.kRadar",
                                    "UiWindows.kOptions",
                                    "UiWindows.kHeadPanel",
                                    "UiWindows.kActivation",
                                    "UiWindows.kUserPalette",
                                    "UiWindows.kTarget",
                                    "UiWindows.kMonitor",
                                    "UiWindows.kStartMenu",
                                    "UiWindows.kNavigatorBrowser",
                                    "UiWindows.kMail",
                                    "UiWindows.kAuction",
                                    "UiWindows.kMountVitals",
                                    "UiWindows.kPetVitals",
                                    "UiWindows.kMount",
                                    "UiWindows.kPet",
                                    "UiWindows.kCompanion",
                                    "UiWindows.kGuildInvitation",
                                    "UiWindows.kGuildRanks",
                                    "UiWindows.kGuildCreation",
                                    "UiWindows.kGuild",
                                    "UiWindows.kMessageWindow",
                                    "UiWindows.kGrapher",
                                    "UiWindows.kInstanceManager",
                                    "UiWindows.kFactions",
                                    "UiWindows.kWaypoints",
                                    "UiWindows.kItemDrop",
                                    "UiWindows.kDuelStatus",
                                    "UiWindows.kAchievements",
                                    "UiWindows.kBloodSports",
                                    "UiWindows.kScore",
                                    "UiWindows.kEventScore",
                                    "UiWindows.kGuildWar",
                                    "UiWindows.kActionBar1",
                                    "UiWindows.kActionBar2",
                                    "UiWindows.kColourPreview",
                                    "UiWindows.kAbilitiesTrainer",
                                    "UiWindows.kAttributesBrowser",
                                    "UiWindows.kMissionTracker",
                                    "UiWindows.kAchievementComplete"};
// Compares the lengths alone: two swapped names still compile and would make UiLinksMissing report
// the wrong kind.
static_assert(std::size(kWindowNames) == kUiWinCount, "every window kind needs its name");

}  // namespace

// names receives pointers to string literals, so the caller frees nothing. The result counts
// everything missing, even what did not fit, so read no more than the smaller of result and
// capacity: a result of 70 with capacity 64 means 64 names written and 6 left out.
int UiLinksMissing(const char** names, int capacity) {
    // The running count goes in as the last argument and comes back updated, so each table's names
    // continue after those of the table before: window calls, request links, shell links, then
    // window kinds.
    int count = linktable::Missing(UiWindowCalls(), kCallNames, names, capacity, 0);
    count = linktable::Missing(UiRequestLink(), kRequestNames, names, capacity, count);
    count = linktable::Missing(UiShell(), kShellNames, names, capacity, count);
    for (int i = 0; i < kUiWinCount; ++i) {
        if (UiWindows().HasFactory(static_cast<UiWin>(i)))
            continue;
        // With capacity 4 and count 3 the name goes to names[3]; the next empty kind finds count
        // at 4 and is counted without being written. With capacity 0 this loop does not touch
        // names.
        if (count < capacity)
            names[count] = kWindowNames[i];
        // Runs even when the name did not fit, which keeps the result the full total.
        ++count;
    }
    return count;
}
