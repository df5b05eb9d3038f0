// The Flash layer's life cycle, definitions, movies and flags, the UI movie list, the frame and the providers.
#include <algorithm>
#include <cstring>

#include "platform/os/path.h"
#include "render/flash/flash_local.h"
#include "render/v3d_buffers.h"
#include "render/v3d_device.h"
#include "render/v3d_texture.h"

namespace flash_local {

FlashLayer& Layer() {
    static FlashLayer layer;
    return layer;
}

bool IsLive(const FlashMovie* movie) {
    if (!movie)
        return false;
    const auto& all = Layer().movies;
    return std::find(all.begin(), all.end(), movie) != all.end();
}

int UiIndex(const FlashMovie* movie) {
    const auto& ui = Layer().ui;
    for (size_t i = 0; i < ui.size(); ++i)
        if (ui[i].movie == movie)
            return static_cast<int>(i);
    return -1;
}

void SendMessage(FlashMovie* movie, int message, int a, int b, int c, int d) {
    if (!movie || !movie->providerHandle || !movie->def || !movie->def->provider)
        return;
    FlashMovieProvider* p = movie->def->provider;
    if (p->message)
        p->message(movie, movie->providerHandle, message, a, b, c, d);
}

bool RefusesInput(const FlashMovie* movie) {
    return !movie || (movie->flags & (FLASH_HIDDEN | FLASH_PAUSED | FLASH_IGNORE_INPUT)) != 0;
}

}  // namespace flash_local

using namespace flash_local;

namespace {

constexpr float kMaxStep = 0.5f;
constexpr size_t kUiNameMax = 63;
constexpr size_t kNameMax = 260;

std::string Lower(const char* text) {
    std::string s(text);
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// The provider name a lower-cased movie name asks for: the name itself, or X of "flash\X.swf" (either slash).
// Empty when the name would reach outside the movie folder.
std::string ProviderKey(const std::string& key) {
    static const char kExt[] = ".swf";
    std::string base = key;
    if (base.size() > 6 && (base.compare(0, 6, "flash\\") == 0 || base.compare(0, 6, "flash/") == 0)) {
        base = base.substr(6);
        if (base.size() <= 4 || base.compare(base.size() - 4, 4, kExt) != 0)
            return {};
        base.resize(base.size() - 4);
    }
    return os::IsSafeFileName(base) ? base : std::string();
}

FlashMovieProvider* FindProvider(const std::string& name) {
    for (FlashMovieProvider* p : Layer().providers)
        if (Layer().providerNames[p] == name)
            return p;
    return nullptr;
}

void FreeDef(FlashMovieDef* def) {
    FlashLayer& L = Layer();
    for (auto it = L.cache.begin(); it != L.cache.end(); ++it)
        if (it->second == def) {
            L.cache.erase(it);
            break;
        }
    L.defs.erase(std::remove(L.defs.begin(), L.defs.end(), def), L.defs.end());
    delete[] static_cast<char*>(def->image);
    delete def;
}

bool IsLiveDef(const FlashMovieDef* def) {
    const auto& defs = Layer().defs;
    return def && std::find(defs.begin(), defs.end(), def) != defs.end();
}

void DestroyAllMovies() {
    // Destroying may run provider callbacks that destroy other movies; take them one at a time.
    while (!Layer().movies.empty())
        V3D_FlashDestroyMovie(Layer().movies.back());
}

void OnDeviceLost(intptr_t) {
    if (Layer().savedState) {
        V3D_FreeSavedState(Layer().savedState);
        Layer().savedState = nullptr;
    }
}

}  // namespace

// ---- Life cycle ------------------------------------------------------------------------------------------------

void V3D_FlashInit(void* window) {
    FlashLayer& L = Layer();
    if (L.initialised)
        V3D_FlashShutdown();
    L.initialised = true;
    L.thread = std::this_thread::get_id();
    L.window = window;
    L.folder.clear();
    L.captured = nullptr;
    L.renderFlags = 0;
    // The saved state is captured at the first render; a lost device frees it and the next render makes a new one.
    V3D_HookFlashDeviceLost(OnDeviceLost);
}

void V3D_FlashShutdown() {
    FlashLayer& L = Layer();
    const bool was = L.initialised;
    L.initialised = false;
    DestroyAllMovies();
    ShutdownNativeComponents();
    L.ui.clear();
    L.captured = nullptr;
    while (!L.defs.empty())
        FreeDef(L.defs.back());
    L.cache.clear();
    // The layer made the provider records and frees them: a registration ends with the layer.
    for (FlashMovieProvider* p : L.providers)
        delete p;
    L.providers.clear();
    L.providerNames.clear();
    if (was)
        V3D_UnhookFlashDeviceLost(OnDeviceLost);
    OnDeviceLost(0);
    L.window = nullptr;
}

int V3D_FlashIsInitialized() {
    return Layer().initialised ? 1 : 0;
}

void V3D_FlashSetFolder(const char* path) {
    std::string& folder = Layer().folder;
    folder = path ? path : "";
    if (!folder.empty() && folder.back() != '\\')
        folder += '\\';
}

const char* V3D_FlashGetFolder() {
    return Layer().folder.c_str();
}

// ---- Definitions -----------------------------------------------------------------------------------------------

FlashMovieDef* V3D_FlashLoadMovieDef(const char* name) {
    FlashLayer& L = Layer();
    if (!name || !L.initialised || std::strlen(name) > kNameMax)
        return nullptr;
    const std::string key = Lower(name);
    if (auto it = L.cache.find(key); it != L.cache.end()) {
        ++it->second->refCount;
        return it->second;
    }
    // There is no player: only a provider plays a name, and a name that leaves the folder plays nothing. A missing
    // provider is a missing file (null, nothing logged).
    const std::string providerKey = ProviderKey(key);
    FlashMovieProvider* provider = providerKey.empty() ? nullptr : FindProvider(providerKey);
    if (!provider)
        return nullptr;
    // Provider definitions are cached too, so that reopening a panel does not add a definition each time.
    auto* def = new FlashMovieDef{};
    def->provider = provider;
    def->refCount = 1;
    L.defs.push_back(def);
    L.cache[key] = def;
    return def;
}

void V3D_FlashReleaseMovieDef(FlashMovieDef* def) {
    if (!IsLiveDef(def))
        return;
    if (def->refCount > 0)
        --def->refCount;
    if (Layer().initialised && (def->instanceCount > 0 || def->refCount > 0))
        return;
    // Movies made from it outlive it only when the layer is going down; they lose their definition.
    for (FlashMovie* m : Layer().movies)
        if (m->def == def)
            m->def = nullptr;
    FreeDef(def);
}

void V3D_FlashReleaseMovieDefByName(const char* name) {
    if (!name)
        return;
    auto it = Layer().cache.find(Lower(name));
    if (it == Layer().cache.end())
        return;
    it->second->refCount = 1;
    V3D_FlashReleaseMovieDef(it->second);
}

// A provider definition has no SWF header: version, stage size, frames and rate are 0.
int V3D_FlashGetMovieVersion(FlashMovieDef*) {
    return 0;
}
int V3D_FlashGetMovieWidth(FlashMovieDef*) {
    return 0;
}
int V3D_FlashGetMovieHeight(FlashMovieDef*) {
    return 0;
}
int V3D_FlashGetFrameCount(FlashMovieDef*) {
    return 0;
}
float V3D_FlashGetFrameRate(FlashMovieDef*) {
    return 0.0f;
}

int V3D_FlashGetCachedDefCount() {
    return static_cast<int>(Layer().cache.size());
}

int V3D_FlashGetMovieCount() {
    return static_cast<int>(Layer().movies.size());
}

// ---- Movies ----------------------------------------------------------------------------------------------------

FlashMovie* V3D_FlashCreateMovie(FlashMovieDef* def, int width, int height, float, int strokeFlag) {
    FlashLayer& L = Layer();
    if (!IsLiveDef(def) || !L.initialised)
        return nullptr;
    FlashMovieProvider* p = def->provider;
    if (!p || !p->create)
        return nullptr;  // no player for anything else
    if (strokeFlag)
        L.renderFlags |= 0x10;
    auto* movie = new FlashMovie{};
    movie->def = def;
    movie->width = std::max(0, width);
    movie->height = std::max(0, height);
    const intptr_t handle = p->create(movie, p->userData);
    if (!handle) {
        delete movie;
        return nullptr;
    }
    movie->providerHandle = handle;
    ++def->instanceCount;
    ++p->movieCount;
    L.movies.push_back(movie);
    return movie;
}

void V3D_FlashDestroyMovie(FlashMovie* movie) {
    FlashLayer& L = Layer();
    if (!IsLive(movie))
        return;
    L.movies.erase(std::find(L.movies.begin(), L.movies.end(), movie));
    if (const int i = UiIndex(movie); i >= 0)
        L.ui.erase(L.ui.begin() + i);
    if (L.captured == movie)
        L.captured = nullptr;
    V3D_FlashReleaseTexture(movie);
    FlashMovieDef* def = movie->def;
    if (def && def->provider) {
        if (def->provider->destroy)
            def->provider->destroy(movie, movie->providerHandle);
        if (def->provider->movieCount > 0)
            --def->provider->movieCount;
    }
    if (def && def->instanceCount > 0)
        --def->instanceCount;
    delete movie;
}

void V3D_FlashDestroyAllMovies() {
    DestroyAllMovies();
}

int V3D_FlashIsMovie(FlashMovie* movie) {
    return IsLive(movie) ? 1 : 0;
}

FlashMovieDef* V3D_FlashGetMovieDef(FlashMovie* movie) {
    return movie ? movie->def : nullptr;
}

int V3D_FlashIsProviderMovie(FlashMovie* movie) {
    return movie && movie->providerHandle ? 1 : 0;
}

const char* V3D_FlashGetMovieName(FlashMovie* movie) {
    if (!movie || !movie->def || !movie->def->provider)
        return nullptr;
    return movie->def->provider->name;
}

void V3D_FlashSetUserData(FlashMovie* movie, void* data) {
    if (movie)
        movie->userData = data;
}

void* V3D_FlashGetUserData(FlashMovie* movie) {
    return movie ? movie->userData : nullptr;
}

void V3D_FlashSetCommandHandler(FlashMovie* movie, FlashCommandHandler handler) {
    if (movie)
        movie->commandHandler = handler;
}

void V3D_FlashSetCallHandler(FlashMovie* movie, FlashCallHandler handler) {
    if (movie)
        movie->callHandler = handler;
}

void V3D_FlashGetViewport(FlashMovie* movie, int* left, int* top, int* width, int* height) {
    if (!movie)
        return;
    if (left)
        *left = movie->left;
    if (top)
        *top = movie->top;
    if (width)
        *width = movie->width;
    if (height)
        *height = movie->height;
}

void V3D_FlashSetViewport(FlashMovie* movie, int width, int height) {
    if (!movie)
        return;
    movie->left = 0;
    movie->top = 0;
    movie->width = std::max(0, width);
    movie->height = std::max(0, height);
    V3D_FlashInvoke(movie, "_root.SetStageDim", "%d,%d,%d,%d", 0, 0, movie->width, movie->height);
}

// ---- Flags -----------------------------------------------------------------------------------------------------

void V3D_FlashSetVisible(FlashMovie* movie, int visible) {
    if (!movie)
        return;
    if (visible)
        movie->flags &= ~FLASH_HIDDEN;
    else
        movie->flags |= FLASH_HIDDEN;
}

int V3D_FlashIsVisible(FlashMovie* movie) {
    return movie && !(movie->flags & FLASH_HIDDEN) ? 1 : 0;
}

void V3D_FlashSetPaused(FlashMovie* movie, int paused) {
    if (!movie)
        return;
    const bool was = (movie->flags & FLASH_PAUSED) != 0;
    if (paused)
        movie->flags |= FLASH_PAUSED;
    else
        movie->flags &= ~FLASH_PAUSED;
    if (movie->providerHandle && was != (paused != 0))
        SendMessage(movie, paused ? FLASH_MSG_PAUSE : FLASH_MSG_RESUME, 0, 0, 0, 0);
}

int V3D_FlashIsPaused(FlashMovie* movie) {
    return movie && (movie->flags & FLASH_PAUSED) ? 1 : 0;
}

void V3D_FlashSetIgnoreInput(FlashMovie* movie, int ignore) {
    if (!movie)
        return;
    if (ignore)
        movie->flags |= FLASH_IGNORE_INPUT;
    else
        movie->flags &= ~FLASH_IGNORE_INPUT;
}

int V3D_FlashIgnoresInput(FlashMovie* movie) {
    return movie && (movie->flags & FLASH_IGNORE_INPUT) ? 1 : 0;
}

void V3D_FlashSetOnTop(FlashMovie* movie) {
    if (movie)
        movie->flags |= FLASH_ON_TOP;
}

int V3D_FlashIsOnTop(FlashMovie* movie) {
    return movie && (movie->flags & FLASH_ON_TOP) ? 1 : 0;
}

void V3D_FlashSetUIMovie(FlashMovie* movie) {
    if (movie)
        movie->flags |= FLASH_UI_MOVIE;
}

int V3D_FlashIsUIMovie(FlashMovie* movie) {
    return movie && (movie->flags & FLASH_UI_MOVIE) ? 1 : 0;
}

void V3D_FlashMarkForDestroy(FlashMovie* movie) {
    if (movie)
        movie->flags |= FLASH_DESTROY_PENDING;
}

// ---- Player settings (kept, no effect without a player) --------------------------------------------------------

void V3D_FlashSetStrokeFlag(int flag) {
    if (flag)
        Layer().renderFlags |= 0x10;
    else
        Layer().renderFlags &= ~0x10u;
}

int V3D_FlashGetStrokeFlag() {
    return (Layer().renderFlags & 0x10) ? 1 : 0;
}

void V3D_FlashSetScaleMode(FlashMovie*, int) {}
void V3D_FlashSetBackgroundColor(FlashMovie*, int, int, int, int) {}
void V3D_FlashSetBackgroundAlpha(FlashMovie*, float) {}
void V3D_FlashGotoFrame(FlashMovie*, int) {}

// ---- UI movie list ---------------------------------------------------------------------------------------------

void V3D_FlashAddUIMovie(FlashMovie* movie, const char* name) {
    FlashLayer& L = Layer();
    if (!IsLive(movie) || UiIndex(movie) >= 0)
        return;
    std::string n = name ? name : "";
    if (n.size() > kUiNameMax)
        n.resize(kUiNameMax);
    if (L.ui.empty() || (movie->flags & FLASH_ON_TOP))
        L.ui.push_back({movie, std::move(n)});
    else
        L.ui.insert(L.ui.begin(), {movie, std::move(n)});
}

void V3D_FlashRemoveUIMovie(FlashMovie* movie) {
    FlashLayer& L = Layer();
    const int i = UiIndex(movie);
    if (i < 0)
        return;
    L.ui.erase(L.ui.begin() + i);
    if (L.captured == movie)
        L.captured = nullptr;
}

void V3D_FlashBringToFront(FlashMovie* movie) {
    FlashLayer& L = Layer();
    const int i = UiIndex(movie);
    if (i < 0 || L.ui.size() < 2 || i == static_cast<int>(L.ui.size()) - 1)
        return;
    UiEntry entry = L.ui[i];
    L.ui.erase(L.ui.begin() + i);
    if (movie->flags & FLASH_ON_TOP) {
        L.ui.push_back(std::move(entry));
        return;
    }
    // Directly below the lowest kept-on-top movie: walk down from the top past the kept-on-top ones.
    size_t at = L.ui.size();
    while (at > 0 && (L.ui[at - 1].movie->flags & FLASH_ON_TOP))
        --at;
    L.ui.insert(L.ui.begin() + at, std::move(entry));
}

FlashMovie* V3D_FlashFindUIMovie(const char* name) {
    if (!name)
        return nullptr;
    for (const UiEntry& e : Layer().ui)
        if (e.name == name)
            return e.movie;
    return nullptr;
}

int V3D_FlashGetUIMovieCount() {
    return static_cast<int>(Layer().ui.size());
}

FlashMovie* V3D_FlashGetUIMovieAt(int index) {
    const auto& ui = Layer().ui;
    return index >= 0 && index < static_cast<int>(ui.size()) ? ui[index].movie : nullptr;
}

void V3D_FlashDestroyUIMovies() {
    while (!Layer().ui.empty())
        V3D_FlashDestroyMovie(Layer().ui.back().movie);
}

FlashMovie* V3D_FlashGetCapturedMovie() {
    return Layer().captured;
}

// ---- Frame -----------------------------------------------------------------------------------------------------

namespace {

bool AdvanceOne(FlashMovie* movie, float seconds) {
    FlashMovieProvider* p = movie->def ? movie->def->provider : nullptr;
    return p && p->advance && p->advance(movie, movie->providerHandle, seconds) != 0;
}

bool DisplayOne(FlashMovie* movie) {
    FlashMovieProvider* p = movie->def ? movie->def->provider : nullptr;
    return p && p->display && p->display(movie, movie->providerHandle) != 0;
}

// A copy of the UI list to walk: the layer's kept copy, or one of its own inside another walk.
class UiWalk {
public:
    explicit UiWalk(FlashLayer& L) : layer_(L), nested_(L.walkingUi) {
        std::vector<UiEntry>& copy = nested_ ? own_ : L.uiWalk;
        copy.assign(L.ui.begin(), L.ui.end());
        entries_ = &copy;
        L.walkingUi = true;
    }
    ~UiWalk() {
        // The kept copy keeps its entries too: the next walk's assignment reuses their memory.
        if (!nested_)
            layer_.walkingUi = false;
    }
    UiWalk(const UiWalk&) = delete;
    UiWalk& operator=(const UiWalk&) = delete;
    const std::vector<UiEntry>& Entries() const { return *entries_; }

private:
    FlashLayer& layer_;
    bool nested_;
    std::vector<UiEntry> own_;
    const std::vector<UiEntry>* entries_ = nullptr;
};

}  // namespace

int V3D_FlashAdvanceUIMovies(float seconds) {
    FlashLayer& L = Layer();
    if (!L.initialised || L.ui.empty() || !(seconds > 0.0f))
        return 0;
    const float step = std::min(seconds, kMaxStep);
    // A provider's advance may open or close movies: walk a copy and skip what is gone.
    const UiWalk walk(L);
    std::vector<FlashMovie*> doomed;
    int advanced = 0;
    for (const UiEntry& e : walk.Entries()) {
        FlashMovie* m = e.movie;
        if (!IsLive(m))
            continue;
        if (m->flags & FLASH_DESTROY_PENDING) {
            doomed.push_back(m);
            continue;
        }
        if (m->flags & (FLASH_HIDDEN | FLASH_PAUSED))
            continue;
        if (AdvanceOne(m, step))
            ++advanced;
    }
    for (FlashMovie* m : doomed)
        V3D_FlashDestroyMovie(m);
    return advanced;
}

void V3D_FlashBeginRender() {
    FlashLayer& L = Layer();
    if (!L.initialised || !V3D_GetDevice())
        return;
    V3D_FlushBatch();
    V3D_FlushRenderStates();
    L.savedState = V3D_CaptureSavedState(L.savedState);
}

int V3D_FlashDisplayUIMovies() {
    FlashLayer& L = Layer();
    if (!L.initialised)
        return 0;
    const UiWalk walk(L);
    int drawn = 0;
    for (const UiEntry& e : walk.Entries()) {
        if (!IsLive(e.movie) || (e.movie->flags & (FLASH_HIDDEN | FLASH_PAUSED | FLASH_DESTROY_PENDING)))
            continue;
        if (DisplayOne(e.movie))
            ++drawn;
    }
    return drawn;
}

void V3D_FlashEndRender() {
    FlashLayer& L = Layer();
    if (!L.initialised || !V3D_GetDevice())
        return;
    // What the movies queued is drawn under their states before the engine's states come back.
    V3D_FlushBatch();
    if (L.savedState)
        V3D_ApplySavedState(L.savedState);
    // The movies drew through the engine's own state cache, so the saved block would leave the device behind the
    // cache: the states the cache knows are sent again, and only what it does not track keeps the saved values.
    V3D_RestoreDeviceState();
}

int V3D_FlashAdvanceMovie(FlashMovie* movie, float seconds) {
    if (!IsLive(movie) || (movie->flags & (FLASH_HIDDEN | FLASH_PAUSED)) || !(seconds > 0.0f))
        return 0;
    return AdvanceOne(movie, std::min(seconds, kMaxStep)) ? 1 : 0;
}

int V3D_FlashDisplayMovie(FlashMovie* movie) {
    if (!V3D_FlashIsDisplayable(movie))
        return 0;
    return DisplayOne(movie) ? 1 : 0;
}

int V3D_FlashIsDisplayable(FlashMovie* movie) {
    if (!movie || (movie->flags & (FLASH_HIDDEN | FLASH_PAUSED | FLASH_DESTROY_PENDING)))
        return 0;
    if (movie->providerHandle)
        return movie->def && movie->def->provider && movie->def->provider->display ? 1 : 0;
    return 0;  // no player view to draw
}

V3DTEXTURE* V3D_FlashCreateRenderTexture(FlashMovie* movie, const V3DFORMAT* format) {
    if (!movie)
        return nullptr;
    V3D_FlashReleaseTexture(movie);
    if (!format || movie->width <= 0 || movie->height <= 0)
        return nullptr;
    V3DTEXTURE* texture = V3D_CreateRenderTexture(format, movie->width, movie->height, 0);
    if (!texture)
        return nullptr;
    // Cleared to opaque black before the movie first draws into it. A material loaded on the loader thread cannot
    // set render targets: its movie's first draw clears instead.
    if (std::this_thread::get_id() != Layer().thread) {
        movie->flags |= kFlashClearPending;
    } else if (V3D_SetRenderTargetWithDepth(texture)) {
        V3D_Clear(1, 0, 0);
        // Both go back: the screen left with the texture's smaller depth surface would draw only where the two
        // overlap (the rest of every later frame cut away).
        V3D_SetRenderTarget(nullptr);
        V3D_SetDepthSurface(nullptr);
    }
    movie->texture = texture;
    return texture;
}

V3DTEXTURE* V3D_FlashGetTexture(FlashMovie* movie) {
    return movie ? movie->texture : nullptr;
}

void V3D_FlashReleaseTexture(FlashMovie* movie) {
    if (!movie || !movie->texture)
        return;
    V3D_ReleaseTexture(movie->texture);
    movie->texture = nullptr;
}

// ---- Providers -------------------------------------------------------------------------------------------------

FlashMovieProvider* V3D_FlashRegisterProvider(const char* name, FlashProviderCreate create,
                                              FlashProviderDestroy destroy, FlashProviderAdvance advance,
                                              FlashProviderDisplay display, FlashProviderMessage message) {
    FlashLayer& L = Layer();
    if (!L.initialised || !name || !*name)
        return nullptr;
    auto* p = new FlashMovieProvider{};
    p->create = create;
    p->destroy = destroy;
    p->advance = advance;
    p->display = display;
    p->message = message;
    L.providers.push_back(p);
    std::string& stored = L.providerNames[p];
    stored = Lower(name);
    p->name = stored.c_str();
    return p;
}

void V3D_FlashUnregisterProvider(FlashMovieProvider* provider) {
    FlashLayer& L = Layer();
    auto it = std::find(L.providers.begin(), L.providers.end(), provider);
    if (it == L.providers.end())
        return;
    std::vector<FlashMovie*> own;
    for (FlashMovie* m : L.movies)
        if (m->def && m->def->provider == provider)
            own.push_back(m);
    for (FlashMovie* m : own)
        V3D_FlashDestroyMovie(m);
    // Its definitions stay with their holders but play nothing any more; a new provider of the name gets new ones.
    for (FlashMovieDef* def : L.defs)
        if (def->provider == provider) {
            def->provider = nullptr;
            for (auto c = L.cache.begin(); c != L.cache.end();) {
                if (c->second == def)
                    c = L.cache.erase(c);
                else
                    ++c;
            }
        }
    L.providers.erase(std::find(L.providers.begin(), L.providers.end(), provider));
    L.providerNames.erase(provider);
    delete provider;
}

FlashMovieProvider* V3D_FlashFindProvider(const char* name) {
    return name ? FindProvider(Lower(name)) : nullptr;
}
