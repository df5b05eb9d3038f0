// The world's scrub: its load, the scene's ground-cover entries, the seasons' ground cover, and its release.
#pragma once

// Fills World.loadScrub, the scene's scrub entries, the seasons' ground-cover entry and the entity shell's
// ground-cover record.
void RegisterGroundCoverHooks();
// Frees the world's scrub and the scrub system (nothing without one); before the terrain it grows on goes.
void FreeGroundCover();
// The scrub's far distance as a percentage (1..100) of what its file gave; nothing without a loaded scrub.
void SetGroundCoverDistance(int percent);
