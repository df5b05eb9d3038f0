// Vehicle instances: the chassis build, wheel placement, torques, steering and the update on the recording runtime
// (what reaches the runtime), and driving on Bullet (resting on the springs, throttle, steering, grip on slopes).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "models/v3d_model.h"
#include "physics/engine/collision_groups.h"
#include "physics/engine/physics_engine.h"
#include "physics/engine/physics_engine_impl.h"
#include "physics/engine/physics_scene.h"
#include "physics/fluids/debris.h"
#include "physics/scene/physics_shape.h"
#include "physics/vehicles/physics_material.h"
#include "physics/vehicles/physics_vehicle.h"
#include "physics/vehicles/physics_vehicle_instance.h"
#include "platform/physics_sdk/record/record_backend.h"
#include "scene/v3d_object.h"
#include "tools/physics_test_scenes.h"
#include "tools/test_rows.h"

namespace {

constexpr float kFrame = 1.0f / 60.0f;
constexpr float kPi = 3.14159265358979323846f;

// The ground's owner: a collidable that only carries the terrain group.
class Ground final : public IPhysicsCollidable {
public:
    Ground() : IPhysicsCollidable(kTerrain) {}
    void OnTrigger(IPhysicsCollidable*) override {}
    void GetGlobalPose(float*) override {}
    bool AddToScene(CreationRecord*) override { return false; }
    void Update(float, bool) override {}
};

// The chassis node (0) becomes a box of 1.8 x 4 x 0.6 m; the wheel nodes build no convex shape.
IPhysicsShape* ChassisBox(V3DNODE*, int32_t index) {
    if (index != 0)
        return nullptr;
    IPhysicsShape* shape = NewPhysicsShape();
    const float pose[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const float bounds[6] = {-0.9f, -2.0f, -0.3f, 0.9f, 2.0f, 0.3f};
    if (shape && !shape->CreateBox(pose, bounds, index)) {
        delete shape;
        return nullptr;
    }
    return shape;
}

// A four-wheeled car on its springs: 1000 kg centred between the wheels, wheels at (+-0.8, +-1.2, 0.5) m with radius
// 0.35 m, 0.3 m of travel, spring 35000 N/m and damper 4000 N s/m.
constexpr float kTravel = 0.3f;
constexpr float kRadius = 0.35f;
constexpr float kSpring = 35000.0f;
constexpr float kDamper = 4000.0f;
constexpr float kMass = 1000.0f;

class VehicleFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(nx::SelectBackend(Backend()));
        nx::record::Reset();
        physics_tools::InstallTestScenes();
        InstallPhysicsVehicles();
        VehicleShapeLinks links = GetVehicleShapeLinks();
        links.buildFromNode = ChassisBox;
        SetVehicleShapeLinks(links);
        engine_ = IPhysicsEngine::Instance();
        ASSERT_TRUE(engine_->Initialize(nullptr, "", 10000.0f, false));
        const double origin[3] = {0, 0, 0};
        scene_ = engine_->CreateScene(origin, nullptr, 0);
        ASSERT_NE(scene_, nullptr);
        engine_->Update(0.0f);

        model_ = V3D_CreateModel();
        for (int i = 0; i < 5; ++i)
            V3D_AttachNode(nullptr, V3D_CreateNode(0, ("node" + std::to_string(i)).c_str(), 0, 0), model_);
        vehicle_.SetMass(kMass);
        vehicle_.SetChassisNode(0);
        vehicle_.SetChassisHeight(80.0f);
        const float centre[3] = {0, 0, 60.0f};
        vehicle_.SetCenterOfMass(centre);
        const float x[4] = {-80, 80, -80, 80}, y[4] = {-120, -120, 120, 120};
        for (int w = 0; w < 4; ++w) {
            vehicle_.SetWheelNode(w, w + 1);
            const float p[3] = {x[w], y[w], 50.0f};
            vehicle_.SetWheelPosition(w, p);
            vehicle_.SetWheelRadius(w, kRadius * 100.0f);
            vehicle_.SetSuspensionTravel(w, kTravel * 100.0f);
            vehicle_.SetSuspensionSpring(w, kSpring);
            vehicle_.SetSuspensionDamper(w, kDamper);
            vehicle_.SetSuspensionTarget(w, 0.5f);
            vehicle_.SetWheelMass(w, 20.0f);
        }
        std::memset(&object_, 0, sizeof object_);
    }
    void TearDown() override {
        if (engine_) {
            for (IPhysicsVehicleInstance* car : cars_)
                engine_->RemoveVehicleInstance(car);
            engine_->Update(0.0f);
            engine_->Shutdown();
        }
        V3D_FreeModel(model_);
        SetPhysicsObjectCreators({});
        SetPhysicsSceneFactories({});
        SetVehicleShapeLinks({});
        nx::SelectBackend("bullet");
    }
    virtual const char* Backend() const = 0;

    // A vehicle whose scene object stands at (x, y, z) cm, put into its scene.
    PhysicsVehicleInstanceImpl* Add(double x, double y, double z, bool simulated = true) {
        object_.position[0] = x;
        object_.position[1] = y;
        object_.position[2] = z;
        const float pose[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        IPhysicsVehicleInstance* added = engine_->AddVehicleInstance(&vehicle_, model_, scene_, &object_, pose,
                                                                     object_.position, simulated, nullptr);
        engine_->Update(0.0f);  // the add event builds the chassis
        cars_.push_back(added);
        return static_cast<PhysicsVehicleInstanceImpl*>(added);
    }
    void Frame(PhysicsVehicleInstanceImpl* car) {
        engine_->Update(kFrame);
        car->ApplyDriveTorques(0.0f);
        car->Update(kFrame, false);
        engine_->UpdateScenesOnly(kFrame);
    }

    IPhysicsEngine* engine_ = nullptr;
    IPhysicsScene* scene_ = nullptr;
    V3DMODEL* model_ = nullptr;
    PhysicsVehicleImpl vehicle_;
    V3DOBJECT object_;
    std::vector<IPhysicsVehicleInstance*> cars_;  // removed before the engine goes
};

// ---- On the recording runtime
// ----------------------------------------------------------------------------------------

class RecordVehicleTest : public VehicleFixture {
protected:
    const char* Backend() const override { return "record"; }
    // Every wheel stands on ground of this normal (or on nothing).
    void Contacts(PhysicsVehicleInstanceImpl* car, const nx::Vec3* normal) {
        for (int w = 0; w < 4; ++w) {
            nx::WheelContactData contact;
            if (normal)
                contact.contactNormal = *normal;
            nx::record::ScriptWheelContact(car->GetWheelShape(w), normal ? car->GetShapeAt(0) : nullptr, contact);
        }
    }
    std::vector<std::string> WheelLog(const char* prefix) { return nx::record::LogTexts({prefix}); }
};

// The actor's shapes: chassis first, the four runtime wheels, then the four boxes; their groups, the lift and the
// material; the not simulated vehicle's shapes meet nothing.
TEST_F(RecordVehicleTest, ChassisBuildShapesGroupsAndPlacement) {
    PhysicsVehicleInstanceImpl* car = Add(1000, 2000, 300);
    ASSERT_NE(car, nullptr);
    ASSERT_TRUE(car->IsInScene());
    IPhysicsActor* chassis = car->GetActor(0);
    ASSERT_NE(chassis, nullptr);
    ASSERT_EQ(chassis->GetShapeCount(), 9);
    const int expected[13] = {0, -1, -1, -1, -1, 1, 2, 3, 4, 5, 6, 7, 8};
    for (int i = 0; i < 13; ++i)
        EXPECT_EQ(car->GetShapeIndex(i), expected[i]) << i;
    EXPECT_EQ(car->GetShapeAt(0)->getGroup(), kVehicle);
    for (int w = 0; w < 4; ++w) {
        SCOPED_TRACE(w);
        ASSERT_NE(car->GetWheelShape(w), nullptr);
        EXPECT_EQ(car->GetWheelShape(w)->getGroup(), kWheel);
        EXPECT_EQ(car->GetShapeAt(PhysicsVehicleInstanceImpl::kBoxSlot + w)->getGroup(), kConvexWheel);
    }
    // 2 m above the scene object.
    float pose[16];
    car->GetGlobalPose(pose);
    EXPECT_NEAR(pose[11], 300.0f + 200.0f, 0.01f);
    // The chassis shape stands at the chassis height; its material is the scene's "vehicle chassis".
    EXPECT_FLOAT_EQ(car->GetShapeAt(0)->getLocalPose().t.z, 0.8f);
    IPhysicsMaterialInstance* material = scene_->FindMaterial("vehicle chassis");
    ASSERT_NE(material, nullptr);
    EXPECT_EQ(car->GetMaterialInstance(), material);
    EXPECT_EQ(car->GetShapeAt(0)->getMaterial(), material->GetIndex());

    PhysicsVehicleInstanceImpl* parked = Add(0, 0, 0, false);
    ASSERT_NE(parked->GetActor(0), nullptr);
    // A second vehicle of the kind shares the material: the first one's is not replaced (and freed).
    EXPECT_EQ(parked->GetMaterialInstance(), material);
    EXPECT_EQ(car->GetMaterialInstance(), material);
    for (int32_t i = 0; i < parked->GetActor(0)->GetShapeCount(); ++i)
        EXPECT_TRUE(parked->GetActor(0)->GetShape(i)->getFlag(nx::kShapeFlagDisableCollision)) << i;

    // Removing one (and releasing the other) takes its chassis out of the scene at the next drain.
    const uint32_t actors = scene_->GetSdkScene()->getNbActors();
    engine_->RemoveVehicleInstance(parked);
    car->Release();
    cars_.clear();
    EXPECT_EQ(scene_->GetSdkScene()->getNbActors(), actors);
    engine_->Update(0.0f);
    EXPECT_EQ(scene_->GetSdkScene()->getNbActors(), actors - 2);
}

// A wheel sits at its position (cm to m), turned +90 degrees about x; its box 0.1 m above the wheel's top.
TEST_F(RecordVehicleTest, WheelPlacementAndTorques) {
    PhysicsVehicleInstanceImpl* car = Add(0, 0, 0);
    ASSERT_NE(car->GetWheelShape(3), nullptr);
    const nx::Mat34 wheel = car->GetWheelShape(3)->getLocalPose();
    EXPECT_FLOAT_EQ(wheel.t.x, 0.8f);
    EXPECT_FLOAT_EQ(wheel.t.y, 1.2f);
    EXPECT_FLOAT_EQ(wheel.t.z, 0.5f);
    EXPECT_NEAR(wheel.m[1][2], -1.0f, 1e-6f);
    EXPECT_NEAR(wheel.m[2][1], 1.0f, 1e-6f);
    EXPECT_NEAR(wheel.m[1][1], 0.0f, 1e-6f);
    const nx::Mat34 box = car->GetShapeAt(PhysicsVehicleInstanceImpl::kBoxSlot + 3)->getLocalPose();
    EXPECT_FLOAT_EQ(box.t.z, 0.5f + kRadius + 0.1f);
    EXPECT_FLOAT_EQ(car->GetLastWheelY(), 1.2f);

    // Share x value x 10, straight on the runtime wheels.
    vehicle_.SetMotorTorqueShare(0, 0.5f);
    vehicle_.SetBrakeTorqueShare(2, 0.1f);
    car->SetThrottle(30.0f);
    car->SetThrottle(40.0f);
    EXPECT_FLOAT_EQ(car->GetPreviousThrottle(), 30.0f);
    car->SetBrake(20.0f);
    car->ApplyDriveTorques(0.0f);
    EXPECT_FLOAT_EQ(car->GetWheelShape(0)->getMotorTorque(), 0.5f * 40.0f * 10.0f);
    EXPECT_FLOAT_EQ(car->GetWheelShape(1)->getMotorTorque(), 0.25f * 40.0f * 10.0f);
    EXPECT_FLOAT_EQ(car->GetWheelShape(2)->getBrakeTorque(), 0.1f * 20.0f * 10.0f);
}

// Steering reaches the front wheels at the next drain and always sets the rear ones straight; a wheel index outside
// 0-3 answers zeros.
TEST_F(RecordVehicleTest, SteeringTurnsTheFrontWheelsOnly) {
    PhysicsVehicleInstanceImpl* car = Add(0, 0, 0);
    car->GetWheelShape(2)->setSteerAngle(0.2f);
    car->SetSteerAngle(0.4f);
    EXPECT_FLOAT_EQ(car->GetWheelShape(0)->getSteerAngle(), 0.0f);  // not before the drain
    engine_->Update(0.0f);
    EXPECT_FLOAT_EQ(car->GetWheelShape(0)->getSteerAngle(), 0.4f);
    EXPECT_FLOAT_EQ(car->GetWheelShape(1)->getSteerAngle(), 0.4f);
    EXPECT_FLOAT_EQ(car->GetWheelShape(2)->getSteerAngle(), 0.0f);
    EXPECT_FLOAT_EQ(car->GetWheelShape(3)->getSteerAngle(), 0.0f);
    EXPECT_NEAR(car->GetSteerAngle(), 0.4f * 180.0f / kPi, 1e-4f);
    EXPECT_EQ(car->GetWheelShape(4), nullptr);
    EXPECT_EQ(car->GetAxleSpeed(-1), 0.0f);
    EXPECT_EQ(car->GetSuspensionCompression(7), 0.0f);
}

// Without a touching wheel the slope is 900 and the grip goes; on flat ground it comes back, once.
TEST_F(RecordVehicleTest, GripFollowsTheSlope) {
    PhysicsVehicleInstanceImpl* car = Add(0, 0, 0);
    nx::record::ClearLog();
    car->Update(kFrame, false);
    EXPECT_FLOAT_EQ(car->GetSlope(), 900.0f);
    EXPECT_TRUE(car->IsGripRemoved());
    EXPECT_EQ(WheelLog("wheel.setLateralTireForceFunction 0 0 0 0 1e+06").size(), 4u);
    car->Update(kFrame, false);
    EXPECT_EQ(WheelLog("wheel.setLateralTireForceFunction").size(), 4u);  // not again

    // 30.1 degrees: removed; exactly 30 keeps it (tenths of a degree against the maximum of 300).
    const struct {
        float degrees;
        bool removed;
    } rows[] = {{0.0f, false}, {30.1f, true}, {29.9f, false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.degrees);
        const float a = row.degrees * kPi / 180.0f;
        const nx::Vec3 normal{0.0f, std::sin(a), std::cos(a)};
        Contacts(car, &normal);
        nx::record::ClearLog();
        car->Update(kFrame, false);
        EXPECT_NEAR(car->GetSlope(), row.degrees * 10.0f, 0.05f);
        EXPECT_EQ(car->IsGripRemoved(), row.removed);
    }
    // Restored from the description's curves (the lateral one: 1, 1, 2, 0.01, 9000).
    EXPECT_EQ(WheelLog("wheel.setLateralTireForceFunction 1 1 2 0.01 9000").size(), 4u);
}

// At rest (slow, no throttle, flat) the chassis sleeps, but only 2 s after its build; throttle wakes it.
TEST_F(RecordVehicleTest, SleepsAfterTwoSecondsAtRest) {
    PhysicsVehicleInstanceImpl* car = Add(0, 0, 0);
    const nx::Vec3 up{0, 0, 1};
    Contacts(car, &up);
    nx::record::ClearLog();
    for (int i = 0; i < 4; ++i)
        car->Update(0.5f, false);
    EXPECT_TRUE(nx::record::LogTexts({"actor.putToSleep"}).empty());
    car->Update(0.5f, false);
    EXPECT_EQ(nx::record::LogTexts({"actor.putToSleep"}).size(), 1u);
    EXPECT_FLOAT_EQ(car->GetRestTimer(), 2.5f);
}

// 160934 cm/s is 3600 miles per hour.
TEST_F(RecordVehicleTest, SpeedInMilesPerHour) {
    PhysicsVehicleInstanceImpl* car = Add(0, 0, 0);
    const float v[3] = {0.0f, 160934.0f, 0.0f};
    car->SetLinearVelocity(v);
    car->Update(kFrame, false);
    EXPECT_NEAR(car->GetSpeed(), 3600.0f, 0.5f);
}

// A height within 0.001 cm of the current one does not rebuild; another height does, at the drain.
TEST_F(RecordVehicleTest, ChassisHeightRebuildsOnlyWhenChanged) {
    PhysicsVehicleInstanceImpl* car = Add(0, 0, 0);
    IPhysicsActor* first = car->GetActor(0);
    car->SetChassisHeight(80.0005f);
    engine_->Update(0.0f);
    EXPECT_EQ(car->GetActor(0), first);
    const float pose[16] = {1, 0, 0, 5, 0, 1, 0, 6, 0, 0, 1, 7, 0, 0, 0, 1};
    car->SetChassisHeight(90.0f);
    car->SetPose(pose);  // posted after the rebuild: the new chassis takes it
    engine_->Update(0.0f);
    ASSERT_NE(car->GetActor(0), nullptr);
    EXPECT_FLOAT_EQ(car->GetShapeAt(0)->getLocalPose().t.z, 0.9f);
    EXPECT_FALSE(nx::record::LogTexts({"actor.setGlobalPose 0.05 0.06 0.07"}).empty());
}

// Notes what is emitted into it.
class DustCounter final : public BriX::ParticleSystem {
public:
    DustCounter() : ParticleSystem(nullptr, 0.1f, 10) {}
    void Emit(int32_t group, const float position[3], const float velocity[3], float lifetime) override {
        (void)position, (void)velocity;
        ++emitted;
        groups |= 1u << group;
        EXPECT_EQ(lifetime, 10.0f);
    }
    void Update(float dt) override { updated += dt; }
    int emitted = 0;
    uint32_t groups = 0;
    float updated = 0.0f;
};

// Dust, with an emitter and dust enabled, on ground without a material name: 2 x speed^2 particles at each of the
// owner's contact points (3 m/s: 18), and under each wheel |slip x 30| (slipping against the motion: 15).
TEST_F(RecordVehicleTest, DustFromContactsAndSlippingWheels) {
    DustCounter dust;
    vehicle_.SetDustEmitter(&dust, 3);
    PhysicsVehicleInstanceImpl* car = Add(0, 0, 0);
    for (int w = 0; w < 4; ++w) {
        nx::WheelContactData contact;
        contact.contactNormal = {0, 0, 1};
        contact.longitudalDirection = {0, -1, 0};
        contact.lateralDirection = {1, 0, 0};
        contact.longitudalSlip = 0.5f;
        nx::record::ScriptWheelContact(car->GetWheelShape(w), car->GetShapeAt(0), contact);
    }
    const float v[3] = {0.0f, 300.0f, 0.0f};
    car->SetLinearVelocity(v);
    car->ContactPoints().push_back({1, 2, 3});
    car->ContactPoints().push_back({4, 5, 6});
    car->SetDustEnabled(false);
    car->Update(0.25f, false);
    EXPECT_EQ(dust.emitted, 0);
    car->SetDustEnabled(true);
    car->Update(0.25f, false);
    EXPECT_EQ(dust.emitted, 2 * 18 + 4 * 15);
    EXPECT_EQ(dust.groups, 1u << 3);
    EXPECT_FLOAT_EQ(dust.updated, 0.25f);
    EXPECT_TRUE(car->ContactPoints().empty());
}

// ---- On Bullet
// --------------------------------------------------------------------------------------------------------

class BulletVehicleTest : public VehicleFixture {
protected:
    const char* Backend() const override { return "bullet"; }
    // Flat ground (a 200 m slab whose top is z = 0), or a slab tilted about x by the angle.
    nx::Actor* Slab(float degrees) {
        nx::Actor* actor = physics_tools::AddBox(scene_, ground_.GetHandle(), kTerrain, {0, 0, -1}, {100, 100, 1}, 0);
        if (actor && degrees != 0.0f)
            Tilt(actor, degrees);
        return actor;
    }
    static void Tilt(nx::Actor* actor, float degrees) {
        const float a = degrees * kPi / 180.0f;
        nx::Mat34 pose = nx::IdentityPose();
        pose.m[1][1] = std::cos(a);
        pose.m[1][2] = -std::sin(a);
        pose.m[2][1] = std::sin(a);
        pose.m[2][2] = std::cos(a);
        pose.t = {0.0f, std::sin(a), -std::cos(a)};  // the slab's top still passes through the origin
        actor->setGlobalPose(pose);
    }
    void Run(PhysicsVehicleInstanceImpl* car, float seconds) {
        for (int i = 0; i < int(seconds / kFrame); ++i)
            Frame(car);
    }
    double Position(PhysicsVehicleInstanceImpl* car, int axis) {
        double p[3];
        car->GetPosition(p);
        return p[axis];
    }
    Ground ground_;
};

// Dropped on flat ground the car comes to rest with each spring compressed by what carries a quarter of its weight
// above the target (half the travel): x = target x travel + m g / 4 / k.
TEST_F(BulletVehicleTest, RestsOnItsSprings) {
    ASSERT_NE(Slab(0.0f), nullptr);
    PhysicsVehicleInstanceImpl* car = Add(0, 0, 0);
    ASSERT_NE(car->GetActor(0), nullptr);
    Run(car, 4.0f);
    const float g = -scene_->GetSdkScene()->getGravity().z;
    const float expected = 0.5f * kTravel + kMass * g / 4.0f / kSpring;
    for (int w = 0; w < 4; ++w) {
        SCOPED_TRACE(w);
        ASSERT_TRUE(car->IsWheelTouching(w));
        // The slot answers the spring's length below full compression (cm): compression - travel.
        const float compression = kTravel + car->GetSuspensionCompression(w) / 100.0f;
        EXPECT_NEAR(compression, expected, 0.05f * expected);
    }
    EXPECT_NEAR(car->GetSlope(), 0.0f, 5.0f);
    EXPECT_FALSE(car->IsGripRemoved());
}

// Throttle drives the car along the wheels' heading (the chassis's -y); steering then turns it towards +x.
TEST_F(BulletVehicleTest, ThrottleDrivesAndSteeringTurns) {
    ASSERT_NE(Slab(0.0f), nullptr);
    PhysicsVehicleInstanceImpl* car = Add(0, 0, 0);
    Run(car, 1.5f);
    const double startY = Position(car, 1);
    car->SetThrottle(100.0f);
    Run(car, 2.0f);
    const double driven = startY - Position(car, 1);
    EXPECT_GT(driven, 300.0);  // about 5.7 m at 250 N m a wheel
    EXPECT_GT(car->GetAxleSpeed(0), 0.0f);
    EXPECT_NEAR(Position(car, 0), 0.0, 20.0);  // straight

    const double xBefore = Position(car, 0);
    car->SetSteerAngle(0.3f);
    Run(car, 1.5f);
    EXPECT_FLOAT_EQ(car->GetWheelShape(0)->getSteerAngle(), 0.3f);
    EXPECT_FLOAT_EQ(car->GetWheelShape(3)->getSteerAngle(), 0.0f);
    EXPECT_GT(Position(car, 0) - xBefore, 100.0);
    float y[3], z[3];
    car->GetAxes(y, z);
    EXPECT_LT(y[0], -0.1f);  // the chassis turned: its -y axis now points towards +x
}

// On a 31 degree slope the tyres lose their grip; tilted back to 29 degrees they get the description's curves again.
TEST_F(BulletVehicleTest, GripGoesAboveTheMaximumSlope) {
    nx::Actor* slab = Slab(31.0f);
    ASSERT_NE(slab, nullptr);
    PhysicsVehicleInstanceImpl* car = Add(0, 0, 0);
    Run(car, 1.0f);
    ASSERT_TRUE(car->IsWheelTouching(0));
    EXPECT_NEAR(car->GetSlope(), 310.0f, 10.0f);
    EXPECT_TRUE(car->IsGripRemoved());
    EXPECT_EQ(car->GetWheelShape(0)->getLateralTireForceFunction().stiffnessFactor, 1000000.0f);

    Tilt(slab, 29.0f);
    Run(car, 0.2f);
    EXPECT_NEAR(car->GetSlope(), 290.0f, 10.0f);
    EXPECT_FALSE(car->IsGripRemoved());
    EXPECT_EQ(car->GetWheelShape(0)->getLateralTireForceFunction().stiffnessFactor, 9000.0f);
}

}  // namespace
