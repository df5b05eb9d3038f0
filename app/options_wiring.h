// The options window's start-up wiring (its factory, settings, effects and the movies' "options." commands) and its
// key action.
#pragma once

struct ActionHandlers;

void RegisterOptionsWiring();
// What the controls change in the world, the renderer and the HUD, and the world settings the settings files save and
// restore (options_effects.cpp); called by RegisterOptionsWiring.
void RegisterOptionsEffects();
void AddOptionsActionHandlers(ActionHandlers& handlers);
