// The lobby start, the skin packs, the game interface and world loading, the release of the lobby and the world,
// the shutdown of everything, the splash image and the colour scheme; and the wiring of these into WinMain.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "app/app_object.h"
#include "app/app_services.h"
#include "app/keymap.h"
#include "app/login_hooks.h"
#include "app/minigame_wiring.h"
#include "app/music.h"
#include "app/owner_hooks.h"
#include "app/settings.h"
#include "app/sound_system.h"
#include "app/startup.h"
#include "core/core_init.h"
#include "core/file_layer.h"
#include "core/frame_timer.h"
#include "core/list.h"
#include "core/log.h"
#include "gui/desktop.h"
#include "gui/glyph.h"
#include "gui/glyph_class.h"
#include "gui/widgets/gui_font.h"
#include "gui/windows/game_window.h"
#include "gui/windows/tooltips.h"
#include "models/anim/v3d_notes.h"
#include "net/messages/lobby_shell.h"
#include "platform/os/path.h"
#include "platform/steam/steam.h"
#include "platform/window/window.h"
#include "platform/window/window_messages.h"
#include "render/image_readers.h"
#include "render/matlib.h"
#include "render/shaders/post/post.h"
#include "render/texture_manager.h"
#include "render/v3d_2d.h"
#include "render/v3d_capture.h"
#include "render/v3d_device.h"
#include "render/v3d_font.h"
#include "render/v3d_texture.h"

namespace {

// Takes the application from the lobby's start through interface and world loading to the final
// shutdown, and also draws the splash image and looks up palette colours. InstallStartupEntries
// puts the main functions into the shell's tables, from which the rest of the application calls
// them. They share one ShellResources record, which holds the desktop, the data archive, the packs
// and the progress flags, while fonts, splash image and colour record hang on the application
// object. Most work on other subsystems goes through hooks that are tested first, so a step
// without its hook is skipped. AppShutdown releases things in a fixed order, users before what
// they use.
ShellResources g_resources;

constexpr const char* kDefaultSkin = "Default";
constexpr int kSplashFillEntry = 87;
// Screens with a larger width to height ratio try the wide splash image first. 1024 by 768 gives
// 1.333 and stays below the limit; 1920 by 1080 gives 1.78 and is above it.
constexpr float kWideAspect = 1.34f;

// The colour scheme record of the application object: the interface library's two colour tables.
struct ColourScheme {
    // Both pointers refer to palettes found in the interface library, and either may be null. The
    // record does not own them, so deleting it leaves the palettes alone.
    V3DPALETTE* defaultPalette;
    V3DPALETTE* extended;
};

struct WorldFontRow {
    const char* face;
    int size;
};
constexpr WorldFontRow kWorldFonts[4] = {{"Arial", 13}, {"Arial", 12}, {"Arial", 11}, {"Arial", 10}};
// The combat texts grow through these as they appear and settle on the fourth.
constexpr WorldFontRow kCombatFonts[5] = {{"Arial", 12}, {"Arial", 14}, {"Arial", 16}, {"Arial", 18}, {"Arial", 20}};

// The world's note commands: name, the note phases that run it, and whose handler it takes (the five destroy
// commands share the effect-destroy handler).
struct NoteCommandRow {
    const char* name;
    int32_t mask;
    const char* handler;
};
constexpr NoteCommandRow kNoteCommands[] = {
    {"show", 2, "show"},
    {"hide", 2, "hide"},
    {"setvar", 2, "setvar"},
    {"playsound", 1, "playsound"},
    {"playdoor", 1, "playdoor"},
    {"talk", 1, "talk"},
    {"lightvol", 2, "lightvol"},
    {"lightvoldir", 2, "lightvoldir"},
    {"light", 2, "light"},
    {"beam_create", 1, "beam_create"},
    {"beam_destroy", 2, "effect_destroy"},
    {"effect_destroy", 2, "effect_destroy"},
    {"partsys", 1, "partsys"},
    {"partsys_create", 1, "partsys_create"},
    {"partsys_destroy", 2, "effect_destroy"},
    {"trail_create", 1, "trail_create"},
    {"trail_destroy", 2, "effect_destroy"},
    {"shockwave", 1, "shockwave"},
    {"shakecam", 1, "shakecam"},
    {"mflash", 1, "mflash"},
    {"effectdoor", 1, "effectdoor"},
    {"swarm_create", 1, "swarm_create"},
    {"swarm_destroy", 2, "effect_destroy"},
    {"target_done", 2, "target_done"},
    {"effectobject", 1, "effectobject"},
    {"throw", 1, "throw"},
    {"playreaction", 1, "playreaction"},
    {"facefx", 2, "facefx"},
};

// The terrain detail factor by terrain quality 0..3.
constexpr float kTerrainDetail[4] = {0.75f, 1.0f, 1.75f, 2.5f};

// Copies one palette entry as four floats. Any palette name other than "extended" selects the
// default palette. It returns false, with rgba untouched, when the record or palette is missing or
// the entry is outside 0 to 255, so callers must supply their own fallback.
bool PaletteColour(void* record, const char* palette, int entry, float rgba[4]) {
    auto* scheme = static_cast<ColourScheme*>(record);
    if (!scheme || entry < 0 || entry > 255)
        return false;
    V3DPALETTE* p = std::strcmp(palette, "extended") == 0 ? scheme->extended : scheme->defaultPalette;
    if (!p)
        return false;
    std::memcpy(rgba, p->colors[entry], sizeof(float) * 4);
    return true;
}

// Step 1 of the shutdown and the world's loading screen text: shows the line on the loading screen and logs it.
void LoadingLine(const char* text) {
    if (World().setLoadingStatus)
        World().setLoadingStatus(text);
    LogPrintf(2, "%s", text);
}

}  // namespace

ShellResources& Resources() {
    return g_resources;
}

// Puts every field back to its initial value by assignment. It calls none of the release functions
// that AppShutdown uses, so whatever the record still points to has to be released beforehand.
void ResetShellResources() {
    g_resources = ShellResources();
}

// ---- Lobby start --------------------------------------------------------------------------------------------------

int StartLobby(AppObject* app) {
    ShellResources& r = Resources();
    // 1-3. The GUI desktop, the size of the screen.
    r.desktop = Glyph::Create(Desktop::GetClassId(), nullptr);
    if (r.desktop) {
        // The root UI event handler joins here with the input callback sets.
        if (Desktop::GetData(r.desktop))
            Desktop::SetCurrent(r.desktop);
        Glyph::Resize(r.desktop, V3D_ScreenWidth(), V3D_ScreenHeight());
        r.desktop->flags = (r.desktop->flags & ~0x100u) | 0x80u;
        if (DesktopData* data = Desktop::GetData(r.desktop)) {
            data->tooltipsEnabled = 1;
            data->tooltipDelay = g_userSettings.tooltipDelay;
        }
    }
    // 4. An automatic login, or the login screen.
    const UserSettings& u = g_userSettings;
    // Any one of the three settings is enough to go straight to the login; the login screen needs
    // all of them unset.
    if (u.rememberPassword || u.passwordFromCommandLine || u.steamLogin) {
        if (Lobby().startLogin)
            Lobby().startLogin();
    } else if (Lobby().showLoginScreen) {
        Lobby().showLoginScreen();
    }
    // 5. The lobby music.
    PlayMusic("lobby", app);
    return 1;
}

// Builds a path such as Skins\Blue\grfx_game.kxm and parses the pack from there, or from the
// Default folder if the skin has no such pack. On failure it logs the error text and returns null,
// so error must point to a usable buffer; LoadGameUI shows the same text to the user. The caller
// owns the returned library.
V3DMATLIB* LoadSkinPack(const char* skinName, const char* packName, V3DMATLIB* target, char* error, int errorSize) {
    ShellResources& r = Resources();
    // A skin name is a folder name: anything else is the default skin.
    const char* skin = skinName && os::IsSafeFileName(skinName) ? skinName : kDefaultSkin;
    char path[320];
    std::snprintf(path, sizeof path, "Skins\\%s\\%s", skin, packName);
    // The pack may be a loose file on disk or an entry in the data archive. The Default folder is
    // taken only when both lookups miss; a nonzero result from VF_Exists counts as a miss.
    if (access(os::ResolvePath(path).c_str(), F_OK) != 0 && VF_Exists(r.dataArchive, path) != 0)
        std::snprintf(path, sizeof path, "Skins\\Default\\%s", packName);
    // Files the skin lacks come from the default skin.
    VF_PushPath("Skins\\Default\\", r.dataArchive);
    V3DMATLIB* library = V3D_MatLib_Parse(path, target, r.dataArchive, error, errorSize, r.formats[0], r.formats[1],
                                          r.formats[2], r.formats[3], nullptr);
    // The search path is popped before the result is checked, so a failed parse does not leave the
    // Default folder in the path for later file lookups.
    VF_PopPath();
    VF_ReleasePathsIfEmpty();
    if (!library)
        LogPrintf(1, "Error loading material file: %s", error);
    return library;
}

void SetSkinName(const char* name) {
    // The stored name is cut to 127 characters, and null is stored as an empty name.
    std::snprintf(g_userSettings.skinName, sizeof g_userSettings.skinName, "%.127s", name ? name : "");
    // Only marks the pack as out of date. The current pack stays in use until the next LoadGameUI
    // call, which sees the cleared flag, frees it and loads the new one.
    Resources().gamePackLoaded = 0;
    if (SettingsServices().addChatListLine)
        SettingsServices().addChatListLine(nullptr, "The new skin will be loaded upon re-entry.");
}

// Loads the game's skin pack when there is none or SetSkinName has marked it out of date, and sets
// up the game interface once. The two flags are separate so that a skin change reloads the pack
// without loading door models or starting mini-games again.
bool LoadGameUI(AppObject* app) {
    (void)app;
    ShellResources& r = Resources();
    if (r.gameInterfaceInitialised && r.gamePackLoaded)
        return true;
    // The old pack is freed before the new one is parsed, so a failed load leaves no game pack at
    // all. The flags are not set in that case, and the next call tries again.
    if (r.gamePack) {
        V3D_MatLib_Free(r.gamePack);
        r.gamePack = nullptr;
    }
    char error[512] = {};
    r.gamePack = LoadSkinPack(g_userSettings.skinName, "grfx_game.kxm", nullptr, error, sizeof error);
    if (!r.gamePack) {
        wnd::MessageBox(nullptr, error, "Zentrix Error", wnd::MB_OK);
        return false;
    }
    r.gamePackLoaded = 1;
    if (!r.gameInterfaceInitialised) {
        if (Scene().loadDoorModels)
            Scene().loadDoorModels(r.formats);
        if (Scene().setInterfaceWhiteTexture)
            Scene().setInterfaceWhiteTexture(V3D_MatLib_FindTexture("white", r.gamePack));
        if (Lobby().startMiniGames && app && app->options[kOptionJoystick])
            Lobby().startMiniGames();
        r.gameInterfaceInitialised = 1;
    }
    return true;
}

float TextureRangeForSetting(int setting) {
    constexpr float kRanges[4] = {3000.0f, 4000.0f, 5000.0f, 6500.0f};
    // A setting outside 0 to 3 gets 4000, the same range as setting 1.
    return setting >= 0 && setting < 4 ? kRanges[setting] : 4000.0f;
}

// Bold is asked for through the face name: "Arial" with bold set opens "Arial Bold". The name
// buffer holds 63 characters, and longer names are cut.
V3DFONT* OpenEngineFont(const char* face, int size, bool bold) {
    char name[64];
    std::snprintf(name, sizeof name, "%s%s", face, bold ? " Bold" : "");
    return V3D_OpenFont(name, size, 0);
}

// Loads the world in a fixed sequence behind the loading screen. Fonts, sky, terrain and scrub are
// skipped when the application object already holds them, so a second entry loads only what is
// absent, while the tree and clutter hooks run each time. A part that fails to load is logged and
// the sequence goes on. The application object must not be null.
void LoadWorld(AppObject* app) {
    ShellResources& r = Resources();
    WorldHooks& w = World();
    // 1. World fonts.
    for (int i = 0; i < 4; ++i) {
        if (!app->worldFonts[i])
            app->worldFonts[i] = OpenEngineFont(kWorldFonts[i].face, kWorldFonts[i].size, true);
    }
    for (int i = 0; i < 5; ++i) {
        if (!app->combatFonts[i])
            app->combatFonts[i] = OpenEngineFont(kCombatFonts[i].face, kCombatFonts[i].size, true);
    }
    // 2-4. Loading screen, scene, streaming range, note commands.
    if (w.openLoadingScreen)
        w.openLoadingScreen();
    if (Scene().prepare)
        Scene().prepare();
    r.textureRange = TextureRangeForSetting(g_videoSettings.textureRange);
    if (w.setEngineDistances)
        w.setEngineDistances(125.0f, 25.0f);
    if (w.registerSoundNoteHandler)
        w.registerSoundNoteHandler();
    // The commands go into the engine's table once a run: a second entry would add each one again.
    if (w.noteCommandHandler && !r.noteCommandsRegistered) {
        // The name is what the engine registers, and the handler column decides which function
        // runs. For example, "trail_destroy" is registered with mask 2 and the "effect_destroy"
        // handler.
        for (const NoteCommandRow& row : kNoteCommands)
            V3D_RegisterNoteCommand(row.name, w.noteCommandHandler(row.handler), row.mask);
        r.noteCommandsRegistered = true;
    }
    // 5. Sky.
    if (!app->sky && w.loadSky) {
        LoadingLine("Loading Sky...");
        if (!w.loadSky())
            LogPrintf(2, "Failed to load sky!");
    }
    // 6-7. Terrain and the scene's lighting.
    if (!app->terrain && w.loadTerrain) {
        LoadingLine("Loading Terrain...");
        // Quality 4 or above would index past the table, so it uses entry 1, a factor of 1.0.
        const float detail = kTerrainDetail[g_videoSettings.terrain < 4 ? g_videoSettings.terrain : 1];
        if (!w.loadTerrain(r.dataArchive, detail))
            LogPrintf(2, "Failed to load terrain!");
    }
    if (Scene().readLighting)
        Scene().readLighting(r.dataArchive);
    // 8-9. Thumbnails; the loader thread.
    LogPrintf(2, "Loading Thumbnails...");
    if (w.loadThumbnails)
        w.loadThumbnails();
    if (w.startLoaderThread)
        w.startLoaderThread();
    // 10-12. Trees, scrub, clutter.
    if (w.loadTrees) {
        LoadingLine("Loading Trees...");
        if (!w.loadTrees(g_videoSettings.distance[2]))
            LogPrintf(2, "Failed to load trees.");
    }
    if (!app->scrub && w.loadScrub) {
        LoadingLine("Loading Scrub...");
        if (!w.loadScrub(r.formats[1], g_videoSettings.distance[3]))
            LogPrintf(2, "Failed to load scrub.");
    }
    if (w.loadClutter) {
        LoadingLine("Loading Clutter...");
        if (!w.loadClutter())
            LogPrintf(2, "Failed to load clutter.");
    }
    // 13-14. Exclusion lists and the asset cache's files; done.
    if (w.finishWorldLoad)
        w.finishWorldLoad(r.dataArchive);
    // A null status ends the texts that LoadingLine has been putting on the loading screen.
    if (w.setLoadingStatus)
        w.setLoadingStatus(nullptr);
    LogPrintf(2, "Done...");
}

void ReleaseLobbyScreens(AppObject* app) {
    (void)app;
    if (Lobby().releaseScreens)
        Lobby().releaseScreens();
}

// Empties the desktop but keeps the desktop itself, which AppShutdown frees later. The world is
// destroyed while the interface glyphs still exist.
void DestroyWorldAndUI() {
    ShellResources& r = Resources();
    // Focus is dropped first so that it cannot stay on a child that is about to be freed.
    if (r.desktop)
        Desktop::SetFocus(r.desktop, nullptr);
    if (World().exists && World().exists() && World().destroy)
        World().destroy();
    if (r.desktop) {
        // Takes the child at index 0 until none is left. Each child must be removed before it is
        // freed, since the removal is what brings the next one to index 0 and ends the loop.
        while (Glyph* child = Glyph::GetChild(r.desktop, 0)) {
            Glyph::RemoveChild(r.desktop, child);
            Glyph::Free(child);
        }
    }
}

// ---- Shutdown -----------------------------------------------------------------------------------------------------

void AppShutdown(AppObject* app) {
    ShellResources& r = Resources();
    // A window closed at the character selection leaves the voice connector running: it goes first.
    if (WorldEntry().voiceShutdown)
        WorldEntry().voiceShutdown();
    // 1. Lobby screens, frame timers, the tooltips (before the list that records them goes) and the game windows.
    ReleaseLobbyScreens(app);
    UnregisterLobbyPacketHandlers();
    FreeAllTooltips();
    GameWindow::DestroyAllWindows();
    FrameTimer::ReleaseAll();
    if (UiManager().flashReleaseMovieDef)
        UiManager().flashReleaseMovieDef();

    // 2. The loader thread is asked to stop and given 5 s; one that does not end is left running, and the
    // resource manager it uses is not freed under it.
    if (World().requestLoaderStop)
        World().requestLoaderStop();
    // Without a join hook the loader counts as ended. The flag also decides further down whether
    // the asset cache and the terrain objects are freed, because a loader thread still running may
    // be using them.
    bool loaderEnded = true;
    if (World().joinLoaderThread)
        loaderEnded = World().joinLoaderThread(5000);
    if (!loaderEnded)
        LogPrintf(1, "Loader thread did not stop; its resources are left in place");
    else if (World().deleteResourceManager)
        World().deleteResourceManager();

    // 3. Fonts.
    for (V3DFONT*& font : app->engineFonts) {
        if (font)
            V3D_ReleaseFont(font);
        font = nullptr;
    }
    for (V3DFONT*& font : app->worldFonts) {
        if (font)
            V3D_ReleaseFont(font);
        font = nullptr;
    }
    for (V3DFONT*& font : app->combatFonts) {
        if (font)
            V3D_ReleaseFont(font);
        font = nullptr;
    }

    // 4. Key bindings.
    if (KeyMap* keys = ExistingKeyMap())
        keys->SaveUserKeymap();

    // 5. Lists.
    V3D_ListDestroy(app->tooltipGlyphs);
    app->tooltipGlyphs = nullptr;
    V3D_ListDestroy(app->listA);
    app->listA = nullptr;
    V3D_ListDestroy(app->listB);
    app->listB = nullptr;
    FreeEmotes(app);

    // 6. Asset cache.
    if (loaderEnded && World().deleteAssetCache)
        World().deleteAssetCache();

    // 7. Textures.
    LogPrintf(2, "Destroying textures...");
    // These engine globals are cleared before the render textures are released, so neither is left
    // pointing at a released texture.
    V3D_ScreenCopyTexture = nullptr;
    V3D_WorkTexture = nullptr;
    PostFX_Shutdown();
    PostFX_ForgetTargets();
    for (int i = 0; i < r.renderTextureCount; ++i) {
        V3D_ReleaseTexture(r.renderTextures[i]);
        r.renderTextures[i] = nullptr;
    }
    r.renderTextureCount = 0;
    if (Scene().releasePassTextures)
        Scene().releasePassTextures();
    if (app->splashImage) {
        V3D_ReleaseTexture(app->splashImage);
        app->splashImage = nullptr;
    }

    // 8. Packs, door models.
    V3D_MatLib_Free(r.gamePack);
    r.gamePack = nullptr;
    V3D_MatLib_Free(r.lobbyPack);
    r.lobbyPack = nullptr;
    // The default skin is detached from the glyph classes before the interface library is freed.
    GlyphClass::SetDefaultSkin(nullptr);
    V3D_MatLib_Free(r.interfaceLibrary);
    r.interfaceLibrary = nullptr;
    if (Scene().freeDoorModels)
        Scene().freeDoorModels();

    // 9. Thumbnails, terrain objects.
    if (World().freeThumbnails)
        World().freeThumbnails();
    LogPrintf(2, "Shuting down terrain objects...");
    if (loaderEnded && World().freeTerrainObjects)
        World().freeTerrainObjects();

    // 10. Mini-games and DirectInput.
    if (app->options[kOptionJoystick]) {
        if (Lobby().stopMiniGames)
            Lobby().stopMiniGames();
        if (Periphery().joystickShutdown)
            Periphery().joystickShutdown();
    }

    // 11. Scene.
    LogPrintf(2, "Shuting down scene...");
    if (Scene().shutdown)
        Scene().shutdown();

    // 12. Flash, web, streams.
    LogPrintf(2, "Shuting down flash...");
    if (UiManager().flashShutdown)
        UiManager().flashShutdown();
    LogPrintf(2, "Shuting down web...");
    if (Periphery().browserShutdown)
        Periphery().browserShutdown();
    if (app->options[kOptionStreams]) {
        LogPrintf(2, "Shuting down streams...");
        if (Periphery().streamsShutdown)
            Periphery().streamsShutdown();
    }

    // 13. Sound.
    LogPrintf(2, "Shuting down AudioMgr...");
    // Music stops while the sound system is still up; after that the sound system itself is shut
    // down.
    StopMusic(app);
    AppSound().Shutdown();
    r.soundStarted = false;

    // 14. Steam.
    LogPrintf(2, "Shuting down FaceBook...");
    LogPrintf(2, "Shuting down Steam...");
    SteamAPI_Shutdown();

    // 15. Colour scheme, vehicle pool.
    FreeColourScheme(&app->colourScheme);
    if (World().destroyVehiclePool)
        World().destroyVehiclePool();

    // 16. GUI.
    LogPrintf(2, "Shuting down GUI...");
    if (r.desktop) {
        // The current desktop is reset only if it is this one, and before the free, so that
        // Desktop::GetCurrent does not return a freed glyph. Fonts and glyph classes are
        // unregistered after the desktop that used them is gone.
        if (Desktop::GetCurrent() == r.desktop)
            Desktop::SetCurrent(nullptr);
        Glyph::Free(r.desktop);
        r.desktop = nullptr;
    }
    Font::UnregisterAll();
    GlyphClass::UnregisterAll();

    // 17. The archive.
    SetSettingsDataDir(nullptr);
    V3D_SetFontArchive(nullptr);
    MainArchiveDir = nullptr;
    V3D_SetDefaultScanDirToMain();
    VF_CloseDir(r.dataArchive);
    r.dataArchive = nullptr;

    // 18. Render queue, context, device layer.
    if (Scene().releaseRenderQueue)
        Scene().releaseRenderQueue();
    V3D_DestroyContext();
    V3D_Shutdown();

    // 19. Engine core.
    LogPrintf(2, "Shuting down engine...");
    // The engine core is shut down only if it was started, and last, after the context and device
    // layer that sit on it.
    if (r.coreStarted)
        V3D_CoreShutdown();
    r.coreStarted = false;
}

// ---- Splash ---------------------------------------------------------------------------------------------------

bool LoadSplashImage(const char* name, AppObject* app) {
    ShellResources& r = Resources();
    if (!app || !name)
        return false;
    V3DTEXTURE* texture = V3D_NewTexture(r.formats[0]);
    if (!texture)
        return false;
    const int w = V3D_ScreenWidth(), h = V3D_ScreenHeight();
    char path[300];
    // The code starts as a failure so that a screen that is not wide goes directly to the plain
    // image. A wide screen whose _wide file does not load ends up there too: for the name "login",
    // Images\login_wide.jpg is tried and then Images\login.jpg.
    int code = -1;
    if (h > 0 && static_cast<float>(w) / static_cast<float>(h) > kWideAspect) {
        std::snprintf(path, sizeof path, "Images\\%s_wide.jpg", name);
        code = V3D_TexLoad_File(texture, r.dataArchive, path, nullptr);
    }
    if (code != 0) {
        std::snprintf(path, sizeof path, "Images\\%s.jpg", name);
        code = V3D_TexLoad_File(texture, r.dataArchive, path, nullptr);
    }
    if (code != 0) {
        V3D_ReleaseTexture(texture);
        return false;
    }
    // The old image is released only after the new one has loaded, so a failed load keeps the
    // previous splash on screen.
    if (app->splashImage)
        V3D_ReleaseTexture(app->splashImage);
    app->splashImage = texture;
    // The offset applies to an image at least as wide as the screen, the same test by which
    // DrawSplashImage stretches it. A narrower image leaves the offset unchanged.
    if (texture->width >= w)
        app->loadingScreenOffset = 30;
    return true;
}

void DrawSplashImage(V3DTEXTURE* texture) {
    AppObject* app = GetAppObject();
    // A null texture means the application's current splash image; if there is none, nothing is
    // drawn.
    if (!texture)
        texture = app ? app->splashImage : nullptr;
    if (!texture)
        return;
    const int w = V3D_ScreenWidth(), h = V3D_ScreenHeight();
    // An image at least as wide as the screen is scaled to fill it exactly, without keeping its
    // proportions.
    if (texture->width >= w) {
        V3D_DrawSprite(texture, 0, 0, texture->width, texture->height, 0, 0, w, h, 255);
        return;
    }
    float rgba[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    // A smaller image gets a border filled from the default palette, or plain white when the
    // colour cannot be found.
    if (!app || !PaletteColour(app->colourScheme, "default", kSplashFillEntry, rgba)) {
        rgba[0] = rgba[1] = rgba[2] = rgba[3] = 1.0f;
    }
    V3D_FillRect(0, 0, w, h, static_cast<int>(rgba[0] * 255.0f), static_cast<int>(rgba[1] * 255.0f),
                 static_cast<int>(rgba[2] * 255.0f), static_cast<int>(rgba[3] * 255.0f));
    // Centred at its own size: a 1024 by 768 image on a 1920 by 1080 screen starts at x 448 and y
    // 156.
    V3D_DrawSprite(texture, 0, 0, texture->width, texture->height, (w - texture->width) / 2, (h - texture->height) / 2,
                   texture->width, texture->height, 255);
}

// Creates the record on first use and looks both palettes up again on each call, so it can be
// called again after the interface library changes. Without a library both palettes become null
// and PaletteColour reports failure. If memory runs out, the caller's pointer stays null.
void LookUpColourScheme(void** record) {
    if (!record)
        return;
    auto* scheme = static_cast<ColourScheme*>(*record);
    if (!scheme) {
        scheme = new (std::nothrow) ColourScheme{};
        if (!scheme)
            return;
        *record = scheme;
    }
    V3DMATLIB* library = Resources().interfaceLibrary;
    scheme->defaultPalette = library ? V3D_MatLib_FindPalette(library, "default") : nullptr;
    scheme->extended = library ? V3D_MatLib_FindPalette(library, "extended") : nullptr;
}

// Maps one number range onto two palettes: 0 to 255 are the default entries and 256 to 511 the
// extended ones, so 300 reads extended entry 44. Other numbers fail in PaletteColour's range
// check, and rgba is then left unwritten.
bool AppPaletteColour(int32_t entry, int32_t rgba[4]) {
    AppObject* app = GetAppObject();
    float c[4];
    const bool extended = entry > 255;
    if (!app || !PaletteColour(app->colourScheme, extended ? "extended" : "default", extended ? entry - 256 : entry, c))
        return false;
    for (int i = 0; i < 4; ++i)
        rgba[i] = static_cast<int32_t>(c[i] * 255.0f + 0.5f);
    return true;
}

// Takes the address of the pointer so that it can be cleared, which makes a second call harmless
// and lets LookUpColourScheme build a new record later.
void FreeColourScheme(void** record) {
    if (!record)
        return;
    delete static_cast<ColourScheme*>(*record);
    *record = nullptr;
}

void SetDoubleClickSeconds(float seconds) {
    const float ms = seconds * 1000.0f;
    // Zero and negative times become 0 before the cast, because converting a negative float to an
    // unsigned integer is undefined. Half a second becomes 500 ms.
    wnd::SetDoubleClickTime(ms <= 0.0f ? 0u : static_cast<uint32_t>(ms));
    // The GUI takes the interval the system reports, which may differ from the one asked for (it clamps).
    Desktop::SetDoubleClickSeconds(static_cast<float>(wnd::GetDoubleClickTime()) / 1000.0f);
}

// ---- Wiring ---------------------------------------------------------------------------------------------------

void InstallStartupEntries() {
    InstallMiniGameWiring();
    Shell().appInit = AppInit;
    Shell().startLobby = StartLobby;
    Shell().appShutdown = AppShutdown;
    Shell().soundShutdown = [] { AppSound().Shutdown(); };
    Shell().closeDataArchive = [] {
        VF_CloseDir(Resources().dataArchive);
        // The handle is cleared along with the close, so later code sees that the archive is gone.
        Resources().dataArchive = nullptr;
    };
    Shell().stopAmbienceLoops = StopAmbienceLoops;
    Shell().accountName = []() -> const char* { return g_userSettings.accountName; };
    Areas().paletteColour = PaletteColour;
    SettingsServices().setDoubleClickSeconds = SetDoubleClickSeconds;
    wnd::InstallCloseRequestSignals();
}
