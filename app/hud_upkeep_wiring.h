// Fills the HUD upkeep's tables at start-up: the target box and statistics window factories, the target and weapon
// entries of the combat messages, the world frame's scope, recoil and upkeep entries.
#pragma once

void RegisterHudUpkeep();
