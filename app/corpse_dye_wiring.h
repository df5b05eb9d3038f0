// Fills the corpse loot window's and the dye kit's entries at start-up: both windows in their factory slots, the
// corpse messages' and requests' calls into the corpse window, the dye preview's item opener, the player's equipment
// changes to the preview, the pack's release of a slot the dye kit holds, the item menu of the corpse rows, and the
// desktop's closing of the small popups a press misses.
#pragma once

void RegisterCorpseDyeHooks();
