// Player: creation, the keyboard step, the per-frame update and the movement report of the local player.
#include "game/player/player.h"

#include <cmath>
#include <cstring>
#include <strings.h>
#include <memory>

#include "core/link_table.h"
#include "game/entities/entity_links.h"
#include "game/player/player_events.h"
#include "game/player/player_hooks.h"
#include "game/player/player_local.h"
#include "game/player/player_types.h"
#include "net/packet_buffer.h"

using namespace playerlocal;

uint8_t g_scopeSuppressed = 0;

namespace {

// The single owner of the player. As a function-local static it is built on first use, so it does
// not depend on the initialization order of other globals.
std::unique_ptr<Player>& Slot() {
    static std::unique_ptr<Player> instance;
    return instance;
}

// A configuration key outside any section, read as the configuration table reads booleans.
bool ConfigBool(const char* key) {
    // With no configuration hook, or no value for the key, the answer is false. The words TRUE and
    // YES match in any letter case.
    const char* value = EntityShell().configValue ? EntityShell().configValue(key) : nullptr;
    return value != nullptr &&
           (strcasecmp(value, "TRUE") == 0 || strcasecmp(value, "YES") == 0 || std::strcmp(value, "1") == 0);
}

// Presents the optional hook functions as the MovementKeys interface that ReadMovementKeyBits
// takes. A hook that is not set reads as a key or button that is up.
class HookKeys : public MovementKeys {
public:
    bool IsActionKeyDown(int action) const override {
        return PlayerHook().isActionKeyDown && PlayerHook().isActionKeyDown(action);
    }
    double HeldSeconds(int action, double dt) const override {
        if (PlayerHook().actionHeldSeconds)
            return PlayerHook().actionHeldSeconds(action, dt);
        // Without the timing hook a key that is down counts as held for the whole frame: with dt
        // 0.02 it returns 0.02, otherwise 0.
        return IsActionKeyDown(action) ? dt : 0;
    }
    bool BothMouseButtonsDown() const override {
        return PlayerHook().bothMouseButtonsDown && PlayerHook().bothMouseButtonsDown();
    }
};

}  // namespace

// One table for the whole process. Its entries may be null, so the code here tests each one before
// calling it.
PlayerHooks& PlayerHook() {
    static PlayerHooks hooks;
    return hooks;
}

// Creates the player on demand, so a call after DestroyInstance builds a new one instead of
// returning null. The Player constructor must not come back here: the slot is filled only once
// construction has finished, and an empty slot would start another creation.
Player* Player::Instance() {
    return Slot() ? Slot().get() : CreateInstance();
}

// Replaces a player that already exists. The new one is fully constructed before the assignment
// destroys the old, so for a moment both are alive, and pointers to the old one dangle afterwards.
Player* Player::CreateInstance() {
    Slot() = std::make_unique<Player>();
    return Slot().get();
}

void Player::DestroyInstance() { Slot().reset(); }

Player::Player() : Character(kInitialUid) {
    localPlayer = true;
    // The jump controller works on its owner through this pointer, so it is set before anything
    // can start or end a jump.
    jump.owner = this;
    if (ConfigBool("WalkModeOn"))
        speedMode = 0;
    if (ConfigBool("FlyStance"))
        stance = STANCE_FLY;
}

Player::~Player() { FreeFirstPersonArms(); }

void Player::SetHeading(float value) {
    // The event is raised before the base class stores the value, so during it the heading member
    // still holds the old one. Changes of 0.01 or less are stored without an event. The difference
    // is a plain subtraction that does not wrap, so crossing the end of the heading range counts
    // as a large change.
    if (std::fabs(value - heading) > 0.01f)
        RaisePlayerHeading(value);
    Character::SetHeading(value);
}

void Player::EndJump(bool reselect) {
    (void)reselect;  // the move animation is chosen again by the next update
    jump.End();
}

// Forwards to the free function of the same name; without the leading :: the call would resolve to
// this member. It relies on frameTime, which ReadMovementKeys stores, so a call from elsewhere
// uses the duration of the last frame in which keys were read.
void Player::AddTurn(float amount) {
    ::AddTurn(input, amount, (stateFlags & 0x4) != 0, frameTime, false);
}

void Player::ReadMovementKeys(double dt) {
    // Both early returns leave input and frameTime as they were, so MoveStateFromInput goes on
    // seeing the bits of the last frame that was read.
    if (inputDisabled)
        return;
    if (PlayerHook().pendingAction && PlayerHook().pendingAction() != 0)
        return;
    // Must be stored before AddTurn below, which passes frameTime on rather than taking dt.
    frameTime = dt;
    HookKeys keys;
    bool stopMoveTo = false;
    const float turn = ReadMovementKeyBits(keys, dt, combatMode != 0, IsJumping(), input, &stopMoveTo);
    if (turn == 0)
        return;
    // The camera turns with the keys behind the shoulder in combat, and whenever the player is on foot outside a
    // scripted camera.
    if (PlayerCamera* camera = Camera()) {
        const int mode = camera->GetMode();
        if ((mode == PlayerCamera::kGow && combatMode) || (!IsRidingStance() && mode != PlayerCamera::kScript))
            camera->AddHeading(turn);
    }
    AddTurn(turn);
}

// Translates the held input bits into a move state without changing the player. Prone and climbing
// force the walk whatever the hold-walk key or speedMode say.
int32_t Player::MoveStateFromInput() const {
    MoveStateContext context;
    const bool holdWalk = PlayerHook().isActionKeyDown && PlayerHook().isActionKeyDown(KEYMAP_HOLDWALK);
    context.walk = stance == STANCE_PRONE || stance == STANCE_CLIMB || holdWalk;
    context.speedMode = speedMode;
    context.slowRun = (stateFlags & 0x400) != 0;
    return ::MoveStateFromInput(input.bits, context);
}

// Collects the player's state, lets the reporter decide whether a message is due, sends it if
// there is a connection, and then commits the move. The commit runs in every case: the scene
// position, the moved event and the reporter's last values advance even when nothing was sent.
void Player::ReportMovement(const double position[3], int32_t state, uint16_t flags) {
    ReportInput in;
    for (int i = 0; i < 3; ++i) {
        in.position[i] = position[i];
        in.velocity[i] = playerVelocity[i];
    }
    in.moveState = state;
    in.callerFlags = flags;
    in.stance = stance;
    in.heading = heading;
    in.pitch = pitch;
    in.bank = bank;
    in.turnKeysHeld = (input.bits & kInputTurnBits) != 0;
    in.prone = stance == STANCE_PRONE;
    in.headingFine = (stateFlags & 0x4) != 0;
    in.attached = attached != 0;
    // The largest of the last 61 noise samples, so a loud step stays in the reports for about
    // three seconds.
    in.loudness = noise.longWindow;
    in.gameTime = GameTimeNow();
    in.now = NowMs();
    // Local copies carry the two flags into Decide, and whatever they hold afterwards goes back
    // into the members below, whether or not a report is sent.
    bool force = forcePositionReport != 0, failed = mountPlacementFailed != 0;
    MovementReport report;
    if (reporter.Decide(in, force, failed, report)) {
        PacketBuffer* connection = PlayerHook().connection ? PlayerHook().connection() : nullptr;
        // With no version hook the message is written in the format of version 23.
        const int version = PlayerHook().serverDataVersion ? PlayerHook().serverDataVersion() : 23;
        if (connection != nullptr) {
            MovementReport sent = report;
            // Below version 19 the third velocity component goes out as zero. Only the copy is
            // changed; the reporter later commits the input with its real velocity.
            if (version < 19)
                sent.velocity[2] = 0;
            WriteMovementReport(*connection, version, sent);
        }
    }
    forcePositionReport = force ? 1 : 0;
    mountPlacementFailed = failed ? 1 : 0;

    // Commit: the position, the frame's movement event and the last reported values.
    const double moved[3] = {position[0] - lastFramePosition[0], position[1] - lastFramePosition[1],
                             position[2] - lastFramePosition[2]};
    // The qualified call runs SceneInstance's own SetPosition, not an override in a derived class.
    SceneInstance::SetPosition(EntityPos{position[0], position[1], position[2]});
    // A creature mount carries its rider: it stands where the rider is (not while falling, unless jumping).
    if (Actor* m = IsMounted() ? GetMount() : nullptr;
        m && m->actorClass == 1 && !moveTo.IsActive() && (!(stateFlags & kLifeInAir) || IsJumping()))
        m->MoveTo(position[0], position[1], position[2], false);
    // The step must be computed before lastFramePosition is overwritten below, or it would be
    // zero. Going from x = 10 to x = 12.5 raises the event with 2.5 as the first component of
    // moved.
    RaisePlayerMoved(position, moved);
    for (int i = 0; i < 3; ++i)
        lastFramePosition[i] = position[i];
    reporter.Commit(in);
}

// Keeps a trail of points as flat x, y, z triples, oldest first. A position within radius of any
// kept point, not just the newest, is ignored and leaves lastMovingTime alone, so circling over
// known ground adds nothing.
void Player::RecordPosition(const double position[3], double radius, double now) {
    // Written as i + 2 < size because size() is unsigned: subtracting from it would wrap round on
    // an empty trail.
    for (size_t i = 0; i + 2 < positionHistory.size(); i += 3) {
        const double dx = positionHistory[i] - position[0], dy = positionHistory[i + 1] - position[1],
                     dz = positionHistory[i + 2] - position[2];
        // Squares are compared to save the root, and the border counts as inside: an offset of (3,
        // 4, 0) with radius 5 gives 25 <= 25 and is dropped.
        if (dx * dx + dy * dy + dz * dz <= radius * radius)
            return;
    }
    positionHistory.insert(positionHistory.end(), position, position + 3);
    lastMovingTime = now;
    // With a capacity of 2 the limit is 6 numbers; a third point makes 9, and the oldest triple
    // goes. The loop also trims a trail that is several points too long, as after the capacity was
    // lowered.
    while (positionHistory.size() > static_cast<size_t>(historyCapacity) * 3)
        positionHistory.erase(positionHistory.begin(), positionHistory.begin() + 3);
}

// Removes the point it returns, so repeated calls walk the trail in the order it was recorded. On
// an empty trail it returns false and leaves position untouched.
bool Player::TakeOldestPosition(double position[3]) {
    if (positionHistory.size() < 3)
        return false;
    for (int i = 0; i < 3; ++i)
        position[i] = positionHistory[i];
    positionHistory.erase(positionHistory.begin(), positionHistory.begin() + 3);
    return true;
}

// ---- The entries' names, for the list of those still null ----------------------------------------------------------

namespace {

// This array is handed over beside the hook table itself, so a hook added to PlayerHooks needs its
// name here too.
const char* const kPlayerHookNames[] = {"PlayerHook.isActionKeyDown",
                                        "PlayerHook.actionHeldSeconds",
                                        "PlayerHook.bothMouseButtonsDown",
                                        "PlayerHook.pendingAction",
                                        "PlayerHook.nowMs",
                                        "PlayerHook.gameTime",
                                        "PlayerHook.connection",
                                        "PlayerHook.serverDataVersion",
                                        "PlayerHook.mover",
                                        "PlayerHook.world",
                                        "PlayerHook.camera",
                                        "PlayerHook.rootMotion",
                                        "PlayerHook.altDown",
                                        "PlayerHook.numpadPlus",
                                        "PlayerHook.numpadMinus",
                                        "PlayerHook.screenSize",
                                        "PlayerHook.cursorHeld",
                                        "PlayerHook.setCursorPosition",
                                        "PlayerHook.scopeZoom",
                                        "PlayerHook.vehicleDebrisCpu",
                                        "PlayerHook.showCursor",
                                        "PlayerHook.dyeWindowOpen",
                                        "PlayerHook.dyePreviewSlotChanged",
                                        "PlayerHook.handItem",
                                        "PlayerHook.setHandCharges",
                                        "PlayerHook.hudSpareAmmo",
                                        "PlayerHook.hudUpdateAmmo",
                                        "PlayerHook.hudFired",
                                        "PlayerHook.selectedTarget",
                                        "PlayerHook.crosshairPick",
                                        "PlayerHook.weaponEffects",
                                        "PlayerHook.applyRecoil",
                                        "PlayerHook.playAction",
                                        "PlayerHook.gameString",
                                        "PlayerHook.frameCounter"};

}  // namespace

int PlayerHooksMissing(const char** names, int capacity) {
    int count = 0;
    count = linktable::Missing(PlayerHook(), kPlayerHookNames, names, capacity, count);
    return count;
}
