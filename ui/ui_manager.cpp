// UIMgr: construction and destruction, the shared lists, the build of the standing windows (the rows in order, the
// target window, the action bars and the chat windows) and the windows made on demand.
#include "ui/ui_manager.h"

#include <cstdlib>
#include <cstring>

#include "core/ini_file.h"
#include "core/list.h"
#include "core/log.h"
#include "game/entities/actor.h"
#include "game/entities/game_world.h"
#include "gui/glyph.h"
#include "gui/glyph_class.h"
#include "gui/widgets/edit.h"
#include "gui/widgets/picture.h"
#include "gui/widgets/string.h"
#include "gui/widgets/widget_classes.h"
#include "gui/windows/control_helpers.h"
#include "gui/windows/game_window.h"
#include "gui/windows/tooltips.h"
#include "render/flash/v3d_flash.h"
#include "render/matlib.h"
#include "render/v3d_font.h"
#include "ui/chat_link.h"
#include "ui/flash_panels.h"
#include "ui/known_actions.h"
#include "ui/layout_keys.h"
#include "ui/prompts.h"
#include "ui/ui_local.h"
#include "ui/ui_shell.h"
#include "ui/window_layout.h"

namespace {

// Set from outside through SetTheUIMgr and not owned here: replacing the pointer deletes nothing.
UIMgr* g_uiMgr = nullptr;

using W = UiWin;

// Set-up the builder does around a row's window.
enum RowSetup : uint8_t {
    kNone = 0,
    kHide = 1,            // hidden after creation
    kShow = 2,            // shown after creation
    kVitalsScale = 3,     // scale 0 when the actions window's entry is scaled
    kMissionsOption = 4,  // hidden unless the missions option is on
    kRadarBit = 5,        // shown when HUD bit 5 is set, else hidden
    kWeaponOption = 6,    // shown flag from the weapon-HUD option
    kFactionConfig = 7,   // only when "Disable Faction" is not true
};

// A null key means that the layout stores no placement for the window, which then gets default
// values. The title is the fallback when titleId is 0 or its string resource is missing.
struct BuildRow {
    UiWin window;  // UiWin::kCount: a step of its own (target, action bars, chat)
    const char* key;
    int32_t titleId;  // string resource of the title, 0 none
    const char* title;
    RowSetup setup;
};

// Marks the row that BuildWindows hands to BuildTargetWindow instead of the general path.
constexpr UiWin kTargetStep = UiWin::kTarget;

// The standing windows in creation order.
const BuildRow kBuildRows[] = {
    {W::kGrapher, nullptr, 0, nullptr, kHide},
    {W::kInstanceManager, "INSTMGN", 0, nullptr, kNone},
    {W::kMessageWindow, "MSGSCREEN", 0, "Message Window", kHide},
    {kTargetStep, "TARGETWND", 0, nullptr, kHide},
    {W::kVitals, "VITALS", 0, nullptr, kVitalsScale},
    {W::kActions, "ACTIONS", 0, nullptr, kNone},
    {W::kActionBar1, nullptr, 0, nullptr, kNone},
    {W::kPack, "PACK", 3, "Pack", kNone},
    {W::kGear, "GEAR", 4, "Gear", kNone},
    {W::kVault, "VAULT", 0, nullptr, kNone},
    {W::kAttributes, "ATTRIBUTES", 0, nullptr, kNone},
    {W::kAugmentation, "AUGMENTATION", 0, nullptr, kNone},
    {W::kMissions, "MISSIONS", 5, "Missions", kMissionsOption},
    {W::kKnowledges, "KNOWLEDGEWND", 0, nullptr, kNone},
    {W::kRecipes, "RECIPES", 0, nullptr, kNone},
    {W::kRecipeQueue, "ACTRECIPES", 0, nullptr, kNone},
    {W::kRadar, "RADAR", 0, nullptr, kRadarBit},
    {W::kStrategicMap, "MAP", 0, nullptr, kNone},
    {W::kMerchant, "MERCHANT", 0, nullptr, kNone},
    {W::kCorpse, "CORPSE", 0, nullptr, kNone},
    {W::kConversation, "QUESTORWND", 0, nullptr, kNone},
    {W::kEffects, "EFFECTS", 0, nullptr, kNone},
    {W::kWeaponHud, "WEAPONWND", 0, nullptr, kWeaponOption},
    {W::kActivation, "ACTIVATION", 0, nullptr, kNone},
    {W::kTeam, "TEAM", 6, "Team", kHide},
    {W::kRaid, "RAID", 1015, "Raid", kHide},
    {W::kFactions, "FACTIONWND", 0, nullptr, kFactionConfig},
    {W::kWaypoints, "WAYPOINTWND", 0, nullptr, kNone},
    {W::kSocial, "SOCIAL", 0, nullptr, kNone},
    {W::kCount, nullptr, 0, nullptr, kNone},  // the chat manager
    {W::kGuild, nullptr, 0, nullptr, kNone},
    {W::kStartMenu, "STARTMENU", 0, nullptr, kShow},
    {W::kMountVitals, "MOUNTVITALSWND", 0, "Mount Vitals", kNone},
    {W::kMount, "MOUNTWND", 0, "Mount Info", kNone},
};

// The members deleted by the destructor, in its order (the chat manager between the weapon HUD and the team), then
// the two action bars.
const UiWin kDestroyOrder[] = {
    W::kVitals,         W::kTarget,           W::kStartMenu,       W::kActions,         W::kEffects,
    W::kPack,           W::kGear,             W::kAttributes,      W::kAugmentation,    W::kMissionTracker,
    W::kMissions,       W::kKnowledges,       W::kRecipes,         W::kRecipeQueue,     W::kSocial,
    W::kMerchant,       W::kCorpse,           W::kConversation,    W::kVault,           W::kTrade,
    W::kPromptWindow,   W::kWeaponHud,        W::kCount /*chat*/,  W::kTeam,            W::kRaid,
    W::kStrategicMap,   W::kRadar,            W::kOptions,         W::kHeadPanel,       W::kActivation,
    W::kUserPalette,    W::kMail,             W::kAuction,         W::kMountVitals,     W::kPetVitals,
    W::kMount,          W::kPet,              W::kCompanion,       W::kGuildInvitation, W::kGuildRanks,
    W::kGuildCreation,  W::kGuild,            W::kNavigatorBrowser, W::kMessageWindow,  W::kGrapher,
    W::kInstanceManager, W::kDuelStatus,      W::kAchievementComplete, W::kAchievements, W::kAttributesBrowser,
    W::kFactions,       W::kWaypoints,        W::kMonitor,         W::kItemDrop,        W::kBloodSports,
    W::kScore,          W::kEventScore,       W::kGuildWar,        W::kColourPreview,   W::kAbilitiesTrainer,
    W::kActionBar1,     W::kActionBar2,
};
// A new UiWin value without an entry in the order stops the build here. The check compares lengths
// only, so an entry listed twice has to be ruled out by eye.
static_assert(sizeof kDestroyOrder / sizeof kDestroyOrder[0] == kUiWinCount + 1,
              "every member and the chat manager are deleted once");

// The text goes through "%s", so a percent sign in it is printed and not taken as a format.
void Log(const char* text) {
    LogPrintf(5, "%s", text);
}

}  // namespace

UIMgr* TheUIMgr() {
    return g_uiMgr;
}

void SetTheUIMgr(UIMgr* ui) {
    g_uiMgr = ui;
}

// The count must not be null. The array is static, so the caller must not free it.
const UiWin* UiDestroyOrder(int* count) {
    *count = static_cast<int>(sizeof kDestroyOrder / sizeof kDestroyOrder[0]);
    return kDestroyOrder;
}

// Searches the key table backwards, from window to key, and takes the first match. Null is a
// normal answer for windows without a stored place, so callers have to expect it.
const char* UiWindowKey(UiWin which) {
    if (which == W::kAbilitiesTrainer)
        return "MERCHANT";  // the trainer takes the merchant's place
    for (int i = 0; i < kLayoutKeyRowCount; ++i) {
        if (kLayoutKeyRows[i].kind == LayoutRowKind::kWindow && kLayoutKeyRows[i].window == which)
            return kLayoutKeyRows[i].key;
    }
    return nullptr;
}

// ---- Lifecycle ----------------------------------------------------------------------------------------------------

UIMgr::UIMgr() : world(TheGameWorld()) {}

// Tears the interface down from the outside in: the layout is saved while the windows still exist,
// then popups, Flash panels and windows go, and the lists and the font last.
UIMgr::~UIMgr() {
    Log("Destroying UI...");
    if (UiShellCall::Online()) {
        if (UiShell().ensureLocalPlayer)
            UiShell().ensureLocalPlayer();
        // Must stay ahead of the deletions, because the layout is read from the live windows.
        // After them the save would find no window to ask.
        SaveWindowLayout(UiShellCall::CharacterName());
    }
    // Runs before the achievements window is deleted in the loop below, as the call needs the
    // window itself.
    if (GameWindow* achievements = Window(W::kAchievements); achievements && UiWindowCalls().finishAchievements)
        UiWindowCalls().finishAchievements(achievements);
    // The popups and the recipe tooltip text live in module statics: free them with the rest of the UI, so that
    // the next UI manager builds them afresh.
    DestroyUiPopups();
    ReleaseRecipeRequirementText();
    delete skinSet_;
    skinSet_ = nullptr;
    // The Flash panels go with the interface; the profile panel's definition is dropped whatever its count.
    V3D_FlashDestroyAllMovies();
    V3D_FlashReleaseMovieDefByName("flash\\profile.swf");
    // The order of the table decides the order of deletion. Its kCount entry has no slot in
    // windows_ and must be caught before the index is formed.
    for (UiWin which : kDestroyOrder) {
        if (which == W::kCount) {
            delete chatManager_;
            chatManager_ = nullptr;
            continue;
        }
        // Taken by reference, so that the null below lands in the member itself and no deleted
        // window stays reachable through it.
        GameWindow*& member = windows_[static_cast<int>(which)];
        delete member;
        member = nullptr;
    }
    // Comes after the members, whose slots are null by now, and takes whatever windows are still
    // registered.
    GameWindow::DestroyAllWindows();
    DestroyFlashPanels();
    // The lists outlast the windows, so a window's destructor can still look something up in them.
    DestroyLists();
    if (debugFont)
        V3D_ReleaseFont(debugFont);
    debugFont = nullptr;
    // Only the current manager clears the global pointer. If another one has been installed
    // meanwhile, it stays.
    if (g_uiMgr == this)
        g_uiMgr = nullptr;
    Log("Done UI...");
}

// Stops at the first list that cannot be made. The earlier ones stay allocated, and BuildUI calls
// DestroyLists to give them back.
bool UIMgr::CreateLists() {
    // These lists are made by V3D_ListCreate, so DestroyLists has to release each one through
    // DestroyNamed.
    V3DLIST** named[] = {&areaList, &namedView1, &namedView2, &itemDefinitions, &friends, &ignores,
                         &playerNames, &places, &counties};
    // Integer-keyed lists, released through DestroyKeyed or DestroyOwnedObjects. A new list
    // belongs in the right array here and needs a matching line in DestroyLists.
    V3DLIST** keyed[] = {&ownedObjects,   &intList1,           &knownActions,        &intList3,
                         &deletedObjects, &attributeDefinitions, &knowledgeDefinitions};
    for (V3DLIST** list : named) {
        if (!(*list = V3D_ListCreate()))
            return false;
    }
    for (V3DLIST** list : keyed) {
        if (!(*list = V3D_KeyListCreate()))
            return false;
    }
    return true;
}

namespace {

// Deletes the owned objects of an integer-keyed list and the list.
void DestroyOwnedObjects(V3DLIST*& list) {
    if (!list)
        return;
    // Deletes the data but not the node, so node->next can still be read. The nodes go with the
    // list afterwards. The objects are C++ objects and need delete, not a plain free.
    for (V3DLISTNODE* node = list->head; node; node = node->next)
        delete static_cast<UiOwnedObject*>(node->data);
    V3D_KeyListDestroy(list);
    list = nullptr;
}

// freeData decides whether the entries' data goes with the list. The pointer is cleared in any
// case, so a second call does nothing.
void DestroyNamed(V3DLIST*& list, bool freeData) {
    if (list)
        freeData ? V3D_ListDestroyFree(list) : V3D_ListDestroy(list);
    list = nullptr;
}

void DestroyKeyed(V3DLIST*& list) {
    if (list)
        V3D_KeyListDestroyFree(list);
    list = nullptr;
}

}  // namespace

// Accepts a half-built set, since each helper skips a null list, and leaves all the pointers null.
void UIMgr::DestroyLists() {
    DestroyNamed(areaList, true);
    DestroyOwnedObjects(ownedObjects);
    FreeAllTooltips();
    DestroyNamed(places, true);
    DestroyNamed(counties, true);
    DestroyKeyed(intList1);
    DestroyKeyed(knownActions);
    DestroyKeyed(intList3);
    // The two view lists are destroyed without freeing their data, unlike the other named lists.
    DestroyNamed(namedView1, false);
    DestroyNamed(namedView2, false);
    // Its entries come from calloc in AddItemDefinition and are freed along with the list.
    DestroyNamed(itemDefinitions, true);
    DestroyNamed(friends, true);
    DestroyNamed(ignores, true);
    DestroyNamed(playerNames, true);
    DestroyOwnedObjects(deletedObjects);
    DestroyOwnedObjects(attributeDefinitions);
    DestroyOwnedObjects(knowledgeDefinitions);
}

// ---- Build --------------------------------------------------------------------------------------------------------

GameWindow* UIMgr::Make(UiWin which, WindowLayout& layout, WindowPlacement* placement, const char* title) {
    // Bundles what a window's factory needs. The request and its pointers are meant for the
    // duration of the call, and CreateOnDemand even passes a layout of its own stack frame.
    UiWindowRequest request;
    request.ui = this;
    request.layout = &layout;
    request.placement = placement;
    request.title = title;
    GameWindow* window = UiWindows().Make(which, request);
    // Stored even when null, and without deleting an earlier window, so a caller has to make sure
    // that the slot is empty. The value must be below kUiWinCount.
    windows_[static_cast<int>(which)] = window;
    return window;
}

// Goes from skin and lists to settings and then windows, each step using the one before. False
// means that the lists could not be made, and then no window has been built.
bool UIMgr::BuildUI() {
    if (UiShell().inGameLibrary) {
        // Set before the first window is made, so that the glyphs created from here on find the
        // default skin.
        if (V3DMATLIB* library = UiShell().inGameLibrary())
            GlyphClass::SetDefaultSkin(library);
    }
    if (!CreateLists()) {
        DestroyLists();
        return false;
    }
    Log("Loading Settings...");
    LoadSkin(UiShell().skinName ? UiShell().skinName() : nullptr);

    WindowLayout layout;
    // These tables are shared and outlive a UI manager. They are emptied before the load, or
    // entries from an earlier build would mix with those of the file.
    ToolbarSlots().Clear();
    Waypoints().Clear();
    RecipeFavouriteList().count = 0;
    MissionTracks().Clear();
    // Passing the toolbar table also makes the load fill the waypoints, which CreateOnDemand
    // avoids by passing null.
    LoadWindowLayout(UiShellCall::CharacterName(), &ToolbarSlots(), &layout, &RecipeFavouriteList());

    Log("Creating UI...");
    BuildWindows(layout);
    // The monitor window is not among the rows, so it is made here unless building the others has
    // already created it.
    if (!Window(W::kMonitor)) {
        WindowPlacement* monitor = layout.FindPlacement("MONITORWND");
        Make(W::kMonitor, layout, monitor, nullptr);
    }
    if (!debugFont)
        debugFont = V3D_OpenFont("Courier New", 8, 0);
    // Needs all the saved windows to exist. It also has to run before the extra chat window is
    // added, which is to become the last tab.
    GameWindow::RejoinTabGroups();
    if (chatManager_) {
        // One more, unnamed chat window at the main one's place, as the last tab of its group.
        GameWindow* main = chatManager_->ChatWindowCount() > 0 ? chatManager_->ChatWindowAt(0) : nullptr;
        ChatWindowSettings extra;
        // With no filter and no channel set, the extra window starts out empty of both.
        extra.filterFlags = 0;
        extra.channelFlags = 0;
        extra.channel = 0;
        if (main)
            main->GetPlacement(&extra.placement);
        GameWindow* unnamed = chatManager_->CreateChatWindow(extra);
        // Position -1 appends the tab. Without a main window the new one stays on its own at the
        // default place.
        if (unnamed && main)
            GameWindow::JoinTabGroup(unnamed, main, -1);
        // Hides the chat only when saved windows were loaded and none of them was visible. Freshly
        // built defaults stay on screen.
        if (!chatDefaultsBuilt && !savedChatShown)
            chatManager_->ShowAllChatWindows(false);
    }
    Log("Done UI...");
    return true;
}

// Walks the rows in order. Three of them, chat, target and action bars, branch off to their own
// builders, and the rest share the path through Make.
void UIMgr::BuildWindows(WindowLayout& layout) {
    for (const BuildRow& row : kBuildRows) {
        if (row.window == W::kCount) {
            BuildChat(layout);
            continue;
        }
        if (row.window == kTargetStep) {
            BuildTargetWindow(layout);
            continue;
        }
        if (row.window == W::kActionBar1) {
            BuildActionBars(layout);
            continue;
        }
        // Stands in for rows without a key, so that Make gets a valid placement for each row. It
        // is renewed for each row and carries nothing over.
        WindowPlacement unset;
        WindowPlacement* placement = row.key ? layout.FindPlacement(row.key) : &unset;
        // The first of two passes over the row's setup: here the placement is changed before the
        // window is made from it. The visibility that needs a finished window is handled after
        // Make.
        switch (row.setup) {
            case kVitalsScale:
                // With a scale other than 0 stored for the actions window, the vitals start at 0
                // whatever the file says. Otherwise their own stored scale is used.
                if (layout.FindPlacement("ACTIONS")->scale != 0)
                    placement->scale = 0;
                break;
            case kWeaponOption: placement->visible = UiShellCall::Option(UiOption::kWeaponHud) ? 1 : 0; break;
            case kFactionConfig:
                // Leaves the loop turn before Make, so Window(UiWin::kFactions) stays null and its
                // users must cope with that.
                if (UiShellCall::ConfigBool("Disable Faction"))
                    continue;
                break;
            default: break;
        }
        const char* title = row.title;
        // The string resource wins over the built-in title: row kPack asks for string 3 and shows
        // "Pack" only when there is none.
        if (row.titleId) {
            if (const char* text = UiShellCall::StringResource(row.titleId))
                title = text;
        }
        // The help tips open beside the guild window's row, kept on top, when the layout asks for them.
        if (row.window == W::kGuild && layout.tips && FlashPanels().showFlashMovie)
            tipsMovie = FlashPanels().showFlashMovie("tips", true, nullptr, false, true);
        GameWindow* window = Make(row.window, layout, placement, title);
        // A window that could not be made is passed over, and the remaining rows are still built.
        if (!window)
            continue;
        bool show = true;
        switch (row.setup) {
            case kHide: show = false; break;
            case kShow: break;
            case kMissionsOption: show = UiShellCall::Option(UiOption::kMissionsWindow); break;
            // The mask 0x20 is bit 5: option bits of 0x60 show the radar, 0x40 hide it.
            case kRadarBit: show = (UiShellCall::HudOptionBits() & 0x20) != 0; break;
            // Setups without a visibility rule of their own leave the window as it was created, so
            // Show is not called for them.
            default: continue;
        }
        window->Show(show, false);
    }
}

void UIMgr::BuildTargetWindow(WindowLayout& layout) {
    // The target window comes from its own frame builder and not from Make, so its slot has to be
    // filled by hand.
    windows_[static_cast<int>(W::kTarget)] = BuildTargetWindowFrame(*layout.FindPlacement("TARGETWND"));
}

void UIMgr::BuildActionBars(WindowLayout& layout) {
    UiWindowRequest request;
    request.ui = this;
    request.layout = &layout;
    // The mask 0x40 is bit 6, next to the radar's bit 5. It hides finished bars only: they are
    // created in either case.
    const bool shown = (UiShellCall::HudOptionBits() & 0x40) != 0;
    ActionBarSetting builtIn;
    // No saved bar gives one built-in bar, and three or more saved ones still give two, as there
    // are just two slots.
    const int bars = layout.actionBars.empty() ? 1 : (layout.actionBars.size() > 1 ? 2 : 1);
    for (int i = 0; i < bars; ++i) {
        // Points at the local default or into the layout's vector, so the vector must not be
        // resized while the bars are being made.
        ActionBarSetting* setting = &builtIn;
        if (layout.actionBars.empty()) {
            builtIn.rows = 2;
            builtIn.columns = 12;
            builtIn.vertical = 0;
            builtIn.placement.alphas = 0x8080;
            builtIn.placement.visible = 1;
            request.actionBarCount = 1;
        } else {
            setting = &layout.actionBars[i];
            request.actionBarCount = layout.actionBarCount;
        }
        request.index = i;
        request.actionBar = setting;
        request.placement = &setting->placement;
        // Both bars are requested as kActionBar1, and request.index is what tells the factory them
        // apart.
        GameWindow* bar = UiWindows().Make(W::kActionBar1, request);
        // The second bar goes into the slot after the first, which relies on kActionBar2 directly
        // following kActionBar1 in UiWin.
        windows_[static_cast<int>(W::kActionBar1) + i] = bar;
        if (bar && !shown)
            bar->Show(false, false);
    }
}

void UIMgr::BuildChat(WindowLayout& layout) {
    ChatManagerFactory factory = GetChatManagerFactory();
    // Without a registered factory there is no chat at all. The null pointer is then the sign the
    // other chat code tests for.
    chatManager_ = factory ? factory(*this, layout) : nullptr;
    if (!chatManager_)
        return;
    if (!UiShellCall::ConfigBool("BackendChatJoin"))
        chatManager_->JoinSavedChannels(layout);
    chatManager_->ApplySavedColours(layout);
    // The flag was set while the layout was read. Clearing the saved windows sends the code into
    // the branch that builds the defaults.
    if (chatLayoutInvalid)
        layout.chatWindows.clear();
    if (layout.chatWindows.empty()) {
        ChatWindowSettings all;
        // This mask leaves out bit 0x4000, the one bit that the combat window below asks for.
        all.filterFlags = 0x7FBBFF;
        all.channelFlags = 0xF7FFFFFF;
        all.channel = int8_t(chatManager_->DefaultChannel());
        all.placement.alphas = 0x8080;
        all.placement.visible = 1;
        std::strcpy(all.name, "All");
        GameWindow* allWindow = chatManager_->CreateChatWindow(all);
        if (UiShellCall::Option(UiOption::kSeparateCombatChat)) {
            ChatWindowSettings combat;
            combat.filterFlags = 0x4000;
            // Differs from the mask of the first window only in bit 0x10, which is cleared here.
            combat.channelFlags = 0xF7FFFFEF;
            combat.channel = 0;
            combat.placement.alphas = 0x8080;
            std::strcpy(combat.name, "Combat");
            GameWindow* combatWindow = chatManager_->CreateChatWindow(combat);
            // Both windows must exist before they can be joined. The combat window becomes the
            // last tab.
            if (combatWindow && allWindow)
                GameWindow::JoinTabGroup(combatWindow, allWindow, -1);
        }
        // Read by BuildUI at the end, where it keeps the default windows from being hidden.
        chatDefaultsBuilt = true;
    } else {
        for (const ChatWindowSettings& settings : layout.chatWindows) {
            chatManager_->CreateChatWindow(settings);
            // Once one saved window was visible the flag stays set, whatever the later ones say.
            savedChatShown = savedChatShown || settings.placement.visible;
        }
    }
    chatManager_->EnsureSystemCategoriesShown();
}

// ---- On demand ----------------------------------------------------------------------------------------------------

GameWindow* UIMgr::CreateOnDemand(UiWin which, const char* title) {
    // The value is used as an index into windows_, so kCount, which stands for the chat manager,
    // is turned away as well.
    if (static_cast<int>(which) < 0 || static_cast<int>(which) >= kUiWinCount)
        return nullptr;
    // An existing window is returned as it is, and the title is then ignored. This also prevents
    // Make from overwriting a live pointer.
    if (GameWindow* existing = Window(which))
        return existing;
    WindowLayout layout;
    // Reads the layout again to find the window's stored place. The null tables keep the live
    // toolbar slots, waypoints and recipe favourites from being touched.
    LoadWindowLayout(UiShellCall::CharacterName(), nullptr, &layout, nullptr);
    WindowPlacement unset;
    WindowPlacement* placement = layout.FindPlacement(UiWindowKey(which));
    // The layout and the fallback placement are locals, so the window must have copied what it
    // needs by the time Make returns.
    return Make(which, layout, placement ? placement : &unset, title);
}

namespace {

// Flips the current state, so a window just made on demand changes from whatever visibility it was
// created with.
void Toggle(GameWindow* window) {
    if (window)
        window->Show(!GameWindow::IsVisible(window), true);
}

}  // namespace

void UIMgr::ToggleEventScoreWnd() {
    Toggle(CreateOnDemand(W::kEventScore));
}

void UIMgr::CreateEventScoreWnd() {
    CreateOnDemand(W::kEventScore);
}

void UIMgr::ToggleBloodSportsWnd() {
    Toggle(CreateOnDemand(W::kBloodSports));
}

void UIMgr::CreateScoreWnd() {
    CreateOnDemand(W::kScore);
}

void UIMgr::ToggleScoreWnd() {
    GameWindow* score = CreateOnDemand(W::kScore);
    // The window is created even without score data, but it is toggled only when the data check
    // exists and says yes.
    if (score && UiWindowCalls().hasScoreData && UiWindowCalls().hasScoreData(score))
        Toggle(score);
}

void UIMgr::OpenTradeWnd(const UID& partner) {
    if (partner.IsNull())
        return;
    GameWindow* trade = CreateOnDemand(W::kTrade);
    // The partner and the name are recorded even when no window could be made, since the test for
    // that comes later.
    tradePartner = partner;
    // Emptied first, so that a partner who is not found in the world does not appear under the
    // previous partner's name.
    tradePartnerName[0] = '\0';
    if (world) {
        if (Actor* character = world->characters.Find(partner); character && character->name)
            std::snprintf(tradePartnerName, sizeof tradePartnerName, "%s", character->name);
    }
    if (!trade)
        return;
    // The partner is handed over before the window is shown, so that it opens with the right name.
    if (UiWindowCalls().setTradePartner)
        UiWindowCalls().setTradePartner(trade, partner, tradePartnerName);
    trade->Show(true, true);
}

bool UIMgr::FindNameColor(const char* name, uint32_t* packed) const {
    if (!name || !packed)
        return false;
    // The first matching entry wins, and packed is left as it was when there is none.
    for (const auto& [listed, colour] : nameColours) {
        if (listed == name) {
            *packed = colour;
            return true;
        }
    }
    return false;
}

bool UIMgr::IsItemDropWndOpen() const {
    GameWindow* drop = Window(W::kItemDrop);
    // A drop window that exists but is hidden counts as closed.
    return drop && GameWindow::IsVisible(drop);
}

// ---- Layout reading -----------------------------------------------------------------------------------------------

void UIMgr::LoadWindowLayout(const char* character, ToolbarSlotTable* slots, WindowLayout* layout,
                             RecipeFavourites* favourites) {
    LayoutReadTargets targets;
    targets.slots = slots;
    // The waypoints follow the toolbar table: a caller that passes no slots gets neither.
    targets.waypoints = slots ? &Waypoints() : nullptr;
    targets.favourites = favourites;
    targets.missionTracks = &MissionTracks();
    // The reader reports through this member, which BuildChat looks at later, so the layout has to
    // be loaded before the chat is built.
    targets.chatLayoutInvalid = &chatLayoutInvalid;
    UiShellCall::ScreenSize(&targets.screenWidth, &targets.screenHeight);
    ReadWindowLayoutFile(character, layout, targets);
}

// ---- Companion window, short item definitions -----------------------------------------------------------------

GameWindow* UIMgr::GetCompanionWnd(bool pet) const {
    return Window(pet ? W::kPet : W::kMount);
}

// Adds a definition once per base id. A repeated id returns false and keeps the first entry, so
// false does not always mean that memory ran out.
bool UIMgr::AddItemDefinition(int32_t baseId, int32_t model, const char* name) {
    if (!itemDefinitions)
        return false;
    char key[16];
    // The key is the id in decimal, 1234 becoming "1234". The longest 32-bit value takes 11
    // characters and the terminator, which fits in 16.
    std::snprintf(key, sizeof key, "%d", baseId);
    if (V3D_ListFind(key, itemDefinitions, nullptr, nullptr))
        return false;
    // Comes from calloc because the list releases its data with the C heap when it is destroyed.
    // The list owns the entry once it has been added.
    auto* entry = static_cast<ItemDefinitionShort*>(std::calloc(1, sizeof(ItemDefinitionShort)));
    if (!entry)
        return false;
    entry->baseId = baseId;
    entry->model = model;
    std::snprintf(entry->name, sizeof entry->name, "%s", name ? name : "");
    if (!V3D_ListAddTail(itemDefinitions, key, baseId, entry)) {
        // On failure the list has not taken the entry, so it is still ours to free.
        std::free(entry);
        return false;
    }
    return true;
}

const ItemDefinitionShort* UIMgr::FindItemDefinition(int32_t baseId) const {
    if (!itemDefinitions)
        return nullptr;
    char key[16];
    // Must format the id exactly as AddItemDefinition does, since the lookup goes by this text.
    std::snprintf(key, sizeof key, "%d", baseId);
    void* data = nullptr;
    // The result still belongs to the list and is valid until DestroyLists frees it, so callers
    // must not free it or keep it beyond that.
    return V3D_ListFind(key, itemDefinitions, nullptr, &data) ? static_cast<const ItemDefinitionShort*>(data)
                                                              : nullptr;
}
