// Triggers on the Bullet runtime through the engine: a body moving through a trigger reaches its owner once per
// step whether entering, staying or leaving; two triggers tell it twice; a trigger meeting a trigger tells the
// other's owner; flags 0 make a box that tells nothing; a shape kind other than a box makes no actor.
#include <gtest/gtest.h>

#include <vector>

#include "physics/engine/collision_groups.h"
#include "physics/engine/handles.h"
#include "physics/engine/physics_engine.h"
#include "physics/scene/physics_trigger.h"
#include "physics/scene/tests/scene_fakes.h"
#include "tools/physics_test_scenes.h"

namespace {

// Records every OnTrigger.
class Recorder final : public IPhysicsCollidable {
public:
    Recorder() : IPhysicsCollidable(kDynamicObject) {}
    void OnTrigger(IPhysicsCollidable* other) override { told.push_back(other); }
    void GetGlobalPose(float*) override {}
    bool AddToScene(CreationRecord*) override { return true; }
    void Update(float, bool) override {}
    std::vector<IPhysicsCollidable*> told;
};

class Triggers : public testing::Test {
protected:
    void SetUp() override {
        engine_ = StartBulletEngine(observer_);
        ASSERT_NE(engine_, nullptr);
        InstallPhysicsTriggers();
        scene_ = engine_->GetScene(0);
        const float none[3] = {0, 0, 0};
        scene_->SetGravity(none);
    }
    void TearDown() override {
        engine_->GetSceneMgr()->SetPositionObserver(nullptr);
        engine_->Shutdown();
        SetPhysicsObjectCreators({});
    }
    // A box trigger 2 m on a side around a point (centimetres).
    uint32_t Trigger(IPhysicsCollidable* owner, double x, uint32_t flags, uint32_t kind = 1) {
        uint32_t handle = 0;
        engine_->AddTrigger(&handle, scene_, owner, {x, 0, 100, 100, 100, 100}, kind, flags);
        return handle;
    }
    void Frame() {
        engine_->UpdateScenesOnly(1.0f / 60);
        engine_->Update(1.0f / 60);
    }

    FakeObserver observer_;
    IPhysicsEngine* engine_ = nullptr;
    IPhysicsScene* scene_ = nullptr;
};

TEST_F(Triggers, AWalkerIsToldOncePerStep) {
    Recorder owner, walker;
    const uint32_t handle = Trigger(&owner, 0, 7);
    ASSERT_NE(handle, 0u);
    engine_->Update(1.0f / 60);  // the add runs
    IPhysicsTrigger* trigger = PhysicsHandleMgr<IPhysicsTrigger>::Get(handle);
    ASSERT_NE(trigger, nullptr);
    EXPECT_TRUE(trigger->IsInScene());
    EXPECT_EQ(trigger->GetCollisionGroup(), kTrigger);
    // A body walking along x at 1.5 m a step: outside, inside for two steps, outside.
    nx::Actor* body = physics_tools::AddSphere(scene_, walker.GetHandle(), 0, {-3, 0, 1}, 0.25f, 10);
    ASSERT_NE(body, nullptr);
    const float path[] = {-3, -0.75f, 0.75f, 3, 5};
    std::vector<size_t> told;
    for (float x : path) {
        body->setGlobalPosition({x, 0, 1});
        Frame();
        told.push_back(walker.told.size());
    }
    // Entering, staying and leaving each tell the walker once, with the trigger's owner.
    EXPECT_EQ(told, (std::vector<size_t>{0, 1, 2, 3, 3}));
    for (IPhysicsCollidable* other : walker.told)
        EXPECT_EQ(other, &owner);
    EXPECT_TRUE(owner.told.empty());
    engine_->RemoveTrigger(handle);
    engine_->Update(1.0f / 60);
    EXPECT_FALSE(PhysicsHandleMgr<IPhysicsTrigger>::IsValid(handle));
}

TEST_F(Triggers, TwoTriggersTriggerMeetingTriggerFlagsZeroAndOtherKinds) {
    Recorder first, second, quiet, walker;
    Trigger(&first, 0, 1);
    Trigger(&second, 50, 1);   // overlaps the first
    Trigger(&quiet, 1000, 0);  // a plain box
    const uint32_t noBox = Trigger(&quiet, 2000, 7, 0);
    engine_->Update(1.0f / 60);
    nx::Actor* body = physics_tools::AddSphere(scene_, walker.GetHandle(), 0, {0.25f, 0, 1}, 0.25f, 10);
    ASSERT_NE(body, nullptr);
    Frame();
    // In both triggers: told twice, once by each.
    ASSERT_EQ(walker.told.size(), 2u);
    EXPECT_NE(walker.told[0], walker.told[1]);
    // The two triggers meet: each owner is told of the other.
    ASSERT_EQ(second.told.size(), 1u);
    EXPECT_EQ(second.told[0], &first);
    ASSERT_EQ(first.told.size(), 1u);
    EXPECT_EQ(first.told[0], &second);
    // Flags 0: a box that tells nothing; another shape kind: no actor and not in the scene.
    body->setGlobalPosition({10, 0, 1});
    Frame();
    EXPECT_EQ(walker.told.size(), 2u);
    IPhysicsTrigger* none = PhysicsHandleMgr<IPhysicsTrigger>::Get(noBox);
    ASSERT_NE(none, nullptr);
    EXPECT_FALSE(none->IsInScene());
    EXPECT_EQ(none->GetActorCount(), 0u);
    EXPECT_TRUE(quiet.told.empty());
    // Refused, it stays made until it is removed; the others go with their scene.
    engine_->RemoveTrigger(noBox);
    engine_->Update(1.0f / 60);
    EXPECT_FALSE(PhysicsHandleMgr<IPhysicsTrigger>::IsValid(noBox));
}

}  // namespace
