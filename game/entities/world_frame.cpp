// The world's frame, step by step in the order of play. The steps with nothing to do here keep their place in the
// order: 15 (the scene's terrain pre-pass and ground-cover reset), 21 (the character registry's debug overlays) and,
// of 28, the team and waypoint markers and the level map.
#include "game/entities/world_frame.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/event_listener.h"
#include "core/link_table.h"
#include "environment/v3d_clutter.h"
#include "environment/v3d_sky.h"
#include "environment/v3d_tree_draw.h"
#include "environment/v3d_trees.h"
#include "environment/v3d_weather.h"
#include "game/entities/actor.h"
#include "game/entities/actor_links.h"
#include "game/entities/animation_controller.h"
#include "game/entities/entity_links.h"
#include "game/entities/flying_models.h"
#include "game/entities/game_world.h"
#include "game/entities/object_model.h"
#include "game/entities/pointer_targeting.h"
#include "game/entities/world_commands.h"
#include "game/entities/world_object.h"
#include "game/world/areas/area_info.h"
#include "game/world/areas/area_volumes.h"
#include "net/net_manager.h"
#include "platform/gfx/gfx_types.h"
#include "render/matlib_update.h"
#include "render/shaders/post/colour_adjust.h"
#include "render/shaders/post/post.h"
#include "render/shaders/v3d_shader.h"
#include "render/v3d_2d.h"
#include "render/v3d_device.h"
#include "scene/effects/v3d_effects.h"
#include "scene/v3d_frame.h"
#include "scene/v3d_object.h"
#include "scene/v3d_queries.h"
#include "scene/v3d_scene.h"
#include "scene/v3d_scene_system.h"
#include "scene/visibility/v3d_view.h"
#include "sound/sound.h"

void (*g_worldFrameTrace)(int step) = nullptr;

namespace {

PointerTargetingLinks g_pointer;

// Key actions the frame reads.
enum : int {
    kKeyForward = 1,
    kKeyBackward = 2,
    kKeyTurnRight = 3,
    kKeyTurnLeft = 4,
    kKeyUp = 7,
    kKeyDown = 8,
    kKeyFreeCamForward = 16,
    kKeyFreeCamBackward = 17,
    kKeyFreeCamLeft = 18,
    kKeyFreeCamRight = 19,
    kKeyToggleAim = 20,
    kKeyActivate = 60,
};

// Application option bits.
constexpr uint32_t kOptionPostFx = 0x20;
constexpr uint32_t kOptionDepthFx = 0x40;
// The scene object's animation is running.
constexpr uint32_t kObjectAnimating = 0x1000;
// The sky's depth values as its time-of-day state starts them (nothing changes them yet).
constexpr float kSkyDepthValue = -5.0f;
constexpr float kSkyScopeDepthValue = -10.0f;
// The pulse of the highlight colours.
constexpr double kHighlightHz = 0.85;
constexpr uint32_t kPromptColour = 0xFFFFFF80u;  // (255, 255, 128, 255)

void Trace(int step) {
    if (g_worldFrameTrace)
        g_worldFrameTrace(step);
}

float Now() {
    return EntityShell().frameClock ? EntityShell().frameClock() : 0.0f;
}

double GameTimeNow() {
    return ActorLink().gameTime ? ActorLink().gameTime() : 0.0;
}

// The game state of a world fully entered.
constexpr uint8_t kGameStateInWorld = 11;

bool KeyDown(int action) {
    return EntityShell().keyDown && EntityShell().keyDown(action);
}

bool Aiming() {
    return PlayerLink().aiming && PlayerLink().aiming();
}

bool MouseLook() {
    return CameraLink().mouseLook && CameraLink().mouseLook();
}

uint32_t Options() {
    return EntityShell().optionFlags ? EntityShell().optionFlags() : 0u;
}

void WindowSize(int* width, int* height) {
    *width = 800, *height = 600;
    if (EntityShell().windowSize)
        EntityShell().windowSize(width, height);
}

V3DCAMERA* View() {
    return CameraLink().view ? CameraLink().view() : nullptr;
}

// Step 5: objects whose animation stopped can be triggered again.
void RefreshAnimatingObjects(GameWorld* world, float now) {
    WorldFrameState& f = world->frame;
    if (now - f.animatingRefreshTime < kAnimatingRefreshMs)
        return;
    f.animatingRefreshTime = now;
    auto& list = world->animatingObjects;
    for (size_t i = 0; i < list.size();) {
        WorldObject* object = list[i];
        if (object && object->sceneObject && (object->sceneObject->flags & kObjectAnimating)) {
            ++i;
            continue;
        }
        if (object)
            object->triggered = false;
        list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
    }
}

// Step 10: the free camera's moves, the first key that applies.
void FreeCameraStep(Actor* player, float dt) {
    if (!CameraLink().freeMove || !CameraLink().mode || CameraLink().mode() != kCamModeFree)
        return;
    const bool flying = player && player->stance == STANCE_FLY;
    struct Move {
        int key;
        int flyingKey;  // 0: none
        int axis;
        float speed;
    };
    static constexpr Move kMoves[] = {
        {kKeyFreeCamForward, kKeyDown, 0, kFreeCameraSpeed},
        {kKeyFreeCamBackward, kKeyUp, 0, -kFreeCameraSpeed},
        {kKeyFreeCamLeft, kKeyTurnLeft, 1, -kFreeCameraSpeed},
        {kKeyFreeCamRight, kKeyTurnRight, 1, kFreeCameraSpeed},
        {0, kKeyForward, 2, kFreeCameraClimb},
        {0, kKeyBackward, 2, -kFreeCameraClimb},
    };
    for (const Move& m : kMoves) {
        if ((m.key && KeyDown(m.key)) || (flying && KeyDown(m.flyingKey))) {
            CameraLink().freeMove(m.axis, m.speed * dt);
            return;
        }
    }
}

// Step 14: the target indicator's and the hovered entity's colours, additive-palette entries 1 and 2.
void HighlightPulse(GameWorld* world, float dt) {
    SceneInstance* indicator = world->target;
    if (!indicator && !world->hovered)
        return;
    const int x = HighlightLevel(world->frame.highlightPhase);
    world->frame.highlightPhase += dt;
    if (indicator) {
        int rgb[3] = {x, x, x};
        if (indicator->kind == kEntityCharacter || indicator->kind == kEntityVehicle) {
            const auto* actor = static_cast<const Actor*>(indicator);
            if (actor->flags & kActorMerchant)
                rgb[0] = 0, rgb[1] = x / 2, rgb[2] = x / 2;
            else if (actor->role != 0)
                rgb[0] = x / 2, rgb[1] = x / 2, rgb[2] = 0;
            else if (actor->uid.high >= 0xA0000000u)
                rgb[1] = x / 2, rgb[2] = 0;
        }
        V3D_SetSceneAddColour(1, world->scene, rgb[0], rgb[1], rgb[2]);
    }
    if (world->hovered)
        V3D_SetSceneAddColour(2, world->scene, x, x, x);
}

// Step 16: the scene's update and draw with the first flush.
void SceneStep(GameWorld* world, Actor* player, V3DCAMERA* camera, float dt) {
    float heading = 0;
    const double* position = nullptr;
    double at[3];
    if (player) {
        heading = std::fmod(player->GetHeading() - 900.0f, 3600.0f);
        if (heading < 0)
            heading += 3600.0f;
        if (!IsFirstPersonCamera()) {
            at[0] = player->Pos.x, at[1] = player->Pos.y, at[2] = player->Pos.z;
            position = at;
        }
    }
    // The trees' frame (their sway and counters, then their chains emptied) brackets the scene's.
    const bool trees = world->scene && V3D_TreesLive();
    if (trees)
        V3D_BeginTreeFrame();
    V3D_UpdateScene(position, world->scene, camera, dt, heading);
    // The clutter's frame (its impostor pictures drawn before the scene, its visible lists emptied after) likewise.
    V3D_ClutterFrameStart(camera);
    V3D_SetRenderPassMask(1);
    V3D_RenderScene(world->scene, camera, dt);
    V3D_SetRenderPassMask(4);
    if (camera)
        V3D_RenderQueueFlush(camera);
    V3D_SetRenderPassMask(7);
    V3D_ClutterFrameEnd();
    if (trees)
        V3D_EndTreeFrame();
}

// Step 16, after the scene's update: the interior the local player stands in (the point 25 units above its feet,
// as the scene places objects); a change is broadcast to the listeners (the maps): entering one, with its scene
// object, or standing outdoors again.
void InteriorStep(GameWorld* world, const Actor* player) {
    V3DOBJECT* interior = nullptr;
    if (player && world->scene) {
        const double above[3] = {player->Pos.x, player->Pos.y, player->Pos.z + 25.0};
        interior = V3D_FindInteriorAt(above, world->scene);
    }
    if (interior == world->frame.playerInterior)
        return;
    world->frame.playerInterior = interior;
    ListenerEvent event;
    event.source = EventSource::World;
    event.kind = interior ? kListenerEventInteriorEntered : kListenerEventInteriorLeft;
    event.object = interior;
    EventListener::Broadcast(&event);
}

// Step 17: the reverb preset of the viewer's zone, once per change.
void ReverbStep(GameWorld* world) {
    if (!Sound_HasHardwareReverb() || !world->scene)
        return;
    const int zone = V3D_GetSceneViewerArea(world->scene);
    if (zone == world->frame.lastReverbZone)
        return;
    world->frame.lastReverbZone = zone;
    Sound_SetReverbPreset(zone);
}

// Step 19: a right press held past the delay starts mouse-look.
void MouseLookStart(GameWorld* world) {
    WorldFrameState& f = world->frame;
    if (f.rightPressTime <= 0 || MouseLook() || f.cursorKind != 0 || Aiming() ||
        Now() - f.rightPressTime <= kMouseLookDelayMs)
        return;
    if (CameraLink().enterMouseLook)
        CameraLink().enterMouseLook();
    f.rightPressTime = Now();
    if (EntityShell().saveCursorPosition)
        EntityShell().saveCursorPosition();
    if (EntityShell().showMouseCursor)
        EntityShell().showMouseCursor(false);
    int width, height;
    WindowSize(&width, &height);
    if (EntityShell().setCursorPosition)
        EntityShell().setCursorPosition(width / 2, height / 2);
}

// Step 20: the application's cursor follows the frame's kind.
void CursorStep(GameWorld* world) {
    const int kind = world->frame.cursorKind;
    const int current = EntityShell().currentCursor ? EntityShell().currentCursor() : 0;
    // A kind without a picture leaves the current cursor as it was: the kind applied last tells the change back too,
    // else the cursor a target showed in aim mode would stay shown once the crosshair left it.
    if (kind == current && kind == world->frame.appliedCursorKind)
        return;
    world->frame.appliedCursorKind = kind;
    int hotX, hotY;
    CursorHotSpot(kind, &hotX, &hotY);
    if (EntityShell().setMouseCursor)
        EntityShell().setMouseCursor(kind, hotX, hotY);
    const bool special = kind >= 1 && kind <= 19;
    const bool free = !Aiming() && !MouseLook();
    const bool hardware = !EntityShell().hardwareCursor || EntityShell().hardwareCursor();
    const bool show = hardware ? special || free : !special && free;
    if (EntityShell().showMouseCursor)
        EntityShell().showMouseCursor(show);
}

// Step 24: the depth parameters of the post passes.
void DepthStep(GameWorld* world, V3DCAMERA* camera, float dt) {
    if (!(Options() & kOptionDepthFx))
        return;
    V3DSKY* sky = EntityShell().sky ? EntityShell().sky() : nullptr;
    const float* fogColour = sky ? sky->fogColour : nullptr;
    if (PlayerLink().scopeView && PlayerLink().scopeView()) {
        PostFX_SetFog(camera, fogColour, world->scene ? kSkyScopeDepthValue : -1.0f);
        return;
    }
    const float goal = world->scene ? kSkyDepthValue : -1.0f;
    WorldFrameState& f = world->frame;
    f.currentDepth = f.currentDepth > 0 ? goal : StepDepth(f.currentDepth, goal, dt);
    PostFX_SetFog(camera, fogColour, f.currentDepth);
}

// Step 25: the world's post chain with what the frame knows of the scene and the sky.
void PostStep(GameWorld* world, V3DCAMERA* camera, float dt) {
    if (WorldUiLink().drawFadeIn && WorldUiLink().drawFadeIn())
        return;
    const uint32_t options = Options();
    if (!(options & kOptionPostFx) || !g_postSceneCopy || !camera)
        return;
    PostFxFrame frame{};
    frame.graphicsFlags = options;
    frame.glareThreshold = -0.7f;
    frame.hasScene = world->scene != nullptr;
    frame.sceneFlags = world->scene ? V3D_GetSceneSwitches(world->scene) : 0u;
    frame.outdoorsVisible = 1;
    // The scene's canopy switch chooses the mapped composite; the map is handed only when the frame render drew it
    // this frame (else it holds another frame's trees, or nothing yet).
    frame.canopyShadow = world->scene ? V3D_GetSceneCanopyShadows(world->scene) : 0;
    if (world->scene && V3D_GetSceneCanopyShadowResult(world->scene))
        frame.canopyMap = V3D_GetCanopyShadowTarget();
    frame.shadowStrength = 0.6f;
    frame.toon = g_toonShading;
    if (V3DSKY* sky = EntityShell().sky ? EntityShell().sky() : nullptr) {
        frame.hasSky = 1;
        frame.dayPosition = sky->timeOfDay;
        for (int i = 0; i < 3; ++i)
            frame.sunDirection[i] = sky->lightDirection[i];
    }
    PostFX_RunWorldChain(camera, &frame, dt);
}

// Step 26: the rain and snow of the scene, as bright as the sun's light (full without a sky).
void WeatherStep(GameWorld* world, V3DCAMERA* camera) {
    if (!world->scene || !world->scene->weather || !camera)
        return;
    float brightness = 1.0f;
    if (V3DSKY* sky = EntityShell().sky ? EntityShell().sky() : nullptr)
        brightness = std::max({sky->sunColour[0], sky->sunColour[1], sky->sunColour[2]});
    V3D_RenderWeather(world->scene->weather, camera, brightness);
}

// Step 26, after the second flush: the scene's post-draw. The free effects advance here (no earlier step of the frame
// advances them), joining the effects the frame render queued, and the whole list is drawn.
void SceneEffectsStep(GameWorld* world, V3DCAMERA* camera, float dt) {
    if (!world->scene || !camera)
        return;
    V3D_UpdateSceneEffects(world->scene, camera, dt);
    V3D_DrawSceneEffects(world->scene, camera);
}

// Step 27: the letterbox's outline.
void LetterboxStep(GameWorld* world) {
    int horizontal = 0;
    const int vertical = V3D_GetViewMargins(world->scene, &horizontal);
    if (horizontal <= 0 && vertical <= 0)
        return;
    int width, height;
    WindowSize(&width, &height);
    V3D_FillRectGradient(0, vertical - 1, width, 1, 128, 128, 0, 255, 255, 255, 192, 255);
    V3D_FillRectGradient(0, height - vertical, width, 1, 128, 128, 0, 255, 255, 255, 192, 255);
    if (horizontal > 0) {
        V3D_FillRectGradient(horizontal - 1, 0, 1, height, 128, 128, 0, 255, 255, 255, 192, 255);
        V3D_FillRectGradient(width - horizontal, 0, 1, height, 128, 128, 0, 255, 255, 255, 192, 255);
    }
}

// Step 32: the activate or aim prompt.
void PromptStep(GameWorld* world) {
    const WorldUiLinks& ui = WorldUiLink();
    if (!ui.hintsOn || !ui.hintsOn() || !ui.drawOverlayText)
        return;
    const int kind = world->frame.cursorKind;
    int width, height;
    WindowSize(&width, &height);
    char key[16] = {};
    char text[96];
    if (kind >= 1 && kind <= 19) {
        if (EntityShell().keyText)
            EntityShell().keyText(kKeyActivate, key, sizeof key);
        std::snprintf(text, sizeof text, "Press '%s' or a mouse button to activate.", key);
        ui.drawOverlayText(text, (width - 300) / 2, 200, kPromptColour);
    } else if (world->frame.aimHint) {
        if (EntityShell().keyText)
            EntityShell().keyText(kKeyToggleAim, key, sizeof key);
        std::snprintf(text, sizeof text, "Press '%s' or middle mouse button to enter aim mode.", key);
        ui.drawOverlayText(text, (width - 460) / 2, 200, kPromptColour);
    }
}

// Step 30: a debug object label, black under white.
void DrawLabel(const char* text, int centreX, int y, bool black) {
    if (WorldUiLink().drawOverlayText)
        WorldUiLink().drawOverlayText(text, centreX, y, black ? 0xFF000000u : 0xFFFFFFFFu);
}

// Step 34: the hovered entity's highlight and tooltip.
void HoverStep(GameWorld* world) {
    SceneInstance* hovered = world->hovered;
    if (world->frame.hoverReported && hovered) {
        if (hovered->sceneObject)
            V3D_SetObjectAddColor2(hovered->sceneObject);
        if (LastPointerFrame().tooltip && !(WorldUiLink().tooltipOpen && WorldUiLink().tooltipOpen()) &&
            WorldUiLink().showTooltip)
            WorldUiLink().showTooltip(hovered);
        return;
    }
    if (hovered && hovered->sceneObject)
        V3D_SetObjectAddColor(hovered->sceneObject, 0);
    if (WorldUiLink().clearTooltip)
        WorldUiLink().clearTooltip();
    world->hovered = nullptr;
}

// The areas and map overlays: the travel-zone volumes follow the player while the radar shows, the maps render
// their overhead pictures; the current area's walls are drawn while "Show Position" is on.
void AreasStep(GameWorld* world, Actor* player, V3DCAMERA* camera) {
    const WorldUiLinks& ui = WorldUiLink();
    const bool shown = !ui.interfaceShown || ui.interfaceShown();
    if (shown && player && ui.radarVisible && ui.radarVisible() && AreaVolumeMgr::Exists())
        AreaVolumeMgr::Instance()->Update(player->Pos.x, player->Pos.y, player->Pos.z);
    // The map overlays: the maps' top-down pictures follow the player while the interface shows them.
    if (shown && player && ui.renderMapOverheads)
        ui.renderMapOverheads();
    if (world->currentArea && camera && ui.positionShown && ui.positionShown()) {
        V3DTERRAIN* terrain = world->terrainObject ? world->terrainObject->terrain : nullptr;
        world->currentArea->DrawWalls(V3D_GetPrimBuilder(), terrain, camera);
    }
}

}  // namespace

PointerTargetingLinks& PointerTargeting() {
    return g_pointer;
}

int HighlightLevel(float phase) {
    const double pulse = 1.0 - 0.3 * std::cos(double(phase) * kHighlightHz * 2.0 * M_PI);
    return int((pulse * 0.75 + 0.25) * 32.0);
}

float StepDepth(float current, float goal, float dt) {
    const float step = kDepthRate * dt;
    if (std::fabs(goal - current) <= step)
        return goal;
    return current + (goal > current ? step : -step);
}

void GameWorld::UpdateFrame(float dt) {
    WorldFrameState& f = frame;
    Actor* player = PlayerLink().instance ? PlayerLink().instance() : nullptr;
    V3DCAMERA* camera = View();

    Trace(1);
    if (EntityShell().tickKeyboardLighting)
        EntityShell().tickKeyboardLighting();
    Trace(2);
    if (f.cursorKind < 20 || f.cursorKind > 23)
        f.cursorKind = 0;
    Trace(3);
    V3D_FlushRenderStates();
    Trace(4);
    if (player && player->model && player->model->materialLibrary)
        V3D_MatLib_Update(player->model->materialLibrary, dt);
    Trace(5);
    AgeDecals(dt);
    StepEffectModels(this, GameTimeNow());
    StepProjectileModels(this, GameTimeNow());
    RefreshAnimatingObjects(this, Now());
    // The removal queue advances in the loader's main-thread completion of the same frame tick.
    Trace(6);
    V3D_ClearSceneViewPoints(scene);
    Trace(7);
    if (player) {
        player->Update(dt, 0);
        if (EntityShell().updatePlacedTrees) {
            const double at[3] = {player->Pos.x, player->Pos.y, player->Pos.z};
            EntityShell().updatePlacedTrees(at);
        }
    }
    f.aimHint = characters.UpdateAll(dt, 0, player);
    // Actors in the scene are animated by their draw callback in the scene's update; one without it (no scene
    // object yet) still has its clip nodes advanced here, so its cross-fades end and a later request for the clip
    // faded away is not lost.
    characters.ForEachWithPlayer(player, [dt](Actor* actor) {
        if (!actor->sceneObject || actor->sceneObject->drawCallback != &Actor::DrawCallback)
            actor->UpdateAnimation(dt, false, false);
    });
    Trace(8);
    if (WorldUiLink().updateScopeOverlay)
        WorldUiLink().updateScopeOverlay(Aiming());
    Trace(9);
    if (CameraLink().preUpdate)
        CameraLink().preUpdate(dt);
    if (PlayerLink().movementUpdate)
        PlayerLink().movementUpdate(dt);
    if (PlayerLink().physicsUpdate)
        PlayerLink().physicsUpdate(dt);
    if (PlayerLink().clearTriggerFlag)
        PlayerLink().clearTriggerFlag();
    UpdateOwnedVitalsWindows();
    Trace(10);
    FreeCameraStep(player, dt);
    Trace(11);
    if (CameraLink().update)
        CameraLink().update(dt);
    if (PlayerLink().cameraFollow)
        PlayerLink().cameraFollow(dt);
    Trace(12);
    int width, height;
    WindowSize(&width, &height);
    if (Aiming()) {
        f.pointerX = width / 2, f.pointerY = height / 2;
    } else if (EntityShell().cursorPosition) {
        EntityShell().cursorPosition(&f.pointerX, &f.pointerY);
    }
    if (g_pointer.pickStep)
        g_pointer.pickStep(this, f.pointerX, f.pointerY);
    Trace(13);
    UpdateTargetMarker(dt);
    Trace(14);
    HighlightPulse(this, dt);
    Trace(15);
    Trace(16);
    SceneStep(this, player, camera, dt);
    InteriorStep(this, player);
    Trace(17);
    ReverbStep(this);
    Trace(18);
    f.hoverReported = g_pointer.targetStep && g_pointer.targetStep(this);
    if (!g_pointer.targetStep)
        f.inputFlags = 0;
    Trace(19);
    MouseLookStart(this);
    Trace(20);
    CursorStep(this);
    Trace(21);
    Trace(22);
    if (CameraLink().applyPendingChange)
        CameraLink().applyPendingChange();
    Trace(23);
    if (EntityShell().gameState && EntityShell().gameState() == kGameStateInWorld)
        ProcessPendingReactions(this);
    else
        ClearPendingReactions(this);
    Trace(24);
    DepthStep(this, camera, dt);
    Trace(25);
    PostStep(this, camera, dt);
    Trace(26);
    WeatherStep(this, camera);
    V3D_SetRenderPassMask(2);
    if (camera)
        V3D_RenderQueueFlush(camera);
    V3D_SetRenderPassMask(7);
    SceneEffectsStep(this, camera, dt);
    Trace(27);
    // Steps 27-33 draw 2D over the finished world (name tags, balloons, prompts, pictures with clear texels, tags and
    // balloons that fade by alpha) with the overlay states; what the scene left is put back after them.
    const V3DOVERLAYSTATES sceneStates = V3D_BeginOverlayStates();
    LetterboxStep(this);
    Trace(28);
    AreasStep(this, player, camera);
    if (CameraLink().drawDebug)
        CameraLink().drawDebug();
    Trace(29);
    RequestRoleDefinitions();
    Trace(30);
    if (objectLabels)
        DrawObjectLabels(*this, DrawLabel);
    Trace(31);
    if (WorldUiLink().drawZoomOverlay)
        WorldUiLink().drawZoomOverlay();
    if (WorldUiLink().drawEdgeFlashes)
        WorldUiLink().drawEdgeFlashes(dt);
    if (WorldUiLink().updateRecoilKick)
        WorldUiLink().updateRecoilKick(dt);
    if ((!EntityShell().currentCursor || EntityShell().currentCursor() == 0) && WorldUiLink().drawCrosshair)
        WorldUiLink().drawCrosshair(f.pointerX, f.pointerY);
    Trace(32);
    PromptStep(this);
    Trace(33);
    if (WorldUiLink().updateStatsWindow)
        WorldUiLink().updateStatsWindow();
    if (WorldUiLink().drawDebugText)
        WorldUiLink().drawDebugText();
    if (WorldUiLink().drawCompass)
        WorldUiLink().drawCompass();
    V3D_EndOverlayStates(sceneStates);
    Trace(34);
    HoverStep(this);
    Trace(35);
    if (NetManager* net = GetNetManager())
        net->UpdateMeter().Tick(static_cast<int>(dt * 1000.0f));
}

// ---- The entries' names, for the list of those still null ----------------------------------------------------------

namespace {

const char* const kPointerNames[] = {"PointerTargeting.pickStep", "PointerTargeting.targetStep"};

}  // namespace

int PointerTargetingMissing(const char** names, int capacity) {
    int count = 0;
    count = linktable::Missing(PointerTargeting(), kPointerNames, names, capacity, count);
    return count;
}
