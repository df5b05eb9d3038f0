// The application's, the UI manager's and the local player's own flags, options and lists that the world, the
// player and the HUD read: their start-up wiring.
#pragma once

void RegisterShellStateWiring();
