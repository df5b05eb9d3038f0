// A shot's push on the real Bullet runtime: fired at a target with a body of the physics scene in the line of fire, a
// dynamic body of the ragdoll or dynamic-object group is pushed along the shot; a static body, a character's body and
// a body of a group the shot does not test stay where they are.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "game/entities/game_world.h"
#include "game/entities/tests/actor_test_support.h"
#include "game/entities/weapon_type.h"
#include "physics/engine/collision_groups.h"
#include "physics/engine/handles.h"
#include "physics/engine/physics_engine.h"
#include "physics/engine/physics_objects.h"
#include "physics/engine/physics_scene.h"
#include "physics/objects/physics_actor.h"
#include "platform/physics_sdk/physics_sdk.h"
#include "scene/v3d_object.h"
#include "scene/v3d_scene.h"
#include "tools/physics_test_scenes.h"

namespace {

using actortest::ActorTest;

WeaponType g_rifle;

// The shooter's physics character: only its bullet force matters here.
class Shooter final : public IPhysicsCharacter {
public:
    explicit Shooter(IPhysicsScene* scene) : IPhysicsCharacter(kNPC, scene) {}
    void OnTrigger(IPhysicsCollidable*) override {}
    void GetGlobalPose(float*) override {}
    bool AddToScene(CreationRecord*) override { return true; }
    void Update(float, bool) override {}
    float GetBulletForce() const override { return 40.0f; }
};

// What a body in the line of fire belongs to: a collidable of the group whose first actor wraps the body.
class BodyOwner final : public IPhysicsCollidable {
public:
    explicit BodyOwner(int32_t group) : IPhysicsCollidable(group) {}
    ~BodyOwner() override { delete actor; }
    void OnTrigger(IPhysicsCollidable*) override {}
    void GetGlobalPose(float*) override {}
    bool AddToScene(CreationRecord*) override { return true; }
    void Update(float, bool) override {}
    IPhysicsActor* GetActor(uint32_t index) override { return index == 0 ? actor : nullptr; }
    uint32_t GetActorCount() const override { return actor ? 1 : 0; }
    PhysicsActorImpl* actor = nullptr;
};

class ShotPushTest : public ActorTest {
protected:
    void SetUp() override {
        ActorTest::SetUp();
        g_rifle = WeaponType{};
        g_rifle.name = "rifle";
        g_rifle.flags = kWeaponRifle | kWeaponTwoHanded;
        g_rifle.tracerId = 5;
        g_rifle.tracerStep = 1;
        ActorLink().findWeaponType = [](const char* n) -> const WeaponType* {
            return n && g_rifle.name == n ? &g_rifle : nullptr;
        };
        ASSERT_TRUE(nx::SelectBackend("bullet"));
        physics_tools::InstallTestScenes();
        ASSERT_TRUE(IPhysicsEngine::Instance()->Initialize(nullptr, "", 10000.0f, false));
        world_ = std::make_unique<GameWorld>();
        world_->scene = scene_;
        world_->listsMade = true;
        const double origin[3] = {0, 0, 0};
        world_->physicsScene = IPhysicsEngine::Instance()->CreateScene(origin, scene_, 0);
        ASSERT_NE(world_->physicsScene, nullptr);
        IPhysicsEngine::Instance()->Update(0.0f);  // the scene's parked additions
        SetGameWorld(world_.get());
    }
    void TearDown() override {
        actors_.clear();
        owners_.clear();
        if (shooterCharacter_)
            PhysicsHandleMgr<IPhysicsCharacter>::Destroy(shooterCharacter_);
        if (world_) {
            world_->ResetObjectList();
            world_->scene = nullptr;
        }
        SetGameWorld(nullptr);
        world_.reset();
        IPhysicsEngine::Instance()->Shutdown();
        ActorTest::TearDown();
    }
    // The shooter at the origin with its physics character; its target 300 units along x (chest at 100).
    Actor* Shooting() {
        Actor* a = MakeActor(nullptr);
        a->rightWeaponType = &g_rifle;
        a->leftWeaponType = WeaponTypes::Find("barehanded");
        shooter_ = new Shooter(world_->physicsScene);
        shooterCharacter_ = PhysicsHandleMgr<IPhysicsCharacter>::Add(shooter_);
        a->physicsCharacter = shooterCharacter_;
        return a;
    }
    Actor* Target() {
        Actor* t = MakeActor(nullptr, true, UID{2, 0xA0000002u});
        t->Pos = {300.0, 0.0, 0.0};
        return t;
    }
    // A box half a metre deep and two high standing at the target, of the group, dynamic when mass > 0.
    BodyOwner* BodyAtTarget(int32_t group, float mass) {
        owners_.push_back(std::make_unique<BodyOwner>(group));
        BodyOwner* owner = owners_.back().get();
        nx::Actor* body = physics_tools::AddBox(world_->physicsScene, owner->GetHandle(), uint16_t(group),
                                                {3.0f, 0.0f, 1.0f}, {0.5f, 0.5f, 1.0f}, mass);
        EXPECT_NE(body, nullptr);
        owner->actor = PhysicsActorImpl::Create(uint32_t(group), nullptr, body, world_->physicsScene, kActorWrapsBody);
        return owner;
    }

    std::unique_ptr<GameWorld> world_;
    std::vector<std::unique_ptr<BodyOwner>> owners_;
    Shooter* shooter_ = nullptr;
    uint32_t shooterCharacter_ = 0;
};

}  // namespace

TEST_F(ShotPushTest, DynamicBodiesOfTheRagdollAndObjectGroupsArePushedAlongTheShot) {
    struct Row {
        const char* what;
        int32_t group;
        float mass;
        bool pushed;
    };
    const Row rows[] = {
        {"a dynamic object", kDynamicObject, 10.0f, true},
        {"a ragdoll's bone", kRagdoll, 10.0f, true},
        {"a static body of the dynamic-object group", kDynamicObject, 0.0f, false},
        {"a character's body", kNPC, 10.0f, false},
        {"a plain object", kObject, 10.0f, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Actor* shooter = Shooting();
        Actor* target = Target();
        BodyOwner* owner = BodyAtTarget(row.group, row.mass);
        ASSERT_NE(owner->actor, nullptr);
        nx::Actor* body = owner->actor->LiveActor();
        ASSERT_NE(body, nullptr);
        shooter->QueueShot(27, target, true, true);
        shooter->FireShot(255, 0xffff, false, false);
        // The impulse is the body's at once: its momentum is the bullet force along the shot.
        const nx::Vec3 momentum = body->isDynamic() ? body->getLinearMomentum() : nx::Vec3{0, 0, 0};
        if (row.pushed) {
            // From the muzzle (150 up) to the target's chest (100 up) 300 units away; 40 game units of force are 0.4
            // in the runtime's.
            const double length = std::sqrt(300.0 * 300.0 + 50.0 * 50.0);
            EXPECT_NEAR(momentum.x, 0.4 * 300.0 / length, 1e-4);
            EXPECT_NEAR(momentum.y, 0.0f, 1e-4f);
            EXPECT_NEAR(momentum.z, -0.4 * 50.0 / length, 1e-4);
        } else {
            EXPECT_EQ(momentum.x, 0.0f);
        }
        // Stepped on, a pushed body moves away from the shooter; the others stay.
        const nx::Vec3 before = body->getGlobalPosition();
        for (int i = 0; i < 10; ++i) {
            IPhysicsEngine::Instance()->UpdateScenesOnly(1.0f / 60.0f);
            IPhysicsEngine::Instance()->Update(1.0f / 60.0f);
        }
        const nx::Vec3 after = body->getGlobalPosition();
        if (row.pushed)
            EXPECT_GT(after.x, before.x);
        else
            EXPECT_FLOAT_EQ(after.x, before.x);
        // The next row starts from an empty line of fire (the wrapper releases its body).
        delete owner->actor;
        owner->actor = nullptr;
        PhysicsHandleMgr<IPhysicsCharacter>::Destroy(shooterCharacter_);
        shooter_ = nullptr;
        shooterCharacter_ = 0;
        actors_.clear();
    }
}
