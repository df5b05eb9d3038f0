// Physics actors: paging of the body and what a paged-out actor keeps, deferred and direct writes, units, owner
// handles, attached pageables; and the ray caster's hit list.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

#include "physics/engine/collision_groups.h"
#include "physics/engine/physics_engine.h"
#include "physics/engine/physics_scene.h"
#include "physics/objects/physics_actor.h"
#include "physics/objects/physics_raycast.h"
#include "platform/physics_sdk/record/record_backend.h"
#include "tools/physics_test_scenes.h"

namespace {

class Owner final : public IPhysicsCollidable {
public:
    Owner() : IPhysicsCollidable(kObject) {}
    void OnTrigger(IPhysicsCollidable*) override {}
    void GetGlobalPose(float*) override {}
    bool AddToScene(CreationRecord*) override { return true; }
    void Update(float, bool) override {}
};

class Actors : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(nx::SelectBackend("record"));
        nx::record::Reset();
        physics_tools::InstallTestScenes();
        ASSERT_TRUE(IPhysicsEngine::Instance()->Initialize(nullptr, "", 10000.0f, false));
        const double origin[3] = {1000, 2000, 0};
        scene_ = IPhysicsEngine::Instance()->CreateScene(origin, nullptr, 0);
        ASSERT_NE(scene_, nullptr);
        Drain();
    }
    void TearDown() override {
        IPhysicsEngine::Instance()->Shutdown();
        nx::SelectBackend("bullet");
    }
    static void Drain() { IPhysicsEngine::Instance()->Update(0.0f); }
    // Two boxes 1 m either side of x, dynamic when mass > 0.
    static nx::ActorDesc Desc(float x, float mass, nx::BodyDesc& body) {
        nx::ActorDesc desc;
        desc.globalPose = nx::TranslationPose(x, 0, 0);
        nx::ShapeDesc shape;
        shape.dimensions = {1, 1, 1};
        shape.localPose = nx::TranslationPose(-1, 0, 0);
        desc.shapes.push_back(shape);
        shape.localPose = nx::TranslationPose(1, 0, 0);
        desc.shapes.push_back(shape);
        body.mass = mass;
        desc.body = mass > 0 ? &body : nullptr;
        return desc;
    }
    IPhysicsScene* scene_ = nullptr;
};

TEST_F(Actors, APagedOutActorKeepsItsDescriptor) {
    nx::BodyDesc body;
    nx::ActorDesc desc = Desc(5, 2, body);
    std::unique_ptr<PhysicsActorImpl> actor(
        PhysicsActorImpl::Create(kObject, &desc, nullptr, scene_, kActorStartPagedOut));
    ASSERT_TRUE(actor);
    EXPECT_TRUE(actor->IsPagedOut());
    EXPECT_TRUE(actor->IsDynamic());
    float box[6];
    actor->GetWorldBounds(box);
    EXPECT_EQ(box[0], 3.402823466e+38f);
    EXPECT_EQ(box[3], -3.402823466e+38f);
    // The sphere of two unit cubes at x 4 and 6: centre 5, radius 1 + sqrt 3.
    EXPECT_FLOAT_EQ(actor->GetBoundingSphere()[0], 5.0f);
    EXPECT_FLOAT_EQ(actor->GetBoundingSphere()[3], 1.0f + std::sqrt(3.0f));
    // Touching spheres intersect.
    PagingSphere touching{{5.0f + 3.0f + 1.0f + std::sqrt(3.0f), 0, 0}, 3.0f};
    EXPECT_TRUE(actor->IntersectsSphere(touching));
    touching.centre[0] += 0.01f;
    EXPECT_FALSE(actor->IntersectsSphere(touching));

    // Group and name reach the descriptor at once; the body made later carries them.
    actor->SetGroup(kDynamicObject);
    actor->SetName("crate");
    EXPECT_EQ(actor->StoredDesc()->group, kDynamicObject);
    EXPECT_EQ(actor->StoredDesc()->shapes[1].group, kDynamicObject);
    EXPECT_STREQ(actor->StoredDesc()->name, "crate");
    // Writes posted while paged out land in the descriptor at the drain.
    const double at[3] = {1500, 2000, 100};  // game units: (5, 0, 1) m from the origin
    actor->SetPosition(at);
    actor->SetMass(7);
    Drain();
    EXPECT_FLOAT_EQ(actor->StoredDesc()->globalPose.t.x, 5.0f);
    EXPECT_FLOAT_EQ(actor->StoredDesc()->globalPose.t.z, 1.0f);
    EXPECT_EQ(actor->StoredDesc()->body->mass, 7.0f);
    nx::record::ClearLog();
    ASSERT_TRUE(actor->PageIn());
    EXPECT_FALSE(actor->PageIn());
    EXPECT_EQ(nx::record::LogTexts({"createActor"}),
              std::vector<std::string>{"createActor dynamic shapes 2 type 2 group 15 actorGroup 15"});
    EXPECT_STREQ(actor->LiveActor()->getName(), "crate");
    double position[3];
    actor->GetPosition(position);
    EXPECT_DOUBLE_EQ(position[0], 1500.0);
    EXPECT_DOUBLE_EQ(position[2], 100.0);

    // A write posted while live and run after the page-out ends in the descriptor and survives the next page-in.
    const double later[3] = {1000, 2000, 300};
    actor->SetPosition(later);
    ASSERT_TRUE(actor->PageOut());
    EXPECT_FALSE(actor->PageOut());
    Drain();
    EXPECT_FLOAT_EQ(actor->StoredDesc()->globalPose.t.z, 3.0f);
    ASSERT_TRUE(actor->PageIn());
    EXPECT_FLOAT_EQ(actor->LiveActor()->getGlobalPosition().z, 3.0f);

    // A static actor paged out has no body to take a mass or a damping.
    nx::ActorDesc rockDesc = Desc(0, 0, body);
    std::unique_ptr<PhysicsActorImpl> rock(
        PhysicsActorImpl::Create(kObject, &rockDesc, nullptr, scene_, kActorStartPagedOut));
    rock->SetMass(3);
    rock->SetLinearDamping(0.5f);
    Drain();
    EXPECT_EQ(rock->StoredDesc()->body, nullptr);
    EXPECT_FALSE(rock->IsDynamic());
}

TEST_F(Actors, DirectWritesBetweenStepsDeferredDuringOneAndNothingForADeadActor) {
    nx::BodyDesc body;
    nx::ActorDesc desc = Desc(0, 1, body);
    std::unique_ptr<PhysicsActorImpl> actor(PhysicsActorImpl::Create(kObject, &desc, nullptr, scene_, 0));
    ASSERT_FALSE(actor->IsPagedOut());
    nx::record::ClearLog();
    actor->SetGroup(kDoor);  // idle scene: at once
    EXPECT_EQ(nx::record::LogTexts({"actor.setGroup"}), std::vector<std::string>{"actor.setGroup 9"});
    scene_->Simulate(0.016f);
    actor->SetGroup(kLevel);  // running: deferred
    actor->EnableGravity(false);
    actor->SetKinematic();
    EXPECT_EQ(nx::record::LogTexts({"actor.setGroup"}).size(), 1u);
    IPhysicsEngine::Instance()->Update(0.016f);
    EXPECT_EQ(nx::record::LogTexts({"actor.setGroup", "actor.raiseBodyFlag"}),
              (std::vector<std::string>{"actor.setGroup 9", "actor.setGroup 6", "actor.raiseBodyFlag 0x1",
                                        "actor.raiseBodyFlag 0x80"}));
    EXPECT_TRUE(actor->IsGravityDisabled());

    // Owner by handle: a stale owner reads as none.
    auto owner = std::make_unique<Owner>();
    actor->SetOwner(owner.get());
    EXPECT_EQ(actor->GetOwner(), owner.get());
    owner.reset();
    EXPECT_EQ(actor->GetOwner(), nullptr);

    // Units: an impulse of 100 game units is 1 N s.
    nx::record::ClearLog();
    const float impulse[3] = {100, 0, 0};
    actor->AddImpulse(impulse);
    EXPECT_EQ(nx::record::LogTexts({"actor.addForce"}), std::vector<std::string>{"actor.addForce 1 0 0 mode 1 wake 1"});

    // A write whose actor is gone by the drain does nothing.
    const double at[3] = {0, 0, 0};
    actor->SetPosition(at);
    actor.reset();
    IPhysicsEngine::Instance()->Update(0.016f);
}

TEST_F(Actors, AttachedPageablesFollowAndWrappedBodiesAreNeverPaged) {
    nx::BodyDesc body;
    nx::ActorDesc parentDesc = Desc(0, 0, body), childDesc = Desc(10, 0, body);
    std::unique_ptr<PhysicsActorImpl> parent(
        PhysicsActorImpl::Create(kLevel, &parentDesc, nullptr, scene_, kActorStartPagedOut));
    std::unique_ptr<PhysicsActorImpl> child(
        PhysicsActorImpl::Create(kDoor, &childDesc, nullptr, scene_, kActorStartPagedOut));
    EXPECT_FALSE(parent->AttachPageable(nullptr));
    EXPECT_FALSE(parent->DetachPageable(child.get()));
    ASSERT_TRUE(parent->AttachPageable(child.get()));
    EXPECT_EQ(child->GetParentPageable(), parent.get());
    parent->PageIn();
    EXPECT_FALSE(child->IsPagedOut());
    parent->PageOut();
    EXPECT_TRUE(child->IsPagedOut());
    EXPECT_TRUE(parent->DetachPageable(child.get()));

    nx::ActorDesc wallDesc = Desc(0, 0, body);
    IPhysicsActor* wall = scene_->CreateActor(wallDesc, kLevel);
    ASSERT_NE(wall, nullptr);
    EXPECT_FALSE(wall->IsPageable());
    EXPECT_FALSE(wall->IsPagedOut());
    EXPECT_EQ(wall->GetShape(0)->getGroup(), kLevel);
    scene_->ReleaseObject(wall);
    EXPECT_EQ(wall, nullptr);
}

}  // namespace
