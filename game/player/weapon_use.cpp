// Weapon use: the attack of a hand, reloads, and the fire, reload and projectile reports with their scrambling.
#include "game/player/weapon_use.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>

#include "core/log.h"
#include "game/entities/actor_links.h"
#include "game/entities/entity_links.h"
#include "game/entities/weapon_type.h"
#include "game/player/player.h"
#include "game/player/player_hooks.h"
#include "game/player/report_generator.h"
#include "net/packet_buffer.h"

namespace {

// The strings of the refusals, with the texts used when no string table answers.
struct GameText {
    int id;
    const char* text;
};
constexpr GameText kOutOfAmmo{1004, "Out of Ammo."};
constexpr GameText kNonOperational{1005, "Weapon is non operational."};
constexpr GameText kNotAttackable{1010, "You can't attack this character."};
constexpr const char* kCannotActNow = "You can't do that right now.";
constexpr const char* kDeadRefusal = "You can't do that while dead.";
// UI sounds ("event_%02d").
constexpr int kSoundNonOperational = 39, kSoundOutOfAmmo = 16;

// Two bits, 0x20000 and 0x80; either one is enough for UseWeapon to refuse.
constexpr uint32_t kStatusCannotAct = 0x20080;
constexpr uint32_t kSecondButton = 0x4;
constexpr uint32_t kItemUnaimed = 0x4000000;  // a pistol in both hands: attacks go without the crosshair
constexpr int32_t kLifeTargetFlag = 0x2;      // the target's wider reaction reach
// Melee attack actions.
constexpr int kActionLeft = 135, kActionRight = 3, kActionMeleeRight = 129;
// The refusal waits, the special slot's interval and the hand-switch cap.
constexpr double kRefusalWait = 0.5, kNotAttackableWait = 1.0, kSpecialWait = 0.4, kSpecialInterval = 0.9;
constexpr double kSwitchNoItem = 0.75, kSwitchFirearmCap = 0.3;
// The starting distance for the crosshair pick: a target is taken only when the hook reports
// something nearer.
constexpr float kBehindPlayer = 1e38f;

// Body zones: the first rule whose text the part's name contains.
constexpr struct {
    // Matched as a case-sensitive substring in array order, so a new rule placed higher takes over
    // names that a lower one would also match.
    const char* text;
    uint8_t zone;
} kZoneRules[] = {
    {"_head", kZoneHead},       {"_pelvis", kZoneBody},    {"l_thigh", kZoneLeg},    {"l_calf", kZoneLeg},
    {"_foot", kZoneLeg},        {"_toe", kZoneLeg},        {"r_thigh", kZoneLeg},    {"r_calf", kZoneLeg},
    {"_spine", kZoneBody},      {"_neck", kZoneBody},      {"l_clavicle", kZoneBody}, {"l_upperarm", kZoneArm},
    {"l_forearm", kZoneArm},    {"l_hand", kZoneArm},      {"l_finger", kZoneArm},   {"r_clavicle", kZoneBody},
    {"r_upperarm", kZoneArm},   {"r_forearm", kZoneArm},   {"r_hand", kZoneArm},     {"r_finger", kZoneArm},
};

// The built-in text serves when the hook is unset, returns null or returns an empty string.
const char* Text(const GameText& t) {
    const char* text = PlayerHook().gameString ? PlayerHook().gameString(t.id) : nullptr;
    return text && *text ? text : t.text;
}
// A system chat line (kind 49).
void SystemChatLine(const char* text) {
    if (ActorLink().addChatMessage)
        ActorLink().addChatMessage("", text, 0, 49);
}
// The UI sound "event_%02d".
void UiSound(int number) {
    char name[16];
    std::snprintf(name, sizeof name, "event_%02d", number);
    if (EntityShell().playUISound)
        EntityShell().playUISound(name);
}
double NowGameTime() {
    return PlayerHook().gameTime ? PlayerHook().gameTime() : 0.0;
}
// Without the hook the version is 0, which leaves targets and zones unscrambled as long as the
// threshold is above 0.
int DataVersion() {
    return PlayerHook().serverDataVersion ? PlayerHook().serverDataVersion() : 0;
}
bool DyeWindowOpen() {
    return PlayerHook().dyeWindowOpen && PlayerHook().dyeWindowOpen();
}
// Only the right and left hands hold an item; for other values it returns false without asking the
// hook, and the item keeps what it had.
bool HandItem(int hand, PlayerHandItem* item) {
    return (hand == kHandRight || hand == kHandLeft) && PlayerHook().handItem && PlayerHook().handItem(hand, item);
}
// The index of a hand's next use time.
int UseIndex(int hand) {
    // Each slot has its own timer; any value other than left or special, mount weapons included,
    // uses the right hand's.
    return hand == kHandLeft ? 1 : hand == kHandSpecial ? 2 : 0;
}

}  // namespace

// ---- The reports on the wire ---------------------------------------------------------------------------------------

bool WriteAimReport(PacketBuffer& out, uint8_t combatMode, uint8_t lookX, uint8_t lookY) {
    out.BeginMessage(kMessageAim);
    // Any nonzero mode goes out as 1.
    out.WriteUInt8(combatMode ? 1 : 0);
    out.WriteUInt8(lookX);
    out.WriteUInt8(lookY);
    return out.EndMessage();
}

// The order and widths of these writes are the message format: the direction goes as floats, the
// origin as doubles.
bool WriteFireReport(PacketBuffer& out, const FireReport& r) {
    out.BeginMessage(kMessageFireReport);
    out.WriteUInt8(r.hand);
    out.WriteDouble(r.gameTime);
    out.WriteUInt16(r.target);
    for (float v : r.direction)
        out.WriteFloat(v);
    for (double v : r.origin)
        out.WriteDouble(v);
    out.WriteUInt8(r.zone);
    // A constant byte that holds its place; without it the two fields after it would move up by
    // one.
    out.WriteUInt8(0);
    out.WriteUInt8(r.mountWeapon);
    out.WriteUInt8(r.scopeZoom);
    return out.EndMessage();
}

bool WriteReloadRequest(PacketBuffer& out, uint8_t hand, bool mountWeapon) {
    out.BeginMessage(kMessageReload);
    out.WriteUInt8(hand);
    out.WriteUInt16(0xFFFF);
    // The last byte exists only for a mount weapon, so the body is three bytes for a hand and four
    // for a mount.
    if (mountWeapon)
        out.WriteUInt8(1);
    return out.EndMessage();
}

// Direction goes before start, both in the parameters and on the wire, whereas
// ReportProjectileFire takes start first.
bool WriteProjectileFire(PacketBuffer& out, const float direction[3], const double start[3], double gameTime) {
    out.BeginMessage(kMessageProjectileFire);
    for (int i = 0; i < 3; ++i)
        out.WriteFloat(direction[i]);
    for (int i = 0; i < 3; ++i)
        out.WriteDouble(start[i]);
    out.WriteDouble(gameTime);
    return out.EndMessage();
}

bool WriteProjectileImpact(PacketBuffer& out, int32_t impact, const double position[3], double gameTime) {
    out.BeginMessage(kMessageProjectileImpact);
    out.WriteInt32(impact);
    for (int i = 0; i < 3; ++i)
        out.WriteDouble(position[i]);
    out.WriteDouble(gameTime);
    return out.EndMessage();
}

// No name means no part was hit and gives kZoneNone; a name that matches no rule still counts as a
// body hit.
uint8_t BodyZoneOfPart(const char* partName) {
    if (!partName)
        return kZoneNone;
    for (const auto& rule : kZoneRules)
        if (std::strstr(partName, rule.text))
            return rule.zone;
    return kZoneBody;
}

// ---- Scrambling ----------------------------------------------------------------------------------------------------

uint32_t Player::AdvanceShotSequence() {
    // The result is the state in which Draw leaves reportGenerator, not the value Draw returns.
    report_generator::Draw(reportGenerator);
    return uint32_t(reportGenerator);
}

// True for a hand whose item uses ammunition. A grenade in the right hand is ruled out first,
// whatever its item says; a missing weapon type does not count as a grenade.
bool Player::TakesCharges(int slot) {
    if (slot != kHandRight && slot != kHandLeft)
        return false;
    if (slot == kHandRight && rightWeaponType && rightWeaponType->IsGrenade())
        return false;
    PlayerHandItem item;
    return PlayerHook().handItem && PlayerHook().handItem(slot, &item) && item.ammunition != 0;
}

// Below the threshold version the value goes out as it is. ScrambleZone follows the same rule, so
// both fields of a report are either scrambled or plain.
uint16_t Player::ScrambleTarget(uint16_t target) {
    if (DataVersion() < report_generator::kScrambleFromVersion)
        return target;
    return report_generator::ScrambleTarget(reportGenerator, target);
}

uint8_t Player::ScrambleZone(uint8_t zone) {
    if (DataVersion() < report_generator::kScrambleFromVersion)
        return zone;
    return report_generator::ScrambleZone(reportGenerator, zone);
}

// ---- The attack ----------------------------------------------------------------------------------------------------

bool Player::IsUnaimedAttack(int hand) {
    // Mounts decide before any weapon is looked at: on a creature attacks are unaimed, on a
    // flagged mount they are not.
    if (IsOnCreatureMount())
        return true;
    if (IsOnFlaggedMount())
        return false;
    PlayerHandItem right;
    // The right hand's item or a shotgun settles it for every hand, even when the left one is
    // asked about.
    if ((HandItem(kHandRight, &right) && (right.flags & kItemUnaimed)) || IsShotgunWeapon())
        return true;
    // An attack with both hands is unaimed only if both weapons are melee; one firearm is enough
    // to need aiming.
    if (hand == kHandBoth)
        return IsMeleeWeapon(kHandRight) && IsMeleeWeapon(kHandLeft);
    return (hand == kHandRight || hand == kHandLeft) && IsMeleeWeapon(hand);
}

// Runs numbered steps from permission to report. Each refusal returns false before lastUseTime,
// the charges or a fire report are touched, though it may set the hand's next use time, request a
// reload or, late on, leave the active hand switched. True means the attack went through.
bool Player::UseWeapon(bool pickTarget, bool impactFlag, uint32_t buttons, bool mountWeapon) {
    const double now = NowGameTime();
    // 1. Only in combat mode, and not while dyeing.
    if (!combatMode || DyeWindowOpen())
        return false;
    const bool twoHanded = IsTwoHandedGrip();
    // 2. The hand.
    int hand = kHandRight;
    if (mountWeapon) {
        hand = kHandRight;
    } else if (effectId == 0) {
        // With no effect active the second button means the left hand. A two-handed grip has no
        // separate left hand, so a firearm refuses the button and any other weapon attacks with
        // the right.
        if (buttons & kSecondButton) {
            if (twoHanded) {
                if (IsFirearmHand(kHandRight))
                    return false;
                hand = kHandRight;
            } else {
                hand = kHandLeft;
            }
        }
    } else if (buttons & kSecondButton) {
        // With an effect active the second button belongs to the special slot instead of the left
        // hand.
        hand = kHandSpecial;
    } else if (!twoHanded && !IsBarehanded(kHandLeft)) {
        // Alternating hands: the left one within the window after a use, on one frame in three.
        const double window = IsMeleeWeapon(kHandLeft) ? 1.0 : 0.5;
        // Frame 7 leaves 1 when divided by 3 and picks the left hand, frames 8 and 9 keep the
        // right. Without a counter the frame is 0 and the left hand is not chosen here.
        const uint32_t frame = PlayerHook().frameCounter ? PlayerHook().frameCounter() : 0;
        if (now - lastUseTime < window && frame % 3 == 1)
            hand = kHandLeft;
    }
    // A reference, so each later write to nextUse lands in this hand's own timer and leaves the
    // other slots free to act.
    double& nextUse = nextUseTime[UseIndex(hand)];
    // 3. The hand is not ready yet.
    if (nextUse > now)
        return false;
    // 4. The status forbids acting.
    if (stateFlags & kStatusCannotAct) {
        SystemChatLine(kCannotActNow);
        // Until this wait runs out, step 3 returns first, so holding the button does not fill the
        // chat with the same line.
        nextUse = now + kRefusalWait;
        return false;
    }
    // 5. The item of the hand.
    double interval = 0.5;
    PlayerHandItem item;
    bool haveItem = false;
    if (hand == kHandRight || hand == kHandLeft) {
        if (mountWeapon && GetMount())
            GetMount()->activeWeaponSlot = kHandRight;
        if (!mountWeapon && HandItem(hand, &item)) {
            haveItem = true;
            // The zero test is separate because an item whose minimum is 0 would otherwise pass
            // when fully worn. A condition of 5 with a minimum of 10 is refused too.
            if (item.condition == 0 || item.condition < item.minCondition) {
                SystemChatLine(Text(kNonOperational));
                UiSound(kSoundNonOperational);
                nextUse = now + kRefusalWait;
                return false;
            }
            // Intervals are in tenths of a second, so 12 means 1.2 s. An item without charges, or
            // with no interval set, keeps half a second.
            if (item.charges > 0)
                interval = item.interval > 0 ? item.interval / 10.0 : 0.5;
            // Only an item that uses ammunition can run dry; others go on with no charges. Spare
            // ammunition turns the refusal into a reload request.
            if (item.ammunition != 0 && item.charges <= 0) {
                const int32_t spare = PlayerHook().hudSpareAmmo ? PlayerHook().hudSpareAmmo(hand) : 0;
                if (spare > 0) {
                    // RequestReload works out the hands itself, so with two firearms both are
                    // reloaded, not just the empty one.
                    RequestReload(false);
                } else {
                    SystemChatLine(Text(kOutOfAmmo));
                    UiSound(kSoundOutOfAmmo);
                }
                nextUse = now + kRefusalWait;
                return false;
            }
        }
    }
    // 6. Switching hands waits for the previous hand's switch time.
    if (hand != kHandSpecial && !mountWeapon && hand != int(activeWeaponSlot)) {
        const int previous = int(activeWeaponSlot);
        PlayerHandItem before;
        double switchTime = kSwitchNoItem;
        // Dividing tenths by 20 gives half the previous weapon's interval in seconds: 12 makes 0.6
        // s, which the cap below cuts to 0.3 s for a firearm.
        if (previous != kHandSpecial && HandItem(previous, &before))
            switchTime = before.interval / 20.0;
        if (IsFirearmHand(previous) && switchTime > kSwitchFirearmCap)
            switchTime = kSwitchFirearmCap;
        if (now - lastUseTime < switchTime) {
            // The wait ends exactly when the switch does, counted from the last use and not from
            // this attempt, so repeated presses do not prolong it.
            nextUse = lastUseTime + switchTime;
            return false;
        }
        activeWeaponSlot = uint32_t(hand);
    }
    // 7. The target under the crosshair.
    uint16_t target = kNoTarget;
    Actor* selected = PlayerHook().selectedTarget ? PlayerHook().selectedTarget() : nullptr;
    const char* partName = nullptr;
    bool picked = false;
    if (pickTarget && selected) {
        // Checked before the crosshair pick, so a protected target refuses the attack even when
        // the crosshair is elsewhere.
        if (!selected->IsAttackable()) {
            SystemChatLine(Text(kNotAttackable));
            nextUse = now + kNotAttackableWait;
            return false;
        }
        uint16_t slotPicked = kNoTarget;
        float distance = kBehindPlayer;
        picked = PlayerHook().crosshairPick && PlayerHook().crosshairPick(&slotPicked, &partName, &distance);
        // picked may stay true while target is still kNoTarget, when the hit was not nearer than
        // the starting distance; step 11 therefore tests both before it uses the part name.
        if (picked && distance < kBehindPlayer)
            target = slotPicked;
        if (hand == kHandSpecial) {
            // A special attack on a selected target holds both hands for 0.4 s and its own slot
            // for 0.9 s. Here nextUse refers to the special slot, so step 8 does not overwrite the
            // hands' times.
            nextUseTime[0] = nextUseTime[1] = now + kSpecialWait;
            interval = kSpecialInterval;
        }
    }
    // 8. The hand's next use.
    nextUse = now + interval;
    // The special slot counts as melee whatever the hands hold, so it plays no fire animation and
    // is reported directly.
    const bool melee = hand == kHandSpecial || IsMeleeWeapon(hand);
    // 9. Melee, bare-handed and special attacks: the attack action, and a target in reach and in front reacts.
    if (melee && !mountWeapon) {
        bool reacts = false;
        if (pickTarget && selected) {
            // The vector runs from the target to the player, and height is left out of the reach.
            const double dx = Pos.x - selected->Pos.x, dy = Pos.y - selected->Pos.y;
            const double reach = (selected->animationFlags & kLifeTargetFlag) ? 500.0 : 300.0;
            if (std::sqrt(dx * dx + dy * dy) < reach) {
                // Angles are in tenths of a degree, 3600 to the full turn. With the player at the
                // origin, heading 900 and the target at x = 100, atan2(0, -100) gives 1800 and the
                // heading term is 0, so the angle is 1800.
                double angle = std::atan2(dy, dx) * 1800.0 / std::numbers::pi - (GetHeading() - 900.0);
                angle = std::fmod(angle, 3600.0);
                // fmod keeps the sign of its input, so -100 has to become 3500 before the range
                // test.
                if (angle < 0)
                    angle += 3600.0;
                // Straight ahead is 1800, so this accepts 45 degrees to either side.
                reacts = angle >= 1350.0 && angle <= 2250.0;
            }
        }
        if (hand != kHandSpecial && PlayerHook().playAction) {
            const int action = hand == kHandLeft                                                   ? kActionLeft
                               : (rightWeaponType->IsMelee1() || rightWeaponType->IsMelee2()) ? kActionMeleeRight
                                                                                                : kActionRight;
            PlayerHook().playAction(this, action, nullptr, true, 0);
            // The target plays the attacker's action with the attacker passed along; a player who
            // has selected himself must not react to his own blow.
            if (reacts && selected != this)
                PlayerHook().playAction(selected, action, this, false, 50);
        }
    }
    // 10. Firearms (and every mount weapon) play the fire animation.
    if (!melee || mountWeapon) {
        // The animation belongs to whoever carries the weapon: the mount for a mount weapon,
        // otherwise the player.
        if (mountWeapon && GetMount())
            GetMount()->QueueShot(kHandRight, selected, true, true);
        else if (!mountWeapon)
            QueueShot(kHandBoth, nullptr, false, true);
    }
    // 11. The report.
    if (melee || (mountWeapon && IsUnaimedAttack(kHandBoth))) {
        // A zone is named only when the pick gave a target; otherwise kZoneNone goes into the
        // report.
        const uint8_t zone = picked && target != kNoTarget ? BodyZoneOfPart(partName) : uint8_t(kZoneNone);
        const uint16_t sent = ScrambleTarget(target);
        // These attacks have no line of fire, so origin and direction go out as zeros.
        const double origin[3] = {0, 0, 0};
        const float direction[3] = {0, 0, 0};
        ReportFire(hand, sent, origin, direction, ScrambleZone(zone), mountWeapon);
    } else if (mountWeapon) {
        // An aimed shot makes no ReportFire call here; the weaponEffects hook is given the target
        // already scrambled and must not have it scrambled again.
        const uint16_t sent = ScrambleTarget(target);
        if (PlayerHook().weaponEffects && GetMount())
            PlayerHook().weaponEffects(GetMount(), kHandRight, sent, impactFlag, true);
    } else if (!IsGrenadeWeapon()) {
        // Grenades skip this branch, and step 12 takes no charge for them either.
        const uint16_t sent = ScrambleTarget(target);
        if (PlayerHook().weaponEffects)
            PlayerHook().weaponEffects(this, hand, sent, impactFlag, false);
        if (PlayerHook().applyRecoil)
            PlayerHook().applyRecoil(int(activeWeaponSlot));
    }
    // 12. The use is recorded; a shot takes a loaded charge.
    lastUseTime = now;
    // haveItem stays false for a mount weapon, so the charges of the hand's own item are left
    // alone.
    if (haveItem && item.charges > 0 && !IsGrenadeWeapon()) {
        // item is a local copy, so the new count has to be handed back through the hook, or the
        // next use would see the old one.
        --item.charges;
        if (PlayerHook().setHandCharges)
            PlayerHook().setHandCharges(hand, item.charges);
        if (PlayerHook().hudUpdateAmmo)
            PlayerHook().hudUpdateAmmo(hand, item.charges);
    }
    if ((hand == kHandRight || hand == kHandLeft) && PlayerHook().hudFired)
        PlayerHook().hudFired(hand);
    return true;
}

// ---- Reloads -------------------------------------------------------------------------------------------------------

void Player::RequestReload(bool mountWeapon) {
    // Nothing is requested during automatic movement, for a mount weapon as well as for the hands.
    if (IsAutoMoving())
        return;
    if (mountWeapon) {
        SendReload(kHandRight, true);
        return;
    }
    // Two firearms make one request for both hands instead of two messages; with no firearm in
    // either hand nothing is sent.
    const bool right = IsFirearmHand(kHandRight), left = IsFirearmHand(kHandLeft);
    if (right && left)
        SendReload(kHandBoth, false);
    else if (right)
        SendReload(kHandRight, false);
    else if (left)
        SendReload(kHandLeft, false);
}

// Every reload request passes through here, so the refusal for the dead covers hands and mounts
// alike.
void Player::SendReload(int hand, bool mountWeapon) {
    if (!IsAlive()) {
        SystemChatLine(kDeadRefusal);
        return;
    }
    LogPrintf(8, "Reload Slot: %d\n", hand);
    // Without a connection the request is silently dropped.
    if (PacketBuffer* out = PlayerHook().connection ? PlayerHook().connection() : nullptr)
        WriteReloadRequest(*out, static_cast<uint8_t>(hand), mountWeapon);
}

// ---- Reports -------------------------------------------------------------------------------------------------------

void Player::ReportFire(int hand, uint16_t target, const double origin[3], const float direction[3], uint8_t zone,
                        bool mountWeapon) {
    const uint8_t lookX = LookByte(lookOffsets[0]), lookY = LookByte(lookOffsets[1]);
    // The packed bytes are compared, not the raw offsets, so a movement too small to change a byte
    // sends nothing. The aim goes out ahead of the shot, so the fire report follows the look it
    // was made with.
    if (lookX != lastLook[0] || lookY != lastLook[1])
        SendAim(lookX, lookY);
    LogPrintf(8, "ReportFire: %d\n", hand);
    PacketBuffer* out = PlayerHook().connection ? PlayerHook().connection() : nullptr;
    if (!out)
        return;
    FireReport r;
    r.hand = static_cast<uint8_t>(hand);
    r.gameTime = NowGameTime();
    r.target = target;
    for (int i = 0; i < 3; ++i) {
        // A null direction or origin is sent as zeros, the same as for a melee attack.
        r.direction[i] = direction ? direction[i] : 0.0f;
        r.origin[i] = origin ? origin[i] : 0.0;
    }
    r.zone = zone;
    r.mountWeapon = mountWeapon ? 1 : 0;
    const int zoom = PlayerHook().scopeZoom ? PlayerHook().scopeZoom() : 0;
    // Held to one byte: a zoom of 300 goes out as 255, where a bare cast would give 44.
    r.scopeZoom = static_cast<uint8_t>(zoom < 0 ? 0 : zoom > 255 ? 255 : zoom);
    WriteFireReport(*out, r);
}

// The time sent is that of the report, not one passed in by the caller. The writer takes direction
// before start, the reverse of this method's parameters.
void Player::ReportProjectileFire(const double start[3], const float direction[3]) {
    LogPrintf(8, "ProjectileFire\n");
    if (PacketBuffer* out = PlayerHook().connection ? PlayerHook().connection() : nullptr)
        WriteProjectileFire(*out, direction, start, NowGameTime());
}

// As with the launch, the time is taken on sending, and without a connection only the log line
// remains.
void Player::ReportProjectileImpact(const double position[3], int32_t impact) {
    LogPrintf(8, "ProjectileImpact: %d\n", impact);
    if (PacketBuffer* out = PlayerHook().connection ? PlayerHook().connection() : nullptr)
        WriteProjectileImpact(*out, impact, position, NowGameTime());
}
