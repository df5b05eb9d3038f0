// An actor's death without a ragdoll: mount and climb left, the death animation held, the local player's camera,
// combat and prompt; the ragdoll taking over when a description, a physics scene and a scene object are there (and
// the limit of 5 without physics hardware, which the local player does not count against).
#include <string>
#include <vector>

#include "game/entities/entity_links.h"
#include "game/entities/game_world.h"
#include "game/entities/tests/actor_test_support.h"
#include "physics/engine/collision_groups.h"
#include "physics/engine/handles.h"
#include "physics/engine/physics_engine.h"
#include "physics/engine/physics_objects.h"
#include "physics/engine/physics_scene.h"
#include "platform/physics_sdk/physics_sdk.h"
#include "platform/physics_sdk/record/record_backend.h"
#include "scene/v3d_object.h"
#include "scene/v3d_scene.h"
#include "tools/physics_test_scenes.h"

namespace {

using actortest::ActorTest;

std::vector<std::string>& Calls() {
    static std::vector<std::string> calls;
    return calls;
}

// Records what dying asks of it.
class DyingActor : public Actor {
public:
    using Actor::Actor;
    bool PlayStateAnimation(int state, int, bool*) override {
        Calls().push_back("state " + std::to_string(state));
        return true;
    }
    Actor* GetMount() override { return mount; }
    void RideMount(Actor* m) override {
        Calls().push_back(m ? "ride" : "dismount");
        mount = m;
    }
    void EnterVehicle(Actor* v) override { Calls().push_back(v ? "enter" : "leave vehicle"); }
    void UpdateUpperBodyAnimation(int state, bool) override { Calls().push_back("upper " + std::to_string(state)); }
    bool PlayerHookB() override { return true; }
    void PlayerHookF() override { Calls().push_back("hook F"); }
    Actor* mount = nullptr;
};

// A ragdoll description that reads nothing, and instances that only count.
class StandInRagdoll final : public IPhysicsRagdoll {
public:
    bool Load(VFDIR*) override { return true; }
};
class StandInInstance final : public IPhysicsRagdollInstance {
public:
    explicit StandInInstance(int32_t group) : IPhysicsRagdollInstance(group) {}
    void OnTrigger(IPhysicsCollidable*) override {}
    void GetGlobalPose(float*) override {}
    bool AddToScene(CreationRecord*) override { return true; }
    void Update(float, bool) override { ++updates; }
    int updates = 0;
};
IPhysicsRagdollInstance* MakeInstance(uint32_t* handle, int32_t group, uint32_t, IPhysicsScene*, V3DOBJECT*,
                                      IPhysicsHandleNotify<IPhysicsRagdollInstance>*) {
    auto* instance = new StandInInstance(group);
    *handle = PhysicsHandleMgr<IPhysicsRagdollInstance>::Add(instance);
    return instance;
}

// Terrain collision under every point.
class EverywhereTerrain final : public IPhysicsTerrainMgr {
public:
    bool Initialize(IPhysicsScene*, const double*, int32_t, int32_t) override { return true; }
    void Release() override {}
    void Update(const double*) override {}
    bool ContainsPoint(const double*) const override { return true; }
    bool GetPagesOverlapping(const float*, std::vector<IPhysicsTerrainPage*>&) const override { return false; }
};

class ActorDeathTest : public ActorTest {
protected:
    void SetUp() override {
        ActorTest::SetUp();
        Calls().clear();
        world_ = std::make_unique<GameWorld>();
        world_->scene = V3D_CreateScene();
        SetGameWorld(world_.get());
        CameraLink().mode = [] { return cameraMode; };
        CameraLink().setMode = [](int mode) { Calls().push_back("camera mode " + std::to_string(mode)); };
        CameraLink().setFollowDistance = [](float d) { Calls().push_back("follow " + std::to_string(int(d))); };
        CameraLink().setPitch = [](float p) { Calls().push_back("pitch " + std::to_string(int(p))); };
        PlayerLink().setCombatMode = [](bool on) { Calls().push_back(on ? "combat on" : "combat off"); };
        WorldUiLink().requestRegen = [](bool prompt) { Calls().push_back(prompt ? "regen prompt" : "regen"); };
    }
    void TearDown() override {
        CameraLink() = {};
        PlayerLink().setCombatMode = nullptr;
        WorldUiLink().requestRegen = nullptr;
        for (auto& a : actors_)
            a->sceneObject = nullptr;  // stand-in pointers
        actors_.clear();
        if (IPhysicsEngine::Exists())
            IPhysicsEngine::Instance()->Shutdown();
        SetPhysicsObjectCreators({});
        SetGameWorld(nullptr);
        world_.reset();
        nx::SelectBackend("bullet");
        ActorTest::TearDown();
    }
    DyingActor* Make(bool local = false) {
        actors_.push_back(
            std::make_unique<DyingActor>(UID{1, 0xA0000001u + uint32_t(actors_.size())}, kEntityCharacter, true));
        DyingActor* a = actors_.back().get();
        a->localPlayer = local;
        a->skeletonName = "wolf";
        return a;
    }
    // A running engine on the recording runtime whose ragdoll instances count, a physics scene in the world and a
    // ragdoll description for "wolf".
    void StartPhysics() {
        ASSERT_TRUE(nx::SelectBackend("record"));
        physics_tools::InstallTestScenes();
        PhysicsObjectCreators creators;
        creators.createRagdollInstance = MakeInstance;
        SetPhysicsObjectCreators(creators);
        PhysicsSceneFactories factories = GetPhysicsSceneFactories();
        factories.loadRagdoll = [](VFDIR*, const char*) -> IPhysicsRagdoll* { return new StandInRagdoll; };
        factories.createTerrainMgr = []() -> IPhysicsTerrainMgr* { return new EverywhereTerrain; };
        SetPhysicsSceneFactories(factories);
        IPhysicsEngine* engine = IPhysicsEngine::Instance();
        ASSERT_TRUE(engine->Initialize(nullptr, "", 10000.0f, false));
        const double origin[3] = {0, 0, 0};
        world_->physicsScene = engine->CreateScene(origin, world_->scene, 0);
        ASSERT_NE(engine->LoadRagdoll(nullptr, "wolf_ragdoll.xml"), 0u);
        const double centre[3] = {0, 0, 0};
        terrain_ = engine->CreateTerrainMgr(world_->physicsScene, centre);
    }
    static inline int cameraMode = 2;
    std::unique_ptr<GameWorld> world_;
    std::vector<std::unique_ptr<DyingActor>> actors_;
    IPhysicsTerrainMgr* terrain_ = nullptr;
    V3DOBJECT object_{};
};

// Without physics every death plays the death animation and holds it; riding actors are dismounted upright first,
// climbing ones set level.
TEST_F(ActorDeathTest, WithoutPhysicsTheDeathAnimationHolds) {
    DyingActor* rider = Make();
    DyingActor horse(UID{1, 0xA0000100u}, kEntityCharacter, true);
    rider->mount = &horse;
    rider->stance = 4;
    rider->physicsCharacter = 77;
    rider->emoteFlag = 1;
    rider->Die();
    EXPECT_EQ(Calls(), (std::vector<std::string>{"dismount", "leave vehicle", "state 255"}));
    EXPECT_EQ(rider->stance, 0);
    EXPECT_EQ(rider->animationFlags, 0x10100u);
    EXPECT_EQ(rider->physicsCharacter, 0u);
    EXPECT_EQ(rider->emoteFlag, 0);
    EXPECT_EQ(rider->ragdollInstance, 0u);

    DyingActor* climber = Make();
    climber->stance = 11;
    climber->SetOrientation(900, 30, 10);
    climber->Die();
    EXPECT_EQ(climber->stance, 0);
    EXPECT_FLOAT_EQ(climber->GetHeading(), 900);
    EXPECT_FLOAT_EQ(climber->GetPitch(), 0);
    EXPECT_FLOAT_EQ(climber->GetBank(), 0);
}

// The local player leaves combat, gets the idle, the camera from behind and above (only from modes 0, 1 and 2) and
// the fatal-injury prompt.
TEST_F(ActorDeathTest, TheLocalPlayersCameraCombatAndPrompt) {
    for (int mode : {0, 1, 2, 3}) {
        SCOPED_TRACE(mode);
        Calls().clear();
        cameraMode = mode;
        DyingActor* player = Make(true);
        player->Die();
        std::vector<std::string> expected = {"combat off", "hook F", "state 0"};
        if (mode <= 2)
            expected.insert(expected.end(), {"camera mode 1", "follow 500", "pitch -150"});
        expected.insert(expected.end(), {"state 255", "upper 0", "regen prompt"});
        EXPECT_EQ(Calls(), expected);
        EXPECT_EQ(player->animationFlags, 0x10100u);
    }
    cameraMode = 2;
}

// With a description, a physics scene, a scene object and terrain below, dying makes a ragdoll (flags 0x200) that
// takes the character's last hit; without physics hardware the sixth live ragdoll is refused to other actors, not to
// the local player; the ragdoll is stepped by the actor's animation update.
TEST_F(ActorDeathTest, RagdollsUpToTheLimitAndTheLocalPlayerBeyondIt) {
    StartPhysics();
    ASSERT_NE(terrain_, nullptr);
    std::vector<DyingActor*> dead;
    for (int i = 0; i < 6; ++i) {
        DyingActor* npc = Make();
        npc->sceneObject = &object_;  // a bare record: the stand-in instances read nothing of it
        npc->Die();
        dead.push_back(npc);
    }
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(dead[i]->animationFlags, 0x200u) << i;
        EXPECT_TRUE(PhysicsHandleMgr<IPhysicsRagdollInstance>::IsValid(dead[i]->ragdollInstance)) << i;
    }
    EXPECT_EQ(dead[5]->animationFlags, 0x10100u);
    EXPECT_EQ(IPhysicsEngine::Instance()->GetRagdollInstanceCount(), 5);
    DyingActor* player = Make(true);
    player->Die();
    EXPECT_EQ(player->animationFlags, 0x200u);
    auto* ragdoll =
        static_cast<StandInInstance*>(PhysicsHandleMgr<IPhysicsRagdollInstance>::Get(player->ragdollInstance));
    ASSERT_NE(ragdoll, nullptr);
    player->UpdateAnimation(0.016f, true, false);
    EXPECT_EQ(ragdoll->updates, 1);
}

}  // namespace
