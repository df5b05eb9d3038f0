// What the local player calls above itself: the input side of the application and the game connection. The
// application fills the table at start-up; a null entry means "not built yet" and the player takes the answer
// written beside it.
#pragma once

#include <cstdint>

class Actor;
class PacketBuffer;
class PlayerMover;
class PlayerWorld;
class PlayerCamera;

// The item record of a hand as the weapon code reads it.
struct PlayerHandItem {
    int32_t charges = 0;     // loaded
    int32_t ammunition = 0;  // 0: uses none
    int32_t interval = 0;    // tenths of a second
    uint8_t condition = 0, minCondition = 0;
    uint32_t flags = 0;  // item flags (0x4000000: a pistol held in both hands, attacks unaimed)
};

struct PlayerHooks {
    // A key-binding action held (window active, no text focus, no movie with the keyboard); null: none held.
    bool (*isActionKeyDown)(int action) = nullptr;
    // The seconds of a frame of dt for which the action's key was held; null: the whole frame while it is down.
    double (*actionHeldSeconds)(int action, double dt) = nullptr;
    // Both mouse buttons held; null: no.
    bool (*bothMouseButtonsDown)() = nullptr;
    // The application's pending-action byte (a leave-the-world request waits for the frame's end); null: 0.
    uint8_t (*pendingAction)() = nullptr;
    // The world clock in milliseconds and the synchronized game time in seconds; null: 0.
    double (*nowMs)() = nullptr;
    double (*gameTime)() = nullptr;
    // The game connection and the server data version; null: no connection (no reports are sent).
    PacketBuffer* (*connection)() = nullptr;
    int (*serverDataVersion)() = nullptr;

    // Locomotion, ladders, platforms and mouse look.
    // The player's physics character (null: none, the player counts as on the ground and nothing moves it) and the
    // world it queries (null: no ground, water, platforms or ladders are known).
    PlayerMover* (*mover)() = nullptr;
    PlayerWorld* (*world)() = nullptr;
    // The camera (null: none; nothing turns or pitches it).
    PlayerCamera* (*camera)() = nullptr;
    // This frame's root motion of the player's animation in the model's frame (forward along -y, left along +x, up
    // +z) and the frame rate of that animation; false without an animation (no motion, step time 0). Null: the
    // actor's primary clip.
    bool (*rootMotion)(double dt, double motion[3], double* framesPerSecond) = nullptr;
    // Alt, Numpad + and Numpad - held while the window is active; null: not held.
    bool (*altDown)() = nullptr;
    bool (*numpadPlus)() = nullptr;
    bool (*numpadMinus)() = nullptr;
    // The main window's client size and, windowed, its origin on the screen; null: 0.
    void (*screenSize)(int* width, int* height, int* originX, int* originY) = nullptr;
    // Whether the application holds the cursor (it is not recentred); null: no.
    bool (*cursorHeld)() = nullptr;
    // Puts the cursor at a screen position; null: the cursor stays.
    void (*setCursorPosition)(int x, int y) = nullptr;
    // The scope zoom level the interface keeps (0 when not looking through a scope); null: 0.
    int (*scopeZoom)() = nullptr;
    // The "VEHICDEBRISCPU" option: a vehicle's pebbles are simulated on the CPU too; null: hardware only.
    bool (*vehicleDebrisCpu)() = nullptr;

    // Combat mode and weapon use.
    // The cursor shown or hidden with the mouse captured (null: the cursor stays as it is).
    void (*showCursor)(bool show) = nullptr;
    // The dye window is open (bit 0x1 of its state; null: closed); its preview follows an equipment slot's change
    // (null: no preview).
    bool (*dyeWindowOpen)() = nullptr;
    void (*dyePreviewSlotChanged)(int slot, bool filled) = nullptr;
    // The item record of a hand (27, 28) as the gear window holds it; false without one (null: none).
    bool (*handItem)(int hand, PlayerHandItem* out) = nullptr;
    // The hand's loaded charges after a shot (the item record keeps them; null: not kept).
    void (*setHandCharges)(int hand, int32_t charges) = nullptr;
    // The weapon HUD: spare ammunition shown for a hand, the loaded count shown and the fired marker (null: none).
    int32_t (*hudSpareAmmo)(int hand) = nullptr;
    bool (*hudUpdateAmmo)(int hand, int32_t loaded) = nullptr;
    void (*hudFired)(int hand) = nullptr;
    // The selected target in the world (null: none), and the scene's pick under the crosshair: the character's
    // slot (false when no character was picked) and the name of the model part hit; the mouse handler's pick
    // distance of that character (1e38 behind the player).
    Actor* (*selectedTarget)() = nullptr;
    bool (*crosshairPick)(uint16_t* slot, const char** partName, float* distance) = nullptr;
    // The weapon effects of the shooter's hand: they trace the shot and report it (Player::ReportFire); the
    // crosshair's recoil for a hand (null: none).
    void (*weaponEffects)(Actor* shooter, int hand, uint16_t target, bool impactFlag, bool mountWeapon) = nullptr;
    void (*applyRecoil)(int hand) = nullptr;
    // A numbered attack action on a character (action, the actor that caused it, the flag and value of the action
    // player; null: not played).
    void (*playAction)(Actor* actor, int action, Actor* source, bool flag, int value) = nullptr;
    // A game string by id (null: the built-in text).
    const char* (*gameString)(int id) = nullptr;
    // The frame counter of the game clock (null: 0).
    uint32_t (*frameCounter)() = nullptr;
};

// The player's physics character by role. Positions are game units (centimetres) of the world.
class PlayerMover {
public:
    virtual ~PlayerMover() = default;
    // Moves with collision from one position to a target; the new position is read back with GetPosition.
    virtual void Move(const double from[3], const double target[3], bool jumping) = 0;
    virtual void GetPosition(double out[3]) = 0;
    virtual void SetPosition(const double position[3]) = 0;
    // The contact bits of the last move (0x1 sides, 0x2 above, 0x4 below, 0x20000 a ladder) and the count of the
    // contacts it reported.
    virtual uint32_t ContactFlags() = 0;
    virtual int ContactCount() = 0;
    // The world object touched by the last move (a ladder is looked up from it; null: none).
    virtual void* ContactObject() = 0;
    // The contact normal and its depth; false without one.
    virtual bool ContactNormal(double normal[3], double* depth) = 0;
    // The ground move test for a step: whether the character must crouch to pass; offset takes this frame's ground
    // offset.
    virtual bool GroundMove(double stepTime, const double velocity[3], int32_t moveState, double offset[3]) = 0;
    // Something above within the distance.
    virtual bool SomethingAbove(double distance) = 0;
    virtual bool IsSliding() = 0;
    // Whether a jump at the launch angle (radians) is possible.
    virtual bool CanJumpAt(double angle) = 0;
    // The displacement of a moving platform under the character since the last move; false when none.
    virtual bool PlatformDisplacement(double out[3]) = 0;
    virtual bool StandsOnMovingBody() = 0;
    // Tenths of a degree.
    virtual void SetHeading(double tenths) = 0;
    // Pushes the character by the amount along the heading; whether it moved.
    virtual bool Push(double headingRadians, double amount) = 0;
    // Changes the capsule height; false when something is in the way. CanChangeHeight: false when the height
    // cannot change now.
    virtual bool SetHeight(double height) = 0;
    virtual bool CanChangeHeight() = 0;
    virtual uint32_t GroupMask() = 0;
    virtual void SetGroupMask(uint32_t mask) = 0;
    // The pending contact reset of a jump's step.
    virtual void ResetContacts() = 0;
    virtual double Radius() = 0;
    // Keeps the crouched capsule while stealthy.
    virtual void KeepCrouched() = 0;
};

// The camera facade as the player steers it.
class PlayerCamera {
public:
    // The camera modes the player tests.
    enum Mode : int { kFirst = 0, kGow = 1, kFollow = 2, kRotate = 3, kFree = 4, kVehicleFirst = 7,
                      kVehicleFirstPhysics = 8, kVehicleAim = 9,
                      kScript = 10 };
    virtual ~PlayerCamera() = default;
    virtual int GetMode() = 0;
    virtual void SetMode(int mode) = 0;
    // Back to the mode before the last switch.
    virtual void RestoreMode() = 0;
    virtual bool MouseLook() = 0;
    virtual bool FirstPerson() = 0;
    virtual void SetHeading(float heading) = 0;
    virtual void AddHeading(float amount) = 0;
    virtual void AddPitch(float amount) = 0;
    // The camera's pitch (tenths of a degree) that free flight follows.
    virtual float GetPitch() = 0;
    // The camera's mouse-look flag (combat mode turns it off).
    virtual void SetMouseLook(bool on) { (void)on; }
};

PlayerHooks& PlayerHook();
// The "Table.entry" names of the entries still null, at most capacity of them; the count of all.
int PlayerHooksMissing(const char** names, int capacity);
