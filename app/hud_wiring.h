// Fills the HUD overlay tables at start-up: what the overlays read of the player, the camera and the world, the world
// frame's overlay entries, the edge flash of the hit reactions, the application colours and the compass key.
#pragma once

struct ActionHandlers;

void RegisterHudHooks();
void AddHudActionHandlers(ActionHandlers& handlers);
