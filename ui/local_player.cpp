// The local player's state as the UI's requests read it, over the actor of the player link.
#include "ui/local_player.h"

#include "game/entities/actor.h"
#include "game/entities/entity_links.h"
#include "game/entities/weapon_type.h"
#include "models/anim/v3d_anim_tree.h"

namespace local_player {

// The link's instance function may itself be unset, so it is tested before the call. The other
// functions here ask again each time and handle null themselves.
Actor* Get() {
    return PlayerLink().instance ? PlayerLink().instance() : nullptr;
}

bool IsDead() {
    // Either bit is enough. Without a player the flags are 0, which reads as alive.
    return (AnimationFlags() & (kAnimDead | kAnimDestroyed)) != 0;
}

int32_t Stance() {
    Actor* p = Get();
    return p ? p->stance : kStanceUpright;
}

bool IsSitting() {
    Actor* p = Get();
    return p && p->IsSitting();
}

bool IsMounted() {
    Actor* p = Get();
    return p && p->IsMounted();
}

uint32_t AnimationFlags() {
    Actor* p = Get();
    return p ? p->animationFlags : 0;
}

uint32_t StateFlags() {
    Actor* p = Get();
    return p ? p->stateFlags : 0;
}

bool SecondaryRunning() {
    Actor* p = Get();
    // The secondary slot can exist with no clip in it, and that counts as not running.
    return p && p->secondaryClip && p->secondaryClip->clip;
}

bool BareHanded() {
    Actor* p = Get();
    // No player and no weapon type both count as bare-handed.
    return !p || !p->rightWeaponType || p->rightWeaponType->IsBarehanded();
}

int32_t Attribute(int32_t index) {
    Actor* p = Get();
    // An index outside 0 to 255 reads as 0, the same as no player.
    return p && index >= 0 && index < 256 ? p->attributes[index] : 0;
}

void LoadSecondaryAnimation(const char* name) {
    if (Actor* p = Get())
        p->LoadSecondaryAnimation(name, true, true);
}

void SetStance(int32_t stance, bool force) {
    if (Actor* p = Get())
        p->SetStance(stance, force, nullptr);
}

}  // namespace local_player
