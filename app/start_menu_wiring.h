// Fills the start-menu bar's, the Navigator's and the waypoints' tables at start-up: their window factories, the
// start menu's and places popup's owners, the layout-line writers, the bar's commands and the action handlers.
#pragma once

struct ActionHandlers;

void RegisterStartMenuWiring();
// The waypoints window's key and the start menu's places popup.
void AddStartMenuActionHandlers(ActionHandlers& handlers);
