// The options window's start-up wiring (its factory, settings, effects and the movies' "options." commands) and its
// key action.
#pragma once

struct ActionHandlers;

void RegisterOptionsWiring();
void AddOptionsActionHandlers(ActionHandlers& handlers);
