// The local player's state as the UI's requests read it, over the actor of the player link.
#include "ui/local_player.h"

#include "game/entities/actor.h"
#include "game/entities/entity_links.h"

namespace local_player {

Actor* Get() { return PlayerLink().instance ? PlayerLink().instance() : nullptr; }

bool IsDead() { return (AnimationFlags() & (kAnimDead | kAnimDestroyed)) != 0; }

int32_t Stance() { return 0; }

bool IsSitting() { return false; }

bool IsMounted() { return false; }

uint32_t AnimationFlags() { return 0; }

uint32_t StateFlags() { return 0; }

bool SecondaryRunning() { return false; }

bool BareHanded() { return true; }

int32_t Attribute(int32_t) { return 0; }

void LoadSecondaryAnimation(const char*) {}

void SetStance(int32_t, bool) {}

}  // namespace local_player
