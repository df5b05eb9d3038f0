// Fills the entries of the recipes window, the crafting queue, the trade window and the abilities trainer at
// start-up: their window factories, the favourites' layout lines and row menu, the pack's component counts and
// trade offers, the recipe questions of the requests, the reservations of the merchant's sell list, the skill
// changes of the attributes window, the trainer's entries of the item messages and the "trade" command.
#pragma once

struct ActionHandlers;

void RegisterCraftingWiring();
// The recipes window toggle.
void AddCraftingActionHandlers(ActionHandlers& handlers);
