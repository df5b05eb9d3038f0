// One kind of vehicle: model nodes of body and wheels, sound and effect names, engine and gearbox figures, the torque
// and steering tables, the physics description, and the ".pxv" file that holds them all.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>

class IPhysicsFileStream;
class IPhysicsVehicle;
struct V3DANIM;
struct V3DCAMERA;
struct V3DMODEL;
struct V3DNODE;
struct V3DOBJECT;
struct VFDIR;

// A piecewise-linear table of up to 8 points, x ascending.
struct VehicleTable {
    static constexpr int kMaxPoints = 8;
    int32_t count = 0;
    float x[kMaxPoints] = {};
    float y[kMaxPoints] = {};

    // The first y below the first x, the last y above the last x, linear in between; 0 for an empty table.
    float Value(float v) const;
    void Set(std::initializer_list<std::pair<float, float>> points);
};

class VehicleDef {
public:
    static constexpr int kWheels = 4;  // 0 front left, 1 front right, 2 rear left, 3 rear right
    static constexpr int kMaxGears = 10;
    static constexpr size_t kMaxName = 259;
    static constexpr int32_t kFileVersion = 9;
    static constexpr int32_t kOldestFileVersion = 4;

    VehicleDef();
    // Frees the suspension animations and the physics description.
    ~VehicleDef();
    VehicleDef(const VehicleDef&) = delete;
    VehicleDef& operator=(const VehicleDef&) = delete;

    // Reads a ".pxv" file through the file layer (dir may be null), then its suspension animations. False when the
    // file cannot be opened or is refused (see Read); fields already read keep their new values.
    bool Load(VFDIR* dir, const char* path);
    // Writes the current format; false only when the file cannot be opened.
    bool Save(VFDIR* dir, const char* path) const;
    // The file's contents on a stream. Read refuses (false) a version below 4, a physics block the description
    // refuses, more than 10 gears or 8 table points, negative counts, figures that are not finite, and a stream
    // that ends early. path only names the model file beside it.
    bool Read(IPhysicsFileStream* stream, const char* path);
    bool Write(IPhysicsFileStream* stream) const;

    // Binds body and wheels to the model's nodes, the named wheel nodes filling wheels that have none, and lets the
    // physics description build its shapes from the model.
    void BindToModel(V3DMODEL* model);
    // The node's index (nodes flagged 0x20 never match) goes to the physics description; -1 when not found.
    void SetBodyNode(const char* name);
    // Also the wheel's position relative to the model's first root node. Wheels outside 0-3 are ignored.
    void SetWheelNode(int wheel, const char* name);
    // "anim/susp_turn.v3b" and "anim/susp_fl|fr|rl|rr.v3b" beside the ".pxv" file; a missing file leaves none.
    void LoadSuspensionAnimations(const char* path, VFDIR* dir);

    // Draws the bound model at the scene object for the camera: each wheel node turned by its spin (degrees), the
    // model placed relative to the camera and lowered by the model height offset, tinted when any tint component
    // (0-255) is not 0; then flushes the render queue. Nothing without a model, object or camera.
    void DrawVehicle(const V3DOBJECT* sceneObject, const float wheelSpin[kWheels], V3DCAMERA* camera,
                     const int tint[3]) const;
    // Makes the node's rotation a turn of `degrees` about its x axis; its place stays.
    static void SpinWheelNode(V3DNODE* node, float degrees);

    // ---- Fields ----
    const std::string& GetBodyNode() const { return bodyNode_; }
    const std::string& GetEngineSound() const { return engineSound_; }
    void SetEngineSound(const char* name) { engineSound_ = Cut(name); }
    const std::string& GetHitSound(int size) const { return hitSounds_[Size(size)]; }  // 0 small, 1 medium, 2 large
    float GetHitThreshold(int size) const { return hitThresholds_[Size(size)]; }
    const std::string& GetExhaustEffect() const { return exhaustEffect_; }
    const std::string& GetModelFile() const { return modelFile_; }
    V3DMODEL* GetModel() const { return model_; }
    IPhysicsVehicle* GetPhysics() const { return physics_.get(); }
    const VehicleTable& GetTorqueCurve() const { return torqueCurve_; }
    VehicleTable& TorqueCurve() { return torqueCurve_; }
    const VehicleTable& GetSteerSensitivity() const { return steerSensitivity_; }
    VehicleTable& SteerSensitivity() { return steerSensitivity_; }
    const VehicleTable& GetSteerReturn() const { return steerReturn_; }
    VehicleTable& SteerReturn() { return steerReturn_; }
    float GetMaxSpeed() const { return maxSpeed_; }
    void SetMaxSpeed(float mph) { maxSpeed_ = mph; }
    float GetMaxRpm() const { return maxRpm_; }
    void SetMaxRpm(float rpm) { maxRpm_ = rpm < 0 ? 0 : rpm; }
    float GetIdleRpm() const { return idleRpm_; }
    void SetIdleRpm(float rpm) { idleRpm_ = rpm < 0 ? 0 : rpm; }
    float GetUpshiftRpm() const { return upshiftRpm_; }
    void SetUpshiftRpm(float rpm) { upshiftRpm_ = rpm; }
    float GetDownshiftRpm() const { return downshiftRpm_; }
    void SetDownshiftRpm(float rpm) { downshiftRpm_ = rpm; }
    int32_t GetGearCount() const { return gearCount_; }
    // Accepted from 0 up to 9.
    void SetGearCount(int32_t count);
    // Only gears below the gear count; reading another answers 0.
    float GetGearRatio(int32_t gear) const;
    void SetGearRatio(int32_t gear, float ratio);
    float GetReverseRatio() const { return reverseRatio_; }
    void SetReverseRatio(float ratio) { reverseRatio_ = ratio; }
    float GetFinalDrive() const { return finalDrive_; }
    void SetFinalDrive(float value) { finalDrive_ = value; }
    float GetSteerInputScale() const { return steerInputScale_; }
    float GetModelHeightOffset() const { return modelHeightOffset_; }
    float GetSteerRate() const { return steerRate_; }
    void SetSteerRate(float rate) { steerRate_ = rate; }
    float GetKickStrength() const { return kickStrength_; }
    // Negative ignored.
    void SetKickStrength(float value);
    float GetKickOffset() const { return kickOffset_; }
    // 0 ignored.
    void SetKickOffset(float value);
    float GetMaxMotorTorque() const { return maxMotorTorque_; }
    void SetMaxMotorTorque(float value) { maxMotorTorque_ = value; }
    float GetMaxBrakeTorque() const { return maxBrakeTorque_; }
    // Negative ignored.
    void SetMaxBrakeTorque(float value);
    // The physics description's full steering lock, degrees (0 without one).
    float GetMaxSteerAngle() const;
    V3DANIM* GetTurnAnimation() const { return turnAnim_; }
    // Null for a wheel outside 0-3.
    V3DANIM* GetSuspensionAnimation(int wheel) const;
    // The wheel's node name ("" outside 0-3) and its value taken from the physics description when read.
    const std::string& GetWheelNode(int wheel) const;
    float GetWheelValue(int wheel) const;

    // Keeps at most kMaxName characters.
    static std::string Cut(const char* text);

private:
    static int Size(int size) { return size < 0 ? 0 : size > 2 ? 2 : size; }
    void FreeAnimations();

    struct Wheel {
        float value = 0.0f;
        std::string node;
    };

    std::string bodyNode_ = "body";
    std::string engineSound_ = "VehicleEngine";
    std::string hitSounds_[3] = {"car_hit_sm", "car_hit_med", "car_hit_lg"};
    float hitThresholds_[3] = {300000.0f, 500000.0f, 800000.0f};
    std::string exhaustEffect_ = "chimney01";
    std::string modelFile_;
    V3DMODEL* model_ = nullptr;
    std::unique_ptr<IPhysicsVehicle> physics_;
    VehicleTable torqueCurve_;
    VehicleTable steerSensitivity_;
    VehicleTable steerReturn_;
    float maxSpeed_ = 60.0f;
    float maxRpm_ = 6000.0f;
    float idleRpm_ = 1000.0f;
    float upshiftRpm_ = 4000.0f;
    float downshiftRpm_ = 1500.0f;
    int32_t gearCount_ = 4;
    float gearRatios_[kMaxGears] = {2.66f, 1.78f, 1.3f, 1.0f};
    float reverseRatio_ = -2.9f;
    float finalDrive_ = 1.0f;
    float steerInputScale_ = 100.0f;
    float reserved2120_ = 5.0f;
    float reserved2124_ = 1.0f;
    float modelHeightOffset_ = -3.0f;
    float steerRate_ = 2.0f;
    float kickStrength_ = 50.0f;
    float kickOffset_ = 100.0f;
    float maxMotorTorque_ = 200.0f;
    float maxBrakeTorque_ = 200.0f;
    float reservedTriple_[3] = {30.0f, 15.0f, 117.0f};
    V3DANIM* turnAnim_ = nullptr;
    V3DANIM* suspensionAnims_[kWheels] = {};
    Wheel wheels_[kWheels];
};
