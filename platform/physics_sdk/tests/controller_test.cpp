// Character controllers: descriptor defaults, the manager, and moves on Bullet against static shapes (steps, walls,
// slopes, ceilings, other controllers) with the hit records they report; the recording backend's log and scripts.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "platform/physics_sdk/controller.h"
#include "platform/physics_sdk/physics_sdk.h"
#include "platform/physics_sdk/record/record_backend.h"

using namespace nx;

namespace {

constexpr float kSkin = 0.01f;
constexpr float kRadius = 0.3f;
constexpr float kCylinder = 1.21f;                               // a 1.8 m character
constexpr float kFoot = kCylinder * 0.5f + kRadius + kSkin;      // centre above the feet
const float kSlope45 = std::cos(45.0f * 3.14159265f / 180.0f);  // slope limit of 45 degrees

class HeapCount final : public UserAllocator {
public:
    using UserAllocator::malloc;
    using UserAllocator::mallocDEBUG;
    void* mallocDEBUG(size_t size, const char*, int) override { return malloc(size); }
    void* malloc(size_t size) override {
        ++live;
        return std::malloc(size);
    }
    void* realloc(void* memory, size_t size) override { return std::realloc(memory, size); }
    void free(void* memory) override {
        if (memory)
            --live;
        std::free(memory);
    }
    int live = 0;
};

class ControllerHits final : public UserControllerHitReport {
public:
    ControllerAction onShapeHit(const ControllerShapeHit& hit) override {
        shapes.push_back(hit);
        return kControllerActionPush;  // the runtime pushes nothing whatever the answer
    }
    ControllerAction onControllerHit(const ControllersHit& hit) override {
        controllers.push_back(hit);
        return kControllerActionNone;
    }
    std::vector<ControllerShapeHit> shapes;
    std::vector<ControllersHit> controllers;
};

CapsuleControllerDesc Capsule(double x, double y, double feetZ, UserControllerHitReport* report) {
    CapsuleControllerDesc desc;
    desc.upDirection = kAxisZ;
    desc.slopeLimit = kSlope45;
    desc.skinWidth = kSkin;
    desc.stepOffset = 0.2032f;
    desc.radius = kRadius;
    desc.height = kCylinder;
    desc.callback = report;
    desc.interactionFlag = kInteractionUseFilter;
    desc.position = {x, y, feetZ + kFoot};
    return desc;
}

// Rotation about y turning a box's top face to the normal (-sin a, 0, cos a): a ramp rising towards +x.
Mat34 RampPose(float degrees, float x) {
    const float a = degrees * 3.14159265f / 180.0f, c = std::cos(a), s = std::sin(a);
    Mat34 pose = IdentityPose();
    pose.m[0][0] = c;
    pose.m[0][2] = -s;
    pose.m[2][0] = s;
    pose.m[2][2] = c;
    // The top face (half thickness 0.5) meets the ground z = 0 at x.
    pose.t = {x, 0, -0.5f / c};
    return pose;
}

class BulletControllers : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(SelectBackend("bullet"));
        sdk_ = CreatePhysicsSDK(kSdkVersion, &heap_, nullptr, SdkDesc());
        ASSERT_NE(sdk_, nullptr);
        scene_ = sdk_->createScene(SceneDesc());
        ASSERT_NE(scene_, nullptr);
        manager_ = CreateControllerManager(&heap_);
        ASSERT_NE(manager_, nullptr);
        ground_ = Box(TranslationPose(0, 0, -1), {50, 50, 1}, 4);  // top at z = 0
    }
    void TearDown() override {
        ReleaseControllerManager(manager_);
        ReleasePhysicsSDK(sdk_);
        EXPECT_EQ(heap_.live, 0);
    }
    Actor* Box(const Mat34& pose, Vec3 half, uint16_t group) {
        ActorDesc desc;
        desc.globalPose = pose;
        ShapeDesc shape;
        shape.type = kShapeBox;
        shape.dimensions = half;
        shape.group = group;
        desc.shapes.push_back(shape);
        return scene_->createActor(desc);
    }
    // Moves `frames` times by the displacement; answers the flags of the last move.
    uint32_t Walk(Controller* c, Vec3 d, int frames, uint32_t groups = 0xffffffff) {
        uint32_t flags = 0;
        for (int i = 0; i < frames; ++i) {
            c->move(d, groups, 9.999999747e-06f, flags, 1.0f);
            manager_->updateControllers();
        }
        return flags;
    }

    HeapCount heap_;
    PhysicsSDK* sdk_ = nullptr;
    Scene* scene_ = nullptr;
    ControllerManager* manager_ = nullptr;
    Actor* ground_ = nullptr;
};

TEST_F(BulletControllers, CapsuleClimbsStepsUpToTheStepOffsetAndSlidesAlongWalls) {
    // With a slope limit of 70 degrees the cap meets the 25 cm step's edge at a walkable angle: still not climbed.
    const float slope70 = std::cos(70.0f * 3.14159265f / 180.0f);
    struct Case {
        const char* name;
        float stepHeight;
        float slopeLimit;
        bool climbs;
    };
    const Case cases[] = {{"20 cm step", 0.20f, kSlope45, true},
                          {"25 cm step", 0.25f, kSlope45, false},
                          {"20 cm step, 70 degree slopes", 0.20f, slope70, true},
                          {"25 cm step, 70 degree slopes", 0.25f, slope70, false}};
    float y = -20;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A step whose face is at x = 1, across the walk.
        Box(TranslationPose(3, y, c.stepHeight * 0.5f), {2, 1, c.stepHeight * 0.5f}, 5);
        CapsuleControllerDesc desc = Capsule(0, y, 0, nullptr);
        desc.slopeLimit = c.slopeLimit;
        Controller* ctl = manager_->createController(scene_, desc);
        ASSERT_NE(ctl, nullptr);
        const uint32_t flags = Walk(ctl, {0.05f, 0, -0.1f}, 30);
        const ExtendedVec3& p = ctl->getPosition();
        if (c.climbs) {
            EXPECT_NEAR(p.x, 1.5, 1e-3);
            EXPECT_NEAR(p.z, c.stepHeight + kFoot, 2e-3);
            EXPECT_EQ(flags & kControllerCollisionDown, kControllerCollisionDown);
        } else {
            // Stopped within a skin width of the step's edge, which the lower cap meets 6 cm below its centre.
            const double touch = 1 - std::sqrt(kRadius * kRadius - 0.06 * 0.06);
            EXPECT_GE(p.x, touch - kSkin - 1e-3);
            EXPECT_LE(p.x, touch);
            EXPECT_NEAR(p.z, kFoot, 2e-3);
            EXPECT_EQ(flags, kControllerCollisionSides | kControllerCollisionDown);
        }
        y += 5;
    }

    // A wall along x (face at y = 10): a move at 45 degrees into it keeps only its part along the wall.
    Box(TranslationPose(0, 11, 2), {20, 1, 2}, 5);
    Controller* ctl = manager_->createController(scene_, Capsule(0, 10 - kRadius - kSkin - 0.05, 0, nullptr));
    ASSERT_NE(ctl, nullptr);
    const float step = 0.1f / std::sqrt(2.0f);
    Walk(ctl, {step, step, -0.01f}, 20);
    const ExtendedVec3& p = ctl->getPosition();
    // The skin is kept along the motion: a skin width at 45 degrees off the wall.
    EXPECT_NEAR(p.y, 10 - kRadius - kSkin * std::sqrt(0.5), 2e-3);
    EXPECT_NEAR(p.x, 20 * step, 2e-3);
    EXPECT_NEAR(p.z, kFoot, 2e-3);
}

TEST_F(BulletControllers, SlopesBeyondTheLimitAreWallsAndBoxesStepThirtyCentimetres) {
    struct Case {
        const char* name;
        float degrees;
        bool climbs;
    };
    const Case cases[] = {{"30 degree ramp", 30, true}, {"60 degree ramp", 60, false}};
    float y = -20;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Mat34 pose = RampPose(c.degrees, 1);
        pose.t.y = y;
        Box(pose, {8, 1, 0.5f}, 5);
        Controller* ctl = manager_->createController(scene_, Capsule(0, y, 0, nullptr));
        ASSERT_NE(ctl, nullptr);
        Walk(ctl, {0.05f, 0, -0.05f}, 40);
        const ExtendedVec3& p = ctl->getPosition();
        if (c.climbs) {
            // On the ramp the lower cap keeps its radius (and about a skin width) off the surface.
            const double a = c.degrees * 3.14159265 / 180.0;
            EXPECT_GT(p.x, 2.0);
            const double gap = (p.z - kCylinder * 0.5 - (p.x - 1) * std::tan(a)) * std::cos(a);
            EXPECT_NEAR(gap, kRadius + kSkin * std::cos(a), 6e-3);
        } else {
            EXPECT_LT(p.x, 1.0);
            EXPECT_NEAR(p.z, kFoot, 2e-3);
        }
        y += 5;
    }

    // A box controller (half extents 0.5) with the box's step offset climbs 0.30 m, not 0.35 m.
    const float heights[] = {0.30f, 0.35f};
    for (float h : heights) {
        SCOPED_TRACE(h);
        Box(TranslationPose(3, y, h * 0.5f), {2, 1, h * 0.5f}, 5);
        BoxControllerDesc desc;
        desc.upDirection = kAxisZ;
        desc.slopeLimit = kSlope45;
        desc.skinWidth = kSkin;
        desc.stepOffset = 0.3048f;
        desc.extents = {0.5f, 0.5f, 0.5f};
        desc.position = {0, y, 0.5 + kSkin};
        Controller* ctl = manager_->createController(scene_, desc);
        ASSERT_NE(ctl, nullptr);
        Walk(ctl, {0.05f, 0, -0.05f}, 30);
        const ExtendedVec3& p = ctl->getPosition();
        if (h < 0.3048f) {
            EXPECT_NEAR(p.x, 1.5, 1e-3);
            EXPECT_NEAR(p.z, h + 0.5 + kSkin, 2e-3);
        } else {
            EXPECT_GE(p.x, 1 - 0.5 - kSkin - 1e-3);
            EXPECT_LE(p.x, 1 - 0.5);
            EXPECT_NEAR(p.z, 0.5 + kSkin, 2e-3);
        }
        y += 5;
    }
}

TEST_F(BulletControllers, CeilingsLandingsAndOtherControllersAreReportedWithTheirRecords) {
    ControllerHits hits;
    // A ceiling 2.5 m up: a jump of 1 m stops a skin width below it with the up flag.
    Actor* ceiling = Box(TranslationPose(0, 0, 3), {2, 2, 0.5f}, 6);
    Controller* jumper = manager_->createController(scene_, Capsule(0, 0, 0, &hits));
    ASSERT_NE(jumper, nullptr);
    uint32_t flags = 0;
    jumper->move({0, 0, 1.0f}, 0xffffffff, 9.999999747e-06f, flags, 1.0f);
    EXPECT_EQ(flags, kControllerCollisionUp);
    EXPECT_NEAR(jumper->getPosition().z, 2.5 - kCylinder * 0.5 - kRadius - kSkin, 2e-3);
    ASSERT_EQ(hits.shapes.size(), 1u);
    const ControllerShapeHit& up = hits.shapes[0];
    EXPECT_EQ(up.controller, jumper);
    EXPECT_EQ(up.shape, ceiling->getShapes()[0]);
    EXPECT_NEAR(up.worldNormal.z, -1, 1e-3);
    EXPECT_NEAR(up.worldPos.z, 2.5, 2e-3);
    EXPECT_NEAR(up.worldPos.x, 0, 2e-3);
    EXPECT_FLOAT_EQ(up.dir.z, 1);
    EXPECT_FLOAT_EQ(up.length, 1.0f);

    // Falling back: the ground below, in the move's groups only.
    hits.shapes.clear();
    jumper->move({0, 0, -3.0f}, 1u << 5, 9.999999747e-06f, flags, 1.0f);
    EXPECT_EQ(flags, 0u);  // group 4 is not among the active groups: nothing met
    EXPECT_TRUE(hits.shapes.empty());
    jumper->setPosition({0, 0, 1.5 + kFoot});
    jumper->move({0, 0, -3.0f}, 1u << 4, 9.999999747e-06f, flags, 1.0f);
    EXPECT_EQ(flags, kControllerCollisionDown);
    EXPECT_NEAR(jumper->getPosition().z, kFoot, 2e-3);
    ASSERT_EQ(hits.shapes.size(), 1u);
    EXPECT_EQ(hits.shapes[0].shape, ground_->getShapes()[0]);
    EXPECT_NEAR(hits.shapes[0].worldNormal.z, 1, 1e-3);
    EXPECT_NEAR(hits.shapes[0].worldPos.z, 0, 2e-3);
    EXPECT_FLOAT_EQ(hits.shapes[0].dir.z, -1);
    EXPECT_FLOAT_EQ(hits.shapes[0].length, 3.0f);

    // Another controller stands at (5, 0); one falling onto it from above reports it as a controller hit once the
    // manager has put its actor in place.
    Controller* below = manager_->createController(scene_, Capsule(5, 0, 0, nullptr));
    Controller* faller = manager_->createController(scene_, Capsule(5, 0, 3, &hits));
    ASSERT_TRUE(below && faller);
    below->getActor()->getShapes()[0]->setGroup(2);
    manager_->updateControllers();
    EXPECT_FLOAT_EQ(below->getActor()->getGlobalPose().t.x, 5.0f);
    hits.shapes.clear();
    faller->move({0, 0, -2.0f}, 0xffffffff, 9.999999747e-06f, flags, 1.0f);
    ASSERT_EQ(hits.controllers.size(), 1u);
    EXPECT_EQ(hits.controllers[0].controller, faller);
    EXPECT_EQ(hits.controllers[0].other, below);
    EXPECT_FLOAT_EQ(hits.controllers[0].dir.z, -1);
    EXPECT_NEAR(faller->getPosition().z, below->getPosition().z + kCylinder + 2 * kRadius + kSkin, 2e-3);
    // The cap is walkable ground: the down flag.
    EXPECT_EQ(flags, kControllerCollisionDown);

    // Non-finite moves and positions change nothing.
    const ExtendedVec3 before = faller->getPosition();
    faller->move({NAN, 0, 0}, 0xffffffff, 9.999999747e-06f, flags, 1.0f);
    EXPECT_FALSE(faller->setPosition({INFINITY, 0, 0}));
    EXPECT_EQ(faller->getPosition().x, before.x);
    EXPECT_EQ(faller->getPosition().z, before.z);
    EXPECT_EQ(flags, 0u);

    manager_->releaseController(*faller);
    EXPECT_EQ(manager_->getNbControllers(), 2u);
}

TEST_F(BulletControllers, HeightAndOrientationSettersResizeAndTurnTheVolume) {
    // A ceiling 2.2 m up: the 1.8 m capsule jumps 0.3 m; grown by 0.3 m (centre kept) it cannot rise at all.
    Box(TranslationPose(0, 0, 2.7f), {2, 2, 0.5f}, 6);
    Controller* ctl = manager_->createController(scene_, Capsule(0, 0, 0, nullptr));
    ASSERT_EQ(ctl->getType(), kControllerCapsule);
    auto* capsule = static_cast<CapsuleController*>(ctl);
    EXPECT_FLOAT_EQ(capsule->getRadius(), kRadius);
    uint32_t flags = 0;
    ctl->move({0, 0, 0.3f}, 0xffffffff, 9.999999747e-06f, flags, 1.0f);
    EXPECT_EQ(flags, 0u);
    ctl->setPosition({0, 0, kFoot});
    ASSERT_TRUE(capsule->setHeight(kCylinder + 0.6f));
    EXPECT_FALSE(capsule->setHeight(-1));
    EXPECT_FLOAT_EQ(capsule->getHeight(), kCylinder + 0.6f);
    EXPECT_DOUBLE_EQ(ctl->getPosition().z, kFoot);
    ctl->move({0, 0, 0.3f}, 0xffffffff, 9.999999747e-06f, flags, 1.0f);
    EXPECT_EQ(flags, kControllerCollisionUp);
    EXPECT_NEAR(ctl->getPosition().z, 2.2 - (kCylinder + 0.6) * 0.5 - kRadius - kSkin, 2e-3);

    // A long box (4 x 0.5) between two posts 2 m apart: across the gap it is blocked, turned along it passes.
    Box(TranslationPose(10, 1.3f, 1), {0.25f, 0.25f, 1}, 5);
    Box(TranslationPose(10, -1.3f, 1), {0.25f, 0.25f, 1}, 5);
    BoxControllerDesc desc;
    desc.upDirection = kAxisZ;
    desc.slopeLimit = kSlope45;
    desc.skinWidth = kSkin;
    desc.stepOffset = 0.3048f;
    desc.extents = {0.25f, 2.0f, 0.25f};
    desc.position = {8, 0, 0.25 + kSkin};
    auto* box = static_cast<BoxController*>(manager_->createController(scene_, desc));
    ASSERT_NE(box, nullptr);
    Walk(box, {0.1f, 0, 0}, 40);
    EXPECT_NEAR(box->getPosition().x, 10 - 0.25 - 0.25 - kSkin, 2e-3);
    const float turn[3][3] = {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}};
    box->setOrientation(turn);
    box->setPosition({6, 0, 0.25 + kSkin});
    manager_->updateControllers();
    EXPECT_FLOAT_EQ(box->getActor()->getGlobalPose().m[0][1], -1);
    Walk(box, {0.1f, 0, 0}, 60);
    EXPECT_NEAR(box->getPosition().x, 12, 1e-3);
}

TEST_F(BulletControllers, OrientedBoxSweepsAndOverlapsUseTheRotation) {
    // A post 2 m tall (half extents 0.1, 0.1, 1) centred 0.5 m up reaches into the ground; laid down along x by a
    // quarter turn about y it lies 0.4 m above it.
    nx::Box upright{{0, 0, 0.5f}, {0.1f, 0.1f, 1}, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    nx::Box laid{{0, 0, 0.5f}, {0.1f, 0.1f, 1}, {{0, 0, 1}, {0, 1, 0}, {-1, 0, 0}}};
    EXPECT_TRUE(scene_->checkOverlapOBB(upright, kAllShapes, 1u << 4));
    EXPECT_FALSE(scene_->checkOverlapOBB(upright, kAllShapes, 1u << 5));
    EXPECT_FALSE(scene_->checkOverlapOBB(laid, kAllShapes, 1u << 4));

    SweepQueryHit hit;
    ASSERT_EQ(scene_->linearOBBSweep(laid, {0, 0, -1}, kSweepStatics | kSweepDynamics, nullptr, 1, &hit, nullptr,
                                     1u << 4),
              1u);
    EXPECT_NEAR(hit.t, 0.4f, 1e-3);
    EXPECT_EQ(hit.hitShape, ground_->getShapes()[0]);
    EXPECT_NEAR(hit.normal.z, 1, 1e-3);
    EXPECT_EQ(scene_->linearOBBSweep(laid, {0, 0, -1}, kSweepStatics | kSweepDynamics, nullptr, 1, &hit, nullptr,
                                     1u << 5),
              0u);
}

TEST(ControllerDescriptors, DefaultsValidityAndTheManagersRefusals) {
    CapsuleControllerDesc capsule;
    EXPECT_EQ(capsule.getType(), kControllerCapsule);
    EXPECT_EQ(capsule.upDirection, kAxisY);
    EXPECT_FLOAT_EQ(capsule.slopeLimit, 0.707f);
    EXPECT_FLOAT_EQ(capsule.skinWidth, 0.1f);
    EXPECT_FLOAT_EQ(capsule.stepOffset, 0.5f);
    EXPECT_EQ(capsule.callback, nullptr);
    EXPECT_EQ(capsule.interactionFlag, kInteractionInclude);
    EXPECT_EQ(capsule.radius, 0.0f);
    EXPECT_FALSE(capsule.isValid());
    BoxControllerDesc box;
    EXPECT_EQ(box.getType(), kControllerBox);
    EXPECT_FLOAT_EQ(box.extents.y, 1.0f);
    EXPECT_TRUE(box.isValid());

    struct Case {
        const char* name;
        void (*change)(CapsuleControllerDesc&);
        bool valid;
    };
    const Case cases[] = {
        {"sized", [](CapsuleControllerDesc&) {}, true},
        {"negative slope", [](CapsuleControllerDesc& d) { d.slopeLimit = -0.1f; }, false},
        {"negative step", [](CapsuleControllerDesc& d) { d.stepOffset = -0.1f; }, false},
        {"negative skin", [](CapsuleControllerDesc& d) { d.skinWidth = -0.1f; }, false},
        {"zero height", [](CapsuleControllerDesc& d) { d.height = 0; }, false},
        {"zero slope", [](CapsuleControllerDesc& d) { d.slopeLimit = 0; }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CapsuleControllerDesc d = Capsule(0, 0, 0, nullptr);
        c.change(d);
        EXPECT_EQ(d.isValid(), c.valid);
    }
    capsule = Capsule(0, 0, 0, nullptr);
    capsule.setToDefault();
    EXPECT_EQ(capsule.height, 0.0f);

    EXPECT_EQ(CreateControllerManager(nullptr), nullptr);
}

TEST(RecordControllers, LogTheCallsAndReplayScriptedMoves) {
    ASSERT_TRUE(SelectBackend("record"));
    record::Reset();
    HeapCount heap;
    PhysicsSDK* sdk = CreatePhysicsSDK(kSdkVersion, &heap, nullptr, SdkDesc());
    ASSERT_NE(sdk, nullptr);
    Scene* scene = sdk->createScene(SceneDesc());
    ControllerManager* manager = CreateControllerManager(&heap);
    ControllerHits hits;

    CapsuleControllerDesc desc = Capsule(1, 2, 0, &hits);
    desc.upDirection = kAxisY;
    EXPECT_EQ(manager->createController(scene, desc), nullptr);
    desc.upDirection = kAxisZ;
    desc.position.x = NAN;
    EXPECT_EQ(manager->createController(scene, desc), nullptr);
    desc.position.x = 1;
    record::ClearLog();
    Controller* ctl = manager->createController(scene, desc);
    ASSERT_NE(ctl, nullptr);
    ctl->setMoveSwitch(true);
    EXPECT_TRUE(ctl->getMoveSwitch());

    ControllerShapeHit shapeHit{};
    shapeHit.shape = ctl->getActor()->getShapes()[0];
    shapeHit.worldNormal = {0, 0, 1};
    shapeHit.dir = {0, 0, -1};
    record::ScriptControllerMove(ctl, kControllerCollisionDown | kControllerCollisionSides, {shapeHit});
    uint32_t flags = 0;
    ctl->move({0.5f, 0, -0.25f}, 0x10, 9.999999747e-06f, flags, 1.0f);
    EXPECT_EQ(flags, kControllerCollisionDown | kControllerCollisionSides);
    ASSERT_EQ(hits.shapes.size(), 1u);
    EXPECT_EQ(hits.shapes[0].controller, ctl);
    EXPECT_DOUBLE_EQ(ctl->getPosition().x, 1.5);
    // The script is used once.
    ctl->move({0, 0, 0}, 0x10, 9.999999747e-06f, flags, 1.0f);
    EXPECT_EQ(flags, 0u);
    manager->updateControllers();
    auto* capsule = static_cast<CapsuleController*>(ctl);
    EXPECT_TRUE(capsule->setHeight(2));
    manager->purgeControllers();
    EXPECT_EQ(manager->getNbControllers(), 0u);

    const std::vector<std::string> expected = {
        "createController capsule slope 0.707107 skin 0.01 step 0.2032 interaction 2",
        "createActor dynamic shapes 1 type 3 group 0 actorGroup 0",
        "controller.move 0.5 0 -0.25 groups 0x10 minDist 1e-05 sharpness 1 switch 1",
        "controller.move 0 0 0 groups 0x10 minDist 1e-05 sharpness 1 switch 1",
        "actor.setGlobalPose 1.5 2 0.665",
        "controller.setHeight 2",
        "controller.release",
        "releaseActor",
    };
    EXPECT_EQ(record::Log(), expected);

    // The box queries log and answer what is scripted.
    record::ClearLog();
    Box box{{1, 2, 3}, {0.5f, 0.5f, 1}, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    record::ScriptOverlap(scene, true);
    EXPECT_TRUE(scene->checkOverlapOBB(box, kAllShapes, 0x30));
    SweepQueryHit scripted;
    scripted.t = 0.25f;
    record::ScriptSweepHit(scene, &scripted);
    SweepQueryHit hit;
    EXPECT_EQ(scene->linearOBBSweep(box, {0, 0, -2}, kSweepStatics, nullptr, 1, &hit, nullptr, 0x10), 1u);
    EXPECT_EQ(hit.t, 0.25f);
    EXPECT_EQ(record::Log(), (std::vector<std::string>{
                                 "checkOverlapOBB 1 2 3 extents 0.5 0.5 1 type 3 groups 0x30",
                                 "linearOBBSweep 1 2 3 extents 0.5 0.5 1 motion 0 0 -2 flags 0x1 groups 0x10",
                             }));
    ReleaseControllerManager(manager);
    ReleasePhysicsSDK(sdk);
    EXPECT_EQ(heap.live, 0);
    ASSERT_TRUE(SelectBackend("bullet"));
}

}  // namespace
