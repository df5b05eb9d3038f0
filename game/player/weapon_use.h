// The player's weapon reports on the wire (aim 2013, fire 2014, reload 2040, projectile impact 2123 and projectile
// fire 2124), the body zone of a hit model part and the name of a first-person weapon clip. The player's own
// operations (Player::UseWeapon and its neighbours) are declared with the player.
#pragma once

#include <cstdint>
#include <string>

class PacketBuffer;

enum : int {
    kMessageAim = 2013,
    kMessageFireReport = 2014,
    kMessageReload = 2040,
    kMessageProjectileImpact = 2123,
    kMessageProjectileFire = 2124,
};

// Hands and the special slot as the reports number them.
enum : int { kHandRight = 27, kHandLeft = 28, kHandSpecial = 30, kHandBoth = 255 };
// Body zones of the hit-zone byte.
enum : uint8_t { kZoneNone = 0, kZoneHead = 1, kZoneArm = 2, kZoneLeg = 3, kZoneBody = 4 };
// No target in a fire report.
inline constexpr uint16_t kNoTarget = 0xFFFF;

// A fire report as written (target and zone already scrambled where the data version asks for it).
struct FireReport {
    uint8_t hand = kHandRight;
    double gameTime = 0;
    uint16_t target = kNoTarget;
    float direction[3] = {0, 0, 0};
    double origin[3] = {0, 0, 0};
    uint8_t zone = kZoneNone;
    uint8_t mountWeapon = 0;
    uint8_t scopeZoom = 0;
};

// The writers; each false when the connection refused the message (closed or full).
bool WriteAimReport(PacketBuffer& out, uint8_t combatMode, uint8_t lookX, uint8_t lookY);
bool WriteFireReport(PacketBuffer& out, const FireReport& report);
// Hand 27, 28 or 255; the mount-weapon byte only for the mount's weapon.
bool WriteReloadRequest(PacketBuffer& out, uint8_t hand, bool mountWeapon);
bool WriteProjectileFire(PacketBuffer& out, const float direction[3], const double start[3], double gameTime);
bool WriteProjectileImpact(PacketBuffer& out, int32_t impact, const double position[3], double gameTime);

// A look offset (0 to 1) as the reports carry it: x 255, truncated.
inline uint8_t LookByte(float offset) {
    const float v = offset * 255.0f;
    return !(v > 0.0f) ? 0 : v >= 255.0f ? 255 : static_cast<uint8_t>(v);
}

// The body zone of a model part by its name (head, arm, leg, body; a part no rule names is body; null: none).
uint8_t BodyZoneOfPart(const char* partName);

// The first-person weapon actions and their names ("idle", "bob", "fire", "reload", "fire3", "attack", "rbpi").
enum WeaponAction : int { kWeaponIdle, kWeaponBob, kWeaponFire, kWeaponReload, kWeaponFire3, kWeaponAttack,
                          kWeaponRbpi, kWeaponActionCount };
const char* WeaponActionName(int action);

// What the clip name of a weapon action is made from: the hands' weapon types as the animation code sees them.
struct WeaponClipInput {
    int action = kWeaponIdle;
    int activeHand = kHandRight;
    bool combatMode = false;
    bool rightBare = true, leftBare = true;
    std::string rightBase, leftBase;  // the weapons' animation base names
    bool leftPistolOrMelee1 = false;  // the left weapon type has PISTOL or MELEE1
    bool activeMelee1 = false;        // the weapon of the active hand has MELEE1
    bool idleFlag = false;            // life-state flag 0x1
    bool sights = false;
    // The animation table of the weapon of a hand: the clip it names for an action (empty: none).
    std::string (*tableClip)(const void* context, bool leftHand, int action) = nullptr;
    const void* context = nullptr;
    // The random variant 1 or 2 of a melee fire.
    int variant = 1;
    // Whether the player's animation set has a clip of that name (the "_is" sights variant).
    bool (*hasClip)(const void* context, const std::string& name) = nullptr;
};
// The clip name; empty when nothing is played (a bare right hand outside combat mode with no weapon on the left).
std::string WeaponClipName(const WeaponClipInput& in);
