// The Flash layer's wiring: the UI manager's start, stop and frame entries, the input callbacks' movie routes, the
// lobby movie's login entries, the asset shell's entries, the scene objects' movies and the creator movie.
#include "app/flash_wiring.h"

#include <cstring>
#include <string>

#include "app/app_services.h"
#include "app/login_hooks.h"
#include "app/owner_hooks.h"
#include "app/world_screens.h"
#include "game/entities/entity_links.h"
#include "game/world/asset_hooks.h"
#include "platform/movie/movie.h"
#include "platform/os/path.h"
#include "render/flash/flash_object_links.h"
#include "render/flash/v3d_flash.h"
#include "render/v3d_2d.h"
#include "scene/v3d_object.h"
#include "ui/flash_movies/panel_movie.h"
#include "ui/ui_manager.h"

namespace {

// The lobby screens' movie in the UI list.
constexpr char kLobbyMovie[] = "lobby";
// Native movies the layer plays besides the interface movies.
constexpr char kCreatorMovie[] = "charcreate";

struct FlashState {
    // The definition the application holds from the creator's preload, released at shutdown.
    FlashMovieDef* heldDef = nullptr;
};

FlashState& State() {
    static FlashState state;
    return state;
}

FlashMovie* Live(FlashMovie* m) {
    return V3D_FlashIsMovie(m) ? m : nullptr;
}

FlashMovie* LobbyMovie() {
    return V3D_FlashFindUIMovie(kLobbyMovie);
}

void StartFlash() {
    V3D_FlashInit(nullptr);
    flash_movies::RegisterInterfaceMovies();
    for (size_t i = 0; i < flash_movies::kInterfaceMovieCount; ++i)
        V3D_FlashRegisterNativeMovie(flash_movies::kInterfaceMovieNames[i]);
    V3D_FlashRegisterNativeMovie(kCreatorMovie);
    V3D_FlashInstallMaterialOwners(1);
}

void StopFlash() {
    FlashState& s = State();
    s = FlashState{};
    V3D_FlashInstallMaterialOwners(0);
    V3D_FlashShutdown();
}

bool AdvanceAndRender(float dt) {
    if (!V3D_FlashAdvanceUIMovies(dt))
        return false;
    V3D_FlashBeginRender();
    V3D_FlashDisplayUIMovies();
    V3D_FlashEndRender();
    return true;
}

// The creator movie's host: the screen's handler and context, kept as the movie's user data.
struct LayerHost {
    void (*handler)(void*, const char*, const char*);
    void* context;
};

void ToLayerHost(FlashMovie* m, const char* command, const char* args, void*) {
    auto* host = static_cast<LayerHost*>(V3D_FlashGetUserData(m));
    if (host && host->handler)
        host->handler(host->context, command, args);
}

}  // namespace

// The focus and input movies are the UI manager's (the movie commands set them); without one there are none.
FlashMovie* FlashFocusMovie() {
    UIMgr* ui = TheUIMgr();
    return ui ? Live(ui->focusMovie) : nullptr;
}

void SetFlashFocusMovie(FlashMovie* movie) {
    if (UIMgr* ui = TheUIMgr())
        ui->focusMovie = Live(movie);
}

FlashMovie* FlashInputMovie() {
    UIMgr* ui = TheUIMgr();
    return ui ? Live(ui->inputMovie) : nullptr;
}

void SetFlashInputMovie(FlashMovie* movie) {
    if (UIMgr* ui = TheUIMgr())
        ui->inputMovie = Live(movie);
}

bool WorldScreenFocus() {
    UIMgr* ui = TheUIMgr();
    return ui && ui->worldScreenFocus;
}

void SetWorldScreenFocus(bool on) {
    if (UIMgr* ui = TheUIMgr())
        ui->worldScreenFocus = on ? 1 : 0;
}

movie::Movie* OpenLayerMovie(const char* name, void (*handler)(void*, const char*, const char*), void* context) {
    if (!name || !os::IsSafeFileName(name))
        return nullptr;
    if (!V3D_FlashIsInitialized())
        return movie::OpenMovie(name, handler, context);  // no layer (tests of the screens alone)
    const std::string file = std::string("flash\\") + name + ".swf";
    FlashMovieDef* def = V3D_FlashLoadMovieDef(file.c_str());
    FlashMovie* m = def ? V3D_FlashCreateMovie(def, V3D_ScreenWidth(), V3D_ScreenHeight(), 0.0f, 0) : nullptr;
    if (!m) {
        V3D_FlashReleaseMovieDef(def);
        return nullptr;
    }
    V3D_FlashSetUserData(m, new LayerHost{handler, context});
    V3D_FlashSetCommandHandler(m, ToLayerHost);
    return V3D_FlashNativeMovie(m);
}

void CloseLayerMovie(movie::Movie* native) {
    FlashMovie* m = V3D_FlashMovieOfNative(native);
    if (!m) {
        movie::CloseMovie(native);
        return;
    }
    delete static_cast<LayerHost*>(V3D_FlashGetUserData(m));
    FlashMovieDef* def = V3D_FlashGetMovieDef(m);
    V3D_FlashDestroyMovie(m);
    V3D_FlashReleaseMovieDef(def);
}

void RegisterFlashWiring() {
    UiManagerHooks& ui = UiManager();
    ui.flashInit = StartFlash;
    ui.flashShutdown = StopFlash;
    ui.flashReleaseMovieDef = [] {
        V3D_FlashReleaseMovieDef(State().heldDef);
        State().heldDef = nullptr;
    };
    ui.flashAdvanceAndRender = AdvanceAndRender;

    InputTargets& in = Input();
    in.focusMovie = [] { return static_cast<void*>(FlashFocusMovie()); };
    in.inputMovie = [] { return static_cast<void*>(FlashInputMovie()); };
    in.moviePaused = [](void* m) { return V3D_FlashIsPaused(Live(static_cast<FlashMovie*>(m))) != 0; };
    // The lobby's login and system screens are GUI windows: while one of their text fields has the keyboard, the
    // keys are the field's, not the lobby movie's (else a shown lobby movie would swallow the typed password).
    in.lobbyMovie = [] {
        FlashMovie* m = LobbyMovie();
        const bool typing = Input().textEntryHasFocus && Input().textEntryHasFocus();
        return static_cast<void*>(V3D_FlashIsVisible(m) && !V3D_FlashIgnoresInput(m) && !typing ? m : nullptr);
    };
    // The window's keys carry no scan code here: the movies read the virtual key.
    in.flashKeyDown = [](void* m, int vk) { V3D_FlashMovieKeyDown(Live(static_cast<FlashMovie*>(m)), vk, 0); };
    in.flashKeyUp = [](void* m, int vk) { V3D_FlashMovieKeyUp(Live(static_cast<FlashMovie*>(m)), vk, 0); };
    in.flashMouseDown = V3D_FlashMouseDown;
    in.flashMouseUp = V3D_FlashMouseUp;
    in.flashMouseMove = V3D_FlashMouseMove;
    in.flashMouseWheel = V3D_FlashMouseWheel;

    LoginServices& login = LoginHooks();
    login.lobbyMovieExists = [] { return LobbyMovie() != nullptr; };
    login.setLobbyVariable = [](const char* name, const char* value) {
        V3D_FlashSetVariable(LobbyMovie(), name, value);
    };
    login.releaseLobbyMovie = [] {
        FlashMovie* m = LobbyMovie();
        if (FlashFocusMovie() == m)
            SetFlashFocusMovie(nullptr);
        if (FlashInputMovie() == m)
            SetFlashInputMovie(nullptr);
        V3D_FlashDestroyMovie(m);
    };
    login.callMovies = [](const char* function) {
        // A movie's answer may close movies: walk from the top down and skip what went.
        for (int i = V3D_FlashGetUIMovieCount() - 1; i >= 0; --i)
            V3D_FlashInvoke(V3D_FlashGetUIMovieAt(i), function, nullptr);
    };

    AssetShell& assets = AssetShellHooks();
    assets.flashRunning = [] { return V3D_FlashIsInitialized() != 0; };
    assets.flashPreload = [](const char* path) {
        if (State().heldDef)
            return;
        State().heldDef = V3D_FlashLoadMovieDef(path);
    };
    assets.flashStopAll = V3D_FlashResetProviderMovies;

    RegisterWorldScreens();

    // The Flash layer finds the movies of a scene object in the object's material library.
    FlashObjectLink().objectLibrary = V3D_GetObjectMatLib;
    FlashLinks& objects = FlashLink();
    objects.objectHasMovie = [](V3DOBJECT* object) { return V3D_GetObjectFlashMovie(object) != nullptr; };
    objects.callSetTrigger = [](V3DOBJECT* object, int level) {
        V3D_FlashInvoke(V3D_GetObjectFlashMovie(object), "_root.SetTrigger", "%d", level);
    };
    objects.movieEnded = [](V3DOBJECT* object) {
        const FlashMovie* movie = V3D_GetObjectFlashMovie(object);
        return movie && (movie->flags & FLASH_PAUSED) != 0;
    };
}
