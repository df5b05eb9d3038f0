// Shared by the game port adapters: the opaque handles are the world core's own actors.
#pragma once

#include "game/entities/actor.h"
#include "net/messages/game_ports.h"

inline Actor* AsActor(GameChar* c) { return reinterpret_cast<Actor*>(c); }
inline GameChar* AsChar(Actor* a) { return reinterpret_cast<GameChar*>(a); }
inline UID AsUid(const GameUid& u) { return UID{uint32_t(u.low), uint32_t(u.high)}; }

// The character operations over the actors and the movement replicators of the world's characters.
ICharacterOps* AppCharacterPort();
IMovementSync* AppMovementPort();
