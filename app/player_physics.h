// The local player's physics character and world queries over the physics engine, the character controllers and
// the terrain: the player's mover and world tables.
#pragma once

class PlayerMover;
class PlayerWorld;

// The mover of the player's live physics character; null while the player has none.
PlayerMover* PlayerPhysicsMover();
// The world the player queries (terrain ground and water, physics rays).
PlayerWorld* PlayerPhysicsWorld();
