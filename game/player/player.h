// Player: the local player's character, driven by the keyboard and mouse, moving itself and reporting to the
// server. One instance, made on first use.
#pragma once

#include <cstdint>
#include <deque>
#include <string>

#include "game/entities/character.h"
#include "game/player/jump_controller.h"
#include "game/player/move_to_point.h"
#include "game/player/movement_input.h"
#include "game/player/movement_report.h"
#include "game/player/noise_tracker.h"
#include "game/player/player_ground.h"
#include "game/player/vehicles/riding_control.h"

struct V3DANIMTREE;
struct V3DBLENDNODE;
struct V3DCLIP;
struct V3DCLIPNODE;
struct V3DINSTANCE;
struct V3DMODEL;
struct V3DSCENE;
struct V3DTIMERNODE;

class WorldObject;

class Player : public Character, public MoveRequestListener, public MoveToPointOwner {
public:
    // The player as the world entry message has not named it yet.
    static constexpr UID kInitialUid{100, 0};

    // The instance, made on first use.
    static Player* Instance();
    static Player* CreateInstance();
    // Destroys the instance (program end and tests).
    static void DestroyInstance();

    Player();
    ~Player() override;

    // ---- Replaced operations ----
    ArmorSoundState* GetArmorSoundState() override { return &noise; }
    // Raises the heading event when the heading changes by more than 0.01.
    void SetHeading(float value) override;
    // The player's level of detail is never recomputed from the distance.
    uint8_t UpdateLOD(float distanceSq) override {
        (void)distanceSq;
        return lodLevel;
    }
    bool IsJumping() override { return jump.state != JumpController::kGround; }
    // The player's physics character is never moved by the root motion of an airborne animation.
    void ApplyAnimationOffset() override {}
    // The physics character's collision groups: 0x458202FC always, 0x30000000 with collision on.
    void SetCharacterCollision(bool on);
    // The area's PvP flag: kept, and the character collision set with it (again whenever a new physics character
    // of the player joins its scene).
    void SetAreaPvP(bool on);
    // Collision with group 30 (the active mount) only while not enabled; alsoGroups: the same for 4, 5 and 6.
    void SetMountCollision(bool enable, bool alsoGroups);
    // The player's stance rule: speed, moving, and whether the capsule fits the new stance.
    bool AllowStanceChange(int from, int to, bool force) override;
    // Raises the stance event.
    void OnStanceChanged(int from, int to) override;

    // ---- Player operations ----
    void DisableInput(bool disable) { inputDisabled = disable ? 1 : 0; }
    void RequestPositionReport() { forcePositionReport = 1; }
    // Ends the jump in the jump controller.
    void EndJump(bool reselect);
    // A world reset: no input, move state or velocity is kept, a running jump ends and the next report carries the
    // position.
    void ResetMovement();
    // This frame's root motion of the primary animation clip and that clip's frame rate; false without one.
    bool PrimaryRootMotion(double dt, double motion[3], double* framesPerSecond);
    // The keyboard step: input bits and the turn asked for this frame (before Update).
    void ReadMovementKeys(double dt);
    void AddTurn(float amount);
    int32_t MoveStateFromInput() const;
    // The per-frame update; a second call in the same frame does nothing. Returns whether it ran.
    using Actor::Update;
    bool Update(V3DSCENE* scene, double dt, uint32_t frame);
    // Decides, sends and commits the movement report for this frame.
    void ReportMovement(const double position[3], int32_t moveState, uint16_t flags);
    // Position history of the stuck recovery (capacity positions, each farther than radius from the others).
    void RecordPosition(const double position[3], double radius, double now);
    bool TakeOldestPosition(double position[3]);
    void ClearSafePosition() { lastSafePosition[0] = lastSafePosition[1] = lastSafePosition[2] = -1; }

    // Ladders: attaches to the ladder object a contact named (position in and out); the climbing step.
    void AttachLadder(void* object, double position[3]);
    void Climb(double position[3], bool onGroundNow, double heightChange);
    // The moving platform under the player (each frame), and one the server names.
    void UpdatePlatform();
    void SetPlatform(V3DOBJECT* platform, bool attach);
    // A push of a world object: the physics character is pushed along the heading by the amount.
    void ApplyPendingPush(double amount);
    // Asks for a push at the next update: by the object's travel x 0.01 (null object: only the flag).
    void RequestPush(void* object, double travel) {
        pushingObject = object;
        pushTravel = travel;
        pushPending = 1;
    }
    // The mouse: steering, aiming and camera turns; keeping the cursor in the window's middle.
    void OnMouseLook(float dx, float dy);
    void RecentreCursor(int x, int y);
    // The server placed the player: a running jump ends, the physics character and the model go there, reports
    // count from there and the last safe position is forgotten.
    void PlaceByServer(const double position[3], float newHeading);

    // ---- Chairs, mounting and walks to a point (player_mount.cpp) ----
    // Sits on the chair in the seat stance (132 or 135), walking there first; refusals are chat lines.
    void SitOnChair(WorldObject* chair, int32_t seatStance);
    // Someone is on the seat (a ray down through it; with sweep, a sphere of about the walk's reach as well).
    bool IsChairOccupied(const double seat[3], bool sweep);
    // Stands up from a chair.
    void LeaveChair();
    // Walks to the target facing it; walks, backs or strafes to it by where it lies; turns in place toward it.
    void MoveToLocation(const double target[3]);
    void WalkToPoint(const double target[3]);
    void FacePoint(const double point[3]);
    bool CanMount(Actor* candidate);
    // The path from the mount to where the rider lands on getting off is clear (true when not riding).
    bool IsDismountClear();
    void ResetAirState();
    // Moves the player and, riding and not walking to a point, the mount.
    using Actor::SetPosition;
    void SetPosition(const EntityPos& position) override;
    void SetPosition(float x, float y, float z) override;
    // Mounting (walk to the mounting point, then the stance change) and dismounting (with none).
    void Mount(Actor* newMount) override;
    // Completes mounting or dismounting at once.
    void OnMountChanged(Actor* newMount) override;
    void OnMountGone(Actor* gone) override;
    // Riding: no collisions with the mount (and, with all, groups 4 to 6); off again: they come back.
    void SetRidingCollisions(bool riding, bool all) override { SetMountCollision(riding, all); }
    void OnAnimationEnd() override;
    bool OnMoveEvent(MoveEventHolder& holder) override;
    bool IsAutoMoving() const { return moveTo.IsActive(); }
    bool IsMovingToMount() const;
    bool IsMovingFromMount() const;
    void StopMoveTo(bool force) { moveTo.Stop(force); }
    void ClearMoveTo() { moveTo.Clear(); }
    // The walk's placement on the ground, the chair test and the jump's end.
    void PlaceAt(const double point[3], bool leavingMount) override;
    bool IsChairTaken(const double seat[3], float heading) override;
    void EndRunningJump() override { EndJump(false); }
    double WalkSpeed(int32_t state) override { return GetStateMoveSpeed(state, stance, GetMount()); }
    // The riding step of the update: riding control's move state from the keys while mounted; the rider and the
    // mount turn as it says.
    int32_t RideStep(double dt);
    // The mount's physics character as riding control uses it; null without a mount or without a live one.
    RiddenBody* RiddenMountBody();
    // Driving a rigged vehicle: its physics character moves by the drive vector (and a bump's push), a side contact
    // leaves a push, and the rider and the vehicle take the new place. False when not driving one.
    bool DriveRig(double dt);

    // ---- Combat mode, aim and the first-person arms (combat_mode.cpp) ----
    // Switches combat mode (nothing when unchanged); with queue the change also waits for the stance transition.
    void SetCombatMode(bool on, bool queue);
    // Whether the mount lets the player switch combat mode (true without a mount).
    bool CanToggleCombatMode();
    // Applies the oldest queued change (unless dead or disabled) and drops it.
    void ProcessQueuedCombatMode();
    // The per-frame aim step: the aim pose and the aim report (2013) beyond 14 byte units of look offset.
    void UpdateAim();
    void SendAim(uint8_t lookX, uint8_t lookY);
    // A weapon action on the first-person arms (0 idle .. 6 "rbpi"); force plays over a busy hand.
    void PlayWeaponAnim(int action, bool force);
    // The first-person arms (first_person_arms.cpp): an animation tree of their own on the player's model (the
    // weapon clip on the arms' clock, each hand's "hands" grip over it) and a model instance of that model, posed and
    // drawn in first-person view only. Rebuilt from the animation set; freed with the player.
    void RebuildFirstPersonArms();
    void FreeFirstPersonArms();
    // The per-frame step: the arms' lowering and the clip's clock, its end of action and its notes.
    void UpdateFirstPersonArms(double dt);
    // A hand's grip (27 or 28): the item model's "hands" clip, else the set's plain "hands".
    void SetHandAnimation(const ObjectModel* item, int hand);
    // The weapon clip on the arms (cross-faded in over fade seconds); the arms' clock restarts.
    void SetArmsClip(V3DCLIP* clip, const std::string& name, float fade, bool looping);
    // Whether the arms stand in for the body this frame: first-person view with arms built on the current model.
    bool FirstPersonArmsShown() const;
    // First person: the arms pose the model, placed with the camera; they are drawn instead of the body.
    void UpdateFirstPersonView(float dt) override;
    void Draw(void* renderItem, V3DCAMERA* camera, float dt) override;
    // The dye window's preview follows the player's equipment while it is open.
    void SetEquipment(int slot, const ObjectDef* def, ObjectModel* record) override;
    bool IsOnFlaggedMount();
    bool IsOnCreatureMount();
    // Not a melee hand, no grenade on the right, and not firing the mount's own weapon.
    bool IsFirearmHand(int hand);

    // ---- Weapon use and the reports (weapon_use.cpp) ----
    // The attack of the mouse handler: true when the hand was used.
    bool UseWeapon(bool pickTarget, bool impactFlag, uint32_t buttons, bool mountWeapon);
    // Whether an attack with the hand (27, 28, 255 both) goes without the crosshair's aim.
    bool IsUnaimedAttack(int hand);
    void RequestReload(bool mountWeapon);
    void SendReload(int hand, bool mountWeapon);
    // Target and zone as they go on the wire (scrambled by the caller where the data version asks for it).
    void ReportFire(int hand, uint16_t target, const double origin[3], const float direction[3], uint8_t zone,
                    bool mountWeapon);
    void ReportProjectileFire(const double start[3], const float direction[3]);
    void ReportProjectileImpact(const double position[3], int32_t impact);
    // The world entry's seed; a draw of the generator, and the scrambling of a target or zone by the data version.
    void SetReportSeed(int32_t seed) { reportGenerator = seed; }
    uint16_t ScrambleTarget(uint16_t target);
    uint8_t ScrambleZone(uint8_t zone);
    // The shot sequence (the report generator) advanced for a projectile of the player's: its new state.
    uint32_t AdvanceShotSequence();
    // Whether the player keeps the loaded charges of the slot's item itself (it counts them down shot by shot):
    // hands 27 and 28 holding an item that uses ammunition, the right hand no grenade. Such a slot takes no charges
    // from the item messages, and a refused shot gives its round back here.
    bool TakesCharges(int slot);

    uint8_t lastCombatMode = 0;   // the combat mode last reported (2013)
    uint8_t sightsView = 0;       // looking through the weapon's sights or scope
    uint8_t scopeBlocked = 0;     // the scope stays closed while the aim key is held
    uint8_t triggerFlag = 0;      // set by a trigger during a frame, cleared by the world frame after the movement
    // The action the player asked for and is waiting on; a refusal from the server drops it.
    uint8_t pendingAction = 0;
    void CancelPendingAction() { pendingAction = 0; }
    uint8_t aimPose = 0;          // the aim pose is on
    uint8_t lastLook[2] = {127, 127};  // the look bytes last reported
    std::deque<uint8_t> combatQueue;   // pending combat-mode changes, oldest first
    double nextUseTime[3] = {0, 0, 0};  // right hand, left hand, the special slot (game seconds)
    double lastUseTime = 0;
    int32_t reportGenerator = 0;
    uint8_t noThreat = 0;  // no actor counts as a threat to the player
    // The first-person arms: the weapon clip playing (frames on its clock), its cross-fade and the arms' lowering.
    V3DCLIP* armsClip = nullptr;
    std::string armsClipName;
    double armsClock = 0;
    float armsFade = 0;
    uint8_t armsLooping = 0;
    float armsOffset = 6.0f;
    uint8_t handAction[2] = {0, 0};  // the hands' marked actions: 1 may not be interrupted, 2 only by a reload
    // The arms' own tree and instance: the weapon clip node under its clock, and per hand (0 right, 1 left) the
    // "hands" clip node with its frame and the finger-masked grip blend with its weight. Owned.
    struct FirstPersonArms {
        V3DANIMTREE* tree = nullptr;
        V3DINSTANCE* instance = nullptr;
        V3DMODEL* model = nullptr;  // the model they were built on
        V3DCLIPNODE* clipNode = nullptr;
        V3DTIMERNODE* clock = nullptr;
        V3DCLIPNODE* hands[2] = {};
        V3DTIMERNODE* handsFrame[2] = {};
        V3DBLENDNODE* grip[2] = {};
        V3DTIMERNODE* gripWeight[2] = {};
    };
    FirstPersonArms arms;

    MoveToPoint moveTo;
    Actor* moveMount = nullptr;  // the mount a walk heads for or leaves (cleared when it goes)
    uint8_t mountPending = 0;
    uint8_t busy = 0;

    // ---- Data ----
    InputState input;
    double frameTime = 0;  // seconds: the last frame's, for the turn threshold
    double moveKeyTime = 0;  // ms; 0 = not held
    double turnStateTime = 0;
    double lastGroundedTime = 0;
    int32_t speedMode = 2;
    int32_t moveState = 0;
    NoiseTracker noise;  // the armour sound state of the actor, and what the server hears of the player
    uint8_t inputDisabled = 0;
    uint8_t forcePositionReport = 0;
    uint8_t mountPlacementFailed = 0;
    uint8_t combatMode = 0;
    uint8_t areaPvP = 0;
    uint32_t collisionSetFor = 0;  // the physics character whose collision groups were set on joining
    uint8_t attached = 0;
    uint8_t inDeepWater = 0;
    // Set when the vehicle the player drives lines its controller up with its body (the ground conformance).
    uint8_t vehicleContact = 0;
    float waterDepth = 0;
    double playerVelocity[3] = {0, 0, 0};  // measured by the physics move
    // The integration's vertical velocity, carried from frame to frame: gravity accumulates in it while airborne,
    // and on the ground it holds -980 for the first frame off a ledge.
    double fallVelocity = 0;
    JumpController jump;
    MovementReporter reporter;
    int32_t historyCapacity = 3;
    std::deque<double> positionHistory;  // three doubles per position, oldest first
    double lastMovingTime = 0;
    double lastSafePosition[3] = {-1, -1, -1};
    double fallStartHeight = kNoFallStart;
    float landingTimers[2] = {-1, -1};
    int32_t landingState = 255;
    float defaultLookOffsets[2] = {0, 0};
    uint32_t lastUpdateFrame = UINT32_MAX;
    double lastFramePosition[3] = {0, 0, 0};

    // Locomotion, ladders and platforms.
    V3DOBJECT* platformObject = nullptr;
    void* currentLadder = nullptr;
    float ladderTop = 0;
    float ladderTilt = 0;
    uint8_t ladderAttach = 0;
    uint8_t onGround = 0;
    uint8_t inContact = 0;
    uint8_t sideContact = 0;
    uint8_t strafing = 0;
    uint8_t blocked = 0;
    uint8_t alignToGround = 0;
    uint8_t fallChecked = 0;
    uint8_t crouchAsked = 0;
    uint8_t walkingInto = 0;  // this frame's root motion goes forward
    float standingHeight = 0;  // the model's standing height (its bounding box); 0: 180
    uint16_t frameFlags = 0;  // the report bits of the last physics move (0x040, 0x080, 0x100, 0x400)
    int32_t jumpStance = 0;   // the stance when the jump began
    int32_t previousMoveState = 0;
    double crouchTimer = -1, standTimer = -1;
    int32_t autoCrouchState = 255;
    float groundSpeed = 0;
    void* pushingObject = nullptr;
    double pushTravel = 0;
    uint8_t pushPending = 0;
    float lookOffsets[2] = {0.5f, 0.5f};  // 0 to 1 on each axis, 0.5 centred
    int lastSteerX = -1;
    // Steering a mount or vehicle; cleared on every dismount. RidingFrame: this frame's view of the rider for its
    // step (body: the mount's physics character, null without a live one).
    RidingControl riding;
    RiderFrame RidingFrame(RiddenBody* body);

private:
    void Locomote(double dt, double stepTime, const double rootVelocity[3], double target[3]);
    void TryJump(const double rootVelocity[3], double now);
    bool PostStep(double dt, double position[3]);
    void PhysicsMove(double dt, const double from[3], double target[3], double position[3]);
    void GroundChecks(double position[3], double heightChange);
    void RecoverStuck();
    bool RunFallGuard(double position[3]);
    void SetAirborne(bool on);
};

// The global scope suppression: while set, holding the aim key opens no scope (0 at start).
extern uint8_t g_scopeSuppressed;
