// The shell's wiring of the game world: its entries of the world and world-entry tables, and the application values
// the entities read (EntityShell).
#pragma once

void RegisterWorldHooks();
