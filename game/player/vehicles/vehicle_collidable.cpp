// The vehicle collidable: engine model steps, steering, sound variables, collision sounds, exhaust, and the wheels
// and suspension of the model posed from the physics instance.
#include "game/player/vehicles/vehicle_collidable.h"

#include <cmath>
#include <cstring>

#include "game/player/vehicles/vehicle_def.h"
#include "game/player/vehicles/vehicles_local.h"
#include "models/anim/v3d_anim.h"
#include "models/v3d_model.h"
#include "physics/engine/collision_groups.h"
#include "physics/engine/physics_engine.h"
#include "physics/engine/physics_scene.h"
#include "physics/vehicles/physics_vehicle.h"
#include "scene/effects/v3d_effects.h"
#include "scene/v3d_object.h"
#include "scene/v3d_queries.h"
#include "scene/v3d_scene.h"
#include "sound/sound_program.h"

namespace {

// Turns throttle, brake, steering and kick settings into the motion and sound of one vehicle.
// Create binds the description, asks the physics engine for an instance and sets up the exhaust.
// The owner stores the game clock before Update, which poses the model from the last results,
// advances the instance and runs the engine steps that are due. An engine step goes from axle
// speed to engine speed and gear, then to motor and brake torque. SyncSceneObject carries the
// chassis pose back to the scene object. Sounds started by Play get this object as owner, and
// their programs read its state through GetSoundVariable.
constexpr float kDegreesPerRadian = 180.0f / 3.1415927f;
constexpr float kRadiansPerDegree = 0.017453292f;
constexpr float kRadiansPerTenth = 0.0017453292f;
constexpr uint32_t kVehicleObjectFlag = 0x2000;
const char* const kExhaustNodes[2] = {"exhaust00", "exhaust01"};
const char* const kGearNames[4] = {"first", "second", "third", "fourth"};

// One id shared by all vehicles, since the provider is a static function and the owner pointer
// tells the vehicles apart. 0 means that no slot was obtained.
int g_providerId = 0;

int AnswerFloat(float f, intptr_t* value) {
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    *value = intptr_t(bits);
    return 2;
}

// Row-major rotation by heading (tenths of a degree about z) with the translation in 3, 7 and 11.
void HeadingPose(float heading, const double position[3], float pose[16]) {
    // A heading of 900 is 90 degrees, so c is 0 and s is 1: the body's x axis then points along
    // world y. The position narrows from double to float here.
    const float a = heading * kRadiansPerTenth;
    const float c = std::cos(a), s = std::sin(a);
    const float m[16] = {c, -s, 0, float(position[0]), s, c, 0, float(position[1]),
                         0, 0,  1, float(position[2]), 0, 0, 0, 1};
    std::memcpy(pose, m, sizeof(m));
}

// Poses the model from a clip at a frame held there (both bounds of the range at the last usable frame).
void PoseAt(V3DMODEL* model, V3DANIM* clip, float frame, int frames) {
    // The clip needs at least two frames, otherwise the upper bound of the clamp falls below 0.
    // PoseWheels checks this before it calls.
    const int last = frames - 2;
    V3D_AnimateModel(model, clip, Clamp(frame, 0.0f, float(last)), last, last);
}

}  // namespace

VehicleCollidable::VehicleCollidable() : IPhysicsCollidable(kVehicle) {}

VehicleCollidable::~VehicleCollidable() {
    if (instance_)
        instance_->Release();
    instance_ = nullptr;
    // The engine sound program asks this vehicle for its variables while it runs: it must not outlive it.
    for (uint32_t id : sounds_)
        SoundMgr::StopInstance(id);
    // The effects belong to the scene object, which may already be gone.
    exhaust_[0] = exhaust_[1] = nullptr;
}

void VehicleCollidable::RegisterSoundVariables() {
    // Once, in a free slot; again when the sound manager's table no longer holds it (emptied by a restart of the
    // sound system), so that the id never names another provider.
    if (g_providerId == 0 || SoundMgr::GetVariableProviderById(g_providerId) != &VehicleCollidable::GetSoundVariable)
        g_providerId = SoundMgr::AddVariableProvider(&VehicleCollidable::GetSoundVariable);
}

int VehicleCollidable::GetSoundProviderId() {
    return g_providerId;
}

// The owner must be the collidable pointer that Play handed over, and value must not be null
// because it is written first. An unknown name answers integer 0.
int VehicleCollidable::GetSoundVariable(void*, void* owner, const char* name, intptr_t* value) {
    const auto* self = static_cast<const VehicleCollidable*>(owner);
    *value = 0;
    // Once the engine is stopped every variable reads as integer 0, vehicle_running included,
    // which lets a sound program that is still playing notice the stop.
    if (!self || !self->running_ || !name)
        return 0;
    if (std::strcmp(name, "materials") == 0) {
        const char* surface = nullptr;
        if (self->sceneObject_ && self->sceneObject_->scene) {
            double at[3];
            V3D_GetObjectPosition(at, self->sceneObject_);
            V3D_GetGroundHeight(self->sceneObject_->scene, at, nullptr, &surface);
        }
        // The cell receives the pointer to the surface name itself, not a copy of the text.
        // Without a name the answer is integer 0.
        if (surface && *surface) {
            *value = reinterpret_cast<intptr_t>(surface);
            return 1;
        }
        AnswerFloat(0.0f, value);
        return 0;
    }
    // Engine speed and vehicle speed are given as fractions of the description's maximum, so 3000
    // of 6000 rpm reads 0.5. A zero maximum answers 0 instead of dividing by it.
    const VehicleDef* def = self->def_;
    if (std::strcmp(name, "engine_rpm") == 0)
        return AnswerFloat(def && def->GetMaxRpm() != 0.0f ? self->rpm_ / def->GetMaxRpm() : 0.0f, value);
    if (std::strcmp(name, "vehicle_speed") == 0)
        return AnswerFloat(def && def->GetMaxSpeed() != 0.0f ? self->GetSpeed() / def->GetMaxSpeed() : 0.0f, value);
    if (std::strcmp(name, "vehicle_running") == 0) {
        *value = 1;
        return 0;
    }
    if (std::strcmp(name, "vehicle_forward") == 0) {
        *value = self->reverse_ ? 0 : 1;
        return 0;
    }
    if (std::strcmp(name, "vehicle_reverse") == 0) {
        *value = self->reverse_ ? 1 : 0;
        return 0;
    }
    if (std::strcmp(name, "vehicle_gear") == 0) {
        const int32_t g = self->gear_;
        *value = reinterpret_cast<intptr_t>(g >= 0 && g < 4 ? kGearNames[g] : "fifth");
        return 1;
    }
    return 0;
}

bool VehicleCollidable::Create(V3DOBJECT* sceneObject, VehicleDef* def, uint32_t userValue) {
    IPhysicsEngine& engine = *IPhysicsEngine::Instance();
    IPhysicsScene* scene = engine.GetScene(0);
    // Attach must come before the instance is requested: it binds the description to the model
    // this object draws, and that is the model passed to the physics engine below.
    Attach(scene, def, sceneObject);
    SetUserValue(userValue);
    // Without a scene object the vehicle starts at the origin with heading 0.
    double position[3] = {0, 0, 0};
    float heading = 0.0f;
    if (sceneObject) {
        V3D_GetObjectPosition(position, sceneObject);
        V3D_GetObjectRotation(&heading, nullptr, nullptr, sceneObject);
    }
    float pose[16];
    HeadingPose(heading, position, pose);
    if (def && scene)
        instance_ = engine.AddVehicleInstance(def->GetPhysics(), def->GetModel(), scene, sceneObject, pose, position,
                                              true, this);
    // V3D_NullObject is a global object, not this vehicle's own, so it is not marked.
    if (sceneObject && sceneObject != &V3D_NullObject)
        sceneObject->flags |= kVehicleObjectFlag;
    CreateExhaust();
    return instance_ != nullptr;
}

void VehicleCollidable::Attach(IPhysicsScene* scene, VehicleDef* def, V3DOBJECT* sceneObject) {
    def_ = def;
    SetScene(scene);
    sceneObject_ = sceneObject;
    // The description outlives the models (it is kept until the assets are shut down, a vehicle's model is freed on
    // leaving the world), so it is bound to the model its object draws now, the one it had only without an object.
    if (def_)
        def_->BindToModel(sceneObject && sceneObject->model ? sceneObject->model : def_->GetModel());
    // A missing description leaves these null, and Play ignores a null program.
    for (int i = 0; i < 3; ++i)
        hitSounds_[i] = def_ ? SoundMgr::FindSoundDef(def_->GetHitSound(i).c_str()) : nullptr;
}

// The started instance is given the provider id and this object as owner, so its id is kept for
// the destructor to stop. With atObject false no position is passed.
void VehicleCollidable::Play(SoundProgram* program, bool atObject) {
    if (!program)
        return;
    // Forget the instances that ended on their own.
    std::erase_if(sounds_, [](uint32_t id) { return !SoundMgr::IsInstanceRunning(id); });
    float at[3] = {0, 0, 0};
    if (atObject && sceneObject_) {
        double p[3];
        V3D_GetObjectPosition(p, sceneObject_);
        at[0] = float(p[0]), at[1] = float(p[1]), at[2] = float(p[2]);
    }
    const uint32_t id =
        SoundMgr::PlaySound3D(sceneObject_, nullptr, program, atObject ? at : nullptr, 1.0f, 255, g_providerId, this);
    if (id)
        sounds_.push_back(id);
}

void VehicleCollidable::StartEngine() {
    // Set before the sound starts, because GetSoundVariable answers 0 for everything while this is
    // false.
    running_ = true;
    if (def_)
        Play(SoundMgr::FindSoundDef(def_->GetEngineSound().c_str()), true);
    SetExhaustRunning(true);
}

void VehicleCollidable::StopEngine() {
    // The instance stops pushing: no motor torque until the engine runs again.
    if (instance_)
        instance_->SetThrottle(0.0f);
    // The engine sound is not stopped here. Its id stays in the list until it ends by itself or
    // the vehicle is destroyed.
    running_ = false;
    SetExhaustRunning(false);
}

float VehicleCollidable::GetGearRatio() const {
    if (!def_)
        return 0.0f;
    if (gear_ < 0)
        return def_->GetReverseRatio();
    return gear_ < def_->GetGearCount() ? def_->GetGearRatio(gear_) : 0.0f;
}

float VehicleCollidable::GetSpeed() const {
    return instance_ ? instance_->GetSpeed() : 0.0f;
}

float VehicleCollidable::GetMotorTorque() const {
    return instance_ ? instance_->GetThrottle() : 0.0f;
}

// The wheels are posed before the instance advances, so the model shows the suspension and spin of
// the previous update. The clock must be stored before this call, or no engine time passes.
void VehicleCollidable::Update(float stepTime, bool flag) {
    PoseWheels();
    if (instance_)
        instance_->Update(stepTime, flag);
    // Time left over from one frame counts towards the next. With frames of 0.05 s the first takes
    // no step, and the second reaches 0.10 s, takes one step of 0.0667 s and keeps 0.0333 s.
    const double delta = clock_ - previousClock_;
    previousClock_ = clock_;
    accumulator_ += delta;
    if (accumulator_ > 1.0) {
        // After a stall the simulation skips rather than catching up.
        accumulator_ = 0.0;
        // Leaving here also skips the kick, the wheel spin and the clearing of the steering flag,
        // so a requested kick waits for the next normal frame. A first update with a clock above 1
        // s takes this way too.
        return;
    }
    const float held = steer_;
    while (accumulator_ >= kStep) {
        EngineStep();
        if (!steering_ && (autoCentre_ || std::fabs(held) < kSelfCentreBelow))
            ReturnSteering(float(kStep));
        if (instance_)
            instance_->ApplyDriveTorques(float(kStep));
        accumulator_ -= kStep;
    }
    // Outside the step loop, so one request gives one push however many steps were due. The force
    // points along the third axis and acts at an offset along the body's x axis. Without a
    // description or instance the request is dropped.
    if (kickPending_) {
        if (def_ && instance_) {
            kick_[0] = kick_[1] = 0.0f;
            kick_[2] = def_->GetKickStrength() * 9.8f;
            const float at[3] = {def_->GetKickOffset(), 0.0f, 0.0f};
            instance_->AddForceAtLocalPosition(kick_, at);
        }
        kickPending_ = false;
    }
    if (instance_) {
        for (int i = 0; i < kWheels; ++i) {
            float& spin = wheelSpin_[i];
            // The spin follows the frame time, not the fixed step. At 10 radians per second a
            // frame of 0.05 s adds about 28.6 degrees, so 350 becomes about 18.6. Turning
            // backwards from 5 gives about -23.6, which the correction below lifts to 336.4.
            spin += instance_->GetAxleSpeed(i) * kDegreesPerRadian * stepTime;
            // One turn at most per frame is expected; fmod keeps a wild axle speed from leaving the range.
            spin = std::fmod(spin, 360.0f);
            if (spin < 0.0f)
                spin += 360.0f;
        }
    }
    // Steering input counts for one update only: SteerInput has to be called again before the next
    // one, or self-centring may begin.
    steering_ = false;
}

// Engine speed comes first because it picks the gear and the point on the torque curve that the
// motor torque is read from.
void VehicleCollidable::EngineStep() {
    UpdateEngineSpeed();
    ApplyMotorTorque();
    if (instance_ && def_) {
        const float most = def_->GetMaxBrakeTorque();
        // A brake of 1 gives 0.3 of the maximum torque, and from about 3.34 upwards the maximum
        // itself. With the brake off a small fixed torque remains.
        instance_->SetBrake(brake_ > 0.0f ? std::fmin(brake_ * 0.3f * most, most) : kIdleBrakeTorque);
    }
}

void VehicleCollidable::UpdateEngineSpeed() {
    if (!def_)
        return;
    float speed = 0.0f;
    int driven = 0;
    IPhysicsVehicle* physics = def_->GetPhysics();
    for (int i = 0; i < kWheels && instance_; ++i) {
        if (physics->GetMotorTorqueShare(i) > 0.0f) {
            // The last driven wheel's speed, divided by how many are driven.
            speed = std::fabs(instance_->GetAxleSpeed(i));
            ++driven;
        }
    }
    const float w = (driven > 0 ? speed / float(driven) : 0.0f) * 100.0f;
    const float finalDrive = def_->GetFinalDrive() != 0.0f ? def_->GetFinalDrive() : 1.0f;
    // This first value uses the current gear and is not capped. It serves to decide on a shift;
    // with standing wheels it equals the idle speed.
    rpm_ = GetGearRatio() * w / finalDrive + def_->GetIdleRpm();
    // A gear below 0 is reverse and is not shifted automatically. Otherwise a step moves one gear
    // at most, and the bounds keep the gear between 0 and the last one.
    if (gear_ >= 0) {
        if (rpm_ > def_->GetUpshiftRpm() && gear_ < def_->GetGearCount() - 1) {
            ++gear_;
            shiftTimer_ = 0.6f;
        } else if (rpm_ < def_->GetDownshiftRpm() && gear_ > 0) {
            --gear_;
        }
    }
    // Worked out again because the gear may just have changed, this time capped at the maximum so
    // that the torque curve and the sound see the final value.
    rpm_ = std::fmin(GetGearRatio() * w / finalDrive + def_->GetIdleRpm(), def_->GetMaxRpm());
}

void VehicleCollidable::ApplyMotorTorque() {
    if (!instance_ || !def_)
        return;
    float torque = 0.0f;
    if (throttle_ != 0.0f) {
        // The push is added to the torque the instance already holds, so torque builds up over the
        // steps. A curve value of 400 at throttle 1 adds 20 per step, 60 after three steps from
        // rest. Releasing the throttle drops it to 0 at once.
        const float push = def_->GetTorqueCurve().Value(rpm_) * throttle_ * 0.05f;
        torque = std::fmin(instance_->GetThrottle() + (reverse_ ? -push : push), def_->GetMaxMotorTorque());
    }
    // Tested after the torque is worked out, so that going over the maximum speed cuts it whatever
    // the throttle says.
    overSpeed_ = instance_->GetSpeed() > def_->GetMaxSpeed() ? 1.0f : 0.0f;
    if (overSpeed_ != 0.0f)
        torque = 0.0f;
    instance_->SetThrottle(torque);
}

void VehicleCollidable::ReturnSteering(float dt) {
    if (!def_)
        return;
    // The curve gives the return rate for the current speed. The angle stops at exactly 0: with
    // 0.05 left and 0.08 due it becomes 0, not -0.03, so the wheels do not swing to the other
    // side.
    const float rate = def_->GetSteerReturn().Value(GetSpeed()) * dt;
    if (steer_ > 0.0f)
        steer_ = steer_ - rate > 0.0f ? steer_ - rate : 0.0f;
    else if (steer_ < 0.0f)
        steer_ = steer_ + rate < 0.0f ? steer_ + rate : 0.0f;
    if (instance_)
        instance_->SetSteerAngle(steer_);
}

// Call it before Update, which reads the steering flag and then clears it. Without an instance or
// description the flag is still recorded but the angle stays as it is.
bool VehicleCollidable::SteerInput(float t, float s) {
    if (!instance_ || !def_)
        return steering_ = (s != 0.0f);
    // The new angle is built on the one the physics reports, not on the one last kept here.
    physicsSteer_ = instance_->GetSteerAngle();
    const float f = def_->GetSteerSensitivity().Value(instance_->GetSpeed());
    const float lock = def_->GetMaxSteerAngle();
    const float a = Clamp(physicsSteer_ + t * 50.0f * s * def_->GetSteerRate() * f, -lock, lock);
    steer_ = a * kRadiansPerDegree;
    instance_->SetSteerAngle(steer_);
    steering_ = s != 0.0f;
    return steering_;
}

void VehicleCollidable::PoseWheels() {
    if (!def_ || !instance_)
        return;
    V3DMODEL* model = def_->GetModel();
    IPhysicsVehicle* physics = def_->GetPhysics();
    for (int i = 0; i < kWheels; ++i) {
        float travel = instance_->GetSuspensionCompression(i);
        float& kept = suspension_[i];
        // A reading of exactly 0 is ignored once a travel is known, so the wheel keeps its last
        // place. Other readings move the kept value by at most 1 per update, which smooths jumps.
        if (!(travel == 0.0f && kept != 0.0f)) {
            kept = Clamp(travel, kept - 1.0f, kept + 1.0f);
        }
        V3DANIM* clip = def_->GetSuspensionAnimation(i);
        const int frames = clip ? V3D_GetAnimFrameCount(clip) : 0;
        const float limit = physics->GetSuspensionTravel(i);
        // Without travel or without frames there is nothing to pose.
        if (!model || frames < 2 || !(limit > 0.0f))
            continue;
        // Maps travel from -limit..limit to 0..1, and the clip runs backwards over that range.
        // With limit 0.5, travel 0.25 and 31 frames, e is 0.75 and the frame is 30 - 23.25 = 6.75.
        // The ends give 30 and -1, which PoseAt clamps to 29 and 0.
        const float e = Clamp((kept + limit) / (2.0f * limit), 0.0f, 1.0f);
        PoseAt(model, clip, float(frames - 1) - float(frames) * e, frames);
    }
    V3DANIM* turn = def_->GetTurnAnimation();
    const int turnFrames = turn ? V3D_GetAnimFrameCount(turn) : 0;
    const float lock = def_->GetMaxSteerAngle() * kRadiansPerDegree;
    // Centred steering shows the middle of the clip: with 22 frames and steer 0 this is frame 10.
    // Full lock to either side gives frame 0 or 20.
    if (model && turnFrames >= 2 && lock > 0.0f)
        PoseAt(model, turn, (steer_ + lock) / (2.0f * lock) * float(turnFrames - 2), turnFrames);
    if (!model)
        return;
    for (int i = 0; i < kWheels; ++i) {
        const std::string& name = def_->GetWheelNode(i);
        V3DNODE* node = name.empty() ? nullptr : V3D_FindNode(name.c_str(), model);
        VehicleDef::SpinWheelNode(node, wheelSpin_[i]);
    }
}

void VehicleCollidable::SyncSceneObject() {
    // Until the physics step builds the chassis (it has no mass before) the instance answers the origin for its
    // place, and the chassis is then built where the scene object stands: the object keeps its place meanwhile.
    if (!syncScene_ || !instance_ || !sceneObject_ || !(instance_->GetMass() > 0))
        return;
    double at[3];
    instance_->GetPosition(at);
    V3D_SetObjectPosition(sceneObject_, at);
    float pose[16];
    instance_->GetGlobalPose(pose);
    // Only the rotation is copied from the pose. The translation cells are zeroed because the
    // position was already set above in double precision.
    float* r = sceneObject_->rotation.m;
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 3; ++col)
            r[row * 4 + col] = pose[row * 4 + col];
        r[row * 4 + 3] = 0.0f;
    }
    r[12] = r[13] = r[14] = 0.0f;
    r[15] = 1.0f;
    sceneObject_->transformDirty = 1;
    V3D_QueueObjectUpdate(sceneObject_);
}

// Both sides are moved together. If the scene object alone were moved, the next SyncSceneObject
// could put it back at the chassis position.
void VehicleCollidable::Teleport(const double position[3], float heading) {
    if (sceneObject_) {
        V3D_SetObjectPosition(sceneObject_, position);
        V3D_SetObjectRotation(sceneObject_, heading, 0.0f, 0.0f);
    }
    if (instance_) {
        float pose[16];
        HeadingPose(heading, position, pose);
        instance_->SetPose(pose);
    }
}

void VehicleCollidable::ChangeWheelNode(int wheel, const char* name) {
    if (!def_ || wheel < 0 || wheel >= kWheels)
        return;
    def_->SetWheelNode(wheel, name);
    steer_ = physicsSteer_ = 0.0f;
    if (instance_)
        instance_->Rebuild();
    if (running_)
        Play(SoundMgr::FindSoundDef(def_->GetEngineSound().c_str()), true);
    CreateExhaust();
    SetExhaustRunning(running_);
}

void VehicleCollidable::OnImpact(IPhysicsCollidable*, const float impulse[3]) {
    if (!def_ || !impulse)
        return;
    // Squared lengths are compared, which saves a square root, and doubles keep large impulses
    // from overflowing.
    const double m2 =
        double(impulse[0]) * impulse[0] + double(impulse[1]) * impulse[1] + double(impulse[2]) * impulse[2];
    // Tried from the highest index down, so thresholds are expected to rise with it. With 10, 50
    // and 200, an impulse of (60, 0, 80) has length 100 and plays sound 1. An impulse that passes
    // none is silent.
    for (int size = 2; size >= 0; --size) {
        const double threshold = def_->GetHitThreshold(size);
        if (m2 > threshold * threshold) {
            Play(hitSounds_[size], false);
            return;
        }
    }
}

void VehicleCollidable::OnContact(IPhysicsCollidable* other, const PhysicsVec3&) {
    if (other && instance_ && other->GetCollisionGroup() == kTerrain)
        instance_->OnTrigger(other);
}

void VehicleCollidable::GetGlobalPose(float pose[16]) {
    if (instance_) {
        instance_->GetGlobalPose(pose);
        return;
    }
    // Without an instance the answer is the identity pose at the origin, not the scene object's
    // place.
    const double origin[3] = {0, 0, 0};
    HeadingPose(0.0f, origin, pose);
}

void VehicleCollidable::CreateExhaust() {
    // Earlier effects go first, so that a repeated call, as from ChangeWheelNode, does not leave a
    // second pair running.
    RemoveExhaust();
    if (!def_ || !sceneObject_ || !sceneObject_->scene)
        return;
    // The nodes must come from the model the object draws, with the description's model as the
    // fallback. A model lacking one or both nodes simply gets fewer effects.
    V3DMODEL* model = sceneObject_->model ? sceneObject_->model : def_->GetModel();
    for (int i = 0; i < 2; ++i) {
        V3DNODE* node = model ? V3D_FindNode(kExhaustNodes[i], model) : nullptr;
        if (node)
            exhaust_[i] = V3D_AddParticleEffect(sceneObject_->scene, sceneObject_, nullptr, node, 1, 0.0f, 0,
                                                def_->GetExhaustEffect().c_str());
    }
    // New effects are brought in line with the engine state, since this may run while the engine
    // is on.
    SetExhaustRunning(running_);
}

void VehicleCollidable::RemoveExhaust() {
    for (V3DEFFECT*& effect : exhaust_) {
        // Removal needs the scene. When it is gone the pointers are just dropped.
        if (effect && sceneObject_ && sceneObject_->scene)
            V3D_RemoveEffect(sceneObject_->scene, effect, 1);
        effect = nullptr;
    }
}

void VehicleCollidable::SetExhaustRunning(bool on) {
    for (V3DEFFECT* effect : exhaust_) {
        if (effect)
            V3D_SetParticleEffectActive(effect, on ? 1 : 0);
    }
}
