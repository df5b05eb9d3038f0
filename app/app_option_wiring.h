// The application's own options and bytes that the world, the player and the HUD read: the far view distance, the
// occlusion, blob-shadow, object-detail, engine-steering, scope-view and compass options, the overlay suppression,
// the pending action and the held cursor, and the player's scope, trigger and pending-action state.
#pragma once

void RegisterAppOptionWiring();
