// Fills the local player's tables at start-up.
#pragma once

void RegisterPlayerHooks();
