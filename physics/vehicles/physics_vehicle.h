// One kind of four-wheeled vehicle as the physics layer builds it: chassis body and box, four wheel descriptions
// (suspension, tyre curves, radius, mass, torque shares), the chassis material, the convex shapes built from the
// vehicle model, and the description block that the vehicle file opens with.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/physics_sdk/physics_sdk.h"

struct V3DMODEL;
struct V3DNODE;
class IPhysicsFileStream;
class IPhysicsMaterial;
class PhysicsMaterialImpl;
class IPhysicsShape;
namespace BriX {
class ParticleSystem;
}

// The shapes made from model nodes live in the scene library above; it fills this table at start-up. A null entry:
// no convex shape is built (the chassis box stands in for the chassis, the wheels go without).
struct VehicleShapeLinks {
    // A new hull shape of the node (the node index as its user data), cooked; null when it cannot be built.
    IPhysicsShape* (*buildFromNode)(V3DNODE* node, int32_t index) = nullptr;
    void (*releaseShape)(IPhysicsShape* shape) = nullptr;
    // The shape's runtime description (null when it has none).
    const nx::ShapeDesc* (*shapeDesc)(IPhysicsShape* shape) = nullptr;
};
void SetVehicleShapeLinks(const VehicleShapeLinks& links);
const VehicleShapeLinks& GetVehicleShapeLinks();
// The null entries by name ("VehicleShapeLinks.buildFromNode"), as the owner tables' census reads them.
int VehicleShapeLinksMissing(const char** names, int capacity);

// Tyre curve values in this order: extremum slip, extremum value, asymptote slip, asymptote value, stiffness factor.
constexpr int kTireCurveValues = 5;

// One wheel: index 0 front left, 1 front right, 2 rear left, 3 rear right.
struct VehicleWheelDesc {
    VehicleWheelDesc();
    float position[3] = {0, 0, 0};  // centimetres, relative to the chassis
    int32_t node = -1;              // the wheel's model node; -1: no wheel
    float motorTorqueShare = 0.25f;
    float brakeTorqueShare = 0.25f;
    nx::ShapeDesc shapeDesc;  // kShapeWheel, what an instance gives its runtime wheel
    float lateralTireCurve[kTireCurveValues] = {1.0f, 1.0f, 2.0f, 0.01f, 9000.0f};
    float longitudinalTireCurve[kTireCurveValues] = {1.0f, 10.0f, 2.0f, 0.01f, 1000.0f};
};

// "Wheel" arguments are 0-3; other indices do nothing (setters) and answer 0 or null (getters). "cm" slots take and
// answer centimetres and keep metres.
class IPhysicsVehicle {
public:
    virtual ~IPhysicsVehicle() = default;
    // Builds the chassis and wheel shapes from the model's nodes, releasing those of an earlier call first.
    virtual void BuildShapes(V3DMODEL* model) = 0;
    virtual V3DMODEL* GetModel() const = 0;
    virtual void SetCenterOfMass(const float cm[3]) = 0;
    virtual float* GetCenterOfMass(float cm[3]) const = 0;
    // Ignored unless above 0.
    virtual void SetMass(float kg) = 0;
    virtual float GetMass() const = 0;
    // Also the chassis box's height (metres).
    virtual void SetChassisHeight(float cm) = 0;
    virtual float GetChassisHeight() const = 0;
    // Tenths of a degree: the steepest ground on which the tyres keep their grip.
    virtual void SetMaxSlope(float tenths) = 0;
    virtual float GetMaxSlope() const = 0;
    virtual IPhysicsMaterial* GetMaterial() const = 0;
    // A curve that is not valid leaves the wheel's curve as it was.
    virtual const float* GetLateralTireFunction(int32_t wheel) const = 0;
    virtual void SetLateralTireFunction(int32_t wheel, const float values[kTireCurveValues]) = 0;
    virtual const float* GetLongitudinalTireFunction(int32_t wheel) const = 0;
    virtual void SetLongitudinalTireFunction(int32_t wheel, const float values[kTireCurveValues]) = 0;
    virtual void SetChassisNode(int32_t node) = 0;
    virtual int32_t GetChassisNode() const = 0;
    virtual void SetMaxSteerAngle(float degrees) = 0;
    virtual float GetMaxSteerAngle() const = 0;
    virtual float* GetReferencePointA(float cm[3]) const = 0;
    virtual void SetReferencePointA(const float cm[3]) = 0;
    virtual float* GetReferencePointB(float cm[3]) const = 0;
    virtual void SetReferencePointB(const float cm[3]) = 0;
    virtual void SetWheelNode(int32_t wheel, int32_t node) = 0;
    // A wheel exists for an instance when its node is 0 or more.
    virtual int32_t GetWheelNode(int32_t wheel) const = 0;
    // Centimetres, kept as given.
    virtual void SetWheelPosition(int32_t wheel, const float position[3]) = 0;
    virtual void GetWheelPosition(int32_t wheel, float out[3]) const = 0;
    // Centimetres, kept as given: where an instance puts its convex wheel shapes.
    virtual void SetModelOffset(const float offset[3]) = 0;
    virtual float* GetModelOffset(float out[3]) const = 0;
    // Ignored unless above 0.
    virtual void SetWheelRadius(int32_t wheel, float cm) = 0;
    virtual float GetWheelRadius(int32_t wheel) const = 0;
    virtual void SetSuspensionSpring(int32_t wheel, float value) = 0;
    virtual float GetSuspensionSpring(int32_t wheel) const = 0;
    virtual void SetSuspensionDamper(int32_t wheel, float value) = 0;
    virtual float GetSuspensionDamper(int32_t wheel) const = 0;
    // Ignored outside 0 .. 1.
    virtual void SetSuspensionTarget(int32_t wheel, float value) = 0;
    virtual float GetSuspensionTarget(int32_t wheel) const = 0;
    // Ignored when negative.
    virtual void SetSuspensionTravel(int32_t wheel, float cm) = 0;
    virtual float GetSuspensionTravel(int32_t wheel) const = 0;
    // Also the inverse wheel mass (0 for a mass of 0).
    virtual void SetWheelMass(int32_t wheel, float kg) = 0;
    virtual float GetWheelMass(int32_t wheel) const = 0;
    virtual void SetMotorTorqueShare(int32_t wheel, float share) = 0;
    virtual float GetMotorTorqueShare(int32_t wheel) const = 0;
    // Ignored when negative.
    virtual void SetBrakeTorqueShare(int32_t wheel, float share) = 0;
    virtual float GetBrakeTorqueShare(int32_t wheel) const = 0;
    // The description block (versions 7 to 9 read, 9 written). Load answers false for an older version or a block
    // cut short, and the description is then left as it was (the whole block is read before anything changes).
    virtual bool Load(IPhysicsFileStream* stream) = 0;
    virtual bool Save(IPhysicsFileStream* stream) = 0;
    // Where an instance emits its dust (null: no dust) and the group it emits into.
    virtual BriX::ParticleSystem* GetDustEmitter() const = 0;
    virtual int32_t GetDustParticleKind() const = 0;
};

class PhysicsVehicleImpl final : public IPhysicsVehicle {
public:
    static constexpr int32_t kBlockVersion = 9;
    static constexpr int32_t kOldestBlockVersion = 7;
    static constexpr int kWheels = 4;

    PhysicsVehicleImpl();
    // Releases the shapes it built and deletes its material.
    ~PhysicsVehicleImpl() override;
    PhysicsVehicleImpl(const PhysicsVehicleImpl&) = delete;
    PhysicsVehicleImpl& operator=(const PhysicsVehicleImpl&) = delete;

    void BuildShapes(V3DMODEL* model) override;
    V3DMODEL* GetModel() const override { return model_; }
    void SetCenterOfMass(const float cm[3]) override;
    float* GetCenterOfMass(float cm[3]) const override;
    void SetMass(float kg) override;
    float GetMass() const override { return body_.mass; }
    void SetChassisHeight(float cm) override;
    float GetChassisHeight() const override { return chassisHeight_; }
    void SetMaxSlope(float tenths) override { maxSlope_ = tenths; }
    float GetMaxSlope() const override { return maxSlope_; }
    IPhysicsMaterial* GetMaterial() const override;
    const float* GetLateralTireFunction(int32_t wheel) const override;
    void SetLateralTireFunction(int32_t wheel, const float values[kTireCurveValues]) override;
    const float* GetLongitudinalTireFunction(int32_t wheel) const override;
    void SetLongitudinalTireFunction(int32_t wheel, const float values[kTireCurveValues]) override;
    void SetChassisNode(int32_t node) override { chassisNode_ = node; }
    int32_t GetChassisNode() const override { return chassisNode_; }
    void SetMaxSteerAngle(float degrees) override { maxSteerAngle_ = degrees; }
    float GetMaxSteerAngle() const override { return maxSteerAngle_; }
    float* GetReferencePointA(float cm[3]) const override;
    void SetReferencePointA(const float cm[3]) override;
    float* GetReferencePointB(float cm[3]) const override;
    void SetReferencePointB(const float cm[3]) override;
    void SetWheelNode(int32_t wheel, int32_t node) override;
    int32_t GetWheelNode(int32_t wheel) const override;
    void SetWheelPosition(int32_t wheel, const float position[3]) override;
    void GetWheelPosition(int32_t wheel, float out[3]) const override;
    void SetModelOffset(const float offset[3]) override;
    float* GetModelOffset(float out[3]) const override;
    void SetWheelRadius(int32_t wheel, float cm) override;
    float GetWheelRadius(int32_t wheel) const override;
    void SetSuspensionSpring(int32_t wheel, float value) override;
    float GetSuspensionSpring(int32_t wheel) const override;
    void SetSuspensionDamper(int32_t wheel, float value) override;
    float GetSuspensionDamper(int32_t wheel) const override;
    void SetSuspensionTarget(int32_t wheel, float value) override;
    float GetSuspensionTarget(int32_t wheel) const override;
    void SetSuspensionTravel(int32_t wheel, float cm) override;
    float GetSuspensionTravel(int32_t wheel) const override;
    void SetWheelMass(int32_t wheel, float kg) override;
    float GetWheelMass(int32_t wheel) const override;
    void SetMotorTorqueShare(int32_t wheel, float share) override;
    float GetMotorTorqueShare(int32_t wheel) const override;
    void SetBrakeTorqueShare(int32_t wheel, float share) override;
    float GetBrakeTorqueShare(int32_t wheel) const override;
    bool Load(IPhysicsFileStream* stream) override;
    bool Save(IPhysicsFileStream* stream) override;
    BriX::ParticleSystem* GetDustEmitter() const override { return dustEmitter_; }
    int32_t GetDustParticleKind() const override { return dustParticleKind_; }

    // What the instances read beyond the slots.
    // The convex shapes of the last BuildShapes (null where none was built).
    IPhysicsShape* GetChassisShape() const { return chassisShape_; }
    IPhysicsShape* GetWheelShape(int32_t wheel) const;
    // The wheel's runtime description (null for an index outside 0-3).
    const VehicleWheelDesc* GetWheel(int32_t wheel) const;
    const nx::ShapeDesc& GetChassisBox() const { return chassisBox_; }
    nx::BodyDesc& GetBodyDesc() { return body_; }
    // The game's owner of the description gives it the dust emitter (not owned) and the group it emits into.
    void SetDustEmitter(BriX::ParticleSystem* emitter, int32_t kind) {
        dustEmitter_ = emitter;
        dustParticleKind_ = kind;
    }

private:
    VehicleWheelDesc* Wheel(int32_t wheel);
    void ReleaseShapes();

    IPhysicsShape* wheelShapes_[kWheels] = {nullptr, nullptr, nullptr, nullptr};
    V3DMODEL* model_ = nullptr;
    VehicleWheelDesc wheels_[kWheels];
    IPhysicsShape* chassisShape_ = nullptr;
    nx::ShapeDesc chassisBox_;
    nx::BodyDesc body_;
    nx::Vec3 centerOfMass_{0.5f, 0.0f, -0.5f};  // metres: the body's mass local pose translation
    float chassisHeight_ = 0.0f;
    float maxSlope_ = 300.0f;
    float maxSteerAngle_ = 45.0f;
    float modelOffset_[3] = {0, 0, 0};
    int32_t chassisNode_ = -1;
    nx::Vec3 referencePointA_{0, 0, 0};
    nx::Vec3 referencePointB_{0, 0, 0};
    std::unique_ptr<PhysicsMaterialImpl> material_;
    BriX::ParticleSystem* dustEmitter_ = nullptr;
    int32_t dustParticleKind_ = 0;
};
