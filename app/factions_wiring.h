// The faction ranks, the factions window and the Grapher popup: their start-up wiring.
#pragma once

struct ActionHandlers;

void RegisterFactionsWiring();
void AddFactionsActionHandlers(ActionHandlers& handlers);
