// The interior level loader's entries of the asset cache's and the world's tables.
#pragma once

// Fills LevelLoader and the level entries of ResourceLink.
void RegisterLevelHooks();
