// The input action table, the key-binding file keywords, the start-menu commands and the listing predicates.
#include "app/input_actions.h"

#include <cstring>

#include "app/keymap.h"
#include "core/link_table.h"

namespace {

// Turns action ids, key-binding keywords and start-menu texts into calls on handlers that other
// code supplies at run time. The constant tables hold the addresses of small thunks, and a thunk
// looks up its member in g_handlers when it fires, so a row stays valid before and after
// SetActionHandlers. InputActionTable and KeymapKeywordTable share one id space and have to be
// changed together. RunStartCommand walks its own table but reaches the same kind of thunk. The
// predicates at the end read separate state, set through SetGameMasterQuery and SetCombatEnabled.
// None of this state is locked.
ActionHandlers g_handlers{};
// Null until SetGameMasterQuery stores a function. IsGameMaster tests it before calling, so the
// predicates can be asked before start-up has finished and then answer as for an ordinary player.
bool (*g_gameMasterQuery)() = nullptr;
// Starts true, so the rows with IsCombatEnabled are listed unless SetCombatEnabled(false) has been
// called.
bool g_combatEnabled = true;

// The tables are constant, the handlers arrive at start-up: each row points at a thunk that calls the registered
// handler (nothing while none is registered). Families get one thunk per argument value.
template <ActionHandlers::Fn ActionHandlers::*Member>
void Call() {
    // The member is read at the moment of the call and kept in a local, so the pointer that is
    // tested is also the one that is called, even if the handler itself replaces g_handlers.
    if (ActionHandlers::Fn fn = g_handlers.*Member)
        fn();
}

// The argument is a template parameter, not a stored value, so the thunk keeps the plain void()
// type that ActionHandlerFn needs and the row has no argument field. CallWith<&H::ActionWield,
// 21>, for example, is a function of its own that calls ActionWield(21). Argument must therefore
// be a compile-time constant.
template <ActionHandlers::IntFn ActionHandlers::*Member, int Argument>
void CallWith() {
    // Same null test as in Call: a family handler that was not registered makes every row of that
    // family do nothing.
    if (ActionHandlers::IntFn fn = g_handlers.*Member)
        fn(Argument);
}

using H = ActionHandlers;

// The handlers by name, in member order, for the census of unregistered handlers.
const char* const kHandlerNames[] = {
    "ActionHandlers.ActionAutoRun",
    "ActionHandlers.ActionCycleMoveRate",
    "ActionHandlers.ActionLookCenter",
    "ActionHandlers.ActionLookUp",
    "ActionHandlers.ActionLookDown",
    "ActionHandlers.ActionToggleAim",
    "ActionHandlers.ActionFire",
    "ActionHandlers.ActionAttackSecondary",
    "ActionHandlers.ActionReload",
    "ActionHandlers.ActionWield",
    "ActionHandlers.ActionWieldNext",
    "ActionHandlers.ActionWieldPrevious",
    "ActionHandlers.ActionHolster",
    "ActionHandlers.ActionToggleChat",
    "ActionHandlers.ActionToggleOptionsWnd",
    "ActionHandlers.ActionToggleGearWnd",
    "ActionHandlers.ActionTogglePackWnd",
    "ActionHandlers.ActionToggleAttributesWnd",
    "ActionHandlers.ActionToggleActionsWnd",
    "ActionHandlers.ActionToggleActionBars",
    "ActionHandlers.ActionToggleEffectsWnd",
    "ActionHandlers.ActionToggleMissionWnd",
    "ActionHandlers.ActionToggleKnowledgeWnd",
    "ActionHandlers.ActionToggleRecipesWnd",
    "ActionHandlers.ActionToggleSocialWnd",
    "ActionHandlers.ActionToggleTeamWnd",
    "ActionHandlers.ActionToggleRaidWnd",
    "ActionHandlers.ActionToggleMapWnd",
    "ActionHandlers.ActionToggleRadarWnd",
    "ActionHandlers.ActionToggleUserPaletteWnd",
    "ActionHandlers.ActionToggleCompass",
    "ActionHandlers.ActionToggleGUI",
    "ActionHandlers.ActionToggleMissionTracker",
    "ActionHandlers.ActionToggleFactionWnd",
    "ActionHandlers.ActionToggleWaypointsWnd",
    "ActionHandlers.ActionToggleAchievementsWnd",
    "ActionHandlers.ActionToggleBloodSportsWnd",
    "ActionHandlers.ActionToggleScoreboardWnd",
    "ActionHandlers.ActionActivate",
    "ActionHandlers.ActionToggleFlashlight",
    "ActionHandlers.ActionZoomIn",
    "ActionHandlers.ActionZoomOut",
    "ActionHandlers.ActionTargetSelf",
    "ActionHandlers.ActionTargetTeamMember",
    "ActionHandlers.ActionScreenshot",
    "ActionHandlers.ActionExitGame",
    "ActionHandlers.ActionExitToDesktop",
    "ActionHandlers.ActionCycleCameraMode",
    "ActionHandlers.ActionToggleFreeCamera",
    "ActionHandlers.ActionNextOverheadView",
    "ActionHandlers.ActionStanceUpright",
    "ActionHandlers.ActionToggleStealth",
    "ActionHandlers.ActionToggleProne",
    "ActionHandlers.ActionToggleWireframe",
    "ActionHandlers.ActionToggleObjectShadows",
    "ActionHandlers.ActionToggleTreeShadows",
    "ActionHandlers.ActionToggleAdvancedPost",
    "ActionHandlers.ActionToggleSSAO",
    "ActionHandlers.ActionToggleFramerate",
    "ActionHandlers.ActionToggleObjectIds",
    "ActionHandlers.ActionTogglePosition",
    "ActionHandlers.ActionTogglePhysicsGroupRender",
    "ActionHandlers.ActionTogglePhysicsContacts",
    "ActionHandlers.ActionTogglePhysicsSimulation",
    "ActionHandlers.ActionTogglePhysicsRender",
    "ActionHandlers.ActionConnectVRD",
    "ActionHandlers.ActionToggleProfiler",
    "ActionHandlers.ActionToggleProfilerPause",
    "ActionHandlers.ActionProfilerCommand",
    "ActionHandlers.ActionUseSlot",
    "ActionHandlers.ShowEmoteMenu",
    "ActionHandlers.ShowPlacesMenu",
    "ActionHandlers.ShowProfilePanel",
    "ActionHandlers.ToggleMessengerPanel",
    "ActionHandlers.TogglePhotoMode",
    "ActionHandlers.TogglePhonePanel",
    "ActionHandlers.ToggleMailbox",
    "ActionHandlers.ToggleAuctionHouse",
    "ActionHandlers.ShowTipsPanel",
    "ActionHandlers.OpenMarketplacePage",
    "ActionHandlers.OpenSupportPage",
};

}  // namespace

// Takes the bare member name and builds the thunk address from it. The member must be of type Fn;
// naming an IntFn member here does not compile, because Call accepts only pointers to Fn members.
// The address is a constant, so the table needs no code to run at start-up.
#define ROW(id, member, name, category, condition) \
    { id, &Call<&H::member>, name, category, condition }
// Counterpart of ROW for IntFn members. The value in arg becomes part of the thunk's type, so two
// rows with the same member and different values get different functions.
#define ROW_ARG(id, member, arg, name, category, condition) \
    { id, &CallWith<&H::member, arg>, name, category, condition }
// The handler is null here, so whoever fires a row by its handler has to test for null first. An
// unregistered handler looks different: its row still holds a non-null thunk.
#define POLLED(id, name, category, condition) \
    { id, nullptr, name, category, condition }
// Fixes the member, category and condition for the display groups. The group is passed explicitly
// because it cannot be computed from the id: 107 goes with group 7, but 108 is the contact row, so
// 109 goes with group 8 and 110 with group 9.
#define PHYSICS(id, group, name) \
    ROW_ARG(id, ActionTogglePhysicsGroupRender, group, name, "Physics", IsGameMasterOrUserBound)
// The category is "General", so these rows share that display category with Activate, the zoom
// rows and the others, although they stand apart in the table.
#define PROFILER(id, member, name) ROW(id, member, name, "General", IsGameMasterOrUserBound)
// Derives the id, argument, name and category from the slot number. SLOT(48) gives id 161,
// "Action48" in "Actions"; SLOT(49) gives id 162, "Action49" in "Actions Extended". Slots count
// from 1, since 113 itself belongs to the VRD row, and SLOT(72) gives 185, which is kMaxActionId.
// The argument must be a literal number, as #n pastes its spelling into the name.
#define SLOT(n) ROW_ARG(113 + n, ActionUseSlot, n, "Action" #n, (n) <= 48 ? "Actions" : "Actions Extended", nullptr)

// A row's position is not its id: "Turn Left" (4) stands before "Turn Right" (3), and ids 7, 8 and
// 79 are absent, so finding an action means searching the id field. When adding a row, raise
// kInputActionCount too. Too many rows fail to compile, but too few leave zeroed rows at the end,
// with id 0 and null names. The numbers passed by ROW_ARG follow each family's own scheme: ids 25
// to 30 pass equipment slots 21 to 26, and "Target Team Member 2" (72) passes index 0.
const InputActionRow InputActionTable[kInputActionCount] = {
    POLLED(1, "Forward", "Movement", nullptr), POLLED(2, "Backward", "Movement", nullptr),
    POLLED(4, "Turn Left", "Movement", nullptr), POLLED(3, "Turn Right", "Movement", nullptr),
    POLLED(6, "Strafe Left", "Movement", nullptr), POLLED(5, "Strafe Right", "Movement", nullptr),
    POLLED(9, "Jump", "Movement", nullptr), ROW(10, ActionAutoRun, "Auto-Run", "Movement", nullptr),
    ROW(11, ActionCycleMoveRate, "Toggle Walk/Jog/Run", "Movement", nullptr), POLLED(12, "Walk", "Movement", nullptr),
    ROW(13, ActionLookCenter, "Look Center", "Movement", nullptr),
    ROW(14, ActionLookUp, "Look Up", "Movement", nullptr), ROW(15, ActionLookDown, "Look Down", "Movement", nullptr),
    POLLED(16, "FreeCam Forward", "Movement", IsGameMaster), POLLED(17, "FreeCam Backward", "Movement", IsGameMaster),
    POLLED(18, "FreeCam Left", "Movement", IsGameMaster), POLLED(19, "FreeCam Right", "Movement", IsGameMaster),

    ROW(20, ActionToggleAim, "Aim Mode", "Combat", IsCombatEnabled),
    ROW(21, ActionFire, "Primary Attack", "Combat", IsCombatEnabled),
    ROW(22, ActionAttackSecondary, "Secondary Attack", "Combat", IsCombatEnabled),
    POLLED(24, "Scope", "Combat", IsCombatEnabled), ROW(23, ActionReload, "Reload", "Combat", IsCombatEnabled),
    ROW_ARG(25, ActionWield, 21, "Wield Back Right", "Combat", IsCombatEnabled),
    ROW_ARG(26, ActionWield, 22, "Wield Back Left", "Combat", IsCombatEnabled),
    ROW_ARG(27, ActionWield, 23, "Wield Waist Right", "Combat", IsCombatEnabled),
    ROW_ARG(28, ActionWield, 24, "Wield Waist Left", "Combat", IsCombatEnabled),
    ROW_ARG(29, ActionWield, 25, "Wield Leg Right", "Combat", IsCombatEnabled),
    ROW_ARG(30, ActionWield, 26, "Wield Leg Left", "Combat", IsCombatEnabled),
    ROW(31, ActionWieldNext, "Wield Next", "Combat", IsCombatEnabled),
    ROW(32, ActionWieldPrevious, "Wield Previous", "Combat", IsCombatEnabled),
    ROW(33, ActionHolster, "Holster Weapons", "Combat", IsCombatEnabled),

    ROW(40, ActionToggleChat, "Chat", "Windows", nullptr),
    ROW(34, ActionToggleOptionsWnd, "Options", "Windows", nullptr),
    ROW(36, ActionToggleGearWnd, "Gear", "Windows", nullptr), ROW(35, ActionTogglePackWnd, "Pack", "Windows", nullptr),
    ROW(37, ActionToggleAttributesWnd, "Attributes", "Windows", nullptr),
    ROW(38, ActionToggleActionsWnd, "Actions", "Windows", nullptr),
    ROW(39, ActionToggleActionBars, "Hotkey Bar", "Windows", nullptr),
    ROW(56, ActionToggleEffectsWnd, "Effects", "Windows", nullptr),
    ROW(41, ActionToggleMissionWnd, "Missions", "Windows", nullptr),
    ROW(57, ActionToggleKnowledgeWnd, "Knowledge", "Windows", nullptr),
    ROW(42, ActionToggleRecipesWnd, "Recipes", "Windows", nullptr),
    ROW(51, ActionToggleSocialWnd, "Social", "Windows", nullptr),
    ROW(43, ActionToggleTeamWnd, "Team", "Windows", nullptr), ROW(44, ActionToggleRaidWnd, "Raid", "Windows", nullptr),
    ROW(52, ActionToggleMapWnd, "Map", "Windows", nullptr), ROW(53, ActionToggleRadarWnd, "Radar", "Windows", nullptr),
    POLLED(54, "Mount List Window", "Windows", nullptr),
    ROW(55, ActionToggleUserPaletteWnd, "User Palette Window", "Windows", IsGameMaster),
    ROW(58, ActionToggleCompass, "Compass", "Windows", IsGameMaster),
    ROW(59, ActionToggleGUI, "All Windows", "Windows", nullptr),
    ROW(45, ActionToggleMissionTracker, "Toggle Mission Tracker", "Windows", nullptr),
    ROW(46, ActionToggleFactionWnd, "Faction", "Windows", nullptr),
    ROW(47, ActionToggleWaypointsWnd, "Waypoints", "Windows", nullptr),
    ROW(50, ActionToggleAchievementsWnd, "Achievements", "Windows", nullptr),
    ROW(48, ActionToggleBloodSportsWnd, "Blood Sports", "Windows", IsCombatEnabled),
    ROW(49, ActionToggleScoreboardWnd, "Blood Sports Scoreboard", "Windows", IsCombatEnabled),

    ROW(60, ActionActivate, "Activate", "General", nullptr),
    ROW(61, ActionToggleFlashlight, "Flashlight", "General", IsCombatEnabled),
    POLLED(62, "Push To Talk", "General", nullptr), ROW(63, ActionZoomIn, "Zoom In", "General", nullptr),
    ROW(64, ActionZoomOut, "Zoom Out", "General", nullptr),
    ROW(71, ActionTargetSelf, "Target Self", "General", nullptr),
    ROW_ARG(72, ActionTargetTeamMember, 0, "Target Team Member 2", "General", nullptr),
    ROW_ARG(73, ActionTargetTeamMember, 1, "Target Team Member 3", "General", nullptr),
    ROW_ARG(74, ActionTargetTeamMember, 2, "Target Team Member 4", "General", nullptr),
    ROW_ARG(75, ActionTargetTeamMember, 3, "Target Team Member 5", "General", nullptr),
    ROW_ARG(76, ActionTargetTeamMember, 4, "Target Team Member 6", "General", nullptr),
    ROW_ARG(77, ActionTargetTeamMember, 5, "Target Team Member 7", "General", nullptr),
    ROW_ARG(78, ActionTargetTeamMember, 6, "Target Team Member 8", "General", nullptr),
    ROW(65, ActionScreenshot, "Screenshot", "General", nullptr),
    ROW(66, ActionExitGame, "Exit Game", "General", nullptr),
    ROW(67, ActionExitToDesktop, "Exit to Desktop", "General", nullptr),
    ROW(68, ActionCycleCameraMode, "Camera Mode", "General", nullptr),
    ROW(69, ActionToggleFreeCamera, "Free Camera", "General", IsGameMaster),
    ROW(70, ActionNextOverheadView, "Overhead View", "General", IsGameMaster),

    ROW(89, ActionStanceUpright, "Upright", "Stances", IsCombatEnabled),
    ROW(90, ActionToggleStealth, "Stealth", "Stances", IsCombatEnabled),
    ROW(91, ActionToggleProne, "Prone", "Stances", IsCombatEnabled),

    ROW(92, ActionToggleWireframe, "Wireframe", "Graphics", IsGameMasterOrUserBound),
    ROW(93, ActionToggleObjectShadows, "Object Shadows", "Graphics", IsGameMaster),
    ROW(94, ActionToggleTreeShadows, "Tree Shadows", "Graphics", IsGameMaster),
    ROW(95, ActionToggleAdvancedPost, "Advanced Post", "Graphics", IsGameMaster),
    ROW(96, ActionToggleSSAO, "SSAO", "Graphics", IsGameMaster),

    ROW(97, ActionToggleFramerate, "Framerate", "Debug", IsGameMasterOrUserBound),
    ROW(98, ActionToggleObjectIds, "Show Object Ids", "Debug", IsGameMasterOrUserBound),
    ROW(99, ActionTogglePosition, "Show Position", "Debug", IsGameMasterOrUserBound),

    PHYSICS(100, kPhysicsGroupObject, "Object"), PHYSICS(101, kPhysicsGroupRagdoll, "Ragdoll"),
    PHYSICS(102, kPhysicsGroupLevel, "Level"), PHYSICS(103, kPhysicsGroupTerrain, "Terrain"),
    PHYSICS(104, kPhysicsGroupTrigger, "Trigger"), PHYSICS(105, kPhysicsGroupDoor, "Door"),
    PHYSICS(106, kPhysicsGroupCharacter, "Character"), PHYSICS(107, kPhysicsGroupTree, "Tree"),
    PHYSICS(109, kPhysicsGroupClutter, "Clutter"), PHYSICS(110, kPhysicsGroupVehicle, "Vehicle"),
    ROW(108, ActionTogglePhysicsContacts, "Contact", "Physics", IsGameMasterOrUserBound),
    ROW(111, ActionTogglePhysicsSimulation, "Physics Simulation", "Physics", IsGameMasterOrUserBound),
    ROW(112, ActionTogglePhysicsRender, "Physics Render", "Physics", IsGameMasterOrUserBound),
    ROW(113, ActionConnectVRD, "VRD", "Physics", IsGameMasterOrUserBound),

    PROFILER(80, ActionToggleProfiler, "Profile"), PROFILER(82, ActionToggleProfilerPause, "Profile Pause"),
    PROFILER(81, ActionProfilerCommand, "Profile Mode"), PROFILER(83, ActionProfilerCommand, "Profile Cursor Up"),
    PROFILER(84, ActionProfilerCommand, "Profile Cursor Down"),
    PROFILER(85, ActionProfilerCommand, "Profile Cursor Select"),
    PROFILER(86, ActionProfilerCommand, "Profile Cursor Select Parent"),
    PROFILER(87, ActionProfilerCommand, "Profile History Prev Frame"),
    PROFILER(88, ActionProfilerCommand, "Profile History Next Frame"),

    // clang-format off
    SLOT(1), SLOT(2), SLOT(3), SLOT(4), SLOT(5), SLOT(6), SLOT(7), SLOT(8), SLOT(9), SLOT(10), SLOT(11), SLOT(12),
    SLOT(13), SLOT(14), SLOT(15), SLOT(16), SLOT(17), SLOT(18), SLOT(19), SLOT(20), SLOT(21), SLOT(22), SLOT(23),
    SLOT(24), SLOT(25), SLOT(26), SLOT(27), SLOT(28), SLOT(29), SLOT(30), SLOT(31), SLOT(32), SLOT(33), SLOT(34),
    SLOT(35), SLOT(36), SLOT(37), SLOT(38), SLOT(39), SLOT(40), SLOT(41), SLOT(42), SLOT(43), SLOT(44), SLOT(45),
    SLOT(46), SLOT(47), SLOT(48), SLOT(49), SLOT(50), SLOT(51), SLOT(52), SLOT(53), SLOT(54), SLOT(55), SLOT(56),
    SLOT(57), SLOT(58), SLOT(59), SLOT(60), SLOT(61), SLOT(62), SLOT(63), SLOT(64), SLOT(65), SLOT(66), SLOT(67),
    SLOT(68), SLOT(69), SLOT(70), SLOT(71), SLOT(72),
    // clang-format on
};

#undef SLOT
#undef PROFILER
#undef PHYSICS
#undef POLLED
#undef ROW_ARG
#undef ROW

// Must use the same base of 113 as SLOT, because the id is the only link between a keyword and its
// action. KW_SLOT(12) gives "KEYMAP_ACTION12" with id 125, and SLOT(12) gives the row with id 125
// that calls ActionUseSlot(12). Changing one base alone would attach the bindings in existing
// files to other slots.
#define KW_SLOT(n) \
    { "KEYMAP_ACTION" #n, int16_t(113 + n) }

// Ids 7, 8 and 79 have no action row (their bindings are stored but run nothing); id 85 has two keywords, and the
// first one is the one written back.
const V3DKEYWORD KeymapKeywordTable[kKeymapKeywordCount + 1] = {
    {"KEYMAP_FORWARD", 1},
    {"KEYMAP_BACKWARD", 2},
    {"KEYMAP_TURNRIGHT", 3},
    {"KEYMAP_TURNLEFT", 4},
    {"KEYMAP_RIGHT", 5},
    {"KEYMAP_LEFT", 6},
    {"KEYMAP_UP", 7},
    {"KEYMAP_DOWN", 8},
    {"KEYMAP_JUMP", 9},
    {"KEYMAP_TOGGLEAIM", 20},
    {"KEYMAP_FIRE", 21},
    {"KEYMAP_ATTACKSECONDARY", 22},
    {"KEYMAP_SCOPE", 24},
    {"KEYMAP_RELOAD", 23},
    {"KEYMAP_WIELD1", 25},
    {"KEYMAP_WIELD2", 26},
    {"KEYMAP_WIELD3", 27},
    {"KEYMAP_WIELD4", 28},
    {"KEYMAP_WIELD5", 29},
    {"KEYMAP_WIELD6", 30},
    {"KEYMAP_WIELDNEXT", 31},
    {"KEYMAP_WIELDPREV", 32},
    {"KEYMAP_HOLSTER", 33},
    {"KEYMAP_ACTIVATE", 60},
    {"KEYMAP_LOOKCENTER", 13},
    {"KEYMAP_LOOKUP", 14},
    {"KEYMAP_LOOKDOWN", 15},
    {"KEYMAP_STANCEUPRIGHT", 89},
    {"KEYMAP_STANCECROUCH", 90},
    {"KEYMAP_STANCEPRONE", 91},
    {"KEYMAP_TOGGLEOPTIONSWND", 34},
    {"KEYMAP_TOGGLEGEARWND", 36},
    {"KEYMAP_TOGGLEPACKWND", 35},
    {"KEYMAP_TOGGLEATTRIBUTESWND", 37},
    {"KEYMAP_TOGGLEACTIONWND", 38},
    {"KEYMAP_TOGGLEACTIONBARWND", 39},
    {"KEYMAP_TOGGLECHATWND", 40},
    {"KEYMAP_TOGGLEMISSIONWND", 41},
    {"KEYMAP_TOGGLERECIPESWND", 42},
    {"KEYMAP_TOGGLETEAMWND", 43},
    {"KEYMAP_TOGGLERAIDWND", 44},
    {"KEYMAP_TOGGLEMAPWND", 52},
    {"KEYMAP_TOGGLERADARWND", 53},
    {"KEYMAP_TOGGLEKNOWLEDGEWND", 57},
    {"KEYMAP_TOGGLEEFFECTSWND", 56},
    {"KEYMAP_TOGGLESOCIALWND", 51},
    {"KEYMAP_TOGGLETRACKER", 45},
    {"KEYMAP_TOGGLEFACTIONWND", 46},
    {"KEYMAP_TOGGLEWAYPOINTSWND", 47},
    {"KEYMAP_TOGGLESHADOWS", 93},
    {"KEYMAP_TOGGLETREESHADOWS", 94},
    {"KEYMAP_TOGGLEADVANCEDPOST", 95},
    {"KEYMAP_TOGGLESSAO", 96},
    {"KEYMAP_MOVERATE", 11},
    {"KEYMAP_HOLDWALK", 12},
    {"KEYMAP_TARGETSELF", 71},
    {"KEYMAP_TARGETTEAMMEMBER2", 72},
    {"KEYMAP_TARGETTEAMMEMBER3", 73},
    {"KEYMAP_TARGETTEAMMEMBER4", 74},
    {"KEYMAP_TARGETTEAMMEMBER5", 75},
    {"KEYMAP_TARGETTEAMMEMBER6", 76},
    {"KEYMAP_TARGETTEAMMEMBER7", 77},
    {"KEYMAP_TARGETTEAMMEMBER8", 78},
    {"KEYMAP_TOGGLELIGHT", 61},
    {"KEYMAP_TOGGLEFPS", 97},
    {"KEYMAP_TOGGLEIDS", 98},
    {"KEYMAP_TOGGLEWIREFRAME", 92},
    {"KEYMAP_TOGGLECAM", 68},
    {"KEYMAP_FREECAM", 69},
    {"KEYMAP_OVERHEADCAM", 70},
    {"KEYMAP_TOGGLEPOS", 99},
    {"KEYMAP_TOGGLECOMPASS", 58},
    {"KEYMAP_TOGGLEDESKTOP", 59},
    {"KEYMAP_ZOOMINCAM", 63},
    {"KEYMAP_ZOOMOUTCAM", 64},
    {"KEYMAP_TARGETNPC", 79},
    {"KEYMAP_AUTORUN", 10},
    {"KEYMAP_SCREENSHOT", 65},
    {"KEYMAP_EXIT", 66},
    {"KEYMAP_EXITDESKTOP", 67},
    {"KEYMAP_PUSHTOTALK", 62},
    {"KEYMAP_TOGGLEOBJECTRENDER", 100},
    {"KEYMAP_TOGGLERAGDOLLRENDER", 101},
    {"KEYMAP_TOGGLELEVELRENDER", 102},
    {"KEYMAP_TOGGLETERRAINRENDER", 103},
    {"KEYMAP_TOGGLETRIGGERRENDER", 104},
    {"KEYMAP_TOGGLEDOORRENDER", 105},
    {"KEYMAP_TOGGLECHARACTERRENDER", 106},
    {"KEYMAP_TOGGLETREERENDER", 107},
    {"KEYMAP_TOGGLECONTACTRENDER", 108},
    {"KEYMAP_TOGGLECLUTTERRENDER", 109},
    {"KEYMAP_TOGGLEVEHICLERENDER", 110},
    {"KEYMAP_TOGGLEPHYSX", 111},
    {"KEYMAP_TOGGLEPHYSXRENDER", 112},
    {"KEYMAP_VRD", 113},
    {"KEYMAP_FREECAM_FORWARD", 16},
    {"KEYMAP_FREECAM_BACKWARD", 17},
    {"KEYMAP_FREECAM_LEFT", 18},
    {"KEYMAP_FREECAM_RIGHT", 19},
    {"KEYMAP_TOGGLEUSERPALETTEWND", 55},
    {"KEYMAP_TOGGLEMOUNTSWND", 54},
    {"KEYMAP_TOGGLEBATTLEGROUNDWND", 48},
    {"KEYMAP_TOGGLESCOREWND", 49},
    {"KEYMAP_TOGGLEIPROF", 80},
    {"KEYMAP_TOGGLEIPROFMODE", 81},
    {"KEYMAP_TOGGLEIPROFPAUSE", 82},
    {"KEYMAP_IPROFCURSORUP", 83},
    {"KEYMAP_IPROFCURSORDOWN", 84},
    {"KEYMAP_IPROFCURSOREXPAND", 85},
    {"KEYMAP_IPROFCURSORSELECT", 85},
    {"KEYMAP_IPROFCURSORSELECTPARENT", 86},
    {"KEYMAP_IPROFHISTPREVFRAME", 87},
    {"KEYMAP_IPROFHISTNEXTFRAME", 88},
    // clang-format off
    KW_SLOT(1), KW_SLOT(2), KW_SLOT(3), KW_SLOT(4), KW_SLOT(5), KW_SLOT(6), KW_SLOT(7), KW_SLOT(8), KW_SLOT(9),
    KW_SLOT(10), KW_SLOT(11), KW_SLOT(12), KW_SLOT(13), KW_SLOT(14), KW_SLOT(15), KW_SLOT(16), KW_SLOT(17),
    KW_SLOT(18), KW_SLOT(19), KW_SLOT(20), KW_SLOT(21), KW_SLOT(22), KW_SLOT(23), KW_SLOT(24), KW_SLOT(25),
    KW_SLOT(26), KW_SLOT(27), KW_SLOT(28), KW_SLOT(29), KW_SLOT(30), KW_SLOT(31), KW_SLOT(32), KW_SLOT(33),
    KW_SLOT(34), KW_SLOT(35), KW_SLOT(36), KW_SLOT(37), KW_SLOT(38), KW_SLOT(39), KW_SLOT(40), KW_SLOT(41),
    KW_SLOT(42), KW_SLOT(43), KW_SLOT(44), KW_SLOT(45), KW_SLOT(46), KW_SLOT(47), KW_SLOT(48), KW_SLOT(49),
    KW_SLOT(50), KW_SLOT(51), KW_SLOT(52), KW_SLOT(53), KW_SLOT(54), KW_SLOT(55), KW_SLOT(56), KW_SLOT(57),
    KW_SLOT(58), KW_SLOT(59), KW_SLOT(60), KW_SLOT(61), KW_SLOT(62), KW_SLOT(63), KW_SLOT(64), KW_SLOT(65),
    KW_SLOT(66), KW_SLOT(67), KW_SLOT(68), KW_SLOT(69), KW_SLOT(70), KW_SLOT(71), KW_SLOT(72),
    // clang-format on
    {"", int16_t(-1)},  // the end row (0xFFFF)
};

#undef KW_SLOT

// These command numbers are a separate space from the action ids, and the two overlap: 100, 90 and
// 91 are also the ids of the "Object", "Stealth" and "Prone" actions. A command must be looked up
// here, not in InputActionTable. There is no end row, so a loop has to stop at kBarCommandCount.
const BarCommand BarCommandTable[kBarCommandCount] = {
    {100, &Call<&H::ShowTipsPanel>},
    {90, &Call<&H::OpenMarketplacePage>},
    {91, &Call<&H::OpenSupportPage>},
};

// Many rows name the same ActionHandlers member as a key action, so the menu and the key reach one
// registered handler: "start.chat" and action 40 both use the thunk for ActionToggleChat. Others,
// such as "start.emotes", have no action row and depend on a member that only the menu uses. New
// rows go before the end row, because the search stops there, and kStartCommandCount grows with
// them.
const StartCommand StartCommandTable[kStartCommandCount + 1] = {
    {"start.emotes", &Call<&H::ShowEmoteMenu>},
    {"start.places", &Call<&H::ShowPlacesMenu>},
    {"start.chat", &Call<&H::ActionToggleChat>},
    {"start.social", &Call<&H::ActionToggleSocialWnd>},
    {"start.pack", &Call<&H::ActionTogglePackWnd>},
    {"start.stats", &Call<&H::ActionToggleAttributesWnd>},
    {"start.actions", &Call<&H::ActionToggleActionsWnd>},
    {"start.tasks", &Call<&H::ActionToggleMissionWnd>},
    {"start.group", &Call<&H::ActionToggleTeamWnd>},
    {"start.profile", &Call<&H::ShowProfilePanel>},
    {"start.friends", &Call<&H::ToggleMessengerPanel>},
    {"start.camera", &Call<&H::TogglePhotoMode>},
    {"start.phone", &Call<&H::TogglePhonePanel>},
    {"start.userpalette", &Call<&H::ActionToggleUserPaletteWnd>},
    {"start.mail", &Call<&H::ToggleMailbox>},
    {"start.auction", &Call<&H::ToggleAuctionHouse>},
    {"start.options", &Call<&H::ActionToggleOptionsWnd>},
    {"start.exit", &Call<&H::ActionExitGame>},
    {"", nullptr},
};

// Searches the table from the top and runs the handler directly in the caller's thread, so it
// returns after the handler has finished. The result tells whether the text was recognised, not
// whether anything happened: with no handler registered, "start.mail" still returns true, because
// the thunk quietly does nothing.
bool RunStartCommand(const char* command) {
    // Has to come before the loop, since strcmp must not be given a null pointer. A null command
    // is treated like an unknown one.
    if (!command)
        return false;
    // The end is found by the first character of the text, not by kStartCommandCount. The test
    // runs before the comparison, so an empty command cannot match a row and falls through to
    // false.
    for (const StartCommand* row = StartCommandTable; row->text[0]; ++row) {
        // The whole text has to match. "start.pack" finds its row, while "start.pac", "Start.pack"
        // and "start.pack " with a trailing space do not.
        if (std::strcmp(row->text, command) == 0) {
            // Tests only the pointer in the row. Whether a handler is registered behind it is
            // tested again inside the thunk.
            if (row->handler)
                row->handler();
            // Stops at the first match, so a second row with the same text would not be reached.
            return true;
        }
    }
    // No row matched and no handler was run, so the caller may try the text elsewhere.
    return false;
}

// The set is replaced as a whole, not merged: members left null in the new set drop whatever was
// registered before. To change one handler later, the caller has to pass the complete set again.
void SetActionHandlers(const ActionHandlers& handlers) {
    // The assignment copies the function pointers, so the caller's struct may be a local that ends
    // after the call. The tables need no update, as the thunks read g_handlers on each press.
    g_handlers = handlers;
}

// Meant to be asked after SetActionHandlers; before that call g_handlers is still all null. It
// examines the registered set and not the tables, so null handlers of POLLED rows play no part in
// it.
int ActionHandlersMissing(const char** names, int capacity) {
    // Names and members are paired by position. A member added to, removed from or moved within
    // ActionHandlers needs the same change at the same place in kHandlerNames, or the census would
    // report the wrong names.
    return linktable::Missing(g_handlers, kHandlerNames, names, capacity, 0);
}

// Stores the function, not its answer, so a change in the player's status shows at the next
// question without another call here. The function must stay callable for as long as it is
// registered.
void SetGameMasterQuery(bool (*query)()) {
    // Passing null removes the query, and IsGameMaster goes back to answering false.
    g_gameMasterQuery = query;
}

// Changes what IsCombatEnabled answers from the next call on. The thunks do not read the switch,
// so it has no effect on which handlers are registered or called.
void SetCombatEnabled(bool enabled) {
    // Nothing is notified here; a list that was already built from the predicates has to be built
    // again to show the change.
    g_combatEnabled = enabled;
}

// The id is unnamed because the answer is the same for each action; the parameter is there only to
// fit ActionConditionFn, so that a table row can point at this function.
bool IsGameMaster(int32_t) {
    // The null test comes first and && stops there, so a missing query is not called. Nothing is
    // cached, so the query runs once per question, and once per row when a whole list is filtered.
    return g_gameMasterQuery && g_gameMasterQuery();
}

// Widens IsGameMaster by one case: an ordinary player also sees the action if the key map reports
// a user binding for it. "Wireframe" (92) uses this predicate and so can appear through a binding,
// while "Object Shadows" (93) uses IsGameMaster and stays hidden whatever is bound.
bool IsGameMasterOrUserBound(int32_t actionId) {
    // Settles the answer for a game master without touching the key map.
    if (IsGameMaster(actionId))
        return true;
    // The pointer may be null, which is handled below as having no user binding.
    KeyMap* keyMap = ExistingKeyMap();
    // Here the id matters, unlike in the other two predicates: the question is put for this one
    // action, so neighbouring rows with the same condition can get different answers.
    return keyMap && keyMap->HasUserBinding(actionId);
}

// Ignores the id like IsGameMaster, so the rows that use it appear and vanish together: ids 20 to
// 33, the two Blood Sports windows (48 and 49), the flashlight (61) and the stances (89 to 91).
bool IsCombatEnabled(int32_t) {
    // Game-master status plays no part: with the switch off, these rows are unlisted for everyone.
    return g_combatEnabled;
}
