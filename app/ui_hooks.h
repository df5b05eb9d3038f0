// The shell's wiring of the UI manager: the world entry's world-and-UI creation and the leaving order, the tables
// that ask whether the UI manager exists, its skin table for the game windows, and the application values the UI
// manager reads (UiShell).
#pragma once

void RegisterUiManagerHooks();
