// The effects manager, effects window and achievements start-up wiring (factories, links, window keys).
#pragma once

struct ActionHandlers;

void RegisterEffectsWiring();
void AddEffectsActionHandlers(ActionHandlers& handlers);
