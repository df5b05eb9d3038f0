// The scene system's wiring into the shell: the shadow targets, the world preparation and the shutdown.
#pragma once

// Fills the shell's scene entries: startShadowMaps (its flag asks for the screen depth target), prepare (the scene
// system's start-up over the data archive, with the interface library as the engine's global library) and shutdown.
// Main thread, at start-up.
void InstallSceneHooks();

// Fills the tree system's entries of the world, the zone data, the world entry and the scene (called by
// InstallSceneHooks). Main thread, at start-up.
void InstallTreeHooks();

// Fills the ground clutter's entries of the world, the zone data and the scene (called by InstallSceneHooks). Main
// thread, at start-up.
void InstallClutterHooks();
