// The frame tick: one pass of every subsystem in a fixed order, the application update and its lobby
// time-outs, the world's ambience crossfade and the level meter.
#include <cmath>
#include <cstdint>

#include "app/app_cursor.h"
#include "app/app_object.h"
#include "app/app_services.h"
#include "app/crash_report.h"
#include "app/login_flow.h"
#include "app/music.h"
#include "app/owner_hooks.h"
#include "app/screenshots.h"
#include "app/settings.h"
#include "app/sound_switches.h"
#include "app/sound_system.h"
#include "app/startup.h"
#include "app/vitals_wiring.h"
#include "core/frame_timer.h"
#include "core/game_clock.h"
#include "gui/desktop.h"
#include "net/net_manager.h"
#include "net/packet_dispatch.h"
#include "platform/os/time_source.h"
#include "platform/window/main_window.h"
#include "render/browser_textures.h"
#include "render/matlib.h"
#include "render/matlib_update.h"
#include "render/shaders/v3d_debug_draw.h"
#include "render/v3d_2d.h"
#include "render/v3d_device.h"
#include "render/v3d_texture.h"
#include "sound/sound.h"
#include "ui/lobby/lobby_screens.h"
#include "ui/ui_manager.h"

namespace {

constexpr uint8_t kStateLobby = 0;
constexpr uint8_t kStateHolding = 7;
constexpr uint8_t kStateEntering = 10;
constexpr uint8_t kStateInWorld = 11;
constexpr uint32_t kFrameMs = 33;
// The world is entered while fewer than these are queued.
constexpr int kEntryActorLimit = 1;
constexpr int kEntryObjectLimit = 50;
constexpr float kAmbienceFadeRate = 0.3333f;
constexpr double kCrashTextInterval = 1.0;
constexpr int kMeterSamples = 4410;
constexpr int kMeterBarHeight = 298;
constexpr uint32_t kCmpGreater = 5;  // the alpha test passes above the reference

FrameValues g_frame;

uint8_t GameState() {
    return Shell().gameState ? Shell().gameState() : 0;
}

bool WorldExists() {
    return World().exists && World().exists();
}

// The alpha test the frame starts with: texels of alpha 0 are not drawn. The interface's hard-edged text and
// pictures rely on it (they draw with blending off), and the world's draw leaves the test off with the function
// ALWAYS, under which every glyph cell would fill solid.
void ApplyInterfaceAlphaTest() {
    V3D_SetRenderState(gfx::RS_ALPHATESTENABLE, 1);
    V3D_SetRenderState(gfx::RS_ALPHAFUNC, kCmpGreater);
}

bool UiManagerExists() {
    return UiManager().exists && UiManager().exists();
}

}  // namespace

bool LoaderIdle(const LoaderCounters& c) {
    return c.loading == 0 && c.pendingModels == 0 && c.queuedActors < kEntryActorLimit &&
           c.queuedObjects < kEntryObjectLimit;
}

float AmbienceVolumeFactor(float h, bool indoors) {
    if (indoors) {
        if (h > 800.0f)
            return 0.0f;
        if (h > 150.0f)
            return 0.5f - (h - 150.0f) / 650.0f * 0.5f;
        return 0.5f;
    }
    if (h > 800.0f)
        return 1.0f;
    if (h > 150.0f)
        return 0.5f + (h - 150.0f) / 650.0f * 0.5f;
    return 0.5f;
}

double MeterBarValue(float peak, bool* clip) {
    const double db = peak > 0.0f ? 20.0 * std::log10(static_cast<double>(peak)) : -999.0;
    if (clip)
        *clip = db >= -0.0003;
    const double bar = (db + 60.0) / 60.0;
    return bar < 0.0 ? 0.0 : bar > 1.0 ? 1.0 : bar;
}

namespace {

void StopLoop(void*& loop) {
    if (loop)
        AppSound().StopSound(static_cast<SoundHandle>(reinterpret_cast<uintptr_t>(loop)));
    loop = nullptr;
}

// World frame, step 1: the ambience loops.
void UpdateAmbience(AppObject* app, float dt) {
    FrameValues& f = g_frame;
    if (!(g_settingsWordA & kWordA_Ambiance))
        return;
    const bool indoors = Scene().indoors && Scene().indoors();
    const float h = Scene().cameraHeight ? Scene().cameraHeight() : 0.0f;
    const float factor = AmbienceVolumeFactor(h, indoors);
    if (!indoors && h > 800.0f)
        StopLoop(f.ambienceLoops[2]);
    if (f.crossfading) {
        f.crossfade += dt * kAmbienceFadeRate;
        if (f.crossfade >= 1.0f) {
            f.crossfade = 0.0f;
            f.crossfading = false;
            StopLoop(f.ambienceLoops[0]);
            f.ambienceLoops[0] = f.ambienceLoops[1];
            f.ambienceLoops[1] = nullptr;
        }
    } else if (!indoors && World().ambienceRegion) {
        int id = -1;
        const char* file = nullptr;
        if (World().ambienceRegion(&id, &file) && id != f.ambienceRegion) {
            const SoundHandle incoming =
                file ? AppSound().PlaySoundFile(file, static_cast<int>(app->soundGroups[kGroupAmbient]), 1, 255) : 0;
            f.ambienceLoops[1] = reinterpret_cast<void*>(static_cast<uintptr_t>(incoming));
            f.ambienceRegion = id;
            f.crossfading = true;
            f.crossfade = 0.0f;
        }
    }
    if (f.crossfading)
        UpdateAmbientLoopVolumes(factor * (1.0f - f.crossfade), factor * f.crossfade, 1.0f - factor);
    else
        UpdateAmbientLoopVolumes(factor, 0.0f, 1.0f - factor);
}

// World frame, step 2: the listener.
void UpdateListener(float dt) {
    double position[3] = {};
    float forward[3] = {0.0f, 1.0f, 0.0f};
    float up[3] = {0.0f, 0.0f, 1.0f};
    if (World().listener)
        World().listener(position, forward, up);
    UpdateMusic(dt);
    const float velocity[3] = {};
    AppSound().SetListener(position, velocity, forward, up);
    const PeripheryHooks& p = Periphery();
    if (p.voiceListener && p.voiceChannel2Active && p.voiceChannel2Active())
        p.voiceListener(position, forward, World().playerHeading ? World().playerHeading() : 0.0f);
}

// Step 11: the two-channel level meter.
void DrawLevelMeter(float dt) {
    FrameValues& f = g_frame;
    static float samples[kMeterSamples];
    for (int channel = 0; channel < 2; ++channel) {
        float peak = 0.0f;
        if (Sound_GetOutputWaveData(samples, channel)) {
            for (float s : samples)
                peak = std::fmax(peak, std::fabs(s));
        }
        bool clip = false;
        const double bar = MeterBarValue(peak, &clip);
        double level = f.meterLevel[channel] - dt * 0.333;
        if (level < bar)
            level = bar;
        f.meterLevel[channel] = level < 0.0 ? 0.0 : level;
        if (clip)
            f.meterClipHold[channel] = 2.0;
        else
            f.meterClipHold[channel] = f.meterClipHold[channel] - dt > 0.0 ? f.meterClipHold[channel] - dt : 0.0;
        const int x = f.meterX + channel * 16;
        const int y = f.meterY;
        V3D_DrawRect(x, y, 14, 300, 255, 255, 255, 255);
        const int barHeight = static_cast<int>(bar * kMeterBarHeight);
        const int levelHeight = static_cast<int>(f.meterLevel[channel] * kMeterBarHeight);
        V3D_FillRect(x + 1, y + 1 + kMeterBarHeight - barHeight, 12, barHeight, 255, 255, 255, 255);
        V3D_FillRect(x + 1, y + 1 + kMeterBarHeight - levelHeight, 12, 1, 255, 255, 0, 255);
        if (f.meterClipHold[channel] > 0.0)
            V3D_FillRect(x + 1, y - 12, 12, 10, 255, 0, 0, 255);
    }
}

}  // namespace

FrameValues& Frame() {
    return g_frame;
}

namespace {
void (*g_testStep)() = nullptr;
}  // namespace

void SetFrameTestStep(void (*step)()) {
    g_testStep = step;
}

void ResetFrameValues() {
    g_frame = FrameValues();
}

void StopAmbienceLoops() {
    for (void*& loop : g_frame.ambienceLoops)
        StopLoop(loop);
    g_frame.ambienceRegion = -1;
    g_frame.crossfading = false;
    g_frame.crossfade = 0.0f;
}

void LobbyTimeouts(float dt) {
    if (Lobby().timeouts)
        Lobby().timeouts(dt);
}

void AppUpdate(float dt, bool draw) {
    // 1. Game time.
    g_gameTimeMs += static_cast<int64_t>(dt * 1000.0f);
    // 2. Devices and the material layer's Flash and browser instances.
    if (Periphery().joystickPoll)
        Periphery().joystickPoll();
    V3D_MatLib_RenderFlash(dt);
    V3D_MatLib_UpdateBrowsers(dt);
    // The web pages shown as screen overlays take their new pixels in the same step as those on surfaces; the GUI's
    // page views update their own pages as they paint.
    V3D_BrowserUpdateAll(dt);
    // 3-4. The lobby screens and the world entry (the character selection, the entry progress and its time-out);
    // the lobby's loading display and the world entry take the whole frame.
    if (Lobby().update && !Lobby().update(dt))
        return;
    // In the world with the player placed: the interface library and the world advance.
    if (WorldExists() && GameState() == kStateInWorld && (!World().playerPlaced || World().playerPlaced())) {
        if (Resources().interfaceLibrary)
            V3D_MatLib_Update(Resources().interfaceLibrary, dt);
        if (World().update)
            World().update(dt);
    }
    // 6. Drawing: the GUI under the Flash movies in the world, over them in the lobby.
    if (!draw)
        return;
    const bool world = WorldExists();
    if (world) {
        ApplyInterfaceAlphaTest();
        Desktop::Draw();
    }
    if (UiManager().flashAdvanceAndRender)
        UiManager().flashAdvanceAndRender(dt);
    if (!world) {
        // The lobby screens draw the splash behind their own content; until one shows, the splash is the
        // picture (never a black window).
        if (!Lobby().update || !LobbyScreens().Current())
            DrawSplashImage(nullptr);
        Desktop::Draw();
    }
    // The overlay pages lie above everything else of the screen.
    V3D_BrowserDrawAll();
}

void FrameTick(int render) {
    FrameValues& f = g_frame;
    AppObject* app = GetAppObject();
    // 1. Frame time; the tick's start time. (The 1 ms timer resolution is the default here.)
    GameClock* clock = GameClock::Instance();
    const float dt = clock ? static_cast<float>(clock->Update() * f.timeScale) : 0.0f;
    const uint32_t start = os::TickCount();
    const uint8_t stateBefore = GameState();

    // 2. Physics pre-step.
    f.physicsStepped = false;
    const bool world = WorldExists();
    if (world && (stateBefore == kStateEntering || stateBefore == kStateInWorld)) {
        if (Scene().copyWorldCamera)
            Scene().copyWorldCamera();
        if (World().physicsUpdate)
            World().physicsUpdate(Scene().stepTime ? Scene().stepTime() : 0.0f);
        f.physicsStepped = true;
    }

    // 3. The game state, then the messages held back during a scene change once it has left state 7.
    if (Shell().updateGameState)
        Shell().updateGameState(app);
    const uint8_t state = GameState();
    if (f.previousState == kStateHolding && state != kStateHolding) {
        NetManager* net = GetNetManager();
        if (net && net->GetGameConnection())
            ProcessIncomingPacket(net->GetGameConnection(), net);
    }
    f.previousState = state;

    // 4-7. GUI input, texture pool, frame, default states.
    if (state == kStateLobby || state == kStateInWorld)
        Desktop::ProcessEvents();
    V3D_ExpireTexturePool();
    V3D_BeginFrame(1, 1, 1);
    V3D_SetRenderState(gfx::RS_STENCILREF, 0);
    V3D_SetRenderState(gfx::RS_FILLMODE, gfx::FILL_SOLID);
    if (Scene().clearFrameOverrides)
        Scene().clearFrameOverrides();
    V3D_ApplyTextureFilter(0);
    ApplyInterfaceAlphaTest();
    // The fill mode follows the wireframe toggle, and the engine is told which it is.
    V3D_SetWireframe(f.wireframe ? 1 : 0);

    // 8. Application update.
    const bool modal = app && app->modalGlyph;
    const bool worldNow = WorldExists();
    if (modal) {
        if (render && Lobby().drawModalGlyph)
            Lobby().drawModalGlyph();
    } else if (render && worldNow && UiManagerExists()) {
        const bool hud = UiManager().interfaceVisible && UiManager().interfaceVisible() && state == kStateInWorld &&
                         f.screenshotRequest <= 1;
        AppUpdate(dt, hud);
        if (Scene().exists && Scene().exists() && state == kStateInWorld && f.physicsStepped &&
            World().physicsDebugRender)
            World().physicsDebugRender();
        if (UiManager().updateHud)
            UiManager().updateHud(dt);
        if (hud)
            DrawMessageWindow();
        // The HUD's frame statistics, and their graph while the frame-rate display is on.
        UpdateFrameStats(dt, nullptr, nullptr);
        const UIMgr* ui = TheUIMgr();
        if (hud && ((g_settingsWordB & kWordB_ShowFps) || (ui && ui->showFramerate)))
            DrawFrameRateOverlay(app ? app->engineFonts[0] : nullptr);
        if (state == kStateInWorld && UiManager().updateWindows)
            UiManager().updateWindows(dt);
        if (UiManager().resolveWorldDrops)
            UiManager().resolveWorldDrops();
    } else if (render) {
        AppUpdate(dt, true);
        UpdateMusic(dt);
        LobbyTimeouts(dt);
    }
    if (!render && worldNow) {
        g_gameTimeMs += static_cast<int64_t>(dt * 1000.0f);
        if (World().step)
            World().step(dt);
        if (World().updatePlayer)
            World().updatePlayer(dt);
    }

    // 9. World frame.
    if (!modal && worldNow && state == kStateInWorld && World().offlineOrInGame && World().offlineOrInGame()) {
        if (app)
            UpdateAmbience(app, dt);
        UpdateListener(dt);
        if (World().perFrame)
            World().perFrame(dt);
        if (UiManager().updateWorld)
            UiManager().updateWorld(dt, app && app->timeOfDayRate > 1 && app->timeOfDayRate < 10);
        SendKeepAlive();
        if (app && app->timeOfDayRate >= 10 && World().advanceSkyClock)
            World().advanceSkyClock(static_cast<double>(dt) * app->timeOfDayRate * 60.0);
        FrameTimer::UpdateAll(dt);
        if (World().runWaitingScripts)
            World().runWaitingScripts();
    }

    // 10. Debug pipe, streams, sound, voice.
    if (g_testStep)
        g_testStep();
    if (Periphery().debugPipeCommands)
        Periphery().debugPipeCommands();
    if (Periphery().streamsUpdate)
        Periphery().streamsUpdate();
    AppSound().Update(dt);
    if (Periphery().voiceUpdate)
        Periphery().voiceUpdate(static_cast<double>(g_gameTimeMs));
    CloseFinishedMovie();

    // 11. Level meter.
    if (f.meterX != -1)
        DrawLevelMeter(dt);

    // 12. Software cursor.
    const wnd::MainWindowState& window = wnd::MainWindow();
    const bool fullScreen = window.render.isFullScreen && window.render.isFullScreen();
    if (!window.hardwareCursor && f.screenshotRequest == 0 && (g_currentCursorIndex > 0 || fullScreen) &&
        !window.cursorHidden) {
        int x = 0, y = 0;
        wnd::GetCursorPosition(&x, &y);
        DrawSoftwareCursor(x, y);
    }

    // 13. Loading screen.
    if (!modal && !f.loadingScreenDrawn && Scene().exists && Scene().exists() && World().drawLoadingScreen) {
        f.loadingScreenDrawn = true;
        World().drawLoadingScreen(dt);
    }

    // 14. End of frame and present.
    V3D_EndFrame(1);
    if (AppObject* current = GetAppObject())
        current->overlaySuppression = 0;  // the zoom overlay's suppression lasts one frame
    f.loadingScreenDrawn = false;

    // 15-17. Loader, world entry, player values.
    if (World().loaderCompletion)
        World().loaderCompletion();
    LoaderCounters counters;
    if (worldNow && state != kStateInWorld && app && app->worldLoading && World().loaderCounters &&
        World().loaderCounters(&counters) && LoaderIdle(counters) && Shell().setGameState)
        Shell().setGameState(kStateEntering);
    if (World().clearPlayerFrameValues)
        World().clearPlayerFrameValues();
    // The keys pressed and released within this frame have been read.
    wnd::EndKeyFrame();

    // 18. The physics scenes' second update.
    if (worldNow && state == kStateInWorld && f.physicsStepped && World().physicsSecondUpdate)
        World().physicsSecondUpdate(dt);

    // 19. A screenshot, or a photo at the requested quality, of the finished frame.
    if (f.screenshotRequest == 1)
        TakeScreenshot();
    else if (f.screenshotRequest > 1)
        TakePhoto(f.screenshotRequest);
    f.screenshotRequest = 0;

    // The crash texts follow the session about once a second.
    f.crashTextAge += dt;
    if (f.crashTextAge >= kCrashTextInterval) {
        f.crashTextAge = 0.0;
        RefreshCrashTexts();
    }

    // 20-21. Pacing outside the world or when nothing was drawn, and the extra sleep.
    if (!worldNow || !render) {
        const uint32_t spent = os::TickCount() - start;
        if (spent < kFrameMs)
            os::Sleep(kFrameMs - spent);
    }
    if (f.extraSleepMs)
        os::Sleep(f.extraSleepMs);
}
