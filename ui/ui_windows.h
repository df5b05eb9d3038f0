// The game windows of the UI manager as it sees them: one factory slot per window it builds or makes on demand, filled
// by the code that owns each window's insides, and the few calls the UI manager and the layout file make into those
// windows. An empty slot leaves the window's member null, as a failed allocation does; a null call means the window
// kind does not answer it yet. Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "game/entities/uid.h"

class GameWindow;
class TreeList;
class UIMgr;
struct Glyph;
struct TreeListSection;
class WindowLayout;
struct ActionBarSetting;
struct WindowPlacement;

// The UI manager's window members, in its declaration order (the chat manager is kept apart, chat_link.h), followed
// by the two sub-windows that have layout lines of their own.
enum class UiWin : int {
    kVitals,
    kMerchant,
    kActions,
    kEffects,
    kPack,
    kGear,
    kAttributes,
    kAugmentation,
    kMissions,
    kKnowledges,
    kRecipes,
    kRecipeQueue,
    kSocial,
    kCorpse,
    kConversation,
    kVault,
    kTrade,
    kPromptWindow,
    kWeaponHud,
    kTeam,
    kRaid,
    kStrategicMap,
    kRadar,
    kOptions,
    kHeadPanel,
    kActivation,
    kUserPalette,
    kTarget,
    kMonitor,
    kStartMenu,
    kNavigatorBrowser,
    kMail,
    kAuction,
    kMountVitals,
    kPetVitals,
    kMount,
    kPet,
    kCompanion,
    kGuildInvitation,
    kGuildRanks,
    kGuildCreation,
    kGuild,
    kMessageWindow,
    kGrapher,
    kInstanceManager,
    kFactions,
    kWaypoints,
    kItemDrop,
    kDuelStatus,
    kAchievements,
    kBloodSports,
    kScore,
    kEventScore,
    kGuildWar,
    kActionBar1,
    kActionBar2,
    kColourPreview,
    kAbilitiesTrainer,
    kAttributesBrowser,
    // Sub-windows: the missions window's tracker messages and the achievements window's completion popup.
    kMissionTracker,
    kAchievementComplete,
    kCount
};

constexpr int kUiWinCount = static_cast<int>(UiWin::kCount);

// What a factory gets: the UI manager, the layout record just read (the builder's, or the on-demand reader's own),
// the window's placement (already edited by the builder) and its title (null when the row gives none). Action bars
// also get their index (0, 1), their record (null for the built-in 2 x 12 bar) and the count of action-bar lines.
struct UiWindowRequest {
    UIMgr* ui = nullptr;
    WindowLayout* layout = nullptr;
    WindowPlacement* placement = nullptr;
    const char* title = nullptr;
    int32_t index = 0;
    const ActionBarSetting* actionBar = nullptr;
    int32_t actionBarCount = 0;
};

// Makes, creates and sets up one window (its row's set-up calls on its own window); null when it cannot. The UI
// manager owns the result and deletes it through GameWindow's virtual destructor. Both action bars come from the
// kActionBar1 slot.
using UiWindowFactory = GameWindow* (*)(const UiWindowRequest& request);

class UiWindowRegistry {
public:
    void SetFactory(UiWin which, UiWindowFactory factory);
    UiWindowFactory Factory(UiWin which) const;
    bool HasFactory(UiWin which) const { return Factory(which) != nullptr; }
    // The factory's window, null without a factory.
    GameWindow* Make(UiWin which, const UiWindowRequest& request) const;
    // Forgets every factory (tests).
    void Reset();

private:
    UiWindowFactory factories_[kUiWinCount] = {};
};

UiWindowRegistry& UiWindows();

// The calls the UI manager and the layout file make into windows whose insides belong elsewhere.
struct UiWindowCallTable {
    // Writes the window's current extras of its layout line into the record (gv, pt, av, bs, alh, alx, ast, slry,
    // rflg, sv, mz, oh, rm, rz, mf, mt, pt, df, asw, csw, ft); null: the values just re-read from the file are kept.
    void (*saveExtras)(UiWin which, GameWindow* window, WindowLayout* layout) = nullptr;
    // Appends the window's own lines (TOOLBAR* of an action bar, WAYPOINT, PACKTAB, RECIPEFAVE, MISTRACK), CR LF
    // ended; false (or null): the window kind writes none, and the lines the file had are written back as read.
    bool (*writeLines)(UiWin which, GameWindow* window, std::string* out) = nullptr;

    // Action bars. ready: the first bar's "ready" gate of the layout save (null: open). setting: rows, columns and
    // vertical flag for its ACTIONBAR line (null: the record read from the file, else the built-in 2 x 12).
    bool (*actionBarReady)(GameWindow* bar) = nullptr;
    void (*actionBarSetting)(GameWindow* bar, ActionBarSetting* setting) = nullptr;
    // Refreshes the item slots showing an item of that owner (null owner: every item slot).
    void (*refreshActionBarItems)(GameWindow* bar, const UID* owner) = nullptr;
    void (*setActionBarTimer)(GameWindow* bar, uint32_t action, double endTime) = nullptr;
    void (*clearActionBarTimer)(GameWindow* bar, uint32_t action) = nullptr;
    void (*detachActionBarRecords)(GameWindow* bar) = nullptr;

    // The Message Window: a line in a packed colour; clearing.
    void (*addMessage)(GameWindow* window, int32_t kind, uint32_t flags, const char* text, uint32_t colour) = nullptr;
    void (*clearMessages)(GameWindow* window) = nullptr;

    // The score window has score data (it toggles only then); null: it has none.
    bool (*hasScoreData)(GameWindow* score) = nullptr;
    // The trade window's partner and the partner's name (empty when unknown).
    void (*setTradePartner)(GameWindow* trade, const UID& partner, const char* name) = nullptr;
    // The achievements window finishes before the UI is destroyed.
    void (*finishAchievements)(GameWindow* window) = nullptr;
    // The window kept for the tree lists with a shared filter panel (the actions window): the tag of its current
    // tab, the tag of a section's inner list, filling a section's items, marking itself for a refresh.
    int32_t (*treeListCurrentTabTag)(GameWindow* owner) = nullptr;
    int32_t (*treeListSectionTag)(GameWindow* owner, Glyph* innerList) = nullptr;
    void (*treeListFillSection)(GameWindow* owner, TreeList* list, TreeListSection* section) = nullptr;
    void (*treeListMarkRefresh)(GameWindow* owner) = nullptr;
    // The actions window's Demo tab: the icon of a row.
    void (*setDemoIcon)(GameWindow* actions, int32_t row, const char* icon) = nullptr;
};

UiWindowCallTable& UiWindowCalls();

// Fills the game windows' service entries that belong to the UI manager: the world-entered test and the tree lists'
// owning window (the actions window) with the global content switch.
void InstallUiWindowServices();
// The global switch that lets expanding a shared-panel tree list section fill it at once (off at start).
bool& TreeListContentSwitch();
// The "Table.entry" names of the UI's entries still null (the window calls, the request links, the shell links) and
// "UiWindows.<kind>" for each window kind without a factory, at most capacity of them; the count of all.
int UiLinksMissing(const char** names, int capacity);
