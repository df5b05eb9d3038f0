// The start-up sequence: folders and log, engine core, data archive, configuration, Steam, adapters and the
// display mode, user settings, the main window, the rendering context and its render textures, the interface
// packs, key bindings, splash, window callbacks, sound and fonts.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/action_handlers.h"
#include "app/app_object.h"
#include "app/app_services.h"
#include "app/appearance_hooks.h"
#include "app/area_hooks.h"
#include "app/asset_hooks.h"
#include "app/browser_render_wiring.h"
#include "app/character_wiring.h"
#include "app/chat_hooks.h"
#include "app/debug_pipe_wiring.h"
#include "app/driver_profile.h"
#include "app/flash_commands.h"
#include "app/flash_wiring.h"
#include "app/game_sound_hooks.h"
#include "app/gfx_setup.h"
#include "app/gui_shell.h"
#include "app/input_callbacks.h"
#include "app/item_hooks.h"
#include "app/key_editor_wiring.h"
#include "app/keyboard_lighting.h"
#include "app/keymap.h"
#include "app/level_hooks.h"
#include "app/loader_hooks.h"
#include "app/login_flow.h"
#include "app/map_wiring.h"
#include "app/music.h"
#include "app/overhead_hooks.h"
#include "app/owner_hooks.h"
#include "app/pack_wiring.h"
#include "app/pointer_wiring.h"
#include "app/render_services.h"
#include "app/scene_services.h"
#include "app/settings.h"
#include "app/sign_on_links.h"
#include "app/sound_switches.h"
#include "app/sound_system.h"
#include "app/start_menu_wiring.h"
#include "app/startup.h"
#include "app/ui_hooks.h"
#include "app/video_wiring.h"
#include "app/world_hooks.h"
#include "app/world_sound_wiring.h"
#include "core/core_init.h"
#include "core/file_layer.h"
#include "core/list.h"
#include "core/log.h"
#include "core/noise.h"
#include "core/quadtree.h"
#include "scene/interior/level_settings.h"
#include "game/world/paths/patrol_path.h"
#include "gui/glyph_class.h"
#include "gui/widgets/gui_font.h"
#include "math/v3d_math.h"
#include "models/anim/v3d_face.h"
#include "models/anim/v3d_notes.h"
#include "models/anim/v3d_skeleton.h"
#include "platform/face/face.h"
#include "platform/os/files.h"
#include "platform/os/hardware_figures.h"
#include "platform/os/open_url.h"
#include "platform/os/path.h"
#include "platform/os/time_source.h"
#include "platform/steam/steam.h"
#include "platform/window/main_window.h"
#include "platform/window/window.h"
#include "platform/window/window_messages.h"
#include "render/matlib.h"
#include "render/movie_texture.h"
#include "render/shaders/post/post.h"
#include "render/shaders/v3d_collection.h"
#include "render/texture_manager.h"
#include "render/texture_pack.h"
#include "render/v3d_capture.h"
#include "render/v3d_device.h"
#include "render/v3d_font.h"
#include "render/v3d_format.h"
#include "render/v3d_texture.h"
#include "scene/effects/v3d_decal.h"
#include "scene/effects/v3d_particles.h"
#include "scene/interior/v3d_level.h"
#include "scene/v3d_scene_system.h"
#include "scene/visibility/v3d_view.h"
#include "ui/lobby/graphics_presets.h"
#include "ui/prompts.h"

extern char** environ;

namespace {

constexpr const char* kArchiveName = "data.yfs";
constexpr const char* kCaptionError = "Zentrix Error";
constexpr const char* kCaptionWarning = "Zentrix Warning";
constexpr const char* kCaptionEngine = "Error Initialiazing engine";
constexpr const char* kCaptionContext = "Error Creating Context";
constexpr int32_t kStreamBufferSize = 250;
constexpr uint32_t kArchiveRetryMs = 1000;

// Direct3D format codes the start-up asks for.
enum : int32_t {
    kFmtA8R8G8B8 = 21,
    kFmtX8R8G8B8 = 22,
    kFmtR5G6B5 = 23,
    kFmtX1R5G5B5 = 24,
    kFmtA1R5G5B5 = 25,
    kFmtA4R4G4B4 = 26,
    kFmtA8 = 28,
    kFmtA8R3G3B2 = 29,
};

// Depth-stencil formats in order of preference: D24S8, D24X4S4, D15S1, D32, D16, D16_LOCKABLE.
constexpr int32_t kDepthFormats[] = {75, 79, 73, 71, 80, 70};

// The interface packs' formats: each list is tried in order; a null fallback slot takes the named earlier one.
struct FormatChoice {
    int32_t codes[6];
    int count;
    int fallback;  // index into the formats already chosen, -1 none
};
constexpr FormatChoice kFormatChoices[4] = {
    {{kFmtR5G6B5, kFmtA1R5G5B5, kFmtX1R5G5B5, kFmtX8R8G8B8, kFmtA8R8G8B8, kFmtA4R4G4B4}, 6, -1},
    {{kFmtA8R8G8B8, kFmtA4R4G4B4, kFmtA8R3G3B2, kFmtA8R8G8B8}, 4, 0},
    {{kFmtA1R5G5B5}, 1, 1},
    {{kFmtA8, kFmtA8R3G3B2, kFmtA8R8G8B8, kFmtA4R4G4B4}, 4, 1},
};

// The folders made at start-up.
constexpr const char* kFolders[] = {"Logs", "Screenshots", "Settings", "Settings\\User"};

// GUI fonts of the application object (face, size, flags: 1 bold) and the engine fonts.
struct FontRow {
    const char* face;
    int size;
    int flags;
};
constexpr FontRow kGuiFonts[9] = {{"Arial", 8, 0},  {"Arial", 9, 0},  {"Arial", 10, 0},
                                  {"Arial", 11, 0}, {"Arial", 13, 0}, {"Arial", 9, 1},
                                  {"Arial", 10, 1}, {"Arial", 11, 1}, {"Arial", 16, 1}};
constexpr FontRow kEngineFonts[4] = {{"Courier", 10, 1}, {"Arial", 20, 1}, {"Distress", 20, 1}, {"Arial", 20, 1}};

// The engine modules above core that start and stop with it, in start-up order.
const V3DCORESTEP kCoreSteps[] = {
    {"math tables", [] { V3D_MathTablesInit(); }, V3D_MathShutdown},
    // The rectangle trees' shared node and item pools (the travel-zone volumes keep their zones in one).
    {"quad trees", V3D_QuadTreeSystemInit, V3D_QuadTreeSystemShutdown},
    {"texture packs", V3D_LtfSystemInit, V3D_LtfSystemShutdown},
    {"animation masks", V3D_AnimMaskSystemInit, V3D_AnimMaskSystemShutdown},
    {"note commands", V3D_InitNoteCommands, V3D_ShutdownNoteCommands},
    {"face runtime", V3D_FaceRuntimeStartup, V3D_FaceRuntimeShutdown},
    {"movies", V3D_MovieSystemInit, V3D_MovieSystemShutdown},
    {"patrol paths", PathSplineLockCreate, PathSplineLockDestroy},
    {"level render settings", V3D_ResetLevelRenderSettings, V3D_FreeLevelScratch},
    // The material libraries' engine-wide lists: every library's Flash movies and browser pages are entered in them
    // as the library loads, and the frame advances and draws what they hold.
    {"material lists", V3D_MatLib_GlobalsInit, V3D_MatLib_GlobalsShutdown},
    // Particle systems come before any material library, whose PARTSYS blocks make them.
    {"particles",
     [] {
         V3D_ParticleInit();
         V3D_RegisterParticleOwner();
         V3D_FillParticleSceneOwners();
     },
     V3D_ParticleShutdown},
    // The object event hook list exists before any world so that physics and sound can hook in; the scene system is
    // ended here if the shell's shutdown did not.
    {"scene", [] { V3D_CreateObjectEventHooks(); },
     [] {
         if (V3D_SceneSystemInitialised())
             V3D_ShutdownSceneSystem();
         else
             V3D_DestroyObjectEventHooks();
     }},
};

// Writes one text as a new file (the start-up's error logs are created anew each time).
void WriteNewLogFile(const char* name, const char* text) {
    const std::string path = os::NormalizePath(name);
    if (FILE* file = std::fopen(path.c_str(), "w")) {
        std::fputs(text, file);
        std::fclose(file);
    }
}

int Box(const char* text, const char* caption, uint32_t flags) {
    return wnd::MessageBox(wnd::MainWindow().window, text, caption, flags);
}

V3DADAPTER* AdapterAt(int index) {
    int i = 0;
    for (V3DLISTNODE* n = V3D_GetAdapters() ? V3D_GetAdapters()->head : nullptr; n; n = n->next, ++i) {
        if (i == index)
            return static_cast<V3DADAPTER*>(n->data);
    }
    return nullptr;
}

V3DMODE* FirstMode(V3DADAPTER* adapter) {
    return adapter && adapter->modes && adapter->modes->head ? static_cast<V3DMODE*>(adapter->modes->head->data)
                                                             : nullptr;
}

// Step 8: the configuration program, a plain file name of the working folder, run by argv and waited for.
void RunConfigProgram(const char* name) {
    if (!os::IsSafeFileName(name)) {
        LogPrintf(1, "CONFIGEXE is not a plain file name; not run\n");
        return;
    }
    char folder[4096];
    if (!getcwd(folder, sizeof folder))
        return;
    std::string path = std::string(folder) + "/" + name;
    char* argv[] = {path.data(), nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, environ) != 0)
        return;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

// Steps 32 and 38: the interface pack failed; everything made so far goes, the box is shown, the process ends.
[[noreturn]] void FailInterfacePack(const char* error) {
    ShellResources& r = Resources();
    std::string line = std::string(error) + "\n";
    WriteNewLogFile("Logs\\errorlog.txt", line.c_str());
    VF_CloseDir(r.dataArchive);
    r.dataArchive = nullptr;
    MainArchiveDir = nullptr;
    // The scene's part, as the shutdown does it: the shadow targets of step 35 (cameras and render targets) go
    // while the device they were made on still exists.
    if (Scene().shutdown)
        Scene().shutdown();
    if (Scene().releaseRenderQueue)
        Scene().releaseRenderQueue();
    V3D_DestroyContext();
    V3D_Shutdown();
    V3D_CoreShutdown();
    Box(error, kCaptionError, wnd::MB_OK);
    wnd::CloseInstanceMutex();
    LogCloseFile();
    std::fflush(nullptr);
    // The process ends here without running the destructors of a half-made client.
    _exit(1);
}

// Mesa's software rasterisers (llvmpipe, softpipe, swrast) filter anisotropically on the processor, where a frame
// with the ground near the camera costs many times the plain filter's: their default leaves the filter off.
bool IsSoftwareRasteriser(const V3DADAPTER* adapter) {
    return adapter && adapter->description && os::GetHardwareFigures().SoftwareRenderer(adapter->description);
}

// Steps 11-12 on a software rasteriser: before the user's video settings, the defaults take the preset the
// hardware probe picks for it (its shadows, post effects, distances and detail), so that a first start draws the
// world at a pace a player can play at; what the player chose since, in "Settings\video.ini", is read over them.
void TakeSoftwareRasteriserPreset(AppObject* app, const V3DADAPTER* adapter) {
    if (!IsSoftwareRasteriser(adapter))
        return;
    const int preset = GetOptimalPreset();
    const char* section = PresetSectionName(preset);
    if (!section)
        return;
    // Without the preset file nothing is taken, and the settings name no preset.
    if (!ReadVideoSettings(kGraphicsPresetFile, app, &g_videoSettings, section))
        return;
    g_videoSettings.overallSetting = static_cast<uint8_t>(preset);
    LogPrintf(2, "Software rasteriser (%s): graphics preset %s\n", adapter->description, section);
}

// Step 11: the default mode from the chosen adapter.
void SetDefaultVideoMode(const V3DADAPTER* adapter) {
    VideoSettings& v = g_videoSettings;
    v.adapter = 0;
    if (adapter) {
        v.width = static_cast<uint16_t>(adapter->desktopWidth);
        v.height = static_cast<uint16_t>(adapter->desktopHeight);
        v.modeFormat = static_cast<uint8_t>(adapter->desktopFormat);
        v.refresh = static_cast<uint16_t>(adapter->desktopRefresh);
    }
    v.gamma = 1.4f;
    v.overallSetting = 0xff;
    v.textureQuality = 2;
    v.textureRange = 1;
    v.anisotropy = 2;
    v.anisotropicFiltering = IsSoftwareRasteriser(adapter) ? 0 : 1;
    v.antialias = 0;
    v.antialiasLevel = 2;
    for (uint8_t& d : v.distance)
        d = 80;
    v.terrain = 1;
    v.dynamicLights = 8;
    v.windowX = -1;
    v.windowY = -1;
}

// Step 14: the first preferred depth format the adapter's first resolution offers with the mode format.
int32_t ChooseDepthFormat(V3DADAPTER* adapter, int32_t modeFormat) {
    V3DMODE* mode = FirstMode(adapter);
    if (!mode || !mode->formats)
        return 0;
    for (V3DLISTNODE* n = mode->formats->head; n; n = n->next) {
        auto* format = static_cast<V3DMODEFORMAT*>(n->data);
        if (!format || format->format != modeFormat || !format->depthFormats)
            continue;
        for (int32_t wanted : kDepthFormats) {
            for (V3DLISTNODE* d = format->depthFormats->head; d; d = d->next) {
                if (d->value == wanted)
                    return wanted;
            }
        }
    }
    return 0;
}

// Step 20: the chosen resolution must be one of the adapter's; it decides the multisample level.
void CheckResolution(V3DADAPTER* adapter, int32_t* multisample) {
    VideoSettings& v = g_videoSettings;
    V3DMODE* match = nullptr;
    for (V3DLISTNODE* n = adapter && adapter->modes ? adapter->modes->head : nullptr; n; n = n->next) {
        auto* mode = static_cast<V3DMODE*>(n->data);
        if (mode && mode->width == v.width && mode->height == v.height) {
            match = mode;
            break;
        }
    }
    if (!match) {
        v.antialias = 0;
        v.width = static_cast<uint16_t>(adapter->desktopWidth);
        v.height = static_cast<uint16_t>(adapter->desktopHeight);
        v.modeFormat = static_cast<uint8_t>(adapter->desktopFormat);
        return;
    }
    if (!v.antialias)
        return;
    int level = 0;
    for (V3DLISTNODE* n = match->formats ? match->formats->head : nullptr; n; n = n->next) {
        auto* format = static_cast<V3DMODEFORMAT*>(n->data);
        if (!format || format->format != v.modeFormat)
            continue;
        const int highest = format->multiSample && format->multiSample->head ? format->multiSample->head->value : 0;
        level = std::min<int>(v.antialiasLevel, highest);
    }
    if (level > 0)
        *multisample = level;
    else
        v.antialias = 0;
}

// Step 21: a window fits the screen, and a remembered position off the virtual screen is dropped.
void FitWindowToScreen(const V3DADAPTER* adapter) {
    VideoSettings& v = g_videoSettings;
    v.modeFormat = static_cast<uint8_t>(adapter->desktopFormat);
    v.refresh = static_cast<uint16_t>(adapter->desktopRefresh);
    int screenW = 0, screenH = 0, virtualW = 0, virtualH = 0;
    wnd::GetScreenSize(&screenW, &screenH);
    wnd::GetVirtualScreenSize(&virtualW, &virtualH);
    if (screenW > 0 && v.width > screenW)
        v.width = static_cast<uint16_t>(screenW);
    if (screenH > 0 && v.height > screenH)
        v.height = static_cast<uint16_t>(screenH);
    if (v.windowX > virtualW - v.width)
        v.windowX = -1;
    if (v.windowY > virtualH - v.height)
        v.windowY = -1;
}

// Step 29: the render textures of the full-screen passes, kept in the order they were made.
void CreateRenderTextures(int w, int h) {
    ShellResources& r = Resources();
    r.renderTextureCount = PostFX_CreateTargets(w, h, r.renderTextures, static_cast<int>(std::size(r.renderTextures)));
    V3D_WorkTexture = g_postWork;
}

// Step 30: the four texture formats of the interface packs.
void ChooseInterfaceFormats() {
    ShellResources& r = Resources();
    for (int i = 0; i < 4; ++i) {
        const FormatChoice& choice = kFormatChoices[i];
        const V3DFORMAT* found = nullptr;
        for (int k = 0; k < choice.count && !found; ++k)
            found = V3D_GetFormatByCode(choice.codes[k]);
        if (!found && choice.fallback >= 0)
            found = r.formats[choice.fallback];
        r.formats[i] = found;
    }
    if (!r.formats[0])
        WriteNewLogFile("Logs\\errorlog.txt", "Error: No texture formats are suitable\n");
}

}  // namespace

V3DADAPTER* PickDefaultAdapter() {
    V3DADAPTER* first = nullptr;
    for (V3DLISTNODE* n = V3D_GetAdapters() ? V3D_GetAdapters()->head : nullptr; n; n = n->next) {
        auto* adapter = static_cast<V3DADAPTER*>(n->data);
        if (!first)
            first = adapter;
        if (adapter && adapter->desktopWidth >= 1024)
            return adapter;
    }
    return first;
}

int TextureBudgetForQuality(int quality) {
    switch (quality) {
        case 0:
            return 128;
        case 1:
            return 256;
        case 3:
            return 2048;
        default:
            return 512;
    }
}

void RegisterKeyBindings(VFDIR* dataDir) {
    // The key-binding manager registers the action table, reads both binding files and adds the Shift and Alt
    // variants of Activate and the zoom actions.
    KeyMap::Instance()->StartUp(dataDir);
}

int AppInit(AppObject* app, void* instance, void* previousInstance, int showCommand, const char* commandLine) {
    ShellResources& r = Resources();
    // 1. The records start empty.
    std::memset(&g_userSettings, 0, sizeof g_userSettings);
    std::memset(&g_videoSettings, 0, sizeof g_videoSettings);

    // 2. Folders (errors ignored).
    for (const char* folder : kFolders) {
        const std::string path = os::NormalizePath(folder);
        if (access(path.c_str(), F_OK) != 0)
            os::CreateDirectory(path);
    }

    // 3. The log.
    LogOpenFile(os::NormalizePath("Logs\\debug.txt").c_str());
    LogSetLevel(2);
    LogEnableNewline();
    // The web-address opener's refusals go to the log.
    os::SetUrlLogWriter([](const char* line) { LogPrintf(2, "%s", line); });

    // 4-5. Engine core, tooltip-glyph list.
    InstallSceneHooks();
    RegisterWorldHooks();
    RegisterFlashWiring();
    RegisterKeyEditorWiring();
    RegisterGameSoundHooks();
    RegisterWorldSoundHooks();
    RegisterAssetHooks();
    RegisterLoaderShellHooks();
    RegisterLevelHooks();
    RegisterAreaHooks();
    for (const V3DCORESTEP& step : kCoreSteps)
        V3D_CoreAddStep(step);
    V3D_CoreInit();
    r.coreStarted = true;
    // The facial-animation runtime's call log is for its tests; the program keeps none.
    face::KeepCallLog(false);
    app->tooltipGlyphs = V3D_KeyListCreate();

    // 6. The data archive, once more after a second, then as often as the user asks.
    r.dataArchive = VF_OpenDir(kArchiveName);
    if (!r.dataArchive) {
        os::Sleep(kArchiveRetryMs);
        r.dataArchive = VF_OpenDir(kArchiveName);
    }
    while (!r.dataArchive) {
        char text[512];
        std::snprintf(text, sizeof text,
                      "Failed to open YFS file: %s\nPossible Fix: Make sure the QXUpdater is not running,\nand click "
                      "YES to try again or NO to exit.",
                      kArchiveName);
        if (Box(text, kCaptionError, wnd::MB_YESNO | wnd::MB_ICONERROR) != wnd::IDYES)
            return 0;
        r.dataArchive = VF_OpenDir(kArchiveName);
    }
    MainArchiveDir = r.dataArchive;
    V3D_SetDefaultScanDirToMain();
    SetSettingsDataDir(r.dataArchive);

    // 7. Configuration, over the default bits of both settings words.
    g_settingsWordA |= kWordADefaults;
    g_settingsWordB |= kWordBDefaults;
    ReadAppConfig(app);
    if (app->configuration.IsLoaded() && app->configuration.GetString("Combat", nullptr) &&
        !app->configuration.GetBool("Combat", nullptr))
        g_settingsWordB &= ~0x20u;

    // 8. The configuration program, when the video settings are missing.
    if (access(os::ResolvePath("Settings\\video.ini").c_str(), R_OK) != 0) {
        const char* program =
            app->configuration.IsLoaded() ? app->configuration.GetString("CONFIGEXE", nullptr) : nullptr;
        if (program && program[0])
            RunConfigProgram(program);
    }

    // 9. Steam (the result is only logged).
    LogPrintf(2, "Steam %d", SteamAPI_Init());

    // 10. The Direct3D layer.
    SetUpGraphicsBackend();
    const int initCode = V3D_Init();
    if (initCode != 0) {
        char text[64];
        if (initCode == V3D_ERR_NO_ADAPTER)
            std::snprintf(text, sizeof text, "V3D_Init Failed: No devices available!\n");
        else
            std::snprintf(text, sizeof text, "V3D_Init Failed: %d\n", initCode);
        Box(text, kCaptionEngine, wnd::MB_OK | wnd::MB_ICONERROR);
        return 0;
    }

    // 11-12. Default mode, then the user's video settings.
    const V3DADAPTER* defaultAdapter = PickDefaultAdapter();
    SetDefaultVideoMode(defaultAdapter);
    TakeSoftwareRasteriserPreset(app, defaultAdapter);
    ReadVideoSettings(nullptr, app, &g_videoSettings, nullptr);

    // The graphics presets weigh the chosen adapter's video memory.
    SetGraphicsPresetAdapter(g_videoSettings.adapter);

    // 13. The chosen adapter must list modes.
    V3DADAPTER* adapter = AdapterAt(g_videoSettings.adapter);
    if (!adapter || !FirstMode(adapter)) {
        Box("No valid display modes found!\n", kCaptionEngine, wnd::MB_OK | wnd::MB_ICONERROR);
        return 0;
    }

    // 14-15. Depth format, full-screen flag.
    r.depthFormat = ChooseDepthFormat(adapter, g_videoSettings.modeFormat);
    r.fullScreen = g_videoSettings.fullScreen;

    // 16-17. User settings defaults, the file with the command line, the registry.
    UserSettings& u = g_userSettings;
    u.cameraMode = 1;
    u.logLevel = 2;
    u.chatFontSize = 2;
    u.duelEmote = 0;
    u.cameraZoom = 600;
    u.preRenderedWarningCount = 0;
    u.tooltipDelay = 0.5f;
    u.doubleClickTime = static_cast<float>(wnd::GetDoubleClickTime()) / 1000.0f;
    ReadUserSettings(app, &u, commandLine);
    ReadRegistryTag(&u);

    // 18. The driver's profile for this program: warn (at most three times) when it renders ahead 2 frames or more.
    const int preRendered = ReadMaxPrerenderFrames(g_videoSettings.adapter);
    if (preRendered >= 2 && u.preRenderedWarningCount < 3) {
        char text[192];
        std::snprintf(text, sizeof text,
                      "Maximum pre-rendered frames is set to %d.  Please change this in\nthe video card control "
                      "panel to 1 for best performance.",
                      preRendered);
        Box(text, kCaptionWarning, wnd::MB_OK);
        ++u.preRenderedWarningCount;
    }

    // 19-21. Fog turns antialiasing off; resolution and multisampling; windowed limits.
    if (g_settingsWordA & kWordA_Fog)
        g_videoSettings.antialias = 0;
    r.multisample = 0;
    CheckResolution(adapter, &r.multisample);
    if (!r.fullScreen)
        FitWindowToScreen(adapter);

    // 22-23. The icon belongs to the window class (nothing to load here); a previous instance ends the start-up.
    if (previousInstance)
        return 0;

    // 24-26. The main window.
    VideoSettings& v = g_videoSettings;
    if (!wnd::CreateMainWindow(instance, showCommand, v.width, v.height, r.fullScreen != 0))
        return 0;
    if (!r.fullScreen) {
        wnd::SetWindowMinimizeBox(true);
        if (v.windowX >= 0 && v.windowY >= 0)
            wnd::MoveMainWindow(v.windowX, v.windowY);
    }
    wnd::MainWindow().hardwareCursor = true;
    // Under the compatibility layer released device textures are not kept for reuse.
    if (wnd::MainWindow().wine)
        V3D_SetTexturePooling(0);

    // 27-28. Present interval and the rendering context.
    if (r.fullScreen && !(g_settingsWordA & kWordA_VSync))
        V3D_SetPresentInterval(1, 0);
    const int contextCode =
        V3D_CreateContext(0 + v.adapter, reinterpret_cast<intptr_t>(wnd::MainWindow().window), v.width, v.height,
                          v.modeFormat, r.fullScreen, r.depthFormat, v.refresh, r.multisample);
    if (contextCode != 0) {
        char text[64];
        std::snprintf(text, sizeof text, "V3D_CreateContext Failed: %d\n", contextCode);
        Box(text, kCaptionContext, wnd::MB_OK | wnd::MB_ICONERROR);
        V3D_Shutdown();
        V3D_CoreShutdown();
        r.coreStarted = false;
        wnd::CloseInstanceMutex();
        return 0;
    }

    // 29-30. Render textures and the interface formats.
    CreateRenderTextures(v.width, v.height);
    // The first is the application's screen copy (the world entry draws over it).
    V3D_ScreenCopyTexture = r.renderTextures[0];
    ChooseInterfaceFormats();

    // 31. Loose files over the archive, the log level.
    if (g_settingsWordA & kWordA_YfsOverwrite)
        VF_EnableLooseFiles();
    LogSetLevel(u.logLevel);

    // 32-33. The interface library and the colour scheme.
    char error[512] = {};
    r.interfaceLibrary = V3D_MatLib_Load(r.dataArchive, "zentrix.kxm", error, sizeof error, r.formats[0], r.formats[1],
                                         r.formats[2], r.formats[3], nullptr);
    if (!r.interfaceLibrary)
        FailInterfacePack(error);
    LookUpColourScheme(&app->colourScheme);

    // 34. Linked ATI processors render alternate frames: the scene's frame staggering goes off. Software vertex
    // processing clears the terrain's hardware value.
    if (IsMultiGpuAti(g_videoSettings.adapter) && Scene().setFrameStagger)
        Scene().setFrameStagger(-1);
    if (V3D_IsSoftwareVertexProcessingForced() && World().clearTerrainHardwareValue)
        World().clearTerrainHardwareValue();
    // 35-36. Shadow maps and the shadow bit.
    if (!Scene().startShadowMaps || !Scene().startShadowMaps(!v.antialias || (g_settingsWordA & kWordA_Fog)))
        LogPrintf(2, "ShadowMaps not supported!");
    if (((g_settingsWordA & kWordA_Shadows) && (V3D_GetPixelShaderVersion() & 0xffff) < 0x200) ||
        (app->configuration.IsLoaded() && !app->options[kOptionShadows]))
        g_settingsWordA &= ~static_cast<uint32_t>(kWordA_Shadows);

    // The material libraries read mesh collections through their owner; the batch buffers follow at step 52.
    V3D_RegisterCollectionOwner();

    // 37-39. The lobby pack through the skin folders.
    if (!u.skinName[0])
        std::snprintf(u.skinName, sizeof u.skinName, "Default");
    r.lobbyPack = LoadSkinPack(u.skinName, "grfx_lobby.kxm", nullptr, error, sizeof error);
    if (!r.lobbyPack)
        FailInterfacePack(error);
    GlyphClass::SetDefaultSkin(r.lobbyPack);

    // 40-41. Gamma, the GUI toolkit and its wiring.
    V3D_SetGamma(v.gamma);
    GlyphClass::RegisterAll();
    InstallGuiShellHooks();
    RegisterUiManagerHooks();
    RegisterAppearanceHooks();
    RegisterUiRequestServices();
    RegisterChatHooks();
    RegisterOverheadHooks();
    RegisterItemHooks();
    RegisterStartMenuWiring();
    RegisterMapWiring();
    RegisterPackWiring();
    RegisterBrowserRenderWiring();
    RegisterVideoWiring();
    RegisterDebugPipeWiring();
    RegisterCharacterWiring();
    RegisterFlashCommands();
    RegisterActionHandlers();
    RegisterKeyboardLighting();
    RegisterSignOnLinks();
    RegisterPointerLinks();
    InstallLoginFlow();

    // 42-43. Browser, streams.
    if (app->options[kOptionWeb] && Periphery().browserInit)
        Periphery().browserInit();
    if (Periphery().setStreamBufferSize)
        Periphery().setStreamBufferSize(kStreamBufferSize);
    if (app->options[kOptionStreams] && Periphery().streamsRestart)
        Periphery().streamsRestart();

    // 44-46. Key bindings, splash, the two named lists.
    RegisterKeyBindings(r.dataArchive);
    LoadSplashImage("splash1", app);
    app->listA = V3D_ListCreate();
    app->listB = V3D_ListCreate();

    // 47-48. Sound settings; the window callbacks.
    ReadSoundSettings(app, &u);
    InstallShellWindowCallbacks();
    wnd::MainWindow().callbacks.frame = FrameTick;
    app->keyCapture = 0;
    wnd::MainWindow().runWhileInactive = true;
    wnd::MainWindow().keyRepeatPass = false;

    // 49-51. Texture budget, cursor, anisotropy.
    r.textureBudget = TextureBudgetForQuality(v.textureQuality);
    r.textureBudgetLevel = r.textureBudget >= 1024 ? 2 : 1;
    V3D_SetLightmapQuality(r.textureBudgetLevel);
    V3D_TextureSizeLimit = r.textureBudget;
    if (r.fullScreen) {
        wnd::ShowMouseCursor(true);
        app->SetMouseCursor(0, 0, 0);
    }
    // The filter every stage falls back to without anisotropy: bilinear.
    for (int stage = 0; stage < 8; ++stage)
        V3D_SetTextureFilter(stage, 1);
    if (v.anisotropicFiltering && v.anisotropy > 0) {
        for (int stage = 0; stage < 8; ++stage)
            V3D_SetAnisotropy(v.anisotropy, stage);
    }

    // 52. Pass parameters, the effect commands, the noise tables, the white texture, the batch buffers, the
    // modulate preset, the alpha reference.
    if (Scene().resetColourEffects)
        Scene().resetColourEffects();
    if (Scene().createEffectCommands)
        Scene().createEffectCommands();
    V3D_NoiseInit();
    if (Scene().createWhiteTexture)
        Scene().createWhiteTexture();
    if (World().createTerrainIndexBuffer)
        World().createTerrainIndexBuffer();
    if (Scene().createBatchIndexBuffer)
        Scene().createBatchIndexBuffer();
    // Interior levels draw from one shared 32-bit index buffer, on the fixed-function path.
    V3D_CreateLevelIndexBuffer();
    // The decal batch's buffers.
    V3D_CreateDecalBuffers();
    V3D_DisableLevelShaders();
    V3D_TexBlend_Modulate();
    V3D_SetRenderState(gfx::RS_ALPHAREF, 0);

    // 53. Fonts.
    RegisterRenderServices([] { return GlyphClass::GetDefaultFontFace(); });
    V3D_RegisterViewServices();
    for (int i = 0; i < 9; ++i)
        app->guiFonts[i] = Font::Register(kGuiFonts[i].face, kGuiFonts[i].size, kGuiFonts[i].flags);
    // Prepared font pairs are looked up in the data archive (else in "fonts.vfc").
    V3D_SetFontArchive(r.dataArchive);
    for (int i = 0; i < 4; ++i)
        app->engineFonts[i] = OpenEngineFont(kEngineFonts[i].face, kEngineFonts[i].size, kEngineFonts[i].flags != 0);

    // 54. Sound; without it the client runs silent (the error goes to "Logs\soundlog.txt").
    r.soundStarted = AppSound().Start(r.dataArchive, "Logs\\soundlog.txt");

    // 55-56. Sound callbacks and groups; volumes.
    if (World().installSoundCallbacks)
        World().installSoundCallbacks();
    for (int i = 0; i < kSoundGroupCount; ++i) {
        const int group = AppSound().CreateGroup(kAppSoundGroupNames[i]);
        app->soundGroups[i] = group < 0 ? 0xffffffffu : static_cast<uint32_t>(group);
        if (group < 0)
            LogPrintf(2, "Sound group %s not found", kAppSoundGroupNames[i]);
    }
    SetEffectsVolume(u.soundLevel);
    SetAmbianceVolume(u.ambienceLevel);
    SetMusicVolume(u.musicLevel, app);
    SetSpeechVolume(u.speechLevel);
    SetUIVolume(u.uiLevel);

    // 57-58. Vehicle pool, Flash, DirectInput.
    if (World().createVehiclePool)
        World().createVehiclePool();
    if (UiManager().flashInit)
        UiManager().flashInit();
    // The device's callback list gets a handler of the shell's that has nothing to restore after a reset.
    V3D_AddResetCallback([](intptr_t) {}, 0);
    if (app->options[kOptionJoystick] && Periphery().joystickInit)
        Periphery().joystickInit();

    // 59.
    return 1;
}
