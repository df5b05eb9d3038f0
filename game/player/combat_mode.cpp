// Combat mode: switching it with its queue, the mount's permission, the aim pose and the aim report (2013), the
// first-person weapon clips (played on the arms of first_person_arms.cpp).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "core/log.h"
#include "game/entities/actor_links.h"
#include "game/entities/entity_links.h"
#include "game/entities/animation_set.h"
#include "game/entities/object_model.h"
#include "game/entities/weapon_type.h"
#include "game/player/player.h"
#include "game/player/player_events.h"
#include "game/player/player_hooks.h"
#include "game/player/weapon_use.h"
#include "models/anim/v3d_anim.h"
#include "models/anim/v3d_skeleton.h"
#include "net/packet_buffer.h"
#include "scene/v3d_object.h"

namespace {

constexpr const char* kDyeRefusal = "You can't enter combat mode while dying equipment.";
constexpr int kDyeRefusalSound = 0;
// Mount capability bits (the mount's flags word).
constexpr uint32_t kMountOwnWeapon = 0x2, kMountFirearms = 0x4, kMountMelee = 0x8, kMountTwoHanded = 0x10;
constexpr int kMountCreature = 1;
// These two stances count as mounted in SetCombatMode, where they decide which camera modes are
// swapped and whether the mount gets the no-pick flag too.
constexpr int kStanceRiding = 4, kStanceDriving = 5;
constexpr uint32_t kLifeIdle = 0x1, kLifeCombatIdle = 0x40;
// A look offset must move by more than this many byte units before a new aim report.
constexpr int kLookReportStep = 14;
// Cross-fades of a weapon clip on the arms.
constexpr float kFireFade = 0.033f, kClipFade = 0.2f;
// While this action's key is held, PlayWeaponAnim uses the short fire fade for whatever clip it
// starts.
constexpr int kFireAction = 21;  // the primary attack's key action

// Indexed by the weapon action, so the order must match the action constants. Each word serves
// twice: as the ending of a clip name and as the property looked up in a weapon's model.
constexpr const char* kActionNames[kWeaponActionCount] = {"idle", "bob", "fire", "reload", "fire3", "attack", "rbpi"};

PlayerCamera* Camera() {
    return PlayerHook().camera ? PlayerHook().camera() : nullptr;
}
// Without a camera the answer is kGow, so UpdateAim still poses the weapon as it does for a
// third-person view.
int CameraMode() {
    PlayerCamera* camera = Camera();
    return camera ? camera->GetMode() : PlayerCamera::kGow;
}
bool FirstPersonView() {
    PlayerCamera* camera = Camera();
    return camera && camera->FirstPerson();
}

// The window's middle on the screen.
void WindowMiddle(int* x, int* y) {
    // The defaults stand when no hook reports the window, giving 400, 300. The origin is added
    // because the cursor is set in screen coordinates, not window ones.
    int width = 800, height = 600, originX = 0, originY = 0;
    if (PlayerHook().screenSize)
        PlayerHook().screenSize(&width, &height, &originX, &originY);
    *x = originX + width / 2;
    *y = originY + height / 2;
}

// The scene object's first-person flag: the camera's own player is skipped by the screen picks while it is set.
void SetFirstPersonFlag(Actor* actor, bool on) {
    if (actor && actor->sceneObject)
        V3D_SetObjectNoScreenPick(actor->sceneObject, on ? 1 : 0);
}

}  // namespace

const char* WeaponActionName(int action) {
    // An action out of range gives an empty string, not null, so the result can go straight into a
    // format call.
    return action >= 0 && action < kWeaponActionCount ? kActionNames[action] : "";
}

// ---- Mounts --------------------------------------------------------------------------------------------------------

bool Player::IsOnFlaggedMount() {
    Actor* mount = GetMount();
    return mount && (mount->flags & kMountOwnWeapon);
}

bool Player::IsOnCreatureMount() {
    Actor* mount = GetMount();
    // The flag test runs first and fails without a mount, which is what keeps the read of the
    // mount's class from touching a null pointer.
    return IsOnFlaggedMount() && int(mount->actorClass) == kMountCreature;
}

bool Player::IsFirearmHand(int hand) {
    // A firearm is found by elimination. The grenade and mount tests take no hand, so either of
    // them rules out both hands at once.
    return !IsMeleeWeapon(hand) && !IsGrenadeWeapon() && !IsOnFlaggedMount();
}

// Decides whether the mount lets the player fight with what is in hand. On foot the answer is yes.
// Otherwise the tests go from the broadest permission to the narrowest, and a weapon that none of
// them covers is allowed.
bool Player::CanToggleCombatMode() {
    Actor* mount = GetMount();
    if (!mount)
        return true;
    const uint32_t bits = mount->flags;
    // A mount with its own weapon, or one with all three permissions (0x4, 0x8 and 0x10, together
    // 0x1C), needs no look at the hands.
    if ((bits & kMountOwnWeapon) || (bits & (kMountFirearms | kMountMelee | kMountTwoHanded)) ==
                                        (kMountFirearms | kMountMelee | kMountTwoHanded))
        return true;
    if (IsTwoHandedGrip() && !(bits & kMountTwoHanded))
        return false;
    const bool right = IsFirearmHand(kHandRight), left = IsFirearmHand(kHandLeft);
    if (right || left) {
        if (!(bits & kMountFirearms))
            return false;
        // Two firearms also need the two-handed permission: a mount with only 0x4 allows one
        // pistol but refuses a pair.
        return !(right && left) || (bits & kMountTwoHanded);
    }
    if (IsMeleeWeapon(kHandRight))
        return (bits & kMountMelee) != 0;
    return true;
}

// ---- Switching -----------------------------------------------------------------------------------------------------

void Player::SetCombatMode(bool on, bool queue) {
    // Switches the mode at once and, when queue is set, also stores the value for
    // ProcessQueuedCombatMode. Asking for the current mode returns here, before the cursor, camera
    // or listeners are touched.
    const uint8_t value = on ? 1 : 0;
    if (value == combatMode)
        return;
    PlayerHooks& hooks = PlayerHook();
    // Only entering is refused while the dye window is open; leaving still works. A refused
    // request changes nothing and is not queued.
    if (on && hooks.dyeWindowOpen && hooks.dyeWindowOpen()) {
        if (ActorLink().addChatMessage)
            ActorLink().addChatMessage("", kDyeRefusal, 0, 49);
        char name[16];
        // The number is padded to two digits, so sound 0 is played as "event_00".
        std::snprintf(name, sizeof name, "event_%02d", kDyeRefusalSound);
        if (EntityShell().playUISound)
            EntityShell().playUISound(name);
        return;
    }
    PlayerCamera* camera = Camera();
    // The mode is read once, before any SetMode below, so the later decisions rest on the view the
    // player had when the switch began.
    const int mode = CameraMode();
    const bool mounted = stance == kStanceRiding || stance == kStanceDriving;
    bool hide;
    if (!on) {
        // The cursor comes back where combat mode held it: the window's middle.
        int x, y;
        WindowMiddle(&x, &y);
        if (hooks.setCursorPosition)
            hooks.setCursorPosition(x, y);
        if (hooks.showCursor)
            hooks.showCursor(true);
        // Undoes the swap made on entry: the aiming camera is meant for combat mode, so a mounted
        // player goes back to the follow camera.
        if (mounted && mode == PlayerCamera::kVehicleAim && camera)
            camera->SetMode(PlayerCamera::kFollow);
        // Out of combat the player's own model is skipped by picks just in the first-person views,
        // where it would sit right at the eye. In combat mode it is skipped in every view.
        hide = mode == PlayerCamera::kFirst || mode == PlayerCamera::kVehicleFirst ||
               mode == PlayerCamera::kVehicleFirstPhysics;
    } else {
        // If something else holds the cursor, it is neither hidden nor moved.
        if (!(hooks.cursorHeld && hooks.cursorHeld())) {
            if (hooks.showCursor)
                hooks.showCursor(false);
            int x, y;
            WindowMiddle(&x, &y);
            if (hooks.setCursorPosition)
                hooks.setCursorPosition(x, y);
        }
        if (FirstPersonView())
            PlayWeaponAnim(kWeaponIdle, false);
        if (camera) {
            // The mounted case is tested first, because the rotate mode appears in both branches:
            // mounted it leads to the aiming camera, on foot to kGow.
            if (mounted && (mode == PlayerCamera::kFollow || mode == PlayerCamera::kRotate))
                camera->SetMode(PlayerCamera::kVehicleAim);
            else if (mode == PlayerCamera::kRotate)
                camera->SetMode(PlayerCamera::kGow);
            camera->SetMouseLook(false);
        }
        hide = true;
    }
    SetFirstPersonFlag(this, hide);
    // The mount follows the combat mode itself, whatever the view, so it is pickable again as soon
    // as combat mode ends.
    if (mounted)
        SetFirstPersonFlag(GetMount(), on);
    // Listeners are told before the member changes. One that reads combatMode during the call
    // still sees the old mode and must use the value passed to it.
    RaisePlayerCombatMode(value);
    if (queue)
        combatQueue.push_back(value);
    combatMode = value;
}

void Player::ProcessQueuedCombatMode() {
    if (combatQueue.empty())
        return;
    // One entry is handled per call, oldest first. It is removed even when the player is dead, so
    // a stale switch does not wait for a later life.
    const uint8_t value = combatQueue.front();
    combatQueue.pop_front();
    // Queueing is off here, or the value would be put back on the queue it just came from. An
    // entry equal to the current mode does nothing.
    if (IsAlive())
        SetCombatMode(value != 0, false);
}

// ---- Aim -----------------------------------------------------------------------------------------------------------

void Player::SendAim(uint8_t lookX, uint8_t lookY) {
    // Without a connection the report is dropped, but the values below are still recorded as
    // reported, so UpdateAim does not try again until something changes.
    if (PacketBuffer* out = PlayerHook().connection ? PlayerHook().connection() : nullptr)
        WriteAimReport(*out, combatMode ? 1 : 0, lookX, lookY);
    lastLook[0] = LookByte(lookOffsets[0]);
    lastLook[1] = LookByte(lookOffsets[1]);
    lastCombatMode = combatMode;
}

void Player::UpdateAim() {
    // The mount's own weapon is used, so there is no pose and no report. Copying the mode keeps a
    // switch made while mounted from counting as news after dismounting.
    if (IsOnFlaggedMount()) {
        lastCombatMode = combatMode;
        aimPose = 0;
        return;
    }
    if (combatMode) {
        const int mode = CameraMode();
        if (FirstPersonView()) {
            aimPose = 1;
            PlayerCamera* camera = Camera();
            const float pitch = camera ? camera->GetPitch() : 0.0f;
            // Maps the pitch range 900 to -900 onto 0 to 1: a pitch of 900 gives 0, 0 gives 0.5
            // and -900 gives 1. The weapon pose is not set in this branch.
            lookOffsets[1] = (pitch - 900.0f) / -1800.0f;
        } else if (mode == PlayerCamera::kFollow || mode == PlayerCamera::kGow || mode == PlayerCamera::kVehicleAim ||
                   mode == PlayerCamera::kFree) {
            aimPose = 1;
            SetWeaponPose(true, lookOffsets[0], lookOffsets[1]);
        } else if (mode == PlayerCamera::kVehicleFirst) {
            // This view has no look offset, so both axes are held at 0.5, the middle of the range.
            lookOffsets[0] = lookOffsets[1] = 0.5f;
            aimPose = 1;
            SetWeaponPose(true, 0.5f, 0.5f);
        }
    } else if (!(animationFlags & kLifeCombatIdle) && aimPose) {
        // The pose is lowered only after the combat idle bit has gone from the animation flags.
        // Clearing aimPose makes this happen once instead of on each update.
        aimPose = 0;
        SetWeaponPose(false, 0.5f, 0.5f);
    }
    // The pose above is kept up for melee weapons as well; only the report is skipped.
    if (IsMeleeWeapon(int(activeWeaponSlot)))
        return;
    const uint8_t x = LookByte(lookOffsets[0]), y = LookByte(lookOffsets[1]);
    // A change of mode is reported at once, a look change only past the step on either axis: from
    // 128, a move to 142 sends nothing and a move to 143 does. The comparison is with the last
    // report, so slow drift adds up until it is sent.
    if (combatMode != lastCombatMode || std::abs(int(x) - int(lastLook[0])) > kLookReportStep ||
        std::abs(int(y) - int(lastLook[1])) > kLookReportStep)
        SendAim(x, y);
}

// ---- Weapon clips --------------------------------------------------------------------------------------------------

std::string WeaponClipName(const WeaponClipInput& in) {
    // Builds a clip name as a prefix, an underscore and the action's word, taking the name from
    // the weapon's own table where one applies. An empty result means there is nothing to play.
    // Each formatted piece is cut at 95 characters by the buffer.
    char buffer[96];
    const auto format2 = [&](const char* f, const std::string& a, const char* b) {
        std::snprintf(buffer, sizeof buffer, f, a.c_str(), b);
        return std::string(buffer);
    };
    const bool bothArmed = !in.rightBare && !in.leftBare;
    // The prefix.
    std::string prefix;
    if (in.action != kWeaponReload && bothArmed) {
        // A weapon in each hand uses the paired clips. With bases "r1" and "l1", firing the left
        // hand gives "l1dl" and everything else "r1d". A reload is left out, as it is played with
        // a single weapon's prefix.
        prefix = in.action == kWeaponFire && in.activeHand == kHandLeft ? in.leftBase + "dl" : in.rightBase + "d";
    } else if (in.rightBare) {
        // The right hand is empty here. A left pistol or class 1 melee weapon gives its base plus
        // "l"; otherwise the fists are shown, and only in combat mode.
        if (in.leftPistolOrMelee1)
            prefix = in.leftBase + "l";
        else if (in.combatMode)
            prefix = "melee";
        else
            return {};
    } else {
        // Also reached by the reload of a pair, which then uses the right weapon's base. At most
        // 16 characters of it are kept.
        prefix = in.rightBase.substr(0, 16);
    }
    int action = in.action;
    const auto tableClip = [&](bool leftHand, int a) {
        return in.tableClip ? in.tableClip(in.context, leftHand, a) : std::string();
    };
    std::string name;
    if (action != kWeaponIdle) {
        // Paired fire uses the built prefix directly, because a table belongs to one weapon and
        // could name a clip for that hand alone.
        if (action == kWeaponFire && bothArmed) {
            name = format2("%s_%s", prefix, WeaponActionName(action));
        } else {
            const bool leftHand = in.activeHand == kHandLeft && !in.leftBare;
            // With the right hand empty and the left not active there is no weapon whose table
            // could be asked, so the prefix is used.
            const std::string clip = in.rightBare && !leftHand ? std::string() : tableClip(leftHand, action);
            if (!clip.empty()) {
                name = format2("%s_%s", clip, WeaponActionName(action));
                // Class 1 melee attacks have numbered variants: variant 2 turns "x_fire" into
                // "x_fire02". The number is added only to names from the table.
                if (action == kWeaponFire && in.activeMelee1) {
                    std::snprintf(buffer, sizeof buffer, "%02d", in.variant);
                    name += buffer;
                }
            } else {
                name = format2("%s_%s", prefix, WeaponActionName(action));
            }
        }
    } else {
        // Without the idle flag and not aiming through the sights, the idle request becomes a bob.
        // This changes both the table entry looked up and the ending of the name.
        if (!in.idleFlag && !in.sights)
            action = kWeaponBob;
        std::string clip;
        // The table is asked when at least one hand is empty, and the hand passed is the one that
        // may hold a weapon. For a pair the prefix is used.
        if (in.rightBare || in.leftBare)
            clip = tableClip(in.rightBare, action);
        name = format2("%s_%s", clip.empty() ? prefix : clip, WeaponActionName(action));
    }
    // The sights version is optional: the ending is added only if the player has such a clip,
    // otherwise the plain one plays.
    if (in.sights && in.hasClip && in.hasClip(in.context, name + "_is"))
        name += "_is";
    return name;
}

namespace {

// The animation table of a hand's weapon: the clip its model names for the action.
std::string HandTableClip(const void* context, bool leftHand, int action) {
    // The context is the player that PlayWeaponAnim put into the input, so the cast is valid only
    // for input built there.
    const auto* player = static_cast<const Player*>(context);
    const int hand = leftHand ? kHandLeft : kHandRight;
    const ObjectModel* model = player->equipment ? player->equipment[hand].model : nullptr;
    const char* clip = model ? FindModelNodeProperty(model, WeaponActionName(action), true) : nullptr;
    return clip ? std::string(clip) : std::string();
}

bool PlayerHasClip(const void* context, const std::string& name) {
    const auto* player = static_cast<const Player*>(context);
    return player->animationSet && player->animationSet->FindAnimation(name.c_str()) != nullptr;
}

}  // namespace

// Collects the player's state into a WeaponClipInput, lets WeaponClipName choose the clip and
// starts it on the first-person arms. It does nothing on a mount with its own weapon.
void Player::PlayWeaponAnim(int action, bool force) {
    if (IsOnFlaggedMount() || action < 0 || action >= kWeaponActionCount)
        return;
    const int active = int(activeWeaponSlot);
    if (!force && (active == kHandRight || active == kHandLeft)) {
        // A mark of 1 on the active hand blocks every clip, and a mark of 2 lets only a reload
        // through. The force argument passes both.
        const uint8_t marked = handAction[active == kHandLeft ? 1 : 0];
        if (marked == 1 || (marked == 2 && action != kWeaponReload))
            return;
    }
    WeaponClipInput in;
    in.action = action;
    in.activeHand = active;
    in.combatMode = combatMode != 0;
    in.rightBare = IsBarehanded(kHandRight);
    in.leftBare = IsBarehanded(kHandLeft);
    in.rightBase = rightWeaponType ? rightWeaponType->prefix : std::string();
    in.leftBase = leftWeaponType ? leftWeaponType->prefix : std::string();
    in.leftPistolOrMelee1 = leftWeaponType && (leftWeaponType->IsPistol() || leftWeaponType->IsMelee1());
    const WeaponType* activeType = active == kHandLeft ? leftWeaponType : rightWeaponType;
    in.activeMelee1 = activeType && activeType->IsMelee1();
    in.idleFlag = (animationFlags & kLifeIdle) != 0;
    in.sights = sightsView != 0;
    in.tableClip = HandTableClip;
    in.hasClip = PlayerHasClip;
    in.context = this;
    // Picks variant 1 or 2 at random, which shows only in class 1 melee attacks.
    in.variant = std::rand() % 2 + 1;
    const std::string name = WeaponClipName(in);
    // A name equal to the one on the arms is left running; starting it again would make it jump
    // back to its beginning.
    if (name.empty() || name == armsClipName)
        return;
    V3DCLIP* clip = FindOrLoadLayerClip(name.c_str(), action == kWeaponIdle, 3);
    if (!clip)
        return;
    // Fire needs the short fade to show without delay. The idle arguments above and below test the
    // requested action, so an idle request that was named as a bob still counts as idle.
    const bool fast = action == kWeaponFire || (PlayerHook().isActionKeyDown && PlayerHook().isActionKeyDown(kFireAction));
    SetArmsClip(clip, name, fast ? kFireFade : kClipFade, action == kWeaponIdle);
    LogPrintf(10, "Weapon clip %s\n", name.c_str());
}

// ---- Equipment -----------------------------------------------------------------------------------------------------

void Player::SetEquipment(int slot, const ObjectDef* def, ObjectModel* record) {
    // The base class stores the item first, so the hand animation and the dye window below work on
    // the new equipment.
    Character::SetEquipment(slot, def, record);
    // The first-person arms take the grip of the item now in hand.
    if (slot == kHandRight || slot == kHandLeft)
        SetHandAnimation(def ? record : nullptr, slot);
    // The dye window's preview follows while it is open (which of its slots it shows is the window's to decide).
    PlayerHooks& hooks = PlayerHook();
    if (hooks.dyeWindowOpen && hooks.dyeWindowOpen() && hooks.dyePreviewSlotChanged)
        hooks.dyePreviewSlotChanged(slot, def != nullptr);
}
