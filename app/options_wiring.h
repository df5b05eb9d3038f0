// The options window's start-up wiring (its factory, settings, effects and the movies' "options." commands) and its
// key action.
#pragma once

struct ActionHandlers;

void RegisterOptionsWiring();
// What the controls change in the world, the renderer and the HUD, and the world settings the settings files save and
// restore (options_effects.cpp); called by RegisterOptionsWiring.
void RegisterOptionsEffects();
void AddOptionsActionHandlers(ActionHandlers& handlers);
// The saved options whose change the options window applies to the world, put in force for a world just entered:
// the dynamic-light limit (DYNAMICLIGHTS) and the Advanced Post FX switch (the FOG bit). The Shadows bit is the
// world's own scene setting; the distances, terrain detail, texture range and anisotropy take their saved values
// where the world, the terrain and the device are made.
class GameWorld;
void ApplySavedWorldOptions(GameWorld* world);
