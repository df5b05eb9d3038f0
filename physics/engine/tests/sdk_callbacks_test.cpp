// The runtime callbacks through the engine: vehicles touching objects and characters on Bullet, the owner lookup and
// the wheel filter on scripted contacts, the modify sink, the allocator and the output stream.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <thread>

#include "physics/engine/collision_groups.h"
#include "physics/engine/physics_engine_impl.h"
#include "physics/engine/physics_events.h"
#include "physics/engine/tests/test_objects.h"
#include "platform/physics_sdk/record/record_backend.h"
#include "tools/physics_test_scenes.h"

namespace {

void Frame(IPhysicsEngine* engine, int frames = 1) {
    for (int i = 0; i < frames; ++i) {
        engine->Update(1.0f / 60.0f);
        engine->UpdateScenesOnly(1.0f / 60.0f);
    }
}

class OnBullet : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(nx::SelectBackend("bullet"));
        physics_tools::InstallTestScenes();
        engine_ = IPhysicsEngine::Instance();
        ASSERT_TRUE(engine_->Initialize(nullptr, "", 10000.0f, false));
        const double origin[3] = {0, 0, 0};
        scene_ = engine_->CreateScene(origin, nullptr, 0);
        ASSERT_NE(scene_, nullptr);
    }
    void TearDown() override {
        IPhysicsEngine::Instance()->Shutdown();
        SetPhysicsSceneMgrFactory(nullptr);
    }
    IPhysicsEngine* engine_ = nullptr;
    IPhysicsScene* scene_ = nullptr;
};

// The whole road: a group-10 body dropped on group-5 collidables, pause, time scale, a post from another thread,
// shutdown and a second start.
TEST_F(OnBullet, VehicleOnObjectReportsTwiceWithPointsThenTheEngineCycles) {
    TestCollidable object(kObject), vehicle(kVehicle);
    ASSERT_NE(physics_tools::AddBox(scene_, object.GetHandle(), kObject, {0, 0, -0.5f}, {5, 5, 0.5f}, 0), nullptr);
    nx::Actor* body =
        physics_tools::AddBox(scene_, vehicle.GetHandle(), kVehicle, {0, 0, 0.6f}, {0.5f, 0.5f, 0.5f}, 10.0f);
    ASSERT_NE(body, nullptr);
    Frame(engine_, 60);
    ASSERT_FALSE(vehicle.contacts.empty());
    EXPECT_TRUE(object.contacts.empty());
    // The last frame: once with the object, once with itself; the resting 10 kg push with m g.
    vehicle.contacts.clear();
    vehicle.ContactPoints().clear();
    Frame(engine_);
    ASSERT_EQ(vehicle.contacts.size(), 2u);
    EXPECT_EQ(vehicle.contacts[0].other, &object);
    EXPECT_EQ(vehicle.contacts[1].other, &vehicle);
    EXPECT_NEAR(std::fabs(vehicle.contacts[0].force.z), 98.0f, 2.0f);
    ASSERT_FALSE(vehicle.ContactPoints().empty());
    for (const PhysicsVec3& p : vehicle.ContactPoints()) {
        EXPECT_NEAR(p.z, 0.0f, 0.05f);
        EXPECT_LE(std::fabs(p.x), 0.51f);
    }

    // Paused: nothing moves, but events still run.
    nx::Actor* ball = physics_tools::AddSphere(scene_, object.GetHandle(), kObject, {20, 0, 5}, 0.5f, 1.0f);
    ASSERT_NE(ball, nullptr);
    engine_->SetSimulationPaused(true);
    bool ran = false;
    engine_->PostEvent(new FnEvent([&](bool) { ran = true; }));
    Frame(engine_, 10);
    EXPECT_TRUE(ran);
    EXPECT_EQ(ball->getGlobalPose().t.z, 5.0f);
    // Half time: the step started before the pause (1/60 s) is fetched first, then 30 frames of 1/120 s make 15
    // sub-steps: 16 in all, by semi-implicit Euler a drop of g dt^2 16 x 17 / 2.
    engine_->SetSimulationPaused(false);
    engine_->SetTimeScale(0.5f);
    Frame(engine_, 31);
    const double dt = 1.0 / 60.0;
    const double drop = 9.8 * dt * dt * 16 * 17 / 2;
    EXPECT_NEAR(5.0 - ball->getGlobalPose().t.z, drop, 0.005);

    // Another thread posts; the next frame runs it.
    int posted = 0;
    std::thread other([&] { engine_->PostEvent(new FnEvent([&](bool discard) { posted += discard ? 10 : 1; })); });
    other.join();
    EXPECT_EQ(posted, 0);
    Frame(engine_);
    EXPECT_EQ(posted, 1);

    engine_->Shutdown();
    engine_ = IPhysicsEngine::Instance();
    EXPECT_FALSE(engine_->IsInitialized());
    ASSERT_TRUE(engine_->Initialize(nullptr, "", 10000.0f, false));
    const double origin[3] = {0, 0, 0};
    EXPECT_NE(engine_->CreateScene(origin, nullptr, 0), nullptr);
    EXPECT_EQ(engine_->GetSceneCount(), 1u);
}

// The pair table keeps vehicles and characters apart; with that pair switched on, the modify sink still takes the
// push away while the character hears of the vehicle.
TEST_F(OnBullet, VehicleThroughCharacterIsReportedButDoesNotPush) {
    scene_->SetGroupCollisionFlag(kVehicle, kNPC, true);
    TestCollidable ground(kTerrain), npc(kNPC), vehicle(kVehicle);
    ASSERT_NE(physics_tools::AddBox(scene_, ground.GetHandle(), kTerrain, {0, 0, -0.5f}, {20, 20, 0.5f}, 0), nullptr);
    nx::Actor* npcBody = physics_tools::AddBox(scene_, npc.GetHandle(), kNPC, {2, 0, 0.5f}, {0.4f, 0.4f, 0.5f}, 80);
    nx::Actor* car =
        physics_tools::AddBox(scene_, vehicle.GetHandle(), kVehicle, {0, 0, 0.5f}, {0.5f, 0.5f, 0.5f}, 500);
    ASSERT_NE(npcBody, nullptr);
    ASSERT_NE(car, nullptr);
    // The vehicle rolls into the character along x.
    Frame(engine_, 2);
    ASSERT_TRUE(scene_->GetSdkScene() != nullptr);
    car->setGlobalPose(nx::TranslationPose(0.5f, 0, 0.5f));
    for (int frame = 0; frame < 40; ++frame) {
        car->setGlobalPose(nx::TranslationPose(0.5f + 0.1f * frame, 0, 0.5f));
        Frame(engine_);
    }
    EXPECT_NEAR(npcBody->getGlobalPose().t.x, 2.0f, 0.01f);
    EXPECT_NEAR(npcBody->getGlobalPose().t.y, 0.0f, 0.01f);
    ASSERT_FALSE(npc.contacts.empty());
    EXPECT_EQ(npc.contacts[0].other, &vehicle);
    EXPECT_TRUE(vehicle.contacts.empty());
    EXPECT_TRUE(vehicle.ContactPoints().empty());
}

TEST(ContactModify, KeepsTheContactWithoutImpulse) {
    PhysicsEngineImpl::physicsContactModify modify;
    uint32_t changeFlags = 0;
    nx::ContactCallbackData data;
    data.minImpulse = 1;
    EXPECT_TRUE(modify.onContactConstraint(changeFlags, nullptr, nullptr, 0, 0, data));
    EXPECT_EQ(changeFlags, 3u);
    EXPECT_EQ(data.minImpulse, 0.0f);
    EXPECT_EQ(data.maxImpulse, 0.0f);
}

TEST(ErrorStream, DropsErrorsAndAsksToBreakOnAsserts) {
    PhysicsEngineImpl::PhysicsErrorStream stream(nullptr);
    stream.reportError(1, "ignored", __FILE__, __LINE__);
    stream.print("ignored");
    EXPECT_EQ(stream.reportAssertViolation("x", __FILE__, __LINE__), 2u);
}

TEST(Allocator, MallocReallocFree) {
    NewHandlerAllocator allocator;
    void* block = allocator.malloc(16, 0);
    ASSERT_NE(block, nullptr);
    block = allocator.realloc(block, 64);
    ASSERT_NE(block, nullptr);
    allocator.free(block);
    allocator.free(allocator.mallocDEBUG(8, "file", 1, "class", 0));
}

// ---- Scripted contacts on the recording runtime -------------------------------------------------------------------

class Scripted : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(nx::SelectBackend("record"));
        nx::record::Reset();
        physics_tools::InstallTestScenes();
        engine_ = IPhysicsEngine::Instance();
        ASSERT_TRUE(engine_->Initialize(nullptr, "", 10000.0f, false));
        const double origin[3] = {0, 0, 0};
        scene_ = engine_->CreateScene(origin, nullptr, 0);
        ASSERT_NE(scene_, nullptr);
        // From here on every frame fetches the step the previous one started.
        Frame(engine_);
    }
    void TearDown() override {
        IPhysicsEngine::Instance()->Shutdown();
        SetPhysicsSceneMgrFactory(nullptr);
        nx::SelectBackend("bullet");
    }
    static nx::ContactPoint Point(float x) { return {{x, 0, 0}, 0, 1}; }

    IPhysicsEngine* engine_ = nullptr;
    IPhysicsScene* scene_ = nullptr;
};

TEST_F(Scripted, WheelPointsAreLeftOutAndDeadOwnersIgnored) {
    TestCollidable vehicle(kVehicle), object(kObject);
    nx::Actor* car = physics_tools::AddBox(scene_, vehicle.GetHandle(), kVehicle, {0, 0, 0}, {1, 1, 1}, 1);
    nx::Actor* rock = physics_tools::AddBox(scene_, object.GetHandle(), kObject, {0, 0, 0}, {1, 1, 1}, 0);
    ASSERT_NE(car, nullptr);
    ASSERT_NE(rock, nullptr);
    nx::Shape* wheel = nx::record::MakeLooseShape(*car, nx::kShapeWheel);

    nx::ContactPair pair{};
    pair.actors[0] = rock;
    pair.actors[1] = car;
    pair.sumNormalForce = {0, 0, 5};
    pair.shapePairs.push_back({{rock->getShapes()[0], car->getShapes()[0]}, {{{0, 0, 1}, {Point(1), Point(2)}}}});
    pair.shapePairs.push_back({{rock->getShapes()[0], wheel}, {{{0, 0, 1}, {Point(3), Point(4), Point(5)}}}});
    pair.shapePairs.push_back({{nullptr, car->getShapes()[0]}, {{{0, 0, 1}, {Point(6)}}}});
    nx::record::QueueContact(scene_->GetSdkScene(), pair, nx::kNotifyOnTouch);
    Frame(engine_);
    ASSERT_EQ(vehicle.contacts.size(), 2u);
    EXPECT_EQ(vehicle.contacts[0].other, &object);
    EXPECT_EQ(vehicle.contacts[0].force.z, 5.0f);
    EXPECT_EQ(vehicle.contacts[1].other, &vehicle);
    ASSERT_EQ(vehicle.ContactPoints().size(), 2u);
    EXPECT_EQ(vehicle.ContactPoints()[0].x, 1.0f);
    EXPECT_EQ(vehicle.ContactPoints()[1].x, 2.0f);
    EXPECT_TRUE(object.contacts.empty());

    // The object's owner is gone: its handle is stale, the pair is ignored.
    vehicle.contacts.clear();
    auto* gone = new TestCollidable(kObject);
    rock->userData = reinterpret_cast<void*>(static_cast<uintptr_t>(gone->GetHandle()));
    delete gone;
    nx::record::QueueContact(scene_->GetSdkScene(), pair, nx::kNotifyOnTouch);
    Frame(engine_);
    EXPECT_TRUE(vehicle.contacts.empty());
}

TEST_F(Scripted, CharacterHearsOfTheVehicleWithoutPoints) {
    TestCollidable vehicle(kVehicle), npc(kNPC), level(kLevel);
    nx::Actor* car = physics_tools::AddBox(scene_, vehicle.GetHandle(), kVehicle, {0, 0, 0}, {1, 1, 1}, 1);
    nx::Actor* man = physics_tools::AddBox(scene_, npc.GetHandle(), kNPC, {0, 0, 0}, {1, 1, 1}, 1);
    nx::Actor* wall = physics_tools::AddBox(scene_, level.GetHandle(), kLevel, {0, 0, 0}, {1, 1, 1}, 0);
    nx::ContactPair pair{};
    pair.actors[0] = car;
    pair.actors[1] = man;
    pair.shapePairs.push_back({{car->getShapes()[0], man->getShapes()[0]}, {{{0, 0, 1}, {Point(1)}}}});
    nx::record::QueueContact(scene_->GetSdkScene(), pair, nx::kNotifyOnTouch);
    pair.actors[1] = wall;
    nx::record::QueueContact(scene_->GetSdkScene(), pair, nx::kNotifyOnTouch);
    Frame(engine_);
    ASSERT_EQ(npc.contacts.size(), 1u);
    EXPECT_EQ(npc.contacts[0].other, &vehicle);
    EXPECT_TRUE(vehicle.contacts.empty());
    EXPECT_TRUE(level.contacts.empty());
    EXPECT_TRUE(vehicle.ContactPoints().empty());
}

// The scene the engine makes carries the engine's sinks and the vehicle notifications.
TEST_F(Scripted, SceneSetUp) {
    const auto log = nx::record::LogTexts({"createScene", "setActorGroupPairFlags", "setUser"});
    EXPECT_EQ(log, (std::vector<std::string>{
                       "createScene maxTimestep 0.0166667 maxIter 8 method 0 simType 0 flags 0x44",
                       "setActorGroupPairFlags 10 4 0x2", "setActorGroupPairFlags 10 2 0x107fe",
                       "setActorGroupPairFlags 10 5 0x7fe", "setUserContactReport", "setUserContactModify"}));
}

}  // namespace
