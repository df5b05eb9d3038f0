// The vehicle description: defaults, the checked setters, the shapes built from the vehicle model's nodes and the
// description block.
#include "physics/vehicles/physics_vehicle.h"

#include <algorithm>
#include <cstring>

#include "core/link_table.h"
#include "core/list.h"
#include "models/model_draw.h"
#include "models/v3d_model.h"
#include "physics/engine/file_stream.h"
#include "physics/vehicles/physics_material.h"
#include "physics/vehicles/vehicle_local.h"
#include "platform/os/byte_order.h"

namespace {

// Shared by all vehicle descriptions in the process. BuildShapes reads buildFromNode from it and
// ReleaseShapes reads releaseShape. Both look the entry up on each call, so a table set later
// takes effect at the next build or release.
VehicleShapeLinks g_shapeLinks;

// The model node flag of nodes that build no shape.
constexpr uint32_t kNodeSkipped = 0x20;
// A wheel block of versions 8 and later, and the four bytes that older ones carry after the wheel mass.
constexpr uint32_t kWheelBlockBytes = 88;
constexpr uint32_t kOldWheelExtraBytes = 4;

// The positions in v are the order in which the tyre curves are passed to the setters, kept in
// VehicleWheelDesc and stored in the description block. CurveValues is the inverse and has to keep
// the same order.
nx::TireFunctionDesc CurveDesc(const float v[kTireCurveValues]) {
    nx::TireFunctionDesc d;
    d.extremumSlip = v[0];
    d.extremumValue = v[1];
    d.asymptoteSlip = v[2];
    d.asymptoteValue = v[3];
    d.stiffnessFactor = v[4];
    return d;
}
void CurveValues(const nx::TireFunctionDesc& d, float v[kTireCurveValues]) {
    v[0] = d.extremumSlip;
    v[1] = d.extremumValue;
    v[2] = d.asymptoteSlip;
    v[3] = d.asymptoteValue;
    v[4] = d.stiffnessFactor;
}

// Takes a valid curve into both the runtime description and the copy; an invalid one leaves the runtime description
// and puts its values back into the copy.
void SetCurve(nx::TireFunctionDesc& desc, float copy[kTireCurveValues], const float values[kTireCurveValues]) {
    // The values are gathered into a description of their own before anything is written, so a
    // caller may pass back the very array that a getter answered.
    const nx::TireFunctionDesc wanted = CurveDesc(values);
    if (wanted.isValid())
        desc = wanted;
    // Runs in both cases. After a refusal it copies the old description out again, so copy and
    // desc hold the same five numbers whenever this returns.
    CurveValues(desc, copy);
}

// Points kept in metres, given and answered in centimetres.
nx::Vec3 FromCm(const float cm[3]) {
    return {cm[0] * kCmToM, cm[1] * kCmToM, cm[2] * kCmToM};
}
// Fills the caller's array and answers the same pointer, so a getter can be used directly inside
// an expression.
float* ToCm(const nx::Vec3& m, float cm[3]) {
    cm[0] = m.x * kMToCm;
    cm[1] = m.y * kMToCm;
    cm[2] = m.z * kMToCm;
    return cm;
}

// Little-endian reads from a block already in memory.
struct BlockReader {
    const uint8_t* p;
    float F() {
        const float v = os::LoadLEFloat(p);
        p += 4;
        return v;
    }
    int32_t I() {
        const auto v = static_cast<int32_t>(os::LoadLE32(p));
        p += 4;
        return v;
    }
    void Skip(uint32_t n) { p += n; }
};
// The counterpart of BlockReader: appends each value as four little-endian bytes to a growing
// buffer that Save hands to the stream in one piece.
struct BlockWriter {
    std::vector<uint8_t> bytes;
    void F(float v) {
        uint8_t b[4];
        os::StoreLEFloat(b, v);
        bytes.insert(bytes.end(), b, b + 4);
    }
    void I(int32_t v) {
        uint8_t b[4];
        os::StoreLE32(b, static_cast<uint32_t>(v));
        bytes.insert(bytes.end(), b, b + 4);
    }
};

// The block's size after the version word.
uint32_t HeaderBytes(int32_t version) {
    // Version 7 gives 12 + 0 + 12 = 24 bytes, versions 8 and 9 give 12 + 4 + 12 = 28. A field
    // added to the first part of Load must be counted here too.
    return 12 + (version >= 8 ? 4 : 0) + 12;  // mass, height, slope, [steering], centre of mass
}
// Version 9 gives 4 + 24 + 4 * 88 = 380 bytes, version 8 gives 4 + 4 * 88 = 356 and version 7
// gives 4 + 4 * 92 = 372. The 88 bytes are 22 words: six of suspension, radius and mass, two
// torque shares, the node, three of position and ten of curves.
uint32_t TailBytes(int32_t version) {
    const uint32_t wheel = kWheelBlockBytes + (version < 8 ? kOldWheelExtraBytes : 0);
    return 4 + (version >= 9 ? 24 : 0) + PhysicsVehicleImpl::kWheels * wheel;  // chassis node, [points], wheels
}

}  // namespace

// The table is copied, so later changes to the caller's struct are not seen here.
void SetVehicleShapeLinks(const VehicleShapeLinks& links) {
    g_shapeLinks = links;
}

// Answers the live table and not a snapshot: a reference kept by the caller shows what a later
// SetVehicleShapeLinks puts in.
const VehicleShapeLinks& GetVehicleShapeLinks() {
    return g_shapeLinks;
}

// kNames follows the order in which VehicleShapeLinks declares its members; an entry added there
// needs its name at the same place here.
int VehicleShapeLinksMissing(const char** names, int capacity) {
    static const char* const kNames[] = {"VehicleShapeLinks.buildFromNode", "VehicleShapeLinks.releaseShape",
                                         "VehicleShapeLinks.shapeDesc"};
    return linktable::Missing(g_shapeLinks, kNames, names, capacity, 0);
}

// The member initialisers in the header have already run, so both curve arrays hold their defaults
// when CurveDesc turns them into the runtime curves. The inverse mass matches the mass set above
// it: 1 / 50 = 0.02.
VehicleWheelDesc::VehicleWheelDesc() {
    shapeDesc.type = nx::kShapeWheel;
    shapeDesc.mass = 50.0f;
    nx::WheelDesc& w = shapeDesc.wheel;
    w.radius = 0.5f;
    w.suspensionTravel = 0.2f;
    w.suspension = {0.2f, 0.15f, 0.002f};
    w.longitudalTireForceFunction = CurveDesc(longitudinalTireCurve);
    w.lateralTireForceFunction = CurveDesc(lateralTireCurve);
    w.inverseWheelMass = 0.02f;
    w.wheelFlags = nx::kWheelClampedFriction;
}

// Sets only what the member initialisers leave open. The wheels have been through their own
// constructor by now, so the steer angles of wheels 0 and 1 are changes on top of the common wheel
// defaults.
PhysicsVehicleImpl::PhysicsVehicleImpl() : material_(std::make_unique<PhysicsMaterialImpl>()) {
    chassisBox_.type = nx::kShapeBox;
    chassisBox_.group = 10;  // the vehicle collision group
    chassisBox_.mass = 9000.0f;
    chassisBox_.dimensions = {0, 0, 0};
    body_.mass = 1000.0f;
    // Front wheels steer.
    wheels_[0].shapeDesc.wheel.steerAngle = 45.0f;
    wheels_[1].shapeDesc.wheel.steerAngle = 45.0f;
}

// Defined here because the unique_ptr needs the full PhysicsMaterialImpl to delete it, and the
// header only declares that class.
PhysicsVehicleImpl::~PhysicsVehicleImpl() {
    ReleaseShapes();
}

// The range check behind the wheel setters: they act only on a non-null answer, which makes an
// index such as -1 or 4 a no-op.
VehicleWheelDesc* PhysicsVehicleImpl::Wheel(int32_t wheel) {
    return wheel >= 0 && wheel < kWheels ? &wheels_[wheel] : nullptr;
}

const VehicleWheelDesc* PhysicsVehicleImpl::GetWheel(int32_t wheel) const {
    return wheel >= 0 && wheel < kWheels ? &wheels_[wheel] : nullptr;
}

IPhysicsShape* PhysicsVehicleImpl::GetWheelShape(int32_t wheel) const {
    return wheel >= 0 && wheel < kWheels ? wheelShapes_[wheel] : nullptr;
}

// The material stays owned by the vehicle, and the pointer is good only as long as the vehicle
// lives. The conversion to the interface needs the full class, so it cannot be inline in the
// header.
IPhysicsMaterial* PhysicsVehicleImpl::GetMaterial() const {
    return material_.get();
}

// Leaves all five shape pointers null, so calling it again does nothing. BuildShapes and the
// destructor both rely on it.
void PhysicsVehicleImpl::ReleaseShapes() {
    const auto release = g_shapeLinks.releaseShape;
    auto drop = [release](IPhysicsShape*& shape) {
        if (shape && release)
            release(shape);
        // Cleared even when there is no release function: BuildShapes builds a chassis only while
        // chassisShape_ is null.
        shape = nullptr;
    };
    drop(chassisShape_);
    for (IPhysicsShape*& shape : wheelShapes_)
        drop(shape);
}

// Walks the node list once and compares each position with the chassis node and with the next
// wheel still waiting. With chassis node 2 and wheel nodes 4, 5, 7 and 8, position 2 gives the
// chassis and the others give wheels 0 to 3 in turn. The node numbers must therefore be set or
// loaded before this call.
void PhysicsVehicleImpl::BuildShapes(V3DMODEL* model) {
    // Shapes of an earlier build are not reused: an instance copies their descriptions when it builds its chassis.
    ReleaseShapes();
    // Stored before the check, so GetModel answers the latest argument even when it is null or has
    // no nodes. The pointer is only kept, and the vehicle never frees the model.
    model_ = model;
    if (!model || !model->nodes)
        return;
    // Done before the walk so that the matrices are up to date when shapes are built from the
    // nodes.
    V3D_UpdateModelMatrices(model);
    const auto build = g_shapeLinks.buildFromNode;
    int nextWheel = 0;
    int32_t index = 0;
    // index counts every list entry, also the empty and flagged ones passed over below. It stays
    // the position in the list, which is what chassisNode_ and the wheels' node values are
    // compared with.
    for (V3DLISTNODE* n = model->nodes->head; n; n = n->next, ++index) {
        auto* node = static_cast<V3DNODE*>(n->data);
        if (!node || (node->flags & kNodeSkipped))
            continue;
        if (index == chassisNode_) {
            // The chassis wins over a wheel of the same node.
            if (!chassisShape_ && build)
                chassisShape_ = build(node, index);
        } else if (nextWheel < kWheels && index == wheels_[nextWheel].node) {
            // Wheels are matched in their order: a wheel whose node comes before the previous wheel's is never met.
            if (build)
                wheelShapes_[nextWheel] = build(node, index);
            // Moves on even when no shape came out: that wheel's slot then stays null and the
            // following wheels are still matched.
            ++nextWheel;
        }
    }
}

// Changes only centerOfMass_; body_ is not touched here.
void PhysicsVehicleImpl::SetCenterOfMass(const float cm[3]) {
    centerOfMass_ = FromCm(cm);
}

float* PhysicsVehicleImpl::GetCenterOfMass(float cm[3]) const {
    return ToCm(centerOfMass_, cm);
}

// A NaN fails the comparison as well and is ignored like 0 or a negative mass. Only the body's
// mass changes; chassisBox_ keeps its own.
void PhysicsVehicleImpl::SetMass(float kg) {
    if (kg > 0.0f)
        body_.mass = kg;
}

// The height is held twice, in centimetres for the getter and the block and in metres as the box's
// z. Setting 80 gives a box height of 0.8. Load comes through here too, so the two cannot drift
// apart.
void PhysicsVehicleImpl::SetChassisHeight(float cm) {
    chassisHeight_ = cm;
    chassisBox_.localPose.t.z = cm * kCmToM;
}

// Points into the wheel itself: the array changes with the next accepted curve or Load and ends
// with the vehicle.
const float* PhysicsVehicleImpl::GetLateralTireFunction(int32_t wheel) const {
    const VehicleWheelDesc* w = GetWheel(wheel);
    return w ? w->lateralTireCurve : nullptr;
}

// A null values pointer is ignored, as is a wheel index out of range.
void PhysicsVehicleImpl::SetLateralTireFunction(int32_t wheel, const float values[kTireCurveValues]) {
    if (VehicleWheelDesc* w = Wheel(wheel); w && values)
        SetCurve(w->shapeDesc.wheel.lateralTireForceFunction, w->lateralTireCurve, values);
}

const float* PhysicsVehicleImpl::GetLongitudinalTireFunction(int32_t wheel) const {
    const VehicleWheelDesc* w = GetWheel(wheel);
    return w ? w->longitudinalTireCurve : nullptr;
}

void PhysicsVehicleImpl::SetLongitudinalTireFunction(int32_t wheel, const float values[kTireCurveValues]) {
    if (VehicleWheelDesc* w = Wheel(wheel); w && values)
        SetCurve(w->shapeDesc.wheel.longitudalTireForceFunction, w->longitudinalTireCurve, values);
}

float* PhysicsVehicleImpl::GetReferencePointA(float cm[3]) const {
    return ToCm(referencePointA_, cm);
}

void PhysicsVehicleImpl::SetReferencePointA(const float cm[3]) {
    referencePointA_ = FromCm(cm);
}

float* PhysicsVehicleImpl::GetReferencePointB(float cm[3]) const {
    return ToCm(referencePointB_, cm);
}

void PhysicsVehicleImpl::SetReferencePointB(const float cm[3]) {
    referencePointB_ = FromCm(cm);
}

// Only records the number. The wheel's shape follows at the next BuildShapes.
void PhysicsVehicleImpl::SetWheelNode(int32_t wheel, int32_t node) {
    if (VehicleWheelDesc* w = Wheel(wheel))
        w->node = node;
}

// An index out of range answers -1, the same as a wheel that has no node.
int32_t PhysicsVehicleImpl::GetWheelNode(int32_t wheel) const {
    const VehicleWheelDesc* w = GetWheel(wheel);
    return w ? w->node : -1;
}

void PhysicsVehicleImpl::SetWheelPosition(int32_t wheel, const float position[3]) {
    if (VehicleWheelDesc* w = Wheel(wheel))
        std::copy(position, position + 3, w->position);
}

// Writes all three components in every case, zeros for an index out of range, so the caller need
// not clear out first.
void PhysicsVehicleImpl::GetWheelPosition(int32_t wheel, float out[3]) const {
    const VehicleWheelDesc* w = GetWheel(wheel);
    for (int i = 0; i < 3; ++i)
        out[i] = w ? w->position[i] : 0.0f;
}

// Not converted, unlike the centre of mass and the reference points: what goes in comes out
// unchanged. Neither Load nor Save touches this offset.
void PhysicsVehicleImpl::SetModelOffset(const float offset[3]) {
    std::copy(offset, offset + 3, modelOffset_);
}

float* PhysicsVehicleImpl::GetModelOffset(float out[3]) const {
    std::copy(modelOffset_, modelOffset_ + 3, out);
    return out;
}

// Setting 50 stores a radius of 0.5. Zero, negative and NaN values leave the old radius.
void PhysicsVehicleImpl::SetWheelRadius(int32_t wheel, float cm) {
    if (VehicleWheelDesc* w = Wheel(wheel); w && cm > 0.0f)
        w->shapeDesc.wheel.radius = cm * kCmToM;
}

float PhysicsVehicleImpl::GetWheelRadius(int32_t wheel) const {
    const VehicleWheelDesc* w = GetWheel(wheel);
    return w ? w->shapeDesc.wheel.radius * kMToCm : 0.0f;
}

void PhysicsVehicleImpl::SetSuspensionSpring(int32_t wheel, float value) {
    if (VehicleWheelDesc* w = Wheel(wheel))
        w->shapeDesc.wheel.suspension.spring = value;
}

float PhysicsVehicleImpl::GetSuspensionSpring(int32_t wheel) const {
    const VehicleWheelDesc* w = GetWheel(wheel);
    return w ? w->shapeDesc.wheel.suspension.spring : 0.0f;
}

void PhysicsVehicleImpl::SetSuspensionDamper(int32_t wheel, float value) {
    if (VehicleWheelDesc* w = Wheel(wheel))
        w->shapeDesc.wheel.suspension.damper = value;
}

float PhysicsVehicleImpl::GetSuspensionDamper(int32_t wheel) const {
    const VehicleWheelDesc* w = GetWheel(wheel);
    return w ? w->shapeDesc.wheel.suspension.damper : 0.0f;
}

// Both ends are accepted, and a NaN fails the comparisons and is ignored.
void PhysicsVehicleImpl::SetSuspensionTarget(int32_t wheel, float value) {
    if (VehicleWheelDesc* w = Wheel(wheel); w && value >= 0.0f && value <= 1.0f)
        w->shapeDesc.wheel.suspension.targetValue = value;
}

float PhysicsVehicleImpl::GetSuspensionTarget(int32_t wheel) const {
    const VehicleWheelDesc* w = GetWheel(wheel);
    return w ? w->shapeDesc.wheel.suspension.targetValue : 0.0f;
}

// Zero is accepted here, unlike for the radius.
void PhysicsVehicleImpl::SetSuspensionTravel(int32_t wheel, float cm) {
    if (VehicleWheelDesc* w = Wheel(wheel); w && cm >= 0.0f)
        w->shapeDesc.wheel.suspensionTravel = cm * kCmToM;
}

float PhysicsVehicleImpl::GetSuspensionTravel(int32_t wheel) const {
    const VehicleWheelDesc* w = GetWheel(wheel);
    return w ? w->shapeDesc.wheel.suspensionTravel * kMToCm : 0.0f;
}

void PhysicsVehicleImpl::SetWheelMass(int32_t wheel, float kg) {
    if (VehicleWheelDesc* w = Wheel(wheel)) {
        w->shapeDesc.mass = kg;
        // A mass of 50 gives 0.02. Zero is handled apart to avoid dividing by it.
        w->shapeDesc.wheel.inverseWheelMass = kg == 0.0f ? 0.0f : 1.0f / kg;
    }
}

float PhysicsVehicleImpl::GetWheelMass(int32_t wheel) const {
    const VehicleWheelDesc* w = GetWheel(wheel);
    return w ? w->shapeDesc.mass : 0.0f;
}

// Taken without a check, so a negative share is stored, whereas the brake share refuses one.
void PhysicsVehicleImpl::SetMotorTorqueShare(int32_t wheel, float share) {
    if (VehicleWheelDesc* w = Wheel(wheel))
        w->motorTorqueShare = share;
}

float PhysicsVehicleImpl::GetMotorTorqueShare(int32_t wheel) const {
    const VehicleWheelDesc* w = GetWheel(wheel);
    return w ? w->motorTorqueShare : 0.0f;
}

void PhysicsVehicleImpl::SetBrakeTorqueShare(int32_t wheel, float share) {
    if (VehicleWheelDesc* w = Wheel(wheel); w && share >= 0.0f)
        w->brakeTorqueShare = share;
}

float PhysicsVehicleImpl::GetBrakeTorqueShare(int32_t wheel) const {
    const VehicleWheelDesc* w = GetWheel(wheel);
    return w ? w->brakeTorqueShare : 0.0f;
}

// Reads the version word, the first part, the material block and the rest, in the order Save
// writes them. The shapes are not rebuilt: newly loaded node numbers take effect only at the next
// BuildShapes.
bool PhysicsVehicleImpl::Load(IPhysicsFileStream* stream) {
    if (!stream)
        return false;
    uint8_t word[4];
    if (!stream->Read(word, 4))
        return false;
    const auto version = static_cast<int32_t>(os::LoadLE32(word));
    if (version < kOldestBlockVersion)
        return false;
    // The whole block is read before anything changes, so a block cut short leaves the description as it was.
    std::vector<uint8_t> head(HeaderBytes(version)), material(kMaterialBlockBytes), tail(TailBytes(version));
    if (!stream->Read(head.data(), static_cast<uint32_t>(head.size())) ||
        !stream->Read(material.data(), kMaterialBlockBytes) ||
        !stream->Read(tail.data(), static_cast<uint32_t>(tail.size())))
        return false;
    // The material reads from a stream, so its bytes, already in memory, are wrapped in one. This
    // keeps its layout known to the material class alone.
    PhysicsMemoryStream materialBytes(material.data(), material.size());
    material_->Load(&materialBytes);

    BlockReader r{head.data()};
    // The values are assigned directly, without the range checks of the setters.
    body_.mass = r.F();
    SetChassisHeight(r.F());
    maxSlope_ = r.F();
    // Version 7 has no steering angle; the present one is kept.
    if (version >= 8)
        maxSteerAngle_ = r.F();
    centerOfMass_.x = r.F();
    centerOfMass_.y = r.F();
    centerOfMass_.z = r.F();
    // The same reader is pointed at the second buffer, since the material block lay between the
    // two parts.
    r = BlockReader{tail.data()};
    chassisNode_ = r.I();
    // Older blocks carry no reference points, and the description keeps those it has.
    if (version >= 9) {
        // A braced list is evaluated from left to right, so the three reads give x, y and z in
        // that order. Plain function arguments would not promise this.
        referencePointA_ = {r.F(), r.F(), r.F()};
        referencePointB_ = {r.F(), r.F(), r.F()};
    }
    for (VehicleWheelDesc& w : wheels_) {
        nx::WheelDesc& d = w.shapeDesc.wheel;
        d.suspension.spring = r.F();
        d.suspension.damper = r.F();
        r.F();  // the stored target: every loaded wheel rests at half its travel
        d.suspension.targetValue = 0.5f;
        d.suspensionTravel = r.F();
        d.radius = r.F();
        w.shapeDesc.mass = r.F();  // the inverse mass stays as it was
        // Passes over the extra word of a version 7 wheel; without this, every later field would
        // be read four bytes too early.
        if (version < 8)
            r.Skip(kOldWheelExtraBytes);
        w.motorTorqueShare = r.F();
        w.brakeTorqueShare = r.F();
        w.node = r.I();
        for (float& v : w.position)
            v = r.F();
        for (float& v : w.lateralTireCurve)
            v = r.F();
        for (float& v : w.longitudinalTireCurve)
            v = r.F();
        // The file's curves are taken as they stand, even those the setters would refuse.
        d.lateralTireForceFunction = CurveDesc(w.lateralTireCurve);
        d.longitudalTireForceFunction = CurveDesc(w.longitudinalTireCurve);
    }
    return true;
}

// Writes the newest layout whatever version was loaded. The order of the fields has to match the
// reads in Load, and a change of layout needs a new kBlockVersion and new sizes in HeaderBytes and
// TailBytes.
bool PhysicsVehicleImpl::Save(IPhysicsFileStream* stream) {
    if (!stream)
        return false;
    BlockWriter b;
    b.I(kBlockVersion);
    b.F(body_.mass);
    b.F(chassisHeight_);
    b.F(maxSlope_);
    b.F(maxSteerAngle_);
    b.F(centerOfMass_.x);
    b.F(centerOfMass_.y);
    b.F(centerOfMass_.z);
    // Must go out before the material writes itself to the same stream, because the material block
    // belongs between the two parts.
    stream->Write(b.bytes.data(), static_cast<uint32_t>(b.bytes.size()));
    material_->Save(stream);
    // The buffer is used again for the second part; without clearing it the first part would be
    // written twice.
    b.bytes.clear();
    b.I(chassisNode_);
    for (const nx::Vec3& p : {referencePointA_, referencePointB_}) {
        b.F(p.x);
        b.F(p.y);
        b.F(p.z);
    }
    for (const VehicleWheelDesc& w : wheels_) {
        const nx::WheelDesc& d = w.shapeDesc.wheel;
        b.F(d.suspension.spring);
        b.F(d.suspension.damper);
        // Keeps the word's place in the layout; Load reads past it and sets 0.5, so a target of
        // 0.3 does not survive a save and a load.
        b.F(d.suspension.targetValue);
        b.F(d.suspensionTravel);
        b.F(d.radius);
        b.F(w.shapeDesc.mass);
        b.F(w.motorTorqueShare);
        b.F(w.brakeTorqueShare);
        b.I(w.node);
        for (float v : w.position)
            b.F(v);
        for (float v : w.lateralTireCurve)
            b.F(v);
        for (float v : w.longitudinalTireCurve)
            b.F(v);
    }
    stream->Write(b.bytes.data(), static_cast<uint32_t>(b.bytes.size()));
    return true;
}
