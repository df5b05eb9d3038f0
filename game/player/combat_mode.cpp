// Combat mode: switching it with its queue, the mount's permission, the aim report (2013), the first-person weapon
// clips and the first-person arms.
#include "game/player/player.h"
#include "game/player/weapon_use.h"

void Player::SetCombatMode(bool on, bool queue) {
    (void)queue;
    combatMode = on ? 1 : 0;
}
bool Player::CanToggleCombatMode() { return true; }
void Player::ProcessQueuedCombatMode() {}
void Player::UpdateAim() {}
void Player::SendAim(uint8_t lookX, uint8_t lookY) { (void)lookX, (void)lookY; }
void Player::PlayWeaponAnim(int action, bool force) { (void)action, (void)force; }
void Player::RebuildFirstPersonArms() {}
void Player::UpdateFirstPersonArms(double dt) { (void)dt; }
void Player::SetEquipment(int slot, const ObjectDef* def, ObjectModel* record) {
    Character::SetEquipment(slot, def, record);
}
bool Player::IsOnFlaggedMount() { return false; }
bool Player::IsOnCreatureMount() { return false; }
std::string WeaponClipName(const WeaponClipInput& in) { (void)in; return {}; }
const char* WeaponActionName(int action) { (void)action; return ""; }
