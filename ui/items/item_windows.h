// What the item code calls in the windows built above it (the pack, gear, vault, merchant, corpse, trainer, recipes,
// companion bags, the vehicle equipment list, the action bars, the weapon HUD and the player, the chat's link
// insert). Their owners fill the table at start-up; a null entry does what the item code gives for a missing window.
#pragma once

#include <cstdint>

struct ItemAction;

struct ItemWindowLinks {
    // ---- Action bars
    // Clears every action-bar slot showing the action.
    void (*releaseBarAction)(const ItemAction* action) = nullptr;
};

ItemWindowLinks& ItemWindows();
// Every entry back to null (tests).
void ResetItemWindows();
// The "ItemWindows.<entry>" names still null, at most capacity of them; the count of all.
int ItemWindowsMissing(const char** names, int capacity);
