// The weapon-type record of a hand: hit sounds and tracer, animation prefix, bolt-on points and class flags. The
// table itself ("weapontypes.ini") belongs to the UI side; until it is installed every lookup answers the built-in
// "barehanded" record.
#pragma once

#include <cstdint>
#include <string>

// The speed of the tracers of shots the projectile override does not set (units per second; "tracerspeed" sets it).
float& DefaultTracerSpeed();

// Class flags (first byte).
enum : uint8_t {
    kWeaponBarehanded = 0x01,
    kWeaponPistol = 0x02,
    kWeaponRifle = 0x04,
    kWeaponRange = 0x08,
    kWeaponTwoHanded = 0x10,
    kWeaponGrenade = 0x20,
    kWeaponShotgun = 0x40,
};
// More class flags (second byte).
enum : uint8_t {
    kWeaponMelee1 = 0x01,
    kWeaponMelee2 = 0x02,
    kWeaponHeavy = 0x04,
    kWeaponRocket = 0x08,
};

struct WeaponType {
    std::string name;
    std::string prefix;
    int32_t tracerId = 0;
    uint8_t tracerStep = 0;
    int32_t index = 0;
    float hitSound = 0;
    float missSound = 0;
    int32_t boltOnLeft = 255;  // 255: none
    int32_t boltOnRight = 255;
    uint8_t flags = 0;
    uint8_t moreFlags = 0;

    bool IsBarehanded() const { return flags & kWeaponBarehanded; }
    bool IsPistol() const { return flags & kWeaponPistol; }
    bool IsRifle() const { return flags & kWeaponRifle; }
    bool IsRange() const { return flags & kWeaponRange; }
    bool IsTwoHanded() const { return flags & kWeaponTwoHanded; }
    bool IsGrenade() const { return flags & kWeaponGrenade; }
    bool IsShotgun() const { return flags & kWeaponShotgun; }
    bool IsMelee1() const { return moreFlags & kWeaponMelee1; }
    bool IsMelee2() const { return moreFlags & kWeaponMelee2; }
    bool IsHeavy() const { return moreFlags & kWeaponHeavy; }
    bool IsRocket() const { return moreFlags & kWeaponRocket; }
};

// The built-in default: "barehanded", BAREHANDED, left bolt-on 4, right 0, everything else zero.
const WeaponType& BarehandedWeaponType();

namespace WeaponTypes {
// The record of that name (ignoring case) from the table's owner (ActorLink().findWeaponType), else the default
// record; never null.
const WeaponType* Find(const char* name);
}  // namespace WeaponTypes
