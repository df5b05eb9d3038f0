// Conformance of the Bullet backend: the heap through the user allocator, fixed sub-steps, the group matrix, contact
// reports with their forces and events, contact modification and the refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "platform/physics_sdk/cloth.h"
#include "platform/physics_sdk/physics_sdk.h"
#include "tools/heightfield_surface.h"

using namespace nx;

namespace {

class CountingAllocator final : public UserAllocator {
public:
    using UserAllocator::malloc;
    using UserAllocator::mallocDEBUG;
    void* mallocDEBUG(size_t size, const char*, int) override { return malloc(size); }
    void* malloc(size_t size) override {
        ++mallocs;
        return std::malloc(size);
    }
    void* realloc(void* memory, size_t size) override {
        ++reallocs;
        return std::realloc(memory, size);
    }
    void free(void* memory) override {
        ++frees;
        std::free(memory);
    }
    int mallocs = 0, reallocs = 0, frees = 0;
};

class Messages final : public UserOutputStream {
public:
    void reportError(uint32_t code, const char* message, const char*, int) override {
        lines.push_back(std::to_string(code) + " " + message);
    }
    uint32_t reportAssertViolation(const char*, const char*, int) override { return kAssertBreakpoint; }
    void print(const char*) override {}
    std::vector<std::string> lines;
};

struct Report {
    Actor* actors[2];
    Vec3 force;
    uint32_t events;
    size_t points;
};

class Reports final : public UserContactReport {
public:
    void onContactNotify(ContactPair& pair, uint32_t events) override {
        size_t points = 0;
        for (const ContactShapePair& s : pair.shapePairs)
            for (const ContactPatch& p : s.patches)
                points += p.points.size();
        list.push_back({{pair.actors[0], pair.actors[1]}, pair.sumNormalForce, events, points});
    }
    std::vector<Report> list;
};

class ZeroImpulse final : public UserContactModify {
public:
    bool onContactConstraint(uint32_t& changeFlags, const Shape*, const Shape*, uint32_t, uint32_t,
                             ContactCallbackData& data) override {
        ++calls;
        changeFlags = kContactChangeMinImpulse | kContactChangeMaxImpulse;
        data.minImpulse = data.maxImpulse = 0;
        return true;
    }
    int calls = 0;
};

class BulletSdk : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(SelectBackend("bullet"));
        sdk_ = CreatePhysicsSDK(kSdkVersion, &allocator_, &messages_, SdkDesc());
        ASSERT_NE(sdk_, nullptr);
        SceneDesc desc;
        desc.userContactReport = &reports_;
        scene_ = sdk_->createScene(desc);
        ASSERT_NE(scene_, nullptr);
    }
    void TearDown() override { ReleasePhysicsSDK(sdk_); }

    Actor* Box(Vec3 at, Vec3 half, float mass, uint16_t group, Vec3 velocity = {0, 0, 0}) {
        ActorDesc desc;
        desc.globalPose = TranslationPose(at.x, at.y, at.z);
        ShapeDesc shape;
        shape.type = kShapeBox;
        shape.dimensions = half;
        shape.group = group;
        desc.shapes.push_back(shape);
        BodyDesc body;
        body.mass = mass;
        body.linearVelocity = velocity;
        desc.body = mass > 0 ? &body : nullptr;
        desc.group = group;
        return scene_->createActor(desc);
    }
    Actor* Sphere(Vec3 at, float radius, float mass, uint16_t group) {
        ActorDesc desc;
        desc.globalPose = TranslationPose(at.x, at.y, at.z);
        ShapeDesc shape;
        shape.type = kShapeSphere;
        shape.radius = radius;
        shape.group = group;
        desc.shapes.push_back(shape);
        BodyDesc body;
        body.mass = mass;
        desc.body = &body;
        desc.group = group;
        return scene_->createActor(desc);
    }
    // A convex mesh cooked from count points (three floats each).
    ConvexMesh* Hull(const float* points, uint32_t count) {
        ConvexMeshDesc desc;
        desc.numVertices = count;
        desc.points = points;
        return sdk_->createConvexMesh(desc);
    }
    void Step(float dt, int frames = 1) {
        for (int i = 0; i < frames; ++i) {
            scene_->simulate(dt);
            scene_->flushStream();
            scene_->fetchResults(1, true);
        }
    }

    CountingAllocator allocator_;
    Messages messages_;
    Reports reports_;
    PhysicsSDK* sdk_ = nullptr;
    Scene* scene_ = nullptr;
};

TEST(BulletSdkLife, HeapGoesThroughTheAllocatorAndBalances) {
    ASSERT_TRUE(SelectBackend("bullet"));
    CountingAllocator allocator;
    Messages messages;
    PhysicsSDK* sdk = CreatePhysicsSDK(kSdkVersion, &allocator, &messages, SdkDesc());
    ASSERT_NE(sdk, nullptr);
    // One runtime at a time: the heap hook is process-wide.
    EXPECT_EQ(CreatePhysicsSDK(kSdkVersion, &allocator, &messages, SdkDesc()), nullptr);
    ASSERT_EQ(messages.lines.size(), 1u);
    Scene* scene = sdk->createScene(SceneDesc());
    ASSERT_NE(scene, nullptr);
    ActorDesc desc;
    desc.shapes.push_back(ShapeDesc());
    BodyDesc body;
    desc.body = &body;
    ASSERT_NE(scene->createActor(desc), nullptr);
    scene->simulate(0.1f);
    scene->fetchResults(1, true);
    ReleasePhysicsSDK(sdk);
    EXPECT_GT(allocator.mallocs, 10);
    EXPECT_EQ(allocator.mallocs, allocator.frees);
    EXPECT_EQ(allocator.reallocs, 0);
}

TEST(BulletSdkLife, VersionHardwareParametersCookingDebugger) {
    ASSERT_TRUE(SelectBackend("bullet"));
    CountingAllocator allocator;
    Messages messages;
    EXPECT_EQ(CreatePhysicsSDK(0x02070000, &allocator, &messages, SdkDesc()), nullptr);
    EXPECT_EQ(GetCookingLib(0x02070000), nullptr);
    PhysicsSDK* sdk = CreatePhysicsSDK(kSdkVersion, &allocator, &messages, SdkDesc());
    ASSERT_NE(sdk, nullptr);
    EXPECT_EQ(sdk->getHWVersion(), 0u);
    EXPECT_TRUE(sdk->setParameter(kParamVisualizationScale, 2.5f));
    EXPECT_EQ(sdk->getParameter(kParamVisualizationScale), 2.5f);
    EXPECT_FALSE(sdk->setParameter(kParamCount, 1.0f));
    CookingInterface* cooking = GetCookingLib(kSdkVersion);
    ASSERT_NE(cooking, nullptr);
    EXPECT_TRUE(cooking->initCooking(nullptr, nullptr));
    cooking->closeCooking();
    RemoteDebugger* debugger = sdk->getRemoteDebugger();
    ASSERT_NE(debugger, nullptr);
    debugger->connect("localhost", 5425, 0xFFFFFFFFu);
    EXPECT_FALSE(debugger->isConnected());
    ReleasePhysicsSDK(sdk);
}

TEST_F(BulletSdk, RefusalsGoToTheOutputStream) {
    ActorDesc noShape;
    EXPECT_EQ(scene_->createActor(noShape), nullptr);
    EXPECT_EQ(Box({0, 0, 0}, {1, 1, 1}, 1, 32), nullptr);
    EXPECT_EQ(Box({0, 0, 0}, {0, 1, 1}, 1, 0), nullptr);
    ActorDesc massless;
    massless.shapes.resize(1);
    BodyDesc body;
    body.mass = 0;
    massless.body = &body;
    EXPECT_EQ(scene_->createActor(massless), nullptr);
    ActorDesc convex;
    convex.shapes.resize(1);
    convex.shapes[0].type = kShapeConvex;
    EXPECT_EQ(scene_->createActor(convex), nullptr);
    ActorDesc emptyField;
    emptyField.shapes.resize(1);
    emptyField.shapes[0].type = kShapeHeightfield;
    EXPECT_EQ(scene_->createActor(emptyField), nullptr);
    EXPECT_EQ(messages_.lines.size(), 6u);
    EXPECT_EQ(scene_->getNbActors(), 0u);
}

// Free fall, by semi-implicit Euler at 1/60 s: after n sub-steps z drops by g dt^2 n (n + 1) / 2.
TEST_F(BulletSdk, FixedSubstepsAtMostEightAndPosesChangeAtTheFetch) {
    Actor* box = Box({0, 0, 100}, {0.5f, 0.5f, 0.5f}, 1, 0);
    ASSERT_NE(box, nullptr);
    const double dt = 1.0 / 60.0;
    auto dropAfter = [&](int n) { return 9.8 * dt * dt * n * (n + 1) / 2; };

    scene_->simulate(1.0f / 60.0f);
    EXPECT_EQ(box->getGlobalPose().t.z, 100.0f);  // nothing moves before the fetch
    scene_->fetchResults(1, true);
    EXPECT_NEAR(100.0 - box->getGlobalPose().t.z, dropAfter(1), 1e-4);

    // A whole second is cut to eight sub-steps.
    Step(1.0f);
    EXPECT_NEAR(100.0 - box->getGlobalPose().t.z, dropAfter(9), 1e-3);
    EXPECT_NEAR(box->getLinearVelocity().z, -9.8 * 9 * dt, 1e-3);
}

TEST_F(BulletSdk, GroupMatrixIsSymmetricAndRefiltersLivePairs) {
    scene_->setGroupCollisionFlag(3, 7, false);
    EXPECT_FALSE(scene_->getGroupCollisionFlag(7, 3));
    EXPECT_TRUE(scene_->getGroupCollisionFlag(3, 8));
    scene_->setActorGroupPairFlags(10, 5, kNotifyAll);
    EXPECT_EQ(scene_->getActorGroupPairFlags(5, 10), kNotifyAll);

    ASSERT_NE(Box({0, 0, 0}, {5, 5, 0.5f}, 0, 3), nullptr);
    Actor* through = Sphere({-2, 0, 1.0f}, 0.5f, 1, 7);
    Actor* rests = Sphere({2, 0, 1.0f}, 0.5f, 1, 8);
    Step(1.0f / 60.0f, 60);
    EXPECT_LT(through->getGlobalPose().t.z, -1.0f);
    EXPECT_NEAR(rests->getGlobalPose().t.z, 1.0f, 0.02f);
    // Switching the pair off while the two touch lets the sphere go.
    scene_->setGroupCollisionFlag(8, 3, false);
    Step(1.0f / 60.0f, 30);
    EXPECT_LT(rests->getGlobalPose().t.z, 0.0f);
}

// Two actors that meet through one pair of their shapes still keep the other shapes apart by their own groups and
// flags: a body of a box over a hanging box rests on the upper box when the hanging one's group passes through the
// ground (or the hanging one's collisions are off), and on the hanging box when both collide.
TEST_F(BulletSdk, CompoundChildrenCollideByTheirOwnGroups) {
    scene_->setGroupCollisionFlag(3, 7, false);
    ASSERT_NE(Box({0, 0, 0}, {20, 5, 0.5f}, 0, 3), nullptr);
    auto body = [&](float x, uint16_t hangingGroup, uint32_t hangingFlags) {
        ActorDesc desc;
        desc.globalPose = TranslationPose(x, 0, 2.0f);
        ShapeDesc upper;
        upper.type = kShapeBox;
        upper.dimensions = {0.25f, 0.25f, 0.25f};
        upper.group = 8;
        ShapeDesc hanging = upper;
        hanging.localPose = TranslationPose(0, 0, -1.0f);
        hanging.group = hangingGroup;
        hanging.flags = hangingFlags;
        desc.shapes = {upper, hanging};
        BodyDesc mass;
        mass.mass = 1;
        desc.body = &mass;
        desc.group = 8;
        return scene_->createActor(desc);
    };
    Actor* through = body(-10, 7, 0);
    Actor* disabled = body(0, 8, kShapeFlagDisableCollision);
    Actor* resting = body(10, 8, 0);
    ASSERT_TRUE(through && disabled && resting);
    Step(1.0f / 60.0f, 120);
    // The ground's top is at 0.5: the upper box rests there at 0.75, the hanging one a metre lower at 1.75.
    EXPECT_NEAR(through->getGlobalPose().t.z, 0.75f, 0.03f);
    EXPECT_NEAR(disabled->getGlobalPose().t.z, 0.75f, 0.03f);
    EXPECT_NEAR(resting->getGlobalPose().t.z, 1.75f, 0.03f);
}

// A resting 10 kg box reports m g = 98 N on itself, pointing up, at every frame once it has settled; start once.
TEST_F(BulletSdk, ContactReportSumsTheNormalForceOverSubsteps) {
    scene_->setActorGroupPairFlags(10, 5, kNotifyAll);
    Actor* ground = Box({0, 0, 0}, {5, 5, 0.5f}, 0, 5);
    Actor* box = Box({0, 0, 1.0f}, {0.5f, 0.5f, 0.5f}, 10, 10);
    ASSERT_NE(ground, nullptr);
    ASSERT_NE(box, nullptr);
    Step(1.0f / 60.0f, 60);
    ASSERT_FALSE(reports_.list.empty());
    EXPECT_EQ(reports_.list.front().events, kNotifyOnStartTouch | kNotifyOnTouch);
    for (size_t i = 1; i < reports_.list.size(); ++i)
        EXPECT_EQ(reports_.list[i].events, kNotifyOnTouch);
    reports_.list.clear();
    // Two frames at once: impulses of both sub-steps over the whole time.
    Step(2.0f / 60.0f);
    ASSERT_EQ(reports_.list.size(), 1u);
    const Report& r = reports_.list[0];
    const float sign = r.actors[0] == box ? 1.0f : -1.0f;
    EXPECT_NEAR(sign * r.force.z, 98.0f, 2.0f);
    EXPECT_NEAR(r.force.x, 0.0f, 0.5f);
    EXPECT_GE(r.points, 1u);

    // Lifted away: one end of touch, then silence.
    reports_.list.clear();
    box->setGlobalPose(TranslationPose(0, 0, 5));
    Step(1.0f / 60.0f);
    ASSERT_EQ(reports_.list.size(), 1u);
    EXPECT_EQ(reports_.list[0].events, kNotifyOnEndTouch);
    Step(1.0f / 60.0f);
    EXPECT_EQ(reports_.list.size(), 1u);
}

TEST_F(BulletSdk, PairsWithoutNotifyFlagsReportNothing) {
    ASSERT_NE(Box({0, 0, 0}, {5, 5, 0.5f}, 0, 5), nullptr);
    ASSERT_NE(Box({0, 0, 1.0f}, {0.5f, 0.5f, 0.5f}, 10, 6), nullptr);
    Step(1.0f / 60.0f, 30);
    EXPECT_TRUE(reports_.list.empty());
}

// Zero maximum impulse: the bodies pass through each other, but the touch is still reported (with no force).
TEST_F(BulletSdk, ModifiedContactsHaveNoResponseButAreReported) {
    ZeroImpulse modify;
    scene_->setUserContactModify(&modify);
    scene_->setActorGroupPairFlags(10, 2, kNotifyAll | kNotifyContactModification);
    ASSERT_NE(Box({0, 0, -0.5f}, {20, 20, 0.5f}, 0, 4), nullptr);
    Actor* npc = Box({2, 0, 0.5f}, {0.5f, 0.5f, 0.5f}, 50, 2);
    Actor* vehicle = Box({0, 0, 0.5f}, {0.5f, 0.5f, 0.5f}, 500, 10, {6, 0, 0});
    Step(1.0f / 60.0f, 40);
    EXPECT_GT(modify.calls, 0);
    EXPECT_NEAR(npc->getGlobalPose().t.x, 2.0f, 0.01f);
    EXPECT_GT(vehicle->getGlobalPose().t.x, 2.5f);
    bool sawNpc = false;
    for (const Report& r : reports_.list)
        if ((r.actors[0] == npc || r.actors[1] == npc) && (r.actors[0] == vehicle || r.actors[1] == vehicle)) {
            sawNpc = true;
            EXPECT_NEAR(r.force.x, 0.0f, 1e-3f);
        }
    EXPECT_TRUE(sawNpc);
}

TEST_F(BulletSdk, ReleasedActorsEndNothingAndScenesGo) {
    scene_->setActorGroupPairFlags(10, 5, kNotifyAll);
    ASSERT_NE(Box({0, 0, 0}, {5, 5, 0.5f}, 0, 5), nullptr);
    Actor* box = Box({0, 0, 1.0f}, {0.5f, 0.5f, 0.5f}, 10, 10);
    Step(1.0f / 60.0f, 10);
    reports_.list.clear();
    scene_->releaseActor(*box);
    Step(1.0f / 60.0f);
    EXPECT_TRUE(reports_.list.empty());
    EXPECT_EQ(scene_->getNbActors(), 1u);
    EXPECT_EQ(sdk_->getNbScenes(), 1u);
    sdk_->releaseScene(*scene_);
    EXPECT_EQ(sdk_->getNbScenes(), 0u);
}

}  // namespace

// ---- Materials, actor calls, queries, heightfields ------------------------------------------------------------------

namespace {

class Hits final : public UserRaycastReport {
public:
    bool onHit(const RaycastHit& hit) override {
        list.push_back(hit);
        return true;
    }
    std::vector<RaycastHit> list;
};

// A rotation of `degrees` about x.
Mat34 RotationX(float degrees, Vec3 at) {
    const float a = degrees * 3.14159265f / 180.0f;
    Mat34 pose = TranslationPose(at.x, at.y, at.z);
    pose.m[1][1] = std::cos(a);
    pose.m[1][2] = -std::sin(a);
    pose.m[2][1] = std::sin(a);
    pose.m[2][2] = std::cos(a);
    return pose;
}

}  // namespace

TEST_F(BulletSdk, MaterialsTakeIndicesInOrderAndDecideSlidingOnARamp) {
    EXPECT_EQ(scene_->getNbMaterials(), 1u);
    MaterialDesc desc;
    for (float friction : {0.5f, 0.7f}) {
        desc.staticFriction = desc.dynamicFriction = friction;
        scene_->createMaterial(desc);
    }
    ASSERT_EQ(scene_->getNbMaterials(), 3u);
    EXPECT_EQ(scene_->getMaterialFromIndex(2)->getMaterialIndex(), 2u);
    EXPECT_EQ(scene_->getMaterialFromIndex(3), nullptr);
    MaterialDesc back;
    scene_->getMaterialFromIndex(1)->saveToDesc(back);
    EXPECT_EQ(back.staticFriction, 0.5f);
    // Material 0 (the ramp's) takes the box's values: the larger combine mode (min) wins over average.
    MaterialDesc ground;
    ground.staticFriction = ground.dynamicFriction = 10.0f;
    ground.frictionCombineMode = kCombineMin;
    scene_->getMaterialFromIndex(0)->loadFromDesc(ground);

    // tan 30 degrees is 0.577: friction 0.5 lets a box slide, 0.7 holds it.
    for (uint16_t material : {1, 2}) {
        SCOPED_TRACE(material);
        ActorDesc ramp;
        ramp.globalPose = RotationX(30, {material * 10.0f, 0, 0});
        ShapeDesc slab;
        slab.dimensions = {1, 5, 0.1f};
        ramp.shapes.push_back(slab);
        ASSERT_NE(scene_->createActor(ramp), nullptr);
        ActorDesc boxDesc;
        // Resting on the slope: 0.1 + 0.25 above the slab's middle plane, along its normal.
        const Vec3 normal{0, -std::sin(0.5235988f), std::cos(0.5235988f)};
        boxDesc.globalPose = RotationX(30, {material * 10.0f, normal.y * 0.35f, normal.z * 0.35f});
        ShapeDesc cube;
        cube.dimensions = {0.25f, 0.25f, 0.25f};
        cube.materialIndex = material;
        boxDesc.shapes.push_back(cube);
        BodyDesc body;
        body.mass = 1;
        boxDesc.body = &body;
        Actor* box = scene_->createActor(boxDesc);
        ASSERT_NE(box, nullptr);
        const Vec3 start = box->getGlobalPosition();
        Step(1.0f / 60.0f, 60);
        const Vec3 end = box->getGlobalPosition();
        const float moved = std::hypot(end.y - start.y, end.z - start.z);
        // Sliding: a = g (sin 30 - 0.5 cos 30) = 0.657 m/s^2, so 0.33 m after one second.
        if (material == 1)
            EXPECT_NEAR(moved, 0.5 * 9.8 * (0.5 - 0.5 * std::cos(0.5235988)), 0.03);
        else
            EXPECT_LT(moved, 0.02f);
    }
}

TEST_F(BulletSdk, ActorCallsFlagsAndPairs) {
    Actor* floor = Box({0, 0, -1}, {10, 10, 1}, 0, 0);
    Actor* kinematic = Box({0, 0, 5}, {0.5f, 0.5f, 0.5f}, 2, 0);
    Actor* floating = Box({3, 0, 5}, {0.5f, 0.5f, 0.5f}, 2, 0);
    Actor* ghost = Box({-3, 0, 1}, {0.5f, 0.5f, 0.5f}, 2, 0);
    Actor* ignored = Box({6, 0, 1}, {0.5f, 0.5f, 0.5f}, 2, 0);
    ASSERT_TRUE(floor && kinematic && floating && ghost && ignored);
    kinematic->raiseBodyFlag(kBodyFlagKinematic);
    floating->raiseBodyFlag(kBodyFlagDisableGravity);
    ghost->raiseActorFlag(kActorFlagDisableCollision);
    scene_->setActorPairFlags(*ignored, *floor, kIgnorePair);
    EXPECT_EQ(scene_->getActorPairFlags(*floor, *ignored), kIgnorePair);
    EXPECT_TRUE(kinematic->readBodyFlag(kBodyFlagKinematic));
    EXPECT_FALSE(floor->readBodyFlag(kBodyFlagKinematic));
    Step(1.0f / 60.0f, 30);
    EXPECT_FLOAT_EQ(kinematic->getGlobalPosition().z, 5.0f);
    EXPECT_FLOAT_EQ(floating->getGlobalPosition().z, 5.0f);
    EXPECT_LT(ghost->getGlobalPosition().z, 0.0f);    // fell through the floor
    EXPECT_LT(ignored->getGlobalPosition().z, 0.0f);  // so did the ignored pair

    // An impulse of 4 N s on 2 kg: 2 m/s; momentum and energy follow.
    floating->addForce({4, 0, 0}, kImpulse, true);
    EXPECT_NEAR(floating->getLinearVelocity().x, 2.0f, 1e-5f);
    EXPECT_NEAR(floating->getLinearMomentum().x, 4.0f, 1e-5f);
    EXPECT_NEAR(floating->computeKineticEnergy(), 4.0f, 1e-4f);
    floating->addForce({-1, 0, 0}, kVelocityChange, true);
    EXPECT_NEAR(floating->getLinearVelocity().x, 1.0f, 1e-5f);
    floating->setMass(4);
    EXPECT_EQ(floating->getMass(), 4.0f);
    BodyDesc saved;
    EXPECT_TRUE(floating->saveBodyToDesc(saved));
    EXPECT_EQ(saved.mass, 4.0f);
    EXPECT_EQ(saved.flags, kBodyFlagDisableGravity);
    EXPECT_FALSE(floor->saveBodyToDesc(saved));
    ActorDesc pose;
    floating->saveToDesc(pose);
    EXPECT_FLOAT_EQ(pose.globalPose.t.z, 5.0f);
    Vec3 lo, hi;
    floor->getShapes()[0]->getWorldBounds(lo, hi);
    EXPECT_NEAR(lo.x, -10.0f, 0.1f);
    EXPECT_NEAR(hi.z, 0.0f, 0.1f);
    // Cleared kinematic: gravity takes it again.
    kinematic->clearBodyFlag(kBodyFlagKinematic);
    Step(1.0f / 60.0f, 10);
    EXPECT_LT(kinematic->getGlobalPosition().z, 5.0f);
}

// A ray cast from inside another ray's report gathers its own hits: the outer ray still reports its two boxes in
// order, and the inner one (the far box's group only) its one, each time the outer report asks.
TEST_F(BulletSdk, ARayCastFromAReportKeepsBothRaysHits) {
    Actor* near = Box({5, 0, 0}, {1, 1, 1}, 0, 2);
    Actor* far = Box({10, 0, 0}, {0.5f, 0.5f, 0.5f}, 0, 4);
    ASSERT_TRUE(near && far);
    class Nested final : public UserRaycastReport {
    public:
        explicit Nested(Scene* scene) : scene_(scene) {}
        bool onHit(const RaycastHit& hit) override {
            outer.push_back(hit);
            innerCounts.push_back(scene_->raycastAllShapes({{0, 0, 0}, {1, 0, 0}}, inner, kAllShapes, 1u << 4));
            return true;
        }
        std::vector<RaycastHit> outer;
        std::vector<uint32_t> innerCounts;
        Hits inner;

    private:
        Scene* scene_;
    } report(scene_);
    EXPECT_EQ(scene_->raycastAllShapes({{0, 0, 0}, {1, 0, 0}}, report, kAllShapes), 2u);
    ASSERT_EQ(report.outer.size(), 2u);
    EXPECT_EQ(report.outer[0].shape, near->getShapes()[0]);
    EXPECT_EQ(report.outer[1].shape, far->getShapes()[0]);
    EXPECT_NEAR(report.outer[1].distance, 9.5f, 1e-4f);
    EXPECT_EQ(report.innerCounts, (std::vector<uint32_t>{1u, 1u}));
    ASSERT_EQ(report.inner.list.size(), 2u);
    EXPECT_EQ(report.inner.list[0].shape, far->getShapes()[0]);
    EXPECT_EQ(report.inner.list[1].shape, far->getShapes()[0]);
}

TEST_F(BulletSdk, RaysSweepsAndOverlapsAnswerByHand) {
    // Boxes along +x: group 2 at x = 5 (faces at 4 and 6), group 4 at x = 10 (faces at 9.5 and 10.5).
    Actor* near = Box({5, 0, 0}, {1, 1, 1}, 0, 2);
    Actor* far = Box({10, 0, 0}, {0.5f, 0.5f, 0.5f}, 0, 4);
    ASSERT_TRUE(near && far);
    far->getShapes()[0]->setMaterial(3);
    Hits hits;
    EXPECT_EQ(scene_->raycastAllShapes({{0, 0, 0}, {1, 0, 0}}, hits, kAllShapes), 2u);
    ASSERT_EQ(hits.list.size(), 2u);
    EXPECT_EQ(hits.list[0].shape, near->getShapes()[0]);
    EXPECT_NEAR(hits.list[0].distance, 4.0f, 1e-4f);
    EXPECT_NEAR(hits.list[0].worldImpact.x, 4.0f, 1e-4f);
    EXPECT_NEAR(hits.list[0].worldNormal.x, -1.0f, 1e-4f);
    EXPECT_NEAR(hits.list[1].distance, 9.5f, 1e-4f);
    EXPECT_EQ(hits.list[1].materialIndex, 3u);
    hits.list.clear();
    EXPECT_EQ(scene_->raycastAllShapes({{0, 0, 0}, {1, 0, 0}}, hits, kAllShapes, 1u << 4), 1u);
    EXPECT_EQ(hits.list[0].shape, far->getShapes()[0]);
    hits.list.clear();
    EXPECT_EQ(scene_->raycastAllShapes({{0, 0, 0}, {1, 0, 0}}, hits, kAllShapes, 0xFFFFFFFFu, 3.9f), 0u);
    EXPECT_EQ(scene_->raycastAllShapes({{0, 0, 0}, {1, 0, 0}}, hits, kDynamicShapes), 0u);

    // A sphere of 0.5 m moved 10 m along +x touches the near box when its centre reaches 3.5: t = 0.35.
    SweepQueryHit hit;
    EXPECT_EQ(scene_->linearCapsuleSweep({{0, 0, 0}, {0, 0, 0}, 0.5f}, {10, 0, 0}, kSweepStatics | kSweepDynamics,
                                         nullptr, 1, &hit, nullptr),
              1u);
    EXPECT_NEAR(hit.t, 0.35f, 2e-3f);
    EXPECT_EQ(hit.hitShape, near->getShapes()[0]);
    EXPECT_NEAR(hit.normal.x, -1.0f, 1e-3f);
    EXPECT_EQ(scene_->linearCapsuleSweep({{0, 0, 0}, {0, 0, 0}, 0.5f}, {10, 0, 0}, 3, nullptr, 1, &hit, nullptr,
                                         1u << 4),
              1u);
    EXPECT_EQ(hit.hitShape, far->getShapes()[0]);
    // A capsule along z from (5, 0, 3) to (5, 0, 5) of radius 2.1 reaches down to 0.9: into the near box (top 1).
    EXPECT_TRUE(scene_->checkOverlapCapsule({{5, 0, 3}, {5, 0, 5}, 2.1f}));
    EXPECT_FALSE(scene_->checkOverlapCapsule({{5, 0, 3}, {5, 0, 5}, 0.9f}));
    EXPECT_FALSE(scene_->checkOverlapCapsule({{5, 0, 0}, {5, 0, 0}, 0.2f}, kAllShapes, 1u << 4));
}

TEST_F(BulletSdk, HeightfieldMatchesItsTrianglesAndDropsHoles) {
    // 9 x 9 samples of a bumpy field, 0.5 m apart, heights in centimetre units; one hole cell at (4, 4).
    constexpr uint32_t n = 9;
    std::vector<uint32_t> packed(n * n);
    auto height = [](uint32_t r, uint32_t c) { return int16_t((int(r * 37 + c * 91) % 200) - 100); };
    for (uint32_t r = 0; r < n; ++r)
        for (uint32_t c = 0; c < n; ++c) {
            HeightFieldSample s;
            s.height = height(r, c);
            s.tessFlag = (r + c) % 2 == 1;
            s.materialIndex0 = s.materialIndex1 = (r == 4 && c == 4) ? 2 : 1;
            packed[r * n + c] = PackHeightFieldSample(s);
        }
    HeightFieldDesc fieldDesc;
    fieldDesc.nbRows = fieldDesc.nbColumns = n;
    fieldDesc.samples = packed.data();
    HeightField* field = sdk_->createHeightField(fieldDesc);
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->getSample(2, 3).height, height(2, 3));
    ActorDesc desc;
    desc.globalPose = TranslationPose(1, 2, 0);
    ShapeDesc shape;
    shape.type = kShapeHeightfield;
    shape.heightField = field;
    shape.heightScale = 0.01f;
    shape.rowScale = shape.columnScale = 0.5f;
    shape.holeMaterial = 2;
    // Rows along +y, columns along +x, heights along +z.
    shape.localPose.m[0][0] = 0, shape.localPose.m[0][2] = 1;
    shape.localPose.m[1][0] = 1, shape.localPose.m[1][1] = 0;
    shape.localPose.m[2][1] = 1, shape.localPose.m[2][2] = 0;
    desc.shapes.push_back(shape);
    ASSERT_NE(scene_->createActor(desc), nullptr);
    EXPECT_EQ(field->getReferenceCount(), 1u);
    EXPECT_FALSE(sdk_->releaseHeightField(*field));

    // The expected height under (x, y): the cell's two triangles, split along the diagonal its sample chooses.
    auto expected = [&](double x, double y, bool* hole) {
        const double c = (x - 1) / 0.5, r = (y - 2) / 0.5;
        *hole = int(r) == 4 && int(c) == 4;
        return heightfield::Surface(
            r, c, n, n, [&](int rr, int cc) { return height(rr, cc) * 0.01; },
            [](int rr, int cc) { return (rr + cc) % 2 == 1; });
    };
    uint32_t seed = 12345;
    auto next = [&] {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) / double(1u << 24);
    };
    int holes = 0;
    for (int i = 0; i < 1000; ++i) {
        const double x = 1 + 0.01 + next() * 3.98, y = 2 + 0.01 + next() * 3.98;
        bool hole = false;
        const double z = expected(x, y, &hole);
        Hits hits;
        scene_->raycastAllShapes({{float(x), float(y), 5}, {0, 0, -1}}, hits, kAllShapes);
        if (hole) {
            ++holes;
            EXPECT_TRUE(hits.list.empty());
            continue;
        }
        ASSERT_EQ(hits.list.size(), 1u) << x << " " << y;
        EXPECT_NEAR(hits.list[0].worldImpact.z, z, 1e-4) << x << " " << y;
        EXPECT_EQ(hits.list[0].materialIndex, 1u);
    }
    EXPECT_GT(holes, 0);
}

// A convex mesh is the hull of its points: rays meet its faces where the points put them (Bullet's margin taken
// inside), and a hull resting on the ground stands on its lowest points. A triangle mesh is hit on its triangles
// only; it is static or kinematic, and neither mesh goes while a shape uses it.
TEST_F(BulletSdk, ConvexAndTriangleMeshesAreMetOnTheirSurface) {
    // A tetrahedron with an inner point the hull leaves out: its slanted face is x + y + z = 1.
    const float tetra[] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0.2f, 0.2f, 0.2f};
    ConvexMeshDesc hullDesc;
    hullDesc.numVertices = 5;
    hullDesc.points = tetra;
    ConvexMesh* hull = sdk_->createConvexMesh(hullDesc);
    ASSERT_NE(hull, nullptr);
    EXPECT_EQ(hull->getNbVertices(), 4u);
    // Two triangles of the unit square at z = 0 with their last corner (1, 1) left out: one triangle only.
    const float corners[] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0};
    const uint32_t triangles[] = {0, 1, 2};
    TriangleMeshDesc meshDesc;
    meshDesc.numVertices = 4;
    meshDesc.numTriangles = 1;
    meshDesc.points = corners;
    meshDesc.triangles = triangles;
    TriangleMesh* mesh = sdk_->createTriangleMesh(meshDesc);
    ASSERT_NE(mesh, nullptr);

    ActorDesc desc;
    desc.shapes.resize(1);
    desc.shapes[0].type = kShapeConvex;
    desc.shapes[0].convexMesh = hull;
    desc.globalPose = TranslationPose(10, 0, 0);
    ASSERT_NE(scene_->createActor(desc), nullptr);
    desc.shapes[0].type = kShapeMesh;
    desc.shapes[0].triangleMesh = mesh;
    desc.globalPose = TranslationPose(20, 0, 0);
    ASSERT_NE(scene_->createActor(desc), nullptr);
    EXPECT_EQ(hull->getReferenceCount(), 1u);
    EXPECT_EQ(mesh->getReferenceCount(), 1u);
    EXPECT_FALSE(sdk_->releaseConvexMesh(*hull));
    EXPECT_FALSE(sdk_->releaseTriangleMesh(*mesh));

    struct Row {
        const char* name;
        Vec3 from;
        float z;  // -1: no hit
    };
    const Row rows[] = {
        {"hull face", {10.2f, 0.2f, 5}, 0.6f},
        {"hull face near its edge", {10.4f, 0.1f, 5}, 0.5f},
        {"beside the hull's face", {10.6f, 0.6f, 5}, -1},
        {"mesh triangle", {20.2f, 0.7f, 5}, 0},
        {"the corner no triangle names", {20.7f, 0.7f, 5}, -1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Hits hits;
        scene_->raycastAllShapes({row.from, {0, 0, -1}}, hits, kAllShapes);
        if (row.z < 0) {
            EXPECT_TRUE(hits.list.empty());
            continue;
        }
        ASSERT_EQ(hits.list.size(), 1u);
        EXPECT_NEAR(hits.list[0].worldImpact.z, row.z, 1e-3);
    }

    // A dynamic body may not carry a triangle mesh; a kinematic one may.
    BodyDesc body;
    desc.body = &body;
    EXPECT_EQ(scene_->createActor(desc), nullptr);
    body.flags = kBodyFlagKinematic;
    EXPECT_NE(scene_->createActor(desc), nullptr);
    EXPECT_EQ(mesh->getReferenceCount(), 2u);

    // A cube hull (its corners and its centre) falls onto a ground plane and rests on its face.
    const float cube[] = {-0.5f, -0.5f, -0.5f, 0.5f, -0.5f, -0.5f, -0.5f, 0.5f, -0.5f, 0.5f, 0.5f, -0.5f, -0.5f, -0.5f,
                          0.5f,  0.5f,  -0.5f, 0.5f,  -0.5f, 0.5f, 0.5f,  0.5f, 0.5f, 0.5f,  0,     0,     0};
    ConvexMeshDesc cubeDesc;
    cubeDesc.numVertices = 9;
    cubeDesc.points = cube;
    ConvexMesh* cubeHull = sdk_->createConvexMesh(cubeDesc);
    ASSERT_NE(cubeHull, nullptr);
    EXPECT_EQ(cubeHull->getNbVertices(), 8u);
    ActorDesc ground;
    ground.shapes.resize(1);
    ground.shapes[0].type = kShapePlane;
    ASSERT_NE(scene_->createActor(ground), nullptr);
    ActorDesc falling;
    falling.shapes.resize(1);
    falling.shapes[0].type = kShapeConvex;
    falling.shapes[0].convexMesh = cubeHull;
    falling.globalPose = TranslationPose(-10, 0, 1.5f);
    body.flags = 0;
    falling.body = &body;
    Actor* dropped = scene_->createActor(falling);
    ASSERT_NE(dropped, nullptr);
    for (int i = 0; i < 120; ++i) {
        scene_->simulate(1.0f / 60);
        scene_->fetchResults(0, true);
    }
    EXPECT_NEAR(dropped->getGlobalPosition().z, 0.5f, 0.02f);
    EXPECT_NEAR(dropped->getGlobalOrientationQuat().w, 1.0f, 1e-3f);

    // Descriptions the runtime cannot build.
    ConvexMeshDesc tooFew = hullDesc;
    tooFew.numVertices = 2;
    EXPECT_EQ(sdk_->createConvexMesh(tooFew), nullptr);
    const uint32_t pastTheEnd[] = {0, 1, 4};
    TriangleMeshDesc badIndex = meshDesc;
    badIndex.triangles = pastTheEnd;
    EXPECT_EQ(sdk_->createTriangleMesh(badIndex), nullptr);
    EXPECT_EQ(sdk_->getNbConvexMeshes(), 2u);
    EXPECT_EQ(sdk_->getNbTriangleMeshes(), 1u);
}

// A dynamic body turns about the centre of mass of its shapes at an even density, wherever its origin lies; moving
// the centre moves the point it turns about.
TEST_F(BulletSdk, BodiesTurnAboutTheirCentreOfMass) {
    const float cornerCube[] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0, 0, 0, 1, 1, 0, 1, 0, 1, 1, 1, 1, 1};
    ConvexMesh* cube = Hull(cornerCube, 8);
    ASSERT_NE(cube, nullptr);
    ShapeDesc hull;
    hull.type = kShapeConvex;
    hull.convexMesh = cube;
    ShapeDesc box;
    box.dimensions = {0.5f, 0.5f, 0.5f};
    ShapeDesc offBox = box;
    offBox.localPose = TranslationPose(1, 0, 0);
    ShapeDesc longBox = box;  // twice the volume of box
    longBox.dimensions = {1, 0.5f, 0.5f};
    longBox.localPose = TranslationPose(3, 0, 0);
    struct Row {
        const char* name;
        std::vector<ShapeDesc> shapes;
        Vec3 centre;                  // in the actor's frame
        std::optional<Vec3> movedTo;  // the centre set afterwards
    } const rows[] = {
        {"a hull cube with a corner on the origin", {hull}, {0.5f, 0.5f, 0.5f}, std::nullopt},
        {"a box off the origin", {offBox}, {1, 0, 0}, std::nullopt},
        {"two boxes weighed by their volumes", {box, longBox}, {2, 0, 0}, std::nullopt},
        {"the hull cube's centre moved to its corner", {hull}, {0.5f, 0.5f, 0.5f}, Vec3{0, 0, 0}},
        {"a centred box's centre moved aside", {box}, {0, 0, 0}, Vec3{0, -1, 0}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ActorDesc desc;
        desc.globalPose = TranslationPose(10, 0, 5);
        desc.shapes = row.shapes;
        BodyDesc body;
        body.angularDamping = 0;
        body.flags = kBodyFlagDisableGravity;
        desc.body = &body;
        Actor* actor = scene_->createActor(desc);
        ASSERT_NE(actor, nullptr);
        const Vec3 got = actor->getCMassLocalPosition();
        EXPECT_NEAR(got.x, row.centre.x, 1e-4);
        EXPECT_NEAR(got.y, row.centre.y, 1e-4);
        EXPECT_NEAR(got.z, row.centre.z, 1e-4);
        Vec3 c = row.centre;
        if (row.movedTo) {
            actor->setCMassOffsetLocalPosition(*row.movedTo);
            c = *row.movedTo;
            EXPECT_NEAR(actor->getGlobalPosition().x, 10, 1e-5);  // moving the centre does not move the actor
            EXPECT_NEAR(actor->getCMassLocalPosition().y, c.y, 1e-6);
        }
        // A quarter turn about z in one second: the centre stays, the origin swings round it.
        actor->setAngularVelocity({0, 0, float(M_PI / 2)});
        Step(1.0f / 60, 60);
        const Vec3 world{10 + c.x, c.y, 5 + c.z};
        const Vec3 centre = TransformPoint(actor->getGlobalPose(), c);
        EXPECT_NEAR(centre.x, world.x, 2e-3);
        EXPECT_NEAR(centre.y, world.y, 2e-3);
        EXPECT_NEAR(centre.z, world.z, 2e-3);
        const Vec3 origin = actor->getGlobalPosition();
        EXPECT_NEAR(origin.x, world.x + c.y, 2e-3);
        EXPECT_NEAR(origin.y, world.y - c.x, 2e-3);
        EXPECT_NEAR(origin.z, world.z - c.z, 2e-3);
        scene_->releaseActor(*actor);
    }
}

// Points on one plane make a thin plate 2 cm thick, met from either side 1 cm off the plane.
TEST_F(BulletSdk, CoplanarPointsMakeAThinPlate) {
    const float square[] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 0.5f, 0.5f, 0};
    ConvexMesh* plate = Hull(square, 5);
    ASSERT_NE(plate, nullptr);
    EXPECT_EQ(plate->getNbVertices(), 8u);
    ActorDesc desc;
    desc.shapes.resize(1);
    desc.shapes[0].type = kShapeConvex;
    desc.shapes[0].convexMesh = plate;
    desc.globalPose = TranslationPose(30, 0, 0);
    ASSERT_NE(scene_->createActor(desc), nullptr);
    struct Row {
        Vec3 from, direction;
        float z;
    } const rows[] = {{{30.5f, 0.5f, 5}, {0, 0, -1}, 0.01f}, {{30.25f, 0.75f, -5}, {0, 0, 1}, -0.01f}};
    for (const Row& row : rows) {
        Hits hits;
        scene_->raycastAllShapes({row.from, row.direction}, hits, kAllShapes);
        ASSERT_EQ(hits.list.size(), 1u);
        EXPECT_NEAR(hits.list[0].worldImpact.z, row.z, 1e-3);
    }
    // A triangle is a plate too.
    ConvexMesh* triangle = Hull(square, 3);
    ASSERT_NE(triangle, nullptr);
    EXPECT_EQ(triangle->getNbVertices(), 6u);
}

// What the trigger report was told, in order: (trigger actor, other actor, status).
class TriggerLog final : public UserTriggerReport {
public:
    struct Call {
        Actor* trigger;
        Actor* other;
        uint32_t status;
    };
    void onTrigger(Shape& triggerShape, Shape& otherShape, uint32_t status) override {
        calls.push_back({&triggerShape.getActor(), &otherShape.getActor(), status});
    }
    size_t Count(Actor* trigger, uint32_t status) const {
        size_t n = 0;
        for (const Call& c : calls)
            n += c.trigger == trigger && c.status == status;
        return n;
    }
    std::vector<Call> calls;
};

class BulletTriggers : public BulletSdk {
protected:
    void SetUp() override {
        BulletSdk::SetUp();
        scene_->setUserTriggerReport(&log_);
    }
    // A static box of half size 1 m whose shape carries the flags.
    Actor* Trigger(Vec3 at, uint32_t flags) {
        ActorDesc desc;
        desc.globalPose = TranslationPose(at.x, at.y, at.z);
        ShapeDesc shape;
        shape.type = kShapeBox;
        shape.dimensions = {1, 1, 1};
        shape.flags = flags;
        desc.shapes.push_back(shape);
        return scene_->createActor(desc);
    }
    TriggerLog log_;
};

// A ball dropped through a trigger: entering once, staying while inside, leaving once, and never stopped.
TEST_F(BulletTriggers, EnterStayLeaveOfAFallingBall) {
    EXPECT_EQ(scene_->getUserTriggerReport(), &log_);
    Actor* trigger = Trigger({0, 0, 0}, kTriggerEnable);
    ASSERT_NE(trigger, nullptr);
    Actor* ball = Sphere({0, 0, 3}, 0.25f, 1, 0);
    Step(1.0f / 60, 120);
    EXPECT_LT(ball->getGlobalPosition().z, -2.0f);
    EXPECT_EQ(log_.Count(trigger, kTriggerOnEnter), 1u);
    EXPECT_EQ(log_.Count(trigger, kTriggerOnLeave), 1u);
    // From z 1.25 down to -1.25 m under 9.8 m/s^2 from rest at 3 m: about 0.33 s inside, some 20 steps.
    EXPECT_GE(log_.Count(trigger, kTriggerOnStay), 15u);
    EXPECT_LE(log_.Count(trigger, kTriggerOnStay), 25u);
    for (const TriggerLog::Call& c : log_.calls)
        EXPECT_EQ(c.other, ball);
    // Rays and sweeps pass through triggers.
    Hits hits;
    const Ray down{{0, 0, 5}, {0, 0, -1}};
    EXPECT_EQ(scene_->raycastAllShapes(down, hits, kAllShapes, 0xFFFFFFFFu, 6.0f), 0u);  // short of the ball
    const Capsule probe{{0, 0, 3}, {0, 0, 3}, 0.1f};
    SweepQueryHit hit;
    EXPECT_EQ(scene_->linearCapsuleSweep(probe, {0, 0, -4}, kSweepStatics | kSweepDynamics, nullptr, 1, &hit, nullptr),
              0u);
    EXPECT_FALSE(scene_->checkOverlapCapsule({{0, 0, 0}, {0, 0, 0}, 0.1f}, kAllShapes));
}

// Each status reaches the report only when the shape asks for it; two triggers around one body each report it;
// two overlapping triggers see each other; a static body is never reported.
TEST_F(BulletTriggers, FlagsSeveralTriggersAndTriggersMeetingTriggers) {
    Actor* enterOnly = Trigger({0, 0, 0}, kTriggerOnEnter);
    Actor* leaveOnly = Trigger({0.5f, 0, 0}, kTriggerOnLeave);
    Actor* stayOnly = Trigger({20, 0, 0}, kTriggerOnStay);
    Actor* wall = Box({20, 0, 0}, {0.5f, 0.5f, 0.5f}, 0, 0);  // static, inside stayOnly
    ASSERT_NE(wall, nullptr);
    Actor* ball = Sphere({0.25f, 0, 0}, 0.2f, 1, 0);
    scene_->setGravity({0, 0, 0});
    Step(1.0f / 60, 3);
    EXPECT_EQ(log_.Count(enterOnly, kTriggerOnEnter), 2u);  // the ball and the other trigger
    EXPECT_EQ(log_.Count(leaveOnly, kTriggerOnLeave), 0u);
    EXPECT_EQ(log_.Count(stayOnly, kTriggerOnStay), 0u);  // the wall is static
    size_t triggerSeen = 0;
    for (const TriggerLog::Call& c : log_.calls)
        triggerSeen += c.trigger == enterOnly && c.other == leaveOnly;
    EXPECT_EQ(triggerSeen, 1u);
    // The ball leaves both: only the one that asks for leaving says so.
    ball->setGlobalPosition({10, 0, 0});
    Step(1.0f / 60, 2);
    EXPECT_EQ(log_.Count(leaveOnly, kTriggerOnLeave), 1u);
    EXPECT_EQ(log_.Count(enterOnly, kTriggerOnLeave), 0u);
    // Released while inside: nothing more is said about it, and the trigger goes quietly too.
    ball->setGlobalPosition({0, 0, 0});
    Step(1.0f / 60, 1);
    scene_->releaseActor(*ball);
    const size_t calls = log_.calls.size();
    Step(1.0f / 60, 1);
    EXPECT_EQ(log_.Count(leaveOnly, kTriggerOnLeave), 1u);
    scene_->releaseActor(*enterOnly);
    Step(1.0f / 60, 1);
    EXPECT_EQ(log_.calls.size(), calls);
}

// Everything a contact report carries, as told (the sink keeps copies: the pair it is handed is reused).
class FullReports final : public UserContactReport {
public:
    struct Told {
        Actor* actors[2];
        Vec3 force;
        uint32_t events;
        size_t shapePairs, patches, points;
        Shape* shapes[2];
    };
    void onContactNotify(ContactPair& pair, uint32_t events) override {
        Told t{{pair.actors[0], pair.actors[1]}, pair.sumNormalForce, events, pair.shapePairs.size(), 0, 0, {}};
        for (const ContactShapePair& s : pair.shapePairs) {
            t.shapes[0] = s.shapes[0];
            t.shapes[1] = s.shapes[1];
            t.patches += s.patches.size();
            for (const ContactPatch& p : s.patches)
                t.points += p.points.size();
        }
        list.push_back(t);
    }
    std::vector<Told> list;
};

// Three boxes of 1, 10 and 100 kg rest on the ground, two triggers stand around the outer ones; each row moves a box
// (or none), steps once and reads both reports. Each step's reports are its own: a touch tells one shape pair with
// one patch of this step's points and the weight of its own box, an end tells nothing else, touches come before ends;
// the triggers report in the order they were made, what left each after what is in it.
TEST_F(BulletTriggers, EachStepReportsItsOwnTouchesAndOverlaps) {
    FullReports full;
    scene_->setUserContactReport(&full);
    scene_->setActorGroupPairFlags(10, 5, kNotifyAll);
    Actor* ground = Box({0, 0, -0.5f}, {20, 20, 0.5f}, 0, 5);
    const float masses[3] = {1, 10, 100};
    Actor* boxes[3];
    for (int i = 0; i < 3; ++i)
        boxes[i] = Box({-3.0f + 3.0f * float(i), 0, 0.5f}, {0.5f, 0.5f, 0.5f}, masses[i], 10);
    Actor* triggers[2] = {Trigger({-3, 0, 0.5f}, kTriggerEnable), Trigger({3, 0, 0.5f}, kTriggerEnable)};
    ASSERT_NE(ground, nullptr);
    for (Actor* a : {boxes[0], boxes[1], boxes[2], triggers[0], triggers[1]})
        ASSERT_NE(a, nullptr);

    struct Row {
        const char* name;
        int moved;             // box index, or -1
        Vec3 to;               // its new position
        const char* touches;   // per box: S start and touch, T touch, E end, - nothing
        const char* overlaps;  // per call, in order: trigger index, e(nter) s(tay) l(eave), box index
    };
    const Row rows[] = {
        {"all land", -1, {}, "SSS", "0e0 1e2"},
        {"all rest", -1, {}, "TTT", "0s0 1s2"},
        {"middle lifted", 1, {0, 0, 50}, "TET", "0s0 1s2"},
        {"middle gone", -1, {}, "T-T", "0s0 1s2"},
        {"first lifted", 0, {-3, 0, 50}, "E-T", "0l0 1s2"},
        {"middle into the first trigger", 1, {-3, 0, 0.5f}, "-ST", "0e1 1s2"},
        {"last lifted", 2, {3, 0, 60}, "-TE", "0s1 1l2"},
        {"last gone", -1, {}, "-T-", "0s1"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        full.list.clear();
        log_.calls.clear();
        if (row.moved >= 0) {
            boxes[row.moved]->setGlobalPosition(row.to);
            boxes[row.moved]->setLinearVelocity({0, 0, 0});
        }
        Step(1.0f / 60.0f);

        std::string touches = "---";
        bool endSeen = false;
        for (const FullReports::Told& t : full.list) {
            ASSERT_EQ(t.actors[0], ground) << "the older actor comes first";
            const int box = int(std::find(boxes, boxes + 3, t.actors[1]) - boxes);
            ASSERT_LT(box, 3);
            if (t.events == (kNotifyOnStartTouch | kNotifyOnTouch)) {
                touches[size_t(box)] = 'S';
            } else if (t.events == kNotifyOnTouch) {
                touches[size_t(box)] = 'T';
            } else {
                ASSERT_EQ(t.events, kNotifyOnEndTouch);
                touches[size_t(box)] = 'E';
            }
            if (t.events == kNotifyOnEndTouch) {
                endSeen = true;
                EXPECT_EQ(t.shapePairs, 0u);
                EXPECT_EQ(t.force.x * t.force.x + t.force.y * t.force.y + t.force.z * t.force.z, 0.0f);
                continue;
            }
            EXPECT_FALSE(endSeen) << "touches come before ends";
            EXPECT_EQ(t.shapePairs, 1u);
            EXPECT_EQ(t.patches, 1u);
            EXPECT_GE(t.points, 1u);
            EXPECT_LE(t.points, 4u) << "one sub-step's points, none left from another pair";
            EXPECT_EQ(t.shapes[0], ground->getShapes()[0]);
            EXPECT_EQ(t.shapes[1], boxes[box]->getShapes()[0]);
            // A resting box presses with its own weight.
            if (t.events == kNotifyOnTouch) {
                EXPECT_NEAR(std::fabs(t.force.z), 9.8f * masses[box], 0.3f * 9.8f * masses[box]);
            }
        }
        EXPECT_EQ(touches, row.touches);

        std::string overlaps;
        for (const TriggerLog::Call& c : log_.calls) {
            const int trigger = int(std::find(triggers, triggers + 2, c.trigger) - triggers);
            const int box = int(std::find(boxes, boxes + 3, c.other) - boxes);
            const char status = c.status == kTriggerOnEnter ? 'e' : c.status == kTriggerOnStay ? 's' : 'l';
            if (!overlaps.empty())
                overlaps += ' ';
            overlaps += std::to_string(trigger) + status + std::to_string(box);
        }
        EXPECT_EQ(overlaps, row.overlaps);
    }
}

// A steady scene (a box resting on the ground inside a trigger, its touch reported, a cloth falling beside them)
// steps without asking the allocator for anything: the soft-body solver's per-step arrays come back from the blocks
// the step before freed. What was kept goes back when the runtime is released.
TEST_F(BulletTriggers, SteadyStepsAskTheAllocatorForNothing) {
    scene_->setActorGroupPairFlags(10, 5, kNotifyAll);
    ASSERT_NE(Box({0, 0, -0.5f}, {20, 20, 0.5f}, 0, 5), nullptr);
    ASSERT_NE(Box({0, 0, 0.5f}, {0.5f, 0.5f, 0.5f}, 10, 10), nullptr);
    ASSERT_NE(Trigger({0, 0, 0.5f}, kTriggerEnable), nullptr);
    const Vec3 square[4] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    const uint32_t triangles[6] = {0, 1, 2, 0, 2, 3};
    ClothMeshDesc mesh;
    mesh.numVertices = 4;
    mesh.numTriangles = 2;
    mesh.points = square;
    mesh.triangles = triangles;
    ClothDesc cloth;
    cloth.clothMesh = sdk_->createClothMesh(mesh);
    ASSERT_NE(cloth.clothMesh, nullptr);
    cloth.globalPose.t = {100, 0, 50};
    ASSERT_NE(scene_->createCloth(cloth), nullptr);
    Step(1.0f / 60.0f, 30);
    const int before = allocator_.mallocs;
    reports_.list.clear();
    log_.calls.clear();
    Step(1.0f / 60.0f, 30);
    EXPECT_EQ(allocator_.mallocs, before);
    EXPECT_EQ(reports_.list.size(), 30u) << "the box's touch is reported each step";
    EXPECT_EQ(log_.calls.size(), 30u) << "the box stays in the trigger";
    ReleasePhysicsSDK(sdk_);
    sdk_ = nullptr;
    EXPECT_EQ(allocator_.mallocs, allocator_.frees);
}

// ---- Joints --------------------------------------------------------------------------------------------------------

float Distance(Vec3 a, Vec3 b) {
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

// A box hung from the scene at a point keeps its distance to it while it swings; a hinge stops at its limit; a
// six-degree joint locks its angles at 0, 0; released actors take their joints with them; bad descriptions are
// refused.
TEST_F(BulletSdk, JointsHoldAndLimit) {
    scene_->setGravity({0, 0, -9.8f});
    // Spherical: the box's centre 1 m to the side of the anchor, so it swings down.
    Actor* ball = Box({1, 0, 5}, {0.1f, 0.1f, 0.1f}, 1, 0);
    JointDesc desc;
    desc.type = kJointSpherical;
    desc.actors[0] = ball;
    desc.anchor = {0, 0, 5};
    desc.axis = {1, 0, 0};
    desc.normal = {0, 1, 0};
    desc.swing1 = 3.0f;
    desc.twistLow = -3.0f;
    desc.twistHigh = 3.0f;
    Joint* spherical = scene_->createJoint(desc);
    ASSERT_NE(spherical, nullptr);
    EXPECT_EQ(spherical->getType(), kJointSpherical);
    EXPECT_EQ(spherical->getActor(0), ball);
    EXPECT_EQ(spherical->getActor(1), nullptr);
    // Hinge about y with a limit of 0.5 rad: a bar along +x hinged at its end stops 0.5 rad below level.
    Actor* bar = Box({11, 0, 5}, {1, 0.1f, 0.1f}, 1, 0);
    desc.type = kJointRevolute;
    desc.actors[0] = bar;
    desc.anchor = {10, 0, 5};
    desc.axis = {0, 1, 0};
    desc.normal = {1, 0, 0};
    desc.twistLow = -0.5f;
    desc.twistHigh = 0.5f;
    ASSERT_NE(scene_->createJoint(desc), nullptr);
    // Six-degree locked in angle: a bar along +x stays level.
    Actor* locked = Box({21, 0, 5}, {1, 0.1f, 0.1f}, 1, 0);
    desc.type = kJointD6;
    desc.actors[0] = locked;
    desc.anchor = {20, 0, 5};
    desc.twistLow = desc.twistHigh = desc.swing1 = desc.swing2 = 0;
    ASSERT_NE(scene_->createJoint(desc), nullptr);
    EXPECT_EQ(scene_->getNbJoints(), 3u);

    for (int i = 0; i < 120; ++i) {
        Step(1.0f / 60);
        ASSERT_NEAR(Distance(ball->getGlobalPosition(), {0, 0, 5}), 1.0f, 0.1f);  // the solver is soft
    }
    EXPECT_LT(ball->getGlobalPosition().z, 4.7f);  // it swung
    // The bar's far end: 0.5 rad below level, 1 m out: z = 5 - sin(0.5) (within the solver's softness).
    EXPECT_NEAR(bar->getGlobalPosition().z, 5.0f - std::sin(0.5f), 0.08f);
    EXPECT_NEAR(locked->getGlobalPosition().z, 5.0f, 0.05f);

    scene_->releaseActor(*bar);
    EXPECT_EQ(scene_->getNbJoints(), 2u);
    scene_->releaseJoint(*spherical);
    EXPECT_EQ(scene_->getNbJoints(), 1u);

    // Refusals: no actor, a static first actor, one actor twice, axis not unit, axis not at right angles.
    Actor* ground = Box({0, 0, -10}, {1, 1, 1}, 0, 0);
    JointDesc bad;
    EXPECT_EQ(scene_->createJoint(bad), nullptr);
    bad.actors[0] = ground;
    EXPECT_EQ(scene_->createJoint(bad), nullptr);
    bad.actors[0] = bad.actors[1] = locked;
    EXPECT_EQ(scene_->createJoint(bad), nullptr);
    bad.actors[1] = ground;
    bad.axis = {2, 0, 0};
    EXPECT_EQ(scene_->createJoint(bad), nullptr);
    bad.axis = {1, 0, 0};
    bad.normal = {1, 0, 0};
    EXPECT_EQ(scene_->createJoint(bad), nullptr);
    EXPECT_EQ(scene_->getNbJoints(), 1u);
}

// A joined group sleeps only when all of it sleeps.
TEST_F(BulletSdk, GroupSleepingFollowsJoints) {
    Box({0, 0, -1}, {10, 10, 1}, 0, 0);
    Actor* a = Box({0, 0, 0.1f}, {0.1f, 0.1f, 0.1f}, 1, 0);
    Actor* b = Box({0.3f, 0, 0.1f}, {0.1f, 0.1f, 0.1f}, 1, 0);
    Actor* apart = Box({5, 0, 0.1f}, {0.1f, 0.1f, 0.1f}, 1, 0);
    JointDesc desc;
    desc.actors[0] = a;
    desc.actors[1] = b;
    desc.anchor = {0.15f, 0, 0.1f};
    ASSERT_NE(scene_->createJoint(desc), nullptr);
    a->putToSleep();
    EXPECT_TRUE(a->isSleeping());
    EXPECT_FALSE(a->isGroupSleeping());  // b is awake
    b->putToSleep();
    apart->wakeUp(1);
    EXPECT_TRUE(a->isGroupSleeping());
    EXPECT_TRUE(b->isGroupSleeping());
    EXPECT_FALSE(apart->isGroupSleeping());
}

// What a shape and its meshes give back for drawing: the description as made (group and flags as now), a hull's
// faces as triangles that close its surface, a triangle mesh's own triangles.
TEST_F(BulletSdk, ShapesAndMeshesSaveTheirDescriptions) {
    Actor* box = Box({1, 2, 3}, {0.5f, 0.25f, 2}, 0, 4);
    ASSERT_NE(box, nullptr);
    Shape* shape = box->getShapes()[0];
    shape->setGroup(7);
    shape->setFlag(kShapeFlagVisualization, true);
    ShapeDesc saved;
    shape->saveToDesc(saved);
    EXPECT_EQ(saved.type, kShapeBox);
    EXPECT_FLOAT_EQ(saved.dimensions.y, 0.25f);
    EXPECT_EQ(saved.group, 7u);
    EXPECT_EQ(saved.flags, kShapeFlagVisualization);

    // A cube of side 2 and its centre point: 8 corners, 6 square faces = 12 triangles whose oriented areas cancel (a
    // closed surface) and whose areas sum to 6 squares of side 2 - 2 x 0.04 (Bullet's margin pulls each face in).
    const float cube[] = {-1, -1, -1, 1, -1, -1, -1, 1, -1, 1, 1, -1, -1, -1, 1, 1, -1, 1, -1, 1, 1, 1, 1, 1, 0, 0, 0};
    ConvexMesh* hull = Hull(cube, 9);
    ASSERT_NE(hull, nullptr);
    TriangleMeshDesc faces;
    hull->saveToDesc(faces);
    ASSERT_EQ(faces.numVertices, 8u);
    ASSERT_EQ(faces.numTriangles, 12u);
    const auto* points = static_cast<const Vec3*>(faces.points);
    const auto* corners = static_cast<const uint32_t*>(faces.triangles);
    double area = 0, oriented[3] = {0, 0, 0};
    for (uint32_t t = 0; t < faces.numTriangles; ++t) {
        ASSERT_LT(corners[3 * t], 8u);
        ASSERT_LT(corners[3 * t + 1], 8u);
        ASSERT_LT(corners[3 * t + 2], 8u);
        const Vec3 a = points[corners[3 * t]], b = points[corners[3 * t + 1]], c = points[corners[3 * t + 2]];
        const double u[3] = {b.x - a.x, b.y - a.y, b.z - a.z}, v[3] = {c.x - a.x, c.y - a.y, c.z - a.z};
        const double n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
        area += std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]) / 2;
        for (int i = 0; i < 3; ++i)
            oriented[i] += n[i] / 2;
    }
    EXPECT_NEAR(area, 6 * 1.92 * 1.92, 0.02);
    for (double o : oriented)
        EXPECT_NEAR(o, 0.0, 1e-4);

    const float flat[] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    const uint32_t one[] = {0, 2, 1};
    TriangleMeshDesc meshDesc;
    meshDesc.numVertices = 3;
    meshDesc.numTriangles = 1;
    meshDesc.points = flat;
    meshDesc.triangles = one;
    TriangleMesh* mesh = sdk_->createTriangleMesh(meshDesc);
    ASSERT_NE(mesh, nullptr);
    TriangleMeshDesc back;
    mesh->saveToDesc(back);
    ASSERT_EQ(back.numTriangles, 1u);
    EXPECT_EQ(static_cast<const uint32_t*>(back.triangles)[1], 2u);
    EXPECT_FLOAT_EQ(static_cast<const float*>(back.points)[3], 1.0f);
}

// The debug renderable: nothing while the scale is 0; the collision shapes switch draws a box's edges, all of them on
// the box's surface, in an opaque colour.
TEST_F(BulletSdk, DebugRenderableDrawsTheSwitchedShapes) {
    ASSERT_NE(Box({10, 0, 0}, {1, 2, 3}, 0, 0), nullptr);
    EXPECT_EQ(scene_->getDebugRenderable(), nullptr);
    ASSERT_TRUE(sdk_->setParameter(kParamVisualizationScale, 1));
    const DebugRenderable* none = scene_->getDebugRenderable();
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->nbLines, 0u);
    ASSERT_TRUE(sdk_->setParameter(kParamVisualizeCollisionShapes, 1));
    const DebugRenderable* drawn = scene_->getDebugRenderable();
    ASSERT_NE(drawn, nullptr);
    ASSERT_GE(drawn->nbLines, 12u);
    for (uint32_t i = 0; i < drawn->nbLines; ++i) {
        const DebugLine& line = drawn->lines[i];
        EXPECT_EQ(line.color >> 24, 0xFFu);
        for (const Vec3& p : {line.p0, line.p1}) {
            // On the surface: inside the box's extents, and on one of its six planes (Bullet's margin aside).
            EXPECT_LE(std::fabs(p.x - 10), 1.05f);
            EXPECT_LE(std::fabs(p.y), 2.05f);
            EXPECT_LE(std::fabs(p.z), 3.05f);
            const float off = std::min({std::fabs(std::fabs(p.x - 10) - 1), std::fabs(std::fabs(p.y) - 2),
                                        std::fabs(std::fabs(p.z) - 3)});
            EXPECT_LE(off, 0.05f);
        }
    }
}
