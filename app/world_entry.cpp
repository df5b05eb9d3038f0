// The game state and the steps between the character selection and the running world: the world and UI manager,
// the game hail, the first entry, scene changes, the scene-done acknowledgement and the way out again.
#include <algorithm>

#include "app/app_object.h"
#include "app/app_services.h"
#include "app/login_flow.h"
#include "app/login_hooks.h"
#include "app/login_local.h"
#include "app/music.h"
#include "app/settings.h"
#include "app/startup.h"
#include "core/log.h"
#include "gui/glyph.h"
#include "net/connection.h"
#include "net/messages/lobby_requests.h"
#include "net/net_manager.h"
#include "platform/os/time_source.h"
#include "platform/window/main_window.h"
#include "ui/character/blood_sports_wnd.h"
#include "ui/lobby/lobby_screens.h"

namespace {

constexpr float kRequestSeconds = 20.0f;
constexpr float kFarViewDistance = 1200.0f;
constexpr float kVegetationRadius = 800000.0f;
constexpr int kMaxCharacters = 6;
// Quitting from the world waits this long at most for the server's answer to the leave.
constexpr uint32_t kQuitLeaveWaitMs = 2000;
// The chat channels joined on the first entry, in this order.
constexpr int kFirstEntryChannels[] = {15, 20, 21, 22, 17};

bool WorldExists() {
    return WorldEntry().worldExists && WorldEntry().worldExists();
}

bool UiExists() {
    return WorldEntry().uiManagerExists && WorldEntry().uiManagerExists();
}

void LoadingStatus(const char* text) {
    if (LoginHooks().loadingStatus)
        LoginHooks().loadingStatus(text);
}

void ResetResourceManager() {
    if (WorldEntry().resetResourceManager)
        WorldEntry().resetResourceManager();
}

void ResetAssetCache(bool full) {
    if (WorldEntry().resetAssetCache)
        WorldEntry().resetAssetCache(full);
}

void Run(void (*step)()) {
    if (step)
        step();
}

void SendHail() {
    LogPrintf(5, "Submitting Game Hail.");
    if (Connection* game = GameConnection())
        SendGameHail(game);
}

// Hides the current lobby screen and forgets it.
void HideCurrentScreen() {
    LobbyScreenRegistry& screens = LobbyScreens();
    if (AppScreen* current = screens.Current(); current && current->root)
        Glyph::Show(current->root, 0);
    screens.SetCurrent(nullptr);
}

// Goodbye to the login service and the end of the login connection (the game pointer goes with it when both are
// one object).
void DropLoginConnection() {
    Connection* login = LoginConnection();
    if (!login)
        return;
    SendGoodbye(login);
    LogPrintf(5, "Deleting Login connection...");
    if (NetManager* net = GetNetManager())
        net->DeleteLoginConnection();
}

void FirstEntrySetUp(AppObject* app) {
    const WorldEntryServices& w = WorldEntry();
    const LoginFlowState& f = LoginFlow();
    (void)app;
    if (!GetConfigBool("Compression")) {
        if (Connection* game = GameConnection())
            SendFirstEntry(game);
    }
    if (w.playerAdminOrGuildMember && w.playerAdminOrGuildMember() && w.setFarViewDistance)
        w.setFarViewDistance(kFarViewDistance);
    if ((g_settingsWordA & kWordA_ProfanityFilter) && f.session.online && w.chatCommand)
        w.chatCommand("/profanityfilter 1");
    if (!(g_settingsWordA & kWordA_GuildNotify))
        Run(w.guildNotificationsOff);
    if (!(g_settingsWordB & kWordB_ShowAchievement))
        Run(w.achievementNotificationsOff);
    if (w.joinChatChannel) {
        for (int channel : kFirstEntryChannels)
            w.joinChatChannel(channel);
    }
    if (g_settingsWordA & kWordA_Voice)
        Run(w.enableVoice);
    Run(w.firstEntryHud);
}

// The world stands: the first entry's set-up, the surroundings, state 11.
void WorldStands(AppObject* app) {
    const WorldEntryServices& w = WorldEntry();
    LoginFlowState& f = LoginFlow();
    if (!WorldExists())
        return;
    Run(w.releasePendingRemovals);
    if (f.firstEntry)
        FirstEntrySetUp(app);
    if (w.refreshVegetation)
        w.refreshVegetation(kVegetationRadius);
    Run(w.markWater);
    Run(w.whoLevelRange);
    f.gameState = kGameInWorld;
    LoadingStatus(nullptr);
    if (f.firstEntry && w.copyBackBuffer && w.copyBackBuffer()) {
        f.screenCopyMade = true;
        Run(w.clearUiFade);
    }
}

void SceneChange() {
    const WorldEntryServices& w = WorldEntry();
    Run(w.releaseTeamActors);
    Run(w.releasePendingRemovals);
    ResetResourceManager();
    Run(w.restartPhysics);
    ResetAssetCache(false);
    Run(w.updateSceneOnce);
    LoginFlow().gameState = kGameHailSent;
}

// The account's characters back on the character-select screen.
void RefillCharacterSelection() {
    const WorldEntryServices& w = WorldEntry();
    CharSelectScreen* screen = LobbyScreens().CharSelect();
    if (!screen)
        return;
    const int count = std::min(w.characterCount ? w.characterCount() : 0, kMaxCharacters);
    for (int slot = 0; slot < count; ++slot) {
        if (!(w.characterHasModel && w.characterHasModel(slot))) {
            screen->EnableCreateButton();
            continue;
        }
        screen->AddCharacter(slot, w.characterRecord ? w.characterRecord(slot) : nullptr);
        uint16_t first = 0, second = 0;
        if (w.characterAppearance)
            w.characterAppearance(slot, &first, &second);
        screen->SetSlotAppearance(slot, first, second);
    }
}

}  // namespace

int CreateWorld(AppObject* app, const void* character) {
    const WorldEntryServices& w = WorldEntry();
    LoginFlowState& f = LoginFlow();
    if (WorldExists()) {
        Run(w.showWorldGlyph);
    } else {
        if (CharSelectScreen* chars = LobbyScreens().CharSelect()) {
            chars->selectedModelSlot = -1;
            if (app && app->splashImage && !f.secondSplashShown) {
                LoadSplashImage("splash2", app);
                f.secondSplashShown = true;
            }
            chars->ReleaseScene(character);
        }
        ResetResourceManager();
        if (f.session.online) {
            if (w.setPlayerCharacter)
                w.setPlayerCharacter(character);
            ResetAssetCache(false);
        }
        wnd::SetWindowMinimizeBox(false);
        if (w.createWorldAndUi)
            w.createWorldAndUi(app, Resources().desktop);
        wnd::SetWindowMinimizeBox(true);
        if (!WorldExists() || !UiExists())
            return 0;
        Run(w.stopLobbyMusic);
    }
    HideCurrentScreen();
    ReleaseLobbyScreens(app);
    Run(w.freeLobbyPack);
    return 1;
}

void EnterWorld(AppObject* app) {
    LoginFlowState& f = LoginFlow();
    CharSelectScreen* chars = LobbyScreens().CharSelect();
    if (!chars) {
        // A renewed hail from the world.
        if (WorldExists()) {
            f.gameState = kGameHailSent;
            SendHail();
        }
        f.session.gameOnline = true;
        return;
    }
    const int slot = chars->root ? chars->selectedSlot : -1;
    g_charSlot = static_cast<uint8_t>(slot);
    const void* character = slot >= 0 && slot < kMaxCharacters ? chars->CharacterRecord(slot) : nullptr;
    f.gameState = kGameLoadingUi;
    ResetResourceManager();
    LoadingStatus("Loading Game UI...");
    const bool uiLoaded = LoginHooks().loadGameUI ? LoginHooks().loadGameUI(app) : (app && LoadGameUI(app));
    if (!uiLoaded) {
        HideCurrentScreen();
        wnd::MainWindow().quit = true;
        return;
    }
    if (f.session.online) {
        WriteUserSettings(app, &g_userSettings, 0);
        DropLoginConnection();
    }
    // A world that could not be made gets no hail (its answers would reach no world): back to the characters.
    if (!CreateWorld(app, character)) {
        LogPrintf(1, "The game world could not be created");
        ExitGame(app, false, true);
        return;
    }
    if (f.session.online) {
        LoadingStatus("Entering World...");
        // The state stays "loading the game UI" until the world's scene messages move it on; only a renewed
        // hail (above) is state 8, which a first scene must not look like.
        SendHail();
        f.session.requestPending = true;
        f.session.secondsLeft = kRequestSeconds;
    } else {
        f.gameState = kGameEnteringOffline;
    }
    f.session.gameOnline = true;
}

void SendSceneDone(AppObject* app) {
    (void)app;
    LoginFlowState& f = LoginFlow();
    if (f.sceneDoneMessagePending) {
        f.sceneDoneMessagePending = false;
        LogPrintf(5, "Submitting SceneDone.");
        if (Connection* game = GameConnection())
            SendSceneDone(static_cast<PacketBuffer*>(game));
    }
    BloodSports::OnSceneLoaded();
    if (GetConfigBool("FlyStance"))
        Run(WorldEntry().setFlyStance);
    Run(WorldEntry().placePlayer);
}

void UpdateGameState(AppObject* app) {
    LoginFlowState& f = LoginFlow();
    const WorldEntryServices& w = WorldEntry();
    // A silent or slow server does not keep a player who chose to quit: the leave went out, the program ends.
    if (f.quitAfterLeaving && os::TickCount() - f.quitLeaveSentAt >= kQuitLeaveWaitMs) {
        LogPrintf(2, "No answer to the leave; quitting");
        wnd::MainWindow().quit = true;
    }
    switch (f.gameState) {
        case kGameLeaveConfirmed:
            if (f.quitAfterLeaving)
                wnd::MainWindow().quit = true;
            else
                ExitGame(app, false, false);
            break;
        case kGameLeaveQuietly:
            ExitGame(app, false, true);
            break;
        case kGameCharacterChosen:
            EnterWorld(app);
            // A failed entry is back in the lobby, with no first entry to come.
            if (f.gameState != kGameLobby)
                f.firstEntry = true;
            break;
        case kGameServiceOffline:
            if (UiExists())
                Run(w.uiResetLists);
            ResetResourceManager();
            if (WorldExists())
                Run(w.restartPhysics);
            f.gameState = kGameInWorld;
            f.copyDone = false;
            return;
        case kGameSceneBegun:
            SceneChange();
            break;
        case kGameEnteringOffline:
            WorldStands(app);
            break;
        case kGameInWorld:
            if (f.sceneDoneStepPending) {
                f.sceneDoneStepPending = false;
                SendSceneDone(app);
                if (f.firstEntry)
                    f.screenCopyMade = true;
                f.firstEntry = false;
            }
            break;
        default:
            break;
    }
    // The screen copy behind the world entry is taken once per stay in states 8 and 9.
    if (f.gameState == kGameHailSent || f.gameState == kGameLeaving) {
        if (!f.copyDone) {
            if (w.copyBackBuffer)
                w.copyBackBuffer();
            f.copyDone = true;
        }
    } else {
        f.copyDone = false;
    }
}

int ExitGame(AppObject* app, bool toDesktop, bool quiet) {
    const WorldEntryServices& w = WorldEntry();
    LoginFlowState& f = LoginFlow();
    LogPrintf(5, "Exiting Game...");
    f.gameState = kGameLeaving;
    PlayMusic("", app);
    if (Areas().setSoundArea)
        Areas().setSoundArea(nullptr);
    if (app) {
        app->areaVoiceChannel = 0;
        app->teamVoiceChannel = 0;
    }
    Run(w.voiceLogout);
    if (app)
        SaveSettings(app, true);
    if (NetManager* net = GetNetManager())
        net->ResetAuxBuffer();
    const bool ui = UiExists();
    if (toDesktop) {
        if (ui) {
            Run(w.addMessageWindowLine);
            UpdateGameState(app);
            LoadingStatus("Exiting to Desktop...");
        }
        ResetResourceManager();
        ReleaseLobbyScreenObjects();
        DestroyWorldAndUI();
        Run(w.voiceShutdown);
        f.session.gameOnline = false;
    } else {
        if (w.setMouseCursor)
            w.setMouseCursor(0);
        if (ui) {
            Run(w.addMessageWindowLine);
            UpdateGameState(app);
        }
        if (!quiet)
            LoadingStatus("Exiting to Character Selection...");
        Run(w.flashlightOff);
        Connection* game = GameConnection();
        if (game && game->IsOpen())
            SendLeaveToCharacterSelection(game);
        ResetResourceManager();
        if (WorldExists() && f.session.gameOnline && !quiet) {
            Run(w.leaveCombat);
            if (w.storeAppearance && g_charSlot < kMaxCharacters)
                w.storeAppearance(g_charSlot);
        }
        // Screens left in place by a world that could not be made go with the desktop's glyphs.
        ReleaseLobbyScreenObjects();
        DestroyWorldAndUI();
        f.session.gameOnline = false;
        ResetAssetCache(true);
        f.exitPending = false;
        ShowCharacterView(Resources().desktop, true);
        RefillCharacterSelection();
        PlayMusic("lobby", app);
    }
    Run(w.resetPlayerManager);
    return 0;
}
