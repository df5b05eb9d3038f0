// The driven body of one vehicle: its physics vehicle instance, the engine model run in fixed 1/15 s steps (gears,
// engine speed, motor and brake torque, steering with speed-dependent sensitivity and self-centring), the engine
// sound's variables, collision sounds, exhaust effects, and the wheels and suspension posed from the physics.
#pragma once

#include <cstdint>
#include <vector>

#include "physics/engine/physics_objects.h"

class IPhysicsScene;
class IPhysicsVehicleInstance;
class VehicleDef;
struct SoundProgram;
struct V3DEFFECT;
struct V3DOBJECT;

class VehicleCollidable final : public IPhysicsCollidable {
public:
    static constexpr int kWheels = 4;
    static constexpr double kStep = 1.0 / 15.0;
    // Steering below this (radians, 10 degrees) returns to centre when no input was given.
    static constexpr float kSelfCentreBelow = 0.17453292f;
    // Brake torque sent while the brake is off.
    static constexpr float kIdleBrakeTorque = 50.0f;

    VehicleCollidable();
    // Releases the instance and stops the sounds it started (their programs ask this vehicle for variables).
    ~VehicleCollidable() override;

    // Enters the engine sound's variable provider into the first free of the sound programs' eight provider slots
    // (once; a later call retries while all were taken). The provider id (0: none) goes with every sound played.
    static void RegisterSoundVariables();
    static int GetSoundProviderId();
    // The provider: (provider value, owner = a collidable, variable name, out cell) -> 0 integer, 1 text, 2 float.
    static int GetSoundVariable(void* unused, void* owner, const char* name, intptr_t* value);

    // Attaches to physics scene 0 and asks the physics engine for the vehicle instance at the scene object's place;
    // marks the scene object (flag 0x2000) and creates the exhaust effects. False when the engine gives no instance.
    bool Create(V3DOBJECT* sceneObject, VehicleDef* def, uint32_t userValue);
    // Keeps the description, scene and scene object; binds the description's wheels to its model and looks up its
    // hit sounds.
    void Attach(IPhysicsScene* scene, VehicleDef* def, V3DOBJECT* sceneObject);
    // Takes an instance made elsewhere (Create's own, or a test's). Not owned: released by the destructor.
    void SetInstance(IPhysicsVehicleInstance* instance) { instance_ = instance; }
    IPhysicsVehicleInstance* GetInstance() const { return instance_; }

    void StartEngine();
    void StopEngine();
    // Runs every frame after the owner stored the game clock (SetClock): poses wheels and suspension, updates the
    // instance and takes the engine steps due since the previous clock (none after a pause of more than 1 s).
    void Update(float stepTime, bool flag) override;
    // Steering input s for elapsed time t; answers whether any was given.
    bool SteerInput(float t, float s);
    void SyncSceneObject();
    // Heading in tenths of a degree about z.
    void Teleport(const double position[3], float heading);
    // Renames a wheel's node in the description and starts the vehicle afresh (a tool's call; the game never makes
    // it).
    void ChangeWheelNode(int wheel, const char* name);
    // A collision's impulse picks the hit sound by its size.
    void OnImpact(IPhysicsCollidable* partner, const float impulse[3]);

    // ---- Controls and readouts ----
    void SetClock(double seconds) { clock_ = seconds; }
    void SetThrottle(float value) { throttle_ = value; }
    float GetThrottle() const { return throttle_; }
    void SetBrake(float value) { brake_ = value; }
    float GetBrake() const { return brake_; }
    void SetReverse(bool on) { reverse_ = on; }
    bool GetReverse() const { return reverse_; }
    void SetSteer(float radians) { steer_ = radians; }
    float GetSteer() const { return steer_; }
    void SetSyncScene(bool on) { syncScene_ = on; }
    bool GetSyncScene() const { return syncScene_; }
    void SetAutoCentre(bool on) { autoCentre_ = on; }
    bool GetAutoCentre() const { return autoCentre_; }
    void SetGear(int32_t gear) { gear_ = gear; }
    int32_t GetGear() const { return gear_; }
    float GetRpm() const { return rpm_; }
    float GetPhysicsSteer() const { return physicsSteer_; }
    bool IsRunning() const { return running_; }
    float GetShiftTimer() const { return shiftTimer_; }
    // 1 while the speed is above the description's maximum (the motor torque is then cut), else 0.
    float GetOverSpeed() const { return overSpeed_; }
    void RequestKick() { kickPending_ = true; }
    // Reverse ratio below gear 0, the gear's ratio below the gear count, else 0.
    float GetGearRatio() const;
    float GetSpeed() const;
    float GetMotorTorque() const;
    float GetWheelSpin(int wheel) const { return wheel >= 0 && wheel < kWheels ? wheelSpin_[wheel] : 0.0f; }
    float GetSuspension(int wheel) const { return wheel >= 0 && wheel < kWheels ? suspension_[wheel] : 0.0f; }
    VehicleDef* GetDef() const { return def_; }

    // ---- Collidable ----
    void OnTrigger(IPhysicsCollidable*) override {}
    // Terrain pages touched by the vehicle recentre its instance's terrain manager.
    void OnContact(IPhysicsCollidable* other, const PhysicsVec3& force) override;
    void GetGlobalPose(float pose[16]) override;
    bool AddToScene(CreationRecord*) override { return true; }
    V3DOBJECT* GetSceneObject() const override { return sceneObject_; }

private:
    void EngineStep();
    void UpdateEngineSpeed();
    void ApplyMotorTorque();
    void ReturnSteering(float dt);
    void PoseWheels();
    void CreateExhaust();
    void RemoveExhaust();
    void SetExhaustRunning(bool on);
    void Play(SoundProgram* program, bool atObject);

    float kick_[3] = {0, 0, 0};
    bool reverse_ = false;
    int32_t gear_ = 0;
    float throttle_ = 0.0f;
    bool kickPending_ = false;
    float brake_ = 0.0f;
    float shiftTimer_ = 0.0f;
    bool steering_ = false;
    bool syncScene_ = true;
    double clock_ = 0.0;
    // Each vehicle steps on its own clock: with one shared pair the first vehicle updated in a frame would take
    // every step due and the others none.
    double accumulator_ = 0.0;
    double previousClock_ = 0.0;
    IPhysicsVehicleInstance* instance_ = nullptr;
    SoundProgram* hitSounds_[3] = {nullptr, nullptr, nullptr};
    float wheelSpin_[kWheels] = {0, 0, 0, 0};
    float suspension_[kWheels] = {0, 0, 0, 0};
    V3DEFFECT* exhaust_[2] = {nullptr, nullptr};
    V3DOBJECT* sceneObject_ = nullptr;
    VehicleDef* def_ = nullptr;
    float rpm_ = 0.0f;
    float steer_ = 0.0f;
    float physicsSteer_ = 0.0f;
    bool running_ = false;
    bool autoCentre_ = false;
    float overSpeed_ = 0.0f;
    std::vector<uint32_t> sounds_;  // the sound instances this vehicle started (stopped with it)
};
