// The owner tables of the start-up, frame tick and shutdown.
#include "app/owner_hooks.h"

namespace {
SceneHooks g_scene;
WorldHooks g_world;
UiManagerHooks g_uiManager;
LobbyHooks g_lobby;
PeripheryHooks g_periphery;
}  // namespace

SceneHooks& Scene() {
    return g_scene;
}
WorldHooks& World() {
    return g_world;
}
UiManagerHooks& UiManager() {
    return g_uiManager;
}
LobbyHooks& Lobby() {
    return g_lobby;
}
PeripheryHooks& Periphery() {
    return g_periphery;
}

void ResetOwnerHooks() {
    g_scene = SceneHooks();
    g_world = WorldHooks();
    g_uiManager = UiManagerHooks();
    g_lobby = LobbyHooks();
    g_periphery = PeripheryHooks();
}
