// Pointer targeting: the pick step (aim, spread, shake, the pick request) and the target step (reach, cursor
// kinds, hovering, the clicks on objects, interiors, actors and the ground, the fire handler).
#include "game/entities/pointer_targeting.h"

#include <cmath>
#include <cstring>

#include "core/log.h"
#include "game/entities/actor.h"
#include "game/entities/actor_links.h"
#include "game/entities/entity_links.h"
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
#include "scene/v3d_scene.h"

namespace {

// Cursor kinds.
enum : int {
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
};

// Object state-word bits of triggers.
enum : uint16_t {
    kTrigOpen = 0x1,
    kTrigLocked = 0x2,
    kTrigAsksCode = 0x4,
    kTrigFireLocked = 0x10,
    kTrigDisabled = 0x20,
};

// Actor flags (stateFlags) of corpses and mounts.
enum : uint32_t {
    kCorpseLootable = 0x40000,
    kMountRidden = 0x800000,
    kCorpseSkinnable = 0x1000000,
};

constexpr uint32_t kFirstNpcHigh = 0xA0000000u;
constexpr uint32_t kHighlightBits = 0x7;
constexpr int kStanceProne = 2;

// role -> cursor kind for living role NPCs of roles 10..15.
constexpr int kRoleCursor[6] = {kCursorAuction, kCursorTalk, kCursorPlain, kCursorUse, kCursorTalk, kCursorRole15};

Actor* Player() {
    return PlayerLink().instance ? PlayerLink().instance() : nullptr;
}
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
double AppClockSeconds() {
    return EntityShell().frameClock ? double(EntityShell().frameClock()) / 1000.0 : 0.0;
}
bool KeyDown(int action) {
    return EntityShell().actionKeyDown && EntityShell().actionKeyDown(action);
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
bool PlayerDead(const Actor* player) {
    return player && !player->IsAlive();
}
int ActiveHand(const Actor* player) {
    return player ? int(player->activeWeaponSlot) : 27;
}
bool MeleeOrGrenade(const Actor* player) {
    return player && (player->IsMeleeWeapon(ActiveHand(player)) || player->IsGrenadeWeapon());
}

// The request of a pick at a window point; the scene answers it in its next main pass.
void RequestPick(GameWorld& world, int x, int y, float range, bool thirdPerson) {
    V3DSCENE* scene = world.scene;
    V3DCAMERA* camera = CameraLink().view ? CameraLink().view() : nullptr;
    if (!scene || !camera)
        return;
    V3DPICKRECORD& pick = scene->pick;
    pick = V3DPICKRECORD{};
    pick.camera = camera;
    pick.x = x;
    pick.y = y;
    pick.flag = thirdPerson ? 1 : 0;
    pick.range = double(range);
    scene->pickWord |= 1;
}

// The frame's fire bits: actions 21 and 22 held in aim mode, one hand kept when both are.
uint16_t FireBits(const Actor* player) {
    uint16_t bits = 0;
    if (KeyDown(21))
        bits |= kInputFirePrimary;
    if (KeyDown(22))
        bits |= kInputFireSecondary;
    if (bits != kInputFireMask)
        return bits;
    const uint32_t frame = EntityShell().frameCounter ? EntityShell().frameCounter() : 0;
    bool secondary;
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
    const uint16_t flags = world.inputFlags;
    int hand = 0;
    if (flags & kInputFirePrimary)
        hand = 27;
    else if ((flags & kInputFireSecondary) && !(player && player->IsTwoHandedGrip()))
        hand = 28;
    if (!hand)
        return;
    const double ready = PlayerLink().weaponReadyTime ? PlayerLink().weaponReadyTime(hand) : 0.0;
    if (AppClockSeconds() < ready)
        return;
    const int gap = WorldUiLink().crosshairGap ? WorldUiLink().crosshairGap() : 0;
    // A negative gap would give an empty range: the spread is symmetric, so its size is what counts.
    const int o = std::abs(int(float(gap) * 0.16f));
    if (o != 0) {
        static bool seeded = false;
        if (!seeded) {
            ProcessRandom().state = os::TickCount();
            seeded = true;
        }
        frame.x += RandomInRange(o, -o);
        frame.y += RandomInRange(o, -o);
    }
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
        const float factor = float(ProcessRandom().Next()) / float(0x7FFFFF) * 7.5f + 2.5f;
        const float move = (camera->shakeAng.current[axis] + camera->shakePos.current[axis]) * factor;
        if (std::isfinite(move) && std::fabs(move) < 1e6f)
            (axis == 0 ? frame.x : frame.y) += int(move);
    }
}

// The pick range of the clicks (or of hovering) before the camera's share.
float ClickRange(uint16_t flags) {
    if (flags & kInputLeftPress)
        return Ask(EntityShell().ctrlHeld) ? 100000.0f : 20000.0f;
    if (flags & kInputActivateMask)
        return 800.0f;
    return g_mouseOverRange;
}

}  // namespace

void CursorHotSpot(int kind, int* x, int* y) {
    *x = kind == kCursorTalk ? 10 : kind == kCursorMerchant ? 15 : 0;
    *y = kind == kCursorTalk ? 20 : kind == kCursorMerchant ? 10 : 0;
}

void PointerPosition(int* x, int* y) {
    *x = *y = 0;
    if (Aiming()) {
        int width = 800, height = 600;
        if (EntityShell().windowSize)
            EntityShell().windowSize(&width, &height);
        *x = width / 2;
        *y = height / 2;
    } else if (EntityShell().cursorPosition) {
        EntityShell().cursorPosition(x, y);
    }
}

int PointerPickStep(GameWorld& world, PointerFrame& frame) {
    Actor* player = Player();
    frame.pickRange = 0;
    frame.followDistance = 0;
    const bool aiming = Aiming();
    if (aiming && !MouseLook() && !Ask(PlayerLink().blocked))
        world.inputFlags |= FireBits(player);
    Spread(world, player, frame);
    Shake(frame);
    if (aiming) {
        const float zoom = WorldUiLink().scopeZoom ? WorldUiLink().scopeZoom() : 0.0f;
        frame.pickRange = 10000.0f + (zoom > 0.0f ? 3000.0f * zoom : 0.0f);
        RequestPick(world, frame.x, frame.y, frame.pickRange, false);
        return 0;
    }
    if (!(Ask(EntityShell().hoverPicking) || (world.inputFlags & kInputAnyClickMask)) || MouseLook())
        return 0;
    const int over = EntityShell().pointerOver ? EntityShell().pointerOver(frame.x, frame.y) : kPointerOverWorld;
    const bool firstPerson = IsFirstPersonCamera();
    if (over == kPointerOverWorld) {
        float range = ClickRange(world.inputFlags);
        if (!firstPerson) {
            frame.followDistance = FollowDistance();
            range += frame.followDistance;
        }
        if (PlacementVisible())
            range = CameraLink().placementRange ? CameraLink().placementRange() : 800.0f;
        frame.pickRange = range;
        RequestPick(world, frame.x, frame.y, range, !firstPerson);
        return 0;
    }
    if (over == kPointerOverClickWindow) {
        float range = 800.0f;
        if (!firstPerson) {
            frame.followDistance = FollowDistance();
            range += frame.followDistance;
        }
        frame.pickRange = range;
        RequestPick(world, frame.x, frame.y, range, !firstPerson);
        return 1;
    }
    world.inputFlags = kInputOverWindow;
    return 0;
}
