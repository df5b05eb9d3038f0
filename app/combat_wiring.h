// Fills the combat tables at start-up: the player's combat and weapon entries, the weapon HUD's factory and its
// links, and the weapon entries of the item windows.
#pragma once

struct ActionHandlers;

void RegisterCombatHooks();
// The aim and reload keys' handlers, and the polled fire keys' (which do nothing on a press).
void AddCombatActionHandlers(ActionHandlers& handlers);
