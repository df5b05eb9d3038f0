// Conformance of the Bullet backend: the heap through the user allocator, fixed sub-steps, the group matrix, contact
// reports with their forces and events, contact modification and the refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/physics_sdk/physics_sdk.h"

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
    ActorDesc twoShapes;
    twoShapes.shapes.resize(2);
    EXPECT_EQ(scene_->createActor(twoShapes), nullptr);
    EXPECT_EQ(Box({0, 0, 0}, {1, 1, 1}, 1, 32), nullptr);
    EXPECT_EQ(Box({0, 0, 0}, {0, 1, 1}, 1, 0), nullptr);
    ActorDesc massless;
    massless.shapes.resize(1);
    BodyDesc body;
    body.mass = 0;
    massless.body = &body;
    EXPECT_EQ(scene_->createActor(massless), nullptr);
    ActorDesc wheel;
    wheel.shapes.resize(1);
    wheel.shapes[0].type = kShapeWheel;
    EXPECT_EQ(scene_->createActor(wheel), nullptr);
    EXPECT_EQ(messages_.lines.size(), 5u);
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
