// Fills the start-menu bar's, the Navigator's and the waypoints' tables at start-up: their window factories, the
// start menu's and places popup's owners, the layout-line writers, the bar's commands and the action handlers.
#pragma once

#include <cstdint>

struct ActionHandlers;

void RegisterStartMenuWiring();
// A command of the start-menu table: the handler its key binding runs (the photo command: the movies' start
// command); false when it has none.
bool RunBarCommand(int32_t command);
// The waypoints window's key and the start menu's places popup.
void AddStartMenuActionHandlers(ActionHandlers& handlers);
