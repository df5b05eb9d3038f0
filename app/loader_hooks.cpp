// The background loader's entries of the shell's tables.
#include "app/loader_hooks.h"

#include <algorithm>

#include "app/camera_wiring.h"
#include "app/lobby_scene.h"
#include "app/login_hooks.h"
#include "app/owner_hooks.h"
#include "app/settings.h"
#include "game/entities/character.h"
#include "game/entities/entity_links.h"
#include "game/entities/game_world.h"
#include "game/world/asset_hooks.h"
#include "game/world/loader_hooks.h"
#include "game/world/resource_mgr.h"
#include "game/world/texture_streaming.h"
#include "render/matlib.h"
#include "scene/v3d_texture_stream.h"

namespace {

// The asset cache's own step of the start-up load, run after the thread started.
bool (*g_cacheStartupLoad)() = nullptr;

}  // namespace

void RegisterLoaderShellHooks() {
    RegisterLoaderHooks();
    auto& world = World();
    g_cacheStartupLoad = world.startLoaderThread;
    world.startLoaderThread = [] {
        const bool started = ResourceMgr::Instance()->StartLoaderThread();
        if (g_cacheStartupLoad)
            g_cacheStartupLoad();
        return started;
    };
    world.requestLoaderStop = [] {
        if (ResourceMgr* m = ResourceMgr::Existing())
            m->RequestLoaderStop();
    };
    world.joinLoaderThread = [](uint32_t milliseconds) {
        ResourceMgr* m = ResourceMgr::Existing();
        return !m || m->JoinLoaderThread(milliseconds);
    };
    world.deleteResourceManager = [] { ResourceMgr::DeleteInstance(); };
    world.loaderCompletion = [] {
        ResourceMgr* m = ResourceMgr::Existing();
        if (!m)
            return;
        GameWorld* gameWorld = TheGameWorld();
        // The scene of the frame: the world's, else the character selection's (its backdrop's objects join the
        // selection's view and its textures stream in; without it they stayed unfinished, drawn white). Textures
        // stream in around the free or scripted camera; otherwise around the scene's own camera.
        double at[3];
        m->CompleteLoads(gameWorld ? gameWorld->scene : CharSelectScene(), CameraLoaderViewpoint(at) ? at : nullptr);
        m->ProcessRemovals();
    };
    world.loaderCounters = [](LoaderCounters* out) {
        ResourceMgr* m = ResourceMgr::Existing();
        if (!m || !out)
            return false;
        *out = LoaderCounters{};
        out->loading = m->ObjectsToLoad() + m->ActorsToLoad();
        out->pendingModels = m->ObjectsLoaded();
        out->queuedObjects = m->ObjectsAwaitingRemoval();
        return true;
    };
    // The client's option flags: material packs and background textures.
    ResourceLink().options = [] { return g_settingsWordA; };
    // The scene's textures by distance into the streamer's free slots: a texture already loaded at some size is
    // loaded again into a temporary that replaces it.
    TextureStreamHookTable().selectTextures = [](V3DSCENE* scene, const double* viewpoint, V3DTEXLOAD* records,
                                                 int count, V3DTEXTURE** release, int maxRelease, int* releaseCount) {
        V3DTEXLOAD* slots[TextureStreamer::kSlots];
        int32_t loaded[TextureStreamer::kSlots] = {};
        V3DTEXTURE* evictions[V3D_TEXSTREAM_MAX_EVICTIONS] = {};
        count = std::clamp(count, 0, TextureStreamer::kSlots);
        for (int i = 0; i < count; ++i)
            slots[i] = records + i;
        int filled = 0, evicted = 0;
        V3D_ScheduleTextureStreaming(viewpoint, scene, count, slots, loaded, evictions, &filled, &evicted);
        for (int i = 0; i < filled; ++i)
            records[i].temporary = loaded[i] ? records[i].texture : nullptr;
        evicted = std::clamp(evicted, 0, std::min(maxRelease, V3D_TEXSTREAM_MAX_EVICTIONS));
        for (int i = 0; i < evicted; ++i)
            release[i] = evictions[i];
        *releaseCount = evicted;
        return filled;
    };
    // Named palettes ("ltf_spec") live in the interface library.
    TextureStreamHookTable().findPalette = [](const char* name) -> const V3DPALETTE* {
        V3DMATLIB* library = AssetShellHooks().uiLibrary ? AssetShellHooks().uiLibrary() : nullptr;
        return library ? V3D_MatLib_FindPalette(library, name) : nullptr;
    };
    // Pinned skeletons and the local player are built from parts.
    LoaderHookTable().createCharacter = [](const UID& uid) -> Actor* { return new Character(uid); };
    WorldEntry().resetResourceManager = [] {
        if (ResourceMgr* m = ResourceMgr::Existing())
            m->Reset();
    };
}
