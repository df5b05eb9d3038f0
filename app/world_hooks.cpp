// The game world's entries of the shell's tables and the shell's answers to the entities.
#include "app/world_hooks.h"

#include "app/app_object.h"
#include "app/app_services.h"
#include "app/login_hooks.h"
#include "app/owner_hooks.h"
#include "app/settings.h"
#include "app/startup.h"
#include "environment/v3d_terrain.h"
#include "game/entities/entity_links.h"
#include "game/entities/game_world.h"
#include "game/entities/world_environment.h"
#include "net/connection.h"
#include "net/net_manager.h"

namespace {

bool WorldExists() {
    return TheGameWorld() != nullptr;
}

}  // namespace

void RegisterWorldHooks() {
    WorldHooks& world = World();
    world.exists = WorldExists;
    world.loadSky = [] {
        AppObject* app = GetAppObject();
        if (!app)
            return false;
        void* clouds = nullptr;
        app->sky = CreateSky(&clouds, Resources().dataArchive);
        return app->sky != nullptr;
    };
    world.loadTerrain = [](VFDIR*, float detailFactor) {
        AppObject* app = GetAppObject();
        if (!app)
            return false;
        V3DTERRAIN* terrain = CreateTerrain(Resources().interfaceLibrary);
        if (terrain)
            V3D_SetTerrainDetailFactor(terrain, detailFactor);
        app->terrain = terrain;
        return terrain != nullptr;
    };
    // The terrain made by loadTerrain goes at shutdown (the sky and the note commands are their owners' to free).
    world.freeTerrainObjects = [] {
        AppObject* app = GetAppObject();
        if (!app || !app->terrain)
            return;
        V3D_DestroyTerrain(static_cast<V3DTERRAIN*>(app->terrain));
        app->terrain = nullptr;
    };
    WorldEntry().worldExists = WorldExists;

    EntityShellLinks& shell = EntityShell();
    shell.configValue = [](const char* key) -> const char* {
        AppObject* app = GetAppObject();
        return app && app->configuration.IsLoaded() ? app->configuration.GetString(key, nullptr) : nullptr;
    };
    // The first option byte of the video settings is LOD: on unless "Disable Actors LOD" was checked.
    shell.actorLodEnabled = [] {
        AppObject* app = GetAppObject();
        return !app || app->furtherOptions[0] != 0;
    };
    // The first two view distances are the actors' and the objects'.
    shell.actorViewDistance = [] { return int(g_videoSettings.distance[0]); };
    shell.objectViewDistance = [] { return int(g_videoSettings.distance[1]); };
    shell.rememberedCamera = [](int* mode, float* followDistance, float* pitch, float* heading) {
        *mode = g_userSettings.cameraMode;
        *followDistance = float(g_userSettings.cameraZoom);
        *pitch = float(g_userSettings.cameraPitch);
        *heading = float(g_userSettings.cameraHeading);
    };
    shell.online = [] {
        NetManager* net = GetNetManager();
        Connection* game = net ? net->GetGameConnection() : nullptr;
        return game && game->IsOpen();
    };
    shell.gameState = [] { return Shell().gameState ? Shell().gameState() : uint8_t(0); };
    shell.frameClock = [] { return float(g_gameTimeMs); };
    shell.terrain = [] {
        AppObject* app = GetAppObject();
        return app ? static_cast<V3DTERRAIN*>(app->terrain) : nullptr;
    };
    shell.sky = [] {
        AppObject* app = GetAppObject();
        return app ? static_cast<V3DSKY*>(app->sky) : nullptr;
    };
    shell.frontEndLibrary = [] { return Resources().interfaceLibrary; };
}
