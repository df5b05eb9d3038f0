// What the options window's controls change beyond their stored settings: the world scene's shadows and advanced
// post-processing, the light limit, terrain detail, texture streaming, tree and ground-cover distances, the colour
// adjustment, the chat's private tabs, the hidden windows, the hotkey bars, the driven vehicle's debris and the duel
// emotes; and the world settings the settings files save and restore (sky time, fog, camera, view margins and
// distances, the window size).
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "app/app_object.h"
#include "app/debug_toggles.h"
#include "app/ground_cover_hooks.h"
#include "app/options_wiring.h"
#include "app/render_services.h"
#include "app/settings.h"
#include "app/startup.h"
#include "environment/v3d_sky.h"
#include "environment/v3d_terrain.h"
#include "environment/v3d_trees.h"
#include "game/entities/actor.h"
#include "game/entities/game_world.h"
#include "game/entities/world_commands.h"
#include "game/player/camera/camera_facade.h"
#include "game/player/player.h"
#include "gui/glyph.h"
#include "gui/windows/game_window.h"
#include "platform/window/main_window.h"
#include "render/shaders/post/colour_adjust.h"
#include "render/v3d_2d.h"
#include "render/v3d_light.h"
#include "scene/lights/v3d_lights.h"
#include "scene/v3d_scene.h"
#include "scene/v3d_scene_system.h"
#include "scene/v3d_texture_stream.h"
#include "ui/character/action_bar_window.h"
#include "ui/chat/chat_command_handlers.h"
#include "ui/chat_link.h"
#include "ui/hud_upkeep.h"
#include "ui/lobby/key_bindings.h"
#include "ui/lobby/options_wnd.h"
#include "ui/ui_manager.h"
#include "ui/ui_shell.h"
#include "ui/ui_windows.h"
#include "ui/window_layout.h"

namespace {

V3DSCENE* WorldScene() {
    GameWorld* world = TheGameWorld();
    return world ? world->scene : nullptr;
}

// ---- Scene and renderer ---------------------------------------------------------------------------------------------

void RegisterSceneEffects(OptionsLinks& l) {
    l.setShadows = [](bool on) { SetSceneObjectShadows(WorldScene(), on); };
    // The advanced pass draws from the screen depth target: without it the switch cannot turn on.
    l.advancedPassExists = [] { return V3D_GetScreenDepthTarget() != nullptr; };
    // (The post-processing's fog values are set anew by every world frame, so switching off leaves none behind.)
    l.setAdvancedPostFx = [](bool on) { SetSceneAdvancedPost(WorldScene(), on); };
    l.setLightLimit = [](int32_t limit) { V3D_SetMaxObjectLights(limit); };
    l.playerLightOn = [] {
        const V3DLIGHT* light = V3D_GetFlashlight();
        return light && light->enabled != 0;
    };
    l.setTerrainDetail = [](float factor) {
        if (AppObject* app = GetAppObject(); app && app->terrain)
            V3D_SetTerrainDetailFactor(static_cast<V3DTERRAIN*>(app->terrain), factor);
    };
    l.setTextureRange = [](float range) {
        Resources().textureRange = range;
        V3D_SetTextureStreamDistance(range);
    };
    l.setTreesDistance = V3D_SetTreeMaxRange;
    l.setScrubDistance = [](int32_t percent) { SetGroundCoverDistance(percent); };
    // The FX sliders start from the grading the area's environment set and apply all five anew.
    l.colourAdjustment = [](float values[5]) {
        for (int i = kGradeHue; i <= kGradeSepia; ++i)
            values[i] = KeptColourGrade(static_cast<ColourGrade>(i));
    };
    l.setColourAdjustment = [](const float values[5]) {
        PostFX_SetColourAdjust(values[kGradeHue], values[kGradeSaturation], values[kGradeBrightness],
                               values[kGradeContrast], values[kGradeSepia]);
    };
}

// ---- Windows the player may move while they are hidden ----------------------------------------------------------

// The message window, the activation timer, the score window and the achievement popup: shown with their frames
// while "Move Hidden Windows" is pressed so that they can be dragged, and letting the pointer through otherwise.
constexpr UiWin kHiddenWindows[] = {UiWin::kMessageWindow, UiWin::kActivation, UiWin::kScore,
                                    UiWin::kAchievementComplete};

bool HasScoreData(GameWindow* score) {
    return UiWindowCalls().hasScoreData && UiWindowCalls().hasScoreData(score);
}

void MoveHiddenWindows(bool pressed) {
    UIMgr* ui = TheUIMgr();
    if (!ui)
        return;
    for (UiWin which : kHiddenWindows) {
        GameWindow* w = pressed && which == UiWin::kScore ? ui->CreateOnDemand(which) : ui->Window(which);
        if (!w || !w->glyph)
            continue;
        GameWindow::ShowFrame(w, pressed, true);
        if (pressed || which != UiWin::kScore || !HasScoreData(w))
            w->Show(pressed, false);
        Glyph::SetNoHit(w->glyph, pressed ? 0 : 1);
        if (which == UiWin::kAchievementComplete)
            w->SetContentAlpha(255);
    }
}

// ---- Hotkey bars ------------------------------------------------------------------------------------------------

constexpr int32_t kSplitSlots = 48, kAllSlots = 96;

void LockHotkeyBars(bool lock) {
    for (int32_t i = 0; i < 2; ++i)
        if (ActionBar* bar = ActionBar::Bar(i))
            bar->SetLocked(lock);
}

// The second bar, made the first time as a 12 x 2 grid stood on end at the right of the screen (the saved layout
// places it from then on).
ActionBar* MakeSecondaryBar(UIMgr* ui) {
    WindowLayout layout;
    ActionBarSetting setting;
    setting.rows = 12;
    setting.columns = 2;
    setting.vertical = 1;
    UiWindowRequest request;
    request.ui = ui;
    request.layout = &layout;
    request.index = 1;
    request.actionBar = &setting;
    request.actionBarCount = 2;
    request.placement = &setting.placement;
    GameWindow* made = UiWindows().Make(UiWin::kActionBar1, request);
    auto* bar = dynamic_cast<ActionBar*>(made);
    if (!bar) {
        delete made;
        return nullptr;
    }
    ui->SetWindow(UiWin::kActionBar2, bar);
    if (uint8_t* vertical = OptionsSettings().barVertical[1])
        *vertical = 1;
    return bar;
}

void ToggleSecondaryBar(bool on) {
    UIMgr* ui = TheUIMgr();
    ActionBar* main = ActionBar::Bar(0);
    if (!ui)
        return;
    ActionBar* second = ActionBar::Bar(1);
    if (on) {
        if (!second && !(second = MakeSecondaryBar(ui)))
            return;
        second->Show(true, false);
        if (main) {
            // The main bar keeps the first half of the slots; both take their saved entries from the layout file.
            WindowLayout layout;
            ToolbarSlots().Clear();
            ui->LoadWindowLayout(UiShellCall::CharacterName(), &ToolbarSlots(), &layout, nullptr);
            main->ShowSlotCount(kSplitSlots, ToolbarSlots());
        }
        return;
    }
    if (second)
        second->Show(false, false);
    if (main)
        main->ShowSlotCount(kAllSlots, ToolbarSlots());
}

void DestroySecondaryBar() {
    ActionBar* second = ActionBar::Bar(1);
    if (!second)
        return;
    if (UIMgr* ui = TheUIMgr(); ui && ui->Window(UiWin::kActionBar2) == second)
        ui->SetWindow(UiWin::kActionBar2, nullptr);
    delete second;
}

bool BarVisible(int32_t index) {
    ActionBar* bar = ActionBar::Bar(index);
    return bar && GameWindow::IsVisible(bar);
}

void RegisterInterfaceEffects(OptionsLinks& l) {
    // Without private tabs some chat window must take the private lines again.
    l.rebuildChatTabs = [] {
        if (UIMgr* ui = TheUIMgr(); ui && ui->ChatManager())
            ui->ChatManager()->EnsureSystemCategoriesShown();
    };
    l.moveHiddenWindows = MoveHiddenWindows;
    l.lockHotkeyBars = LockHotkeyBars;
    l.toggleSecondaryBar = ToggleSecondaryBar;
    l.setBarVertical = [](int32_t index, bool vertical) {
        if (ActionBar* bar = ActionBar::Bar(index))
            bar->SetVertical(vertical);
    };
    l.secondaryBarExists = [] { return ActionBar::Bar(1) != nullptr; };
    l.secondaryBarVisible = [] { return BarVisible(1); };
    l.primaryBarVisible = [] { return BarVisible(0); };
    l.showSecondaryBar = [] {
        if (ActionBar* bar = ActionBar::Bar(1))
            bar->Show(true, false);
    };
    l.destroySecondaryBar = DestroySecondaryBar;
    // The driven vehicle's pebbles follow the CPU switch at once: a change drops the particles built for the other
    // path.
    l.vehicleDebris = [](bool cpu) {
        if (!TheGameWorld())
            return;
        Actor* vehicle = Player::Instance() ? Player::Instance()->GetMount() : nullptr;
        if (vehicle && vehicle->GetGroundEffects())
            vehicle->SetGroundEffects(!cpu);
    };
    // The emotes the player's own model has an animation for ("ue" and the three-digit number).
    l.duelEmotes = [] {
        struct Walk {
            std::vector<OptionsEmote> emotes;
            const char* type = nullptr;
        } walk;
        Actor* player = TheGameWorld() ? Player::Instance() : nullptr;
        walk.type = player ? player->animationSetName : nullptr;
        if (!walk.type || !*walk.type || !ChatCommandHandlers().hasActorAnimation)
            return walk.emotes;
        VisitEmotes(
            [](void* context, const char* name, int number) {
                auto* w = static_cast<Walk*>(context);
                char animation[32];
                std::snprintf(animation, sizeof animation, "ue%03d", number);
                if (ChatCommandHandlers().hasActorAnimation(w->type, animation))
                    w->emotes.push_back({name, number});
            },
            &walk);
        return walk.emotes;
    };
}

// ---- World settings ---------------------------------------------------------------------------------------------

void RegisterWorldSettings() {
    SettingsHooks& s = SettingsServices();
    s.setSkyTime = [](int hours, int minutes) {
        if (AppObject* app = GetAppObject(); app && app->sky)
            V3D_SetSkyTime(static_cast<V3DSKY*>(app->sky), hours, minutes, 0);
    };
    s.setFogDensity = [](float density) {
        float outdoor = 0, indoor = 0;
        V3D_GetStoredFogDensities(&outdoor, &indoor);
        V3D_SetStoredFogDensities(density, indoor);
        V3D_ApplySceneFogDensity(WorldScene());
    };
    s.setFogDensityIndoors = [](float density) {
        float outdoor = 0, indoor = 0;
        V3D_GetStoredFogDensities(&outdoor, &indoor);
        V3D_SetStoredFogDensities(outdoor, density);
        V3D_ApplySceneIndoorFogDensity(WorldScene());
    };
    using velmora::camera::TheFacade;
    s.cameraMode = [] { return TheFacade() ? TheFacade()->GetMode() : 0; };
    s.setCameraMode = [](int mode) {
        if (velmora::camera::Facade* camera = TheFacade())
            camera->SetMode(mode);
    };
    s.cameraHeading = [] { return TheFacade() ? TheFacade()->GetHeading() : 0.0f; };
    s.cameraPitch = [] { return TheFacade() ? TheFacade()->GetPitch() : 0.0f; };
    s.cameraFollowDistance = [] { return TheFacade() ? TheFacade()->GetFollowDistance() : 0.0f; };
    s.sceneViewMargins = [](int* horizontal, int* vertical) {
        V3DSCENE* scene = WorldScene();
        if (!scene)
            return false;
        *vertical = V3D_GetViewMargins(scene, horizontal);
        return true;
    };
    // The world reads its actor and object distances from the first two DISTANCE values themselves.
    s.worldViewDistances = [](uint8_t distances[2]) {
        if (!TheGameWorld())
            return false;
        distances[0] = g_videoSettings.distance[0];
        distances[1] = g_videoSettings.distance[1];
        return true;
    };
    s.setWorldViewDistances = [](const uint8_t distances[2]) {
        g_videoSettings.distance[0] = distances[0];
        g_videoSettings.distance[1] = distances[1];
        UIMgr* ui = TheUIMgr();
        UpdateDrawDistances(1, ui ? ui->hud.zoomFactor : 0.0f);
    };
    // The render target is the main window's client area.
    s.mainWindowSize = [](int* width, int* height) {
        if (!wnd::MainWindow().window)
            return false;
        V3D_ScreenSize(width, height);
        return *width > 0 && *height > 0;
    };
    UiShell().setAutoSkyTime = [](float value) {
        if (AppObject* app = GetAppObject())
            app->timeOfDayRate = static_cast<int32_t>(value);
    };
    UiShell().cloudLayer = []() -> V3DCLOUDS* {
        AppObject* app = GetAppObject();
        return app ? static_cast<V3DCLOUDS*>(app->clouds) : nullptr;
    };
    HudUpkeepLink().applyViewMargins = [] {
        if (V3DSCENE* scene = WorldScene())
            V3D_SetViewMargins(g_userSettings.viewMarginY, scene, nullptr, g_userSettings.viewMarginX);
    };
}

}  // namespace

void ApplySavedWorldOptions(GameWorld* world) {
    if (!world || !world->scene)
        return;
    OptionsLinks& l = OptionsHooks();
    int32_t limit = std::clamp(int32_t(g_videoSettings.dynamicLights), 0, 32);
    if (l.playerLightOn && l.playerLightOn())
        limit = std::max(limit, 1);
    V3D_SetMaxObjectLights(limit);
    if ((g_settingsWordA & kWordA_Fog) && V3D_GetScreenDepthTarget() != nullptr)
        SetSceneAdvancedPost(world->scene, true);
}

void RegisterOptionsEffects() {
    OptionsLinks& l = OptionsHooks();
    RegisterSceneEffects(l);
    RegisterInterfaceEffects(l);
    RegisterWorldSettings();
    // A Flash key binding with no options window: the hidden window gives the key editor its page.
    KeymapLinks().ensureOptionsWindow = [] {
        if (UIMgr* ui = TheUIMgr())
            ui->CreateOnDemand(UiWin::kOptions);
    };
}
