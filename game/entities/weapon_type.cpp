// The built-in weapon type and the lookup over the table's owner.
#include "game/entities/weapon_type.h"

#include "game/entities/actor_links.h"

namespace {

WeaponType MakeBarehanded() {
    WeaponType t;
    t.name = "barehanded";
    t.flags = kWeaponBarehanded;
    t.boltOnLeft = 4;
    t.boltOnRight = 0;
    return t;
}

}  // namespace

const WeaponType& BarehandedWeaponType() {
    static const WeaponType record = MakeBarehanded();
    return record;
}

namespace WeaponTypes {

const WeaponType* Find(const char* name) {
    const auto find = ActorLink().findWeaponType;
    const WeaponType* found = find ? find(name) : nullptr;
    return found ? found : &BarehandedWeaponType();
}

}  // namespace WeaponTypes
