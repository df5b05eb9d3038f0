// The world's action handlers: movement, look and zoom, camera modes, activate, target self, the GUI switch, the
// exit confirmation and the leave request.
#include "app/crafting_wiring.h"
#include "app/mission_wiring.h"
#include "app/team_wiring.h"
#include "app/social_wiring.h"
#include "app/character_wiring.h"
#include "app/pack_wiring.h"
#include "app/auction_wiring.h"
#include "app/mail_wiring.h"
#include "app/action_handlers.h"

#include "app/app_object.h"
#include "app/debug_toggles.h"
#include "app/screenshots.h"
#include "app/startup.h"
#include "app/app_services.h"
#include "app/attributes_wiring.h"
#include "app/chat_hooks.h"
#include "app/combat_wiring.h"
#include "app/effects_wiring.h"
#include "app/factions_wiring.h"
#include "app/gear_wiring.h"
#include "app/options_wiring.h"
#include "app/duel_wiring.h"
#include "app/knowledge_wiring.h"
#include "app/flash_commands.h"
#include "app/hud_wiring.h"
#include "app/input_actions.h"
#include "app/login_flow.h"
#include "app/login_local.h"
#include "app/owner_hooks.h"
#include "app/settings.h"
#include "app/map_wiring.h"
#include "app/placement_wiring.h"
#include "app/start_menu_wiring.h"
#include "core/log.h"
#include "game/entities/actor.h"
#include "game/entities/entity_links.h"
#include "game/entities/game_world.h"
#include "game/entities/pointer_targeting.h"
#include "gui/glyph.h"
#include "gui/widgets/message_box.h"
#include "gui/windows/confirm_dialog.h"
#include "net/connection.h"
#include "platform/os/time_source.h"
#include "platform/window/main_window.h"
#include "render/v3d_light.h"
#include "scene/v3d_scene_system.h"
#include "script/script_modules.h"
#include "ui/local_player.h"
#include "ui/ui_manager.h"

// Carries out the player's actions by calling through link tables whose function pointers may be
// null, so a pointer is tested before it is called. RegisterActionHandlers collects the handlers
// and those of other modules in one table and hands it over at the end. Leaving runs in steps:
// Exit opens a confirmation, its answer reaches ExitConfirmed, and Yes goes on to SubmitLeave,
// which sends the leave message or sets the window's quit flag. The two flags here are shared
// state: scripts and the interface reach g_guiVisible through lambdas, and g_exitConfirmOpen keeps
// a second confirmation from opening.
uint8_t g_guiVisible = 1;
uint8_t g_exitConfirmOpen = 0;

namespace {

// Camera modes.
enum : int {
    kCamFirst = 0,
    kCamGow = 1,
    kCamFollow = 2,
    kCamFree = 4,
    kCamOverhead = 5,
    kCamVehicleFirst = 7,
    kCamVehicleFirstPhysics = 8,
    kCamVehicleAim = 9,
};
enum : int { kStanceRiding = 4, kStanceDriving = 5 };
constexpr int kLeaveMessage = 2009;

// A query that is not installed counts as "no".
bool Ask(bool (*query)()) {
    return query && query();
}
// Without a local player this is false, so a caller that needs the actor must test the pointer as
// well.
bool PlayerDead() {
    Actor* player = local_player::Get();
    return player && !player->IsAlive();
}
// Without a mode query the camera counts as kCamGow, which is not first person, so the next cycle
// goes to a first-person mode.
int CameraMode() {
    return CameraLink().mode ? CameraLink().mode() : kCamGow;
}
void SetCameraMode(int mode) {
    if (CameraLink().setMode)
        CameraLink().setMode(mode);
}
// kCamVehicleAim is left out, so cycling from it leads back into a vehicle's first-person mode
// while the player rides or drives.
bool FirstPersonMode(int mode) {
    return mode == kCamFirst || mode == kCamVehicleFirst || mode == kCamVehicleFirstPhysics;
}
// With absolute set, delta is the new pitch itself; otherwise it is added to the current one. No
// limit is applied here.
void AddPitch(float delta, bool absolute) {
    CameraLinks& c = CameraLink();
    if (!c.setPitch)
        return;
    const float pitch = c.pitch ? c.pitch() : 0.0f;
    c.setPitch(absolute ? delta : pitch + delta);
}
// The scope zoom steps by one while it stays within 1 and its maximum; without a scope the camera's wheel zoom
// takes the application's zoom step (in: minus).
void Zoom(int direction) {
    const WorldUiLinks& ui = WorldUiLink();
    const float zoom = ui.scopeZoom ? ui.scopeZoom() : 0.0f;
    if (zoom > 0.0f) {
        const float next = zoom + float(direction);
        const float maximum = ui.scopeZoomMax ? ui.scopeZoomMax() : 0.0f;
        // With zoom 3 and maximum 4, a step in gives 4 and passes; the next gives 5 and is
        // refused. From 1 a step out gives 0 and is refused too, so this path cannot leave the
        // scope.
        if (next >= 1.0f && next <= maximum && ui.setScopeZoom)
            ui.setScopeZoom(next);
        // Returns even when the step was refused, so the camera distance stays put while a scope
        // is in use.
        return;
    }
    const AppObject* app = GetAppObject();
    const float step = app ? app->zoomStep : 1.2f;
    if (CameraLink().zoomStep)
        CameraLink().zoomStep(direction > 0 ? -step : step);
}
// Exit and SubmitLeave both decide by this test whether there is a session to leave or the program
// can just quit.
bool InWorldSessionOnline() {
    return TheGameWorld() && LoginFlow().gameState == kGameInWorld && LoginFlow().session.gameOnline;
}
// Only raises the flag; the caller carries on normally afterwards.
void Quit() {
    wnd::MainWindow().quit = true;
}

// The confirmation's answer (the box keeps its destination as its user value A: 1 character select, 0 desktop).
void OnExitAnswer(void*, Glyph* box, uint32_t result, intptr_t) {
    // Any answer but MB_YES is passed on as 0, so ExitConfirmed still runs and clears the open
    // flag.
    ExitConfirmed(box, result == MB_YES ? 4 : 0);
}

// Without an online world session the program quits at once, whichever destination was asked for.
void Exit(int destination) {
    if (!InWorldSessionOnline()) {
        Quit();
        return;
    }
    if (g_exitConfirmOpen)
        return;
    if (EntityShell().playUISound)
        EntityShell().playUISound("exit_game");
    const ConfirmBinding binding{nullptr, OnExitAnswer};
    // The destination goes in as the last argument and comes back as the box's user value A, which
    // ExitConfirmed reads.
    ConfirmDialog(MB_YES | MB_NO, nullptr, "",
                  destination == 1 ? "Are you sure you want to exit to character select?"
                                   : "Are you sure you want to exit to desktop?",
                  &binding, destination);
    g_exitConfirmOpen = 1;
    // ActionToggleGUI may have hidden the interface, so it is switched on together with the box.
    g_guiVisible = 1;
}

}  // namespace

void ActionAutoRun() {
    // Ignored while a text entry has the focus, so that typing does not start the player running.
    if (Ask(Input().textEntryHasFocus) || !PlayerLink().setAutoRun)
        return;
    const bool on = !Ask(PlayerLink().autoRun);
    const int state = PlayerLink().movementState ? PlayerLink().movementState() : 0;
    // The second argument is true only for movement states 1 to 3; state 0, also used when there
    // is no query, gives false.
    PlayerLink().setAutoRun(on, state >= 1 && state <= 3);
}

void ActionCycleMoveRate() {
    if (!PlayerLink().setMoveRate)
        return;
    const int rate = PlayerLink().moveRate ? PlayerLink().moveRate() : 0;
    // Steps 0, 1, 2 and back to 0; any other rate also returns to 0.
    PlayerLink().setMoveRate(rate == 0 ? 1 : rate == 1 ? 2 : 0);
}

void ActionLookCenter() {
    AddPitch(0.0f, true);
}
void ActionLookUp() {
    AddPitch(45.0f, false);
}
void ActionLookDown() {
    AddPitch(-45.0f, false);
}
void ActionZoomIn() {
    Zoom(1);
}
void ActionZoomOut() {
    Zoom(-1);
}

// Switches between first person and an outside view, with the target chosen by stance and combat
// mode.
void ActionCycleCameraMode() {
    Actor* player = local_player::Get();
    if (!player || PlayerDead())
        return;
    const bool driving = player->stance == kStanceDriving, riding = player->stance == kStanceRiding;
    const bool combat = Ask(PlayerLink().combatMode);
    if (FirstPersonMode(CameraMode())) {
        // On foot this gives kCamGow; riding or driving gives kCamFollow, or kCamVehicleAim in
        // combat mode.
        SetCameraMode(riding || driving ? (combat ? kCamVehicleAim : kCamFollow) : kCamGow);
    } else {
        const int mode = driving ? kCamVehicleFirstPhysics : riding ? kCamVehicleFirst : kCamFirst;
        SetCameraMode(mode);
        // On foot the weapon animation call is made on each entry into first person, in a vehicle
        // or on a mount only in combat mode.
        if ((mode == kCamFirst || combat) && PlayerLink().playWeaponAnim)
            PlayerLink().playWeaponAnim(0);
    }
    if (PlayerLink().refreshEquipmentSlot)
        PlayerLink().refreshEquipmentSlot(20);
}

void ActionToggleFreeCamera() {
    const int mode = CameraMode();
    if (PlayerDead() || mode == kCamOverhead)
        return;
    // The mode used before the free camera is not kept: kCamFree is not first person, so the cycle
    // ends in a first-person mode.
    if (mode == kCamFree)
        ActionCycleCameraMode();
    else
        SetCameraMode(kCamFree);
}

void ActionActivate() {
    // Sets one bit in the frame's input flags and leaves the others as they are; the use itself
    // does not happen here.
    if (GameWorld* world = TheGameWorld())
        world->frame.inputFlags |= kInputUseKey;
}

// No level, zone file or message gives the world an overhead view point, so the camera stays where it is.
void ActionNextOverheadView() {
    if (Ask(PlayerLink().combatMode))
        AddPitch(0.0f, true);
}

void ActionToggleFlashlight() {
    // The toggle must come first, because the light's new enabled state is read below.
    V3D_ToggleFlashlight();
    const V3DLIGHT* light = V3D_GetFlashlight();
    if (light && g_videoSettings.dynamicLights == 0)
        V3D_SetFlashLightDynamic(light->enabled ? 1 : 0);
}

void ActionTargetSelf() {
    if (WorldUiLink().setTarget)
        WorldUiLink().setTarget(local_player::Get());
}

void ActionToggleGUI() {
    // Outside a world the flag keeps its value.
    if (TheGameWorld())
        g_guiVisible = !g_guiVisible;
}

void ActionTogglePosition() {
    if (UIMgr* ui = TheUIMgr())
        ui->showPosition = !ui->showPosition;
}

void ActionExitGame() {
    Exit(1);
}

void ActionExitToDesktop() {
    Exit(0);
}

void ExitConfirmed(Glyph* box, uint32_t result) {
    if (result == 4) {
        // A missing box counts as the desktop choice.
        if (!box || Glyph::GetUserA(box) == 0) {
            // Set before SubmitLeave, so that the quit request and its start time are in place
            // when the server answers.
            LoginFlow().quitAfterLeaving = true;
            LoginFlow().quitLeaveSentAt = os::TickCount();
        }
        SubmitLeave();
    }
    // Cleared for either answer; otherwise Exit would refuse to open another confirmation.
    g_exitConfirmOpen = 0;
}

void SubmitLeave() {
    Connection* game = GameConnection();
    // If the connection is gone or closed, no answer could arrive, so the program quits instead.
    if (InWorldSessionOnline() && game && game->IsOpen()) {
        LogPrintf(8, "Submitting Leave\n");
        // The message has no body: the number alone is the request.
        game->BeginMessage(kLeaveMessage);
        game->EndMessageAndSend();
        return;
    }
    Quit();
}

void RegisterActionHandlers() {
    // Value initialisation leaves every row null until a handler is assigned.
    ActionHandlers h{};
    h.ActionAutoRun = ActionAutoRun;
    h.ActionCycleMoveRate = ActionCycleMoveRate;
    h.ActionLookCenter = ActionLookCenter;
    h.ActionLookUp = ActionLookUp;
    h.ActionLookDown = ActionLookDown;
    h.ActionZoomIn = ActionZoomIn;
    h.ActionZoomOut = ActionZoomOut;
    h.ActionCycleCameraMode = ActionCycleCameraMode;
    h.ActionToggleFreeCamera = ActionToggleFreeCamera;
    h.ActionNextOverheadView = ActionNextOverheadView;
    h.ActionActivate = ActionActivate;
    h.ActionToggleFlashlight = ActionToggleFlashlight;
    h.ActionToggleChat = ActionToggleChat;
    h.ActionTargetSelf = ActionTargetSelf;
    h.ActionToggleGUI = ActionToggleGUI;
    h.ActionTogglePosition = ActionTogglePosition;
    h.ActionExitGame = ActionExitGame;
    h.ActionExitToDesktop = ActionExitToDesktop;
    AddCombatActionHandlers(h);
    AddGearActionHandlers(h);
    AddOptionsActionHandlers(h);
    AddEffectsActionHandlers(h);
    AddKnowledgeActionHandlers(h);
    AddDuelActionHandlers(h);
    AddCraftingActionHandlers(h);
    AddTeamActionHandlers(h);
    AddSocialActionHandlers(h);
    AddStartMenuActionHandlers(h);
    AddMapActionHandlers(h);
    AddPlacementActionHandlers(h);
    AddFlashActionHandlers(h);
    AddHudActionHandlers(h);
    AddPackActionHandlers(h);
    AddAttributesActionHandlers(h);
    AddAuctionActionHandlers(h);
    AddMissionActionHandlers(h);
    AddMailActionHandlers(h);
    AddCharacterActionHandlers(h);
    AddFactionsActionHandlers(h);
    AddDebugActionHandlers(h);
    // The frame tick takes the screenshot after the frame is drawn.
    h.ActionScreenshot = [] { Frame().screenshotRequest = 1; };
    h.TogglePhotoMode = TogglePhotoMode;
    // Comes after the last row is filled, so the table handed over is complete.
    SetActionHandlers(h);
    RegisterPhotoFlow();
    // Scripts show and hide the interface, and the diagnostic overlays (frame rate and position) together.
    ScriptWorld().setGuiVisible = [](bool visible) { g_guiVisible = visible ? 1 : 0; };
    ScriptWorld().showInfo = [](bool show) {
        if (UIMgr* ui = TheUIMgr())
            ui->showFramerate = ui->showPosition = show ? 1 : 0;
    };
    // These queries read the flag at each call, so a toggle shows without registering anything
    // again.
    UiManager().interfaceVisible = [] { return g_guiVisible != 0; };
    WorldUiLink().interfaceShown = [] { return g_guiVisible != 0; };
    WorldUiLink().positionShown = [] {
        const UIMgr* ui = TheUIMgr();
        return ui && ui->showPosition != 0;
    };
    Shell().actionExitToDesktop = ActionExitToDesktop;
}
