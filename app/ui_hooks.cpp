// The UI manager's entries of the shell's tables and the shell's answers to the UI manager.
#include "app/ui_hooks.h"

#include <utility>

#include "app/app_object.h"
#include "app/app_services.h"
#include "app/desktop_local.h"
#include "app/game_ports.h"
#include "app/gui_shell.h"
#include "app/login_flow.h"
#include "app/login_hooks.h"
#include "app/options_wiring.h"
#include "app/owner_hooks.h"
#include "app/settings.h"
#include "app/startup.h"
#include "app/strings.h"
#include "core/log.h"
#include "game/entities/actor.h"
#include "game/entities/entity_links.h"
#include "game/entities/game_world.h"
#include "game/entities/world_object.h"
#include "gui/windows/window_services.h"
#include "platform/window/main_window.h"
#include "render/matlib.h"
#include "ui/economy/mail_mgr.h"
#include "ui/prompts.h"
#include "ui/request_links.h"
#include "ui/request_senders.h"
#include "ui/text_tokens.h"
#include "ui/ui_manager.h"
#include "ui/ui_shell.h"
#include "ui/ui_windows.h"

namespace {

// The character record the world is entered with (the world entry hands it over while online).
const void* g_character = nullptr;

bool UiExists() {
    return TheUIMgr() != nullptr;
}

void DestroyUi() {
    delete TheUIMgr();
    SetTheUIMgr(nullptr);
}

// Leaving the world: the UI manager first (it saves the layout while online), then the world.
void DestroyWorldAndUi() {
    // Nothing of the character that leaves stays behind for the next one: the exit countdown's box, the mailbox.
    CloseLeaveDialog();
    if (MailMgr::Exists())
        MailMgr::Instance()->LeaveWorld();
    DestroyUi();
    if (GameWorld* world = TheGameWorld()) {
        // The placement zone points at the world's area, which goes with the world.
        if (Areas().setPlacementArea)
            Areas().setPlacementArea(nullptr);
        SetGameWorld(nullptr);
        delete world;
    }
}

// The world, its Init, then the UI manager and its build; either failing leaves that object missing (the world
// entry then fails).
void CreateWorldAndUi(AppObject* app, Glyph* desktop) {
    (void)app;
    // The record serves this entry only: it belongs to the character screen, which goes away with the lobby, so a
    // later entry (offline, or after a lost connection) must not find it.
    const void* record = std::exchange(g_character, nullptr);
    if (!TheGameWorld()) {
        auto* world = new GameWorld;
        SetGameWorld(world);
        if (!record && WorldEntry().characterRecord)
            record = WorldEntry().characterRecord(g_charSlot);
        if (!world->Init(desktop, record)) {
            LogPrintf(1, "The game world could not be initialised");
            SetGameWorld(nullptr);
            delete world;
            return;
        }
        ApplySavedWorldOptions(world);
    }
    if (UiExists())
        return;
    auto* ui = new UIMgr;
    SetTheUIMgr(ui);
    if (!ui->BuildUI()) {
        LogPrintf(1, "The game UI could not be built");
        DestroyUi();
    }
}

const char* PlayerName() {
    Actor* player = PlayerLink().instance ? PlayerLink().instance() : nullptr;
    return player ? player->name : nullptr;
}

void FillUiShell() {
    UiShellLinks& s = UiShell();
    s.stringResource = [](int32_t id) -> const char* { return GetStringResource(uint32_t(id)); };
    s.configValue = [](const char* key) -> const char* {
        AppObject* app = GetAppObject();
        return app && app->configuration.IsLoaded() ? app->configuration.GetString(key, nullptr) : nullptr;
    };
    s.online = [] { return LoginFlow().session.online; };
    s.gameState = [] { return LoginFlow().gameState; };
    s.option = [](UiOption which) {
        AppObject* app = GetAppObject();
        if (!app)
            return false;
        switch (which) {
            case UiOption::kMissionsWindow: return app->options[kOptionMission] != 0;
            case UiOption::kWeaponHud: return app->options[kOptionWeapon] != 0;
            case UiOption::kGuildWar: return app->options[kOptionGuildWars] != 0;
            case UiOption::kTargetWindow: return app->options[kOptionTarget] != 0;
            case UiOption::kSeparateCombatChat: return GetConfigBool("Combat");
            default: return false;
        }
    };
    s.hudOptionBits = [] { return g_settingsWordB; };
    s.skinName = [] { return static_cast<const char*>(g_userSettings.skinName); };
    s.inGameLibrary = [] { return Resources().gamePack; };
    s.palette = [](int which) -> V3DPALETTE* {
        V3DMATLIB* library = Resources().gamePack;
        return library ? V3D_MatLib_FindPalette(library, which == 0 ? "default" : "extended") : nullptr;
    };
    s.screenSize = [](int32_t* width, int32_t* height) { WindowService::ScreenSize(width, height); };
    s.desktop = [] { return Resources().desktop; };
    s.playUISound = [](const char* name) { PlayUISound(name, 0); };
    // A cancelled leave: neither the leave nor the quit after it is pending any more.
    s.clearLeaveFlags = [] {
        LoginFlow().exitPending = false;
        LoginFlow().quitAfterLeaving = false;
    };
    s.characterName = PlayerName;
    s.ensureLocalPlayer = [] {
        if (PlayerLink().instance)
            PlayerLink().instance();
    };
}

// The character (kind 9) and object (kind 10) menus keep their entity's address: a choice reaches it only while the
// world still holds that entity; their closing has no step of its own.
void InstallWorldMenuOwners() {
    DesktopWorldLinks& d = DesktopWorld();
    d.popupChoice[kPopupCharacterMenu] = [](intptr_t target, int32_t choice) {
        GameWorld* world = TheGameWorld();
        Actor* character = reinterpret_cast<Actor*>(target);
        bool live = false;
        if (world)
            world->characters.ForEachWithPlayer(nullptr, [&](Actor* a) { live = live || a == character; });
        if (live)
            OnCharacterMenuCommand(TheUIMgr(), character, choice);
        return live;
    };
    d.popupChoice[kPopupObjectMenu] = [](intptr_t target, int32_t choice) {
        GameWorld* world = TheGameWorld();
        WorldObject* object = reinterpret_cast<WorldObject*>(target);
        bool live = false;
        if (world)
            world->objects.ForEach([&](WorldObject* o) { live = live || o == object; });
        if (live)
            OnObjectMenuCommand(TheUIMgr(), object, choice);
        return live;
    };
    // Closing either menu without a choice leaves its entity as it was.
    d.popupClosed[kPopupCharacterMenu] = [](intptr_t) {};
    d.popupClosed[kPopupObjectMenu] = [](intptr_t) {};
    // The object menu's view of an object: an item lying in the world, or a trigger whose state word says whether it
    // is open, locked and asks for a code; one already triggered or disabled is not activated again.
    UiRequestLink().objectMenuInfo = [](WorldObject* object, ObjectMenuInfo* info) {
        constexpr uint16_t kUseBits = 0x7, kDisabled = 0x20;
        info->itemId = object->itemId;
        info->pickableItem = object->itemId != 0;
        info->useFlags = object->stateWord & kUseBits;
        info->activationBlocked = object->triggered || (object->stateWord & kDisabled) ? 1 : 0;
    };
}

}  // namespace

void RegisterUiManagerHooks() {
    // The prompt window is made on first use, by the prompts or by the UI manager's on-demand windows.
    UiWindows().SetFactory(UiWin::kPromptWindow, MakePromptWindow);
    WorldEntryServices& w = WorldEntry();
    if (!w.setPlayerCharacter)
        w.setPlayerCharacter = [](const void* record) { g_character = record; };
    w.createWorldAndUi = CreateWorldAndUi;
    w.uiManagerExists = UiExists;
    World().destroy = DestroyWorldAndUi;
    UiManager().exists = UiExists;
    // With the UI manager the window's close box asks before leaving (a termination signal quits without asking).
    Input().uiMgrExists = UiExists;
    UiManager().postSystemLine = [](const char* text) {
        if (UIMgr* ui = TheUIMgr())
            ui->ChatSystemMessage("", text);
    };
    Services().skinLayout = [] { return TheUIMgr() ? TheUIMgr()->SkinSet() : nullptr; };
    InstallUiWindowServices();
    FillUiShell();
    InstallWorldMenuOwners();
    // The world frame's role requests skip roles the county list already names; a performance's end triggers its
    // level's lock.
    WorldUiLink().countyKnown = [](int32_t role) {
        char name[64];
        return TheUIMgr() && GetCountyName(TheUIMgr(), role, name, sizeof name);
    };
    WorldUiLink().sendTriggerLockedObject = SendTriggerLockedObject;
}
