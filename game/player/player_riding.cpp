// What the player tells riding control each frame (its mount, keys, speed, state, camera and the game time), the
// ridden mount's physics character as riding control uses it, and the rigged vehicle's own move by its drive vector.
#include <cmath>

#include "game/entities/actor.h"
#include "game/player/player.h"
#include "game/player/player_local.h"
#include "game/player/player_types.h"
#include "game/player/vehicles/vehicle_actor.h"
#include "physics/engine/handles.h"
#include "physics/engine/physics_objects.h"

using namespace playerlocal;

namespace {

constexpr uint32_t kContactSides = 0x1;
// A collision's push: how long it runs before the stride it started may stop (seconds of game time), and its
// rotation (tenths of a degree before riding scales it by the hit's factor). The physics layer gives no push of its
// own; these are this client's.
constexpr double kPushSeconds = 0.25;
constexpr float kPushTurn = 0.1f;

IPhysicsCharacter* LiveCharacter(uint32_t handle) {
    return handle && PhysicsHandleMgr<IPhysicsCharacter>::IsValid(handle)
               ? PhysicsHandleMgr<IPhysicsCharacter>::Get(handle)
               : nullptr;
}

// The ridden mount's physics character: it keeps the drive vector riding sends and the push a collision left. The
// character is found again through its handle on every use, so one removed between frames is never touched.
class MountCharacterBody final : public RiddenBody {
public:
    void Bind(uint32_t character, double now) {
        if (character != handle_) {
            handle_ = character;
            for (double& d : drive_)
                d = 0;
            ClearPush();
        }
        now_ = now;
    }
    IPhysicsCharacter* Character() const { return LiveCharacter(handle_); }

    bool HasPush() override { return pushWaiting_; }
    bool ApplyPush() override {
        if (!pushWaiting_ || !Character())
            return false;
        pushWaiting_ = false;
        pushStarted_ = true;
        pushStart_ = now_;
        return true;
    }
    void ClearPush() override {
        pushWaiting_ = pushStarted_ = false;
        pushAmount_ = 0;
        for (double& d : pushDirection_)
            d = 0;
    }
    bool PushOver() override { return !pushStarted_ || now_ - pushStart_ >= kPushSeconds; }
    float PushAmount() override { return pushAmount_; }
    void PushDirection(double out[3]) override {
        for (int i = 0; i < 3; ++i)
            out[i] = pushDirection_[i];
    }
    void SetDriveVector(const double velocity[3]) override {
        for (int i = 0; i < 3; ++i)
            drive_[i] = std::isfinite(velocity[i]) ? velocity[i] : 0.0;
    }

    // A side contact while moving: the push back along the way it came, turning away from the side of travel.
    void Collided(const double travel[3], float turnSign) {
        if (pushWaiting_ || pushStarted_)
            return;
        const double length = std::hypot(travel[0], travel[1]);
        if (!(length > 0))
            return;
        pushDirection_[0] = -travel[0] / length;
        pushDirection_[1] = -travel[1] / length;
        pushDirection_[2] = 0;
        pushAmount_ = kPushTurn * turnSign;
        pushWaiting_ = true;
    }
    const double* Drive() const { return drive_; }

private:
    uint32_t handle_ = 0;
    double now_ = 0;
    double drive_[3] = {0, 0, 0};
    bool pushWaiting_ = false, pushStarted_ = false;
    double pushStart_ = 0;
    float pushAmount_ = 0;
    double pushDirection_[3] = {0, 0, 0};
};

MountCharacterBody g_mountBody;

}  // namespace

RiderFrame Player::RidingFrame(RiddenBody* body) {
    RiderFrame frame;
    frame.rider = this;
    frame.mount = GetMount();
    frame.body = body;
    frame.pendingTurn = input.turnAmount;
    frame.walkOnly = KeyDown(KEYMAP_HOLDWALK);
    frame.jumpHeld = KeyDown(KEYMAP_JUMP);
    frame.speedMode = speedMode;
    frame.riderSpeedPercent = speedPercent;
    frame.riderState = moveState;
    frame.inAir = (stateFlags & 0x10000) != 0;
    frame.cameraMode = Camera() ? Camera()->GetMode() : PlayerCamera::kGow;
    frame.groundSpeedMph = groundSpeed;
    frame.now = GameTimeNow();
    return frame;
}

RiddenBody* Player::RiddenMountBody() {
    Actor* m = GetMount();
    const uint32_t handle = m && LiveCharacter(m->physicsCharacter) ? m->physicsCharacter : 0;
    g_mountBody.Bind(handle, GameTimeNow());
    return handle ? &g_mountBody : nullptr;
}

int32_t Player::RideStep(double dt) {
    Actor* m = GetMount();
    if (!m)
        return ANIMSTATE_IDLE;
    const int32_t state = riding.Update(RidingFrame(RiddenMountBody()), input.bits, float(dt));
    // The rider (and with it the mount) turns as riding control says; the keys' own turn is used up.
    if (riding.turn != 0) {
        SetHeading(WrapHeading(heading + riding.turn));
        m->SetHeading(heading);
    }
    input.turnAmount = 0;
    return state;
}

bool Player::DriveRig(double dt) {
    Actor* m = GetMount();
    if (!m || stance != STANCE_DRIVING || m->actorClass != 2 || !m->suspension || dynamic_cast<VehicleActor*>(m))
        return false;
    IPhysicsCharacter* body = RiddenMountBody() ? g_mountBody.Character() : nullptr;
    if (!body || !(dt > 0))
        return false;
    // The drive vector is in the vehicle's frame (forward along -y); the vehicle faces the rider's heading.
    const double* drive = g_mountBody.Drive();
    const double a = Radians(heading), c = std::cos(a), s = std::sin(a);
    const double velocity[2] = {drive[0] * c - drive[1] * s, drive[0] * s + drive[1] * c};
    const double from[3] = {Pos.x, Pos.y, Pos.z};
    double target[3] = {from[0] + velocity[0] * dt, from[1] + velocity[1] * dt, from[2]};
    riding.ApplyBump(target, float(dt));
    body->Move(target, from, false);
    double at[3] = {from[0], from[1], from[2]};
    body->GetPosition(at);
    if (!std::isfinite(at[0]) || !std::isfinite(at[1]) || !std::isfinite(at[2]))
        return false;
    const double travel[3] = {target[0] - from[0], target[1] - from[1], 0};
    if ((body->GetContactFlags() & kContactSides) && (travel[0] != 0 || travel[1] != 0))
        g_mountBody.Collided(travel, riding.steer >= 0 ? 1.0f : -1.0f);
    for (int i = 0; i < 3; ++i)
        playerVelocity[i] = (at[i] - from[i]) / dt;
    groundSpeed = float(std::hypot(playerVelocity[0], playerVelocity[1]) * movement::kMphPerUnitPerSecond);
    SetPosition(EntityPos{at[0], at[1], at[2]});
    return true;
}
