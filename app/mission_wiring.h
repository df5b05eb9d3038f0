// The missions' start-up wiring: the missions window and its tracker as the UI manager's windows, the missions'
// family of game messages, the track menu, the layout extras and lines, the once-a-second update, the level colours
// and the two key actions.
#pragma once

struct ActionHandlers;

void RegisterMissionWiring();
void AddMissionActionHandlers(ActionHandlers& handlers);
