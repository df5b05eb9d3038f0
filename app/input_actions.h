// The client's input vocabulary: the action table, the key-binding file keywords, the start-menu commands and the
// listing predicates of the key-binding editor.
#pragma once

#include <cstdint>

#include "core/lexer.h"

// A press handler: runs on the main thread when a key bound to its action is pressed.
using ActionHandlerFn = void (*)();
// A listing predicate: true when the key-binding editor lists the action.
using ActionConditionFn = bool (*)(int32_t actionId);

struct InputActionRow {
    int32_t id;                   // 1..185, unique in the table
    ActionHandlerFn handler;      // null: the action is only polled or has no press effect
    const char* name;             // display name
    const char* category;         // display category
    ActionConditionFn condition;  // null: always listed
};

constexpr int kInputActionCount = 182;
constexpr int kKeymapKeywordCount = 185;
constexpr int kStartCommandCount = 18;
constexpr int kMaxActionId = 185;

// The 182 actions in registration order (grouped by category).
extern const InputActionRow InputActionTable[kInputActionCount];
// The 185 keywords of the key-binding files, then an end row with an empty word and id 0xFFFF (-1 as int16).
// A keyword is found by the lexer; the first keyword of an id is the one written back.
extern const V3DKEYWORD KeymapKeywordTable[kKeymapKeywordCount + 1];

struct StartCommand {
    const char* text;  // empty text ends the table
    ActionHandlerFn handler;
};
extern const StartCommand StartCommandTable[kStartCommandCount + 1];

// Runs the handler of the first start-menu command whose text equals command exactly (case-sensitive). False
// when no row matches.
bool RunStartCommand(const char* command);

// The start-menu bar's rows that run no key action: help tips, marketplace, support (by the row's command id).
struct BarCommand {
    int32_t command;
    ActionHandlerFn handler;
};
constexpr int kBarCommandCount = 3;
extern const BarCommand BarCommandTable[kBarCommandCount];

// The physics display groups switched by the "Physics" rows, in their row order.
enum PhysicsRenderGroup : int {
    kPhysicsGroupObject = 0,
    kPhysicsGroupRagdoll,
    kPhysicsGroupLevel,
    kPhysicsGroupTerrain,
    kPhysicsGroupTrigger,
    kPhysicsGroupDoor,
    kPhysicsGroupCharacter,
    kPhysicsGroupTree,
    kPhysicsGroupClutter,
    kPhysicsGroupVehicle,
};

// The press handlers the tables name. The handlers live with the game windows and the player code; they are
// registered here at start-up (SetActionHandlers) so the tables can be constant. A handler left null does nothing
// when its row fires. Families take the slot, index or group their row gives.
struct ActionHandlers {
    using Fn = void (*)();
    using IntFn = void (*)(int);
    // Movement and combat.
    Fn ActionAutoRun, ActionCycleMoveRate, ActionLookCenter, ActionLookUp, ActionLookDown;
    Fn ActionToggleAim, ActionFire, ActionAttackSecondary, ActionReload;
    IntFn ActionWield;  // equipment slot 21..26
    Fn ActionWieldNext, ActionWieldPrevious, ActionHolster;
    // Windows.
    Fn ActionToggleChat, ActionToggleOptionsWnd, ActionToggleGearWnd, ActionTogglePackWnd, ActionToggleAttributesWnd;
    Fn ActionToggleActionsWnd, ActionToggleActionBars, ActionToggleEffectsWnd, ActionToggleMissionWnd;
    Fn ActionToggleKnowledgeWnd, ActionToggleRecipesWnd, ActionToggleSocialWnd, ActionToggleTeamWnd;
    Fn ActionToggleRaidWnd, ActionToggleMapWnd, ActionToggleRadarWnd, ActionToggleUserPaletteWnd, ActionToggleCompass;
    Fn ActionToggleGUI, ActionToggleMissionTracker, ActionToggleFactionWnd, ActionToggleWaypointsWnd;
    Fn ActionToggleAchievementsWnd, ActionToggleBloodSportsWnd, ActionToggleScoreboardWnd;
    // General.
    Fn ActionActivate, ActionToggleFlashlight, ActionZoomIn, ActionZoomOut, ActionTargetSelf;
    IntFn ActionTargetTeamMember;  // team index 0..6
    Fn ActionScreenshot, ActionExitGame, ActionExitToDesktop, ActionCycleCameraMode, ActionToggleFreeCamera;
    Fn ActionNextOverheadView;
    // Stances, graphics, debug, physics, profiler.
    Fn ActionStanceUpright, ActionToggleStealth, ActionToggleProne;
    Fn ActionToggleWireframe, ActionToggleObjectShadows, ActionToggleTreeShadows, ActionToggleAdvancedPost;
    Fn ActionToggleSSAO, ActionToggleFramerate, ActionToggleObjectIds, ActionTogglePosition;
    IntFn ActionTogglePhysicsGroupRender;  // a PhysicsRenderGroup
    Fn ActionTogglePhysicsContacts, ActionTogglePhysicsSimulation, ActionTogglePhysicsRender, ActionConnectVRD;
    Fn ActionToggleProfiler, ActionToggleProfilerPause, ActionProfilerCommand;
    IntFn ActionUseSlot;  // action-bar slot 1..72
    // Start-menu commands without an action row.
    Fn ShowEmoteMenu, ShowPlacesMenu, ShowProfilePanel, ToggleMessengerPanel, TogglePhotoMode, TogglePhonePanel;
    Fn ToggleMailbox, ToggleAuctionHouse;
    // The start menu's own rows: the help tips panel, the marketplace and support pages.
    Fn ShowTipsPanel, OpenMarketplacePage, OpenSupportPage;
};

// Replaces the registered handlers with a copy of handlers. Main thread, normally once at start-up.
void SetActionHandlers(const ActionHandlers& handlers);
// Lists ("ActionHandlers.<member>") the registered handlers that are still null, up to capacity; returns their number.
int ActionHandlersMissing(const char** names, int capacity);

// Listing predicates.
bool IsGameMaster(int32_t actionId);
bool IsGameMasterOrUserBound(int32_t actionId);
bool IsCombatEnabled(int32_t actionId);

// Where IsGameMaster learns whether the local player carries the game-master flag; null (the start) answers false.
void SetGameMasterQuery(bool (*query)());
// The client-wide combat switch (on at start; the configuration table may turn it off).
void SetCombatEnabled(bool enabled);
