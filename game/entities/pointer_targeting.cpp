// Pointer targeting: the pick step (aim, spread, shake, the pick request) and the target step (reach, cursor
// kinds, hovering, the clicks on objects, interiors, actors and the ground, the fire handler).
#include "game/entities/pointer_targeting.h"

#include <cmath>
#include <cstring>

#include "core/log.h"
#include "game/entities/actor.h"
#include "game/entities/actor_links.h"
#include "game/entities/actor_utils.h"
#include "game/entities/animation_controller.h"
#include "game/entities/entity_links.h"
#include "game/entities/flying_models.h"
#include "game/entities/game_world.h"
#include "game/entities/object_model.h"
#include "game/entities/random_generator.h"
#include "game/entities/world_commands.h"
#include "game/entities/world_object.h"
#include "models/anim/v3d_anim.h"
#include "platform/os/time_source.h"
#include "render/v3d_camera.h"
#include "scene/v3d_frame.h"
#include "scene/v3d_object.h"
#include "scene/v3d_queries.h"
#include "scene/v3d_scene.h"
#include "scene/visibility/v3d_view.h"

namespace {

// Cursor kinds.
enum : int {
    // Zero has a meaning of its own: the target step fires on a picked object only while the
    // frame's cursor kind is 0.
    kCursorPlain = 0,
    kCursorUse = 1,
    kCursorTalk = 2,
    kCursorMerchant = 3,
    kCursorItem = 4,
    kCursorStation118 = 6,
    kCursorRecipe9 = 9,
    kCursorLoot = 10,
    kCursorSkin = 11,
    kCursorRecipe12 = 12,
    kCursorVault = 13,
    kCursorMount = 14,
    kCursorMount2 = 15,
    kCursorWebLink = 16,
    kCursorMailbox = 17,
    kCursorAuction = 18,
    kCursorRole15 = 19,
};

// Entity flags of world objects and actors that the clicks read.
enum : uint32_t {
    kEntNoTooltip = 0x2,
    kEntTrigger = 0x40,
    kEntMount = 0x100,
    kEntTeleport = 0x400,
    kEntFireReactive = 0x20000,
    kEntVault = 0x40000,
    kEntHover = 0x400000,
    kEntRecipe12 = 0x800000,
    kEntRecipe9 = 0x1000000,
    kEntWebLink = 0x8000000,
    kEntMailbox = 0x10000000,
    kEntAuction = 0x20000000,
    kEntPet = 0x40000000,
    // The value equals kEntRecipe12. The two do not clash because kEntRecipe12 is tested on world
    // objects and this one on actors.
    kEntRiddenLocally = 0x800000,  // an ownerless mount the player got on by a click
};

// Object state-word bits of triggers.
enum : uint16_t {
    // An open trigger gets action 0 and a closed one action 1, so a plain trigger toggles.
    kTrigOpen = 0x1,
    kTrigLocked = 0x2,
    // Counts only while the trigger is closed; an open one is shut without asking for a code.
    kTrigAsksCode = 0x4,
    // Sends a shot at the trigger through the locked-object request, with lock id 0.
    kTrigFireLocked = 0x10,
    kTrigDisabled = 0x20,
};

// Entity flags of corpses.
enum : uint32_t {
    // The same bits mean kEntVault and kEntRecipe9 on world objects, so test them only on an actor
    // known to be dead.
    kCorpseLootable = 0x40000,
    kCorpseSkinnable = 0x1000000,
};

// UIDs whose high word is at or above this value are treated as NPCs, those below it as players.
constexpr uint32_t kFirstNpcHigh = 0xA0000000u;
constexpr uint32_t kHighlightBits = 0x7;
constexpr int kStanceProne = 2;

// role -> cursor kind for living role NPCs of roles 10..15.
constexpr int kRoleCursor[6] = {kCursorAuction, kCursorTalk, kCursorPlain, kCursorUse, kCursorTalk, kCursorRole15};

// Null when the link is not installed or there is no player; the steps below must cope with both.
Actor* Player() {
    return PlayerLink().instance ? PlayerLink().instance() : nullptr;
}
// A link that is not installed answers false, so each optional query falls back to "no".
bool Ask(bool (*query)()) {
    return query && query();
}
bool Aiming() {
    return Ask(PlayerLink().aiming);
}
bool MouseLook() {
    return Ask(CameraLink().mouseLook);
}
float FollowDistance() {
    return CameraLink().followDistance ? CameraLink().followDistance() : 0.0f;
}
// The frame clock counts milliseconds. The result is in seconds, the unit in which the weapon
// ready time and the last shot time are compared.
double AppClockSeconds() {
    return EntityShell().frameClock ? double(EntityShell().frameClock()) / 1000.0 : 0.0;
}
bool KeyDown(int action) {
    return EntityShell().keyDown && EntityShell().keyDown(action);
}
bool PlacementVisible() {
    return Ask(WorldUiLink().placementVisible);
}
void CancelPlacement() {
    if (WorldUiLink().cancelPlacement)
        WorldUiLink().cancelPlacement();
}
void SystemLine(const char* text) {
    if (WorldUiLink().chatSystemMessage)
        WorldUiLink().chatSystemMessage(text);
}
// Without a player this is false, so hovering and clicking go on when there is no player actor.
bool PlayerDead(const Actor* player) {
    return player && !player->IsAlive();
}
// Slot 27 is the primary hand, also in Spread, and stands in when there is no player.
int ActiveHand(const Actor* player) {
    return player ? int(player->activeWeaponSlot) : 27;
}
bool MeleeOrGrenade(const Actor* player) {
    return player && (player->IsMeleeWeapon(ActiveHand(player)) || player->IsGrenadeWeapon());
}

// The request of a pick at a window point; the scene answers it in its next main pass.
void RequestPick(GameWorld& world, int x, int y, float range, bool thirdPerson) {
    // The answer is not available on return; PointerTargetStep collects it later with
    // V3D_GetPickResult. The last argument tells the scene whether the pick comes from a
    // third-person camera.
    V3D_RequestPick(x, y, range, world.scene, CameraLink().view ? CameraLink().view() : nullptr, thirdPerson ? 1 : 0);
}

// The frame's fire bits: actions 21 and 22 held in aim mode, one hand kept when both are.
uint16_t FireBits(const Actor* player) {
    uint16_t bits = 0;
    if (KeyDown(21))
        bits |= kInputFirePrimary;
    if (KeyDown(22))
        bits |= kInputFireSecondary;
    // None or just one of the two actions is held, so there is no conflict to settle.
    if (bits != kInputFireMask)
        return bits;
    // Without a frame counter the frame stays 0, and the primary hand is then kept every time.
    const uint32_t frame = EntityShell().frameCounter ? EntityShell().frameCounter() : 0;
    bool secondary;
    // With an effect running, the secondary hand gets every third frame: frames 0 to 5 give
    // primary, primary, secondary, primary, primary, secondary. Otherwise the hands alternate, and
    // odd frames are secondary.
    if (player && player->effectId != 0) {
        secondary = frame % 3 == 2;
        LogPrintf(8, "frame=%d\n", int(frame));
    } else {
        secondary = frame % 2 == 1;
    }
    return secondary ? kInputFireSecondary : kInputFirePrimary;
}

// Weapon spread around the crosshair and the pick tolerance of a hand that is ready to fire.
void Spread(GameWorld& world, Actor* player, PointerFrame& frame) {
    // Reads the world's flags and not the key state, so the fire bits must already be merged in
    // when this runs.
    const uint16_t flags = world.frame.inputFlags;
    int hand = 0;
    if (flags & kInputFirePrimary)
        hand = 27;
    else if ((flags & kInputFireSecondary) && !(player && player->IsTwoHandedGrip()))
        hand = 28;
    // Hand 0 means no shot this frame. A secondary shot with a two-handed grip ends here too, as
    // that grip has no separate second hand.
    if (!hand)
        return;
    const double ready = PlayerLink().weaponReadyTime ? PlayerLink().weaponReadyTime(hand) : 0.0;
    // A weapon that is not ready yet leaves the pointer exact and the pick tolerance untouched.
    if (AppClockSeconds() < ready)
        return;
    const int gap = WorldUiLink().crosshairGap ? WorldUiLink().crosshairGap() : 0;
    // A negative gap would give an empty range: the spread is symmetric, so its size is what counts.
    const int o = std::abs(int(float(gap) * 0.16f));
    // A gap of 20 gives 3.2, cut to 3: each axis moves by up to 3 pixels and the tolerance below
    // becomes 5 - 3 = 2. A gap of 30 gives 4, and then no tolerance is set because 5 - 4 is not
    // above 1.
    if (o != 0) {
        static bool seeded = false;
        // The process-wide generator is seeded once, at the first spread. Seeding on each call
        // would repeat the same offsets within one clock tick.
        if (!seeded) {
            ProcessRandom().state = os::TickCount();
            seeded = true;
        }
        frame.x += RandomInRange(o, -o);
        frame.y += RandomInRange(o, -o);
    }
    // Close combat takes a wide fixed tolerance whatever the spread is.
    if (PlayerLink().closeCombat && PlayerLink().closeCombat(hand))
        V3D_SetPickTolerance(20, world.scene);
    else if (5 - o > 1)
        V3D_SetPickTolerance(5 - o, world.scene);
}

// The camera shake moves the pointer: (angle + offset on the axis) x a factor from 2.5 to 10.
void Shake(PointerFrame& frame) {
    const V3DCAMERA* camera = CameraLink().view ? CameraLink().view() : nullptr;
    if (!camera || !camera->shaking)
        return;
    for (int axis = 0; axis < 2; ++axis) {
        // The factor is drawn anew for each axis, so the direction of the move varies as well as
        // its size.
        const float factor = float(ProcessRandom().Next()) / float(0x7FFFFF) * 7.5f + 2.5f;
        const float move = (camera->shakeAng.current[axis] + camera->shakePos.current[axis]) * factor;
        // Converting a NaN or a float beyond the int range is undefined in C++, so such a move is
        // dropped and the axis keeps its value.
        if (std::isfinite(move) && std::fabs(move) < 1e6f)
            (axis == 0 ? frame.x : frame.y) += int(move);
    }
}

// The pick range of the clicks (or of hovering) before the camera's share.
float ClickRange(uint16_t flags) {
    // A left press is tested first and wins over an activation in the same frame. Ctrl extends the
    // range because LeftPress then walks or moves the player to the picked point.
    if (flags & kInputLeftPress)
        return Ask(EntityShell().ctrlHeld) ? 100000.0f : 20000.0f;
    if (flags & kInputActivateMask)
        return 800.0f;
    return g_mouseOverRange;
}

}  // namespace

// The point of the cursor image that marks the pointer position, as an offset from its top left
// corner: (10, 20) for talk, (15, 10) for merchant, and the corner itself for the other kinds.
void CursorHotSpot(int kind, int* x, int* y) {
    *x = kind == kCursorTalk ? 10 : kind == kCursorMerchant ? 15 : 0;
    *y = kind == kCursorTalk ? 20 : kind == kCursorMerchant ? 10 : 0;
}

// First half of the frame: it settles the fire bits and the final pointer position, then asks for
// at most one pick. The result is 1 only over a click window; FramePickStep stores it as
// overWindow, which keeps the target step from setting inReach.
int PointerPickStep(GameWorld& world, PointerFrame& frame) {
    Actor* player = Player();
    frame.pickRange = 0;
    frame.followDistance = 0;
    const bool aiming = Aiming();
    // Must come before Spread, which takes the firing hand from these bits.
    if (aiming && !MouseLook() && !Ask(PlayerLink().blocked))
        world.frame.inputFlags |= FireBits(player);
    // Spread and shake change frame.x and frame.y themselves, so they have to run before the pick
    // is requested and before the window test below.
    Spread(world, player, frame);
    Shake(frame);
    if (aiming) {
        const float zoom = WorldUiLink().scopeZoom ? WorldUiLink().scopeZoom() : 0.0f;
        // A zoom of 4 gives 10000 + 12000 = 22000. In aim mode the window under the pointer is not
        // asked at all.
        frame.pickRange = 10000.0f + (zoom > 0.0f ? 3000.0f * zoom : 0.0f);
        RequestPick(world, frame.x, frame.y, frame.pickRange, false);
        return 0;
    }
    // Without hover picking a pick is requested only for a frame with a click, and none is while
    // the mouse turns the camera.
    if (!(Ask(EntityShell().hoverPicking) || (world.frame.inputFlags & kInputAnyClickMask)) || MouseLook())
        return 0;
    // Without a window query the pointer counts as over the world.
    const int over = EntityShell().pointerOver ? EntityShell().pointerOver(frame.x, frame.y) : kPointerOverWorld;
    const bool firstPerson = IsFirstPersonCamera();
    if (over == kPointerOverWorld) {
        float range = ClickRange(world.frame.inputFlags);
        if (!firstPerson) {
            // In third person the camera stands back from the player, so its distance is added to
            // the ray. PointerTargetStep takes it off again when it measures the reach.
            frame.followDistance = FollowDistance();
            range += frame.followDistance;
        }
        // While an object is being placed, its own range replaces the whole sum, the camera's
        // share included.
        if (PlacementVisible())
            range = CameraLink().placementRange ? CameraLink().placementRange() : 800.0f;
        frame.pickRange = range;
        RequestPick(world, frame.x, frame.y, range, !firstPerson);
        return 0;
    }
    if (over == kPointerOverClickWindow) {
        // A click window does not get the long click ranges: it is 800 plus the camera's share,
        // whatever the flags say.
        float range = 800.0f;
        if (!firstPerson) {
            frame.followDistance = FollowDistance();
            range += frame.followDistance;
        }
        frame.pickRange = range;
        RequestPick(world, frame.x, frame.y, range, !firstPerson);
        return 1;
    }
    // Assigned, not or-ed: the clicks belong to the window and are dropped for the world. The
    // target step sees this single bit and reads no pick.
    world.frame.inputFlags = kInputOverWindow;
    return 0;
}

namespace {

// The state of one target step.
struct TargetStep {
    // Passed by reference through the helpers below. The helpers narrow the flags and raise
    // inReach or impact, and later ones act on the result, so the order of the calls in
    // PointerTargetStep matters.
    GameWorld& world;
    PointerFrame& frame;
    Actor* player;
    V3DPICKRECORD pick;
    // A copy of the frame's input. Bits taken out or added during the step do not go back to the
    // world.
    uint16_t flags;
    // Gates both the cursor and the activation. It starts false and is raised only in
    // PointerTargetStep; ActorHit may lower it again.
    bool inReach = false;
    bool hovered = false;
    // The impact name handed to the fire handler. Once set, Fire skips the separate IsHittable
    // test.
    const char* impact = nullptr;
};

bool Activated(const TargetStep& t) {
    return (t.flags & kInputActivateMask) && t.inReach;
}

// Out of reach the kind is left as it was, not reset to plain.
void SetCursor(TargetStep& t, int kind) {
    if (t.inReach)
        t.frame.cursorKind = kind;
}

// The entity becomes `hovered`; the previous one's highlight bits go.
void Hover(TargetStep& t, SceneInstance* entity) {
    // Hovering the same entity again must not clear its bits, hence the comparison.
    if (t.world.hovered && t.world.hovered != entity && t.world.hovered->sceneObject)
        t.world.hovered->sceneObject->flags &= ~kHighlightBits;
    t.world.hovered = entity;
    t.hovered = true;
}

bool IsHttpAddress(const char* text) {
    return text && (strncasecmp(text, "http://", 7) == 0 || strncasecmp(text, "https://", 8) == 0);
}

// The trigger action from the "STOP" notes of the scene object's animation: none -1, none passed 1, one passed 0,
// s > 1 passed s + 1.
int StopAction(const V3DOBJECT* object) {
    // With STOP notes at frames 10, 20 and 30, an object at frame 5 has passed none and gives 1,
    // at frame 10 it has passed one and gives 0, and at frame 20 it has passed two and gives 3.
    V3DANIM* clip = object ? object->noteTrack : nullptr;
    int stops = 0, passed = 0;
    const int count = clip ? V3D_GetAnimNoteCount(clip) : 0;
    for (int i = 0; i < count; ++i) {
        int frame = -1;
        const char* text = V3D_GetAnimNote(i, &frame, clip);
        // The word may stand anywhere in the note; notes without it do not count as stops.
        if (!text || !std::strstr(text, "STOP"))
            continue;
        ++stops;
        // A note on the current frame counts as passed, so an object resting exactly on a stop is
        // taken to have reached it.
        if (float(frame) <= object->frame)
            ++passed;
    }
    if (stops == 0)
        return -1;
    return passed == 0 ? 1 : passed == 1 ? 0 : passed + 1;
}

// Sends one trigger action to the server by the locked or the plain path. The locked path carries
// the action as a single byte.
void TriggerRequest(WorldObject* o, bool locked, uint16_t lockId, int32_t action) {
    const WorldUiLinks& ui = WorldUiLink();
    if (locked) {
        if (ui.sendTriggerLockedObject)
            ui.sendTriggerLockedObject(o->uid, lockId, uint8_t(action), nullptr);
    } else if (ui.sendTriggerObject) {
        ui.sendTriggerObject(o->uid, action);
    }
    // Set even if no sender is installed. ObjectHit sends no further trigger request for the
    // object while this stays true.
    o->triggered = true;
}

// The vault's use animation: broadcast and played as the player's secondary animation where the stance allows.
void VaultAnimation(Actor* player) {
    // Prone players, stances from 128 up other than sitting, and players already running a
    // secondary clip get no animation, and nothing is broadcast either.
    if (!player || player->stance == kStanceProne || (player->stance >= 128 && !player->IsSitting()) ||
        player->secondaryClip)
        return;
    if (ActorLink().broadcastEmoteAnimation)
        ActorLink().broadcastEmoteAnimation(415, 1);
    // The name becomes "ue415", the same number that is broadcast.
    char name[Actor::kNameBuffer];
    std::snprintf(name, sizeof name, "%s%03d", "ue", 415);
    player->LoadSecondaryAnimation(name, true, true);
}

// The flags are tried in a fixed order and the first match wins. Trigger requests and chairs are
// not handled here but afterwards in ObjectHit.
void ActivateObject(TargetStep& t, WorldObject* o, bool disabled) {
    const WorldUiLinks& ui = WorldUiLink();
    const uint32_t f = o->flags;
    // An item is handled before the disabled test, so a disabled object that carries an item can
    // still be picked up. None of its flags are looked at.
    if (o->itemId > 0) {
        if ((t.flags & kInputRightRelease) && ui.showObjectMenu)
            ui.showObjectMenu(o, t.frame.x, t.frame.y);
        else if ((t.flags & kInputLeftRelease) && ui.sendPickItem)
            ui.sendPickItem(o->itemId);
        return;
    }
    if (disabled)
        return;
    if (f & kEntVault) {
        if (ui.openVault)
            ui.openVault(o);
        // A vault that is also a trigger gets its trigger request from ObjectHit, so the player's
        // use animation is left out.
        if (!(f & kEntTrigger))
            VaultAnimation(t.player);
    } else if (f & kEntMailbox) {
        if (ui.openMailbox)
            ui.openMailbox(o);
    } else if (f & kEntAuction) {
        if (ui.setAuctioneer)
            ui.setAuctioneer(o);
        if (ui.openAuctionHouse)
            ui.openAuctionHouse(o);
    } else if (f & (kEntRecipe12 | kEntRecipe9)) {
        // The recipe 12 flag wins when both are set: it uses action type 12, the other 13. A
        // refusal posts 1000 for an object with template 118, else 1006 or 1007 by the same flag.
        if (ui.canUseRecipe && ui.canUseRecipe(o)) {
            if (ui.useActionOfType)
                ui.useActionOfType(2, (f & kEntRecipe12) ? 12 : 13, o->uid);
        } else if (ui.postSystemString) {
            ui.postSystemString(o->HasTemplate118() ? 1000 : (f & kEntRecipe12) ? 1006 : 1007);
        }
    } else if (f & kEntWebLink) {
        // A name takes precedence: the location page opens and the text is not read.
        if (o->name && o->name[0]) {
            if (ui.showLocationPage)
                ui.showLocationPage(o->name);
        } else if (o->text && o->text[0]) {
            // The text comes with the object from the server: only a web address is opened.
            if (IsHttpAddress(o->text) && EntityShell().openInGameBrowser)
                EntityShell().openInGameBrowser(o->text);
            else if (!IsHttpAddress(o->text))
                LogPrintf(1, "Web link refused: not an http(s) address\n");
        }
    }
}

void ObjectCursor(TargetStep& t, WorldObject* o, bool disabled) {
    const uint32_t f = o->flags;
    // Set before the early returns, so disabled objects and items show the tooltip too.
    if (f & kEntFireReactive)
        t.frame.tooltip = true;
    if (o->itemId > 0) {
        SetCursor(t, kCursorItem);
        return;
    }
    if (disabled)
        return;
    // Stays -1 when nothing matches, and the cursor then keeps its kind.
    int kind = -1;
    if (f & kEntVault)
        kind = kCursorVault;
    else if (o->IsUsable())
        kind = o->HasTemplate118() ? kCursorStation118 : (f & kEntRecipe12) ? kCursorRecipe12 : kCursorRecipe9;
    else if (f & kEntWebLink)
        kind = kCursorWebLink;
    else if (f & kEntMailbox)
        kind = kCursorMailbox;
    else if (f & kEntAuction)
        kind = kCursorAuction;
    else if (f & kEntTrigger)
        kind = kCursorUse;
    else if (o->IsUpright() && !(t.player && t.player->IsSitting()))
        kind = kCursorUse;
    if (kind >= 0)
        SetCursor(t, kind);
}

// Runs in a fixed order: hovering, placement, the dead-player stop, the cursor, activation and
// last the trigger requests. Hovering and placement come before the stop, so they also work for a
// dead player.
void ObjectHit(TargetStep& t, WorldObject* o, float distance) {
    const WorldUiLinks& ui = WorldUiLink();
    // Uses the hover range, not inReach, so an object can be hovered that is still too far to be
    // used.
    if (distance < g_mouseOverRange && (o->flags & (kEntHover | kEntRecipe12 | kEntRecipe9)))
        Hover(t, o);
    bool chooseCursor = true;
    if (PlacementVisible()) {
        // The press tries to place the object. If placing fails or has no handler, the placement
        // is given up.
        if ((t.flags & kInputLeftPress) && !(ui.placeObject && ui.placeObject()))
            CancelPlacement();
        if ((t.flags & kInputRightRelease) && o->IsPlayerPlaced()) {
            if (ui.placedObjectMenu)
                ui.placedObjectMenu(o, t.frame.x, t.frame.y);
            // The menu is open now, so the cursor does not change to the object's use.
            chooseCursor = false;
        }
    }
    if (PlayerDead(t.player))
        return;
    const bool disabled = o->stateWord & kTrigDisabled;
    if (chooseCursor)
        ObjectCursor(t, o, disabled);
    const bool activated = Activated(t);
    if (activated)
        ActivateObject(t, o, disabled);
    const bool animating = o->sceneObject && (o->sceneObject->flags & V3D_OBJF_PLAY_TO_STOP);
    // A trigger waits until its last request is settled and its animation has come to its stop, so
    // repeated clicks do not pile up requests.
    const bool free = !o->triggered && !disabled && !animating;
    if (free && activated) {
        const uint16_t state = o->stateWord;
        const int32_t action = (state & kTrigOpen) ? 0 : 1;
        if (o->flags & kEntTrigger) {
            // The code is asked for only when opening. The prompt takes over and no request is
            // sent from here.
            if ((state & kTrigAsksCode) && !(state & kTrigOpen)) {
                if (ui.showTextPrompt)
                    ui.showTextPrompt(o->uid, 0);
            } else if (state & kTrigLocked) {
                TriggerRequest(o, true, o->lockId, action);
            } else if (o->altMaterial) {
                // Objects with an alternate material simply open or close. The others take their
                // action from the STOP notes, which can name more than two positions.
                TriggerRequest(o, false, 0, action);
            } else {
                TriggerRequest(o, false, 0, StopAction(o->sceneObject));
            }
        } else if (o->IsUpright() && t.player && !t.player->IsSitting() && PlayerLink().sitOnChair) {
            PlayerLink().sitOnChair(o);
        }
    }
    // A shot sends action 2. It is held back when the same input already activated the object, so
    // one click does not send two requests.
    if ((o->flags & kEntFireReactive) && (!activated) && (t.flags & kInputFireMask) && !o->triggered && !disabled)
        TriggerRequest(o, (o->stateWord & kTrigFireLocked) != 0, 0, 2);
}

// The caller has checked that something was hit. The trigger is found from the level and the third
// pick word.
void InteriorHit(TargetStep& t) {
    V3DOBJECT* object = static_cast<V3DOBJECT*>(t.pick.hitObject);
    V3DLEVEL* level = object->level;
    const ResourceLinks& res = ResourceLink();
    if (!level) {
        if ((t.flags & kInputLeftPress) && PlacementVisible())
            CancelPlacement();
        return;
    }
    // Without a lock query the id is 0, and an id below 1 ends the step before the cursor changes.
    const int32_t lockId = res.levelLockId ? res.levelLockId(level) : 0;
    bool blocked = false, open = false;
    uint32_t triggerFlags = 0;
    const char* code = nullptr;
    if (lockId < 1 || !res.levelTrigger ||
        !res.levelTrigger(level, t.pick.words[2], &blocked, &open, &triggerFlags, &code) || blocked)
        return;
    // The cursor shows even without an owner, but a request needs the owner's UID.
    SetCursor(t, kCursorUse);
    auto* owner = reinterpret_cast<SceneInstance*>(V3D_GetObjectUserData(object));
    if (!Activated(t) || !owner)
        return;
    const WorldUiLinks& ui = WorldUiLink();
    // Bit 0x4 asks for a code; if the level supplies none, the player is prompted for it.
    if ((triggerFlags & 0x4) && !code) {
        if (ui.showTextPrompt)
            ui.showTextPrompt(owner->uid, lockId);
    } else if (ui.sendTriggerLockedObject) {
        // Unlike objects, interiors always go through the locked request, with action 0 to close
        // and 1 to open.
        ui.sendTriggerLockedObject(owner->uid, uint16_t(lockId), open ? 0 : 1, nullptr);
    }
}

// In aim mode another actor counts only within 45 degrees of the player's facing.
bool InAimCone(const Actor* player, const Actor* actor) {
    // The vector runs from the actor to the player, so an actor straight ahead gives 1800. With
    // heading 0 and the player at the origin, an actor at (0, -100) has direction 900 and
    // perpendicular 2700, which gives 1800 and is inside. One at (100, 0) gives 2700 and is
    // outside.
    const double dx = player->Pos.x - actor->Pos.x, dy = player->Pos.y - actor->Pos.y;
    const double direction = std::atan2(dy, dx) * 1800.0 / M_PI;
    // fmod keeps the sign of its argument; adding 3600 and taking it again brings the angle into
    // [0, 3600).
    const double perpendicular = std::fmod(std::fmod(double(player->GetHeading()) - 900.0, 3600.0) + 3600.0, 3600.0);
    const double relative = std::fmod(std::fmod(direction - perpendicular, 3600.0) + 3600.0, 3600.0);
    return relative >= 1350.0 && relative <= 2250.0;
}

bool Rideable(const Actor* a) {
    return a->flags & (kEntMount | kEntPet);
}

bool SeatedOnChair(const Actor* a) {
    return a->stance == STANCE_SITCHAIR || a->stance == STANCE_SITCHAIR2;
}

void ActorCursor(TargetStep& t, Actor* a) {
    if (!a->IsAlive()) {
        // Loot comes before skinning, but in animation state 254 a lootable corpse falls through
        // to the skinning test.
        if ((a->flags & kCorpseLootable) && a->animationState != 254)
            SetCursor(t, kCursorLoot);
        else if (a->flags & kCorpseSkinnable)
            SetCursor(t, kCursorSkin);
        return;
    }
    // The table is indexed by role - 10. Role 12 maps to the plain cursor, which replaces whatever
    // kind was kept before.
    if (a->role >= 10 && a->role <= 15)
        SetCursor(t, kRoleCursor[a->role - 10]);
    else if (a->role != 0)
        SetCursor(t, kCursorTalk);
    else if (a->flags & kActorMerchant)
        SetCursor(t, kCursorMerchant);
    else if (Rideable(a) && PlayerLink().mayRide && PlayerLink().mayRide(a))
        SetCursor(t, a->actorClass == 2 ? kCursorMount : kCursorMount2);
}

// The order of the branches decides: a role comes before the merchant flag, and that before
// riding. Role 12 is left out of the first branch and can still match a later one.
void ActivateActor(TargetStep& t, Actor* a) {
    const WorldUiLinks& ui = WorldUiLink();
    if (a->IsAlive() && a->role != 0 && a->role != 12) {
        if (ui.sendQuestorOpen)
            ui.sendQuestorOpen(a->uid);
        if (a->role == 10 && ui.setAuctioneer)
            ui.setAuctioneer(a);
        else if ((a->role == 11 || a->role == 14) && ui.setMountKeeper)
            ui.setMountKeeper(a);
        else if (a->role == 15 && ui.setGuildTarget)
            ui.setGuildTarget(a->uid);
    } else if (a->IsAlive() && (a->flags & kActorMerchant)) {
        if (ui.sendMerchantItemsRequest)
            ui.sendMerchantItemsRequest(a->uid);
    } else if (Rideable(a) && !IsCompanionUID(a->uid)) {
        // A mount nobody owns (no companion UID) is ridden locally: the first use mounts it, the next one leaves it.
        if (!t.player || !PlayerLink().rideMount)
            return;
        // Read before the flip: an actor already ridden gives null, which ends the ride.
        const bool ridden = a->flags & kEntRiddenLocally;
        a->flags ^= kEntRiddenLocally;
        PlayerLink().rideMount(ridden ? nullptr : a);
    } else if (a->IsAlive() && Rideable(a)) {
        Actor* player = t.player;
        // A player on one mount cannot act on another; only the mount being ridden passes, so that
        // it can be left.
        if (!player || (player->IsMounted() && player->GetMount() != a))
            return;
        if (!(PlayerLink().mayRide && PlayerLink().mayRide(a)))
            return;
        // Getting off needs permission for the place, and a missing query counts as a refusal.
        // Mounting and leaving send the same action.
        if (player->IsRidingStance() && !(PlayerLink().mayDismountHere && PlayerLink().mayDismountHere()))
            SystemLine("You cannot dismount in this location");
        else if (ui.useActionOfType)
            ui.useActionOfType(1, 10, a->uid);
    } else if (!a->IsAlive() && a->uid.high >= kFirstNpcHigh) {
        // Looting and skinning are refused in every stance above 2.
        if (t.player && t.player->stance > 2) {
            SystemLine("You can't do that right now.");
        } else if (a->flags & kCorpseLootable) {
            if (ui.sendCorpseItemsRequest)
                ui.sendCorpseItemsRequest(a->uid);
        } else if (a->flags & kCorpseSkinnable) {
            // Stored before the action goes out, so the target is known by the time the action is
            // handled.
            t.world.lootTarget = a;
            if (ui.useActionOfType)
                ui.useActionOfType(1, 14, a->uid);
        } else if (!(t.flags & kInputLeftRelease) && EntityShell().playUISound) {
            EntityShell().playUISound("event_35");
        }
    }
}

// Clicks on the player's own model: holstering by double click, the equipment or character menu.
void SelfClicks(TargetStep& t, int part) {
    // ActorHit calls this only with a player present, so the pointer is used unchecked.
    const WorldUiLinks& ui = WorldUiLink();
    Actor* player = t.player;
    // Only parts 27 to 29 can be holstered, and only when the link reports the part as ready.
    if ((t.flags & kInputDoubleClick) && part >= 27 && part <= 29 && ui.holsterReady && ui.holsterReady(part)) {
        if (!player->IsAlive()) {
            SystemLine("You can't do that while dead.");
        } else if (player->stance < 11) {
            LogPrintf(8, "Submitting HolsterEquipItem Request\n");
            if (ui.requestHolster)
                ui.requestHolster(part);
        } else {
            SystemLine("You can't do that right now.");
        }
    }
    if ((t.flags & kInputDoubleClick) && part >= 21 && part <= 28 && ui.requestWield)
        ui.requestWield(part);
    if ((t.flags & kInputMenuMask) && part <= 31) {
        const uint32_t options = EntityShell().optionFlags ? EntityShell().optionFlags() : 0;
        if (part < 32) {
            // The item menu is an option: without the top option bit, or without the option query,
            // the click opens nothing here.
            if ((options & 0x80000000u) && ui.equipmentItemMenu)
                ui.equipmentItemMenu(part, t.frame.x, t.frame.y);
        } else if (ui.showCharacterMenu) {
            ui.showCharacterMenu(player, t.frame.x, t.frame.y);
        }
    }
}

// Returns the entity whose hover output is shown (null: none).
SceneInstance* ActorHit(TargetStep& t, Actor* a, float distance) {
    const WorldUiLinks& ui = WorldUiLink();
    Actor* player = t.player;
    // PointerTargetStep has just switched the target info off; it comes on again only for an actor
    // hit, with a living player and Alt not held.
    if (!PlayerDead(player) && !Ask(EntityShell().altHeld) && ui.setTargetInfo)
        ui.setTargetInfo(true);
    // Outside the cone the actor is treated as very far away, and clearing inReach blocks the
    // cursor and the activation that follow.
    if (Aiming() && player && a != player && !InAimCone(player, a)) {
        if (ui.setHoverDistance)
            ui.setHoverDistance(1e38f);
        t.inReach = false;
    }
    if (distance < g_mouseOverRange && a->IsUsable())
        Hover(t, a);
    ActorCursor(t, a);
    if (t.flags & 0x005F) {
        // A cursor other than plain means the actor can be used, so the click must not count as a
        // shot as well. This depends on ActorCursor having run first.
        if (t.frame.cursorKind >= 1)
            t.flags &= uint16_t(~kInputFireMask);
        if (ui.setTarget)
            ui.setTarget(a);
        if ((t.flags & kInputFireMask) && !(a->flags & kEntNoTooltip))
            t.impact = "bloodh";
        if (Activated(t))
            ActivateActor(t, a);
    }
    if (player && a == player && t.inReach) {
        // A part of 0 means the pick gave no code; the code is then derived from the picked node,
        // if there is one.
        int part = int(t.pick.words[1]);
        if (part == 0 && t.pick.words[0])
            part = GetBoneTargetCode(reinterpret_cast<V3DNODE*>(t.pick.words[0]));
        SelfClicks(t, part);
    }
    const bool self = player && a == player;
    const bool otherPlayer = !self && a->uid.high < kFirstNpcHigh;
    // The menu opens for another player, or for oneself on part 32 in third person. Combat mode
    // ends only if the menu reports that it opened.
    if ((t.flags & kInputMenuMask) && t.inReach && !Aiming() &&
        (otherPlayer || (self && t.pick.words[1] == 32 && !IsFirstPersonCamera())) && ui.showCharacterMenu &&
        ui.showCharacterMenu(a, t.frame.x, t.frame.y) && PlayerLink().setCombatMode)
        PlayerLink().setCombatMode(false);
    return a;
}

void HoverOutput(TargetStep& t, SceneInstance* entity) {
    if (!entity || (entity->flags & kEntNoTooltip))
        return;
    const bool actor = entity->kind == kEntityCharacter || entity->kind == kEntityVehicle;
    auto* a = actor ? static_cast<Actor*>(entity) : nullptr;
    // Corpses show neither tooltip nor bar.
    if (a && !a->IsAlive())
        return;
    t.frame.tooltip = true;
    if (entity == t.world.target) {
        t.frame.self = true;
    } else {
        t.frame.bar = true;
        // The attribute is in tenths: 875 gives 87.5. An entity that is not an actor gets an empty
        // bar.
        t.frame.barValue = a ? float(uint32_t(a->attributes[16])) * 0.1f : 0.0f;
    }
}

void Fire(TargetStep& t, bool picked) {
    if (!(t.flags & kInputFireMask) || !PlayerLink().fire)
        return;
    bool hittable = false;
    // The picked flag is tested first because hitObject is null without a pick. Terrain, targets
    // that already have an impact name, and melee or grenade weapons skip the test and report not
    // hittable.
    if (picked && static_cast<V3DOBJECT*>(t.pick.hitObject)->kind != V3D_OBJ_TERRAIN && !t.impact &&
        !MeleeOrGrenade(t.player))
        hittable = IsHittable(&t.pick);
    PlayerLink().fire(t.impact, hittable, t.flags, t.player && t.player->IsRiding());
}

void LeftPress(TargetStep& t) {
    Actor* player = t.player;
    const double* point = t.pick.hitPoint;
    if (Ask(EntityShell().ctrlHeld)) {
        const char* option = EntityShell().configValue ? EntityShell().configValue("ClickToMove") : nullptr;
        // Any nonzero number or the word "true" in any case turns it on; "0", other words and a
        // missing value leave it off.
        const bool clickToMove = option && (std::strtol(option, nullptr, 10) != 0 || strcasecmp(option, "true") == 0);
        // A point beyond the walking range falls through to the teleport branch, which needs the
        // player's own flag.
        if (clickToMove && t.pick.range <= double(kClickToMoveRange)) {
            if (PlayerLink().walkTo)
                PlayerLink().walkTo(point);
        } else if (player && (player->flags & kEntTeleport)) {
            player->SetPosition(point);
        }
        // Ctrl claims the press, so it does not also become a scene pick.
        return;
    }
    auto* object = static_cast<V3DOBJECT*>(t.pick.hitObject);
    if (!Ask(WorldUiLink().scenePickMode) || object->kind != V3D_OBJ_MODEL || !WorldUiLink().sendScenePick)
        return;
    // The first argument tells the kind of target: 1 an actor, 2 a world object, 0 a model without
    // a matching owner, sent with an empty UID.
    auto* owner = reinterpret_cast<SceneInstance*>(V3D_GetObjectUserData(object));
    if (owner && (owner->kind == kEntityCharacter || owner->kind == kEntityVehicle))
        WorldUiLink().sendScenePick(1, owner->uid, point);
    else if (owner && (owner->kind == kEntityObject || owner->kind == kEntityDisplay))
        WorldUiLink().sendScenePick(2, owner->uid, point);
    else
        WorldUiLink().sendScenePick(0, UID{}, point);
}

}  // namespace

// Second half of the frame: it takes the answer to the pick, works out distance and reach, hands
// the hit to the handler for its kind, and then walks, picks or fires. The result tells whether a
// usable entity is hovered.
bool PointerTargetStep(GameWorld& world, const double* playerPosition, PointerFrame& frame) {
    TargetStep t{world, frame, Player(), V3DPICKRECORD{}, world.frame.inputFlags};
    const bool usePick = (Aiming() || Ask(EntityShell().hoverPicking) || t.flags != 0) && !MouseLook() &&
                         !(t.flags & kInputOverWindow) && world.scene;
    if (usePick)
        V3D_GetPickResult(world.scene, &t.pick);
    const WorldUiLinks& ui = WorldUiLink();
    // Switched off each frame; ActorHit switches it on again when an actor is hit.
    if (ui.setTargetInfo)
        ui.setTargetInfo(false);
    // Activate while seated on a chair stands the player up, wherever the pointer is (the seated player's own model
    // is usually between the camera and the chair).
    if ((t.flags & kInputUseKey) && t.player && SeatedOnChair(t.player) && PlayerLink().leaveChair)
        PlayerLink().leaveChair();
    // Also null when no pick was read, since the record starts out zeroed.
    auto* object = static_cast<V3DOBJECT*>(t.pick.hitObject);
    if (!object) {
        // Nothing picked: the fire bits still go to the player, without a target.
        Fire(t, false);
        if (ui.setHoverDistance)
            ui.setHoverDistance(-1.0f);
        // The input is cleared on both ways out, so a click acts in one frame only.
        world.frame.inputFlags = 0;
        return false;
    }
    // Only model objects are asked for an owner here. InteriorHit looks up its own, and terrain
    // has none.
    auto* owner =
        object->kind == V3D_OBJ_MODEL ? reinterpret_cast<SceneInstance*>(V3D_GetObjectUserData(object)) : nullptr;
    const bool firstPerson = IsFirstPersonCamera();
    float distance;
    // With a part code the distance is the length of the ray less the camera's share. Without one
    // it is measured to a point 100 above the player's position, and in first person another 100
    // comes off unless a character was hit.
    if (t.pick.words[1] != 0) {
        distance = float(t.pick.range) - (firstPerson ? 0.0f : FollowDistance());
    } else {
        const double p[3] = {playerPosition ? playerPosition[0] : 0.0, playerPosition ? playerPosition[1] : 0.0,
                             (playerPosition ? playerPosition[2] : 0.0) + 100.0};
        const double dx = t.pick.hitPoint[0] - p[0], dy = t.pick.hitPoint[1] - p[1], dz = t.pick.hitPoint[2] - p[2];
        distance = float(std::sqrt(dx * dx + dy * dy + dz * dz));
        if (firstPerson && !(owner && owner->kind == kEntityCharacter))
            distance -= 100.0f;
    }
    if (ui.setHoverDistance)
        ui.setHoverDistance(distance);
    // Over a click window inReach stays false, so the hit still reports its distance but changes
    // no cursor and activates nothing.
    if (!frame.overWindow) {
        Actor* player = t.player;
        const bool recentShot = PlayerLink().lastShotTime && AppClockSeconds() - PlayerLink().lastShotTime() < 10.0;
        // While aiming, a player who is riding or has fired in the last 10 seconds gets no reach,
        // so shots do not turn into uses. The use key overrides this.
        const bool skip = !(t.flags & kInputUseKey) && Aiming() && player && (player->IsRidingStance() || recentShot);
        if (!skip) {
            t.inReach = distance <= kPointerReach;
            // In aim mode the primary fire button stands in for a left release, which is what
            // ActivateObject expects for picking up an item.
            if (Aiming() && (t.flags & kInputFirePrimary) && t.inReach)
                t.flags |= kInputLeftRelease;
        }
    }
    if (object->kind == V3D_OBJ_INTERIOR) {
        InteriorHit(t);
    } else if (object->kind == V3D_OBJ_MODEL && owner) {
        // Stays null for objects, so only actors and owners of kind 3 reach the hover output; the
        // latter show the current target.
        SceneInstance* shown = nullptr;
        if (owner->kind == kEntityObject || owner->kind == kEntityDisplay)
            ObjectHit(t, static_cast<WorldObject*>(owner), distance);
        else if (owner->kind == 3)
            shown = world.target;
        else if (owner->kind == kEntityCharacter || owner->kind == kEntityVehicle)
            shown = ActorHit(t, static_cast<Actor*>(owner), distance);
        HoverOutput(t, shown);
    } else if (object->kind == V3D_OBJ_TERRAIN) {
        if ((t.flags & kInputLeftPress) && PlacementVisible())
            CancelPlacement();
        // Melee and grenade weapons leave no ground impact name.
        if (!MeleeOrGrenade(t.player))
            t.impact = "earthh";
    }
    // A left press and a shot exclude each other within a frame, and a cursor other than plain
    // holds the shot back.
    if (t.flags & kInputLeftPress)
        LeftPress(t);
    else if (frame.cursorKind == 0)
        Fire(t, true);
    world.frame.inputFlags = 0;
    return t.hovered;
}

// A name hides the item id. An object named "Lamp" with UID 5,7 and model 12 reads "Lamp 5,7
// [obj:12]". Text that is too long is cut to the buffer and still terminated.
void ObjectLabel(const WorldObject& o, char* out, size_t size) {
    const int high = int(o.uid.high), low = int(o.uid.low);
    if (o.name && o.name[0])
        std::snprintf(out, size, "%s %d,%d [obj:%d]", o.name, high, low, int(o.modelId));
    else if (o.itemId > 0)
        std::snprintf(out, size, "%d,%d [obj:%d] (item:%d)", high, low, int(o.modelId), int(o.itemId));
    else
        std::snprintf(out, size, "%d,%d [obj:%d]", high, low, int(o.modelId));
}

void DrawObjectLabels(GameWorld& world, LabelDrawFn draw) {
    const V3DCAMERA* camera = CameraLink().view ? CameraLink().view() : nullptr;
    if (!world.objectLabels || !draw || !camera)
        return;
    world.objects.ForEach([&](WorldObject* o) {
        // The label sits at the top of the model, or at the object's origin when it has none.
        const double point[3] = {o->Pos.x, o->Pos.y, o->Pos.z + (o->model ? double(o->model->height) : 0.0)};
        float screen[4];
        // Skips this object only; the loop goes on with the next one.
        if (!V3D_ProjectPointD(camera, point, screen))
            return;
        char text[192];
        ObjectLabel(*o, text, sizeof text);
        const int x = int(screen[0]), y = int(screen[1]);
        // The offset copy has to be drawn first so that the main text lies over it.
        draw(text, x + 1, y + 1, true);
        draw(text, x, y, false);
    });
}

namespace {

// The frame's pointer values between the pick step and the target step.
PointerFrame g_frame;

void FramePickStep(GameWorld* world, int x, int y) {
    // Starts each frame from defaults, so nothing from the last frame's hover or tooltip is
    // carried over.
    g_frame = PointerFrame{};
    g_frame.x = x;
    g_frame.y = y;
    if (world)
        g_frame.overWindow = PointerPickStep(*world, g_frame) != 0;
}

bool FrameTargetStep(GameWorld* world) {
    if (!world)
        return false;
    Actor* player = Player();
    const double position[3] = {player ? player->Pos.x : 0.0, player ? player->Pos.y : 0.0,
                                player ? player->Pos.z : 0.0};
    // SetCursor writes only within reach, so the step starts from the world's kind and its result
    // is stored back afterwards.
    g_frame.cursorKind = world->frame.cursorKind;
    const bool hovered = PointerTargetStep(*world, position, g_frame);
    world->frame.cursorKind = g_frame.cursorKind;
    return hovered;
}

}  // namespace

// Has to run before the frame loop uses the two hooks. The pick step comes first in a frame, as it
// fills the values the target step reads.
void InstallPointerTargeting() {
    PointerTargeting().pickStep = FramePickStep;
    PointerTargeting().targetStep = FrameTargetStep;
}

// Refers to the one shared frame, which the next pick step resets; copy it to keep the values
// longer.
const PointerFrame& LastPointerFrame() {
    return g_frame;
}
