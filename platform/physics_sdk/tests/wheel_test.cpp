// The runtime's wheel: its tyre curves, and on Bullet what its suspension ray stands on (its own actor, groups that
// do not collide and shapes out of reach left out) and how the torques turn it.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/physics_sdk/physics_sdk.h"
#include "platform/physics_sdk/tests/malloc_allocator.h"
#include "tools/test_rows.h"

using namespace nx;

namespace {

// Curve (extremum slip 1, value 2; asymptote slip 3, value 0.5; stiffness 10): a rise 2u(2 - u) x 10, an eased fall
// to the asymptote, then flat; odd in the slip.
struct CurveCase {
    const char* name;
    TireFunctionDesc curve;
    float slip;
    float value;
};
const TireFunctionDesc kCurve{1.0f, 2.0f, 3.0f, 0.5f, 10.0f};
const TireFunctionDesc kNoGrip{0.0f, 0.0f, 0.0f, 0.0f, 1000000.0f};
const CurveCase kCurveCases[] = {
    {"Zero", kCurve, 0.0f, 0.0f},
    {"HalfWayUp", kCurve, 0.5f, 15.0f},
    {"Extremum", kCurve, 1.0f, 20.0f},
    {"HalfWayDown", kCurve, 2.0f, 12.5f},
    {"Asymptote", kCurve, 3.0f, 5.0f},
    {"PastTheAsymptote", kCurve, 40.0f, 5.0f},
    {"NegativeSlip", kCurve, -0.5f, -15.0f},
    {"NotANumber", kCurve, std::numeric_limits<float>::quiet_NaN(), 0.0f},
    {"NoGripAnySlip", kNoGrip, 0.7f, 0.0f},
    {"NoGripNoSlip", kNoGrip, 0.0f, 0.0f},
};

class WheelCurveTest : public ::testing::Test, public testrows::WithRow<CurveCase> {
public:
    void Run() { EXPECT_FLOAT_EQ(GetParam().curve.hermiteEval(GetParam().slip), GetParam().value); }
};

TEST(WheelCurve, ValuesOverSlip) {
    testrows::ForEachRow<WheelCurveTest>(kCurveCases, testrows::kRowName);
}

TEST(WheelCurve, Validity) {
    EXPECT_TRUE(kCurve.isValid());
    EXPECT_FALSE(kNoGrip.isValid());
    EXPECT_FALSE((TireFunctionDesc{1.0f, 2.0f, 1.0f, 0.5f, 10.0f}.isValid()));  // asymptote slip not beyond
    EXPECT_FALSE((TireFunctionDesc{1.0f, 2.0f, 3.0f, 0.0f, 10.0f}.isValid()));  // no asymptote value
    EXPECT_TRUE((TireFunctionDesc{1.0f, 2.0f, 3.0f, 0.5f, 0.0f}.isValid()));    // stiffness 0 allowed
    EXPECT_FALSE((TireFunctionDesc{1.0f, 2.0f, 3.0f, 0.5f, -1.0f}.isValid()));
}

constexpr uint16_t kGroundGroup = 4;
constexpr uint16_t kWheelGroup = 11;

class BulletWheel : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(SelectBackend("bullet"));
        sdk_ = CreatePhysicsSDK(kSdkVersion, &allocator_, nullptr, SdkDesc());
        ASSERT_NE(sdk_, nullptr);
        scene_ = sdk_->createScene(SceneDesc());
        ASSERT_NE(scene_, nullptr);
        // Ground: a slab whose top is z = 0.
        ActorDesc ground;
        ShapeDesc slab;
        slab.type = kShapeBox;
        slab.dimensions = {10, 10, 1};
        slab.group = kGroundGroup;
        slab.materialIndex = 0;
        ground.shapes.push_back(slab);
        ground.globalPose = TranslationPose(0, 0, -1);
        ASSERT_NE(scene_->createActor(ground), nullptr);
    }
    void TearDown() override { ReleasePhysicsSDK(sdk_); }

    // A static actor at z = 1 m holding a box of its own 0.6 m below it and a wheel (radius 0.3 m, travel 0.5 m)
    // whose suspension points down.
    WheelShape* Rig() {
        ActorDesc desc;
        desc.globalPose = TranslationPose(0, 0, 1);
        ShapeDesc own;
        own.type = kShapeBox;
        own.dimensions = {0.1f, 0.1f, 0.05f};
        own.localPose = TranslationPose(0, 0, -0.6f);
        own.group = kGroundGroup;
        desc.shapes.push_back(own);
        ShapeDesc wheel;
        wheel.type = kShapeWheel;
        wheel.group = kWheelGroup;
        wheel.localPose.m[1][1] = 0, wheel.localPose.m[1][2] = -1;
        wheel.localPose.m[2][1] = 1, wheel.localPose.m[2][2] = 0;
        wheel.wheel.radius = 0.3f;
        wheel.wheel.suspensionTravel = 0.5f;
        wheel.wheel.inverseWheelMass = 0.5f;
        desc.shapes.push_back(wheel);
        Actor* actor = scene_->createActor(desc);
        return actor ? actor->getShapes()[1]->isWheel() : nullptr;
    }
    void Step(int frames = 1) {
        for (int i = 0; i < frames; ++i) {
            scene_->simulate(1.0f / 60.0f);
            scene_->fetchResults(0, true);
        }
    }

    MallocAllocator allocator_;
    PhysicsSDK* sdk_ = nullptr;
    Scene* scene_ = nullptr;
};

// Out of reach the wheel touches nothing; lowered it stands on the ground, not on its own actor's box; with its group
// switched off against the ground's it stands on nothing again.
TEST_F(BulletWheel, SuspensionRayFindsTheGround) {
    WheelShape* wheel = Rig();
    ASSERT_NE(wheel, nullptr);
    EXPECT_EQ(wheel->getType(), kShapeWheel);
    Step();
    WheelContactData contact;
    EXPECT_EQ(wheel->getContact(contact), nullptr);  // 1 m down, 0.8 m of reach

    wheel->setLocalPosition({0, 0, -0.5f});
    Step();
    Shape* ground = wheel->getContact(contact);
    ASSERT_NE(ground, nullptr);
    EXPECT_EQ(ground->getGroup(), kGroundGroup);
    EXPECT_NE(&ground->getActor(), &wheel->getActor());
    EXPECT_NEAR(contact.contactPoint.z, 0.0f, 1e-4f);
    EXPECT_NEAR(contact.contactNormal.z, 1.0f, 1e-4f);
    EXPECT_NEAR(contact.contactPosition, 0.5f - 0.3f, 1e-4f);
    // The heading is the wheel's local z: the actor's -y.
    EXPECT_NEAR(contact.longitudalDirection.y, -1.0f, 1e-4f);

    scene_->setGroupCollisionFlag(kWheelGroup, kGroundGroup, false);
    Step();
    EXPECT_EQ(wheel->getContact(contact), nullptr);
}

// In the air the motor torque spins the wheel up by torque x (inverse mass / radius^2) per second; the brake stops it
// and never turns it backwards.
TEST_F(BulletWheel, TorquesTurnTheWheel) {
    WheelShape* wheel = Rig();
    ASSERT_NE(wheel, nullptr);
    wheel->setMotorTorque(10.0f);
    Step(60);
    EXPECT_NEAR(wheel->getAxleSpeed(), 10.0f * 0.5f / (0.3f * 0.3f), 0.01f);
    wheel->setMotorTorque(0.0f);
    wheel->setBrakeTorque(100.0f);
    Step(60);
    EXPECT_EQ(wheel->getAxleSpeed(), 0.0f);
}

}  // namespace
