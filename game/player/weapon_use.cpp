// Weapon use: the attack of a hand, reloads, and the fire, reload and projectile reports with their scrambling.
#include "game/player/weapon_use.h"

#include "game/player/player.h"

bool Player::UseWeapon(bool pickTarget, bool impactFlag, uint32_t buttons, bool mountWeapon) {
    (void)pickTarget, (void)impactFlag, (void)buttons, (void)mountWeapon;
    return false;
}
bool Player::IsUnaimedAttack(int hand) { (void)hand; return false; }
void Player::RequestReload(bool mountWeapon) { (void)mountWeapon; }
void Player::SendReload(int hand, bool mountWeapon) { (void)hand, (void)mountWeapon; }
void Player::ReportFire(int hand, uint16_t target, const double origin[3], const float direction[3], uint8_t zone,
                        bool mountWeapon) {
    (void)hand, (void)target, (void)origin, (void)direction, (void)zone, (void)mountWeapon;
}
void Player::ReportProjectileFire(const double start[3], const float direction[3]) { (void)start, (void)direction; }
void Player::ReportProjectileImpact(const double position[3], int32_t impact) { (void)position, (void)impact; }
uint16_t Player::ScrambleTarget(uint16_t target) { return target; }
uint8_t Player::ScrambleZone(uint8_t zone) { return zone; }
bool WriteAimReport(PacketBuffer&, uint8_t, uint8_t, uint8_t) { return false; }
bool WriteFireReport(PacketBuffer&, const FireReport&) { return false; }
bool WriteReloadRequest(PacketBuffer&, uint8_t, bool) { return false; }
bool WriteProjectileFire(PacketBuffer&, const float*, const double*, double) { return false; }
bool WriteProjectileImpact(PacketBuffer&, int32_t, const double*, double) { return false; }
uint8_t BodyZoneOfPart(const char*) { return 0; }
