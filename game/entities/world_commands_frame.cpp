// The game world's services that the world frame and the camera call: the performance scene, role requests, the
// owned vitals windows, the camera zoom and the draw distances that follow it.
#include <algorithm>
#include <cstdlib>

#include "game/entities/actor.h"
#include "game/entities/actor_links.h"
#include "game/entities/entity_links.h"
#include "game/entities/game_world.h"
#include "game/entities/world_commands.h"
#include "models/anim/v3d_anim.h"
#include "models/anim/v3d_skeleton.h"
#include "models/anim/v3d_anim_tree.h"
#include "net/net_manager.h"

// Raised by SetCameraZoom after a real zoom change; a direct call to UpdateDrawDistances leaves it
// as it was.
bool g_drawDistancesChanged = false;

namespace {

// Roles without definitions of their own.
constexpr int kFirstDefinedRole = 10;
// Both ids lie above kFirstDefinedRole, so the range test alone would let them through;
// CollectRoleRequest therefore rejects them by value.
constexpr uint16_t kRoleNoRequestA = 12, kRoleNoRequestB = 13;
// Frames of the performance per second of its music, and the frame it never goes below.
constexpr float kPerformanceFps = 30.0f;
constexpr float kPerformanceFirstFrame = 30.0f;
constexpr int32_t kPerformanceIdleState = 127;
constexpr uint32_t kPerformerFlags = 128;
constexpr uint16_t kPerformanceLock = 9;
// Vitals windows: the mount's within 400 units, the vehicle's within 2500.
constexpr double kMountVitalsRange = 400.0;
constexpr double kVehicleVitalsRange = 2500.0;
enum : int { kMountWindows = 0, kVehicleWindows = 1 };

Actor* Player() {
    return PlayerLink().instance ? PlayerLink().instance() : nullptr;
}

// The kind test is what makes the downcast valid; null or any other kind of entity gives null,
// which callers treat as no actor.
Actor* AsActor(SceneInstance* entity) {
    return entity && (entity->kind == kEntityCharacter || entity->kind == kEntityVehicle) ? static_cast<Actor*>(entity)
                                                                                         : nullptr;
}

int ServerDataVersion() {
    NetManager* net = GetNetManager();
    return net ? net->GetServerDataVersion() : 0;
}

// Compares squared lengths, so no root is needed, and the limit itself counts as inside. Neither
// pointer may be null.
bool Within(const Actor* a, const Actor* b, double range) {
    const double dx = a->Pos.x - b->Pos.x, dy = a->Pos.y - b->Pos.y, dz = a->Pos.z - b->Pos.z;
    return dx * dx + dy * dy + dz * dz <= range * range;
}

// The level id of the configuration: -1 without a table, 0 when the key is missing.
int32_t PerformanceLevelId() {
    if (!EntityShell().configValue)
        return -1;
    // Text without leading digits also gives 0, just like a missing key.
    const char* text = EntityShell().configValue(kPerformanceLevelKey);
    return text ? static_cast<int32_t>(std::strtol(text, nullptr, 10)) : 0;
}

}  // namespace

// Derives the animation frame from the music's position instead of adding up frame times, so the
// lead and the dancers cannot drift away from the sound. Without a lead or a sound position
// nobody's frame is touched.
void SyncPerformance() {
    GameWorld* world = TheGameWorld();
    Actor* lead = world ? AsActor(world->focusEntity) : nullptr;
    uint32_t milliseconds = 0;
    if (!lead || !ActorLink().faceSoundPosition || !ActorLink().faceSoundPosition(lead, &milliseconds))
        return;
    // At 2500 ms this gives 2500 * 30 / 1000 = frame 75.
    float frame = float(double(milliseconds) * kPerformanceFps / 1000.0);
    if (lead->primaryClip && lead->primaryClip->clip && lead->primaryClip->clip->anim)
        frame = std::min(frame, float(lead->primaryClip->clip->anim->frameCount - 1));
    // For the first second of music the pose holds at frame 30: 400 ms gives 12, which is raised
    // to 30.
    frame = std::max(frame, kPerformanceFirstFrame);
    lead->primaryFrame = frame;
    for (Actor* dancer : world->dancers)
        if (dancer)
            dancer->primaryFrame = frame;
}

// Returns the lead and the dancers to idle, drops the world's pointers to them, then reports the
// end and opens the next screen. The last two steps run even when no performer was left.
void EndPerformance() {
    GameWorld* world = TheGameWorld();
    if (!world)
        return;
    auto finish = [](Actor* actor) {
        if (!actor)
            return;
        // The idle flag is added only if the animation really loaded.
        if (actor->LoadPrimaryAnimation(kPerformanceIdleAnimation, kPerformanceIdleState))
            actor->animationFlags |= kAnimIdle;
        // An assignment, not an OR: whatever flags the performer carried before are dropped.
        actor->flags = kPerformerFlags;
    };
    finish(AsActor(world->focusEntity));
    world->focusEntity = nullptr;
    // Iterates by reference so that the world's own entry is cleared, not a copy.
    for (Actor*& dancer : world->dancers) {
        finish(dancer);
        dancer = nullptr;
    }
    // A level id of -1 wraps to 0xFFFFFFFF in the unsigned cast.
    if (WorldUiLink().sendTriggerLockedObject)
        WorldUiLink().sendTriggerLockedObject(UID{static_cast<uint32_t>(PerformanceLevelId()), 0}, kPerformanceLock, 0,
                                              nullptr);
    if (EntityShell().showFlashMovie)
        EntityShell().showFlashMovie("vchoice");
}

// Does two jobs for one actor: adds its role to the request list and draws its overhead texts. The
// early return skips both.
void CollectRoleRequest(Actor* actor, int16_t* roles, int* count, int capacity) {
    if (!actor || actor->slot < 0 || (actor->stateFlags & kStateTeleport) || (actor->flags & kActorModelOnly) ||
        actor->role == kRoleNoRequestA || actor->role == kRoleNoRequestB)
        return;
    // Without the countyKnown link the role counts as unknown and may be requested.
    const bool known = WorldUiLink().countyKnown && WorldUiLink().countyKnown(actor->role);
    // A full list leaves the flag clear, so the role is asked for in a later frame.
    if (ServerDataVersion() >= kRoleRequestDataVersion && actor->role >= kFirstDefinedRole && !actor->roleRequested &&
        !known && *count < capacity) {
        // The flag belongs to the actor, not the role, so two actors sharing an unknown role take
        // two places in the list.
        actor->roleRequested = true;
        roles[(*count)++] = static_cast<int16_t>(actor->role);
    }
    // The overhead texts of an actor in view.
    if (actor->inView) {
        actor->DrawChatBalloons();
        actor->DrawNameTag();
        actor->DrawCombatText();
    }
}

bool RequestRoleDefinitions() {
    GameWorld* world = TheGameWorld();
    if (!world)
        return false;
    int16_t roles[kMaxRoleIds];
    int count = 0;
    // This walk also draws the overhead texts, so leaving it out when no request is due would make
    // names and chat balloons vanish.
    world->characters.ForEachWithPlayer(Player(),
                                        [&](Actor* actor) { CollectRoleRequest(actor, roles, &count, kMaxRoleIds); });
    return count > 0 && SendRoleDefinitionsRequest(roles, count);
}

// Shows each window while its owned actor is near enough. Links may be unset; the small lambdas
// turn those calls into no-ops.
void UpdateOwnedVitalsWindows() {
    const WorldUiLinks& ui = WorldUiLink();
    Actor* player = Player();
    auto shown = [&](int which) { return ui.vitalsShown && ui.vitalsShown(which); };
    auto fill = [&](int which, Actor* subject) {
        if (ui.fillVitals)
            ui.fillVitals(which, subject);
    };
    auto subject = [&](int which, Actor* s) {
        if (ui.setInfoSubject)
            ui.setInfoSubject(which, s);
    };
    // Calls the interface only when the visibility changes, so this can run repeatedly without
    // showing an open window again.
    auto show = [&](int which, bool on) {
        if (ui.showVitals && shown(which) != on)
            ui.showVitals(which, on);
    };
    Actor* mount = PlayerLink().activeMount ? PlayerLink().activeMount() : nullptr;
    bool mountShown = false;
    if (mount && player) {
        // While the player rides the mount and its window is open, the window stays up without a
        // refill or a range test.
        if (player->GetMount() == mount && shown(kMountWindows)) {
            mountShown = true;
        } else if (Within(mount, player, kMountVitalsRange)) {
            fill(kMountWindows, mount);
            subject(kMountWindows, mount);
            mountShown = true;
        }
    } else {
        // Reached only without a mount or player. A mount that is merely out of range has its
        // window hidden but keeps its subject.
        subject(kMountWindows, nullptr);
    }
    show(kMountWindows, mountShown);

    Actor* vehicle = PlayerLink().activeVehicle ? PlayerLink().activeVehicle() : nullptr;
    if (vehicle && player && Within(vehicle, player, kVehicleVitalsRange)) {
        show(kVehicleWindows, true);
        fill(kVehicleWindows, vehicle);
        subject(kVehicleWindows, vehicle);
    } else {
        // Unlike the mount's, the vehicle's subject is cleared on distance as well as on absence.
        show(kVehicleWindows, false);
        subject(kVehicleWindows, nullptr);
    }
}

// Returns true only when the zoom changes; asking for the current value plays no sound and leaves
// the draw distances alone.
bool SetCameraZoom(float zoom) {
    if (zoom <= 0)
        zoom = 1.0f;
    // Without a camera link the current zoom counts as 1, so a request for 1, or for zero or less,
    // does nothing.
    const float current = CameraLink().zoomFactor ? CameraLink().zoomFactor() : 1.0f;
    if (current == zoom)
        return false;
    if (EntityShell().playUISound)
        EntityShell().playUISound("zoom");
    if (CameraLink().changeZoom)
        CameraLink().changeZoom(zoom, 0.25f);
    // Passes the requested zoom rather than reading the camera back, so the distances do not
    // depend on how far the camera's change has got.
    UpdateDrawDistances(1, zoom);
    g_drawDistancesChanged = true;
    return true;
}

void UpdateDrawDistances(uint32_t flags, float zoom) {
    GameWorld* world = TheGameWorld();
    if (!world)
        return;
    if (zoom <= 0)
        zoom = 1.0f;
    // Bit 0 adds the characters; the objects are updated whatever the flags say.
    if (flags & 1)
        world->characters.ApplyDrawDistances(zoom, Player());
    world->objects.ApplyDrawDistances(zoom);
}
