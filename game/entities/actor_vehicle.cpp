// Vehicle actors (class 2): the wheels' suspension following the ground, the suspension animations, the bump shake,
// the steering value, and the turn animations of a vehicle and its driver.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "game/entities/actor.h"
#include "game/entities/actor_links.h"
#include "game/entities/animation_controller.h"
#include "game/entities/entity_links.h"
#include "game/entities/ground_effects.h"
#include "math/v3d_rotation.h"
#include "models/anim/v3d_anim.h"
#include "models/anim/v3d_anim_tree.h"
#include "models/anim/v3d_skeleton.h"
#include "models/v3d_model.h"
#include "physics/engine/physics_engine.h"
#include "physics/engine/physics_queries.h"
#include "scene/v3d_object.h"

namespace {

// Compression runs from -20 to 20 and is mapped linearly onto the frames of a wheel's animation,
// so 0 is the middle of the travel and 20, which a wheel without ground gets, is the last frame.
constexpr float kTravel = 20.0f;            // compression limit each way; also the distance of a wheel that misses
constexpr float kRayAbove = 40.0f;          // the wheel ray starts this far above the wheel
// With the start 40 above the wheel, the ray finds ground from 40 above to 40 below the wheel
// point; a wheel point lying exactly on the ground measures 40.
constexpr float kRayLength = 80.0f;         //
constexpr uint32_t kWheelRayGroups = 0x70;  // terrain, objects, level
constexpr float kPi = 3.1415927f;
// The order fixes the wheel index everywhere: 0 and 1 are the front pair, 2 and 3 the rear pair,
// the left wheel first. The corners in ResetSuspension follow the same order.
const char* const kWheelFiles[VehicleSuspension::kWheels] = {"susp_fl.v3b", "susp_fr.v3b", "susp_rl.v3b",
                                                             "susp_rr.v3b"};

// A NaN comes out unchanged, because both comparisons are false for it.
float Clamp(float v, float low, float high) {
    return v < low ? low : v > high ? high : v;
}

// The ground height under a wheel: a ray straight down; false without a hit.
bool WheelRay(const double start[3], double* hitHeight) {
    // hitHeight is written only when the result is true, so a missing engine, an engine not yet
    // initialised and a plain miss leave the caller's value alone.
    IPhysicsEngine* engine = IPhysicsEngine::Instance();
    IPhysicsRaycast* ray = engine && engine->IsInitialized() ? engine->GetRaycast() : nullptr;
    if (!ray)
        return false;
    const float origin[3] = {float(start[0]), float(start[1]), float(start[2])};
    const float down[3] = {0, 0, -1};
    if (ray->CastRay(origin, down, kWheelRayGroups, kRayLength) <= 0)
        return false;
    const PhysicsRaycastHit* hit = ray->GetClosestHit();
    if (!hit)
        return false;
    *hitHeight = hit->gamePoint[2];
    return true;
}

// Gain and rate of the bounce by the vehicle's volume (width x length x height).
void BounceResponse(double volume, float* gain, float* rate) {
    // The comparisons are strict and the gain does not rise steadily with size. A body of 200 x
    // 500 x 150 has a volume of 15,000,000 and gets 0.7 and 0.02; one of exactly 2,000,000 falls
    // to the last case.
    if (volume > 14000000.0)
        *gain = 0.7f, *rate = 0.02f;
    else if (volume > 10000000.0)
        *gain = 0.4f, *rate = 0.04f;
    else if (volume > 2000000.0)
        *gain = 0.8f, *rate = 0.05f;
    else
        *gain = 0.4f, *rate = 0.03f;
}

}  // namespace

// May be called again: the suspension record is made once and kept, while the animations are
// looked up anew from the current definition.
void Actor::SetUpVehicleParts() {
    if (actorClass != 2)
        return;
    if (!suspension)
        suspension = new VehicleSuspension;
    if (definition)
        LoadSuspensionAnimations(definition->fileName);
}

void Actor::LoadSuspensionAnimations(const char* modelFile) {
    if (!IsVehicleWithSuspension())
        return;
    VehicleSuspension& s = *suspension;
    std::string folder = modelFile ? modelFile : "";
    // Either kind of slash ends the folder: "cars\van\van.v3b" gives "cars\van\anim\susp_fl.v3b".
    // A null name or one without a slash leaves the folder empty.
    const size_t cut = folder.find_last_of("\\/");
    folder.resize(cut == std::string::npos ? 0 : cut);
    for (int i = 0; i < VehicleSuspension::kWheels; ++i) {
        const std::string path = folder + "\\anim\\" + kWheelFiles[i];
        s.wheelAnims[i] =
            ActorLink().loadSuspensionAnimation ? ActorLink().loadSuspensionAnimation(path.c_str()) : nullptr;
        s.frameCount[i] = s.wheelAnims[i] ? V3D_GetAnimFrameCount(s.wheelAnims[i]) : 0;
        // Starts in the middle of the travel, where a compression of 0 also lands: 30 frames give
        // 15.
        s.frame[i] = s.wheelAnims[i] ? float(s.frameCount[i]) * 0.5f : 0.0f;
    }
    s.frontPair = s.wheelAnims[0] && s.wheelAnims[1];
    s.rearPair = s.wheelAnims[2] && s.wheelAnims[3];
    // Makes the next UpdateSuspension take its measured distances as the new baseline instead of
    // reading a change against old ones.
    s.initialised = false;
}

// Measures the body once, then runs one pass with no elapsed time. Since initialised is false,
// that pass only records each wheel's ground distance with compression 0, and dt = 0 rules out any
// bounce. The model is not posed here; AnimateSuspension does that.
void Actor::ResetSuspension(bool settle) {
    if (!suspension)
        return;
    VehicleSuspension& s = *suspension;
    if (!s.cornersReady) {
        float box[6] = {0, 0, 0, 0, 0, 0};
        if (model && model->model)
            V3D_GetModelBounds(model->model, box);
        s.width = double(box[3]) - box[0];
        s.length = double(box[4]) - box[1];
        s.height = double(box[5]) - box[2];
        // The wheels sit at the corners of the bounding box, at the height of the object's origin.
        // Left is +x and front is -y, in the wheel order of kWheelFiles.
        const double hx = s.width * 0.5, hy = s.length * 0.5;
        const double corners[4][3] = {{hx, -hy, 0}, {-hx, -hy, 0}, {hx, hy, 0}, {-hx, hy, 0}};
        std::memcpy(s.corners, corners, sizeof(corners));
        // The model names no wheel size: the chassis pitch measures with a quarter of the body's height.
        s.wheelRadius = s.height * 0.25;
        s.cornersReady = true;
    }
    s.initialised = false;
    UpdateSuspension(settle, 0.0f);
}

// Turns the change in each wheel's ground distance into a compression, that into an animation
// frame, and the speed of the frames into the returned bounce. It only stores the frames, so
// AnimateSuspension must follow to show them. Zero is returned for no bounce, for wheels at rest
// and before ResetSuspension has measured the corners.
float Actor::UpdateSuspension(bool settle, float dt) {
    if (!suspension || !suspension->cornersReady)
        return 0.0f;
    VehicleSuspension& s = *suspension;
    float angles[3] = {0, 0, 0};
    double at[3] = {0, 0, 0};
    if (sceneObject) {
        V3D_GetObjectRotation(&angles[0], &angles[1], &angles[2], sceneObject);
        V3D_GetObjectPosition(at, sceneObject);
    }
    // One bad angle would spread through the matrix into all the wheel points and into the stored
    // pose.
    for (float& a : angles)
        if (!std::isfinite(a))
            a = 0.0f;
    const double pose[6] = {at[0], at[1], at[2], angles[0], angles[1], angles[2]};
    // Wheels at rest stay so only where they came to rest: a vehicle driven on (over level ground every pass would
    // look settled) keeps its wheel points, and what is thrown from them, with it.
    if (settle && s.settled && std::equal(pose, pose + 6, s.settledPose))
        return 0.0f;
    float gain, rate;
    BounceResponse(s.width * s.length * s.height, &gain, &rate);
    const int32_t health = attributes[16];
    // Damage strengthens the bounce: the factor is about 1.2 at health 249 and 2.0 at health 1.
    // The gain is capped at 1, so 0.7 x 2.0 becomes 1, while the rate is free to grow.
    if (health < 250) {
        const float f = float(250 - health) * 0.8f / 249.0f + 1.2f;
        gain = Clamp(gain * f, 0.0f, 1.0f);
        rate *= f;
    }
    const bool own = ActorLink().isActiveMount && ActorLink().isActiveMount(this);
    // The shake is added only to the object's displayed pitch. The wheel points below use the
    // angles read before it, so the shake does not feed into this pass's compression.
    if (UpdateVehicleShake(dt, own) && sceneObject)
        V3D_SetObjectRotation(sceneObject, angles[0], angles[1] + float(s.shakeDirection) * s.shakeOffset, angles[2]);

    V3DMATRIX body;
    V3D_MatFromEuler(&body, angles[0], angles[1], angles[2]);
    const float* m = body.m;
    bool settledPass = true;
    for (int i = 0; i < VehicleSuspension::kWheels; ++i) {
        s.contact[i] = false;
        const double* c = s.corners[i];
        double* w = s.wheelPositions[i];
        // Row k of the rotation times the corner, plus the object's position, gives the wheel
        // point in world coordinates.
        for (int k = 0; k < 3; ++k)
            w[k] = at[k] + m[k * 4] * c[0] + m[k * 4 + 1] * c[1] + m[k * 4 + 2] * c[2];
        const double start[3] = {w[0], w[1], w[2] + kRayAbove};
        double ground = 0.0;
        // A miss keeps this exact constant, which is how the test further down recognises a wheel
        // without ground.
        float d = kTravel;
        if (WheelRay(start, &ground)) {
            d = float(start[2] - ground);
            s.contact[i] = true;
        }
        // The first pass has no earlier distance to compare with. It stores the baseline and moves
        // on, leaving settledPass true.
        if (!s.initialised) {
            s.previousDistance[i] = d;
            s.compression[i] = 0.0f;
            continue;
        }
        float& compression = s.compression[i];
        if (d == kTravel) {
            compression = kTravel;
        } else {
            const float previous = s.previousDistance[i];
            const float change = d - previous;
            // Ground falling away raises the compression, ground rising lowers it. From 40 to 43
            // adds 3.
            compression += change;
            // Still means a change below a tenth of the previous distance: 3 on 40 is 0.075 and
            // passes. A previous distance of 0 is tested apart to avoid dividing by it.
            const bool still =
                (previous == 0.0f && change == 0.0f) || (previous != 0.0f && std::fabs(change / previous) < 0.1f);
            settledPass = settledPass && still;
            // Eases back towards 0 by a fifth, at most 1.5 a pass: 3 becomes 2.4, 10 becomes 8.5.
            // A settling pass leaves the compression as measured.
            if (!settle)
                compression -= Clamp(compression * 0.2f, -1.5f, 1.5f);
        }
        s.previousDistance[i] = d;
        compression = Clamp(compression, -kTravel, kTravel);
    }

    float bounce = 0.0f;
    // A separate loop, because the pair average needs the partner's compression, which is complete
    // only after the loop above.
    for (int i = 0; i < VehicleSuspension::kWheels; ++i) {
        float compression = s.compression[i];
        // A left wheel without its own animation follows the pair's average.
        const int partner = i + 1;
        if ((i == 0 || i == 2) && !s.wheelAnims[i] && s.wheelAnims[partner])
            compression = (compression + s.compression[partner]) * 0.5f;
        const int32_t n = s.frameCount[i];
        if (n <= 0)
            continue;  // no frames: nothing to pose, no bounce
        // Maps -20 to 0, 0 to 0.5 and 20 to 1. With 30 frames, compression 0 gives frame 15, and
        // 20 gives 30, held to the last frame, 29.
        const float t = Clamp((compression + kTravel) / (2.0f * kTravel), 0.0f, 1.0f);
        const float frame = Clamp(float(n) * t, 0.0f, float(n - 1));
        // The frame speed is measured against n / rate, and dt = 0 must not divide. With 30
        // frames, rate 0.02 and gain 0.7, a move of 15 frames in 0.02 s is 750 against 1500 frames
        // a second: 0.5 x 0.7 = 0.35.
        if (rate > 0.0f && dt > 0.0f) {
            const float b = Clamp(std::fabs(frame - s.frame[i]) / dt / (float(n) / rate), 0.0f, 1.0f) * gain;
            if (b > bounce)
                bounce = b;
        }
        s.frame[i] = frame;
    }
    s.initialised = true;
    // Only a settling pass can mark the wheels as settled, and the pose stored next lets the early
    // return above notice that the vehicle has moved since.
    s.settled = settle && settledPass;
    std::copy(pose, pose + 6, s.settledPose);
    // The strongest wheel decides, and a bounce of 0.2 or less is reported as none.
    return bounce > 0.2f ? bounce : 0.0f;
}

// Poses the model from the frames UpdateSuspension stored last. Wheels without an animation are
// left out.
void Actor::AnimateSuspension() {
    if (!suspension || !model || !model->model)
        return;
    for (int i = 0; i < VehicleSuspension::kWheels; ++i) {
        if (suspension->wheelAnims[i])
            V3D_AnimateModel(model->model, suspension->wheelAnims[i], suspension->frame[i], 0,
                             suspension->frameCount[i] - 1);
    }
}

// Advances the shake set up by SetStride and tells the caller whether shakeOffset is to be applied
// in this pass.
bool Actor::UpdateVehicleShake(float dt, bool ownVehicle) {
    if (!suspension)
        return false;
    VehicleSuspension& s = *suspension;
    const int mode = CameraLink().mode ? CameraLink().mode() : 1;
    // In these two camera modes the shake of the player's own mount is cancelled outright, not
    // paused. Without a linked mode the value 1 is used, so the shake runs.
    if (ownVehicle && (mode == 7 || mode == 0)) {
        s.shakeTimeLeft = s.shakeDuration = s.shakeOffset = 0.0f;
        s.shakeMode = 0;
        s.shakeDirection = 0;
        return false;
    }
    // The offset test allows one more pass after the time has run out, so the curve ends at 0
    // instead of stopping with the chassis tilted.
    if (s.shakeDuration > 0.0f && (s.shakeTimeLeft > 0.0f || s.shakeOffset >= 0.001f)) {
        // A raised sine: 0 at the full duration, the whole amplitude at half of it, 0 again when
        // no time is left.
        const float offset =
            ((std::sin(s.shakeTimeLeft * 2.0f * kPi / s.shakeDuration - kPi * 0.5f) + 1.0f) * 0.5f) * s.shakeAmplitude;
        s.shakeOffset = std::isfinite(offset) ? offset : 0.0f;
        s.shakeTimeLeft = s.shakeTimeLeft - dt > 0.0f ? s.shakeTimeLeft - dt : 0.0f;
        return true;
    }
    s.shakeMode = 2;
    s.shakeDirection = 0;
    s.shakeOffset = 0.0f;
    return false;
}

void Actor::EnsureSoundRecord() {
    if (actorClass == 2 && !vehicleSound)
        vehicleSound = new VehicleSoundRecord;
}

// A changed state releases the active object held under the old one; setting the same state again
// keeps it. Without a release function the pointer is merely dropped.
void Actor::SetAttachmentState(uint8_t state) {
    if (actorClass != 2)
        return;
    if (!vehicleAttachment)
        vehicleAttachment = new VehicleAttachment;
    VehicleAttachment& a = *vehicleAttachment;
    if (a.state != state && a.active && a.object) {
        if (a.release)
            a.release(a.object);
        a.object = nullptr;
        a.active = false;
    }
    a.state = state;
}

void Actor::UpdateSteering(float dt) {
    if (actorClass != 2)
        return;
    float target = 0.0f, rate = 32000.0f;
    if (frozen) {
        target = 11471.0f;
        rate = 16000.0f;
    } else if (animationState != ANIMSTATE_IDLE) {
        float pitch = 0.0f;
        if (sceneObject)
            V3D_GetObjectRotation(nullptr, &pitch, nullptr, sceneObject);
        // The pitch is in tenths of a degree: 300 gives sin 30° x 20000 = 10000, and -10000 in a
        // backward state.
        target = std::sin(pitch * 0.1f * kPi / 180.0f) * 20000.0f;
        rate = 4000.0f;
        if (animationState == ANIMSTATE_BACK1 || animationState == ANIMSTATE_BACK2)
            target = -target;
    }
    float s = float(steering);
    float e = target - s;
    if (frozen) {
        if (s < 0.0f)
            s *= 0.5f;
    } else {
        // A gap larger than half the current value is halved; a smaller one is closed entirely.
        // From 9000 to 10000 goes straight to 10000, from 0 to 10000 only to 5000.
        if (std::fabs(s) * 0.5f < std::fabs(e))
            e *= 0.5f;
        s += e;
    }
    e = target - s;
    float step = rate * dt;
    // Upward steps are limited to rate x dt, downward ones to half that, and neither passes the
    // target. With 5000 still to go, rate 4000 and dt 0.02, the step is 80 up or 40 down.
    if (!(step < e))
        step = std::fmax(e, -(rate * 0.5f) * dt);
    steering = int32_t(s + step);
}

// Acts only on a change of state, so it can be called on every update without restarting the
// animation. If no animation is found, turnRecord becomes null and SetTurnBlend does nothing.
void Actor::SetTurnState(int state) {
    if (uint32_t(state) == animationState)
        return;
    animationState = uint32_t(state);
    V3DCLIP* clip = AnimationController::FindStateAnimation(GetMount(), state, this, stance, stance);
    turnRecord = clip;
    if (!clip)
        return;
    LoadSecondaryAnimation(clip->name, true, false);
    // A looping turn whose name begins with 'u' plays once, one frame longer (in the record every user shares).
    if (clip->name && clip->name[0] == 'u' && clip->loop) {
        // Clearing the loop mark also keeps the length from growing again when another user of the
        // shared record arrives here.
        clip->loop = 0;
        clip->length += 1;
    }
}

void Actor::SetTurnBlend(float turn, float maxTurn) {
    auto* clip = static_cast<V3DCLIP*>(turnRecord);
    if (!clip || maxTurn == 0.0f)
        return;
    const int32_t n = clip->length;
    drawPassFlag = 0;
    // The turn chooses the frame instead of time: with 31 frames, a turn of -15 out of 30 gives
    // frame 15. The sign is dropped because the side already chose the animation.
    if (secondaryWeight)
        V3D_SetTimerTarget(secondaryWeight, float(n - 1) * std::fabs(turn) / maxTurn);
    if (bodyBlendWeight)
        V3D_SetTimerTarget(bodyBlendWeight, 0.5f);
}

// Called on the rider, it drives rider and vehicle alike. The states are set first, because
// SetTurnBlend needs the record that SetTurnState finds.
void Actor::UpdateTurning(float turn, float maxTurn) {
    Actor* vehicle = GetMount();
    if (!IsRidingStance() || !vehicle || !vehicle->IsVehicleWithSuspension())
        return;
    if (turn < 0.0f) {
        SetTurnState(ANIMSTATE_TURNLEFT);
        vehicle->SetTurnState(ANIMSTATE_TURNLEFT);
    } else if (turn > 0.0f) {
        SetTurnState(ANIMSTATE_TURNRIGHT);
        vehicle->SetTurnState(ANIMSTATE_TURNRIGHT);
    } else {
        // With no turn, the secondary animations are stopped only while both reaction values are
        // 255.
        if (pendingReactionA == 255 && pendingReactionB == 255) {
            StopSecondaryAnimation();
            vehicle->StopSecondaryAnimation();
        }
        return;
    }
    SetTurnBlend(turn, maxTurn);
    vehicle->SetTurnBlend(turn, maxTurn);
}

// Sets up the shake that UpdateVehicleShake plays. Direction 0 clears it. A change of stride while
// one is active, unless mode 3 already runs, gives a stronger shake of double length and
// amplitude.
void VehicleSuspension::SetStride(int direction, double speed, float duration, float speedChange) {
    if (direction == 0) {
        shakeDirection = 0;
        shakeDuration = shakeTimeLeft = shakeAmplitude = strideSpeed = shakeOffset = 0.0f;
        strideActive = 0;
        shakeMode = 0;
        return;
    }
    const bool bumped = strideActive && shakeMode != 3;
    shakeDirection = int16_t(direction);
    shakeDuration = shakeTimeLeft = duration;
    strideSpeed = float(speed);
    float amplitude = 0.0f;
    if (speed != 0.0 && wheelRadius != 0.0) {
        const double limit = bumped ? 2.0 : 1.0;
        // The share of the speed that changed, from 0 to 1, or up to 2 for the stronger shake; a
        // speed that is not positive gives 0.
        double f = speed > 0.0 ? double(speedChange) / speed : 0.0;
        f = f < 0.0 ? 0.0 : f > limit ? limit : f;
        // The angle is in tenths of a degree: a wheel radius of 37.5 gives about 120, or 60 when
        // half the speed changed.
        amplitude = float(std::atan(8.0 / wheelRadius) * 1800.0 / 3.14159265358979323846 * f);
    }
    shakeAmplitude = amplitude;
    if (bumped) {
        if (amplitude == 0.0f) {
            shakeTimeLeft = 0.0f;
        } else {
            // Only the duration is doubled here. Unless mode 1 was running, the time left is then
            // half of it, the peak of the curve.
            shakeDuration *= 2.0f;
            shakeAmplitude *= 2.0f;
            if (shakeMode == 1) {
                // Carry on from the phase the running pitch has reached: the angle whose pitch equals the phase
                // (the shake's own curve inverted), so the doubled pitch starts where the chassis already is.
                const double t = 2.0 * duration;
                const double kPiD = 3.14159265358979323846;
                double x = 2.0 * shakeOffset / shakeAmplitude - 1.0;
                x = x < -1.0 ? -1.0 : x > 1.0 ? 1.0 : x;
                // Worked through: duration 0.5 gives t = 1, and an offset of 60 under a doubled
                // amplitude of 120 gives x = 0, so 0.75 is left, where the curve stands at half
                // its height and is rising.
                shakeTimeLeft = float(t - (std::asin(x) + kPiD / 2.0) * t / (2.0 * kPiD));
            }
        }
    }
    // Mode 1 is a plain shake, 3 the doubled one, and 2 means there is nothing to play.
    shakeMode = shakeDuration > 0.0f && shakeTimeLeft > 0.0f && shakeAmplitude > 0.0f ? (bumped ? 3 : 1) : 2;
}

// The order matters: the model is posed with the frames this very pass has computed.
float Actor::UpdateRig(bool settle, float dt) {
    const float movement = UpdateSuspension(settle, dt);
    AnimateSuspension();
    return movement;
}

void Actor::SetGroundEffects(bool hardwareOnly) {
    if (actorClass != 2)
        return;
    if (!groundEffects && ActorLink().createGroundEffects)
        groundEffects = ActorLink().createGroundEffects();
    if (groundEffects)
        groundEffects->SetHardwareOnly(hardwareOnly);
}
