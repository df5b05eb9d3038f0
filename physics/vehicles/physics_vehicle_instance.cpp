// One driven vehicle in a physics scene: creation and the chassis build, the wheels' placement and torques, the
// parameter and steering events, and the per-frame update.
#include "physics/vehicles/physics_vehicle_instance.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "environment/v3d_terrain.h"
#include "physics/engine/collision_groups.h"
#include "physics/engine/physics_engine.h"
#include "physics/engine/physics_scene.h"
#include "physics/fluids/debris.h"
#include "physics/vehicles/physics_material.h"
#include "physics/vehicles/physics_vehicle.h"
#include "physics/vehicles/vehicle_local.h"
#include "scene/v3d_object.h"
#include "scene/v3d_queries.h"
#include "scene/v3d_scene.h"

namespace {

constexpr float kPi = 3.14159265358979323846f;
// The chassis starts this far (metres) above its scene object.
constexpr float kStartLift = 2.0f;
// The terrain grid the vehicle carries: sample spacing and page size (game units).
constexpr int32_t kTerrainSampleSpacing = 128;
constexpr int32_t kTerrainPageSize = 8192;
// At rest: this slow (cm/s), this long after the build (s) and on ground this flat (tenths of a degree).
constexpr float kRestSpeed = 0.03f;
constexpr float kRestTime = 2.0f;
constexpr float kRestSlope = 100.0f;
// Used by WakeUp and by Update when it rouses a sleeping chassis. Deliberate pushes use the longer
// counter below, so that a pushed vehicle stays awake for longer.
constexpr float kWakeCounter = 5.0f;
constexpr float kPushWakeCounter = 20.0f;
// cm/s in a mile per hour: miles per hour = speed / 160934 x 3600.
constexpr float kCmPerMile = 160934.0f;
// The boxes under the wheels: half extents (metres), and their lift above the wheel.
constexpr nx::Vec3 kWheelBoxHalfExtents{0.2f, 0.03f, 0.2f};
constexpr float kWheelBoxLift = 0.1f;
// Dust: particle lifetime (s), emission radius and the grounds that raise it.
constexpr float kDustLifetime = 10.0f;
constexpr float kDustRadius = 30.0f;
constexpr const char* kChassisMaterialName = "vehicle chassis";
// More particles than this per emission are never asked for (a wild slip would otherwise loop for long).
constexpr int kMaxDustPerEmission = 256;

// Shared by the vehicles of the program: Update hands this curve to wheels on ground that is too
// steep. Its values are set in the instance constructor, not here.
nx::TireFunctionDesc g_noGrip;

// An unknown surface counts as dusty: a null or empty name passes just as "dirt" and "gravel" do.
// EmitDust relies on this, since its surface lookup gives null when there is no graphics scene.
bool RaisesDust(const char* surface) {
    return !surface || !*surface || std::strcmp(surface, "dirt") == 0 || std::strcmp(surface, "gravel") == 0;
}

float Length(const double v[3]) {
    return static_cast<float>(std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]));
}

// The nothrow form makes a failed allocation come back as null instead of an exception, so whoever
// calls the creator has to test the result.
IPhysicsVehicleInstance* MakeVehicleInstance(IPhysicsCollidable* owner) {
    return new (std::nothrow) PhysicsVehicleInstanceImpl(owner);
}

}  // namespace

// Callers get the shared object itself, not a copy. Anything they write to the four extremum and
// asymptote values lasts only until the next vehicle instance is constructed, which zeroes them
// again.
nx::TireFunctionDesc& NoGripTireFunction() {
    return g_noGrip;
}

// The creator set is read, changed in one entry and written back whole, so that creators installed
// for other kinds of object are kept.
void InstallPhysicsVehicles() {
    PhysicsObjectCreators creators = GetPhysicsObjectCreators();
    creators.createVehicleInstance = MakeVehicleInstance;
    SetPhysicsObjectCreators(creators);
}

// No actor exists after construction; AddToScene makes it. A slot index of -1 means that the slot
// has no shape. The box descriptions are filled once here and reused by each build of the chassis.
PhysicsVehicleInstanceImpl::PhysicsVehicleInstanceImpl(IPhysicsCollidable* owner)
    : IPhysicsVehicleInstance(kVehicle), owner_(owner) {
    std::fill(std::begin(shapeIndices_), std::end(shapeIndices_), -1);
    for (nx::ShapeDesc& box : boxDescs_) {
        box.type = nx::kShapeBox;
        box.dimensions = kWheelBoxHalfExtents;
    }
    // Every construction resets the shared no-grip curve: no force at any slip.
    g_noGrip.extremumSlip = g_noGrip.extremumValue = g_noGrip.asymptoteSlip = g_noGrip.asymptoteValue = 0.0f;
}

PhysicsVehicleInstanceImpl::~PhysicsVehicleInstanceImpl() {
    // The terrain manager came from the engine and is handed back to it. Once the engine has gone
    // the pointer is left alone.
    if (terrainMgr_ && IPhysicsEngine::Exists())
        IPhysicsEngine::Instance()->RemoveTerrainMgr(terrainMgr_);
    // A scene that went first (engine shut down) took its actors with it.
    if (chassis_ && scene_ && IsSceneAlive(scene_))
        scene_->ReleaseObject(chassis_);
}

// Gives null both when no vehicle is set and when the vehicle is some other implementation of the
// interface, so callers test one result for both cases.
PhysicsVehicleImpl* PhysicsVehicleInstanceImpl::Description() const {
    return dynamic_cast<PhysicsVehicleImpl*>(vehicle_);
}

void PhysicsVehicleInstanceImpl::SetName(const std::string& name) {
    IPhysicsVehicleInstance::SetName(name);
    if (chassis_)
        chassis_->SetName(name_.c_str());
}

// Only terrain matters here: touching a terrain object moves the terrain manager's centre to it.
// Other colliders, a null one, or a vehicle without a terrain manager change nothing.
void PhysicsVehicleInstanceImpl::OnTrigger(IPhysicsCollidable* other) {
    if (other && other->GetCollisionGroup() == kTerrain && terrainMgr_)
        terrainMgr_->RecentreOn(other);
}

// Without a chassis the caller's array is left as it was, so a caller that needs defined values
// must fill it first, as GetAxes does.
void PhysicsVehicleInstanceImpl::GetGlobalPose(float pose[16]) {
    if (chassis_)
        chassis_->GetGlobalPose(pose);
}

IPhysicsActor* PhysicsVehicleInstanceImpl::GetActor(uint32_t index) {
    return index == 0 ? chassis_ : nullptr;
}

// A record of another type is refused before any member changes. With the right type the result is
// true even if no actor could be created, so success here does not prove that there is a chassis.
// The members are stored before BuildChassis because it reads the scene, the scene object and the
// start pose from them.
bool PhysicsVehicleInstanceImpl::AddToScene(CreationRecord* record) {
    const auto* add = dynamic_cast<const VehicleAddDesc*>(record);
    if (!add)
        return false;
    vehicle_ = add->vehicle;
    model_ = add->model;
    scene_ = add->scene;
    sceneObject_ = add->sceneObject;
    simulated_ = add->simulated;
    // Decided once per addition to a scene: Update emits dust only if the engine reported hardware
    // at this moment.
    dustEnabled_ = IPhysicsEngine::Exists() && IPhysicsEngine::Instance()->HasHardware();
    std::copy(add->pose, add->pose + 16, startPose_);
    std::copy(add->position, add->position + 3, startPosition_);
    BuildChassis();
    inScene_ = true;
    ClearSlips();
    return true;
}

// Clears the recorded peaks along with the current slips. BuildChassis ends with this call, so a
// rebuild also forgets the largest slips seen so far.
void PhysicsVehicleInstanceImpl::ClearSlips() {
    for (int w = 0; w < kWheels; ++w)
        lateralSlip_[w] = longitudinalSlip_[w] = largestLateralSlip_[w] = largestLongitudinalSlip_[w] = 0.0f;
}

// Serves both the first build and later rebuilds, so it begins by releasing the old actor and
// clearing every pointer into it. If the description or scene is missing, or the actor cannot be
// created, chassis_ and the shape pointers stay null, and the other methods take that as having no
// chassis.
void PhysicsVehicleInstanceImpl::BuildChassis() {
    if (chassis_ && scene_)
        scene_->ReleaseObject(chassis_);
    chassis_ = nullptr;
    chassisShape_ = nullptr;
    for (int w = 0; w < kWheels; ++w)
        convexWheelShapes_[w] = wheelBoxes_[w] = wheelShapes_[w] = nullptr;
    std::fill(std::begin(shapeIndices_), std::end(shapeIndices_), -1);
    throttle_ = brake_ = 0.0f;
    previousThrottle_ = previousBrake_ = -1.0f;
    // Makes the next Update place the convex wheel shapes again, because the shapes of the new
    // actor have not had their model offset yet.
    firstUpdate_ = true;
    gripRemoved_ = false;
    // Starting from zero gives the new chassis two seconds of updates to drop and settle before
    // Update may put it to sleep.
    restTimer_ = 0.0f;
    PhysicsVehicleImpl* vehicle = Description();
    if (!vehicle || !scene_)
        return;
    // The model's shapes are built before their descriptions are read: building releases the shapes of the last
    // build, and with them the meshes that descriptions read earlier would still name.
    vehicle->BuildShapes(model_);
    const VehicleShapeLinks& links = GetVehicleShapeLinks();
    // Null stands for no shape or for no lookup function being installed. The chassis then falls
    // back to its box, while a convex wheel is simply left out of the actor.
    auto shapeDesc = [&links](IPhysicsShape* shape) -> const nx::ShapeDesc* {
        return shape && links.shapeDesc ? links.shapeDesc(shape) : nullptr;
    };

    nx::ActorDesc desc;
    bool present[kWheels];
    for (int w = 0; w < kWheels; ++w) {
        touching_[w] = false;
        present[w] = vehicle->GetWheelNode(w) >= 0;
    }
    const nx::ShapeDesc* chassisDesc = shapeDesc(vehicle->GetChassisShape());
    // Taken as a copy, so that the mass, density and local pose set below do not alter the
    // description it came from.
    nx::ShapeDesc chassis = chassisDesc ? *chassisDesc : vehicle->GetChassisBox();
    chassis.mass = vehicle->GetMass();
    chassis.density = 0.0f;
    // Elements 3 and 7 are the x and y translations of a row-major 4x4 matrix. They are used as
    // the horizontal offset of the chassis shape, while its z comes from the chassis height. An
    // offset of 50 cm becomes 0.5 m.
    const float* local = sceneObject_ ? sceneObject_->rotation.m : nullptr;
    chassis.localPose.t = {local ? local[3] * kCmToM : 0.0f, local ? local[7] * kCmToM : 0.0f,
                           vehicle->GetChassisHeight() * kCmToM};
    // The index is the list's size just before the shape is added. Convex wheels can be missing,
    // so later positions shift and must be looked up by slot. With four wheels of which two have
    // convex shapes, the chassis is 0, the convex shapes 1 and 2, the wheels 3 to 6 and the boxes
    // 7 to 10.
    shapeIndices_[kChassisSlot] = static_cast<int32_t>(desc.shapes.size());
    desc.shapes.push_back(chassis);
    for (int w = 0; w < kWheels; ++w)
        if (const nx::ShapeDesc* convex = shapeDesc(vehicle->GetWheelShape(w))) {
            shapeIndices_[kConvexSlot + w] = static_cast<int32_t>(desc.shapes.size());
            desc.shapes.push_back(*convex);
        }
    for (int w = 0; w < kWheels; ++w) {
        shapeIndices_[kWheelSlot + w] = static_cast<int32_t>(desc.shapes.size());
        desc.shapes.push_back(vehicle->GetWheel(w)->shapeDesc);
    }
    for (int w = 0; w < kWheels; ++w) {
        shapeIndices_[kBoxSlot + w] = static_cast<int32_t>(desc.shapes.size());
        desc.shapes.push_back(boxDescs_[w]);
    }

    // This is the description's own body, changed in place, and its flags outlive this build. That
    // is why gravity is written both ways: a simulated vehicle must clear a flag that an
    // unsimulated build may have left set.
    nx::BodyDesc& body = vehicle->GetBodyDesc();
    body.angularDamping = 0.5f;
    body.mass = vehicle->GetMass();
    body.flags = simulated_ ? (body.flags & ~nx::kBodyFlagDisableGravity) : (body.flags | nx::kBodyFlagDisableGravity);
    desc.body = &body;
    desc.density = 0.0f;
    IPhysicsCollidable* root = GetRoot();
    desc.group = static_cast<uint16_t>(root->GetCollisionGroup());
    desc.name = root->GetName().c_str();

    // Orientation of the start pose; position of the scene object (or the start position), lifted.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            desc.globalPose.m[r][c] = startPose_[r * 4 + c];
    ScenePosition at;
    GameToPhysicsPosition(sceneObject_ ? sceneObject_->position : startPosition_, scene_, &at);
    desc.globalPose.t = {static_cast<float>(at.physics[0]), static_cast<float>(at.physics[1]),
                         static_cast<float>(at.physics[2]) + kStartLift};

    const double* worldPosition = sceneObject_ ? sceneObject_->position : startPosition_;
    // The manager outlives the actor. The first build creates it if there is an engine, and a
    // rebuild empties it and sets it up again around the current position, before the new chassis
    // exists. With no engine it stays null, which Update and OnTrigger allow for.
    if (!terrainMgr_) {
        if (IPhysicsEngine::Exists())
            terrainMgr_ = IPhysicsEngine::Instance()->CreateTerrainMgr(scene_, worldPosition);
    } else {
        terrainMgr_->Release();
        terrainMgr_->Initialize(scene_, worldPosition, kTerrainSampleSpacing, kTerrainPageSize);
    }

    chassis_ = scene_->CreateActor(desc, kVehicle);
    if (!chassis_)
        return;
    chassis_->SetOwner(root);
    // The runtime keeps the name's pointer: it goes to the actor's own copy, not the owner's string.
    chassis_->SetName(root->GetName().c_str());
    // An unsimulated vehicle already has gravity off in its body; here its shapes stop colliding
    // too. The flag is needed as well as group 0, because the loops below give the wheels, convex
    // wheels and boxes their own groups again.
    if (!simulated_) {
        chassis_->SetGroup(0);
        for (int32_t i = 0; i < chassis_->GetShapeCount(); ++i)
            if (nx::Shape* shape = chassis_->GetShape(i))
                shape->setFlag(nx::kShapeFlagDisableCollision, true);
    }
    // The slot indices were taken from the description's list, so these lookups rely on the actor
    // keeping its shapes in that same order.
    chassisShape_ = GetShapeAt(kChassisSlot);
    for (int w = 0; w < kWheels; ++w) {
        convexWheelShapes_[w] = GetShapeAt(kConvexSlot + w);
        nx::Shape* wheel = GetShapeAt(kWheelSlot + w);
        wheelShapes_[w] = wheel ? wheel->isWheel() : nullptr;
        wheelBoxes_[w] = GetShapeAt(kBoxSlot + w);
    }
    for (int w = 0; w < kWheels; ++w) {
        // Clearing the pointer is what makes the rest of the class skip a wheel the model does not
        // have: the setters, torques, contacts and steering all test it.
        if (!present[w]) {
            // The runtime wheel stays in the actor, unplaced and unsteered.
            wheelShapes_[w] = nullptr;
            continue;
        }
        if (!wheelShapes_[w])
            continue;
        wheelShapes_[w]->setBrakeTorque(0.0f);
        wheelShapes_[w]->setGroup(kWheel);
        float position[3];
        vehicle->GetWheelPosition(w, position);
        SetWheelPosition(w, position);
    }
    for (int w = 0; w < kWheels; ++w) {
        if (convexWheelShapes_[w])
            convexWheelShapes_[w]->setGroup(kConvexWheel);
        if (wheelBoxes_[w])
            wheelBoxes_[w]->setGroup(kConvexWheel);
    }
    if (!materialInstance_)
        SetMaterialInstance(ChassisMaterial(vehicle));
    for (int w = 0; w < kWheels; ++w) {
        float position[3];
        vehicle->GetWheelPosition(w, position);
        SetWheelPosition(w, position);
        if (nx::WheelShape* wheel = wheelShapes_[w]) {
            wheel->setSteerAngle(0.0f);
            wheel->setMotorTorque(0.0f);
            wheel->setBrakeTorque(0.0f);
        }
    }
    // The mass and centre come from the description and are set after the shapes have been placed.
    // ApplyParameters sets the same two when they change later.
    chassis_->SetMass(vehicle->GetMass());
    float centre[3];
    chassis_->SetCenterOfMass(vehicle->GetCenterOfMass(centre));
    ClearSlips();
}

// Gives null for a missing actor, for a slot left at -1 and for an index past the actor's last
// shape, so callers need only one test.
nx::Shape* PhysicsVehicleInstanceImpl::GetShapeAt(int slot) const {
    const int32_t index = GetShapeIndex(slot);
    return chassis_ && index >= 0 && index < chassis_->GetShapeCount() ? chassis_->GetShape(index) : nullptr;
}

// Checks the range before indexing. Null means a number out of range, a wheel the model lacks or a
// chassis that is not built, and the wheel methods that use this lookup treat those alike.
nx::WheelShape* PhysicsVehicleInstanceImpl::GetWheelShape(int32_t wheel) const {
    return ValidWheel(wheel) ? wheelShapes_[wheel] : nullptr;
}

IPhysicsMaterialInstance* PhysicsVehicleInstanceImpl::ChassisMaterial(PhysicsVehicleImpl* vehicle) const {
    // The scene keeps one instance per name and frees the one a new instance of the name replaces: vehicles of one
    // kind share theirs, so that a second vehicle does not free the first one's.
    IPhysicsMaterialInstance* shared = scene_->FindMaterial(kChassisMaterialName);
    // Sharing needs the same material as well as the same name. A vehicle with another material
    // goes on to create a new instance, which replaces the scene's one.
    if (shared && shared->GetMaterial() == vehicle->GetMaterial())
        return shared;
    return scene_->CreateMaterial(kChassisMaterialName, vehicle->GetMaterial(), -1);
}

// The stored pointer is only compared, never followed, because the instance behind it may have
// been freed. It is returned only while the scene still has that same instance under the name.
IPhysicsMaterialInstance* PhysicsVehicleInstanceImpl::GetMaterialInstance() const {
    // A vehicle of another kind may have replaced the scene's instance since (and freed this one).
    return materialInstance_ && scene_ && scene_->FindMaterial(kChassisMaterialName) == materialInstance_
               ? materialInstance_
               : nullptr;
}

// Null makes the vehicle forget its instance, but the shapes keep the material index they have.
// The index goes to the chassis, convex wheels and boxes; the runtime wheels are not given it, and
// their grip is set through the tire force functions.
void PhysicsVehicleInstanceImpl::SetMaterialInstance(IPhysicsMaterialInstance* instance) {
    materialInstance_ = instance;
    if (!instance)
        return;
    const uint16_t index = instance->GetIndex();
    if (chassisShape_)
        chassisShape_->setMaterial(index);
    for (int w = 0; w < kWheels; ++w) {
        if (convexWheelShapes_[w])
            convexWheelShapes_[w]->setMaterial(index);
        if (wheelBoxes_[w])
            wheelBoxes_[w]->setMaterial(index);
    }
}

// Copies the current description onto the live actor, whichever value was changed, so running it
// twice for two queued changes does no harm. Before the vehicle is in a scene only mass, centre
// and material are applied.
void PhysicsVehicleInstanceImpl::ApplyParameters() {
    PhysicsVehicleImpl* vehicle = Description();
    if (!vehicle || !chassis_)
        return;
    chassis_->SetMass(vehicle->GetMass());
    float centre[3];
    chassis_->SetCenterOfMass(vehicle->GetCenterOfMass(centre));
    if (!materialInstance_ && scene_)
        SetMaterialInstance(ChassisMaterial(vehicle));
    if (!inScene_)
        return;
    for (int w = 0; w < kWheels; ++w) {
        nx::WheelShape* wheel = wheelShapes_[w];
        if (!wheel)
            continue;
        const nx::ShapeDesc& d = vehicle->GetWheel(w)->shapeDesc;
        wheel->setInverseWheelMass(d.wheel.inverseWheelMass);
        wheel->setRadius(d.wheel.radius);
        wheel->setSuspension(d.wheel.suspension);
        wheel->setSuspensionTravel(d.wheel.suspensionTravel);
        wheel->setLateralTireForceFunction(d.wheel.lateralTireForceFunction);
        wheel->setLongitudalTireForceFunction(d.wheel.longitudalTireForceFunction);
    }
}

// The description already holds the new value when this is called; only the copy to the actor
// waits for the event. A getter that reads the description can thus be ahead of the simulation for
// a while.
void PhysicsVehicleInstanceImpl::PostParameterUpdate() {
    if (IPhysicsEngine::Exists())
        IPhysicsEngine::Instance()->PostEvent(new (std::nothrow) UpdateVehicleInstanceEvent(this));
}

// Needs a live wheel shape as well as a valid number. A change to a wheel that is absent or not
// yet built is therefore dropped, and the suspension getters return 0 for it.
bool PhysicsVehicleInstanceImpl::CanChangeWheel(int32_t wheel) const {
    return vehicle_ && ValidWheel(wheel) && wheelShapes_[wheel];
}

// The common path of the per-wheel setters: the member pointer names the description's setter,
// which runs at once, and the posted event later brings the actor into line.
void PhysicsVehicleInstanceImpl::ChangeWheel(int32_t wheel, float value, void (IPhysicsVehicle::*set)(int32_t, float)) {
    if (!CanChangeWheel(wheel))
        return;
    (vehicle_->*set)(wheel, value);
    PostParameterUpdate();
}

// ---- Slots ----------------------------------------------------------------------------------------------------------

void PhysicsVehicleInstanceImpl::Release() {
    // No pool holds instances: released after the engine has gone, one is freed at once.
    if (IPhysicsEngine::Exists())
        IPhysicsEngine::Instance()->PostEvent(new (std::nothrow) DestroyVehicleInstanceEvent(this));
    else
        delete this;
}

// Only the pointer changes. A chassis that is already built keeps its shapes and mass until a
// parameter event or a rebuild reads the new vehicle.
void PhysicsVehicleInstanceImpl::SetVehicle(IPhysicsVehicle* vehicle) {
    vehicle_ = vehicle;
}

IPhysicsVehicle* PhysicsVehicleInstanceImpl::GetVehicle() const {
    return vehicle_;
}

// Kept for the next build, which reads only the 3x3 rotation from it. An existing chassis does not
// move; SetPose is the call for that.
void PhysicsVehicleInstanceImpl::SetStartPose(const float pose[16]) {
    std::copy(pose, pose + 16, startPose_);
}

void PhysicsVehicleInstanceImpl::GetPosition(double out[3]) const {
    if (chassis_)
        chassis_->GetPosition(out);
    else
        out[0] = out[1] = out[2] = 0.0;
}

void PhysicsVehicleInstanceImpl::SetPosition(const double position[3]) {
    if (chassis_)
        chassis_->SetPosition(position);
}

// Returns the velocity that the last Update sampled, not the actor's present one. A value given to
// SetLinearVelocity shows up here only after the next Update. Each component is rounded to float
// precision on the way.
void PhysicsVehicleInstanceImpl::GetLinearVelocity(double out[3]) const {
    for (int i = 0; i < 3; ++i)
        out[i] = static_cast<float>(velocity_[i]);
}

void PhysicsVehicleInstanceImpl::SetLinearVelocity(const float velocity[3]) {
    if (chassis_) {
        const double v[3] = {velocity[0], velocity[1], velocity[2]};
        chassis_->SetLinearVelocity(v);
    }
}

void PhysicsVehicleInstanceImpl::GetAngularVelocity(float out[3]) const {
    if (chassis_)
        chassis_->GetAngularVelocity(out);
    else
        out[0] = out[1] = out[2] = 0.0f;
}

void PhysicsVehicleInstanceImpl::SetAngularVelocity(const float velocity[3]) {
    if (chassis_)
        chassis_->SetAngularVelocity(velocity);
}

float* PhysicsVehicleInstanceImpl::GetAuxVector(float out[3]) const {
    std::copy(auxVector_, auxVector_ + 3, out);
    return out;
}

void PhysicsVehicleInstanceImpl::SetAuxVector(const float value[3]) {
    std::copy(value, value + 3, auxVector_);
}

// The axes are the second and third columns of the row-major pose. An unrotated chassis gives y as
// (0, 1, 0) and z as (0, 0, 1), and a missing one gives zeros from the cleared array.
void PhysicsVehicleInstanceImpl::GetAxes(float y[3], float z[3]) const {
    float pose[16] = {};
    if (chassis_)
        chassis_->GetGlobalPose(pose);
    for (int r = 0; r < 3; ++r) {
        y[r] = pose[r * 4 + 1];
        z[r] = pose[r * 4 + 2];
    }
}

void PhysicsVehicleInstanceImpl::GetGlobalOrientation(float pose[16]) const {
    if (chassis_)
        chassis_->GetGlobalOrientation(pose);
}

void PhysicsVehicleInstanceImpl::SetGlobalOrientation(const float pose[16]) {
    if (chassis_)
        chassis_->SetGlobalOrientation(pose);
}

void PhysicsVehicleInstanceImpl::GetGlobalOrientationQuat(float quat[4]) const {
    if (chassis_)
        chassis_->GetGlobalOrientationQuat(quat);
}

void PhysicsVehicleInstanceImpl::SetGlobalOrientationQuat(const float quat[4]) {
    if (chassis_)
        chassis_->SetGlobalOrientationQuat(quat);
}

// The actor works in metres relative to the scene's origin, which is in centimetres, so the
// position is scaled and then added. With an origin x of 50000 and a shape at 12.5 m the result is
// 51250.
void PhysicsVehicleInstanceImpl::GetChassisShapePosition(float out[3]) const {
    out[0] = out[1] = out[2] = 0.0f;
    if (!chassisShape_ || !scene_)
        return;
    const nx::Vec3 p = chassisShape_->getGlobalPose().t;
    const double* origin = scene_->GetOrigin();
    out[0] = static_cast<float>(origin[0] + p.x * kMToCm);
    out[1] = static_cast<float>(origin[1] + p.y * kMToCm);
    out[2] = static_cast<float>(origin[2] + p.z * kMToCm);
}

// Miles per hour, from the velocity sampled by the last Update. At 2682.24 cm/s the division gives
// about 0.01667 miles per second, and times 3600 that is 60.
float PhysicsVehicleInstanceImpl::GetSpeed() const {
    return chassis_ ? Length(velocity_) / kCmPerMile * 3600.0f : 0.0f;
}

// The move is queued, and the event takes its own copy of the pose. When it runs it also clears
// the kinematic state of the chassis.
void PhysicsVehicleInstanceImpl::SetPose(const float pose[16]) {
    if (chassis_ && IPhysicsEngine::Exists())
        IPhysicsEngine::Instance()->PostEvent(new (std::nothrow) UpdateActorMatrixEvent(this, pose));
}

// Wheel 0 speaks for the steered pair. The result is in degrees although SetSteerAngle takes
// radians: 0.5236 set there reads back as about 30 once its event has run.
float PhysicsVehicleInstanceImpl::GetSteerAngle() const {
    return vehicle_ && wheelShapes_[0] ? wheelShapes_[0]->getSteerAngle() * 180.0f / kPi : 0.0f;
}

float PhysicsVehicleInstanceImpl::GetMass() const {
    return chassis_ ? chassis_->GetMass() : 0.0f;
}

void PhysicsVehicleInstanceImpl::WakeUp() {
    if (chassis_)
        chassis_->WakeUp(kWakeCounter);
}

// Measures how far the contact point has come inside the wheel's radius, along world z. With a
// radius of 0.35 m, contact at 1.00 and the wheel at 1.30, the result is 0.05 m, or 5 cm. A wheel
// without contact also gives 0, so zero does not tell the two apart.
float PhysicsVehicleInstanceImpl::GetSuspensionCompression(int32_t wheel) const {
    nx::WheelShape* shape = GetWheelShape(wheel);
    if (!vehicle_ || !shape)
        return 0.0f;
    nx::WheelContactData contact;
    if (!shape->getContact(contact))
        return 0.0f;
    return (shape->getRadius() + contact.contactPoint.z - shape->getGlobalPose().t.z) * kMToCm;
}

// When the vehicle is not in a scene or lacks this wheel, the output is left untouched rather than
// zeroed.
void PhysicsVehicleInstanceImpl::GetWheelLocalPosition(int32_t wheel, float out[3]) const {
    nx::WheelShape* shape = GetWheelShape(wheel);
    if (!inScene_ || !shape)
        return;
    const nx::Vec3 p = shape->getLocalPose().t;
    out[0] = p.x * kMToCm;
    out[1] = p.y * kMToCm;
    out[2] = p.z * kMToCm;
}

// Despite the event's name the instance stays: the event runs BuildChassis, which swaps the actor
// for a new one. That one takes its orientation from the start pose and its position from the
// scene object, not from the old actor.
void PhysicsVehicleInstanceImpl::Rebuild() {
    if (IPhysicsEngine::Exists())
        IPhysicsEngine::Instance()->PostEvent(new (std::nothrow) RemoveVehicleInstanceEvent(this));
}

void PhysicsVehicleInstanceImpl::SetWheelMass(int32_t wheel, float kg) {
    ChangeWheel(wheel, kg, &IPhysicsVehicle::SetWheelMass);
}

void PhysicsVehicleInstanceImpl::SetWheelRadius(int32_t wheel, float cm) {
    if (cm > 0.0f)
        ChangeWheel(wheel, cm, &IPhysicsVehicle::SetWheelRadius);
}

void PhysicsVehicleInstanceImpl::BuildShapes(V3DMODEL* model) {
    if (vehicle_)
        vehicle_->BuildShapes(model);
}

float PhysicsVehicleInstanceImpl::GetSuspensionSpring(int32_t wheel) const {
    return CanChangeWheel(wheel) ? vehicle_->GetSuspensionSpring(wheel) : 0.0f;
}

void PhysicsVehicleInstanceImpl::SetSuspensionSpring(int32_t wheel, float value) {
    ChangeWheel(wheel, value, &IPhysicsVehicle::SetSuspensionSpring);
}

float PhysicsVehicleInstanceImpl::GetSuspensionDamper(int32_t wheel) const {
    return CanChangeWheel(wheel) ? vehicle_->GetSuspensionDamper(wheel) : 0.0f;
}

void PhysicsVehicleInstanceImpl::SetSuspensionDamper(int32_t wheel, float value) {
    ChangeWheel(wheel, value, &IPhysicsVehicle::SetSuspensionDamper);
}

void PhysicsVehicleInstanceImpl::SetSuspensionTarget(int32_t wheel, float value) {
    ChangeWheel(wheel, value, &IPhysicsVehicle::SetSuspensionTarget);
}

void PhysicsVehicleInstanceImpl::SetSuspensionTravel(int32_t wheel, float cm) {
    ChangeWheel(wheel, cm, &IPhysicsVehicle::SetSuspensionTravel);
}

void PhysicsVehicleInstanceImpl::SetCenterOfMass(const float cm[3]) {
    if (!vehicle_)
        return;
    vehicle_->SetCenterOfMass(cm);
    PostParameterUpdate();
}

void PhysicsVehicleInstanceImpl::SetMass(float kg) {
    if (kg <= 0.0f || !vehicle_)
        return;
    vehicle_->SetMass(kg);
    PostParameterUpdate();
}

// The height is built into the chassis shape's local pose, so it needs a rebuild where mass or
// centre need only a parameter update. The tolerance spares that cost for a value that has hardly
// changed: 40.0005 against 40 is ignored.
void PhysicsVehicleInstanceImpl::SetChassisHeight(float cm) {
    if (!vehicle_ || std::fabs(cm - vehicle_->GetChassisHeight()) <= 0.001f)
        return;
    vehicle_->SetChassisHeight(cm);
    Rebuild();
}

// Unlike the setters that go through ChangeWheel, this needs only a valid wheel number. A curve
// can thus be set before the chassis exists, and the build then takes it from the description.
void PhysicsVehicleInstanceImpl::SetLateralTireFunction(int32_t wheel, const float values[5]) {
    if (!vehicle_ || !ValidWheel(wheel))
        return;
    vehicle_->SetLateralTireFunction(wheel, values);
    PostParameterUpdate();
}

void PhysicsVehicleInstanceImpl::SetLongitudinalTireFunction(int32_t wheel, const float values[5]) {
    if (!vehicle_ || !ValidWheel(wheel))
        return;
    vehicle_->SetLongitudinalTireFunction(wheel, values);
    PostParameterUpdate();
}

void PhysicsVehicleInstanceImpl::SetWheelPosition(int32_t wheel, const float cm[3]) {
    nx::WheelShape* shape = GetWheelShape(wheel);
    if (!vehicle_ || !shape)
        return;
    const nx::Vec3 q{cm[0] * kCmToM, cm[1] * kCmToM, cm[2] * kCmToM};
    lastWheelY_ = q.y;
    // +90 degrees about x: the wheel's local y (its suspension) stands along the chassis's z.
    const float c = std::cos(kPi / 2.0f), s = std::sin(kPi / 2.0f);
    nx::Mat34 rotation = nx::IdentityPose();
    rotation.m[1][1] = c;
    rotation.m[1][2] = -s;
    rotation.m[2][1] = s;
    rotation.m[2][2] = c;
    shape->setLocalPosition(q);
    shape->setLocalOrientation(rotation);
    if (nx::Shape* box = wheelBoxes_[wheel]) {
        // The box centre lies one wheel radius plus 0.1 m above the wheel's centre, so 0.45 m for
        // a radius of 0.35. Turned like the wheel, its thin side of 0.03 points along the
        // chassis's z and it lies flat.
        box->setLocalPosition({q.x, q.y, q.z + shape->getRadius() + kWheelBoxLift});
        box->setLocalOrientation(rotation);
    }
}

// Turns the stored pedal values into torques; the time step is not used. A wheel's share of 50 at
// throttle 0.5 gives a motor torque of 50 x 0.5 x 10 = 250. Update does not call this, so new
// pedal values have no effect on the wheels until it is called separately.
void PhysicsVehicleInstanceImpl::ApplyDriveTorques(float) {
    PhysicsVehicleImpl* vehicle = Description();
    if (!vehicle)
        return;
    for (int w = 0; w < kWheels; ++w)
        if (nx::WheelShape* wheel = wheelShapes_[w]) {
            wheel->setMotorTorque(vehicle->GetMotorTorqueShare(w) * throttle_ * 10.0f);
            wheel->setBrakeTorque(vehicle->GetBrakeTorqueShare(w) * brake_ * 10.0f);
        }
}

// Asks the runtime at the moment of the call, whereas GetSlope and the dust use the contacts
// stored by the last Update.
bool PhysicsVehicleInstanceImpl::IsWheelTouching(int32_t wheel) const {
    nx::WheelShape* shape = GetWheelShape(wheel);
    nx::WheelContactData contact;
    return shape && shape->getContact(contact) != nullptr;
}

// Only stores the value for ApplyDriveTorques. Update reads it as well: a throttle other than zero
// keeps the chassis from being put to sleep and wakes a sleeping one.
void PhysicsVehicleInstanceImpl::SetThrottle(float value) {
    previousThrottle_ = throttle_;
    throttle_ = value;
}

void PhysicsVehicleInstanceImpl::SetBrake(float value) {
    previousBrake_ = brake_;
    brake_ = value;
}

void PhysicsVehicleInstanceImpl::AddForceAtLocalPosition(const float force[3], const float position[3]) {
    if (!chassis_)
        return;
    chassis_->WakeUp(kPushWakeCounter);
    // In velocity change mode the vector acts as a change of speed that does not depend on the
    // mass, so light and heavy vehicles react alike.
    chassis_->AddForceAtLocalPosition(force, position, nx::kVelocityChange);
}

void PhysicsVehicleInstanceImpl::AddImpulse(const float impulse[3]) {
    if (!chassis_)
        return;
    chassis_->WakeUp(kPushWakeCounter);
    chassis_->AddImpulse(impulse);
}

void PhysicsVehicleInstanceImpl::AddAcceleration(const float acceleration[3]) {
    if (!chassis_ || !vehicle_)
        return;
    chassis_->WakeUp(kPushWakeCounter);
    float centre[3];
    // The push goes through the centre of mass held by the description, which is the point the
    // chassis was given as its centre, so that it moves the vehicle without turning it.
    chassis_->AddAccelerationAtLocalPosition(acceleration, vehicle_->GetCenterOfMass(centre));
}

void PhysicsVehicleInstanceImpl::SetSteerAngle(float radians) {
    if (IPhysicsEngine::Exists())
        IPhysicsEngine::Instance()->PostEvent(new (std::nothrow) UpdateVehicleSteerAngleEvent(this, radians));
}

float PhysicsVehicleInstanceImpl::GetAxleSpeed(int32_t wheel) const {
    nx::WheelShape* shape = GetWheelShape(wheel);
    return inScene_ && shape ? shape->getAxleSpeed() : 0.0f;
}

// Tilt of the ground in tenths of a degree, from the summed contact normals of the touching
// wheels. A normalised z of 0.9848 is 10 degrees and gives 100. With no wheel touching, z stays 0
// and the result is 900, so a vehicle in the air counts as being on a vertical wall: it is not put
// to sleep.
float PhysicsVehicleInstanceImpl::GetSlope() const {
    float n[3] = {0, 0, 0};
    for (int w = 0; w < kWheels; ++w)
        if (touching_[w]) {
            n[0] += contacts_[w].contactNormal.x;
            n[1] += contacts_[w].contactNormal.y;
            n[2] += contacts_[w].contactNormal.z;
        }
    const float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    if (length != 0.0f)
        n[2] /= length;
    // The clamp guards against rounding: a z slightly above 1 would make acos return NaN, and
    // every comparison with the slope would then fail.
    return std::acos(std::clamp(n[2], -1.0f, 1.0f)) * 1800.0f / kPi;
}

bool PhysicsVehicleInstanceImpl::IsCollisionDisabled() const {
    return chassis_ && chassis_->IsCollisionDisabled();
}

void PhysicsVehicleInstanceImpl::EnableCollision(bool on) {
    if (chassis_)
        chassis_->EnableCollision(on);
}

void PhysicsVehicleInstanceImpl::SetKinematic() {
    if (chassis_)
        chassis_->SetKinematic();
}

void PhysicsVehicleInstanceImpl::ClearKinematic() {
    if (chassis_)
        chassis_->ClearKinematic();
}

float PhysicsVehicleInstanceImpl::GetLateralSlip(int32_t wheel) const {
    return ValidWheel(wheel) ? lateralSlip_[wheel] : 0.0f;
}

float PhysicsVehicleInstanceImpl::GetLongitudinalSlip(int32_t wheel) const {
    return ValidWheel(wheel) ? longitudinalSlip_[wheel] : 0.0f;
}

float PhysicsVehicleInstanceImpl::GetLargestLateralSlip(int32_t wheel) const {
    return ValidWheel(wheel) ? largestLateralSlip_[wheel] : 0.0f;
}

float PhysicsVehicleInstanceImpl::GetLargestLongitudinalSlip(int32_t wheel) const {
    return ValidWheel(wheel) ? largestLongitudinalSlip_[wheel] : 0.0f;
}

// ---- Update ---------------------------------------------------------------------------------------------------------

bool PhysicsVehicleInstanceImpl::IsInside(const double position[3]) const {
    V3DSCENE* graphics = scene_ ? scene_->GetOwner() : nullptr;
    if (!graphics)
        return false;
    if (V3D_FindInteriorAt(position, graphics))
        return true;
    // A cutout in the main terrain counts as inside just like an interior, unless the terrain has
    // its cutouts disabled. Without a graphics scene the vehicle counts as outside.
    const V3DTERRAIN* terrain = V3D_GetSceneMainTerrain(graphics);
    return terrain && terrain->cutoutsDisabled == 0 &&
           V3D_IsInTerrainCutout(terrain->cutouts, position[0], position[1], static_cast<float>(position[2])) != 0;
}

void PhysicsVehicleInstanceImpl::Update(float dt, bool) {
    PhysicsVehicleImpl* vehicle = Description();
    if (!vehicle || !chassis_)
        return;
    // The velocity and contacts are sampled first because the rest of the step depends on them:
    // the slope, the sleep test and the dust, and also the getters called between updates.
    chassis_->GetLinearVelocity(velocity_);
    for (int w = 0; w < kWheels; ++w) {
        nx::WheelShape* wheel = wheelShapes_[w];
        touching_[w] = wheel && wheel->getContact(contacts_[w]) != nullptr;
        // A wheel in the air keeps the slip of its last contact; only a wheel without a shape is
        // set to zero. The peaks compare absolute values, so a slip of -0.8 replaces a peak of 0.5
        // with 0.8.
        if (touching_[w]) {
            lateralSlip_[w] = contacts_[w].lateralSlip;
            longitudinalSlip_[w] = contacts_[w].longitudalSlip;
            largestLateralSlip_[w] = std::max(largestLateralSlip_[w], std::fabs(lateralSlip_[w]));
            largestLongitudinalSlip_[w] = std::max(largestLongitudinalSlip_[w], std::fabs(longitudinalSlip_[w]));
        } else if (!wheel) {
            lateralSlip_[w] = longitudinalSlip_[w] = 0.0f;
        }
    }
    const float slope = GetSlope();

    // The timer runs from the build, not from the moment the vehicle stopped, so after two seconds
    // it no longer delays sleep. It is pinned at the limit while the vehicle rests. If any of the
    // four conditions fails, a sleeping chassis is woken, for instance by throttle.
    if (Length(velocity_) <= kRestSpeed && throttle_ == 0.0f && restTimer_ >= kRestTime && slope <= kRestSlope) {
        restTimer_ = kRestTime;
        if (!chassis_->IsSleeping())
            chassis_->PutToSleep();
    } else if (chassis_->IsSleeping()) {
        chassis_->WakeUp(kWakeCounter);
    }

    double position[3];
    chassis_->GetPosition(position);
    if (terrainMgr_)
        terrainMgr_->Update(position);
    const bool inside = IsInside(position);
    // The collision flags are written only when this vehicle crosses between inside and outside,
    // not in each frame.
    if (inside != insideInterior_) {
        // Scene-wide: every vehicle of the scene drives through the interior's floor, not the terrain under it.
        if (nx::Scene* sdk = scene_->GetSdkScene())
            for (uint16_t group : {kWheel, kVehicle, kConvexWheel})
                sdk->setGroupCollisionFlag(group, kTerrain, !inside);
        insideInterior_ = inside;
    }

    // Both tire curves are swapped for the zero curve, so the vehicle slides down instead of
    // climbing. The flag limits the swap to the first frame on the slope. Since a vehicle in the
    // air has a slope of 900, it loses its grip too if its limit is lower, and regains it after
    // landing on flatter ground.
    if (vehicle->GetMaxSlope() < slope) {
        if (!gripRemoved_) {
            for (nx::WheelShape* wheel : wheelShapes_)
                if (wheel) {
                    wheel->setLongitudalTireForceFunction(g_noGrip);
                    wheel->setLateralTireForceFunction(g_noGrip);
                }
            gripRemoved_ = true;
        }
    } else if (gripRemoved_) {
        for (int w = 0; w < kWheels; ++w)
            if (nx::WheelShape* wheel = wheelShapes_[w]) {
                // The curves are read from the description, not from a saved copy, so a change
                // made while the grip was off is picked up here.
                const nx::WheelDesc& d = vehicle->GetWheel(w)->shapeDesc.wheel;
                wheel->setLateralTireForceFunction(d.lateralTireForceFunction);
                wheel->setLongitudalTireForceFunction(d.longitudalTireForceFunction);
            }
        gripRemoved_ = false;
    }

    // Done once per build: BuildChassis sets the flag again for each new actor.
    if (firstUpdate_) {
        float offset[3];
        vehicle->GetModelOffset(offset);
        for (int w = 0; w < kWheels; ++w)
            if (wheelShapes_[w] && convexWheelShapes_[w])
                convexWheelShapes_[w]->setLocalPosition({offset[0] * kCmToM, offset[1] * kCmToM, offset[2] * kCmToM});
        firstUpdate_ = false;
    }
    if (dustEnabled_)
        EmitDust(dt);
    restTimer_ += dt;
}

// A linear congruential generator with its state in the instance. Dividing by 65536 drops the low
// bits, which repeat after short periods, and the result lies in 0 to 32767. A state of 1 becomes
// 1103527590 and yields 16838.
int PhysicsVehicleInstanceImpl::NextRandom() {
    randomState_ = randomState_ * 1103515245u + 12345u;
    return static_cast<int>(randomState_ / 65536u % 32768u);
}

// Emits in two passes, first at the recorded chassis contacts and then under the touching wheels,
// and advances the emitter at the end. It works in metres relative to the scene's origin; only the
// surface lookup converts to world centimetres.
void PhysicsVehicleInstanceImpl::EmitDust(float dt) {
    PhysicsVehicleImpl* vehicle = Description();
    BriX::ParticleSystem* emitter = vehicle ? vehicle->GetDustEmitter() : nullptr;
    if (!emitter)
        return;
    const int32_t kind = vehicle->GetDustParticleKind();
    V3DSCENE* graphics = scene_ ? scene_->GetOwner() : nullptr;
    const double* origin = scene_ ? scene_->GetOrigin() : nullptr;
    auto surfaceAt = [graphics, origin](const nx::Vec3& p) -> const char* {
        if (!graphics || !origin)
            return nullptr;
        const double world[3] = {origin[0] + p.x * kMToCm, origin[1] + p.y * kMToCm, origin[2] + p.z * kMToCm};
        const char* surface = nullptr;
        V3D_GetGroundHeight(graphics, world, nullptr, &surface);
        return surface;
    };
    auto spread = [this] { return 2.0f * static_cast<float>(NextRandom()) / 32767.0f; };
    const nx::Vec3 v{static_cast<float>(velocity_[0]) * kCmToM, static_cast<float>(velocity_[1]) * kCmToM,
                     static_cast<float>(velocity_[2]) * kCmToM};
    const float speed2 = v.x * v.x + v.y * v.y + v.z * v.z;

    // Where the chassis touches objects.
    IPhysicsCollidable* root = GetRoot();
    // The number grows with the square of the speed: 50 particles per point at 5 m/s, while 12 m/s
    // would give 288 and is capped at 256. Below about 0.7 m/s it rounds down to none.
    const int perPoint = std::min(static_cast<int>(2.0f * speed2), kMaxDustPerEmission);
    for (const PhysicsVec3& point : root->ContactPoints()) {
        if (!RaisesDust(surfaceAt({point.x, point.y, point.z})))
            continue;
        const float position[3] = {point.x, point.y, point.z + 0.01f};
        for (int i = 0; i < perPoint; ++i) {
            const float velocity[3] = {v.x + spread(), v.y + spread(), v.z + spread()};
            emitter->Emit(kind, position, velocity, kDustLifetime);
        }
    }
    // Emptied once used, since the same touches would otherwise raise dust again in the next
    // frame.
    root->ContactPoints().clear();

    // Under the wheels.
    nx::Vec3 sum{0, 0, 0};
    for (int w = 0; w < kWheels; ++w) {
        nx::WheelShape* wheel = wheelShapes_[w];
        if (!wheel)
            continue;
        const nx::Vec3 at = wheel->getGlobalPose().t;
        sum = {sum.x + at.x, sum.y + at.y, sum.z + at.z};
        const nx::WheelContactData& c = contacts_[w];
        if (!touching_[w] || !RaisesDust(surfaceAt(c.contactPoint)))
            continue;
        const nx::Vec3& lon = c.longitudalDirection;
        const nx::Vec3& lat = c.lateralDirection;
        const nx::Vec3& n = c.contactNormal;
        float a = 10.0f, b = 0.025f;
        // A negative product means that the tread slips against the direction of travel. Dust is
        // then thrown three times as fast along the wheel and spread four times as far upwards.
        if ((lon.x * v.x + lon.y * v.y + lon.z * v.z) * c.longitudalSlip < 0.0f) {
            a = 30.0f;
            b = 0.1f;
        }
        nx::Vec3 d{lon.x * c.longitudalSlip * a + lat.x * c.lateralSlip * 5.0f,
                   lon.y * c.longitudalSlip * a + lat.y * c.lateralSlip * 5.0f,
                   lon.z * c.longitudalSlip * a + lat.z * c.lateralSlip * 5.0f};
        const float size = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        // Must come before the conversion below, because turning an infinite or NaN float into an
        // int is undefined.
        if (!std::isfinite(size))
            continue;
        const int count = std::min(static_cast<int>(size), kMaxDustPerEmission);
        if (count <= 0)
            continue;
        // The particles of one wheel are laid out along a strip 0.2 m long across its direction,
        // so more of them lie closer together: 20 give a step of 0.01 m.
        const float step = 0.2f / static_cast<float>(count);
        const float widen = size * b, jitter = size * 0.1f;
        const float shift = 0.1f * static_cast<float>(count) * step;
        for (int i = 0; i < count; ++i) {
            // The upward part is never negative, while the other two are centred on zero. For a
            // size of 40 with b at 0.025, up lies between 0 and 1 and the others between -2 and 2.
            const float up = static_cast<float>(NextRandom()) * widen / 32767.0f;
            const float along = static_cast<float>(NextRandom()) * jitter / 32767.0f - jitter / 2.0f;
            const float side = static_cast<float>(NextRandom()) * jitter / 32767.0f - jitter / 2.0f;
            // The velocity carries over from one particle to the next, so the random parts add up
            // and later particles of a wheel tend to rise faster.
            d = {d.x + n.x * up + lon.x * along + lat.x * side, d.y + n.y * up + lon.y * along + lat.y * side,
                 d.z + n.z * up + lon.z * along + lat.z * side};
            const float offset = static_cast<float>(i) * step - shift;
            const float position[3] = {c.contactPoint.x + lat.x * offset + n.x * 0.01f,
                                       c.contactPoint.y + lat.y * offset + n.y * 0.01f,
                                       c.contactPoint.z + lat.z * offset + n.z * 0.01f};
            const float velocity[3] = {d.x, d.y, d.z};
            emitter->Emit(kind, position, velocity, kDustLifetime);
        }
    }
    const float centre[3] = {sum.x * 0.25f, sum.y * 0.25f, sum.z * 0.25f};
    emitter->SetEmission(centre, kDustRadius);
    // Reached even when no particle was emitted in this frame, so the emitter keeps advancing
    // while the vehicle stands still.
    emitter->Update(dt);
}

// ---- Events ---------------------------------------------------------------------------------------------------------

void UpdateVehicleSteerAngleEvent::Execute(bool discard) {
    if (discard || !instance_ || !instance_->IsInScene())
        return;
    // Wheels 0 and 1 steer; the others are held straight. The shapes are looked up when the event
    // runs, so after a rebuild the angle goes to the new wheels.
    for (int w = 0; w < PhysicsVehicleInstanceImpl::kWheels; ++w)
        if (nx::WheelShape* wheel = instance_->GetWheelShape(w))
            wheel->setSteerAngle(w < 2 ? angle_ : 0.0f);
}

void UpdateVehicleInstanceEvent::Execute(bool discard) {
    // A discarded event does nothing, which leaves the new values in the description for a later
    // build to read.
    if (!discard && instance_)
        instance_->ApplyParameters();
}

void RemoveVehicleInstanceEvent::Execute(bool discard) {
    if (!discard && instance_)
        instance_->BuildChassis();
}

void DestroyVehicleInstanceEvent::Execute(bool) {
    // Freed even when the queue is discarded at shutdown: no pool takes instances back at exit.
    delete instance_;
    instance_ = nullptr;
}

UpdateActorMatrixEvent::UpdateActorMatrixEvent(PhysicsVehicleInstanceImpl* instance, const float pose[16])
    : instance_(instance) {
    // The event runs after the caller has returned, when the caller's array may no longer exist,
    // so it keeps its own copy.
    std::copy(pose, pose + 16, pose_);
}

void UpdateActorMatrixEvent::Execute(bool discard) {
    // The chassis is fetched now rather than when the event was posted, because a rebuild queued
    // in between would have released the earlier actor.
    IPhysicsActor* actor = !discard && instance_ ? instance_->GetChassis() : nullptr;
    if (!actor)
        return;
    actor->SetGlobalPose(pose_);
    actor->ClearKinematic();
}
